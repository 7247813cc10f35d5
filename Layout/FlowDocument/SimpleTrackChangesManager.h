#pragma once
// Tracked changes of a flow document: insertions, deletions, moves and
// property changes by named authors with dates, kept per element in three
// places (insertion, deletion, property change). The manager is the
// document's author manager for changes and listens to the document, so
// that a removed element loses its changes and a copied one gets them.
#include <map>
#include <memory>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/TrackedChangeDeserializer.h"
#include "Layout/FlowDocument/iFlowDocument.h"

namespace kyv {
class BinaryKeyValueSerializer;
class KeyValueSerializerBase;
namespace Layout {

class SimpleTrackChangesManager;
class iTextStyle;

// Change kinds.
enum TrackedChangeKind : UInt8 {
  kChangeNone = 0,
  kChangeInsertion = 1,
  kChangeDeletion = 2,
  kChangeMovedAway = 3,
  kChangeMovedHere = 4,
  kChangeProperties = 5,
};

class iTrackedChange {
public:
  virtual ~iTrackedChange() = default;
  virtual UInt8 GetType() const = 0;
  virtual Int64 GetDate() const = 0;
  virtual const iAuthor* GetAuthor() const = 0;
  // Writes "Author" (168, the name) and "Date" (169).
  virtual void Serialize(KeyValueSerializerBase& w, UInt32 options) const;
  // Whether the changed content is hidden in a view: 0 the text before the
  // changes, 1 the text after them.
  virtual bool IsHidden(Int32 view) const { (void)view; return false; }
  // Marks the changed text on `style` (colour, underline or strikeout).
  virtual void ApplyStyle(iTextStyle& style) const { (void)style; }
};

class TrackedChangeBase : public iTrackedChange {
public:
  TrackedChangeBase(Int64 date, const iAuthor* author, SimpleTrackChangesManager* manager, UInt8 kind)
      : m_date(date), mp_author(author), mp_manager(manager), m_kind(kind) {}
  UInt8 GetType() const override { return m_kind; }
  Int64 GetDate() const override { return m_date; }
  const iAuthor* GetAuthor() const override { return mp_author; }
  SimpleTrackChangesManager* GetManager() const noexcept { return mp_manager; }

private:
  Int64 m_date;
  const iAuthor* mp_author;
  SimpleTrackChangesManager* mp_manager;
  UInt8 m_kind;
};

// An insertion (1) or deletion (2): in the author's colour, underlined
// twice or struck out.
class Indel : public TrackedChangeBase {
public:
  using TrackedChangeBase::TrackedChangeBase;
  bool IsHidden(Int32 view) const override;
  void ApplyStyle(iTextStyle& style) const override;
};

// The origin (3) or destination (4) of a move: in one green for every
// author, struck out twice or underlined.
class Moved : public TrackedChangeBase {
public:
  static constexpr UInt32 kMoveColor = 0xFF2C6234u;
  using TrackedChangeBase::TrackedChangeBase;
  bool IsHidden(Int32 view) const override;
  void ApplyStyle(iTextStyle& style) const override;
  // "Author", "Date" and "Type" (1, the kind): without the kind a move
  // would read back as the insertion or deletion its place holds.
  void Serialize(KeyValueSerializerBase& w, UInt32 options) const override;
};

// A property change (5): the element's list membership before the change
// and its properties before and after, each a recorded binary record.
class ModifiedProps : public TrackedChangeBase, public iListItemChange {
public:
  ModifiedProps(Int64 date, const iAuthor* author, SimpleTrackChangesManager* manager, iContentElement* element);
  // A copy of `other`'s list membership and saved properties for `element`.
  ModifiedProps(const ModifiedProps& other, iContentElement* element);
  ~ModifiedProps() override;

  iContentElement* GetChangedElement() const override { return mp_element; }
  void SetListItemInfo(std::unique_ptr<ListItemInfo> info) override { m_list_info = std::move(info); }
  ListItemInfo* GetListItemInfo() const override { return m_list_info.get(); }

  // Takes over the records of the properties before and after the change
  // (either may be null).
  void SetSavedProperties(std::unique_ptr<BinaryKeyValueSerializer> before,
                          std::unique_ptr<BinaryKeyValueSerializer> after);
  const BinaryKeyValueSerializer* GetPreSerialized() const noexcept { return m_before.get(); }
  const BinaryKeyValueSerializer* GetPostSerialized() const noexcept { return m_after.get(); }

