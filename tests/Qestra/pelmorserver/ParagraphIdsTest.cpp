// Paragraph ids that a page holds twice (a paragraph or a page copied with
// its marks): the export gives each paragraph its own, and a story's
// paragraphs go into the story's own text box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::ShellOutput;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

bool IdToolsThere() {
  return std::system("command -v pdftotext >/dev/null 2>&1 && command -v qpdf >/dev/null 2>&1") == 0;
}

std::string PageText(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  return ShellOutput("pdftotext -q -f " + n + " -l " + n + " '" + pdf + "' -");
}

// The "id" values of the file's trans-units, in order.
std::vector<std::string> UnitIds(const std::string& xliff) {
  std::vector<std::string> ids;
  const std::string key = "<trans-unit id='";
  for (size_t at = 0; (at = xliff.find(key, at)) != std::string::npos;) {
    at += key.size();
    ids.push_back(xliff.substr(at, xliff.find('\'', at) - at));
  }
  return ids;
}

// Pages of three paragraphs set far apart, each page's list of ids as given.
std::string ParagraphPagesPdf(const std::vector<std::string>& id_lists) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", HelveticaFont()};
  std::string kids;
  for (size_t p = 0; p < id_lists.size(); ++p) {
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(objects.size() + 2) + " 0 R /FIDArray [" + id_lists[p] +
                      "] /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(Stream(
        "BT /F1 12 Tf 72 700 Td (Alpha words open the page here.) Tj ET\n"
        "BT /F1 12 Tf 72 560 Td (Bravo words stand in the middle.) Tj ET\n"
        "BT /F1 12 Tf 72 420 Td (Charlie words close the page.) Tj ET\n"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(id_lists.size()) + " >>";
  return MakePdf(objects);
}

// Every empty target of the file given as "UNIT<n> " and its source in capitals.
std::string TargetsInCapitals(std::string xliff) {
  int n = 0;
  for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t from = at + 8, to = xliff.find("</source>", from);
    std::string text = xliff.substr(from, to - from);
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    const size_t target = xliff.find("<target/>", to);
    if (target == std::string::npos) break;
    const std::string filled = "<target>UNIT" + std::to_string(++n) + " " + text + "</target>";
    xliff.replace(target, 9, filled);
    at = target + filled.size();
  }
  return xliff;
}

// A page whose list repeats an id: its paragraphs go out as units of
// their own ids, the new one kept with the saved page (a second export
// gives the same), and the import of the file puts each unit's text into
// its own paragraph, naming the paragraphs by those ids.
TEST_F(ServerTest, ParagraphsSharingAnIdOnAPageGoOutAndComeBackUnderIdsOfTheirOwn) {
  if (!IdToolsThere()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* ids;
    std::vector<std::string> units;
  } cases[] = {{"1 1 3", {"p1-1", "p1-4", "p1-3"}}, {"2 2 2", {"p1-2", "p1-3", "p1-4"}}, {"5 -5 6", {"p1-5", "p1-7", "p1-6"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    const std::string in = WriteTemp("dupids.pdf", ParagraphPagesPdf({c.ids}));
    const std::string xliff = TempPath("dupids.xlf"), again = TempPath("dupids_again.xlf");
    const std::string saved = TempPath("dupids_saved.pdf"), out = TempPath("dupids_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                               "</File></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                           in))
                  .status,
              0);
    const std::string exported = ReadAll(xliff);
    EXPECT_EQ(UnitIds(exported), c.units) << exported;
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + again + "</File></Command>", saved)).status, 0);
    EXPECT_EQ(UnitIds(ReadAll(again)), c.units);
    std::ofstream(xliff, std::ios::binary) << TargetsInCapitals(exported);
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                               "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                           saved));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Imported"), "3") << run.results;
    EXPECT_EQ(Statuses(results[1]).back(), "OK") << run.results;
    // Warnings name the paragraphs by the ids their units carry.
    std::set<std::string> named;
    for (const std::string& u : c.units) named.insert(u.substr(3));
    for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) {
      const std::string text = d->txt ? d->txt : "";
      if (text.rfind("Paragraphs ", 0) != 0) continue;
      std::string list = text.substr(11, text.find(':') - 11);
      for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(", ", at), list.size());
        EXPECT_TRUE(named.count(list.substr(at, end - at))) << text;
        at = end + 2;
      }
    }
    const std::string text = PageText(out, 1);
    EXPECT_NE(text.find("UNIT1 ALPHA WORDS"), std::string::npos) << text;
    EXPECT_NE(text.find("UNIT2 BRAVO WORDS"), std::string::npos) << text;
    EXPECT_NE(text.find("UNIT3 CHARLIE WORDS"), std::string::npos) << text;
    EXPECT_EQ(text.find("Bravo"), std::string::npos) << text;
    for (const std::string& f : {in, xliff, again, saved, out}) std::remove(f.c_str());
  }
}

