// Program folder and case-insensitive path look-up over the standard filesystem library, and the
// one way a file is written whole (ReplacementFile, with the gathering writer on it). Errors of
// the file system (unreadable folders, broken links) make a look-up fail, never throw.
#include "Files.h"

#include "SysUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

std::string ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return "./";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string FindFileNoCase(const std::string& path) {
    if (path.empty()) return "";
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path p(path);
    fs::path found = p.is_absolute() ? fs::path("/") : fs::path();
    for (const fs::path& part : p.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "..") {
            found /= part;
            continue;
        }
        fs::path exact = found / part;
        if (fs::exists(exact, ec)) {
            found = exact;
            continue;
        }
        fs::path folder = found.empty() ? fs::path(".") : found;
        fs::path match;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (SameText(it->path().filename().string(), name)) {
                match = it->path().filename();
                break;
            }
        if (match.empty()) return "";
        found /= match;
    }
    std::string result = found.string();
    if (!path.empty() && path.back() == '/' && (result.empty() || result.back() != '/')) result += '/';
    return result;
}

bool FileExistsNoCase(const std::string& path) {
    std::string found = FindFileNoCase(path);
    std::error_code ec;
    return !found.empty() && fs::is_regular_file(found, ec);
}

// ---- Files written whole ----

namespace {

/// Six letters or digits, different on every call (the system's random bytes, else the clock).
std::string FreshTag() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        static unsigned long long counter = 0;
        unsigned long long v = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               (uint64_t(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(v);
            v = v >> 8 | v << 56;
        }
    }
    std::string tag;
    for (unsigned char b : bytes) tag += kChars[b % (sizeof kChars - 1)];
    return tag;
}

/// The folder of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// The path up to and including its last "/" ("" for a bare name).
std::string FrontOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// The last component of a path ("" when it ends with "/").
std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The end of a short fresh name of an unnamed kind of file (".~" + six letters or digits + ".part").
constexpr char kPartEnd[] = ".part";

bool IsPartName(const char* entry) {
    if (std::strlen(entry) != 8 + sizeof kPartEnd - 1 || entry[0] != '.' || entry[1] != '~' ||
        std::strcmp(entry + 8, kPartEnd) != 0)
        return false;
    for (int i = 2; i < 8; ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

/// An unnamed file is given its name through its descriptor's entry in /proc.
bool ProcLinks() {
    static const bool ok = ::access("/proc/self/fd", X_OK) == 0;
    return ok;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

/// Removes, once per folder and process, the short fresh names that writers left when they ended
/// before naming their file (a program killed). Each writer holds a lock on its file until the
/// file has its own name: a file whose lock can be taken has no writer any more.
void RemoveAbandonedParts(const std::string& folder) {
    static std::mutex guard;
    static std::set<std::string> cleaned;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!cleaned.insert(folder).second) return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string front = folder + "/";
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsPartName(entry->d_name)) continue;
        const std::string path = front + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

/// Whether `path` names (without following a link) the file of `st`.
bool Names(const std::string& path, unsigned long long dev, unsigned long long ino) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == dev && now.st_ino == ino;
}

}  // namespace

