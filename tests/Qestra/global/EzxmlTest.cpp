#include "Qestra/global/Ezxml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kyv::Qestra {
namespace {

// A parsed document that frees itself.
struct Parsed {
  explicit Parsed(std::string text) : source(std::move(text)) {
    root = ezxml_parse_str(source.data(), source.size());
  }
  ~Parsed() { ezxml_free(root); }
  std::string source;
  ezxml_t root;
};

std::string Written(ezxml_t element, const char* unformatted = nullptr) {
  char* text = ezxml_toxml_formatEx(element, unformatted);
  std::string out = text ? text : "(null)";
  std::free(text);
  return out;
}

TEST(Ezxml, MalformedDocumentsReportWhereAndWhat) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "[error near line 1]: root tag missing"},
      {"just text", "[error near line 1]: root tag missing"},
      {"<a/><b/>", "[error near line 1]: markup outside of root element"},
      {"<a>\n<b></c></a>", "[error near line 2]: unexpected closing tag </c>"},
      {"<a>\n<b>", "[error near line 2]: unclosed tag <b>"},
      {"<a><!-- open", "[error near line 1]: unclosed <!--"},
      {"<a><![CDATA[ open", "[error near line 1]: unclosed <![CDATA["},
      {"<a><?pi open", "[error near line 1]: unclosed <?"},
      {"<a><b x='1'", "[error near line 1]: missing >"},
      {"<!DOCTYPE d [<!ENTITY e \"&e;\">]><d/>", "[error near line 1]: circular entity declaration &e"},
      {"<!DOCTYPE d [<!ENTITY a \"&b;\"><!ENTITY b \"x&a;\">]><d/>",
       "[error near line 1]: circular entity declaration &b"},
  };
  for (const auto& c : cases) {
    Parsed parsed(c.text);
    ASSERT_NE(parsed.root, nullptr);
    EXPECT_STREQ(ezxml_error(parsed.root), c.error) << c.text;
    EXPECT_NE(parsed.root->txt, nullptr);
  }
}

// The byte the error stands at, for a caller that changed the text before
// parsing it: a wrong end tag at its "</", none on a sound document.
TEST(Ezxml, ErrorsGiveTheirByte) {
  const struct {
    const char* text;
    long long offset;
  } cases[] = {
      {"<a>\n<b></c></a>", 7},
      {"<a>\n  <b>x</a>", 10},
      {"<a><b/></a>", -1},
  };
  for (const auto& c : cases) {
    Parsed parsed(c.text);
    ASSERT_NE(parsed.root, nullptr);
    EXPECT_EQ(ezxml_error_offset(parsed.root), c.offset) << c.text;
  }
}

TEST(Ezxml, ReferencesAndLineEnds) {
  Parsed refs("<a>&#0; &#65 &#x263A; &amp;acute; &eacute; &unknown;</a>");
  // Expat refuses a reference to character zero outright.
  EXPECT_STRNE(ezxml_error(refs.root), "");
  Parsed text("<a>&#x263A;|&amp;acute;|&eacute;|&unknown;|a\r\nb\r\n\r\nc</a>");
  EXPECT_STREQ(ezxml_error(text.root), "");
  EXPECT_STREQ(text.root->txt, "\xe2\x98\xba|\xc2\xb4|\xc3\xa9|&unknown;|a\nb\n\nc");
  Parsed attributes(
      "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED d CDATA \"dflt\">]><a t='  x   y  ' c='p\tq'/>");
  EXPECT_STREQ(ezxml_attr(attributes.root, "t"), "x y");
  EXPECT_STREQ(ezxml_attr(attributes.root, "c"), "p q");
  EXPECT_STREQ(ezxml_attr(attributes.root, "d"), "dflt");
  EXPECT_EQ(ezxml_attr_local(attributes.root, "d"), nullptr);
  EXPECT_STREQ(ezxml_attr_nocase(attributes.root, "C"), "p q");
}

