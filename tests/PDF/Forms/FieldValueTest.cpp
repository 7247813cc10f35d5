#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Annot.h"
#include "PDF/Field.h"
#include "PDF/Forms/FormTestKit.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SaveTestSupport.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {
namespace {

using formtest::Appearance;
using formtest::FormFile;
using formtest::ObjAt;
using formtest::OnOffStreams;
using formtest::OpenBytes;
using formtest::U;
using formtest::Utf8;

// Reads the node's own entry without looking at its parents. The -1 for a missing entry cannot be
// mistaken for a flag word, as the expected words in this file are never negative.
double FfOf(SDF::Obj* node) {
  SDF::Obj* ff = node->FindObj("Ff");
  return ff ? ff->GetNumber() : -1;
}

// An /AS that is absent or is not a name gives an empty string, which differs from the state Off.
std::string AsOf(SDF::Obj* widget) {
  SDF::Obj* as = widget->FindObj("AS");
  return SDF::Obj::IsName(as) ? as->GetName() : "";
}

// The new word is built from the field's 2 and not from the widget's 1, giving 0x1000 | 2. The
// widget's own /Ff has to go, because reads that start at the widget would find it first and miss
// the field's flags.
TEST(FieldFlags, SetFlagOnAWidgetKidLandsOnItsField) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (f) /FT /Tx /Ff 2 /Kids [6 0 R] >>");
  builder.Obj(6, "<< /Subtype /Widget /Parent 5 0 R /Ff 1 >>");
  auto doc = OpenBytes(builder.Build());
  Field widget(ObjAt(*doc, 6));
  widget.SetFlag(Field::e_multiline, true);
  EXPECT_EQ(FfOf(ObjAt(*doc, 5)), 0x1000 | 2);
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("Ff"), nullptr);
  EXPECT_TRUE(widget.GetFlag(Field::e_multiline));
  EXPECT_TRUE(widget.GetFlag(Field::e_required));
}

TEST(FieldFlags, TableOfReadsAndWrites) {
  struct Case {
    const char* ff;  // the field's /Ff, "" for none
    int index;
    bool read;
    bool set_to;
    // The whole word is compared, so a row also shows that other bits survive. For -1 all 32 bits
    // are set, and clearing 0x1000000 leaves 0xFEFFFFFF. The value 99999999999 is held at
    // 0xFFFFFFFF, and clearing bit 1 gives 0xFFFFFFFE. Its negative is held at 0x80000000, and
    // setting bit 1 gives 0x80000001.
    double written;
  } cases[] = {
      {"", Field::e_toggle_to_off, true, true, 0},               // inverted, default on
      {"16384", Field::e_toggle_to_off, false, true, 0},         // set clears 0x4000
      {"0", Field::e_toggle_to_off, true, false, 0x4000},        // clear sets 0x4000
      {"33554432", Field::e_radios_in_unison, true, false, 0},   // 6 and 13 share a bit
      {"33554432", Field::e_rich_text, true, false, 0},
      {"0", Field::e_rich_text, false, true, 0x2000000},
      {"0", Field::e_radios_in_unison, false, true, 0x2000000},
      {"1", Field::e_read_only, true, true, 1},
      {"1", 19, false, true, 1},                                   // beyond the table
      {"", Field::e_read_only, false, true, 1},
      {"67108864", Field::e_commit_on_sel_change, true, true, 0x4000000},
      {"-1", Field::e_comb, true, false, 0xFEFFFFFF},              // all bits
      {"99999999999", Field::e_read_only, true, false, 0xFFFFFFFE},      // saturated
      {"-99999999999", Field::e_read_only, false, true, 0x80000001},
  };
  for (const Case& c : cases) {
    auto builder = FormFile("5 0 R");
    builder.Obj(5, std::string("<< /T (f) /FT /Tx ") + (*c.ff ? std::string("/Ff ") + c.ff : "") + " >>");
    auto doc = OpenBytes(builder.Build());
    Field field(ObjAt(*doc, 5));
    // The read has to come before the write, since SetFlag changes the same entry.
    EXPECT_EQ(field.GetFlag(c.index), c.read) << c.ff << " " << c.index;
    field.SetFlag(c.index, c.set_to);
    if (c.index >= 19 && !*c.ff) continue;
    EXPECT_EQ(FfOf(ObjAt(*doc, 5)), c.written) << c.ff << " " << c.index;
  }
}

