#pragma once
// What the hint tables of a linearised file are built from, in the
// positions a viewer reads: offsets leave out the hint stream itself.
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Indirect;

// The objects each page uses that other pages use too, as the linearised
// save keeps them for the hint tables. A run of consecutive pages with more
// than a thousand objects in common keeps them once, in a group set: a page's
// full set is its own set together with the group set it points at, so the
// hint tables read the same as if every page kept everything itself. Two
// group sets live at a time, the committed one and the candidate.
class LinearizedPageSets {
public:
  // Sorted by address, without repeats (8 bytes an entry: a long document's
  // pages may each list hundreds).
  using Set = std::vector<Indirect*>;
  static constexpr size_t kGroupThreshold = 1000;

  explicit LinearizedPageSets(bool grouping = true) : m_grouping(grouping) {}

  // Records the next page's set (in any order, repeats allowed), then lets
  // it join, start or close a group.
  void AddPage(Set page_set);
  // Replaces each object for which `stream_of` gives an object (its object
  // stream; null for none) by that, in the group sets and in every page's own
  // set; a page's own set never repeats what its group set holds.
  void Substitute(const std::function<Indirect*(Indirect*)>& stream_of);

  size_t PageCount() const { return m_pages.size(); }
  const Set& OwnSet(size_t page) const {
    Settle();
    return m_pages[page].own;
  }
  // The group set the page points at, null for none.
  const Set* GroupOf(size_t page) const {
    const int g = m_pages[page].group;
    return g < 0 ? nullptr : &m_groups[static_cast<size_t>(g)];
  }
  // Own set together with the group set.
  Set FullSet(size_t page) const;
  // Elements read and written by the set operations so far: the work done.
  UInt64 Work() const { return m_work; }

private:
  struct Record {
    Set own;
    int group = -1;  // index into m_groups, -1: none
  };
  // Every page of the group `g` that points at it takes its objects back.
  void Dissolve(int g, size_t first, UInt32 count);
  // The candidate's pages take back what was taken from the group after
  // they joined.
  void Settle() const;

  bool m_grouping;
  mutable std::vector<Record> m_pages;
  // kCommitted and kCandidate.
  std::array<Set, 2> m_groups;
  UInt32 m_count[2] = {0, 0};
  size_t m_first[2] = {0, 0};
  // Batches taken from the candidate group, each with the number of pages
  // that had joined before (they take it back when settled); kept until the
  // own sets are next needed. Mutable: reading settles them.
  mutable std::vector<std::pair<size_t, Set>> m_taken;
  mutable UInt64 m_work = 0;
};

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

// While it lives, linearised saves started on this thread keep common page
// objects in group sets or not (they do by default); the file written is the
// same either way. Saves on other threads are not affected.
class LinearizedPageGroupingScope {
public:
  explicit LinearizedPageGroupingScope(bool on) noexcept;
  ~LinearizedPageGroupingScope();
  LinearizedPageGroupingScope(const LinearizedPageGroupingScope&) = delete;
  LinearizedPageGroupingScope& operator=(const LinearizedPageGroupingScope&) = delete;

private:
  bool m_previous;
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
