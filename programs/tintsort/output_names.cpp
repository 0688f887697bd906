// SPDX-License-Identifier: MIT
#include "output_names.h"

#include "safe_output.h"

namespace tintsort::program {

std::string DefaultSuffix(bool network, bool mapped) {
    if (mapped) return "-map.png";
    return network ? "-neu.png" : "-oct.png";
}

std::string OutputName(const std::string& input, const std::string& suffix) {
    if (input == kStandardStream) return kStandardStream;
    const std::size_t slash = input.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = input.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return input.substr(0, hasExtension ? dot : input.size()) + suffix;
}

}  // namespace tintsort::program
