// Input bytes become a p:spTree (raw text, or shapes, connectors, pictures,
// groups and tables drawn from a menu of geometries, fills, lines, colour
// modifiers and transforms, nested up to past the depth cap) that
// DrawingMLToPDF turns into a one-page PDF with a fixed theme. Malformed XML
// may throw OOXMLException; nothing else may escape, crash or hang.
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

// Shapes that strain the geometry code: adjust values far out of range, a full-circle arc
// (21600000 is 360 degrees in 60000ths), a guide that divides w by zero, a line with no moveTo
// before it and a cubic curve with one point instead of three. The empty last entry gives a shape
// without geometry.
const char* const kGeometries[] = {
    "<a:prstGeom prst=\"rect\"/>", "<a:prstGeom prst=\"ellipse\"/>", "<a:prstGeom prst=\"cloud\"/>",
    "<a:prstGeom prst=\"cloudCallout\"/>", "<a:prstGeom prst=\"rightArrow\"><a:avLst><a:gd name=\"adj1\" fmla=\"val -99999999\"/></a:avLst></a:prstGeom>",
    "<a:prstGeom prst=\"star32\"/>", "<a:prstGeom prst=\"blockArc\"><a:avLst><a:gd name=\"adj1\" fmla=\"val 1e308\"/></a:avLst></a:prstGeom>",
    "<a:custGeom><a:pathLst><a:path w=\"100\" h=\"100\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:arcTo wR=\"50\" hR=\"50\" stAng=\"0\" swAng=\"21600000\"/><a:close/></a:path></a:pathLst></a:custGeom>",
    "<a:custGeom><a:gdLst><a:gd name=\"g\" fmla=\"*/ w 1 0\"/></a:gdLst><a:pathLst><a:path fill=\"none\" stroke=\"0\"><a:lnTo><a:pt x=\"g\" y=\"h\"/></a:lnTo><a:cubicBezTo><a:pt x=\"1\" y=\"2\"/></a:cubicBezTo></a:path></a:pathLst></a:custGeom>",
    "<a:prstGeom prst=\"line\"/>", "",
};
// Pick puts these in place of %C. Object also takes entries 1 and 2 by fixed index for its style
// references, so inserting a colour ahead of them changes those references. Percentages count in
// thousandths, so an alpha of 2000000 asks for 2000%.
const char* const kColors[] = {
    "<a:srgbClr val=\"FF0000\"/>", "<a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr>",
    "<a:schemeClr val=\"phClr\"/>", "<a:prstClr val=\"dkBlue\"/>", "<a:sysClr val=\"window\" lastClr=\"FFFFFF\"/>",
    "<a:hslClr hue=\"-5\" sat=\"250%\" lum=\"-3\"/>", "<a:srgbClr val=\"00FF00\"><a:alpha val=\"2000000\"/><a:tint val=\"999999\"/></a:srgbClr>",
    "<a:scrgbClr r=\"150000\" g=\"-1\" b=\"50000\"><a:hueOff val=\"-99999999\"/><a:satOff val=\"-500000\"/></a:scrgbClr>",
};
// Each %C gets a colour of its own, so the two stops of a gradient can differ. The menu includes
// gradients with no stop, one stop and two stops at the same position, and a picture fill whose
// rId1 is the part set in LLVMFuzzerTestOneInput.
const char* const kFills[] = {
    "<a:noFill/>", "<a:solidFill>%C</a:solidFill>",
    "<a:gradFill><a:gsLst><a:gs pos=\"0\">%C</a:gs><a:gs pos=\"100000\">%C</a:gs></a:gsLst><a:lin ang=\"2700000\"/></a:gradFill>",
    "<a:gradFill><a:gsLst/></a:gradFill>", "<a:gradFill><a:gsLst><a:gs pos=\"50000\">%C</a:gs></a:gsLst><a:path path=\"circle\"/></a:gradFill>",
    "<a:pattFill prst=\"diagCross\"><a:fgClr>%C</a:fgClr><a:bgClr>%C</a:bgClr></a:pattFill>",
    "<a:blipFill><a:blip r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>", "<a:grpFill/>", "",
    "<a:gradFill><a:gsLst><a:gs pos=\"100000\">%C</a:gs><a:gs pos=\"100000\">%C</a:gs></a:gsLst><a:path path=\"circle\">"
    "<a:fillToRect l=\"-99999999\" t=\"100000\" r=\"1e30\"/></a:path></a:gradFill>",
};
// Line and effect entries share one list, so a shape gets an outline or a shadow from it, not
// both. Widths are in EMU, 12700 to the point: 76200 is 6 points, while 9999999999 does not fit 32
// bits.
const char* const kLines[] = {
    "<a:ln w=\"76200\"><a:solidFill>%C</a:solidFill><a:prstDash val=\"sysDashDotDot\"/><a:round/></a:ln>",
    "<a:ln w=\"-5\"><a:noFill/></a:ln>", "<a:ln w=\"9999999999\" cap=\"rnd\"><a:solidFill>%C</a:solidFill></a:ln>",
    "<a:ln w=\"25400\"><a:solidFill>%C</a:solidFill><a:headEnd type=\"triangle\" w=\"lg\"/><a:tailEnd type=\"stealth\"/></a:ln>",
    "<a:ln><a:gradFill><a:gsLst><a:gs pos=\"0\">%C</a:gs></a:gsLst></a:gradFill><a:miter lim=\"-1\"/></a:ln>", "",
    "<a:effectLst><a:outerShdw blurRad=\"99999999999\" dist=\"-5\" dir=\"-99999999\" sx=\"-900000\" sy=\"1e30\">%C"
    "</a:outerShdw></a:effectLst>",
    "<a:effectLst><a:outerShdw dist=\"38100\" dir=\"2700000\">%C</a:outerShdw></a:effectLst>", "<a:effectLst/>",
};
// Attribute text that Object puts directly after the tag name a:tcPr, hence the leading space in
// each entry but the empty one.
const char* const kCellProperties[] = {
    "", " vert=\"vert\"", " vert=\"vert270\" anchor=\"b\"", " vert=\"wordArtVert\"", " vert=\"eaVert\" anchor=\"ctr\"",
};
const char* const kRuns[] = {
    "<a:r><a:t>x</a:t></a:r>",
    "<a:r><a:rPr baseline=\"30000\" strike=\"sngStrike\"><a:highlight>%C</a:highlight></a:rPr><a:t>a long line of "
    "words that wraps</a:t></a:r><a:br/><a:r><a:rPr baseline=\"-1e300\"/><a:t>y</a:t></a:r>",
};

