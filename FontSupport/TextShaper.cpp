#include "FontSupport/TextShaper.h"

#include <cmath>
#include <cstddef>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "Common/Exception.h"
#include "Common/UnicodeUtils.h"
#include "FontSupport/SingleByteCodePage.h"

namespace kyv {

static_assert(sizeof(FeatureRecord) == sizeof(hb_feature_t), "feature records are hb_feature_t");
static_assert(offsetof(FeatureRecord, end) == offsetof(hb_feature_t, end), "feature layout");

namespace {

const char* const kFeatureStrings[22] = {"-liga", "-rlig", "-dlig", "-smcp", "-sups", "-subs",
                                         "-falt", "-hist", "-init", "-hlig", "-ccmp", "-locl",
                                         "-mark", "-mkmk", "-rclt", "-curs", "-kern", "-calt",
                                         "-clig", "-half", "-mset", "-abvm"};

// Nearest integer, saturated: huge spacings or runs must not overflow.
Int32 Round(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(std::nearbyint(v));
}

// Decodes one UTF-8 character at `pos`; advances pos. Malformed bytes count
// as one byte each and give U+FFFD.
UInt32 NextChar(StringRef text, UInt32& pos) {
  if (pos >= text.Size()) return 0;
  const UInt8 first = static_cast<UInt8>(text[pos]);
  if (first < 0x80) {
    ++pos;
    return first;
  }
  StringRef rest = text.SubStr(static_cast<Int32>(pos));
  UInt32 cp = 0;
  try {
    const UInt32 before = rest.Size();
    rest.PopFrontCodePoint(&cp);
    const UInt32 used = before - rest.Size();
    pos += used == 0 ? 1 : used;
    return used == 0 ? 0xFFFD : cp;
  } catch (const Common::Exception&) {
    ++pos;
    return 0xFFFD;
  }
}

}  // namespace

std::unique_ptr<ShaperFont> ShaperFont::CreateImpl(FT::FreeTypeFace* face) {
  std::unique_ptr<ShaperFont> shaper(new ShaperFont());
  shaper->m_face = face;
  shaper->m_buffer = hb_buffer_create();
  shaper->m_font = hb_ft_font_create(face->GetFTFace(), nullptr);
  if (shaper->m_font == nullptr || shaper->m_font == hb_font_get_empty()) {
    shaper->m_font = nullptr;
    throw Common::Exception("m_font", __LINE__, __FILE__, "kyv::ShaperFont::CreateImpl",
                            "Failed to Create hb_font object", 0);
  }
  return shaper;
}

ShaperFont::~ShaperFont() {
  if (m_font != nullptr) hb_font_destroy(m_font);
  if (m_buffer != nullptr) hb_buffer_destroy(m_buffer);
}

FeatureFlags& FeatureFlags::Enable(UInt32 n) {
  if (n >= 1 && n <= 22) {
    enabled |= 1u << (n - 1);
    disabled &= ~(1u << (n - 1));
  }
  return *this;
}

FeatureFlags& FeatureFlags::Disable(UInt32 n) {
  if (n >= 1 && n <= 22) {
    disabled |= 1u << (n - 1);
    enabled &= ~(1u << (n - 1));
  }
  return *this;
}

TextShaper::TextShaper() { m_glyphs.reserve(1024); }

std::shared_ptr<FeatureArray> TextShaper::GetFeatures(UInt32 enabled, UInt32 disabled) {
  auto& slot = m_features[{enabled, disabled}];
  if (slot) return slot;
  slot = std::make_shared<FeatureArray>();
  for (UInt32 n = 0; n < 22; ++n) {
    if ((enabled & (1u << n)) == 0 || (disabled & (1u << n)) != 0) continue;
    hb_feature_t f;
    if (hb_feature_from_string(kFeatureStrings[n] + 1, -1, &f)) {
      slot->features.push_back(FeatureRecord{f.tag, f.value, f.start, f.end});
    }
  }
  for (UInt32 n = 0; n < 22; ++n) {
    if ((disabled & (1u << n)) == 0) continue;
    hb_feature_t f;
    if (hb_feature_from_string(kFeatureStrings[n], -1, &f)) {
      slot->features.push_back(FeatureRecord{f.tag, f.value, f.start, f.end});
    }
  }
  return slot;
}

ShapedRun TextShaper::ShapeBytes(StringRef text, FT::FreeTypeFace* face, double scale, Int32 x_offset,
                                 Int32 y_offset, Int32 spacing) {
  ShapedRun run;
  run.text = text;
  double pen = 0;
  for (UInt32 i = 0; i < text.Size(); ++i) {
    const UInt8 byte = static_cast<UInt8>(text[i]);
    const UInt32 gid = face->GetGlyphIndex(byte);
    const Int32 advance = face->GetGlyphAdvance(gid);
    ShapedGlyph g;
    g.x = x_offset + Round(pen * scale);
    g.y = y_offset;
    g.glyph = static_cast<Int32>(gid);
    g.advance = Round(advance * scale + spacing);
    g.character = byte;
    g.count = 1;
    m_glyphs.push_back(g);
    pen += advance + spacing;
  }
  run.glyphs = m_glyphs.empty() ? nullptr : m_glyphs.data();
  run.count = static_cast<UInt32>(m_glyphs.size());
  run.direction = 'L';
  return run;
}

ShapedRun TextShaper::Shape(StringRef text, ShaperFont* font, double scale, Int32 x_offset,
                            Int32 y_offset, Int32 spacing, Int32 line_step,
                            const FeatureArray* features, bool right_to_left) {
  m_glyphs.clear();
  ShapedRun empty;
  empty.text = text;
  if (text.IsEmpty() || font == nullptr) return empty;
  FT::FreeTypeFace* face = font->GetFace();

  const UInt8 first = static_cast<UInt8>(text[0]);
  if (face->HasSymbolCharmap() && first >= 1 && first <= 127) {
    return ShapeBytes(text, face, scale, x_offset, y_offset, spacing);
  }

  const UInt32 base = face->GetSymbolBase();
  bool mapped = false;
  bool box_font = false;
  if (base != 0 && base != 0xF000) {
    if (text.Data() != m_convertedText.data() || text.Size() != m_convertedText.size()) {
      m_convertedText.assign(text.Data(), text.Size());
    }
    if (face->HasSymbolMap()) {
      // Codes reach the map's targets through the face's own mapping.
      std::string converted;
      UInt32 pos = 0;
      while (pos < m_convertedText.size()) {
        const UInt32 cp = NextChar(StringRef(m_convertedText), pos);
        char buf[8];
        StringRef s = Uni::CodePoint_to_UTF8(face->MapSymbolCode(cp), buf);
        converted.append(s.Data(), s.Size());
      }
      m_convertedText.swap(converted);
      mapped = true;
    } else {
      FontSupport::ToSymbolPUA(m_convertedText, 0xF000);
    }
    text = StringRef(m_convertedText);
    box_font = face->IsBoxFont();
  }

  hb_buffer_t* buffer = font->GetBuffer();
  hb_buffer_reset(buffer);
  UInt32 text_start = 0;
  if (m_context.IsEmpty()) {
    hb_buffer_add_utf8(buffer, text.Data(), static_cast<int>(text.Size()), 0, static_cast<int>(text.Size()));
  } else {
    const Int64 offset = text.Data() - m_context.Data();
    if (offset < 0 || offset > static_cast<Int64>(m_context.Size())) return empty;
    UInt32 length = text.Size();
    if (offset + length > m_context.Size()) length = m_context.Size() - static_cast<UInt32>(offset);
    text_start = static_cast<UInt32>(offset);
    hb_buffer_add_utf8(buffer, m_context.Data(), static_cast<int>(m_context.Size()),
                       static_cast<unsigned>(offset), static_cast<int>(length));
    text = StringRef(text.Data(), length);
  }
  hb_buffer_set_script(buffer, HB_SCRIPT_INVALID);
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  hb_segment_properties_t props;
  hb_buffer_get_segment_properties(buffer, &props);

  const hb_feature_t* hb_features =
      features != nullptr && !features->features.empty()
          ? reinterpret_cast<const hb_feature_t*>(features->features.data())
          : nullptr;
  hb_shape(font->GetFont(), buffer, hb_features,
           features != nullptr ? static_cast<unsigned>(features->features.size()) : 0);

  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  ShapedRun run;
  run.text = text;
  if (n == 0) {
    hb_buffer_reset(buffer);
    return run;
  }

  // Cluster map: per glyph, (cluster start in the run, byte count) for the
  // first glyph of each group of equal clusters, 0 count for the others.
  struct Group {
    unsigned first;
    UInt32 cluster;
  };
  std::vector<Group> groups;
  for (unsigned i = 0; i < n; ++i) {
    const UInt32 c = info[i].cluster >= text_start ? info[i].cluster - text_start : 0;
    if (i == 0 || info[i].cluster != info[i - 1].cluster) groups.push_back(Group{i, c});
  }
  std::vector<std::pair<UInt32, Int32>> map(n, {0, 0});
  const size_t g_count = groups.size();
  for (size_t k = 0; k < g_count; ++k) {
    const size_t logical = right_to_left ? g_count - 1 - k : k;
    const Group& g = groups[logical];
    const UInt32 start = k == 0 ? 0 : g.cluster;
    UInt32 next = text.Size();
    if (k + 1 < g_count) next = groups[right_to_left ? g_count - 2 - k : k + 1].cluster;
    if (next > text.Size()) next = text.Size();
    map[g.first] = {start, next > start ? static_cast<Int32>(next - start) : 0};
  }

  auto transform = [&](UInt32 c) {
    if (c == 0xA0) c = 0x20;
    if (base != 0 && !mapped) c = FontSupport::MapToSymbolBase(c, base);
    if (box_font) c = FontSupport::SymbolPUAToUnicode(c);
    if (right_to_left) {
      const UInt32 m = Uni::GetMirroredChar(c);
      if (m != 0) c = m;
    }
    return c;
  };

  double pen_x = 0, pen_y = 0;
  UInt32 cursor = 0;
  UInt32 pending_end = 0;
  bool pending = false;
  size_t cluster_first = 0;
  for (unsigned i = 0; i < n; ++i) {
    const Int32 count = map[i].second;
    if (info[i].codepoint == 0 && pos[i].x_advance == 0 && count == 0 && !pending) continue;
    double advance = pos[i].x_advance * scale + spacing;
    ShapedGlyph rec;
    rec.x = Round(pen_x + pos[i].x_offset * scale) + x_offset;
    rec.y = Round(pen_y - pos[i].y_offset * scale) + y_offset;
    rec.glyph = static_cast<Int32>(info[i].codepoint);
    rec.count = count;
    if (count != 0) {
      cursor = map[i].first;
      pending_end = cursor + static_cast<UInt32>(count);
      pending = true;
      cluster_first = m_glyphs.size();
    }
    if (pending && cursor < pending_end) {
      rec.character = transform(NextChar(text, cursor));
      if (rec.glyph == 0 && rec.count == 0) advance = 0;
    }
    rec.advance = Round(advance);
    m_glyphs.push_back(rec);
    const bool last = i + 1 == n;
    if (pending && (last || map[i + 1].second != 0)) {
      while (cursor < pending_end) {
        ShapedGlyph extra;
        extra.x = rec.x;
        extra.y = rec.y;
        extra.glyph = -1;
        extra.character = transform(NextChar(text, cursor));
        m_glyphs.push_back(extra);
      }
    }
    if (pending && cursor >= pending_end) {
      pending = false;
      const size_t records = m_glyphs.size() - cluster_first;
      if (right_to_left && records > 1) {
        for (size_t a = cluster_first, b = m_glyphs.size() - 1; a < b; ++a, --b) {
          std::swap(m_glyphs[a].character, m_glyphs[b].character);
        }
      }
      if (m_countRecords) m_glyphs[cluster_first].count = static_cast<Int32>(records);
    }
    pen_x += advance;
    pen_y += pos[i].y_advance * scale + line_step;
  }
  hb_buffer_reset(buffer);
  run.glyphs = m_glyphs.empty() ? nullptr : m_glyphs.data();
  run.count = static_cast<UInt32>(m_glyphs.size());
  run.script = props.script == HB_SCRIPT_INVALID ? 0 : static_cast<UInt32>(props.script);
  run.direction = run.script == 0 ? 'N' : (props.direction == HB_DIRECTION_RTL ? 'L' : 'R');
  return run;
}

}  // namespace kyv
