#pragma once
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/CharacterSet.h"
#include "FontSupport/FontDataCache.h"
#include "FontSupport/FontSource.h"

// FreeType's records, declared so that users of faces need not include FreeType.
struct FT_FaceRec_;
struct TT_OS2_;
struct TT_HoriHeader_;
struct TT_Postscript_;

namespace kyv {
class ShaperFont;
namespace FT {
class FreeTypeFace;
}

// One glyph of a run: offsets and advance in 26.6 pixels (or device units
// after shaping), the glyph index (-1 for a record that only carries a
// character), the character it stands for and the count of its cluster.
struct ShapedGlyph {
  Int32 x = 0;
  Int32 y = 0;
  Int32 glyph = 0;
  Int32 advance = 0;
  UInt32 character = 0;
  Int32 count = 0;
  // The face the glyph index belongs to when it is not the run's own: a
  // fallback face that has the character the run's face lacks.
  const FT::FreeTypeFace* face = nullptr;
};

namespace FontSupport {
class FontDescription;

// The 8-bit codes first..first+count-1 of a symbol font are found at
// target, target+1, ... in the font.
struct SymbolMappedRange {
  UInt32 first = 0;
  UInt32 count = 0;
  UInt32 target = 0;
  bool operator==(const SymbolMappedRange& o) const {
    return first == o.first && count == o.count && target == o.target;
  }
};

struct SymbolMap {
  std::string family;
  std::vector<SymbolMappedRange> ranges;
  bool IsEmpty() const { return ranges.empty(); }
};

}  // namespace FontSupport

namespace FT {
class FreeTypeLibrary;

// A glyph outline in font units (y up), decomposed from FreeType's outline.
struct GlyphOutline {
  enum Op : UInt8 { kMoveTo = 1, kLineTo = 2, kCubicTo = 3, kConicTo = 4, kClose = 6 };
  std::vector<UInt8> ops;
  std::vector<double> coords;  // x, y pairs: 1 for move/line, 2 conic, 3 cubic
  Int32 advance = 0;           // horizontal advance in font units
  bool has_outline = false;
};

// Where RenderGlyphs writes: 4 bytes per pixel, rows of `stride` bytes. A
// span at FreeType row y lands on buffer row y_origin - y.
struct SpanTarget {
  Int32 x_offset = 0;
  Int32 y_origin = 0;
  UInt8 c0 = 0, c1 = 0, c2 = 0;
  UInt8* buffer = nullptr;
  Int32 width = 0;
  Int32 height = 0;
  Int32 stride = 0;
};

struct BoxI {
  Int32 x = 0, y = 0, width = 0, height = 0;
};

// One opened font at one character size and resolution: a FreeType face over
// font data that the face itself keeps alive (it never points into bytes it
// does not own), with its coverage, symbol-code mapping, metrics, names,
// outlines and direct rendering of glyph runs.
//
// Faces come from FreeTypeLibrary::GetFace (cached, matched by description),
// FreeTypeLibrary::OpenFaceFromMemory (embedded font programs) or
// FreeTypeLibrary::OpenFaceFromFile. Glyphs are always loaded without hinting
// and, where outlines are needed, without embedded bitmaps.
//
// Threads: a face has no lock; callers that share a face between threads hold
// a FreeTypeLockGuard around each sequence of calls on it. The library must
// outlive every face.
class FreeTypeFace {
public:
  // Sizes are 26.6 fixed-point points; resolution in dots per inch. A
  // char_size of 0 leaves the size unset (outlines in font units need none).
  // Opening damaged data throws FreeTypeException.
  FreeTypeFace(FreeTypeLibrary* library, std::shared_ptr<FontSupport::FontData> data,
               const FontSource& source, Int32 char_size, UInt32 resolution);
  // Copies the bytes: the face owns everything it reads from.
  FreeTypeFace(FreeTypeLibrary* library, const UInt8* data, UInt32 size, const FontSource& source,
               Int32 char_size, UInt32 resolution);
  ~FreeTypeFace();
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  FT_FaceRec_* GetFTFace() const { return mFace; }
  FreeTypeLibrary* GetLibrary() const { return mLibrary; }
  // HarfBuzz takes its scale from the current character size: set one first.
  ShaperFont* GetShaperFont();
  std::pair<const UInt8*, UInt32> GetData() const { return {mData, mDataSize}; }
  std::shared_ptr<FontSupport::FontData> GetSharedData() const { return mSharedData; }
  const FontSource& GetSource() const { return mSource; }

  // ---- size ----
  void SetCharSize(Int32 width, Int32 height);
  std::pair<Int32, Int32> GetCharSize() const { return {mCharWidth, mCharHeight}; }
  void SetResolution(UInt32 resolution);
  UInt32 GetResolution() const { return mResolution; }
  bool IsSize(Int32 size, UInt32 resolution) const {
    return mCharWidth == size && mCharHeight == size && mResolution == resolution;
  }

