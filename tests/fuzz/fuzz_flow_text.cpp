// Flow text from converted files: any text bytes with any style values
// (size, text class, locale, flags, spacing, visible whitespace, fill width
// and unit) go through shaping, hyphenation, following-text measuring, the
// break search, fills, decorations, the mathematical mapping and the
// font-replacing stream into a recorder. Nothing may crash, hang or grow
// without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/MathAlphanumerics.h"
#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/RunDecorations.h"
#include "Layout/FlowDocument/RunTextServices.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/ContentStream/FontReplacingContentStream.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace {

using namespace kyv;
using namespace kyv::Layout;

class Reader {
public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  double Number() {
    double v = 0;
    uint8_t raw[8];
    for (uint8_t& b : raw) b = Byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), m_size - m_pos);
    m_pos = m_size;
    return s;
  }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Records the calls it gets as counts, so the work reaches every operation.
class Recorder : public NullContentStream {
public:
  void DrawGlyphs(const FT::cGlyphPos* g, UInt32 n) override {
    for (UInt32 i = 0; i < n; ++i) sum += static_cast<UInt32>(g[i].glyph) + static_cast<UInt32>(g[i].x);
  }
  void MoveBy(Int32 dx, Int32 dy) override { sum += static_cast<UInt32>(dx) - static_cast<UInt32>(dy); }
  UInt32 sum = 0;
};

PaginationContextCore& Core() {
  static PaginationContextCore* core = [] {
    auto* c = new PaginationContextCore();
    c->SetUpFonts(PaginationFontOptions(), FT::GetGlobalLibrary());
    return c;
  }();
  return *core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  PaginationContextCore& core = Core();
  static const char* const kFaces[] = {"Liberation Serif", "Liberation Sans", "DejaVu Sans", "Wingdings",
                                       "Arial Bold Italic", "No Such Family"};
  static const char* const kLocales[] = {"en-GB", "de", "zh-TW", "ja", "", "xx-YY"};
  SimpleTextStyle style;
  const uint8_t pick = in.Byte();
  style.SetFontFace(StringRef(kFaces[pick % 6]));
  const uint8_t size_kind = in.Byte();
  style.SetFontSize((size_kind & 1) ? in.Number() : (size_kind >> 1) * 0.5);
  style.SetTextClass(in.Byte() % 10);
  style.SetLocale(StringRef(kLocales[in.Byte() % 6]));
  style.SetFlags(in.U32());
  style.SetSpacingAdjust(static_cast<Int32>(in.U32()));
  style.SetUnderline(static_cast<Int32>(1u << (in.Byte() % 20)));
  style.SetVerticalPositionAdjustment(in.Number());
  core.m_visible_whitespace = (in.Byte() & 1) != 0;
  core.m_content_mode = in.Byte() % 4;
  const Int32 fill_width = static_cast<Int32>(in.U32());
  const Int32 extent = static_cast<Int32>(in.U32());
  const UInt32 min_repeats = in.U32();
  const std::string fill_unit(1, static_cast<char>(in.Byte() | 0x20));
  const Int32 direction = in.Byte() % 4;
  const Int32 available = static_cast<Int32>(in.U32());
  const std::string text = in.Rest();
  const StringRef t(text);

  TextContext& ctx = core.Text();
  try {
    ctx.SetTextStyle(style, true);
  } catch (const std::exception&) {
    return 0;  // a style no face serves (a layout error, reported as such)
  }
  const std::string math = ToMathAlphanumerics(t, style);
  ShapedText shaped = ctx.ShapeText(StringRef(math), 0, true, direction);
  shaped = ctx.ShapeText(t, 0, (pick & 0x80) != 0, direction);
  const std::vector<ShapedGlyph> glyphs(shaped.glyphs, shaped.glyphs + shaped.count);
  ShapedText span = shaped;
  span.glyphs = glyphs.data();
  FindBreakInSpan(core, span, t, available, true, true);
  HyphenationPoints(core, t, style.GetLocale(), true);
  const size_t half = text.size() / 2;
  SimpleTextStyle other(style, 0);
  other.SetBold(!style.GetBold());
  MeasureFollowingText(core, 'x', {{StringRef(text.data(), static_cast<UInt32>(half)), &style},
                                   {StringRef(text.data() + half, static_cast<UInt32>(text.size() - half)), &other}},
                       available);
  Recorder recorder;
  EmitFillText(core, StringRef(fill_unit), fill_width, extent, min_repeats % 1000, 0, StringRef(), &style, recorder);
  RunBox run;
  run.start = static_cast<Int32>(available % 1000);
  run.advance = shaped.advance;
  run.inline_dir = direction;
  run.block_dir = (direction + 1) % 4;
  DrawRunDecorations(fill_width, extent, run, style, PaddingX4(10, 200, 10, 60), recorder, recorder);

  FontReplacingContentStream stream(&recorder, nullptr);
  stream.SetFontProviders(core.m_font_providers);
  FontSupport::FontRequest request = ctx.CurrentRequest();
  try {
    request.GetCoverage().AddText(t);
  } catch (const std::exception&) {
  }
  stream.SetFont(request, TextMetrics{}, ctx.Face());
  ctx.SetTextStyle(style);
  shaped = ctx.ShapeText(t, 0, false, 2);
  std::vector<FT::cGlyphPos> items;
  for (UInt32 i = 0; i < shaped.count; ++i) {
    const ShapedGlyph& g = shaped.glyphs[i];
    items.push_back(FT::cGlyphPos{g.x, g.y, g.glyph, g.advance, static_cast<Int32>(g.character), 0});
  }
  stream.DrawGlyphs(items.data(), static_cast<UInt32>(items.size()));
  return static_cast<int>(recorder.sum & 0);
}
