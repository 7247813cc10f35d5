/*
 * Runs the whole program in process on a small folder tree in /tmp and checks which files are
 * opened, which output folders appear, what messages are given and what status comes back. The
 * fixture builds the tree, points gl_state at its own OpenerState and installs FakeOpen, so the
 * walk meets a real file system but the documents are fakes. Run then feeds it a command line with
 * the log attached, and the tests read m_state, m_log and m_options afterwards. Opened paths and
 * messages pile up over several runs in one test unless the test clears them. Two tests at the end
 * check the path helpers alone.
 */
#include "Apps/InputWalk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Apps/Options.h"
#include "Apps/Rastavo.h"
#include "AppsTestSupport.h"
#include "PDF/Korvane.h"

namespace fs = std::filesystem;

namespace rastavo {
namespace {

using testing_support::FakeBehaviour;
using testing_support::FakeDocument;
using testing_support::MessageLog;

// What the fake opener saw and how it answers, for the test being run.
struct OpenerState {
  // Paths in the order of opening, repeats included; a path whose opening then fails is listed
  // too.
  std::vector<std::string> opened;
  std::map<std::string, FakeBehaviour> behaviours;  // by file name
  // Slept through in each opening, so that a timed run has a known lower bound.
  std::chrono::milliseconds delay{0};
};
// FakeOpen is handed a path and nothing else, so its state has to be reached through a global. It
// is null between tests, and FakeOpen does not check for that.
OpenerState* gl_state = nullptr;

// Stands in for the real opener and never looks at the file's contents. The path is noted first,
// then the file name decides: "bad..." throws, a name in behaviours gets that behaviour, another
// name gets a default one. Names are matched without their folder, so two files of the same name
// would share a behaviour.
std::unique_ptr<Document> FakeOpen(const std::string& path) {
  gl_state->opened.push_back(path);
  if (gl_state->delay.count() > 0) std::this_thread::sleep_for(gl_state->delay);
  const std::string name = LastPathElement(path);
  // rfind with position 0 can match at the start alone, which makes this a prefix test: "bad.pdf"
  // and "bad2.pdf" both fail.
  if (name.rfind("bad", 0) == 0) KYV_THROW("readable", "Not a PDF document");
  auto it = gl_state->behaviours.find(name);
  return std::make_unique<FakeDocument>(it != gl_state->behaviours.end() ? it->second
                                                                         : FakeBehaviour{});
}

// A folder tree of its own for every test, with the fake opener in place:
//   in/a.pdf  in/B.PDF  in/c.txt  in/x/b.pdf  in/x/loop -> ..   report.pdf  notes.txt
class InputWalkTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/rastavo_walk_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    for (const char* file :
         {"in/a.pdf", "in/B.PDF", "in/c.txt", "in/x/b.pdf", "report.pdf", "notes.txt"}) {
      // An ofstream does not create missing folders, so the parent has to exist before the file is
      // written.
      fs::create_directories(fs::path(m_root + "/" + file).parent_path());
      std::ofstream(m_root + "/" + file) << "%PDF-1.4\n";
    }
    // The target is relative to the folder holding the link, in/x, so loop leads to in, and
    // following it would give in/x/loop/x/loop without end.
    fs::create_directory_symlink("..", m_root + "/in/x/loop");
    gl_state = &m_state;
    SetDocumentOpener(FakeOpen);
    m_saved_cwd = fs::current_path();
  }
  void TearDown() override {
    // A test may have moved into the tree; the process leaves it before the tree is deleted.
    fs::current_path(m_saved_cwd);
    // The opener goes before gl_state is cleared, so FakeOpen is not left installed with a null
    // state.
    SetDocumentOpener(nullptr);
    gl_state = nullptr;
    kyv::Korvane::Terminate(0);
    // remove_all deletes a symbolic link itself and does not follow it, so the cycle does no harm
    // here.
    fs::remove_all(m_root);
  }

  // Runs the main body with the log attached; paths are relative to the tree.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "rastavo");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not grow or change from here until
    // the run returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    m_log.Attach(m_options);
    // The qualified name is needed: inside the class, plain Run means this method.
    return rastavo::Run(static_cast<int>(argv.size()), argv.data(), m_options, nullptr);
  }

  // A trailing separator survives, as in P("in/"), and one of the tests depends on it.
  std::string P(const std::string& relative) const { return m_root + "/" + relative; }

  // A set, because the order in which a folder lists its files is unspecified. It also hides a
  // file opened twice; tests that care about order or repeats look at m_state.opened.
  std::set<std::string> Opened() const {
    return std::set<std::string>(m_state.opened.begin(), m_state.opened.end());
  }

  std::string m_root;
  fs::path m_saved_cwd;
  OpenerState m_state;
  Options m_options;
  MessageLog m_log;
};

