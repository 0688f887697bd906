// SPDX-License-Identifier: MIT
// One run of a program once its argument is checked: load the picture, build
// its palette, save the palette, map every pixel to its nearest entry and save
// the mapped picture, printing the progress and error messages on the way.
#pragma once

namespace tintsort {

// The texts that name the quantizer a program is linked with.
struct RunNames {
    const char* banner;       // printed before quantizing, with its line break
    const char* paletteFile;  // output colour table
    const char* pictureFile;  // output picture
};

// Exit status: 0 only when both output files were written completely, 1 after
// a failed load or output file. Running out of memory anywhere ends the run
// with "Not enough memory!\n" and status 1.
int QuantizeFile(const char* path, const RunNames& names);

}  // namespace tintsort
