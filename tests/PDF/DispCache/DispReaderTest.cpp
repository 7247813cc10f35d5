// The hybrid reader against the direct one: the same elements, in the same
// order with the same numbers, and the same reports, both while it records
// a content object and when it replays it.
#include "PDF/DispCache/HybridReader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>
#include <string>

#include "../ContentTestKit.h"
#include "Common/Exception.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", v);
  return text;
}

std::string Matrix(const Common::Matrix2D& m) {
  return "[" + Num(m.a) + " " + Num(m.b) + " " + Num(m.c) + " " + Num(m.d) + " " + Num(m.h) + " " + Num(m.v) + "]";
}

// The font's BaseFont (or its Subtype when it has none), "-" without one.
std::string FontName(SDF::Obj* font) {
  if (!SDF::Obj::IsDict(font)) return "-";
  SDF::Obj* name = font->FindObj("BaseFont");
  if (!SDF::Obj::IsName(name)) name = font->FindObj("Subtype");
  return SDF::Obj::IsName(name) ? name->GetName() : "?";
}

// Everything that tells two elements apart, to the last bit of each number.
std::string Describe(const Element& e) {
  std::string s = std::to_string(e.GetType()) + "#" + std::to_string(e.GetSequenceNumber());
  s += Matrix(e.GetCTM());
  if (const GState* gs = e.GetGState()) {
    s += " w" + Num(gs->GetLineWidth()) + " d";
    for (double d : gs->GetDashes()) s += Num(d) + ",";
    s += Num(gs->GetPhase()) + " fill";
    const ContentColor& c = gs->GetFillColor();
    for (Int32 i = 0; i < c.GetNumComps(); ++i) s += " " + Num(c.Get(i));
    s += " cs" + std::to_string(int(gs->GetFillColorSpace().GetType()));
    s += gs->GetFillPattern().IsSet() ? " pattern@" + std::to_string(gs->GetFillPattern().m_tag) : "";
    s += " stroke";
    const ContentColor& sc = gs->GetStrokeColor();
    for (Int32 i = 0; i < sc.GetNumComps(); ++i) s += " " + Num(sc.Get(i));
    s += " ca" + Num(gs->GetFillOpacity());
    s += gs->GetSoftMask() ? " smask" : "";
    s += " font " + FontName(gs->GetFontDict());
    s += " size" + Num(gs->GetFontSize());
  }
  switch (e.GetType()) {
    case Element::e_path:
      s += " ops";
      for (Int32 i = 0; i < e.GetPathTypesCount(); ++i) s += std::to_string(e.GetPathTypes()[i]);
      s += " pts";
      for (Int32 i = 0; i < e.GetPointCount(); ++i) s += " " + Num(e.GetPathPoints()[i]);
      s += e.IsStroked() ? " S" : "";
      s += e.IsFilled() ? " F" : "";
      s += e.IsClippingPath() ? " W" : "";
      break;
    case Element::e_text:
      s += " text(" + std::string(reinterpret_cast<const char*>(e.GetTextData()), size_t(e.GetTextDataSize())) +
           ")" + Matrix(e.GetTextMatrix());
      for (Int32 i = 0; i < 2 * e.GetCharCount(); ++i) s += " " + Num(e.GetCharPositions()[i]);
      break;
    case Element::e_marked_content_begin:
    case Element::e_marked_content_point:
      if (SDF::Obj* tag = e.GetMCTag()) s += " tag " + std::string(tag->IsName() ? tag->GetName() : "?");
      s += e.GetMCPropertyDict() ? " props" : "";
      break;
    case Element::e_inline_image:
      s += " inline " + std::to_string(e.GetImageWidth()) + "x" + std::to_string(e.GetImageHeight()) + " ";
      for (Int32 i = 0; i < e.GetImageDataSize(); ++i) s += std::to_string(e.GetImageData()[i]) + ",";
      break;
    default:
      break;
  }
  return s;
}

bool IsType3Text(const Element& e) {
  if (e.GetType() != Element::e_text || !e.GetGState()) return false;
  SDF::Obj* font = e.GetGState()->GetFontDict();
  SDF::Obj* subtype = font ? font->FindObj("Subtype") : nullptr;
  return subtype && subtype->IsName() && std::string(subtype->GetName()) == "Type3";
}

bool IsTilingPattern(const PatternRef& pattern) {
  return pattern.IsSet() && SDF::Obj::IsStream(pattern.mp_pattern);
}

std::string Walk(IElementReader& reader, int depth = 0);

// Nested content opened by `begin` and read to its end; a refusal is shown.
template <typename Begin>
std::string Nested(IElementReader& reader, int depth, const char* what, Begin begin) {
  std::string out = std::string(size_t(depth + 1) * 2, ' ') + what + "\n";
  try {
    begin();
  } catch (const Common::Exception& e) {
    return out + "refused: " + e.GetMessage() + "\n";
  }
  out += Walk(reader, depth + 1);
  reader.End();
  return out;
}

// Every element, with the nested content a renderer opens on it (forms and
// groups, soft masks, tiling patterns, Type 3 glyphs) read in place.
std::string Walk(IElementReader& reader, int depth) {
  std::string out;
  while (Element* e = reader.Next()) {
    out += std::string(size_t(depth) * 2, ' ') + Describe(*e) + "\n";
    if (depth >= 8) continue;
    const GState* gs = e->GetGState();
    if (gs && gs->GetSoftMask() && e->GetType() == Element::e_path) {
      out += Nested(reader, depth, "smask", [&] { reader.SoftMaskBegin(false); });
    }
    if (gs && e->GetType() == Element::e_path && e->IsFilled() && IsTilingPattern(gs->GetFillPattern())) {
      const GState& state = *gs;
      out += Nested(reader, depth, "pattern", [&] { reader.PatternBegin(state, true, true); });
      out += " base" + Matrix(reader.GetPatternBaseMatrix(state, true)) + "\n";
    }
    if (e->GetType() == Element::e_form) {
      SDF::Obj* group = e->GetXObject() ? e->GetXObject()->FindObj("Group") : nullptr;
      if (SDF::Obj::IsDict(group)) {
        out += Nested(reader, depth, "group", [&] { reader.GroupFormBegin(); });
      } else {
        out += Nested(reader, depth, "form", [&] { reader.FormBegin(); });
      }
    } else if (IsType3Text(*e)) {
      const UInt8* data = e->GetTextData();
      const double* pos = e->GetCharPositions();
      for (Int32 i = 0; i < e->GetCharCount() && i < e->GetTextDataSize(); ++i) {
        out += Nested(reader, depth, "glyph", [&] {
          reader.Type3FontBegin(data[i], pos[2 * i], pos[2 * i + 1], reader.GetCurrentResources());
        });
      }
    }
  }
  return out;
}

std::string Reports(const IElementReader& reader) {
  std::string out = std::to_string(reader.GetErrorCount()) + ":";
  for (const std::string& e : reader.GetErrors()) out += e + "|";
  return out;
}

struct Reading {
  std::string elements;
  std::string reports;
};

Reading Read(IPDFElementReader& reader, SDF::Obj* page) {
  reader.Begin(page);
  Reading r;
  r.elements = Walk(reader);
  r.reports = Reports(reader);
  reader.End();
  return r;
}

// A reading whose drawing says it will read the page again, which records
// it (and starts its background job) at once: a plain first reading records
// only what it opens three times (see ContentIsRecordedAtItsThirdReading).
Reading ReadToRecord(IPDFElementReader& reader, SDF::Obj* page) {
  const DrawnAgainScope again;
  return Read(reader, page);
}

