/*
 * Feeds bracketed macros to the expander and compares the resulting text, or the error code joined
 * to its message, with exact strings. Most tests share a fixture that registers one echoing target
 * on a fresh context, so argument splitting, quoting and nesting show directly in the output. The
 * fixture's data also counts callbacks and can make the target refuse its name, which exposes
 * check-only mode and the list of recent targets. The last two tests work without the fixture: one
 * fills the target table, the other carries markup settings from preferences text into a table and
 * out again.
 */
#include "Qestra/global/MacroExpander.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

// Widens byte by byte through unsigned char, so a byte above 0x7F is not sign-extended. Nothing is
// decoded as UTF-8.
std::u16string W(const char* text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(*p);
  return out;
}

std::string Narrow(const ichar* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.push_back(char(s[i]));
  return out;
}

// A target that echoes its name and arguments: [ECHO a b] gives "ECHO(a,b)".
struct Echo {
  // Raised by both expansion callbacks but not by EchoMatch, so a lookup without an expansion
  // leaves it at 0.
  int calls = 0;
  // Makes EchoMatch refuse the name while the target stays registered.
  bool decline = false;
};

int EchoMatch(const ichar* name, void* data) {
  return !static_cast<Echo*>(data)->decline && istrcmpc(name, "ECHO") == 0 ? 1 : 0;
}

// Checks the room before the first write, so a text that does not fit leaves the cursor where it
// was. No terminator is written. "ECHO()" is six units, yet a capacity of 6 fails here and 7
// succeeds, because the expander holds one unit back for its terminator.
int EchoWrite(ichar** cursor, ichar* end, const std::string& text) {
  if (size_t(end - *cursor) < text.size()) {
    YZV_REPORT(1, "echo");
    return 1;
  }
  for (char c : text) *(*cursor)++ = ichar(c);
  return 0;
}

// Serves a call without arguments; a call with arguments goes to EchoExpandArgs.
int EchoExpand(ichar** cursor, ichar* end, void* data) {
  ++static_cast<Echo*>(data)->calls;
  return EchoWrite(cursor, end, "ECHO()");
}

// Joins the arguments with bare commas, so the output shows where the expander split them. A
// nested macro arrives here already expanded, as part of an argument.
int EchoExpandArgs(ichar** cursor, ichar* end, int count, ichar** arguments, void* data) {
  ++static_cast<Echo*>(data)->calls;
  std::string text = "ECHO(";
  for (int i = 0; i < count; ++i) {
    text += (i ? "," : "");
    for (const ichar* p = arguments[i]; *p; ++p) text.push_back(char(*p));
  }
  return EchoWrite(cursor, end, text + ")");
}

class Macros : public ::testing::Test {
protected:
  void SetUp() override {
    m_context = srepInit();
    ASSERT_NE(m_context, nullptr);
    YzvSrepTarget* target = srepCreateTarget(EchoMatch, EchoExpand, EchoExpandArgs, &m_echo);
    // The data pointer is a member of the fixture and not a heap block, so the context must not
    // release it.
    target->free_data = 0;
    ASSERT_EQ(srepAddTarget(m_context, target), 0);
  }
  void TearDown() override { srepFree(m_context); }

  // The expansion, or "#code: message" on failure.
  std::string Expand(const char* text, size_t capacity = 400, YzvOutputMap* map = nullptr) {
    std::vector<ichar> out(capacity);
    // Carries the capacity in and the length out. The length leaves out the terminator, which the
    // check of out[size] relies on.
    size_t size = capacity;
    const int status = srepExpand(m_context, out.data(), &size, W(text).c_str(), map);
    if (status) {
      std::string failure("#");
      failure += std::to_string(status);
      failure += ": ";
      failure += yzvErrorMessage();
      return failure;
    }
    EXPECT_EQ(out[size], 0);
    return Narrow(out.data(), size);
  }

  YzvSrep* m_context = nullptr;
  Echo m_echo;
};

std::string Today(int offset, const char* format) {
  const std::time_t when = std::time(nullptr) + std::time_t(offset) * 86400;
  std::tm local{};
  localtime_r(&when, &local);
  char text[100];
  std::strftime(text, sizeof(text), format, &local);
  return text;
}

