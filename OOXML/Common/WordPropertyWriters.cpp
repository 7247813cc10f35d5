/*
 * Turns flow-model styles, borders, shading and table lines into WordprocessingML text. The
 * paragraph and run writers take a style and a base and write mostly what differs, on the footing
 * that a reader inherits the rest from that base. They build the text from small helpers that
 * round lengths, form attributes and map the model's numbers to Word tokens. An empty result means
 * there is nothing to state, which lets a caller leave out the enclosing element. Nothing is kept
 * between calls, but the order in which children are appended is part of the result, because the
 * schema fixes it.
 */
#include "OOXML/Common/WordPropertyWriters.h"

#include <cmath>
#include <cstdio>

#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"

namespace kyv {
namespace OOXML {
namespace {

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
Int64 Round(double v) { return static_cast<Int64>(std::nearbyint(v)); }
// A point is 20 twips, so 12.5 points give 250.
Int64 PointsTwips(double points) { return Round(points * 20.0); }
Int64 Clamp0(Int64 v) { return v < 0 ? 0 : v; }

// The mask drops the alpha byte: 0xFF1A2B3C gives "1A2B3C". Callers that care about transparency
// must test the alpha themselves. Six digits and the terminator fit the buffer.
std::string Hex6(UInt32 argb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06X", argb & 0xFFFFFFu);
  return buf;
}

// The value goes in as it stands. Free text must be escaped by the caller first, as is done for
// the font face below.
std::string Attr(const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + value + "\""; }
std::string Attr(const char* name, Int64 value) { return Attr(name, std::to_string(value)); }
// A bare element already means on. Off has to be stated with 0, since leaving the element out
// would let the inherited setting through.
std::string OnOff(const char* element, bool on) {
  return std::string("<") + element + (on ? "" : " w:val=\"0\"") + "/>";
}

bool SameBorder(const Layout::iBorder& a, const Layout::iBorder& b) { return a.IsEqual(b); }

// The whole fill string must match; the two-byte case is the UTF-8 form of the middle dot. An
// empty or longer fill has no Word leader and becomes "none".
std::string TabLeader(StringRef fill) {
  const std::string_view f = fill.ToStringView();
  if (f == ".") return "dot";
  if (f == "-") return "hyphen";
  if (f == "_") return "underscore";
  if (f == "\xC2\xB7") return "middleDot";
  return "none";
}

std::string TabKind(Int32 kind) {
  switch (kind) {
    case 2: return "right";
    case 3: return "center";
    case 4: return "decimal";
    default: return "left";
  }
}

// Stops are compared index by index, so the same stops in another order count as different.
// Default stops take part here although WriteTabStops skips them, so a true result can still lead
// to an empty w:tabs text.
bool TabsDiffer(const Layout::iParagraphStyle& s, const Layout::iParagraphStyle& b) {
  const auto a = s.GetTabStops(), c = b.GetTabStops();
  if (a.Size() != c.Size()) return true;
  for (UInt32 i = 0; i < a.Size(); ++i)
    if (!a[i].IsEqual(c[i])) return true;
  return false;
}

// The underline kinds of the flow model (bit flags, as the reader sets
// them) as Word tokens.
std::string UnderlineToken(Int32 kind) {
  // Kinds are matched by equality and not as a mask: 0x8 is "double", while a combination such as
  // 0x3 matches no entry and falls through to "single".
  static const std::pair<Int32, const char*> kKinds[] = {
      {0x1, "words"},           {0x2, "single"},         {0x8, "double"},          {0x20, "thick"},
      {0x40, "dotted"},         {0x80, "dottedHeavy"},   {0x100, "dash"},          {0x200, "dashedHeavy"},
      {0x400, "dashLong"},      {0x800, "dashLongHeavy"}, {0x1000, "dotDash"},     {0x2000, "dashDotHeavy"},
      {0x4000, "dotDotDash"},   {0x8000, "dashDotDotHeavy"}, {0x10000, "wave"},    {0x20000, "wavyHeavy"},
      {0x40000, "wavyDouble"}};
  for (const auto& [flag, token] : kKinds)
    if (kind == flag) return token;
  // Any other set kind is drawn as a single line.
  return kind == 0 ? "none" : "single";
}

// Subscript wins when both flags are set. "baseline" is a real token, needed to undo a raised or
// lowered base.
std::string VerticalAlignment(const Layout::iTextStyle& t) {
  return t.GetSubscript() ? "subscript" : t.GetSuperscript() ? "superscript" : "baseline";
}

}  // namespace

// "both" is Word's name for justified text. Values without a case, 0 and 1 among them, are written
// as left.
std::string ToWordJustification(UInt8 alignment) {
  switch (alignment) {
    case 2: return "right";
    case 3: return "center";
    case 4: return "both";
    case 5: return "distribute";
    default: return "left";
  }
}

// Gives attributes only; the caller writes the element name before them and closes the tag after
// them. The thickness is in 1/40 point and w:sz in eighths of a point: 20 is 0.5 point and gives
// 4.
std::string WriteBorder(const Layout::iBorder& line, bool with_space) {
  const Int32 width = line.GetThickness();
  const Int64 sz = Round(std::max(width * 0.025, 0.0) * 8);
  // The test is on the rounded size, so a very thin line also counts as none: thickness 2 is 0.4
  // eighths, rounds to 0 and gives "nil". "nil" is still written out, which lets it override a
  // line of the base.
  if (sz == 0 || (line.GetColor() >> 24) == 0) return Attr("w:val", std::string("nil"));
  // Indexed by the flow style number, so the order of the entries must not change. Numbers 3 and 5
  // both become "dotted", and a number past the table becomes "none".
  static const char* const kStyles[16] = {"single", "double", "triple", "dotted", "dashed", "dotted", "dotDash",
                                          "dotDotDash", "none", "dashSmallGap", "thinThickSmallGap",
                                          "thickThinSmallGap", "thinThickThinSmallGap", "thinThickMediumGap",
                                          "thickThinMediumGap", "thinThickThinMediumGap"};
  const UInt32 style = line.GetStyle();
  std::string out = Attr("w:val", std::string(style < 16 ? kStyles[style] : "none"));
  out += Attr("w:color", Hex6(line.GetColor()));
  out += Attr("w:sz", sz);
  if (with_space) {
    // The offset is measured to the middle of the line and w:space to its edge, hence half the
    // thickness comes off. Offset 100 with thickness 20 leaves 90, which is 2.25 points and is
    // written as 2. The sign of the offset is ignored here; WritePageBorders reads it separately
    // to choose what the distance is measured from.
    const Int64 d = Round(std::abs(static_cast<double>(line.GetOffset())) - width * 0.5);
    if (d != 0) out += Attr("w:space", Round(std::max(d * 0.025, 0.0)));
  }
  return out;
}

// A solid pattern covers the area with the pattern colour, which is why the colour stands in
// w:color and not in w:fill. The explicit "nil" removes shading that the base would otherwise pass
// on.
std::string WriteShading(UInt32 argb) {
  return (argb >> 24) != 0 ? "<w:shd w:val=\"solid\" w:color=\"" + Hex6(argb) + "\"/>" : std::string("<w:shd w:val=\"nil\"/>");
}

// Once the lists differ, the style's non-default stops are written in full, including those the
// base has too. Positions are in 1/40 point and are halved to twips: 1440 becomes 720.
std::string WriteTabStops(const Layout::iParagraphStyle& s, const Layout::iParagraphStyle& b) {
  std::string tabs;
  const auto own = s.GetTabStops(), base = b.GetTabStops();
  for (const Layout::Tab& t : own) {
    if (t.IsDefault()) continue;
    tabs += "<w:tab" + Attr("w:val", TabKind(t.GetAlignment())) + Attr("w:leader", TabLeader(t.GetFillString())) +
            Attr("w:pos", Round(t.GetPosition() * 0.5)) + "/>";
  }
  for (const Layout::Tab& t : base) {
    if (t.IsDefault()) continue;
    bool kept = false;
    // Only the position decides. A stop at the same place with another kind or leader is redefined
    // by the style's own entry and must not be cleared as well.
    for (const Layout::Tab& o : own) kept = kept || o.GetPosition() == t.GetPosition();
    if (!kept) tabs += "<w:tab w:val=\"clear\"" + Attr("w:pos", Round(t.GetPosition() * 0.5)) + "/>";
  }
  return tabs.empty() ? std::string() : "<w:tabs>" + tabs + "</w:tabs>";
}

// Goes by which properties the style sets and not by a comparison with a base, so a set value
// equal to the inherited one is written too. Negative distances before and after are raised to 0.
std::string WriteSpacing(const Layout::iParagraphStyle& s) {
  using namespace Layout::ParaProp;
  std::string spacing;
  if (s.IsPropertySet(kSpaceBeforeAuto)) spacing += Attr("w:beforeAutospacing", s.GetSpaceBeforeAuto() ? 1 : 0);
  if (s.IsPropertySet(kSpaceBeforeAlt)) spacing += Attr("w:beforeLines", static_cast<Int64>(s.GetSpaceBeforeLines()));
  if (s.IsPropertySet(kSpaceBefore)) spacing += Attr("w:before", Clamp0(PointsTwips(s.GetSpaceBefore())));
  if (s.IsPropertySet(kSpaceAfterAuto)) spacing += Attr("w:afterAutospacing", s.GetSpaceAfterAuto() ? 1 : 0);
  if (s.IsPropertySet(kSpaceAfterAlt)) spacing += Attr("w:afterLines", static_cast<Int64>(s.GetSpaceAfterLines()));
  if (s.IsPropertySet(kSpaceAfter)) spacing += Attr("w:after", Clamp0(PointsTwips(s.GetSpaceAfter())));
  // Mode 1 is a multiple counted in 240ths of a line: 1.5 gives 360 with the rule "auto". Modes 2
  // and 3 are lengths in twips: 14 points give 280 with "atLeast" or "exact". The rule must go
  // along with the number, because 240 can mean one line or 12 points.
  if (s.IsPropertySet(kLineHeight)) {
    const Int32 mode = s.GetLineHeightMode();
    if (mode == 1) spacing += Attr("w:line", Round(s.GetLineHeightMultiple() * 240));
    else spacing += Attr("w:line", PointsTwips(mode == 3 ? s.GetLineHeightExactly() : s.GetLineHeightAtLeast()));
    spacing += Attr("w:lineRule", std::string(mode == 2 ? "atLeast" : mode == 3 ? "exact" : "auto"));
  }
  return spacing.empty() ? std::string() : "<w:spacing" + spacing + "/>";
}

std::string WriteIndentation(const Layout::iParagraphStyle& s) {
  using namespace Layout::ParaProp;
  std::string ind;
  // Left and right indents keep their sign, so a paragraph may reach into the margin; they are not
  // clamped as the spacing is.
  if (s.IsPropertySet(kStartIndent)) ind += Attr("w:left", PointsTwips(s.GetStartIndent()));
  if (s.IsPropertySet(kEndIndent)) ind += Attr("w:right", PointsTwips(s.GetEndIndent()));
  if (s.IsPropertySet(kTextIndent)) {
    // Word has one attribute for each direction, both holding a size without sign: an indent of
    // -18 points becomes w:hanging 360.
    const double v = s.GetTextIndent();
    ind += v >= 0 ? Attr("w:firstLine", Clamp0(PointsTwips(v))) : Attr("w:hanging", Clamp0(PointsTwips(-v)));
  }
  if (s.IsPropertySet(kTextIndentChar)) {
    // Character indents are hundredths of a character: 2 gives 200, and -1.5 gives w:hangingChars
    // 150. One that rounds to 0 is left out.
    const Int64 c = Round(s.GetTextIndentChar() * 100);
    if (c != 0) ind += c > 0 ? Attr("w:firstLineChars", c) : Attr("w:hangingChars", -c);
  }
  return ind.empty() ? std::string() : "<w:ind" + ind + "/>";
}

// Two tests decide what is written: the keep and break switches, spacing and indents go by what
// the style sets, the rest by a difference from the base. The style name, numbering and section
// properties are added by the callers. InsertNumberingProperties steps over the leading children
// to find its place, so it too depends on the order kept here.
std::string WriteParagraphProperties(const Layout::iParagraphStyle& s, const Layout::iParagraphStyle& b) {
  using namespace Layout::ParaProp;
  // Written text follows the schema's child order (keepNext before
  // pageBreakBefore before widowControl ...), which readers may insist on.
  std::string out;
  if (s.IsPropertySet(kKeepWithNext)) out += OnOff("w:keepNext", s.GetKeepWithNext());
  if (s.IsPropertySet(kPageBreakBefore)) out += OnOff("w:pageBreakBefore", s.GetPageBreakBefore());
  // Word has one switch for widows and orphans together. A limit above 1 on either side turns it
  // on; limits of 0 or 1 ask for nothing.
  const auto widow = [](const Layout::iParagraphStyle& st) { return st.GetWidowLineLimit() > 1 || st.GetOrphanLineLimit() > 1; };
  if (widow(s) != widow(b)) out += OnOff("w:widowControl", widow(s));
  if (s.HasBorders() || b.HasBorders()) {
    std::string sides;
    // The numbers are the model's sides (0 left, 1 top, 2 right, 3 bottom); the order of the pairs
    // is the schema's.
    static const std::pair<Int32, const char*> kSides[] = {{1, "w:top"}, {0, "w:left"}, {3, "w:bottom"}, {2, "w:right"}};
    const Layout::SimpleBoxBorder* sb = s.GetBorders();
    const Layout::SimpleBoxBorder* bb = b.GetBorders();
    for (const auto& [side, name] : kSides) {
      // Stands in for the box a style does not have, so that a side found in just one of the two
      // styles is still compared. It must live as long as the references below that may bind to
      // it.
      const Layout::SimpleBorder empty;
      const Layout::iBorder& sl = sb != nullptr ? static_cast<const Layout::iBorder&>(sb->GetBorder(side)) : empty;
      const Layout::iBorder& bl = bb != nullptr ? static_cast<const Layout::iBorder&>(bb->GetBorder(side)) : empty;
      if (!SameBorder(sl, bl)) sides += std::string("<") + name + WriteBorder(sl, true) + "/>";
    }
    if (!sides.empty()) out += "<w:pBdr>" + sides + "</w:pBdr>";
  }
  if (s.GetParagraphBackground() != b.GetParagraphBackground()) out += WriteShading(s.GetParagraphBackground());
  if (TabsDiffer(s, b)) out += WriteTabStops(s, b);
  if (s.GetDisplayRtl() != b.GetDisplayRtl()) out += OnOff("w:bidi", s.GetDisplayRtl());
  out += WriteSpacing(s);
  out += WriteIndentation(s);
  if (s.GetJustification() != b.GetJustification())
    out += "<w:jc w:val=\"" + ToWordJustification(s.GetJustification()) + "\"/>";
  return out;
}

// The base must be the style the reader will inherit from, since a property equal in both is left
// out. Switches turned off against the base are written as explicit zeros.
std::string WriteRunPropertyDifferences(const Layout::iTextStyle& r, const Layout::iTextStyle& b) {
  std::string out;
  // Word formats right-to-left runs from the complex-script properties, so weight, slant and size
  // go to w:bCs, w:iCs and w:szCs for them.
  const bool rtl = r.GetRightToLeft();
  // An empty face is no face of its own: the base's stays.
  if (!r.GetFontFace().ToStringView().empty() && r.GetFontFace().ToStringView() != b.GetFontFace().ToStringView()) {
    std::string face;
    // Escapes the face for a quoted attribute and drops control characters, which XML does not
    // allow. The cast matters: where char is signed, the bytes of a non-ASCII name would be
    // negative and would be dropped too.
    for (char c : r.GetFontFace().ToStringView()) {
      if (c == '&') face += "&amp;";
      else if (c == '<') face += "&lt;";
      else if (c == '"') face += "&quot;";
      else if (static_cast<unsigned char>(c) >= 0x20) face += c;
    }
    // The model has one face for the whole run while Word chooses by script. Naming it in all four
    // slots keeps the base's face from showing for some of the characters.
    out += "<w:rFonts" + Attr("w:ascii", face) + Attr("w:hAnsi", face) + Attr("w:eastAsia", face) + Attr("w:cs", face) + "/>";
  }
  if (r.GetBold() != b.GetBold()) out += OnOff(rtl ? "w:bCs" : "w:b", r.GetBold());
  if (r.GetItalic() != b.GetItalic()) out += OnOff(rtl ? "w:iCs" : "w:i", r.GetItalic());
  if (r.GetAllCaps() != b.GetAllCaps()) out += OnOff("w:caps", r.GetAllCaps());
  if (r.GetSmallCaps() != b.GetSmallCaps()) out += OnOff("w:smallCaps", r.GetSmallCaps());
  if (r.GetStrikeout() != b.GetStrikeout()) out += OnOff("w:strike", r.GetStrikeout());
  if (r.GetDoubleStrikeout() != b.GetDoubleStrikeout()) out += OnOff("w:dstrike", r.GetDoubleStrikeout());
  if (r.GetColor() != b.GetColor())
    out += "<w:color" + Attr("w:val", r.GetColor().isAuto ? std::string("auto") : Hex6(r.GetColor().argb)) + "/>";
  // The adjustment is in 1/40 point and is halved to twips: 20 becomes 10.
  if (r.GetSpacingAdjust() != b.GetSpacingAdjust()) out += "<w:spacing" + Attr("w:val", Round(r.GetSpacingAdjust() * 0.5)) + "/>";
  if (r.GetXScaling() != 1.0) out += "<w:w" + Attr("w:val", Round(r.GetXScaling() * 100)) + "/>";
  // Kerning is a threshold in Word: kerning from the run's own size keeps it
  // on for this run; 0 turns it off.
  if (r.GetKerning() != b.GetKerning())
    out += "<w:kern" + Attr("w:val", r.GetKerning() ? Round(std::max(r.GetFontSize(), 0.0) * 2) : 0) + "/>";
  // Position, size and kerning threshold are in half points: raised by 3 points is 6, and a size
  // of 10.5 is 21.
  if (r.GetVerticalPositionAdjustment() != b.GetVerticalPositionAdjustment())
    out += "<w:position" + Attr("w:val", Round(r.GetVerticalPositionAdjustment() * 2)) + "/>";
  if (r.GetFontSize() != b.GetFontSize())
    out += std::string("<") + (rtl ? "w:szCs" : "w:sz") + Attr("w:val", Round(std::max(r.GetFontSize(), 0.0) * 2)) + "/>";
  // A new line colour alone is enough to write the element. The kind is then restated, since w:u
  // carries both.
  if (r.GetUnderline() != b.GetUnderline() || r.GetDecorationColor() != b.GetDecorationColor()) {
    const std::string kind = UnderlineToken(r.GetUnderline());
    out += "<w:u" + Attr("w:val", kind);
    // The line's own colour only where it is not the text's.
    if (kind != "none" && (r.GetDecorationColor() >> 24) != 0 &&
        (r.GetColor().isAuto || (r.GetDecorationColor() & 0xFFFFFFu) != (r.GetColor().argb & 0xFFFFFFu)))
      out += Attr("w:color", Hex6(r.GetDecorationColor()));
    out += "/>";
  }
  const Layout::SimpleBorder none;
  const Layout::iBorder& rb = r.GetTextBorder() != nullptr ? static_cast<const Layout::iBorder&>(*r.GetTextBorder()) : none;
  const Layout::iBorder& bb = b.GetTextBorder() != nullptr ? static_cast<const Layout::iBorder&>(*b.GetTextBorder()) : none;
  if (!SameBorder(rb, bb)) out += "<w:bdr" + WriteBorder(rb, true) + "/>";
  if (r.GetBackgroundColor() != b.GetBackgroundColor()) out += WriteShading(r.GetBackgroundColor());
  // Comparing the tokens and not the flags treats two styles alike when they end up in the same
  // position.
  if (VerticalAlignment(r) != VerticalAlignment(b)) out += "<w:vertAlign" + Attr("w:val", VerticalAlignment(r)) + "/>";
  if (rtl != b.GetRightToLeft()) out += OnOff("w:rtl", rtl);
  // The Word 2010 extensions come last; each names its namespace, since the
  // part it goes into may not declare it.
  const auto ligatures = [](const Layout::iTextStyle& t) {
    // Each kind of ligature is one bit, and the sum indexes the table below: standard and
    // discretionary give 1 + 8 = 9, "standardDiscretional". The bits and the table order must
    // change together.
    return (t.GetStandardLigatures() ? 1 : 0) | (t.GetContextualLigatures() ? 2 : 0) |
           (t.GetHistoricalLigatures() ? 4 : 0) | (t.GetDiscretionaryLigatures() ? 8 : 0);
  };
  static const char* const kLigatures[16] = {"none",
                                             "standard",
                                             "contextual",
                                             "standardContextual",
                                             "historical",
                                             "standardHistorical",
                                             "contextualHistorical",
                                             "standardContextualHistorical",
                                             "discretional",
                                             "standardDiscretional",
                                             "contextualDiscretional",
                                             "standardContextualDiscretional",
                                             "historicalDiscretional",
                                             "standardHistoricalDiscretional",
                                             "contextualHistoricalDiscretional",
                                             "all"};
  static constexpr char kW14[] = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  if (ligatures(r) != ligatures(b))
    out += std::string("<w14:ligatures") + kW14 + Attr("w14:val", std::string(kLigatures[ligatures(r)])) + "/>";
  if (r.GetContextualAlternates() != b.GetContextualAlternates())
    out += std::string("<w14:cntxtAlts") + kW14 + Attr("w14:val", std::string(r.GetContextualAlternates() ? "1" : "0")) +
           "/>";
  return out;
}

// A side the style does not have is left out, whereas one that is there but draws nothing is
// written as "nil". The inner lines, 0 horizontal and 1 vertical, follow the outer sides as the
// schema asks. Table borders take no w:space.
std::string WriteTableBorders(const Layout::SimpleTableStyle& t) {
  std::string out;
  static const std::pair<Int32, const char*> kSides[] = {{1, "w:top"}, {0, "w:left"}, {3, "w:bottom"}, {2, "w:right"}};
  for (const auto& [side, name] : kSides)
    if (const Layout::SimpleBorder* b = t.GetBorder(side)) out += std::string("<") + name + WriteBorder(*b, false) + "/>";
  if (const Layout::SimpleBorder* b = t.GetInnerBorder(0)) out += "<w:insideH" + WriteBorder(*b, false) + "/>";
  if (const Layout::SimpleBorder* b = t.GetInnerBorder(1)) out += "<w:insideV" + WriteBorder(*b, false) + "/>";
  return out;
}

}  // namespace OOXML
}  // namespace kyv
