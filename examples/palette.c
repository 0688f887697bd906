/* SPDX-License-Identifier: MIT */
/*
 * palette: the 256-entry palette of a 24-bit BMP picture, with libtintsort.
 *
 *   palette oct|neu PICTURE.bmp OUT.act
 *
 * Writes the palette as a 768-byte colour table and prints how many of its
 * entries the picture, remapped to it, uses.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tintsort.h>

/* Builds the value byte by byte, so the result does not depend on the machine's byte order. Each
   byte is widened before its shift because p[3] << 24 on a plain int would overflow from 128 up. */
static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The rows of an uncompressed 24-bit BMP, top row first, as BGR pixels. */
static unsigned char* read_bmp(const char* path, int32_t* width, int32_t* height) {
    /* The 14-byte file header and the 40-byte info header: pixel offset at 10, width at 18, height
       at 22, bit count at 28. */
    unsigned char header[54];
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    unsigned char* pixels = NULL;
    if (fread(header, 1, sizeof header, file) == sizeof header && header[28] == 24) {
        int32_t w = (int32_t)le32(header + 18);
        int32_t h = (int32_t)le32(header + 22);
        /* A negative height marks a file whose top row comes first. */
        const int top_down = h < 0;
        if (top_down) h = -h;
        /* Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16. For a
           negative w the value is meaningless, but the check below rejects it before it is used. */
        const size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
        /* The allocation comes last in the chain, so a bad size or a failed seek leaves pixels
           NULL and nothing to free. */
        if (w > 0 && h > 0 && w < 65536 && h < 65536 && fseek(file, (long)le32(header + 10), SEEK_SET) == 0 &&
            (pixels = malloc(stride * (size_t)h)) != NULL) {
            for (int32_t row = 0; row < h; ++row) {
                /* In a bottom-up file of 3 rows, the first row read goes to y = 2 and the last to
                   y = 0. */
                const int32_t y = top_down ? row : h - 1 - row;
                /* A file that ends early is refused whole: the NULL set here is what tells the
                   caller, even though width and height are still filled in. */
                if (fread(pixels + stride * (size_t)y, 1, stride, file) != stride) {
                    free(pixels);
                    pixels = NULL;
                    break;
                }
            }
            *width = w;
            *height = h;
        }
    }
    fclose(file);
    return pixels;
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "oct") != 0 && strcmp(argv[1], "neu") != 0)) {
        fprintf(stderr, "usage: palette oct|neu PICTURE.bmp OUT.act\n");
        return 2;
    }
    int32_t width = 0, height = 0;
    unsigned char* pixels = read_bmp(argv[2], &width, &height);
    if (pixels == NULL) {
        fprintf(stderr, "%s: not a 24-bit BMP picture\n", argv[2]);
        return 1;
    }
    /* The stride must follow the same rounding as read_bmp, which keeps the row padding in the
       buffer. */
    const tintsort_image image = {pixels, width, height, ((ptrdiff_t)width * 3 + 3) & ~(ptrdiff_t)3,
                                  TINTSORT_LAYOUT_BGR};
    /* The first letter is enough, since the argument check let only "oct" and "neu" through. */
    const tintsort_method method = argv[1][0] == 'o' ? TINTSORT_METHOD_BOX_SPLIT : TINTSORT_METHOD_NETWORK;
    uint8_t palette[TINTSORT_PALETTE_BYTES];
    uint8_t* indexes = malloc((size_t)width * (size_t)height);
    /* A failed allocation skips the quantizer and joins the library's own errors in the one
       failure path below, where free(NULL) does nothing. */
    tintsort_status status = indexes == NULL ? TINTSORT_OUT_OF_MEMORY
                                             : tintsort_quantize(&image, 1, method, NULL, palette);
    if (status == TINTSORT_OK) {
        status = tintsort_remap(&image, palette, TINTSORT_PALETTE_SIZE, TINTSORT_DITHER_NONE, NULL, indexes);
    }
    /* image points into this buffer, so it can go only after the remap. */
    free(pixels);
    if (status != TINTSORT_OK) {
        fprintf(stderr, "%s: %s\n", argv[2], tintsort_status_string(status));
        free(indexes);
        return 1;
    }
    int used[TINTSORT_PALETTE_SIZE] = {0};
    int count = 0;
    for (size_t i = 0; i < (size_t)width * (size_t)height; ++i) {
        /* The old count is zero only the first time an index turns up: indexes 5, 5, 9 give a
           count of 2. */
        if (!used[indexes[i]]++) ++count;
    }
    free(indexes);
    FILE* out = fopen(argv[3], "wb");
    /* fclose is checked as well, because buffered bytes may reach the file only then and fail
       there. */
    if (out == NULL || fwrite(palette, 1, sizeof palette, out) != sizeof palette || fclose(out) != 0) {
        fprintf(stderr, "%s: cannot write the colour table\n", argv[3]);
        return 1;
    }
    printf("%s: %d of %d entries used (libtintsort %s)\n", argv[2], count, TINTSORT_PALETTE_SIZE,
           tintsort_version_string());
    return 0;
}
