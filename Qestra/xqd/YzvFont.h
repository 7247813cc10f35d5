#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "PDF/Font.h"

// The editing engine's font: a library font handle with the engine's own
// kind, per-code caches of widths, Unicode values and glyph presence, a
// growing Unicode-to-code table and the style verdicts of the name tests.
// The edit-control font has no PDF font behind it: its codes are Unicode
// values. Engine fonts belong to an engine document's font chain.
namespace kyv::SDF {
class Obj;
}
namespace kyv::FT {
class FreeTypeFace;
}

namespace kyv::PDF {
class CMap;
struct YzvGlyphReaches;

// Kind bits: 2 simple, 4 Type 3, 8 CID-keyed Type 1, 16 CID-keyed
// TrueType, 24 Type 0, 130 the edit-control font.
enum YzvFontKind : int32_t {
  kYzvKindSimple = 2,
  kYzvKindType3 = 4,
  kYzvKindCIDType0 = 8,
  kYzvKindCIDType2 = 16,
  kYzvKindType0 = 24,
  kYzvKindEditControl = 130,
};

struct YzvRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool IsZero() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }
};

// What the bold and italic tests read beside the name.
struct YzvDescriptorRecord {
  int32_t flags = 0;
  int16_t italicHint = 0;
  int16_t missingWidth = 0;
};

class YzvFont : public Font {
public:
  // Over a font dictionary (an empty handle for null).
  explicit YzvFont(SDF::Obj* font_dict);
  // The edit-control font.
  YzvFont();
  YzvFont(const YzvFont&) = delete;
  YzvFont& operator=(const YzvFont&) = delete;
  virtual ~YzvFont();

