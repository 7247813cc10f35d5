// Line appearance: the segment between /L's points, moved by the leader
// length, with its endings, leader lines and the caption (the contents)
// inline or on top of the line.
#include "PDF/Annots/Line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StyleDeclarations.h"
#include "Common/UString.h"
#include "Common/Warn.h"
#include "PDF/Font.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

// A null pointer and a reference whose object has been freed both count as absent, so callers test
// this before they ask for the type.
bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

// A missing, non-numeric or non-finite entry reads as 0, which keeps infinities and NaN out of the
// geometry below.
double NumEntry(const Annot& annot, const char* key) {
  SDF::Obj* o = annot.GetSDFObj()->FindObj(key);
  return Present(o) && o->IsNumber() && std::isfinite(o->GetNumber()) ? o->GetNumber() : 0;
}

double ArrayNum(const Annot& annot, const char* key, int index) {
  SDF::Obj* o = annot.GetSDFObj()->FindObj(key);
  if (!Present(o) || !o->IsArray() || o->Size() <= index) return 0;
  SDF::Obj* e = o->GetAt(index);
  return Present(e) && e->IsNumber() && std::isfinite(e->GetNumber()) ? e->GetNumber() : 0;
}

// A number at the start of a CSS value ("12pt", "1.5"); false when there is
// none, so that a value that is no number keeps the default.
bool ReadCssNumber(const std::string& text, double& out) {
  // strtod stops at the unit, so "12pt" gives 12; when nothing was read, end still equals begin.
  // Zero, negative values and values above 10000 are refused too, and out keeps its old value.
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v) || v <= 0 || v > 1e4) return false;
  out = v;
  return true;
}

// `from` is the index of the attribute's name, and 7 is the length up to and including the opening
// quote. Without a closing quote the rest of the string is taken as the declarations.
void ApplyDeclarations(const std::string& rc, size_t from, LineTextStyle& style) {
  const size_t start = from + 7;  // past style="
  const size_t close = rc.find('"', start);
  const std::string body = rc.substr(start, close == std::string::npos ? std::string::npos : close - start);
  const Common::StyleDeclarations decl{StringRef(body.c_str())};
  if (const std::string* size = decl.Find(StringRef("font-size"))) ReadCssNumber(*size, style.size);
  if (const std::string* family = decl.Find(StringRef("font-family"))) style.family = *family;
  // This has to follow font-size, because a bare factor multiplies the size just read: 12pt with
  // line-height 1.5 gives 18, while "14pt" gives 14.
  if (const std::string* height = decl.Find(StringRef("line-height"))) {
    double v = 0;
    // A factor without unit multiplies the size; a length stands as it is.
    if (ReadCssNumber(*height, v)) style.line_height = height->find("pt") != std::string::npos ? v : v * style.size;
  }
  const Common::ParsedColor color = decl.GetColor();
  if (color.valid) {
    style.color.count = 3;
    for (int i = 0; i < 3; ++i) style.color.c[i] = color.rgb[i];
  }
}

}  // namespace

void ReadLineTextStyle(const Annot& annot, LineTextStyle& style) {
  SDF::Obj* rc_obj = annot.GetSDFObj()->FindObj("RC");
  if (!Present(rc_obj) || !rc_obj->IsString()) return;
  const std::string rc = rc_obj->GetAsPDFText();
  const size_t p = rc.find("<p");
  if (p == std::string::npos) return;
  const size_t first = rc.find("style=\"");
  if (first == std::string::npos || first > p) return;
  ApplyDeclarations(rc, first, style);
  // Applied second, so the paragraph's declarations override those read before it, and a
  // line-height factor here multiplies the size already in effect.
  const size_t own = rc.find("style=\"", p);
  if (own != std::string::npos) ApplyDeclarations(rc, own, style);
}

// Replaces the first two numbers of /L and keeps the others. With no usable array the end point
// becomes 0, 0.
void Line::SetStartPoint(const Point& p) {
  CheckValid("kyv::PDF::Annots::Line::SetStartPoint");
  SDF::Obj* dict = GetSDFObj();
  SDF::Obj* l = dict->FindObj("L");
  std::vector<double> v;
  if (Present(l) && l->IsArray() && l->Size() >= 2) {
    for (int i = 0; i < l->Size(); ++i) {
      SDF::Obj* e = l->GetAt(i);
      v.push_back(Present(e) && e->IsNumber() ? e->GetNumber() : 0);
    }
    v[0] = p.x;
    v[1] = p.y;
  } else {
    v = {p.x, p.y, 0, 0};
  }
  // The old numbers were copied into v beforehand, because the array is now written anew under the
  // same key.
  SDF::Obj* out = dict->PutArray("L");
  for (double x : v) out->PushBackNumber(x);
  IncludePoint(p.x, p.y);
}

