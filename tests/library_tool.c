/* SPDX-License-Identifier: MIT */
/*
 * The library as a user's C program calls it, for the tests of the tintsort
 * program to compare against. Raw pictures are red-green-blue bytes, rows
 * packed top row first.
 *
 *   library_tool remap WIDTH HEIGHT DITHER TABLE ENTRIES < PICTURE > INDEXES
 *   library_tool quantize METHOD WIDTH HEIGHT PICTURE [WIDTH HEIGHT PICTURE]... > TABLE
 *
 * DITHER is 0 (none) or 1 (Floyd-Steinberg), METHOD 0 (box split) or 1
 * (network), TABLE a 768-byte colour table.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tintsort.h>

#define MAX_PICTURES 64

static unsigned char* ReadAll(FILE* in, size_t size) {
    unsigned char* bytes = malloc(size ? size : 1);
    if (bytes == NULL || fread(bytes, 1, size, in) != size) {
        fprintf(stderr, "library_tool: short input\n");
        exit(1);
    }
    return bytes;
}

static unsigned char* ReadFile(const char* path, size_t size) {
    FILE* in = fopen(path, "rb");
    if (in == NULL) {
        fprintf(stderr, "library_tool: cannot open %s\n", path);
        exit(1);
    }
    unsigned char* bytes = ReadAll(in, size);
    fclose(in);
    return bytes;
}

static int Fail(tintsort_status status) {
    fprintf(stderr, "library_tool: %s\n", tintsort_status_string(status));
    return 1;
}

static tintsort_image Image(const unsigned char* pixels, int width, int height) {
    tintsort_image image = {pixels, width, height, (ptrdiff_t)3 * (ptrdiff_t)width, TINTSORT_LAYOUT_RGB};
    return image;
}

int main(int argc, char** argv) {
    if (argc == 7 && strcmp(argv[1], "remap") == 0) {
        const int width = atoi(argv[2]);
        const int height = atoi(argv[3]);
        const size_t count = (size_t)width * (size_t)height;
        unsigned char* table = ReadFile(argv[5], TINTSORT_PALETTE_BYTES);
        unsigned char* pixels = ReadAll(stdin, 3 * count);
        unsigned char* indexes = malloc(count ? count : 1);
        const tintsort_image image = Image(pixels, width, height);
        const tintsort_status status =
            tintsort_remap(&image, table, atoi(argv[6]), (tintsort_dither)atoi(argv[4]), NULL, indexes);
        if (status != TINTSORT_OK) return Fail(status);
        fwrite(indexes, 1, count, stdout);
        free(indexes);
        free(pixels);
        free(table);
        return 0;
    }
    if (argc >= 6 && (argc - 3) % 3 == 0 && (argc - 3) / 3 <= MAX_PICTURES && strcmp(argv[1], "quantize") == 0) {
        tintsort_image images[MAX_PICTURES];
        unsigned char* pixels[MAX_PICTURES];
        const int count = (argc - 3) / 3;
        for (int i = 0; i < count; ++i) {
            const int width = atoi(argv[3 + 3 * i]);
            const int height = atoi(argv[4 + 3 * i]);
            pixels[i] = ReadFile(argv[5 + 3 * i], (size_t)3 * (size_t)width * (size_t)height);
            images[i] = Image(pixels[i], width, height);
        }
        unsigned char table[TINTSORT_PALETTE_BYTES];
        const tintsort_status status =
            tintsort_quantize(images, (size_t)count, (tintsort_method)atoi(argv[2]), NULL, table);
        if (status != TINTSORT_OK) return Fail(status);
        fwrite(table, 1, sizeof table, stdout);
        for (int i = 0; i < count; ++i) free(pixels[i]);
        return 0;
    }
    fprintf(stderr, "usage: library_tool remap W H DITHER TABLE ENTRIES | quantize METHOD (W H FILE)...\n");
    return 2;
}
