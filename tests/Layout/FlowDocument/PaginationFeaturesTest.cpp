#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"

namespace kyv {
namespace Layout {
namespace {

constexpr Int32 kPt = 40;

// The text of each page as lines, read from the glyphs' characters and
// ordered by baseline, then across.
class TextPages : public NullContentStream {
public:
  struct Run {
    Int32 y, x;
    std::string text;
    Int32 size;  // 1/40 pt
  };
  std::vector<std::vector<Run>> pages;
  Int32 pos[2] = {0, 0};

  void BeginPage(Int32, Int32) override {
    pages.emplace_back();
    pos[0] = pos[1] = 0;
  }
  void MoveBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void LineBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void SetTextStyle(const TextStyleRecord& s) override { size = s.size; }
  Int32 size = 0;
  // Clipping paths set (their unit counts; 0 removes the clip), per page.
  std::vector<std::vector<UInt32>> clips;
  void SetClipPath(const uStreamContent*, UInt32 count) override {
    clips.resize(pages.size());
    clips.back().push_back(count);
  }
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override {
    if (count == 0) return;
    Run run{pos[1], pos[0] + glyphs[0].x, std::string(), size};
    for (UInt32 i = 0; i < count; ++i) Utf8Append(run.text, static_cast<UInt32>(glyphs[i].code));
    pages.back().push_back(std::move(run));
  }

  // Lines of a page: runs on one baseline joined by spaces, top to bottom.
  std::vector<std::string> Lines(size_t page) const {
    std::vector<Run> runs = pages[page];
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    std::vector<std::string> lines;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (i == 0 || runs[i].y != runs[i - 1].y) {
        lines.emplace_back();
      } else {
        lines.back() += ' ';
      }
      lines.back() += runs[i].text;
    }
    return lines;
  }
  std::string Text(size_t page) const {
    std::string out;
    for (const std::string& l : Lines(page)) out += l + "\n";
    return out;
  }
  std::string All() const {
    std::string out;
    for (size_t p = 0; p < pages.size(); ++p) out += Text(p);
    return out;
  }
};

// The first word of the line that holds `text`.
std::string LeadOf(const std::string& all, const std::string& text) {
  const size_t at = all.find(text);
  if (at == std::string::npos) return std::string();
  const size_t start = all.rfind('\n', at) == std::string::npos ? 0 : all.rfind('\n', at) + 1;
  return all.substr(start, all.find(' ', start) - start);
}

// A bracket's character reads the same either way round: a mirrored
// bracket keeps its character and shows the other one's shape.
UInt32 Bracket(UInt32 code) { return code == '(' || code == ')' ? '|' : code; }
// Marks sit on their letters wherever the shaper puts their glyphs.
bool IsMark(UInt32 code) { return code >= 0x64B && code <= 0x65F; }

// Every glyph's character at its place on the page, read left to right.
class GlyphOrder : public NullContentStream {
public:
  Int32 pos[2] = {0, 0};
  std::vector<std::pair<Int32, UInt32>> glyphs;
  void MoveBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void LineBy(Int32 dx, Int32 dy) override { pos[0] += dx, pos[1] += dy; }
  void DrawGlyphs(const FT::cGlyphPos* g, UInt32 count) override {
    for (UInt32 i = 0; i < count; ++i) glyphs.emplace_back(pos[0] + g[i].x, static_cast<UInt32>(g[i].code));
  }
  std::string Visual() const {
    std::vector<std::pair<Int32, UInt32>> sorted = glyphs;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [x, code] : sorted) {
      if (code != ' ' && !IsMark(code)) Utf8Append(out, Bracket(code));
    }
    return out;
  }
};

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

StyleRef<iParagraphStyle> Serif(SimpleFlowDocument& doc, double size) {
  auto style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(size);
  // Words are found whole in the text read back.
  style->SetSuppressAutoHyphens(true);
  return style;
}

SimpleParagraph* AddText(SimpleFlowDocument& doc, iContentNode& parent, const std::string& text, double size = 11) {
  SimpleParagraph* p = parent.AddParagraph();
  p->SetStyleReference(Serif(doc, size));
  p->AppendText(StringRef(text));
  return p;
}

// A note at the end of `p` whose content is one paragraph of `text`.
SimpleReference* AddNote(SimpleFlowDocument& doc, SimpleParagraph& p, bool endnote, const std::string& text) {
  SimpleReference* ref = endnote ? p.AddEndnote() : p.AddFootnote();
  AddText(doc, *ref->GetNoteContent(), text, 10);
  return ref;
}

struct NoteRun {
  TextPages out;
  ConversionRunInfo info;
  bool ok = false;
};

void Paginate(SimpleFlowDocument& doc, NoteRun& run) {
  PaginationDescription description(doc.GetDefaultSectionDescription());
  run.ok = doc.PaginateAll(description, run.out, &run.info);
}

// A word made of a prefix, a number and "x", so that "p1x" never matches
// inside "p11x".
std::string Tag(const char* prefix, int n) {
  std::string tag(prefix);
  tag += std::to_string(n);
  tag += 'x';
  return tag;
}

std::string Words(const std::string& tag, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + tag + "w" + std::to_string(i);
  return s;
}

// ---- Footnotes ----------------------------------------------------------------------------

TEST(NotePlacement, NoteInsideANoteFollowsItAndEveryNoteAppearsOnce) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  SimpleParagraph* p = AddText(doc, *s, "Body text with a note");
  SimpleReference* outer = AddNote(doc, *p, false, "Outer note text");
  auto* inner_host = static_cast<SimpleParagraph*>(outer->GetNoteContent()->FirstChild());
  AddNote(doc, *inner_host, false, "Inner note text");
  AddText(doc, *s, "More body");
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.out.pages.size(), 1u);
  const std::vector<std::string> lines = run.out.Lines(0);
  const std::string all = run.out.All();
  EXPECT_EQ(Count(all, "Outer"), 1u) << all;
  EXPECT_EQ(Count(all, "Inner"), 1u) << all;
  // Body first, then the outer note, then the note noted in it.
  EXPECT_LT(all.find("More"), all.find("Outer")) << all;
  EXPECT_LT(all.find("Outer"), all.find("Inner")) << all;
  // Each note's mark leads it and differs from the other's.
  const size_t outer_line = all.rfind('\n', all.find("Outer"));
  const size_t inner_line = all.rfind('\n', all.find("Inner"));
  EXPECT_NE(all.substr(outer_line + 1, 1), all.substr(inner_line + 1, 1)) << all;
}

