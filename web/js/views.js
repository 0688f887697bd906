// SPDX-License-Identifier: MIT
// Viewports that zoom and pan together, shaped like their picture (the style
// sheet bounds that): one scale and offset for every canvas of a group, set as a CSS transform so that no pixel is redrawn, and
// pixels drawn as squares (image-rendering: pixelated) down to single ones.
// Mouse wheel and pinch zoom about the pointer, dragging pans; on a focused
// viewport the arrow keys pan, + and - zoom, 0 fits and 1 shows actual pixels.
const MIN_SCALE = 1 / 64;
const MAX_SCALE = 64; // one picture pixel 64 screen pixels wide
export const ZOOM_STEP = 2;
const WHEEL_STEP = 1.2;
const PAN_FRACTION = 0.1; // of the viewport, per arrow key

export class ViewGroup {
  // `viewports`: elements each holding one canvas; `onZoom(scale)` is told
  // every new scale.
  constructor(viewports, onZoom = () => {}) {
    this.viewports = viewports;
    this.onZoom = onZoom;
    this.width = 0;
    this.height = 0;
    this.scale = 1;
    this.x = 0;
    this.y = 0;
    for (const viewport of viewports) this.listen(viewport);
    // A viewport that changes size shows the whole picture again.
    this.frameWidth = 0;
    new ResizeObserver(() => {
      const { width } = this.frame();
      if (width !== this.frameWidth) this.fit();
      this.frameWidth = width;
    }).observe(viewports[0]);
  }

  // The picture size every canvas of the group shows; the viewports take its
  // shape and the view fits it.
  setPicture(width, height) {
    const changed = width !== this.width || height !== this.height;
    this.width = width;
    this.height = height;
    if (!changed) return;
    for (const viewport of this.viewports) viewport.style.setProperty("--picture-aspect", `${width} / ${height}`);
    this.fit();
  }

  // The size of the viewport that is laid out (others may be hidden).
  frame() {
    const shown = this.viewports.find((v) => v.offsetWidth > 0) ?? this.viewports[0];
    return { width: shown.clientWidth, height: shown.clientHeight };
  }

  fit() {
    const { width, height } = this.frame();
    if (!this.width || !this.height || !width || !height) return;
    this.scale = clamp(Math.min(width / this.width, height / this.height), MIN_SCALE, MAX_SCALE);
    this.x = (width - this.width * this.scale) / 2;
    this.y = (height - this.height * this.scale) / 2;
    this.apply();
  }

  // Zooms to `scale` keeping the picture point under (cx, cy) in place;
  // without a point, about the viewport's centre.
  zoomTo(scale, cx, cy) {
    const { width, height } = this.frame();
    const px = cx ?? width / 2;
    const py = cy ?? height / 2;
    const next = clamp(scale, MIN_SCALE, MAX_SCALE);
    this.x = px - ((px - this.x) * next) / this.scale;
    this.y = py - ((py - this.y) * next) / this.scale;
    this.scale = next;
    this.apply();
  }

  zoomBy(factor, cx, cy) {
    this.zoomTo(this.scale * factor, cx, cy);
  }

  panBy(dx, dy) {
    this.x += dx;
    this.y += dy;
    this.apply();
  }

  apply() {
    // Whole screen pixels, so that a zoomed pixel's edges stay sharp.
    const transform = `translate(${Math.round(this.x)}px, ${Math.round(this.y)}px) scale(${this.scale})`;
    for (const viewport of this.viewports) {
      const { style } = viewport.querySelector("canvas");
      style.transform = transform;
      style.setProperty("--scale", this.scale);
    }
    this.onZoom(this.scale);
  }

  listen(viewport) {
    viewport.addEventListener(
      "wheel",
      (event) => {
        event.preventDefault();
        const box = viewport.getBoundingClientRect();
        this.zoomBy(event.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP, event.clientX - box.left, event.clientY - box.top);
      },
      { passive: false },
    );
    const pointers = new Map();
    viewport.addEventListener("pointerdown", (event) => {
      viewport.setPointerCapture(event.pointerId);
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    });
    viewport.addEventListener("pointermove", (event) => {
      const last = pointers.get(event.pointerId);
      if (!last) return;
      if (pointers.size === 2) {
        // Pinch: the change of the distance between two fingers.
        const other = [...pointers].find(([id]) => id !== event.pointerId)[1];
        const before = Math.hypot(last.x - other.x, last.y - other.y);
        const after = Math.hypot(event.clientX - other.x, event.clientY - other.y);
        const box = viewport.getBoundingClientRect();
        if (before > 0) this.zoomBy(after / before, (event.clientX + other.x) / 2 - box.left, (event.clientY + other.y) / 2 - box.top);
      } else {
        this.panBy(event.clientX - last.x, event.clientY - last.y);
      }
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    });
    const release = (event) => pointers.delete(event.pointerId);
    viewport.addEventListener("pointerup", release);
    viewport.addEventListener("pointercancel", release);
    viewport.addEventListener("keydown", (event) => {
      const { width, height } = this.frame();
      const actions = {
        ArrowLeft: () => this.panBy(width * PAN_FRACTION, 0),
        ArrowRight: () => this.panBy(-width * PAN_FRACTION, 0),
        ArrowUp: () => this.panBy(0, height * PAN_FRACTION),
        ArrowDown: () => this.panBy(0, -height * PAN_FRACTION),
        "+": () => this.zoomBy(ZOOM_STEP),
        "=": () => this.zoomBy(ZOOM_STEP),
        "-": () => this.zoomBy(1 / ZOOM_STEP),
        0: () => this.fit(),
        1: () => this.zoomTo(1),
      };
      const action = actions[event.key];
      if (action && !event.ctrlKey && !event.metaKey && !event.altKey) {
        event.preventDefault();
        action();
      }
    });
  }
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}
