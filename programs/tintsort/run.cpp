// SPDX-License-Identifier: MIT
#include "run.h"

#include <unistd.h>

#include <limits>
#include <new>

#include "batch.h"
#include "console.h"
#include "decode.h"
#include "input_file.h"
#include "memory_budget.h"
#include "output_names.h"
#include "palette_file.h"
#include "png_encode.h"
#include "safe_output.h"

namespace tintsort::program {

namespace {

constexpr const char* kOutOfMemory = "not enough memory";

struct Plan {
    const Options& options;
    std::optional<Palette> map;
    std::vector<std::string> outputs;
    std::vector<std::optional<std::size_t>> twins;
    Console& console;
    ProgressLine& progress;
};

// The checks that need no decoding: done first, so a file that cannot be
// written costs nothing.
void Preflight(const Plan& plan, std::size_t i) {
    const std::string& input = plan.options.files[i];
    const std::string& output = plan.outputs[i];
    if (plan.twins[i]) {
        throw FileError(output + " is also the output of " + plan.options.files[*plan.twins[i]] +
                        "; give each its own name");
    }
    if (SameFile(input, output)) throw FileError("the output " + output + " would replace the input");
    if (!plan.options.settings.overwrite) {
        RefuseExisting(output);
        if (plan.options.paletteFile) RefuseExisting(*plan.options.paletteFile);
    }
}

// Runs `work`, turning its failure into the file's line.
template <typename Work>
void Reported(const Plan& plan, std::size_t i, Work work) {
    try {
        work();
    } catch (const ReaderGone&) {
        plan.console.SilentFailure();
    } catch (const FileError& e) {
        plan.console.Failure(plan.options.files[i], e.what());
    } catch (const std::bad_alloc&) {
        plan.console.Failure(plan.options.files[i], kOutOfMemory);
    }
}

void Finish(const Plan& plan, std::size_t i, const Picture& picture, const Palette& palette, std::size_t inputBytes,
            Fraction* done) {
    IndexedPicture indexed{picture.width(), picture.height(), Remap(picture, palette, plan.options.settings, done), palette};
    const bool fullPalette = plan.map.has_value() || plan.options.shared;
    std::size_t encoded = 0;
    const Written written = WritePicture(indexed, fullPalette, plan.outputs[i], inputBytes, plan.options.settings, encoded);
    if (written == Written::kSkippedAsLarger) {
        plan.console.Note(plan.options.files[i], "skipped: its PNG would be " + std::to_string(encoded) +
                                                     " bytes, the input is " + std::to_string(inputBytes));
    } else if (plan.options.paletteFile && !plan.options.shared) {
        WritePalette(*plan.options.paletteFile, palette, plan.options.settings.overwrite);
    }
}

void RunEach(const Plan& plan, int workers) {
    MemoryGate gate(AvailableMemory().value_or(std::numeric_limits<std::int64_t>::max()));
    ParallelFor(plan.options.files.size(), workers, [&](std::size_t i, int worker) {
        Bytes file;
        std::int64_t peak = 0;
        std::optional<FileError> refused;
        try {
            Preflight(plan, i);
            file = ReadInput(plan.options.files[i]);
            if (const auto size = ProbeDimensions(file)) peak = PeakBytes(*size, static_cast<std::int64_t>(file.size()));
        } catch (const FileError& e) {
            refused = e;
        }
        const MemoryGate::Pass pass(gate, i, peak);  // every item takes its turn, refused or not
        if (refused) {
            plan.console.Failure(plan.options.files[i], refused->what());
        } else {
            Reported(plan, i, [&] {
                const std::size_t inputBytes = file.size();
                const Picture picture = DecodePicture(file, {.background = plan.options.background, .orient = plan.options.orient});
                Bytes().swap(file);
                Fraction* done = &plan.progress.Slot(worker);
                const Palette palette = plan.map ? *plan.map : Quantize({picture.Image()}, plan.options.settings, done);
                Finish(plan, i, picture, palette, inputBytes, done);
            });
        }
        plan.progress.FileDone(worker);
    });
}

// Every input's pixels as one sequence: all are held at once, so their total
// is checked against the limit before any is decoded.
void RunShared(const Plan& plan, int workers) {
    const std::vector<std::string>& files = plan.options.files;
    std::int64_t pixels = 0;
    for (const std::string& file : files) {
        if (file == kStandardStream) continue;  // read once only: counted when decoded
        try {
            if (const auto size = ProbeDimensions(ReadInput(file))) pixels += size->Pixels();
        } catch (const FileError&) {
            // told when it is read again below
        }
    }
    if (pixels > kMaxPixels) {
        plan.console.Failure("tintsort", "the pictures hold " + std::to_string(pixels) +
                                             " pixels together, past the limit of " +
                                             std::to_string(kMaxPixels) + " for one shared palette");
        return;
    }
    std::vector<Picture> pictures(files.size());
    std::vector<std::size_t> inputBytes(files.size());
    // A byte each, not vector<bool>: workers set theirs at the same time, and
    // packed bits would share words between them.
    std::vector<unsigned char> decoded(files.size(), 0);
    ParallelFor(files.size(), workers, [&](std::size_t i, int) {
        Reported(plan, i, [&] {
            Preflight(plan, i);
            const Bytes file = ReadInput(files[i]);
            inputBytes[i] = file.size();
            pictures[i] = DecodePicture(file, {.background = plan.options.background, .orient = plan.options.orient});
            decoded[i] = 1;
        });
    });
    if (std::find(decoded.begin(), decoded.end(), 0) != decoded.end()) {
        plan.console.Failure("tintsort", "nothing written: --shared builds its palette from every input");
        return;
    }
    std::vector<tintsort_image> images;
    for (const Picture& p : pictures) images.push_back(p.Image());
    std::optional<Palette> palette;
    try {
        palette = Quantize(images, plan.options.settings, nullptr);
        if (plan.options.paletteFile) WritePalette(*plan.options.paletteFile, *palette, plan.options.settings.overwrite);
    } catch (const FileError& e) {
        plan.console.Failure("tintsort", std::string("the shared palette: ") + e.what());
        return;
    } catch (const std::bad_alloc&) {
        plan.console.Failure("tintsort", std::string("the shared palette: ") + kOutOfMemory);
        return;
    }
    ParallelFor(files.size(), workers, [&](std::size_t i, int worker) {
        Reported(plan, i, [&] { Finish(plan, i, pictures[i], *palette, inputBytes[i], &plan.progress.Slot(worker)); });
        pictures[i] = Picture();
        plan.progress.FileDone(worker);
    });
}

}  // namespace

int Run(const Options& options) {
    const std::size_t count = options.files.size();
    const int workers = static_cast<int>(
        std::min<std::size_t>(count, static_cast<std::size_t>(options.jobs > 0 ? options.jobs : Processors())));
    ProgressLine progress(count, workers);
    const bool showProgress = !options.quiet && count > 1 && isatty(STDERR_FILENO);
    Console console(options.quiet, showProgress ? &progress : nullptr);
    Plan plan{options, std::nullopt, {}, {}, console, progress};
    if (options.mapFile) {
        try {
            plan.map = ReadPalette(*options.mapFile);
        } catch (const FileError& e) {
            console.Failure(*options.mapFile, e.what());
            return 1;
        }
    }
    const std::string suffix =
        options.suffix.value_or(DefaultSuffix(options.settings.method == TINTSORT_METHOD_NETWORK, plan.map.has_value()));
    for (const std::string& file : options.files) plan.outputs.push_back(options.output.value_or(OutputName(file, suffix)));
    plan.twins = EarlierTwins(plan.outputs);

    if (options.shared) {
        RunShared(plan, workers);
    } else {
        RunEach(plan, workers);
    }
    return console.Failed() ? 1 : 0;
}

}  // namespace tintsort::program
