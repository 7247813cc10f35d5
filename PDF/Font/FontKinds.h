#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"

namespace kyv {
namespace PDF {

// Fonts with one-byte codes: each code has a glyph name from the base
// encoding and Differences, and a width from Widths (codes outside
// FirstChar..LastChar take MissingWidth, or a standard font's own width).
class SimpleFont : public FontImpl {
public:
  explicit SimpleFont(SDF::Obj* dict);
  bool IsSimple() const override { return true; }
  double GetWidth(UInt32 code) override;
  UInt32 MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) override;
  bool AppendTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>& out) override;
  Int32 GetStandardType1FontType() const override { return m_std_font; }
  // The glyph name of a code after the encoding; empty when none.
  const std::string& GetGlyphName(UInt32 code) const;
  // True when the Encoding entry gave the code its name (base encoding or
  // Differences), rather than the font's built-in encoding.
  bool HasEncodingEntry() const { return m_has_encoding; }
  bool HasDifference(UInt32 code) const { return code < 256 && m_is_difference[code]; }
  // True when Widths lists widths but none for the code (outside
  // FirstChar..LastChar, or an entry that is no number): viewers advance
  // such a code by MissingWidth whatever GetWidth answers here.
  bool LacksListedWidth(UInt32 code) const { return m_lists_widths && (code > 255 || !m_has_width[code]); }

protected:
  std::vector<UInt32> GetSubstituteCodePoints() override;
  void ReadEncoding();
  void ReadWidths();
  // A Type 1 or CFF face: by name, then by the face's own encoding, then by
  // the name's Unicode value.
  bool LookupByName(UInt32 code, UInt32& index);

  Int32 m_std_font = kNoStandardFont;
  bool m_has_encoding = false;
  bool m_has_base_encoding = false;
  std::array<std::string, 256> m_names;
  std::array<bool, 256> m_is_difference{};
  std::array<double, 256> m_widths{};
  std::array<bool, 256> m_has_width{};
  // Whether the dictionary has a Widths entry at all (of any kind).
  bool m_widths_entry = false;
  // Whether Widths gave any code a width.
  bool m_lists_widths = false;
  // The Unicode value each code's glyph name stands for, plus one, found on
  // first use (0: not looked up yet). Field appearances ask for every code
  // of a font once per field.
  std::array<std::atomic<UInt32>, 256> m_name_unicode{};
  // A standard font's metrics width of each code's glyph, found on first
  // use: 0 not looked up yet, 1 none, else the width plus 2. Text is
  // measured code by code, and each lookup hashed the glyph's name.
  std::array<std::atomic<UInt32>, 256> m_std_width{};
};

class Type1Font : public SimpleFont {
public:
  explicit Type1Font(SDF::Obj* dict) : SimpleFont(dict) {}
  Int32 GetType() const override { return kFontType1; }

protected:
  bool LookupGlyph(UInt32 code, UInt32& index) override { return LookupByName(code, index); }
};

class MMType1Font : public Type1Font {
public:
  explicit MMType1Font(SDF::Obj* dict) : Type1Font(dict) {}
  Int32 GetType() const override { return kFontMMType1; }
};

// TrueType fonts choose a cmap subtable once their face is open: (3,1) for
// nonsymbolic fonts through glyph names and Unicode, (3,0) and (1,0) by code
// for symbolic ones, then glyph names of the post table.
class TrueTypeFont : public SimpleFont {
public:
  explicit TrueTypeFont(SDF::Obj* dict) : SimpleFont(dict) {}
  Int32 GetType() const override { return kFontTrueType; }
  // The chosen subtable as (platform, encoding); (-1, -1) without one.
  std::pair<Int32, Int32> GetChosenCmap();
  // A simple TrueType font made in `doc` from a TrueType program (see
  // Fnt::CreateTrueTypeFont).
  static Font StreamCreate(SDF::SDFDoc& doc, const UInt8* data, Int32 size, bool embed, bool subset_later);

protected:
  void OnFaceOpened() override;
  bool LookupGlyph(UInt32 code, UInt32& index) override;
  // True when codes are read through their glyph names (a symbolic font
  // with an encoding and no symbol map).
  bool ReadsCodesByName();

  // m_cmap_uni: (3,1), else the first Unicode-platform map.
  Int32 m_cmap_31 = -1, m_cmap_30 = -1, m_cmap_10 = -1, m_cmap_other = -1, m_cmap_uni = -1;
  std::pair<Int32, Int32> m_chosen{-1, -1};
};

