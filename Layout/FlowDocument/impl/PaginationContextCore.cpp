/*
 * Holds the state shared by a pagination and controls how long its parts live. Recorded content
 * passes through the replacement step, which swaps markers for blocks registered beforehand.
 * Memory is reclaimed by marking the element lists still needed and then sweeping the pools,
 * either at the end of a page or, in one processing mode, while it is being filled. Float managers
 * and pools can be exchanged for a while, with ownership passing both ways.
 */
#include "Layout/FlowDocument/impl/PaginationContextCore.h"

#include <cmath>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/MutableElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

PaginationContextCore::PaginationContextCore(PromiseStream* store)
    : m_pools(std::make_unique<ElementPools>()), m_store(store) {}

// Defined here because the header only declares FloatManager and TextContext, and their unique
// pointers need the complete types to delete them.
PaginationContextCore::~PaginationContextCore() = default;

Int32 PaginationContextCore::GridCharacterPitch() {
  if (m_grid_char_space == 0) return 0;
  if (!m_normal_font_size) {
    // The document's own word for it, else its style named so.
    double size = m_document != nullptr ? m_document->GetGridBaseFontSize() : 0;
    if (m_document != nullptr && !(size > 0)) {
      const auto& named = m_document->GetStyleManager().GetNamedParagraphStyles();
      const auto it = named.find("Normal");
      if (it != named.end() && it->second.Resolve() != nullptr) size = it->second.Resolve()->GetFontSize();
    }
    if (!std::isfinite(size)) size = 0;
    // Kept even when it is 0, so the styles are searched once. A 12 pt font gives 480, and with a
    // grid spacing of 40 the pitch is 520.
    m_normal_font_size = static_cast<Int32>(std::lround(std::clamp(size, 0.0, 1638.0) * 40));
  }
  return static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(m_grid_char_space) + *m_normal_font_size, 0, 0x3fffffff));
}

FloatManager& PaginationContextCore::Floats() {
  if (!m_floats) {
    m_floats = std::make_unique<FloatManager>();
    // Takes the page size as it stands at the first use, so m_page_size has to be set before that.
    m_floats->BeginPage(m_page_size[0], m_page_size[1]);
  }
  return *m_floats;
}

std::unique_ptr<FloatManager> PaginationContextCore::SwapFloats(std::unique_ptr<FloatManager> floats) {
  // Makes the manager first if there is none, so the caller never gets null back.
  Floats();
  std::swap(m_floats, floats);
  return floats;
}

std::unique_ptr<ElementPools> PaginationContextCore::SwapPools(std::unique_ptr<ElementPools> pools) {
  std::swap(m_pools, pools);
  return pools;
}

void PaginationContextCore::SetReplacement(UInt32 index, ContentHandle block) {
  if (index >= m_replacements.size()) m_replacements.resize(static_cast<size_t>(index) + 1);
  m_replacements[index] = block;
  ++m_pending_replacements;
}

void PaginationContextCore::FindNextReplacement(iContentHandler& handler, const uStreamContent* els,
                                                UInt32 count, iContentHandler* second) {
  // With nothing pending the records go through unread, markers included.
  if (m_pending_replacements == 0) {
    handler.AddElements(els, count);
    if (second != nullptr) second->AddElements(els, count);
    return;
  }
  UInt32 start = 0;
  UInt32 index = 0;
  while (index < count) {
    const uStreamContent* el = els + index;
    // An element can span several records, so the walk advances by its size and never tests its
    // inner records as markers.
    const UInt32 num_els = CheckedElementSize(el, count - index);
    if (!(el->m_op_and_int.m_element_type == eInternalData && el->m_op_and_int.m_int == 2)) {
      index += num_els;
      continue;
    }
    // Flushes the run before the marker. With a three-record marker at 4 in 10 records, 0 to 3 go
    // out here, start becomes 7, and 7 to 9 follow after the loop.
    if (index > start) {
      handler.AddElements(els + start, index - start);
      if (second != nullptr) second->AddElements(els + start, index - start);
    }
    const Int32 slot = el[2].m_i32[1];
    // An index outside the table names no block.
    if (slot >= 0 && static_cast<size_t>(slot) < m_replacements.size() && m_store != nullptr) {
      const ContentHandle block = m_replacements[slot];
      if (block.IsValid() && m_store->Block(block).m_state != ContentBlock::eVacant) {
        ContentBlock& b = m_store->Block(block);
        m_store->ReplayBuffers(b.m_pre_buffer_collection.Data(), b.m_pre_buffer_collection.Size(), handler);
        m_store->ReplayBuffers(b.m_post_buffer_collection.Data(), b.m_post_buffer_collection.Size(), handler);
      }
      // A slot serves one marker; a later marker with the same index inserts nothing.
      m_replacements[slot] = ContentHandle();
    }
    if (m_pending_replacements != 0) --m_pending_replacements;
    index += num_els;
    start = index;
  }
  if (start < count) {
    handler.AddElements(els + start, count - start);
    if (second != nullptr) second->AddElements(els + start, count - start);
  }
}

// Lists are marked before the sweep, which would otherwise reclaim their elements. Glyph copies go
// last.
void PaginationContextCore::EndOfPageRelease() {
  for (iConstElement* head : m_list_heads) iMutableElement::KeepListAlive(head);
  while (!m_open_boxes.empty()) {
    ResultBox* box = m_open_boxes.back();
    if (box->m_content.IsValid()) {
      ContentBlock& block = box->Block();
      // The block is already gone, so the handle is just cleared and not released.
      if (block.m_state == ContentBlock::eVacant) {
        box->m_content = ContentHandle();
      } else if (block.m_state < ContentBlock::eComplete) {
        break;  // still live: it and everything below stay
      } else {
        box->ReleaseContentBlock();
      }
    }
    m_open_boxes.pop_back();
  }
  m_pools->Sweep();
  ReleasePageGlyphs();
}

void PaginationContextCore::CollectGarbageMidPage() {
  if (m_processing_mode != 2) return;
  KYV_LAYOUT_ASSERT(m_doc_root);
  const UInt32 used = static_cast<UInt32>(m_pools->UsedBytes());
  const UInt32 footprint = static_cast<UInt32>(m_pools->FootprintBytes());
  // A footprint of 1000 bytes collects at 801 used, not at 800.
  if (!MidPageCollectionDue(used, footprint)) return;
  // The page is still being placed, so the root's list is marked as well, and open boxes and kept
  // glyphs are left alone.
  iMutableElement::KeepListAlive(m_doc_root);
  for (iConstElement* head : m_list_heads) iMutableElement::KeepListAlive(head);
  m_pools->Sweep();
}

}  // namespace Layout
}  // namespace kyv
