/*
 * Reads preferences from text and from files and checks the set that results, including value
 * syntax, typed access, includes and enciphered input. Helpers turn a set into standard strings
 * and containers, so whole sets can be compared. Tests that need files write them into a folder of
 * their own, which is removed afterwards. Failed reads are judged by code and message and by the
 * caller's pointer: a null one stays null, and an existing set stays in place. The decipher step
 * is shared state, so its test takes it out again.
 */
#include "Qestra/global/Preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

std::string Utf8(const ichar* s) {
  char* text = istrtoUTF8Alloc(s);
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// Marks an absent entry as "(missing)", because an entry with an empty value is valid and reads as
// "". The getter returns an allocated copy, freed here.
std::string Value(const YzvPrefs* prefs, const char* section, const char* name) {
  ichar* wide = yzvPrefsGetWide(prefs, section, name);
  if (!wide) return "(missing)";
  std::string out = Utf8(wide);
  std::free(wide);
  return out;
}

// Every section with its entries in order, for comparing whole sets.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> Contents(const YzvPrefs* prefs) {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
  // A null set gives an empty map. Sections come out sorted by name, so their order in the set
  // does not affect a comparison, while the order of entries does.
  for (const YzvPrefsSection* s = prefs ? prefs->sections : nullptr; s; s = s->next) {
    auto& entries = out[s->name];
    for (const YzvPrefsEntry* e = s->entries; e; e = e->next) entries.emplace_back(e->name, Utf8(e->value));
  }
  return out;
}

class PrefsFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // Process number and test name keep runs that go on at the same time out of each other's
    // folders.
    m_folder = std::filesystem::temp_directory_path() /
               ("qestra_prefs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  // Creates missing folders on the way, so a name may hold a path such as inc/base.prefs. Binary
  // mode keeps line ends as given, and the temporary stream closes before the return, so a reader
  // finds the complete text.
  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::filesystem::path m_folder;
};

constexpr char kHeader[] = "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n";

TEST(Prefs, EntriesValuesAndEscapes) {
  // A value runs from the "=" to the first semicolon without an escape, across line ends if need
  // be, and the rest of that line is dropped. Spaces around the name go, spaces in the value stay.
  // In "double" the backslash is itself escaped, so the semicolon after it does end the value.
  const std::string text = std::string(kHeader) +
                           "; a comment\n"
                           "[Main]\n"
                           "  spaced = value ;  trailing comment\n"
                           "empty=;\n"
                           "multi=one\ntwo\nthree;\n"
                           "semi=a\\;b;\n"
                           "double=a\\\\;rest of line ignored\n"
                           "unicode=\xc3\xa9\\t\\x263a;\n"
                           "#comment=starts the next name;\n"
                           "[-- END --]\n";
  YzvPrefs* prefs = nullptr;
  char owner[256];
  int32_t version = 0;
  ASSERT_EQ(yzvPrefsReadText(&prefs, text.c_str(), owner, &version, "built-in"), 0) << yzvErrorMessage();
  EXPECT_STREQ(owner, "PELMOR");
  EXPECT_EQ(version, 100);
  EXPECT_EQ(Value(prefs, "Main", "spaced"), " value ");
  EXPECT_EQ(Value(prefs, "Main", "empty"), "");
  EXPECT_EQ(Value(prefs, "Main", "multi"), "one\ntwo\nthree");
  EXPECT_EQ(Value(prefs, "Main", "semi"), "a;b");
  EXPECT_EQ(Value(prefs, "Main", "double"), "a\\");
  // The bytes of the e with an accent pass through, while the written \t and \x263a are decoded
  // into a tab and U+263A.
  EXPECT_EQ(Value(prefs, "Main", "unicode"), "\xc3\xa9\t\xe2\x98\xba");
  EXPECT_EQ(Value(prefs, "Main", "#comment"), "starts the next name");
  EXPECT_EQ(Value(prefs, "main", "spaced"), "(missing)");  // sections compare exactly
  EXPECT_EQ(Value(prefs, "Main", "SPACED"), " value ");  // entries without case
  yzvPrefsFree(prefs);
}

