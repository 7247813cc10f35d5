/*
 * Checks how notes, condition markers and dynamic content elements behave in the document model,
 * without laying out a page. Each test builds a small document through its current section and
 * then inspects the elements, their copies or the serialized text. Cloning is the common thread: a
 * note's content is duplicated with its reference, whereas conditions and providers are shared
 * between an element and its copies.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"

namespace kyv {
namespace Layout {
namespace {

// Serializes the whole document into a string of its own, which outlives the serializer. Tests
// search it for fragments.
std::string Json(const SimpleFlowDocument& doc) {
  JsonSerializer json(false, false, true);
  doc.Serialize(json, 0);
  return std::string(json.Flush().Data());
}

TEST(SimpleReference, NotesOwnTheirContentAndNumberFromTheDocument) {
  SimpleFlowDocument doc;
  StyleRef<iParagraphStyle> style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetSpaceAfter(3);
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph(style);
  // The call itself uses up an identifier, so the footnote gets the one after it. If it returned
  // 7, the footnote would be 8 and the endnote 9.
  const UInt32 next = doc.NextUniqueId() + 1;
  SimpleReference* foot = p->AddFootnote();
  SimpleReference* endn = p->AddEndnote();
  ASSERT_TRUE(foot && endn);
  EXPECT_TRUE(IsA(foot, ElementKind::kReference));
  EXPECT_TRUE(IsA(foot, ElementKind::kContentNode));
  EXPECT_FALSE(IsA(foot, ElementKind::kParagraphTest));
  EXPECT_EQ(foot->GetNoteType(), SimpleReference::kFootnote);
  EXPECT_EQ(endn->GetNoteType(), SimpleReference::kEndnote);
  EXPECT_EQ(foot->GetId(), next);
  EXPECT_EQ(endn->GetId(), next + 1);
  ASSERT_NE(foot->GetNoteContent(), nullptr);
  // The note starts with the style of the paragraph that holds its reference.
  EXPECT_EQ(foot->GetNoteContent()->GetStyleReference(), p->GetStyleReference());
  // The content has no parent: it is the root of a separate tree, reached through the reference.
  // Code that walks up from inside a note stops here.
  EXPECT_EQ(foot->GetNoteContent()->GetParent(), nullptr);
  foot->GetNoteContent()->AddParagraph()->AppendText("note");
  EXPECT_NO_THROW(doc.Validate());
  // Inserting after an element that is not a child links nothing.
  EXPECT_EQ(p->AddFootnote(2, Where(doc.GetBody())), nullptr);
  std::string dump = doc.Dump();
  EXPECT_NE(dump.find("Footnote"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Endnote"), std::string::npos) << dump;
}

TEST(SimpleReference, ClonesCarryTheirNoteAcrossDocuments) {
  SimpleFlowDocument src;
  SimpleParagraph* p = src.GetCurrentSection()->AddParagraph();
  SimpleReference* foot = p->AddFootnote();
  // The visible mark is a child of the reference, while the note's text lives in its separate
  // content. That is why the copy counts one child below even though it carries both.
  foot->AddTextRun("*");
  foot->GetNoteContent()->AddParagraph()->AppendText("text of the note");
  foot->SetFlags(0x1000);
  SimpleFlowDocument dst;
  auto* copy = static_cast<SimpleReference*>(foot->CloneInto(*dst.GetCurrentSection()->AddParagraph(), 0, 0, Where(-1)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetNoteType(), SimpleReference::kFootnote);
  // A reference keeps its flags when cloned, unlike a dynamic content element, whose copy starts
  // with none.
  EXPECT_EQ(copy->GetFlags(), foot->GetFlags());
  ASSERT_NE(copy->GetNoteContent()->FirstChild(), nullptr);
  EXPECT_EQ(static_cast<SimpleParagraph*>(copy->GetNoteContent()->FirstChild())->GetPlainText(), "text of the note");
  EXPECT_EQ(copy->CountChildren(), 1);
  // Option 2 leaves the reference mark out but keeps the note.
  auto* bare = static_cast<SimpleReference*>(foot->CloneInto(*dst.GetCurrentSection()->AddParagraph(), 2, 0, Where(-1)));
  EXPECT_EQ(bare->CountChildren(), 0);
  EXPECT_NE(bare->GetNoteContent()->FirstChild(), nullptr);
}

TEST(SimpleReference, DeeplyNestedNotesAreRefusedAndFreedWithoutRecursion) {
  SimpleFlowDocument doc;
  iContentNode* at = doc.GetCurrentSection()->AddParagraph();
  // Each round adds the next footnote directly to the content of the previous one, which gives
  // 5,000 levels of nesting.
  for (int i = 0; i < 5000; ++i) at = static_cast<SimpleReference*>(at->AddFootnote())->GetNoteContent();
  // Validating, serializing and cloning must each refuse such depth with an exception; following
  // it by recursion could exhaust the stack.
  EXPECT_THROW(doc.Validate(), BadDocumentException);
  EXPECT_THROW(Json(doc), BadDocumentException);
  SimpleFlowDocument other;
  EXPECT_THROW(doc.GetCurrentSection()->CloneInto(*other.GetBody(), 0, 0, Where(-1)), BadDocumentException);
  // Destroying the document takes the 5,000 notes apart one by one.
}

TEST(SimpleConditionMarker, SerialisedConditions) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  SimpleConditionMarker* none = p->AddConditionMarker(0, nullptr);
  SimpleConditionMarker* yes = p->AddConditionMarker(0, std::make_shared<SimpleConditionCallback>(true));
  SimpleConditionMarker* other = p->AddConditionMarker(2, std::make_shared<SimpleConditionCallback>(true));
  EXPECT_TRUE(IsA(none, ElementKind::kConditionMarker));
  EXPECT_FALSE(IsA(none, ElementKind::kTextRunTest));
  // A marker without a condition counts as false, and is also written as "False" in the text
  // below.
  EXPECT_FALSE(none->Evaluate());
  EXPECT_TRUE(yes->Evaluate());
  const std::string text = Json(doc);
  EXPECT_NE(text.find("{\"Type\":44,\"MarkerType\":0,\"Condition\":\"False\"}"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"Type\":44,\"MarkerType\":0,\"Condition\":\"True\"}"), std::string::npos) << text;
  // An end marker is written without a condition, although this one was given a callback.
  EXPECT_NE(text.find("{\"Type\":44,\"MarkerType\":2}"), std::string::npos) << text;
  // Copies share the condition.
  SimpleConditionMarker copy(nullptr, 9, nullptr);
  copy.CopyFrom(*other);
  EXPECT_EQ(copy.GetMarkerType(), 2);
  EXPECT_EQ(copy.GetCondition(), other->GetCondition());
  auto* cloned = static_cast<SimpleConditionMarker*>(yes->CloneInto(*p, 0, 0, Where(-1)));
  EXPECT_EQ(cloned->GetCondition(), yes->GetCondition());
  EXPECT_NO_THROW(doc.Validate());
}

// Creates nothing; the test needs only an object whose identity and reference count it can follow.
struct Provider : iDynamicContentCallback {
  void CreateContent(SimpleGroup&) override {}
};

TEST(SimpleDynamicContentElement, SharesItsProviderWithItsCopies) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  auto provider = std::make_shared<Provider>();
  SimpleDynamicContentElement* e = p->AddDynamicContentElement(provider);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ElementType(), ElementKind::kDynamicContentElement);
  EXPECT_FALSE(IsA(e, ElementKind::kContentElement));  // its own bit alone
  EXPECT_EQ(e->GetSetting(), 1);
  // Moves the setting away from its default of 1, so the 4 found in the copy proves it was carried
  // over.
  e->SetSetting(4);
  e->SetFlags(0x1000);
  SimpleFlowDocument other;
  auto* copy = static_cast<SimpleDynamicContentElement*>(
      e->CloneInto(*other.GetCurrentSection()->AddParagraph(), 0, 0, Where(-1)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetCallback(), provider);
  EXPECT_EQ(copy->GetSetting(), 4);
  EXPECT_EQ(copy->GetFlags(), 0);  // a copy starts without flags
  // Three owners: the local variable, the element and its copy. A provider duplicated during
  // cloning would leave the count at 2.
  EXPECT_EQ(provider.use_count(), 3);
  const std::string text = Json(doc);
  // 4096 is the 0x1000 set above. The closing brace follows directly, so the changed setting is
  // not part of the record.
  EXPECT_NE(text.find("{\"Type\":41,\"Flags\":4096}"), std::string::npos) << text;
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
