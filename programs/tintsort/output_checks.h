// SPDX-License-Identifier: MIT
// Outputs that would destroy a file of the user's, found for the whole run
// before anything is written: two outputs naming one file, an output or the
// --palette file naming an input (by device and inode, whatever the
// spelling), the --palette file naming an output. An output may replace its
// own input only when the rules allow it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tintsort::program {

struct OutputRefusals {
    std::vector<std::string> files;  // for each input, why its output is refused; empty when it is not
    std::vector<unsigned char> inPlace;  // for each input, whether its output replaces it
    std::string palette;             // why the --palette file is refused; empty when it is not
};

struct OutputRules {
    bool inPlace = false;     // an output may replace its own input (--force)
    bool everyTwin = false;   // every one of two outputs naming one file is refused, not just the later
};

// `outputs[i]` is the output of `inputs[i]`; `alsoRead` are files read
// besides the pictures (the --map file), which no output may replace either.
OutputRefusals CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                            const std::optional<std::string>& palette, const std::vector<std::string>& alsoRead,
                            OutputRules rules);

}  // namespace tintsort::program