// Widget 7 and node 6 have neither /FT nor /Ff, so the type comes from object 5, where 32768 is
// the radio bit 0x8000. An unknown /FT gives e_null, while a missing one is an error.
TEST(FieldFlags, ButtonTypeFollowsInheritedFlags) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (group) /FT /Btn /Ff 32768 /Kids [6 0 R] >>");
  builder.Obj(6, "<< /T (r) /Parent 5 0 R /Kids [7 0 R] >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 6 0 R >>");
  builder.Obj(8, "<< /T (p) /FT /Btn /Ff 65536 >>");
  builder.Obj(9, "<< /T (x) /FT /Foo >>");
  builder.Obj(10, "<< /T (nothing) >>");
  auto doc = OpenBytes(builder.Build());
  EXPECT_EQ(Field(ObjAt(*doc, 7)).GetType(), Field::e_radio);
  EXPECT_EQ(Field(ObjAt(*doc, 8)).GetType(), Field::e_button);
  EXPECT_EQ(Field(ObjAt(*doc, 9)).GetType(), Field::e_null);
  try {
    Field(ObjAt(*doc, 10)).GetType();
    FAIL();
  } catch (const FieldTypeException& e) {
    EXPECT_STREQ(e.GetMessage(), "Required field attribute (/FT) not found");
    EXPECT_STREQ(e.GetTypeName(), "FieldTypeException");
  }
  try {
    // A name does not make a field valid: object 10 has a /T but no /FT, and GetFlag refuses it
    // with its own message rather than the one about the missing type.
    Field(ObjAt(*doc, 10)).GetFlag(0);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "GetFlag cannot be called on an invalid field.");
  }
}

