// SPDX-License-Identifier: MIT
// The three ways a picture comes in: the file input, a file dropped anywhere
// on the page, and a picture pasted from the clipboard.
export function listenForPictures(input, open) {
  input.addEventListener("change", () => {
    if (input.files[0]) open(input.files[0]);
  });
  // A picture from elsewhere: the input no longer names the one shown.
  const openOther = (file) => {
    input.value = "";
    open(file);
  };
  const root = document.documentElement;
  document.addEventListener("dragover", (event) => {
    if (![...event.dataTransfer.types].includes("Files")) return;
    event.preventDefault();
    root.classList.add("dropping");
  });
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) root.classList.remove("dropping");
  });
  document.addEventListener("drop", (event) => {
    root.classList.remove("dropping");
    const file = event.dataTransfer.files[0];
    if (!file) return;
    event.preventDefault();
    openOther(file);
  });
  document.addEventListener("paste", (event) => {
    const item = [...event.clipboardData.items].find((i) => i.kind === "file");
    if (!item) return;
    event.preventDefault();
    const file = item.getAsFile();
    // A pasted picture has a made-up name, often "image.png".
    openOther(new File([file], file.name || "pasted.png", { type: file.type }));
  });
}
