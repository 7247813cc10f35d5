// Tags, lexing, parsing, the error excerpt, expressions, the dictionary and
// the key schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout/FlowDocument/Template/TemplateExpression.h"
#include "TemplateTestKit.h"

using namespace kyv;
using namespace kyv::Layout;
using namespace kyv::Layout::Template;
using kyv::Layout::test::ErrorOf;

namespace {

// The text is what stands between the delimiters, so the location covers it whole, from byte 0 to
// its size. Constructing the Tag already lexes and parses, which is why tests of bad text wrap
// just this call in ErrorOf.
Tag MakeTag(const std::string& text) {
  const TagLocation at(StringRef(text), 0, static_cast<UInt32>(text.size()));
  return Tag(StringRef(text), at);
}

// Without a line feed, find gives npos and substr returns the whole message, so single-line errors
// and the "(no error)" text pass through unchanged.
std::string FirstLine(const std::string& message) { return message.substr(0, message.find('\n')); }

}  // namespace

TEST(TemplateTag, KindsAndTextsOfWellFormedTags) {
  struct Case {
    const char* text;
    Tag::Kind kind;
    bool has_expression;
  };
  // Blanks around a key are accepted, a quoted 'loop' still acts as the keyword, words after else
  // are ignored, and digits alone make a value tag.
  const Case cases[] = {
      {"name", Tag::eValue, true},      {" name ", Tag::eValue, true},       {"a.b", Tag::eValue, true},
      {"a::b", Tag::eValue, true},      {"::b", Tag::eValue, true},          {"f(x, 'y')", Tag::eValue, false},
      {"loop items", Tag::eLoop, true}, {"'loop' items", Tag::eLoop, true}, {"endloop", Tag::eEndLoop, false},
      {"if flag", Tag::eIf, true},      {"else whatever words", Tag::eElse, false},
      {"endif", Tag::eEndIf, false},    {"2021", Tag::eValue, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared through std::string because == on two const char pointers would compare addresses.
    // The row leaves the loop here, so its kind and has_expression are not read.
    if (std::string(c.text) == "f(x, 'y')") {
      // Lexes; f is no function of the language.
      EXPECT_NE(ErrorOf([&] { MakeTag(c.text); }).find("Unsupported function: 'f'"), std::string::npos);
      continue;
    }
    const Tag tag = MakeTag(c.text);
    EXPECT_EQ(tag.GetKind(), c.kind);
    // GetText keeps the text as written, including the blanks of " name ".
    EXPECT_EQ(tag.GetText(), c.text);
    EXPECT_EQ(tag.GetExpression() != nullptr, c.has_expression);
  }
}

TEST(TemplateTag, LexAndParseErrorsNameTheirCause) {
  struct Case {
    const char* text;
    const char* message;  // the first line
  };
  // Some rows are easy to misread. Illegal characters are reported by byte, so the two-byte letter
  // after "caf" is named by its first byte alone. A doubled backslash inside quotes is as
  // unrecognized as backslash-n, and a backslash at the very end is an escape error, not an
  // unmatched quote. A wrong argument count, as in equal(a), gives the same message as an unknown
  // function, while the empty list of f() already fails in the parser.
  const Case cases[] = {
      {"a:b", "Template error: Template key uses illegal character ':':"},
      {"a+b", "Template error: Template key uses illegal character '+':"},
      {"a=b", "Template error: Template key uses illegal character '=':"},
      {"caf\xC3\xA9", "Template error: Template key uses illegal character '\xC3':"},
      {"'abc", "Template error: Unmatched quote:"},
      {"'ab\\", "Template error: Invalid character escape:"},
      {"'a\\\\b'", "Template error: Unrecognized character escape: '\\\\':"},
      {"'a\\nb'", "Template error: Unrecognized character escape: '\\n':"},
      {"\xE2\x82\xAC", "Template error: Template key uses illegal character"},
      {"", "Template error: Tag cannot be empty"},
      {"   ", "Template error: Tag cannot be empty"},
      {"loop", "Template error: Tag loop must specify a tag to loop over:"},
      {"if", "Template error: Tag `if` block must specify a condition:"},
      {"f()", "Template error: Parse error in tag expression:"},
      {"(a, b)", "Template error: Parse error in tag expression:"},
      {"a b", "Template error: Parse error in tag expression:"},
      {"equal(a)", "Template error: Unsupported function: 'equal'"},
      {"not(a, b)", "Template error: Unsupported function: 'not'"},
      {".b", "Template error: Object property access missing left argument:"},
      {"a)", "Template error: Unmatched closing parenthesis:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The match is exact but stops at the first line feed, so any text after the first line can
    // change without breaking these rows.
    EXPECT_EQ(FirstLine(ErrorOf([&] { MakeTag(c.text); })), c.message);
  }
}

TEST(TemplateTag, StringLiteralsUnescapeAndMixTypographicQuotes) {
  struct Case {
    const char* text;
    const char* literal;
  };
  // An opening curly quote may be closed by a straight one, and single quotes inside double quotes
  // are plain text. When adding rows, do not let a hex digit follow an escape such as \x9C: C++
  // would read it as part of the escape.
  const Case cases[] = {
      {"'it\\'s'", "it's"},
      {"\xE2\x80\x9Cinner\xE2\x80\x9D", "inner"},
      {"\xE2\x80\x9Copened curly\"", "opened curly"},
      {"\"say 'hi'\"", "say 'hi'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Tag tag = MakeTag(c.text);
    // ASSERT rather than EXPECT, since the next lines dereference the pointer.
    ASSERT_TRUE(tag.GetExpression());
    ASSERT_EQ(tag.GetExpression()->GetKind(), Expression::eLiteral);
    TemplateDict dict;
    // A literal needs no key, so an empty object is enough for the context.
    dict.ReadFromJsonString("{}");
    SimpleFlowDocument doc;
    Context ctx(doc, dict, nullptr);
    WorkerVar v;
    tag.GetExpression()->Eval(v, ctx, tag, false);
    EXPECT_EQ(v.AsString(), c.literal);
  }
}

TEST(TemplateTag, ExcerptPutsTheCaretUnderTheFirstDelimiterByte) {
  const std::string text = std::string(40, 'x') + "{{a:b}}" + std::string(40, 'y');
  // The tag takes 7 bytes after 40 of filler, so the span is 40 to 47 with the end excluded.
  const TagLocation at(StringRef(text), 40, 47);
  const std::string excerpt = at.ErrorExcerpt();
  // The excerpt starts with a line feed and a tab; searching from 2 skips that pair and finds the
  // one that opens the line of marks.
  const size_t second = excerpt.find("\n\t", 2);
  ASSERT_NE(second, std::string::npos);
  const std::string quoted = excerpt.substr(2, second - 2);
  const std::string marks = excerpt.substr(second + 2);
  EXPECT_EQ(quoted.substr(0, 3), "...");
  EXPECT_EQ(quoted.substr(quoted.size() - 3), "...");
  // The caret stands under the first "{" of the quoted text.
  EXPECT_EQ(marks.find('^'), quoted.find('{'));
  // The 30 columns are 3 for the dots plus 27 bytes of leading context. The caret and 6 tildes
  // together cover the 7 bytes of the span.
  EXPECT_EQ(marks, std::string(30, ' ') + "^" + std::string(6, '~'));

  // Short text: no ellipses; tabs and line feeds show as spaces.
  const std::string small = "a\t{{b}}\n";
  // Each tab or line feed becomes exactly one space, which keeps the columns aligned: the tag
  // starts at byte 2, so two spaces precede the caret, and 4 tildes complete its 5 bytes.
  EXPECT_EQ(TagLocation(StringRef(small), 2, 7).ErrorExcerpt(), "\n\ta {{b}} \n\t  ^~~~~");

  // An empty span gets a caret and no tildes (not hundreds of them).
  const std::string empty_span = TagLocation(StringRef(small), 3, 3).ErrorExcerpt();
  EXPECT_EQ(empty_span.find('~'), std::string::npos);
  EXPECT_NE(empty_span.find('^'), std::string::npos);
}

TEST(TemplateExpression, EvaluationAndTruth) {
  TemplateDict dict;
  dict.ReadFromJsonString(R"({"n": 5, "s": "1", "t": "1", "b": true, "f": "false", "items": [], "full": [1],
                              "d": "2024-03-05T10:20:30", "bad": "05.03.2024", "obj": {"x": {"y": "deep"}}})");
  SimpleFlowDocument doc;
  Context ctx(doc, dict, nullptr);
  struct Case {
    const char* tag;
    const char* expected;  // "true"/"false" for truth, else the value's text or the error's first line
    // Selects EvalAsBool over Eval for the row.
    bool truth;
  };
  // equal() holds for strings and booleans here but not for the number n, even against itself. The
  // string "false" is true as a condition. A missing key is false and its property is empty text,
  // yet empty() rejects it and a property of a number is an error. In format_date, mm gives the
  // month, and format_date(n, n) shows that the format's type is reported before the date's.
  const Case cases[] = {
      {"equal(n, n)", "false", true},
      {"equal('1', '1')", "true", true},
      {"equal(s, t)", "true", true},
      {"equal(b, b)", "true", true},
      {"not(missing)", "true", true},
      {"f", "true", true},
      {"not(empty(full))", "true", true},
      {"empty(items)", "true", true},
      {"empty(missing)", "Template error: Non-array argument to empty() function in evaluation of the tag 'empty(missing)'.", true},
      {"obj.x.y", "deep", false},
      {"(obj).x.y", "deep", false},
      {"missing.y", "", false},
      {"n.y", "Template error: 'n' did not evaluate to an object used in the tag 'n.y'", false},
      {"format_date(d, 'yyyy-mm-dd')", "2024-03-05", false},
      {"format_date(bad, 'yyyy')", "Template error: Could not parse the date '05.03.2024' used in the tag 'format_date(bad, 'yyyy')'.", false},
      {"format_date(n, 'yyyy')", "Template error: Date is not string in evaluation of the tag 'format_date(n, 'yyyy')'.", false},
      {"format_date(n, n)", "Template error: Date format is not string in evaluation of the tag 'format_date(n, n)'.", false},
      {"items::x", "Template error: The array given by 'items' is not in the loop context in the tag 'items::x'.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const Tag tag = MakeTag(c.tag);
    std::string got;
    const std::string error = ErrorOf([&] {
      if (c.truth) {
        got = tag.GetExpression()->EvalAsBool(ctx, tag, false) ? "true" : "false";
      } else {
        WorkerVar v;
        tag.GetExpression()->Eval(v, ctx, tag, false);
        got = v.AsString();
      }
    });
    // An error takes precedence over got, which stays empty when evaluation fails; otherwise a
    // failure could pass for the empty result of missing.y.
    EXPECT_EQ(error == "(no error)" ? got : error, c.expected);
  }
}

TEST(TemplateExpression, StructuralEqualityAndKeys) {
  // Both tags are temporaries that live until the end of the statement, so the expression pointers
  // must be used within it. Parentheses leave no trace in the comparison.
  EXPECT_TRUE(MakeTag("a.b").GetExpression()->IsEqual(*MakeTag("(a).b").GetExpression()));
  EXPECT_TRUE(MakeTag("a.b").GetExpression()->IsEqual(*MakeTag("a::b").GetExpression()));
  // A leading :: does count, unlike the choice between . and :: in the line above.
  EXPECT_FALSE(MakeTag("a").GetExpression()->IsEqual(*MakeTag("::a").GetExpression()));
  EXPECT_FALSE(MakeTag("equal(n, n)").GetExpression()->IsEqual(*MakeTag("equal(n, m)").GetExpression()));
  EXPECT_EQ(JoinKeys(*MakeTag("equal(a, b)").GetExpression()), "a,b");
  // A property chain is one key with its separators kept; only separate arguments are joined by a
  // comma, and a literal adds nothing.
  EXPECT_EQ(JoinKeys(*MakeTag("items::line.price").GetExpression()), "items::line.price");
  EXPECT_EQ(JoinKeys(*MakeTag("'x'").GetExpression()), "");
}

TEST(TemplateExpression, SubtypesAndTypeErrors) {
  // Argument order matters: the pair 4, 3 holds and the swapped pair does not.
  EXPECT_TRUE(IsSubtype(4, 3));
  EXPECT_FALSE(IsSubtype(3, 4));
  EXPECT_TRUE(IsSubtype(2, 1));
  EXPECT_FALSE(IsSubtype(0, 1));
  TypeTable table;
  const Tag loop = MakeTag("loop x");
  const Tag value = MakeTag("x");
  // This first check records x as an array in the table. The second check fails only because it
  // uses the same table, and the conflict is found by key, as the two tags have separate
  // expressions.
  loop.GetExpression()->TypeCheck(table, eArray, loop);
  EXPECT_EQ(FirstLine(ErrorOf([&] { value.GetExpression()->TypeCheck(table, eFillValue, value); })),
            "Template error: Type error: 'x' is expected to be a fill value (e.g. a string) in this tag: 'x', however "
            "it was expected to be an array in another tag.");
  const Tag cond = MakeTag("equal(a, b)");
  // No earlier entry for a or b is needed: the result type of equal() is itself at odds with the
  // expected array.
  EXPECT_EQ(ErrorOf([&] { cond.GetExpression()->TypeCheck(table, eArray, cond); }),
            "Template error: Type error: expected an expression producing an array, but equal() produces a boolean in "
            "tag 'equal(a, b)'.");
}

TEST(TemplateDict, ReadsOneJsonObjectOnly) {
  struct Case {
    const char* json;
    const char* first_line;
  };
  // The last three are valid JSON but not objects, so they get a different message from the syntax
  // error tested below.
  const Case cases[] = {
      {"{}", "(no error)"},
      {"[1, 2]", "Template error: Cannot parse template replacement dictionary."},
      {"\"text\"", "Template error: Cannot parse template replacement dictionary."},
      {"42", "Template error: Cannot parse template replacement dictionary."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TemplateDict dict;
    EXPECT_EQ(FirstLine(ErrorOf([&] { dict.ReadFromJsonString(c.json); })), c.first_line);
  }
  TemplateDict dict;
  const std::string message = ErrorOf([&] { dict.ReadFromJsonString(R"({"a": 1, "b": [1, 2})"); });
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(message.rfind("Template error: JSON parse error: ", 0), 0u) << message;
  EXPECT_NE(message.find('^'), std::string::npos);
}

TEST(TemplateContext, LookupGoesInnermostLoopFirstThenTheDictionary) {
  TemplateDict dict;
  // The key "name" exists at all three levels, and the second line item lacks it, so each lookup
  // result tells which level answered.
  dict.ReadFromJsonString(R"({"name": "root", "orders": [{"name": "order", "lines": [{"name": "line"}, {"x": 1}]}],
                              "strings": ["a"]})");
  SimpleFlowDocument doc;
  Context ctx(doc, dict, nullptr);
  WorkerVar orders = dict.GetMember("orders");
  LoopEntry outer;
  outer.array = orders;
  outer.index = 0;
  // Order matters: the back of loops is the innermost, so the outer entry goes in first.
  ctx.loops.push_back(outer);
  LoopEntry inner;
  // Element 0 must agree with outer.index, as the lines belong to that order.
  inner.array = orders.GetAt(0).GetMember("lines");
  inner.index = 0;
  ctx.loops.push_back(inner);
  WorkerVar v;
  ctx.Lookup(v, "name");
  EXPECT_EQ(v.AsString(), "line");
  // The item {"x": 1} has no name, so the search moves out to the enclosing order.
  ctx.loops.back().index = 1;
  ctx.Lookup(v, "name");
  EXPECT_EQ(v.AsString(), "order");
  ctx.loops.pop_back();
  ctx.loops.pop_back();
  ctx.Lookup(v, "name");
  EXPECT_EQ(v.AsString(), "root");
  LoopEntry strings;
  strings.array = dict.GetMember("strings");
  strings.index = 0;
  // The current element is the string "a". Lookup reports an error instead of passing over it to
  // the "name" in the dictionary.
  ctx.loops.push_back(strings);
  EXPECT_EQ(ErrorOf([&] { ctx.Lookup(v, "name"); }),
            "Template error: The loop array argument for '' with index [0] is not a JSON object.");
}
