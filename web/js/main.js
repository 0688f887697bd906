// SPDX-License-Identifier: MIT
// The page: a picture in, both quantizers run in their workers, the original
// and both results shown together, with their palettes, figures and files,
// and a summary line of both above the pictures.
import { Dither, MAX_COLORS, MAX_SAMPLE_FACTOR, MIN_COLORS, Method } from "./tintsort.js";
import { PaletteGrid } from "./palette_grid.js";
import { Quantizer } from "./quantizer.js";
import { ViewGroup, ZOOM_STEP } from "./views.js";
import { moduleBuild } from "./simd.js";
import { isolate } from "./isolation.js";
import { listenForPictures } from "./picture_input.js";

const $ = (selector, root = document) => root.querySelector(selector);

// Each card is titled by what it does: its method, with refined or classic palettes.
const METHODS = {
  oct: { method: Method.BOX_SPLIT, label: "Box split", palette: "the box-split palette",
    titles: { refined: "Refined box split", classic: "Classic box split" } },
  neu: { method: Method.NETWORK, label: "Network", palette: "the network palette",
    titles: { refined: "Refined network", classic: "Classic network" } },
};

const status = $("#status");
const viewers = $("#viewers");

// A captioned viewport for one picture, in `parent`.
function addViewer(parent, view, caption, description) {
  const figure = $("#viewer-template").content.firstElementChild.cloneNode(true);
  figure.dataset.view = view;
  $("figcaption", figure).textContent = caption;
  $(".viewport", figure).setAttribute("aria-label",
    `${description}. Arrow keys pan, plus and minus zoom, 0 fits, 1 shows actual pixels.`);
  parent.append(figure);
  return $(".viewport", figure);
}

const canvasOf = (view) => $(`[data-view="${view}"] canvas`);
const zoomLevel = $("#zoom-level");
const views = new ViewGroup(
  [
    addViewer(viewers, "original", "Original", "Original picture"),
    addViewer(viewers, "oct", "Box split", "Box split result"),
    addViewer(viewers, "neu", "Network", "Network result"),
  ],
  (scale) => (zoomLevel.value = `${Math.round(scale * 100)} %`),
);
const otherViews = new ViewGroup([addViewer($("#other-viewer"), "other", "", "The other picture, mapped")]);

// The picture shown: its file and a number that tells its pixels from others'.
let picture = null;
let pictureCount = 0;

function say(text) {
  status.textContent = text;
}

const DITHERS = { damped: Dither.DAMPED, fs: Dither.FLOYD_STEINBERG, none: Dither.NONE };

function settings() {
  const factor = Number($("#sample-factor").value);
  const colors = Number($("#colors").value);
  return {
    colors: Number.isInteger(colors) && colors >= MIN_COLORS && colors <= MAX_COLORS ? colors : null,
    background: $("#flatten").checked ? hexToRgb($("#background").value) : null,
    dither: DITHERS[$("#dither").value],
    refined: !$("#classic").checked,
    sampleFactor: Number.isInteger(factor) && factor >= 1 && factor <= MAX_SAMPLE_FACTOR ? factor : null,
  };
}

