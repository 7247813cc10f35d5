#include "SDF/SnapshotList.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "SDF/CompressedSnapshotList.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/MultipleFilterAdaptor.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SecurityHandler.h"
#include "SDF/WriteIndirectObject.h"

namespace kyv {
namespace SDF {

namespace {

EntryState EntryOf(const Indirect* e) {
  EntryState s;
  if (!e) return s;
  s.offset = e->GetOffset();
  s.state_bits = e->GetState();
  s.generation = e->GetGenNum();
  s.absent = 0;
  return s;
}

}  // namespace

SnapshotData* SnapshotData::DeepestSaveRecord() {
  SnapshotData* deepest = nullptr;
  for (SnapshotData* r = m_save_record.get(); r; r = r->m_save_record.get()) deepest = r;
  return deepest;
}

SnapshotList::SnapshotList(DocImpl& doc) : m_doc(doc) {
  auto base = std::make_unique<SnapshotData>();
  base->m_state_number = NextStateNumber();
  base->m_sequence_number = 0;
  base->m_list = this;
  Filters::Filter* input = doc.GetInputFilter();
  m_base_file_end = input ? static_cast<UInt64>(input->StreamSize()) : 0;
  m_last_save_end = m_base_file_end;
  m_base_xref_offset = doc.m_xref.m_last_startxref;
  base->m_position = m_base_file_end;
  base->m_xref_offset = m_base_xref_offset;
  base->m_prev_xref_offset = m_base_xref_offset;
  m_states.push_back(std::move(base));
  CaptureEntryStates();
}

SnapshotList::~SnapshotList() {
  // Groups first: their tasks may still be at work on the states.
  while (!m_groups.empty()) m_groups.pop_back();
  // Versions owned by states go with them.
  while (m_states.size() > 1) {
    ReleaseVersions(*m_states.back());
    m_states.pop_back();
  }
}

void SnapshotList::CaptureEntryStates() {
  const UInt32 size = m_doc.m_xref.Size();
  m_entry_states.assign(size, EntryState());
  m_object_versions.assign(size, nullptr);
  m_states_by_object.assign(size, {});
  for (UInt32 n = 0; n < size; ++n) {
    Indirect* e = m_doc.m_xref.Find(n);
    m_entry_states[n] = EntryOf(e);
    m_object_versions[n] = e;
  }
}

UInt64 SnapshotList::CurrentXRefOffset() const {
  SnapshotData* current = GetState(m_current_sequence);
  if (current) {
    if (SnapshotData* record = current->DeepestSaveRecord()) return record->m_xref_offset;
  }
  return m_base_xref_offset;
}

SnapshotData* SnapshotList::GetState(Int32 sequence) const {
  if (sequence < 0 || static_cast<size_t>(sequence) >= m_states.size()) return nullptr;
  return m_states[static_cast<size_t>(sequence)].get();
}

SnapState SnapshotList::GetCurrentState() const {
  for (Int32 s = std::min<Int32>(m_current_sequence, static_cast<Int32>(m_states.size()) - 1); s >= 0; --s) {
    const SnapshotData* state = m_states[static_cast<size_t>(s)].get();
    if (!(state->m_flags & SnapshotData::kProvisional)) return state->GetSnapState();
  }
  return SnapState();
}

void SnapshotList::AddObserver(iSnapshotObserver* observer) {
  if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
    m_observers.push_back(observer);
  }
}

void SnapshotList::RemoveObserver(iSnapshotObserver* observer) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void SnapshotList::ReleaseVersions(SnapshotData& state) {
  if (state.m_save_record) ReleaseVersions(*state.m_save_record);
  if (state.m_data && state.m_data->buffer) m_memory_total.fetch_sub(state.m_data->buffer->GetSize());
  for (ChangeRecord& r : state.m_records) {
    if (r.object_number < m_states_by_object.size()) {
      auto& list = m_states_by_object[r.object_number];
      list.erase(std::remove(list.begin(), list.end(), &state), list.end());
    }
  }
}

void SnapshotList::DiscardAfter(Int32 sequence) {
  if (sequence < m_saved_sequence) m_saved_sequence = -2;
  DissolveGroupsAfter(sequence);
  m_file_backed.erase(std::remove_if(m_file_backed.begin(), m_file_backed.end(),
                                     [&](SnapshotData* s) { return s->m_sequence_number > sequence; }),
                      m_file_backed.end());
  while (m_states.size() > static_cast<size_t>(std::max(sequence, 0)) + 1) {
    SnapshotData& last = *m_states.back();
    const SnapState gone = last.GetSnapState();
    for (iSnapshotObserver* o : m_observers) o->OnDiscard(gone);
    ReleaseVersions(last);
    m_states.pop_back();
  }
  if (m_current_sequence >= static_cast<Int32>(m_states.size())) {
    m_current_sequence = static_cast<Int32>(m_states.size()) - 1;
  }
}

bool SnapshotList::MoveToState(Int32 sequence) {
  if (!GetState(sequence)) return false;
  m_current_sequence = sequence;
  return true;
}

SnapState SnapshotList::AppendNoChangeState() {
  SnapshotData* at = GetState(m_current_sequence);
  if (at && (at->m_flags & SnapshotData::kProvisional)) {
    // The state a save prepared becomes a visible one, under a new number.
    at->m_flags &= ~SnapshotData::kProvisional;
    at->m_state_number = NextStateNumber();
    for (SnapshotData* r = at->m_save_record.get(); r; r = r->m_save_record.get()) {
      r->m_state_number = at->m_state_number;
    }
    return at->GetSnapState();
  }
  const UInt32 number = NextStateNumber();
  const Int32 sequence = static_cast<Int32>(m_states.size());
  // A save recorded on a run of no-change states moves to the new one.
  std::unique_ptr<SnapshotData> moved_record;
  for (size_t i = m_states.size(); i-- > 0;) {
    SnapshotData& s = *m_states[i];
    if (s.m_save_record) {
      moved_record = std::move(s.m_save_record);
      break;
    }
    if (!(s.m_flags & SnapshotData::kNoChange)) break;
  }
  auto state = std::make_unique<SnapshotData>();
  const SnapshotData& previous = *m_states.back();
  state->m_size = 0;
  state->m_flags = SnapshotData::kNoChange;
  state->m_position = m_states.size() > 1 ? previous.m_position + previous.m_size : m_base_file_end;
  state->m_xref_offset = state->m_prev_xref_offset = CurrentXRefOffset();
  state->m_state_number = number;
  state->m_sequence_number = sequence;
  state->m_list = this;
  if (moved_record) {
    moved_record->m_state_number = number;
    moved_record->m_sequence_number = sequence;
    state->m_save_record = std::move(moved_record);
  }
  m_states.push_back(std::move(state));
  return {number, sequence};
}

std::unique_ptr<iSnapshotTransition> SnapshotList::TakeSnapshot() {
  DiscardAfter(m_current_sequence);
  const SnapState old_state = GetCurrentState();
  if (SnapshotData* current = GetState(m_current_sequence)) {
    if (SnapshotData* record = current->DeepestSaveRecord()) record->m_flags &= ~SnapshotData::kNewerExisted;
  }
  if (m_doc.IsFullSaveRequired() || m_doc.m_xref.AnyModified()) {
    bool recorded = false;
    try {
      recorded = m_doc.SaveUndoIncrement(*this);
    } catch (const std::exception& e) {
      // The document keeps its current state; the reason is not lost.
      const auto* ke = dynamic_cast<const Common::Exception*>(&e);
      Common::ReportToSink(kFailedIncrementCode, "The changes could not be recorded as an undo state",
                           ke ? ke->GetMessage() : e.what());
      return std::make_unique<SnapStateTransition>(old_state, old_state, false);
    }
    if (recorded) {
      m_current_sequence = static_cast<Int32>(m_states.size()) - 1;
      return std::make_unique<SnapStateTransition>(GetCurrentState(), old_state, true);
    }
    return std::make_unique<SnapStateTransition>(old_state, old_state, false);
  }
  const SnapState made = AppendNoChangeState();
  m_current_sequence = static_cast<Int32>(m_states.size()) - 1;
  (void)made;
  return std::make_unique<NullTransition>(GetCurrentState(), old_state);
}

void SnapshotList::ApplyRecords(SnapshotData& state) {
  UInt32 highest = 0;
  for (const ChangeRecord& r : state.m_records) highest = std::max(highest, r.object_number);
  if (highest + 1 > m_entry_states.size()) {
    m_entry_states.resize(highest + 1, EntryState());
    m_object_versions.resize(highest + 1, nullptr);
    m_states_by_object.resize(highest + 1);
  }
  for (ChangeRecord& r : state.m_records) {
    m_states_by_object[r.object_number].push_back(&state);
    r.before = m_entry_states[r.object_number];
    m_entry_states[r.object_number] = r.after;
    r.own_version = r.object != m_object_versions[r.object_number] ? 1 : 0;
    m_object_versions[r.object_number] = r.object;
  }
}

void SnapshotList::AddIncrementState(std::vector<ChangeRecord> records,
                                     std::unique_ptr<IncrementalSaveData> data, UInt32 size,
                                     UInt64 position, UInt64 xref_offset) {
  auto state = std::make_unique<SnapshotData>();
  state->m_state_number = NextStateNumber();
  state->m_sequence_number = static_cast<Int32>(m_states.size());
  state->m_list = this;
  state->m_records = std::move(records);
  state->m_size = size;
  state->m_position = position;
  state->m_xref_offset = xref_offset;
  state->m_prev_xref_offset = CurrentXRefOffset();
  state->m_flags = 0;
  SnapshotData& added = *state;
  m_states.push_back(std::move(state));
  SetData(added, std::move(data));
  ApplyRecords(added);
  GroupOldStates();
}

void SnapshotList::SetMemoryLimits(UInt64 high, UInt64 low) {
  m_memory_high = high;
  m_memory_low = std::min(low, high);
}

void SnapshotList::GroupOldStates() {
  UInt64 in_memory = m_memory_total.load();
  if (in_memory <= m_memory_high) return;
  // A group brought back whole (read ahead, then not wanted) holds nothing
  // on disk any more: it goes, so that its states can be grouped again.
  m_groups.erase(std::remove_if(m_groups.begin(), m_groups.end(),
                                [](const std::unique_ptr<CompressedSnapshotList>& g) {
                                  return g->GetState() == CompressedSnapshotList::kRestored;
                                }),
                 m_groups.end());
  std::vector<SnapshotData*> group;
  // The newest state stays in memory; so do states already grouped.
  const size_t newest = m_states.size() - 1;
  for (size_t i = 1; i < newest && in_memory > m_memory_low; ++i) {
    SnapshotData* s = m_states[i].get();
    bool grouped = false;
    for (const auto& g : m_groups) grouped = grouped || g->Contains(s);
    if (grouped || !s->m_data || !s->m_data->buffer) continue;
    group.push_back(s);
    in_memory -= std::min<UInt64>(in_memory, s->m_data->buffer->GetSize());
  }
  if (group.empty()) return;
  m_groups.push_back(std::make_unique<CompressedSnapshotList>(*this, std::move(group)));
  m_groups.back()->StartStoring();
}

void SnapshotList::DissolveGroupsAfter(Int32 sequence) {
  for (size_t g = m_groups.size(); g-- > 0;) {
    bool after = false;
    for (const SnapshotData* s : m_groups[g]->GetStates()) after = after || s->m_sequence_number > sequence;
    if (!after) continue;
    // The group's earlier states keep their bytes.
    m_groups[g]->Restore();
    m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(g));
  }
}

