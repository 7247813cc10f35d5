/*
 * Draws a fixed text notice into a form stream, using two standard fonts that it adds to the
 * document itself. CreateXFANoticeAppearance begins a writer, lets WriteXFANotice fill the content
 * through an element builder, and turns the stream that the writer returns into a form XObject.
 * The content is three parts in order: a heading text object, a stroked line, and a text object
 * for the wrapped paragraph.
 */
#include "PDF/Font/XFANotice.h"

#include <cstring>
#include <string>

#include "Common/UString.h"
#include "PDF/BuiltinFont.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/TextLayout.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

const char kNoticeText[] =
    "While this file has a PDF file extension, it is not an actual PDF file.\n\nInstead, this file is a wrapper "
    "for a XML Forms Architecture (XFA) document. XFA is a proprietary file format, used by another vendor, and "
    "is not a real PDF.\n\nThere is no PDF content to display.";

constexpr Int32 kHelvetica = 4;
constexpr Int32 kHelveticaBold = 5;

}  // namespace

Font CreateStandardFont(SDF::SDFDoc& doc, Int32 standard_font) {
  // An index outside the table becomes Helvetica, which keeps both lookups below within the array:
  // -1 and kBuiltinFontCount both end up as 4.
  if (standard_font < 0 || standard_font >= kBuiltinFontCount) standard_font = kHelvetica;
  SDF::Obj* dict = doc.CreateIndirectDict();
  dict->PutName("Type", "Font");
  dict->PutName("Subtype", "Type1");
  dict->PutName("BaseFont", gl_builtin_fonts[standard_font].name);
  // Symbol and ZapfDingbats keep their built-in encodings. Told apart by
  // name: the table is in alphabetical order, so their numbers are not the
  // last two.
  const char* name = gl_builtin_fonts[standard_font].name;
  if (std::strcmp(name, "Symbol") != 0 && std::strcmp(name, "ZapfDingbats") != 0) {
    dict->PutName("Encoding", "WinAnsiEncoding");
  }
  return Font(dict);
}

void WriteXFANotice(ElementBuilder& builder, ElementWriterImpl& writer, SDF::SDFDoc& doc, const Rect& r) {
  const double W = r.x2 - r.x1, H = r.y2 - r.y1;
  const Font bold = CreateStandardFont(doc, kHelveticaBold);
  const Font body = CreateStandardFont(doc, kHelvetica);

  // Heading.
  writer.WriteElement(builder.CreateTextBegin(bold, 32));
  Element& heading = builder.CreateTextRun("Attention", 9);
  // The matrix is set after the run is created and before it is written, so that it places this
  // run. In a box 792 high the baseline lies at y = 692.
  builder.GetImpl().Tm(1, 0, 0, 1, 72, H - 100);
  writer.WriteElement(heading);
  writer.WriteElement(builder.CreateTextEnd());

  // The rule goes before the body's text object: paths have no place
  // inside one.
  ElementBuilderImpl& impl = builder.GetImpl();
  impl.NullifyCurrentElement();
  // In a 612 by 792 box the rule runs from (72, 667) to (540, 667).
  impl.MoveTo(72, H - 125);
  impl.LineTo(W - 72, H - 125);
  const double black[3] = {0, 0, 0};
  impl.SetDeviceColor(true, ColorSpace::kDeviceRGB, black, 3);
  impl.CurrentGState().SetLineWidth(2.0);
  impl.PaintPath(true, false, true);
  writer.WriteElement(impl);

  // Body.
  writer.WriteElement(builder.CreateTextBegin(body, 16));
  // In a 612 by 792 box the text area is (72, 72) to (540, 617). The font and size repeat those
  // passed to CreateTextBegin above, so change them together.
  LayOutTextInBox(Rect(72, 72, W - 72, H - 175), UString(StringRef(kNoticeText)), body, 16, 0, writer, builder,
                  false, nullptr, true, 0);
  writer.WriteElement(builder.CreateTextEnd());
}

SDF::Obj* CreateXFANoticeAppearance(SDF::SDFDoc& doc, const Rect& r) {
  ElementWriterImpl writer;
  writer.Begin(&doc);
  ElementBuilder builder;
  WriteXFANotice(builder, writer, doc, r);
  // The stream is available only once the writer has ended, so the form's own entries are added
  // after the content.
  SDF::Obj* stream = writer.End();
  stream->PutName("Type", "XObject");
  stream->PutName("Subtype", "Form");
  stream->PutNumber("FormType", 1);
  SDF::Obj* bbox = stream->PutArray("BBox");
  for (double v : {r.x1, r.y1, r.x2, r.y2}) bbox->PushBackNumber(v);
  return stream;
}

}  // namespace PDF
}  // namespace kyv
