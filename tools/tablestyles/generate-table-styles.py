#!/usr/bin/env python3
"""Writes the built-in spreadsheet table and pivot style designs.

Reads the design blocks of the style catalogue (a differential-format table
with the columns dxf, font, fill and border; an element table or a sentence
that reuses an earlier design's elements; a member table giving each style's
symbol values), checks the totals of every catalogue section, and writes:

  OOXML/ExcelTableStyles/PresetTableStyleData.cpp   the designs and members
  tests/data/ooxml/preset-table-styles.txt
                                                     one line per built style

Run by hand when the data must be made again; the build uses the committed
output.

Usage: tools/tablestyles/generate-table-styles.py [SPEC_DIR] [REPO_DIR]
"""
import os
import re
import sys

# Catalogue sections of the first style document: (heading, styles).
SECTIONS = [("Light table styles 1 to 14", 14), ("Light table styles 15 to 21", 7),
            ("Medium table styles 1 to 14", 14), ("Medium table styles 15 to 28", 14), ("Dark table styles", 11),
            ("Medium pivot styles 5 to 14", 10), ("Medium pivot styles 15 to 28", 14),
            ("Light pivot styles 10 to 14", 5), ("Light pivot styles 15 to 21", 7),
            ("Light pivot styles 22 to 27", 6)]
EDGES = ["left", "top", "right", "bottom", "vertical", "horizontal", "diagonal"]
BORDER_STYLES = ["thin", "medium", "thick", "double"]
ELEMENTS = ["wholeTable", "headerRow", "totalRow", "firstColumn", "lastColumn", "firstRowStripe",
            "secondRowStripe", "firstColumnStripe", "secondColumnStripe", "firstHeaderCell",
            "firstSubtotalColumn", "firstSubtotalRow", "secondSubtotalRow", "firstRowSubheading",
            "secondRowSubheading", "thirdRowSubheading", "firstColumnSubheading",
            "secondColumnSubheading", "thirdColumnSubheading", "pageFieldLabels", "pageFieldValues"]


class CatalogueError(Exception):
    pass


def table_rows(lines, start):
    """Rows of the markdown table whose header is lines[start]."""
    rows = []
    i = start + 2
    while i < len(lines) and lines[i].startswith("|"):
        rows.append([c.strip() for c in lines[i].strip().strip("|").split("|")])
        i += 1
    return rows, i


# A value in the design table: ("lit", number-or-word) or ("sym", name).
def value(text, kind):
    text = text.strip()
    if re.fullmatch(r"-?\d+(\.\d+)?", text):
        return ("lit", text)
    if kind == "style" and re.fullmatch(r'"[a-z]+"', text):
        return ("lit", text.strip('"'))
    if re.fullmatch(r"[A-Z][A-Z0-9]*", text):
        return ("sym", text)
    raise CatalogueError(f"unreadable {kind} value {text!r}")


def colour(text):
    m = re.fullmatch(r"theme (\S+)(?: tint (\S+))?", text.strip())
    if not m:
        raise CatalogueError(f"unreadable colour {text!r}")
    return (value(m.group(1), "theme"), value(m.group(2), "tint") if m.group(2) else None)


def font(text):
    if text == "none":
        return None
    bold = False
    col = None
    for part in [p.strip() for p in text.split(";")]:
        if part == "bold":
            bold = True
        elif part.startswith("colour "):
            col = colour(part[len("colour "):])
        else:
            raise CatalogueError(f"unreadable font {text!r}")
    return (bold, col)


def fill(text):
    if text == "none":
        return None
    m = re.fullmatch(r'"solid"; fg (.+); bg (.+)', text)
    if not m or m.group(1) != m.group(2):
        raise CatalogueError(f"unreadable fill {text!r}")
    return colour(m.group(1))


