#!/usr/bin/env python3
"""Writes the built-in presentation table-style families and their styles.

Reads the catalogue of the 74 identifiers with their families and colour
functions, and each family's body table (part, text, borders, fill); checks
the totals (74 styles, 15 families, 59 variants) and each family's count of
colour-function calls against the number its text gives, and writes:

  OOXML/PPTTableStyles/PresetTableStyleData.cpp     the rows
  OOXML/PPTTableStyles/PresetTableStyleClasses.h    the 74 classes
  OOXML/PPTTableStyles/PresetTableStyleClasses.cpp  their constructors and the registry
  tests/data/ooxml/preset-ppt-table-styles.txt      per family: calls and body in words

Run by hand when the data must be made again; the build uses the committed
output.

Usage: tools/tablestyles/generate-ppt-table-styles.py [SPEC_DIR] [REPO_DIR]
"""
import os
import re
import sys

SCHEME = ["bg1", "tx1", "bg2", "tx2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
          "hlink", "folHlink", "phClr", "dk1", "lt1", "dk2", "lt2"]
PARTS = ["wholeTbl", "band1H", "band2H", "band1V", "band2V", "lastCol", "firstCol", "lastRow", "firstRow",
         "neCell", "nwCell", "seCell", "swCell", "tblBg"]
# Codes the colour function sees.
PART_CODES = {"wholeTbl": 0, "tblBg": 1, "band1H": 2, "band2H": 3, "band1V": 4, "band2V": 5, "lastCol": 6,
              "firstCol": 7, "lastRow": 8, "firstRow": 9, "neCell": 10, "nwCell": 11, "seCell": 12, "swCell": 13}
EDGES = ["left", "right", "top", "bottom", "insideH", "insideV"]
MODIFIERS = ["alpha", "alphaMod", "alphaOff", "blue", "blueMod", "blueOff", "comp", "gamma", "gray", "green",
             "greenMod", "greenOff", "hue", "hueMod", "hueOff", "inv", "invGamma", "lum", "lumMod", "lumOff",
             "red", "redMod", "redOff", "sat", "satMod", "satOff", "shade", "tint"]
PRESET_COLOURS = ["black"]
COMPOUNDS = ["sng", "dbl"]
FONT_COLLECTIONS = ["minor", "major"]
NUMBER_WORDS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"]
NO_PART = ("none", "(not in this kind of part)", "(no text style in this part kind)",
           "(no border set in this part kind)")


class CatalogueError(Exception):
    pass


def colour(text):
    """('scheme'|'srgb'|'preset'|'none', through, value, modifier, modifier value)."""
    text = text.strip()
    mod = None
    m = re.fullmatch(r"(.+?), (\w+) (\d+)", text)
    if m and m.group(2) in MODIFIERS:
        text, mod = m.group(1), (m.group(2), int(m.group(3)))
    m = re.fullmatch(r"C\((\w+)\)", text)
    if m:
        if m.group(1) not in SCHEME:
            raise CatalogueError(f"unknown scheme colour {text!r}")
        return ("scheme", True, m.group(1), mod)
    if text in SCHEME:
        return ("scheme", False, text, mod)
    raise CatalogueError(f"unreadable colour {text!r}")


def text_style(text):
    text = text.strip()
    if text in NO_PART:
        return None
    out = {"font": None, "colour": None, "bold": False}
    for piece in [p.strip() for p in text.split(";")]:
        m = re.fullmatch(r"font (\w+) \((.+)\)", piece)
        if m:
            if m.group(1) not in FONT_COLLECTIONS:
                raise CatalogueError(f"unknown font collection {piece!r}")
            inner = m.group(2)
            if inner == "no colour":
                c = ("none", False, None, None)
            elif inner.startswith("preset "):
                c = ("preset", False, inner[len("preset "):], None)
            elif inner.startswith("RGB "):
                c = ("srgb", False, inner[len("RGB "):], None)
            else:
                raise CatalogueError(f"unreadable font colour {piece!r}")
            out["font"] = (m.group(1), c)
        elif piece == "bold":
            out["bold"] = True
        else:
            out["colour"] = colour(piece)
    return out


def edge_spec(text):
    text = text.strip()
    if text == "empty line":
        return ("empty",)
    m = re.fullmatch(r"line (\d+(?:\.\d+)?) pt, (.+), (sng|dbl)", text)
    if m:
        return ("line", m.group(1), colour(m.group(2)), m.group(3))
    m = re.fullmatch(r"ref (\d+), (.+)", text)
    if m:
        return ("ref", int(m.group(1)), colour(m.group(2)))
    raise CatalogueError(f"unreadable edge {text!r}")


