/* SPDX-License-Identifier: MIT */
/*
 * tintsort: exact colour quantization, a small C interface.
 *
 * Two quantizers build a palette of 2 to 256 entries from the pixels of one
 * or more images: the box split (TINTSORT_METHOD_BOX_SPLIT; at 256 entries
 * the `tintsort-oct` program) and the network (TINTSORT_METHOD_NETWORK; at
 * 256 `tintsort-neu`). A remap turns an
 * image into one palette index per pixel. Everything is integer arithmetic:
 * the same input gives the same bytes on every platform and in every build.
 *
 * Images
 *   `pixels` points at the top row; row y starts `stride` bytes after row
 *   y - 1. A pixel is 3 bytes (RGB, BGR) or 4 (RGBA, BGRA, RGBA_ALPHA,
 *   BGRA_ALPHA). The fourth byte of RGBA and BGRA is ignored, never read as
 *   transparency; that of RGBA_ALPHA and BGRA_ALPHA is alpha, 0 transparent
 *   to 255 opaque, the colour not premultiplied. Width and height are 0 or more,
 *   and 3 x width x height (over all images of one call) may not exceed
 *   TINTSORT_MAX_PIXEL_BYTES.
 *
 * Palettes
 *   A tintsort_palette: `count` entries of four bytes, red, green, blue and
 *   alpha (255 in every palette of pictures without alpha). The
 *   768-byte functions take red, green and blue of entries 0 to 255 (the
 *   colour-table file layout). Entries may repeat. A remap takes 1 to 256
 *   entries.
 *
 * The box split of N colours (TINTSORT_METHOD_BOX_SPLIT)
 *   Let L be log2(N) rounded up. The pixels are split level by level, L
 *   levels deep, as `tintsort-oct` splits them 8 deep: 2^L boxes in
 *   depth-first order, the half with the lower values first. When N is a
 *   power of two, each box's truncated mean is one entry (black when empty).
 *   Otherwise each of the 2^(L-1) boxes at depth L - 1 has a gain from its
 *   two halves, of n1 and n2 pixels with truncated means m1 and m2:
 *   floor(n1 x n2 / (n1 + n2)) x |m1 - m2|^2 (the squared distance over red,
 *   green and blue), 0 when a half is empty, in 64-bit integers. The
 *   N - 2^(L-1) boxes with the largest gain keep their two halves, ties
 *   going to the box earlier in depth-first order; each other box gives one
 *   entry, the truncated mean of all its pixels (black when empty). Entries
 *   stay in depth-first order.
 *
 * The network of N colours (TINTSORT_METHOD_NETWORK)
 *   N neurons, trained as `tintsort-neu` trains 256: neuron i starts at grey
 *   (i x 4096) / N, every frequency at 65536 / N and the radius at
 *   (N >> 3) x 64; every other constant is the same. As there, a radius of
 *   1 neuron or less moves no neighbours, so below 16 neurons only the
 *   winner moves. Neuron i is entry i. Two departures, which leave 256
 *   neurons as they were:
 *   - The bias weighs N / 256: the biased distance is distance -
 *     ((bias >> 12) x N) / 256, the division truncating toward zero. Fewer
 *     neurons win more samples each, so their frequencies and biases
 *     spread over more; at full weight the bias evens out their wins over
 *     pixels however far apart.
 *   - Below 256 neurons, the order of the samples. With P pixels, let q be
 *     the least integer at or above floor(P x 40503 / 65536) (the golden
 *     section) with gcd(q, P) = 1, in 64-bit integers; sample k is pixel
 *     (k x q) mod P, so each pixel is still taken once, instead of the
 *     step of 499 (or 491, 487, 503) pixels. That step sweeps the picture a
 *     band of rows at a time, and the frequencies, which remember about
 *     1024 samples, then make every neuron of a smaller network win within
 *     the band, pulling the palette towards the band's colours.
 *
 * Nearest entry
 *   The entry with the least (dr^2 + dg^2 + db^2); among equally near
 *   entries the one with the highest index. This is the rule whenever the
 *   pixels and the entries are all opaque; with alpha, see Transparency.
 *
 * Transparency
 *   A pixel or entry is transparent (alpha 0), opaque (alpha 255) or
 *   translucent (1 to 254): its class. Pixels of layouts without alpha are
 *   opaque. The distance of two colours with alpha is
 *     D = sum over red, green and blue of (B1 - B2)^2 + (W1 - W2)^2,
 *   where B = c x a and W = c x a + 255 x (255 - a) are the channel c over
 *   black and over white (times 255), in 64-bit integers: the squared error
 *   of both composites. Between opaque colours D is 130050 (2 x 255^2) times
 *   the squared distance over red, green and blue.
 *   The nearest entry of a pixel is, among the entries of its class, the one
 *   of least D, ties to the highest index; when the palette has no entry of
 *   the pixel's class, the same among all entries. So an opaque pixel gets
 *   the nearest opaque entry of the rule above, and an opaque palette
 *   remaps an opaque picture as it always has.
 *   Diffusion stays within a class: the error of a pixel goes only to
 *   neighbours of its own class (other shares are dropped), and transparent
 *   pixels neither send nor receive any. Opaque pixels diffuse red, green
 *   and blue as described below. Translucent pixels diffuse four channels,
 *   red, green, blue and alpha (not premultiplied), each as a colour channel
 *   below, the wanted alpha then clamped to 1..254, the entry the nearest by
 *   D; damped diffusion's quiet test takes floor(D / 130050) for the squared
 *   distance and its smooth test the four channels of a translucent pixel.
 *
 * Palettes of pictures with alpha
 *   When every pixel is opaque, the palette of the same pixels without
 *   alpha. Otherwise, of N entries: entry 0 is 0,0,0,0 when some pixel is
 *   transparent (Z = 1; else Z = 0 and no entry is transparent); then T
 *   translucent entries; then O = N - Z - T opaque ones. T is 0 when no
 *   pixel is translucent, else the number of translucent boxes (below) when
 *   the boxes of both classes are split together, one box of the translucent
 *   pixels and, when some pixel is opaque, one of the opaque pixels over
 *   three values (r x 255, g x 255, b x 255): while there are fewer than N -
 *   Z boxes and some box holds two colours, the box of largest score is
 *   split, a translucent box's score being 3 x n x s and an opaque box's n x
 *   s (ties to the translucent box). So 1 <= T <= N - Z - 1 when some pixel
 *   is opaque. When N is too small for every class,
 *   translucent pixels give way first (they map to the nearest entry of all,
 *   by D); a transparent and an opaque entry always fit.
 *   The opaque entries: the method's palette of O colours from the opaque
 *   pixels in order; for O = 1 the truncated mean of the opaque pixels;
 *   black when there are none.
 *   The translucent entries, for both methods: boxes of translucent pixels
 *   over four values (r x a, g x a, b x a, 255 x a). One box holds them
 *   all; a box is split, within its class, by its n (its pixels) and s (the
 *   largest max - min of its values, from the first such value): into its
 *   pixels whose value is at most the value's truncated mean, then the
 *   rest, the two in its place in that order; among the boxes of one class
 *   the one of largest score is split, ties to the earlier box. The T boxes
 *   give an entry each, of alpha floor(A / n) and colour floor(C / A), A the
 *   sum of its alphas and C of its c x a.
 *
 * Floyd-Steinberg diffusion (TINTSORT_DITHER_FLOYD_STEINBERG)
 *   Rows top to bottom, each left to right (no serpentine). Per channel an
 *   accumulator holds the error diffused into a pixel in 16ths. The wanted
 *   value is source + ((accumulator + 8) >> 4), the shift arithmetic (it
 *   rounds halves up, also for negative sums), clamped to 0..255; its nearest
 *   entry is chosen over all three channels at once, and e = wanted - entry
 *   goes 7e to the right neighbour, 3e below left, 5e below and 1e below
 *   right. Error that would leave the picture is dropped.
 *
 * Damped diffusion (TINTSORT_DITHER_DAMPED)
 *   The same rows, order, accumulators and shares, with three changes. A
 *   pixel's class comes from the source pixels left and right of it in its
 *   row and above and below it in its column (the pixel itself standing in
 *   for a neighbour outside the picture), in every channel it diffuses. It
 *   is smooth when left and right differ by at most SMOOTH in every channel;
 *   grainy when it is not smooth, the five (it and its four neighbours) lie
 *   within GRAIN of each other (largest minus least) in every channel, and
 *   in some channel |4 x pixel - left - right - above - below| exceeds
 *   CURVE; busy otherwise. A smooth pixel has q = 0 and K = KNEE, a grainy
 *   one q = GRAIN_QUIET and K = GRAIN_KNEE, a busy one q = QUIET and K =
 *   BUSY_KNEE. Let n be the nearest entry of the source pixel itself. If
 *   the squared distance from the source to n is at most q, the pixel is n
 *   and sends no error (what it received is dropped). Otherwise, per
 *   channel, with a the accumulator and k = clamp(a, -16 x K, 16 x K), the
 *   wanted value is source + clamp((16 x k + STRENGTH x (a - k) + 128) >> 8,
 *   -LIMIT, LIMIT), the shift arithmetic, clamped to 0..255; the pixel is
 *   the nearest entry of the wanted colour and e = wanted - entry is
 *   diffused as above. SMOOTH, GRAIN and CURVE (in levels), QUIET and
 *   GRAIN_QUIET, KNEE, GRAIN_KNEE and BUSY_KNEE (in levels), STRENGTH (in
 *   16ths) and LIMIT are the constants TINTSORT_DAMPED_ of those names: an
 *   error of up to K levels reaches the pixel whole, and of the rest only
 *   STRENGTH 16ths. In smooth areas (fog, skies, studio backgrounds) nearly
 *   every pixel diffuses and keeps the area's mean; where the source has
 *   grain of its own, which hides banding, less is added, and a grainy pixel
 *   (off the mean of its neighbours in a flat area, where a ramp is not)
 *   keeps a nearby entry as it is. Less noise than full diffusion where the
 *   palette is close, and no error carried far.
 *
 * Exact colours (the option exact_colors = 1)
 *   When the pixels of all the images, in sequence (images in the order
 *   given, rows top to bottom, each left to right), hold from 1 to N distinct
 *   colours (N the `colors` asked), the palette is exactly those colours in
 *   the order of their first appearance, and `count` is their number (1 to
 *   N); neither quantizer nor refinement runs. No two entries are equal and
 *   each pixel's nearest entry is its own colour at distance 0, so a remap
 *   keeps every pixel's colour, diffusing nothing. Otherwise (no pixels, or
 *   more than N colours) the palette is built as without the option.
 *   In pictures with alpha a colour is its red, green, blue and alpha, every
 *   pixel of alpha 0 having the one colour 0,0,0,0: entry 0 is 0,0,0,0 when
 *   some pixel is transparent, the other colours follow in the order of
 *   their first appearance.
 *
 * Refinement (the option refine_passes = P, 1 to TINTSORT_MAX_REFINE_PASSES)
 *   After either quantizer, at most P passes over the pixels in sequence;
 *   N is the number of entries. Pass p:
 *   1. Each pixel's nearest entry (see below) in the palette as the pass
 *      begins, and d, that squared distance. E, the sum of every pixel's d,
 *      is the error of that palette.
 *   2. Each entry that c > 0 pixels chose: per channel the sum S of those
 *      pixels' values (64-bit), and the channel becomes (2S + c) / (2c) in
 *      integer division: the mean, rounded to the nearest, halves up.
 *   3. The entries no pixel chose, in increasing index order, take the
 *      colours of the worst-served pixels: the pixels in decreasing d, equal
 *      d in sequence order, a colour only once (a pixel whose colour an
 *      earlier one in this order had is skipped), never a pixel with d = 0.
 *      When those run out, the remaining unchosen entries keep their colour.
 *   4. Moves, when p < P and p is a multiple of 8 or steps 2 and 3 changed
 *      no entry. Per entry j: c_j the pixels that chose it in step 1, e_j
 *      the sum of their d, w_j the first of them in sequence order with the
 *      greatest d, and m_j the least squared distance from entry j to
 *      another entry (colours as steps 2 and 3 left them). The receivers are
 *      the entries with e_j > 0 in decreasing e_j (equal e_j in increasing
 *      index), the first K = N / 16 of them (integer division; K = 1 when N
 *      is below 16). The donors are the other entries in increasing
 *      c_j x m_j (64-bit; equal in increasing index). The i-th donor takes
 *      the colour of w_r for r the i-th receiver, while both remain. A cell
 *      of much error gains an entry where it serves worst; the entries it
 *      takes serve pixels that another entry serves almost as well.
 *   Passes stop after P; after a pass whose steps 2 and 3 changed no entry
 *   and that made no move (every pixel has d = 0, or N = 1); or after pass
 *   p > 16 when no palette that passes p - 15 to p began with has an E
 *   below the least E of those that passes 1 to p - 16 began with. The
 *   palette left is, of the palettes the passes began with and, when pass P
 *   ran, the one it left (its E found as step 1 would), the first of least
 *   E.
 *   No pixels: nothing changes.
 *   In palettes of pictures with alpha each class is refined apart: entry
 *   0,0,0,0 stays; the opaque entries as above over the opaque pixels alone;
 *   the translucent entries over the translucent pixels alone by passes of
 *   the same three steps, with these words: in 1 the nearest translucent
 *   entry by D, and d that D; in 2, with A the sum of the alphas of the c
 *   pixels and C per channel the sum of their c x a (64-bit), the alpha
 *   becomes a = (2A + c) / (2c) and each channel min(255, (2C + c x a) /
 *   (2 x c x a)): the premultiplied means, rounded, which make the least
 *   sum of D; in 3 a colour is red, green, blue and alpha; no moves. These
 *   stop after P passes or after a pass that changed none of them. So
 *   opaque entries stay opaque and translucent ones stay 1 to 254; when N
 *   left no translucent entry, translucent pixels move no entry.
 *   The clients start it from the box split,
 *   which it lifts further than the network's palettes (these settle on
 *   smooth skies), with TINTSORT_REFINE_PASSES passes.
 *
 * Calls
 *   Arguments that name a method, dither or status are int32_t, so that any
 *   value a caller passes is defined and an unknown one refused.
 *   Every call returns a status and never aborts, exits, prints or throws.
 *   A call that fails or is cancelled leaves the caller's outputs untouched.
 *   All calls are reentrant and thread-safe; no call keeps state between
 *   calls.
 *
 * Threads (the option threads = T)
 *   A call may run on T threads: itself and T - 1 it starts and joins before
 *   it returns (none kept between calls). 0 asks for as many as the machine
 *   offers (its hardware threads, at least 1, no more than the picture has
 *   parts worth a thread). Results are byte-identical for every thread count:
 *   each thread computes parts of the same rules, in integers, merged in a
 *   fixed order. Progress is reported on the calling thread only, and a
 *   cancelled call leaves the outputs untouched. A thread that cannot be
 *   started means fewer threads and the same bytes, never a failure. The
 *   network's training is sequential by its rule and runs on one thread; so
 *   do the palette, the remap and the diffusions of a picture in an alpha
 *   layout with a pixel that is not opaque.
 */
