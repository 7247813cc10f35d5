#!/usr/bin/env python3
"""Writes cmake/rastavo-code-order.ld: the functions a page run executes,
placed side by side at the start of the program's code.

    scripts/code-order.py [--bin build/release/rastavo] [--out cmake/rastavo-code-order.ld]

--bin names the program of a configured build; its link is run again in a
scratch folder without the order.

The kernel maps 64 KB of a program's code around every page it touches, so
hot functions scattered through 4.5 MB of code keep most of it resident.
This runs the program under valgrind's callgrind over a few corpus pages
(PNG and raw at 150 dpi, one page at 1 dpi, then the first page of a spread
of other corpus files at 72 dpi), collects every function of the program
that ran, in the order first seen, finds its section in the objects beside
the program (the libraries are built with -ffunction-sections), and writes a
linker script that puts those sections in one output section before the rest
of the code. Functions missing from the list still link; they only land
among the cold code. Run it again after large changes to the page loop; it
needs valgrind and the corpus, and takes a few minutes.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
FILES = [
    "pdfjs-tracemonkey_with_editable_annotations.pdf",
    "pdflib-us_constitution.pdf",
    "pdfcpu-itu-t81.pdf",
    "pdfcpu-GoForOptimization.pdf",
]
# (format, dpi, pages): what users run most, and the start-up of a tiny page.
RUNS = [("png", "150", "1-8"), ("raw", "150", "1-2"), ("raw", "1", "1")]
# Then the first page of every eighth corpus file at 72 dpi, whose further
# functions (shadings, annotations, other image kinds) follow the first
# group: a run of the files above touches none of them, and a run of other
# files finds its own code closer together than in the plain order.
SPREAD = 8

ENTRY = re.compile(r"^(ob|cob|fn|cfn)=\((\d+)\)(?: (.*))?$")


def executed_functions(profile, program):
    """Function names of `program` in a callgrind profile, first seen first."""
    objects, functions, found = {}, {}, []
    current_object = called_object = None
    with open(profile, errors="replace") as f:
        for line in f:
            m = ENTRY.match(line.rstrip("\n"))
            if not m:
                continue
            kind, key, name = m.groups()
            if kind in ("ob", "cob"):
                if name:
                    objects[key] = name
                if kind == "ob":
                    current_object, called_object = objects.get(key), None
                else:
                    called_object = objects.get(key)
                continue
            if name:
                functions[key] = name
            obj = current_object if kind == "fn" else (called_object or current_object)
            if kind == "cfn":
                called_object = None
            fn = functions.get(key)
            if obj and os.path.realpath(obj) == program and fn:
                # callgrind marks recursion levels as name'2, name'3...
                found.append(fn.split("'")[0])
    return found


def function_sections(build):
    """Name -> code sections of every function defined in the program's
    objects (a constructor's alias lives in its twin's section; a clone or
    a local function may have several)."""
    objects = glob.glob(os.path.join(build, "*.a")) + glob.glob(
        os.path.join(build, "CMakeFiles", "rastavo.dir", "**", "*.o"), recursive=True)
    sections = {}
    for obj in objects:
        listing = subprocess.run(["objdump", "-t", obj], check=True, capture_output=True, text=True).stdout
        for line in listing.splitlines():
            parts = line.split()
            # value flags... F section size name
            if len(parts) < 5 or "F" not in parts[1:-3] or not parts[-3].startswith(".text"):
                continue
            sections.setdefault(parts[-1], set()).add(parts[-3])
    return sections


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "rastavo"))
    ap.add_argument("--out", default=os.path.join(ROOT, "cmake", "rastavo-code-order.ld"))
    args = ap.parse_args()
    build = os.path.dirname(os.path.realpath(args.bin))
    sections = function_sections(build)
    if not sections:
        sys.exit("no objects with function sections in " + build)
    order, seen = [], set()
    with tempfile.TemporaryDirectory() as work:
        # valgrind names only functions inside the usual code section, so
        # the profile is taken of the program linked in the plain order.
        program = os.path.join(work, "rastavo")
        link = subprocess.run(["ninja", "-C", build, "-t", "commands", "rastavo"], check=True,
                              capture_output=True, text=True).stdout.strip().splitlines()[-1]
        link = re.sub(r"\s-Wl,-T,\S+", "", link).replace(" -o rastavo ", " -o %s " % program)
        subprocess.run(link, shell=True, check=True, cwd=build)
        others = sorted(f for f in os.listdir(CORPUS) if f.endswith(".pdf") and f not in FILES
                        and "bomb" not in f)[::SPREAD]
        runs = [(fmt, dpi, pages, name) for fmt, dpi, pages in RUNS for name in FILES]
        runs += [("png", "72", "1", name) for name in others]
        for fmt, dpi, pages, name in runs:
            src = os.path.join(CORPUS, name)
            if not os.path.exists(src):
                sys.exit("missing corpus file " + src)
            out = os.path.join(work, "pages")
            os.makedirs(out, exist_ok=True)
            profile = os.path.join(work, "callgrind.out")
            if os.path.exists(profile):
                os.remove(profile)
            # A damaged file of the spread may fail its page; what ran still
            # counts. The main files must render.
            subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                            "--callgrind-out-file=" + profile, program, "-o", out, "--dpi", dpi,
                            "--pages", pages, "--noprompt", "-f", fmt, src],
                           check=name in FILES, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=600)
            if not os.path.exists(profile):
                continue
            for fn in executed_functions(profile, program):
                for section in sorted(sections.get(fn, ())):
                    if section not in seen:
                        seen.add(section)
                        order.append(section)
    with open(args.out, "w") as f:
        f.write("/* Written by scripts/code-order.py: the functions a page run executes,\n"
                "   first seen first, side by side before the rest of the code. */\n")
        f.write("SECTIONS\n{\n  .text.hot :\n  {\n")
        for section in order:
            f.write("    *(%s)\n" % section)
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print("%d sections -> %s" % (len(order), args.out))


if __name__ == "__main__":
    main()
