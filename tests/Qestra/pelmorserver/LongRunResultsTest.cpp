// A long run keeps what it must and no more: each command's result goes
// into the results file when the command ends and is freed, so a run of
// many edits holds about what a short one holds, and a run that memory
// fails half way still leaves every result before the failure, with the
// failing command named.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/CommandServer.h"
#include "Qestra/xqd/xqselectundo.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::ParseResults;
using test::Results;
using test::Statuses;
using test::TempPath;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A page of three lines of Courier: one paragraph to type into.
std::string ParagraphFile(const std::string& name) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (The garden opens at nine and closes at six on) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td (every day of the week, with tea served in the) Tj ET\n"
      "BT /F1 12 Tf 72 672 Td (old glass house by the pond.) Tj ET\n";
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << test::OnePagePdf(content, test::CourierFont());
  return path;
}

// Switches the seams off whatever the test does.
struct SeamsOff {
  ~SeamsOff() {
    serverObserveCommands({});
    serverFailAllocationInCommand(0);
    xqUndoFailCaptureAfter(-1);
    xqUndoThrowInCaptureAfter(-1);
  }
};

class LongRunTest : public test::ServerTest {
protected:
  // The text box the edits go into.
  std::string BoxOf(const std::string& file) {
    settings.results_path.clear();
    return FirstTextBoxOid(file);
  }
  // Edit Page, then `edits` commands: "ab" typed at 3 and deleted again.
  static std::string TypingRun(const std::string& file, const std::string& oid, int edits) {
    std::string body = test::EditPageCommand();
    for (int i = 0; i < edits; ++i) {
      body += i % 2 == 0 ? "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"3\"><Text>ab</Text></Command>"
                         : "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"3\" GlyphCount=\"2\"/>";
    }
    return Commands(body, file);
  }
  // The most the heap held while the run went, above what it held before
  // its first command; the results file is read back whole at `check`.
  size_t PeakGrowth(const std::string& xml, int check, int* checked_results) {
    size_t before = 0, peak = 0;
    serverObserveCommands([&](int index) {
      const size_t now = mallinfo2().uordblks;
      if (index == 1) before = now;
      peak = std::max(peak, now);
      if (index == check) {
        // Whole after every command: a reader, or a run stopped here,
        // finds every result so far.
        test::XmlTree root = ParseResults(ReadWhole(settings.results_path));
        *checked_results = root ? int(Results(root.get()).size()) : -1;
      }
    });
    const ServerRun run = Run(xml);
    serverObserveCommands({});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.results.empty()) << "written to the file, the results are not kept as well";
    return peak > before ? peak - before : 0;
  }
};

// Each answer of a typing run lists the lines it set again, glyph by glyph;
// kept in the results tree to the end (with the strings they use) they
// took about seven times the results file, and forty thousand such
// commands ran out of memory and left no results at all.
TEST_F(LongRunTest, TypingTenTimesLongerHoldsAboutWhatTheShortRunHolds) {
  SeamsOff off;
  const std::string file = ParagraphFile("long_run_typing.pdf");
  const std::string oid = BoxOf(file);
  ASSERT_FALSE(oid.empty());
  settings.results_path = TempPath("long_run_typing.xml");

  int short_checked = 0, long_checked = 0;
  const size_t short_growth = PeakGrowth(TypingRun(file, oid, 200), 150, &short_checked);
  const std::string short_written = ReadWhole(settings.results_path);
  const size_t long_growth = PeakGrowth(TypingRun(file, oid, 2000), 1500, &long_checked);
  const std::string long_written = ReadWhole(settings.results_path);

  // Input and the 149 results before the 150th command.
  EXPECT_EQ(short_checked, 150);
  EXPECT_EQ(long_checked, 1500);
  test::XmlTree root = ParseResults(long_written);
  ASSERT_TRUE(root);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 2002u);
  EXPECT_STREQ(ezxml_attr(results.back(), "Name"), "Delete Text");
  EXPECT_EQ(Statuses(results.back()), std::vector<std::string>{"OK"});
  // Ten times the results in the file...
  EXPECT_GT(long_written.size(), 8 * short_written.size());
  // ...and about the same held: the page keeps the characters typed (a
  // few hundred bytes each), the command tree is ten times larger.
  EXPECT_LT(long_growth, short_growth + short_growth / 4 + (size_t(3) << 20))
      << "200 edits: " << short_growth << " bytes, 2000 edits: " << long_growth;

  // Written a result at a time, the file is what the whole tree gave.
  settings.results_path.clear();
  const ServerRun kept = Run(TypingRun(file, oid, 200));
  EXPECT_EQ(short_written, kept.results);
  ::unlink(file.c_str());
  ::unlink(TempPath("long_run_typing.xml").c_str());
}

