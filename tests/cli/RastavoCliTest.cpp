/*
 * Checks the command line itself: each test starts the program through RunRastavo and compares its
 * exit status and printed text with what is written here. No test supplies an existing input, so
 * the runs end in the help, the banner, an option error or a complaint about inputs. Each run gets
 * its own empty folder and the C locale unless the test names another. Banner and kExamples hold
 * the long texts, and most comparisons are exact, down to spaces and blank lines.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Common/Version.h"
#include "cli/CliRunner.h"

namespace {

using cli::Result;
using cli::RunRastavo;

// The version number comes from the code, so a new version needs no edit here.
std::string Banner() {
  return std::string("\nBrenvik Rastavo V") + kyv::GetVersionNumber() +
         ".\nRenders the pages of PDF documents to image files.\n";
}

// The help must end with exactly this text. Some examples are split over two literals only in the
// source; they print as one line.
const char kExamples[] =
    "\nExamples:\n"
    "  rastavo -o test_out/ex1 test/tiger.pdf\n"
    "  rastavo -o test_out/ex2 --hres 100 --vres 100 --rotate 90 test/tiger.pdf\n"
    "  rastavo -o test_out/ex3 -f tif --multipage --gray -p plumbo --rotate 270 --verb 3 "
    "test/blue_plumbo.pdf\n"
    "  rastavo -o test_out/ex4 --dpi 3000 -f jpg -c 216,522,330,600 test/tiger.pdf\n"
    "  rastavo -o test_out/ex5 --dpi 200 -f tif --multipage --pass plumbo --verb 3 test\n"
    "  rastavo -o test_out/ex6 --hres 100 --format jpg --pass plumbo --subfolders --verb 3 "
    "test\n\n";

TEST(RastavoCliTest, HelpShowsBannerUsageListingAndExamples) {
  Result result = RunRastavo({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string head = Banner() +
                           "Usage: rastavo [<options>] file...\n\nOPTIONS:\n\n"
                           "  --file... arg               A list of folders and/or file names "
                           "to process.\n";
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  // Only the start, the end and the entries below are compared, so other parts of the listing may
  // change without failing this test.
  const std::string tail =
      "  -h [ --help ]               Print a listing of available options.\n"
      "                              \n" +
      std::string(kExamples);
  ASSERT_GE(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  // Each entry starts with a newline so that it matches only at the start of a line, and the space
  // before a wrapped line's end belongs to the expected text.
  for (const char* entry :
       {"\n  -d [ --dpi ] arg (=92)      The output resolution, from 1 to 1000, in Dots \n",
        "\n  --gamma arg (=0)            Sets the gamma factor used for anti-aliased \n",
        "\n  --extension arg (=.pdf)     The default file extension used to process PDF \n",
        "\n  -r [ --rotate ] arg (=0)    Rotates all pages by a given number of degrees \n"
        "                              clockwise. The allowed values are 0, 90, 180, and\n",
        "\n  -f [ --format ] arg (=png)  Output image format. The following is a list of \n"
        "                              supported export formats:\n"
        "                                png\n"})
    EXPECT_NE(result.out.find(entry), std::string::npos) << entry;
  // These two options are left out of the listing, yet the program accepts them, as a case in the
  // next test shows.
  EXPECT_EQ(result.out.find("--time"), std::string::npos);
  EXPECT_EQ(result.out.find("disable_viewer_cache"), std::string::npos);
}

struct CliCase {
  std::vector<std::string> args;
  int status;
  // Unset: the same text as a run without arguments (the help).
  std::optional<std::string> out;
};

TEST(RastavoCliTest, CommandLinesEndWithTheirTextAndStatus) {
  // Long names may be shortened while they stay unique: "--vers" works, "--no" fits four options
  // and fails. Help wins over "-v", but an unknown option is an error even with "-h" after it.
  // "-a" and "--pages" are one option, so using both counts as a repeat. Verbosity 0 silences the
  // note about missing inputs, though not the option errors.
  const std::vector<CliCase> cases = {
      {{"-h"}, 0, std::nullopt},
      {{"--help", "in.pdf"}, 0, std::nullopt},
      {{"-h", "-v"}, 0, std::nullopt},
      {{"-v"}, 0, Banner()},
      {{"--vers"}, 0, Banner()},
      {{"--dpi", "x"}, 1, "Error: the argument ('x') for option '--dpi' is invalid\n"},
      {{"--dpi"}, 1, "Error: the required argument for option '--dpi' is missing\n"},
      {{"--gray", "--gray"}, 1, "Error: option '--gray' cannot be specified more than once\n"},
      {{"--no"},
       1,
       "Error: option '--no' is ambiguous and matches '--noannots', '--nocms', '--noprompt', "
       "and '--nosmooth'\n"},
      {{"--foo", "-h"}, 1, "Error: unrecognised option '--foo'\n"},
      {{"--gray=1"}, 1, "Error: option '--gray' does not take any arguments\n"},
      {{"--sub"}, 0, "\nNo input files specified.\n"},
      {{"--time", "--disable_viewer_cache", "-gk"}, 0, "\nNo input files specified.\n"},
      {{"--verb", "0"}, 0, ""},
      {{"--verb=0", "-a", "1-3", "--pages=1-3"},
       1,
       "Error: option '--pages' cannot be specified more than once\n"},
  };
  // Fetched once and compared with the cases whose text is unset; the test above checks what it
  // says.
  const std::string help = RunRastavo({}).out;
  for (const CliCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    Result result = RunRastavo(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out ? *c.out : help);
    EXPECT_EQ(result.err, "");
  }
}

TEST(RastavoCliTest, InputsAnywhereAreWalkedInTheOrderGiven) {
  // "-g" takes no value, so "missing2" after it is still an input, while "150" belongs to "--dpi".
  // One missing input does not keep the later ones from being reported.
  Result result = RunRastavo({"missing1.pdf", "-g", "missing2", "--dpi", "150", "missing3.pdf"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "Processing... \n"
            "Error: Wrong input filename or path: missing1.pdf\n"
            "Error: Wrong input filename or path: missing2\n"
            "Error: Wrong input filename or path: missing3.pdf\n");
  EXPECT_EQ(result.err, "");
}

TEST(RastavoCliTest, ALocaleThatIsNotInstalledRunsInTheCLocale) {
  // The name reaches the child as LC_ALL, and the machine's own LC_ and LANG variables are
  // dropped, so nothing else can supply a locale.
  Result result = RunRastavo({"-v"}, "xx_NOWHERE.UTF-8");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("Error: "), std::string::npos);
  EXPECT_NE(result.out.find("Brenvik Rastavo"), std::string::npos);
  EXPECT_EQ(result.err, "");

  Result help = RunRastavo({"-h"}, "xx_NOWHERE.UTF-8");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("locale"), std::string::npos);

  // Said only when asked for detail.
  Result verbose = RunRastavo({"--verb", "2", "-v"}, "xx_NOWHERE.UTF-8");
  EXPECT_EQ(verbose.status, 0);
  // With a start position of 0, rfind can match only at the very beginning, so the notice must
  // come before the banner.
  EXPECT_EQ(verbose.out.rfind("The locale that the environment names is not installed; running "
                              "in the C locale.\n",
                              0),
            0u);
}

}  // namespace
