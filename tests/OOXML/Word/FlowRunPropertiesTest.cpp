#include "OOXML/Word/FlowRunProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OOXML/Word/FlowRunBuilder.h"
#include "OOXML/schema/SchemaIds.h"

namespace kyv {
namespace OOXML {
namespace {

TEST(FontSlots, CharactersTakeTheSlotOfTheirScript) {
  FlowRunProperties plain;
  FlowRunProperties hinted;
  hinted.m_font_hint = Tok::eastAsia;
  hinted.m_set_mask_a |= FlowRunProperties::kSetFontHint;
  struct Case {
    UInt32 cp;
    Int32 plain, hinted;
  };
  const Case cases[] = {
      {'A', 0, 0},     {0xE9, 1, 1},    // é is high ANSI
      {0x5D0, 0, 0},                    // Hebrew lies in the complex-script ranges
      {0x4E00, 3, 3},  {0xAC00, 3, 3},  // ideographs and Hangul
      {0xA7, 1, 3},    {0x2014, 1, 3},  // what the East Asian hint claims
      {0x20, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain.GetFontSlot(c.cp, StringRef(), nullptr), c.plain) << std::hex << c.cp;
    EXPECT_EQ(hinted.GetFontSlot(c.cp, StringRef(), nullptr), c.hinted) << std::hex << c.cp;
  }
  // In an East Asian paragraph a space goes with the ideographs about it,
  // and at the end of the text too; before a Latin letter it stays Latin.
  FlowRunProperties::FontSlotContext context;
  context.east_asian = true;
  EXPECT_EQ(plain.GetFontSlot(0x20, StringRef("\xE4\xB8\x80"), &context), 3);
  EXPECT_EQ(plain.GetFontSlot(0x20, StringRef(), &context), 3);
  EXPECT_EQ(plain.GetFontSlot(0x20, StringRef("a"), &context), 0);
  context.last_slot = 3;
  EXPECT_EQ(plain.GetFontSlot(0x20, StringRef("a"), &context), 3);
  // A space ending its run looks on into the paragraph's next run.
  context.last_slot = 0;
  context.next_run_text = StringRef("b");
  EXPECT_EQ(plain.GetFontSlot(0x20, StringRef(), &context), 0);
  context.next_run_text = StringRef("\xE4\xB8\x80");
  EXPECT_EQ(plain.GetFontSlot(0x20, StringRef(), &context), 3);
  EXPECT_EQ(plain.GetFontSlot(0x20, StringRef("a"), &context), 0);  // the run's own text comes first
}

TEST(FontSlots, SplittingGivesASpaceBeforeTheNextRunItsScript) {
  FlowRunProperties props;
  props.m_ascii_font = props.m_high_ansi_font = "Latin";
  props.m_east_asian_font = "Asian";
  // "一 " in an East Asian paragraph: the trailing space goes with the
  // ideograph whatever follows; "a " takes the next run's script.
  struct Case {
    const char* text;
    const char* next_run;
    std::vector<std::string> faces;
  };
  const Case cases[] = {
      {"a ", "\xE4\xB8\x80", {"Latin", "Asian"}},
      {"a ", "b", {"Latin"}},
      {"a ", "", {"Latin", "Asian"}},
      {"\xE4\xB8\x80 ", "b", {"Asian"}},
  };
  for (const Case& c : cases) {
    FlowRunProperties::FontSlotContext context;
    context.east_asian = true;
    context.next_run_text = StringRef(c.next_run);
    const std::string text = c.text;
    StringRef rest(text);
    std::vector<std::string> faces;
    while (!rest.IsEmpty()) {
      StringRef face;
      props.SplitByFont(rest, face, &context);
      faces.push_back(face.ToStdString());
    }
    EXPECT_EQ(faces, c.faces) << c.text << " | " << c.next_run;
  }
}

std::vector<std::pair<std::string, std::string>> Pieces(const FlowRunProperties& props, const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  StringRef rest(text);
  while (!rest.IsEmpty()) {
    StringRef face;
    const StringRef piece = props.SplitByFont(rest, face, nullptr);
    out.emplace_back(piece.ToStdString(), face.ToStdString());
  }
  return out;
}

TEST(FontSlots, TextsSplitWhereTheirFaceChanges) {
  FlowRunProperties props;
  props.m_ascii_font = props.m_high_ansi_font = "Latin";
  props.m_east_asian_font = "Asian";
  props.m_complex_font = "Complex";
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Pieces(props, "abc\xE4\xB8\x80\xE4\xBA\x8C"), (P{{"abc", "Latin"}, {"\xE4\xB8\x80\xE4\xBA\x8C", "Asian"}}));
  // High ANSI letters take the same face as ASCII ones here.
  EXPECT_EQ(Pieces(props, "caf\xC3\xA9 x"), (P{{"caf\xC3\xA9 x", "Latin"}}));
  // A broken sequence is one character of its own and cuts nothing loose.
  EXPECT_EQ(Pieces(props, "a\xE4\xB8"), (P{{"a\xE4\xB8", "Latin"}}));
  // One name in both slots: one piece.
  FlowRunProperties same = props;
  same.m_east_asian_font = "Latin";
  EXPECT_EQ(Pieces(same, "abc\xE4\xB8\x80"), (P{{"abc\xE4\xB8\x80", "Latin"}}));
  // A right-to-left run is set in its complex-script face whole.
  FlowRunProperties rtl = props;
  rtl.m_right_to_left = true;
  rtl.m_set_mask_a |= FlowRunProperties::kSetRightToLeft;
  EXPECT_EQ(Pieces(rtl, "ab\xD7\x90"), (P{{"ab\xD7\x90", "Complex"}}));
}

// A run's own settings can force one face on all its characters; the
// splitter and the character class of a run's first letter agree on it.
TEST(FontSlots, ForcedFacesHoldForTheSplitAndTheClass) {
  using P = FlowRunProperties;
  FlowRunProperties props;
  props.m_ascii_font = props.m_high_ansi_font = "Latin";
  props.m_east_asian_font = "Asian";
  props.m_complex_font = "Complex";
  struct Case {
    const char* name;
    void (*set)(FlowRunProperties&);
    Int32 klass;  // of the text's first letter, an ideograph
    const char* face;
  };
  const Case cases[] = {
      {"none", [](P&) {}, eClassEastAsian, "Asian"},
      {"right to left", [](P& p) { p.m_right_to_left = true, p.m_set_mask_a |= P::kSetRightToLeft; }, eClassComplex,
       "Complex"},
      {"complex script", [](P& p) { p.m_complex_script = true, p.m_set_mask_a |= P::kSetComplexScript; }, eClassComplex,
       "Complex"},
      {"right to left off", [](P& p) { p.m_set_mask_a |= P::kSetRightToLeft; }, eClassEastAsian, "Asian"},
      {"Times New Roman East Asian", [](P& p) { p.m_east_asian_font = "Times New Roman"; }, eClassAscii, "Latin"},
      {"Times New Roman, high ANSI apart",
       [](P& p) { p.m_east_asian_font = "Times New Roman", p.m_high_ansi_font = "Other"; }, eClassEastAsian,
       "Times New Roman"},
  };
  const std::string text = "\xE4\xB8\x80" "a";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowRunProperties run = props;
    c.set(run);
    EXPECT_EQ(FlowRunBuilder::CharacterClass(run, StringRef(text)), c.klass);
    StringRef rest(text), face;
    const StringRef piece = run.SplitByFont(rest, face, nullptr);
    EXPECT_EQ(face.ToStdString(), c.face);
    EXPECT_EQ(piece.Size(), c.klass == eClassEastAsian ? 3u : text.size());
  }
  // A broken sequence at the start reads as U+FFFD, a high-ANSI character.
  EXPECT_EQ(FlowRunBuilder::CharacterClass(props, StringRef("\xE4\xB8")), eClassHighAnsi);
  EXPECT_EQ(FlowRunBuilder::CharacterClass(props, StringRef()), eClassAscii);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