// Fractions are cut off, so 2.9 reads as 2 and 7.9 as 7. A /MaxLen out of range is held at the
// ends of Int32, but a /Q out of range falls back to 0. Strings and missing entries read as 0 in
// both cases.
TEST(FieldFlags, JustificationAndMaxLenSaturate) {
  struct Case {
    const char* entries;
    int q;
    Int32 max_len;
  } cases[] = {
      {"/Q 1 /MaxLen 5", 1, 5},
      {"/Q 2.9 /MaxLen 7.9", 2, 7},
      {"/Q 99999999999 /MaxLen 99999999999", 0, std::numeric_limits<Int32>::max()},
      {"/Q -99999999999 /MaxLen -99999999999", 0, std::numeric_limits<Int32>::min()},
      {"/Q (x) /MaxLen (y)", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    auto builder = FormFile("5 0 R");
    builder.Obj(5, std::string("<< /T (f) /FT /Tx ") + c.entries + " >>");
    auto doc = OpenBytes(builder.Build());
    Field field(ObjAt(*doc, 5));
    EXPECT_EQ(field.GetJustification(), c.q) << c.entries;
    EXPECT_EQ(field.GetMaxLen(), c.max_len) << c.entries;
  }
  // Casting NaN or an infinite double to an integer is undefined in C++, so the helpers must
  // settle these inputs before any cast.
  EXPECT_EQ(SaturatedInt32(std::nan("")), 0);
  EXPECT_EQ(FlagWord(std::nan("")), 0u);
  EXPECT_EQ(FlagWord(std::numeric_limits<double>::infinity()), 0xFFFFFFFFu);
}

// A check box (5, on-state Yes) and a radio group (6) with widgets of
// on-states On (7) and X (8).
std::string ButtonsFile() {
  auto builder = FormFile("5 0 R 6 0 R");
  builder.Obj(5, "<< /T (box) /FT /Btn /Subtype /Widget /V /Off /AS /Off " + Appearance("Yes") + " >>");
  // The flags 49152 are 0x8000 for a radio button plus 0x4000, the bit that e_toggle_to_off reads
  // inverted. The group starts with X chosen, so choosing On later has to switch one widget on and
  // the other off.
  builder.Obj(6, "<< /T (radio) /FT /Btn /Ff 49152 /Kids [7 0 R 8 0 R] /V /X >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 6 0 R /AS /Off " + Appearance("On") + " >>");
  builder.Obj(8, "<< /Subtype /Widget /Parent 6 0 R /AS /X " + Appearance("X") + " >>");
  OnOffStreams(builder);
  return builder.Build();
}

TEST(FieldValues, ButtonValuesSwitchEveryWidget) {
  auto doc = OpenBytes(ButtonsFile());
  Field box(ObjAt(*doc, 5));
  // The field is made from widget 7, yet the checks below expect the value on the group 6 and the
  // states on both widgets.
  Field radio(ObjAt(*doc, 7));
  EXPECT_EQ(box.GetType(), Field::e_check);
  EXPECT_EQ(radio.GetType(), Field::e_radio);

  // A bool names no state, so true has to be turned into the on-state of the widget's appearance,
  // here Yes.
  EXPECT_TRUE(box.SetValue(true).HasFields());
  EXPECT_STREQ(ObjAt(*doc, 5)->FindObj("V")->GetName(), "Yes");
  EXPECT_EQ(AsOf(ObjAt(*doc, 5)), "Yes");
  // The spelling oFF is taken as the off state, and the stored name is the regular Off.
  EXPECT_TRUE(box.SetValue(U("oFF")).HasFields());
  EXPECT_STREQ(ObjAt(*doc, 5)->FindObj("V")->GetName(), "Off");
  EXPECT_EQ(AsOf(ObjAt(*doc, 5)), "Off");

  ValueChangeRecord record = radio.SetValue(U("On"));
  // Two widgets change state, but the record lists the field once.
  ASSERT_EQ(record.GetFields().size(), 1u);
  EXPECT_EQ(record.GetPageRequest(), -1);
  EXPECT_STREQ(ObjAt(*doc, 6)->FindObj("V")->GetName(), "On");
  EXPECT_EQ(AsOf(ObjAt(*doc, 7)), "On");
  EXPECT_EQ(AsOf(ObjAt(*doc, 8)), "Off");
  EXPECT_EQ(Utf8(GetFieldValueText(radio)), "On");

  // The same value again changes nothing; after a hand edit of /AS the
  // states are repaired and reported.
  EXPECT_FALSE(radio.SetValue(U("On")).HasFields());
  ObjAt(*doc, 8)->PutName("AS", "X");
  EXPECT_TRUE(radio.SetValue(U("On")).HasFields());
  EXPECT_EQ(AsOf(ObjAt(*doc, 8)), "Off");
}

// Clearing reports a change only if something changed: the text field has no value to lose, while
// the check box gains an /AS the first time and nothing the second. The signature field reports a
// change even without a /V.
TEST(FieldValues, NullValuesClearOnlyWhatIsThere) {
  auto builder = FormFile("5 0 R 6 0 R 7 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx >>");
  builder.Obj(6, "<< /T (s) /FT /Sig >>");
  builder.Obj(7, "<< /T (c) /FT /Btn /Subtype /Widget >>");
  auto doc = OpenBytes(builder.Build());
  // The cast selects the overload for objects, since SetValue also takes a bool, a text and a list
  // of texts.
  EXPECT_FALSE(Field(ObjAt(*doc, 5)).SetValue(static_cast<SDF::Obj*>(nullptr)).HasFields());
  EXPECT_TRUE(Field(ObjAt(*doc, 6)).SetValue(static_cast<SDF::Obj*>(nullptr)).HasFields());
  // The check box had no /AS: it is reset to /Off.
  EXPECT_TRUE(Field(ObjAt(*doc, 7)).SetValue(static_cast<SDF::Obj*>(nullptr)).HasFields());
  EXPECT_EQ(AsOf(ObjAt(*doc, 7)), "Off");
  EXPECT_FALSE(Field(ObjAt(*doc, 7)).SetValue(static_cast<SDF::Obj*>(nullptr)).HasFields());
}

// Numbers have some tolerance, so 1.003 equals 1.0000 but 1.01 does not. Line ends \r\n and \n
// compare as equal, and an empty string equals no value in both directions. A signature field and
// a field of unknown type come out unequal, even where the new value matches what is stored.
TEST(FieldValues, ComparisonTable) {
  struct Case {
    const char* field;  // the field dictionary
    const char* value;  // kind:text of the new value ("" none)
    bool equal;
  } cases[] = {
      {"<< /T (f) /FT /Tx /V 1.0000 >>", "n:1.003", true},
      {"<< /T (f) /FT /Tx /V 1.0000 >>", "n:1.01", false},
      {"<< /T (f) /FT /Tx /V (a\r\nb) >>", "s:a\nb", true},
      {"<< /T (f) /FT /Tx /V () >>", "", true},
      {"<< /T (f) /FT /Tx >>", "s:", true},
      {"<< /T (f) /FT /Tx >>", "s:x", false},
      {"<< /T (f) /FT /Btn /V /Yes >>", "m:Yes", true},
      {"<< /T (f) /FT /Btn >>", "m:Yes", false},
      {"<< /T (f) /FT /Sig >>", "", false},
      {"<< /T (f) /FT /Foo /V (x) >>", "s:x", false},
  };
  for (const Case& c : cases) {
    auto builder = FormFile("5 0 R");
    builder.Obj(5, c.field);
    auto doc = OpenBytes(builder.Build());
    const std::string v = c.value;
    std::unique_ptr<SDF::Obj> value;
    // With 0 as the start position, rfind matches only at the beginning, so this tests the prefix,
    // and + 2 skips it. A row without a prefix leaves the pointer null, which stands for no value.
    if (v.rfind("n:", 0) == 0) value = std::make_unique<SDF::Number>(std::atof(v.c_str() + 2));
    if (v.rfind("s:", 0) == 0) value = std::make_unique<SDF::Str>(v.c_str() + 2);
    if (v.rfind("m:", 0) == 0) value = std::make_unique<SDF::Name>(v.c_str() + 2);
    EXPECT_EQ(IsFieldValueEqual(Field(ObjAt(*doc, 5)), value.get()), c.equal) << c.field << " " << c.value;
  }
}

// Choice values go through /Opt: in [(a) (b) (c)] the a is shown as Apple, b as itself, and c,
// which is not an option, also as itself, one per line. A value that is already display text stays
// as it is. For buttons a missing /V gives an empty text, while a /V of the wrong kind gives Off.
TEST(FieldValues, DisplayTextTable) {
  struct Case {
    const char* field;
    const char* text;
  } cases[] = {
      {"<< /T (f) /FT /Btn /V (Yes) >>", "Off"},  // a string is no state
      {"<< /T (f) /FT /Btn /V /Yes >>", "Yes"},
      {"<< /T (f) /FT /Btn >>", ""},
      {"<< /T (f) /FT /Tx /V (plain) >>", "plain"},
      {"<< /T (f) /FT /Tx /V <FEFF00E9> >>", "\xC3\xA9"},
      {"<< /T (f) /FT /Tx /V 12 >>", ""},
      {"<< /T (f) /FT /Tx /V 9 0 R >>", "from a stream"},
      {"<< /T (f) /FT /Ch /V [(a) (b) (c)] /Opt [[(a) (Apple)] (b)] >>", "Apple\nb\nc"},
      {"<< /T (f) /FT /Ch /V (1) /Opt [[(1) (One)]] >>", "One"},
      {"<< /T (f) /FT /Ch /V (One) /Opt [[(1) (One)]] >>", "One"},
      {"<< /T (f) /FT /Sig /V (x) >>", ""},
  };
  for (const Case& c : cases) {
    auto builder = FormFile("5 0 R");
    builder.Obj(5, c.field);
    // The length 13 is the number of bytes in the text between the stream keywords and must follow
    // any change to it.
    builder.Obj(9, "<< /Length 13 >>\nstream\nfrom a stream\nendstream");
    auto doc = OpenBytes(builder.Build());
    EXPECT_EQ(Utf8(GetFieldValueText(Field(ObjAt(*doc, 5)))), c.text) << c.field;
  }
}

// The two directions look at an entry differently. The export value exists only for a pair, so the
// plain option Two gives an empty text although it is a valid choice. The index search goes by
// display text and finds Two at position 1.
TEST(FieldValues, OptionsBothWays) {
  auto builder = FormFile("5 0 R 6 0 R");
  builder.Obj(5, "<< /T (pairs) /FT /Ch /Opt [[(1) (One)] (Two) [(3)]] >>");
  builder.Obj(6, "<< /T (plain) /FT /Ch /Opt [(One)] >>");
  auto doc = OpenBytes(builder.Build());
  Field pairs(ObjAt(*doc, 5));
  EXPECT_EQ(Utf8(GetOptionExportValue(pairs, U("One"))), "1");
  EXPECT_EQ(Utf8(GetOptionExportValue(pairs, U("Two"))), "");
  EXPECT_EQ(Utf8(GetOptionExportValue(Field(ObjAt(*doc, 6)), U("One"))), "");
  SDF::Obj* opt = pairs.GetOpt();
  SDF::Str one("One"), two("Two"), three("3"), missing("x");
  // A number is not converted to text: it matches no option even though 1 is the export value of
  // One.
  SDF::Number number(1);
  EXPECT_EQ(FindOptionIndex(opt, &one), 0);
  EXPECT_EQ(FindOptionIndex(opt, &two), 1);
  EXPECT_EQ(FindOptionIndex(opt, &three), -1);  // a one-element pair has no display text
  EXPECT_EQ(FindOptionIndex(opt, &missing), -1);
  EXPECT_EQ(FindOptionIndex(opt, &number), -1);
  EXPECT_EQ(FindOptionIndex(nullptr, &one), -1);
}

// The flag 2097152 is the PDF bit that allows several selections, which the list passed further
// down needs. Throughout, /I has to agree with /V, because it repeats the selection as positions
// in /Opt.
TEST(FieldValues, ChoiceValuesSetTheirIndexes) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (c) /FT /Ch /Ff 2097152 /Opt [[(a) (Apple)] (b) (c)] >>");
  builder.Obj(6, "<< /T (n) /FT /Ch >>");
  auto doc = OpenBytes(builder.Build());
  Field choice(ObjAt(*doc, 5));
  SDF::Obj* node = ObjAt(*doc, 5);
  EXPECT_TRUE(choice.SetValue(U("Apple")).HasFields());
  ASSERT_TRUE(SDF::Obj::IsArray(node->FindObj("I")));
  EXPECT_EQ(node->FindObj("I")->GetAt(0)->GetNumber(), 0);
  // A value outside the options is still stored, but the old /I would go on pointing at Apple, so
  // it has to be removed.
  EXPECT_TRUE(choice.SetValue(U("zzz")).HasFields());
  EXPECT_EQ(node->FindObj("I"), nullptr);
  // Here c is option 2, Apple is option 0 and q is none. /V keeps all three in the order given,
  // while /I holds the known positions in rising order, 0 and 2.
  EXPECT_TRUE(choice.SetValue(std::vector<UString>{U("c"), U("Apple"), U("q")}));
  SDF::Obj* selected = node->FindObj("I");
  ASSERT_EQ(selected->Size(), 2);
  EXPECT_EQ(selected->GetAt(0)->GetNumber(), 0);
  EXPECT_EQ(selected->GetAt(1)->GetNumber(), 2);
  EXPECT_EQ(node->FindObj("V")->Size(), 3);
  EXPECT_EQ(Utf8(GetFieldValueText(choice)), "c\nApple\nq");
  // The selected options follow the order of /V and keep a place for the unknown q as -1, unlike
  // /I.
  EXPECT_EQ(GetSelectedOptions(node), (std::vector<int>{2, 0, -1}));
  Field no_opt(ObjAt(*doc, 6));
  // Without /Opt a list of values is refused as a whole, and neither entry may be left behind half
  // written.
  EXPECT_FALSE(no_opt.SetValue(std::vector<UString>{U("a")}));
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("V"), nullptr);
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("I"), nullptr);
}

