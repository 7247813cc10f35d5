/*
 * Checks how CSS text becomes points, ARGB colours and changes to text and list styles. Lengths
 * and colours are first read on their own, then whole declaration lists go through ApplyCSS, which
 * writes into whichever style object the test passes and gets null for the others. Refused input
 * is compared by its exact message, caught by one shared helper. Within a test a style often
 * carries over from one ApplyCSS call to the next, so the order of those calls matters to the
 * expected values.
 */
#include <gtest/gtest.h>

#include <string>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/Template/CSSToLayout.h"

namespace kyv {
namespace Layout {
namespace {

// The message of the template error `f` throws, or "" when it throws none.
template <typename F>
std::string ErrorOf(F f) {
  // Only TemplateException is caught; any other exception leaves the helper and fails the running
  // test.
  try {
    f();
  } catch (const TemplateException& e) {
    return e.GetMessage();
  }
  return std::string();
}

// The second argument is the base for em and the third the base for rem, so 1.5em on a 12 pt style
// gives 18. A pixel is 0.75 pt: 16px gives 12, and a bare 12 with px as default unit gives 9.
TEST(CSSLength, UnitsSpacesAndRelativeSizes) {
  SimpleTextStyle twelve;
  twelve.SetFontSize(12);
  struct Case {
    const char* value;
    const char* default_unit;
    double points;
  } cases[] = {{"12pt", "pt", 12},   {"16px", "pt", 12},        {"1in", "pt", 72},    {"2.54cm", "pt", 72},
               {"25.4mm", "pt", 72}, {"1pc", "pt", 12},         {" 10PX ", "pt", 7.5}, {"12", "px", 9},
               {"1.5em", "pt", 18},  {"-3pt", "pt", -3}};
  for (const Case& c : cases) {
    EXPECT_NEAR(ReadCSSLength(StringRef(c.value), &twelve, nullptr, StringRef(c.default_unit)), c.points, 1e-9)
        << c.value;
  }
  // A rem length without a root style yields 0 rather than an error, even though an em base is
  // present.
  EXPECT_EQ(ReadCSSLength(StringRef("2rem"), &twelve, nullptr, StringRef("pt")), 0.0);
  EXPECT_EQ(ReadCSSLength(StringRef("2rem"), nullptr, &twelve, StringRef("pt")), 24.0);
}

// Messages are compared whole, so the newline that ends the "Expecting number" texts is part of
// what must match.
TEST(CSSLength, RefusedValuesNameTheirFault) {
  struct Case {
    const char* value;
    const char* message;
  } cases[] = {{"", "Template error: Invalid CSS length (empty)."},
               {" \t ", "Template error: Invalid CSS length (empty)."},
               {"10 px", "Template error: Invalid CSS length: '10 px'."},
               {"50%", "Template error: Cannot use relative CSS lengths: '50%'."},
               {"px", "Template error: Expecting number, got: 'px'\n"},
               {"-", "Template error: Expecting number, got: '-'\n"},
               {"12ex", "Template error: Unrecognized CSS unit: 'ex'."}};
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadCSSLength(StringRef(c.value), nullptr, nullptr, StringRef("pt")); }), c.message)
        << c.value;
  }
}

// Alpha is cut down, not rounded: 0.5 * 255 = 127.5 becomes 0x7F. An unknown colour name falls
// back to opaque black, while malformed hex or rgb text throws.
TEST(CSSColor, FormsAndFailures) {
  struct Case {
    const char* value;
    UInt32 argb;
  } good[] = {{"#ff0000", 0xFFFF0000u}, {"#f00", 0xFFFF0000u},         {"#abc", 0xFFAABBCCu},
              {"rgb(255, 0, 0)", 0xFFFF0000u}, {"rgba(0,0,255,0.5)", 0x7F0000FFu}, {"hsl(0,100%,50%)", 0xFF000000u},
              {"red", 0xFFFF0000u},     {"notacolour", 0xFF000000u}};
  for (const Case& c : good) EXPECT_EQ(ReadCSSColor(StringRef(c.value)), c.argb) << c.value;
  const char* bad[] = {"#ff00", "#ggg", "rgb(256,0,0)", "rgba(0,0,255,1.5)", "rgba(0,0)", "rgb(1,2,3) x"};
  for (const char* b : bad) {
    EXPECT_EQ(ErrorOf([&] { ReadCSSColor(StringRef(b)); }), "Template error: Invalid CSS color: '" + std::string(b) + "'.")
        << b;
  }
  EXPECT_EQ(ErrorOf([] { ReadCSSColor(StringRef()); }), "Template error: Invalid CSS color (empty).");
}

