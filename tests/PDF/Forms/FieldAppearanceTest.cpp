// Field appearances: the native number formatter of Format actions, the
// refresh options, the layout of text, comb, combo and list widgets, check
// boxes, radio and push buttons, rotated widgets and the NeedAppearances
// refresh at opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "PDF/Annot.h"
#include "PDF/Annots/Widget.h"
#include "PDF/Field.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/FieldRefresh.h"
#include "PDF/PDFDoc.h"
#include "PDF/Forms/FormTestKit.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/DocImpl.h"
#include "SDF/DocumentResourceCache.h"
#include "SDF/SharedResourceLink.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace PDF {
namespace {

using formtest::U;

// ---- The number formatter ----

struct FormatCase {
  // The value and the expected text are both UTF-8. For input the formatter rejects, the expected
  // text is the value itself, unchanged.
  const char* value;
  const char* script_args;  // the six (or other) arguments as written
  const char* expected;
};

// Runs the same steps a Format script goes through: undo the escapes, split the call into a name
// and at most six arguments, then format. A negative count means the call did not parse, and then
// the value comes back as it was given.
std::string FormatWith(const char* value, const std::string& call) {
  UString name;
  UString args[6];
  const int count = JsParseFunctionCall(JsUnescapeString(U(call.c_str())), name, args, 6);
  UString v = U(value);
  // The real count is passed on, so a call with five arguments reaches the formatter and is turned
  // down there, not here.
  if (count >= 0 && name == U("AFNumber_Format")) AFNumber_Format(v, args, count);
  return v.ConvertToUtf8();
}

// The second argument picks the separators: 0 gives 1,234.50, 1 gives 1234.50, 2 gives 1.234,50
// and 3 gives 1234,50. The last argument puts the currency in front when true and behind when
// false. A minus sign stays next to the digits, after the currency. "1,5" reads its comma as a
// decimal point, while "1,234.5" mixes both marks and is left alone. Text after a number, as in
// "12.5 kg", is dropped.
TEST(AFNumberFormatTest, SeparatorStylesCurrenciesAndValuesLeftAlone) {
  const FormatCase cases[] = {
      {"1234.5", "2, 0, 0, 0, '$', true", "$1,234.50"},
      {"1234.5", "2, 1, 0, 0, '$', true", "$1234.50"},
      {"1234.5", "2, 2, 0, 0, '$', true", "$1.234,50"},
      {"1234.5", "2, 3, 0, 0, '$', true", "$1234,50"},
      {"-1234.5", "2, 0, 0, 0, '$', true", "$-1,234.50"},
      {"7.25", "0, 1, 0, 0, ' EUR', false", "7 EUR"},
      {"7.25", "0, 1, 0, 0, ' EUR', 'false'", "7 EUR"},
      {"1,5", "1, 1, 0, 0, '', true", "1.5"},
      {"1,234.5", "2, 0, 0, 0, '$', true", "1,234.5"},
      {"no number", "2, 0, 0, 0, '$', true", "no number"},
      {"12.5 kg", "1, 0, 0, 0, '', true", "12.5"},
      {"1234567", "0, 0, 0, 0, '', true", "1,234,567"},
      {"1234.5", "2, 0, 0, 0, '$'", "1234.5"},                   // five arguments
      {"1234.5", "2, 0, 0, 0, '$', true, 7", "1234.5"},           // seven
      {"5", "2, 0, 0, 0, '\\u20AC', true", "\xE2\x82\xAC" "5.00"},  // escaped euro sign
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatWith(c.value, std::string("AFNumber_Format(") + c.script_args + ")"), c.expected)
        << c.value << " with " << c.script_args;
}

// The arguments are changed one at a time so that each throw has a single cause: a negative digit
// count, a separator style past 3, a style that is no number, and one too large for a 32-bit
// integer.
TEST(AFNumberFormatTest, BadArgumentsThrowInvalidArgument) {
  UString args[6] = {U("-1"), U("0"), U("0"), U("0"), U(""), U("true")};
  UString v = U("1");
  EXPECT_THROW(AFNumber_Format(v, args, 6), std::invalid_argument);
  // The digit count is made valid again first, or the next throws would still come from the -1.
  args[0] = U("2");
  args[1] = U("4");
  EXPECT_THROW(AFNumber_Format(v, args, 6), std::invalid_argument);
  args[1] = U("x");
  EXPECT_THROW(AFNumber_Format(v, args, 6), std::invalid_argument);
  args[1] = U("99999999999");
  EXPECT_THROW(AFNumber_Format(v, args, 6), std::invalid_argument);
  // A throw must come before the value is touched, so the caller keeps its text.
  EXPECT_EQ(v.ConvertToUtf8(), "1");
  // A hostile digit count is capped, not allocated.
  args[0] = U("2000000000");
  // With a valid style again, only the huge digit count is left to handle. It does not throw; the
  // result just stays short.
  args[1] = U("1");
  AFNumber_Format(v, args, 6);
  EXPECT_LT(v.GetLength(), 400u);
}

// The parser returns the number of arguments, or -1 when the text is no call. Empty parentheses
// count as one argument, a name may not begin with a digit, and a missing closing parenthesis is
// an error.
TEST(AFNumberFormatTest, ParsingAndUnescaping) {
  UString name;
  UString args[6];
  // Spaces around the name and arguments are dropped, the comma inside the quotes does not split,
  // and anything after the closing parenthesis is ignored, so two arguments remain.
  EXPECT_EQ(JsParseFunctionCall(U(" AFNumber_Format ( 2 , 'a,b' ) ; junk"), name, args, 6), 2);
  EXPECT_EQ(name, U("AFNumber_Format"));
  EXPECT_EQ(args[1], U("a,b"));
  EXPECT_EQ(JsParseFunctionCall(U("f()"), name, args, 6), 1);
  EXPECT_EQ(JsParseFunctionCall(U("1f()"), name, args, 6), -1);
  EXPECT_EQ(JsParseFunctionCall(U("f(1"), name, args, 6), -1);
  // G is no hex digit, so the whole escape stays as it was written instead of being partly
  // decoded.
  EXPECT_EQ(JsUnescapeString(U("a\\u20G0b")), U("a\\u20G0b"));
  EXPECT_EQ(JsUnescapeString(U("\\n\\'\\\\\\x")), UString(std::u16string(u"\r'\\\\x")));
}

// Field 5 carries its own Format action. Widget 8 has none and takes the one of its parent 7,
// whose only kid it is; that action is found although it has no /S entry. One decimal in style 1
// turns 3 into 3.0.
TEST(AFNumberFormatTest, FormatActionOfTheFieldOrItsOnlyParent) {
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R 7 0 R");
  b.Obj(5, "<< /FT /Tx /T (own) /V (1234.5) /AA << /F << /S /JavaScript "
           "/JS (AFNumber_Format\\(2, 0, 0, 0, \"$\", true\\)) >> >> >>");
  b.Obj(7, "<< /FT /Tx /T (parent) /Kids [8 0 R] /AA << /F << /JS (AFNumber_Format\\(1,1,0,0,'',true\\)) >> >> >>");
  b.Obj(8, "<< /Parent 7 0 R /Subtype /Widget /V (3) >>");
  auto doc = formtest::OpenBytes(b.Build());
  UString v = U("1234.5");
  // The text is formatted in place. It is passed in by the caller, not read from the field's /V.
  JsFormatText(Field(formtest::ObjAt(*doc, 5)), v);
  EXPECT_EQ(v.ConvertToUtf8(), "$1,234.50");
  UString kid = U("3");
  JsFormatText(Field(formtest::ObjAt(*doc, 8)), kid);
  EXPECT_EQ(kid.ConvertToUtf8(), "3.0");
}

// ---- Options ----

TEST(RefreshAppearanceOptionsTest, KeysDefaultsAndTypes) {
  // An option that was never set reads as its default, false here. RefreshExisting returns an
  // empty optional instead, so a caller can tell "not set" from an explicit false.
  RefreshAppearanceOptions empty;
  EXPECT_FALSE(empty.GetActiveOnly());
  EXPECT_FALSE(empty.GetRefreshExisting().has_value());
  // Setters return the options, so calls chain. Setting a key again replaces its value, which is
  // why the key list below holds it once.
  empty.SetActiveOnly(true).SetActiveOnly(false);
  EXPECT_EQ(empty.GetKeys(), std::vector<std::string>{"ActiveOnly"});
  EXPECT_FALSE(empty.GetActiveOnly());

  JSONOptionsBase set;
  set.PutBool(StringRef("RefreshExisting"), false);
  set.PutNumber(StringRef("Color"), 1);
  set.PutNumber(StringRef("ActiveOnly"), 1);
  // Wrapping a set with a wrongly typed member does not throw. The type is checked when that
  // option is read, so RefreshExisting still reads well beside the bad ActiveOnly.
  RefreshAppearanceOptions options(&set);
  EXPECT_EQ(options.GetRefreshExisting(), std::optional<bool>(false));
  // A try block is used in place of EXPECT_THROW because the message is compared too. FAIL is
  // reached only if nothing was thrown.
  try {
    options.GetActiveOnly();
    FAIL() << "a number read as a bool";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "value must be a bool");
  }
}

