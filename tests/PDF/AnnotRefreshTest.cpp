// The appearance refresh of annotations: the driver and its options, scratch
// targets that leave the annotation alone, line endings, leaders and
// captions, rubber stamps and the rotation of appearances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Common/Exception.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Action.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Annot.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/Annots/FreeText.h"
#include "PDF/Annots/Line.h"
#include "PDF/Annots/Link.h"
#include "PDF/Annots/PolyLine.h"
#include "PDF/Annots/RubberStamp.h"
#include "PDF/Date.h"
#include "PDF/ElementBuilder.h"
#include "PDF/FieldRefresh.h"
#include "PDF/PDFDoc.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/DocTestSupport.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace PDF {
namespace {

// Fixture for tests on one annotation: Open builds a small document around it, Get returns a
// handle to it, and the static helpers read streams and rectangles back.
class AnnotRefreshTest : public LibraryCycleTest {
protected:
  // Page 3 holds annotation 5 with `body`; further objects from `extra`.
  PDFDoc& Open(const std::string& body, const std::map<UInt32, std::string>& extra = {}) {
    // Each call replaces the document of the call before, so object pointers and handles taken
    // earlier must not be used after it. Extra objects need numbers other than 1, 2, 3 and 5.
    SDF::doctest::PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R] >>");
    b.Obj(5, body);
    for (const auto& [num, text] : extra) b.Obj(num, text);
    m_bytes = b.Build();
    m_doc = std::make_unique<PDFDoc>(m_bytes.data(), m_bytes.size());
    return *m_doc;
  }
  // A new handle on object 5 each time, so a test reads what the document holds now and not what
  // an earlier handle saw.
  Annot Get() { return Annot(m_doc->GetSDFDoc()->GetObj(5)); }
  // Operators end in either line ending: read them as line feeds.
  static std::string Content(SDF::Obj* stream) {
    std::string text = SDF::savetest::Decoded(stream);
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
  }
  static Rect RectOf(SDF::Obj* arr) {
    // Takes the four numbers in the order of the array, which must have at least four entries.
    return Rect(arr->GetAt(0)->GetNumber(), arr->GetAt(1)->GetNumber(), arr->GetAt(2)->GetNumber(),
                arr->GetAt(3)->GetNumber());
  }
  // The tolerance leaves room for coordinates that were rounded when written.
  static void ExpectRect(const Rect& r, double x1, double y1, double x2, double y2) {
    EXPECT_NEAR(r.x1, x1, 1e-3);
    EXPECT_NEAR(r.y1, y1, 1e-3);
    EXPECT_NEAR(r.x2, x2, 1e-3);
    EXPECT_NEAR(r.y2, y2, 1e-3);
  }

  // Declared before m_doc: members are destroyed in reverse order, so the document goes before the
  // buffer it was opened from.
  std::string m_bytes;
  std::unique_ptr<PDFDoc> m_doc;
};

// ---- Lines ----

TEST_F(AnnotRefreshTest, LineRectangleLeadersAndEndings) {
  // The given /Rect is a dummy; the refresh must work it out from /L and the width.
  Open("<< /Type /Annot /Subtype /Line /Rect [0 0 1 1] /L [0 0 100 0] /C [1 0 0] /BS << /W 1 >> >>");
  Get().RefreshAppearance();
  // Half the width of 1 is added above and below the line but nothing past its ends, hence -0.5 to
  // 0.5 in y and still 0 to 100 in x.
  ExpectRect(Get().GetRect(), 0, -0.5, 100, 0.5);
  const std::string plain = Content(Get().GetAppearance());
  EXPECT_NE(plain.find("0 0 m\n100 0 l\nS"), std::string::npos) << plain;

  // /LL moves the line off its points and /LLE carries the leader on in the same direction: with
  // -10 and 5 the line is drawn at y -10 and the leader reaches -15. With no extension both end at
  // 10.
  struct Leader {
    double ll, lle, line_y, reach_y;
  } leaders[] = {{10, 5, 10, 15}, {-10, 5, -10, -15}, {10, 0, 10, 10}};
  for (const Leader& c : leaders) {
    Open("<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 100 0] /C [0 0 1] /LL " + std::to_string(c.ll) +
         " /LLE " + std::to_string(c.lle) + " >>");
    Get().RefreshAppearance();
    const std::string text = Content(Get().GetAppearance());
    char line[64], leader[64];
    // %g writes whole numbers without decimals, as they stand in the content.
    std::snprintf(line, sizeof line, "0 %g m\n100 %g l", c.line_y, c.line_y);
    std::snprintf(leader, sizeof leader, "0 0 m\n0 %g l", c.reach_y);
    EXPECT_NE(text.find(line), std::string::npos) << c.ll << "\n" << text;
    EXPECT_NE(text.find(leader), std::string::npos) << c.ll << "\n" << text;
  }
}

