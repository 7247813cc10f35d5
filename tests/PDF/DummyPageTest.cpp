/*
 * Checks a document's placeholder page: marking it dirty throws a fixed message, whether asked for
 * directly or through a change to its dictionary, and the document hands back one page on repeated
 * requests. Each test builds its own LazyDoc and compares the text MessageOf gives with the
 * expected refusal.
 */
#include "PDF/DummyPage.h"

#include <gtest/gtest.h>

#include <memory>

#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::MessageOf;

TEST(DummyPageTest, DictionaryOfAPlaceholderPageRefusesChanges) {
  LazyDoc doc;
  DocImpl* impl = doc.Impl();
  // The table must reach slot 20 before the page is stored there under its own number.
  impl->m_xref.GrowToInclude(20);
  auto* page = new DummyPage(impl, new Dict(), 0, 20, 0, Indirect::kEntryInUse, false);
  impl->m_xref[20] = page;
  EXPECT_TRUE(page->IsDummyPage());
  EXPECT_EQ(MessageOf([&] { page->SetDirty(true); }),
            "SetDirty() can't be invoked on Obj of this type.");
  EXPECT_EQ(MessageOf([&] { page->PutNumber("N", 1); }),
            "SetDirty() can't be invoked on Obj of this type.");
  // The change was made before the refusal; the dictionary owns the value.
  EXPECT_EQ(page->FindObj("N")->GetNumber(), 1);
}

TEST(DummyPageTest, PlaceholderPageRefusesToBeMarked) {
  LazyDoc doc;
  // A null dictionary is enough here, since neither the refusal nor the type check needs an entry.
  DummyPage page(doc.Impl(), nullptr, 0, 0, 0, Indirect::kEntryInUse, false);
  EXPECT_EQ(MessageOf([&] { page.SetDirty(true); }),
            "SetDirty() can't be invoked on Obj of this type.");
  EXPECT_TRUE(page.IsDummyPage());
  EXPECT_FALSE(Number(1).IsDummyPage());
}

// The document's placeholder is made once, past the cross-reference table,
// as a blank letter page.
TEST(DummyPageTest, DocumentMakesItsPlaceholderOnce) {
  LazyDoc doc;
  DocImpl* impl = doc.Impl();
  Obj* page = impl->GetDummyPage(&DummyPage::Make);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->IsDummyPage());
  EXPECT_EQ(page->GetObjNum(), impl->m_xref.Size());
  EXPECT_STREQ(page->FindObj("Type")->GetName(), "Page");
  Obj* box = page->FindObj("MediaBox");
  ASSERT_TRUE(box && box->IsArray() && box->Size() == 4);
  EXPECT_EQ(box->GetAt(2)->GetNumber(), 612);
  EXPECT_EQ(box->GetAt(3)->GetNumber(), 792);
  // Pointer equality is the point: a second page with equal contents would fail.
  EXPECT_EQ(impl->GetDummyPage(&DummyPage::Make), page);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
