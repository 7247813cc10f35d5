/*
 * Exercises the document and page calls of the engine on small PDF files built as text. A test
 * composes the objects of a file, writes them to a temporary path, opens it and compares return
 * values, the shared error record and the dictionaries with worked-out results. The open document
 * sits in the fixture, which frees it at the end, while pages got from it are counted holds that
 * the test gives back itself. Failures are read from the error record right after the call, so
 * tests clear it first where an earlier call could have left a code behind.
 */
#include "Qestra/xqd/xqdoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqnumtree.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// One page per entry of `pages`, each the body of a page dictionary without
// its /Type and /Parent; object 2 is the page tree.
std::string PagesPdf(const std::vector<std::string>& pages, const std::string& tree_extra = "",
                     const std::string& catalog_extra = "") {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  std::string kids;
  // Objects are numbered by their place in the list: the catalog is 1, the tree 2, so page i is
  // object i + 3. Two pages give /Kids [3 0 R 4 0 R ]. Anything pushed before the pages would
  // shift these references.
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(i + 3) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " " + tree_extra + " >>");
  for (const std::string& page : pages) objects.push_back("<< /Type /Page /Parent 2 0 R " + page + " >>");
  return MakePdf(objects);
}

// Owns one open document at a time. It stays null in tests that make their own documents, so
// TearDown may hand null to xqDocFree.
class DocumentTest : public XqdTest {
protected:
  // Overwrites doc without freeing what it held, so a test that opens several files in turn has to
  // free the last one and set doc to null before the next call. The result is null when the file
  // does not open.
  XQDoc* Open(const std::string& name, const std::string& bytes) {
    doc = xqDocOpen(WriteTemp(name, bytes).c_str());
    return doc;
  }
  void TearDown() override {
    xqDocFree(doc);
    XqdTest::TearDown();
  }
  XQDoc* doc = nullptr;
};

TEST_F(DocumentTest, OpensAndCountsPagesAndRefusesIndicesOutside) {
  ASSERT_NE(Open("xqd_two.pdf", PagesPdf({"/MediaBox [0 0 200 100]", "/MediaBox [0 0 300 400]"})),
            nullptr);
  EXPECT_EQ(xqDocGetPageCount(doc), 2);
  // Indices count from 0, so 2 is one past the end of two pages. The message counts from 1, which
  // is why index 2 is reported as pageNum (3).
  EXPECT_EQ(xqDocGetPage(doc, 2), nullptr);
  EXPECT_EQ(yzvErrorGet(), 19);
  EXPECT_STREQ(yzvErrorMessage(), "xqDocGetPage: pageNum (3)");
  EXPECT_EQ(xqDocGetPage(doc, -1), nullptr);
  EXPECT_EQ(xqdDocFromObj(xqDocGetRoot(doc)), doc);
}

// Galley ids count up from the highest given, stored or raised to; once
// the highest an id can hold is given, a new id fails (0, error 15) rather
// than being given again or wrapping to a negative.
TEST_F(DocumentTest, GalleyIdsCountUpAndFailOnceRunOut) {
  ASSERT_NE(Open("xqd_gids.pdf", PagesPdf({"/MediaBox [0 0 200 100]"})), nullptr);
  EXPECT_EQ(xqDocNextGalleyId(doc, 7), 8);
  // Raising to 5 changes nothing because 8 has already been given; the next id is 9. A raise moves
  // the highest id up and does not lower it.
  xqDocRaiseGalleyId(doc, 5);
  EXPECT_EQ(xqDocNextGalleyId(doc, 0), 9);
  xqDocRaiseGalleyId(doc, INT32_MAX - 1);
  EXPECT_EQ(xqDocNextGalleyId(doc, 0), INT32_MAX);
  // Once INT32_MAX is given, the floor makes no difference: both the lowest and the highest one
  // fail. The record is cleared in each round so that the 15 found is from that round's call.
  for (int32_t floor : {0, INT32_MAX}) {
    yzvErrorClear();
    EXPECT_EQ(xqDocNextGalleyId(doc, floor), 0);
    EXPECT_EQ(yzvErrorGet(), 15);
    EXPECT_STREQ(yzvErrorMessage(), "No galley ids left: the document already holds the highest");
  }
  yzvErrorClear();
}

// The ids kept for a page let go come back to its next conversion, lowest
// first and again from the first when the conversion starts over; one read
// back from the content with its id is given to no other galley; once the
// conversion is over (or the kept ids are used up) new galleys take new ids.
TEST_F(DocumentTest, KeptGalleyIdsComeBackToThePageOnceEach) {
  ASSERT_NE(Open("xqd_kept_gids.pdf", PagesPdf({"/MediaBox [0 0 200 100]", "/MediaBox [0 0 200 100]"})), nullptr);
  EXPECT_EQ(xqDocNextGalleyId(doc, 0), 1);
  EXPECT_EQ(xqDocNextGalleyId(doc, 0), 2);
  EXPECT_EQ(xqDocNextGalleyId(doc, 0), 3);
  // Handed over out of order on purpose: page 1 still gets 1 before 2 and 3.
  xqDocKeepGalleyIds(doc, 1, {3, 1, 2});
  EXPECT_EQ(xqDocGalleyIdForPage(doc, 0), 4);  // another page: a new id
  EXPECT_EQ(xqDocGalleyIdForPage(doc, 1), 1);
  xqDocRewindKeptGalleyIds(doc, 1);
  EXPECT_EQ(xqDocGalleyIdForPage(doc, 1), 1);
  // Id 2 is now taken by a galley read back from the content, so the next request passes over it
  // and gets 3. Without the claim two galleys would share id 2.
  xqDocClaimKeptGalleyId(doc, 1, 2);
  EXPECT_EQ(xqDocGalleyIdForPage(doc, 1), 3);
  // The kept ids have run out, and 4 went to page 0 above, so the document's own count goes on
  // with 5.
  EXPECT_EQ(xqDocGalleyIdForPage(doc, 1), 5);  // used up
  xqDocKeepGalleyIds(doc, 1, {1});
  // Forgetting drops the id 1 kept just before. The page then gets 6, the next new id, and not 1.
  xqDocForgetKeptGalleyIds(doc, 1);
  EXPECT_EQ(xqDocGalleyIdForPage(doc, 1), 6);
}

