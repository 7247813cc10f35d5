#pragma once
// Undo snapshots: a history of a document's states. A state is made by
// writing every changed object, in PDF syntax, into a memory segment appended
// to the document's stitched input and recording each changed entry before
// and after; earlier versions of an object stay readable at their recorded
// positions. The list also records what each save wrote. Moving between
// states (undo proper) is not done here: MoveToState moves only the list's
// bookkeeping.
#include <atomic>
#include <memory>
#include <vector>

#include "Common/RefCountedBuffer.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {

class DocImpl;
class Indirect;

// Names a state: its unique number and its place in the list (-2: none).
struct SnapState {
  UInt32 state_number = 0;
  Int32 sequence_number = -2;
};

// One cross-reference entry as a state saw it.
struct EntryState {
  // Relative to the state's segment for an entry in use, else absolute.
  UInt64 offset = 0;
  UInt32 state_bits = 0;
  UInt32 generation = 0;
  UInt8 absent = 1;
};

// One changed entry of a state.
struct ChangeRecord {
  Indirect* object = nullptr;
  UInt32 object_number = 0;
  EntryState before;
  EntryState after;
  // The object differs from the one the previous state recorded for this
  // number.
  UInt8 own_version = 0;
};

// The bytes of one state, where they stand in the stitched input.
struct IncrementalSaveData {
  RefPtr<RefCountedLargeBuffer> buffer;
  UInt64 position = 0;

  // Exactly `size` bytes of `reader`, from where it stands, as the bytes
  // standing at `position`; at most `available` of them are there to read.
  // A short read throws.
  static std::unique_ptr<IncrementalSaveData> Read(Filters::Filter& reader, UInt64 position, UInt32 size,
                                                   UInt64 available = ~UInt64(0));
};

class SnapshotList;
class CompressedSnapshotList;

class SnapshotData {
public:
  // Flags.
  static constexpr UInt32 kFileBacked = 0x1;
  static constexpr UInt32 kProvisional = 0x2;
  static constexpr UInt32 kNoChange = 0x4;
  static constexpr UInt32 kNewerExisted = 0x8;
  static constexpr UInt32 kOnDisk = 0x20;
  // A save record whose bytes (4 GiB or more) cannot be read back.
  static constexpr UInt32 kTooLarge = 0x40;

  std::vector<ChangeRecord> m_records;
  UInt32 m_state_number = 0;
  Int32 m_sequence_number = -2;
  UInt32 m_size = 0;
  UInt64 m_position = 0;
  UInt64 m_xref_offset = 0;
  UInt64 m_prev_xref_offset = 0;
  // Atomic: a group coming back on a task thread clears kOnDisk while the
  // document's thread reads and sets the other flags.
  std::atomic<UInt32> m_flags{0};
  // What a save of this state wrote; the deepest element is the newest.
  std::unique_ptr<SnapshotData> m_save_record;
  std::unique_ptr<IncrementalSaveData> m_data;
  SnapshotList* m_list = nullptr;
  // Where the bytes stood while they are on disk.
  UInt64 m_stored_position = 0;

  SnapState GetSnapState() const { return {m_state_number, m_sequence_number}; }
  // The deepest element of the save-record chain, or null.
  SnapshotData* DeepestSaveRecord();
};

// What TakeSnapshot did.
class iSnapshotTransition {
public:
  virtual ~iSnapshotTransition() = default;
  virtual SnapState GetNewState() const = 0;
  virtual SnapState GetOldState() const = 0;
  virtual bool IsValid() const = 0;
  // Nothing was recorded.
  virtual bool IsUnchanged() const = 0;
};

class SnapStateTransition final : public iSnapshotTransition {
public:
  SnapStateTransition(SnapState new_state, SnapState old_state, bool success)
      : m_new(new_state), m_old(old_state), m_success(success) {}
  SnapState GetNewState() const override { return m_new; }
  SnapState GetOldState() const override { return m_old; }
  bool IsValid() const override { return m_new.sequence_number != -2; }
  bool IsUnchanged() const override { return m_new.state_number == m_old.state_number; }
  bool Succeeded() const { return m_success; }

private:
  SnapState m_new, m_old;
  bool m_success;
};

class NullTransition final : public iSnapshotTransition {
public:
  NullTransition(SnapState new_state, SnapState old_state) : m_new(new_state), m_old(old_state) {}
  SnapState GetNewState() const override { return m_new; }
  SnapState GetOldState() const override { return m_old; }
  bool IsValid() const override { return true; }
  bool IsUnchanged() const override { return true; }

private:
  SnapState m_new, m_old;
};

// Told of every state just before it is discarded.
class iSnapshotObserver {
public:
  virtual ~iSnapshotObserver() = default;
  virtual void OnDiscard(SnapState state) = 0;
};

class SnapshotList {
public:
  // Diagnostic code of a state whose increment could not be written.
  static constexpr Int32 kFailedIncrementCode = 2502;

  explicit SnapshotList(DocImpl& doc);
  ~SnapshotList();
  SnapshotList(const SnapshotList&) = delete;
  SnapshotList& operator=(const SnapshotList&) = delete;