def edges(text):
    """Edge list: [(edge, style value, colour)] from 'top and bottom: each "thin", theme C; ...'."""
    out = []
    for group in [g.strip() for g in text.split(";")]:
        m = re.fullmatch(r'(.+?): (?:each )?("[a-z]+"|[A-Z][A-Z0-9]*), (theme .+)', group)
        if not m:
            raise CatalogueError(f"unreadable border {text!r}")
        names = re.split(r", and |, | and ", m.group(1))
        for n in names:
            if n not in EDGES:
                raise CatalogueError(f"unknown edge {n!r} in {text!r}")
            out.append((n, value(m.group(2), "style"), colour(m.group(3))))
    return out


def border(text, edge_sets):
    if text == "none":
        return None
    if text == "present, no edge set":
        return ("edges", [])
    if re.fullmatch(r"[A-Z][A-Z0-9]*", text):
        if text not in edge_sets and not any(k.startswith(text) for k in edge_sets):
            raise CatalogueError(f"border symbol {text!r} without edge sets")
        return ("sym", text)
    return ("edges", edges(text))


def section(text, title):
    """The body of the section whose heading ends in ': title'."""
    return re.search(r"^# [^\n]*: " + re.escape(title) + r"$(.*?)(?=^# )", text, re.S | re.M)


def read_section(text, part):
    m = section(text, part)
    if not m:
        raise CatalogueError(f"section {part} not found")
    lines = m.group(1).split("\n")
    designs = []
    edge_sets = {}
    for line in lines:
        em = re.fullmatch(r"- ([A-Z]\d+): (.+)\.", line.strip())
        if em:
            edge_sets[em.group(1)] = edges(em.group(2))
    current = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("| dxf | font | fill | border |"):
            rows, i = table_rows(lines, i)
            dxfs = []
            for n, row in enumerate(rows):
                if int(row[0]) != n:
                    raise CatalogueError(f"{part}: dxf {row[0]} out of order")
                f, fl, b = font(row[1]), fill(row[2]), border(row[3], edge_sets)
                if f is None and fl is None and b is None:
                    raise CatalogueError(f"{part}: dxf {n} is empty")
                dxfs.append((f, fl, b))
            heading = ""
            for back in range(i - len(rows) - 3, max(-1, i - len(rows) - 12), -1):
                if lines[back].startswith("Design ") or lines[back].startswith("Symbols:") or lines[back].startswith("Symbol:"):
                    heading = lines[back]
                    break
            current = {"dxfs": dxfs, "elements": None, "members": None, "heading": heading,
                       "edge_sets": edge_sets}
            designs.append(current)
            continue
        if line.startswith("| element type | dxf |"):
            rows, i = table_rows(lines, i)
            elements = [(r[0].strip('"'), int(r[1])) for r in rows]
            for d in designs:
                if d["elements"] is None:
                    d["elements"] = elements
            continue
        sm = re.match(r"Elements of design \S+: the same .* as design (\S+) \(", line)
        if sm:
            current["elements"] = designs[-2]["elements"]
        if line.startswith("| style |"):
            header = [c.strip() for c in line.strip().strip("|").split("|")][1:]
            rows, i = table_rows(lines, i)
            # A design without a member table of its own (a single fixed
            # style) is named in its heading.
            current["members"] = [(r[0].strip('"'), dict(zip(header, r[1:]))) for r in rows]
            continue
        i += 1
    for d in designs:
        if d["members"] is None:
            m2 = re.match(r'Design \S+: "([A-Za-z0-9]+)"\.', d["heading"])
            if not m2:
                raise CatalogueError(f"{part}: a design without members")
            d["members"] = [(m2.group(1), {})]
        if d["elements"] is None:
            raise CatalogueError(f"{part}: a design without elements")
        if len(d["elements"]) != len(d["dxfs"]):
            raise CatalogueError(f"{part}: {len(d['elements'])} elements over {len(d['dxfs'])} dxfs")
        for name, _ in d["elements"]:
            if name not in ELEMENTS:
                raise CatalogueError(f"{part}: unknown element {name!r}")
    return designs


# ---- the second style document: layout tables with an element column -----

