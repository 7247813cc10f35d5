// Replace Text on entries whose leaders are drawn with other characters
// than closed-up full stops (middle dots, ellipses, dots a blank apart,
// hyphens and low lines), and on an entry that ends a title of two lines.
// The page's lines are each a string of their own (the label, the leader,
// the figure), as a word processor writes a right tab filled with a leader.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/xqd/TextLineSupport.h"
#include "support/Corpus.h"

namespace kyv::Qestra::test {
namespace {

// Courier as /Type1 with WinAnsi over codes 32 to 255, every glyph 600
// units (the middle dot is code 183, the ellipsis 133).
std::string WideCourierFont() {
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) widths += " 600";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 "
         "/Widths " + widths + " ] >>";
}

std::string Show(double x, double y, const std::string& text) {
  char at[64];
  std::snprintf(at, sizeof at, "BT /F1 10 Tf %.2f %.2f Td (", x, y);
  return at + text + ") Tj ET\n";
}

// `n` leader glyphs, a blank between them when `spaced`, as a PDF string.
std::string Leader(const std::string& glyph, int n, bool spaced) {
  std::string out;
  for (int k = 0; k < n; ++k) out += (spaced && k ? " " : "") + glyph;
  return out;
}

// What pdftotext reads of a page's lines, top to bottom.
struct ReadLine {
  double y = 0;
  std::vector<test::Box> words;
  std::string text;
};
std::vector<ReadLine> ReadLines(const std::string& file, int page = 1) {
  std::vector<ReadLine> out;
  for (const test::LayoutLine& l : test::PdfToTextLines(file, page)) {
    if (l.words.empty()) continue;
    if (out.empty() || std::fabs(out.back().y - l.box.yMin) > 2) out.push_back({l.box.yMin, {}, ""});
    for (const test::Box& w : l.words) {
      out.back().words.push_back(w);
      out.back().text += w.text + " ";
    }
  }
  std::sort(out.begin(), out.end(), [](const ReadLine& a, const ReadLine& b) { return a.y < b.y; });
  return out;
}

// The line that holds `word`, or none.
const ReadLine* LineWith(const std::vector<ReadLine>& lines, const std::string& word) {
  for (const ReadLine& l : lines) {
    if (l.text.find(word) != std::string::npos) return &l;
  }
  return nullptr;
}

// How many times `glyph` (UTF-8) stands in `text`.
int CountOf(const std::string& text, const std::string& glyph) {
  int n = 0;
  for (size_t at = text.find(glyph); at != std::string::npos; at = text.find(glyph, at + glyph.size())) ++n;
  return n;
}

class LeaderKindsTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    setBeginEditFunction(nullptr);
  }
  // The page replaced `from` by `to` and saved: the answer's statuses.
  std::vector<std::string> ReplaceAndSave(const std::string& in, const std::string& from, const std::string& to,
                                          const std::string& saved) {
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
        "<From><Text>" + from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    return r.size() >= 2 ? Statuses(r[1]) : std::vector<std::string>{};
  }
  // The first box of the page, where its second line's characters stand
  // among the box's (but its line's end), and how many the box holds.
  struct Places {
    std::string oid;
    int entryAt = 0, entryCount = 0, all = 0;
  };
  Places SecondLineOf(const std::string& in) {
    Places out;
    out.oid = FirstTextBoxOid(in);
    const auto [run, root, r] =
        RunParsed(Commands(EditPageCommand(1) + "<Command Name='Dump Text Box' OID='" + out.oid + "'/>", in));
    ezxml_t box = r.size() >= 3 ? ezxml_child(r[2], "TextBox") : nullptr;
    EXPECT_NE(box, nullptr) << run.results;
    int line = 0;
    for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next, ++line) {
      int n = 0;
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) ++n;
      if (line == 1) {
        out.entryAt = out.all;
        out.entryCount = n - 1;
      }
      out.all += n;
    }
    EXPECT_EQ(line, 3) << run.results;
    return out;
  }
};

