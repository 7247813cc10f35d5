#include "OOXML/DrawingML/DrawingMLTextWarp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SystemFontProvider.h"
#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Base/DrawingMLColors.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr double kPi = 3.141592653589793;
// Glyphs drawn per body, and flattening steps per curve: WordArt is a few
// words, and hostile text must stay bounded.
constexpr size_t kMaxWarpGlyphs = 2000;
constexpr int kCurveSteps = 8;

enum class Kind {
  kNone, kPlain, kSlantUp, kSlantDown, kFadeRight, kFadeLeft, kFadeUp, kFadeDown, kTriangle, kTriangleInverted,
  kChevron, kChevronInverted, kWave1, kWave2, kDoubleWave1, kWave4, kInflate, kDeflate, kInflateTop, kDeflateTop,
  kInflateBottom, kDeflateBottom, kArchUp, kArchDown, kCircle,
};

struct PresetEntry {
  const char* name;
  Kind kind;
  double adj;  // the default of "adj" (or "adj1")
};

// Arch angles in 1/60000 degree, the rest in 1/100000 of the box.
constexpr PresetEntry kPresets[] = {
    {"textPlain", Kind::kPlain, 50000},         {"textSlantUp", Kind::kSlantUp, 55556},
    {"textSlantDown", Kind::kSlantDown, 44445}, {"textFadeRight", Kind::kFadeRight, 33333},
    {"textFadeLeft", Kind::kFadeLeft, 33333},   {"textFadeUp", Kind::kFadeUp, 33333},
    {"textFadeDown", Kind::kFadeDown, 33333},   {"textTriangle", Kind::kTriangle, 50000},
    {"textTriangleInverted", Kind::kTriangleInverted, 50000},
    {"textChevron", Kind::kChevron, 25000},     {"textChevronInverted", Kind::kChevronInverted, 75000},
    {"textWave1", Kind::kWave1, 12500},         {"textWave2", Kind::kWave2, 12500},
    {"textDoubleWave1", Kind::kDoubleWave1, 6250}, {"textWave4", Kind::kWave4, 6250},
    {"textInflate", Kind::kInflate, 18750},     {"textDeflate", Kind::kDeflate, 18750},
    {"textInflateTop", Kind::kInflateTop, 50000}, {"textDeflateTop", Kind::kDeflateTop, 50000},
    {"textInflateBottom", Kind::kInflateBottom, 50000}, {"textDeflateBottom", Kind::kDeflateBottom, 50000},
    {"textArchUp", Kind::kArchUp, 10800000},    {"textArchDown", Kind::kArchDown, 0},
    {"textCircle", Kind::kCircle, 10800000},
};

const PresetEntry* Find(const std::string& preset) {
  for (const PresetEntry& e : kPresets)
    if (preset == e.name) return &e;
  return nullptr;
}

double Adjust(const PresetEntry& e, const std::map<std::string, double>& adjustments) {
  for (const char* name : {"adj", "adj1"})
    if (auto it = adjustments.find(name); it != adjustments.end() && std::isfinite(it->second)) return it->second;
  return e.adj;
}

// The top and bottom edges of the warp at u: (x, y) of each, box units.
struct Edges {
  double tx, ty, bx, by;
};

