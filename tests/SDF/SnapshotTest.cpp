// Undo snapshots: states made from the changed objects, their bytes, the
// bookkeeping of moving between them, and saves after them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/ProgressMonitor.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/MappedFile.h"
#include "Filters/MultipleFilterAdaptor.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SnapshotList.h"
#include "SDF/StdSecurityHandler.h"
#include "DocTestSupport.h"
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

// A restore that stops short (here: a state asks for one byte more than was
// stored) keeps what it brought back; done again, each remaining state gets
// its own bytes, not those at the start of the file.
TEST(SnapshotGroupTest, ARestoreDoneAgainAfterAShortReadGivesEachStateItsOwnBytes) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  list.SetMemoryLimits(kNoLimit, kNoLimit);
  for (int r = 1; r <= 4; ++r) {
    Page(*doc)->PutNumber("Rotate", 90 * r);
    list.TakeSnapshot();
  }
  // One more state past a low limit groups the four older ones together.
  list.SetMemoryLimits(1, 0);
  Page(*doc)->PutNumber("Rotate", 0);
  list.TakeSnapshot();
  ASSERT_EQ(list.GetGroups().size(), 1u);
  ASSERT_TRUE(AllStored(list));
  CompressedSnapshotList& group = *list.GetGroups().front();
  ASSERT_EQ(Sequences(group), (std::vector<Int32>{1, 2, 3, 4}));
  SnapshotData& last = *list.GetState(4);
  last.m_size += 1;
  EXPECT_THROW(group.Restore(), Common::Exception);
  EXPECT_NE(list.GetState(1)->m_data, nullptr);
  EXPECT_TRUE(last.m_flags & SnapshotData::kOnDisk);
  last.m_size -= 1;
  group.Restore();
  EXPECT_EQ(group.GetState(), CompressedSnapshotList::kRestored);
  const char* rotations[] = {"/Rotate 90", "/Rotate 180", "/Rotate 270", "/Rotate 360"};
  for (Int32 s = 1; s <= 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(list.GetState(s)->m_flags & SnapshotData::kOnDisk);
    EXPECT_NE(ReaderText(list, *list.GetState(s)).find(rotations[s - 1]), std::string::npos);
  }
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

// ---- The snapshot list before a save ----

