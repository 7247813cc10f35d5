#include "PDF/Text/GlyphBboxCache.h"

#include <algorithm>
#include <memory>

#include "Common/Matrix2D.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Element.h"
#include "PDF/Font.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/GState.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// The matrix from glyph space to text space.
Common::Matrix2D GlyphToText(const Font& font) {
  if (font.GetType() == Font::e_Type3) {
    if (auto* type3 = dynamic_cast<Type3Font*>(font.GetFontImpl())) {
      const auto& m = type3->GetFontMatrix();
      return Common::Matrix2D(m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    return Common::Matrix2D(0.001, 0, 0, 0.001, 0, 0);
  }
  const double upem = font.GetUnitsPerEm() > 0 ? font.GetUnitsPerEm() : 1000;
  return Common::Matrix2D(1 / upem, 0, 0, -1 / upem, 0, 0);
}

bool Find(std::map<SDF::Obj*, std::map<UInt32, Rect>>& boxes, SDF::Obj* font, UInt32 code, Rect& box) {
  auto f = boxes.find(font);
  if (f == boxes.end()) return false;
  auto c = f->second.find(code);
  if (c == f->second.end()) return false;
  box = c->second;
  return true;
}

void Corners(const Common::Matrix2D& m, Rect& r) {
  m.TransformPoint(r.x1, r.y1);
  m.TransformPoint(r.x2, r.y2);
}

}  // namespace

GlyphBboxCache& GlyphBboxCache::ForDocument(SDF::SDFDoc& doc) {
  SDF::DocImpl* impl = doc.GetImpl();
  static std::mutex creation;
  std::lock_guard<std::mutex> guard(creation);
  if (!impl->m_glyph_box_cache) impl->m_glyph_box_cache = std::make_shared<GlyphBboxCache>();
  return *static_cast<GlyphBboxCache*>(impl->m_glyph_box_cache.get());
}

bool GlyphBboxCache::FindOutlineBox(SDF::Obj* font, UInt32 code, Rect& box) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return Find(m_outline, font, code, box);
}

bool GlyphBboxCache::FindWidthBox(SDF::Obj* font, UInt32 code, Rect& box) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return Find(m_width_only, font, code, box);
}

void GlyphBboxCache::StoreOutlineBox(SDF::Obj* font, UInt32 code, const Rect& box) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_outline[font].emplace(code, Rect(box.x1, box.y1, box.x2, box.y2));
}

void GlyphBboxCache::StoreWidthBox(SDF::Obj* font, UInt32 code, const Rect& box) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_width_only[font].emplace(code, Rect(box.x1, box.y1, box.x2, box.y2));
}

void GlyphBboxCache::GrowUnion(SDF::Obj* font, const Rect& box) {
  std::lock_guard<std::mutex> guard(m_mutex);
  auto [it, added] = m_union.emplace(font, Rect());
  if (added)
    it->second = Rect(box.x1, box.y1, box.x2, box.y2);
  else
    it->second.Union(box);
}

Rect GlyphBboxCache::GetUnion(SDF::Obj* font) {
  std::lock_guard<std::mutex> guard(m_mutex);
  auto it = m_union.find(font);
  return it == m_union.end() ? Rect() : it->second;
}

bool GlyphBboxCache::CreateGlyphBBox(const Font& font, UInt32 code, Rect& box, bool keep_blank_outlines) {
  SDF::Obj* dict = font.GetSDFObj();
  if (FindOutlineBox(dict, code, box)) return true;
  if (FindWidthBox(dict, code, box)) return false;
  // The outline's box in glyph units (y down).
  box = Rect();
  bool tight = false;
  if (const FT::GlyphOutline* outline = font.GetGlyphOutline(code)) {
    const std::vector<double>& c = outline->coords;
    if (c.size() >= 2 && (outline->has_outline || keep_blank_outlines)) {
      double x1 = c[0], x2 = c[0], y1 = -c[1], y2 = -c[1];
      for (size_t i = 0; i + 1 < c.size(); i += 2) {
        x1 = std::min(x1, c[i]);
        x2 = std::max(x2, c[i]);
        y1 = std::min(y1, -c[i + 1]);
        y2 = std::max(y2, -c[i + 1]);
      }
      box = Rect(x1, y1, x2, y2);
      tight = true;
    }
  }
  double w = font.GetWidth(code) / 1000.0, zero = 0;
  GlyphToText(font).Inverse().TransformPoint(w, zero);
  box.x1 = 0;
  box.x2 = std::max(box.x2, w);
  if (tight) {
    StoreOutlineBox(dict, code, box);
    GrowUnion(dict, box);
  } else {
    StoreWidthBox(dict, code, box);
  }
  return tight;
}

