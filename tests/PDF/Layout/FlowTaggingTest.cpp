// Tagged output of the flow page writer: structure tags become a structure
// tree with marked content, "#" anchors become bookmarks and link targets,
// link signals become Link annotations. Documents are written with handler
// calls as the pagination makes them; the files are judged by qpdf,
// pdfinfo and pdftotext, and the structure tree is read back as objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/JsonSerializer.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/Layout/StructNode.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/PackedDict.h"
#include "SDF/SaveTestSupport.h"
#include "support/FlowProviderKit.h"
#include "support/LibraryCycle.h"
#include "tests/PDF/Layout/FlowWriterTestKit.h"

namespace kyv {
namespace PDF {
namespace {

using Layout::ConversionRunInfo;
namespace st = SDF::savetest;
using flowkit::Have;
using flowkit::Shell;

const char kSans[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::string Name(SDF::Obj* o) { return o != nullptr && o->IsName() ? o->GetName() : std::string(); }

std::string Text(SDF::Obj* o) { return o != nullptr && o->IsString() ? st::StringOf(o) : std::string(); }

// qpdf, when installed, finds nothing wrong with the saved file.
void ExpectQpdfClean(const std::string& path) {
  if (!st::HaveQpdf()) return;
  std::string report;
  EXPECT_EQ(st::QpdfCheck(st::ReadFile(path), &report), 0) << report;
}

// pdfinfo, when installed, reads the saved file as tagged.
void ExpectPdfinfoTagged(const std::string& path) {
  if (!Have("pdfinfo")) return;
  const std::string info = Shell("pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Tagged:          yes"), std::string::npos) << info;
}

// The structure tree below `element` as "S(kids...)" with MCIDs as numbers;
// Alt texts follow the type in brackets.
std::string Outline(SDF::Obj* element, int depth = 0) {
  if (element == nullptr || depth > 64) return "?";
  if (element->IsNumber()) return std::to_string(static_cast<int>(element->GetNumber()));
  if (!element->IsDict()) return "?";
  if (Name(element->FindObj("Type")) == "OBJR") return "OBJR";
  std::string out = Name(element->FindObj("S"));
  if (SDF::Obj* alt = element->FindObj("Alt")) out += "[" + Text(alt) + "]";
  SDF::Obj* k = element->FindObj("K");
  if (k == nullptr) return out;
  out += "(";
  if (k->IsArray()) {
    for (int i = 0; i < k->Size(); ++i) {
      if (i != 0) out += ' ';
      out += Outline(k->GetAt(i), depth + 1);
    }
  } else {
    out += Outline(k, depth + 1);
  }
  return out + ")";
}

// The MCIDs a content stream declares, in order.
std::vector<int> Mcids(const std::string& content) {
  std::vector<int> out;
  for (size_t at = content.find("/MCID"); at != std::string::npos; at = content.find("/MCID", at + 1))
    out.push_back(std::atoi(content.c_str() + at + 5));
  return out;
}

std::string PageContent(PDFDoc& doc, Int32 n) {
  SDF::Obj* contents = doc.GetPage(n).GetSDFObj()->FindObj("Contents");
  if (contents == nullptr) return std::string();
  if (!contents->IsArray()) return st::Decoded(contents);
  std::string all;
  for (Int32 i = 0; i < contents->Size(); ++i) all += st::Decoded(contents->GetAt(i)) + "\n";
  return all;
}

class FlowTaggingTest : public LibraryCycleTest {
protected:
  void SetUp() override {
    LibraryCycleTest::SetUp();
    if (st::ReadFile(kSans).empty()) GTEST_SKIP() << "Liberation fonts are not installed";
    m_lib = std::make_unique<FT::FreeTypeLibrary>();
    m_sans = m_lib->OpenFaceFromFile(kSans, "", 12 * 64, 72);
    ASSERT_TRUE(m_sans);
  }
  void TearDown() override {
    m_sans.reset();
    m_lib.reset();
    LibraryCycleTest::TearDown();
  }
  // One line of text at (x, y) flow units from the page's top-left corner,
  // inside `tag` when it is not empty.
  void Line(FlowToPDFStream& w, const std::string& tag, const std::string& text, Int32 x, Int32 y, double size = 12) {
    FontSupport::FontDescription desc;
    m_sans->Describe(desc);
    Layout::TextStyleRecord style;
    style.size = static_cast<Int32>(size * 40);
    style.w6 = static_cast<Int32>(0xFF000000u);
    w.SetTextStyle(style);
    Layout::TextMetrics metrics{{static_cast<Int32>(size * 0.9 * 40), static_cast<Int32>(-size * 0.2 * 40), 0}};
    w.SetFont(desc, metrics, m_sans.get());
    w.MoveBy(x, y);
    if (!tag.empty()) w.BeginStructure(StringRef(tag));
    const std::vector<FT::cGlyphPos> g = flowkit::Glyphs(*m_sans, text, size);
    w.DrawGlyphs(g.data(), static_cast<UInt32>(g.size()));
    if (!tag.empty()) w.EndStructure(StringRef(tag));
    w.MoveBy(-x, -y);
  }
  // A table cell with text and a border drawn inside the row.
  void Cell(FlowToPDFStream& w, const std::string& tag, const std::string& text, Int32 x, Int32 y) {
    w.BeginStructure(StringRef(tag));
    Line(w, "", text, x, y);
    w.EndStructure(StringRef(tag));
  }
  // The generated document of the tests: headings, paragraphs, a list, a
  // table with a header row and a spacer, a figure and links, on two pages.
  void WriteSample(FlowToPDFStream& w, const std::string& picture) {
    w.BeginDocument();
    w.BeginPage(24480, 31680);
    Line(w, "<<#H1::1>>Intro", "Intro", 2880, 2880, 18);
    Line(w, "<<#H2::2>>Sub", "Sub", 2880, 4000, 14);
    Line(w, "<<#H3::3>>Deep", "Deep", 2880, 5000);
    Line(w, "<<P::10>>", "A paragraph of text.", 2880, 6000);
    Line(w, "<<P:UL|0_5:11>>", "first item", 3280, 7000);
    Line(w, "<<P:UL|0_5:12>>", "second item", 3280, 7600);
    // An external link inside a Link node, an internal link to anchor 3 and
    // one to an anchor of the next page.
    w.BeginStructure(StringRef("<<Link::20>>"));
    w.OnSignal(StringRef("{{URL}}https://example.com/page"));
    Line(w, "", "Example", 2880, 8600);
    w.OnSignal(StringRef("{{URL_END}}"));
    w.EndStructure(StringRef("<<Link::20>>"));
    w.OnSignal(StringRef("{{REF}}@3"));
    Line(w, "", "See Deep", 2880, 9400);
    w.OnSignal(StringRef("{{REF_END}}"));
    w.OnSignal(StringRef("{{REF}}@7"));
    Line(w, "", "See Notes", 2880, 10200);
    w.OnSignal(StringRef("{{REF_END}}"));
    // A table: a header row whose middle column is a spacer, cells written
    // out of column order in the second row, borders inside the rows.
    w.BeginStructure(StringRef("<<Table::1>>"));
    w.BeginStructure(StringRef("<<TR::0>>{spacer_cols:[1;]}"));
    w.SetFillColor(0xFF000000);
    w.SetStrokeColor(0);
    w.Rect(2880, 11000, 12000, 20);
    Cell(w, "<<TH::[0,0]>>", "Head A", 2880, 11600);
    Cell(w, "<<TH::[2,0]>>", "Head C", 10880, 11600);
    w.EndStructure(StringRef("<<TR::0>>{spacer_cols:[1;]}"));
    w.BeginStructure(StringRef("<<TR::1>>"));
    Cell(w, "<<TD::[1,1]>>{cs:2,rs:1}", "Cell B", 6880, 12400);
    Cell(w, "<<TD::[0,1]>>", "Cell A", 2880, 12400);
    w.EndStructure(StringRef("<<TR::1>>"));
    w.EndStructure(StringRef("<<Table::1>>"));
    if (!picture.empty()) {
      w.MoveBy(2880, 13600);
      w.BeginStructure(StringRef("<<Figure::A red square>>"));
      Layout::ImageFill fill;
      fill.data = reinterpret_cast<const UInt8*>(picture.data());
      fill.length = static_cast<UInt32>(picture.size());
      fill.width = 2000;
      fill.height = 2000;
      w.DrawPicture(fill);
      w.EndStructure(StringRef("<<Figure::A red square>>"));
      w.MoveBy(-2880, -13600);
    }
    w.EndPage();
    w.BeginPage(24480, 31680);
    Line(w, "<<#Sect::7>>Notes", "Notes", 2880, 2880);
    Line(w, "<<#H1::8>>Second", "Second", 2880, 4000, 18);
    w.EndPage();
    w.EndDocument();
  }
  std::string Save(PDFDoc& doc, const std::string& name) {
    const std::string path = st::TempPath(name);
    st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
    return path;
  }