// A page with a form Fm1 (itself drawing Fm2), a Type 3 font T3 whose code
// 200 draws a square, a Helvetica F1 and a pattern P0; `contents` is its
// Contents entry, `streams` the content streams from object 20 on.
PdfBuilder PageWith(const std::vector<std::string>& streams) {
  PdfBuilder pdf;
  std::string contents;
  if (streams.size() == 1) {
    contents = "20 0 R";
  } else {
    contents = "[";
    for (size_t i = 0; i < streams.size(); ++i) contents += std::to_string(20 + i) + " 0 R ";
    contents += "]";
  }
  pdf.SetPage("/Contents " + contents + " /Resources 5 0 R");
  for (size_t i = 0; i < streams.size(); ++i) pdf.SetStream(int(20 + i), "", streams[i]);
  pdf.Set(5,
          "<< /Font << /F1 6 0 R /T3 11 0 R /T4 40 0 R /T5 41 0 R /T6 42 0 R /T7 53 0 R >> "
          "/XObject << /Fm1 8 0 R /Fm2 9 0 R /Fm3 44 0 R /Fm4 45 0 R /Fm5 47 0 R /Fm6 50 0 R /Fm7 51 0 R "
          "/Fm8 54 0 R /Fm9 55 0 R >> "
          "/Pattern << /P0 10 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] /CS1 [/Indexed /DeviceRGB 1 <FF000000FF00>] >> "
          "/ExtGState << /GS0 << /SMask /None >> /GS1 << /SMask << /S /Luminosity /G 47 0 R >> /ca 0.5 >> "
          "/GS2 << /SMask << /S /Alpha /G 52 0 R >> >> >> "
          "/Properties << /Prop1 << /MCID 7 >> >> >>");
  pdf.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdf.SetStream(8, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0.125 0.333333333333]",
                "0.1 0.2 0.3 rg 0 0 10 10 re f /Fm2 Do");
  pdf.SetStream(9, "/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "1 w 0 0 m 5 5 l S [(x] 0 d");
  pdf.SetStream(10, "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4",
                "0 0 2 2 re f");
  pdf.Set(11,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
          "/FirstChar 200 /LastChar 200 /Widths [1000] /Encoding << /Differences [200 /sq] >> "
          "/CharProcs << /sq 12 0 R >> >>");
  pdf.SetStream(12, "", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
  // Type 3 fonts whose code range is -1 read as unsigned, and backwards;
  // one whose glyph selects the font itself again.
  const std::string t3 = "/Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] ";
  pdf.Set(40, "<< " + t3 + "/FirstChar 0 /LastChar -1 /Widths [] /Encoding << /Differences [65 /sq] >> "
              "/CharProcs << /sq 12 0 R >> >>");
  pdf.Set(41, "<< " + t3 + "/FirstChar 90 /LastChar 65 /Widths [] /Encoding << /Differences [65 /sq 66 /sq] >> "
              "/CharProcs << /sq 12 0 R >> >>");
  pdf.Set(42, "<< " + t3 + "/FirstChar 65 /LastChar 65 /Widths [1000] /Encoding << /Differences [65 /self] >> "
              "/CharProcs << /self 43 0 R >> /Resources 5 0 R >>");
  pdf.SetStream(43, "", "1000 0 0 0 1000 1000 d1 BT /T6 500 Tf (A) Tj ET 0 0 500 500 re f");
  pdf.Set(53, "<< " + t3 + "/FirstChar 65 /LastChar 65 /Widths [1000] "
              "/Encoding << /Differences [1e300 /sq -1e300 /sq 65 /sq] >> /CharProcs << /sq 12 0 R >> >>");
  // A form that draws itself; one with a matrix whose own pattern it uses.
  pdf.SetStream(44, "/Subtype /Form /BBox [0 0 10 10] /Resources 5 0 R", "0 0 1 1 re f /Fm3 Do 2 2 m 3 3 l S");
  pdf.SetStream(45, "/Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 10 10] "
                    "/Resources << /Pattern << /P1 46 0 R >> >>",
                "/Pattern cs /P1 scn 0 0 4 4 re f");
  pdf.SetStream(46, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2",
                "0 0 1 rg 0 0 1 1 re f");
  // A transparency group using that pattern, also a luminosity mask.
  pdf.SetStream(47, "/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> "
                    "/Resources << /Pattern << /P1 46 0 R >> >>",
                "0.5 g 0 0 10 10 re f /Pattern cs /P1 scn 1 1 3 3 re f");
  // Default colour spaces: three ICC components replace RGB, Lab does not.
  pdf.SetStream(48, "/N 3 /Alternate /DeviceRGB", "not a profile");
  pdf.SetStream(50, "/Subtype /Form /BBox [0 0 10 10] /Resources << /ColorSpace << /DefaultRGB [/ICCBased 48 0 R] >> >>",
                "0.2 0.4 0.6 rg 0 0 5 5 re f");
  pdf.SetStream(51, "/Subtype /Form /BBox [0 0 10 10] "
                    "/Resources << /ColorSpace << /DefaultRGB [/Lab << /WhitePoint [0.95 1 1.09] >>] >> >>",
                "0.2 0.4 0.6 rg 0 0 5 5 re f");
  // An alpha mask whose group draws itself through its mask.
  pdf.SetStream(52, "/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> /Resources 5 0 R",
                "/GS2 gs 0 0 9 9 re f");
  // A form without resources whose inline image names a colour space: one
  // component on the page, three inside Fm9, so its data differs in size.
  pdf.SetStream(54, "/Subtype /Form /BBox [0 0 10 10]",
                "BI /W 2 /H 1 /BPC 8 /CS /CS1 ID \x01\x02\x03\x04\x05\x06 EI 0 0 m 1 1 l S");
  pdf.SetStream(55, "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm8 54 0 R >> "
                    "/ColorSpace << /CS1 [/CalRGB << /WhitePoint [0.95 1 1.09] >>] >> >>",
                "/Fm8 Do");
  return pdf;
}

// Each content drawn directly, then by the hybrid reader twice (recording,
// as a drawing that reads it again, then replaying): the three readings
// agree.
TEST(DispReaderTest, RecordedAndReplayedContentReadsAsParsedContent) {
  const std::vector<std::vector<std::string>> cases = {
      {"0.1 0.2 0.30000000000000004 rg 0.123456789012345 w 1e-7 0 m 10.5 -3.25 l 1 2 3 4 5 6 c h B"},
      // A dash array that is empty, and one of the wrong kind.
      {"[] 0 d 0 0 m 1 1 l S /x 3 d 0 0 m 2 2 l S"},
      // A pattern colour given by its name alone, and with its components.
      {"/CS0 cs /P0 scn 0 0 5 5 re f 1 0 0 /P0 scn 0 0 6 6 re f"},
      // Inline images: width 0, unfiltered, filtered, a missing BPC.
      {"BI /W 0 /H 2 /BPC 8 /CS /G ID EI 0 0 m 1 1 l S"},
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI 0 0 m 1 1 l S"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 0A0B> EI 5 5 m 6 6 l S"},
      {"BI /W 2 /H 1 /CS /G ID ab EI 0 0 m 9 9 l S"},
      // Type 3 text with code 200, and text in a font the resources lack.
      {"BT /T3 12 Tf 10 10 Td <C8C8> Tj ET BT /F9 12 Tf (A) Tj ET"},
      {"BT /F1 12 Tf 1 0 0 1 5 5 Tm [(A) -250.5 (B)] TJ 14 TL T* (C) ' ET"},
      // Forms nested two deep, used twice.
      {"q 1 0 0 1 10 10 cm /Fm1 Do Q /Fm1 Do /Missing Do"},
      // Records of every size one after another, around an inline image:
      // each is recorded whole, whatever the one before it took.
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 /A /B (long) d 0 0 m "
       "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI 1 1 l S [1 2 3 4 5 6 7 8 9] 0 d 0 0 1 1 re f "
       "BI /W 1 /H 1 /BPC 8 /CS /G ID \x07 EI 0.5 g 2 2 m 3 3 l S"},
      // Unreadable tokens, unterminated containers, stray operators.
      {"0 0 m ) 1 1 l <zz> S [1 2 TJ << /A 1 BDC 3 4 5 6 re f"},
      // Read errors one after another end the content where the parse ends it.
      {"0 0 m 1 1 l S " + std::string(70, ')') + " 2 2 m 3 3 l S"},
      {"0 0 m 1 1 l S " + std::string(10, ')') + " 2 2 m 3 3 l S"},
      {"q q q 1 2 3 4 re W n Q 5 6 m 7 8 l S } ] >> EMC"},
      {"BX /Foo bar EX 0 0 m 1 1 l S endstream 2 2 m 3 3 l S"},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 m 0 0 10 10 re f true false null 1 cm"},
      // Content split over streams, inside an operator's operands and
      // inside an array.
      {"0 0 m 10", " 10 l S [(A", ") 5 (B)] 0 d 0 0 1 1 re f"},
      {"q 0 0 m", "", "5 5 l S Q"},
      // Empty content; "q" with a path pending; "n" after "W".
      {""},
      {"0 0 m 1 1 l q S Q 0 0 1 1 re W n 2 2 m 3 3 l S"},
      // "sc" with 1, 2 and 5 operands; an indexed colour; "ri" and "Tr".
      {"0.5 sc 0 0 1 1 re f 0.1 0.2 sc 0 0 2 2 re f 1 2 3 4 5 SC 0 0 m 1 1 l S "
       "/CS1 cs 1 sc 0 0 3 3 re f /Perceptual ri BT 2.7 Tr ET"},
      // Colour spaces missing from the resources, named and inline.
      {"/Missing cs 0.5 sc 0 0 1 1 re f /Missing CS 0 0 m 1 1 l S"},
      {"BI /W 1 /H 1 /BPC 8 /CS /Missing ID \x80 EI 0 0 m 1 1 l S"},
      // Operands of the wrong kind: each operator is skipped as parsed.
      {"/a /b 3 4 re f (x) w 0 0 m 1 1 l S /n 0 0 rg 0 0 1 1 re f [1] 2 3 m 1 (y) l S /F1 (z) Tf"},
      // Inline images: a mask without BPC, an unknown key, a key without
      // a value, two Decode arrays, a huge size, data short of its size.
      {"BI /IM true /W 3 /H 1 ID \xA0 EI 0 0 m 1 1 l S"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G /Foo 5 ID \x40 EI 0 0 m 1 1 l S"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G /W ID \x40 EI 0 0 m 1 1 l S"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G /D [0 1] /D [1 0] ID \x40 EI 0 0 m 1 1 l S"},
      {"BI /W 2147483647 /H 2147483647 /BPC 32 /CS /CMYK ID \x01\x02 EI 0 0 m 1 1 l S"},
      {"BI /W 4 /H 4 /BPC 8 /CS /RGB /F /AHx ID 0102> EI 0 0 m 1 1 l S"},
      {"BI /W 4 /H 4 /BPC 8 /CS /G /F /Fl ID xx EI 0 0 m 1 1 l S"},
      {"BI /W 1 /H 1 /BPC 8 /F /JBIG2Decode ID \x01 EI 0 0 m 1 1 l S"},
      {"BI /W 1 /H 1 /BPC 8 /F [/AHx /AHx] /DP [null] ID 3130> EI 0 0 m 1 1 l S"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02" "EI 0 0 m 1 1 l S"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID"},
      // Data that ends on a byte no end keyword follows: the byte the image
      // looks at past its data decides the report.
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID 1 l S"},
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID 1 l E 0 0 m 1 1 l S"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 41> EIx 0 0 m 1 1 l S"},
      // Type 3 fonts: code ranges that a count cannot walk, a code without a
      // procedure, a glyph that selects its own font.
      {"BT /T4 10 Tf <41FF00> Tj /T5 10 Tf <414220> Tj ET"},
      {"BT /T3 10 Tf <41C8> Tj ET"},
      {"BT /T6 10 Tf (AA) Tj 0 0 m 1 1 l S ET"},
      {"BT /T7 10 Tf (AB) Tj ET"},
      // A "TJ" array nested in an unclosed one; "TJ" with three strings.
      {"BT /F1 12 Tf [[(a) 1 (b)] TJ ET"},
      {"BT /F1 12 Tf [(a) (b) (c)] TJ ET"},
      // Marked content: "DP" with a dictionary and a named property list,
      // a missing one, "BDC" left open.
      {"/Tag << /A 1 >> DP /Tag /Prop1 DP /Tag /Nope DP /Span /Prop1 BDC 0 0 m 1 1 l S EMC /X BMC"},
      // Forms: drawing itself, with a matrix and its own pattern, a group
      // using that pattern, default colour spaces.
      {"/Fm3 Do"},
      {"/Fm4 Do q 0.5 0 0 0.5 0 0 cm /Fm4 Do Q"},
      {"/Fm5 Do /Fm6 Do /Fm7 Do 0.2 0.4 0.6 rg 0 0 1 1 re f"},
      // Soft masks: None, a luminosity group, an alpha group through itself.
      {"/GS0 gs 0 0 1 1 re f /GS1 gs 0 0 2 2 re f /GS2 gs 0 0 3 3 re f /Missing gs 0 0 4 4 re f"},
      // Patterns: a pattern colour in a pattern space given by its name
      // alone, a missing pattern.
      {"/Pattern cs /P0 scn 0 0 1 1 re f /Pattern CS /Nope SCN 0 0 m 1 1 l S"},
      // One form read with two sets of resources: its inline image takes
      // two bytes on the page and six inside the other form.
      {"/Fm8 Do /Fm9 Do /Fm8 Do"},
      // Operands of every kind a record holds, before the longest operator
      // a record takes (reported by its name) and operators that use them.
      {"true false null /Nm -2.5 [1 /a (s) null] << /K true >> " + std::string(255, 'k') +
       " 0 0 m 1 1 l S /Tag << /A [true null 1.5] /B /N >> DP true w null w /Nm w 0.25 w 0 0 m 2 2 l S"},
  };
  for (const auto& streams : cases) {
    SCOPED_TRACE(streams.front());
    OpenedPdf doc(PageWith(streams));
    ElementReaderImpl direct;
    const Reading parsed = Read(direct, doc.Page1());
    auto cache = std::make_shared<DispCache>();
    HybridReader hybrid(cache);
    const Reading recorded = ReadToRecord(hybrid, doc.Page1());
    const UInt64 lists = cache->GetRecordCount();
    const Reading replayed = Read(hybrid, doc.Page1());
    EXPECT_EQ(recorded.elements, parsed.elements);
    EXPECT_EQ(recorded.reports, parsed.reports);
    EXPECT_EQ(replayed.elements, parsed.elements);
    EXPECT_EQ(replayed.reports, parsed.reports);
    EXPECT_GE(lists, 1u);
    EXPECT_EQ(cache->GetRecordCount(), lists) << "nothing is recorded twice";
    EXPECT_GE(cache->GetReplayCount(), 1u);
  }
}

