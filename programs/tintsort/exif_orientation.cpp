// SPDX-License-Identifier: MIT
#include <libexif/exif-data.h>

#include <climits>
#include <memory>
#include <new>

#include "orientation.h"

namespace tintsort::program {

namespace {

// Reads the orientation from an EXIF block through libexif, falling back to kStoredOrientation
// when the block or its entry is unusable.
constexpr int kLastOrientation = 8;

struct Unref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

int ExifOrientation(ByteSpan exif) {
    // The library takes the length as an unsigned int; a larger one would be cut by the cast
    // below.
    if (exif.empty() || exif.size() > UINT_MAX) return kStoredOrientation;
    const std::unique_ptr<ExifData, Unref> data(exif_data_new());
    if (data == nullptr) throw std::bad_alloc();
    // As recorded: the library would otherwise add the entries a camera
    // must write, with their default values.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), exif.data(), static_cast<unsigned int>(exif.size()));
    const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes, so type and size are checked first.
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) {
        return kStoredOrientation;
    }
    // The bytes 00 06 mean 6 in big-endian order but 1536 in little-endian.
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return value >= kStoredOrientation && value <= kLastOrientation ? value : kStoredOrientation;
}

}  // namespace tintsort::program
