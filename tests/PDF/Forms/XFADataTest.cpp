#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/Field.h"
#include "PDF/Forms/FormTestKit.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/XFAParser.h"
#include "SDF/DocImpl.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {
namespace {

using formtest::FormFile;
using formtest::ObjAt;
using formtest::OpenBytes;
using formtest::U;
using formtest::Utf8;

const char* kDataNs = "http://www.xfa.org/schema/xfa-data/1.0/";

std::string Datasets(const std::string& data) {
  return std::string("<xfa:datasets xmlns:xfa=\"") + kDataNs + "\"><xfa:data>" + data +
         "</xfa:data></xfa:datasets>";
}

// Fields with the given full names (each a top-level merged field whose T
// is the whole name, which the walk reports unchanged).
std::string FieldsFile(const std::vector<std::string>& names, const std::string& xfa = "") {
  std::string refs;
  auto builder = FormFile("");
  for (size_t i = 0; i < names.size(); ++i) {
    const UInt32 num = static_cast<UInt32>(10 + i);
    refs += std::to_string(num) + " 0 R ";
    builder.Obj(num, "<< /T (" + names[i] + ") /FT /Tx /V (old) /Subtype /Widget >>");
  }
  builder.Obj(4, "<< /Fields [" + refs + "] " + (xfa.empty() ? "" : "/XFA [(datasets) 5 0 R]") + " >>");
  if (!xfa.empty()) {
    builder.Obj(5, "<< /Length " + std::to_string(xfa.size()) + " >>\nstream\n" + xfa + "\nendstream");
  }
  return builder.Build();
}

std::map<std::string, std::string> Bind(const std::vector<std::string>& names, const std::string& data) {
  auto doc = OpenBytes(FieldsFile(names));
  const std::string xml = Datasets(data);
  Filters::ExtBufInputFilter input(xml.data(), static_cast<UInt32>(xml.size()));
  Filters::FilterReader reader(input);
  SDF::XFAValueTable table;
  WalkXFAData(doc->GetAcroForm()->FindObj("Fields"), reader, table);
  std::map<std::string, std::string> out;
  for (auto& [name, value] : table) out[Utf8(name)] = value->GetAsPDFText();
  return out;
}

using Values = std::map<std::string, std::string>;

TEST(XFAData, BindingTable) {
  struct Case {
    std::vector<std::string> fields;
    std::string data;
    Values bound;
  } cases[] = {
      // The middle component may be absent from the data.
      {{"form1[0].#subform[0].name[0]"}, "<form1><name>Ann</name></form1>",
       {{"form1[0].#subform[0].name[0]", "Ann"}}},
      // Two items: the first field answers "same name" for the second.
      {{"root[0].item[0]", "root[0].item[1]"}, "<root><item>a</item><item>b</item></root>",
       {{"root[0].item[0]", "a"}, {"root[0].item[1]", "b"}}},
      // One-component names are never bound.
      {{"solo"}, "<solo>x</solo>", {}},
      // Data that matches no field is dropped.
      {{"form1[0].name[0]"}, "<form1><other>x</other></form1>", {}},
      // An empty element leaves no waiting value.
      {{"form1[0].name[0]"}, "<form1><name/></form1>", {}},
      // Entities split the text; the pieces are joined.
      {{"form1[0].name[0]"}, "<form1><name>a&amp;b</name></form1>", {{"form1[0].name[0]", "a&b"}}},
      // A longer path rebinds; a shorter one does not.
      {{"form1[0].sub[0].name[0]"}, "<form1><name>first</name><sub><name>deeper</name></sub></form1>",
       {{"form1[0].sub[0].name[0]", "deeper"}}},
      {{"form1[0].sub[0].name[0]"}, "<form1><sub><name>deeper</name></sub><name>later</name></form1>",
       {{"form1[0].sub[0].name[0]", "deeper"}}},
      // Text before (and after) a child element is its element's value;
      // blanks that lay the elements out are not.
      {{"form1[0].note[0]", "form1[0].note[0].b[0]"}, "<form1>\n  <note>Dear <b>Ann</b></note>\n</form1>",
       {{"form1[0].note[0]", "Dear "}, {"form1[0].note[0].b[0]", "Ann"}}},
      {{"form1[0].note[0]"}, "<form1><note><b/>after</note></form1>", {{"form1[0].note[0]", "after"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Bind(c.fields, c.data), c.bound) << c.data;
}

TEST(XFAData, PathHelpers) {
  std::map<std::string, Int32> counts;
  EXPECT_EQ(OccurrenceSuffix(counts, "a"), "[0]");
  EXPECT_EQ(OccurrenceSuffix(counts, "b"), "[0]");
  EXPECT_EQ(OccurrenceSuffix(counts, "a"), "[1]");
  EXPECT_EQ(OccurrenceSuffix(counts, "a"), "[2]");

  struct IndexCase {
    const char* component;
    Int32 i;
    const char* result;
  } index_cases[] = {{"name", 0, "name[0]"}, {"name[3]", 1, "name[3]"}, {"name[0]", 2, "name[2]"},
                     {"name[10]", 2, "name[10]"}, {"name[2]", 10, "name[10]"}};
  for (const IndexCase& c : index_cases) {
    EXPECT_EQ(Utf8(WithXFAIndex(U(c.component), c.i)), c.result) << c.component;
  }
  UString base, index;
  SplitXFAIndex(U("a[1][2]"), base, index);
  EXPECT_EQ(Utf8(base), "a");
  EXPECT_EQ(Utf8(index), "[1][2]");
  EXPECT_EQ(Utf8(JoinXFAPath({})), "");
  EXPECT_EQ(Utf8(JoinXFAPath({U("a[0]"), U("b[1]")})), "a[0].b[1]");
}

TEST(XFAData, OpenedDocumentShowsTheDataUntilAValueIsSet) {
  const std::string xml = Datasets("<form1><name>Ann</name><age>7</age></form1>");
  auto doc = OpenBytes(FieldsFile({"form1[0].name[0]", "form1[0].age[0]", "form1[0].other[0]"}, xml));
  Field name(ObjAt(*doc, 10));
  Field other(ObjAt(*doc, 12));
  EXPECT_EQ(Utf8(GetFieldValueText(name)), "Ann");
  EXPECT_EQ(ObjAt(*doc, 10)->FindObj("V")->GetAsPDFText(), "old");
  EXPECT_EQ(doc->GetSDFDoc()->GetImpl()->GetXFAValues().size(), 2u);
  EXPECT_NE(doc->GetAcroForm()->FindObj("XFA"), nullptr);
  // Opening changes no object.
  for (UInt32 n : {4u, 5u, 10u, 11u, 12u}) EXPECT_FALSE(ObjAt(*doc, n)->IsDirty()) << n;
  // A value equal to the waiting one changes nothing of the field.
  SDF::Str ann("Ann");
  EXPECT_TRUE(IsFieldValueEqual(name, &ann));

  EXPECT_TRUE(other.SetValue(U("x")).HasFields());
  EXPECT_TRUE(doc->GetSDFDoc()->GetImpl()->GetXFAValues().empty());
  EXPECT_EQ(doc->GetAcroForm()->FindObj("XFA"), nullptr);
  EXPECT_EQ(ObjAt(*doc, 10)->FindObj("V")->GetAsPDFText(), "Ann");
  EXPECT_EQ(ObjAt(*doc, 11)->FindObj("V")->GetAsPDFText(), "7");
  EXPECT_EQ(ObjAt(*doc, 12)->FindObj("V")->GetAsPDFText(), "x");
}

TEST(XFAData, BrokenDatasetsLeaveTheFieldsAlone) {
  const char* packets[] = {"<xfa:datasets", "not xml at all", ""};
  for (const char* packet : packets) {
    auto doc = OpenBytes(FieldsFile({"form1[0].name[0]"}, std::string(packet) + " "));
    EXPECT_EQ(Utf8(GetFieldValueText(Field(ObjAt(*doc, 10)))), "old") << packet;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