  // ---- metrics (26.6 pixels at the current size) and tables ----
  Int32 GetAscender() const;
  Int32 GetDescender() const;
  Int32 GetLineGap() const;
  UInt16 GetUnitsPerEm() const;
  UInt32 GetGlyphCount() const;
  // Null when the font has no such table.
  const TT_HoriHeader_* GetHheaTable() const;
  const TT_OS2_* GetOS2Table() const;
  const TT_Postscript_* GetPostTable() const;
  // The four bytes of the OS/2 vendor field, or empty without an OS/2 table.
  std::string GetVendorId() const;

  // ---- character codes ----
  UInt32 MapSymbolCode(UInt32 code) const;
  UInt32 GetGlyphIndex(UInt32 code) const;
  UInt32 GetGlyphIndexDirect(UInt32 code) const;
  UInt32 MapCharCode(UInt32 code, StringRef family) const;
  bool HasSymbolMap() const { return !mSymbolMap.ranges.empty(); }
  const FontSupport::SymbolMap* GetSymbolMap() const { return HasSymbolMap() ? &mSymbolMap : nullptr; }
  void SetSymbolMap(const FontSupport::SymbolMappedRange* ranges, UInt32 count, StringRef family);
  bool IsSymbolic() const { return mSymbolBase != 0; }
  bool HasSymbolCharmap() const;
  UInt32 GetSymbolBase() const { return mSymbolBase; }
  bool IsBoxFont() const { return mIsBoxFont; }

  // ---- coverage ----
  const CharacterSet& GetCoverage();
  void SetCoverage(const CharacterSet& set);
  bool Covers(const CharacterSet& set) { return GetCoverage().Covers(set); }
  bool HasCharacter(UInt32 cp) { return cp == 0xFEFF || GetCoverage().Contains(cp); }

  // ---- glyphs ----
  // The outline of a glyph in font units, unhinted, kept in the face's outline
  // cache. Throws FreeTypeException when FreeType cannot load the glyph.
  const GlyphOutline& GetGlyphOutline(UInt32 glyph_index);
  void ClearOutlineCache() { mOutlines.clear(); }
  // Horizontal advance in font units.
  Int32 GetGlyphAdvance(UInt32 glyph_index) const;
  std::vector<ShapedGlyph> TextToGlyphs(StringRef bytes) const;
  BoxI GetOutlineBox(const ShapedGlyph* glyphs, UInt32 count, Int32 x, Int32 y) const;
  BoxI GetInkBox(const ShapedGlyph* glyphs, UInt32 count, Int32 origin_x, Int32 origin_y) const;
  void RenderGlyphs(const ShapedGlyph* glyphs, UInt32 count, Int32 x, Int32 y, SpanTarget* target) const;

  // ---- names ----
  // With strip_weight_tag, a Monotype "Wnn" weight tag is cut from the name.
  std::string GetFamilyName(bool strip_weight_tag = false) const;
  std::string GetFullName(bool strip_weight_tag = false) const;
  std::string GetStyleName() const;
  std::string GetPostScriptName() const;
  UInt32 GetNames(std::vector<std::pair<UInt32, std::string>>& names) const;
  std::vector<std::string> GetNamesById(UInt32 name_id) const;
  std::string GetNotice() const;
  void Describe(FontSupport::FontDescription& description);
  // 1 TrueType, 2 Type 1, 3 BDF, 4 PCF, 5 Type 42, 6 CID Type 1, 7 CFF,
  // 8 PFR, 9 Windows FNT, 0 anything else.
  UInt8 GetFontFormatKind() const;
  bool NeedsSyntheticBold(const FontSupport::FontDescription& request);
  bool NeedsSyntheticItalic(const FontSupport::FontDescription& request) const;

private:
  void Open();
  void SelectCharmap();
  void SetSymbolFamily(StringRef name);
  UInt32 FoldSymbolBase(UInt32 code) const;
  std::string ReadPostScriptName() const;
  void LoadGlyph(UInt32 glyph_index, bool need_outline) const;

  FT_FaceRec_* mFace = nullptr;
  FreeTypeLibrary* mLibrary;
  std::unique_ptr<ShaperFont> mShaper;
  std::shared_ptr<FontSupport::FontData> mSharedData;
  const UInt8* mData = nullptr;
  UInt32 mDataSize = 0;
  FontSource mSource;
  Int32 mCharWidth = 0;
  Int32 mCharHeight = 0;
  UInt32 mResolution = 0;
  UInt16 mStyleWeight = 0xFFFF;
  Int32 mEffectiveWeight = 400;
  mutable std::optional<std::string> mPostScriptName;
  std::unique_ptr<CharacterSet> mCoverage;
  FontSupport::SymbolMap mSymbolMap;
  UInt32 mSymbolBase = 0;
  bool mIsBoxFont = false;
  std::unordered_map<UInt32, GlyphOutline> mOutlines;
};

// The OS/2 weight class, or 700 for a face whose style flags say bold, else 400.
UInt32 GetWeightClass(FT_FaceRec_* face);

}  // namespace FT
}  // namespace kyv