def borders(text):
    text = text.strip()
    if text in NO_PART:
        return None
    if text == "present, no edge":
        return {}
    out = {}
    for group in [g.strip() for g in text.split("; ")]:
        m = re.fullmatch(r"all six edges \(left, right, top, bottom, insideH, insideV\): (.+)", group)
        if m:
            names, spec = EDGES, m.group(1)
        else:
            m = re.fullmatch(r"([A-Za-z, ]+?): (.+)", group)
            if not m:
                raise CatalogueError(f"unreadable border {text!r}")
            names = [n for n in re.split(r", and |, | and ", m.group(1))]
            spec = m.group(2)
        for n in names:
            if n not in EDGES or n in out:
                raise CatalogueError(f"unknown or repeated edge {n!r} in {text!r}")
            out[n] = edge_spec(spec)
    return out


def fill(text):
    """(fill, fill reference): fill None|'empty'|colour; reference None|(index, colour)."""
    text = text.strip()
    ref = None
    m = re.fullmatch(r"(?:none|no fill of its own); fill reference: index (\d+), (?:colour|solid) (.+)", text)
    if m:
        return None, (int(m.group(1)), colour(m.group(2)))
    m = re.fullmatch(r"fill reference (\d+), solid (.+)", text)
    if m:
        return None, (int(m.group(1)), colour(m.group(2)))
    if text == "none":
        return None, ref
    if text == "empty fill":
        return "empty", ref
    m = re.fullmatch(r"solid (.+)", text)
    if m:
        return colour(m.group(1)), ref
    raise CatalogueError(f"unreadable fill {text!r}")


def section(text, title):
    """The body of the section whose heading ends in ': title'."""
    return re.search(r"^# [^\n]*: " + re.escape(title) + r"$(.*?)(?=^# )", text, re.S | re.M)


def read_catalogue(text):
    m = section(text, "Presentation table style catalogue")
    styles = []
    for line in m.group(1).split("\n"):
        r = re.fullmatch(r'\| "(\{[0-9A-F-]{36}\})" \| `kyv::OOXML::PPT::(\w+)` \| (.+?) \| (.+?) \|', line.strip())
        if not r:
            continue
        ident, cls, fam, func = r.groups()
        fam_m = re.match(r"(?:base of )?([0-9A-F]{8})\b", fam)
        rule = None
        if func.startswith("identity"):
            rule = ("identity",)
        else:
            m1 = re.fullmatch(r"R1 \{14, (\w+), (\w+)\}", func)
            m2 = re.fullmatch(r"R2 \{firstRow, (\w+), (\w+)\}; R3 \{16, (\w+), (\w+)\}; keepTop", func)
            if m1:
                rule = ("one", m1.group(1), m1.group(2))
            elif m2:
                rule = ("rows", m2.group(1), m2.group(2), m2.group(3), m2.group(4))
            else:
                raise CatalogueError(f"unreadable colour function {func!r}")
        styles.append({"id": ident, "class": cls, "family": fam_m.group(1), "part": "Table style family " + fam_m.group(1),
                       "base": fam.startswith("base of"), "rule": rule})
    return styles


def read_family(text, part):
    m = section(text, part)
    if not m:
        raise CatalogueError(f"family {part} not found")
    body = m.group(1)
    lines = body.split("\n")
    i = next(k for k, l in enumerate(lines) if l.startswith("| part | text | borders | fill |"))
    rows = []
    i += 2
    while i < len(lines) and lines[i].startswith("|"):
        cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
        if cells[0] not in PARTS:
            raise CatalogueError(f"{part}: unknown part {cells[0]!r}")
        f, ref = fill(cells[3])
        rows.append({"part": cells[0], "text": text_style(cells[1]), "borders": borders(cells[2]),
                     "fill": f, "ref": ref})
        i += 1
    calls = re.search(r"calls the colour function (\d+) times", body)
    words = re.search(r"(\w+) calls in all", body)
    if calls:
        expected = int(calls.group(1))
    elif words and words.group(1) in NUMBER_WORDS:
        expected = NUMBER_WORDS.index(words.group(1))
    elif re.search(r"never calls it|no call of the colour function", body):
        expected = 0
    else:
        raise CatalogueError(f"{part}: no count of colour-function calls")
    return rows, expected