namespace kyv {
namespace SDF {
namespace {

using namespace savetest;

bool Provisional(const SnapshotData* s) { return s && (s->m_flags & SnapshotData::kProvisional); }

// Unsaved changes at an incremental save become a state of their own, which
// the save is recorded on; it is current but not visible until a later
// snapshot replaces it.
TEST(SnapshotSaveTest, ASaveWithUnsavedChangesLeavesAProvisionalCurrentState) {
  struct Case {
    const char* name;
    // The change made after the save, if any, before the next snapshot.
    bool change_after;
  };
  for (const Case& k : {Case{"no change after the save", false}, Case{"a change after the save", true}}) {
    SCOPED_TRACE(k.name);
    RefPtr<SDFDoc> doc = Open(PlainFile());
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    Page(*doc)->PutNumber("Rotate", 90);
    list.TakeSnapshot();
    const SnapState one = list.GetCurrentState();
    ASSERT_EQ(one.sequence_number, 1);
    Page(*doc)->PutNumber("Rotate", 180);
    const std::string out = SaveToString(*doc, SDFDoc::e_incremental);
    EXPECT_EQ(Open(out)->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 180);

    ASSERT_EQ(list.GetStateCount(), 3u);
    EXPECT_EQ(list.GetCurrentSequence(), 2);
    EXPECT_TRUE(Provisional(list.GetState(2)));
    EXPECT_FALSE(Provisional(list.GetState(1)));
    // The save is recorded on the state that holds what it wrote.
    EXPECT_EQ(list.GetSavedSequence(), 2);
    EXPECT_NE(list.GetState(2)->m_save_record, nullptr);
    EXPECT_EQ(list.GetState(1)->m_save_record, nullptr);
    EXPECT_NE(ReaderText(list, *list.GetState(2)).find("/Rotate 180"), std::string::npos);
    // Not visible: the current state named is the one before it.
    EXPECT_EQ(list.GetCurrentState().state_number, one.state_number);

    const UInt32 provisional_number = list.GetState(2)->m_state_number;
    if (k.change_after) Page(*doc)->PutNumber("Rotate", 270);
    const auto t = list.TakeSnapshot();
    EXPECT_EQ(t->GetOldState().state_number, one.state_number);
    const SnapState now = list.GetCurrentState();
    EXPECT_EQ(now.state_number, t->GetNewState().state_number);
    EXPECT_GT(now.state_number, provisional_number);
    if (k.change_after) {
      // A new state follows; the provisional one stays hidden behind it.
      ASSERT_EQ(list.GetStateCount(), 4u);
      EXPECT_EQ(now.sequence_number, 3);
      EXPECT_TRUE(Provisional(list.GetState(2)));
      ASSERT_TRUE(list.MoveToState(2));
      EXPECT_EQ(list.GetCurrentState().state_number, one.state_number);
    } else {
      // The provisional state itself becomes visible, under a new number;
      // no state is added.
      ASSERT_EQ(list.GetStateCount(), 3u);
      EXPECT_EQ(now.sequence_number, 2);
      EXPECT_FALSE(Provisional(list.GetState(2)));
      EXPECT_EQ(list.GetState(2)->m_state_number, now.state_number);
      EXPECT_NE(now.state_number, one.state_number);
    }
  }
}

// An incremental save with nothing unsaved takes no snapshot, and a
// document without a snapshot list is saved as before.
TEST(SnapshotSaveTest, ASaveWithNothingUnsavedTakesNoSnapshot) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  SaveToString(*doc, SDFDoc::e_incremental);
  EXPECT_EQ(list.GetStateCount(), 2u);
  EXPECT_FALSE(Provisional(list.GetState(1)));
  EXPECT_EQ(list.GetSavedSequence(), 1);
}

// Objects deleted since the file was written, whether before a snapshot or
// after the last one, are free in the increment.
TEST(SnapshotSaveTest, ObjectsDeletedSinceTheLastSaveAreFreeInTheIncrement) {
  for (bool snapshot_after_delete : {true, false}) {
    SCOPED_TRACE(snapshot_after_delete ? "deleted before a snapshot" : "deleted after the last snapshot");
    RefPtr<SDFDoc> doc = Open(PlainFile());
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    Page(*doc)->PutNumber("Rotate", 90);
    list.TakeSnapshot();
    doc->GetImpl()->FreeObject(*doc->GetObj(4));
    if (snapshot_after_delete) list.TakeSnapshot();
    // A classic table: a cross-reference stream would take the free number.
    const std::string out = SaveToString(*doc, SDFDoc::e_incremental | SDFDoc::e_classic_xref);
    RefPtr<SDFDoc> reread = Open(out);
    EXPECT_EQ(reread->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 90);
    Indirect* gone = reread->GetImpl()->m_xref.Find(4);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->IsFree()) << out.substr(PlainFile().size());
  }
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (int fd = 0; fd < 4096; ++fd) n += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return n;
}

class FailingMonitor : public ProgressMonitor {
public:
  void StepIt() override { KYV_THROW("false", "stopped"); }
};

// A full save to a path that cannot be written keeps the states; one that
// fails while writing has dropped them already, and a deletion they recorded
// still reaches the next increment. Neither marks the document saved.
TEST(SnapshotSaveTest, ADeletionOutlivesTheStatesOfAFailedFullSave) {
  FailingMonitor failing;
  struct Case {
    const char* name;
    std::string path;
    ProgressMonitor* monitor;
    size_t states_left;
    Int32 saved;
  };
  const Case cases[] = {
      {"no such folder", TempPath("no-such-folder") + "/out.pdf", nullptr, 2, -1},
      {"failing while writing", TempPath("snap-unwritten.pdf"), &failing, 1, -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RefPtr<SDFDoc> doc = Open(PlainFile());
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    doc->GetImpl()->FreeObject(*doc->GetObj(4));
    list.TakeSnapshot();
    EXPECT_THROW(doc->Save(UString(k.path.c_str()), 0, k.monitor, "%PDF-1.7"), Common::Exception);
    EXPECT_EQ(list.GetStateCount(), k.states_left);
    EXPECT_EQ(list.GetSavedSequence(), k.saved);
    const std::string out = SaveToString(*doc, SDFDoc::e_incremental | SDFDoc::e_classic_xref);
    EXPECT_EQ(list.GetSavedSequence(), 1);
    RefPtr<SDFDoc> reread = Open(out);
    Indirect* gone = reread->GetImpl()->m_xref.Find(4);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->IsFree());
  }
}

// Saves recorded on states after the current one (the list was moved back)
// are read back from the file into memory before the next incremental save,
// and are no longer file-backed.
TEST(SnapshotSaveTest, SavesNewerThanTheCurrentStateAreReadBackBeforeAnIncrementalSave) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  const std::string first = SaveToString(*doc, SDFDoc::e_incremental);
  Page(*doc)->PutNumber("Rotate", 180);
  list.TakeSnapshot();
  const std::string second = SaveToString(*doc, SDFDoc::e_incremental);
  ASSERT_EQ(list.GetFileBackedStates().size(), 2u);
  SnapshotData* newer = list.GetFileBackedStates()[1];
  ASSERT_EQ(newer->m_sequence_number, 2);
  ASSERT_TRUE(newer->m_flags & SnapshotData::kFileBacked);
  EXPECT_EQ(newer->m_data, nullptr);
  // What the second save appended.
  const std::string appended = second.substr(first.size());
  ASSERT_EQ(newer->m_position, first.size());
  ASSERT_EQ(newer->m_size, appended.size());
  const UInt64 memory = list.GetMemoryTotal();

