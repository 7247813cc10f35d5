#pragma once
// Page geometry for a pagination: a default section description, the
// descriptions of single sections (looked up through their parents) and
// the number of pages the caller expects.
#include <unordered_map>

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

class PaginationDescription {
public:
  PaginationDescription() = default;
  explicit PaginationDescription(const SimpleSectionDescription& section) : m_default(section) {}

  // The node's own description, else its parent section's, else null.
  const SimpleSectionDescription* FindSectionDescription(const iContentElement* node) const;
  // Never null: the default when no section has one.
  const SimpleSectionDescription& GetSectionDescription(const iContentElement* node) const {
    const SimpleSectionDescription* d = FindSectionDescription(node);
    return d != nullptr ? *d : m_default;
  }
  // The node's own entry, made from default values when missing.
  SimpleSectionDescription& SectionDescriptionFor(const iContentElement* node) { return m_sections[node]; }
  SimpleSectionDescription& GetDefaultSectionDescription() { return m_default; }
  const SimpleSectionDescription& GetDefaultSectionDescription() const { return m_default; }
  void SetDefaultSectionDescription(const SimpleSectionDescription& d) { m_default = d; }
  // Takes the other description's section entries, which win over this
  // one's: a provider that builds between pages registers the sections it
  // adds after a pagination took its copy.
  void MergeSectionsFrom(const PaginationDescription& other) {
    for (const auto& [node, d] : other.m_sections) m_sections.insert_or_assign(node, d);
  }
  void CopyFrom(const PaginationDescription& other) {
    m_default = other.m_default;
    m_expected_pages = other.m_expected_pages;
  }

  Int32 GetExpectedNumPages() const { return m_expected_pages; }
  void SetExpectedNumPages(Int32 n) { m_expected_pages = n; }
  void AddExpectedNumPages(Int32 delta) {
    const Int64 n = static_cast<Int64>(m_expected_pages) + delta;
    m_expected_pages = n < 0 ? 0 : n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Int32>(n);
  }

private:
  SimpleSectionDescription m_default;
  std::unordered_map<const iContentElement*, SimpleSectionDescription> m_sections;
  Int32 m_expected_pages = 0;
};

// The options converters set on a document for its pagination.
struct SimplePaginationOptions {
  Int32 tracked_change_mode = 2;
  float option2 = 0.0f;
  bool show_formatting = false;
  bool line_break_not_last = true;
  bool decorate_trailing_space = false;
  bool option6 = false;
  bool keep_start_tab = false;
  bool mirror_margins = false;
  bool page_break_starts_line = false;
  bool option10 = false;
  bool option11 = false;
  bool option12 = false;
  bool option13 = false;
  Int32 option14 = 720;
  bool keep_page_parity = false;
};

}  // namespace Layout
}  // namespace kyv