TEST_F(DocumentTest, PageIdsAreStampedOnEveryPageAndKept) {
  ASSERT_NE(Open("xqd_stamp.pdf", PagesPdf({"/MediaBox [0 0 200 100]", "/MediaBox [0 0 300 400]"})),
            nullptr);
  xqDocStampPageIds(doc);
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    XQPage* page = xqDocGetPage(doc, i);
    ASSERT_NE(page, nullptr);
    // Looked up in the dictionary before xqPageGetOid is called on the page, so that an id found
    // here was put there by the stamp and not by asking for it.
    SDF::Obj* oid = xqPageGetDict(page)->FindObj("QZOID");
    ASSERT_TRUE(oid && oid->IsString()) << i;
    char text[20];
    xqPageGetOid(page, text, sizeof(text));
    ids.push_back(text);
    xqPageRelease(page);
  }
  EXPECT_NE(ids[0], ids[1]);
  // A second stamp keeps the ids.
  xqDocStampPageIds(doc);
  XQPage* page = xqDocGetPage(doc, 0);
  char text[20];
  xqPageGetOid(page, text, sizeof(text));
  EXPECT_EQ(ids[0], text);
  xqPageRelease(page);
  // A null document has to be accepted; the check is that the call returns.
  xqDocStampPageIds(nullptr);
}

TEST_F(XqdTest, AutosaveNamesSitBesideTheFileOrInTheTemporaryFolder) {
  const std::string folder = ::testing::TempDir();
  const std::string beside = xqDocAutosaveName((folder + "report.pdf").c_str());
  EXPECT_EQ(beside.substr(beside.rfind('/') + 1), "report(autosave).pdf");
  // TempDir may end in a slash, while the part of the name before its last slash does not. Cutting
  // after the last character that is no slash makes the two comparable: "/tmp/" becomes "/tmp".
  EXPECT_EQ(beside.substr(0, beside.rfind('/')), folder.substr(0, folder.find_last_not_of('/') + 1));
  // Just the last extension is split off, so "archive.v2.pdf" keeps its ".v2" before the suffix. A
  // name without a dot gets the suffix at its end.
  EXPECT_EQ(xqDocAutosaveName("/tmp/archive.v2.pdf"), "/tmp/archive.v2(autosave).pdf");
  EXPECT_EQ(xqDocAutosaveName("/tmp/notes"), "/tmp/notes(autosave)");
  // A folder that cannot be written sends the copy to the private folder.
  const std::string elsewhere = xqDocAutosaveName("/nonexistent/xqd/report.pdf");
  // rfind with position 0 can match at the start alone, so a result other than 0 means the name
  // does not begin with that folder.
  EXPECT_NE(elsewhere.rfind("/nonexistent/", 0), 0u);
  EXPECT_EQ(elsewhere.substr(elsewhere.rfind('/') + 1), "report(autosave).pdf");
  EXPECT_EQ(xqDocAutosaveName(""), "");
  EXPECT_EQ(xqDocAutosaveName(nullptr), "");
}