TEST_F(InputWalkTest, AFolderIsWalkedIntoOutputSubFoldersNamedAfterIt) {
  EXPECT_EQ(Run({"--verb", "0", "-o", P("out"), P("in")}), 0);
  // Extensions are lowered before the comparison; other files are skipped.
  EXPECT_EQ(Opened(), (std::set<std::string>{P("in/a.pdf"), P("in/B.PDF")}));
  EXPECT_TRUE(fs::is_directory(P("out/in")));
  // Without --sub the folder in/x is not entered, and no empty output folder is left for it.
  EXPECT_FALSE(fs::exists(P("out/in/x")));
  EXPECT_TRUE(m_log.messages.empty());
}

TEST_F(InputWalkTest, SubFoldersAreWalkedOnRequestButNeverRoundALinkCycle) {
  EXPECT_EQ(Run({"--verb", "2", "--sub", "-o", P("out"), P("in")}), 0);
  EXPECT_EQ(Opened(), (std::set<std::string>{P("in/a.pdf"), P("in/B.PDF"), P("in/x/b.pdf")}));
  EXPECT_TRUE(fs::is_directory(P("out/in/x")));
  EXPECT_FALSE(fs::exists(P("out/in/x/loop")));
  const std::vector<std::string> texts = m_log.Texts(kText);
  // Opened() would not show a second visit, so the proof that a folder is walked once is that its
  // message appears once.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Processing directory: " + P("in") + "...\n"),
            1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Processing directory: " + P("in/x") + "...\n"),
            1);
  EXPECT_EQ(
      m_log.Texts(kError),
      (std::vector<std::string>{"loop leads back to a folder that is being walked; skipped."}));
}

// The text after the last separator of "in/" is empty, so no folder level is added for it: files
// from in/x go to out/x, where "in" would have given out/in/x.
TEST_F(InputWalkTest, AFolderGivenWithATrailingSeparatorWritesIntoTheOutputFolder) {
  EXPECT_EQ(Run({"--verb", "0", "--subfolders", "-o", P("out"), P("in/")}), 0);
  EXPECT_TRUE(fs::is_directory(P("out/x")));
  EXPECT_FALSE(fs::exists(P("out/in")));
}

TEST_F(InputWalkTest, InputsAreRetriedWithTheExtensionOrReported) {
  // The inputs below are relative, and the messages must repeat them as typed, while the opener
  // gets the absolute path.
  ASSERT_EQ(chdir(m_root.c_str()), 0);
  // Missing inputs make the run fail; a named file of another extension is
  // skipped with a word but is no failure.
  EXPECT_EQ(Run({"report", "report.txt", "notes.txt", "missing/", ""}), 1);
  // "report" does not exist, so it is tried as report.pdf and found. The same retry does not help
  // "report.txt", which is reported.
  EXPECT_EQ(m_state.opened, (std::vector<std::string>{P("report.pdf")}));
  EXPECT_EQ(m_log.Texts(kError),
            (std::vector<std::string>{"Wrong input filename or path: report.txt",
                                      "Wrong input filename or path: missing/",
                                      "Wrong input filename or path: "}));
  EXPECT_EQ(m_log.Texts(kText),
            (std::vector<std::string>{
                "Processing... \n", P("report.pdf"), "\n",
                "Skipped notes.txt: only files ending in .pdf are processed (see --extension).\n"}));
  m_log.messages.clear();
  // Run by itself, so that the 1 caused by the missing inputs above cannot hide the status of a
  // skipped file.
  EXPECT_EQ(Run({"notes.txt"}), 0);
}

// Verbosity 0 drops the message but not the failure: the status is still 1.
TEST_F(InputWalkTest, AMissingInputIsSilentAtVerbosityZero) {
  EXPECT_EQ(Run({"--verb", "0", P("report.txt")}), 1);
  EXPECT_TRUE(m_log.messages.empty());
}

TEST_F(InputWalkTest, TheExtensionOptionMatchesWithoutCaseAndWithoutItsDot) {
  for (const char* extension : {".PDF", "pdf", ".pdf", "Pdf"}) {
    SCOPED_TRACE(extension);
    // The list grows with each run, so files found for one spelling would otherwise satisfy the
    // check for the next.
    m_state.opened.clear();
    EXPECT_EQ(Run({"--extension", extension, P("in"), P("report.pdf")}), 0);
    EXPECT_EQ(Opened(), (std::set<std::string>{P("in/a.pdf"), P("in/B.PDF"), P("report.pdf")}));
  }
}