// Takes one byte for the entry and one more for each %C in it. With kFills, byte 11 gives entry 1
// (11 % 10), the solid fill, and a colour byte of 8 gives entry 0 (8 % 8), so the result is a
// solid fill of FF0000.
std::string Pick(fuzz::FuzzBytes& in, const char* const* list, size_t n) {
  std::string s = list[in.Byte() % n];
  // The search resumes at the start of the text just put in, which ends only because no colour
  // holds %C itself; one that did would be expanded again, perhaps forever.
  for (size_t at = s.find("%C"); at != std::string::npos; at = s.find("%C", at))
    s.replace(at, 2, kColors[in.Byte() % std::size(kColors)]);
  return s;
}

// Mostly a multiple of 1000 up to 65535000, which still fits an int: two bytes of 1 give 257 *
// 1000 = 257000. A first byte divisible by 11, 0 included, gives a whole Int() instead, and one
// divisible by 13 a number below the 64-bit range. For 143, divisible by both, the first test
// wins.
std::string Number(fuzz::FuzzBytes& in) {
  const uint8_t k = in.Byte();
  if (k % 11 == 0) return std::to_string(in.Int());
  if (k % 13 == 0) return "-99999999999999999999";
  return std::to_string((in.Byte() << 8 | in.Byte()) * 1000);
}

