#include "Qestra/xqd/YzvFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "Common/Exception.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderImpl.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqvertical.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv::PDF {
namespace {

// A damaged font must not stop the engine: the library's answer, or the
// fallback when the library throws anything but an allocation failure.
template <typename F, typename T>
T Guard(F&& call, T fallback) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return fallback;
  }
}

double NumberOf(SDF::Obj* dict, const char* key, double fallback) {
  SDF::Obj* value = dict ? dict->FindObj(key) : nullptr;
  return value && value->IsNumber() ? value->GetNumber() : fallback;
}

}  // namespace

YzvFont::YzvFont(SDF::Obj* font_dict) : Font(font_dict) {}

YzvFont::YzvFont() {
  isEditControl = true;
  m_control_dict = std::make_unique<SDF::Dict>();
  m_control_dict->PutName("Subtype", "Type1");
  m_control_dict->PutName("BaseFont", "EditControl");
  m_control_dict->PutName("FontName", "Qestra-Unifont");
  controlDict = m_control_dict.get();
  controlBox = {-150, -250, 1000, 850};
  origin = 6;
  unicodeCodes = 1;
  for (int32_t& state : codeState) state = 2;
}

YzvFont::~YzvFont() { std::free(unicodeToCode); }

int32_t YzvFont::GetKind() const {
  if (isEditControl) return kYzvKindEditControl;
  if (!GetSDFObj()) return kYzvKindSimple;
  const int type = Guard([&] { return int(GetType()); }, int(e_Type1));
  switch (type) {
    case e_Type1:
    case e_TrueType:
    case e_MMType1: return kYzvKindSimple;
    case e_Type3: return kYzvKindType3;
    case e_Type0: return kYzvKindType0;
    case e_CIDType0: return kYzvKindCIDType0;
    case e_CIDType2: return kYzvKindCIDType2;
    default: return kYzvKindSimple;  // "Unknown Kyv Font type"
  }
}

SDF::Obj* YzvFont::GetFontDict() const { return isEditControl ? controlDict : GetSDFObj(); }

YzvRect YzvFont::GetBBox() const {
  if (isEditControl) return controlBox;
  if (!GetSDFObj()) return {};
  return Guard(
      [&] {
        const auto& box = GetFontImpl()->GetBBox();
        return YzvRect{box[0], box[1], box[2], box[3]};
      },
      YzvRect{});
}

YzvRect YzvFont::GetType3BBox() {
  if (GetKind() != kYzvKindType3 || !type3Box.IsZero()) return type3Box;
  SDF::Obj* dict = GetFontDict();
  const double descent = NumberOf(dict, "Descent", -216);
  SDF::Obj* box = dict ? dict->FindObj("FontBBox") : nullptr;
  if (!box || !box->IsArray()) {
    SDF::Obj* descriptor = dict ? dict->FindObj("FontDescriptor") : nullptr;
    box = descriptor && descriptor->IsDict() ? descriptor->FindObj("FontBBox") : nullptr;
    if (box && !box->IsArray()) box = nullptr;
  }
  if (!box) {
    type3Box = {0, descent, 1000, descent + 1000};
    return type3Box;
  }
  double v[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && i < box->Size(); ++i) {
    SDF::Obj* entry = box->GetAt(i);
    if (entry && entry->IsNumber()) v[i] = entry->GetNumber();
  }
  if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) return type3Box;
  // A lower edge above the baseline is a box written upside down or
  // without descenders: the usual depth is used instead.
  type3Box = {v[0], v[1] > 50 ? -250 : v[1], v[2], v[3]};
  return type3Box;
}

