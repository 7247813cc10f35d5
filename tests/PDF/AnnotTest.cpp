// The annotation handle: type names, rectangles, flags, colours, border
// styles and the choice of appearance stream, read from small documents.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "PDF/Annot.h"
#include "PDF/ContentTestKit.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// A document whose object 4 is the annotation dictionary `dict`.
class OneAnnot {
public:
  // Puts object 4 into the page's /Annots and opens the result. Object 10 exists only when
  // extra_stream is not empty, so a dictionary that refers to 10 0 R needs the second argument;
  // object 11 is added each time, with empty content.
  explicit OneAnnot(const std::string& dict, const std::string& extra_stream = "") {
    testing::PdfBuilder b;
    b.SetPage("/Annots [4 0 R]");
    b.Set(4, dict);
    if (!extra_stream.empty()) b.SetStream(10, "/Subtype /Form /BBox [0 0 1 1]", extra_stream);
    b.SetStream(11, "/Subtype /Form /BBox [0 0 1 1]", "");
    m_pdf = std::make_unique<testing::OpenedPdf>(b);
  }
  // The document belongs to m_pdf and goes away with the OneAnnot. A temporary lives to the end of
  // its full expression, which is long enough for the one-line checks.
  Annot Get() { return Annot(m_pdf->m_doc->GetSDFDoc()->GetObj(4)); }
  SDF::Obj* Obj(int n) { return m_pdf->m_doc->GetSDFDoc()->GetObj(n); }

private:
  std::unique_ptr<testing::OpenedPdf> m_pdf;
};

TEST(AnnotTest, TypeFromSubtype) {
  EXPECT_EQ(OneAnnot("<< /Subtype /Square >>").Get().GetType(), Annot::e_Square);
  EXPECT_EQ(OneAnnot("<< /Subtype /Foo >>").Get().GetType(), Annot::e_Unknown);
  EXPECT_EQ(OneAnnot("<< >>").Get().GetType(), Annot::e_Unknown);
  // Only a name counts: a string with the same letters gives the unknown type.
  EXPECT_EQ(OneAnnot("<< /Subtype (Square) >>").Get().GetType(), Annot::e_Unknown);
  EXPECT_TRUE(OneAnnot("<< /Subtype /Ink >>").Get().IsMarkup());
  EXPECT_FALSE(OneAnnot("<< /Subtype /Link >>").Get().IsMarkup());
}

TEST(AnnotTest, InvalidHandleThrows) {
  // Object 4 is an array here. The handle can still be made and asked whether it is valid; the
  // exception comes with the first read.
  OneAnnot a("[1 2 3]");
  EXPECT_FALSE(a.Get().IsValid());
  try {
    a.Get().GetRect();
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Operation on invalid object");
  }
  EXPECT_THROW(Annot().GetType(), Common::Exception);
}

TEST(AnnotTest, RectanglesAndRotation) {
  // The corners are given out of order. The unnormalized rectangle keeps them as written, GetRect
  // sorts them to x 5..10 and y 2..20, and /RD then takes 1 off each side, so the inner rectangle
  // starts at x 6 and ends at y 19.
  OneAnnot a("<< /Rect [10 20 5 2] /RD [1 1 1 1] /Rotate 89.6 >>");
  const Rect u = a.Get().GetUnnormalizedRect();
  EXPECT_EQ(u.x1, 10);
  EXPECT_EQ(u.y2, 2);
  const Rect r = a.Get().GetRect();
  EXPECT_EQ(r.x1, 5);
  EXPECT_EQ(r.y2, 20);
  const Rect in = a.Get().GetInnerRect();
  EXPECT_EQ(in.x1, 6);
  EXPECT_EQ(in.y2, 19);
  EXPECT_EQ(a.Get().GetRotation(), 90);
  // 45 is no quarter turn and reads as 0, while 89.6 above is rounded to one. A negative turn
  // keeps its sign and does not become 270.
  EXPECT_EQ(OneAnnot("<< /Rotate 45 >>").Get().GetRotation(), 0);
  EXPECT_EQ(OneAnnot("<< /Rotate -90 >>").Get().GetRotation(), -90);
  // Five numbers: a valid rectangle entry, but not a rectangle.
  OneAnnot five("<< /Rect [1 2 3 4 5] >>");
  EXPECT_TRUE(five.Get().HasValidRect());
  // The -1 shows that the numbers in the array were not used, so HasValidRect alone does not
  // promise usable coordinates.
  EXPECT_EQ(five.Get().GetRect().x1, -1);
}

