// Dictionaries in a compact form of their own: dictionary operations see
// the ordinary entries, while a save writes the compact form and follows its
// references without expanding it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Common/RefPtr.h"
#include "Filters/FilterWriter.h"
#include "SDF/CacheIdentifier.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/ObjChangeRegistry.h"
#include "SDF/ObjVisitor.h"
#include "SDF/PackedDict.h"
#include "SDF/SDFDoc.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

namespace st = savetest;

// << /Kid ref /Type /Holder >> kept as the reference alone.
class PackedHolder final : public PackedDict {
public:
  explicit PackedHolder(Obj* kid) : m_kid(kid) {}
  void AcceptReferences(ObjVisitor& visitor) override { m_kid->Accept(visitor); }

protected:
  void WritePacked(Filters::FilterWriter& out) const override {
    out.WriteBuffer("<</Kid ", 7);
    m_kid->Write(out, nullptr);
    out.WriteBuffer("/Type/Holder>>", 14);
  }
  void ExpandEntries() override {
    Put("Kid", m_kid);
    PutName("Type", "Holder");
  }

private:
  Obj* m_kid;
};

struct Doc {
  RefPtr<SDFDoc> doc{new SDFDoc()};
  Indirect* kid = nullptr;
  Indirect* holder = nullptr;
  PackedHolder* packed = nullptr;
  Doc() {
    Indirect* catalog = doc->CreateIndirectDict();
    catalog->PutName("Type", "Catalog");
    Indirect* pages = doc->CreateIndirectDict();
    pages->PutName("Type", "Pages");
    pages->PutArray("Kids");
    pages->PutNumber("Count", 0);
    catalog->Put("Pages", pages);
    kid = doc->CreateIndirectDict();
    kid->PutNumber("X", 1);
    packed = new PackedHolder(kid);
    holder = doc->CreateIndirect(packed);
    catalog->Put("StructTreeRoot", holder);
    doc->GetImpl()->GetTrailer()->Put(NameId::Root, catalog);
  }
};

std::string Written(Indirect& obj) { return st::WriteToString(obj); }

TEST(PackedDict, DictionaryOperationsSeeTheEntriesTheCompactFormWrites) {
  Doc d;
  const std::string packed_text = Written(*d.holder);
  EXPECT_NE(packed_text.find("<</Kid " + std::to_string(d.kid->GetObjNum()) + " 0 R/Type/Holder>>"),
            std::string::npos)
      << packed_text;
  EXPECT_FALSE(d.packed->IsExpanded());
  ASSERT_NE(d.holder->FindObj("Type"), nullptr);
  EXPECT_TRUE(d.packed->IsExpanded());
  EXPECT_STREQ(d.holder->FindObj("Type")->GetName(), "Holder");
  EXPECT_EQ(d.holder->FindObj("Kid")->GetObjNum(), d.kid->GetObjNum());
  EXPECT_EQ(d.holder->Size(), 2);
  EXPECT_EQ(Written(*d.holder), packed_text);
  // Changes after expanding are the dictionary's.
  d.holder->PutNumber("N", 3);
  EXPECT_NE(Written(*d.holder).find("/N 3"), std::string::npos);
}

TEST(PackedDict, SavesWalkTheReferencesWithoutExpanding) {
  for (UInt32 flags : {UInt32(0), UInt32(SDFDoc::e_remove_unreferenced)}) {
    Doc d;
    const std::string saved = st::SaveToString(*d.doc, flags);
    EXPECT_FALSE(d.packed->IsExpanded()) << flags;
    RefPtr<SDFDoc> back = st::Open(saved);
    Obj* root = back->GetTrailer()->FindObj("Root");
    ASSERT_NE(root, nullptr);
    Obj* holder = root->FindObj("StructTreeRoot");
    ASSERT_TRUE(holder != nullptr && holder->IsDict()) << flags;
    EXPECT_STREQ(holder->FindObj("Type")->GetName(), "Holder");
    // The object reached only through the compact form was kept.
    Obj* kid = holder->FindObj("Kid");
    ASSERT_TRUE(kid != nullptr && kid->IsDict()) << flags;
    ASSERT_NE(kid->FindObj("X"), nullptr);
    EXPECT_EQ(kid->FindObj("X")->GetNumber(), 1);
  }
}

