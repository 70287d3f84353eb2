// The volume registry: the newer-volume test, registration (merging and the structure upgrade),
// and the drive's volume label.
#include "RunSupport.h"

#include "Volume.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace insttest;

namespace {

class VolumeRegistry : public Volume {
protected:
    const std::string S = "E:\\REL\\volume.dbf";
    const std::string T = "C:\\INST\\volume.dbf";
    void Installed(const std::vector<Row>& rows, const std::vector<tables::FieldDef>& fields = VolumeFields()) {
        MakeTable(C("INST/volume.dbf"), fields, rows);
    }
    std::vector<std::map<std::string, std::string>> Rows() { return ReadRecords(C("INST/volume.dbf")); }
};

std::string Trimmed(std::string v) {
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

}  // namespace

TEST_F(VolumeRegistry, NewerVolumeTest) {
    EXPECT_EQ(IsVolumeNewer(S, T), 1);  // neither exists
    VolumeRecord({"VOL1", "Desc 1", "XX2024010112000000", "", ""});
    EXPECT_EQ(IsVolumeNewer(S, T), 1);  // first installation
    EXPECT_EQ(VolumeDescription(), "Desc 1");
    Installed({{"VOL1", "old", "2024010112000000", "", ""}});
    EXPECT_EQ(IsVolumeNewer(S, T), 0);  // 18 characters against their last 16: equal
    Installed({{"vol1", "old", "2023010112000000", "", ""}});
    EXPECT_EQ(IsVolumeNewer(S, T), 1);
    Installed({{"VOL1", "old", "", "", ""}});
    EXPECT_EQ(IsVolumeNewer(S, T), 1);  // no date installed
    Installed({{"VOL2", "old", "2099", "", ""}});
    EXPECT_EQ(IsVolumeNewer(S, T), 1);  // another volume
    Installed({{"VOL2", "old", "2099", "", ""}, {"VOL1", "old", "2025", "", ""}});
    EXPECT_EQ(IsVolumeNewer(S, T), 0);
    // A record marked deleted registers nothing.
    Installed({{"VOL1", "old", "2025", "", ""}});
    {
        auto t = tables::OpenTable(C("INST/volume.dbf"), false);
        t->go(1);
        t->markDeleted();
    }
    EXPECT_EQ(IsVolumeNewer(S, T), 1);
    // An installed registry that is not a table: it may hold other volumes' registrations, so the
    // volume is passed over and the registry kept.
    Write(C("INST/volume.dbf"), "not a table");
    bool damaged = false;
    EXPECT_EQ(IsVolumeNewer(S, T, &damaged), 0);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(VolumeDescription(), "Desc 1");
    EXPECT_EQ(RegisterVolume(S, T), kInstallNoDestination);
    EXPECT_EQ(Read(C("INST/volume.dbf")), "not a table");
}

TEST_F(VolumeRegistry, FirstRegistrationCopiesTheSourceAndStoresTheDriveLabel) {
    EXPECT_EQ(RegisterVolume(S, T), 1);
    VolumeRecord({"VOL1", "Desc 1", "XX2024010112000000", "", "R"});
    App().Reset();
    App().D = "E";
    std::filesystem::create_directories(C("INST"));
    EXPECT_EQ(RegisterVolume(S, T), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["LABEL"], "DISK01");
    EXPECT_EQ(rows[0]["PRODDATE"], "2024010112000000");
    EXPECT_EQ(rows[0]["LANRES"], "R");
    // A second volume is appended; the first updated in place.
    VolumeRecord({"VOL2", "Desc 2", "2024", "L2", ""});
    RegisterVolume(S, T);
    VolumeRecord({"vol1", "Desc 1b", "2025", "", ""});
    RegisterVolume(S, T);
    EXPECT_EQ(VolumeDescription(), "Desc 1b");
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["PRODDATE"], "2025");
    EXPECT_EQ(rows[1]["LABEL"], "L2");
    // Without D the label stays empty.
    App().D.reset();
    VolumeRecord({"VOL3", "Desc 3", "2024", "", ""});
    RegisterVolume(S, T);
    EXPECT_EQ(Rows()[2]["LABEL"], "");
    App().Reset();
}

