#pragma once
// The current text of the pagination context: the text style in force, the
// font request and face derived from it, and the shaping of texts in that
// style into positioned glyphs (1/40 point, relative to the run's origin),
// with fallback faces for characters the face lacks, visible whitespace,
// the superscript and subscript size and baseline shift, and a cache of
// shaped texts per style and text.
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "FontSupport/FontRequest.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/TextShaper.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"

namespace kyv {
namespace FontSupport {
class SingleByteCodePage;
}
namespace Layout {

class PaginationContextCore;

// A shaped text. Glyph records stay valid until the next shaping call.
struct ShapedText {
  static constexpr UInt8 kPresetKind = 78;
  StringRef text;
  const ShapedGlyph* glyphs = nullptr;
  UInt32 count = 0;
  // Sum of the advances along the direction (1/40 pt).
  Int32 advance = 0;
  UInt8 kind = 0;
  // Segments shaped and distinct faces used (fallback shaping gives more).
  UInt32 segments = 0;
  UInt32 faces = 0;
  bool in_core_buffer = true;
  // How far the glyphs stand ahead of their pen (text centred in the cells
  // of a character grid): the text still ends where its advances do.
  Int32 lead = 0;
};

class TextContext {
public:
  // Positions are 1/40 pt; faces are loaded at 72 dpi, so HarfBuzz works in
  // 1/64 pt.
  static constexpr UInt32 kResolution = 72;
  static constexpr double kScale = 40.0 / 64.0;
  static constexpr size_t kMaxCachedTexts = 4096;
  static constexpr size_t kMaxFallbackEntries = 4096;
  static constexpr size_t kMaxFallbackFaces = 32;

  explicit TextContext(PaginationContextCore& core);
  ~TextContext();

  // Makes `style` the current style and loads its face; true when a face
  // is loaded.
  bool SetTextStyle(const iTextStyle& style, bool force = false);
  // The same for a style that stays alive and unchanged while a memo scope
  // is open: its formatting is then read once for the scope, not at every
  // switch (measuring a cell breaks its text at every word, switching
  // between the paragraph's style and its runs' at each line).
  bool SetHeldTextStyle(const iTextStyle& style);
  void OpenStyleMemo() {
    if (m_memo_depth++ == 0) ForgetStyleMemo();
  }
  void CloseStyleMemo() {
    if (m_memo_depth > 0 && --m_memo_depth == 0) {
      m_style_memo.clear();
      m_held_source = nullptr;
    }
  }
  // Outside a memo scope, the held styles are those of `content` (a
  // paragraph's content, which keeps its styles alive and unchanged) until
  // another content is named: the lines of a paragraph switch between its
  // style and its runs' at every line, and read each one's formatting once.
  void HoldStylesOf(const std::shared_ptr<const void>& content) {
    if (m_memo_depth > 0 || content == m_memo_holder) return;
    ForgetStyleMemo();
    m_memo_holder = content;
  }
  const SimpleTextStyle& CurrentStyle() const { return m_style; }
  const FontSupport::FontRequest& CurrentRequest() const { return m_request; }
  FT::FreeTypeFace* Face() const { return m_face.get(); }
  std::shared_ptr<FT::FreeTypeFace> SharedFace() const { return m_face; }
  // Loads the face of `style` into the context from its own font request
  // (without the script preference when `no_preference` is set or a
  // preference is given, which is then applied), searching with the library
  // list of the font lookup; true when a face was found.
  bool LoadFontForStyle(const iTextStyle& style, bool no_preference, const std::vector<StringRef>& libraries,
                        Int32 preference = 0);
  // The face of the current style; throws LayoutException when neither it
  // nor any fallback can be loaded.
  FT::FreeTypeFace* CurrentFontFace();

  // The features the current style asks for.
  FeatureFlags Features() const;
  // The current face has OpenType small capitals: small-capital text is
  // shaped with them rather than made of reduced capitals.
  bool FaceHasSmallCaps() const;
  // Shapes `text` in the current style; `offset` moves the origin along the
  // direction (a side index: 2 right, 3 down, 0 left, 1 up).
  ShapedText ShapeText(StringRef text, Int32 offset = 0, bool allow_fallback = true, Int32 direction = 2);
  // Shapes one segment with one face.
  ShapedText ShapeSegment(StringRef text, FT::FreeTypeFace* face, const FeatureArray* features, Int32 direction,
                          Int32 x0, Int32 y0);

  // The size factor of superscript and subscript text in the current
  // document mode, and the size that results (1/64 pt).
  double ScriptSizeFactor();
  UInt32 ScriptFontSize64();
  // Vertical shift of the current text (1/40 pt, negative is up).
  Int32 BaselineShift();

  // A face that covers `cp` in the current request's manner (fallback
  // faces); null when none does.
  std::shared_ptr<FT::FreeTypeFace> FindFallbackFace(UInt32 cp);
  // The fallback face a shaped glyph names (ShapedGlyph::face), owned;
  // null for faces this context did not find.
  std::shared_ptr<FT::FreeTypeFace> SharedFallbackFace(const FT::FreeTypeFace* face) const;