std::string Xfrm(fuzz::FuzzBytes& in, bool group) {
  std::string x = "<a:xfrm";
  if (in.Byte() & 1) x += " rot=\"" + Number(in) + "\"";
  if (in.Byte() & 1) x += " flipH=\"1\"";
  if (in.Byte() & 1) x += " flipV=\"1\"";
  x += "><a:off x=\"" + Number(in) + "\" y=\"" + Number(in) + "\"/>";
  // Byte values divisible by 5 leave out the extent, so the object has a position but no size.
  if (in.Byte() % 5 != 0) x += "<a:ext cx=\"" + Number(in) + "\" cy=\"" + Number(in) + "\"/>";
  // A group's scale is its own extent divided by the child extent, and Number can return 0 for the
  // latter.
  if (group) x += "<a:chOff x=\"" + Number(in) + "\" y=\"0\"/><a:chExt cx=\"" + Number(in) + "\" cy=\"" + Number(in) + "\"/>";
  return x + "</a:xfrm>";
}

// Returns one complete element and calls itself for the children of a group. Kinds 0 to 3 are
// group, picture, table and connector; 4 and 5 are plain shapes.
std::string Object(fuzz::FuzzBytes& in, int depth) {
  const uint8_t kind = in.Byte() % 6;
  const std::string nv = "<p:cNvPr id=\"1\" name=\"o\"/>";
  // Groups open at depths 0 to 69, so at most 70 nest, which also bounds the recursion here. At
  // depth 70 a kind of 0 matches none of the tests below and comes out as a plain shape.
  if (kind == 0 && depth < 70) {
    std::string g = "<p:grpSp><p:nvGrpSpPr>" + nv + "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>" + Xfrm(in, true) +
                    Pick(in, kFills, std::size(kFills)) + "</p:grpSpPr>";
    for (int n = in.Byte() % 4; n > 0; --n) g += Object(in, depth + 1);
    return g + "</p:grpSp>";
  }
  if (kind == 1) {
    // The id is rId0, rId1 or rId2, and only rId1 is among the parts, so pictures with a missing
    // target occur too.
    return "<p:pic><p:nvPicPr>" + nv + "<p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId" +
           std::to_string(in.Byte() % 3) + "\"/><a:srcRect l=\"" + Number(in) + "\"/></p:blipFill><p:spPr>" +
           Xfrm(in, false) + "</p:spPr></p:pic>";
  }
  if (kind == 2) {
    std::string t = "<p:graphicFrame><p:nvGraphicFramePr>" + nv + "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
                    "<p:xfrm><a:off x=\"" + Number(in) + "\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic>"
                    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr firstRow=\"1\">"
                    "<a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr><a:tblGrid>";
    // Grid columns (0 to 4) and cells per row (0 to 5) are drawn apart, so a row can have more
    // cells than the grid has columns.
    const int cols = in.Byte() % 5;
    for (int c = 0; c < cols; ++c) t += "<a:gridCol w=\"" + Number(in) + "\"/>";
    t += "</a:tblGrid>";
    for (int r = in.Byte() % 5; r > 0; --r) {
      t += "<a:tr h=\"" + Number(in) + "\">";
      // gridSpan comes from Number and may be huge, zero or negative; rowSpan stays within 0 to 3
      // but can reach past the last row.
      for (int c = in.Byte() % 6; c > 0; --c)
        t += "<a:tc gridSpan=\"" + Number(in) + "\" rowSpan=\"" + std::to_string(in.Byte() % 4) + "\"" +
             (in.Byte() % 5 == 0 ? " hMerge=\"1\"" : "") + "><a:txBody><a:bodyPr/><a:p>" +
             Pick(in, kRuns, std::size(kRuns)) + "</a:p></a:txBody><a:tcPr" +
             Pick(in, kCellProperties, std::size(kCellProperties)) + ">" + Pick(in, kFills, std::size(kFills)) +
             "</a:tcPr></a:tc>";
      t += "</a:tr>";
    }
    return t + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  }
  // Connectors and shapes differ only in their outer tags, so the flag that picks the opening tag
  // must pick the closing one as well.
  const bool connector = kind == 3;
  std::string s = connector ? "<p:cxnSp><p:nvCxnSpPr>" + nv + "<p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>"
                            : "<p:sp><p:nvSpPr>" + nv + "<p:cNvSpPr/><p:nvPr/></p:nvSpPr>";
  s += "<p:spPr>" + Xfrm(in, false) + Pick(in, kGeometries, std::size(kGeometries)) + Pick(in, kFills, std::size(kFills)) +
       Pick(in, kLines, std::size(kLines)) + "</p:spPr>";
  // Odd bytes add a style. Its indexes can run past the one line style and two effect styles of
  // kTheme. The colour given with a reference stands in for phClr inside the theme's style; the
  // fill reference passes entry 2, which is phClr itself.
  if (in.Byte() & 1)
    s += "<p:style><a:lnRef idx=\"" + std::to_string(in.Byte() % 5) + "\">" + std::string(kColors[1]) +
         "</a:lnRef><a:fillRef idx=\"" + std::to_string(in.Byte() % 1004) + "\">" + kColors[2] +
         "</a:fillRef><a:effectRef idx=\"" + std::to_string(in.Byte() % 4) + "\">" + kColors[in.Byte() % std::size(kColors)] +
         "</a:effectRef><a:fontRef idx=\"minor\"/></p:style>";
  return s + (connector ? "</p:cxnSp>" : "</p:sp>");
}

