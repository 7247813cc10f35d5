/*
 * Turns font requests and face properties into forms that can be compared, looked up and stored.
 * The weight is a code in the low four bits of m_style, which the tables translate into numbers
 * and words. Display names and request keys use the same words, so changing a word changes cache
 * keys too. Equality and ordering look at the same fields, and CoverageIndependentBounds relies on
 * coverage being last in the order. The binary and hex forms share one byte layout.
 */
#include "FontSupport/FontDescription.h"

#include <cmath>
#include <cstring>

#include "Common/UnicodeUtils.h"
#include "FontSupport/SingleByteCodePage.h"

namespace kyv {
namespace FontSupport {

namespace {

// Indexed by the weight code. All 16 values of the four-bit mask have an entry, so no code reads
// past the end; codes 10 to 15 count as Regular.
const UInt32 kWeightNumbers[16] = {500, 100, 200, 300, 550, 600, 700, 800,
                                    900, 1000, 500, 500, 500, 500, 500, 500};

const char* const kWeightWords[16] = {"",       " Thin",  " ExtraLight", " Light",
                                      " Medium", " SemiBold", " Bold", " Heavy",
                                      " Black",  " UltraBlack", "", "", "", "", "", ""};

// Three-way comparison: bytes over the shorter length, then the shorter first.
int CompareBytes(StringRef a, StringRef b) {
  const UInt32 n = a.Size() < b.Size() ? a.Size() : b.Size();
  if (n != 0) {
    const int c = std::memcmp(a.Data(), b.Data(), n);
    if (c != 0) return c;
  }
  return a.Size() < b.Size() ? -1 : (a.Size() > b.Size() ? 1 : 0);
}

void PutU32(std::vector<UInt8>& out, UInt32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<UInt8>(v >> (8 * i)));
}

UInt32 GetU32(const UInt8* p) {
  return UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24);
}

}  // namespace

FontDescription::FontDescription() = default;

FontDescription::FontDescription(const char* name, int len) {
  ParseName(StringRef(name, static_cast<UInt32>(len < 0 ? 0 : len)));
}

FontDescription FontDescription::FromLogFont(const LogFont& log_font) {
  FontDescription d;
  std::string family;
  Uni::FromUTF16Native(log_font.face_name.data(), static_cast<UInt32>(log_font.face_name.size()), family);
  d.SetName(StringRef(family));
  // A weight of 400 must not go through the conversion, which would make it Light; it stays at
  // code 0, Regular. A weight of 0 also ends as Regular.
  if (log_font.weight != 400) d.SetStyleFlags(WeightCodeFromNumber(log_font.weight));
  if (log_font.italic != 0) d.m_style |= kStyleItalic;
  switch (log_font.charset) {
    case 128: d.m_language = kLangJapanese; break;
    case 129: d.m_language = kLangKorean; break;
    case 134: d.m_language = kLangSimplifiedChinese; break;
    case 136: d.m_language = kLangTraditionalChinese; break;
    case 2:
      if (family.empty()) d.SetName("Symbol");
      break;
    default: break;
  }
  return d;
}

