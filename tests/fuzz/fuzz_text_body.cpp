// Input bytes become text bodies of p:sp shapes (body properties with
// columns, autofit, warps and insets; list styles; paragraphs with tabs,
// bullets, numbering, fields, links, breaks and runs of several scripts and
// typefaces, symbol faces and run effects) that DrawingMLToPDF lays out; or the bytes are a txBody as they
// stand. Malformed XML may throw OOXMLException; nothing else may escape,
// crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/DrawingML/DrawingPage.h"
#include "PDF/Korvane.h"
#include "support/FuzzBytes.h"

using namespace kyv;

namespace {

// Values for every %N: plain ones, one inch in EMU (914400), one past 32 bits, the lowest Int32, a
// percentage, an empty string and a word that is no number.
const char* const kNumbers[] = {"0", "1", "16", "99999", "-5", "914400", "99999999999", "", "x", "62.5%", "-2147483648"};
// Each %N is filled on its own, so the four insets of one body can differ. The empty entry leaves
// the body without a bodyPr element.
const char* const kBodies[] = {
    "<a:bodyPr numCol=\"%N\" spcCol=\"%N\"/>", "<a:bodyPr><a:spAutoFit/></a:bodyPr>",
    "<a:bodyPr wrap=\"none\" anchor=\"ctr\" vert=\"vert270\"/>",
    "<a:bodyPr lIns=\"%N\" tIns=\"%N\" rIns=\"%N\" bIns=\"%N\"><a:normAutofit fontScale=\"%N\" lnSpcReduction=\"%N\"/></a:bodyPr>",
    "<a:bodyPr><a:prstTxWarp prst=\"textArchUp\"><a:avLst/></a:prstTxWarp></a:bodyPr>", "<a:bodyPr numCol=\"%N\" anchor=\"b\"/>", "",
    "<a:bodyPr><a:prstTxWarp prst=\"textCircle\"><a:avLst><a:gd name=\"adj\" fmla=\"val %N\"/></a:avLst></a:prstTxWarp></a:bodyPr>",
    "<a:bodyPr lIns=\"%N\"><a:prstTxWarp prst=\"textWave1\"><a:avLst><a:gd name=\"adj1\" fmla=\"val %N\"/></a:avLst>"
    "</a:prstTxWarp></a:bodyPr>",
};
const char* const kParagraphProperties[] = {
    "<a:pPr defTabSz=\"%N\"><a:tabLst><a:tab pos=\"%N\" algn=\"r\"/><a:tab pos=\"%N\" algn=\"dec\"/></a:tabLst></a:pPr>",
    "<a:pPr marL=\"%N\" indent=\"%N\"><a:buAutoNum type=\"romanUcParenBoth\" startAt=\"%N\"/></a:pPr>",
    "<a:pPr lvl=\"%N\" algn=\"ctr\"><a:lnSpc><a:spcPct val=\"%N\"/></a:lnSpc><a:buChar char=\"&#8226;\"/></a:pPr>",
    "<a:pPr algn=\"r\" rtl=\"1\"><a:spcBef><a:spcPts val=\"%N\"/></a:spcBef></a:pPr>", "",
};
// Non-Latin text is written as character references, which keeps these literals ASCII; the first
// run mixes Latin, Japanese and Arabic so that one run needs several typefaces.
const char* const kRuns[] = {
    "<a:r><a:rPr sz=\"%N\"><a:latin typeface=\"+mj-lt\"/><a:ea typeface=\"+mn-ea\"/><a:cs typeface=\"Arial\"/></a:rPr>"
    "<a:t>abc &#26085;&#26412; &#1593;&#1585;&#1576;</a:t></a:r>",
    "<a:r><a:rPr><a:hlinkClick r:id=\"rId%N\"/></a:rPr><a:t>link</a:t></a:r>",
    "<a:r><a:t>a\tb\tc</a:t></a:r>", "<a:br/>", "<a:fld id=\"{1}\" type=\"slidenum\"><a:t>7</a:t></a:fld>",
    "<a:r><a:rPr b=\"1\" i=\"1\" u=\"sng\" cap=\"all\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:rPr>"
    "<a:t>styled words that run on and on</a:t></a:r>",
    "<a:r><a:t></a:t></a:r>",
    "<a:r><a:rPr sz=\"%N\"><a:effectLst><a:outerShdw dist=\"%N\" dir=\"%N\" blurRad=\"%N\"><a:srgbClr val=\"FF0000\">"
    "<a:alpha val=\"%N\"/></a:srgbClr></a:outerShdw><a:glow rad=\"%N\"><a:schemeClr val=\"accent2\"/></a:glow>"
    "<a:reflection stA=\"%N\" endA=\"%N\" endPos=\"%N\" dist=\"%N\"/></a:effectLst></a:rPr><a:t>shadowed</a:t></a:r>",
    "<a:r><a:rPr><a:sym typeface=\"Wingdings\"/></a:rPr><a:t>&#61607; sym</a:t></a:r>",
};
// The last name matches no preset, which covers the lookup that finds nothing.
const char* const kGeometries[] = {"rect", "ellipse", "roundRect", "wedgeEllipseCallout", "star32", "noSuchShape"};

// Replaces the placeholders from left to right and takes one input byte for each, so a pattern
// without %N uses no input.
std::string Filled(fuzz::FuzzBytes& in, const char* pattern) {
  std::string s = pattern;
  for (size_t at = s.find("%N"); at != std::string::npos; at = s.find("%N", at)) {
    const std::string n = kNumbers[in.Byte() % std::size(kNumbers)];
    s.replace(at, 2, n);
    // Searching goes on after the inserted text, so a value is never scanned for placeholders
    // itself. In "rId%N" the match is at 3; "16" makes it "rId16" and the search resumes at 5.
    at += n.size();
  }
  return s;
}

// Builds one p:sp whose position, size, rotation, geometry and text all come from the menus, so it
// stays well-formed XML while its values are hostile.
std::string Shape(fuzz::FuzzBytes& in) {
  std::string s = "<p:sp><p:nvSpPr><p:cNvPr id=\"1\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm rot=\"" +
                  Filled(in, "%N") + "\"><a:off x=\"" + Filled(in, "%N") + "\" y=\"" + Filled(in, "%N") +
                  "\"/><a:ext cx=\"" + Filled(in, "%N") + "\" cy=\"" + Filled(in, "%N") + "\"/></a:xfrm><a:prstGeom prst=\"" +
                  kGeometries[in.Byte() % std::size(kGeometries)] + "\"/></p:spPr><p:txBody>" +
                  Filled(in, kBodies[in.Byte() % std::size(kBodies)]) + "<a:lstStyle>";
  // Half of the byte values add a default size for level 1; otherwise the list style stays empty.
  if (in.Byte() & 1) s += "<a:lvl1pPr><a:defRPr sz=\"" + Filled(in, "%N") + "\"/></a:lvl1pPr>";
  s += "</a:lstStyle>";
  // 0 to 11 paragraphs; with 0 the body has no paragraph at all.
  for (int p = in.Byte() % 12; p > 0; --p) {
    s += "<a:p>" + Filled(in, kParagraphProperties[in.Byte() % std::size(kParagraphProperties)]);
    // 0 to 5 runs, so a paragraph may hold nothing but its properties.
    for (int r = in.Byte() % 6; r > 0; --r) s += Filled(in, kRuns[in.Byte() % std::size(kRuns)]);
    s += "</a:p>";
  }
  return s + "</p:txBody></p:sp>";
}

}  // namespace

