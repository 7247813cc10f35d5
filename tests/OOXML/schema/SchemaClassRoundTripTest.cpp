// Every generated class: set every attribute (and a leaf's value), write the
// attributes, read them into a fresh element of the class, and compare.
#include <gtest/gtest.h>

#include <string>

#include "SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;

// Numeric samples sit near the limit of their kind, so storage that is too narrow or has the wrong
// sign changes the value: 200 does not fit a signed byte, and 60000 does not fit a signed 16-bit
// integer. A kind without a case gets an empty string.
const char* SampleText(UInt32 kind) {
  switch (kind) {
    case XML::kKindEnum: return "ctr";
    // The quote, ampersand, angle brackets and tab force the writer to escape, and Unescape has to
    // restore them.
    case XML::kKindString: return "te\"xt <&>\tend";
    case XML::kKindBool: return "true";
    case XML::kKindUInt8: return "200";
    case XML::kKindUInt16: return "60000";
    case XML::kKindUInt32: return "4000000000";
    case XML::kKindUInt64: return "18446744073709551615";
    case XML::kKindInt8: return "-100";
    case XML::kKindInt16: return "-30000";
    case XML::kKindInt32: return "-2000000000";
    case XML::kKindInt64: return "-9223372036854775807";
    case XML::kKindDouble: return "2.5";
    case XML::kKindHex1: return "AB";
    case XML::kKindHex2: return "ABCD";
    case XML::kKindHex3: return "ABCDEF";
    case XML::kKindHex4: return "89ABCDEF";
    case XML::kKindHexBinary: return "00FF10";
    case XML::kKindBase64Binary: return "AAEC";
    default: return "";
  }
}

// Expects every ampersand to be closed by a semicolon. An entity outside the list becomes '?', so
// an unexpected escape shows up as a changed value. For "&lt;" at index 0, end is 3, the entity is
// "lt", and the scan resumes at index 4.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t end = s.find(';', i);
    const std::string entity = s.substr(i + 1, end - i - 1);
    out += entity == "quot" ? '"' : entity == "lt" ? '<' : entity == "gt" ? '>' : entity == "amp" ? '&'
         : entity == "#xA" ? '\n' : entity == "#x9" ? '\t' : '?';
    i = end;
  }
  return out;
}

// Comparing the written form lets one helper serve all value types, whatever the holder stores.
std::string Text(const XML::SimpleTypeInfo* type, const void* holder) {
  Filters::MemoryFilter sink(64, false);
  {
    Filters::FilterWriter out(sink);
    XML::WriteValue(type, holder, out, true);
    // The writer must be flushed before the sink's buffer and size are read.
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

TEST(OOXMLSchemaClassTest, EveryClassWritesAndReadsBackEveryAttribute) {
  Part part("<unused/>");
  ParserRoot& root = part.root;
  UInt32 classes = 0;
  UInt32 attributes = 0;
  for (UInt16 id = 5; id <= TypeId::CT_tSchemaRoot; ++id) {
    XML::ParserBranchBase* e = root.CreateElement(id, StringRef(), StringRef());
    root.NoteDetached(e);
    ASSERT_EQ(e->GetTypeID(), id);
    ++classes;
    for (const XML::AttributeInfo& row : e->GetAttributeTable()) {
      void* holder = row.member(e);
      // A fresh holder must start unset, or the check after parsing would prove nothing.
      ASSERT_FALSE(XML::IsSet(row.type, holder)) << SchemaClassName(id) << " " << row.name.ToStdString();
      // The loop relies on a rejected sample leaving the holder unset; if none is taken, the
      // assertion below fails.
      if (row.type->kind == XML::kKindUnion) {
        // The first sample some member takes.
        for (const char* sample : {"-12", "ctr", "2.5", "FF00AA", "x"}) {
          XML::Parse(row.type, holder, StringRef(sample), &root);
          if (XML::IsSet(row.type, holder)) break;
        }
      } else {
        XML::Parse(row.type, holder, StringRef(SampleText(row.type->kind)), &root);
      }
      ASSERT_TRUE(XML::IsSet(row.type, holder)) << SchemaClassName(id) << " " << row.name.ToStdString();
      ++attributes;
    }
    Filters::MemoryFilter sink(256, false);
    {
      Filters::FilterWriter out(sink);
      e->WriteAttributes(out);
      out.Flush();
    }
    const std::string written(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
    XML::ParserBranchBase* again = root.CreateElement(id, StringRef(), StringRef());
    root.NoteDetached(again);
    // ' prefix:name="value"' pairs.
    size_t pos = 0;
    // For ' a:val="ctr"', eq is 6 and close is 11, giving the name "a:val", the value "ctr" and a
    // next pos of 12.
    while (pos < written.size()) {
      ASSERT_EQ(written[pos], ' ') << written;
      const size_t eq = written.find("=\"", pos);
      // The next quote ends the value only because quotes inside it are written escaped.
      const size_t close = written.find('"', eq + 2);
      const std::string qname = written.substr(pos + 1, eq - pos - 1);
      const std::string value = Unescape(written.substr(eq + 2, close - eq - 2));
      const size_t colon = qname.find(':');
      std::string uri;
      if (colon != std::string::npos) {
        // OnAttribute takes a namespace URI, so the written prefix is resolved through the same
        // root; an unprefixed name passes an empty URI.
        uri = root.GetNamespace(root.NamespaceIndexForPrefix(qname.substr(0, colon))).uri.ToStdString();
      }
      const std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
      again->OnAttribute(StringRef(uri), StringRef(local), StringRef(value));
      pos = close + 1;
    }
    for (const XML::AttributeInfo& row : e->GetAttributeTable()) {
      const void* a = row.member(e);
      const void* b = row.member(again);
      ASSERT_TRUE(XML::IsSet(row.type, b)) << SchemaClassName(id) << " " << row.name.ToStdString() << written;
      EXPECT_EQ(Text(row.type, a), Text(row.type, b)) << SchemaClassName(id) << " " << row.name.ToStdString();
    }
    if (const XML::ValueInfo* vd = e->GetValueDescriptor()) {
      const UInt32 kind = vd->type->kind;
      // Unlike the attribute loop, this tries a single union sample, so each union used as element
      // text must accept "-12".
      XML::Parse(vd->type, vd->member(e), StringRef(kind == XML::kKindUnion ? "-12" : SampleText(kind)), &root);
      ASSERT_TRUE(e->HasValue()) << SchemaClassName(id);
      Filters::MemoryFilter text_sink(64, false);
      {
        Filters::FilterWriter out(text_sink);
        e->WriteText(out);
        out.Flush();
      }
      const std::string text(reinterpret_cast<const char*>(text_sink.GetBuffer()), text_sink.GetWrittenSize());
      again->OnCharacters(StringRef(Unescape(text)));
      EXPECT_EQ(Text(vd->type, vd->member(e)), Text(vd->type, vd->member(again))) << SchemaClassName(id);
    }
  }
  // Ids are visited without gaps from 5, so 1563 classes means the last id is 1567; adding or
  // removing a class changes this number.
  EXPECT_EQ(classes, 1563u);
  // A lower bound, because empty attribute tables would skip the loops above and pass unnoticed.
  EXPECT_GT(attributes, 4000u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
