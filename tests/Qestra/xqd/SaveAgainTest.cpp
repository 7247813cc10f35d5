// A page edited and saved again and again, each round opening the file the
// round before wrote: its content keeps one galley's brackets and marks,
// where each save used to leave the last galley's "q BT ET Q" and marks
// behind, empty, with the new galley nested inside them. Nor does the
// catalog's list of paragraph styles gain the page's style again each round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"

#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/CommandLine.h"
#include "support/PageFixture.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::ReadAll;
using test::ShellQuote;
using test::Stream;
using test::ToolAvailable;
using test::WriteTemp;

std::string OnePage(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// The first page's content as qpdf writes it out plain.
std::string PageContent(const std::string& pdf) {
  const std::string qdf = pdf + ".content.qdf";
  std::system(("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " " + ShellQuote(qdf) + " >/dev/null 2>&1").c_str());
  const std::string text = ReadAll(qdf);
  std::remove(qdf.c_str());
  const size_t mark = text.find("%% Contents for page 1");
  const size_t begin = mark == std::string::npos ? mark : text.find("stream\n", mark);
  const size_t end = begin == std::string::npos ? begin : text.find("endstream", begin);
  return end == std::string::npos ? std::string() : text.substr(begin + 7, end - begin - 7);
}

// How many of the content's lines end with the operator `op`.
int Count(const std::string& content, const std::string& op) {
  int n = 0;
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    if (line == op || (line.size() > op.size() && line.compare(line.size() - op.size() - 1, std::string::npos, " " + op) == 0)) {
      ++n;
    }
    at = end + 1;
  }
  return n;
}

std::string Words(const std::string& pdf) {
  std::string all;
  for (const test::LayoutLine& l : test::PdfToTextLines(pdf, 1)) {
    for (const test::Box& w : l.words) all += w.text + " ";
  }
  return all;
}

// A value as text: a dictionary's entries in key order, a reference below
// the top by its number.
std::string ValueText(SDF::Obj* v, int depth) {
  if (!v) return "null";
  if (depth > 0 && v->IsIndirect()) return std::to_string(v->GetObjNum()) + " R";
  if (v->IsNumber()) {
    char n[32];
    std::snprintf(n, sizeof n, "%g", v->GetNumber());
    return n;
  }
  if (v->IsName()) return std::string("/") + v->GetName();
  if (v->IsString()) return "(" + std::string(reinterpret_cast<const char*>(v->GetBuffer()), size_t(v->Size())) + ")";
  if (v->IsBool()) return v->GetBool() ? "true" : "false";
  std::string out;
  if (v->IsArray() && depth < 8) {
    out = "[";
    for (int i = 0; i < v->Size(); ++i) out += ValueText(v->GetAt(i), depth + 1) + " ";
    return out + "]";
  }
  if (v->IsDict() && depth < 8) {
    std::map<std::string, std::string> entries;
    for (auto it = v->DictBegin(); it != v->DictEnd(); ++it) entries[it->first->GetName()] = ValueText(it->second, depth + 1);
    out = "<<";
    for (const auto& [key, text] : entries) out += " /" + key + " " + text;
    return out + " >>";
  }
  return "?";
}

// The catalog's lists of named styles as the file holds them: each list's
// entries as text.
std::map<std::string, std::vector<std::string>> NamedStyles(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  std::map<std::string, std::vector<std::string>> out;
  SDF::Obj* engine = doc.GetRoot() ? doc.GetRoot()->FindObj("Pelmor") : nullptr;
  SDF::Obj* named = engine && engine->IsDict() ? engine->FindObj("NamedStyles") : nullptr;
  if (!named || !named->IsDict()) return out;
  for (auto it = named->DictBegin(); it != named->DictEnd(); ++it) {
    std::vector<std::string>& list = out[it->first->GetName()];
    SDF::Obj* array = it->second;
    for (int i = 0; array->IsArray() && i < array->Size(); ++i) list.push_back(ValueText(array->GetAt(i), 0));
  }
  return out;
}

std::string ListsText(const std::map<std::string, std::vector<std::string>>& lists) {
  std::string out;
  for (const auto& [name, entries] : lists) {
    out += name + ":\n";
    for (const std::string& e : entries) out += "  " + e + "\n";
  }
  return out;
}

// Opens `in`, makes its page's lines one galley, colours the word "fox"
// (and underlines it, or takes its underline off) and saves to `out`.
void EditRound(const std::string& in, const std::string& out, unsigned rgb, int underline) {
  XQDoc* doc = xqDocOpen(in.c_str());
  ASSERT_NE(doc, nullptr) << in;
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 2u) << in;
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 670, 280}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  std::string text;
  for (int i = 0; i < lines[0]->count; ++i) {
    ichar* u = xqTextUnicodeWide(&lines[0]->chars[i]->header);
    text += u && u[0] > 0 && u[0] < 0x80 ? char(u[0]) : ' ';
    std::free(u);
  }
  const size_t at = text.find("fox");
  ASSERT_NE(at, std::string::npos) << text;
  XQTextSelection* fox = xqTLSelectionFromPositions(lines[0], int(at), lines[0], int(at) + 2);
  ASSERT_NE(fox, nullptr);
  XQColour colour{};
  xqColourSetRGB24(&colour, rgb);
  ASSERT_EQ(xqTLSelectSetColour(fox, &colour, 0), 0);
  if (underline >= 0) {
    ASSERT_EQ(xqTLSelectSetDecoration(fox, 0, underline), 0);
  }
  xqTLSelectFree(fox);
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);
}

