// SPDX-License-Identifier: MIT
// Entry point of both programs. TINTSORT_LABEL names the quantizer this
// program is linked with; it appears in the banner and in both output file
// names.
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

constexpr tintsort::RunNames kNames = {
    "Color quantization using " TINTSORT_LABEL "...\n",
    "!" TINTSORT_LABEL "!.act",
    "!" TINTSORT_LABEL "!.bmp",
};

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Usage: Tintsort <filename.bmp>\n");
        return 1;
    }
    KeepFreedPicturesInTheHeap();
    return tintsort::QuantizeFile(argv[1], kNames);
}