#ifndef TINTSORT_H
#define TINTSORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TINTSORT_VERSION_MAJOR 1
#define TINTSORT_VERSION_MINOR 4
#define TINTSORT_VERSION_PATCH 0
/* major x 10000 + minor x 100 + patch */
#define TINTSORT_VERSION_NUMBER \
    (TINTSORT_VERSION_MAJOR * 10000 + TINTSORT_VERSION_MINOR * 100 + TINTSORT_VERSION_PATCH)
#define TINTSORT_VERSION_STRING "1.4.0"

#if defined(_WIN32) && defined(TINTSORT_SHARED_BUILD)
#define TINTSORT_API __declspec(dllexport)
#elif defined(__GNUC__)
#define TINTSORT_API __attribute__((visibility("default")))
#else
#define TINTSORT_API
#endif

/* Entries in every palette tintsort_quantize builds; bytes in its colour table. */
#define TINTSORT_PALETTE_SIZE 256
#define TINTSORT_PALETTE_BYTES 768
/* Entries tintsort_quantize_palette builds: 2 to 256. */
#define TINTSORT_MIN_COLORS 2
#define TINTSORT_MAX_COLORS 256
/* The fourth byte of an opaque entry. */
#define TINTSORT_OPAQUE 255
/* Pixel bytes the quantizers hold in one call: counts are 32-bit. */
#define TINTSORT_MAX_PIXEL_BYTES 2147483647
/* Sampling factors of the network: 1 trains on every pixel. */
#define TINTSORT_MIN_SAMPLE_FACTOR 1
#define TINTSORT_MAX_SAMPLE_FACTOR 30

