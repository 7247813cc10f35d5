// The spreadsheet classes as their transcribed class tables give them: every
// table row reaches the generated classes, and the children and attributes
// the schema data lacks are read, typed and written back in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "OOXML/schema/Schema_x.h"
#include "OOXML/schema/Schema_xdr.h"
#include "OOXML/schema/SchemaTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

const fs::path kTables = fs::path(KYV_TEST_DATA_DIR) / ".." / ".." / "tools" / "ooxmlgen" / "data" / "class-tables";
constexpr char kMc[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// An empty text gives no items, and an empty item after a final separator is dropped, while two
// separators in a row give an empty item between them.
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, by)) out.push_back(item);
  return out;
}

// Splits at the last colon, so "x:Sheet" gives ("x", "Sheet"). Without a colon both halves are the
// whole text, because npos + 1 wraps to 0; that suits attribute names, where just the second half
// is used.
std::pair<std::string, std::string> Qualified(const std::string& q) {
  const size_t colon = q.rfind(':');
  return {q.substr(0, colon), q.substr(colon + 1)};
}

// Each row: the class has the table's id, an attribute row for every
// attribute and a content-model rule for every child with the table's class.
TEST(OOXMLSpreadsheetClassTableTest, EveryTableRowReachesTheGeneratedClass) {
  // Checked first because the directory iterator below throws on a missing folder, which would say
  // less than this message.
  ASSERT_TRUE(fs::exists(kTables)) << kTables;
  const XML::SchemaTables& schema = SchemaDescriptor();
  std::set<std::string> removed_names;
  {
    std::ifstream changes(kTables / ".." / "set-changes.tsv");
    std::string line;
    while (std::getline(changes, line)) {
      const auto cells = Split(line, '\t');
      // Takes the rows that remove a name. The name is written in quotes, and the substr cuts off
      // its first and last character, so the size must be at least 2.
      if (cells.size() >= 3 && cells[0] == "-" && cells[1] == "name" && cells[2].size() >= 2)
        removed_names.insert(cells[2].substr(1, cells[2].size() - 2));
    }
  }
  // Where a generated class keeps the schema data's class for an element.
  std::set<std::string> kept_classes;
  {
    std::ifstream keeps(kTables / ".." / "class-table-keeps.tsv");
    std::string line;
    while (std::getline(keeps, line)) {
      const auto cells = Split(line, '\t');
      // Builds the key in the form used for the lookup further down: the cells "x", "Font" and
      // "class:x:b" would give "x:Font x:b". The 6 is the length of "class:".
      if (cells.size() >= 3 && cells[2].rfind("class:", 0) == 0)
        kept_classes.insert(cells[0] + ":" + cells[1] + " " + cells[2].substr(6));
    }
  }
  int classes = 0;
  for (const auto& file : fs::directory_iterator(kTables)) {
    std::ifstream in(file.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto cells = Split(line, '\t');
      // The cells are the class, its id or "EG", its attributes and its children; a fifth may
      // follow and is not read. A column without entries has to hold "-", since Split would drop
      // an empty last cell and the count would be wrong.
      ASSERT_TRUE(cells.size() == 4u || cells.size() == 5u) << line;
      // Element groups reach the classes through the entries that name them.
      if (cells[1] == "EG") continue;
      const auto [prefix, name] = Qualified(cells[0]);
      const UInt16 id = SchemaClassTypeId(StringRef(prefix), StringRef(name));
      // The id in the table and the one found by name must agree before anything else is checked,
      // as the lookups below all use it. A mismatch ends the whole test, not just this row.
      ASSERT_EQ(id, std::stoi(cells[1])) << cells[0];
      ++classes;
      if (cells[2] != "-") {
        for (const std::string& item : Split(cells[2], ' ')) {
          // Attributes are separated by blanks, each a name with an optional '=' part that is cut
          // off. The prefix is dropped too, so "r:id=..." is looked up as "id" and the namespace
          // is not compared here.
          const std::string attribute = Qualified(item.substr(0, item.find('='))).second;
          bool found = false;
          for (const XML::AttributeInfo& row : SchemaAttributeTable(id)) found |= row.name == StringRef(attribute);
          EXPECT_TRUE(found) << cells[0] << " " << attribute;
        }
      }
      if (cells[3] == "-") continue;
      // Children are separated by '|', each with three words: the second is the element and the
      // third its class. The first is not looked at. "group" or "base" in the second place marks
      // an entry that names no element, so there is nothing to match.
      for (const std::string& item : Split(cells[3], '|')) {
        const auto parts = Split(item, ' ');
        ASSERT_EQ(parts.size(), 3u) << item;
        if (parts[1] == "group" || parts[1] == "base") continue;
        const auto [ep, en] = Qualified(parts[1]);
        const auto [cp, cn] = Qualified(parts[2]);
        const UInt16 element = ElementNameId(en.data(), static_cast<UInt32>(en.size()));
        // A name the numbering leaves out stays foreign, by a listed removal.
        if (element == 0 && removed_names.count(en) != 0) continue;
        ASSERT_NE(element, 0) << en;
        // Translates the tables' prefixes into namespace numbers. A table that brings in a new
        // prefix fails at the assertion below until the prefix is added here.
        const std::pair<const char*, UInt8> prefixes[] = {{"mc", Ns::mc}, {"x14", Ns::x14}, {"xfpb", Ns::xfpb},
                                                          {"x", Ns::x},   {"w", Ns::w},     {"v", Ns::v},
                                                          {"wp", Ns::wp}, {"m", Ns::m},     {"w14", Ns::w14},
                                                          {"w15", Ns::w15}, {"w16se", Ns::w16se}, {"o", Ns::o},
                                                          {"a", Ns::a},   {"xdr", Ns::xdr}, {"wps", Ns::wps},
                                                          {"wpg", Ns::wpg}, {"wne", Ns::wne}, {"pic", Ns::pic},
                                                          {"wp14", Ns::wp14}, {"xm", Ns::xm}, {"cr", Ns::cr},
                                                          {"w16", Ns::w16}, {"w16cex", Ns::w16cex}, {"w16cid", Ns::w16cid},
                                                          {"cdr", Ns::cdr}, {"w10", Ns::w10}, {"wpc", Ns::wpc},
                                                          {"e", Ns::e},     {"pa", Ns::pa}};
        UInt8 ns = 0;
        // Keeps the number found so far unless this entry matches, so ns stays 0 when no prefix
        // does.
        for (const auto& [p, index] : prefixes) ns = ep == p ? index : ns;
        ASSERT_NE(ns, 0) << ep;
        // Comes after the checks on name and prefix, so an element with a kept class must still
        // have both; it is excused from the class comparison alone.
        if (kept_classes.count(cells[0] + " " + parts[1]) != 0) continue;
        // The query joins element name, class and namespace, and is put to the content model of
        // the class whose id was checked at the start of the row.
        XML::ChildQuery query{element, SchemaClassTypeId(StringRef(cp), StringRef(cn)), ns, 0};
        EXPECT_TRUE(XML::MatchChild(schema.content_models[id], query)) << cells[0] << " " << item;
      }
    }
  }
  // A lower bound, so more tables can be added without touching the test, while an empty folder or
  // rows that are skipped by mistake still fail.
  EXPECT_GE(classes, 360);
}

