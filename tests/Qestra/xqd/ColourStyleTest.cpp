// Colour records, the swatch catalogue, named styles and alignment names.
#include <gtest/gtest.h>

#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqrespage.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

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
  XQColour colour{2, 3, {0.2f, 0.4f, 0.6f, 0}, &alternate, 7, {}};
  XQColour* copy = xqColourCopy(&colour);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->alternate, nullptr);
  EXPECT_NE(copy->alternate, &alternate);
  EXPECT_FALSE(xqColourDiffers(copy, &colour));
  XQColour near = colour;
  near.c[0] += 0.0004f;
  EXPECT_FALSE(xqColourDiffers(&near, &colour));
  near.c[0] += 0.0004f;
  EXPECT_TRUE(xqColourDiffers(&near, &colour));
  EXPECT_TRUE(xqColourDiffers(&colour, nullptr));
  xqColourFree(copy);
}

TEST_F(XqdTest, BlackTextGivesBlackAndRedSwatches) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_swatch.pdf", PagesPdf(1, "BT /F1 12 Tf 72 700 Td (Hi) Tj ET")).c_str());
  ASSERT_NE(doc, nullptr);
  int count = 0;
  XQSwatch* swatches = xqSwatchCatalogue(doc, &count, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(swatches[0].colour->type, 1);
  EXPECT_EQ(swatches[0].fromText, 1);
  EXPECT_EQ(swatches[1].colour->type, 2);
  EXPECT_EQ(swatches[1].colour->c[0], 1);
  XQColour close{2, 3, {1.0f, 0.0003f, 0, 0}, nullptr, 0, {}};
  EXPECT_EQ(xqSwatchIndexOf(doc, &close, false), swatches[1].index);
  xqSwatchAdd(doc, &close, false);
  EXPECT_EQ(xqSwatchCount(doc), 2);
  XQColour green{2, 3, {0, 1, 0, 0}, nullptr, 0, {}};
  xqSwatchAdd(doc, &green, true);
  EXPECT_EQ(xqSwatchCount(doc), 3);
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
  xqSetSwatchCatalogueBusy(0);
  xqDocFree(doc);
}

TEST_F(XqdTest, StylesInheritAndCompare) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_styles.pdf", PagesPdf(1, "")).c_str());
  ASSERT_NE(doc, nullptr);
  SDF::Obj* para = xqStyleCategory(doc, "Para");
  ASSERT_NE(para, nullptr);
  SDF::Obj* parent = para->PushBackDict();
  parent->PutName("TextAlign", "center");
  parent->PutNumber("ID", 4);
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
  EXPECT_EQ(xqStyleNextId(doc, "Para"), 6);
  SDF::Obj* number = child->PutNumber("Probe", 5);
  EXPECT_EQ(xqStyleFind(doc, "Para", "ID", number), child);

  SDF::Obj* a = para->PushBackDict();
  SDF::Obj* b = para->PushBackDict();
  a->PutNumber("SpaceAfter", 12.0);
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
  SDF::Obj* style = xqDocGetRoot(doc)->FindObj("Pelmor")->FindObj("NamedStyles")->FindObj("Para")->GetAt(0);
  EXPECT_EQ(xqStyleGetAttr(style, "TextAlign", nullptr), nullptr);
  EXPECT_EQ(yzvErrorGet(), 12);
  EXPECT_STREQ(xqStyleGetName(style, "Type")->GetName(), "Para");
  xqDocFree(doc);
}

TEST(AlignTest, Names) {
  EXPECT_STREQ(xqAlignName('C'), "center");
  EXPECT_STREQ(xqAlignName('Q'), "left");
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

}  // namespace
}  // namespace kyv::Qestra
