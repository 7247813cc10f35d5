/*
 * Exercises the XFDF schema binding from both directions. Lookups are checked first as plain
 * functions: names and literals to identifiers, and literals back to text. Two further tests build
 * element trees with AddChild and SetAttribute; one of them sends its tree through WriteDocument
 * and merges the resulting XML into a PDF, whose annotation dictionaries are then inspected. The
 * last test starts from XML text and reads typed attribute values out of the parsed tree. Each
 * test builds its own ParserRoot, so they share no state.
 */
#include "XMLParserGen/XFDF/XFDFSchema.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ContentTestKit.h"
#include "PDF/FDF/XFDFKit.h"
#include "PDF/PDFDoc.h"
#include "PDF/MergeXFDFOptions.h"
#include "Common/Options/JSONOptionsBase.h"

namespace kyv {
namespace XFDF {
namespace {

// The writer lives in an inner scope so that it is flushed and destroyed before the sink's buffer
// is read. The string is built from the written size, not from a terminator.
std::string Write(ParserRoot& root) {
  Filters::MemoryFilter sink(256, false);
  {
    Filters::FilterWriter out(sink);
    root.WriteDocument(out, NS_XFDF);
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

TEST(XFDFBinding, Lookups) {
  // An identifier of 0 stands for no match. The misses cover a changed capital, one extra letter
  // and an empty name, so matching has to be exact and case-sensitive.
  struct Case {
    const char* name;
    UInt16 id;
  } names[] = {{"annots", 2}, {"squiggly", 28}, {"value-richtext", 34}, {"xfdf", 36},
               {"Squiggly", 0}, {"squigglyx", 0}, {"Value-richtext", 0}, {"", 0}};
  for (const Case& c : names)
    EXPECT_EQ(LookupElementName(c.name, UInt32(std::strlen(c.name))), c.id) << c.name;
  struct Literal {
    const char* text;
    UInt16 id;
  } literals[] = {{"no", 1}, {"mulaw", 27}, {"SBNotForPublicRelease", 88}, {"MULAW", 0}, {"x", 0}};
  for (const Literal& c : literals)
    EXPECT_EQ(LookupLiteral(c.text, UInt32(std::strlen(c.text))), c.id) << c.text;
  EXPECT_STREQ(LiteralText(27), "mulaw");
  // Every literal and every element name finds its own identifier, also
  // inside a longer buffer.
  for (UInt16 id = 1; id <= 88; ++id) {
    const std::string text = LiteralText(id);
    // The length passed in leaves out the added x, so a lookup that read on to the terminator
    // would miss.
    EXPECT_EQ(LookupLiteral((text + "x").c_str(), UInt32(text.size())), id) << text;
  }
  // Counting from 2, the 35 names below end with xfdf at 36 and put squiggly at 28, in line with
  // the first table. A name added in the middle shifts each identifier after it.
  UInt16 expected = 2;  // identifiers follow the names' order
  for (const char* name : {"annots", "appearance", "caret", "circle", "contents", "contents-richtext", "data",
                           "defaultappearance", "defaultstyle", "f", "field", "fields", "fileattachment",
                           "freetext", "gesture", "highlight", "ids", "ink", "inklist", "line", "polygon",
                           "polyline", "popup", "resource", "sound", "square", "squiggly", "stamp", "strikeout",
                           "text", "underline", "value", "value-richtext", "vertices", "xfdf"}) {
    // For "field" the buffer reads "fields", which is an element name too, so only the length
    // argument tells them apart.
    EXPECT_EQ(LookupElementName((std::string(name) + "s").c_str(), UInt32(std::strlen(name))), expected++) << name;
  }
  EXPECT_EQ(LookupNamespace("http://ns.adobe.com/xfdf/", 25), NS_XFDF);
}

TEST(XFDFBinding, AttributeTablesAreBuiltOnceAcrossThreads) {
  ParserRoot root;
  ParserBranchBase* xfdf = root.GetRootElement()->AddChild(E_XFDF, T_txfdf);
  ParserBranchBase* annots = xfdf->AddChild(E_ANNOTS, T_annots_elem);
  ParserBranchBase* text = annots->AddChild(E_TEXT, T_text_elem);
  ParserBranchBase* popup = text->AddChild(E_POPUP, T_popup_elem);
  // Sized up front so that each thread writes its own slot: no reallocation and no lock is needed.
  std::vector<const XML::AttributeInfo*> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = text->GetAttributeTable().begin(); });
  // All threads must have finished before their slots are read. Equal begin pointers then show
  // that they were given the same table.
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  // A popup has the common attributes only.
  for (const char* name : {"creationdate", "opacity", "subject"})
    EXPECT_FALSE(ParserRoot::SetAttribute(popup, name, "x")) << name;
  // The accepted attribute shows that the refusals above depend on the attribute name, not on the
  // popup element.
  EXPECT_TRUE(ParserRoot::SetAttribute(popup, "open", "yes"));
}

// Builds the tree the comment export builds, writes it, and merges it.
TEST(XFDFBinding, WrittenTreeMergesBack) {
  ParserRoot root;
  ParserBranchBase* xfdf = root.GetRootElement()->AddChild(E_XFDF, T_txfdf);
  ASSERT_TRUE(xfdf);
  ParserBranchBase* annots = xfdf->AddChild(E_ANNOTS, T_annots_elem);
  ASSERT_TRUE(annots);
  ParserBranchBase* text = annots->AddChild(E_TEXT, T_text_elem);
  ASSERT_TRUE(text);
  // Spelling out std::pair for the first entry lets the list's type be deduced; the other entries
  // convert to it.
  for (auto [k, v] : {std::pair{"name", "c1"}, {"page", "0"}, {"rect", "10,20,30,40"},
                      {"color", "#FF0000"}, {"title", "Writer"}, {"icon", "Comment"}})
    EXPECT_TRUE(ParserRoot::SetAttribute(text, k, v)) << k;
  ParserBranchBase* contents = text->AddChild(E_CONTENTS, T_Simplecontents_elem);
  ASSERT_TRUE(contents);
  // Set unescaped on purpose: the writer has to escape the ampersand and angle brackets, and the
  // merge has to undo that, for the Contents check below to hold.
  contents->SetText("Hello & <world>");
  ParserBranchBase* highlight = annots->AddChild(E_HIGHLIGHT, T_highlight_elem);
  ASSERT_TRUE(highlight);
  for (auto [k, v] : {std::pair{"name", "h1"}, {"page", "0"}, {"rect", "1,2,3,4"},
                      {"coords", "1,4,3,4,1,2,3,2"}, {"opacity", "0.5"}})
    EXPECT_TRUE(ParserRoot::SetAttribute(highlight, k, v)) << k;
  const std::string xml = Write(root);
  EXPECT_NE(xml.find("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\">"), std::string::npos) << xml;

  PDF::testing::PdfBuilder b;
  b.SetPage("");
  PDF::testing::OpenedPdf pdf(b);
  JSONOptionsBase json("{\"Force\": true}");
  PDF::MergeXFDFOptions opts(json);
  pdf.m_doc->MergeXFDF(UString(StringRef(xml)), &opts, true);
  SDF::Obj* list = pdf.Page1()->FindObj("Annots");
  ASSERT_TRUE(list) << xml;
  // The checks below rely on the annotations arriving in tree order, text first and highlight
  // second.
  ASSERT_EQ(list->Size(), 2);
  SDF::Obj* t = list->GetAt(0);
  EXPECT_STREQ(t->FindObj("Subtype")->GetName(), "Text");
  EXPECT_EQ(FDF::testkit::Text(t->FindObj("Contents")), "Hello & <world>");
  // Each hex pair becomes a component from 0 to 1, so #FF0000 reads as 1 0 0.
  EXPECT_EQ(FDF::testkit::Numbers(t->FindObj("C")), "1 0 0");
  EXPECT_STREQ(t->FindObj("Name")->GetName(), "Comment");
  SDF::Obj* h = list->GetAt(1);
  EXPECT_STREQ(h->FindObj("Subtype")->GetName(), "Highlight");
  EXPECT_EQ(h->FindObj("CA")->GetNumber(), 0.5);
  EXPECT_EQ(FDF::testkit::Numbers(h->FindObj("QuadPoints")), "1 4 3 4 1 2 3 2");
}

TEST(XFDFBinding, ReadsXfdfIntoTypedTree) {
  // Declared before the parser, so the characters outlive the filter that is given a pointer to
  // them.
  const std::string xml =
      "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
      "<sound name=\"s\" encoding=\"mulaw\" bits=\"8\"/><square name=\"q\" style=\"cloudy\" intensity=\"2\"/>"
      "</annots></xfdf>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), UInt32(xml.size())));
  root.Parse(-1);
  ParserBranchBase* doc = root.GetDocumentElement();
  ASSERT_TRUE(doc);
  ParserBranchBase* annots = doc->GetChildren()[0];
  ASSERT_EQ(annots->m_child_count, 2u);
  // The cast is unchecked and relies on the document order, sound before square; the type
  // identifier is compared right after it.
  auto* sound = static_cast<xfdf::CT::sound_elem*>(annots->GetChildren()[0]);
  EXPECT_EQ(sound->GetTypeID(), T_sound_elem);
  // Enumerated attributes hold the literal's identifier, here the 27 that the lookup test expects
  // for mulaw, while bits holds the parsed number.
  EXPECT_EQ(sound->m_encoding.Get(), 27);
  EXPECT_EQ(sound->m_bits.Get(), 8u);
  auto* square = static_cast<xfdf::CT::square_elem*>(annots->GetChildren()[1]);
  EXPECT_EQ(LiteralText(square->m_style.Get()), std::string("cloudy"));
  EXPECT_EQ(square->m_intensity.Get(), 2u);
}

}  // namespace
}  // namespace XFDF
}  // namespace kyv
