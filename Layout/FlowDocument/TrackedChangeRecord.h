#pragma once
// The recorded form of one tracked change that can be replayed on a flow
// document's tree, forwards (direction 0, apply) or backwards (1, revert),
// any number of times: insertions and removals of elements or of text in a
// run, property changes, splits and joins.
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
class BinaryKeyValueSerializer;
namespace Layout {

class iContentElement;
class iContentNode;
class SimpleFlowDocument;

class TrackedChangeRecord {
public:
  enum Kind : UInt8 { kNone = 0, kInsertion = 1, kDeletion = 2, kPropertyChange = 3, kSplit = 4, kJoin = 5 };

  explicit TrackedChangeRecord(SimpleFlowDocument& doc);
  // A kept element (detached by a removal) is destroyed with the record.
  ~TrackedChangeRecord();
  TrackedChangeRecord(const TrackedChangeRecord&) = delete;
  TrackedChangeRecord& operator=(const TrackedChangeRecord&) = delete;

  UInt8 kind = kNone;
  // Child indices from the document's first level (its sections) down to
  // the element; a trailing -1 marks a change inside a text run.
  std::vector<Int32> path;
  // The element (for re-insertion) or its properties before the change.
  std::unique_ptr<BinaryKeyValueSerializer> snapshot;
  // The properties after a property change.
  std::unique_ptr<BinaryKeyValueSerializer> after;
  // Text changes: the text and its offset in the run.
  std::string text;
  UInt32 text_offset = 0;

  // True when the tree changed; a path that no longer resolves, or text
  // that no longer matches, changes nothing.
  bool Apply(Int32 direction, iContentElement* target = nullptr);
  bool ApplyToText(Int32 direction);

  iContentElement* KeptElement() const noexcept { return mp_kept; }
  bool IsTextChange() const noexcept { return path.size() >= 2 && path.back() == -1; }

private:
  enum Action { kNothing, kInsert, kRemove, kModify, kDoSplit, kDoJoin };
  Action ActionFor(Int32 direction) const;
  iContentNode* ResolveNode(size_t count) const;

  SimpleFlowDocument& m_doc;
  iContentElement* mp_kept = nullptr;
};

}  // namespace Layout
}  // namespace kyv