TEST(NotePlacement, NotesNestedPastTheCapBecomePlainTextOfTheDeepestNote) {
  SimpleFlowDocument doc;
  SimpleParagraph* host = AddText(doc, *doc.GetCurrentSection(), "Body");
  for (int depth = 0; depth < 20; ++depth) {
    SimpleReference* ref = AddNote(doc, *host, false, Tag("Depth", depth));
    host = static_cast<SimpleParagraph*>(ref->GetNoteContent()->FirstChild());
  }
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  const std::string all = run.out.All();
  for (int depth = 0; depth < 20; ++depth) {
    EXPECT_EQ(Count(all, Tag("Depth", depth)), 1u) << depth << "\n" << all;
  }
  const auto& warnings = run.info.Warnings();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Notes nested too deeply were laid out as plain text"),
            warnings.end());
}

TEST(NotePlacement, ANoteLongerThanAPageGoesOnOnTheNextPages) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  SimpleParagraph* p = AddText(doc, *s, "Start of the body");
  // About 2.5 pages of note text.
  AddNote(doc, *p, false, Words("long", 1500));
  for (int i = 0; i < 5; ++i) AddText(doc, *s, Words(Tag("body", i), 30));
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok) << (run.info.Errors().empty() ? "" : run.info.Errors()[0]);
  ASSERT_GE(run.out.pages.size(), 3u);
  const std::string all = run.out.All();
  // Nothing lost, nothing twice, in order.
  size_t last = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string w = "longw" + std::to_string(i) + " ";
    const std::string w_end = "longw" + std::to_string(i) + "\n";
    const size_t at = std::min(all.find(w), all.find(w_end));
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_GE(at, last) << i;
    last = at;
    EXPECT_EQ(Count(all, w) + Count(all, w_end), 1u) << i;
  }
  // The note starts on the page of its reference, and the body is not
  // pushed off that page.
  EXPECT_NE(run.out.Text(0).find("longw0 "), std::string::npos);
  EXPECT_NE(run.out.Text(0).find("body0xw0"), std::string::npos);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Count(all, "body" + std::to_string(i) + "xw29"), 1u);
  // Every line stays within the page.
  for (size_t pg = 0; pg < run.out.pages.size(); ++pg) {
    for (const TextPages::Run& r : run.out.pages[pg]) {
      EXPECT_GE(r.y, 72 * kPt) << pg;
      EXPECT_LE(r.y, (792 - 72) * kPt) << pg;
    }
  }
}