  // Shaping statistics for tests and benchmarks.
  UInt64 ShaperCalls() const { return m_shaper_calls; }
  void ClearShapeCache() {
    m_cache.clear();
    m_cache_faces.clear();
  }

private:
  // A warning for the face standing in for the style's family, once per pair.
  void ReportSubstitution();
  // For a symbol font the face is not of: the stand-in face, and the code
  // page its text is mapped through.
  void UseSymbolStandIn(UInt32 size64);
  // A symbol font (Symbol, Wingdings, Webdings) drawn in another face: its
  // codes, 8-bit or in the private-use range, become the Unicode characters
  // the font's code page gives them. False when no character changes.
  bool MapSymbolText(StringRef text, std::string& mapped) const;
  // Glyph records shaped from the mapped text get the byte counts of the
  // characters they stand for in the original.
  static void RestoreCounts(StringRef text, StringRef mapped, std::vector<ShapedGlyph>& glyphs);
  struct CachedRun {
    std::vector<ShapedGlyph> glyphs;
    Int32 advance = 0;
    UInt32 segments = 0;
    UInt32 faces = 0;
  };
  // Whether the current face has every character of the text (ignorable
  // ones aside), with the face's ASCII coverage kept as a table.
  bool FaceCoversText(StringRef text);
  // On a Word character grid East Asian text stands centred in its cells:
  // its glyphs move by half the spacing that widens each character to its
  // cell, their advances staying as they are. 0 for other text.
  Int32 GridCentring(StringRef text) const;
  Int32 m_grid_offset = 0;  // the shift of the text being shaped
  // Glyphs of one segment appended to m_work; returns the segment advance.
  Int32 AppendSegment(StringRef text, FT::FreeTypeFace* face, const FeatureArray* features, bool rtl);
  // When FreeType refuses the face's size: half an em per character.
  Int32 AppendFallbackMetrics(StringRef text);
  void Finish(ShapedText& out, Int32 direction, Int32 x0, Int32 y0);

  // The face and request a style's font settings resolved to, kept for the
  // pagination: runs switch among a handful of styles, and each switch
  // looked the font up again.
  struct ResolvedFont {
    FontSupport::FontRequest request;
    std::shared_ptr<FT::FreeTypeFace> face;
    UInt32 size64 = 0;
    const FontSupport::SingleByteCodePage* symbol_page = nullptr;
    UInt32 symbol_page_index = 0;
    UInt32 symbol_base = 0;
    // The report the substitution of this face was last told to: telling
    // the same report again changes nothing.
    const void* reported_to = nullptr;
    // The fallback searches made for this request and size, by character:
    // a style switch forgets the fallback faces in use, and every switch
    // back searched the fonts again for the same characters.
    std::unordered_map<UInt32, std::shared_ptr<FT::FreeTypeFace>> searched;
  };
  // The resolved font m_request and m_size64 come from; null when they
  // were set otherwise.
  ResolvedFont* m_resolved = nullptr;
  // Every setting of m_style that the font lookup reads, as a key.
  const std::string& FontKeyOfStyle();
  static constexpr size_t kMaxResolvedFonts = 4096;

  PaginationContextCore& m_core;
  std::unordered_map<std::string, ResolvedFont> m_resolved_fonts;
  std::string m_font_key;  // FontKeyOfStyle's buffer
  bool ApplyTextStyle(const iTextStyle& style, bool force, bool held);
  SimpleTextStyle m_style;
  bool m_has_style = false;
  static constexpr size_t kMaxMemoStyles = 256;
  std::vector<std::pair<const iTextStyle*, SimpleTextStyle>> m_style_memo;
  Int32 m_memo_depth = 0;
  // The content whose styles the memo holds outside a memo scope.
  std::shared_ptr<const void> m_memo_holder;
  void ForgetStyleMemo() {
    m_style_memo.clear();
    m_memo_holder.reset();
    m_held_source = nullptr;
  }
  // The held style m_style was last copied from, while the memo lasts.
  const iTextStyle* m_held_source = nullptr;
  FontSupport::FontRequest m_request;
  UInt32 m_size64 = 0;
  std::shared_ptr<FT::FreeTypeFace> m_face;
  TextShaper m_shaper;
  std::vector<ShapedGlyph> m_work;
  std::vector<ShapedGlyph> m_out;
  ShapedGlyph m_bom;
  std::map<UInt32, std::shared_ptr<FT::FreeTypeFace>> m_fallback_faces;
  std::vector<std::shared_ptr<FT::FreeTypeFace>> m_fallback_list;
  // Every fallback face handed out, so that glyphs naming one stay valid
  // while the context lives (one entry per face and size).
  std::unordered_map<const FT::FreeTypeFace*, std::shared_ptr<FT::FreeTypeFace>> m_fallback_owned;
  std::unordered_map<std::string, CachedRun> m_cache;
  std::string m_key;  // ShapeText's key buffer
  std::vector<std::shared_ptr<FT::FreeTypeFace>> m_cache_faces;
  UInt64 m_shaper_calls = 0;
  struct FeaturesMemo {
    bool valid = false;
    UInt32 style_flags = 0;
    Int32 mode = 0;
    FeatureFlags features;
  };
  mutable FeaturesMemo m_features_memo;
  std::shared_ptr<FT::FreeTypeFace> m_ascii_face;
  bool m_ascii_covered[128] = {};
  // The code page of the symbol font the current face stands in for (see
  // MapSymbolText), with the font's private-use base; null for none.
  const FontSupport::SingleByteCodePage* m_symbol_page = nullptr;
  UInt32 m_symbol_page_index = 0;
  UInt32 m_symbol_base = 0;
};

}  // namespace Layout
}  // namespace kyv
