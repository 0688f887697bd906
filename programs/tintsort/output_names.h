// SPDX-License-Identifier: MIT
// Where each input's picture goes: photo.png or photo.jpg becomes
// photo-neu.png (photo-oct.png, photo-map.png) beside it, or the name given.
#pragma once

#include <string>

namespace tintsort::program {

// The default ending of output names, by how the palette is made.
std::string DefaultSuffix(bool network, bool mapped);

// `input` without the extension of its last component, then `suffix`.
// Standard input ("-") goes to standard output.
std::string OutputName(const std::string& input, const std::string& suffix);

// `output` moved to `dir` under its last component (-d); standard output
// stays itself.
std::string InDirectory(const std::string& dir, const std::string& output);

// Why outputs cannot go to `dir`, or empty when it is an existing directory.
std::string CheckDirectory(const std::string& dir);

}  // namespace tintsort::program