TEST(Prefs, HeaderAndSectionRules) {
  // Names on both sides of the limit: the section with 59 characters is kept, while the one with
  // 60 is left out without failing the read.
  const std::string name59(59, 's');
  const std::string name60(60, 't');
  const std::string text = "QESTRA PREFS\nOWNER:me^x\nVERSION:abc\n[" + name59 +
                           "]\nk=1;\n[-- END --]\n[" + name60 + "]\nk=2;\n[-- END --]\n[Empty]\n[-- END --]\n[]\n"
                           "e=3;\n[-- END --]\n";
  YzvPrefs* prefs = nullptr;
  char owner[256];
  int32_t version = 0;
  ASSERT_EQ(yzvPrefsReadText(&prefs, text.c_str(), owner, &version, "t"), 0) << yzvErrorMessage();
  // The owner ends at the "^", and a version that is not a number reads as -1.
  EXPECT_STREQ(owner, "me");
  EXPECT_EQ(version, -1);
  EXPECT_EQ(prefs->version, -1);
  EXPECT_EQ(Value(prefs, name59.c_str(), "k"), "1");
  EXPECT_EQ(yzvPrefsFindSection(prefs, name60.c_str()), nullptr);
  // A section without entries is not created, whereas an empty section name is valid as long as
  // there is an entry.
  EXPECT_EQ(yzvPrefsFindSection(prefs, "Empty"), nullptr);
  EXPECT_EQ(Value(prefs, "", "e"), "3");
  yzvPrefsFree(prefs);

  // Each text breaks one header rule: a wrong first line, no version, or no owner. The message is
  // the quoted name the caller gave for the source.
  const char* refused[] = {"QESTRA PREF\nOWNER:a\nVERSION:1\n", "QESTRA PREFS\nOWNER:a\n", "QESTRA PREFS\nVERSION:1\n"};
  for (const char* bad : refused) {
    prefs = nullptr;
    EXPECT_EQ(yzvPrefsReadText(&prefs, bad, nullptr, nullptr, "name"), 14);
    EXPECT_STREQ(yzvErrorMessage(), "'name'");
    EXPECT_EQ(prefs, nullptr);
  }
  prefs = nullptr;
  const std::string unclosed = std::string(kHeader) + "[S]\na=1;\n";
  // Without its end mark the section goes on, so the reader looks for another entry and reports
  // the missing "=".
  EXPECT_EQ(yzvPrefsReadText(&prefs, unclosed.c_str(), nullptr, nullptr, "u"), 12);
  EXPECT_STREQ(yzvErrorMessage(), "Missing '=' in config");
  EXPECT_EQ(prefs, nullptr);
}

TEST(Prefs, FailedLoadKeepsTheCallersSet) {
  YzvPrefs* prefs = yzvPrefsCreate("me", 1);
  ASSERT_EQ(yzvPrefsSetString(prefs, "Kept", "k", "v"), 0);
  // Remembers the address, to show below that a failed read neither frees nor replaces the
  // caller's set.
  YzvPrefs* const held = prefs;
  // "next" has no "=", so the read fails after one good entry, and that entry stays in the set.
  const std::string broken = std::string(kHeader) + "[S]\nread=1;\nnext\n";
  EXPECT_EQ(yzvPrefsReadText(&prefs, broken.c_str(), nullptr, nullptr, "b"), 12);
  // Once the pointer was cleared and the set lost; now it stays with what was read.
  ASSERT_EQ(prefs, held);
  EXPECT_EQ(Value(prefs, "Kept", "k"), "v");
  EXPECT_EQ(Value(prefs, "S", "read"), "1");
  yzvPrefsFree(prefs);
}

