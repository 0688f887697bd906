# SPDX-License-Identifier: MIT
"""Every #include "..." of the source tree against docs/layout.md: the file
must belong to a row of the table, and what it includes to its own row or to
one its "uses" column names, above it. Prints each departure and exits 1.

    layout_includes.py SOURCE_DIR
"""
import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CODE = re.compile(r"`([^`]+)`")


class Row:
    def __init__(self, index, folder_cell, uses_cell):
        self.index = index
        self.name = folder_cell.strip()
        self.folders, self.files = [], []
        # "`lib/` `progress.h`, `image_view.*`" names files of lib/, not lib/ itself.
        folder, named_files = None, False
        for token in CODE.findall(folder_cell):
            if token.endswith("/"):
                if folder and not named_files:
                    self.folders.append(folder)
                folder, named_files = token, False
            elif "/" in token:
                self.files.append(token)
            else:
                self.files.append(folder + token)
                named_files = True
        if folder and not named_files:
            self.folders.append(folder)
        self.uses_cell = uses_cell

    def match(self, path):
        """How closely the row names `path`: 0 not at all, more the closer."""
        if any(fnmatch.fnmatchcase(path, f) for f in self.files):
            return 10000
        return max((len(f) for f in self.folders if path.startswith(f)), default=0)


def read_rows(layout):
    rows = []
    for line in open(layout, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not line.startswith("| `") or len(cells) != 3:
            continue
        rows.append(Row(len(rows), cells[0], cells[2]))
    return rows


def row_of(rows, path):
    best = max(rows, key=lambda r: r.match(path))
    return best if best.match(path) else None


def source_files(root):
    for directory, subdirs, names in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if not d.startswith((".", "build")) and d != "node_modules")
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root)


def allowed(rows, row, files):
    """The rows and the single files a row's "uses" column names."""
    cell = row.uses_cell
    if "anything above" in cell:
        return set(rows[: row.index]), set(), []
    used_rows, used_files, wrong = set(), set(), []
    for token in CODE.findall(cell):
        if token.endswith("/") and re.search(r"every\s+`" + re.escape(token) + "` folder", cell):
            used_rows |= {r for r in rows[: row.index] if any(f.startswith(token) for f in r.folders + r.files)}
        elif token.endswith("/"):
            named = [r for r in rows if token in r.folders]
            if not named:
                wrong.append(f"row {row.name}: uses {token}, which no row holds")
            used_rows |= set(named)
        else:
            named = [f for f in files if os.path.basename(f) == token]
            if len(named) != 1:
                wrong.append(f"row {row.name}: uses {token}, which names {len(named)} files")
            used_files |= set(named)
    for r in used_rows:
        if r.index > row.index:
            wrong.append(f"row {row.name}: uses {r.name}, a row below it")
    return used_rows, used_files, wrong


def resolve(files, path, included):
    """The file an include names: beside the includer, else the one file of
    the tree whose path ends with it."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
    if beside in files:
        return beside
    found = [f for f in files if f.endswith("/" + included)]
    return found[0] if len(found) == 1 else None


def main(root):
    rows = read_rows(os.path.join(root, "docs", "layout.md"))
    files = set(source_files(root))
    problems = []
    uses = {}
    for row in rows:
        used_rows, used_files, wrong = allowed(rows, row, files)
        uses[row.index] = (used_rows, used_files)
        problems += wrong
    for path in sorted(files):
        row = row_of(rows, path)
        if row is None:
            problems.append(f"{path}: in no row of docs/layout.md")
            continue
        used_rows, used_files = uses[row.index]
        text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        for included in INCLUDE.findall(text):
            target = resolve(files, path, included)
            if target is None:
                problems.append(f'{path}: #include "{included}" names no one file of the tree')
                continue
            target_row = row_of(rows, target)
            if target_row is row or target_row in used_rows or target in used_files:
                continue
            problems.append(f'{path} (row {row.name}): #include "{included}" is {target}, '
                            f"of row {target_row.name if target_row else '(none)'}, which its uses do not name")
    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(rows)} rows: {len(problems)} departures from docs/layout.md")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
