// Undo snapshots: states made from the changed objects, their bytes, the
// bookkeeping of moving between them, and saves after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Filters/FilterReader.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SnapshotList.h"
#include "SDF/StdSecurityHandler.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using namespace savetest;

std::string ReaderText(SnapshotList& list, SnapshotData& state) {
  std::unique_ptr<Filters::Filter> f = list.GetSnapshotReader(state);
  if (!f) return "";
  Filters::FilterReader r(*f);
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

class Observer : public iSnapshotObserver {
public:
  void OnDiscard(SnapState s) override { discarded.push_back(s.sequence_number); }
  std::vector<Int32> discarded;
};

Obj* Page(SDFDoc& doc) { return doc.GetObj(3)->GetRefObj(); }

TEST(SnapshotTest, NoChangeStatesFollowEachOther) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  EXPECT_EQ(&list, &doc->GetImpl()->EnableUndo());
  auto a = list.TakeSnapshot();
  auto b = list.TakeSnapshot();
  EXPECT_TRUE(a->IsUnchanged());
  EXPECT_TRUE(b->IsValid());
  EXPECT_EQ(b->GetNewState().state_number, a->GetNewState().state_number + 1);
  EXPECT_EQ(b->GetNewState().sequence_number, 2);
  EXPECT_EQ(list.GetState(2)->m_size, 0u);
  EXPECT_EQ(list.GetSnapshotReader(*list.GetState(2)), nullptr);
}

TEST(SnapshotTest, ChangedObjectsBecomeReadableStates) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  const UInt64 file_end = list.GetBaseFileEnd();
  Page(*doc)->PutNumber("Rotate", 90);
  auto first = list.TakeSnapshot();
  ASSERT_TRUE(first->IsValid());
  EXPECT_FALSE(first->IsUnchanged());
  EXPECT_EQ(first->GetNewState().sequence_number, 1);
  SnapshotData* one = list.GetState(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->m_position, file_end);
  EXPECT_GT(list.GetMemoryTotal(), 0u);
  const std::string text1 = ReaderText(list, *one);
  EXPECT_NE(text1.find("3 0 obj"), std::string::npos) << text1;
  EXPECT_NE(text1.find("/Rotate 90"), std::string::npos) << text1;
  // The page now stands in the state's segment and reads from there.
  Indirect* page = doc->GetObj(3);
  EXPECT_GE(page->GetOffset(), file_end);
  page->Unload();
  EXPECT_EQ(Page(*doc)->FindObj("Rotate")->GetNumber(), 90);

  Page(*doc)->PutNumber("Rotate", 180);
  auto second = list.TakeSnapshot();
  EXPECT_EQ(second->GetNewState().sequence_number, 2);
  EXPECT_EQ(second->GetOldState().sequence_number, 1);
  // The first state keeps its own version.
  EXPECT_NE(ReaderText(list, *list.GetState(1)).find("/Rotate 90"), std::string::npos);
  EXPECT_NE(ReaderText(list, *list.GetState(2)).find("/Rotate 180"), std::string::npos);
  ASSERT_EQ(list.GetState(2)->m_records.size(), 1u);
  EXPECT_EQ(list.GetState(2)->m_records[0].object_number, 3u);
  // Each record's before is the previous state's after.
  EXPECT_EQ(list.GetState(2)->m_records[0].before.offset, list.GetState(1)->m_records[0].after.offset);
  EXPECT_LT(list.GetState(1)->m_records[0].before.offset, file_end);

  // Back to state 1, then a new snapshot: state 2 is discarded, once.
  Observer observer;
  list.AddObserver(&observer);
  ASSERT_TRUE(list.MoveToState(1));
  EXPECT_FALSE(list.MoveToState(7));
  list.TakeSnapshot();
  EXPECT_EQ(observer.discarded, std::vector<Int32>({2}));
  list.RemoveObserver(&observer);
}

