/*
 * Tests the document core: object numbering and the free list, swapping and pending entries, the
 * built-in Helvetica font, reopening on another input, and page lookup. Most tests build a small
 * document in memory, note its table size or dirty marks, make one change and compare. The page
 * cache tests share PageDoc, which builds a catalog and a flat page tree, and then alter that tree
 * between lookups to see when cached page numbers must be dropped.
 */
#include "SDF/DocImpl.h"

#include <gtest/gtest.h>

#include <memory>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/CacheIdentifier.h"
#include "SDF/Dict.h"
#include "SDF/ObjVisitor.h"
#include "DocTestSupport.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/PageTreeWalker.h"
#include "SDF/Number.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::MessageOf;

TEST(DocImplTest, NewDocumentHoldsTrailerAndInformation) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  EXPECT_STREQ(doc->GetTypeName(), "SDFDoc");
  // Entry 0 is the free entry that heads the table and entry 1 is the information dictionary.
  ASSERT_EQ(doc->XRefSize(), 2u);
  Indirect* trailer_entry = doc->GetObj(0);
  EXPECT_TRUE(trailer_entry->IsFree());
  EXPECT_EQ(trailer_entry->GetGenNum(), 65535);
  // Generation 65535 marks the head of the free list in a PDF cross-reference table, and offset 0
  // means that no free number follows it.
  EXPECT_EQ(trailer_entry->GetOffset(), 0u);

  Obj* trailer = doc->GetTrailer();
  ASSERT_TRUE(Obj::IsDict(trailer));
  Obj* info = trailer->FindObj(NameId::Info);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, doc->GetObj(1));
  EXPECT_EQ(info->FindObj("Producer")->GetAsPDFText(), "Tovalis Korvane, V11.9086");
  Obj* mod_date = info->FindObj("ModDate");
  Obj* creation_date = info->FindObj("CreationDate");
  ASSERT_TRUE(Obj::IsString(mod_date));
  // The two dates carry the same text but must be separate objects, so that a later change to one
  // leaves the other alone.
  EXPECT_NE(mod_date, creation_date);
  EXPECT_EQ(mod_date->GetAsPDFText(), creation_date->GetAsPDFText());
  EXPECT_EQ(mod_date->GetAsPDFText().rfind("D:", 0), 0u);
}

TEST(DocImplTest, NumbersWithoutEntryGiveThePlaceholder) {
  LazyDoc doc;
  Indirect* placeholder = doc.Doc()->GetObj(500);
  EXPECT_EQ(placeholder, doc.Impl()->GetNullIndirect());
  EXPECT_TRUE(placeholder->IsDummy());
  EXPECT_TRUE(placeholder->IsNull());
  EXPECT_EQ(placeholder->GetDirect(false), doc.Impl()->GetSharedNull());
  EXPECT_EQ(placeholder->GetObjNum(), 0u);
  EXPECT_FALSE(placeholder->IsFree());
  EXPECT_FALSE(doc.Doc()->GetObj(1)->IsDummy());
}

TEST(DocImplTest, AddObjReturnsObjectsOfThisDocumentAndRefusesOthers) {
  LazyDoc doc;
  LazyDoc other;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  const UInt32 size = doc.Doc()->XRefSize();
  // An object already in this document comes back as it is, and the table does not grow.
  EXPECT_EQ(doc.Impl()->AddObj(dict), dict);
  EXPECT_EQ(doc.Doc()->XRefSize(), size);
  Indirect* foreign = other.Doc()->CreateIndirectDict();
  EXPECT_EQ(MessageOf([&] { doc.Impl()->AddObj(foreign); }),
            "The object belongs to a different document");

  Indirect* added = doc.Impl()->AddObj(new Number(3));
  // The refused foreign object used up no number, so the new one gets the first number past the
  // old end.
  EXPECT_EQ(added->GetObjNum(), size);
  EXPECT_TRUE(added->IsDirty());
  EXPECT_EQ(added->GetNumber(), 3);
  EXPECT_EQ(added->GetDirect(false)->GetIndirect(), added);
}