TEST_F(DocumentTest, MissingOrDamagedFilesFailToOpen) {
  EXPECT_EQ(xqDocOpen("/nonexistent/xqd/none.pdf"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 5);
  const std::string junk = WriteTemp("xqd_junk.pdf", "this is not a PDF at all");
  // Asking whether a file can be opened is a question, not a failure: it answers 0 and the error
  // record is empty afterwards, although the failed open above had left 5 in it.
  EXPECT_EQ(xqDocCanOpen(junk.c_str()), 0);
  EXPECT_EQ(yzvErrorGet(), 0);
}

TEST_F(DocumentTest, PagesAreSharedAndReleasedByTheirHolders) {
  ASSERT_NE(Open("xqd_hold.pdf", PagesPdf({"/MediaBox [0 0 200 100]"})), nullptr);
  XQPage* first = xqDocGetPage(doc, 0);
  XQPage* second = xqDocGetPage(doc, 0);
  ASSERT_NE(first, nullptr);
  // Asking twice for a page gives one shared object with a count of 2, so each successful get
  // needs its own release.
  EXPECT_EQ(first, second);
  EXPECT_EQ(xqPageGetUseCount(first), 2);
  xqPageRelease(second);
  xqPageRelease(first);
  EXPECT_EQ(xqDocGetLivePage(doc, 0), nullptr);  // freed with its last holder
  // A page with uncommitted edits outlives its holders.
  XQPage* edited = xqDocGetPage(doc, 0);
  // Taking a serial number marks the page as changed. Its count then still reads 1 after the test
  // has given back its own hold, and the page stays live so that the edit is not lost.
  xqPageNextSerial(edited);
  xqPageRelease(edited);
  EXPECT_EQ(xqDocGetLivePage(doc, 0), edited);
  EXPECT_EQ(xqPageGetUseCount(edited), 1);
}

TEST_F(DocumentTest, BoxesFallBackAndAreClipped) {
  // The rectangles list top, left, bottom, right, unlike the PDF array's left, bottom, right, top:
  // /CropBox [10 20 110 220] is {220, 10, 20, 110}. The cases cover a missing or three-number
  // media box, corners given in reverse, a crop box reaching past the sheet (clipped to it) and
  // one wholly outside it (replaced by the media box).
  struct Case {
    const char* page;
    XQRect media;
    XQRect crop;
  } cases[] = {
      {"", {792, 0, 0, 612}, {792, 0, 0, 612}},
      {"/CropBox [10 20 110 220]", {220, 10, 20, 110}, {220, 10, 20, 110}},
      {"/MediaBox [0 0 100 100] /CropBox [50 50 200 200]", {100, 0, 0, 100}, {100, 50, 50, 100}},
      {"/MediaBox [0 0 100 100] /CropBox [300 300 400 400]", {100, 0, 0, 100}, {100, 0, 0, 100}},
      {"/MediaBox [100 100 0 0]", {100, 0, 0, 100}, {100, 0, 0, 100}},
      {"/MediaBox [0 0 100]", {792, 0, 0, 612}, {792, 0, 0, 612}},
      // A box without area (its numbers in a form the syntax has not,
      // read as 0) gives way to the crop box, else the default sheet.
      {"/MediaBox [0 0 0 0]", {792, 0, 0, 612}, {792, 0, 0, 612}},
      {"/MediaBox [0 0 1e6 1e6]", {792, 0, 0, 612}, {792, 0, 0, 612}},
      {"/MediaBox [0 0 612 0]", {792, 0, 0, 612}, {792, 0, 0, 612}},
      {"/MediaBox [0 0 0 0] /CropBox [10 20 110 220]", {220, 10, 20, 110}, {220, 10, 20, 110}},
      {"/MediaBox [0 0 100 100] /CropBox [0 0 0 0]", {100, 0, 0, 100}, {100, 0, 0, 100}},
  };
  // All cases go into one document, one page each and in the same order, so that page i belongs to
  // cases[i].
  std::vector<std::string> pages;
  for (const Case& c : cases) pages.push_back(c.page);
  ASSERT_NE(Open("xqd_boxes.pdf", PagesPdf(pages)), nullptr);
  for (size_t i = 0; i < pages.size(); ++i) {
    XQPage* page = xqDocGetPage(doc, int(i));
    ASSERT_NE(page, nullptr) << i;
    const XQRect media = xqPageGetMediaBox(page);
    const XQRect crop = xqPageGetCropBox(page);
    // Compared as raw bytes, so the four fields must match exactly and no rounding is allowed for.
    EXPECT_EQ(std::memcmp(&media, &cases[i].media, sizeof(XQRect)), 0) << cases[i].page;
    EXPECT_EQ(std::memcmp(&crop, &cases[i].crop, sizeof(XQRect)), 0) << cases[i].page;
    // Starts at -1, a value the call does not answer with here, so that the 0 proves the flag was
    // written.
    int present = -1;
    xqPageGetBleedBox(page, &present);
    EXPECT_EQ(present, 0);
    xqPageRelease(page);
  }
  XQPage* page = xqDocGetPage(doc, 0);
  XQRect rect;
  // The first case has no boxes at all. Asked for by name, a box that is absent is an error code,
  // where the getters above give the default sheet; the media box has a code of its own.
  EXPECT_EQ(xqPageGetBox(page, "ArtBox", &rect), 2);
  EXPECT_EQ(xqPageGetBox(page, "MediaBox", &rect), 34);
  xqPageRelease(page);
}

TEST_F(DocumentTest, BoxesAndRotationAreInherited) {
  ASSERT_NE(Open("xqd_inherit.pdf", PagesPdf({"", "/Rotate -90", "/Rotate 45", "/Rotate 180"},
                                             "/MediaBox [0 0 300 500] /Rotate 90")),
            nullptr);
  // Page 0 has no /Rotate and takes the tree's 90. The others use their own: -90 is brought into
  // range as 270, and 45, which is no multiple of 90, counts as 0 and does not fall back to the
  // inherited 90. The quadrant is the rotation divided by 90.
  const int rotations[] = {90, 270, 0, 180};
  const int quadrants[] = {1, 3, 0, 2};
  for (int i = 0; i < 4; ++i) {
    XQPage* page = xqDocGetPage(doc, i);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(xqPageGetRotate(page), rotations[i]) << i;
    EXPECT_EQ(xqPageGetQuadrant(page), quadrants[i]) << i;
    EXPECT_EQ(xqPageGetMediaBox(page).top, 500) << i;
    xqPageRelease(page);
  }
  XQPage* page = xqDocGetPage(doc, 0);
  // A refused angle leaves the rotation as it was, still the inherited 90. An accepted -90 is
  // written into the page's own dictionary as 270.
  EXPECT_EQ(xqPageSetRotate(page, 45), 19);
  EXPECT_EQ(xqPageGetRotate(page), 90);
  EXPECT_EQ(xqPageSetRotate(page, -90), 0);
  EXPECT_EQ(xqDictGetInt(xqPageGetDict(page), "Rotate", 0), 270);
  EXPECT_EQ(xqPageGetQuadrant(page), 3);
  xqPageRelease(page);
}

TEST_F(DocumentTest, ParentCycleEndsTheInheritedLookup) {
  // The page tree's parent is the page itself's ancestor and back.
  const std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>",
                                   "<< /Type /Page /Parent 2 0 R >>",
                                   "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>"});
  ASSERT_NE(Open("xqd_cycle.pdf", pdf), nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  if (!page) GTEST_SKIP() << "the library refuses this page tree";
  yzvErrorClear();
  // A key that is nowhere in the chain forces the lookup to climb until it meets a dictionary
  // again; a key found on the way would end it before the loop shows. The lookup gives null and
  // records 12.
  EXPECT_EQ(xqPageGetAttr(page, "Missing"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 12);
  xqPageRelease(page);
}

// A page whose Parent chain runs through `depth` dictionaries (objects 4
// on) before it ends or, with `loop_to`, turns back to that object; the
// last dictionary holds /Deep 7.
std::string DeepParentPdf(int depth, int loop_to) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 4 0 R >>"};
  for (int i = 0; i < depth; ++i) {
    // Node i is object 4 + i, so its parent is object 5 + i, except that the last node takes
    // loop_to. With depth 3 and loop_to 4 the chain runs 4, 5, 6 and back to 4. Zero stands for no
    // parent, and the entry is then left out.
    const int next = i + 1 < depth ? 5 + i : loop_to;
    std::string node = "<< /Type /Pages";
    if (next) node += " /Parent " + std::to_string(next) + " 0 R";
    if (i + 1 == depth) node += " /Deep 7";
    objects.push_back(node + " >>");
  }
  return MakePdf(objects);
}