TEST(SnapshotTest, IncrementalSaveAfterSnapshotsHoldsTheCurrentContent) {
  const std::string file = PlainFile();
  RefPtr<SDFDoc> doc = Open(file);
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  doc->GetObj(4)->GetRefObj()->PutString("T", "after");
  list.TakeSnapshot();
  const std::string out = SaveToString(*doc, SDFDoc::e_incremental);
  // The file as it was, then one increment: no undo bytes in between.
  ASSERT_GT(out.size(), file.size());
  EXPECT_EQ(out.substr(0, file.size()), file);
  RefPtr<SDFDoc> reread = Open(out);
  EXPECT_EQ(reread->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 90);
  EXPECT_NE(reread->GetObj(4)->GetRefObj()->FindObj("T"), nullptr);
  if (HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfCheck(out, &report), 0) << report;
  }
  EXPECT_EQ(list.GetSavedSequence(), 2);
  // The states stay readable after the save.
  EXPECT_NE(ReaderText(list, *list.GetState(1)).find("/Rotate 90"), std::string::npos);
  // A further change and save extend the saved file, not the undo bytes.
  Page(*doc)->PutNumber("Rotate", 270);
  list.TakeSnapshot();
  const std::string again = SaveToString(*doc, SDFDoc::e_incremental);
  EXPECT_EQ(again.substr(0, out.size()), out);
  EXPECT_EQ(Open(again)->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 270);

  // A full save collapses the list to its base state.
  const std::string full = SaveToString(*doc, 0);
  EXPECT_EQ(list.GetStateCount(), 1u);
  EXPECT_EQ(list.GetSavedSequence(), -1);
  EXPECT_EQ(list.GetMemoryTotal(), 0u);
  EXPECT_EQ(list.GetBaseFileEnd(), full.size());
}

class RecordingSink : public Common::iDiagnosticSink {
public:
  const char* GetTypeName() const override { return "RecordingSink"; }
  void Report(Int32 code, const char*, const char* detail) override {
    codes.push_back(code);
    details.push_back(detail ? detail : "");
  }
  std::vector<Int32> codes;
  std::vector<std::string> details;
};

TEST(SnapshotTest, AFailedIncrementKeepsTheStateAndIsReported) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  // Encryption added: only a full save can write the document.
  doc->GetImpl()->SetSecurityHandler(std::make_unique<StdSecurityHandler>(StdSecurityHandler::e_AES));
  Page(*doc)->PutNumber("Rotate", 90);
  RefPtr<RecordingSink> sink(new RecordingSink);
  RefPtr<Common::iDiagnosticSink> previous = Common::SetDiagnosticSink(sink);
  auto t = list.TakeSnapshot();
  Common::SetDiagnosticSink(previous);
  EXPECT_EQ(t->GetNewState().state_number, t->GetOldState().state_number);
  EXPECT_EQ(list.GetStateCount(), 1u);
  ASSERT_EQ(sink->codes.size(), 1u);
  EXPECT_EQ(sink->codes[0], SnapshotList::kFailedIncrementCode);
  EXPECT_EQ(sink->details[0], "cannot perform incremental save");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

