#include "SDF/Parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "ParserTestSupport.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/ParseException.h"
#include "SDF/Str.h"
#include "SDF/TextPieces.h"

namespace kyv {
namespace SDF {
namespace {

using parsertest::CodeRecorder;
using parsertest::ErrorOf;
using parsertest::TrickleFilter;

// A parser over a text of its own, with no document.
class TextParser {
public:
  explicit TextParser(std::string text, UInt32 step = 0)
      : m_text(std::move(text)),
        m_input(step ? std::unique_ptr<Filters::Filter>(new TrickleFilter(m_text, step))
                     : std::unique_ptr<Filters::Filter>(new Filters::ExtBufInputFilter(
                           m_text.data(), static_cast<UInt32>(m_text.size())))),
        m_parser(nullptr, m_input.get()) {}

  Parser& P() { return m_parser; }
  // The top operand as an object, owned by the caller.
  std::unique_ptr<Obj> Pop() { return std::unique_ptr<Obj>(m_parser.GetOperandStack().PopObj()); }

private:
  std::string m_text;
  std::unique_ptr<Filters::Filter> m_input;
  Parser m_parser;
};

// An object as text: strings and names with their bytes as they are, so that
// the expectations show exactly what was parsed.
std::string Describe(Obj* obj) {
  if (!obj) return "null pointer";
  switch (obj->GetType()) {
    case kNull:
      return "null";
    case kBool:
      return obj->GetBool() ? "true" : "false";
    case kNumber: {
      char text[64];
      const double v = obj->GetNumber() == 0 ? 0.0 : obj->GetNumber();
      std::snprintf(text, sizeof text, v == std::floor(v) ? "%.0f" : "%g", v);
      return text;
    }
    case kName:
      return std::string("/") + obj->GetName();
    case kString:
      return "(" + std::string(reinterpret_cast<const char*>(obj->GetBuffer()),
                               static_cast<size_t>(obj->Size())) + ")";
    case kArray: {
      std::string out = "[";
      for (int i = 0; i < obj->Size(); ++i) out += (i ? " " : "") + Describe(obj->GetAt(i));
      return out + "]";
    }
    case kDict: {
      std::string out = "<<";
      for (auto it = obj->DictBegin(); it != obj->DictEnd(); ++it) {
        out += "/" + std::string(it->first->GetName()) + " " + Describe(it->second);
        if (std::next(it) != obj->DictEnd()) out += " ";
      }
      return out + ">>";
    }
    default:
      return "?";
  }
}

// The object that a text parses to (see Describe), or the failure message
// prefixed with "!".
std::string ParsedForm(const std::string& text, UInt32 step = 0) {
  TextParser tp(text, step);
  try {
    if (!tp.P().GetObj()) return "no object; token " + std::string(tp.P().GetToken());
    auto obj = tp.Pop();
    return Describe(obj.get());
  } catch (const Common::Exception& e) {
    return std::string("!") + e.GetMessage();
  }
}

struct Case {
  const char* input;
  const char* expected;
};

class TokenizerCases : public ::testing::TestWithParam<Case> {};

TEST_P(TokenizerCases, ParsesToExpectedForm) {
  const Case& c = GetParam();
  EXPECT_EQ(ParsedForm(c.input), c.expected) << "input: " << c.input;
  // The same text delivered one byte per window parses the same way.
  EXPECT_EQ(ParsedForm(c.input, 1), c.expected) << "one byte per window: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Parser, TokenizerCases,
    ::testing::Values(
        // Numbers: sign runs, signs in the fraction, and the malformed forms.
        Case{"42", "42"}, Case{"--5", "-5"}, Case{"+-5", "5"}, Case{"1.5-3", "1.503"},
        Case{"1e5", "0"}, Case{"3000000000", "3000000000"}, Case{".", "0"}, Case{"-", "0"},
        Case{"-.5", "-0.5"}, Case{"12abc", "0"},
        // Literal strings: escapes, octal codes, line ends and balanced parentheses.
        Case{"(a\\qb)", "(aqb)"}, Case{"(\\101)", "(A)"}, Case{"(\\1012)", "(A2)"},
        Case{"(\\777)", "(\xFF)"}, Case{"(a\\\nb)", "(ab)"}, Case{"(a\\\r\nb)", "(ab)"},
        Case{"(a\r\nb)", "(a\nb)"}, Case{"(a\rb)", "(a\nb)"}, Case{"(a(b)c)", "(a(b)c)"},
        Case{"(\\n\\t\\)\\\\)", "(\n\t)\\)"},
        Case{"(abc", "!Corrupt string"}, Case{"(ab\\", "!Corrupt string"},
        // Hex strings: white space and comments between digits, an odd digit count.
        Case{"<41 4 2>", "(AB)"}, Case{"<414>", "(A@)"}, Case{"<41%x\n42>", "(AB)"},
        Case{"<4G>", "!Bad String"}, Case{"<41", "!Bad String"}, Case{"<>", "()"},
        // Names and their # escapes.
        Case{"/A#42", "/AB"}, Case{"/A#4 ", "/A#4"}, Case{"/A#x", "/A#x"},
        Case{"/Type/Font", "/Type"}, Case{"/", "/"},
        // Dictionaries: repeated keys, a key without value, bad keys and ends.
        Case{"<< /A 1 /A 2 >>", "<</A 2>>"}, Case{"<</A 1 /B>>", "<</A 1>>"},
        Case{"<< 1 2 >>", "<<>>"}, Case{"<< /A 1 > ", "!'<<' is not matched"},
        // A stray operand where a key belongs is dropped alone; the pairs
        // after it keep their keys.
        Case{"<< 1 /A 2 >>", "<</A 2>>"}, Case{"<< /A 1 2 /B 3 >>", "<</A 1 /B 3>>"},
        Case{"<< /A 1 (s) [2] /B 3 /C >>", "<</A 1 /B 3>>"},
        // An operator ends a dictionary in a content stream.
        Case{"<< /A 1 BDC /B 2 >>", "<</A 1>>"},
        Case{"<< /A 1 endobj", "<</A 1>>"}, Case{"<< /A [1 2] /B << /C (x) >> >>",
                                                  "<</A [1 2] /B <</C (x)>>>>"},
        Case{"<< /A 1 ", "<</A 1>>"},
        // Arrays and keywords.
        Case{"[1 2 [3] (x) /N true false null]", "[1 2 [3] (x) /N true false null]"},
        Case{"[1 2 endobj", "no object; token endobj"}, Case{"[1 2", "no object; token "},
        Case{"truex", "no object; token truex"}, Case{"nul", "no object; token nul"},
        Case{"true", "true"}, Case{"null", "null"}, Case{"]", "no object; token ]"},
        Case{"{", "no object; token {"}, Case{")", "!')' is not matched"},
        Case{"", "no object; token "}, Case{"% only a comment", "no object; token "},
        Case{"  % comment\r\n 7", "7"}));

TEST(Parser, HexStringsReadTheSameWhereverTheWindowsSplitThem) {
  // Digit pairs are taken a window at a time: a pair, the string's end or a
  // text array's item split between windows reads as in one piece.
  const Case cases[] = {
      {"<4142434445464748>", "(ABCDEFGH)"},
      {"<41424>", "(AB@)"},
      {"<4142 43\n44>", "(ABCD)"},
      {"<4142%c\n43>", "(ABC)"},
      {"<41424G>", "!Bad String"},
      {"<414243", "!Bad String"},
      {"[<4142> 1 <43>-2<>]", "[(AB) 1 (C) -2 ()]"},
      {"[<41 42><4>]", "[(AB) (@)]"},
      {"[<</A 1>> <41>]", "[<</A 1>> (A)]"},
      {"[ %c\n<41>]", "[(A)]"},
      {"[<4142", "!Bad String"},
  };
  for (const Case& c : cases) {
    for (UInt32 step : {0u, 1u, 2u, 3u, 5u}) {
      EXPECT_EQ(ParsedForm(c.input, step), c.expected) << "input: " << c.input << ", window " << step;
    }
  }
}

TEST(Parser, ADoubledDictionaryOpeningReadsAsTheInnerDictionary) {
  EXPECT_EQ(ParsedForm("<< << /Type /Page /Rotate 90 >> >>"), "<</Rotate 90 /Type /Page>>");
  EXPECT_EQ(ParsedForm("<<<</A 1>>>>"), "<</A 1>>");
  // A lone value of another kind still has no key and is lost.
  EXPECT_EQ(ParsedForm("<< [1 2] >>"), "<<>>");
  EXPECT_EQ(ParsedForm("<< << /A 1 >> /B >>"), "<<>>");
}

TEST(Parser, ArrayEndedByKeywordLeavesArrayAndKeyword) {
  TextParser tp("[1 2 endobj");
  EXPECT_FALSE(tp.P().GetObj());
  EXPECT_STREQ(tp.P().GetToken(), "endobj");
  ASSERT_EQ(tp.P().GetOperandStack().size(), 1);
  auto obj = tp.Pop();
  EXPECT_EQ(Describe(obj.get()), "[1 2]");
}

TEST(Parser, NestingLimitAllows999Containers) {
  const std::string ok = std::string(999, '[') + std::string(999, ']');
  EXPECT_EQ(ParsedForm(ok).substr(0, 4), "[[[[");
  const std::string dicts = [] {
    std::string s;
    for (int i = 0; i < 998; ++i) s += "<</A ";
    s += "[]";
    for (int i = 0; i < 998; ++i) s += ">>";
    return s;
  }();
  EXPECT_EQ(ParsedForm(dicts).substr(0, 5), "<</A ");

  EXPECT_EQ(ParsedForm(std::string(1000, '[')), "!Exceeds maximum nesting level");
  // Far deeper input fails at the limit too instead of exhausting the stack.
  EXPECT_EQ(ParsedForm(std::string(1000000, '[')), "!Exceeds maximum nesting level");
  EXPECT_EQ(ParsedForm(std::string(200000, '<')), "!Exceeds maximum nesting level");
}

TEST(Parser, ReadToKeywordResetsNestingAfterFailure) {
  TextParser tp(std::string(1000, '[') + " 5 obj");
  EXPECT_THROW(tp.P().GetObj(), Common::Exception);
  tp.P().GetOperandStack().Clear();
  EXPECT_STREQ(tp.P().ReadToKeyword(true), "obj");
}

TEST(Parser, ParseExceptionsHaveTheirOwnType) {
  TextParser unmatched("<< /A 1 > ");
  try {
    unmatched.P().GetObj();
    FAIL() << "no exception";
  } catch (const ParseException& e) {
    EXPECT_STREQ(e.GetTypeName(), "ParseException");
  }
  TextParser bad_string("<4G>");
  try {
    bad_string.P().GetObj();
    FAIL() << "no exception";
  } catch (const ParseException&) {
    FAIL() << "Bad String is a common exception, not a parse exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Bad String");
  }
}

TEST(Parser, OperandsStayCompactUntilNeeded) {
  TextParser tp("1 /N true");
  while (tp.P().GetObj()) {
  }
  Parser::OprStack& stack = tp.P().GetOperandStack();
  ASSERT_EQ(stack.size(), 3);
  EXPECT_EQ(stack.At(0).m_type, Parser::eNumber);
  EXPECT_EQ(stack.At(1).m_type, Parser::eName);
  EXPECT_EQ(stack.At(2).m_type, Parser::eBool);
  EXPECT_STREQ(stack.GetNameAt(1), "N");
  EXPECT_EQ(stack.GetIntAt(0), 1);
  Obj* name = stack.MakeObjAt(1);
  ASSERT_TRUE(name && name->IsName());
  EXPECT_EQ(stack.At(1).m_type, Parser::eObject);
  EXPECT_EQ(ErrorOf([&] { stack.GetIntAt(1); }),
            "Identifier required to be an integer was not a number.");
  EXPECT_EQ(ErrorOf([&] { stack.GetNameAt(5); }), "No name object at given location location");
  stack.Clear();
  EXPECT_TRUE(stack.empty());
}

TEST(Parser, ABorrowedOperandIsNeverDeletedAndPoppedAsACopy) {
  // Objects that outlive the operands: deleting either would abort.
  Number kept_number(7);
  Array kept_array;
  kept_array.PushBack(new Number(1));
  kept_array.PushBack(new Number(2));
  TextParser tp("");
  Parser::OprStack& stack = tp.P().GetOperandStack();
  stack.PushBorrowed(&kept_number);
  stack.PushNumber(3);
  stack.PushBorrowed(&kept_array);
  EXPECT_TRUE(stack.IsBorrowedAt(0));
  EXPECT_FALSE(stack.IsBorrowedAt(1));
  EXPECT_TRUE(stack.IsBorrowedAt(2));
  EXPECT_FALSE(stack.IsBorrowedAt(3));
  EXPECT_EQ(stack.MakeObjAt(2), &kept_array) << "read in place";
  EXPECT_EQ(stack.GetNumberAt(0), 7);
  std::unique_ptr<Obj> popped(stack.PopObj());
  ASSERT_TRUE(popped && popped->IsArray());
  EXPECT_NE(popped.get(), &kept_array) << "the taker owns a copy";
  EXPECT_EQ(popped->Size(), 2u);
  stack.Clear();
  EXPECT_TRUE(stack.empty());
  // A slot pushed after a borrowed one was cleared owns its object again.
  stack.PushObj(new Number(5));
  EXPECT_FALSE(stack.IsBorrowedAt(0));
  stack.Clear();
  EXPECT_EQ(kept_number.GetNumber(), 7);
  EXPECT_EQ(kept_array.Size(), 2u);
}

TEST(Parser, IntegerConversionsCheckRangeAndRoundToEven) {
  EXPECT_EQ(Parser::ToPositiveInt(0.4), 0);
  EXPECT_EQ(Parser::ToNonNegativeInt(2.5), 2);
  EXPECT_EQ(Parser::ToNonNegativeInt(3.5), 4);
  EXPECT_EQ(Parser::ToInt(-2147483648.0), -2147483647 - 1);
  EXPECT_EQ(ErrorOf([] { Parser::ToInt(2147483648.0); }), "Integer outside allowed range");
  EXPECT_EQ(ErrorOf([] { Parser::ToInt(NAN); }), "Integer outside allowed range");
  EXPECT_EQ(ErrorOf([] { Parser::ToNonNegativeInt(-1); }),
            "Non-negative integer outside allowed range");
  EXPECT_EQ(ErrorOf([] { Parser::ToPositiveInt(0); }), "Positive integer outside allowed range");
}

class LenientParser : public Parser {
public:
  using Parser::Parser;
  bool IsLenientNumber() const override { return true; }
};

TEST(Parser, NumbersInAnArrayReadAsTheyReadAlone) {
  // A number item is read straight after the white space before it: every
  // form a number takes alone, and malformed ones, read the same inside an
  // array wherever the windows split it.
  const Case cases[] = {
      {"[+1 -2 .5 3. -.5 0 007]", "[1 -2 0.5 3 -0.5 0 7]"},
      {"[<41>-250<42>12.5(C)-3]", "[(A) -250 (B) 12.5 (C) -3]"},
      {"[1e5 - . 12abc 5]", "[0 0 0 0 5]"},
      {"[-1/N 2[3]4]", "[-1 /N 2 [3] 4]"},
      {"[ %c\n-7 %d\n8]", "[-7 8]"},
      {"[1 -2", "no object; token "},
  };
  for (const Case& c : cases) {
    for (UInt32 step : {0u, 1u, 2u, 3u, 5u}) {
      EXPECT_EQ(ParsedForm(c.input, step), c.expected) << "input: " << c.input << ", window " << step;
    }
  }
}

TEST(Parser, LenientReadersReadMalformedNumbersAsZero) {
  std::string text = "3000000000 1e5 7";
  Filters::ExtBufInputFilter input(text.data(), static_cast<UInt32>(text.size()));
  LenientParser p(nullptr, &input);
  while (p.GetObj()) {
  }
  Parser::OprStack& stack = p.GetOperandStack();
  ASSERT_EQ(stack.size(), 3);
  EXPECT_EQ(stack.GetNumberAt(0), 0);
  EXPECT_EQ(stack.GetNumberAt(1), 0);
  EXPECT_EQ(stack.GetNumberAt(2), 7);
}

TEST(Parser, LongTokensAndNamesCrossWindows) {
  const std::string word(5000, 'x');
  TextParser tp(word + " /" + word + "#41 " + word, 7);
  EXPECT_TRUE(tp.P().GetObj() == false);
  EXPECT_EQ(std::string(tp.P().GetToken()), word);
  EXPECT_TRUE(tp.P().GetObj());
  EXPECT_EQ(std::string(tp.P().GetOperandStack().GetNameAt(0)), word + "A");
  EXPECT_FALSE(tp.P().GetObj());
  EXPECT_EQ(tp.P().GetTokenLength(), 5000u);
}

TEST(Parser, NameWithEscapedZeroEndsThere) {
  TextParser tp("/AB#00CD");
  ASSERT_TRUE(tp.P().GetObj());
  EXPECT_STREQ(tp.P().GetOperandStack().GetNameAt(0), "AB");
}

TEST(Parser, LineEndHelpers) {
  TextParser after("\r\nX");
  EXPECT_EQ(after.P().GetAfterEol(), 'X');
  TextParser lf("\nY");
  EXPECT_EQ(lf.P().GetAfterEol(), 'Y');
  TextParser none("Z");
  EXPECT_EQ(none.P().GetAfterEol(), 'Z');
  TextParser peek("\r\n0000");
  EXPECT_EQ(peek.P().PeekAfterEol(), '0');
  EXPECT_EQ(peek.P().GetReader().Get(), '0');
}

TEST(Parser, ReadToKeywordReportsTheFollowingPosition) {
  TextParser tp("<< /Size 3 >>  % note\n startxref");
  Int64 position = -1;
  EXPECT_STREQ(tp.P().ReadToKeyword(true, &position), "startxref");
  EXPECT_EQ(position, 23);
  ASSERT_EQ(tp.P().GetOperandStack().size(), 1);
}

// A document checked for PDF/A: the tokenizer reports faults it tolerates.
TEST(Parser, ReportsConformanceFaultsWhileChecking) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  doc->GetImpl()->SetConformanceLevel(2);  // PDF/A-1b
  auto codes_for = [&](const std::string& text) {
    Filters::ExtBufInputFilter input(text.data(), static_cast<UInt32>(text.size()));
    Parser p(doc->GetImpl(), &input);
    CodeRecorder recorder;
    p.SetConformanceRecorder(&recorder);
    try {
      while (p.GetObj()) {
      }
    } catch (const Common::Exception&) {
    }
    return recorder;
  };
  EXPECT_TRUE(codes_for("<414>").Has(161));
  EXPECT_TRUE(codes_for("[1 2 endobj").Has(11));
  EXPECT_TRUE(codes_for("/" + std::string(128, 'n')).Has(1123));
  EXPECT_TRUE(codes_for("40000.5").Has(1127));
  EXPECT_FALSE(codes_for("32767.00001").Has(1127));
  EXPECT_TRUE(codes_for("1e5").Has(1127));
  EXPECT_TRUE(codes_for("(" + std::string(65536, 'a') + ")").Has(11211));
  EXPECT_TRUE(codes_for(std::string("[") + [] {
                std::string s;
                for (int i = 0; i < 8192; ++i) s += "0 ";
                return s;
              }() + "]")
                  .Has(1121));
  EXPECT_TRUE(codes_for("<41>").m_codes.empty());