  std::unique_ptr<FT::FreeTypeLibrary> m_lib;
  std::shared_ptr<FT::FreeTypeFace> m_sans;
};

TEST_F(FlowTaggingTest, StructureTreeHoldsTheDocumentInReadingOrder) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  const std::string red = flowkit::Bmp(2, 2, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000});
  WriteSample(w, red);
  ASSERT_EQ(doc.GetPageCount(), 2);

  SDF::Obj* catalog = doc.GetRoot();
  ASSERT_NE(catalog->FindObj("MarkInfo"), nullptr);
  EXPECT_TRUE(catalog->FindObj("MarkInfo")->FindObj("Marked")->GetBool());
  SDF::Obj* root = catalog->FindObj("StructTreeRoot");
  ASSERT_NE(root, nullptr);
  SDF::Obj* roles = root->FindObj("RoleMap");
  ASSERT_NE(roles, nullptr);
  EXPECT_EQ(roles->Size(), 18);
  const std::map<std::string, std::string> some_roles = {
      {"UL", "L"}, {"OL", "L"}, {"Diagram", "Figure"}, {"Workbook", "Document"}, {"Footnote", "Note"}};
  for (const auto& [custom, standard] : some_roles) EXPECT_EQ(Name(roles->FindObj(custom.c_str())), standard);

  SDF::Obj* document = root->FindObj("K")->GetAt(0);
  const std::string tree = Outline(document);
  // Page 1: the headings, the paragraph (its text is under 4 characters
  // long, so no Alt), the list, the link, the table with the spacer cell
  // added and the cells in column order, the figure, then the page's loose
  // text (the two link lines, one text object); page 2 after it.
  EXPECT_EQ(tree,
            "Document(H1(0) H2(1) H3(2) P(3) UL(LI(LBody(P(4))) LI(LBody(P(5)))) Link(6 OBJR) "
            "Table(TR(TH(8) TD TH(9)) TR(TD(11) TD(10))) Figure[A red square](12) 7 "
            "Sect(0) H1(1))")
      << tree;

  // Every MCID of a page is used once, and its parent-tree entry is the
  // element that holds it.
  for (Int32 n = 1; n <= 2; ++n) {
    const std::vector<int> ids = Mcids(PageContent(doc, n));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_FALSE(ids.empty());
    SDF::Obj* page = doc.GetPage(n).GetSDFObj();
    EXPECT_EQ(Name(page->FindObj("Tabs")), "S");
    ASSERT_NE(page->FindObj("StructParents"), nullptr);
  }
  // Table borders are artifacts, not content of the table or its rows.
  const std::string content = PageContent(doc, 1);
  EXPECT_NE(content.find("/Artifact BMC"), std::string::npos) << content;
  // Spans of the cells.
  SDF::Obj* table = document->FindObj("K")->GetAt(6);
  SDF::Obj* cell_b = table->FindObj("K")->GetAt(1)->FindObj("K")->GetAt(1);
  ASSERT_NE(cell_b->FindObj("A"), nullptr);
  EXPECT_EQ(Name(cell_b->FindObj("A")->FindObj("O")), "Table");
  EXPECT_EQ(cell_b->FindObj("A")->FindObj("ColSpan")->GetNumber(), 2);

