// SPDX-License-Identifier: MIT
// The bytes of an input file, or of standard input for "-".
#pragma once

#include <string>

#include "picture.h"

namespace tintsort::program {

// Throws FileError with the system's reason when the file cannot be read.
Bytes ReadInput(const std::string& path);

}  // namespace tintsort::program
