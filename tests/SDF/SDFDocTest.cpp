#include "SDF/SDFDoc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/MappedFile.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/XRefTable.h"
#include "DocTestSupport.h"
#include "support/Corpus.h"

namespace kyv {
namespace SDF {
namespace {

using doctest::NoSeekFilter;
using doctest::PagesFile;
using doctest::PdfBuilder;

Int32 CountPages(DocImpl* doc) {
  Int32 pages = 0;
  for (Int32 n = 1;; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    if (!doc->GetPageObj(page, number)) return pages;
    pages = n;
  }
}

std::unique_ptr<Filters::Filter> OverBytes(const std::string& bytes) {
  return std::make_unique<Filters::ExtBufInputFilter>(bytes.data(),
                                                      static_cast<UInt32>(bytes.size()));
}

TEST(SDFDocTest, OpensACopyOfTheCallersBytes) {
  std::string bytes = PagesFile(3).Build();
  RefPtr<SDFDoc> doc(new SDFDoc(bytes.data(), static_cast<UInt32>(bytes.size())));
  // The document must not read the caller's block any more.
  std::memset(bytes.data(), 'x', bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();

  DocImpl* impl = doc->GetImpl();
  EXPECT_FALSE(impl->HasRepairedXRef());
  EXPECT_TRUE(impl->IsSecurityInitialised());
  EXPECT_FALSE(impl->IsNewDocument());
  EXPECT_EQ(impl->GetHeader().rfind("%PDF-1.7", 0), 0u);
  EXPECT_EQ(doc->XRefSize(), 6u);
  Obj* root = impl->GetRoot();
  EXPECT_STREQ(root->FindObj("Type")->GetName(), "Catalog");
  EXPECT_EQ(root->GetDoc(), doc.Get());
  EXPECT_EQ(CountPages(impl), 3);
}

TEST(SDFDocTest, AnInputThatCannotSeekIsReadIntoMemoryFirst) {
  const std::string bytes = PagesFile(2).Build();
  RefPtr<SDFDoc> doc(new SDFDoc(
      std::make_unique<NoSeekFilter>(bytes.data(), static_cast<UInt32>(bytes.size()))));
  EXPECT_TRUE(doc->GetImpl()->GetInputFilter()->CanSeek());
  EXPECT_FALSE(doc->GetImpl()->HasRepairedXRef());
  EXPECT_EQ(CountPages(doc->GetImpl()), 2);
}

TEST(SDFDocTest, HandlesCountReferencesAndEndTheDocumentWithTheLast) {
  const std::string bytes = PagesFile(1).Build();
  SDFDoc* raw = new SDFDoc(OverBytes(bytes));
  RefPtr<SDFDoc> first(raw);
  {
    RefPtr<SDFDoc> second = first;
    EXPECT_EQ(raw->GetRefCount(), 2);
  }
  EXPECT_EQ(raw->GetRefCount(), 1);
  EXPECT_EQ(raw->GetObj(2)->GetDoc(), raw);
  EXPECT_STREQ(raw->GetTypeName(), "SDFDoc");
  first.Clear();  // destroys the document and every loaded object with it
}

TEST(SDFDocTest, TeardownReleasesLoadedAndChangedObjects) {
  const std::string bytes = PagesFile(4).Build();
  RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(bytes)));
  DocImpl* impl = doc->GetImpl();
  ASSERT_EQ(CountPages(impl), 4);
  Obj* page = nullptr;
  Int32 number = 2;
  ASSERT_TRUE(impl->GetPageObj(page, number));
  page->PutNumber("Rotate", 90);
  impl->AddObj(nullptr);
  Indirect* dict = doc->CreateIndirectDict();
  dict->Put("Page", page);
  EXPECT_TRUE(impl->m_xref.AnyModified());
  doc.Clear();  // under ASan/valgrind this shows no leak and no stale access
}

TEST(SDFDocTest, ShortInputsNeverReadBeforeTheirStart) {
  const std::string full = "%PDF-1.4";
  for (size_t size = 0; size <= full.size(); ++size) {
    const std::string bytes = full.substr(0, size);
    try {
      RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(bytes)));
      EXPECT_TRUE(doc->HasRepairedXRef()) << size;
    } catch (const Common::Exception&) {
      // Nothing to recover from so few bytes.
    }
  }
}