// Reading a record builds its entries, which is no change: the entry stays
// clean after a save, listeners hear of nothing and the next increment
// leaves it out.
TEST(PackedDict, ReadingARecordChangesNothing) {
  struct Read {
    const char* what;
    void (*read)(Indirect& holder);
  };
  const Read reads[] = {
      {"FindObj", [](Indirect& h) { EXPECT_NE(h.FindObj("Type"), nullptr); }},
      {"Size", [](Indirect& h) { EXPECT_EQ(h.Size(), 2); }},
      {"DictBegin", [](Indirect& h) { EXPECT_NE(h.DictBegin(), h.DictEnd()); }},
      {"Find", [](Indirect& h) { EXPECT_NE(h.Find(Name("Kid")), h.DictEnd()); }},
      {"Clone", [](Indirect& h) { delete h.GetDirect(true)->Clone(); }},
  };
  for (const Read& r : reads) {
    // An opened file, so that saves after the first one are increments.
    RefPtr<SDFDoc> doc = st::Open(doctest::PagesFile(1).Trailer("/ID [<01> <01>]").Build());
    Indirect* kid = doc->CreateIndirectDict();
    kid->PutNumber("X", 1);
    auto* packed = new PackedHolder(kid);
    Indirect* holder = doc->CreateIndirect(packed);
    doc->GetObj(1)->Put("StructTreeRoot", holder);
    const std::string first = st::SaveToString(*doc, SDFDoc::e_incremental_data_only);
    const std::string holder_obj = std::to_string(holder->GetObjNum()) + " 0 obj";
    ASSERT_NE(first.find(holder_obj), std::string::npos) << r.what;
    ASSERT_FALSE(holder->IsDirty()) << r.what;
    ASSERT_FALSE(packed->IsExpanded()) << r.what;
    ObjChangeRegistry& registry = doc->GetImpl()->GetChangeRegistry();
    ObjChangeListener listener;
    registry.Register(holder, &listener);
    registry.Activate(&listener);

    r.read(*holder);
    EXPECT_TRUE(packed->IsExpanded()) << r.what;
    EXPECT_FALSE(holder->IsDirty()) << r.what;
    EXPECT_TRUE(registry.TakeChanges(&listener).empty()) << r.what;
    EXPECT_EQ(st::SaveToString(*doc, SDFDoc::e_incremental_data_only), "") << r.what;
    // A real change after the read is still one.
    holder->PutNumber("N", 3);
    EXPECT_TRUE(holder->IsDirty()) << r.what;
    EXPECT_FALSE(registry.TakeChanges(&listener).empty()) << r.what;
    EXPECT_NE(st::SaveToString(*doc, SDFDoc::e_incremental_data_only).find(holder_obj),
              std::string::npos)
        << r.what;
    registry.RemoveListener(&listener);
  }
}

// The record's map is empty until expanded: the dependency walk takes the
// references from the compact form, and still leaves it unexpanded.
TEST(PackedDict, ACacheOfAHolderDependsOnTheRecordsKids) {
  Doc d;
  Indirect* catalog = d.doc->GetImpl()->GetTrailer()->FindObj("Root")->GetIndirect();
  ASSERT_NE(catalog, nullptr);
  CacheIdentifier id(catalog);
  id.ComputeDependencies();
  const std::set<const Obj*>& deps = id.GetDependencies();
  EXPECT_EQ(deps.count(d.holder), 1u);
  EXPECT_EQ(deps.count(d.kid), 1u);
  EXPECT_FALSE(d.packed->IsExpanded());
  // Once expanded, the walk reads the entries and finds the same.
  ASSERT_NE(d.holder->FindObj("Kid"), nullptr);
  id.ComputeDependencies();
  EXPECT_EQ(id.GetDependencies(), deps);
}

// A walker that knows nothing of the compact form meets the dictionary.
TEST(PackedDict, OtherVisitorsMeetTheExpandedDictionary) {
  struct Counter : ObjVisitor {
    int dicts = 0;
    void VisitDict(Dict&) override { ++dicts; }
  } counter;
  Doc d;
  d.packed->Accept(counter);
  EXPECT_EQ(counter.dicts, 1);
  EXPECT_TRUE(d.packed->IsExpanded());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
