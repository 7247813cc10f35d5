#!/usr/bin/env python3
"""Checks that the library's layers only include downwards.

Reads every quoted #include of the source tree (tests/, bench/, tools/ and
examples/ sit above everything and may include anything), ranks each file by
the layer it lives in and fails on an include from a lower layer to a higher
one, unless an allowance below names it. The device core of the rasteriser
has a stricter rule of its own, and so has the editing engine: its modules
reach PDF objects through its object layer, not the object model's headers. It also reports include cycles (strongly
connected components of the graph of units, a unit being X.h with X.cpp,
within one folder) and fails when headers listed as forbidden include each
other again.

usage: check_layers.py [root] [--verbose]
"""

import os
import re
import sys

# Layers from the bottom up, by the order in which the subsystems build. The
# longest matching path prefix decides a file's layer; equal ranks are one
# layer. A prefix may name a single file.
LAYERS = [
    ("Common/", 10),
    ("Filters/", 20),
    ("ZIP/", 22),
    ("Expat/", 24),          # the XML parser reads through streams
    ("XMLParserGen/", 26),   # the data-binding runtime over the parser
    ("SDF/", 30),
    # The colour, image and font adaptors the PDF layer calls.
    ("CMS/", 40),
    ("Image/", 42),
    ("FontSupport/", 44),
    ("PDF/", 50),
    ("FDF/", 60),
    ("JS/", 62),
    ("EMF2PDF/", 70),
    ("Layout/", 80),
    # The flow output writes laid-out pages as PDF pages, over the flow engine.
    ("PDF/Layout/", 85),
    # Compound files and the binary Office translator read binary Office
    # files into in-memory Office Open XML packages, calling nothing of the
    # Office converters: the converters' file opener hands binary files to
    # them and converts what they give back, so the translator's reading sits
    # below the packages and the converters, though it is built after them.
    ("StructuredStorage/", 86),
    ("office_b2x/", 88),
    ("OPC/", 90),
    # The Office conversions in rooms, as their libraries link. Lowest the
    # Office layer's base: the Office file, its decryptor, the determinants,
    # options, base services and shape geometry (the root's other files
    # belong to the rooms named below).
    ("OOXML/", 92),
    ("OOXML/Base/", 92),
    ("OOXML/Geometry/", 92),
    ("OOXML/Options/", 92),
    # The schema binding the build generates, over the base.
    ("OOXML/schema/", 93),
    # The formula engine, which the shared routines link.
    ("OOXML/ExcelFormula/", 94),
    # The routines and records the converters share, and the built-in table
    # and pivot styles over their style records.
    ("OOXML/Common/", 95),
    ("OOXML/FlowStructsWord/", 95),
    ("OOXML/2003XML/", 95),
    ("OOXML/FlowTableBuilder.", 95),
    ("OOXML/FlowStructsExcel/", 95),
    ("OOXML/ExcelTableStyles/", 95),
    ("OOXML/FlowStructsPowerpoint/", 95),
    ("OOXML/PPTTableStyles/", 95),
    # The converters, one room each, with the converter base and the Office
    # file's services; they call one another (a workbook's charts, a slide's
    # drawings), so they are one layer.
    ("OOXML/Word/", 97),
    ("OOXML/Workbook/", 97),
    ("OOXML/Presentation/", 97),
    ("OOXML/DrawingML/", 97),
    ("OOXML/Charts/", 97),
    ("OOXML/Conversion/", 97),
    ("OOXML/FlowConverterBase.", 97),
    ("OOXML/OfficeFileServices.", 97),
    ("Qestra/", 110),
    # The conversion front door routes to every converter.
    ("Convert/", 120),
    ("Apps/", 130),
]