// Setting a value writes it to the nearest named node and drops the widget's own. No node has a
// name here, so the call throws, and it must do so before dropping anything, or the text kept
// would be lost.
TEST(FieldValues, AFailedClimbLeavesTheWidgetsValues) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /FT /Tx /Kids [6 0 R] >>");  // no name anywhere
  builder.Obj(6, "<< /Subtype /Widget /Parent 5 0 R /V (kept) >>");
  auto doc = OpenBytes(builder.Build());
  Field widget(ObjAt(*doc, 6));
  EXPECT_THROW(widget.SetValue(U("new")), Common::Exception);
  ASSERT_NE(ObjAt(*doc, 6)->FindObj("V"), nullptr);
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("V")->GetAsPDFText(), "kept");
}

// The stray value on widget 6 would hide the field's value from reads that start there, so it is
// removed and the new text goes to object 5. Widget 7 was not touched and shows the text by
// inheritance.
TEST(FieldValues, TextValueLandsOnTheNamedNodeAndWidgetValuesGo) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /Kids [6 0 R 7 0 R] >>");
  builder.Obj(6, "<< /Subtype /Widget /Parent 5 0 R /V (stray) >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 5 0 R >>");
  auto doc = OpenBytes(builder.Build());
  ValueChangeRecord record = Field(ObjAt(*doc, 6)).SetValue(U("h\xC3\xA9llo"));
  EXPECT_TRUE(record.HasFields());
  EXPECT_EQ(ObjAt(*doc, 6)->FindObj("V"), nullptr);
  EXPECT_EQ(ObjAt(*doc, 5)->FindObj("V")->GetAsPDFText(), "h\xC3\xA9llo");
  EXPECT_EQ(Utf8(GetFieldValueText(Field(ObjAt(*doc, 7)))), "h\xC3\xA9llo");
  // Push buttons take no value.
  PDFDoc fresh;
  bool reused = false;
  Field push = acroforms::InteractiveFieldCreate(fresh.GetSDFDoc(), U("push"), Field::e_button, reused);
  EXPECT_FALSE(push.SetValue(U("x")).HasFields());
}