TEST(DocImplTest, AddObjReusesTheHeadOfTheFreeList) {
  LazyDoc doc;
  Indirect* free_entry = doc.AddFreeObject(5);
  // In a free entry the offset holds the next free number. With entry 0 pointing at 5, the list
  // reads 0, 5, 7.
  free_entry->SetOffset(7);  // the next free number
  // Brings number 7 within the table's range without making an entry for it.
  doc.Impl()->m_xref.GrowToInclude(9);
  doc.Doc()->GetObj(0)->SetOffset(5);
  Indirect* reused = doc.Impl()->AddObj(new Number(1));
  EXPECT_EQ(reused, free_entry);
  EXPECT_EQ(reused->GetObjNum(), 5u);
  EXPECT_EQ(reused->GetGenNum(), 2);
  EXPECT_FALSE(reused->IsFree());
  EXPECT_EQ(reused->GetOffset(), 0u);
  // Taking 5 off the list moves the head on to 7, the number that 5 pointed to.
  EXPECT_EQ(doc.Doc()->GetObj(0)->GetOffset(), 7u);
  // Number 7 has no entry yet: one is made there.
  Indirect* made = doc.Impl()->AddObj(nullptr);
  EXPECT_EQ(made->GetObjNum(), 7u);
  EXPECT_EQ(made->GetGenNum(), 1);
  // Adding a null pointer reserves a number: the entry is in use but has no value yet.
  EXPECT_FALSE(made->IsLoaded());
}

TEST(DocImplTest, CreateIndirectNullAddsTheSharedNull) {
  LazyDoc doc;
  Indirect* null_entry = doc.Doc()->CreateIndirectNull();
  // No new null is made; the entry holds the one the document shares, the same that the
  // placeholder uses.
  EXPECT_EQ(null_entry->GetDirect(false), doc.Impl()->GetSharedNull());
  EXPECT_TRUE(doc.Doc()->CreateIndirectName("Foo")->IsName());
  EXPECT_TRUE(doc.Doc()->CreateIndirectArray()->IsArray());
}

TEST(DocImplTest, GetRootNeedsARoot) {
  LazyDoc doc;
  // A missing root is an error here, not a null result.
  EXPECT_EQ(MessageOf([&] { doc.Impl()->GetRoot(); }), "Doc root not found");
  Indirect* catalog = doc.Doc()->CreateIndirectDict();
  doc.Doc()->GetTrailer()->Put(NameId::Root, catalog);
  EXPECT_EQ(doc.Impl()->GetRoot(), catalog);
}


TEST(DocImplTest, SwapMovesValuesAndFilePlaces) {
  LazyDoc doc;
  Indirect* on_file = doc.AddFileObject(4, [](Indirect&) { return new Number(44); });
  Indirect* in_memory = doc.Impl()->AddObj(new Number(7));
  const UInt32 memory_num = in_memory->GetObjNum();
  const UInt64 file_offset = on_file->GetOffset();
  // Both marks are cleared so that the checks below show Swap setting them.
  on_file->SetDirty(false);
  in_memory->SetDirty(false);

  // Entries keep their numbers and trade contents: 4 takes the value 7 from memory, and the other
  // takes the file offset.
  doc.Impl()->Swap(4, memory_num);
  // The loaded value moved; the unloaded one now loads from the file under
  // the other number.
  EXPECT_EQ(on_file->GetNumber(), 7);
  EXPECT_EQ(on_file->GetDirect(false)->GetIndirect(), on_file);
  EXPECT_FALSE(in_memory->IsLoaded());
  EXPECT_EQ(in_memory->GetOffset(), file_offset);
  EXPECT_TRUE(on_file->IsDirty());
  EXPECT_TRUE(in_memory->IsDirty());
  EXPECT_EQ(on_file->GetObjNum(), 4u);
  EXPECT_EQ(in_memory->GetObjNum(), memory_num);

  in_memory->SetDirty(false);
  // Swapping an entry with itself is no change and must not mark it.
  doc.Impl()->Swap(memory_num, memory_num);
  EXPECT_FALSE(in_memory->IsDirty());

  doc.AddFreeObject(9);
  // A free entry and a number beyond the table are both refused.
  EXPECT_EQ(MessageOf([&] { doc.Impl()->Swap(4, 9); }), "Swap operation failed.");
  EXPECT_EQ(MessageOf([&] { doc.Impl()->Swap(4, 100000); }), "Swap operation failed.");
}