Edges EnvelopeAt(Kind kind, double a, double u, double w, double h, double band) {
  const double x = u * w;
  Edges e{x, 0, x, h};
  const double f = std::clamp(a / 100000.0, 0.0, 1.0);
  const double peak = std::fabs(2 * u - 1);  // 1 at the sides, 0 in the middle
  switch (kind) {
    case Kind::kSlantUp: e.ty = f * h * (1 - u), e.by = h - f * h * u; break;
    case Kind::kSlantDown: e.ty = f * h * u, e.by = h - f * h * (1 - u); break;
    case Kind::kFadeRight: e.ty = f * h / 2 * u, e.by = h - f * h / 2 * u; break;
    case Kind::kFadeLeft: e.ty = f * h / 2 * (1 - u), e.by = h - f * h / 2 * (1 - u); break;
    case Kind::kFadeUp: e.tx = f * w / 2 + u * w * (1 - f); break;
    case Kind::kFadeDown: e.bx = f * w / 2 + u * w * (1 - f); break;
    case Kind::kTriangle: e.ty = f * h * peak; break;
    case Kind::kTriangleInverted: e.by = h - (1 - f) * h * peak; break;
    case Kind::kChevron: e.ty = f * h * peak, e.by = h - f * h * (1 - peak); break;
    case Kind::kChevronInverted: e.ty = (1 - f) * h * (1 - peak), e.by = h - (1 - f) * h * peak; break;
    case Kind::kWave1:
    case Kind::kWave2:
    case Kind::kDoubleWave1:
    case Kind::kWave4: {
      // Both edges swing by the amplitude about lines that amplitude in.
      const double amplitude = std::min(f, 0.2) * h;
      const double periods = kind == Kind::kDoubleWave1 || kind == Kind::kWave4 ? 2 : 1;
      const double sign = kind == Kind::kWave1 || kind == Kind::kDoubleWave1 ? -1 : 1;
      const double swing = sign * amplitude * std::sin(2 * kPi * periods * u);
      e.ty = amplitude + swing, e.by = h - amplitude + swing;
      break;
    }
    case Kind::kInflate: e.ty = std::min(f, 0.5) * h * peak * peak, e.by = h - std::min(f, 0.5) * h * peak * peak; break;
    case Kind::kDeflate:
      e.ty = std::min(f, 0.5) * h * (1 - peak * peak), e.by = h - std::min(f, 0.5) * h * (1 - peak * peak);
      break;
    case Kind::kInflateTop: e.ty = (1 - f) * h * peak * peak; break;
    case Kind::kDeflateTop: e.ty = f * h * (1 - peak * peak); break;
    case Kind::kInflateBottom: e.by = h - (1 - f) * h * peak * peak; break;
    case Kind::kDeflateBottom: e.by = h - f * h * (1 - peak * peak); break;
    case Kind::kArchUp:
    case Kind::kArchDown:
    case Kind::kCircle: {
      // The text runs along the ellipse the box holds, between it and an
      // inner one `band` of the way in: tops outward, except on the
      // downward arch, whose tops face the centre.
      const double start = std::fmod(std::fmod(a / 60000.0, 360.0) + 360.0, 360.0);
      double degrees;
      if (kind == Kind::kCircle) {
        degrees = start + 360 * u;
      } else if (kind == Kind::kArchUp) {
        // From the start through the top to its mirror image.
        double sweep = std::fmod(540 - 2 * start + 720, 360.0);
        if (sweep <= 0) sweep = 360;
        degrees = start + sweep * u;
      } else {
        double sweep = std::fmod(2 * start + 180 + 720, 360.0);
        if (sweep <= 0) sweep = 360;
        degrees = start + sweep - sweep * u;
      }
      const double t = degrees * kPi / 180, c = std::cos(t), s = std::sin(t);
      const double rx = w / 2, ry = h / 2, inner = 1 - std::clamp(band, 0.01, 1.0);
      const double ox = rx + rx * c, oy = ry + ry * s, ix = rx + rx * inner * c, iy = ry + ry * inner * s;
      if (kind == Kind::kArchDown) e = Edges{ix, iy, ox, oy};
      else e = Edges{ox, oy, ix, iy};
      break;
    }
    default: break;
  }
  return e;
}

bool IsArch(Kind kind) { return kind == Kind::kArchUp || kind == Kind::kArchDown || kind == Kind::kCircle; }

// A typeface as fontconfig takes it: theme references through the theme,
// else Calibri.
std::string FaceName(const std::optional<std::string>& face, const DrawingContext& ctx) {
  if (face && !face->empty() && face->front() != '+') return *face;
  if (face && !face->empty()) {
    const std::string resolved = ResolveThemeFontName(ctx.theme_fonts, StringRef(*face), StringRef()).ToStdString();
    if (!resolved.empty() && resolved.front() != '+') return resolved;
  }
  return "Calibri";
}

