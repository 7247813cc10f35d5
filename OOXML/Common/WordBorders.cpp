#include "OOXML/Common/WordBorders.h"

#include <algorithm>

#include "Layout/FlowDocument/SimpleBorder.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/EnumValueTable.h"

namespace kyv {
namespace OOXML {

UInt32 WordBorderStyle(UInt16 token, Warnings* warnings) {
  using namespace Layout;
  switch (token) {
    case Tok::single: case Tok::thick: case Tok::nil: case Tok::none: case 0: return Single;
    case Tok::double_: return Double;
    case Tok::triple: return Triple;
    case Tok::dashed: return Dashed;
    case Tok::dotted: return Dotted;
    case Tok::dotDash: return DashDot;
    case Tok::dotDotDash: return DashDotDot;
    case Tok::dashDotStroked: return SlantDashDot;
    case Tok::dashSmallGap: return DashSmallGap;
    case Tok::thinThickSmallGap: return ThinThickSmallGap;
    case Tok::thickThinSmallGap: return ThickThinSmallGap;
    case Tok::thinThickThinSmallGap: return ThinThickThinSmallGap;
    case Tok::thinThickMediumGap: return ThinThickMediumGap;
    case Tok::thickThinMediumGap: return ThickThinMediumGap;
    case Tok::thinThickThinMediumGap: return ThinThickThinMediumGap;
    case Tok::inset: return Inset;
    case Tok::outset: return Outset;
    default:
      if (warnings != nullptr)
        warnings->push_back("Unknown border style \"" + EnumToToken(token).ToStdString() + "\"; a single line is used");
      return Single;
  }
}

WordBorderEntry ReadWordBorder(const XML::ParserBranchBase* e, Warnings* warnings) {
  WordBorderEntry entry;
  const auto* b = dynamic_cast<const w::CT::Border*>(e);
  if (b == nullptr) return entry;
  entry.present = true;
  const UInt16 val = b->m_val.Get();
  entry.none = val == Tok::nil || val == Tok::none;
  // w:sz is in eighths of a point; flow widths are 1/40 point, from 1/4 to
  // 12 points as Word draws them (in 64 bits, so a huge size stays thick).
  // A size of 0 draws no line.
  const Int64 sz = b->m_sz.IsSet() ? b->m_sz.Get() : 0;
  entry.width = sz > 0 ? static_cast<Int32>(std::clamp<Int64>(sz * 5, 10, 480)) : 0;
  if (b->m_color.m_hex.IsSet()) entry.color = 0xFF000000u | (b->m_color.m_hex.Get() & 0xFFFFFFu);
  entry.style = static_cast<Int32>(entry.none ? Layout::Single : WordBorderStyle(val, warnings));
  return entry;
}

template <size_t N>
void ReadBorderSet(const XML::ParserBranchBase* set, std::array<WordBorderEntry, N>& out, Warnings* warnings) {
  if (set == nullptr) return;
  using WordAccess::FirstChild;
  const auto read = [&](size_t index, UInt16 name, UInt16 alt) {
    if (index >= N) return;
    const XML::ParserBranchBase* e = FirstChild(set, name);
    if (e == nullptr && alt != 0) e = FirstChild(set, alt);
    if (e != nullptr) out[index] = ReadWordBorder(e, warnings);
  };
  read(kWordBorderLeft, Name::left, Name::start);
  read(kWordBorderRight, Name::right, Name::end);
  read(kWordBorderTop, Name::top, 0);
  read(kWordBorderBottom, Name::bottom, 0);
  read(kWordBorderInsideH, Name::insideH, 0);
  read(kWordBorderInsideV, Name::insideV, 0);
  read(kWordBorderTl2br, Name::tl2br, 0);
  read(kWordBorderTr2bl, Name::tr2bl, 0);
}
template void ReadBorderSet<6>(const XML::ParserBranchBase*, std::array<WordBorderEntry, 6>&, Warnings*);
template void ReadBorderSet<8>(const XML::ParserBranchBase*, std::array<WordBorderEntry, 8>&, Warnings*);

void ReadMarginSet(const XML::ParserBranchBase* set, std::array<WordMarginEntry, 4>& out) {
  if (set == nullptr) return;
  using WordAccess::FirstChild;
  const auto read = [&](Int32 index, UInt16 name, UInt16 alt) {
    const auto* e = dynamic_cast<const w::CT::TblWidth*>(FirstChild(set, name));
    if (e == nullptr && alt != 0) e = dynamic_cast<const w::CT::TblWidth*>(FirstChild(set, alt));
    if (e == nullptr) return;
    out[index].present = true;
    out[index].value = e->m_w.m_int.IsSet() ? e->m_w.m_int.Get() : GetMeasureTwips(std::nullopt, e->m_w.m_text.Get());
  };
  read(kWordMarginLeft, Name::left, Name::start);
  read(kWordMarginRight, Name::right, Name::end);
  read(kWordMarginTop, Name::top, 0);
  read(kWordMarginBottom, Name::bottom, 0);
}

std::optional<UInt32> ReadShadingColor(const XML::ParserBranchBase* e) {
  const auto* shd = dynamic_cast<const w::CT::Shd*>(e);
  if (shd == nullptr) return std::nullopt;
  const UInt16 pattern = shd->m_val.IsSet() ? shd->m_val.Get() : static_cast<UInt16>(Tok::clear);
  if (pattern == Tok::nil) return std::nullopt;
  if (pattern == Tok::solid && shd->m_color.m_hex.IsSet()) return 0xFF000000u | (shd->m_color.m_hex.Get() & 0xFFFFFFu);
  if (shd->m_fill.m_hex.IsSet()) return 0xFF000000u | (shd->m_fill.m_hex.Get() & 0xFFFFFFu);
  // "auto" fill: transparent white.
  return 0x00FFFFFFu;
}

}  // namespace OOXML
}  // namespace kyv
