/*
 * Runs the main body inside the test process and compares its exit status, callback messages,
 * changed options and written files with what is expected. Most tests go through RunWith, which
 * builds the argument array, collects the messages and terminates the library afterwards; tests
 * that call Run directly do this themselves. The library settings live outside Options and outlast
 * a run, so tests that look at them reset them before and after. The last tests write small
 * damaged PDF files and check which pages are still drawn.
 */
#include "Apps/Rastavo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Apps/CommandLine.h"
#include "Apps/DocumentAccess.h"
#include "Apps/Options.h"
#include "PDF/Korvane.h"
#include "support/ImageReadback.h"
#include "support/XRefStreamFile.h"

namespace rastavo {
namespace {

using Messages = std::vector<std::pair<int, std::string>>;

// The user data must point to a Messages list. Messages are appended as they arrive, so comparing
// two lists checks their order as well as their text.
const char* Collect(kyv::Int32 type, const char* text, void* user_data) {
  static_cast<Messages*>(user_data)->emplace_back(type, text);
  return nullptr;
}

struct Outcome {
  int status;
  Messages messages;
};

// Runs the main body over `args` (without the program path), collecting its messages.
Outcome RunWith(const std::vector<std::string>& args, Options& options) {
  std::vector<std::string> texts{"rastavo"};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `texts`, so they are taken only once that vector is
  // complete. Adding a string later could reallocate it and leave them dangling.
  for (std::string& text : texts) argv.push_back(text.data());
  Outcome outcome;
  options.m_callback = Collect;
  // This pointer serves the current run only. Callers may read the other option fields afterwards,
  // and a further RunWith on the same options sets it anew.
  options.m_user_data = &outcome.messages;
  // A folder without a config.xml keeps the default configuration out of these runs, so the
  // messages do not depend on where the tests are started.
  std::string folder = "/nowhere";
  outcome.status = rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, &folder);
  // Run leaves the library initialised, so it is shut down here to let the next run start from the
  // same state.
  kyv::Korvane::Terminate(0);
  return outcome;
}

Outcome RunWith(const std::vector<std::string>& args) {
  Options options;
  return RunWith(args, options);
}

std::string HelpText() {
  Options options;
  // The text is built from fresh options, so the table below checks when help is shown and not how
  // it is worded.
  return CommandLine(options).GetHelpText();
}

struct RunCase {
  std::vector<std::string> args;
  int status;
  Messages messages;
};

TEST(RastavoTest, EndsWithTheStatusAndMessagesOfEachOutcome) {
  const std::string banner = CommandLine::GetBanner();
  const Messages help = {{kText, banner}, {kText, HelpText()}};
  // The rows also fix which outcome wins. Help beats the version and is printed even with
  // verbosity 0, while a repeated switch beats help and gives only the error. A run without inputs
  // is no failure: it returns 0, and verbosity 0 drops its notice. '--no' is refused because it
  // begins four option names.
  const std::vector<RunCase> cases = {
      {{}, 0, help},
      {{"-h"}, 0, help},
      {{"a.pdf", "--help", "b.pdf"}, 0, help},
      {{"-v", "-h"}, 0, help},
      {{"-h", "--verb", "0"}, 0, help},
      {{"-v"}, 0, {{kText, banner}}},
      {{"--version", "a.pdf"}, 0, {{kText, banner}}},
      {{"-g"}, 0, {{kText, "\nNo input files specified.\n"}}},
      {{"--verb", "0", "-g"}, 0, {}},
      {{"--verb", "2"}, 0, {{kText, "\nNo input files specified.\n"}}},
      {{"--dpi", "x"}, 1, {{kError, "the argument ('x') for option '--dpi' is invalid"}}},
      {{"--gray", "--gray"}, 1, {{kError, "option '--gray' cannot be specified more than once"}}},
      {{"-h", "--gray", "-g"}, 1, {{kError, "option '--gray' cannot be specified more than once"}}},
      {{"--no"},
       1,
       {{kError,
         "option '--no' is ambiguous and matches '--noannots', '--nocms', '--noprompt', and "
         "'--nosmooth'"}}},
  };
  for (const RunCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    // Names the argument list in a failure, since the rows share the same two checks.
    SCOPED_TRACE(joined);
    Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.messages, c.messages);
  }
}

