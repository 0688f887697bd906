// SPDX-License-Identifier: MIT
#include "safe_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "picture.h"

namespace tintsort::program {

namespace {

// Leaves room in a file name for the temporary file's prefix and suffix.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr mode_t kNewFileMode = 0666;
// Links followed to the file an output names before giving up, as the
// kernel does (ELOOP).
constexpr int kMaxLinks = 40;

std::mutex registryLock;
std::vector<std::string>* temporaries = nullptr;  // guarded by registryLock; never freed
mode_t creationMode = kNewFileMode;
// The run's end, told to the signal thread (by the wake signal, SIGRTMIN)
// and answered once it takes no more signals.
std::atomic<bool> finishing{false};
std::atomic<bool> finished{false};
pthread_t taker;
bool takerStarted = false;

// The ending signals and the wake signal, which ends the program as they do
// when anyone else sends it.
sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGRTMIN}) sigaddset(&set, s);
    return set;
}

// The thread that takes the ending signals: it removes every temporary file,
// then lets the signal end the process as it would have. Woken at the run's
// end, it still takes a signal that came before; later ones end the
// process by themselves once FinishSafeOutput unblocks them.
void TakeSignals(sigset_t set) {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    if (signal == SIGRTMIN && finishing) {
        sigdelset(&set, SIGRTMIN);
        const timespec now{};
        signal = sigtimedwait(&set, nullptr, &now);
        if (signal < 0) {
            finished = true;
            finished.notify_all();
            return;
        }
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

// What writing to an output does to the file it names.
enum class Way {
    kStandardOutput,  // it is standard output: written there
    kInto,            // a device, FIFO or socket: written into, never replaced
    kReplace,         // a regular file or none: a temporary file renamed over it
};

struct Destination {
    Way way = Way::kReplace;
    std::string path;       // for kReplace, the file at the end of any links
    bool holdsData = true;  // an existing file whose contents a write would lose
};

bool IsStandardOutput(const struct stat& info) {
    struct stat out;
    return fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == info.st_dev && out.st_ino == info.st_ino;
}

// The path at the end of the symbolic links `path` may be, so that a link's
// target is replaced rather than the link; relative targets count from the
// link's own directory.
std::string LinkTarget(std::string path) {
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    throw FileError(Reason("write", path, ELOOP));
}

Destination Resolve(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return {Way::kReplace, LinkTarget(path), false};
    if (IsStandardOutput(info)) return {Way::kStandardOutput, path, false};
    if (S_ISREG(info.st_mode)) return {Way::kReplace, LinkTarget(path), true};
    if (S_ISDIR(info.st_mode)) return {Way::kReplace, path, true};  // refused by the rename
    // Character devices, FIFOs and sockets pass bytes on; a block device
    // holds them, so it wants --force as a file does.
    return {Way::kInto, path, S_ISBLK(info.st_mode)};
}

void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
    if (const int error = WriteAll(STDOUT_FILENO, bytes); error != 0) {
        if (error == EPIPE) throw ReaderGone();
        throw FileError(std::string("cannot write standard output: ") + std::strerror(error));
    }
}

void WriteInto(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw FileError(Reason("write", path, errno));
    const int error = WriteAll(fd, bytes);
    const int closing = close(fd) == 0 ? 0 : errno;
    if (error != 0 || closing != 0) throw FileError(Reason("write", path, error != 0 ? error : closing));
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

    // 0 when the bytes are on the disk, else the errno; with `like`, the file
    // takes its owner, mode and times where it can.
    int Fill(std::span<const std::uint8_t> bytes, const struct stat* like) {
        if (like != nullptr && fchown(fd, like->st_uid, like->st_gid) != 0) {
            // Only root gives a file away: it stays the user's.
        }
        if (fchmod(fd, like != nullptr ? like->st_mode & 07777 : creationMode) != 0) return errno;
        if (const int error = WriteAll(fd, bytes); error != 0) return error;
        if (like != nullptr) {
            const timespec times[2] = {like->st_atim, like->st_mtim};
            if (futimens(fd, times) != 0) return errno;
        }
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
    // A closed pipe on standard output, or a file past the size limit, is a
    // failed write of that output, not a reason to die with temporary files
    // left behind.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread thread(TakeSignals, set);
        taker = thread.native_handle();
        thread.detach();
        takerStarted = true;
    } catch (const std::system_error&) {
        // No thread to take them: they end the program as usual, and may
        // leave temporary files.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

void FinishSafeOutput() {
    if (!takerStarted) return;
    finishing = true;
    pthread_kill(taker, SIGRTMIN);
    finished.wait(false);
    const sigset_t set = EndingSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void RefuseExisting(const std::string& path) {
    if (path != kStandardStream && Resolve(path).holdsData) throw AlreadyExists(path);
}

void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes, Existing existing) {
    if (path == kStandardStream) return WriteStandardOutput(bytes);
    const Destination destination = Resolve(path);
    const bool overwrite = existing != Existing::kKeep;
    if (destination.holdsData && !overwrite) throw AlreadyExists(path);
    if (destination.way == Way::kStandardOutput) return WriteStandardOutput(bytes);
    if (destination.way == Way::kInto) return WriteInto(path, bytes);
    struct stat replaced;
    const bool like = existing == Existing::kReplaceLikeIt && stat(destination.path.c_str(), &replaced) == 0;
    Temporary temporary(destination.path);
    if (const int error = temporary.Fill(bytes, like ? &replaced : nullptr); error != 0) {
        throw FileError(Reason("write", path, error));
    }
    const int error = temporary.Commit(destination.path, overwrite);
    if (error == EEXIST) throw AlreadyExists(path);
    if (error != 0) throw FileError(Reason("write", path, error));
}

}  // namespace tintsort::program
