// Comment annotations as XFDF: merged anchors, coordinates, names, replies,
// review states and dates, read back with python3's XML reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/Providers/CommentAnnotationWriter.h"
#include "PDF/Layout/FlowWriterTestKit.h"
#include "support/FlowProviderKit.h"

namespace kyv {
namespace Layout {
namespace {

// The length is passed along with the buffer, so the text does not depend on a terminator, and the
// string owns its copy once the sink is gone.
std::string Xfdf(const CommentAnchors& anchors, const CommentRecords& records, Int32 page) {
  Filters::MemoryFilter sink(256, false);
  WriteCommentAnnotations(anchors, records, page, sink);
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

WorkerVar Record(const char* json) { return WorkerVar::FromJSON(StringRef(json)); }

using flowkit::Shell;

// Every annotation as "tag|name|flags|inreplyto|state|date|contents", read by
// python3's ElementTree.
std::vector<std::string> ReadBack(const std::string& xfdf) {
  // The script prints one line per annotation, so contents with a line break would spread over
  // several entries. Rich text is put in front as "rich:" plus its plain characters and a slash,
  // which lets one string check both forms of the contents.
  testing::TempFolder dir("xfdf");
  testing::WriteFile(dir / "c.xfdf", std::vector<UInt8>(xfdf.begin(), xfdf.end()));
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "ns={'x':'http://ns.adobe.com/xfdf/'}\n"
      "root=E.parse(sys.argv[1]).getroot()\n"
      "for a in root.find('x:annots',ns):\n"
      "  tag=a.tag.split('}')[1]\n"
      "  c=a.find('x:contents',ns)\n"
      "  r=a.find('x:contents-richtext',ns)\n"
      "  text=(c.text or '') if c is not None else ''\n"
      "  if r is not None: text='rich:'+''.join(r.itertext())+'/'+text\n"
      "  print('|'.join([tag,a.get('name',''),a.get('flags',''),a.get('inreplyto',''),a.get('state',''),"
      "a.get('date',''),text]))\n";
  testing::WriteFile(dir / "read.py", std::vector<UInt8>(script.begin(), script.end()));
  // Error output is joined to the normal output, so if the XML does not parse, python's message
  // comes back as lines and shows up in the failed comparison.
  const std::string out = Shell("python3 '" + (dir / "read.py") + "' '" + (dir / "c.xfdf") + "' 2>&1");
  std::vector<std::string> lines;
  size_t at = 0;
  // A final newline adds no empty entry, and a last line without one is still kept.
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool HavePython() { return std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0; }

// The first rectangle of the saturation case would end at 0x7FFFFF00 + 0x7FFFFFFF, which as a
// wrapped Int32 is -257. That end would lie left of the second rectangle and the two would stay
// apart; held at the maximum, they overlap.
TEST(CommentAnnotations, AnchorsMergeOnlyWhenTheyOverlap) {
  struct Case {
    const char* label;
    std::vector<CommentRect> in;
    size_t merged;
  } cases[] = {
      {"overlapping", {{0, 0, 400, 400}, {200, 200, 400, 400}}, 1},
      {"disjoint", {{0, 0, 400, 400}, {800, 0, 400, 400}}, 2},
      {"touching edges stay apart", {{0, 0, 400, 400}, {400, 0, 400, 400}}, 2},
      {"zero height never merges", {{0, 0, 400, 0}, {0, 0, 400, 400}}, 2},
      {"huge values saturate", {{0x7FFFFF00, 0, 0x7FFFFFFF, 10}, {0x7FFFFF10, 0, 100, 10}}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MergeCommentRects(c.in).size(), c.merged) << c.label;
  const std::vector<CommentRect> m = MergeCommentRects({{0, 0, 400, 400}, {200, 200, 400, 400}});
  // The merged rectangle is the union: 0 to 400 and 200 to 600 give 0 to 600 on both axes.
  EXPECT_EQ(m[0].width, 600);
  EXPECT_EQ(m[0].height, 600);
}

// Anchors come in fortieths of a point: x runs from 400/40 = 10 to 10 + 4000/40 = 110, y from
// 800/40 = 20 to 20 + 480/40 = 32. The four corners in coords start with the edge of the larger y,
// each edge from left to right, whereas rect holds the smallest corner and then the largest.
TEST(CommentAnnotations, CoordinatesAndRectangleOfAnAnchor) {
  const std::string x = Xfdf({{5, {{400, 800, 4000, 480}}}}, {{5, {Record(R"({"id":5,"plain_text":"hi"})")}}}, 1);
  EXPECT_NE(x.find("coords=\"10,32,110,32,10,20,110,20\""), std::string::npos) << x;
  EXPECT_NE(x.find("rect=\"10,20,110,32\""), std::string::npos) << x;
  EXPECT_NE(x.find("<highlight"), std::string::npos);
}

// The clock time is kept and the offset is written next to it, not converted to UTC. Fractions of
// a second are dropped, and a date without a time means midnight UTC. In a day count the fraction
// is the time of day: .5 is 12:00 and .25 is 06:00. Text that is no date, a month 13 and a number
// out of range give an empty string.
TEST(CommentAnnotations, DatesKeepTheirOwnOffset) {
  struct Case {
    const char* json;
    const char* pdf;
  } cases[] = {
      {R"("2024-03-05T10:20:30+02:00")", "D:20240305102030+02'00'"},
      {R"("2024-03-05T10:20:30Z")", "D:20240305102030Z"},
      {R"("2024-03-05T10:20:30.250-05:30")", "D:20240305102030-05'30'"},
      {R"("2024-03-05")", "D:20240305000000Z"},
      // Days since 1899-12-30, as the comment export writes them: UTC.
      {R"("45356.500000")", "D:20240305120000Z"},
      {"45356.25", "D:20240305060000Z"},
      {R"("yesterday")", ""},
      {R"("2024-13-05")", ""},
      {"1e300", ""},
  };
  for (const Case& c : cases) {
    // The case text is pasted in as raw JSON, so its own quotes decide whether the date arrives as
    // a string or as a number.
    const WorkerVar record = WorkerVar::FromJSON(StringRef(std::string("{\"date\":") + c.json + "}"));
    EXPECT_EQ(CommentPdfDate(record.GetMember("date")), c.pdf) << c.json;
  }
}

TEST(CommentAnnotations, NamesRepliesNotesAndReviewStatesReadBack) {
  if (!HavePython()) GTEST_SKIP() << "python3 missing";
  // Anchor 9 has no record and record 10 has no anchor; neither may leave a trace in the result.
  const CommentAnchors anchors = {{7, {{0, 0, 400, 400}}}, {8, {{0, 800, 400, 400}}}, {9, {{0, 1600, 40, 40}}}};
  const CommentRecords records = {
      {7,
       {Record(R"({"id":7,"author":"Ann","date":"2024-03-05T10:20:30+02:00","resolved":true,
                   "reactions":[{"author":"Bo","date":"45356.5"},{"author":"Cy"}],
                   "rich_text":"<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Look &amp; see</p></body>",
                   "plain_text":"Look & see"})"),
        Record(R"({"id":70,"author":"Bo","parent":7,"plain_text":"Agreed <b>"})")}},
      {8, {Record(R"({"id":8,"author":"Presenter","plain_text":"Speak slowly"})")}},
      // No anchor record: nothing is written for it.
      {10, {Record(R"({"id":10})")}},
  };
  const std::vector<std::string> lines = ReadBack(Xfdf(anchors, records, 3));
  // Page 3 appears as "page-2" because names count pages from zero. After the first annotation one
  // counter runs through the page, across states, replies and the next comment. The resolved flag
  // becomes a hidden "Completed" state with the author and date of the comment itself, and each
  // reaction an "Accepted" state with its own author and date, empty for Cy, who has none. The
  // author "Presenter" turns comment 8 into a note with a "speaker-note-" name, although its
  // anchor is as large as the highlighted one.
  const std::vector<std::string> expected = {
      "highlight|comment-7-page-2|print|||D:20240305102030+02'00'|rich:Look & see/Look & see",
      "text|comment-7-page-2-1|hidden,print,nozoom,norotate|comment-7-page-2|Completed|D:20240305102030+02'00'|"
      "Completed set by Ann",
      "text|comment-7-page-2-2|hidden,print,nozoom,norotate|comment-7-page-2|Accepted|D:20240305120000Z|"
      "Accepted set by Bo",
      "text|comment-7-page-2-3|hidden,print,nozoom,norotate|comment-7-page-2|Accepted||Accepted set by Cy",
      "text|comment-70-page-2-4|print,nozoom,norotate|comment-7-page-2|||Agreed <b>",
      "text|speaker-note-comment-8-page-2-5|print,nozoom,norotate||||Speak slowly",
  };
  ASSERT_EQ(lines.size(), expected.size()) << (lines.empty() ? "" : lines[0]);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

// The note is a square whose side follows the line height, held between 8 and 24 points: 560/40
// gives 14, 40/40 = 1 is raised to 8, and 4000/40 = 100 is cut to 24. A width of 20 units, half a
// point, still counts as no text, while 80 units, two points, stay a highlight of the anchor's own
// size.
TEST(CommentAnnotations, AnAnchorWithoutTextIsANoteAtItsPlace) {
  struct Case {
    const char* label;
    std::vector<CommentRect> anchor;
    bool note;
    const char* rect;
  } cases[] = {
      {"bare reference", {{4000, 8000, 0, 560}}, true, "rect=\"100,200,114,214\""},
      {"collapsed range", {{4000, 8000, 20, 560}}, true, "rect=\"100,200,114,214\""},
      {"tiny line height", {{4000, 8000, 0, 40}}, true, "rect=\"100,200,108,208\""},
      {"tall line", {{4000, 8000, 0, 4000}}, true, "rect=\"100,200,124,224\""},
      {"one narrow letter", {{4000, 8000, 80, 560}}, false, "rect=\"100,200,102,214\""},
  };
  for (const Case& c : cases) {
    const std::string x =
        Xfdf({{5, c.anchor}}, {{5, {Record(R"({"id":5,"author":"Ann","plain_text":"hi"})")}}}, 2);
    EXPECT_EQ(x.find("<highlight") == std::string::npos, c.note) << c.label << ": " << x;
    EXPECT_NE(x.find(c.rect), std::string::npos) << c.label << ": " << x;
    if (c.note) {
      EXPECT_NE(x.find("icon=\"Comment\""), std::string::npos) << c.label;
      // The note stands for the comment itself, so it must not refer to a parent.
      EXPECT_EQ(x.find("inreplyto"), std::string::npos) << c.label;
    }
  }
}

// States and replies have to point at the note's name exactly as they would at a highlight's name,
// with the same running counter.
TEST(CommentAnnotations, RepliesAnswerANoteWithoutText) {
  if (!HavePython()) GTEST_SKIP() << "python3 missing";
  const CommentAnchors anchors = {{4, {{4000, 8000, 0, 560}}}};
  const CommentRecords records = {
      {4,
       {Record(R"({"id":4,"author":"Ann","date":"2024-03-05T10:20:30Z","resolved":true,"plain_text":"Why?"})"),
        Record(R"({"id":40,"author":"Bo","parent":4,"plain_text":"Because"})")}},
  };
  const std::vector<std::string> lines = ReadBack(Xfdf(anchors, records, 1));
  const std::vector<std::string> expected = {
      "text|comment-4-page-0|print,nozoom,norotate|||D:20240305102030Z|Why?",
      "text|comment-4-page-0-1|hidden,print,nozoom,norotate|comment-4-page-0|Completed|D:20240305102030Z|"
      "Completed set by Ann",
      "text|comment-40-page-0-2|print,nozoom,norotate|comment-4-page-0|||Because",
  };
  ASSERT_EQ(lines.size(), expected.size()) << (lines.empty() ? "" : lines[0]);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

// The counter belongs to the page and not to the comment: the second comment gets "-1" although
// its id already differs.
TEST(CommentAnnotations, OnlyTheFirstNameOfAPageHasNoCounter) {
  const std::string x = Xfdf({{7, {{0, 0, 40, 40}}}, {8, {{0, 80, 40, 40}}}},
                             {{7, {Record(R"({"id":7})")}}, {8, {Record(R"({"id":8})")}}}, 3);
  EXPECT_NE(x.find("name=\"comment-7-page-2\""), std::string::npos) << x;
  EXPECT_NE(x.find("name=\"comment-8-page-2-1\""), std::string::npos) << x;
}

// The second string would balance if it were simply pasted into the surrounding element, since it
// closes that element and opens it again. The fragment therefore has to be well formed by itself.
TEST(CommentAnnotations, RichTextThatIsNotWellFormedFails) {
  for (const char* rich : {"<p>open", "</contents-richtext><text name=\"forged\"/><contents-richtext>", "a<b></c>"}) {
    WorkerVar r = Record(R"({"id":1})");
    // The text is set after parsing, so its quotes need no JSON escaping.
    r.Set(StringRef("rich_text"), StringRef(rich));
    EXPECT_THROW(Xfdf({{1, {{0, 0, 40, 40}}}}, {{1, {r}}}, 1), Common::Exception) << rich;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