  ASSERT_TRUE(list.MoveToState(1));
  const std::string third = SaveToString(*doc, SDFDoc::e_incremental);
  EXPECT_FALSE(newer->m_flags & SnapshotData::kFileBacked);
  ASSERT_NE(newer->m_data, nullptr);
  EXPECT_EQ(newer->m_data->position, first.size());
  EXPECT_EQ(ReaderText(list, *newer), appended);
  EXPECT_EQ(list.GetMemoryTotal(), memory + appended.size());
  // The file-backed states are the save of state 1 and the new one, in order.
  const auto& backed = list.GetFileBackedStates();
  ASSERT_EQ(backed.size(), 2u);
  EXPECT_EQ(backed[0]->m_sequence_number, 1);
  EXPECT_EQ(backed[1]->m_sequence_number, 1);
  EXPECT_EQ(list.GetSavedSequence(), 1);
  EXPECT_EQ(Open(third)->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 180);
  // The bytes read back go with their state.
  const UInt64 before = list.GetMemoryTotal();
  const UInt64 own = list.GetState(2)->m_data ? list.GetState(2)->m_size : 0;
  list.TakeSnapshot();
  EXPECT_EQ(list.GetStateCount(), 3u);
  EXPECT_EQ(list.GetMemoryTotal(), before - own - appended.size());
}

