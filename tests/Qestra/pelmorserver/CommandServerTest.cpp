#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>

#include "../vadrel2/FindFixture.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/DocFeatures.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqfont.h"
#include "support/ChildRun.h"

namespace kyv::Qestra::test {
namespace {

TEST(CommandTableTest, HoldsEveryNameInOrderWithDuplicatesSharingAHandler) {
  const CommandTable& table = commandTable();
  ASSERT_EQ(table.Size(), 85u);
  EXPECT_STREQ(table.At(0).name, "Replace Text");
  EXPECT_STREQ(table.At(84).name, "Place Image");
  EXPECT_EQ(table.At(85).name, nullptr);
  EXPECT_EQ(table.At(85).handler, nullptr);
  for (const char* twice : {"Set Font Size", "Get Swatch Colour", "Set Text Stroke Width"}) {
    std::set<CommandHandler> handlers;
    int count = 0;
    for (size_t i = 0; i < table.Size(); ++i) {
      if (std::string(table.At(i).name) == twice) {
        ++count;
        handlers.insert(table.At(i).handler);
      }
    }
    EXPECT_EQ(count, 2) << twice;
    EXPECT_EQ(handlers.size(), 1u) << twice;
  }
  EXPECT_EQ(table.Find("Get Text Attributes")->handler, table.Find("Get Text Attribs")->handler);
  EXPECT_EQ(table.Find("Transform")->handler, table.Find("TransformOID")->handler);
  EXPECT_EQ(table.Find("BringForward")->handler, table.Find("SendForward")->handler);
  EXPECT_EQ(table.Find("version"), nullptr);  // names compare exactly
}

TEST_F(ServerTest, NoOpCommandsSucceedWithEmptyResults) {
  std::string body;
  const char* names[] = {"Dump Security", "Dump Annots", "Dump Widgets", "Get Problems",
                         "Has Problems",  "Set All Meta", "Security"};
  for (const char* n : names) body += std::string("<Command Name=\"") + n + "\"/>";
  const auto [run, root, results] = RunParsed(Commands(body));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 7u);
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_STREQ(ezxml_attr(results[i], "Name"), names[i]);
    EXPECT_EQ(std::string(ezxml_attr(results[i], "Index")), std::to_string(i + 1));
    EXPECT_EQ(results[i]->child, nullptr) << names[i];
  }
}

// Security does not encrypt the saved file: asked for passwords or
// permissions, it answered nothing at all and the file went out open. The
// answer now names what was not applied, without any password's text, and
// the command asked for nothing still adds nothing.
TEST_F(ServerTest, SecurityNamesWhatItDoesNotApplyAndNeverShowsAPassword) {
  const auto [run, root, results] = RunParsed(
      Commands("<Command Name=\"Security\"><UserPassword>u1secret</UserPassword><OwnerPassword>o1secret</OwnerPassword>"
               "<Print>false</Print></Command><Command Name=\"Security\"/>"));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 2u) << run.results;
  EXPECT_EQ(Statuses(results[0]), std::vector<std::string>{"Warning:26"}) << run.results;
  const std::string detail = ChildText(results[0], "Detail");
  EXPECT_NE(detail.find("not encrypted"), std::string::npos) << detail;
  EXPECT_NE(detail.find("not set: UserPassword, OwnerPassword, Print"), std::string::npos) << detail;
  EXPECT_EQ(run.results.find("secret"), std::string::npos) << run.results;
  EXPECT_EQ(results[1]->child, nullptr) << run.results;
}

// Set All Meta sets nothing: values given to it were passed over without a
// word, as though set. They are named in a warning; without values the
// command still adds nothing.
TEST_F(ServerTest, SetAllMetaNamesTheValuesItDoesNotSet) {
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Set All Meta\"><Title>Report</Title><Author>Ann</Author></Command>"));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 1u) << run.results;
  EXPECT_EQ(Statuses(results[0]), std::vector<std::string>{"Warning:26"}) << run.results;
  EXPECT_NE(ChildText(results[0], "Detail").find("not set: Title, Author"), std::string::npos) << run.results;
}

TEST_F(ServerTest, UnknownCommandIsAnErrorAndTheRunGoesOnUntilExit) {
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"No Such\"/><Command Name=\"Version\"/><Command Name=\"Exit\"/><Command Name=\"Version\"/>"));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u);  // nothing after "Exit"
  EXPECT_EQ(Statuses(results[0]), std::vector<std::string>{"Error:26"});
  EXPECT_NE(std::string(ChildText(results[0], "Detail")).find("Unknown command 'No Such'"), std::string::npos);
  EXPECT_EQ(ChildText(results[1], "Version"), "4.01 Release");
  EXPECT_STREQ(ezxml_attr(results[2], "Name"), "Exit");
}

