// The volume registry: the newer-volume test and the registration of a merged volume, which brings
// the installed registry to the structure of a newer volume when that has more or longer fields.
#include "Volume.h"

#include "DB.h"
#include "Db1.h"
#include "Files.h"
#include "Helpers.h"
#include "HostPath.h"
#include "InstallerApp.h"
#include "SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// The fields of a volume's registry, all read as text: a registry without one of them, or with
// one of another type, counts as damaged.
const FieldNeeds kSourceFields = {"LOGICALID", "HR_DESC", "PRODDATE", "LABEL", "LANRES"};
// The installation's registry is matched and dated by LOGICALID and PRODDATE; the other fields
// are written when it has them, as text.
const FieldNeeds kInstalledFields = {
    "LOGICALID", "PRODDATE", {"HR_DESC", "C", 1, true}, {"LABEL", "C", 1, true}, {"LANRES", "C", 1, true}};

// Opens the volume's registry read-only; one that is damaged, not written whole or lacks a
// field the run reads is refused.
void OpenSource(CDbTable& s, const std::string& windowsPath) {
    OpenReadOnly(s, windowsPath);
    s.Require(kSourceFields);
    s.RequireWhole();
}

// Opens the installation's registry for writing (so that one another program holds is found in
// use), refused when damaged. Other dBASE programs append to it in place: what one of them ended
// half-way leaves reads as the records it holds, and nothing is written to it here.
void OpenInstalled(CDbTable& t, const std::string& windowsPath) {
    t.Open(windowsPath);
    t.Require(kInstalledFields);
}

// The record of T whose LOGICALID equals `id` (any case), searched from the first: true when
// T stands on it. A record marked deleted registers nothing.
bool FindLogicalId(CDbTable& t, const std::string& id) {
    for (t.Top(); !t.Eof(); t.Skip(1))
        if (!t.Table()->deleted() && SameText(t.FieldByName("LOGICALID"), id)) return true;
    return false;
}

// The path with the extension from its last "." of the file name on replaced (or added).
std::string WithExtension(const std::string& path, const std::string& ext) {
    size_t sep = path.find_last_of("\\/:");
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ext;
    return path.substr(0, dot) + ext;
}

// Whether T must take S's structure: S has more fields, or a longer field i than T's field i.
bool UpgradeNeeded(CDbTable& s, CDbTable& t) {
    if (s.FieldCount() > t.FieldCount()) return true;
    const int common = std::min(s.FieldCount(), t.FieldCount());
    for (int i = 1; i <= common; ++i) {
        int sl = 0, tl = 0;
        s.FieldInfo(i, nullptr, &sl, nullptr);
        t.FieldInfo(i, nullptr, &tl, nullptr);
        if (sl > tl) return true;
    }
    return false;
}

// Appends every record of T to N, each field by its name (one N lacks is left out, reported to
// the log, and the record appended all the same): false when T could not be read or N written.
bool CopyRecords(CDbTable& t, CDbTable& n) {
    bool appended = true;
    for (t.Top(); !t.Eof(); t.Skip(1)) {
        appended = n.AppendStart(true) == 0 && appended;
        for (int j = 1; j <= t.FieldCount(); ++j) {
            std::string name;
            if (t.FieldInfo(j, &name, nullptr, nullptr) == 0) n.AssignString(name, t.FieldByNumber(j));
        }
        if (t.Table()->deleted()) appended = n.Delete() == 0 && appended;  // a deleted record stays deleted
        appended = n.Append() == 0 && appended;
    }
    return appended && t.Failure() == 0;
}

// Writes S's record into N: over the record of the same LOGICALID (any case), else appended.
void MergeRecord(CDbTable& s, CDbTable& n) {
    const bool found = FindLogicalId(n, s.FieldByName("LOGICALID"));
    if (found) VolumeDescription() = s.FieldByName("HR_DESC");
    else n.AppendStart(true);
    n.AssignString("LOGICALID", s.FieldByName("LOGICALID"));
    std::string label = s.FieldByName("LABEL");
    if (label.empty() && App().D && !App().D->empty()) label = GetVolumeLabel((*App().D)[0]);
    n.AssignString("LABEL", label);
    n.AssignString("HR_DESC", s.FieldByName("HR_DESC"));
    n.AssignString("PRODDATE", ShortProdDate(s.FieldByName("PRODDATE")));
    n.AssignString("LANRES", s.FieldByName("LANRES"));
    if (!found) n.Append();
    n.Top();
}

// The registry's index (T with ".CDX"), found whatever its case: "" when there is none.
std::string IndexOf(const std::string& T) { return HostPath(WithExtension(T, ".CDX")); }

enum RegistryWrite {
    kFromSource,  // T anew from a copy of S, with S's record merged
    kMerge,       // T's records (in S's structure when it has more or longer fields), S's merged
};

