// SPDX-License-Identifier: MIT
// Where each input's picture goes: photo.png or photo.jpg becomes
// photo-neu.png (photo-oct.png, photo-map.png) beside it, or the name given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tintsort::program {

// The default ending of output names, by how the palette is made.
std::string DefaultSuffix(bool network, bool mapped);

// `input` without the extension of its last component, then `suffix`.
// Standard input ("-") goes to standard output.
std::string OutputName(const std::string& input, const std::string& suffix);

// For each output, the index of an earlier one naming the same file, if any
// (the same path as written or after resolving the directories).
std::vector<std::optional<std::size_t>> EarlierTwins(const std::vector<std::string>& outputs);

// True when `output` names the file `input` (itself, or through a link).
bool SameFile(const std::string& input, const std::string& output);

}  // namespace tintsort::program
