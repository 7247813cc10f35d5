#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "FontSupport/CharacterSet.h"

namespace kyv {
namespace FontSupport {

// Weight codes (bits 0-3 of the style). Regular is 500 and Medium 550 in this
// scale: every weight comparison of font support uses these numbers.
using FontWeightCode = UInt16;
constexpr UInt16 kWeightRegular = 0;     // 500
constexpr UInt16 kWeightThin = 1;        // 100
constexpr UInt16 kWeightExtraLight = 2;  // 200
constexpr UInt16 kWeightLight = 3;       // 300
constexpr UInt16 kWeightMedium = 4;      // 550
constexpr UInt16 kWeightSemiBold = 5;    // 600
constexpr UInt16 kWeightBold = 6;        // 700
constexpr UInt16 kWeightExtraBold = 7;   // 800
constexpr UInt16 kWeightBlack = 8;       // 900
constexpr UInt16 kWeightUltraBlack = 9;  // 1000

// Style bits beside the weight code.
constexpr UInt16 kStyleWeightMask = 0x0F;
constexpr UInt16 kStyleItalic = 0x10;
constexpr UInt16 kStyleSerif = 0x40;
constexpr UInt16 kStyleMonospace = 0x80;

enum FontRequestFlags : UInt32 {
  kAllowFallback = 0x01,
  kNearestVariant = 0x02,
  kFromGdiLogFont = 0x20,
  kNoCatchAll = 0x40,
  kNoSyntheticBold = 0x80,
};

enum FontLanguage : Int32 {
  kLangNone = 0,
  kLangEnglish = 1,
  kLangArabic = 3,
  kLangSimplifiedChinese = 13,
  kLangTraditionalChinese = 14,
  kLangHongKongChinese = 15,  // Traditional, in Hong Kong's forms
  kLangCentralEuropean = 16,
  kLangGreek = 19,
  kLangHebrew = 22,
  kLangJapanese = 24,
  kLangKorean = 26,
  kLangThai = 31,
  kLangTurkish = 32,
  kLangVietnamese = 33,
};

// The parts of a GDI logical font that a metafile converter hands over.
struct LogFont {
  Int32 weight = 400;
  UInt8 italic = 0;
  UInt8 charset = 1;  // DEFAULT_CHARSET
  std::u16string face_name;
};

// Which font is wanted (a request), or what a loaded face offers: family,
// weight, style bits, language, vendor tag and code-point coverage. A plain
// value: copied, compared, ordered as a map key, serialised, and turned into
// a text key for the font data cache.
//
// Names are parsed by ParseName / ParsePostScriptName:
//   "Arial,BoldItalic"           -> family "Arial", Bold, italic
//   "ABCDEF+Minion-Regular"      -> family "Minion", Regular (subset tag dropped)
//   "TimesNewRomanPS-BoldMT"     -> family "Times New Roman", Bold, vendor tag "PS"
class FontDescription {
public:
  FontDescription();
  FontDescription(const char* name, int len);
  // Family unparsed from the face name, weight, italic and the language of
  // the character set (128 Japanese, 129 Korean, 134 and 136 Chinese; the
  // symbol set with no face name is "Symbol").
  static FontDescription FromLogFont(const LogFont& log_font);

  // ---- naming ----
  void SetName(StringRef family) { m_family = family; }
  // Reset, then the PostScript form when the name holds "-" or ",", else the
  // spaced form; then the serif classification.
  void ParseName(StringRef name);
  void ParsePostScriptName(StringRef name);
  // Style words ("Bold Italic") applied to this description; no reset.
  void ApplyStyleText(const char* text, int len);
  StringRef GetName() const { return m_family.ToStringRef(); }
  StringRef GetVendorTag() const;
  void SetLanguage(Int32 language) { m_language = language; }
  Int32 GetLanguage() const { return m_language; }
  const char* GetLanguageTag() const;

  // ---- weight and style ----
  UInt16 GetWeightCode() const { return m_style & kStyleWeightMask; }
  UInt32 GetWeight() const { return WeightFromCode(GetWeightCode()); }
  static UInt32 WeightFromCode(UInt16 code);
  static UInt16 WeightCodeFromNumber(Int32 weight);
  // A value with a weight code (or 0) replaces the weight; style bits are added.
  void SetStyleFlags(UInt16 v);
  void ClearStyleFlags(UInt16 mask) { m_style = static_cast<UInt16>(m_style & ~mask); }
  void ClearStyle() { m_style = 0; }
  bool HasStyleFlags(UInt16 mask) const { return (m_style & mask) == mask; }
  UInt16 GetStyle() const { return m_style; }
  bool IsBold() const { return GetWeight() > 699; }
  bool IsItalic() const { return (m_style & kStyleItalic) != 0; }
  bool IsOblique() const { return IsItalic() && (m_slant_flags & 1) != 0; }

