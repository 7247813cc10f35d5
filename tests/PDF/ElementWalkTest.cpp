/*
 * Checks which page elements paint or narrow the clip, and what ends a walk over them. Both tests
 * build a one-page PDF in memory and read it with an ElementReader. The first walks the reader's
 * own elements; the second feeds the walk from a lambda over a small array, so that a null, a
 * refusal or an exception comes at a chosen step.
 */
#include "PDF/ElementWalk.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PDF/ElementReader.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

TEST(ElementWalkTest, WhatPaintsAndWhatNarrowsTheClip) {
  // One element each: clip, fill, a path ended without paint, then text in
  // the render modes 0 to 7, then a shading.
  std::string content = "0 0 10 10 re W n 0 0 10 10 re f 0 0 5 5 re n BT /F1 10 Tf ";
  for (int mode = 0; mode <= 7; ++mode) content += std::to_string(mode) + " Tr (a) Tj ";
  content += "ET /Sh sh";
  const std::string pdf = testing::OnePage(
      content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Shading << /Sh << "
               "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
               "/N 1 /C0 [0] /C1 [1] >> >> >> >>");
  PDFDoc doc(pdf.data(), pdf.size());
  ElementReader reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  std::vector<std::string> seen;
  EXPECT_TRUE(WalkElements(reader.GetImpl(), [&](Element& e) {
    const Int32 type = e.GetType();
    // Other elements, such as the text object's begin and end, leave no record; returning false
    // for them would end the walk early.
    if (type != Element::e_path && type != Element::e_text && type != Element::e_shading) return true;
    seen.push_back(std::string(Paints(e) ? "P" : "-") + (NarrowsClip(e) ? "C" : "-"));
    return true;
  }));
  reader.End();
  const std::vector<std::string> want = {"-C", "P-", "--",                    // paths
                                         "P-", "P-", "P-", "--",              // modes 0 to 3
                                         "PC", "PC", "PC", "-C",              // modes 4 to 7
                                         "P-"};                               // the shading
  EXPECT_EQ(seen, want);
}

TEST(ElementWalkTest, AWalkEndsAtTheFirstRefusalOrFailure) {
  Element* items[3] = {};
  const std::string pdf = testing::OnePage("0 0 1 1 re f", "<< >>");
  PDFDoc doc(pdf.data(), pdf.size());
  ElementReader reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  Element* one = reader.Next();
  ASSERT_NE(one, nullptr);
  // The third slot stays null, so the source gives two elements and then ends.
  items[0] = items[1] = one;
  int at = 0, steps = 0;
  // Captures the index by reference, so setting it to 0 rewinds the source for the next walk.
  auto source = [&]() { return at < 3 ? items[at++] : nullptr; };
  EXPECT_TRUE(WalkElements(source, [&](Element&) { return ++steps > 0; }));
  EXPECT_EQ(steps, 2);  // the source ended at its null
  at = steps = 0;
  // The first step tests 1 > 1 and refuses, so the second element never reaches it.
  EXPECT_FALSE(WalkElements(source, [&](Element&) { return ++steps > 1; }));
  EXPECT_EQ(steps, 1);
  at = steps = 0;
  // A lambda that only throws would deduce void, hence the written return type.
  EXPECT_FALSE(WalkElements(source, [&](Element&) -> bool { throw std::runtime_error("step failed"); }));
  EXPECT_FALSE(WalkElements([]() -> Element* { throw std::runtime_error("source failed"); },
                            [](Element&) { return true; }));
  reader.End();
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