TEST(SnapshotSaveTest, BytesThatCannotBeReadBackStopTheSaveWithAClearError) {
  // The reader itself: exact, short, and fewer bytes available than asked.
  const std::string bytes = "0123456789";
  struct Case {
    const char* name;
    UInt32 size;
    UInt64 available;
    bool ok;
  };
  const Case cases[] = {
      {"exact", 10, ~UInt64(0), true},
      {"a part", 4, ~UInt64(0), true},
      {"past the end", 11, ~UInt64(0), false},
      {"past what is available", 6, 5, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto block = RefCountedLargeBuffer::Create(static_cast<UInt32>(bytes.size()));
    std::memcpy(block->GetData(), bytes.data(), bytes.size());
    Filters::ExtSharedBufInputFilter reader(RefPtr<RefCountedByteBlock>(block.Get()),
                                            static_cast<UInt32>(bytes.size()));
    if (k.ok) {
      std::unique_ptr<IncrementalSaveData> data = IncrementalSaveData::Read(reader, 77, k.size, k.available);
      EXPECT_EQ(data->position, 77u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->buffer->GetData()), k.size),
                bytes.substr(0, k.size));
    } else {
      try {
        IncrementalSaveData::Read(reader, 0, k.size, k.available);
        ADD_FAILURE() << "no error";
      } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Unable to read sufficient data from filter");
        EXPECT_STREQ(e.GetCondition(), "actually_read == num_bytes_to_read");
      }
    }
  }

  // A save whose recorded bytes reach past the file: the save stops before
  // writing, the state stays file-backed, and a sound record saves again.
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  SaveToString(*doc, SDFDoc::e_incremental);
  Page(*doc)->PutNumber("Rotate", 180);
  list.TakeSnapshot();
  const std::string saved = SaveToString(*doc, SDFDoc::e_incremental);
  SnapshotData* newer = list.GetFileBackedStates().back();
  const UInt32 size = newer->m_size;
  newer->m_size = size + 1;
  ASSERT_TRUE(list.MoveToState(1));
  try {
    SaveToString(*doc, SDFDoc::e_incremental);
    ADD_FAILURE() << "no error";
  } catch (const Common::Exception& e) {
    // Reported as a failed save, the cause kept in the text.
    EXPECT_STREQ(e.GetMessage(),
                 "An error occurred while trying to save to memory buffer.\nDetailed error:\n\t"
                 "Unable to read sufficient data from filter");
  }
  EXPECT_TRUE(newer->m_flags & SnapshotData::kFileBacked);
  EXPECT_EQ(newer->m_data, nullptr);
  newer->m_size = size;
  const std::string again = SaveToString(*doc, SDFDoc::e_incremental);
  EXPECT_EQ(again.substr(0, saved.size()), saved);
  EXPECT_EQ(Open(again)->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 180);
}

// Saves newer than the current state with no bytes to read back: an empty
// one is no longer file-backed once passed; one of 4 GiB or more (recorded
// by hand here) stops the incremental save with a clear error and stays
// listed.
TEST(SnapshotSaveTest, SaveRecordsWithoutReadableBytesAreNotLeftFileBacked) {
  struct Case {
    const char* name;
    UInt64 written;
    bool ok;
  };
  const Case cases[] = {
      {"nothing written", 0, true},
      {"4 GiB or more", UInt64(5) << 30, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RefPtr<SDFDoc> doc = Open(PlainFile());
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    Page(*doc)->PutNumber("Rotate", 90);
    list.TakeSnapshot();
    Page(*doc)->PutNumber("Rotate", 180);
    list.TakeSnapshot();
    list.RecordSave(list.GetBaseFileEnd() + k.written, 0);
    ASSERT_EQ(list.GetFileBackedStates().size(), 1u);
    SnapshotData* record = list.GetFileBackedStates().back();
    ASSERT_TRUE(list.MoveToState(1));
    if (k.ok) {
      SaveToString(*doc, SDFDoc::e_incremental);
      EXPECT_FALSE(record->m_flags & SnapshotData::kFileBacked);
    } else {
      try {
        SaveToString(*doc, SDFDoc::e_incremental);
        ADD_FAILURE() << "no error";
      } catch (const Common::Exception& e) {
        EXPECT_NE(std::string(e.GetMessage()).find("4 GiB or more"), std::string::npos) << e.GetMessage();
      }
      EXPECT_TRUE(record->m_flags & SnapshotData::kFileBacked);
      EXPECT_EQ(list.GetFileBackedStates().size(), 1u);
    }
  }
}

// A file with a signature field whose value reserves 32 bytes for it.
std::string SignableFile() {
  return doctest::PagesFile(1)
      .Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>")
      .Obj(6, "<< /Fields [7 0 R] /SigFlags 3 >>")
      .Obj(7, "<< /FT /Sig /T (Sig1) /V 8 0 R >>")
      .Obj(8, "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <" + std::string(64, '0') + "> /M (D:2026) >>")
      .Build();
}

// A signature written into a file reserved for it after snapshots, to a
// buffer or a path: the undo states standing after the file in the input
// are not copied into the signed file, and the document still reads them.
TEST(SnapshotSaveTest, ASignatureWrittenAfterSnapshotsPatchesOnlyTheFile) {
  const std::string file = SignableFile();
  const std::vector<UInt8> sig(32, 0x5A);
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "5A";
  for (bool to_path : {false, true}) {
    SCOPED_TRACE(to_path ? "path" : "buffer");
    RefPtr<SDFDoc> doc = Open(file);
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    Page(*doc)->PutNumber("Rotate", 90);
    list.TakeSnapshot();
    std::string bytes;
    if (to_path) {
      const std::string path = TempPath("snap-signed.pdf");
      doc->GetImpl()->SaveCustomSignatureToPath(sig.data(), sig.size(), doc->GetObj(7), UString(path.c_str()));
      bytes = ReadFile(path);
      std::remove(path.c_str());
    } else {
      const char* out = nullptr;
      UInt32 size = 0;
      doc->GetImpl()->SaveCustomSignatureToBuffer(sig.data(), sig.size(), doc->GetObj(7), out, size);
      bytes.assign(out, size);
    }
    ASSERT_EQ(bytes.size(), file.size());
    const size_t at = file.find("/Contents <") + 11;
    EXPECT_EQ(bytes.substr(0, at), file.substr(0, at));
    EXPECT_EQ(bytes.substr(at, 64), hex);
    EXPECT_EQ(bytes.substr(at + 64), file.substr(at + 64));
    // The change the snapshot holds is still read from where it was.
    doc->GetImpl()->m_xref.Find(3)->Unload();
    Obj* rotate = Page(*doc)->FindObj("Rotate");
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->GetNumber(), 90);
  }
}