namespace kyv {
namespace SDF {
namespace {

TEST(SnapshotTest, NewDocumentsTakeSnapshotsToo) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Indirect* obj = doc->CreateIndirectDict();
  obj->PutNumber("A", 1);
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  auto t = list.TakeSnapshot();
  ASSERT_FALSE(t->IsUnchanged());
  EXPECT_EQ(t->GetNewState().sequence_number, 1);
  const std::string text = ReaderText(list, *list.GetState(1));
  EXPECT_NE(text.find("/A 1"), std::string::npos) << text;
  obj->Unload();
  EXPECT_EQ(obj->GetRefObj()->FindObj("A")->GetNumber(), 1);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

#include "Common/Task.h"
#include "SDF/CompressedSnapshotList.h"

namespace kyv {
namespace SDF {
namespace {

TEST(SnapshotGroupTest, OldStatesMoveToDiskAndComeBack) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  // Any state in memory is too much: older ones are grouped at once.
  list.SetMemoryLimits(1, 0);
  for (int r = 1; r <= 3; ++r) {
    Page(*doc)->PutNumber("Rotate", 90 * r);
    list.TakeSnapshot();
  }
  ASSERT_FALSE(list.GetGroups().empty());
  // Storing runs on tasks: wait for them by polling, bounded by a count.
  auto all_stored = [&] {
    for (const auto& g : list.GetGroups()) {
      if (g->GetState() < CompressedSnapshotList::kStored) return false;
    }
    return true;
  };
  for (int i = 0; i < 20000 && !all_stored(); ++i) SleepMs(1);
  ASSERT_TRUE(all_stored());
  EXPECT_EQ(list.GetState(1)->m_data, nullptr);
  EXPECT_TRUE(list.GetState(1)->m_flags & SnapshotData::kOnDisk);
  EXPECT_GT(list.GetGroups().front()->GetStoredBytes(), 0u);
  // Only the newest state's bytes stay in memory.
  EXPECT_EQ(list.GetMemoryTotal(), list.GetState(3)->m_size);
  // Wanted again: brought back whole, at its old position.
  const UInt64 position = list.GetState(1)->m_position;
  EXPECT_NE(ReaderText(list, *list.GetState(1)).find("/Rotate 90"), std::string::npos);
  EXPECT_FALSE(list.GetState(1)->m_flags & SnapshotData::kOnDisk);
  ASSERT_NE(list.GetState(1)->m_data, nullptr);
  EXPECT_EQ(list.GetState(1)->m_data->position, position);
  // Discarding states of a group restores the rest of it first.
  list.MoveToState(1);
  list.TakeSnapshot();
  EXPECT_NE(ReaderText(list, *list.GetState(1)).find("/Rotate 90"), std::string::npos);
}

// Undo walks back state by state: asking for a state starts bringing back
// the groups that end just before it, and no others.
TEST(SnapshotGroupTest, TheGroupsJustBeforeAWantedStateAreReadAhead) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  list.SetMemoryLimits(1, 0);
  for (int r = 1; r <= 6; ++r) {
    Page(*doc)->PutNumber("Rotate", 90 * (r % 4));
    list.TakeSnapshot();
  }
  // One group for each of the states 1 to 5; state 6 stays in memory.
  const auto& groups = list.GetGroups();
  ASSERT_EQ(groups.size(), 5u);
  auto all_stored = [&] {
    for (const auto& g : groups) {
      if (g->GetState() < CompressedSnapshotList::kStored) return false;
    }
    return true;
  };
  for (int i = 0; i < 20000 && !all_stored(); ++i) SleepMs(1);
  ASSERT_TRUE(all_stored());
  for (const auto& g : groups) EXPECT_EQ(g->GetRestoringTasksStarted(), 0u);