TEST_F(Macros, CallsArgumentsAndQuotes) {
  // A doubled bracket yields one "[" and starts no macro, so the call count below stays at 0.
  EXPECT_EQ(Expand("[[TODAY]"), "[TODAY]");
  EXPECT_EQ(m_echo.calls, 0);
  EXPECT_EQ(Expand("a [ECHO] b"), "a ECHO() b");
  EXPECT_EQ(Expand("[  ECHO x  y ]"), "ECHO(x,y)");
  // Quoted brackets do not end the call; "[[" inside an argument is a bracket.
  EXPECT_EQ(Expand("[ECHO \"a b]\" 'c [[d' e\\ f]"), "ECHO(a b],c [d,e\\ f)");
  EXPECT_EQ(Expand("[ECHO [[x]"), "ECHO([x)");
  // The inner call is expanded first, and its text "ECHO(in)" becomes the single argument of the
  // outer one.
  EXPECT_EQ(Expand("[ECHO [ECHO in]]"), "ECHO(ECHO(in))");
  EXPECT_EQ(Expand("[ECHO 1 2 3 4 5 6 7 8 9]"), "ECHO(1,2,3,4,5,6,7,8,9)");
  EXPECT_EQ(Expand("[ECHO 1 2 3 4 5 6 7 8 9 10]"), "#7: Too many arguments in macro");
  // The open quotation takes in the "]" as well, so the quote is reported and not a missing
  // bracket.
  EXPECT_EQ(Expand("[ECHO \"open]"), "#8: Missing quotation mark in macro");
  EXPECT_EQ(Expand("[ECHO x"), "#2: Missing ']' from 'ECHO' macro");
  EXPECT_EQ(Expand("[NOPE]"), "#9: Unknown macro encountered: NOPE");
  // A name of 99 characters passes the length check and fails at the lookup with 9; one of 100 is
  // refused with 12 before that.
  const std::string name99(99, 'N');
  EXPECT_EQ(Expand(("[" + name99 + "]").c_str()), "#9: Unknown macro encountered: " + name99);
  const std::string name100(100, 'N');
  EXPECT_EQ(Expand(("[" + name100 + "]").c_str()), "#12: Macro too long : '" + name100 + "'");
}

// The expansion matches the date taken just before or just after it, so
// that a run across midnight still agrees.
#define EXPECT_DATE(text, offset, format)                                  \
  do {                                                                     \
    const std::string before = Today(offset, format);                      \
    const std::string got = Expand(text);                                  \
    const std::string after = Today(offset, format);                       \
    EXPECT_TRUE(got == before || got == after) << got << " vs " << before; \
  } while (0)

TEST_F(Macros, DateMacros) {
  EXPECT_DATE("[TODAY]", 0, "%d/%m/%Y");
  EXPECT_DATE("[YESTERDAY %Y]", -1, "%Y");
  EXPECT_DATE("[TOMORROW \"%d %m\"]", 1, "%d %m");
  EXPECT_EQ(Expand("[TODAY %Y %m]"), "#7: Too many parameters for date macro");
  // A date such as 01/02/2024 has ten characters, so with the terminator it needs a capacity of
  // 11.
  EXPECT_EQ(Expand("[TODAY]", 10), "#1: dateGenerate");
  EXPECT_EQ(Expand("[TODAY]", 11).size(), 10u);
}

TEST_F(Macros, OutputSizeAndMaps) {
  EXPECT_EQ(Expand("abc", 4), "abc");
  // Plain text that overflows gives code 1 with an empty message, while a macro that overflows
  // leaves its own word there.
  EXPECT_EQ(Expand("abcd", 4), "#1: ");
  EXPECT_EQ(Expand("[ECHO]", 7), "ECHO()");
  EXPECT_EQ(Expand("[ECHO]", 6), "#1: echo");
  YzvOutputMap* map = yzvOutputMapCreate();
  map->replacements['E'] = istrFromC("e");
  // What a top-level macro writes goes through the map, the text around it does not.
  EXPECT_EQ(Expand("E[ECHO [ECHO]]", 400, map), "EeCHO(eCHO())");
  // A map that lengthens the text can overflow what the target wrote.
  map->replacements['C'] = istrFromC("cccc");
  // "ECHO()" maps to "eccccHO()", nine units, so a capacity of 9 lacks one for the terminator.
  EXPECT_EQ(Expand("[ECHO]", 9, map), "#1: Output mapping ran out of space");
  yzvOutputMapFree(map);
}

TEST_F(Macros, CheckOnlyWritesNothingButFindsTargets) {
  m_context->check_only = 1;
  // In check-only mode a null output with size 0 is accepted, since nothing is written. Names are
  // still looked up, which is why the unknown one fails with 9.
  size_t size = 0;
  EXPECT_EQ(srepExpand(m_context, nullptr, &size, W("x [ECHO a] y").c_str(), nullptr), 0);
  EXPECT_EQ(m_echo.calls, 0);
  EXPECT_EQ(srepExpand(m_context, nullptr, &size, W("[NOPE]").c_str(), nullptr), 9);
  EXPECT_STREQ(yzvErrorMessage(), "Unknown macro encountered: NOPE");
}

TEST_F(Macros, RecentTargetsAreCheckedAgain) {
  EXPECT_EQ(Expand("[ECHO]"), "ECHO()");
  ASSERT_NE(m_context->recent, nullptr);
  // The first target a caller adds sits at index 1, which is also why the loop in the target limit
  // test counts from 1.
  EXPECT_EQ(m_context->recent->target, m_context->targets[1]);
  // The recent entry still points at this target. The expander has to ask EchoMatch again, or the
  // call below would still expand.
  m_echo.decline = true;
  EXPECT_EQ(Expand("[ECHO]"), "#9: Unknown macro encountered: ECHO");
  m_echo.decline = false;
  // Many distinct names keep the list short.
  for (int i = 0; i < 200; ++i) Expand("[TODAY]");
  int entries = 0;
  for (YzvSrepRecent* r = m_context->recent; r; r = r->next) ++entries;
  EXPECT_LE(entries, kYzvSrepMaxRecent);
}