// The spreadsheet namespace is the default one here, yet the writer puts out the x: prefix, which
// is why the expected texts below read "<x:sheets>". The x15 declaration is needed by the Requires
// attribute, which names that prefix.
std::string Workbook(const std::string& body) {
  return std::string("<workbook xmlns=\"") + kX + "\" xmlns:mc=\"" + kMc +
         "\" xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\""
         " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
         body + "</workbook>";
}

const char kAbsPath[] =
    "<mc:AlternateContent><mc:Choice Requires=\"x15\"><x15ac:absPath "
    "xmlns:x15ac=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac\" url=\"C:\\Books\\\"/>"
    "</mc:Choice></mc:AlternateContent>";

// Office 2013 and later write the saved path in alternate content after the
// workbook properties; it is an element of the tree there, and an edited
// tree that holds it out of place is written with it back at that place.
TEST(OOXMLSpreadsheetClassTableTest, WorkbookAlternateContentIsReadAndWrittenInPlace) {
  // The first round has the children in schema order; the second puts the sheets first and the
  // properties last. Both must come out in the same order: properties, alternate content, views,
  // sheets.
  for (const bool in_place : {true, false}) {
    const std::string sheets = "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    Part part(Workbook(in_place ? std::string("<workbookPr/>") + kAbsPath + "<bookViews/>" + sheets
                                : sheets + kAbsPath + "<bookViews/><workbookPr/>"));
    part.Parse();
    XML::ParserBranchBase* book = part.Document();
    ASSERT_EQ(book->GetTypeID(), TypeId::x_Workbook);
    XML::ParserBranchBase* alternate = Find(book, "AlternateContent");
    ASSERT_NE(alternate, nullptr);
    EXPECT_EQ(alternate->GetTypeID(), TypeId::mc_AlternateContent);
    // The wrapper is a direct child of the workbook, at the level where the wrapped element would
    // be.
    EXPECT_EQ(alternate->GetParent(), book);
    ASSERT_EQ(alternate->m_child_count, 1u);
    EXPECT_EQ(Child(alternate, 0)->GetTypeID(), TypeId::mc_Choice);
    // The path's namespace is not one of the schema's: it stays foreign XML.
    EXPECT_EQ(Child(Child(alternate, 0), 0)->GetTypeID(), XML::kForeignType);
    const std::string out = part.Write();
    const size_t pr = out.find("<x:workbookPr/>");
    const size_t ac = out.find("<mc:AlternateContent><mc:Choice Requires=\"x15\"><x15ac:absPath");
    const size_t views = out.find("<x:bookViews/>");
    const size_t list = out.find("<x:sheets>");
    // A text that is not found gives npos, the largest size_t, so the properties would seem to
    // come before a wrapper that isn't there. This assertion has to come before the comparisons.
    ASSERT_NE(ac, std::string::npos) << out;
    EXPECT_LT(pr, ac) << out;
    EXPECT_LT(ac, views) << out;
    EXPECT_LT(views, list) << out;
    EXPECT_NE(out.find("url=\"C:\\Books\\\""), std::string::npos) << out;
    // The prefix the choice requires is declared.
    EXPECT_NE(out.find("xmlns:x15=\""), std::string::npos) << out;
    // Parsing the output again shows that it is well formed and that the wrapper is recognised in
    // its written form too.
    Part again(out);
    again.Parse();
    EXPECT_EQ(Find(again.Document(), "AlternateContent")->GetTypeID(), TypeId::mc_AlternateContent);
  }
}