// The redraw areas of a run's answers, one a result, in the order they came.
std::vector<std::string> RedrawsOf(const std::string& written) {
  std::vector<std::string> out;
  test::XmlTree root = ParseResults(written);
  if (!root) return out;
  for (ezxml_t r : Results(root.get())) {
    ezxml_t redraw = ezxml_child(r, "Redraw");
    std::string text;
    for (const char* side : {"Top", "Left", "Bottom", "Right"}) text += ChildText(redraw, side) + " ";
    out.push_back(text);
  }
  return out;
}

// Results are freed as they are written, so one command's result may sit
// where the one before it sat: what a command noted of the lines it found
// must not pass for the next one's. Every deletion of the same two
// letters draws again the same area, in a run that writes its results as
// it goes and in one that keeps them, whatever ran in the process between.
TEST_F(LongRunTest, TheSameCommandsGiveTheSameAnswersWhateverRanBefore) {
  SeamsOff off;
  const std::string file = ParagraphFile("long_run_same.pdf");
  const std::string oid = BoxOf(file);
  ASSERT_FALSE(oid.empty());
  const std::string xml = TypingRun(file, oid, 40);

  settings.results_path = TempPath("long_run_same.xml");
  ASSERT_EQ(Run(xml).status, 0);
  const std::string first = ReadWhole(settings.results_path);
  // Other work in the process between the two runs.
  ASSERT_EQ(Run(TypingRun(file, oid, 7)).status, 0);
  ASSERT_EQ(Run(xml).status, 0);
  const std::string again = ReadWhole(settings.results_path);
  settings.results_path.clear();
  const ServerRun kept = Run(xml);

  EXPECT_EQ(first, again);
  EXPECT_EQ(first, kept.results);
  const std::vector<std::string> redraws = RedrawsOf(first);
  ASSERT_EQ(redraws.size(), 42u);
  // Input, Edit Page, then insertions and deletions by turns: after the
  // first pair each answers as the one two before it.
  for (size_t i = 5; i < redraws.size(); ++i) EXPECT_EQ(redraws[i], redraws[i - 2]) << "result " << i;
  EXPECT_NE(redraws[3], std::string("    ")) << "a deletion draws again";
  ::unlink(file.c_str());
  ::unlink(TempPath("long_run_same.xml").c_str());
}

// Without a results file the results go to a stream of the caller's
// (standard output) as they come: the same text a run gives back whole,
// with or without the declaration line, and with no results at all.
TEST_F(LongRunTest, ResultsGoToTheCallersStreamAsTheyCome) {
  const std::string path = TempPath("long_run_stream.xml");
  const struct {
    bool declaration;
    const char* body;
  } cases[] = {
      {true, "<Command Name=\"Version\"/><Command Name=\"Nope\"/><Command Name=\"Version\"/>"},
      {false, "<Command Name=\"Version\"/><Command Name=\"Nope\"/>"},
      {true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    settings.declaration = c.declaration;
    settings.results_stream = -1;
    const ServerRun whole = Run(Commands(c.body));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    settings.results_stream = fd;
    const ServerRun streamed = Run(Commands(c.body));
    settings.results_stream = -1;
    ::close(fd);
    EXPECT_EQ(streamed.status, whole.status);
    EXPECT_TRUE(streamed.results.empty());
    EXPECT_FALSE(whole.results.empty());
    EXPECT_EQ(ReadWhole(path), whole.results);
  }
  ::unlink(path.c_str());
}

// Memory failing in a command is that command's error, which names it; the
// document is put back, the run goes on, and the file has every result.
TEST_F(LongRunTest, MemoryFailingInACommandNamesItAndTheRunGoesOn) {
  SeamsOff off;
  const std::string file = ParagraphFile("long_run_fail.pdf");
  const std::string oid = BoxOf(file);
  ASSERT_FALSE(oid.empty());
  settings.results_path = TempPath("long_run_fail.xml");
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"9\"/>";
  const std::string xml =
      Commands(test::EditPageCommand() + copy + "<Command Name=\"Insert Text\" OID=\"" + oid +
                   "\" Pos=\"3\"><Text>ab</Text></Command>" + copy,
               file);
  const struct {
    const char* what;
    bool thrown;  // an allocation that threw; else one that returned code 4
    const char* message;
  } cases[] = {
      // Thrown half way, the command may have left the document half
      // changed: it is opened again, and the page must be asked for again.
      {"thrown", true, "Out of memory in command 3 'Insert Text'"},
      // Refused before it changed anything, the edit leaves all as it was.
      {"returned", false, "Out of memory in command 3 'Insert Text': Out of memory (xqUndoEdit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.thrown) {
      serverFailAllocationInCommand(3);
    } else {
      // Edit Page and Copy Text capture nothing; the insertion's first
      // capture fails.
      serverObserveCommands([](int index) {
        if (index == 3) xqUndoFailCaptureAfter(0);
        if (index == 4) xqUndoFailCaptureAfter(-1);
      });
    }
    const ServerRun run = Run(xml);
    serverFailAllocationInCommand(0);
    serverObserveCommands({});
    xqUndoFailCaptureAfter(-1);
    EXPECT_EQ(run.status, 0);
    test::XmlTree root = ParseResults(ReadWhole(settings.results_path));
    ASSERT_TRUE(root);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"});
    const std::vector<std::string> failed = Statuses(results[3]);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front(), "Error:4");
    EXPECT_NE(ChildText(results[3], "Detail").find(c.message), std::string::npos) << ChildText(results[3], "Detail");
    EXPECT_EQ(ChildText(results[2], "Text"), "The garde");
    if (c.thrown) {
      EXPECT_EQ(failed, (std::vector<std::string>{"Error:4", "Warning:2"}));
      // The run went on: the copy after it ran, and says the page is gone.
      EXPECT_EQ(Statuses(results[4]).front().rfind("Error:", 0), 0u);
    } else {
      EXPECT_EQ(failed, std::vector<std::string>{"Error:4"});
      // The text is as it was: the failed insertion left nothing.
      EXPECT_EQ(ChildText(results[4], "Text"), "The garde");
    }
  }
  ::unlink(file.c_str());
  ::unlink(TempPath("long_run_fail.xml").c_str());
}