// Code points of UTF-8 text; broken sequences give U+FFFD.
std::vector<UInt32> CodePoints(const std::string& text) {
  std::vector<UInt32> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    UInt32 c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// One glyph of a line, as flattened contours in font units (y up) offset
// by its pen position.
struct PlacedGlyph {
  std::vector<std::vector<std::pair<double, double>>> contours;
};

// A letter as text: its character, pen and advance (outline units), the
// run's size and the request its face answered.
struct TextGlyph {
  UInt32 code = 0;
  size_t line = 0;
  double pen = 0, advance = 0, points = 18;
  size_t font = 0;
};

struct WarpLine {
  std::vector<PlacedGlyph> glyphs;
  double advance = 0;  // font units
  double top = 0, bottom = 0;  // ink extent, font units
  double points = 18;  // the line's largest size
};

// Pieces a segment is cut into: about one per eighth of an em (`em` in the
// outline's units), so the warp can bend long edges while short ones stay
// whole; curves take two at least.
int StepsFor(double length, double em, int least) {
  const double pieces = std::ceil(length / std::max(1.0, em / 8));
  return std::clamp(std::isfinite(pieces) ? static_cast<int>(pieces) : kCurveSteps, least, kCurveSteps);
}

// A glyph's outline flattened into line contours at pen `x`; `em` is the
// size of an em in the outline's units.
void Flatten(const FT::GlyphOutline& outline, double x, double em, PlacedGlyph& out) {
  size_t k = 0;
  double cx = 0, cy = 0;
  const auto pt = [&](size_t i) { return std::pair<double, double>{outline.coords[2 * i] + x, outline.coords[2 * i + 1]}; };
  const size_t points = outline.coords.size() / 2;
  for (UInt8 op : outline.ops) {
    if (op == FT::GlyphOutline::kMoveTo && k < points) {
      out.contours.emplace_back();
      const auto p = pt(k++);
      out.contours.back().push_back(p);
      cx = p.first, cy = p.second;
    } else if (op == FT::GlyphOutline::kLineTo && k < points && !out.contours.empty()) {
      const auto p = pt(k++);
      const int steps = StepsFor(std::hypot(p.first - cx, p.second - cy), em, 1);
      for (int s = 1; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        out.contours.back().emplace_back(cx + (p.first - cx) * t, cy + (p.second - cy) * t);
      }
      cx = p.first, cy = p.second;
    } else if (op == FT::GlyphOutline::kConicTo && k + 1 < points && !out.contours.empty()) {
      const auto c1 = pt(k), p = pt(k + 1);
      k += 2;
      const int steps = StepsFor(std::hypot(c1.first - cx, c1.second - cy) + std::hypot(p.first - c1.first, p.second - c1.second), em, 2);
      for (int s = 1; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps, m = 1 - t;
        out.contours.back().emplace_back(m * m * cx + 2 * m * t * c1.first + t * t * p.first,
                                         m * m * cy + 2 * m * t * c1.second + t * t * p.second);
      }
      cx = p.first, cy = p.second;
    } else if (op == FT::GlyphOutline::kCubicTo && k + 2 < points && !out.contours.empty()) {
      const auto c1 = pt(k), c2 = pt(k + 1), p = pt(k + 2);
      k += 3;
      const int steps = StepsFor(std::hypot(c1.first - cx, c1.second - cy) + std::hypot(c2.first - c1.first, c2.second - c1.second) +
                                     std::hypot(p.first - c2.first, p.second - c2.second),
                                 em, 2);
      for (int s = 1; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps, m = 1 - t;
        out.contours.back().emplace_back(
            m * m * m * cx + 3 * m * m * t * c1.first + 3 * m * t * t * c2.first + t * t * t * p.first,
            m * m * m * cy + 3 * m * m * t * c1.second + 3 * m * t * t * c2.second + t * t * t * p.second);
      }
      cx = p.first, cy = p.second;
    }
  }
}

}  // namespace

bool IsDrawnTextWarp(const std::string& preset) { return Find(preset) != nullptr; }

