// SPDX-License-Identifier: MIT
#include "output_checks.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <utility>

#include "safe_output.h"

namespace tintsort::program {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The file `path` names now, through any links; nothing for standard
// streams and for files that do not exist yet.
std::optional<FileId> IdOf(const std::string& path) {
    struct stat info;
    // Any failure of stat counts as no file, not just a missing one.
    if (path == kStandardStream || stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// The path with its directories and links resolved: equal for two spellings
// of one file, whether it exists yet or not.
std::string KeyOf(const std::string& path) {
    // Passing an error code keeps the filesystem calls from throwing on a path they cannot
    // resolve.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) return path;
    const std::string key = std::filesystem::weakly_canonical(absolute, failed).string();
    // The fallback folds dots in the text alone, without following links: /a/x/../b.png becomes
    // /a/b.png.
    return failed || key.empty() ? absolute.lexically_normal().string() : key;
}

// The files of one kind (inputs, outputs) by identity and by key, first
// index kept.
class Index {
public:
    void Add(const std::string& path, std::size_t i) {
        if (path == kStandardStream) return;
        // A file that does not exist yet gets no identity and can be found by its key alone.
        if (const auto id = IdOf(path)) ids.emplace(*id, i);
        keys.emplace(KeyOf(path), i);
    }
    std::optional<std::size_t> Find(const std::string& path) const {
        if (path == kStandardStream) return std::nullopt;
        // Identity comes first because two hard links to one file have different keys but the same
        // device and inode.
        if (const auto id = IdOf(path)) {
            if (const auto at = ids.find(*id); at != ids.end()) return at->second;
        }
        if (const auto at = keys.find(KeyOf(path)); at != keys.end()) return at->second;
        return std::nullopt;
    }

private:
    std::map<FileId, std::size_t> ids;
    std::map<std::string, std::size_t> keys;
};

}  // namespace

OutputRefusals CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                            const std::optional<std::string>& palette, const std::vector<std::string>& alsoRead,
                            OutputRules rules) {
    // The inputs come first, so an index below inputs.size() is a picture's and matches its
    // output's; an `alsoRead` file lies beyond and can never equal `i`.
    std::vector<std::string> read = inputs;
    read.insert(read.end(), alsoRead.begin(), alsoRead.end());
    Index readIndex;
    for (std::size_t i = 0; i < read.size(); ++i) readIndex.Add(read[i], i);
    OutputRefusals refusals{std::vector<std::string>(outputs.size()), std::vector<unsigned char>(outputs.size(), 0), ""};
    auto twins = [&](std::size_t i, std::size_t other) {
        return outputs[i] + " is also the output of " + inputs[other] + "; give each its own name";
    };
    Index written;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string& output = outputs[i];
        // A key can match an input that does not exist; IdOf then finds nothing that could be
        // replaced, and the twin test gets its turn.
        if (const auto j = readIndex.Find(output); j && IdOf(output)) {
            // For an input named twice the index holds the first place only. With a.png twice,
            // each its own output under --force, the first is replaced in place and the second is
            // refused.
            if (*j != i) {
                refusals.files[i] = "the output " + output + " would replace the input " + read[*j];
            } else if (rules.inPlace) {
                refusals.inPlace[i] = 1;
            } else {
                refusals.files[i] = "the output " + output + " would replace the input (--force replaces it in place)";
            }
        } else if (const auto twin = written.Find(output)) {
            refusals.files[i] = twins(i, *twin);
            // An earlier refusal is kept: of three outputs with one name, the first names the
            // second as its twin, and the third does not change that.
            if (rules.everyTwin && refusals.files[*twin].empty()) refusals.files[*twin] = twins(*twin, i);
        }
        // Added after the search, or each output would find itself. Refused outputs are added too.
        written.Add(output, i);
    }
    // Waits for the loop to end, so that the palette is compared with every output.
    if (palette && *palette != kStandardStream) {
        if (const auto j = readIndex.Find(*palette); j && IdOf(*palette)) {
            refusals.palette = "the palette " + *palette + " would replace the input " + read[*j];
        } else if (const auto k = written.Find(*palette)) {
            refusals.palette = "the palette " + *palette + " would replace the output " + outputs[*k];
        }
    }
    return refusals;
}

}  // namespace tintsort::program
