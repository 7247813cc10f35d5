// Every kind of object written back as PDF syntax: the canonical forms that
// make written files reproducible byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/RefPtr.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "ObjTestSupport.h"
#include "StreamTestKit.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::WriteToString;

// Takes ownership of obj and deletes it once the text is made. Pass newly made objects only; those
// owned by a document go straight to WriteToString.
std::string Written(Obj* obj) {
  std::unique_ptr<Obj> owned(obj);
  return WriteToString(*owned);
}

// Uses the string's own size, so zero bytes inside it survive. The result is a raw pointer that
// the caller has to free, which Written does.
Str* Bytes(const std::string& s) { return new Str(s.data(), static_cast<UInt32>(s.size())); }

// The digit count decides how a real is written. 3.14159265 has nine significant digits and keeps
// them, while 3.14159265358979 has fifteen and is cut to six. 2^52, or 4503599627370496, lies past
// the integer range, so it is rounded to 4.5036e15 and gets the .0 of a real.
TEST(ObjWriteTest, ScalarsHaveOneCanonicalForm) {
  struct Case {
    // A maker and not an object, since Written deletes what it is given and the elements of a
    // braced list are copied into the vector.
    std::function<Obj*()> make;
    std::string text;
  };
  // An octal escape in a string is as short as it can be, but takes three digits when a digit
  // follows. Byte 1 before 2 becomes \001 and then 2, because \12 would read back as the single
  // byte 10. Some inputs are split into two literals for a similar reason: in C++ a hex escape
  // swallows every hex digit after it.
  const std::vector<Case> cases = {
      {[] { return new Null(); }, "null"},
      {[] { return new Bool(true); }, "true"},
      {[] { return new Bool(false); }, "false"},
      // Integers below 2^51 are integers.
      {[] { return new Number(3); }, "3"},
      {[] { return new Number(0); }, "0"},
      {[] { return new Number(-0.0); }, "0"},
      {[] { return new Number(-17); }, "-17"},
      {[] { return new Number(2251799813685246.0); }, "2251799813685246"},
      {[] { return new Number(-2251799813685248.0); }, "-2251799813685248"},
      {[] { return new Number(4503599627370496.0); }, "4503600000000000.0"},
      // Reals with at most six significant digits, unless that changes a
      // value of up to ten, which keeps them (a file's own numbers).
      {[] { return new Number(-2.5); }, "-2.5"},
      {[] { return new Number(2.0000001); }, "2.0000001"},
      {[] { return new Number(3.14159265); }, "3.14159265"},
      {[] { return new Number(3.14159265358979); }, "3.14159"},
      {[] { return new Number(1.0 / 3); }, "0.333333"},
      {[] { return new Number(0.1234567); }, "0.1234567"},
      {[] { return new Number(0.00001); }, "0.00001"},
      {[] { return new Number(0.00000015); }, "0.00000015"},
      {[] { return new Number(1234567.8); }, "1234567.8"},
      {[] { return new Number(100000.5); }, "100000.5"},
      {[] { return new Number(99999.95); }, "99999.95"},
      {[] { return new Number(12345678901.5); }, "12345700000.0"},
      {[] { return new Number(-0.5); }, "-0.5"},
      {[] { return new Number(1e40); }, "1" + std::string(40, '0') + ".0"},
      {[] { return new Number(1e41); }, "0.0"},
      {[] { return new Number(1e-40); }, "0.0"},
      {[] { return new Number(-1e-40); }, "0.0"},
      // Names: regular characters as they are, the rest as #XX.
      {[] { return new Name("Type"); }, "/Type"},
      {[] { return new Name("A B"); }, "/A#20B"},
      {[] { return new Name("a#b"); }, "/a#23b"},
      {[] { return new Name("a/b"); }, "/a#2Fb"},
      {[] { return new Name("\xE9t\xE9"); }, "/#E9t#E9"},
      {[] { return new Name("(x)<y>[z]{w}%"); }, "/#28x#29#3Cy#3E#5Bz#5D#7Bw#7D#25"},
      {[] { return new Name("tab\there\x7F"); }, "/tab#09here#7F"},
      {[] { return new Name(""); }, "/"},
      // Strings in literal form.
      {[] { return Bytes(""); }, "()"},
      {[] { return Bytes("Hello, World"); }, "(Hello, World)"},
      {[] { return Bytes("(a)"); }, "(\\(a\\))"},
      {[] { return Bytes("back\\slash"); }, "(back\\\\slash)"},
      {[] { return Bytes("\b\t\n\f\r"); }, "(\\b\\t\\n\\f\\r)"},
      {[] { return Bytes("\x01" "2"); }, "(\\0012)"},
      {[] { return Bytes("\x01" "a"); }, "(\\1a)"},
      {[] { return Bytes("\x0B"); }, "(\\13)"},
      {[] { return Bytes("\x0B" "7"); }, "(\\0137)"},
      {[] { return Bytes("\xFF"); }, "(\\377)"},
      {[] { return Bytes(std::string("\0\0", 2)); }, "(\\0\\0)"},
      {[] { return Bytes(std::string("\0" "1", 2)); }, "(\\0001)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Written(c.make()), c.text);
  }
}

TEST(ObjWriteTest, NonFiniteNumbersStillWriteANumber) {
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    const std::string text = Written(new Number(v));
    EXPECT_FALSE(text.empty());
    // Pins no particular value. It only rules out text such as nan or inf, which is not a PDF
    // number.
    EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
  }
}