  const std::string path = Save(doc, "flow-tagged.pdf");
  ExpectQpdfClean(path);
  ExpectPdfinfoTagged(path);
  if (Have("pdfinfo")) {
    const std::string structure = Shell("pdfinfo -struct-text '" + path + "' 2>&1");
    const size_t intro = structure.find("Intro"), deep = structure.find("Deep"), cell = structure.find("Cell A");
    EXPECT_NE(intro, std::string::npos) << structure;
    EXPECT_LT(intro, deep);
    EXPECT_LT(deep, cell);
    EXPECT_NE(structure.find("Figure"), std::string::npos) << structure;
  }
  std::remove(path.c_str());
  EXPECT_TRUE(log.Warnings().empty()) << log.Warnings().front();
}

TEST_F(FlowTaggingTest, LinksBecomeAnnotationsWithUriAndGoToActions) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  WriteSample(w, std::string());
  SDF::Obj* page1 = doc.GetPage(1).GetSDFObj();
  SDF::Obj* page2 = doc.GetPage(2).GetSDFObj();
  SDF::Obj* annots = page1->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->Size(), 3);
  std::map<std::string, SDF::Obj*> by_kind;
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* a = annots->GetAt(i);
    EXPECT_EQ(Name(a->FindObj("Subtype")), "Link");
    SDF::Obj* border = a->FindObj("Border");
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->GetAt(2)->GetNumber(), 0);
    SDF::Obj* action = a->FindObj("A");
    ASSERT_NE(action, nullptr);
    if (Name(action->FindObj("S")) == "URI") {
      by_kind["uri"] = a;
    } else {
      SDF::Obj* dest = action->FindObj("D");
      ASSERT_NE(dest, nullptr);
      EXPECT_EQ(Name(dest->GetAt(1)), "XYZ");
      by_kind[dest->GetAt(0) == page1 ? "same" : dest->GetAt(0) == page2 ? "later" : "?"] = a;
    }
  }
  ASSERT_EQ(by_kind.size(), 3u);
  ASSERT_TRUE(by_kind.count("uri") && by_kind.count("same") && by_kind.count("later"));
  SDF::Obj* uri = by_kind["uri"];
  EXPECT_EQ(Text(uri->FindObj("A")->FindObj("URI")), "https://example.com/page");
  EXPECT_EQ(Text(uri->FindObj("Contents")), "https://example.com/page");
  // The link annotation belongs to its Link element.
  ASSERT_NE(uri->FindObj("StructParent"), nullptr);
  // The anchor's top: the pen, raised to the top of its first glyph run.
  SDF::Obj* same_dest = by_kind["same"]->FindObj("A")->FindObj("D");
  EXPECT_NEAR(same_dest->GetAt(2)->GetNumber(), 72, 1e-6);
  EXPECT_NEAR(same_dest->GetAt(3)->GetNumber(), 792 - 125 + 12, 1e-6);
  // The link area covers the run's text: pdftotext finds "Example" inside.
  SDF::Obj* rect = uri->FindObj("Rect");
  const double x1 = rect->GetAt(0)->GetNumber(), y1 = rect->GetAt(1)->GetNumber();
  const double x2 = rect->GetAt(2)->GetNumber(), y2 = rect->GetAt(3)->GetNumber();
  EXPECT_NEAR(x1, 72, 1e-6);
  EXPECT_NEAR(y1, 792 - 215 - 12 * 0.2, 1e-6);
  EXPECT_NEAR(y2 - y1, 12 * 1.1, 1e-6);
  const std::string path = Save(doc, "flow-links.pdf");
  if (Have("pdftotext")) {
    char area[160];
    std::snprintf(area, sizeof area, "-x %d -y %d -W %d -H %d", int(x1), int(792 - y2), int(x2 - x1) + 1,
                  int(y2 - y1) + 1);
    const std::string inside = Shell("pdftotext " + std::string(area) + " '" + path + "' -");
    EXPECT_NE(inside.find("Example"), std::string::npos) << inside;
  }
  ExpectQpdfClean(path);
  std::remove(path.c_str());
}

TEST_F(FlowTaggingTest, BookmarksNestHeadingsAndGroupOtherAnchors) {
  struct Case {
    bool group;
    std::vector<std::string> top;
  } cases[] = {{true, {"Intro", "Second", "Bookmarks"}}};
  for (const Case& c : cases) {
    PDFDoc doc;
    FlowToPDFStream w(doc, nullptr);
    w.Settings().include_bookmarks = c.group;
    WriteSample(w, std::string());
    SDF::Obj* outlines = doc.GetRoot()->FindObj("Outlines");
    ASSERT_NE(outlines, nullptr);
    std::vector<std::string> top;
    for (SDF::Obj* item = outlines->FindObj("First"); item != nullptr; item = item->FindObj("Next"))
      top.push_back(Text(item->FindObj("Title")));
    EXPECT_EQ(top, c.top);
    SDF::Obj* intro = outlines->FindObj("First");
    SDF::Obj* sub = intro->FindObj("First");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Text(sub->FindObj("Title")), "Sub");
    ASSERT_NE(sub->FindObj("First"), nullptr);
    EXPECT_EQ(Text(sub->FindObj("First")->FindObj("Title")), "Deep");
    EXPECT_EQ(Name(intro->FindObj("A")->FindObj("S")), "GoTo");
    if (c.group) {
      SDF::Obj* group = outlines->FindObj("Last");
      ASSERT_NE(group->FindObj("First"), nullptr);
      EXPECT_EQ(Text(group->FindObj("First")->FindObj("Title")), "Notes");
      EXPECT_EQ(group->FindObj("First")->FindObj("A")->FindObj("D")->GetAt(0), doc.GetPage(2).GetSDFObj());
    }
  }
}

// Bookmarks turned off: no outline at all, neither the headings nor the
// other anchors, while the links and the structure are still written.
TEST_F(FlowTaggingTest, BookmarksOffWriteNoOutline) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.Settings().include_bookmarks = false;
  WriteSample(w, std::string());
  EXPECT_EQ(doc.GetRoot()->FindObj("Outlines"), nullptr);
  EXPECT_NE(doc.GetRoot()->FindObj("StructTreeRoot"), nullptr);
  const std::string path = Save(doc, "flow-no-bookmarks.pdf");
  ExpectQpdfClean(path);
  std::remove(path.c_str());
}