// A menu of three entries filled up to a right tab at 408 with a leader of
// one kind (Courier 10, every glyph 6 points: "Soup" 60-84, the leader on
// to 384, "4.50" to 408), and a form's blank under them. A longer or a
// shorter name and a longer price keep each entry on its line with its
// price ending at 408 and every word read; the leader gives way or grows
// by whole glyphs, those set a blank apart keeping their pitch of 12. Kept
// whole, the leader pushed the price past its edge or left it short.
TEST_F(LeaderKindsTest, EachKindOfLeaderGivesWaySoThatItsFigureKeepsItsRightEdge) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct Kind {
    const char* what;
    const char* glyph;  // in the PDF string
    const char* read;   // as pdftotext reads it
    bool spaced;
  } kinds[] = {
      {"full stops", ".", ".", false},
      {"middle dots", "\\267", "\xC2\xB7", false},
      {"ellipses", "\\205", "\xE2\x80\xA6", false},
      {"full stops a blank apart", ".", ".", true},
      {"hyphens", "-", "-", false},
      {"low lines", "_", "_", false},
  };
  const struct Edit {
    const char* from;
    const char* to;
    int grew;  // glyphs
  } edits[] = {{"Soup", "Soup of the day", 11}, {"Soup", "Pie", -1}, {"4.50", "14.50", 1}};
  constexpr double kRightEdge = 408;
  for (const Kind& k : kinds) {
    // A spaced leader's glyphs stand a blank apart: half as many fill it.
    const int soup = k.spaced ? 24 : 50, bread = k.spaced ? 24 : 49;
    const double soup_at = k.spaced ? 90 : 84, bread_at = k.spaced ? 96 : 90;
    const std::string made = test::WriteTemp(
        "leader_kind.pdf",
        test::OnePagePdf(Show(60, 700, "Soup") + Show(soup_at, 700, Leader(k.glyph, soup, k.spaced)) +
                             Show(384, 700, "4.50") + Show(60, 680, "Bread") +
                             Show(bread_at, 680, Leader(k.glyph, bread, k.spaced)) + Show(384, 680, "2.00") +
                             Show(60, 660, "Cake") + Show(soup_at, 660, Leader(k.glyph, soup, k.spaced)) +
                             Show(384, 660, "3.25") + Show(60, 620, "Name:") + Show(102, 620, std::string(20, '_')),
                         WideCourierFont()));
    const std::string saved = TempPath("leader_kind_saved.pdf");
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(k.what) + ": " + e.from + " -> " + e.to);
      const std::vector<std::string> statuses = ReplaceAndSave(made, e.from, e.to, saved);
      EXPECT_EQ(statuses, std::vector<std::string>{"OK"});
      const std::vector<ReadLine> lines = ReadLines(saved);
      ASSERT_GE(lines.size(), 4u);
      const ReadLine& entry = lines[0];
      const bool price = std::string(e.from) == "4.50";
      const std::string figure = price ? e.to : "4.50";
      // Every word of the entry on its line, the figure last at the edge.
      const std::string label = price ? "Soup" : e.to;
      for (size_t at = 0; at < label.size();) {
        const size_t end = std::min(label.find(' ', at), label.size());
        EXPECT_NE(entry.text.find(label.substr(at, end - at)), std::string::npos) << entry.text;
        at = end + 1;
      }
      ASSERT_FALSE(entry.words.empty());
      const test::Box& last = entry.words.back();
      EXPECT_EQ(last.text.substr(last.text.size() - std::min(last.text.size(), figure.size())), figure) << entry.text;
      EXPECT_NEAR(last.xMax, kRightEdge, 0.5) << entry.text;
      const int had = soup, now = CountOf(entry.text, k.read) - CountOf(figure, k.read);
      EXPECT_GE(now, 3) << entry.text;
      if (!k.spaced) {
        EXPECT_EQ(now, had - e.grew) << entry.text;
      } else {
        // Set a blank apart, a glyph and its blank give way together.
        EXPECT_NEAR(now, had - e.grew / 2.0, 1.0) << entry.text;
        std::vector<double> starts;
        for (const test::Box& w : entry.words) {
          if (w.text == k.read) starts.push_back(w.xMin);
        }
        ASSERT_GE(starts.size(), 3u) << entry.text;
        for (size_t d = 1; d < starts.size(); ++d) EXPECT_NEAR(starts[d] - starts[d - 1], 12, 0.1) << entry.text;
      }
      // The other lines as they were, the form's blank too.
      const ReadLine* other = LineWith(lines, "Bread");
      ASSERT_NE(other, nullptr);
      EXPECT_NEAR(other->words.back().xMax, kRightEdge, 0.5) << other->text;
      const ReadLine* form = LineWith(lines, "Name:");
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(CountOf(form->text, "_"), 20) << form->text;
    }
    std::remove(saved.c_str());
    std::remove(made.c_str());
  }
}

