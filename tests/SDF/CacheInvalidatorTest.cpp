#include "SDF/CacheInvalidator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Common/RefPtr.h"
#include "SDF/CacheIdentifier.h"
#include "SDF/Dict.h"
#include "SDF/DispCacheIdentifier.h"
#include "SDF/DocImpl.h"
#include "SDF/DummyObjectIdentifier.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/SkipPagesCacheIdentifier.h"

namespace kyv {
namespace SDF {
namespace {

// A catalog, a Pages node with two pages sharing one font, each page with
// its own contents stream stand-in and an indirect Annots array.
class CacheInvalidatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    doc = new SDFDoc();
    catalog = doc->CreateIndirectDict();
    catalog->PutName("Type", "Catalog");
    outlines = doc->CreateIndirectDict();
    catalog->Put("Outlines", outlines);
    doc->GetTrailer()->Put("Root", catalog);
    pages = doc->CreateIndirectDict();
    pages->PutName("Type", "Pages");
    catalog->Put("Pages", pages);
    Obj* kids = pages->PutArray("Kids");
    pages->PutNumber("Count", 2);
    font = doc->CreateIndirectDict();
    font->PutName("Type", "Font");
    for (Indirect*& page : page_objs) {
      page = doc->CreateIndirectDict();
      page->PutName("Type", "Page");
      page->Put("Parent", pages);
      Indirect* contents = doc->CreateIndirectDict();
      contents->PutNumber("Length", 0);
      page->Put("Contents", contents);
      Obj* resources = page->PutDict("Resources");
      resources->PutDict("Font")->Put("F1", font);
      Indirect* annots = doc->CreateIndirectArray();
      Indirect* annot = doc->CreateIndirectDict();
      annot->Put("P", page);
      annots->PushBack(annot);
      page->Put("Annots", annots);
      kids->PushBack(page);
    }
  }

  CacheInvalidator& Invalidator() { return doc->GetImpl()->GetCacheInvalidator(); }

