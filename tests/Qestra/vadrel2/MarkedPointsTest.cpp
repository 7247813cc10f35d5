// The editor writes marked-content points inside each box it rewrites,
// within the paragraph's own tagged sequence. Read again, the text after
// such a point, or after a span nested in the paragraph's sequence, must
// keep the paragraph's place in the structure: read by geometry alone, a
// heading above it joined the paragraph as its first line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <map>

#include "FindFixture.h"
#include "GalleyFixture.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/Replace.h"
#include "support/Corpus.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace marked_points {

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A heading tagged H3 (MCID 0) and below it a paragraph tagged P (MCID 1),
// `inside` written at the start of the paragraph's sequence and `between`
// between its two text objects.
std::string HeadingAndParagraphPdf(const std::string& inside, const std::string& between) {
  const std::string content =
      "/H3 << /MCID 0 >> BDC BT /F1 12 Tf 72 704.26 Td (Heading Level 3) Tj ET EMC\n"
      "/P << /MCID 1 >> BDC " + inside + " BT /F1 11 Tf 72 689.5 Td (Some paragraph) Tj ET " + between +
      " BT /F1 11 Tf 149.8 689.5 Td ( text that is long enough.) Tj ET EMC\n";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      Stream(content),
      "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [8 0 R 9 0 R]] >> >>",
      "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R] >>",
      "<< /Type /StructElem /S /H3 /P 7 0 R /Pg 3 0 R /K 0 >>",
      "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 1 >>",
  });
}

std::string Temp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_points_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The galleys' texts, a paragraph's runs joined, paragraphs by " | ".
std::vector<std::string> GalleyTexts(const PageAnalysis& a) {
  std::vector<std::string> out;
  for (const AnalysedGalley& g : a.galleys) {
    std::string text;
    for (const AnalysedParagraph& p : g.paragraphs) {
      if (!text.empty()) text += " | ";
      for (const AnalysedRun& r : p.runs) text += r.text;
    }
    out.push_back(text);
  }
  return out;
}

// The heading is a box of its own, none of the paragraph's words in it.
void ExpectHeadingApart(const std::string& pdf, const char* paragraph_word) {
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(pdf, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  int headings = 0;
  for (const std::string& text : GalleyTexts(a)) {
    if (text.find("Heading Level 3") == std::string::npos) continue;
    ++headings;
    EXPECT_EQ(text.find(paragraph_word), std::string::npos) << text;
  }
  EXPECT_EQ(headings, 1);
}

class MarkedPoints : public test::GalleyTest {};

TEST_F(MarkedPoints, TextAfterAPointOrANestedSpanKeepsItsParagraph) {
  struct Case {
    const char* what;
    const char* inside;
    const char* between;
  };
  const Case cases[] = {
      {"no marks inside", "", ""},
      {"a point with properties", "/Foo << /Name /X >> DP", ""},
      {"a point between the text objects", "", "/Foo << /Name /X >> DP /Bar MP"},
      {"a span nested in the paragraph", "/Span << /Lang (en-GB) >> BDC", "EMC"},
      {"an artifact nested in the paragraph", "/Artifact BMC", "EMC"},
      {"an EMC too many", "", "EMC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("heading.pdf", HeadingAndParagraphPdf(c.inside, c.between));
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    const std::vector<std::string> texts = GalleyTexts(a);
    ASSERT_EQ(texts.size(), 2u) << (texts.empty() ? "" : texts.front());
    EXPECT_EQ(texts[0].rfind("Heading Level 3", 0), 0u) << texts[0];
    EXPECT_EQ(texts[0].find("Some"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1].rfind("Some paragraph", 0), 0u) << texts[1];
    std::remove(in.c_str());
  }
}

// A one-element tagged page: `content` shown under the structure element
// of type `type` that MCID 0 names; `tree_entries` go into the structure
// tree's root (a RoleMap).
std::string OneElementPdf(const std::string& type, const std::string& content,
                          const std::string& tree_entries = "", const std::string& object9 = "null") {
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      Stream(content),
      "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [8 0 R]] >> " + tree_entries + " >>",
      "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R] >>",
      "<< /Type /StructElem /S /" + type + " /P 7 0 R /Pg 3 0 R /K 0 >>",
      object9,
  });
}

