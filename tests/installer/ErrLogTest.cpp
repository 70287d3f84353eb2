// The error log: levels, the records of each error class, rotation into ten slots, trimming at
// due flushes; and the records the table wrapper writes.
#include "DB.h"
#include "ErrLog.h"
#include "Helpers.h"
#include "InstallerTestSupport.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each test gets a log named C:\TEST.ERR at level 2 on the scratch drive, and its clock reads the
// fixture's now, so a test moves time by assigning to now.
class ErrLog : public insttest::DriveC {
protected:
    void SetUp() override {
        DriveC::SetUp();
        log.Clock = [this] { return now; };
        log.SetFile("C:\\TEST.ERR", 2, 0, 0);
    }
    void TearDown() override {
        log.Close();
        DriveC::TearDown();
    }
    // The log stream buffers its records, so it is flushed before the file is read.
    std::string Text() {
        log.Stream().flush();
        return Read(C("TEST.ERR"));
    }
    CErrorLog log;
    std::time_t now = 1000;
};

}  // namespace

TEST_F(ErrLog, LevelZeroWritesNothing) {
    // At level 0 no record even opens the file. SetLevel returns the level it replaces, here 0.
    log.SetLevel(0);
    CFileOpenError("NA", "DB", "", 1, "x.dbf").Write(log);
    CCodebaseError("NA", "DB", "", 2, -60).Write(log);
    EXPECT_FALSE(fs::exists(C("TEST.ERR")));
    EXPECT_EQ(log.SetLevel(3), 0);
    EXPECT_EQ(log.GetLevel(), 3);
}

TEST_F(ErrLog, EachClassWritesItsRecord) {
    CFileOpenError open("NA", "DB", "", 1, "C:\\x.dbf");
    open.Write(log);
    CObjectNotFoundError("NA", "DB", "", 2, nullptr).Write(log);
    CRangeError("NA", "DB", "", 3, "field_num", 12).Write(log);
    CCodebaseError("NA", "DB", "", 4, -340).Write(log);
    CFileCreateError("NA", "DB", "", 5, "y.dbf").Write(log);
    // The time text is 24 characters, one fewer than TimeText's, which ends in a newline.
    std::string t = open.Time();
    EXPECT_EQ(t.size(), 24u);
    std::string expected = "Error:  OPEN\nTime of error:  " + t + "\nFile:  C:\\x.dbf\n\n";
    std::string text = Text();
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find("Error:  Obct NF\n"), std::string::npos);
    // A null object is written as NULL.
    EXPECT_NE(text.find("Object not found:  NULL\n\n"), std::string::npos);
    EXPECT_NE(text.find("Error:  RNG\n"), std::string::npos);
    EXPECT_NE(text.find("Object out of range:  field_num\nObject value:  12\n\n"), std::string::npos);
    EXPECT_NE(text.find("Error:  CB\n"), std::string::npos);
    EXPECT_NE(text.find("Codebase code:  -340\n\n"), std::string::npos);
    EXPECT_NE(text.find("Error:  CREATE\n"), std::string::npos);
    EXPECT_EQ(CFileError("NA", "DB", "", 1, "f").Code(), 112);
    EXPECT_EQ(open.Code(), 105);
    EXPECT_EQ(CCodebaseError("NA", "DB", "", 1, 0).AlertText(), "Codebase error.\nCheck error log.");
    // A negative codebase code is reported as 100, while a positive code passes through unchanged.
    EXPECT_EQ(NormaliseCode(-340), 100);
    EXPECT_EQ(NormaliseCode(3), 3);
}

TEST_F(ErrLog, LargeLogIsTrimmedAtTheNextDueFlush) {
    std::string big(600000, 'a');
    // A digit every 1000 bytes makes each part of the old log show where it came from, so the kept
    // tail can be checked by position.
    for (size_t i = 0; i < big.size(); i += 1000) big[i] = char('0' + (i / 1000) % 10);
    Write(C("TEST.ERR"), big);
    now = 5000;
    // The clock is at 5000, well over 30 seconds past its start at 1000, so this write flushes and
    // cuts the file to its last 262144 bytes, the new record included.
    CCodebaseError("NA", "DB", "", 1, -1).Write(log);  // first write: flush due, trimmed
    std::string text = Text();
    EXPECT_EQ(text.size(), 262144u);
    size_t record = text.find("Error:  CB\n");
    ASSERT_NE(record, std::string::npos);
    // The CB record ends exactly at the end of the file: 20 is the length of its last line
    // together with the blank line after it.
    EXPECT_EQ(text.substr(record + 10).rfind("Codebase code:  -1\n\n"), text.size() - record - 10 - 20);
    EXPECT_EQ(text.substr(0, record), big.substr(big.size() - record));  // the tail of the old log
    // Not due again within 30 seconds: the file grows past the limit and stays.
    Write(C("TEST.ERR"), big);
    // Closing makes the next record open the file again, which now holds the rewritten 600000
    // bytes.
    log.Close();
    now += 10;
    CCodebaseError("NA", "DB", "", 1, -1).Write(log);
    EXPECT_GT(Text().size(), 600000u);
    // The clock is now 40 seconds past the trimming flush at 5000, so a flush is due and trims
    // again.
    now += 30;
    CCodebaseError("NA", "DB", "", 1, -1).Write(log);
    EXPECT_EQ(Text().size(), 262144u);
}