// Elements the schema data leaves out and the class tables list.
TEST(OOXMLSpreadsheetClassTableTest, ChildrenOfTheTablesGetTheirClasses) {
  // The opening tag shared by the worksheet cases. It declares the extension prefixes once, so the
  // cases can use x14 and xm freely, and each case closes the element itself.
  const std::string ws = std::string("<worksheet xmlns=\"") + kX + "\" xmlns:mc=\"" + kMc +
                         "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\""
                         " xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">";
  // A document, the local name of the element to look for in it, and the class that element must
  // get. Names are searched in document order, so the first element with the name is the one
  // checked.
  struct Case {
    std::string xml;
    std::string element;
    UInt16 type;
  } cases[] = {
      {ws + "<mc:AlternateContent><mc:Choice Requires=\"x14\"><sheetPr/></mc:Choice></mc:AlternateContent>"
            "<sheetData/></worksheet>",
       "AlternateContent", TypeId::mc_AlternateContent},
      {ws + "<sheetData/><smartTags><cellSmartTags r=\"A1\"><cellSmartTag type=\"0\"><cellSmartTagPr key=\"k\" "
            "val=\"v\"/></cellSmartTag></cellSmartTags></smartTags></worksheet>",
       "cellSmartTagPr", TypeId::x_CellSmartTagPr},
      {ws + "<sheetData/><oleObjects><mc:AlternateContent><mc:Choice Requires=\"x14\"><oleObject progId=\"P\" "
            "shapeId=\"1\"/></mc:Choice></mc:AlternateContent></oleObjects></worksheet>",
       "oleObject", TypeId::x_OleObject},
      {ws + "<sheetData/><extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>"
            "<x14:conditionalFormatting><xm:sqref>A1</xm:sqref></x14:conditionalFormatting>"
            "</x14:conditionalFormattings></ext></extLst></worksheet>",
       "conditionalFormattings", TypeId::x14_ConditionalFormattings},
      {ws + "<sheetData/><conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" priority=\"1\">"
            "<formula>A1&gt;0</formula></cfRule></conditionalFormatting></worksheet>",
       "formula", TypeId::CT_SimpleFormula},
      {Workbook("<workbookPr/><sheets/><smartTagPr embed=\"1\" show=\"none\"/><smartTagTypes><smartTagType "
                "namespaceUri=\"urn:s\" name=\"n\"/></smartTagTypes>"),
       "smartTagType", TypeId::x_SmartTagType},
  };
  for (const Case& c : cases) {
    Part part(c.xml);
    part.Parse();
    XML::ParserBranchBase* e = Find(part.Document(), c.element);
    ASSERT_NE(e, nullptr) << c.element;
    EXPECT_EQ(e->GetTypeID(), c.type) << c.element;
    // Looks at the whole tree and not just the element sought, so a parent or sibling that falls
    // back to foreign XML fails the case as well.
    for (XML::DescendantIterator it(part.Document()); !it.AtEnd(); it.Next()) {
      EXPECT_NE(it.Current()->GetTypeID(), XML::kForeignType) << c.element << ": "
                                                             << it.Current()->GetLocalName().ToStdString();
    }
    // The class must survive writing. A child written in a place or namespace where the reader
    // doesn't expect it would get another type here.
    Part again(part.Write());
    again.Parse();
    EXPECT_EQ(Find(again.Document(), c.element)->GetTypeID(), c.type) << c.element;
  }
}

