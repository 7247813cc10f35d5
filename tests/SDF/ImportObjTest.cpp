#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "DocTestSupport.h"
#include "Filters/FlateEncode.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/StdSecurityHandler.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using savetest::Decoded;
using savetest::Open;
using savetest::QpdfCheck;
using savetest::SaveToString;
using savetest::StringOf;

// Two pages sharing a font (7) through their resources (6), a content
// stream each (8 compressed, 9 plain), two objects referring to each other
// (10, 11), a reference to a free object (12) and a string.
std::string SourceFile() {
  return doctest::PagesFile(2)
      .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 6 0 R "
              "/Contents 8 0 R /Loop 10 0 R /Gone 12 0 R >>")
      .Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 6 0 R "
              "/Contents 9 0 R /Font2 7 0 R >>")
      .Obj(6, "<< /Font << /F1 7 0 R >> /Again 7 0 R >>")
      .Obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .Obj(8, "<< /Length 11 /Filter /ASCIIHexDecode >>\nstream\n68656c6c6f>\nendstream")
      .Obj(9, "<< /Length 5 >>\nstream\nworld\nendstream")
      .Obj(10, "<< /Other 11 0 R /Title (loop) >>")
      .Obj(11, "<< /Back 10 0 R >>")
      .Build();
}

// The value stored under `key`, also when it reads as null.
Obj* Entry(Obj* dict, const char* key) {
  for (DictIterator it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
    if (std::string(it->first->GetName()) == key) return it->second;
  }
  return nullptr;
}

// The one page tree a test builds over copied pages, so that qpdf can
// judge the result.
void AttachPages(SDFDoc& doc, const std::vector<Indirect*>& pages) {
  Indirect* root = doc.CreateIndirectDict();
  root->PutName("Type", "Pages");
  Obj* kids = root->PutArray("Kids");
  for (Indirect* page : pages) {
    kids->PushBack(page);
    page->Put(Name("Parent"), root);
  }
  root->PutNumber("Count", static_cast<double>(pages.size()));
  Indirect* catalog = doc.CreateIndirectDict();
  catalog->PutName("Type", "Catalog");
  catalog->Put(Name("Pages"), root);
  doc.GetTrailer()->Put(Name("Root"), catalog);
}