TEST(DocImplTest, PendingEntriesAreFoundAndMergedBeforeInsertion) {
  LazyDoc doc;
  XRefTable& table = doc.Impl()->m_xref;
  const UInt32 size = table.Size();
  // The pending entry is numbered just past the end of the table, where the next new object would
  // otherwise go.
  Indirect* pending = new Indirect(doc.Impl(), new Number(5), 0, size, 0, Indirect::kEntryInUse, false);
  table.PushPending(pending);
  // Size leaves pending entries out, yet indexing by number finds them.
  EXPECT_EQ(table.Size(), size);
  EXPECT_EQ(table[size], pending);
  Indirect* added = doc.Impl()->AddObj(new Number(6));
  // Grown by two: the pending entry was merged first and kept its number, and the added object
  // took the one after it. Without that order both would claim the same number.
  EXPECT_EQ(table.Size(), size + 2);
  EXPECT_EQ(table[size], pending);
  EXPECT_EQ(added->GetObjNum(), size + 1);
}

TEST(DocImplTest, DefaultFontIsTheTablesDummyObject) {
  LazyDoc doc;
  XRefTable& table = doc.Impl()->m_xref;
  const UInt32 size = table.Size();
  // Two pending entries take the numbers size and size + 1, so the font has to come out as size +
  // 2.
  table.PushPending(new Indirect(doc.Impl(), new Number(5), 0, size, 0, Indirect::kEntryInUse, false));
  table.PushPending(new Indirect(doc.Impl(), new Number(6), 0, size + 1, 0, Indirect::kEntryInUse, false));
  // Made after the last entry, pending ones included: free, with the
  // Helvetica dictionary, and not counted as a change of the document.
  Indirect* font = doc.Impl()->GetFallbackFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetObjNum(), size + 2);
  EXPECT_EQ(font->GetGenNum(), 0);
  EXPECT_EQ(table.PendingSize(), 3u);
  EXPECT_TRUE(font->IsFree());
  EXPECT_FALSE(font->IsDirty());
  EXPECT_FALSE(font->IsModified());
  EXPECT_EQ(table.FindModified(font), nullptr);
  EXPECT_EQ(table.GetCleanCount(), 0u);
  Obj* dict = font->GetDirect(true);
  ASSERT_TRUE(Obj::IsDict(dict));
  EXPECT_STREQ(dict->FindObj("BaseFont")->GetName(), "Helvetica");
  EXPECT_STREQ(dict->FindObj("Subtype")->GetName(), "Type1");
  EXPECT_STREQ(dict->FindObj("Encoding")->GetName(), "WinAnsiEncoding");
  // Told apart from every other object, so that copies never refer to it.
  EXPECT_TRUE(doc.Impl()->IsHelveticaFont(font));
  EXPECT_TRUE(doc.Impl()->IsHelveticaFont(dict));
  EXPECT_FALSE(doc.Impl()->IsHelveticaFont(table[size]));
  EXPECT_FALSE(doc.Impl()->IsHelveticaFont(dict->FindObj("BaseFont")));
  EXPECT_FALSE(doc.Impl()->IsHelveticaFont(nullptr));
  // Asked again, before and after the pending entries merge: the same
  // object, and the table does not grow.
  EXPECT_EQ(doc.Impl()->GetHelveticaFont(), font);
  EXPECT_EQ(table.PendingSize(), 3u);
  // Adding an object merges the three pending entries and takes number size + 3, which makes the
  // table size + 4 long.
  doc.Impl()->AddObj(new Number(7));
  EXPECT_NE(table.GetIdentifier(), nullptr);
  EXPECT_EQ(doc.Impl()->GetHelveticaFont(), font);
  const UInt32 merged = table.Size();
  EXPECT_EQ(merged, size + 4);
  // An identifier that reports the object invalid: a new one after the
  // last entry; the old stays in the table.
  table.SetIdentifier(std::make_unique<CacheIdentifier>(nullptr));
  Indirect* renewed = doc.Impl()->GetHelveticaFont();
  EXPECT_NE(renewed, font);
  EXPECT_EQ(renewed->GetObjNum(), merged);
  EXPECT_EQ(table[size + 2], font);
  EXPECT_STREQ(renewed->GetDirect(true)->FindObj("BaseFont")->GetName(), "Helvetica");
  EXPECT_TRUE(doc.Impl()->IsHelveticaFont(renewed));
  // Only the current font is recognised; the replaced one now counts as an ordinary object.
  EXPECT_FALSE(doc.Impl()->IsHelveticaFont(font));
}