# (from prefix, to prefix, reason): includes that may run upwards.
ALLOWANCES = [
    ("Layout/FlowDocument/Hyphenator.cpp", "Qestra/global/",
     "the flow engine uses the hyphenator of the C utility library"),
    ("PDF/LayoutContentExporter.cpp", "Layout/FlowDocument/iContentHandler.h",
     "page content is replayed onto the flow engine's content-handler interface"),
    ("PDF/Korvane.cpp", "JS/JSFieldScriptHost.h",
     "the library's initialisation installs the script engine as the forms' script host"),
    ("PDF/PDFDocFDF.cpp", "FDF/",
     "a document's FDF and XFDF import and export use the FDF reader and writer"),
    ("OOXML/Base/EnumValueTable.cpp", "OOXML/schema/SchemaIds.h",
     "the enum tables name the schema's element ids, constants the build "
     "writes before any library compiles"),
    # Header-only records of a converter room that the shared records embed;
    # nothing of the room is linked through them. They are to move down to
    # the records that use them.
    ("OOXML/Common/DrawingMLText.", "OOXML/DrawingML/",
     "shape text is read in the drawing context and with the shape readers of DrawingML"),
    ("OOXML/Common/RunPropertiesToStyle.cpp", "OOXML/Word/FlowRunProperties.h",
     "run properties are a header-only record of the Word room"),
    ("OOXML/FlowStructsWord/WordParagraphRecords.h", "OOXML/Word/FlowRunProperties.h",
     "run properties are a header-only record of the Word room"),
    ("OOXML/FlowStructsExcel/FlowStyleRecords.h", "OOXML/Word/FlowRunProperties.h",
     "run properties are a header-only record of the Word room"),
    ("OOXML/FlowStructsExcel/FlowSheetRecords.h",
     "OOXML/Workbook/FlowConditionalFormattingRule.h",
     "a sheet's records hold its conditional-formatting rules"),
    ("OOXML/FlowStructsPowerpoint/", "OOXML/DrawingML/DrawingContext.h",
     "a slide's records hold the drawing context of its shapes"),
    ("OOXML/FlowStructsWord/FlowStructuredDocumentTag.cpp", "OOXML/DrawingML/DrawingMLShapes.h",
     "it reads the shapes it holds with the DrawingML room's shape readers"),
    ("OOXML/FlowStructsWord/WordDrawingAnchor.cpp", "OOXML/DrawingML/DrawingMLShapes.h",
     "it reads the shapes it holds with the DrawingML room's shape readers"),
]

# The rasteriser's device core works on pixels and paths only.
DEVICE_CORE = ["PDF/Render/" + u for u in (
    "Rasterizer", "BoundedRasterizer", "Blend", "ClipStack", "PathHinter",
    "ImageSampler", "SpotPlanes", "TransparencyGroup", "PaintSource")]
DEVICE_CORE_MAY_INCLUDE = ["Common/", "Filters/"]
DEVICE_CORE_RULE = ("the device core includes only device-core files, "
                    "Common/ and Filters/")

# Engine modules reach PDF objects through the engine's object layer: under
# the engine's folder only these files include the object model's headers.
ENGINE = "Qestra/"
OBJECT_MODEL = "SDF/"
ENGINE_OBJECT_ACCESS = [
    ("Qestra/xqd/xqobj-tovalis.", "the object layer itself"),
    ("Qestra/xqd/xqdoc.",
     "the engine document owns its library document: its objects, catalog, trailer and saving"),
    ("Qestra/xqd/xqpage-tovalis.",
     "the pages' library bridge: the content reader hands out the library's objects"),
    ("Qestra/xqd/xqfont-tovalis.", "creates engine fonts over the library's fonts"),
    ("Qestra/xqd/YzvFont.", "the engine font is a library font handle"),
    ("Qestra/global/FileAccess.cpp",
     "the utility library keeps its temporary files in the library's temporary folder"),
]
ENGINE_RULE = "engine files reach PDF objects through the object layer (Qestra/xqd/xqobj-tovalis.h)"

# Cycles between headers that must not come back.
FORBIDDEN_CYCLES = [
    {"SDF/Obj.h", "SDF/Name.h"},
]

ABOVE_ALL = ("tests/", "bench/", "tools/", "examples/")
SKIP_DIRS = {".git", "build", "scripts", "cmake"}
SOURCE_EXT = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    best = None
    for prefix, rank in LAYERS:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, rank)
    return best


def allowed(src, dst):
    return any(src.startswith(a) and dst.startswith(b) for a, b, _ in ALLOWANCES)


def unit_of(path):
    return os.path.splitext(path)[0]