// Content a list cannot hold as it stands (a keyword too long for a
// record) is parsed at every reading, with the same elements; nothing is
// cut short.
TEST(DispReaderTest, ContentAListCannotHoldIsParsedEveryTime) {
  const std::vector<std::string> cases = {
      "0 0 m 1 1 l S " + std::string(300, 'k') + " 0 0 m 2 2 l S",
      "0 0 m 1 1 l S 1 2 " + std::string(256, 'k') + " 0 0 m 2 2 l S",
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 40));
    OpenedPdf doc(PageWith({content}));
    ElementReaderImpl direct;
    const Reading parsed = Read(direct, doc.Page1());
    auto cache = std::make_shared<DispCache>();
    HybridReader hybrid(cache);
    for (int round = 0; round < 2; ++round) {
      const Reading again = ReadToRecord(hybrid, doc.Page1());
      EXPECT_EQ(again.elements, parsed.elements);
      EXPECT_EQ(again.reports, parsed.reports);
    }
    EXPECT_EQ(std::count(parsed.elements.begin(), parsed.elements.end(), '\n'), 2);
    EXPECT_NE(parsed.reports, "0:");
    EXPECT_EQ(cache->GetListCount(), 0u);
    EXPECT_EQ(cache->GetChargedSize(), 0u);
  }
}

// Text whose font the resources lack is drawn in the document's default
// font: one object, whichever reader reads it, recording or replaying.
TEST(DispReaderTest, BothReadersNameTheDocumentsDefaultFont) {
  OpenedPdf doc(PageWith({"BT /F9 12 Tf (A) Tj /F1 12 Tf (B) Tj /F8 10 Tf (C) Tj ET"}));
  SDF::Obj* helvetica = doc.m_doc->GetSDFDoc()->GetImpl()->GetHelveticaFont();
  const auto fonts = [&](IPDFElementReader& reader) {
    std::vector<SDF::Obj*> out;
    reader.Begin(doc.Page1());
    while (Element* e = reader.Next())
      if (e->GetType() == Element::e_text) out.push_back(e->GetGState()->GetFontDict());
    EXPECT_EQ(reader.GetErrorCount(), 2);
    reader.End();
    return out;
  };
  ElementReaderImpl direct;
  const std::vector<SDF::Obj*> parsed = fonts(direct);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0], helvetica);
  EXPECT_NE(parsed[1], helvetica);
  EXPECT_EQ(parsed[2], helvetica);
  auto cache = std::make_shared<DispCache>();
  HybridReader hybrid(cache);
  {
    const DrawnAgainScope again;
    EXPECT_EQ(fonts(hybrid), parsed);
  }
  EXPECT_EQ(fonts(hybrid), parsed);
  EXPECT_EQ(cache->GetReplayCount(), 1u);
  EXPECT_EQ(doc.m_doc->GetSDFDoc()->GetImpl()->GetHelveticaFont(), helvetica);
}

// The default font is a free, changed entry of the object table: a document
// read with it saves, whole or by increment, and reads the same afterwards.
TEST(DispReaderTest, ADocumentReadWithTheDefaultFontSavesAndReadsTheSame) {
  for (const UInt32 flags : {UInt32(0), UInt32(SDF::SDFDoc::e_incremental)}) {
    SCOPED_TRACE(flags);
    OpenedPdf doc(PageWith({"BT /F9 12 Tf (A) Tj ET 0 0 m 1 1 l S"}));
    ElementReaderImpl direct;
    const Reading before = Read(direct, doc.Page1());
    ASSERT_EQ(before.reports, "1:Tf: Font reference not found|");
    const char* out = nullptr;
    UInt32 size = 0;
    doc.m_doc->GetSDFDoc()->Save(out, size, flags, nullptr, "%PDF-1.7");
    ASSERT_NE(out, nullptr);
    PDFDoc saved(out, size);
    ASSERT_TRUE(saved.InitSecurityHandler());
    ElementReaderImpl again;
    const Reading after = Read(again, saved.GetPage(1).GetSDFObj());
    EXPECT_EQ(after.elements, before.elements);
    EXPECT_EQ(after.reports, before.reports);
  }
}

