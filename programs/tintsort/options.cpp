// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <string_view>

#include <jpeglib.h>
#include <spng.h>
#include <zlib.h>

#include "safe_output.h"

namespace tintsort::program {

namespace {

// More workers than this would only queue on any machine this runs on.
constexpr int kMaxJobs = 1024;

// Codes for long options without a letter. They start at 256, above every character code, because
// getopt_long returns them through the same int as the letters 'c' or 'j' and the marks ':' and
// '?'.
enum LongOnly : int {
    kMethod = 256,
    kNoDiffusion,
    kDither,
    kClassic,
    kSampleFactor,
    kForce,
    kSkipIfLarger,
    kExt,
    kPalette,
    kMap,
    kShared,
    kBackground,
    kLevel,
    kNoOrientation,
    kThreads,
    kVersion,
};

// With a null third field getopt_long returns the fourth, so a row ending in a letter shares the
// switch case of its short option: --jobs 4 and -j 4 both arrive as 'j'. The row of zeros ends the
// table and must stay last.
constexpr option kLongOptions[] = {
    {"method", required_argument, nullptr, kMethod},
    {"colors", required_argument, nullptr, 'c'},
    {"nofs", no_argument, nullptr, kNoDiffusion},
    {"dither", required_argument, nullptr, kDither},
    {"classic", no_argument, nullptr, kClassic},
    {"sample-factor", required_argument, nullptr, kSampleFactor},
    {"force", no_argument, nullptr, kForce},
    {"skip-if-larger", no_argument, nullptr, kSkipIfLarger},
    {"jobs", required_argument, nullptr, 'j'},
    {"threads", required_argument, nullptr, kThreads},
    {"quiet", no_argument, nullptr, 'q'},
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, 'd'},
    {"ext", required_argument, nullptr, kExt},
    {"palette", required_argument, nullptr, kPalette},
    {"map", required_argument, nullptr, kMap},
    {"shared", no_argument, nullptr, kShared},
    {"background", required_argument, nullptr, kBackground},
    {"level", required_argument, nullptr, kLevel},
    {"no-orientation", no_argument, nullptr, kNoOrientation},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Sets `target` from `text`, a whole number from `low` to `high`; otherwise
// returns the sentence that says so.
std::string SetInteger(int& target, const char* name, std::string_view text, int low, int high) {
    // Parsed into a local, so that `target` keeps its former value when the text is refused.
    int value = 0;
    // from_chars skips no blanks, takes no plus sign and reports overflow as an error. It stops at
    // the first character that does not fit: "8x" gives 8 with `end` at the x, which the
    // comparison with the end of the text then refuses.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::string(name) + " is a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not '" + std::string(text) + "'";
    }
    target = value;
    return "";
}

// The option getopt_long just refused: a short one by its letter, a long one
// as written.
std::string Offending(char** argv) {
    if (optopt != 0) return std::string("-") + static_cast<char>(optopt);
    // getopt_long has already stepped past an unknown long option, so the word before optind is
    // the refused one.
    return argv[optind - 1];
}

// --classic: today's palettes and diffusion, for what no other option chose.
void ClassicDefaults(Options& o) {
    // No option sets these three, so they are overwritten without a check, unlike the method and
    // the dither below.
    o.settings.exactColours = false;
    o.settings.refinePasses = 0;
    o.settings.classicEncoding = true;
    // The two flags are tested apart: --classic --nofs keeps diffusion off and still gets the
    // network.
    if (!o.methodGiven) o.settings.method = TINTSORT_METHOD_NETWORK;
    if (!o.ditherGiven) o.settings.dither = TINTSORT_DITHER_FLOYD_STEINBERG;
}

// Everything the options say that a single option cannot check alone.
std::string CheckCombination(const Options& o) {
    // The first conflict found is the one reported, so the order of the tests decides the message
    // when several apply.
    if (o.files.empty()) return "no input file given";
    if (std::count(o.files.begin(), o.files.end(), kStandardStream) > 1) return "standard input (-) named twice";
    if (o.output && o.files.size() > 1) return "-o names the output of one input file, not of several";
    if (o.output && o.suffix) return "-o and --ext both name the output; give one";
    if (o.output && o.outputDir) return "-o and -d both say where the output goes; give one";
    if (o.paletteFile && o.files.size() > 1 && !o.shared) return "--palette writes the colour table of one input file (or of --shared)";
    // Without -o, an input named - sends its picture to standard output. So "--palette - -" is
    // refused below, while "--palette - -o x.png -" passes, as the picture then goes to x.png.
    const bool pictureToStandardOutput =
        o.output ? *o.output == kStandardStream
                 : std::find(o.files.begin(), o.files.end(), kStandardStream) != o.files.end();
    // An empty optional never equals a value, so this is false when --palette was not given.
    if (o.paletteFile == kStandardStream && pictureToStandardOutput) {
        return "--palette - and the picture would both go to standard output; give the palette a file";
    }
    // Tests methodGiven rather than the method itself: --classic may change the method but leaves
    // the flag alone, so it can go with --map.
    if (o.mapFile && (o.paletteFile || o.methodGiven)) return "--map uses a given palette: --palette and --method do not apply";
    // The flag tells an explicit --colors 256 from the default of the same size.
    if (o.mapFile && o.colorsGiven) return "--map uses a given palette of its own size: --colors does not apply";
    if (o.mapFile && o.shared) return "--map and --shared each choose the palette; give one";
    return "";
}

}  // namespace

