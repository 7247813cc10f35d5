/*
 * Checks the XFDF reader at two levels. The small converters for flags, colours, number lists,
 * action names and split strings are called directly, mostly on fresh dictionaries of an empty
 * document. The rest goes through ParseXFDF: a short XML text is read to its end, and the test
 * then looks at the recorded events and the dictionaries hanging from them. No PDF file is merged
 * here, so page numbers, popups and field data are seen as the reader leaves them. Tests share no
 * document, so they can run in any order.
 */
#include "FDF/XFDFParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/FDF/XFDFKit.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace FDF {
namespace {

using testkit::InAnnots;
using testkit::Numbers;
using testkit::ParseXFDF;
using testkit::Text;

SDF::Obj* NewDict(RefPtr<SDF::SDFDoc>& doc) { return doc->CreateIndirectDict(); }

// The numbers are sums of the PDF flag bits: print 4 and noview 32 give 36, locked 128 and
// lockedcontents 512 give 640. Words must match whole, so togglenoview is 256 without the 32 of
// noview. Only the comma separates: in "print, noview" the second word keeps its space and isn't
// recognised, which leaves 4.
TEST(XFDFFlags, WordListsGiveTheFlagNumber) {
  struct Case {
    const char* text;
    double f;
  } cases[] = {{"print,noview", 36},          {"print, noview", 4},
               {"togglenoview", 256},         {"togglenoview,noview", 288},
               {"lockedcontents", 512},       {"locked,lockedcontents", 640},
               {"lockedcontents,locked", 640}, {"hidden,invisible", 3},
               {"", 0},                       {"print,norotate", 20}};
  RefPtr<SDF::SDFDoc> doc = CreateEmptyFDFDocument();
  for (const Case& c : cases) {
    SDF::Obj* d = NewDict(doc);
    XFDFParser::SetFlags(d, c.text);
    // F is written even for an empty list, with the value 0, so FindObj finds it in each case.
    EXPECT_EQ(d->FindObj("F")->GetNumber(), c.f) << c.text;
  }
}

// Here the number starts at 4, the print bit, and NoPrint takes it away wherever it stands in the
// list. Words are separated by spaces and an empty piece between two spaces does no harm: "Hidden
// NoView" gives 4 + 2 + 32 = 38. Case counts, so "hidden" changes nothing, and ReadOnly adds
// nothing either.
TEST(XFDFFlags, WidgetFlagNamesStartFromPrint) {
  struct Case {
    const char* text;
    double f;
  } cases[] = {{"", 4}, {"Hidden NoPrint", 2}, {"NoPrint Hidden", 2}, {"Hidden  NoView", 38},
               {"hidden", 4}, {"ReadOnly", 4}, {"Print", 4}};
  RefPtr<SDF::SDFDoc> doc = CreateEmptyFDFDocument();
  for (const Case& c : cases) {
    SDF::Obj* d = NewDict(doc);
    AnnotFlagsFromText(d, c.text);
    EXPECT_EQ(d->FindObj("F")->GetNumber(), c.f) << c.text;
  }
}

// Action types by their XFDF names, either spelling; an unknown one gets
// the code that stands for none, and asking never adds it.
TEST(XFDFActions, TypeNamesGiveTheirCodes) {
  // Only the listed spellings count, not any mix of case: GoTo and goto are 0, while GOTO falls to
  // 20 like the empty name and other unknown ones.
  const std::pair<const char*, Int32> cases[] = {
      {"GoTo", 0}, {"goto", 0}, {"GoToR", 1}, {"GoToE", 2}, {"URI", 5}, {"Named", 9},
      {"JavaScript", 13}, {"javascript", 13}, {"Launch", 20}, {"", 20}, {"GOTO", 20},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(XFDFParser::ActionCode(name), code) << name;
  // The loop has already asked for Launch once. A lookup that stored missing names could answer
  // differently the second time, for example with 0, which is the code of GoTo.
  EXPECT_EQ(XFDFParser::ActionCode("Launch"), 20) << "still unknown after being asked";
}

TEST(XFDFSplit, KeepsInnerEmptyPieces) {
  // An empty piece between two separators is kept, but a separator at the end opens no further
  // piece. Empty input gives no pieces at all, not one empty piece.
  EXPECT_EQ(SplitString("a,,b,", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitString("", ',').empty());
}

TEST(XFDFValues, ColoursAndNumberLists) {
  RefPtr<SDF::SDFDoc> doc = CreateEmptyFDFDocument();
  // The first character is skipped whatever it is, and pairs of hex digits are read from the
  // second on. So "FF0000" without the # is read as F0, 00, 0, and F0 gives 240/255 = 0.941176. A
  // missing pair or one with a bad digit counts as 0, and digits after the third pair are ignored.
  struct ColorCase {
    const char* text;
    const char* expected;
  } colours[] = {{"#FF0000", "1 0 0"},       {"#ff8000", "1 0.501961 0"}, {"#FF00", "1 0 0"},
                 {"FF0000", "0.941176 0 0"}, {"#GG0000", "0 0 0"},         {"#0G0000", "0 0 0"},
                 {"#FF0000AA", "1 0 0"}};
  for (const ColorCase& c : colours) {
    SDF::Obj* a = NewDict(doc)->PutArray("C");
    XFDFParser::ParseColor(c.text, a);
    EXPECT_EQ(Numbers(a), c.expected) << c.text;
  }
  // A number may be followed by one comma or by space, and space may follow the comma. A space
  // before the comma or a second comma ends the list, keeping what was read so far: "1 ,2" gives
  // just 1. Exponents are understood, so 0.5e1 is 5.
  struct NumberCase {
    const char* text;
    const char* expected;
  } lists[] = {{"1,2,3,4", "1 2 3 4"}, {"1 2 3 4", "1 2 3 4"}, {"1, 2, 3, 4", "1 2 3 4"},
               {"1 ,2", "1"},          {"1,,2", "1"},          {"", ""},
               {"abc", ""},            {"0.5e1 -2", "5 -2"}};
  for (const NumberCase& c : lists) {
    SDF::Obj* a = NewDict(doc)->PutArray("R");
    ParseNumbers(c.text, a);
    EXPECT_EQ(Numbers(a), c.expected) << c.text;
  }
}

// Three digits are too few for the color attribute. C is then left out altogether instead of being
// filled with zeros, and the attributes after it are still read, as IC shows.
TEST(XFDFValues, ShortColourIsSkippedNotThrown) {
  auto p = ParseXFDF(InAnnots("<square name=\"a\" page=\"0\" color=\"#FFF\" interior-color=\"#0000FF\"/>"));
  SDF::Obj* annot = p->Annot();
  ASSERT_TRUE(annot);
  EXPECT_EQ(annot->FindObj("C"), nullptr);
  EXPECT_EQ(Numbers(annot->FindObj("IC")), "0 0 1");
}

// Pairs of attributes that share one array must land in fixed places whatever their order in the
// XML: start before end in L, head before tail in LE, horizontal before vertical in CO. With only
// a head given, the tail place is filled with None so that LE still has two entries. A redact puts
// its color under OC.
TEST(XFDFAttributes, AnnotationAttributeTable) {
  struct Case {
    const char* element;
    const char* key;
    const char* expected;
  } cases[] = {
      {"<line name=\"a\" end=\"10,20\" start=\"1,2\"/>", "L", "1 2 10 20"},
      {"<line name=\"a\" start=\"1,2\" end=\"10,20\"/>", "L", "1 2 10 20"},
      {"<line name=\"a\" head=\"OpenArrow\"/>", "LE", "/OpenArrow /None"},
      {"<line name=\"a\" tail=\"Circle\" head=\"Square\"/>", "LE", "/Square /Circle"},
      {"<square name=\"a\" rect=\"10,20,110,70\"/>", "Rect", "10 20 110 70"},
      {"<square name=\"a\" rect=\"10 20 110 70\"/>", "Rect", "10 20 110 70"},
      {"<highlight name=\"a\" coords=\"1,2,3,4,5,6,7,8\"/>", "QuadPoints", "1 2 3 4 5 6 7 8"},
      {"<freetext name=\"a\" callout=\"1,2;3,4\"/>", "CL", "1 2 3 4"},
      {"<freetext name=\"a\" caption-offset-v=\"5\" caption-offset-h=\"-2.5\"/>", "CO", "-2.5 5"},
      {"<redact name=\"a\" color=\"#FF8000\"/>", "OC", "1 0.501961 0"},
  };
  for (const Case& c : cases) {
    auto p = ParseXFDF(InAnnots(c.element));
    ASSERT_TRUE(p->Annot()) << c.element;
    // Numbers returns its marker for a missing key, so an attribute that was not taken shows up as
    // a mismatch and not as a crash.
    EXPECT_EQ(Numbers(p->Annot()->FindObj(c.key)), c.expected) << c.element;
  }
}

TEST(XFDFAttributes, NamesBooleansAndConverters) {
  auto p = ParseXFDF(InAnnots(
      "<text name=\"n1\" page=\"2\" open=\"false\" replyType=\"GROUP\" icon=\"Caf\xC3\xA9\" "
      "justification=\"centered\" title=\"Ann\" subject=\"S\" opacity=\"0.5\"/>"
      "<text name=\"n2\" open=\"no\" replyType=\"reply\"/>"
      "<freetext name=\"n3\" head=\"OpenArrow\" symbol=\"paragraph\" justification=\"Right-justified\"/>"
      "<square name=\"n4\" style=\"cloudy\" intensity=\"2\" open=\"0\"/>"
      "<square name=\"n5\" style=\"dash\" dashes=\"3,2\" width=\"2\" open=\"TRUE\"/>"));
  SDF::Obj* t1 = p->Annot(0);
  EXPECT_FALSE(t1->FindObj("Open")->GetBool());
  EXPECT_STREQ(t1->FindObj("RT")->GetName(), "Group");
  // The UTF-8 pair C3 A9 must become the single byte E9 in the PDF name.
  EXPECT_EQ(std::string(t1->FindObj("Name")->GetName()), std::string("Caf\xE9"));
  EXPECT_EQ(t1->FindObj("Q")->GetNumber(), 1);
  // The page attribute of a markup annotation is kept as given. Widget definitions count pages
  // from one and are lowered, see DefinitionsAndWidgets.
  EXPECT_EQ(t1->FindObj("Page")->GetNumber(), 2);
  EXPECT_EQ(Text(t1->FindObj("T")), "Ann");
  EXPECT_EQ(Text(t1->FindObj("NM")), "n1");
  EXPECT_EQ(t1->FindObj("CA")->GetNumber(), 0.5);
  EXPECT_STREQ(t1->FindObj("Subtype")->GetName(), "Text");
  EXPECT_STREQ(t1->FindObj("Type")->GetName(), "Annot");
  SDF::Obj* t2 = p->Annot(1);
  EXPECT_FALSE(t2->FindObj("Open")->GetBool());
  // A reply is the PDF name R.
  EXPECT_STREQ(t2->FindObj("RT")->GetName(), "R");
  SDF::Obj* ft = p->Annot(2);
  // A freetext has a single line ending, so head gives a plain name here and not the two-entry
  // array of a line.
  EXPECT_STREQ(ft->FindObj("LE")->GetName(), "OpenArrow");
  EXPECT_STREQ(ft->FindObj("Sy")->GetName(), "P");
  EXPECT_EQ(ft->FindObj("Q")->GetNumber(), 2);
  SDF::Obj* sq = p->Annot(3);
  // A cloudy style goes into the border effect BE, with intensity as I, and must not leave a
  // border style BS behind. The dash style below takes the other way: BS holds the style, the dash
  // array and the width.
  EXPECT_STREQ(sq->FindObj("BE")->FindObj("S")->GetName(), "C");
  EXPECT_EQ(sq->FindObj("BE")->FindObj("I")->GetNumber(), 2);
  EXPECT_EQ(sq->FindObj("BS"), nullptr);
  EXPECT_FALSE(sq->FindObj("Open")->GetBool());
  SDF::Obj* sq2 = p->Annot(4);
  EXPECT_STREQ(sq2->FindObj("BS")->FindObj("S")->GetName(), "D");
  EXPECT_EQ(Numbers(sq2->FindObj("BS")->FindObj("D")), "3 2");
  EXPECT_EQ(sq2->FindObj("BS")->FindObj("W")->GetNumber(), 2);
  // Words for booleans are read without regard to case: TRUE is true, while false, no and 0 above
  // are false.
  EXPECT_TRUE(sq2->FindObj("Open")->GetBool());
}

TEST(XFDFAttributes, AllTwentyAnnotationElements) {
  const char* elements[][2] = {
      {"line", "Line"},         {"text", "Text"},           {"highlight", "Highlight"},
      {"underline", "Underline"}, {"strikeout", "StrikeOut"}, {"squiggly", "Squiggly"},
      {"circle", "Circle"},     {"square", "Square"},       {"caret", "Caret"},
      {"polygon", "Polygon"},   {"polyline", "PolyLine"},   {"stamp", "Stamp"},
      {"ink", "Ink"},           {"freetext", "FreeText"},   {"fileattachment", "FileAttachment"},
      {"sound", "Sound"},       {"link", "Link"},           {"redact", "Redact"},
      {"widget", "Widget"},     {"projection", "Projection"}};
  std::string body;
  for (auto& e : elements) body += std::string("<") + e[0] + " name=\"" + e[0] + "\"/>";
  // An element is known by its local name, so x:text counts as a text annotation even in another
  // namespace. Case does matter: Text with a capital is ignored. Together they give exactly one
  // annotation more than the table, at index 20.
  body += "<x:text xmlns:x=\"urn:other\" name=\"ns\"/><Text name=\"capital\"/>";
  auto p = ParseXFDF(InAnnots(body));
  for (size_t i = 0; i < 20; ++i) {
    ASSERT_TRUE(p->Annot(i)) << i;
    EXPECT_STREQ(p->Annot(i)->FindObj("Subtype")->GetName(), elements[i][1]);
  }
  ASSERT_TRUE(p->Annot(20));
  EXPECT_STREQ(p->Annot(20)->FindObj("Subtype")->GetName(), "Text");
  EXPECT_EQ(p->Annot(21), nullptr);
}

TEST(XFDFChildren, PopupInkVerticesAndContents) {
  auto p = ParseXFDF(InAnnots(
      "<text name=\"t\" page=\"0\"><contents>Hello &amp; bye</contents>"
      "<popup rect=\"1,2,3,4\" open=\"yes\" flags=\"print\"/></text>"
      "<ink name=\"i\"><inklist><gesture>1,2;3,4</gesture><gesture>5 6</gesture></inklist></ink>"
      "<polygon name=\"p\"><vertices>1,2;3,4;5,6</vertices></polygon>"));
  SDF::Obj* text = p->Annot(0);
  EXPECT_EQ(Text(text->FindObj("Contents")), "Hello & bye");
  SDF::Obj* popup = text->FindObj("Popup");
  ASSERT_TRUE(popup && popup->IsDict());
  // FindObj has followed the reference, so the entry itself is fetched with Get to see that the
  // popup is an indirect object. The assertion above guards the iterator, which must not be used
  // when the key is missing.
  EXPECT_TRUE(text->Get("Popup")->second->IsIndirect());
  EXPECT_STREQ(popup->FindObj("Subtype")->GetName(), "Popup");
  EXPECT_EQ(Numbers(popup->FindObj("Rect")), "1 2 3 4");
  EXPECT_TRUE(popup->FindObj("Open")->GetBool());
  EXPECT_EQ(popup->FindObj("F")->GetNumber(), 4);
  // The reader leaves Parent unset on the popup; only the link from the annotation to the popup
  // exists at this stage.
  EXPECT_EQ(popup->FindObj("Parent"), nullptr);
  SDF::Obj* ink = p->Annot(1)->FindObj("InkList");
  ASSERT_EQ(ink->Size(), 2);
  EXPECT_EQ(Numbers(ink->GetAt(0)), "1 2 3 4");
  EXPECT_EQ(Numbers(ink->GetAt(1)), "5 6");
  // Point pairs are flattened: the semicolon between points and the comma inside a point both just
  // separate numbers.
  EXPECT_EQ(Numbers(p->Annot(2)->FindObj("Vertices")), "1 2 3 4 5 6");
}

TEST(XFDFChildren, RichTextIsRebuiltAndEscaped) {
  auto p = ParseXFDF(InAnnots(
      "<text name=\"t\"><contents-richtext><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "style=\"a&quot;b\"><p dir=\"ltr\">a&amp;b<span>x</span></p></body></contents-richtext></text>"
      "<text name=\"u\"><contents-richtext>plain</contents-richtext></text>"));
  const std::string rc = Text(p->Annot(0)->FindObj("RC"));
  // The body start tag is written anew with this fixed set of attributes. The xmlns of the input
  // is not repeated, since a doubled attribute would be malformed XML; its other attributes, here
  // style, follow after the set.
  const std::string prefix =
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Acrobat:10.1.3\" "
      "xfa:spec=\"2.0.2\"";
  // The XML reader has already turned entities into characters, so quotes and ampersands have to
  // be escaped again, or the stored text would not be valid XML.
  EXPECT_EQ(rc, prefix + " style=\"a&quot;b\"><p dir=\"ltr\">a&amp;b<span>x</span></p></body>");
  EXPECT_EQ(Text(p->Annot(1)->FindObj("RC")), "plain");
}

TEST(XFDFActions, LinkActionsChainAndDestinations) {
  auto p = ParseXFDF(InAnnots(
      "<link name=\"l\"><OnActivation><Action><URI Name=\"http://a.example/\" IsMap=\"T\"/></Action>"
      "<Action><Named Name=\"NextPage\"/></Action><Action></Action></OnActivation></link>"
      "<link name=\"d\"><Dest><XYZ Page=\"2\" Left=\"72\" Top=\"720\" Zoom=\"0\"/></Dest></link>"));
  SDF::Obj* a = p->Annot(0)->FindObj("A");
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->FindObj("S")->GetName(), "URI");
  EXPECT_EQ(Text(a->FindObj("URI")), "http://a.example/");
  EXPECT_TRUE(a->FindObj("IsMap")->GetBool());
  // Actions after the first are chained through Next in document order. The empty third Action
  // adds no link, so the chain ends after Named.
  SDF::Obj* next = a->FindObj("Next");
  ASSERT_TRUE(next);
  EXPECT_STREQ(next->FindObj("S")->GetName(), "Named");
  EXPECT_STREQ(next->FindObj("N")->GetName(), "NextPage");
  EXPECT_EQ(next->FindObj("Next"), nullptr);
  SDF::Obj* goto_action = p->Annot(1)->FindObj("A");
  ASSERT_TRUE(goto_action);
  EXPECT_STREQ(goto_action->FindObj("S")->GetName(), "GoTo");
  // A Dest without an action is wrapped in a GoTo action. Page in this long form already counts
  // from zero and stays 2.
  EXPECT_EQ(Numbers(goto_action->FindObj("D")), "2 /XYZ 72 720 0");
}

// The compact readers, through an ffield definition copied by a widget.
TEST(XFDFActions, CompactActionsOfFieldDefinitions) {
  // In the compact form pages count from one, so page 3 becomes 2. FitR values are put in the
  // order left, bottom, right, top whatever the attribute order. Submit flags add up as
  // IncludeNoValueFields 2, GET 8 and XFDF 32, which makes 42, and exclude adds 1 for 43.
  struct Case {
    const char* actions;
    const char* check;  // key of the action under AA/E or A
    const char* expected;
  } cases[] = {
      {"<action trigger=\"U\"><goto/><dest page=\"3\" fit=\"XYZ\" left=\"72\" top=\"720\" zoom=\"0\"/></action>",
       "D", "2 /XYZ 72 720 0"},
      {"<action trigger=\"U\"><goto/><dest page=\"2\" fit=\"FitR\" top=\"700\" right=\"500\" left=\"10\" bottom=\"20\"/></action>",
       "D", "1 /FitR 10 20 500 700"},
      {"<action trigger=\"U\"><submit-form flags=\"IncludeNoValueFields XFDF\" method=\"GET\"/></action>",
       "Flags", "42"},
      {"<action trigger=\"U\"><submit-form flags=\"IncludeNoValueFields XFDF\" method=\"GET\" exclude=\"true\"/></action>",
       "Flags", "43"},
      {"<action trigger=\"U\"><reset-form exclude=\"yes\"/></action>", "Flags", "1"},
  };
  for (const Case& c : cases) {
    const std::string xml = InAnnots(std::string("<ffield name=\"f\" type=\"Tx\"><actions>") + c.actions +
                                     "</actions></ffield><widget field=\"f\" name=\"w\"/>");
    auto p = ParseXFDF(xml);
    SDF::Obj* w = p->Annot(0);
    ASSERT_TRUE(w) << c.actions;
    // Trigger U puts the action under A of the widget; other triggers, such as E further down, go
    // into AA under their own letter.
    SDF::Obj* a = w->FindObj("A");
    ASSERT_TRUE(a) << c.actions;
    SDF::Obj* v = a->FindObj(c.check);
    ASSERT_TRUE(v) << c.actions;
    if (v->IsArray()) EXPECT_EQ(Numbers(v), c.expected) << c.actions;
    else EXPECT_EQ(std::to_string(int(v->GetNumber())), c.expected) << c.actions;
  }
  auto p = ParseXFDF(InAnnots(
      "<ffield name=\"f\" type=\"Tx\"><actions><action trigger=\"E\"><javascript>app.alert(1)</javascript>"
      "</action><action trigger=\"U\"><reset-form exclude=\"false\"/><ffield name=\"a\"/><ffield name=\"\"/>"
      "<ffield name=\"b\"/></action></actions></ffield><widget field=\"f\" name=\"w\"/>"));
  SDF::Obj* w = p->Annot(0);
  SDF::Obj* e = w->FindObj("AA")->FindObj("E");
  EXPECT_STREQ(e->FindObj("S")->GetName(), "JavaScript");
  EXPECT_EQ(Text(e->FindObj("JS")), "app.alert(1)");
  SDF::Obj* reset = w->FindObj("A");
  EXPECT_STREQ(reset->FindObj("S")->GetName(), "ResetForm");
  // A false exclude leaves Flags out instead of writing 0. The field with an empty name is
  // skipped, so Fields holds a and b.
  EXPECT_EQ(reset->FindObj("Flags"), nullptr);
  ASSERT_EQ(reset->FindObj("Fields")->Size(), 2);
  EXPECT_EQ(Text(reset->FindObj("Fields")->GetAt(1)), "b");
}

TEST(XFDFFields, ValuesAreReportedWithTheirFullNames) {
  auto p = ParseXFDF(
      "<xfdf><fields><field name=\"a\"><field name=\"b\"><value>1</value></field></field>"
      "<field name=\"m\"><value>x</value><value>y</value></field></fields></xfdf>");
  // An event comes when a field is complete, so the inner a.b is reported before its parent a,
  // which has no values of its own. The field m with two values appears twice: first with one
  // value, then with the full list x, y, so the later event is the complete one.
  const auto& ev = p->Events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].field_name, "a.b");
  EXPECT_EQ(ev[0].values, std::vector<std::string>{"1"});
  EXPECT_EQ(ev[1].field_name, "a");
  EXPECT_TRUE(ev[1].values.empty());
  EXPECT_EQ(ev[2].field_name, "m");
  EXPECT_EQ(ev[2].values.size(), 1u);
  EXPECT_EQ(ev[3].values, (std::vector<std::string>{"x", "y"}));
}