// A signature saved to a path after snapshots: the new input shares the
// buffers the undo states are held in (no second copy of their bytes), and
// every state still reads back.
TEST(SnapshotSaveTest, ASignatureSavedToAPathSharesTheUndoStatesBuffers) {
  RefPtr<SDFDoc> doc = Open(SignableFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  Page(*doc)->PutNumber("Rotate", 180);
  list.TakeSnapshot();
  std::vector<const void*> held;
  for (Int32 n : {1, 2}) {
    SnapshotData* state = list.GetState(n);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->m_data, nullptr);
    held.push_back(state->m_data->buffer->GetData());
  }
  const UInt64 memory = list.GetMemoryTotal();
  const std::vector<UInt8> sig(32, 0x5A);
  const std::string path = TempPath("snap-shared.pdf");
  doc->GetImpl()->SaveCustomSignatureToPath(sig.data(), sig.size(), doc->GetObj(7), UString(path.c_str()));
  std::remove(path.c_str());
  Filters::Filter* input = doc->GetImpl()->GetInputFilter();
  ASSERT_STREQ(input->GetName(), "MultipleFilterAdaptor");
  auto& stitched = static_cast<Filters::MultipleFilterAdaptor&>(*input);
  std::vector<const void*> after_file;
  for (UInt32 i = 1; i < stitched.PieceCount(); ++i) {
    if (stitched.PieceSize(i) == 0) continue;
    Filters::Filter* piece = stitched.FilterAt(i);
    piece->Seek(0, Filters::e_begin);
    after_file.push_back(piece->Begin());
  }
  stitched.Seek(0, Filters::e_begin);
  EXPECT_EQ(after_file, held);
  EXPECT_EQ(list.GetMemoryTotal(), memory);
  // Each state reads from the new input where it stood.
  const char* const expected[] = {"/Rotate 90", "/Rotate 180"};
  for (Int32 n : {1, 2}) {
    SnapshotData& state = *list.GetState(n);
    std::unique_ptr<Filters::Filter> reader = input->CreateInputIterator();
    reader->Seek(static_cast<Int64>(state.m_position), Filters::e_begin);
    std::string text(state.m_size, '\0');
    Filters::FilterReader r(*reader);
    ASSERT_EQ(r.Read(reinterpret_cast<UInt8*>(text.data()), state.m_size), state.m_size);
    EXPECT_NE(text.find(expected[n - 1]), std::string::npos) << text;
    EXPECT_EQ(ReaderText(list, state), text);
  }
  doc->GetImpl()->m_xref.Find(3)->Unload();
  EXPECT_EQ(Page(*doc)->FindObj("Rotate")->GetNumber(), 180);
}