namespace {

// The descriptor of a simple font, or of a composite font's descendant.
SDF::Obj* DescriptorOf(SDF::Obj* dict) {
  if (!dict || !dict->IsDict()) return nullptr;
  SDF::Obj* descriptor = dict->FindObj("FontDescriptor");
  if (descriptor && descriptor->IsDict()) return descriptor;
  SDF::Obj* kids = dict->FindObj("DescendantFonts");
  SDF::Obj* kid = kids && kids->IsArray() && kids->Size() > 0 ? kids->GetAt(0) : nullptr;
  descriptor = kid && kid->IsDict() ? kid->FindObj("FontDescriptor") : nullptr;
  return descriptor && descriptor->IsDict() ? descriptor : nullptr;
}

// Whether a descriptor's FontBBox reaches more than a quarter em past a
// reach (y1, y2), or gives no box to tell by.
bool BoxReachesPast(SDF::Obj* descriptor, const YzvRect& reach) {
  SDF::Obj* box = descriptor ? descriptor->FindObj("FontBBox") : nullptr;
  if (!box || !box->IsArray() || box->Size() < 4) return true;
  double y[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    SDF::Obj* entry = box->GetAt(2 * i + 1);
    if (!entry || !entry->IsNumber()) return true;
    y[i] = entry->GetNumber();
  }
  if (y[0] == 0 && y[1] == 0) return true;
  constexpr double kQuarterEm = 250;
  return std::min(y[0], y[1]) < reach.y1 - kQuarterEm || std::max(y[0], y[1]) > reach.y2 + kQuarterEm;
}

// A glyph box is taken only as far as its glyph's marks reach when they
// cover less than this share of its height.
constexpr double kMarksShare = 0.75;

// What a Type 3 glyph's procedure paints, in glyph space: the union of
// the extents of its marks (fills and strokes, text as high as its font
// reaches, images, forms by their boxes); false when it marks nothing.
// Clips are not followed: the extent may only be larger than the ink.
bool ProcedureExtent(SDF::Obj* font_dict, SDF::Obj* stream, YzvRect& out) {
  // Enough for any glyph; a procedure of more marks is taken as it says.
  constexpr int kMarks = 4096;
  SDF::Obj* resources = font_dict ? font_dict->FindObj("Resources") : nullptr;
  ElementReaderImpl reader;
  reader.Begin(stream, resources && resources->IsDict() ? resources : nullptr, nullptr);
  bool any = false;
  int read = 0;
  for (Element* e = reader.Next(); e; e = reader.Next()) {
    if (++read > kMarks) {
      any = false;
      break;
    }
    if (e->GetType() == Element::e_path && !e->IsFilled() && !e->IsStroked()) continue;
    Rect r(0, 0, 0, 0);
    if (!GetElementBBox(*e, r)) continue;
    if (!std::isfinite(r.x1) || !std::isfinite(r.y1) || !std::isfinite(r.x2) || !std::isfinite(r.y2)) continue;
    if (!any) {
      out = {r.x1, r.y1, r.x2, r.y2};
      any = true;
    }
    out.x1 = std::min(out.x1, r.x1);
    out.y1 = std::min(out.y1, r.y1);
    out.x2 = std::max(out.x2, r.x2);
    out.y2 = std::max(out.y2, r.y2);
  }
  reader.End();
  return any;
}

// A Type 3 font's reach in glyph space: the union of its glyphs' d1 boxes
// (what each glyph says it covers), else its box; empty when neither says
// anything. Either may name its corners in any order. A glyph whose box is
// far taller than what its procedure paints (a box drawn round the whole
// line's height, a glyph that shows a letter of another font) reaches as
// far as its marks do within its box.
YzvRect Type3Reach(Type3Font* type3) {
  YzvRect reach;
  bool any = false;
  SDF::Obj* dict = type3->GetSDFObj();
  for (UInt32 code = 0; code < 256; ++code) {
    double advance[2] = {0, 0};
    std::array<double, 4> glyph{0, 0, 0, 0};
    bool is_d0 = false;
    if (!type3->GetGlyphMetrics(code, advance, glyph, is_d0) || is_d0) continue;
    double lo = std::min(glyph[1], glyph[3]), hi = std::max(glyph[1], glyph[3]);
    if (!(hi - lo > 0) || !std::isfinite(hi - lo)) continue;
    const double left = std::min(glyph[0], glyph[2]), right = std::max(glyph[0], glyph[2]);
    if (!std::isfinite(right - left)) continue;
    YzvRect marks;
    bool painted = false;
    try {
      SDF::Obj* stream = type3->GetGlyphStream(code);
      painted = stream && ProcedureExtent(dict, stream, marks);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      painted = false;
    }
    if (painted) {
      const double top = std::min(hi, marks.y2), bottom = std::max(lo, marks.y1);
      if (top > bottom && top - bottom < kMarksShare * (hi - lo)) {
        lo = bottom;
        hi = top;
      }
    }
    if (!any) {
      reach = {left, lo, right, hi};
      any = true;
    }
    reach.x1 = std::min(reach.x1, left);
    reach.x2 = std::max(reach.x2, right);
    reach.y1 = std::min(reach.y1, lo);
    reach.y2 = std::max(reach.y2, hi);
  }
  if (any) return reach;
  const auto& box = type3->GetFontBBox();
  const YzvRect font_box{std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                         std::max(box[1], box[3])};
  if (font_box.y2 - font_box.y1 > 0 && std::isfinite(font_box.x2 - font_box.x1)) return font_box;
  return reach;
}

// How far up and down text space (in thousandths) a glyph-space box
// reaches through a Type 3 font's matrix: its corners are taken through
// the whole matrix, which may turn, skew, flip or shift the glyphs.
void Type3TextReach(const YzvRect& box, const std::array<double, 6>& m, double& lo, double& hi) {
  const double xs[2] = {box.x1, box.x2}, ys[2] = {box.y1, box.y2};
  for (int k = 0; k < 4; ++k) {
    const double y = (m[1] * xs[k & 1] + m[3] * ys[k >> 1] + m[5]) * 1000;
    lo = k == 0 ? y : std::min(lo, y);
    hi = k == 0 ? y : std::max(hi, y);
  }
}

// The standard font whose face draws a font's glyphs (a composite font's
// are its descendant's), kNoStandardFont when its own program or an
// installed face does.
Int32 StandardFaceDrawing(FontImpl* impl) {
  if (auto* composite = dynamic_cast<Type0Font*>(impl)) impl = composite->GetDescendant();
  return impl ? impl->GetSubstituteFont() : Int32(kNoStandardFont);
}

}  // namespace

