// Program folder, case-insensitive file look-up, the replacement of a file (what it keeps of the
// old one, the locks it honours, the put-back) and the removal of what unfinished replacements left.
#include "Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

// The fresh names and the folder flushes of replacements, scripted by the tests below: each
// getrandom call takes the next byte value of the script for all its bytes (0 gives the tag
// "AAAAAA", 1 "BBBBBB", ...); a folder's flush fails with the error number set. Otherwise both
// are the system's.
namespace {
std::deque<unsigned char> g_randomScript;
int g_folderFlushError = 0;
}  // namespace

extern "C" ssize_t getrandom(void* buf, size_t n, unsigned int flags) {
    if (g_randomScript.empty()) return ::syscall(SYS_getrandom, buf, n, flags);
    std::memset(buf, g_randomScript.front(), n);
    g_randomScript.pop_front();
    return ssize_t(n);
}

extern "C" int fsync(int fd) {
    struct stat st {};
    if (g_folderFlushError != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = g_folderFlushError;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace fs = std::filesystem;

namespace {

class FileLookup : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vetra_files_" + std::to_string(::getpid()));
        fs::create_directories(root_ / "Images" / "Sub");
        std::ofstream(root_ / "Images" / "Sub" / "ENTRAIN1.TIF") << "x";
        std::ofstream(root_ / "Images" / "page.tif") << "y";
        std::ofstream(root_ / "Images" / "PAGE.TIF") << "z";
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string Root() const { return root_.string() + "/"; }
    fs::path root_;
};

TEST_F(FileLookup, FindsEachComponentWhateverItsCase) {
    EXPECT_EQ(FindFileNoCase(Root() + "images/SUB/entrain1.tif"), Root() + "Images/Sub/ENTRAIN1.TIF");
    EXPECT_TRUE(FileExistsNoCase(Root() + "IMAGES/sub/EnTrain1.Tif"));
}

TEST_F(FileLookup, PrefersTheExactName) {
    EXPECT_EQ(FindFileNoCase(Root() + "Images/page.tif"), Root() + "Images/page.tif");
    EXPECT_EQ(FindFileNoCase(Root() + "Images/PAGE.TIF"), Root() + "Images/PAGE.TIF");
}

TEST_F(FileLookup, MissingFilesAndFoldersGiveNothing) {
    EXPECT_EQ(FindFileNoCase(Root() + "Images/none.tif"), "");
    EXPECT_EQ(FindFileNoCase(Root() + "Nowhere/page.tif"), "");
    EXPECT_EQ(FindFileNoCase(""), "");
    EXPECT_FALSE(FileExistsNoCase(Root() + "images"));  // a folder is not a file
    EXPECT_FALSE(FileExistsNoCase(Root() + "Images/Sub/ENTRAIN1.TIF/x"));
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithASlash) {
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(folder + "test_platform_core"));
}

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Replacement : public FileLookup {
protected:
    void TearDown() override {
        g_randomScript.clear();
        g_folderFlushError = 0;
        FileLookup::TearDown();
    }
    std::string Target() const { return (root_ / "T.DBF").string(); }
    // Names beginning ".~" in the folder.
    std::vector<std::string> NewFiles() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(root_))
            if (e.path().filename().string().rfind(".~", 0) == 0) out.push_back(e.path().filename().string());
        return out;
    }
};

// Whatever stands at a fresh name (a file, a link to a file, a link to nowhere) is neither opened,
// followed nor written: the name is passed over for the next.
TEST_F(Replacement, AFileOrLinkAtTheFreshNameIsPassedOver) {
    std::ofstream(Target()) << "old";
    std::ofstream(root_ / "victim") << "victim";
    std::ofstream(root_ / ".~AAAAAA.T.DBF") << "planted";
    fs::create_symlink(root_ / "victim", root_ / ".~BBBBBB.T.DBF");
    fs::create_symlink(root_ / "nowhere", root_ / ".~CCCCCC.T.DBF");
    g_randomScript = {0, 1, 2, 3};
    ReplacementFile file(Target());
    ASSERT_TRUE(file.Ok()) << file.Error();
    EXPECT_EQ(file.Path(), (root_ / ".~DDDDDD.T.DBF").string());
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_EQ(file.Commit(), 0);
    EXPECT_EQ(Contents(Target()), "new");
    EXPECT_EQ(Contents(root_ / ".~AAAAAA.T.DBF"), "planted");
    EXPECT_EQ(Contents(root_ / "victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(root_ / ".~BBBBBB.T.DBF"));
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

// A folder flush that fails after the rename is reported, and the old file is back under its
// name (its bytes, mode and owner), or, where there was none, the new one is gone; nothing else is
// left. A file system that cannot flush folders (EINVAL) is no failure.
TEST_F(Replacement, AFailedFolderFlushPutsTheOldFileBack) {
    for (int error : {EIO, ENOSPC, EINVAL}) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::to_string(error) + (existed ? ", over an old file" : ", where none was"));
            fs::remove(Target());
            struct stat before {};
            if (existed) {
                std::ofstream(Target()) << "old";
                ASSERT_EQ(::stat(Target().c_str(), &before), 0);
            }
            g_folderFlushError = error;
            {
                ReplacementFile file(Target());
                ASSERT_TRUE(file.Write("new", 3));
                EXPECT_EQ(file.Commit(), error == EINVAL ? 0 : error);
                EXPECT_EQ(file.Renamed(), error == EINVAL);
            }
            {
                ReplacementFile closed(Target());
                ASSERT_TRUE(closed.Write("newer", 5));
                EXPECT_EQ(closed.Finish(true), error == EINVAL ? 0 : error);
                EXPECT_EQ(closed.Finish(true), error == EINVAL ? EBADF : error);  // placed once only
            }
            g_folderFlushError = 0;
            if (error == EINVAL) {
                EXPECT_EQ(Contents(Target()), "newer");
            } else if (existed) {
                struct stat after {};
                ASSERT_EQ(::stat(Target().c_str(), &after), 0);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_EQ(Contents(Target()), "old");
            } else {
                EXPECT_FALSE(fs::exists(Target()));
            }
            EXPECT_TRUE(NewFiles().empty());
        }
    }
}