struct Case {
  const char* name;
  const char* content;
  const char* kept;  // an operator that stays, as many times in every round
  int kept_count;
  bool underline;    // on and off by turns
};

class SaveAgainTest : public test::XqdTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SaveAgainTest, EachRoundWritesOneGalleysBracketsAndTheLookOfTheEdit) {
  if (!ToolAvailable("qpdf") || !ToolAvailable("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  const Case& c = GetParam();
  const std::string original = WriteTemp(std::string("save_again_") + c.name + "_0.pdf", OnePage(c.content));
  const std::string words = Words(original);
  ASSERT_EQ(words, "The quick brown fox jumps over the dog ");
  std::vector<std::string> files{original}, contents;
  std::vector<std::map<std::string, std::vector<std::string>>> named;
  for (int round = 1; round <= 5; ++round) {
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_save_again_" + c.name + "_" +
                            std::to_string(round) + ".pdf";
    // Red and blue by turns: every other round writes the same page.
    EditRound(files.back(), out, round % 2 ? 0xFF0000 : 0x0000FF, c.underline ? round % 2 : -1);
    if (HasFatalFailure()) return;
    files.push_back(out);
    contents.push_back(PageContent(out));
    named.push_back(NamedStyles(out));
    ASSERT_FALSE(contents.back().empty()) << out;
  }
  const std::string& first = contents[0];
  for (size_t k = 1; k < contents.size(); ++k) {
    const std::string& now = contents[k];
    SCOPED_TRACE("round " + std::to_string(k + 1));
    for (const char* op : {"BT", "ET", c.kept}) EXPECT_EQ(Count(now, op), Count(first, op)) << op << "\n" << now;
    if (k >= 2) {
      for (const char* op : {"q", "Q", "DP", "MP", "re", "f", "BDC", "EMC"}) {
        EXPECT_EQ(Count(now, op), Count(contents[k - 2], op)) << op << "\n" << now;
      }
    }
    // From the second round on the galley's mark names its page too.
    if (k >= 3) {
      EXPECT_EQ(now.size(), contents[k - 2].size()) << now;
    }
    EXPECT_EQ(Words(files[k + 1]), words);
  }
  EXPECT_EQ(Count(first, c.kept), c.kept_count) << first;
  // The first save lists the galley; the first reading of the page it wrote
  // registers the page's one paragraph style (and the galley read back
  // names its page), which no later reading adds again: the lists stay as
  // they are from the second round on.
  EXPECT_EQ(named[0]["Galley"].size(), 1u) << ListsText(named[0]);
  EXPECT_EQ(named[0].count("Para"), 0u) << ListsText(named[0]);
  EXPECT_EQ(named[1]["Galley"].size(), 1u) << ListsText(named[1]);
  EXPECT_EQ(named[1]["Para"].size(), 1u) << ListsText(named[1]);
  for (size_t k = 2; k < named.size(); ++k) {
    EXPECT_EQ(ListsText(named[k]), ListsText(named[1])) << "round " << k + 1;
  }
  // The fifth round draws what the first and third drew, pixel for pixel.
  const testing::RenderedPage one = testing::RenderFirstPage(ReadAll(files[1]));
  const testing::RenderedPage five = testing::RenderFirstPage(ReadAll(files[5]));
  ASSERT_FALSE(one.pixels.empty());
  EXPECT_TRUE(one.pixels == testing::RenderFirstPage(ReadAll(files[3])).pixels);
  EXPECT_TRUE(one.pixels == five.pixels);
  // And the word is red, where the original drew it black.
  int red = 0;
  for (int y = 85; y < 105; ++y) {
    for (int x = 60; x < 300; ++x) red += five.IsNear(x, y, 0xFF0000, 60);
  }
  EXPECT_GT(red, 4);
}

// The names of the paragraph styles the page's marks give, and those its
// own "Para" dictionary holds as paragraph styles (empty when the page has
// none, or it is not one indirect dictionary).
struct ParaNaming {
  std::vector<std::string> marked, held;
};
ParaNaming ParaNames(const std::string& pdf) {
  ParaNaming out;
  const std::string content = PageContent(pdf);
  for (size_t at = content.find("/Name/"); at != std::string::npos; at = content.find("/Name/", at + 1)) {
    size_t end = at + 6;
    while (end < content.size() && (std::isalnum(static_cast<unsigned char>(content[end])) || content[end] == '-')) ++end;
    out.marked.push_back(content.substr(at + 6, end - at - 6));
  }
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  SDF::Obj* page = doc.GetPage(1).GetSDFObj();
  SDF::Obj* resources = page ? page->FindObj("Resources") : nullptr;
  SDF::Obj* para = resources && resources->IsDict() ? resources->FindObj("Para") : nullptr;
  if (!para || !para->IsIndirect() || !para->IsDict()) return out;
  for (auto it = para->DictBegin(); it != para->DictEnd(); ++it) {
    SDF::Obj* type = it->second->IsDict() ? it->second->FindObj("Type") : nullptr;
    if (type && type->IsName() && std::strcmp(type->GetName(), "Para") == 0) out.held.push_back(it->first->GetName());
  }
  return out;
}

// Every save's paragraph marks name styles of the page's own "Para"
// dictionary, one indirect dictionary: the first save, of a page that had
// none, as well as those after it, which find the one an earlier save made.
TEST_P(SaveAgainTest, EveryParagraphMarkNamesAStyleOfThePagesOwnParaDictionary) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const Case& c = GetParam();
  std::string in = WriteTemp(std::string("save_para_") + c.name + "_0.pdf", OnePage(c.content));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_save_para_" + c.name + "_" +
                            std::to_string(round) + ".pdf";
    EditRound(in, out, round % 2 ? 0xFF0000 : 0x0000FF, c.underline ? round % 2 : -1);
    if (HasFatalFailure()) return;
    const ParaNaming names = ParaNames(out);
    ASSERT_FALSE(names.marked.empty()) << PageContent(out);
    ASSERT_FALSE(names.held.empty()) << out;
    for (const std::string& name : names.marked) {
      EXPECT_NE(std::find(names.held.begin(), names.held.end(), name), names.held.end()) << name;
    }
    in = out;
  }
}

// The page's own clip (cutting "fox" and "dog" short) and matrix around its
// text hold for the text written again in every round: a save that sets
// them is never left out.
INSTANTIATE_TEST_SUITE_P(
    Pages, SaveAgainTest,
    ::testing::Values(
        Case{"plain", "BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj 0 -14 Td (jumps over the dog) Tj ET\n", "Td", 1, false},
        Case{"underlined", "BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj 0 -14 Td (jumps over the dog) Tj ET\n",
             "Td", 1, true},
        Case{"clip",
             "q 60 600 112 150 re W n BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj 0 -14 Td (jumps over the dog) Tj "
             "ET Q\n",
             "W", 1, false},
        Case{"matrix",
             "q 1 0 0 1 30 -40 cm BT /F1 12 Tf 42 740 Td (The quick brown fox) Tj 0 -14 Td (jumps over the dog) Tj ET "
             "Q\n",
             "cm", 1, false},
        // Small capitals read as their letters: the spans that say so are
        // written once a round, one a glyph.
        Case{"spans",
             "BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj 0 -14 Td (jumps over ) Tj "
             "/Span << /ActualText (the) >> BDC (THE) Tj EMC ( dog) Tj ET\n",
             "BDC", 3, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv::Qestra