// Content made of random tokens, some broken, split over two streams at a
// random place: the replay agrees with the parse on every one.
TEST(DispReaderTest, RandomContentReplaysAsItParses) {
  static const char* const kTokens[] = {
      "0", "1.5", "-3", ".25", "1e3", "/Fm1", "/F1", "/T3", "/P0", "/CS0", "(a)", "(\\)", "<C8>", "<zz",
      "[", "]", "<<", ">>", "{", ")", "q", "Q", "cm", "m", "l", "c", "re", "h", "S", "f", "B*", "W", "n",
      "w", "d", "rg", "k", "cs", "scn", "Do", "BT", "ET", "Tf", "Tj", "TJ", "Td", "'", "BDC", "EMC",
      "BI", "ID", "EI", "/W", "/H", "/BPC", "/CS", "/G", "\x01\x02", "true", "null", "%c\n", "BX", "EX"};
  std::mt19937 rnd(36);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const int count = int(rnd() % 60);
    for (int i = 0; i < count; ++i) {
      content += kTokens[rnd() % (sizeof(kTokens) / sizeof(kTokens[0]))];
      content += rnd() % 5 ? " " : "\n";
    }
    const size_t cut = content.empty() ? 0 : rnd() % content.size();
    SCOPED_TRACE(content);
    OpenedPdf doc(PageWith({content.substr(0, cut), content.substr(cut)}));
    ElementReaderImpl direct;
    const Reading parsed = Read(direct, doc.Page1());
    auto cache = std::make_shared<DispCache>();
    HybridReader hybrid(cache);
    const Reading recorded = ReadToRecord(hybrid, doc.Page1());
    const Reading replayed = Read(hybrid, doc.Page1());
    ASSERT_EQ(recorded.elements, parsed.elements);
    ASSERT_EQ(recorded.reports, parsed.reports);
    ASSERT_EQ(replayed.elements, parsed.elements);
    ASSERT_EQ(replayed.reports, parsed.reports);
  }
}

TEST(DispReaderTest, AFormDrawnAThousandTimesIsRecordedOnce) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "q 1 0 0 1 " + std::to_string(i % 40) + " 0 cm /Fm2 Do Q\n";
  OpenedPdf doc(PageWith({content}));
  auto cache = std::make_shared<DispCache>();
  HybridReader hybrid(cache);
  ElementReaderImpl direct;
  EXPECT_EQ(Read(hybrid, doc.Page1()).elements, Read(direct, doc.Page1()).elements);
  // The form, at its third use, replayed at every use after; the page,
  // read once, is not recorded.
  EXPECT_EQ(cache->GetRecordCount(), 1u);
  EXPECT_EQ(cache->GetReplayCount(), 997u);
  EXPECT_EQ(cache->GetListCount(), 1u);
}

TEST(DispReaderTest, ALevelLeftBeforeItsEndIsNotPublished) {
  OpenedPdf doc(PageWith({"0 0 m 1 1 l S 2 2 m 3 3 l S"}));
  auto cache = std::make_shared<DispCache>();
  {
    const DrawnAgainScope again;
    HybridReader hybrid(cache);
    hybrid.Begin(doc.Page1());
    ASSERT_NE(hybrid.Next(), nullptr);
    hybrid.End();
  }
  EXPECT_EQ(cache->GetListCount(), 0u);
  EXPECT_EQ(cache->GetChargedSize(), 0u) << "the dropped recording gives its room back";
}

TEST(DispReaderTest, AFullCacheLosesTheListsButNeverThePage) {
  std::string content;
  for (int i = 0; i < 2000; ++i) content += std::to_string(i) + " 0 m 5 5 l S\n";
  OpenedPdf doc(PageWith({content}));
  ElementReaderImpl direct;
  const Reading parsed = Read(direct, doc.Page1());
  // Room for one unit: the recording outgrows it half-way.
  auto cache = std::make_shared<DispCache>(DispCache::Granularity());
  HybridReader hybrid(cache);
  const Reading first = ReadToRecord(hybrid, doc.Page1());
  const Reading second = ReadToRecord(hybrid, doc.Page1());
  EXPECT_EQ(first.elements, parsed.elements);
  EXPECT_EQ(second.elements, parsed.elements);
  EXPECT_EQ(first.reports, parsed.reports);
  EXPECT_EQ(cache->GetListCount(), 0u);
  EXPECT_EQ(cache->GetChargedSize(), 0u);
}

// A form whose recording outgrows the cache half-way is read on from where
// the cache gave out, and a page begun after a single stream was read and
// ended reads as it parses.
TEST(DispReaderTest, AFullCacheInsideAFormAndAStreamBeforeThePageChangeNothing) {
  PdfBuilder pdf = PageWith({"0 0 m 1 1 l S /Fm1 Do 2 2 m 3 3 l S q /Fm1 Do Q"});
  std::string big = "0.5 w ";
  for (int i = 0; i < 1500; ++i) big += std::to_string(i) + " 0 m 5 5 l S\n";
  pdf.SetStream(9, "/Type /XObject /Subtype /Form /BBox [0 0 5 5]", big);
  OpenedPdf doc(pdf);
  ElementReaderImpl direct;
  const Reading parsed = Read(direct, doc.Page1());
  SDF::Obj* form = doc.m_doc->GetSDFDoc()->GetObj(8);
  direct.Begin(form, nullptr, nullptr);
  const std::string form_alone = Walk(direct);
  direct.End();
  // Room for two units: the page and Fm1 fit, Fm2 does not.
  auto cache = std::make_shared<DispCache>(2 * DispCache::Granularity());
  HybridReader hybrid(cache);
  for (int round = 0; round < 2; ++round) {
    // Recorded in the first round, replayed in the second.
    std::optional<DrawnAgainScope> again;
    if (round == 0) again.emplace();
    hybrid.Begin(form, nullptr, nullptr);
    EXPECT_EQ(Walk(hybrid), form_alone);
    hybrid.End();
    const Reading r = Read(hybrid, doc.Page1());
    EXPECT_EQ(r.elements, parsed.elements);
    EXPECT_EQ(r.reports, parsed.reports);
  }
  EXPECT_GE(cache->GetReplayCount(), 1u);
  EXPECT_LE(cache->GetChargedSize(), cache->GetLimit());
}

// The builder's document written to a file and opened from there: its
// pages are recorded by background jobs reading a second instance.
struct FilePdf {
  explicit FilePdf(const PdfBuilder& builder) {
    char name[] = "/tmp/kyv-dispjob-XXXXXX";
    const int fd = ::mkstemp(name);
    path = name;
    const std::string bytes = builder.Build();
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
      ::close(fd);
    }
    doc = std::make_unique<PDFDoc>(path.c_str());
    doc->InitSecurityHandler();
  }
  ~FilePdf() {
    doc.reset();
    ::unlink(path.c_str());
  }
  SDF::Obj* Page1() { return doc->GetPage(1).GetSDFObj(); }
  DispKey Key(SDF::Obj* obj) { return {obj->GetObjNum(), obj->GetGenNum()}; }
  std::string path;
  std::unique_ptr<PDFDoc> doc;
};

TEST(DispReaderTest, PagesRecordedInTheBackgroundReadAsParsed) {
  const std::vector<std::vector<std::string>> cases = {
      {"0.1 0.2 0.30000000000000004 rg 0.123456789012345 w 1e-7 0 m 10.5 -3.25 l 1 2 3 4 5 6 c h B"},
      {"[] 0 d 0 0 m 1 1 l S /x 3 d 0 0 m 2 2 l S /CS0 cs /P0 scn 0 0 5 5 re f"},
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI 0 0 m 1 1 l S BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx "
       "ID 0A0B> EI BI /W 2 /H 1 /CS /G ID ab EI 0 0 m 9 9 l S"},
      {"BI /W 0 /H 2 /BPC 8 /CS /G ID EI 0 0 m 1 1 l S"},
      {"BT /T3 12 Tf 10 10 Td <C8C8> Tj ET BT /F9 12 Tf (A) Tj ET /P1 << /MCID 3 >> BDC EMC"},
      {"q 1 0 0 1 10 10 cm /Fm1 Do Q /Fm1 Do /Missing Do /Fm2 Do"},
      {"0 0 m ) 1 1 l <zz> S [1 2 TJ << /A 1 BDC 3 4 5 6 re f"},
      {"0 0 m 10", " 10 l S [(A", ") 5 (B)] 0 d 0 0 1 1 re f"},
      // Nested content the job records with the page: soft masks' groups
      // (one through itself), patterns selected in the page, in a form and
      // in a group, Type 3 glyphs (one selecting its own font), a form read
      // with two sets of resources.
      {"/GS0 gs 0 0 1 1 re f /GS1 gs 0 0 2 2 re f /GS2 gs 0 0 3 3 re f /Missing gs 0 0 4 4 re f"},
      {"/Pattern cs /P0 scn 0 0 1 1 re f /Pattern CS /Nope SCN 0 0 m 1 1 l S /Fm4 Do /Fm5 Do"},
      {"BT /T6 10 Tf (AA) Tj 0 0 m 1 1 l S ET BT /T7 10 Tf (AB) Tj /T3 10 Tf <41C8> Tj ET"},
      {"/Fm8 Do /Fm9 Do /Fm8 Do"},
      // Type 3 fonts whose code range runs backwards: the job records the
      // glyphs of the codes the text shows.
      {"BT /T4 10 Tf <41FF00> Tj /T5 10 Tf <414220> Tj ET"},
      // A soft mask reporting inside itself, closed before a form's view
      // fails and the reader goes on parsing: its report stays.
      {"0 0 m /Fm3 /CS w /GS2 gs 1 1 l S /Fm9 Do /GS0 l"},
  };
  for (const auto& streams : cases) {
    SCOPED_TRACE(streams.front());
    FilePdf file(PageWith(streams));
    ElementReaderImpl direct;
    const Reading parsed = Read(direct, file.Page1());
    auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, true);
    HybridReader hybrid(cache);
    const Reading first = ReadToRecord(hybrid, file.Page1());
    // Only the form whose inline image depends on its resources may make
    // the reader go on parsing, when it meets the form's view unfinished.
    const bool resource_image =
        streams.front().find("/Fm8") != std::string::npos || streams.front().find("/Fm9") != std::string::npos;
    if (!resource_image) {
      EXPECT_FALSE(hybrid.IsParsing());
    }
    const Reading again = Read(hybrid, file.Page1());
    EXPECT_EQ(first.elements, parsed.elements);
    EXPECT_EQ(first.reports, parsed.reports);
    EXPECT_EQ(again.elements, parsed.elements);
    EXPECT_EQ(again.reports, parsed.reports);
    std::shared_ptr<Disp> disp = cache->FindDisp(file.Key(file.Page1()));
    ASSERT_TRUE(disp) << "the page has a display list of its own";
    disp->Join();
    EXPECT_TRUE(disp->FindView(disp->GetRoot())->IsFinished());
    // Only the form whose inline image depends on the resources it is
    // read with is recorded on the reader's thread; the job recorded
    // everything else.
    if (!resource_image) {
      EXPECT_EQ(cache->GetRecordCount(), 0u) << "nothing was recorded on the reader's thread";
    }
    // The job made views of the nested content it met.
    const auto has_view = [&](UInt32 num) {
      DispView* view = disp->FindView({num, 0});
      return view && view->IsFinished();
    };
    if (streams.front().find("/P0 scn") != std::string::npos) {
      EXPECT_TRUE(has_view(10)) << "the pattern";
    }
    if (streams.front().find("/Fm4 Do") != std::string::npos) {
      EXPECT_TRUE(has_view(46)) << "a form's pattern";
    }
    if (streams.front().find("/GS1 gs") != std::string::npos) {
      EXPECT_TRUE(has_view(47)) << "a luminosity mask's group";
      EXPECT_TRUE(has_view(52)) << "an alpha mask's group";
    }
    if (streams.front().find("/T6") != std::string::npos) {
      EXPECT_TRUE(has_view(12)) << "a glyph";
      EXPECT_TRUE(has_view(43)) << "a glyph selecting its own font";
    }
    if (streams.front().find("/T4") != std::string::npos) {
      EXPECT_TRUE(has_view(12)) << "a glyph of a font whose range runs backwards";
    }
  }
}