TEST(DocImplTest, VisitAllSkipsTheTrailerAndFreeEntries) {
  class Counter : public ObjVisitor {
  public:
    void VisitObj(Obj&) override { ++m_count; }
    // Numbers come here instead of to VisitObj, so this override has to count them itself.
    void VisitNumber(Number& n) override { m_sum += n.GetNumber(); ++m_count; }
    int m_count = 0;
    double m_sum = 0;
  };
  LazyDoc doc;
  doc.AddFileObject(5, [](Indirect&) { return new Number(10); });
  doc.AddFreeObject(6);
  doc.Impl()->AddObj(new Number(1));
  Counter counter;
  doc.Impl()->VisitAll(counter);
  // 10 from the file object, which is loaded for the visit, plus 1 from the one in memory.
  EXPECT_EQ(counter.m_sum, 11);
  EXPECT_EQ(counter.m_count, 3);  // the information dictionary and the two numbers
}

TEST(DocImplTest, ReOpenNeedsASeekableInput) {
  LazyDoc doc;
  const std::string bytes = "%PDF-1.4\n";
  // Kept to show that a refused input leaves the old parser in place.
  iObjLoader* before = doc.Impl()->GetObjParser();
  EXPECT_EQ(MessageOf([&] {
              doc.Impl()->ReOpen(std::make_unique<doctest::NoSeekFilter>(
                  bytes.data(), static_cast<UInt32>(bytes.size())));
            }),
            "The filter can't read or seek.");
  EXPECT_EQ(doc.Impl()->GetObjParser(), before);

  doc.Impl()->ReOpen(std::make_unique<Filters::ExtBufInputFilter>(
      bytes.data(), static_cast<UInt32>(bytes.size())));
  EXPECT_NE(doc.Impl()->GetObjParser(), before);
  EXPECT_NE(doc.Impl()->GetInputFilter(), nullptr);

  // A null input detaches the document from its file, after which values not yet loaded cannot be
  // read.
  doc.Impl()->ReOpen(nullptr);
  EXPECT_EQ(doc.Impl()->GetObjParser(), nullptr);
  Indirect* unloaded = doc.Impl()->AddObj(nullptr);  // in use, no value yet
  EXPECT_EQ(MessageOf([&] { unloaded->GetRefObj(); }), "Document is not attached to a file");
}

