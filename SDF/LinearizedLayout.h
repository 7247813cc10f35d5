#pragma once
// What the hint tables of a linearised file are built from, in the
// positions a viewer reads: offsets leave out the hint stream itself.
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

struct LinearizedPageEntry {
  UInt32 m_object_count = 0;
  UInt64 m_length = 0;
  // Identifiers in the shared object hint table of the objects this page
  // uses that other pages use too.
  std::vector<UInt32> m_shared_ids;
};

// The thumbnail objects of one page, numbered together (none: count 0).
struct LinearizedThumbEntry {
  UInt32 m_object_count = 0;
  UInt64 m_length = 0;
};

struct LinearizedLayout {
  UInt64 m_first_page_offset = 0;
  std::vector<LinearizedPageEntry> m_pages;
  // Lengths of the first-page objects from the page object upward, then of
  // the objects shared by later pages (numbered from m_first_shared_num).
  std::vector<UInt64> m_first_page_lengths;
  std::vector<UInt64> m_shared_lengths;
  UInt32 m_first_shared_num = 1;
  UInt64 m_first_shared_offset = 0;
  UInt32 m_outline_first = 0;
  UInt32 m_outline_count = 0;
  UInt64 m_outline_offset = 0;
  UInt64 m_outline_length = 0;
  // One entry a page when any page has a thumbnail; the thumbnails follow
  // each other from m_thumb_first on, in page order.
  std::vector<LinearizedThumbEntry> m_thumbs;
  UInt32 m_thumb_first = 0;
  UInt64 m_thumb_offset = 0;
  // The named destinations (the catalog's Dests and the Dests name tree).
  UInt32 m_dests_first = 0;
  UInt32 m_dests_count = 0;
  UInt64 m_dests_offset = 0;
  UInt64 m_dests_length = 0;
};

// Where each table starts in the hint stream (0: not written).
struct HintTablePositions {
  UInt32 m_shared = 0;
  UInt32 m_thumbs = 0;
  UInt32 m_outlines = 0;
  UInt32 m_dests = 0;
};

// Bits needed for values 0 to d: 0, 1, 2, 2, 3 for 0 to 4.
Int32 LinearizationBits(UInt64 d);

// The page offset, shared object and (with outlines) outline hint tables,
// uncompressed. `shared_pos` and `outline_pos` receive the tables' positions
// (the hint stream's S and O). A value beyond 32 bits throws.
std::string BuildHintTables(const LinearizedLayout& layout, UInt32& shared_pos, UInt32& outline_pos);
// All tables: page offset, shared object, and when the layout has them the
// thumbnail, outline and named-destination tables.
std::string BuildHintTables(const LinearizedLayout& layout, HintTablePositions& positions);

}  // namespace SDF
}  // namespace kyv
