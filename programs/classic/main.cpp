// SPDX-License-Identifier: MIT
// Entry point of both programs. TINTSORT_LABEL names the quantizer this
// program is linked with; it appears in the banner and in both output file
// names.
#include <csignal>
#include <cstdio>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "pipeline.h"

#ifndef TINTSORT_LABEL
#error "TINTSORT_LABEL must name the quantizer, e.g. \"OctQuant\""
#endif

namespace {

// The quantizer frees its picture-sized buffers just before the mapped
// picture is made. Kept in the heap instead of handed back to the system,
// their pages serve that picture again, and the system does not clear
// 3 bytes per pixel anew. The largest buffer is below 2^31 bytes.
void KeepFreedPicturesInTheHeap() {
#if defined(__GLIBC__)
    constexpr int kAboveAnyPicture = std::numeric_limits<int>::max();
    mallopt(M_MMAP_THRESHOLD, kAboveAnyPicture);
    mallopt(M_TRIM_THRESHOLD, kAboveAnyPicture);
#endif
}

// Each message is out before the next step starts, also when standard output
// is a file or a pipe, so a run that is stopped shows how far it got. The
// Windows C runtime buffers "line-buffered" streams fully, so there it is
// unbuffered; the messages are few.
#if defined(_WIN32)
constexpr int kMessageBuffering = _IONBF;
#else
constexpr int kMessageBuffering = _IOLBF;
#endif

// A file-size limit then fails the write like a full disk, with its message
// and status, instead of ending the program silently.
void TreatFileSizeLimitAsWriteError() {
#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, kMessageBuffering, BUFSIZ);
    TreatFileSizeLimitAsWriteError();
    if (argc < 2) {
        std::fputs(tintsort::classic::kUsage, stdout);
        return 1;
    }
    KeepFreedPicturesInTheHeap();
    return tintsort::classic::QuantizeFile(argv[1], tintsort::classic::RunNamesFor(TINTSORT_LABEL));
}
