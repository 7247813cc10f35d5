/*
 * Exercises the flow document model from the outside: page geometry, the child lists of content
 * nodes, text runs and signals, validation, dump, clone, list numbering, tracked changes and
 * serialization. A typical case builds a small tree from the document's current section, changes
 * it, then compares child pointers, flags, plain text, labels or findings with exact values. List
 * labels are read after edits to the tree or the change records, so these cases also pin which
 * edits renumber by themselves and which need SetDirty first. The serialization cases send the
 * same Serialize call either to a JSON writer or to a reader that rebuilds the tree. No state is
 * shared between tests, so ids and counters start afresh with every new document.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "tests/Layout/FlowDocument/LayoutAssert.h"

namespace kyv {
namespace Layout {
namespace {

// Shortens the plain-text comparisons below; signals inside the paragraph come back as their
// characters, so a tab signal reads as "\t".
std::string Text(const SimpleParagraph& p) { return p.GetPlainText(); }

// ---- Page geometry -------------------------------------------------------------

TEST(FlowDocumentGeometry, DefaultsAndInchSetters) {
  // SetPageSize and SetPageMargins on the document take inches and store 2880 Fwips to the inch:
  // 8.5 inches give 24480 and 11 give 31680, which are also the defaults. The default margin of
  // 2880 is therefore one inch.
  SimpleFlowDocument doc;
  SimpleSectionDescription& d = doc.GetDefaultSectionDescription();
  EXPECT_EQ(d.page_width, 24480);
  EXPECT_EQ(d.page_height, 31680);
  for (Fwips m : d.margins) EXPECT_EQ(m, 2880);

  // 8.27 * 2880 is 23817.6 and is stored as 23818, while 11.69 * 2880 is 33667.2 and drops to
  // 33667, so the setter rounds rather than truncates. The last row shows that values outside the
  // 32-bit range stop at its two ends; a plain conversion from double would be undefined behaviour
  // there.
  struct Case {
    double w, h;
    Fwips fw, fh;
  } cases[] = {{8.27, 11.69, 23818, 33667}, {8.5, 11, 24480, 31680}, {1e30, -1e30, 2147483647, -2147483647 - 1}};
  for (const Case& c : cases) {
    doc.SetPageSize(c.w, c.h);
    EXPECT_EQ(d.page_width, c.fw) << c.w;
    EXPECT_EQ(d.page_height, c.fh) << c.h;
  }
  // Four different values prove that the arguments land in slots 0 to 3 in the order given, with
  // none swapped.
  doc.SetPageMargins(0.5, 0.25, 1, 2);
  EXPECT_EQ(d.margins[0], 1440);
  EXPECT_EQ(d.margins[1], 720);
  EXPECT_EQ(d.margins[2], 2880);
  EXPECT_EQ(d.margins[3], 5760);
}

TEST(FlowDocumentGeometry, SectionDescription) {
  // The section's own setters and getters work in points, not inches: 24480 Fwips read as 612
  // points, so one point is 40 Fwips. With 72-point margins on all sides the content area loses
  // 144 both ways, giving 468 by 648.
  SimpleSectionDescription d;
  EXPECT_DOUBLE_EQ(d.GetContentWidth(), 612);
  EXPECT_DOUBLE_EQ(d.GetContentHeight(), 792);
  d.SetMargins(72, 72, 72, 72);
  EXPECT_DOUBLE_EQ(d.GetContentWidth(), 468);
  EXPECT_DOUBLE_EQ(d.GetContentHeight(), 648);
  // 10 and -2 are refused and leave the old value of -1 in place instead of being clamped, while 9
  // is still accepted.
  d.SetChapterStyle(10);
  EXPECT_EQ(d.chapter_style, -1);
  d.SetChapterStyle(-2);
  EXPECT_EQ(d.chapter_style, -1);
  d.SetChapterStyle(9);
  EXPECT_EQ(d.chapter_style, 9);
  // Half a Fwip rounds to even.
  d.SetPageSize(0.0125, 0.0375);
  // 0.0125 points are 0.5 Fwips and go to 0; 0.0375 points are 1.5 Fwips and go to 2. Rounding
  // halves upwards would give 1 for the width.
  EXPECT_EQ(d.page_width, 0);
  EXPECT_EQ(d.page_height, 2);
}

TEST(FlowDocument, SectionsHeadersAndSpecialContent) {
  SimpleFlowDocument doc;
  // A new document already has one section, so callers can add content without creating one.
  // AddBodySection then makes the new section the current one.
  DocumentSection* first = doc.GetCurrentSection();
  ASSERT_NE(first, nullptr);
  DocumentSection* second = doc.AddBodySection();
  EXPECT_EQ(doc.GetCurrentSection(), second);
  EXPECT_EQ(doc.GetBody()->CountChildren(), 2);
  EXPECT_TRUE(IsA(second, ElementKind::kSectionTest));

  DocumentSection* header = second->GetOrCreateHeaderFooter(1, 1);
  ASSERT_NE(header, nullptr);
  // Asking again for the same pair returns the existing header, so content added earlier is kept.
  // GetHeaderFooter only looks up and gives null for a slot not yet made; the creating call also
  // gives null when its first argument is 3, so its result needs a check.
  EXPECT_EQ(second->GetOrCreateHeaderFooter(1, 1), header);
  EXPECT_EQ(second->GetHeaderFooter(2, 3), nullptr);
  EXPECT_EQ(second->GetOrCreateHeaderFooter(3, 1), nullptr);
  header->AddParagraph()->AppendText("Page head");

  DocumentSection* trailing = doc.EnsureTrailingSection();
  // The second call finds the trailing section already in place and returns it, so repeated calls
  // do not pile up empty sections.
  EXPECT_EQ(doc.EnsureTrailingSection(), trailing);
  EXPECT_EQ(trailing->page_break_type, 4);
  // The trailing section points at the same header object as the section before it, not at a copy.
  // Code that walks the headers of all sections therefore meets this one twice.
  EXPECT_EQ(trailing->GetHeaderFooter(1, 1), header);

  // The Get form returns null until SpecialFootnoteContent has created the group for that type.
  // Valid types are 0 to 2, and an index outside them trips a layout assert rather than returning
  // null.
  EXPECT_EQ(doc.GetSpecialFootnoteContent(1), nullptr);
  SimpleGroup* special = doc.SpecialFootnoteContent(1);
  EXPECT_EQ(doc.GetSpecialFootnoteContent(1), special);
  EXPECT_LAYOUT_ASSERT(doc.SpecialFootnoteContent(3), "type >= 0 && type < 3");
  EXPECT_LAYOUT_ASSERT(doc.GetSpecialEndnoteContent(-1), "type >= 0 && type < 3");

  doc.BeginSpreadsheetMode();
  // Ending a mode that is not the active one changes nothing: spreadsheet mode, 2, stays on until
  // its own End call brings the mode back to 0.
  doc.EndWordProcessingMode();
  EXPECT_EQ(doc.GetMode(), 2);
  doc.EndSpreadsheetMode();
  EXPECT_EQ(doc.GetMode(), 0);
  EXPECT_EQ(doc.NextUniqueId(), 1u);
  EXPECT_EQ(doc.NextUniqueId(), 2u);
}

// ---- Child lists ----------------------------------------------------------------

TEST(ContentNode, InsertChildAtIndexes) {
  SimpleFlowDocument doc;
  SimpleGroup* g = doc.GetCurrentSection()->AddGroup();
  SimpleSignal* a = g->AddSignal(SignalTab);
  EXPECT_EQ(g->FirstChild(), a);
  EXPECT_EQ(g->LastChild(), a);
  SimpleSignal* c = g->AddSignal(SignalTab);
  // The middle argument says how the Where is read: 0 takes it as an index, 1 means before the
  // given sibling and 2 after it. A negative index counts from the end, so -1 appends and -2 puts
  // the new child before the last one, here between a and c.
  SimpleSignal* b = g->AddSignal(SignalNewLine, 0, Where(-2));  // after the first of two
  EXPECT_EQ(g->GetChild(0, Where(1)), b);
  EXPECT_EQ(g->LastChild(), c);
  SimpleSignal* z = g->AddSignal(SignalPageBreak, 0, Where(0));
  EXPECT_EQ(g->FirstChild(), z);
  SimpleSignal* y = g->AddSignal(SignalPageBreak, 1, Where(z));
  EXPECT_EQ(g->FirstChild(), y);
  // The order is now y, z, a, b, c, so index 4 is c and index 5 is past the end and gives null.
  // Relative to b, option 1 steps back to a and option 2 steps on to c.
  EXPECT_EQ(g->GetChild(0, Where(4)), c);
  EXPECT_EQ(g->GetChild(0, Where(5)), nullptr);
  EXPECT_EQ(g->GetChild(1, Where(b)), a);
  EXPECT_EQ(g->GetChild(2, Where(b)), c);
  EXPECT_EQ(g->IndexOf(c), 4);
  // An unknown placement option yields null and links nothing, which the unchanged count of 5
  // confirms.
  EXPECT_EQ(g->AddSignal(SignalTab, 7, Where(c)), nullptr);
  EXPECT_EQ(g->CountChildren(), 5);
  for (iContentElement* e = g->FirstChild(); e != nullptr; e = e->GetNextSibling()) EXPECT_EQ(e->GetParent(), g);
}

// Inserting next to an element of another node would splice `e` into that
// node's chain; it is refused and nothing is linked.
TEST(ContentNode, ForeignSiblingIsRefused) {
  SimpleFlowDocument doc;
  SimpleGroup* g1 = doc.GetCurrentSection()->AddGroup();
  SimpleGroup* g2 = doc.GetCurrentSection()->AddGroup();
  SimpleSignal* foreign = g2->AddSignal(SignalTab);
  g1->AddSignal(SignalTab);
  // Both sibling placements, after and before, are tried because each would touch a different link
  // of the foreign node.
  EXPECT_EQ(g1->AddSignal(SignalNewLine, 2, Where(foreign)), nullptr);
  EXPECT_EQ(g1->AddSignal(SignalNewLine, 1, Where(foreign)), nullptr);
  EXPECT_EQ(g1->CountChildren(), 1);
  EXPECT_EQ(g2->CountChildren(), 1);
  EXPECT_EQ(foreign->GetNextSibling(), nullptr);
  EXPECT_EQ(g1->IndexOf(foreign), -1);
  EXPECT_EQ(g2->IndexOf(foreign), 0);
}

TEST(ContentNode, RemoveMoveSwapMerge) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  SimpleGroup* g = s->AddGroup();
  SimpleSignal* a = g->AddSignal(SignalTab);
  SimpleSignal* b = g->AddSignal(SignalNewLine);
  // The last child goes first, then the only one: LastChild must fall back to a, and after that
  // both end pointers must be null.
  g->RemoveChild(b);
  EXPECT_EQ(g->LastChild(), a);
  g->RemoveChild(a);
  EXPECT_EQ(g->FirstChild(), nullptr);
  EXPECT_EQ(g->LastChild(), nullptr);

  // A child flagged 0x0040 is only detached.
  SimpleSignal* kept = g->AddSignal(SignalTab);
  // With this flag the delete call unlinks the child but does not destroy it. Nobody in the tree
  // owns it afterwards, so the test has to free it with DestroyElement.
  kept->SetFlags(ElementFlag::kDetachOnUnlink);
  g->DeleteChildAfter(kept, nullptr);
  EXPECT_EQ(kept->GetParent(), nullptr);
  EXPECT_EQ(g->FirstChild(), nullptr);
  SimpleFlowDocument::DestroyElement(kept);

  SimpleGroup* h = s->AddGroup();
  SimpleSignal* x = g->AddSignal(SignalTab);
  SimpleSignal* y = h->AddSignal(SignalPageBreak);
  // Moving x in front of y changes its parent as well as its position, leaving g empty and h
  // holding x, y.
  EXPECT_TRUE(g->MoveChild(x, h, 1, Where(y)));
  EXPECT_EQ(h->FirstChild(), x);
  EXPECT_EQ(x->GetParent(), h);
  // g would become its own ancestor, so the call reports false and leaves the tree alone.
  EXPECT_FALSE(s->MoveChild(g, g, 0, Where(-1)));  // not into itself

  // SwapChildren exchanges flag 0x1000 along with the child chains and resets the parent of the
  // moved children. The flag is set on g only, so finding it on h afterwards proves the exchange.
  g->SetFlags(0x1000);
  g->SwapChildren(*h);
  EXPECT_EQ(g->FirstChild(), x);
  EXPECT_EQ(x->GetParent(), g);
  EXPECT_EQ(h->FirstChild(), nullptr);
  EXPECT_NE(h->GetFlags() & 0x1000, 0);

  h->AddSignal(SignalColumnBreak);
  Int32 sections_children = s->CountChildren();
  // g holds x and y after the swap and h holds one column break, so the merged g has 3 children.
  // The emptied sibling leaves the section, whose count drops by one. h must not be used after
  // this point.
  EXPECT_TRUE(g->MergeNextSibling());
  EXPECT_EQ(s->CountChildren(), sections_children - 1);
  EXPECT_EQ(g->CountChildren(), 3);
  EXPECT_EQ(g->LastChild()->GetParent(), g);
}

TEST(ContentNode, FlagsAndNotification) {
  SimpleFlowDocument doc;
  SimpleGroup* g = doc.GetCurrentSection()->AddGroup();
  // The change counter moves only when a flag inside the notify mask really changes, so a repeated
  // or pointless call does not make dependents think the document was altered.
  UInt32 before = doc.GetChangeCounter();
  g->ClearFlags(0x0100);  // not set: nothing changes
  EXPECT_EQ(doc.GetChangeCounter(), before);
  // The qualified name calls the base version directly, bypassing any override, so clearing the
  // changed mark does not count as a change itself.
  g->iContentElement::ClearFlags(ElementFlag::kChanged);
  g->SetFlags(0x0020);  // outside the notify mask
  EXPECT_EQ(doc.GetChangeCounter(), before);
  g->SetFlags(0x0004);  // inside 0xF3DD
  EXPECT_EQ(doc.GetChangeCounter(), before + 1);
  g->SetFlags(0x0004);  // unchanged
  EXPECT_EQ(doc.GetChangeCounter(), before + 1);

  SimpleSignal* s = g->AddSignal(SignalTab);
  EXPECT_FALSE(s->IsHidden());
  s->SetFlags(ElementFlag::kHiddenToo);
  EXPECT_TRUE(s->IsHidden());
  g->AddSignal(SignalTab);
  // Passing false leaves hidden children out. s is hidden, so the count is 1 and the visible
  // second tab has index 0 rather than 1.
  EXPECT_EQ(g->CountChildren(false), 1);
  EXPECT_EQ(g->IndexOf(g->LastChild(), false), 0);

  // Property 7 replaces the whole flag word: the hidden flag set above is gone and exactly 0x41
  // remains. A text value is accepted too and stores 0, so a true result does not mean that the
  // value was numeric.
  EXPECT_TRUE(s->SetProperty(7, PropertyValue::Number(0x41)));
  EXPECT_EQ(s->GetFlags(), 0x41);
  EXPECT_TRUE(s->SetProperty(7, PropertyValue::Text(StringRef("x"))));
  EXPECT_EQ(s->GetFlags(), 0);
}

TEST(ContentNode, KindMasks) {
  SimpleFlowDocument doc;
  // Mask 0x43 accepts all three kinds of run, while 0x73 accepts the plain and the hyperlink run
  // but not the dynamic one. Code that casts to the simple run type must test the narrower mask
  // first.
  SimpleParagraph* p = doc.NewParagraph();
  SimpleTextRun* plain = p->AddTextRun("a");
  SimpleHyperLinkTextRun* link = p->AddHyperLinkTextRun("b", "https://example.org");
  SimpleDynamicTextRun* dyn = p->AddDynamicTextRun(PageNum);
  struct Case {
    const iConstElement* e;
    UInt64 mask;
    bool expected;
  } cases[] = {
      {plain, 0x43, true},  {plain, 0x73, true},   {link, 0x43, true},  {link, 0x73, true},
      {dyn, 0x43, true},    {dyn, 0x73, false},    {p, 0x2007, true},   {p, 0x43, false},
      {doc.GetCurrentSection(), 0x400007, true},   {p, 0x400007, false}, {doc.GetBody(), 0x97, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsA(c.e, c.mask), c.expected) << std::hex << c.mask;
}

// ---- Text and signals -------------------------------------------------------------

TEST(TextSignals, Table) {
  // GetTextSignal looks only at the start of the string, so "a\t" gives no signal. The length
  // tells the caller how many bytes to skip: "\r\n" and "\n\r" are one new line of 2 bytes, but a
  // lone "\r" is a column break of 1. Two of the three bytes of the zero-width mark do not match
  // and give length 0.
  struct Case {
    const char* text;
    SignalType type;
    UInt32 length;
  } cases[] = {
      {"\t", SignalTab, 1},        {"\n", SignalNewLine, 1},         {"\n\r", SignalNewLine, 2},
      {"\r\n", SignalNewLine, 2},  {"\r", SignalColumnBreak, 1},     {"\rx", SignalColumnBreak, 1},
      {"\f", SignalPageBreak, 1},  {"\xEF\xBB\xBF", SignalZeroWidthNoBreakSpace, 3},
      {"\xEF\xBB", SignalNone, 0}, {"a\t", SignalNone, 0},
  };
  for (const Case& c : cases) {
    TextSignal s = GetTextSignal(StringRef(c.text));
    EXPECT_EQ(s.type, c.type) << c.text;
    EXPECT_EQ(s.length, c.length) << c.text;
  }
  // An empty string is a broken precondition, not a case of no signal, so callers must check the
  // size first.
  EXPECT_LAYOUT_ASSERT(GetTextSignal(StringRef("", 0)), "str.size() > 0");
}

TEST(TextSignals, AppendTextSplits) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.NewParagraph();
  p->AppendText("ab\tc");
  ASSERT_EQ(p->CountChildren(), 3);
  EXPECT_TRUE(IsA(p->GetChild(0, Where(0)), ElementKind::kSimpleTextRun));
  EXPECT_EQ(static_cast<SimpleSignal*>(p->GetChild(0, Where(1)))->GetType(), SignalTab);
  EXPECT_EQ(Text(*p), "ab\tc");

  SimpleParagraph* q = doc.NewParagraph();
  // The eight children are x, new line, y, new line, z, column break, page break and zero-width
  // mark. Both two-byte line ends come back as a single "\n", so plain text is not byte for byte
  // what was appended.
  q->AppendText("x\r\ny\n\rz\r\f\xEF\xBB\xBF");
  EXPECT_EQ(q->CountChildren(), 8);
  EXPECT_EQ(Text(*q), "x\ny\nz\r\f\xEF\xBB\xBF");

  SimpleParagraph* e = doc.NewParagraph();
  // Appending empty text still adds one child, so the paragraph does not stay childless.
  e->AppendText(StringRef("", 0));
  EXPECT_EQ(e->CountChildren(), 1);
}

TEST(TextRuns, InsertAndErase) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.NewParagraph();
  SimpleTextRun* r = p->AddTextRun("hello");
  r->iContentElement::ClearFlags(0xFFFF);
  // Erasing nothing leaves the text alone but still sets the changed flag. All flags are cleared
  // beforehand so that this is the only one that can show up.
  r->EraseText(0, 0);
  EXPECT_EQ(std::string(r->GetText().Data(), r->GetText().Size()), "hello");
  EXPECT_EQ(r->GetFlags(), ElementFlag::kChanged);
  // The arguments are start and count: two characters from index 1 turn "hello" into "hlo". A
  // count past the end, as with 100 below, stops at the end of the text.
  r->EraseText(1, 2);
  EXPECT_EQ(std::string(r->GetText().Data(), r->GetText().Size()), "hlo");
  r->EraseText(1, 100);
  EXPECT_EQ(std::string(r->GetText().Data(), r->GetText().Size()), "h");
  // On the one-character text "h", position -1 resolves to 0, so "ey" goes in front and gives
  // "eyh".
  r->InsertText("ey", -1);
  r->InsertText(">", 0);
  r->InsertText("<", 1000);
  EXPECT_EQ(std::string(r->GetText().Data(), r->GetText().Size()), ">eyh<");
  // A negative position counts back from the end; past either end clamps.
  struct Case {
    Int32 position;
    const char* result;
  };
  // For "abc", -1 becomes index 2 and gives "abXc", while -4 would fall before the start and is
  // clamped to 0. INT32_MIN is included because negating it overflows. Both kinds of run must
  // follow the same rule, so each row is applied to both.
  for (const Case& c : {Case{-1, "abXc"}, Case{-3, "Xabc"}, Case{-4, "Xabc"}, Case{INT32_MIN, "Xabc"},
                        Case{0, "Xabc"}, Case{3, "abcX"}, Case{10, "abcX"}}) {
    SimpleTextRun* abc = p->AddTextRun("abc");
    abc->InsertText("X", c.position);
    EXPECT_EQ(abc->GetText().ToStdString(), c.result) << c.position;
    SimpleDynamicTextRun* dyn = p->AddDynamicTextRun(TotalNumPages);
    dyn->SetText("abc");
    dyn->InsertText("X", c.position);
    EXPECT_EQ(dyn->GetText(), c.result) << c.position;
  }

  SimpleDynamicTextRun* d = p->AddDynamicTextRun(TotalNumPages);
  // The arguments are the page number, the total page count and a fallback number format. A total
  // of 0 counts as not known yet: the run then shows its stored text, or "N" if it has none. With
  // a total of 12 the stored "!y" is ignored and "XII" is shown.
  EXPECT_EQ(d->ComputeText(1, 0, Decimal), "N");
  d->SetText("xy");
  d->InsertText("!", -1);
  EXPECT_EQ(d->GetText(), "x!y");
  d->EraseText(0, 1);
  EXPECT_EQ(d->ComputeText(1, 0, Decimal), "!y");
  EXPECT_EQ(d->ComputeText(1, 12, UpperRoman), "XII");
  SimpleDynamicTextRun* page = p->AddDynamicTextRun(PageNum);
  EXPECT_EQ(page->ComputeText(4, 0, LowerRoman), "iv");
  // A format set on the run itself wins over the one passed in, so page 4 changes from "iv" to
  // "4".
  page->SetNumberFormat(Decimal);
  EXPECT_EQ(page->ComputeText(4, 0, LowerRoman), "4");
}

// ---- Validation, dump and clone ------------------------------------------------------

TEST(FlowDocumentValidate, NestedParagraphNeedsTabs) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.NewParagraph();
  p->AppendText("outer");
  p->AddParagraph()->AppendText("inner");
  // CollectFindings gathers the problems as strings and does not throw; Validate reports the same
  // text through an exception whose condition is "broken flow doc".
  std::vector<std::string> findings = doc.CollectFindings();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0], "Have a nested paragraphwithout tabs: malformed flow document");
  try {
    doc.Validate();
    FAIL() << "expected BadDocumentException";
  } catch (const BadDocumentException& e) {
    EXPECT_STREQ(e.GetCondition(), "broken flow doc");
    EXPECT_STREQ(e.GetMessage(), "Have a nested paragraphwithout tabs: malformed flow document");
  }
  // One tab in the outer paragraph makes the nesting acceptable. A positional tab counts here, and
  // so does the tab signal that AppendText creates from "a\tb" in the second document.
  p->AddPositionalTab(1);
  EXPECT_NO_THROW(doc.Validate());

  SimpleFlowDocument doc2;
  SimpleParagraph* q = doc2.NewParagraph();
  q->AppendText("a\tb");
  q->AddParagraph();
  EXPECT_NO_THROW(doc2.Validate());
}

TEST(FlowDocumentValidate, TextRunsMustBeUtf8) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  // The refused rows are a stray 0xFF, a lead byte with nothing after it, an overlong form, an
  // encoded surrogate, a code point above U+10FFFF and a sequence cut short. The replacement
  // character EF BF BD is itself valid UTF-8 and must pass, so a check that decodes and looks for
  // that character would be wrong.
  for (const Case& c : {Case{"plain", true}, Case{"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true},
                        Case{"\xEF\xBF\xBD", true}, Case{"a\xFF", false}, Case{"\xC3", false},
                        Case{"\xC0\xAF", false}, Case{"\xED\xA0\x80", false}, Case{"\xF4\x90\x80\x80", false},
                        Case{"\xE2\x82", false}}) {
    SimpleFlowDocument doc;
    SimpleParagraph* p = doc.NewParagraph();
    p->AddTextRun("ok");
    // The setters take the bytes as given; only validation refuses them.
    SimpleTextRun* run = p->AddHyperLinkTextRun(c.bytes, "u");
    EXPECT_EQ(run->GetText().ToStdString(), c.bytes);
    std::vector<std::string> findings = doc.CollectFindings();
    if (c.valid) {
      EXPECT_TRUE(findings.empty()) << c.bytes;
    } else {
      ASSERT_EQ(findings.size(), 1u) << c.bytes;
      EXPECT_EQ(findings[0], "Bad text run! Not valid utf8.");
      EXPECT_THROW(doc.Validate(), BadDocumentException);
    }
  }
}

// Nesting from outside cannot exhaust the stack: the walks refuse it and
// the document still tears down.
TEST(FlowDocumentValidate, DeepNestingIsRefused) {
  SimpleFlowDocument doc;
  iContentNode* n = doc.GetCurrentSection();
  // AddGroup returns the new group, so each round goes one level deeper and the result is a single
  // chain of 5000. Validate, Dump and CloneInto are tried in turn because each of them walks the
  // tree.
  for (int i = 0; i < 5000; ++i) n = n->AddGroup();
  EXPECT_THROW(doc.Validate(), BadDocumentException);
  EXPECT_THROW(doc.Dump(), BadDocumentException);
  SimpleFlowDocument other;
  EXPECT_THROW(doc.GetCurrentSection()->CloneInto(*other.GetBody(), 0, 0, Where(-1)), BadDocumentException);
}

TEST(FlowDocument, DumpNamesKeys) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.NewParagraph();
  p->AppendText("a\tb");
  p->AddHyperLinkTextRun("c", "u");
  std::string dump = doc.Dump();
  // Paragraph ids start at 1 in each document, and text runs are indented below their paragraph,
  // so the leading spaces in the search string matter.
  EXPECT_NE(dump.find("Paragraph Id=1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("    TextRun Text=\"a\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Signal SignalType=SignalTab"), std::string::npos) << dump;
  EXPECT_NE(dump.find("LinkTarget=\"u\""), std::string::npos) << dump;
}

TEST(FlowDocument, CloneAcrossDocuments) {
  SimpleFlowDocument src;
  SimpleParagraph* p = src.NewParagraph();
  // The style belongs to the source document's manager. The clone must get a counterpart in the
  // target's manager, checked below; otherwise it would depend on the lifetime of the source.
  p->SetStyleReference(src.GetStyleManager().CreateParagraphStyle());
  p->AppendText("one\ttwo");
  SimpleBox* box = src.GetCurrentSection()->AddBox();
  box->padding[1] = 40;
  box->AddGroup()->AddParagraph()->AppendText("deep");

  SimpleFlowDocument dst;
  DocumentSection* copy =
      static_cast<DocumentSection*>(src.GetCurrentSection()->CloneInto(*dst.GetBody(), 0, 0, Where(-1)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetParent(), dst.GetBody());
  EXPECT_EQ(dst.GetBody()->LastChild(), copy);
  ASSERT_EQ(copy->CountChildren(), 2);
  auto* cp = static_cast<SimpleParagraph*>(copy->FirstChild());
  EXPECT_EQ(Text(*cp), "one\ttwo");
  EXPECT_EQ(cp->GetStyleReference().GetManager(), &dst.GetStyleManager());
  auto* cbox = static_cast<SimpleBox*>(cp->GetNextSibling());
  EXPECT_EQ(cbox->padding[1], 40);
  EXPECT_EQ(cbox->LastChild(), cbox->FirstChild());
  std::string from = src.Dump(), to = dst.Dump();
  // The target already had a section of its own, so its dump is compared from the second "Section"
  // onwards. Equal remainders show that the copy matches in content and in paragraph ids.
  EXPECT_EQ(from.substr(from.find("Section")), to.substr(to.find("Section", to.find("Section") + 1)));

  // Option 2 copies a paragraph without its children.
  SimpleParagraph* bare = static_cast<SimpleParagraph*>(p->CloneInto(*dst.GetCurrentSection(), 2, 0, Where(-1)));
  EXPECT_EQ(bare->CountChildren(), 0);
}

TEST(FlowDocument, TrackChangesManagerIsMadeOnce) {
  SimpleFlowDocument doc;
  // Find only looks and returns null before first use, so asking whether there are changes does
  // not create a manager. The Get call creates it once and returns the same object afterwards.
  EXPECT_EQ(doc.FindTrackChangesManager(), nullptr);
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  EXPECT_EQ(&doc.GetTrackChangesManager(), &m);
  EXPECT_EQ(doc.FindTrackChangesManager(), &m);
}

// ---- Lists -------------------------------------------------------------------------

StyleRef<iListStyle> MakeListStyle(SimpleFlowDocument& doc) {
  // Builds the three-level style used by the numbering cases. In a format, {n} stands for the
  // current number of level n, written in that level's own number format: level 1 shows "2.a)"
  // from a decimal 2 and a letter a. Level 2 shows only itself and starts at 4, so its first label
  // is "IV". A level must be created before GetLevel is called on it.
  StyleRef<iListStyle> ref = doc.GetStyleManager().CreateListStyle();
  iListStyle* style = ref.Resolve();
  style->GetOrCreateLevel(0).SetNumberFormat(Decimal);
  style->GetLevel(0).SetFormat("{0}.");
  style->GetOrCreateLevel(1).SetNumberFormat(LowerLetter);
  style->GetLevel(1).SetFormat("{0}.{1})");
  style->GetOrCreateLevel(2).SetNumberFormat(UpperRoman);
  style->GetLevel(2).SetNumberingStart(4);
  style->GetLevel(2).SetFormat("{2}");
  return ref;
}

TEST(Lists, IdsAndNumbering) {
  SimpleFlowDocument doc;
  StyleRef<iListStyle> style = MakeListStyle(doc);
  SimpleParagraph* first = doc.NewParagraph();
  Int32 id = first->StartNewList(style);
  EXPECT_EQ(id, 1);
  // A second list takes the next id and keeps its own count; its paragraph lies between the items
  // of the first list and must not disturb them.
  EXPECT_EQ(doc.NewParagraph()->StartNewList(style), 2);

  // Level 2 goes IV, V, then starts again at IV because a level 1 item came between; in the same
  // way level 1 falls back to a after "3.". The last row has restart set and repeats "3.a)" where
  // plain counting would give "3.b)".
  struct Item {
    Int32 level;
    bool restart;
    const char* label;
  } items[] = {
      {0, false, "2."},    {1, false, "2.a)"}, {1, false, "2.b)"}, {2, false, "IV"},  {2, false, "V"},
      {1, false, "2.c)"},  {2, false, "IV"},   {0, false, "3."},   {1, false, "3.a)"}, {1, true, "3.a)"},
  };
  std::vector<SimpleParagraph*> ps;
  for (const Item& it : items) {
    SimpleParagraph* p = doc.NewParagraph();
    p->AttachToList(id, it.level);
    p->GetListItemInfo()->restart = it.restart;
    ps.push_back(p);
  }
  // The restart marks were written straight into the item records, where the list cannot notice
  // them, so it has to be marked dirty before labels are read. The insertion and removal further
  // down need no such call.
  doc.GetListManager().FindList(id)->SetDirty();
  EXPECT_EQ(first->GetListLabel(), "1.");
  for (size_t i = 0; i < ps.size(); ++i) EXPECT_EQ(ps[i]->GetListLabel(), items[i].label) << i;

  // An item inserted in the middle renumbers in document order.
  SimpleParagraph* mid = doc.InsertParagraph(first);
  mid->AttachToList(id, 0);
  EXPECT_EQ(mid->GetListLabel(), "2.");
  EXPECT_EQ(ps[0]->GetListLabel(), "3.");
  // A removed item gives its number back.
  doc.GetCurrentSection()->RemoveChild(mid);
  EXPECT_EQ(ps[0]->GetListLabel(), "2.");
  // A level skipped on the way shows its start value.
  SimpleParagraph* skip = doc.NewParagraph();
  skip->StartNewList(style);
  skip->GetListItemInfo()->level = 2;
  skip->GetListItemInfo()->list->SetDirty();
  EXPECT_EQ(skip->GetListLabel(), "IV");
}

TEST(Lists, HostileStartValuesStayBounded) {
  SimpleFlowDocument doc;
  StyleRef<iListStyle> style = MakeListStyle(doc);
  // The start value is one below the largest Int32. The second item reaches 2147483647 and the
  // third stays there instead of overflowing. The level asks for letters, yet numbers this large
  // are written as digits, which keeps the label short.
  style->GetLevel(0).SetNumberingStart(2147483646);
  style->GetLevel(0).SetNumberFormat(LowerLetter);
  // The helper already gave this level "{0}.", so those parts are cleared before the format
  // without a full stop goes in.
  style->GetLevel(0).ClearFormatParts();
  style->GetLevel(0).SetFormat("{0}");
  SimpleParagraph* a = doc.NewParagraph();
  Int32 id = a->StartNewList(style);
  SimpleParagraph* b = doc.NewParagraph();
  b->AttachToList(id, 0);
  SimpleParagraph* c = doc.NewParagraph();
  c->AttachToList(id, 0);
  EXPECT_EQ(a->GetListLabel(), "2147483646");
  EXPECT_EQ(b->GetListLabel(), "2147483647");
  EXPECT_EQ(c->GetListLabel(), "2147483647");
}

TEST(Lists, CloneKeepsMembership) {
  SimpleFlowDocument src;
  SimpleParagraph* p = src.NewParagraph();
  Int32 id = p->StartNewList(MakeListStyle(src));
  SimpleFlowDocument dst;
  // The target has no lists yet. Cloning the paragraph sets one up there with the same id, and its
  // style resolves through the target's manager, so numbering works without the source document.
  auto* copy = static_cast<SimpleParagraph*>(p->CloneInto(*dst.GetCurrentSection(), 0, 0, Where(-1)));
  ASSERT_NE(copy->GetListItemInfo(), nullptr);
  EXPECT_EQ(copy->GetListItemInfo()->list->GetId(), id);
  EXPECT_EQ(copy->GetListLabel(), "1.");
  EXPECT_EQ(copy->GetListItemInfo()->list->GetListStyle().GetManager(), &dst.GetStyleManager());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(FlowDocumentSerialize, DocumentStylesAndResources) {
  SimpleFlowDocument doc;
  // s1 is used by two paragraphs but must appear among the resources once, as PStyle1, with both
  // referring to it by name. The search for PStyle3 at the end fails the test if a style is
  // written twice.
  StyleRef<iParagraphStyle> s1 = doc.GetStyleManager().CreateParagraphStyle();
  s1->SetFontSize(14);
  StyleRef<iParagraphStyle> s2 = doc.GetStyleManager().CreateParagraphStyle();
  s2->SetFontSize(9);
  DocumentSection* sec = doc.GetCurrentSection();
  sec->AddParagraph(s1)->AppendText("a\tb");
  sec->AddParagraph(s2)->AddHyperLinkTextRun("c", "u");
  sec->AddParagraph(s1);
  sec->GetOrCreateHeaderFooter(1, 1)->AddParagraph()->AppendText("head");
  JsonSerializer json(false, false, true);
  doc.Serialize(json, 0);
  std::string text(json.Flush().Data());
  for (const char* piece : {"\"Document\":{\"Type\":8", "\"Styles\":{\"DefaultTextStyle\"", "\"Resources\":{\"PStyle1\"",
                            "\"PStyle2\":{", "\"Style\":\"PStyle1\"", "\"Style\":\"PStyle2\"", "\"SignalType\":2",
                            "\"HRef\":\"u\"", "\"HeaderFirstPage\":[", "\"Text\":\"head\""}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
  EXPECT_EQ(text.find("PStyle3"), std::string::npos);
}

TEST(FlowDocumentSerialize, DeepNestingIsRefused) {
  SimpleFlowDocument doc;
  iContentNode* n = doc.GetCurrentSection();
  // 400 nested boxes are already too deep for Serialize, a far shorter chain than the 5000 groups
  // used for the other walks.
  for (int i = 0; i < 400; ++i) n = n->AddBox();
  JsonSerializer json(false, false, true);
  EXPECT_THROW(doc.Serialize(json, 0), BadDocumentException);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(Lists, DefaultBulletsAndSkippedItems) {
  SimpleFlowDocument doc;
  StyleRef<iListStyle> style = doc.GetStyleManager().CreateListStyle();
  // The levels are created but given no format or bullet, so labels and fonts must come from the
  // defaults. Levels 1 and 4 both get "o", and level 4 has Courier New; level 2 uses Wingdings.
  for (int i = 0; i < 5; ++i) style->GetOrCreateLevel(i);
  SimpleParagraph* p = doc.NewParagraph();
  Int32 id = p->StartNewList(style);
  SimpleParagraph* q = doc.NewParagraph();
  q->AttachToList(id, 4);
  SimpleParagraph* r = doc.NewParagraph();
  r->AttachToList(id, 1);
  EXPECT_EQ(p->GetListLabel(), "\xEE\xB6\xB7");
  EXPECT_EQ(q->GetListLabel(), "o");
  EXPECT_EQ(style->GetLevel(4).GetParagraphStyle()->GetFontFace(), StringRef("Courier New"));
  EXPECT_EQ(style->GetLevel(2).GetParagraphStyle()->GetFontFace(), StringRef("Wingdings"));
  // Applying again adds nothing.
  doc.GetListManager().FindList(id)->SetDirty();
  EXPECT_EQ(r->GetListLabel(), "o");

  StyleRef<iListStyle> numbered = doc.GetStyleManager().CreateListStyle();
  numbered->GetOrCreateLevel(0).SetOrdered(true);
  numbered->GetLevel(0).SetFormat("{0}.");
  SimpleParagraph* a = doc.NewParagraph();
  Int32 nid = a->StartNewList(numbered);
  SimpleParagraph* b = doc.NewParagraph();
  b->AttachToList(nid);
  SimpleParagraph* c = doc.NewParagraph();
  c->AttachToList(nid);
  // An item with skip_numbering keeps the label it was given and uses up no number, and the hidden
  // item c is not counted either. That is why d, the fourth item, is "2.".
  b->GetListItemInfo()->label = "kept";
  b->GetListItemInfo()->skip_numbering = true;
  c->SetFlags(ElementFlag::kHiddenToo);
  SimpleParagraph* d = doc.NewParagraph();
  d->AttachToList(nid);
  doc.GetListManager().FindList(nid)->SetDirty();
  EXPECT_EQ(a->GetListLabel(), "1.");
  EXPECT_EQ(b->GetListLabel(), "kept");
  EXPECT_EQ(d->GetListLabel(), "2.");
}

TEST(Lists, DisplayTextAndMarkdownLabels) {
  ListItemInfo item;
  // A previous label is shown between tildes without the separator, then the new one between
  // underscores with it. With no previous label, change mark 2 wraps label and separator in tildes
  // as deleted, and mark 0 leaves them plain.
  item.previous_label = "2.";
  item.label = "3.";
  EXPECT_EQ(GetDisplayNumberText(item, StringRef("\t")), "~2.~_3.\t_");
  item.previous_label.clear();
  item.change_mark = 2;
  EXPECT_EQ(GetDisplayNumberText(item, StringRef("\t")), "~3.\t~");
  item.change_mark = 0;
  EXPECT_EQ(GetDisplayNumberText(item, StringRef(" ")), "3. ");

  // The third argument picks the number style: 3 is written "3.", "c." or "iii." for 0, 1 and 7.
  // For unordered items the last argument picks the bullet instead, and the number is ignored. A
  // tab always ends the label in these cases.
  EXPECT_EQ(MarkdownListLabel(true, 3, 0, 0), "3.\t");
  EXPECT_EQ(MarkdownListLabel(true, 3, 1, 0), "c.\t");
  EXPECT_EQ(MarkdownListLabel(true, 3, 7, 0), "iii.\t");
  EXPECT_EQ(MarkdownListLabel(false, 0, 0, 0), "\xE2\x80\xA2\t");
  EXPECT_EQ(MarkdownListLabel(false, 0, 0, 7), "M\t");
}

TEST(Lists, IdsAfterRemoval) {
  SimpleFlowDocument doc;
  SimpleListManager& lists = doc.GetListManager();
  EXPECT_EQ(lists.CreateList(StyleRef<iListStyle>())->GetId(), 1);
  EXPECT_EQ(lists.CreateList(StyleRef<iListStyle>())->GetId(), 2);
  // The id of the removed list is handed out again, so an id kept from before the removal may
  // later name a different list.
  lists.RemoveList(2);
  EXPECT_EQ(lists.CreateList(StyleRef<iListStyle>())->GetId(), 2);
  EXPECT_EQ(lists.FindList(9), nullptr);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// With tracked changes, the numbers after the changes leave out deleted
// items (and the origins of moves) and count inserted ones; an item whose
// number changed keeps the number it had before, deleted items theirs.
TEST(Lists, TrackedChangesNumberAsTheFinalTextStands) {
  SimpleFlowDocument doc;
  StyleRef<iListStyle> style = doc.GetStyleManager().CreateListStyle();
  style->GetOrCreateLevel(0).SetOrdered(true);
  style->GetLevel(0).SetFormat("{0}.");
  style->GetLevel(0).SetSeparator(StringRef(" "));
  DocumentSection* s = doc.GetCurrentSection();
  std::vector<SimpleParagraph*> items;
  for (int i = 0; i < 6; ++i) items.push_back(s->AddParagraph());
  const Int32 id = items[0]->StartNewList(style);
  for (int i = 1; i < 6; ++i) items[i]->AttachToList(id);
  // Reading a label here makes the list compute its numbers before any change exists. The checks
  // below then show that AddChange and RemoveChange bring about a renumbering without SetDirty.
  EXPECT_EQ(items[3]->GetListLabel(), "4.");
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  const iAuthor* ann = m.GetOrAddAuthor(StringRef("Ann"));
  // The second item is deleted, the fourth inserted and the fifth moved away; the other three have
  // no change of their own but may still get a new number.
  m.AddChange(kChangeDeletion, items[1], ann, 1);
  m.AddChange(kChangeInsertion, items[3], ann, 1);
  m.AddChange(kChangeMovedAway, items[4], ann, 1);
  struct Want {
    const char* label;
    const char* marked;
  };
  // Before the changes: 1 2 - 3 4 5; after them: 1 - 2 3 - 4.
  const Want want[] = {{"1.", "1. "}, {"2.", "~2. ~"}, {"2.", "~3.~_2. _"},
                       {"3.", "_3. _"}, {"4.", "~4. ~"}, {"4.", "~5.~_4. _"}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(items[i]->GetListLabel(), want[i].label) << i;
    EXPECT_EQ(items[i]->GetDisplayNumberText(), want[i].marked) << i;
    // With false the marks and the earlier number are left out, leaving just the current label and
    // the level's separator, a space here.
    EXPECT_EQ(items[i]->GetDisplayNumberText(false), std::string(want[i].label) + " ") << i;
  }
  // Without the changes the plain count is back.
  m.RemoveChange(items[1], kChangeDeletion);
  m.RemoveChange(items[3], kChangeInsertion);
  m.RemoveChange(items[4], kChangeMovedAway);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i]->GetDisplayNumberText(), std::to_string(i + 1) + ". ") << i;
}

TEST(Lists, MovedItemsRenumberInDocumentOrder) {
  SimpleFlowDocument doc;
  StyleRef<iListStyle> style = doc.GetStyleManager().CreateListStyle();
  style->GetOrCreateLevel(0).SetOrdered(true);
  style->GetLevel(0).SetFormat("{0}");
  DocumentSection* s = doc.GetCurrentSection();
  SimpleParagraph* a = s->AddParagraph();
  Int32 id = a->StartNewList(style);
  SimpleGroup* g = s->AddGroup();
  SimpleParagraph* b = g->AddParagraph();
  // b sits inside a group but still counts between a and c, so numbering follows the order of the
  // whole tree and not just the section's direct children.
  b->AttachToList(id);
  SimpleParagraph* c = s->AddParagraph();
  c->AttachToList(id);
  EXPECT_EQ(b->GetListLabel(), "2");
  // Moving the group after c makes b the third item.
  EXPECT_TRUE(s->MoveChild(g, s, 0, Where(-1)));
  EXPECT_EQ(a->GetListLabel(), "1");
  EXPECT_EQ(c->GetListLabel(), "2");
  EXPECT_EQ(b->GetListLabel(), "3");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

#include "Layout/FlowDocument/ElementDeserializer.h"

namespace kyv {
namespace Layout {
namespace {

TEST(FlowDocumentSerialize, RecordsRebuildTheTree) {
  SimpleFlowDocument src;
  StyleRef<iListStyle> style = src.GetStyleManager().CreateListStyle();
  DocumentSection* s = src.GetCurrentSection();
  s->name = "Intro";
  s->page_break_type = 3;
  SimpleParagraph* p = s->AddParagraph();
  p->AppendText("a\tb\r\n");
  p->AddHyperLinkTextRun("link", "https://example.org/");
  SimpleDynamicTextRun* d = p->AddDynamicTextRun(PageNum);
  d->SetNumberFormat(3);
  p->AddPositionalTab(2);
  p->StartNewList(style);
  SimpleBox* box = s->AddBox();
  box->padding[2] = 80;
  box->SetFlags(0x1000);
  box->AddGroup()->AddParagraph()->AppendText("deep");

  SimpleFlowDocument dst;
  SimpleGroup* holder = dst.GetCurrentSection()->AddGroup();
  // The reader takes the place of a JSON writer: Serialize feeds it the records and it creates
  // elements below the holder as they arrive, with no text form in between.
  ElementDeserializer reader(*holder);
  src.Serialize(reader, 0);
  // The 13 are the section, its paragraph with four children from "a\tb\r\n", the link, the
  // dynamic run and the positional tab, then the box, its group, the inner paragraph and its run.
  // The outermost document record creates nothing.
  EXPECT_EQ(reader.GetCreatedCount(), 13u);

  std::string from, to;
  SimpleFlowDocument::DumpTree(*s, from);
  ASSERT_NE(holder->FirstChild(), nullptr);
  SimpleFlowDocument::DumpTree(*holder->FirstChild(), to);
  // Both documents number their paragraphs from 1, so the dumps match.
  EXPECT_EQ(from, to);
}

TEST(FlowDocumentSerialize, HostileRecordsAreBounded) {
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetCurrentSection());
  // Records are opened and left unclosed, so depth grows with each round until the reader throws,
  // well before 10000. The reader is then destroyed with those records still open.
  reader.StartObject(StringRef("Document"));
  EXPECT_THROW(
      {
        for (int i = 0; i < 10000; ++i) {
          reader.StartArray(StringRef("Children"));
          reader.StartObject(StringRef(""));
          reader.Put(StringRef("Type"), 8.0);
        }
      },
      BadDocumentException);
  // Unknown classes and wild values are ignored or clamped.
  SimpleFlowDocument other;
  ElementDeserializer r2(*other.GetCurrentSection());
  r2.StartObject(StringRef("Document"));
  r2.StartArray(StringRef("Children"));
  r2.StartObject(StringRef(""));
  // Type 99 matches no element and is skipped without an error, so only the type 39 record counts
  // as created. Its 1e300 and -5 do not fit the fields they are meant for and must not stop the
  // reader.
  r2.Put(StringRef("Type"), 99.0);
  r2.EndObject();
  r2.StartObject(StringRef(""));
  r2.Put(StringRef("Type"), 39.0);
  r2.Put(StringRef("SignalType"), 1e300);
  r2.Put(StringRef("Flags"), -5.0);
  r2.EndObject();
  r2.EndArray();
  r2.EndObject();
  EXPECT_EQ(r2.GetCreatedCount(), 1u);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(FlowDocumentValidate, HeadersAndNoteContentAreChecked) {
  SimpleFlowDocument doc;
  SimpleParagraph* head = doc.GetCurrentSection()->GetOrCreateHeaderFooter(1, 2)->AddParagraph();
  // A nested paragraph without a tab is placed in a header and another in the endnote content, two
  // places outside the body that the check has to reach.
  head->AddParagraph();
  doc.EnsureTrailingSection();  // shares the header: one finding, not two
  SimpleParagraph* note = doc.SpecialEndnoteContent(0)->AddParagraph();
  note->AddParagraph();
  std::vector<std::string> findings = doc.CollectFindings();
  EXPECT_EQ(findings.size(), 1u);  // consecutive equal findings collapse
  try {
    doc.Validate();
    FAIL();
  } catch (const BadDocumentException& e) {
    EXPECT_STREQ(e.GetMessage(), "Have a nested paragraphwithout tabs: malformed flow document");
  }
  SimpleFlowDocument ok;
  // The nested paragraph in the body gives the single finding; the footnote text and the empty box
  // must add none.
  ok.GetCurrentSection()->AddParagraph()->AddParagraph()->AppendText("x");
  ok.SpecialFootnoteContent(2)->AddParagraph()->AppendText("y");
  ok.GetCurrentSection()->AddBox();
  std::vector<std::string> one = ok.CollectFindings();
  ASSERT_EQ(one.size(), 1u);
}

// The structure label of a paragraph: its kind by outline level, its list
// membership, its identifier, and a heading's one-line text.
TEST(ParagraphLabelTest, LabelsNameKindListIdentifierAndHeadingText) {
  SimpleFlowDocument doc;
  auto& styles = doc.GetStyleManager();
  // Makes a fresh style for every call, so setting one outline level cannot affect another
  // paragraph.
  const auto style = [&](Int32 outline) {
    StyleRef<iParagraphStyle> s = styles.CreateParagraphStyle();
    s->SetOutlineLevel(outline);
    return s;
  };
  DocumentSection& section = *doc.GetCurrentSection();
  SimpleParagraph* plain = section.AddParagraph(style(-1));
  plain->AppendText(StringRef("body"));
  // Outline levels count from 0, so 1 gives "H2". Level -1 means body text, and 9 is beyond the
  // heading range, so both give "P" and no text follows the label.
  SimpleParagraph* h2 = section.AddParagraph(style(1));
  h2->AppendText(StringRef("  Two\tWords\n"));
  SimpleParagraph* deep = section.AddParagraph(style(9));
  deep->AppendText(StringRef("too deep"));
  SimpleParagraph* item = section.AddParagraph(style(-1));
  item->AppendText(StringRef("item"));
  StyleRef<iListStyle> bullets = styles.CreateListStyle();
  const Int32 list = item->StartNewList(bullets);
  item->AttachToList(list, 0);
  struct Case {
    SimpleParagraph* p;
    const char* prefix;
    std::string expected;
  };
  // The list part between the two colons is empty for paragraphs outside lists. The prefix goes
  // directly before the kind, and the heading text is trimmed with its tab turned into a space: "
  // Two\tWords\n" becomes "Two Words".
  const Case cases[] = {
      {plain, "", std::string("<<P::") + std::to_string(plain->GetId()) + ">>"},
      {h2, "#", std::string("<<#H2::") + std::to_string(h2->GetId()) + ">>Two Words"},
      {deep, "", std::string("<<P::") + std::to_string(deep->GetId()) + ">>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.p->GetLabelText(StringRef(c.prefix)), c.expected);
  const std::string label = item->GetLabelText();
  // A style without levels is treated as ordered, so the level count is checked before level 0 is
  // read. For an ordered list with id 1 and a paragraph with id 4 the whole label would be
  // "<<P:OL|0_1:4>>", where 0 is the item's level.
  const bool ordered = bullets->GetLevelCount() == 0 || bullets->GetLevel(0).IsOrdered();
  std::string list_part(ordered ? ":OL|0_" : ":UL|0_");
  list_part += std::to_string(list);
  list_part += ':';
  EXPECT_EQ(label, std::string("<<P") + list_part + std::to_string(item->GetId()) + ">>");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
