#pragma once
// Numbering of list paragraphs written anew by the Word write-back: a
// paragraph of a list read from the document keeps that list's numbering
// instance; a list made in the flow gets an abstract definition and an
// instance of its own, added to the numbering part (made when the package
// has none).
#include <map>
#include <optional>
#include <string>

#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleListStyle.h"

namespace kyv {
namespace OPC {
class Part;
}  // namespace OPC
namespace Layout {
class SimpleFlowDocument;
class SimpleParagraph;
class SimpleList;
class iContentElement;
}  // namespace Layout
namespace OOXML {
class iLinkBackRecord;

// The w:lvl for level `index` of a flow list style level: start, number
// format ("bullet" for an unordered level), restart, suffix, level text
// ("%1." for {level 0, "."}), justification and the level's paragraph and
// run properties over the document's defaults.
std::string WriteNumberingLevel(Layout::SimpleFlowDocument& doc, const Layout::iListStyle::iLevel& level, Int32 index);

class NumberingWriter {
public:
  NumberingWriter(Layout::SimpleFlowDocument& doc, OPC::Part& main, const iLinkBackRecord* link_back)
      : m_doc(doc), m_main(main), m_link_back(link_back) {}

  // The w:numPr a paragraph written anew states, with `style_name` the
  // paragraph style it names (empty for the default): none when its list
  // and level are the ones its style gives. A paragraph in no list whose
  // style numbers it states numId 0, which takes the numbering off.
  std::string NumberingProperties(const Layout::SimpleParagraph& p, const std::string& style_name);

  // Walks `root` in document order once before it is written: an item
  // that restarts its numbering gets an instance of its own over its
  // list's abstract definition, restarting its level, and the items of
  // its list after it name that instance while they stay at its level or
  // below (an item above the level returns to the list's instance).
  void PlanRestarts(const Layout::iContentElement& root);
  // The instance planned for `p`; 0 when it names its list's own.
  Int32 AssignedNum(const Layout::SimpleParagraph& p) const;
  // Whether `e` or an element inside it is a paragraph with an instance
  // planned: its source names another and cannot be copied as it stands.
  bool Renumbers(const Layout::iContentElement& e) const;

  // Whether definitions were added; the numbering part's text with them.
  bool HasAdditions() const { return !m_abstracts.empty() || !m_nums.empty(); }
  std::string PartText() const;
  // The numbering part there is; null when one is to be made.
  OPC::Part* SourcePart() const;

private:
  // Reads the largest ids of the numbering part, once.
  void Load();
  // The instance id for a list made in the flow, its definitions added on
  // first use; 0 when the part has no room for them (its ids run to the
  // int range's end) or cannot be read.
  Int32 NewListNumId(const Layout::SimpleList& list);
  // A new instance over the abstract definition of `list`'s instance whose
  // level `level` starts again; 0 when there is none to make.
  Int32 RestartNumId(const Layout::SimpleList& list, Int32 level, std::optional<Int32> start_at = std::nullopt);

  Layout::SimpleFlowDocument& m_doc;
  OPC::Part& m_main;
  const iLinkBackRecord* m_link_back;
  bool m_loaded = false;
  bool m_usable = true;
  std::string m_text;  // the numbering part as read; empty without one
  Int64 m_largest_num = 0, m_largest_abstract = -1;
  // Flow list id to the instance it was given.
  std::map<Int32, Int32> m_new_lists;
  // Flow list id to the abstract definition made for it.
  std::map<Int32, Int32> m_new_abstracts;
  // The part's instances as read: id to the w:num element's text.
  std::map<Int64, std::string> m_source_nums;
  // Paragraphs that name an instance made for a restart.
  std::map<const Layout::SimpleParagraph*, Int32> m_assigned;
  std::string m_abstracts, m_nums;
};

// Inserts the abstract definitions and instances into a numbering part's
// text in the schema's order (abstract definitions before every instance,
// instances before the clean-up list); `text` empty makes a new part.
std::string AddNumberingDefinitions(const std::string& text, const std::string& abstracts, const std::string& nums);

}  // namespace OOXML
}  // namespace kyv