// The kind is 1 for the text and choice fields that can be filled in, 0 for the read-only one (/Ff
// 1) and 2 for the signature. Required follows /Ff 2, and combo follows 131072, which is 0x20000.
TEST(FieldValues, WidgetHighlightKinds) {
  auto builder = FormFile("5 0 R 6 0 R 7 0 R 8 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /Ff 2 /Subtype /Widget >>");
  builder.Obj(6, "<< /T (r) /FT /Tx /Ff 1 /Subtype /Widget >>");
  builder.Obj(7, "<< /T (s) /FT /Sig /Subtype /Widget >>");
  builder.Obj(8, "<< /T (c) /FT /Ch /Ff 131072 /Subtype /Widget >>");
  auto doc = OpenBytes(builder.Build());
  struct Case {
    UInt32 num;
    Int32 kind;
    UInt8 required;
    UInt8 combo;
  } cases[] = {{5, 1, 1, 0}, {6, 0, 0, 0}, {7, 2, 0, 0}, {8, 1, 0, 1}};
  for (const Case& c : cases) {
    WidgetHighlight h = GetWidgetHighlight(Annot(ObjAt(*doc, c.num)));
    EXPECT_EQ(h.m_kind, c.kind) << c.num;
    EXPECT_EQ(h.m_required, c.required) << c.num;
    EXPECT_EQ(h.m_combo, c.combo) << c.num;
  }
}

