// Free-text appearance: the box filled with /C when it has one, its border,
// the callout line of a FreeTextCallout, and the text (/RC rich text by
// paragraph, else /Contents) at the /DA size and colour, wrapped to the box.
// Text the standard Latin encoding holds is drawn in Helvetica; any other
// gets a font of the document that covers it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Common/CSSColor.h"
#include "Common/Exception.h"
#include "Common/StyleDeclarations.h"
#include "Common/UString.h"
#include "Common/Warn.h"
#include "PDF/Annots/AnnotDA.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/ColorSpace.h"
#include "PDF/Font.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

// Text past this many UTF-16 units is not laid out: no box shows more.
constexpr size_t kMaxTextUnits = 1u << 20;

bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

struct TextStyle {
  double size = 12;
  Annot::Color color;
  std::string family;
};

struct Paragraph {
  std::u16string text;
  TextStyle style;
};

std::u16string Utf16(const std::string& utf8) {
  const UString u(utf8, TextEncoding::kUTF8);
  std::u16string out(reinterpret_cast<const char16_t*>(u.GetBuffer()), u.GetLength());
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// Declarations of a style string onto `style`: font-size in points (or a
// bare number), font-family and color; the rest is not drawn.
void ApplyStyle(const std::string& text, TextStyle& style) {
  const Common::StyleDeclarations decl{StringRef(text.c_str())};
  if (const std::string* size = decl.Find(StringRef("font-size"))) {
    char* end = nullptr;
    const double v = std::strtod(size->c_str(), &end);
    if (end != size->c_str() && std::isfinite(v) && v > 0 && v < 1000) style.size = v;
  }
  if (const std::string* family = decl.Find(StringRef("font-family"))) {
    std::string f = *family;
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.pop_back();
    const size_t comma = f.find(',');
    if (comma != std::string::npos) f.resize(comma);
    f.erase(std::remove(f.begin(), f.end(), '"'), f.end());
    if (!f.empty()) style.family = f;
  }
  const Common::ParsedColor color = decl.GetColor();
  if (color.valid) {
    style.color.count = 3;
    for (int i = 0; i < 3; ++i) style.color.c[i] = color.rgb[i];
  }
}

void AppendCodePoint(std::string& out, unsigned cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 63)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 63)));
    out.push_back(static_cast<char>(0x80 | (cp & 63)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 63)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 63)));
    out.push_back(static_cast<char>(0x80 | (cp & 63)));
  }
}

// The character references and the five named entities XHTML text uses;
// an unknown entity stays as written.
std::string DecodeEntities(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '&') {
      out.push_back(in[i]);
      continue;
    }
    const size_t semi = in.find(';', i);
    if (semi == std::string::npos || semi - i > 10) {
      out.push_back('&');
      continue;
    }
    const std::string name = in.substr(i + 1, semi - i - 1);
    static const struct { const char* name; char ch; } kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& n : kNamed)
      if (name == n.name) {
        out.push_back(n.ch);
        done = true;
      }
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      char* end = nullptr;
      const unsigned long cp = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
      if (end && *end == 0) {
        AppendCodePoint(out, static_cast<unsigned>(std::min(cp, 0x110000ul)));
        done = true;
      }
    }
    if (!done) {
      out.push_back('&');
      continue;
    }
    i = semi;
  }
  return out;
}