  // "Author", "Date", then "ListInfo" (124) and "PreAndPostSerialized"
  // (199, the two records as bytes, written only when both exist); with
  // option bit 0 the missing ones are written as null.
  void Serialize(KeyValueSerializerBase& w, UInt32 options) const override;

private:
  iContentElement* mp_element;
  std::unique_ptr<ListItemInfo> m_list_info;
  std::unique_ptr<BinaryKeyValueSerializer> m_before;
  std::unique_ptr<BinaryKeyValueSerializer> m_after;
};

// An element's properties before and after a change while a converter
// applies it: in mode 1 a snapshot is the "before" one (`first`), in any
// other the "after" one (`second`); mode 3 says both are taken. The state
// owns its snapshots until a change takes them over.
struct PropertyChangeSnapshot {
  UInt8 mode = 1;
  std::unique_ptr<BinaryKeyValueSerializer> first;
  std::unique_ptr<BinaryKeyValueSerializer> second;
};

// Snapshots the innermost (last) element of `stack`, a builder's open
// elements: mode 1 resets `first` and writes into it, other modes write a
// new `second`. An empty stack leaves an empty snapshot.
void SnapshotInnermostElement(PropertyChangeSnapshot& state, const std::vector<iContentElement*>& stack);

// True when a state in mode 3 with both snapshots holds nothing that
// changed. It reduces both snapshots in place to what tells them apart;
// other states answer false and stay as they are.
bool IsEmptyPropertyChange(PropertyChangeSnapshot& state);

class iTrackChangesManager : public iAuthorManager {
public:
  ~iTrackChangesManager() override = default;
  // The deletion place, else the insertion place.
  virtual iTrackedChange* GetChange(const iContentElement* e) const = 0;
  virtual iTrackedChange* GetInsertion(const iContentElement* e) const = 0;
  virtual iTrackedChange* GetDeletion(const iContentElement* e) const = 0;
  virtual ModifiedProps* GetPropertyChange(const iContentElement* e) const = 0;
  // GetChange, else the property change.
  virtual iTrackedChange* GetAnyChange(const iContentElement* e) const = 0;
  // Without an author: the element has no change. With one: its only
  // change is an insertion (kind 1) by that author.
  virtual bool IsUnchangedOrInsertedBy(const iContentElement* e, const iAuthor* author) const = 0;
  virtual iTrackedChange* AddChange(UInt8 kind, iContentElement* e, const iAuthor* author, Int64 date) = 0;
  ModifiedProps* AddPropertyChange(iContentElement* e, const iAuthor* author, Int64 date);
  // A property change whose saved properties are the state's snapshots,
  // which it takes over; none, and nothing recorded, when the snapshots
  // show no change (`IsEmptyPropertyChange`).
  ModifiedProps* AddPropertyChange(iContentElement* e, const iAuthor* author, Int64 date,
                                   PropertyChangeSnapshot& state);
  virtual void RemoveChange(iContentElement* e, UInt8 kind) = 0;
  virtual bool HasChanges() const = 0;
  // Deletion, insertion, property change; empty places left out.
  virtual std::vector<iTrackedChange*> GetChanges(const iContentElement* e) const = 0;
  virtual void MoveChanges(iContentElement* target, iContentElement* source) = 0;
};

class SimpleTrackChangesManager : public iTrackChangesManager, public iResourceChangeListener {
public:
  // Registers itself as a listener of `doc` (none without one).
  explicit SimpleTrackChangesManager(SimpleFlowDocument* doc);
  ~SimpleTrackChangesManager() override;
  SimpleTrackChangesManager(const SimpleTrackChangesManager&) = delete;
  SimpleTrackChangesManager& operator=(const SimpleTrackChangesManager&) = delete;

  iTrackedChange* GetChange(const iContentElement* e) const override;
  iTrackedChange* GetInsertion(const iContentElement* e) const override;
  iTrackedChange* GetDeletion(const iContentElement* e) const override;
  ModifiedProps* GetPropertyChange(const iContentElement* e) const override;
  iTrackedChange* GetAnyChange(const iContentElement* e) const override;
  bool IsUnchangedOrInsertedBy(const iContentElement* e, const iAuthor* author) const override;
  iTrackedChange* AddChange(UInt8 kind, iContentElement* e, const iAuthor* author, Int64 date) override;
  void RemoveChange(iContentElement* e, UInt8 kind) override;
  bool HasChanges() const override { return !m_changes.empty(); }
  std::vector<iTrackedChange*> GetChanges(const iContentElement* e) const override;
  void MoveChanges(iContentElement* target, iContentElement* source) override;
  UInt8 GetFlag() const noexcept { return m_flag; }
  void SetFlag(UInt8 flag) noexcept { m_flag = flag; }
  // Elements with at least one change.
  size_t ChangedElementCount() const noexcept { return m_changes.size(); }

  // Stores `change` at the place its kind belongs to, destroying the one it
  // replaces; the very change already there is kept as it is.
  iTrackedChange* StoreChange(iContentElement* e, std::unique_ptr<iTrackedChange> change);

  void OnElementRemoved(iContentElement* element) override { RemoveChange(element, kChangeNone); }
  void OnElementCopied(const iContentElement* source, iContentElement* copy) override;

private:
  struct Places {
    std::unique_ptr<iTrackedChange> slot[3];
    bool Empty() const { return !slot[0] && !slot[1] && !slot[2]; }
  };
  static int PlaceOf(UInt8 kind);
  const Places* Find(const iContentElement* e) const;

  SimpleFlowDocument* mp_doc;
  std::map<const iContentElement*, Places> m_changes;
  UInt8 m_flag = 0;
};

}  // namespace Layout
}  // namespace kyv