// Bytes standing after the undo states that cannot be read: asking for a
// window of them throws.
class UnreadablePiece : public Filters::ExtBufInputFilter {
public:
  UnreadablePiece() : ExtBufInputFilter(kBytes, sizeof kBytes) {}
  UChar* Begin() override { KYV_THROW("false", "The piece cannot be read"); }
  std::unique_ptr<Filters::Filter> CreateInputIterator() override { return std::make_unique<UnreadablePiece>(); }

private:
  static constexpr char kBytes[16] = {};
};

// Bytes of which no reader can be made.
class UngatherablePiece : public Filters::ExtBufInputFilter {
public:
  UngatherablePiece() : ExtBufInputFilter(kBytes, sizeof kBytes) {}
  std::unique_ptr<Filters::Filter> CreateInputIterator() override {
    KYV_THROW("false", "No reader of the piece can be made");
  }

private:
  static constexpr char kBytes[16] = {};
};

// A signature saved to a path while what stands after the file is faulty:
// the save either fails before the target is touched (the target and the
// document as they were, nothing left beside it) or succeeds whole (the
// target signed, the document reading it). States that are not read on
// the way are no cause to fail once the target is replaced.
TEST(SnapshotSaveTest, ASignatureSavedToAPathFailsBeforeTheTargetOrNotAtAll) {
  struct Case {
    const char* name;
    bool ungatherable;
    bool saves;
  };
  const Case cases[] = {
      {"unreadable bytes", false, true},
      {"no reader", true, false},
  };
  const std::string file = SignableFile();
  const std::vector<UInt8> sig(32, 0x5A);
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "5A";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RefPtr<SDFDoc> doc = Open(file);
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    Page(*doc)->PutNumber("Rotate", 90);
    list.TakeSnapshot();
    Filters::MultipleFilterAdaptor& stitched = doc->GetImpl()->GetStitchedFilter();
    // Readable bytes first, for the scan for the signature's place, which
    // reads on past the file, to stop short of the faulty piece.
    static const std::string filler(8192, ' ');
    stitched.PushBackFilter(std::make_unique<Filters::ExtBufInputFilter>(filler.data(), 8192u));
    if (k.ungatherable) {
      stitched.PushBackFilter(std::make_unique<UngatherablePiece>());
    } else {
      stitched.PushBackFilter(std::make_unique<UnreadablePiece>());
    }
    stitched.Seek(0, Filters::e_begin);
    const std::filesystem::path folder = TempPath("snap-sig-faulty");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "out.pdf").string();
    WriteFile(target, "earlier contents");
    const UString before = doc->GetImpl()->GetFilePath();
    bool saved = true;
    try {
      doc->GetImpl()->SaveCustomSignatureToPath(sig.data(), sig.size(), doc->GetObj(7),
                                                UString(target.c_str()));
    } catch (const Common::Exception& e) {
      saved = false;
      EXPECT_NE(std::string(e.GetMessage()).find("No reader of the piece"), std::string::npos) << e.GetMessage();
    }
    EXPECT_EQ(saved, k.saves);
    const std::string written = ReadFile(target);
    if (saved) {
      ASSERT_EQ(written.size(), file.size());
      EXPECT_EQ(written.substr(file.find("/Contents <") + 11, 64), hex);
      EXPECT_EQ(doc->GetImpl()->GetFilePath().ConvertToUtf8(), target);
    } else {
      EXPECT_EQ(written, "earlier contents");
      EXPECT_EQ(doc->GetImpl()->GetFilePath().ConvertToUtf8(), before.ConvertToUtf8());
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
              1);
    doc->GetImpl()->m_xref.Find(3)->Unload();
    Obj* rotate = Page(*doc)->FindObj("Rotate");
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->GetNumber(), 90);
    std::filesystem::remove_all(folder);
  }
}