CharIterator::CharIterator(const Element& element) {
  if (element.GetType() != Element::e_text) return;
  m_remaining = element.GetCharCount();
  mp_pos = element.GetCharPositions();
  mp_lengths = element.GetCharCodeLengths();
  mp_bytes = element.GetTextData();
  const Int32 size = element.GetTextDataSize();
  mp_end = mp_bytes != nullptr ? mp_bytes + std::max<Int32>(size, 0) : nullptr;
  if (mp_pos == nullptr || mp_bytes == nullptr) m_remaining = 0;
  if (m_remaining > 0) Refresh();
}

void CharIterator::Refresh() {
  m_x = mp_pos[0];
  m_y = mp_pos[1];
  m_length = mp_lengths != nullptr ? *mp_lengths : 1;
  if (m_length < 1 || m_length > 4 || mp_bytes + m_length > mp_end) {
    // Codes past the data end the walk.
    m_length = 1;
    if (mp_bytes >= mp_end) {
      m_remaining = 0;
      return;
    }
  }
  if (m_length == 4) {
    const UInt32 high = (mp_bytes[0] << 8) | mp_bytes[1];
    const UInt32 low = (mp_bytes[2] << 8) | mp_bytes[3];
    m_code = ((high & 0x3FF) + 0x40) * 1024 + (low & 0x3FF);
    return;
  }
  m_code = 0;
  for (Int32 i = 0; i < m_length; ++i) m_code = (m_code << 8) | mp_bytes[i];
}

void CharIterator::Next() {
  if (m_remaining <= 0) return;
  --m_remaining;
  mp_pos += 2;
  mp_bytes += m_length;
  if (mp_lengths != nullptr) ++mp_lengths;
  if (m_remaining > 0) Refresh();
}

UString GetElementUnicodeText(const Element& element) {
  UString text;
  const GState* gs = element.GetGState();
  if (gs == nullptr || gs->GetFontDict() == nullptr) return text;
  const Font font(gs->GetFontDict());
  text.Reserve(static_cast<UInt32>(std::max<Int32>(element.GetTextDataSize(), 0)));
  UInt32 cps[10];
  for (CharIterator ch(element); !ch.Done(); ch.Next()) {
    const UInt32 n = font.MapToUnicode(ch.GetCode(), cps, 10);
    for (UInt32 i = 0; i < n; ++i) text.PushBackCodePoint(cps[i]);
  }
  return text;
}

bool GetTextElementExtents(const Element& element, Rect& below, Rect& above) {
  if (element.GetType() != Element::e_text) return false;
  const GState* gs = element.GetGState();
  if (gs == nullptr || gs->GetFontDict() == nullptr) return false;
  SDF::Obj* dict = gs->GetFontDict();
  SDF::SDFDoc* doc = dict->GetDoc();
  const Font font(dict);
  const double upem = font.GetUnitsPerEm() > 0 ? font.GetUnitsPerEm() : 1000;
  const double size = gs->GetFontSize();
  if (doc != nullptr) {
    GlyphBboxCache& cache = GlyphBboxCache::ForDocument(*doc);
    for (CharIterator ch(element); !ch.Done(); ch.Next()) {
      Rect box;
      if (!cache.FindOutlineBox(font.GetSDFObj(), ch.GetCode(), box) &&
          !cache.FindWidthBox(font.GetSDFObj(), ch.GetCode(), box))
        cache.CreateGlyphBBox(font, ch.GetCode(), box, true);
      below.Union(box);
    }
  }
  const Common::Matrix2D m = element.GetCTM() * element.GetTextMatrix();
  below.y1 = below.y1 * (-size / upem);
  below.y2 = 0;
  Corners(m, below);
  above.y1 = 0;
  above.y2 = 0.8 * size;
  Corners(m, above);
  return true;
}

}  // namespace PDF
}  // namespace kyv