TEST(ApplyCSS, TextDeclarations) {
  SimpleTextStyle s;
  s.SetFontSize(10);
  // A font size without a unit counts as pixels, so 12 becomes 9 pt. Property names and keywords
  // match in either case.
  ApplyCSS(StringRef("font-size: 12; FONT-WEIGHT: BOLD; font-style: oblique; color: #abc"), &s, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(s.GetFontSize(), 9);
  EXPECT_TRUE(s.GetBold());
  EXPECT_TRUE(s.GetItalic());
  EXPECT_EQ(s.GetColor().argb, 0xFFAABBCCu);
  EXPECT_FALSE(s.GetColor().isAuto);
  ApplyCSS(StringRef("font-weight: 700; font-size: 1.5em"), &s, nullptr, nullptr);
  EXPECT_FALSE(s.GetBold());
  // em is taken from the style's own current size, the 9 pt left by the first call: 1.5 * 9 =
  // 13.5.
  EXPECT_DOUBLE_EQ(s.GetFontSize(), 13.5);

  ApplyCSS(StringRef("font-family: 'Times New Roman', serif"), &s, nullptr, nullptr);
  EXPECT_EQ(s.GetFontFace().ToStdString(), "Times New Roman");
  ApplyCSS(StringRef("font-family: Arial, sans-serif"), &s, nullptr, nullptr);
  EXPECT_EQ(s.GetFontFace().ToStdString(), "Arial, sans-serif");

  ApplyCSS(StringRef("text-decoration: underline red wavy"), &s, nullptr, nullptr);
  EXPECT_EQ(s.GetUnderline(), 65536);
  EXPECT_EQ(s.GetDecorationColor(), 0xFFFF0000u);
  // A later text-decoration replaces the earlier one, so the underline is gone once line-through
  // is set.
  ApplyCSS(StringRef("text-decoration: line-through"), &s, nullptr, nullptr);
  EXPECT_EQ(s.GetUnderline(), 0);
  EXPECT_TRUE(s.GetStrikeout());
  ApplyCSS(StringRef("background-color: rgb(1,2,3)"), &s, nullptr, nullptr);
  EXPECT_EQ(s.GetBackgroundColor(), 0xFF010203u);
}

TEST(ApplyCSS, ErrorsKeepEarlierDeclarations) {
  SimpleTextStyle s;
  // Declarations take effect one by one with no rollback: the bold before the faulty entry stays.
  // The message quotes what follows the first colon.
  EXPECT_EQ(ErrorOf([&] { ApplyCSS(StringRef("font-weight: bold; a:b:c"), &s, nullptr, nullptr); }),
            "Template error: CSS parse error: 'b:c'");
  EXPECT_TRUE(s.GetBold());
  EXPECT_EQ(ErrorOf([&] { ApplyCSS(StringRef("font-size: 12 pt"), &s, nullptr, nullptr); }),
            "Template error: Invalid CSS length: '12 pt'.");
  EXPECT_EQ(ErrorOf([&] { ApplyCSS(StringRef("font-size: 50%"), &s, nullptr, nullptr); }),
            "Template error: Cannot use relative CSS lengths: '50%'.");
  // Without a text style the text declarations change nothing.
  ApplyCSS(StringRef("font-weight: bold"), nullptr, nullptr, nullptr);
}

TEST(ApplyCSS, HostileFontSizesAreClamped) {
  SimpleTextStyle s;
  ApplyCSS(StringRef("font-size: 1e300pt"), &s, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(s.GetFontSize(), kLargestFontSize);
  ApplyCSS(StringRef("font-size: -5pt"), &s, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(s.GetFontSize(), 0);
  // The text nan is read as a number, and NaN compares false with every bound, so it needs its own
  // route to 0.
  ApplyCSS(StringRef("font-size: nan"), &s, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(s.GetFontSize(), 0);
}

TEST(ApplyCSS, ListLabels) {
  struct Case {
    const char* css;
    UInt8 format;  // 0: a literal label
    const char* text;
  } cases[] = {{"list-style-type: lower-roman", 2, "."}, {"list-style: decimal", 1, "."},
               {"list-style: upper-latin", 5, "."},     {"list-style: unknown", 1, "."},
               {"list-style: 'x'", 0, "x"},             {"list-style: square", 0, "\xE2\x96\xAA"},
               {"list-style: disc", 0, "\xE2\x80\xA2"}, {"list-style: circle", 0, "\xE2\x97\xA6"}};
  for (const Case& c : cases) {
    SimpleListStyleLevel level(1);
    // The preset 9 matches no expected format, so a numbered case passes only if ApplyCSS really
    // writes one.
    level.SetNumberFormat(9);
    ApplyCSS(StringRef(c.css), nullptr, &level, nullptr);
    UInt32 count = 0;
    const auto* parts = level.GetFormatParts(&count);
    // Stops the test here on a wrong count, because parts[0] is read next.
    ASSERT_EQ(count, 1u) << c.css;
    EXPECT_EQ(std::string(parts[0].text.Data()), c.text) << c.css;
    if (c.format != 0) {
      EXPECT_EQ(level.GetNumberFormat(), c.format) << c.css;
      // A numbered label's part refers to the level's own index, 1 here; a literal label carries
      // -1 instead.
      EXPECT_EQ(parts[0].level, 1) << c.css;
    } else {
      EXPECT_EQ(parts[0].level, -1) << c.css;
    }
  }
  // The level starts with one part and count starts at 7, so the final 0 proves both that the part
  // was removed and that count was written.
  SimpleListStyleLevel none(0);
  none.AddFormatPart(0, StringRef("."));
  ApplyCSS(StringRef("list-style: none"), nullptr, &none, nullptr);
  UInt32 count = 7;
  none.GetFormatParts(&count);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