TEST_F(ServerTest, RefusedCommandFilesRunNothing) {
  const std::string deep = [] {
    std::string s = "<PelmorServer><Commands>";
    for (int i = 0; i < 10000; ++i) s += "<a>";
    for (int i = 0; i < 10000; ++i) s += "</a>";
    return s + "<Command Name=\"Exit\"/></Commands></PelmorServer>";
  }();
  const std::string deep300 = [] {
    std::string s = "<PelmorServer><Commands><Command Name=\"Version\">";
    for (int i = 0; i < 300; ++i) s += "<a>";
    for (int i = 0; i < 300; ++i) s += "</a>";
    return s + "</Command></Commands></PelmorServer>";
  }();
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += char((i * 7919) & 0xFF);
  struct Case {
    const char* label;
    std::string text;
    int code;
  };
  const Case cases[] = {
      {"unclosed", "<PelmorServer><Commands><Command Name=\"Version\">", 12},
      {"not xml", "Version please", 12},
      {"binary", binary, 12},
      {"empty", "", 12},
      {"wrong root", "<Pelmor><Commands><Command Name=\"Version\"/></Commands></Pelmor>", 12},
      {"10000 deep", deep, 12},
      {"300 deep", deep300, 12},
  };
  for (const Case& c : cases) {
    const ServerRun run = Run(c.text);
    EXPECT_EQ(run.status, c.code) << c.label;
    XmlTree root = ParseResults(run.results);
    ASSERT_TRUE(root) << c.label;
    EXPECT_STREQ(root->name, "PelmorResults") << c.label;
    EXPECT_TRUE(Results(root.get()).empty()) << c.label;
    EXPECT_EQ(Statuses(root.get()), std::vector<std::string>{"Error:" + std::to_string(c.code)}) << c.label;
    EXPECT_NE(run.results.find("XML Parse Error: "), std::string::npos) << c.label;
  }
}

TEST_F(ServerTest, CommandTextOverTheSizeLimitIsRefusedWithCode4) {
  settings.max_command_bytes = 100;
  const ServerRun run = Run(Commands("<Command Name=\"Version\"/><Command Name=\"Version\"/><Command Name=\"Exit\"/>"));
  EXPECT_EQ(run.status, 4);
  XmlTree root = ParseResults(run.results);
  EXPECT_TRUE(Results(root.get()).empty());
  EXPECT_EQ(Statuses(root.get()), std::vector<std::string>{"Error:4"});
}

TEST_F(ServerTest, HundredMegabyteCommandFileIsRefusedUnread) {
  const std::string path = TempPath("huge.xml");
  {
    std::ofstream out(path, std::ios::binary);
    out << "<PelmorServer><Commands>";
    out.seekp(100 << 20);
    out << "</Commands></PelmorServer>";
  }
  const ServerRun run = RunCommandFile(path, settings);
  EXPECT_EQ(run.status, 4);
  XmlTree root = ParseResults(run.results);
  EXPECT_EQ(Statuses(root.get()), std::vector<std::string>{"Error:4"});
  ::unlink(path.c_str());
}

TEST_F(ServerTest, MissingOrDamagedInputDocumentIsTheInputResultsErrorAndTheRunGoesOn) {
  const std::string damaged = TempPath("damaged.pdf");
  { std::ofstream(damaged, std::ios::binary) << "%PDF-1.7\n1 0 obj << /Type /Catalog >> garbage\n"; }
  for (const std::string& input : {std::string("/nonexistent/missing.pdf"), damaged}) {
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Page BBox\"/><Command Name=\"Version\"/>", input));
    ASSERT_EQ(run.status, 0) << input;
    ASSERT_EQ(results.size(), 3u) << input;
    EXPECT_STREQ(ezxml_attr(results[0], "Name"), "Input");
    EXPECT_EQ(Statuses(results[0]).back().substr(0, 6), "Error:") << input;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Error:32"}) << input;
    EXPECT_EQ(ChildText(results[2], "Version"), "4.01 Release");
  }
  ::unlink(damaged.c_str());
}