// Attributes of the tables that the schema data lacks, and the escaped-text
// kind the tables give names and captions.
TEST(OOXMLSpreadsheetClassTableTest, AttributesOfTheTablesAreRead) {
  Part part(Workbook(
      "<workbookProtection workbookPassword=\"CC3D\" workbookPasswordCharacterSet=\"UTF-8\"/>"
      "<sheets><sheet name=\"Sheet_x0031_\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
      "<smartTagPr embed=\"1\" show=\"none\"/>"));
  part.Parse();
  auto* protection = static_cast<x::CT::WorkbookProtection*>(Find(part.Document(), "workbookProtection"));
  // The password hash is hexadecimal text and is read as a number: "CC3D" becomes 0xCC3D.
  EXPECT_EQ(protection->m_workbookPassword.Get(), 0xCC3D);
  EXPECT_EQ(protection->m_workbookPasswordCharacterSet.Get().ToStdString(), "UTF-8");
  // An attribute absent from the input stays unset, which differs from being set to an empty text.
  EXPECT_FALSE(protection->m_revisionsPasswordCharacterSet.IsSet());
  auto* sheet = static_cast<x::CT::Sheet*>(Find(part.Document(), "sheet"));
  // The name is stored with an escape of the form _xHHHH_. Hexadecimal 0031 is the digit 1, so
  // "Sheet_x0031_" reads as "Sheet1".
  EXPECT_EQ(sheet->m_name.Get().ToStdString(), "Sheet1");
  auto* tags = static_cast<x::CT::SmartTagPr*>(Find(part.Document(), "smartTagPr"));
  EXPECT_TRUE(tags->m_embed.IsTrue());
  // The value is compared as a token id, not as text, so it must be a word the token table knows.
  EXPECT_EQ(tags->m_show.Get(), Tok::none);
  const std::string out = part.Write();
  EXPECT_NE(out.find("workbookPasswordCharacterSet=\"UTF-8\""), std::string::npos) << out;
  EXPECT_NE(out.find("<x:smartTagPr embed=\"1\" show=\"none\"/>"), std::string::npos) << out;
}