// A signed copy that cannot replace its target (a folder stands there): the
// document reads the copy, and the undo states after it still where they
// were.
TEST(SnapshotSaveTest, ASignedCopyThatCannotReplaceItsTargetKeepsTheUndoStates) {
  RefPtr<SDFDoc> doc = Open(SignableFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  const std::filesystem::path folder = TempPath("snap-sig-blocked");
  std::filesystem::remove_all(folder);
  const std::filesystem::path target = folder / "out.pdf";
  std::filesystem::create_directories(target / "inside");
  const std::vector<UInt8> sig(32, 0x5A);
  EXPECT_THROW(doc->GetImpl()->SaveCustomSignatureToPath(sig.data(), sig.size(), doc->GetObj(7),
                                                         UString(target.string().c_str())),
               Common::Exception);
  const std::string kept = doc->GetImpl()->GetFilePath().ConvertToUtf8();
  EXPECT_EQ(std::filesystem::path(kept).parent_path(), folder);
  EXPECT_NE(ReadFile(kept).find("5A5A5A5A"), std::string::npos);
  doc->GetImpl()->m_xref.Find(3)->Unload();
  Obj* rotate = Page(*doc)->FindObj("Rotate");
  ASSERT_NE(rotate, nullptr);
  EXPECT_EQ(rotate->GetNumber(), 90);
  doc = nullptr;
  std::filesystem::remove_all(folder);
}

// A save to a path that fails while writing: the new file beside the target
// goes, its descriptor is closed, and the undo list is not marked saved.
TEST(SnapshotSaveTest, ASaveToAPathThatFailsWhileWritingLeavesNoFileOpen) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  Page(*doc)->PutNumber("Rotate", 90);
  list.TakeSnapshot();
  // A folder of its own, so that nothing else is beside the target.
  const std::filesystem::path folder = TempPath("snap-failing");
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "out.pdf").string();
  FailingMonitor monitor;
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(doc->Save(UString(path.c_str()), 0, &monitor, "%PDF-1.7"), Common::Exception);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(list.GetSavedSequence(), -2);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