// Reads the options one by one, then applies --classic, collects the files and checks the
// combination, in that order, since the last steps need the final flags and the file list. The
// first mistake ends the parse.
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    Options& o = line.options;
    // Returns a copy of `line` with the error filled in, so a caller can write `return usage(...)`
    // from inside the switch. The options read so far travel along, but the action tells main not
    // to use them.
    auto usage = [&](std::string error) {
        line.action = CommandLine::Action::kUsageError;
        line.error = std::move(error);
        return line;
    };
    opterr = 0;  // every message is made here
    // optind is a global of getopt's; 1 starts the scan just after the program name.
    optind = 1;
    for (;;) {
        // The leading colon in the short options makes getopt_long return ':' for a missing value
        // and '?' for an unknown option, so that the two get different messages.
        const int c = getopt_long(argc, argv, ":hc:j:qo:d:", kLongOptions, nullptr);
        if (c == -1) break;
        // optarg is null for an option that takes no value, and a string_view must not be built
        // from a null pointer. The view points at the argument's own text, so whatever outlives
        // the loop is copied into a std::string.
        const std::string_view value = optarg != nullptr ? optarg : "";
        std::string wrong;  // what is wrong with the value
        switch (c) {
        case kMethod:
            if (value != "neu" && value != "oct") return usage("--method is neu or oct, not '" + std::string(value) + "'");
            o.settings.method = value == "neu" ? TINTSORT_METHOD_NETWORK : TINTSORT_METHOD_BOX_SPLIT;
            o.methodGiven = true;
            break;
        case 'c':
            wrong = SetInteger(o.settings.colors, "--colors", value, TINTSORT_MIN_COLORS, TINTSORT_MAX_COLORS);
            // Set even when the number was refused, which does no harm: the check after the switch
            // then ends the parse.
            o.colorsGiven = true;
            break;
        // Writes the same setting as --dither, so the later of the two wins: --nofs --dither fs
        // diffuses.
        case kNoDiffusion:
            o.settings.dither = TINTSORT_DITHER_NONE;
            o.ditherGiven = true;
            break;
        case kDither:
            if (value != "fs" && value != "damped" && value != "none") {
                return usage("--dither is fs, damped or none, not '" + std::string(value) + "'");
            }
            o.settings.dither = value == "fs"       ? TINTSORT_DITHER_FLOYD_STEINBERG
                                : value == "damped" ? TINTSORT_DITHER_DAMPED
                                                    : TINTSORT_DITHER_NONE;
            o.ditherGiven = true;
            break;
        // Only noted here. Its defaults wait until the loop is over, so that --classic --method
        // oct and --method oct --classic mean the same.
        case kClassic: o.classic = true; break;
        case kSampleFactor:
            wrong = SetInteger(o.settings.sampleFactor, "--sample-factor", value, TINTSORT_MIN_SAMPLE_FACTOR,
                               TINTSORT_MAX_SAMPLE_FACTOR);
            break;
        case kForce: o.settings.overwrite = true; break;
        case kSkipIfLarger: o.settings.skipIfLarger = true; break;
        case 'j': wrong = SetInteger(o.jobs, "-j", value, 1, kMaxJobs); break;
        case kThreads: wrong = SetInteger(o.threads, "--threads", value, 1, TINTSORT_MAX_THREADS); break;
        case 'q': o.quiet = true; break;
        case 'o': o.output = std::string(value); break;
        case 'd': o.outputDir = std::string(value); break;
        case kExt:
            // The suffix becomes the end of a file name; a '/' in it would turn part of that name
            // into a directory.
            if (value.empty() || value.find('/') != std::string_view::npos) {
                return usage("--ext is a file name ending without '/', not '" + std::string(value) + "'");
            }
            o.suffix = std::string(value);
            break;
        case kPalette: o.paletteFile = std::string(value); break;
        case kMap: o.mapFile = std::string(value); break;
        case kShared: o.shared = true; break;
        case kBackground:
            // Stored before it is tested: an empty result means that the text was no colour.
            o.background = ParseColour(value);
            if (!o.background) return usage("--background is #rrggbb, #rgb, black, white or grey, not '" + std::string(value) + "'");
            break;
        // The braces give `level` a scope of its own, without which the later case labels would
        // jump over its initialization and not compile.
        case kLevel: {
            int level = 0;
            wrong = SetInteger(level, "--level", value, kMinCompressionLevel, kMaxCompressionLevel);
            o.settings.compressionLevel = level;
            break;
        }
        case kNoOrientation: o.orient = false; break;
        // Returns at once, so no input file is needed and later arguments go unread: --help
        // --colors 999 prints the help, while --colors 999 --help is a usage error.
        case 'h': line.action = CommandLine::Action::kHelp; return line;
        case kVersion: line.action = CommandLine::Action::kVersion; return line;
        case ':': return usage(Offending(argv) + " needs a value");
        default: return usage("unknown option " + Offending(argv));
        }
        // Only the cases that call SetInteger leave text here; the others return their own
        // message.
        if (!wrong.empty()) return usage(wrong);
    }
    if (o.classic) ClassicDefaults(o);
    // By the end of the loop glibc's getopt_long has moved the operands behind the options, so
    // files may stand between options on the command line. This must follow the loop, when optind
    // marks the first of them.
    o.files.assign(argv + optind, argv + argc);
    if (std::string error = CheckCombination(o); !error.empty()) return usage(error);
    return line;
}

