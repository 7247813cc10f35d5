#!/usr/bin/env python3
"""Writes the DrawingML preset shape table from the written preset blocks.

Reads the blocks of the 187 presets in the two notations of the shape
documents (the first 90 presets as bold lines followed by '- ' items, the
other 97 as '- **`name`**' list items with indented sub-items), checks the
totals of each half, and writes:

  OOXML/Geometry/PresetShapeTable.cpp     every preset's data, sorted by name
  OOXML/Geometry/PresetShapeBuilders.h    one final builder class per second-half preset
  OOXML/Geometry/PresetShapeBuilders.cpp  their constructors

Run by hand when the data must be made again; the build uses the committed
output.

Usage: tools/presetshapes/generate-preset-shapes.py [SPEC_DIR] [OUT_DIR]
"""
import os
import re
import sys

ARITY = {"MoveTo": 2, "LineTo": 2, "CurveTo": 6, "QuadraticBezier": 4,
         "ArcAngleTo": 4, "Close": 0, "End": 0, "NoFill": 0, "NoStroke": 0}
KIND = {"MoveTo": 0, "LineTo": 1, "CurveTo": 2, "QuadraticBezier": 3,
        "ArcAngleTo": 4, "Close": 5, "End": 6, "NoFill": 7, "NoStroke": 8}

# presets, adjust values, guides, paths, commands, point pairs
EXPECTED = {"first": (90, 142, 1208, 194, 1786, 1547),
            "second": (97, 158, 2413, 126, 1643, 1542)}


class BlockError(Exception):
    pass


def parse_formulas(text, sep, preset):
    text = text.strip()
    if text in ("none", "none."):
        return []
    if not text.endswith("."):
        raise BlockError(f"{preset}: formula list without full stop: {text!r}")
    body = text[:-1]
    entries = re.findall(r'(\S+) "([^"]*)"', body)
    rebuilt = sep.join(f'{n} "{f}"' for n, f in entries)
    if rebuilt != body:
        raise BlockError(f"{preset}: formula list not read whole: {body!r}")
    return entries


def parse_text_rect(text, preset):
    text = text.strip()
    if text == "none assigned (four empty texts).":
        return None
    if not text.endswith("."):
        raise BlockError(f"{preset}: text rectangle without full stop")
    parts = text[:-1].split(", ")
    if len(parts) != 4:
        raise BlockError(f"{preset}: text rectangle of {len(parts)} entries")
    if parts == ["-", "-", "-", "-"]:
        return None
    if "-" in parts:
        raise BlockError(f"{preset}: partly assigned text rectangle")
    return parts


PATH_HEAD = re.compile(r"Path (\d+)(?: \(width (\d+), height (\d+)\))?: (.*)$")


def parse_path(text, preset, number):
    m = PATH_HEAD.match(text.strip())
    if not m:
        raise BlockError(f"{preset}: unreadable path line {text!r}")
    if int(m.group(1)) != number:
        raise BlockError(f"{preset}: path {m.group(1)} where {number} was due")
    size = (m.group(2), m.group(3)) if m.group(2) else None
    body = m.group(4)
    if not body.endswith("."):
        raise BlockError(f"{preset}: path {number} without full stop")
    commands = []
    for item in body[:-1].split("; "):
        words = item.split(" ")
        name, coords = words[0], words[1:]
        if name not in ARITY:
            raise BlockError(f"{preset}: unknown command {name!r}")
        if len(coords) != ARITY[name] or any(c == "" for c in coords):
            raise BlockError(f"{preset}: {name} with {len(coords)} values")
        commands.append((name, coords))
    if not commands or commands[-1][0] != "End" or sum(c[0] == "End" for c in commands) != 1:
        raise BlockError(f"{preset}: path {number} does not end with one End")
    return {"size": size, "commands": commands}


def new_preset(name):
    return {"name": name, "adjust": [], "guides": [], "rect": None, "paths": [],
            "seen": set()}


def take_item(preset, label, rest, list_sep):
    name = preset["name"]
    if label == "Adjust values":
        preset["adjust"] = parse_formulas(rest, list_sep, name)
    elif label.startswith("Guides"):
        m = re.fullmatch(r"Guides(?: \((\d+)\))?", label)
        if not m:
            raise BlockError(f"{name}: unreadable label {label!r}")
        preset["guides"] = parse_formulas(rest, "; ", name)
        if m.group(1) is not None and int(m.group(1)) != len(preset["guides"]):
            raise BlockError(f"{name}: {len(preset['guides'])} guides where {m.group(1)} are counted")
    elif label == "Text rectangle":
        preset["rect"] = parse_text_rect(rest, name)
    elif label.startswith("Path"):
        preset["paths"].append(parse_path(label + ": " + rest, name, len(preset["paths"]) + 1))
    else:
        raise BlockError(f"{name}: unknown item {label!r}")
    key = "Path" if label.startswith("Path") else label.split(" (")[0]
    if key != "Path":
        if key in preset["seen"]:
            raise BlockError(f"{name}: item {key!r} twice")
        preset["seen"].add(key)