// A document laid out by the pagination, not written call by call: its
// headings, paragraphs, table, picture and links reach the page writer as
// structure, bookmarks and link annotations.
TEST_F(FlowTaggingTest, PaginatedDocumentCarriesHeadingsLinksTableAndFigure) {
  using namespace Layout;
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  auto& styles = flow.GetStyleManager();
  const auto style = [&](Int32 outline, double size) {
    StyleRef<iParagraphStyle> s = styles.CreateParagraphStyle();
    s->SetFontFace(StringRef("Liberation Sans"));
    s->SetFontSize(size);
    s->SetSpaceAfter(6);
    s->SetOutlineLevel(outline);
    return s;
  };
  const StyleRef<iParagraphStyle> h1 = style(0, 18), h2 = style(1, 14), body = style(-1, 11);
  section.AddParagraph(h1)->AppendText(StringRef("Intro"));
  SimpleParagraph* sub = section.AddParagraph(h2);
  sub->AppendText(StringRef("Sub"));
  SimpleParagraph* text = section.AddParagraph(body);
  text->AppendText(StringRef("Read "));
  text->AddHyperLinkTextRun(StringRef("Example"), StringRef("https://example.com/page"));
  text->AppendText(StringRef(" or "));
  std::string to_sub(1, '@');
  to_sub += std::to_string(sub->GetId());
  text->AddHyperLinkTextRun(StringRef("back"), StringRef(to_sub));
  text->AppendText(StringRef(" now."));
  SimpleTable* table = section.AddTable();
  table->SetNumColumns(2);
  for (int r = 0; r < 2; ++r) {
    SimpleTableRow* row = table->AddRow();
    if (r == 0) row->SetRowFlag(SimpleTableRow::IsHeader);
    for (int c = 0; c < 2; ++c) {
      std::string cell(1, r == 0 ? 'H' : 'C');
      cell += std::to_string(c);
      row->AddCell()->AddParagraph(body)->AppendText(StringRef(cell));
    }
  }
  const std::vector<UInt8> png = testing::Png(4, 4, 200, 0, 0);
  SimpleParagraph* holder = section.AddParagraph(body);
  SimpleImage* picture = holder->AddImage();
  picture->SetData(png.data(), static_cast<UInt32>(png.size()));
  picture->SetWidth(40);
  picture->SetHeight(40);
  picture->SetAltText(StringRef("A red square"));
  // A float among the blocks and one anchored in a paragraph: their text
  // stands where they are anchored.
  for (int i = 0; i < 2; ++i) {
    iContentNode& at = i == 0 ? static_cast<iContentNode&>(section) : *section.AddParagraph(body);
    SimpleFloatingBox* f = at.AddFloatingBox();
    f->SetSpaceFillingMode(SpaceFillingNone);
    f->SetXPosition((300 + 100 * i) * 40);
    f->SetYPosition(600 * 40);
    f->SetWidth(90 * 40);
    f->AddParagraph(body)->AppendText(StringRef(i == 0 ? "Aside" : "Margin"));
    if (i == 1) static_cast<SimpleParagraph&>(at).AppendText(StringRef("Anchored here."));
  }

  PDFDoc doc;
  ConversionRunInfo log;
  {
    FlowToPDFStream w(doc, &log);
    PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, w, &log);
    pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    ASSERT_FALSE(pagination->Failed());
  }
  ASSERT_EQ(doc.GetPageCount(), 1);
  SDF::Obj* root = doc.GetRoot()->FindObj("StructTreeRoot");
  ASSERT_NE(root, nullptr);
  const std::string tree = Outline(root->FindObj("K")->GetAt(0));
  for (const char* part : {"H1(", "H2(", "P(", "Table(TR(TH(", "TD(", "Figure[A red square]("}) {
    EXPECT_NE(tree.find(part), std::string::npos) << part << " in " << tree;
  }
  EXPECT_LT(tree.find("H1("), tree.find("H2("));
  EXPECT_LT(tree.find("H2("), tree.find("Table("));
  EXPECT_LT(tree.find("Table("), tree.find("Figure"));
  // Both floats hold their paragraph, after the figure, where they are
  // anchored.
  const size_t first_float = tree.find("Float(P(");
  ASSERT_NE(first_float, std::string::npos) << tree;
  EXPECT_NE(tree.find("Float(P(", first_float + 1), std::string::npos) << tree;
  EXPECT_LT(tree.find("Figure"), first_float);

  // Bookmarks: "Intro" holds "Sub".
  SDF::Obj* outlines = doc.GetRoot()->FindObj("Outlines");
  ASSERT_NE(outlines, nullptr);
  SDF::Obj* intro = outlines->FindObj("First");
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(Text(intro->FindObj("Title")), "Intro");
  ASSERT_NE(intro->FindObj("First"), nullptr);
  EXPECT_EQ(Text(intro->FindObj("First")->FindObj("Title")), "Sub");

  // Links: the URI and the jump to "Sub" on this page.
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  bool uri = false, go_to = false;
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* action = annots->GetAt(i)->FindObj("A");
    if (action == nullptr) continue;
    if (Name(action->FindObj("S")) == "URI") uri = Text(action->FindObj("URI")) == "https://example.com/page";
    if (Name(action->FindObj("S")) == "GoTo" && action->FindObj("D") != nullptr)
      go_to = action->FindObj("D")->GetAt(0) == doc.GetPage(1).GetSDFObj();
  }
  EXPECT_TRUE(uri);
  EXPECT_TRUE(go_to);

  const std::string path = Save(doc, "flow-paginated-tagged.pdf");
  ExpectQpdfClean(path);
  ExpectPdfinfoTagged(path);
  std::remove(path.c_str());
  for (const std::string& w : log.Warnings()) ADD_FAILURE() << w;
}

