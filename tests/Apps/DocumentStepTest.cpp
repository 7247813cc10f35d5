/*
 * Runs the per-document step against fake documents and checks its return value, the error code in
 * the record and the messages sent to the callback. The step deals with the document's security
 * first, trying a password from the record and then prompting up to three times, and selects the
 * pages afterwards. A Step keeps record and log together, so running two documents through one
 * Step shows what carries over: an accepted password, or a format already reported. Handled
 * failures return false and set an error code, while RunAborted passes through to the caller.
 */
#include "Apps/DocumentStep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Apps/Options.h"
#include "Apps/PageSet.h"
#include "Apps/RunAborted.h"
#include "AppsTestSupport.h"
#include "Common/UString.h"

namespace rastavo {
namespace {

using testing_support::FakeBehaviour;
using testing_support::FakeDocument;
using testing_support::MessageLog;
using testing_support::Messages;

// Hides the message type of the same name inside this namespace, so the expected lists below write
// that type as 3.
const char kPrompt[] = "Wrong password.\nPlease enter the correct password: ";

// A record with the command line's defaults and the log attached.
struct Step {
  // The record points at `log` once the constructor has run, so a copied Step would still report
  // to the first one's log.
  Options options;
  MessageLog log;

  Step() {
    options.m_format = "png";
    options.m_quality = 80;
    options.m_dpi = 92;
    options.m_op = "pdfx";
    options.m_rotate = "0";
    options.m_box = "crop";
    options.m_pages = "-";
    log.Attach(options);
  }
  bool Run(FakeDocument& doc, const std::string& path = "/in/doc.pdf") {
    return Rastavo(doc, path, "/out", options);
  }
};

TEST(DocumentStepTest, AnUnencryptedDocumentNeedsNoPassword) {
  Step step;
  FakeDocument doc(FakeBehaviour{});
  EXPECT_TRUE(step.Run(doc));
  EXPECT_TRUE(step.log.messages.empty());
  EXPECT_TRUE(doc.Tried().empty());
  EXPECT_EQ(step.options.m_error_code, 0);
}

TEST(DocumentStepTest, NoPromptReportsTheLockedDocumentOnce) {
  Step step;
  step.options.m_noprompt = true;
  FakeDocument doc(FakeBehaviour{u"secret"});
  EXPECT_FALSE(step.Run(doc));
  EXPECT_EQ(step.log.messages,
            (Messages{{kError, "A valid password is required to open: /in/doc.pdf"}}));
  EXPECT_EQ(step.options.m_error_code, 5);
}

TEST(DocumentStepTest, ThreeWrongAnswersLeaveTheDocumentLocked) {
  Step step;
  step.log.answers = {"a", "b", "c", "never asked"};
  FakeDocument doc(FakeBehaviour{u"secret"});
  EXPECT_FALSE(step.Run(doc));
  EXPECT_EQ(step.log.messages, (Messages{{kText, kPrompt},
                                         {3, ""},
                                         {kText, kPrompt},
                                         {3, ""},
                                         {kText, kPrompt},
                                         {3, ""},
                                         {kError, "Wrong password. Failed to open: /in/doc.pdf"}}));
  // With no password in the record nothing is tried before the first prompt, so three answers make
  // three attempts and the fourth stays unused.
  EXPECT_EQ(doc.Tried(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(step.options.m_error_code, 5);
}

TEST(DocumentStepTest, AnAnswerThatOpensIsKeptForTheNextDocument) {
  Step step;
  step.log.answers = {"wrong", "secret"};
  FakeDocument first(FakeBehaviour{u"secret"});
  EXPECT_TRUE(step.Run(first));
  EXPECT_EQ(step.log.Texts(kText).size(), 2u);
  EXPECT_EQ(step.options.m_password, "secret");

  // Emptied so that the second run can be shown to send nothing at all: it opens with the stored
  // password on the first attempt.
  step.log.messages.clear();
  FakeDocument second(FakeBehaviour{u"secret"});
  EXPECT_TRUE(step.Run(second));
  EXPECT_TRUE(step.log.messages.empty());
  EXPECT_EQ(second.Tried(), (std::vector<std::u16string>{u"secret"}));
}

TEST(DocumentStepTest, AGivenPasswordIsTriedFirstAndPromptingGoesOnWithoutAnAnswer) {
  Step step;
  step.options.m_password = "guess";
  // No answers: the prompt gets null, and the password keeps its value.
  FakeDocument doc(FakeBehaviour{u"secret"});
  EXPECT_FALSE(step.Run(doc));
  // One attempt before prompting and one after each of the three prompts. A null answer leaves
  // "guess" in the record, so it is tried again: 1 + 3 = 4.
  EXPECT_EQ(doc.Tried(), (std::vector<std::u16string>(4, u"guess")));
  EXPECT_EQ(step.log.Texts(kText).size(), 3u);
}

TEST(DocumentStepTest, WithoutACallbackALockedDocumentFailsSilently) {
  Step step;
  // This cuts off the log too, so the error code and the return value are the only traces of the
  // failure.
  step.options.m_callback = nullptr;
  FakeDocument doc(FakeBehaviour{u"secret"});
  EXPECT_FALSE(step.Run(doc));
  EXPECT_TRUE(step.log.messages.empty());
  EXPECT_EQ(step.options.m_error_code, 5);
}

TEST(DocumentStepTest, NonAsciiPasswordsReachTheHandlerAsTheirCharacters) {
  for (const char* typed : {"h\xC3\xB4tel", "p\xC3\xA4sswa\xCC\x88rt", "\xF0\x9F\x94\x91"}) {
    SCOPED_TRACE(typed);
    Step step;
    step.options.m_password = typed;
    // Built with the library's own conversion, so the loop checks that the step arrives at the
    // same characters, including one that needs a surrogate pair. The prompt case below compares
    // with a fixed UTF-16 literal instead.
    kyv::UString expected{kyv::StringRef(typed)};
    FakeDocument doc(FakeBehaviour{expected.GetRep()});
    EXPECT_TRUE(step.Run(doc));
    EXPECT_TRUE(step.log.messages.empty());
  }
  // Typed at the prompt the same way.
  Step step;
  step.log.answers = {"h\xC3\xB4tel"};
  FakeDocument doc(FakeBehaviour{u"h\u00F4tel"});
  EXPECT_TRUE(step.Run(doc));
}

TEST(DocumentStepTest, PasswordBytesThatAreNotUtf8AreTakenAsLatin1) {
  // F4 announces a four-byte sequence, but `t` is no continuation byte, so the bytes are taken one
  // by one and F4 becomes U+00F4. The valid pair C3 B4 further down gives the same character.
  EXPECT_EQ(PasswordToUString("h\xF4tel").GetRep(), u"h\u00F4tel");
  EXPECT_EQ(PasswordToUString("\xC0\xAF").GetRep(), u"\u00C0\u00AF");  // overlong '/'
  EXPECT_EQ(PasswordToUString("h\xC3\xB4tel").GetRep(), u"h\u00F4tel");
  EXPECT_EQ(PasswordToUString("").GetRep(), u"");
}

TEST(DocumentStepTest, PasswordMessagesShowPathsInAsciiForm) {
  Step step;
  step.options.m_noprompt = true;
  FakeDocument doc(FakeBehaviour{u"secret"});
  step.Run(doc, "/in/r\xC3\xA9sum\xC3\xA9.pdf");
  EXPECT_EQ(step.log.Texts(kError),
            (std::vector<std::string>{
                "A valid password is required to open: /in/r\\U00E9sum\\U00E9.pdf"}));
  // The three bytes E2 82 AC are one character, U+20AC, and give one escape with four upper-case
  // hex digits.
  EXPECT_EQ(ToAsciiForm("/a/\xE2\x82\xAC"), "/a/\\U20AC");
}

TEST(DocumentStepTest, AnUnhandledErrorEndsTheStepWithItsReport) {
  for (int verbosity : {0, 1}) {
    Step step;
    step.options.m_verbosity = verbosity;
    FakeBehaviour behaviour;
    behaviour.security_throws = true;
    FakeDocument doc(behaviour);
    EXPECT_FALSE(step.Run(doc, "/in/r\xC3\xA9sum\xC3\xA9.pdf"));
    std::vector<std::string> errors = step.log.Texts(kError);
    ASSERT_EQ(errors.size(), 1u);
    // Verbosity 0 gives the headline alone; 1 adds the exception's text. Here the path keeps its
    // UTF-8 bytes, unlike in the password messages.
    if (verbosity == 0) {
      EXPECT_EQ(errors[0], "Failed to process: /in/r\xC3\xA9sum\xC3\xA9.pdf\n");
    } else {
      EXPECT_EQ(errors[0].rfind("Failed to process: /in/r\xC3\xA9sum\xC3\xA9.pdf\nException: ", 0),
                0u);
      EXPECT_NE(errors[0].find("Bad security dictionary"), std::string::npos);
    }
    EXPECT_EQ(step.options.m_error_code, 4);
  }
}

TEST(DocumentStepTest, BadPageListsAreReportedAtEveryVerbosityAndKeepEarlierPages) {
  Step step;
  step.options.m_verbosity = 0;
  step.options.m_pages = "1,x,3";
  FakeDocument doc(FakeBehaviour{});
  PageSet pages;
  // Called directly because Run does not hand out the page set. Selection ends at `x`: 1 is
  // already in, 3 is not added.
  SelectPages(doc, step.options, pages);
  EXPECT_EQ(pages.ToVector(), (std::vector<kyv::Int32>{1}));
  EXPECT_EQ(step.log.messages,
            (Messages{{kError, "An illegal value was specified for 'pages' option: 1,x,3\n"}}));

  // A page count that cannot be read is the document's fault, not the list's.
  Step other;
  other.options.m_pages = "2";
  FakeBehaviour behaviour;
  // The fake throws a std exception here, not the library's own type, and its what() text ends the
  // message.
  behaviour.page_count_throws_std = true;
  FakeDocument broken(behaviour);
  EXPECT_FALSE(other.Run(broken));
  EXPECT_EQ(other.log.messages,
            (Messages{{kError, "The pages of the document cannot be read: /in/doc.pdf\nno page tree"}}));
  EXPECT_EQ(other.options.m_error_code, 4);
}

TEST(DocumentStepTest, APageListThatSelectsNothingFailsTheDocument) {
  // The fake has 10 pages, so 12-20 lies beyond the end, 0 before the first page, and the empty
  // list names none.
  for (const char* list : {"12-20", "0", ""}) {
    SCOPED_TRACE(list);
    Step step;
    step.options.m_pages = list;
    FakeDocument doc(FakeBehaviour{});
    EXPECT_FALSE(step.Run(doc));
    std::vector<std::string> errors = step.log.Texts(kError);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "The page list selects no page of: /in/doc.pdf");
    EXPECT_EQ(step.options.m_error_code, 4);
  }
}

TEST(DocumentStepTest, AnUnknownFormatIsNamedOnceAndWritesNothing) {
  Step step;
  step.options.m_format = "gif";
  FakeDocument one(FakeBehaviour{}), two(FakeBehaviour{});
  EXPECT_FALSE(step.Run(one));
  EXPECT_FALSE(step.Run(two));
  EXPECT_EQ(step.log.messages,
            (Messages{{kError, "An illegal value was specified for output image format: gif\n"}}));
  EXPECT_EQ(step.options.m_error_code, 6);
}

TEST(DocumentStepTest, RegenerationRunsQuietly) {
  Step step;
  step.options.m_regenerate = true;
  FakeDocument one(FakeBehaviour{}), two(FakeBehaviour{});
  EXPECT_TRUE(step.Run(one));
  EXPECT_TRUE(step.Run(two));
  EXPECT_TRUE(step.log.messages.empty());
}

TEST(DocumentStepTest, AnIllegalOverprintModeAtVerbosityTwoPassesThroughTheStep) {
  Step step;
  step.options.m_verbosity = 2;
  step.options.m_op = "foo";
  FakeDocument doc(FakeBehaviour{});
  // Unlike the failures above, this one is not turned into false and an error code, so a caller
  // has to catch RunAborted.
  EXPECT_THROW(step.Run(doc), RunAborted);
  EXPECT_EQ(step.options.m_error_code, 0);
}

}  // namespace
}  // namespace rastavo