// Hyphens and low lines draw rules and a form's blanks as well: a run of
// them before a word no other line ends with is no leader, nor is a
// form's blank with nothing after it, though it ends where another line
// does; a longer label before either leaves it as drawn.
TEST_F(LeaderKindsTest, ARuleOrAFormsBlankIsLeftAsDrawn) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* glyph : {"-", "_"}) {
    const std::string made = test::WriteTemp(
        "leader_rule.pdf",
        test::OnePagePdf(Show(60, 700, "Signed") + Show(102, 700, std::string(30, *glyph)) + Show(288, 700, "date") +
                             Show(60, 680, "Name:") + Show(96, 680, std::string(52, *glyph)) +
                             Show(60, 660, "A line of plain words set to end just where the blank ends"),
                         WideCourierFont()));
    const std::string saved = TempPath("leader_rule_saved.pdf");
    const struct {
      const char* from;
      const char* to;
      const char* line;  // a word of the line edited
      int glyphs;        // the rule's glyphs on it
    } edits[] = {{"Signed", "Signed by", "date", 30}, {"Name:", "Full name:", "name:", 52}};
    for (const auto& e : edits) {
      SCOPED_TRACE(std::string(glyph) + ": " + e.from + " -> " + e.to);
      ReplaceAndSave(made, e.from, e.to, saved);
      const std::vector<ReadLine> lines = ReadLines(saved);
      const ReadLine* edited = LineWith(lines, e.line);
      ASSERT_NE(edited, nullptr);
      EXPECT_EQ(CountOf(edited->text, glyph), e.glyphs) << edited->text;
      EXPECT_NE(edited->text.find(e.to), std::string::npos) << edited->text;
    }
    std::remove(saved.c_str());
    std::remove(made.c_str());
  }
}

// A contents entry whose title wraps onto a second line, which ends in
// its leader and page number at 408: a longer or a shorter title, the
// edit on either line or across both, keeps the leader and the number on
// the entry's last line, the number's right edge within half a point of
// 408 and every word read. Set anew, the leader and its number went down
// onto a line of their own, or ran past the edge by what the title grew.
TEST_F(LeaderKindsTest, AWrappedTitlesLeaderAndNumberStayOnItsLastLineAtTheirEdge) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string made = test::WriteTemp(
      "leader_wrapped.pdf",
      test::OnePagePdf(Show(60, 700, "Alpha bravo charlie delta echo foxtrot golf hotel india") +
                           Show(60, 688, "juliet kilo" + std::string(45, '.')) + Show(396, 688, "12") +
                           Show(60, 664, "Lima" + std::string(52, '.')) + Show(396, 664, "15"),
                       WideCourierFont()));
  const std::string saved = TempPath("leader_wrapped_saved.pdf");
  const struct {
    const char* from;
    const char* to;
  } edits[] = {{"bravo", "bravo bravissimo"},
               {"charlie", "charlie chaplin and"},
               {"kilo", "kilo mike"},
               {"Alpha bravo", "Alpha"},
               {"india juliet", "india"}};
  for (const auto& e : edits) {
    SCOPED_TRACE(std::string(e.from) + " -> " + e.to);
    ReplaceAndSave(made, e.from, e.to, saved);
    const std::vector<ReadLine> lines = ReadLines(saved);
    const ReadLine* entry = LineWith(lines, "kilo");
    ASSERT_NE(entry, nullptr);
    std::string all;
    for (const ReadLine& l : lines) all += l.text;
    for (const char* word : {"Alpha", "charlie", "hotel", "india", "juliet", "kilo", "Lima", "15"}) {
      if (std::string(e.from).find(word) != std::string::npos && std::string(e.to).find(word) == std::string::npos) {
        continue;
      }
      EXPECT_NE(all.find(word), std::string::npos) << word << " in " << all;
    }
    EXPECT_NE(all.find(e.to), std::string::npos) << all;
    ASSERT_FALSE(entry->words.empty());
    const test::Box& number = entry->words.back();
    EXPECT_EQ(number.text.substr(number.text.size() - 2), "12") << entry->text;
    EXPECT_NEAR(number.xMax, 408, 0.5) << entry->text;
    EXPECT_GE(CountOf(entry->text, "."), 3) << entry->text;
    // Two lines of the title still: the entry grew by no line of its own.
    EXPECT_EQ(entry, LineWith(lines, "Alpha") + 1) << all;
  }
  std::remove(saved.c_str());
  std::remove(made.c_str());
}


