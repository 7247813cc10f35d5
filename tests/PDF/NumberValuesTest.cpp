/*
 * Pins down small helpers that turn PDF values into numbers or text, mostly at their edges:
 * absent, null, wrongly typed and out-of-range input. The object tests parse a small document
 * built in memory, so the helpers see real references and arrays.
 */
#include "PDF/NumberValues.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "PDF/Annot.h"
#include "PDF/Struct/SElement.h"
#include "SDF/ArrayAccess.h"
#include "SDF/DocTestSupport.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveTestSupport.h"

namespace kyv {
namespace PDF {
namespace {

TEST(NumberValuesTest, FormatColorComponentTable) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Components are divided by 255 and rounded to the given number of decimals: 128 / 255 = 0.50196
  // gives "0.502". Text that is no number counts as 0.
  for (const Case& c : {Case{"255", "1"}, Case{"128", "0.502"}, Case{"0", "0"},
                        Case{"abc", "0"}, Case{"", "0"}, Case{"-128", "-0.502"}}) {
    EXPECT_EQ(FormatColorComponent(c.text, 3), c.expected) << c.text;
  }
  // With no decimals, 0.50196 rounds up to 1.
  EXPECT_EQ(FormatColorComponent("128", 0), "1");
  EXPECT_EQ(FormatColorComponent("1e308", 400), "0");
}

TEST(NumberValuesTest, NumberDefaults) {
  // Two of these lie 5e-7 away from 1 and from 0, so they pass only because the comparison has a
  // tolerance.
  SDF::Number near_one(0.9999995), half(0.5), ninety(90), tiny(5e-7);
  SDF::Name name("X");
  EXPECT_TRUE(IsNumberOne(&near_one));
  EXPECT_FALSE(IsNumberOne(&half));
  EXPECT_FALSE(IsNumberZero(&ninety));
  EXPECT_TRUE(IsNumberZero(&tiny));
  EXPECT_FALSE(IsNumberZero(&name));
  EXPECT_FALSE(IsNumberOne(nullptr));
}

TEST(ArrayAccessTest, GetArrayNumberAndCursor) {
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(
      SDF::doctest::PagesFile(1).Obj(4, "[1 null 2.5 /N]").Obj(5, "<< /A 1 >>").Build());
  SDF::Obj* arr = doc->GetObj(4);
  EXPECT_EQ(SDF::GetArrayNumber(arr, 0, 9), 1);
  // A null entry gives the default, just like an index past the end, a container that is no array,
  // or a null pointer.
  EXPECT_EQ(SDF::GetArrayNumber(arr, 1, 9), 9);
  EXPECT_EQ(SDF::GetArrayNumber(arr, 2, 9), 2.5);
  EXPECT_EQ(SDF::GetArrayNumber(arr, 4, 9), 9);
  EXPECT_EQ(SDF::GetArrayNumber(arr, 0xFFFFFFFFu, 9), 9);
  EXPECT_EQ(SDF::GetArrayNumber(doc->GetObj(5), 0, 9), 9);
  EXPECT_EQ(SDF::GetArrayNumber(nullptr, 0, 9), 9);
  // The name at index 3 is present but not a number, and that throws instead of falling back to 9.
  EXPECT_THROW(SDF::GetArrayNumber(arr, 3, 9), Common::Exception);
  SDF::ArrayCursor cursor{2, arr};
  EXPECT_EQ(cursor.Current()->GetNumber(), 2.5);
  cursor.index = 4;
  EXPECT_EQ(cursor.Current(), nullptr);
  EXPECT_TRUE(SDF::ObjNumLess(doc->GetObj(4), doc->GetObj(5)));
  EXPECT_FALSE(SDF::ObjNumLess(doc->GetObj(5), doc->GetObj(4)));
}

TEST(StructElementTest, KidElements) {
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(SDF::doctest::PagesFile(1)
                                                    .Obj(4, "<< /K [5 0 R 6 0 R 7] >>")
                                                    .Obj(5, "<< /S /P >>")
                                                    .Obj(6, "<< /S /Span /K 3 >>")
                                                    .Obj(8, "<< /K 5 0 R >>")
                                                    .Obj(9, "<< /K [] >>")
                                                    .Build());
  Struct::SElement e(doc->GetObj(4));
  EXPECT_EQ(e.GetKidElement(1).GetSDFObj(), doc->GetObj(6));
  EXPECT_FALSE(e.GetKidElement(3).IsValid());
  EXPECT_FALSE(e.GetKidElement(-1).IsValid());
  // The third kid is the plain integer 7, not a dictionary, so it has no K of its own to return.
  EXPECT_EQ(e.GetKidElement(2).GetK(), nullptr);
  Struct::SElement single(doc->GetObj(8));
  // A K that is a single reference instead of an array acts as a list of one kid.
  EXPECT_EQ(single.GetKidElement(0).GetSDFObj(), doc->GetObj(5));
  EXPECT_FALSE(single.GetKidElement(1).IsValid());
  // An empty K array still gives a valid element at index 0, unlike index 3 of the three-entry
  // array above.
  EXPECT_TRUE(Struct::SElement(doc->GetObj(9)).GetKidElement(0).IsValid());
  EXPECT_FALSE(Struct::SElement(nullptr).GetKidElement(0).IsValid());
}

TEST(AnnotBorderStyleTest, ConstructorKeepsAnEmptyDash) {
  Annot::BorderStyle bs(1, 2.5, 3, 4);
  EXPECT_EQ(bs.style, Annot::BorderStyle::e_dashed);
  EXPECT_EQ(bs.kind, 0);
  EXPECT_EQ(bs.width, 2.5);
  EXPECT_EQ(bs.hr, 3);
  EXPECT_EQ(bs.vr, 4);
  EXPECT_TRUE(bs.dash.empty());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
