// SPDX-License-Identifier: MIT
// The wrapper's copies of the header's numbers (enum values, limits, the
// structs' wasm32 sizes and offsets) against tests/header_constants.c
// compiled with Emscripten, so that a change to tintsort.h cannot leave
// web/js/tintsort.js behind.
//   node --test web/test/header_test.mjs   (needs emcc)
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { before, describe, it } from "node:test";

import * as wrapper from "../js/tintsort.js";
import { repo } from "./support.mjs";

// Name to value, as the header's numbers are in a wasm32 module.
function headerNumbers() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tintsort-header-"));
  try {
    const program = path.join(dir, "header_constants.js");
    const source = path.join(repo, "tests/header_constants.c");
    // Emscripten's tools find their Node modules here.
    const env = { ...process.env, NODE_PATH: process.env.NODE_PATH ?? "/usr/share/nodejs" };
    const args = [`-I${path.join(repo, "include")}`, source, "-sSINGLE_FILE=1", "-sENVIRONMENT=node", "-o", program];
    const build = spawnSync("emcc", args, { encoding: "utf8", env });
    if (build.status !== 0) throw new Error(`emcc ${args.join(" ")}: ${build.stderr || build.error}`);
    const run = spawnSync(process.execPath, [program], { encoding: "utf8" });
    if (run.status !== 0) throw new Error(`${program}: ${run.stderr || run.error}`);
    return new Map(run.stdout.trim().split("\n").map((line) => line.split(" ")).map(([name, value]) => [name, Number(value)]));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The members of one of the header's enums or structs, by name.
function membersOf(numbers, type, prefix = "") {
  return Object.fromEntries(
    [...numbers].filter(([name]) => name.startsWith(`${type}.`)).map(([name, value]) => [name.slice(type.length + 1 + prefix.length), value]),
  );
}

describe("the wrapper's copies of the header", () => {
  let numbers;
  before(() => {
    numbers = headerNumbers();
  });

  it("enums: every member, by its name without the prefix", () => {
    assert.deepEqual({ ...wrapper.Status }, membersOf(numbers, "tintsort_status", "TINTSORT_"));
    assert.deepEqual({ ...wrapper.Method }, membersOf(numbers, "tintsort_method", "TINTSORT_METHOD_"));
    assert.deepEqual({ ...wrapper.Dither }, membersOf(numbers, "tintsort_dither", "TINTSORT_DITHER_"));
    assert.equal(wrapper.LAYOUT_RGB, numbers.get("tintsort_layout.TINTSORT_LAYOUT_RGB"));
    assert.equal(wrapper.LAYOUT_RGBA_ALPHA, numbers.get("tintsort_layout.TINTSORT_LAYOUT_RGBA_ALPHA"));
  });

  it("limits", () => {
    for (const name of ["OPAQUE", "PALETTE_BYTES", "MIN_SAMPLE_FACTOR", "MAX_SAMPLE_FACTOR", "MIN_COLORS", "MAX_COLORS", "REFINE_PASSES", "MAX_REFINE_PASSES", "MAX_THREADS"]) {
      assert.equal(wrapper[name], numbers.get(`TINTSORT_${name}`), name);
    }
  });

  it("structs: sizes and every field's offset", () => {
    assert.equal(wrapper.IMAGE_BYTES, numbers.get("tintsort_image"));
    assert.deepEqual({ ...wrapper.IMAGE_FIELDS }, membersOf(numbers, "tintsort_image"));
    assert.equal(wrapper.OPTIONS_BYTES, numbers.get("tintsort_options"));
    assert.deepEqual({ ...wrapper.OPTIONS_FIELDS }, membersOf(numbers, "tintsort_options"));
    assert.equal(wrapper.PALETTE_STRUCT_BYTES, numbers.get("tintsort_palette"));
    assert.deepEqual({ ...wrapper.PALETTE_FIELDS }, membersOf(numbers, "tintsort_palette"));
  });
});