typedef enum tintsort_status {
    TINTSORT_OK = 0,
    TINTSORT_INVALID_ARGUMENT = 1,
    TINTSORT_TOO_LARGE = 2,
    TINTSORT_OUT_OF_MEMORY = 3,
    TINTSORT_CANCELLED = 4
} tintsort_status;

typedef enum tintsort_layout {
    TINTSORT_LAYOUT_RGB = 0,
    TINTSORT_LAYOUT_BGR = 1,
    TINTSORT_LAYOUT_RGBA = 2,
    TINTSORT_LAYOUT_BGRA = 3,
    TINTSORT_LAYOUT_RGBA_ALPHA = 4, /* the fourth byte is alpha */
    TINTSORT_LAYOUT_BGRA_ALPHA = 5
} tintsort_layout;

typedef enum tintsort_method {
    TINTSORT_METHOD_BOX_SPLIT = 0, /* tintsort-oct */
    TINTSORT_METHOD_NETWORK = 1    /* tintsort-neu */
} tintsort_method;

typedef enum tintsort_dither {
    TINTSORT_DITHER_NONE = 0,
    TINTSORT_DITHER_FLOYD_STEINBERG = 1,
    TINTSORT_DITHER_DAMPED = 2
} tintsort_dither;

/* The passes of refinement the clients run, and the most a call takes. */
#define TINTSORT_REFINE_PASSES 64
#define TINTSORT_MAX_REFINE_PASSES 1000