TEST(Ezxml, ChildrenByNameAndOrder) {
  Parsed parsed("<r>t0<a n='1'/>t1<b/>t2<a n='2'/>t3</r>");
  ezxml_t r = parsed.root;
  EXPECT_STREQ(r->txt, "t0t1t2t3");
  ezxml_t a = ezxml_child(r, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(ezxml_attr(a, "n"), "1");
  ASSERT_NE(a->next, nullptr);
  EXPECT_STREQ(ezxml_attr(a->next, "n"), "2");
  EXPECT_EQ(a->sibling, ezxml_child(r, "b"));
  EXPECT_EQ(a->ordered, ezxml_child(r, "b"));
  EXPECT_EQ(a->off, 2u);
  EXPECT_EQ(ezxml_child(r, "b")->off, 4u);

  // Cutting the first "a" keeps the second findable by name.
  ezxml_t cut = ezxml_cut(a);
  ezxml_t second = ezxml_child(r, "a");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(ezxml_attr(second, "n"), "2");
  EXPECT_STREQ(ezxml_error(cut), "");  // a cut element belongs to no document
  // Inserted again at the start it comes first in both chains.
  ezxml_insert(cut, r, 0);
  EXPECT_EQ(r->child, cut);
  EXPECT_EQ(ezxml_child(r, "a"), cut);
  EXPECT_EQ(cut->next, second);
}

TEST(Ezxml, WritesIndentedOrUnformatted) {
  ezxml_t root = ezxml_new("root");
  ezxml_t child = ezxml_add_child(root, "child", 0);
  EXPECT_EQ(Written(root), "\t<root>\n\t\t<child></child>\n\t</root>\n");
  ezxml_t inner = ezxml_add_child(child, "inner", 0);
  ezxml_set_txt(inner, "a<b&c\r");
  ezxml_set_attr(inner, "q", "say \"hi\"\n\t");
  EXPECT_EQ(Written(root, "child"),
            "\t<root>\n\t\t<child><inner q=\"say &quot;hi&quot;&#xA;&#x9;\">a&lt;b&amp;c&#xD;</inner></child>\n"
            "\t</root>\n");
  ezxml_free(root);
  EXPECT_EQ(Written(nullptr), "");
}

// A control character a text or value holds (a glyph a font maps to none
// reads as its code) cannot stand in XML even as a reference: it is
// written as the replacement character, so the results still parse.
TEST(Ezxml, ControlCharactersAreWrittenAsTheReplacementCharacter) {
  ezxml_t root = ezxml_new("root");
  ezxml_set_txt(root, "a\x03" "b\x1F");
  ezxml_set_attr(root, "v", "\x01x");
  std::string written = Written(root);
  EXPECT_EQ(written, "\t<root v=\"\xEF\xBF\xBDx\">a\xEF\xBF\xBD" "b\xEF\xBF\xBD</root>\n");
  ezxml_t back = ezxml_parse_str(written.data(), written.size());
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(ezxml_error(back), "");
  ezxml_free(back);
  ezxml_free(root);
}

TEST(Ezxml, ProcessingInstructionsAroundTheRoot) {
  Parsed parsed("<?style a?><?xml-stylesheet href='s'?><r><?late x?></r><?end?>");
  EXPECT_EQ(Written(parsed.root, "r"), "<?style a?>\n<?xml-stylesheet href='s'?>\n\t<r></r>\n\n<?late x?>\n<?end?>");
}

TEST(Ezxml, SetAttributeAddsReplacesAndRemoves) {
  ezxml_t root = ezxml_new("r");
  ezxml_set_attr(root, "missing", nullptr);
  EXPECT_EQ(root->attr[0], nullptr);
  ezxml_set_attr(root, "a", "1");
  ezxml_set_attr(root, "b", "2");
  ezxml_set_attr(root, "a", "3");
  EXPECT_STREQ(ezxml_attr(root, "a"), "3");
  ezxml_set_attr(root, "a", nullptr);
  EXPECT_EQ(ezxml_attr(root, "a"), nullptr);
  EXPECT_STREQ(ezxml_attr(root, "b"), "2");
  // Owned copies pass to the element and are freed with it.
  ezxml_set_flag(root, kEzxmlDuplicate);
  ezxml_set_attr(root, strdup("c"), strdup("4"));
  ezxml_set_flag(root, kEzxmlDuplicate);
  ezxml_set_attr(root, strdup("c"), strdup("5"));
  EXPECT_STREQ(ezxml_attr(root, "c"), "5");
  EXPECT_EQ(Written(root), "\t<r b=\"2\" c=\"5\"></r>\n");
  ezxml_free(root);
}

TEST(Ezxml, HostileDocumentsAreBounded) {
  // Nesting deeper than the guard allows.
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "<n>";
  Parsed nested(deep);
  EXPECT_NE(std::string(ezxml_error(nested.root)).find("nested too deeply"), std::string::npos);

  // Exponential entities stop at the amplification limit.
  std::string laughs = "<!DOCTYPE d [<!ENTITY l0 \"llllllllll\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><d>&l9;</d>";
  Parsed bomb(laughs);
  EXPECT_STRNE(ezxml_error(bomb.root), "");
  EXPECT_LT(std::strlen(bomb.root->txt), size_t(64) << 20);

  // A long chain of entities is refused at its declaration.
  std::string chain = "<!DOCTYPE d [<!ENTITY e0 \"x\">";
  for (int i = 1; i < 40; ++i) chain += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
  chain += "]><d/>";
  Parsed chained(chain);
  EXPECT_NE(std::string(ezxml_error(chained.root)).find("entities nested too deeply"), std::string::npos);

  // Entity declarations beyond the bound stop the parse quickly.
  std::string declarations = "<!DOCTYPE d [";
  for (int i = 0; i < 5000; ++i) {
    declarations += "<!ENTITY n" + std::to_string(i) + " \"x\">";
  }
  declarations += "]><d/>";
  Parsed declared(declarations);
  EXPECT_NE(std::string(ezxml_error(declared.root)).find("too many entity declarations"), std::string::npos);

  std::string many = "<a";
  for (int i = 0; i < 2000; ++i) many += " a" + std::to_string(i) + "='v'";
  many += "/>";
  Parsed attributes(many);
  EXPECT_NE(std::string(ezxml_error(attributes.root)).find("too many attributes"), std::string::npos);

  // The text is read exactly to the length given, never past it.
  std::string cut = "<a>abc</a>GARBAGE";
  ezxml_t root = ezxml_parse_str(cut.data(), 10);
  EXPECT_STREQ(ezxml_error(root), "");
  EXPECT_STREQ(root->txt, "abc");
  ezxml_free(root);
}

// The names of the children in document order, and of each name's chain.
std::string Order(ezxml_t parent) {
  std::string out;
  for (ezxml_t c = parent->child; c; c = c->ordered) out += c->txt;
  return out;
}
std::string Chain(ezxml_t parent, const char* name) {
  std::string out;
  for (ezxml_t c = ezxml_child(parent, name); c; c = c->next) out += c->txt;
  return out;
}

// A writer appends hundreds of thousands of children of mixed names (a
// page dump of a drawing): each append must cost the same however many
// came before, and cuts and insertions in the middle keep every chain right.
TEST(Ezxml, ManyAppendedChildrenKeepTheirChainsThroughCutsAndInsertions) {
  ezxml_t root = ezxml_new("Page");
  const char* names[] = {"Path", "Image", "Text"};
  constexpr int kCount = 300000;
  for (int i = 0; i < kCount; ++i) ezxml_add_child(root, names[i % 3], 0);
  size_t n = 0;
  for (ezxml_t c = ezxml_child(root, "Image"); c; c = c->next) ++n;
  EXPECT_EQ(n, size_t(kCount / 3));
  ezxml_free(root);

  root = ezxml_new("R");
  auto add = [&](const char* name, const char* text) { ezxml_set_txt(ezxml_add_child(root, name, 0), text); };
  add("a", "1");
  add("b", "2");
  add("a", "3");
  ezxml_t last_a = ezxml_child(root, "a")->next;
  ezxml_free(ezxml_cut(last_a));  // the hints named it
  add("a", "4");
  add("b", "5");
  EXPECT_EQ(Order(root), "1245");
  EXPECT_EQ(Chain(root, "a"), "14");
  EXPECT_EQ(Chain(root, "b"), "25");
  ezxml_t first = ezxml_child(root, "a");
  ezxml_free(ezxml_cut(first));  // the first of its name held its chain's end
  add("a", "6");
  EXPECT_EQ(Order(root), "2456");
  EXPECT_EQ(Chain(root, "a"), "46");
  ezxml_t moved = ezxml_cut(ezxml_child(root, "b"));
  ezxml_insert(moved, root, 0);  // after the others that stand at the same place
  add("b", "7");
  EXPECT_EQ(Order(root), "45627");
  EXPECT_EQ(Chain(root, "b"), "527");
  ezxml_t after = ezxml_add_child_after(root, ezxml_child(root, "b")->next->next, "b");
  ezxml_set_txt(after, "8");
  add("a", "9");
  EXPECT_EQ(Order(root), "4562789");
  EXPECT_EQ(Chain(root, "b"), "5278");
  EXPECT_EQ(Chain(root, "a"), "469");
  ezxml_free(root);
}

TEST(Ezxml, DeepTreesBuiltByHandWriteAndFree) {
  ezxml_t root = ezxml_new("r");
  ezxml_t at = root;
  for (int i = 0; i < 30000; ++i) at = ezxml_add_child(at, "n", 0);
  char* text = ezxml_toxml(root);
  ASSERT_NE(text, nullptr);
  EXPECT_GT(std::strlen(text), 30000u * 8);
  std::free(text);
  ezxml_free(root);
}

TEST(Ezxml, Utf16WithByteOrderMark) {
  const char16_t units[] = u"\xFEFF<a x='\u00e9'>\u4e2d</a>";
  std::string bytes(reinterpret_cast<const char*>(units), (std::char_traits<char16_t>::length(units)) * 2);
  Parsed parsed(bytes);
  EXPECT_STREQ(ezxml_error(parsed.root), "");
  EXPECT_STREQ(parsed.root->name, "a");
  EXPECT_STREQ(ezxml_attr(parsed.root, "x"), "\xc3\xa9");
  EXPECT_STREQ(parsed.root->txt, "\xe4\xb8\xad");
}

}  // namespace
}  // namespace kyv::Qestra