  // Records the document's unsaved changes as a new state (or a no-change
  // state). A failed increment gives a transition whose new state is the
  // old one; its text goes to the diagnostic sink.
  std::unique_ptr<iSnapshotTransition> TakeSnapshot();
  // The newest state at or before the current one that is not provisional.
  SnapState GetCurrentState() const;
  // The state at `sequence`, or null.
  SnapshotData* GetState(Int32 sequence) const;
  size_t GetStateCount() const { return m_states.size(); }
  // Removes every state after `sequence`, telling the observers, newest
  // first.
  void DiscardAfter(Int32 sequence);
  // Makes `sequence` current without touching the document (bookkeeping of
  // undo and redo). False for a sequence number the list does not hold.
  bool MoveToState(Int32 sequence);
  // A reader over the state's bytes, or null when it has none.
  std::unique_ptr<Filters::Filter> GetSnapshotReader(SnapshotData& state);
  // Replaces a state's bytes, keeping the memory total.
  void SetData(SnapshotData& state, std::unique_ptr<IncrementalSaveData> data);
  // Before a full save: every state but the base one goes (the observers are
  // told, newest first) and the base state, current again, stands for the
  // document's entries as they are now, not saved until RecordFullSave.
  void CollapseForFullSave();
  // Before an incremental save of the document: unsaved changes become a
  // provisional state, current but not visible, so that the save is
  // recorded on a state that holds what it writes; the saves recorded on
  // states newer than the current one are read back from the file into
  // memory and are no longer file-backed. The current state stays where it
  // is: moving it would move only the bookkeeping, away from what the
  // document holds and the save writes.
  void PrepareIncrementalSave();
  // Marks changed the entries that those states deleted: the increment
  // lists them as free.
  void MarkDeletedSinceSave();
  // The saves recorded, oldest first (tests look at them).
  const std::vector<SnapshotData*>& GetFileBackedStates() const { return m_file_backed; }
  // After a full save: only the base state is left, and it stands for the
  // `file_size` bytes written with their cross-reference section at
  // `xref_offset`.
  void RecordFullSave(UInt64 file_size, UInt64 xref_offset);
  // After an incremental save of the current state: the save wrote up to
  // `end`, its cross-reference section at `xref_offset`.
  void RecordSave(UInt64 end, UInt64 xref_offset);

  void AddObserver(iSnapshotObserver* observer);
  void RemoveObserver(iSnapshotObserver* observer);

  Int32 GetCurrentSequence() const { return m_current_sequence; }
  // -1: the base file; -2: none.
  Int32 GetSavedSequence() const { return m_saved_sequence; }
  UInt64 GetMemoryTotal() const { return m_memory_total.load(); }
  // Past `high` bytes of states in memory, the oldest states (never the
  // current one) are grouped until at most `low` stay, and the group is
  // stored on a task. 64 MiB and 32 MiB unless set.
  void SetMemoryLimits(UInt64 high, UInt64 low);
  const std::vector<std::unique_ptr<CompressedSnapshotList>>& GetGroups() const { return m_groups; }
  // Where the bytes of the last save end (the file as opened before one).
  UInt64 GetBaseFileEnd() const { return m_base_file_end; }
  const std::vector<EntryState>& GetEntryStates() const { return m_entry_states; }

  // Used by the document when it records an undo increment.
  void AddIncrementState(std::vector<ChangeRecord> records, std::unique_ptr<IncrementalSaveData> data,
                         UInt32 size, UInt64 position, UInt64 xref_offset);

private:
  UInt32 NextStateNumber() { return m_counter.fetch_add(1) + 1; }
  // The numbers of the objects that the states after the newest save at or
  // before the current one record as changed: what changed since the file
  // was written. States after the current one count too: moving back leaves
  // the document as it is.
  std::vector<UInt32> ObjectsChangedSinceSave() const;
  // The newest file-backed state at or before `sequence`; -1 when none.
  Int32 NewestFileBackedAtOrBefore(Int32 sequence) const;
  SnapState AppendNoChangeState();
  // Destroys every state but the base one, telling the observers.
  void DropAllButBase();
  void ApplyRecords(SnapshotData& state);
  void ReleaseVersions(SnapshotData& state);
  UInt64 CurrentXRefOffset() const;
  // Captures every entry of the document as it stands.
  void CaptureEntryStates();
  // Groups old states while too many bytes are in memory.
  void GroupOldStates();
  // Starts bringing back the groups just before the state at `sequence`.
  void ReadAheadBefore(Int32 sequence);
  // Brings back and destroys the groups holding states after `sequence`
  // (all of them for -1).
  void DissolveGroupsAfter(Int32 sequence);

  DocImpl& m_doc;
  std::vector<std::unique_ptr<SnapshotData>> m_states;
  std::atomic<UInt32> m_counter{0};
  std::vector<EntryState> m_entry_states;
  std::vector<SnapshotData*> m_file_backed;
  std::vector<std::vector<SnapshotData*>> m_states_by_object;
  std::vector<Indirect*> m_object_versions;
  UInt64 m_base_xref_offset = 0;
  UInt64 m_base_file_end = 0;
  UInt64 m_last_save_end = 0;
  std::atomic<UInt64> m_memory_total{0};
  UInt64 m_memory_high = UInt64(64) << 20;
  UInt64 m_memory_low = UInt64(32) << 20;
  // Groups of states on disk, oldest first.
  std::vector<std::unique_ptr<CompressedSnapshotList>> m_groups;
  Int32 m_current_sequence = 0;
  Int32 m_saved_sequence = -1;
  std::vector<iSnapshotObserver*> m_observers;
};

}  // namespace SDF
}  // namespace kyv
