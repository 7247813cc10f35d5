// Command files run over the fixtures, with their expected results beside
// them (fixtures/commands/NAME.xml and NAME.expected.xml): each result's
// name, its statuses with their detail codes in order, chosen child texts
// and counts of chosen children.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Qestra/pelmorserver/ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra::test {
namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : " ") + s;
  return out;
}

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}


std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class CommandFilesTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    out = ScratchFolder("pelmor_");
  }
  // Runs NAME.xml and checks it against NAME.expected.xml.
  void Check(const std::string& name) {
    const std::string dir = ServerData("");
    std::string xml = ReadAll(dir + "commands/" + name + ".xml");
    ASSERT_FALSE(xml.empty()) << name;
    xml = ReplaceAll(ReplaceAll(xml, "@FIXTURES@", dir.substr(0, dir.size() - 1)), "@OUT@", out);
    const ServerRun run = Run(xml);
    ASSERT_EQ(run.status, 0) << run.results;
    XmlTree root = ParseResults(run.results);
    XmlTree expected = ParseResults(ReadAll(dir + "commands/" + name + ".expected.xml"));
    ASSERT_TRUE(root && expected);
    const auto got = Results(root.get());
    const auto want = Results(expected.get());
    ASSERT_EQ(got.size(), want.size()) << run.results;
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string label = name + " #" + std::to_string(i) + " " + ezxml_attr(want[i], "Name");
      EXPECT_STREQ(ezxml_attr(got[i], "Name"), ezxml_attr(want[i], "Name")) << label;
      EXPECT_EQ(Joined(Statuses(got[i])), ezxml_attr(want[i], "Status")) << label;
      for (ezxml_t c = ezxml_child(want[i], "Child"); c; c = c->next) {
        EXPECT_EQ(ChildText(got[i], ezxml_attr(c, "Name")), c->txt) << label;
      }
      for (ezxml_t c = ezxml_child(want[i], "Count"); c; c = c->next) {
        int count = 0;
        for (ezxml_t e = ezxml_child(got[i], ezxml_attr(c, "Name")); e; e = e->next) ++count;
        ezxml_t page = ezxml_child(got[i], "Page");
        // Pages of "Page BBox" are counted; an edit's one "Page" too.
        EXPECT_EQ(std::to_string(count), std::string(c->txt)) << label << (page ? "" : " (none)");
      }
    }
  }
  std::string out;
};

TEST_F(CommandFilesTest, ServerCommands) { Check("server"); }
TEST_F(CommandFilesTest, CommandsWithoutDocument) { Check("no_document"); }
TEST_F(CommandFilesTest, PageLoops) { Check("page_loops"); }
TEST_F(CommandFilesTest, ObjectCommands) { Check("objects"); }

TEST_F(CommandFilesTest, NamedImagesAreListedAndDeleted) {
  Check("images");
  // The generated command file names the document and its one image.
  XmlTree generated = ParseResults(ReadAll(out + "/fielded.xml"));
  ASSERT_TRUE(generated);
  EXPECT_NE(ChildText(ezxml_child(generated.get(), "Input"), "File").find("with_image.pdf"), std::string::npos);
  ezxml_t commands = ezxml_child(generated.get(), "Commands");
  ezxml_t images = ezxml_child(ezxml_child(commands, "Command")->next, "ImageReplace");
  ASSERT_TRUE(images);
  EXPECT_STREQ(ezxml_attr(ezxml_child(images, "Image"), "Name"), "image0-0");
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages missing";
  EXPECT_NE(ShellOutput("pdfimages -list '" + ServerData("with_image.pdf") + "'").find("image"), std::string::npos);
  const std::string saved = ShellOutput("pdfimages -list '" + out + "/no_image.pdf'");
  EXPECT_EQ(saved.find(" image "), std::string::npos) << saved;
}

