/* SPDX-License-Identifier: MIT */
/*
 * The native library's answers for the WebAssembly tests and benchmark, from
 * raw packed red-green-blue pixels:
 *   reference quantize oct|neu[-refined] FACTOR[:COLOURS] WIDTH HEIGHT PIXELS OUT
 *                                        palette of COLOURS (2-256, default 256) x 3 bytes
 *                                        (-refined: exact colours and refinement, the
 *                                        palette's count of entries)
 *   reference remap none|fs|damped PALETTE WIDTH HEIGHT PIXELS OUT     one index per pixel
 * PALETTE is a file of 3 to 768 bytes. quantize-rgba and remap-rgba take
 * pixels of 4 bytes whose fourth is alpha (TINTSORT_LAYOUT_RGBA_ALPHA) and
 * palettes of 4 bytes an entry, the fourth alpha. Prints the milliseconds the library
 * call took. Exit status 0, or 1 with a message on standard error.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tintsort.h"

/* Bytes of the picture files these tests give: far below memory. */
#define MAX_FILE_BYTES (1L << 30)

static int fail(const char* what) {
    fprintf(stderr, "reference: %s\n", what);
    return 1;
}

/* The whole file, or NULL; *size receives its length. */
static unsigned char* read_file(const char* path, long* size) {
    FILE* in = fopen(path, "rb");
    if (in == NULL) return NULL;
    unsigned char* data = NULL;
    if (fseek(in, 0, SEEK_END) == 0 && (*size = ftell(in)) >= 0 && *size <= MAX_FILE_BYTES && fseek(in, 0, SEEK_SET) == 0) {
        data = malloc((size_t)*size + 1);
        if (data != NULL && fread(data, 1, (size_t)*size, in) != (size_t)*size) {
            free(data);
            data = NULL;
        }
    }
    fclose(in);
    return data;
}

static int write_file(const char* path, const unsigned char* data, size_t size) {
    FILE* out = fopen(path, "wb");
    if (out == NULL) return 0;
    const int ok = fwrite(data, 1, size, out) == size;
    return fclose(out) == 0 && ok;
}

static double milliseconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    const int alpha = argc == 8 && strstr(argv[1], "-rgba") != NULL;
    const size_t channels = alpha ? 4 : 3;
    if (argc != 8 || (strncmp(argv[1], "quantize", 8) != 0 && strncmp(argv[1], "remap", 5) != 0)) {
        return fail("usage: reference quantize[-rgba] oct|neu FACTOR[:COLOURS] WIDTH HEIGHT PIXELS OUT\n"
                    "       reference remap[-rgba] none|fs|damped PALETTE WIDTH HEIGHT PIXELS OUT");
    }
    const int quantize = strncmp(argv[1], "quantize", 8) == 0;
    const int width = atoi(argv[4]);
    const int height = atoi(argv[5]);
    long size = 0;
    unsigned char* pixels = read_file(argv[6], &size);
    if (pixels == NULL || width < 0 || height < 0 || size != (long)channels * width * height) return fail("bad pixel file or size");
    const tintsort_image image = {pixels, width, height, (ptrdiff_t)channels * width,
                                  alpha ? TINTSORT_LAYOUT_RGBA_ALPHA : TINTSORT_LAYOUT_RGB};
    tintsort_options options;
    tintsort_options_init(&options);

    unsigned char* out = NULL;
    size_t out_size = 0;
    tintsort_status status = TINTSORT_INVALID_ARGUMENT;
    double start = 0;
    if (quantize) {
        options.sample_factor = atoi(argv[3]);
        const tintsort_method method = strncmp(argv[2], "oct", 3) == 0 ? TINTSORT_METHOD_BOX_SPLIT : TINTSORT_METHOD_NETWORK;
        if (strstr(argv[2], "-refined") != NULL) {
            options.exact_colors = 1;
            options.refine_passes = TINTSORT_REFINE_PASSES;
        }
        const char* colours = strchr(argv[3], ':');
        const int32_t count = colours != NULL ? (int32_t)atoi(colours + 1) : TINTSORT_PALETTE_SIZE;
        tintsort_palette palette;
        start = milliseconds();
        status = tintsort_quantize_palette(&image, 1, method, count, &options, &palette);
        out_size = status == TINTSORT_OK ? channels * (size_t)palette.count : 0;
        out = malloc(sizeof palette.entries);
        if (out == NULL) return fail("out of memory");
        for (int32_t i = 0; status == TINTSORT_OK && i < palette.count; ++i) {
            memcpy(out + channels * (size_t)i, palette.entries[i], channels);
        }
    } else {
        long palette_size = 0;
        unsigned char* palette = read_file(argv[3], &palette_size);
        if (palette == NULL || palette_size % (long)channels != 0 || palette_size > (long)channels * TINTSORT_PALETTE_SIZE) {
            return fail("bad palette file");
        }
        const tintsort_dither dither = strcmp(argv[2], "fs") == 0       ? TINTSORT_DITHER_FLOYD_STEINBERG
                                       : strcmp(argv[2], "damped") == 0 ? TINTSORT_DITHER_DAMPED
                                                                        : TINTSORT_DITHER_NONE;
        out_size = (size_t)width * (size_t)height;
        out = malloc(out_size + 1);
        start = milliseconds();
        if (out != NULL && alpha) {
            tintsort_palette entries = {(int32_t)(palette_size / 4), {{0}}};
            memcpy(entries.entries, palette, (size_t)palette_size);
            status = tintsort_remap_palette(&image, &entries, dither, &options, out);
        } else if (out != NULL) {
            status = tintsort_remap(&image, palette, (int32_t)(palette_size / 3), dither, &options, out);
        }
        free(palette);
    }
    const double elapsed = milliseconds() - start;
    if (status != TINTSORT_OK) return fail(tintsort_status_string(status));
    if (!write_file(argv[7], out, out_size)) return fail("cannot write the output");
    printf("%.3f\n", elapsed);
    free(out);
    free(pixels);
    return 0;
}