TEST(NotePlacement, TheDocumentsOwnSeparatorsStandAboveTheNotes) {
  SimpleFlowDocument doc;
  // The separator: a rule and a word; the continuation separator: a word
  // and a full-width rule.
  SimpleParagraph* sep = AddText(doc, *doc.SpecialFootnoteContent(0), "sepword");
  sep->AddSignal(SignalSeparator);
  SimpleParagraph* cont = AddText(doc, *doc.SpecialFootnoteContent(1), "contword");
  cont->AddSignal(SignalContinuationSeparator);
  DocumentSection* s = doc.GetCurrentSection();
  SimpleParagraph* p = AddText(doc, *s, "Start of the body");
  AddNote(doc, *p, false, Words("long", 1200));
  for (int i = 0; i < 4; ++i) AddText(doc, *s, Words(Tag("body", i), 30));
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_GE(run.out.pages.size(), 2u);
  const std::vector<std::string> first = run.out.Lines(0);
  const auto sep_at = std::find(first.begin(), first.end(), "sepword");
  ASSERT_NE(sep_at, first.end()) << run.out.Text(0);
  // Right above the note's first line, below the body.
  ASSERT_NE(sep_at + 1, first.end());
  EXPECT_NE((sep_at + 1)->find("longw0 "), std::string::npos) << run.out.Text(0);
  EXPECT_EQ(run.out.Text(0).find("contword"), std::string::npos);
  // The page the note goes on to shows the continuation separator.
  const std::string second = run.out.Text(1);
  EXPECT_NE(second.find("contword\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("sepword"), std::string::npos);
}

TEST(NotePlacement, ALineTallerThanAPageIsCutWithAWarning) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = AddText(doc, *doc.GetCurrentSection(), "Body");
  SimpleReference* ref = p->AddFootnote();
  AddText(doc, *ref->GetNoteContent(), "H", 600);
  AddText(doc, *ref->GetNoteContent(), "after the huge line", 10);
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  const std::string all = run.out.All();
  ASSERT_LE(run.out.pages.size(), 4u) << all;
  EXPECT_NE(all.find("H\n"), std::string::npos) << all;
  // The page with the huge line clips it to the body area, then lets go.
  bool clipped = false;
  for (const std::vector<UInt32>& page : run.out.clips) {
    if (page.size() == 2 && page[0] > 0 && page[1] == 0) clipped = true;
  }
  EXPECT_TRUE(clipped);
  EXPECT_EQ(Count(all, "after the huge line"), 1u) << all;
  const auto& warnings = run.info.Warnings();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "A note line taller than the page was cut at the page's edge"),
            warnings.end());
}

// ---- Line numbers -------------------------------------------------------------------------

// Numbers left of the text column on one page, each with whether a body
// line shares its baseline.
struct Numbered {
  Int32 number;
  Int32 y;
  bool beside_text;
};
std::vector<Numbered> LineNumbers(const TextPages& out, size_t page) {
  std::vector<Numbered> found;
  for (const TextPages::Run& r : out.pages[page]) {
    if (r.x >= 72 * kPt) continue;
    bool text = false;
    for (const TextPages::Run& o : out.pages[page]) text = text || (o.x >= 72 * kPt && o.y == r.y);
    found.push_back(Numbered{std::stoi(r.text), r.y, text});
  }
  std::sort(found.begin(), found.end(), [](const Numbered& a, const Numbered& b) { return a.y < b.y; });
  return found;
}

