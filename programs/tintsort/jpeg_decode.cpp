// SPDX-License-Identifier: MIT
// JPEG through libjpeg(-turbo), rows decoded straight into the picture as
// red, green and blue; greyscale pictures expand to three equal channels.
// The library reports errors by a long jump: each step that may fail sets its
// own jump point in a function whose locals need no destructor.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <new>
#include <string>

#include "decoders.h"
#include "orientation.h"

namespace tintsort::program {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
// EXIF data is an APP1 segment whose contents start with kExifHeader.
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr unsigned int kMaxMarkerBytes = 0xFFFF;

struct ErrorManager {
    jpeg_error_mgr fields;  // first: the library sees only this part
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings mean corrupt or missing data, which the library would paper over
// with grey: they fail the file, except stray bytes between markers, which
// many cameras write, and a JFIF revision past 1 (2.01 exists), which lose
// nothing.
void FailOnWarning(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    if (level < 0 && code != JWRN_EXTRANEOUS_DATA && code != JWRN_JFIF_MAJOR) JumpOnError(cinfo);
}

class Decompressor {
public:
    explicit Decompressor(ByteSpan file) {
        cinfo.err = jpeg_std_error(&errors.fields);
        errors.fields.error_exit = JumpOnError;
        errors.fields.emit_message = FailOnWarning;
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_save_markers(&cinfo, kExifMarker, kMaxMarkerBytes);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Each returns false after a failure, told by Fail().
    bool ReadHeader() {
        if (setjmp(errors.jump)) return false;
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        return true;
    }
    bool Cmyk() const { return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK; }
    bool ReadRows(Picture& picture) {
        if (setjmp(errors.jump)) return false;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = picture.Row(cinfo.output_scanline);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        return true;
    }

    // The first EXIF segment read by ReadHeader(); empty when there is none.
    ByteSpan Exif() const {
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
            const ByteSpan data(m->data, m->data_length);
            if (m->marker == kExifMarker && data.size() >= kExifHeader.size() &&
                std::equal(kExifHeader.begin(), kExifHeader.end(), data.begin())) {
                return data;
            }
        }
        return {};
    }
    Dimensions Size() const { return {cinfo.image_width, cinfo.image_height}; }

    // The failure of the last step, as the file's reason.
    [[noreturn]] void Fail() const {
        switch (errors.fields.msg_code) {
        case JERR_OUT_OF_MEMORY: throw std::bad_alloc();
        case JERR_BAD_PRECISION:
            throw FileError("unsupported: " + std::to_string(errors.fields.msg_parm.i[0]) + "-bit JPEG");
        case JWRN_JPEG_EOF: throw FileError(std::string("truncated JPEG: ") + errors.message);
        default: throw FileError(std::string("corrupt JPEG: ") + errors.message);
        }
    }

private:
    ErrorManager errors{};
    jpeg_decompress_struct cinfo{};
};

}  // namespace

bool IsJpeg(ByteSpan file) {
    return file.size() >= 3 && file[0] == kMarker && file[1] == kStartOfImage && file[2] == kMarker;
}

std::optional<Dimensions> ProbeJpeg(ByteSpan file) {
    // Segments after the start of image: marker, 2-byte length (itself
    // included), contents; a start-of-frame segment holds the dimensions.
    std::size_t at = 2;
    while (at + 9 <= file.size() && file[at] == kMarker) {
        const std::uint8_t marker = file[at + 1];
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            return Dimensions{file[at + 7] << 8 | file[at + 8], file[at + 5] << 8 | file[at + 6]};
        }
        at += 2 + static_cast<std::size_t>(file[at + 2] << 8 | file[at + 3]);
    }
    return std::nullopt;
}

Picture DecodeJpeg(ByteSpan file, std::int64_t maxPixels) {
    Decompressor jpeg(file);
    if (!jpeg.ReadHeader()) jpeg.Fail();
    if (jpeg.Cmyk()) throw FileError("a CMYK JPEG; only colour and greyscale ones are read");
    CheckDimensions(jpeg.Size(), maxPixels);
    Picture picture(jpeg.Size());
    if (!jpeg.ReadRows(picture)) jpeg.Fail();
    return picture;
}

int JpegOrientation(ByteSpan file) {
    Decompressor jpeg(file);
    return jpeg.ReadHeader() ? ExifOrientation(jpeg.Exif()) : kStoredOrientation;
}

}  // namespace tintsort::program