/* The most threads a call takes: each holds its own search tables and rows
   (a few MiB), and past this many they cost more memory than they save time. */
#define TINTSORT_MAX_THREADS 64

/* The constants of damped diffusion (see above). */
#define TINTSORT_DAMPED_QUIET 3
#define TINTSORT_DAMPED_KNEE 4
#define TINTSORT_DAMPED_STRENGTH 12
#define TINTSORT_DAMPED_LIMIT 32
#define TINTSORT_DAMPED_SMOOTH 1
#define TINTSORT_DAMPED_BUSY_KNEE 1
#define TINTSORT_DAMPED_GRAIN 6
#define TINTSORT_DAMPED_CURVE 4
#define TINTSORT_DAMPED_GRAIN_QUIET 9
#define TINTSORT_DAMPED_GRAIN_KNEE 3

typedef struct tintsort_image {
    const void* pixels;
    int32_t width;
    int32_t height;
    ptrdiff_t stride; /* bytes from a row to the next, at least width x pixel size */
    int32_t layout;   /* a tintsort_layout */
} tintsort_image;

/* A palette of `count` entries (1 to 256): red, green, blue, then alpha. */
typedef struct tintsort_palette {
    int32_t count;
    uint8_t entries[TINTSORT_MAX_COLORS][4];
} tintsort_palette;

