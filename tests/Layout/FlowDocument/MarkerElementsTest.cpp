// Layout-time elements that take no room: condition markers hide what lies
// between them, comment markers and meta nodes signal, callback elements
// hand placement over, and dynamic content elements fill a group at layout
// time and place it where they stand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/SimpleCommentMarker.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/DynamicMutableElement.h"
#include "Layout/FlowDocument/impl/MutableMarkers.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/ResultBox.h"
#include "FillRecorder.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Layout units in one point; Probe multiplies by it, so a height of 10 becomes 400.
constexpr Int32 kPt = 40;
// Full alpha with no colour. Tests put a small number in the low bits, so kOpaque | 3 identifies
// the third box in the recorded fills.
constexpr UInt32 kOpaque = 0xFF000000;

// Adds a box of a fixed height, given in points, whose background colour serves as its name. The
// order of the fills then tells which boxes were placed and where.
void Probe(iContentNode& node, double h, UInt32 argb) {
  SimpleBox* b = node.AddBox();
  b->fixed_height = static_cast<Fwips>(h * kPt);
  b->background_argb = argb;
}

// Joins the fills of all pages in page order, so a test can compare the sequence without knowing
// where the pages break.
std::vector<UInt32> AllColors(const FillRecorder& out) {
  std::vector<UInt32> c;
  for (size_t p = 0; p < out.pages.size(); ++p)
    for (UInt32 v : out.Colors(p, kOpaque, 0xFFFFFFFF)) c.push_back(v);
  return c;
}

// Lays the whole document out with its default section description and records the output in out.
// The result must be checked before the recorded pages mean anything.
bool Paginate(SimpleFlowDocument& doc, FillRecorder& out) {
  PaginationDescription description(doc.GetDefaultSectionDescription());
  return doc.PaginateAll(description, out, nullptr);
}

// A condition with a fixed answer that counts how often it is asked, which shows whether layout
// evaluates a marker it is currently hiding.
class CountingCondition : public iConditionCallback {
public:
  explicit CountingCondition(bool v) : value(v) {}
  bool Evaluate() const override {
    ++asked;
    return value;
  }
  std::string Describe() const override { return value ? "True" : "False"; }
  bool value;
  // Mutable because Evaluate is const and still has to count.
  mutable int asked = 0;
};

}  // namespace