TEST(LineNumbers, CountByFiveRestartingPerPageBesideTheirLines) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  LineNumbering* numbering = s->GetOrCreateLineNumbering();
  numbering->count_by = 5;
  numbering->restart = LineNumbering::kPerPage;
  numbering->distance = 12 * kPt;
  std::vector<SimpleParagraph*> skipped;
  for (int i = 0; i < 12; ++i) {
    SimpleParagraph* p = AddText(doc, *s, Words(Tag("p", i), 60));
    if (i % 4 == 3) {
      p->GetParagraphStyle()->SetShouldSkipLineNumbering(true);
      skipped.push_back(p);
    }
  }
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_GE(run.out.pages.size(), 2u);
  for (size_t page = 0; page < run.out.pages.size(); ++page) {
    const std::vector<Numbered> numbers = LineNumbers(run.out, page);
    ASSERT_FALSE(numbers.empty()) << page;
    for (size_t k = 0; k < numbers.size(); ++k) {
      EXPECT_EQ(numbers[k].number, static_cast<Int32>(5 * (k + 1))) << page;
      EXPECT_TRUE(numbers[k].beside_text) << page;
    }
  }
  // Lines of the flagged paragraphs carry no number: the body lines beside
  // numbers never hold their words.
  for (size_t page = 0; page < run.out.pages.size(); ++page) {
    for (const Numbered& n : LineNumbers(run.out, page)) {
      for (const TextPages::Run& r : run.out.pages[page]) {
        if (r.y != n.y || r.x < 72 * kPt) continue;
        for (int i = 3; i < 12; i += 4) EXPECT_EQ(r.text.find(Tag("p", i)), std::string::npos);
      }
    }
  }
  // The 13 pt numbers end 12 pt left of the text.
  for (const TextPages::Run& r : run.out.pages[0]) {
    if (r.x < 72 * kPt) {
      EXPECT_LT(r.x, (72 - 12) * kPt);
    }
  }
}

TEST(LineNumbers, RestartPerSectionOrNever) {
  for (Int32 restart : {LineNumbering::kPerSection, LineNumbering::kContinuous}) {
    SimpleFlowDocument doc;
    DocumentSection* first = doc.GetCurrentSection();
    DocumentSection* second = doc.AddBodySection();
    for (DocumentSection* s : {first, second}) {
      s->GetOrCreateLineNumbering()->restart = restart;
      for (int i = 0; i < 2; ++i) AddText(doc, *s, Words(Tag("r", i), 20));
    }
    NoteRun run;
    Paginate(doc, run);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.out.pages.size(), 2u);
    const std::vector<Numbered> one = LineNumbers(run.out, 0), two = LineNumbers(run.out, 1);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(one.front().number, 1);
    EXPECT_EQ(two.front().number, restart == LineNumbering::kPerSection ? 1 : one.back().number + 1);
  }
}

TEST(LineNumbers, ContinuousNumberingAndRefusedSettings) {
  struct Case {
    Int64 start, count_by, distance;
    bool numbered;
    const char* warning;
  };
  const Case cases[] = {
      {1, 1, 0, true, nullptr},
      {1, -5, 0, false, "Line numbering was left out: a setting is out of range"},
      {1, 0, 0, false, "Line numbering was left out: a setting is out of range"},
      {1, 5, -40, false, "Line numbering was left out: a setting is out of range"},
      {1, 1LL << 33, 0, false, "Line numbering was left out: a setting is out of range"},
      {INT32_MAX, 1, 0, true, "Line numbers past 2147483647 were left out"},
  };
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    DocumentSection* s = doc.GetCurrentSection();
    LineNumbering* numbering = s->GetOrCreateLineNumbering();
    numbering->start = c.start;
    numbering->count_by = c.count_by;
    numbering->distance = c.distance;
    for (int i = 0; i < 3; ++i) AddText(doc, *s, Words(Tag("q", i), 40));
    NoteRun run;
    Paginate(doc, run);
    ASSERT_TRUE(run.ok);
    const std::vector<Numbered> numbers = LineNumbers(run.out, 0);
    EXPECT_EQ(!numbers.empty(), c.numbered) << c.count_by;
    if (c.numbered) {
      EXPECT_EQ(numbers[0].number, static_cast<Int32>(c.start));
      // Numbers never wrap past 32 bits.
      for (const Numbered& n : numbers) EXPECT_GE(n.number, 1);
    }
    const auto& w = run.info.Warnings();
    if (c.warning != nullptr) {
      EXPECT_NE(std::find(w.begin(), w.end(), c.warning), w.end()) << c.count_by;
    } else {
      EXPECT_TRUE(w.empty());
    }
  }
}