TEST(XFDFFields, DefinitionsAndWidgets) {
  auto p = ParseXFDF(InAnnots(
      "<ffield name=\"r\" type=\"Btn\" flags=\"Radio NoToggleToOff\"><default-value>Yes</default-value></ffield>"
      "<ffield name=\"t\" type=\"Tx\" flags=\"Bogus\"><default-value>Yes</default-value>"
      "<options><option display-value=\"One\" value=\"1\"/><option value=\"2\" display-value=\"Two\"/></options>"
      "<font name=\"Helv\"/></ffield>"
      "<ffield name=\"c\" type=\"Ch\"><fill-color r=\"255\" g=\"0\" b=\"0\"/><font name=\"Helv\" size=\"12\"/></ffield>"
      "<widget field=\"r\" name=\"w1\" page=\"1\" rotation=\"90\"><rect x1=\"10\" y1=\"20\" x2=\"110\" y2=\"60\"/>"
      "<border style=\"dash\"><color r=\"255\" g=\"0\" b=\"0\"/></border><lock type=\"SigFieldLock\" action=\"Include\" "
      "fields=\"a,b\" permission=\"0x2\"/></widget>"
      "<widget field=\"t\" name=\"w2\" index=\"3\" flags=\"Hidden\"><border width=\"2\"/></widget>"
      "<widget field=\"c\" name=\"w3\"/>"));
  SDF::Obj* w1 = p->Annot(0);
  ASSERT_TRUE(w1);
  // Radio is 32768 and NoToggleToOff 16384, together 49152. A button's default value is stored as
  // a name, whereas the text field below keeps the same word as a string.
  EXPECT_EQ(w1->FindObj("Ff")->GetNumber(), 49152);
  EXPECT_STREQ(w1->FindObj("DV")->GetName(), "Yes");
  EXPECT_STREQ(w1->FindObj("FT")->GetName(), "Btn");
  // A rotation of 90 swaps the sides around the upper left corner. The rectangle is 100 wide and
  // 40 high with that corner at (10, 60), so it becomes 40 wide and 100 high: x from 10 to 50, y
  // from 60 - 100 = -40 to 60.
  EXPECT_EQ(Numbers(w1->FindObj("Rect")), "10 -40 50 60");
  EXPECT_EQ(w1->FindObj("Page")->GetNumber(), 0);
  EXPECT_EQ(w1->FindObj("F")->GetNumber(), 4);
  EXPECT_STREQ(w1->FindObj("BS")->FindObj("S")->GetName(), "D");
  // The border names no width, so W is 1.
  EXPECT_EQ(w1->FindObj("BS")->FindObj("W")->GetNumber(), 1);
  EXPECT_EQ(Numbers(w1->FindObj("MK")->FindObj("BC")), "1 0 0");
  EXPECT_EQ(w1->FindObj("MK")->FindObj("R")->GetNumber(), 90);
  // The permission may be written in hex: 0x2 is read as 2.
  EXPECT_EQ(w1->FindObj("Lock")->FindObj("P")->GetNumber(), 2);
  EXPECT_EQ(w1->FindObj("Lock")->FindObj("Fields")->Size(), 2);
  EXPECT_EQ(Text(w1->FindObj("T")), "r");

  SDF::Obj* w2 = p->Annot(1);
  // An unknown flag word gives no Ff entry at all, not a zero.
  EXPECT_EQ(w2->FindObj("Ff"), nullptr);
  EXPECT_EQ(Text(w2->FindObj("DV")), "Yes");
  SDF::Obj* opt = w2->FindObj("Opt");
  // The result depends on attribute order. With display-value first the option becomes the pair 1,
  // One; with value first it becomes the plain string 2 followed by an empty array. Two options
  // therefore give three entries.
  ASSERT_EQ(opt->Size(), 3);
  EXPECT_EQ(Text(opt->GetAt(0)->GetAt(0)), "1");
  EXPECT_EQ(Text(opt->GetAt(0)->GetAt(1)), "One");
  EXPECT_EQ(Text(opt->GetAt(1)), "2");
  EXPECT_EQ(opt->GetAt(2)->Size(), 0);
  // A font without a size gets 0, which in PDF means automatic size, and without a fill colour the
  // text is set to black with 0 g.
  EXPECT_EQ(Text(w2->FindObj("DA")), "/Helv 0 Tf 0 g");
  EXPECT_EQ(w2->FindObj("F")->GetNumber(), 6);
  // A border without a colour element gets black.
  EXPECT_EQ(Numbers(w2->FindObj("MK")->FindObj("BC")), "0 0 0");
  EXPECT_EQ(w2->FindObj("BS")->FindObj("W")->GetNumber(), 2);
  // The second event is already w2, so the field definitions themselves record no events; their
  // entries show up only on the widgets that name them.
  EXPECT_EQ(p->Events()[1].widget_index, 3);

  // With a fill-color the colour operator comes first, with a leading space, and the black default
  // is not added.
  EXPECT_EQ(Text(p->Annot(2)->FindObj("DA")), " 1 0 0 rg/Helv 12 Tf");
}