TEST(DispReaderTest, AFormDrawnAThousandTimesIsRecordedOnceInTheBackground) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "q 1 0 0 1 " + std::to_string(i % 40) + " 0 cm /Fm2 Do Q\n";
  FilePdf file(PageWith({content}));
  auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, false);
  HybridReader hybrid(cache);
  ElementReaderImpl direct;
  EXPECT_EQ(ReadToRecord(hybrid, file.Page1()).elements, Read(direct, file.Page1()).elements);
  std::shared_ptr<Disp> disp = cache->FindDisp(file.Key(file.Page1()));
  ASSERT_TRUE(disp);
  disp->Join();
  EXPECT_EQ(disp->GetViewCount(), 2u) << "the page and the form";
  EXPECT_EQ(cache->GetReplayCount(), 1000u) << "the form's view replayed at every use";
  EXPECT_EQ(cache->GetRecordCount(), 0u);
}

// A drawing reader does not wait on a recording in progress: it parses the
// page itself, the job is not cancelled, and once the job is done the page
// is replayed from what the job recorded; every reading gives what parsing
// gives.
TEST(DispReaderTest, AReaderThatReplaysOnlyFinishedListsLetsTheJobFinish) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "q 1 0 0 1 " + std::to_string(i % 40) + " 0 cm /Fm2 Do Q\n";
  FilePdf file(PageWith({content}));
  auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, false);
  HybridReader hybrid(cache);
  hybrid.SetReplayOnlyFinished(true);
  ElementReaderImpl direct;
  const auto parsed = Read(direct, file.Page1()).elements;
  EXPECT_EQ(ReadToRecord(hybrid, file.Page1()).elements, parsed);
  // The page's own content is left to its job, not recorded here as well
  // (the form, which the job had not reached, may be).
  EXPECT_LE(cache->GetRecordCount(), 1u) << "the page recorded twice";
  std::shared_ptr<Disp> disp = cache->FindDisp(file.Key(file.Page1()));
  ASSERT_TRUE(disp);
  disp->Join();
  EXPECT_EQ(disp->GetViewCount(), 2u) << "the job recorded the page and the form";
  const UInt64 replays = cache->GetReplayCount();
  EXPECT_EQ(Read(hybrid, file.Page1()).elements, parsed);
  EXPECT_GE(cache->GetReplayCount(), replays + 1000) << "the form replayed from the job's views at every use";
}

// Content is recorded at its third reading, whatever the cores: a page read
// once or twice (a thumbnail, then the page) records nothing, makes no file,
// and with a core to spare starts no job, no thread and no second instance
// of the document. Its third reading records it: on one core on the
// reader's thread, with a core to spare by one background job. Nested
// content opened three times is recorded on the reader's thread in either
// mode, already within one reading of the page. Every reading reads as
// parsed.
TEST(DispReaderTest, ContentIsRecordedAtItsThirdReading) {
  std::string many_uses;
  for (int i = 0; i < 5; ++i) many_uses += "q 1 0 0 1 " + std::to_string(i) + " 0 cm /Fm2 Do Q\n";
  struct Case {
    std::vector<std::string> streams;
    // Lists recorded on the reader's thread after each of three readings,
    // and replays in the fourth, on one core, then with a core to spare.
    std::vector<size_t> lists[2];
    UInt64 replays_fourth[2];
  };
  const std::vector<Case> cases = {
      // The page's content alone.
      {{"0 0 m 1 1 l S 0.5 g 0 0 5 5 re f"}, {{0, 0, 1}, {0, 0, 0}}, {1, 1}},
      // Content split over streams, recorded as one list of the page.
      {{"0 0 m 10", " 10 l S [(A", ") 5 (B)] 0 d 0 0 1 1 re f"}, {{0, 0, 1}, {0, 0, 0}}, {1, 1}},
      // A form shown five times: recorded at its third showing, replayed
      // from the fourth, already in the first reading of the page.
      {{many_uses}, {{1, 1, 2}, {1, 1, 1}}, {6, 6}},
      // Forms in forms, a pattern, masks' groups, Type 3 glyphs: what the
      // walk opens three times is recorded in the first reading, what it
      // opens twice in the second.
      {{"/Fm1 Do /Pattern cs /P0 scn 0 0 1 1 re f /GS1 gs 0 0 2 2 re f BT /T3 10 Tf <C8> Tj ET"},
       {{1, 3, 7}, {1, 3, 3}},
       {11, 11}},
  };
  for (const bool one_core : {true, false}) {
    SCOPED_TRACE(one_core ? "one core" : "a core to spare");
    const int mode = one_core ? 0 : 1;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.streams.front());
      FilePdf file(PageWith(c.streams));
      ElementReaderImpl direct;
      const Reading parsed = Read(direct, file.Page1());
      auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, true);
      cache->SetSingleCore(one_core);
      HybridReader hybrid(cache);
      const std::vector<size_t>& lists = c.lists[mode];
      for (size_t reading = 0; reading < lists.size(); ++reading) {
        SCOPED_TRACE(reading + 1);
        const Reading read = Read(hybrid, file.Page1());
        EXPECT_EQ(read.elements, parsed.elements);
        EXPECT_EQ(read.reports, parsed.reports);
        EXPECT_EQ(cache->GetListCount(), lists[reading]);
        EXPECT_EQ(cache->GetRecordCount(), lists[reading]) << "each list recorded once";
        if (one_core || reading < 2) {
          EXPECT_EQ(cache->GetWorker(), nullptr) << "no background job, no thread";
          EXPECT_FALSE(cache->FindDisp(file.Key(file.Page1())));
        } else {
          ASSERT_NE(cache->GetWorker(), nullptr);
          std::shared_ptr<Disp> disp = cache->FindDisp(file.Key(file.Page1()));
          ASSERT_TRUE(disp) << "the third reading starts the page's job";
          disp->Join();
          EXPECT_EQ(cache->GetWorker()->GetTaskCount(), 1u) << "one job";
        }
        if (lists[reading] == 0 && (one_core || reading < 2)) {
          EXPECT_TRUE(cache->GetFolder().empty()) << "nothing recorded, no file";
        }
      }
      const UInt64 replays = cache->GetReplayCount();
      const Reading fourth = Read(hybrid, file.Page1());
      EXPECT_EQ(fourth.elements, parsed.elements);
      EXPECT_EQ(fourth.reports, parsed.reports);
      EXPECT_EQ(cache->GetReplayCount() - replays, c.replays_fourth[mode]);
      EXPECT_EQ(cache->GetListCount(), lists.back()) << "nothing more recorded";
      if (one_core) {
        EXPECT_EQ(cache->GetWorker(), nullptr);
      } else {
        EXPECT_EQ(cache->GetWorker()->GetTaskCount(), 1u) << "and no second job";
      }
    }
  }
}