YzvRect YzvFont::GetGlyphExtent() {
  if (!glyphExtent.IsZero()) return glyphExtent;
  // The usual reach of Latin glyphs, for fonts that say nothing of theirs.
  YzvRect extent{0, -350, 0, 950};
  bool guessed = false;
  if (isEditControl) {
    extent = {0, controlBox.y1, 0, controlBox.y2};
  } else if (GetKind() == kYzvKindType3) {
    const YzvRect fallback = GetType3BBox();
    extent = {0, fallback.y1, 0, fallback.y2};
    Guard(
        [&] {
          auto* type3 = dynamic_cast<Type3Font*>(GetFontImpl());
          if (!type3) return 0;
          const YzvRect reach = Type3Reach(type3);
          double lo = 0, hi = 0;
          Type3TextReach(reach, type3->GetFontMatrix(), lo, hi);
          if (std::isfinite(lo) && std::isfinite(hi) && hi - lo > 1) extent = {0, lo, 0, hi};
          return 0;
        },
        0);
  } else if (SDF::Obj* dict = GetFontDict()) {
    // Text drawn with a standard face (the font's program missing or
    // unusable) reaches as far as that face's glyphs: the descriptor
    // describes the absent program, whose ascent and descent (often 1.2 em
    // and more together) would stretch every word box over the lines beside
    // it.
    const Int32 drawn = Guard([&] { return StandardFaceDrawing(GetFontImpl()); }, Int32(kNoStandardFont));
    if (drawn >= 0 && drawn < kBuiltinFontCount) {
      extent = {0, double(gl_builtin_fonts[drawn].descent), 0, double(gl_builtin_fonts[drawn].ascent)};
    } else {
      SDF::Obj* base = dict->FindObj("BaseFont");
      if (base && base->IsName() && !IsEmbedded()) {
        const Int32 standard = Fnt::FindStandardFont(base->GetName());
        if (standard >= 0 && standard < kBuiltinFontCount) {
          extent = {0, double(gl_builtin_fonts[standard].descent), 0, double(gl_builtin_fonts[standard].ascent)};
        }
      }
      // Descriptors give ascents below zero, descents above it, zeros and
      // values of whole em squares: only plausible ones are taken.
      SDF::Obj* descriptor = DescriptorOf(dict);
      const double ascent = std::fabs(NumberOf(descriptor, "Ascent", 0));
      const double descent = -std::fabs(NumberOf(descriptor, "Descent", 0));
      if (ascent > 0 && ascent < 3000) extent.y2 = ascent;
      if (descent < 0 && descent > -3000) extent.y1 = descent;
      // Neither told (a producer writing zeros): the reach is the usual
      // one, which the program's own glyphs may be far from. They are
      // looked at one by one only where the font's box reaches well past
      // it (a maths font's tall brackets): a text face's glyphs lie within.
      guessed = !(ascent > 0 && ascent < 3000) && !(descent < 0 && descent > -3000) && IsEmbedded() &&
                BoxReachesPast(descriptor, extent);
    }
  }
  if (!(extent.y2 - extent.y1 > 1)) extent = {0, -350, 0, 950};
  glyphExtent = extent;
  glyphReaches = guessed ? 1 : 0;
  return glyphExtent;
}