TEST(Prefs, AddingReplacesExceptInFilter) {
  YzvPrefs* prefs = yzvPrefsCreate("owner-name-that-is-longer-than-forty-nine-characters-in-all", 3);
  EXPECT_EQ(std::strlen(prefs->owner), kYzvPrefsOwner);
  // Setting a null value succeeds but adds nothing, not even the section.
  EXPECT_EQ(yzvPrefsSetString(prefs, "Nothing", "k", nullptr), 0);
  EXPECT_EQ(yzvPrefsFindSection(prefs, "Nothing"), nullptr);
  yzvPrefsSetString(prefs, "S", "Alpha", "1");
  yzvPrefsSetString(prefs, "S", "beta", "2");
  yzvPrefsSetString(prefs, "S", "ALPHA", "3");
  // The third call matches "Alpha" without regard to case, removes it and appends the new
  // spelling, so "beta" now comes first.
  std::vector<std::pair<std::string, std::string>> expected{{"beta", "2"}, {"ALPHA", "3"}};
  EXPECT_EQ(Contents(prefs)["S"], expected);
  yzvPrefsSetString(prefs, "FILTER:", "f", "1");
  yzvPrefsSetString(prefs, "FILTER:", "F", "2");
  // This section keeps both entries, although their names differ in case alone.
  EXPECT_EQ(yzvPrefsEntryCount(prefs, "FILTER:"), 2);
  const std::string long_name(40, 'n');
  yzvPrefsSetString(prefs, "S", long_name.c_str(), "x");
  // Names are cut to 31 characters when stored but not when looked up, so the full name of 40
  // finds nothing.
  EXPECT_EQ(Value(prefs, "S", long_name.c_str()), "(missing)");
  EXPECT_EQ(Value(prefs, "S", long_name.substr(0, 31).c_str()), "x");

  // The boolean getter knows "true" and otherwise reads a decimal number, returning 7 as 7 and -1
  // as 0. The integer getter goes by the prefix: 0x1F is 31 and 010 is octal, so 8.
  const struct {
    const char* value;
    int32_t as_bool;
    int32_t as_int;
  } numbers[] = {{"  7", 7, 7}, {"TRUE", 1, 0}, {"yes", 0, 0}, {"-1", 0, -1}, {"0x1F", 0, 31}, {"010", 10, 8}};
  for (const auto& n : numbers) {
    yzvPrefsSetString(prefs, "N", "v", n.value);
    EXPECT_EQ(yzvPrefsGetBool(prefs, "N", "v"), n.as_bool) << n.value;
    EXPECT_EQ(yzvPrefsGetInt(prefs, "N", "v"), n.as_int) << n.value;
  }
  yzvPrefsSetBool(prefs, "N", "b", 1);
  yzvPrefsSetInt(prefs, "N", "i", -42);
  char* text = yzvPrefsGetString(prefs, "N", "b");
  EXPECT_STREQ(text, "true");
  std::free(text);
  EXPECT_EQ(yzvPrefsGetInt(prefs, "N", "i"), -42);
  // A missing entry reads as 0 and cannot be told from a stored 0 by this call.
  EXPECT_EQ(yzvPrefsGetInt(prefs, "N", "missing"), 0);

  YzvPrefsEntry* iterator = yzvPrefsFirstEntry(prefs, "S");
  // Holds the 31 characters to which a name is cut, and the terminator.
  char name[32];
  ichar* value = nullptr;
  int count = 0;
  // Each step moves the iterator on and hands out an allocated value, which the caller frees. Here
  // that makes three: beta, ALPHA and the shortened long name.
  while (yzvPrefsNextEntry(&iterator, name, &value)) {
    ++count;
    std::free(value);
  }
  EXPECT_EQ(count, 3);
  yzvPrefsFree(prefs);
}

TEST_F(PrefsFiles, IncludesReadFirstAndFileEqualsText) {
  // An include on the first line is not read: the file need not exist.
  Write("inc/base.prefs", "#include nothing.prefs\n[S]\nshared=from include;\nonly=base;\n[-- END --]\n#include deeper.prefs\n");
  // base.prefs names this file without a folder, so it has to be found next to the including file
  // and not next to main.prefs.
  Write("inc/deeper.prefs", "[D]\nd=deep;\n[-- END --]\n");
  const std::string text = std::string(kHeader) + "#include inc/base.prefs\n[S]\nshared=from main;\n[-- END --]\n";
  const std::string main_path = Write("main.prefs", text);
  YzvPrefs* from_file = nullptr;
  ASSERT_EQ(yzvPrefsRead(&from_file, main_path.c_str(), nullptr, nullptr), 0) << yzvErrorMessage();
  // Includes are read first, so the main file's own entry replaces the one from base.prefs; "only"
  // has no rival and remains.
  EXPECT_EQ(Value(from_file, "S", "shared"), "from main");
  EXPECT_EQ(Value(from_file, "S", "only"), "base");
  EXPECT_EQ(Value(from_file, "D", "d"), "deep");
  ASSERT_NE(from_file->path, nullptr);
  EXPECT_EQ(std::string(from_file->path), main_path);

  // The same text from memory, with the include named by its full path.
  const std::string in_memory = std::string(kHeader) + "#include " + (m_folder / "inc/base.prefs").string() +
                                "\n[S]\nshared=from main;\n[-- END --]\n";
  YzvPrefs* from_text = nullptr;
  ASSERT_EQ(yzvPrefsReadText(&from_text, in_memory.c_str(), nullptr, nullptr, "built-in"), 0) << yzvErrorMessage();
  EXPECT_EQ(Contents(from_file), Contents(from_text));
  yzvPrefsFree(from_file);
  yzvPrefsFree(from_text);
}