TEST(XFDFPrivate, AppearanceStatesCustomDataAndAprefs) {
  auto p = ParseXFDF(InAnnots(
      "<widget name=\"w\"><aappearance name=\"Off\"/><aappearance name=\"_DEFAULT\"><Normal>abc</Normal></aappearance>"
      "<aappearance name=\"On\"/><aappearance name=\"Second\"/></widget>"
      "<square name=\"s\"><kyv-custom-data value=\"{&quot;a&quot;:1}\"/><apref gennum=\"0\" objnum=\"12\" x=\"1\" y=\"2\"/>"
      "<Normal>zzz</Normal></square>"
      "<pdf-info/>"));
  SDF::Obj* w = p->Annot(0);
  // Off and _DEFAULT don't count as the on state. The first other name wins, so Second doesn't
  // replace On.
  EXPECT_STREQ(w->FindObj("OnState")->GetName(), "On");
  EXPECT_STREQ(w->FindObj("imagedata")->GetName(), "abc");
  SDF::Obj* s = p->Annot(1);
  EXPECT_EQ(Text(s->FindObj("KyvCustomData")), "{\"a\":1}");
  SDF::Obj* apref = s->FindObj("Aprefs")->GetAt(0);
  EXPECT_EQ(apref->FindObj("ObjNum")->GetNumber(), 12);
  EXPECT_EQ(apref->FindObj("Y")->GetNumber(), 2);
  // A Normal element counts only inside an aappearance; directly under the annotation it is
  // ignored.
  EXPECT_EQ(s->FindObj("imagedata"), nullptr);
}