  RefPtr<SDFDoc> doc;
  Indirect* catalog = nullptr;
  Indirect* outlines = nullptr;
  Indirect* pages = nullptr;
  Indirect* font = nullptr;
  Indirect* page_objs[2] = {};
};

TEST_F(CacheInvalidatorTest, RotationAndAnnotationsDoNotInvalidateADisplayList) {
  DispCacheIdentifier id(page_objs[0]);
  EXPECT_FALSE(id.IsInvalid());
  page_objs[0]->PutNumber("Rotate", 90);
  Obj* annots = page_objs[0]->FindObj("Annots");
  annots->GetAt(0)->PutName("Subtype", "Text");  // inside an annotation
  annots->PushBackNumber(1);                      // inside the Annots array
  page_objs[0]->Put("Annots", doc->CreateIndirectArray());
  EXPECT_FALSE(id.IsInvalid());

  page_objs[0]->FindObj("Contents")->PutNumber("Length", 10);
  EXPECT_TRUE(id.IsInvalid());
  EXPECT_TRUE(id.IsInvalid());  // stays invalid until replaced
}

TEST_F(CacheInvalidatorTest, ASharedFontInvalidatesEveryPageUsingIt) {
  DispCacheIdentifier first(page_objs[0]);
  DispCacheIdentifier second(page_objs[1]);
  ASSERT_FALSE(first.IsInvalid());
  ASSERT_FALSE(second.IsInvalid());
  font->PutName("BaseFont", "Courier");
  EXPECT_TRUE(first.IsInvalid());
  EXPECT_TRUE(second.IsInvalid());
}

TEST_F(CacheInvalidatorTest, KidsAndCountMatterToThePageCacheOnly) {
  DispCacheIdentifier display(page_objs[0]);
  SkipPagesCacheIdentifier page_cache(catalog);
  ASSERT_FALSE(display.IsInvalid());
  ASSERT_FALSE(page_cache.IsInvalid());

  // Changes below pages and beside the page tree leave the page cache alone.
  page_objs[1]->FindObj("Contents")->PutNumber("Length", 3);
  outlines->PutNumber("Count", 0);
  EXPECT_FALSE(page_cache.IsInvalid());

  pages->PutNumber("Count", 3);
  EXPECT_FALSE(display.IsInvalid());
  EXPECT_TRUE(page_cache.IsInvalid());
}

// An editor keeps a scratch dictionary in place in the catalog and writes
// to it between page lookups; only the catalog's own entries and its Pages
// value move pages.
TEST_F(CacheInvalidatorTest, CatalogValuesBesideThePagesEntryDoNotMatterToThePageCache) {
  struct Case {
    const char* what;
    std::function<void(Obj* scratch)> change;
    bool invalid;
  };
  const std::vector<Case> cases = {
      {"a value put in the scratch dictionary", [](Obj* s) { s->PutNumber("Count", 7); }, false},
      {"an element pushed onto an array in it",
       [](Obj* s) { s->FindObj("Styles")->FindObj("Field")->PushBackNumber(3); }, false},
      {"the scratch dictionary put anew", [this](Obj*) { catalog->PutDict("Scratch"); }, false},
      {"another catalog entry set", [this](Obj*) { catalog->PutName("PageMode", "UseOutlines"); }, false},
      {"a scratch write, then the Pages entry erased",
       [this](Obj* s) {
         s->PutNumber("Count", 7);
         catalog->Erase("Pages");
       },
       true},
      {"the Pages entry given another tree",
       [this](Obj*) {
         Indirect* other = doc->CreateIndirectDict();
         other->PutName("Type", "Pages");
         catalog->Put("Pages", other);
       },
       true},
      {"the Pages entry renamed", [this](Obj*) { catalog->Rename("Pages", "OldPages"); }, true},
      {"the catalog marked changed as a whole", [this](Obj*) { catalog->SetDirty(true, nullptr); }, true},
      {"a page added to the tree", [this](Obj*) { pages->FindObj("Kids")->PushBack(doc->CreateIndirectDict()); },
       true},
  };
  for (const Case& c : cases) {
    SetUp();
    Obj* scratch = catalog->PutDict("Scratch");
    scratch->PutDict("Styles")->PutArray("Field");
    SkipPagesCacheIdentifier page_cache(catalog);
    ASSERT_FALSE(page_cache.IsInvalid()) << c.what;
    c.change(scratch);
    EXPECT_EQ(page_cache.IsInvalid(), c.invalid) << c.what;
  }
}

// A tree held in place in the catalog is part of the catalog's entry: any
// change there may be in it.
TEST_F(CacheInvalidatorTest, APageTreeHeldInPlaceInTheCatalogInvalidatesOnItsChanges) {
  Obj* in_place = catalog->PutDict("Pages");
  in_place->PutName("Type", "Pages");
  Obj* kids = in_place->PutArray("Kids");
  kids->PushBack(page_objs[0]);
  SkipPagesCacheIdentifier page_cache(catalog);
  ASSERT_FALSE(page_cache.IsInvalid());
  kids->PushBack(page_objs[1]);
  EXPECT_TRUE(page_cache.IsInvalid());
}

TEST_F(CacheInvalidatorTest, AValidCheckStartsAFreshEpoch) {
  DispCacheIdentifier id(page_objs[0]);
  page_objs[1]->PutNumber("UserUnit", 2);
  EXPECT_FALSE(id.IsInvalid());
  EXPECT_FALSE(id.GetDependencies().empty());
  EXPECT_EQ(id.GetDependencies().count(font), 1u);
  EXPECT_EQ(id.GetDependencies().count(page_objs[1]), 0u);
  // A second check with nothing changed in between is valid again, and old
  // epochs do not pile up.
  EXPECT_FALSE(id.IsInvalid());
  EXPECT_LE(Invalidator().GetLiveStateCount(), 2u);
}

TEST_F(CacheInvalidatorTest, IdentifiersWithoutARootOrDocumentAreInvalid) {
  CacheIdentifier no_root(nullptr);
  EXPECT_TRUE(no_root.IsInvalid());
  Dict outside;
  CacheIdentifier no_document(&outside);
  EXPECT_TRUE(no_document.IsInvalid());
  Obj* free_standing = pages->FindObj("Kids");  // a direct object of this document
  CacheIdentifier direct_root(free_standing);
  EXPECT_FALSE(direct_root.IsInvalid());
}

TEST_F(CacheInvalidatorTest, RecordingStopsWhenTheLastIdentifierGoes) {
  EXPECT_EQ(Invalidator().GetIdentifierCount(), 0u);
  {
    DummyObjectIdentifier keeper(catalog);
    EXPECT_EQ(Invalidator().GetIdentifierCount(), 1u);
    catalog->PutNumber("X", 1);
    EXPECT_FALSE(keeper.IsInvalid());  // ignores every modification
  }
  EXPECT_EQ(Invalidator().GetIdentifierCount(), 0u);
  // Without identifiers modifications cost nothing and are not kept: a new
  // identifier starts valid whatever happened before it.
  font->PutNumber("Y", 1);
  DispCacheIdentifier later(page_objs[0]);
  EXPECT_FALSE(later.IsInvalid());
}

TEST_F(CacheInvalidatorTest, AnEntryReplacedAsAWholeInvalidates) {
  DispCacheIdentifier id(page_objs[0]);
  ASSERT_FALSE(id.IsInvalid());
  font->SetDirty(true, nullptr);
  EXPECT_TRUE(id.IsInvalid());
}

TEST_F(CacheInvalidatorTest, ChangesAmongThousandsOfWritesStillInvalidate) {
  // Enough writes between checks that the records are compacted several
  // times, as while a converter writes a document.
  DispCacheIdentifier display(page_objs[0]);
  SkipPagesCacheIdentifier page_cache(catalog);
  ASSERT_FALSE(display.IsInvalid());
  ASSERT_FALSE(page_cache.IsInvalid());
  auto write_new_objects = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Indirect* object = doc->CreateIndirectDict();
      object->PutName("Type", "XObject");
      object->PutNumber("N", i);
      object->SetDirty(true, nullptr);
      object->PutNumber("M", i);
    }
  };

  write_new_objects(3000);
  page_objs[0]->PutNumber("Rotate", 90);
  write_new_objects(3000);
  EXPECT_FALSE(display.IsInvalid());
  EXPECT_FALSE(page_cache.IsInvalid());

  write_new_objects(3000);
  font->PutName("BaseFont", "Courier");
  write_new_objects(3000);
  EXPECT_TRUE(display.IsInvalid());
  EXPECT_FALSE(page_cache.IsInvalid());

  // An entry marked changed as a whole and then given values stays changed.
  page_objs[1]->SetDirty(true, nullptr);
  page_objs[1]->PutNumber("Rotate", 90);
  write_new_objects(3000);
  EXPECT_FALSE(page_cache.IsInvalid());  // the page cache ignores page contents
  DispCacheIdentifier second(page_objs[1]);
  ASSERT_FALSE(second.IsInvalid());
  page_objs[1]->SetDirty(true, nullptr);
  page_objs[1]->PutNumber("Rotate", 180);
  EXPECT_TRUE(second.IsInvalid());

  pages->PutNumber("Count", 3);
  write_new_objects(3000);
  EXPECT_TRUE(page_cache.IsInvalid());
  EXPECT_TRUE(display.IsInvalid());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