// A one-line contents entry ("3 Methods", its dots up to the number at
// 396-408) made longer: a title that still fits with fewer dots stays on
// its line with no word of a wrap; one too long for the line wraps, told
// so, and keeps its leader and number on its last line, the number at
// 408, its later line hung as the entry above that wraps hangs its own.
// Edited again once saved and read back, the entry keeps the same.
// The entry wrapped though it fitted, and once wrapped its number stood
// where the shorter line ended, far from its edge.
class LongerEntryTest : public LeaderKindsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LongerEntryTest, AnEntryMadeLongerStaysOnItsLineWhileItFitsAndKeepsItsNumberAtItsEdge) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // Set in Courier (every glyph 6 points), or in a face of glyphs of
  // their own widths (full stops 2.5, figures 5).
  const bool proportional = GetParam();
  const std::string made = test::WriteTemp(
      "leader_longer.pdf",
      proportional
          ? test::OnePagePdf(Show(60, 700, "2 Intro" + std::string(125, '.')) + Show(398, 700, "17") +
                                 Show(60, 680, "3 Methods" + std::string(117, '.')) + Show(398, 680, "29") +
                                 Show(60, 660, "4 Results" + std::string(119, '.')) + Show(398, 660, "41"),
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")
          : test::OnePagePdf(Show(60, 740, "1 Preface and a title long enough to wrap onto") +
                                 Show(84, 728, "another" + std::string(44, '.')) + Show(396, 728, "11") +
                                 Show(60, 700, "2 Intro" + std::string(49, '.')) + Show(396, 700, "17") +
                                 Show(60, 680, "3 Methods" + std::string(47, '.')) + Show(396, 680, "29") +
                                 Show(60, 660, "4 Results" + std::string(47, '.')) + Show(396, 660, "41"),
                             WideCourierFont()));
  const std::string saved = TempPath("leader_longer_saved.pdf");
  const std::string again = TempPath("leader_longer_again.pdf");
  const struct {
    const char* to;
    bool wraps;
  } edits[] = {{"Methods and Materials Used", false},
               {"Methods and Materials Used in the Field", false},
               {"Methods and Materials Used in \xC4\x80rea", false},
               {"Methods and Materials Used in the Field Survey", false},
               {"Methods and Materials Used in the Field Survey of the Northern Uplands in the Winter of the Year", true}};
  for (const auto& e : edits) {
    // The face without widths of its own is measured by the reader's
    // metrics, not the page's: the wrap is left to the fixed-pitch face.
    if (e.wraps && proportional) continue;
    SCOPED_TRACE(e.to);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
        "<From><Text>Methods</Text></From><To><Text>" + std::string(e.to) + "</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        made));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GE(r.size(), 2u);
    // Told of a wrap only when it wraps.
    bool told = false;
    for (ezxml_t d = ezxml_child(r[1], "Detail"); d; d = d->next) {
      told = told || std::string(d->txt ? d->txt : "").find("too long for its line") != std::string::npos;
    }
    EXPECT_EQ(told, e.wraps) << run.results;
    for (const std::string& file : {saved, again}) {
      if (file == again) {
        // Read back and edited again: the entry's title and its number.
        ReplaceAndSave(saved, "Used", "Seen", again);
      }
      SCOPED_TRACE(file);
      const std::vector<ReadLine> lines = ReadLines(file);
      const ReadLine* number = LineWith(lines, "29");
      const ReadLine* title = LineWith(lines, "Methods");
      ASSERT_NE(number, nullptr);
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(number == title, !e.wraps) << title->text << "| " << number->text;
      ASSERT_FALSE(number->words.empty());
      const test::Box& last = number->words.back();
      EXPECT_EQ(last.text.substr(last.text.size() - 2), "29") << number->text;
      EXPECT_NEAR(last.xMax, 408, 0.5) << number->text;
      EXPECT_GE(CountOf(number->text, "."), 3) << number->text;
      // Wrapped, its later line hangs as the entry above that wraps.
      if (e.wraps) {
        EXPECT_NEAR(number->words.front().xMin, 84, 0.5) << number->text;
      }
      // Its neighbours as they were.
      for (const char* other : {"17", "41", "11"}) {
        if (proportional && std::string(other) == "11") continue;
        const ReadLine* l = LineWith(lines, other);
        ASSERT_NE(l, nullptr);
        EXPECT_NEAR(l->words.back().xMax, 408, 0.5) << l->text;
      }
    }
  }
  std::remove(again.c_str());
  std::remove(saved.c_str());
  std::remove(made.c_str());
}