TEST(XFDFSections, DeleteIdsAndSectionFlags) {
  auto p = ParseXFDF(
      "<xfdf><annots><modify><text name=\"m\"/></modify><text name=\"plain\"/></annots>"
      "<delete><id>gone</id></delete><ids original=\"x\"/><id>ignored</id></xfdf>");
  const auto& ev = p->Events();
  ASSERT_EQ(ev.size(), 3u);
  // The modify flag ends with its element, so the annotation after it is not marked. An id counts
  // only inside delete, which is why the three events end with gone.
  EXPECT_TRUE(ev[0].in_modify);
  EXPECT_FALSE(ev[1].in_modify);
  EXPECT_EQ(ev[2].kind, XFDFEvent::kDeleteId);
  EXPECT_EQ(ev[2].id, "gone");
}

TEST(XFDFData, AttachmentsAndSounds) {
  // Binary types carry hex digits in either case, with spaces and line breaks between them
  // skipped. With text/plain the characters are the data themselves.
  struct Case {
    const char* attrs;
    const char* data;
    const char* bytes;
  } cases[] = {{"mimetype=\"application/octet-stream\"", "48656C6C6F", "Hello"},
               {"mimetype=\"application/octet-stream\"", "48656c6c6f", "Hello"},
               {"mimetype=\"application/octet-stream\"", "48 65\n6C6C 6F", "Hello"},
               {"mimetype=\"text/plain\"", "hello", "hello"}};
  for (const Case& c : cases) {
    auto p = ParseXFDF(InAnnots(std::string("<fileattachment name=\"f\" file=\"report.pdf\" size=\"1024\" ") +
                                c.attrs + "><data>" + c.data + "</data></fileattachment>"));
    SDF::Obj* fs = p->Annot()->FindObj("FS");
    ASSERT_TRUE(fs) << c.data;
    EXPECT_EQ(Text(fs->FindObj("F")), "report.pdf");
    EXPECT_EQ(fs->FindObj("UF"), nullptr);
    SDF::Obj* ef = fs->FindObj("EF")->FindObj("F");
    EXPECT_EQ(testkit::StreamBytes(ef), c.bytes) << c.data;
    // Both sizes come from the size attribute and not from the data, which is only five bytes long
    // here.
    EXPECT_EQ(ef->FindObj("DL")->GetNumber(), 1024);
    EXPECT_EQ(ef->FindObj("Params")->FindObj("Size")->GetNumber(), 1024);
  }
  auto named = ParseXFDF(InAnnots(
      "<fileattachment name=\"f\" file=\"my r\xC3\xA9port.pdf\"><data>00</data></fileattachment>"));
  SDF::Obj* fs = named->Annot()->FindObj("FS");
  // F gets an underscore for the space and one for the accented letter, although that letter takes
  // two bytes in UTF-8. UF keeps the real name and is written only when F had to differ, so
  // report.pdf above has none.
  EXPECT_EQ(Text(fs->FindObj("F")), "my_r_port.pdf");
  EXPECT_EQ(Text(fs->FindObj("UF")), "my r\xC3\xA9port.pdf");
  // Seven hex digits leave half a byte over, and that is refused.
  EXPECT_THROW(ParseXFDF(InAnnots("<fileattachment name=\"f\"><data>48656C6</data></fileattachment>")),
               Common::Exception);

  auto sound = ParseXFDF(InAnnots(
      "<sound name=\"s\" encoding=\"mulaw\" bits=\"8\" rate=\"8000\" channels=\"1\">"
      "<data filter=\"FlateDecode\" encoding=\"hex\">3020</data></sound>"));
  SDF::Obj* snd = sound->Annot();
  SDF::Obj* stream = snd->FindObj("Sound");
  ASSERT_TRUE(stream);
  EXPECT_STREQ(stream->FindObj("E")->GetName(), "muLaw");
  EXPECT_EQ(stream->FindObj("B")->GetNumber(), 8);
  EXPECT_EQ(stream->FindObj("R")->GetNumber(), 8000);
  EXPECT_EQ(stream->FindObj("C")->GetNumber(), 1);
  EXPECT_STREQ(stream->FindObj("Type")->GetName(), "Sound");
  // The sound attributes move to the stream, with channels as C there, and must not stay on the
  // annotation.
  for (const char* k : {"E", "B", "R", "channels"}) EXPECT_EQ(snd->FindObj(k), nullptr) << k;
  // The hex 3020 is the two bytes "0" and space. They are compared raw, because they are no real
  // Flate data and could not be decoded.
  EXPECT_EQ(testkit::StreamBytes(stream, false), "0 ");

  auto ascii = ParseXFDF(InAnnots(
      "<sound name=\"s\" encoding=\"raw\"><data filter=\"X\" encoding=\"ASCII\">abc</data></sound>"));
  SDF::Obj* filter = ascii->Annot()->FindObj("Sound")->FindObj("Filter");
  // Filters are undone in array order, so FlateDecode comes first and the filter X named in the
  // XML then receives the bytes abc as they were written.
  EXPECT_EQ(Numbers(filter), "/FlateDecode /X");

  // Sound data needs both a filter and an encoding; leaving out either one ends the parse with an
  // exception.
  EXPECT_THROW(ParseXFDF(InAnnots("<sound name=\"s\"><data encoding=\"hex\">00</data></sound>")),
               Common::Exception);
  try {
    ParseXFDF(InAnnots("<sound name=\"s\"><data filter=\"F\">00</data></sound>"));
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Corrupt sound stream: no encoding");
  }
}

TEST(XFDFFaults, BadXmlAndHugeNumbersFailCleanly) {
  EXPECT_THROW(ParseXFDF("<xfdf><annots><text name=\"a\"></annots></xfdf>"), Common::Exception);
  // 1e999 is beyond the range of a double. The page is dropped, but the annotation itself is still
  // recorded.
  auto p = ParseXFDF(InAnnots("<text name=\"a\" page=\"1e999\" flags=\"print\"/>"));
  EXPECT_EQ(p->Annot()->FindObj("Page"), nullptr);
}

}  // namespace
}  // namespace FDF
}  // namespace kyv
