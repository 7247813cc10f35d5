// The flow model's start-up constants: kind masks built from their bases,
// the block-level any-of test, the character constants; and the paragraph's
// flag and setting bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StartupConstants.h"

namespace kyv {
namespace Layout {
namespace {

namespace K = ElementKindMask;

// The masks the model's classes report are the table's.
static_assert(ElementKind::kContentNode == K::kContentNode);
// These run at compile time, so a mask changed on one side alone stops the build before any test
// runs.
static_assert(ElementKind::kTextStyled == K::kTextStyledElement);
static_assert(ElementKind::kSimpleTextRun == K::kSimpleTextRun);
static_assert(ElementKind::kGroup == K::kSimpleGroup);
static_assert(ElementKind::kBox == K::kSimpleBox);
static_assert(ElementKind::kParagraph == K::kSimpleParagraph);
static_assert(ElementKind::kSection == K::kDocumentSection);
static_assert(ElementKind::kTable == K::kSimpleTable);
static_assert(ElementKind::kIndirectContentStream == K::kIndirectContentStream);
static_assert(ElementKind::kPositionalTab == K::kSimplePositionalTab);

TEST(KindMasks, DerivedKindsIncludeTheirBases) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  EXPECT_TRUE(IsA(p, K::kContentNode));
  EXPECT_TRUE(IsA(p, K::kContentElement));
  // A mask holds the bits of its bases plus its own: 0x273 is the text run's 0x73 with 0x200
  // added, so masking it with 0x73 gives 0x73 back.
  EXPECT_EQ(K::kSimpleTextRun, 0x73u);
  EXPECT_EQ(K::kStreamSimpleText, 0x273u);
  EXPECT_EQ(K::kSimpleImage, 0x40013u);
  // The highest bit here is bit 54, and the next mask uses bit 32, so masks must stay in a 64-bit
  // type.
  EXPECT_EQ(K::kMutableReference, 0x40000000000009u);
  EXPECT_EQ(K::kSimpleTemplateNode, 0x100000017u);
  // Paragraphs and tables are block-level content; sections are not.
  EXPECT_TRUE(K::IsBlockLevel(K::kSimpleTable));
  EXPECT_TRUE(K::IsBlockLevel(p->ElementType()));
  EXPECT_FALSE(K::IsBlockLevel(K::kDocumentSection));
}

TEST(CharacterConstants, Utf8Lengths) {
  // The sizes count UTF-8 bytes, not characters. Code points from U+0080 to U+07FF take two bytes
  // and those from U+0800 to U+FFFF take three, so the no-break space U+00A0 gives 2 and the hair
  // space U+200A gives 3.
  EXPECT_EQ(kByteOrderMark.size(), 3u);
  EXPECT_EQ(kHairSpace.size(), 3u);
  EXPECT_EQ(kParagraphSeparator.size(), 3u);
  EXPECT_EQ(kMiddleDot.size(), 2u);
  EXPECT_EQ(kNoBreakSpace.size(), 2u);
  EXPECT_EQ(kSoftHyphen.size(), 2u);
  EXPECT_EQ(kLineFeed, "\n");
  // Position matters in these tables as well as content, so reordering the entries fails here.
  EXPECT_EQ(kTwoArgumentTemplateFunctions[1], "format_date");
  EXPECT_EQ(kOneArgumentTemplateFunctions[1], "empty");
  ASSERT_NE(DefaultConditionCallback(), nullptr);
  EXPECT_FALSE(DefaultConditionCallback()->Evaluate());
  // Repeated calls hand out the same object, not a new one each time.
  EXPECT_EQ(DefaultConditionCallback(), DefaultConditionCallback());
}

TEST(ParagraphBytes, FlagAIsKeptByCopiesAndSettingsAreStoredAsGiven) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetBody()->AddParagraph();
  // The text gives the paragraph a child, so the null FirstChild of the copy below shows that
  // children were left out, not that there were none.
  p->AppendText(StringRef("text"));
  EXPECT_EQ(p->GetFlagA(), 0);
  p->SetFlagA();
  // The second call shows that the flag is set to 1 and does not count up.
  p->SetFlagA();
  EXPECT_EQ(p->GetFlagA(), 1);
  p->SetSettingB(7);
  p->SetSettingC(255);
  p->SetSettingD(0);
  p->SetSettingE(3);
  EXPECT_EQ(p->GetSettingB(), 7);
  EXPECT_EQ(p->GetSettingC(), 255);
  EXPECT_EQ(p->GetSettingD(), 0);
  EXPECT_EQ(p->GetSettingE(), 3);
  // A copy without children (option 0x2) still keeps the flag.
  auto* bare = static_cast<SimpleParagraph*>(p->CloneInto(*doc.GetBody(), 2, 0, Where()));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetFlagA(), 1);
  EXPECT_EQ(bare->FirstChild(), nullptr);
}

TEST(ParagraphBytes, BuildersOfRunsAndNestedParagraphs) {
  SimpleFlowDocument doc;
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontSize(17);
  SimpleParagraph* p = doc.GetBody()->AddParagraph(style);
  SimpleParagraph* nested = p->AddNestedParagraph();
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetParent(), p);
  // No style was passed for the nested paragraph, so the 17 comes from the outer one's style.
  EXPECT_EQ(nested->GetParagraphStyle()->GetFontSize(), 17);
  // Ids follow creation order.
  EXPECT_EQ(nested->GetId(), p->GetId() + 1);
  std::vector<std::string> findings;
  p->ValidateInto(findings);
  // The message is matched as a whole string, and one nested paragraph must give exactly one such
  // finding.
  EXPECT_EQ(std::count(findings.begin(), findings.end(),
                       std::string("Have a nested paragraphwithout tabs: malformed flow document")),
            1);
  SimpleParagraph* q = doc.GetBody()->AddTextParagraph(StringRef("plain"));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->GetPlainText(), "plain");
  // The cast relies on AddTextParagraph having put a text run first in the paragraph.
  auto* run = static_cast<SimpleTextRun*>(q->FirstChild());
  SimpleFlowDocument other;
  SimpleParagraph* target = other.GetBody()->AddParagraph();
  // The source run belongs to another document, so its text has to arrive in a run of the target's
  // own.
  SimpleTextRun* copied = target->AppendTextRunFrom(*run);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetText().ToStdString(), "plain");
  // An empty text still makes a run.
  EXPECT_NE(target->AddTextParagraph(StringRef())->FirstChild(), nullptr);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
