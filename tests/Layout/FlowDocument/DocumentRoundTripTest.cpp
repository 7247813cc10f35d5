/*
 * Writes flow documents and styles to binary records, replays the records into a reader that
 * rebuilds them, and compares the result with the source. Whole documents are compared mainly
 * through their JSON text, so the records carry the data and a second format judges it; single
 * styles are compared by value and by the bytes they write again. Two helpers build the shared
 * input, one filling a paragraph style and one a document that uses it. Other tests feed the
 * readers by hand, call by call, to reach record orders, wrong value kinds and out-of-range
 * numbers that the writer's output in the round trips does not cover. A reader works on a target
 * that exists beforehand, so the target is created first and inspected after the replay.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleDeserializer.h"
#include "Layout/FlowDocument/Tab.h"
#include "Layout/FlowDocument/TreeSerializer.h"

namespace kyv {
namespace Layout {
namespace {

// Options 0 gives the short form and 1 the form with every value; two documents count as alike
// when these strings match.
std::string Json(const SimpleFlowDocument& doc, UInt32 options = 0) {
  JsonSerializer json(false, false, true);
  doc.Serialize(json, options);
  // The std::string takes its own copy of the characters, so the text outlives the local
  // serializer.
  return std::string(json.Flush().Data());
}

// A paragraph style that sets something in every part a reader must rebuild:
// plain values, flags, the text border, the box border's sides, background
// and gradient, and tab stops with a fill text.
void DressParagraphStyle(iParagraphStyle& s) {
  s.SetFontSize(14.5).SetBold(true).SetItalic(true).SetFontFace(StringRef("Georgia"));
  s.SetColor(ColorValue{0xFF112233u, false});
  s.SetUnderline(3).SetDecorationColor(0xFF00FF00u).SetDoubleStrikeout(true).SetSuperscript(true);
  s.SetLocale(StringRef("de-AT")).SetXScaling(0.75).SetStrokeWidth(12).SetStrokeColor(0x80FF0000u);
  s.SetFlowDirection(7).SetTextClass(4).SetSpacingAdjust(-20).SetBackgroundColor(0xFFEEEEEEu);
  s.SetVerticalPositionAdjustment(2.5).SetKerning(true).SetContextualAlternates(true);
  s.GetTextBorderForEdit()->SetThickness(40).SetStyle(3).SetColor(0xFF0000FFu);
  s.SetSpaceAfter(6).SetSpaceBefore(3).SetStartIndent(36).SetTextIndent(-18).SetOutlineLevel(2);
  s.SetLineHeightMultiple(1.5).SetDefaultTabStop(24).SetKeepWithNext(true).SetOrphanLineLimit(3);
  s.SetAdjustRightIndent(true).SetExcelLineAngle(45).SetJustification(3).SetParagraphBackground(0xFF101010u);
  SimpleBoxBorder* box = s.GetBordersForEdit();
  box->GetBorder(0);
  // Borders are fetched here by property key and come back as a general type. The static_cast is
  // unchecked, so the keys used must be ones that name a border.
  static_cast<SimpleBorder*>(box->GetPropertyObject(11, 0))->SetThickness(20).SetStyle(1).SetColor(0xFF123456u);
  static_cast<SimpleBorder*>(box->GetPropertyObject(14, 0))->SetThickness(60).SetStyle(10).SetOffset(8);
  static_cast<SimpleBorder*>(box->GetPropertyObject(15, 0))->SetThickness(10).SetStyle(5);
  box->SetBackground(0xFFABCDEFu);
  box->SetRelativeArcSize(0.25);
  Gradient g;
  g.m_type = eGradientRadial;
  g.m_geom[0] = 10;
  g.m_geom[3] = -40;
  g.m_stops = {{0.0, 0xFF000000u}, {0.5, 0xFF808080u}, {1.0, 0xFFFFFFFFu}};
  box->SetBackgroundGradient(&g);
  // Only the middle stop has a fill text. The round trip test looks for it at index 1, so the
  // order of this array matters to it.
  const Tab tabs[] = {Tab(1, 720), Tab(3, 2880, StringRef(".")), Tab(2, 4000)};
  s.SetTabStops(tabs, 3);
}

// Every kind of element the model builds, styled, in sections with columns,
// headers and footers, lists and nesting.
void BuildEveryKind(SimpleFlowDocument& doc) {
  // The styles belong to this document's manager, and the elements below hold references to them.
  // Changing a style's values here changes what every test that calls this builder compares.
  FrugalStyleManager& styles = doc.GetStyleManager();
  SimpleParagraphStyle dressed;
  DressParagraphStyle(dressed);
  // The manager takes the dressed style as a pattern, whereas the body style starts plain and is
  // filled in through its reference.
  StyleRef<iParagraphStyle> heading = styles.CreateParagraphStyle(dressed);
  StyleRef<iParagraphStyle> body = styles.CreateParagraphStyle();
  body->SetSpaceAfter(4).SetFontSize(10);
  StyleRef<iTextStyle> strong = styles.CreateTextStyle();
  strong->SetBold(true).SetColor(ColorValue{0xFFAA0000u, false});
  StyleRef<iTextStyle> small = styles.CreateTextStyle();
  small->SetFontSize(7).SetSubscript(true).SetStrikeout(true);
  StyleRef<iParagraphStyle> h1 = styles.GetNamedParagraphStyle(StringRef("Heading 1"));
  h1->SetKeepWithNext(true);
  h1->SetFontSize(20);
  styles.GetNamedTextStyle(StringRef("Emphasis"))->SetItalic(true);
  styles.GetDefaultParagraphStyle()->SetFontSize(10.5);

  DocumentSection* first = doc.GetCurrentSection();
  first->name = "Intro";
  first->page_break_type = 3;
  first->vertical_justification = 2;
  first->columns = {{4000, 360, true}, {5000, 0, false}};
  SimpleParagraph* title = first->AddParagraph(heading);
  title->AppendText("Title\tpart\r\nnext\fpage\rcolumn");
  // The cast is unchecked and relies on the word before the first tab having become a text run
  // that is the paragraph's first child. Text starting with a control character could put another
  // kind of element there.
  static_cast<SimpleTextRun*>(title->FirstChild())->GetTextStyleRef() = strong;
  title->AddHyperLinkTextRun("link", "https://example.org/")->GetTextStyleRef() = small;
  SimpleDynamicTextRun* page = title->AddDynamicTextRun(PageNum);
  page->SetNumberFormat(3);
  page->SetText("N");
  page->SetLinkTarget("#top");
  title->AddDynamicTextRun(TotalNumPages);
  title->AddPositionalTab(2);
  title->AddSignal(SignalZeroWidthNoBreakSpace);
  title->AddSignal(SignalCarriageReturn);
  SimpleReference* note = title->AddFootnote();
  // A note has two parts: the reference mark, which sits in the paragraph and takes runs of its
  // own, and the note content, which holds whole paragraphs.
  note->AddTextRun("1")->GetTextStyleRef() = small;
  note->GetNoteContent()->AddParagraph(body)->AppendText("the note");
  SimpleReference* end = title->AddEndnote();
  // An endnote inside an endnote's content: the text "inner" lies two note contents deep, and the
  // round trip test searches the written JSON for it.
  end->GetNoteContent()->AddParagraph()->AddEndnote()->GetNoteContent()->AddParagraph()->AppendText("inner");
  // Markers with and without a callback stand side by side; the written text is searched for both
  // a true and a false condition.
  title->AddConditionMarker(0, std::make_shared<SimpleConditionCallback>(true));
  title->AddConditionMarker(0, nullptr);
  title->AddConditionMarker(3, nullptr)->SetFlags(ElementFlag::kHidden);
  title->AddDynamicContentElement(nullptr)->SetFlags(0x1000);
  SimpleFixedContentElement* hanging = title->AddFixedContentElement();
  hanging->SetFrameSide(2, 400);
  hanging->SetFrameSide(3, 800);
  hanging->SetBaselineDepth(120);

  StyleRef<iListStyle> list_style = styles.CreateListStyle();
  SimpleParagraph* item1 = first->AddParagraph(body);
  item1->AppendText("one");
  // The number returned here is what ties the second item to the same list, so the list has to be
  // started before AttachToList is called.
  const Int32 list = item1->StartNewList(list_style);
  SimpleParagraph* item2 = first->AddParagraph(body);
  item2->AppendText("two");
  item2->AttachToList(list, 2);
  // The list information is dereferenced unchecked, which relies on the item having been attached
  // to a list on the line before.
  item2->GetListItemInfo()->restart = true;

  SimpleBox* box = first->AddBox();
  box->padding[0] = 40;
  box->padding[3] = 120;
  box->background_argb = 0xFF00FF00u;
  box->SetFlags(0x1000);
  box->SetStyleReference(body);
  SimpleBoxBorder& frame = box->GetOrCreateBorders();
  frame.GetBorder(2).SetThickness(30).SetStyle(Dotted).SetColor(0xFF0000FFu);
  frame.SetBackground(0x80FFFF00u);
  frame.SetRelativeArcSize(0.1);
  Gradient shade;
  shade.m_geom[2] = 400;
  shade.m_stops = {{0.0, 0xFFFFFFFFu}, {1.0, 0xFF000000u}};
  // The gradient is set through the box, yet it is kept with the box's borders: taking the borders
  // away later, in NodeBordersTravelWithTheirNodes, takes the gradient away too.
  box->SetBackgroundGradient(&shade);
  SimpleGroup* group = box->AddGroup();
  group->SetFlags(ElementFlag::kHidden);
  SimpleBoxBorder rule;
  rule.GetBorder(3).SetThickness(10).SetStyle(Single);
  group->SetBorders(&rule);
  group->AddParagraph(heading)->AppendText("nested");
  // A group, a box and a paragraph with nothing in them: empty containers have to come back as
  // well, at their own depth.
  group->AddGroup()->AddBox()->AddParagraph();

  // The first argument is 1 for a header and 2 for a footer; the second is 1 for the first page, 2
  // for even and 3 for odd pages. Combinations not created here must read back as null.
  first->GetOrCreateHeaderFooter(1, 1)->AddParagraph(body)->AppendText("first header");
  first->GetOrCreateHeaderFooter(1, 3)->AddParagraph()->AppendText("odd header");
  first->GetOrCreateHeaderFooter(2, 2)->AddParagraph(heading)->AppendText("even footer");

  // The new section becomes the current one. From here on GetCurrentSection gives this section,
  // and the first is reached as the body's first child.
  DocumentSection* second = doc.AddBodySection();
  second->page_break_type = 2;
  // A page border measured from the page edge, on all but the first page.
  second->EditBorders().GetBorder(1).SetThickness(20).SetOffset(-980).SetColor(0xFF00FF00u);
  second->border_area = 1;
  second->border_rule = 2;
  SimpleParagraph* last = second->AddParagraph();
  last->AppendText("end");
  // A run without text still carries a style, so it must not be lost for being empty.
  last->AddTextRun("")->GetTextStyleRef() = strong;
}

TEST(DocumentRoundTrip, EveryKindReadsBackToTheSameDocument) {
  SimpleFlowDocument src;
  BuildEveryKind(src);
  const std::string written = Json(src);
  // These pieces are looked for in the source's own text first. A value the writer left out would
  // be missing from both documents alike, and comparing the two would not show it.
  for (const char* piece : {"\"Borders\":{\"Right\":{", "\"BackgroundGradient\":{", "\"Down\":{\"Thickness\":10",
                            "\"NamedParagraphStyles\":{\"Heading 1\":{", "\"Columns\":[", "\"FooterEvenPage\"",
                            "\"Target\":{", "\"Text\":\"inner\"", "\"Condition\":\"True\"",
                            "\"Condition\":\"False\"", "\"BaselineDepth\":120", "\"BorderArea\":1", "\"BorderRule\":2"}) {
    EXPECT_NE(written.find(piece), std::string::npos) << piece;
  }

  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  SimpleFlowDocument dst;
  // The reader fills the body of a document that already exists. With kReadDocumentStyles it also
  // takes over the default and named styles, which the font size checks further down depend on.
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  // Elements name their styles and the reader resolves the names; a count above 0 would mean some
  // element was left without its style.
  EXPECT_EQ(reader.GetUnresolvedStyleCount(), 0u);

  EXPECT_EQ(Json(dst), written);
  // Every value, defaults included.
  EXPECT_EQ(Json(dst, 1), Json(src, 1));
  // The dump and the validation look at the tree by other routes than the serializer, so an error
  // that the JSON text hides has two more chances to show.
  EXPECT_EQ(dst.Dump(), src.Dump());
  EXPECT_NO_THROW(dst.Validate());

  // The model itself, not only its serialisation.
  DocumentSection* s = dst.GetCurrentSection();
  EXPECT_EQ(s->page_break_type, 2);
  EXPECT_EQ(s->border_area, 1);
  EXPECT_EQ(s->border_rule, 2);
  ASSERT_NE(s->GetBorders(), nullptr);
  EXPECT_EQ(s->GetBorders()->GetBorder(1).GetOffset(), -980);
  // The body hands out its children as general elements; the unchecked cast holds because the
  // builder put a section first.
  auto* intro = static_cast<DocumentSection*>(dst.GetBody()->FirstChild());
  ASSERT_EQ(intro->columns.size(), 2u);
  EXPECT_EQ(intro->columns[0].width, 4000);
  EXPECT_TRUE(intro->columns[0].separator);
  ASSERT_NE(intro->GetHeaderFooter(2, 2), nullptr);
  // A footer that was never created stays null and is not replaced by an empty one.
  EXPECT_EQ(intro->GetHeaderFooter(2, 1), nullptr);
  auto* title = static_cast<SimpleParagraph*>(intro->FirstChild());
  // The expected style is built afresh by the same helper, so the check depends on neither
  // document's style manager.
  SimpleParagraphStyle expected;
  DressParagraphStyle(expected);
  const iParagraphStyle* got = title->GetParagraphStyle();
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->IsEqual(expected));
  EXPECT_TRUE(got->ParagraphPropertiesEqual(expected));
  ASSERT_NE(got->GetBorders(), nullptr);
  EXPECT_TRUE(got->GetBorders()->IsEqual(*expected.GetBorders()));
  ASSERT_EQ(got->GetTabStops().Size(), 3u);
  EXPECT_EQ(got->GetTabStops()[1].GetFillString(), StringRef("."));
  EXPECT_EQ(dst.GetStyleManager().GetDefaultParagraphStyle()->GetFontSize(), 10.5);
  EXPECT_EQ(dst.GetStyleManager().LookupParagraphStyle(StringRef("Heading 1"))->GetFontSize(), 20);
  EXPECT_TRUE(dst.GetStyleManager().LookupTextStyle(StringRef("Emphasis"))->GetItalic());
  // Equal styles are one interned value in the reading document too.
  auto* item1 = static_cast<SimpleParagraph*>(title->GetNextSibling());
  auto* item2 = static_cast<SimpleParagraph*>(item1->GetNextSibling());
  // The references themselves are compared, not the values behind them: both items were given the
  // body style and must share one entry again.
  EXPECT_EQ(item1->GetStyleReference(), item2->GetStyleReference());
  ASSERT_NE(item2->GetListItemInfo(), nullptr);
  EXPECT_EQ(item2->GetListItemInfo()->level, 2);
  EXPECT_TRUE(item2->GetListItemInfo()->restart);
}

// Section fields written and read back one at a time, each against the
// default; the trailing section takes the last body section's direction.
TEST(DocumentRoundTrip, SectionFieldsReadBack) {
  struct Case {
    const char* name;
    void (*set)(DocumentSection&);
    bool (*same)(const DocumentSection&);
  };
  // Lambdas without captures convert to plain function pointers, so each row can carry its own
  // setter and check. A new row needs a value that differs from the default, or the check passes
  // without anything having been read.
  const Case cases[] = {
      {"right to left", [](DocumentSection& s) { s.right_to_left = true; },
       [](const DocumentSection& s) { return s.right_to_left; }},
      {"vertical justification", [](DocumentSection& s) { s.vertical_justification = 3; },
       [](const DocumentSection& s) { return s.vertical_justification == 3; }},
      {"page break type", [](DocumentSection& s) { s.page_break_type = 2; },
       [](const DocumentSection& s) { return s.page_break_type == 2; }},
  };
  // Each case uses new documents with one field changed, so a lost field cannot be hidden by
  // another. The JSON comparison covers the written form, and the row's own check covers the
  // model.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SimpleFlowDocument src;
    DocumentSection* s = src.GetCurrentSection();
    s->AddParagraph()->AppendText(StringRef("text"));
    k.set(*s);
    const std::string written = Json(src);
    BinaryKeyValueSerializer records;
    src.Serialize(records, 0);
    SimpleFlowDocument dst;
    ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
    records.Replay(reader);
    EXPECT_EQ(Json(dst), written);
    EXPECT_TRUE(k.same(*dst.GetCurrentSection()));
  }
  SimpleFlowDocument doc;
  doc.GetCurrentSection()->right_to_left = true;
  EXPECT_TRUE(doc.EnsureTrailingSection()->right_to_left);
}

TEST(DocumentRoundTrip, LineNumberingAndNoteSettingsTravelWithTheirSection) {
  SimpleFlowDocument src;
  DocumentSection* s = src.GetCurrentSection();
  s->AddParagraph()->AppendText(StringRef("numbered"));
  LineNumbering* n = s->GetOrCreateLineNumbering();
  n->start = 3;
  n->count_by = 5;
  n->distance = 720;
  n->restart = LineNumbering::kPerPage;
  // The brackets and doubled braces are part of the value and must come back character for
  // character.
  n->format = "[{{#}}]";
  StyleRef<iTextStyle> numbers_style = src.GetStyleManager().CreateTextStyle();
  numbers_style->SetFontSize(7).SetItalic(true);
  // The line numbering refers to its style as a run does, so the style has to travel too; it is
  // resolved again after reading, further down.
  n->style = numbers_style;
  FootnoteEndnoteProperties* foot = s->GetOrCreateFootnoteProperties();
  foot->numbering_start = 4;
  foot->restart = FootnoteEndnoteProperties::kPerPage;
  FootnoteEndnoteProperties* end = s->GetOrCreateEndnoteProperties();
  end->number_format = 3;
  end->position = FootnoteEndnoteProperties::kSectionEnd;
  const std::string written = Json(src);
  for (const char* piece : {"\"LineNumbering\":{", "\"FootnoteProperties\":{", "\"EndnoteProperties\":{"})
    EXPECT_NE(written.find(piece), std::string::npos) << piece;

  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  EXPECT_EQ(Json(dst), written);
  const DocumentSection* r = dst.GetCurrentSection();
  ASSERT_NE(r->GetLineNumbering(), nullptr);
  EXPECT_EQ(r->GetLineNumbering()->start, 3);
  EXPECT_EQ(r->GetLineNumbering()->count_by, 5);
  EXPECT_EQ(r->GetLineNumbering()->distance, 720);
  EXPECT_EQ(r->GetLineNumbering()->restart, LineNumbering::kPerPage);
  EXPECT_EQ(r->GetLineNumbering()->format, "[{{#}}]");
  const iTextStyle* read_style = r->GetLineNumbering()->style.Resolve();
  ASSERT_NE(read_style, nullptr);
  EXPECT_EQ(read_style->GetFontSize(), 7);
  EXPECT_TRUE(read_style->GetItalic());
  ASSERT_NE(r->GetFootnoteProperties(), nullptr);
  EXPECT_EQ(r->GetFootnoteProperties()->numbering_start, 4);
  EXPECT_EQ(r->GetFootnoteProperties()->restart, FootnoteEndnoteProperties::kPerPage);
  // The footnote position was never set in the source, so the default has to appear here, unlike
  // the endnote position, which was set to the section end.
  EXPECT_EQ(r->GetFootnoteProperties()->position, FootnoteEndnoteProperties::kPageBottom);
  ASSERT_NE(r->GetEndnoteProperties(), nullptr);
  EXPECT_EQ(r->GetEndnoteProperties()->number_format, 3);
  EXPECT_EQ(r->GetEndnoteProperties()->position, FootnoteEndnoteProperties::kSectionEnd);
  // The same with the style written in place.
  BinaryKeyValueSerializer inline_records;
  // This writer wraps the record writer and puts each style where it is used. The reader then
  // meets the style's values inside the line numbering and has no name to look up.
  InliningTreeSerializer inline_writer(inline_records);
  src.Serialize(inline_writer, 0);
  SimpleFlowDocument inline_dst;
  ElementDeserializer inline_reader(*inline_dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  inline_records.Replay(inline_reader);
  ASSERT_NE(inline_dst.GetCurrentSection()->GetLineNumbering(), nullptr);
  const iTextStyle* inline_style = inline_dst.GetCurrentSection()->GetLineNumbering()->style.Resolve();
  ASSERT_NE(inline_style, nullptr);
  EXPECT_EQ(inline_style->GetFontSize(), 7);
  // A positional tab keeps its leader and margin flag.
  SimpleParagraph* tabbed = s->AddParagraph();
  // The paragraph is added to the source after the earlier records were written, so the document
  // has to be serialized once more into new records and read into a new target.
  tabbed->AddPositionalTab(3, true, StringRef("-"));
  BinaryKeyValueSerializer tab_records;
  src.Serialize(tab_records, 0);
  SimpleFlowDocument tab_dst;
  ElementDeserializer tab_reader(*tab_dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  tab_records.Replay(tab_reader);
  // The tab paragraph was appended last, so the walk goes to the end of the sibling chain; the
  // section's first paragraph holds plain text.
  const iContentElement* last_para = tab_dst.GetCurrentSection()->FirstChild();
  while (last_para->GetNextSibling() != nullptr) last_para = last_para->GetNextSibling();
  // A static_cast of null stays null, so the assertion below still catches a missing child, but it
  // does not check the child's kind.
  auto* tab = static_cast<const SimplePositionalTab*>(last_para->AsContentNode()->FirstChild());
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetAlignment(), 3);
  EXPECT_TRUE(tab->GetRelativeToMargin());
  EXPECT_EQ(tab->GetLeader(), "-");
  // A section without them reads back without them.
  SimpleFlowDocument plain;
  plain.GetCurrentSection()->AddParagraph()->AppendText(StringRef("x"));
  BinaryKeyValueSerializer plain_records;
  plain.Serialize(plain_records, 0);
  SimpleFlowDocument plain_dst;
  ElementDeserializer plain_reader(*plain_dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  plain_records.Replay(plain_reader);
  // The plain getter reports absence as null, while the GetOrCreate form used above would make the
  // object and spoil this check.
  EXPECT_EQ(plain_dst.GetCurrentSection()->GetLineNumbering(), nullptr);
  EXPECT_EQ(plain_dst.GetCurrentSection()->GetFootnoteProperties(), nullptr);
}

TEST(DocumentRoundTrip, NodeBordersTravelWithTheirNodes) {
  SimpleFlowDocument src;
  BuildEveryKind(src);
  auto* intro = static_cast<DocumentSection*>(src.GetBody()->FirstChild());
  SimpleBox* box = nullptr;
  // The kind is tested before the cast because the section also holds paragraphs. If there were
  // several boxes, the last one would be kept.
  for (iContentElement* c = intro->FirstChild(); c != nullptr; c = c->GetNextSibling())
    if (IsA(c, ElementKind::kBox)) box = static_cast<SimpleBox*>(c);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->GetBackgroundGradient(), nullptr);
  // The generic property access returns the very object that GetBorders returns, and null for the
  // first section, which was given no borders.
  EXPECT_EQ(box->GetPropertyObject(PropertyKey::kBorders, 0), box->GetBorders());
  EXPECT_EQ(intro->GetPropertyObject(PropertyKey::kBorders, 0), nullptr);
  // Cloning, here into another document, copies the borders.
  SimpleFlowDocument other;
  iContentElement* copy = box->CloneInto(*other.GetCurrentSection(), 0, 0, Where(-1));
  ASSERT_NE(copy, nullptr);
  const SimpleBoxBorder* cb = copy->AsContentNode()->GetBorders();
  ASSERT_NE(cb, nullptr);
  // The copy must have a border object of its own with equal values; with a shared one, editing
  // the clone would change the source.
  EXPECT_NE(cb, box->GetBorders());
  EXPECT_TRUE(cb->IsEqual(*box->GetBorders()));
  // The box's first child is the group whose side 3 was given a thickness of 10, so this shows
  // that cloning carries borders below the top node as well.
  const auto* inner = copy->AsContentNode()->FirstChild()->AsContentNode();
  ASSERT_NE(inner->GetBorders(), nullptr);
  EXPECT_EQ(inner->GetBorders()->GetBorder(3).GetThickness(), 10);
  // Clearing the borders has to clear the gradient, since the box keeps it there.
  box->SetBorders(nullptr);
  EXPECT_EQ(box->GetBackgroundGradient(), nullptr);
}

TEST(DocumentRoundTrip, StylesWrittenInPlaceReadBackAlike) {
  SimpleFlowDocument src;
  BuildEveryKind(src);
  BinaryKeyValueSerializer records;
  InliningTreeSerializer inline_writer(records);
  src.Serialize(inline_writer, 0);
  // In place there is no "Resources" section.
  JsonSerializer json(false, false, true);
  // The records can be replayed into any receiver of the serializer calls, and more than once:
  // here into a JSON writer to look at the text, and below into the reader.
  records.Replay(json);
  const std::string text(json.Flush().Data());
  EXPECT_EQ(text.find("\"Resources\""), std::string::npos);
  // PStyle1 has the form of a generated style name; with styles in place no element should refer
  // to one.
  EXPECT_EQ(text.find("PStyle1"), std::string::npos);

  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  // Both sides are written with named styles here, so the styles read in place must have been
  // gathered again under the same names and in the same order as in the source.
  EXPECT_EQ(Json(dst), Json(src));
}

TEST(ElementDeserializer, ParagraphRecordThenItsSiblingInOrder) {
  SimpleFlowDocument dst;
  DocumentSection* section = dst.GetCurrentSection();
  // Without the second argument the reader leaves the target document's default and named styles
  // alone. The calls below play the part of a replayed record.
  ElementDeserializer reader(*section);
  reader.StartObject(StringRef("Document"));
  reader.StartArray(StringRef("Children"));
  reader.StartObject(StringRef(""));
  // The numbers select the element class: 14 builds a paragraph here and 8 a group, as the checks
  // at the end show.
  reader.Put(StringRef("Type"), 14);
  reader.EndObject();
  reader.StartObject(StringRef(""));
  reader.Put(StringRef("Type"), 8);
  reader.EndObject();
  // A class this reader does not build, with its properties and children,
  // leaves the tree alone.
  reader.StartObject(StringRef(""));
  reader.Put(StringRef("Type"), 16);
  reader.Put(StringRef("Flags"), 2);
  reader.StartArray(StringRef("Children"));
  reader.StartObject(StringRef(""));
  // This is a type the reader does build, but it lies inside a skipped element. It must be skipped
  // too, which is why the created count stays at 2.
  reader.Put(StringRef("Type"), 14);
  reader.EndObject();
  reader.EndArray();
  reader.EndObject();
  reader.EndArray();
  reader.EndObject();
  EXPECT_EQ(reader.GetCreatedCount(), 2u);
  ASSERT_NE(section->FirstChild(), nullptr);
  EXPECT_TRUE(IsA(section->FirstChild(), ElementKind::kParagraph));
  EXPECT_TRUE(IsA(section->FirstChild()->GetNextSibling(), ElementKind::kGroup));
  EXPECT_EQ(section->CountChildren(), 2);
}

TEST(ElementDeserializer, ALaterTypeInTheSameRecordChangesNothing) {
  // Found by fuzzing: the element was built as a text run when its children
  // began, and a second "Type" then had it finished as a paragraph (or a
  // section).
  for (double second : {14.0, 23.0, 12.0, 40.0}) {
    SimpleFlowDocument dst;
    DocumentSection* section = dst.GetCurrentSection();
    // The target is a paragraph, so the text run described by type 7 can be attached to it
    // directly.
    ElementDeserializer reader(*section->AddParagraph());
    reader.StartObject(StringRef("Document"));
    reader.StartArray(StringRef("Children"));
    reader.StartObject(StringRef(""));
    reader.Put(StringRef("Type"), 7.0);
    reader.Put(StringRef("Text"), StringRef("x"));
    // Starting the children forces the element to be built from the type seen so far, even though
    // the array is empty. Whatever follows in the record meets a finished choice of class.
    reader.StartArray(StringRef("Children"));
    reader.EndArray();
    reader.Put(StringRef("Type"), second);
    reader.Put(StringRef("Id"), 5.0);
    // A list property suits a paragraph and not a text run, so it would do harm if the later type
    // decided how the record is finished.
    reader.Put(StringRef("ListInfo.ListId"), 1.0);
    reader.EndObject();
    reader.EndArray();
    reader.EndObject();
    EXPECT_EQ(reader.GetCreatedCount(), 1u);
    const iContentElement* run = static_cast<iContentNode*>(section->FirstChild())->FirstChild();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(IsA(run, ElementKind::kSimpleTextRun));
    EXPECT_NO_THROW(dst.Validate());
    JsonSerializer json(false, false, true);
    // Writing every value visits all properties of the run, which would bring out an element whose
    // class and contents disagree.
    EXPECT_NO_THROW(dst.Serialize(json, 1));
  }
}

TEST(ElementDeserializer, StyleNamesResolveWhicheverComesFirst) {
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetCurrentSection());
  // Plays a resources section with one text style and one entry whose name matches no known style
  // type.
  auto resources = [&reader] {
    reader.StartObject(StringRef("Resources"));
    reader.StartObject(StringRef("TStyle1"));
    reader.Put(StringRef("FontSize"), 20.0);
    reader.Put(StringRef("Bold"), true);
    reader.EndObject();
    reader.StartObject(StringRef("Unknown1"));
    reader.Put(StringRef("FontSize"), 30.0);
    reader.EndObject();
    reader.EndObject();
  };
  // Plays a document holding one paragraph with one run that names the given style. Each call adds
  // another paragraph to the same section.
  auto run = [&reader](const char* style) {
    reader.StartObject(StringRef("Document"));
    reader.StartArray(StringRef("Children"));
    reader.StartObject(StringRef(""));
    reader.Put(StringRef("Type"), 14);
    reader.StartArray(StringRef("Children"));
    reader.StartObject(StringRef(""));
    reader.Put(StringRef("Type"), 7);
    reader.Put(StringRef("Style"), StringRef(style));
    reader.Put(StringRef("Text"), StringRef("x"));
    reader.EndObject();
    reader.EndArray();
    reader.EndObject();
    reader.EndArray();
    reader.EndObject();
  };
  // The run comes before its style is known, so the name is kept as unresolved. The resources that
  // follow fill it in, and the count goes from 1 back to 0.
  run("TStyle1");
  EXPECT_EQ(reader.GetUnresolvedStyleCount(), 1u);
  resources();
  EXPECT_EQ(reader.GetUnresolvedStyleCount(), 0u);
  run("TStyle1");  // resources already known
  run("Unknown1");  // not a style type: stays unresolved
  EXPECT_EQ(reader.GetUnresolvedStyleCount(), 1u);

  const iContentElement* p = dst.GetCurrentSection()->FirstChild();
  // The loop checks the first two paragraphs and leaves p on the third, whose run named Unknown1
  // and is examined after it.
  for (int i = 0; i < 2; ++i, p = p->GetNextSibling()) {
    ASSERT_NE(p, nullptr);
    const auto* r = static_cast<const SimpleTextRun*>(p->AsContentNode()->FirstChild());
    ASSERT_NE(r->GetTextStyleRef().Resolve(), nullptr);
    EXPECT_EQ(r->GetTextStyleRef()->GetFontSize(), 20);
    EXPECT_TRUE(r->GetTextStyleRef()->GetBold());
  }
  const auto* r = static_cast<const SimpleTextRun*>(p->AsContentNode()->FirstChild());
  // A name that is never resolved leaves the run without a style instead of giving it a wrong one.
  EXPECT_TRUE(r->GetTextStyleRef().IsEmpty());
  // Without kReadDocumentStyles the target's own defaults stay.
  EXPECT_EQ(dst.GetStyleManager().GetDefaultParagraphStyle()->GetFontFace(), StringRef("Arial"));
}

TEST(StyleDeserializer, TextAndParagraphStylesReadBackIdentically) {
  SimpleParagraphStyle dressed;
  DressParagraphStyle(dressed);
  SimpleParagraphStyle plain;
  SimpleTextStyle text;
  text.SetFontSize(9).SetAllCaps(true).SetColor(ColorValue{0xFF000000u, true}).SetStrikeout(true);
  text.GetTextBorderForEdit()->SetThickness(41).SetStyle(16).SetColor(0xFF445566u);
  Gradient g;
  g.m_stops = {{0.0, 0xFF000000u}, {1.0, 0xFFFF0000u}};
  text.GetTextBorderForEdit()->SetGradientColor(&g);
  // Flag 0 leaves defaults out and 1 writes them all, so the reader is tested both on what it must
  // supply itself and on what it must accept.
  for (UInt32 flags : {0u, 1u}) {
    for (const iParagraphStyle* source : {static_cast<const iParagraphStyle*>(&dressed), static_cast<const iParagraphStyle*>(&plain)}) {
      BinaryKeyValueSerializer rec;
      source->Serialize(rec, flags);
      SimpleParagraphStyle back;
      // The reader takes the text part and the paragraph part separately. A paragraph style is
      // both, so it is passed twice; a plain text style passes null for the second.
      StyleDeserializer reader(back, &back);
      rec.Replay(reader);
      EXPECT_TRUE(back.IsIdenticalParagraph(*source)) << flags;
      BinaryKeyValueSerializer again;
      back.Serialize(again, flags);
      // Writing the style again must give the same bytes, which also catches differences that the
      // equality method does not look at.
      EXPECT_EQ(again.GetBytes(), rec.GetBytes());
    }
    BinaryKeyValueSerializer rec;
    text.Serialize(rec, flags);
    SimpleTextStyle back;
    StyleDeserializer reader(back, nullptr);
    rec.Replay(reader);
    EXPECT_TRUE(back.IsIdentical(text)) << flags;
    ASSERT_NE(back.GetTextBorder()->GetGradientColor(), nullptr);
    EXPECT_EQ(back.GetTextBorder()->GetGradientColor()->m_stops.size(), 2u);
  }
}

TEST(StyleDeserializer, TextEffectsReadBack) {
  TextEffects e;
  e.shadow_color = 0x80FF0000u;
  e.shadow_dx = -14;
  e.shadow_dy = 22;
  e.glow_color = 0xFF00C000u;
  e.glow_radius = 9;
  e.reflection_start_alpha = 153;
  e.reflection_end_alpha = 3;
  e.reflection_gap = 5;
  e.reflection_extent = 0.9;
  // A fill gradient beside the effects, and one alone.
  TextEffects shaded = e;
  shaded.fill_stops = {{0.0, 0xFFFF0000u}, {0.4, 0x8000FF00u}, {1.0, 0xFF0000FFu}};
  shaded.fill_angle = 90;
  TextEffects radial;
  radial.fill_stops = {{0.25, 0xFF102030u}, {0.75, 0xFF405060u}};
  radial.fill_angle = 45;
  radial.fill_radial = true;
  // Effects alone, effects with a linear fill and a radial fill alone are each read through a text
  // style and a paragraph style, with and without defaults: twelve passes in all.
  for (const TextEffects& effects : {e, shaded, radial}) {
    SimpleTextStyle text;
    text.SetFontSize(30).SetTextEffects(effects);
    SimpleParagraphStyle paragraph;
    paragraph.SetSpaceAfter(4).SetTextEffects(effects);
    for (UInt32 flags : {0u, 1u}) {
      BinaryKeyValueSerializer rec;
      text.Serialize(rec, flags);
      SimpleTextStyle back;
      StyleDeserializer reader(back, nullptr);
      rec.Replay(reader);
      EXPECT_EQ(back.GetTextEffects(), effects) << flags;
      EXPECT_TRUE(back.IsIdentical(text)) << flags;
      // Equal styles must also hash alike, so a value read back has to enter the hash just as the
      // original did.
      EXPECT_EQ(back.GetHash(), text.GetHash()) << flags;
      BinaryKeyValueSerializer again;
      back.Serialize(again, flags);
      EXPECT_EQ(again.GetBytes(), rec.GetBytes()) << flags;

      BinaryKeyValueSerializer prec;
      paragraph.Serialize(prec, flags);
      SimpleParagraphStyle pback;
      StyleDeserializer preader(pback, &pback);
      prec.Replay(preader);
      EXPECT_EQ(pback.GetTextEffects(), effects) << flags;
      EXPECT_TRUE(pback.IsIdenticalParagraph(paragraph)) << flags;
    }
  }
  // Styles that differ only by their gradient write different records.
  SimpleTextStyle blue, red;
  TextEffects toBlue = radial, toRed = radial;
  // The two styles now differ in the colour of the last stop and in nothing else, the smallest
  // difference the record must still show.
  toRed.fill_stops.back().second = 0xFFFF0000u;
  blue.SetTextEffects(toBlue);
  red.SetTextEffects(toRed);
  BinaryKeyValueSerializer blueRec, redRec;
  blue.Serialize(blueRec, 0);
  red.Serialize(redRec, 0);
  EXPECT_NE(blueRec.GetBytes(), redRec.GetBytes());
  // Damaged members saturate or read as 0, unknown ones are skipped.
  SimpleTextStyle s;
  StyleDeserializer reader(s, nullptr);
  reader.StartObject(StringRef("TextEffects"));
  // 4278190335 is 0xFF0000FF: it fits an unsigned 32-bit colour but not a signed one, so the
  // conversion must not pass through a signed integer.
  reader.Put(StringRef("ShadowColor"), 4278190335.0);
  // A finite number too large for the field ends at its limit: 1e300 gives 2147483647 here, and
  // 1e9 gives 255 for the alpha below. A value that is not a number gives 0.
  reader.Put(StringRef("ShadowDx"), 1e300);
  reader.Put(StringRef("ShadowDy"), std::nan(""));
  reader.Put(StringRef("ReflectionExtent"), std::nan(""));
  reader.Put(StringRef("ReflectionStartAlpha"), 1e9);
  reader.Put(StringRef("NoSuchMember"), 3.0);
  reader.EndObject();
  EXPECT_EQ(s.GetTextEffects().shadow_color, 0xFF0000FFu);
  EXPECT_EQ(s.GetTextEffects().shadow_dx, 2147483647);
  EXPECT_EQ(s.GetTextEffects().shadow_dy, 0);
  EXPECT_EQ(s.GetTextEffects().reflection_extent, 0.0);
  EXPECT_EQ(s.GetTextEffects().reflection_start_alpha, 255);
}

// A text-effects object sets only the members it states; a list of fill
// stops longer than any gradient needs is cut short.
TEST(StyleDeserializer, TextEffectsKeepWhatTheRecordLeavesOut) {
  TextEffects shaded;
  shaded.fill_stops = {{0.0, 0xFFFF0000u}, {1.0, 0xFF0000FFu}};
  shaded.fill_angle = 30;
  SimpleTextStyle s;
  s.SetTextEffects(shaded);
  StyleDeserializer reader(s, nullptr);
  // The record states a shadow colour and one offset. The fill stops and the angle of 30 set
  // before must still be there afterwards, so the reader starts from the style's present effects
  // and not from empty ones.
  reader.StartObject(StringRef("TextEffects"));
  reader.Put(StringRef("ShadowColor"), 4278190080.0);
  reader.Put(StringRef("ShadowDx"), 8.0);
  reader.EndObject();
  TextEffects expected = shaded;
  expected.shadow_color = 0xFF000000u;
  expected.shadow_dx = 8;
  EXPECT_EQ(s.GetTextEffects(), expected);

  SimpleTextStyle hostile;
  StyleDeserializer hostileReader(hostile, nullptr);
  hostileReader.StartObject(StringRef("TextEffects"));
  hostileReader.Put(StringRef("FillAngle"), std::nan(""));
  hostileReader.Put(StringRef("FillRadial"), true);
  hostileReader.StartArray(StringRef("FillStops"));
  for (int i = 0; i < 100000; ++i) {
    hostileReader.StartObject(StringRef());
    // The first position is not a number and must become 0.0; the others are ordinary, so the
    // front element shows the conversion by itself.
    hostileReader.Put(StringRef("Position"), i == 0 ? std::nan("") : 0.5);
    hostileReader.Put(StringRef("Color"), 4278190335.0);
    hostileReader.EndObject();
  }
  hostileReader.EndArray();
  hostileReader.EndObject();
  const TextEffects& got = hostile.GetTextEffects();
  // Of the 100000 stops the first 256 are kept. The later ones are still opened and closed, so the
  // reader must follow their nesting while storing nothing.
  EXPECT_EQ(got.fill_stops.size(), 256u);
  EXPECT_EQ(got.fill_stops.front(), (std::pair<double, UInt32>{0.0, 0xFF0000FFu}));
  EXPECT_EQ(got.fill_angle, 0.0);
  EXPECT_TRUE(got.fill_radial);
  // A depth of 0 shows that each opened object and array was closed again, those of the dropped
  // stops included.
  EXPECT_EQ(hostileReader.GetDepth(), 0u);
}

// A styled run's effects travel with the document's styles.
TEST(DocumentRoundTrip, RunEffectsTravelWithTheirStyle) {
  SimpleFlowDocument src;
  SimpleTextStyle shadowed;
  TextEffects e;
  e.shadow_color = 0xFF0000FFu;
  e.shadow_dx = 10;
  e.shadow_dy = 10;
  shadowed.SetTextEffects(e);
  StyleRef<iTextStyle> style = src.GetStyleManager().CreateTextStyle(shadowed);
  SimpleParagraph* p = src.GetCurrentSection()->AddParagraph();
  // The run holds a reference, so the effects are not part of its own record and arrive through
  // the style it names.
  p->AddTextRun("shade")->GetTextStyleRef() = style;
  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  EXPECT_EQ(Json(dst), Json(src));
  const auto* para = static_cast<const SimpleParagraph*>(dst.GetCurrentSection()->FirstChild());
  ASSERT_NE(para, nullptr);
  const auto* run = static_cast<const SimpleTextRun*>(para->FirstChild());
  ASSERT_NE(run, nullptr);
  // The comparison goes through the run's resolved reference, so it fails if either the effects or
  // the link to the style is lost.
  EXPECT_EQ(run->GetTextStyleRef()->GetTextEffects(), e);
}

TEST(StyleDeserializer, WrongKindsAndDeepNestingAreHandled) {
  SimpleParagraphStyle s;
  StyleDeserializer reader(s, &s);
  // Values of the wrong kind and keys of no property leave the style as it is.
  reader.Put(StringRef("TabStops"), 5.0);
  reader.Put(StringRef("Borders"), StringRef("x"));
  reader.Put(StringRef("NoSuchKey"), 1.0);
  reader.Put(StringRef("Family"), StringRef(""));
  // The reverse case: a plain number given as an object. The object is entered and left with its
  // members ignored, so the font size after it is read at the right level.
  reader.StartObject(StringRef("FontSize"));
  reader.Put(StringRef("Red"), 1e300);
  reader.EndObject();
  reader.Put(StringRef("FontSize"), 1e300);  // saturates
  EXPECT_TRUE(s.GetTabStops().Size() == 0);
  EXPECT_FALSE(s.HasBorders());
  // A colour channel out of range is clamped.
  reader.StartObject(StringRef("Borders"));
  reader.StartObject(StringRef("Background"));
  // Red is held at 255 and alpha at 0, while green and blue are not stated and stay 0, which gives
  // 0x00FF0000. Opening the object also creates the borders.
  reader.Put(StringRef("Red"), 1e9);
  reader.Put(StringRef("Alpha"), -3.0);
  reader.EndObject();
  reader.EndObject();
  ASSERT_NE(s.GetBorders(), nullptr);
  EXPECT_EQ(s.GetBorders()->GetBackground(), 0x00FF0000u);
  // The objects are opened and never closed, so the depth grows with each call. The reader must
  // refuse with an exception before the hundredth level, which bounds what a deeply nested record
  // can use up.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) reader.StartObject(StringRef("TextBorder"));
      },
      BadDocumentException);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
