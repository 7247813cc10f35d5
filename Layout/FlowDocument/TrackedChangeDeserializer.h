#pragma once
// Rebuilds the list-item information that a recorded paragraph change kept
// (a paragraph that was, or was not, a list item before the change). The
// change record itself belongs to the track-changes manager; this reader
// reaches it through iListItemChange.
#include <memory>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
namespace Layout {

// What a recorded change offers the reader: the element it belongs to and a
// slot for the list-item information it keeps.
class iListItemChange {
public:
  virtual ~iListItemChange() = default;
  virtual iContentElement* GetChangedElement() const = 0;
  // Replaces (and destroys) what the change kept; null clears it.
  virtual void SetListItemInfo(std::unique_ptr<ListItemInfo> info) = 0;
  virtual ListItemInfo* GetListItemInfo() const = 0;
};

// The settable properties of one list-item record: "ListId" (125, looked up
// among the document's lists; an unknown list leaves none),
// "IndentationLevel" (126, negative gives 0) and "RestartNumberingOverride"
// (133).
class ListItemInfoProperties : public iSettableProperties {
public:
  ListItemInfoProperties(ListItemInfo& info, SimpleFlowDocument* doc) : m_info(info), m_doc(doc) {}
  bool SetProperty(UInt16 id, const PropertyValue& value) override;

private:
  ListItemInfo& m_info;
  SimpleFlowDocument* m_doc;
};

class TrackedChangeDeserializer : public iSettableProperties {
public:
  explicit TrackedChangeDeserializer(iListItemChange& change) : m_change(change) {}
  // For "ListInfo" (124): a fresh list-item record becomes the change's
  // (replacing any earlier one) and the returned ListItemInfoProperties,
  // which the caller owns, fills it. Null for every other property and for
  // a change that does not belong to a paragraph.
  void* CreateDeserializer(UInt16 id) override;

private:
  iListItemChange& m_change;
};

}  // namespace Layout
}  // namespace kyv
