// SPDX-License-Identifier: MIT
// The page's side of one worker (worker.js): jobs sent with a number, their
// messages handed to `onMessage` only while they are the current job, and
// cancellation through the library's progress callback where the page can
// share memory with its workers, else by replacing the worker.
export class Quantizer {
  constructor(build, onMessage) {
    this.build = build;
    this.onMessage = onMessage;
    this.job = 0;
    this.cancelled = 0;
    this.running = false;
    // The callback reads the number of the last cancelled job from here.
    this.cancelFlag = typeof SharedArrayBuffer === "function" && self.crossOriginIsolated ? new SharedArrayBuffer(4) : null;
    this.start();
  }

  get cancelsThroughCallback() {
    return this.cancelFlag !== null;
  }

  start() {
    this.worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
    this.worker.onmessage = ({ data }) => this.receive(data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.receive({ type: "failed", job: this.job, cancelled: false, reason: `The worker stopped: ${event.message}` });
    };
    this.ready = new Promise((resolve) => (this.resolveReady = resolve));
    this.worker.postMessage({ type: "init", build: this.build, cancelFlag: this.cancelFlag });
  }

  receive(data) {
    if (data.type === "ready") {
      this.resolveReady(data);
      return;
    }
    // A replaced job's late news, or a cancelled job's result that was
    // finished before the cancel reached it.
    if (data.job !== this.job || (data.job === this.cancelled && data.type !== "failed")) return;
    if (data.type === "result" || data.type === "failed") this.running = false;
    this.onMessage(data);
  }

  // Starts a job (run or map) after cancelling the one running; returns its number.
  send(message, transfer = []) {
    this.cancel();
    this.job += 1;
    this.running = true;
    this.worker.postMessage({ ...message, job: this.job }, transfer);
    return this.job;
  }

  cancel() {
    if (!this.running) return;
    this.running = false;
    this.cancelled = this.job;
    if (this.cancelFlag) {
      Atomics.store(new Int32Array(this.cancelFlag), 0, this.job);
    } else {
      // Without shared memory nothing reaches a busy worker: a new one
      // takes its place, and the decoded picture goes with the old one.
      this.worker.terminate();
      this.start();
    }
    this.onMessage({ type: "failed", job: this.job, cancelled: true, reason: "Cancelled." });
  }

  // Asks for a file of the current job's result; it comes as a "file" message.
  requestFile(kind) {
    this.worker.postMessage({ type: "file", job: this.job, kind });
  }
}