TEST(RastavoTest, AParseErrorEndsWithTheStoredErrorCode) {
  Options options;
  // A value other than the usual 1 shows that the status is read from the options and is not a
  // constant.
  options.m_error_code = 7;
  EXPECT_EQ(RunWith({"--foo"}, options).status, 7);
}

TEST(RastavoTest, WithoutACallbackTheRunIsSilent) {
  std::vector<std::string> texts{"rastavo", "--dpi", "x"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  Options options;
  EXPECT_EQ(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, nullptr), 1);
  // Cutting the array down to the program name gives the run without arguments, which would show
  // the help if there were a callback.
  argv.resize(1);
  EXPECT_EQ(rastavo::Run(1, argv.data(), options, nullptr), 0);
  kyv::Korvane::Terminate(0);
}

TEST(RastavoTest, TheLibraryIsInitialisedOnlyAfterASuccessfulParse) {
  std::vector<std::string> texts{"rastavo", "--verb", "0"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  Options options;
  EXPECT_EQ(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, nullptr), 0);
  // The run had no inputs and has already returned, yet the library is still up: ending it is the
  // caller's task.
  EXPECT_TRUE(kyv::Korvane::IsInitialized());
  kyv::Korvane::Terminate(0);
  EXPECT_FALSE(kyv::Korvane::IsInitialized());

  texts = {"rastavo", "--bogus"};
  // The assignment above replaced the strings, so the old pointers must be dropped and collected
  // again.
  argv.clear();
  for (std::string& text : texts) argv.push_back(text.data());
  Options failed;
  EXPECT_EQ(rastavo::Run(static_cast<int>(argv.size()), argv.data(), failed, nullptr), 1);
  EXPECT_FALSE(kyv::Korvane::IsInitialized());
  kyv::Korvane::Terminate(0);
}

TEST(RastavoTest, TheWorkingFolderIsTheDefaultOutputFolder) {
  Options options;
  RunWith({"--verb", "0"}, options);
  // Run writes the folder it settled on back into the caller's options, even when there is nothing
  // to process.
  EXPECT_EQ(options.m_output_folder, std::filesystem::current_path().string());
}


// A temporary folder of its own for a test; removed at the end.
class TempFolder {
public:
  TempFolder() {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/rastavo_setup_XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
  }
  // Removes the whole tree, including whatever a run wrote into it. Files opened below the folder
  // should be closed by then.
  ~TempFolder() { std::filesystem::remove_all(m_path); }
  // Only joins the names and creates nothing, so it serves equally for files that must be missing.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
};

TEST(RastavoTest, AVerboseRunEchoesTheCopiedOptionsButNeverThePassword) {
  TempFolder temp;
  Outcome outcome = RunWith({"--verb", "2", "-o", temp / "out", "--sub", "--pass", "s3cret",
                             "--prefix", "scan", "--noprompt", "-g", "--dither", "--dpi", "150",
                             temp / "missing.txt"});
  EXPECT_EQ(outcome.status, 1);
  // The order is that of the echo and not of the command line, where '--noprompt' came before '-g'
  // but '--pass' came after '--sub'. The extension is echoed with its default although it was not
  // given, while '--dpi' is not echoed at all. The mask has eight characters for a password of
  // six, so it does not give the length away.
  const Messages expected = {
      {kText, "'output' parameter: " + (temp / "out") + "\n"},
      {kText, "'subfolders' parameter: true\n"},
      {kText, "'pass' parameter: ********\n"},
      {kText, "'extension' parameter: .pdf\n"},
      {kText, "'prefix' parameter: scan\n"},
      {kText, "'noprompt' parameter: true\n"},
      {kText, "'gray' parameter: true\n"},
      {kText, "'dither' parameter: true\n"},
      {kText, "Processing... \n"},
      {kError, "Wrong input filename or path: " + (temp / "missing.txt")},
  };
  EXPECT_EQ(outcome.messages, expected);
  // Holds apart from the exact list above: if messages are added or reworded there, one that
  // carries the password still fails here.
  for (const auto& message : outcome.messages)
    EXPECT_EQ(message.second.find("s3cret"), std::string::npos);
}