// ---- Widgets ----

// The standard fonts' metrics come with the library's initialisation.
class WidgetAppearanceTest : public LibraryCycleTest {};
// Uses the same library set-up under its own suite name, for the drawing that is decided for a
// whole document.
class NeedAppearancesTest : public LibraryCycleTest {};

// Operators end in either line ending: read them as line feeds.
std::string Content(SDF::Obj* stream) {
  // The patterns in these tests look for line feeds, such as the clip "re\nW\nn" and the curve "
  // c\n", so they depend on this replacement.
  std::string text = SDF::savetest::Decoded(stream);
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

// A widget document: field 5 (a widget of its own) on page 3 with the
// given entries, Helv in the form's resources.
std::unique_ptr<PDFDoc> WidgetDoc(const std::string& entries, const std::string& extra_form = "") {
  // The entries are pasted into the widget dictionary as they stand, so callers must pass valid
  // PDF syntax, with parentheses in strings escaped or balanced. The object numbers are part of
  // the contract: Refresh takes the widget from 5, and the font copy test looks up the font by
  // number 6.
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>");
  b.Obj(4, "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> " + extra_form + " >>");
  b.Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Obj(5, "<< /Type /Annot /Subtype /Widget /P 3 0 R /T (f) " + entries + " >>");
  return formtest::OpenBytes(b.Build());
}

// Redraws object 5 and returns its normal appearance, or null if the widget ends up with none. The
// two Annot wrappers are separate, so the result has to live in the widget's dictionary and not in
// a wrapper.
SDF::Obj* Refresh(PDFDoc& doc) {
  SDF::Obj* w = formtest::ObjAt(doc, 5);
  Annot(w).RefreshAppearance();
  return Annot(w).GetAppearance(Annot::e_normal);
}

// Takes the size from the first Tf operator whose font name begins with /F. Without a match it
// returns -1, which no match can produce because the pattern accepts no sign.
double FontSize(const std::string& content) {
  std::smatch m;
  const std::regex tf("/F\\w* ([0-9.]+) Tf");
  if (!std::regex_search(content, m, tf)) return -1;
  return std::stod(m[1]);
}

// The x positions of the text matrices, in order.
std::vector<double> TextXs(const std::string& content) {
  std::vector<double> xs;
  // Only upright, unscaled text matrices match. The y position is matched as well but not kept.
  const std::regex tm("1 0 0 1 ([-0-9.]+) ([-0-9.]+) Tm");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), tm); it != std::sregex_iterator(); ++it)
    xs.push_back(std::stod((*it)[1]));
  return xs;
}

// A size of 0 in /DA asks for automatic sizing. A rectangle 20 high gives 17 as long as the text
// also fits in width.
TEST_F(WidgetAppearanceTest, SingleLineAutoSizeAndComboWidthLimit) {
  auto doc = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 0 Tf 0 g) /V (Hi)");
  SDF::Obj* ap = Refresh(*doc);
  ASSERT_TRUE(SDF::Obj::IsStream(ap));
  const std::string text = Content(ap);
  EXPECT_DOUBLE_EQ(FontSize(text), 17);
  EXPECT_NE(text.find("/Tx BMC"), std::string::npos);
  EXPECT_NE(text.find("(Hi) Tj"), std::string::npos);
  EXPECT_NE(text.find("0 g"), std::string::npos);

  // A text between 84 and 95 wide at size 17 keeps 17 in a text field and
  // shrinks in a combo box, whose arrow leaves 84.
  const std::string wide = "MMMMMM";  // 6 x 0.833 x 17 = 85
  auto plain = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 0 Tf 0 g) /V (" + wide + ")");
  EXPECT_DOUBLE_EQ(FontSize(Content(Refresh(*plain))), 17);
  // Flag 131072 is bit 18, which makes the choice field a combo box.
  auto combo = WidgetDoc("/FT /Ch /Ff 131072 /Rect [0 0 100 20] /DA (/Helv 0 Tf 0 g) /V (" + wide + ")");
  const double size = FontSize(Content(Refresh(*combo)));
  EXPECT_LT(size, 17);
  // The width is worked out again from the size as written: 84 / (6 x 0.833) is about 16.807. The
  // extra 0.001 allows for rounding of the number in the stream.
  EXPECT_LE(6 * 0.833 * size, 84.001);
}