// Runs once per process, before the first input, so the inputs do not repeat the start-up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  fuzz::FuzzBytes in{data, size};
  const uint8_t mode = in.Byte();
  // The prefixes p, a and r are bound here for every pattern above and for raw input; a pattern
  // with another prefix needs its namespace added.
  std::string tree =
      "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  // A quarter of the mode values put the remaining bytes into the body unchanged, where they need
  // not be well-formed. The frame is fixed at about 8.3 by 5.6 cm (360000 EMU per cm), so the text
  // has a plain box to flow in.
  if (mode % 4 == 0) {
    tree += "<p:sp><p:nvSpPr><p:cNvPr id=\"1\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" "
            "y=\"0\"/><a:ext cx=\"3000000\" cy=\"2000000\"/></a:xfrm></p:spPr><p:txBody>" +
            std::string(reinterpret_cast<const char*>(in.p), in.n) + "</p:txBody></p:sp>";
  } else {
    // 0 to 5 shapes; 0 converts an empty tree.
    for (int n = in.Byte() % 6; n > 0; --n) tree += Shape(in);
  }
  tree += "</p:spTree>";
  OOXML::DrawingPageOptions options;
  // The options keep only a pointer to this, so it has to live until the conversion is over.
  Layout::ConversionRunInfo info;
  options.run_info = &info;
  try {
    const std::string pdf = OOXML::DrawingMLToPDF(tree, options);
    // A conversion that returns must have written a PDF; an empty or shorter string also compares
    // unequal. The trap is no C++ exception, so the handler below cannot swallow it.
    if (pdf.compare(0, 5, "%PDF-") != 0) __builtin_trap();
  } catch (const Common::Exception&) {
  }
  return 0;
}
