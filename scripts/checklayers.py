#!/usr/bin/env python3
"""Checks that every project include keeps to the layers of the tree.

    scripts/checklayers.py [ROOT]
    scripts/checklayers.py --picture [ROOT]
    scripts/checklayers.py --check-picture FILE [ROOT]
    scripts/checklayers.py --write-picture FILE [ROOT]

Reads the `#include "..."` lines of every C/C++ source under ROOT (default: the top of this
tree): the files git tracks when ROOT is the top of a git work tree, else every such file under
ROOT outside build trees. Each include must name its file from the top of the tree
("hostkit/lineio.h"), and the folder a file is in (its first path component; everything under
tests/ is "tests") may include only from the folders below. Every breach is printed as
FILE:LINE: reason, and the check then fails.

--picture prints the layers and the arrows the includes really draw between them, as a Mermaid
flowchart (GitHub and most Markdown viewers render it; it reads as text too). The programs
around the product (tests, benchmarks, fuzz targets, docs) are left out: they may use anything.
--check-picture fails when the picture between the markers in FILE is not that one, and
--write-picture puts it there.
"""
import os
import re
import subprocess
import sys

# What each folder may include besides itself. None: anything.
ALLOWED = {
    "host": set(),
    "contract": {"host"},
    "src": {"host", "contract"},
    "hostkit": {"host", "contract"},
    "sim": {"host", "contract", "hostkit"},
    "uikit": {"host", "contract"},
    "hostcore": {"host", "contract", "hostkit", "sim", "uikit"},
    "zorvictl": {"host", "contract", "hostkit", "hostcore", "sim", "uikit"},
    "indi": {"host", "contract", "hostkit", "hostcore", "sim", "uikit"},
    "alpaca": {"host", "contract", "hostkit", "hostcore", "sim", "uikit"},
    "docs": {"uikit", "host", "contract"},
    "bench": None,
    "fuzz": None,
    "tests": None,
}
# The plug-in's own sources are for the plug-in and its tests alone, whatever the table allows.
PLUGIN_FOLDER = "src"
PLUGIN_INCLUDERS = ("src/", "tests/src/", "bench/", "fuzz/")

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def sources(root):
    """The C/C++ sources to check, as paths relative to root with forward slashes."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
        if top.returncode == 0 and os.path.samefile(top.stdout.strip(), root):
            listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, text=True, check=True)
            return sorted(p for p in listed.stdout.split("\0") if p.endswith(SOURCE_SUFFIXES))
    except OSError:
        pass  # no git: read the tree itself
    found = []
    for folder, subfolders, files in os.walk(root):
        # Hidden folders and build trees hold nothing of ours.
        subfolders[:] = [
            d for d in subfolders
            if not d.startswith(".") and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))
        ]
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


def layer(path):
    return path.split("/", 1)[0] if "/" in path else ""


def breach(root, source, included):
    """Why `source` may not include `included`, or None when it may."""
    here = layer(source)
    there = layer(included)
    if "/" not in included:
        beside = f"{os.path.dirname(source)}/{included}".lstrip("/")
        named = beside if os.path.isfile(os.path.join(root, beside)) else f"folder/{included}"
        return f'"{included}" is not named from the top of the tree (write it as "{named}")'
    if there not in ALLOWED:
        return f'"{included}" is in no layer of the tree'
    if here not in ALLOWED:
        where = f"{here}/" if here else "the top of the tree"
        return f"{where} is no layer of the tree (scripts/checklayers.py gives each folder its place)"
    if there == PLUGIN_FOLDER and not source.startswith(PLUGIN_INCLUDERS):
        return f'"{included}" is the plug-in\'s own: only {", ".join(PLUGIN_INCLUDERS[:-1])} and {PLUGIN_INCLUDERS[-1]} may include it'
    allowed = ALLOWED[here]
    if allowed is not None and there != here and there not in allowed:
        others = ", ".join(f"{f}/" for f in sorted(allowed)) or "nothing"
        return f'{here}/ may not include "{included}" ({here}/ includes only {here}/ and {others})'
    return None


# Where a document holds the picture: the lines between these two.
PICTURE_BEGIN = "<!-- layers picture: scripts/checklayers.py --write-picture -->"
PICTURE_END = "<!-- end of layers picture -->"
# Folders in the picture, top (what nothing else uses) to bottom.
PICTURE_ORDER = ["zorvictl", "indi", "alpaca", "hostcore", "sim", "uikit", "hostkit", "src", "contract", "host"]


def includes_of(root, files):
    """Every (source, line number, included) of the tree."""
    for source in files:
        if not os.path.isfile(os.path.join(root, source)):
            continue  # tracked, but removed from the working tree
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match:
                    yield source, number, match.group(1)


def picture(root):
    """The product's layers and the arrows its includes draw, as a Mermaid flowchart."""
    arrows = set()
    present = set()
    for source, _, included in includes_of(root, sources(root)):
        here, there = layer(source), layer(included)
        present.add(here)
        if here != there and here in PICTURE_ORDER and there in PICTURE_ORDER:
            arrows.add((here, there))
    lines = ["```mermaid", "flowchart TD"]
    # A layer that uses no other is drawn all the same.
    lines += [f"    {here}" for here in PICTURE_ORDER if here in present and not any(a == here for a, _ in arrows)
              and not any(b == here for _, b in arrows)]
    for here in PICTURE_ORDER:
        for there in PICTURE_ORDER:
            if (here, there) in arrows:
                lines.append(f"    {here} --> {there}")
    lines.append("```")
    return "\n".join(lines) + "\n"


def held_picture(document):
    """The picture between the markers of `document`'s text, or None when it has no markers."""
    begin = document.find(PICTURE_BEGIN)
    end = document.find(PICTURE_END)
    if begin < 0 or end < begin:
        return None
    return document[begin + len(PICTURE_BEGIN):end].strip("\n") + "\n"


def picture_command(mode, document_path, root):
    drawn = picture(root)
    if mode == "--picture":
        sys.stdout.write(drawn)
        return 0
    with open(document_path, encoding="utf-8") as text:
        document = text.read()
    held = held_picture(document)
    if held is None:
        print(f"{document_path}: no picture between {PICTURE_BEGIN} and {PICTURE_END}")
        return 1
    if mode == "--write-picture":
        begin = document.index(PICTURE_BEGIN) + len(PICTURE_BEGIN)
        end = document.index(PICTURE_END)
        with open(document_path, "w", encoding="utf-8") as text:
            text.write(document[:begin] + "\n" + drawn + document[end:])
        return 0
    if held != drawn:
        print(f"{document_path}: the layers picture is not what the includes draw; it should read:")
        sys.stdout.write(drawn)
        print(f"(scripts/checklayers.py --write-picture {document_path} puts it there)")
        return 1
    print(f"layers: the picture in {document_path} is what the includes draw")
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] in ("--picture", "--check-picture", "--write-picture"):
        mode = argv[1]
        rest = argv[2:] if mode == "--picture" else argv[3:]
        document_path = None if mode == "--picture" else argv[2]
        root = os.path.abspath(rest[0] if rest else os.path.join(os.path.dirname(__file__), ".."))
        return picture_command(mode, document_path, root)
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = sources(root)
    includes = 0
    problems = []
    for source, number, included in includes_of(root, files):
        includes += 1
        reason = breach(root, source, included)
        if reason:
            problems.append(f"{source}:{number}: {reason}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"layers: {len(problems)} include(s) out of place in {len(files)} sources")
        return 1
    print(f"layers: {includes} includes of {len(files)} sources keep to their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