struct YzvGlyphReaches {
  // Codes below 256 by code (0 not read, 1 the glyph's own, 2 the font's);
  // others in a map.
  uint8_t state[256] = {};
  float low[256] = {}, high[256] = {};
  std::unordered_map<UInt32, std::pair<float, float>> more;
};

namespace {

// How far an outline reaches down and up (font units): its points, and
// where a curve turns between its ends. False for an outline of no points.
bool OutlineReach(const FT::GlyphOutline& o, double& lo, double& hi) {
  const std::vector<double>& c = o.coords;
  bool any = false;
  auto take = [&](double y) {
    if (!std::isfinite(y)) return;
    lo = any ? std::min(lo, y) : y;
    hi = any ? std::max(hi, y) : y;
    any = true;
  };
  // y of a curve at t from its Bernstein coefficients.
  auto at = [](const double* p, int n, double t) {
    const double u = 1 - t;
    return n == 3 ? u * u * p[0] + 2 * u * t * p[1] + t * t * p[2]
                  : u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
  };
  double y = 0;
  size_t k = 0;
  for (const UInt8 op : o.ops) {
    const size_t pairs = op == FT::GlyphOutline::kCubicTo ? 3 : op == FT::GlyphOutline::kConicTo ? 2
                         : op == FT::GlyphOutline::kClose                                     ? 0
                                                                                              : 1;
    if (2 * (k + pairs) > c.size()) break;
    if (op == FT::GlyphOutline::kConicTo) {
      const double p[3] = {y, c[2 * k + 1], c[2 * k + 3]};
      const double den = p[0] - 2 * p[1] + p[2];
      if (den != 0) {
        const double t = (p[0] - p[1]) / den;
        if (t > 0 && t < 1) take(at(p, 3, t));
      }
    } else if (op == FT::GlyphOutline::kCubicTo) {
      const double p[4] = {y, c[2 * k + 1], c[2 * k + 3], c[2 * k + 5]};
      // The derivative's roots: a t² + b t + q = 0.
      const double a = -p[0] + 3 * p[1] - 3 * p[2] + p[3], b = 2 * (p[0] - 2 * p[1] + p[2]), q = p[1] - p[0];
      double roots[2];
      int n = 0;
      if (std::fabs(a) < 1e-12) {
        if (b != 0) roots[n++] = -q / b;
      } else if (const double disc = b * b - 4 * a * q; disc >= 0) {
        roots[n++] = (-b + std::sqrt(disc)) / (2 * a);
        roots[n++] = (-b - std::sqrt(disc)) / (2 * a);
      }
      for (int r = 0; r < n; ++r) {
        if (roots[r] > 0 && roots[r] < 1) take(at(p, 4, roots[r]));
      }
    }
    // A curve's control points are off it: its end is on it.
    if (pairs > 0) {
      y = c[2 * (k + pairs) - 1];
      take(y);
    }
    k += pairs;
  }
  return any;
}

}  // namespace

