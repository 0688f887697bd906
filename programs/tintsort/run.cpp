// SPDX-License-Identifier: MIT
#include "run.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <new>

#include "batch.h"
#include "console.h"
#include "decode.h"
#include "input_file.h"
#include "memory_budget.h"
#include "output_checks.h"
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
    OutputRefusals refusals;
    Console& console;
    ProgressLine& progress;
};

// The checks that need no decoding: done first, so a file that cannot be
// written costs nothing.
void Preflight(const Plan& plan, std::size_t i) {
    if (!plan.refusals.files[i].empty()) throw FileError(plan.refusals.files[i]);
    // Without --shared, --palette belongs to the one input.
    if (!plan.options.shared && !plan.refusals.palette.empty()) throw FileError(plan.refusals.palette);
    if (!plan.options.settings.overwrite) {
        RefuseExisting(plan.outputs[i]);
        if (plan.options.paletteFile) RefuseExisting(*plan.options.paletteFile);
    }
}

// Runs `work`, turning its failure into the file's line; running out of
// memory is passed on unless `final`.
template <typename Work>
void Reported(const Plan& plan, std::size_t i, Work work, bool final = true) {
    try {
        work();
    } catch (const ReaderGone&) {
        plan.console.SilentFailure();
    } catch (const FileError& e) {
        plan.console.Failure(plan.options.files[i], e.what());
    } catch (const std::bad_alloc&) {
        if (!final) throw;
        plan.console.Failure(plan.options.files[i], kOutOfMemory);
    }
}

void Finish(const Plan& plan, std::size_t i, const Picture& picture, const Palette& palette, std::size_t inputBytes,
            Fraction* done) {
    IndexedPicture indexed{picture.width(), picture.height(), Remap(picture, palette, plan.options.settings, done), palette};
    const bool fullPalette = plan.map.has_value() || plan.options.shared;
    std::size_t encoded = 0;
    const Written written = WritePicture(indexed, fullPalette, plan.outputs[i], plan.refusals.inPlace[i] != 0, inputBytes,
                                         plan.options.settings, encoded);
    if (written == Written::kSkippedAsLarger) {
        plan.console.Note(plan.options.files[i], "skipped: its PNG would be " + std::to_string(encoded) +
                                                     " bytes, the input is " + std::to_string(inputBytes));
    } else if (plan.options.paletteFile && !plan.options.shared) {
        try {
            WritePalette(*plan.options.paletteFile, palette, plan.options.settings.overwrite);
        } catch (const std::bad_alloc&) {
            throw FileError(kOutOfMemory);  // the picture is written: no second try, which would read it back
        }
    }
}

// The work on one input once its file is read: decoded, mapped, written.
// The bytes of a named file are let go once decoded (read again if the work
// is retried); those of standard input, which cannot be, are kept.
void Convert(const Plan& plan, std::size_t i, int worker, Bytes& file) {
    const std::size_t inputBytes = file.size();
    const Picture picture = DecodePicture(
        file, {.background = plan.options.background, .orient = plan.options.orient, .threads = plan.options.settings.threads});
    if (plan.options.files[i] != kStandardStream) Bytes().swap(file);
    Fraction* done = &plan.progress.Slot(worker);
    const Palette palette = plan.map ? *plan.map : Quantize({picture.Image()}, plan.options.settings, done);
    Finish(plan, i, picture, palette, inputBytes, done);
}

void RunEach(const Plan& plan, int workers) {
    MemoryGate gate(MemoryBudget().value_or(std::numeric_limits<std::int64_t>::max()));
    const bool diffused = plan.options.settings.dither != TINTSORT_DITHER_NONE;
    // Alpha is kept unless the pictures are flattened onto a background.
    const bool kept = !plan.options.background;
    ParallelFor(plan.options.files.size(), workers, [&](std::size_t i, int worker) {
        const std::string& name = plan.options.files[i];
        Bytes file;
        std::int64_t peak = 0;
        std::optional<std::string> refused;
        try {
            Preflight(plan, i);
            file = ReadInput(name);
            if (const auto size = ProbeDimensions(file)) {
                peak = PeakBytes(*size, static_cast<std::int64_t>(file.size()), diffused,
                                 kept && MayHaveAlpha(file), plan.options.settings.threads);
            }
        } catch (const FileError& e) {
            refused = e.what();
        } catch (const std::bad_alloc&) {
            refused = kOutOfMemory;
        }
        std::optional<MemoryGate::Pass> pass(std::in_place, gate, i, peak);  // every item takes its turn, refused or not
        if (refused) {
            plan.console.Failure(name, *refused);
        } else {
            try {
                Reported(plan, i, [&] { Convert(plan, i, worker, file); }, false);
            } catch (const std::bad_alloc&) {
                // The estimate fell short with others in flight: once more with
                // the memory to itself.
                pass.reset();
                const MemoryGate::Alone alone(gate);
                Reported(plan, i, [&] {
                    if (file.empty()) file = ReadInput(name);
                    Convert(plan, i, worker, file);
                });
            }
        }
        plan.progress.FileDone(worker);
    });
}

// Every input's pixels as one sequence: all are held at once, so their total
// is checked against the limit before any is decoded.
void RunShared(const Plan& plan, int workers) {
    const std::vector<std::string>& files = plan.options.files;
    if (!plan.refusals.palette.empty()) {
        plan.console.Failure("tintsort", "the shared palette: " + plan.refusals.palette);
        return;
    }
    std::int64_t pixels = 0;
    for (const std::string& file : files) {
        if (file == kStandardStream) continue;  // read once only: counted when decoded
        try {
            // A picture past the limit alone is refused when decoded; the sum
            // of the others cannot overflow.
            if (const auto size = ProbeDimensions(ReadInput(file)); size && WithinLimit(*size)) pixels += size->Pixels();
        } catch (const FileError&) {
            // told when it is read again below
        } catch (const std::bad_alloc&) {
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
            pictures[i] = DecodePicture(file, {.background = plan.options.background,
                                               .orient = plan.options.orient,
                                               .threads = plan.options.settings.threads});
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

int Run(const Options& given) {
    const std::size_t count = given.files.size();
    const int slots = given.jobs > 0 ? given.jobs : Processors();
    const int workers = static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(slots)));
    // Fewer files than workers could take: each file's calls get the spare
    // processors, shared out.
    Options options = given;
    options.settings.threads = given.threads > 0 ? given.threads : std::clamp(slots / std::max(workers, 1), 1, TINTSORT_MAX_THREADS);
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
    for (const std::string& file : options.files) {
        const std::string name = options.output.value_or(OutputName(file, suffix));
        plan.outputs.push_back(options.outputDir ? InDirectory(*options.outputDir, name) : name);
    }
    if (options.outputDir) {
        if (const std::string reason = CheckDirectory(*options.outputDir); !reason.empty()) {
            console.Failure(*options.outputDir, reason);
            return 1;
        }
    }
    std::vector<std::string> alsoRead;
    if (options.mapFile) alsoRead.push_back(*options.mapFile);
    plan.refusals = CheckOutputs(options.files, plan.outputs, options.paletteFile, alsoRead,
                                 {options.settings.overwrite, options.outputDir.has_value()});
    try {
        if (options.shared) {
            RunShared(plan, workers);
        } else {
            RunEach(plan, workers);
        }
    } catch (const std::bad_alloc&) {
        console.Failure("tintsort", kOutOfMemory);  // outside the work on any one file
    }
    return console.Failed() ? 1 : 0;
}

}  // namespace tintsort::program