// A theme of its own, so that scheme colours and style references resolve
// through a read theme rather than the built-in one.
constexpr char kTheme[] =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Fuzz\"><a:themeElements>"
    "<a:clrScheme name=\"f\"><a:dk1><a:srgbClr val=\"101010\"/></a:dk1><a:accent1><a:srgbClr val=\"2060A0\"/>"
    "</a:accent1></a:clrScheme><a:fmtScheme name=\"f\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/>"
    "</a:solidFill><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"><a:tint val=\"50000\"/>"
    "</a:schemeClr></a:gs></a:gsLst></a:gradFill></a:fillStyleLst><a:lnStyleLst><a:ln w=\"6350\"><a:solidFill>"
    "<a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/>"
    "</a:effectStyle><a:effectStyle><a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"20000\" dir=\"5400000\">"
    "<a:schemeClr val=\"phClr\"><a:alpha val=\"40000\"/></a:schemeClr></a:outerShdw></a:effectLst></a:effectStyle>"
    "</a:effectStyleLst></a:fmtScheme></a:themeElements></a:theme>";

}  // namespace

// libFuzzer calls this once before the first input, so the library is not set up again for each
// run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs stay small: the caps under test are of depth and counts.
  if (size > (1u << 16)) return 0;
  fuzz::FuzzBytes in{data, size};
  // The first byte picks the mode: a multiple of 4 sends the rest of the input as raw text, which
  // need not be XML, while other values build a tree of up to seven top-level objects.
  const uint8_t mode = in.Byte();
  std::string tree;
  if (mode % 4 == 0) {
    tree = std::string(reinterpret_cast<const char*>(in.p), in.n);
  } else {
    tree = "<p:spTree>";
    for (int n = in.Byte() % 8; n > 0; --n) tree += Object(in, 0);
    tree += "</p:spTree>";
  }
  OOXML::DrawingPageOptions options;
  options.parts["rId1"] = "not an image";
  options.theme_xml = kTheme;
  Layout::ConversionRunInfo info;
  // Only the address is stored, so info has to outlive the conversion.
  options.run_info = &info;
  try {
    const std::string pdf = OOXML::DrawingMLToPDF(tree, options);
    // A conversion that returns must give a PDF; an empty or shorter string fails the comparison
    // too. The trap is not an exception, so the catch below cannot hide it.
    if (pdf.compare(0, 5, "%PDF-") != 0) __builtin_trap();
  } catch (const Common::Exception&) {
  }
  return 0;
}