YzvRect YzvFont::GetGlyphReach(UInt32 code) {
  const YzvRect extent = GetGlyphExtent();
  if (glyphReaches <= 0) return extent;
  if (!glyphReachCache) glyphReachCache = std::make_unique<YzvGlyphReaches>();
  YzvGlyphReaches& cache = *glyphReachCache;
  if (code < 256 && cache.state[code]) {
    return cache.state[code] == 1 ? YzvRect{0, cache.low[code], 0, cache.high[code]} : extent;
  }
  if (code >= 256) {
    if (auto known = cache.more.find(code); known != cache.more.end()) {
      return {0, known->second.first, 0, known->second.second};
    }
  }
  // A glyph whose outline lies mostly within the usual reach keeps it, as
  // every letter does; one lying mostly past it takes its outline's.
  YzvRect reach = extent;
  Guard(
      [&] {
        const FT::GlyphOutline* outline = GetGlyphOutline(code);
        double lo = 0, hi = 0;
        if (!outline || !OutlineReach(*outline, lo, hi)) return 0;
        const double scale = 1000.0 / GetUnitsPerEm();
        lo *= scale;
        hi *= scale;
        const double within = std::min(hi, extent.y2) - std::max(lo, extent.y1);
        if (hi - lo > 1 && hi - lo < 100000 && within < 0.5 * (hi - lo)) reach = {0, lo, 0, hi};
        return 0;
      },
      0);
  const bool own = reach.y1 != extent.y1 || reach.y2 != extent.y2;
  if (code < 256) {
    cache.state[code] = own ? 1 : 2;
    cache.low[code] = float(reach.y1);
    cache.high[code] = float(reach.y2);
  } else if (cache.more.size() < 65536) {
    cache.more.emplace(code, std::make_pair(float(reach.y1), float(reach.y2)));
  }
  return reach;
}

bool YzvFont::GetGlyphInk(UInt32 code, double& lo, double& hi) {
  if (isEditControl || !GetSDFObj() || GetKind() == kYzvKindType3) return false;
  return Guard(
      [&] {
        const FT::GlyphOutline* outline = GetGlyphOutline(code);
        const UInt16 units = GetUnitsPerEm();
        if (!outline || !units) return false;
        if (!OutlineReach(*outline, lo, hi)) {
          lo = 1;
          hi = 0;
          return true;
        }
        lo *= 1000.0 / units;
        hi *= 1000.0 / units;
        return hi - lo < 100000;
      },
      false);
}

bool YzvFont::GetGlyphIndex(UInt32 code, UInt32& index) const {
  if (isEditControl) {
    index = code;
    return true;
  }
  if (!GetSDFObj()) return false;
  return Guard([&] { return Font::GetGlyphIndex(code, index); }, false);
}

bool YzvFont::CodeHasNoCID(UInt32 code) const {
  if (isEditControl || !GetSDFObj() || code == 0) return false;
  return Guard(
      [&] {
        const auto* type0 = dynamic_cast<const Type0Font*>(GetFontImpl());
        return type0 && type0->MapToCID(code) == 0;
      },
      false);
}

bool YzvFont::GetGlyphPath(UInt32 code) const {
  if (isEditControl || !GetSDFObj()) return false;
  if (GetKind() == kYzvKindType3) {
    if (code > 255) return false;
    return Guard(
        [&] {
          auto* type3 = dynamic_cast<Type3Font*>(GetFontImpl());
          SDF::Obj* stream = type3 ? type3->GetGlyphStream(code) : nullptr;
          return stream && stream->IsStream() && stream->GetRawStreamLength() > 0;
        },
        false);
  }
  return Guard(
      [&] {
        const FT::GlyphOutline* outline = GetGlyphOutline(code);
        return outline && !outline->ops.empty();
      },
      false);
}

