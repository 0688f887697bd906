// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bmp/bitmap.h"

using namespace tintsort;
using namespace tintsort::bmp;

namespace {

// Appends the low `size` bytes, lowest first: 0x4D42 in 2 bytes becomes 0x42, 0x4D. size is at
// most 4, as a 32-bit value cannot be shifted by 32.
void Put(Bytes& b, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

// Returns -1 for a count of 0. If entries 0 and 2 are equally near, 2 is met first and 0, not
// strictly nearer, does not replace it.
int ReferenceNearest(const Rgb* entries, int count, const Rgb& pixel) {
    int best = -1;
    long bestDistance = 0;
    for (int i = count - 1; i >= 0; --i) {
        const long dr = pixel.red - entries[i].red;
        const long dg = pixel.green - entries[i].green;
        const long db = pixel.blue - entries[i].blue;
        const long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

Bytes EncodeBmp(const BmpLayout& layout) {
    // Magnitude in 64 bits: the most negative height has no 32-bit negation.
    const auto rows = static_cast<std::uint32_t>(layout.height < 0 ? -std::int64_t{layout.height} : layout.height);
    // Modulo 2^32, as a 32-bit writer computes it for any width.
    const auto stride = static_cast<std::uint32_t>(RowStride(layout.width));
    // The 14-byte file header, the info header and the gap: 14 + 40 + 0 = 54 by default.
    const std::uint32_t offset = 14 + layout.infoSize + layout.gapBeforeRows;
    Bytes b;
    Put(b, layout.type, 2);
    Put(b, offset + stride * rows, 4);
    Put(b, 0, 2);
    Put(b, 0, 2);
    Put(b, offset, 4);
    Put(b, layout.infoSize, 4);
    Put(b, static_cast<std::uint32_t>(layout.width), 4);
    Put(b, static_cast<std::uint32_t>(layout.height), 4);
    Put(b, 1, 2);
    Put(b, layout.bitCount, 2);
    Put(b, layout.compression, 4);
    Put(b, stride * rows, 4);
    Put(b, 2835, 4);
    Put(b, 2835, 4);
    Put(b, 0, 4);
    Put(b, 0, 4);
    // The fields above take 54 bytes whatever infoSize says. A larger offset is filled up with
    // padByte; a smaller one cuts the tail off, so an infoSize of 12 without a gap keeps 26 bytes.
    b.resize(offset, layout.padByte);
    if (!layout.writeRows) return b;
    for (std::uint32_t r = 0; r < rows; ++r) {
        // Rows are stored bottom row first unless the height is negative: with 3 rows, the first
        // one stored is y = 2.
        const std::uint32_t y = layout.height < 0 ? r : rows - 1 - r;
        const std::size_t rowStart = b.size();
        for (std::int32_t x = 0; x < layout.width; ++x) {
            const Rgb& p = layout.pixels.at(y * static_cast<std::uint32_t>(layout.width) + static_cast<std::uint32_t>(x));
            b.push_back(p.blue);
            b.push_back(p.green);
            b.push_back(p.red);
        }
        b.resize(rowStart + stride, layout.padByte);
    }
    return b;
}

BmpLayout RandomPicture(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    // The pixels are top row first for either sign, so heights 5 and -5 with one seed give the
    // same picture, stored in opposite orders.
    layout.pixels = RandomPixels(width * (height < 0 ? -height : height), seed);
    return layout;
}

std::vector<Rgb> DecodeWrittenBmp(const Bytes& file) {
    const std::size_t width = Le32(file, 18);
    const std::size_t height = Le32(file, 22);
    const auto stride = static_cast<std::size_t>(RowStride(static_cast<std::int64_t>(width)));
    std::vector<Rgb> out;
    if (width == 0) return out;  // however many rows the header declares
    for (std::size_t y = 0; y < height; ++y) {
        // The top row is stored last: with height 3 and a stride of 12, y = 0 starts at 54 + 2 *
        // 12 = 78. If the file ends before a pixel it should hold, at() throws.
        const std::size_t row = 54 + (height - 1 - y) * stride;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t at = row + 3 * x;
            out.push_back(Rgb{file.at(at + 2), file.at(at + 1), file.at(at)});
        }
    }
    return out;
}

std::vector<Rgb> SamplePixels(const std::string& name) {
    Bitmap picture;
    const std::string path = std::string(TINTSORT_SAMPLES) + "/" + name;
    if (!picture.Load(path.c_str())) throw std::runtime_error("cannot load " + path);
    return std::vector<Rgb>(picture.pixels, picture.pixels + std::size_t{picture.width} * picture.height);
}

std::vector<Rgb> RandomPixels(int count, std::uint32_t seed) {
    std::vector<Rgb> out(static_cast<std::size_t>(count));
    std::uint32_t s = seed;
    for (Rgb& p : out) {
        // Unsigned arithmetic wraps modulo 2^32. The lowest byte is left out of the colours, since
        // the low bits of such a sequence repeat after short periods.
        s = s * 1664525u + 1013904223u;
        p = Rgb{static_cast<unsigned char>(s >> 24), static_cast<unsigned char>(s >> 16),
                static_cast<unsigned char>(s >> 8)};
    }
    return out;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    // Each byte is widened to unsigned before its shift; as a signed int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::uint64_t Fnv1a(const Bytes& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty instead of throwing; FileExists tells the two
    // cases apart.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
    struct stat info;
    // lstat does not follow symbolic links, so a link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &info) == 0;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tintsort-test-XXXXXX").string();
    // mkdtemp creates the directory and writes its final name over the X's, so it needs the
    // string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(dir, ignored);
}

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir, const ChildLimits& limits) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Standard error goes to a file, read after the child ends: no second pipe to drain.
    std::FILE* errorFile = std::tmpfile();
    if (errorFile == nullptr) throw std::runtime_error("tmpfile failed");
    // The duplicate keeps the temporary file open past fclose. The file has no lasting name and
    // vanishes once its last descriptor closes.
    errors = dup(fileno(errorFile));
    std::fclose(errorFile);
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        close(errors);
        // The child leaves through _exit, so it neither runs the parent's exit handlers nor
        // flushes its copied stdio buffers. Status 126 means the setup failed, 127 that the
        // program could not be started.
        if (chdir(workDir.c_str()) != 0) _exit(126);
        const std::pair<int, std::uint64_t> caps[] = {{RLIMIT_AS, limits.addressSpace},
                                                      {RLIMIT_FSIZE, limits.fileSize}};
        for (const auto& [resource, bytes] : caps) {
            // Soft and hard limit are set alike, and both stay in force across execv.
            const rlimit limit{bytes, bytes};
            if (bytes != 0 && setrlimit(resource, &limit) != 0) _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must give up its write end: while it is open, the read loop in Finish would never
    // see end of file.
    close(fds[1]);
    output = fds[0];
}

ChildProgram::~ChildProgram() {
    if (pid > 0) Finish();
}

const std::string& ChildProgram::OutputSoFar() {
    const int flags = fcntl(output, F_GETFL);
    // With O_NONBLOCK, read fails on an empty pipe instead of waiting, which ends the loop. The
    // old flags are put back so that Finish blocks again. Call this only before Finish, which
    // closes the descriptor.
    fcntl(output, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    fcntl(output, F_SETFL, flags);
    return result.output;
}

RunResult ChildProgram::Finish() {
    char buffer[4096];
    // The pipe is drained before waitpid: a child blocked on a full pipe would never end. The text
    // is appended to what OutputSoFar already took, so nothing is lost or repeated.
    for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(output);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Tells the destructor that the child has been waited for and the descriptors are dealt with
    // here.
    pid = -1;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // The child wrote through the same open file and so moved the shared offset to the end;
    // reading has to start from the beginning.
    lseek(errors, 0, SEEK_SET);
    for (ssize_t got; (got = read(errors, buffer, sizeof buffer)) > 0;) {
        result.errors.append(buffer, static_cast<std::size_t>(got));
    }
    close(errors);
    return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, const ChildLimits& limits) {
    // Finish returns a copy of the result, so it outlives the temporary ChildProgram.
    return ChildProgram(program, args, workDir, limits).Finish();
}
