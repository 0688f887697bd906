/* SPDX-License-Identifier: MIT */
/*
 * Every number of tintsort.h a wrapper copies, as the compiler for the
 * wrapper's platform sees it, one "name value" a line: each macro's value,
 * each enum member's ("tintsort_layout.TINTSORT_LAYOUT_RGB"), each struct's
 * size and its fields' offsets ("tintsort_image.width"). The Python and Node
 * suites compare their wrappers with it; the Python suite also checks that it
 * names everything the header defines.
 */
#include <stddef.h>
#include <stdio.h>

#include "tintsort.h"

#define NUMBER(name) printf("%s %lld\n", #name, (long long)(name))
#define MEMBER(type, name) printf("%s.%s %d\n", #type, #name, (int)(name))
#define SIZE(type) printf("%s %zu\n", #type, sizeof(type))
#define FIELD(type, field) printf("%s.%s %zu\n", #type, #field, offsetof(type, field))

int main(void) {
    NUMBER(TINTSORT_VERSION_MAJOR);
    NUMBER(TINTSORT_VERSION_MINOR);
    NUMBER(TINTSORT_VERSION_PATCH);
    NUMBER(TINTSORT_VERSION_NUMBER);
    NUMBER(TINTSORT_PALETTE_SIZE);
    NUMBER(TINTSORT_PALETTE_BYTES);
    NUMBER(TINTSORT_MAX_PIXEL_BYTES);
    NUMBER(TINTSORT_MIN_SAMPLE_FACTOR);
    NUMBER(TINTSORT_MAX_SAMPLE_FACTOR);
    NUMBER(TINTSORT_MIN_COLORS);
    NUMBER(TINTSORT_MAX_COLORS);
    NUMBER(TINTSORT_OPAQUE);
    NUMBER(TINTSORT_REFINE_PASSES);
    NUMBER(TINTSORT_MAX_REFINE_PASSES);
    NUMBER(TINTSORT_MAX_THREADS);
    NUMBER(TINTSORT_DAMPED_QUIET);
    NUMBER(TINTSORT_DAMPED_KNEE);
    NUMBER(TINTSORT_DAMPED_STRENGTH);
    NUMBER(TINTSORT_DAMPED_LIMIT);
    NUMBER(TINTSORT_DAMPED_SMOOTH);
    NUMBER(TINTSORT_DAMPED_BUSY_KNEE);
    NUMBER(TINTSORT_DAMPED_GRAIN);
    NUMBER(TINTSORT_DAMPED_CURVE);
    NUMBER(TINTSORT_DAMPED_GRAIN_QUIET);
    NUMBER(TINTSORT_DAMPED_GRAIN_KNEE);

    MEMBER(tintsort_status, TINTSORT_OK);
    MEMBER(tintsort_status, TINTSORT_INVALID_ARGUMENT);
    MEMBER(tintsort_status, TINTSORT_TOO_LARGE);
    MEMBER(tintsort_status, TINTSORT_OUT_OF_MEMORY);
    MEMBER(tintsort_status, TINTSORT_CANCELLED);
    MEMBER(tintsort_layout, TINTSORT_LAYOUT_RGB);
    MEMBER(tintsort_layout, TINTSORT_LAYOUT_BGR);
    MEMBER(tintsort_layout, TINTSORT_LAYOUT_RGBA);
    MEMBER(tintsort_layout, TINTSORT_LAYOUT_BGRA);
    MEMBER(tintsort_layout, TINTSORT_LAYOUT_RGBA_ALPHA);
    MEMBER(tintsort_layout, TINTSORT_LAYOUT_BGRA_ALPHA);
    MEMBER(tintsort_method, TINTSORT_METHOD_BOX_SPLIT);
    MEMBER(tintsort_method, TINTSORT_METHOD_NETWORK);
    MEMBER(tintsort_dither, TINTSORT_DITHER_NONE);
    MEMBER(tintsort_dither, TINTSORT_DITHER_FLOYD_STEINBERG);
    MEMBER(tintsort_dither, TINTSORT_DITHER_DAMPED);

    SIZE(tintsort_image);
    FIELD(tintsort_image, pixels);
    FIELD(tintsort_image, width);
    FIELD(tintsort_image, height);
    FIELD(tintsort_image, stride);
    FIELD(tintsort_image, layout);
    SIZE(tintsort_options);
    FIELD(tintsort_options, size);
    FIELD(tintsort_options, sample_factor);
    FIELD(tintsort_options, progress);
    FIELD(tintsort_options, progress_user);
    FIELD(tintsort_options, exact_colors);
    FIELD(tintsort_options, refine_passes);
    FIELD(tintsort_options, threads);
    SIZE(tintsort_palette);
    FIELD(tintsort_palette, count);
    FIELD(tintsort_palette, entries);
    return 0;
}