  int32_t GetKind() const;
  SDF::Obj* GetFontDict() const;
  YzvRect GetBBox() const;
  YzvRect GetType3BBox();
  // Where the glyphs reach below and above the baseline (y1, y2), in 1/1000
  // of text space: the descriptor's ascent and descent, the standard font's
  // metrics, a Type 3 font's box through its matrix (or its glyphs' d1
  // boxes). Never empty: glyph boxes are built from it.
  YzvRect GetGlyphExtent();
  // Whether the glyphs take boxes of their own (GetGlyphReach): an embedded
  // program whose descriptor says nothing of how far its glyphs reach, so
  // that GetGlyphExtent is a guess that holds letters but not, say, a tall
  // bracket hanging far below the baseline, and whose box reaches well past
  // that guess (a text face's lies within it: its glyphs are not read).
  bool HasGlyphReaches() {
    if (glyphReaches < 0) GetGlyphExtent();
    return glyphReaches > 0;
  }
  // Where the code's glyph reaches below and above the baseline (y1, y2, in
  // 1/1000 of text space): its outline's extent where that lies mostly
  // outside GetGlyphExtent, else GetGlyphExtent. Read once a code and kept.
  YzvRect GetGlyphReach(UInt32 code);
  // Where the code's outline reaches below and above the baseline (lo, hi,
  // in 1/1000 of text space), read each time; lo above hi for a glyph of no
  // ink (a space). False when the font gives no outline to read.
  bool GetGlyphInk(UInt32 code, double& lo, double& hi);
  bool GetGlyphIndex(UInt32 code, UInt32& index) const;
  // Whether the code has an outline (a glyph procedure for Type 3 fonts).
  bool GetGlyphPath(UInt32 code) const;
  // A composite font whose encoding gives the code no character of its
  // collection (CID 0): a program not embedded draws it as nothing.
  bool CodeHasNoCID(UInt32 code) const;
  double GetMissingWidth() const;
  double GetWidth(UInt32 code) const;
  bool IsEmbedded() const;
  bool IsSimple() const;
  bool MapToCharcode(UInt32 unicode, UInt32& code) const;
  // At most `capacity` values; 0 when the code has no mapping.
  UInt32 MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) const;
  std::string GetName() const;
  const float* GetFontMatrix() const { return fontMatrix; }
  YzvDescriptorRecord GetDescriptorRecord() const { return {descriptorFlags, italicHint, missingWidth}; }

  // Cache accessors: codes of 256 and above are never cached.
  float CachedWidth(UInt32 code) const { return code < 256 ? widthCache[code] : 0.0f; }
  void SetCachedWidth(UInt32 code, float width) {
    if (code < 256) widthCache[code] = width;
  }
  // Full values: a character beyond the basic plane keeps all its bits.
  uint32_t CachedUnicode(UInt32 code) const { return code < 256 ? unicodeCache[code] : 0; }
  void SetCachedUnicode(UInt32 code, uint32_t value) {
    if (code < 256) unicodeCache[code] = value;
  }
  int32_t CodeState(UInt32 code) const { return code < 256 ? codeState[code] : 2; }
  void SetCodeStateRaw(UInt32 code, int32_t state) {
    if (code < 256) codeState[code] = state;
  }
  uint16_t MissingHighAt(int32_t i) const { return i >= 0 && i < 256 ? missingHigh[i] : 0; }
  void SetMissingHighAt(int32_t i, uint16_t code) {
    if (i >= 0 && i < 256) missingHigh[i] = code;
  }
  int32_t UnicodeToCode(UInt32 unicode) const {
    return unicode < UInt32(unicodeToCodeSize) && unicodeToCode ? unicodeToCode[unicode] : 0;
  }
  void SetUnicodeToCodeEntry(UInt32 unicode, int32_t code);
  void AddUsedChar(uint16_t ch);
  void SetNormalName(const char* name);
  // Stores one Unicode-to-code pair, growing the table; a code of 257 or
  // above does not displace an earlier one.
  void MappedUnicodeLutSet(UInt32 unicode, int32_t code);

  bool isEditControl = false;
  // The installed face a symbol font was made from: its codes are Unicode
  // values, but a symbol face draws its own glyph (a Greek letter, a
  // dingbat) at a Latin letter's code, so each value is checked against
  // the name of the glyph it would draw.
  std::shared_ptr<FT::FreeTypeFace> symbolFace;
  // The codes of values beyond the basic plane, sorted by value (the first
  // code found for a value), complete once astralCodesBuilt is set: the
  // 16-bit table has no room for them, and a miss must not cost a scan.
  std::vector<std::pair<uint32_t, int32_t>> astralCodes;
  bool astralCodesBuilt = false;
  // How often MapToUnicode asked the library font: lets tests bound the
  // work of code searches.
  mutable uint64_t unicodeMapCalls = 0;
  // The program kind of the font's dictionary once asked: every glyph laid
  // out asks it, and the engine never changes what it depends on.
  int8_t programKind = -1;
  // Whether code 32 maps to the single value U+0020 (1), or not (0), once
  // asked: its value then is a space whatever the glyph's state.
  int8_t spaceMapsToSpace = -1;
  // Whether the dictionary a character of this font was shown with writes
  // vertically (1) or not (0), for the last such dictionary asked (the
  // font's own, or a reference to it): lines ask it of every character, and
  // nothing the engine does changes a loaded font's encoding.
  SDF::Obj* verticalAsked = nullptr;
  int8_t verticalMode = -1;
  // The values of codes below 32 (subset fonts number their glyphs from 1)
  // whose glyphs are known to be there; 0 where not yet asked.
  uint32_t lowUnicodeCache[32] = {};
  // Whether a code below 32 whose glyph is known missing maps to the single
  // value U+0020 (1) or not (2), once asked (0): a subset's space glyph has
  // no outline, and such a code reads as a space on every ask.
  int8_t lowMapsToSpace[32] = {};
  // Whether a code up to 32 whose glyph is known there maps to one value
  // (1) or to several (2), once asked (0): a line's layout asks it of
  // every character, and a subset numbers its glyphs from 1.
  int8_t lowMapsToSeveral[33] = {};
  YzvFont* next = nullptr;
  YzvRect controlBox;
  SDF::Obj* controlDict = nullptr;
  YzvRect type3Box;
  YzvRect glyphExtent;
  // -1 not yet known, else whether HasGlyphReaches; the reaches read so far.
  int8_t glyphReaches = -1;
  std::unique_ptr<YzvGlyphReaches> glyphReachCache;
  float fontMatrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
  int32_t descriptorFlags = 0;
  int16_t italicHint = 0;
  int16_t missingWidth = 0;
  uint8_t origin = 0;
  uint8_t unicodeCodes = 0;
  // Which joined form of an Arabic letter each code draws, as the page's
  // text shows them, read when Arabic is first set in the font (editing
  // engine's joining tables).
  std::shared_ptr<void> joinForms;
  int32_t boldState = 0;
  int32_t italicState = 0;
  char normalName[512] = {};
  void* cmap = nullptr;
  uint32_t unicodeCache[256] = {};
  float widthCache[256] = {};
  int32_t* unicodeToCode = nullptr;
  int32_t unicodeToCodeSize = 0;
  // Whether a code new text is set in draws a glyph of the embedded program,
  // by code once asked (0 not asked, 1 draws, 2 left out of the subset);
  // glyphChecks: 0 not decided, 1 the font's codes are asked, 2 never, 3 the
  // codes of a composite font not embedded are asked for a character.
  std::vector<uint8_t> codeDraws;
  int8_t glyphChecks = 0;
  // The two-byte codes the page's text read as their own number, no map
  // giving them text (a bit a code, made at the first): new text of that
  // value goes back in its code.
  std::vector<uint64_t> ownValueCodes;
  uint16_t usedChars[10] = {};
  int32_t missingHighCount = 0;
  int32_t codeState[256] = {};
  uint16_t missingHigh[256] = {};
  // The character collection's Unicode map of an Identity-encoded CID font
  // (0 not looked up yet, 1 found, 2 none).
  mutable int8_t collectionState = 0;
  mutable std::shared_ptr<const CMap> collectionUnicode;

private:
  // The edit-control font's dictionary, owned by the font.
  std::unique_ptr<SDF::Obj> m_control_dict;
};

}  // namespace kyv::PDF