UInt8 FontDescription::GuessLanguageFromCoverage() const {
  // Counts of code points per script; the script with distinctive letters
  // decides, in the order Windows' character-set guess prefers them.
  UInt32 kana = 0, hangul = 0, han = 0, greek = 0, hebrew = 0, arabic = 0, thai = 0, cyrillic = 0;
  // Turkish letters such as 0x011E also lie in the 0x0100 to 0x017F range counted as central, so
  // their test must come first.
  UInt32 turkish = 0, vietnamese = 0, central = 0;
  for (const CharacterSet::CharRange& r : m_coverage.Ranges()) {
    for (UInt64 k = 0; k < r.count && k < 0x110000; ++k) {
      const UInt32 cp = r.start + static_cast<UInt32>(k);
      if (cp >= 0x3040 && cp <= 0x30FF) ++kana;
      else if ((cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x1100 && cp <= 0x11FF)) ++hangul;
      else if (cp >= 0x4E00 && cp <= 0x9FFF) ++han;
      else if (cp >= 0x0370 && cp <= 0x03FF) ++greek;
      else if (cp >= 0x0590 && cp <= 0x05FF) ++hebrew;
      else if (cp >= 0x0600 && cp <= 0x06FF) ++arabic;
      else if (cp >= 0x0E00 && cp <= 0x0E7F) ++thai;
      else if (cp >= 0x0400 && cp <= 0x04FF) ++cyrillic;
      else if (cp == 0x011E || cp == 0x011F || cp == 0x0130 || cp == 0x0131 || cp == 0x015E || cp == 0x015F) ++turkish;
      else if (cp == 0x01A0 || cp == 0x01A1 || cp == 0x01AF || cp == 0x01B0 || (cp >= 0x1EA0 && cp <= 0x1EF9)) ++vietnamese;
      else if (cp >= 0x0100 && cp <= 0x017F) ++central;
    }
  }
  // The counts are only tested for being non-zero, so the order decides and not the larger share:
  // one kana among a thousand Han characters gives Japanese.
  if (kana != 0) return kLangJapanese;
  if (hangul != 0) return kLangKorean;
  if (han != 0) return kLangSimplifiedChinese;
  if (thai != 0) return kLangThai;
  if (arabic != 0) return kLangArabic;
  if (hebrew != 0) return kLangHebrew;
  if (greek != 0) return kLangGreek;
  if (vietnamese != 0) return kLangVietnamese;
  if (turkish != 0) return kLangTurkish;
  if (cyrillic != 0 || central != 0) return kLangCentralEuropean;
  return kLangNone;
}

StringRef FontDescription::GetVendorTag() const {
  // A tag may fill all 8 bytes with no terminator, so the array size bounds its length.
  return StringRef(m_vendor_tag, static_cast<UInt32>(strnlen(m_vendor_tag, sizeof m_vendor_tag)));
}

const char* FontDescription::GetLanguageTag() const {
  switch (m_language) {
    case kLangEnglish: return "en";
    case kLangArabic: return "ar";
    case kLangSimplifiedChinese: return "zh-cn";
    case kLangTraditionalChinese: return "zh-tw";
    case kLangHongKongChinese: return "zh-hk";
    case kLangJapanese: return "ja";
    case kLangKorean: return "ko";
    case kLangThai: return "th";
    default: return "";
  }
}

UInt32 FontDescription::WeightFromCode(UInt16 code) { return kWeightNumbers[code & 0xF]; }

UInt16 FontDescription::WeightCodeFromNumber(Int32 weight) {
  // Rounds to a multiple of 50: 475 and 525 both become 500 (9.5 and 10.5 go to 10) and give
  // Regular, while 425 becomes 400 and gives Light.
  const double rounded = std::nearbyint(weight / 50.0) * 50.0;  // ties to even
  if (rounded <= 0) return kWeightRegular;
  if (rounded <= 100) return kWeightThin;
  if (rounded <= 200) return kWeightExtraLight;
  if (rounded <= 400) return kWeightLight;
  if (rounded <= 500) return kWeightRegular;
  if (rounded <= 550) return kWeightMedium;
  if (rounded <= 600) return kWeightSemiBold;
  if (rounded <= 700) return kWeightBold;
  if (rounded <= 800) return kWeightExtraBold;
  if (rounded <= 900) return kWeightBlack;
  return kWeightUltraBlack;
}

void FontDescription::SetStyleFlags(UInt16 v) {
  // The old code is cleared first because or-ing would mix the two: Light 3 with Bold 6 would give
  // 7, ExtraBold. Style bits alone, such as 0x10, keep the weight, and 0 resets it to Regular.
  if ((v & kStyleWeightMask) != 0 || v == 0) m_style = static_cast<UInt16>(m_style & ~kStyleWeightMask);
  m_style = static_cast<UInt16>(m_style | v);
}