/*
 * Called with the fraction of the work done, from 0 to 1, a few hundred times
 * a call at most, on the calling thread. Return 0 to go on; any other value
 * stops the call, which then returns TINTSORT_CANCELLED.
 */
typedef int (*tintsort_progress_fn)(void* user, double fraction);

/*
 * Options that can grow: `size` tells the library which fields the caller's
 * header had. Fill with tintsort_options_init, then set fields. Later versions
 * add fields only at the end.
 */
typedef struct tintsort_options {
    size_t size;                   /* sizeof(tintsort_options) */
    int32_t sample_factor;         /* network only: 1 to 30; 1 is the programs' */
    tintsort_progress_fn progress; /* may be NULL */
    void* progress_user;           /* passed to progress */
    /* Since 1.3; tintsort_quantize_palette only (see above). */
    int32_t exact_colors;          /* 1: exact colours; 0 (the default): none */
    int32_t refine_passes;         /* 0 (the default): no refinement; 1 to 1000 */
    /* Since 1.4; every call (see Threads). */
    int32_t threads;               /* 1 (the default) to TINTSORT_MAX_THREADS; 0: the machine's */
} tintsort_options;

/*
 * Fills the first `size` bytes of `options` and no byte past them: zeros,
 * then `size` and the defaults (sample factor 1, no progress callback) of
 * the fields that lie wholly within them (exact colours and refinement
 * off, one thread). Nothing is written when `options`
 * is NULL. Since 1.2.
 */