// Only regular files of the target's own fresh names go: other names, links and folders stay.
TEST_F(Replacement, OnlyTheTargetsOwnUnfinishedFilesAreRemoved) {
    std::ofstream(Target()) << "table";
    std::ofstream(root_ / "victim") << "victim";
    for (const char* name : {".~Ab3dE9.T.DBF", ".~000000.T.DBF"}) std::ofstream(root_ / name) << "left";
    const std::vector<std::string> foreign = {
        ".~Ab3dE9.T.DBF.x", ".~Ab3dE9.U.DBF", ".~Ab3dE9.t.dbf", ".~Ab-dE9.T.DBF", ".~Ab3dE.T.DBF",
        ".~Ab3dE90.T.DBF",  ".~Ab3dE9xT.DBF", "x~Ab3dE9.T.DBF", "..Ab3dE9.T.DBF", ".~Ab3dE9.",
    };
    for (const std::string& name : foreign) std::ofstream(root_ / name) << "foreign";
    fs::create_symlink(root_ / "victim", root_ / ".~Link01.T.DBF");
    fs::create_directories(root_ / ".~Fold01.T.DBF" / "inside");
    RemoveUnfinishedReplacements(Target());
    EXPECT_FALSE(fs::exists(root_ / ".~Ab3dE9.T.DBF"));
    EXPECT_FALSE(fs::exists(root_ / ".~000000.T.DBF"));
    for (const std::string& name : foreign) EXPECT_EQ(Contents(root_ / name), "foreign") << name;
    EXPECT_TRUE(fs::is_symlink(root_ / ".~Link01.T.DBF"));
    EXPECT_EQ(Contents(root_ / "victim"), "victim");
    EXPECT_TRUE(fs::exists(root_ / ".~Fold01.T.DBF" / "inside"));
    EXPECT_EQ(Contents(Target()), "table");
}

}  // namespace

