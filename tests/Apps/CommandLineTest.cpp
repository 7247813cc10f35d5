/*
 * Feeds argument lists to the command line parser and checks what comes out: fields of the Options
 * record, raw parsed values, input files, error texts, help and banner. A CommandLine is bound to
 * one record at construction; once Parse and then Apply have run, the typed options stand in that
 * record. Values left for the set-up are read through GetVariables instead. Messages and help are
 * compared literally, so they depend on the wording of Boost.Program_options as well as on the
 * option table.
 */
#include "Apps/CommandLine.h"

#include <gtest/gtest.h>

#include <boost/program_options/variables_map.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Apps/Options.h"
#include "Common/Version.h"

namespace rastavo {
namespace {

// Parses `args` (without the program path) and applies them to `options`.
void ParseInto(CommandLine& command_line, const std::vector<std::string>& args) {
  // The first entry stands in for the program path, which is no input. The pointers borrow the
  // strings of `args`, so the array is good only during this call.
  std::vector<const char*> argv{"rastavo"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  command_line.Parse(static_cast<int>(argv.size()), argv.data());
  // Must follow Parse, since it works on what Parse stored. Errors of either call pass through to
  // the test.
  command_line.Apply();
}

TEST(CommandLineTest, DefaultsReachTheRecordWhenNothingIsGiven) {
  Options options;
  CommandLine command_line(options);
  ParseInto(command_line, {"in.pdf"});
  EXPECT_EQ(options.m_format, "png");
  EXPECT_EQ(options.m_dpi, 92.0);
  EXPECT_EQ(options.m_gamma, 0.0);
  EXPECT_EQ(options.m_quality, 80);
  EXPECT_EQ(options.m_verbosity, 1);
  EXPECT_EQ(options.m_pages, "-");
  EXPECT_EQ(options.m_box, "crop");
  EXPECT_EQ(options.m_rotate, "0");
  EXPECT_EQ(options.m_op, "pdfx");
  EXPECT_EQ(options.m_digits, -1);
  EXPECT_EQ(options.m_hres, -1);
  EXPECT_EQ(options.m_vres, -1);
  EXPECT_EQ(options.m_clip, "");
  // A default is enough for Has: `extension` is listed with (=.pdf), while `output` and the switch
  // `gray` show none and count as absent.
  EXPECT_TRUE(command_line.Has("extension"));
  EXPECT_FALSE(command_line.Has("output"));
  EXPECT_FALSE(command_line.Has("gray"));
}

// The getter returns text, so string, integer and floating-point fields fit one table.
// Floating-point expectations go through std::to_string too: 72.5 is "72.500000" on both sides.
struct StoredValueCase {
  std::vector<std::string> args;
  std::function<std::string(const Options&)> field;
  std::string expected;
};

TEST(CommandLineTest, ShortLongAndAbbreviatedFormsStoreTheirValues) {
  auto pages = [](const Options& o) { return o.m_pages; };
  auto dpi = [](const Options& o) { return std::to_string(o.m_dpi); };
  auto quality = [](const Options& o) { return std::to_string(o.m_quality); };
  // Long names may be cut to a unique prefix: --pag finds pages, and --icc_c finds icc_cmyk, not
  // icc_rgb. --verb is a full name, so --version does not make it ambiguous. A value may start
  // with a dash, attached (--quality=-1) or as its own argument (--gamma -1.5).
  const std::vector<StoredValueCase> cases = {
      {{"-a", "1-3"}, pages, "1-3"},
      {{"--pages=1-3"}, pages, "1-3"},
      {{"--pages", "1-3"}, pages, "1-3"},
      {{"-a1-3"}, pages, "1-3"},
      {{"--pag", "2"}, pages, "2"},
      {{"-d150"}, dpi, std::to_string(150.0)},
      {{"--dpi", "72.5"}, dpi, std::to_string(72.5)},
      {{"-q", "50"}, quality, "50"},
      {{"--quality=-1"}, quality, "-1"},
      {{"-f", "tif"}, [](const Options& o) { return o.m_format; }, "tif"},
      {{"--box=media"}, [](const Options& o) { return o.m_box; }, "media"},
      {{"-r", "90"}, [](const Options& o) { return o.m_rotate; }, "90"},
      {{"-c", "1,2,3,4"}, [](const Options& o) { return o.m_clip; }, "1,2,3,4"},
      {{"--digits", "4"}, [](const Options& o) { return std::to_string(o.m_digits); }, "4"},
      {{"--hres", "100"}, [](const Options& o) { return std::to_string(o.m_hres); }, "100"},
      {{"--vres", "50"}, [](const Options& o) { return std::to_string(o.m_vres); }, "50"},
      {{"--icc_rgb", "a.icc"}, [](const Options& o) { return o.m_icc_rgb; }, "a.icc"},
      {{"--icc_c", "b.icc"}, [](const Options& o) { return o.m_icc_cmyk; }, "b.icc"},
      {{"--config", "c.xml"}, [](const Options& o) { return o.m_config; }, "c.xml"},
      {{"--gamma", "-1.5"}, [](const Options& o) { return std::to_string(o.m_gamma); },
       std::to_string(-1.5)},
      {{"--verb", "2"}, [](const Options& o) { return std::to_string(o.m_verbosity); }, "2"},
      {{"--op", "on"}, [](const Options& o) { return o.m_op; }, "on"},
  };
  for (const StoredValueCase& c : cases) {
    // A new record for each case: four of them expect pages to be 1-3, and a leftover value would
    // hide a failure.
    Options options;
    CommandLine command_line(options);
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    ASSERT_NO_THROW(ParseInto(command_line, c.args));
    EXPECT_EQ(c.field(options), c.expected);
  }
}

TEST(CommandLineTest, UntypedOptionsAreKeptForTheSetUp) {
  Options options;
  CommandLine command_line(options);
  ParseInto(command_line, {"-o", "out", "--prefix", "pre", "-p", "secret", "--extension", ".PDF"});
  // as<> throws when the option is absent or holds another type, so these reads also prove that
  // the values are kept as std::string.
  const auto& variables = command_line.GetVariables();
  EXPECT_EQ(variables["output"].as<std::string>(), "out");
  EXPECT_EQ(variables["prefix"].as<std::string>(), "pre");
  EXPECT_EQ(variables["pass"].as<std::string>(), "secret");
  EXPECT_EQ(variables["extension"].as<std::string>(), ".PDF");
  // Only the set-up copies these; parsing leaves the record alone.
  EXPECT_EQ(options.m_password, "");
  EXPECT_EQ(options.m_extension, ".pdf");
}

TEST(CommandLineTest, SwitchesAreRecognisedInEveryForm) {
  Options options;
  CommandLine command_line(options);
  // -gkm is three switches in one argument. The shortened names are unique prefixes; --no would
  // not be. --time and --disable are accepted here though the help does not list them.
  ParseInto(command_line, {"-gkm", "--sub", "--trans", "--nosm", "--time", "--disable"});
  for (const char* name : {"gray", "cmyk", "multipage", "subfolders", "transparent_page",
                           "nosmooth", "time", "disable_viewer_cache"})
    EXPECT_TRUE(command_line.Has(name)) << name;
  for (const char* name : {"mono", "dither", "help", "version", "nocms", "noannots"})
    EXPECT_FALSE(command_line.Has(name)) << name;
}

TEST(CommandLineTest, InputsMayStandAnywhereAndKeepTheirOrder) {
  Options options;
  CommandLine command_line(options);
  // A word after an option is its value only if the option takes one: -g is a switch, so `folder`
  // is an input, while 10 goes to --dpi and `out` to -o.
  ParseInto(command_line, {"a.pdf", "-g", "folder", "--dpi", "10", "c.pdf", "-o", "out", "d"});
  EXPECT_EQ(command_line.GetInputs(),
            (std::vector<std::string>{"a.pdf", "folder", "c.pdf", "d"}));
  EXPECT_EQ(options.m_dpi, 10.0);
}

TEST(CommandLineTest, NoInputsGivesAnEmptyList) {
  Options options;
  CommandLine command_line(options);
  ParseInto(command_line, {"-g"});
  // Without inputs the variable counts as absent, and GetInputs has to give an empty list instead
  // of failing on it.
  EXPECT_FALSE(command_line.Has(CommandLine::kInputs));
  EXPECT_TRUE(command_line.GetInputs().empty());
}

struct ParseErrorCase {
  std::vector<std::string> args;
  std::string message;
};

TEST(CommandLineTest, ParseErrorsCarryTheLibraryMessage) {
  // -g and --gray count as one option, and a known option is named in its long form even when the
  // short one was typed (-o gives '--output'). 1.5 and 99999999999 fail because these options take
  // integers and the second exceeds 32 bits. Ambiguous prefixes list their candidates, so a new
  // option starting with `no` or `ver` changes a message here.
  const std::vector<ParseErrorCase> cases = {
      {{"--dpi", "x"}, "the argument ('x') for option '--dpi' is invalid"},
      {{"--quality", "1.5"}, "the argument ('1.5') for option '--quality' is invalid"},
      {{"--verb", "99999999999"}, "the argument ('99999999999') for option '--verb' is invalid"},
      {{"--gray", "--gray"}, "option '--gray' cannot be specified more than once"},
      {{"-g", "--gray"}, "option '--gray' cannot be specified more than once"},
      {{"--dpi", "1", "--dpi", "2"}, "option '--dpi' cannot be specified more than once"},
      {{"--no"},
       "option '--no' is ambiguous and matches '--noannots', '--nocms', '--noprompt', and "
       "'--nosmooth'"},
      {{"--ver"}, "option '--ver' is ambiguous and matches '--verb', and '--version'"},
      {{"--foo"}, "unrecognised option '--foo'"},
      {{"-x"}, "unrecognised option '-x'"},
      {{"--gray=1"}, "option '--gray' does not take any arguments"},
      {{"-o"}, "the required argument for option '--output' is missing"},
  };
  for (const ParseErrorCase& c : cases) {
    Options options;
    CommandLine command_line(options);
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    try {
      ParseInto(command_line, c.args);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CommandLineTest, HelpListsVisibleOptionsWithDefaultsAndExamples) {
  Options options;
  CommandLine command_line(options);
  std::string help = command_line.GetHelpText();
  EXPECT_EQ(help.rfind("Usage: rastavo [<options>] file...\n\nOPTIONS:\n\n  --file... arg ", 0), 0u);
  const std::string examples_tail =
      "  rastavo -o test_out/ex6 --hres 100 --format jpg --pass plumbo --subfolders --verb 3 "
      "test\n\n";
  // Stops before the subtraction below, which would wrap for a help text shorter than the tail.
  ASSERT_GE(help.size(), examples_tail.size());
  EXPECT_EQ(help.substr(help.size() - examples_tail.size()), examples_tail);
  EXPECT_NE(help.find("\nExamples:\n  rastavo -o test_out/ex1 test/tiger.pdf\n"), std::string::npos);

  // Every visible option once, in table order, short form first where there is one.
  const std::vector<std::string> entries = {
      "  --file... arg", "  -o [ --output ] arg", "  --prefix arg", "  --digits arg",
      "  --subfolders", "  -f [ --format ] arg (=png)", "  --separations",
      "  -d [ --dpi ] arg (=92)", "  --nocms", "  --icc_rgb arg", "  --icc_cmyk arg",
      "  --hres arg", "  --vres arg", "  -a [ --pages ] arg (=-)", "  -b [ --box ] arg (=crop)",
      "  -c [ --clip ] arg", "  -r [ --rotate ] arg (=0)", "  -g [ --gray ]", "  --mono",
      "  -k [ --cmyk ]", "  --config arg", "  --dither", "  --gamma arg (=0)",
      "  -q [ --quality ] arg (=80)", "  -m [ --multipage ]", "  --printmode",
      "  --transparent_page", "  --op arg (=pdfx)", "  --noannots", "  --nosmooth",
      "  --noprompt", "  --regenerate", "  -p [ --pass ] arg", "  --extension arg (=.pdf)",
      "  --verb arg (=1)", "  -v [ --version ]", "  -h [ --help ]"};
  size_t at = 0;
  for (const std::string& entry : entries) {
    // The line feed and the blank pin the entry to the start of a line, so `--mono` cannot match
    // inside a description or a longer name. Searching from `at` makes an entry that stands before
    // its predecessor fail.
    size_t found = help.find("\n" + entry + " ", at);
    ASSERT_NE(found, std::string::npos) << entry;
    at = found + 1;
  }
  EXPECT_EQ(help.find("--time"), std::string::npos);
  EXPECT_EQ(help.find("disable_viewer_cache"), std::string::npos);
  // The listing is wrapped at 80 columns; the examples are not.
  std::string listing = help.substr(0, help.find("\nExamples:\n"));
  for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
       start = end + 1)
    EXPECT_LE(end - start, 80u) << listing.substr(start, end - start);
}

TEST(CommandLineTest, BannerNamesTheVersionOnTwoLines) {
  std::string banner = CommandLine::GetBanner();
  std::string first = std::string("\nBrenvik Rastavo V") + kyv::GetVersionNumber() + ".\n";
  EXPECT_EQ(banner.rfind(first, 0), 0u);
  std::string second = banner.substr(first.size());
  // Needed for the next check: with an empty rest, find returns npos and size() - 1 wraps to the
  // same value, so the comparison would hold.
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.find('\n'), second.size() - 1);
}

}  // namespace
}  // namespace rastavo