void Line::SetEndPoint(const Point& p) {
  CheckValid("kyv::PDF::Annots::Line::SetEndPoint");
  SDF::Obj* dict = GetSDFObj();
  SDF::Obj* l = dict->FindObj("L");
  std::vector<double> v;
  if (Present(l) && l->IsArray())
    for (int i = 0; i < l->Size(); ++i) {
      SDF::Obj* e = l->GetAt(i);
      v.push_back(Present(e) && e->IsNumber() ? e->GetNumber() : 0);
    }
  // Four or more numbers keep the start point and any extras; two or three keep the start and get
  // a new end; with fewer the start becomes 0, 0.
  if (v.size() >= 4) {
    v[2] = p.x;
    v[3] = p.y;
  } else if (v.size() >= 2) {
    v = {v[0], v[1], p.x, p.y};
  } else {
    v = {0, 0, p.x, p.y};
  }
  SDF::Obj* out = dict->PutArray("L");
  for (double x : v) out->PushBackNumber(x);
  IncludePoint(p.x, p.y);
}

bool IsPulledInEnding(EndingStyle s) {
  return s == EndingStyle::kSquare || s == EndingStyle::kCircle || s == EndingStyle::kDiamond ||
         s == EndingStyle::kOpenArrow || s == EndingStyle::kClosedArrow;
}

// Moves an end inward by `distance` when its style is one of the pulled-in ones. With distance 2,
// a line from (0,0) to (10,0) with two such endings becomes (2,0) to (8,0).
void ShortenLineForEndings(Point& start, Point& end, double distance, int mode,
                           EndingStyle start_style, EndingStyle end_style) {
  const double dx = end.x - start.x, dy = end.y - start.y;
  const double len = std::hypot(dx, dy);
  // A line shorter than twice the distance stays as it is, so that the two ends cannot cross. The
  // negated test also catches NaN.
  if (!(len > 0) || len < 2 * distance || !std::isfinite(len)) return;
  const bool move_start = IsPulledInEnding(start_style), move_end = IsPulledInEnding(end_style);
  if (!move_start && !move_end) return;
  // Every direction is pulled in along the line: mode 0 is mode 2.
  if (mode != 0 && mode != 2) return;
  const double ux = dx / len * distance, uy = dy / len * distance;
  if (move_start) start = Point(start.x + ux, start.y + uy);
  if (move_end) end = Point(end.x - ux, end.y - uy);
}