TEST(NotePlacement, FootnotesNumberedBySectionSettings) {
  SimpleFlowDocument doc;
  DocumentSection* first = doc.GetCurrentSection();
  DocumentSection* second = doc.AddBodySection();
  for (DocumentSection* s : {first, second}) {
    FootnoteEndnoteProperties* props = s->GetOrCreateFootnoteProperties();
    props->restart = FootnoteEndnoteProperties::kPerSection;
    props->number_format = 2;  // lower roman
  }
  const std::string names[] = {"first", "second"};
  DocumentSection* sections[] = {first, second};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 2; ++i) {
      SimpleParagraph* p = AddText(doc, *sections[k], names[k] + "body" + std::to_string(i));
      AddNote(doc, *p, false, names[k] + "foot" + std::to_string(i));
    }
  }
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  const std::string all = run.out.All();
  EXPECT_EQ(LeadOf(all, "firstfoot0"), "i") << all;
  EXPECT_EQ(LeadOf(all, "firstfoot1"), "ii");
  EXPECT_EQ(LeadOf(all, "secondfoot0"), "i");
  EXPECT_EQ(LeadOf(all, "secondfoot1"), "ii");
}

TEST(NotePlacement, FootnotesRestartOnEveryPage) {
  SimpleFlowDocument doc;
  DocumentSection* section = doc.GetCurrentSection();
  section->GetOrCreateFootnoteProperties()->restart = FootnoteEndnoteProperties::kPerPage;
  // Long paragraphs with a note inside and one at their end: some of them
  // go on over a page's end with their inner note on the next page.
  int note = 0;
  for (int i = 0; i < 24; ++i) {
    SimpleParagraph* p = AddText(doc, *section, Words(Tag("body", i), 60));
    AddText(doc, *p->AddFootnote()->GetNoteContent(), Tag("fn", note++), 10);
    p->AppendText(StringRef(std::string(" ") + Words(Tag("more", i), 60)));
    AddText(doc, *p->AddFootnote()->GetNoteContent(), Tag("fn", note++), 10);
  }
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  ASSERT_GE(run.out.pages.size(), 3u);
  int seen = 0;
  for (size_t page = 0; page < run.out.pages.size(); ++page) {
    const std::string text = run.out.Text(page);
    int expected = 1;
    for (int n = 0; n < note; ++n) {
      if (text.find(Tag("fn", n) + "\n") == std::string::npos) continue;
      EXPECT_EQ(LeadOf(text, Tag("fn", n)), std::to_string(expected)) << "page " << page << "\n" << text;
      ++expected;
      ++seen;
    }
  }
  // Every note appears, once.
  EXPECT_EQ(seen, note);
}

// ---- Endnotes ----------------------------------------------------------------------------