// Values set here are saved, and qpdf reads them back with every widget's
// /AS following.
TEST(FieldValues, SavedValuesReadBackByQpdf) {
  // The tool is optional on a test machine, so its absence skips the test and does not fail it.
  if (!SDF::savetest::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  auto builder = FormFile("5 0 R 6 0 R 10 0 R 11 0 R");
  builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  // The page lists the widgets but not object 6, which is only their field and has no place on a
  // page.
  builder.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                 "/Annots [5 0 R 7 0 R 8 0 R 10 0 R 11 0 R] >>");
  builder.Obj(5, "<< /T (box) /FT /Btn /Subtype /Widget /Rect [0 0 5 5] /P 3 0 R /AS /Off " +
                     Appearance("Yes") + " >>");
  // The two widgets use the distinct on-states A and B, and the check box uses Yes, so a state
  // found in the output can be told apart without parsing the structure.
  builder.Obj(6, "<< /T (radio) /FT /Btn /Ff 49152 /Kids [7 0 R 8 0 R] >>");
  builder.Obj(7, "<< /Subtype /Widget /Parent 6 0 R /Rect [0 10 5 15] /P 3 0 R /AS /Off " +
                     Appearance("A") + " >>");
  builder.Obj(8, "<< /Subtype /Widget /Parent 6 0 R /Rect [0 20 5 25] /P 3 0 R /AS /Off " +
                     Appearance("B") + " >>");
  builder.Obj(10, "<< /T (text) /FT /Tx /Subtype /Widget /Rect [10 0 50 10] /P 3 0 R >>");
  builder.Obj(11, "<< /T (list) /FT /Ch /Ff 2097152 /Opt [(x) (y) (z)] /Subtype /Widget "
                  "/Rect [10 20 50 40] /P 3 0 R >>");
  OnOffStreams(builder);
  auto doc = OpenBytes(builder.Build());
  Field(ObjAt(*doc, 5)).SetValue(true);
  // The value is set through widget 8, so field 6 takes B, widget 8 switches on and widget 7 stays
  // off.
  Field(ObjAt(*doc, 8)).SetValue(U("B"));
  Field(ObjAt(*doc, 10)).SetValue(U("typed"));
  Field(ObjAt(*doc, 11)).SetValue(std::vector<UString>{U("x"), U("z")});
  const std::string saved = SDF::savetest::SaveToString(*doc->GetSDFDoc(), 0);
  const std::string path = SDF::savetest::TempPath("forms-json.pdf");
  SDF::savetest::WriteFile(path, saved);
  const std::string json_path = path + ".json";
  const std::string cmd = "qpdf --json --json-key=acroform '" + path + "' > '" + json_path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string json = SDF::savetest::ReadFile(json_path);
  // Both files are removed before the expectations run, so a mismatch below leaves nothing behind;
  // the text is already in memory.
  std::remove(path.c_str());
  std::remove(json_path.c_str());
  // In qpdf's JSON a name keeps its slash and a text string starts with u:, so these patterns
  // check the kind of each value as well as its content.
  for (const char* expected : {"\"value\": \"/Yes\"", "\"appearancestate\": \"/Yes\"",
                               "\"value\": \"/B\"", "\"appearancestate\": \"/B\"",
                               "\"u:typed\"", "\"u:x\"", "\"u:z\""}) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
  // The radio widget that is not chosen stays off.
  EXPECT_NE(json.find("\"appearancestate\": \"/Off\""), std::string::npos);
}

