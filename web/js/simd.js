// SPDX-License-Identifier: MIT
// Which of the two modules this browser runs: the SIMD128 one, which also
// uses WebAssembly exception handling, where the engine validates a function
// with both; else the scalar one, which needs neither.

// (module (func (result v128) i32.const 0 i8x16.splat try catch_all end))
const SIMD128_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // magic, version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // types: () -> v128
  0x03, 0x02, 0x01, 0x00, // one function of type 0
  0x0a, 0x0c, 0x01, 0x0a, 0x00, // code: one body of 10 bytes, no locals
  0x41, 0x00, 0xfd, 0x0f, // i32.const 0, i8x16.splat
  0x06, 0x40, 0x19, 0x0b, // try (no result), catch_all, end
  0x0b, // end of the body
]);

export function moduleBuild() {
  return WebAssembly.validate(SIMD128_PROBE) ? "simd128" : "scalar";
}