namespace {

/// Whether a lock call failed because the file system offers no lock of that kind (a network
/// share without a lock manager has no byte-range locks): no program can hold one there.
bool LockNotOffered(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

/// The POSIX byte-range lock of LockWholeFile: 0, EWOULDBLOCK, or the error number.
int LockAllRanges(int fd) {
    struct flock range {};
    range.l_whence = SEEK_SET;  // from 0 to the end of every offset: any range another program locks
    range.l_type = F_WRLCK;
    const int access = ::fcntl(fd, F_GETFL);
    if (access < 0) return errno;
    if ((access & O_ACCMODE) == O_RDONLY) {
        // A descriptor that cannot take the exclusive lock asks for any lock, then shares.
        if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return errno;
        if (range.l_type != F_UNLCK) return EWOULDBLOCK;
        range = {};
        range.l_whence = SEEK_SET;
        range.l_type = F_RDLCK;
    }
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
    return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
}

}  // namespace

int LockWholeFile(int fd) {
    // A kind of lock the file system does not offer is left out: the other kind still tells
    // whether another program holds the file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !LockNotOffered(errno)) return errno;
    const int rc = LockAllRanges(fd);
    return LockNotOffered(rc) ? 0 : rc;
}

namespace {

/// The regular file `path` names, open for writing where it may be (a lock on it is then an
/// exclusive one), else for reading; -1 (errno set) when there is none.
int OpenToLock(const std::string& path, int follow) {
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow;
    int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

}  // namespace

bool HeldByAnotherProgram(const std::string& path) {
    const int fd = OpenToLock(path, 0);
    if (fd < 0) return false;
    const bool held = LockWholeFile(fd) == EWOULDBLOCK;
    ::close(fd);
    return held;
}

int RemoveUnlessHeld(const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return errno;
    // A link's name goes; the file it names, perhaps another program's, stays.
    if (S_ISLNK(named.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    const int fd = OpenToLock(path, O_NOFOLLOW);
    if (fd < 0) return errno;
    int rc = LockWholeFile(fd);
    struct stat held {};
    if (rc == 0 && (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
                    held.st_ino != named.st_ino))
        rc = ENOENT;  // replaced meanwhile: the name no longer holds the file that was locked
    if (rc == 0 && ::unlink(path.c_str()) != 0) rc = errno;
    ::close(fd);
    return rc;
}

int FlushFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    const int rc = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    // A file system that cannot flush folders (EINVAL) keeps its names by its own rules.
    return rc == EINVAL ? 0 : rc;
}

namespace {

// The folders noted as changed; made on first use and never destroyed.
std::mutex& ChangedFoldersGuard() {
    static auto& guard = *new std::mutex;
    return guard;
}
std::set<std::string>& ChangedFolders() {
    static auto& folders = *new std::set<std::string>;
    return folders;
}

}  // namespace

void NoteFolderChanged(const std::string& folder) {
    if (folder.empty()) return;
    std::lock_guard<std::mutex> lock(ChangedFoldersGuard());
    ChangedFolders().insert(folder);
}

int FlushChangedFolders() {
    std::lock_guard<std::mutex> lock(ChangedFoldersGuard());
    auto& folders = ChangedFolders();
    while (!folders.empty()) {
        const int rc = FlushFolder(*folders.begin());
        if (rc != 0 && rc != ENOENT) return rc;
        folders.erase(folders.begin());
    }
    return 0;
}

std::string FollowLinks(const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string to(size_t(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n <= 0 || size_t(n) >= to.size()) return at;
        to.resize(size_t(n));
        at = to[0] == '/' ? to : FrontOf(at) + to;
    }
    return at;
}

ReplacementFile::ReplacementFile(const std::string& target, unsigned mode) : ReplacementFile(target, mode, TRules{}) {}

ReplacementFile::ReplacementFile(const std::string& target, unsigned mode, const TRules& rules)
    : FRules(rules), FTarget(FollowLinks(target)) {
    Make(mode);
}

ReplacementFile::ReplacementFile(std::function<std::string(int)> name, unsigned mode, const TRules& rules)
    : FRules(rules), FFreeName(std::move(name)) {
    // A name is claimed, never replaced: a link there has it.
    FTarget = FFreeName(1);
    Make(mode);
}

int ReplacementFile::Failed(int error) {
    if (!FError) FError = error ? error : EIO;
    return FError;
}

void ReplacementFile::Make(unsigned mode) {
    const std::string name = NameOf(FTarget);
    if (name.empty()) {
        Failed(EINVAL);
        return;
    }
    const std::string folder = FolderOf(FTarget);
    const std::string end = FRules.Unnamed ? std::string(kPartEnd) : "." + name;
    if (FRules.Unnamed) {
        RemoveAbandonedParts(folder);
        if (ProcLinks()) {
            const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 07777);
            if (fd >= 0) {
                ::flock(fd, LOCK_EX);
                FFd = fd;
                return;
            }
            // A file system (or a system) without unnamed files: a short fresh name instead.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
                Failed(errno);
                return;
            }
        }
    }
    // A name already taken (a leftover of any kind, a link included) is passed over for another.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string fresh = FrontOf(FTarget) + ".~" + FreshTag() + end;
        const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            Failed(errno);
            return;
        }
        if (!FRules.Unnamed) {
            FFd = fd;
            FPath = fresh;
            return;
        }
        // Locked until it has its own name; a clean-up that came between the two took it away.
        ::flock(fd, LOCK_EX);
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && Names(fresh, opened.st_dev, opened.st_ino)) {
            FFd = fd;
            FPath = fresh;
            return;
        }
        ::close(fd);
    }
    Failed(EEXIST);
}

