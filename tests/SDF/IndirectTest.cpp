/*
 * Builds small documents and drives indirect entries through loading, chained references,
 * comparison, dirty tracking, unloading and destruction. Apart from the first test, which parses
 * real object text, the tests use a LazyDoc whose entries carry a callback that makes the value on
 * first use; the loader counts those calls, so a test can tell a cached value from a fresh parse.
 * Change tracking is seen from two sides, the cross-reference table's modified records and the
 * listeners in the change registry. Several tests swap values or delete entries by hand, so the
 * order of the release steps at their ends matters.
 */
#include "SDF/Indirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DirtyStateGuard.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/ObjChangeRegistry.h"
#include "SDF/Str.h"
#include "SDF/iResourceCache.h"
#include "ObjTestSupport.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::MessageOf;
using objtest::WriteToString;

// Parser callback shared by most tests. Each call allocates a new dictionary, so an entry that is
// unloaded can be filled again with equal content at the next use.
Obj* MakePage(Indirect&) {
  auto* dict = new Dict();
  dict->PutName("Type", "Page");
  dict->PutNumber("Rotate", 90);
  return dict;
}

TEST(IndirectTest, ObjectsWhoseValueIsAReferenceAreFollowedAndLoopsAreNull) {
  // Object 1 names itself in the mangled form that once hung a page draw;
  // 2 and 3 are made to name each other, 4 to name 5, a dictionary.
  const std::string mangled("1[[[0\0\0\0%\xff" "aP\nR\0", 16);
  // The text holds zero bytes, so its length is given explicitly. The literal is split after the
  // hex escape because the following "a" would otherwise be read as another hex digit.
  testing::ObjectTextDoc doc({testing::ObjText(mangled), "null", "null", "null", "<< /Kind /Leaf >>"});
  auto entry = [&](UInt32 num) { return static_cast<SDF::Indirect*>(doc.Ref(num)); };
  // Keeps each entry's own value while a reference stands in for it, so that it can be put back
  // before the document is destroyed.
  std::vector<std::pair<SDF::Indirect*, SDF::Obj*>> kept;
  for (auto [from, to] : {std::pair{2u, 3u}, {3u, 2u}, {4u, 5u}}) {
    kept.emplace_back(entry(from), entry(from)->GetRefObj());
    entry(from)->SetRefObj(entry(to), false);
  }
  // Object 1 loops through itself and 2 and 3 through each other; following either chain has to
  // end, and the result behaves as null for each type query.
  for (UInt32 num : {1u, 2u, 3u}) {
    SDF::Obj* ref = doc.Ref(num);
    EXPECT_TRUE(ref->IsNull()) << num;
    EXPECT_FALSE(ref->IsStream()) << num;
    EXPECT_FALSE(ref->IsDict()) << num;
    EXPECT_EQ(ref->GetType(), SDF::kNull) << num;
  }
  SDF::Obj* chained = doc.Ref(4);
  EXPECT_TRUE(chained->IsDict());
  // EXPECT_TRUE does not stop the test, so the lookup is made only if the chain 4 to 5 really
  // ended at a dictionary.
  SDF::Obj* kind = chained->IsDict() ? chained->FindObj(SDF::Name("Kind")) : nullptr;
  ASSERT_NE(kind, nullptr);
  EXPECT_STREQ(kind->GetName(), "Leaf");
  // The document releases the values it was given.
  for (auto [at, value] : kept) at->SetRefObj(value, false);
}

TEST(IndirectTest, ValueLoadsOnFirstUseOnly) {
  LazyDoc doc;
  Indirect* page = doc.AddFileObject(4, MakePage);
  EXPECT_FALSE(page->IsLoaded());
  // With false, GetDirect only looks at what is already there: it returns null here and must not
  // start a parse, as the zero count confirms.
  EXPECT_EQ(page->GetDirect(false), nullptr);
  EXPECT_FALSE(page->IsLoaded());
  EXPECT_EQ(doc.Loader().m_loads[4], 0);

  // The first type query is what triggers the parse. The lookups after it reuse the value, so the
  // count stays at 1.
  EXPECT_TRUE(page->IsDict());
  EXPECT_EQ(page->FindObj("Rotate")->GetNumber(), 90);
  EXPECT_EQ(page->GetType(), kDict);
  EXPECT_TRUE(page->IsLoaded());
  EXPECT_EQ(doc.Loader().m_loads[4], 1);
  // The loaded tree belongs to the entry.
  EXPECT_EQ(page->FindObj("Type")->GetObjNum(), 4u);
  // Filling an entry from its parser is not an edit and must leave it unmarked.
  EXPECT_FALSE(page->IsDirty());
}