TEST_F(ErrLog, RotationFillsTenSlotsThenReplacesTheOldest) {
    for (int i = 0; i < 10; ++i) {
        Write(C("ROTATED.LOG"), "log " + std::to_string(i));
        // Each rotation moves the file into the lowest free numbered slot, so ten rotations fill
        // slots 0 to 9 in order.
        RotateLog("ROTATED.LOG");
        EXPECT_FALSE(fs::exists(C("ROTATED.LOG")));
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Read(C("ROTATED" + std::to_string(i) + ".LOG")), "log " + std::to_string(i));
    // Stamps: slot 6 is the oldest.
    auto base = fs::file_time_type::clock::now();
    for (int i = 0; i < 10; ++i)
        fs::last_write_time(C("ROTATED" + std::to_string(i) + ".LOG"), base - std::chrono::hours(i == 6 ? 48 : 1));
    Write(C("ROTATED.LOG"), "newest");
    // With every slot taken, the slot with the oldest modification time, here 6, is overwritten;
    // the other slots keep their contents.
    RotateLog("ROTATED.LOG");
    EXPECT_EQ(Read(C("ROTATED6.LOG")), "newest");
    EXPECT_EQ(Read(C("ROTATED5.LOG")), "log 5");
    RotateLog("MISSING.LOG");  // nothing to rotate
    // Long names keep their first 7 characters.
    Write(C("QUILLETLOG.ERR"), "q");
    // QUILLETLOG has ten characters; the slot name keeps QUILLET and appends the digit.
    RotateLog("QUILLETLOG.ERR");
    EXPECT_EQ(Read(C("QUILLET0.ERR")), "q");
}

TEST_F(ErrLog, SetFileDeletesOrRotatesTheOldLog) {
    Write(C("OLD.ERR"), "old");
    // With the third argument set the old log stays, and with the fourth it is rotated. With both
    // zero it is deleted and SetFile returns 1.
    log.SetFile("OLD.ERR", 0, 1, 0);
    EXPECT_TRUE(fs::exists(C("OLD.ERR")));
    log.SetFile("OLD.ERR", 0, 0, 1);
    EXPECT_FALSE(fs::exists(C("OLD.ERR")));
    EXPECT_EQ(Read(C("OLD0.ERR")), "old");
    Write(C("OLD.ERR"), "old");
    EXPECT_EQ(log.SetFile("OLD.ERR", 0, 0, 0), 1);
    EXPECT_FALSE(fs::exists(C("OLD.ERR")));
}

TEST_F(ErrLog, WrapperFailuresReachTheProcessLog) {
    // CDbTable reports its failures to the process log that ErrorLog returns, not to the fixture's
    // log.
    ErrorLog().SetFile("C:\\QUILLET.ERR", 2, 0, 0);
    Write(C("BROKEN.DBF"), "not a table at all, but long enough to have a header of sorts");
    CDbTable t;
    // Open adds the .DBF extension; the file's content is not a table, so Open returns 1 and
    // writes an OPEN record.
    EXPECT_EQ(t.Open("C:\\broken"), 1);
    EXPECT_FALSE(t.IsOpen());
    ErrorLog().Stream().flush();
    std::string text = Read(C("QUILLET.ERR"));
    // rfind at position 0 checks that the log starts with this record.
    EXPECT_EQ(text.rfind("Error:  OPEN\nTime of error:  ", 0), 0u) << text;
    EXPECT_NE(text.find("\nFile:  C:\\broken.DBF\n\n"), std::string::npos) << text;
    // Level 0 deletes the old log and keeps the failing Open below from writing a new one.
    ErrorLog().SetFile("C:\\QUILLET.ERR", 0, 0, 0);
    EXPECT_EQ(t.Open("C:\\broken"), 1);
    EXPECT_FALSE(fs::exists(C("QUILLET.ERR")));
}