TEST_F(AnnotRefreshTest, OpenArrowWingsAndPullInAlongEveryDirection) {
  Annots::ContentWriter w;
  // Draws only the ending at (100, 0), for a line that comes from (0, 0) with width 1.
  Annots::DrawLineEnding(w, Point(0, 0), Point(100, 0), 1, false, Annots::EndingStyle::kOpenArrow, false);
  // Three points: a wing, the tip, the other wing.
  double x1 = 0, y1 = 0, tx = 0, ty = 0, x2 = 0, y2 = 0;
  // A blank in the format matches any white space, so the writer's line endings do not matter. The
  // result is 6 only if all the numbers were read.
  ASSERT_EQ(std::sscanf(w.Text().c_str(), "%lf %lf m %lf %lf l %lf %lf l", &x1, &y1, &tx, &ty, &x2, &y2), 6)
      << w.Text();
  // The wings are 9 long and stand 30 degrees off the line: 9 * cos 30 is 4.5 * sqrt(3), about
  // 7.794, so they end at x 92.206 and 4.5 to either side.
  EXPECT_NEAR(x1, 100 - 4.5 * std::sqrt(3.0), 1e-3);
  EXPECT_NEAR(x2, 100 - 4.5 * std::sqrt(3.0), 1e-3);
  EXPECT_NEAR(std::fabs(y1), 4.5, 1e-3);
  // Which wing comes first is left open; the two must only lie on opposite sides.
  EXPECT_NEAR(y2, -y1, 1e-3);
  EXPECT_EQ(tx, 100);

  // A line going down-left is pulled in at both ends too.
  Point s(100, 100), e(0, 0);
  Annots::ShortenLineForEndings(s, e, 1, 0, Annots::EndingStyle::kSquare, Annots::EndingStyle::kSquare);
  // A pull of 1 along a diagonal is sqrt(0.5), about 0.707, on each axis: the start comes to
  // 99.293 and the end to 0.707. Both signs matter, as the line runs toward smaller x and y.
  EXPECT_NEAR(s.x, 100 - std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(e.y, std::sqrt(0.5), 1e-9);
  Point a(0, 0), b(5, 0);
  // With 3 and 2 passed for a line only 5 long, the start stays at 0 although it has a square
  // ending.
  Annots::ShortenLineForEndings(a, b, 3, 2, Annots::EndingStyle::kSquare, Annots::EndingStyle::kNone);
  EXPECT_EQ(a.x, 0);
}

// The generators' writer turns paths and state into elements for the
// element writer; text of its own in between may change the state, so what
// the next element sets is written again.
// A colour component too small for "%g" to write plainly came out as
// "1e-05", which a content reader takes for an unknown operator.
TEST_F(AnnotRefreshTest, IconColoursAreWrittenAsPlainNumbers) {
  // Each of these subtypes draws an icon in the annotation's colour.
  for (const char* subtype : {"/Text /Name /Comment", "/FileAttachment", "/Sound"}) {
    Open(std::string("<< /Subtype ") + subtype + " /Rect [0 0 20 20] /C [0.00001 0.5 1] >>");
    const std::optional<Annots::GeneratedAppearance> ap = Annots::GenerateAppearance(Get());
    ASSERT_TRUE(ap.has_value()) << subtype;
    // "%g" would write 0.00001 as "1e-05", which holds "e-0".
    EXPECT_EQ(ap->content.find("e-0"), std::string::npos) << subtype << ": " << ap->content;
    // The pattern starts after the red component, so the exact spelling of the small number is
    // left open.
    EXPECT_NE(ap->content.find(" 0.5 1 rg"), std::string::npos) << subtype << ": " << ap->content;
  }
}

TEST_F(AnnotRefreshTest, ContentWriterWritesElementsAndRestatesAfterOwnText) {
  Annots::ContentWriter w;
  Annot::Color red;
  red.count = 3;
  red.c[0] = 1;
  // This colour is set twice with raw text between. The same value would not need writing again,
  // but the raw "0 g" has changed the fill colour behind the writer's back.
  w.SetColor(red, false);
  w.Rect(0, 0, 10, 10);
  w.Op("f");
  w.Raw("BT 0 g ET\n");
  w.SetColor(red, false);
  w.Op("q");
  // Two operators handed over in one call must come out as two, each on its own line.
  w.Op("1 J 1 j");
  w.MoveTo(0, 0);
  w.LineTo(5, 5);
  w.LineTo(5, 0);
  // "b" closes, fills and strokes; it is expected back as "h" followed by "B".
  w.Op("b");
  w.Op("Q");
  w.Num(3);
  w.Op("Tz");
  // No line feed at the end on purpose: without a separator the "f" would run into the number that
  // follows.
  w.Raw("4 4 1 1 re f");
  w.SetLineWidth(2);
  std::string text = w.Text();
  std::replace(text.begin(), text.end(), '\r', '\n');
  const size_t first = text.find("1 0 0 rg\n0 0 10 10 re\nf\n");
  const size_t own = text.find("BT 0 g ET\n");
  // Searched from the raw text on, so the first colour setting cannot satisfy the check.
  const size_t again = text.find("1 0 0 rg", own);
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(own, std::string::npos) << text;
  EXPECT_LT(first, own);
  EXPECT_NE(again, std::string::npos) << text;
  EXPECT_NE(text.find("q\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1 J\n"), std::string::npos) << text;
  EXPECT_NE(text.find("1 j\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0 0 m\n5 5 l\n5 0 l\nh\nB\nQ\n3 Tz\n"), std::string::npos) << text;
  // Text of its own that ends in an operator is kept apart from what follows.
  EXPECT_NE(text.find("re f\n1 0 0 rg\n2 w\n"), std::string::npos) << text;
  ASSERT_TRUE(w.HasBox());
  // The first rectangle reaches 10 in both directions and the later path only 5, so the box ends
  // at 10.
  EXPECT_EQ(w.Box().x2, 10);
  EXPECT_EQ(w.Box().y2, 10);
}

TEST_F(AnnotRefreshTest, LineCaptionOnTop) {
  Open("<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 100 0] /C [0 0 1] /Cap true /CP /Top "
       "/CO [0 2] /BS << /W 1 >> /Contents (Hi) >>");
  Get().RefreshAppearance();
  SDF::Obj* ap = Get().GetAppearance();
  const std::string text = Content(ap);
  EXPECT_NE(text.find("(Hi) Tj"), std::string::npos);
  // The baseline lies 1.894 above the line (the caption is short and the
  // line thin).
  double a, b, c, d, h, v;
  const size_t tm = text.find(" Tm");
  ASSERT_NE(tm, std::string::npos);
  // The matrix stands on one line with its Tm operator; the search goes back to the line feed
  // before it and reads the six numbers from there. The last one is the vertical position.
  const size_t from = text.rfind('\n', tm);
  ASSERT_EQ(std::sscanf(text.c_str() + from + 1, "%lf %lf %lf %lf %lf %lf", &a, &b, &c, &d, &h, &v), 6);
  EXPECT_NEAR(v, 1.894, 1e-3);
  // The caption's font has to be listed in the appearance's own resources, or a viewer could not
  // resolve the name used by Tf.
  EXPECT_TRUE(SDF::Obj::IsDict(ap->FindObj("Resources")->FindObj("Font")));
}

// A caption beyond ASCII is written in a font made to cover it, not as
// escaped bytes in Helvetica.
TEST_F(AnnotRefreshTest, LineCaptionGetsAFontThatCoversItsText) {
  // "Ωmega Жук" as UTF-16BE.
  Open("<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 200 0] /C [0 0 1] /Cap true /CP /Top "
       "/BS << /W 1 >> /Contents <FEFF03A9006D006500670061002004160443043A> >>");
  Get().RefreshAppearance();
  SDF::Obj* ap = Get().GetAppearance();
  ASSERT_NE(ap, nullptr);
  const std::string text = Content(ap);
  // The same hex digits as in /Contents but without the FEFF byte order mark: each character is
  // written as its two-byte UTF-16 code.
  EXPECT_NE(text.find("<03A9006D006500670061002004160443043A> Tj"), std::string::npos) << text;
  EXPECT_EQ(text.find("U03A9"), std::string::npos) << text;
  SDF::Obj* f0 = ap->FindObj("Resources")->FindObj("Font")->FindObj("F0");
  ASSERT_NE(f0, nullptr) << text;
  {
    // The handle goes before the document does.
    Font font(f0);
    EXPECT_EQ(font.GetType(), Font::e_Type0);
    double total = 0;
    // The codes are the characters' UTF-16 values. The Latin m is among them, since the whole
    // caption goes into the one font.
    for (UInt32 code : {0x03A9u, 0x0416u, 0x0443u, 0x043Au, 0x006Du}) {
      SCOPED_TRACE(code);
      const FT::GlyphOutline* outline = font.GetGlyphOutline(code);
      ASSERT_NE(outline, nullptr);
      EXPECT_TRUE(outline->has_outline);
      total += font.GetWidth(code);
    }
    // An average of more than 300 for the five glyphs; widths of zero or missing entries would
    // fall below it.
    EXPECT_GT(total, 5 * 300);
  }
  // The tool is optional; where it is not installed this part is left out and the checks above
  // still count.
  if (std::system("pdftotext -v >/dev/null 2>&1") == 0) {
    // The saved subset holds the caption's glyphs: an outside reader finds
    // its text.
    const std::string path = SDF::savetest::TempPath("line-caption-beyond-ascii.pdf");
    SDF::savetest::WriteFile(path, SDF::savetest::SaveToString(*m_doc->GetSDFDoc(), 0));
    ASSERT_EQ(std::system(("pdftotext -enc UTF-8 '" + path + "' '" + path + ".txt'").c_str()), 0);
    const std::string read = SDF::savetest::ReadFile(path + ".txt");
    EXPECT_NE(read.find("\u03A9mega \u0416\u0443\u043A"), std::string::npos) << read;
    // After a failure the files stay on disk to be looked at.
    if (!HasFailure()) for (const char* suffix : {"", ".txt"}) std::remove((path + suffix).c_str());
  }
  // The caption is measured in that font: the box spans it.
  const Rect box = RectOf(ap->FindObj("BBox"));
  // The caption makes the box taller than 9, where the bare line of width 1 would give about 1.
  EXPECT_GT(box.y2 - box.y1, 9);
  // ASCII captions keep Helvetica.
  Open("<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 100 0] /C [0 0 1] /Cap true /Contents (Hi) >>");
  Get().RefreshAppearance();
  EXPECT_NE(Content(Get().GetAppearance()).find("/Helv"), std::string::npos);
}

TEST_F(AnnotRefreshTest, BorderEffectEntries) {
  // One row per /BE value: what the three getters read from it, and in `used` the intensity that
  // IsCloudy hands out. Without /I a cloud reads 0 but is drawn with 2; a name in /I counts as
  // present and reads 0.
  struct Case {
    const char* be;
    int effect;
    bool has_intensity;
    double intensity, used;
  } cases[] = {
      {"<< /S /C >>", 1, false, 0, 2},          {"<< /S /C /I 0.2 >>", 1, true, 0.2, 0.2},
      {"<< /S /C /I /Big >>", 1, true, 0, 0},   {"<< /S /S /I 1 >>", 0, true, 1, -1},
      {"(not a dictionary)", 0, false, 0, -1},  {"<< /I 1 >>", 0, true, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.be);
    Open(std::string("<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BE ") + c.be + " >>");
    EXPECT_EQ(Annots::GetBorderEffect(Get()), c.effect);
    EXPECT_EQ(Annots::HasBorderEffectIntensity(Get()), c.has_intensity);
    EXPECT_DOUBLE_EQ(Annots::GetBorderEffectIntensity(Get()), c.intensity);
    // Starts at -1 so the rows without clouds can show that IsCloudy leaves the variable alone.
    double used = -1;
    EXPECT_EQ(Annots::IsCloudy(Get(), used), c.effect == 1);
    EXPECT_DOUBLE_EQ(used, c.used);
  }
  // A rectangle given with its corners swapped draws the same clouds.
  Annots::ContentWriter a, b;
  // Equal text means that the corners are put in order before the first arc is placed.
  Annots::DrawCloudyRect(a, Rect(0, 0, 100, 50), 2);
  Annots::DrawCloudyRect(b, Rect(100, 50, 0, 0), 2);
  a.Op("S");
  b.Op("S");
  EXPECT_EQ(a.Text(), b.Text());
  EXPECT_FALSE(a.Text().empty());
}

// Box paths and border effects drawn on an element builder, as a caller
// that writes elements rather than appearance text uses them.
TEST(AnnotBoxPaths, BoxAndRectanglePathsOnAnElementBuilder) {
  // Copy the segment codes and the coordinates out of the element. Compared with the written
  // operators, 2 is a line and 3 a curve; 5 stands for a rectangle, whose four numbers are x, y,
  // width and height.
  auto ops = [](Element& e) { return std::vector<UInt8>(e.GetPathTypes(), e.GetPathTypes() + e.GetPathTypesCount()); };
  auto points = [](Element& e) { return std::vector<double>(e.GetPathPoints(), e.GetPathPoints() + e.GetPointCount()); };
  const std::vector<UInt8> rect_op{5};
  // Rounding needs both the option and two radii that are not tiny: 2 with 0.09 is still a plain
  // rectangle.
  struct Case {
    const char* name;
    bool rounded_option;
    double hr, vr;
    bool rounded;
  } cases[] = {
      {"rounded corners asked, radii 2", true, 2, 2, true},
      {"rounded corners asked, radii 0.05", true, 0.05, 0.05, false},
      {"one radius under 0.1", true, 2, 0.09, false},
      {"rounded corners not asked", false, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementBuilder builder;
    RefreshAppearanceOptions options;
    options.SetUseRoundedCorners(c.rounded_option);
    Annot::BorderStyle style(Annot::BorderStyle::e_solid, 1, c.hr, c.vr);
    Element& box = Annots::MakeBoxPath(Rect(10, 20, 110, 70), style, builder, options);
    const std::vector<UInt8> got = ops(box);
    if (c.rounded) {
      // One curve for each corner, after an opening move.
      EXPECT_EQ(std::count(got.begin(), got.end(), UInt8(3)), 4);
      EXPECT_EQ(got.front(), 1);
    } else {
      EXPECT_EQ(got, rect_op);
      // The corners (10, 20) and (110, 70) become an origin with a width of 100 and a height of
      // 50.
      EXPECT_EQ(points(box), (std::vector<double>{10, 20, 100, 50}));
    }
  }
  ElementBuilder builder;
  RefreshAppearanceOptions options;
  const Annot::BorderStyle style;
  // This variant takes width and height, not a second corner, so its numbers pass through
  // unchanged.
  EXPECT_EQ(points(Annots::MakeBoxPathXYWH(10, 20, 30, 40, style, builder, options)),
            (std::vector<double>{10, 20, 30, 40}));
  // The rectangle path normalises the corners; the box path keeps them.
  EXPECT_EQ(points(Annots::MakeRectPath(builder, Rect(110, 70, 10, 20))), (std::vector<double>{10, 20, 100, 50}));
  // 10 - 110 is -100 and 20 - 70 is -50: the swapped corners turn into negative sizes.
  EXPECT_EQ(points(Annots::MakeBoxPath(Rect(110, 70, 10, 20), style, builder, options)),
            (std::vector<double>{110, 70, -100, -50}));

  // Clouds and the plain polygon through the builder's path: the same
  // segments as in appearance text.
  for (const double intensity : {2.0, 0.19}) {
    SCOPED_TRACE(intensity);
    ElementBuilder cloud;
    cloud.GetImpl().NullifyCurrentElement();
    Annots::ElementPathSink sink(cloud.GetImpl());
    Annots::DrawCloudyRect(sink, Rect(0, 0, 100, 50), intensity);
    Annots::ContentWriter text;
    Annots::DrawCloudyRect(text, Rect(0, 0, 100, 50), intensity);
    text.Op("S");
    const std::vector<UInt8> got = ops(cloud.GetImpl());
    const std::string written = text.Text();
    // In the written text each curve is one letter c and each line one letter l, so counting
    // letters counts segments.
    EXPECT_EQ(std::count(got.begin(), got.end(), UInt8(3)), std::count(written.begin(), written.end(), 'c'));
    EXPECT_EQ(std::count(got.begin(), got.end(), UInt8(2)), std::count(written.begin(), written.end(), 'l'));
    EXPECT_GT(got.size(), 4u);
    if (intensity < 0.2) {
      // A move and four lines, with no curve among them.
      EXPECT_EQ(got, (std::vector<UInt8>{1, 2, 2, 2, 2}));
    }
  }
  ElementBuilder few;
  few.GetImpl().NullifyCurrentElement();
  Annots::ElementPathSink few_sink(few.GetImpl());
  // Two vertices enclose nothing, so no segment is added.
  Annots::DrawPolygon(few_sink, {{0, 0}, {1, 1}});
  EXPECT_EQ(few.GetImpl().GetPathTypesCount(), 0);
}

// Square and polygon appearances take their outlines from the shared box
// and polygon builders: the plain square is the rectangle inset by half
// the border, the plain polygon its vertices, a cloudy square a closed
// cloud of curves; a box path put into appearance text keeps its segments.
TEST_F(AnnotRefreshTest, ShapeOutlinesComeFromTheSharedPathBuilders) {
  // `expected` must stand in the content and `absent` must not. A border of 4 insets the square
  // 20..140 by 20..120 by 2 on each side, which gives 22 22 116 96. The plain free text has no
  // such inset, so its background fills the full 120 by 100.
  struct Case {
    const char* name;
    const char* body;
    const char* expected;  // in the content
    const char* absent;    // not in the content (null: no check)
  } cases[] = {
      {"plain square", "<< /Type /Annot /Subtype /Square /Rect [20 20 140 120] /C [0 1 0] /BS << /W 4 >> >>",
       "22 22 116 96 re\n", " c\n"},
      {"plain polygon",
       "<< /Type /Annot /Subtype /Polygon /Rect [0 0 300 300] /Vertices [10 10 90 10 50 80] /C [0 0 1] >>",
       "10 10 m\n90 10 l\n50 80 l\nh\n", " c\n"},
      {"cloudy square",
       "<< /Type /Annot /Subtype /Square /Rect [20 20 140 120] /C [1 0 0] /BE << /S /C /I 1 >> >>", " c\n",
       " re\n"},
      {"plain free text", "<< /Type /Annot /Subtype /FreeText /Rect [20 20 140 120] /C [1 1 0] /DA (0 g /Helv 10 Tf) >>",
       "20 20 120 100 re\nf\n", " c\n"},
      {"cloudy free text",
       "<< /Type /Annot /Subtype /FreeText /Rect [20 20 140 120] /RD [5 5 5 5] /C [1 1 0] /DA (0 g /Helv 10 Tf) "
       "/BE << /S /C /I 1 >> >>",
       " c\n", " re\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.body);
    Get().RefreshAppearance();
    const std::string text = Content(Get().GetAppearance());
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    if (c.absent) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
    // Clouds inside the inner rectangle's margin stay within the box.
    if (std::string(c.name) == "cloudy free text") {
      ExpectRect(RectOf(Get().GetAppearance()->FindObj("BBox")), 20, 20, 140, 120);
      ExpectRect(Get().GetRect(), 20, 20, 140, 120);
    }
  }

  // A box path (rounded corners wider than half the box are held to it)
  // written as appearance text.
  ElementBuilder builder;
  RefreshAppearanceOptions options;
  options.SetUseRoundedCorners(true);
  // Radii of 30 do not fit a box of 40 by 20; held to half of each side they become 20 and 10.
  const Annot::BorderStyle style(Annot::BorderStyle::e_solid, 1, 30, 30);
  Element& box = Annots::MakeBoxPath(Rect(0, 0, 40, 20), style, builder, options);
  Annots::ContentWriter w;
  // AppendPath takes over the element's segments and also extends the writer's box, which the
  // checks below read.
  w.AppendPath(box);
  w.Op("S");
  const std::string text = w.Text();
  // The four corner curves survive the way from element to text.
  EXPECT_EQ(std::count(text.begin(), text.end(), 'c'), 4) << text;
  ASSERT_TRUE(w.HasBox());
  EXPECT_NEAR(w.Box().x1, 0, 1e-6);
  EXPECT_NEAR(w.Box().x2, 40, 1e-6);
  EXPECT_NEAR(w.Box().y1, 0, 1e-6);
  EXPECT_NEAR(w.Box().y2, 20, 1e-6) << "corners held to half the box stay inside it";
  Annots::ContentWriter plain;
  // Default options do not ask for rounding, so the radii of 30 in the shared style have no effect
  // and "re" is written.
  RefreshAppearanceOptions square;
  plain.AppendPath(Annots::MakeBoxPath(Rect(5, 6, 25, 16), style, builder, square));
  plain.Op("f");
  std::string filled = plain.Text();
  std::replace(filled.begin(), filled.end(), '\r', '\n');
  EXPECT_NE(filled.find("5 6 20 10 re\nf"), std::string::npos) << filled;
}

TEST(TextBoxLayout, RotationsPaddingAndNarrowBoxes) {
  // The inner box is 1.5 smaller on each side: 100 x 40 becomes 97 x 37. At 90 and 270 degrees
  // width and height change places and the origin moves to another corner; a and b are the cosine
  // and sine of the turn. add_size adds the font size of 10 to the height and lowers the origin by
  // as much, 23.5 to 13.5.
  struct Case {
    double rotation;
    bool add_size, narrow;
    int alignment;
    double width, height, h, v, a, b;
  } cases[] = {
      // 100 x 40 at (10, 20), border 1, size 10: the box keeps its inner 97 x 37.
      {0, false, false, 0, 97, 37, 11.5, 23.5, 1, 0},
      {0, true, false, 0, 97, 47, 11.5, 13.5, 1, 0},
      {90, false, false, 0, 37, 97, 11.5 + 97, 21.5, 0, 1},
      {180, false, false, 0, 97, 37, 11.5 + 97, 21.5 + 37, -1, 0},
      {270, false, false, 0, 37, 97, 11.5, 21.5 + 37, 0, -1},
      {0, false, true, 2, 102, 37, 6.5, 23.5, 1, 0},
      {0, false, true, 3, 102, 37, 9, 23.5, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rotation << " " << c.narrow << " " << c.alignment);
    // A narrow box gets 5 more width, 97 to 102. Alignment 2 moves the origin left by all of it,
    // 11.5 to 6.5, which keeps the right edge in place; alignment 3 moves it by half, to 9, which
    // keeps the centre.
    const Annots::TextBoxLayout t =
        Annots::LayoutTextBox(Rect(10, 20, 110, 60), c.rotation, 1, 10, c.add_size, c.alignment, c.narrow);
    EXPECT_NEAR(t.width, c.width, 1e-9);
    EXPECT_NEAR(t.height, c.height, 1e-9);
    EXPECT_NEAR(t.matrix.h, c.h, 1e-9);
    EXPECT_NEAR(t.matrix.v, c.v, 1e-9);
    EXPECT_NEAR(t.matrix.a, c.a, 1e-9);
    EXPECT_NEAR(t.matrix.b, c.b, 1e-9);
  }
  // Text too tall for the box widens it as a narrow one.
  const Annots::TextBoxLayout low = Annots::LayoutTextBox(Rect(0, 0, 100, 15), 0, 0, 10, false, 0, false);
  // The box is 15 high for a size of 10, and 100 becomes 105 although `narrow` is not set.
  EXPECT_NEAR(low.width, 105, 1e-9);
}

// ---- Stamps ----

TEST_F(AnnotRefreshTest, StampsDrawTheirNameInTheirColours) {
  // No /Name is given, so the stamp falls back to the DRAFT caption.
  Open("<< /Subtype /Stamp /Rect [100 100 200 110] >>");
  Get().RefreshAppearance();
  const std::string text = Content(Get().GetAppearance());
  EXPECT_NE(text.find("(DRAFT) Tj"), std::string::npos);
  EXPECT_NE(text.find("1 0 0 rg"), std::string::npos) << text;
  EXPECT_NE(text.find("1 0.588235 0.705882 rg"), std::string::npos) << text;
  // 10 high grows to 15, upwards.
  ExpectRect(Get().GetRect(), 100, 100, 200, 115);

  // The caption comes from the icon name: a blank goes before each inner capital, then the letters
  // are raised.
  EXPECT_EQ(Annots::RubberStamp::CaptionOf("NotForPublicRelease"), "NOT FOR PUBLIC RELEASE");
  Open("<< /Subtype /Stamp /Name /NotForPublicRelease /Rect [0 0 60 40] >>");
  Get().RefreshAppearance();
  // The long caption does not fit the 60 given, so the rectangle is widened to 110.
  EXPECT_NEAR(Get().GetRect().Width(), 110, 1e-6);
  // A stamp without /Name whose appearance is a picture of its own keeps it.
  Open("<< /Subtype /Stamp /Rect [0 0 100 40] /AP << /N 9 0 R >> >>",
       {{9, "<< /Subtype /Form /BBox [0 0 100 40] /Length 3 >>\nstream\npic\nendstream"}});
  Get().RefreshAppearance();
  // The stream is still the three bytes put in, so nothing was drawn over it.
  EXPECT_EQ(Content(Get().GetAppearance()), "pic");
  // A name that is not one of the standard icons still gets a caption, split in the same way, and
  // a colour of its own.
  Open("<< /Subtype /Stamp /Name /MyOwnStamp /Rect [0 0 100 40] >>");
  Get().RefreshAppearance();
  const std::string custom = Content(Get().GetAppearance());
  EXPECT_NE(custom.find("(MY OWN STAMP) Tj"), std::string::npos);
  EXPECT_NE(custom.find("0.15 0.5 0 rg"), std::string::npos);
}

TEST_F(AnnotRefreshTest, RotationOfAnAppearance) {
  Open("<< /Subtype /Stamp /Name /Custom /Rect [100 100 200 150] /AP << /N 9 0 R >> >>",
       {{9, "<< /Subtype /Form /BBox [0 0 100 50] /Length 0 >>\nstream\n\nendstream"}});
  // The rectangle of 100 x 50 has its centre at (150, 125). A quarter turn keeps the centre and
  // swaps the sides, so x runs from 125 to 175 and y from 75 to 175.
  Get().RotateAppearance(90);
  ExpectRect(Get().GetRect(), 125, 75, 175, 175);
  SDF::Obj* ap = Get().GetAppearance();
  const Rect box = RectOf(ap->FindObj("BBox"));
  Common::Matrix2D m = Get().GetAppearanceMatrix();
  double x = box.x2, y = box.y2;
  m.TransformPoint(x, y);
  // /BBox itself is not rewritten to the new shape; the matrix has to turn it and also shift it
  // back, so that the turned box starts at the origin as 50 x 100.
  const Rect turned = box.GetTransformedBBox(m);
  ExpectRect(turned, 0, 0, 50, 100);

  // -270 is the same turn.
  Open("<< /Subtype /Stamp /Name /Custom /Rect [100 100 200 150] /AP << /N 9 0 R >> >>",
       {{9, "<< /Subtype /Form /BBox [0 0 100 50] /Length 0 >>\nstream\n\nendstream"}});
  Get().RotateAppearance(-270);
  ExpectRect(Get().GetRect(), 125, 75, 175, 175);

  // A box without area cannot be turned; the appearance stays.
  Open("<< /Subtype /Stamp /Name /Custom /Rect [100 100 200 150] /AP << /N 9 0 R >> >>",
       {{9, "<< /Subtype /Form /BBox [0 0 0 50] /Length 0 >>\nstream\n\nendstream"}});
  // The box is 0 wide. The refusal must come before anything is written: the checks below find
  // neither a matrix nor a changed rectangle.
  EXPECT_THROW(Get().RotateAppearance(90), Common::Exception);
  EXPECT_EQ(Get().GetAppearance()->FindObj("Matrix"), nullptr);
  ExpectRect(Get().GetRect(), 100, 100, 200, 150);

  // Nothing to turn and nothing to draw.
  Open("<< /Subtype /Movie /Rect [0 0 10 10] >>");
  // This annotation has no appearance, and none can be generated for its subtype.
  EXPECT_THROW(Get().RotateAppearance(90), Common::Exception);
}

// ---- The driver ----

TEST_F(AnnotRefreshTest, ScratchTargetsLeaveTheAnnotationAlone) {
  Open("<< /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] /BS << /W 4 >> >>");
  // The target stream belongs to a second document, so the drawing must not rely on the
  // annotation's own document for its place.
  PDFDoc scratch;
  SDF::Obj* target = scratch.GetSDFDoc()->CreateIndirectStream("", 0);
  Get().RefreshAppearance(true, target);
  // With a target given, the annotation gets no /AP and keeps its rectangle; the content and the
  // /BBox go to the target.
  EXPECT_EQ(Get().GetSDFObj()->FindObj("AP"), nullptr);
  ExpectRect(Get().GetRect(), 10, 10, 50, 50);
  EXPECT_NE(Content(target).find(" re"), std::string::npos);
  EXPECT_TRUE(SDF::Obj::IsArray(target->FindObj("BBox")));
}

TEST_F(AnnotRefreshTest, DocumentRefreshHonoursRefreshExisting) {
  // The old appearance holds the word "old", so one look at the content tells whether it was
  // replaced.
  const std::map<UInt32, std::string> old = {
      {9, "<< /Subtype /Form /BBox [0 0 40 40] /Length 3 >>\nstream\nold\nendstream"}};
  const std::string square = "<< /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] /AP << /N 9 0 R >> >>";
  PDFDoc& doc = Open(square, old);
  // Null options behave like RefreshExisting switched off: an appearance that is already there is
  // kept. Only the third run, with the option on, draws anew.
  doc.RefreshAnnotAppearances(nullptr);
  EXPECT_EQ(Content(Get().GetAppearance()), "old");
  RefreshAppearanceOptions keep;
  keep.SetRefreshExisting(false);
  doc.RefreshAnnotAppearances(&keep);
  EXPECT_EQ(Content(Get().GetAppearance()), "old");
  RefreshAppearanceOptions all;
  all.SetRefreshExisting(true);
  doc.RefreshAnnotAppearances(&all);
  EXPECT_NE(Content(Get().GetAppearance()), "old");

  // Pages whose /Annots are no array, and entries that are no dictionaries.
  SDF::doctest::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots 7 >>");
  b.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [null 3 5 0 R] >>");
  b.Obj(5, "<< /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] >>");
  const std::string bytes = b.Build();
  PDFDoc mixed(bytes.data(), bytes.size());
  mixed.RefreshAnnotAppearances(nullptr);
  // Annotation 5 had no appearance, so it is drawn even with null options.
  EXPECT_TRUE(SDF::Obj::IsStream(Annot(mixed.GetSDFDoc()->GetObj(5)).GetAppearance()));
}

TEST(ActionChainTest, NextLinksAreCountedOnceEvenOnALoop) {
  SDF::doctest::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // /Next may hold one action or an array of them. The chain runs from 5 to 6, from there to 7 and
  // 8, and from 8 back to 5.
  b.Obj(5, "<< /S /URI /Next 6 0 R >>");
  b.Obj(6, "<< /S /URI /Next [7 0 R 8 0 R] >>");
  b.Obj(7, "<< /S /URI >>");
  b.Obj(8, "<< /S /URI /Next 5 0 R >>");  // back to the first
  const std::string bytes = b.Build();
  PDFDoc doc(bytes.data(), bytes.size());
  // The first action is not counted: 6, 7 and 8 make 3, and the link back to 5 adds nothing and
  // must not go round again.
  EXPECT_EQ(ActionChainLength(doc.GetSDFDoc()->GetObj(5)), 3);
  EXPECT_EQ(ActionChainLength(doc.GetSDFDoc()->GetObj(7)), 0);
  // A null action is accepted and has no chain.
  EXPECT_EQ(ActionChainLength(nullptr), 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AnnotSetterTest : public AnnotRefreshTest {};

// Something that is not an array gives an empty list, so a wrong type fails the comparison. The
// elements themselves must be numbers.
std::vector<double> Numbers(SDF::Obj* arr) {
  std::vector<double> out;
  for (int i = 0; SDF::Obj::IsArray(arr) && i < arr->Size(); ++i) out.push_back(arr->GetAt(i)->GetNumber());
  return out;
}

TEST_F(AnnotSetterTest, TheSettersWriteTheirKeys) {
  Open("<< /Subtype /Square /Rect [10 10 20 20] /C [0 0 0 1] /F 4.7 >>");
  Annot a = Get();
  SDF::Obj* d = a.GetSDFObj();
  Annot::Color c;
  c.c[0] = 1;
  // The count passed here decides how many components are written: three replace the four of the
  // old /C, and a count of 0 removes the key.
  a.SetColor(c, 3);
  EXPECT_EQ(Numbers(d->FindObj("C")), (std::vector<double>{1, 0, 0}));
  a.SetColor(c, 0);
  EXPECT_EQ(d->FindObj("C"), nullptr);
  a.SetFlag(2, true);
  // /F was 4.7, which is taken as 4; bit 2 has the value 4 and was already set, so the whole
  // number 4 is written.
  EXPECT_EQ(d->FindObj("F")->GetNumber(), 4);
  // Flag numbers outside the range are refused, at both ends.
  EXPECT_THROW(a.SetFlag(10, true), Common::Exception);
  EXPECT_THROW(a.SetFlag(-1, true), Common::Exception);
  a.SetRotation(45);
  EXPECT_EQ(d->FindObj("Rotate")->GetNumber(), 45);
  a.SetRotation(0);
  // A rotation of 0 is the default, so the key is removed and not written as 0.
  EXPECT_EQ(d->FindObj("Rotate"), nullptr);
  Annot::BorderStyle plain(0, 2, 0, 0);
  a.SetBorderStyle(plain);
  // The order in /Border is the two corner radii, then the width.
  EXPECT_EQ(Numbers(d->FindObj("Border")), (std::vector<double>{0, 0, 2}));
  EXPECT_EQ(d->FindObj("BS")->FindObj("D"), nullptr);
  Annot::BorderStyle dashed(1, 1, 0, 0);
  dashed.dash = {3, 2};
  a.SetBorderStyle(dashed);
  EXPECT_STREQ(d->FindObj("BS")->FindObj("S")->GetName(), "D");
  // The dash pattern is written twice: as the fourth entry of /Border and in /BS, whose style
  // becomes D.
  EXPECT_EQ(d->FindObj("Border")->Size(), 4);
  // The rectangle grows to hold the content, from 10..20 to 10..30 in x, and /RD records the
  // distances left, bottom, right and top: 12 - 10, 12 - 10, 30 - 30 and 20 - 18.
  a.SetContentRect(Rect(12, 12, 30, 18));
  ExpectRect(a.GetRect(), 10, 10, 30, 20);
  EXPECT_EQ(Numbers(d->FindObj("RD")), (std::vector<double>{2, 2, 0, 2}));
  a.SetContents("h\xC3\xA9");
  // A character beyond ASCII comes back as the same UTF-8 bytes.
  EXPECT_EQ(a.GetContents(), "h\xC3\xA9");

  Date date(2024, 3, 5, 14, 7, 9);
  // The counter tells apart changes that carry the same date: absent after the first, then 1 and
  // 2. A different date removes it.
  a.SetDate(date);
  EXPECT_EQ(d->FindObj("__kyvVersion"), nullptr);
  a.SetDate(date);
  EXPECT_EQ(d->FindObj("__kyvVersion")->GetNumber(), 1);
  a.SetDate(date);
  EXPECT_EQ(d->FindObj("__kyvVersion")->GetNumber(), 2);
  Date later(2025, 1, 1, 0, 0, 0);
  a.SetDate(later);
  EXPECT_EQ(d->FindObj("__kyvVersion"), nullptr);

  // A setter on an empty handle throws.
  EXPECT_THROW(Annot(nullptr).SetContents("x"), Common::Exception);
}

TEST_F(AnnotSetterTest, WidgetRotationAndLinePointsAndAppearanceStates) {
  Open("<< /Subtype /Widget /Rect [0 0 10 10] /MK << /R 90 >> >>");
  // A widget keeps its rotation in /MK under /R and not in /Rotate; 0 removes the entry there as
  // well.
  Get().SetRotation(0);
  EXPECT_EQ(Get().GetSDFObj()->FindObj("MK")->FindObj("R"), nullptr);

  Open("<< /Subtype /Line /Rect [0 0 2 2] /L [1 2] >>");
  Annots::Line line(Get().GetSDFObj());
  line.SetEndPoint(Point(30, 40));
  // /L held only a start point; it is kept, the end is added behind it and the rectangle grows to
  // reach (30, 40).
  EXPECT_EQ(Numbers(Get().GetSDFObj()->FindObj("L")), (std::vector<double>{1, 2, 30, 40}));
  ExpectRect(Get().GetRect(), 0, 0, 30, 40);
  Open("<< /Subtype /Line /Rect [0 0 2 2] >>");
  Annots::Line(Get().GetSDFObj()).SetEndPoint(Point(5, 6));
  // Without /L the start is filled in as 0 0.
  EXPECT_EQ(Numbers(Get().GetSDFObj()->FindObj("L")), (std::vector<double>{0, 0, 5, 6}));

  Open("<< /Subtype /Widget /Rect [0 0 10 10] /AP << /N 9 0 R >> >>",
       {{9, "<< /Length 0 >>\nstream\n\nendstream"}});
  SDF::Obj* s = m_doc->GetSDFDoc()->CreateIndirectStream("", 0);
  // /N is a stream here and not a dictionary of states, so the state name does not turn it into
  // one.
  Get().SetAppearance(s, Annot::e_normal, "Yes");
  EXPECT_TRUE(SDF::Obj::IsStream(Get().GetSDFObj()->FindObj("AP")->FindObj("N")));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// The fixture under another suite name, for tests of ChangeRect.
class ChangeRectTest : public AnnotRefreshTest {};

TEST_F(ChangeRectTest, GeometryFollowsTheRectangle) {
  Open("<< /Subtype /Square /Rect [0 0 100 100] /RD [10 10 10 10] >>");
  // The width doubles and the height stays, so the side margins of /RD go from 10 to 20 while the
  // lower one remains 10.
  Get().ChangeRect(Rect(0, 0, 200, 100));
  ExpectRect(Get().GetRect(), 0, 0, 200, 100);
  SDF::Obj* rd = Get().GetSDFObj()->FindObj("RD");
  EXPECT_DOUBLE_EQ(rd->GetAt(0)->GetNumber(), 20);
  EXPECT_DOUBLE_EQ(rd->GetAt(1)->GetNumber(), 10);

  Open("<< /Subtype /Line /Rect [0 0 100 100] /L [10 10 90 90] >>");
  // Points scale with the rectangle on both axes: 10 becomes 20 and 90 becomes 180.
  Get().ChangeRect(Rect(0, 0, 200, 200));
  SDF::Obj* l = Get().GetSDFObj()->FindObj("L");
  EXPECT_DOUBLE_EQ(l->GetAt(0)->GetNumber(), 20);
  EXPECT_DOUBLE_EQ(l->GetAt(3)->GetNumber(), 180);

  Open("<< /Subtype /PolyLine /Rect [0 0 100 100] /BS << /W 4 >> /Vertices [0 0 100 100] >>");
  Get().ChangeRect(Rect(0, 0, 100, 3));
  // A border of 4 has no room in a height of 3 and drops to 0.
  EXPECT_EQ(Get().GetBorderStyle().width, 0);

  Open("<< /Subtype /Link /Rect [0 0 10 10] >>");
  Get().ChangeRect(Rect(5, 5, 20, 20));
  ExpectRect(Get().GetRect(), 5, 5, 20, 20);
  // A link without /QuadPoints does not get any, unlike the highlight below.
  EXPECT_EQ(Get().GetSDFObj()->FindObj("QuadPoints"), nullptr);

  Open("<< /Subtype /Highlight /Rect [0 0 10 10] >>");
  Get().ChangeRect(Rect(0, 0, 20, 20));
  SDF::Obj* q = Get().GetSDFObj()->FindObj("QuadPoints");
  ASSERT_TRUE(SDF::Obj::IsArray(q));
  // One quadrilateral is four points, or eight numbers; the second is the y of the first point,
  // which lies on the new top edge.
  EXPECT_EQ(q->Size(), 8);
  EXPECT_DOUBLE_EQ(q->GetAt(1)->GetNumber(), 20);

  // An old rectangle without area leaves the points where they are.
  Open("<< /Subtype /Line /Rect [0 0 0 100] /L [0 10 0 90] >>");
  Get().ChangeRect(Rect(0, 0, 50, 50));
  // The old width is 0, so there is no factor to scale by; even the y values, which could be
  // scaled, stay.
  EXPECT_DOUBLE_EQ(Get().GetSDFObj()->FindObj("L")->GetAt(3)->GetNumber(), 90);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Free text beyond the standard Latin encoding ("Ωmega Жук 漢字") is written
// in a font made to cover it, each character a UTF-16 code, not as '?'.
TEST_F(AnnotRefreshTest, FreeTextBeyondLatinGetsAFontThatCoversIt) {
  Open("<< /Subtype /FreeText /Rect [20 20 280 120] /DA (0 0 1 rg /Helv 14 Tf) "
       "/Contents <FEFF03A9006D006500670061002004160443043A00206F225B57> >>");
  Get().RefreshAppearance();
  SDF::Obj* ap = Get().GetAppearance();
  ASSERT_NE(ap, nullptr);
  const std::string text = Content(ap);
  EXPECT_NE(text.find("<03A9006D006500670061002004160443043A00206F225B57> Tj"), std::string::npos) << text;
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  // The size comes from /DA, but its font name gives way to that of the new font.
  EXPECT_NE(text.find("/F0 14 Tf"), std::string::npos) << text;
  SDF::Obj* f0 = ap->FindObj("Resources")->FindObj("Font")->FindObj("F0");
  ASSERT_NE(f0, nullptr) << text;
  EXPECT_NE(f0->FindObj("ToUnicode"), nullptr) << "the page's text must read back";
  {
    // The handle goes before the document does.
    Font font(f0);
    // One Greek, one Cyrillic and two Chinese characters, so the one font has to cover all three
    // scripts.
    for (UInt32 code : {0x03A9u, 0x0416u, 0x6F22u, 0x5B57u}) {
      SCOPED_TRACE(code);
      const FT::GlyphOutline* outline = font.GetGlyphOutline(code);
      ASSERT_NE(outline, nullptr);
      EXPECT_TRUE(outline->has_outline);
    }
  }

  if (std::system("pdftotext -v >/dev/null 2>&1") == 0) {
    // An outside reader finds the text behind the glyphs.
    const std::string path = SDF::savetest::TempPath("free-text-beyond-latin.pdf");
    SDF::savetest::WriteFile(path, SDF::savetest::SaveToString(*m_doc->GetSDFDoc(), 0));
    ASSERT_EQ(std::system(("pdftotext -enc UTF-8 '" + path + "' '" + path + ".txt'").c_str()), 0);
    const std::string read = SDF::savetest::ReadFile(path + ".txt");
    // The search text is UTF-8, which is the encoding asked for on the command line.
    EXPECT_NE(read.find("\u03A9mega \u0416\u0443\u043A \u6F22\u5B57"), std::string::npos) << read;
    if (!HasFailure()) for (const char* suffix : {"", ".txt"}) std::remove((path + suffix).c_str());
  }

  // Latin text keeps Helvetica, and a parenthesis is escaped.
  Open("<< /Subtype /FreeText /Rect [20 20 280 120] /DA (/Helv 10 Tf) /Contents (caf\351 \\(1\\)) >>");
  Get().RefreshAppearance();
  const std::string latin = Content(Get().GetAppearance());
  EXPECT_NE(latin.find("/Helv 10 Tf"), std::string::npos) << latin;
  // \351 is a single byte, the e with acute accent. The parentheses keep their backslashes, since
  // a bare closing one would end the string.
  EXPECT_NE(latin.find("(caf\351 \\(1\\)) Tj"), std::string::npos) << latin;
}

// Text is wrapped to the box: at spaces, and between the characters of
// scripts written without spaces; a word wider than the box is cut.
TEST_F(AnnotRefreshTest, FreeTextWrapsWordsAndUnspacedScripts) {
  // The box is 70 wide and the size 12. Sixteen Chinese characters, each one em wide, need 16 * 12
  // = 192, so three lines at least; the long word has no place to break and must be cut.
  struct Case {
    const char* name;
    const char* contents;
    size_t min_lines;
  } cases[] = {
      {"words", "(one two three four five six seven eight nine ten)", 3},
      {"CJK without spaces", "<FEFF6F225B576F225B576F225B576F225B576F225B576F225B576F225B576F225B57>", 3},
      {"one long word", "(abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz)", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(std::string("<< /Subtype /FreeText /Rect [0 0 70 200] /DA (/Helv 12 Tf) /Contents ") + c.contents + " >>");
    Get().RefreshAppearance();
    const std::string text = Content(Get().GetAppearance());
    size_t lines = 0;
    // Each line is shown by one Tj. Only a minimum is checked, as the exact number depends on the
    // font's widths.
    for (size_t at = text.find(" Tj"); at != std::string::npos; at = text.find(" Tj", at + 1)) ++lines;
    EXPECT_GE(lines, c.min_lines) << text;
  }
}

// Rich text: each paragraph in the style in force where it begins; /TextColor
// wins over the appearance string's colour.
TEST_F(AnnotRefreshTest, FreeTextRichTextByParagraph) {
  Open("<< /Subtype /FreeText /Rect [0 0 200 200] /DA (0 g /Helv 10 Tf) "
       "/RC (<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p style=\"font-size:20pt;"
       "color:#FF0000\">Big &amp; red</p><p>Plain</p></body>) /Contents (ignored) >>");
  Get().RefreshAppearance();
  const std::string text = Content(Get().GetAppearance());
  const size_t big = text.find("(Big & red) Tj");
  const size_t plain = text.find("(Plain) Tj");
  ASSERT_NE(big, std::string::npos) << text;
  ASSERT_NE(plain, std::string::npos) << text;
  // With /RC present the plain /Contents is not drawn.
  EXPECT_EQ(text.find("ignored"), std::string::npos) << text;
  // Searching backwards from the text finds the font that was set for it.
  const size_t big_font = text.rfind("/Helv 20 Tf", big);
  const size_t plain_font = text.rfind("/Helv 10 Tf", plain);
  EXPECT_NE(big_font, std::string::npos) << text;
  EXPECT_NE(plain_font, std::string::npos) << text;
  // The smaller size must be set after the first paragraph was shown; otherwise the second would
  // be drawn at 20.
  EXPECT_GT(plain_font, big) << text;
  EXPECT_NE(text.rfind("1 0 0 rg", big), std::string::npos) << text;

  Open("<< /Subtype /FreeText /Rect [0 0 200 200] /DA (0 g /Helv 10 Tf) /TextColor [0 1 0] /Contents (x) >>");
  Get().RefreshAppearance();
  const std::string green = Content(Get().GetAppearance());
  // /DA asks for black with "0 g", so the green can only come from /TextColor.
  EXPECT_NE(green.find("0 1 0 rg"), std::string::npos) << green;
}

// A callout runs from the box through its knee to the point of interest,
// ending there in its /LE shape; the rectangle grows to hold it. A knee and
// end given the other way round are put right.
TEST_F(AnnotRefreshTest, FreeTextCalloutLineReachesItsPoint) {
  // Both orders must give the same drawing. The box edge lies at x 100, so in the second one the
  // last two points are swapped before use.
  for (const char* cl : {"[10 10 60 60 100 60]", "[10 10 100 60 60 60]"}) {
    SCOPED_TRACE(cl);
    Open(std::string("<< /Subtype /FreeText /Rect [100 40 200 80] /DA (0 0 1 rg /Helv 10 Tf) /Contents (Note) "
                     "/IT /FreeTextCallout /LE /OpenArrow /BS << /W 2 >> /CL ") + cl + " >>");
    Get().RefreshAppearance();
    const std::string text = Content(Get().GetAppearance());
    // Drawn from the box outwards. The last stretch, from the knee at 60 60 to the point at 10 10,
    // stops half way at 35 35.
    EXPECT_NE(text.find("100 60 m\n60 60 l\n35 35 l\nS"), std::string::npos) << text;
    const Rect r = Get().GetRect();
    // /Rect began at 100 40; it must now reach the point without giving up the right side of the
    // text box.
    EXPECT_LE(r.x1, 10);
    EXPECT_LE(r.y1, 10);
    EXPECT_GE(r.x2, 200);
  }
  // Without the callout intent /CL is not drawn.
  Open("<< /Subtype /FreeText /Rect [100 40 200 80] /DA (/Helv 10 Tf) /Contents (Note) /CL [10 10 60 60 100 60] >>");
  Get().RefreshAppearance();
  EXPECT_EQ(Content(Get().GetAppearance()).find("60 60 l"), std::string::npos);
  // A callout that is not drawn does not enlarge the rectangle either.
  ExpectRect(Get().GetRect(), 100, 40, 200, 80);
}

TEST_F(AnnotRefreshTest, LineCaptionStyleFromRichContents) {
  Open("<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 100 0] /C [0 0 1] "
       "/RC (<?xml?><body style=\"font-size:12pt;color:#FF0000;line-height:oops\"><p>x</p></body>) >>");
  Annots::LineTextStyle style;
  // The style on the body element overrides the defaults one property at a time; a value that
  // cannot be read leaves the default, here a line height of 9.
  Annots::ReadLineTextStyle(Get(), style);
  EXPECT_EQ(style.size, 12);
  EXPECT_EQ(style.line_height, 9);  // no number: kept
  EXPECT_EQ(style.color.count, 3);
  EXPECT_EQ(style.color.c[0], 1);
  Open("<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 100 0] /C [0 0 1] /RC (no paragraph style=\"font-size:20pt\") >>");
  Annots::LineTextStyle plain;
  Annots::ReadLineTextStyle(Get(), plain);
  // The text contains something that looks like a style, but without markup it is not used and the
  // size stays 9.
  EXPECT_EQ(plain.size, 9);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Adds a stamp with an image and a soft mask, for tests that change opacity and look at the mask's
// bytes.
class AnnotHandleTest : public AnnotRefreshTest {
protected:
  // A stamp whose normal appearance 9 draws image 10 with soft mask 11.
  void OpenImageStamp(const std::string& ca) {
    // `ca` is put into the annotation's dictionary as it stands, such as "/CA 0.5". The chain of
    // objects is form 9, image 10 and mask 11, and the mask's two pixels are 0x40 and 0xff.
    Open("<< /Type /Annot /Subtype /Stamp /Rect [0 0 20 10] " + ca + " /AP << /N 9 0 R >> >>",
         {{9, "<< /Type /XObject /Subtype /Form /BBox [0 0 20 10] /Resources << /XObject << /Im0 10 0 R >> >> "
              "/Length 30 >>\nstream\nq 20 0 0 10 0 0 cm /Im0 Do Q\nendstream"},
          {10, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray /SMask 11 0 R /Length 2 >>\nstream\n\x10\x20\nendstream"},
          {11, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray /Length 2 >>\nstream\n\x40\xff\nendstream"}});
  }
  // Content turns carriage returns into line feeds; the mask values used here contain none, so the
  // bytes come through unchanged.
  std::string Mask() { return Content(m_doc->GetSDFDoc()->GetObj(11)); }
};

TEST_F(AnnotHandleTest, CreateMakesAPrintableDatedAnnotation) {
  Open("<< /Subtype /Square /Rect [0 0 1 1] >>");
  SDF::SDFDoc& doc = *m_doc->GetSDFDoc();
  Annot link = Annot::Create(doc, Annot::e_Link, Rect(50, 40, 10, 20));
  SDF::Obj* d = link.GetSDFObj();
  EXPECT_STREQ(d->FindObj("Type")->GetName(), "Annot");
  EXPECT_EQ(link.GetType(), Annot::e_Link);
  // The corners were given the wrong way round and are put in order.
  ExpectRect(link.GetRect(), 10, 20, 50, 40);
  // 4 is the print flag.
  EXPECT_EQ(d->FindObj("F")->GetNumber(), 4);
  ASSERT_NE(d->FindObj("M"), nullptr);
  // A link is not a markup annotation and gets a modification date alone; a text annotation also
  // gets a creation date, equal to it.
  EXPECT_EQ(d->FindObj("CreationDate"), nullptr);
  Annot text = Annot::Create(doc, Annot::e_Text, Rect(0, 0, 10, 10));
  ASSERT_NE(text.GetSDFObj()->FindObj("CreationDate"), nullptr);
  EXPECT_EQ(text.GetSDFObj()->FindObj("CreationDate")->GetAsPDFText(),
            text.GetSDFObj()->FindObj("M")->GetAsPDFText());
  EXPECT_THROW(Annot::Create(doc, Annot::e_Unknown, Rect(0, 0, 1, 1)), Common::Exception);
}

TEST_F(AnnotHandleTest, PointSettersPadAndGrow) {
  Open("<< /Subtype /PolyLine /Rect [0 0 10 10] /Vertices [1 1 2 2] >>");
  std::unique_ptr<Annot> typed = Annot::CreateTypedAnnot(Get().GetSDFObj());
  auto* poly = dynamic_cast<Annots::PolyLine*>(typed.get());
  ASSERT_NE(poly, nullptr);
  // Index 3 lies past the two vertices there are, so vertex 2 is filled in as 0 0. The new point
  // widens the rectangle to 40 and leaves the height as it was.
  poly->SetVertex(3, Point(40, 5));
  EXPECT_EQ(Numbers(Get().GetSDFObj()->FindObj("Vertices")), (std::vector<double>{1, 1, 2, 2, 0, 0, 40, 5}));
  ExpectRect(Get().GetRect(), 0, 0, 40, 10);
  EXPECT_THROW(poly->SetVertex(-1, Point(0, 0)), Common::Exception);

  Open("<< /Subtype /Ink /Rect [0 0 10 10] /InkList [5] >>");
  Annots::Ink ink(Get().GetSDFObj());
  // Path 0 is a stray number and not a list of points, so a new path is put before it; its point 0
  // is filled in as 0 0 because point 1 is set first.
  ink.SetPoint(0, 1, Point(3, 4));
  SDF::Obj* list = Get().GetSDFObj()->FindObj("InkList");
  ASSERT_EQ(list->Size(), 2);  // the stray number moved behind the new path
  EXPECT_EQ(Numbers(list->GetAt(0)), (std::vector<double>{0, 0, 3, 4}));
  ink.SetPoint(2, 0, Point(-5, 20));
  EXPECT_EQ(list->Size(), 3);
  EXPECT_EQ(Numbers(list->GetAt(2)), (std::vector<double>{-5, 20}));
  // The rectangle takes in (-5, 20): it grows to the left and upwards and keeps its other edges.
  ExpectRect(Get().GetRect(), -5, 0, 10, 20);

  Open("<< /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>");
  Annots::Link link(Get().GetSDFObj());
  // Quadrilaterals 0 and 1 do not exist yet and are written as zeros, 16 numbers ahead of the 8
  // that are set.
  link.SetQuadPoint(2, QuadPoint(1, 2, 3, 4, 5, 6, 7, 8));
  std::vector<double> quads = Numbers(Get().GetSDFObj()->FindObj("QuadPoints"));
  ASSERT_EQ(quads.size(), 24u);
  EXPECT_EQ(std::vector<double>(quads.begin(), quads.begin() + 16), std::vector<double>(16, 0));
  EXPECT_EQ(std::vector<double>(quads.begin() + 16, quads.end()), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Setting link points does not move the rectangle, in contrast to the vertices above.
  ExpectRect(Get().GetRect(), 0, 0, 10, 10);
  SDF::Obj* action = m_doc->GetSDFDoc()->CreateIndirectDict();
  action->PutName("S", "URI");
  link.SetAction(action);
  // A link may not have both an action and a destination, so setting the action removes /Dest.
  EXPECT_EQ(Get().GetSDFObj()->FindObj("Dest"), nullptr);
  EXPECT_STREQ(Get().GetSDFObj()->FindObj("A")->FindObj("S")->GetName(), "URI");

  Open("<< /Subtype /FreeText /Rect [10 10 50 30] /DA (/Helv 12 Tf) >>");
  Annots::FreeText text(Get().GetSDFObj());
  text.SetCalloutLinePoints(Point(0, 0), Point(5, 5), Point(10, 20));
  EXPECT_EQ(Numbers(Get().GetSDFObj()->FindObj("CL")), (std::vector<double>{0, 0, 5, 5, 10, 20}));
  EXPECT_STREQ(Get().GetSDFObj()->FindObj("IT")->GetName(), "FreeTextCallout");
  // The rectangle grows from 10 10 down to 0 0 to hold the callout.
  ExpectRect(Get().GetRect(), 0, 0, 50, 30);
  // The text box stays where it was.
  EXPECT_EQ(Numbers(Get().GetSDFObj()->FindObj("RD")), (std::vector<double>{10, 10, 0, 0}));
  text.SetIntentName(7);
  // A number that matches no known intent is written as Unknown.
  EXPECT_STREQ(Get().GetSDFObj()->FindObj("IT")->GetName(), "Unknown");
}

TEST_F(AnnotHandleTest, StampOpacityRedrawsTheAppearanceAndUndoesTheMask) {
  OpenImageStamp("/CA 0.5");
  SDF::Obj* old = Get().GetAppearance();
  std::unique_ptr<Annot> stamp = Annot::CreateTypedAnnot(Get().GetSDFObj());
  stamp->SetOpacity(0.504);  // within 0.01: nothing changes
  // The same object, not just equal content: the appearance was not rebuilt.
  EXPECT_EQ(Get().GetAppearance(), old);
  stamp->SetOpacity(0.8);
  SDF::Obj* fresh = Get().GetAppearance();
  ASSERT_NE(fresh, old);
  // Both keys are written, and they have to agree.
  EXPECT_EQ(Get().GetSDFObj()->FindObj("CA")->GetNumber(), 0.8);
  EXPECT_EQ(Get().GetSDFObj()->FindObj("ca")->GetNumber(), 0.8);
  // The mask had the old opacity in it: 0x40 / 0.5 and 255 capped.
  EXPECT_EQ(Mask(), std::string("\x80\xff", 2));
  // The old appearance is drawn as a form at the new opacity.
  EXPECT_EQ(RectOf(fresh->FindObj("BBox")).Width(), 20);
  SDF::Obj* xobjects = fresh->FindObj("Resources")->FindObj("XObject");
  ASSERT_NE(xobjects, nullptr);
  // The old appearance is reused as the very same object and not copied.
  EXPECT_EQ(xobjects->DictBegin()->second, old);
  const std::string drawn = Content(fresh);
  EXPECT_NE(drawn.find(" Do"), std::string::npos) << drawn;
  SDF::Obj* gs = fresh->FindObj("Resources")->FindObj("ExtGState");
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->DictBegin()->second->FindObj("ca")->GetNumber(), 0.8);

  // A second change copies that drawing instead of nesting another form.
  stamp->SetOpacity(0.3);
  SDF::Obj* third = Get().GetAppearance();
  // The new drawing still refers to the first appearance directly. If each change wrapped the last
  // result, the opacities would multiply and the forms would nest deeper every time.
  EXPECT_EQ(third->FindObj("Resources")->FindObj("XObject")->DictBegin()->second, old);
}

TEST_F(AnnotHandleTest, StampOpacityOverZeroKeepsTheMask) {
  OpenImageStamp("/CA 0");
  const std::string before = Mask();
  // The old opacity is 0, and dividing the mask by it is not possible, so the mask stays while the
  // new opacity is still written.
  Annots::RubberStamp(Get().GetSDFObj()).SetOpacity(1);
  EXPECT_EQ(Mask(), before);
  EXPECT_EQ(Get().GetSDFObj()->FindObj("CA")->GetNumber(), 1);

  // Without an appearance nothing changes.
  Open("<< /Subtype /Stamp /Rect [0 0 20 10] /CA 0.5 >>");
  Annots::RubberStamp(Get().GetSDFObj()).SetOpacity(0.2);
  // The return comes before /CA is touched, so the old value of 0.5 remains.
  EXPECT_EQ(Get().GetSDFObj()->FindObj("CA")->GetNumber(), 0.5);
}

TEST_F(AnnotHandleTest, FixNewAppstreamNeedsTheEmbeddedForm) {
  Open("<< /Subtype /Stamp /Rect [0 0 20 10] >>");
  SDF::Obj* s = m_doc->GetSDFDoc()->CreateIndirectStream("", 0);
  // The helper key is only a way to get a rectangle object of 5 x 5 to pass in.
  SDF::Obj* bbox = s->PutRect("Probe", 0, 0, 5, 5);
  EXPECT_THROW(Annots::FixNewAppstream(s, bbox), Common::Exception);
  // The form's subtype and box are already written when the exception comes, so the stream is
  // changed even though the call failed.
  EXPECT_STREQ(s->FindObj("Subtype")->GetName(), "Form");
  EXPECT_EQ(RectOf(s->FindObj("BBox")).Width(), 5);
}

TEST_F(AnnotHandleTest, XFANoticeStampIsADraftStampWithTheNotice) {
  Open("<< /Subtype /Square /Rect [0 0 1 1] >>");
  // The notice covers the whole rectangle passed in, here 612 by 792, and the check on /BBox below
  // depends on that.
  SDF::Obj* stamp = Annots::CreateXFANoticeStamp(*m_doc->GetSDFDoc(), Rect(0, 0, 612, 792));
  Annots::RubberStamp handle(stamp);
  // The icon says draft, but the appearance is the notice; a refresh by name would draw something
  // else.
  EXPECT_EQ(handle.GetIcon(), Annots::RubberStamp::e_Draft);
  EXPECT_EQ(handle.GetSDFObj()->FindObj("F")->GetNumber(), 4);
  SDF::Obj* ap = handle.GetAppearance();
  ASSERT_TRUE(SDF::Obj::IsStream(ap));
  ExpectRect(RectOf(ap->FindObj("BBox")), 0, 0, 612, 792);
  EXPECT_NE(Content(ap).find("Attention"), std::string::npos);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
