// The program folder, file look-up and the safe replacement of a file. Names that the system's
// data give (page images, tables, libraries) may differ in letter case from the files on disk;
// look-up finds them anyway. Files the system writes (tables, printed files, XML files) replace
// their old selves whole or not at all.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// The folder of the running program, with a trailing "/" (from /proc/self/exe; "./" if unknown).
std::string ProgramFolder();

/// The path of the existing file or folder that `path` names, matching each component without
/// regard to ASCII letter case (an exact match is preferred). Returns "" when nothing matches.
std::string FindFileNoCase(const std::string& path);

/// True when `path` names an existing regular file, whatever its letter case.
bool FileExistsNoCase(const std::string& path);

/// The rules every file written whole follows, in one place. The new file is made in the folder
/// of the file it is for (a symbolic link there is followed: the file it names is replaced and the
/// link stays), written, flushed to the disk, and only then given its name, replacing the old
/// file or claiming a name nothing has; then the folder is flushed, so that after a crash or a
/// power cut the name holds the old file or the whole new one. A new file that replaces another
/// takes the old one's mode, owner and group; a writer that may not give it the owner (any user
/// but root) and may write the old file makes it its own, in the old group where it may give it,
/// with the old mode less the set-user and set-group bits (one that may not write it is refused,
/// EACCES). Until it has its name the new file is either unnamed (where the file system
/// offers that; else a short fresh name ".~" + six letters or digits + ".part", locked by its
/// writer) or has a fresh name after its target (".~" + six letters or digits + "." + the target's
/// name): fresh names are created exclusively and never through a link, and one already taken is
/// passed over. A file another program holds locked (flock or any POSIX byte-range lock) is not
/// replaced (EWOULDBLOCK). A failure after the new file took its name puts the old file's bytes
/// back in a replacement of their own (with its mode and owner), or removes the new one where
/// none was. Failures are results with the system's error number.
class ReplacementFile {
public:
    /// Choices of a kind of file; the defaults suit tables and the installer's files.
    struct TRules {
        bool Unnamed = false;     ///< an unnamed new file (else one named after the target)
        bool PutBack = true;      ///< a late failure puts the old file back (else leaves no file)
        bool HonourLocks = true;  ///< a file another program holds locked is not replaced
    };

    /// Makes the new file for `target` with permission bits `mode` (less the umask) where no old
    /// file gives them; Ok() says whether it exists.
    explicit ReplacementFile(const std::string& target, unsigned mode = 0666);
    ReplacementFile(const std::string& target, unsigned mode, const TRules& rules);
    /// A new file that takes the first of the names `name(1)`, `name(2)`, ... that nothing has,
    /// claimed atomically (never replacing): writers at once never share a name.
    ReplacementFile(std::function<std::string(int)> name, unsigned mode, const TRules& rules);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool Ok() const { return FFd >= 0; }
    /// The new file's descriptor (open for reading and writing), -1 when it could not be made.
    int Fd() const { return FFd; }
    /// The new file's fresh name while it is not in place ("" for an unnamed file).
    const std::string& Path() const { return FPath; }
    /// The name the file takes (a link's target when the name is a link); after a successful
    /// commit of a file that claims a free name, the name it took.
    const std::string& Target() const { return FTarget; }
    /// Takes now, and holds until the file is placed or dropped, the locks of the file the new one
    /// replaces (both kinds, whole file): 0, EWOULDBLOCK when another program holds one, 0 when
    /// there is no such file, or another error number.
    int LockTarget();
    /// The caller holds the target's locks through `fd` (a table open for writing): they are not
    /// taken again, as long as the target is still that file.
    void TargetHeldBy(int fd) { FHeldFd = fd; }
    /// Where no file is replaced, the new file takes, as far as it may, the mode, owner and group
    /// of the file open on `fd` (an index those of its table).
    void LookLike(int fd) { FLookFd = fd; }
    /// Appends `n` bytes at the end of what was written: false (and Error()) when they cannot be.
    bool Write(const void* data, size_t n);
    /// Flushes the file and gives it its name (replacing the target, or, with `replace` false,
    /// only where nothing has the name: EEXIST when something does), then flushes the folder; the
    /// file stays open. 0, or the error number of the step that failed. Renamed() says whether the
    /// file is in place.
    int Commit(bool replace = true);
    /// For a file the program does not keep open: flushes it when `durable`, closes it (a close
    /// that fails is a failure), gives it its name and, when `durable`, flushes the folder.
    int Finish(bool durable);
    bool Renamed() const { return FRenamed; }
    /// The first error number met (making, writing or committing), 0 when none.
    int Error() const { return FError; }
    /// Hands the descriptor over to the caller, who closes it: after Commit, the target itself.
    int Release();

private:
    void Make(unsigned mode);
    int Place(bool replace, bool durable, bool close);
    int EnsureTargetLocked();
    int KeepTargetsLook(bool replace);
    int TakeName(bool replace);
    int RenameOver(const std::string& from);
    int LinkAs(const std::string& name);
    int LateFailure(int error);
    void Settle();
    int Failed(int error);

