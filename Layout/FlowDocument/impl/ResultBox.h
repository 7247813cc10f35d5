#pragma once
// The outcome of one placement: what it produced (flags, the element
// reached, where placement goes on, how much room was missing) and the
// handle of the content block the element drew into. A kept placement
// finalises and releases its block, which lets the content flow on; an
// abandoned one discards it, which leaves no trace in the output.
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/Util/Direction.h"

namespace kyv {
namespace Layout {

class iConstElement;
class ResultBox;

// An element whose placed box takes its final size on an axis only once its
// container knows its own (a box sized to its parent's content): the
// container hands the size over after placement.
class iPostSizer {
public:
  virtual ~iPostSizer() = default;
  // `direction` is right or down; true when the box took the size.
  virtual bool PostResizeNode(Direction direction, Int32 size, ResultBox& result) = 0;
};

enum ResultFlags : UInt32 {
  NoContent = 0x1,
  CouldNotPlace = 0x2,
  ZeroSizeContent = 0x4,
  BreakSequence = 0x8,
  OverStack = 0x10,
  HasCharPosition = 0x20,
  AllowFloatOverlap = 0x40,
  PlacedOversize = 0x80,
  PaginationError = 0x100,
  IsAllWhiteSpace = 0x200,
  HasTrailingPageBreak = 0x400,
  PlacedPartialWord = 0x800,
  HasWrappedText = 0x1000,
  PlacedLine = 0x2000,
};

// Names the content store of a box, for making detached child boxes.
struct ContentRef {
  PromiseStream* store;
  ContentHandle block;
};

class ResultBox {
public:
  // An unbound box; Reset binds it.
  ResultBox() = default;
  // A top-level box whose block reaches `output` (the store when null).
  ResultBox(PromiseStream& store, iContentHandler* output);
  // A child attached at once under `parent`'s block.
  ResultBox(PromiseStream& store, ResultBox& parent);
  // A detached child in the same store, joined later with AddChildContent
  // or AttachChild.
  explicit ResultBox(const ContentRef& ref);
  ResultBox(ResultBox&& other) noexcept;
  ResultBox(const ResultBox&) = delete;
  ResultBox& operator=(const ResultBox&) = delete;
  ~ResultBox();

  ContentRef Ref() const { return ContentRef{m_stream, m_content}; }
  bool IsValid() const;
  ContentBlock& Block() const;
  void AttachChild(ResultBox& child);
  ContentBlock& AddChildContent(ResultBox& child);
  void SetPreMove(Int32 x, Int32 y);
  void SetPreMove(Direction d, Int32 pos);
  void SetCannotPlace(Int32 short_right, Int32 short_down);
  void FinalizeContent(bool report);
  void ReleaseContentBlock();
  void DiscardContentBlock();
  void Reset(ResultBox* parent);
  // Exchanges everything but the two shortfalls, which stay with each box.
  void Swap(ResultBox& other) noexcept;
  // Whether the box waits for its size on `d`'s axis, and handing it over.
  bool NeedsPostResize(Direction d) const { return m_second_pass_acceptor[d.Axis()] != nullptr; }
  bool DoPostResize(Direction d, Int32 size);

  PromiseStream* m_stream = nullptr;
  ContentHandle m_content;
  // Per axis (0 horizontal, 1 vertical): who takes the final size.
  iPostSizer* m_second_pass_acceptor[2] = {nullptr, nullptr};
  iConstElement* m_element = nullptr;
  iConstElement* m_next = nullptr;
  iConstElement* m_overstack_next = nullptr;
  iDrawableBox* m_drawable = nullptr;
  Int32 m_shortfall[2] = {0, 0};
  UInt32 m_flags = 0;
  PaddingX4 m_record;
  Int32 m_extra = 0;

private:
  void InitBase();
  void CreateBlock();
};

}  // namespace Layout
}  // namespace kyv
