// XML requests: the record parser with every message and the conversion of fields 3 and 4, and
// the request lines of a request file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "FormsScript.h"
#include "TolmLib.h"
#include "vetrav3.h"

namespace {

const std::string kLine = "Command Line parameter string\r\n";

class Request : public ::testing::Test {
protected:
    void SetUp() override {
        FormsScript::Reset();
        // Every request field and the market and language are globals that ParseXMLRequest writes.
        // Clearing all six request fields and both codes stops a field that a parse leaves unset
        // from passing on a value from an earlier test.
        ReqModelRange = ReqInterval = ReqService = ReqPreTest = ReqEmission = ReqBrake = "";
        XMLMarket = XMLLanguage = "";
    }
    /// Parses a record; returns the one message shown ("" when none was).
    std::string Parse(const std::string& record, char mode = 'C') {
        // ParseXMLRequest takes no record argument. It reads the global RequestLine, so the record
        // must be stored there before the call.
        RequestLine = record;
        // Mode 'C' is the command-line form, and its messages name kLine. Mode 'B' names the input
        // record number instead, as the last Request test shows.
        const bool valid = ParseXMLRequest(mode);
        const auto& shown = FormsScript::Messages();
        // The returned flag and the shown messages must agree: a record is valid exactly when
        // nothing was shown.
        EXPECT_EQ(valid, shown.empty()) << record;
        if (shown.empty()) return "";
        // All faults of one record arrive joined in a single error message. That is why the tests
        // compare against concatenated fault lines.
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Kind, "Error");
        return shown[0].Text;
    }
};

}  // namespace

// Two fields are not copied as they stand: the interval is stored one above the number given, so
// "0" becomes "1", and the model range is stored as a converted number.
TEST_F(Request, ValidRecordFillsTheRequestFields) {
    EXPECT_EQ(Parse("GB,EN,123,0,Y,N,N,N"), "");
    EXPECT_EQ(XMLMarket, "GB");
    EXPECT_EQ(XMLLanguage, "EN");
    EXPECT_EQ(ReqModelRange, "123");
    EXPECT_EQ(ReqInterval, "1");
    EXPECT_EQ(ReqService, "Y");
    EXPECT_EQ(ReqPreTest, "N");
    EXPECT_EQ(ReqEmission, "N");
    EXPECT_EQ(ReqBrake, "N");
}

TEST_F(Request, NumbersAreConvertedAndIndicatorsUpperCased) {
    // Trace: "0123" is read as 123 and stored without its zero. Interval 20 becomes "21".
    // Lower-case y and n become "Y" and "N".
    EXPECT_EQ(Parse("GB,EN,0123,20,y,n,n,n"), "");
    EXPECT_EQ(ReqModelRange, "123");
    EXPECT_EQ(ReqInterval, "21");
    EXPECT_EQ(ReqService, "Y");
    EXPECT_EQ(ReqBrake, "N");
    // Leading blanks, signs and hexadecimal forms as the runtime reads them.
    EXPECT_EQ(Parse("GB,EN, 0123,$14,N,N,N,Y"), "");
    EXPECT_EQ(ReqModelRange, "123");
    EXPECT_EQ(ReqInterval, "21");
    FormsScript::Reset();
    // "+7" loses its sign and becomes "7". "0x0A" is read as 10, so the stored interval is "11".
    EXPECT_EQ(Parse("DE,DE,+7,0x0A,N,Y,N,N"), "");
    EXPECT_EQ(ReqModelRange, "7");
    EXPECT_EQ(ReqInterval, "11");
    // Market and language are taken as they stand.
    EXPECT_EQ(XMLMarket, "DE");
}

TEST_F(Request, CommaCountOtherThanSevenIsTheOnlyMessage) {
    // Exactly seven commas are required. Six commas (here), eight commas (the next record) and an
    // empty record all give this one message and no per-field faults.
    EXPECT_EQ(Parse("GB,EN,123,0,Y,N,N"), "Wrong number of comma delimiters (expected = 7) in " + kLine);
    FormsScript::Reset();
    EXPECT_EQ(Parse(",,,,,,,,"), "Wrong number of comma delimiters (expected = 7) in " + kLine);
    FormsScript::Reset();
    EXPECT_EQ(Parse(""), "Wrong number of comma delimiters (expected = 7) in " + kLine);
}