TEST(SDFDocTest, ObjectNumbersFromTheFileCannotGrowTheTableWithoutBound) {
  for (const char* size : {"4294967295", "8388609", "99999999999"}) {
    const std::string bytes = PagesFile(1).Size(size).Build();
    try {
      RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(bytes)));
      // Only the repair scan may open it, and within the cap.
      EXPECT_TRUE(doc->HasRepairedXRef()) << size;
      EXPECT_LE(doc->XRefSize(), XRefTable::kMaxObjNum + 1) << size;
    } catch (const Common::Exception&) {
    }
  }
}

// A cross-reference stream whose /Index names objects beyond the table's
// limit: the reader refuses it and the repair scan opens the file.
TEST(SDFDocTest, AnIndexBeyondTheLimitGoesToRepair) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  const char* bodies[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R >>"};
  for (int i = 0; i < 3; ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref_pos = out.size();
  std::string data;
  auto entry = [&data](int type, UInt32 field2, int field3) {
    data += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((field2 >> shift) & 0xFF);
    data += static_cast<char>(field3);
  };
  entry(0, 0, 255);
  for (size_t offset : offsets) entry(1, static_cast<UInt32>(offset), 0);
  entry(1, static_cast<UInt32>(xref_pos), 0);
  entry(1, 9, 0);  // the two entries beyond the limit
  entry(1, 9, 0);
  out += "4 0 obj\n<< /Type /XRef /Size 5 /Index [0 5 9000000 2] /W [1 4 1] /Root 1 0 R /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  out += "startxref\n" + std::to_string(xref_pos) + "\n%%EOF\n";

  RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(out)));
  EXPECT_TRUE(doc->HasRepairedXRef());
  EXPECT_LE(doc->XRefSize(), 100u);
  EXPECT_EQ(CountPages(doc->GetImpl()), 1);
}

TEST(SDFDocTest, AnEmptyPageTreePassesTheCheck) {
  PdfBuilder builder;
  builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  const std::string bytes = builder.Build();
  RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(bytes)));
  EXPECT_FALSE(doc->HasRepairedXRef());
  Obj* page = nullptr;
  Int32 number = 1;
  EXPECT_FALSE(doc->GetImpl()->GetPageObj(page, number));
}

// The file with its startxref number moved `by` bytes.
std::string MoveStartXRef(const std::string& bytes, long by) {
  const size_t number = bytes.rfind("startxref\n") + 10;
  const size_t end = bytes.find('\n', number);
  return bytes.substr(0, number) + std::to_string(std::stol(bytes.substr(number, end - number)) + by) +
         bytes.substr(end);
}

// A startxref that misses its table by a few bytes, either way, is read
// where the table is: nothing is rebuilt and a later incremental save
// names the table's true place.
TEST(SDFDocTest, AStartXRefThatMissesItsTableByAFewBytesReadsTheTable) {
  const std::string intact = PagesFile(3).Build();
  const UInt64 table = intact.rfind("xref\n0 ");
  // Into "endobj", into the table's first line, into its entries, and in
  // front of the table among the objects.
  for (long by : {-3L, 2L, 9L, 40L, -60L}) {
    const std::string bytes = MoveStartXRef(intact, by);
    RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(bytes)));
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(doc->HasRepairedXRef()) << by;
    EXPECT_EQ(impl->m_xref.m_last_startxref, table) << by;
    EXPECT_EQ(CountPages(impl), 3) << by;
    EXPECT_EQ(doc->GetStatedPageCount(), -1) << by;
  }
}