// With one core, content read while its drawing says it will read it again
// (a group drawn twice) is recorded at once: the second reading replays it
// and parses nothing; readings outside such a drawing are unchanged.
TEST(DispReaderTest, OnOneCoreContentDrawnAgainIsRecordedAtItsFirstReading) {
  FilePdf file(PageWith({"0 0 m 1 1 l S /Fm1 Do 0.5 g 0 0 5 5 re f"}));
  ElementReaderImpl direct;
  const Reading parsed = Read(direct, file.Page1());
  auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, true);
  cache->SetSingleCore(true);
  HybridReader hybrid(cache);
  EXPECT_FALSE(DrawnAgainScope::IsOpen());
  {
    const DrawnAgainScope again;
    EXPECT_TRUE(DrawnAgainScope::IsOpen());
    const Reading first = Read(hybrid, file.Page1());
    EXPECT_EQ(first.elements, parsed.elements);
    EXPECT_EQ(first.reports, parsed.reports);
  }
  EXPECT_FALSE(DrawnAgainScope::IsOpen());
  const size_t lists = cache->GetListCount();
  EXPECT_EQ(lists, 3u) << "the page, its form and the form in it";
  const UInt64 replays = cache->GetReplayCount();
  const Reading second = Read(hybrid, file.Page1());
  EXPECT_EQ(second.elements, parsed.elements);
  EXPECT_EQ(second.reports, parsed.reports);
  EXPECT_EQ(cache->GetReplayCount() - replays, 3u);
  EXPECT_EQ(cache->GetListCount(), lists) << "nothing more recorded";

  // Another document read once outside the scope records nothing.
  FilePdf other(PageWith({"0 0 m 2 2 l S"}));
  auto plain = std::make_shared<DispCache>(DispCache::kDefaultLimit, true);
  plain->SetSingleCore(true);
  HybridReader once(plain);
  EXPECT_EQ(Read(once, other.Page1()).elements, Read(direct, other.Page1()).elements);
  EXPECT_EQ(plain->GetListCount(), 0u);
}

// Random content read from a file: a background job records it, with the
// forms, patterns, soft masks and Type 3 glyphs it selects, while the
// hybrid reader replays it.
TEST(DispReaderTest, RandomContentRecordedInTheBackgroundReadsAsParsed) {
  static const char* const kTokens[] = {
      "0", "1.5", "-3", "65", "/Fm1", "/Fm3", "/Fm4", "/Fm5", "/Fm8", "/Fm9", "/F1", "/T3", "/T6", "/T7",
      "/P0", "/Pattern", "/CS0", "/CS1", "/GS0", "/GS1", "/GS2", "(A)", "(AB)", "<C8>", "<zz", "[", "]", "<<",
      ">>", ")", "q", "Q", "cm", "m", "l", "re", "h", "S", "f", "W", "n", "w", "rg", "cs", "CS", "scn", "SCN",
      "sc", "gs", "Do", "BT", "ET", "Tf", "Tj", "TJ", "Td", "BDC", "EMC", "BI", "ID", "EI", "/W", "/H", "/BPC",
      "/CS", "/G", "\x01\x02", "true", "null", "%c\n"};
  std::mt19937 rnd(3636);
  for (int round = 0; round < 120; ++round) {
    std::string content;
    const int count = int(rnd() % 50);
    for (int i = 0; i < count; ++i) {
      content += kTokens[rnd() % (sizeof(kTokens) / sizeof(kTokens[0]))];
      content += rnd() % 5 ? " " : "\n";
    }
    SCOPED_TRACE(content);
    FilePdf file(PageWith({content}));
    ElementReaderImpl direct;
    const Reading parsed = Read(direct, file.Page1());
    auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, round % 2 == 0);
    HybridReader hybrid(cache);
    const Reading first = ReadToRecord(hybrid, file.Page1());
    const Reading again = Read(hybrid, file.Page1());
    ASSERT_EQ(first.elements, parsed.elements);
    ASSERT_EQ(first.reports, parsed.reports);
    ASSERT_EQ(again.elements, parsed.elements);
    ASSERT_EQ(again.reports, parsed.reports);
  }
}

// The job records a Type 3 font's glyphs where "Tf" selects it, walking the
// codes of its range (within 0 to 255, none when the range runs backwards),
// and then those of any other code text shows in that font: the reader
// records none itself. Glyph procedure g<i> is object 100 + i.
TEST(DispReaderTest, AJobRecordsTheType3GlyphsOfTheCodeRangeAndOfTheTextShown) {
  struct Case {
    const char* content;
    const char* first_last;
    const char* differences;
    std::vector<int> recorded;      // glyphs the job records
    std::vector<int> not_recorded;  // glyphs of the font no one opens
  };
  const std::vector<Case> cases = {
      // 300 procedures, two codes: the walk takes only what codes reach.
      {"BT /T8 10 Tf <0102> Tj ET", "1 2", "1 /g000 /g299", {0, 299}, {1, 298}},
      // Backwards, -1 among them: no walk, the shown code alone.
      {"BT /T8 10 Tf <02> Tj ET", "0 -1", "1 /g000 /g299 /g005", {299}, {0, 5}},
      {"BT /T8 10 Tf <0302> Tj ET", "90 65", "2 /g002 /g003 /g004", {2, 3}, {4}},
      // A range beyond the codes is cut to 0 to 255.
      {"BT /T8 10 Tf ET", "-5 300", "0 /g000 255 /g255", {0, 255}, {}},
      {"BT /T8 10 Tf ET", "256 300", "0 /g000 255 /g255", {}, {0, 255}},
      // Codes outside the range, shown through every text operator.
      {"BT /T8 10 Tf [<02> 5 <03>] TJ 12 TL <04> ' 1 2 <05> \" ET", "1 1",
       "1 /g000 /g002 /g003 /g004 /g005 /g006", {0, 2, 3, 4, 5}, {6}},
      // "Q" restores the font "q" saved; a "Tf" the renderer refuses keeps it.
      {"BT /T8 10 Tf q /F1 10 Tf Q <03> Tj ET", "1 1", "1 /g000 3 /g003", {0, 3}, {}},
      {"BT q /T8 10 Tf Q <03> Tj ET", "1 1", "1 /g000 3 /g003", {0}, {3}},
      {"BT /T8 10 Tf /F1 /big Tf <03> Tj ET", "1 1", "1 /g000 3 /g003", {0, 3}, {}},
      // A form shows text in the font it was drawn with; a page's next
      // content stream goes on in the font of the one before.
      {"BT /T8 10 Tf ET /Fm1 Do", "1 1", "1 /g000 3 /g003", {0, 3}, {}},
      {"BT /T8 10 Tf ET|BT <03> Tj ET", "1 1", "1 /g000 3 /g003", {0, 3}, {}},
      // No range at all: what text shows.
      {"BT /T8 10 Tf <03> Tj ET", "", "1 /g000 3 /g003", {3}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + std::string(" / ") + c.first_last);
    // '|' splits the content into streams.
    std::vector<std::string> streams(1);
    for (const char* p = c.content; *p; ++p) {
      if (*p == '|') {
        streams.emplace_back();
      } else {
        streams.back() += *p;
      }
    }
    PdfBuilder pdf = PageWith(streams);
    std::string procs;
    for (int i = 0; i < 300; ++i) {
      char name[8];
      std::snprintf(name, sizeof(name), "g%03d", i);
      procs.append("/").append(name).append(" ").append(std::to_string(100 + i)).append(" 0 R ");
      pdf.SetStream(100 + i, "", "1000 0 0 0 1000 1000 d1 0 0 " + std::to_string(i + 1) + " 10 re f");
    }
    pdf.Set(5, "<< /Font << /T8 60 0 R /F1 6 0 R >> /XObject << /Fm1 61 0 R >> >>");
    std::string range;
    if (*c.first_last) {
      const std::string fl = c.first_last;
      const size_t space = fl.find(' ');
      range = "/FirstChar " + fl.substr(0, space) + " /LastChar " + fl.substr(space + 1) + " ";
    }
    pdf.Set(60, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] " + range +
                    "/Encoding << /Differences [" + c.differences + "] >> /CharProcs << " + procs + ">> >>");
    pdf.SetStream(61, "/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "BT 0 0 Td <03> Tj ET");
    FilePdf file(pdf);
    ElementReaderImpl direct;
    const Reading parsed = Read(direct, file.Page1());
    auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, false);
    HybridReader hybrid(cache);
    const Reading read = ReadToRecord(hybrid, file.Page1());
    EXPECT_EQ(read.elements, parsed.elements);
    EXPECT_EQ(read.reports, parsed.reports);
    std::shared_ptr<Disp> disp = cache->FindDisp(file.Key(file.Page1()));
    ASSERT_TRUE(disp);
    disp->Join();
    EXPECT_EQ(cache->GetRecordCount(), 0u) << "nothing was recorded on the reader's thread";
    for (int glyph : c.recorded) {
      DispView* view = disp->FindView({UInt32(100 + glyph), 0});
      EXPECT_TRUE(view && view->IsFinished()) << "g" << glyph;
    }
    for (int glyph : c.not_recorded) EXPECT_FALSE(disp->FindView({UInt32(100 + glyph), 0})) << "g" << glyph;
    const bool form = std::string(c.content).find("Do") != std::string::npos;
    EXPECT_EQ(disp->GetViewCount(), 1 + c.recorded.size() + (form ? 1 : 0)) << "the page, the glyphs, the form";
  }
}