TEST_F(Request, EveryFaultIsListedInFieldOrder) {
    // The checks do not stop at the first fault. Both missing codes are reported, market first.
    EXPECT_EQ(Parse(",,123,0,Y,N,N,N"), "Missing Market Code in " + kLine + "Missing Language Code in " + kLine);
    FormsScript::Reset();
    EXPECT_EQ(Parse("GB,EN,,,,,,"), "Missing Model Range in " + kLine + "Missing Interval number in " + kLine +
                                        "Missing Service indicator (Y/N) in " + kLine +
                                        "Missing PreTest indicator (Y/N) in " + kLine +
                                        "Missing Emission Test indicator (Y/N) in " + kLine +
                                        "Missing Brake Test indicator (Y/N) in " + kLine);
    FormsScript::Reset();
    // Trace: "12a" and "1z" fail the numeric checks. "YES" and "YY" are longer than one letter,
    // and "Q" is neither Y nor N. "n" is accepted, and no at-least-one-Y line is added while other
    // faults exist.
    EXPECT_EQ(Parse("GB,EN,12a,1z,YES,Q,n,YY"),
              "Model Range code not numeric in " + kLine + "Interval number not numeric in " + kLine +
                  "Service indicator (Y/N) too long in " + kLine + "PreTest indicator must be Y or N in " + kLine +
                  "Brake Test indicator (Y/N) too long in " + kLine);
}

TEST_F(Request, IntervalOutsideZeroToTwentyIsRefused) {
    // The range is 0 to 20 inclusive. 21 is one above it, and -1 passes the numeric check because
    // a sign is accepted, but is then refused by range.
    EXPECT_EQ(Parse("GB,EN,123,21,Y,N,N,N"), "Interval number not in range 0-20 in " + kLine);
    FormsScript::Reset();
    EXPECT_EQ(Parse("GB,EN,123,-1,Y,N,N,N"), "Interval number not in range 0-20 in " + kLine);
}

TEST_F(Request, BlanksAreNotTrimmed) {
    // A trailing blank makes "123 " non-numeric, although a leading blank was accepted in the
    // conversion test.
    EXPECT_EQ(Parse("GB,EN,123 ,0,Y,N,N,N"), "Model Range code not numeric in " + kLine);
    FormsScript::Reset();
    // " Y" and "N " are two characters long, so both count as too long rather than as a wrong
    // letter.
    EXPECT_EQ(Parse("GB,EN,123,0, Y,N,N,N "),
              "Service indicator (Y/N) too long in " + kLine + "Brake Test indicator (Y/N) too long in " + kLine);
}

TEST_F(Request, FourNoIndicatorsAskForAtLeastOneYes) {
    // This message reads "- see" where the field faults read "in".
    EXPECT_EQ(Parse("GB,EN,123,0,N,N,N,N"), "At least 1 checksheet request must be set to Y - see " + kLine);
}

TEST_F(Request, FileRecordsNameTheirNumber) {
    // In mode 'B' the message names the global RecordNo in place of the command-line string.
    RecordNo = 3;
    EXPECT_EQ(Parse("GB,EN,123,0,N,N,N,N", 'B'),
              "At least 1 checksheet request must be set to Y - see Input record 3\r\n");
}