const char* const kStoryMarkup =
    "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
    "[DOC MARKUP]\nStart =<DOC>\\n;\nEnd =</DOC>\\n;\n[-- END --]\n"
    "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>\\n;\nEnd =</STORY>\\n;\n[-- END --]\n"
    "[PARA MARKUP]\nStart =<P id='[FID]'>;\nEnd =</P>\\n;\n[-- END --]\n"
    "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";

// The "galley_ids" values of the stories in the file, in order.
std::vector<std::string> StoryGalleys(const std::string& stories) {
  std::vector<std::string> ids;
  const std::string key = "<STORY galley_ids='";
  for (size_t at = 0; (at = stories.find(key, at)) != std::string::npos;) {
    at += key.size();
    ids.push_back(stories.substr(at, stories.find('\'', at) - at));
  }
  return ids;
}

// Two pages holding the same ids (a page copied with its text): a story
// changed in the second page's box goes into that page alone; a story
// whose box is on neither page cannot tell them apart, and its paragraph
// is refused and named, nothing changed.
TEST_F(ServerTest, AStoryOfACopiedPageGoesIntoItsOwnBoxOrIsRefusedByName) {
  if (!IdToolsThere()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("dupstory.pdf", ParagraphPagesPdf({"1 2 3", "1 2 3"}));
  const std::string prefs = TempPath("dupstory.prefs"), stories = TempPath("dupstory.xml");
  const std::string out = TempPath("dupstory_out.pdf");
  std::ofstream(prefs, std::ios::binary) << kStoryMarkup;
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + stories + "</File><TransXML>" + prefs +
                             "</TransXML></Command>",
                         in))
                .status,
            0);
  const std::string exported = ReadAll(stories);
  // Each paragraph a box of its own: three stories a page.
  const std::vector<std::string> galleys = StoryGalleys(exported);
  ASSERT_EQ(galleys.size(), 6u) << exported;
  ASSERT_EQ(std::set<std::string>(galleys.begin(), galleys.end()).size(), 6u) << exported;
  // Only the second page's "Bravo" story, renamed.
  const size_t story = exported.find("<STORY galley_ids='" + galleys[4] + "'>");
  ASSERT_NE(story, std::string::npos);
  const size_t end = exported.find("</STORY>", story) + 9;
  std::string one = exported.substr(story, end - story);
  const size_t word = one.find("Bravo words");
  ASSERT_NE(word, std::string::npos) << one;
  one.replace(word, 11, "SECOND PAGE ONLY");
  struct Case {
    std::string galley;
    bool goes;
  } cases[] = {{galleys[4], true}, {"999", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.galley);
    std::string text = one;
    text.replace(text.find(galleys[4]), galleys[4].size(), c.galley);
    std::ofstream(stories, std::ios::binary) << "<DOC>\n" << text << "</DOC>\n";
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + stories +
                                                             "</File><TransXML>" + prefs +
                                                             "</TransXML></Command><Command Name=\"SavePDF\"><File>" +
                                                             out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::string first = PageText(out, 1), second = PageText(out, 2);
    EXPECT_NE(first.find("Bravo words stand"), std::string::npos) << first;
    EXPECT_EQ(first.find("SECOND PAGE ONLY"), std::string::npos) << first;
    if (c.goes) {
      EXPECT_EQ(ChildText(results[1], "Imported"), "1") << run.results;
      EXPECT_NE(second.find("SECOND PAGE ONLY stand"), std::string::npos) << second;
    } else {
      EXPECT_EQ(ChildText(results[1], "Imported"), "0") << run.results;
      EXPECT_NE(second.find("Bravo words stand"), std::string::npos) << second;
      EXPECT_EQ(Statuses(results[1]).front(), "Warning:34") << run.results;
      EXPECT_NE(run.results.find("Paragraph 2 not imported: pages 1, 2 hold its id, and none of them holds it in "
                                 "the story's text box (galley_ids '999')"),
                std::string::npos)
          << run.results;
    }
  }
  for (const std::string& f : {in, prefs, stories, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
