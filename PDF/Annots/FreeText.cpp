// Free-text appearance: the box filled with /C when it has one, its border,
// and the contents in Helvetica at the /DA size and colour, wrapped to the
// box. Rich text styles, callout lines and other fonts are not drawn.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "PDF/Annots/AnnotDA.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/ColorSpace.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

// UTF-8 to the single bytes of the standard Latin encoding; what it lacks
// becomes '?'.
std::string ToLatin1(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const unsigned char b = in[i];
    unsigned cp = b;
    size_t n = 1;
    if (b >= 0xF0) { cp = b & 7; n = 4; }
    else if (b >= 0xE0) { cp = b & 15; n = 3; }
    else if (b >= 0xC0) { cp = b & 31; n = 2; }
    for (size_t k = 1; k < n && i + k < in.size(); ++k) cp = (cp << 6) | (in[i + k] & 63);
    i += n;
    if (cp == 0) continue;
    out.push_back(cp < 256 ? static_cast<char>(cp) : '?');
  }
  return out;
}

}  // namespace

std::optional<GeneratedAppearance> GenerateFreeText(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Rect rect = annot.GetRect();
  const Rect inner = annot.GetInnerRect();
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  double size = 12;
  Annot::Color text_color;
  text_color.count = 1;
  ParsedDA da;
  if (ParseAnnotDA(annot, da)) {
    if (da.font_size > 0 && da.font_size < 1000) size = da.font_size;
    if (da.has_fill) {
      const Int32 n = da.fill.m_family == ColorSpace::kDeviceGray ? 1
                      : da.fill.m_family == ColorSpace::kDeviceRGB ? 3
                      : da.fill.m_family == ColorSpace::kDeviceCMYK ? 4 : 0;
      if (n > 0) {
        text_color.count = n;
        for (Int32 i = 0; i < n; ++i) text_color.c[i] = da.fill.m_color.Get(i);
      }
    }
  }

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
  const std::string text = ToLatin1(annot.GetContents());
  if (!text.empty()) {
    const double pad = 2 + std::max(0.0, bs.width);
    const double avail = std::max(1.0, inner.Width() - 2 * pad);
    // Lines split at line breaks, then wrapped at spaces to the box.
    std::vector<std::string> lines;
    std::string para;
    auto wrap = [&](const std::string& p) {
      std::string line;
      double lw = 0;
      size_t i = 0;
      while (i <= p.size()) {
        size_t sp = p.find(' ', i);
        if (sp == std::string::npos) sp = p.size();
        const std::string word = p.substr(i, sp - i);
        double ww = 0;
        for (unsigned char ch : word) ww += HelveticaWidth(ch) * size;
        const double space = line.empty() ? 0 : HelveticaWidth(' ') * size;
        if (!line.empty() && lw + space + ww > avail) {
          lines.push_back(line);
          line = word;
          lw = ww;
        } else {
          if (!line.empty()) line += ' ';
          line += word;
          lw += space + ww;
        }
        i = sp + 1;
      }
      lines.push_back(line);
    };
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        wrap(para);
        para.clear();
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        para.push_back(text[i]);
      }
    }
    wrap(para);
    w.Op("q");
    w.Rect(inner.x1, inner.y1, inner.Width(), inner.Height());
    w.Op("W n");
    w.Op("BT");
    w.SetColor(text_color, false);
    w.Raw("/Helv ");
    w.Num(size);
    w.Op("Tf");
    w.Num(inner.x1 + pad);
    w.Num(inner.y2 - pad - size * 0.9);
    w.Op("Td");
    w.Num(size * 1.15);
    w.Op("TL");
    const double fit = inner.Height() / (size * 1.15);
    const size_t max_lines = std::isfinite(fit) ? static_cast<size_t>(std::min(fit, 1e4)) + 2 : 2;
    for (size_t i = 0; i < lines.size() && i < max_lines; ++i) {
      std::string esc;
      for (char ch : lines[i]) {
        if (ch == '(' || ch == ')' || ch == '\\') esc.push_back('\\');
        esc.push_back(ch);
      }
      w.Raw("(" + esc + ") Tj\n");
      w.Op("T*");
    }
    w.Op("ET");
    w.Op("Q");
  }
  std::string resources = w.Resources();
  resources += " /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
               "/Encoding /WinAnsiEncoding >> >>";
  return GeneratedAppearance{w.Text(), box, resources};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
