// The numberings converters compare with constants: type ids, element-name
// ids and token ids, checked against the committed class list and the ids
// quoted for them, and the lookups at their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "OOXML/Base/NameRef.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"

namespace kyv {
namespace OOXML {
namespace {

// Token ids the class catalogue numbers (0 to 2342).
constexpr UInt16 kCatalogueTokens = 2343;


// The path climbs two levels from the test data folder to the generator's own data, so these tests
// read the lists in the source tree. Both macro and suffix are joined as plain text, which is why
// the suffix starts with a slash and ends with one.
const std::string kData = std::string(KYV_TEST_DATA_DIR) + "/../../tools/ooxmlgen/data/";

// Splits each line at its tabs, after dropping blank lines and those that start with '#'. A file
// that can't be opened gives no rows and no error, so callers must check how many rows came back.
// An empty last cell is lost: "a", tab, "b", tab gives two cells, not three.
std::vector<std::vector<std::string>> ReadTsv(const std::string& name) {
  std::ifstream in(kData + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// The quoted texts are JSON strings of plain ASCII.
std::string Unquote(const std::string& json) {
  std::string out;
  // The bounds leave out the opening and closing quotes. A backslash is dropped and the character
  // after it taken as it stands, so "a\"b" gives a"b, but \n would give the letter n. The test i +
  // 2 < size keeps a backslash just before the closing quote from pulling that quote into the
  // result.
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] == '\\' && i + 2 < json.size()) ++i;
    out += json[i];
  }
  return out;
}

// One line of the class list. The base is kept as the list writes it: "-" for none, "p::CT::Name"
// for a prefixed class and "CT::Name" for one without a prefix.
struct ClassRow {
  UInt16 id;
  std::string prefix;
  std::string name;
  std::string base;
};

std::vector<ClassRow> Classes() {
  std::vector<ClassRow> out;
  for (const auto& r : ReadTsv("ooxml-classes.tsv")) {
    // A row needs four cells and a numeric first one, or indexing and stoi fail. The "-" prefix
    // becomes an empty string because that is how the lookup is asked for a class without a
    // prefix; the "-" in the base column stays, as the end mark of a base chain.
    out.push_back({static_cast<UInt16>(std::stoi(r[0])), r[1] == "-" ? "" : r[1], r[2], r[3]});
  }
  return out;
}

TEST(OOXMLSchemaNumberingTest, EveryListedClassHasItsIdAndName) {
  const auto classes = Classes();
  // With the count fixed, an empty or shortened list fails here instead of passing because the
  // loop has nothing to compare. The ids run from 5 to 1567, which makes 1563.
  ASSERT_EQ(classes.size(), 1563u);
  for (const ClassRow& c : classes) {
    EXPECT_EQ(SchemaClassTypeId(c.prefix, c.name), c.id) << c.prefix << "::" << c.name;
    EXPECT_EQ(SchemaClassName(c.id), (c.prefix.empty() ? "" : c.prefix + "::") + "CT::" + c.name);
  }
  EXPECT_EQ(SchemaClassTypeId("x", "NoSuchClass"), 0);
  EXPECT_EQ(SchemaClassTypeId("", "Cell"), 0);
  // 4 and 1568 lie just outside the listed ids on either side. An unknown id gives an empty name,
  // as an unknown name gives id 0.
  EXPECT_EQ(SchemaClassName(4), "");
  EXPECT_EQ(SchemaClassName(1568), "");
}

// The rule: sort by (name, prefix) as bytes, number from 5, a base just
// before the first class that derives from it.
TEST(OOXMLSchemaNumberingTest, TheNumberingRuleGivesTheListedIds) {
  const auto classes = Classes();
  // The map's key is (prefix, name), while the sort list holds (name, prefix). The swap makes
  // std::sort compare names first and use the prefix just to separate equal names.
  std::map<std::pair<std::string, std::string>, std::string> base_of;
  std::vector<std::pair<std::string, std::string>> order;
  for (const ClassRow& c : classes) {
    base_of[{c.prefix, c.name}] = c.base;
    order.push_back({c.name, c.prefix});
  }
  std::sort(order.begin(), order.end());
  std::map<std::pair<std::string, std::string>, UInt16> ids;
  UInt16 next = 5;
  for (const auto& [name, prefix] : order) {
    // The chain starts at the class itself and grows towards its outermost base, which ends up
    // last.
    std::vector<std::pair<std::string, std::string>> chain = {{prefix, name}};
    for (;;) {
      // The base must itself be in the list. A missing one would be inserted here as an empty
      // string, which is not the "-" end mark, and substr(4) below would throw on it.
      const std::string& b = base_of[chain.back()];
      if (b == "-") break;
      // The offsets are the lengths of the separators: "::CT::" has 6 characters and "CT::" has 4.
      // So "w::CT::Markup" gives ("w", "Markup") and a base without a prefix gives an empty first
      // half.
      const size_t sep = b.find("::CT::");
      chain.push_back(sep == std::string::npos ? std::make_pair(std::string(), b.substr(4))
                                               : std::make_pair(b.substr(0, sep), b.substr(sep + 6)));
    }
    // Walking backwards numbers the outermost base first. A base shared by several classes gets
    // its number at the first of them, and the count test leaves it alone afterwards. The ids 93
    // to 96 below show the effect: Bookmark sorts first of those four names, yet is numbered last.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!ids.count(*it)) ids[*it] = next++;
    }
  }
  for (const ClassRow& c : classes) {
    const UInt16 got = ids[std::make_pair(c.prefix, c.name)];
    EXPECT_EQ(got, c.id) << c.name;
  }
  // 5 plus 1563 listed classes is 1568, so no base from outside the list has used up a number.
  EXPECT_EQ(next, 1568);
  EXPECT_EQ(TypeId::w_Markup, 93);
  EXPECT_EQ(TypeId::w_MarkupRange, 94);
  EXPECT_EQ(TypeId::w_BookmarkRange, 95);
  EXPECT_EQ(TypeId::w_Bookmark, 96);
  EXPECT_EQ(TypeId::CT_tSchemaRoot, 1567);
}

TEST(OOXMLSchemaNumberingTest, QuotedTokensAndNamesHaveTheirIds) {
  size_t tokens = 0;
  size_t names = 0;
  const XML::SchemaTables& schema = SchemaDescriptor();
  for (const auto& r : ReadTsv("quoted-ids.tsv")) {
    const std::string text = Unquote(r[1]);
    const UInt16 id = static_cast<UInt16>(std::stoi(r[2]));
    // A row whose first cell is not "token" is taken as an element name. The two counters are
    // checked after the loop, so rows that vanish or change kind are noticed.
    if (r[0] == "token") {
      ++tokens;
      // Both directions are checked, text to id and id to text, since each could be wrong without
      // the other.
      EXPECT_EQ(EnumFromToken(text.data(), static_cast<UInt32>(text.size())), id) << text;
      EXPECT_EQ(EnumToToken(id).ToStdString(), text);
    } else {
      ++names;
      // The checkbox slot is matched and written without its blank.
      const std::string name = text == "checkbox " ? "checkbox" : text;
      EXPECT_EQ(ElementNameId(name.data(), static_cast<UInt32>(name.size())), id) << text;
      EXPECT_EQ(std::string(schema.names[id]), name);
    }
  }
  EXPECT_EQ(tokens, 523u);
  EXPECT_EQ(names, 17u);
  // The catalogue's numbering ends at 2342; the schema's words it leaves
  // out follow it.
  EXPECT_GT(Tok::kCount, kCatalogueTokens);
  // v:imageData follows the dictionary's last name, 2006.
  EXPECT_EQ(Name::kCount, 2008u);
  EXPECT_EQ(Name::imageData, 2007);
  EXPECT_EQ(ElementNameId("imageData", 9), 2007u);
  // The two spellings differ in one letter's case and have separate ids, so the lookup must not
  // fold case.
  EXPECT_EQ(ElementNameId("imagedata", 9), static_cast<UInt32>(Name::imagedata));
  EXPECT_LT(Name::imagedata, 2007);
  EXPECT_EQ(EnumToToken(2342).ToStdString(), "perspectiveHeroicExtremeRightFacing");
}

// Enumeration words files use that the catalogue's numbering lacks parse
// and write back, with ids past the catalogue's.
TEST(OOXMLSchemaNumberingTest, WordsBeyondTheCatalogueStillParse) {
  for (const char* word : {"expression", "uniqueValues", "lessThanOrEqual", "3Stars", "gregorian"}) {
    const UInt16 id = EnumFromToken(word, static_cast<UInt32>(std::strlen(word)));
    EXPECT_GE(id, kCatalogueTokens) << word;
    EXPECT_EQ(EnumToToken(id).ToStdString(), word);
  }
  // The loop starts one past the first added id, so that id 2343 is compared with 2344 and not
  // with 2342. The order by length starts afresh after the catalogue, whose last word has 35
  // letters.
  for (UInt16 i = kCatalogueTokens + 1; i < Tok::kCount; ++i) {
    const std::string a = EnumToToken(i - 1).ToStdString(), b = EnumToToken(i).ToStdString();
    EXPECT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b)) << i << " " << a << " " << b;
  }
}

