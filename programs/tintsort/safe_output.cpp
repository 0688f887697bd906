// SPDX-License-Identifier: MIT
#include "safe_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picture.h"

namespace tintsort::program {

namespace {

// Leaves room in a file name for the temporary file's prefix and suffix.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr mode_t kNewFileMode = 0666;

std::mutex registryLock;
std::vector<std::string>* temporaries = nullptr;  // guarded by registryLock; never freed
mode_t creationMode = kNewFileMode;

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

// The thread that takes the ending signals: it removes every temporary file,
// then lets the signal end the process as it would have.
void TakeSignals(sigset_t set) {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    registryLock.lock();  // held: no new temporary file appears
    for (const std::string& path : *temporaries) unlink(path.c_str());
    std::signal(signal, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
}

FileError AlreadyExists(const std::string& path) { return FileError(path + " already exists (--force replaces it)"); }

std::string Reason(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " " + path + ": " + std::strerror(error);
}

// All of `bytes` to `fd`, or the errno of the failure.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return 0;
}

class Temporary {
public:
    explicit Temporary(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        path = dir + "." + name.substr(0, kMaxTemporaryStem) + ".XXXXXX";
        const std::lock_guard hold(registryLock);
        fd = mkstemp(path.data());
        if (fd < 0) throw FileError(Reason("create", target, errno));
        temporaries->push_back(path);
    }
    ~Temporary() {
        if (fd >= 0) close(fd);
        const std::lock_guard hold(registryLock);
        if (!committed) unlink(path.c_str());
        temporaries->erase(std::find(temporaries->begin(), temporaries->end(), path));
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // 0 when the bytes are on the disk, else the errno.
    int Fill(std::span<const std::uint8_t> bytes) {
        if (fchmod(fd, creationMode) != 0) return errno;
        if (const int error = WriteAll(fd, bytes); error != 0) return error;
        if (fsync(fd) != 0) return errno;
        const int closing = close(fd);
        fd = -1;
        return closing == 0 ? 0 : errno;
    }

    // 0 once renamed to `target`, else the errno.
    int Commit(const std::string& target, bool overwrite) {
        const std::lock_guard hold(registryLock);
        int error = 0;
        if (overwrite) {
            if (rename(path.c_str(), target.c_str()) != 0) error = errno;
        } else if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            // File systems without that rename: a hard link fails just as
            // surely when the target exists.
            if (error == EINVAL || error == ENOSYS) error = link(path.c_str(), target.c_str()) == 0 ? 0 : errno;
            if (error == 0) unlink(path.c_str());
        }
        committed = error == 0;
        return error;
    }

private:
    std::string path;
    int fd = -1;
    bool committed = false;
};

}  // namespace

void PrepareSafeOutput() {
    temporaries = new std::vector<std::string>();
    const mode_t mask = umask(0);
    umask(mask);
    creationMode = kNewFileMode & ~mask;
    // A closed pipe on standard output is an error of that output, not a
    // reason to die with temporary files left behind.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(TakeSignals, set).detach();
}

void RefuseExisting(const std::string& path) {
    struct stat info;
    if (path != kStandardStream && lstat(path.c_str(), &info) == 0) {
        throw AlreadyExists(path);
    }
}

void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite) {
    if (path == kStandardStream) {
        if (const int error = WriteAll(STDOUT_FILENO, bytes); error != 0) {
            if (error == EPIPE) throw ReaderGone();
            throw FileError(std::string("cannot write standard output: ") + std::strerror(error));
        }
        return;
    }
    Temporary temporary(path);
    if (const int error = temporary.Fill(bytes); error != 0) throw FileError(Reason("write", path, error));
    const int error = temporary.Commit(path, overwrite);
    if (error == EEXIST) throw AlreadyExists(path);
    if (error != 0) throw FileError(Reason("write", path, error));
}

}  // namespace tintsort::program