// Type 3 fonts draw glyphs with content streams; they have no face.
class Type3Font : public SimpleFont {
public:
  explicit Type3Font(SDF::Obj* dict);
  Int32 GetType() const override { return kFontType3; }
  bool IsEmbedded() override { return true; }
  FT::FreeTypeFace* GetActiveFace() override { return nullptr; }
  const FT::GlyphOutline* GetGlyphOutline(UInt32) override { return nullptr; }
  UInt16 GetUnitsPerEm() override { return 1000; }
  double GetWidth(UInt32 code) override;
  // The glyph's content stream from CharProcs; null when none.
  SDF::Obj* GetGlyphStream(UInt32 code);
  const std::array<double, 6>& GetFontMatrix() const { return m_matrix; }
  // The font's Name entry; empty without one.
  std::string GetName() const override;
  // FontBBox, normalised (x1 <= x2, y1 <= y2); all zero without one.
  const std::array<double, 4>& GetFontBBox() const { return m_font_bbox; }
  // The metrics a glyph's d0 or d1 gives, read from its first element:
  // the advance (wx, wy) and, after d1, its box (llx, lly, urx, ury as
  // written; zero after d0). False without a glyph or a d0/d1 before the
  // glyph's first element.
  bool GetGlyphMetrics(UInt32 code, double advance[2], std::array<double, 4>& box, bool& is_d0);
  // True when FontBBox is all zero and no glyph draws anything: such fonts
  // carry invisible text.
  bool AreAllGlyphsEmpty();
  std::string GetSubstituteName() override { return std::string(); }

protected:
  bool LoadFont() override { return false; }
  bool LookupGlyph(UInt32, UInt32& index) override {
    index = 0;
    return false;
  }
  std::array<double, 6> m_matrix{0.001, 0, 0, 0.001, 0, 0};
  std::array<double, 4> m_font_bbox{};
  bool m_empty_known = false;
  bool m_empty = false;
};

// The descendant of a Type 0 font: CIDs to glyphs (CIDToGIDMap for
// CIDFontType2, the CFF charset for CIDFontType0) and CID widths (W, DW).
class CIDFont : public FontImpl {
public:
  CIDFont(SDF::Obj* dict, bool type2);
  Int32 GetType() const override { return m_type2 ? kFontCIDType2 : kFontCIDType0; }
  double GetWidth(UInt32 cid) override;
  double GetMissingWidth() const override { return m_default_width; }
  UInt32 MapToUnicode(UInt32, UInt32*, UInt32) override { return 0; }
  bool AppendTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>&) override { return true; }
  const std::string& GetOrdering() const { return m_ordering; }
  // Vertical metrics of a CID (W2, DW2 [880 -1000]): the vertical
  // displacement w1y and the position vector (vx, vy), in 1/1000 em.
  void GetVerticalMetrics(UInt32 cid, double& w1y, double& vx, double& vy);

  // True when an installed font of the character collection draws the CIDs
  // (through their Unicode values) in place of a missing program.
  bool HasCollectionSubstitute() const { return m_cid_unicode != nullptr || m_windows_order; }
  // The Unicode values of the CIDs as the Type 0 font's ToUnicode gives them
  // (set when its encoding makes codes and CIDs equal): a missing program of
  // an Identity font is drawn from a substitute through them.
  void SetCIDUnicode(std::shared_ptr<const CMap> unicode) { m_code_unicode = std::move(unicode); }
  // The Type 0 font's encoding: a Unicode-keyed one gives the Unicode of the
  // collection's CIDs a substitute draws.
  void SetEncoding(std::shared_ptr<const CMap> encoding) { m_encoding = std::move(encoding); }
  // How a glyph of a substitute face changes in vertical writing: the face
  // has horizontal forms, where vertical text turns long marks and brackets
  // a quarter clockwise and moves the ideographic comma and full stop to the
  // opposite corner of the em.
  enum VerticalForm : Int32 { kUpright = 0, kTurned = 1, kMoved = 2 };
  VerticalForm GetVerticalForm(UInt32 cid);

  // Draws through the installed face chosen for `desc` and the text
  // prepared since: with `unicode_cids` the CIDs are UTF-16 units, else
  // glyph indices of that face. Widths the dictionary lacks come from the
  // face.
  void SetDescription(const FontSupport::FontDescription& desc, bool unicode_cids);
  bool HasDescription() const { return m_description != nullptr; }
  // The widths of CIDs 1, 2, 3 ... of a font whose dictionary waits for
  // them (see kProgramWidthsKey): the process's table of its face, so that
  // the font's text is measured without opening the program.
  void SetProgramWidths(std::shared_ptr<const std::vector<Int32>> widths_from_1) {
    m_program_widths = std::move(widths_from_1);
  }
  bool HasUnicodeCIDs() const { return m_unicode_cids; }
  void PrepareToRenderText(const UString& text) override;