INSTANTIATE_TEST_SUITE_P(Faces, LongerEntryTest, ::testing::Bool());

// Each character a command's answer lists of its text box, line by line:
// its code and where it starts and ends across.
struct ListedChar {
  long code = 0;
  double x0 = 0, x1 = 0;
};
std::vector<std::vector<ListedChar>> ListedLines(ezxml_t result) {
  std::vector<std::vector<ListedChar>> out;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
    std::vector<ListedChar>& line = out.emplace_back();
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      std::vector<std::string> parts;
      for (const char* p = uc->txt; p && *p;) {
        while (*p == ' ') ++p;
        const char* q = p;
        while (*q && *q != ' ') ++q;
        if (q > p) parts.emplace_back(p, q);
        p = q;
      }
      if (parts.size() < 4 || parts[1] == "*" || parts[3] == "*") continue;
      line.push_back({std::strtol(parts[0].c_str(), nullptr, 10), std::strtod(parts[1].c_str(), nullptr),
                      std::strtod(parts[3].c_str(), nullptr)});
    }
  }
  return out;
}

// Three contents entries in one box, in a face of its own widths (full
// stops 2.5 points, figures 5), their dots closed up to a number at 398-408.
// The same list in Courier (every glyph 6 points), each entry one string,
// its dots run up to its number.
std::string GluedListPdf() {
  return test::WriteTemp("leader_glued.pdf",
                         test::OnePagePdf(Show(60, 700, "2 Intro" + std::string(49, '.') + "17") +
                                              Show(60, 680, "3 Methods" + std::string(47, '.') + "29") +
                                              Show(60, 660, "4 Results" + std::string(47, '.') + "41"),
                                          WideCourierFont()));
}

// The same list in Courier, its dots a blank apart (a pitch of 12), the
// number 6 points on from the last.
std::string SpacedListPdf() {
  return test::WriteTemp("leader_spaced.pdf",
                         test::OnePagePdf(Show(60, 700, "2 Intro") + Show(108, 700, Leader(".", 24, true)) +
                                              Show(396, 700, "17") + Show(60, 680, "3 Methods") +
                                              Show(120, 680, Leader(".", 23, true)) + Show(396, 680, "29") +
                                              Show(60, 660, "4 Results") + Show(120, 660, Leader(".", 23, true)) +
                                              Show(396, 660, "41"),
                                          WideCourierFont()));
}