// Headings, links and a picture laid out over two pages by the pagination:
// the outline points at the headings' pages, each link's rectangle covers
// its word as pdftotext places it (a link to a heading on a later page
// included), and the picture's pixels show where the page puts it.
TEST_F(FlowTaggingTest, PaginatedLinksBookmarksAndPictureAcrossPages) {
  if (!flowkit::Have("pdftotext") || !flowkit::Have("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
  using namespace Layout;
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  auto& styles = flow.GetStyleManager();
  const auto style = [&](Int32 outline, double size) {
    StyleRef<iParagraphStyle> s = styles.CreateParagraphStyle();
    s->SetFontFace(StringRef("Liberation Sans"));
    s->SetFontSize(size);
    s->SetSpaceAfter(6);
    s->SetOutlineLevel(outline);
    return s;
  };
  const StyleRef<iParagraphStyle> h1 = style(0, 18), body = style(-1, 11);
  section.AddParagraph(h1)->AppendText(StringRef("Intro"));
  SimpleParagraph* text = section.AddParagraph(body);
  text->AppendText(StringRef("Jump "));
  SimpleParagraph* brk = section.AddParagraph(body);
  brk->AppendText(StringRef("End of the first page."));
  brk->AddSignal(SignalPageBreak);
  SimpleParagraph* later = section.AddParagraph(h1);
  later->AppendText(StringRef("Later"));
  // The link to the later heading is written before its target is placed.
  text->AddHyperLinkTextRun(StringRef("Forward"), StringRef("@" + std::to_string(later->GetId())));
  text->AppendText(StringRef(" or visit "));
  text->AddHyperLinkTextRun(StringRef("Website"), StringRef("https://example.org/x"));
  SimpleParagraph* holder = section.AddParagraph(body);
  const std::vector<UInt8> png = testing::Png(8, 8, 220, 20, 20);
  SimpleImage* picture = holder->AddImage();
  picture->SetData(png.data(), static_cast<UInt32>(png.size()));
  picture->SetWidth(60);
  picture->SetHeight(30);
  section.AddParagraph(body)->AppendText(StringRef("After the picture."));

  PDFDoc doc;
  ConversionRunInfo log;
  {
    FlowToPDFStream w(doc, &log);
    PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, w, &log);
    pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    ASSERT_FALSE(pagination->Failed());
  }
  ASSERT_EQ(doc.GetPageCount(), 2);
  for (const std::string& w : log.Warnings()) ADD_FAILURE() << w;

  // Bookmarks: both headings at the top level, each to its own page.
  SDF::Obj* outlines = doc.GetRoot()->FindObj("Outlines");
  ASSERT_NE(outlines, nullptr);
  SDF::Obj* first = outlines->FindObj("First");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->FindObj("Next"), nullptr);
  EXPECT_EQ(Text(first->FindObj("Title")), "Intro");
  EXPECT_EQ(Text(first->FindObj("Next")->FindObj("Title")), "Later");
  const auto dest_page = [](SDF::Obj* item) -> SDF::Obj* {
    SDF::Obj* d = item->FindObj("Dest");
    if (d == nullptr && item->FindObj("A") != nullptr) d = item->FindObj("A")->FindObj("D");
    return d != nullptr && d->IsArray() && d->Size() > 0 ? d->GetAt(0) : nullptr;
  };
  EXPECT_EQ(dest_page(first), doc.GetPage(1).GetSDFObj());
  EXPECT_EQ(dest_page(first->FindObj("Next")), doc.GetPage(2).GetSDFObj());

  const std::string path = Save(doc, "flow-paginated-links.pdf");
  ExpectQpdfClean(path);
  // Words as pdftotext places them (points, y downward).
  struct Box {
    double x0, y0, x1, y1;
  };
  std::map<std::string, Box> words;
  {
    const std::string xml = flowkit::Shell("pdftotext -f 1 -l 1 -bbox '" + path + "' - 2>/dev/null");
    for (size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
      Box b{};
      if (std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &b.x0, &b.y0,
                      &b.x1, &b.y1) != 4)
        continue;
      const size_t open = xml.find('>', at), close = xml.find("</word>", at);
      words[xml.substr(open + 1, close - open - 1)] = b;
    }
  }
  ASSERT_EQ(words.count("Forward"), 1u);
  ASSERT_EQ(words.count("Website"), 1u);
  const double page_h = 792;
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  int checked = 0;
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* a = annots->GetAt(i);
    SDF::Obj* action = a->FindObj("A");
    SDF::Obj* rect = a->FindObj("Rect");
    if (action == nullptr || rect == nullptr || rect->Size() != 4) continue;
    const double x0 = rect->GetAt(0)->GetNumber(), y0 = rect->GetAt(1)->GetNumber();
    const double x1 = rect->GetAt(2)->GetNumber(), y1 = rect->GetAt(3)->GetNumber();
    const std::string word = Name(action->FindObj("S")) == "URI" ? "Website" : "Forward";
    if (word == "Forward") {
      ASSERT_NE(action->FindObj("D"), nullptr);
      EXPECT_EQ(action->FindObj("D")->GetAt(0), doc.GetPage(2).GetSDFObj());
    } else {
      EXPECT_EQ(Text(action->FindObj("URI")), "https://example.org/x");
    }
    // The rectangle holds the word's box, give or take a point across (and
    // two up and down: pdftotext's boxes take the face's larger extents than
    // the ascent and descent the link spans), and no more than the word's
    // line.
    const Box& b = words[word];
    EXPECT_LE(std::min(x0, x1), b.x0 + 1) << word;
    EXPECT_GE(std::max(x0, x1), b.x1 - 1) << word;
    EXPECT_LE(std::min(y0, y1), page_h - b.y1 + 2) << word;
    EXPECT_GE(std::max(y0, y1), page_h - b.y0 - 2) << word;
    EXPECT_LT(std::fabs(x1 - x0), (b.x1 - b.x0) + 6) << word;
    EXPECT_LT(std::fabs(y1 - y0), (b.y1 - b.y0) * 2 + 4) << word;
    ++checked;
  }
  EXPECT_EQ(checked, 2);

  // The picture: 60 x 30 points of red on page 2, below "Later" and above
  // the paragraph after it, at the left margin.
  const std::vector<flowkit::Pixels> pages = flowkit::RenderAllWithPdftoppm(path, 72, 2);
  ASSERT_EQ(pages.size(), 2u);
  const flowkit::Pixels& p2 = pages[1];
  int minx = 1 << 20, miny = 1 << 20, maxx = -1, maxy = -1;
  for (int y = 0; y < p2.height; ++y)
    for (int x = 0; x < p2.width; ++x)
      if (p2.Near(x, y, 0xDC1414, 40)) {
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
      }
  ASSERT_GE(maxx, 0) << "no picture pixels on page 2";
  EXPECT_NEAR(minx, 72, 1.5);
  EXPECT_NEAR(maxx - minx + 1, 60, 1.5);
  EXPECT_NEAR(maxy - miny + 1, 30, 1.5);
  // No picture pixels on page 1.
  int red1 = 0;
  for (int y = 0; y < pages[0].height; ++y)
    for (int x = 0; x < pages[0].width; ++x) red1 += pages[0].Near(x, y, 0xDC1414, 40) ? 1 : 0;
  EXPECT_EQ(red1, 0);
  std::remove(path.c_str());
}