  // Parts 2 and later: names must be UTF-8; a repairing document renames them.
  doc->GetImpl()->SetConformanceLevel(4);  // PDF/A-2b
  EXPECT_TRUE(codes_for("/A#E9").Has(187));
  doc->GetImpl()->m_conformance_repair = 1;
  {
    std::string text = "/A#E9";
    Filters::ExtBufInputFilter input(text.data(), static_cast<UInt32>(text.size()));
    Parser p(doc->GetImpl(), &input);
    ASSERT_TRUE(p.GetObj());
    EXPECT_STREQ(p.GetOperandStack().GetNameAt(0), "null");
  }
  doc->GetImpl()->SetConformanceLevel(0);
  EXPECT_TRUE(codes_for("<414>").m_codes.empty());
}

TEST(Parser, NullsOfADocumentAreItsSharedNull) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  std::string text = "[null] null";
  Filters::ExtBufInputFilter input(text.data(), static_cast<UInt32>(text.size()));
  Parser p(doc->GetImpl(), &input);
  ASSERT_TRUE(p.GetObj());
  std::unique_ptr<Obj> array(p.GetOperandStack().PopObj());
  EXPECT_EQ(array->GetAt(0), doc->GetImpl()->GetSharedNull());
  ASSERT_TRUE(p.GetObj());
  EXPECT_EQ(p.GetOperandStack().BackRef(), doc->GetImpl()->GetSharedNull());
  // Clearing the stack never deletes the shared Null.
  p.GetOperandStack().Clear();
  EXPECT_TRUE(doc->GetImpl()->GetSharedNull()->IsNull());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

namespace kyv {
namespace SDF {
namespace {

// A text array read by the fast lexer against the same text read by
// GetObj: the pieces are the array's items exactly (bytes, and numbers
// bit for bit), or the fast lexer declines and GetObj alone reads it.
struct ScanCase {
  std::string input;  // an array, then what follows it
  bool fast;          // whether the fast lexer reads it whole
};

// The array GetObj reads, as the pieces it stands for; "!" and the message
// when it throws, "?" when it is not an array of strings and numbers.
std::string SlowPieces(const std::string& text, UInt32 step) {
  TextParser tp(text, step);
  try {
    if (!tp.P().GetObj()) return "?";
    std::unique_ptr<Obj> array = tp.Pop();
    if (!array->IsArray()) return "?";
    std::string out;
    for (int i = 0; i < array->Size(); ++i) {
      Obj* item = array->GetAt(i);
      if (item->IsString()) {
        out += "s" + std::to_string(item->Size()) + ":";
        if (item->Size()) out.append(reinterpret_cast<const char*>(item->GetBuffer()), size_t(item->Size()));
      } else if (item->IsNumber()) {
        const double v = item->GetNumber();
        char bits[32];
        std::snprintf(bits, sizeof bits, "%a", v);
        out += std::string("n") + bits;
      } else {
        return "?";
      }
      out += "|";
    }
    return out;
  } catch (const Common::Exception& e) {
    return std::string("!") + e.GetMessage();
  }
}

std::string FastPieces(const TextPieces& pieces) {
  std::string out;
  for (const TextPieces::Piece& piece : pieces.pieces) {
    if (piece.is_string) {
      out += "s" + std::to_string(piece.size) + ":";
      out.append(reinterpret_cast<const char*>(pieces.bytes.data()) + piece.offset, piece.size);
    } else {
      char bits[32];
      std::snprintf(bits, sizeof bits, "%a", piece.number);
      out += std::string("n") + bits;
    }
    out += "|";
  }
  return out;
}

TEST(ParserTextArrayTest, FastLexerGivesWhatGetObjGivesOrDeclines) {
  const std::string long_number(70, '7');
  // Hex strings longer than the stretch of digit pairs decoded at a time:
  // straight to the '>', with white space or an odd digit past the first
  // stretch, and with a bad digit there.
  std::string pairs;
  for (int k = 0; k < 300; ++k) pairs += "0123456789abcdefABCDEF"[k % 22] + std::string("7");
  const std::string long_hex = "[<" + pairs + ">] TJ";
  const std::string long_hex_spaced = "[<" + pairs.substr(0, 514) + " " + pairs.substr(514) + "4> -3 <" + pairs + ">] TJ";
  const std::string long_hex_bad = "[<" + pairs.substr(0, 520) + "x>] TJ";
  const ScanCase cases[] = {
      {"[(a) -120 (b)] TJ", true},
      {"[(a)-5(b)5.(c)] TJ", true},
      {"[] TJ", true},
      {"[()] TJ", true},
      {"[<>] TJ", true},
      // Hex strings: white space anywhere, an odd last digit.
      {"[<0041> 12.5 <00 4 1>] TJ", true},
      {"[<414>] TJ", true},
      {"[<41 4 >] TJ", true},
      {"[<4\n1\r\n42\t43\f44>] TJ", true},
      {std::string("[<41\0" "42> (\0)] TJ", 16), true},
      {"[<aBcDeF>] TJ", true},
      {long_hex, true},
      {long_hex_spaced, true},
      {long_hex_bad, false},
      // Literal strings: escapes, octal, line ends, balanced parentheses.
      {"[(a\\)b) (c\\\\d) (e\\(f)] TJ", true},
      {"[(\\101\\0612\\7) (\\1234) (\\400)] TJ", true},
      {"[(a\\\nb) (c\\\r\nd) (e\\\rf)] TJ", true},
      {"[(a\rb) (c\r\nd) (e\n\rf)] TJ", true},
      {"[(a(b)c) (x((y))z)] TJ", true},
      {"[(\\q\\8\\9\\ ) (\\n\\r\\t\\b\\f)] TJ", true},
      {"[(bytes \x80\xff\x01)] TJ", true},
      // Numbers as the number lexer reads them, malformed ones included.
      {"[.5 -.5 +3 --4 +-5 1.5-3 1e5 1.2.3 3000000000 -3000000000 . - 0 -0 12abc] TJ", true},
      {"[99999999999999999999999999999999999999999 1.000000000000000000001] TJ", true},
      {"[" + long_number + "] TJ", false},
      {"[0.1 0.3 123456.789012 -7.5e] Tf", true},
      // What the fast lexer leaves to GetObj.
      {"[(x(y)] TJ", false},
      {"[(a) /Name] TJ", false},
      {"[(a) [1 2]] TJ", false},
      {"[<< /A 1 >>] TJ", false},
      {"[(a) % comment\n(b)] TJ", false},
      {"[<41 % comment\n42>] TJ", false},
      {"[(a) true (b)] TJ", false},
      {"[(a) null] TJ", false},
      {"[<4G>] TJ", false},
      {"[(a) (b) TJ", false},
      {"[(a)", false},
      {"[(a) <41", false},
      {"[(a\\", false},
      {"[(a\r", false},
      {"[1", false},
      {"[(a) )] TJ", false},
      {"[(a) {1}] TJ", false},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string slow = SlowPieces(c.input, 0);
    TextParser tp(c.input);
    TextPieces pieces;
    const UInt32 size = tp.P().ScanTextArray(pieces);
    EXPECT_EQ(size != 0, c.fast) << slow;
    if (size != 0) {
      EXPECT_EQ(FastPieces(pieces), slow);
      // It spans the array to its ']', and GetObj reads the same length.
      TextParser again(c.input);
      ASSERT_TRUE(again.P().GetObj());
      EXPECT_EQ(again.P().GetPosition(), Int64(size));
      EXPECT_EQ(c.input[size - 1], ']');
    }
    // Nothing is consumed: GetObj then reads the array from its start.
    EXPECT_EQ(SlowPieces(c.input, 0), slow);
    {
      TextParser after(c.input);
      TextPieces scratch;
      after.P().ScanTextArray(scratch);
      std::string read;
      try {
        read = after.P().GetObj() ? "object" : "token";
      } catch (const Common::Exception& e) {
        read = std::string("!") + e.GetMessage();
      }
      const std::string direct = slow.empty() || slow[0] != '!' ? "object" : slow;
      if (slow != "?") {
        EXPECT_EQ(read, direct);
      }
    }
    // Split into windows of a few bytes, it declines or gives the same.
    for (UInt32 step : {1u, 3u, 7u}) {
      TextParser split(c.input, step);
      TextPieces part;
      if (split.P().ScanTextArray(part) != 0) {
        EXPECT_EQ(FastPieces(part), slow) << "step " << step;
      }
    }
  }
}

// A string shown by Tj, read the same ways.
TEST(ParserTextArrayTest, FastLexerReadsAShownStringAsGetObjDoes) {
  const ScanCase cases[] = {
      {"(abc) Tj", true},       {"<616263> Tj", true},   {"<61 6 > Tj", true},     {"() Tj", true},
      {"<> Tj", true},          {"(a\\)b\\\\c\\(d) Tj", true}, {"(\\101\\61\\7x) Tj", true}, {"(a\r\nb\rc) Tj", true},
      {"(a(b(c))d) Tj", true},  {"(a\\\r\nb) Tj", true},  {"<4G> Tj", false},       {"(abc", false},
      {"<<>> Tj", false},       {"<41 %x\n42> Tj", false}, {"(a(b) Tj", false},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.input);
    TextParser tp(c.input);
    std::string slow;
    try {
      slow = tp.P().GetObj() ? Describe(tp.Pop().get()) : "?";
    } catch (const Common::Exception& e) {
      slow = std::string("!") + e.GetMessage();
    }
    TextParser fast(c.input);
    TextPieces pieces;
    const UInt32 size = fast.P().ScanTextString(pieces);
    EXPECT_EQ(size != 0, c.fast) << slow;
    if (size == 0) continue;
    ASSERT_EQ(pieces.pieces.size(), 1u);
    ASSERT_TRUE(pieces.pieces[0].is_string);
    const std::string bytes(reinterpret_cast<const char*>(pieces.bytes.data()) + pieces.pieces[0].offset,
                            pieces.pieces[0].size);
    EXPECT_EQ("(" + bytes + ")", slow);
    TextParser again(c.input);
    ASSERT_TRUE(again.P().GetObj());
    EXPECT_EQ(again.P().GetPosition(), Int64(size));
  }
}

// A number read straight from the window is the number GetObj reads.
TEST(ParserTextArrayTest, NumbersReadInTheWindowAreWhatGetObjReads) {
  const char* tokens[] = {"0",   "7",    "-7",    "-0",   "123456789", "-123456789", "1234567890", "3000000000",
                          "+3",  "--4",  "+-5",   ".5",   "-.5",       "5.",         "1.5-3",      "1e5",
                          "1.2.3", "12abc", ".",  "-",    "007",       "0.1",        "123456.789012",
                          "-0.0", "-.0",  "3.14159", "0.000000000000001", "123456789.123456", "123456789.1234567",
                          "1.0000000000000001", "99999.99999", "0.30000000000000004", "-2.5e",
                          "123456789.5", "-123456789.5", "12345.6789012345", "1234567.890123456", "0.123456789012345",
                          ".123456789012345", ".1234567890123456", "-.", "5.5.", "1-", "12+3"};
  for (const char* token : tokens) {
    SCOPED_TRACE(token);
    const std::string text = std::string(token) + " Td";
    TextParser slow(text);
    ASSERT_TRUE(slow.P().GetObj());
    const double expected = slow.P().GetOperandStack().GetNumberAt(0);
    TextParser fast(text);
    ASSERT_TRUE(fast.P().LexNumberInWindow());
    ASSERT_EQ(fast.P().GetOperandStack().size(), 1);
    const double got = fast.P().GetOperandStack().GetNumberAt(0);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " " << expected;
    EXPECT_EQ(fast.P().GetPosition(), slow.P().GetPosition());
    // A token running to the window's end is left to GetObj.
    TextParser cut(token);
    EXPECT_FALSE(cut.P().LexNumberInWindow());
  }
  TextParser name("/N 1");
  EXPECT_FALSE(name.P().LexNumberInWindow());
  // A delimiter ends a number as white space does.
  for (const char* text : {"5/N", "-12[1]", "-.5(a)", "7<41>", "7]", "3.25%c\n", "8{", "1)"}) {
    SCOPED_TRACE(text);
    TextParser slow(text);
    ASSERT_TRUE(slow.P().GetObj());
    const double expected = slow.P().GetOperandStack().GetNumberAt(0);
    TextParser fast(text);
    ASSERT_TRUE(fast.P().LexNumberInWindow());
    const double got = fast.P().GetOperandStack().GetNumberAt(0);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " " << expected;
    EXPECT_EQ(fast.P().GetPosition(), slow.P().GetPosition());
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