TEST_F(WidgetAppearanceTest, CombPasswordAndNumberFormat) {
  // Flag 16777216 is bit 25, comb. /MaxLen 5 cuts the 100 wide field into cells of 20, and /Q 2
  // aligns right, so two characters take the last two cells.
  auto comb = WidgetDoc("/FT /Tx /Ff 16777216 /MaxLen 5 /Q 2 /Rect [0 0 100 20] "
                        "/DA (/Helv 10 Tf 0 g) /V (ab)");
  const std::vector<double> xs = TextXs(Content(Refresh(*comb)));
  // The count is asserted before xs[0] and xs[1] are read, since a missing matrix would make those
  // reads run past the end.
  ASSERT_EQ(xs.size(), 2u);
  // Cells of 20: the characters are centred in the fourth and fifth.
  EXPECT_NEAR(xs[0], 60 + (20 - 5.56) / 2, 0.01);
  // Both letters are 5.56 wide at size 10, so each is inset by 7.22 in its cell: 67.22 for the
  // first and 87.22 for the second.
  EXPECT_NEAR(xs[1], 80 + (20 - 5.56) / 2, 0.01);

  // Flag 8192 is bit 14, password. Each character is drawn as an asterisk and the value never
  // reaches the content.
  auto password = WidgetDoc("/FT /Tx /Ff 8192 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (abc)");
  EXPECT_NE(Content(Refresh(*password)).find("(***) Tj"), std::string::npos);

  // The Format action is applied while drawing, so the appearance shows the formatted text where
  // /V holds the plain number.
  auto money = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (1234.5) "
                         "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2,0,0,0,\"$\",true\\)) >> >>");
  EXPECT_NE(Content(Refresh(*money)).find("($1,234.50) Tj"), std::string::npos);

  // This /V is a PDF number and not a string, and such a value shows no text at all.
  auto number = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V 5");
  EXPECT_EQ(Content(Refresh(*number)).find(" Tj"), std::string::npos);
}

// The selected option o8 lies far down the list, so the rows must be scrolled to show it, and the
// list must still end with its last option.
TEST_F(WidgetAppearanceTest, ListBoxShowsTheRowsAroundTheSelection) {
  std::string opts = "/Opt [";
  for (int i = 0; i < 10; ++i) opts += "(o" + std::to_string(i) + ") ";
  opts += "]";
  // Size 10, leading 12, border 1: H' = 46.8 gives r = 3.9.
  auto doc = WidgetDoc("/FT /Ch /Rect [0 0 100 48.8] /DA (/Helv 10 Tf 0 g) /V (o8) " + opts);
  const std::string text = Content(Refresh(*doc));
  // The 3.9 rows are rounded up to four, the last one cut off: o6 to o9 are drawn and o0 to o5 are
  // not.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(text.find("(o" + std::to_string(i) + ") Tj") != std::string::npos, i >= 6) << i;
  // The selected row is marked by a filled background in this colour.
  EXPECT_NE(text.find("0.6 0.75 0.85 rg"), std::string::npos);

  // Exactly four rows: one fewer is shown.
  auto four = WidgetDoc("/FT /Ch /Rect [0 0 100 50] /DA (/Helv 10 Tf 0 g) /V (o8) " + opts);
  // Here (50 - 2) / 12 is exactly 4, yet the list starts at o7 and not at o6. A slightly taller
  // box thus shows fewer rows than the one above.
  const std::string t4 = Content(Refresh(*four));
  EXPECT_EQ(t4.find("(o6) Tj"), std::string::npos);
  EXPECT_NE(t4.find("(o7) Tj"), std::string::npos);
}

// Flag 4096 is bit 13, multiline. With size 0 the text is wrapped and shrunk to fit, but the
// result must stay within 4 and 12.
TEST_F(WidgetAppearanceTest, MultiLineAutoSizeStaysBetweenFourAndTwelve) {
  auto doc = WidgetDoc("/FT /Tx /Ff 4096 /Rect [0 0 100 60] /DA (/Helv 0 Tf 0 g) "
                       "/V (one two three four five six seven eight nine ten eleven twelve)");
  const std::string text = Content(Refresh(*doc));
  const double size = FontSize(text);
  EXPECT_GE(size, 4);
  EXPECT_LE(size, 12);
  // Each drawn line sets its own text matrix, so two or more positions show that the words really
  // wrapped.
  EXPECT_GE(TextXs(text).size(), 2u);
  // One word with no space to break at, far wider than the 30 of the field. Shrinking has to stop
  // at 4 even though the word still does not fit.
  auto word = WidgetDoc("/FT /Tx /Ff 4096 /Rect [0 0 30 60] /DA (/Helv 0 Tf 0 g) "
                        "/V (Donaudampfschifffahrtsgesellschaftskapitaen)");
  EXPECT_GE(FontSize(Content(Refresh(*word))), 4);
}

TEST_F(WidgetAppearanceTest, BevelledBorderAndRotation) {
  auto doc = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /BS << /S /B /W 1 >> "
                       "/MK << /BG [1] /BC [0 0 1] >> /DA (/Helv 10 Tf 0 g) /V (x)");
  const std::string text = Content(Refresh(*doc));
  // The border is stroked on its centre line, so a width of 1 insets the rectangle by 0.5 on each
  // side: 100 x 20 becomes 99 x 19.
  EXPECT_NE(text.find("0.5 0.5 99 19 re"), std::string::npos) << text;
  // This grey is neither the given background (1) nor the given border colour (blue); it is part
  // of the bevel.
  EXPECT_NE(text.find("0.75293 g"), std::string::npos);
  // A bevel takes the border width twice, so the clip is inset by 2 on each side: 96 x 16. W
  // followed by n sets the clip without painting the path.
  EXPECT_NE(text.find("2 2 96 16 re\nW\nn"), std::string::npos) << text;

  // A quarter turn swaps the sides of the form: the BBox is 20 wide and 100 high. The matrix maps
  // (x, y) to (20 - y, x), so the corner (20, 100) lands on (-80, 20) and the turned box is 100 x
  // 20 again, the shape of /Rect.
  auto turned = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /MK << /R 90 >> /DA (/Helv 10 Tf 0 g) /V (x)");
  SDF::Obj* ap = Refresh(*turned);
  SDF::Obj* m = ap->FindObj("Matrix");
  ASSERT_TRUE(SDF::Obj::IsArray(m));
  const double want[6] = {0, 1, -1, 0, 20, 0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(m->GetAt(i)->GetNumber(), want[i]);
  SDF::Obj* box = ap->FindObj("BBox");
  EXPECT_DOUBLE_EQ(box->GetAt(2)->GetNumber(), 20);
  EXPECT_DOUBLE_EQ(box->GetAt(3)->GetNumber(), 100);
}