// Six pages, each with its own content; the page tree before them, or,
// with `tree_last`, after them at the end of the file.
std::string SixPages(bool tree_last) {
  const int first_page = tree_last ? 2 : 3;
  std::string kids;
  for (int i = 0; i < 6; ++i) kids += std::to_string(first_page + 2 * i) + " 0 R ";
  const int tree = tree_last ? 14 : 2;
  const std::string pages = "<< /Type /Pages /Kids [" + kids + "] /Count 6 >>";
  std::vector<std::string> objects{"<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>"};
  if (!tree_last) objects.push_back(pages);
  for (int i = 0; i < 6; ++i) {
    objects.push_back("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(first_page + 2 * i + 1) + " 0 R >>");
    objects.push_back(Stream("0 0 1 rg 10 10 " + std::to_string(20 + i) + " 20 re f"));
  }
  if (tree_last) objects.push_back(pages);
  return MakePdf(objects);
}

// The bytes before the header of object `num`.
std::string CutBefore(const std::string& pdf, int num) {
  const size_t at = pdf.find("\n" + std::to_string(num) + " 0 obj");
  return pdf.substr(0, at == std::string::npos ? pdf.size() / 2 : at + 1);
}

// startxref moved `by` bytes off its table, which is otherwise sound.
std::string StartXRefOff(const std::string& pdf, int by) {
  const size_t keyword = pdf.rfind("startxref\n");
  const size_t number = keyword + 10;
  const size_t end = pdf.find('\n', number);
  const long value = std::stol(pdf.substr(number, end - number)) + by;
  return pdf.substr(0, number) + std::to_string(value) + pdf.substr(end);
}

// A file that opens only because its object table was rebuilt says so on
// Input, with the pages read and those the file states; a merely misplaced
// startxref and an intact file stay plain OK.
TEST_F(ServerTest, InputOfARepairedFileWarnsWithThePagesRead) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> statuses;
    const char* warning;
    int pages;  // the document's, lost ones stood in for
  };
  const std::string pages_first = SixPages(false);
  const std::string tree_last = SixPages(true);
  const std::string repaired = "The file was damaged and has been repaired: ";
  const Case cases[] = {
      {"intact", pages_first, {"OK"}, "", 6},
      {"intact_tree_last", tree_last, {"OK"}, "", 6},
      {"startxref_after", StartXRefOff(pages_first, 3), {"OK"}, "", 6},
      {"startxref_before", StartXRefOff(tree_last, -7), {"OK"}, "", 6},
      // Cut before the fourth page: the tree still says six.
      {"cut_in_pages", CutBefore(pages_first, 9), {"Warning:42", "OK"}, "3 pages could be read, of the 6 it says it has", 6},
      // Cut before the tree at the end: the pages found stand alone.
      {"cut_before_tree", CutBefore(tree_last, 14), {"Warning:42", "OK"}, "6 pages could be read", 6},
      {"cut_after_first_page", CutBefore(pages_first, 5), {"Warning:42", "OK"}, "1 page could be read, of the 6 it says it has", 6},
      // Nothing lost but the table: still a repair.
      {"table_cut", pages_first.substr(0, pages_first.find("xref\n")), {"Warning:42", "OK"}, "6 pages could be read", 6},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTemp(std::string(c.name) + ".pdf", c.bytes);
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Document Contains Text\"/>"
                                                         "<Command Name=\"LoadPDF\"><File>" + path + "</File></Command>",
                                                         path));
    ASSERT_EQ(run.status, 0) << c.name;
    ASSERT_EQ(results.size(), 3u) << c.name;
    // The input and a later LoadPDF of the same file say the same.
    for (ezxml_t opened : {results[0], results[2]}) {
      EXPECT_EQ(Statuses(opened), c.statuses) << c.name;
      ezxml_t detail = ezxml_child(opened, "Detail");
      EXPECT_EQ(detail ? std::string(detail->txt) : "", *c.warning ? repaired + c.warning : "") << c.name;
    }
    EXPECT_EQ(ChildText(results[1], "NumPages"), std::to_string(c.pages)) << c.name;
    ::unlink(path.c_str());
  }
}