// Every token is found by its text; texts a byte off a token are not.
TEST(OOXMLSchemaNumberingTest, EveryTokenIsFoundByItsTextAndNoNearMiss) {
  // Id 0 means no token, so the walk starts at 1. The texts are compared rather than the ids, so
  // the loop does not insist that the id found is i itself.
  for (UInt16 i = 1; i < Tok::kCount; ++i) {
    const std::string text = EnumToToken(i).ToStdString();
    const UInt16 id = EnumFromToken(text.data(), static_cast<UInt32>(text.size()));
    ASSERT_NE(id, 0) << i << " " << text;
    EXPECT_EQ(EnumToToken(id).ToStdString(), text) << i;
  }
  // Lengths are given by hand because one text holds a zero byte, where strlen would stop at 3.
  // The others are a letter too long, a letter short, in the wrong case, outside ASCII or padded
  // with a blank. The last has 36 characters, one more than the catalogue's longest word.
  const struct {
    const char* text;
    UInt32 length;
  } misses[] = {
      {"solidx", 6}, {"soli", 4}, {"Solid", 5}, {"sol\0d", 5}, {"s\xc3\xb6lid", 6}, {"ctr ", 4}, {" ctr", 4},
      {"perspectiveHeroicExtremeRightFacingX", 36},
  };
  for (const auto& m : misses) EXPECT_EQ(EnumFromToken(m.text, m.length), 0) << m.text;
  // A null pointer gives 0 even when the length says there is text.
  EXPECT_EQ(EnumFromToken(nullptr, 3), 0);
  EXPECT_EQ(EnumFromToken("solid", 5), Tok::solid);
}