std::optional<TextLineMeasure> MeasureTextLine(const std::string& family, bool bold, bool italic,
                                               const std::string& text) {
  const std::string name = family.empty() ? std::string("Calibri") : family;
  FontSupport::FontDescription request;
  request.ParseName(StringRef(name.data(), static_cast<UInt32>(name.size())));
  if (bold) request.SetStyleFlags(FontSupport::kWeightBold);
  if (italic) request.SetStyleFlags(FontSupport::kStyleItalic);
  FontSupport::SystemFontProvider provider;
  std::shared_ptr<FT::FreeTypeFace> face;
  try {
    face = provider.GetFace(request, 12 * 64, 72);
    if (!face) face = provider.GetFaceByName(StringRef("Liberation Sans"), 12 * 64, 72);
  } catch (const Common::Exception&) {
    return std::nullopt;
  }
  if (!face) return std::nullopt;
  TextLineMeasure out;
  FT::FreeTypeLockGuard lock;
  const double em = face->GetUnitsPerEm();
  if (!(em > 0)) return std::nullopt;
  size_t count = 0;
  for (UInt32 code : CodePoints(text)) {
    if (++count > kMaxWarpGlyphs) break;
    if (code == '\t') code = ' ';
    if (code < 0x20) continue;
    try {
      out.advance += face->GetGlyphOutline(face->GetGlyphIndex(code)).advance / em;
    } catch (const Common::Exception&) {
      // A glyph FreeType cannot load takes no room.
    }
  }
  // The metrics come in 26.6 pixels of the 12-point face opened above.
  out.line_height =
      (static_cast<double>(face->GetAscender()) - face->GetDescender() + std::max(0, face->GetLineGap())) / (64.0 * 12);
  if (!(out.advance > 0) || !(out.line_height > 0) || !std::isfinite(out.advance)) return std::nullopt;
  return out;
}

std::pair<double, double> WarpPoint(const std::string& preset, const std::map<std::string, double>& adjustments,
                                    double u, double v, double w, double h, double band) {
  const PresetEntry* e = Find(preset);
  const Kind kind = e != nullptr ? e->kind : Kind::kPlain;
  const Edges edges = EnvelopeAt(kind, e != nullptr ? Adjust(*e, adjustments) : 50000, u, w, h, band);
  return {edges.tx + v * (edges.bx - edges.tx), edges.ty + v * (edges.by - edges.ty)};
}

