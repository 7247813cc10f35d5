// The XML form of objects, read back with Expat. (In the PDF test binary,
// which links Expat.)
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/XMLWriter.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Null.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {
namespace {

// One parsed XML element. Children are held through unique_ptr so that an Element keeps its
// address while the kids vector grows; the parser's stack and the tests hold plain pointers and
// references into this tree.
struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;
  std::vector<std::unique_ptr<Element>> kids;
  // Goes through at(), so a missing child throws std::out_of_range and fails the test instead of
  // reading past the end.
  const Element& Kid(size_t i) const { return *kids.at(i); }
  std::string Attr(const char* a) const {
    auto it = attrs.find(a);
    return it == attrs.end() ? "<none>" : it->second;
  }
};

// State shared by the Expat callbacks. The stack holds the open elements without owning them,
// innermost last. Its bottom entry points at the root member of this same object, so a Parsed must
// stay where it is while the stack is in use.
struct Parsed {
  Element root;
  std::vector<Element*> stack;
};

// Parses `xml` wrapped in a root element; fails the test on bad XML.
std::unique_ptr<Parsed> Parse(const std::string& xml) {
  auto p = std::make_unique<Parsed>();
  p->stack.push_back(&p->root);
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, p.get());
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attrs) {
        auto* p = static_cast<Parsed*>(data);
        auto e = std::make_unique<Element>();
        e->name = name;
        // Expat hands over names and values alternately in one array that ends with a null
        // pointer, hence the step of two.
        for (int i = 0; attrs[i]; i += 2) e->attrs[attrs[i]] = attrs[i + 1];
        // The plain pointer is taken before the move, which leaves e empty.
        Element* raw = e.get();
        p->stack.back()->kids.push_back(std::move(e));
        p->stack.push_back(raw);
      },
      [](void* data, const XML_Char*) { static_cast<Parsed*>(data)->stack.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
    // Expat may deliver one run of text in several calls, and the characters are not
    // null-terminated, so the piece is appended by its length.
    static_cast<Parsed*>(data)->stack.back()->text.append(s, size_t(len));
  });
  // XML allows a single top element. With the wrapper, output that is empty or has several
  // siblings still parses, and Only() can judge the number of elements.
  const std::string doc = "<R>" + xml + "</R>";
  // The final 1 marks the end of the input, so an element left open is reported as an error here.
  const bool ok = XML_Parse(parser, doc.data(), int(doc.size()), 1) == XML_STATUS_OK;
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this function
  // cannot do, and it would skip freeing the parser.
  EXPECT_TRUE(ok) << XML_ErrorString(XML_GetErrorCode(parser)) << "\n" << doc;
  XML_ParserFree(parser);
  return p;
}

