// Input bytes become a w:pict of VML shapes (rectangles, ovals, rounded
// rectangles, lines, polylines, shapes over shape types with formulas and
// paths, WordArt, groups nested past the depth cap) with hostile numbers, converted by
// the Word converter; or the bytes go straight to the VML formula evaluator
// and path reader. Failures must be exceptions of the common family; a
// crash, a hang or unbounded memory is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"
#include "OOXML/DrawingML/VMLShapeType.h"
#include "PDF/Korvane.h"
#include "WordFuzzKit.h"
#include "support/FuzzBytes.h"

using namespace kyv;

namespace {

// Used for lengths, angles, opacities and even names alike, so a unit often lands where none
// belongs, as in a focus of "72pt%".
const char* const kNumbers[] = {"0", "72pt", "1e12pt", "-1e300in", "21600", "-5", "99999999999", "2.5cm", "", "x", "0x7fffffff"};
// Covers missing operands ("sum 1 2"), an unknown operation, a division by zero, a root of a
// negative number and references to nothing: Shape writes at most 11 formulas and one adjust
// value, so @129, #5 and #9 have no target there. @1 to @3 can also name the formula itself or a
// later one.
const char* const kFormulas[] = {"sum #0 0 10800", "prod @0 1 2", "val @129", "sum 1 2", "foo 1 2", "val width",
                                 "sumangle 0 90 0", "sin 100 5898240", "if @1 #9 @2", "ellipse @0 0 0", "mid #0 xcenter",
                                 "atan2 0 0", "sqrt -1", "max #5 @3"};
// Mixes omitted coordinates, commands without operands and an @ without an index. The last path
// has ends near the limit of double: the distance from -1e308 to 1e308 is 2e308, which overflows
// to infinity.
const char* const kPaths[] = {"m,l21600,r,21600e", "m@0@1l@2@3nfem,l21600,r,21600l,21600xe", "m0,0qx@4,@5qy0,0xe",
                              "m10800,at0,0,21600,21600,0,0,0,0xe", "wr@9@9@9@9@9@9@9@9e", "ae@0,@1,@2,@3,@4,@5e",
                              "m0,0c1,2,3,4e", "", "mqxqyqb@", "m1e308,1e308l-1e308,0e"};
// Names, three- and six-digit hex, a name with a bracketed index, a modifier, and "#12", which has
// too few digits.
const char* const kColours[] = {"red", "#f00", "#FF0000", "#fff", "black [3213]", "fill darken(118)", "none", "#12"};

// One byte picks the entry modulo the list length, which must not be 0: byte 25 in the 11 entries
// of kNumbers gives index 3, "-1e300in".
std::string Pick(fuzz::FuzzBytes& in, const char* const* list, size_t n) { return list[in.Byte() % n]; }

// The two margins, width and height are present in each style; left, rotation and flip each depend
// on the low bit of a byte of their own, which is used up even when nothing is added.
std::string Style(fuzz::FuzzBytes& in) {
  std::string s = "position:absolute;margin-left:" + Pick(in, kNumbers, std::size(kNumbers)) +
                  ";margin-top:" + Pick(in, kNumbers, std::size(kNumbers)) + ";width:" +
                  Pick(in, kNumbers, std::size(kNumbers)) + ";height:" + Pick(in, kNumbers, std::size(kNumbers));
  if (in.Byte() & 1) s += ";left:" + Pick(in, kNumbers, std::size(kNumbers));
  if (in.Byte() & 1) s += ";rotation:" + Pick(in, kNumbers, std::size(kNumbers));
  if (in.Byte() & 1) s += ";flip:xy";
  return s;
}

// Returns the markup of one shape, or of a group with its children. The depth bounds the nesting
// and also names the shape types, so siblings at one depth define the same id again: two default
// shapes at depth 0 both write "t0".
std::string Shape(fuzz::FuzzBytes& in, int depth) {
  const std::string paint = " fillcolor=\"" + Pick(in, kColours, std::size(kColours)) + "\" strokecolor=\"" +
                            Pick(in, kColours, std::size(kColours)) + "\" strokeweight=\"" +
                            Pick(in, kNumbers, std::size(kNumbers)) + "\"";
  switch (in.Byte() % 12) {
    case 9:
      return "<v:arc startangle=\"" + Pick(in, kNumbers, std::size(kNumbers)) + "\" endangle=\"" +
             Pick(in, kNumbers, std::size(kNumbers)) + "\" style=\"" + Style(in) + "\"" + paint + "/>";
    // The curve has no width or height in its style, so its extent can come only from its four
    // points.
    case 10:
      return "<v:curve from=\"" + Pick(in, kNumbers, std::size(kNumbers)) + ",0\" control1=\"" +
             Pick(in, kNumbers, std::size(kNumbers)) + "," + Pick(in, kNumbers, std::size(kNumbers)) + "\" control2=\"" +
             Pick(in, kNumbers, std::size(kNumbers)) + ",5\" to=\"" + Pick(in, kNumbers, std::size(kNumbers)) +
             "\" style=\"position:absolute\"" + paint + "/>";
    // The first rectangle has two values and the second has five, where a rectangle takes four. @0
    // is the one formula of this type and @129 names none. The "r" prefix keeps these ids apart
    // from the "t" ids of the default case.
    case 11:
      // A text-box rectangle over formulas, with too few values or too many.
      return "<v:shapetype id=\"r" + std::to_string(depth) + "\" path=\"m,l,21600r21600,l21600,xe\"><v:formulas><v:f eqn=\"" +
             Pick(in, kFormulas, std::size(kFormulas)) + "\"/></v:formulas><v:path textboxrect=\"" +
             Pick(in, kNumbers, std::size(kNumbers)) + ",@0;" + Pick(in, kNumbers, std::size(kNumbers)) + ",,,,@129\"/>"
             "</v:shapetype><v:shape type=\"#r" + std::to_string(depth) + "\" style=\"" + Style(in) + "\"" + paint +
             "><v:textbox><w:txbxContent><w:p><w:r><w:t>t</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape>"
             "<v:image src=\"rId" + Pick(in, kNumbers, std::size(kNumbers)) + "\" style=\"" + Style(in) + "\"/>";
    // The id is the same at each depth, so a shape that omits the type may still find one that
    // another shape of the same pict defined.
    case 8:
      // WordArt over the text-path type, defined here or not at all.
      return std::string(in.Byte() & 1 ? "<v:shapetype id=\"_x0000_t136\" path=\"m@7,l@8e\"><v:textpath on=\"t\"/></v:shapetype>" : "") +
             "<v:shape type=\"#_x0000_t136\" style=\"" + Style(in) + "\"" + paint + "><v:fill type=\"gradient\" color2=\"" +
             Pick(in, kColours, std::size(kColours)) + "\"/><v:textpath style=\"font-family:&quot;" +
             Pick(in, kNumbers, std::size(kNumbers)) + "&quot;\" string=\"" + Pick(in, kNumbers, std::size(kNumbers)) +
             " &lt;&amp;&gt;\"/></v:shape>";
    case 0: {
      // With a shadow whose kind, offsets, colours, opacity, matrix (with
      // its perspective terms) and origin come from the menus.
      static const char* const kKinds[] = {"single", "double", "perspective", "shaperelative", "emboss"};
      // Perspective terms per EMU: Word's own, ones that put the horizon
      // inside the shape, and hostile sizes.
      static const char* const kTerms[] = {"", "-4768371582e-16", "1e-5", "-1", "1e300", "-65536f", "x"};
      // In the matrix, 46340f stands for 46340/65536, about 0.707, and the third entry is left
      // empty; the last two entries are the perspective terms.
      return "<v:rect style=\"" + Style(in) + "\"" + paint + "><v:shadow on=\"" + (in.Byte() & 1 ? "t" : "f") +
             "\" type=\"" + Pick(in, kKinds, std::size(kKinds)) + "\" color=\"" + Pick(in, kColours, std::size(kColours)) +
             "\" color2=\"" + Pick(in, kColours, std::size(kColours)) + "\" opacity=\"" +
             Pick(in, kNumbers, std::size(kNumbers)) + "\" offset=\"" + Pick(in, kNumbers, std::size(kNumbers)) + "," +
             Pick(in, kNumbers, std::size(kNumbers)) + "\" offset2=\"" + Pick(in, kNumbers, std::size(kNumbers)) +
             "\" matrix=\"" + Pick(in, kNumbers, std::size(kNumbers)) + ",46340f,," + Pick(in, kNumbers, std::size(kNumbers)) +
             "," + Pick(in, kTerms, std::size(kTerms)) + "," + Pick(in, kTerms, std::size(kTerms)) + "\" origin=\"" + Pick(in, kNumbers, std::size(kNumbers)) + ",-.5\"/></v:rect>";
    }
    // The middle colour stop has any position from the menu, so the stops need not be in order:
    // 21600 can stand between 0 and 1.
    case 1:
      return "<v:oval style=\"" + Style(in) + "\"" + paint + "><v:fill opacity=\"" + Pick(in, kNumbers, std::size(kNumbers)) +
             "\" type=\"gradient\" color2=\"" + Pick(in, kColours, std::size(kColours)) + "\" angle=\"" +
             Pick(in, kNumbers, std::size(kNumbers)) + "\" focus=\"" + Pick(in, kNumbers, std::size(kNumbers)) +
             "%\" colors=\"0 red;" + Pick(in, kNumbers, std::size(kNumbers)) + " " + Pick(in, kColours, std::size(kColours)) +
             ";1 blue\"/></v:oval>";
    case 2:
      return "<v:roundrect arcsize=\"" + Pick(in, kNumbers, std::size(kNumbers)) + "\" style=\"" + Style(in) + "\"" + paint + "/>";
    case 3:
      return "<v:line from=\"" + Pick(in, kNumbers, std::size(kNumbers)) + "," + Pick(in, kNumbers, std::size(kNumbers)) +
             "\" to=\"" + Pick(in, kNumbers, std::size(kNumbers)) + ",5\" style=\"position:absolute\"" + paint + "/>";
    case 4: {
      std::string points;
      // 0 to 8 values, each followed by a comma: the list may be empty, ends in a comma otherwise,
      // and an odd count leaves an x without its y.
      for (int n = in.Byte() % 9; n > 0; --n) points += Pick(in, kNumbers, std::size(kNumbers)) + ",";
      return "<v:polyline points=\"" + points + "\" style=\"position:absolute\"" + paint + "/>";
    }
    case 5:
      // Stops the recursion: groups can sit at depths 0 to 69, and at depth 70 this kind becomes
      // an ordinary shape instead.
      if (depth < 70) {
        std::string g = "<v:group style=\"" + Style(in) + "\" coordsize=\"" + Pick(in, kNumbers, std::size(kNumbers)) + "," +
                        Pick(in, kNumbers, std::size(kNumbers)) + "\" coordorigin=\"" + Pick(in, kNumbers, std::size(kNumbers)) + ",0\">";
        // Up to 3 children, each one level deeper; a group may also be empty.
        for (int n = in.Byte() % 4; n > 0; --n) g += Shape(in, depth + 1);
        return g + "</v:group>";
      }
      [[fallthrough]];
    // Reached by kinds 6 and 7, and by a group at the depth limit. The type is written before the
    // shape that refers to it by "#t" and the depth.
    default: {
      std::string t = "<v:shapetype id=\"t" + std::to_string(depth) + "\" adj=\"" + Pick(in, kNumbers, std::size(kNumbers)) +
                      "\" path=\"" + Pick(in, kPaths, std::size(kPaths)) + "\"><v:formulas>";
      // 0 to 11 formulas, so the @ references in the path may or may not have a formula behind
      // them.
      for (int n = in.Byte() % 12; n > 0; --n) t += "<v:f eqn=\"" + Pick(in, kFormulas, std::size(kFormulas)) + "\"/>";
      t += "</v:formulas></v:shapetype>";
      // Half of the shapes carry a path of their own besides the one of their type.
      return t + "<v:shape type=\"#t" + std::to_string(depth) + "\" style=\"" + Style(in) + "\"" + paint +
             (in.Byte() & 1 ? " path=\"" + Pick(in, kPaths, std::size(kPaths)) + "\"" : std::string()) +
             "><v:textbox inset=\"" + Pick(in, kNumbers, std::size(kNumbers)) + "\"><w:txbxContent><w:p><w:r><w:t>t</w:t>"
             "</w:r></w:p></w:txbxContent></v:textbox></v:shape>";
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  // A local static is initialised once, on the first input to get here; the comma expression runs
  // the start-up and then yields true.
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  fuzz::FuzzBytes in{data, size};
  const uint8_t mode = in.Byte();
  try {
    // A quarter of the mode values skip the Word converter, so the evaluator and path reader get
    // text that no menu limits.
    if (mode % 4 == 0) {
      // Formulas one a line, then the path after an empty line.
      const std::string text(reinterpret_cast<const char*>(in.p), in.n);
      // Without an empty line the whole text is formulas and the path is empty. For "sum 1 2
      // 3\n\nm@0,0e" the cut is 9 and the path starts at 11.
      const size_t cut = text.find("\n\n");
      OOXML::VMLShapeType type;
      size_t start = 0;
      const std::string formulas = text.substr(0, cut);
      // Using <= keeps an empty last line as a formula: "a\n" gives "a" and "", and empty text
      // gives one empty formula. The cap of 200 bounds the list but still lets @129 have a target.
      while (start <= formulas.size() && type.m_formulas.size() < 200) {
        size_t end = formulas.find('\n', start);
        if (end == std::string::npos) end = formulas.size();
        type.m_formulas.push_back(formulas.substr(start, end - start));
        start = end + 1;
      }
      // The mode is a multiple of 4 here, so the single adjust value runs from 0 to 252000 in
      // steps of 4000.
      type.m_adjust_values = {static_cast<Int32>(mode) * 1000};
      // The formulas and the adjust value must be set before this call, which resolves the
      // references in the path; the result is then parsed as a path.
      const std::string path = type.ResolvePath(cut == std::string::npos ? std::string() : text.substr(cut + 2));
      (void)OOXML::ParseVMLPath(path, 21600, 21600, 1440, 1440);
      return 0;
    }
    std::string pict = "<w:pict>";
    // 0 to 7 top-level shapes; 0 leaves the pict empty.
    for (int n = in.Byte() % 8; n > 0; --n) pict += Shape(in, 0);
    pict += "</w:pict>";
    // Only the prefixes w and v are bound, so markup in Shape that uses another prefix needs its
    // namespace declared here.
    const std::string document =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body><w:p><w:r>" + pict + "</w:r></w:p></w:body></w:document>";
    // Held in a variable because the converter gets only a pointer and a size, which must stay
    // valid throughout the call.
    const std::string bytes = fuzz::WordPackage(document, "", "");
    fuzz::ConvertWordPackage(bytes.data(), bytes.size());
  } catch (const Common::Exception&) {
  }
  return 0;
}