TEST(DispReaderTest, AFormTheJobCannotOpenIsParsedByTheReader) {
  PdfBuilder pdf = PageWith({"/Bad Do 0 0 m 2 2 l S /Bad Do /Fm2 Do"});
  pdf.Set(5, "<< /XObject << /Bad 13 0 R /Fm2 9 0 R >> >>");
  pdf.SetStream(13, "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Filter /NoSuchDecode", "0 0 m 1 1 l S");
  FilePdf file(pdf);
  // Forms that cannot be opened are refused by FormBegin, as a renderer
  // sees it.
  const auto walk = [](IPDFElementReader& reader, SDF::Obj* page) {
    std::string out;
    reader.Begin(page);
    while (Element* e = reader.Next()) {
      out += Describe(*e) + "\n";
      if (e->GetType() != Element::e_form) continue;
      try {
        reader.FormBegin();
      } catch (const Common::Exception& x) {
        out += std::string("refused: ") + x.GetMessage() + "\n";
        continue;
      }
      while (Element* f = reader.Next()) out += "  " + Describe(*f) + "\n";
      reader.End();
    }
    out += Reports(reader);
    reader.End();
    return out;
  };
  ElementReaderImpl direct;
  const std::string parsed = walk(direct, file.Page1());
  auto cache = std::make_shared<DispCache>(DispCache::kDefaultLimit, false);
  HybridReader hybrid(cache);
  {
    const DrawnAgainScope again;
    EXPECT_EQ(walk(hybrid, file.Page1()), parsed);
  }
  EXPECT_EQ(walk(hybrid, file.Page1()), parsed);
  std::shared_ptr<Disp> disp = cache->FindDisp(file.Key(file.Page1()));
  ASSERT_TRUE(disp);
  disp->Join();
  for (UInt32 num : {9u, 13u}) {
    if (DispView* view = disp->FindView({num, 0})) {
      EXPECT_TRUE(view->IsDone()) << "no view is left for a reader to wait on";
    }
  }
}