TEST_F(InputWalkTest, AFileInAFolderThatFailsIsReportedByNameAndTheWalkGoesOn) {
  std::ofstream(P("in/bad.pdf")) << "junk";
  EXPECT_EQ(Run({"--verb", "0", P("in")}), 0);
  // a.pdf, B.PDF and bad.pdf: the failing file counts because FakeOpen notes the path before it
  // throws.
  EXPECT_EQ(Opened().size(), 3u);
  std::vector<std::string> errors = m_log.Texts(kError);
  ASSERT_EQ(errors.size(), 1u);
  // Just the start is compared, since the rest of the text comes from the exception.
  EXPECT_EQ(errors[0].rfind("bad.pdf: Exception: ", 0), 0u) << errors[0];
  // Failing inside a folder leaves the stored code at 0, whereas the same file named directly
  // makes the run return 1.
  EXPECT_EQ(m_options.m_error_code, 0);
}

TEST_F(InputWalkTest, AFolderWalkEndsByCountingItsFailedFiles) {
  std::ofstream(P("in/bad.pdf")) << "junk";
  std::ofstream(P("in/x/bad2.pdf")) << "junk";
  // A second kind of failure: with --noprompt the password cannot be asked for, so a.pdf fails
  // beside the two bad files, which makes 3 of 5.
  m_state.behaviours["a.pdf"].password = u"secret";
  // Files of the extension only: in/a.pdf, in/B.PDF, in/bad.pdf and, below,
  // in/x/b.pdf and in/x/bad2.pdf; the walk itself does not fail.
  EXPECT_EQ(Run({"--noprompt", "--subfolders", P("in")}), 0);
  std::vector<std::string> texts = m_log.Texts(kText);
  ASSERT_FALSE(texts.empty());
  // One count covers the whole tree: in/x/bad2.pdf is included in the line for in, and that line
  // is the last message.
  EXPECT_EQ(texts.back(), "3 of 5 files in " + P("in") + " failed.\n");

  // Nothing is counted aloud when every file went well.
  fs::remove(P("in/bad.pdf"));
  fs::remove(P("in/x/bad2.pdf"));
  m_state.behaviours.clear();
  m_log.messages.clear();
  EXPECT_EQ(Run({"--subfolders", P("in")}), 0);
  for (const std::string& text : m_log.Texts(kText))
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
}

TEST_F(InputWalkTest, AFileGivenDirectlyThatFailsIsReportedAndTheRunGoesOnToFail) {
  std::ofstream(P("bad.pdf")) << "junk";
  EXPECT_EQ(Run({"--verb", "0", P("bad.pdf"), P("report.pdf")}), 1);
  EXPECT_EQ(m_state.opened, (std::vector<std::string>{P("bad.pdf"), P("report.pdf")}));
  std::vector<std::string> errors = m_log.Texts(kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("bad.pdf: Exception: ", 0), 0u);

  // A code stored earlier becomes the status.
  m_state.behaviours["report.pdf"].password = u"secret";
  m_state.opened.clear();
  m_options.m_error_code = 0;
  // The locked report.pdf comes first and stores 5; bad.pdf, which gave 1 above, does not replace
  // it.
  EXPECT_EQ(Run({"--verb", "0", "--noprompt", P("report.pdf"), P("bad.pdf")}), 5);
}

TEST_F(InputWalkTest, AnOutputSubFolderThatCannotBeCreatedSkipsTheFile) {
  fs::create_directories(P("out"));
  // A plain file already has the name out/in, so a folder cannot be created there.
  std::ofstream(P("out/in")) << "a file, not a folder";
  EXPECT_EQ(Run({"--verb", "0", "-o", P("out"), P("in")}), 0);
  EXPECT_TRUE(m_state.opened.empty());
  // The message comes once for a.pdf and once for B.PDF, and neither was opened, so the folder is
  // needed before the document.
  EXPECT_EQ(
      m_log.Texts(kError),
      (std::vector<std::string>(2, "Failed to create the output sub-directory: " + P("out/in"))));
  EXPECT_EQ(m_options.m_error_code, 1);
}