// Where the table found that way does not lead to its objects (a file
// whose bytes all moved), or the pointer lands on a section that fails, the
// file is rebuilt as before.
TEST(SDFDocTest, AMisplacedTableThatDoesNotLeadToItsObjectsIsRebuilt) {
  const std::string intact = PagesFile(3).Build();
  // Four bytes before the first object: every object lies four bytes
  // further on than the table says, and so does the table.
  const size_t first = intact.find("1 0 obj");
  const std::string shifted = MoveStartXRef(intact.substr(0, first) + "    " + intact.substr(first), -4);
  // The pointer is right, but the table it names is broken.
  std::string broken = intact;
  broken.replace(broken.find(" 00000 n"), 8, " 00000 x");
  for (const std::string& bytes : {shifted, broken}) {
    RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(bytes)));
    EXPECT_TRUE(doc->HasRepairedXRef());
    EXPECT_EQ(CountPages(doc->GetImpl()), 3);
  }
}

// A repaired file keeps what its page-tree root said, for the caller to
// set against the pages it could read.
TEST(SDFDocTest, ARepairedFileTellsThePageCountItStates) {
  const std::string five = PagesFile(5).Build();
  std::string broken_table = five;
  broken_table.replace(broken_table.find(" 00000 n"), 8, " 00000 x");
  // The last three pages unreadable as well.
  std::string pages_lost = broken_table;
  for (const char* header : {"\n5 0 obj", "\n6 0 obj", "\n7 0 obj"}) {
    pages_lost.replace(pages_lost.find(header), 8, "\n% lost ");
  }
  struct Case {
    const char* name;
    std::string bytes;
    Int32 stated;
  };
  const Case cases[] = {
      {"intact", five, -1},
      {"broken table", broken_table, 5},
      {"pages lost", pages_lost, 5},
      // No trailer to lead to the catalog: nothing is stated here.
      {"cut before the tree", five.substr(0, five.find("\n2 0 obj") + 1), -1},
  };
  for (const Case& c : cases) {
    RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(c.bytes)));
    EXPECT_EQ(doc->GetStatedPageCount(), c.stated) << c.name;
  }
}

TEST(SDFDocTest, ABrokenCatalogOrPageTreeSendsTheOpenToRepair) {
  PdfBuilder no_pages;
  no_pages.Obj(1, "<< /Type /Catalog >>");
  PdfBuilder trailer_as_kid;
  trailer_as_kid.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Obj(2, "<< /Type /Pages /Kids [0 0 R 3 0 R] /Count 2 >>")
      .Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  PdfBuilder no_first_page;
  no_first_page.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Obj(2, "<< /Type /Pages /Kids [] /Count 3 >>");
  for (const PdfBuilder* builder : {&no_pages, &trailer_as_kid, &no_first_page}) {
    const std::string bytes = builder->Build();
    bool opened_unrepaired = false;
    try {
      RefPtr<SDFDoc> doc(new SDFDoc(OverBytes(bytes)));
      opened_unrepaired = !doc->HasRepairedXRef();
    } catch (const Common::Exception&) {
    }
    EXPECT_FALSE(opened_unrepaired) << bytes;
    // Without the check the same bytes open as they are.
    RefPtr<SDFDoc> unchecked(new SDFDoc(OverBytes(bytes), false, 0));
    EXPECT_FALSE(unchecked->HasRepairedXRef());
  }
}

TEST(SDFDocTest, TheInputMustBeAnInput) {
  RefPtr<SDFDoc> unused;
  auto writer = std::make_unique<Filters::MemoryFilter>(64, false);
  try {
    unused = new SDFDoc(std::move(writer));
    ADD_FAILURE() << "an output filter was accepted";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "The filter must be of the input type");
  }
}

