// Entry point of both programs. TINTSORT_LABEL names the quantizer this
// program is linked with; it appears in the banner and in both output file
// names.
#include <cstdio>

#include "pipeline.h"

#ifndef TINTSORT_LABEL
#error "TINTSORT_LABEL must name the quantizer, e.g. \"OctQuant\""
#endif

namespace {

constexpr RunNames kNames = {
    "Color quantization using " TINTSORT_LABEL "...\n",
    "!" TINTSORT_LABEL "!.act",
    "!" TINTSORT_LABEL "!.bmp",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Usage: Tintsort <filename.bmp>\n");
        return 1;
    }
    return QuantizeFile(argv[1], kNames);
}