TEST(DispReaderTest, AListFailingHalfWayIsReadOnDirectlyFromTheSameElement) {
  // A form of many paths, drawn between two paths of the page; the cache
  // has room for the first segment of the list only.
  std::string big;
  for (int i = 0; i < 30000; ++i) big += std::to_string(i % 97) + " 0 m 5 " + std::to_string(i % 13) + " l S\n";
  PdfBuilder pdf = PageWith({"0 0 m 1 1 l S q 1 0 0 1 5 5 cm /Big Do Q 2 2 m 3 3 l S"});
  pdf.Set(5, "<< /XObject << /Big 13 0 R >> >>");
  pdf.SetStream(13, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", big);
  FilePdf file(pdf);
  ElementReaderImpl direct;
  const Reading parsed = Read(direct, file.Page1());
  auto cache = std::make_shared<DispCache>(349526, false);
  HybridReader hybrid(cache);
  const Reading read = ReadToRecord(hybrid, file.Page1());
  EXPECT_TRUE(hybrid.IsParsing()) << "the list could not be completed";
  EXPECT_EQ(read.elements, parsed.elements);
  EXPECT_EQ(read.reports, parsed.reports);
  // The next reading starts from the list again and goes on the same way.
  const Reading again = Read(hybrid, file.Page1());
  EXPECT_EQ(again.elements, parsed.elements);
  EXPECT_EQ(again.reports, parsed.reports);
}

TEST(DispCacheTest, RoomIsChargedInUnitsAndOneListMayNotTakeThreeQuarters) {
  DispCache cache;
  const UInt64 unit = DispCache::Granularity();
  cache.Reserve(1, 0);
  EXPECT_EQ(cache.GetChargedSize(), unit) << "a 1-byte request is charged one unit";
  cache.Release(1);
  EXPECT_EQ(cache.GetChargedSize(), 0u);
  // Three quarters of 512 MiB is 402,653,184 bytes: that much is allowed.
  EXPECT_EQ(DispCache::kDefaultLimit / 4 * 3, 402653184u);
  EXPECT_NO_THROW(cache.Reserve(402653184, 0));
  cache.Release(402653184);
  try {
    cache.Reserve(402653184 + 1, 0);
    FAIL() << "one more byte passes the rule";
  } catch (const CacheException& e) {
    EXPECT_STREQ(e.what(), "This cache file exceeds 75% of total cache limit, not worth it");
  }
  EXPECT_EQ(cache.GetChargedSize(), 0u);
}

// A published list of `bytes` on `page`, keyed by `key`.
void PublishList(DispCache& cache, const void* key, Int32 page, UInt64 bytes) {
  auto list = std::make_shared<DispList>(static_cast<const SDF::Obj*>(key), nullptr, page);
  cache.Reserve(bytes, 0);
  const UInt64 unit = DispCache::Granularity();
  list->SetCharged((bytes + unit - 1) / unit * unit);
  cache.Publish(std::move(list));
}

TEST(DispCacheTest, TheIdleListsOfTheFarthestPagesGoFirst) {
  const UInt64 unit = DispCache::Granularity();
  DispCache cache(3 * unit);
  int keys[3];
  const auto key = [&](int i) { return reinterpret_cast<const SDF::Obj*>(&keys[i]); };
  cache.SetCurrentPage(5);
  PublishList(cache, &keys[0], 1, unit);
  PublishList(cache, &keys[1], 5, unit);
  PublishList(cache, &keys[2], 9, unit);
  EXPECT_EQ(cache.GetListCount(), 3u);
  // One more unit: of the pages 4 away from page 5, the lower goes first.
  cache.Reserve(unit, 0);
  EXPECT_EQ(cache.GetListCount(), 2u);
  EXPECT_TRUE(cache.Has(key(1)));
  EXPECT_FALSE(cache.Has(key(0)));
  EXPECT_TRUE(cache.Has(key(2)));
  cache.Reserve(unit, 0);
  EXPECT_EQ(cache.GetListCount(), 1u);
  EXPECT_TRUE(cache.Has(key(1)));
  // No room is left once the last idle list has gone.
  cache.Reserve(unit, 0);
  EXPECT_FALSE(cache.Has(key(1)));
  EXPECT_THROW(cache.Reserve(unit, 0), CacheException);
}

TEST(DispCacheTest, AtMostFiveHundredIdleListsStay) {
  DispCache cache;
  std::vector<int> keys(DispCache::kMaxIdle + 20);
  cache.SetCurrentPage(1);
  for (size_t i = 0; i < keys.size(); ++i) PublishList(cache, &keys[i], Int32(i + 1), 1);
  EXPECT_EQ(cache.GetListCount(), DispCache::kMaxIdle);
  EXPECT_EQ(cache.GetChargedSize(), DispCache::kMaxIdle * DispCache::Granularity());
}

TEST(DispCacheTest, ADocumentKeepsOneCacheUntilItCloses) {
  OpenedPdf doc(PageWith({"0 0 m 1 1 l S"}));
  std::shared_ptr<DispCache> a = DispCache::ForDocument(doc.m_doc->GetSDFDoc());
  std::shared_ptr<DispCache> b = DispCache::ForDocument(doc.m_doc->GetSDFDoc());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  a->SetSingleCore(false);
  {
    HybridReader hybrid(a);
    ReadToRecord(hybrid, doc.Page1());
  }
  EXPECT_EQ(a->GetListCount(), 1u);
  EXPECT_EQ(a.use_count(), 3) << "the document, a and b";
  doc.m_doc.reset();
  // The lists refer to the document's objects: they go with it, though
  // the cache object outlives it here.
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(a->GetListCount(), 0u);
}

// Readers on several threads share one cache (each its own document, so
// that only the cache is shared), small enough that they discard each
// other's idle lists while they record and replay.
TEST(DispCacheTest, ReadersOnSeveralThreadsShareOneCache) {
  std::string content;
  for (int i = 0; i < 300; ++i) content += std::to_string(i) + " 0 m 5 5 l S /Fm1 Do\n";
  const PdfBuilder pdf = PageWith({content});
  ElementReaderImpl direct;
  OpenedPdf reference(pdf);
  const std::string expected = Read(direct, reference.Page1()).elements;
  // The documents outlive the cache, which holds lists of all of them.
  std::vector<std::unique_ptr<OpenedPdf>> docs;
  for (int t = 0; t < 4; ++t) docs.push_back(std::make_unique<OpenedPdf>(pdf));
  auto cache = std::make_shared<DispCache>(16 * DispCache::Granularity());
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      OpenedPdf& doc = *docs[size_t(t)];
      HybridReader hybrid(cache);
      for (int round = 0; round < 5; ++round)
        if (Read(hybrid, doc.Page1()).elements != expected) ++mismatches;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_LE(cache->GetChargedSize(), cache->GetLimit());
  cache->Clear();
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

TEST(DispCacheTest, ListsLiveInPrivateFilesWhileTheDocumentIsOpen) {
  std::string content;
  for (int i = 0; i < 400; ++i) content += std::to_string(i) + " 0 m 5 5 l S\n";
  OpenedPdf doc(PageWith({content}));
  std::shared_ptr<DispCache> cache = DispCache::ForDocument(doc.m_doc->GetSDFDoc());
  ASSERT_TRUE(cache->IsOnDisk());
  cache->SetSingleCore(false);
  cache->SetMemoryShare(0);  // the files, as a large cache keeps them
  {
    HybridReader hybrid(cache);
    ReadToRecord(hybrid, doc.Page1());
  }
  const std::string folder = cache->GetFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.find("/Tovalis-" + SDF::TempFile::ProcessTag() + "-"), std::string::npos);
  struct stat info;
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The page's content is object 20; the short form stays in memory.
  const std::vector<std::string> names = FolderNames(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "DispCache-ContentStreams#20_0.kyv");
  ASSERT_EQ(::stat((folder + "/" + names[0]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Replayed from the file, the page reads as parsed.
  ElementReaderImpl direct;
  HybridReader again(cache);
  EXPECT_EQ(Read(again, doc.Page1()).elements, Read(direct, doc.Page1()).elements);
  doc.m_doc.reset();
  EXPECT_NE(::stat(folder.c_str(), &info), 0) << "nothing is left once the document has closed";
}

// A thread left waiting for the next recording worker, looked for a bounded
// number of times.
bool SomeRecordingThreadWaits() {
  for (int i = 0; i < 5000; ++i) {
    if (DispWorker::GetThreadsWaiting() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// What a document opened, recorded at its first reading (a drawing that
// reads it again), replayed once and closed costs beyond the readings: with its lists under the memory share it makes no
// cache folder (making and removing one waits for the disk), and its
// background job runs on the thread an earlier document left, so that it
// neither starts a thread nor waits for one to end.
TEST(DispCacheTest, DocumentsReadTwiceUnderTheMemoryShareMakeNoFolderAndStartNoThread) {
  std::string content;
  for (int i = 0; i < 400; ++i) content += std::to_string(i) + " 0 m 5 5 l S\n";
  const PdfBuilder pdf = PageWith({content});
  UInt64 started = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      ASSERT_TRUE(SomeRecordingThreadWaits());
      if (round == 1) started = DispWorker::GetThreadsStarted();
    }
    FilePdf file(pdf);
    std::shared_ptr<DispCache> cache = DispCache::ForDocument(file.doc->GetSDFDoc());
    ASSERT_TRUE(cache->IsOnDisk());
    cache->SetSingleCore(false);
    ElementReaderImpl direct;
    const auto parsed = Read(direct, file.Page1()).elements;
    for (int reading = 0; reading < 2; ++reading) {
      HybridReader hybrid(cache);
      EXPECT_EQ((reading == 0 ? ReadToRecord(hybrid, file.Page1()) : Read(hybrid, file.Page1())).elements, parsed);
    }
    {
      // Let go before the document closes: the list's guard is the document's.
      std::shared_ptr<Disp> disp = cache->FindDisp(file.Key(file.Page1()));
      ASSERT_TRUE(disp) << "the page went to a background job";
      disp->Join();
    }
    ASSERT_NE(cache->GetWorker(), nullptr);
    EXPECT_EQ(cache->GetWorker()->GetTaskCount(), 1u);
    EXPECT_TRUE(cache->GetFolder().empty()) << "no folder for lists kept in memory";
    cache.reset();
    file.doc.reset();
  }
  EXPECT_EQ(DispWorker::GetThreadsStarted(), started) << "later documents' jobs ran on the waiting thread";
}

TEST(DispCacheTest, AnEncryptedDocumentKeepsItsListsInMemory) {
  // The cache decides by the document; this one reads as encrypted to it.
  DispCache cache(DispCache::kDefaultLimit, false);
  EXPECT_FALSE(cache.IsOnDisk());
  EXPECT_TRUE(cache.GetFolder().empty());
}

// A list recorded on the reader's thread, `bytes` long and counted from 0,
// published for `obj` as the reader publishes it.
std::shared_ptr<DispList> RecordedList(DispCache& cache, SDF::Obj* obj, UInt64 bytes) {
  auto list = std::make_shared<DispList>(obj, obj, 1);
  for (UInt64 i = 0; i < bytes; ++i) list->Bytes().push_back(UInt8(i % 251));
  cache.Reserve(bytes, 0);
  list->SetCharged((bytes + DispCache::Granularity() - 1) / DispCache::Granularity() * DispCache::Granularity());
  return list;
}

// With one core as with more: one core records on the reader's thread,
// and its lists under the share stay in memory too.
TEST(DispCacheTest, ASmallCacheKeepsItsListsInMemoryAndALargeOneSpillsToFiles) {
  PdfBuilder pdf = PageWith({"0 0 m 1 1 l S", "0 0 m 2 2 l S"});
  FilePdf file(pdf);
  SDF::Obj* first = file.doc->GetSDFDoc()->GetObj(20);
  SDF::Obj* second = file.doc->GetSDFDoc()->GetObj(21);
  ASSERT_TRUE(first && second);
  for (const bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "one core" : "a core to spare");
    DispCache cache(DispCache::kDefaultLimit, true);
    cache.SetSingleCore(one_core);
    cache.SetMemoryShare(UInt64(1) << 20);
    // Under the share: in memory, no file written.
    const UInt64 small = 300 * 1024;
    cache.Publish(RecordedList(cache, first, small));
    std::shared_ptr<const DispList> in_memory = cache.Find(first);
    ASSERT_TRUE(in_memory);
    EXPECT_TRUE(in_memory->GetPath().empty());
    EXPECT_TRUE(cache.GetFolder().empty() || FolderNames(cache.GetFolder()).empty());
    bool same = true;
    for (UInt64 i = 0; i < small; ++i) same = same && in_memory->Data()[i] == UInt8(i % 251);
    EXPECT_TRUE(same);
    // Past it: the next list goes to a file of the cache folder.
    const UInt64 large = 2 << 20;
    cache.Publish(RecordedList(cache, second, large));
    std::shared_ptr<const DispList> on_disk = cache.Find(second);
    ASSERT_TRUE(on_disk);
    EXPECT_FALSE(on_disk->GetPath().empty());
    struct stat st {};
    EXPECT_EQ(::stat(on_disk->GetPath().c_str(), &st), 0);
    EXPECT_EQ(on_disk->Data()[large - 1], UInt8((large - 1) % 251));
  }
  // A run that keeps nothing for a second pass sets no share: every list
  // goes to a file, with one core too.
  DispCache run(DispCache::kDefaultLimit, true);
  run.SetSingleCore(true);
  run.SetMemoryShare(0);
  run.Publish(RecordedList(run, first, 300 * 1024));
  std::shared_ptr<const DispList> filed = run.Find(first);
  ASSERT_TRUE(filed);
  EXPECT_FALSE(filed->GetPath().empty());
}

TEST(DispCacheTest, ListsRecordedWhileReadGoToContentFilesOfTheirOwn) {
  PdfBuilder pdf = PageWith({"0 0 m 1 1 l S"});
  FilePdf file(pdf);
  SDF::Obj* page = file.Page1();
  const UInt64 bytes = 3 * DispCache::Granularity() + 5;
  for (const bool on_disk : {true, false}) {
    SCOPED_TRACE(on_disk ? "on disk" : "in memory");
    DispCache cache(DispCache::kDefaultLimit, on_disk);
    cache.SetMemoryShare(0);  // the files, as a large cache keeps them
    cache.Publish(RecordedList(cache, page, bytes));
    std::shared_ptr<const DispList> list = cache.Find(page);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Size(), bytes);
    bool same = true;
    for (UInt64 i = 0; i < bytes; ++i) same = same && list->Data()[i] == UInt8(i % 251);
    EXPECT_TRUE(same) << "the records read back as written";
    // Charged as a content file: its first segment is 256 KiB.
    EXPECT_EQ(cache.GetChargedSize(), 262144u);
    EXPECT_EQ(list->GetChargedSize(), 262144u);
    const std::string folder = cache.GetFolder();
    if (!on_disk) {
      EXPECT_TRUE(folder.empty()) << "decrypted content never reaches the disk";
      EXPECT_TRUE(list->GetPath().empty());
      continue;
    }
    const std::string name = folder + "/DispCache-ContentStreams#" + std::to_string(page->GetObjNum()) + "_0.kyv";
    EXPECT_EQ(list->GetPath(), name);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    cache.Clear();
    EXPECT_NE(::stat(name.c_str(), &st), 0) << "the file goes with the document";
    EXPECT_EQ(list->Data()[bytes - 1], UInt8((bytes - 1) % 251)) << "a reader still replaying keeps the records";
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
