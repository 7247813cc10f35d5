#pragma once
// The flow writer's fonts: a factory that makes one PDF font per shaping
// face (or per layout font without a face) and keeps it for the document,
// and the text writer that turns positioned glyph runs into text objects.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "PDF/Font.h"
#include "PDF/TextRunRef.h"

namespace kyv {
namespace FT {
class FreeTypeFace;
}  // namespace FT
namespace FontSupport {
class FontDescription;
class iFontProvider;
class SingleByteCodePage;
}  // namespace FontSupport
namespace Layout {
class ConversionRunInfo;
}
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {

class Element;
class ElementBuilder;
class ElementWriterImpl;

// How a font's strings are written.
enum FlowCodeMode : Int32 {
  // Two-byte glyph indices (a CID font whose CIDs are glyph indices).
  kFlowGlyphCodes = 0,
  // UTF-16 units (a CID font whose codes are Unicode).
  kFlowUnicodeCodes = 1,
  // One byte per character of a simple font: the Symbol code page for the
  // Symbol font, Windows Latin 1 for the others.
  kFlowSimpleCodes = 2,
};

struct FlowFontSelection {
  Font font;
  Int32 mode = kFlowGlyphCodes;
  // What a simple standard font was chosen for: its runs look for an
  // embedded font of that description to stand in for it.
  std::shared_ptr<const FontSupport::FontDescription> desc;
};

// The mean of the non-zero widths of the letters
// "AEOURSMWXAGSaouierstlnLabczy" in a simple font, 0 when all are 0.
double AverageLetterWidth(const Font& font);

// The one-byte code of a character in a font written in one-byte codes: the
// Symbol font's code page for the Symbol font, Windows Latin 1 for the
// others. False when the code page has none (or only 0) for it.
bool SimpleFontCode(const Font& font, UInt32 code_point, UInt8& byte);

class FlowToPDFFontFactory {
public:
  FlowToPDFFontFactory(SDF::SDFDoc* doc, Layout::ConversionRunInfo* log) : mp_doc(doc), mp_log(log) {}

  // A new document: fonts made for the previous one are forgotten.
  void BeginDocument(SDF::SDFDoc* doc, Layout::ConversionRunInfo* log);

  // The font for a shaping face, made on first request: a Type 0 font whose
  // descendant embeds the face's TrueType data, else a font chosen from the
  // face's description. Kept under "<PostScript name> [<index>]".
  bool FontForFace(FT::FreeTypeFace& face, FlowFontSelection& out);
  // The font for a layout font without a usable face, kept under the font's
  // name followed by `role`. When no font can be made for the description,
  // the standard font that resembles its family is written in one-byte
  // codes instead (its runs then look for an embedded stand-in).
  bool FontForDescription(const FontSupport::FontDescription& desc, StringRef role, FlowFontSelection& out);

  // An embedded simple TrueType font from the font providers for the
  // description, standing in for the unembedded `replaced`: the first
  // TrueType face with a Windows Unicode map (so that its one-byte codes are
  // Windows Latin 1) that has every character of the description's coverage
  // that Windows Latin 1 writes. Kept under the description's text followed by
  // "_embedded_". Its descriptor records the scale factors against
  // `replaced` (RecordScaling); `face`, when given, receives the face.
  // False when there is nothing to cover or no provider's TrueType face
  // covers it: the standard font is kept.
  bool FindOrEmbedSubstitute(const FontSupport::FontDescription& desc, const Font& replaced, Font& out,
                             std::shared_ptr<FT::FreeTypeFace>* face = nullptr);
  // Puts [horizontal, vertical] into the substitute's descriptor under
  // "__kyvScaling", keyed by the replaced font's name: the ratio of their
  // average letter widths (of their ink widths when both fonts carry
  // "__kyvGlyphWidths") and of their cap heights when both descriptors give
  // one, else of their ascents. A divisor of 0 counts as 500. Nothing when
  // either font has no descriptor.
  static void RecordScaling(const Font& replaced, const Font& substitute);

  // The providers asked for substitutes, in order; the installed fonts
  // until set.
  void SetFontProviders(std::vector<std::shared_ptr<FontSupport::iFontProvider>> providers);
  // What makes a description's font; Font::CreateIdentityFont until set.
  using IdentityFontMaker = std::function<void(Font&, SDF::SDFDoc&, const FontSupport::FontDescription&)>;
  void SetIdentityFontMaker(IdentityFontMaker maker) { m_make_identity = std::move(maker); }

  // The key a face's font is kept under.
  static std::string FaceKey(FT::FreeTypeFace& face);

  // For a font made from a description, whose codes are UTF-16 units: a
  // font of the same description whose codes are the glyph indices of the
  // face that draws it, made on first request and kept for the document.
  // Characters above U+FFFF are written in it, since two UTF-16 units name
  // no glyph. False for any other font or when none can be made.
  bool GlyphIndexCompanion(const Font& font, Font& out);

private:
  SDF::SDFDoc* mp_doc;
  Layout::ConversionRunInfo* mp_log;
  std::map<std::string, FlowFontSelection> m_faces;
  std::map<std::string, FlowFontSelection> m_named;
  // Substitutes by description text and "_embedded_", with their faces; an
  // empty font when none could be made.
  struct Embedded {
    Font font;
    std::shared_ptr<FT::FreeTypeFace> face;
  };
  std::map<std::string, Embedded> m_embedded;
  // Glyph-index companions by the font they stand beside; an empty font
  // when none could be made.
  std::map<SDF::Obj*, Font> m_companions;
  std::vector<std::shared_ptr<FontSupport::iFontProvider>> m_providers;
  bool m_providers_set = false;
  // Requested names whose substitution was reported.
  std::set<std::string> m_reported;
  IdentityFontMaker m_make_identity;
};

// The text side of the flow writer: the current font, size, colours and
// scales, and an open text object that glyph runs are written into.
class FlowToPDFFontRun {
public:
  static constexpr double kMinSubstituteScale = 0.5;
  static constexpr double kMaxSubstituteScale = 2;
  FlowToPDFFontRun(ElementBuilder& builder, ElementWriterImpl* writer);
  ~FlowToPDFFontRun();
  FlowToPDFFontRun(const FlowToPDFFontRun&) = delete;
  FlowToPDFFontRun& operator=(const FlowToPDFFontRun&) = delete;

  void SetWriter(ElementWriterImpl* writer) noexcept { mp_writer = writer; }
  // Where runs in an unembedded standard font find embedded stand-ins;
  // without one they are written in the standard font.
  void SetFactory(FlowToPDFFontFactory* factory) noexcept { mp_factory = factory; }
  // A new document: stand-ins found for the previous one are forgotten.
  // The font in use and the fonts looked at are forgotten too: the save may
  // have freed them, and their addresses can come back for other fonts.
  void ForgetSubstitutes();

  void SetFont(const FlowFontSelection& font, FT::FreeTypeFace* face);
  bool HasFont() const noexcept { return m_font.font.GetSDFObj() != nullptr; }
  // The font in use: a stand-in once a run is written in it.
  const FlowFontSelection& GetFont() const noexcept { return m_font; }
  // The font as set, whose stand-in may be in use.
  const FlowFontSelection& GetSelectedFont() const noexcept { return m_selected; }
  // The scale factors of the stand-in in use, (1, 1) for any other font.
  std::pair<double, double> GetSubstituteScale() const noexcept { return {m_sub_h, m_sub_v}; }
  void SetFontSize(double points) noexcept { m_size = points; }
  double GetFontSize() const noexcept { return m_size; }
  void SetFillColor(UInt32 argb) noexcept { m_fill = argb; }
  UInt32 GetFillColor() const noexcept { return m_fill; }
  // A shading pattern painting the glyphs in place of the fill colour (null
  // for none): the shading shows through the letters only, which stay text.
  void SetFillPattern(SDF::Obj* pattern) noexcept { mp_fill_pattern = pattern; }
  // Text is stroked too (mode 2) when both the width and the colour's alpha
  // are not 0.
  void SetOutline(UInt32 argb, double width) noexcept {
    m_outline = argb;
    m_outline_width = width;
  }
  void SetHorizontalScale(double s) noexcept { m_hscale = s > 0 ? s : 1; }
  void SetSkew(double s) noexcept { m_skew = s; }
  void SetEmbolden(bool on) noexcept { m_embolden = on; }
  // Glyphs written while on stand for no text (drawn copies under a run):
  // they go out in a span whose actual text is empty.
  void SetNoText(bool on) noexcept { m_no_text = on; }

  // A run in an unembedded standard font goes out in its embedded stand-in
  // when the stand-in has the run's characters, else in the standard font.
  // The first run with characters to cover chooses the stand-in for the
  // document. Once per run: done by WriteGlyphs, and before it by a caller
  // that opens the text object first, so that the object is opened in the
  // font the run is written in.
  void UseSubstitute(const FT::cGlyphPos* glyphs, UInt32 count);
  // Writes the glyphs with the pen at (x, y) in points; glyph positions are
  // 1/40 point relative to the pen, y downward.
  void WriteGlyphs(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y);
  // Closes the open text object, and the marked content inside it first.
  void EndText();
  // Opens a text object in the current font and size unless one is open in
  // them; false when there is no font to write in.
  bool OpenText();
  // Marked content lives inside the text object, so that runs of different
  // structure elements share one BT/ET: `BeginMarked` writes the opening
  // element into the open text object, `EndMarked` closes it.
  void BeginMarked(Element& begin);
  // The same for content tagged "Div" with only its MCID.
  void BeginMarkedId(Int32 mcid);
  void EndMarked();
  bool IsMarked() const noexcept { return m_marked; }

  // Characters that the font could not show since the last ClearMissing,
  // each with the family of the font it was to be written in.
  const std::set<std::pair<UInt32, std::string>>& Missing() const noexcept { return m_missing; }
  void ClearMissing() { m_missing.clear(); }
  // Characters that one-byte codes could not write, over the run's life.
  UInt32 Unwritten() const noexcept { return m_unwritten; }

  // The [horizontal, vertical] factors recorded in the substitute's
  // descriptor for the replaced font; (1, 1) when there are none. A factor
  // outside [kMinSubstituteScale, kMaxSubstituteScale] reads as 1.
  static std::pair<double, double> GetSubstituteScaling(const Font& replaced, const Font& substitute);

  // The scale of a run written in Unicode codes, whose advances come from
  // the font's widths: total layout advance over total written width, eased
  // in over the first three glyphs. `extra` receives each glyph's space that
  // is carried as a position adjustment.
  double UnicodeRunScale(const FT::cGlyphPos* glyphs, UInt32 count, double em, std::vector<double>* extra) const;

private:
  void RecordToUnicode(UInt32 cid, Int32 code_point);
  // A character (above the space) the font in use could not show.
  void NoteMissing(Int32 code);
  // The run goes out in the font as set.
  void WriteInSelected();
  // A span with the cluster's text for glyphs that stand for more or less
  // than one character; returns the records it covers (0 for none).
  UInt32 BeginActualText(const FT::cGlyphPos* glyphs, UInt32 count);
  // A span giving the text of the glyphs at the start the font lacks; how many it covers.
  UInt32 BeginMissingText(const FT::cGlyphPos* glyphs, UInt32 count);
  void WriteGlyphChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y, double em);
  // A chunk in UTF-16 codes; characters above U+FFFF that the font's
  // glyph-index companion has go out in it.
  void WriteUnicodeChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y, double em);
  // The companion and its glyph for a character above U+FFFF; false when
  // there is no companion or its face lacks the character.
  bool CompanionGlyph(UInt32 code_point, Font& companion, UInt32& index);
  // Written at the glyph's place, in the size of the run's glyphs around it.
  void WriteCompanionGlyph(const Font& companion, UInt32 index, const FT::cGlyphPos& g, double pen_x, double pen_y,
                           double scale);
  void WriteSimpleChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y, double em);
  // The code page of one-byte codes in the font in use.
  const FontSupport::SingleByteCodePage& SimpleCodePage();
  // Adds a code, after a position adjustment, to the TJ array being built:
  // two bytes (a surrogate pair above U+FFFF), or one when `one_byte`.
  void AddCode(UInt32 code, double adjustment, bool one_byte = false);
  // Writes the array being built, after a new text matrix when given.
  void WriteArray(const double* matrix);
  double WidthOf(UInt32 code) const;

  // The set font's widths by code: a sheet's runs repeat a few codes. Direct
  // mapped; a slot of another code or of an earlier font is measured again.
  struct WidthSlot {
    SDF::Obj* font = nullptr;
    UInt32 code = 0;
    UInt32 generation = 0;
    double width = 0;
  };
  mutable std::array<WidthSlot, 256> m_widths{};
  // Advanced when SetFont changes the font and when fonts are forgotten: a
  // font's address can come back for another.
  UInt32 m_width_generation = 1;

  ElementBuilder& m_builder;
  ElementWriterImpl* mp_writer;
  FlowToPDFFontFactory* mp_factory = nullptr;
  FlowFontSelection m_selected;
  FlowFontSelection m_font;
  // The scale factors of a substitute in use (1 for any other font).
  double m_sub_h = 1;
  double m_sub_v = 1;
  bool m_sub_checked = false;  // UseSubstitute has looked at this run
  // Substitutes chosen, by the standard font dictionary they replace; an
  // empty font when none could be had for it.
  struct Substitute {
    Font font;
    std::shared_ptr<FT::FreeTypeFace> face;
    double h = 1;
    double v = 1;
  };
  std::map<SDF::Obj*, Substitute> m_substitutes;
  UInt32 m_unwritten = 0;
  // Built on first use: the Symbol font's code page and Windows Latin 1.
  std::unique_ptr<FontSupport::SingleByteCodePage> mp_symbol_page;
  std::unique_ptr<FontSupport::SingleByteCodePage> mp_latin_page;
  FT::FreeTypeFace* mp_face = nullptr;
  double m_size = 12;
  UInt32 m_fill = 0xFF000000;
  SDF::Obj* mp_fill_pattern = nullptr;
  UInt32 m_outline = 0;
  double m_outline_width = 0;
  double m_hscale = 1;
  double m_skew = 0;
  bool m_embolden = false;
  bool m_no_text = false;
  bool m_open = false;
  bool m_marked = false;
  SDF::Obj* mp_open_font = nullptr;
  double m_open_size = 0;
  std::set<std::pair<UInt32, std::string>> m_missing;
  // A TJ array is being gathered: its first string's codes and the
  // adjustment before them go to the element builder as they are.
  bool m_array_open = false;
  double m_first_adjust = 0;
  std::string m_first_codes;
  // The run's records with unusable characters cleared.
  std::vector<FT::cGlyphPos> m_clean;
  // Codes gathered for the array's next string.
  std::string m_codes;
  // The array's strings after its first, each with the adjustment before it
  // (the first m_more_runs entries are in use).
  struct MoreRun {
    double adjust = 0;
    std::string codes;
  };
  std::vector<MoreRun> m_more;
  std::vector<TextRunRef> m_more_refs;
  size_t m_more_runs = 0;
  bool m_array_has_string = false;
  void PushRunString();
  // Glyphs already looked up in each font's ToUnicode map.
  std::map<SDF::Obj*, std::vector<bool>> m_unicode_checked;
};

}  // namespace PDF
}  // namespace kyv
