// SPDX-License-Identifier: MIT
// 64-bit file offsets on 32-bit POSIX systems too: bfOffBits reaches 2^32 - 1,
// and a 32-bit off_t would turn an offset past 2 GiB negative, fail the seek
// and read the rows from the wrong place. Must precede every system header.
#define _FILE_OFFSET_BITS 64

#include "raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>  // SEEK_SET

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tintsort::bmp {

namespace {

#ifdef _WIN32
int OpenReadOnly(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
bool IsDirectory(int fd) {
    struct _stat64 info;
    return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
}
// Largest single request; the CRT takes an unsigned int count.
constexpr std::int64_t kMaxChunk = 1 << 30;
std::int64_t ReadSome(int fd, void* buffer, std::int64_t size) {
    return _read(fd, buffer, static_cast<unsigned>(size));
}
bool Seek(int fd, std::int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) >= 0; }
void CloseFd(int fd) { _close(fd); }
#else
int OpenReadOnly(const char* path) { return open(path, O_RDONLY); }
bool IsDirectory(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}
// Largest single request; Linux never returns more than this from one read(2).
constexpr std::int64_t kMaxChunk = 0x7ffff000;
std::int64_t ReadSome(int fd, void* buffer, std::int64_t size) {
    return read(fd, buffer, static_cast<size_t>(size));
}
static_assert(sizeof(off_t) >= sizeof(std::int64_t), "every 32-bit file offset must be seekable");
bool Seek(int fd, std::int64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}
void CloseFd(int fd) { close(fd); }
#endif

// Bytes a pipe discards per read while it skips forward.
constexpr std::int64_t kSkipChunk = 4096;

}  // namespace

RawFile::~RawFile() { Close(); }

bool RawFile::Open(const char* path) {
    Close();
    position = 0;
    fd = OpenReadOnly(path);
    if (fd < 0) return false;
    // POSIX opens a directory read-only and fails every read; treat it as
    // unopenable, as Windows does.
    if (IsDirectory(fd)) {
        Close();
        return false;
    }
    return true;
}

std::int64_t RawFile::ReadFully(void* buffer, std::int64_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::int64_t done = 0;
    while (done < size) {
        std::int64_t want = size - done < kMaxChunk ? size - done : kMaxChunk;
        std::int64_t got = ReadSome(fd, out + done, want);
        if (got <= 0) break;
        done += got;
    }
    position += done;
    return done;
}

bool RawFile::SeekFromStart(std::int64_t offset) {
    if (Seek(fd, offset)) {
        position = offset;
        return true;
    }
    if (offset < position) return false;
    unsigned char discard[kSkipChunk];
    while (position < offset) {
        if (ReadFully(discard, std::min(kSkipChunk, offset - position)) == 0) break;  // the pipe ended first
    }
    return true;
}

void RawFile::Close() {
    if (fd >= 0) CloseFd(fd);
    fd = -1;
}

}  // namespace tintsort::bmp