// Writes the installed registry T anew in one replacement that takes T's place only when every
// write, the flush to the disk, the close and the rename succeeded; T is locked meanwhile (both
// kinds of lock: another program that holds either keeps its file, and the run reports the
// registry in use). A rename whose folder then cannot be flushed puts the old registry back: a
// registration reported as failed leaves T as it was. 0, or kInstallNoDestination
// (*locked set when another program holds T locked).
int WriteRegistry(const std::string& S, const std::string& T, RegistryWrite how, bool* locked) {
    const std::string sHost = HostPath(S), tHost = HostPath(T);
    if (sHost.empty() || tHost.empty()) return kInstallNoDestination;
    ReplacementFile replacement(tHost, 0666);
    if (const int rc = replacement.LockTarget(); rc != 0) {
        if (rc == EWOULDBLOCK && locked) *locked = true;
        return kInstallNoDestination;
    }
    CDbTable s, t;
    OpenReadOnly(s, S);
    // The record merged is read whole from a volume registry that has every field.
    s.Require(kSourceFields);
    s.RequireWhole();
    if (how == kMerge) {
        OpenReadOnly(t, T);
        t.Require(kInstalledFields);
    }
    if (!s.IsOpen() || (how == kMerge && !t.IsOpen())) return kInstallNoDestination;
    if (s.Top() != 0) return kInstallNoDestination;  // no record to merge
    const bool upgrade = how == kMerge && UpgradeNeeded(s, t);

    // What an earlier run ended (killed) while registering left beside T goes first; the run holds
    // T's locks, so no other installer is registering into this folder.
    RemoveUnfinishedReplacements(tHost, replacement.Path());
    if (CopyFileInto(how == kFromSource || upgrade ? sHost : replacement.Target(), replacement) != 0)
        return kInstallNoDestination;
    bool whole;
    {
        CDbTable n;
        n.OpenIn(replacement);
        n.Require(kInstalledFields);
        whole = n.IsOpen();
        if (whole && upgrade) whole = n.ZapAll() == 0 && CopyRecords(t, n);
        if (whole) MergeRecord(s, n);
        // The registry is written without an index: its header no longer claims one (see DropIndex).
        if (whole) whole = n.Table()->clearIndexFlag() == tables::kOk;
        whole = n.Close() == 0 && whole;
    }
    if (!whole || t.Close() != 0) return kInstallNoDestination;
    return replacement.Finish(true) == 0 ? 0 : kInstallNoDestination;
}

}  // namespace

std::string& VolumeDescription() {
    static auto& text = *new std::string;  // never destroyed: see PrepareRunState
    return text;
}

std::string ShortProdDate(const std::string& date) { return date.size() == 18 ? date.substr(2) : date; }

int IsVolumeNewer(const std::string& S, const std::string& T, bool* installedDamaged, bool* installedLocked) {
    if (installedDamaged) *installedDamaged = false;
    if (installedLocked) *installedLocked = false;
    VolumeDescription().clear();
    const bool sExists = FileExists(HostPath(S));
    if (sExists) {
        CDbTable s;
        OpenSource(s, S);
        // A volume whose registry does not open, or holds no record, is refused: installing it could
        // never be recorded, and a copy of the table would stand in the way of every later volume.
        if (!s.IsOpen() || s.Top() != 0) return kInstallNoProducts;
        VolumeDescription() = s.FieldByName("HR_DESC");
    }
    if (!sExists || !FileExists(HostPath(T))) return 1;
    CDbTable s, t;
    OpenSource(s, S);
    OpenInstalled(t, T);
    if (!s.IsOpen() || s.Top() != 0) return kInstallNoProducts;
    VolumeDescription() = s.FieldByName("HR_DESC");
    if (!t.IsOpen()) {
        // Read-only or locked: nothing can be recorded. Damaged (not a table this library reads
        // whole): it may hold other volumes' registrations, so it stays and the volume is passed over.
        if (t.OpenError() == tables::kErrLocked && installedLocked) *installedLocked = true;
        if (t.OpenError() != tables::kErrData) return kInstallNoDestination;
        if (installedDamaged) *installedDamaged = true;
        return 0;
    }
    if (!FindLogicalId(t, s.FieldByName("LOGICALID"))) return 1;
    std::string installed = ShortProdDate(t.FieldByName("PRODDATE"));
    if (installed.empty()) return 1;
    std::string source = ShortProdDate(s.FieldByName("PRODDATE"));
    return CompareNoCase(source, installed) > 0 ? 1 : 0;
}

namespace {

// An index beside the registry (a volume's, copied by an earlier build) goes once the registry
// written without it is in place: each registration would leave it stale, and a stale index is
// worse than none to a program that trusts it (the registry's header no longer names it). A
// registry of a few records needs none; one that cannot be removed, or that another program holds
// locked (which is never removed), is named by nothing.
void DropIndex(const std::string& T) {
    const std::string index = IndexOf(T);
    if (index.empty()) return;
    if (RemoveUnlessHeld(index) == 0) NoteFolderChanged(std::filesystem::path(index).parent_path().string());
}

}  // namespace

int RegisterVolume(const std::string& S, const std::string& T, bool* locked) {
    if (locked) *locked = false;
    VolumeDescription().clear();
    if (!FileExists(HostPath(S))) return 1;
    // A missing registry starts as a copy of the volume's; a damaged one is never replaced.
    const int rc = WriteRegistry(S, T, FileExists(HostPath(T)) ? kMerge : kFromSource, locked);
    if (rc == 0) DropIndex(T);
    return rc;
}

std::string GetVolumeLabel(char drive) {
    std::string label = DriveLabel(drive);
    if (label.empty()) {
        std::string root = DriveRoot(std::string(1, drive));
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (!root.empty()) label = std::filesystem::path(root).filename().string();
    }
    if (label.size() > 128) label.resize(128);
    size_t dot = label.find('.');
    if (dot != std::string::npos) label.erase(dot, 1);
    return label;
}