// When there is already an appearance, only its marked text block (/Tx BMC to EMC) is replaced.
// What was drawn before the block is kept.
TEST_F(WidgetAppearanceTest, ExistingAppearanceKeepsItsDrawingAroundTheText) {
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R");
  b.Obj(4, "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> >>");
  b.Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Obj(5, "<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (new) "
           "/AP << /N 9 0 R >> >>");
  // One path stands before the text block and another inside it, after the text, so the test can
  // tell which of them survives.
  const std::string old = "1 0 0 rg 0 0 100 20 re f /Tx BMC BT /Helv 10 Tf (old) Tj ET 0 0 5 5 re f EMC";
  // /Length is computed from the string, so the old content can be edited without breaking the
  // stream object.
  b.Obj(9, "<< /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv 6 0 R >> >> /Length " +
               std::to_string(old.size()) + " >>\nstream\n" + old + "\nendstream");
  auto doc = formtest::OpenBytes(b.Build());
  const std::string text = Content(Refresh(*doc));
  EXPECT_NE(text.find("(new) Tj"), std::string::npos) << text;
  // Searched for without the Tj operator, so a leftover of the old string in any form would be
  // noticed.
  EXPECT_EQ(text.find("(old)"), std::string::npos) << text;
  EXPECT_NE(text.find("re"), std::string::npos);  // the red box before the block
  EXPECT_EQ(text.find("5 5 re"), std::string::npos) << text;  // paths after it are dropped
}

TEST_F(WidgetAppearanceTest, CheckBoxesAndRadioButtons) {
  // The widget has no /AP, so both states must be created. The on state is named Yes, as in /V and
  // /AS.
  auto check = WidgetDoc("/FT /Btn /Rect [0 0 30 10] /BS << /W 2 >> /MK << /BC [0] /BG [1] >> /V /Yes /AS /Yes");
  SDF::Obj* w = formtest::ObjAt(*check, 5);
  Annot(w).RefreshAppearance();
  Annot annot(w);
  SDF::Obj* on = annot.GetAppearance(Annot::e_normal, "Yes");
  SDF::Obj* off = annot.GetAppearance(Annot::e_normal, "Off");
  ASSERT_TRUE(SDF::Obj::IsStream(on));
  ASSERT_TRUE(SDF::Obj::IsStream(off));
  const std::string on_text = Content(on);
  // In ZapfDingbats the character 4 is a check mark. The mark is drawn as text, which is why the
  // off state below is tested for the absence of Tj.
  EXPECT_NE(on_text.find("(4) Tj"), std::string::npos);
  // R is 28 x 8 in the middle of the rectangle: size 0.87 x 8.
  EXPECT_NE(on_text.find("6.96 Tf"), std::string::npos) << on_text;
  EXPECT_EQ(Content(off).find("Tj"), std::string::npos);
  EXPECT_STREQ(annot.GetActiveAppearanceState(), "Yes");

  // Flag 32768 is bit 16, radio. No entry of this widget names an on state, so the default name
  // Yes is used for it, while the value Off decides which state is active.
  auto radio = WidgetDoc("/FT /Btn /Ff 32768 /Rect [0 0 20 20] /V /Off");
  SDF::Obj* r = formtest::ObjAt(*radio, 5);
  Annot(r).RefreshAppearance();
  SDF::Obj* radio_on = Annot(r).GetAppearance(Annot::e_normal, "Yes");
  ASSERT_TRUE(SDF::Obj::IsStream(radio_on));
  EXPECT_NE(Content(radio_on).find(" c\n"), std::string::npos);  // the dot is curves
  EXPECT_STREQ(Annot(r).GetActiveAppearanceState(), "Off");
}

TEST_F(WidgetAppearanceTest, CheckStateFollowsTheValue) {
  // Each case gives the widget's entries and the /AS expected afterwards. An /AS with an
  // appearance of that name wins over /V. If the appearances lack it, /V is taken when they have
  // that name, and Off otherwise. Without /AS the value is used, and without either the state is
  // Off.
  struct Case {
    const char* entries;
    const char* as;
  } cases[] = {
      {"/AS /OFF /V /Yes", "OFF"},
      {"/AS /Yes /V /Off /AP << /N << /Yes 90 0 R >> >>", "Yes"},
      {"/V (Choice1)", "Choice1"},
      {"/AS /Gone /V /Yes /AP << /N << /Yes 90 0 R >> >>", "Yes"},
      {"/AS /Gone /V /No /AP << /N << /Yes 90 0 R >> >>", "Off"},
      {"", "Off"},
  };
  for (const Case& c : cases) {
    SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R");
    formtest::OnOffStreams(b);
    b.Obj(5, std::string("<< /Subtype /Widget /FT /Btn /T (c) /Rect [0 0 10 10] ") + c.entries + " >>");
    auto doc = formtest::OpenBytes(b.Build());
    SDF::Obj* w = formtest::ObjAt(*doc, 5);
    RefreshAppearanceOptions options;
    UpdateCheckState(w, options);
    SDF::Obj* as = w->FindObj("AS");
    // The state is written as a name even when the value was a string, as in the Choice1 case. The
    // assert also covers the cases that started without /AS.
    ASSERT_TRUE(SDF::Obj::IsName(as)) << c.entries;
    EXPECT_STREQ(as->GetName(), c.as) << c.entries;
  }
}

TEST_F(WidgetAppearanceTest, PushButtonsCaptionSizesAndBackgroundOnly) {
  std::vector<double> tried;
  // The search calls back to measure the caption at each size it tries. Recording the sizes shows
  // the steps: 18.81 first for a height of 20, then 5 percent less, 18.81 x 0.95 = 17.8695. It
  // must also end by itself, because the reported width never shrinks.
  Annots::PushButtonCaptionSize(100, 20, [&](double size, double& w, double& h) {
    tried.push_back(size);
    w = 100;  // never fits before the sizes run low
    h = 1.2 * size;
  });
  ASSERT_GE(tried.size(), 2u);
  EXPECT_NEAR(tried[0], 18.81, 1e-9);
  EXPECT_NEAR(tried[1], 17.8695, 1e-9);

  // Flag 65536 is bit 17, push button. The /DA holds a colour and no font, so the caption must be
  // drawn with a font chosen for it, in the colour given.
  auto button = WidgetDoc("/FT /Btn /Ff 65536 /Rect [0 0 101 21] /MK << /CA (Go) /BG [0.5] >> /DA (0 0 1 rg)");
  SDF::Obj* ap = Refresh(*button);
  ASSERT_TRUE(SDF::Obj::IsStream(ap));
  const std::string text = Content(ap);
  EXPECT_NE(text.find("(Go) Tj"), std::string::npos);
  EXPECT_NE(text.find(" 0 0 1 rg "), std::string::npos) << text;
  EXPECT_NE(text.find("0.5 g"), std::string::npos);

  // With neither caption nor background there is nothing to draw, and the widget gets no
  // appearance instead of an empty one.
  auto empty = WidgetDoc("/FT /Btn /Ff 65536 /Rect [0 0 101 21] /MK << >>");
  EXPECT_EQ(Refresh(*empty), nullptr);

  auto background = WidgetDoc("/FT /Btn /Ff 65536 /Rect [0 0 101 21] /MK << /CA (Go) /BG [0.5] >>");
  RefreshAppearanceOptions only;
  // The button has a caption, so the missing Tj can only come from this option.
  only.SetBackgroundOnly(true);
  Annot(formtest::ObjAt(*background, 5)).RefreshAppearance(&only);
  EXPECT_EQ(Content(Annot(formtest::ObjAt(*background, 5)).GetAppearance()).find("Tj"),
            std::string::npos);
}