TEST_F(VolumeRegistry, RegistrationWritesNothingWhenTheVolumesRegistryDoesNotOpen) {
    VolumeRecord({"VOL1", "Desc 1", "2024", "", ""});
    Installed({{"VOL0", "x", "2020", "", ""}});
    Write(E("REL/volume.dbf"), std::string(64, '\x03'));
    const std::string before = Read(C("INST/volume.dbf"));
    EXPECT_LT(RegisterVolume(S, T), 0);
    EXPECT_EQ(Read(C("INST/volume.dbf")), before);
}

TEST_F(VolumeRegistry, RegistrationGivesTheInstalledTableTheSourcesStructure) {
    auto wider = VolumeFields();
    wider[1].len = 60;  // HR_DESC longer
    wider.push_back({"EXTRA", 'C', 10, 0});
    MakeTable(E("REL/volume.dbf"), wider,
              {{"VOL9", "A very long description of the volume, longer than 30", "2030", "", "", "X"}},
              {{"BYID", "LOGICALID", "", 0, 0}});
    Installed({{"VOL1", "one", "2020", "L1", "R1"}, {"VOL2", "two", "2021", "L2", "R2"}});
    App().Reset();
    EXPECT_EQ(RegisterVolume(S, T), 0);
    EXPECT_EQ(FindFileNoCase(C("INST/VOLUME.CDX")), "");  // the registry is kept without an index
    auto t = tables::OpenTable(C("INST/volume.dbf"), true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->fieldCount(), 6);
    EXPECT_EQ(t->field(1).len, 60);
    t.reset();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["LOGICALID"], "VOL1");
    EXPECT_EQ(rows[0]["LANRES"], "R1");
    EXPECT_EQ(rows[0]["EXTRA"], "");  // blank in every old record
    EXPECT_EQ(rows[1]["HR_DESC"], "two");
    EXPECT_EQ(rows[2]["HR_DESC"], "A very long description of the volume, longer than 30");
    EXPECT_FALSE(std::filesystem::exists(C("INST/$olume.dbf")));
}

TEST_F(VolumeRegistry, RegistrationWithFewerSourceFieldsReadsNoFurtherThanTheSourceHas) {
    auto longerId = VolumeFields();
    longerId[0].len = 20;  // LOGICALID longer in the source: the table takes its structure
    auto wider = VolumeFields();
    wider.push_back({"EXTRA", 'C', 10, 0});
    MakeTable(E("REL/volume.dbf"), longerId, {{"VOL9", "nine", "2030", "L9", ""}});
    Installed({{"VOL1", "one", "2020", "L1", "R1", "X"}}, wider);
    EXPECT_EQ(RegisterVolume(S, T), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["LOGICALID"], "VOL1");
    EXPECT_EQ(rows[0]["LANRES"], "R1");
    EXPECT_EQ(rows[0].count("EXTRA"), 0u);
    EXPECT_EQ(rows[1]["LOGICALID"], "VOL9");
}

TEST_F(VolumeRegistry, NoUpgradeWhenTheStructureIsTheSame) {
    MakeTable(E("REL/volume.dbf"), VolumeFields(), {{"VOL1", "Desc", "2024", "", ""}},
              {{"BYID", "LOGICALID", "", 0, 0}});
    Installed({{"VOL0", "x", "2020", "", ""}});
    EXPECT_EQ(RegisterVolume(S, T), 0);
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_EQ(FindFileNoCase(C("INST/VOLUME.CDX")), "");  // the volume's index stays with the volume
}