def calls_of(rows):
    """The colour-function calls a family's builder makes, in order."""
    out = []
    for r in rows:
        b = r["borders"] or {}
        for e in EDGES:
            if e in b and b[e][0] != "empty" and b[e][-2 if b[e][0] == "line" else -1][1]:
                c = b[e][2]
                out.append((r["part"], e, c[2]))
        if r["ref"] and r["ref"][1][1]:
            out.append((r["part"], None, r["ref"][1][2]))
        if r["fill"] not in (None, "empty") and r["fill"][1]:
            out.append((r["part"], None, r["fill"][2]))
    return out


def colour_cpp(c):
    if c is None:
        return "{}"
    kind, through, value, mod = c
    if kind == "none":
        return "{PptColorKind::kNone, false, 0, 0, 0}"
    if kind == "scheme":
        v = SCHEME.index(value)
        k = "PptColorKind::kScheme"
    elif kind == "srgb":
        v = "0xFF" + value
        k = "PptColorKind::kSrgb"
    else:
        v = PRESET_COLOURS.index(value)
        k = "PptColorKind::kPreset"
    mk, mv = (MODIFIERS.index(mod[0]) + 1, mod[1]) if mod else (0, 0)
    return f"{{{k}, {'true' if through else 'false'}, {v}, {mk}, {mv}}}"


def colour_words(c):
    kind, through, value, mod = c
    if kind == "none":
        return "no colour"
    t = {"scheme": value, "srgb": "FF" + value if kind == "srgb" else "", "preset": "preset " + str(value)}[kind]
    if kind == "srgb":
        t = "srgb FF" + value
    return t + (f" {mod[0]} {mod[1]}" if mod else "")