// The ranges and defaults are typed out in this text, while the parser checks against constants
// such as TINTSORT_MAX_COLORS; a changed limit has to be edited in both places.
std::string HelpText() {
    return "Usage: tintsort [OPTIONS] FILE...\n"
           "Reduce PNG, JPEG and 24-bit BMP pictures to at most 256 colours and write\n"
           "each as an indexed PNG: photo.png becomes photo-oct.png (photo-neu.png with\n"
           "--method neu). A picture of at most N colours keeps them all; otherwise the\n"
           "quantizer's palette is refined towards the means of the pixels.\n"
           "FILE - reads standard input and writes standard output.\n"
           "\n"
           "  --method oct|neu      the box split (oct, default) or the network (neu)\n"
           "  -c, --colors N        a palette of N colours (2-256, default 256)\n"
           "  --dither fs|damped|none  damped diffusion (default), Floyd-Steinberg or none\n"
           "  --nofs                no diffusion (--dither none)\n"
           "  --classic             the earlier palettes and pixels: the network by default,\n"
           "                        neither exact colours nor refinement, Floyd-Steinberg\n"
           "                        (with --nofs the palettes of tintsort-neu and -oct)\n"
           "  --sample-factor N     the network trains on every Nth pixel (1-30, default 1)\n"
           "  --map FILE            use the palette of FILE (.act colour table or indexed PNG)\n"
           "  --shared              one palette built from all the inputs\n"
           "  --palette FILE.act    also write the colour table (768 bytes; 772 below 256 or\n"
           "                        with a transparent entry; a PNG with translucent ones)\n"
           "  --background COLOUR   put transparent pixels over COLOUR (#rrggbb); without it\n"
           "                        transparency is kept\n"
           "  --no-orientation      keep the stored layout, whatever the EXIF orientation\n"
           "  -o FILE               the output file of the one input (- for standard output)\n"
           "  -d, --output-dir DIR  each output into DIR, an existing directory\n"
           "  --ext SUFFIX          output names end in SUFFIX instead of -oct.png\n"
           "  --force               replace existing outputs; an input that is its own output\n"
           "                        is replaced once its result is complete\n"
           "  --skip-if-larger      write nothing when the PNG would be larger than the input\n"
           "                        (nearly every JPEG input, as its PNG is lossless)\n"
           "  --level N             deflate level, 0 (fastest) to 9 (smallest); default 9\n"
           "                        for files of at most a bit a pixel, else 7\n"
           "  -j N                  N files at a time (default: the processors, within memory)\n"
           "  --threads N           N threads for each file (default: the processors the files\n"
           "                        at a time leave, within memory)\n"
           "  -q                    no progress line and no notes\n"
           "  -h, --help, --version\n"
           "\n"
           "Exit status: 0 when every file was done, 1 when any failed, 2 for a usage error.\n"
           "More in tintsort(1).\n";
}

// The libspng and zlib versions are asked of the libraries at run time, while JPEG_LIB_VERSION is
// fixed by the header at compile time. snprintf cuts a line longer than 255 characters instead of
// overrunning the buffer.
std::string VersionText() {
    char line[256];
    std::snprintf(line, sizeof line, "tintsort %s (libspng %s, libjpeg %d, zlib %s)\n", tintsort_version_string(),
                  spng_version_string(), JPEG_LIB_VERSION, zlibVersion());
    return line;
}

}  // namespace tintsort::program