// Revision records hold their revision data through one attribute group;
// the auto-format record lists its sheet first, then its group's flags.
TEST(OOXMLSpreadsheetClassTableTest, RevisionRecordsHoldTheirGroupAttributes) {
  Part part(std::string("<revisions xmlns=\"") + kX + "\"><rcft rId=\"4\" ua=\"1\" sheetId=\"2\"/>"
            "<raf sheetId=\"3\" autoFormatId=\"7\" applyFontFormats=\"0\" ref=\"A1:B2\"/></revisions>");
  part.Parse();
  // dynamic_cast gives null both for a missing element and for one of another class, so the one
  // assertion below covers both.
  auto* conflict = dynamic_cast<x::CT::RevisionConflict*>(Find(part.Document(), "rcft"));
  ASSERT_NE(conflict, nullptr);
  // Binding the record to its group type compiles just because the group is a base class. The
  // revision attributes are then read through that base, while sheetId is read from the record
  // itself.
  const x::AG::RevData& data = *conflict;
  EXPECT_EQ(data.m_rId.Get(), 4u);
  EXPECT_TRUE(data.m_ua.IsTrue());
  EXPECT_FALSE(data.m_ra.IsSet());
  EXPECT_EQ(conflict->m_sheetId.Get(), 2u);
  auto* format = dynamic_cast<x::CT::RevisionAutoFormatting*>(Find(part.Document(), "raf"));
  ASSERT_NE(format, nullptr);
  const x::AG::AutoFormat& flags = *format;
  EXPECT_EQ(flags.m_autoFormatId.Get(), 7u);
  EXPECT_EQ(flags.m_applyFontFormats.Get(), 0);
  const auto table = format->GetAttributeTable();
  // Row 0 is the record's sheetId, the group's rows begin at 1 with autoFormatId, and ref closes
  // the table at 8. A change to the base or to the order of fields would shift these places.
  ASSERT_EQ(table.Size(), 9u);
  EXPECT_EQ(table[0].name.ToStdString(), "sheetId");
  EXPECT_EQ(table[1].name.ToStdString(), "autoFormatId");
  EXPECT_EQ(table[8].name.ToStdString(), "ref");
  const std::string out = part.Write();
  EXPECT_NE(out.find("sheetId=\"3\" autoFormatId=\"7\" applyFontFormats=\"0\" ref=\"A1:B2\""), std::string::npos) << out;
}

// Font and run properties are a choice: their children are written as read.
// A filter list is a sequence: filters before date groups.
TEST(OOXMLSpreadsheetClassTableTest, ChildOrderFollowsTheTables) {
  // The size stands before the bold flag and the name last. An unordered element must keep just
  // this order when written.
  const std::string styles = std::string("<styleSheet xmlns=\"") + kX + "\"><fonts count=\"1\"><font><sz val=\"11\"/>"
                             "<b/><name val=\"Calibri\"/></font></fonts></styleSheet>";
  Part font(styles);
  font.Parse();
  // This flag tells the two kinds of content apart: a choice reports false and keeps the order in
  // which its children were read.
  EXPECT_FALSE(Find(font.Document(), "font")->IsOrdered());
  const std::string written = font.Write();
  EXPECT_NE(written.find("<x:font><x:sz val=\"11\"/><x:b/><x:name val=\"Calibri\"/></x:font>"), std::string::npos)
      << written;
  // The date group is put before the plain filter on purpose, so the output must differ from the
  // input for the test to pass.
  Part filters(std::string("<worksheet xmlns=\"") + kX +
               "\"><sheetData/><autoFilter ref=\"A1:A3\"><filterColumn colId=\"0\"><filters>"
               "<dateGroupItem year=\"2020\" dateTimeGrouping=\"year\"/><filter val=\"x\"/></filters></filterColumn>"
               "</autoFilter></worksheet>");
  filters.Parse();
  const std::string out = filters.Write();
  // Without this assertion a lost date group would give npos, and the comparison below would hold
  // for the wrong reason.
  ASSERT_NE(out.find("<x:dateGroupItem"), std::string::npos) << out;
  EXPECT_LT(out.find("<x:filter val=\"x\"/>"), out.find("<x:dateGroupItem")) << out;
}