TEST(NotePlacement, FortyNotesOfBothKindsEachAppearOnceInOrder) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  for (int i = 0; i < 40; ++i) {
    SimpleParagraph* p = AddText(doc, *s, Words(Tag("b", i), 25));
    SimpleReference* ref = AddNote(doc, *p, i % 2 == 1, "note" + std::to_string(i) + "x text");
    if (i == 6) {
      // A footnote holding a note.
      AddNote(doc, *static_cast<SimpleParagraph*>(ref->GetNoteContent()->FirstChild()), false, "nested6x text");
    }
    if (i == 20) AddText(doc, *ref->GetNoteContent(), Words("long", 900), 10);
    if (i == 8) {
      // An endnote noted in a footnote, and one in an endnote.
      AddNote(doc, *static_cast<SimpleParagraph*>(ref->GetNoteContent()->FirstChild()), true, "endinfoot8x text");
    }
    if (i == 9) {
      AddNote(doc, *static_cast<SimpleParagraph*>(ref->GetNoteContent()->FirstChild()), true, "endinend9x text");
    }
  }
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok) << (run.info.Errors().empty() ? "" : run.info.Errors()[0]);
  const std::string all = run.out.All();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Count(all, "note" + std::to_string(i) + "x "), 1u) << i;
  EXPECT_EQ(Count(all, "nested6x"), 1u);
  EXPECT_EQ(Count(all, "endinfoot8x"), 1u);
  EXPECT_EQ(Count(all, "endinend9x"), 1u);
  EXPECT_GT(all.find("endinend9x"), all.find("note9x"));
  for (int i = 0; i < 900; i += 97) EXPECT_EQ(Count(all, "longw" + std::to_string(i) + " "), 1u) << i;
  // Endnotes come after the body, in the order of their references.
  const size_t body_end = all.find("b39xw24");
  ASSERT_NE(body_end, std::string::npos);
  size_t last = body_end;
  for (int i = 1; i < 40; i += 2) {
    const size_t at = all.find("note" + std::to_string(i) + "x ");
    EXPECT_GT(at, last) << i;
    last = at;
  }
  // The long footnote goes on over more than one page.
  size_t long_pages = 0;
  for (size_t p = 0; p < run.out.pages.size(); ++p) long_pages += run.out.Text(p).find("longw") != std::string::npos;
  EXPECT_GE(long_pages, 2u);
  // Endnote marks count i, ii, iii ... and lead their notes.
  EXPECT_EQ(LeadOf(all, "note1x text"), "i");
  EXPECT_EQ(LeadOf(all, "note3x text"), "ii");
  EXPECT_EQ(LeadOf(all, "note39x text"), "xxi");  // the endnote in footnote 8 comes before it
}

TEST(NotePlacement, EndnotesAtTheEndOfTheirSectionRestartingPerSection) {
  SimpleFlowDocument doc;
  DocumentSection* first = doc.GetCurrentSection();
  DocumentSection* second = doc.AddBodySection();
  for (DocumentSection* s : {first, second}) {
    FootnoteEndnoteProperties* props = s->GetOrCreateEndnoteProperties();
    props->position = FootnoteEndnoteProperties::kSectionEnd;
    props->restart = FootnoteEndnoteProperties::kPerSection;
    props->number_format = 1;  // decimal
  }
  const std::string names[] = {"first", "second"};
  DocumentSection* sections[] = {first, second};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 2; ++i) {
      SimpleParagraph* p = AddText(doc, *sections[k], names[k] + "body" + std::to_string(i));
      AddNote(doc, *p, true, names[k] + "note" + std::to_string(i));
    }
  }
  NoteRun run;
  Paginate(doc, run);
  ASSERT_TRUE(run.ok);
  const std::string all = run.out.All();
  const size_t order[] = {all.find("firstbody1"), all.find("firstnote0"), all.find("firstnote1"),
                          all.find("secondbody0"), all.find("secondnote0"), all.find("secondnote1")};
  for (size_t i = 0; i < 6; ++i) ASSERT_NE(order[i], std::string::npos) << i << "\n" << all;
  for (size_t i = 1; i < 6; ++i) EXPECT_LT(order[i - 1], order[i]) << i << "\n" << all;
  EXPECT_EQ(LeadOf(all, "firstnote1"), "2");
  EXPECT_EQ(LeadOf(all, "secondnote0"), "1");
  // The body's marks are the same numbers.
  EXPECT_EQ(all.substr(all.find("secondbody1") + 11, 2), " 2") << all;
}

// ---- Capitals ----------------------------------------------------------------------------

