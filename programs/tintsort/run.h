// SPDX-License-Identifier: MIT
// A run over the input files once the command line is checked: each file on
// its own palette (or the one of --map), or all of them on one (--shared).
#pragma once

#include "options.h"

namespace tintsort::program {

// Exit status: 0 when every file was done, 1 when any failed.
int Run(const Options& options);

}  // namespace tintsort::program