double YzvFont::GetMissingWidth() const {
  if (isEditControl) return 250;
  if (!GetSDFObj()) return 0;
  return Guard([&] { return Font::GetMissingWidth(); }, 0.0);
}

double YzvFont::GetWidth(UInt32 code) const {
  if (isEditControl || !GetSDFObj()) return 0;
  return Guard([&] { return Font::GetWidth(code); }, 0.0);
}

bool YzvFont::IsEmbedded() const {
  if (isEditControl) return true;
  if (!GetSDFObj()) return false;
  return Guard([&] { return Font::IsEmbedded(); }, false);
}

bool YzvFont::IsSimple() const {
  if (isEditControl) return true;
  if (!GetSDFObj()) return true;
  return Guard([&] { return Font::IsSimple(); }, true);
}

bool YzvFont::MapToCharcode(UInt32 unicode, UInt32& code) const {
  if (isEditControl) {
    code = unicode & 0xFFFF;
    return true;
  }
  if (!GetSDFObj()) return false;
  return Guard([&] { return Font::MapToCharcode(unicode, code); }, false);
}

UInt32 YzvFont::MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) const {
  if (isEditControl) {
    if (capacity == 0) return 0;
    out[0] = code;
    return 1;
  }
  if (!GetSDFObj()) return 0;
  ++unicodeMapCalls;
  const UInt32 n = Guard([&] { return Font::MapToUnicode(code, out, capacity); }, UInt32(0));
  // Identity codes of a known collection are its CIDs: the collection maps them.
  return n ? n : Qestra::xqFontCollectionUnicode(this, code, out, capacity);
}

std::string YzvFont::GetName() const {
  if (isEditControl) return "EditControl";
  if (!GetSDFObj()) return {};
  return Guard([&] { return Font::GetName(); }, std::string());
}

void YzvFont::SetUnicodeToCodeEntry(UInt32 unicode, int32_t code) {
  if (unicode < UInt32(unicodeToCodeSize) && unicodeToCode) {
    unicodeToCode[unicode] = code;
    return;
  }
  MappedUnicodeLutSet(unicode, code);
}

void YzvFont::AddUsedChar(uint16_t ch) {
  int i = 0;
  for (; i < 9 && usedChars[i]; ++i) {
    if (usedChars[i] == ch) return;
  }
  if (i >= 9) return;
  usedChars[i] = ch;
  usedChars[i + 1] = 0;
}

void YzvFont::SetNormalName(const char* name) {
  if (!name) {
    normalName[0] = 0;
    return;
  }
  std::strncpy(normalName, name, sizeof(normalName) - 1);
  normalName[sizeof(normalName) - 1] = 0;
}

void YzvFont::MappedUnicodeLutSet(UInt32 unicode, int32_t code) {
  const UInt32 index = unicode & 0xFFFF;
  if (index >= UInt32(unicodeToCodeSize)) {
    int64_t size = unicodeToCodeSize < 256 ? 256 : unicodeToCodeSize;
    while (size <= int64_t(index)) size *= 2;
    auto* table = static_cast<int32_t*>(std::calloc(size_t(size), sizeof(int32_t)));
    if (!table) {
      YZV_REPORT(4, "xqMappedUnicodeLutSet");
      return;
    }
    if (unicodeToCode) std::memcpy(table, unicodeToCode, size_t(unicodeToCodeSize) * sizeof(int32_t));
    std::free(unicodeToCode);
    unicodeToCode = table;
    unicodeToCodeSize = int32_t(size);
  }
  const int32_t current = unicodeToCode[index];
  // "Ignoring potential bad cmap": a high code does not displace an
  // earlier pair; a low one does ("Potential bad cmap").
  if (current != 0 && current != code && code > 256) return;
  unicodeToCode[index] = code;
}

}  // namespace kyv::PDF
