/*
 * Exercises PDFDoc as a handle on an SDFDoc, mostly on small documents built in memory, and on a
 * few byte strings and corpus files. The tests edit the underlying objects through GetSDFDoc(),
 * GetRoot() and GetPages(), then ask PDFDoc again, so they also check that answers follow such
 * edits. Much of it concerns damaged input: wrong page counts, a missing catalog or a missing page
 * tree. Opened files are given to InitSecurityHandler() before their pages are read, except where
 * a test needs no password handling.
 */
#include "PDF/PDFDoc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Common/Exception.h"
#include "PageTreeFixture.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SDFLinarDoc.h"
#include "support/Corpus.h"

namespace kyv {
namespace PDF {
namespace {

using testing::AddNode;
using testing::AddPage;

TEST(PDFDoc, NewDocumentIsEmptyWithNameVersion) {
  PDFDoc doc;
  EXPECT_EQ(doc.GetPageCount(), 0);
  SDF::Obj* version = doc.GetRoot()->FindObj(SDF::NameId::Version);
  ASSERT_TRUE(SDF::Obj::IsName(version));
  EXPECT_STREQ(version->GetName(), "1.4");
  EXPECT_TRUE(doc.PageBegin() == doc.PageEnd());
  EXPECT_TRUE(doc.PageFind(1) == doc.PageEnd());
}

// root -> [p1, A -> [p2, p3]]; the root's Count varies.
TEST(PDFDoc, PageCountKeepsASoundCountAndCountsOtherwise) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  AddPage(sdf, root);
  SDF::Obj* a = AddNode(sdf, root);
  AddPage(sdf, a);
  AddPage(sdf, a);
  a->PutNumber(SDF::NameId::Count, 2);

  // A declared count is cut to a whole number and stands if it lies between 1 and the pages really
  // in the tree, here 3; otherwise the pages are counted. So 3.9 gives 3 and 2 stays 2, but 0 and
  // 4 both give 3.
  struct Case {
    double count;
    Int32 expected;
  } cases[] = {
      {3, 3},      // sound
      {3.9, 3},    // truncated
      {2, 2},      // fewer than the tree holds: the declared number stands
      {1, 1},
      {0, 3},      // hides every page
      {-2, 3},     // negative
      {4, 3},      // more than the tree holds
      {2e9, 3},    // would expand a page list to billions
      {1e300, 3},
      {NAN, 3},
  };
  for (const Case& c : cases) {
    root->PutNumber(SDF::NameId::Count, c.count);
    EXPECT_EQ(doc.GetPageCount(), c.expected) << c.count;
  }
  root->Erase(SDF::NameId::Count);
  EXPECT_EQ(doc.GetPageCount(), 3);
  // A Count of the wrong type is treated like a missing one.
  root->PutName(SDF::NameId::Count, "Three");
  EXPECT_EQ(doc.GetPageCount(), 3);
}

TEST(PDFDoc, RootThatIsAPageCountsOne) {
  PDFDoc doc;
  SDF::Obj* page = doc.GetSDFDoc()->CreateIndirectDict();
  page->PutName(SDF::NameId::Type, SDF::NameId::Page);
  // The catalog's Pages entry now leads straight to a page, with no tree node between; that page
  // is both the count and the first stop of the iterator.
  doc.GetRoot()->Put(SDF::NameId::Pages, page);
  EXPECT_EQ(doc.GetPageCount(), 1);
  EXPECT_EQ(doc.PageBegin().Current().mp_leaf_node, page);
}

TEST(PDFDoc, GetPageFindsPagesAndRefusesOthers) {
  PDFDoc doc;
  SDF::Obj* root = doc.GetPages();
  SDF::Obj* p1 = AddPage(doc.GetSDFDoc(), root);
  SDF::Obj* p2 = AddPage(doc.GetSDFDoc(), root);
  root->PutNumber(SDF::NameId::Count, 2);
  EXPECT_EQ(doc.GetPage(1).mp_leaf_node, p1);
  EXPECT_EQ(doc.GetPage(2).mp_leaf_node, p2);
  // Page numbers start at 1, so with two pages these are the values just outside both ends, and a
  // negative one.
  for (Int32 n : {0, 3, -1}) {
    try {
      doc.GetPage(n);
      ADD_FAILURE() << n;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "The page does not exist");
    }
  }
  // Without Count the pages are still there to be found.
  root->Erase(SDF::NameId::Count);
  EXPECT_EQ(doc.GetPage(2).mp_leaf_node, p2);
}

TEST(PDFDoc, OptionalContentNeedsGroupsAndDefaultConfig) {
  PDFDoc doc;
  EXPECT_FALSE(doc.HasOptionalContent());
  SDF::Obj* catalog = doc.GetRoot();
  // The entry exists but is a number, not a dictionary, and must count as no optional content.
  catalog->PutNumber(SDF::NameId::OCProperties, 1);
  EXPECT_FALSE(doc.HasOptionalContent());
  SDF::Obj* props = catalog->PutDict(SDF::NameId::OCProperties);
  SDF::Obj* groups = props->PutArray(SDF::NameId::OCGs);
  props->PutDict("D");
  EXPECT_FALSE(doc.HasOptionalContent());  // no groups
  // One group is enough, even an empty dictionary; the array alone was not.
  groups->PushBack(doc.GetSDFDoc()->CreateIndirectDict());
  EXPECT_TRUE(doc.HasOptionalContent());
  EXPECT_NE(doc.GetOCConfigDict(), nullptr);
  props->Erase("D");
  EXPECT_FALSE(doc.HasOptionalContent());
  EXPECT_EQ(doc.GetOCConfigDict(), nullptr);
}

TEST(PDFDoc, CatalogSearchRepairsAMissingRoot) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  // Kept before Root is erased from the trailer, as GetRoot() depends on that entry. The catalog
  // object itself stays in the document, which is how the search can find it.
  SDF::Obj* real = doc.GetRoot();
  sdf->GetTrailer()->Erase(SDF::NameId::Root);
  // A catalog without Pages before the real one is passed over.
  SDF::Obj* decoy = sdf->CreateIndirectDict();
  decoy->PutName(SDF::NameId::Type, SDF::NameId::Catalog);
  SearchForCatalog(sdf);
  EXPECT_EQ(sdf->GetTrailer()->FindObj(SDF::NameId::Root), real);
  EXPECT_EQ(doc.GetPageCount(), 0);