ReplacementFile::~ReplacementFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FRenamed && !FPath.empty()) ::unlink(FPath.c_str());
    if (FOldFd >= 0) ::close(FOldFd);
    if (FLockFd >= 0) ::close(FLockFd);
}

bool ReplacementFile::Write(const void* data, size_t n) {
    if (FFd < 0 || FError != 0) return false;
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t r = ::pwrite(FFd, p, n, off_t(FEnd));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            Failed(r < 0 ? errno : EIO);
            return false;
        }
        p += r;
        n -= size_t(r);
        FEnd += r;
    }
    return true;
}

int ReplacementFile::LockTarget() {
    if (FLockFd >= 0) return 0;
    int fd = ::open(FTarget.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
        fd = ::open(FTarget.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;  // no file to keep: what stands there is not replaced by a rename either
    }
    if (const int rc = LockWholeFile(fd); rc != 0) {
        ::close(fd);
        return rc;
    }
    FLockFd = fd;
    return 0;
}

// The target's locks, held by the caller or taken here, on the file the name holds now.
int ReplacementFile::EnsureTargetLocked() {
    struct stat now {};
    if (::lstat(FTarget.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return 0;
    for (int* fd : {&FHeldFd, &FLockFd}) {
        struct stat held {};
        if (*fd >= 0 && ::fstat(*fd, &held) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino) return 0;
    }
    if (FLockFd >= 0) {
        ::close(FLockFd);  // replaced meanwhile: the lock is taken on the file there now
        FLockFd = -1;
    }
    return LockTarget();
}

// The new file takes the mode, owner and group of the file it replaces (or of the file it is to
// look like). Owner first: a change of owner clears the set-user and set-group bits. A writer
// that may not give the file its owner (any user but root) replaces a file it may write all the
// same, as editors that write by rename do: the new file is the writer's, in the old group where
// the writer may give it, with the old mode less the set-user and set-group bits.
int ReplacementFile::KeepTargetsLook(bool replace) {
    struct stat old {
    }, mine{};
    const bool replaces = replace && ::lstat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (!replaces && (FLookFd < 0 || ::fstat(FLookFd, &old) != 0)) return 0;
    if (::fstat(FFd, &mine) != 0) return errno;
    mode_t mode = old.st_mode & 07777;
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(FFd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) return errno;
        // A file the writer may not write is not the writer's to replace.
        if (replaces && mine.st_uid != old.st_uid && ::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0)
            return errno == EROFS ? EROFS : EACCES;
        // A file that replaces none takes what it may, and its table's mode only with its group.
        if (mine.st_gid != old.st_gid && ::fchown(FFd, uid_t(-1), old.st_gid) != 0 && !replaces) return 0;
        if (mine.st_uid != old.st_uid) mode &= ~mode_t(S_ISUID | S_ISGID);
        if (::fstat(FFd, &mine) != 0) return errno;
    }
    if ((mine.st_mode & 07777) != mode && ::fchmod(FFd, mode) != 0) return errno;
    return 0;
}

// Gives a second name to the unnamed file, or moves its short fresh name: a name that nothing
// has, never replacing.
int ReplacementFile::LinkAs(const std::string& name) {
    if (FPath.empty())
        return ::linkat(AT_FDCWD, FdPath(FFd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, FPath.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without that rename: a second link, which no existing name can take either.
        if (errno != EINVAL && errno != ENOSYS) return errno;
        if (::link(FPath.c_str(), name.c_str()) != 0) return errno;
        ::unlink(FPath.c_str());
    }
    FPath.clear();
    return 0;
}

// Renames `from` over the target. With the put-back, a descriptor of the old file is kept
// meanwhile, so that a late failure can write it back.
int ReplacementFile::RenameOver(const std::string& from) {
    if (FRules.PutBack && FOldFd < 0) {
        int old = -1;
        for (const int fd : {FHeldFd, FLockFd})
            if (old < 0 && fd >= 0) old = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (old < 0) old = ::open(FTarget.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat held {
        }, now{};
        // Only the file the name holds now is put back (a caller's descriptor may be of one replaced since).
        if (old >= 0 && (::fstat(old, &held) != 0 || ::lstat(FTarget.c_str(), &now) != 0 || held.st_dev != now.st_dev ||
                         held.st_ino != now.st_ino || !S_ISREG(held.st_mode))) {
            ::close(old);
            old = -1;
        }
        FOldFd = old;
    }
    return std::rename(from.c_str(), FTarget.c_str()) == 0 ? 0 : errno;
}

int ReplacementFile::TakeName(bool replace) {
    if (FFreeName) {
        int rc = EEXIST;
        for (int n = 1; n <= 10000 && rc == EEXIST; ++n) {
            const std::string name = n == 1 ? FTarget : FFreeName(n);
            rc = LinkAs(name);
            if (rc == 0) FTarget = name;
        }
        return rc;
    }
    if (!replace) return LinkAs(FTarget);
    if (!FPath.empty()) {
        const int rc = RenameOver(FPath);
        if (rc == 0) FPath.clear();
        return rc;
    }
    // An unnamed file: linked to the name where nothing has it, else renamed over the old file
    // from a short fresh name it has only for that moment (it is locked meanwhile, so a clean-up
    // can tell when its writer has ended).
    int rc = LinkAs(FTarget);
    for (int attempt = 0; attempt < 100 && rc == EEXIST; ++attempt) {
        const std::string temp = FrontOf(FTarget) + ".~" + FreshTag() + kPartEnd;
        rc = LinkAs(temp);
        if (rc == 0) {
            FPath = temp;
            rc = RenameOver(temp);
            if (rc != 0) ::unlink(temp.c_str());
            FPath.clear();
        }
    }
    return rc;
}

// A step after the new file took its name failed: the old file's bytes go back under its name,
// in a replacement of their own (the put-back), or where none was, or without the put-back, the
// new file loses its name.
int ReplacementFile::LateFailure(int error) {
    if (FRules.PutBack && FOldFd >= 0) {
        TRules rules;
        rules.HonourLocks = false;  // the name is the caller's: it holds the locks, or none are asked for
        rules.PutBack = false;
        ReplacementFile back(FTarget, 0644, rules);
        char buffer[65536];
        bool copied = back.Ok();
        for (off_t at = 0; copied;) {
            const ssize_t n = ::pread(FOldFd, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) break;
            copied = n > 0 && back.Write(buffer, size_t(n));
            at += n;
        }
        // Flushed, named, and left in place even if the folder's flush fails again.
        if (copied && ::fsync(back.Fd()) == 0 && back.Finish(false) == 0) {
            FRenamed = false;
            FlushFolder(FolderOf(FTarget));
        }
    } else if (Names(FTarget, FMineDev, FMineIno)) {
        if (::unlink(FTarget.c_str()) == 0) FRenamed = false;
    }
    return Failed(error);
}

// The file is in place for good: the old file and the lock on it are let go.
void ReplacementFile::Settle() {
    for (int* fd : {&FOldFd, &FLockFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

int ReplacementFile::Commit(bool replace) { return Place(replace, true, false); }

int ReplacementFile::Finish(bool durable) { return Place(true, durable, true); }

int ReplacementFile::Place(bool replace, bool durable, bool close) {
    if (FFd < 0 || FRenamed) return FError ? FError : EBADF;
    if (FError != 0) return FError;
    replace = replace && !FFreeName;
    if (replace && FRules.HonourLocks)
        if (const int rc = EnsureTargetLocked(); rc != 0) return Failed(rc);
    if (const int rc = KeepTargetsLook(replace); rc != 0) return Failed(rc);
    if (durable && ::fsync(FFd) != 0) return Failed(errno);
    struct stat mine {};
    if (FRules.Unnamed) {
        // A close reports writes that never reached the file (network file systems do so): a
        // second descriptor is closed first, while the file is still unnamed.
        const int probe = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
        if (probe < 0) return Failed(errno);
        if (::close(probe) != 0) return Failed(errno);
    }
    if (::fstat(FFd, &mine) != 0) return Failed(errno);
    FMineDev = mine.st_dev;
    FMineIno = mine.st_ino;
    if (close && !FRules.Unnamed) {
        // A failed close still frees the descriptor; what it reports may be a write that never landed.
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0) return Failed(errno);
    }
    if (const int rc = TakeName(replace); rc != 0) return Failed(rc);
    FRenamed = true;
    // The new name reaches the disk with the folder.
    if (durable)
        if (const int rc = FlushFolder(FolderOf(FTarget)); rc != 0) return LateFailure(rc);
    if (close && FFd >= 0) {
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0) return LateFailure(errno);
    }
    Settle();
    return 0;
}

int ReplacementFile::Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
}

void RemoveUnfinishedReplacements(const std::string& target, const std::string& except) {
    const std::string file = FollowLinks(target);
    const std::string folder = FolderOf(file);
    const std::string name = NameOf(file);
    if (name.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // ".~" + six letters or digits + "." + the target's name
        if (entry.size() != name.size() + 9 || entry.compare(0, 2, ".~") != 0 || entry[8] != '.' ||
            entry.compare(9, std::string::npos, name) != 0)
            continue;
        bool tagged = true;
        for (size_t i = 2; i < 8; ++i) tagged = tagged && std::isalnum(static_cast<unsigned char>(entry[i]));
        struct stat st {};
        if (tagged && entry != NameOf(except) && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(it->path().c_str());
    }
}

int ReplaceFileWith(const std::string& target, std::string_view data, unsigned mode) {
    ReplacementFile file(target, mode);
    if (!file.Ok()) return file.Error();
    if (!file.Write(data.data(), data.size())) return file.Error();
    return file.Commit();
}

// ---- Files written whole for others to read ----

namespace {

/// Bytes gathered before they are written: the writers hand them over in small pieces.
constexpr std::size_t kGatherBytes = 64 * 1024;

/// Files for others to read: unnamed while written; no lock protocol covers them, and a late
/// failure leaves nothing under the name.
ReplacementFile::TRules ReaderFileRules() {
    ReplacementFile::TRules rules;
    rules.Unnamed = true;
    rules.PutBack = false;
    rules.HonourLocks = false;
    return rules;
}

}  // namespace

TWholeFileWriter::TWholeFileWriter(std::string path) : FPath(std::move(path)) {}

TWholeFileWriter::TWholeFileWriter(std::function<std::string(int)> name) : FFreeName(std::move(name)) {}

TWholeFileWriter::~TWholeFileWriter() = default;

void TWholeFileWriter::Fail(int error) {
    if (!FError) FError = error ? error : EIO;
}

bool TWholeFileWriter::Open() {
    if (FFile) return true;
    if (FError) return false;
    if (FFreeName) FPath = FFreeName(1);
    if (FPath.empty() || FPath.back() == '/') {
        Fail(EINVAL);
        return false;
    }
    FFile = FFreeName ? std::make_unique<ReplacementFile>(FFreeName, 0666, ReaderFileRules())
                      : std::make_unique<ReplacementFile>(FPath, 0666, ReaderFileRules());
    if (FFile->Ok()) return true;
    Fail(FFile->Error());
    FFile.reset();
    return false;
}

bool TWholeFileWriter::WriteGathered() {
    if (!FGathered.empty() && !FFile->Write(FGathered.data(), FGathered.size())) Fail(FFile->Error());
    FGathered.clear();
    return !FError;
}

bool TWholeFileWriter::Write(const void* data, std::size_t size) {
    if (!FFile) Fail(EBADF);
    if (FError) return false;
    FGathered.append(static_cast<const char*>(data), size);
    return FGathered.size() < kGatherBytes || WriteGathered();
}

bool TWholeFileWriter::Commit(bool durable) {
    if (!FFile) Fail(EBADF);
    if (!FError && WriteGathered()) {
        if (const int rc = FFile->Finish(durable); rc != 0) Fail(rc);
    }
    if (FError) {
        Discard();
        return false;
    }
    if (FFreeName) FPath = FFile->Target();
    FFile.reset();
    return true;
}

void TWholeFileWriter::Discard() {
    FFile.reset();
    FGathered.clear();
}