TEST_F(WidgetAppearanceTest, RefreshExistingFalseKeepsAnAppearance) {
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R");
  b.Obj(5, "<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 100 20] /V (x) /AP << /N 9 0 R >> >>");
  // The content "abc" is no real drawing. Any redraw would replace it, so finding it again shows
  // that the stream was not touched.
  b.Obj(9, "<< /BBox [0 0 100 20] /Length 3 >>\nstream\nabc\nendstream");
  auto kept = formtest::OpenBytes(b.Build());
  RefreshAppearanceOptions options;
  options.SetRefreshExisting(false);
  SDF::Obj* w = formtest::ObjAt(*kept, 5);
  Annot(w).RefreshAppearance(&options);
  EXPECT_EQ(Content(Annot(w).GetAppearance()), "abc");
}

TEST_F(NeedAppearancesTest, FieldsAreDrawnAtOpeningAndTheFlagClearedInMemory) {
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R 7 0 R");
  b.Obj(4, "<< /Fields [5 0 R 7 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
           "/DR << /Font << /Helv 6 0 R >> >> >>");
  b.Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Obj(5, "<< /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /V (Ada) >>");
  // A kid widget with its own value moves it to its parent.
  b.Obj(7, "<< /FT /Tx /T (city) /V (x) /Kids [8 0 R] >>");
  b.Obj(8, "<< /Subtype /Widget /Parent 7 0 R /Rect [0 30 100 50] /V (Graz) >>");
  const std::string bytes = b.Build();
  auto doc = formtest::OpenBytes(bytes);
  // Opening the bytes draws nothing yet. The refresh runs in this call, so it has to come before
  // the appearances are read.
  ASSERT_TRUE(doc->InitSecurityHandler());
  SDF::Obj* ap = Annot(formtest::ObjAt(*doc, 5)).GetAppearance();
  ASSERT_TRUE(SDF::Obj::IsStream(ap));
  EXPECT_NE(Content(ap).find("(Ada) Tj"), std::string::npos);
  EXPECT_NE(Content(Annot(formtest::ObjAt(*doc, 8)).GetAppearance()).find("(Graz) Tj"),
            std::string::npos);
  // The kid's value has moved to the parent and must not stay behind as a second copy.
  EXPECT_EQ(formtest::ObjAt(*doc, 8)->FindObj("V"), nullptr);
  EXPECT_FALSE(doc->GetAcroForm()->FindObj("NeedAppearances")->GetBool());

  // Without the flag nothing is generated.
  std::string off = bytes;
  // The replacement has the same 21 characters, so the offsets in the file's cross-reference table
  // still hold. What is left is not the value true, so the flag does not count as set.
  off.replace(off.find("/NeedAppearances true"), 21, "/NeedAppearances fals");
  auto plain = formtest::OpenBytes(off);
  ASSERT_TRUE(plain->InitSecurityHandler());
  EXPECT_EQ(Annot(formtest::ObjAt(*plain, 5)).GetAppearance(), nullptr);
}

// A document opened to be saved as read: the widgets with an appearance,
// the values and the flag stay as the file has them; only a widget with
// nothing to show is drawn.
TEST_F(NeedAppearancesTest, AKeptFormDrawsOnlyTheWidgetsWithoutAnAppearance) {
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R 7 0 R 10 0 R");
  b.Obj(4, "<< /Fields [5 0 R 7 0 R 10 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
           "/DR << /Font << /Helv 6 0 R >> >> >>");
  b.Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The appearance shows One while the value is Two. This mismatch makes a redraw visible.
  b.Obj(5, "<< /Subtype /Widget /FT /Ch /Ff 0 /T (list) /Rect [0 0 100 40] /Opt [(One) (Two)] /V (Two) "
           "/AP << /N 9 0 R >> >>");
  // The /Length of 34 is counted by hand and must follow any change to the text below it.
  b.Obj(9, "<< /BBox [0 0 100 40] /Resources << /Font << /Helv 6 0 R >> >> /Length 34 >>\nstream\n"
           "BT /Helv 10 Tf 2 28 Td (One) Tj ET\nendstream");
  b.Obj(7, "<< /FT /Tx /T (city) /V (x) /Kids [8 0 R] >>");
  b.Obj(8, "<< /Subtype /Widget /Parent 7 0 R /Rect [0 50 100 70] /V (Graz) /AP << /N 11 0 R >> >>");
  b.Obj(11, "<< /BBox [0 0 100 20] /Length 3 >>\nstream\nold\nendstream");
  b.Obj(10, "<< /Subtype /Widget /FT /Tx /T (name) /Rect [0 80 100 100] /V (Ada) >>");
  const std::string bytes = b.Build();

  auto kept = formtest::OpenBytes(bytes);
  // Has to be called before InitSecurityHandler, which is where the fields are drawn.
  kept->KeepFieldAppearancesAtUnlock();
  ASSERT_TRUE(kept->InitSecurityHandler());
  const std::string drawn = "BT /Helv 10 Tf 2 28 Td (One) Tj ET";
  EXPECT_EQ(Content(Annot(formtest::ObjAt(*kept, 5)).GetAppearance()), drawn);
  // Compares the objects themselves: the widget must still point to stream 11, not to a new stream
  // with equal content.
  EXPECT_EQ(Annot(formtest::ObjAt(*kept, 8)).GetAppearance(), formtest::ObjAt(*kept, 11));
  EXPECT_EQ(Content(formtest::ObjAt(*kept, 11)), "old");
  // The kid's value is where the file put it.
  ASSERT_NE(formtest::ObjAt(*kept, 8)->FindObj("V"), nullptr);
  EXPECT_NE(Content(Annot(formtest::ObjAt(*kept, 10)).GetAppearance()).find("(Ada) Tj"), std::string::npos);
  // The flag stays set, so the saved form still asks for its appearances as the file did.
  EXPECT_TRUE(kept->GetAcroForm()->FindObj("NeedAppearances")->GetBool());

  // Opened plainly, the same file is redrawn whole and the flag cleared.
  auto plain = formtest::OpenBytes(bytes);
  ASSERT_TRUE(plain->InitSecurityHandler());
  EXPECT_NE(Content(Annot(formtest::ObjAt(*plain, 5)).GetAppearance()), drawn);
  EXPECT_FALSE(plain->GetAcroForm()->FindObj("NeedAppearances")->GetBool());
}