std::string RestyledListPdf() {
  return test::WriteTemp(
      "leader_restyled.pdf",
      test::OnePagePdf(Show(60, 700, "2 Intro" + std::string(124, '.')) + Show(398, 700, "17") +
                           Show(60, 680, "3 Methods" + std::string(117, '.')) + Show(398, 680, "29") +
                           Show(60, 660, "4 Results" + std::string(119, '.')) + Show(398, 660, "41"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"));
}

// A list of three contents entries in one box, in a face of its own widths
// (full stops 2.5 points, figures 5), their dots closed up to a number at
// 398-408, or in Courier, each entry one string or its dots a blank apart:
// the middle one ("3 Methods") set bold, larger or smaller or in
// another face, alone or with the whole list. Each entry stays on its line,
// its number ending at 408, its dots running up to the number with less
// than a dot's room left on either side, no glyph over another, every word
// read and the answer OK. Kept as they were, the dots pushed a wider
// entry's number past its edge (or its title onto a line of its own), and
// left a narrower one's short of it with a gap.
TEST_F(LeaderKindsTest, AnEntrySetInAnotherLookKeepsItsNumberAtItsEdgeAndItsDotsUpToIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* kind : {"apart", "one string", "dots a blank apart"}) {
    SCOPED_TRACE(kind);
    const bool courier = std::string(kind) != "apart";
    const std::string made = std::string(kind) == "apart"        ? RestyledListPdf()
                             : std::string(kind) == "one string" ? GluedListPdf()
                                                                 : SpacedListPdf();
    const Places at = SecondLineOf(made);
    ASSERT_FALSE(at.oid.empty());
    const std::string& oid = at.oid;
    const int entry_at = at.entryAt, entry_count = at.entryCount, all = at.all;
    const std::string saved = TempPath("leader_restyled_saved.pdf");
    const struct Edit {
      const char* what;
      const char* command;
      const char* value;
      bool whole;  // the whole list, not the middle entry alone
    } edits[] = {
        {"bold", "Set Bold", "true", false},
        {"larger", "Set Font Size", "<FontSize>12</FontSize>", false},
        {"smaller", "Set Font Size", "<FontSize>8</FontSize>", false},
        {"another face", "Set Font", nullptr, false},
        {"all bold", "Set Bold", "true", true},
        {"all larger", "Set Font Size", "<FontSize>12</FontSize>", true},
        {"all smaller", "Set Font Size", "<FontSize>8</FontSize>", true},
    };
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.what);
      // Another face than the list's own.
      const std::string value =
          e.value ? e.value : courier ? "<FontName>Helvetica</FontName>" : "<FontName>Courier</FontName>";
      const std::string range = "OID='" + oid + "' Pos='" + std::to_string(e.whole ? 0 : entry_at) + "' GlyphCount='" +
                                std::to_string(e.whole ? all : entry_count) + "'";
      const auto [run, root, r] =
          RunParsed(Commands(EditPageCommand(1) + "<Command Name='" + e.command + "' " + range + ">" + value +
                                 "</Command><Command Name='SavePDF'><File>" + saved + "</File></Command>",
                             made));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_GE(r.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      // As the answer lists the lines changed or moved (all three, or the
      // entry's and those it moved): each an entry whose number ends at 408,
      // its dots closed up to it and to its title.
      const std::vector<std::vector<ListedChar>> lines = ListedLines(r[2]);
      ASSERT_FALSE(lines.empty()) << run.results;
      ASSERT_LE(lines.size(), 3u) << run.results;
      if (e.whole) {
        EXPECT_EQ(lines.size(), 3u) << run.results;
      }
      for (const std::vector<ListedChar>& line : lines) {
        std::vector<ListedChar> inks;
        for (const ListedChar& c : line) {
          if (c.code > 32 && c.code != 0xE501) inks.push_back(c);
        }
        std::string text;
        for (const ListedChar& c : inks) text += char(c.code < 128 ? c.code : '?');
        SCOPED_TRACE(text);
        ASSERT_GE(inks.size(), 8u);
        EXPECT_NEAR(inks.back().x1, 408, 0.5);
        // Back over the number to the dots, then over the dots to the title.
        size_t fig = inks.size();
        while (fig > 0 && std::isdigit(int(inks[fig - 1].code))) --fig;
        size_t dot = fig;
        while (dot > 0 && inks[dot - 1].code == '.') --dot;
        ASSERT_GT(fig - dot, 3u);
        ASSERT_GT(dot, 0u);
        const double pitch = (inks[fig - 1].x1 - inks[dot].x0) / double(fig - dot);
        EXPECT_GT(pitch, 1.0);
        // The number stood 1 to 3 points from its dots.
        EXPECT_LT(inks[fig].x0 - inks[fig - 1].x1, 3 + pitch + 0.05);
        EXPECT_LT(inks[dot].x0 - inks[dot - 1].x1, 1.5 * pitch + 0.05);
        for (size_t k = 1; k < inks.size(); ++k) EXPECT_GE(inks[k].x0, inks[k - 1].x1 - 0.05) << k;
      }
      // As the saved page reads: every word, each entry on its line.
      const std::vector<ReadLine> read = ReadLines(saved);
      for (const auto& [title, number] : {std::pair{"Intro", "17"}, {"Methods", "29"}, {"Results", "41"}}) {
        const ReadLine* l = LineWith(read, title);
        ASSERT_NE(l, nullptr) << title;
        ASSERT_FALSE(l->words.empty());
        const test::Box& last = l->words.back();
        EXPECT_EQ(last.text.substr(last.text.size() - 2), number) << l->text;
        EXPECT_NEAR(last.xMax, 408, 0.5) << l->text;
      }
    }
    std::remove(saved.c_str());
    std::remove(made.c_str());
  }
}

// The middle entry's title set so large ("3 Methods" at 80 points, 340
// wide) that it alone fills its line: the entry wraps, told so, and its
// number ends at 408 on the line below, closed up by dots from that line's
// start, every word read. Set anew, its number stood alone at the line's
// start, far from its edge, with an answer that told of no wrap.
TEST_F(LeaderKindsTest, AnEntryWhoseTitleAloneFillsItsLineKeepsItsNumberAndDotsBelow) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string made = RestyledListPdf();
  const Places at = SecondLineOf(made);
  ASSERT_FALSE(at.oid.empty());
  const std::string saved = TempPath("leader_restyled_wrap.pdf");
  const auto [run, root, r] = RunParsed(
      Commands(EditPageCommand(1) + "<Command Name='Set Font Size' OID='" + at.oid + "' Pos='" +
                   std::to_string(at.entryAt) + "' GlyphCount='9'><FontSize>80</FontSize></Command>"
                   "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
               made));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_GE(r.size(), 4u) << run.results;
  bool told = false;
  for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
    told = told || std::string(d->txt ? d->txt : "").find("too long for its line with the leader") != std::string::npos;
  }
  EXPECT_TRUE(told) << run.results;
  const std::vector<ReadLine> read = ReadLines(saved);
  const ReadLine* number = LineWith(read, "29");
  ASSERT_NE(number, nullptr);
  ASSERT_FALSE(number->words.empty());
  EXPECT_NEAR(number->words.back().xMax, 408, 0.5) << number->text;
  EXPECT_GE(CountOf(number->text, "."), 3) << number->text;
  EXPECT_EQ(number->text.find("Methods"), std::string::npos) << number->text;
  for (const char* word : {"Intro", "17", "Methods", "Results", "41"}) EXPECT_NE(LineWith(read, word), nullptr) << word;
  std::remove(saved.c_str());
  std::remove(made.c_str());
}