  sdf->GetTrailer()->Erase(SDF::NameId::Root);
  // Now neither catalog has Pages, so the search must leave Root unset, and counting pages throws
  // instead of answering 0.
  real->Erase(SDF::NameId::Pages);
  SearchForCatalog(sdf);
  EXPECT_EQ(sdf->GetTrailer()->FindObj(SDF::NameId::Root), nullptr);
  EXPECT_THROW(doc.GetPageCount(), Common::Exception);
}

TEST(PDFDoc, StoredDocumentConstructor) {
  RefPtr<SDF::SDFDoc> none;
  try {
    PDFDoc doc(none);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "cannot create an empty PDFDoc");
  }
  PDFDoc first;
  // Both handles stand on the same SDFDoc, so an edit made through one is seen through the other.
  PDFDoc second(RefPtr<SDF::SDFDoc>(first.GetSDFDoc()));
  EXPECT_EQ(second.GetSDFDoc(), first.GetSDFDoc());
  PDFDoc copy = second;
  EXPECT_EQ(copy.GetPageCount(), 0);
}

TEST(PDFDoc, OpensFromPathAndFromBytesAlike) {
  KYV_REQUIRE_CORPUS();
  const std::string path = kyv::testing::CorpusPath("ocrmypdf-multipage.pdf");
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "corpus file missing";
  // The extra parentheses around the first iterator matter: without them the line would declare a
  // function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PDFDoc from_path(path.c_str());
  PDFDoc from_bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(from_path.InitSecurityHandler());
  ASSERT_TRUE(from_bytes.InitSecurityHandler());
  EXPECT_EQ(from_path.GetPageCount(), 6);
  EXPECT_EQ(from_bytes.GetPageCount(), 6);
  // PageEnd() lies past the last page, so one step back must land on page 6. This checks walking
  // backwards against the look-up by number.
  PageIterator last = from_bytes.PageEnd();
  last.Prev();
  EXPECT_EQ(last.GetPageNumber(), 6);
  EXPECT_EQ(from_bytes.GetPage(6).mp_leaf_node, last.Current().mp_leaf_node);
}

TEST(PDFDoc, DocumentsAreLinearisableHandles) {
  PDFDoc created;
  // The cast succeeds only if the object really is an SDFLinarDoc; both a new document and one
  // read from bytes must hold that type.
  EXPECT_NE(dynamic_cast<SDF::SDFLinarDoc*>(created.GetSDFDoc()), nullptr);
  const char text[] =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  // Leaves out the terminating null, which is not part of the file.
  PDFDoc from_bytes(text, sizeof text - 1);
  EXPECT_NE(dynamic_cast<SDF::SDFLinarDoc*>(from_bytes.GetSDFDoc()), nullptr);
}

TEST(PDFDoc, ARepairedFileWithoutAPageTreeKeepsItsPageObjectsInFileOrder) {
  // No cross-reference data, and the catalog's Pages is missing.
  const std::string text =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\n"
      "3 0 obj << /Type /Page /MediaBox [0 0 100 50] >> endobj\n"
      "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
      "2 0 obj << /Type /Page /MediaBox [0 0 300 200] >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  PDFDoc doc(text.data(), text.size());
  ASSERT_TRUE(doc.InitSecurityHandler());
  ASSERT_EQ(doc.GetPageCount(), 2);
  // The widths show the order: object 3 (100 wide) comes before object 2 (300 wide) in the file,
  // so pages follow their position and not their object number. The font between them is not taken
  // for a page.
  EXPECT_EQ(doc.GetPage(1).GetPageWidth(), 100);
  EXPECT_EQ(doc.GetPage(2).GetPageWidth(), 300);

  // A sound tree is left alone, also when the file was repaired.
  const std::string sound =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] >> endobj\n"
      "4 0 obj << /Type /Page /MediaBox [0 0 300 200] >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  PDFDoc kept(sound.data(), sound.size());
  // Object 4 is a page too, but the tree does not list it. A count of 2 would mean that loose
  // pages were gathered although the tree was usable.
  EXPECT_EQ(kept.GetPageCount(), 1);
}

TEST(PDFDoc, APageWrittenWithADoubledDictionaryOpeningIsFound) {
  KYV_REQUIRE_CORPUS();
  // Its page object begins "<< << /Type /Page".
  PDFDoc doc(kyv::testing::CorpusPath("pdfium-bug_481363.pdf").c_str());
  ASSERT_TRUE(doc.InitSecurityHandler());
  EXPECT_EQ(doc.GetPageCount(), 1);
  EXPECT_TRUE(doc.PageBegin().Current().IsValid());
}

TEST(PDFDoc, MissingFileFailsWithAnError) {
  EXPECT_THROW(PDFDoc("/nonexistent/folder/none.pdf"), Common::Exception);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