function hexToRgb(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

function sourceOf(file, id, background) {
  return { key: `${id} ${background ? background.join(",") : "transparency kept"}`, blob: file, background };
}

function draw(canvas, bitmap) {
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext("bitmaprenderer").transferFromImageBitmap(bitmap);
}

function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

const stem = (name) => name.replace(/\.[^.]*$/, "") || "picture";

const formatTime = (ms) => (ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`);
const formatPsnr = (psnr) => (Number.isFinite(psnr) ? `${psnr.toFixed(2)} dB` : "∞ (no difference)");
// A picture with alpha: the PSNR of its composites over black and over
// white, and their mean while both are finite.
function formatGrounds({ black, white }) {
  const db = (psnr) => (Number.isFinite(psnr) ? `${psnr.toFixed(2)} dB` : "∞");
  const both = `${db(black)} over black, ${db(white)} over white`;
  return Number.isFinite(black) && Number.isFinite(white) ? `${db((black + white) / 2)} (${both})` : both;
}
const psnrText = ({ psnr, grounds }) => (grounds ? formatGrounds(grounds) : formatPsnr(psnr));
// Decimal units, as file managers show sizes.
const formatBytes = (n) =>
  n < 1000 ? `${n} B` : n < 1e6 ? `${(n / 1000).toFixed(1)} kB` : `${(n / 1e6).toFixed(2)} MB`;

// What became of a result that is not shown, in a word.
const OUTCOMES = { running: "working…", cancelled: "cancelled", failed: "failed", idle: "–" };

// The line above the pictures, so that the numbers come before them: the
// original's size, and each result's PSNR, time, entries used and PNG size.
const summary = {
  section: $("#summary"),
  line(name) {
    return $(`[data-summary="${name}"]`, this.section);
  },
  // "Label: part · part", each part kept on one line.
  write(name, label, parts) {
    const strong = document.createElement("strong");
    strong.textContent = `${label}:`;
    const spans = parts.map((text) => Object.assign(document.createElement("span"), { textContent: text }));
    this.line(name).replaceChildren(strong, " ", ...spans.flatMap((span, i) => (i ? [" · ", span] : [span])));
  },
  original(file, width, height, alpha) {
    this.section.hidden = false;
    const parts = width ? [`${width} × ${height}`, formatBytes(file.size)] : [formatBytes(file.size)];
    if (alpha) parts.push(settings().background ? "transparency put over the background" : "transparency kept");
    this.write("original", "Original", parts);
  },
  result(card) {
    const { state } = card.card.dataset;
    const f = card.figures;
    const parts =
      state !== "done" ? [OUTCOMES[state]]
      : [psnrText(f), formatTime(f.time), `${f.used} entries`,
        f.pngBytes === null ? "PNG …" : `PNG ${formatBytes(f.pngBytes)}`];
    this.write(card.name, card.info.label, parts);
  },
};

// The page's status once no result is running: what became of both.
function sayOutcome() {
  const states = cards.map((c) => c.card.dataset.state);
  if (states.includes("running") || states.includes("failed")) return; // a failure has said its reason
  const name = picture.file.name;
  if (states.every((s) => s === "done")) say(`${name}: both results are ready.`);
  else if (states.every((s) => s === "cancelled")) say(`${name}: both results were cancelled.`);
  else say(`${name}: ${cards.map((c) => `${c.info.palette} ${c.card.dataset.state === "done" ? "is ready" : "was cancelled"}`).join("; ")}.`);
}

// One result's card: progress, figures, palette, downloads.
class ResultCard {
  constructor(name, build) {
    this.name = name;
    this.info = METHODS[name];
    const card = $("#result-template").content.firstElementChild.cloneNode(true);
    card.dataset.result = name;
    card.dataset.state = "idle";
    $(".results").append(card);
    this.card = card;
    this.progress = $("progress", card);
    this.statusLine = $(".result-status", card);
    this.cancelButton = $(".cancel", card);
    this.cancelButton.addEventListener("click", () => this.quantizer.cancel());
    const grid = $(".palette", card);
    this.grid = new PaletteGrid(grid, $(".swatch-info", card));
    this.downloads = [...card.querySelectorAll(".downloads button")];
    this.paletteButton = $('[data-file="act"]', card);
    this.bmpButton = $('[data-file="bmp"]', card);
    this.downloadsNote = $(".downloads-note", card);
    for (const button of this.downloads) button.addEventListener("click", () => this.quantizer.requestFile(button.dataset.file));
    this.otherInput = $(".other-file", card);
    this.otherInput.addEventListener("change", () => {
      const file = this.otherInput.files[0];
      this.otherInput.value = "";
      if (file && this.palette) other.map(file, this.palette, this.info.palette);
    });
    this.quantizer = new Quantizer(build, (message) => this.receive(message));
    this.figures = null;
    this.opaque = true;
    this.setTitle(settings().refined);
  }

  setTitle(refined) {
    const title = this.info.titles[refined ? "refined" : "classic"];
    $("h2", this.card).textContent = title;
    this.progress.setAttribute("aria-label", `${title}: progress`);
    this.cancelButton.setAttribute("aria-label", `Cancel the ${title}`);
    $(".downloads", this.card).setAttribute("aria-label", `Downloads of the ${title}`);
  }

  setState(state, text) {
    this.card.dataset.state = state;
    this.statusLine.textContent = text;
    const running = state === "running";
    this.cancelButton.disabled = !running;
    for (const button of this.downloads) button.disabled = state !== "done";
    // A 24-bit BMP holds no transparency.
    if (!this.opaque) this.bmpButton.disabled = true;
    this.downloadsNote.hidden = state !== "done" || this.opaque;
    this.otherInput.disabled = state !== "done";
    if (state === "cancelled" || state === "failed") this.grid.clear(OUTCOMES[state]);
    summary.result(this);
    if (!running) sayOutcome();
  }

  run(job) {
    this.palette = null;
    this.figures = null;
    this.opaque = true;
    this.setTitle(job.refined);
    this.grid.clear();
    for (const cell of this.card.querySelectorAll(".figures dd")) cell.textContent = "–";
    this.progress.value = 0;
    this.setState("running", "Starting…");
    this.quantizer.send({ type: "run", method: this.info.method, ...job, wantOriginal: this.name === "oct" });
  }

  receive(message) {
    switch (message.type) {
      case "decoded":
        if (message.original) draw(canvasOf("original"), message.original);
        views.setPicture(message.width, message.height);
        summary.original(picture.file, message.width, message.height, message.alpha);
        break;
      case "progress":
        this.progress.value = message.fraction;
        this.statusLine.textContent = `Working… ${Math.floor(message.fraction * 100)} %`;
        break;
      case "result":
        this.show(message);
        break;
      case "failed":
        this.progress.value = 0;
        this.setState(message.cancelled ? "cancelled" : "failed", message.reason);
        if (!message.cancelled) say(`${picture.file.name}: ${message.reason}`);
        break;
      case "encoded":
        this.figures.pngBytes = message.pngBytes;
        this.showPngSize();
        summary.result(this);
        break;
      case "file":
        save(message.blob, `${stem(picture.file.name)}-${this.name}.${message.extension}`);
        break;
    }
  }

  show(message) {
    this.palette = message.palette;
    draw(canvasOf(this.name), message.preview);
    views.setPicture(message.width, message.height);
    this.grid.show(message.palette, message.uses);
    $(".psnr", this.card).textContent = psnrText(message);
    $(".psnr", this.card).classList.toggle("grounds", message.grounds !== null);
    $(".palette-time", this.card).textContent = formatTime(message.paletteTime);
    $(".remap-time", this.card).textContent = formatTime(message.remapTime);
    const used = message.uses.filter((n) => n > 0).length;
    $(".used", this.card).textContent = String(used);
    this.figures = { psnr: message.psnr, grounds: message.grounds, time: (message.paletteTime ?? 0) + message.remapTime, used,
      pngBytes: null };
    this.opaque = message.opaque;
    this.paletteButton.textContent = message.paletteFile === "act" ? "Colour table (.act)" : "Palette (PNG)";
    this.showPngSize();
    this.progress.value = 1;
    this.setState("done", "Done.");
  }

  showPngSize() {
    showPngSize($(".png-size", this.card), this.figures.pngBytes, picture.file.size);
  }
}

// The size of a result's indexed PNG beside the original file's (exact bytes
// in `data-bytes`), or an ellipsis while it is encoded.
function showPngSize(cell, bytes, originalBytes) {
  cell.dataset.bytes = bytes ?? "";
  cell.textContent = bytes === null ? "…" : `${formatBytes(bytes)} (original ${formatBytes(originalBytes)})`;
}

// A second picture mapped with one result's palette.
const other = {
  section: $("#other"),
  quantizer: null,
  count: 0,
  map(file, palette, paletteName) {
    this.file = file;
    this.section.hidden = false;
    this.section.dataset.state = "running";
    $("#other-title").textContent = `${file.name}, mapped with ${paletteName}`;
    $("#other-status").textContent = "Working…";
    showPngSize($("#other-png-size"), null, file.size);
    for (const button of this.section.querySelectorAll(".downloads button")) button.disabled = true;
    const { background, dither } = settings();
    this.count += 1;
    this.quantizer.send({ type: "map", source: sourceOf(file, `other ${this.count}`, background), palette, dither });
  },
  receive(message) {
    if (message.type === "result") {
      draw(canvasOf("other"), message.preview);
      otherViews.setPicture(message.width, message.height);
      $("#other-psnr").textContent = psnrText(message);
      $("#other-time").textContent = formatTime(message.remapTime);
      $("#other-status").textContent = "Done.";
      this.section.dataset.state = "done";
      for (const button of this.section.querySelectorAll(".downloads button")) button.disabled = false;
      const bmp = $('[data-file="bmp"]', this.section);
      bmp.disabled = !message.opaque;
      bmp.title = message.opaque ? "" : "A 24-bit BMP holds no transparency.";
      $('[data-file="act"]', this.section).textContent = message.paletteFile === "act" ? "Colour table (.act)" : "Palette (PNG)";
    } else if (message.type === "encoded") {
      showPngSize($("#other-png-size"), message.pngBytes, this.file.size);
    } else if (message.type === "failed") {
      $("#other-status").textContent = `${this.file.name}: ${message.reason}`;
      this.section.dataset.state = "failed";
    } else if (message.type === "file") {
      save(message.blob, `${stem(this.file.name)}-mapped.${message.extension}`);
    }
  },
};

let cards = [];

function runAll(names = Object.keys(METHODS)) {
  if (!picture) return;
  const { background, dither, refined, sampleFactor, colors } = settings();
  if (sampleFactor === null) {
    say(`The sampling factor must be a whole number from 1 to ${MAX_SAMPLE_FACTOR}.`);
    return;
  }
  if (colors === null) {
    say(`The number of colours must be a whole number from ${MIN_COLORS} to ${MAX_COLORS}.`);
    return;
  }
  const source = sourceOf(picture.file, picture.id, background);
  for (const card of cards) if (names.includes(card.name)) card.run({ source, dither, refined, sampleFactor, colors });
  // After the runs: a run replaced is cancelled first, which reports.
  say(`${picture.file.name}: quantizing…`);
}

function openPicture(file) {
  pictureCount += 1;
  picture = { file, id: pictureCount };
  for (const view of ["original", "oct", "neu"]) canvasOf(view).width = 0;
  summary.original(file);
  runAll();
}

function setLayout() {
  viewers.dataset.layout = $('input[name="layout"]:checked').value;
  viewers.dataset.split = $("#split-result").value;
  viewers.style.setProperty("--split", `${$("#split-position").value}%`);
  views.fit();
}

function wireControls() {
  $("#sample-factor").max = MAX_SAMPLE_FACTOR;
  $("#colors").min = MIN_COLORS;
  $("#colors").max = MAX_COLORS;
  listenForPictures($("#file"), openPicture);
  $("#flatten").addEventListener("change", () => runAll());
  // Choosing a colour puts the transparency over it.
  $("#background").addEventListener("change", () => {
    $("#flatten").checked = true;
    runAll();
  });
  $("#dither").addEventListener("change", () => runAll());
  $("#classic").addEventListener("change", () => runAll());
  $("#colors").addEventListener("change", () => runAll());
  $("#sample-factor").addEventListener("change", () => runAll(["neu"]));
  for (const input of document.querySelectorAll('input[name="layout"], #split-result')) input.addEventListener("change", setLayout);
  $("#split-position").addEventListener("input", setLayout);
  $("#zoom-in").addEventListener("click", () => views.zoomBy(ZOOM_STEP));
  $("#zoom-out").addEventListener("click", () => views.zoomBy(1 / ZOOM_STEP));
  $("#zoom-fit").addEventListener("click", () => views.fit());
  $("#zoom-actual").addEventListener("click", () => views.zoomTo(1));
  for (const button of other.section.querySelectorAll(".downloads button")) {
    button.addEventListener("click", () => other.quantizer.requestFile(button.dataset.file));
  }
  setLayout();
}

async function start() {
  await isolate();
  const build = moduleBuild();
  cards = Object.keys(METHODS).map((name) => new ResultCard(name, build));
  other.quantizer = new Quantizer(build, (message) => other.receive(message));
  wireControls();
  const ready = await Promise.all([...cards.map((c) => c.quantizer.ready), other.quantizer.ready]);
  const cancelling = cards[0].quantizer.cancelsThroughCallback ? "the library's progress callback" : "restarting the worker";
  $("#build-info").textContent =
    `libtintsort ${ready[0].version}, WebAssembly ${build === "simd128" ? "with SIMD128" : "without SIMD"}; ` +
    `cancel works through ${cancelling}. Nothing is sent anywhere: every step runs in this page.`;
  document.documentElement.dataset.ready = build;
}

start();