// A report's contents page (its entries in boxes of their own, dots run
// up to page numbers at two right edges) with every box set bold, larger
// (12 points) or smaller (8): each entry keeps its number ending where it
// ended, on the entry's line, and no answer tells of a leader or a table
// row it could not keep. Kept whole, the dots ran past the edge and set
// the numbers on lines of their own, or left them short.
TEST_F(LeaderKindsTest, AReportsContentsPageRestyledKeepsEachNumberAtItsEdge) {
  KYV_REQUIRE_CORPUS();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf");
  constexpr int kPage = 4;
  // The entries as the page reads: a run of dots, the number last.
  const auto entries = [](const std::vector<ReadLine>& lines) {
    std::vector<std::pair<std::string, double>> out;
    for (const ReadLine& l : lines) {
      if (CountOf(l.text, ".") < 8 || l.words.empty()) continue;
      const std::string& last = l.words.back().text;
      size_t digits = last.size();
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(last[digits - 1]))) --digits;
      if (digits < last.size()) out.emplace_back(last.substr(digits), l.words.back().xMax);
    }
    return out;
  };
  const std::vector<std::pair<std::string, double>> was = entries(ReadLines(in, kPage));
  ASSERT_GE(was.size(), 10u);
  const auto [listed, listed_root, lr] = RunParsed(Commands(EditPageCommand(kPage), in));
  ASSERT_GE(lr.size(), 2u) << listed.results;
  const std::vector<std::string> boxes = TextBoxOids(lr[1]);
  ASSERT_GE(boxes.size(), 10u) << listed.results;
  const std::string saved = TempPath("leader_report_restyled.pdf");
  for (const char* look : {"<Command Name='Set Bold' @>true</Command>",
                           "<Command Name='Set Font Size' @><FontSize>12</FontSize></Command>",
                           "<Command Name='Set Font Size' @><FontSize>8</FontSize></Command>"}) {
    SCOPED_TRACE(look);
    std::string commands = EditPageCommand(kPage);
    for (const std::string& oid : boxes) {
      std::string one = look;
      one.replace(one.find('@'), 1, "OID='" + oid + "' Pos='0' GlyphCount='100000'");
      commands += one;
    }
    const auto [run, root, r] =
        RunParsed(Commands(commands + "<Command Name='SavePDF'><File>" + saved + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    for (ezxml_t result : r) {
      for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) {
        const std::string text = d->txt ? d->txt : "";
        EXPECT_EQ(text.find("leader"), std::string::npos) << text;
        EXPECT_EQ(text.find("table row"), std::string::npos) << text;
      }
    }
    const std::vector<std::pair<std::string, double>> now = entries(ReadLines(saved, kPage));
    ASSERT_EQ(now.size(), was.size());
    for (size_t k = 0; k < was.size(); ++k) {
      EXPECT_EQ(now[k].first, was[k].first) << k;
      EXPECT_NEAR(now[k].second, was[k].second, 0.5) << now[k].first;
    }
  }
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