// Works in the order shift by the leaders, caption, line with endings, leader lines, and widens
// `box` at each step that draws. There is no appearance without a stroke colour, two points and a
// measurable length.
std::optional<GeneratedAppearance> GenerateLine(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Annot::Color c = annot.GetColor();
  if (c.count == 0) return std::nullopt;
  const std::vector<Point> l = ReadVertices(annot.GetSDFObj()->FindObj("L"));
  if (l.size() < 2) return std::nullopt;
  Point s = l[0], e = l[1];
  const double dx = e.x - s.x, dy = e.y - s.y, len = std::hypot(dx, dy);
  if (!(len > 1e-9) || !std::isfinite(len)) return std::nullopt;
  // (ux, uy) points along the line and (nx, ny) is that turned a quarter left, so for a line
  // running right a positive offset goes up. Shifting both ends equally below leaves these, dx, dy
  // and len correct.
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;

  double ll = NumEntry(annot, "LL"), llo = NumEntry(annot, "LLO"), lle = NumEntry(annot, "LLE");
  // The offset and the extension follow the sign of the leader length: LL -10, LLO 2, LLE 3 move
  // the line by -12 and extend the leaders by -3.
  if (ll < 0) {
    lle = -lle;
    llo = -llo;
  }
  if (std::fabs(ll) > 0.01 || std::fabs(llo) > 0.01) {
    const double k = ll + llo;
    s = Point(s.x + k * nx, s.y + k * ny);
    e = Point(e.x + k * nx, e.y + k * ny);
  }
  EndingStyle start, end;
  ReadLineEndings(annot, start, end);
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  // A negative or non-finite width becomes 1, while 0 is kept.
  const double w = std::isfinite(bs.width) && bs.width >= 0 ? bs.width : 1;
  const Annot::Color ic = annot.GetInteriorColor();
  Rect box(s.x, s.y, s.x, s.y);

  ContentWriter out;
  out.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  std::string resources;
  std::vector<std::pair<std::string, SDF::Obj*>> caption_fonts;
  std::vector<std::pair<SDF::Obj*, std::string>> caption_shown;
  SDF::Obj* cap = annot.GetSDFObj()->FindObj("Cap");
  const bool caption = Present(cap) && cap->IsBool() && cap->GetBool();
  bool gap = false, outside = false;
  Point a1, a2;
  if (caption) {
    UString caption_text(annot.GetContents(), TextEncoding::kUTF8);
    std::vector<UInt32> units;
    // Trailing zero units are dropped afterwards, so they neither widen the caption nor get
    // written.
    for (Int32 i = 0; i < static_cast<Int32>(caption_text.GetLength()); ++i) units.push_back(caption_text.GetBuffer()[i]);
    while (!units.empty() && units.back() == 0) units.pop_back();
    bool ascii = true;
    for (UInt32 u : units) ascii = ascii && u < 0x80;
    std::string text;
    if (ascii)
      for (UInt32 u : units) text.push_back(static_cast<char>(u));
    LineTextStyle style;
    ReadLineTextStyle(annot, style);
    const double f = style.size, line_height = style.line_height;
    // Text beyond ASCII gets a font that covers it; Helvetica serves the rest.
    Font font;
    if (!ascii) {
      SDF::SDFDoc* doc = annot.GetSDFObj()->GetDoc();
      // A font that cannot be made costs only a warning: the caption then falls back to an ASCII
      // conversion set in Helvetica.
      try {
        if (doc != nullptr)
          font = CreateFontForText(*doc, style.family, UString(std::u16string(units.begin(), units.end())), 0);
      } catch (const Common::Exception& e) {
        KYV_WARN("font", e.GetMessage());
        font = Font();
      }
      if (font.GetSDFObj() == nullptr)
        text = UString(std::u16string(units.begin(), units.end())).ConvertToAscii(true);
    }
    const bool own_font = font.GetSDFObj() != nullptr;
    double tw = 0;
    if (own_font) {
      // Font widths come in thousandths of the size, HelveticaWidth as a fraction of it, hence the
      // division here only.
      for (UInt32 u : units) tw += font.GetWidth(u) / 1000 * f;
    } else {
      for (unsigned char ch : text) tw += HelveticaWidth(ch) * f;
    }
    const double descent = 0.207 * f;  // Helvetica's depth below the baseline
    const double h_r = 1.2 * f;
    const double o0 = -0.4 * descent;
    // The share of the line that lies before a centred caption: length 100 and text 40 give 0.3.
    // It is negative when the text is longer than the line.
    const double k = (len - tw) * 0.5 / len;
    const Point p(s.x + k * dx, s.y + k * dy);
    const double h = ArrayNum(annot, "CO", 0), v = ArrayNum(annot, "CO", 1);
    SDF::Obj* cp = annot.GetSDFObj()->FindObj("CP");
    const bool top = Present(cp) && cp->IsName() && std::strcmp(cp->GetName(), "Top") == 0;
    double off;
    if (top) {
      // Vertical offsets smaller than 4 count as none on top of the line; larger ones lose 4.5, so
      // 10 gives 5.5. A thick line or a caption as wide as the line adds two line widths of
      // clearance.
      const double vp = std::fabs(v) < 4 ? 0 : v - 4.5;
      const double base = vp == 0 && (tw >= len || w >= 4) ? 1.894 + 2 * w : 1.894;
      off = base + vp;
    } else if (tw < len && (len - tw - 2 * std::fabs(h)) / std::max(1.0, w) >= 26 && o0 + v <= 0 &&
               h_r + o0 + v >= 0) {
      // The line opens around the caption when at least 26 line widths remain beside it and the
      // text still straddles the line. Length 100 and text 40 leave 60: enough at width 1, but at
      // width 3 that is only 20 widths.
      gap = true;
      double vv = v;
      // Raises the text by half a unit for each unit of line height beyond the size, at most three
      // times, then takes half of the remainder off. Size 9 and line height 11 add 1; line height
      // 16 adds 1.5 and takes off 2.
      for (double y = f; line_height > y;) {
        if (y - f >= 3) {
          vv -= (line_height - y) * 0.5;
          break;
        }
        y += 1;
        vv += 0.5;
      }
      off = o0 + vv;
    } else if (v == 0 && h == 0) {
      // The caption clears the leader extension, and goes to the other side when the leaders do.
      // With size 9 and width 1, LLE 3 gives 6.894, or -12.106 when LL is negative.
      off = ll < 0 ? 1.894 + lle - f - 2 * w : 1.894 + lle + 2 * w;
      outside = start == end && (start == EndingStyle::kOpenArrow || start == EndingStyle::kClosedArrow);
    } else {
      off = o0 + v;
    }
    const double ox = p.x + off * nx + h * ux, oy = p.y + off * ny + h * uy;
    if (gap && k >= 0 && !text.empty()) {
      // The gap's edges stay one line width away from the text and shift with it. On a line from 0
      // to 100 with text 40 and width 1 they lie at 29 and 71.
      a1 = Point(s.x + k * dx - w * ux + h * ux, s.y + k * dy - w * uy + h * uy);
      a2 = Point(e.x - k * dx + w * ux + h * ux, e.y - k * dy + w * uy + h * uy);
    } else {
      gap = false;
    }
    // The q and Q around the caption keep its colour and text state away from the line drawn
    // later.
    out.Op("q");
    out.Op("BT");
    out.Raw(own_font ? "/F0 " : "/Helv ");
    out.Num(f);
    out.Op("Tf");
    if (style.color.count == 3)
      out.SetColor(style.color, false);
    else
      out.Op("0 g");
    // The text matrix turns the caption to the line's direction and puts its origin at (ox, oy).
    out.Num(ux);
    out.Num(uy);
    out.Num(-uy);
    out.Num(ux);
    out.Num(ox);
    out.Num(oy);
    out.Op("Tm");
    std::string shown;
    if (own_font)
      out.Raw(IdentityTextOperator(std::u16string(units.begin(), units.end()), shown));
    else
      out.Raw(LiteralTextOperator(text));
    out.Op("ET");
    out.Op("Q");
    // The caption's box, turned with the line.
    const double corners[4][2] = {{0, -descent}, {tw, -descent}, {tw, h_r - descent}, {0, h_r - descent}};
    for (const auto& q : corners)
      box.IncludePoint(ox + q[0] * ux - q[1] * uy, oy + q[0] * uy + q[1] * ux);
    if (own_font) {
      SDF::Obj* dict = font.GetSDFObj();
      SDF::Obj* ref = dict->IsIndirect() ? dict : static_cast<SDF::Obj*>(dict->GetIndirect());
      // The name must match the one written before Tf; the font object travels in the result
      // beside the resource text.
      caption_fonts.emplace_back("F0", ref);
      caption_shown.emplace_back(ref, shown);
    } else {
      resources = " /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  "/Encoding /WinAnsiEncoding >> >>";
    }
  }

  out.SetLineWidth(w);
  out.SetDash(bs.dash);
  out.SetColor(ic, false);
  out.SetColor(c, true);
  // Done after the caption branch, whose gap is measured from the unshortened points.
  if (!caption) ShortenLineForEndings(s, e, w, 0, start, end);
  const bool fill = ic.count > 0;
  if (outside) {
    // The endings start 20 units beyond the line, so that the two arrows point inward at s and e.
    box.Union(DrawLineEnding(out, Point(s.x - 20 * ux, s.y - 20 * uy), s, w, true, start, fill));
    box.Union(DrawLineEnding(out, Point(e.x + 20 * ux, e.y + 20 * uy), e, w, true, end, fill));
  } else if (gap) {
    box.Union(DrawLineEnding(out, a1, s, w, true, start, fill));
    box.Union(DrawLineEnding(out, a2, e, w, true, end, fill));
  } else {
    box.Union(DrawLineEnding(out, s, e, w, true, end, fill));
    box.Union(DrawLineEnding(out, e, s, w, false, start, fill));
  }
  if (std::fabs(ll) > 0.01 || std::fabs(lle) > 0.01) {
    // s and e already include LL + LLO, so going back by LL leaves the LLO gap at the original
    // points. For a horizontal line at height 0, LL 10, LLO 2 and LLE 3 give leaders from 2 to 15.
    const Point pts[4] = {Point(s.x - ll * nx, s.y - ll * ny), Point(s.x + lle * nx, s.y + lle * ny),
                          Point(e.x - ll * nx, e.y - ll * ny), Point(e.x + lle * nx, e.y + lle * ny)};
    out.MoveTo(pts[0].x, pts[0].y);
    out.LineTo(pts[1].x, pts[1].y);
    out.MoveTo(pts[2].x, pts[2].y);
    out.LineTo(pts[3].x, pts[3].y);
    out.Op("S");
    // Half a line width around each leader end makes room for the stroke.
    for (const Point& p : pts) {
      box.IncludePoint(p.x - w / 2, p.y - w / 2);
      box.IncludePoint(p.x + w / 2, p.y + w / 2);
    }
  }
  return GeneratedAppearance{out.Text(), box, out.Resources() + resources, caption_fonts, caption_shown};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