// The drawing part: the anchors reach their objects through their element
// group, and alternate content keeps the object's place before the client
// data, also among the anchors of the root.
TEST(OOXMLSpreadsheetClassTableTest, DrawingAnchorsKeepWrappedObjectsInPlace) {
  const std::string xdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
  // Used twice in the part below, once wrapped in alternate content at the root and once bare. It
  // also wraps its own object, so both levels of wrapping are covered.
  const std::string anchor =
      "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
      "<mc:AlternateContent><mc:Choice Requires=\"a14\"><xdr:contentPart r:id=\"rId2\"/></mc:Choice>"
      "</mc:AlternateContent><xdr:clientData/></xdr:twoCellAnchor>";
  Part part("<xdr:wsDr xmlns:xdr=\"" + xdr + "\" xmlns:a=\"" + kA + "\" xmlns:mc=\"" + kMc +
            "\" xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\""
            " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<xdr:oneCellAnchor><xdr:from/><xdr:ext cx=\"1\" cy=\"1\"/><xdr:contentPart r:id=\"rId1\"/>"
            "<xdr:clientData/></xdr:oneCellAnchor><mc:AlternateContent><mc:Choice Requires=\"a14\">" +
            anchor + "</mc:Choice></mc:AlternateContent>" + anchor + "</xdr:wsDr>");
  part.Parse();
  XML::ParserBranchBase* root = part.Document();
  ASSERT_EQ(root->GetTypeID(), xdr::CT::Drawing::kTypeId);
  // The group pointer leads back to the element itself, because the drawing holds its anchors
  // through a group that is part of the same object. The one-cell anchor below does the same for
  // its object.
  EXPECT_EQ(static_cast<xdr::CT::Drawing*>(root)->m_anchorGroup, root);
  // The three are the one-cell anchor, the alternate content and the bare two-cell anchor. The
  // wrapped anchor is not counted, since it sits inside the alternate content.
  ASSERT_EQ(root->m_child_count, 3u);
  EXPECT_EQ(Child(root, 1)->GetTypeID(), TypeId::mc_AlternateContent);
  auto* one = static_cast<xdr::CT::OneCellAnchor*>(Child(root, 0));
  EXPECT_EQ(one->m_objectChoicesGroup, one);
  // Index 2 is the content part, after the from marker and the extent; it gets the class for a
  // bare relationship reference.
  EXPECT_EQ(Child(one, 2)->GetTypeID(), xdr::CT::Rel::kTypeId);
  XML::ParserBranchBase* two = Child(root, 2);
  // The four are from, to, the alternate content and the client data, so the wrapper takes the
  // place of the object at index 2.
  ASSERT_EQ(two->m_child_count, 4u);
  EXPECT_EQ(Child(two, 2)->GetTypeID(), TypeId::mc_AlternateContent);

  const std::string out = part.Write();
  // The search text runs on to the anchor's tag, so it finds the wrapper at the root and not the
  // ones inside the anchors, where a content part follows instead.
  const size_t wrapped = out.find("<mc:AlternateContent><mc:Choice Requires=\"a14\"><xdr:twoCellAnchor>");
  const size_t last = out.rfind("<xdr:twoCellAnchor>");
  ASSERT_NE(wrapped, std::string::npos) << out;
  EXPECT_LT(out.find("<xdr:oneCellAnchor>"), wrapped) << out;
  EXPECT_LT(wrapped, last) << out;
  // Both searches start at the last anchor. From the beginning they would find the same texts in
  // earlier anchors and say nothing about this one.
  EXPECT_LT(out.find("<mc:AlternateContent>", last), out.find("<xdr:clientData/>", last)) << out;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
