#pragma once
// Reads the tracked changes that element records carry. In its first form
// it rebuilds the list-item information that a recorded paragraph change
// kept (a paragraph that was, or was not, a list item before the change),
// reaching the change through iListItemChange. In its second form it reads
// one whole change of one element ("TrackedInsertion", "TrackedDeletion" or
// "TrackedStyleChange") into the document's track-changes manager.
#include <memory>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
class BinaryKeyValueSerializer;
namespace Layout {

class iAuthor;
class iTrackedChange;
class SimpleTrackChangesManager;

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
  explicit TrackedChangeDeserializer(iListItemChange& change);
  // One change of `kind` (1 insertion, 2 deletion, 5 property change; 3
  // and 4 for moves) of `element`: "Type" (1; 4 at the insertion place and
  // 3 at the deletion place read a move), "Author" (168), "Date" (169) and
  // "PreAndPostSerialized" (199, indexes 0 and 1, the properties before and
  // after). Finish makes the change, taking what was not read from the
  // element's existing change of that kind; a new change needs an author
  // and a non-zero date.
  TrackedChangeDeserializer(SimpleTrackChangesManager& manager, iContentElement& element, UInt8 kind);
  ~TrackedChangeDeserializer() override;
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  // For "ListInfo" (124): a fresh list-item record becomes the change's
  // (replacing any earlier one) and the returned ListItemInfoProperties,
  // which the caller owns, fills it. Null for every other property and for
  // a change that does not belong to a paragraph.
  void* CreateDeserializer(UInt16 id) override;
  bool EndProperties() override;
  // The change made (or found); null when there was not enough to make one.
  iTrackedChange* Finish();

private:
  iListItemChange* mp_list_change = nullptr;
  SimpleTrackChangesManager* mp_manager = nullptr;
  iContentElement* mp_element = nullptr;
  UInt8 m_kind = 0;
  const iAuthor* mp_author = nullptr;
  Int64 m_date = 0;
  bool m_finished = false;
  iTrackedChange* mp_change = nullptr;
  std::unique_ptr<BinaryKeyValueSerializer> m_before;
  std::unique_ptr<BinaryKeyValueSerializer> m_after;
};

}  // namespace Layout
}  // namespace kyv
