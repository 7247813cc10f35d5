/*
 * Reads Word's border, cell margin and shading elements into plain entries with layout units and
 * ARGB colours. The set readers look up each side's child element and leave the caller's entry
 * untouched where there is none, so values read earlier remain. Each border goes through one
 * reader, which works out its width, colour and style. Borders and shading share the theme colour
 * lookup, and both fall back to the literal hex colour when it finds nothing.
 */
#include "OOXML/Common/WordBorders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "Layout/FlowDocument/SimpleBorder.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Base/DrawingMLValues.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"

namespace kyv {
namespace OOXML {

// Absent, nil and none tokens give a single line without a warning, so whether a line is drawn at
// all must be decided from the entry's other fields. The warning list may be null.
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

// Works by exclusion: a token not listed here counts as an art border. A line style added to the
// style switch must be added here as well, or its size is read as whole points and its style is
// never looked up.
bool IsWordArtBorder(UInt16 token) {
  switch (token) {
    case 0: case Tok::nil: case Tok::none: case Tok::single: case Tok::thick: case Tok::double_: case Tok::dotted:
    case Tok::dashed: case Tok::dotDash: case Tok::dotDotDash: case Tok::triple: case Tok::thinThickSmallGap:
    case Tok::thickThinSmallGap: case Tok::thinThickThinSmallGap: case Tok::thinThickMediumGap:
    case Tok::thickThinMediumGap: case Tok::thinThickThinMediumGap: case Tok::thinThickLargeGap:
    case Tok::thickThinLargeGap: case Tok::thinThickThinLargeGap: case Tok::wave: case Tok::doubleWave:
    case Tok::dashSmallGap: case Tok::dashDotStroked: case Tok::threeDEmboss: case Tok::threeDEngrave:
    case Tok::outset: case Tok::inset:
      return false;
    default:
      return true;
  }
}

namespace {

// Two hex digits as 1/100000 of full (the units of a Word tint or shade);
// none when absent or not hex.
std::optional<Int32> HexFraction(std::string_view text) {
  // Checked by hand because strtol would also take signs, spaces and partly numeric text. The
  // casts matter, as isxdigit is undefined for negative char values.
  if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
      !std::isxdigit(static_cast<unsigned char>(text[1])))
    return std::nullopt;
  // The copy supplies the terminating null that strtol needs and a string_view doesn't promise.
  // "80" is 128 and gives 50196; "FF" gives 100000.
  const long v = std::strtol(std::string(text).c_str(), nullptr, 16);
  return static_cast<Int32>(v * 100000 / 255);
}

}  // namespace

std::optional<UInt32> ResolveWordThemeColor(const WordConverterState& state, UInt16 theme_color, std::string_view tint,
                                            std::string_view shade) {
  if (theme_color == 0) return std::nullopt;
  std::string name = EnumToToken(theme_color).ToStdString();
  // The text and background names go through the document's colour map;
  // without an entry they take the usual dark-on-light mapping.
  static const std::pair<const char*, std::pair<const char*, const char*>> kMapped[] = {
      {"text1", {"tx1", "dark1"}}, {"background1", {"bg1", "light1"}},
      {"text2", {"tx2", "dark2"}}, {"background2", {"bg2", "light2"}}};
  // At most one mapping is applied. "text1" becomes "dark1" by default, but "light1" if the
  // document maps tx1 to that. Mapped values must use the spellings of the slot table below, or no
  // colour is found.
  for (const auto& [word, entry] : kMapped) {
    if (name != word) continue;
    const auto it = state.color_map.find(entry.first);
    name = it != state.color_map.end() ? it->second : entry.second;
    break;
  }
  static const std::pair<const char*, ThemeSlot> kSlots[] = {
      {"dark1", ThemeSlot::dk1},         {"light1", ThemeSlot::lt1},      {"dark2", ThemeSlot::dk2},
      {"light2", ThemeSlot::lt2},        {"accent1", ThemeSlot::accent1}, {"accent2", ThemeSlot::accent2},
      {"accent3", ThemeSlot::accent3},   {"accent4", ThemeSlot::accent4}, {"accent5", ThemeSlot::accent5},
      {"accent6", ThemeSlot::accent6},   {"hyperlink", ThemeSlot::hlink}, {"followedHyperlink", ThemeSlot::folHlink}};
  for (const auto& [slot_name, slot] : kSlots) {
    if (name != slot_name) continue;
    FlowSolidFill fill;
    // Alpha is forced to opaque before the tint and shade are handed to the fill, which works out
    // the final colour.
    fill.m_resolved = state.theme_colors.GetColor(slot) | 0xFF000000u;
    fill.m_tint = HexFraction(tint);
    fill.m_shade = HexFraction(shade);
    return fill.GetARGB();
  }
  // A name without a slot gives no colour, and the callers then keep or try the literal one.
  return std::nullopt;
}

WordBorderEntry ReadWordBorder(const XML::ParserBranchBase* e, Warnings* warnings, const WordConverterState* state) {
  WordBorderEntry entry;
  const auto* b = dynamic_cast<const w::CT::Border*>(e);
  // A null or differently typed element returns an entry that isn't marked present, which differs
  // from a border explicitly set to none.
  if (b == nullptr) return entry;
  entry.present = true;
  const UInt16 val = b->m_val.Get();
  entry.none = val == Tok::nil || val == Tok::none;
  // w:sz is in eighths of a point; flow widths are 1/40 point, from 1/4 to
  // 12 points as Word draws them (in 64 bits, so a huge size stays thick).
  // A size of 0 draws no line.
  const Int64 sz = b->m_sz.IsSet() ? b->m_sz.Get() : 0;
  // Eighths times 5 are 1/40 points: size 4 gives 20, size 1 is raised to 10 and size 200 is cut
  // to 480. The width is filled in for nil and none as well, so a reader must look at the none
  // flag too.
  entry.width = sz > 0 ? static_cast<Int32>(std::clamp<Int64>(sz * 5, 10, 480)) : 0;
  // An art border's size is its band's width in whole points, 1 to 31.
  // Its pictures are not drawn: the band is a line of its colour.
  const bool art = !entry.none && IsWordArtBorder(val);
  // Replaces the width from above: an art size of 12 is 12 points, or 480 units, and the largest,
  // 31, gives 1240.
  if (sz > 0 && art) entry.width = static_cast<Int32>(std::clamp<Int64>(sz, 1, 31) * 40);
  // The hex colour goes in first so that it remains when the theme colour can't be resolved; one
  // that can be resolved replaces it.
  if (b->m_color.m_hex.IsSet()) entry.color = 0xFF000000u | (b->m_color.m_hex.Get() & 0xFFFFFFu);
  if (state != nullptr && b->m_themeColor.IsSet())
    if (auto themed = ResolveWordThemeColor(*state, b->m_themeColor.Get(), b->m_themeTint.Get().ToStringView(),
                                            b->m_themeShade.Get().ToStringView()))
      entry.color = *themed;
  // Art and none skip the style lookup, so neither raises an unknown style warning.
  entry.style = static_cast<Int32>(entry.none || art ? Layout::Single : WordBorderStyle(val, warnings));
  return entry;
}

template <size_t N>
void ReadBorderSet(const XML::ParserBranchBase* set, std::array<WordBorderEntry, N>& out, Warnings* warnings,
                   const WordConverterState* state) {
  if (set == nullptr) return;
  using WordAccess::FirstChild;
  const auto read = [&](size_t index, UInt16 name, UInt16 alt) {
    // Lets the shorter array share the list of reads below: slots past its end are skipped instead
    // of written out of bounds.
    if (index >= N) return;
    const XML::ParserBranchBase* e = FirstChild(set, name);
    // The start and end names are tried only when left or right is missing. An element that is
    // found replaces the whole entry, not just the attributes it sets.
    if (e == nullptr && alt != 0) e = FirstChild(set, alt);
    if (e != nullptr) out[index] = ReadWordBorder(e, warnings, state);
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
// The template's body is in this source file, so each array size used elsewhere needs its own
// instantiation here or the program won't link.
template void ReadBorderSet<6>(const XML::ParserBranchBase*, std::array<WordBorderEntry, 6>&, Warnings*,
                               const WordConverterState*);
template void ReadBorderSet<8>(const XML::ParserBranchBase*, std::array<WordBorderEntry, 8>&, Warnings*,
                               const WordConverterState*);

void ReadMarginSet(const XML::ParserBranchBase* set, std::array<WordMarginEntry, 4>& out) {
  if (set == nullptr) return;
  using WordAccess::FirstChild;
  const auto read = [&](Int32 index, UInt16 name, UInt16 alt) {
    const auto* e = dynamic_cast<const w::CT::TblWidth*>(FirstChild(set, name));
    // A first match of another type also fails the cast, so the alternate name is tried then too.
    if (e == nullptr && alt != 0) e = dynamic_cast<const w::CT::TblWidth*>(FirstChild(set, alt));
    if (e == nullptr) return;
    out[index].present = true;
    // A width already parsed as an integer is used as it is; otherwise the text form is converted
    // to twips.
    out[index].value = e->m_w.m_int.IsSet() ? e->m_w.m_int.Get() : GetMeasureTwips(std::nullopt, e->m_w.m_text.Get());
  };
  read(kWordMarginLeft, Name::left, Name::start);
  read(kWordMarginRight, Name::right, Name::end);
  read(kWordMarginTop, Name::top, 0);
  read(kWordMarginBottom, Name::bottom, 0);
}

std::optional<UInt32> ReadShadingColor(const XML::ParserBranchBase* e, const WordConverterState* state) {
  const auto* shd = dynamic_cast<const w::CT::Shd*>(e);
  if (shd == nullptr) return std::nullopt;
  // A missing pattern is treated as clear, which shows the fill.
  const UInt16 pattern = shd->m_val.IsSet() ? shd->m_val.Get() : static_cast<UInt16>(Tok::clear);
  if (pattern == Tok::nil) return std::nullopt;
  // A solid pattern covers the fill, so its own colour comes first: colour FF0000 over fill FFFFFF
  // gives 0xFFFF0000, while clear gives 0xFFFFFFFF. If a solid pattern has no usable colour, the
  // fill is used. Other patterns are reduced to their fill.
  if (pattern == Tok::solid) {
    if (state != nullptr && shd->m_themeColor.IsSet())
      if (auto themed = ResolveWordThemeColor(*state, shd->m_themeColor.Get(), shd->m_themeTint.Get().ToStringView(),
                                              shd->m_themeShade.Get().ToStringView()))
        return themed;
    if (shd->m_color.m_hex.IsSet()) return 0xFF000000u | (shd->m_color.m_hex.Get() & 0xFFFFFFu);
  }
  if (state != nullptr && shd->m_themeFill.IsSet())
    if (auto themed = ResolveWordThemeColor(*state, shd->m_themeFill.Get(), shd->m_themeFillTint.Get().ToStringView(),
                                            shd->m_themeFillShade.Get().ToStringView()))
      return themed;
  // Past this point the result still holds a value, with zero alpha, unlike the empty result for
  // missing or nil shading.
  if (shd->m_fill.m_hex.IsSet()) return 0xFF000000u | (shd->m_fill.m_hex.Get() & 0xFFFFFFu);
  // "auto" fill: transparent white.
  return 0x00FFFFFFu;
}

}  // namespace OOXML
}  // namespace kyv