// A cell of one paragraph holds its content itself, with no Alt text made
// of the paragraph's number; a cell whose paragraph goes on to the next page
// names that page's content by marked-content references to it.
TEST_F(FlowTaggingTest, CellsOfOneParagraphHoldTheirContentAcrossPages) {
  using namespace Layout;
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  StyleRef<iParagraphStyle> body = flow.GetStyleManager().CreateParagraphStyle();
  body->SetFontFace(StringRef("Liberation Sans"));
  body->SetFontSize(11);
  // Enough paragraphs before the table that numbers reach four digits.
  for (int i = 0; i < 1000; ++i) section.AddParagraph(body);
  SimpleTable* table = section.AddTable();
  table->SetNumColumns(2);
  SimpleTableRow* row = table->AddRow();
  row->AddCell()->AddParagraph(body)->AppendText(StringRef("Short"));
  std::string lng;
  for (int i = 0; i < 1200; ++i) lng += "word" + std::to_string(i) + " ";
  row->AddCell()->AddParagraph(body)->AppendText(StringRef(lng));

  PDFDoc doc;
  ConversionRunInfo log;
  {
    FlowToPDFStream w(doc, &log);
    PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, w, &log);
    pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    ASSERT_FALSE(pagination->Failed());
  }
  ASSERT_GE(doc.GetPageCount(), 2);
  SDF::Obj* root = doc.GetRoot()->FindObj("StructTreeRoot");
  ASSERT_NE(root, nullptr);
  const std::string tree = Outline(root->FindObj("K")->GetAt(0));
  EXPECT_EQ(tree.find("TD(P"), std::string::npos) << tree;
  EXPECT_EQ(tree.find('['), std::string::npos) << tree;
  const size_t table_at = tree.find("Table(TR(TD(");
  ASSERT_NE(table_at, std::string::npos) << tree;

  // The long cell's element: its first page's content by number, the later
  // pages' by reference with their page.
  SDF::Obj* table_element = nullptr;
  std::vector<SDF::Obj*> stack{root->FindObj("K")->GetAt(0)};
  while (!stack.empty() && table_element == nullptr) {
    SDF::Obj* e = stack.back();
    stack.pop_back();
    if (e == nullptr || !e->IsDict()) continue;
    if (Name(e->FindObj("S")) == "Table") table_element = e;
    SDF::Obj* k = e->FindObj("K");
    if (k != nullptr && k->IsArray())
      for (int i = 0; i < k->Size(); ++i) stack.push_back(k->GetAt(i));
  }
  ASSERT_NE(table_element, nullptr);
  SDF::Obj* tr = table_element->FindObj("K")->GetAt(0);
  SDF::Obj* cell = tr->FindObj("K")->GetAt(1);
  ASSERT_EQ(Name(cell->FindObj("S")), "TD");
  SDF::Obj* kids = cell->FindObj("K");
  ASSERT_TRUE(kids != nullptr && kids->IsArray());
  int numbers = 0, references = 0;
  for (int i = 0; i < kids->Size(); ++i) {
    SDF::Obj* kid = kids->GetAt(i);
    if (kid->IsNumber()) ++numbers;
    if (kid->IsDict() && Name(kid->FindObj("Type")) == "MCR") {
      ++references;
      const UInt32 own = cell->FindObj("Pg")->GetObjNum(), at = kid->FindObj("Pg")->GetObjNum();
      EXPECT_NE(at, own);
      Int32 page = 0;
      for (Int32 n = 1; n <= doc.GetPageCount(); ++n)
        if (doc.GetPage(n).GetSDFObj()->GetObjNum() == at) page = n;
      ASSERT_GT(page, 0);
      ASSERT_NE(kid->FindObj("MCID"), nullptr);
      const int mcid = static_cast<int>(kid->FindObj("MCID")->GetNumber());
      const std::vector<int> declared = Mcids(PageContent(doc, page));
      EXPECT_NE(std::find(declared.begin(), declared.end(), mcid), declared.end()) << mcid;
    }
  }
  EXPECT_GT(numbers, 0);
  EXPECT_GT(references, 0);
  const std::string path = Save(doc, "flow-cells-across-pages.pdf");
  ExpectQpdfClean(path);
  std::remove(path.c_str());
}

// Structure elements are kept as records until something reads them as
// dictionaries. A save writes the records without expanding them, and what
// it writes is what their dictionaries would write: the file read back has
// the tree the document shows in memory.
TEST_F(FlowTaggingTest, StructureRecordsSaveAsTheirDictionaries) {
  using namespace Layout;
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  StyleRef<iParagraphStyle> body = flow.GetStyleManager().CreateParagraphStyle();
  body->SetFontFace(StringRef("Liberation Sans"));
  body->SetFontSize(11);
  section.AddParagraph(body)->AppendText(StringRef("Before the table"));
  SimpleTable* table = section.AddTable();
  table->SetNumColumns(2);
  for (int r = 0; r < 3; ++r) {
    SimpleTableRow* row = table->AddRow();
    row->AddCell()->AddParagraph(body)->AppendText(StringRef("Cell " + std::to_string(r)));
    std::string text = "Two paragraphs";
    if (r == 1)
      for (int i = 0; i < 1200; ++i) text += " word" + std::to_string(i);
    SimpleTableCell* cell = row->AddCell();
    cell->AddParagraph(body)->AppendText(StringRef(text));
    cell->AddParagraph(body)->AppendText(StringRef("second"));
  }

  PDFDoc doc;
  ConversionRunInfo log;
  {
    FlowToPDFStream w(doc, &log);
    PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, w, &log);
    pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    ASSERT_FALSE(pagination->Failed());
  }
  ASSERT_GE(doc.GetPageCount(), 2);
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  auto packed_count = [&] {
    int n = 0;
    for (UInt32 i = 1; i < sdf.XRefSize(); ++i) {
      SDF::Indirect* e = sdf.GetObjOrNull(i);
      auto* packed = e != nullptr ? dynamic_cast<SDF::PackedDict*>(e->GetValue()) : nullptr;
      if (packed != nullptr && !packed->IsExpanded()) ++n;
    }
    return n;
  };
  const int packed = packed_count();
  ASSERT_GT(packed, 10);

  const std::string saved = st::SaveToString(sdf, 0);
  EXPECT_EQ(packed_count(), packed) << "the save expanded records";

  // Each record writes what its expanded dictionary writes.
  int compared = 0;
  bool references = false;
  for (UInt32 i = 1; i < sdf.XRefSize(); ++i) {
    SDF::Indirect* e = sdf.GetObjOrNull(i);
    auto* record = e != nullptr ? dynamic_cast<SDF::PackedDict*>(e->GetValue()) : nullptr;
    if (record == nullptr || record->IsExpanded()) continue;
    const std::string direct = st::WriteToString(*e);
    record->Expand();
    EXPECT_EQ(direct, st::WriteToString(*e));
    references = references || direct.find("/MCR") != std::string::npos;
    ++compared;
  }
  EXPECT_EQ(compared, packed);
  EXPECT_TRUE(references) << "no cell went on to another page";

  const std::string in_memory = Outline(doc.GetRoot()->FindObj("StructTreeRoot")->FindObj("K")->GetAt(0));
  PDFDoc reread(saved.data(), saved.size());
  const std::string from_file = Outline(reread.GetRoot()->FindObj("StructTreeRoot")->FindObj("K")->GetAt(0));
  EXPECT_EQ(from_file, in_memory);
  EXPECT_NE(in_memory.find("Table(TR(TD("), std::string::npos) << in_memory;
  const std::string path = st::TempPath("flow-struct-records.pdf");
  st::WriteFile(path, saved);
  ExpectQpdfClean(path);
  std::remove(path.c_str());
}