// Rich text as free-text annotations carry it (XHTML: body, p, div, span,
// br): one paragraph per block or line break, each in the style in force
// where its text begins. White space collapses as in any XHTML text.
std::vector<Paragraph> ReadRichText(const std::string& rc, const TextStyle& base) {
  std::vector<Paragraph> out;
  std::vector<TextStyle> stack{base};
  std::string text;
  TextStyle para_style = base;
  bool has_text = false;
  auto flush = [&]() {
    std::string t = DecodeEntities(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (has_text || !out.empty()) out.push_back({Utf16(t), para_style});
    text.clear();
    has_text = false;
  };
  for (size_t i = 0; i < rc.size();) {
    if (rc[i] == '<') {
      const size_t close = rc.find('>', i);
      if (close == std::string::npos) break;
      std::string tag = rc.substr(i + 1, close - i - 1);
      i = close + 1;
      if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
      const bool closing = tag[0] == '/';
      const bool self_closing = tag.back() == '/';
      size_t n = closing ? 1 : 0;
      std::string name;
      while (n < tag.size() && tag[n] != ' ' && tag[n] != '/' && tag[n] != '\t' && tag[n] != '\n' &&
             tag[n] != '\r')
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(tag[n++]))));
      const size_t colon = name.find(':');
      if (colon != std::string::npos) name = name.substr(colon + 1);
      const bool block = name == "p" || name == "div";
      if (name == "br") {
        flush();
        continue;
      }
      if (closing) {
        if (block && (has_text || !text.empty())) flush();
        if (stack.size() > 1 && (block || name == "span" || name == "body")) stack.pop_back();
        continue;
      }
      if (block && has_text) flush();
      if (self_closing) continue;
      TextStyle s = stack.back();
      const size_t at = tag.find("style=");
      if (at != std::string::npos && at + 6 < tag.size()) {
        const char quote = tag[at + 6];
        const size_t begin = at + 7;
        const size_t end = tag.find(quote, begin);
        ApplyStyle(DecodeEntities(tag.substr(begin, end == std::string::npos ? std::string::npos : end - begin)), s);
      }
      if (block || name == "span" || name == "body") {
        // Deeply nested markup keeps its last style rather than growing.
        if (stack.size() < 256) stack.push_back(s);
        else stack.back() = s;
      }
      continue;
    }
    const char ch = rc[i++];
    const bool space = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
    if (space) {
      if (has_text && !text.empty() && text.back() != ' ') text.push_back(' ');
      continue;
    }
    if (!has_text) para_style = stack.back();
    has_text = true;
    text.push_back(ch);
    if (text.size() > kMaxTextUnits) break;
  }
  if (has_text) flush();
  return out;
}

// Plain text: one paragraph per line (CR, LF or CR LF).
std::vector<Paragraph> ReadPlainText(const std::u16string& text, const TextStyle& style) {
  std::vector<Paragraph> out;
  std::u16string para;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      out.push_back({para, style});
      para.clear();
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      para.push_back(text[i]);
    }
  }
  out.push_back({para, style});
  return out;
}

// Units the standard Latin encoding writes as themselves.
bool IsLatinText(const std::u16string& text) {
  for (char16_t u : text)
    if (!(u >= 0x20 && u < 0x7F) && !(u >= 0xA0 && u <= 0xFF)) return false;
  return true;
}

// Characters that break without a space: the wide scripts of East Asia.
bool BreaksAnywhere(char16_t u) {
  return (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0xD800 && u <= 0xDBFF);
}

struct TextLine {
  std::u16string text;
  double width = 0;
  const TextStyle* style = nullptr;
};

}  // namespace