TEST_F(DocumentTest, LongParentChainsAreFollowedAndTheirCyclesEndTheLookup) {
  // Past the first sixteen dictionaries as well as within them.
  for (const int depth : {3, 16, 17, 40}) {
    // The three endings are a chain that stops, one that turns back to its first dictionary and
    // one whose last dictionary is its own parent: depth 17 makes objects 4 to 20, and 20 is depth
    // + 3.
    for (const int loop_to : {0, 4, depth + 3}) {
      ASSERT_NE(Open("xqd_deep.pdf", DeepParentPdf(depth, loop_to)), nullptr);
      XQPage* page = xqDocGetPage(doc, 0);
      if (!page) GTEST_SKIP() << "the library refuses this page tree";
      yzvErrorClear();
      // /Deep sits in the last dictionary, so finding it proves that the whole chain was walked
      // and that a long chain is not taken for a loop. The missing key afterwards is what runs
      // into the loop, hence 12 for looping chains and 0 for those that end.
      SDF::Obj* deep = xqPageGetAttr(page, "Deep");
      ASSERT_NE(deep, nullptr) << depth << " " << loop_to;
      EXPECT_EQ(xqObjGetNumber(deep), 7);
      EXPECT_EQ(xqPageGetAttr(page, "Missing"), nullptr);
      EXPECT_EQ(yzvErrorGet(), loop_to ? 12 : 0) << depth << " " << loop_to;
      xqPageRelease(page);
      // The next round's Open overwrites doc, so the document is freed here, after its page.
      // Setting doc to null keeps TearDown from freeing it a second time.
      xqDocFree(doc);
      doc = nullptr;
    }
  }
}

