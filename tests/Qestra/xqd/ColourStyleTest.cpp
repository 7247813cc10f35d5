// Colour records, the swatch catalogue, named styles and alignment names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqrespage.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// Objects are numbered by their place in the vector: 1 catalogue, 2 page tree, 3 the one content
// stream that all pages share, then the pages from 4 on, and the font last. With two pages the
// kids are "4 0 R 5 0 R" and the font is object 6, which is why each page names its font as 4 +
// pages.
std::string PagesPdf(int pages, const std::string& content) {
  std::string kids;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects.push_back(Stream(content));
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R /Resources << "
                      "/Font << /F1 " + std::to_string(4 + pages) + " 0 R >> >> >>");
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return MakePdf(objects);
}

TEST(ColourTest, CopiesAndComparisons) {
  XQColour alternate{};
  xqColourReset(&alternate);
  // The alternate is set so that the copy can be shown to be deep: the copied record must have an
  // alternate of its own, at another address, and still compare as equal.
  XQColour colour{2, 3, {0.2f, 0.4f, 0.6f, 0}, &alternate, 7, {}};
  XQColour* copy = xqColourCopy(&colour);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->alternate, nullptr);
  EXPECT_NE(copy->alternate, &alternate);
  EXPECT_FALSE(xqColourDiffers(copy, &colour));
  XQColour near = colour;
  // The comparison allows a small tolerance for each component. 0.0004 away still counts as the
  // same colour, while the second step, 0.0008 away in all, does not.
  near.c[0] += 0.0004f;
  EXPECT_FALSE(xqColourDiffers(&near, &colour));
  near.c[0] += 0.0004f;
  EXPECT_TRUE(xqColourDiffers(&near, &colour));
  EXPECT_TRUE(xqColourDiffers(&colour, nullptr));
  // Only the copy came from xqColourCopy; the other records live on the stack and must not be
  // passed to xqColourFree.
  xqColourFree(copy);
}

TEST_F(XqdTest, BlackTextGivesBlackAndRedSwatches) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_swatch.pdf", PagesPdf(1, "BT /F1 12 Tf 72 700 Td (Hi) Tj ET")).c_str());
  ASSERT_NE(doc, nullptr);
  int count = 0;
  XQSwatch* swatches = xqSwatchCatalogue(doc, &count, nullptr);
  // The page holds nothing but text in the default black, so the second swatch, the red one, does
  // not come from its content.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(swatches[0].colour->type, 1);
  EXPECT_EQ(swatches[0].fromText, 1);
  EXPECT_EQ(swatches[1].colour->type, 2);
  EXPECT_EQ(swatches[1].colour->c[0], 1);
  // The green component is 0.0003 off pure red, within the tolerance, so the lookup gives the red
  // swatch and the add that follows leaves the count at 2.
  XQColour close{2, 3, {1.0f, 0.0003f, 0, 0}, nullptr, 0, {}};
  EXPECT_EQ(xqSwatchIndexOf(doc, &close, false), swatches[1].index);
  xqSwatchAdd(doc, &close, false);
  EXPECT_EQ(xqSwatchCount(doc), 2);
  XQColour green{2, 3, {0, 1, 0, 0}, nullptr, 0, {}};
  xqSwatchAdd(doc, &green, true);
  EXPECT_EQ(xqSwatchCount(doc), 3);
  // A colour that is really new goes to the end and takes the index after the last one, here the
  // one after red.
  EXPECT_EQ(xqSwatchIndexOf(doc, &green, false), swatches[1].index + 1);
  xqDocFree(doc);
}

TEST_F(XqdTest, BusyCatalogueIsBuiltOnlyQuietly) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_swatch2.pdf", PagesPdf(1, "0 0 1 rg 0 0 10 10 re f")).c_str());
  ASSERT_NE(doc, nullptr);
  xqSetSwatchCatalogueBusy(1);
  int count = 0;
  EXPECT_EQ(xqSwatchCatalogue(doc, &count, nullptr), nullptr);
  EXPECT_NE(xqSwatchCatalogueQuiet(doc, &count), nullptr);
  EXPECT_EQ(xqGetSwatchCatalogueBusy(), 1);
  // The busy flag is set without naming a document, and the quiet build leaves it at 1, so it is
  // put back here by hand.
  xqSetSwatchCatalogueBusy(0);
  xqDocFree(doc);
}