SECOND_SECTIONS = [("Light pivot styles", 10), ("Medium pivot styles 1 to 4", 4), ("Dark pivot styles 1 to 7", 7),
                   ("Dark pivot styles 8 to 14", 7), ("Dark pivot styles 15 to 21", 7),
                   ("Dark pivot styles 22 to 28", 7)]
DASHES = ("-", "\u2013")


def colour2(text):
    """A colour of the second notation: C, 'theme N (accentK)', with ' tint t' or ', tint t'."""
    text = re.sub(r" \(accent\d\)", "", text.strip())
    m = re.fullmatch(r"(theme \d+|[A-Z][A-Z0-9]*)(?:,? tint (\S+))?", text)
    if not m:
        raise CatalogueError(f"unreadable colour {text!r}")
    base, tint = m.group(1), m.group(2)
    if base.startswith("theme "):
        theme = ("lit", base[len("theme "):])
        tint_v = value2(tint) if tint else None
    else:
        theme = ("sym", base + ".theme")
        tint_v = value2(tint) if tint else ("sym", base + ".tint")
    if tint_v and tint_v[0] == "sym" and not tint_v[1].endswith(".tint") and not re.fullmatch(r"[tT]\d", tint_v[1]):
        raise CatalogueError(f"unreadable tint in {text!r}")
    return (theme, tint_v)


def value2(text):
    text = text.strip()
    if re.fullmatch(r"-?\d+(\.\d+)?", text):
        return ("lit", text)
    if re.fullmatch(r"[A-Za-z]\d?", text):
        return ("sym", text)
    raise CatalogueError(f"unreadable value {text!r}")


def font2(text):
    text = text.strip()
    if text in DASHES:
        return None
    bold = False
    col = None
    for part in [p.strip() for p in text.split(";")]:
        if part == "bold":
            bold = True
        else:
            col = colour2(part[len("colour "):] if part.startswith("colour ") else part)
    return (bold, col)


def fill2(text):
    text = text.strip()
    if text in DASHES:
        return None
    if text.startswith("solid, "):
        text = text[len("solid, "):]
    return colour2(text)


def edges2(text):
    out = []
    for group in [g.strip() for g in text.split(";")]:
        m = re.fullmatch(r"([a-z, ]+?):? (thin|medium|thick|double),? (.+)", group)
        if not m:
            raise CatalogueError(f"unreadable border {text!r}")
        for n in [e.strip() for e in m.group(1).split(",")]:
            if n not in EDGES:
                raise CatalogueError(f"unknown edge {n!r} in {text!r}")
            out.append((n, ("lit", m.group(2)), colour2(m.group(3))))
    return out


def border2(text):
    text = re.sub(r" \(`\w+`: see the member table\)", "", text.strip())
    if text in DASHES:
        return None
    return ("edges", edges2(text))


def member_values(row):
    """Slot values of a member row: a colour column gives NAME.theme and NAME.tint."""
    vals = {}
    for key, text in row.items():
        text = re.sub(r" \(accent\d\)", "", text.strip())
        if key.startswith("other difference") or key.startswith("differences"):
            continue
        m = re.fullmatch(r"theme (\d+)(?:,? tint (\S+))?", text)
        if m:
            vals[key + ".theme"] = m.group(1)
            vals[key + ".tint"] = m.group(2) or "none"
        elif text in DASHES:
            vals[key + ".theme"] = "none"
            vals[key + ".tint"] = "none"
        else:
            vals[key] = text
    return vals


