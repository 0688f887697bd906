// SPDX-License-Identifier: MIT
// tintsort: PNG, JPEG and BMP pictures in, indexed PNG files out.
#include <cstdio>
#include <string>

#include "memory_budget.h"
#include "options.h"
#include "run.h"
#include "safe_output.h"

namespace {

// Turns each outcome of the command line into an exit status: help and version texts go to
// standard output with 0, a usage error goes to standard error with 2, and a run gives what Run
// returns.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace tintsort::program;
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::kHelp: std::fputs(HelpText().c_str(), stdout); return 0;
    case CommandLine::Action::kVersion: std::fputs(VersionText().c_str(), stdout); return 0;
    case CommandLine::Action::kUsageError:
        std::fprintf(stderr, "tintsort: %s\nTry 'tintsort --help' for more information.\n", line.error.c_str());
        return kUsageError;
    case CommandLine::Action::kRun: break;
    }
    // Reached for kRun only, so the help, version and usage paths skip this set-up.
    ReturnLargeBlocks();
    PrepareSafeOutput();
    const int status = Run(line.options);
    FinishSafeOutput();
    return status;
}