std::optional<GeneratedAppearance> GenerateFreeText(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  SDF::Obj* dict = annot.GetSDFObj();
  const Rect rect = annot.GetRect();
  const Rect inner = annot.GetInnerRect();
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  TextStyle base;
  base.color.count = 1;
  ParsedDA da;
  const bool has_da = ParseAnnotDA(annot, da);
  bool da_size = false;
  if (has_da) {
    if (da.font_size > 0 && da.font_size < 1000) {
      base.size = da.font_size;
      da_size = true;
    }
    if (da.font_name != "Helvetica") base.family = da.font_name;
    if (da.has_fill) {
      const Int32 n = da.fill.m_family == ColorSpace::kDeviceGray ? 1
                      : da.fill.m_family == ColorSpace::kDeviceRGB ? 3
                      : da.fill.m_family == ColorSpace::kDeviceCMYK ? 4 : 0;
      if (n > 0) {
        base.color.count = n;
        for (Int32 i = 0; i < n; ++i) base.color.c[i] = da.fill.m_color.Get(i);
      }
    }
  }
  // The default style gives what the appearance string leaves open.
  SDF::Obj* ds = dict->FindObj("DS");
  if (Present(ds) && ds->IsString()) {
    TextStyle from_ds = base;
    ApplyStyle(ds->GetAsPDFText(), from_ds);
    if (!da_size) base.size = from_ds.size;
    if (base.family.empty()) base.family = from_ds.family;
    if (from_ds.color.count == 3) base.color = from_ds.color;
  }
  // The private text colour wins over both.
  SDF::Obj* tc = dict->FindObj("TextColor");
  if (Present(tc) && tc->IsArray() && (tc->Size() == 1 || tc->Size() == 3 || tc->Size() == 4)) {
    Annot::Color c;
    c.count = tc->Size();
    for (Int32 i = 0; i < c.count; ++i) {
      SDF::Obj* e = tc->GetAt(i);
      c.c[i] = Present(e) && e->IsNumber() ? e->GetNumber() : 0;
    }
    base.color = c;
  }
  const Annot::Color text_color = base.color;

  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  const Annot::Color c = annot.GetColor();
  // A cloudy border (/BE) draws the box as a cloud along the inner
  // rectangle, filled and stroked as the plain box is.
  double intensity = 0;
  const bool cloudy = IsCloudy(annot, intensity);
  Rect box = rect;
  if (cloudy) {
    if (c.count > 0) w.SetColor(c, false);
    if (bs.width > 0) {
      w.SetLineWidth(bs.width);
      w.SetDash(bs.dash);
      w.SetColor(text_color, true);
    }
    DrawCloudyRect(w, inner, intensity);
    w.Close();
    w.Op(c.count > 0 && bs.width > 0 ? "B" : c.count > 0 ? "f" : bs.width > 0 ? "S" : "n");
    if (w.HasBox()) {
      Rect cloud = w.Box();
      cloud.Inflate(std::max(0.0, bs.width) / 2);
      box.Union(cloud);
    }
  } else if (c.count > 0) {
    w.SetColor(c, false);
    w.Rect(inner.x1, inner.y1, inner.Width(), inner.Height());
    w.Op("f");
  }
  if (bs.width > 0 && !cloudy) {
    Rect b = inner;
    b.Inflate(-bs.width / 2);
    w.SetLineWidth(bs.width);
    w.SetDash(bs.dash);
    w.SetColor(text_color, true);
    w.Rect(b.x1, b.y1, b.Width(), b.Height());
    w.Op("S");
  }

  // The callout: from the box through the knee to the point of interest,
  // its last half drawn with the /LE ending.
  SDF::Obj* it = dict->FindObj("IT");
  SDF::Obj* cl = dict->FindObj("CL");
  if (Present(it) && it->IsName() && std::strcmp(it->GetName(), "FreeTextCallout") == 0 && Present(cl) &&
      cl->IsArray() && cl->Size() > 3) {
    auto num = [cl](int i) {
      SDF::Obj* e = cl->GetAt(i);
      const double v = Present(e) && e->IsNumber() ? e->GetNumber() : 0;
      return std::isfinite(v) ? v : 0.0;
    };
    const Point p1(num(0), num(1));
    Point p2(num(2), num(3));
    Point p3 = cl->Size() > 5 ? Point(num(4), num(5)) : p2;
    // A knee and end listed the other way round: the end is the point at
    // the box.
    const double d = std::max(std::fabs(p2.x - p3.x), std::fabs(p2.y - p3.y));
    Rect grown = inner;
    grown.Normalize();
    grown.Inflate(d / 10);
    auto inside = [&grown](const Point& p) {
      return p.x >= grown.x1 && p.x <= grown.x2 && p.y >= grown.y1 && p.y <= grown.y2;
    };
    if ((std::fabs(p2.x - p3.x) > 1e-9 || std::fabs(p2.y - p3.y) > 1e-9) && inside(p2) && !inside(p3))
      std::swap(p2, p3);
    const Point m((p1.x + p2.x) / 2, (p1.y + p2.y) / 2);
    const double lw = std::isfinite(bs.width) && bs.width > 0 ? bs.width : 0;
    w.SetLineWidth(lw);
    w.SetDash(bs.dash);
    w.SetColor(text_color, true);
    w.MoveTo(p3.x, p3.y);
    w.LineTo(p2.x, p2.y);
    w.LineTo(m.x, m.y);
    w.Op("S");
    SDF::Obj* le = dict->FindObj("LE");
    const EndingStyle ending =
        Present(le) && le->IsName() ? EndingFromName(le->GetName()) : EndingStyle::kNone;
    // Closed endings over the end pull the line in by its width.
    Point e = p1;
    const double vx = p1.x - m.x, vy = p1.y - m.y, len = std::hypot(vx, vy);
    if (len > 0 && 2 * lw <= len && IsPulledInEnding(ending)) e = Point(p1.x - vx / len * lw, p1.y - vy / len * lw);
    Rect ends = DrawLineEnding(w, m, e, lw, true, ending, false);
    ends.Inflate(lw / 2);
    box.Union(ends);
    for (const Point& p : {p2, p3}) {
      Rect r(p.x, p.y, p.x, p.y);
      r.Inflate(lw / 2);
      box.Union(r);
    }
  }

  // The text: rich text when there is any, else the contents (or the lines
  // a client wrapped itself).
  std::vector<Paragraph> paras;
  SDF::Obj* rc = dict->FindObj("RC");
  const std::string rich = Present(rc) && rc->IsString() ? rc->GetAsPDFText() : "";
  const size_t lead = rich.find_first_not_of(" \t\r\n");
  if (lead != std::string::npos && rich[lead] == '<') {
    paras = ReadRichText(rich, base);
  } else if (lead != std::string::npos) {
    paras = ReadPlainText(Utf16(rich), base);
  } else {
    std::string plain = annot.GetContents();
    const std::string wrapped = annot.GetCustomDataMember("kyv-wrapped-text-lines");
    if (!wrapped.empty()) {
      try {
        plain = CreateContentsFromKyvWrappedTextLines(wrapped);
      } catch (const Common::Exception&) {
        // Malformed wrapped lines leave the contents as they are.
      }
    }
    std::u16string units = Utf16(plain);
    if (units.size() > kMaxTextUnits) units.resize(kMaxTextUnits);
    if (!units.empty()) paras = ReadPlainText(units, base);
  }
  std::u16string all;
  for (const Paragraph& p : paras) all += p.text;

  std::string resources = w.Resources();
  std::vector<std::pair<std::string, SDF::Obj*>> fonts;
  std::string shown;
  std::vector<std::pair<SDF::Obj*, std::string>> fonts_shown;
  if (!all.empty()) {
    // Text beyond the standard Latin encoding gets a font that covers it.
    Font font;
    bool own_font = false;
    if (!IsLatinText(all)) {
      SDF::SDFDoc* doc = dict->GetDoc();
      try {
        if (doc != nullptr) font = CreateFontForText(*doc, base.family.empty() ? "Helv" : base.family, UString(all), 0);
      } catch (const Common::Exception& e) {
        KYV_WARN("font", e.GetMessage());
        font = Font();
      }
      own_font = font.GetSDFObj() != nullptr;
      if (!own_font)
        KYV_WARN("font", "No font covers the free-text annotation's text; characters beyond Latin are drawn as '?'");
    }
    auto advance = [&](char16_t u, double size) {
      if (own_font) return font.GetWidth(u) / 1000 * size;
      return HelveticaWidth(u < 256 ? static_cast<unsigned char>(u) : '?') * size;
    };

    const double pad = 2 + std::max(0.0, bs.width);
    // Text space: the inner rectangle's frame, origin at its lower left.
    const TextBoxLayout frame = LayoutTextBox(inner, 0, 0, 0, false, 0, false);
    const double avail = std::max(1.0, frame.width - 2 * pad);
    std::vector<TextLine> lines;
    // No more lines than the box can show are laid out.
    double room = frame.height + 2 * base.size;
    for (const Paragraph& para : paras) {
      if (room <= 0) break;
      const double size = para.style.size;
      TextLine line;
      line.style = &para.style;
      const std::u16string& t = para.text;
      size_t i = 0;
      while (i < t.size() && room > 0) {
        // The next piece: a word, or one character of a script that breaks
        // anywhere (a surrogate pair stays whole).
        if (t[i] == u' ') {
          ++i;
          continue;
        }
        size_t j = i;
        if (BreaksAnywhere(t[i])) {
          j = i + ((t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size()) ? 2 : 1);
        } else {
          while (j < t.size() && t[j] != u' ' && !BreaksAnywhere(t[j])) ++j;
        }
        const bool spaced = i > 0 && t[i - 1] == u' ' && !line.text.empty();
        double ww = 0;
        for (size_t k = i; k < j; ++k) ww += advance(t[k], size);
        const double space = spaced ? advance(u' ', size) : 0;
        if (!line.text.empty() && line.width + space + ww > avail) {
          lines.push_back(line);
          room -= size * 1.15;
          line.text.clear();
          line.width = 0;
          if (room <= 0) break;
        } else if (spaced) {
          line.text.push_back(u' ');
          line.width += space;
        }
        // A word wider than the box is cut where it fills a line.
        if (line.text.empty() && ww > avail && j - i > 1) {
          size_t k = i;
          double part = 0;
          while (k < j && (k == i || part + advance(t[k], size) <= avail)) part += advance(t[k++], size);
          if (k < j && t[k] >= 0xDC00 && t[k] <= 0xDFFF && k > i + 1) part -= advance(t[--k], size);
          line.text.assign(t, i, k - i);
          line.width = part;
          i = k;
          continue;
        }
        line.text.append(t, i, j - i);
        line.width += ww;
        i = j;
      }
      if (room > 0) {
        lines.push_back(line);
        room -= size * 1.15;
      }
    }

    SDF::Obj* q = dict->FindObj("Q");
    const int align = Present(q) && q->IsNumber() ? static_cast<int>(q->GetNumber()) : 0;
    w.Op("q");
    w.Rect(inner.x1, inner.y1, inner.Width(), inner.Height());
    w.Op("W n");
    const Common::Matrix2D& m = frame.matrix;
    w.Num(m.a);
    w.Num(m.b);
    w.Num(m.c);
    w.Num(m.d);
    w.Num(m.h);
    w.Num(m.v);
    w.Op("cm");
    w.Op("BT");
    const char* font_key = own_font ? "/F0 " : "/Helv ";
    double y = frame.height - pad;
    const TextStyle* current = nullptr;
    for (const TextLine& line : lines) {
      const double size = line.style->size;
      y -= &line == &lines.front() ? size * 0.9 : size * 1.15;
      if (line.style != current) {
        w.SetColor(line.style->color.count > 0 ? line.style->color : text_color, false);
        w.Raw(font_key);
        w.Num(size);
        w.Op("Tf");
        current = line.style;
      }
      const double x = align == 1 ? (frame.width - line.width) / 2 : align == 2 ? frame.width - pad - line.width : pad;
      w.Num(1);
      w.Num(0);
      w.Num(0);
      w.Num(1);
      w.Num(x);
      w.Num(y);
      w.Op("Tm");
      if (own_font) {
        w.Raw(IdentityTextOperator(line.text, shown));
      } else {
        std::string bytes;
        for (char16_t u : line.text) bytes.push_back(u < 256 ? static_cast<char>(u) : '?');
        w.Raw(LiteralTextOperator(bytes));
      }
    }
    w.Op("ET");
    w.Op("Q");
    if (own_font) {
      SDF::Obj* f = font.GetSDFObj();
      SDF::Obj* ref = f->IsIndirect() ? f : static_cast<SDF::Obj*>(f->GetIndirect());
      fonts.emplace_back("F0", ref);
      fonts_shown.emplace_back(ref, shown);
    }
    resources = w.Resources();
    if (!own_font)
      resources += " /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                   "/Encoding /WinAnsiEncoding >> >>";
  }
  return GeneratedAppearance{w.Text(), box, resources, fonts, fonts_shown};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