TEST(RequestLines, CrLfEndsLikeLfAndAFinalLineEndMakesNoRecord) {
    // CR LF and lone LF both end a line. A line end at the very end does not add an empty record.
    EXPECT_EQ(SplitRequestLines("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitRequestLines("a\nb"), (std::vector<std::string>{"a", "b"}));
    // An empty line in the middle is kept as an empty record. Empty input gives no records, but a
    // lone "\n" gives one empty record.
    EXPECT_EQ(SplitRequestLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitRequestLines("").empty());
    EXPECT_EQ(SplitRequestLines("\n"), (std::vector<std::string>{""}));
}

TEST(RequestLines, EveryKindOfLineEndEndsARequest) {
    const std::vector<std::string> three = {"a", "b", "c"};
    // A lone CR ends a line as well. A final CR, like a final LF, adds no record, and mixed line
    // ends split the same way.
    EXPECT_EQ(SplitRequestLines("a\rb\rc"), three);
    EXPECT_EQ(SplitRequestLines("a\rb\rc\r"), three);
    EXPECT_EQ(SplitRequestLines("a\r\nb\nc\r"), three);
    // LF CR is two line ends; CR CR an empty line between.
    EXPECT_EQ(SplitRequestLines("a\n\rb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitRequestLines("a\r\rb"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(RequestLines, AByteOrderMarkAtTheStartIsSkipped) {
    // The UTF-8 byte order mark is dropped before the first line, so the first record starts with
    // the market code.
    EXPECT_EQ(SplitRequestLines("\xEF\xBB\xBFGB,EN\r\nGB"), (std::vector<std::string>{"GB,EN", "GB"}));
    // A byte order mark and nothing else counts as empty input: no records.
    EXPECT_TRUE(SplitRequestLines("\xEF\xBB\xBF").empty());
    // Only at the very start, and only whole.
    EXPECT_EQ(SplitRequestLines("a\n\xEF\xBB\xBF"
                                "b"),
              (std::vector<std::string>{"a", "\xEF\xBB\xBF"
                                             "b"}));
    // Only the first two bytes of the mark are present here, so they are kept as data, both before
    // other text and before a line end.
    EXPECT_EQ(SplitRequestLines("\xEF\xBBx"), (std::vector<std::string>{"\xEF\xBBx"}));
    EXPECT_EQ(SplitRequestLines("\xEF\xBB\n"), (std::vector<std::string>{"\xEF\xBB"}));
}

TEST(RequestLines, LinesAreReadPieceByPieceWhateverTheFileSize) {
    // A source that hands out one byte at a time, and one whose line is far longer than any
    // request: the reader keeps only a bounded part of it and goes on with the next line.
    std::string text = "GB,EN,1,0,Y,N,N,N\r\n" + std::string(3 * TRequestLineReader::kMaxRequestLine, 'x') + "\nlast";
    std::size_t at = 0;
    std::size_t calls = 0;
    // The source callback fills the buffer and returns the count of bytes written, with 0 meaning
    // end of input. This one writes a single byte per call, whatever room is offered.
    TRequestLineReader reader([&](char* buffer, std::size_t) -> std::size_t {
        ++calls;
        // It keeps returning 0 once the text is used up, so the reader must accept repeated calls
        // at end of input.
        if (at == text.size()) return 0;
        buffer[0] = text[at++];
        return 1;
    });
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "GB,EN,1,0,Y,N,N,N");
    ASSERT_TRUE(reader.ReadLine(line));
    // The over-long line comes back cut to exactly kMaxRequestLine characters. The rest up to its
    // LF is dropped, so the next call returns "last" whole.
    EXPECT_EQ(line.size(), TRequestLineReader::kMaxRequestLine);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "last");
    // After the end, every further call keeps returning false rather than an empty line.
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_FALSE(reader.ReadLine(line));
    // With one byte per call, the reader needs at least one call per byte of the text.
    EXPECT_GE(calls, text.size());
}

TEST(RequestLines, OnlyARegularFileOpensAsARequestFile) {
    const std::string folder = ::testing::TempDir() + "vetra-request-kinds";
    // The folder is removed and made afresh, then a named pipe is created inside it to test a kind
    // of file that is not regular.
    std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "' && mkfifo '" + folder + "/fifo'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A folder, a named pipe, a device and a missing path each give -1. Only the regular file
    // created below gives a descriptor.
    EXPECT_EQ(OpenRequestFile(folder), -1);
    EXPECT_EQ(OpenRequestFile(folder + "/fifo"), -1);  // and it does not wait for a writer
    EXPECT_EQ(OpenRequestFile("/dev/null"), -1);
    EXPECT_EQ(OpenRequestFile(folder + "/missing"), -1);
    std::FILE* f = std::fopen((folder + "/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const int fd = OpenRequestFile(folder + "/file");
    EXPECT_GE(fd, 0);
    // The descriptor belongs to the caller, which closes it.
    if (fd >= 0) ::close(fd);
    std::system(("rm -rf '" + folder + "'").c_str());
}
