// SPDX-License-Identifier: MIT
// The library's C interface (include/tintsort.h) over one WebAssembly
// instance: pictures held in the module's memory as packed red-green-blue
// bytes, or red-green-blue-alpha ones, quantized into a palette of 2 to 256
// entries (3 bytes each, or 4 with alpha) and remapped to palette indexes.

// Copies of the header's numbers; web/test/header_test.mjs compares them with
// the header as compiled for wasm32.
export const Method = Object.freeze({ BOX_SPLIT: 0, NETWORK: 1 });
export const Dither = Object.freeze({ NONE: 0, FLOYD_STEINBERG: 1, DAMPED: 2 });
export const Status = Object.freeze({ OK: 0, INVALID_ARGUMENT: 1, TOO_LARGE: 2, OUT_OF_MEMORY: 3, CANCELLED: 4 });
export const PALETTE_BYTES = 768;
export const MIN_SAMPLE_FACTOR = 1;
export const MAX_SAMPLE_FACTOR = 30;
export const MIN_COLORS = 2;
export const MAX_COLORS = 256;
export const REFINE_PASSES = 64;
export const MAX_REFINE_PASSES = 1000;
export const MAX_THREADS = 64;
export const LAYOUT_RGB = 0;
export const LAYOUT_RGBA_ALPHA = 4;
export const OPAQUE = 255;

// wasm32 layouts of the interface's structs, fields by their C names: 4-byte
// pointers, size_t and ptrdiff_t.
export const IMAGE_BYTES = 20;
export const IMAGE_FIELDS = Object.freeze({ pixels: 0, width: 4, height: 8, stride: 12, layout: 16 });
export const OPTIONS_BYTES = 28;
export const OPTIONS_FIELDS = Object.freeze({
  size: 0, sample_factor: 4, progress: 8, progress_user: 12, exact_colors: 16, refine_passes: 20, threads: 24,
});
// tintsort_palette: count, then four bytes an entry.
export const PALETTE_STRUCT_BYTES = 4 + 4 * MAX_COLORS;
export const PALETTE_FIELDS = Object.freeze({ count: 0, entries: 4 });

// The progress callback's C type: int (*)(void*, double).
const PROGRESS_SIGNATURE = "iid";
// The module's memory at most (web/build.sh's MAXIMUM_MEMORY), and the
// largest width or height tintsort_image holds.
const MODULE_MEMORY_BYTES = 2 ** 32;
const MAX_DIMENSION = 2 ** 31 - 1;

// A call the library refused or that was stopped: `status` is its code,
// `message` the library's own sentence.
export class LibraryError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
    this.cancelled = status === Status.CANCELLED;
    this.outOfMemory = status === Status.OUT_OF_MEMORY;
  }
}

// Pixels in the module's memory, 3 bytes each or 4 with alpha; write them
// through bytes() before a call.
export class Picture {
  constructor(library, pointer, width, height, alpha) {
    this.library = library;
    this.pointer = pointer;
    this.width = width;
    this.height = height;
    this.alpha = alpha;
    this.channels = alpha ? 4 : 3;
  }

  get pixelCount() {
    return this.width * this.height;
  }

  // A view of the channels x width x height bytes, valid until the memory grows.
  bytes() {
    return this.library.view(this.pointer, this.channels * this.pixelCount);
  }

  release() {
    this.library.free(this.pointer);
    this.pointer = 0;
  }
}

export class Library {
  // `factory` is the default export of a module web/build.sh made;
  // `moduleArguments` go to it (e.g. locateFile).
  static async load(factory, moduleArguments = {}) {
    return new Library(await factory(moduleArguments));
  }

  constructor(module) {
    this.module = module;
    this.listener = null;
    this.listenerError = null;
    // One callback for every call: it asks whoever listens now. An error the
    // listener throws stops the call instead of unwinding through the module,
    // which would skip the library's releases; call() then throws it.
    this.callback = module.addFunction((user, fraction) => {
      try {
        return this.listener && this.listener(fraction) ? 1 : 0;
      } catch (error) {
        // Boxed: a listener may throw any value, undefined too.
        this.listenerError = { error };
        return 1;
      }
    }, PROGRESS_SIGNATURE);
    this.scratch = this.allocate(IMAGE_BYTES + OPTIONS_BYTES + PALETTE_STRUCT_BYTES);
    this.version = module.UTF8ToString(module._tintsort_version_string());
  }

  view(pointer, length) {
    return this.module.HEAPU8.subarray(pointer, pointer + length);
  }

  allocate(bytes) {
    // _malloc takes the size modulo 2^32: 4 GiB or more would get a small block.
    if (bytes >= MODULE_MEMORY_BYTES) throw new LibraryError(Status.OUT_OF_MEMORY, "out of memory");
    // Pointers past 2 GiB come back as negative 32-bit integers.
    const pointer = this.module._malloc(Math.max(bytes, 1)) >>> 0;
    if (pointer === 0) throw new LibraryError(Status.OUT_OF_MEMORY, "out of memory");
    return pointer;
  }

  free(pointer) {
    this.module._free(pointer);
  }