TEST_F(InputWalkTest, TimesArePerFilePerFolderAndInTotal) {
  m_state.delay = std::chrono::milliseconds(30);
  // Six lines are expected: two files, their folder, the total so far, then report.pdf and the new
  // total. Times are given even at verbosity 0.
  EXPECT_EQ(Run({"--verb", "0", "--time", P("in"), P("report.pdf")}), 0);
  const std::vector<std::string> texts = m_log.Texts(kText);
  ASSERT_EQ(texts.size(), 6u);
  const std::regex file_time("It took me [0-9.e+-]+ seconds\\.\n");
  EXPECT_TRUE(std::regex_match(texts[0], file_time)) << texts[0];
  EXPECT_TRUE(std::regex_match(texts[1], file_time)) << texts[1];
  EXPECT_TRUE(std::regex_match(
      texts[2], std::regex("The folder " + P("in") + " took [0-9.e+-]+ seconds\\.\n")))
      << texts[2];
  EXPECT_TRUE(std::regex_match(texts[3], std::regex("Total time [0-9.e+-]+ seconds\\.\n")));
  EXPECT_TRUE(std::regex_match(texts[4], file_time)) << texts[4];
  EXPECT_TRUE(std::regex_match(texts[5], std::regex("Total time [0-9.e+-]+ seconds\\.\n")));

  // Picks the number that stands right before " seconds", so digits in the random folder name are
  // not taken for the time.
  auto value = [](const std::string& text) {
    std::smatch match;
    std::regex_search(text, match, std::regex("([0-9][0-9.e+-]*) seconds"));
    return std::stof(match.str(1));
  };
  // The sums are of floats read back from printed text, hence the comparison that allows a few
  // units in the last place.
  EXPECT_FLOAT_EQ(value(texts[2]), value(texts[0]) + value(texts[1]));
  EXPECT_FLOAT_EQ(value(texts[3]), value(texts[2]));
  EXPECT_FLOAT_EQ(value(texts[5]), value(texts[3]) + value(texts[4]));
  // sleep_for waits at least as long as asked, so a lower bound holds on a slow machine where an
  // upper one might not.
  EXPECT_GE(value(texts[0]), 0.03f);
  // The folder adds a timing level during its walk and takes it away at the end, which leaves the
  // run's own.
  EXPECT_EQ(m_options.m_times.size(), 1u);
}

TEST_F(InputWalkTest, AnIllegalOverprintModeAtVerbosityTwoEndsTheWholeRun) {
  EXPECT_EQ(Run({"--verb", "2", "--op", "foo", "--time", P("in"), P("report.pdf")}), 1);
  // The first document is opened before the bad mode is noticed; the other one in the folder and
  // report.pdf are not reached. Which came first is unspecified, so the number alone is checked.
  EXPECT_EQ(m_state.opened.size(), 1u);
  std::vector<std::string> errors = m_log.Texts(kError);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "An illegal value was specified for overprint preview mode: foo\n"}));
  // The error is the last message, so no time lines follow it in spite of --time.
  EXPECT_EQ(m_log.messages.back().second, errors.back());
  // The folder's timing level is gone with the walk.
  EXPECT_EQ(m_options.m_times.size(), 1u);
}

TEST_F(InputWalkTest, APasswordTypedOnceOpensTheFollowingDocuments) {
  m_state.behaviours["a.pdf"].password = u"h\u00F4tel";
  m_state.behaviours["B.PDF"].password = u"h\u00F4tel";
  m_state.behaviours["report.pdf"].password = u"h\u00F4tel";
  // The answer is given as UTF-8 bytes, C3 B4 for the U+00F4 in the passwords above. The escape
  // ends before "t", which is no hex digit.
  m_log.answers = {"h\xC3\xB4tel"};
  EXPECT_EQ(Run({"--verb", "0", P("in"), P("report.pdf")}), 0);
  // Whichever document is opened first asks; the other two open with the remembered password.
  EXPECT_EQ(m_log.Texts(kPrompt).size(), 1u);
  EXPECT_TRUE(m_log.Texts(kError).empty());
  EXPECT_EQ(m_options.m_error_code, 0);
}

TEST(LastPathElementTest, IsTheTextAfterTheLastSeparator) {
  EXPECT_EQ(LastPathElement("/a/b.pdf"), "b.pdf");
  EXPECT_EQ(LastPathElement("/a/b/"), "");
  EXPECT_EQ(LastPathElement("name"), "name");
}

TEST(MakeAbsoluteTest, ResolvesDotsAndKeepsOnlyATypedTrailingSeparator) {
  const fs::path saved = fs::current_path();
  fs::current_path("/tmp");
  EXPECT_EQ(MakeAbsolute("x"), "/tmp/x");
  EXPECT_EQ(MakeAbsolute("."), "/tmp");
  EXPECT_EQ(MakeAbsolute("./"), "/tmp/");
  // Restored here because the remaining paths are absolute or empty and do not depend on the
  // current folder.
  fs::current_path(saved);
  EXPECT_EQ(MakeAbsolute("/a/b/../c"), "/a/c");
  // The result has no trailing separator because none was typed; std::filesystem's
  // lexically_normal alone would give "/a/".
  EXPECT_EQ(MakeAbsolute("/a/b/.."), "/a");
  EXPECT_EQ(MakeAbsolute("/a/b/"), "/a/b/");
  EXPECT_EQ(MakeAbsolute("/a//b"), "/a/b");
  EXPECT_EQ(MakeAbsolute("/"), "/");
  // An empty path stays empty and does not turn into the current folder.
  EXPECT_EQ(MakeAbsolute(""), "");
}

}  // namespace
}  // namespace rastavo