TINTSORT_API void tintsort_options_init_sized(tintsort_options* options, size_t size);

/*
 * Fills the options as the caller's header lays them out, whatever the
 * library's: a call compiled with this header passes sizeof *options. The
 * function of that name, which callers compiled with header 1.1 call, fills
 * the 1.1 layout (size, sample_factor, progress, progress_user) alone.
 */
TINTSORT_API void(tintsort_options_init)(tintsort_options* options);
#define tintsort_options_init(options) tintsort_options_init_sized((options), sizeof *(options))

/*
 * Builds a palette of `colors` entries (TINTSORT_MIN_COLORS to
 * TINTSORT_MAX_COLORS) from the pixels of `image_count` images taken as one
 * sequence in the order given (1 or more) with `method`, a tintsort_method.
 * `options` may be NULL for the defaults. On success writes the whole
 * `palette`: `count` is `colors` (fewer with exact colours), the entries past
 * `count` are 0, and every fourth byte is 255 unless a picture has alpha (see
 * Transparency). With the progress callback,
 * the quantizer reports fractions 0 to 1/2 and refinement the rest, 1/2 +
 * p / (2P) after pass p of P; without refinement the quantizer reports 0 to 1.
 * With alpha the opaque entries' passes report 1/2 to 3/4 and the
 * translucent entries' 3/4 to 1.
 */
TINTSORT_API tintsort_status tintsort_quantize_palette(const tintsort_image* images, size_t image_count,
                                                       int32_t method, int32_t colors,
                                                       const tintsort_options* options,
                                                       tintsort_palette* palette);

/*
 * Maps every pixel to an index of `palette`: `indexes` receives width x
 * height bytes, row-major, top row first. Entries 0 to count - 1 are read,
 * their fourth byte as alpha (any value). `dither` is a
 * tintsort_dither. `options` may be NULL; its sample factor is unused.
 */
TINTSORT_API tintsort_status tintsort_remap_palette(const tintsort_image* image, const tintsort_palette* palette,
                                                    int32_t dither, const tintsort_options* options,
                                                    uint8_t* indexes);

/*
 * tintsort_quantize_palette with 256 colours, the palette's red, green and
 * blue written as TINTSORT_PALETTE_BYTES bytes to `palette`: the classic
 * programs' palettes, so exact colours and refinement are not read.
 */
TINTSORT_API tintsort_status tintsort_quantize(const tintsort_image* images, size_t image_count,
                                               int32_t method, const tintsort_options* options,
                                               uint8_t* palette);

/*
 * tintsort_remap_palette of the `palette_size` entries (1 to 256) of 3 bytes
 * at `palette`, all opaque.
 */
TINTSORT_API tintsort_status tintsort_remap(const tintsort_image* image, const uint8_t* palette,
                                            int32_t palette_size, int32_t dither,
                                            const tintsort_options* options, uint8_t* indexes);

/* A short English sentence for a tintsort_status; never NULL. */
TINTSORT_API const char* tintsort_status_string(int32_t status);

/* TINTSORT_VERSION_NUMBER and TINTSORT_VERSION_STRING of the library linked. */
TINTSORT_API uint32_t tintsort_version(void);
TINTSORT_API const char* tintsort_version_string(void);

#ifdef __cplusplus
}
#endif

#endif /* TINTSORT_H */