def apply_differences(dxfs, text, name):
    """The written departures of one member from its layout."""
    text = text.strip()
    if text == "none":
        return dxfs
    dxfs = list(dxfs)
    done = False
    for clause in re.split(r"(?<=\.) (?=dxf )", text):
        m = re.fullmatch(r"dxf (\d+) and dxf (\d+): every border edge is theme (\d+), not C, and the fill is theme (\d+) tint (\S+)\.", clause)
        if m:
            for i in (int(m.group(1)), int(m.group(2))):
                f, fl, b = dxfs[i]
                b = ("edges", [(e, st, (("lit", m.group(3)), None)) for e, st, _ in b[1]])
                dxfs[i] = (f, (("lit", m.group(4)), ("lit", m.group(5))), b)
            done = True
            continue
        m = re.fullmatch(r"dxf (\d+): the (\w+) edge is theme (\d+)\.", clause)
        if m:
            i = int(m.group(1))
            f, fl, b = dxfs[i]
            b = ("edges", [(e, st, (("lit", m.group(3)), None) if e == m.group(2) else c) for e, st, c in b[1]])
            dxfs[i] = (f, fl, b)
            done = True
            continue
        m = re.fullmatch(r"dxf (\d+) and dxf (\d+): the font sets colour C only; bold is not set\.", clause)
        if m:
            for i in (int(m.group(1)), int(m.group(2))):
                f, fl, b = dxfs[i]
                dxfs[i] = ((False, f[1]), fl, b)
            done = True
            continue
        m = re.fullmatch(r"dxf (\d+) has a border: (\w+), (thin|medium|thick|double), theme (\d+)", clause)
        if m:
            i = int(m.group(1))
            f, fl, b = dxfs[i]
            if b is not None:
                raise CatalogueError(f"{name}: dxf {i} has a border already")
            dxfs[i] = (f, fl, ("edges", [(m.group(2), ("lit", m.group(3)), (("lit", m.group(4)), None))]))
            done = True
            continue
        raise CatalogueError(f"{name}: unreadable difference {clause!r}")
    if not done:
        raise CatalogueError(f"{name}: no difference read")
    return dxfs


def read_layout_table(lines, i):
    rows, end = table_rows(lines, i)
    dxfs = []
    elements = []
    for n, row in enumerate(rows):
        if int(row[0]) != n:
            raise CatalogueError(f"dxf {row[0]} out of order")
        dxfs.append((font2(row[2]), fill2(row[3]), border2(row[4])))
        elements.append((row[1].strip('"'), n))
    elements.reverse()
    return dxfs, elements, end


def read_second_section(text, part):
    m = section(text, part)
    if not m:
        raise CatalogueError(f"section {part} not found")
    lines = m.group(1).split("\n")
    designs = []
    layout = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("| dxf | element |"):
            heading = next((lines[b] for b in range(i - 1, max(-1, i - 6), -1) if lines[b].startswith("*")), "")
            dxfs, elements, i = read_layout_table(lines, i)
            own = re.fullmatch(r"\*(?:Table of )?(PivotStyle\w+)(?: \(\d+ dxfs\))?:?\*", heading.strip())
            if own:
                designs.append({"dxfs": dxfs, "elements": elements, "members": [(own.group(1), {})],
                                "heading": heading, "edge_sets": {}})
            else:
                layout = {"dxfs": dxfs, "elements": elements}
            continue
        if line.startswith("| style |"):
            header = [c.strip() for c in line.strip().strip("|").split("|")][1:]
            rows, i = table_rows(lines, i)
            plain = []
            for r in rows:
                name = r[0].strip('"')
                row = dict(zip(header, r[1:]))
                diff = next((v for k, v in row.items() if k.startswith("other difference") or k.startswith("differences")), "none")
                if "own table" in diff:
                    continue
                vals = member_values(row)
                if diff.strip() == "none":
                    plain.append((name, vals))
                else:
                    designs.append({"dxfs": apply_differences(layout["dxfs"], diff, name),
                                    "elements": layout["elements"], "members": [(name, vals)],
                                    "heading": "", "edge_sets": {}})
            if plain:
                designs.append({"dxfs": layout["dxfs"], "elements": layout["elements"], "members": plain,
                                "heading": "", "edge_sets": {}})
            continue
        i += 1
    for d in designs:
        for name, _ in d["elements"]:
            if name not in ELEMENTS:
                raise CatalogueError(f"{part}: unknown element {name!r}")
    return designs