def body_words(rows):
    out = []
    for r in sorted(rows, key=lambda r: PARTS.index(r["part"])):
        bits = []
        t = r["text"]
        if t:
            tb = []
            if t["font"]:
                tb.append(f"font {t['font'][0]} {colour_words(t['font'][1])}")
            if t["colour"]:
                tb.append("colour " + colour_words(t["colour"]))
            if t["bold"]:
                tb.append("bold")
            bits.append("text(" + ", ".join(tb) + ")")
        b = r["borders"]
        if b is not None:
            eb = []
            for e in EDGES:
                if e not in b:
                    continue
                s = b[e]
                if s[0] == "empty":
                    eb.append(f"{e} empty")
                elif s[0] == "line":
                    eb.append(f"{e} line {float(s[1]):g}pt {colour_words(s[2])} {s[3]}")
                else:
                    eb.append(f"{e} ref {s[1]} {colour_words(s[2])}")
            bits.append("borders(" + ", ".join(eb) + ")")
        if r["fill"] == "empty":
            bits.append("fill(empty)")
        elif r["fill"] is not None:
            bits.append("fill(" + colour_words(r["fill"]) + ")")
        if r["ref"]:
            bits.append(f"fillref({r['ref'][0]} {colour_words(r['ref'][1])})")
        out.append(f"{r['part']}: " + "; ".join(bits))
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: generate-ppt-table-styles.py PRESENTATION_STYLES.md [REPO]")
    repo = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "../..")
    with open(sys.argv[1]) as f:
        text = f.read() + "\n# end\n"
    styles = read_catalogue(text)
    if len(styles) != 74 or len({s["id"] for s in styles}) != 74:
        raise CatalogueError(f"{len(styles)} styles, expected 74 distinct")
    bases = [s for s in styles if s["base"]]
    if len(bases) != 15 or len(styles) - len(bases) != 59:
        raise CatalogueError("expected 15 base styles and 59 variants")
    for s in styles:
        want = ("TableStyleBase_" if s["base"] else "TableStyle_") + s["id"][1:-1].replace("-", "_")
        if s["class"] != want:
            raise CatalogueError(f"class {s['class']} does not follow {s['id']}")
    families = []
    for b in bases:
        rows, expected = read_family(text, b["part"])
        got = len(calls_of(rows))
        if got != expected:
            raise CatalogueError(f"family {b['family']}: {got} C colours, the text counts {expected}")
        families.append({"base": b, "rows": rows, "calls": expected})
    family_index = {f["base"]["family"]: i for i, f in enumerate(families)}

    edges_cpp, parts_cpp, fams_cpp, golden = [], [], [], []
    for f in families:
        first_part = len(parts_cpp)
        for r in f["rows"]:
            t = r["text"]
            b = r["borders"]
            first_edge = len(edges_cpp)
            if b:
                for e in EDGES:
                    if e not in b:
                        continue
                    s = b[e]
                    if s[0] == "empty":
                        edges_cpp.append(f"    {{{EDGES.index(e)}, PptEdgeKind::kEmptyLine, 0, 0, 0, {{}}}},")
                    elif s[0] == "line":
                        edges_cpp.append(f"    {{{EDGES.index(e)}, PptEdgeKind::kLine, {s[1]}, {COMPOUNDS.index(s[3]) + 1}, 0, {colour_cpp(s[2])}}},")
                    else:
                        edges_cpp.append(f"    {{{EDGES.index(e)}, PptEdgeKind::kReference, 0, 0, {s[1]}, {colour_cpp(s[2])}}},")
            font = t["font"] if t else None
            fill_kind = "PptFillKind::kNone" if r["fill"] is None else (
                "PptFillKind::kEmpty" if r["fill"] == "empty" else "PptFillKind::kSolid")
            fill_colour = colour_cpp(r["fill"]) if r["fill"] not in (None, "empty") else "{}"
            ref = r["ref"]
            parts_cpp.append(
                f"    {{{PARTS.index(r['part'])}, {'true' if t else 'false'}, {'true' if font else 'false'}, "
                f"{FONT_COLLECTIONS.index(font[0]) if font else 0}, {colour_cpp(font[1]) if font else '{}'}, "
                f"{colour_cpp(t['colour']) if t and t['colour'] else '{}'}, {'true' if t and t['bold'] else 'false'}, "
                f"{'true' if b is not None else 'false'}, {first_edge}, {len(edges_cpp) - first_edge}, "
                f"{fill_kind}, {fill_colour}, {'true' if ref else 'false'}, {ref[0] if ref else 0}, "
                f"{colour_cpp(ref[1]) if ref else '{}'}}},  // {r['part']}")
        fams_cpp.append(f"    {{{first_part}, {len(f['rows'])}, {f['calls']}}},  // {f['base']['family']}")
        golden.append(f"family {f['base']['id']}")
        for p, e, d in calls_of(f["rows"]):
            golden.append(f"call {p} {e or '-'} {d}")
        golden.extend("part " + w for w in body_words(f["rows"]))

    ordered = sorted(styles, key=lambda s: s["id"])
    style_rows = []
    for s in ordered:
        r = s["rule"]
        fi = family_index[s["family"]]
        if r[0] == "identity":
            style_rows.append(f'    {{"{s["id"]}", {fi}, 0, 0, 0, 0, 0}},')
        elif r[0] == "one":
            style_rows.append(f'    {{"{s["id"]}", {fi}, 1, {SCHEME.index(r[1])}, {SCHEME.index(r[2])}, 0, 0}},')
        else:
            if r[1] != "dk1" or r[3] != "dk1":
                raise CatalogueError(f"{s['id']}: row rules replace {r[1]} and {r[3]}")
            style_rows.append(f'    {{"{s["id"]}", {fi}, 2, {SCHEME.index(r[1])}, {SCHEME.index(r[2])}, {SCHEME.index(r[3])}, {SCHEME.index(r[4])}}},')

    folder = os.path.join(repo, "OOXML/PPTTableStyles")
    head = "// Generated by tools/tablestyles/generate-ppt-table-styles.py; do not edit.\n"
    with open(os.path.join(folder, "PresetTableStyleData.cpp"), "w") as out:
        out.write(head)
        out.write("// The families of the built-in presentation table styles: each family's\n")
        out.write("// parts in building order, and every identifier with its family and rules.\n")
        out.write('#include "OOXML/PPTTableStyles/PresetTableStyleData.h"\n\n')
        out.write("namespace kyv {\nnamespace OOXML {\nnamespace PPT {\nnamespace detail {\n\n")
        out.write("const char* const kPptPresetColorWords[] = {" + ", ".join(f'"{w}"' for w in PRESET_COLOURS) + "};\n")
        out.write("const char* const kPptCompoundWords[] = {" + ", ".join(f'"{w}"' for w in COMPOUNDS) + "};\n")
        out.write("const char* const kPptFontCollectionWords[] = {" + ", ".join(f'"{w}"' for w in FONT_COLLECTIONS) + "};\n\n")
        out.write("const PptEdgeRow kPptEdges[] = {\n" + "\n".join(edges_cpp) + "\n};\n\n")
        out.write("const PptPartRow kPptParts[] = {\n" + "\n".join(parts_cpp) + "\n};\n\n")
        out.write("const PptFamilyRow kPptFamilies[] = {\n" + "\n".join(fams_cpp) + "\n};\n")
        out.write(f"const UInt32 kPptFamilyCount = {len(families)};\n\n")
        out.write("// Sorted by identifier.\nconst PptStyleRow kPptStyles[] = {\n" + "\n".join(style_rows) + "\n};\n")
        out.write(f"const UInt32 kPptStyleCount = {len(style_rows)};\n\n")
        out.write("}  // namespace detail\n}  // namespace PPT\n}  // namespace OOXML\n}  // namespace kyv\n")

    with_variants = {s["family"] for s in styles if not s["base"]}
    with open(os.path.join(folder, "PresetTableStyleClasses.h"), "w") as out:
        out.write(head)
        out.write("// One class per built-in presentation table style: a base per family and\n")
        out.write("// the variants that recolour it.\n#pragma once\n")
        out.write('#include "OOXML/PPTTableStyles/PresetTableStyle.h"\n\n')
        out.write("namespace kyv {\nnamespace OOXML {\nnamespace PPT {\n")
        for f in families:
            b = f["base"]
            if b["family"] in with_variants:
                out.write(f"\nclass {b['class']} : public PresetTableStyle {{\n public:\n  {b['class']}();\n"
                          f"  explicit {b['class']}(ColorFunction color_function);\n"
                          f"  const char* GetName() const override;\n\n protected:\n"
                          f"  void BuildTableStyles(ColorFunction color_function);\n}};\n")
            else:
                out.write(f"\nclass {b['class']} final : public PresetTableStyle {{\n public:\n  {b['class']}();\n"
                          f"  const char* GetName() const override;\n\n private:\n"
                          f"  void BuildTableStyles(ColorFunction color_function);\n}};\n")
        for s in styles:
            if s["base"]:
                continue
            base = families[family_index[s["family"]]]["base"]["class"]
            out.write(f"\nclass {s['class']} final : public {base} {{\n public:\n  {s['class']}();\n"
                      f"  const char* GetName() const override;\n}};\n")
        out.write("\n}  // namespace PPT\n}  // namespace OOXML\n}  // namespace kyv\n")

    index_of = {s["id"]: i for i, s in enumerate(ordered)}
    with open(os.path.join(folder, "PresetTableStyleClasses.cpp"), "w") as out:
        out.write(head)
        out.write("// The style classes and the registry that names every one of them: built\n")
        out.write("// here on first use, so no registration can be dropped by the linker.\n")
        out.write('#include "OOXML/PPTTableStyles/PresetTableStyleClasses.h"\n\n')
        out.write('#include "OOXML/PPTTableStyles/PresetTableStyleData.h"\n\n')
        out.write("namespace kyv {\nnamespace OOXML {\nnamespace PPT {\n\n")
        out.write("ColorFunction StyleColorFunction(UInt32 style);\n\n")
        for f in families:
            b = f["base"]
            i = family_index[b["family"]]
            cls = b["class"]
            if b["family"] in with_variants:
                out.write(f"{cls}::{cls}() : {cls}(IdentityColorFunction()) {{}}\n")
                out.write(f"{cls}::{cls}(ColorFunction color_function) {{ BuildTableStyles(std::move(color_function)); }}\n")
            else:
                out.write(f"{cls}::{cls}() {{ BuildTableStyles(IdentityColorFunction()); }}\n")
            out.write(f"void {cls}::BuildTableStyles(ColorFunction color_function) {{ BuildFamily({i}, color_function); }}\n")
            out.write(f"const char* {cls}::GetName() const {{ return detail::kPptStyles[{index_of[b['id']]}].identifier; }}\n\n")
        for s in styles:
            if s["base"]:
                continue
            base = families[family_index[s["family"]]]["base"]["class"]
            out.write(f"{s['class']}::{s['class']}() : {base}(StyleColorFunction({index_of[s['id']]})) {{}}\n")
            out.write(f"const char* {s['class']}::GetName() const {{ return detail::kPptStyles[{index_of[s['id']]}].identifier; }}\n")
        out.write("\n")
        out.write("const std::map<std::string, PresetTableStyleFactory>& PresetTableStyleFactories() {\n")
        out.write("  static const std::map<std::string, PresetTableStyleFactory> factories = {\n")
        for s in ordered:
            out.write(f'      {{"{s["id"]}", &CreatePresetTableStyle<{s["class"]}>}},\n')
        out.write("  };\n  return factories;\n}\n\n")
        out.write("}  // namespace PPT\n}  // namespace OOXML\n}  // namespace kyv\n")

    with open(os.path.join(repo, "tests/data/ooxml/preset-ppt-table-styles.txt"), "w") as out:
        out.write("\n".join(golden) + "\n")
    print(f"{len(families)} families, {len(styles)} styles, {sum(f['calls'] for f in families)} colour calls")


if __name__ == "__main__":
    try:
        main()
    except CatalogueError as e:
        sys.exit(f"error: {e}")
