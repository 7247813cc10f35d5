/*
 * Tests loading TeX hyphenation patterns, applying them to words and sharing dictionaries through
 * a reference-counted cache. Patterns come from the built-in set, from text in memory or from
 * files in a temporary folder, where one file can pull in another with \input. A word yields one
 * number per gap between letters, and an odd number allows a break there. Dictionaries that are
 * loaded directly are freed, while acquired ones are released, and the two ways must not be mixed.
 */
#include "Qestra/global/Hyphenator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

std::vector<int32_t> Hyphenate(const yzvHyphenDict* dict, const std::u16string& word, int* result = nullptr) {
  // There is room for one value more than the word has units, and -1 marks the slots that were not
  // written.
  std::vector<int32_t> values(word.size() + 1, -1);
  const int odd = yzvHyphenateWord(dict, word.c_str(), values.data());
  if (result) *result = odd;
  size_t letters = 0;
  while (letters < word.size() && std::u16string(u" .,;:-").find(word[letters]) == std::u16string::npos) ++letters;
  // A word of n letters has n - 1 gaps, so "university." is cut to 9 values, the same as without
  // the full stop. The test for two letters also keeps the unsigned subtraction from wrapping at
  // zero.
  values.resize(letters >= 2 ? letters - 1 : 0);
  return values;
}

// The gaps with odd values, written as the word with hyphens.
std::string Breaks(const yzvHyphenDict* dict, const std::u16string& word) {
  const std::vector<int32_t> values = Hyphenate(dict, word);
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    // The cast keeps only the low byte, so this helper suits ASCII words.
    out += char(word[i]);
    // Value i belongs to the gap after letter i. For "hyphenation" the odd values stand at 1, 5
    // and 6, which gives hy-phen-a-tion.
    if (i < values.size() && (values[i] & 1)) out += '-';
  }
  return out;
}

yzvHyphenDict* FromText(const std::string& text, const char* name = "fixture.tex") {
  // The stream reads from the caller's string and lives only during the load. The returned
  // dictionary belongs to the caller, who frees it with yzvHyphenDictFree.
  Filters::ExtBufInputFilter stream(text.data(), UInt32(text.size()));
  return loadHyphenationDict(name, &stream);
}

class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/qestra-hyph-XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(m_path); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = m_path + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed to a loader.
    std::ofstream(path) << text;
    return path;
  }
  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
};

class BuiltinPatterns : public ::testing::Test {
protected:
  // The built-in patterns are loaded once for the whole suite. The tests share this dictionary and
  // must only read it.
  static void SetUpTestSuite() { s_dict = loadHyphenationDict(nullptr, nullptr); }
  static void TearDownTestSuite() { yzvHyphenDictFree(s_dict); }
  static yzvHyphenDict* s_dict;
};
yzvHyphenDict* BuiltinPatterns::s_dict = nullptr;

TEST_F(BuiltinPatterns, HyphenationGetsItsKnownValues) {
  ASSERT_NE(s_dict, nullptr);
  EXPECT_EQ(s_dict->pattern_count, 8527);
  EXPECT_EQ(s_dict->exception_count, 8);
  int odd = 0;
  EXPECT_EQ(Hyphenate(s_dict, u"hyphenation", &odd), (std::vector<int32_t>{2, 3, 0, 4, 4, 1, 1, 2, 4, 2}));
  EXPECT_EQ(odd, 1);
  EXPECT_EQ(Breaks(s_dict, u"hyphenation"), "hy-phen-a-tion");
}