  EXPECT_NE(ReaderText(list, *list.GetState(6)).find("/Rotate 180"), std::string::npos);
  ASSERT_EQ(groups.size(), 5u);
  // The groups of states 4 and 5 come back; 1 to 3 stay on disk.
  EXPECT_EQ(groups[4]->GetRestoringTasksStarted(), 1u);
  EXPECT_EQ(groups[3]->GetRestoringTasksStarted(), 1u);
  for (size_t g = 0; g < 3; ++g) EXPECT_EQ(groups[g]->GetRestoringTasksStarted(), 0u) << g;
  auto restored = [&] {
    return groups[4]->GetState() == CompressedSnapshotList::kRestored &&
           groups[3]->GetState() == CompressedSnapshotList::kRestored;
  };
  for (int i = 0; i < 20000 && !restored(); ++i) SleepMs(1);
  ASSERT_TRUE(restored());
  EXPECT_NE(list.GetState(5)->m_data, nullptr);
  EXPECT_TRUE(list.GetState(3)->m_flags & SnapshotData::kOnDisk);
  // A state read ahead is read like any other; its group goes.
  EXPECT_NE(ReaderText(list, *list.GetState(5)).find("/Rotate 90"), std::string::npos);
  EXPECT_EQ(groups.size(), 4u);
}

TEST(SnapshotGroupTest, RestoringIsRequestedOnceAndAnUnstoredGroupIsUnchanged) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  SnapshotData* state = list.GetState(1);
  {
    CompressedSnapshotList group(list, {state});
    group.Restore();
    EXPECT_EQ(group.GetState(), static_cast<UInt32>(CompressedSnapshotList::kRestored));
    ASSERT_NE(state->m_data, nullptr);
  }
  {
    CompressedSnapshotList group(list, {state});
    group.RequestRestore();
    group.RequestRestore();
    EXPECT_EQ(group.GetRestoringTasksStarted(), 1u);
    // A store after the request does nothing.
    group.Store();
    EXPECT_NE(state->m_data, nullptr);
  }
  EXPECT_NE(ReaderText(list, *state).find("/Rotate 90"), std::string::npos);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

namespace kyv {
namespace SDF {
namespace {

constexpr UInt64 kNoLimit = UInt64(1) << 40;

// Waits, bounded by a count, until `done` holds.
template <class F>
bool PollUntil(F done) {
  for (int i = 0; i < 20000 && !done(); ++i) SleepMs(1);
  return done();
}

bool AllStored(const SnapshotList& list) {
  return PollUntil([&] {
    for (const auto& g : list.GetGroups()) {
      if (g->GetState() < CompressedSnapshotList::kStored) return false;
    }
    return true;
  });
}

bool Restored(const CompressedSnapshotList& group) {
  return PollUntil([&] { return group.GetState() == CompressedSnapshotList::kRestored; });
}

// Each call records a state that rewrites the page with a number of the same
// width, so that every such state has the same size.
class Changer {
public:
  Changer(SDFDoc& doc, SnapshotList& list) : m_doc(doc), m_list(list) {}
  Int32 Change() {
    Page(m_doc)->PutNumber("N", ++m_value);
    m_list.TakeSnapshot();
    return m_list.GetCurrentSequence();
  }
  Int32 Value() const { return m_value; }

private:
  SDFDoc& m_doc;
  SnapshotList& m_list;
  Int32 m_value = 10;
};

std::vector<Int32> Sequences(const CompressedSnapshotList& group) {
  std::vector<Int32> out;
  for (const SnapshotData* s : group.GetStates()) out.push_back(s->m_sequence_number);
  return out;
}

// A group brought back whole but not wanted is regrouped at the end of the
// list, after groups of newer states. Asking for a later state must still
// read ahead the groups just before it, past the regrouped one.
TEST(SnapshotGroupTest, ARegroupedOldGroupDoesNotHideTheGroupsJustBeforeAWantedState) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Changer c(*doc, list);
  // A group forms when a state is added under the low limits; the states
  // added under no limit join the next one.
  list.SetMemoryLimits(kNoLimit, kNoLimit);
  c.Change();  // 1
  c.Change();  // 2
  list.SetMemoryLimits(1, 0);
  c.Change();  // 3: group [1 2]
  list.SetMemoryLimits(kNoLimit, kNoLimit);
  c.Change();  // 4
  list.TakeSnapshot();  // 5: no change, no bytes, never grouped
  list.SetMemoryLimits(1, 0);
  c.Change();  // 6: group [3 4]
  list.SetMemoryLimits(kNoLimit, kNoLimit);
  c.Change();  // 7
  list.SetMemoryLimits(1, 0);
  c.Change();  // 8: group [6 7]
  list.SetMemoryLimits(kNoLimit, kNoLimit);
  c.Change();  // 9
  list.SetMemoryLimits(1, 0);
  ASSERT_EQ(c.Change(), 10);  // group [8 9]
  const auto& groups = list.GetGroups();
  ASSERT_EQ(groups.size(), 4u);
  CompressedSnapshotList* g12 = groups[0].get();
  CompressedSnapshotList* g34 = groups[1].get();
  CompressedSnapshotList* g67 = groups[2].get();
  CompressedSnapshotList* g89 = groups[3].get();
  EXPECT_EQ(Sequences(*g12), std::vector<Int32>({1, 2}));
  EXPECT_EQ(Sequences(*g34), std::vector<Int32>({3, 4}));
  EXPECT_EQ(Sequences(*g67), std::vector<Int32>({6, 7}));
  EXPECT_EQ(Sequences(*g89), std::vector<Int32>({8, 9}));
  ASSERT_TRUE(AllStored(list));

