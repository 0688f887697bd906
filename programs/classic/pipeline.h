// SPDX-License-Identifier: MIT
// One run of a program once its argument is checked: load the picture, build
// its palette, save the palette, map every pixel to its nearest entry and save
// the mapped picture, printing the progress and error messages on the way.
#pragma once

#include "texts.h"

namespace tintsort::classic {

// Exit status: 0 only when both output files were written completely, 1 after
// a failed load or output file. Running out of memory anywhere ends the run
// with kNotEnoughMemory and status 1.
int QuantizeFile(const char* path, const RunNames& names);

}  // namespace tintsort::classic