TEST_F(DocumentTest, PageIdentifierIsStoredOnce) {
  ASSERT_NE(Open("xqd_oid.pdf", PagesPdf({"/MediaBox [0 0 200 100]"})), nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  char first[20];
  char second[20];
  xqPageGetOid(page, first, sizeof(first));
  xqPageGetOid(page, second, sizeof(second));
  // Nineteen characters and the closing null fill the buffer of 20 exactly.
  EXPECT_EQ(std::strlen(first), 19u);
  EXPECT_STREQ(first, second);
  xqPageRelease(page);
}

TEST_F(DocumentTest, SavingWithoutEditsRewritesNoContentAndLeavesNoScratch) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  ASSERT_NE(Open("xqd_save_in.pdf", pdf), nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  // The scratch and engine dictionaries are asked for before the save so that the checks below
  // mean something: the scratch must be gone from the saved catalog, while the engine's /Pelmor
  // entry must be in it.
  ASSERT_NE(xqDocGetScratch(doc), nullptr);
  xqDocGetEngineDict(doc);
  const std::string out = ::testing::TempDir() + "xqd_save_out.pdf";
  EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
  EXPECT_EQ(xqDocGetLivePage(doc, 0), page);  // the page lives on across the save
  xqPageRelease(page);

  // Read back with the PDF library directly, so the catalog is seen as it was saved, without the
  // engine's own opening in between.
  PDF::PDFDoc saved(out.c_str());
  SDF::Obj* root = saved.GetRoot();
  EXPECT_EQ(root->FindObj("__QestraScratch"), nullptr);
  EXPECT_NE(root->FindObj("Pelmor"), nullptr);
  EXPECT_NE(ReadAll(out).find(content), std::string::npos);  // the stream as it was
}

TEST_F(DocumentTest, SavingToAnUnwritablePathFails) {
  ASSERT_NE(Open("xqd_save_fail.pdf", PagesPdf({"/MediaBox [0 0 200 100]"})), nullptr);
  EXPECT_EQ(xqDocSave(doc, "/nonexistent/xqd/out.pdf"), 22);
  EXPECT_EQ(yzvErrorGet(), 22);
}

TEST_F(DocumentTest, PointerTokensResolveOnlyInTheirDocument) {
  ASSERT_NE(Open("xqd_ptr.pdf", PagesPdf({"/MediaBox [0 0 200 100]"})), nullptr);
  int record = 0;
  SDF::Obj* scratch = xqDocGetScratch(doc);
  ASSERT_EQ(xqDictPutPointer(scratch, "P", &record), 0);
  EXPECT_EQ(xqDictGetPointer(scratch, "P"), &record);
  size_t length = 0;
  const unsigned char* bytes = xqObjGetStringBytes(scratch->FindObj("P"), &length);
  const std::string token(reinterpret_cast<const char*>(bytes), length);
  // The token carries no address.
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<void*>(&record));
  // Skips the "0x" that %p puts first on the usual platforms, so that the bare digits are searched
  // for as well. The token begins with the document's instance id instead.
  EXPECT_EQ(token.find(address + 2), std::string::npos);
  EXPECT_EQ(token.compare(0, kXQInstanceIdLength, xqDocGetInstanceId(doc)), 0);

  // The same text in another engine document's dictionary resolves to nothing.
  XQDoc* other = xqDocOpen(WriteTemp("xqd_ptr2.pdf", PagesPdf({""})).c_str());
  ASSERT_NE(other, nullptr);
  SDF::Obj* other_scratch = xqDocGetScratch(other);
  // The token is copied byte for byte, yet it carries the first document's instance id, so the
  // second document does not accept it.
  other_scratch->PutString("P", token.data(), UInt32(token.size()));
  EXPECT_EQ(xqDictGetPointer(other_scratch, "P"), nullptr);
  xqDocFree(other);
  // A made-up address-like string is never followed.
  scratch->PutString("Q", "0x7ffc0000");
  EXPECT_EQ(xqDictGetPointer(scratch, "Q"), nullptr);
  // A forgotten record no longer resolves.
  xqDocForgetPointer(doc, &record);
  EXPECT_EQ(xqDictGetPointer(scratch, "P"), nullptr);
}