  // Asking for the no-change state 5 reads [3 4] ahead; nothing wants it.
  EXPECT_EQ(list.GetSnapshotReader(*list.GetState(5)), nullptr);
  EXPECT_EQ(g34->GetRestoringTasksStarted(), 1u);
  EXPECT_EQ(g12->GetRestoringTasksStarted(), 0u);
  EXPECT_EQ(g67->GetRestoringTasksStarted(), 0u);
  EXPECT_EQ(g89->GetRestoringTasksStarted(), 0u);
  ASSERT_TRUE(Restored(*g34));

  // The next state drops [3 4] and regroups its states at the end. The low
  // limit leaves states 10 and 11 (of one size) in memory.
  const UInt64 size = list.GetState(10)->m_size;
  ASSERT_EQ(list.GetState(3)->m_size, size);
  list.SetMemoryLimits(2 * size, 2 * size);
  ASSERT_EQ(c.Change(), 11);
  ASSERT_EQ(list.GetState(11)->m_size, size);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].get(), g12);
  EXPECT_EQ(groups[1].get(), g67);
  EXPECT_EQ(groups[2].get(), g89);
  CompressedSnapshotList* regrouped = groups[3].get();
  EXPECT_EQ(Sequences(*regrouped), std::vector<Int32>({3, 4}));
  ASSERT_TRUE(AllStored(list));

  // Undo from 11 to 10: [8 9] ends just before it and comes back; the
  // regrouped [3 4], walked first, is far and is passed over.
  EXPECT_NE(ReaderText(list, *list.GetState(10)).find("/N 19"), std::string::npos);
  ASSERT_EQ(g89->GetRestoringTasksStarted(), 1u);
  EXPECT_EQ(g67->GetRestoringTasksStarted(), 0u);
  EXPECT_EQ(g12->GetRestoringTasksStarted(), 0u);
  EXPECT_EQ(regrouped->GetRestoringTasksStarted(), 0u);
  ASSERT_TRUE(Restored(*g89));
  EXPECT_NE(ReaderText(list, *list.GetState(9)).find("/N 18"), std::string::npos);
  EXPECT_NE(ReaderText(list, *list.GetState(3)).find("/N 13"), std::string::npos);
}

// A group read back whole and then not wanted holds nothing on disk: the
// next grouping drops it, and its states are stored again.
TEST(SnapshotGroupTest, AGroupReadAheadButNotWantedIsDroppedAndItsStatesStoredAgain) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Changer c(*doc, list);
  list.SetMemoryLimits(1, 0);
  for (int i = 0; i < 4; ++i) c.Change();
  const auto& groups = list.GetGroups();
  ASSERT_EQ(groups.size(), 3u);
  ASSERT_TRUE(AllStored(list));
  // Asking for the newest state reads the groups of states 2 and 3 ahead.
  EXPECT_NE(ReaderText(list, *list.GetState(4)).find("/N 14"), std::string::npos);
  EXPECT_EQ(groups[0]->GetRestoringTasksStarted(), 0u);
  ASSERT_TRUE(Restored(*groups[1]));
  ASSERT_TRUE(Restored(*groups[2]));
  EXPECT_NE(list.GetState(2)->m_data, nullptr);
  EXPECT_NE(list.GetState(3)->m_data, nullptr);