void FontDescription::AddCoverage(const CharacterSet& set) {
  if (m_coverage.IsEmpty()) {
    m_coverage.Assign(set);
  } else {
    m_coverage.Union(set);
  }
}

void FontDescription::AddText(const UString& text) { m_coverage.AddText(text.ConvertToUtf8()); }

void FontDescription::AddText(const char* utf8) {
  if (utf8 != nullptr) m_coverage.AddText(StringRef(utf8));
}

void FontDescription::MapSymbolCoverageToUnicode() {
  std::vector<UInt32> cps = m_coverage.ToCodePoints();
  for (UInt32& cp : cps) cp = SymbolPUAToUnicode(cp);
  m_coverage.Clear();
  m_coverage.AddCodePoints(cps.data(), static_cast<UInt32>(cps.size()));
}

StringRef FontDescription::GetWeightWord() const {
  const UInt16 code = GetWeightCode();
  // Keeps the family "Arial Black" from being shown as "Arial Black Black".
  if (code == kWeightBlack && GetName().EndsWith(" Black")) return StringRef();
  return StringRef(kWeightWords[code]);
}

StackBackedString<128, char> FontDescription::GetDisplayName() const {
  StackBackedString<128, char> out(GetName());
  out.Append(GetWeightWord());
  if (IsItalic()) out.Append((m_slant_flags & 1) ? " Oblique" : " Italic");
  return out;
}

// Drops the blanks, so "Times New Roman" in Bold italic becomes "TimesNewRoman-BoldItalic".
// SemiBold, 600, gets no bold suffix; Black, 900, gets the same one as Bold.
UString FontDescription::GetPostScriptName() const {
  std::string name;
  for (StringRef word : GetName().Split(' ')) {
    name.append(word.Data(), word.Size());
  }
  const bool bold = GetWeight() >= 700;
  if (IsItalic()) {
    name += bold ? "-BoldItalic" : "-Italic";
  } else if (bold) {
    name += "-Bold";
  }
  return UString(name.data(), static_cast<Int32>(name.size()), TextEncoding::kName);
}

StackBackedString<128, char> FontDescription::GetRequestKey() const {
  // The vendor tag, the serif and monospace bits and the request flags other than fallback stay
  // out of the key, so requests that differ only there share one.
  StackBackedString<128, char> key(GetName());
  key.Append(GetWeightWord());
  if (IsItalic()) key.Append((m_slant_flags & 1) ? " Oblique" : " Italic");
  key.Append(GetLanguageTag());
  key.Append(m_coverage.ToText());
  if (AllowsFallback()) key.Append("~fn~");
  // FontDataCache refuses an empty key, so a request with nothing set needs some text.
  if (key.IsEmpty()) key = "empty request";
  return key;
}

bool FontDescription::IsPostScriptStyleName(const char* text, UInt32 len) {
  const StringRef t(text, len);
  return !t.Contains(' ') && t.CountChar('-') <= 1;
}

// m_remember_match and m_find_compatible are left out here and in operator<, so equal descriptions
// can still serialise to different bytes.
bool FontDescription::operator==(const FontDescription& o) const {
  return m_style == o.m_style && GetName() == o.GetName() && m_language == o.m_language &&
         m_slant_flags == o.m_slant_flags && GetVendorTag() == o.GetVendorTag() &&
         m_coverage == o.m_coverage && m_request_flags == o.m_request_flags;
}

bool FontDescription::operator<(const FontDescription& o) const {
  if (int c = CompareBytes(GetName(), o.GetName())) return c < 0;
  if (m_language != o.m_language) return m_language < o.m_language;
  if (m_style != o.m_style) return m_style < o.m_style;
  if (m_slant_flags != o.m_slant_flags) return Int32(m_slant_flags) < Int32(o.m_slant_flags);
  if (int c = CompareBytes(GetVendorTag(), o.GetVendorTag())) return c < 0;
  if (m_request_flags != o.m_request_flags) return Int32(m_request_flags) < Int32(o.m_request_flags);
  // Coverage is compared last, so that descriptions differing only in it stay adjacent in an
  // ordered map. An empty coverage sorts first.
  const auto& a = m_coverage.Ranges();
  const auto& b = o.m_coverage.Ranges();
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i].start != b[i].start) return a[i].start < b[i].start;
    if (a[i].count != b[i].count) return a[i].count < b[i].count;
  }
  return a.size() < b.size();
}