// The same onto the file the document reads: each save appends, the
// unsaved changes become a provisional state, and moving back reads the
// newer save's bytes from the mapped file.
TEST(SnapshotSaveTest, IncrementalSavesOntoTheOpenedFileKeepTheirStates) {
  const std::string path = TempPath("snap-own.pdf");
  const std::string file = PlainFile();
  WriteFile(path, file);
  {
    RefPtr<SDFDoc> doc(new SDFDoc(std::make_unique<Filters::MappedFile>(UString(path.c_str()), 0)));
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    Page(*doc)->PutNumber("Rotate", 90);
    list.TakeSnapshot();
    Page(*doc)->PutNumber("Rotate", 180);
    doc->Save(UString(path.c_str()), SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    const std::string first = ReadFile(path);
    EXPECT_EQ(first.substr(0, file.size()), file);
    EXPECT_TRUE(Provisional(list.GetState(2)));
    EXPECT_EQ(list.GetSavedSequence(), 2);
    Page(*doc)->PutNumber("Rotate", 270);
    list.TakeSnapshot();
    doc->Save(UString(path.c_str()), SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    const std::string second = ReadFile(path);
    EXPECT_EQ(second.substr(0, first.size()), first);
    ASSERT_TRUE(list.MoveToState(2));
    doc->Save(UString(path.c_str()), SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    SnapshotData* newer = list.GetState(3)->m_save_record.get();
    ASSERT_NE(newer, nullptr);
    EXPECT_FALSE(newer->m_flags & SnapshotData::kFileBacked);
    EXPECT_EQ(ReaderText(list, *newer), second.substr(first.size()));
    const std::string third = ReadFile(path);
    EXPECT_EQ(third.substr(0, second.size()), second);
    EXPECT_EQ(Open(third)->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 270);
    if (HaveQpdf()) {
      std::string report;
      EXPECT_EQ(QpdfCheck(third, &report), 0) << report;
    }
  }
  std::remove(path.c_str());
}

// States moved to the temporary file, some of them newer than the current
// one, change nothing of what an incremental save writes, and still read
// back afterwards.
TEST(SnapshotSaveTest, StatesOnDiskSurviveAnIncrementalSave) {
  RefPtr<SDFDoc> doc = Open(PlainFile());
  SnapshotList& list = doc->GetImpl()->EnableUndo();
  list.SetMemoryLimits(1, 0);
  for (int r = 1; r <= 4; ++r) {
    Page(*doc)->PutNumber("Rotate", 90 * (r % 4));
    list.TakeSnapshot();
  }
  ASSERT_FALSE(list.GetGroups().empty());
  ASSERT_TRUE(AllStored(list));
  ASSERT_TRUE(list.GetState(2)->m_flags & SnapshotData::kOnDisk);
  ASSERT_TRUE(list.MoveToState(1));
  const std::string out = SaveToString(*doc, SDFDoc::e_incremental);
  EXPECT_EQ(out.substr(0, PlainFile().size()), PlainFile());
  EXPECT_EQ(Open(out)->GetObj(3)->GetRefObj()->FindObj("Rotate")->GetNumber(), 0);
  EXPECT_EQ(list.GetSavedSequence(), 1);
  EXPECT_NE(ReaderText(list, *list.GetState(2)).find("/Rotate 180"), std::string::npos);
  EXPECT_NE(ReaderText(list, *list.GetState(1)).find("/Rotate 90"), std::string::npos);
}

int QpdfLinearizationCheck(const std::string& bytes, std::string* report) {
  const std::string path = TempPath("snap-lin.pdf");
  const std::string out = path + ".txt";
  WriteFile(path, bytes);
  const std::string cmd = "qpdf --check-linearization '" + path + "' >'" + out + "' 2>&1";
  const int status = std::system(cmd.c_str());
  if (report) *report = ReadFile(out);
  std::remove(path.c_str());
  std::remove(out.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A full save, however asked for, leaves the base state alone: the states
// go newest first, those after the current one included.
TEST(SnapshotSaveTest, FullSavesCollapseTheListAndALinearisedOneDespiteIncremental) {
  struct Case {
    const char* name;
    UInt32 flags;
  };
  const Case cases[] = {
      {"linearised with incremental", SDFDoc::e_linearize | SDFDoc::e_incremental},
      {"removing unreferenced with incremental", SDFDoc::e_remove_unreferenced | SDFDoc::e_incremental},
      {"full", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RefPtr<SDFDoc> doc = Open(PlainFile());
    SnapshotList& list = doc->GetImpl()->EnableUndo();
    for (int r = 1; r <= 3; ++r) {
      Page(*doc)->PutNumber("Rotate", 90 * r);
      list.TakeSnapshot();
    }
    ASSERT_TRUE(list.MoveToState(2));
    Observer observer;
    list.AddObserver(&observer);
    const std::string out = SaveToString(*doc, k.flags);
    list.RemoveObserver(&observer);
    EXPECT_EQ(observer.discarded, std::vector<Int32>({3, 2, 1}));
    EXPECT_EQ(list.GetStateCount(), 1u);
    EXPECT_EQ(list.GetCurrentSequence(), 0);
    EXPECT_EQ(list.GetSavedSequence(), -1);
    EXPECT_EQ(list.GetMemoryTotal(), 0u);
    EXPECT_TRUE(list.GetFileBackedStates().empty());
    EXPECT_EQ(list.GetBaseFileEnd(), out.size());
    // The document holds its newest content; the file is written whole.
    EXPECT_EQ(out.compare(0, 8, "%PDF-1.7"), 0);
    RefPtr<SDFDoc> reread = Open(out);
    Obj* page = nullptr;
    Int32 number = 1;
    ASSERT_TRUE(reread->GetImpl()->GetPageObj(page, number));
    Obj* rotate = page->FindObj("Rotate");
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->GetNumber(), 270);
    if (k.flags & SDFDoc::e_linearize) {
      EXPECT_NE(out.find("/Linearized"), std::string::npos);
      if (HaveQpdf()) {
        std::string report;
        EXPECT_EQ(QpdfLinearizationCheck(out, &report), 0) << report;
      }
    }
    // Later snapshots start again from the saved file.
    Page(*doc)->PutNumber("Rotate", 0);
    list.TakeSnapshot();
    EXPECT_EQ(list.GetCurrentSequence(), 1);
    EXPECT_GE(list.GetState(1)->m_position, out.size());
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
