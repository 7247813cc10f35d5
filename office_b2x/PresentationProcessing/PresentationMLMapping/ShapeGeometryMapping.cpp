/*
 * Writes the geometry element of a DrawingML shape, either a named preset with its adjust guides
 * or a custom path built from vertex and segment arrays. Both writers read numbered properties
 * from the shape's option table and send elements straight to the XML writer, so Start and End
 * calls have to balance in nesting order. The custom writer falls back to a rectangle preset when
 * an array is absent. FormatNumber also serves the transform code, which needs computed attribute
 * values in the same notation.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"

#include <cmath>
#include <cstdio>

#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/Tools/PresetNames.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/DrawingEnvironment.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

void Guide(b2x_XmlWriter& w, const char* name, const std::string& formula) {
  Start(w, "gd");
  w.WriteAttribute("name", name);
  w.WriteAttribute("fmla", formula);
  End(w);
}

// The callout's offset from the centre in 1/1000 percent, whole percents only.
Int64 CalloutAdjust(UInt32 value) {
  // The operand is signed, and 21600 units make 100 percent. 27000 gives 125, so 75 above the
  // centre and 75000; 5400 gives 25 and -25000. The cast drops the fraction before the factor of
  // 1000.
  const double a = static_cast<double>(static_cast<Int32>(value)) / 21600.0 * 100.0;
  return a >= 50 ? static_cast<Int64>(a - 50) * 1000 : static_cast<Int64>(50 - a) * -1000;
}

void Point(b2x_XmlWriter& w, const OfficeDrawing::PathParser::Point& p) {
  Start(w, "pt");
  w.WriteAttribute("x", std::to_string(p.x));
  w.WriteAttribute("y", std::to_string(p.y));
  End(w);
}

void OnePoint(b2x_XmlWriter& w, const char* element, const OfficeDrawing::PathParser::Point& p) {
  Start(w, element);
  Point(w, p);
  End(w);
}

}  // namespace

std::string FormatNumber(double value) {
  if (std::fabs(value) < 1e-307) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text = buffer;
  // Text with an exponent must leave before zeros are stripped: 1.5e+20 would otherwise lose its
  // last digit and become 1.5e+2.
  if (text.find('e') != std::string::npos) return text;
  if (text.find('.') != std::string::npos) {
    while (text.size() > 1) {
      const char last = text.back();
      if (last == '0') {
        text.pop_back();
        continue;
      }
      if (last == '.' || last == ',') text.pop_back();
      break;
    }
  }
  return text;
}

void WritePresetGeometry(b2x_XmlWriter& w, Int32 shapeType, const OfficeDrawing::ShapeOptions& options) {
  const std::string name = Tools::ShapeTypeToPresetGeometry(shapeType);
  if (name.empty()) return;
  Start(w, "prstGeom");
  w.WriteAttribute("prst", name);
  Start(w, "avLst");
  // Without this property avLst stays empty and the preset's default adjust values apply.
  const auto adjust = OptionValue(options, 0x0147);
  if (name == "roundRect" && adjust) {
    // Rounds down here, while the bentConnector3 case rounds to nearest: 101 * 4.63 is 467.63,
    // which gives 467 here and 468 there.
    Guide(w, "adj", "val " + FormatNumber(std::floor(static_cast<Int32>(*adjust) * 4.63)));
  } else if (name == "wedgeRectCallout" && adjust) {
    Guide(w, "adj1", "val " + std::to_string(CalloutAdjust(*adjust)));
    if (const auto adjust2 = OptionValue(options, 0x0148))
      Guide(w, "adj2", "val " + std::to_string(CalloutAdjust(*adjust2)));
  } else if (name == "bentConnector3" && adjust) {
    Guide(w, "adj1", "val " + std::to_string(static_cast<Int64>(std::nearbyint(static_cast<Int32>(*adjust) * 4.63))));
  }
  End(w);
  End(w);
}

void WriteCustomGeometry(b2x_XmlWriter& w, const OfficeDrawing::ShapeOptions& options) {
  const auto* vertices = options.FindOption(0x0145);
  const auto* segments = options.FindOption(0x0146);
  if (!vertices || !segments) {
    Start(w, "prstGeom");
    w.WriteAttribute("prst", "rect");
    Start(w, "avLst");
    End(w);
    End(w);
    return;
  }
  // Consulted only when the parser yields no segments: 2 and 3 read the points as curves, other
  // values as lines, and 0 and 2 leave the path open.
  const UInt32 shapePath = OptionValue(options, 0x0144).value_or(1);
  OfficeDrawing::PathParser path(segments->opComplex, vertices->opComplex);
  std::vector<OfficeDrawing::PathParser::Point> points = path.m_values;

  Start(w, "custGeom");
  Start(w, "cxnLst");
  for (const auto& p : points) {
    Start(w, "cxn");
    w.WriteAttribute("ang", "0");
    Start(w, "pos");
    w.WriteAttribute("x", std::to_string(p.x));
    w.WriteAttribute("y", std::to_string(p.y));
    End(w);
    End(w);
  }
  End(w);
  Start(w, "rect");
  w.WriteAttribute("l", "0");
  w.WriteAttribute("t", "0");
  w.WriteAttribute("r", "r");
  w.WriteAttribute("b", "b");
  End(w);

  Start(w, "pathLst");
  const Int32 left = static_cast<Int32>(OptionValue(options, 0x0140).value_or(0));
  const Int32 top = static_cast<Int32>(OptionValue(options, 0x0141).value_or(0));
  const Int32 right = static_cast<Int32>(OptionValue(options, 0x0142).value_or(21600));
  const Int32 bottom = static_cast<Int32>(OptionValue(options, 0x0143).value_or(21600));
  for (auto& p : points) {
    // Path coordinates count from the box's own corner. With left 1000 and right 11000, a vertex
    // at 6000 becomes 5000 in a path 10000 wide.
    p.x = static_cast<Int32>(static_cast<Int64>(p.x) - left);
    p.y = static_cast<Int32>(static_cast<Int64>(p.y) - top);
  }
  const std::string width = std::to_string(static_cast<Int64>(right) - left);
  const std::string height = std::to_string(static_cast<Int64>(bottom) - top);
  auto openPath = [&]() {
    Start(w, "path");
    w.WriteAttribute("w", width);
    w.WriteAttribute("h", height);
  };
  openPath();
  if (path.m_segments.empty()) {
    size_t at = 0;
    if (!points.empty()) OnePoint(w, "moveTo", points[at++]);
    if (shapePath == 2 || shapePath == 3) {
      // The first point went to moveTo, and each curve takes three more. Eight points give two
      // curves, and the last point is left out.
      for (; at + 3 <= points.size(); at += 3) {
        Start(w, "cubicBezTo");
        for (size_t k = 0; k < 3; ++k) Point(w, points[at + k]);
        End(w);
      }
    } else {
      for (; at < points.size(); ++at) OnePoint(w, "lnTo", points[at]);
    }
    if (shapePath != 0 && shapePath != 2) {
      Start(w, "close");
      End(w);
    }
  } else {
    // Index of the next unread vertex: lines and moves use one, a curve three, and closing or
    // splitting the path none.
    size_t at = 0;
    for (const auto& segment : path.m_segments) {
      if (at >= points.size()) break;
      switch (segment->m_type) {
        case 0: OnePoint(w, "lnTo", points[at++]); break;
        case 1:
          if (at + 2 < points.size()) {
            Start(w, "cubicBezTo");
            for (size_t k = 0; k < 3; ++k) Point(w, points[at + k]);
            End(w);
            at += 3;
          }
          break;
        case 2: OnePoint(w, "moveTo", points[at++]); break;
        case 3:
          Start(w, "close");
          End(w);
          break;
        case 4:
          // Ends the current path and starts another of the same size, so one path is still open
          // when the loop ends.
          End(w);
          openPath();
          break;
        default: break;
      }
    }
  }
  End(w);
  End(w);
  End(w);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