TEST_F(XqdTest, StylesInheritAndCompare) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_styles.pdf", PagesPdf(1, "")).c_str());
  ASSERT_NE(doc, nullptr);
  // The file has no named styles at all, yet the category comes back as a list that can be added
  // to.
  SDF::Obj* para = xqStyleCategory(doc, "Para");
  ASSERT_NE(para, nullptr);
  SDF::Obj* parent = para->PushBackDict();
  parent->PutName("TextAlign", "center");
  parent->PutNumber("ID", 4);
  // A rival for the ListType 2 in the child's ListStyle: a lookup that went to the parent first
  // would read 9.
  parent->PutNumber("ListType", 9);
  SDF::Obj* child = para->PushBackDict();
  child->PutNumber("ID", 5);
  SDF::Obj* list = child->PutDict("ListStyle");
  list->PutNumber("ListType", 2);
  // Styles of a file cannot hold references to each other here, so the
  // parent is a copy: inheritance reads through it all the same.
  child->PutClone("Parent", parent);
  SDF::Obj* found_in = nullptr;
  SDF::Obj* align = xqStyleGetAttr(child, "TextAlign", &found_in);
  ASSERT_NE(align, nullptr);
  EXPECT_STREQ(align->GetName(), "center");
  EXPECT_EQ(xqStyleGetInt(child, "ListType"), 2);  // its ListStyle before its parent
  // The next number is one above the highest in the category: the styles have 4 and 5, so 6.
  EXPECT_EQ(xqStyleNextId(doc, "Para"), 6);
  // This number is another object under another key, so finding the child by it shows that "ID" is
  // compared by value and not by identity.
  SDF::Obj* number = child->PutNumber("Probe", 5);
  EXPECT_EQ(xqStyleFind(doc, "Para", "ID", number), child);

  SDF::Obj* a = para->PushBackDict();
  SDF::Obj* b = para->PushBackDict();
  a->PutNumber("SpaceAfter", 12.0);
  // A difference of 0.9 still matches, but one of 1.0, set below, does not. The "Name" that only
  // one of the two has plays no part in the match.
  b->PutNumber("SpaceAfter", 12.9);
  a->PutString("Name", "one");
  EXPECT_TRUE(xqStyleMatches(a, b));
  b->PutNumber("SpaceAfter", 13.0);
  EXPECT_FALSE(xqStyleMatches(a, b));
  xqDocFree(doc);
}

TEST_F(XqdTest, StyleParentLoopStopsTheWalk) {
  const std::string pdf = MakePdf({
      "<< /Type /Catalog /Pages 2 0 R /Pelmor << /NamedStyles << /Para [4 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Para /Parent 5 0 R >>",
      "<< /Type /Para /Parent 4 0 R >>",
  });
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_styleloop.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  // Object 4, whose parent is object 5, whose parent is object 4 again; neither has the attribute
  // asked for below.
  SDF::Obj* style = xqDocGetRoot(doc)->FindObj("Pelmor")->FindObj("NamedStyles")->FindObj("Para")->GetAt(0);
  EXPECT_EQ(xqStyleGetAttr(style, "TextAlign", nullptr), nullptr);
  // A null result alone would look like an attribute that is simply not set; the error code is
  // what tells the loop apart from that.
  EXPECT_EQ(yzvErrorGet(), 12);
  // The style's own entry answers before any parent is visited, so the loop does no harm here.
  EXPECT_STREQ(xqStyleGetName(style, "Type")->GetName(), "Para");
  xqDocFree(doc);
}