# ---- writing -------------------------------------------------------------

def symbols_of(design):
    syms = []

    def see(v):
        if v and v[0] == "sym" and v[1] not in syms:
            syms.append(v[1])

    def see_colour(c):
        if c:
            see(c[0])
            see(c[1])

    for f, fl, b in design["dxfs"]:
        if f:
            see_colour(f[1])
        see_colour(fl)
        if b and b[0] == "sym":
            see(b)
        elif b:
            for _, st, c in b[1]:
                see(st)
                see_colour(c)
    return syms


def num_cpp(v, syms, kind):
    if v is None:
        return "{Src::kAbsent, 0}"
    if v[0] == "sym":
        return f"{{Src::kSlot, {syms.index(v[1])}}}"
    if kind == "style":
        return f"{{Src::kLiteral, {BORDER_STYLES.index(v[1])}}}"
    return f"{{Src::kLiteral, {v[1]}}}"


def colour_cpp(c, syms):
    if c is None:
        return "{}"
    return f"{{{num_cpp(c[0], syms, 'theme')}, {num_cpp(c[1], syms, 'tint')}}}"


def slot_value(text, sym, edge_set_index):
    text = text.strip()
    if text == "none":
        return "{false, 0}"
    if re.fullmatch(r"-?\d+(\.\d+)?", text):
        return f"{{true, {text}}}"
    if re.fullmatch(r'"[a-z]+"', text):
        return f"{{true, {BORDER_STYLES.index(text.strip(chr(34)))}}}"
    if text in edge_set_index:
        return f"{{true, {edge_set_index[text]}}}"
    raise CatalogueError(f"unreadable member value {text!r} for {sym}")