// A change record finds an annotation's page through its /P itself.
TEST(ValueChangeRecordTest, AnnotationsAreRecordedWithThePageTheirPNames) {
  SDF::doctest::PdfBuilder builder = SDF::doctest::PagesFile(3);
  // Pages count from 1 and 0 means that no page was found. /P 5 0 R is the third page and 3 0 R
  // the first. Object 11 has no /P, and the /P of 12 is a page dictionary written in place that is
  // not in the document's page tree, so both give 0.
  builder.Obj(10, "<< /Type /Annot /Subtype /Widget /P 5 0 R >>");
  builder.Obj(11, "<< /Type /Annot /Subtype /Widget >>");
  builder.Obj(12, "<< /Type /Annot /Subtype /Widget /P << /Type /Page >> >>");
  builder.Obj(13, "<< /Type /Annot /Subtype /Widget /P 3 0 R >>");
  auto doc = OpenBytes(builder.Build());
  ValueChangeRecord record;
  for (UInt32 num : {10u, 11u, 12u, 13u}) record.AddAnnot(ObjAt(*doc, num));
  const auto& annots = record.GetAnnots();
  // Annotations without a page are recorded too, and the order is that of the AddAnnot calls,
  // which the index checks below depend on.
  ASSERT_EQ(annots.size(), 4u);
  EXPECT_EQ(annots[0].second, 3);
  EXPECT_EQ(annots[1].second, 0);
  EXPECT_EQ(annots[2].second, 0);
  EXPECT_EQ(annots[3].second, 1);
  EXPECT_EQ(annots[0].first, ObjAt(*doc, 10));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