// The file's galley records raise the style counter to their highest "ID"
// (never below 0), and the engine empties their list; a record reads only
// when the counter is asked for, and one that does not read counts for
// nothing instead of keeping the document from opening.
TEST_F(XqdTest, GalleyRecordsRaiseTheStyleCounter) {
  struct Case {
    const char* name;
    std::string galley;                // the list in "NamedStyles"
    std::vector<std::string> records;  // objects 4 on
    int counter;
  };
  // In the third row -30 is below the floor and (40) is a string, not a number, which leaves the
  // 12 of the dictionary written directly in the list.
  const Case cases[] = {
      {"ordinary", "[4 0 R 5 0 R 6 0 R]", {"<< /Type /Galley /ID 7 >>", "<< /ID 21 >>", "<< /ID 3 >>"}, 21},
      {"duplicated", "[4 0 R 5 0 R 6 0 R]", {"<< /ID 9 >>", "<< /ID 9 >>", "<< /ID 4 >>"}, 9},
      {"negative, text, direct", "[4 0 R 5 0 R << /ID 12 >>]", {"<< /ID -30 >>", "<< /ID (40) >>"}, 12},
      {"all negative", "[4 0 R]", {"<< /ID -30 >>"}, 0},
      {"missing object", "[40 0 R 4 0 R]", {"<< /ID 5 >>"}, 5},
      {"not a dictionary", "[4 0 R 5 0 R]", {"17", "<< /ID 2 >>"}, 2},
      {"damaged", "[4 0 R 5 0 R]", {"<< /ID 50 (", "<< /ID 8 >>"}, 8},
      {"empty", "[]", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored MaxGID of 99 is higher than every expected counter, so a counter taken from it
    // instead of from the records would show.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Pelmor << /MaxGID 99 /NamedStyles << /Galley " + c.galley + " >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    objects.insert(objects.end(), c.records.begin(), c.records.end());
    const std::string path = WriteTemp("xqd_galleyids.pdf", MakePdf(objects));
    // Each order needs a freshly opened document, because asking for the counter reads the records
    // and the later steps would no longer start from unread ones.
    for (const bool save_first : {false, true}) {
      XQDoc* doc = xqDocOpen(path.c_str());
      ASSERT_NE(doc, nullptr);
      SDF::Obj* named = xqDocGetRoot(doc)->FindObj("Pelmor")->FindObj("NamedStyles");
      EXPECT_EQ(named->FindObj("Galley")->Size(), 0);
      // With no records the file ends at object 3, and there is no object 4 to ask about.
      if (!c.records.empty()) {
        // Not read at the open.
        EXPECT_FALSE(xqDocGetKyvDoc(doc)->GetSDFDoc()->GetObj(4)->IsLoaded());
      }
      if (save_first) {
        // The save leaves out what nothing refers to: the records are read before.
        EXPECT_EQ(xqDocSave(doc, (path + ".saved.pdf").c_str()), 0);
      }
      EXPECT_EQ(xqDocGetStyleCounter(doc), c.counter);
      if (!save_first) {
        xqDocWriteNamedStyles(doc);
        // The default of -1 keeps a missing entry apart from a counter that is rightly 0, as in
        // the rows "all negative" and "empty".
        EXPECT_EQ(xqDictGetInt(xqDocGetEngineDict(doc), "MaxGID", -1), c.counter);
      }
      // Exactly one more than the counter: neither reading it nor writing the styles has used up a
      // number.
      EXPECT_EQ(xqDocNextStyleId(doc), c.counter + 1);
      xqDocFree(doc);
    }
  }
}

TEST(AlignTest, Names) {
  EXPECT_STREQ(xqAlignName('C'), "center");
  EXPECT_STREQ(xqAlignName('Q'), "left");
  // Plain and full justification have separate codes, 'F' here and 'A' below, and the names are
  // also accepted with capitals.
  EXPECT_EQ(xqAlignAttributeCode("justify"), 'F');
  EXPECT_EQ(xqAlignAttributeCode("End"), 'R');
  EXPECT_STREQ(xqAlignAttributeName(0), "Auto");
  EXPECT_EQ(xqAlignCode("JUSTIFYALL"), 'A');
}

TEST_F(XqdTest, ModDateIsRemovedWhenNotUpdated) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_moddate.pdf", PagesPdf(1, "")).c_str());
  ASSERT_NE(doc, nullptr);
  xqDocUpdateModDate(doc);
  EXPECT_NE(xqDocGetEngineDict(doc)->FindObj("ModDate"), nullptr);
  xqSetUpdateModDate(0);
  xqDocUpdateModDate(doc);
  EXPECT_EQ(xqDocGetEngineDict(doc)->FindObj("ModDate"), nullptr);
  xqDocFree(doc);
}

