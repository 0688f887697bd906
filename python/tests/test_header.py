# SPDX-License-Identifier: MIT
"""The package's copies of the header's numbers (limits, enum values, the
structs' sizes and offsets) equal the header's as this machine's C compiler
sees them, so that a change to tintsort.h cannot leave the package behind."""

from __future__ import annotations

import ctypes
import os
import re
import subprocess

import pytest

from tintsort import _library

from conftest import REPOSITORY

HEADER = REPOSITORY / "include" / "tintsort.h"
# Prints every number of the header; the Node suite reads it too.
PRINTER = REPOSITORY / "tests" / "header_constants.c"
PREFIX = "TINTSORT_"
# Header macros the package has no use for: it reads the version from the
# library, only reads palettes, whose entries the library makes opaque, and
# leaves the damped dither's constants to the library.
UNUSED = {"TINTSORT_PALETTE_BYTES", "TINTSORT_OPAQUE", "TINTSORT_DAMPED_QUIET", "TINTSORT_DAMPED_KNEE", "TINTSORT_DAMPED_STRENGTH",
          "TINTSORT_DAMPED_LIMIT", "TINTSORT_DAMPED_SMOOTH", "TINTSORT_DAMPED_BUSY_KNEE", "TINTSORT_DAMPED_GRAIN",
          "TINTSORT_DAMPED_CURVE", "TINTSORT_DAMPED_GRAIN_QUIET", "TINTSORT_DAMPED_GRAIN_KNEE", "TINTSORT_VERSION_MINOR",
          "TINTSORT_VERSION_PATCH", "TINTSORT_VERSION_NUMBER"}
STRUCTS = {"tintsort_image": _library.Image, "tintsort_options": _library.Options, "tintsort_palette": _library.Palette}


@pytest.fixture(scope="module")
def header(tmp_path_factory) -> dict[str, int]:
    """Name to value, as the printer compiled for this machine gives them."""
    program = tmp_path_factory.mktemp("header") / "header_constants"
    compiler = os.environ.get("CC", "cc")
    subprocess.run([compiler, "-std=c99", f"-I{HEADER.parent}", str(PRINTER), "-o", str(program)], check=True)
    lines = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout.splitlines()
    return {name: int(value) for name, value in (line.split() for line in lines)}


def defined_names() -> set[str]:
    """Every number the header defines, read from its text: macros with a
    numeric value, enum members, structs and their fields."""
    text = re.sub(r"/\*.*?\*/", "", HEADER.read_text(), flags=re.S)
    names = set(re.findall(r"^#define (TINTSORT_[A-Z0-9_]+)[ \t]+(?:\\\n\s*)?[(0-9]", text, re.M))
    for kind, type_name, body in re.findall(r"typedef (enum|struct) (tintsort_\w+) \{(.*?)\} \2;", text, re.S):
        members = re.findall(r"(TINTSORT_\w+) =", body) if kind == "enum" else re.findall(r"(\w+)(?:\[\w+\])*;", body)
        names.update(f"{type_name}.{member}" for member in members)
        if kind == "struct":
            names.add(type_name)
    return names


def test_the_printer_names_everything_the_header_defines(header):
    assert set(header) == defined_names()


def test_macros_and_enum_values_are_the_headers(header):
    copies = {name: value for name, value in header.items() if name.startswith(PREFIX) and name not in UNUSED}
    members = {name.split(".")[1]: value for name, value in header.items() if ".TINTSORT_" in name}
    assert copies.pop("TINTSORT_VERSION_MAJOR") == _library._MAJOR_VERSION
    for name, value in {**copies, **members}.items():
        assert getattr(_library, name.removeprefix(PREFIX), None) == value, name


@pytest.mark.parametrize("type_name", STRUCTS)
def test_structures_are_laid_out_as_the_headers(header, type_name):
    structure = STRUCTS[type_name]
    fields = [name.split(".")[1] for name in header if name.startswith(f"{type_name}.")]
    assert [field for field, _ in structure._fields_] == fields
    assert {field: getattr(structure, field).offset for field in fields} == {
        field: header[f"{type_name}.{field}"] for field in fields
    }
    assert ctypes.sizeof(structure) == header[type_name]