// Two separate fields share the name "same". After the merge the second widget must still be
// reachable and get its own appearance. The refresh is called directly, as the form has no
// NeedAppearances entry here.
TEST_F(NeedAppearancesTest, DuplicateFieldsMergeIntoTheFirst) {
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R 7 0 R");
  b.Obj(5, "<< /Subtype /Widget /FT /Tx /T (same) /Rect [0 0 100 20] /V (a) >>");
  b.Obj(7, "<< /Subtype /Widget /FT /Tx /T (same) /Rect [0 30 100 50] /V (a) >>");
  auto doc = formtest::OpenBytes(b.Build());
  doc->RefreshFieldAppearances();
  EXPECT_TRUE(SDF::Obj::IsStream(Annot(formtest::ObjAt(*doc, 7)).GetAppearance()));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

class WidgetTextFontTest : public LibraryCycleTest {};

TEST_F(WidgetTextFontTest, TextOutsideTheStandardEncodingGetsAFontMadeForIt) {
  // The result depends on a font installed on the system, so the test is skipped where that file
  // is missing or empty.
  if (SDF::savetest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").empty())
    GTEST_SKIP() << "DejaVu fonts are not installed";
  // "Привет" as UTF-16.
  auto doc = WidgetDoc("/FT /Tx /Rect [0 0 200 20] /DA (/Helv 0 Tf 0 g) "
                       "/V <FEFF041F04400438043204350442>");
  SDF::Obj* ap = Refresh(*doc);
  ASSERT_TRUE(SDF::Obj::IsStream(ap));
  const std::string text = Content(ap);
  // The codes written are the UTF-16 units of the value without its leading FEFF mark, two bytes
  // for each letter.
  EXPECT_NE(text.find("<041F04400438043204350442> Tj"), std::string::npos) << text;
  SDF::Obj* fonts = ap->FindObj("Resources")->FindObj("Font");
  ASSERT_TRUE(SDF::Obj::IsDict(fonts));
  // The first font of the resources is the one that shows the text. It must be composite (Type0),
  // since the two-byte codes above do not work with a simple font like Helv.
  SDF::Obj* font = fonts->DictBegin()->second;
  EXPECT_STREQ(font->FindObj("Subtype")->GetName(), "Type0");
  // Measured as text, not as full-em boxes: the size stays 17.
  EXPECT_DOUBLE_EQ(FontSize(text), 17);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// The custom data is JSON inside a PDF string; the backslashes before the braces vanish when the
// string is read. While a formatted value is stored there, it is drawn in place of /V.
TEST_F(WidgetAppearanceTest, AChangedValueDropsStaleCustomDataAndRedraws) {
  auto doc = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (new) "
                       "/KyvCustomData (\\{\"kyv-formatted-value\":\"old\",\"keep\":[1,\"a\",\\{\"b\":true\\}]\\})");
  SDF::Obj* w = formtest::ObjAt(*doc, 5);
  EXPECT_NE(Content(Refresh(*doc)).find("(old) Tj"), std::string::npos);
  // Reporting the field as changed removes the stored formatted value before drawing. Without that
  // step the old text would be drawn again over the new value.
  RefreshChangedFieldAppearances(ValueChangeRecord(std::vector<Field>{Field(w)}));
  EXPECT_NE(Content(Annot(w).GetAppearance()).find("(new) Tj"), std::string::npos);
  // A member that is not there reads as an empty string.
  EXPECT_EQ(Annot(w).GetCustomDataMember("kyv-formatted-value"), "");
  // Only the stale member goes. The others must survive the rewrite of the JSON, nested arrays and
  // objects included.
  const std::string rest = w->FindObj("KyvCustomData")->GetAsPDFText();
  EXPECT_NE(rest.find("\"keep\""), std::string::npos) << rest;
  EXPECT_NE(rest.find("true"), std::string::npos) << rest;
  // Removing the last member removes the whole entry, so no empty JSON object is left in the
  // widget.
  Annot(w).RemoveCustomDataMember("keep");
  EXPECT_EQ(w->FindObj("KyvCustomData"), nullptr);

  // This widget has no /FT and no parent to inherit one from. Without a type the refresh cannot
  // choose how to draw, so it throws.
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R");
  b.Obj(5, "<< /Subtype /Widget /T (n) /Rect [0 0 10 10] >>");
  auto bare = formtest::OpenBytes(b.Build());
  EXPECT_THROW(RefreshFieldAppearance(Field(formtest::ObjAt(*bare, 5))), FieldTypeException);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(WidgetAppearanceTest, ClientWrappedLinesAreShownAsTheyCame) {
  // The custom data holds the lines as a JSON array inside a JSON string.
  auto doc = WidgetDoc("/FT /Tx /Ff 4096 /Rect [0 0 200 60] /DA (/Helv 10 Tf 0 g) /V (one two three) "
                       "/KyvCustomData (\\{\"kyv-wrapped-text-lines\":\"[\\\\\"one two\\\\\",\\\\\"three\\\\\"]\"\\})");
  // The field is 200 wide and would hold all three words on one line at size 10. Two separate
  // strings therefore show that the given lines were used and not wrapped anew.
  const std::string text = Content(Refresh(*doc));
  EXPECT_NE(text.find("(one two) Tj"), std::string::npos) << text;
  EXPECT_NE(text.find("(three) Tj"), std::string::npos) << text;

  // Lines that do not read leave the value.
  auto broken = WidgetDoc("/FT /Tx /Rect [0 0 200 20] /DA (/Helv 10 Tf 0 g) /V (value) "
                          "/KyvCustomData (\\{\"kyv-wrapped-text-lines\":\"[1]\"\\})");
  // A number in the array makes the lines unusable. The error stays inside the refresh and the
  // drawing falls back to /V.
  EXPECT_NE(Content(Refresh(*broken)).find("(value) Tj"), std::string::npos);
}

// The strings are joined with line feeds, so an empty last string leaves a line feed at the end.
// Anything that is not an array made up of strings throws.
TEST(WrappedTextLinesTest, JsonArraysOfStringsOnly) {
  EXPECT_EQ(Annots::CreateContentsFromKyvWrappedTextLines("[\"a b\",\"c\",\"\"]"), "a b\nc\n");
  EXPECT_EQ(Annots::CreateContentsFromKyvWrappedTextLines("[]"), "");
  for (const char* bad : {"{}", "[1]", "[\"a\",null]", "not json"})
    EXPECT_THROW(Annots::CreateContentsFromKyvWrappedTextLines(bad), Common::Exception) << bad;
}

// Each call returns the line with one more piece added. The run object remembers between calls
// where the run of the other direction stands, so one object must be used for one line and no
// more.
TEST(JoinRunTextTest, PiecesOfTheOtherDirectionGatherIntoRuns) {
  const std::u16string alef = u"\u05D0", bet = u"\u05D1", gimel = u"\u05D2";
  // Left-to-right line: Hebrew pieces go in front of the run they continue.
  TextRunJoin run;
  std::u16string line;
  line = JoinRunText(line, u"ab ", false, run);
  line = JoinRunText(line, alef + u" ", false, run);
  line = JoinRunText(line, bet + u" ", false, run);
  // The second Hebrew piece went in front of the first but behind "ab ", because only the open run
  // is reordered.
  EXPECT_EQ(line, u"ab " + bet + u" " + alef + u" ");
  line = JoinRunText(line, u"cd", false, run);
  EXPECT_EQ(line, u"ab " + bet + u" " + alef + u" cd");
  // The Latin piece "cd" goes to the end and closes the run, so a later Hebrew piece would begin a
  // new one there.
  EXPECT_FALSE(run.open);

  // Right-to-left line: Hebrew goes in front, Latin runs read on.
  run = TextRunJoin();
  // The line and the run state restart together; an open run would otherwise point into text that
  // is gone.
  line.clear();
  line = JoinRunText(line, alef, true, run);
  line = JoinRunText(line, u" ", true, run);
  line = JoinRunText(line, u"ab ", true, run);
  line = JoinRunText(line, u"cd ", true, run);
  // The space comes in front of alef, then "ab " in front of that, and "cd " continues the Latin
  // run behind "ab ". The two blanks are the one after cd and the separate space piece.
  EXPECT_EQ(line, u"ab cd  " + alef);
  // A Hebrew piece ends the Latin run and goes to the very front again.
  line = JoinRunText(line, gimel, true, run);
  EXPECT_EQ(line, gimel + u"ab cd  " + alef);
  // A piece that begins with a line feed is put at the end even in a right-to-left line, since it
  // starts the next line.
  EXPECT_EQ(JoinRunText(gimel, u"\n" + alef, true, run), gimel + u"\n" + alef);
}

TEST_F(WidgetAppearanceTest, RightToLeftTextFillsItsFirstLineWithItsFirstWords) {
  // The text comes in visual order (w3 w2 w1 for the logical w1 w2 w3); the
  // first line must hold the logically first words, still read from the
  // right.
  const std::u16string w1 = u"\u05D0\u05D0", w2 = u"\u05D1\u05D1", w3 = u"\u05D2\u05D2";
  // The font's dictionary is created in a document, so one is needed even for measuring alone.
  PDFDoc scratch;
  const FieldTextFont font = FieldTextFont::Standard(scratch.GetSDFDoc(), "Helvetica");
  const UString visual(w3 + u" " + w2 + u" " + w1);
  // At a width of 1000 everything fits, and the single line comes back in the order it was given.
  const std::vector<UString> one = WrapTextLines(visual, font, 10, 1000, 5);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].GetRep(), u"" + w3 + u" " + w2 + u" " + w1);
  // A width of 30 holds two words. They are taken from the end of the visual string, where the
  // logically first words are, and w3 is left for the second line with the space at the break.
  const std::vector<UString> two = WrapTextLines(visual, font, 10, 30, 5);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].GetRep(), w2 + u" " + w1);
  EXPECT_EQ(two[1].GetRep(), w3 + u" ");
  // Left-to-right text wraps as before.
  const std::vector<UString> latin = WrapTextLines(UString(u"aa bb cc"), font, 10, 30, 5);
  ASSERT_EQ(latin.size(), 2u);
  // For Latin text the words are taken from the front, and the space at the break stays with the
  // line before it.
  EXPECT_EQ(latin[0].GetRep(), u"aa bb ");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(WidgetAppearanceTest, AnotherDocumentGetsOneCopyOfTheFieldFont) {
  auto doc = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (Hi)");
  auto target = WidgetDoc("/FT /Tx /Rect [0 0 100 20]");
  SDF::Obj* w = formtest::ObjAt(*doc, 5);
  // Returns the first font in a stream's resources, or null when there is no font dictionary or it
  // is empty.
  auto font_of = [](SDF::Obj* stream) -> SDF::Obj* {
    SDF::Obj* fonts = stream->FindObj("Resources")->FindObj("Font");
    return SDF::Obj::IsDict(fonts) && fonts->DictBegin() != fonts->DictEnd() ? fonts->DictBegin()->second
                                                                             : nullptr;
  };
  SDF::Obj* first = target->GetSDFDoc()->CreateIndirectStream("", 0);
  Annot(w).RefreshAppearance(false, first);
  SDF::Obj* font = font_of(first);
  ASSERT_NE(font, nullptr);
  // An object cannot be referred to from another document, so the target must own a copy of the
  // font.
  EXPECT_EQ(font->GetDoc(), target->GetSDFDoc());
  EXPECT_STREQ(font->FindObj("BaseFont")->GetName(), "Helvetica");
  // The copies are recorded in the target's catalog: the key is the font's object number in the
  // source, 6 here, and the value is the number of the copy. This record lets a second drawing
  // find the first copy.
  SDF::Obj* map = target->GetSDFDoc()->GetTrailer()->FindObj("Root")->FindObj("__kyvImportedFontMap");
  ASSERT_TRUE(SDF::Obj::IsDict(map));
  ASSERT_NE(map->FindObj("6"), nullptr);
  EXPECT_EQ(map->FindObj("6")->GetNumber(), font->GetObjNum());
  EXPECT_NE(Content(first).find("(Hi) Tj"), std::string::npos);

  // A second widget drawn into the same document takes the same copy.
  SDF::Obj* second = target->GetSDFDoc()->CreateIndirectStream("", 0);
  Annot(w).RefreshAppearance(false, second);
  ASSERT_NE(font_of(second), nullptr);
  EXPECT_EQ(font_of(second)->GetObjNum(), font->GetObjNum());
  // The source document is left alone.
  EXPECT_EQ(doc->GetSDFDoc()->GetTrailer()->FindObj("Root")->FindObj("__kyvImportedFontMap"), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(NeedAppearancesTest, ADocumentHeldToAConformanceLevelIsNotRedrawn) {
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R");
  b.Obj(4, "<< /Fields [5 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
           "/DR << /Font << /Helv 6 0 R >> >> >>");
  b.Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Obj(5, "<< /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /V (Ada) >>");
  auto doc = formtest::OpenBytes(b.Build());
  // Set between opening and InitSecurityHandler, because the latter decides whether to draw. The
  // flag also has to stay set, as nothing was done about it.
  doc->GetSDFDoc()->GetImpl()->SetConformanceLevel(2);
  ASSERT_TRUE(doc->InitSecurityHandler());
  EXPECT_EQ(Annot(formtest::ObjAt(*doc, 5)).GetAppearance(), nullptr);
  EXPECT_TRUE(doc->GetAcroForm()->FindObj("NeedAppearances")->GetBool());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(WidgetAppearanceTest, StandardFieldFontsAreReadOncePerProcessAndShared) {
  // Every appearance drawn on a page is made in a scratch document of its
  // own: the standard font it falls back on is read once, not per document.
  const UString text(u"Wide W");
  PDFDoc first;
  // Loads the font once before the counter is noted, so any read by the threads would show as a
  // difference.
  const FieldTextFont a = FieldTextFont::Standard(first.GetSDFDoc(), "Times-BoldItalic");
  const UInt64 reads = FieldTextFont::ReadCount();
  // The result vectors get their full size before the threads start. Each thread writes only at
  // its own index, so no lock is needed and nothing is reallocated under them.
  std::vector<std::unique_ptr<PDFDoc>> docs(8);
  std::vector<double> widths(docs.size(), -1);
  std::vector<std::string> codes(docs.size());
  std::vector<SDF::Obj*> dicts(docs.size(), nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < docs.size(); ++i) docs[i] = std::make_unique<PDFDoc>();
  // The index is captured by value; by reference, a thread could see it after the loop has moved
  // on.
  for (size_t i = 0; i < docs.size(); ++i)
    threads.emplace_back([&, i] {
      const FieldTextFont font = FieldTextFont::Standard(docs[i]->GetSDFDoc(), "Times-BoldItalic");
      widths[i] = font.Width(text);
      codes[i] = font.Codes(text);
      dicts[i] = font.GetDict();
    });
  // The results may be read only once all threads have ended.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(FieldTextFont::ReadCount(), reads);

  // The shared measures are those of the font itself, and each document
  // still gets its own dictionary.
  Font own(a.GetDict());
  // "Wide W" has W twice, then i, d, e and one space. Font widths are in thousandths of the size,
  // so dividing by 1000 gives the width at size 1.
  const double expected = (own.GetWidth('W') * 2 + own.GetWidth('i') + own.GetWidth('d') + own.GetWidth('e') +
                           own.GetWidth(' ')) / 1000.0;
  EXPECT_DOUBLE_EQ(a.Width(text), expected);
  for (size_t i = 0; i < docs.size(); ++i) {
    EXPECT_DOUBLE_EQ(widths[i], expected);
    EXPECT_EQ(codes[i], "Wide W");
    ASSERT_NE(dicts[i], nullptr);
    EXPECT_EQ(dicts[i]->GetDoc(), docs[i]->GetSDFDoc());
    EXPECT_STREQ(dicts[i]->FindObj("BaseFont")->GetName(), "Times-BoldItalic");
  }
}

TEST_F(WidgetAppearanceTest, AFieldFontIsReadOnceWithinAScope) {
  auto doc = WidgetDoc("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (Hi)");
  SDF::Obj* w = formtest::ObjAt(*doc, 5);
  // Draws the same widget into two fresh scratch documents and returns how many font reads that
  // took. The count is a difference, as the counter runs on through the whole process.
  auto draw_twice = [&] {
    const UInt64 before = FieldTextFont::ReadCount();
    for (int i = 0; i < 2; ++i) {
      PDFDoc scratch;
      SDF::Obj* target = scratch.GetSDFDoc()->CreateIndirectStream("", 0);
      Annot(w).RefreshAppearance(true, target);
      EXPECT_NE(Content(target).find("(Hi) Tj"), std::string::npos);
    }
    return FieldTextFont::ReadCount() - before;
  };
  // Without a scope each appearance reads the font (once as the field's,
  // never again for its copy in the scratch document).
  EXPECT_EQ(draw_twice(), 2u);
  {
    // While the scope lives, a font of this document is kept after its first read: one read for
    // the first pair of drawings and none for the next.
    FieldFontScope scope(doc->GetSDFDoc());
    EXPECT_EQ(draw_twice(), 1u);
    EXPECT_EQ(draw_twice(), 0u);
    // A scope for another document leaves this one's fonts alone.
    PDFDoc other;
    FieldFontScope inner(other.GetSDFDoc());
    EXPECT_EQ(draw_twice(), 0u);
  }
  // The scope above has ended and its fonts with it. A scope for no document keeps nothing, so
  // each drawing reads the font again.
  FieldFontScope elsewhere(nullptr);
  EXPECT_EQ(draw_twice(), 2u);
}

TEST_F(WidgetAppearanceTest, ACompositeFieldFontIsNotReadForText) {
  // A composite DA font never shows the text (its codes are not the text's),
  // so the standard font writes it and the composite one is never opened
  // (opening it may load a predefined CMap).
  SDF::doctest::PdfBuilder b = formtest::FormFile("5 0 R");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>");
  b.Obj(4, "<< /Fields [5 0 R] /DR << /Font << /KozM 6 0 R >> >> >>");
  b.Obj(6, "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding /UniJIS-UCS2-H "
           "/DescendantFonts [7 0 R] >>");
  b.Obj(7, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>");
  b.Obj(5, "<< /Type /Annot /Subtype /Widget /P 3 0 R /T (f) /FT /Tx /Rect [0 0 100 20] "
           "/DA (/KozM 10 Tf 0 g) /V (Hi) >>");
  auto doc = formtest::OpenBytes(b.Build());
  PDFDoc scratch;
  SDF::Obj* target = scratch.GetSDFDoc()->CreateIndirectStream("", 0);
  Annot(formtest::ObjAt(*doc, 5)).RefreshAppearance(true, target);
  EXPECT_NE(Content(target).find("(Hi) Tj"), std::string::npos) << Content(target);
  SDF::Obj* fonts = target->FindObj("Resources")->FindObj("Font");
  ASSERT_TRUE(SDF::Obj::IsDict(fonts));
  // The fallback is Helvetica, although the field's /DA names the composite font.
  EXPECT_STREQ(fonts->DictBegin()->second->FindObj("BaseFont")->GetName(), "Helvetica");
  SDF::SharedResourceLink link;
  // Opening a font leaves an entry for it among the shared resources. Finding none for object 6
  // shows that it was not opened, which the drawn text alone could not prove.
  EXPECT_FALSE(SDF::FindSharedResource(formtest::ObjAt(*doc, 6), link)) << "the composite font was opened";
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