protected:
  bool LookupGlyph(UInt32 cid, UInt32& index) override;
  void InitSubstFont() override;
  std::vector<UInt32> GetSubstituteCodePoints() override;

  std::shared_ptr<const CMap> m_code_unicode;
  std::shared_ptr<const CMap> m_encoding;
  std::shared_ptr<const FontSupport::FontDescription> m_description;
  bool m_unicode_cids = false;
  bool m_has_w = false;
  // No /W yet: the widths are those of the embedded program's glyphs.
  bool m_widths_from_program = false;
  std::shared_ptr<const std::vector<Int32>> m_program_widths;
  // Code points the substitute must cover beyond the description's, sorted.
  std::vector<UInt32> m_prepared;
  std::unordered_map<UInt32, double> m_face_widths;
  // An Identity TrueType CID font named after a Windows core font, without
  // program or ToUnicode: its CIDs are that font's glyph indices, whose
  // first 258 follow the standard Macintosh glyph order.
  bool m_windows_order = false;

  std::shared_ptr<const CMap> m_cid_unicode;
  // The Unicode of a CID for the substitute: through m_cid_unicode, and for
  // a CID that read-back map leaves ambiguous, the collection's own CMap,
  // unpacked when first needed.
  UInt32 CIDToUnicode(UInt32 cid, UInt32* out, UInt32 capacity);
  std::string m_collection_ucs2;  // its name, when m_cid_unicode is read back
  std::once_flag m_collection_once;
  std::shared_ptr<const CMap> m_collection_unicode;
  struct WidthRange {
    UInt32 first, last;
    double width;
    Int32 array_index;  // -1 when one width covers the range
  };
  bool m_type2;
  double m_default_width = 1000;
  std::vector<WidthRange> m_widths;  // sorted by first
  std::vector<double> m_width_values;
  struct VerticalRange {
    UInt32 first, last;
    double w1y, vx, vy;
  };
  std::vector<VerticalRange> m_vertical;  // sorted by first
  double m_dw2_vy = 880, m_dw2_w1y = -1000;
  std::vector<UInt16> m_cid_to_gid;  // empty for Identity
  bool m_gid_map_identity = true;
  std::string m_ordering;
};

// A Type 0 font: the encoding CMap turns strings into codes and CIDs, the
// descendant CID font draws them.
class Type0Font : public FontImpl {
public:
  Type0Font(SDF::Obj* dict, Int32 depth);
  Int32 GetType() const override { return kFontType0; }
  bool IsHorizontalMode() const override;
  double GetWidth(UInt32 code) override;
  double GetMissingWidth() const override;
  bool IsEmbedded() override;
  FT::FreeTypeFace* GetActiveFace() override;
  std::string GetSubstituteName() override;
  const std::string& GetLoadError() override;
  SDF::Obj* InitSubstFontDescriptor() override;
  bool GetGlyphIndex(UInt32 code, UInt32& index) override;
  UInt16 GetUnitsPerEm() override;
  const FT::GlyphOutline* GetGlyphOutline(UInt32 code) override;
  // The vertical form of a code's glyph (CIDFont::GetVerticalForm).
  CIDFont::VerticalForm GetVerticalForm(UInt32 code);
  UInt32 MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) override;
  bool AppendTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>& out) override;
  UInt32 NextCode(const UChar* data, size_t size, UInt32& code) const override;
  UInt32 MapToCID(UInt32 code) const;
  // Vertical metrics of a code's CID; false without a descendant.
  bool GetVerticalMetrics(UInt32 code, double& w1y, double& vx, double& vy);
  CIDFont* GetDescendant() const { return m_descendant.get(); }
  const CMap* GetEncoding() const { return m_encoding.get(); }
  // A Type 0 font with a CIDFontType2 descendant made in `doc` from a
  // TrueType program; `mode` is a Fnt::CIDMode.
  static Font CreateCIDTrueTypeFont(SDF::SDFDoc& doc, const UInt8* data, UInt32 size, bool embed,
                                    bool subset_later, UInt32 mode);
  // The same from a program the process holds: a font to be subset keeps
  // the program itself until its save, and its face reads it with no copy.
  static Font CreateCIDTrueTypeFont(SDF::SDFDoc& doc, const std::shared_ptr<FontSupport::FontData>& program,
                                    bool embed, bool subset_later, UInt32 mode);
  // A Type 0 font with a CIDFontType0 descendant over an OpenType program
  // with CFF outlines (the member `face_index` of a collection), its codes
  // the glyph indices; the member is cut out once per process.
  static Font CreateCIDOpenTypeFont(SDF::SDFDoc& doc, const UInt8* data, UInt32 size, Int32 face_index,
                                    bool subset_later);
  void PrepareToRenderText(const UString& text) override;
  void SetSubstDescription(const FontSupport::FontDescription& desc) override;

protected:
  bool LoadFont() override { return false; }
  bool LookupGlyph(UInt32, UInt32& index) override {
    index = 0;
    return false;
  }
  std::shared_ptr<const CMap> m_encoding;
  std::unique_ptr<CIDFont> m_descendant;
  // Unicode for predefined CMaps of known collections, unpacked when text is
  // first asked for: drawing an embedded program never needs it.
  const CMap* CollectionUCS2();
  std::string m_ucs2_registry, m_ucs2_ordering;
  std::once_flag m_ucs2_once;
  std::shared_ptr<const CMap> m_ucs2;
  // /ToUnicode is the name Identity-H: codes are their own UTF-16 text.
  bool m_identity_to_unicode = false;
};

}  // namespace PDF
}  // namespace kyv