// A LoadPDF that fails puts no document in hand: the edits and the save
// after it went to the file loaded before, answering OK.
TEST_F(ServerTest, FailedLoadLeavesNoCurrentDocument) {
  const std::string input =
      WriteTemp("load_first.pdf", OnePagePdf("BT /F1 12 Tf 72 700 Td (Keep this line) Tj ET", HelveticaFont()));
  const std::string out = TempPath("load_after_failed.pdf");
  const std::string damaged = WriteTemp("load_damaged.pdf", "%PDF-1.4\nnot a document at all\n");
  for (const std::string& bad : {TempPath("no_such_file.pdf"), damaged}) {
    ::unlink(out.c_str());
    const auto [run, root, results] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"LoadPDF\"><File>" + bad +
                                                             "</File></Command>"
                                                             "<Command Name=\"Delete Text\" OID=\"A-a\" Pos=\"0\" GlyphCount=\"4\"/>"
                                                             "<Command Name=\"Page BBox\"/>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         input));
    ASSERT_EQ(results.size(), 6u) << bad;
    EXPECT_EQ(Statuses(results[1]).back(), "OK") << bad;
    EXPECT_EQ(Statuses(results[2]).back().rfind("Error", 0), 0u) << bad;
    for (size_t i = 3; i < results.size(); ++i) {
      EXPECT_EQ(Statuses(results[i]).back(), "Error:32") << bad << " " << i;
      EXPECT_NE(ChildText(results[i], "Detail").find("No current document"), std::string::npos) << bad << " " << i;
    }
    struct stat st {};
    EXPECT_EQ(::lstat(out.c_str(), &st), -1) << bad;
  }
  // A good load after a failed one edits again.
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"LoadPDF\"><File>" + TempPath("no_such_file.pdf") +
                                                           "</File></Command><Command Name=\"LoadPDF\"><File>" + input +
                                                           "</File></Command><Command Name=\"Page BBox\"/>",
                                                       input));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(Statuses(results[2]).back(), "OK");
  EXPECT_EQ(Statuses(results[3]).back(), "OK");
  ::unlink(input.c_str());
  ::unlink(damaged.c_str());
}

// A page whose objects throw while they are read: each command that meets
// it fails alone, with the library's message, and the run goes on.
TEST_F(ServerTest, CommandsThatThrowOnADamagedPageBecomeErrorResults) {
  const std::string out = TempPath("damaged_export.xlf");
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Page BBox\"/>"
                                                       "<Command Name=\"Translate Export\"><File>" + out + "</File></Command>"
                                                       "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                       "<Command Name=\"Page BBox\"/><Command Name=\"Version\"/>",
                                                       ServerData("damaged_page.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 6u);
  // The file's table is damaged: it opens repaired, and says so.
  EXPECT_EQ(Statuses(results[0]), (std::vector<std::string>{"Warning:42", "OK"}));
  // The page the repair stood in for takes no identifier of its own, but
  // its boxes are still told.
  for (int i : {1, 3, 4}) EXPECT_EQ(Statuses(results[i]), std::vector<std::string>{"OK"}) << i;
  ezxml_t page = ezxml_child(results[1], "Page");
  ASSERT_TRUE(page);
  EXPECT_TRUE(ezxml_attr(page, "UID"));
  // The export meets the page's damage in the library, which throws.
  const auto statuses = Statuses(results[2]);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "Error:11");
  EXPECT_NE(ChildText(results[2], "Detail").find("SetDirty"), std::string::npos);
  EXPECT_EQ(ChildText(results[5], "Version"), "4.01 Release");
  ::unlink(out.c_str());
}

