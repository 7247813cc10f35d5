/*
 * Checks a flow document from the outside: its interfaces, embedded fonts and substitutes,
 * numbered content roots, change listeners, child iteration, node splitting and random change
 * flags. Each test builds its own SimpleFlowDocument, drives it through public calls and reads the
 * result back from the tree or from a lookup, so the order of calls within a test is part of what
 * it checks. Of the variables here only g_probes outlives a test, which is why its user resets it
 * before counting. Texts turns a node's children into strings so that split results can be
 * compared as lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/NodeIterator.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "tests/Layout/FlowDocument/LayoutAssert.h"

namespace kyv {
namespace Layout {
namespace {

TEST(FlowDocumentInterface, ConvertersHoldTheDocumentThroughItsInterfaces) {
  auto owned = std::make_shared<SimpleFlowDocument>();
  // Both pointers hold the same object, so a change made through the interface can be read back
  // through the concrete class.
  std::shared_ptr<iFlowDocument> doc = owned;
  // The stored sizes are whole numbers at 2880 units to the inch, rounded to the nearest: 8.27 *
  // 2880 = 23817.6 gives 23818, and 11.69 * 2880 = 33667.2 gives 33667.
  doc->SetPageSize(8.27, 11.69);
  EXPECT_EQ(owned->GetDefaultSectionDescription().page_width, 23818);
  EXPECT_EQ(owned->GetDefaultSectionDescription().page_height, 33667);
  doc->BeginWordProcessingMode();
  // Ending a mode that was not begun must not disturb the current one; the mode is still 1
  // afterwards.
  doc->EndSpreadsheetMode();
  EXPECT_EQ(doc->GetMode(), 1);
  SimpleParagraph* p = doc->NewParagraph();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetParent(), doc->GetCurrentSection());
  // The default locale also has to reach the default paragraph style, which is read back two lines
  // below.
  doc->SetDefaultLocale(StringRef("de-AT"));
  EXPECT_EQ(doc->GetDefaultLocale(), StringRef("de-AT"));
  EXPECT_EQ(doc->GetDefaultParagraphStyle()->GetLocale(), StringRef("de-AT"));
  // Each interface reaches the other.
  iResourceProvider* provider = doc->GetResourceProvider();
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->GetDocument(), doc.get());
  // The Get form only looks, and finds nothing because no content was created for type 1. The form
  // without Get checks its range, so 3 is the first value it refuses.
  EXPECT_EQ(doc->GetSpecialFootnoteContent(1), nullptr);
  EXPECT_LAYOUT_ASSERT(doc->SpecialFootnoteContent(3), "type >= 0 && type < 3");
  std::string value;
  EXPECT_FALSE(doc->LookupNamedValue(StringRef("k"), value));
  doc->SetNamedValue(StringRef("k"), StringRef("v"));
  EXPECT_TRUE(doc->LookupNamedValue(StringRef("k"), value));
  EXPECT_EQ(value, "v");
  doc->SetDocumentName(StringRef("report.docx"));
  EXPECT_EQ(doc->GetDocumentName(), StringRef("report.docx"));
}

// The key's style adds 1 for bold and 2 for italic. With the bold flag set, "Arial Bold" loses its
// suffix and becomes "Arial" with style 1. "Foo Semibold" keeps its name but drops the bold bit,
// giving 0, while "Bar ExtraBold" keeps both name and bits, 1 + 2 = 3. "Arial BOLD" is asked for
// without the bold flag and stays as it is.
TEST(FlowDocumentInterface, EmbeddedFontKeysFollowTheNameRules) {
  SimpleFlowDocument doc;
  const std::vector<UInt8> bytes = {1, 2, 3};
  struct Case {
    const char* family;
    bool bold, italic;
    const char* key_family;
    UInt32 key_style;
  };
  const Case cases[] = {
      {"Arial Bold", true, false, "Arial", 1},       {"Foo Semibold", true, false, "Foo Semibold", 0},
      {"Bar ExtraBold", true, true, "Bar ExtraBold", 3}, {"Plain", false, true, "Plain", 2},
      {"Arial BOLD", false, false, "Arial BOLD", 0},
  };
  // All cases go into one document, so the list grows with each pass and the search has to accept
  // a match at any position.
  for (const Case& c : cases) {
    EXPECT_NE(doc.AddEmbeddedFont(StringRef(c.family), c.bold, c.italic, bytes), nullptr) << c.family;
    std::vector<iFlowDocument::EmbeddedFontEntry> all;
    doc.GetAllEmbeddedFonts(all);
    bool found = false;
    for (const auto& e : all) found = found || (e.key.family == c.key_family && e.key.style == c.key_style);
    EXPECT_TRUE(found) << c.family;
  }
  // Lookups are exact, by the key's name and flags.
  EXPECT_NE(doc.GetEmbeddedFont(StringRef("Arial"), true, false), nullptr);
  // The name used for adding no longer finds the font, since it was filed under "Arial". The next
  // line shows that case counts as well.
  EXPECT_EQ(doc.GetEmbeddedFont(StringRef("Arial Bold"), true, false), nullptr);
  EXPECT_EQ(doc.GetEmbeddedFont(StringRef("arial"), true, false), nullptr);
  EXPECT_NE(doc.FindEmbeddedFont(StringRef("Arial"), true, false), nullptr);
  EXPECT_EQ(doc.GetEmbeddedFontFamilies(StringRef("Arial"), true, false), std::vector<std::string>{"Arial"});

  // Without bytes: missing, empty, and later lookups find nothing to use.
  EXPECT_EQ(doc.AddEmbeddedFont(StringRef("Hollow"), false, false, {}), nullptr);
  EXPECT_TRUE(doc.IsMissingFont(StringRef("Hollow"), false, false));
  EXPECT_EQ(doc.GetEmbeddedFont(StringRef("Hollow"), false, false), nullptr);
  // The two lookups differ here: Find returns the record kept for a font without bytes, marked
  // kEmpty, while Get returns null for it. A caller of Find therefore has to look at the flags
  // before using the data.
  const EmbeddedFont* hollow = doc.FindEmbeddedFont(StringRef("Hollow"), false, false);
  ASSERT_NE(hollow, nullptr);
  EXPECT_NE(hollow->flags & EmbeddedFont::kEmpty, 0u);
}

// A probe that knows two installed families and counts its calls.
int g_probes = 0;
bool CountingProbe(const std::string& family) {
  ++g_probes;
  return family == "Installed" || family == "Twin";
}

// A substitute stands in for a family only in the styles the document does
// not carry, and only where the system lacks the family and the substitute
// is carried or installed.
TEST(FlowDocumentInterface, FontSubstitutesApplyToMissingStylesOnly) {
  SimpleFlowDocument doc;
  doc.SetFamilyProbe(&CountingProbe);
  const std::vector<UInt8> bytes = {1, 2, 3};
  doc.AddEmbeddedFont(StringRef("Heavyset"), true, false, bytes);
  doc.AddEmbeddedFont(StringRef("Carried Alt"), false, true, bytes);
  doc.SetFontSubstitute(StringRef("Heavyset"), StringRef("Twin"));
  doc.SetFontSubstitute(StringRef("Installed"), StringRef("Twin"));
  doc.SetFontSubstitute(StringRef("Missing"), StringRef("Twin"));
  doc.SetFontSubstitute(StringRef("Missing Too"), StringRef("Nowhere"));
  doc.SetFontSubstitute(StringRef("Third"), StringRef("Carried Alt"));
  struct Case {
    const char* family;
    bool bold, italic;
    const char* expected;  // empty: the family is asked for by its own name
  };
  for (const Case& k : {Case{"Heavyset", true, false, ""}, Case{"Heavyset", false, false, "Twin"},
                        Case{"heavyset", false, true, "Twin"}, Case{"Installed", false, false, ""},
                        Case{"Missing", true, true, "Twin"}, Case{"Missing Too", false, false, ""},
                        Case{"Third", false, false, "Carried Alt"}, Case{"Unlisted", false, false, ""}}) {
    SCOPED_TRACE(std::string(k.family) + (k.bold ? " bold" : "") + (k.italic ? " italic" : ""));
    EXPECT_EQ(doc.ResolveFontSubstitute(StringRef(k.family), k.bold, k.italic, nullptr).ToStdString(), k.expected);
  }
}

// Registering a large font table probes nothing; only the families asked
// for are probed, each once, however often they are asked for.
TEST(FlowDocumentInterface, FontSubstitutesAreProbedOnlyWhenUsed) {
  SimpleFlowDocument doc;
  doc.SetFamilyProbe(&CountingProbe);
  // The counter is global and other tests use the same probe, so it has to start from zero here.
  g_probes = 0;
  for (int i = 0; i < 10000; ++i)
    doc.SetFontSubstitute(StringRef("Family " + std::to_string(i)), StringRef("Twin"));
  EXPECT_EQ(g_probes, 0);
  // Three families over 100 rounds make 300 lookups, alternating between bold and regular. The
  // probe count must not grow with the rounds or with the change of style.
  for (int round = 0; round < 100; ++round)
    for (const char* family : {"Family 1", "Family 5000", "Family 9999"})
      EXPECT_EQ(doc.ResolveFontSubstitute(StringRef(family), round % 2 == 0, false, nullptr).ToStdString(), "Twin");
  // The family and its substitute, for each of the three.
  EXPECT_LE(g_probes, 6);
}

TEST(FlowDocumentInterface, ContentRootsListSharedHeadersOnce) {
  SimpleFlowDocument doc;
  DocumentSection* first = doc.GetCurrentSection();
  DocumentSection* header = first->GetOrCreateHeaderFooter(1, 1);
  DocumentSection* footer = first->GetOrCreateHeaderFooter(2, 3);
  DocumentSection* second = doc.AddBodySection();
  // Both sections now refer to the same header and footer; a walk that simply went section by
  // section would list them twice.
  second->ShareHeadersFootersOf(*first);
  std::vector<iContentNode*> roots;
  doc.GetContentRoots(roots);
  EXPECT_EQ(roots, (std::vector<iContentNode*>{doc.GetBody(), header, footer}));
  SimpleGroup* note = doc.SpecialEndnoteContent(2);
  // The vector still holds the three roots of the previous call. The expected four entries show
  // that the call replaces the contents and does not append.
  doc.GetAllContentRoots(roots);
  EXPECT_EQ(roots, (std::vector<iContentNode*>{doc.GetBody(), header, footer, note}));
}

TEST(FlowDocumentInterface, ContentRootNumbers) {
  SimpleFlowDocument doc;
  // The body has the fixed number 0 and no resource record, which is why GetResource(0) is null
  // further down.
  EXPECT_EQ(doc.GetNodeResourceNumber(doc.GetBody()), 0);
  EXPECT_EQ(doc.GetNodeResourceNumber(doc.GetCurrentSection()), -1);  // has a parent
  EXPECT_EQ(doc.GetNodeResource(doc.GetBody()), nullptr);
  DocumentSection* header = doc.GetCurrentSection()->GetOrCreateHeaderFooter(1, 3);
  SimpleGroup* note = doc.SpecialFootnoteContent(0);
  // Asking for the number does not assign one. GetNodeResource does, counting from 1 in the order
  // of first requests: the header gets 1, the note 2, and asking again returns the same record.
  EXPECT_EQ(doc.GetNodeResourceNumber(header), -1);  // none asked for yet
  auto a = doc.GetNodeResource(header);
  auto b = doc.GetNodeResource(note);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->number, 1);
  EXPECT_EQ(b->number, 2);
  EXPECT_EQ(doc.GetNodeResource(header), a);
  EXPECT_EQ(doc.GetNodeResourceNumber(note), 2);
  EXPECT_EQ(doc.GetResource(2)->node, note);
  EXPECT_EQ(doc.GetResource(0), nullptr);
  EXPECT_EQ(doc.GetResource(9), nullptr);
  // A destroyed root gives its number up; the record no longer points at it.
  SimpleGroup* loose = doc.New<SimpleGroup>(nullptr, &doc);
  auto c = doc.GetNodeResource(loose);
  EXPECT_EQ(c->number, 3);
  SimpleFlowDocument::DestroyElement(loose);
  EXPECT_EQ(c->node, nullptr);
  EXPECT_EQ(doc.GetResource(3), nullptr);
  // Number 3 is free again and goes to the next root that asks, even though c still holds the old
  // record. A number therefore identifies a root only while that root lives.
  EXPECT_EQ(doc.GetNodeResource(doc.New<SimpleGroup>(nullptr, &doc))->number, 3);
}

// Keeps what it hears in order of arrival. The element pointers are meant for comparison only,
// since an element may be gone once the call has returned.
struct RecordingListener : iResourceChangeListener {
  std::vector<const iContentElement*> removed;
  std::vector<std::pair<const iContentElement*, const iContentElement*>> copied;
  std::vector<Int32> values;
  void OnElementRemoved(iContentElement* e) override { removed.push_back(e); }
  void OnElementCopied(const iContentElement* s, iContentElement* c) override { copied.emplace_back(s, c); }
  void OnResourceNotification(Int32 v) override { values.push_back(v); }
};

TEST(FlowDocumentInterface, ListenersHearRemovalsInOrder) {
  // The listeners are declared outside the inner block so that they outlive the document and can
  // still be examined after its teardown.
  RecordingListener one, two;
  {
    SimpleFlowDocument doc;
    doc.AddResourceListener(&one);
    doc.AddResourceListener(&two);
    // A second registration is kept, not merged: two removed elements times two registrations make
    // four calls for one, against two calls for the other listener.
    doc.AddResourceListener(&one);
    SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
    p->AppendText("ab");
    // Fetched before the removal, because the paragraph should not be walked afterwards.
    const iContentElement* run = p->FirstChild();
    doc.GetCurrentSection()->RemoveChild(p);
    // The paragraph and its run, each heard by every registration.
    ASSERT_EQ(one.removed.size(), 4u);
    EXPECT_EQ(one.removed[0], p);
    EXPECT_EQ(one.removed[1], p);
    EXPECT_EQ(one.removed[2], run);
    EXPECT_EQ(two.removed.size(), 2u);
    // One call drops both registrations of this listener; with one left over, the 7 sent next
    // would show up in its values.
    doc.RemoveResourceListener(&one);
    doc.NotifyResource(7);
    doc.NotifyElementCopied(nullptr, nullptr);
    EXPECT_TRUE(one.values.empty());
    EXPECT_EQ(two.values, std::vector<Int32>{7});
    EXPECT_EQ(two.copied.size(), 1u);
    // Emptied so that anything found after the block can only come from the destructor.
    two.removed.clear();
  }
  // The document's own teardown is not announced.
  EXPECT_TRUE(two.removed.empty());
}

TEST(NodeIterator, WalksChildrenWithPositions) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  // The tab becomes a child of its own between the two texts, which gives positions 0 to 2 but
  // only two text children.
  p->AppendText("a\tb");
  std::vector<Int32> positions;
  for (NodeIterator it = p->ChildrenBegin(); it != p->ChildrenEnd(); ++it) {
    positions.push_back(it.GetPosition());
    EXPECT_EQ(it->GetParent(), p);
  }
  EXPECT_EQ(positions, (std::vector<Int32>{0, 1, 2}));
  int count = 0;
  for (iContentElement& c : Children(*p)) count += c.IsText() ? 1 : 0;
  EXPECT_EQ(count, 2);
  NodeIterator end = p->ChildrenEnd();
  // The end iterator points at no element, so dereferencing, member access and advancing must each
  // stop at an assertion. A loop has to compare with the end before it touches the element.
  EXPECT_LAYOUT_ASSERT((void)*end, "cannot dereference non valid iterator");
  EXPECT_LAYOUT_ASSERT((void)end->GetFlags(), "m_current");
  EXPECT_LAYOUT_ASSERT(++end, "m_current");
  SimpleGroup* empty = doc.GetCurrentSection()->AddGroup();
  EXPECT_EQ(empty->ChildrenBegin(), empty->ChildrenEnd());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Lists the direct children in order. The kind is checked before the cast; a child that is not a
// text run shows up as "<signal>", so "a\tb" reads as a, <signal>, b.
std::vector<std::string> Texts(const iContentNode& n) {
  std::vector<std::string> out;
  for (const iContentElement* c = n.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsA(c, ElementKind::kSimpleTextRun))
      out.push_back(static_cast<const SimpleTextRun*>(c)->GetText().ToStdString());
    else
      out.push_back("<signal>");
  }
  return out;
}

TEST(ContentNodeSplit, TheCopyTakesTheChildrenAfterTheSplitPoint) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  SimpleParagraph* p = s->AddParagraph();
  p->AppendText("a\tb");
  SimpleParagraph* after = s->AddParagraph();
  std::vector<Int32> path;
  // Mode 0 splits before the child with the given index: with index 1, p keeps child 0 and the new
  // paragraph takes the tab and "b".
  iContentNode* half = p->SplitAt(0, Where(1), 0, &path);
  ASSERT_NE(half, p);
  EXPECT_TRUE(IsA(half, ElementKind::kParagraph));
  EXPECT_EQ(Texts(*p), std::vector<std::string>{"a"});
  EXPECT_EQ(Texts(*half), (std::vector<std::string>{"<signal>", "b"}));
  // The cut has to repair both ends of the chain. A stale last child or sibling link would let a
  // walk over p run on into the nodes that moved.
  EXPECT_EQ(p->LastChild(), p->FirstChild());
  EXPECT_EQ(p->FirstChild()->GetNextSibling(), nullptr);
  for (const iContentElement* c = half->FirstChild(); c != nullptr; c = c->GetNextSibling())
    EXPECT_EQ(c->GetParent(), half);
  // The new half goes directly behind the node it came from, ahead of the siblings that followed
  // it, so the reading order is kept.
  EXPECT_EQ(p->GetNextSibling(), half);
  EXPECT_EQ(half->GetNextSibling(), after);
  EXPECT_EQ(path, (std::vector<Int32>{0, 0, 0}));  // section 0, paragraph 0, after child 0
  EXPECT_NO_THROW(doc.Validate());
}

TEST(ContentNodeSplit, NothingToSplitLeavesTheNodeUnlessForced) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  SimpleBox* box = s->AddBox();
  box->padding[1] = 40;
  SimpleParagraph* a = box->AddParagraph();
  SimpleParagraph* b = box->AddParagraph();
  EXPECT_EQ(box->SplitAt(2, Where(b)), box);                 // after the last child: nothing moves
  EXPECT_EQ(box->SplitAt(1, Where()), box);                  // before no child: after the last
  EXPECT_EQ(box->SplitAt(0, Where(0)), box);                 // before the first: nothing stays
  EXPECT_EQ(box->SplitAt(7, Where(0)), box);                 // unknown mode
  // The section's first child is the box itself, so it is no child of the box and gives no split
  // point.
  EXPECT_EQ(box->SplitAt(2, Where(s->FirstChild())), box);  // not a child
  EXPECT_EQ(box->CountChildren(), 2);
  EXPECT_EQ(s->CountChildren(), 1);

  // The third argument forces the split even when one side ends up empty. Here nothing follows b,
  // so the copy has no children but still carries the padding set above.
  iContentNode* empty = box->SplitAt(2, Where(b), 1);
  ASSERT_NE(empty, box);
  EXPECT_EQ(empty->FirstChild(), nullptr);
  EXPECT_EQ(static_cast<SimpleBox*>(empty)->padding[1], 40);  // the structure is copied
  // The opposite extreme: splitting before child 0 hands a and b to the copy and leaves the box
  // empty but in place. With the empty copy made before, the section now has three children.
  iContentNode* all = box->SplitAt(0, Where(0), 1);
  EXPECT_EQ(box->FirstChild(), nullptr);
  EXPECT_EQ(box->LastChild(), nullptr);
  EXPECT_EQ(all->FirstChild(), a);
  EXPECT_EQ(all->LastChild(), b);
  EXPECT_EQ(s->CountChildren(), 3);
  // The body's sections have no parent above the body: the body itself
  // cannot split.
  EXPECT_EQ(doc.GetBody()->SplitAt(0, Where(0), 1), doc.GetBody());
  EXPECT_NO_THROW(doc.Validate());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Twenty paragraphs with three runs each give 60 flags, written as a string of 0 and 1 so that two
// documents can be compared at once.
TEST(FlowDocumentInterface, RandomChangeFlagsAreRepeatable) {
  auto build = [](SimpleFlowDocument& doc) {
    for (int i = 0; i < 20; ++i) doc.GetCurrentSection()->AddParagraph()->AppendText("x\ty");
    for (iContentElement* c = doc.GetCurrentSection()->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
      // Clears the marks on the paragraph, and below on its runs, so that a later 1 can only come
      // from the call under test.
      c->ClearFlags(0xFFFF);
      for (iContentElement* r = c->AsContentNode()->FirstChild(); r != nullptr; r = r->GetNextSibling())
        r->ClearFlags(0xFFFF);
    }
  };
  auto flags = [](SimpleFlowDocument& doc) {
    std::string out;
    for (iContentElement* c = doc.GetCurrentSection()->FirstChild(); c != nullptr; c = c->GetNextSibling())
      for (iContentElement* r = c->AsContentNode()->FirstChild(); r != nullptr; r = r->GetNextSibling())
        out += (r->GetFlags() & ElementFlag::kChanged) != 0 ? '1' : '0';
    return out;
  };
  SimpleFlowDocument a, b;
  build(a);
  build(b);
  const UInt32 before = a.GetChangeCounter();
  // With 0 as the second argument nothing is marked, and the change counter must stay where it
  // was.
  a.FlagRandomElementsChanged(7, 0);
  EXPECT_EQ(a.GetChangeCounter(), before);
  EXPECT_EQ(flags(a), std::string(60, '0'));
  a.FlagRandomElementsChanged(7, 5);
  b.FlagRandomElementsChanged(7, 5);
  EXPECT_EQ(flags(a), flags(b));
  // Without this check the comparison above would also pass if neither document had been marked at
  // all.
  EXPECT_NE(flags(a), std::string(60, '0'));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