TEST_F(PrefsFiles, IncludeCyclesAndMissingFilesStop) {
  const std::string self = Write("self.prefs", std::string(kHeader) + "#include self.prefs\n");
  YzvPrefs* prefs = nullptr;
  EXPECT_EQ(yzvPrefsRead(&prefs, self.c_str(), nullptr, nullptr), 12);
  EXPECT_STREQ(yzvErrorMessage(), "Include file 'self.prefs' includes itself");
  EXPECT_EQ(prefs, nullptr);

  // The leading "x" is filler, since an include on the first line of an included file would be
  // skipped.
  Write("a.prefs", "x\n#include b.prefs\n");
  Write("b.prefs", "x\n#include a.prefs\n");
  const std::string top = Write("top.prefs", std::string(kHeader) + "#include a.prefs\n");
  EXPECT_EQ(yzvPrefsRead(&prefs, top.c_str(), nullptr, nullptr), 12);
  // The cycle runs through two files, so comparing a file with its direct parent would not find
  // it: a includes b, and b names a again.
  EXPECT_STREQ(yzvErrorMessage(), "Include file 'a.prefs' includes itself");

  const std::string missing = Write("missing.prefs", std::string(kHeader) + "#include none.prefs\n");
  EXPECT_EQ(yzvPrefsRead(&prefs, missing.c_str(), nullptr, nullptr), 5);
  // The message goes on after the colon, so the comparison stops there.
  EXPECT_EQ(std::string(yzvErrorMessage()).rfind("Cannot open include file 'none.prefs':", 0), 0u);
  EXPECT_EQ(yzvPrefsRead(&prefs, (m_folder / "absent.prefs").c_str(), nullptr, nullptr), 5);
  EXPECT_EQ(std::string(yzvErrorMessage()).rfind("Cannot read prefs file '", 0), 0u);

  // A chain of distinct files deeper than the bound.
  for (int i = 0; i < 40; ++i) {
    Write("chain" + std::to_string(i) + ".prefs", "x\n#include chain" + std::to_string(i + 1) + ".prefs\n");
  }
  Write("chain40.prefs", "x\n");
  const std::string chain = Write("chain.prefs", std::string(kHeader) + "#include chain0.prefs\n");
  // No file repeats in the chain, so the check for cycles stays quiet and the limit answers with
  // 28 instead of 12.
  EXPECT_EQ(yzvPrefsRead(&prefs, chain.c_str(), nullptr, nullptr), 28);

  // Twenty files that each include the next one twice: no cycle, but a
  // million reads without a bound on the count.
  for (int i = 0; i < 20; ++i) {
    const std::string next = "twice" + std::to_string(i + 1) + ".prefs";
    Write("twice" + std::to_string(i) + ".prefs", "x\n#include " + next + "\n#include " + next + "\n");
  }
  Write("twice20.prefs", "[S]\nk=v;\n[-- END --]\n");
  // Every level doubles the reads: twice20.prefs would be read 2 to the 20th power times, 1048576
  // in all.
  const std::string twice = Write("twice.prefs", std::string(kHeader) + "#include twice0.prefs\n");
  EXPECT_EQ(yzvPrefsRead(&prefs, twice.c_str(), nullptr, nullptr), 28);
  EXPECT_EQ(prefs, nullptr);
}

// Undoes the cipher in place. The length includes the mark, so the text must be at least that
// long. The plain text moves to the front over the mark, and the shorter length is returned.
long Reverse(char* text, long length) {
  static constexpr long kMark = sizeof("<:QESTRA ENCRYPTED:>") - 1;
  std::string plain(text + kMark, size_t(length - kMark));
  for (char& c : plain) c = char(c ^ 0x20);
  std::memcpy(text, plain.data(), plain.size());
  return long(plain.size());
}

TEST_F(PrefsFiles, EncipheredFilesNeedTheApplicationsStep) {
  std::string plain = std::string(kHeader) + "[S]\nk=v;\n[-- END --]\n";
  for (char& c : plain) c = char(c ^ 0x20);
  // The mark itself stays readable, since the reader has to recognise it before anything is
  // deciphered.
  const std::string path = Write("secret.prefs", "<:QESTRA ENCRYPTED:>" + plain);
  YzvPrefs* prefs = nullptr;
  // The same file fails while no step is installed and succeeds once there is one.
  EXPECT_EQ(yzvPrefsRead(&prefs, path.c_str(), nullptr, nullptr), 14);
  yzvPrefsSetDecipher(Reverse);
  ASSERT_EQ(yzvPrefsRead(&prefs, path.c_str(), nullptr, nullptr), 0) << yzvErrorMessage();
  EXPECT_EQ(Value(prefs, "S", "k"), "v");
  // The step is not tied to this set, so it would stay in force for later reads.
  yzvPrefsSetDecipher(nullptr);
  yzvPrefsFree(prefs);
}

}  // namespace
}  // namespace kyv::Qestra