TEST_F(CommandFilesTest, GeneratingWithAnImageFolderPlacesEachNamedImageFromIt) {
  // The image is named "image0-0": its file in the folder is image0-0.jpg.
  ASSERT_EQ(std::system(("cp '" + ServerData("cyan.jpg") + "' '" + out + "/image0-0.jpg'").c_str()), 0);
  const ServerRun run = Run("<PelmorServer><Input><File>" + ServerData("with_image.pdf") +
                            "</File></Input><Commands><Command Name=\"Generate Fielded XML\"><File>" + out +
                            "/listed.xml</File><ImagePath>" + out +
                            "</ImagePath></Command><Command Name=\"SavePDF\"><File>" + out +
                            "/from_folder.pdf</File></Command></Commands></PelmorServer>");
  XmlTree root = ParseResults(run.results);
  ASSERT_TRUE(root) << run.results;
  const auto r = Results(root.get());
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(Joined(Statuses(r[1])), "OK") << run.results;
  EXPECT_EQ(Joined(Statuses(r[2])), "OK") << run.results;
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages missing";
  const std::string listed = ShellOutput("pdfimages -list '" + out + "/from_folder.pdf'");
  EXPECT_NE(listed.find("    16    16 "), std::string::npos) << listed;
}

TEST_F(CommandFilesTest, FieldedTextIsListedThenFilledEmptiedAndWarnedAbout) {
  Check("fielded");
  // The generated file lists each token field by its key, cut at the suffix.
  XmlTree generated = ParseResults(ReadAll(out + "/fielded_generated.xml"));
  ASSERT_TRUE(generated);
  ezxml_t fielded = ezxml_child(ezxml_child(generated.get(), "Commands"), "Command");
  ASSERT_TRUE(fielded);
  EXPECT_STREQ(ezxml_attr(fielded, "Name"), "Replace Fielded Text");
  std::vector<std::string> keys;
  for (ezxml_t t = ezxml_child(fielded, "Text"); t; t = t->next) keys.push_back(ezxml_attr(t, "Token"));
  EXPECT_EQ(Joined(keys), "Name Note Signer");
  // The key the command does not give: a warning (3) on its own entry.
  // (Values use letters of the fixture's font subset.)
  const ServerRun run = Run("<PelmorServer><Input><File>" + ServerData("fielded.pdf") +
                            "</File></Input><Commands><Command Name=\"Replace Fielded Text\">"
                            "<Text Token=\"Name\">Dan</Text></Command></Commands></PelmorServer>");
  XmlTree root = ParseResults(run.results);
  ASSERT_TRUE(root) << run.results;
  const auto results = Results(root.get());
  ASSERT_EQ(results.size(), 2u) << run.results;
  std::vector<std::string> entries;
  for (ezxml_t t = ezxml_child(results[1], "Text"); t; t = t->next) {
    entries.push_back(std::string(ezxml_attr(t, "Token")) + ":" + Joined(Statuses(t)));
  }
  EXPECT_EQ(Joined(entries), "Name:OK Note:Warning:3 Signer:Warning:3") << run.results;
  // A value no font can show (U+0378 is unassigned) ends the command with 15.
  const ServerRun missing = Run("<PelmorServer><Input><File>" + ServerData("fielded.pdf") +
                                "</File></Input><Commands><Command Name=\"Replace Fielded Text\">"
                                "<Text Token=\"Name\">Z\xCD\xB8" "d</Text></Command></Commands></PelmorServer>");
  XmlTree missing_root = ParseResults(missing.results);
  ASSERT_TRUE(missing_root);
  EXPECT_EQ(Joined(Statuses(Results(missing_root.get()).back())), "Error:15") << missing.results;
  // A missing-character format that would read more than one integer is
  // refused, never handed to printf.
  const ServerRun hostile = Run("<PelmorServer><Input><File>" + ServerData("fielded.pdf") +
                                "</File></Input><Commands><Command Name=\"Replace Fielded Text\">"
                                "<MissingCharFormat>%s%s%n</MissingCharFormat>"
                                "<Text Token=\"Name\">Z\xCD\xB8" "d</Text></Command></Commands></PelmorServer>");
  XmlTree hostile_root = ParseResults(hostile.results);
  ASSERT_TRUE(hostile_root);
  EXPECT_EQ(Joined(Statuses(Results(hostile_root.get()).back())), "Error:24") << hostile.results;
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string text = ShellOutput("pdftotext -q '" + out + "/fielded.pdf' -");
  EXPECT_NE(text.find("Dear Dana Smith, welcome"), std::string::npos) << text;
  EXPECT_EQ(text.find("Note:"), std::string::npos) << text;
  EXPECT_NE(text.find("today by the river"), std::string::npos) << text;
  EXPECT_EQ(text.find("@$&%"), std::string::npos) << text;
  EXPECT_EQ(text.find("Nobody"), std::string::npos) << text;
}

TEST_F(CommandFilesTest, RichValuesKeepTheirLooksAndARepeatableValueNeedsItsKey) {
  Check("fielded_rich");
  if (!HaveTool("pdftotext") || !HaveTool("pdffonts")) GTEST_SKIP() << "pdftotext or pdffonts missing";
  const std::string text = ShellOutput("pdftotext -q '" + out + "/fielded_rich.pdf' -");
  EXPECT_NE(text.find("Dear Dana Smith and Stan, welcome"), std::string::npos) << text;
  EXPECT_NE(text.find("Signed Dan today"), std::string::npos) << text;
  const std::string fonts = ShellOutput("pdffonts '" + out + "/fielded_rich.pdf'");
  EXPECT_NE(fonts.find("LiberationSerif-Bold "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("LiberationSerif-Italic "), std::string::npos) << fonts;
}

// Paragraphs of a rich value: the first goes on with the field's and
// takes its alignment, the second is a paragraph of its own with a link;
// a colour the document lacks is warned about on its field.
TEST_F(CommandFilesTest, RichValueParagraphsTakeTheirAlignmentAndLinks) {
  Check("fielded_rich_paras");
  if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string plain =
      ShellOutput("qpdf --qdf --object-streams=disable '" + out + "/fielded_rich_paras.pdf' - 2>/dev/null");
  EXPECT_NE(plain.find("(https://example.com/stan)"), std::string::npos);
  // The link lies over its word as the line runs, where readers hit it.
  EXPECT_NE(plain.find("/QuadPoints"), std::string::npos);
  const std::string text = ShellOutput("pdftotext -q '" + out + "/fielded_rich_paras.pdf' -");
  // The right-set line reads as a column of its own.
  EXPECT_NE(text.find("Dear Dana\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Stan and Bo, welcome"), std::string::npos) << text;
  EXPECT_EQ(text.find("Dana Stan"), std::string::npos) << text;
  EXPECT_NE(text.find("Signed Dan today"), std::string::npos) << text;
}

// A rich value's nested lists: each item a paragraph of its own with its
// label, numbers for the outer list and bullets for the inner one.
TEST_F(CommandFilesTest, RichValueListItemsShowTheirLabels) {
  Check("fielded_lists");
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string text = ShellOutput("pdftotext -q '" + out + "/fielded_lists.pdf' -");
  EXPECT_NE(text.find("Items follow.\n1. Tea\n\u25e6 green\n\u25e6 black\n2. Bread\nEnd of the items."), std::string::npos)
      << text;
}

TEST_F(CommandFilesTest, ARepeatedFieldCopiesItsParagraphForTheNextValue) {
  Check("fielded_repeat");
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string text = ShellOutput("pdftotext -q '" + out + "/fielded_repeat.pdf' -");
  // The copy flows on through the chained boxes after the first.
  const size_t first = text.find("Dear Dana,");
  const size_t second = text.find("Dear Stan,");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second) << text;
  EXPECT_NE(text.find("welcome", text.find("welcome") + 1), std::string::npos) << text;
  // The last box runs over its frame, so its words may interleave.
  EXPECT_NE(text.find("Dan", text.find("Signed")), std::string::npos) << text;
  EXPECT_EQ(text.find("@$&%"), std::string::npos) << text;
}

TEST_F(CommandFilesTest, ImageFilesArePlacedFittedAndReplacedInTheirFrame) {
  Check("place_images");
  const std::string saved = ReadAll(out + "/placed.pdf");
  ASSERT_FALSE(saved.empty());
  const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(saved);
  ASSERT_GT(r.width, 0) << r.errors;
  auto at = [&](double x, double y) { return std::pair<int, int>{int(x), int(r.height - y)}; };
  // Fitted into 100..300 x 100..300: 200 x 100, centred from 150 to 250.
  const auto [bx, by] = at(200, 200);
  EXPECT_TRUE(r.Near(bx, by, {20, 40, 230}, 10));
  EXPECT_TRUE(r.Near(at(200, 140).first, at(200, 140).second, {255, 255, 255}, 4));
  // Ten pixels at one point each, in the page's middle.
  EXPECT_TRUE(r.Near(at(306, 396).first, at(306, 396).second, {20, 200, 40}, 10));
  // The red picture gave its frame (99..171 x 622..694) to the blue one.
  EXPECT_TRUE(r.Near(at(135, 658).first, at(135, 658).second, {20, 40, 230}, 10));
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages missing";
  const std::string list = ShellOutput("pdfimages -list '" + out + "/placed.pdf'");
  std::vector<std::string> sizes;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Words(line);
    if (f.size() > 4 && f[2] == "image") sizes.push_back(f[3] + "x" + f[4]);
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(Joined(sizes), "10x10 30x15 30x15") << list;
}

TEST_F(CommandFilesTest, AnImagePlacedOnEveryPageSurvivesIntermediateSaves) {
  // A save and a reopening after every modified page.
  settings.save_interval = 1;
  const std::string saved = out + "/every_page.pdf";
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Place Image\"><File>" + ServerData("green.png") + "</File><StartPage>1</StartPage>"
      "<EndPage>5</EndPage><CurrentPage>3</CurrentPage></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      ServerData("five_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(Statuses(results[1]).back(), "OK") << run.results;
  EXPECT_TRUE(ezxml_child(results[1], "Object")) << run.results;
  EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"});
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages missing";
  const std::string list = ShellOutput("pdfimages -list '" + saved + "'");
  std::vector<std::string> pages;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Words(line);
    if (f.size() > 4 && f[2] == "image") pages.push_back(f[0]);
  }
  EXPECT_EQ(Joined(pages), "1 2 3 4 5") << list;
}

TEST_F(CommandFilesTest, DocumentCommandsSaveAFileThatReadsAsTheOriginal) {
  Check("document");
  const std::string saved = out + "/saved.pdf";
  ASSERT_FALSE(ReadAll(saved).empty());
  // Written through a private temporary file, yet with the mode of any new file.
  const std::string fresh = out + "/fresh";
  { std::ofstream(fresh) << "x"; }
  struct stat saved_stat {}, fresh_stat {};
  ASSERT_EQ(::stat(saved.c_str(), &saved_stat), 0);
  ASSERT_EQ(::stat(fresh.c_str(), &fresh_stat), 0);
  EXPECT_EQ(saved_stat.st_mode & 0777, fresh_stat.st_mode & 0777);
  // The page dump went to its file and not into the results.
  EXPECT_NE(ReadAll(out + "/page2.xml").find("<Page>"), std::string::npos);
  if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  EXPECT_EQ(Words(ShellOutput("pdftotext '" + saved + "' -")),
            Words(ShellOutput("pdftotext '" + ServerData("two_pages.pdf") + "' -")));
  EXPECT_EQ(std::system(("qpdf --check '" + saved + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(CommandFilesTest, SaveOntoTheOpenInputKeepsWorking) {
  const std::string copy = out + "/input.pdf";
  { std::ofstream(copy, std::ios::binary) << ReadAll(ServerData("two_pages.pdf")); }
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
      "<Command Name=\"SavePDF\"><File>" + copy + "</File></Command>"
      "<Command Name=\"Page BBox\"/><Command Name=\"SavePDF\"><File>" + copy + "</File></Command>",
      copy));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 5u);
  for (ezxml_t r : results) EXPECT_EQ(Statuses(r).back(), "OK") << ezxml_attr(r, "Name");
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  EXPECT_EQ(Words(ShellOutput("pdftotext '" + copy + "' -")),
            Words(ShellOutput("pdftotext '" + ServerData("two_pages.pdf") + "' -")));
}

TEST_F(CommandFilesTest, SaveIntoAMissingFolderFailsAndKeepsTheDocument) {
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"SavePDF\"><File>/nonexistent/dir/out.pdf</File></Command><Command Name=\"Page BBox\"/>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[1]).back().substr(0, 6), "Error:");
  EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"});
}

// A save whose repeat of the last "Edit Page" fails (it asked for a page
// the file lacks) has still written its file and opened it: it says so with
// a warning naming the repeat, where its Error read as a save that failed.
// A later "Edit Page" and save go on from the saved file.
TEST_F(CommandFilesTest, ASaveWhoseEditPageCannotBeRepeatedSaysItSaved) {
  const std::string first = out + "/repeat_first.pdf", second = out + "/repeat_second.pdf";
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>9</StartPage></Command>"
      "<Command Name=\"SavePDF\"><File>" + first + "</File></Command>"
      "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
      "<Command Name=\"SavePDF\"><File>" + second + "</File></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 5u) << run.results;
  EXPECT_EQ(Statuses(results[1]).back(), "Error:19") << run.results;
  EXPECT_NE(run.results.find("Invalid page number - 9"), std::string::npos) << run.results;
  EXPECT_EQ(Statuses(results[2]).back(), "Warning:19") << run.results;
  EXPECT_STREQ(ezxml_attr(results[2], "File"), first.c_str());
  EXPECT_NE(run.results.find("Saved; the last \"Edit Page\" could not be repeated"), std::string::npos)
      << run.results;
  EXPECT_EQ(Statuses(results[4]), std::vector<std::string>{"OK"}) << run.results;
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const std::string& f : {first, second}) {
    EXPECT_EQ(Words(ShellOutput("pdftotext '" + f + "' -")),
              Words(ShellOutput("pdftotext '" + ServerData("two_pages.pdf") + "' -")));
  }
}

TEST_F(CommandFilesTest, StoredEditCommandKeepsNoPassword) {
  const ServerRun run = Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage><File Password=\"s3cret\">x</File></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "/pw.pdf</File></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.results.find("s3cret"), std::string::npos);
}

TEST_F(CommandFilesTest, RotatedPageReportsRotatedBoxesUnlessIgnoringRotation) {
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Page BBox\" IgnoreRotation=\"false\"><EndPage>1</EndPage></Command>"
      "<Command Name=\"Page BBox\" IgnoreRotation=\"TRUE\"><EndPage>1</EndPage></Command>",
      ServerData("two_pages_rotated.pdf")));
  ASSERT_EQ(results.size(), 3u);
  ezxml_t turned = ezxml_child(ezxml_child(results[1], "Page"), "BBox");
  ezxml_t plain = ezxml_child(ezxml_child(results[2], "Page"), "BBox");
  EXPECT_STREQ(ezxml_attr(ezxml_child(results[1], "Page"), "Angle"), "90");
  EXPECT_EQ(ChildText(turned, "Top"), "612.0000");
  EXPECT_EQ(ChildText(turned, "Right"), "792.0000");
  EXPECT_EQ(ChildText(plain, "Top"), "792.0000");
  EXPECT_EQ(ChildText(plain, "Right"), "612.0000");
}

// Translation through the built-in template and a committed one, over a
// page with characters outside the basic plane around a filled field: both
// outputs hold the page's words, the committed template's markup and
// escapes stand where it puts them, and a template that does not exist
// fails its export alone.
TEST_F(CommandFilesTest, TranslationWritesThroughTheBuiltInAndACommittedTemplate) {
  Check("translate_template");
  const std::string xliff = ReadAll(out + "/astral.xlf");
  EXPECT_NE(xliff.find("<source>Smile "), std::string::npos) << xliff;
  EXPECT_NE(xliff.find(" then Ann <g id='"), std::string::npos) << xliff;
  EXPECT_NE(xliff.find(" after.</source>"), std::string::npos) << xliff;
  const std::string units = ReadAll(out + "/astral.units");
  EXPECT_EQ(units.rfind("\xEF\xBB\xBF<units pages='1' doc='fielded_astral.pdf'>\n<u id='p1-", 0), 0u) << units;
  EXPECT_NE(units.find("words: Ann Bob.</u>\n</units>\n"), std::string::npos) << units;
  // The red word is a style run of its own, its colour written in full.
  EXPECT_NE(units.find("colour='ff0000'>Red </s>"), std::string::npos) << units;
  EXPECT_NE(units.find("font='DejaVuSans' size='12.0' x='"), std::string::npos) << units;
  EXPECT_EQ(units.find("<trans-unit"), std::string::npos);
  EXPECT_TRUE(ReadAll(out + "/none.units").empty());
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string text = ShellOutput("pdftotext -q '" + out + "/astral.pdf' -");
  EXPECT_NE(text.find("Smile \xF0\x9F\x98\x80 then Ann Red bold tail and \xF0\x9F\x98\x81 after."), std::string::npos)
      << text;
}

// Page 1 draws its own form of two lines, a form it shares with page 2,
// and text of its own; page 2 draws the shared form and its own text.
// Replacing on page 1, and importing a translation, change the asked
// words only: the forms' text stays, and page 2 keeps the shared form.
TEST_F(CommandFilesTest, TextInFormsIsReplacedNotLost) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string doc = ServerData("form_text.pdf");
  auto page_words = [&](const std::string& file, int page) {
    return Joined(Words(ShellOutput("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                   file + "' -")));
  };
  ASSERT_EQ(page_words(doc, 1),
            "The cat sat on the mat A second line with a cat Shared cat footer text Direct page text");
  const std::string replaced = out + "/form_replaced.pdf";
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
                                                       "<Replace><From><Text>cat</Text></From><To><Text>dog</Text></To></Replace>"
                                                       "</Command><Command Name=\"SavePDF\"><File>" + replaced + "</File></Command>",
                                                       doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(ChildText(results[1], "Replaced"), "3") << run.results;
  EXPECT_EQ(page_words(replaced, 1),
            "The dog sat on the mat A second line with a dog Shared dog footer text Direct page text");
  EXPECT_EQ(page_words(replaced, 2), "Shared cat footer text Page two cat");

  // The same through a translation: exported, its targets filled, imported.
  const std::string xliff = out + "/form.xlf", imported = out + "/form_imported.pdf";
  const ServerRun exported =
      Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", doc));
  ASSERT_EQ(exported.status, 0);
  std::string units = ReadAll(xliff);
  for (size_t at = units.find("<source>"); at != std::string::npos; at = units.find("<source>", at + 1)) {
    const size_t end = units.find("</source>", at);
    const size_t target = units.find("<target/>", end);
    ASSERT_NE(target, std::string::npos);
    std::string text = units.substr(at + 8, end - at - 8);
    for (size_t c = text.find("cat"); c != std::string::npos; c = text.find("cat", c)) text.replace(c, 3, "dog");
    units.replace(target, 9, "<target>" + text + "</target>");
  }
  { std::ofstream(xliff, std::ios::binary) << units; }
  const ServerRun back = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File><StartPage>1</StartPage>"
                                      "<EndPage>1</EndPage></Command><Command Name=\"SavePDF\"><File>" + imported +
                                          "</File></Command>",
                                      doc));
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(page_words(imported, 1),
            "The dog sat on the mat A second line with a dog Shared dog footer text Direct page text");
  EXPECT_EQ(page_words(imported, 2), "Shared cat footer text Page two cat");
}

// Bold and italic take the family's face, which the saved file then uses
// (or, where none is to be had, the result says so); the result names it.
TEST_F(CommandFilesTest, SetBoldAndItalicSwitchToTheFamilysFace) {
  if (!HaveTool("pdffonts")) GTEST_SKIP() << "pdffonts missing";
  const std::string doc = ServerData("form_text.pdf");
  const ServerRun edit = RunEditPage(doc);
  const std::string oid = LastTextOid(edit.results);  // the page's own text comes last
  ASSERT_FALSE(oid.empty()) << edit.results;
  struct Case {
    const char* command;
    std::vector<std::string> style_words;  // one of them names the face
  };
  const Case cases[] = {{"Set Bold", {"Bold"}}, {"Set Italic", {"Italic", "Oblique"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string saved = out + "/styled.pdf";
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"" + std::string(c.command) + "\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"6\">true</Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   doc));
    ASSERT_EQ(r.size(), 4u) << run.results;
    ASSERT_FALSE(Statuses(r[2]).empty());
    EXPECT_EQ(Statuses(r[2]).back(), "OK") << run.results;
    ezxml_t face = ezxml_child(r[2], "Face");
    if (!face) {
      // Nothing to be had on this machine: said, not passed over.
      EXPECT_TRUE(ChildText(r[2], "SyntheticBold") == "true" || ChildText(r[2], "MissingGlyphs") == "true")
          << run.results;
      continue;
    }
    const std::string name = ezxml_attr(face, "Name");
    bool styled = false;
    for (const std::string& w : c.style_words) styled = styled || name.find(w) != std::string::npos;
    EXPECT_TRUE(styled) << name;
    EXPECT_NE(ShellOutput("pdffonts '" + saved + "'").find(name), std::string::npos) << name;
    if (HaveTool("pdftotext")) {
      EXPECT_EQ(Joined(Words(ShellOutput("pdftotext -q -f 1 -l 1 '" + saved + "' -"))),
                "The cat sat on the mat A second line with a cat Shared cat footer text Direct page text");
    }
  }
}

// The first image's quad corners (BL and TR) in an "Edit Page" result.
std::vector<float> ImageCorners(const ServerRun& run) {
  XmlTree root = ParseResults(run.results);
  for (ezxml_t o : PageObjects(Results(root.get()).back())) {
    if (!AttrIs(o, "Type", "Image")) continue;
    std::vector<float> out;
    for (const char* corner : {"BL", "TR"}) {
      for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
        if (std::string(ezxml_attr(p, "Name")) != corner) continue;
        out.push_back(std::strtof(ezxml_attr(p, "X"), nullptr));
        out.push_back(std::strtof(ezxml_attr(p, "Y"), nullptr));
      }
    }
    return out;
  }
  return {};
}

// The new image takes the old one's rectangle (72 points square here): a
// 30 x 15 picture fills its width and stands centred in its height, and
// "Stretch" fills it whole.
TEST_F(CommandFilesTest, ReplaceImageOidFillsTheOldImagesRectangle) {
  const std::string doc = ServerData("with_image.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::vector<float> old = ImageCorners(Run(Commands(edit, doc)));
  ASSERT_EQ(old.size(), 4u);
  ASSERT_NEAR(old[2] - old[0], 72, 0.01);
  ASSERT_NEAR(old[3] - old[1], 72, 0.01);
  XmlTree first = ParseResults(Run(Commands(edit, doc)).results);
  const std::string oid = FirstOid(Results(first.get()).back(), "Image");
  ASSERT_FALSE(oid.empty());
  struct Case {
    const char* scale;  // the "Scale" child, or none
    float bottom, height;
  };
  const Case cases[] = {{nullptr, 18, 36}, {"Stretch", 0, 72}, {"Fit", 18, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale ? c.scale : "no scale");
    const std::string saved = out + "/replaced_image.pdf";
    const std::string scale = c.scale ? std::string("<Scale>") + c.scale + "</Scale>" : "";
    const ServerRun run = Run(Commands(edit + "<Command Name=\"Replace Image OID\" OID=\"" + oid + "\"><File>" +
                                           ServerData("blue.png") + "</File>" + scale +
                                           "</Command><Command Name=\"SavePDF\"><File>" + saved +
                                           "</File><NoEdit/></Command>",
                                       doc));
    XmlTree root = ParseResults(run.results);
    ASSERT_EQ(Statuses(Results(root.get())[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<float> now = ImageCorners(Run(Commands(edit, saved)));
    ASSERT_EQ(now.size(), 4u);
    EXPECT_NEAR(now[0], old[0], 0.01);
    EXPECT_NEAR(now[2], old[2], 0.01);
    EXPECT_NEAR(now[1], old[1] + c.bottom, 0.01);
    EXPECT_NEAR(now[3] - now[1], c.height, 0.01);
  }
}

}  // namespace
}  // namespace kyv::Qestra::test