// Paths of a command file stay inside the root: "..", absolute paths and
// links out of it are refused, and so is anything at a target that is not
// a regular file; nothing is written and the target is as it was.
TEST_F(ServerTest, WritesOutsideTheRootOrOverNonRegularFilesAreRefused) {
  const std::string base = ::testing::TempDir() + "pelmor_root_" + std::to_string(::getpid());
  const std::string root = base + "/root", outside = base + "/outside";
  ::mkdir(base.c_str(), 0700);
  ::mkdir(root.c_str(), 0700);
  ::mkdir(outside.c_str(), 0700);
  ::mkdir((root + "/folder").c_str(), 0700);
  { std::ofstream(root + "/in.pdf", std::ios::binary) << ReadAll(ServerData("two_pages.pdf")); }
  { std::ofstream(outside + "/victim.pdf", std::ios::binary) << "precious"; }
  ASSERT_EQ(::symlink((outside + "/victim.pdf").c_str(), (root + "/link.pdf").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/out").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  settings.root = root;
  struct Case {
    std::string target;
    bool written;
  };
  const Case cases[] = {
      {"../outside/victim.pdf", false}, {outside + "/victim.pdf", false}, {"link.pdf", false},
      {"out/victim.pdf", false},        {"fifo", false},                  {"folder", false},
      {"../outside/new.pdf", false},    {"/dev/null", false},             {"folder/../copy.pdf", true},
      {root + "/abs.pdf", true},
  };
  for (const char* command : {"SavePDF", "Translate Export", "Generate Fielded XML", "Edit Page"}) {
    for (const Case& c : cases) {
      // "Edit Page" writes its page dump to "Output".
      const std::string tag = std::string(command) == "Edit Page" ? "Output" : "File";
      const auto [run, results, all] = RunParsed(Commands(std::string("<Command Name=\"") + command + "\"><NoEdit/><" + tag + ">" +
                                                              c.target + "</" + tag + "></Command>",
                                                          "in.pdf"));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(all.size(), 2u) << command << " " << c.target;
      EXPECT_EQ(Statuses(all[0]), std::vector<std::string>{"OK"});
      const auto statuses = Statuses(all[1]);
      ASSERT_FALSE(statuses.empty()) << command << " " << c.target;
      EXPECT_EQ(statuses.back() == "OK", c.written) << command << " " << c.target << ": " << run.results;
    }
    EXPECT_EQ(ReadAll(outside + "/victim.pdf"), "precious") << command;
    struct stat st {};
    EXPECT_EQ(::lstat((root + "/link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << command;
    EXPECT_EQ(::lstat((root + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << command;
    EXPECT_EQ(::lstat((outside + "/new.pdf").c_str(), &st), -1) << command;
    EXPECT_EQ(::lstat((root + "/copy.pdf").c_str(), &st), 0) << command;
    EXPECT_EQ(::lstat((root + "/abs.pdf").c_str(), &st), 0) << command;
    ::unlink((root + "/copy.pdf").c_str());
    ::unlink((root + "/abs.pdf").c_str());
  }
  // Render makes no folder outside the root either.
  for (const std::string& pattern : {std::string("../outside/made/r%d.png"), outside + "/r%d.png", std::string("out/r%d.png")}) {
    const auto [run, results, all] = RunParsed(Commands("<Command Name=\"Render\"><File>" + pattern + "</File><Width>20</Width></Command>",
                                                        "in.pdf"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Statuses(all[1]).back(), "Error:22") << pattern;
  }
  {
    struct stat st {};
    EXPECT_EQ(::lstat((outside + "/made").c_str(), &st), -1);
    EXPECT_EQ(::lstat((outside + "/r1.png").c_str(), &st), -1);
  }
  // Reading is confined too, and relative paths start at the root.
  for (const std::string& input : {std::string("../outside/victim.pdf"), outside + "/victim.pdf", std::string("link.pdf")}) {
    const auto [run, results, all] = RunParsed(Commands("<Command Name=\"LoadPDF\"><File>" + input + "</File></Command>"));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(Statuses(all[0]), std::vector<std::string>{"Error:5"}) << input;
    EXPECT_NE(ChildText(all[0], "Detail").find("outside the server's root folder"), std::string::npos) << input;
  }
  // The error log lies inside the root as well.
  settings.error_log = outside + "/errors.log";
  const ServerRun refused = Run(Commands("<Command Name=\"Version\"/>"));
  EXPECT_NE(refused.status, 0);
  struct stat st {};
  EXPECT_EQ(::lstat(settings.error_log.c_str(), &st), -1);
  for (const char* f : {"/in.pdf", "/link.pdf", "/out", "/fifo"}) ::unlink((root + f).c_str());
  ::rmdir((root + "/folder").c_str());
  ::unlink((outside + "/victim.pdf").c_str());
  ::rmdir(root.c_str());
  ::rmdir(outside.c_str());
  ::rmdir(base.c_str());
}

using kyv::testing::AnswerInChild;
using kyv::testing::FolderNames;

// The server's save of `in` to `out` in a child process, after `before`
// (run in the child, as the user the save runs as): its code and message.
std::pair<int, std::string> ServerSaveInChild(const std::string& in, const std::string& out,
                                              const std::function<void()>& before) {
  return AnswerInChild([&] {
    StateStepper s;
    int code = loadDocument(&s.state, in);
    if (code == 0) {
      before();
      code = saveDocumentReplacing(serverEngineDocument(&s.state), out, true);
    }
    return std::pair<int, std::string>(code, code && yzvErrorMessage() ? yzvErrorMessage() : "");
  });
}

std::string NeedlePagePdf() {
  return OnePagePdf("BT /F1 12 Tf 72 700 Td (alpha needle beta) Tj ET", HelveticaFont());
}

// The server's save answers as it did when it wrote a file of its own
// first: a folder that is missing, is a file or cannot be written to gives
// 5, a target that is a folder 22. The input and the folders stay as they
// were, with nothing of the save's in them.
TEST_F(ServerTest, AServerSaveThatCannotWriteItsTargetSaysWhyAndLeavesNothingBehind) {
  const std::string folder = TempPath("server_save_fails");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string in = folder + "/in.pdf", plain = folder + "/plain";
  std::ofstream(in, std::ios::binary) << NeedlePagePdf();
  std::ofstream(plain, std::ios::binary) << "a file";
  const std::string shut = folder + "/shut", box = folder + "/box";
  ASSERT_EQ(::mkdir(shut.c_str(), 0555), 0);
  ASSERT_EQ(::mkdir(box.c_str(), 0755), 0);
  const auto names = FolderNames(folder);
  const struct {
    const char* what;
    std::string out;
    int code;
    std::string message;
    bool shut_out;  // saved as a user the folder is shut to (not one who may write anywhere)
  } cases[] = {
      {"a missing folder", folder + "/missing/out.pdf", 5,
       "unable to create temp file: " + folder + "/missing/.out.pdf.XXXXXX", false},
      {"a folder that is a file", plain + "/out.pdf", 5, "unable to create temp file: " + plain + "/.out.pdf.XXXXXX",
       false},
      {"a folder it cannot write to", shut + "/out.pdf", 5, "unable to create temp file: " + shut + "/.out.pdf.XXXXXX",
       true},
      {"a folder as the target", box, 22, "Refusing to write '" + box + "': it is a folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [code, message] = ServerSaveInChild(in, c.out, [&c] {
      if (c.shut_out && ::geteuid() == 0) (void)!::setuid(65534);
    });
    EXPECT_EQ(code, c.code) << message;
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_EQ(FolderNames(folder), names);
    EXPECT_TRUE(FolderNames(shut).empty());
    EXPECT_TRUE(FolderNames(box).empty());
  }
  EXPECT_NE(PdfText(in, 1, 1).find("alpha needle beta"), std::string::npos);
  ::rmdir(shut.c_str());
  ::rmdir(box.c_str());
  std::remove(plain.c_str());
  std::remove(in.c_str());
  ::rmdir(folder.c_str());
}

// The server's save over its own input or over another file replaces it
// whole and keeps its mode; a new file gets the mode new files get. One
// that cannot be written out whole (under a file size limit, as on a full
// disk) is a failed write that leaves the old file as it was. No file of
// the save's own is left in the folder.
TEST_F(ServerTest, AServerSaveReplacesItsTargetWholeOrLeavesItAsItWas) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string folder = TempPath("server_save_over");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string in = folder + "/in.pdf", other = folder + "/other.pdf", fresh = folder + "/new.pdf";
  std::ofstream(in, std::ios::binary) << NeedlePagePdf();
  const std::string old_text = "an older file";
  std::ofstream(other, std::ios::binary) << old_text;
  ASSERT_EQ(::chmod(other.c_str(), 0640), 0);
  {
    // Under a limit below the file's size no write completes it.
    const auto [code, message] = ServerSaveInChild(in, other, [] {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {200, 200};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(code, 22) << message;
    EXPECT_EQ(ReadAll(other), old_text);
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"in.pdf", "other.pdf"}));
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const struct {
    std::string out;
    mode_t mode;  // 0: the input's
    std::vector<std::string> names;  // in the folder after
  } targets[] = {{other, 0640, {"in.pdf", "other.pdf"}},
                 {fresh, 0666 & ~mask, {"in.pdf", "new.pdf", "other.pdf"}},
                 {in, 0, {"in.pdf", "new.pdf", "other.pdf"}}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.out);
    struct stat before {};
    ::stat(in.c_str(), &before);
    const auto [run, root, results] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><From><Text>needle</Text></From><To><Text>pin</Text></To></Replace>"
        "</Command><Command Name='SavePDF'><File>" + t.out + "</File></Command>",
        in));
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_NE(PdfText(t.out, 1, 1).find("alpha pin beta"), std::string::npos) << PdfText(t.out, 1, 1);
    struct stat st {};
    ASSERT_EQ(::stat(t.out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, t.mode ? t.mode : before.st_mode & 07777);
    EXPECT_EQ(FolderNames(folder), t.names);
  }
  for (const std::string& f : {in, other, fresh}) std::remove(f.c_str());
  ::rmdir(folder.c_str());
}

// A command file's folder is the root when none is given.
TEST_F(ServerTest, TheCommandFilesFolderIsTheDefaultRoot) {
  const std::string folder = ::testing::TempDir() + "pelmor_default_root_" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  { std::ofstream(folder + "/in.pdf", std::ios::binary) << ReadAll(ServerData("two_pages.pdf")); }
  {
    std::ofstream(folder + "/commands.xml")
        << Commands("<Command Name=\"SavePDF\"><File>copy.pdf</File></Command>"
                    "<Command Name=\"SavePDF\"><File>../escaped.pdf</File></Command>",
                    "in.pdf");
  }
  settings.root.clear();
  const ServerRun run = RunCommandFile(folder + "/commands.xml", settings);
  XmlTree results = ParseResults(run.results);
  const auto all = Results(results.get());
  ASSERT_EQ(all.size(), 3u) << run.results;
  EXPECT_EQ(Statuses(all[0]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(all[1]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(all[2]), std::vector<std::string>{"Error:22"});
  EXPECT_FALSE(ReadAll(folder + "/copy.pdf").empty());
  // A folder given as the command file says so.
  const ServerRun dir = RunCommandFile(folder, settings);
  EXPECT_EQ(dir.status, 5);
  EXPECT_NE(dir.results.find("is a folder"), std::string::npos) << dir.results;
  for (const char* f : {"/in.pdf", "/copy.pdf", "/commands.xml"}) ::unlink((folder + f).c_str());
  ::rmdir(folder.c_str());
}

// Truncated and bit-flipped copies of the fixtures through every command
// that reads a page: each run ends normally with one result per command.
TEST_F(ServerTest, DamagedCopiesThroughThePageCommandsAlwaysGiveTheirResults) {
  const std::string folder = ::testing::TempDir() + "pelmor_damaged_" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  const std::string body =
      "<Command Name=\"Page BBox\"/><Command Name=\"Document Contains Text\"/>"
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Get Doc Fonts\"/>"
      "<Command Name=\"Replace Text\"><Replace><From><Text>e</Text></From><To><Text>E</Text></To></Replace></Command>"
      "<Command Name=\"Render\"><File>r%d.png</File><Width>40</Width></Command>"
      "<Command Name=\"Translate Export\"><File>t.xlf</File></Command>"
      "<Command Name=\"Translate Import\"><File>t.xlf</File></Command>"
      "<Command Name=\"Generate Fielded XML\"><File>f.xml</File></Command>"
      "<Command Name=\"SavePDF\"><File>saved.pdf</File></Command><Command Name=\"Page BBox\"/>";
  settings.root = folder;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const char* name : {"two_pages.pdf", "with_image.pdf", "form_text.pdf", "fielded.pdf", "damaged_page.pdf"}) {
    const std::string original = ReadAll(ServerData(name));
    ASSERT_FALSE(original.empty()) << name;
    for (int variant = 0; variant < 6; ++variant) {
      std::string bytes = original;
      if (variant % 2 == 0) {
        bytes.resize(bytes.size() / 4 + next() % (bytes.size() * 3 / 4));
      } else {
        for (int flips = 1 + int(next() % 20); flips > 0; --flips) bytes[next() % bytes.size()] ^= char(1 << (next() % 8));
      }
      { std::ofstream(folder + "/in.pdf", std::ios::binary) << bytes; }
      const ServerRun run = Run(Commands(body, "in.pdf"));
      XmlTree root = ParseResults(run.results);
      ASSERT_TRUE(root) << name << " " << variant;
      EXPECT_EQ(Results(root.get()).size(), 12u) << name << " " << variant;
    }
  }
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] != '.') ::unlink((folder + "/" + e->d_name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

TEST_F(ServerTest, MissingCommandFileIsCode5) {
  const ServerRun run = RunCommandFile("/nonexistent/commands.xml", settings);
  EXPECT_EQ(run.status, 5);
  XmlTree root = ParseResults(run.results);
  EXPECT_EQ(Statuses(root.get()), std::vector<std::string>{"Error:5"});
}

TEST_F(ServerTest, HundredThousandCommandsEachGetTheirResult) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += i % 2 ? "<Command Name=\"Dump Annots\"/>" : "<Command Name=\"Nope\"/>";
  const auto [run, root, results] = RunParsed(Commands(body));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 100000u);
  EXPECT_EQ(std::string(ezxml_attr(results.back(), "Index")), "100000");
  EXPECT_EQ(Statuses(results[99998]), std::vector<std::string>{"Error:26"});
}

TEST_F(ServerTest, ResultsFileIsWrittenWholeAndReplacedNotAppended) {
  const std::string path = TempPath("results.xml");
  { std::ofstream(path) << "stale content that is much longer than nothing at all\n"; }
  settings.results_path = path;
  const ServerRun run = Run(Commands("<Command Name=\"Bad\"/><Command Name=\"Version\"/>"));
  ASSERT_EQ(run.status, 0);
  const std::string written = ReadAll(path);
  EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_EQ(written.find("stale"), std::string::npos);
  // Written whole, the results are not kept for the caller as well; they
  // are what a run without a file gives back.
  EXPECT_TRUE(run.results.empty());
  settings.results_path.clear();
  EXPECT_EQ(written, Run(Commands("<Command Name=\"Bad\"/><Command Name=\"Version\"/>")).results);
  XmlTree root = ParseResults(written);
  EXPECT_EQ(Results(root.get()).size(), 2u);
  ::unlink(path.c_str());
}

TEST_F(ServerTest, UnwritableResultsFileGivesStatus5AndTheResultsToTheCaller) {
  settings.results_path = "/nonexistent/folder/results.xml";
  const ServerRun run = Run(Commands("<Command Name=\"Version\"/>"));
  EXPECT_EQ(run.status, 5);
  XmlTree root = ParseResults(run.results);
  ASSERT_EQ(Results(root.get()).size(), 1u);
}

TEST_F(ServerTest, DeclarationSwitchOffLeavesTheLineOut) {
  settings.declaration = false;
  const ServerRun run = Run(Commands("<Command Name=\"Version\"/>"));
  EXPECT_EQ(run.results.find("<?xml"), std::string::npos);
  EXPECT_TRUE(ParseResults(run.results));
}

TEST_F(ServerTest, VersionDateFollowsSourceDateEpoch) {
  ::setenv("SOURCE_DATE_EPOCH", "86400", 1);
  const ServerRun run = Run(Commands("<Command Name=\"Version\"/>"));
  ::unsetenv("SOURCE_DATE_EPOCH");
  XmlTree root = ParseResults(run.results);
  EXPECT_EQ(ChildText(Results(root.get())[0], "BuildDate"), "00:00:00 Jan 02 1970");
}

TEST(DocFeaturesTest, SwitchesSetAndClearTheirMasks) {
  struct Case {
    const char* xml;
    uint32_t word1, word2;
  };
  const uint32_t d1 = 0x740401, d2 = 0x3;
  const Case cases[] = {
      {"<C/>", d1, d2},
      {"<C><IgnoreClips>1</IgnoreClips></C>", d1, d2},
      {"<C><IgnoreText>0</IgnoreText></C>", d1 & ~0x80000100u, d2},
      {"<C><IgnoreText>1</IgnoreText></C>", d1 | 0x80000100u, d2},
      {"<C><ParaGaps>true</ParaGaps><ListBreaks>false</ListBreaks></C>", d1 | 0x4, d2 & ~0x1u},
      {"<C><De-hyphenation>no</De-hyphenation><AutoSizeTextBoxes>t</AutoSizeTextBoxes></C>", d1 & ~0x1u, d2 | 0x8},
  };
  for (const Case& c : cases) {
    std::string text = c.xml;
    ezxml_t command = ezxml_parse_str(text.data(), text.size());
    EXPECT_EQ(applyFeatureTable(d1, docFeatureTable(), command), c.word1) << c.xml;
    EXPECT_EQ(applyFeatureTable(d2, docFeatureTable2(), command), c.word2) << c.xml;
    ezxml_free(command);
  }
}

TEST_F(ServerTest, FontCommandsListDiscFontsAndTakeSubstitutes) {
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Get Disc Fonts\"/>"
      "<Command Name=\"Set Substitute Font\"><Substitute baseFont=\"Arial\">Liberation Sans</Substitute>"
      "<Substitute>Liberation Serif</Substitute></Command>"));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 2u);
  ezxml_t fonts = ezxml_child(results[0], "SystemFonts");
  ASSERT_TRUE(fonts);
  int listed = 0;
  for (ezxml_t f = ezxml_child(fonts, "Font"); f; f = f->next) {
    EXPECT_TRUE(ezxml_attr(f, "Family"));
    ++listed;
  }
  EXPECT_EQ(std::to_string(listed), ezxml_attr(results[0], "numFonts"));
  EXPECT_TRUE(Statuses(results[1]).empty());
  EXPECT_EQ(xqSubstitutedName("Arial"), "Liberation Sans");
  EXPECT_EQ(xqSubstitutionEnabled(), 0);  // AlwaysSubstitute absent means off
}

TEST_F(ServerTest, SetDocFeaturesWithoutDocumentStartsFromTheDefaults) {
  // Accepted with no document: no status, nothing fails.
  const ServerRun run =
      Run(Commands("<Command Name=\"Set Doc Features\"><IgnoreClips>1</IgnoreClips><IgnoreText>0</IgnoreText>"
                   "</Command>"));
  ASSERT_EQ(run.status, 0);
  XmlTree root = ParseResults(run.results);
  EXPECT_TRUE(Statuses(Results(root.get())[0]).empty());
}

}  // namespace
}  // namespace kyv::Qestra::test
