// The descendant searches of the converters and their element tests, over
// small parsed fragments of WordprocessingML and PresentationML.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "OOXML/Common/ElementTests.h"
#include "OOXML/schema/ParserRoot.h"

namespace kyv {
namespace OOXML {
namespace {

// The text is declared before the root because members are built in declaration order and the
// root's filter is given the text's buffer. Swapping the two would hand it a string not yet built.
struct Parsed {
  explicit Parsed(const std::string& xml)
      : text(xml),
        root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())), StringRef("part")) {
    // Parsing happens in the constructor, so a test checks ok before it walks the tree.
    ok = root.Parse(-1);
  }
  const XML::ParserBranchBase* Top() const { return root.GetDocumentElement(); }
  std::string text;
  ParserRoot root;
  bool ok = false;
};

// These declarations go on the top element of each fragment, and everything below inherits the
// prefixes.
constexpr char kW[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";
constexpr char kP[] = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// The local names of every match below the top element, in order.
std::string Matches(const XML::ParserBranchBase* top, ElementTest test) {
  // Every name is followed by a space, so expected strings end in one, and no match gives an empty
  // string.
  std::string out;
  DescendantSearch search(top, test);
  for (const XML::ParserBranchBase* e = search.Next(); e != nullptr; e = search.Next())
    out += e->GetLocalName().ToStdString() + " ";
  return out;
}

TEST(ElementTests, WordContentByKind) {
  const Parsed doc(std::string("<w:document ") + kW + "><w:body>"
                   "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:bookmarkEnd w:id=\"0\"/>"
                   "<w:p><w:r><w:t>x</w:t></w:r><w:commentRangeStart w:id=\"1\"/><w:r><w:t>y</w:t></w:r>"
                   "<m:oMath><m:r><m:t>z</m:t></m:r></m:oMath></w:p>"
                   "<w:tbl><w:tr><w:tc><w:p/></w:tc><w:sdt><w:sdtContent><w:tc><w:p/></w:tc></w:sdtContent></w:sdt></w:tr></w:tbl>"
                   "<w:sdt><w:sdtContent><w:p/></w:sdtContent></w:sdt>"
                   "<w:sectPr/></w:body></w:document>");
  ASSERT_TRUE(doc.ok);
  const XML::ParserBranchBase* body = doc.Top()->GetChildren()[0];
  // A search does not go inside a match: the paragraphs in the table and in the block-level sdt
  // are not listed separately. bookmarkStart counts as block content, bookmarkEnd does not.
  EXPECT_EQ(Matches(body, IsBlockContent), "bookmarkStart p tbl sdt ");
  // The plain cell test passes through the sdt in the row and finds the cell within it. The wider
  // test stops at that sdt instead, and it does not take the later sdt that holds a paragraph.
  EXPECT_EQ(Matches(body, IsTableCell), "tc tc ");
  EXPECT_EQ(Matches(body, IsTableCellOrSdtCell), "tc sdt ");
  EXPECT_EQ(Matches(body, IsSectionProperties), "sectPr ");
  // IsAnyElement comes first, so the name is read only from a child that is an element. In
  // document order the first match is the body's own paragraph, not one from a table cell.
  const XML::ParserBranchBase* para = FindFirstDescendant(body, [](XML::ChildIterator c) {
    return IsAnyElement(c) && c.Current()->GetLocalName() == StringRef("p");
  });
  ASSERT_NE(para, nullptr);
  // The same paragraph is searched with each test. IsRun goes down into the oMath and finds its
  // math run, while the inline tests match the oMath as a whole and stop there.
  EXPECT_EQ(Matches(para, IsRunContent), "r r ");
  EXPECT_EQ(Matches(para, IsRun), "r r r ") << "a math run is a run, not run content";
  EXPECT_EQ(Matches(para, IsInlineContent), "r r oMath ");
  EXPECT_EQ(Matches(para, IsInlineContentOrCommentRange), "r commentRangeStart r oMath ");
  // The paragraph the search starts from is not itself tested, so a test that also accepts
  // paragraphs gives the same list here.
  EXPECT_EQ(Matches(para, IsParagraphOrInlineContentOrCommentRange), "r commentRangeStart r oMath ");
}

TEST(ElementTests, PlaceholdersAreFoundWithinTenLevels) {
  const Parsed slide(std::string("<p:spTree ") + kP + ">"
                     "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr></p:sp>"
                     "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"u\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr></p:sp>"
                     "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                     "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"v\"/><p:cNvSpPr/><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr></p:sp>"
                     "</p:grpSp></p:spTree>");
  ASSERT_TRUE(slide.ok);
  // The shape with an empty nvPr yields nothing; the other two matches are the title and the one
  // inside the group.
  EXPECT_EQ(Matches(slide.Top(), IsPresentationPlaceholder), "ph ph ");
  const auto children = slide.Top()->GetChildren();
  EXPECT_NE(FindFirstDescendant(children[0], IsPresentationPlaceholder), nullptr);
  EXPECT_EQ(FindFirstDescendant(children[1], IsPresentationPlaceholder), nullptr);
  EXPECT_NE(FindFirstDescendant(children[2], IsPresentationPlaceholder), nullptr) << "a group's placeholder";
  // Below the group the placeholder lies four levels down, through sp, nvSpPr and nvPr. A limit of
  // 2 ends the search before it, while the default limit reaches it.
  EXPECT_EQ(FindFirstDescendant(children[2], IsPresentationPlaceholder, 2), nullptr) << "beyond the depth asked";
  // A word-processing placeholder is another class.
  const Parsed word(std::string("<w:sdtPr ") + kW + "><w:placeholder><w:docPart w:val=\"x\"/></w:placeholder></w:sdtPr>");
  ASSERT_TRUE(word.ok);
  EXPECT_EQ(FindFirstDescendant(word.Top(), IsPresentationPlaceholder), nullptr);
  // A null top element gives no match, and an iterator that stands on nothing is not an element,
  // so callers may pass either without a check.
  EXPECT_EQ(FindFirstDescendant(nullptr, IsAnyElement), nullptr);
  EXPECT_FALSE(IsAnyElement(XML::ChildIterator()));
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