TEST(OOXMLSchemaNumberingTest, TokensAreOrderedByLengthThenBytesWithFourSpelledForms) {
  // Four tokens are sorted by a spelled-out name instead of their own text. "MinusPlus" and
  // "PlusMinus" have 9 letters each and M comes before P, hence 1212 and 1213; "MinusMinus" has 10
  // and comes later, at 1418. The empty text sorts among the five-letter words.
  auto spelled = [](const std::string& t) -> std::string {
    if (t.empty()) return "Empty";
    if (t == "-+") return "MinusPlus";
    if (t == "+-") return "PlusMinus";
    if (t == "--") return "MinusMinus";
    return t;
  };
  for (UInt16 i = 2; i < kCatalogueTokens; ++i) {
    const std::string a = spelled(EnumToToken(i - 1).ToStdString());
    const std::string b = spelled(EnumToToken(i).ToStdString());
    ASSERT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b)) << i << " " << a << " " << b;
  }
  EXPECT_EQ(EnumFromToken("", 0), 379);
  EXPECT_EQ(EnumFromToken("-+", 2), 1212);
  EXPECT_EQ(EnumFromToken("+-", 2), 1213);
  EXPECT_EQ(EnumFromToken("--", 2), 1418);
  EXPECT_EQ(Tok::ctr, 124);
  EXPECT_EQ(Tok::solid, 549);
  // Interned names share the table; the empty text is no name.
  EXPECT_EQ(XML::NameRef("ctr").GetToken(), 124);
  EXPECT_EQ(XML::NameRef("veryHidden").GetToken(), Tok::veryHidden);
  // An interned empty name has no token, although the token lookup itself gives 379 for an empty
  // text.
  EXPECT_EQ(XML::NameRef("").GetToken(), 0);
  EXPECT_EQ(XML::NameRef("noSuchWord").GetToken(), 0);
  EXPECT_EQ(XML::NameRef("auto").GetText(), "auto");
}