namespace {

// A file of `mode`, owner and group as given, holding "old".
void OldFile(const fs::path& path, mode_t mode, uid_t uid, gid_t gid) {
    fs::remove(path);
    std::ofstream(path) << "old";
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Every writer of whole files, each writing "new" in place of a path and giving 0 or errno.
std::vector<std::pair<const char*, std::function<int(const std::string&)>>> EveryWriter() {
    return {
        {"commit",
         [](const std::string& path) {
             ReplacementFile file(path);
             return file.Write("new", 3) ? file.Commit() : file.Error();
         }},
        {"finish",
         [](const std::string& path) {
             ReplacementFile file(path);
             return file.Write("new", 3) ? file.Finish(true) : file.Error();
         }},
        {"bytes", [](const std::string& path) { return ReplaceFileWith(path, "new"); }},
        {"whole-file writer",
         [](const std::string& path) {
             TWholeFileWriter file(path);
             return file.Open() && file.Write("new", 3) && file.Commit(true) ? 0 : file.Error();
         }},
    };
}

}  // namespace

// Every writer of whole files, replacing a file of another owner and mode 0640, directly or
// through a symbolic link (relative or absolute): the new file has the old one's mode, owner and
// group, a link stays a link and the file it names is the one replaced, and nothing is left.
TEST_F(Replacement, EveryWriterKeepsTheModeOwnerAndLinkOfTheFileItReplaces) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files another owner";
    const auto writers = EveryWriter();
    fs::create_directories(root_ / "shared");
    const fs::path shared = root_ / "shared" / "real.dbf";
    for (const auto& [what, write] : writers) {
        for (const char* how : {"plain", "relative link", "absolute link"}) {
            SCOPED_TRACE(std::string(what) + ", " + how);
            const std::string plain = how == std::string("plain") ? Target() : shared.string();
            OldFile(plain, 0640, 12345, 23456);
            fs::remove(Target() + ".lnk");
            const std::string path = plain == Target() ? Target() : Target() + ".lnk";
            if (plain != Target())
                fs::create_symlink(how == std::string("relative link") ? fs::path("shared/real.dbf") : shared, path);
            ASSERT_EQ(write(path), 0);
            struct stat st {};
            ASSERT_EQ(::stat(plain.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(st.st_uid, 12345u);
            EXPECT_EQ(st.st_gid, 23456u);
            EXPECT_EQ(Contents(plain), "new");
            if (plain != Target()) {
                EXPECT_TRUE(fs::is_symlink(path));
            }
            EXPECT_TRUE(NewFiles().empty());
            for (auto& e : fs::directory_iterator(root_ / "shared"))
                EXPECT_EQ(e.path().filename().string().rfind(".~", 0), std::string::npos) << e.path();
        }
    }
}

// Another program holds the file locked, with a file lock or with a POSIX lock on any range (a
// header, a record, a lock byte far past the end, shared or not): it is not replaced, whole
// locks cannot be taken on it, and once that program lets go both succeed.
TEST_F(Replacement, AFileAnotherProgramHoldsLockedIsNotReplaced) {
    struct Lock {
        const char* what;
        short type;  // F_RDLCK, F_WRLCK, or 0 for flock
        off_t start, length;
    };
    const Lock locks[] = {{"flock", 0, 0, 0},
                          {"header", F_WRLCK, 0, 32},
                          {"record, shared", F_RDLCK, 100, 10},
                          {"lock byte past the end", F_WRLCK, 1000000000, 1}};
    for (const Lock& lock : locks) {
        SCOPED_TRACE(lock.what);
        std::ofstream(Target()) << "old";
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(Target().c_str(), O_RDWR);
            struct flock range {};
            range.l_type = lock.type;
            range.l_whence = SEEK_SET;
            range.l_start = lock.start;
            range.l_len = lock.length;
            const bool held =
                fd >= 0 && (lock.type == 0 ? ::flock(fd, LOCK_EX) == 0 : ::fcntl(fd, F_SETLK, &range) == 0);
            char c = held ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(done[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        for (const int access : {O_RDWR, O_RDONLY}) {
            const int fd = ::open(Target().c_str(), access | O_CLOEXEC);
            EXPECT_EQ(LockWholeFile(fd), EWOULDBLOCK);
            ::close(fd);
        }
        {
            ReplacementFile early(Target());
            EXPECT_EQ(early.LockTarget(), EWOULDBLOCK);
            ReplacementFile file(Target());
            ASSERT_TRUE(file.Write("new", 3));
            EXPECT_EQ(file.Commit(), EWOULDBLOCK);
            EXPECT_FALSE(file.Renamed());
        }
        EXPECT_EQ(Contents(Target()), "old");
        EXPECT_TRUE(NewFiles().empty());
        (void)!::write(done[1], &c, 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
        EXPECT_EQ(ReplaceFileWith(Target(), "new"), 0);
        EXPECT_EQ(Contents(Target()), "new");
    }
}

// A group-shared folder (mode 2775) where user B replaces files of user A with every writer of
// whole files: a file B may write (A's, mode 0664, or with set-user and set-group bits) becomes
// B's, keeps its mode less those bits and its group; one whose group B is not in keeps its mode
// in B's group; one B may not write (0644) is refused and stays as it was.
TEST_F(Replacement, AUserOfTheGroupReplacesAnotherUsersFileAsItsOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    const uid_t userA = 12345, userB = 12346;
    const gid_t shared = 23456, other = 34567;
    const fs::path folder = root_ / "group";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(root_.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, shared), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    const std::string target = (folder / "T.XML").string();
    const auto writers = EveryWriter();
    struct Case {
        const char* what;
        mode_t mode;
        gid_t group;
        int result;
        mode_t newMode;
        gid_t newGroup;
    };
    const Case cases[] = {{"group-writable", 0664, shared, 0, 0664, shared},
                          {"set-user and set-group bits", 06664, shared, 0, 0664, shared},
                          {"another group, writable by all", 0666, other, 0, 0666, shared},
                          {"not writable by B", 0644, shared, EACCES, 0644, shared}};
    for (const auto& [what, write] : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(what) + ", " + c.what);
            fs::remove(target);
            std::ofstream(target) << "old";
            ASSERT_EQ(::chown(target.c_str(), userA, c.group), 0);
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const gid_t groups[] = {shared};
                ::umask(002);
                if (::setgroups(1, groups) != 0 || ::setresgid(userB, userB, userB) != 0 ||
                    ::setresuid(userB, userB, userB) != 0)
                    ::_exit(255);
                ::_exit(write(target));
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.result);
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.result == 0 ? userB : userA);
            EXPECT_EQ(st.st_gid, c.newGroup);
            EXPECT_EQ(st.st_mode & 07777, c.newMode);
            EXPECT_EQ(Contents(target), c.result == 0 ? "new" : "old");
            for (auto& e : fs::directory_iterator(folder))
                EXPECT_EQ(e.path().filename().string().rfind(".~", 0), std::string::npos) << e.path();
        }
    }
}