TEST_F(BuiltinPatterns, ExceptionsOverridePatterns) {
  // The listed exception supplies all the values: 1 at its breaks, uni-ver-sity, and 0 elsewhere,
  // with none of the other digits that patterns leave behind.
  EXPECT_EQ(Hyphenate(s_dict, u"university"), (std::vector<int32_t>{0, 0, 1, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Breaks(s_dict, u"manuscripts"), "ma-nu-scripts");
}

TEST_F(BuiltinPatterns, CaseAndTrailingPunctuationDoNotMatter) {
  EXPECT_EQ(Hyphenate(s_dict, u"HYPHENATION"), Hyphenate(s_dict, u"hyphenation"));
  EXPECT_EQ(Hyphenate(s_dict, u"Hyphenation,"), Hyphenate(s_dict, u"hyphenation"));
  EXPECT_EQ(Hyphenate(s_dict, u"university."), Hyphenate(s_dict, u"university"));
}

TEST_F(BuiltinPatterns, ShortAndOverlongWordsGetNothing) {
  int32_t values[300];
  // The value -7 marks untouched slots, which shows whether a refused word wrote anything.
  for (int32_t& v : values) v = -7;
  EXPECT_EQ(yzvHyphenateWord(s_dict, u"a", values), 0);
  EXPECT_EQ(values[0], -7);
  // 253 letters is the longest word accepted; at 254 the call returns 0 and leaves the array
  // alone. The marker is set again in between because the accepted word may have overwritten it.
  const std::u16string longest(253, u'a');
  EXPECT_GE(yzvHyphenateWord(s_dict, longest.c_str(), values), 0);
  const std::u16string too_long(254, u'a');
  values[0] = -7;
  EXPECT_EQ(yzvHyphenateWord(s_dict, too_long.c_str(), values), 0);
  EXPECT_EQ(values[0], -7);
}

TEST(HyphenFile, ExceptionSectionGivesTheOnlyBreak) {
  yzvHyphenDict* dict = FromText("\\patterns{\n1b\n}\n\\hyphenation{\nta-ble\n}\n");
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(Hyphenate(dict, u"table"), (std::vector<int32_t>{0, 1, 0, 0}));
  // The pattern 1b puts a 1 in the gap before b. Exceptions match whole words only, so "tablet"
  // gets its break from the pattern.
  EXPECT_EQ(Breaks(dict, u"tablet"), "ta-blet");  // not an exception: the pattern 1b
  yzvHyphenDictFree(dict);
}

TEST(HyphenFile, CaretNotationAndAccentsBecomeLetters) {
  yzvHyphenDict* dict = FromText("% comment {\n\\patterns{ % opening\n^^e9t1\n\\'ea1\n}\n");
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(dict->pattern_count, 2);
  // The order of the stored patterns is not assumed, so the entry is picked by its second letter.
  const yzvHyphenEntry& entry = dict->patterns[0].letters[1] == u't' ? dict->patterns[0] : dict->patterns[1];
  EXPECT_EQ(std::u16string(entry.letters), u"\u00e9t");
  // A pattern of two letters has three positions: before, between and after. The 1 in t1 is the
  // last of them, so in the word below it falls in the third gap.
  EXPECT_EQ(entry.values[2], 1);
  std::vector<int32_t> values = Hyphenate(dict, u"x\u00e9tx");
  EXPECT_EQ(values, (std::vector<int32_t>{0, 0, 1}));
  yzvHyphenDictFree(dict);
}

TEST(HyphenFile, UnicodeTextOfHyphUtf8Loads) {
  // The literal is split because a hex escape takes in all hex digits that follow, and 1b would
  // otherwise become part of \xa4.
  yzvHyphenDict* dict = FromText("\\patterns{\n\xc3\xa4" "1b\n}\n");
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(Hyphenate(dict, u"\u00e4b\u00e4b"), (std::vector<int32_t>{1, 0, 1}));
  yzvHyphenDictFree(dict);
}

TEST(HyphenFile, InputReadsAFileBesideTheDictionary) {
  TempFolder folder;
  folder.Write("part.tex", "\\patterns{\nx1y\n}\n");
  // The name is given without an extension and without a folder; part.tex must be found next to
  // main.tex.
  const std::string main = folder.Write("main.tex", "\\input part\n");
  yzvHyphenDict* dict = loadHyphenationDict(main.c_str(), nullptr);
  ASSERT_NE(dict, nullptr) << yzvErrorMessage();
  EXPECT_EQ(Breaks(dict, u"axyb"), "ax-yb");
  yzvHyphenDictFree(dict);
}

TEST(HyphenFile, HyphUtf8LoaderReadsTheCommittedPatterns) {
  TempFolder folder;
  std::filesystem::copy_file(std::string(KYV_TEST_DATA_DIR) + "/../../Qestra/global/hyph-en-gb.tex",
                             folder.Path() + "/hyph-en-gb.tex");
  // The loader holds commands but no patterns of its own. Its \message text must be passed over,
  // and the patterns arrive through \input.
  const std::string loader = folder.Write("loadhyph-en-gb.tex",
                                          "% filename: loadhyph-en-gb.tex\n"
                                          "\\begingroup\n"
                                          "\\message{ASCII Hyphenation patterns for British English}\n"
                                          "\\input hyph-en-gb.tex\n"
                                          "\\endgroup\n");
  yzvHyphenDict* from_file = loadHyphenationDict(loader.c_str(), nullptr);
  ASSERT_NE(from_file, nullptr) << yzvErrorMessage();
  yzvHyphenDict* builtin = loadHyphenationDict(nullptr, nullptr);
  ASSERT_NE(builtin, nullptr);
  // The file and the built-in set must agree in their counts and in the values of sample words, so
  // a change to only one of them can make this test fail.
  EXPECT_EQ(from_file->pattern_count, builtin->pattern_count);
  EXPECT_EQ(from_file->exception_count, builtin->exception_count);
  for (const char16_t* word : {u"hyphenation", u"university", u"characteristically", u"organisation"}) {
    EXPECT_EQ(Hyphenate(from_file, word), Hyphenate(builtin, word));
  }
  yzvHyphenDictFree(from_file);
  yzvHyphenDictFree(builtin);
}

TEST(HyphenFile, BadInputsFailWithTheirCodes) {
  TempFolder folder;
  struct Case {
    const char* text;
    // Code 5 means the named file could not be opened. Code 14 covers input that is refused: no
    // name, a path that leaves the folder or enters a subfolder, and a file that includes itself.
    int code;
  } cases[] = {
      {"\\input missing\n", 5},
      {"\\input\n", 14},
      {"\\input ../escape\n", 14},
      {"\\input sub/file\n", 14},
      {"\\input self\n", 14},
  };
  const std::string self = folder.Write("self.tex", "\\input self\n");
  for (const Case& c : cases) {
    const std::string main = folder.Write("main.tex", c.text);
    // Clearing the record in each round keeps the code of the previous case from passing for this
    // one.
    yzvErrorClear();
    yzvHyphenDict* dict = loadHyphenationDict(main.c_str(), nullptr);
    EXPECT_EQ(dict, nullptr) << c.text;
    EXPECT_EQ(yzvErrorGet(), c.code) << c.text << yzvErrorMessage();
    yzvHyphenDictFree(dict);
  }
  yzvErrorClear();
  // Here the file that includes itself is the starting file, while in the table it is reached
  // through main.tex.
  EXPECT_EQ(loadHyphenationDict(self.c_str(), nullptr), nullptr);
  EXPECT_EQ(yzvErrorGet(), 14);
}

TEST(HyphenFile, DeepInputChainsStopAtSixteen) {
  TempFolder folder;
  for (int i = 0; i < 20; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    std::string text = std::to_string(i + 1);
    text.insert(0, "\\input f");
    text += '\n';
    // File f0 includes f1 and so on up to f19, which includes f20, where the patterns are.
    // Starting at f15 the chain is short enough to load; starting at f0 it runs through 21 files
    // and is refused with 14.
    folder.Write(name + ".tex", text);
  }
  folder.Write("f20.tex", "\\patterns{ab}\n");
  const std::string shallow = folder.Write("shallow.tex", "\\input f15\n");
  yzvHyphenDict* ok = loadHyphenationDict(shallow.c_str(), nullptr);
  EXPECT_NE(ok, nullptr) << yzvErrorMessage();
  yzvHyphenDictFree(ok);
  yzvErrorClear();
  EXPECT_EQ(loadHyphenationDict((folder.Path() + "/f0.tex").c_str(), nullptr), nullptr);
  EXPECT_EQ(yzvErrorGet(), 14);
}

TEST(HyphenFile, MissingNamedDictionaryReportsOpenFailure) {
  yzvErrorClear();
  EXPECT_EQ(loadHyphenationDict("/nonexistent/qestra/none.tex", nullptr), nullptr);
  EXPECT_EQ(yzvErrorGet(), 5);
}

TEST(HyphenCache, SameNameSharesOneDictionaryUntilTheLastRelease) {
  const std::string text = "\\patterns{\n1b\n}\n";
  Filters::ExtBufInputFilter first_stream(text.data(), UInt32(text.size()));
  yzvHyphenDict* first = yzvHyphenDictAcquire("shared-test", &first_stream);
  ASSERT_NE(first, nullptr);
  // The name alone finds the dictionary already held, so no stream is needed the second time, and
  // the same pointer comes back with a second hold on it.
  yzvHyphenDict* second = yzvHyphenDictAcquire("shared-test", nullptr);
  EXPECT_EQ(first, second);
  yzvHyphenDict* other = yzvHyphenDictAcquire(nullptr, nullptr);  // the built-in patterns
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  yzvHyphenDictRelease(first);
  // Still held once: it must stay usable.
  EXPECT_EQ(Breaks(second, u"abab"), "a-ba-b");
  // Emptying the cache must spare dictionaries that are still held. After it, second still has one
  // hold and must hyphenate as before.
  yzvHyphenDictFreeCached();
  EXPECT_EQ(Breaks(second, u"abab"), "a-ba-b");
  yzvHyphenDictRelease(second);
  yzvHyphenDictRelease(other);
}

TEST(HyphenCache, ThreadsAcquireAndReleaseTogether) {
  std::vector<std::thread> threads;
  // Each thread counts in its own slot of a vector that is never resized, so no lock is needed.
  // The slots are read only after the threads have been joined.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 20; ++round) {
        // Acquiring and releasing in each round makes the number of holds rise and fall while
        // other threads use the same dictionary, which must stay intact for as long as one of them
        // holds it.
        yzvHyphenDict* dict = yzvHyphenDictAcquire(nullptr, nullptr);
        if (!dict || Breaks(dict, u"hyphenation") != "hy-phen-a-tion") ++failures[t];
        yzvHyphenDictRelease(dict);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace kyv::Qestra