// Returns the XML text of one object. The inner scopes set the order: the XMLWriter is destroyed
// first, then the FilterWriter is flushed and destroyed, and only then is the sink's buffer read.
std::string XmlOf(const Obj& obj, const char* key) {
  Filters::MemoryFilter sink(64, false);
  {
    Filters::FilterWriter out(sink);
    {
      Filters::XMLWriter xml(out, true, false);
      std::set<const Obj*> visited;
      obj.WriteXFDF(xml, key, visited);
      // The set must come back empty: an object left in it would count as visited when it is met
      // again on another path.
      EXPECT_TRUE(visited.empty());
    }
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

const Element& Only(const Parsed& p) {
  const Element& r = p.root.Kid(0);  // the wrapping root
  // Does not stop the test. With no element at all, the Kid(0) below throws; with several, the
  // first is returned and the failure is already recorded.
  EXPECT_EQ(r.kids.size(), 1u);
  return r.Kid(0);
}

TEST(ObjXMLFormTest, DictionaryUnderAKey) {
  Dict d;
  d.PutNumber("A", 1);
  d.PutString("B", "x");
  d.PutName("C", "N");
  auto p = Parse(XmlOf(d, "K"));
  const Element& e = Only(*p);
  EXPECT_EQ(e.name, "DICT");
  EXPECT_EQ(e.Attr("KEY"), "K");
  ASSERT_EQ(e.kids.size(), 3u);
  EXPECT_EQ(e.Kid(0).name, "INT");
  EXPECT_EQ(e.Kid(0).Attr("KEY"), "A");
  EXPECT_EQ(e.Kid(0).Attr("VAL"), "1");
  EXPECT_EQ(e.Kid(1).name, "STRING");
  EXPECT_EQ(e.Kid(1).Attr("KEY"), "B");
  EXPECT_EQ(e.Kid(1).Attr("ENCODING"), "ASCII");
  EXPECT_EQ(e.Kid(1).text, "x");
  EXPECT_EQ(e.Kid(2).name, "NAME");
  EXPECT_EQ(e.Kid(2).Attr("VAL"), "N");
}

TEST(ObjXMLFormTest, ScalarTable) {
  // A null val leaves the VAL text unchecked. The number rows sit around the limits of a signed
  // 32-bit integer: 2147483647 is still INT, while 3000000000 has no fraction but does not fit and
  // becomes FIXED.
  struct Case {
    Obj* obj;
    const char* element;
    const char* val;
  } cases[] = {
      {new Number(2.5), "FIXED", "2.500000"},
      {new Number(-3), "INT", "-3"},
      {new Number(3000000000.0), "FIXED", "3000000000.000000"},
      {new Number(2147483647.0), "INT", "2147483647"},
      {new Number(-2147483648.0), "INT", "-2147483648"},
      {new Number(1e300), "FIXED", nullptr},
      {new Null(), "NULL", "<none>"},
      {new Bool(true), "BOOL", "true"},
      {new Bool(false), "BOOL", "false"},
  };
  for (const auto& c : cases) {
    auto p = Parse(XmlOf(*c.obj, nullptr));
    const Element& e = Only(*p);
    EXPECT_EQ(e.name, c.element);
    if (c.val) {
      EXPECT_EQ(e.Attr("VAL"), c.val);
    }
    EXPECT_EQ(e.Attr("KEY"), "<none>");
    delete c.obj;
  }
  // The "<" is markup in XML, and the whole string is then expected as hex: 61, 3C and 62 for its
  // three bytes.
  Str less("a<b");
  auto p = Parse(XmlOf(less, nullptr));
  EXPECT_EQ(Only(*p).Attr("ENCODING"), "HEX");
  EXPECT_EQ(Only(*p).text, "613C62");
}

TEST(ObjXMLFormTest, StreamsReferencesAndCycles) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  // The two streams take different forms: 100 bytes come out as FILTERED ASCII text, 5000 bytes as
  // RAW hex.
  const std::string hundred(100, 'a');
  Indirect* small = StreamDataWriter::CreateIndirect(*doc, hundred.data(), 100, nullptr);
  const std::string big(5000, 'b');
  Indirect* large = StreamDataWriter::CreateIndirect(*doc, big.data(), 5000, nullptr);
  Indirect* dict = doc->CreateIndirectDict();
  dict->Put("Small", small);
  dict->Put("Large", large);
  Obj* arr = dict->PutArray("Arr");
  arr->PushBack(dict);  // the array refers to the dictionary that holds it
  arr->PushBackNumber(7);
  Indirect* gone = doc->CreateIndirectDict();
  dict->Put("Gone", gone);
  // Freed only after it was put into the dictionary, so that the entry there refers to an object
  // that no longer counts.
  gone->SetField1(Indirect::kEntryFree);

  auto p = Parse(XmlOf(*dict, nullptr));
  const Element& e = Only(*p);
  ASSERT_EQ(e.name, "DICT");
  std::map<std::string, const Element*> by_key;
  // Looking children up by key keeps the checks independent of the order in which the entries are
  // written.
  for (const auto& k : e.kids) by_key[k->Attr("KEY")] = k.get();
  EXPECT_EQ(by_key.count("Gone"), 0u);  // free: nothing, not even the key
  ASSERT_EQ(by_key.count("Arr"), 1u);
  const Element& a = *by_key["Arr"];
  ASSERT_EQ(a.kids.size(), 1u);  // the self-reference writes nothing
  EXPECT_EQ(a.Kid(0).Attr("VAL"), "7");

  const Element& s = *by_key["Small"];
  EXPECT_EQ(s.name, "STREAM");
  // DATA is expected as the last child of STREAM; whatever comes before it is not checked.
  const Element& sd = s.Kid(s.kids.size() - 1);
  EXPECT_EQ(sd.name, "DATA");
  EXPECT_EQ(sd.Attr("MODE"), "FILTERED");
  EXPECT_EQ(sd.Attr("ENCODING"), "ASCII");
  EXPECT_EQ(sd.text, hundred);
  const Element& l = *by_key["Large"];
  const Element& ld = l.Kid(l.kids.size() - 1);
  EXPECT_EQ(ld.Attr("MODE"), "RAW");
  EXPECT_EQ(ld.Attr("ENCODING"), "HEX");
  // Two hex digits for each of the 5000 bytes.
  EXPECT_EQ(ld.text.size(), 10000u);
}

TEST(ObjXMLFormTest, DeepNestingThrowsInsteadOfOverflowing) {
  Array a;
  Obj* p = &a;
  // p moves to the newly added array each time, so the arrays nest 100000 deep instead of lying
  // side by side.
  for (int i = 0; i < 100000; ++i) p = p->PushBackArray();
  try {
    XmlOf(a, nullptr);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Exceeds maximum nesting level");
  }
}

TEST(ObjXMLFormTest, SharedReferencesCannotMultiplyTheOutputWithoutBound) {
  // Each node refers twice to the next: 2^40 paths lead to the last one.
  RefPtr<SDFDoc> doc(new SDFDoc());
  std::vector<Indirect*> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(doc->CreateIndirectArray());
  // Stops one short of the end: the last node stays empty, and the graph has no cycle that could
  // cut the writing short.
  for (int i = 0; i + 1 < 40; ++i) {
    nodes[i]->PushBack(nodes[i + 1]);
    nodes[i]->PushBack(nodes[i + 1]);
  }
  try {
    XmlOf(*nodes[0], nullptr);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "The XML form of the object is too large");
  }
  // A small shared graph is still written in full, each path once.
  const std::string small = XmlOf(*nodes[30], nullptr);
  size_t arrays = 0;
  // The search text matches opening tags only, since a closing tag has a slash after "<".
  for (size_t at = small.find("<ARRAY"); at != std::string::npos; at = small.find("<ARRAY", at + 1)) {
    ++arrays;
  }
  // Nodes 30 to 39 make ten levels, each written twice as often as the one before: 1 + 2 + 4 + ...
  // + 512 = 1023.
  EXPECT_EQ(arrays, (1u << 10) - 1);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