bool DrawWarpedText(const FlowTextBody& body, double w, double h, const Common::Matrix2D& to_page,
                    DrawingContext& ctx, Layout::BasicContentBuffer& out) {
  const PresetEntry* preset = Find(body.m_warp);
  if (preset == nullptr || !body.HasText() || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
    return false;

  // The lines: each paragraph, cut at its breaks; the first run's face
  // and colour for each line.
  struct Piece {
    std::string text;
    FlowDmlRunProperties props;
  };
  std::vector<std::vector<Piece>> lines(1);
  for (const FlowDmlParagraph& para : body.m_paragraphs) {
    if (!lines.back().empty()) lines.emplace_back();
    for (const FlowDmlRun& run : para.runs) {
      if (run.kind == FlowDmlRun::kLineBreak) {
        lines.emplace_back();
        continue;
      }
      if (run.text.empty()) continue;
      FlowDmlRunProperties p = para.default_run_properties.value_or(FlowDmlRunProperties());
      if (run.properties) MergeRunProperties(p, *run.properties);
      lines.back().push_back(Piece{run.text, p});
    }
  }
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::vector<Piece>& l) { return l.empty(); }),
              lines.end());
  if (lines.empty()) return false;
  // An arch takes one line: the text joined.
  if (IsArch(preset->kind) && lines.size() > 1) {
    for (size_t i = 1; i < lines.size(); ++i) {
      lines[0].push_back(Piece{" ", lines[0].back().props});
      lines[0].insert(lines[0].end(), lines[i].begin(), lines[i].end());
    }
    lines.resize(1);
  }

  std::vector<WarpLine> warped;
  Layout::TextEffects effects;
  UInt32 argb = 0;
  bool have_colour = false;
  size_t glyphs = 0;
  std::vector<TextGlyph> letters;
  std::vector<FontSupport::FontDescription> fonts;
  std::map<std::string, size_t> font_slots;
  FontSupport::SystemFontProvider provider;
  for (const std::vector<Piece>& line : lines) {
    WarpLine& wl = warped.emplace_back();
    wl.points = 0;
    bool inked = false;
    for (const Piece& piece : line) {
      if (glyphs >= kMaxWarpGlyphs) break;
      wl.points = std::max(wl.points, std::clamp(piece.props.size.value_or(18.0), 1.0, 4000.0));
      if (!have_colour) {
        FlowSolidFill fill = piece.props.fill ? *piece.props.fill
                             : piece.props.pattern ? piece.props.pattern->m_foreground
                                                   : body.m_font_reference_color.value_or(FlowSolidFill());
        if (fill.IsPresent()) {
          ResolveColor(fill, ctx);
          if (fill.m_resolved) argb = fill.GetARGB() | 0xFF000000u, have_colour = true;
        }
        if (!have_colour) argb = 0xFF000000u, have_colour = true;
        // The first run's gradient and effects paint the whole text, as its
        // colour does.
        if (piece.props.effects) effects = RunTextEffects(*piece.props.effects, ctx);
        if (piece.props.gradient && !piece.props.hollow.value_or(false))
          SetTextGradient(effects, *piece.props.gradient, ctx);
      }
      const std::string name = FaceName(piece.props.latin, ctx);
      const bool bold = piece.props.bold.value_or(false), italic = piece.props.italic.value_or(false);
      const std::string key = name + (bold ? "/b" : "/") + (italic ? "/i" : "/");
      auto cached = ctx.text_warp_faces.find(key);
      if (cached == ctx.text_warp_faces.end()) {
        FontSupport::FontDescription request;
        request.ParseName(StringRef(name.data(), static_cast<UInt32>(name.size())));
        if (bold) request.SetStyleFlags(FontSupport::kWeightBold);
        if (italic) request.SetStyleFlags(FontSupport::kStyleItalic);
        std::shared_ptr<FT::FreeTypeFace> found;
        try {
          found = provider.GetFace(request, 12 * 64, 72);
          if (!found) found = provider.GetFaceByName(StringRef("Liberation Sans"), 12 * 64, 72);
        } catch (const Common::Exception&) {
          found.reset();
        }
        cached = ctx.text_warp_faces.emplace(key, std::move(found)).first;
      }
      const std::shared_ptr<FT::FreeTypeFace> face = std::static_pointer_cast<FT::FreeTypeFace>(cached->second);
      if (!face) continue;
      auto slot = font_slots.find(key);
      if (slot == font_slots.end()) {
        FontSupport::FontDescription request;
        request.ParseName(StringRef(name.data(), static_cast<UInt32>(name.size())));
        if (bold) request.SetStyleFlags(FontSupport::kWeightBold);
        if (italic) request.SetStyleFlags(FontSupport::kStyleItalic);
        fonts.push_back(request);
        slot = font_slots.emplace(key, fonts.size() - 1).first;
      }
      const std::vector<UInt32> codes = CodePoints(piece.props.all_caps.value_or(false) ? [&] {
        std::string s = piece.text;
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
      }()
                                                                                      : piece.text);
      {
        FT::FreeTypeLockGuard lock;
        const double em = std::max<double>(1, face->GetUnitsPerEm());
        // Sizes differ between runs: outlines in 1/1000 em of 1 point
        // times the run's size, so a line mixes them.
        const double scale = 1000.0 / em * std::clamp(piece.props.size.value_or(18.0), 1.0, 4000.0) / 18.0;
        for (UInt32 code : codes) {
          if (glyphs >= kMaxWarpGlyphs) break;
          if (code == '\t') code = ' ';
          if (code < 0x20) continue;
          try {
            const FT::GlyphOutline& outline = face->GetGlyphOutline(face->GetGlyphIndex(code));
            FT::GlyphOutline scaled = outline;
            for (double& c : scaled.coords) c *= scale;
            PlacedGlyph g;
            Flatten(scaled, wl.advance, em * scale, g);
            for (const auto& contour : g.contours)
              for (const auto& [px, py] : contour) {
                if (!inked) wl.top = wl.bottom = py, inked = true;
                wl.top = std::max(wl.top, py), wl.bottom = std::min(wl.bottom, py);
              }
            if (code > 0x20)
              letters.push_back(TextGlyph{code, warped.size() - 1, wl.advance, outline.advance * scale,
                                          std::clamp(piece.props.size.value_or(18.0), 1.0, 4000.0), slot->second});
            wl.advance += outline.advance * scale;
            if (!g.contours.empty()) wl.glyphs.push_back(std::move(g));
            ++glyphs;
          } catch (const Common::Exception&) {
            // A glyph FreeType cannot load is left out.
          }
        }
      }
    }
    if (!inked || wl.advance <= 0) {
      while (!letters.empty() && letters.back().line == warped.size() - 1) letters.pop_back();
      warped.pop_back();
    }
  }
  if (warped.empty()) return false;

  // Lines share the box's height equally; an arch's band is its text's
  // size against the half box, as the text keeps its size along the arc.
  const double half = std::min(w, h) / 2 / 12700;  // points
  double band = 0;
  if (IsArch(preset->kind)) band = std::clamp(warped.front().points * 1.1 / std::max(1.0, half), 0.08, 0.7);
  const size_t n = warped.size();
  // The letters' outlines on the page (1/40 point), each contour closed.
  std::vector<std::vector<std::pair<Int32, Int32>>> contours;
  Int32 left = 0, top = 0, right = 0, bottom = 0;
  // A point of line i's outlines (outline units, y up) on the page.
  const auto on_page = [&](size_t i, double fx, double fy) {
    const WarpLine& line = warped[i];
    const double span = std::max(1e-6, line.top - line.bottom);
    const double u = std::clamp(fx / line.advance, 0.0, 1.0);
    const double v = (static_cast<double>(i) + (line.top - fy) / span) / static_cast<double>(n);
    const auto [bx, by] = WarpPoint(body.m_warp, body.m_warp_adjustments, u, v, w, h, band);
    return std::pair<double, double>{to_page.a * bx + to_page.c * by + to_page.h,
                                     to_page.b * bx + to_page.d * by + to_page.v};
  };
  for (size_t i = 0; i < n; ++i) {
    const WarpLine& line = warped[i];
    for (const PlacedGlyph& g : line.glyphs)
      for (const auto& contour : g.contours) {
        std::vector<std::pair<Int32, Int32>>& placed = contours.emplace_back();
        for (const auto& [fx, fy] : contour) {
          const auto [px, py] = on_page(i, fx, fy);
          const Int32 ix = RoundToInt32(px), iy = RoundToInt32(py);
          if (contours.size() == 1 && placed.empty()) left = right = ix, top = bottom = iy;
          left = std::min(left, ix), right = std::max(right, ix), top = std::min(top, iy), bottom = std::max(bottom, iy);
          placed.emplace_back(ix, iy);
        }
        if (placed.empty()) contours.pop_back();
      }
  }
  if (contours.empty()) return false;

  // The paths are painted with the state set before them, when it next
  // changes: a glow stroked round the letters, the shadow moved by its
  // offset, then the letters in their colour or gradient.
  Int32 at_x = 0, at_y = 0;  // the pen, from the page origin
  const auto pen_to = [&](Int32 x, Int32 y, bool move) {
    const Int32 dx = SaturateToInt32(static_cast<double>(x) - at_x), dy = SaturateToInt32(static_cast<double>(y) - at_y);
    if (move) out.MoveBy(dx, dy);
    else out.LineBy(dx, dy);
    at_x = x, at_y = y;
  };
  // All contours make one path, closed once at the end: a close paints
  // the path, and the fill rule can only cut the letters' counters out of a
  // path that holds them. Each contour runs back to its start.
  const auto trace = [&](Int32 ox, Int32 oy) {
    for (const auto& contour : contours) {
      bool move = true;
      for (const auto& [x, y] : contour) {
        pen_to(SaturateToInt32(static_cast<double>(x) + ox), SaturateToInt32(static_cast<double>(y) + oy), move);
        move = false;
      }
      const auto& [x, y] = contour.front();
      pen_to(SaturateToInt32(static_cast<double>(x) + ox), SaturateToInt32(static_cast<double>(y) + oy), false);
    }
    out.ClosePath();
  };
  out.MoveBy(0, 0);
  out.SetFillRule(Layout::eWindingNonZero);
  out.SetStrokeColor(0);
  if ((effects.glow_color >> 24) != 0 && effects.glow_radius > 0) {
    out.SetFillColor(0);
    out.SetStrokeColor(effects.glow_color);
    out.SetLineWidth(SaturateToInt32(2.0 * effects.glow_radius));
    out.SetLineJoin(Layout::eLineJoinRound);
    trace(0, 0);
    out.SetStrokeColor(0);
  }
  if ((effects.shadow_color >> 24) != 0 && (effects.shadow_dx != 0 || effects.shadow_dy != 0)) {
    out.SetFillColor(effects.shadow_color);
    trace(effects.shadow_dx, effects.shadow_dy);
  }
  if (effects.HasFillGradient()) {
    // The gradient spans the letters' box, from its top-left corner.
    pen_to(left, top, true);
    const Int32 bw = std::max(1, SaturateToInt32(static_cast<double>(right) - left));
    const Int32 bh = std::max(1, SaturateToInt32(static_cast<double>(bottom) - top));
    Layout::Gradient paint = Layout::Gradient::CreateGradientFromBox(
        effects.fill_angle, bw, bh, effects.fill_radial ? Layout::eGradientRadial : Layout::eGradientLinear,
        effects.fill_stops.front().second, effects.fill_stops.back().second);
    paint.m_stops.clear();
    if (effects.fill_stops.front().first > 0) paint.m_stops.push_back({0.0, effects.fill_stops.front().second});
    for (const auto& [at, colour] : effects.fill_stops) paint.m_stops.push_back({at, colour});
    if (effects.fill_stops.back().first < 1) paint.m_stops.push_back({1.0, effects.fill_stops.back().second});
    out.SetFillGradient(paint);
  } else {
    out.SetFillColor(argb);
  }
  trace(0, 0);
  out.SetFillColor(0);
  // The letters once more as text, unseen (no alpha), each mapped by its
  // own matrix onto its drawn outline: along the warped baseline, up to the
  // warped top. The words stay whole for search, copy and reading aloud.
  auto records = std::make_shared<std::vector<FT::cGlyphPos>>();
  records->reserve(letters.size());  // content points into it: it never moves
  Layout::ContentBufferSink& recorder = *out.Recorder();
  for (const TextGlyph& letter : letters) {
    const WarpLine& line = warped[letter.line];
    const double em = 1000.0 * letter.points / 18.0;  // an em of the run, outline units
    const double top = line.top > 0 ? line.top : 0.7 * em;
    const double mid = letter.pen + letter.advance / 2;
    const auto start = on_page(letter.line, letter.pen, 0), end = on_page(letter.line, letter.pen + letter.advance, 0);
    const auto base = on_page(letter.line, mid, 0), cap = on_page(letter.line, mid, top);
    // The glyph drawn at the run's size, in 1/40 point: its advance and
    // its top above the baseline.
    const double wide = letter.advance / em * letter.points * 40, tall = top / em * letter.points * 40;
    if (!(wide > 0) || !(tall > 0)) continue;
    const Common::Matrix2D m((end.first - start.first) / wide, (end.second - start.second) / wide,
                             (base.first - cap.first) / tall, (base.second - cap.second) / tall, 0, 0);
    if (!std::isfinite(m.a) || !std::isfinite(m.b) || !std::isfinite(m.c) || !std::isfinite(m.d) ||
        !std::isfinite(start.first) || !std::isfinite(start.second) || std::fabs(m.a * m.d - m.b * m.c) < 1e-9)
      continue;
    pen_to(RoundToInt32(start.first), RoundToInt32(start.second), true);
    recorder.BeginTransformGroup(StringRef("warped_letter"), m);
    Layout::TextStyleRecord style;
    style.size = RoundToInt32(letter.points * 40);
    style.w6 = 0x00FFFFFF;
    out.SetTextStyle(style);
    out.SetFont(fonts[letter.font], Layout::TextMetrics{}, nullptr);
    records->push_back(FT::cGlyphPos{0, 0, 0, RoundToInt32(wide), static_cast<Int32>(letter.code), 0});
    out.DrawGlyphs(&records->back(), 1);
    recorder.EndTransformGroup(StringRef("warped_letter"));
  }
  if (!records->empty()) ctx.glyph_records.push_back(std::move(records));
  out.MoveBy(SaturateToInt32(-static_cast<double>(at_x)), SaturateToInt32(-static_cast<double>(at_y)));
  return true;
}

}  // namespace OOXML
}  // namespace kyv
