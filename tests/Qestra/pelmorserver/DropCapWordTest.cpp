// A paragraph whose first letter is set large, in a text box of its own
// beside its first lines: its first word reads whole. Replace finds it and
// sets the new first letter in the initial's box at the initial's size;
// the export writes one unit of the two and the import gives the initial
// the translation's first letter back; Copy Text from the paragraph's
// start begins with the initial.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqreplace.h"
#include "ServerFixture.h"
#include "StateStepper.h"

namespace kyv::Qestra::drop_cap {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

constexpr double kCapSize = 44;

// A 44-point "O" whose foot stands on the third of the paragraph's 11-point
// lines and whose top is level with the first's; the paragraph goes on
// from it, and a paragraph of its own follows below. With `beside` false
// the big letter stands apart, far right of the text.
std::string DropCapPdf(bool beside = true) {
  const double cap_x = beside ? 60 : 480;
  std::string content = "BT /F1 44 Tf " + std::to_string(cap_x) + " 674 Td (O) Tj ET\n";
  content +=
      "BT /F1 11 Tf 100 700 Td (nce the light at the point was kept by one family for five generations. They) Tj ET\n"
      "BT /F1 11 Tf 100 687 Td (trimmed the wicks, wound the clockwork and polished the great lens each) Tj ET\n"
      "BT /F1 11 Tf 100 674 Td (morning, so that ships passing the reef would see the beam.) Tj ET\n"
      "BT /F1 11 Tf 60 640 Td (The keepers logged the weather four times a day in a careful hand.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

std::string ReplaceCommand(const std::string& from, const std::string& to, bool whole_words) {
  return std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>") +
         (whole_words ? "1" : "0") + "</WholeWords><From><Text>" + from + "</Text></From><To><Text>" + to +
         "</Text></To></Replace></Command>";
}

std::string SaveCommand(const std::string& out) { return "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>"; }

// The saved page's words from its first big one on, as pdftotext reads them.
std::vector<test::WordBox> WordsFromBig(const std::string& pdf, const test::WordBox** big) {
  std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
  *big = nullptr;
  for (const test::WordBox& w : words) {
    if (w.yMax - w.yMin > 2.5 * 11) {
      *big = &w;
      break;
    }
  }
  return words;
}

// The first word after the big letter that sits on the paragraph's first
// line, to its right.
std::string FirstWordBeside(const std::vector<test::WordBox>& words, const test::WordBox& big) {
  const test::WordBox* best = nullptr;
  for (const test::WordBox& w : words) {
    if (&w == &big || w.yMax - w.yMin > 2 * 11 || w.xMin < big.xMax) continue;
    if (w.yMax < big.yMin || w.yMin > big.yMin + 20) continue;
    if (!best || w.xMin < best->xMin) best = &w;
  }
  return best ? best->text : std::string();
}

class DropCapTest : public ServerTest {};

TEST_F(DropCapTest, ReplaceFindsTheFirstWordAndKeepsTheInitialLarge) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* from;
    const char* to;
    const char* initial;     // the big letter after the replace
    const char* next_word;  // the paragraph's first word beside it
  } cases[] = {
      {"Once", "Long ago", "L", "ong"},
      {"Once", "Over", "O", "ver"},
      {"Once the light", "The lamp", "T", "he"},
  };
  const std::string in = WriteTemp("dropcap_replace.pdf", DropCapPdf());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string out = TempPath("dropcap_replace_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(ReplaceCommand(c.from, c.to, true) + SaveCommand(out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GE(r.size(), 2u) << run.results;
    EXPECT_EQ(test::ChildText(r[1], "Found"), "1") << run.results;
    EXPECT_EQ(test::ChildText(r[1], "Replaced"), "1") << run.results;
    const test::WordBox* big = nullptr;
    const std::vector<test::WordBox> words = WordsFromBig(out, &big);
    ASSERT_NE(big, nullptr) << test::PdfText(out);
    // Still the initial's size (its box about 44 points high), where it was.
    EXPECT_EQ(big->text, c.initial);
    EXPECT_GT(big->yMax - big->yMin, 0.8 * kCapSize);
    EXPECT_NEAR(big->xMin, 60, 2);
    EXPECT_EQ(FirstWordBeside(words, *big), c.next_word) << test::PdfText(out);
    // The old word is gone: the paragraph does not still begin with it.
    EXPECT_EQ(test::PdfText(out).find("nce the"), std::string::npos) << test::PdfText(out);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

TEST_F(DropCapTest, TheInitialsLettersAloneAreNoWholeWordAndAFarLetterJoinsNothing) {
  const struct {
    const char* name;
    bool beside;
    const char* from;
    bool whole;
    const char* found;
  } cases[] = {
      {"the rest of the first word is no whole word", true, "nce", true, "0"},
      {"but is found inside it", true, "nce", false, "1"},
      {"a big letter apart starts no word", false, "Once", true, "0"},
      {"the paragraph beside it is searched as before", false, "nce", true, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("dropcap_words.pdf", DropCapPdf(c.beside));
    const auto [run, root, r] = RunParsed(Commands(ReplaceCommand(c.from, "xyz", c.whole), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GE(r.size(), 2u) << run.results;
    EXPECT_EQ(test::ChildText(r[1], "Found"), c.found) << run.results;
    std::remove(in.c_str());
  }
}

TEST_F(DropCapTest, AFindReportsTheWordWithItsInitial) {
  const std::string in = WriteTemp("dropcap_find.pdf", DropCapPdf());
  FindOptions options{};
  options.match_case = options.whole_words = true;
  options.wildcards = options.skip_spaces = false;
  std::vector<FoundText> found;
  ASSERT_EQ(FindText(in, "Once the", options, &found, nullptr), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "Once the");
  // Its box takes in the initial (from 60) and the paragraph's first line
  // (its baseline at 700, the initial's at 674).
  EXPECT_NEAR(found[0].left, 60, 3);
  EXPECT_LT(found[0].bottom, 676);
  EXPECT_GT(found[0].top, 705);
  EXPECT_GT(found[0].right, 110);
  std::remove(in.c_str());
}

TEST_F(DropCapTest, ARedactedWordTakesItsInitialWithIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("dropcap_redact.pdf", DropCapPdf());
  const std::string out = TempPath("dropcap_redact_out.pdf");
  {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0);
    YzvFind* find = yzvFindCreate(s.doc, u"Once", 1, 1);
    ASSERT_NE(find, nullptr);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    std::vector<xqReplaceChange> collected;
    info->collect = &collected;
    EXPECT_EQ(yzvReplaceAlterText(find, info), 0) << yzvErrorMessage();
    EXPECT_EQ(collected.size(), 1u);
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0);
  }
  const test::WordBox* big = nullptr;
  WordsFromBig(out, &big);
  EXPECT_EQ(big, nullptr) << test::PdfText(out);
  const std::string text = test::PdfText(out);
  EXPECT_EQ(text.find("nce"), std::string::npos) << text;
  EXPECT_NE(text.find("the light at the point"), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST_F(DropCapTest, ExportWritesOneUnitAndImportGivesTheInitialItsLetter) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("dropcap_translate.pdf", DropCapPdf());
  const std::string xliff = TempPath("dropcap_translate.xlf"), out = TempPath("dropcap_translate_out.pdf");
  const ServerRun exported =
      Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  std::string x = ReadAll(xliff);
  // The unit's source with its style marks left out.
  auto plain = [](std::string s) {
    for (size_t at = s.find('<'); at != std::string::npos; at = s.find('<', at)) s.erase(at, s.find('>', at) - at + 1);
    return s;
  };
  size_t unit = std::string::npos;
  int alone = 0;
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const std::string source = plain(x.substr(at + 8, x.find("</source>", at) - at - 8));
    if (source.rfind("Once the light", 0) == 0) unit = at;
    if (source == "O" || source.rfind("nce ", 0) == 0) ++alone;
  }
  ASSERT_NE(unit, std::string::npos) << x;
  EXPECT_EQ(alone, 0) << x;
  // A longer translation of that unit, its style marks as the export gave them.
  const size_t target = x.find("<target/>", unit);
  ASSERT_NE(target, std::string::npos);
  x.replace(target, 9,
            "<target>Long ago the lamp at the point was tended by one family through five long generations, who "
            "trimmed the wicks and polished the lens.</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>" + SaveCommand(out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_GE(r.size(), 2u) << run.results;
  EXPECT_EQ(test::ChildText(r[1], "Imported"), "1") << run.results;
  const test::WordBox* big = nullptr;
  const std::vector<test::WordBox> words = WordsFromBig(out, &big);
  ASSERT_NE(big, nullptr) << test::PdfText(out);
  EXPECT_EQ(big->text, "L");
  EXPECT_GT(big->yMax - big->yMin, 0.8 * kCapSize);
  EXPECT_EQ(FirstWordBeside(words, *big), "ong") << test::PdfText(out);
  const std::string text = test::PdfText(out);
  EXPECT_NE(text.find("polished the lens."), std::string::npos) << text;
  EXPECT_EQ(text.find("nce the light"), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

TEST_F(DropCapTest, CopyTextFromTheParagraphsStartBeginsWithTheInitial) {
  const std::string in = WriteTemp("dropcap_copy.pdf", DropCapPdf());
  const std::vector<std::string> oids = test::TextBoxOids(RunEditPage(in).results);
  ASSERT_FALSE(oids.empty());
  std::string from_start, from_second, initial;
  for (const std::string& oid : oids) {
    for (const char* pos : {"0", "1"}) {
      const auto [run, root, r] = RunParsed(Commands(test::EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"" +
                                                         oid + "\" Pos=\"" + pos + "\" GlyphCount=\"14\"/>",
                                                     in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_GE(r.size(), 3u) << run.results;
      const std::string text = test::ChildText(r[2], "Text");
      if (text.find("the light") != std::string::npos) (std::string(pos) == "0" ? from_start : from_second) = text;
      if (std::string(pos) == "0" && text.rfind("O", 0) == 0 && text.size() <= 2) initial = text;
    }
  }
  EXPECT_EQ(from_start.rfind("Once the light", 0), 0u) << from_start;
  // From a later place the initial is not the copy's.
  EXPECT_EQ(from_second.rfind("ce the light", 0), 0u) << from_second;
  // The initial's own box still copies as itself.
  EXPECT_FALSE(initial.empty());
}

// The HTML of a copy from the paragraph's start and the clipping it hands
// out hold the initial too: its letter first, in a span of its own size,
// then the paragraph's first word; pasted before the next paragraph, the
// clipping reads "Once" there.
TEST_F(DropCapTest, CopyTextHtmlAndClippingBeginWithTheInitial) {
  const std::string in = WriteTemp("dropcap_html.pdf", DropCapPdf());
  test::StateStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::vector<std::string> oids = test::TextBoxOids(s.last);
  ASSERT_FALSE(oids.empty());
  std::string html, id, box;
  for (const std::string& oid : oids) {
    s.Run("<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='14'/>");
    const std::string text = test::ChildText(s.last, "Text");
    if (text.rfind("Once the light", 0) == 0) {
      html = test::ChildText(s.last, "HTML");
      id = test::ChildText(s.last, "RawTextID");
      box = oid;
    }
  }
  ASSERT_FALSE(html.empty());
  // Where the paragraph after it begins, in positions (the initial is no
  // position of the box).
  s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='0' GlyphCount='1000'><OutputRes/></Command>");
  const std::string whole = test::ChildText(s.last, "Text");
  const size_t next = whole.find("The keepers");
  ASSERT_NE(next, std::string::npos) << whole;
  const std::string at = std::to_string(next - 1);
  // The letter in a span of the initial's size, the word going on in the
  // paragraph's.
  const size_t cap = html.find("font-size: 44px;");
  const size_t body = html.find("font-size: 11px;");
  ASSERT_NE(cap, std::string::npos) << html;
  ASSERT_NE(body, std::string::npos) << html;
  EXPECT_LT(cap, body) << html;
  EXPECT_NE(html.find("\">O</span>", cap), std::string::npos) << html;
  EXPECT_NE(html.find("\">nce the light", body), std::string::npos) << html;
  std::string plain = html;
  for (size_t at = plain.find('<'); at != std::string::npos; at = plain.find('<', at)) {
    plain.erase(at, plain.find('>', at) - at + 1);
  }
  EXPECT_EQ(plain.rfind("Once the light", 0), 0u) << html;
  // Pasted at the start of the paragraph below.
  ASSERT_EQ(id.size(), 20u);
  const std::vector<std::string> pasted =
      s.Run("<Command Name='Insert Text' OID='" + box + "' Pos='" + at + "'><RawTextID>" + id + "</RawTextID></Command>");
  ASSERT_FALSE(pasted.empty());
  EXPECT_EQ(pasted.front().rfind("Error", 0), std::string::npos) << pasted.front();
  EXPECT_EQ(test::ChildText(s.last, "GlyphCount"), "15");
  s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='" + at + "' GlyphCount='25'><OutputRes/></Command>");
  EXPECT_EQ(test::ChildText(s.last, "Text"), "Once the light The keeper");
  std::remove(in.c_str());
}

// A range from the paragraph's very start holds the initial in every
// command alike: its copy begins with the initial, Delete Text of the
// same range takes the initial with it (pasting the copy back then sets
// the initial once, never beside one still standing), and a link over it
// covers the initial's box. From the second position on none of them
// holds the initial.
TEST_F(DropCapTest, ARangeFromTheStartHoldsTheInitialInCopyDeleteAndLink) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("dropcap_range.pdf", DropCapPdf());
  const struct {
    const char* pos;
    const char* copied;  // Copy Text of 4 from there
    bool initial_goes;
  } cases[] = {{"0", "Once ", true}, {"1", "ce t", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Pos ") + c.pos);
    test::StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    std::string box;
    for (const std::string& oid : test::TextBoxOids(s.last)) {
      s.Run("<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='14'/>");
      if (test::ChildText(s.last, "Text").rfind("Once the light", 0) == 0) box = oid;
    }
    ASSERT_FALSE(box.empty());
    // A link over the range: the initial's box (at 60) is covered where
    // the range holds it.
    s.Run("<Command Name='Insert Hyperlink' OID='" + box + "' Pos='" + c.pos +
          "' GlyphCount='4'><URL>https://example.org/light</URL></Command>");
    const double left = std::atof(test::ChildText(ezxml_child(s.last, "Redraw"), "Left").c_str());
    if (c.initial_goes) {
      EXPECT_LT(left, 62.0);
    } else {
      EXPECT_GT(left, 99.0);
    }
    s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='" + c.pos + "' GlyphCount='4'/>");
    EXPECT_EQ(test::ChildText(s.last, "Text"), c.copied);
    s.Run("<Command Name='Delete Text' OID='" + box + "' Pos='" + c.pos + "' GlyphCount='4'/>");
    const std::string out = TempPath("dropcap_range_out.pdf");
    s.Run(SaveCommand(out));
    const test::WordBox* big = nullptr;
    const std::vector<test::WordBox> words = WordsFromBig(out, &big);
    const std::string text = test::PdfText(out);
    if (c.initial_goes) {
      EXPECT_EQ(big, nullptr) << text;
      EXPECT_NE(text.find("the light at the point"), std::string::npos) << text;
    } else {
      ASSERT_NE(big, nullptr) << text;
      EXPECT_EQ(big->text, "O");
      EXPECT_EQ(FirstWordBeside(words, *big), "nhe") << text;
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// The warnings a result gives, one a line.
std::string Details(ezxml_t result) {
  std::string all;
  for (ezxml_t d = result ? ezxml_child(result, "Detail") : nullptr; d; d = d->next) all += std::string(d->txt) + "\n";
  return all;
}

// Cut and paste back at the paragraph's start: the copy's initial goes back
// into its own box at its own size, the paragraph's first word goes on
// beside it as before, and nothing is hidden or set over other lines; by
// the copy's HTML and by its clipping alike.
TEST_F(DropCapTest, ACutInitialPastedBackStandsInItsOwnBoxAgain) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("dropcap_paste.pdf", DropCapPdf());
  {
    test::StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    std::string box, html, id;
    for (const std::string& oid : test::TextBoxOids(s.last)) {
      s.Run("<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='4'/>");
      if (test::ChildText(s.last, "Text") == "Once ") {
        box = oid;
        html = test::ChildText(s.last, "HTML");
        id = test::ChildText(s.last, "RawTextID");
      }
    }
    ASSERT_FALSE(box.empty());
    ASSERT_EQ(s.Run("<Command Name='Delete Text' OID='" + box + "' Pos='0' GlyphCount='4'/>"),
              std::vector<std::string>{"OK"});
    std::string escaped;
    for (char ch : html) escaped += ch == '<' ? std::string("&lt;") : ch == '>' ? std::string("&gt;") : std::string(1, ch);
    const std::string paste = "<HTML>" + escaped + "</HTML>";
    const std::vector<std::string> pasted =
        s.Run("<Command Name='Insert Text' OID='" + box + "' Pos='0'>" + paste + "</Command>");
    EXPECT_EQ(pasted, std::vector<std::string>{"OK"}) << Details(s.last);
    s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='0' GlyphCount='8'/>");
    EXPECT_EQ(test::ChildText(s.last, "Text"), "Once the ") << Details(s.last);
    const std::string out = TempPath("dropcap_paste_out.pdf");
    s.Run(SaveCommand(out));
    const test::WordBox* big = nullptr;
    const std::vector<test::WordBox> words = WordsFromBig(out, &big);
    const std::string text = test::PdfText(out);
    ASSERT_NE(big, nullptr) << text;
    EXPECT_EQ(big->text, "O") << text;
    EXPECT_GT(big->yMax - big->yMin, 0.8 * kCapSize);
    EXPECT_NEAR(big->xMin, 60, 2);
    EXPECT_EQ(FirstWordBeside(words, *big), "nce") << text;
    EXPECT_NE(text.find("polished the great lens"), std::string::npos) << text;
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// Pasted where no emptied initial's box stands beside (inside the
// paragraph, its own initial still standing), the copied initial is set
// as a letter of the line at the size of the text it runs on with, and the
// answer says the drop cap was not restored: never a letter four lines
// high inside a line.
TEST_F(DropCapTest, ACopiedInitialPastedElsewhereIsSetAtItsLinesSizeAndSaidSo) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("dropcap_paste_in.pdf", DropCapPdf());
  test::StateStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  std::string box, html;
  for (const std::string& oid : test::TextBoxOids(s.last)) {
    s.Run("<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='4'/>");
    if (test::ChildText(s.last, "Text") == "Once ") {
      box = oid;
      html = test::ChildText(s.last, "HTML");
    }
  }
  ASSERT_FALSE(box.empty());
  std::string escaped;
  for (char ch : html) escaped += ch == '<' ? std::string("&lt;") : ch == '>' ? std::string("&gt;") : std::string(1, ch);
  // Before "light", and at the paragraph's start beside its own initial.
  for (const char* pos : {"8", "0"}) {
    SCOPED_TRACE(std::string("Pos ") + pos);
    const std::vector<std::string> pasted =
        s.Run("<Command Name='Insert Text' OID='" + box + "' Pos='" + pos + "'><HTML>" + escaped + "</HTML></Command>");
    ASSERT_FALSE(pasted.empty());
    EXPECT_EQ(pasted.front(), "Warning:1") << Details(s.last);
    const std::string said = Details(s.last);
    EXPECT_NE(said.find("Drop cap not restored: the pasted initial \xE2\x80\x9CO\xE2\x80\x9D"), std::string::npos) << said;
    EXPECT_NE(said.find("at 11.00 points"), std::string::npos) << said;
  }
  const std::string out = TempPath("dropcap_paste_in_out.pdf");
  s.Run(SaveCommand(out));
  const std::string text = test::PdfText(out);
  int big = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) big += w.yMax - w.yMin > 2.5 * 11 ? 1 : 0;
  EXPECT_EQ(big, 1) << text;
  EXPECT_NE(text.find("the Once light"), std::string::npos) << text;
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A paragraph whose whole first word is set large in a box of its own
// beside its first two lines, the rest running on under it, justified.
std::string DropWordPdf() {
  return OnePagePdf(
      "BT /F1 30 Tf 60 687 Td (Gardeners) Tj ET\n"
      "BT /F1 11 Tf 2.937 Tw 206 700 Td (kept their plots in good order through the year, and the members) Tj ET\n"
      "BT /F1 11 Tf 1.547 Tw 206 687 Td (shared tools, seeds and water as agreed at the spring meeting, and) Tj ET\n"
      "BT /F1 11 Tf 3.73 Tw 60 674 Td (the new greenhouse was finished in June, and the tomato plants grew well in it, while the) Tj ET\n"
      "BT /F1 11 Tf 60 661 Td (runner beans climbed the old fence by the gate.) Tj ET\n",
      HelveticaFont());
}

// The large first word goes out in its paragraph's unit, not as a unit of
// its own; the import gives it back the translation's first word, large
// in its box, the rest to the paragraph.
TEST_F(DropCapTest, ALargeFirstWordIsExportedInItsParagraphsUnit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("dropword_translate.pdf", DropWordPdf());
  const std::string xliff = TempPath("dropword_translate.xlf"), out = TempPath("dropword_translate_out.pdf");
  const ServerRun exported =
      Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  std::string x = ReadAll(xliff);
  auto plain = [](std::string s) {
    for (size_t at = s.find('<'); at != std::string::npos; at = s.find('<', at)) s.erase(at, s.find('>', at) - at + 1);
    return s;
  };
  size_t unit = std::string::npos;
  int units = 0;
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const std::string source = plain(x.substr(at + 8, x.find("</source>", at) - at - 8));
    ++units;
    EXPECT_NE(source, "Gardeners") << x;
    if (source.rfind("Gardeners kept their plots", 0) == 0) unit = at;
  }
  ASSERT_NE(unit, std::string::npos) << x;
  EXPECT_EQ(units, 1) << x;
  const size_t target = x.find("<target/>", unit);
  ASSERT_NE(target, std::string::npos);
  x.replace(target, 9,
            "<target>Growers kept their beds in good order all through the year, and the members shared tools, "
            "seeds and water as agreed at the spring meeting, and the new greenhouse was finished in June, and the "
            "tomato plants grew well in it, while the runner beans climbed the old fence by the gate.</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>" + SaveCommand(out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_GE(r.size(), 2u) << run.results;
  EXPECT_EQ(test::ChildText(r[1], "Imported"), "1") << run.results;
  const std::string text = test::PdfText(out);
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const test::WordBox* big = nullptr;
  for (const test::WordBox& w : words) {
    if (w.yMax - w.yMin > 20 && !big) big = &w;
  }
  ASSERT_NE(big, nullptr) << text;
  EXPECT_EQ(big->text, "Growers") << text;
  EXPECT_NEAR(big->xMin, 60, 2);
  EXPECT_NE(text.find("kept their beds"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gardeners"), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::drop_cap
