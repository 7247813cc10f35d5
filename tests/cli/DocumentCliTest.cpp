// Command lines over real documents of the corpus: unlocking, option
// validation and page lists. They need the PDF document layer and are skipped
// while the build opens no document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "support/Corpus.h"

namespace {

namespace fs = std::filesystem;

using cli::Result;
using cli::RunRastavoIn;
using cli::TempFolder;

std::string Corpus(const std::string& name) { return kyv::testing::CorpusPath(name); }

const char kPlain[] = "pdf20-Simple-PDF-2.0-file.pdf";
const char kTenPages[] = "ocrmypdf-multipage.pdf";
const char kLocked[] = "plumber-password-example.pdf";  // user password "test"
const char kPrompt[] = "Wrong password.\nPlease enter the correct password: ";

// The probe runs once per process and the static keeps its answer for the later tests. Only the
// phrase in the output decides; the exit status is not looked at.
bool DocumentLayerPresent() {
  static const bool present = [] {
    TempFolder folder;
    Result result = RunRastavoIn(folder.Path(), {"--pages", "0", Corpus(kPlain)});
    return result.out.find("not yet available") == std::string::npos;
  }();
  return present;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in, which
// has to be the test body. The corpus check comes first since the probe itself opens a corpus
// file.
#define REQUIRE_DOCUMENT_LAYER()                                               \
  KYV_REQUIRE_CORPUS();                                                        \
  if (!DocumentLayerPresent()) GTEST_SKIP() << "no PDF document layer in this build yet"

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(DocumentCliTest, ALockedDocumentWithoutPromptsIsReportedOnce) {
  REQUIRE_DOCUMENT_LAYER();
  TempFolder out;
  Result result = RunRastavoIn(out.Path(), {"--noprompt", Corpus(kLocked)});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(
      Count(result.out, "Error: A valid password is required to open: " + Corpus(kLocked) + "\n"),
      1u);
  EXPECT_EQ(result.out.find(kPrompt), std::string::npos);
  // The child runs in this folder, so a file it wrote under a relative name would show up here.
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

TEST(DocumentCliTest, ThreeWrongAnswersAtThePromptLeaveTheDocumentLocked) {
  REQUIRE_DOCUMENT_LAYER();
  TempFolder out;
  // Four answers are offered but three prompts expected: the spare one shows that the program
  // stops at its own limit and not because the input ran out.
  Result result = RunRastavoIn(out.Path(), {Corpus(kLocked)}, "one two three four\n");
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(Count(result.out, kPrompt), 3u);
  EXPECT_NE(result.out.find("Error: Wrong password. Failed to open: " + Corpus(kLocked) + "\n"),
            std::string::npos);
}

TEST(DocumentCliTest, AnAnswerThatOpensServesTheNextDocumentToo) {
  REQUIRE_DOCUMENT_LAYER();
  TempFolder out;
  fs::copy_file(Corpus(kLocked), out / "one.pdf");
  fs::copy_file(Corpus(kLocked), out / "two.pdf");
  // "wrong" is refused and "test" opens one.pdf, which makes two prompts. two.pdf must then open
  // without asking; a password that was not carried over would give a third prompt.
  Result result = RunRastavoIn(out.Path(), {"--pages", "1", "one.pdf", "two.pdf"}, "wrong test\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Count(result.out, kPrompt), 2u);
  EXPECT_EQ(result.out.find("Failed to open"), std::string::npos);
}

TEST(DocumentCliTest, NonAsciiPasswordsOpenTheirDocuments) {
  REQUIRE_DOCUMENT_LAYER();
  // The escapes are the UTF-8 bytes of the accented letters. The child runs under LC_ALL=C, the
  // default of RunRastavoIn, so the bytes must work without a UTF-8 locale.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pdfium-encrypted_hello_world_r5.pdf", "h\xC3\xB4tel"},
      {"pdfjs-issue21579.pdf", "p\xC3\xA4ssw\xC3\xB6rt"},
  };
  for (const auto& [file, password] : cases) {
    SCOPED_TRACE(file);
    TempFolder out;
    Result result = RunRastavoIn(out.Path(), {"--noprompt", "--pass", password, Corpus(file)});
    EXPECT_EQ(result.status, 0);
    // Neither file name contains this word, so a hit can only come from a prompt or a message
    // about the password.
    EXPECT_EQ(result.out.find("password"), std::string::npos) << result.out;
  }
}

// A document whose step got past the unlocking with the given options.
struct ValidationCase {
  std::vector<std::string> args;
  std::vector<std::string> errors;  // each printed once
  std::vector<std::string> silent;  // never printed
  // Cases that leave this out expect success, even where an illegal value is reported.
  int status = 0;
};

TEST(DocumentCliTest, OutputOptionsAreValidatedAtTheirVerbosity) {
  REQUIRE_DOCUMENT_LAYER();
  const std::string illegal = "Error: An illegal value was specified for ";
  // The cases work by contrast. Rotation and box are named at verbosity 2 but not by default,
  // while the three-number clip is named in both. Quality 150 is reported for jpeg and ignored for
  // png. A bad page list is told even at verbosity 0; "0-3" is illegal and selects nothing,
  // whereas "12-20," is accepted and merely selects nothing.
  const std::vector<ValidationCase> cases = {
      // An unknown format writes nothing: it is named from verbosity 1, and
      // the run fails as every page would.
      {{"--verb", "2", "-f", "Jpg", "--rotate", "45", "--box", "Media", "--clip", "10,20,300"},
       {illegal + "output image format: Jpg\n", illegal + "'rotation' option: 45\n",
        illegal + "'box' option: Media\n", illegal + "'clip' option: 10,20,300\n"},
       {"A PDF error"},
       6},
      {{"-f", "Jpg", "--rotate", "45", "--box", "Media", "--clip", "10,20,300"},
       {illegal + "'clip' option: 10,20,300\n", illegal + "output image format: Jpg\n"},
       {"'rotation'", "'box'", "A PDF error"},
       6},
      {{"-f", "Png", "--pages", "1"}, {illegal + "output image format: Png\n"}, {}, 6},
      {{"--verb", "2", "-f", "jpeg", "-q", "150"}, {illegal + "'quality' option: 150\n"}, {}},
      {{"--verb", "2", "-f", "png", "-q", "150"}, {}, {"'quality'"}},
      {{"--verb", "2", "--clip", "a,b,c,d", "--gamma", "9", "--dpi", "0.5"}, {}, {illegal}},
      {{"--verb", "0", "--pages", "1,x,3"}, {illegal + "'pages' option: 1,x,3\n"}, {}},
      // A page list that selects nothing writes nothing, and says so.
      {{"--pages", "0-3"},
       {illegal + "'pages' option: 0-3\n",
        "Error: The page list selects no page of: " + Corpus(kTenPages) + "\n"},
       {},
       4},
      {{"--pages", "12-20,"},
       {"Error: The page list selects no page of: " + Corpus(kTenPages) + "\n"},
       {illegal},
       4},
  };
  for (const ValidationCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    // A new folder for each case keeps the output of one from meeting the next.
    TempFolder out;
    std::vector<std::string> args = c.args;
    args.push_back(Corpus(kTenPages));
    Result result = RunRastavoIn(out.Path(), args);
    EXPECT_EQ(result.status, c.status);
    // Exactly one occurrence is wanted, so a message repeated for each page of the document would
    // fail here.
    for (const std::string& error : c.errors) EXPECT_EQ(Count(result.out, error), 1u) << error;
    for (const std::string& text : c.silent)
      EXPECT_EQ(result.out.find(text), std::string::npos) << text;
  }
}

TEST(DocumentCliTest, AnIllegalOverprintModeWhenVerboseEndsTheRunWithAFailure) {
  REQUIRE_DOCUMENT_LAYER();
  TempFolder out;
  Result result =
      RunRastavoIn(out.Path(), {"--verb", "2", "--op", "foo", Corpus(kTenPages), Corpus(kPlain)});
  EXPECT_NE(result.status, 0);
  const std::string message =
      "Error: An illegal value was specified for overprint preview mode: foo\n\n";
  // Without this guard a shorter output would make the unsigned subtraction below wrap around, and
  // substr would throw.
  ASSERT_GE(result.out.size(), message.size());
  EXPECT_EQ(result.out.substr(result.out.size() - message.size()), message);
  // The run ends at the first document, so the path of the second must not even be mentioned.
  EXPECT_EQ(result.out.find(Corpus(kPlain)), std::string::npos);
  EXPECT_TRUE(fs::is_empty(out.Path()));

  // At the default verbosity the same illegal value neither stops the run nor gets a message.
  Result quiet = RunRastavoIn(out.Path(), {"--op", "foo", Corpus(kPlain)});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out.find("overprint"), std::string::npos);
}

}  // namespace

TEST(DocumentCliTest, ANamedFileThatCannotBeOpenedDoesNotStopTheBatch) {
  REQUIRE_DOCUMENT_LAYER();
  TempFolder out;
  const std::string broken = Corpus("qpdf-bad1.pdf");
  const std::string sound = Corpus("pdfminer-simple3.pdf");
  Result result = RunRastavoIn(out.Path(), {broken, sound});
  EXPECT_NE(result.status, 0);  // a named document failed
  const size_t error = result.out.find("PDF header not found");
  const size_t next = result.out.find(sound + "\n");
  // Both positions are asserted before they are compared: npos is the largest size_t, so a missing
  // second path would otherwise pass as coming later.
  ASSERT_NE(error, std::string::npos) << result.out;
  ASSERT_NE(next, std::string::npos) << result.out;
  EXPECT_LT(error, next);
}
