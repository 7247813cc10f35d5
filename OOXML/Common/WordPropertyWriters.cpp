#include "OOXML/Common/WordPropertyWriters.h"

#include <cmath>
#include <cstdio>

#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"

namespace kyv {
namespace OOXML {
namespace {

Int64 Round(double v) { return static_cast<Int64>(std::nearbyint(v)); }
Int64 PointsTwips(double points) { return Round(points * 20.0); }
Int64 Clamp0(Int64 v) { return v < 0 ? 0 : v; }

std::string Hex6(UInt32 argb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06X", argb & 0xFFFFFFu);
  return buf;
}

std::string Attr(const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + value + "\""; }
std::string Attr(const char* name, Int64 value) { return Attr(name, std::to_string(value)); }
std::string OnOff(const char* element, bool on) {
  return std::string("<") + element + (on ? "" : " w:val=\"0\"") + "/>";
}

bool SameBorder(const Layout::iBorder& a, const Layout::iBorder& b) { return a.IsEqual(b); }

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

bool TabsDiffer(const Layout::iParagraphStyle& s, const Layout::iParagraphStyle& b) {
  const auto a = s.GetTabStops(), c = b.GetTabStops();
  if (a.Size() != c.Size()) return true;
  for (UInt32 i = 0; i < a.Size(); ++i)
    if (!a[i].IsEqual(c[i])) return true;
  return false;
}

}  // namespace

std::string ToWordJustification(UInt8 alignment) {
  switch (alignment) {
    case 2: return "right";
    case 3: return "center";
    case 4: return "both";
    case 5: return "distribute";
    default: return "left";
  }
}

std::string WriteBorder(const Layout::iBorder& line, bool with_space) {
  const Int32 width = line.GetThickness();
  const Int64 sz = Round(std::max(width * 0.025, 0.0) * 8);
  if (sz == 0 || (line.GetColor() >> 24) == 0) return Attr("w:val", std::string("nil"));
  static const char* const kStyles[16] = {"single", "double", "triple", "dotted", "dashed", "dotted", "dotDash",
                                          "dotDotDash", "none", "dashSmallGap", "thinThickSmallGap",
                                          "thickThinSmallGap", "thinThickThinSmallGap", "thinThickMediumGap",
                                          "thickThinMediumGap", "thinThickThinMediumGap"};
  const UInt32 style = line.GetStyle();
  std::string out = Attr("w:val", std::string(style < 16 ? kStyles[style] : "none"));
  out += Attr("w:color", Hex6(line.GetColor()));
  out += Attr("w:sz", sz);
  if (with_space) {
    const Int64 d = Round(std::abs(static_cast<double>(line.GetOffset())) - width * 0.5);
    if (d != 0) out += Attr("w:space", Round(std::max(d * 0.025, 0.0)));
  }
  return out;
}

std::string WriteParagraphProperties(const Layout::iParagraphStyle& s, const Layout::iParagraphStyle& b) {
  using namespace Layout::ParaProp;
  // Written text follows the schema's child order (keepNext before
  // pageBreakBefore before widowControl ...), which readers may insist on.
  std::string out;
  if (s.IsPropertySet(kKeepWithNext)) out += OnOff("w:keepNext", s.GetKeepWithNext());
  if (s.IsPropertySet(kPageBreakBefore)) out += OnOff("w:pageBreakBefore", s.GetPageBreakBefore());
  const auto widow = [](const Layout::iParagraphStyle& st) { return st.GetWidowLineLimit() > 1 || st.GetOrphanLineLimit() > 1; };
  if (widow(s) != widow(b)) out += OnOff("w:widowControl", widow(s));
  if (s.HasBorders() || b.HasBorders()) {
    std::string sides;
    static const std::pair<Int32, const char*> kSides[] = {{1, "w:top"}, {0, "w:left"}, {3, "w:bottom"}, {2, "w:right"}};
    const Layout::SimpleBoxBorder* sb = s.GetBorders();
    const Layout::SimpleBoxBorder* bb = b.GetBorders();
    for (const auto& [side, name] : kSides) {
      const Layout::SimpleBorder empty;
      const Layout::iBorder& sl = sb != nullptr ? static_cast<const Layout::iBorder&>(sb->GetBorder(side)) : empty;
      const Layout::iBorder& bl = bb != nullptr ? static_cast<const Layout::iBorder&>(bb->GetBorder(side)) : empty;
      if (!SameBorder(sl, bl)) sides += std::string("<") + name + WriteBorder(sl, true) + "/>";
    }
    if (!sides.empty()) out += "<w:pBdr>" + sides + "</w:pBdr>";
  }
  if (s.GetParagraphBackground() != b.GetParagraphBackground()) {
    const UInt32 c = s.GetParagraphBackground();
    out += (c >> 24) != 0 ? "<w:shd w:val=\"solid\" w:color=\"" + Hex6(c) + "\"/>" : std::string("<w:shd w:val=\"nil\"/>");
  }
  if (TabsDiffer(s, b)) {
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
      for (const Layout::Tab& o : own) kept = kept || o.GetPosition() == t.GetPosition();
      if (!kept) tabs += "<w:tab w:val=\"clear\"" + Attr("w:pos", Round(t.GetPosition() * 0.5)) + "/>";
    }
    if (!tabs.empty()) out += "<w:tabs>" + tabs + "</w:tabs>";
  }
  if (s.GetDisplayRtl() != b.GetDisplayRtl()) out += OnOff("w:bidi", s.GetDisplayRtl());
  std::string spacing;
  if (s.IsPropertySet(kSpaceBeforeAuto)) spacing += Attr("w:beforeAutospacing", s.GetSpaceBeforeAuto() ? 1 : 0);
  if (s.IsPropertySet(kSpaceBeforeAlt)) spacing += Attr("w:beforeLines", static_cast<Int64>(s.GetSpaceBeforeLines()));
  if (s.IsPropertySet(kSpaceBefore)) spacing += Attr("w:before", Clamp0(PointsTwips(s.GetSpaceBefore())));
  if (s.IsPropertySet(kSpaceAfterAuto)) spacing += Attr("w:afterAutospacing", s.GetSpaceAfterAuto() ? 1 : 0);
  if (s.IsPropertySet(kSpaceAfterAlt)) spacing += Attr("w:afterLines", static_cast<Int64>(s.GetSpaceAfterLines()));
  if (s.IsPropertySet(kSpaceAfter)) spacing += Attr("w:after", Clamp0(PointsTwips(s.GetSpaceAfter())));
  if (s.IsPropertySet(kLineHeight)) {
    const Int32 mode = s.GetLineHeightMode();
    if (mode == 1) spacing += Attr("w:line", Round(s.GetLineHeightMultiple() * 240));
    else spacing += Attr("w:line", PointsTwips(mode == 3 ? s.GetLineHeightExactly() : s.GetLineHeightAtLeast()));
    spacing += Attr("w:lineRule", std::string(mode == 2 ? "atLeast" : mode == 3 ? "exact" : "auto"));
  }
  if (!spacing.empty()) out += "<w:spacing" + spacing + "/>";
  std::string ind;
  if (s.IsPropertySet(kStartIndent)) ind += Attr("w:left", PointsTwips(s.GetStartIndent()));
  if (s.IsPropertySet(kEndIndent)) ind += Attr("w:right", PointsTwips(s.GetEndIndent()));
  if (s.IsPropertySet(kTextIndent)) {
    const double v = s.GetTextIndent();
    ind += v >= 0 ? Attr("w:firstLine", Clamp0(PointsTwips(v))) : Attr("w:hanging", Clamp0(PointsTwips(-v)));
  }
  if (s.IsPropertySet(kTextIndentChar)) {
    const Int64 c = Round(s.GetTextIndentChar() * 100);
    if (c != 0) ind += c > 0 ? Attr("w:firstLineChars", c) : Attr("w:hangingChars", -c);
  }
  if (!ind.empty()) out += "<w:ind" + ind + "/>";
  if (s.GetJustification() != b.GetJustification())
    out += "<w:jc w:val=\"" + ToWordJustification(s.GetJustification()) + "\"/>";
  return out;
}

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
