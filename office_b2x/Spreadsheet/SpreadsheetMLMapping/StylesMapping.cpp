/*
 * Writes the styles part and offers the font and colour writers that other mappings can call.
 * Elements of the part refer to each other by position, so StylesMapping first gives each format a
 * fill and a border number, sharing equal ones, and then writes the lists in that same order. Cell
 * formats and style formats come from one XF list but go into two lists, each numbered from zero.
 * Differential formats follow, and the table styles point at them by index. Reordering or skipping
 * entries in one list breaks the references held by another.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/StylesMapping.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <vector>

#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Mappings.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

using namespace Spreadsheet::XlsFileFormat::StyleData;

namespace {
// Indexed by the stored pattern number; users test for a value below 19 first and write "none"
// otherwise.
const char* const kPatterns[] = {"none", "solid", "mediumGray", "darkGray", "lightGray", "darkHorizontal",
                                 "darkVertical", "darkDown", "darkUp", "darkGrid", "darkTrellis",
                                 "lightHorizontal", "lightVertical", "lightDown", "lightUp", "lightGrid",
                                 "lightTrellis", "gray125", "gray0625"};
// Indexed by the stored line style. Entry 0 stands for no line and is null, so BorderSide must not
// look it up.
const char* const kBorders[] = {nullptr, "thin", "medium", "dashed", "dotted", "thick", "double", "hair",
                                "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot",
                                "slantDashDot"};
const char* const kHorizontal[] = {nullptr, "left", "center", "right", "fill", "justify", "centerContinuous",
                                   "distributed"};
// Entry 2 is null because bottom alignment is the default in SpreadsheetML and needs no attribute.
const char* const kVertical[] = {"top", "center", nullptr, "justify", "distributed"};
// Indexed by the built-in style number. The two names ending in an underscore get their outline
// level appended in Apply.
const char* const kBuiltInStyles[] = {"Normal", "RowLevel_", "ColLevel_", "Comma", "Currency", "Percent",
                                      "Comma [0]", "Currency [0]", "Hyperlink", "Followed Hyperlink"};

std::string Hex(Int32 rgb) {
  char buf[12];
  // The leading FF is the opaque alpha. The mask keeps six digits: 0x00FF00 becomes "FF00FF00".
  std::snprintf(buf, sizeof buf, "FF%06X", static_cast<unsigned>(rgb) & 0xFFFFFF);
  return buf;
}

void BorderSide(b2x_XmlWriter& w, const char* name, UInt8 dg, UInt8 icv, const FullColor& full, const StyleData& s) {
  w.WriteStartElement(name);
  // The side's element is written even without a line; a style outside 1 to 13 leaves it empty,
  // with neither style nor colour.
  if (dg > 0 && dg < 14) {
    w.WriteAttribute("style", kBorders[dg]);
    WriteFullColor(w, "color", full, icv, s);
  }
  w.WriteEndElement();
}

// All three fields go into the key, so colours that differ in tint alone stay apart. Type 2, tint
// 0 and value 255 give "2:0:255".
std::string ColorKey(const FullColor& c) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%u:%d:%u", c.type, c.tint, c.value);
  return buf;
}

// A fill as its key: pattern, palette colours and extension colours.
struct FillKey {
  UInt8 fls, fore, back;
  std::string full;
  FullColor foreFull, backFull;
  // The two FullColor members take no part in the comparison. The text in full has to describe
  // them, or fills with different extension colours would be merged.
  bool operator<(const FillKey& o) const {
    return std::tie(fls, fore, back, full) < std::tie(o.fls, o.fore, o.back, o.full);
  }
};

void WriteFill(b2x_XmlWriter& w, const FillKey& f, const StyleData& s, bool dxf) {
  w.WriteStartElement("fill");
  w.WriteStartElement("patternFill");
  // A solid pattern is left unnamed in a differential format; elsewhere the name is always
  // written.
  if (!dxf || f.fls != 1) w.WriteAttribute("patternType", f.fls < 19 ? kPatterns[f.fls] : "none");
  if (f.fls > 0) {
    WriteFullColor(w, "fgColor", f.foreFull, f.fore, s);
    // A solid fill in a differential format takes its visible colour from bgColor, so the
    // foreground colour goes into both elements.
    if (dxf && f.fls == 1) WriteFullColor(w, "bgColor", f.foreFull, f.fore, s);
    else WriteFullColor(w, "bgColor", f.backFull, f.back, s);
  }
  w.WriteEndElement();
  w.WriteEndElement();
}

// Two formats share a border when this text is equal. It also holds the colours of sides without a
// line, so borders that look alike can still get separate entries, which costs space but changes
// nothing visible.
std::string BorderKey(const XFData& x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u/%u/%u/%u/%u/%u/%u/%u/%u/%u/%u", x.dgLeft, x.dgRight, x.dgTop, x.dgBottom,
                x.dgDiag, x.icvLeft, x.icvRight, x.icvTop, x.icvBottom, x.icvDiag, x.grbitDiag);
  std::string key = buf;
  for (const FullColor* c : {&x.left, &x.right, &x.top, &x.bottom, &x.diag}) {
    key += '/';
    key += ColorKey(*c);
  }
  return key;
}

void WriteBorder(b2x_XmlWriter& w, const XFData& x, const StyleData& s) {
  w.WriteStartElement("border");
  // Bit 1 is the falling diagonal and bit 2 the rising one; a value of 3 sets both.
  if (x.grbitDiag & 0x01) w.WriteAttribute("diagonalDown", "1");
  if (x.grbitDiag & 0x02) w.WriteAttribute("diagonalUp", "1");
  BorderSide(w, "left", x.dgLeft, x.icvLeft, x.left, s);
  BorderSide(w, "right", x.dgRight, x.icvRight, x.right, s);
  BorderSide(w, "top", x.dgTop, x.icvTop, x.top, s);
  BorderSide(w, "bottom", x.dgBottom, x.icvBottom, x.bottom, s);
  // Without a direction bit the diagonal's line style is ignored and the element stays empty.
  BorderSide(w, "diagonal", x.grbitDiag ? x.dgDiag : 0, x.icvDiag, x.diag, s);
  w.WriteEndElement();
}
}  // namespace

void WriteFullColor(b2x_XmlWriter& w, const char* name, const FullColor& color, UInt16 icv, const StyleData& styles) {
  // Type 1 holds a palette index in its value, so it takes the same path as an unset colour, which
  // uses icv. WriteColor may then write no element at all.
  if (!color.IsSet() || color.type == 1) {
    WriteColor(w, name, color.IsSet() ? static_cast<UInt16>(color.value) : icv, styles);
    return;
  }
  w.WriteStartElement(name);
  if (color.type == 0) {
    w.WriteAttribute("auto", "1");
  } else if (color.type == 2) {
    char buf[12];
    // Red is in the lowest byte here, unlike the number Hex takes: value 0x332211 becomes
    // "FF112233".
    std::snprintf(buf, sizeof buf, "FF%02X%02X%02X", color.value & 0xFF, (color.value >> 8) & 0xFF,
                  (color.value >> 16) & 0xFF);
    w.WriteAttribute("rgb", buf);
  } else {
    w.WriteAttribute("theme", std::to_string(color.value));
  }
  // The tint is stored in 1/32767 steps.
  if (color.tint != 0 && color.type != 0)
    w.WriteAttribute("tint", Spreadsheet::XlsFileFormat::Ptg::NumberToText(color.tint / 32767.0));
  w.WriteEndElement();
}

void WriteColor(b2x_XmlWriter& w, const char* name, UInt16 icv, const StyleData& styles) {
  // The return comes before the element is opened, so the automatic colour leaves no empty element
  // behind.
  if (icv == 0x7FFF) return;
  w.WriteStartElement(name);
  // A negative result means there is no RGB value for the index. The index itself is written then,
  // capped at 64: 10 stays 10, while 65 and 200 become 64.
  const Int32 rgb = styles.ColorRgb(icv);
  if (rgb >= 0) w.WriteAttribute("rgb", Hex(rgb));
  else w.WriteAttribute("indexed", std::to_string(icv == 65 || icv == 0x41 ? 64 : std::min<UInt16>(icv, 64)));
  w.WriteEndElement();
}

// The run flag changes two element names, the outer one and the one that holds the font name; the
// content is otherwise the same for a cell font and a text run.
void WriteFont(b2x_XmlWriter& w, const FontData& f, const StyleData& s, bool run) {
  w.WriteStartElement(run ? "rPr" : "font");
  // The weight is reduced to bold or not: 700 and above is bold, 600 is not.
  if (f.bls >= 700) w.WriteElementString("b", nullptr);
  if (f.italic) w.WriteElementString("i", nullptr);
  if (f.strike) w.WriteElementString("strike", nullptr);
  if (f.outline) w.WriteElementString("outline", nullptr);
  if (f.shadow) w.WriteElementString("shadow", nullptr);
  if (f.condense) w.WriteElementString("condense", nullptr);
  if (f.extend) w.WriteElementString("extend", nullptr);
  if (f.uls) {
    // A single underline is the default of the element, so style 1 writes it without a value.
    w.WriteStartElement("u");
    if (f.uls == 2) w.WriteAttribute("val", "double");
    else if (f.uls == 0x21) w.WriteAttribute("val", "singleAccounting");
    else if (f.uls == 0x22) w.WriteAttribute("val", "doubleAccounting");
    w.WriteEndElement();
  }
  if (f.sss == 1 || f.sss == 2) {
    w.WriteStartElement("vertAlign");
    w.WriteAttribute("val", f.sss == 1 ? "superscript" : "subscript");
    w.WriteEndElement();
  }
  w.WriteStartElement("sz");
  // Heights are stored in twentieths of a point: 200 gives a size of 10.
  w.WriteAttribute("val", Spreadsheet::XlsFileFormat::Ptg::NumberToText(f.dyHeight / 20.0));
  w.WriteEndElement();
  WriteColor(w, "color", f.icv, s);
  w.WriteStartElement(run ? "rFont" : "name");
  w.WriteAttribute("val", f.name);
  w.WriteEndElement();
  if (f.family > 0 && f.family < 6) {
    w.WriteStartElement("family");
    w.WriteAttribute("val", std::to_string(f.family));
    w.WriteEndElement();
  }
  if (f.charSet) {
    w.WriteStartElement("charset");
    w.WriteAttribute("val", std::to_string(f.charSet));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

UInt32 CellFormatIndex(const ExcelContext& context, UInt16 ixfe) {
  // The table must number the cell formats in the order in which StylesMapping writes cellXfs, or
  // cells would point at the wrong format.
  return ixfe < context.m_cellXfIndex.size() ? context.m_cellXfIndex[ixfe] : 0;
}

void StylesMapping::Apply(StyleData* s) {
  Start("styleSheet", false);
  b2x_XmlWriter& w = *m_writer;
  // Number formats of the file; the built-in ones keep their numbers.
  if (!s->formats.empty()) {
    Element("numFmts");
    AttrInt("count", static_cast<Int64>(s->formats.size()));
    for (const auto& [id, code] : s->formats) {
      Element("numFmt");
      AttrInt("numFmtId", id);
      Attr("formatCode", code);
      End();
    }
    End();
  }
  Element("fonts");
  // One font is written even for an empty list, because writeXf falls back to font 0, which then
  // has to exist.
  AttrInt("count", static_cast<Int64>(std::max<size_t>(1, s->fonts.size())));
  if (s->fonts.empty()) {
    FontData f;
    f.name = "Arial";
    WriteFont(w, f, *s, false);
  }
  for (const auto& f : s->fonts) WriteFont(w, f, *s, false);
  End();

  // Fills and borders are shared between formats that have the same ones.
  std::map<FillKey, UInt32> fillIds;
  // Spreadsheet applications reserve the first two fills for "none" and "gray125", so they are
  // placed before the fills of the file, which start at 2.
  std::vector<FillKey> fills{{0, 64, 65, {}, {}, {}}, {17, 64, 65, {}, {}, {}}};
  fillIds[fills[0]] = 0;
  fillIds[fills[1]] = 1;
  std::map<std::string, UInt32> borderIds;
  std::vector<const XFData*> borders;
  // The list holds pointers, to this object and into s->xfs, so both must stay in place until the
  // borders are written.
  XFData none;
  borderIds[BorderKey(none)] = 0;
  borders.push_back(&none);
  std::vector<UInt32> xfFill(s->xfs.size()), xfBorder(s->xfs.size());
  for (size_t i = 0; i < s->xfs.size(); ++i) {
    const XFData& x = s->xfs[i];
    // Without a pattern the stored colours mean nothing, so they are replaced by 64 and 65:
    // pattern 0 with foreground 10 still finds fill 0. A patterned format gets a non-empty full
    // below and therefore never matches the reserved fill 1.
    FillKey key{x.fls, x.fls ? x.icvFore : UInt8(64), x.fls ? x.icvBack : UInt8(65), {}, {}, {}};
    if (x.fls) {
      key.foreFull = x.fore;
      key.backFull = x.back;
      key.full = ColorKey(x.fore) + "/" + ColorKey(x.back);
    }
    auto it = fillIds.find(key);
    if (it == fillIds.end()) {
      // The number is the list's size before the push, which is the position the new fill takes.
      it = fillIds.emplace(key, static_cast<UInt32>(fills.size())).first;
      fills.push_back(key);
    }
    xfFill[i] = it->second;
    const std::string bk = BorderKey(x);
    auto bt = borderIds.find(bk);
    if (bt == borderIds.end()) {
      bt = borderIds.emplace(bk, static_cast<UInt32>(borders.size())).first;
      borders.push_back(&x);
    }
    xfBorder[i] = bt->second;
  }
  Element("fills");
  AttrInt("count", static_cast<Int64>(fills.size()));
  for (const auto& f : fills) WriteFill(w, f, *s, false);
  End();
  Element("borders");
  AttrInt("count", static_cast<Int64>(borders.size()));
  for (const XFData* b : borders) WriteBorder(w, *b, *s);
  End();

  // Maps an XF index to its position in cellStyleXfs, with -1 for a cell format. A style, a cell
  // format and another style give 0, -1, 1, with two styles and one cell format counted.
  std::vector<Int32> styleIndex(s->xfs.size(), -1);
  UInt32 styleCount = 0, cellCount = 0;
  for (size_t i = 0; i < s->xfs.size(); ++i) {
    if (s->xfs[i].isStyle) styleIndex[i] = static_cast<Int32>(styleCount++);
    else ++cellCount;
  }
  // Writes one format into either list. A style format gets neither a parent nor the apply flags.
  auto writeXf = [&](size_t i, bool cell) {
    const XFData& x = s->xfs[i];
    Element("xf");
    AttrInt("numFmtId", x.ifmt);
    const UInt16 font = StyleData::FontPosition(x.ifnt);
    // A font position outside the list becomes font 0.
    AttrInt("fontId", font < s->fonts.size() ? font : 0);
    AttrInt("fillId", xfFill[i]);
    AttrInt("borderId", xfBorder[i]);
    if (cell) {
      // The parent is stored as an XF index and has to be translated: with 0, -1, 1 in styleIndex,
      // parent 2 becomes xfId 1. A parent that is missing or is itself a cell format becomes 0.
      const Int32 parent = x.ixfParent < styleIndex.size() ? styleIndex[x.ixfParent] : -1;
      AttrInt("xfId", parent >= 0 ? parent : 0);
      // The flags tell which groups of the format override its parent style; the ids above are
      // written whether or not they are set.
      if (x.usedAttributes & 0x01) Attr("applyNumberFormat", "1");
      if (x.usedAttributes & 0x02) Attr("applyFont", "1");
      if (x.usedAttributes & 0x10) Attr("applyFill", "1");
      if (x.usedAttributes & 0x08) Attr("applyBorder", "1");
      if (x.usedAttributes & 0x04) Attr("applyAlignment", "1");
      if (x.usedAttributes & 0x20) Attr("applyProtection", "1");
    }
    // Vertical alignment 2 is bottom, the default, so it does not call for an element by itself.
    const bool align = x.alc || x.alcV != 2 || x.trot || x.indent || x.wrap || x.shrink || x.readOrder;
    if (align) {
      Element("alignment");
      if (x.alc && x.alc < 8) Attr("horizontal", kHorizontal[x.alc]);
      if (x.alcV < 5 && kVertical[x.alcV]) Attr("vertical", kVertical[x.alcV]);
      if (x.trot) AttrInt("textRotation", x.trot);
      if (x.wrap) Attr("wrapText", "1");
      if (x.indent) AttrInt("indent", x.indent);
      if (x.shrink) Attr("shrinkToFit", "1");
      if (x.readOrder) AttrInt("readingOrder", x.readOrder);
      End();
    }
    // Cells are locked and not hidden by default, so that combination writes nothing.
    if (!x.locked || x.hidden) {
      Element("protection");
      if (!x.locked) Attr("locked", "0");
      if (x.hidden) Attr("hidden", "1");
      End();
    }
    End();
  };
  Element("cellStyleXfs");
  // At least one style format must exist, since xfId falls back to 0.
  AttrInt("count", std::max<UInt32>(1, styleCount));
  if (styleCount == 0) {
    Element("xf");
    Attr("numFmtId", "0");
    Attr("fontId", "0");
    Attr("fillId", "0");
    Attr("borderId", "0");
    End();
  }
  // This must be the same XF order in which styleIndex was numbered.
  for (size_t i = 0; i < s->xfs.size(); ++i)
    if (s->xfs[i].isStyle) writeXf(i, false);
  End();
  Element("cellXfs");
  // Here too one entry is the minimum, because CellFormatIndex answers 0 for a format it cannot
  // find.
  AttrInt("count", std::max<UInt32>(1, cellCount));
  if (cellCount == 0) {
    Element("xf");
    Attr("numFmtId", "0");
    Attr("fontId", "0");
    Attr("fillId", "0");
    Attr("borderId", "0");
    Attr("xfId", "0");
    End();
  }
  for (size_t i = 0; i < s->xfs.size(); ++i)
    if (!s->xfs[i].isStyle) writeXf(i, true);
  End();

  // Named styles; the first style of a name wins.
  std::vector<std::pair<std::string, std::pair<Int32, Int32>>> named;
  std::map<std::string, bool> seen;
  for (const auto& st : s->styles) {
    // A named style has to point at a style format; one that points at a cell format or past the
    // list is dropped.
    if (st.ixfe >= styleIndex.size() || styleIndex[st.ixfe] < 0) continue;
    std::string name = st.name;
    Int32 builtin = -1;
    if (st.builtIn) {
      builtin = st.istyBuiltIn;
      // Built-in styles are named by number, not by the stored name. Number 1 at level 0 becomes
      // "RowLevel_1", and number 12 becomes "Style 12".
      name = st.istyBuiltIn < 10 ? kBuiltInStyles[st.istyBuiltIn] : "Style " + std::to_string(st.istyBuiltIn);
      if (st.istyBuiltIn == 1 || st.istyBuiltIn == 2) name += std::to_string(st.iLevel + 1);
    }
    if (name.empty() || seen[name]) continue;
    seen[name] = true;
    named.push_back({name, {styleIndex[st.ixfe], builtin}});
  }
  if (!named.empty()) {
    Element("cellStyles");
    AttrInt("count", static_cast<Int64>(named.size()));
    for (const auto& [name, ids] : named) {
      Element("cellStyle");
      Attr("name", name);
      AttrInt("xfId", ids.first);
      // A style of the user keeps -1 and gets no builtinId.
      if (ids.second >= 0) AttrInt("builtinId", ids.second);
      End();
    }
    End();
  }
  if (!s->dxfs.empty()) {
    Element("dxfs");
    AttrInt("count", static_cast<Int64>(s->dxfs.size()));
    // Each entry is written, even an empty one, because its position is the number by which others
    // refer to it.
    for (const auto& d : s->dxfs) {
      Element("dxf");
      if (d.hasFont) {
        Element("font");
        // Three states are kept: not set writes nothing, set and bold writes the plain element,
        // and set but not bold writes val="0", which switches off the cell's own bold.
        if (d.boldSet) {
          Element("b");
          if (!d.bold) Attr("val", "0");
          End();
        }
        if (d.italicSet) {
          Element("i");
          if (!d.italic) Attr("val", "0");
          End();
        }
        if (d.strikeSet) {
          Element("strike");
          if (!d.strike) Attr("val", "0");
          End();
        }
        if (d.underlineSet && d.underline) {
          Element("u");
          if (d.underline == 2) Attr("val", "double");
          End();
        }
        if (d.fontFull.IsSet()) WriteFullColor(w, "color", d.fontFull, 0, *s);
        else if (d.fontColor >= 0) WriteColor(w, "color", static_cast<UInt16>(d.fontColor), *s);
        End();
      }
      if (d.hasNumFmt && !d.numFmt.empty()) {
        Element("numFmt");
        // Numbers below 164 belong to built-in formats, so the offset moves the format above them:
        // 3 is written as 167.
        AttrInt("numFmtId", 164 + d.ifmt);
        Attr("formatCode", d.numFmt);
        End();
      }
      if (d.hasFill && (d.foreFull.IsSet() || d.backFull.IsSet())) {
        // A property list names both colours as the styles part does.
        Element("fill");
        Element("patternFill");
        if (d.fls != 1) Attr("patternType", d.fls < 19 ? kPatterns[d.fls] : "none");
        if (d.foreFull.IsSet()) WriteFullColor(w, "fgColor", d.foreFull, 0, *s);
        if (d.backFull.IsSet()) WriteFullColor(w, "bgColor", d.backFull, 0, *s);
        End();
        End();
      } else if (d.hasFill) {
        // With palette colours alone, WriteFill applies its rule for solid differential fills and
        // repeats the foreground as background.
        WriteFill(w, FillKey{d.fls, d.icvFore, d.icvBack, {}, {}, {}}, *s, true);
      }
      if (d.hasBorder) {
        // A temporary format lets WriteBorder serve here as well. Its diagonal fields are not
        // filled in and keep their defaults.
        XFData x;
        x.dgLeft = d.dgLeft;
        x.dgRight = d.dgRight;
        x.dgTop = d.dgTop;
        x.dgBottom = d.dgBottom;
        x.icvLeft = d.icvLeft;
        x.icvRight = d.icvRight;
        x.icvTop = d.icvTop;
        x.icvBottom = d.icvBottom;
        x.top = d.topFull;
        x.bottom = d.bottomFull;
        x.left = d.leftFull;
        x.right = d.rightFull;
        WriteBorder(w, x, *s);
      }
      End();
    }
    End();
  }
  if (!s->tableStyles.empty()) {
    static const char* const kElements[] = {
        "wholeTable", "headerRow", "totalRow", "firstColumn", "lastColumn", "firstRowStripe", "secondRowStripe",
        "firstColumnStripe", "secondColumnStripe", "firstHeaderCell", "lastHeaderCell", "firstTotalCell",
        "lastTotalCell", "firstSubtotalColumn", "secondSubtotalColumn", "thirdSubtotalColumn",
        "firstSubtotalRow", "secondSubtotalRow", "thirdSubtotalRow", "blankRow", "firstColumnSubheading",
        "secondColumnSubheading", "thirdColumnSubheading", "firstRowSubheading", "secondRowSubheading",
        "thirdRowSubheading", "pageFieldLabels", "pageFieldValues"};
    Element("tableStyles");
    AttrInt("count", static_cast<Int64>(s->tableStyles.size()));
    if (!s->defaultTableStyle.empty()) Attr("defaultTableStyle", s->defaultTableStyle);
    if (!s->defaultPivotStyle.empty()) Attr("defaultPivotStyle", s->defaultPivotStyle);
    for (const auto& t : s->tableStyles) {
      // Elements of an unknown part or format are left out.
      std::vector<const TableStyleElementData*> kept;
      // The elements are filtered before anything is written, since the count attribute has to
      // match those that follow.
      for (const auto& e : t.elements)
        if (e.tseType < std::size(kElements) && e.index < s->dxfs.size()) kept.push_back(&e);
      Element("tableStyle");
      Attr("name", t.name);
      // Both uses are on by default, so just a use that is switched off is written.
      if (!t.pivot) Attr("pivot", "0");
      if (!t.table) Attr("table", "0");
      AttrInt("count", static_cast<Int64>(kept.size()));
      for (const auto* e : kept) {
        Element("tableStyleElement");
        Attr("type", kElements[e->tseType]);
        if (e->size > 1) AttrInt("size", e->size);
        AttrInt("dxfId", e->index);
        End();
      }
      End();
    }
    End();
  }
  Finish();
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
