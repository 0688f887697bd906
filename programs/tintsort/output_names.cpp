// SPDX-License-Identifier: MIT
#include "output_names.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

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

std::vector<std::optional<std::size_t>> EarlierTwins(const std::vector<std::string>& outputs) {
    std::vector<std::optional<std::size_t>> twins(outputs.size());
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i] == kStandardStream) continue;
        std::error_code ignored;
        const std::string key = std::filesystem::weakly_canonical(outputs[i], ignored).string();
        const auto [at, fresh] = seen.emplace(key.empty() ? outputs[i] : key, i);
        if (!fresh) twins[i] = at->second;
    }
    return twins;
}

bool SameFile(const std::string& input, const std::string& output) {
    struct stat in;
    struct stat out;
    return input != kStandardStream && output != kStandardStream && stat(input.c_str(), &in) == 0 &&
           stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace tintsort::program