TEST_F(Macros, NestingAndArgumentSizeAreBounded) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "[ECHO ";
  deep += "x";
  for (int i = 0; i < 5000; ++i) deep += "]";
  // Each level adds six characters, so the full result of 30001 would fit the capacity; the depth
  // is what fails. The comparison covers the start of the message and leaves its tail open.
  EXPECT_EQ(Expand(deep.c_str(), 100000).rfind("#28: Macros nested too deeply", 0), 0u);
  const std::string big = "[ECHO " + std::string(600, 'a') + "]";
  EXPECT_EQ(Expand(big.c_str(), 2000), "#1: ");
  // Here the two arguments overflow together, which has a message of its own, unlike the single
  // long argument above.
  const std::string two = "[ECHO " + std::string(511, 'a') + " b]";
  EXPECT_EQ(Expand(two.c_str(), 2000), "#1: Macro arguments too large on expansion");
}

TEST(MacroTargets, AtMostOneHundredFortyNine) {
  YzvSrep* context = srepInit();
  static Echo echo;
  for (int i = 1; i < kYzvSrepMaxTargets; ++i) {
    // Both callbacks are null, which the two expansions at the end of the test need.
    YzvSrepTarget* target = srepCreateTarget(EchoMatch, nullptr, nullptr, &echo);
    target->free_data = 0;
    ASSERT_EQ(srepAddTarget(context, target), 0);
  }
  YzvSrepTarget* extra = srepCreateTarget(EchoMatch, nullptr, nullptr, &echo);
  EXPECT_EQ(srepAddTarget(context, extra), 4);
  EXPECT_STREQ(yzvErrorMessage(), "Too many macros defined");
  // A refused target still belongs to the caller, while srepFree releases the accepted ones.
  std::free(extra);
  // A target without the callback its call needs.
  std::vector<ichar> out(50);
  size_t size = out.size();
  EXPECT_EQ(srepExpand(context, out.data(), &size, W("[ECHO]").c_str(), nullptr), 10);
  EXPECT_STREQ(yzvErrorMessage(), "Missing parameters from macro 'ECHO'");
  // The failed call may have changed the size, so the capacity is set again.
  size = out.size();
  EXPECT_EQ(srepExpand(context, out.data(), &size, W("[ECHO a]").c_str(), nullptr), 7);
  EXPECT_STREQ(yzvErrorMessage(), "Too many arguments for macro 'ECHO'");
  srepFree(context);
}

TEST(Markup, TableFromPreferences) {
  const char* text =
      "QESTRA PREFS\nOWNER:t\nVERSION:1\n[BOLD MARKUP]\nStart=<b>;\nEnd=</b>;\nNesting Level=2;\n[-- END --]\n"
      "[HREF MARKUP]\nPrefix=p;\n[-- END --]\n";
  YzvPrefs* prefs = nullptr;
  ASSERT_EQ(yzvPrefsReadText(&prefs, text, nullptr, nullptr, "m"), 0);
  YzvMarkup* table = yzvMarkupCreate(kYzvMarkupCount);
  EXPECT_STREQ(table[32].name, "HREF MARKUP");
  ASSERT_EQ(yzvMarkupLoad(table, prefs), 0);
  EXPECT_EQ(istrcmpc(table[0].start, "<b>"), 0);
  EXPECT_EQ(istrcmpc(table[0].end, "</b>"), 0);
  // A section that has a Start gets empty strings for the fields it leaves out, not null.
  EXPECT_EQ(istrcmpc(table[0].prefix, ""), 0);
  EXPECT_EQ(table[0].nesting_level, 2);
  EXPECT_EQ(table[32].prefix, nullptr);  // no Start: unchanged
  YzvPrefs* saved = yzvPrefsCreate("t", 1);
  ASSERT_EQ(yzvMarkupSave(table, saved), 0);
  EXPECT_EQ(yzvPrefsGetInt(saved, "BOLD MARKUP", "Nesting Level"), 2);
  char* start = yzvPrefsGetString(saved, "BOLD MARKUP", "Start");
  EXPECT_STREQ(start, "<b>");
  std::free(start);
  // A null end is stored as an empty string too, so readers of the table need no null check for
  // it.
  yzvMarkupSetC(&table[1], "<i>", nullptr, 1);
  EXPECT_EQ(istrcmpc(table[1].end, ""), 0);
  yzvMarkupFree(table, kYzvMarkupCount);
  yzvPrefsFree(saved);
  yzvPrefsFree(prefs);
}

}  // namespace
}  // namespace kyv::Qestra