TEST(DocImplTest, CreatesFunctionsColourSpacesAndOneReplacementFont) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  const double cmyk[4] = {0.1, 0.2, 0.3, 0.4};
  Indirect* space = doc->CreateSeparationColorSpace("Spot", cmyk);
  // The array holds the family name, the colorant name, the alternate space and the tint function,
  // in the order PDF sets for Separation.
  ASSERT_EQ(space->Size(), 4);
  EXPECT_STREQ(space->GetAt(0)->GetName(), "Separation");
  EXPECT_STREQ(space->GetAt(1)->GetName(), "Spot");
  EXPECT_STREQ(space->GetAt(2)->GetName(), "DeviceCMYK");
  Obj* function = space->GetAt(3);
  EXPECT_EQ(function->FindObj("FunctionType")->GetNumber(), 2);
  // C1 is the colour at full tint, so its last component is the black value passed in.
  EXPECT_EQ(function->FindObj("C1")->GetAt(3)->GetNumber(), 0.4);
  EXPECT_EQ(function->FindObj("C0")->Size(), 4);
  // Range has a low and a high bound for each of the four components, hence 8 numbers.
  EXPECT_EQ(function->FindObj("Range")->Size(), 8);

  Indirect* first = doc->CreateIndirectDict();
  Indirect* second = doc->CreateIndirectDict();
  // Without a resource dictionary there is nowhere to add the font, and the call returns null.
  EXPECT_EQ(doc->CreateAndAddReplacementFontDictToResourceDict(nullptr, "F1"), nullptr);
  Obj* font = doc->CreateAndAddReplacementFontDictToResourceDict(first, "F1");
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->FindObj("BaseFont")->GetName(), "Helvetica");
  // The second dictionary gets the same font object under its own resource name, not another copy.
  EXPECT_EQ(doc->CreateAndAddReplacementFontDictToResourceDict(second, "R"), font);
  EXPECT_EQ(first->FindObj("Font")->FindObj("F1"), font);
  EXPECT_EQ(second->FindObj("Font")->FindObj("R"), font);
}

// ---- Page cache ----

// A new document with a catalog whose Pages node holds `count` pages.
struct PageDoc {
  explicit PageDoc(int count) : doc(new SDFDoc()) {
    catalog = doc->CreateIndirectDict();
    catalog->PutName("Type", "Catalog");
    doc->GetTrailer()->Put("Root", catalog);
    pages = doc->CreateIndirectDict();
    pages->PutName("Type", "Pages");
    catalog->Put("Pages", pages);
    kids = pages->PutArray("Kids");
    for (int i = 0; i < count; ++i) kids->PushBack(NewPage(pages));
    // Count is stored only after the pages are in, and lookups depend on it: without it the tree
    // reads as empty.
    pages->PutNumber("Count", count);
  }
  Indirect* NewPage(Obj* parent) {
    Indirect* page = doc->CreateIndirectDict();
    page->PutName("Type", "Page");
    page->Put("Parent", parent);
    return page;
  }
  // Turns a failed lookup by number into a null pointer; page numbers start at 1.
  Obj* PageAt(Int32 n) {
    Obj* page = nullptr;
    return doc->GetImpl()->GetPageObj(page, n) ? page : nullptr;
  }
  // The lookup the other way, from object to number. As no page has number 0, it can stand for not
  // found.
  Int32 NumberOf(Obj* page) {
    Int32 n = 0;
    return doc->GetImpl()->GetPageObj(page, n) ? n : 0;
  }
  RefPtr<SDFDoc> doc;
  Indirect* catalog;
  Indirect* pages;
  Obj* kids;
};

TEST(DocImplPageCacheTest, LooksPagesUpByNumberAndByObject) {
  PageDoc d(5);
  for (Int32 n = 1; n <= 5; ++n) EXPECT_EQ(d.PageAt(n), d.kids->GetAt(n - 1)) << n;
  EXPECT_EQ(d.NumberOf(d.kids->GetAt(3)), 4);
  EXPECT_EQ(d.PageAt(6), nullptr);
  EXPECT_EQ(d.PageAt(0), nullptr);
  EXPECT_EQ(d.PageAt(-1), nullptr);
  EXPECT_EQ(d.NumberOf(d.catalog), 0);  // not a page: walks to the end
  // The failed search for the catalog must not have spoiled the numbers already cached.
  EXPECT_EQ(d.PageAt(2), d.kids->GetAt(1));  // still answered from the cache
}

TEST(DocImplPageCacheTest, ATreeWithoutCountHasNoPages) {
  PageDoc d(2);
  d.pages->Erase("Count");
  EXPECT_EQ(d.PageAt(1), nullptr);
  // A Count of 0 hides the pages just as a missing one does, although Kids still lists two.
  d.pages->PutNumber("Count", 0);
  EXPECT_EQ(d.PageAt(1), nullptr);
}

