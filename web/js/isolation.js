// SPDX-License-Identifier: MIT
// Shared memory, which lets the cancel button reach the library's progress
// callback inside a busy worker, needs a cross-origin-isolated page. A plain
// static server sends no such headers, so the page's service worker (sw.js)
// adds them to its own files; the first visit then reloads once under it.
// Where no service worker can run (not a secure context), cancelling falls
// back to replacing the worker.
const RELOADED = "tintsort-isolation-reload";

export async function isolate() {
  if (self.crossOriginIsolated || !("serviceWorker" in navigator) || !self.isSecureContext) return;
  try {
    await navigator.serviceWorker.register(new URL("../sw.js", import.meta.url), { scope: "../" });
    await navigator.serviceWorker.ready;
  } catch {
    return;
  }
  // Once only: a browser that ignores the headers must not reload forever.
  if (sessionStorage.getItem(RELOADED)) return;
  sessionStorage.setItem(RELOADED, "1");
  location.reload();
  await new Promise(() => {}); // the page goes away
}