TEST(Capitals, SmallAndAllCapitalsDrawTheTextsLettersAtTheirSizes) {
  struct Case {
    bool small, all;
    const char* drawn;
    std::vector<Int32> sizes;  // of the runs in drawing order, 1/40 pt
  };
  const Case cases[] = {
      {true, false, "HELLO WORLD", {400, 320, 400, 320}},  // "H", "ELLO ", "W", "ORLD"
      {false, true, "HELLO WORLD", {400}},
      {true, true, "HELLO WORLD", {400}},  // all capitals win
      {false, false, "Hello World", {400}},
  };
  Int32 plain_baseline = 0;
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    SimpleParagraph* p = AddText(doc, *doc.GetCurrentSection(), "", 10);
    SimpleTextRun* run = p->AddTextRun(StringRef("Hello World"));
    SimpleTextStyle style;
    style.SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
    style.SetSmallCaps(c.small);
    style.SetAllCaps(c.all);
    run->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(style);
    NoteRun out;
    Paginate(doc, out);
    ASSERT_TRUE(out.ok);
    std::string drawn;
    std::vector<Int32> sizes;
    for (const TextPages::Run& r : out.out.pages[0]) {
      drawn += r.text;
      if (sizes.empty() || sizes.back() != r.size) sizes.push_back(r.size);
    }
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(sizes, c.sizes) << c.drawn;
    // Smaller capitals keep the line's height: the baseline stays.
    if (!c.small && !c.all) plain_baseline = out.out.pages[0][0].y;
  }
  // The plain case runs last; compare it with a small-capitals line again.
  SimpleFlowDocument doc;
  SimpleParagraph* p = AddText(doc, *doc.GetCurrentSection(), "", 10);
  SimpleTextRun* run = p->AddTextRun(StringRef("lower"));
  SimpleTextStyle style;
  style.SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
  style.SetSmallCaps(true);
  run->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(style);
  NoteRun out;
  Paginate(doc, out);
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.out.pages[0].size(), 1u);
  EXPECT_EQ(out.out.pages[0][0].size, 320);
  EXPECT_EQ(out.out.pages[0][0].y, plain_baseline);
}

// ---- Bidirectional lines ------------------------------------------------------------------

// Mixed Arabic and English lines come out in the visual order of the
// Unicode bidirectional algorithm. The orders below are the visual-to-
// logical maps that `fribidi --ltr|--rtl --nobreak --vtol` gives for the
// same texts; spaces are left out of the comparison, and brackets are
// compared by place, not by which way round they are drawn.
TEST(BidiLines, MixedArabicAndEnglishInVisualOrder) {
  struct Case {
    const char* text;
    bool rtl;
    std::vector<int> visual_to_logical;
  };
  const char* first = "Hello \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 world \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 123 end";
  const char* second = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 (one two) 45 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85!";
  // Vowel marks stay with their letters: the word is one right-to-left run.
  const char* marked = "ab \xd9\x85\xd9\x8e\xd8\xb1\xd9\x92\xd8\xad\xd9\x8e\xd8\xa8\xd9\x8b\xd8\xa7 cd";
  const Case cases[] = {
      {marked, false, {0, 1, 2, 11, 9, 10, 7, 8, 5, 6, 3, 4, 12, 13, 14}},
      {first, false, {0, 1, 2, 3, 4, 5, 10, 9, 8, 7, 6, 11, 12, 13, 14, 15, 16, 17, 23, 24, 25, 22, 21, 20, 19, 18, 26,
                      27, 28, 29}},
      {first, true, {27, 28, 29, 26, 23, 24, 25, 22, 21, 20, 19, 18, 17, 12, 13, 14, 15, 16, 11, 10, 9, 8, 7, 6, 5, 0,
                     1, 2, 3, 4}},
      {second, false, {4, 3, 2, 1, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 21, 20, 19, 23}},
      {second, true, {23, 22, 21, 20, 19, 18, 16, 17, 15, 14, 7, 8, 9, 10, 11, 12, 13, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<UInt32> logical;
    for (UInt32 pos = 0; pos < StringRef(c.text).Size();) logical.push_back(Utf8Next(StringRef(c.text), pos));
    std::string expected;
    for (int i : c.visual_to_logical) {
      const UInt32 c = logical[static_cast<size_t>(i)];
      if (c != ' ' && !IsMark(c)) Utf8Append(expected, Bracket(c));
    }
    SimpleFlowDocument doc;
    SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
    auto style = doc.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("DejaVu Sans")).SetFontSize(11);
    style->SetDisplayRtl(c.rtl);
    p->SetStyleReference(style);
    p->AppendText(StringRef(c.text));
    GlyphOrder out;
    PaginationDescription description(doc.GetDefaultSectionDescription());
    ASSERT_TRUE(doc.PaginateAll(description, out, nullptr));
    EXPECT_EQ(out.Visual(), expected) << c.text << (c.rtl ? " rtl" : " ltr");
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