def read_files(root):
    files = []
    for top in sorted(os.listdir(root)):
        full = os.path.join(root, top)
        if not os.path.isdir(full) or top in SKIP_DIRS or top + "/" in ABOVE_ALL:
            continue
        for d, dirs, names in os.walk(full):
            dirs[:] = sorted(x for x in dirs if x not in SKIP_DIRS)
            for n in sorted(names):
                if n.endswith(SOURCE_EXT):
                    files.append(os.path.relpath(os.path.join(d, n), root).replace(os.sep, "/"))
    return files


def resolve(root, known, src, spec):
    # A quoted include is looked up beside the including file, then from the root.
    near = os.path.normpath(os.path.join(os.path.dirname(src), spec)).replace(os.sep, "/")
    if near in known:
        return near
    flat = os.path.normpath(spec).replace(os.sep, "/")
    if flat in known:
        return flat
    # A header the build writes still belongs to its folder's layer.
    if layer_of(flat) is not None:
        return flat
    return None


def strongly_connected(nodes, edges):
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on.add(start)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                comp = set()
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.add(w)
                    if w == v:
                        break
                if len(comp) > 1:
                    out.append(comp)
    return out


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    verbose = "--verbose" in argv
    root = os.path.abspath(args[0]) if args else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    files = read_files(root)
    known = set(files)
    failures = []
    arrows = {}
    unit_edges = {}
    file_edges = {}
    for src in files:
        src_layer = layer_of(src)
        try:
            with open(os.path.join(root, src), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError as e:
            failures.append("%s: cannot read (%s)" % (src, e))
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            dst = resolve(root, known, src, m.group(1))
            if dst is None:
                continue
            where = "%s:%d: includes %s" % (src, number, dst)
            a, b = unit_of(src), unit_of(dst)
            if a != b and os.path.dirname(src) == os.path.dirname(dst):
                unit_edges.setdefault(a, set()).add(b)
            file_edges.setdefault(src, set()).add(dst)
            if src.startswith(ENGINE) and dst.startswith(OBJECT_MODEL):
                if not any(src.startswith(p) for p, _ in ENGINE_OBJECT_ACCESS):
                    failures.append("%s (%s)" % (where, ENGINE_RULE))
            if unit_of(src) in DEVICE_CORE and unit_of(dst) not in DEVICE_CORE and \
                    not any(dst.startswith(p) for p in DEVICE_CORE_MAY_INCLUDE):
                failures.append("%s (%s)" % (where, DEVICE_CORE_RULE))
            dst_layer = layer_of(dst)
            if src_layer is None or dst_layer is None or dst_layer[1] <= src_layer[1]:
                continue
            top_a, top_b = src.split("/")[0], dst.split("/")[0]
            if top_a == top_b:
                # Within a folder of rooms, the arrow runs between its rooms.
                top_a, top_b = src_layer[0].rstrip("/."), dst_layer[0].rstrip("/.")
            ok = allowed(src, dst)
            arrows.setdefault((top_a, top_b, ok), []).append(where)
            if not ok:
                failures.append("%s (layer %s is above %s)" % (where, dst_layer[0], src_layer[0]))

    nodes = sorted(set(unit_edges) | {w for v in unit_edges.values() for w in v})
    cycles = sorted(strongly_connected(nodes, unit_edges), key=lambda c: (-len(c), sorted(c)))
    file_nodes = sorted(set(file_edges) | {w for v in file_edges.values() for w in v})
    for comp in strongly_connected(file_nodes, file_edges):
        for bad in FORBIDDEN_CYCLES:
            if bad <= comp:
                failures.append("include cycle between %s" % ", ".join(sorted(bad)))

    for (a, b, ok), wheres in sorted(arrows.items()):
        print("%s %s -> %s: %d include(s)" % ("allowed" if ok else "UPWARD", a, b, len(wheres)))
        if verbose or not ok:
            for w in wheres:
                print("    " + w)
    if cycles:
        largest = cycles[0]
        print("include cycles: %d; largest %d units in %s/" %
              (len(cycles), len(largest), os.path.dirname(sorted(largest)[0])))
        if verbose:
            for comp in cycles:
                print("    %d: %s" % (len(comp), " ".join(sorted(comp))))
    else:
        print("include cycles: 0")
    if failures:
        print("layer check failed:", file=sys.stderr)
        for f in failures:
            print("  " + f, file=sys.stderr)
        return 1
    print("layer check passed: %d files" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
