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
#include <memory>
#include <stdexcept>

#include "bmp/bitmap.h"

using namespace tintsort;

namespace {

void Put(Bytes& b, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Bytes EncodeBmp(const BmpLayout& layout) {
    // Magnitude in 64 bits: the most negative height has no 32-bit negation.
    const auto rows = static_cast<std::uint32_t>(layout.height < 0 ? -std::int64_t{layout.height} : layout.height);
    const std::uint32_t stride = (3 * static_cast<std::uint32_t>(layout.width) + 3) & ~3u;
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
    b.resize(offset, layout.padByte);
    if (!layout.writeRows) return b;
    for (std::uint32_t r = 0; r < rows; ++r) {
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
    layout.pixels = RandomPixels(width * (height < 0 ? -height : height), seed);
    return layout;
}

std::vector<Rgb> DecodeWrittenBmp(const Bytes& file) {
    const std::size_t width = Le32(file, 18);
    const std::size_t height = Le32(file, 22);
    const std::size_t stride = (3 * width + 3) & ~std::size_t{3};
    std::vector<Rgb> out;
    if (width == 0) return out;  // however many rows the header declares
    for (std::size_t y = 0; y < height; ++y) {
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
        s = s * 1664525u + 1013904223u;
        p = Rgb{static_cast<unsigned char>(s >> 24), static_cast<unsigned char>(s >> 16),
                static_cast<unsigned char>(s >> 8)};
    }
    return out;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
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
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tintsort-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, std::uint64_t addressSpaceLimit) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Standard error goes to a file, read after the child ends: no second pipe to drain.
    std::unique_ptr<std::FILE, CloseFile> errorFile(std::tmpfile());
    if (!errorFile) throw std::runtime_error("tmpfile failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fileno(errorFile.get()), STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        if (addressSpaceLimit != 0) {
            const rlimit limit{addressSpaceLimit, addressSpaceLimit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    RunResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::rewind(errorFile.get());
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, errorFile.get())) > 0;) {
        result.errors.append(buffer, got);
    }
    return result;
}
