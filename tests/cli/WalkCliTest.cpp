/*
 * Runs command lines in throwaway folder trees through RunRastavoIn and compares exit status and
 * printed lines, and in part the folders left behind, with what is expected. BuildTree fills the
 * tree for the large table of cases; the other tests write just the files they need. Expected
 * lines carry "@" for the root, so Expand must run after the TempFolder exists and before any
 * comparison. The table and the locked-document test compare through MessageLines, while the last
 * two tests compare the raw output byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "support/PdfText.h"

namespace {

namespace fs = std::filesystem;

using cli::MessageLines;
using cli::Result;
using cli::RunRastavoIn;
using cli::TempFolder;

// A command line over a fresh tree:
//   in/a.pdf  in/c.txt  in/x/b.pdf  in/x/loop -> ..  report.pdf  UP.PDF  notes.txt
// run in the tree's root. "@" in the texts stands for the root's path.
struct WalkCase {
  std::vector<std::string> args;
  // In the table below, 0 also covers failures met inside a walked folder, 1 a named input that is
  // missing or fails to open, 3 an output folder that cannot be made, and 4 a document without
  // pages.
  int status;
  // The printed lines without exception report details; compared in order
  // unless a folder is walked, whose entries come in the system's order.
  std::vector<std::string> lines;
  // When false, both lists are sorted before the comparison, so the same lines must appear equally
  // often but their order is not checked.
  bool ordered;
  std::vector<std::string> made;    // folders that exist afterwards
  std::vector<std::string> absent;  // paths that do not exist afterwards
};

// Puts `root` in place of each "@" in `text`: with root "/tmp/t", "@/in/a.pdf" becomes
// "/tmp/t/in/a.pdf".
std::string Expand(const std::string& text, const std::string& root) {
  std::string result = text;
  // The search resumes behind the inserted root, so an "@" within the root's own path is not
  // expanded again and the loop ends.
  for (size_t at = result.find('@'); at != std::string::npos;
       at = result.find('@', at + root.size()))
    result.replace(at, 1, root);
  return result;
}

// A small well-formed PDF file: `pages` empty pages, or a page tree without
// any page when 0.
std::string MinimalPdf(int pages) {
  // Objects refer to each other by their place in this vector, counted from 1: catalog 1, page
  // tree 2, pages from 3 on. Inserting anything before the pages would break those references.
  std::vector<std::string> objects;
  std::string kids;
  // Two pages give "3 0 R 4 0 R ", which must match the number of page objects pushed below.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                    " >>");
  for (int i = 0; i < pages; ++i)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  return kyv::testing::PdfFromObjects(objects, "1.4");
}

// The three sound or empty documents go in the root, not under in/, so that they do not change the
// file counts expected when that folder is walked.
void BuildTree(const TempFolder& tree) {
  // None of these files is a PDF document: each fails to open wherever it is met.
  for (const char* file :
       {"in/a.pdf", "in/c.txt", "in/x/b.pdf", "report.pdf", "UP.PDF", "notes.txt"})
    tree.Write(file, "not a PDF document\n");
  // The target is relative to the link's own folder, in/x, so it leads to in/. The link is made
  // after the files because creating it does not create in/x.
  fs::create_directory_symlink("..", tree / "in/x/loop");
  tree.Write("good.pdf", MinimalPdf(1));
  tree.Write("empty.pdf", MinimalPdf(0));
  // Linux file names are bytes: this one is Latin-1, not UTF-8.
  tree.Write("caf\xE9.pdf", MinimalPdf(2));
}

TEST(WalkCliTest, CommandLinesWalkTheirInputsWithTheirMessagesFoldersAndStatus) {
  // The tail shared by all files that BuildTree fills with plain text; the error lines put just
  // the file name before it, without the folder.
  const std::string not_pdf = ": PDF header not found. The file is not a valid PDF document.";
  const std::string a_fails = "Error: a.pdf" + not_pdf;
  const std::string b_fails = "Error: b.pdf" + not_pdf;
  const std::string loop = "Error: loop leads back to a folder that is being walked; skipped.";
  // Some rules show only when cases are compared. "in" with -o out yields out/in, but "in/" puts
  // the contents straight into out, giving out/x and no out/in. A walked folder whose files all
  // fail still ends with 0, whereas naming report.pdf directly gives 1. Walks of "in" without
  // --subfolders can be ordered, since a single file matches there. Without any input, the output
  // folder is not created.
  const std::vector<WalkCase> cases = {
      {{"--verb", "2", "-o", "out", "--subfolders", "in"},
       0,
       {"'output' parameter: out", "'subfolders' parameter: true", "'extension' parameter: .pdf",
        "Processing... ", "Processing directory: @/in...", "@/in/a.pdf", a_fails,
        "Processing directory: @/in/x...", "@/in/x/b.pdf", b_fails, loop,
        "2 of 2 files in @/in failed."},
       false,
       {"out/in", "out/in/x"},
       {"out/in/x/loop"}},
      {{"-o", "out", "in"},
       0,
       {"Processing... ", "@/in/a.pdf", a_fails, "1 of 1 file in @/in failed."},
       false,
       {"out/in"},
       {"out/in/x"}},
      {{"--verb", "0", "--subfolders", "-o", "out", "in/"},
       0,
       {a_fails, b_fails, loop},
       false,
       {"out/x"},
       {"out/in"}},
      // A missing input without an extension is tried with it.
      {{"report"}, 1, {"Processing... ", "@/report.pdf", "Error: report.pdf" + not_pdf}, true, {},
       {}},
      // A named file that fails is reported and the next input still runs.
      {{"UP.PDF", "report.pdf"},
       1,
       {"Processing... ", "@/UP.PDF", "Error: UP.PDF" + not_pdf, "@/report.pdf",
        "Error: report.pdf" + not_pdf},
       true,
       {},
       {}},
      // Named inputs that are missing fail the run; one of another extension
      // is skipped with a word.
      {{"report.txt", "missing", "notes.txt"},
       1,
       {"Processing... ", "Error: Wrong input filename or path: report.txt",
        "Error: Wrong input filename or path: missing",
        "Skipped notes.txt: only files ending in .pdf are processed (see --extension)."},
       true,
       {},
       {}},
      {{"--verb", "0", "report.txt", "missing"}, 1, {}, true, {}, {}},
      {{"notes.txt"},
       0,
       {"Processing... ",
        "Skipped notes.txt: only files ending in .pdf are processed (see --extension)."},
       true,
       {},
       {}},
      // The extension matches without case, and its dot is optional.
      {{"--extension", ".PDF", "in", "UP.PDF", "report.pdf"},
       1,
       {"Processing... ", "@/in/a.pdf", a_fails, "1 of 1 file in @/in failed.", "@/UP.PDF",
        "Error: UP.PDF" + not_pdf, "@/report.pdf", "Error: report.pdf" + not_pdf},
       true,
       {},
       {}},
      {{"--extension", "pdf", "report", "UP.PDF", "notes.txt"},
       1,
       {"Processing... ", "@/report.pdf", "Error: report.pdf" + not_pdf, "@/UP.PDF",
        "Error: UP.PDF" + not_pdf,
        "Skipped notes.txt: only files ending in .pdf are processed (see --extension)."},
       true,
       {},
       {}},
      {{"--extension", ".txt", "in", "notes.txt"},
       1,
       {"Processing... ", "@/in/c.txt", "Error: c.txt" + not_pdf, "1 of 1 file in @/in failed.",
        "@/notes.txt", "Error: notes.txt" + not_pdf},
       true,
       {},
       {}},
      {{"-o", "out/deep/er", "missing.pdf"},
       1,
       {"Processing... ", "Error: Wrong input filename or path: missing.pdf"},
       true,
       {"out/deep/er"},
       {}},
      {{"-o", "notes.txt/sub", "in"},
       3,
       {"Error: Failed to create the output directory: @/notes.txt/sub"},
       true,
       {},
       {}},
      // An existing file is no output folder.
      {{"-o", "notes.txt", "in"},
       3,
       {"Error: Failed to create the output directory: @/notes.txt"},
       true,
       {},
       {}},
      // Sound documents: one page, and a name that is not UTF-8.
      {{"good.pdf", "caf\xE9.pdf"},
       0,
       {"Processing... ", "@/good.pdf", "@/caf\xE9.pdf"},
       true,
       {},
       {}},
      // A document without pages says so, and fails the run with the step's code.
      {{"empty.pdf", "good.pdf"},
       4,
       {"Processing... ", "@/empty.pdf", "Error: The document has no pages: @/empty.pdf",
        "@/good.pdf"},
       true,
       {},
       {}},
      {{"--verb", "2", "-p", "secret", "-o", "out"},
       0,
       {"", "No input files specified."},
       true,
       {},
       {"out"}},
  };
  for (const WalkCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    // Names the failing command line in any failure reported from this iteration.
    SCOPED_TRACE(joined);
    // A new tree for each case keeps folders made by one command line from satisfying or spoiling
    // the checks of the next.
    TempFolder tree;
    BuildTree(tree);
    Result result = RunRastavoIn(tree.Path(), c.args);
    EXPECT_EQ(result.status, c.status);
    // Errors are expected among the lines of standard output, so standard error must stay empty
    // even for failing runs.
    EXPECT_EQ(result.err, "");
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(Expand(line, tree.Path()));
    std::vector<std::string> lines = MessageLines(result.out);
    // Both sides need the same sorting; sorting one alone would make equal sets of lines differ.
    if (!c.ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(lines.begin(), lines.end());
    }
    EXPECT_EQ(lines, expected) << result.out;
    for (const std::string& folder : c.made) EXPECT_TRUE(fs::is_directory(tree / folder)) << folder;
    // fs::exists follows links, so this asks whether the path leads to something.
    for (const std::string& path : c.absent) EXPECT_FALSE(fs::exists(tree / path)) << path;
  }
}

TEST(WalkCliTest, ALockedDocumentFailsTheRunWithTheUnlockCode) {
  // The test needs the qpdf tool to make its input, and GTEST_SKIP leaves the test at once when
  // the tool cannot be run.
  if (std::system("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
  TempFolder tree;
  tree.Write("plain.pdf", MinimalPdf(1));
  // The arguments after --encrypt are the user password, the owner password and the key length in
  // bits. The quotes keep paths with spaces in one piece.
  const std::string command = "qpdf --encrypt user owner 256 -- '" + (tree / "plain.pdf") +
                              "' '" + (tree / "locked.pdf") + "'";
  // An assertion rather than an expectation, because every case below opens locked.pdf.
  ASSERT_EQ(std::system(command.c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;
  };
  // A missing and a wrong password give the same message and status 5; the user password opens the
  // document and gives 0.
  const std::vector<Case> cases = {
      {{"--noprompt", "locked.pdf"},
       5,
       {"Processing... ", "@/locked.pdf", "Error: A valid password is required to open: @/locked.pdf"}},
      {{"--noprompt", "-p", "wrong", "locked.pdf"},
       5,
       {"Processing... ", "@/locked.pdf", "Error: A valid password is required to open: @/locked.pdf"}},
      {{"--noprompt", "-p", "user", "locked.pdf"}, 0, {"Processing... ", "@/locked.pdf"}},
  };
  for (const Case& c : cases) {
    // The argument before the file name tells the cases apart: "--noprompt", "wrong" and "user".
    // Each case therefore needs at least two arguments.
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    Result result = RunRastavoIn(tree.Path(), c.args);
    EXPECT_EQ(result.status, c.status);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(Expand(line, tree.Path()));
    EXPECT_EQ(MessageLines(result.out), expected) << result.out;
  }
}

// The echo follows a fixed order, not that of the command line: -o stands near the end yet is
// printed first. Short and shortened options appear under their long names, as -g does under
// 'gray' and --sub under 'subfolders'.
TEST(WalkCliTest, AVerboseRunEchoesEveryCopiedOptionInItsOrderButNoPassword) {
  TempFolder tree;
  // The password literal is split because the "c" after \xA9 is a hexadecimal digit and would be
  // read as part of the escape.
  Result result = RunRastavoIn(
      tree.Path(), {"missing", "--verb", "2", "--dither", "--cmyk", "--mono", "-g", "-m",
                    "--nosmooth", "--noannots", "--transparent_page", "--printmode", "--regenerate",
                    "--noprompt", "--prefix", "pre", "--extension", ".pdf", "--pass",
                    "s\xC3\xA9" "cret", "--sub", "-o", "out", "--gamma", "2", "-f", "tif"});
  EXPECT_EQ(result.status, 1);
  // The mask has eight asterisks for a password of six characters in seven bytes, so it gives away
  // neither length. --gamma and -f are accepted without an echo.
  EXPECT_EQ(result.out,
            "'output' parameter: out\n"
            "'subfolders' parameter: true\n"
            "'pass' parameter: ********\n"
            "'extension' parameter: .pdf\n"
            "'prefix' parameter: pre\n"
            "'noprompt' parameter: true\n"
            "'regenerate' parameter: true\n"
            "'printmode' parameter: true\n"
            "'transparent_page' parameter: true\n"
            "'noannots' parameter: true\n"
            "'nosmooth' parameter: true\n"
            "'multipage' parameter: true\n"
            "'gray' parameter: true\n"
            "'mono' parameter: true\n"
            "'cmyk' parameter: true\n"
            "'dither' parameter: true\n"
            "Processing... \n"
            "Error: Wrong input filename or path: missing\n");
  // The output folder is made even though the only input is missing.
  EXPECT_TRUE(fs::is_directory(tree / "out"));
}

// The profiles fail in two ways, one file being absent and the other holding no profile, and the
// configuration file is absent too. Processing still starts after all three messages.
TEST(WalkCliTest, SetUpMessagesForProfilesAndConfigurationLetTheRunGoOn) {
  TempFolder tree;
  tree.Write("bad.icc", "not a profile");
  Result result = RunRastavoIn(tree.Path(), {"--icc_rgb", "missing.icc", "--icc_cmyk", "bad.icc",
                                             "--config", "missing.xml", "missing.pdf"});
  // The status comes from the missing input; the next run, with a missing profile but no input,
  // ends with 0.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "\nFailed to set RGB profile. Default device RGB profile is not set.\n"
            "\nFailed to set CMYK profile. Default device CMYK profile is not set.\n"
            "\nFailed to load Korvane xml configuration file.\n"
            "Processing... \n"
            "Error: Wrong input filename or path: missing.pdf\n");

  // With colour management off the profiles are not even looked at.
  Result off = RunRastavoIn(tree.Path(), {"--nocms", "--icc_rgb", "missing.icc", "--verb", "0"});
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(off.out, "");
}

}  // namespace