TEST(AnnotTest, FlagsAndColours) {
  // Cut to 4 or rounded to 5 (binary 100 or 101), this value has the print bit set and the hidden
  // bit clear.
  OneAnnot a("<< /F 4.9 /C [1 0 0] >>");
  EXPECT_TRUE(a.Get().GetFlag(Annot::e_print));
  EXPECT_FALSE(a.Get().GetFlag(Annot::e_hidden));
  EXPECT_THROW(a.Get().GetFlag(10), Common::Exception);
  EXPECT_EQ(a.Get().GetColor().count, 3);
  EXPECT_EQ(OneAnnot("<< >>").Get().GetColorAsRGB().count, 0);
  // No cyan, full magenta and yellow and no black make red, hence 1 and 0 in the first two
  // components.
  const Annot::Color cmyk = OneAnnot("<< /C [0 1 1 0] >>").Get().GetColorAsRGB();
  EXPECT_DOUBLE_EQ(cmyk.c[0], 1);
  EXPECT_DOUBLE_EQ(cmyk.c[1], 0);
  // A redaction's outline colour comes from /OC when it is an array.
  EXPECT_EQ(OneAnnot("<< /Subtype /Redact /OC [1 0 0] /C [0 0 1] >>").Get().GetColor().c[0], 1);
  EXPECT_EQ(OneAnnot("<< /Subtype /Redact /OC 5 /C [0 0 1] >>").Get().GetColor().c[2], 1);
  EXPECT_DOUBLE_EQ(OneAnnot("<< /CA 0.5 >>").Get().GetFillOpacity(), 0.5);
  EXPECT_DOUBLE_EQ(OneAnnot("<< /CA 0.5 /ca 0.25 >>").Get().GetFillOpacity(), 0.25);
}

TEST(AnnotTest, BorderStyles) {
  struct Case {
    const char* dict;
    double width;
    size_t dashes;
    Annot::BorderStyle::Style style;
  };
  // A dash array of zeros, or a number in its place, turns the width 2 into 0, while an empty
  // array keeps the 2. /BS wins over /Border, so the width is 3 and not 9, and without /W it is 1.
  const Case cases[] = {
      {"<< >>", 1, 0, Annot::BorderStyle::e_solid},
      {"<< /Border [0 0 2 [0 0]] >>", 0, 0, Annot::BorderStyle::e_solid},
      {"<< /Border [0 0 2 []] >>", 2, 0, Annot::BorderStyle::e_solid},
      {"<< /Border [0 0 2 5] >>", 0, 0, Annot::BorderStyle::e_solid},
      {"<< /Border [0 0 2 [3 2]] >>", 2, 2, Annot::BorderStyle::e_solid},
      {"<< /BS << /W 3 /S /D /D [2] >> /Border [0 0 9] >>", 3, 1, Annot::BorderStyle::e_dashed},
      {"<< /BS << /S /U >> >>", 1, 0, Annot::BorderStyle::e_underline},
  };
  for (const Case& c : cases) {
    const Annot::BorderStyle bs = OneAnnot(c.dict).Get().GetBorderStyle();
    EXPECT_EQ(bs.width, c.width) << c.dict;
    EXPECT_EQ(bs.dash.size(), c.dashes) << c.dict;
    EXPECT_EQ(bs.style, c.style) << c.dict;
  }
}

TEST(AnnotTest, AppearanceByState) {
  OneAnnot states("<< /AS /On /AP << /N << /On 10 0 R /Off 11 0 R >> >> >>", "x");
  EXPECT_EQ(states.Get().GetAppearance()->GetObjNum(), 10u);
  // A state passed by the caller takes precedence over /AS. An unknown state, or an appearance
  // kind that /AP lacks, gives null and does not fall back to another stream.
  EXPECT_EQ(states.Get().GetAppearance(Annot::e_normal, "Off")->GetObjNum(), 11u);
  EXPECT_EQ(states.Get().GetAppearance(Annot::e_normal, "Other"), nullptr);
  EXPECT_EQ(states.Get().GetAppearance(Annot::e_down), nullptr);
  EXPECT_EQ(states.Get().GetAppearanceStateList(Annot::e_normal).size(), 2u);
  // Without /AS the first state stands in.
  OneAnnot no_as("<< /AP << /N << /On 10 0 R /Off 11 0 R >> >> >>", "x");
  // First means first in the dictionary's own order, not as written: /On stands first in the text,
  // yet the stream of /Off is returned.
  EXPECT_EQ(no_as.Get().GetAppearance()->GetObjNum(), 11u);
  // A single stream answers no state name.
  OneAnnot single("<< /AP << /N 10 0 R >> >>", "x");
  EXPECT_EQ(single.Get().GetAppearance()->GetObjNum(), 10u);
  EXPECT_EQ(single.Get().GetAppearance(Annot::e_normal, "On"), nullptr);
}

TEST(AnnotTest, ContentsFromRichText) {
  EXPECT_EQ(OneAnnot("<< /Contents (plain) >>").Get().GetContents(), "plain");
  // Without /Contents the text comes from /RC. Tags are dropped and paragraphs joined with nothing
  // between them, so the space in the result is the one before "bye".
  EXPECT_EQ(OneAnnot("<< /RC (<body><p>Hello</p><p> bye</p></body>) >>").Get().GetContents(),
            "Hello bye");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