TEST(OOXMLSchemaNumberingTest, LookupsAnswerZeroOutsideTheirLimits) {
  const std::string long_name(36, 'a');
  EXPECT_EQ(ElementNameId("AlternateContent", 16), 2);
  EXPECT_EQ(ElementNameId("zoom", 4), 2006);
  EXPECT_EQ(ElementNameId("body", 4), 210);
  EXPECT_EQ(ElementNameId("b", 1), Name::b);
  EXPECT_EQ(LookupElementName("wordDocument", 12), 1964u);
  EXPECT_EQ(ElementNameId(long_name.data(), 36), 0);
  EXPECT_EQ(ElementNameId("", 0), 0);
  EXPECT_EQ(ElementNameId("Body", 4), 0);
  EXPECT_EQ(ElementNameId("b\xC3\xA9", 3), 0);
  EXPECT_EQ(ElementNameId("checkbox ", 9), 0);
  EXPECT_EQ(EnumFromToken(long_name.data(), 36), 0);
  EXPECT_EQ(EnumFromToken("Ctr", 3), 0);
  EXPECT_EQ(EnumToToken(0).Size(), 0u);
  // Id 0 and kCount are the two ends just outside the table. An empty text alone does not prove an
  // id wrong, since token 379 is empty too.
  EXPECT_EQ(EnumToToken(Tok::kCount).Size(), 0u);
  EXPECT_EQ(EnumToToken(124).ToStdString(), "ctr");

  const char* kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const char* kStrictDml = "http://purl.oclc.org/ooxml/drawingml/main";
  const char* kWord2003 = "http://schemas.microsoft.com/office/word/2003/wordml";
  EXPECT_EQ(LookupNamespace(kDml, 53), Ns::a);
  EXPECT_EQ(LookupNamespace(kStrictDml, 41), 3);
  EXPECT_EQ(LookupNamespace(kWord2003, static_cast<UInt32>(std::strlen(kWord2003))), 31);
  EXPECT_EQ(LookupNamespace("urn:schemas-microsoft-com:vml", 29), Ns::v);
  EXPECT_EQ(LookupNamespace("urn:schemas-microsoft-com:vm", 28), 0);
  // The URI has 53 characters. Cut to 52 it must not match as a prefix, and with 30 more appended
  // it is 83 characters long and must be turned down as well.
  EXPECT_EQ(LookupNamespace(kDml, 52), 0);
  const std::string too_long = std::string(kDml) + std::string(30, 'x');
  EXPECT_EQ(LookupNamespace(too_long.data(), static_cast<UInt32>(too_long.size())), 0);
  EXPECT_EQ(SchemaDescriptor().namespace_count, 53u);
  EXPECT_EQ(SchemaDescriptor().factory_count, 1569u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
