/*
 * Builds small PDF files in memory and checks the JSON description exported from them, either as a
 * whole string or by a fragment that has to occur in it. Most tests go from FormFile through
 * OneField or Export, which writes the file, opens it and runs ExportJsonPDFInfo. Page annotations
 * are passed separately, because the export reaches fields both from the form's field tree and
 * from the widgets on the pages. Tests that expect warnings put a ScopedCollector in place before
 * the export. The last tests read document-level and single-action scripts directly, without going
 * through the JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/JsonReader.h"
#include "JS/JSUtils.h"
#include "JS/JsonPDFInfoExport.h"
#include "PDF/Field.h"
#include "PDF/Forms/FormTestKit.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace js {
namespace {

using PDF::formtest::FormFile;
using PDF::formtest::ObjAt;
using PDF::formtest::OpenBytes;

// Collects the warnings the export hands to the diagnostic sink.
class WarningCollector : public Common::iDiagnosticSink {
public:
  void Report(Int32, const char* message, const char*) override { messages.push_back(message); }
  const char* GetTypeName() const override { return "WarningCollector"; }
  std::vector<std::string> messages;
};

// Installs a collector for the length of a scope and puts the earlier sink back at its end. It has
// to be declared before the export whose warnings are wanted. m_sink holds its own reference, so
// the messages can be read after the export has returned.
class ScopedCollector {
public:
  ScopedCollector() : m_sink(new WarningCollector) { m_previous = Common::SetDiagnosticSink(m_sink); }
  ~ScopedCollector() { Common::SetDiagnosticSink(m_previous); }
  const std::vector<std::string>& Messages() const { return m_sink->messages; }

private:
  RefPtr<WarningCollector> m_sink;
  RefPtr<Common::iDiagnosticSink> m_previous;
};

// A form whose fields are `fields` and whose page 3 carries `annots`.
std::string Export(SDF::doctest::PdfBuilder builder, const std::string& annots = "") {
  // Without annotations object 3 is left as the builder has it. The builder is a copy, so the
  // caller's own is not changed by the new page.
  if (!annots.empty()) {
    builder.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + annots + "] >>");
  }
  auto doc = OpenBytes(builder.Build());
  return ExportJsonPDFInfo(*doc);
}

// The field is object 5 and the sole root of the form. No annotations are passed.
std::string OneField(const std::string& field_body) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, field_body);
  return Export(builder);
}

// Comparing the whole text shows that the three arrays are written even when empty, and in this
// order.
TEST(JsonPDFInfoExport, EmptyFormHasTheThreeArrays) {
  EXPECT_EQ(Export(FormFile("")), R"j({"fields":[],"widgets":[],"calculationOrder":[]})j");
  EXPECT_EQ(Export(FormFile("", false)), R"j({"fields":[],"widgets":[],"calculationOrder":[]})j");
}

TEST(JsonPDFInfoExport, FlagsInTheirFixedOrder) {
  // The sums behind some rows: 4097 is 4096 + 1, 393216 is 262144 + 131072, and 98304 is 65536 +
  // 32768. The last row does not fit 32 bits. Cutting it to its low 32 bits would leave
  // 0x540BE3FF, which lacks the bits of Edit and MultiSelect, so the full list can only come from
  // clamping. A string as /Ff counts as no flags.
  struct Case {
    const char* ff;
    const char* flags;
  } cases[] = {
      {"4097", R"j(["Multiline","ReadOnly"])j"},
      {"393216", R"j(["Edit","Combo"])j"},
      {"0", "[]"},
      {"2", "[]"},  // Required is not one of the seven
      {"2097152", R"j(["MultiSelect"])j"},
      {"98304", R"j(["PushButton","Radio"])j"},
      {"-1", R"j(["Edit","PushButton","Radio","Combo","Multiline","ReadOnly","MultiSelect"])j"},
      {"(text)", "[]"},
      {"9999999999", R"j(["Edit","PushButton","Radio","Combo","Multiline","ReadOnly","MultiSelect"])j"},
  };
  for (const Case& c : cases) {
    const std::string json = OneField(std::string("<< /T (f) /FT /Tx /Ff ") + c.ff + " >>");
    EXPECT_NE(json.find(std::string("\"flags\":") + c.flags), std::string::npos) << c.ff << ": " << json;
  }
  // A field without /Ff still gets the flags member, as an empty array.
  EXPECT_NE(OneField("<< /T (f) /FT /Tx >>").find(R"j("flags":[])j"), std::string::npos);
}

TEST(JsonPDFInfoExport, ValueTextByObjectType) {
  // Real numbers are written with six significant digits, which is how 1234567 becomes
  // 1.23457e+06. Arrays and dictionaries keep the member with an empty text. The octal escape 351
  // is byte 0xE9, an accented e that takes the two bytes C3 A9 in UTF-8, and the string starting
  // with FEFF is UTF-16.
  struct Case {
    const char* value;
    const char* member;
  } cases[] = {
      {"/V 3.5", R"j("value":"3.5")j"},
      {"/V 3", R"j("value":"3")j"},
      {"/V 1234567", R"j("value":"1.23457e+06")j"},
      {"/V [(a) (b)]", R"j("value":"")j"},
      {"/V << /A 1 >>", R"j("value":"")j"},
      {"/V /Yes", R"j("value":"Yes")j"},
      {"/V true", R"j("value":"true")j"},
      {"/V (caf\\351)", "\"value\":\"caf\xC3\xA9\""},
      {"/V <FEFF00410042>", R"j("value":"AB")j"},
      {"/DV (d)", R"j("defaultValue":"d")j"},
  };
  for (const Case& c : cases) {
    const std::string json = OneField(std::string("<< /T (f) /FT /Tx ") + c.value + " >>");
    EXPECT_NE(json.find(c.member), std::string::npos) << c.value << ": " << json;
  }
  // No /V means no member at all, unlike the empty text of an array value.
  EXPECT_EQ(OneField("<< /T (f) /FT /Tx >>").find("\"value\""), std::string::npos);
}

TEST(JsonPDFInfoExport, FieldRecordMembersInOrder) {
  // The dictionary names /FT before /V and /Ff last, yet the type comes after both values. The
  // order of the members belongs to the exporter and not to the file.
  EXPECT_EQ(OneField("<< /T (f) /FT /Tx /V (v) /DV (d) /Ff 4096 >>"),
            R"j({"fields":[{"name":"f","value":"v","defaultValue":"d","type":"Tx","flags":["Multiline"]}],)j"
            R"j("widgets":[],"calculationOrder":[]})j");
}

TEST(JsonPDFInfoExport, OptionsTakeStringsAndPairs) {
  // Five entries leave three records. The plain string stands for itself and the pair [(e2) (two)]
  // gives its first element, the export value. Of the other three entries one is kept, with an
  // empty value.
  const std::string json =
      OneField("<< /T (c) /FT /Ch /Opt [(one) [(e2) (two)] [(a) (b) (c)] 7 [5 (x)]] >>");
  EXPECT_NE(json.find(R"j("type":"Ch","options":[{"value":"one"},{"value":"e2"},{"value":""}],"flags")j"),
            std::string::npos)
      << json;
}

TEST(JsonPDFInfoExport, OneRecordForWidgetsUnderOneParentAndAWidgetRecordPerRadioWidget) {
  auto builder = FormFile("5 0 R 9 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /Kids [6 0 R 7 0 R 8 0 R] >>");
  // The three widgets have no name of their own, so they belong to field t. They add neither field
  // records nor widget records for this text field.
  for (int n = 6; n <= 8; ++n) builder.Obj(n, "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 10 10] >>");
  // 49152 is 32768 + 16384. The first is Radio; the second is not one of the seven flags, so the
  // record lists Radio alone.
  builder.Obj(9, "<< /T (r) /FT /Btn /Ff 49152 /V /a /Kids [10 0 R 11 0 R 12 0 R] >>");
  // The on state follows the object number: 10 gets a, 11 gets b and 12 gets c. The widget records
  // can thus be told apart although they share one field name.
  for (int n = 10; n <= 12; ++n) {
    builder.Obj(n, "<< /Subtype /Widget /Parent 9 0 R /Rect [0 0 10 10] /AP << /N << /Off 90 0 R /" +
                       std::string(1, char('a' + n - 10)) + " 91 0 R >> >> >>");
  }
  PDF::formtest::OnOffStreams(builder);
  const std::string json = Export(builder, "6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R");
  EXPECT_EQ(json,
            R"j({"fields":[{"name":"t","type":"Tx","flags":[]},)j"
            R"j({"name":"r","value":"a","type":"Btn","flags":["Radio"]}],)j"
            R"j("widgets":[{"fieldName":"r","appearances":{"Off":{},"a":{}}},)j"
            R"j({"fieldName":"r","appearances":{"Off":{},"b":{}}},)j"
            R"j({"fieldName":"r","appearances":{"Off":{},"c":{}}}],"calculationOrder":[]})j");
}

TEST(JsonPDFInfoExport, CheckBoxStatesOfNormalThenDownAppearances) {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (cb) /FT /Btn /Subtype /Widget /Rect [0 0 9 9] "
                 "/AP << /N << /Off 91 0 R /Yes 90 0 R >> /D << /Off 91 0 R /Yes 90 0 R >> >> >>");
  PDF::formtest::OnOffStreams(builder);
  const std::string json = Export(builder, "5 0 R");
  // The states of /N come first and those of /D follow without being merged, so the same keys
  // occur twice in one object. The check is on the text because a reader that maps keys to values
  // would hide the repetition.
  EXPECT_NE(json.find(R"j("widgets":[{"fieldName":"cb","appearances":{"Off":{},"Yes":{},"Off":{},"Yes":{}}}])j"),
            std::string::npos)
      << json;
}

TEST(JsonPDFInfoExport, WidgetPassFindsFieldsOutsideTheTreeAndWarnsOnBrokenOnes) {
  // The form's field list is empty, so anything in the fields array was found through the page. Of
  // the four annotations only object 5 gives a record: 6 has no /FT, 7 is not a widget and 99 does
  // not exist.
  auto builder = FormFile("");
  builder.Obj(5, "<< /T (loose) /FT /Tx /Subtype /Widget /Rect [0 0 9 9] >>");
  builder.Obj(6, "<< /T (typeless) /Subtype /Widget /Rect [0 0 9 9] >>");
  builder.Obj(7, "<< /Subtype /Text /Rect [0 0 9 9] >>");
  ScopedCollector warnings;
  const std::string json = Export(builder, "5 0 R 6 0 R 7 0 R 99 0 R");
  EXPECT_NE(json.find(R"j("fields":[{"name":"loose","type":"Tx","flags":[]}])j"), std::string::npos) << json;
  // This has to be an ASSERT, since the next line reads the first message. Only the fixed start of
  // the warning is compared, not the detail after it.
  ASSERT_FALSE(warnings.Messages().empty());
  EXPECT_EQ(warnings.Messages()[0].rfind("Error encountered processing widget: ", 0), 0u);
}

// A field whose tree is broken (its parent is not a dictionary) is left out
// whole with a warning, and the description stays JSON.
TEST(JsonPDFInfoExport, FailingFieldLeavesNoHalfRecord) {
  auto builder = FormFile("6 0 R");
  // The broken field is reachable only as a page annotation, as the form lists object 6 alone. Its
  // /Parent is a string where a dictionary is needed.
  builder.Obj(5, "<< /FT /Btn /Ff 0 /V /Off /DV /Off /Subtype /Widget /Rect [0 0 9 9] /Parent 7 0 R >>");
  builder.Obj(6, "<< /T (ok) /FT /Tx >>");
  builder.Obj(7, "(not a field)");
  ScopedCollector warnings;
  const std::string json = Export(builder, "5 0 R");
  // A record given up halfway would show either as a parse error here or as a stray Btn type
  // below.
  JsonReader reader{StringRef(json)};
  EXPECT_FALSE(reader.HasParseError()) << json;
  EXPECT_NE(json.find(R"j({"name":"ok","type":"Tx","flags":[]})j"), std::string::npos) << json;
  EXPECT_EQ(json.find(R"j("type":"Btn")j"), std::string::npos) << json;
  ASSERT_FALSE(warnings.Messages().empty());
  EXPECT_EQ(warnings.Messages()[0].rfind("Error encountered processing widget: ", 0), 0u);
}

// The next argument is raw PDF text, so it can be a reference or an array. The script goes into a
// literal string as it stands, which works for the balanced parentheses used here.
std::string JsAction(const std::string& script, const std::string& next = "") {
  return "<< /S /JavaScript /JS (" + script + ")" + (next.empty() ? "" : " /Next " + next) + " >>";
}

TEST(JsonPDFInfoExport, ActionsInTriggerOrderAndChains) {
  // Puts the given /AA on a single text field and adds the numbered objects that its actions refer
  // to.
  auto builder_with = [](const std::string& aa, const std::vector<std::pair<int, std::string>>& extra) {
    auto builder = FormFile("5 0 R");
    builder.Obj(5, "<< /T (f) /FT /Tx /AA " + aa + " >>");
    for (const auto& [num, body] : extra) builder.Obj(num, body);
    return Export(builder);
  };
  // Keystroke and format only: K before F.
  std::string json = builder_with("<< /F " + JsAction("f()") + " /K " + JsAction("k()") + " >>", {});
  EXPECT_NE(json.find(R"j("actions":{"K":[{"name":"JavaScript","javascript":"k()"}],)j"
                      R"j("F":[{"name":"JavaScript","javascript":"f()"}]})j"),
            std::string::npos)
      << json;
  // A Next that loops back to the first action writes each action once; a
  // Named action in the middle is skipped.
  json = builder_with("<< /V 20 0 R >>", {{20, JsAction("one()", "21 0 R")},
                                         {21, "<< /S /Named /N /NextPage /Next 22 0 R >>"},
                                         {22, JsAction("two()", "20 0 R")}});
  EXPECT_NE(json.find(R"j("actions":{"V":[{"name":"JavaScript","javascript":"one()"},)j"
                      R"j({"name":"JavaScript","javascript":"two()"}]})j"),
            std::string::npos)
      << json;
  // A Next array ends the chain; a lower-case subtype is no script.
  json = builder_with("<< /C 20 0 R >>", {{20, JsAction("c()", "[21 0 R]")}, {21, JsAction("lost()")}});
  EXPECT_EQ(json.find("lost"), std::string::npos) << json;
  json = builder_with("<< /C << /S /javascript /JS (x) >> >>", {});
  // A trigger whose action is no script keeps its key with an empty array; it is not left out.
  EXPECT_NE(json.find(R"j("actions":{"C":[]})j"), std::string::npos) << json;
}

TEST(JsonPDFInfoExport, TriggerActionsComeFromParents) {
  auto builder = FormFile("5 0 R");
  // The child has no /AA and takes the format script of its parent. Its full name joins both
  // partial names with a dot, p.c.
  builder.Obj(5, "<< /T (p) /AA << /F " + JsAction("pf()") + " >> /Kids [6 0 R] >>");
  builder.Obj(6, "<< /T (c) /FT /Tx /Parent 5 0 R >>");
  const std::string json = Export(builder);
  EXPECT_NE(json.find(R"j({"name":"p.c","type":"Tx","flags":[],"actions":{"F":[{"name":"JavaScript","javascript":"pf()"}]}})j"),
            std::string::npos)
      << json;
}

TEST(JsonPDFInfoExport, ParentLoopsEnd) {
  // Objects 5 and 6 are each other's parent and neither has a name or a trigger. Both searches
  // climb that loop and have to give up with null, and the export must end without throwing.
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /FT /Tx /Parent 6 0 R >>");
  builder.Obj(6, "<< /Parent 5 0 R >>");
  auto doc = OpenBytes(builder.Build());
  EXPECT_EQ(FindNamedFieldNode(ObjAt(*doc, 5)), nullptr);
  EXPECT_EQ(FindTriggerAction(ObjAt(*doc, 5), "K"), nullptr);
  EXPECT_NO_THROW(ExportJsonPDFInfo(*doc));
}

TEST(JsonPDFInfoExport, OutputReadsBackAsJson) {
  auto builder = FormFile("5 0 R");
  // Two layers of escapes are at work: after the C++ one the file holds PDF escapes, which stand
  // for a quote, a backslash and a line feed. All three must be escaped again in JSON for the text
  // to read back unchanged.
  builder.Obj(5, "<< /T (q\\\"uote\\\\) /FT /Tx /V (line\\nbreak) >>");
  const std::string json = Export(builder);
  JsonReader reader{StringRef(json)};
  ASSERT_FALSE(reader.HasParseError()) << json;
  JsonTypedValue fields;
  // The checks whose results feed later steps are ASSERTs, so a wrong type stops the test before a
  // bad node is read.
  ASSERT_EQ(reader.GetMember(StringRef("fields"), fields), kJsonArray);
  JsonReader array(fields.Node());
  JsonTypedValue first;
  ASSERT_EQ(array.GetAt(0, first), kJsonObject);
  StringRef name, value;
  JsonReader record(first.Node());
  ASSERT_TRUE(record.GetString(StringRef("name"), name));
  ASSERT_TRUE(record.GetString(StringRef("value"), value));
  EXPECT_EQ(std::string(name.Data(), name.size()), "q\"uote\\");
  EXPECT_EQ(std::string(value.Data(), value.size()), "line\nbreak");
}

// ---- Document-level scripts ----

std::string ScriptsFile(const std::string& tree) {
  auto builder = FormFile("");
  builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Names << /JavaScript 30 0 R >> >>");
  builder.Obj(30, tree);
  // Eight bytes: the UTF-16 byte order mark and three characters of two bytes each. The zero bytes
  // would end an ordinary C string, so the length is taken from sizeof, less the closing zero.
  static const char kUtf16[] = "\xFE\xFF\x00h\x00i\x00!";
  builder.Obj(31, "<< /Length 8 >>\nstream\n" + std::string(kUtf16, sizeof kUtf16 - 1) + "\nendstream");
  return builder.Build();
}

TEST(JavaScriptNameTree, ScriptsInKeyOrderWithOddEntries) {
  // Three of the seven entries give a text. Entry a is a plain string, c has a number as /JS and
  // gives an empty text, and d is a UTF-16 stream. The others have the wrong /S, no /JS or no
  // dictionary, and leave no gap in the list.
  auto doc = OpenBytes(ScriptsFile(
      "<< /Names [(a) << /S /JavaScript /JS (first) >> (b) << /S /javascript /JS (lower) >> "
      "(c) << /S /JavaScript /JS 12 >> (d) << /S /JavaScript /JS 31 0 R >> (e) << /S /JavaScript >> "
      "(f) 7 (g) << /S /Named /JS (named) >>] >>"));
  std::vector<std::string> texts;
  for (const UString& text : ExtractJavaScriptNameTreeActions(*doc)) texts.push_back(text.ConvertToUtf8());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "", "hi!"}));
  // A catalog without a script name tree gives an empty list and no error.
  EXPECT_TRUE(ExtractJavaScriptNameTreeActions(*OpenBytes(FormFile("").Build())).empty());
}

TEST(JavaScriptText, ByObjectKind) {
  auto builder = FormFile("");
  builder.Obj(40, "<< /S /JavaScript /JS (plain) >>");
  builder.Obj(41, "<< /S /JavaScript /JS <FEFF0041> >>");
  builder.Obj(42, "<< /S /JavaScript /JS /Name >>");
  auto doc = OpenBytes(builder.Build());
  // Both string encodings come out as UTF-8. A name is not a text, and so gives an empty string,
  // as does a null object.
  EXPECT_EQ(GetActionJavaScript(ObjAt(*doc, 40)), "plain");
  EXPECT_EQ(GetActionJavaScript(ObjAt(*doc, 41)), "A");
  EXPECT_EQ(GetActionJavaScript(ObjAt(*doc, 42)), "");
  EXPECT_EQ(GetJavaScriptText(nullptr).ConvertToUtf8(), "");
}

}  // namespace
}  // namespace js
}  // namespace kyv