  // ---- request flags ----
  bool AllowsFallback() const { return m_request_flags & kAllowFallback; }
  void AllowFallback() { m_request_flags |= kAllowFallback; }
  void DisallowFallback() { m_request_flags &= ~UInt32(kAllowFallback); }
  bool WantsNearestVariant() const { return m_request_flags & kNearestVariant; }
  void PreferNearestVariant() { m_request_flags |= kNearestVariant; }
  bool IsFromGdiLogFont() const { return m_request_flags & kFromGdiLogFont; }
  void SetFromGdiLogFont(bool on) { SetFlag(kFromGdiLogFont, on); }
  bool IsCatchAllExcluded() const { return m_request_flags & kNoCatchAll; }
  void SetCatchAllExcluded(bool on) { SetFlag(kNoCatchAll, on); }
  bool IsSyntheticBoldSuppressed() const { return m_request_flags & kNoSyntheticBold; }
  void SetSyntheticBoldSuppressed(bool on) { SetFlag(kNoSyntheticBold, on); }
  UInt32 GetRequestFlags() const { return m_request_flags; }

  // ---- coverage ----
  void AddCoverage(const CharacterSet& set);
  void AddCodePoints(const UInt32* cps, int count) {
    m_coverage.AddCodePoints(cps, static_cast<UInt32>(count < 0 ? 0 : count));
  }
  void AddText(const UString& text);
  void AddText(const char* utf8);
  void ClearCoverage() { m_coverage.Clear(); }
  void MapSymbolCoverageToUnicode();
  // The language whose script dominates the coverage (kLangNone when none).
  UInt8 GuessLanguageFromCoverage() const;
  const CharacterSet& GetCoverage() const { return m_coverage; }
  CharacterSet& GetCoverage() { return m_coverage; }

  // ---- texts ----
  StringRef GetWeightWord() const;
  StackBackedString<128, char> GetDisplayName() const;
  UString GetPostScriptName() const;
  // Names font data in the data cache: family, weight word, style word,
  // language tag, coverage text, "~fn~" when fallback is allowed.
  StackBackedString<128, char> GetRequestKey() const;
  static bool IsPostScriptStyleName(const char* text, UInt32 len);

  // ---- comparison and storage ----
  bool operator==(const FontDescription& o) const;
  bool operator!=(const FontDescription& o) const { return !(*this == o); }
  bool operator<(const FontDescription& o) const;
  // Bounds of every description that differs from this one only in coverage.
  std::pair<FontDescription, FontDescription> CoverageIndependentBounds() const;
  // Little-endian binary form: 24 fixed bytes, family length, family, ranges.
  void Serialize(std::vector<UInt8>& sink) const;
  StackBackedString<128, char> ToHexString() const;
  // False for a malformed form; the description is then to be discarded.
  bool Deserialize(const UInt8* data, UInt32 size);
  bool FromHexString(const char* text, UInt32 len);

  UInt32 m_slant_flags = 0;
  UInt16 m_style = 0;
  UInt8 m_remember_match = 1;
  UInt8 m_find_compatible = 0;
  Int32 m_language = 0;
  char m_vendor_tag[8] = {};
  UInt32 m_request_flags = kAllowFallback;
  StackBackedString<16, char> m_family;
  CharacterSet m_coverage;

private:
  void SetFlag(UInt32 flag, bool on) {
    if (on) m_request_flags |= flag; else m_request_flags &= ~flag;
  }
  void SetWeightCode(UInt16 code) {
    m_style = static_cast<UInt16>((m_style & ~kStyleWeightMask) | (code & kStyleWeightMask));
  }
  // Name parsing (FontNameParsing.cpp).
  StringRef ResetForName(StringRef name);
  void ParseSpacedForm(StringRef name);
  void ParsePostScriptForm(StringRef name);
  void ParseStyleWords(const std::vector<StringRef>& words);
  StringRef ApplyVendorSuffix(StringRef text);
  void Respace();
  void ClassifySerif();
};

}  // namespace FontSupport
}  // namespace kyv