TEST_F(DocumentTest, NameTreesAreSearchedAndCyclesStop) {
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R /Loop 6 0 R >> >>",
       "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Kids [4 0 R 5 0 R] >>",
       "<< /Limits [(aa) (ab)] /Names [(aa) 1 (ab) 2] >>",
       "<< /Limits [(b) (c)] /Names [(b) 3 (c) 4] >>",
       "<< /Kids [7 0 R] >>",
       "<< /Kids [6 0 R] >>"});
  ASSERT_NE(Open("xqd_names.pdf", pdf), nullptr);
  // A value of -1 stands for not found. "abc" sorts after "ab" and before "b" and so falls between
  // the limits of the two leaves, while "a" and "d" lie before and after them all.
  struct Case {
    const char* key;
    int value;
  } cases[] = {{"aa", 1}, {"ab", 2}, {"c", 4}, {"abc", -1}, {"a", -1}, {"d", -1}};
  for (const Case& c : cases) {
    SDF::Obj* found = xqDocGetNameTreeEntry(doc, "Dests", c.key);
    EXPECT_EQ(found ? int(found->GetNumber()) : -1, c.value) << c.key;
  }
  // Nodes 6 and 7 name each other as kids, and the search ends with 12. A tree that the catalog
  // does not have gives 3 instead, so callers can tell the two apart.
  EXPECT_EQ(xqDocGetNameTreeEntry(doc, "Loop", "x"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 12);
  EXPECT_EQ(xqDocGetNameTreeEntry(doc, "None", "x"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 3);
}


TEST_F(DocumentTest, QueuedDocumentsAreKeptOnceAndLeaveQueuesWhenFreed) {
  ASSERT_NE(Open("xqd_queue.pdf", PagesPdf({"/MediaBox [0 0 200 100]"})), nullptr);
  XQDoc* other = xqDocCreate();
  XQDoc* third = xqDocCreate();
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(xqDocQueueDoc(doc, other));
  EXPECT_TRUE(xqDocQueueDoc(doc, other));
  EXPECT_TRUE(xqDocQueueDoc(doc, third));
  // Queuing a document on itself answers true but adds nothing. With the repeated one counted
  // once, the queue holds two: other and third.
  EXPECT_TRUE(xqDocQueueDoc(doc, doc));  // never its own pending work
  EXPECT_EQ(xqDocQueueCount(doc), 2);
  // A queued document freed first leaves the queue: nothing dangles.
  xqDocFree(third);
  EXPECT_EQ(xqDocQueueCount(doc), 1);
  xqDocProcessQueue(doc);
  EXPECT_EQ(xqDocQueueCount(doc), 0);
  // The owner freed first: the queued document forgets it.
  XQDoc* owner = xqDocCreate();
  // The other order of freeing: the owner goes while a document is still in its queue. Freeing
  // that document afterwards must not reach back into the freed owner.
  xqDocQueueDoc(owner, other);
  xqDocFree(owner);
  xqDocFree(other);
  // A save finishes the queue first.
  XQDoc* late = xqDocCreate();
  xqDocQueueDoc(doc, late);
  const std::string out = ::testing::TempDir() + "xqd_queue_out.pdf";
  EXPECT_EQ(xqDocSave(doc, out.c_str()), 0) << yzvErrorMessage();
  EXPECT_EQ(xqDocQueueCount(doc), 0);
  xqDocFree(late);
  std::remove(out.c_str());
  // The call returns the state from before it, not the new one: false on the first call, then true
  // when the flag is taken back.
  EXPECT_FALSE(xqDocSetPending(doc, true));
  EXPECT_TRUE(xqDocGetPending(doc));
  EXPECT_TRUE(xqDocSetPending(doc, false));
  EXPECT_FALSE(xqDocGetPending(nullptr));
}

TEST_F(DocumentTest, RecentFontNamesMoveToTheNewestPlace) {
  XQDoc* d = xqDocCreate();
  EXPECT_EQ(xqDocAddRecentlyAddedFontName(d, u"Arial"), 0);
  xqDocAddRecentlyAddedFontName(d, u"Times");
  xqDocAddRecentlyAddedFontName(d, u"Courier");
  // Adding Arial again moves it from the first place to the last and leaves no second entry, so
  // the list ends as Times, Courier, Arial.
  xqDocAddRecentlyAddedFontName(d, u"Arial");
  EXPECT_EQ(xqDocRecentlyAddedFontNames(d), (std::vector<std::u16string>{u"Times", u"Courier", u"Arial"}));
  xqDocFree(d);
}

TEST_F(DocumentTest, EditRangeVisitEntriesAndGalleyFonts) {
  ASSERT_NE(Open("xqd_range.pdf", PagesPdf({"/MediaBox [0 0 200 100]"}, "",
                                            "/Pelmor << /Changes [1 2 3] >>")),
            nullptr);
  int first = -9, last = -9;
  xqDocSetEditRange(doc, 2, 5);
  xqDocGetEditRange(doc, &first, &last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 5);
  // Both negative: the last recorded change (three of them) to the next.
  xqDocSetEditRange(doc, -1, -1);
  xqDocGetEditRange(doc, &first, &last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 4);
  // Visit entries come in key order; a missing one is inserted on request.
  EXPECT_EQ(xqDocFindVisit(doc, 7, 0, false), -1);
  EXPECT_EQ(xqDocFindVisit(doc, 7, 0, true), 0);
  // Key 3 sorts before 7, so it is inserted at 0 and moves 7 to place 1. An index returned earlier
  // is therefore out of date after an insertion and has to be looked up again.
  EXPECT_EQ(xqDocFindVisit(doc, 3, 0, true), 0);
  EXPECT_EQ(xqDocFindVisit(doc, 7, 0, false), 1);
  EXPECT_EQ(xqDocIsVisited(doc, xqObjIdOf(7, 0)), 0);
  // Objects above 2^22 keep their own entries.
  EXPECT_EQ(xqDocFindVisit(doc, 4194304u + 7u, 0, true), 2);
  EXPECT_EQ(xqDocFindVisit(doc, 7, 0, false), 1);
  EXPECT_EQ(xqDocFontOfGalley(doc, 5), -1);
  XQPage* page = xqDocGetPage(doc, 0);
  EXPECT_EQ(xqDocPageIndexOf(doc, page), 0);
  EXPECT_EQ(xqDocPageIndexOf(doc, nullptr), -1);
  xqPageRelease(page);
}

TEST_F(DocumentTest, RotationMatrixTurnsAboutTheMediaCentre) {
  ASSERT_NE(Open("xqd_rotmatrix.pdf",
                 PagesPdf({"/MediaBox [0 0 200 100]", "/MediaBox [0 0 200 100] /Rotate 90",
                           "/MediaBox [0 0 200 100] /Rotate 180"})),
            nullptr);
  struct Case {
    int page;
    float x, y;  // where the point (150, 50) goes
  } cases[] = {{0, 150, 50}, {1, 100, 0}, {2, 50, 50}};
  // The centre of the sheet is (100, 50), so the point lies 50 to its right. A quarter turn
  // clockwise puts it 50 below the centre, at (100, 0), and a half turn 50 to the left, at (50,
  // 50).
  for (const Case& c : cases) {
    XQPage* page = xqDocGetPage(doc, c.page);
    float m[6];
    xqPageGetRotationMatrix(page, m);
    // The matrix is in PDF order: x is m[0]x + m[2]y + m[4], and y is m[1]x + m[3]y + m[5].
    const float x = m[0] * 150 + m[2] * 50 + m[4];
    const float y = m[1] * 150 + m[3] * 50 + m[5];
    EXPECT_FLOAT_EQ(x, c.x) << c.page;
    EXPECT_FLOAT_EQ(y, c.y) << c.page;
    // The centre stays.
    EXPECT_FLOAT_EQ(m[0] * 100 + m[2] * 50 + m[4], 100) << c.page;
    EXPECT_FLOAT_EQ(m[1] * 100 + m[3] * 50 + m[5], 50) << c.page;
    xqPageRelease(page);
  }
}

TEST_F(DocumentTest, ClipAndStrokeBoundsOfAPage) {
  const std::string content = "q 10 10 50 50 re W n 2 w 20 20 m 40 20 l S Q 100 10 20 20 re f";
  ASSERT_NE(Open("xqd_bounds.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] "
                                              "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
                                              "/BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
                                              Stream(content)})),
            nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  XQRect clip{}, stroke{};
  ASSERT_TRUE(xqPageGetClipBounds(page, &clip));
  EXPECT_FLOAT_EQ(clip.left, 10);
  // The clip runs from 10 to 10 + 50 = 60 both ways. The rectangle filled after Q, from 100 to
  // 120, lies outside it and does not widen these bounds.
  EXPECT_FLOAT_EQ(clip.right, 60);
  EXPECT_FLOAT_EQ(clip.top, 60);
  ASSERT_TRUE(xqPageGetStrokeBounds(page, &stroke));
  // The stroked line's box widened by half its width; the filled box is not stroked.
  EXPECT_FLOAT_EQ(stroke.left, 19);
  EXPECT_FLOAT_EQ(stroke.right, 41);
  EXPECT_FLOAT_EQ(stroke.bottom, 19);
  EXPECT_FLOAT_EQ(stroke.top, 21);
  EXPECT_TRUE(xqPageGetGalleys(page).empty());
  EXPECT_TRUE(xqPageLinkedPages(page).empty());
  // Visuals come from the page's own object memory; a moved one goes last.
  XQVisual* first = xqPageFirstObject(page, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(xqPageOwnsPointer(page, first));
  int local = 0;
  EXPECT_FALSE(xqPageOwnsPointer(page, &local));
  EXPECT_FALSE(xqPageOwnsPointer(nullptr, first));
  if (first->next) {
    // The visuals are linked through next, so one has to be taken out of the list before it is
    // appended. Afterwards it is the tail and another one leads.
    xqVisUnlink(page, first);
    xqPageAppendObject(page, first);
    EXPECT_EQ(xqPageGetTail(page), first);
    EXPECT_NE(xqPageFirstObject(page, nullptr), first);
  }
  // A resource is found by its category and name together: F1 exists under Font, but not under
  // XObject.
  EXPECT_NE(xqPageFindResource(page, "Font", "F1"), nullptr);
  EXPECT_EQ(xqPageFindResource(page, "Font", "F2"), nullptr);
  EXPECT_EQ(xqPageFindResource(page, "XObject", "F1"), nullptr);
  xqPageRelease(page);
  EXPECT_FALSE(xqPageGetStrokeBounds(nullptr, &stroke));
}


TEST_F(DocumentTest, ResizeScalesBoxesAndObjectsOrCentresOrReplaces) {
  const std::string page_body =
      "/MediaBox [0 0 200 100] /CropBox [10 10 190 90] /TrimBox [20 20 180 80] /Contents 4 0 R";
  ASSERT_NE(Open("xqd_resize.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R " + page_body + " >>",
                                              Stream("10 10 20 20 re f")})),
            nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  XQVisual* path = xqPageFirstObject(page, nullptr);
  ASSERT_NE(path, nullptr);
  // Bad requests change nothing.
  EXPECT_EQ(xqPageResize(page, nullptr, 0, 1, 0, nullptr, 0), 19);
  EXPECT_EQ(xqPageResize(page, nullptr, 1, 1, 2, nullptr, 0), 19);
  EXPECT_EQ(xqPageResize(page, nullptr, 1, 1, 7, nullptr, 0), 19);
  EXPECT_FLOAT_EQ(xqPageGetMediaBox(page).right, 200);
  yzvErrorClear();
  // Mode 0: about the lower-left corner, objects too.
  XQSelect* all = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAdd(all, page, path), 0);
  const int32_t changes = xqPageGetChanges(page);
  // Doubling x and halving y about the origin: the media box goes from 200 by 100 to 400 by 50,
  // the crop box's left from 10 to 20 and its top from 90 to 45. The selected path, 10 to 30 both
  // ways, ends at 60 and 15.
  ASSERT_EQ(xqPageResize(page, all, 2, 0.5f, 0, nullptr, 1), 0) << yzvErrorMessage();
  xqSelectFree(all);
  EXPECT_FLOAT_EQ(xqPageGetMediaBox(page).right, 400);
  EXPECT_FLOAT_EQ(xqPageGetMediaBox(page).top, 50);
  EXPECT_FLOAT_EQ(xqPageGetCropBox(page).left, 20);
  EXPECT_FLOAT_EQ(xqPageGetCropBox(page).top, 45);
  int present = 0;
  EXPECT_FLOAT_EQ(xqPageGetTrimBox(page, &present).right, 360);
  EXPECT_FLOAT_EQ(xqVisBox(path).right, 60);
  EXPECT_FLOAT_EQ(xqVisBox(path).top, 15);
  EXPECT_GT(xqPageGetChanges(page), changes);
  // The page dictionary holds the written boxes.
  XQRect written{};
  ASSERT_EQ(xqArrayToRect(&written, xqDictGetArray(xqPageGetDict(page), "MediaBox")), 0);
  EXPECT_FLOAT_EQ(written.right, 400);
  // Mode 1: each box about its own centre; the trim box stays within the crop.
  ASSERT_EQ(xqPageResize(page, nullptr, 0.5f, 1, 1, nullptr, 0), 0);
  EXPECT_FLOAT_EQ(xqPageGetMediaBox(page).left, 100);
  EXPECT_FLOAT_EQ(xqPageGetMediaBox(page).right, 300);
  EXPECT_FLOAT_EQ(xqPageGetCropBox(page).left, 110);
  EXPECT_FLOAT_EQ(xqPageGetCropBox(page).right, 290);
  EXPECT_FLOAT_EQ(xqPageGetTrimBox(page, &present).left, 110);
  EXPECT_FLOAT_EQ(xqPageGetTrimBox(page, &present).right, 290);
  // Mode 2: the media box is the rectangle; the crop box is clipped to it.
  const XQRect rect{60, 0, 0, 150};
  ASSERT_EQ(xqPageResize(page, nullptr, 1, 1, 2, &rect, 0), 0);
  EXPECT_FLOAT_EQ(xqPageGetMediaBox(page).right, 150);
  EXPECT_FLOAT_EQ(xqPageGetCropBox(page).left, 110);
  EXPECT_FLOAT_EQ(xqPageGetCropBox(page).right, 150);
  EXPECT_FLOAT_EQ(xqPageGetTrimBox(page, &present).right, 150);
  xqPageRelease(page);
}