std::unique_ptr<Filters::Filter> SnapshotList::GetSnapshotReader(SnapshotData& state) {
  ReadAheadBefore(state.m_sequence_number);
  // A state of a group is brought back at once, and the group goes: no task
  // touches the state afterwards.
  for (size_t g = m_groups.size(); g-- > 0;) {
    if (!m_groups[g]->Contains(&state)) continue;
    m_groups[g]->Restore();
    m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(g));
    break;
  }
  if (!state.m_data || !state.m_data->buffer || state.m_size == 0) return nullptr;
  return std::make_unique<Filters::ExtSharedBufInputFilter>(
      RefPtr<RefCountedByteBlock>(state.m_data->buffer.Get()), state.m_size);
}

void SnapshotList::ReadAheadBefore(Int32 sequence) {
  // Undo walks back one state at a time, so the groups just before the
  // wanted state start coming back on task threads before they are asked
  // for: groups ending within two states of it while little is counted,
  // within one past 4 MiB, none past 32 MiB. Groups the wanted state reaches
  // are counted but brought back at once by the caller.
  constexpr UInt64 kNear = UInt64(4) << 20;
  constexpr UInt64 kLimit = UInt64(32) << 20;
  UInt64 counted = 0;
  for (size_t g = m_groups.size(); g-- > 0;) {
    CompressedSnapshotList& group = *m_groups[g];
    const std::vector<SnapshotData*>& states = group.GetStates();
    if (states.empty()) continue;
    const Int64 last = states.back()->m_sequence_number;
    const Int64 reach = counted < kNear ? 2 : 1;
    // Regrouping appends groups of old states, so a far group does not end
    // the walk.
    if (last + reach < sequence) continue;
    counted += group.GetSizeTotal();
    if (last < sequence && group.GetState() < CompressedSnapshotList::kRestoring) group.RequestRestore();
    if (counted >= kLimit) break;
  }
}

