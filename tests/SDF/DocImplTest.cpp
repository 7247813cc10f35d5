#include "SDF/DocImpl.h"

#include <gtest/gtest.h>

#include <memory>

#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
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
  ASSERT_EQ(doc->XRefSize(), 2u);
  Indirect* trailer_entry = doc->GetObj(0);
  EXPECT_TRUE(trailer_entry->IsFree());
  EXPECT_EQ(trailer_entry->GetGenNum(), 65535);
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
  EXPECT_EQ(doc.Impl()->AddObj(dict), dict);
  EXPECT_EQ(doc.Doc()->XRefSize(), size);
  Indirect* foreign = other.Doc()->CreateIndirectDict();
  EXPECT_EQ(MessageOf([&] { doc.Impl()->AddObj(foreign); }),
            "The object belongs to a different document");

  Indirect* added = doc.Impl()->AddObj(new Number(3));
  EXPECT_EQ(added->GetObjNum(), size);
  EXPECT_TRUE(added->IsDirty());
  EXPECT_EQ(added->GetNumber(), 3);
  EXPECT_EQ(added->GetDirect(false)->GetIndirect(), added);
}

TEST(DocImplTest, AddObjReusesTheHeadOfTheFreeList) {
  LazyDoc doc;
  Indirect* free_entry = doc.AddFreeObject(5);
  free_entry->SetOffset(7);  // the next free number
  doc.Impl()->m_xref.GrowToInclude(9);
  doc.Doc()->GetObj(0)->SetOffset(5);
  Indirect* reused = doc.Impl()->AddObj(new Number(1));
  EXPECT_EQ(reused, free_entry);
  EXPECT_EQ(reused->GetObjNum(), 5u);
  EXPECT_EQ(reused->GetGenNum(), 2);
  EXPECT_FALSE(reused->IsFree());
  EXPECT_EQ(reused->GetOffset(), 0u);
  EXPECT_EQ(doc.Doc()->GetObj(0)->GetOffset(), 7u);
  // Number 7 has no entry yet: one is made there.
  Indirect* made = doc.Impl()->AddObj(nullptr);
  EXPECT_EQ(made->GetObjNum(), 7u);
  EXPECT_EQ(made->GetGenNum(), 1);
  EXPECT_FALSE(made->IsLoaded());
}

TEST(DocImplTest, CreateIndirectNullAddsTheSharedNull) {
  LazyDoc doc;
  Indirect* null_entry = doc.Doc()->CreateIndirectNull();
  EXPECT_EQ(null_entry->GetDirect(false), doc.Impl()->GetSharedNull());
  EXPECT_TRUE(doc.Doc()->CreateIndirectName("Foo")->IsName());
  EXPECT_TRUE(doc.Doc()->CreateIndirectArray()->IsArray());
}

TEST(DocImplTest, GetRootNeedsARoot) {
  LazyDoc doc;
  EXPECT_EQ(MessageOf([&] { doc.Impl()->GetRoot(); }), "Doc root not found");
  Indirect* catalog = doc.Doc()->CreateIndirectDict();
  doc.Doc()->GetTrailer()->Put(NameId::Root, catalog);
  EXPECT_EQ(doc.Impl()->GetRoot(), catalog);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