TEST_F(DocumentTest, ResourceWalkMeetsEachFontOnceThroughLoopingForms) {
  // Form 5 draws form 6, which draws form 5 again; both name font 7, and
  // form 6 has a font of its own.
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  ASSERT_NE(Open("xqd_walk.pdf",
                 MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                          "/Resources << /Font << /F1 7 0 R >> /XObject << /X1 5 0 R >> >> >>",
                          Stream("/X1 Do"),
                          Stream("/X2 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                           "/Resources << /Font << /F1 7 0 R >> /XObject << /X2 6 0 R >> >>"),
                          Stream("/X1 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                           "/Resources << /Font << /F9 8 0 R >> /XObject << /X1 5 0 R >> >>"),
                          font, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"})),
            nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  std::vector<std::string> names;
  // The callback is a plain function pointer, so the lambda captures nothing and reaches the list
  // through the data argument. Returning 0 lets the walk go on.
  auto collect = [](SDF::Obj* font_dict, void* data) -> int {
    static_cast<std::vector<std::string>*>(data)->push_back(font_dict->FindObj("BaseFont")->GetName());
    return 0;
  };
  EXPECT_EQ(xqPageWalkResources(page, collect, &names), 0);
  // The font named twice is one dictionary (one call per naming resource
  // dictionary), and the loop of forms ends.
  EXPECT_EQ(names, (std::vector<std::string>{"Helvetica", "Helvetica", "Courier"}));
  int calls = 0;
  // Gives 7 on its first call. A result other than 0 ends the walk at once and is passed on to the
  // caller, so calls stays at 1.
  auto stop = [](SDF::Obj*, void* data) -> int { return ++*static_cast<int*>(data) == 1 ? 7 : 0; };
  EXPECT_EQ(xqPageWalkResources(page, stop, &calls), 7);
  EXPECT_EQ(calls, 1);
  xqPageRelease(page);
}


TEST_F(DocumentTest, ScratchStylesAndAnonymousStylesInOrder) {
  ASSERT_NE(Open("xqd_styles.pdf", PagesPdf({"/MediaBox [0 0 200 100]"})), nullptr);
  SDF::Obj* model = static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict());
  model->PutNumber("Size", 12);
  // The identifier belongs to the model alone: the styles made from it take over Size but must not
  // have this entry.
  model->PutString("QZUID", "abc");
  SDF::Obj* styles = xqDocGetStyles(doc, model);
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(xqDictGetInt(styles, "Size", 0), 12);
  EXPECT_EQ(styles->FindObj("QZUID"), nullptr);
  EXPECT_EQ(xqDocGetStyles(doc, nullptr), styles);  // made once
  std::vector<SDF::Obj*>* list = xqDocStyleList(doc, true);
  ASSERT_NE(list, nullptr);
  SDF::Obj* a = xqAnonDict(doc);
  SDF::Obj* b = xqAnonDict(doc);
  list->push_back(a);
  list->push_back(b);
  struct Seen {
    std::vector<SDF::Obj*> dicts;
    size_t stop_after = 99;
  } seen;
  auto note = [](const char* key, SDF::Obj* value, void* data) -> int {
    auto* s = static_cast<Seen*>(data);
    EXPECT_STREQ(key, "AnonDict");
    s->dicts.push_back(value);
    return s->dicts.size() >= s->stop_after ? 1 : 0;
  };
  // Taken after both dictionaries were added, and used in place of a fixed 2 because the list may
  // have held entries already. Place before - 1 is then b, the last one.
  const size_t before = list->size();
  EXPECT_EQ(xqDocEnumAnonDicts(doc, note, &seen), 0);
  EXPECT_EQ(seen.dicts.size(), before);
  seen.dicts.clear();
  xqDocSetAnonDictStart(doc, before - 1);
  EXPECT_EQ(xqDocEnumAnonDicts(doc, note, &seen), 0);
  EXPECT_EQ(seen.dicts, std::vector<SDF::Obj*>{b});
  seen.dicts.clear();
  xqDocSetAnonDictStart(doc, 50);  // past the end: from the first
  // The callback now answers 1 after its first dictionary. The enumeration stops there but still
  // returns 0, unlike the resource walk, which passes the callback's result on.
  seen.stop_after = 1;
  EXPECT_EQ(xqDocEnumAnonDicts(doc, note, &seen), 0);
  EXPECT_EQ(seen.dicts.size(), 1u);
}

}  // namespace
}  // namespace kyv::Qestra