// Closes are matched by their text: one that closes an outer tag first,
// one repeated after its tag is gone, one with no open tag and a NonStruct
// mark inside a cell leave the tree as the pairs that meet give it.
TEST_F(FlowTaggingTest, ClosesOutOfOrderCloseTheTagTheyName) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  w.BeginStructure(StringRef("<<Table::1>>"));
  w.BeginStructure(StringRef("<<TR::0>>"));
  w.BeginStructure(StringRef("<<TD::[0,0]>>"));
  Line(w, "<<#NonStruct::5>>", "Cell", 2880, 2880);
  w.EndStructure(StringRef("<<Table::1>>"));  // closes the row and the cell too
  w.EndStructure(StringRef("<<TD::[0,0]>>"));
  w.EndStructure(StringRef("<<TR::0>>"));
  w.EndStructure(StringRef("<<P::99>>"));
  Line(w, "<<P::10>>", "After the table", 2880, 4000);
  w.BeginStructure(StringRef("<<P::11>>"));
  Line(w, "", "Last", 2880, 5000);
  w.EndStructure(StringRef("<<P::11>>"));
  w.EndPage();
  w.EndDocument();
  SDF::Obj* root = doc.GetRoot()->FindObj("StructTreeRoot");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Outline(root->FindObj("K")->GetAt(0)), "Document(Table(TR(TD(0))) P(1) P(2))");
}

TEST_F(FlowTaggingTest, UntaggedOutputHasNoStructure) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.Settings().structure_tag_level = 1;
  WriteSample(w, flowkit::Bmp(1, 1, {0xFF0000}));
  EXPECT_EQ(doc.GetRoot()->FindObj("StructTreeRoot"), nullptr);
  EXPECT_EQ(doc.GetRoot()->FindObj("MarkInfo"), nullptr);
  EXPECT_EQ(PageContent(doc, 1).find("BDC"), std::string::npos);
  // Links and bookmarks do not depend on tagging.
  EXPECT_EQ(doc.GetPage(1).GetSDFObj()->FindObj("Annots")->Size(), 3);
  EXPECT_NE(doc.GetRoot()->FindObj("Outlines"), nullptr);
}

TEST_F(FlowTaggingTest, LinksToAnchorsThatNeverAppearAreReported) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  w.OnSignal(StringRef("{{REF}}@99"));
  Line(w, "", "nowhere", 2880, 2880);
  Line(w, "", "nowhere again", 2880, 3880);
  w.OnSignal(StringRef("{{REF_END}}"));
  // An "@" target that is no number is an external reference.
  w.OnSignal(StringRef("{{REF}}@intro"));
  Line(w, "", "named", 2880, 4880);
  w.OnSignal(StringRef("{{REF_END}}"));
  w.EndPage();
  w.EndDocument();
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_NE(log.Warnings()[0].find("@99"), std::string::npos) << log.Warnings()[0];
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  EXPECT_EQ(annots->Size(), 1);
}

TEST_F(FlowTaggingTest, ALinkToALaterAnchorGoesOnItsOwnPage) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  w.OnSignal(StringRef("{{REF}}@12"));
  Line(w, "", "forward", 2880, 2880);
  w.OnSignal(StringRef("{{REF_END}}"));
  w.EndPage();
  w.BeginPage(24480, 31680);
  w.EndPage();
  w.BeginPage(24480, 31680);
  Line(w, "<<#H1::12>>Target", "Target", 2880, 8000);
  w.EndPage();
  w.EndDocument();
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->Size(), 1);
  EXPECT_EQ(annots->GetAt(0)->FindObj("A")->FindObj("D")->GetAt(0), doc.GetPage(3).GetSDFObj());
  EXPECT_EQ(doc.GetPage(3).GetSDFObj()->FindObj("Annots"), nullptr);
}

TEST_F(FlowTaggingTest, TaggingReportsGiveTagBoxesAndOutlineTablesAndCells) {
  PDFDoc doc;
  JsonSerializer json(false, false, true);
  FlowToPDFStream w(doc, nullptr);
  w.SetTaggingSink(&json);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  w.MoveBy(4000, 4000);  // 100 pt in, 100 pt down
  w.BeginStructure(StringRef("table-1"));
  w.OnBoundingBox(0, 0, 8000, 4000, 2);
  w.BeginStructure(StringRef("cell-1"));
  w.OnBoundingBox(0, 0, 4000, 2000, 2);
  w.EndStructure(StringRef("cell-1"));
  w.EndStructure(StringRef("table-1"));
  w.BeginStructure(StringRef("paragraph-1"));
  w.OnBoundingBox(0, 0, 400, 400, 2);
  w.EndStructure(StringRef("paragraph-1"));
  w.EndPage();
  w.EndDocument();
  const std::string report = json.Flush().ToStdString();
  EXPECT_NE(report.find("\"StructureID\":\"cell-1\",\"Rect\":[100.0,642.0,200.0,692.0]"), std::string::npos)
      << report;
  EXPECT_NE(report.find("\"StructureID\":\"paragraph-1\""), std::string::npos) << report;
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->Size(), 2);
  std::map<double, std::string> by_width;
  for (int i = 0; i < 2; ++i) {
    SDF::Obj* a = annots->GetAt(i);
    EXPECT_EQ(Name(a->FindObj("Subtype")), "Square");
    SDF::Obj* r = a->FindObj("Rect");
    const double width = r->GetAt(2)->GetNumber() - r->GetAt(0)->GetNumber();
    by_width[width] = a->FindObj("C")->GetAt(0)->GetNumber() == 1 ? "red" : "green";
  }
  // The cell grown by 1 pt on each side in red, the table by 2 pt in green.
  EXPECT_EQ(by_width[102], "red");
  EXPECT_EQ(by_width[204], "green");
}

// ---- The structure-node tree ----