TEST(RastavoTest, ApplyOptionsSetsGivenSwitchesAndClearsTheOthers) {
  Options options;
  options.m_verbosity = 0;
  // Both switches start as true and are absent from the arguments, so finding them false later
  // proves that they were cleared and not merely left alone.
  options.m_gray = options.m_printmode = true;
  std::vector<std::string> texts{"rastavo", "--mono", "--extension", ".ai", "x"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  CommandLine command_line(options);
  command_line.Parse(static_cast<int>(argv.size()), argv.data());
  // ApplyOptions works from the variables held by the parser, so parsing and applying come before
  // it.
  command_line.Apply();
  std::string output = "kept";
  ApplyOptions(output, command_line.GetVariables(), options);
  // Without '-o' the output text passed in must stay as it was.
  EXPECT_EQ(output, "kept");
  EXPECT_TRUE(options.m_mono);
  EXPECT_FALSE(options.m_gray);
  EXPECT_FALSE(options.m_printmode);
  EXPECT_EQ(options.m_extension, ".ai");
  EXPECT_TRUE(options.m_password.empty());
}

TEST(RastavoTest, TheOutputFolderAndItsParentsAreCreatedBeforeTheWalk) {
  TempFolder temp;
  Options options;
  // The input is missing on purpose. The run fails with 1, yet all three folder levels exist, so
  // creating them does not depend on finding a document.
  Outcome outcome = RunWith({"--verb", "0", "-o", temp / "a/b/c", temp / "missing.pdf"}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(temp / "a/b/c"));
  EXPECT_EQ(options.m_output_folder, temp / "a/b/c");

  // Without inputs nothing is created and nothing is echoed.
  Outcome idle = RunWith({"--verb", "2", "-o", temp / "idle"});
  EXPECT_EQ(idle.messages, (Messages{{kText, "\nNo input files specified.\n"}}));
  EXPECT_FALSE(std::filesystem::exists(temp / "idle"));
}

TEST(RastavoTest, AnOutputFolderThatCannotBeCreatedEndsWithStatusThree) {
  TempFolder temp;
  // The temporary stream closes at the end of this statement, so a regular file is in place before
  // the run and no folder can be made beneath it.
  std::ofstream(temp / "file") << "x";
  Outcome outcome = RunWith({"-o", temp / "file/sub", temp / "missing.pdf"});
  // The input is missing too, which alone would give 1. Status 3 and the single message show that
  // the run stops at the folder.
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.messages,
            (Messages{{kError, "Failed to create the output directory: " + (temp / "file/sub")}}));

  // An existing file named as the output folder fails the same way.
  Outcome onto_file = RunWith({"-o", temp / "file", temp / "missing.pdf"});
  EXPECT_EQ(onto_file.status, 3);
  EXPECT_EQ(onto_file.messages,
            (Messages{{kError, "Failed to create the output directory: " + (temp / "file")}}));
}

