/*
 * Reads the appearance stream of a free-text annotation element by element, tallies its fonts,
 * sizes and colours in a StyleStatistics, and builds the style from the highest counts.
 * StyleFromAppearance finds the stream and the scale, Collect fills the maps while it descends
 * into forms, and MostFrequent picks the winners once reading is over. The winners are pointers
 * into the maps, so the statistics must outlive them.
 */
#include "PDF/Annots/StyleFromAppearance.h"

#include <cmath>
#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "PDF/Annot.h"
#include "PDF/Color/AnnotColorCompare.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

// Forms inside forms are followed this deep at most.
constexpr int kMaxFormDepth = 16;

// The vertical scale of M split into rotation, scale and shear; 1 when M
// does not split.
double VerticalScale(const Common::Matrix2D& m) {
  const double sx = std::sqrt(m.a * m.a + m.b * m.b);
  // The negated test also catches a NaN scale, not just zero.
  if (!(sx > 0)) return 1;
  // Determinant over horizontal scale: a = 2, d = 3, b = c = 0 gives 6 / 2 = 3. A mirroring matrix
  // gives a negative value, which Collect drops with fabs.
  return (m.a * m.d - m.b * m.c) / sx;
}

// An empty result means there is no single colour to name, as with a pattern; Collect leaves such
// colours uncounted.
std::string ColourText(const GState::ColorSide& side) {
  if (side.m_space.IsNull() || side.m_family == ColorSpace::kPattern) return std::string();
  ColorPoint c(side.m_color.Get(0), side.m_color.Get(1), side.m_color.Get(2),
               side.m_color.Get(3));
  return ColorToHex(c, side.m_space);
}

// Null for an empty map. The strict comparison lets the first key in map order win a tie: sizes
// 10, 12 and 14 counted 2, 3 and 3 times give 12.
template <typename K>
const K* MostFrequent(const std::map<K, Int32>& counts) {
  const K* best = nullptr;
  Int32 most = 0;
  for (const auto& [key, count] : counts) {
    if (count > most) {
      most = count;
      best = &key;
    }
  }
  return best;
}

void Collect(ElementReaderImpl& reader, StyleStatistics& stats, double scale, int depth) {
  while (Element* e = reader.Next()) {
    const GState& gs = *e->GetGState();
    switch (e->GetType()) {
      case Element::e_text: {
        ++stats.fonts[gs.GetFontDict()];
        // The size as drawn: a font size of 1 under a text matrix scaled by 12 counts as 12, not
        // 1.
        const double size = std::fabs(gs.GetFontSize() * VerticalScale(e->GetCTM()) * scale *
                                      VerticalScale(e->GetTextMatrix()));
        ++stats.sizes[size];
        const std::string colour = ColourText(gs.GetFill());
        if (!colour.empty()) ++stats.text_colours[colour];
        break;
      }
      case Element::e_path: {
        const UInt8* ops = e->GetPathTypes();
        for (Int32 i = 0; ops && i < e->GetPathTypesCount(); ++i) {
          // Counted per rectangle, so a path of three filled rectangles adds three to its fill
          // colour.
          if (ops[i] != Element::e_rect) continue;
          if (e->IsFilled()) {
            const std::string c = ColourText(gs.GetFill());
            if (!c.empty()) ++stats.rect_fill_colours[c];
          }
          if (e->IsStroked()) {
            const std::string c = ColourText(gs.GetStroke());
            if (!c.empty()) ++stats.rect_stroke_colours[c];
          }
        }
        break;
      }
      case Element::e_form:
        if (depth >= kMaxFormDepth) break;
        try {
          reader.FormBegin();
        } catch (const Common::Exception&) {
          // Leaves the switch before End, since no form was opened; Begin and End calls stay
          // paired.
          break;  // refused: too deep or drawing itself
        }
        Collect(reader, stats, scale, depth + 1);
        reader.End();
        break;
      default:
        break;
    }
  }
}

}  // namespace

void CollectStyleStatistics(ElementReaderImpl& reader, StyleStatistics& stats, double scale) {
  Collect(reader, stats, scale, 0);
}

bool StyleFromAppearance(const Annot& annot, std::string& style, std::string& colour,
                         bool unscaled) {
  try {
    if (!annot.IsValid() || annot.GetType() != Annot::e_FreeText) return false;
    SDF::Obj* ap = annot.GetAppearance();
    if (!ap || ap->IsFree() || !ap->IsStream()) return false;
    Rect r = annot.GetRect();
    r.Normalize();
    Rect b;
    SDF::Obj* bbox = ap->FindObj("BBox");
    if (SDF::Obj::IsArray(bbox) && bbox->Size() >= 4) {
      b.Set(bbox->GetAt(0)->GetNumber(), bbox->GetAt(1)->GetNumber(),
            bbox->GetAt(2)->GetNumber(), bbox->GetAt(3)->GetNumber());
      b.Normalize();
    }
    double scale = 1;
    const double rs = r.Width() + r.Height(), bs = b.Width() + b.Height();
    // Compares half perimeters: a 200 x 100 rectangle over a 100 x 50 box gives 300 / 150 = 2, so
    // 12 point text counts as 24. An empty rectangle or box keeps 1.
    if (!unscaled && rs > 0 && bs > 0) scale = rs / bs;

    StyleStatistics stats;
    {
      ElementReaderImpl reader;
      reader.Begin(ap, ap->FindObj("Resources"), nullptr);
      CollectStyleStatistics(reader, stats, scale);
      reader.End();
    }
    if (!stats.fonts.empty() && !stats.sizes.empty()) {
      SDF::Obj* font = *MostFrequent(stats.fonts);
      std::string name;
      SDF::Obj* base = SDF::Obj::IsDict(font) ? font->FindObj("BaseFont") : nullptr;
      if (SDF::Obj::IsName(base)) name = base->GetName();
      // Embedded subsets carry a tag before the name: "ABCDEF+Helvetica" becomes "Helvetica".
      const size_t plus = name.find('+');
      if (plus != std::string::npos) name.erase(0, plus + 1);
      // The small addition keeps a size just under a whole number from being cut down: 11.995
      // gives 12, while 11.5 still gives 11.
      const double size = *MostFrequent(stats.sizes) + 0.01;
      // Converting a double outside the range of unsigned is undefined, so such sizes, and NaN,
      // become 0.
      const unsigned whole = size > 0 && size < 4294967295.0 ? static_cast<unsigned>(size) : 0;
      style = "font: " + name + " " + std::to_string(whole) + "pt;";
      if (const std::string* c = MostFrequent(stats.text_colours)) {
        style += "color: " + *c;
      } else if (const std::string* s = MostFrequent(stats.rect_stroke_colours)) {
        style += "color: " + *s;
      } else {
        style += "color:#FF0000";
      }
    }
    SDF::Obj* q = annot.GetSDFObj()->FindObj("Q");
    const double quadding = SDF::Obj::IsNumber(q) ? q->GetNumber() : 0;
    if (quadding == 1) style += ";text-align:center";
    if (quadding == 2) style += ";text-align:right";
    // Just a real text colour is handed out; the stroke colour and the red used as fallbacks above
    // go into the style alone.
    if (const std::string* c = MostFrequent(stats.text_colours)) colour = *c;
    return true;
  } catch (const Common::Exception&) {
    return false;
  }
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