TEST(DocImplPageCacheTest, APagesEntryThatIsAPageIsPageOne) {
  PageDoc d(0);
  Indirect* page = d.NewPage(d.catalog);
  // The Pages entry now leads straight to a page, with no node, Kids or Count in between.
  d.catalog->Put("Pages", page);
  EXPECT_EQ(d.NumberOf(page), 1);
  EXPECT_EQ(d.PageAt(1), page);
}

TEST(DocImplPageCacheTest, ChangingTheTreeResetsTheCacheButEditingAPageDoesNot) {
  PageDoc d(3);
  Obj* old_first = d.PageAt(1);
  ASSERT_NE(old_first, nullptr);
  // Looking up the last page as well gets the whole tree read before it changes.
  ASSERT_EQ(d.PageAt(3), d.kids->GetAt(2));

  // A page's own contents do not move page numbers.
  old_first->PutDict("Resources");
  EXPECT_EQ(d.PageAt(1), old_first);

  Indirect* inserted = d.NewPage(d.pages);
  // Everything after the insertion moves up by one, so a number left in the cache would be wrong:
  // the old first page becomes 2.
  d.kids->Insert(0, inserted);
  d.pages->PutNumber("Count", 4);
  EXPECT_EQ(d.PageAt(1), inserted);
  EXPECT_EQ(d.NumberOf(old_first), 2);
  EXPECT_EQ(d.PageAt(4), d.kids->GetAt(3));
}

// An editor writes to a scratch dictionary kept in the catalog after each
// page it reads: the tree is walked once for all the lookups, not once per
// write, and a new tree in the Pages entry is still seen.
TEST(DocImplPageCacheTest, WritesBesideThePagesEntryKeepTheCacheButANewTreeResetsIt) {
  constexpr int kPages = 200;
  PageDoc d(kPages);
  Obj* scratch = d.catalog->PutDict("Scratch");
  Obj* fields = scratch->PutArray("Fields");
  // The counter is static and so also holds the steps of earlier walks; only the difference
  // belongs to this test.
  const UInt64 stepped = PageTreeWalker::GetKidsStepped();
  for (Int32 n = 1; n <= kPages; ++n) {
    ASSERT_EQ(d.PageAt(n), d.kids->GetAt(n - 1)) << n;
    fields->PushBack(d.doc->CreateIndirectDict());
    // The scratch data uses the key "Count" on purpose: a key found in page trees, written outside
    // the tree, must not reset the cache.
    scratch->PutNumber("Count", n);
  }
  // Two steps per page allow 400. Walking from the front to page n at every lookup would take 1 +
  // 2 + ... + 200 = 20100.
  EXPECT_LE(PageTreeWalker::GetKidsStepped() - stepped, UInt64{2 * kPages});

  Indirect* other = d.doc->CreateIndirectDict();
  other->PutName("Type", "Pages");
  Indirect* only = d.NewPage(other);
  other->PutArray("Kids")->PushBack(only);
  other->PutNumber("Count", 1);
  // This write does replace the tree, although it is made on the same catalog whose scratch data
  // left the cache alone.
  d.catalog->Put("Pages", other);
  EXPECT_EQ(d.PageAt(1), only);
  EXPECT_EQ(d.PageAt(2), nullptr);
}

