// Streams: the raising buffer reads and writes, the file stream over stdio and the memory stream.
#include "Streams.h"

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

// The end is found by seeking there through the stream's own Seek; the position the caller had is
// then put back, so asking for Size in the middle of a read leaves that read where it was.
int64_t TStream::Size() {
    const int64_t pos = Seek(0, soCurrent);
    const int64_t end = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A count of zero moves nothing and never raises, even at the end of the stream; a negative
    // count raises without reading.
    if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 means the whole source: it is rewound to its start and its Size is taken, so an
    // empty source copies nothing and returns 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // For a positive count, the block holds at most 65536 bytes and is smaller when the count is:
    // copying 100 bytes allocates 100.
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
        // Each piece goes through ReadBuffer and WriteBuffer, so a short read or write raises, and
        // the pieces already copied stay written. For example, 150000 bytes move as 65536, 65536
        // and 18928.
        source.ReadBuffer(block.data(), n);
        WriteBuffer(block.data(), n);
        left -= n;
    }
    return count;
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : FFileName(fileName) {
    // fmCreate is compared whole, before the access bits are read. "w+b" creates the file or
    // empties it and also allows reading; the name is used exactly as given, with no letter-case
    // look-up.
    if (mode == fmCreate) {
        FFile = std::fopen(fileName.c_str(), "w+b");
        if (!FFile) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
        return;
    }
    // The low two bits choose the access: fmOpenRead reads only, while fmOpenWrite and
    // fmOpenReadWrite both open with "r+b", which needs an existing file.
    const char* how = (mode & 3) == fmOpenRead ? "rb" : "r+b";
    const std::string found = FindFileNoCase(fileName);
    // When no file matches in any letter case, FindFileNoCase gives "" and the name is opened as
    // given, so errno and the message speak of that name.
    FFile = std::fopen(found.empty() ? fileName.c_str() : found.c_str(), how);
    if (!FFile) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream() {
    if (FFile) std::fclose(FFile);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    // A short count from fread or fwrite is returned as it is; ReadBuffer and WriteBuffer are the
    // ones that raise.
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), FFile));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), FFile));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    // The target is worked out here, so that one before the start clamps to 0 as in the other
    // streams; a seek the file refuses leaves the position where it was.
    const int64_t here = std::ftell(FFile);
    int64_t base = origin == soBeginning ? 0 : here;
    if (origin == soEnd) {
        if (std::fseek(FFile, 0, SEEK_END) != 0) return here;
        base = std::ftell(FFile);
    }
    // For example, with the position at 10, Seek(-20, soCurrent) goes to max(0, -10) = 0. If fseek
    // refuses, the file returns to `here`.
    if (std::fseek(FFile, std::max<int64_t>(0, base + offset), SEEK_SET) != 0) std::fseek(FFile, here, SEEK_SET);
    return std::ftell(FFile);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    if (count <= 0 || FPosition >= size) return 0;
    // A position at or past the end, which Seek allows, reads nothing.
    const int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // A write past the end grows the buffer; resize fills any gap with zeros. For example, with
    // size 4 and position 10, writing 2 bytes gives size 12, and bytes 4 to 9 are zero.
    if (FPosition + count > Size()) FData.resize(static_cast<size_t>(FPosition + count));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : Size();
    // Only positions before the start are clamped; a position beyond the end is kept.
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    // Shrinking pulls the position back to the new end, and a negative size empties the stream.
    FPosition = std::min(FPosition, Size());
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    // An empty source leaves an empty buffer; ReadBuffer with a count of 0 never touches the
    // pointer. A source shorter than its Size makes ReadBuffer raise.
    FData.assign(static_cast<size_t>(size), 0);
    stream.ReadBuffer(FData.data(), size);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    // The file is created or emptied under the name exactly as given.
    file.WriteBuffer(FData.data(), Size());
}