// Both sides are resolved first, so a reference and the dictionary it points to count as the same.
// Two nulls do not, which keeps a failed lookup from passing as a match.
bool Same(SDF::Obj* a, SDF::Obj* b) { return a && b && a->GetDirect(true) == b->GetDirect(true); }

TEST_F(XqdTest, DerivedStylesReferToWhatTheyCameFrom) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_derive.pdf", PagesPdf(1, "")).c_str());
  ASSERT_NE(doc, nullptr);
  SDF::SDFDoc* library = xqDocGetKyvDoc(doc)->GetSDFDoc();
  // The base is an indirect object, so that a derived style can refer to it and see its later
  // changes.
  SDF::Obj* base = library->CreateIndirectDict();
  base->PutName("Type", "Para");
  base->PutNumber("SpaceAfter", 6);

  // A paragraph style without a parent: a new dictionary inheriting from it.
  SDF::Obj* derived = xqStyleDerive(base);
  ASSERT_NE(derived, nullptr);
  ASSERT_NE(derived, base);
  EXPECT_TRUE(Same(xqStyleGetParent(derived), base));
  EXPECT_FLOAT_EQ(xqStyleGetReal(derived, "SpaceAfter"), 6);
  base->PutNumber("SpaceAfter", 8);  // a reference, not a snapshot
  EXPECT_FLOAT_EQ(xqStyleGetReal(derived, "SpaceAfter"), 8);
  // The derived paragraph style is found by the style search.
  derived->PutNumber("ID", 41);
  SDF::Obj* id = derived->FindObj("ID");
  // Nothing here adds the derived style to the "Para" list, so xqStyleDerive itself must have made
  // it known to the search.
  EXPECT_TRUE(Same(xqStyleFind(doc, "Para", "ID", id), derived));

  // One with a parent: a copy of all its entries.
  SDF::Obj* again = xqStyleDerive(derived);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, derived);
  // The copy takes the "ID" as well, so two styles now carry 41. Its parent is the base and not
  // the style it was copied from: the two are siblings.
  EXPECT_EQ(xqStyleGetInt(again, "ID"), 41);
  EXPECT_TRUE(Same(xqStyleGetParent(again), base));

  // Other categories: a style with a parent is edited in place.
  SDF::Obj* galley = library->CreateIndirectDict();
  galley->PutName("Type", "Galley");
  SDF::Obj* own = xqStyleDerive(galley);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(Same(xqStyleGetParent(own), galley));
  EXPECT_TRUE(Same(xqStyleDerive(own), own));

  // From the parent: the object's own entries fill the gaps, its parent is
  // not overwritten.
  SDF::Obj* object = library->CreateIndirectDict();
  object->PutClone("Parent", base);
  object->PutNumber("TextIndent", 3);
  object->PutNumber("SpaceAfter", 1);
  SDF::Obj* from_parent = xqStyleDeriveFromParent(object);
  ASSERT_NE(from_parent, nullptr);
  EXPECT_TRUE(Same(xqStyleGetParent(from_parent), base));
  EXPECT_FLOAT_EQ(xqStyleGetReal(from_parent, "TextIndent"), 3);
  // Read straight from the dictionary, without inheritance: the 1 was copied from the object,
  // where a lookup that had only the parent to go by would give the base's 8.
  EXPECT_FLOAT_EQ(from_parent->FindObj("SpaceAfter")->GetNumber(), 1);

  EXPECT_EQ(xqStyleDerive(nullptr), nullptr);
  xqDocFree(doc);
}