void SnapshotList::SetData(SnapshotData& state, std::unique_ptr<IncrementalSaveData> data) {
  if (state.m_data && state.m_data->buffer) m_memory_total.fetch_sub(state.m_data->buffer->GetSize());
  if (data && data->buffer) m_memory_total.fetch_add(data->buffer->GetSize());
  state.m_data = std::move(data);
}

void SnapshotList::DropAllButBase() {
  // Groups first: their tasks may still be at work on the states. Nothing
  // of them is wanted again, so nothing is brought back.
  while (!m_groups.empty()) m_groups.pop_back();
  while (m_states.size() > 1) {
    const SnapState gone = m_states.back()->GetSnapState();
    for (iSnapshotObserver* o : m_observers) o->OnDiscard(gone);
    ReleaseVersions(*m_states.back());
    m_states.pop_back();
  }
  SnapshotData& base = *m_states.front();
  // Saves recorded on the base state may hold bytes read back from a file.
  if (base.m_save_record) ReleaseVersions(*base.m_save_record);
  base.m_save_record.reset();
  base.m_records.clear();
  SetData(base, nullptr);
  m_file_backed.clear();
}

void SnapshotList::CollapseForFullSave() {
  // A deletion the states alone record would go with them; should the full
  // save fail, a later increment must still list it.
  MarkDeletedSinceSave();
  // The states after the current one go first, then the rest: newest first
  // either way.
  DropAllButBase();
  m_current_sequence = 0;
  // The file is not written yet: only a save that succeeds records the
  // base state as saved.
  m_saved_sequence = -2;
  CaptureEntryStates();
}

Int32 SnapshotList::NewestFileBackedAtOrBefore(Int32 sequence) const {
  for (size_t i = m_file_backed.size(); i-- > 0;) {
    if (m_file_backed[i]->m_sequence_number <= sequence) return m_file_backed[i]->m_sequence_number;
  }
  return -1;
}

std::vector<UInt32> SnapshotList::ObjectsChangedSinceSave() const {
  std::vector<UInt32> numbers;
  const Int32 last = static_cast<Int32>(m_states.size()) - 1;
  for (Int32 s = NewestFileBackedAtOrBefore(m_current_sequence) + 1; s <= last; ++s) {
    for (const ChangeRecord& r : m_states[static_cast<size_t>(s)]->m_records) numbers.push_back(r.object_number);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

void SnapshotList::MarkDeletedSinceSave() {
  for (UInt32 n : ObjectsChangedSinceSave()) {
    Indirect* e = n > 0 ? m_doc.m_xref.Find(n) : nullptr;
    if (e && e->IsFree() && !e->IsDirty()) e->SetDirty(true, nullptr);
  }
}

void SnapshotList::PrepareIncrementalSave() {
  if (m_doc.IsFullSaveRequired() || m_doc.m_xref.AnyModified()) {
    const std::unique_ptr<iSnapshotTransition> made = TakeSnapshot();
    // Only a state just recorded is provisional: after a failed increment
    // the current state is still the visible one it was.
    if (made && !made->IsUnchanged()) {
      if (SnapshotData* current = GetState(m_current_sequence)) current->m_flags |= SnapshotData::kProvisional;
    }
  }
  if (m_current_sequence < NewestFileBackedAtOrBefore(static_cast<Int32>(m_states.size()) - 1)) {
    // The file's bytes are what stands before the first undo segment. The
    // input is taken only now: a snapshot above may have extended it.
    Filters::MultipleFilterAdaptor& stitched = m_doc.GetStitchedFilter();
    const UInt64 file_end = std::min<UInt64>(static_cast<UInt64>(stitched.TotalSize()), m_base_file_end);
    std::unique_ptr<Filters::Filter> file = stitched.CreateInputIterator();
    while (!m_file_backed.empty() && m_file_backed.back()->m_sequence_number > m_current_sequence) {
      SnapshotData& saved = *m_file_backed.back();
      if ((saved.m_flags & SnapshotData::kFileBacked) && (saved.m_flags & SnapshotData::kTooLarge)) {
        // Left listed: the state's bytes stay in the file, and a full save
        // still works.
        KYV_THROW("size <= 0xFFFFFFFF",
                  "A save newer than the current undo state wrote 4 GiB or more: it cannot be kept for "
                  "undo, so the document can only be saved whole");
      }
      if ((saved.m_flags & SnapshotData::kFileBacked) && saved.m_size != 0) {
        const UInt64 at = std::min(saved.m_position, file_end);
        file->Seek(static_cast<Int64>(at), Filters::e_begin);
        std::unique_ptr<IncrementalSaveData> data =
            IncrementalSaveData::Read(*file, saved.m_position, saved.m_size, file_end - at);
        SetData(saved, std::move(data));
      }
      // Whatever it held, the record no longer stands for bytes of the file.
      saved.m_flags &= ~SnapshotData::kFileBacked;
      m_file_backed.pop_back();
    }
  }
}

void SnapshotList::RecordFullSave(UInt64 file_size, UInt64 xref_offset) {
  DropAllButBase();
  SnapshotData& base = *m_states.front();
  m_base_file_end = m_last_save_end = file_size;
  m_base_xref_offset = xref_offset;
  base.m_position = file_size;
  base.m_size = 0;
  base.m_xref_offset = base.m_prev_xref_offset = xref_offset;
  m_current_sequence = 0;
  m_saved_sequence = -1;
  // Bit 0x10 of every entry is clear after a save; the states start again
  // from the entries as the saved file has them.
  CaptureEntryStates();
}

void SnapshotList::RecordSave(UInt64 end, UInt64 xref_offset) {
  SnapshotData* current = GetState(m_current_sequence);
  if (!current) return;
  const UInt64 start = m_last_save_end;
  m_last_save_end = end;
  // States before this one are in the file now: their save records need no
  // copy of their own.
  for (SnapshotData* s : m_file_backed) {
    if (s->m_data) SetData(*s, nullptr);
  }
  auto record = std::make_unique<SnapshotData>();
  record->m_state_number = current->m_state_number;
  record->m_sequence_number = current->m_sequence_number;
  record->m_list = this;
  record->m_position = start;
  const bool too_large = end > start && end - start > 0xFFFFFFFFull;
  record->m_size = end > start && !too_large ? static_cast<UInt32>(end - start) : 0;
  record->m_xref_offset = xref_offset;
  record->m_prev_xref_offset = CurrentXRefOffset();
  record->m_flags = SnapshotData::kFileBacked | (too_large ? SnapshotData::kTooLarge : 0u);
  if (m_current_sequence + 1 < static_cast<Int32>(m_states.size())) record->m_flags |= SnapshotData::kNewerExisted;
  SnapshotData* added = record.get();
  if (SnapshotData* deepest = current->DeepestSaveRecord()) {
    deepest->m_save_record = std::move(record);
  } else {
    current->m_save_record = std::move(record);
  }
  m_file_backed.push_back(added);
  m_saved_sequence = current->m_sequence_number;
  // The saved file is what later increments extend.
  m_base_file_end = end;
}

// ---- The document's side ----

SnapshotList& DocImpl::EnableUndo() {
  if (!m_snapshot_list) m_snapshot_list = std::make_unique<SnapshotList>(*this);
  return *m_snapshot_list;
}

bool DocImpl::SaveUndoIncrement(SnapshotList& list) {
  if (IsFullSaveRequired()) KYV_THROW("!IsFullSaveRequired()", "cannot perform incremental save");
  if (!m_xref.AnyModified()) return false;
  MergePendingEntries();
  if (!m_input) {
    // A new document: the stitched input starts empty.
    ReOpen(std::make_unique<Filters::MultipleFilterAdaptor>(
        std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>())));
  }
  Filters::MultipleFilterAdaptor& stitched = GetStitchedFilter();
  const UInt64 start = static_cast<UInt64>(stitched.TotalSize());
  stitched.PushBackSinkFilter(std::make_unique<Filters::MemoryFilter>(16384, false));
  std::vector<ChangeRecord> records;
  try {
    stitched.Seek(static_cast<Int64>(start), Filters::e_begin);
    records = InternalUndoIncrementSave(stitched);
  } catch (...) {
    stitched.PopBackFilter();
    stitched.Seek(0, Filters::e_begin);
    throw;
  }
  // The written bytes become a segment of their own.
  std::unique_ptr<Filters::Filter> sink = stitched.PopBackFilter();
  auto* memory = static_cast<Filters::MemoryFilter*>(sink.get());
  const UInt64 written = memory->Count();
  if (written > 0xFFFFFFF0ull) KYV_THROW("size <= 0xFFFFFFFF", "The undo state is too large");
  auto data = std::make_unique<IncrementalSaveData>();
  data->buffer = RefCountedLargeBuffer::Create(static_cast<UInt32>(written));
  if (written) std::memcpy(data->buffer->GetData(), memory->GetBuffer(), static_cast<size_t>(written));
  data->position = start;
  stitched.PushBackFilter(std::make_unique<Filters::ExtSharedBufInputFilter>(
      RefPtr<RefCountedByteBlock>(data->buffer.Get()), static_cast<UInt32>(written)));
  // The writer left the adaptor positioned in the piece it took away.
  stitched.Seek(0, Filters::e_begin);
  ReOpen(std::move(m_input));
  for (ChangeRecord& r : records) r.after = EntryOf(r.object);
  list.AddIncrementState(std::move(records), std::move(data), static_cast<UInt32>(written), start,
                         m_xref.m_last_startxref);
  return true;
}

std::vector<ChangeRecord> DocImpl::InternalUndoIncrementSave(Filters::MultipleFilterAdaptor& stitched) {
  std::vector<ChangeRecord> records;
  Obj* metadata = nullptr;
  Indirect* encrypt_entry = nullptr;
  if (Obj* trailer = GetTrailer()) {
    if (Obj* enc = trailer->FindObj("Encrypt"); enc && enc->IsIndirect()) encrypt_entry = enc->GetIndirect();
  }
  (void)metadata;
  Filters::FilterWriter w(stitched);
  w.WriteUChar('\n');
  for (UInt32 n = 1; n < m_xref.Size(); ++n) {
    Indirect* e = m_xref.Find(n);
    if (!e || !e->IsModified()) continue;
    ChangeRecord r;
    r.object = e;
    r.object_number = n;
    records.push_back(r);
    if (e->IsFree()) continue;
    w.Flush();
    const UInt64 at = static_cast<UInt64>(stitched.Tell());
    e->GetRefObj();
    if (e == encrypt_entry) {
      std::unique_ptr<SecurityHandler> held = std::move(m_security_handler);
      try {
        WriteIndirectObject(w, *e, nullptr);
      } catch (...) {
        m_security_handler = std::move(held);
        throw;
      }
      m_security_handler = std::move(held);
    } else {
      WriteIndirectObject(w, *e, nullptr);
    }
    e->SetField1(Indirect::kEntryInUse);
    e->SetOffset(at);
  }
  w.Flush();
  m_xref.ClearChanges();
  return records;
}

}  // namespace SDF
}  // namespace kyv