def write(designs, out_cpp, out_golden):
    edge_rows = []
    dxf_rows = []
    element_rows = []
    design_rows = []
    member_rows = []
    edge_set_rows = []
    golden = []

    def add_edges(lst, syms):
        first = len(edge_rows)
        for name, st, c in lst:
            edge_rows.append(f"    {{{EDGES.index(name)}, {num_cpp(st, syms, 'style')}, {colour_cpp(c, syms)}}},  // {name}")
        return first, len(lst)

    for d in designs:
        syms = symbols_of(d)
        if len(syms) > 8:
            raise CatalogueError("more than eight symbols in one design")
        # Whole borders a member picks through a slot (W2, W6 ...).
        edge_set_index = {}
        if any(b and b[0] == "sym" for _, _, b in d["dxfs"]):
            for key, lst in d["edge_sets"].items():
                first, count = add_edges(lst, [])
                edge_set_index[key] = len(edge_set_rows)
                edge_set_rows.append(f"    {{{first}, {count}}},  // {key}")
        first_dxf = len(dxf_rows)
        for f, fl, b in d["dxfs"]:
            font_txt = "false, false, false, {}"
            if f:
                font_txt = f"true, {'true' if f[0] else 'false'}, {'true' if f[1] else 'false'}, {colour_cpp(f[1], syms)}"
            fill_txt = f"true, {colour_cpp(fl, syms)}" if fl else "false, {}"
            if b is None:
                border_txt = "BorderKind::kNone, 0, 0"
            elif b[0] == "sym":
                border_txt = f"BorderKind::kSlot, {syms.index(b[1])}, 0"
            else:
                first, count = add_edges(b[1], syms)
                border_txt = f"BorderKind::kEdges, {first}, {count}"
            dxf_rows.append(f"    {{{font_txt}, {fill_txt}, {border_txt}}},")
        first_el = len(element_rows)
        for name, dxf in d["elements"]:
            element_rows.append(f"    {{{ELEMENTS.index(name)}, {dxf}}},  // {name}")
        di = len(design_rows)
        design_rows.append(f"    {{{first_dxf}, {len(d['dxfs'])}, {first_el}, {len(d['elements'])}}},")
        for name, vals in d["members"]:
            slots = []
            for s in syms:
                if s not in vals:
                    raise CatalogueError(f"{name}: no value for {s}")
                slots.append(slot_value(vals[s], s, edge_set_index))
            member_rows.append((name, di, slots))
            golden.append(golden_line(name, d, vals))

    member_rows.sort(key=lambda m: m[0])
    with open(out_cpp, "w") as out:
        out.write("// Generated by tools/tablestyles/generate-table-styles.py; do not edit.\n")
        out.write("// The designs of the built-in spreadsheet table and pivot styles: each\n")
        out.write("// design's formats with symbol slots, its elements, and one row per style\n")
        out.write("// filling the slots.\n")
        out.write('#include "OOXML/ExcelTableStyles/PresetTableStyleData.h"\n\n')
        out.write("namespace kyv {\nnamespace OOXML {\nnamespace Excel {\nnamespace detail {\n\n")
        out.write("const char* const kPresetElementWords[] = {\n" + "".join(f'    "{w}",\n' for w in ELEMENTS) + "};\n")
        out.write(f"const UInt32 kPresetElementWordCount = {len(ELEMENTS)};\n\n")
        out.write("const char* const kPresetBorderStyleWords[] = {\n" + "".join(f'    "{w}",\n' for w in BORDER_STYLES) + "};\n")
        out.write(f"const UInt32 kPresetBorderStyleWordCount = {len(BORDER_STYLES)};\n\n")
        out.write("const PresetEdgeRow kPresetEdges[] = {\n" + "\n".join(edge_rows) + "\n};\n\n")
        out.write("const PresetEdgeSetRow kPresetEdgeSets[] = {\n" + "\n".join(edge_set_rows) + "\n};\n\n")
        out.write("const PresetDxfRow kPresetDxfs[] = {\n" + "\n".join(dxf_rows) + "\n};\n\n")
        out.write("const PresetElementRow kPresetElements[] = {\n" + "\n".join(element_rows) + "\n};\n\n")
        out.write("const PresetDesignRow kPresetDesigns[] = {\n" + "\n".join(design_rows) + "\n};\n\n")
        out.write("// Sorted by name.\nconst PresetMemberRow kPresetMembers[] = {\n")
        for name, di, slots in member_rows:
            out.write(f'    {{"{name}", {di}, {{{", ".join(slots)}}}}},\n')
        out.write("};\n\n")
        out.write(f"const UInt32 kPresetMemberCount = {len(member_rows)};\n\n")
        out.write("}  // namespace detail\n}  // namespace Excel\n}  // namespace OOXML\n}  // namespace kyv\n")
    write_classes([m[0] for m in member_rows], out_cpp)
    golden.sort()
    with open(out_golden, "w") as out:
        out.write("\n".join(golden) + "\n")
    return len(member_rows)


def write_classes(names, out_cpp):
    folder = os.path.dirname(out_cpp)
    with open(os.path.join(folder, "PresetTableStyleClasses.h"), "w") as out:
        out.write("// Generated by tools/tablestyles/generate-table-styles.py; do not edit.\n")
        out.write("// One class per built-in spreadsheet table and pivot style, named like it.\n")
        out.write("#pragma once\n")
        out.write('#include "OOXML/ExcelTableStyles/PresetTableStyle.h"\n\n')
        out.write("namespace kyv {\nnamespace OOXML {\nnamespace Excel {\n")
        for n in names:
            out.write(f"\nclass {n} final : public PresetTableStyle {{\n public:\n  {n}();\n"
                      f"  const char* GetName() const override;\n}};\n")
        out.write("\n}  // namespace Excel\n}  // namespace OOXML\n}  // namespace kyv\n")
    with open(os.path.join(folder, "PresetTableStyleClasses.cpp"), "w") as out:
        out.write("// Generated by tools/tablestyles/generate-table-styles.py; do not edit.\n")
        out.write("// The style classes and the registry that names every one of them: built\n")
        out.write("// here on first use, so no registration can be dropped by the linker.\n")
        out.write('#include "OOXML/ExcelTableStyles/PresetTableStyleClasses.h"\n\n')
        out.write('#include "OOXML/ExcelTableStyles/PresetTableStyleData.h"\n\n')
        out.write("namespace kyv {\nnamespace OOXML {\nnamespace Excel {\n\n")
        for i, n in enumerate(names):
            out.write(f"{n}::{n}() {{ Build({i}); }}\n")
            out.write(f"const char* {n}::GetName() const {{ return detail::kPresetMembers[{i}].name; }}\n")
        out.write("\n")
        out.write("const std::map<std::string, PresetTableStyleFactory>& PresetTableStyleFactories() {\n")
        out.write("  static const std::map<std::string, PresetTableStyleFactory> factories = {\n")
        for n in names:
            out.write(f'      {{"{n}", &CreatePresetTableStyle<{n}>}},\n')
        out.write("  };\n  return factories;\n}\n\n")
        out.write("}  // namespace Excel\n}  // namespace OOXML\n}  // namespace kyv\n")


