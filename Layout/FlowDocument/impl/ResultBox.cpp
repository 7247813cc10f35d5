/*
 * Ties the outcome of one placement to one content block in a PromiseStream. A bound box starts
 * its block when it is built or Reset, has it completed by FinalizeContent, and lets go of it
 * through ReleaseContentBlock or DiscardContentBlock; the destructor picks one of the two when
 * neither was called. The box holds a handle and looks the block up in the store at each use, so
 * the store has to outlive a box that still holds content. Children are either started under their
 * parent at once or built detached and joined later, and a parent must have no child recorded when
 * the next one comes.
 */
#include "Layout/FlowDocument/impl/ResultBox.h"

#include <cstdlib>
#include <utility>

#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

ResultBox::ResultBox(PromiseStream& store, iContentHandler* output) : m_stream(&store) {
  InitBase();
  m_content = store.StartBlock(store.NewBlock(), ContentHandle());
  ContentBlock& block = Block();
  block.SetMaxTarget(ContentBlock::eBaseStream);
  if (output != nullptr) block.m_base_stream = output;
}

ResultBox::ResultBox(PromiseStream& store, ResultBox& parent) : m_stream(&store) {
  KYV_LAYOUT_ASSERT(!parent.Block().m_child.IsValid());
  InitBase();
  const ContentHandle parent_block = parent.m_content;
  m_content = store.NewBlock();
  store.StartBlock(m_content, parent_block);
}

ResultBox::ResultBox(const ContentRef& ref) : m_stream(ref.store) { CreateBlock(); }

// The source is left with an empty handle, so its destructor returns early and the block is
// released or discarded once, by the new box.
ResultBox::ResultBox(ResultBox&& other) noexcept
    : m_stream(other.m_stream),
      m_content(std::exchange(other.m_content, ContentHandle())),
      m_element(other.m_element),
      m_next(other.m_next),
      m_overstack_next(std::exchange(other.m_overstack_next, nullptr)),
      m_drawable(other.m_drawable),
      m_flags(other.m_flags) {
  m_second_pass_acceptor[0] = other.m_second_pass_acceptor[0];
  m_second_pass_acceptor[1] = other.m_second_pass_acceptor[1];
  if (m_overstack_next != nullptr) m_flags |= OverStack;
}

ResultBox::~ResultBox() {
  if (!m_content.IsValid() || m_stream == nullptr) return;
  // A destructor must not throw: a broken block is left to its store.
  try {
    // Depends on the order of the block states: a block short of eComplete counts as abandoned and
    // is vacated, a block at eComplete or beyond is released.
    if (Block().m_state < ContentBlock::eComplete) {
      DiscardContentBlock();
    } else {
      ReleaseContentBlock();
    }
  } catch (...) {
  }
}

void ResultBox::InitBase() {
  // A box that still holds a block must release or discard it first; overwriting the handle would
  // leave that block with nobody to let go of it.
  KYV_LAYOUT_ASSERT(!m_content.IsValid());
  KYV_LAYOUT_ASSERT(m_stream);
  m_second_pass_acceptor[0] = m_second_pass_acceptor[1] = nullptr;
  m_element = m_next = m_overstack_next = nullptr;
  m_drawable = nullptr;
  m_flags = 0;
  m_record = PaddingX4();
  m_extra = 0;
}

void ResultBox::CreateBlock() {
  InitBase();
  m_content = m_stream->StartBlock(m_stream->NewBlock(), ContentHandle());
  // A detached block has no parent yet, so its target stops at the pre-buffer, where the top-level
  // constructor goes up to the base stream.
  Block().SetMaxTarget(ContentBlock::ePreBuffer);
}

void ResultBox::Reset(ResultBox* parent) {
  KYV_LAYOUT_ASSERT(IsValid() || (parent && parent->IsValid()));
  // An unbound box has no store of its own and takes the parent's; this has to precede InitBase,
  // which asserts a store.
  if (parent != nullptr) m_stream = parent->m_stream;
  InitBase();
  m_content = m_stream->NewBlock();
  m_stream->StartBlock(m_content, parent != nullptr ? parent->m_content : ContentHandle());
}

bool ResultBox::IsValid() const {
  // The order of the tests matters: Block() asserts a valid handle and reads through the store, so
  // both are checked before the state is.
  return m_stream != nullptr && m_content.IsValid() && Block().m_state != ContentBlock::eVacant;
}

ContentBlock& ResultBox::Block() const {
  KYV_LAYOUT_ASSERT(m_content.IsValid());
  return m_stream->Block(m_content);
}

void ResultBox::AttachChild(ResultBox& child) {
  KYV_LAYOUT_ASSERT(m_content.IsValid());
  KYV_LAYOUT_ASSERT(child.IsValid());
  KYV_LAYOUT_ASSERT(!Block().m_child.IsValid());
  Block().AttachDependent(child.m_content);
}

ContentBlock& ResultBox::AddChildContent(ResultBox& child) {
  KYV_LAYOUT_ASSERT(m_content.IsValid());
  KYV_LAYOUT_ASSERT(child.IsValid());
  KYV_LAYOUT_ASSERT(!Block().m_child.IsValid());
  // Unlike AttachChild, which takes a child still being filled, joining here needs a finalised
  // child, so the parent is not left waiting on it.
  KYV_LAYOUT_ASSERT(child.Block().m_state == ContentBlock::eComplete);
  Block().AttachDependent(child.m_content);
  KYV_LAYOUT_ASSERT(Block().m_state != ContentBlock::eWaitingOnChild);
  return Block();
}