// A damaged catalog that names itself as its page tree holds the tree's
// Kids in place: a new Kids there reorders the pages.
TEST(DocImplPageCacheTest, ACatalogThatIsItsOwnPageTreeSeesItsKidsChange) {
  PageDoc d(0);
  // Without its type the dictionary no longer says it is a catalog, and it can serve as a page
  // tree node.
  d.catalog->Erase("Type");
  d.catalog->Put("Pages", d.catalog);
  Indirect* a = d.NewPage(d.catalog);
  Indirect* b = d.NewPage(d.catalog);
  Obj* kids = d.catalog->PutArray("Kids");
  kids->PushBack(a);
  kids->PushBack(b);
  d.catalog->PutNumber("Count", 2);
  ASSERT_EQ(d.PageAt(1), a);
  ASSERT_EQ(d.PageAt(2), b);

  // Stores a new array under the same key, so the Pages entry itself is untouched and only Kids
  // reveals the change.
  Obj* reordered = d.catalog->PutArray("Kids");
  reordered->PushBack(b);
  reordered->PushBack(a);
  EXPECT_EQ(d.PageAt(1), b);
  EXPECT_EQ(d.NumberOf(a), 2);
}

// The trailer given another catalog: its tree is the document's pages.
TEST(DocImplPageCacheTest, ANewCatalogInTheTrailerIsSeen) {
  PageDoc d(2);
  ASSERT_EQ(d.PageAt(1), d.kids->GetAt(0));
  ASSERT_EQ(d.PageAt(2), d.kids->GetAt(1));

  Indirect* catalog = d.doc->CreateIndirectDict();
  catalog->PutName("Type", "Catalog");
  Indirect* pages = d.doc->CreateIndirectDict();
  pages->PutName("Type", "Pages");
  Indirect* only = d.NewPage(pages);
  pages->PutArray("Kids")->PushBack(only);
  pages->PutNumber("Count", 1);
  catalog->Put("Pages", pages);
  // The old catalog and its tree stay unchanged; only the trailer's Root tells that they are no
  // longer the document's.
  d.doc->GetTrailer()->Put("Root", catalog);
  EXPECT_EQ(d.PageAt(1), only);
  EXPECT_EQ(d.PageAt(2), nullptr);
  // The old page still exists as an object but is not in the new tree, so it has no number.
  EXPECT_EQ(d.NumberOf(d.kids->GetAt(0)), 0);
}

TEST(DocImplPageCacheTest, CyclesAndRepeatsInThePageTreeEndTheWalk) {
  PageDoc d(2);
  // A node that lists itself, an ancestor and a page twice.
  Indirect* node = d.doc->CreateIndirectDict();
  node->PutName("Type", "Pages");
  Obj* node_kids = node->PutArray("Kids");
  node_kids->PushBack(node);
  node_kids->PushBack(d.pages);
  Indirect* deep_page = d.NewPage(node);
  node_kids->PushBack(deep_page);
  node_kids->PushBack(deep_page);
  d.kids->PushBack(node);
  d.kids->PushBack(d.pages);
  d.kids->PushBackNumber(12);  // not a dictionary
  // The Count is far too large, so it cannot be what ends the walk; the repeated nodes have to be
  // noticed.
  d.pages->PutNumber("Count", 1000000000);

  // The first two pages come from PageDoc and deep_page is the third. Its second listing adds no
  // page, nor do the links back to the node and its ancestor, so there is no page 4.
  EXPECT_EQ(d.PageAt(3), deep_page);
  EXPECT_EQ(d.PageAt(4), nullptr);
  EXPECT_EQ(d.NumberOf(deep_page), 3);
}

TEST(DocImplPageCacheTest, DeepTreesDoNotExhaustTheStack) {
  PageDoc d(0);
  Obj* parent = d.pages;
  // Builds a chain of 5000 nodes, each the only child of the one before, with one page at the very
  // bottom.
  for (int i = 0; i < 5000; ++i) {
    Indirect* node = d.doc->CreateIndirectDict();
    node->PutName("Type", "Pages");
    node->PutArray("Kids");
    parent->FindObj("Kids")->PushBack(node);
    parent = node;
  }
  parent->FindObj("Kids")->PushBack(d.NewPage(parent));
  // This page follows the chain in the root's Kids, so it is reached only if the walk gets past
  // the deep branch.
  Obj* shallow = d.NewPage(d.pages);
  d.kids->PushBack(shallow);
  d.pages->PutNumber("Count", 2);
  // The page below the depth limit is a broken entry; the walk goes on.
  EXPECT_EQ(d.PageAt(1), shallow);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