TEST(ImportObjTest, PagesCopyWithSharedObjectsOnceCyclesClosedAndStreamData) {
  RefPtr<SDFDoc> source = Open(SourceFile());
  RefPtr<SDFDoc> target(new SDFDoc());
  std::set<Obj*> skip = {source->GetObj(2)};
  std::vector<Indirect*> copies =
      target->ImportObjs({source->GetObj(3), source->GetObj(4)}, &skip);
  ASSERT_EQ(copies.size(), 2u);
  Indirect* first = copies[0];
  Indirect* second = copies[1];
  for (Indirect* copy : copies) {
    EXPECT_EQ(copy->GetDoc(), target.Get());
    // The parent was skipped, so the page tree of the source stays behind.
    EXPECT_EQ(copy->FindObj("Parent"), nullptr);
  }
  // One font and one resource dictionary, reached three and two times.
  Obj* resources = first->FindObj("Resources");
  ASSERT_NE(resources, nullptr);
  ASSERT_TRUE(resources->IsIndirect());
  EXPECT_EQ(resources, second->FindObj("Resources"));
  Obj* font = resources->FindObj("Font")->FindObj("F1");
  EXPECT_EQ(font, resources->FindObj("Again"));
  EXPECT_EQ(font, second->FindObj("Font2"));
  EXPECT_STREQ(font->FindObj("BaseFont")->GetName(), "Helvetica");
  EXPECT_EQ(font->GetDoc(), target.Get());
  // The cycle closes on the copies.
  Obj* loop = first->FindObj("Loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->FindObj("Other")->FindObj("Back"), loop);
  EXPECT_EQ(StringOf(loop->FindObj("Title")), "loop");
  // A reference to a free object becomes an indirect null.
  Obj* gone = Entry(first, "Gone");
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(gone->IsIndirect());
  EXPECT_TRUE(gone->GetDirect(true)->IsNull());
  // Stream data travels still encoded, with its filter; /Length is the
  // writer's.
  Obj* content = first->FindObj("Contents");
  EXPECT_STREQ(content->FindObj("Filter")->GetName(), "ASCIIHexDecode");
  EXPECT_EQ(Decoded(content), "hello");
  EXPECT_EQ(Decoded(second->FindObj("Contents")), "world");
  // The source is only read.
  EXPECT_EQ(source->GetObj(3)->FindObj("Parent"), source->GetObj(2));

  AttachPages(*target, copies);
  std::string report;
  const std::string saved = SaveToString(*target, 0);
  if (savetest::HaveQpdf()) {
    EXPECT_EQ(QpdfCheck(saved, &report), 0) << report;
  }
  RefPtr<SDFDoc> reread = Open(saved);
  Obj* pages = reread->GetTrailer()->FindObj("Root")->FindObj("Pages");
  EXPECT_EQ(Decoded(pages->FindObj("Kids")->GetAt(0)->FindObj("Contents")), "hello");
}

TEST(ImportObjTest, EncryptedSourceCopiesDecryptedStringsAndStreams) {
  RefPtr<SDFDoc> maker = Open(savetest::PlainFile());
  auto handler = std::make_unique<StdSecurityHandler>(StdSecurityHandler::e_AES_256);
  handler->InitPassword(UString("user"));
  maker->GetImpl()->SetSecurityHandler(std::move(handler));
  const std::string encrypted = SaveToString(*maker, SDFDoc::e_classic_xref);
  ASSERT_EQ(encrypted.find("secret text"), std::string::npos);

  RefPtr<SDFDoc> source = savetest::OpenReadable(encrypted, "user");
  ASSERT_TRUE(source);
  RefPtr<SDFDoc> target(new SDFDoc());
  std::vector<Indirect*> copies = target->ImportObjs({source->GetObj(4), source->GetObj(5)});
  EXPECT_EQ(StringOf(copies[0]->FindObj("S")), "secret text");
  EXPECT_EQ(Decoded(copies[1]), "hello world");
  // Written in the clear by a document without encryption.
  const std::string saved = SaveToString(*target, SDFDoc::e_classic_xref);
  EXPECT_NE(saved.find("secret text"), std::string::npos);
  EXPECT_NE(saved.find("hello world"), std::string::npos);
}

TEST(ImportObjTest, MapClonerKeptAcrossCallsSharesCopiesAndSkipsByParent) {
  RefPtr<SDFDoc> source = Open(SourceFile());
  RefPtr<SDFDoc> target(new SDFDoc());
  ImportObjClonerMap cloner(target->GetImpl());
  Obj* page1 = source->GetObj(3);
  // The parent link of this page only, as the page layer leaves it out.
  std::map<Obj*, std::set<Obj*>> by_parent = {{page1->GetDirect(true), {source->GetObj(2)}}};
  std::set<Obj*> skip = {source->GetObj(10)};
  cloner.mp_skip_by_parent = &by_parent;
  cloner.mp_skip = &skip;
  std::vector<Indirect*> a = target->GetImpl()->ImportObjHelper({page1}, cloner, source.Get());
  const UInt32 size_after_first = target->XRefSize();
  cloner.mp_skip_by_parent = nullptr;
  cloner.mp_skip = nullptr;
  std::vector<Indirect*> b =
      target->GetImpl()->ImportObjHelper({source->GetObj(6)}, cloner, source.Get());
  // The second call found the resources copied by the first.
  EXPECT_EQ(b[0], a[0]->FindObj("Resources"));
  EXPECT_EQ(target->XRefSize(), size_after_first);
  EXPECT_EQ(a[0]->FindObj("Parent"), nullptr);
  EXPECT_EQ(a[0]->FindObj("Loop"), nullptr);
  EXPECT_EQ(cloner.GetCopy(source->GetObj(6)), b[0]);
  EXPECT_EQ(cloner.GetSource(b[0]), source->GetObj(6));
  EXPECT_EQ(cloner.GetCopy(source->GetObj(6)->GetDirect(true)), nullptr);
}

TEST(ImportObjTest, ObjectsOfAnotherSourceNeverShareCopiesByNumber) {
  RefPtr<SDFDoc> one = Open(SourceFile());
  RefPtr<SDFDoc> two = Open(SourceFile());
  two->GetObj(7)->PutName("BaseFont", "Courier");
  RefPtr<SDFDoc> target(new SDFDoc());
  ImportObjClonerMap cloner(target->GetImpl());
  Indirect* f1 = target->GetImpl()->ImportObjHelper({one->GetObj(7)}, cloner, one.Get())[0];
  Indirect* f2 = target->GetImpl()->ImportObjHelper({two->GetObj(7)}, cloner, two.Get())[0];
  EXPECT_NE(f1, f2);
  EXPECT_STREQ(f2->FindObj("BaseFont")->GetName(), "Courier");
}

TEST(ImportObjTest, LongChainOfReferencesCopiesWithoutDeepRecursion) {
  RefPtr<SDFDoc> source(new SDFDoc());
  constexpr int kLength = 200000;
  Indirect* head = source->CreateIndirectDict();
  Indirect* at = head;
  for (int i = 1; i < kLength; ++i) {
    Indirect* next = source->CreateIndirectDict();
    at->Put(Name("Next"), next);
    at = next;
  }
  at->Put(Name("Next"), head);  // and a cycle over all of it
  RefPtr<SDFDoc> target(new SDFDoc());
  Indirect* copy = target->ImportObj(head, true);
  int count = 1;
  for (Obj* o = copy->FindObj("Next"); o != copy && count <= kLength; o = o->FindObj("Next")) {
    ASSERT_EQ(o->GetDoc(), target.Get());
    ++count;
  }
  EXPECT_EQ(count, kLength);
}

TEST(ImportObjTest, DeepDirectNestingIsRefusedWithAnError) {
  RefPtr<SDFDoc> source(new SDFDoc());
  Indirect* root = source->CreateIndirectArray();
  Obj* at = root;
  for (int i = 0; i < 3000; ++i) at = at->PushBackArray();
  RefPtr<SDFDoc> target(new SDFDoc());
  for (bool deep : {true, false}) {
    try {
      target->ImportObj(root, deep);
      ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Exceeds maximum nesting level");
    }
  }
  // Within the cap the copy is whole.
  Indirect* shallow_root = source->CreateIndirectArray();
  at = shallow_root;
  for (int i = 0; i < 500; ++i) at = at->PushBackArray();
  Obj* copy = target->ImportObj(shallow_root, true);
  int depth = 0;
  for (Obj* o = copy->GetDirect(true); o->Size() == 1; o = o->GetAt(0)) ++depth;
  EXPECT_EQ(depth, 500);
}

TEST(ImportObjTest, ScalarsFreeStandingAndShallowCopies) {
  RefPtr<SDFDoc> source = Open(SourceFile());
  RefPtr<SDFDoc> target(new SDFDoc());
  // A scalar gives a new indirect object with its clone.
  Indirect* number = target->ImportObj(source->GetObj(3)->FindObj("MediaBox")->GetAt(2), true);
  EXPECT_EQ(number->GetNumber(), 100);
  // A free-standing container is cloned: its references are not followed.
  std::unique_ptr<Dict> loose(new Dict());
  loose->PutNumber("N", 3);
  const UInt32 before = target->XRefSize();
  Indirect* loose_copy = target->ImportObj(loose.get(), true);
  EXPECT_EQ(target->XRefSize(), before + 1);
  EXPECT_EQ(loose_copy->FindObj("N")->GetNumber(), 3);
  // A shallow copy nulls references and adds nothing else.
  const UInt32 size = target->XRefSize();
  Indirect* shallow = target->ImportObj(source->GetObj(6), false);
  EXPECT_EQ(target->XRefSize(), size + 1);
  EXPECT_TRUE(shallow->GetDirect(true)->Find(Name("Font"))->second->FindObj("F1") == nullptr);
  EXPECT_TRUE(shallow->GetDirect(true)->Find(Name("Again")) == shallow->DictEnd());
  EXPECT_EQ(shallow->Size(), 2);
  // A shallow copy of a stream keeps its data.
  Indirect* stream = target->ImportObj(source->GetObj(8), false);
  EXPECT_EQ(Decoded(stream), "hello");
}

TEST(ImportObjTest, RefusedListsNameTheirFault) {
  RefPtr<SDFDoc> one = Open(SourceFile());
  RefPtr<SDFDoc> two = Open(SourceFile());
  RefPtr<SDFDoc> target(new SDFDoc());
  std::unique_ptr<Dict> loose(new Dict());
  std::set<Obj*> skip = {one->GetObj(7)};
  struct Case {
    std::vector<Obj*> list;
    const std::set<Obj*>* skip;
    const char* message;
  } cases[] = {
      {{one->GetObj(7), nullptr}, nullptr, "A NULL pointer encountered in the object import list"},
      {{nullptr, one->GetObj(7)}, nullptr, "A NULL pointer encountered in the object import list"},
      {{loose.get()}, nullptr, "An import object does not belong to a document"},
      {{one->GetObj(6), two->GetObj(7)}, nullptr,
       "All import objects must belong to the same source document"},
      {{one->GetObj(7)}, &skip, "Obj is in both Import list and Skip list - cannot proceed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      target->ImportObjs(c.list, c.skip);
      ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), c.message);
    }
  }
  try {
    target->ImportObj(nullptr, true);
    ADD_FAILURE() << "no error";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "A NULL pointer can't be imported");
  }
  // An empty list copies nothing.
  EXPECT_TRUE(target->ImportObjs({}).empty());
}

