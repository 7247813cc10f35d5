// Flow paragraphs from arbitrary bytes: texts with CR, LF, FF, tabs, byte-
// order marks, long words, East Asian and right-to-left text, and style
// values (sizes, spacing, line heights, indents, angles, alignment, keep
// rules, tab stops) are placed into areas of arbitrary sizes, page after
// page through clones, until the paragraph is complete or a bound of
// attempts is reached. Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace {

using namespace kyv;
using namespace kyv::Layout;

class Reader {
public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static std::shared_ptr<FT::FreeTypeLibrary> fonts = std::make_shared<FT::FreeTypeLibrary>();
  Reader in(data, size);
  SimpleFlowDocument doc;
  const uint8_t mode = in.Byte() % 4;
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef((in.Byte() & 1) ? "Liberation Serif" : "DejaVu Sans"));
  style->SetFontSize(in.Number());
  style->SetSpaceBefore(in.Number()).SetSpaceAfter(in.Number());
  style->SetSpaceAfterLines(static_cast<UInt32>(in.I32())).SetSpaceBeforePercent(in.Number());
  style->SetStartIndent(in.Number()).SetEndIndent(in.Number()).SetTextIndent(in.Number());
  const uint8_t height_mode = in.Byte() % 5;
  if (height_mode == 3) style->SetLineHeightExactly(in.Number());
  if (height_mode == 2) style->SetLineHeightAtLeast(in.Number());
  style->SetLineHeightMode(height_mode);
  style->SetLineHeightMultiple(in.Number());
  style->SetJustification(in.Byte() % 6).SetExcelLineAngle(in.Byte());
  style->SetLineBreakingRule(in.Byte() % 6).SetDisplayRtl(in.Byte() & 1);
  style->SetOrphanLineLimit(in.Byte() % 5).SetWidowLineLimit(in.Byte() % 5);
  style->SetKeepLinesTogether(in.Byte() & 1).SetPageBreakBefore(in.Byte() & 1);
  Tab tab(in.Byte() % 5, in.I32(), StringRef((in.Byte() & 1) ? "." : ""));
  style->SetTabStops(&tab, 1);
  style->SetDefaultTabStop(in.Number());
  const int32_t width = in.I32();
  const int32_t height = in.I32();
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  p->SetStyleReference(style);
  p->AppendText(StringRef(in.Rest()));

  NullContentStream out;
  PromiseStream store(&out, nullptr);
  PaginationContextCore core(&store);
  core.m_content_mode = mode;
  core.SetUpFonts(PaginationFontOptions(), fonts);
  PaginationCtx ctx(core);
  ctx.m_reach = PaddingX4(0, 0, width, height);
  try {
    MutableParagraph* current = MutableParagraph::Create(ctx, nullptr, p);
    for (int attempt = 0; attempt < 64 && current != nullptr; ++attempt) {
      // Every other area takes the paragraph by force, as a page's first
      // element would.
      ctx.m_state[1] = (attempt & 1) ? 0x200 : 0;
      ResultBox box(store, nullptr);
      current->PlaceContent(ctx, box);
      const bool more = box.m_overstack_next == current || !(box.m_flags & PlacedLine);
      box.m_overstack_next = nullptr;
      if (box.IsValid()) box.DiscardContentBlock();
      if (current->IsComplete()) break;
      if (more) current = static_cast<MutableParagraph*>(current->Clone(ctx, nullptr));
    }
  } catch (const LayoutException&) {
  } catch (const LayoutAssertException&) {
  }
  return 0;
}