// In the calls below, marker type 0 starts a condition, 1 switches to its other branch and 2 ends
// it. Boxes 1 to 6 sit before, between and after the markers, so the list of colours shows exactly
// which stretches were hidden. With outer true and inner false, box 3 disappears and box 4 takes
// its place.
TEST(ConditionMarkers, HideOneBranchAndNeverAskWhileHiding) {
  struct Case {
    bool outer, inner;
    std::vector<UInt32> shown;
  };
  const Case cases[] = {
      {true, true, {1, 2, 3, 5, 6}},
      {true, false, {1, 2, 4, 5, 6}},
      // Hidden outer: the inner start is not asked; the switch is not
      // counted, so the inner branch marker and end marker turn it over.
      {false, true, {1, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    DocumentSection& s = *doc.GetCurrentSection();
    // The test keeps its own shared pointers so that the counters can still be read after
    // pagination.
    auto outer = std::make_shared<CountingCondition>(c.outer);
    auto inner = std::make_shared<CountingCondition>(c.inner);
    Probe(s, 10, kOpaque | 1);
    s.AddConditionMarker(0, outer);
    Probe(s, 10, kOpaque | 2);
    s.AddConditionMarker(0, inner);
    Probe(s, 10, kOpaque | 3);
    s.AddConditionMarker(1, nullptr);  // the other branch of the inner one
    Probe(s, 10, kOpaque | 4);
    s.AddConditionMarker(2, nullptr);
    Probe(s, 10, kOpaque | 5);
    s.AddConditionMarker(2, nullptr);
    Probe(s, 10, kOpaque | 6);
    FillRecorder out;
    ASSERT_TRUE(Paginate(doc, out));
    // The table lists plain box numbers; the alpha has to be added to match the colours Probe
    // painted.
    std::vector<UInt32> expected;
    for (UInt32 v : c.shown) expected.push_back(kOpaque | v);
    EXPECT_EQ(AllColors(out), expected) << c.outer << c.inner;
    // Exactly one question when the outer branch is shown: evaluating the marker a second time
    // during layout would fail here just as asking while hidden would.
    EXPECT_EQ(inner->asked, c.outer ? 1 : 0);
  }
}

namespace {

// Fills the group it is given with a one-column table of 100 point boxes, one box in each row. The
// numbering starts at 0x100 so that these colours cannot be confused with the small numbers of the
// surrounding probes. With a count of 0 it still adds a table, but one without rows.
class TableOfContents : public iDynamicContentCallback {
public:
  explicit TableOfContents(int boxes) : m_boxes(boxes) {}
  void CreateContent(SimpleGroup& group) override {
    ++calls;
    SimpleTable* t = group.AddTable();
    t->SetNumColumns(1);
    t->SetColumnWidth(0, WidthSpec{2, 100});
    for (int i = 0; i < m_boxes; ++i) Probe(*t->AddRow()->AddCell(), 100, kOpaque | (0x100 + i));
  }
  int calls = 0;

private:
  int m_boxes;
};

// Comments are reached from the document: markers in the body name a
// comment of the document's manager, which records them, and send their
// signals to the page where they land; a comment node sends its text.
TEST(CommentMarkers, MarkersAndNodesFromTheModelReachThePage) {
  SimpleFlowDocument doc;
  SimpleCommentManager& comments = doc.GetCommentManager();
  // Asking again gives the same manager, so the reference taken above stays the one the markers
  // register with.
  EXPECT_EQ(&doc.GetCommentManager(), &comments);
  // The 3 is the comment's identifier. Markers refer to it by this number alone, so it has to
  // match the calls below.
  CommentBase* comment = comments.CreateComment(comments.GetOrAddAuthor(StringRef("Ann")), 3);
  ASSERT_NE(comment, nullptr);
  comment->GetContent()->AddParagraph()->AppendText(StringRef("Check this"));
  DocumentSection& section = *doc.GetCurrentSection();
  // The last argument tells the two ends apart: false marks the start of the commented range, true
  // its end.
  SimpleCommentMarker* start = section.AddCommentMarker(3, false);
  Probe(section, 20, kOpaque);
  SimpleCommentMarker* end = section.AddCommentMarker(3, true);
  SimpleCommentNode* node = section.AddCommentNode(StringRef("{{Meta}}note"));
  // A marker for a comment the manager does not hold stands alone.
  section.AddCommentMarker(99, false);
  // Markers inside a paragraph's text take no room in its line.
  SimpleParagraph* text = section.AddParagraph();
  // The markers are added between the two pieces of text, so the second piece, "inside", is the
  // commented range.
  text->AppendText(StringRef("before "));
  text->AddCommentMarker(3, false);
  text->AppendText(StringRef("inside"));
  text->AddCommentMarker(3, true);
  ASSERT_TRUE(start && end && node);
  // Two markers from the section and two from the paragraph, in the order they were added. The
  // marker for 99 is not among them.
  EXPECT_EQ(comment->GetMarkers().size(), 4u);
  EXPECT_EQ(comment->GetMarkers()[0], start);
  EXPECT_EQ(comment->GetMarkers()[1], end);
  EXPECT_EQ(comment->GetText(), "Check this");

  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  // Stops the test before pages[0] is read from an empty list.
  ASSERT_FALSE(out.pages.empty());
  const std::vector<std::string>& signals = out.pages[0].signals;
  const auto has = [&](const char* text) { return std::find(signals.begin(), signals.end(), text) != signals.end(); };
  EXPECT_TRUE(has("{{CommentMarkerStart}}3"));
  EXPECT_TRUE(has("{{CommentMarkerEnd}}3"));
  EXPECT_TRUE(has("{{CommentMarkerStart}}99"));
  EXPECT_TRUE(has("{{Meta}}note"));
  // One start from the section and one from inside the paragraph, so markers in running text
  // signal just as those between blocks do.
  EXPECT_EQ(std::count(signals.begin(), signals.end(), std::string("{{CommentMarkerStart}}3")), 2);
  EXPECT_EQ(std::count(signals.begin(), signals.end(), std::string("{{CommentMarkerEnd}}3")), 2);

  // Their records: the marker's type and identifier, the node's text.
  JsonSerializer json(false, false, true);
  doc.Serialize(json, 0);
  const std::string record(json.Flush().Data());
  // Searches for fragments instead of comparing the whole record, so unrelated fields can change
  // without breaking the test.
  for (const char* expected : {"\"Type\":\"CommentMarkerStart\",\"Id\":3", "\"Type\":\"CommentMarkerEnd\",\"Id\":3",
                               "\"Comment\":\"{{Meta}}note\""})
    EXPECT_NE(record.find(expected), std::string::npos) << expected << " in " << record;
  // Read back, the markers name the same comment at the same places.
  BinaryKeyValueSerializer records;
  // The document is written as key-value records and replayed into a reader that builds elements
  // in the body of a second, empty document.
  doc.Serialize(records, 0);
  SimpleFlowDocument read;
  ElementDeserializer reader(*read.GetBody());
  records.Replay(reader);
  const std::string dump = read.Dump();
  EXPECT_NE(dump.find("CommentMarkerStart Id=3"), std::string::npos) << dump;
  EXPECT_NE(dump.find("CommentMarkerEnd Id=3"), std::string::npos) << dump;
  // A copy in another document keeps what it names.
  SimpleFlowDocument other;
  // No comment 3 was created in the target document, yet the copy keeps the identifier and its end
  // role.
  auto* copy = static_cast<SimpleCommentMarker*>(end->CloneInto(*other.GetCurrentSection(), 0, 0, Where(-1)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetCommentId(), 3);
  EXPECT_TRUE(copy->IsEnd());
}

}  // namespace

TEST(DynamicContent, ProviderFillsAGroupPlacedWhereTheElementStands) {
  SimpleFlowDocument doc;
  DocumentSection& s = *doc.GetCurrentSection();
  Probe(s, 100, kOpaque | 1);
  // Twelve boxes of 100 points. The test holds the pointer to read the call count afterwards.
  auto toc = std::make_shared<TableOfContents>(12);  // 1200 pt: over two pages
  s.AddDynamicContentElement(toc);
  Probe(s, 10, kOpaque | 2);
  // A provider that adds an empty table and a missing provider must both leave nothing behind, so
  // box 3 follows box 2 directly in the expected colours.
  s.AddDynamicContentElement(std::make_shared<TableOfContents>(0));
  s.AddDynamicContentElement(nullptr);
  Probe(s, 10, kOpaque | 3);
  FillRecorder out;
  ASSERT_TRUE(Paginate(doc, out));
  std::vector<UInt32> expected{kOpaque | 1};
  for (UInt32 i = 0; i < 12; ++i) expected.push_back(kOpaque | (0x100 + i));
  expected.push_back(kOpaque | 2);
  expected.push_back(kOpaque | 3);
  EXPECT_EQ(AllColors(out), expected);
  // The content is split over several pages, but the provider is asked only once; asking again
  // would build it twice.
  EXPECT_EQ(toc->calls, 1);
  EXPECT_GE(out.pages.size(), 3u);
}

TEST(MarkerElements, CommentsOpenAndSignalMetaNodesSignalCallbacksTakeOver) {
  // Each object here is built on the one before it: the store writes to the sink, the core uses
  // the store and the context uses the core. They are destroyed in reverse, so the order of
  // declaration matters.
  NullContentStream sink;
  PromiseStream store(&sink, nullptr);
  PaginationContextCore core(&store);
  PaginationCtx ctx(core);

  // The trailing 1 is the marker's second flag, which must turn up in the open comment's record as
  // second.
  MutableCommentMarker* start = NewPooledElement<MutableCommentMarker>(ctx, nullptr, 5, false, UInt8{1});
  ResultBox box(store, nullptr);
  start->PlaceContent(ctx, box);
  ASSERT_EQ(core.m_open_comments.size(), 1u);
  EXPECT_EQ(core.m_open_comments[0].id, 5);
  EXPECT_EQ(core.m_open_comments[0].second, 1);
  EXPECT_EQ(box.m_element, start);
  start->PlaceContent(ctx, box);
  EXPECT_EQ(core.m_open_comments.size(), 1u);  // already open
  // The clone starts with the second flag cleared although the original has it set to 1.
  auto* copy = static_cast<MutableCommentMarker*>(start->Clone(ctx, nullptr));
  EXPECT_EQ(copy->m_second_flag, 0);
  // Inversion swaps the roles: the start marker for 9 leaves the list alone, and the end marker
  // for 9 adds an entry with is_end set. The list then holds 5 and 9.
  core.m_comment_inversion = true;
  MutableCommentMarker* other = NewPooledElement<MutableCommentMarker>(ctx, nullptr, 9, false, UInt8{0});
  other->PlaceContent(ctx, box);
  EXPECT_EQ(core.m_open_comments.size(), 1u);  // inverted: a start opens nothing
  MutableCommentMarker* end = NewPooledElement<MutableCommentMarker>(ctx, nullptr, 9, true, UInt8{0});
  end->PlaceContent(ctx, box);
  EXPECT_EQ(core.m_open_comments.size(), 2u);
  EXPECT_EQ(core.m_open_comments[1].is_end, 1);
  // Closing 5 leaves only the entry for 9.
  core.SetCommentOpen(5, false);
  EXPECT_EQ(core.m_open_comments.size(), 1u);
  // Measuring passes leave no trace.
  PaginationCtx measuring = ctx;
  // The bit is set on a copy of the context, so ctx itself stays in normal placing mode for the
  // elements further down.
  measuring.m_state[0] |= 0x400000;
  MutableCommentMarker* quiet = NewPooledElement<MutableCommentMarker>(measuring, nullptr, 77, false, UInt8{0});
  quiet->PlaceContent(measuring, box);
  EXPECT_EQ(core.m_open_comments.size(), 1u);

  MutableMetaNode* meta = NewPooledElement<MutableMetaNode>(ctx, nullptr, StringRef("{{Meta}}"));
  ResultBox meta_box(store, nullptr);
  meta->PlaceContent(ctx, meta_box);
  // Compares the whole flag word, so a meta node may set no flag besides the zero-size one.
  EXPECT_EQ(meta_box.m_flags, static_cast<UInt32>(ZeroSizeContent));

  MutableCallbackElement* none = NewPooledElement<MutableCallbackElement>(ctx, nullptr, nullptr);
  ResultBox untouched(store, nullptr);
  // A flag is put in beforehand so that any write to the box would show. Without a callback, both
  // the flags and the empty element pointer must stay as they are.
  untouched.m_flags = PlacedLine;
  none->PlaceContent(ctx, untouched);
  EXPECT_EQ(untouched.m_flags, static_cast<UInt32>(PlacedLine));
  EXPECT_EQ(untouched.m_element, nullptr);
  struct Callback : iContentPlacementCallback {
    ResultBox& Place(PaginationCtx&, iConstElement*, ResultBox& b) override {
      ++placed;
      b.m_flags = ZeroSizeContent | PlacedLine;
      return b;
    }
    int placed = 0;
  };
  auto cb = std::make_shared<Callback>();
  MutableCallbackElement* with = NewPooledElement<MutableCallbackElement>(ctx, nullptr, cb);
  ResultBox cb_box(store, nullptr);
  with->PlaceContent(ctx, cb_box);
  EXPECT_EQ(cb->placed, 1);
  // The callback sets only the flags, so it is PlaceContent that records the element in the box.
  EXPECT_EQ(cb_box.m_element, with);
}