TEST(IndirectTest, ConcurrentFirstUsesParseOnce) {
  LazyDoc doc;
  Indirect* page = doc.AddFileObject(4, MakePage);
  std::vector<std::thread> threads;
  // All four threads may find the entry empty at once; a load without mutual exclusion could parse
  // up to four times. The count is read after the joins, when no thread can still change it.
  for (int i = 0; i < 4; ++i) threads.emplace_back([page] { page->GetRefObj(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(doc.Loader().m_loads[4], 1);
}

TEST(IndirectTest, FreeEntriesLoadAsTheSharedNull) {
  LazyDoc doc;
  Indirect* free_entry = doc.AddFreeObject(3);
  EXPECT_TRUE(free_entry->IsNull());
  EXPECT_EQ(free_entry->GetType(), kNull);
  // The earlier type queries have already resolved the entry, so even the non-loading form returns
  // a value, the document's single null object.
  EXPECT_EQ(free_entry->GetDirect(false), doc.Impl()->GetSharedNull());
  EXPECT_EQ(MessageOf([&] { free_entry->GetNumber(); }),
            "GetNumber() can't be invoked on Obj of this type.");
  // Looks with count() because operator[] would insert a zero for key 3 and hide whether the
  // loader had been asked.
  EXPECT_EQ(doc.Loader().m_loads.count(3), 0u);
}

TEST(IndirectTest, LoadingWithoutAParserOrWithAFailingParserThrows) {
  LazyDoc doc;
  // The return type is spelled out because a body that only throws would be deduced as void and
  // not fit the callback.
  Indirect* broken = doc.AddFileObject(6, [](Indirect&) -> Obj* {
    KYV_THROW("false", "Object header not found");
  });
  EXPECT_EQ(MessageOf([&] { broken->IsDict(); }), "Object header not found");
  EXPECT_FALSE(broken->IsLoaded());
  // A failure is not remembered: the entry stays unloaded and the next use runs the parser again,
  // giving two loads.
  EXPECT_EQ(MessageOf([&] { broken->IsDict(); }), "Object header not found");
  EXPECT_EQ(doc.Loader().m_loads[6], 2);

  Indirect* orphan = doc.AddFileObject(7, MakePage);
  doc.Impl()->SetObjParser(nullptr);
  EXPECT_EQ(MessageOf([&] { orphan->GetRefObj(); }), "Document is not attached to a file");
}

TEST(IndirectTest, CompressedEntriesReportGenerationZero) {
  LazyDoc doc;
  Indirect* entry = doc.AddFileObject(8, MakePage);
  entry->SetField1(Indirect::kEntryCompressed);
  // The stored generation field keeps 5, but for a compressed entry the getter and the written
  // reference both report 0.
  entry->SetGenNum(5);
  EXPECT_EQ(entry->GetGenNum(), 0);
  EXPECT_EQ(entry->GetGenField(), 5);
  EXPECT_EQ(WriteToString(*entry), "8 0 R");
}

TEST(IndirectTest, CloneIsIdentityAndArraysOfReferencesShareThem) {
  LazyDoc doc;
  Indirect* a = doc.Doc()->CreateIndirectDict();
  EXPECT_EQ(a->Clone(), a);
  Array array;
  array.PushBack(a);
  array.PushBack(a);
  // Cloning a reference yields the same entry, so a copied array points at the shared entries
  // instead of duplicating what they refer to.
  std::unique_ptr<Obj> copy(array.Clone());
  EXPECT_EQ(copy->GetAt(0), a);
  EXPECT_EQ(copy->GetAt(1), a);
}

TEST(IndirectTest, EqualityOfReferencesIsIdentityOfTheirValues) {
  LazyDoc doc;
  Indirect* a = doc.AddFileObject(10, [](Indirect&) { return new Number(1); });
  Indirect* b = doc.AddFileObject(11, [](Indirect&) { return new Number(1); });
  // Both callbacks produce the number 1, yet the two are separate objects, so equal content is not
  // enough.
  EXPECT_FALSE(a->IsEqual(b));
  Number copy(1);
  EXPECT_FALSE(a->IsEqual(&copy));
  // Not loaded: equal to no direct object.
  Obj* value = a->GetRefObj();
  // Once loaded, an entry equals its own value, and the comparison has to hold from either side.
  EXPECT_TRUE(a->IsEqual(value));
  EXPECT_TRUE(value->IsEqual(a));
  EXPECT_TRUE(a->IsEqual(a));
  EXPECT_FALSE(a->IsEqual(nullptr));
}

TEST(IndirectTest, RawBufferIsNotForwardedButBufferIs) {
  LazyDoc doc;
  Indirect* s = doc.AddFileObject(12, [](Indirect&) { return new Str("abc"); });
  // The entry's value is a string, which shows that the call is refused by the entry itself and
  // not for want of a suitable value.
  EXPECT_EQ(MessageOf([&] { s->GetRawBuffer(); }),
            "GetRawBuffer() can't be invoked on Obj of this type.");
  EXPECT_EQ(MessageOf([&] { s->SetNumberNoSetDirty(1); }),
            "SetNumberNoSetDirty() can't be invoked on Obj of this type.");
  // Asserted, not just expected, so that the index below is known to be in range.
  ASSERT_EQ(s->Size(), 3);
  EXPECT_EQ(s->GetBuffer()[0], 'a');
}

TEST(IndirectTest, DirtyTableRecordsOnceButListenersHearEveryChange) {
  LazyDoc doc;
  Indirect* entry = doc.AddFileObject(13, MakePage);
  ObjChangeRegistry& registry = doc.Impl()->GetChangeRegistry();
  ObjChangeListener listener;
  registry.Register(entry, &listener);
  registry.Activate(&listener);

  const XRefTable& xref = doc.Impl()->m_xref;
  EXPECT_EQ(xref.FindModified(entry), nullptr);
  entry->SetDirty(true);
  Obj* rotate = entry->FindObj("Rotate");
  rotate->SetNumber(180);
  ASSERT_NE(xref.FindModified(entry), nullptr);
  // The record holds 1 while the entry is dirty and 0 after it is cleaned; an entry that was never
  // changed has no record at all.
  EXPECT_EQ(*xref.FindModified(entry), 1);
  const auto changes = registry.TakeChanges(&listener);
  // Marking the entry gives a change with no inner object, and the edit of Rotate gives one naming
  // it, although the entry was already dirty by then.
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_EQ(std::count(changes.begin(), changes.end(), ObjChangeListener::Change{entry, nullptr}), 1);
  EXPECT_EQ(std::count(changes.begin(), changes.end(), ObjChangeListener::Change{entry, rotate}), 1);

  const UInt32 clean_before = xref.GetCleanCount();
  entry->ClearDirty();
  EXPECT_FALSE(entry->IsDirty());
  // Cleaning keeps the record and sets it to 0, so the entry still counts as modified. The clean
  // count goes up by one here and back down when the entry is marked again.
  EXPECT_TRUE(entry->IsModified());
  EXPECT_EQ(*xref.FindModified(entry), 0);
  EXPECT_EQ(xref.GetCleanCount(), clean_before + 1);
  entry->SetDirty(true);
  EXPECT_EQ(*xref.FindModified(entry), 1);
  EXPECT_EQ(xref.GetCleanCount(), clean_before);
  registry.RemoveListener(&listener);
}

TEST(IndirectTest, DirtyStateGuardUndoesTemporaryMarks) {
  LazyDoc doc;
  Indirect* entry = doc.AddFileObject(14, MakePage);
  {
    // The guard must put back both marks when the scope ends, as if the edit had not been noticed.
    DirtyStateGuard guard(entry);
    entry->PutNumber("Tmp", 1);
    EXPECT_TRUE(entry->IsDirty());
    EXPECT_TRUE(entry->IsModified());
  }
  EXPECT_FALSE(entry->IsDirty());
  EXPECT_FALSE(entry->IsModified());

  entry->SetDirty(true);
  {
    // Here the entry was dirty before the guard, so restoring means it stays dirty; the guard must
    // not simply clear.
    DirtyStateGuard guard(entry);
    entry->Erase("Tmp");
  }
  EXPECT_TRUE(entry->IsDirty());
}

// Notes which objects the document asks the cache to drop. The pointers are kept for comparing
// addresses only, since the objects may be gone by the time they are checked.
class RecordingCache : public iResourceCache {
public:
  SharedResourceLink* FindOrInsert(SharedResource*) override { return nullptr; }
  void Erase(const Obj* obj) override { erased.push_back(obj); }
  void Clear() override {}
  std::vector<const Obj*> erased;
};

TEST(IndirectTest, UnloadReleasesTheValueAndItsTraces) {
  LazyDoc doc;
  auto cache = std::make_unique<RecordingCache>();
  // Ownership moves into the document below, so this pointer is for looking only and is valid
  // while the document keeps the cache.
  RecordingCache* recorded = cache.get();
  doc.Impl()->SetResourceCache(std::move(cache));
  Indirect* entry = doc.AddFileObject(15, MakePage);
  Obj* value = entry->GetRefObj();

  ObjChangeListener listener;
  ObjChangeRegistry& registry = doc.Impl()->GetChangeRegistry();
  registry.Register(value, &listener);
  // Unloading frees the value, so from here on it serves only as an address. Both the cache entry
  // and the registration keyed by that address have to go, or a later object at the same address
  // could inherit them.
  entry->Unload();
  EXPECT_FALSE(entry->IsLoaded());
  EXPECT_EQ(recorded->erased, (std::vector<const Obj*>{value}));
  EXPECT_EQ(registry.GetRegistrationCount(value), 0u);
  EXPECT_FALSE(registry.IsRegistered(&listener));

  // The next use parses again, which makes the second load.
  EXPECT_EQ(entry->FindObj("Rotate")->GetNumber(), 90);
  EXPECT_EQ(doc.Loader().m_loads[15], 2);
}

TEST(IndirectTest, UnloadOfAFreeEntryKeepsTheSharedNull) {
  LazyDoc doc;
  Indirect* free_entry = doc.AddFreeObject(16);
  free_entry->GetRefObj();
  // The null belongs to the document and is shared by its free entries, so unloading one of them
  // must not delete it.
  free_entry->Unload();
  EXPECT_TRUE(doc.Impl()->GetSharedNull()->IsDummy());
  EXPECT_TRUE(free_entry->IsNull());
}

TEST(IndirectTest, SetRefObjWithAndWithoutAssociation) {
  LazyDoc doc;
  Indirect* entry = doc.AddFileObject(17, MakePage);
  auto* first = new Dict();
  Obj* inner = first->PutNumber("N", 1);
  // With true the whole tree is tied to the entry, down to the nested number, without marking the
  // entry dirty. With false only the pointer is stored.
  entry->SetRefObj(first, true);
  EXPECT_EQ(inner->GetIndirect(), entry);
  EXPECT_FALSE(entry->IsDirty());

  auto* loose = new Number(2);
  entry->SetRefObj(loose, false);
  EXPECT_EQ(loose->GetIndirect(), nullptr);
  EXPECT_EQ(entry->GetDirect(false), loose);
  // `first` was left alone by the plain store; release both here.
  entry->SetRefObj(nullptr, false);
  delete first;
  delete loose;
}

TEST(IndirectTest, DestroyedEntryTellsListenersAndLeavesNoModifiedRecord) {
  LazyDoc doc;
  Indirect* entry = doc.AddFileObject(18, MakePage);
  ObjChangeRegistry& registry = doc.Impl()->GetChangeRegistry();
  ObjChangeListener watcher;
  ObjChangeListener linked;
  // Registered on object 0, not on the entry, to show that an active listener also hears of the
  // death of an object it did not register for.
  registry.Register(doc.Doc()->GetObj(0), &watcher);
  registry.Activate(&watcher);
  registry.Register(entry, &linked);

  // The slot is emptied first so that the document does not reach the deleted entry through its
  // table.
  doc.Impl()->m_xref[18] = nullptr;
  // Used only as an address after the delete, to match the reported change and to look for a
  // leftover record.
  const Indirect* dead = entry;
  delete entry;
  const auto changes = registry.TakeChanges(&watcher);
  EXPECT_EQ(std::count(changes.begin(), changes.end(), ObjChangeListener::Change{dead, nullptr}), 1);
  EXPECT_FALSE(registry.IsRegistered(&linked));
  EXPECT_EQ(doc.Impl()->m_xref.FindModified(dead), nullptr);
  registry.RemoveListener(&watcher);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