// A row of cells in one font and size shares one text object: each cell's
// marked content opens and closes inside it, and a border drawn between the
// rows ends it, closing the marked content first.
TEST_F(FlowTaggingTest, CellsOfARowShareOneTextObjectWithTheirMarkedContentInside) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  w.BeginStructure(StringRef("<<Table::1>>"));
  for (int r = 0; r < 2; ++r) {
    const std::string tr = "<<TR::" + std::to_string(r) + ">>";
    w.BeginStructure(StringRef(tr));
    for (int c = 0; c < 3; ++c) {
      const std::string td = "<<TD::[" + std::to_string(c) + "," + std::to_string(r) + "]>>";
      Cell(w, td, "R" + std::to_string(r) + "C" + std::to_string(c), 2880 + c * 4000, 3000 + r * 800);
    }
    w.EndStructure(StringRef(tr));
    if (r == 0) {
      w.SetFillColor(0xFF000000);
      w.SetStrokeColor(0);
      w.Rect(2880, 3400, 12000, 20);
    }
  }
  w.EndStructure(StringRef("<<Table::1>>"));
  w.EndPage();
  w.EndDocument();
  ASSERT_EQ(doc.GetPageCount(), 1);

  // BT/ET and marked-content operators in order; no text object begins or
  // ends inside marked content.
  const std::string content = PageContent(doc, 1);
  std::string ops;
  int depth = 0, deepest = 0;
  bool straddles = false;
  for (size_t at = 0; at < content.size();) {
    size_t end = content.find_first_of(" \n\r", at);
    if (end == std::string::npos) end = content.size();
    const std::string token = content.substr(at, end - at);
    at = end + 1;
    if (token == "BT") {
      if (depth != 0) straddles = true;
      ops += 'B';
    } else if (token == "ET") {
      if (depth != 0) straddles = true;
      ops += 'E';
    } else if (token == "BDC" || token == "BMC") {
      deepest = std::max(deepest, ++depth);
      ops += '(';
    } else if (token == "EMC") {
      --depth;
      ops += ')';
    }
  }
  EXPECT_FALSE(straddles) << content;
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(deepest, 1);
  // The border between the rows is an artifact of its own.
  EXPECT_EQ(ops, "B()()()E()B()()()E") << content;
  EXPECT_EQ(Mcids(content), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  SDF::Obj* document = doc.GetRoot()->FindObj("StructTreeRoot")->FindObj("K")->GetAt(0);
  EXPECT_EQ(Outline(document), "Document(Table(TR(TD(0) TD(1) TD(2)) TR(TD(3) TD(4) TD(5))))");
  const std::string path = Save(doc, "flow_tagging_row_text.pdf");
  ExpectQpdfClean(path);
  if (Have("pdftotext")) {
    const std::string text = Shell("pdftotext -layout '" + path + "' -");
    for (const char* word : {"R0C0", "R0C1", "R0C2", "R1C0", "R1C1", "R1C2"})
      EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
}

TEST(StructTagTest, TagsSplitIntoKindTypeKeyAndTrailing) {
  struct Case {
    const char* text;
    Int32 kind;
    const char* type;
    const char* second;
    const char* third;
    const char* trailing;
  } cases[] = {
      {"<<P::12>>", 0, "P", "", "12", ""},
      {"<< #H2::7 >>Intro", 4, "H2", "", "7", "Intro"},
      {"<<*Header:3:>>", 1, "Header", "3", "", ""},
      {"<<&Float::f1>>", 2, "Float", "", "f1", ""},
      {"<<@Span::>>", 8, "Span", "", "", ""},
      {"<<P:OL|1_4:9>>", 0, "P", "OL|1_4", "9", ""},
      {"<<TD::[1,2]>>{cs:2,rs:1}", 0, "TD", "", "[1,2]", "{cs:2,rs:1}"},
      {"<<Decorative>>", 0, "Decorative", "", "", ""},
      {"no tag", 0, "", "", "", ""},
      {"<<unterminated", 0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const Layout::StructTag t = Layout::ParseStructTag(StringRef(c.text));
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.second, c.second) << c.text;
    EXPECT_EQ(t.third, c.third) << c.text;
    EXPECT_EQ(t.trailing, c.trailing) << c.text;
  }
}

std::string Dump(const Layout::StructNode& n) {
  std::string out = n.Type();
  if (!n.Children().empty()) {
    out += "(";
    for (size_t i = 0; i < n.Children().size(); ++i) {
      if (i != 0) out += ' ';
      out += Dump(*n.Children()[i]);
    }
    out += ")";
  }
  return out;
}

TEST(StructNodeTreeTest, PairedTagsMeetAndUnpairedOnesAreDropped) {
  Layout::StructNodeTree tree;
  auto open = [&](const char* t) { return tree.Open(Layout::ParseStructTag(StringRef(t))); };
  auto close = [&](const char* t) { tree.Close(Layout::ParseStructTag(StringRef(t))); };
  ASSERT_TRUE(open("<<Page:1:>>"));
  Layout::StructNode* page = tree.Innermost();
  // A position first, its content later; content first, its position later.
  open("<<&Header:1:>>");
  close("<<&Header:1:>>");
  open("<<P::1>>");
  open("<<&Float::a>>");
  close("<<&Float::a>>");
  close("<<P::1>>");
  open("<<*Float::b>>");
  open("<<P::2>>");
  close("<<P::2>>");
  close("<<*Float::b>>");
  open("<<&Float::b>>");
  close("<<&Float::b>>");
  open("<<*Header:1:>>");
  close("<<*Header:1:>>");
  // A node already open is not opened again; content without a partner.
  open("<<P::3>>");
  EXPECT_FALSE(open("<<P::3>>"));
  close("<<P::3>>");
  open("<<*Footer:1:>>");
  close("<<*Footer:1:>>");
  close("<<Page:1:>>");
  tree.FinishPage(page);
  // The unfilled float position of P 1 is gone, P 2 sits in its float,
  // the header kept its place; P 1 and P 3 have no content.
  EXPECT_EQ(Dump(*page), "Page(Header P Float(P) P)");
  tree.ReleaseFinished();
  EXPECT_TRUE(tree.Root().Children().empty());
}

TEST(StructNodeTreeTest, ListItemsGroupIntoNestedLists) {
  Layout::StructNodeTree tree;
  tree.Open(Layout::ParseStructTag(StringRef("<<Page:1:>>")));
  Layout::StructNode* page = tree.Innermost();
  for (const char* t : {"<<P:UL|0_1:1>>", "<<P:UL|1_1:2>>", "<<P:UL|1_1:3>>", "<<P:UL|0_1:4>>", "<<P::5>>",
                        "<<P:OL|0_2:6>>", "<<P:OL|0_:7>>"}) {
    tree.Open(Layout::ParseStructTag(StringRef(t)));
    tree.Innermost()->mcids.push_back(0);
    tree.Close(Layout::ParseStructTag(StringRef(t)));
  }
  tree.FinishPage(page);
  EXPECT_EQ(Dump(*page),
            "Page(UL(LI(LBody(P) UL(LI(LBody(P)) LI(LBody(P)))) LI(LBody(P))) P OL(LI(LBody(P))) P)");
}

TEST(StructNodeTreeTest, NestingBeyondTheLimitIsRefused) {
  Layout::StructNodeTree tree;
  for (int i = 0; i < 1000; ++i) tree.Open(Layout::ParseStructTag(StringRef("<<Div::" + std::to_string(i) + ">>")));
  EXPECT_TRUE(tree.DepthRefused());
  size_t depth = 0;
  for (const Layout::StructNode* n = &tree.Root(); !n->Children().empty(); n = n->Children()[0].get()) ++depth;
  EXPECT_EQ(depth, Layout::StructNodeTree::kMaxDepth);
  tree.FinishPage(tree.Root().Children()[0].get());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