TEST_F(XqdTest, ResourcePagesAreTakenFromAnotherFile) {
  const std::string source = WriteTemp("xqd_respage_src.pdf", PagesPdf(2, "BT /F1 12 Tf 72 700 Td (Hi) Tj ET"));
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_respage.pdf", PagesPdf(1, "")).c_str());
  ASSERT_NE(doc, nullptr);
  // Without a document to receive the pages the call fails with 35, although the source file
  // itself is good.
  EXPECT_EQ(xqDocReplaceResourcePages(nullptr, source.c_str()), 35);
  EXPECT_STREQ(yzvErrorMessage(), "Invalid source document");

  ASSERT_EQ(xqDocReplaceResourcePages(doc, source.c_str()), 0);
  // Status starts at -1 so that the 0 below shows that the call wrote it.
  int count = 0, status = -1;
  ASSERT_NE(xqDocGetResourcePages(doc, &count, &status), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(status, 0);
  SDF::Obj* engine = xqDocGetEngineDict(doc);
  EXPECT_EQ(xqDictGetInt(engine, "NumResPages", 0), 2);
  // The page tree is untouched: resource pages are not pages of the file.
  EXPECT_EQ(xqDocGetPageCount(doc), 1);

  // Adding appends without looking for duplicates: the same two-page source again makes 4, and the
  // replacement after it drops all of them for 2.
  ASSERT_EQ(xqDocAddResourcePages(doc, source.c_str()), 0);
  xqDocGetResourcePages(doc, &count, &status);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(xqDocReplaceResourcePages(doc, source.c_str()), 0);
  xqDocGetResourcePages(doc, &count, &status);
  EXPECT_EQ(count, 2);

  // A missing source changes nothing.
  EXPECT_NE(xqDocAddResourcePages(doc, (source + ".missing").c_str()), 0);
  xqDocGetResourcePages(doc, &count, &status);
  EXPECT_EQ(count, 2);
  // The stored number must agree with the list after a failed call too, not only after one that
  // worked.
  EXPECT_EQ(xqDictGetInt(engine, "NumResPages", 0), 2);

  // They survive a save and are read back.
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_respage_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  // The document is freed before the saved file is opened, so what is checked below can only come
  // from the file.
  xqDocFree(doc);
  if (test::ToolAvailable("qpdf")) {
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0) << out;
  }
  XQDoc* saved = xqDocOpen(out.c_str());
  ASSERT_NE(saved, nullptr);
  xqDocGetResourcePages(saved, &count, &status);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(xqDocGetPageCount(saved), 1);
  xqDocFree(saved);
}

TEST_F(XqdTest, CancelledCatalogueIsNotKept) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_swatch_cancel.pdf", PagesPdf(3, "BT /F1 12 Tf 72 700 Td (Hi) Tj ET")).c_str());
  ASSERT_NE(doc, nullptr);
  YzvProgress progress{};
  int checks = 0;
  progress.user_data = &checks;
  // The lambda captures nothing, as a plain function pointer requires, and reaches the counter
  // through user_data. Its return value of 1 asks for the cancellation.
  progress.cancel_check = [](void* data) {
    ++*static_cast<int*>(data);
    return 1;
  };
  yzvProgressResetTimers();
  xqSetProgress(&progress);
  int count = -1;
  EXPECT_EQ(xqSwatchCatalogue(doc, &count, "Colours "), nullptr);
  EXPECT_EQ(count, 0);
  // One check for three pages: the build stops at the first request and does not go on to ask
  // again.
  EXPECT_EQ(checks, 1);
  // Without a progress text nothing is reported, so nothing can cancel.
  progress.cancelled = 0;
  progress.cancel_check = nullptr;
  EXPECT_NE(xqSwatchCatalogueQuiet(doc, &count), nullptr);
  // The full two swatches, black and red, show that the cancelled run left no empty or partial
  // catalogue behind to be handed out later.
  EXPECT_EQ(count, 2);
  // The progress record is a local variable, so it has to be unregistered before the test returns.
  xqSetProgress(nullptr);
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra
