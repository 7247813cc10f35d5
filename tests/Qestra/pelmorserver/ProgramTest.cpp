// The pelmorserver program: standard input or a file in, standard output
// or a file out, and the run's status as its exit status; and edits as the
// program makes them, its pages analysed as a user's run analyses them.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/vadrel2/FindFixture.h"

namespace kyv::Qestra::test {
namespace {

struct Outcome {
  int status;
  std::string out;
};

// Runs the program through the shell with the input on standard input
// (and its standard error after its standard output when asked).
Outcome RunProgram(const std::string& args, const std::string& input, bool with_errors = false) {
  const std::string in = TempPath("prog_in.xml");
  { std::ofstream(in, std::ios::binary) << input; }
  const std::string command = std::string("'") + KYV_PELMORSERVER_BIN + "' " + args + " < '" + in + (with_errors ? "' 2>&1" : "' 2>/dev/null");
  Outcome o{-1, {}};
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return o;
}

TEST(PelmorServerProgram, ReadsStandardInputAndWritesStandardOutput) {
  const Outcome o = RunProgram("", Commands("<Command Name=\"Version\"/>"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(o.out.find("4.01 Release"), std::string::npos);
  const Outcome dash = RunProgram("- --no-declaration", Commands("<Command Name=\"Version\"/>"));
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(dash.out.find("<?xml"), std::string::npos);
}

TEST(PelmorServerProgram, ExitStatusIsTheRunsStatus) {
  const std::string results = TempPath("prog_results.xml");
  struct Case {
    std::string args, input;
    int status;
    bool on_stdout;
  };
  const Case cases[] = {
      {"", "<PelmorServer><Commands>", 12, true},
      {"", "\x01\x02\xff binary", 12, true},
      {"-o '" + results + "'", Commands("<Command Name=\"Nope\"/>"), 0, false},
      {"-o /nonexistent/dir/results.xml", Commands("<Command Name=\"Version\"/>"), 5, true},
      {"/nonexistent/commands.xml", "", 5, true},
      {"--bogus", "", 2, false},
  };
  for (const Case& c : cases) {
    const Outcome o = RunProgram(c.args, c.input);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_EQ(o.out.find("<PelmorResults") != std::string::npos, c.on_stdout) << c.args;
  }
  EXPECT_NE(ReadAll(results).find("Unknown command 'Nope'"), std::string::npos);
}

// Refusals that name their cause, on standard error or in the results.
TEST(PelmorServerProgram, RefusalsSayWhatIsWrong) {
  const std::string folder = ::testing::TempDir();
  struct Case {
    std::string args;
    std::string said;
  };
  const Case cases[] = {
      {"-o /nonexistent/dir/results.xml", "there is no folder for the results file"},
      {"'" + folder + "'", "is a folder"},
      {"--help", "--root DIR"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunProgram(c.args, Commands("<Command Name=\"Version\"/>"), true);
    EXPECT_NE(o.out.find(c.said), std::string::npos) << c.args << ": " << o.out;
  }
}

// The configuration: its "SWITCHES" reach the galley toolkit (switch 21
// keeps Begin Edit to galleys marked "TextPlus", which the fixture has
// none of, so the export holds no unit), its "SERVER" section names the
// translation template, and one that does not read stops the run.
TEST(PelmorServerProgram, TheConfigurationSetsTheToolkitSwitchesAndTheServerDefaults) {
  const std::string dir = TempPath("config_");
  const std::string xliff = dir + "out.xlf", templ = dir + "markup.prefs";
  {
    std::ofstream(templ, std::ios::binary) << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
                                              "[DOC MARKUP]\nStart =<units>;\nEnd =</units>;\n[-- END --]\n"
                                              "[PARA MARKUP]\nStart =<u id='[FID]'>;\nEnd =</u>;\n[-- END --]\n";
    std::ofstream(dir + "switches.prefs", std::ios::binary)
        << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n[SWITCHES]\n21=1;\n[-- END --]\n";
    std::ofstream(dir + "server.prefs", std::ios::binary)
        << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n[SERVER]\nTranslationTemplate=" << templ
        << ";\n[-- END --]\n";
  }
  const std::string export_file =
      Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", ServerData("two_pages.pdf"));
  auto units = [&](const std::string& args) {
    std::remove(xliff.c_str());
    const Outcome o = RunProgram(args, export_file);
    EXPECT_EQ(o.status, 0) << args << o.out;
    const std::string x = ReadAll(xliff);
    size_t n = 0;
    for (size_t at = x.find("<trans-unit"); at != std::string::npos; at = x.find("<trans-unit", at + 1)) ++n;
    for (size_t at = x.find("<u id="); at != std::string::npos; at = x.find("<u id=", at + 1)) ++n;
    return std::make_pair(n, x);
  };
  // The fixtures and the scratch folder lie apart: the root holds both.
  const auto plain = units("--root /");
  EXPECT_GT(plain.first, 2u) << plain.second;
  EXPECT_NE(plain.second.find("<xliff"), std::string::npos);
  const auto only_text_plus = units("--root / --config '" + dir + "switches.prefs'");
  EXPECT_EQ(only_text_plus.first, 0u) << only_text_plus.second;
  const auto templated = units("--root / --config '" + dir + "server.prefs'");
  EXPECT_EQ(templated.first, plain.first) << templated.second;
  EXPECT_EQ(templated.second.find("<xliff"), std::string::npos) << templated.second;
  EXPECT_NE(templated.second.find("<units><u id='"), std::string::npos) << templated.second;
  const Outcome missing = RunProgram("--root / --config '" + dir + "none.prefs'", export_file);
  EXPECT_EQ(missing.status, 5) << missing.out;
  EXPECT_NE(missing.out.find("<Status>Error</Status>"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("none.prefs"), std::string::npos) << missing.out;
  for (const char* f : {"out.xlf", "markup.prefs", "switches.prefs", "server.prefs"}) std::remove((dir + f).c_str());
}

// A paragraph justified to 300 points by word spacing, whose accented
// letters the page composes as typesetting programs do, each accent a
// glyph of its own placed by a matrix of its own: "B", a dieresis moved
// over the "u" after it, then "unning" from where the "B" ended; and "fac",
// a cedilla set back under its "c", then "ade" from the "c"'s end, each
// accent centred on its letter. At 10 points a glyph is 5 wide, "a" 5.5,
// "u" 6, "c" 7, each accent 3.33 and a space 2.5.
std::string PlacedAccentsParagraphPdf() {
  const std::string content =
      "BT /F1 10 Tf 9.1875 Tw 1 0 0 1 72 700 Tm (Early work on the topic came from several groups) Tj ET\n"
      "BT /F1 10 Tf 9.7143 Tw 1 0 0 1 72 688 Tm (who studied patterns in many languages and tools.) Tj ET\n"
      "BT /F1 10 Tf 0 Tw 1 0 0 1 72 676 Tm (B) Tj 1 0 0 1 78.335 676 Tm (\250) Tj\n"
      "7.75 Tw 1 0 0 1 77 676 Tm (unning et al. address the problem that the pattern) Tj ET\n"
      "BT /F1 10 Tf 15.5714 Tw 1 0 0 1 72 664 Tm (work of the fac) Tj 0 Tw 1 0 0 1 183.549 664 Tm (\270) Tj\n"
      "15.5714 Tw 1 0 0 1 188.714 664 Tm (ade and more follows here.) Tj ET\n"
      "BT /F1 10 Tf 0 Tw 1 0 0 1 72 652 Tm (implementations can be hard to trace and reuse.) Tj ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) {
    const int width = c == 32 ? 250 : c == 'a' ? 550 : c == 'u' ? 600 : c == 'c' ? 700 : c == 0xA8 || c == 0xB8 ? 333 : 500;
    widths += " " + std::to_string(width);
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                  "/FirstChar 32 /LastChar 255 /Widths " + widths + " ] >>"});
}

// A word whose accent the page placed over its letter on its own is one
// word: found whole as drawn, and kept whole, its glyphs side by side, when
// an edit before it sets its paragraph again. Read from the accent's place,
// the room between "B" and its "u" passed for a word gap, where a line
// could end ("B" at one line's end, "ünning" on the next) or justification
// widen it ("B ünning"), and a letter-spaced line left it as it stood.
TEST(PelmorServerProgram, AWordWithAnAccentPlacedOverItsLetterStaysOneWordWhenItsParagraphIsSetAgain) {
  if (!ToolOnPath("pdftotext") || !ToolOnPath("mutool")) GTEST_SKIP() << "pdftotext or mutool missing";
  const std::string in = WriteTemp("placed_accents.pdf", PlacedAccentsParagraphPdf());
  const std::string saved = TempPath("placed_accents_out.pdf");
  const auto replace = [](const std::string& from, const std::string& to) {
    return "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>" +
           from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  const std::string bunning = "B\xC2\xA8unning", facade = "fac\xC2\xB8" "ade";
  // How often a whole-word find meets the word in `pdf`.
  const auto found = [&](const std::string& pdf, const std::string& word) {
    const Outcome o = RunProgram("--root /", Commands(replace(word, word), pdf));
    EXPECT_EQ(o.status, 0) << o.out;
    const XmlTree root = ParseResults(o.out);
    const std::vector<ezxml_t> r = Results(root.get());
    return r.size() >= 2 ? ChildText(r[1], "Found") : std::string("none");
  };
  EXPECT_EQ(found(in, bunning), "1");
  EXPECT_EQ(found(in, facade), "1");
  // Each edit moves the word along its line or onto another one; the last
  // sets its line letter-spaced. Text put in ahead of a word or after it
  // keeps that word as it stands (the accented one too): the new space
  // ahead of a word kept stood at its glyph's advance among the line's
  // spread gaps, and the line, set letter-spaced, parted "B" from its
  // accent.
  const std::pair<const char*, const char*> edits[] = {{"topic", "broader topic"}, {"topic", "a"},
                                                       {"languages", "tongues"}, {"address", "also address"},
                                                       {"address", "address also"}, {"B\xC2\xA8unning", "Dr. B\xC2\xA8unning"},
                                                       {"Early", "Very early"}, {"languages", "languagesandtoolkits"}};
  for (const auto& [from, to] : edits) {
    SCOPED_TRACE(to);
    const std::string save = "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>";
    const Outcome run = RunProgram("--root /", Commands(replace(from, to) + save, in));
    ASSERT_EQ(run.status, 0) << run.out;
    // One word each as pdftotext reads them, each accent over its letter.
    const std::vector<WordBox> boxes = PdfWordBoxes(saved);
    for (const char* text : {"Bu\xCC\x88nning", "fac\xCC\xA7" "ade"}) {
      const auto seen = std::count_if(boxes.begin(), boxes.end(), [&](const WordBox& w) { return w.text == text; });
      EXPECT_EQ(seen, 1) << text << " in " << ShellOutput("pdftotext -q '" + saved + "' -");
    }
    // The glyphs where they are drawn, in the page's order (without the
    // blanks mutool puts in at gaps it reads as word gaps).
    std::vector<std::pair<std::string, double>> glyphs;
    const std::string stext = ShellOutput("mutool draw -q -F stext -o - '" + saved + "' 2>/dev/null");
    static const std::regex glyph(R"re(<char [^>]*x="([0-9.\-]+)"[^>]*c="([^" ][^"]*)")re");
    for (auto it = std::sregex_iterator(stext.begin(), stext.end(), glyph); it != std::sregex_iterator(); ++it) {
      glyphs.emplace_back((*it)[2], std::stod((*it)[1]));
    }
    // Letter, accent, letter, letter as drawn: the accent stands `over`
    // past the letter it marks (the second letter, or with `back` the
    // first); the letters are as far apart as their widths and the line's
    // letter spacing set them, the same past the accent's letter as before
    // it.
    struct Composed {
      const char* first;
      const char* accent;
      double widths[2];
      double over;
      bool back;
    };
    const Composed composed[] = {{"B", "&#xa8;", {5, 6}, 1.335, false}, {"c", "&#xb8;", {7, 5.5}, 1.835, true}};
    for (const Composed& c : composed) {
      size_t at = 0;
      while (at + 3 < glyphs.size() && !(glyphs[at].first == c.first && glyphs[at + 1].first == c.accent)) ++at;
      ASSERT_LT(at + 3, glyphs.size()) << c.first << " with its accent missing in " << stext;
      const double x0 = glyphs[at].second, accent = glyphs[at + 1].second;
      const double x1 = glyphs[at + 2].second, x2 = glyphs[at + 3].second;
      EXPECT_NEAR(accent - (c.back ? x0 : x1), c.over, 0.05) << c.first;
      const double spacing = x1 - x0 - c.widths[0];
      EXPECT_NEAR(x2 - x1 - c.widths[1], spacing, 0.05) << c.first;
      EXPECT_LT(std::fabs(spacing), 0.5) << c.first;
    }
    EXPECT_EQ(found(saved, bunning), "1");
    EXPECT_EQ(found(saved, facade), "1");
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