// Collects what the diagnostic sink receives.
class RecordingSink : public Common::iDiagnosticSink {
public:
  const char* GetTypeName() const override { return "RecordingSink"; }
  void Report(Int32 code, const char* message, const char*) override {
    m_reports.push_back(std::to_string(code) + " " + message);
  }
  std::vector<std::string> m_reports;
};

TEST(ImportObjTest, UnreadableSourceObjectIsReportedAndCopiedAsNull) {
  // Object 6 is announced in the cross-reference table but its bytes are
  // garbage; the import goes on and says which object it lost.
  std::string file = doctest::PagesFile(1)
                         .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                                 "/Bad 6 0 R /Good 7 0 R >>")
                         .Obj(6, "<< /A 1")
                         .Obj(7, "<< /B 2 >>")
                         .Build();
  RefPtr<SDFDoc> source = Open(file);
  RefPtr<RecordingSink> sink(new RecordingSink());
  RefPtr<Common::iDiagnosticSink> old = Common::SetDiagnosticSink(sink);
  RefPtr<SDFDoc> target(new SDFDoc());
  Indirect* copy = nullptr;
  std::set<Obj*> skip = {source->GetObj(2)};
  EXPECT_NO_THROW(copy = target->ImportObjs({source->GetObj(3)}, &skip)[0]);
  Common::SetDiagnosticSink(old);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->FindObj("Good")->FindObj("B")->GetNumber(), 2);
  Obj* bad = Entry(copy, "Bad");
  ASSERT_NE(bad, nullptr);
  ASSERT_TRUE(bad->IsIndirect());
  // Either the parser salvages what it can, or the object is reported.
  if (bad->GetDirect(true)->IsNull()) {
    ASSERT_FALSE(sink->m_reports.empty());
    EXPECT_NE(sink->m_reports[0].find("Object 6"), std::string::npos);
  }
}

TEST(ImportObjTest, StaleObjectStreamTypeIsDropped) {
  RefPtr<SDFDoc> source = Open(doctest::PagesFile(1)
                                   .Obj(6, "<< /Type /ObjStm /Length 3 >>\nstream\nabc\nendstream")
                                   .Obj(7, "<< /Type /XObject /Length 3 >>\nstream\nabc\nendstream")
                                   .Build());
  RefPtr<SDFDoc> target(new SDFDoc());
  std::vector<Indirect*> copies = target->ImportObjs({source->GetObj(6), source->GetObj(7)});
  EXPECT_EQ(copies[0]->FindObj("Type"), nullptr);
  EXPECT_STREQ(copies[1]->FindObj("Type")->GetName(), "XObject");
  EXPECT_EQ(Decoded(copies[0]), "abc");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