  // Room for a width x height picture, to be filled through bytes(); with
  // `alpha` its fourth byte a pixel is alpha (TINTSORT_LAYOUT_RGBA_ALPHA). The
  // size is exact in a double's 53 bits up to the module's 2^32 bytes, and
  // any product past them stays past them.
  holdPicture(width, height, { alpha = false } = {}) {
    for (const side of [width, height]) {
      if (!Number.isInteger(side) || side < 0 || side > MAX_DIMENSION) {
        throw new RangeError(`width and height must be integers from 0 to ${MAX_DIMENSION}, not ${side}`);
      }
    }
    return new Picture(this, this.allocate((alpha ? 4 : 3) * width * height), width, height, alpha);
  }

  // The palette of `colors` entries (3 bytes each; 768 bytes at 256) of a
  // picture; `refined`: exact colours (a picture's own when it has no more,
  // fewer entries) and REFINE_PASSES passes of refinement, as the tintsort
  // program's. `progress(fraction)` returning true stops the call, which then
  // throws a LibraryError whose `cancelled` is set.
  quantize(picture, method, options = {}) {
    const entries = this.quantizePalette(picture, method, options);
    return entries.filter((_, i) => i % 4 !== 3);
  }

  // quantize's palette with each entry's alpha: 4 bytes an entry, as
  // tintsort_palette holds them (alpha 255 unless the picture has alpha).
  quantizePalette(picture, method, { sampleFactor = MIN_SAMPLE_FACTOR, colors = MAX_COLORS, refined = false, progress = null } = {}) {
    const palette = this.scratch + IMAGE_BYTES + OPTIONS_BYTES;
    this.call(progress, (image, options) => {
      this.setInt32(options + OPTIONS_FIELDS.sample_factor, sampleFactor);
      this.setInt32(options + OPTIONS_FIELDS.exact_colors, refined ? 1 : 0);
      this.setInt32(options + OPTIONS_FIELDS.refine_passes, refined ? REFINE_PASSES : 0);
      return this.module._tintsort_quantize_palette(this.describe(picture, image), 1, method, colors, options, palette);
    });
    return this.view(palette + PALETTE_FIELDS.entries, 4 * this.int32(palette)).slice();
  }

  // One index per pixel for a palette of 1 to 256 entries (3 bytes each).
  remap(picture, palette, dither, { progress = null } = {}) {
    const paletteCopy = this.scratch + IMAGE_BYTES + OPTIONS_BYTES;
    this.view(paletteCopy, palette.length).set(palette);
    return this.mapped(picture, progress, (image, options, indexes) =>
      this.module._tintsort_remap(image, paletteCopy, palette.length / 3, dither, options, indexes),
    );
  }

  // remap for a palette of 4 bytes an entry, the fourth alpha.
  remapPalette(picture, palette, dither, { progress = null } = {}) {
    const paletteCopy = this.scratch + IMAGE_BYTES + OPTIONS_BYTES;
    this.setInt32(paletteCopy + PALETTE_FIELDS.count, palette.length / 4);
    this.view(paletteCopy + PALETTE_FIELDS.entries, palette.length).set(palette);
    return this.mapped(picture, progress, (image, options, indexes) =>
      this.module._tintsort_remap_palette(image, paletteCopy, dither, options, indexes),
    );
  }

  // The indexes `work(image, options, indexes)` writes for `picture`.
  mapped(picture, progress, work) {
    const indexes = this.allocate(picture.pixelCount);
    try {
      this.call(progress, (image, options) => work(this.describe(picture, image), options, indexes));
      return this.view(indexes, picture.pixelCount).slice();
    } finally {
      this.free(indexes);
    }
  }

  // Fills the options, runs `work(image, options)` and turns its status into
  // a return or a LibraryError.
  call(progress, work) {
    const image = this.scratch;
    const options = this.scratch + IMAGE_BYTES;
    this.module._tintsort_options_init_sized(options, OPTIONS_BYTES);
    this.setInt32(options + OPTIONS_FIELDS.progress, progress ? this.callback : 0);
    this.listener = progress;
    this.listenerError = null;
    try {
      const status = work(image, options);
      if (this.listenerError) throw this.listenerError.error;
      if (status !== Status.OK) {
        throw new LibraryError(status, this.module.UTF8ToString(this.module._tintsort_status_string(status)));
      }
    } finally {
      this.listener = null;
      this.listenerError = null;
    }
  }

  describe(picture, image) {
    this.setInt32(image + IMAGE_FIELDS.pixels, picture.pointer);
    this.setInt32(image + IMAGE_FIELDS.width, picture.width);
    this.setInt32(image + IMAGE_FIELDS.height, picture.height);
    this.setInt32(image + IMAGE_FIELDS.stride, picture.channels * picture.width);
    this.setInt32(image + IMAGE_FIELDS.layout, picture.alpha ? LAYOUT_RGBA_ALPHA : LAYOUT_RGB);
    return image;
  }

  int32(pointer) {
    return new DataView(this.module.HEAPU8.buffer, pointer, 4).getInt32(0, true);
  }

  setInt32(pointer, value) {
    new DataView(this.module.HEAPU8.buffer, pointer, 4).setInt32(0, value, true);
  }
}