// The labels of a drawing are tagged as its figure's content, after the
// placed drawing's own sequence: each is a box where the drawing sets it,
// not a line of one paragraph with the others.
TEST_F(MarkedPoints, TheLabelsOfAFigureAreBoxesWhereTheDrawingSetsThem) {
  const std::string content =
      "/Figure << /MCID 0 >> BDC /PlacedGraphic << /Name /Drawing >> BDC EMC\n"
      "0 0 1 rg 100 380 300 160 re f 0 g\n"
      "BT /F1 9 Tf 120 500 Td (Docker Engine) Tj ET\n"
      "BT /F1 9 Tf 300 420 Td (Java Runtime) Tj ET\n"
      "BT /F1 9 Tf 120 400 Td (Registry Components) Tj ET\n"
      "EMC\n";
  const std::string in = Temp("figure.pdf", OneElementPdf("Figure", content));
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  const std::vector<std::string> texts = GalleyTexts(a);
  EXPECT_EQ(texts.size(), 3u);
  for (const std::string& t : texts) {
    EXPECT_TRUE(t.rfind("Docker Engine", 0) == 0 || t.rfind("Java Runtime", 0) == 0 ||
                t.rfind("Registry Components", 0) == 0)
        << t;
    EXPECT_EQ(t.find(" | "), std::string::npos) << t;
  }
  std::remove(in.c_str());
}