std::pair<FontDescription, FontDescription> FontDescription::CoverageIndependentBounds() const {
  FontDescription low = *this;
  low.ClearCoverage();
  FontDescription high = low;
  // Takes one step up in the last field before coverage. With flags 1, low has 1 and high has 2,
  // both without coverage, so the variants sort from low up to but not including high.
  high.m_request_flags += 1;
  return {low, high};
}

// The family starts at offset 28 and the ranges follow without a count, 8 bytes each: "Arial" with
// two ranges takes 28 + 5 + 16 = 49 bytes. Deserialize reads by fixed offsets, so both must change
// together.
void FontDescription::Serialize(std::vector<UInt8>& out) const {
  PutU32(out, m_slant_flags);
  out.push_back(static_cast<UInt8>(m_style));
  out.push_back(static_cast<UInt8>(m_style >> 8));
  out.push_back(m_remember_match);
  out.push_back(m_find_compatible);
  PutU32(out, static_cast<UInt32>(m_language));
  out.insert(out.end(), m_vendor_tag, m_vendor_tag + 8);
  PutU32(out, m_request_flags);
  PutU32(out, m_family.Size());
  out.insert(out.end(), m_family.Data(), m_family.Data() + m_family.Size());
  for (const CharacterSet::CharRange& r : m_coverage.Ranges()) {
    PutU32(out, r.start);
    PutU32(out, r.count);
  }
}

StackBackedString<128, char> FontDescription::ToHexString() const {
  std::vector<UInt8> bytes;
  Serialize(bytes);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (UInt8 b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return StackBackedString<128, char>(text);
}

bool FontDescription::Deserialize(const UInt8* data, UInt32 size) {
  if (data == nullptr || size < 28) return false;
  m_slant_flags = GetU32(data);
  m_style = static_cast<UInt16>(data[4] | (data[5] << 8));
  m_remember_match = data[6];
  m_find_compatible = data[7];
  m_language = static_cast<Int32>(GetU32(data + 8));
  std::memcpy(m_vendor_tag, data + 12, 8);
  m_request_flags = GetU32(data + 20);
  const UInt32 n = GetU32(data + 24);
  // size is at least 28 here, so the subtraction cannot wrap. The fields above are already
  // overwritten when this fails.
  if (UInt64(n) > UInt64(size) - 28) return false;
  m_family = StringRef(reinterpret_cast<const char*>(data + 28), n);
  m_coverage.Clear();
  const UInt8* p = data + 28 + n;
  // The number of ranges follows from the bytes left: 49 - 28 - 5 = 16 gives two. A tail shorter
  // than 8 bytes is ignored.
  for (UInt32 left = size - 28 - n; left >= 8; left -= 8, p += 8) {
    m_coverage.PushRange(GetU32(p), GetU32(p + 4));
  }
  return true;
}

bool FontDescription::FromHexString(const char* text, UInt32 len) {
  if (text == nullptr) return false;
  std::vector<UInt8> bytes;
  bytes.reserve(len / 2);
  // Letters have bit 0x40 set and digits do not: '7' (0x37) gives 7, 'a' (0x61) gives 1 + 9 = 10
  // and 'F' (0x46) gives 6 + 9 = 15.
  auto nibble = [](char c) { return (c & 0x0F) + ((c & 0x40) ? 9 : 0); };
  for (UInt32 i = 0; i + 1 < len; i += 2) {
    bytes.push_back(static_cast<UInt8>((nibble(text[i]) << 4) | (nibble(text[i + 1]) & 0x0F)));
  }
  return Deserialize(bytes.data(), static_cast<UInt32>(bytes.size()));
}

}  // namespace FontSupport
}  // namespace kyv
