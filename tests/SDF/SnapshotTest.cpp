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