    TRules FRules;
    std::function<std::string(int)> FFreeName;
    std::string FTarget;  ///< the file the new one becomes (links followed)
    std::string FPath;    ///< the fresh name, "" while the file is unnamed
    int FFd = -1;
    int FHeldFd = -1;    ///< a descriptor through which the caller holds the target's locks
    int FLockFd = -1;    ///< the target, locked by LockTarget
    int FLookFd = -1;    ///< a file whose look a file that replaces none takes
    int FOldFd = -1;     ///< the replaced file, kept for the put-back until the new one is settled
    long long FEnd = 0;  ///< bytes written so far
    int FError = 0;
    bool FRenamed = false;
    unsigned long long FMineDev = 0, FMineIno = 0;  ///< the new file, as the name must hold it
};

/// Takes both kinds of lock on the whole of the file open on `fd` without waiting: the file lock
/// (flock) and an exclusive POSIX byte-range lock over every byte (one of the open file, as
/// dBASE tools take on records and headers). 0, or the error number (EWOULDBLOCK when another
/// program holds either kind on any part of it). A descriptor open only for reading takes a shared
/// range lock, and only where no other program holds any. A kind the file system does not offer
/// (ENOLCK, EOPNOTSUPP: a network share without a lock manager has no range locks) is left out,
/// since no program can hold it there; the other kind still stands.
int LockWholeFile(int fd);

/// Whether another program holds the regular file `path` names (links followed) under a lock of
/// either kind, on any part of it (see LockWholeFile): false for no such file.
bool HeldByAnotherProgram(const std::string& path);

/// Removes the regular file `path` names (a link's name, not the file it names) unless another
/// program holds it locked, taking its locks meanwhile: 0, EWOULDBLOCK when held, or the error
/// number (ENOENT for none).
int RemoveUnlessHeld(const std::string& path);

/// Flushes a folder, so that the names made or removed in it are on the disk: 0, or the error
/// number (a file system that cannot flush folders, EINVAL, keeps them by its own rules: 0).
int FlushFolder(const std::string& folder);

/// Notes that a name was made or removed in a folder (a path), so that FlushChangedFolders puts
/// that change on the disk. (A replacement flushes its folder itself as it takes its name; it
/// notes the removal of the old file's second name that follows.)
void NoteFolderChanged(const std::string& folder);
/// Flushes every folder noted since the last call, so that no name made or removed is lost in a
/// power cut: 0, or the error number of the first flush that failed (the folders not flushed
/// stay noted). A folder that is gone took its change with it.
int FlushChangedFolders();

/// The file that `path` names once symbolic links at its end are followed (relative ones from the
/// link's folder); `path` itself when it is no link, or the last name of a link to nowhere.
std::string FollowLinks(const std::string& path);

/// Removes the new files that replacements of `target` made and never put in place (a program
/// ended between making one and its rename): regular files of the fresh names after that target
/// in its folder (links followed), nothing else (nor the file `except` names: a replacement under
/// way of the caller's own). Call it only while no other replacement of `target` can be under way
/// (holding the lock that every replacement of it holds).
void RemoveUnfinishedReplacements(const std::string& target, const std::string& except = "");

/// Replaces `target` with `data` as a ReplacementFile does: 0, or the error number of the step
/// that failed (the target unchanged then).
int ReplaceFileWith(const std::string& target, std::string_view data, unsigned mode = 0666);

/// A file written for others to read (a printed file, an XML file), whole or not at all: a
/// ReplacementFile that is unnamed while it is written (or has a short fresh name), replaces
/// nothing another program holds locked only where that is its rule, and after a late failure
/// leaves nothing under its name. The bytes are gathered and written in large pieces; the first
/// writer of a process in a folder removes the short fresh names whose writers have ended. A
/// writer not committed, or one whose last steps fail, leaves nothing.
class TWholeFileWriter {
public:
    /// A file that replaces whatever has the name `path` (a link: the file it names).
    explicit TWholeFileWriter(std::string path);
    /// A file that takes the first of the names `name(1)`, `name(2)`, ... that nothing has,
    /// claimed atomically (a link that does not replace): writers at once never share a name.
    explicit TWholeFileWriter(std::function<std::string(int)> name);
    ~TWholeFileWriter();
    TWholeFileWriter(const TWholeFileWriter&) = delete;
    TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;

    /// Makes the new file (mode 0666 less the umask); false when it cannot be made.
    bool Open();
    /// Appends bytes. False once any write has failed (later bytes are dropped).
    bool Write(const void* data, std::size_t size);
    /// Writes what is gathered, flushes the file to the disk when `durable`, checks its close and
    /// gives it its name (when `durable`, the folder is flushed too). False on the first step that
    /// fails; nothing is then left under the name.
    bool Commit(bool durable);
    /// Drops the new file; nothing is left.
    void Discard();

    /// The system error number of the first failure (0: none).
    int Error() const { return FError; }
    /// The file's name: after a successful Commit the one it took.
    const std::string& Path() const { return FPath; }

private:
    bool WriteGathered();
    void Fail(int error);

    std::string FPath;
    std::function<std::string(int)> FFreeName;
    std::unique_ptr<ReplacementFile> FFile;
    int FError = 0;
    std::string FGathered;
};