// Memory running out while an edit keeps what it changes for undo: the
// oldest undo steps give way and the edit goes on, as the stack's bounds
// would have dropped them later. With no step to give, the edit fails and
// changes nothing. A long typing run under a small memory limit failed
// each insertion from the first that found memory full.
TEST_F(LongRunTest, OldUndoStepsGiveWayWhenMemoryRunsOutInAnEdit) {
  SeamsOff off;
  const std::string file = ParagraphFile("long_run_giveway.pdf");
  const std::string oid = BoxOf(file);
  ASSERT_FALSE(oid.empty());
  const std::string insert = "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"3\"><Text>ab</Text></Command>";
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"9\"/>";
  const struct {
    const char* what;
    int typed_before;  // insertions before the one that runs out
    bool goes_on;
    const char* text;
  } cases[] = {
      {"steps to give", 4, true, "Theababab"},
      {"none to give", 0, false, "The garde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = test::EditPageCommand();
    for (int i = 0; i < c.typed_before; ++i) body += insert;
    body += insert + copy;
    const int failing = 2 + c.typed_before;
    serverObserveCommands([failing](int index) {
      if (index == failing) xqUndoThrowInCaptureAfter(0);
      if (index == failing + 1) xqUndoThrowInCaptureAfter(-1);
    });
    const int64_t gave_before = xqUndoStepsGivenWay();
    const auto [run, root, results] = RunParsed(Commands(body, file));
    serverObserveCommands({});
    xqUndoThrowInCaptureAfter(-1);
    ASSERT_EQ(results.size(), size_t(failing + 2)) << run.results;
    const std::vector<std::string> statuses = Statuses(results[failing]);
    EXPECT_EQ(xqUndoStepsGivenWay() - gave_before, c.goes_on ? 1 : 0);
    if (c.goes_on) {
      EXPECT_EQ(statuses, std::vector<std::string>{"OK"}) << run.results;
    } else {
      ASSERT_FALSE(statuses.empty());
      EXPECT_EQ(statuses.front(), "Error:4");
      EXPECT_NE(ChildText(results[failing], "Detail").find("Out of memory in command 2 'Insert Text'"),
                std::string::npos);
    }
    // Five insertions, or none when the last failed.
    EXPECT_EQ(ChildText(results.back(), "Text"), c.text);
  }
  ::unlink(file.c_str());
}

// Memory failing between commands stops the run: the document is dropped
// to make room, and the file still holds every result before, then the
// command that could not run with an error naming it.
TEST_F(LongRunTest, MemoryFailingBetweenCommandsStopsTheRunWithTheResultsSoFar) {
  SeamsOff off;
  settings.results_path = TempPath("long_run_stop.xml");
  serverObserveCommands([](int index) {
    if (index == 3) throw std::bad_alloc();
  });
  const ServerRun run =
      Run(Commands("<Command Name=\"Version\"/><Command Name=\"Version\"/><Command Name=\"Version\"/>"
                   "<Command Name=\"Version\"/>"));
  serverObserveCommands({});
  EXPECT_EQ(run.status, 4);
  test::XmlTree root = ParseResults(ReadWhole(settings.results_path));
  ASSERT_TRUE(root);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_NE(ezxml_child(results[0], "Version"), nullptr);
  EXPECT_NE(ezxml_child(results[1], "Version"), nullptr);
  EXPECT_STREQ(ezxml_attr(results[2], "Index"), "3");
  const std::vector<std::string> statuses = Statuses(results[2]);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], "Error:4");
  EXPECT_EQ(statuses[1], "Warning:2");
  EXPECT_NE(ChildText(results[2], "Detail").find("Out of memory in command 3 'Version'"), std::string::npos);
  ::unlink(TempPath("long_run_stop.xml").c_str());
}

}  // namespace
}  // namespace kyv::Qestra