// An object that already has an owner is refused and stays with its owner:
// taking it (and releasing it on refusal) left the owner holding freed memory.
TEST(SDFDocTest, CreateIndirectRefusesAnObjectThatHasAnOwner) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  RefPtr<SDFDoc> other(new SDFDoc());
  Indirect* own = doc->CreateIndirectDict();
  Obj* own_child = own->PutDict("Child");
  own_child->PutNumber("N", 1);
  Indirect* foreign = other->CreateIndirectDict();
  foreign->PutNumber("N", 2);
  Obj* foreign_child = foreign->PutDict("Child");
  foreign_child->PutNumber("N", 3);
  const UInt32 own_size = doc->XRefSize();
  const UInt32 other_size = other->XRefSize();

  struct Case {
    const char* what;
    Obj* value;
  };
  for (const Case& c : {Case{"null", nullptr}, Case{"indirect of another document", foreign},
                        Case{"direct child in another document", foreign_child},
                        Case{"indirect of this document", own},
                        Case{"direct child in this document", own_child}}) {
    EXPECT_THROW(doc->CreateIndirect(c.value), Common::Exception) << c.what;
    EXPECT_EQ(doc->XRefSize(), own_size) << c.what;
    EXPECT_EQ(other->XRefSize(), other_size) << c.what;
  }
  EXPECT_EQ(foreign->GetObjNum(), other->GetObj(foreign->GetObjNum())->GetObjNum());
  EXPECT_EQ(foreign->FindObj("N")->GetNumber(), 2);
  EXPECT_EQ(foreign->FindObj("Child"), foreign_child);
  EXPECT_EQ(foreign_child->FindObj("N")->GetNumber(), 3);
  EXPECT_EQ(foreign_child->GetDoc(), other.Get());
  EXPECT_EQ(own->FindObj("Child"), own_child);
  EXPECT_EQ(own_child->FindObj("N")->GetNumber(), 1);
  EXPECT_FALSE(own_child->IsIndirect());
  // A fresh value is still taken over.
  Indirect* fresh = doc->CreateIndirect(new Dict());
  EXPECT_EQ(fresh->GetDoc(), doc.Get());
  other.Clear();  // the other document's teardown frees each object once
}

// ---- Files of the corpus ----

using kyv::testing::CorpusPath;

RefPtr<SDFDoc> OpenCorpusFile(const std::string& name) {
  auto file = std::make_unique<Filters::MappedFile>(UString(StringRef(CorpusPath(name).c_str())));
  return RefPtr<SDFDoc>(new SDFDoc(std::move(file), true, 0));
}

TEST(SDFDocCorpusTest, OpensFilesAndFindsTheirPages) {
  KYV_REQUIRE_CORPUS();
  struct Case {
    const char* name;
    Int32 pages;
  };
  for (const Case& c : {Case{"pdf20-Simple-PDF-2.0-file.pdf", 1},
                        Case{"ocrmypdf-multipage.pdf", 6},  // object and xref streams
                        Case{"pdf20-PDF-2.0-via-incremental-save.pdf", 1}}) {
    RefPtr<SDFDoc> doc = OpenCorpusFile(c.name);
    DocImpl* impl = doc->GetImpl();
    EXPECT_FALSE(impl->HasRepairedXRef()) << c.name;
    EXPECT_EQ(CountPages(impl), c.pages) << c.name;
    // Looking a page up by its object answers its number.
    Obj* last = nullptr;
    Int32 number = c.pages;
    ASSERT_TRUE(impl->GetPageObj(last, number)) << c.name;
    Int32 found = 0;
    ASSERT_TRUE(impl->GetPageObj(last, found));
    EXPECT_EQ(found, c.pages) << c.name;
    EXPECT_EQ(impl->GetFilePath().ConvertToUtf8(), CorpusPath(c.name));
  }
}

TEST(SDFDocCorpusTest, AnEncryptedFileWithAUserPasswordOpensUnreadable) {
  KYV_REQUIRE_CORPUS();
  RefPtr<SDFDoc> doc = OpenCorpusFile("pdfium-encrypted.pdf");
  EXPECT_FALSE(doc->GetImpl()->IsSecurityInitialised());
  EXPECT_NE(doc->GetTrailer()->FindObj("Encrypt"), nullptr);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