TEST(ObjWriteTest, ArraysSeparateElementsAndBreakLines) {
  EXPECT_EQ(Written(new Array()), "[]");
  auto* small = new Array();
  small->PushBackNumber(1);
  small->PushBackName("N");
  small->PushBackString("s");
  small->PushBackArray();
  small->PushBackDict();
  small->PushBackNull();
  small->PushBackBool(false);
  // Array elements are always parted by one character, even next to brackets, where a dictionary
  // would leave the space out.
  EXPECT_EQ(Written(small), "[1 /N (s) [] <<>> null false]");

  auto* numbers = new Array();
  for (int i = 1; i <= 120; ++i) numbers->PushBackNumber(i);
  const std::string text = Written(numbers);
  std::string expected = "[";
  for (int i = 1; i <= 120; ++i) {
    expected += std::to_string(i);
    if (i == 120) break;
    // The line break replaces the space and is not added to it. The 120 numbers fall into lines of
    // 51, 50 and 19.
    expected += (i == 51 || i == 101) ? "\n" : " ";
  }
  expected += "]";
  EXPECT_EQ(text, expected);
}

TEST(ObjWriteTest, DictionaryKeysInByteOrderWithMinimalSpacing) {
  auto* dict = new Dict();
  dict->PutNumber("b", 1);
  dict->PutNumber("B", 2);
  dict->PutNumber("a", 3);
  dict->PutNumber("ab", 4);
  // A byte above 0x7F must sort last, which holds only if key bytes are compared as unsigned; as
  // signed values 0xE9 would come first.
  dict->PutNumber("\xE9", 5);
  EXPECT_EQ(Written(dict), "<</B 2/a 3/ab 4/b 1/#E9 5>>");

  auto* kinds = new Dict();
  kinds->PutName("N", "Name");
  kinds->PutString("S", "text");
  kinds->PutBool("T", true);
  kinds->PutNumber("R", 0.5);
  kinds->PutArray("A")->PushBackNumber(1);
  kinds->PutDict("D")->PutName("X", "Y");
  kinds->Put("Z", new Null());
  // A space follows the key only before values that start with a regular character: 0.5, true and
  // null. Brackets, slashes and parentheses already end the key.
  EXPECT_EQ(Written(kinds), "<</A[1]/D<</X/Y>>/N/Name/R 0.5/S(text)/T true/Z null>>");
}

TEST(ObjWriteTest, ReferencesAndThePageTreeExample) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  DocImpl* impl = doc->GetImpl();
  while (impl->m_xref.Size() < 4) impl->AddObj(new Dict());
  // The table has entries 0 to 3 by now, so this object becomes number 4 and the kids created
  // below become 5, 6 and 7. The expected texts depend on this order.
  Indirect* pages = impl->AddObj(new Dict());
  pages->PutName("Type", "Pages");
  Obj* kids = pages->PutArray("Kids");
  for (int i = 0; i < 3; ++i) {
    Indirect* kid = impl->AddObj(new Dict());
    kids->PushBack(kid);
  }
  pages->PutNumber("Count", 3);
  EXPECT_EQ(WriteToString(*pages->GetRefObj()), "<</Count 3/Kids[5 0 R 6 0 R 7 0 R]/Type/Pages>>");
  // Writing an indirect object gives its reference; its content is written through GetRefObj.
  EXPECT_EQ(WriteToString(*pages), "4 0 R");

  auto* holder = new Dict();
  holder->Put("P", pages);
  // Written deletes holder here but must leave pages intact, since the document owns it and it is
  // written again below.
  EXPECT_EQ(Written(holder), "<</P 4 0 R>>");

  // Writing the same unchanged object twice gives identical bytes.
  EXPECT_EQ(WriteToString(*pages->GetRefObj()), WriteToString(*pages->GetRefObj()));
}

TEST(ObjWriteTest, StringsOfADocumentFollowItsWritingSettings) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  DocImpl* impl = doc->GetImpl();
  Indirect* info = impl->AddObj(new Dict());
  Obj* title = info->PutString("Title", "(hi)");
  EXPECT_EQ(WriteToString(*title), "(\\(hi\\))");

  impl->m_hex_strings = true;
  // The hex digits are the bytes of (hi) as they are: 28, 68, 69 and 29, with no backslashes
  // needed for the parentheses.
  EXPECT_EQ(WriteToString(*title), "<28686929>");
  EXPECT_EQ(WriteToString(*info->PutString("Empty", "")), "<>");
  impl->m_hex_strings = false;

  // Hex strings are switched off again above, yet with a security handler set the output is still
  // expected in hex.
  impl->SetSecurityHandler(std::make_unique<streamkit::XorSecurityHandler>());
  // The key comes from the number of the indirect object that holds the string, here info,
  // although title itself is a direct object.
  const UInt8 key = streamkit::XorSecurityHandler::Key(static_cast<Int32>(info->GetObjNum()));
  // Four bytes take eight hex digits; with two brackets and the terminator that makes 11
  // characters, within the 16 available.
  char expected[16];
  std::snprintf(expected, sizeof(expected), "<%02X%02X%02X%02X>", '(' ^ key, 'h' ^ key, 'i' ^ key,
                ')' ^ key);
  EXPECT_EQ(WriteToString(*title), expected);
  // The string itself stays as it was.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(title->GetBuffer()), 4), "(hi)");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