TEST(RastavoTest, ProfileAndConfigurationFailuresAreReportedAndTheRunGoesOn) {
  TempFolder temp;
  std::ofstream(temp / "config.xml") << "<config/>";
  // An RGB profile header: size, 'RGB ' data colour space, 'acsp' signature.
  std::string header(128, '\0');
  // Each replacement swaps four bytes for four, so the header keeps its 128 bytes and the second
  // offset is not shifted by the first.
  header.replace(16, 4, "RGB ");
  header.replace(36, 4, "acsp");
  std::ofstream(temp / "rgb.icc", std::ios::binary) << header;

  DocumentAccess::ResetSettings();
  // One profile does not exist and the other does, but it holds RGB data where CMYK is wanted.
  // Each failure gives a notice of type kText and leaves the status at 0, so the later steps still
  // run.
  Outcome outcome = RunWith({"--icc_rgb", temp / "missing.icc", "--icc_cmyk", temp / "rgb.icc",
                             "--config", temp / "missing.xml"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.messages,
            (Messages{
                {kText, "\nFailed to set RGB profile. Default device RGB profile is not set.\n"},
                {kText, "\nFailed to set CMYK profile. Default device CMYK profile is not set.\n"},
                {kText, "\nFailed to load Korvane xml configuration file.\n"},
                {kText, "\nNo input files specified.\n"}}));

  Outcome good = RunWith({"--verb", "0", "--icc_rgb", temp / "rgb.icc", "--config",
                          temp / "config.xml"});
  EXPECT_TRUE(good.messages.empty());
  // The settings can be read here although RunWith has already terminated the library.
  LibrarySettings settings = DocumentAccess::GetSettings();
  EXPECT_EQ(settings.rgb_profile, temp / "rgb.icc");
  EXPECT_EQ(settings.config_file, temp / "config.xml");
  EXPECT_EQ(settings.color_management, 0);
  DocumentAccess::ResetSettings();
}

TEST(RastavoTest, NoCmsSwitchesColourManagementOffSoProfilesAreIgnoredSilently) {
  TempFolder temp;
  DocumentAccess::ResetSettings();
  Outcome outcome = RunWith({"--verb", "0", "--nocms", "--icc_rgb", temp / "missing.icc"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.messages.empty());
  LibrarySettings settings = DocumentAccess::GetSettings();
  // The value is 2 with '--nocms', against 0 in the run above that loaded a profile.
  EXPECT_EQ(settings.color_management, 2);
  EXPECT_TRUE(settings.rgb_profile.empty());
  DocumentAccess::ResetSettings();
}

TEST(RastavoTest, TheDefaultConfigurationIsTheOneBesideTheProgram) {
  TempFolder program;
  TempFolder working;
  // This file is a decoy: a search of the working folder would find it and fill in config_file.
  std::ofstream(working / "config.xml") << "<config/>";
  const auto saved = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it must be put back before this test ends.
  // The checks in between are EXPECT and not ASSERT, because a failed ASSERT would return before
  // that happens.
  std::filesystem::current_path(working.Path());
  std::vector<std::string> texts{"rastavo", "--verb", "0"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());

  DocumentAccess::ResetSettings();
  Options options;
  EXPECT_EQ(rastavo::Run(3, argv.data(), options, &program.Path()), 0);
  EXPECT_TRUE(DocumentAccess::GetSettings().config_file.empty());

  // The same arguments now find a file beside the program. The library is still initialised from
  // the first run, so this also covers calling Run a second time without a shutdown between.
  std::ofstream(program / "config.xml") << "<config/>";
  Options again;
  EXPECT_EQ(rastavo::Run(3, argv.data(), again, &program.Path()), 0);
  EXPECT_EQ(DocumentAccess::GetSettings().config_file, program / "config.xml");
  std::filesystem::current_path(saved);
  DocumentAccess::ResetSettings();
  kyv::Korvane::Terminate(0);
}

TEST(RastavoTest, TimeSeparationsAndViewerCacheAreSetFromTheirSwitches) {
  Options options;
  RunWith({"--verb", "0", "--time", "--separations", "--disable_viewer_cache"}, options);
  EXPECT_TRUE(options.m_time);
  EXPECT_TRUE(options.m_separations);
  // This switch works in reverse: giving it turns the option off.
  EXPECT_FALSE(options.m_viewer_cache);
}

using kyv::test::ObjStm;
using kyv::test::XRefStreamFile;

// A run over a file whose second page uses object 6 from a damaged object
// stream ends as the run over the same file with object 6's plain entry
// damaged: the error is reported, the other page is drawn and the run goes
// on. A file whose page tree lies only in damaged streams fails as a
// document whose pages cannot be read.
TEST(RastavoTest, DamagedObjectStreamsAreReportedAndTheRunGoesOn) {
  TempFolder temp;
  const std::string content = "<< /Length 10 >>\nstream\n0 0 m 9 9 l\nendstream";
  // Object 6 is left out here, although page two uses it both as content and as resources. Each
  // variant below adds it, or an entry for it, in its own damaged way.
  std::map<uint32_t, std::string> base = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R >>"},
      {4, content},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents [4 0 R 6 0 R] "
          "/Resources 6 0 R >>"}};
  // Writes the file, runs over it and reduces the outcome to what must agree between variants. The
  // errors become a yes or no, since their wording and number may differ with the kind of damage.
  // The images are looked for as name/name_1.png and name/name_2.png.
  auto run = [&](const std::string& name, const std::string& file) {
    std::ofstream(temp / (name + ".pdf"), std::ios::binary) << file;
    Outcome outcome = RunWith({"-o", temp / name, temp / (name + ".pdf")});
    int errors = 0;
    for (const auto& [type, text] : outcome.messages) errors += type == kError;
    const bool first = std::filesystem::exists(temp / (name + "/" + name + "_1.png"));
    const bool second = std::filesystem::exists(temp / (name + "/" + name + "_2.png"));
    return std::make_tuple(outcome.status, errors > 0, first, second);
  };
  std::map<uint32_t, std::string> plain_damage = base;
  plain_damage[6] = "<< /ProcSet [/PDF] >>";
  std::string twin = XRefStreamFile(plain_damage, {}, 12);
  // The replacement is as long as the seven characters it covers, so the offsets in the
  // cross-reference data still hold. Only the header of object 6 becomes unreadable.
  twin.replace(twin.find("6 0 obj"), 7, "X X xxx");
  const auto expected = run("plain", twin);
  // Only the reported error and the first page are demanded outright. The status and the second
  // page are taken from this run and serve as the measure for the others.
  EXPECT_TRUE(std::get<1>(expected));
  EXPECT_TRUE(std::get<2>(expected));

  const std::string nested = ObjStm({{10, ObjStm({{6, "<< /ProcSet [/PDF] >>"}})}});
  // An entry such as {6, {10, 0}} places object 6 at index 0 of object stream 10. In "nested"
  // stream 10 lies inside stream 11, which PDF does not allow. In "self" object 6 is its own
  // container, and in "cycle" 10 and 11 contain each other, so a reader that simply followed the
  // entries would not come to an end. In "nonstream" object 10 is a bare dictionary without data.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"nested", XRefStreamFile([&] { auto m = base; m[11] = nested; return m; }(),
                                {{6, {10, 0}}, {10, {11, 0}}}, 12)},
      {"self", XRefStreamFile(base, {{6, {6, 0}}}, 12)},
      {"cycle", XRefStreamFile(base, {{6, {10, 0}}, {10, {11, 0}}, {11, {10, 0}}}, 12)},
      {"nonstream", XRefStreamFile([&] { auto m = base; m[10] = "<< /N 1 /First 4 >>"; return m; }(),
                                   {{6, {10, 0}}}, 12)},
  };
  for (const auto& [name, file] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(name, file), expected);
  }

  // The page tree only in streams packed inside each other.
  std::map<uint32_t, std::string> lost = {{1, base[1]}, {4, content}};
  Outcome outcome;
  {
    std::ofstream(temp / "lost.pdf", std::ios::binary)
        << XRefStreamFile(lost, {{2, {11, 1}}, {3, {10, 1}}, {10, {11, 0}}, {11, {10, 0}}}, 12);
    outcome = RunWith({"-o", temp / "lost", temp / "lost.pdf"});
  }
  EXPECT_EQ(outcome.status, 4);
  // Stops the test here if there are no messages, because calling back() on an empty vector is
  // undefined.
  ASSERT_FALSE(outcome.messages.empty());
  EXPECT_EQ(outcome.messages.back().first, kError);
  EXPECT_NE(outcome.messages.back().second.find("The pages of the document cannot be read"),
            std::string::npos);
}

