// SPDX-License-Identifier: MIT
// The library's C interface (include/tintsort.h) over one WebAssembly
// instance: pictures held in the module's memory as packed red-green-blue
// bytes, quantized into a 768-byte palette and remapped to palette indexes.

export const Method = Object.freeze({ BOX_SPLIT: 0, NETWORK: 1 });
export const Dither = Object.freeze({ NONE: 0, FLOYD_STEINBERG: 1, DAMPED: 2 });
export const PALETTE_BYTES = 768;
export const MAX_SAMPLE_FACTOR = 30;

const STATUS_OK = 0;
const STATUS_OUT_OF_MEMORY = 3;
const STATUS_CANCELLED = 4;
const LAYOUT_RGB = 0;

// wasm32 layouts of the interface's structs: 4-byte pointers, size_t and
// ptrdiff_t. tintsort_image: pixels, width, height, stride, layout.
const IMAGE_BYTES = 20;
const IMAGE_FIELDS = { pixels: 0, width: 4, height: 8, stride: 12, layout: 16 };
// tintsort_options: size, sample_factor, progress, progress_user.
const OPTIONS_BYTES = 16;
const OPTIONS_FIELDS = { size: 0, sampleFactor: 4, progress: 8, user: 12 };

// The progress callback's C type: int (*)(void*, double).
const PROGRESS_SIGNATURE = "iid";

// A call the library refused or that was stopped: `status` is its code,
// `message` the library's own sentence.
export class LibraryError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
    this.cancelled = status === STATUS_CANCELLED;
    this.outOfMemory = status === STATUS_OUT_OF_MEMORY;
  }
}

// Pixels in the module's memory; write them through bytes() before a call.
export class Picture {
  constructor(library, pointer, width, height) {
    this.library = library;
    this.pointer = pointer;
    this.width = width;
    this.height = height;
  }

  get pixelCount() {
    return this.width * this.height;
  }

  // A view of the 3 x width x height bytes, valid until the memory grows.
  bytes() {
    return this.library.view(this.pointer, 3 * this.pixelCount);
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
    // One callback for every call: it asks whoever listens now.
    this.callback = module.addFunction((user, fraction) => (this.listener && this.listener(fraction) ? 1 : 0), PROGRESS_SIGNATURE);
    this.scratch = this.allocate(IMAGE_BYTES + OPTIONS_BYTES + PALETTE_BYTES);
    this.version = module.UTF8ToString(module._tintsort_version_string());
  }

  view(pointer, length) {
    return this.module.HEAPU8.subarray(pointer, pointer + length);
  }

  allocate(bytes) {
    // Pointers past 2 GiB come back as negative 32-bit integers.
    const pointer = this.module._malloc(Math.max(bytes, 1)) >>> 0;
    if (pointer === 0) throw new LibraryError(STATUS_OUT_OF_MEMORY, "out of memory");
    return pointer;
  }

  free(pointer) {
    this.module._free(pointer);
  }

  // Room for a width x height picture, to be filled through bytes().
  holdPicture(width, height) {
    return new Picture(this, this.allocate(3 * width * height), width, height);
  }

  // The 768-byte palette of a picture. `progress(fraction)` returning true
  // stops the call, which then throws a LibraryError whose `cancelled` is set.
  quantize(picture, method, { sampleFactor = 1, progress = null } = {}) {
    const palette = this.scratch + IMAGE_BYTES + OPTIONS_BYTES;
    this.call(progress, (image, options) => {
      this.setInt32(options + OPTIONS_FIELDS.sampleFactor, sampleFactor);
      return this.module._tintsort_quantize(this.describe(picture, image), 1, method, options, palette);
    });
    return this.view(palette, PALETTE_BYTES).slice();
  }

  // One index per pixel for a palette of 1 to 256 entries (3 bytes each).
  remap(picture, palette, dither, { progress = null } = {}) {
    const entries = palette.length / 3;
    const paletteCopy = this.scratch + IMAGE_BYTES + OPTIONS_BYTES;
    const indexes = this.allocate(picture.pixelCount);
    try {
      this.view(paletteCopy, palette.length).set(palette);
      this.call(progress, (image, options) =>
        this.module._tintsort_remap(this.describe(picture, image), paletteCopy, entries, dither, options, indexes),
      );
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
    this.module._tintsort_options_init(options);
    if (this.int32(options + OPTIONS_FIELDS.size) !== OPTIONS_BYTES) {
      throw new Error("the module's tintsort_options is not the wasm32 layout this file knows");
    }
    this.setInt32(options + OPTIONS_FIELDS.progress, progress ? this.callback : 0);
    this.listener = progress;
    try {
      const status = work(image, options);
      if (status !== STATUS_OK) {
        throw new LibraryError(status, this.module.UTF8ToString(this.module._tintsort_status_string(status)));
      }
    } finally {
      this.listener = null;
    }
  }

  describe(picture, image) {
    this.setInt32(image + IMAGE_FIELDS.pixels, picture.pointer);
    this.setInt32(image + IMAGE_FIELDS.width, picture.width);
    this.setInt32(image + IMAGE_FIELDS.height, picture.height);
    this.setInt32(image + IMAGE_FIELDS.stride, 3 * picture.width);
    this.setInt32(image + IMAGE_FIELDS.layout, LAYOUT_RGB);
    return image;
  }

  int32(pointer) {
    return new DataView(this.module.HEAPU8.buffer, pointer, 4).getInt32(0, true);
  }

  setInt32(pointer, value) {
    new DataView(this.module.HEAPU8.buffer, pointer, 4).setInt32(0, value, true);
  }
}