def split_item(line):
    # 'Label: rest' where the label is the text before the first ': '.
    label, sep, rest = line.partition(": ")
    if not sep:
        raise BlockError(f"unreadable item {line!r}")
    return label, rest


def read_first(text):
    """Blocks of the form **`name`** followed by '- ' items."""
    presets = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"\*\*`(\w+)`\*\*", lines[i])
        if not m:
            i += 1
            continue
        preset = new_preset(m.group(1))
        i += 1
        while i < len(lines) and lines[i] == "":
            i += 1
        while i < len(lines) and lines[i].startswith("- "):
            label, rest = split_item(lines[i][2:])
            take_item(preset, label, rest, "; ")
            i += 1
        presets.append(preset)
    return presets


def read_second(text):
    """List items '- **`name`**' with sub-items indented by four blanks."""
    presets = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"- \*\*`(\w+)`\*\*", lines[i])
        if not m:
            i += 1
            continue
        preset = new_preset(m.group(1))
        i += 1
        while i < len(lines) and lines[i].startswith("    - "):
            label, rest = split_item(lines[i][6:])
            take_item(preset, label, rest, ", ")
            i += 1
        presets.append(preset)
    return presets


def totals(presets):
    return (len(presets),
            sum(len(p["adjust"]) for p in presets),
            sum(len(p["guides"]) for p in presets),
            sum(len(p["paths"]) for p in presets),
            sum(len(path["commands"]) for p in presets for path in p["paths"]),
            sum(ARITY[c[0]] // 2 for p in presets for path in p["paths"] for c in path["commands"]))


def check(presets, half):
    got = totals(presets)
    if got != EXPECTED[half]:
        raise BlockError(f"{half} half: totals {got}, expected {EXPECTED[half]}")
    for p in presets:
        if not p["paths"]:
            raise BlockError(f"{p['name']}: no path")
    return got


def c_string(s):
    if any(ch in s for ch in '"\\') or any(ord(ch) < 32 or ord(ch) > 126 for ch in s):
        raise BlockError(f"text that needs escaping: {s!r}")
    return '"' + s + '"'


HEADER = "// Generated by tools/presetshapes/generate-preset-shapes.py; do not edit.\n"


def write_table(presets, path):
    formulas, coords, kinds, paths, rows = [], [], [], [], []
    for p in presets:
        first_adjust = len(formulas)
        formulas.extend(p["adjust"])
        first_guide = len(formulas)
        formulas.extend(p["guides"])
        first_path = len(paths)
        for path_data in p["paths"]:
            first_command, first_coord = len(kinds), len(coords)
            for name, values in path_data["commands"]:
                kinds.append(KIND[name])
                coords.extend(values)
            size = path_data["size"]
            paths.append((1 if size else 0, size[0] if size else "0", size[1] if size else "0",
                          first_command, len(kinds) - first_command,
                          first_coord, (len(coords) - first_coord) // 2))
        rows.append((p["name"], first_adjust, len(p["adjust"]), first_guide, len(p["guides"]),
                     p["rect"], first_path, len(p["paths"])))

    out = [HEADER,
           "// The geometry of the 187 DrawingML preset shapes, sorted by name: names,\n"
           "// formulas and coordinates as text, exactly as the definitions give them.\n",
           '#include "OOXML/Geometry/PresetShapeTable.h"\n\n',
           "namespace kyv {\nnamespace OOXML {\nnamespace {\n\n"]
    out.append("const PresetFormulaData kFormulas[] = {\n")
    for n, f in formulas:
        out.append(f"    {{{c_string(n)}, {c_string(f)}}},\n")
    out.append("};\n\n")
    out.append("const char* const kCoordinates[] = {\n")
    for i in range(0, len(coords), 8):
        out.append("    " + ", ".join(c_string(c) for c in coords[i:i + 8]) + ",\n")
    out.append("};\n\n")
    out.append("const UInt8 kCommandKinds[] = {\n")
    for i in range(0, len(kinds), 32):
        out.append("    " + ", ".join(str(k) for k in kinds[i:i + 32]) + ",\n")
    out.append("};\n\n")
    out.append("const PresetPathData kPaths[] = {\n")
    for row in paths:
        out.append("    {%d, %s.0, %s.0, %d, %d, %d, %d},\n" % row)
    out.append("};\n\n")
    out.append("const PresetShapeData kPresets[] = {\n")
    for name, fa, na, fg, ng, rect, fp, np_ in rows:
        if rect:
            rect_text = "true, {" + ", ".join(c_string(r) for r in rect) + "}"
        else:
            rect_text = 'false, {"", "", "", ""}'
        out.append(f"    {{{c_string(name)}, {fa}, {na}, {fg}, {ng}, {rect_text}, {fp}, {np_}}},\n")
    out.append("};\n\n")
    out.append("}  // namespace\n\n")
    out.append("const PresetShapeTable& GetPresetShapeTable() {\n"
               "  static const PresetShapeTable table{kPresets, sizeof(kPresets) / sizeof(kPresets[0]),\n"
               "                                     kFormulas, kPaths, kCommandKinds, kCoordinates};\n"
               "  return table;\n}\n\n")
    out.append("}  // namespace OOXML\n}  // namespace kyv\n")
    with open(path, "w") as f:
        f.write("".join(out))


def write_builders(names, header_path, source_path):
    h = [HEADER,
         "#pragma once\n"
         "// One builder class per preset of the second half of the preset set: its\n"
         "// constructor fills the record with the preset's geometry. The classes add\n"
         "// no members, so a record of any of them is used and destroyed as a\n"
         "// PresetShapeGeometry.\n",
         '#include "OOXML/Geometry/PresetShapeGeometry.h"\n\n',
         "namespace kyv {\nnamespace OOXML {\n\n"]
    c = [HEADER, '#include "OOXML/Geometry/PresetShapeBuilders.h"\n\n',
         '#include "OOXML/Geometry/PresetShapeTable.h"\n\n',
         "namespace kyv {\nnamespace OOXML {\n\n"]
    for n in names:
        h.append(f"class PresetShapeGeometry_{n} final : public PresetShapeGeometry {{\n"
                 f"public:\n  PresetShapeGeometry_{n}();\n}};\n\n")
        c.append(f"PresetShapeGeometry_{n}::PresetShapeGeometry_{n}()\n"
                 f"    : PresetShapeGeometry(std::string({c_string(n)})) {{\n"
                 f"  FillPresetShapeGeometry(*this, {c_string(n)});\n}}\n\n")
    h.append("// A new record of the builder class of name, or null when name is not one\n"
             "// of these presets.\n"
             "std::unique_ptr<PresetShapeGeometry> BuildSecondHalfPreset(std::string_view name);\n\n")
    c.append("namespace {\n\ntemplate <typename T>\nstd::unique_ptr<PresetShapeGeometry> Make() {\n"
             "  return std::make_unique<T>();\n}\n\n"
             "struct BuilderRow {\n  std::string_view name;\n"
             "  std::unique_ptr<PresetShapeGeometry> (*make)();\n};\n\n"
             "// Sorted by name.\nconst BuilderRow kBuilders[] = {\n")
    for n in sorted(names):
        c.append(f"    {{{c_string(n)}, &Make<PresetShapeGeometry_{n}>}},\n")
    c.append("};\n\n}  // namespace\n\n"
             "std::unique_ptr<PresetShapeGeometry> BuildSecondHalfPreset(std::string_view name) {\n"
             "  const BuilderRow* first = std::begin(kBuilders);\n"
             "  const BuilderRow* last = std::end(kBuilders);\n"
             "  const BuilderRow* it = std::lower_bound(\n"
             "      first, last, name, [](const BuilderRow& row, std::string_view key) { return row.name < key; });\n"
             "  if (it == last || it->name != name) return nullptr;\n"
             "  return it->make();\n}\n\n")
    h.append("}  // namespace OOXML\n}  // namespace kyv\n")
    c.append("}  // namespace OOXML\n}  // namespace kyv\n")
    c[1] = '#include "OOXML/Geometry/PresetShapeBuilders.h"\n\n#include <algorithm>\n#include <iterator>\n\n'
    with open(header_path, "w") as f:
        f.write("".join(h))
    with open(source_path, "w") as f:
        f.write("".join(c))


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: generate-preset-shapes.py FIRST_NOTATION.md SECOND_NOTATION.md [OUT_DIR]")
    out_dir = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.path.dirname(__file__), "../../OOXML/Geometry")
    with open(sys.argv[1]) as f:
        first = read_first(f.read())
    with open(sys.argv[2]) as f:
        second = read_second(f.read())
    try:
        t1 = check(first, "first")
        t2 = check(second, "second")
    except BlockError as e:
        sys.exit(f"error: {e}")
    everything = first + second
    names = [p["name"] for p in everything]
    if len(set(names)) != len(names):
        sys.exit("error: a preset is written twice")
    everything.sort(key=lambda p: p["name"])
    write_table(everything, os.path.join(out_dir, "PresetShapeTable.cpp"))
    write_builders([p["name"] for p in second], os.path.join(out_dir, "PresetShapeBuilders.h"),
                   os.path.join(out_dir, "PresetShapeBuilders.cpp"))
    labels = ("presets", "adjust values", "guides", "paths", "commands", "point pairs")
    for half, t in (("first", t1), ("second", t2)):
        print(f"{half} half: " + ", ".join(f"{v} {l}" for v, l in zip(t, labels)))


if __name__ == "__main__":
    try:
        main()
    except BlockError as e:
        sys.exit(f"error: {e}")
