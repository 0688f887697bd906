// SPDX-License-Identifier: MIT
#include "output_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "safe_output.h"

namespace tintsort::program {

// Builds output paths by string work alone; only CheckDirectory asks the file system. OutputName
// swaps the last component's extension for a suffix, and InDirectory can then move the result
// under another directory. Both hand the standard stream's name back unchanged.
std::string DefaultSuffix(bool network, bool mapped) {
    if (mapped) return "-map.png";
    return network ? "-neu.png" : "-oct.png";
}

std::string OutputName(const std::string& input, const std::string& suffix) {
    if (input == kStandardStream) return kStandardStream;
    const std::size_t slash = input.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // This dot may lie in a directory: in a.b/photo it is at 1, before nameStart at 4, so nothing
    // is cut.
    const std::size_t dot = input.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return input.substr(0, hasExtension ? dot : input.size()) + suffix;
}

std::string InDirectory(const std::string& dir, const std::string& output) {
    if (output == kStandardStream) return output;
    const std::size_t slash = output.rfind('/');
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string CheckDirectory(const std::string& dir) {
    struct stat info;
    const char* kReason = "cannot be the output directory: ";
    // stat follows symbolic links, so a link to a directory passes.
    if (stat(dir.c_str(), &info) != 0) return kReason + std::string(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return kReason + std::string(std::strerror(ENOTDIR));
    return "";
}

}  // namespace tintsort::program
