// SPDX-License-Identifier: MIT
// A palette of up to 256 entries as a 16 x 16 grid of swatches, entry 0 at
// the top left, row by row; the places past the last entry stay empty. One
// swatch is in the tab order at a time; the arrow keys, Home and End move
// through the entries. The swatch under the pointer or with the focus is
// described (index, hex value, alpha unless opaque, share of the pixels) in
// `info`; entries that are not opaque show over a checkerboard. Without a
// palette the grid may say why (a note such as "cancelled"). Palettes are 4
// bytes an entry, the fourth alpha.
import { OPAQUE } from "./tintsort.js";

const SIDE = 16;

const hex = (palette, i) =>
  "#" + [0, 1, 2].map((c) => palette[4 * i + c].toString(16).padStart(2, "0")).join("").toUpperCase();
const alphaOf = (palette, i) => palette[4 * i + 3];

export class PaletteGrid {
  constructor(element, info) {
    this.element = element;
    this.info = info;
    this.cells = [];
    this.active = 0;
    this.hint = info.textContent; // shown while no palette is
    for (let row = 0; row < SIDE; ++row) {
      const line = document.createElement("div");
      line.setAttribute("role", "row");
      for (let column = 0; column < SIDE; ++column) {
        const index = row * SIDE + column;
        const cell = document.createElement("div");
        cell.setAttribute("role", "gridcell");
        cell.className = "swatch";
        cell.tabIndex = index === 0 ? 0 : -1;
        cell.addEventListener("pointerenter", () => this.describe(index));
        cell.addEventListener("focus", () => this.describe(index));
        cell.addEventListener("click", () => index < this.count && this.moveTo(index));
        line.append(cell);
        this.cells.push(cell);
      }
      element.append(line);
    }
    element.addEventListener("keydown", (event) => this.key(event));
    this.clear();
  }

  clear(note = "") {
    this.palette = null;
    this.count = SIDE * SIDE;
    this.element.dataset.note = note;
    this.element.setAttribute("aria-label", `Palette: ${note || "none yet"}`);
    this.info.textContent = this.hint;
    for (const cell of this.cells) {
      cell.classList.remove("unused", "see-through");
      cell.style.backgroundColor = "";
      cell.removeAttribute("title");
      cell.setAttribute("aria-label", "empty");
    }
  }

  // `uses[i]`: the pixels mapped to entry i.
  show(palette, uses) {
    this.palette = palette;
    this.uses = uses;
    this.total = uses.reduce((a, b) => a + b, 0);
    this.element.dataset.note = "";
    this.count = palette.length / 4;
    const rows = Math.ceil(this.count / SIDE);
    this.element.setAttribute("aria-label", `Palette, ${this.count} entries in ${rows} row${rows === 1 ? "" : "s"}`);
    if (this.active >= this.count) this.moveTo(0, false);
    this.cells.forEach((cell, i) => {
      cell.classList.toggle("empty", i >= this.count);
      cell.classList.toggle("see-through", i < this.count && alphaOf(palette, i) !== OPAQUE);
      if (i >= this.count) {
        cell.style.backgroundColor = "";
        cell.removeAttribute("title");
        cell.setAttribute("aria-label", "empty");
        cell.classList.remove("unused");
        return;
      }
      if (alphaOf(palette, i) === OPAQUE) cell.style.backgroundColor = hex(palette, i);
      else {
        cell.style.backgroundColor = "";
        cell.style.setProperty("--entry", `rgb(${[0, 1, 2].map((c) => palette[4 * i + c]).join(" ")} / ${alphaOf(palette, i) / OPAQUE})`);
      }
      cell.title = this.text(i);
      cell.setAttribute("aria-label", this.text(i));
      cell.classList.toggle("unused", uses[i] === 0);
    });
  }

  text(i) {
    const share = this.total ? (100 * this.uses[i]) / this.total : 0;
    const usage = this.uses[i] === 0 ? "unused" : `${share < 0.01 ? "< 0.01" : share.toFixed(2)} % of the pixels`;
    const alpha = alphaOf(this.palette, i);
    const seeThrough = alpha === 0 ? ", transparent" : alpha === OPAQUE ? "" : `, alpha ${alpha}`;
    return `Entry ${i}: ${hex(this.palette, i)}${seeThrough}, ${usage}`;
  }

  describe(i) {
    if (this.palette && i < this.count) this.info.textContent = this.text(i);
  }

  moveTo(i, focus = true) {
    this.cells[this.active].tabIndex = -1;
    this.active = i;
    this.cells[i].tabIndex = 0;
    if (focus) this.cells[i].focus();
  }

  key(event) {
    const moves = {
      ArrowLeft: -1,
      ArrowRight: 1,
      ArrowUp: -SIDE,
      ArrowDown: SIDE,
      Home: -(this.active % SIDE),
      End: SIDE - 1 - (this.active % SIDE),
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const next = this.active + moves[event.key];
    if (next >= 0 && next < this.count) this.moveTo(next);
  }
}