// A second page whose dictionary cannot be read, behind a damaged plain
// entry or in a damaged object stream, is drawn blank and reported as a
// damaged page; the first page is drawn and the run ends failed.
TEST(RastavoTest, APageWhoseObjectCannotBeReadIsDrawnBlankAndReported) {
  TempFolder temp;
  // Paints the whole 50 by 50 page blue. Both pages name this same content, so a second page that
  // was drawn after all would be blue and not blank.
  const std::string fill = "0 0 1 rg 0 0 50 50 re f";
  std::map<uint32_t, std::string> base = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R >>"},
      {4, "<< /Length " + std::to_string(fill.size()) + " >>\nstream\n" + fill + "\nendstream"}};
  const std::string page5 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R >>";
  std::string plain = XRefStreamFile([&] { auto m = base; m[5] = page5; return m; }(), {}, 12);
  // Again seven characters for seven, so the offsets stay right and only the header of page object
  // 5 is lost.
  plain.replace(plain.find("5 0 obj"), 7, "X X xxx");
  struct Case {
    std::string name;
    std::string file;
  };
  // In the last two files the dictionary of page 5 is not stored anywhere. The page tree still
  // lists it, so the run knows of a second page but cannot read it.
  const std::vector<Case> cases = {
      {"plain", plain},
      {"nonstream", XRefStreamFile([&] { auto m = base; m[10] = "<< /N 1 /First 4 >>"; return m; }(),
                                   {{5, {10, 0}}}, 12)},
      {"cycle", XRefStreamFile(base, {{5, {10, 0}}, {10, {11, 0}}, {11, {10, 0}}}, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(temp / (c.name + ".pdf"), std::ios::binary) << c.file;
    const Outcome outcome = RunWith({"-o", temp / c.name, temp / (c.name + ".pdf")});
    // Differs from the 4 above, where no page could be read: here the tree is intact and one page
    // was drawn.
    EXPECT_EQ(outcome.status, 6);
    int reports = 0;
    for (const auto& [type, text] : outcome.messages) {
      // Only an error with exactly this text is counted, so other messages may appear, but the
      // damaged page must be reported once and not twice.
      reports += type == kError && text == "Page 2 in " + c.name +
                                               ".pdf is damaged: its page object cannot be read; a blank page "
                                               "was drawn.\n";
    }
    EXPECT_EQ(reports, 1);
    const std::string folder = temp / c.name;
    const readback::Image first = readback::ReadPng(folder + "/" + c.name + "_1.png");
    ASSERT_TRUE(first.ok);
    // The checks below read channels 0 to 2, so an image with fewer must stop the test first.
    ASSERT_GE(first.channels, 3);
    // The centre lies far from the page edges, and the limits leave some room around pure blue for
    // colour conversion.
    const uint8_t* centre = first.At(first.width / 2, first.height / 2);
    EXPECT_LT(centre[0], 40);
    EXPECT_LT(centre[1], 40);
    EXPECT_GT(centre[2], 200);
    const readback::Image second = readback::ReadPng(folder + "/" + c.name + "_2.png");
    ASSERT_TRUE(second.ok);
    ASSERT_GE(second.channels, 3);
    const uint8_t* blank = second.At(second.width / 2, second.height / 2);
    // A blue page would fail on the first channel and a black one on both.
    EXPECT_GT(blank[0], 240);
    EXPECT_GT(blank[2], 240);
  }
}

}  // namespace
}  // namespace rastavo
