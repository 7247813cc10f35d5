/*
 * Checks tree walks over one small document: forward and backward in pre-order, with a skip mask,
 * and to a place named by child indices. Most tests build the same Fixture tree, so the expected
 * lists and index paths depend on its exact shape and must change with it. Section iteration, text
 * queries, list labels and rectangle overlap are checked along the way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout/FlowDocument/ElementTreeWalker.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleListStyle.h"

namespace kyv {
namespace Layout {
namespace {

// Section > [P1 > ("a", tab, "b"), Box > [P2 > ("c")], P3]
struct Fixture {
  SimpleFlowDocument doc;
  SimpleParagraph* p1;
  SimpleBox* box;
  SimpleParagraph* p2;
  SimpleParagraph* p3;
  Fixture() {
    DocumentSection* s = doc.GetCurrentSection();
    p1 = s->AddParagraph();
    // One call makes three children: the tab splits the text into a run, a signal and a run.
    p1->AppendText("a\tb");
    box = s->AddBox();
    p2 = box->AddParagraph();
    p2->AppendText("c");
    p3 = s->AddParagraph();
  }
};

// The walker is taken by value, so the caller's own stays where it was. Each element is recorded
// as the first word of its dump, or the whole dump if it has no space.
std::vector<std::string> Visit(ElementTreeWalker w, bool backwards) {
  std::vector<std::string> seen;
  for (; !w.IsEnd(); backwards ? w.Previous() : w.Next()) {
    std::string line;
    w.Current()->DumpSelf(line);
    seen.push_back(line.substr(0, line.find(' ')));
  }
  return seen;
}

TEST(ElementTreeWalker, PreOrderAndSkipKinds) {
  Fixture f;
  std::vector<std::string> all = Visit(ElementTreeWalker(f.doc.GetBody(), 0), false);
  std::vector<std::string> expected = {"Group", "Section", "Paragraph", "TextRun", "Signal", "TextRun",
                                       "Box", "Paragraph", "TextRun", "Paragraph"};
  EXPECT_EQ(all, expected);
  // Boxes are visited but not entered.
  std::vector<std::string> skipped = Visit(ElementTreeWalker(f.doc.GetBody(), 0x800), false);
  // P2 and its run are missing; the last Paragraph is P3.
  std::vector<std::string> expected_skip = {"Group", "Section", "Paragraph", "TextRun", "Signal", "TextRun",
                                            "Box", "Paragraph"};
  EXPECT_EQ(skipped, expected_skip);
}

TEST(ElementTreeWalker, PreviousIsReversePreOrder) {
  Fixture f;
  ElementTreeWalker w = ElementTreeWalker::FromElement(f.p3);
  // The body, the section and the paragraph itself each count.
  EXPECT_EQ(w.Depth(), 3u);
  EXPECT_EQ(w.Parent(), f.doc.GetCurrentSection());
  std::vector<std::string> back = Visit(w, true);
  std::vector<std::string> expected = {"Paragraph", "TextRun", "Paragraph", "Box", "TextRun", "Signal",
                                       "TextRun", "Paragraph", "Section", "Group"};
  EXPECT_EQ(back, expected);
}

TEST(ElementTreeWalker, PathsAndQueries) {
  Fixture f;
  // Section 0, its child 1 (the box), P2, then the run "c"; the trailing -1 leaves the walker
  // there.
  ElementTreeWalker to_c(f.doc.GetBody(), {0, 1, 0, 0, -1}, 0);
  ASSERT_FALSE(to_c.IsEnd());
  EXPECT_EQ(static_cast<SimpleTextRun*>(to_c.Current())->GetText(), StringRef("c"));
  ElementTreeWalker past_run(f.doc.GetBody(), {0, 0, 0, 3}, 0);  // stops at the run
  EXPECT_TRUE(IsA(past_run.Current(), ElementKind::kTextRunTest));
  // The section has children 0 to 2, so index 7 leads to the end.
  EXPECT_TRUE(ElementTreeWalker(f.doc.GetBody(), {0, 7}, 0).IsEnd());
  EXPECT_TRUE(ElementTreeWalker(f.doc.GetBody(), {0, 0, 1, 0}, 0).IsEnd());  // into a signal

  ElementTreeWalker w(f.doc.GetBody(), 0);
  // The calls share one walker and each resumes after the paragraph found before, so their order
  // matters.
  EXPECT_EQ(w.FindNextParagraph(), f.p1);
  EXPECT_EQ(w.FindNextParagraph(), f.p2);
  EXPECT_EQ(w.FindNextParagraph(), f.p3);
  EXPECT_EQ(w.FindNextParagraph(), nullptr);

  DocumentSection* second = f.doc.AddBodySection();
  SectionIterator it(f.doc.GetBody()->FirstChild(), nullptr);
  EXPECT_EQ(it.Next(), f.doc.GetBody()->FirstChild());
  EXPECT_EQ(it.Next(), second);
  EXPECT_EQ(it.Next(), nullptr);

  // The box holds its run only through P2, so the search must go deeper than direct children.
  EXPECT_TRUE(ContainsTextRun(f.box));
  EXPECT_FALSE(ContainsTextRun(f.p3));
  EXPECT_TRUE(ContainsTextRun(f.p1));

  StyleRef<iListStyle> style = f.doc.GetStyleManager().CreateListStyle();
  style->GetOrCreateLevel(0).SetNumberFormat(UpperRoman);
  style->GetLevel(0).SetFormat("{0}. ");
  f.p1->StartNewList(style);
  // The label comes first, and the tab reads as a space.
  EXPECT_EQ(CollectParagraphText(*f.p1), "I. a b");

  struct Case {
    FwipsRect a, b;
    bool overlap;
  } cases[] = {{{0, 0, 10, 10}, {5, 5, 10, 10}, true},
               {{0, 0, 10, 10}, {10, 0, 5, 5}, false},
               {{0, 0, 0, 10}, {0, 0, 10, 10}, false},
               {{2147483600, 0, 2147483647, 10}, {0, 0, 10, 10}, false}};
  for (const Case& c : cases) EXPECT_EQ(RectanglesOverlap(c.a, c.b), c.overlap);
}

// A walk over very deep nesting uses heap, not stack.
TEST(ElementTreeWalker, DeepNesting) {
  SimpleFlowDocument doc;
  iContentNode* n = doc.GetCurrentSection();
  for (int i = 0; i < 20000; ++i) n = n->AddGroup();
  size_t count = 0;
  for (ElementTreeWalker w(doc.GetBody(), 0); !w.IsEnd(); w.Next()) ++count;
  // 20000 groups plus the body and the section.
  EXPECT_EQ(count, 20002u);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
