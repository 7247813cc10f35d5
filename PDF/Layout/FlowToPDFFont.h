#pragma once
// The flow writer's fonts: a factory that makes one PDF font per shaping
// face (or per layout font without a face) and keeps it for the document,
// and the text writer that turns positioned glyph runs into text objects.
#include <array>
#include <map>
#include <set>
#include <string>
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
}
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
};

struct FlowFontSelection {
  Font font;
  Int32 mode = kFlowGlyphCodes;
};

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
  // name followed by `role`.
  bool FontForDescription(const FontSupport::FontDescription& desc, StringRef role, FlowFontSelection& out);

  // The key a face's font is kept under.
  static std::string FaceKey(FT::FreeTypeFace& face);

private:
  SDF::SDFDoc* mp_doc;
  Layout::ConversionRunInfo* mp_log;
  std::map<std::string, FlowFontSelection> m_faces;
  std::map<std::string, FlowFontSelection> m_named;
};

// The text side of the flow writer: the current font, size, colours and
// scales, and an open text object that glyph runs are written into.
class FlowToPDFFontRun {
public:
  FlowToPDFFontRun(ElementBuilder& builder, ElementWriterImpl* writer) : m_builder(builder), mp_writer(writer) {}
  ~FlowToPDFFontRun();
  FlowToPDFFontRun(const FlowToPDFFontRun&) = delete;
  FlowToPDFFontRun& operator=(const FlowToPDFFontRun&) = delete;

  void SetWriter(ElementWriterImpl* writer) noexcept { mp_writer = writer; }

  void SetFont(const FlowFontSelection& font, FT::FreeTypeFace* face);
  bool HasFont() const noexcept { return m_font.font.GetSDFObj() != nullptr; }
  const FlowFontSelection& GetFont() const noexcept { return m_font; }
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

  // Characters that the font could not show since the last ClearMissing.
  const std::set<UInt32>& Missing() const noexcept { return m_missing; }
  void ClearMissing() { m_missing.clear(); }

  // The scale of a run written in Unicode codes, whose advances come from
  // the font's widths: total layout advance over total written width, eased
  // in over the first three glyphs. `extra` receives each glyph's space that
  // is carried as a position adjustment.
  double UnicodeRunScale(const FT::cGlyphPos* glyphs, UInt32 count, double em, std::vector<double>* extra) const;

private:
  void RecordToUnicode(UInt32 cid, Int32 code_point);
  // A span with the cluster's text for glyphs that stand for more or less
  // than one character; returns the records it covers (0 for none).
  UInt32 BeginActualText(const FT::cGlyphPos* glyphs, UInt32 count);
  void WriteGlyphChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y, double em);
  void WriteUnicodeChunk(const FT::cGlyphPos* glyphs, UInt32 count, double pen_x, double pen_y, double em);
  // Adds a code, after a position adjustment, to the TJ array being built.
  void AddCode(UInt32 code, double adjustment);
  // Writes the array being built, after a new text matrix when given.
  void WriteArray(const double* matrix);
  double WidthOf(UInt32 code) const;

  // The set font's widths by code: a sheet's runs repeat a few codes. Direct
  // mapped; a slot of another code or of an earlier font is measured again.
  struct WidthSlot {
    UInt32 code = 0;
    UInt32 generation = 0;
    double width = 0;
  };
  mutable std::array<WidthSlot, 256> m_widths{};
  UInt32 m_width_generation = 1;  // advanced when SetFont changes the font

  ElementBuilder& m_builder;
  ElementWriterImpl* mp_writer;
  FlowFontSelection m_font;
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
  std::set<UInt32> m_missing;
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