// Once both axes are known the position is fixed: repeating the same values does nothing, other
// values fail.
void ResultBox::SetPreMove(Int32 x, Int32 y) {
  ContentBlock& block = Block();
  if (block.m_pre_move.BothKnown()) {
    if (!(x == block.m_pre_move.m_value[0] && y == block.m_pre_move.m_value[1]))
      KYV_LAYOUT_FAIL("(pos == IntVec2(block.m_pre_move.m_value.XY())).All()");
    return;
  }
  block.m_pre_move.m_value[0] = x;
  block.m_pre_move.m_value[1] = y;
  block.m_pre_move.m_known[0] = block.m_pre_move.m_known[1] = true;
  block.CheckPreMove();
}

void ResultBox::SetPreMove(Direction d, Int32 pos) {
  ContentBlock& block = Block();
  const int axis = d.Axis();
  // Positions are kept along right and down, so a left or up position is negated: 40 to the left
  // is stored as -40. Negating through unsigned keeps the smallest Int32 from overflowing.
  const Int32 value = d.IsPositive() ? pos : static_cast<Int32>(0u - static_cast<UInt32>(pos));
  if (block.m_pre_move.m_known[axis]) {
    if (value != block.m_pre_move.m_value[axis]) KYV_LAYOUT_FAIL("pos == block.m_pre_move.m_value[d]");
    return;
  }
  block.m_pre_move.m_value[axis] = value;
  block.m_pre_move.m_known[axis] = true;
  block.CheckPreMove();
}

void ResultBox::SetCannotPlace(Int32 short_right, Int32 short_down) {
  KYV_LAYOUT_ASSERT((short_right > 0 || short_down > 0));
  // Replaces the flags rather than adding to them, so whatever an earlier attempt reported is
  // gone. The extents are cleared too, as nothing was placed.
  m_flags = CouldNotPlace;
  if (m_content.IsValid()) {
    Block().m_extent = PaddingX4();
    Block().m_extent_offset = PaddingX4();
  }
  m_shortfall[0] = short_right;
  m_shortfall[1] = short_down;
}

void ResultBox::FinalizeContent(bool report) {
  ContentBlock& block = Block();
  if (report && !(m_flags & AllowFloatOverlap)) {
    const PaddingX4& e = block.m_extent;
    // The extent holds distances outwards from the origin, so the corner is negated and opposite
    // sides are summed: {10, 20, 90, 30} reports a box at (-10, -20), 100 wide and 50 high.
    block.OnBoundingBox(-e[0], -e[1], std::abs(e[0] + e[2]), std::abs(e[1] + e[3]), 0);
  }
  if (report && m_drawable != nullptr) {
    // Taking the pointer out makes sure the decoration is drawn once. Drawing may write into the
    // block, so it comes before the block is completed below.
    iDrawableBox* drawable = std::exchange(m_drawable, nullptr);
    NestableContentBufferSink* header = nullptr;
    if (!block.m_pre_buffer_collection.empty()) header = m_stream->GetBuffer(block.m_pre_buffer_collection.Front());
    // The decoration goes behind the content when its header is still open.
    if (header != nullptr) {
      drawable->Draw(block.m_extent, Block(), *header);
    } else {
      drawable->Draw(block.m_extent, Block(), Block());
    }
  }
  Block().FinalizeContent();
  KYV_LAYOUT_ASSERT(Block().m_state == ContentBlock::eComplete);
}

bool ResultBox::DoPostResize(Direction direction, Int32 size) {
  KYV_LAYOUT_ASSERT(IsValid() && m_content.IsValid());
  const UInt8 d = direction.Axis();
  // Callers ask NeedsPostResize first; an axis without an acceptor fails here.
  KYV_LAYOUT_ASSERT(m_second_pass_acceptor[d] != 0);
  return m_second_pass_acceptor[d]->PostResizeNode(direction, size, *this);
}

void ResultBox::Swap(ResultBox& other) noexcept {
  std::swap(m_stream, other.m_stream);
  std::swap(m_content, other.m_content);
  std::swap(m_second_pass_acceptor, other.m_second_pass_acceptor);
  std::swap(m_element, other.m_element);
  std::swap(m_next, other.m_next);
  std::swap(m_overstack_next, other.m_overstack_next);
  std::swap(m_drawable, other.m_drawable);
  std::swap(m_flags, other.m_flags);
  std::swap(m_record, other.m_record);
  std::swap(m_extra, other.m_extra);
}

void ResultBox::ReleaseContentBlock() {
  if (!m_content.IsValid()) return;
  Block().Release();
  // With the handle emptied, a repeated call and the destructor both do nothing.
  m_content = ContentHandle();
}

void ResultBox::DiscardContentBlock() {
  if (!m_content.IsValid()) return;
  Block().Vacate();
  KYV_LAYOUT_ASSERT(Block().m_state == ContentBlock::eVacant);
  m_content = ContentHandle();
}

}  // namespace Layout
}  // namespace kyv