  // Not wanted after all: a new state is taken instead.
  CompressedSnapshotList* first = groups[0].get();
  c.Change();  // 5
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].get(), first);
  EXPECT_EQ(Sequences(*groups[1]), std::vector<Int32>({2, 3, 4}));
  ASSERT_TRUE(AllStored(list));
  for (Int32 s = 1; s <= 4; ++s) {
    EXPECT_EQ(list.GetState(s)->m_data, nullptr) << s;
    EXPECT_TRUE(list.GetState(s)->m_flags & SnapshotData::kOnDisk) << s;
  }
  EXPECT_EQ(list.GetMemoryTotal(), list.GetState(5)->m_size);
  // And they come back from the new group.
  EXPECT_NE(ReaderText(list, *list.GetState(2)).find("/N 12"), std::string::npos);
  EXPECT_NE(ReaderText(list, *list.GetState(3)).find("/N 13"), std::string::npos);
}

// Sizes of the states a Changer makes: the page alone, and what object 4
// with a string adds besides the string. An object once changed is written
// again in every later state, so the page is in each of them.
struct StateSizes {
  UInt64 page = 0;
  UInt64 string_object = 0;
};

StateSizes MeasureStateSizes() {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Changer c(*doc, list);
  c.Change();
  doc->GetObj(4)->GetRefObj()->PutString("S", std::string(10, 'a').c_str());
  c.Change();
  StateSizes sizes;
  sizes.page = list.GetState(1)->m_size;
  sizes.string_object = list.GetState(2)->m_size - sizes.page - 10;
  return sizes;
}

// How far the read-ahead reaches: two states before the wanted one while
// less than 4 MiB is counted, one state from 4 MiB, and no group once 32 MiB
// is counted. The counted bytes are made exact with large strings.
TEST(SnapshotGroupTest, TheReadAheadReachShrinksWithTheBytesCounted) {
  constexpr UInt64 kNear = UInt64(4) << 20;
  constexpr UInt64 kLimit = UInt64(32) << 20;
  struct Case {
    const char* name;
    // States from `large` to 3 carry strings making them `counted` bytes
    // together; state `wanted` is asked for, and the read-ahead of the group
    // of state `checked` is looked at.
    Int32 large;
    UInt64 counted;
    Int32 wanted;
    Int32 checked;
    bool read_ahead;
  };
  // The walk counts the groups from the newest back; states 3 (for state 4
  // wanted) and 2 and 3 (for state 2 wanted) are counted before the checked
  // group is reached.
  const Case cases[] = {
      {"below 4 MiB: two states", 3, kNear - 1, 4, 2, true},
      {"at 4 MiB: one state", 3, kNear, 4, 2, false},
      {"below 32 MiB: one state", 2, kLimit - 1, 2, 1, true},
      {"at 32 MiB: none", 2, kLimit, 2, 1, false},
  };
  const StateSizes sizes = MeasureStateSizes();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RefPtr<SDFDoc> doc = Open(PlainFile());
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    Changer c(*doc, list);
    list.SetMemoryLimits(1, 0);
    // States 1 to 4; each of 1 to 3 in a group of its own.
    const UInt64 n = static_cast<UInt64>(4 - k.large);
    const UInt64 strings = k.counted - n * (sizes.page + sizes.string_object);
    UInt64 made = 0;
    for (Int32 s = 1; s <= 4; ++s) {
      if (s >= k.large) {
        const UInt64 length = s == 4 ? 1 : s == 3 ? strings - strings / n * (n - 1) : strings / n;
        doc->GetObj(4)->GetRefObj()->PutString("S", std::string(length, 'a').c_str());
      }
      c.Change();
      if (s >= k.large && s < 4) made += list.GetState(s)->m_size;
    }
    ASSERT_EQ(made, k.counted);
    const auto& groups = list.GetGroups();
    ASSERT_EQ(groups.size(), 3u);
    ASSERT_TRUE(AllStored(list));
    std::vector<CompressedSnapshotList*> by_state = {nullptr};
    for (const auto& g : groups) by_state.push_back(g.get());
    for (Int32 s = 1; s <= 3; ++s) ASSERT_EQ(Sequences(*by_state[s]), std::vector<Int32>({s}));

    // The wanted state's own group, if any, is brought back at once and goes.
    EXPECT_NE(ReaderText(list, *list.GetState(k.wanted)).find("/N " + std::to_string(10 + k.wanted)),
              std::string::npos);
    EXPECT_EQ(by_state[k.checked]->GetRestoringTasksStarted(), k.read_ahead ? 1u : 0u);
    // Of the other groups only the one just before the wanted state is read
    // ahead; those after it are counted only.
    for (Int32 s = 1; s <= 3; ++s) {
      if (s == k.checked || s == k.wanted) continue;
      EXPECT_EQ(by_state[s]->GetRestoringTasksStarted(), s == k.wanted - 1 ? 1u : 0u) << s;
    }
    // Read-ahead work ends before the list goes.
    ASSERT_TRUE(PollUntil([&] {
      for (const auto& g : groups) {
        if (g->GetState() == CompressedSnapshotList::kRestoring) return false;
      }
      return true;
    }));
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
