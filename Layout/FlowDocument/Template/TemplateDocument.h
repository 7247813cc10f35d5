#pragma once
// The structure of a template document while it is prepared: the stack of
// open loops and conditions with the path to each, and the checks that
// loops and conditions nest properly and respect lists and table rows.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Layout/FlowDocument/Template/Template.h"

namespace kyv {
namespace Layout {

class iContentElement;
class SimpleTemplateNode;

namespace Template {

class Expression;

class Scope {
public:
  struct Entry {
    SimpleTemplateNode* node = nullptr;
    std::vector<iContentElement*> path;
  };

  bool IsTopLevel() const { return m_entries.empty(); }
  SimpleTemplateNode* TightestOpenNode() const { return m_entries.empty() ? nullptr : m_entries.back().node; }
  const std::vector<Entry>& Entries() const { return m_entries; }
  void Push(SimpleTemplateNode* node, const std::vector<iContentElement*>& path) { m_entries.push_back({node, path}); }
  // Pops the construct an endloop or endif closes (an else with its if).
  void PopConstruct();

  // Checks the tag against the open constructs before it is pushed.
  void Validate(const Tag& tag, const TagLocation& location) const;
  // Checks the lists and tables that the construct being closed spans.
  void ValidateConstructPath(const std::vector<iContentElement*>& path, SimpleTemplateNode* closing,
                             const TagLocation& location) const;
  // Whether an open loop's expression equals `left`.
  bool HasOpenLoopOver(const Expression& left) const;

private:
  std::vector<Entry> m_entries;
};

// From a loop node (null: the top level) to the plain keys its tags read.
using LoopKeyMap = std::map<const SimpleTemplateNode*, std::set<std::string>>;

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