// A document's own structure type is a figure when its RoleMap takes it to
// one, directly or through other types of its own; a map that goes round
// in a loop, or takes it elsewhere, makes it no figure and the read ends.
TEST_F(MarkedPoints, ATypeTheRoleMapTakesToFigureIsAFigure) {
  const std::string content =
      "/Chart << /MCID 0 >> BDC\n"
      "0 0 1 rg 100 380 300 160 re f 0 g\n"
      "BT /F1 9 Tf 120 500 Td (Docker Engine) Tj ET\n"
      "BT /F1 9 Tf 300 420 Td (Java Runtime) Tj ET\n"
      "BT /F1 9 Tf 120 400 Td (Registry Components) Tj ET\n"
      "EMC\n";
  struct Case {
    const char* what;
    const char* type;
    const char* tree;
    bool figure;
  };
  const Case cases[] = {
      {"the standard type", "Figure", "", true},
      {"a type mapped to it", "Chart", "/RoleMap << /Chart /Figure >>", true},
      {"a chain of mappings", "Chart", "/RoleMap << /Chart /Diagram /Diagram /Shape /Shape /Figure >>", true},
      {"a map that is its own object", "Chart", "/RoleMap 9 0 R", true},
      {"a type mapped elsewhere", "Chart", "/RoleMap << /Chart /P /Diagram /Figure >>", false},
      {"no role map", "Chart", "", false},
      {"a loop of two", "Chart", "/RoleMap << /Chart /Diagram /Diagram /Chart >>", false},
      {"a type mapped to itself", "Chart", "/RoleMap << /Chart /Chart >>", false},
      {"a map that is no dictionary", "Chart", "/RoleMap [/Chart /Figure]", false},
      {"a mapping that is no name", "Chart", "/RoleMap << /Chart (Figure) >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("rolemap.pdf", OneElementPdf(c.type, content, c.tree, "<< /Chart /Figure >>"));
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    const std::vector<std::string> texts = GalleyTexts(a);
    std::string all;
    for (const std::string& t : texts) all += "[" + t + "] ";
    // A figure's labels are three boxes; the lines of one paragraph join
    // the two set close under each other.
    bool joined = false;
    for (const std::string& t : texts) joined |= t.find(" | ") != std::string::npos;
    if (c.figure) {
      EXPECT_EQ(texts.size(), 3u) << all;
      EXPECT_FALSE(joined) << all;
    } else {
      EXPECT_TRUE(joined) << all;
    }
    std::remove(in.c_str());
  }
}

// Boxes an earlier session wrote, each under its galley's mark, that came
// to stand in the sequence of one element (a heading written again into
// the next heading's span): read as one paragraph of that element, an
// insert into the first set the second's words in its place, and one of
// them was lost.
TEST_F(MarkedPoints, BoxesAnEarlierSessionWroteStayApartInOneSequence) {
  const std::string content =
      "/Span << /MCID 0 >> BDC\n"
      "/QestraObject << /ID 13 /Quad [81.711 26.115 81.711 34.3375 268.957 34.3375 268.957 26.115] "
      "/Type /Galley >> DP /QestraObject << /Name /Para1-2 /Type /Para >> DP\n"
      "q BT /F1 6.5 Tf 81.711 28.5915 Td (CHARACTER BACKSTORY) Tj ET Q\n"
      "/QestraObject << /ID 10 /Quad [79.722 430.174 79.722 438.397 258.043 438.397 258.043 430.174] "
      "/Type /Galley >> DP /QestraObject << /Name /Para1-3 /Type /Para >> DP\n"
      "q BT /F1 6.5 Tf 79.722 432.651 Td (CHARACTER APPEARANCE) Tj ET Q\n"
      "EMC\n";
  const std::string in = Temp("written.pdf", OneElementPdf("Span", content));
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  const std::vector<std::string> texts = GalleyTexts(a);
  ASSERT_EQ(texts.size(), 2u) << texts.front();
  for (const std::string& t : texts) {
    EXPECT_TRUE(t == "CHARACTER BACKSTORY" || t == "CHARACTER APPEARANCE") << t;
  }
  EXPECT_NE(texts[0], texts[1]);
  std::remove(in.c_str());
}

// The page the fault was found on: after a Replace rewrote its paragraph,
// the heading above it was read as the paragraph's first line, and a
// second edit of the saved file set the two as one box.
TEST_F(MarkedPoints, ARealTaggedPageKeepsItsHeadingApartAcrossEditsAndSaves) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdf20-pdf20-utf8-test.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  ExpectHeadingApart(in, "paragraph");

  const std::string once = Temp("utf8_once.pdf", ""), twice = Temp("utf8_twice.pdf", "");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, once, {{"paragraph", "longer paragraph", true, true}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  ExpectHeadingApart(once, "paragraph");

  counts = ReplaceCounts{};
  ASSERT_EQ(ReplaceTextInPdf(once, twice, {{"text.", "text, longer still.", true, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  ExpectHeadingApart(twice, "paragraph");

  // The heading's line stays where it was, and the paragraph's first line
  // below it.
  double heading = -1, heading_now = -1, some = -1, some_now = -1;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "3") heading = w.yMin;
    if (w.text == "Some") some = w.yMin;
  }
  for (const test::WordBox& w : test::PdfWordBoxes(twice)) {
    if (w.text == "3") heading_now = w.yMin;
    if (w.text == "Some") some_now = w.yMin;
  }
  ASSERT_GT(heading, 0);
  ASSERT_GT(some, 0);
  EXPECT_NEAR(heading_now, heading, 0.5);
  EXPECT_NEAR(some_now, some, 0.5);
  std::remove(once.c_str());
  std::remove(twice.c_str());
}

// The text a page shows under each MCID (-1: under none), and whether its
// marked-content sequences pair: no end without a begin, none left open.
struct MarkedText {
  std::map<int, std::string> text;
  bool paired = true;
};

MarkedText TextByMcid(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  MarkedText out;
  int depth = 0;
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() == PDF::Element::e_marked_content_begin) ++depth;
    if (e->GetType() == PDF::Element::e_marked_content_end && --depth < 0) out.paired = false;
    if (e->GetType() != PDF::Element::e_text) continue;
    out.text[e->GetStructMCID()].append(reinterpret_cast<const char*>(e->GetTextData()),
                                        size_t(e->GetTextDataSize()));
  }
  reader.End();
  if (depth != 0) out.paired = false;
  return out;
}

// Three paragraphs tagged P with MCIDs 0, 1 and 2, shown in one text
// object (each sequence inside it) or each in a text object of its own
// inside its sequence; `tagged` false: the same text with no marks.
// `spanned`: the first paragraph's "first" in a span that gives its glyphs
// their ActualText.
std::string ThreeParagraphsPdf(bool one_object, bool tagged = true, bool spanned = false) {
  const char* lines[] = {spanned ? "72 700 Td (Alpha words of the ) Tj /Span << /ActualText (first) >> BDC (first) Tj "
                                   "EMC ( paragraph) Tj"
                                 : "72 700 Td (Alpha words of the first paragraph) Tj",
                         "0 -30 Td (Beta words of the second paragraph) Tj",
                         "0 -30 Td (Gamma words stay as they are) Tj"};
  std::string content = one_object ? "BT /F1 12 Tf\n" : "";
  for (int i = 0; i < 3; ++i) {
    std::string line = lines[i];
    if (!one_object) {
      const std::string at[] = {"72 700 Td", "72 670 Td", "72 640 Td"};
      line = "BT /F1 12 Tf " + at[i] + line.substr(line.find(" Td") + 3) + " ET";
    }
    content += tagged ? "/P << /MCID " + std::to_string(i) + " >> BDC " + line + " EMC\n" : line + "\n";
  }
  if (one_object) content += "ET\n";
  if (!tagged) {
    return kyv::testing::PdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        Stream(content),
    });
  }
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      Stream(content),
      "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [8 0 R 9 0 R 10 0 R]] >> >>",
      "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R 10 0 R] >>",
      "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>",
      "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 1 >>",
      "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 2 >>",
  });
}