// The volume's registry names an index (the header's flag, and VOLUME.CDX beside it), which no
// registration would keep up to date: the installed registry is written without one, its header
// says so, and an index an earlier build left beside it goes. A record marked deleted stays
// deleted when the registry takes a wider structure.
TEST_F(VolumeRegistry, TheRegistryKeepsNoIndexAndItsDeletedRecordsStayDeleted) {
    auto withFlag = [](const std::string& file) {
        std::string bytes = Read(file);
        bytes[28] = '\x01';
        Write(file, bytes);
    };
    MakeTable(E("REL/volume.dbf"), VolumeFields(), {{"VOL1", "Desc 1", "2024", "", ""}},
              {{"BYID", "LOGICALID", "", 0, 0}});
    withFlag(E("REL/volume.dbf"));
    std::filesystem::create_directories(C("INST"));
    ASSERT_EQ(RegisterVolume(S, T), 0);  // a copy of the volume's registry
    EXPECT_EQ(Read(C("INST/volume.dbf"))[28], '\0');
    EXPECT_EQ(FindFileNoCase(C("INST/VOLUME.CDX")), "");
    // An index beside the registry, stale, and a deleted record of another volume.
    Installed({{"VOL1", "one", "2020", "", ""}, {"VOL2", "two", "2021", "", ""}, {"VOL3", "three", "2022", "", ""}});
    withFlag(C("INST/volume.dbf"));
    std::filesystem::copy_file(E("REL/VOLUME.CDX"), C("INST/VOLUME.CDX"));
    {
        auto t = tables::OpenTable(C("INST/volume.dbf"), false);
        t->go(2);
        t->markDeleted();
    }
    auto wider = VolumeFields();
    wider[1].len = 60;
    MakeTable(E("REL/volume.dbf"), wider, {{"VOL2", "Desc 2", "2025", "", ""}}, {{"BYID", "LOGICALID", "", 0, 0}});
    withFlag(E("REL/volume.dbf"));
    ASSERT_EQ(RegisterVolume(S, T), 0);
    EXPECT_EQ(FindFileNoCase(C("INST/VOLUME.CDX")), "");
    EXPECT_EQ(Read(C("INST/volume.dbf"))[28], '\0');
    auto t = tables::OpenTable(C("INST/volume.dbf"), true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->field(1).len, 60);
    std::vector<std::string> records;
    for (t->top(); !t->eof(); t->skip(1))
        records.push_back((t->deleted() ? "*" : "") + Trimmed(t->fieldText(0)) + " " + Trimmed(t->fieldText(2)));
    // The deleted VOL2 stays deleted; the volume's record is a live one of its own.
    EXPECT_EQ(records, (std::vector<std::string>{"VOL1 2020", "*VOL2 2021", "VOL3 2022", "VOL2 2025"}));
}

// A stale index beside the registry that another program holds locked (a dBASE tool reading the
// registry with it) is not removed by the registration, which succeeds all the same; once that
// program has let go, the next registration removes it. One that is a link loses its name only:
// the file it names stays.
TEST_F(VolumeRegistry, AStaleIndexAnotherProgramHoldsIsNotRemoved) {
    MakeTable(E("REL/volume.dbf"), VolumeFields(), {{"VOL1", "Desc 1", "2024", "", ""}},
              {{"BYID", "LOGICALID", "", 0, 0}});
    Installed({{"VOL1", "one", "2020", "", ""}});
    const std::string index = C("INST/VOLUME.CDX");
    std::filesystem::copy_file(E("REL/VOLUME.CDX"), index);
    const std::string bytes = Read(index);
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(index.c_str(), O_RDONLY);
        char c = fd >= 0 && ::flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(RegisterVolume(S, T), 0);
    EXPECT_EQ(Read(index), bytes);
    (void)!::write(done[1], &c, 1);
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    EXPECT_EQ(RegisterVolume(S, T), 0);
    EXPECT_FALSE(std::filesystem::exists(index));
    // A link: its name goes, the file it names stays.
    std::filesystem::create_symlink(E("REL/VOLUME.CDX"), index);
    EXPECT_EQ(RegisterVolume(S, T), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(index));
    EXPECT_EQ(Read(E("REL/VOLUME.CDX")), bytes);
}

TEST_F(Volume, DriveLabels) {
    EXPECT_EQ(GetVolumeLabel('e'), "DISK01");
    EXPECT_EQ(GetVolumeLabel('C'), "c");  // no label in the map: the root folder's name
    EXPECT_EQ(GetVolumeLabel('Q'), "");
    setenv("QUILLET_DRIVES", ("C=" + C() + ";F=" + C() + ";F.label=A.B.C").c_str(), 1);
    ReloadDriveMap();
    EXPECT_EQ(GetVolumeLabel('F'), "AB.C");  // only the first dot goes
    setenv("QUILLET_DRIVES", ("C=" + C() + ";E=" + E()).c_str(), 1);
    ReloadDriveMap();
}