# ---- the golden dump: the body each style must build, in words ------------

def resolve(v, vals):
    if v is None:
        return None
    if v[0] == "sym":
        t = vals[v[1]].strip()
        return None if t == "none" else t.strip('"')
    return v[1]


def colour_text(c, vals):
    theme = resolve(c[0], vals)
    tint = resolve(c[1], vals) if c[1] else None
    return f"theme {theme}" + (f" tint {tint}" if tint is not None else "")


def golden_line(name, d, vals):
    parts = []
    for n, (f, fl, b) in enumerate(d["dxfs"]):
        bits = []
        if fl:
            bits.append("fill solid " + colour_text(fl, vals))
        if f:
            bits.append("font" + (" bold" if f[0] else "") + (" " + colour_text(f[1], vals) if f[1] else ""))
        if b:
            lst = d["edge_sets"][vals[b[1]].strip()] if b[0] == "sym" else b[1]
            by_edge = {e: (st, c) for e, st, c in lst}
            edge_txt = [f"{e} {resolve(by_edge[e][0], vals)} {colour_text(by_edge[e][1], vals)}"
                        for e in EDGES if e in by_edge]
            bits.append("border[" + ", ".join(edge_txt) + "]")
        parts.append(f"{n}:" + "; ".join(bits))
    els = ", ".join(f"{e}={x}" for e, x in d["elements"])
    return f"{name} | " + " | ".join(parts) + f" | {els}"


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: generate-table-styles.py SPREADSHEET_STYLES.md PRESENTATION_STYLES.md [REPO]")
    repo = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.path.dirname(__file__), "../..")
    with open(sys.argv[1]) as f:
        text = f.read() + "\n# end\n"
    designs = []
    for part, expected in SECTIONS:
        ds = read_section(text, part)
        count = sum(len(d["members"]) for d in ds)
        if count != expected:
            raise CatalogueError(f"section {part}: {count} styles, expected {expected}")
        designs.extend(ds)
    with open(sys.argv[2]) as f:
        text2 = f.read() + "\n# end\n"
    for part, expected in SECOND_SECTIONS:
        ds = read_second_section(text2, part)
        count = sum(len(d["members"]) for d in ds)
        if count != expected:
            raise CatalogueError(f"section {part}: {count} styles, expected {expected}")
        designs.extend(ds)
    names = [n for d in designs for n, _ in d["members"]]
    if len(names) != 144:
        raise CatalogueError(f"{len(names)} styles, expected 144")
    if len(set(names)) != len(names):
        raise CatalogueError("a style is written twice")
    total = write(designs, os.path.join(repo, "OOXML/ExcelTableStyles/PresetTableStyleData.cpp"),
                  os.path.join(repo, "tests/data/ooxml/preset-table-styles.txt"))
    print(f"{len(designs)} designs, {total} styles")


if __name__ == "__main__":
    try:
        main()
    except CatalogueError as e:
        sys.exit(f"error: {e}")