// A rewritten box is written inside its own sequence, which ends before
// the next paragraph's opens: the first paragraph's box had been written
// into the second's sequence when both were rewritten, so the structure
// gave the second element both paragraphs' text; and when the box grew and
// pushed the others down, all three were written after the text object,
// under no MCID at all.
TEST_F(MarkedPoints, ARewrittenBoxIsWrittenInsideItsOwnSequence) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    bool one_object;
    const char* first;   // text MCID 0 holds after the save
    const char* second;  // and MCID 1
  };
  const Case cases[] = {
      {"the first box, one object", "first", "very first", true, "very first", "second paragraph"},
      {"both boxes, one object", "paragraph", "paragraph here", true, "first paragraph here",
       "second paragraph here"},
      {"both boxes, objects of their own", "paragraph", "paragraph here", false, "first paragraph here",
       "second paragraph here"},
      {"the first box grown to two lines, one object", "first paragraph",
       "first paragraph, which now runs on far past the width its single line had on the page before", true,
       "single", "second paragraph"},
      {"the first box grown to two lines, objects of their own", "first paragraph",
       "first paragraph, which now runs on far past the width its single line had on the page before", false,
       "single", "second paragraph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("three.pdf", ThreeParagraphsPdf(c.one_object));
    const std::string out = Temp("three_out.pdf", "");
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, true}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    ASSERT_GE(counts.replaced, 1);
    const MarkedText marked = TextByMcid(out);
    EXPECT_TRUE(marked.paired);
    std::string all;
    for (const auto& [mcid, text] : marked.text) all += std::to_string(mcid) + ": " + text + "\n";
    ASSERT_TRUE(marked.text.count(0) && marked.text.count(1) && marked.text.count(2)) << all;
    const std::string& first = marked.text.at(0);
    const std::string& second = marked.text.at(1);
    EXPECT_NE(first.find("Alpha"), std::string::npos) << first;
    EXPECT_NE(first.find(c.first), std::string::npos) << first;
    EXPECT_EQ(first.find("Beta"), std::string::npos) << first;
    EXPECT_NE(second.find("Beta"), std::string::npos) << second;
    EXPECT_NE(second.find(c.second), std::string::npos) << second;
    EXPECT_EQ(second.find("Alpha"), std::string::npos) << second;
    EXPECT_EQ(second.find("first"), std::string::npos) << second;
    EXPECT_EQ(marked.text.at(2).find("Alpha"), std::string::npos) << marked.text.at(2);
    EXPECT_NE(marked.text.at(2).find("Gamma"), std::string::npos) << marked.text.at(2);
    if (marked.text.count(-1)) {
      EXPECT_EQ(marked.text.at(-1).find_first_not_of(" "), std::string::npos) << marked.text.at(-1);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// How a page's content brackets nest: whether every text object, save and
// marked-content sequence ends inside the one it began in (none crosses
// another's end), how many text objects hold no text and only end a
// sequence begun before them, and how many MCIDs open more than one
// sequence.
struct Brackets {
  bool nested = true;
  int ending_only_objects = 0;
  int repeated_mcids = 0;
};

Brackets BracketsOf(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  Brackets out;
  std::vector<Int32> open;
  std::map<int, int> sequences;  // by MCID
  size_t object = 0;  // the open text object's place in `open`
  bool text = false, ends_before = false;
  while (PDF::Element* e = reader.Next()) {
    const Int32 type = e->GetType();
    Int32 begin = -1;
    switch (type) {
      case PDF::Element::e_text_begin:
        object = open.size();
        text = ends_before = false;
        [[fallthrough]];
      case PDF::Element::e_group_begin:
      case PDF::Element::e_marked_content_begin:
        if (type == PDF::Element::e_marked_content_begin && e->GetStructMCID() >= 0 &&
            ++sequences[e->GetStructMCID()] == 2) {
          ++out.repeated_mcids;
        }
        open.push_back(type);
        continue;
      case PDF::Element::e_text_end: begin = PDF::Element::e_text_begin; break;
      case PDF::Element::e_group_end: begin = PDF::Element::e_group_begin; break;
      case PDF::Element::e_marked_content_end: {
        begin = PDF::Element::e_marked_content_begin;
        auto at = std::find(open.rbegin(), open.rend(), begin);
        if (at != open.rend() && size_t(open.rend() - at - 1) < object) ends_before = true;
        break;
      }
      case PDF::Element::e_text: text = true; continue;
      default: continue;
    }
    if (type == PDF::Element::e_text_end && ends_before && !text) ++out.ending_only_objects;
    if (open.empty() || open.back() != begin) {
      out.nested = false;
      // Read on: the bracket ends the last of its own kind, the others
      // stay open.
      auto at = std::find(open.rbegin(), open.rend(), begin);
      if (at != open.rend()) open.erase(std::next(at).base());
      continue;
    }
    open.pop_back();
  }
  reader.End();
  if (!open.empty()) out.nested = false;
  return out;
}

// A rewritten box stands in its paragraph's sequence, but a sequence begun
// inside a text object ends inside it: the box's own text object is no
// part of that one. The writer had ended the object around the box and
// begun it again only to end the sequence ("BT Tm EMC ET"), the sequence
// crossing two text objects' ends. Now the sequence ends before the
// object does and opens again around the box, or, when all of its text
// went to the box, opens only around it; what follows the box in its
// sequence is written where the box left off. Each MCID opens one
// sequence.
TEST_F(MarkedPoints, ASequenceBegunInATextObjectEndsInsideIt) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    bool one_object;
    const char* text;  // the page's text after, white space squeezed
    bool spanned = false;
  };
  const Case cases[] = {
      {"the first box", "first", "very first", true,
       "Alpha words of the very first paragraph Beta words of the second paragraph Gamma words stay as they are"},
      {"the first two boxes", "paragraph", "paragraph here", true,
       "Alpha words of the first paragraph here Beta words of the second paragraph here Gamma words stay as "
       "they are"},
      {"every box, the first grown to two lines", "first paragraph",
       "first paragraph, which now runs on far past the width its single line had on the page before", true,
       "Alpha words of the first paragraph, which now runs on far past the width its single line had on the "
       "page before Beta words of the second paragraph Gamma words stay as they are"},
      {"the last box", "Gamma", "Gamma, still,", true,
       "Alpha words of the first paragraph Beta words of the second paragraph Gamma, still, words stay as they "
       "are"},
      {"objects of their own", "paragraph", "paragraph here", false,
       "Alpha words of the first paragraph here Beta words of the second paragraph here Gamma words stay as "
       "they are"},
      {"a span with an ActualText in the box", "Alpha", "Alpha, new,", true,
       "Alpha, new, words of the first paragraph Beta words of the second paragraph Gamma words stay as they are",
       true},
  };
  auto squeezed = [](const std::string& text) {
    std::string out;
    for (const char ch : text) {
      const bool space = ch == ' ' || ch == '\n' || ch == '\f';
      if (!space) {
        out += ch;
      } else if (!out.empty() && out.back() != ' ') {
        out += ' ';
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("nest.pdf", ThreeParagraphsPdf(c.one_object, true, c.spanned));
    const std::string out = Temp("nest_out.pdf", "");
    ASSERT_TRUE(BracketsOf(in).nested);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, true}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    ASSERT_GE(counts.replaced, 1);
    const Brackets brackets = BracketsOf(out);
    EXPECT_TRUE(brackets.nested);
    EXPECT_EQ(brackets.ending_only_objects, 0);
    EXPECT_EQ(brackets.repeated_mcids, 0);
    EXPECT_EQ(squeezed(test::PdfText(out)), c.text);
    EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The page the fault was found on: its labels are sequences of one text
// object, and a Replace rewrote two of them. The first label's box had
// gone into the second's sequence, so a second session read the two
// headings, 400 points apart, as one paragraph of the second's element.
TEST_F(MarkedPoints, TwoRewrittenLabelsOfOneTextObjectKeepTheirOwnSequences) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdflib-dod_character.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  const MarkedText before = TextByMcid(in);
  ASSERT_TRUE(before.text.count(308) && before.text.count(309));
  ASSERT_NE(before.text.at(308).find("BA"), std::string::npos) << before.text.at(308);
  ASSERT_NE(before.text.at(309).find("APPEARANCE"), std::string::npos) << before.text.at(309);

  const std::string out = Temp("dod_out.pdf", "");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"CHARACTER", "CHARACTERone", true, true}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 3);
  const MarkedText after = TextByMcid(out);
  EXPECT_TRUE(after.paired);
  for (int mcid = 0; mcid <= 313; ++mcid) {
    const bool had = before.text.count(mcid) != 0, has = after.text.count(mcid) != 0;
    EXPECT_EQ(has, had) << "MCID " << mcid;
  }
  ASSERT_TRUE(after.text.count(308) && after.text.count(309));
  const std::string& backstory = after.text.at(308);
  const std::string& appearance = after.text.at(309);
  EXPECT_NE(backstory.find("CKST"), std::string::npos) << backstory;
  EXPECT_EQ(backstory.find("APPEARANCE"), std::string::npos) << backstory;
  EXPECT_NE(appearance.find("APPEARANCE"), std::string::npos) << appearance;
  EXPECT_EQ(appearance.find("CKST"), std::string::npos) << appearance;
  // The label after them, kept as the file has it, stays in its own.
  ASSERT_TRUE(after.text.count(310));
  EXPECT_EQ(after.text.at(310), before.text.at(310));
  // The labels' sequences begin inside their text object and end inside
  // the text objects they are written in.
  const Brackets was = BracketsOf(in), is = BracketsOf(out);
  EXPECT_EQ(is.nested, was.nested);
  EXPECT_EQ(is.ending_only_objects, 0);
  EXPECT_EQ(is.repeated_mcids, was.repeated_mcids);
  std::remove(out.c_str());
}

}  // namespace marked_points
}  // namespace kyv::Qestra
