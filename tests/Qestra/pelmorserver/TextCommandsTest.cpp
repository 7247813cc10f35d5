// Text commands over a text box. The galley library's edit-page entry is
// stood in for by one that makes one text box of the page's lines, as the
// engine's own tests build them.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/DictXml.h"
#include "Qestra/pelmorserver/FontList.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/pelmorserver/TextCommands.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "SDF/Name.h"
#include "support/CommandLine.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"
#include "support/VerticalColumn.h"
#include "SDF/Obj.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "Qestra/vadrel2/ArabicShapesFixture.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "Qestra/vadrel2/MixedArabicFixture.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/TextLineSupport.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplacedict.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra::test {
namespace {

// The notes an edit gives of what it pushed down the page to make room
// ("Moved: … to make room"), where nothing left its row, and of a gap the
// push had to close for want of room ("Moved: the gap between …").
bool IsPushNote(const std::string& said) {
  if (said.rfind("Moved: the gap between ", 0) == 0) return true;
  const std::string tail = " points to make room";
  return said.rfind("Moved: ", 0) == 0 && said.size() > tail.size() &&
         said.compare(said.size() - tail.size(), tail.size(), tail) == 0 && said.find(" out of the ") == std::string::npos;
}

// The statuses of a result, as Statuses gives them, but the note of what
// the edit pushed down to make room: "OK" when that was all it said.
std::vector<std::string> StatusesBesidePush(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t c = result ? result->child : nullptr; c; c = c->ordered) {
    if (std::string(c->name) == "Status") {
      out.push_back(c->txt);
    } else if (std::string(c->name) == "Detail" && !out.empty()) {
      if (IsPushNote(c->txt ? c->txt : "")) {
        out.pop_back();
        continue;
      }
      const char* code = ezxml_attr(c, "Code");
      out.back() += std::string(":") + (code ? code : "");
    }
  }
  if (out.empty() && result && ezxml_child(result, "Status")) out.push_back("OK");
  return out;
}

int32_t OneTextBox(YZVPage* page) {
  const std::vector<XQTextLine*> lines = BuildLines(page->engine);
  if (lines.empty()) return 0;
  XQRect r = *xqTLGetBBoxRef(lines[0]);
  for (XQTextLine* l : lines) {
    const XQRect& b = *xqTLGetBBoxRef(l);
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  return xqTLGalleyCreate(lines[0], r, 0) ? 0 : 19;
}

// A text box of the page's lines whose frame was made to hold the first
// line only, as a box whose text grew past it.
int32_t FirstLineBox(YZVPage* page) {
  const std::vector<XQTextLine*> lines = BuildLines(page->engine);
  if (lines.empty()) return 0;
  XQVisual* box = xqTLGalleyCreate(lines[0], *xqTLGetBBoxRef(lines[0]), 0);
  if (!box) return 19;
  const XQRect first = *xqTLGetBBoxRef(lines[0]);
  box->bbox = xqPageRectFromDisplay(page->engine, XQDisplayRect{first.top, first.left, first.bottom, first.right});
  return 0;
}

// The page's lines in one text box, with an empty box right under it
// across its width: nothing below the first box is free room.
int32_t OneTextBoxAndOneBelow(YZVPage* page) {
  const std::vector<XQTextLine*> lines = BuildLines(page->engine);
  if (lines.empty()) return 0;
  XQRect r = *xqTLGetBBoxRef(lines[0]);
  for (XQTextLine* l : lines) {
    const XQRect& b = *xqTLGetBBoxRef(l);
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  if (!xqTLGalleyCreate(lines[0], r, 0)) return 19;
  return xqTLGalleyCreateInRect(page->engine, XQDisplayRect{r.bottom - 1, r.left, r.bottom - 41, r.right}, nullptr, 12,
                                nullptr)
             ? 0
             : 19;
}

// A box set at `size` whole and the page saved to out->saved: the answer,
// and the Set Font Size's "Hidden" details and statuses (SetBoxSizeAndSave).
struct GrownBox {
  std::string saved, results;
  std::vector<std::string> hidden, statuses;
};
// The numbers of the array `key` of the last annotation of `subtype` on
// page 1 of the file at `path`; empty where there is none.
std::vector<double> LastAnnotNumbers(const std::string& path, const char* subtype, const char* key) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
  SDF::Obj* found = nullptr;
  for (int i = 0; annots && annots->IsArray() && i < int(annots->Size()); ++i) {
    SDF::Obj* sub = annots->GetAt(i)->FindObj("Subtype");
    if (sub && sub->IsName() && std::string(sub->GetName()) == subtype) found = annots->GetAt(i);
  }
  std::vector<double> numbers;
  SDF::Obj* array = found ? found->FindObj(key) : nullptr;
  for (int k = 0; array && array->IsArray() && k < int(array->Size()); ++k) {
    numbers.push_back(array->GetAt(k)->GetNumber());
  }
  return numbers;
}

class TextCommandsTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    setBeginEditFunction(OneTextBox);
  }
  void TearDown() override {
    setBeginEditFunction(nullptr);
    ServerTest::TearDown();
  }
  // Set Font Size over the whole first text box of page 1 of `in`, saved to
  // `saved` without the edit kept open.
  ParsedRun SetFirstBoxSizeAndSave(const std::string& in, const std::string& saved, int size) {
    const std::string oid = FirstTextBoxOid(in);
    EXPECT_FALSE(oid.empty());
    return RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                              "<Command Name='Set Font Size' OID='" + oid + "' Pos='0' GlyphCount='1000'><FontSize>" +
                                  std::to_string(size) +
                                  "</FontSize></Command>"
                                  "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                              in));
  }
  void SetBoxSizeAndSave(const std::string& doc, const std::string& oid, int size, GrownBox* out) {
    const std::string commands =
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>" +
        std::to_string(size) + "</FontSize></Command>"
        "<Command Name=\"SavePDF\"><File>" + out->saved + "</File></Command>";
    const auto [run, root, r] = RunParsed(Commands(commands, doc));
    EXPECT_EQ(run.status, 0);
    out->results = run.results;
    if (r.size() > 3) {
      out->hidden = DetailsStartingWith(r[2], {"Hidden: "});
      out->statuses = Statuses(r[2]);
    }
  }
  // The OID and Pos of the character of tabula-us-001's census row
  // ("Severe disability", a leader, "34,947") between x0 and x1 at the
  // row's height on page 1, as "Text Sel From Points" gives them; empty
  // with a failure when none is found.
  std::pair<std::string, std::string> CensusRowChar(const std::string& in, const std::string& x0,
                                                    const std::string& x1) {
    const ServerRun picked = Run(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                          "<Command Name='Text Sel From Points' PageNum='0'><Point><X>" + x0 +
                                              "</X><Y>464</Y></Point><Point><X>" + x1 + "</X><Y>464</Y></Point></Command>",
                                          in));
    XmlTree root = ParseResults(picked.results);
    ezxml_t sel = ezxml_child(Results(root.get()).back(), "TextSelection");
    if (!sel || !ezxml_attr(sel, "OID") || !ezxml_attr(sel, "Pos")) {
      ADD_FAILURE() << picked.results;
      return {};
    }
    return {ezxml_attr(sel, "OID"), ezxml_attr(sel, "Pos")};
  }
  // The census row's words of page 1, in pdftotext's order.
  static std::vector<test::WordBox> CensusRow(const std::vector<test::WordBox>& words) {
    std::vector<test::WordBox> row;
    for (const test::WordBox& w : words) {
      if (w.page == 0 && std::fabs(w.yMin - 324.65) < 0.3) row.push_back(w);
    }
    return row;
  }
};

TEST_F(TextCommandsTest, CopyDeleteAndSaveChangeOnlyTheRange) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("text.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>";
  const auto [run, root, r] = RunParsed(Commands(
      edit + "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"/>"
             "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>"
             "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"7\"/>"
             "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"4\"/>"
             "<Command Name=\"Insert Undo\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"7\"/>"
             "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"99999\"/>"
             "<Command Name=\"Dump Text Box\" OID=\"A-B\"/>"
             "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 10u);
  // Copies and deletions that succeed say so; one past the text is an error.
  for (int i : {2, 4, 5}) EXPECT_EQ(Statuses(r[i]), std::vector<std::string>{"OK"}) << i;
  EXPECT_EQ(Statuses(r[7]).size(), 1u);
  EXPECT_EQ(Statuses(r[7]).front().substr(0, 6), "Error:");
  EXPECT_EQ(ChildText(r[2], "Text"), "Second");
  ezxml_t box = ezxml_child(r[3], "TextBox");
  ASSERT_TRUE(box);
  ezxml_t first_line = ezxml_child(box, "Line");
  ASSERT_TRUE(first_line);
  // 'S' is 83, written with its quad.
  EXPECT_EQ(std::string(ezxml_child(first_line, "UC")->txt).rfind("83 ", 0), 0u);
  EXPECT_TRUE(ezxml_child(r[3], "Quad"));
  EXPECT_TRUE(ezxml_child(r[4], "Redraw"));
  EXPECT_EQ(ChildText(r[5], "Text"), "page");
  EXPECT_STREQ(ezxml_attr(ezxml_child(r[6], "OutputUndo"), "GlyphCount"), "7");
  EXPECT_EQ(Statuses(r[7]), std::vector<std::string>{"Error:19"});
  EXPECT_EQ(Statuses(r[8]).back().substr(0, 6), "Error:");
  EXPECT_EQ(Statuses(r[9]), std::vector<std::string>{"OK"});
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string out = TempPath("text.txt");
  ASSERT_EQ(std::system(("pdftotext -f 2 -l 2 '" + saved + "' '" + out + "'").c_str()), 0);
  const std::string words = Words(ReadAll(out));
  EXPECT_EQ(words.find("Second"), std::string::npos) << words;
  EXPECT_NE(words.find("page text about the harbour"), std::string::npos) << words;
  EXPECT_NE(words.find("Lambda kappa sigma omicron."), std::string::npos) << words;
}

TEST_F(TextCommandsTest, CopyTextHandsOutAClippingIdAndAForeignIdIsRefused) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>";
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"/>";
  const ServerRun first = Run(Commands(edit + copy, doc));
  XmlTree first_root = ParseResults(first.results);
  const std::string id = ChildText(Results(first_root.get()).back(), "RawTextID");
  ASSERT_EQ(id.size(), 20u) << first.results;
  // The id of another run names nothing here: a warning, then the text.
  const std::string saved = TempPath("clip.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      edit + copy + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><RawTextID>" + id +
          "</RawTextID><Text>o</Text></Command>"
          "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1\"><OutputRes/></Command>"
          "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      doc));
  ASSERT_EQ(r.size(), 6u) << run.results;
  const std::string own = ChildText(r[2], "RawTextID");
  ASSERT_EQ(own.size(), 20u);
  EXPECT_EQ(Statuses(r[3]).front(), "Warning:10");
  EXPECT_EQ(ChildText(r[3], "GlyphCount"), "1");
  EXPECT_FALSE(ezxml_child(r[4], "RawTextID"));
  EXPECT_EQ(Statuses(r[5]), std::vector<std::string>{"OK"});
}

// Text carried from one box into another ("Copy Text" then "Insert Text",
// by clipping or by its HTML) and text set in a new box ("Insert Text
// Box"): the characters come out as large as they were shown, in the
// document's own font where it has them, and a character the font lacks
// is set in a font that shows it or named as left out, never lost unsaid.

// Commands run one at a time on one server state, so that a clipping's
// id from one command's result goes into the next.
struct CopyStepper : StateStepper {
  // The page's text boxes, top first.
  std::vector<std::string> Boxes() {
    std::vector<std::pair<double, std::string>> boxes;
    for (ezxml_t o : PageObjects(last)) {
      ezxml_t quad = ezxml_child(o, "Quad");
      ezxml_t point = quad ? ezxml_child(quad, "Point") : nullptr;
      if (AttrIs(o, "Subtype", "Text") && point) {
        boxes.emplace_back(-std::atof(ezxml_attr(point, "Y")), ezxml_attr(o, "OID"));
      }
    }
    std::sort(boxes.begin(), boxes.end());
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.second);
    return out;
  }
};

// Every "font-size: Npx" of the HTML, in order.
std::vector<int> HtmlSizes(const std::string& html) {
  std::vector<int> out;
  static const std::regex size("font-size: ([0-9]+)px");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), size); it != std::sregex_iterator(); ++it) {
    out.push_back(std::atoi((*it)[1].str().c_str()));
  }
  return out;
}

// Every "font-family: X" of the HTML, in order.
std::vector<std::string> HtmlFamilies(const std::string& html) {
  std::vector<std::string> out;
  static const std::regex family("font-family: ([^;]+);");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), family); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

std::string AllDetails(ezxml_t result) {
  std::string out;
  for (ezxml_t d = result ? ezxml_child(result, "Detail") : nullptr; d; d = d->next) out += std::string(d->txt) + "\n";
  return out;
}

// Two lines of Courier far apart, each a box of its own: the upper one
// written with "1 Tf" under a 12-point matrix, the lower at "10 Tf" under
// the unit matrix, its blanks drawn as gaps.
std::string TwoMatricesPdf() {
  const std::string content =
      "BT /F1 1 Tf 12 0 0 12 72 700 Tm (Alpha bravo charlie delta) Tj ET\n"
      "BT /F1 10 Tf 72 400 Td [(Lima) -600 (mike) -600 (november) -600 (oscar)] TJ ET\n";
  return OnePagePdf(content, CourierFont());
}

class CopyTextTest : public XqdTest {};

// Text copied out of a box whose font size stands under a 12-point matrix
// goes into one of the unit matrix as large as it was shown, and back: the
// clipping carried its font size, which came out at 1 point below and the
// HTML's pixels twelvefold above (144 for 12). A blank drawn as a gap
// keeps the words apart where it goes (it went in taking no room).
TEST_F(CopyTextTest, CopiedTextKeepsTheSizeItWasShownAtInABoxOfAnotherMatrix) {
  const std::string in = WriteTemp("copy_matrices.pdf", TwoMatricesPdf());
  const std::string out = TempPath("copy_matrices_out.pdf");
  CopyStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::vector<std::string> boxes = s.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  const std::string upper = boxes[0], lower = boxes[1];
  struct Case {
    const char* what;
    std::string from, to;
    int pos;             // of the first word of `from` (after what the case before put there)
    const char* copied;  // that word and its blank
    int size;            // as it was shown in `from`
  } cases[] = {{"12-point matrix into the unit matrix", upper, lower, 0, "Alpha ", 12},
               {"unit matrix into the 12-point matrix", lower, upper, 6, "Lima ", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string count = std::to_string(std::string(c.copied).size());
    ASSERT_EQ(s.Run("<Command Name='Copy Text' OID='" + c.from + "' Pos='" + std::to_string(c.pos) +
                    "' GlyphCount='" + count + "'/>"),
              std::vector<std::string>{"OK"});
    EXPECT_EQ(ChildText(s.last, "Text"), c.copied);
    const std::string id = ChildText(s.last, "RawTextID");
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(HtmlSizes(ChildText(s.last, "HTML")), std::vector<int>{c.size});
    s.Run("<Command Name='Insert Text' OID='" + c.to + "' Pos='0'><RawTextID>" + id + "</RawTextID></Command>");
    EXPECT_EQ(ChildText(s.last, "GlyphCount"), count);
    s.Run("<Command Name='Copy Text' OID='" + c.to + "' Pos='0' GlyphCount='" + count + "'><OutputRes/></Command>");
    EXPECT_EQ(ChildText(s.last, "Text"), c.copied);
    EXPECT_EQ(HtmlSizes(ChildText(s.last, "HTML")), std::vector<int>{c.size}) << ChildText(s.last, "HTML");
  }
  // Pasted HTML means the size shown too: 12 pixels under the 12-point
  // matrix are 12 points, not 144.
  s.Run("<Command Name='Insert Text' OID='" + upper +
        "' Pos='0'><HTML>&lt;p&gt;&lt;span style=\"font-family: Courier; font-size: 12px\"&gt;Echo "
        "&lt;/span&gt;&lt;/p&gt;</HTML></Command>");
  EXPECT_EQ(ChildText(s.last, "GlyphCount"), "5") << AllDetails(s.last);
  s.Run("<Command Name='Copy Text' OID='" + upper + "' Pos='0' GlyphCount='5'><OutputRes/></Command>");
  EXPECT_EQ(ChildText(s.last, "Text"), "Echo ");
  EXPECT_EQ(HtmlSizes(ChildText(s.last, "HTML")), std::vector<int>{12}) << ChildText(s.last, "HTML");
  ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + out + "</File></Command>").back(), "OK");
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // On the page: each copied word as tall as the words it came from.
  const std::vector<WordBox> words = PdfWordBoxes(out);
  auto heights = [&](const std::string& text) {
    std::vector<double> h;
    for (const WordBox& w : words) {
      if (w.text == text) h.push_back(w.yMax - w.yMin);
    }
    return h;
  };
  for (const char* word : {"Alpha", "Lima", "Echo"}) {
    SCOPED_TRACE(word);
    const std::vector<double> h = heights(word);
    ASSERT_EQ(h.size(), std::string(word) == "Echo" ? 1u : 2u);
    for (double v : h) EXPECT_NEAR(v, std::string(word) == "Lima" ? heights("mike")[0] : heights("bravo")[0], 1.0);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// HTML pasted into a line of a subset font that lacks some of its letters
// goes in whole: each letter the subset lacks is set in a font that shows
// it and said so, one no font shows is named as left out. The paste
// stopped at the first such letter and answered "OK" with the count of
// what went in before it.
TEST_F(CopyTextTest, PastedHtmlSetsLettersTheSubsetLacksInAStandInAndNamesThem) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdfjs-tracemonkey_with_editable_annotations.pdf");
  CopyStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  // The authors' line, in a subset of a Times face.
  std::string box;
  for (const std::string& oid : s.Boxes()) {
    s.Run("<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='11'><OutputRes/></Command>");
    if (ChildText(s.last, "Text") == "Andreas Gal") box = oid;
  }
  ASSERT_FALSE(box.empty());
  // U+0378 is no character at all: no font has it.
  const std::vector<std::string> statuses =
      s.Run("<Command Name='Insert Text' OID='" + box +
            "' Pos='0'><HTML>&lt;p&gt;Zq&#x20AC; &#x2713; &#x378;end &lt;/p&gt;</HTML></Command>");
  const std::string details = AllDetails(s.last);
  EXPECT_EQ(ChildText(s.last, "GlyphCount"), "10") << details;
  EXPECT_EQ(ChildText(s.last, "MissingGlyphs"), "true");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:50"), statuses.end()) << details;
  EXPECT_NE(details.find("U+20AC"), std::string::npos) << details;
  EXPECT_NE(details.find("U+2713"), std::string::npos) << details;
  EXPECT_NE(details.find("set with font"), std::string::npos) << details;
  EXPECT_NE(details.find("U+0378 is not available in font"), std::string::npos) << details;
  EXPECT_NE(details.find("left out"), std::string::npos) << details;
  s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='0' GlyphCount='21'><OutputRes/></Command>");
  EXPECT_EQ(ChildText(s.last, "Text"), "Zq\u20AC \u2713 end Andreas Gal");
  // The letters the subset has stay in it; the text after a stand-in goes
  // on in it too.
  const std::vector<std::string> families = HtmlFamilies(ChildText(s.last, "HTML"));
  ASSERT_GE(families.size(), 3u) << ChildText(s.last, "HTML");
  EXPECT_EQ(families.front(), "NimbusRomNo9LRegu");
  EXPECT_NE(families[1], "NimbusRomNo9LRegu");
  EXPECT_EQ(families[2], "NimbusRomNo9LRegu");
}

// Raised footnote marks copied by clipping stay raised where they go, as
// large as they were: they came down onto the line's baseline.
TEST_F(CopyTextTest, CopiedFootnoteMarksStayRaised) {
  KYV_REQUIRE_CORPUS();
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("pdfjs-tracemonkey_with_editable_annotations.pdf");
  const std::string out = TempPath("copy_marks.pdf");
  CopyStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::vector<std::string> boxes = s.Boxes();
  ASSERT_GE(boxes.size(), 2u);
  std::string box, id;
  for (const std::string& oid : boxes) {
    s.Run("<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='14'/>");
    if (ChildText(s.last, "Text") == "Andreas Gal\u2217+,") {
      box = oid;
      id = ChildText(s.last, "RawTextID");
      break;
    }
  }
  ASSERT_FALSE(box.empty());
  // Into the title's box, whose text stands on one baseline.
  const std::string title = boxes.front();
  ASSERT_NE(title, box);
  s.Run("<Command Name='Insert Text' OID='" + title + "' Pos='0'><RawTextID>" + id + "</RawTextID></Command>");
  EXPECT_EQ(ChildText(s.last, "GlyphCount"), "14") << AllDetails(s.last);
  ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + out + "</File></Command>").back(), "OK");
  // The first "Gal" and the mark after it are the copy's, on the page's top line.
  std::vector<WordBox> words = PdfWordBoxes(out);
  std::sort(words.begin(), words.end(), [](const WordBox& a, const WordBox& b) {
    return a.yMin != b.yMin ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  const WordBox* gal = nullptr;
  const WordBox* mark = nullptr;
  for (const WordBox& w : words) {
    if (!gal && w.text == "Gal") gal = &w;
  }
  for (const WordBox& w : words) {
    if (gal && !mark && w.text.rfind("\u2217", 0) == 0 && std::fabs(w.xMin - gal->xMax) < 2 &&
        std::fabs(w.yMax - gal->yMax) < 8) {
      mark = &w;
    }
  }
  ASSERT_TRUE(gal && mark);
  EXPECT_LT(mark->yMax, gal->yMax - 1.0);
  EXPECT_LT(mark->yMax - mark->yMin, gal->yMax - gal->yMin);
  std::remove(out.c_str());
}

// HTML copied from a box of a composite (CID) font goes into another box
// in that font, as the copy named it, at its size: no font of the document
// was found by name, so the text took an installed face of another family
// (and, under the box's 6-point matrix, six times its size).
TEST_F(CopyTextTest, PastedHtmlOfTheDocumentsOwnCompositeFontKeepsIt) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdflib-us_constitution.pdf");
  CopyStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  std::string from, to, html;
  for (const std::string& oid : s.Boxes()) {
    s.Run("<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='12'/>");
    if (ChildText(s.last, "Text") == "CONSTITUTION") {
      from = oid;
      html = ChildText(s.last, "HTML");
    } else if (to.empty() && !ChildText(s.last, "Text").empty()) {
      to = oid;
    }
  }
  ASSERT_FALSE(from.empty());
  ASSERT_FALSE(to.empty());
  const std::vector<std::string> families = HtmlFamilies(html);
  ASSERT_EQ(families.size(), 1u) << html;
  const std::vector<int> sizes = HtmlSizes(html);
  std::string escaped;
  for (char c : html) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '&') {
      escaped += "&amp;";
    } else if (c == '"') {
      escaped += "&quot;";
    } else {
      escaped += c;
    }
  }
  s.Run("<Command Name='Insert Text' OID='" + to + "' Pos='0'><HTML>" + escaped + "</HTML></Command>");
  EXPECT_EQ(ChildText(s.last, "GlyphCount"), "12") << AllDetails(s.last);
  EXPECT_EQ(AllDetails(s.last).find("Font family"), std::string::npos) << AllDetails(s.last);
  s.Run("<Command Name='Copy Text' OID='" + to + "' Pos='0' GlyphCount='12'><OutputRes/></Command>");
  EXPECT_EQ(ChildText(s.last, "Text"), "CONSTITUTION");
  EXPECT_EQ(HtmlFamilies(ChildText(s.last, "HTML")), families) << ChildText(s.last, "HTML");
  EXPECT_EQ(HtmlSizes(ChildText(s.last, "HTML")), sizes) << ChildText(s.last, "HTML");
  // A family neither the document nor the installed fonts have is said,
  // with the font its text went in with.
  s.Run("<Command Name='Insert Text' OID='" + to +
        "' Pos='0'><HTML>&lt;span style=\"font-family: NoSuchFamilyAnywhere; font-size: 10px\"&gt;Word "
        "&lt;/span&gt;</HTML></Command>");
  EXPECT_NE(AllDetails(s.last).find("Font family NoSuchFamilyAnywhere is not available: the text went in with font"),
            std::string::npos)
      << AllDetails(s.last);
  // A new text box in that font by its name is set in it, not in an
  // installed face of another family; what the subset lacks is said.
  const std::string story = TempPath("composite_story.xml");
  const std::string xliff = TempPath("composite_box.xlf");
  std::ofstream(story, std::ios::binary) << "<DOC><STORY><P>Zebra</P></STORY></DOC>";
  ServerSettings settings;
  settings.root.assign(1, '/');
  const ServerRun run = RunCommandText(
      Commands("<Command Name=\"Insert Text Box\"><File>" + story +
                   "</File><Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom></Rect>"
                   "<FontName>AGaramond-RegularSC</FontName><ExportFile>" + xliff + "</ExportFile></Command>",
               in),
      settings);
  XmlTree root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 2u) << run.results;
  const std::string details = AllDetails(results[1]);
  EXPECT_EQ(details.find("is not available: the new text box is set in font"), std::string::npos) << details;
  EXPECT_NE(details.find("not available in font JVGKRI+AGaramond-RegularSC: set with font"), std::string::npos)
      << details;
  for (const std::string& f : {story, xliff}) std::remove(f.c_str());
}

// The HTML "Copy Text" gives for paragraphs writes a line end after each,
// for its paragraph's end, and "<br/>" for a line break: pasted back, they
// are those paragraphs, each ended once, with no blank ones between and
// after, and the break stays (it was dropped).
TEST_F(CopyTextTest, PastedParagraphsOfACopyMakeNoBlankParagraphs) {
  const std::string in = WriteTemp("copy_paragraphs.pdf", TwoMatricesPdf());
  CopyStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::vector<std::string> boxes = s.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  // A line break within a paragraph the copy writes "<br/>".
  s.Run("<Command Name='Insert Text' OID='" + boxes[1] +
        "' Pos='0'><HTML>&lt;p&gt;One&lt;/p&gt;\n&lt;p&gt;Two&lt;br/&gt;up &lt;/p&gt;\n</HTML></Command>");
  EXPECT_EQ(ChildText(s.last, "GlyphCount"), "12") << AllDetails(s.last);
  s.Run("<Command Name='Copy Text' OID='" + boxes[1] + "' Pos='0' GlyphCount='16'><OutputRes/></Command>");
  EXPECT_EQ(ChildText(s.last, "Text"), "One\nTwo\rup \nLima");
  const std::string html = ChildText(s.last, "HTML");
  EXPECT_NE(html.find("Two<br/>up"), std::string::npos) << html;
  EXPECT_EQ(html.find("<p></p>"), std::string::npos) << html;
  std::remove(in.c_str());
}

// A line in a font the file draws itself (Type 3) with only "A", "B" and
// the blank.
std::string DrawnFontPdf() {
  const std::string glyph = "600 0 0 0 600 700 d1 0 0 600 700 re f";
  std::string widths = "[300";
  for (int c = 33; c < 65; ++c) widths += " 0";
  widths += " 600 600]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F2 5 0 R >> >> >>",
                  Stream("BT /F2 12 Tf 72 300 Td (ABBA BAAB) Tj ET\n"),
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /A 6 0 R /B 7 0 R /space 8 0 R >> /Encoding << /Type /Encoding /Differences "
                  "[32 /space 65 /A /B] >> /FirstChar 32 /LastChar 66 /Widths " +
                      widths + " /Resources << >> >>",
                  Stream(glyph), Stream(glyph), Stream("300 0 d0")});
}

// Plain HTML pasted into that line keeps the letters the font draws in it;
// only those it lacks go in an installed font, each named: the whole paste
// went in the installed font, unsaid.
TEST_F(CopyTextTest, PastedHtmlKeepsTheLettersTheLinesOwnFontDraws) {
  const std::string in = WriteTemp("copy_drawn_font.pdf", DrawnFontPdf());
  CopyStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::vector<std::string> boxes = s.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  s.Run("<Command Name='Insert Text' OID='" + boxes[0] +
        "' Pos='0'><HTML>&lt;p&gt;AB &#x2713;C BA &lt;/p&gt;</HTML></Command>");
  const std::string details = AllDetails(s.last);
  EXPECT_EQ(ChildText(s.last, "GlyphCount"), "9") << details;
  EXPECT_NE(details.find("U+2713 U+0043 are not available in font"), std::string::npos) << details;
  s.Run("<Command Name='Copy Text' OID='" + boxes[0] + "' Pos='0' GlyphCount='9'><OutputRes/></Command>");
  EXPECT_EQ(ChildText(s.last, "Text"), "AB \u2713C BA ");
  const std::vector<std::string> families = HtmlFamilies(ChildText(s.last, "HTML"));
  ASSERT_EQ(families.size(), 3u) << ChildText(s.last, "HTML");
  EXPECT_EQ(families[0], families[2]);
  EXPECT_NE(families[0], families[1]);
  std::remove(in.c_str());
}

// A new text box whose font (a subset) lacks letters of its story sets them in fonts
// that show them, each said with its paragraph, and names the one no font
// shows: the letters were left out with a warning that named none.
TEST_F(CopyTextTest, NewTextBoxSetsLettersItsFontLacksInStandInsAndNamesThoseLeftOut) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string story = TempPath("standin_story.xml");
  const std::string xliff = TempPath("standin_box.xlf");
  const std::string out = TempPath("standin_box.pdf");
  std::ofstream(story, std::ios::binary) << "<DOC><STORY><P>Zebra \xE2\x98\x83 snow \xCD\xB8north</P></STORY></DOC>";
  const ServerRun run = RunCommandText(
      Commands("<Command Name=\"Insert Text Box\"><File>" + story +
                   "</File><Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom></Rect>"
                   "<FontName>LiberationSerif</FontName><ExportFile>" + xliff +
                   "</ExportFile></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
               std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/find_fixtures/translate.pdf"),
      [] {
        ServerSettings settings;
        settings.root.assign(1, '/');
        return settings;
      }());
  ASSERT_EQ(run.status, 0);
  XmlTree root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  const std::string details = AllDetails(results[1]);
  EXPECT_EQ(Statuses(results[1]).back(), "OK") << details;
  // The box's font is the document's subset, which lacks the capital and
  // the snowman among others.
  EXPECT_NE(details.find("U+2603"), std::string::npos) << details;
  EXPECT_NE(details.find("not available in font BAAAAA+LiberationSerif: set with font"), std::string::npos) << details;
  EXPECT_NE(details.find("(U+0378): left out of the new text box"), std::string::npos) << details;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("Zebra \xE2\x98\x83 snow north"), std::string::npos) << text;
  for (const std::string& f : {story, xliff, out}) std::remove(f.c_str());
}

// Text typed into a line of Hebrew is given in reading order; the line
// holds its characters as shown, left to right: the new word goes in so,
// and reads as typed (inserted in the order given, it read backwards).
TEST_F(TextCommandsTest, HebrewTypedIntoAHebrewLineReadsAsTyped) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD", olam = u"\u05E2\u05D5\u05DC\u05DD";
  const std::u16string typed = u"\u05DC\u05E9\u05DD";  // letters the page's font holds
  auto reversed = [](const std::u16string& w) { return std::u16string(w.rbegin(), w.rend()); };
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string doc = TempPath("hebrew_line.pdf");
  const std::string saved = TempPath("hebrew_typed.pdf");
  std::ofstream(doc, std::ios::binary) << MixedArabicPdf({reversed(shalom + u" " + olam)});
  const std::string oid = FirstTextBoxOid(doc);
  ASSERT_FALSE(oid.empty());
  // Position 0, the line's left end: where a line read from the right ends.
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                 "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text> " +
                                                     utf8(typed) + "</Text></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 doc));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(ChildText(r[2], "GlyphCount"), "4") << run.results;
  std::vector<WordBox> words = PdfWordBoxes(saved);
  // Read line by line from the top, each from the right.
  std::sort(words.begin(), words.end(), [](const WordBox& a, const WordBox& b) {
    return std::lround(a.yMax) != std::lround(b.yMax) ? a.yMax < b.yMax : a.xMax > b.xMax;
  });
  std::vector<std::string> read;
  for (const WordBox& w : words) read.push_back(w.text);
  // pdftotext gives each word's letters as drawn, from the left.
  EXPECT_EQ(read, (std::vector<std::string>{utf8(reversed(shalom)), utf8(reversed(olam)), utf8(reversed(typed))}));
  std::remove(doc.c_str());
  std::remove(saved.c_str());
}

// Arabic typed into a line of Arabic joins: each new letter is drawn in
// the shape its neighbours call for, in the code the page's font shows
// that shape by (the shapes are told apart by their widths), and the word
// reads as typed.
TEST_F(TextCommandsTest, ArabicTypedIntoAnArabicLineIsDrawnJoined) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::u16string> words = {
      u"\u0643\u062A\u0628", u"\u0644\u0628\u0646", u"\u0634\u0645\u0633"};  // kataba laban shams
  const std::u16string typed = u"\u0643\u0628\u0633";  // kaf first, beh between, seen last
  auto reversed = [](const std::u16string& w) { return std::u16string(w.rbegin(), w.rend()); };
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string doc = TempPath("arabic_line.pdf");
  const std::string saved = TempPath("arabic_typed.pdf");
  std::ofstream(doc, std::ios::binary) << ArabicParagraphPdf(words, 40, words.size());
  const std::string oid = FirstTextBoxOid(doc);
  ASSERT_FALSE(oid.empty());
  // Position 0, the line's left end: where a line read from the right ends.
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                 "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text> " +
                                                     utf8(typed) + "</Text></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 doc));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  std::vector<WordBox> boxes = PdfWordBoxes(saved);
  // Read line by line from the top, each from the right: the new word,
  // typed at the line's end, goes on where the line had no room.
  std::sort(boxes.begin(), boxes.end(), [](const WordBox& a, const WordBox& b) {
    return std::lround(a.yMax) != std::lround(b.yMax) ? a.yMax < b.yMax : a.xMax > b.xMax;
  });
  std::vector<std::string> read;
  for (const WordBox& w : boxes) read.push_back(w.text);
  ASSERT_EQ(read, (std::vector<std::string>{utf8(reversed(words[0])), utf8(reversed(words[1])),
                                            utf8(reversed(words[2])), utf8(reversed(typed))}));
  double joined = 0;
  for (size_t j = 0; j < typed.size(); ++j) joined += kShapeWidth[ShapeOf(j, typed.size())] * 0.014;
  EXPECT_NEAR(boxes[3].xMax - boxes[3].xMin, joined, 0.5);
  std::remove(doc.c_str());
  std::remove(saved.c_str());
}

// Typing a long text into a box takes undo work in proportion to it: the
// box is captured once for the command, not once for each character.
TEST_F(TextCommandsTest, InsertingALongTextCapturesTheBoxOnce) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  auto captured = [&](int words) {
    std::string text;
    for (int i = 0; i < words; ++i) text += "word ";
    const int64_t before = xqUndoCapturedChars();
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
                                                   "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" + text +
                                                       "</Text></Command>",
                                                   doc));
    EXPECT_EQ(r.size(), 3u) << run.results;
    if (r.size() == 3u) {
      EXPECT_EQ(ChildText(r[2], "GlyphCount"), std::to_string(5 * words)) << run.results;
    }
    return xqUndoCapturedChars() - before;
  };
  const int64_t short_text = captured(50);
  const int64_t long_text = captured(200);
  EXPECT_GT(short_text, 0);
  EXPECT_LT(long_text, 6 * short_text);
}

// Insert Text pastes HTML, as text of its "HTML" child or as child
// elements: the pieces take their faces, a heading is bold, a new
// paragraph of the HTML starts a paragraph of the text, "<BR/>" breaks the
// line; HTML that does not parse is code 12 and inserts nothing.
TEST_F(TextCommandsTest, InsertTextPastesHtml) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("html.pdf");
  struct Case {
    const char* what;
    const char* html;       // the "HTML" child
    const char* status;     // the last of Insert Text
    const char* count;      // its GlyphCount, or "" for none
    const char* copied;     // Copy Text of as many characters from Pos 0
    const char* text;       // in the saved page, or null
  } cases[] = {
      {"escaped", "<HTML>&lt;b&gt;Bold&lt;/b&gt; and &lt;i&gt;it&lt;/i&gt; </HTML>", "OK", "12", "Bold and it ",
       "Bold and it Second page"},
      // New lines run past the box's foot: the box grows into the free page
      // below, and the paste answers "OK".
      {"elements", "<HTML><p>One</p><p>Two <span style='color:#FF0000'>red</span></p></HTML>", "OK", "11",
       "One\nTwo red", "One\nTwo redSecond page"},
      {"line break", "<HTML>Up&lt;BR/&gt;Down </HTML>", "OK", "8", "Up\rDown ", nullptr},
      {"not HTML", "<HTML>&lt;b&gt;open</HTML>", "Error:12", "", "Second", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copied_count = std::to_string(std::string(c.copied).size());
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
                                                   "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\">" + c.html +
                                                       "</Command><Command Name=\"Copy Text\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"" + copied_count +
                                                       "\"/><Command Name=\"SavePDF\"><File>" + saved +
                                                       "</File><NoEdit/></Command>",
                                                   doc));
    ASSERT_EQ(r.size(), 5u) << run.results;
    // A paste that goes in says so.
    const std::vector<std::string> statuses = Statuses(r[2]);
    EXPECT_EQ(statuses.empty() ? "" : statuses.back(), c.status) << run.results;
    EXPECT_EQ(ChildText(r[2], "GlyphCount"), c.count) << run.results;
    std::string copied = ChildText(r[3], "Text");
    for (char& ch : copied) {
      if (ch == '\n' && std::string(c.copied).find('\r') != std::string::npos) ch = '\r';
    }
    EXPECT_EQ(copied, c.copied) << run.results;
    if (!c.text || !ToolAvailable("pdftotext")) continue;
    const std::string out = TempPath("html.txt");
    ASSERT_EQ(std::system(("pdftotext -f 2 -l 2 '" + saved + "' '" + out + "'").c_str()), 0);
    const std::string text = ReadAll(out);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (std::string(c.what) == "escaped" && ToolAvailable("pdffonts")) {
      const std::string fonts = TempPath("html_fonts.txt");
      ASSERT_EQ(std::system(("pdffonts '" + saved + "' > '" + fonts + "' 2>/dev/null").c_str()), 0);
      const std::string list = ReadAll(fonts);
      EXPECT_NE(list.find("Bold"), std::string::npos) << list;
      EXPECT_NE(list.find("Italic"), std::string::npos) << list;
    }
  }
}

// Insert Text finds its place once and computes the line's box once: the
// characters walked for line boxes grow about fourfold when the text does
// (a box and a search of the box for each character made it sixteenfold),
// and the text reads in order at its place.
TEST_F(TextCommandsTest, InsertingALongTextWalksTheBoxInProportionToItsLength) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  auto walked = [&](int words) {
    std::string text;
    for (int i = 0; i < words; ++i) text += i % 2 ? "word " : "text ";
    const int64_t before = xqTLBoxCharsWalked();
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
                                       "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"2\"><Text>" + text +
                                           "</Text></Command>"
                                           "<Command Name=\"Copy Text\" OID=\"" + oid +
                                           "\" Pos=\"2\" GlyphCount=\"10\"/>",
                                       doc));
    const int64_t work = xqTLBoxCharsWalked() - before;
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    EXPECT_EQ(r.size(), 4u) << run.results;
    if (r.size() == 4u) {
      EXPECT_EQ(ChildText(r[2], "GlyphCount"), std::to_string(5 * words)) << run.results;
      EXPECT_EQ(ChildText(r[3], "Text"), "text word ") << run.results;
    }
    return work;
  };
  const int64_t short_text = walked(50);
  const int64_t long_text = walked(200);
  EXPECT_GT(short_text, 0);
  EXPECT_LT(long_text, 6 * short_text);
}

TEST_F(TextCommandsTest, ProfilesAndInvisibleMarksAreSwitchedPerTextBox) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const std::string box = "OID=\"" + oid + "\"";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
      "<Command Name=\"Get Profile\" " + box + "/>"
      "<Command Name=\"Set Profile\" " + box + "><Enable>true</Enable></Command>"
      "<Command Name=\"Get Profile\" " + box + "/>"
      "<Command Name=\"Set Profile\" " + box + "><Enable>false</Enable></Command>"
      "<Command Name=\"Get Profile\" " + box + "/>"
      "<Command Name=\"ShowInvisibles\" " + box + ">True</Command>"
      "<Command Name=\"ShowInvisibles\" " + box + ">false</Command>"
      "<Command Name=\"ShowInvisibles\" OID=\"A-ZZZZ\">true</Command>"
      "<Command Name=\"Set Profile\" OID=\"A-ZZZZ\"><Enable>true</Enable></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 11u) << run.results;
  EXPECT_EQ(ChildText(r[2], "Enable"), "false");
  // The box is dumped as an object, then reported.
  EXPECT_TRUE(ezxml_child(r[3], "Object")) << run.results;
  EXPECT_TRUE(Statuses(r[3]).empty() || Statuses(r[3]).front() == "OK") << run.results;
  EXPECT_EQ(ChildText(r[4], "Enable"), "true");
  EXPECT_EQ(ChildText(r[6], "Enable"), "false");
  // Marks on and off write nothing.
  EXPECT_EQ(r[7]->child, nullptr) << run.results;
  EXPECT_EQ(r[8]->child, nullptr) << run.results;
  EXPECT_EQ(Statuses(r[9]).back().substr(0, 6), "Error:");
  EXPECT_EQ(Statuses(r[10]).back().substr(0, 6), "Error:");
}

TEST_F(TextCommandsTest, DumpCoreFontsListsTheInstalledFamiliesWithTheirFaces) {
  const auto [run, root, r] = RunParsed("<PelmorServer><Commands><Command Name=\"Dump Core Fonts\"/></Commands></PelmorServer>");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(Statuses(r[0]).empty()) << run.results;
  int fonts = 0;
  std::string previous;
  for (ezxml_t f = ezxml_child(r[0], "Font"); f; f = f->next, ++fonts) {
    const std::string family = ezxml_attr(f, "Family");
    EXPECT_LT(previous, family);  // one entry per family, in order
    previous = family;
    ezxml_t v = ezxml_child(f, "Variation");
    ASSERT_TRUE(v) << family;
    EXPECT_EQ(std::string(ezxml_attr(v, "StrippedName")).find(' '), std::string::npos);
  }
  if (fonts == 0) GTEST_SKIP() << "no fonts installed";
}

TEST_F(TextCommandsTest, StyleCommandsAnswerWithTheReportAndRefuseBadValues) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const std::string a = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
      "<Command Name=\"Set Font Size\" " + a + "><FontSize>20</FontSize></Command>"
      "<Command Name=\"Set Font Size\" " + a + "><FontSize>0</FontSize></Command>"
      "<Command Name=\"Set Text Colour\" " + a + "><F><RGB>1 0 0 0</RGB></F></Command>"
      "<Command Name=\"Set Text Colour\" " + a + "><F><RGB>1 0</RGB></F></Command>"
      "<Command Name=\"Set Para Attribs\" " + a + "><Key Name=\"TextAlign\">Center</Key></Command>"
      "<Command Name=\"Get Para Attribs\" " + a + "><Key Name=\"TextAlign\"/><Key Name=\"Nothing\"/></Command>"
      "<Command Name=\"Get Profile\" OID=\"" + oid + "\"/>"
      "<Command Name=\"Get Text Align\" OID=\"" + oid + "\"/>"
      "<Command Name=\"Get Text Attribs\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"8\">"
      "<Key Name=\"FontSize\"/><Key Name=\"Nonsense\"/></Command>"
      "<Command Name=\"Text Sel From Points\" PageNum=\"1\"><Point><X>95</X><Y>705</Y></Point>"
      "<Point><X>140</X><Y>705</Y></Point></Command>"
      "<Command Name=\"Text Sel From Points\" PageNum=\"1\"><Point><X>5</X><Y>5</Y></Point></Command>"
      "<Command Name=\"Set Underline\" " + a + ">true</Command>"
      "<Command Name=\"Set Text Colour\" " + a + "><RGB>1 0 0 0</RGB></Command>"
      "<Command Name=\"Set Text Stroke Width\" " + a + "><Width>1.5</Width></Command>"
      "<Command Name=\"Get Text Attribs\" " + a + "><Key Name=\"StrokeWidth\"/></Command>"
      "<Command Name=\"Set Font\" " + a + "/>"
      "<Command Name=\"Set Font\" " + a + "><FontName>LiberationSerif</FontName></Command>"
      "<Command Name=\"Set Bold\" " + a + ">true</Command>"
      "<Command Name=\"Set Italic\" " + a + ">false</Command>"
      "<Command Name=\"Get Text Attribs\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"8\"><Key Name=\"Bold\"/></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 22u);
  // At 20 points the box's second line runs past its foot: the page below
  // is free, so the box grows to it and every change answers "OK".
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(ChildText(r[2], "Overset"), "") << run.results;  // none held: no count
  EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"Error:28"});
  EXPECT_EQ(Statuses(r[4]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(r[5]), std::vector<std::string>{"Error:29"});
  EXPECT_EQ(Statuses(r[13]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(r[14]), std::vector<std::string>{"Error:34"});
  EXPECT_EQ(Statuses(r[15]), std::vector<std::string>{"OK"});
  EXPECT_EQ(ChildText(r[16], "Key"), "1.5");
  EXPECT_EQ(Statuses(r[17]), std::vector<std::string>{"Error:11"});
  EXPECT_EQ(Statuses(r[18]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(r[19]), std::vector<std::string>{"OK"});
  for (int i : {10, 16, 21}) EXPECT_EQ(Statuses(r[i]), std::vector<std::string>{"OK"}) << i;  // attributes read
  // Nothing was italic: nothing to change, nothing missing.
  EXPECT_EQ(Statuses(r[20]), std::vector<std::string>{"OK"});
  EXPECT_FALSE(ezxml_child(r[20], "MissingGlyphs"));
  std::vector<std::string> bold;
  for (ezxml_t k = ezxml_child(r[21], "Key"); k; k = k->next) bold.push_back(std::string(ezxml_attr(k, "GlyphCount")) + ":" + k->txt);
  // The fixture's serif face has no bold sibling to be had here: the text
  // stays regular and the result says a face was missing. Bold drawn
  // synthetic instead reads as bold.
  if (ChildText(r[19], "MissingGlyphs") == "true" && ChildText(r[19], "SyntheticBold") != "true") {
    EXPECT_EQ(bold, (std::vector<std::string>{"8:false"}));
  } else {
    EXPECT_EQ(bold, (std::vector<std::string>{"6:true", "2:false"}));
  }
  // The value before, for undo, then the report.
  EXPECT_EQ(ChildText(r[6], "TextAlign"), "Default");
  EXPECT_TRUE(ezxml_child(r[6], "TextBox") || ezxml_child(r[6], "Redraw"));
  ezxml_t key = ezxml_child(r[7], "Key");
  ASSERT_TRUE(key);
  EXPECT_STREQ(key->txt, "Center");
  EXPECT_STREQ(ezxml_attr(key, "Type"), "name");
  ASSERT_TRUE(key->next);
  EXPECT_STREQ(ezxml_attr(key->next, "Type"), "none");
  EXPECT_EQ(ChildText(r[8], "Enable"), "false");
  EXPECT_STREQ(ezxml_attr(ezxml_child(r[9], "TextAlign"), "Valign"), "T");
  EXPECT_EQ(ChildText(ezxml_child(r[9], "Fitting"), "Shrink"), "false");
  // Two runs: the six enlarged characters, then the rest at the body size.
  std::vector<std::string> runs;
  for (ezxml_t k = ezxml_child(r[10], "Key"); k; k = k->next) runs.push_back(std::string(ezxml_attr(k, "GlyphCount")) + ":" + k->txt);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], "6:20");
  EXPECT_EQ(runs[1], "2:12");
  ezxml_t sel = ezxml_child(r[11], "TextSelection");
  ASSERT_TRUE(sel) << run.results;
  EXPECT_STREQ(ezxml_attr(sel, "Pos"), "0");
  EXPECT_STREQ(ezxml_attr(sel, "OID"), oid.c_str());
  // The characters between the points, after the size change above.
  EXPECT_GT(std::atoi(ezxml_attr(sel, "GlyphCount")), 0);
  EXPECT_EQ(Statuses(r[12]), std::vector<std::string>{"Error:3"});
}

TEST_F(TextCommandsTest, EveryTextBoxTellsHowManyOfItsLinesAreSetAndOverset) {
  const std::string doc = ServerData("two_pages.pdf");
  auto overset = [&] {
    const ServerRun run = RunEditPage(doc, 2);
    XmlTree root = ParseResults(run.results);
    for (ezxml_t o : PageObjects(Results(root.get()).back())) {
      if (AttrIs(o, "Subtype", "Text")) return ChildText(o, "Overset");
    }
    return std::string("none");
  };
  // The page's two lines in a frame that holds them both, then in one that
  // holds the first only.
  EXPECT_EQ(overset(), "2:0");
  setBeginEditFunction(FirstLineBox);
  EXPECT_EQ(overset(), "1:1");
}

TEST_F(TextCommandsTest, AlignParaTextSetsEveryParagraphOfTheGalleyRight) {
  // The galley library's own text boxes, with their paragraphs' styles.
  setBeginEditFunction(nullptr);
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>" + dump +
          "<Command Name=\"AlignParaText\"><GID>1</GID><Align>RIGHT</Align><PageNum>2</PageNum></Command>" + dump +
          "<Command Name=\"AlignParaText\"><Align>left</Align></Command>"
          "<Command Name=\"AlignParaText\"><GID>1</GID></Command>"
          "<Command Name=\"AlignParaText\"><GID>77</GID><Align>left</Align><PageNum>2</PageNum></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 8u) << run.results;
  // The x of the first character of the box's second line, a paragraph of
  // its own.
  auto first_x = [](ezxml_t result) {
    ezxml_t line = ezxml_child(ezxml_child(result, "TextBox"), "Line");
    ezxml_t uc = line && line->next ? ezxml_child(line->next, "UC") : nullptr;
    if (!uc) return -1.0;
    std::istringstream in(uc->txt);
    int code = 0;
    double x = -1;
    in >> code >> x;
    return x;
  };
  const double before = first_x(r[2]);
  const double after = first_x(r[4]);
  ASSERT_GT(before, 0) << run.results;
  EXPECT_GT(after, before + 100) << run.results;
  EXPECT_TRUE(Statuses(r[3]).empty());  // no status of its own
  EXPECT_EQ(Statuses(r[5]), std::vector<std::string>{"Error:12"});
  EXPECT_EQ(Statuses(r[6]), std::vector<std::string>{"Error:12"});
  EXPECT_EQ(Statuses(r[7]), std::vector<std::string>{"Error:15"});
}

TEST_F(TextCommandsTest, HyperlinkReplacesTheLinkOverTheSameTextAndHandsTheOldOneBack) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const std::string a = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"";
  const std::string saved = TempPath("links.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
      "<Command Name=\"Get Hyperlink URL\" " + a + "/>"
      "<Command Name=\"Insert Hyperlink\" " + a + "/>"
      "<Command Name=\"Insert Hyperlink\" " + a + "><URL>https://one.example</URL></Command>"
      "<Command Name=\"Insert Hyperlink\" " + a + "><URL>https://two.example</URL></Command>"
      "<Command Name=\"Get Hyperlink URL\" " + a + "/>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(ChildText(r[2], "URL"), "");  // no link yet
  EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"Error:11"});
  EXPECT_FALSE(ezxml_child(r[4], "Annot"));
  EXPECT_TRUE(ezxml_child(r[4], "Redraw"));
  EXPECT_EQ(Statuses(r[4]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(r[5]), std::vector<std::string>{"OK"});
  ezxml_t old = ezxml_child(r[5], "Annot");
  ASSERT_TRUE(old);
  EXPECT_EQ(ChildText(ezxml_child(old, "A"), "URI"), "https://one.example");
  EXPECT_FALSE(ezxml_child(old, "Parent"));
  EXPECT_EQ(ChildText(r[6], "URL"), "https://two.example");
  // One link left on the page, the new one.
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string plain = saved + ".qdf";
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + saved + "' '" + plain + "'").c_str()), 0);
  const std::string pdf = ReadAll(plain);
  EXPECT_EQ(pdf.find("one.example"), std::string::npos);
  EXPECT_NE(pdf.find("two.example"), std::string::npos);
}

// The link covers the characters selected: "Second" at the line's start
// and "page" inside it (pdftotext puts them at x 90.1 to 125.4 and 128.4
// to 151.0), not the whole line, which runs to x 354.6.
TEST_F(TextCommandsTest, HyperlinkCoversTheSelectedCharactersNotTheLine) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string oid = FirstTextBoxOid(doc, 2);
  ASSERT_FALSE(oid.empty());
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>"
      "<Command Name=\"Insert Hyperlink\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\">"
      "<URL>https://one.example</URL></Command>"
      "<Command Name=\"Insert Hyperlink\" OID=\"" + oid + "\" Pos=\"7\" GlyphCount=\"4\">"
      "<URL>https://two.example</URL></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  struct Case {
    ezxml_t result;
    double left, right;
  };
  for (const Case& c : {Case{r[2], 90.1, 125.4}, Case{r[3], 128.4, 151.0}}) {
    ezxml_t redraw = ezxml_child(c.result, "Redraw");
    ASSERT_TRUE(redraw) << run.results;
    EXPECT_NEAR(std::stod(ChildText(redraw, "Left")), c.left, 1.5) << run.results;
    EXPECT_NEAR(std::stod(ChildText(redraw, "Right")), c.right, 1.5) << run.results;
    // The line's height: glyphs of 14 points.
    const double height = std::stod(ChildText(redraw, "Top")) - std::stod(ChildText(redraw, "Bottom"));
    EXPECT_GT(height, 10) << run.results;
    EXPECT_LT(height, 25) << run.results;
  }
}

// A letter page drawing `content` over Courier as /F1, 600 units a character.
std::string CourierPagePdf(const std::string& content, int rotate = 0) {
  const std::string turned = rotate ? "/Rotate " + std::to_string(rotate) + " " : "";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + turned + "/Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> /ExtGState << /Clear << /ca 0.4 >>"
                        " /Multiply << /BM /Multiply >> >> >> >>",
                        test::Stream(content),
                        CourierFont()});
}

// Two paragraphs in Courier 12 (every glyph 600 units wide), three lines
// and two, 14.4 points apart with 24 points between the paragraphs; when
// justified, the first paragraph's first two lines end at x 300.
std::string TwoParagraphsPdf(bool justified) {
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november",
                         "oscar papa quebec romeo", "sierra tango uniform"};
  const float ys[] = {700, 685.6f, 671.2f, 630, 615.6f};
  std::string content;
  for (int k = 0; k < 5; ++k) {
    const char* spacing = justified && k == 0 ? "3 Tw " : justified && k == 1 ? "1.2 Tw " : "";
    content += "BT /F1 12 Tf " + std::string(spacing) + "72 " + std::to_string(ys[k]) + " Td (" + lines[k] +
               ") Tj ET\n";
  }
  return CourierPagePdf(content);
}

// A paragraph set anew onto a line of its own box that keeps its place
// prints over it, and says so, naming both lines: a court filing's box
// holds "Case Attorney:" as a paragraph of its own beside the attorney's
// name on its baseline; centred in the box, it lands on the name. The
// style commands checked other boxes' text only, and answered OK. Set
// flush right, it stays clear.
TEST_F(ServerTest, AParagraphSetOntoALineOfItsOwnBoxBesideItWarns) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdfbox-PDFBOX-2725-878725.pdf");
  const struct {
    const char* align;
    bool warns;
  } cases[] = {{"Center", true}, {"End", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"A-lD\"/>";
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + dump +
            "<Command Name=\"Set Para Attribs\" OID=\"A-lD\" Pos=\"33\"><Key Name=\"TextAlign\">" + c.align +
            "</Key></Command>" + dump,
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    // The box's second line is the paragraph, moved.
    auto second_x = [](ezxml_t result) {
      ezxml_t line = ezxml_child(ezxml_child(result, "TextBox"), "Line");
      ezxml_t uc = line && line->next ? ezxml_child(line->next, "UC") : nullptr;
      std::istringstream text(uc ? uc->txt : "");
      int code = 0;
      double x = -1;
      text >> code >> x;
      return x;
    };
    ASSERT_NEAR(second_x(r[2]), 108, 0.5) << run.results;
    EXPECT_GT(second_x(r[4]), 200) << run.results;
    const std::vector<std::string> status = Statuses(r[3]);
    if (c.warns) {
      EXPECT_EQ(status, std::vector<std::string>{"Warning:1"}) << run.results;
      const std::string detail = ChildText(r[3], "Detail");
      EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
      EXPECT_NE(detail.find("on page 1 in the text box at 108, 77"), std::string::npos) << detail;
      // Naming both lines.
      EXPECT_NE(detail.find("“Case Attorney:”"), std::string::npos) << detail;
      EXPECT_NE(detail.find("“Jeffrey M. Sponder, Esq.”"), std::string::npos) << detail;
      EXPECT_NE(detail.find("of the box print over each other"), std::string::npos) << detail;
    } else {
      EXPECT_EQ(status, std::vector<std::string>{"OK"});
    }
  }
}

// Where each line of a text-box report starts and ends: the left of its
// first printing character and the right of its last.
struct LineEnds {
  double left, right;
};
std::vector<LineEnds> ReadLineEnds(ezxml_t result) {
  std::vector<LineEnds> out;
  for (ezxml_t l = ezxml_child(ezxml_child(result, "TextBox"), "Line"); l; l = l->next) {
    LineEnds e{-1, -1};
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      std::istringstream in(uc->txt);
      int code = 0;
      std::string x0, y0, x1;
      in >> code >> x0 >> y0 >> x1;
      if (code <= 32 || code == 0xE501 || x0 == "*" || x1 == "*") continue;
      if (e.left < 0) e.left = std::strtod(x0.c_str(), nullptr);
      e.right = std::strtod(x1.c_str(), nullptr);
    }
    if (e.left >= 0) out.push_back(e);
  }
  return out;
}

// A box whose text is shown turned a quarter keeps the alignment it is
// given: each of its lines takes the frame's measure as its limit, so all
// read as ending at one place, and the layout took a paragraph with a line
// break of its own for full lines the file broke: set flush right, it came
// back justified, its break gone, with OK. Upright and turned alike, the
// paragraph stays flush right with its break.
TEST_F(TextCommandsTest, AParagraphOfATurnedBoxKeepsTheAlignmentItIsGiven) {
  setBeginEditFunction(nullptr);
  const char* lines[] = {"Alpha bravo charlie delta echo foxtrot", "golf hotel", "india juliet kilo lima mike november",
                         "oscar papa.", nullptr, "quebec romeo sierra tango uniform victor",
                         "whiskey xray yankee zulu alpha bravo", "charlie delta echo foxtrot golf hotel", "india juliet."};
  std::string content;
  float y = 700;
  for (const char* line : lines) {
    if (line) content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 14.4f;
  }
  for (const int rotate : {0, 90}) {
    SCOPED_TRACE(rotate);
    const std::string in = test::WriteTemp("turned_align.pdf", CourierPagePdf(content, rotate));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string dump = "<Command Name='Dump Text Box' OID='" + oid + "'/>";
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Set Para Attribs' OID='" + oid + "' Pos='0'><Key Name='TextAlign'>End</Key></Command>"
                                                   "<Command Name='Get Para Attribs' OID='" + oid + "' Pos='0'><Key Name='TextAlign'/></Command>" + dump,
                                                   in));
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"});
    EXPECT_EQ(ChildText(r[3], "Key"), "End") << run.results;
    // The paragraph's second line still ends with its break, flush with the first.
    ezxml_t first = ezxml_child(ezxml_child(r[4], "TextBox"), "Line");
    ASSERT_TRUE(first && first->next) << run.results;
    int last_code = 0;
    for (ezxml_t uc = ezxml_child(first->next, "UC"); uc; uc = uc->next) last_code = std::atoi(uc->txt);
    EXPECT_EQ(last_code, 13) << run.results;
    const std::vector<LineEnds> ends = ReadLineEnds(r[4]);
    ASSERT_GE(ends.size(), 2u);
    EXPECT_NEAR(ends[0].right, ends[1].right, 0.5);
    EXPECT_GT(ends[1].left, 200);
    std::remove(in.c_str());
  }
}

// A transcript's line numbers set flush right in Courier 12 down a column
// 14.4 points wide (25 of them read as one justified paragraph, 9 as a
// paragraph each, one digit wide); beside them the lines of text. A word
// typed into the column is wider than it: it is broken between its
// letters, each piece on a line of its own within the column, with the
// numbers after it moved down; nothing runs over the text beside it. What
// no longer fits the box is reported overset, as any reflow's is.
TEST_F(ServerTest, AWordWiderThanItsColumnIsBrokenBetweenLettersWithinIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const int count : {25, 9}) {
    SCOPED_TRACE(count);
    std::string numbers, text;
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      char line[160];
      std::snprintf(line, sizeof line, "BT /F1 1 Tf 12 0 0 12 %.1f %.1f Tm (%s) Tj ET\n", 104.4 - 7.2 * n.size(),
                    714.6 - 25.8 * (i - 1), n.c_str());
      numbers += line;
      std::snprintf(line, sizeof line, "BT /F1 12 Tf 1 0 0 1 126 %.1f Tm (Words of line %d here.) Tj ET\n",
                    714.6 - 25.8 * (i - 1), i);
      text += line;
    }
    const std::string content = numbers + text;
    const std::string doc = test::WriteTemp("line_numbers.pdf", CourierPagePdf(content));
    const std::string saved = TempPath("line_numbers_typed.pdf");
    // The page's first text box, the column of numbers.
    const std::string oid = FirstTextOid(RunEditPage(doc).results);
    ASSERT_FALSE(oid.empty());
    const std::string at = "OID=\"" + oid + "\" Pos=\"0\"";
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Copy Text\" " + at + " GlyphCount=\"200\"/>"
                                                   "<Command Name=\"Insert Text\" " + at + "><Text>Zorblat </Text></Command>"
                                                   "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   doc));
    ASSERT_EQ(r.size(), 5u) << run.results;
    ASSERT_EQ(Words(ChildText(r[2], "Text")).rfind("1 2 3", 0), 0u) << run.results;
    // Nothing is shown outside the box; the 25 lines of one paragraph,
    // six more now, no longer fit the box, which the text beside holds.
    const std::string detail = ChildText(r[3], "Detail");
    EXPECT_EQ(detail.find("Overflow"), std::string::npos) << run.results;
    if (count == 25) {
      EXPECT_EQ(Statuses(r[3]).front(), "Warning:1") << run.results;
      EXPECT_EQ(detail.rfind("Overset: ", 0), 0u) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    }
    // The column's words top to bottom: the pieces of the word, then the
    // numbers in order, each piece starting within the column.
    std::vector<test::WordBox> column;
    for (const test::WordBox& w : PdfWordBoxes(saved)) {
      if (w.xMin < 120) column.push_back(w);
      if (w.text.rfind("Words", 0) == 0) { EXPECT_NEAR(w.xMin, 126, 0.5) << "text beside moved"; }
    }
    std::stable_sort(column.begin(), column.end(),
                     [](const test::WordBox& a, const test::WordBox& b) { return a.yMin < b.yMin - 1; });
    std::string pieces;
    size_t k = 0;
    for (; k < column.size() && !std::isdigit(static_cast<unsigned char>(column[k].text[0])); ++k) {
      pieces += column[k].text;
      EXPECT_GE(column[k].xMin, 90 - 0.5) << column[k].text;
      EXPECT_LT(column[k].xMin + 7.2, 104.4 + 0.5) << column[k].text << " starts past the column";
      if (k > 0) { EXPECT_GT(column[k].yMin, column[k - 1].yMax - 0.5) << column[k].text << " over the piece above"; }
    }
    EXPECT_EQ(pieces, "Zorblat") << run.results;
    EXPECT_GE(k, 4u);  // a letter or two a line
    for (int n = 1; k < column.size(); ++k, ++n) {
      EXPECT_EQ(column[k].text, std::to_string(n));
      EXPECT_GT(column[k].yMin, column[k - 1].yMax - 0.5) << column[k].text;
    }
    // Two letters fill the column (the space after them shows nothing):
    // no overflow. The 25 numbers, a line lower, now end below the text
    // beside, low on the page: that is said as Replace says it.
    const auto [fits, fits_root, f] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                         "<Command Name=\"Insert Text\" " + at + "><Text>ab </Text></Command>",
                                                         doc));
    ASSERT_EQ(f.size(), 3u) << fits.results;
    if (count == 25) {
      EXPECT_EQ(Statuses(f[2]), std::vector<std::string>{"Warning:15"}) << fits.results;
      EXPECT_EQ(ChildText(f[2], "Detail").rfind("Grown into the margin: the text box at 90, ", 0), 0u) << fits.results;
    } else {
      EXPECT_EQ(Statuses(f[2]), std::vector<std::string>{"OK"}) << fits.results;
    }
    std::remove(doc.c_str());
    std::remove(saved.c_str());
  }
}

// A paragraph of three lines read as one box; the first line's end
// stands for the space before "echo" (position 25). A deletion that takes
// that end, the space with it or the rest of the line and part of the
// next, leaves the text on its two sides joined as it reads: the reflow
// set a space there that no one typed ("Alpha bra oxtrot"), with OK. A
// deletion that leaves the end's space, or one inside a line, keeps it.
TEST_F(ServerTest, DeletingALineEndJoinsTheTextLeftAsItReads) {
  const std::string in = test::WriteTemp(
      "delete_line_end.pdf",
      test::OnePagePdf("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta) Tj 0 -14.4 Td "
                       "(echo foxtrot golf hotel) Tj 0 -14.4 Td (india juliet kilo.) Tj ET\n",
                       HelveticaFont()));
  const struct {
    const char* what;
    int pos, count;
    const char* text;
  } cases[] = {
      {"from inside a word to inside one on the next line", 9, 23, "Alpha braoxtrot golf"},
      {"the rest of the line and its end's space", 9, 17, "Alpha braecho foxtrot"},
      {"the end's space alone", 25, 1, "Alpha bravo charlie deltaecho foxtrot"},
      {"the rest of the line without its end's space", 9, 16, "Alpha bra echo foxtrot"},
      {"a word inside the line", 20, 5, "Alpha bravo charlie  echo foxtrot"},
  };
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const ServerRun listed = Run(Commands(edit, in));
  XmlTree listed_root = ParseResults(listed.results);
  ezxml_t box = ezxml_child(ezxml_child(Results(listed_root.get()).back(), "Page"), "Object");
  ASSERT_NE(box, nullptr) << listed.results;
  const std::string oid = ezxml_attr(box, "OID");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name='Delete Text' OID='" + oid + "' Pos='" +
                                                       std::to_string(c.pos) + "' GlyphCount='" + std::to_string(c.count) +
                                                       "'/><Command Name='Copy Text' OID='" + oid +
                                                       "' Pos='0' GlyphCount='-1'><OutputRes/></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(r[3], "Text").rfind(c.text, 0), 0u) << ChildText(r[3], "Text");
  }
  std::remove(in.c_str());
}

// A paragraph of two lines in Helvetica 12, 14 points apart, in a box
// from x 212 to 400, set upright, mirrored (drawn leftwards from x 400),
// upside down or mirrored upside down: an edit reflows the turned lines as
// it does the upright ones. Measured from their text as it stands after
// the edit instead of where the lines ended as placed, they pushed a word
// on to a third line, or wrapped one with 20 points to spare, with OK.
TEST_F(ServerTest, MirroredAndUpsideDownTextReflowsAsUprightTextDoes) {
  struct Way {
    const char* what;
    const char* matrix;  // the text matrix up to the baseline
    float x, y0, y1;     // the first line's start, the two baselines
  };
  const Way ways[] = {{"upright", "1 0 0 1", 212, 600, 586},
                      {"mirrored", "-1 0 0 1", 400, 600, 586},
                      {"upside down", "-1 0 0 -1", 400, 600, 614},
                      {"mirrored upside down", "1 0 0 -1", 212, 600, 614}};
  struct Edit {
    const char* what;
    const char* commands;
    std::vector<std::string> lines;
  };
  const Edit edits[] = {
      {"a word deleted from the first line", "<Command Name='Delete Text' OID='@' Pos='10' GlyphCount='6'/>",
       {"The quick fox jumps over the", "lazy dog near the bank"}},
      {"a word inserted and a longer one deleted",
       "<Command Name='Insert Text' OID='@' Pos='4'><Text>NEW </Text></Command>"
       "<Command Name='Delete Text' OID='@' Pos='14' GlyphCount='6'/>",
       {"The NEW quick fox jumps over", "the lazy dog near the bank"}},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    char content[400];
    std::snprintf(content, sizeof content,
                  "BT /F1 12 Tf %s %g %g Tm (The quick brown fox jumps over) Tj ET\n"
                  "BT /F1 12 Tf %s %g %g Tm (the lazy dog near the bank) Tj ET\n",
                  w.matrix, w.x, w.y0, w.matrix, w.x, w.y1);
    const std::string in = test::WriteTemp(
        "reflow_mirrored.pdf",
        test::OnePagePdf(content, HelveticaFont()));
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.what);
      // The box's id as this run names it.
      const ServerRun edit = RunEditPage(in);
      XmlTree edit_root = ParseResults(edit.results);
      ezxml_t box = ezxml_child(ezxml_child(Results(edit_root.get()).back(), "Page"), "Object");
      ASSERT_NE(box, nullptr) << edit.results;
      std::string commands = e.commands;
      for (size_t at; (at = commands.find('@')) != std::string::npos;) commands.replace(at, 1, ezxml_attr(box, "OID"));
      const ServerRun run =
          Run(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + commands, in));
      XmlTree root = ParseResults(run.results);
      const auto r = Results(root.get());
      ASSERT_GE(r.size(), 3u) << run.results;
      std::vector<std::string> lines;
      for (ezxml_t line = ezxml_child(ezxml_child(r.back(), "TextBox"), "Line"); line; line = line->next) {
        std::string text;
        for (ezxml_t uc = ezxml_child(line, "UC"); uc; uc = uc->next) {
          const unsigned long v = std::strtoul(uc->txt, nullptr, 10);
          // The space a line's end stands for reads as one.
          if (v == kXQCharSyntheticSpace) text += ' ';
          if (v >= 32 && v < 127) text += char(v);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        lines.push_back(text);
      }
      EXPECT_EQ(lines, e.lines) << run.results;
      EXPECT_EQ(Statuses(r.back()), std::vector<std::string>{"OK"}) << run.results;
    }
    // Read in their own frame, the lines start at one edge: the copied
    // paragraph hangs no first line (read turned back by half a turn, the
    // mirrored lines' ragged starts gave it one).
    const ServerRun copy = RunEditPage(in);
    XmlTree copy_root = ParseResults(copy.results);
    ezxml_t box = ezxml_child(ezxml_child(Results(copy_root.get()).back(), "Page"), "Object");
    ASSERT_NE(box, nullptr) << copy.results;
    const ServerRun copied = Run(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                          "<Command Name='Copy Text' OID='" + std::string(ezxml_attr(box, "OID")) +
                                              "' Pos='0' GlyphCount='200'/>",
                                          in));
    XmlTree copied_root = ParseResults(copied.results);
    const std::string html = ChildText(Results(copied_root.get()).back(), "HTML");
    EXPECT_NE(html.find("text-indent: 0; start-indent: 0;"), std::string::npos) << html;
    std::remove(in.c_str());
  }
}

// Text with a character the page's font (a subset) lacks goes in with a
// font of the same name that has it, and the result says which; where no
// font has it, nothing goes in and the error names the character and the
// font.
TEST_F(TextCommandsTest, InsertTextTakesAFallbackFontForACharacterTheSubsetLacks) {
  const std::string doc = FindFixture("find.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun first = Run(Commands(edit, doc));
  const std::string oid = FirstTextOid(first.results);
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"4\"><OutputRes/></Command>";
  const ServerRun before = Run(Commands(edit + copy, doc));
  XmlTree before_root = ParseResults(before.results);
  const std::string start = ChildText(Results(before_root.get()).back(), "Text");
  ASSERT_EQ(start.size(), 4u) << before.results;
  struct Case {
    const char* what;
    const char* text;    // UTF-8
    const char* status;  // the first of Insert Text
    const char* code;    // named in its message
    const char* count;   // its GlyphCount, or "" for none
    std::string copied;  // the first four characters after it
  } cases[] = {
      {"fallback", "\xE2\x82\xAC", "Warning:50", "U+20AC", "1", "\xE2\x82\xAC" + start.substr(0, 3)},
      {"no font has it", "a\xCD\xB8", "Error:19", "U+0378", "", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" +
                                                       c.text + "</Text></Command>" + copy,
                                                   doc));
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<std::string> statuses = Statuses(r[2]);
    ASSERT_FALSE(statuses.empty()) << run.results;
    EXPECT_EQ(statuses.front(), c.status) << run.results;
    const std::string detail = ChildText(r[2], "Detail");
    EXPECT_NE(detail.find(c.code), std::string::npos) << run.results;
    // The font at the insertion point is named (its subset tag aside).
    EXPECT_NE(detail.find("+"), std::string::npos) << run.results;
    EXPECT_EQ(ChildText(r[2], "GlyphCount"), c.count) << run.results;
    // The page's font lacked glyphs the text has: the result says so
    // where the text went in.
    EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), c.count[0] ? "true" : "") << run.results;
    EXPECT_EQ(ChildText(r[3], "Text"), c.copied) << run.results;
  }
  // A font the command names is the one the text takes, though the page's
  // own font has these letters.
  if (!ToolAvailable("pdffonts")) GTEST_SKIP() << "pdffonts missing";
  const std::string saved = TempPath("named_font.pdf");
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + oid +
                                                     "\" Pos=\"0\"><Text>cat </Text><FontName>Courier</FontName></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                 doc));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::string listed = TempPath("named_font.txt");
  ASSERT_EQ(std::system(("pdffonts '" + saved + "' > '" + listed + "'").c_str()), 0);
  const std::string fonts = ReadAll(listed);
  // The header's two lines, the page's subset and the named font.
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;
  std::remove(saved.c_str());
  std::remove(listed.c_str());
}

// A saved page's links and its drawn paths (boxes in page space, as
// left, bottom, right, top).
struct SavedPage {
  struct Link {
    std::string uri;
    double rect[4];
    int32_t group;
    std::vector<double> quads;  // /QuadPoints
  };
  std::vector<Link> links;
  std::vector<std::array<double, 4>> paths;
};

SavedPage ReadSavedPage(const std::string& pdf) {
  SavedPage out;
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  SDF::Obj* page = doc.GetPage(1).GetSDFObj();
  SDF::Obj* annots = page->FindObj("Annots");
  for (int i = 0; annots && annots->IsArray() && i < int(annots->Size()); ++i) {
    SDF::Obj* a = annots->GetAt(i);
    SDF::Obj* action = a && a->IsDict() ? a->FindObj("A") : nullptr;
    SDF::Obj* uri = action && action->IsDict() ? action->FindObj("URI") : nullptr;
    SDF::Obj* rect = a && a->IsDict() ? a->FindObj("Rect") : nullptr;
    if (!uri || !uri->IsString() || !rect || !rect->IsArray() || rect->Size() != 4) continue;
    SDF::Obj* group = a->FindObj("GroupID");
    SavedPage::Link link{uri->GetAsPDFText(), {}, group && group->IsNumber() ? int32_t(group->GetNumber()) : 0, {}};
    for (int k = 0; k < 4; ++k) link.rect[k] = rect->GetAt(k)->IsNumber() ? rect->GetAt(k)->GetNumber() : 0;
    SDF::Obj* quads = a->FindObj("QuadPoints");
    for (int k = 0; quads && quads->IsArray() && k < int(quads->Size()); ++k) {
      link.quads.push_back(quads->GetAt(k)->IsNumber() ? quads->GetAt(k)->GetNumber() : 0);
    }
    out.links.push_back(link);
  }
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(page);
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_path || e->IsClippingPath() || e->GetPointCount() < 2) continue;
    std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
    for (int k = 0; k + 1 < e->GetPointCount(); k += 2) {
      double x = e->GetPathPoints()[k], y = e->GetPathPoints()[k + 1];
      e->GetCTM().Mult(x, y);
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
    out.paths.push_back(box);
  }
  reader.End();
  return out;
}

// A link piece's one quadrilateral lies inside its rectangle and bounds it,
// its corners upper-left, upper-right, lower-left, lower-right as its text
// reads: from the upper-left along (ax, ay), the way the text runs, and
// down the text, against its top's direction (ux, uy).
void ExpectQuadAlongText(const SavedPage::Link& link, double ax, double ay, double ux, double uy) {
  ASSERT_EQ(link.quads.size(), 8u);
  const std::vector<double>& q = link.quads;
  double box[4] = {q[0], q[1], q[0], q[1]};
  for (int i = 1; i < 4; ++i) {
    box[0] = std::min(box[0], q[2 * i]);
    box[1] = std::min(box[1], q[2 * i + 1]);
    box[2] = std::max(box[2], q[2 * i]);
    box[3] = std::max(box[3], q[2 * i + 1]);
  }
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[k], link.rect[k], 0.01) << k;
  auto along = [&](int from, int to) { return (q[2 * to] - q[2 * from]) * ax + (q[2 * to + 1] - q[2 * from + 1]) * ay; };
  auto up = [&](int from, int to) { return (q[2 * to] - q[2 * from]) * ux + (q[2 * to + 1] - q[2 * from + 1]) * uy; };
  EXPECT_GT(along(0, 1), 1.0);  // upper-left to upper-right
  EXPECT_GT(along(2, 3), 1.0);  // lower-left to lower-right
  EXPECT_GT(up(2, 0), 1.0);     // lower-left up to upper-left
  EXPECT_GT(up(3, 1), 1.0);
  EXPECT_NEAR(up(0, 1), 0, 0.01);  // the top runs along the text
}

// A link over several lines is one link piece per line, each over that
// line's selected characters only (Courier 12: glyph i of a line runs from
// x 72 + 7.2 i), the pieces sharing a group id; the selected text is
// underlined unless "NoUnderline" is given. The pieces are one link: a
// second link replaces them all, a deletion takes them all.
TEST_F(TextCommandsTest, HyperlinkOverSeveralLinesCoversOnlyTheSelectedCharactersOfEachLine) {
  const std::string in = test::WriteTemp("link_lines.pdf", TwoParagraphsPdf(false));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun first = Run(Commands(edit, in));
  const std::string oid = FirstTextOid(first.results);
  ASSERT_FALSE(oid.empty()) << first.results;
  // Where each line starts in the text box, from its report.
  const ServerRun dump = Run(Commands(edit + "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>", in));
  XmlTree dump_root = ParseResults(dump.results);
  std::vector<int> starts;
  int at = 0;
  for (ezxml_t l = ezxml_child(ezxml_child(Results(dump_root.get()).back(), "TextBox"), "Line"); l; l = l->next) {
    starts.push_back(at);
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) ++at;
  }
  ASSERT_GE(starts.size(), 3u) << dump.results;
  const double baselines[] = {700, 685.6, 671.2};
  struct Case {
    const char* what;
    int line0, glyph0, line1, glyph1;  // first and last selected glyph
    bool underline;
  } cases[] = {
      {"one line", 0, 6, 0, 18, true},           // "bravo charlie"
      {"two lines", 0, 12, 1, 11, true},         // "charlie delta echo" / "foxtrot golf"
      {"three lines", 0, 0, 2, 3, true},         // "Alpha ... echo" / the whole line / "kilo"
      {"from mid-line", 0, 20, 2, 8, false},     // "delta echo" / the whole line / "kilo lima"
  };
  const int line_glyphs[] = {30, 31, 23};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int pos = starts[size_t(c.line0)] + c.glyph0;
    const int count = starts[size_t(c.line1)] + c.glyph1 - pos + 1;
    const std::string saved = TempPath("link_lines_saved.pdf");
    const std::string range = "OID=\"" + oid + "\" Pos=\"" + std::to_string(pos) + "\" GlyphCount=\"" +
                              std::to_string(count) + "\"";
    const std::string no_underline = c.underline ? "" : "<NoUnderline/>";
    // Linked twice: the second link replaces the first, all its pieces.
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"Insert Hyperlink\" " + range + "><URL>https://first.example</URL>" + no_underline +
            "</Command><Command Name=\"Insert Hyperlink\" " + range + "><URL>https://lines.example</URL>" +
            no_underline + "</Command><Command Name=\"Get Hyperlink URL\" " + range + "/>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(r.size(), 6u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(ezxml_child(ezxml_child(r[3], "Annot"), "A"), "URI"), "https://first.example") << run.results;
    EXPECT_EQ(ChildText(r[4], "URL"), "https://lines.example") << run.results;
    const SavedPage page = ReadSavedPage(saved);
    const size_t lines = size_t(c.line1 - c.line0 + 1);
    ASSERT_EQ(page.links.size(), lines) << run.results;
    for (size_t k = 0; k < lines; ++k) {
      const int line = c.line0 + int(k);
      const int from = line == c.line0 ? c.glyph0 : 0;
      const int to = line == c.line1 ? c.glyph1 : line_glyphs[line] - 1;
      const SavedPage::Link& link = page.links[k];
      EXPECT_EQ(link.uri, "https://lines.example");
      EXPECT_NEAR(link.rect[0], 72 + 7.2 * from, 1.0) << "line " << line;
      EXPECT_NEAR(link.rect[2], 72 + 7.2 * (to + 1), 1.0) << "line " << line;
      // The line's own height, about its baseline, clear of the lines
      // above and below.
      EXPECT_LT(link.rect[1], baselines[line]) << "line " << line;
      EXPECT_GT(link.rect[1], baselines[line] - 5) << "line " << line;
      EXPECT_GT(link.rect[3], baselines[line] + 7) << "line " << line;
      EXPECT_LT(link.rect[3], baselines[line] + 14.4) << "line " << line;
      // Its quadrilateral over the same characters, upright.
      ExpectQuadAlongText(link, 1, 0, 0, 1);
      // One link in pieces: the pieces share a group id.
      if (lines > 1) {
        EXPECT_NE(link.group, 0);
        EXPECT_EQ(link.group, page.links[0].group);
      }
      // The underline: a rule just below the baseline under the link's text.
      bool ruled = false;
      for (const auto& p : page.paths) {
        ruled = ruled || (p[1] > baselines[line] - 4 && p[3] < baselines[line] + 0.5 && p[0] < link.rect[0] + 1 &&
                          p[2] > link.rect[2] - 1 && p[0] > link.rect[0] - 1 && p[2] < link.rect[2] + 8);
      }
      EXPECT_EQ(ruled, c.underline) << "line " << line;
    }
    if (!c.underline) {
      EXPECT_TRUE(page.paths.empty());
    }
    // Deleting the link by its last line's piece takes every piece.
    const double* last = page.links.back().rect;
    char box[160];
    std::snprintf(box, sizeof box, "<Left>%.2f</Left><Bottom>%.2f</Bottom><Right>%.2f</Right><Top>%.2f</Top>",
                  last[0] + 1, last[1] + 1, last[2] - 1, last[3] - 1);
    const auto [deleted, deleted_root, d] = RunParsed(Commands(
        edit + "<Command Name=\"Insert Hyperlink\" " + range + "><URL>https://lines.example</URL></Command>"
            "<Command Name=\"Delete Hyperlink\"><PageNum>1</PageNum>" + box + "</Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(d.size(), 5u) << deleted.results;
    EXPECT_EQ(Statuses(d[3]), std::vector<std::string>{"OK"}) << deleted.results;  // not "Hyperlink not found"
    EXPECT_TRUE(ReadSavedPage(saved).links.empty()) << deleted.results;
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// On a turned page, with the text upright as the page is shown, and on
// mirrored text, the link over "brown" of "Quick brown foxes" (Courier 12,
// 7.2 points a glyph: glyphs 6 to 10, 43.2 to 79.2 points along the line)
// covers that word along its line and the line's own height across it, in
// the page's own space where the link's rectangle lies.
TEST_F(TextCommandsTest, HyperlinkOnATurnedPageOrMirroredTextCoversTheSelectedCharactersOnly) {
  struct Case {
    const char* what;
    int rotate;
    const char* matrix;
    bool along_x;        // the line runs along x in the page's own space
    double from, to;     // where "brown" lies along the line
    double baseline;     // the baseline's place across the line
    double ax, ay, ux, uy;  // the way the text runs, and its top's way
  } cases[] = {
      {"turned 90", 90, "0 1 -1 0 300 100", false, 143.2, 179.2, 300, 0, 1, -1, 0},
      {"turned 180", 180, "-1 0 0 -1 500 300", true, 420.8, 456.8, 300, -1, 0, 0, -1},
      {"turned 270", 270, "0 -1 1 0 300 700", false, 620.8, 656.8, 300, 0, -1, 1, 0},
      {"mirrored upside down", 0, "1 0 0 -1 72 700", true, 115.2, 151.2, 700, 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = test::WriteTemp(
        "link_turned.pdf",
        CourierPagePdf(std::string("BT /F1 12 Tf ") + c.matrix + " Tm (Quick brown foxes) Tj ET", c.rotate));
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const ServerRun first = Run(Commands(edit, in));
    const std::string oid = FirstTextOid(first.results);
    ASSERT_FALSE(oid.empty()) << first.results;
    const std::string saved = TempPath("link_turned_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Insert Hyperlink\" OID=\"" + oid +
                                                       "\" Pos=\"6\" GlyphCount=\"5\"><URL>https://turned.example</URL></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const SavedPage page = ReadSavedPage(saved);
    ASSERT_EQ(page.links.size(), 1u) << run.results;
    const double* rect = page.links[0].rect;
    const double along0 = c.along_x ? rect[0] : rect[1], along1 = c.along_x ? rect[2] : rect[3];
    const double across0 = c.along_x ? rect[1] : rect[0], across1 = c.along_x ? rect[3] : rect[2];
    EXPECT_NEAR(along0, c.from, 1.0);
    EXPECT_NEAR(along1, c.to, 1.0);
    // Across the line: about the baseline, one line high, not the box's
    // whole depth nor a flat strip.
    EXPECT_LT(across0, c.baseline);
    EXPECT_GT(across1, c.baseline);
    EXPECT_GT(across1 - across0, 9);
    EXPECT_LT(across1 - across0, 18);
    // Its quadrilateral's corners in the order of the text as it reads.
    ExpectQuadAlongText(page.links[0], c.ax, c.ay, c.ux, c.uy);
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// A font named as PDF files name it, by its PostScript name with the
// vendor's tag and no style part ("ArialMT", "TimesNewRomanPSMT"), is
// the installed face of its family, as "Arial-BoldMT" was: it was read as
// the family "Arial MT", which no font is, and the text took the nearest
// serif face with no word of it.
TEST_F(TextCommandsTest, AFontNamedByItsPostScriptNameTakesItsFamilysFace) {
  if (!ToolAvailable("pdffonts")) GTEST_SKIP() << "pdffonts missing";
  if (!std::ifstream("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")) {
    GTEST_SKIP() << "Liberation fonts missing";
  }
  const std::string in =
      test::WriteTemp("postscript_names.pdf", CourierPagePdf("BT /F1 12 Tf 72 700 Td (Quick brown foxes) Tj ET"));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string oid = FirstTextOid(Run(Commands(edit, in)).results);
  ASSERT_FALSE(oid.empty());
  const struct {
    const char* name;
    const char* face;
  } cases[] = {{"ArialMT", "LiberationSans"},
               {"TimesNewRomanPSMT", "LiberationSerif"},
               {"CourierNewPSMT", "LiberationMono"},
               {"Arial-BoldMT", "LiberationSans-Bold"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("postscript_names_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"Set Font\" OID=\"" + oid + "\" Pos=\"6\" GlyphCount=\"5\"><FontName>" + c.name +
            "</FontName></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::string listed = TempPath("postscript_names.txt");
    ASSERT_EQ(std::system(("pdffonts '" + saved + "' > '" + listed + "'").c_str()), 0);
    std::istringstream rows(ReadAll(listed));
    std::vector<std::string> faces;
    for (std::string row; std::getline(rows, row);) {
      std::string name = row.substr(0, row.find(' '));
      if (name.size() > 7 && name[6] == '+') name = name.substr(7);
      faces.push_back(name);
    }
    EXPECT_TRUE(std::find(faces.begin(), faces.end(), c.face) != faces.end()) << ReadAll(listed);
    std::remove(saved.c_str());
    std::remove(listed.c_str());
  }
  std::remove(in.c_str());
}


// A bullet in a font whose descriptor reaches 2.06 em above the baseline
// and 0.45 em below (a Symbol subset as office suites embed it) makes its
// line 30 points tall for 12-point text. A link over "brown" beside it
// stays about its word's own glyphs: it reached 25 points above the
// baseline, over the blank, and 8 below, over the top of the line beneath,
// whose own link it overlapped. A link over the bullet itself still covers
// the bullet's box.
TEST_F(TextCommandsTest, AHyperlinkBesideABulletOfDeepBoxesStaysAboutItsOwnWord) {
  std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!ttf) GTEST_SKIP() << "DejaVu Sans missing";
  const std::string program((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
  const std::string to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Deep def /CMapType 2 def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0052> <0052> <2022> endbfrange "
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  // Glyph 82 of DejaVu Sans ("o") stands for the bullet.
  const std::string in = test::WriteTemp(
      "link_deep_bullet.pdf",
      test::MakePdf(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
           test::Stream("BT /F2 12 Tf 72 700 Td <0052> Tj /F1 12 Tf 18 0 Td (Quick brown foxes) Tj ET\n"
                        "BT /F1 12 Tf 90 686 Td (jumped over the dog) Tj ET\n"),
           CourierFont(),
           "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [7 0 R] "
           "/ToUnicode 9 0 R >>",
           "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDToGIDMap /Identity /DW 612 "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R >>",
           "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -450 1793 2059] /ItalicAngle 0 "
           "/Ascent 2059 /Descent -450 /CapHeight 729 /StemV 80 /FontFile2 10 0 R >>",
           test::Stream(to_unicode), test::Stream(program, "/Length1 " + std::to_string(program.size()))}));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun first = Run(Commands(edit, in));
  const std::string oid = FirstTextOid(first.results);
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string saved = TempPath("link_deep_bullet_saved.pdf");
  // The bullet, a tab, "Quick " and "brown" (8 to 12), then the next line's
  // "jumped" (from 20) as a second link.
  const auto [run, root, r] = RunParsed(Commands(
      edit + "<Command Name=\"Insert Hyperlink\" OID=\"" + oid +
          "\" Pos=\"8\" GlyphCount=\"5\"><URL>https://brown.example</URL></Command>"
          "<Command Name=\"Insert Hyperlink\" OID=\"" + oid +
          "\" Pos=\"20\" GlyphCount=\"6\"><URL>https://jumped.example</URL></Command>"
          "<Command Name=\"Insert Hyperlink\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"1\"><URL>https://bullet.example</URL></Command>"
          "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(r.size(), 6u) << run.results;
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
  const SavedPage page = ReadSavedPage(saved);
  const SavedPage::Link *brown = nullptr, *jumped = nullptr, *bullet = nullptr;
  for (const SavedPage::Link& l : page.links) {
    if (l.uri == "https://brown.example") brown = &l;
    if (l.uri == "https://jumped.example") jumped = &l;
    if (l.uri == "https://bullet.example") bullet = &l;
  }
  ASSERT_TRUE(brown && jumped && bullet) << run.results;
  EXPECT_NEAR(brown->rect[0], 133.2, 0.5);
  EXPECT_NEAR(brown->rect[2], 169.2, 0.5);
  // About the baseline at 700, one line of Courier 12 high.
  EXPECT_LT(brown->rect[1], 700);
  EXPECT_GT(brown->rect[1], 695);
  EXPECT_GT(brown->rect[3], 707);
  EXPECT_LT(brown->rect[3], 714.4);
  ExpectQuadAlongText(*brown, 1, 0, 0, 1);
  // The line below keeps its link to itself.
  EXPECT_LE(jumped->rect[3], brown->rect[1] + 0.01);
  EXPECT_GT(jumped->rect[3], 693);
  // The bullet's own link covers its deep box.
  EXPECT_GT(bullet->rect[3], 720);
  EXPECT_LT(bullet->rect[1], 696);
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A line set aslant, as a scan's words often are (5 degrees here), is
// linked over "brown" as it runs: the link's quadrilateral starts 43.2
// points along the line from its start and runs 36 points along it, a
// glyph's height across, its corners in the text's order; the rectangle
// bounds it. Readers hit the link over the word, not over the corners of
// its box where the lines above and below reach.
TEST_F(TextCommandsTest, HyperlinkOnALineSetAslantCoversTheWordAsTheLineRuns) {
  const double angle = 5 * 3.14159265358979 / 180, cs = std::cos(angle), sn = std::sin(angle);
  char matrix[96];
  std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 72 700", cs, sn, -sn, cs);
  const std::string in = test::WriteTemp(
      "link_aslant.pdf", CourierPagePdf(std::string("BT /F1 12 Tf ") + matrix + " Tm (Quick brown foxes) Tj ET", 0));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun first = Run(Commands(edit, in));
  const std::string oid = FirstTextOid(first.results);
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string saved = TempPath("link_aslant_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Insert Hyperlink\" OID=\"" + oid +
                                                     "\" Pos=\"6\" GlyphCount=\"5\"><URL>https://aslant.example</URL></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const SavedPage page = ReadSavedPage(saved);
  ASSERT_EQ(page.links.size(), 1u) << run.results;
  const SavedPage::Link& link = page.links[0];
  ExpectQuadAlongText(link, cs, sn, -sn, cs);
  ASSERT_EQ(link.quads.size(), 8u);
  const std::vector<double>& q = link.quads;
  auto along = [&](int k) { return (q[2 * k] - 72) * cs + (q[2 * k + 1] - 700) * sn; };
  auto across = [&](int k) { return -(q[2 * k] - 72) * sn + (q[2 * k + 1] - 700) * cs; };
  EXPECT_NEAR(along(0), 43.2, 0.5);
  EXPECT_NEAR(along(2), 43.2, 0.5);
  EXPECT_NEAR(along(1), 79.2, 0.5);
  EXPECT_NEAR(along(3), 79.2, 0.5);
  // About the baseline: the top above it, the foot a little below.
  EXPECT_GT(across(0), 6);
  EXPECT_LT(across(0), 14);
  EXPECT_LT(across(2), 0);
  EXPECT_GT(across(2), -5);
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A paragraph of three lines set at a slant, 14 points apart across their
// way, each starting where the one before did along it: typing a word into
// it, or replacing one with a longer, leaves every line's start where it
// stood. Read as the page stands, the lines' ends stepped along the
// page's level so that the paragraph read as set flush right, and at 40
// and 60 degrees the lines moved up to 10 points along themselves.
TEST_F(TextCommandsTest, TypingInAParagraphAtASlantLeavesItsLinesWhereTheyStood) {
  setBeginEditFunction(nullptr);  // the page's own boxes, as the galley library reads them
  for (const int degrees : {20, 40, 60}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::to_string(degrees) + (replace ? " degrees, replaced" : " degrees, typed"));
      const double angle = degrees * 3.14159265358979 / 180, cs = std::cos(angle), sn = std::sin(angle);
      char matrix[96];
      std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 306 396", cs, sn, -sn, cs);
      const std::string in = test::WriteTemp(
          "slant_typed.pdf",
          test::OnePagePdf(std::string("BT /F1 12 Tf ") + matrix +
                           " Tm 14 TL (Original page text here for the) Tj T* "
                           "(next words of it and more) Tj T* (and a third line here) Tj ET\n",
                           HelveticaFont()));
      const std::string oid = FirstTextBoxOid(in);
      ASSERT_FALSE(oid.empty());
      const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
      const std::string change =
          replace ? "<Command Name=\"Replace Text\"><Replace><From><Text>page</Text></From><To><Text>longer page"
                    "</Text></To></Replace></Command>"
                  : "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"9\"><Text>new </Text></Command>";
      const auto [run, root, r] = RunParsed(Commands(edit + change + edit + "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>", in));
      ASSERT_EQ(r.size(), 5u) << run.results;
      ezxml_t box = ezxml_child(r[4], "TextBox");
      ASSERT_NE(box, nullptr) << run.results;
      // Each line's first glyph (its box's lower left corner), along the
      // text's way and across it from the first line's start.
      std::vector<std::pair<double, double>> starts;
      for (ezxml_t l = ezxml_child(box, "Line"); l; l = l->next) {
        ezxml_t uc = ezxml_child(l, "UC");
        double code = 0, x = 0, y = 0;
        if (!uc || !uc->txt || std::sscanf(uc->txt, "%lf %lf %lf", &code, &x, &y) != 3) continue;
        starts.push_back({(x - 306) * cs + (y - 396) * sn, -(x - 306) * sn + (y - 396) * cs});
      }
      ASSERT_GE(starts.size(), 3u) << run.results;
      for (size_t k = 0; k < starts.size(); ++k) {
        EXPECT_NEAR(starts[k].first, 0, 0.05) << k;
        EXPECT_NEAR(starts[k].second - starts[0].second, -14.0 * double(k), 0.05) << k;
      }
      std::remove(in.c_str());
    }
  }
}

// A text box turned by TransformOID turns its words: the link over
// "brown" and the file's underline over "foxes" follow them, their
// quadrilaterals' corners in the order the words now run (an underline's
// foot the words' foot), their rectangles bounding them. Kept in their old
// order, the turned underline was drawn across the words' ends.
TEST_F(TextCommandsTest, MarksOverATurnedBoxTakeTheCornerOrderOfItsWords) {
  // "Quick brown foxes" in Courier 12 from (72, 700): "foxes" 158.4 to 194.4.
  const std::string in = test::WriteTemp(
      "turned_marks.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (Quick brown foxes) Tj ET\n"),
                     CourierFont(),
                     "<< /Type /Annot /Subtype /Underline /C [1 0 0] /Rect [158.4 697 194.4 709] "
                     "/QuadPoints [158.4 709 194.4 709 158.4 697 194.4 697] >>"}));
  const std::vector<std::string> oids = {FirstTextBoxOid(in)};
  ASSERT_FALSE(oids[0].empty());
  const struct {
    const char* what;
    const char* matrix;
    double ax, ay, ux, uy;  // the way the words then run, and their tops' way
  } cases[] = {
      {"moved", "1 0 0 1 37 13", 1, 0, 0, 1},
      {"turned a quarter", "0 1 -1 0 800 0", 0, 1, -1, 0},
      {"turned upside down", "-1 0 0 -1 600 1400", -1, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string saved = TempPath("turned_marks_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Insert Hyperlink\" OID=\"" + oids[0] + "\" Pos=\"6\" GlyphCount=\"5\">"
        "<URL>https://turn.example</URL><NoUnderline/></Command>"
        "<Command Name=\"TransformOID\"><OID>" + oids[0] + "</OID><Matrix>" + c.matrix + "</Matrix></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    const SavedPage page = ReadSavedPage(saved);
    ASSERT_EQ(page.links.size(), 1u) << run.results;
    ExpectQuadAlongText(page.links[0], c.ax, c.ay, c.ux, c.uy);
    // The underline read as the link is: one quadrilateral and its rectangle.
    SavedPage::Link mark{"", {}, 0, {}};
    const std::vector<double> rect = LastAnnotNumbers(saved, "Underline", "Rect");
    ASSERT_EQ(rect.size(), 4u);
    for (int k = 0; k < 4; ++k) mark.rect[k] = rect[k];
    mark.quads = LastAnnotNumbers(saved, "Underline", "QuadPoints");
    ASSERT_FALSE(mark.quads.empty());
    ExpectQuadAlongText(mark, c.ax, c.ay, c.ux, c.uy);
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// The link over "brown" follows the words a Replace puts in its place,
// "ochre and grey": on a line running up or down the page (a turned page,
// text set turned) it keeps the line's own height across the line. Its
// margins round the words were scaled by the words' length along the
// line, taken for their height: the link grew across over the lines
// beside its own.
TEST_F(TextCommandsTest, ALinkFollowingItsLengthenedWordsOnATurnedLineKeepsItsHeightAcrossTheLine) {
  struct Case {
    const char* what;
    int rotate;
    const char* matrix;
    bool along_x;  // the line runs along x in the page's own space
    double ax, ay, ux, uy;  // the way the text runs, and its top's way
  } cases[] = {
      {"upright", 0, "1 0 0 1 72 700", true, 1, 0, 0, 1},
      {"turned 90", 90, "0 1 -1 0 300 100", false, 0, 1, -1, 0},
      {"turned 270", 270, "0 -1 1 0 300 700", false, 0, -1, 1, 0},
      {"text set running up", 0, "0 1 -1 0 300 100", false, 0, 1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = test::WriteTemp(
        "link_turned_replaced.pdf",
        CourierPagePdf(std::string("BT /F1 12 Tf ") + c.matrix + " Tm (Quick brown foxes) Tj ET", c.rotate));
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const ServerRun first = Run(Commands(edit, in));
    const std::string oid = FirstTextOid(first.results);
    ASSERT_FALSE(oid.empty()) << first.results;
    const std::string link = "<Command Name=\"Insert Hyperlink\" OID=\"" + oid +
                             "\" Pos=\"6\" GlyphCount=\"5\"><URL>https://turned.example</URL></Command>";
    const std::string linked = TempPath("link_turned_linked.pdf");
    const std::string replaced = TempPath("link_turned_replaced.pdf");
    ASSERT_EQ(Run(Commands(edit + link + "<Command Name=\"SavePDF\"><File>" + linked + "</File></Command>", in)).status,
              0);
    const ServerRun run = Run(Commands(
        edit + link +
            "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>brown</Text></From><To>"
            "<Text>ochre and grey</Text></To></Replace></Command>"
            "<Command Name=\"SavePDF\"><File>" + replaced + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    const SavedPage before = ReadSavedPage(linked), after = ReadSavedPage(replaced);
    ASSERT_EQ(before.links.size(), 1u);
    ASSERT_FALSE(after.links.empty()) << run.results;
    const double* was = before.links[0].rect;
    const double was_across0 = c.along_x ? was[1] : was[0], was_across1 = c.along_x ? was[3] : was[2];
    double length = 0;
    for (const SavedPage::Link& l : after.links) {
      const double across0 = c.along_x ? l.rect[1] : l.rect[0], across1 = c.along_x ? l.rect[3] : l.rect[2];
      EXPECT_NEAR(across1 - across0, was_across1 - was_across0, 1.0);
      // Its quadrilateral went with it, in the text's order still.
      ExpectQuadAlongText(l, c.ax, c.ay, c.ux, c.uy);
      length += c.along_x ? l.rect[2] - l.rect[0] : l.rect[3] - l.rect[1];
    }
    // "ochre and grey": 14 glyphs of 7.2 points, the blanks too.
    EXPECT_NEAR(length, 14 * 7.2, 2.0 * double(after.links.size()));
    std::remove(linked.c_str());
    std::remove(replaced.c_str());
    std::remove(in.c_str());
  }
}

// Whether the text is UTF-8 that XML 1.0 can hold: no control characters
// but tab, line feed and carriage return.
bool XmlCanHold(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// "Alpha bravo charlie delta echo" in Courier 12 from (72, 700), with one
// annotation (object 6) on its page.
std::string AnnotatedCourierLinePdf(const std::string& annot) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"), CourierFont(),
                        annot});
}

// A file's link over "bravo charlie delta" whose strings are not ASCII: a
// UTF-16 /Contents, a PDFDocEncoding /T, an empty UTF-16 /Subj (its mark
// alone) and a target with a control byte and a Latin-1 one. Get
// Hyperlink URL and the replaced link handed back by Insert Hyperlink
// wrote their bytes raw into the results, which no XML reader could then
// read at all. They read as UTF-8 text now, the target's odd bytes as %XX;
// the text handed back comes back as the same strings through Add Annot
// Dicts.
TEST_F(TextCommandsTest, ALinksStringsReadAsTextInTheResultsAndComeBackThroughAddAnnotDicts) {
  const std::string in = test::WriteTemp(
      "link_strings.pdf",
      AnnotatedCourierLinePdf("<< /Type /Annot /Subtype /Link /Rect [114 697 253 710] /Border [0 0 0] "
                     "/Contents <FEFF0047007200FC00DF0065> /T (Caf\\351) /Subj <FEFF> "
                     "/A << /S /URI /URI (http://a.example/\\001x\\351) >> >>"));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun first = Run(Commands(edit, in));
  const std::string oid = FirstTextOid(first.results);
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string range = "OID=\"" + oid + "\" Pos=\"6\" GlyphCount=\"19\"";
  const ServerRun run = Run(Commands(edit + "<Command Name=\"Get Hyperlink URL\" " + range +
                                         "/><Command Name=\"Insert Hyperlink\" " + range +
                                         "><URL>https://new.example</URL></Command>",
                                     in));
  EXPECT_TRUE(XmlCanHold(run.results)) << run.results;
  XmlTree root = ParseResults(run.results);
  const auto r = Results(root.get());
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(ChildText(r[2], "URL"), "http://a.example/%01x%E9");
  ezxml_t annot = ezxml_child(r[3], "Annot");
  ASSERT_NE(annot, nullptr) << run.results;
  EXPECT_EQ(ChildText(annot, "Contents"), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(ChildText(annot, "T"), "Caf\xC3\xA9");
  EXPECT_EQ(ChildText(annot, "Subj"), "");
  // Given back as the client read them.
  const std::string saved = TempPath("link_strings_saved.pdf");
  const ServerRun added = Run(Commands(
      edit + "<Command Name=\"Add Annot Dicts\"><Annot PageNum=\"1\"><Subtype>/Text</Subtype>"
             "<Rect><Left>300</Left><Top>600</Top><Right>320</Right><Bottom>580</Bottom></Rect>"
             "<Contents>" + ChildText(annot, "Contents") + "</Contents><T>" + ChildText(annot, "T") + "</T>"
             "<RC>plain</RC></Annot></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(added.status, 0) << added.results;
  {
    std::ifstream file(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    doc.InitSecurityHandler();
    SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
    ASSERT_TRUE(annots && annots->IsArray());
    SDF::Obj* note = nullptr;
    for (int i = 0; i < int(annots->Size()); ++i) {
      SDF::Obj* a = annots->GetAt(i);
      SDF::Obj* sub = a && a->IsDict() ? a->FindObj("Subtype") : nullptr;
      if (sub && sub->IsName() && std::string(sub->GetName()) == "Text") note = a;
    }
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->FindObj("Contents")->GetAsPDFText(), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(note->FindObj("T")->GetAsPDFText(), "Caf\xC3\xA9");
    EXPECT_EQ(note->FindObj("RC")->GetAsPDFText(), "plain");
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A file's link over "bravo charlie delta"; Insert Hyperlink over some of
// its words took the old link off all of them, answered OK, and the page
// looked as before: the words beside the selection had lost their link
// unseen. They keep it now; a selection over all of it replaces it whole.
TEST_F(TextCommandsTest, LinkingWordsInsideALinkLeavesItOverTheOtherWords) {
  const std::string in = test::WriteTemp(
      "link_inside.pdf", AnnotatedCourierLinePdf("<< /Type /Annot /Subtype /Link /Rect [114 697 253 710] /Border [0 0 0] "
                                                 "/A << /S /URI /URI (https://old.example/) >> >>"));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string oid = FirstTextOid(Run(Commands(edit, in)).results);
  ASSERT_FALSE(oid.empty());
  // Courier at 12 points: each word's middle, from 72 by 7.2 a character.
  const std::map<std::string, double> middle = {
      {"Alpha", 90}, {"bravo", 133.2}, {"charlie", 183.6}, {"delta", 234}, {"echo", 284.4}};
  struct Case {
    int pos, count;
    std::vector<std::string> old_over, new_over;  // words under each link, the others under none
  };
  const Case cases[] = {
      {12, 7, {"bravo", "delta"}, {"charlie"}},
      {6, 5, {"charlie", "delta"}, {"bravo"}},
      {6, 19, {}, {"bravo", "charlie", "delta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.pos) + ", " + std::to_string(c.count) + " characters");
    const std::string saved = TempPath("link_inside_saved.pdf");
    const ServerRun run = Run(Commands(edit + "<Command Name=\"Insert Hyperlink\" OID=\"" + oid + "\" Pos=\"" +
                                           std::to_string(c.pos) + "\" GlyphCount=\"" + std::to_string(c.count) +
                                           "\"><URL>https://new.example/</URL></Command>"
                                           "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The replaced link is still handed back.
    EXPECT_NE(run.results.find("old.example"), std::string::npos) << run.results;
    const SavedPage page = ReadSavedPage(saved);
    for (const auto& [word, x] : middle) {
      std::vector<std::string> over;
      for (const SavedPage::Link& l : page.links) {
        if (x > l.rect[0] && x < l.rect[2] && 703 > l.rect[1] && 703 < l.rect[3]) over.push_back(l.uri);
      }
      const bool was_old = std::count(c.old_over.begin(), c.old_over.end(), word) > 0;
      const bool is_new = std::count(c.new_over.begin(), c.new_over.end(), word) > 0;
      const std::vector<std::string> want = was_old  ? std::vector<std::string>{"https://old.example/"}
                                            : is_new ? std::vector<std::string>{"https://new.example/"}
                                                     : std::vector<std::string>{};
      EXPECT_EQ(over, want) << word;
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

namespace {

// One page of Japan1 glyphs in Identity-V, `metrics` added to the CID
// font's dictionary (/W, /W2), drawn from (100, 700): each of `runs` shown
// by its own Tj, the next run 10 units right.
std::string VerticalFontPdf(const std::vector<std::string>& runs, const std::string& metrics) {
  std::string content = "BT /F1 10 Tf 1 0 0 1 100 700 Tm ";
  for (const std::string& g : runs) content += "<" + g + "> Tj 10 0 Td ";
  content += "ET";
  return test::OnePagePdf(content,
                          "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
                          "/DescendantFonts [6 0 R] >>",
                          "612 792",
                          {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry "
                           "(Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 " +
                               metrics + " >>",
                           "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
                           "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

// A glyph shown alone as a saved page writes it: its text matrix's size
// (1 in Tf), its pen and its code.
struct ShownGlyph {
  double size, x, y;
  std::string code;
};

std::vector<ShownGlyph> ShownGlyphs(const std::string& pdf) {
  const std::string qdf = kyv::testing::RunCommand("qpdf --qdf --object-streams=disable '" + pdf + "' -");
  // The state a glyph is shown with may stand between its matrix and it.
  const std::regex tm(R"(([-\d.]+) 0 0 ([-\d.]+) ([-\d.]+) ([-\d.]+) Tm(?:(?!Tm)[^<])*<([0-9a-fA-F]+)> ?Tj)");
  std::vector<ShownGlyph> out;
  for (auto m = std::sregex_iterator(qdf.begin(), qdf.end(), tm); m != std::sregex_iterator(); ++m) {
    std::string code = (*m)[5];
    for (char& ch : code) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    out.push_back({std::stod((*m)[1]), std::stod((*m)[3]), std::stod((*m)[4]), code});
  }
  return out;
}

}  // namespace

// A line set across glyph by glyph in a vertical font (Japan1 Latin
// glyphs in Identity-V, each shown on its own), its first word set twice
// as large: every glyph hangs from its pen by its position vector, 880/1000
// of its size by the default metrics (W2 where given), so the word's pens
// must stand higher than the rest's by that much of the growth for the line
// to keep one baseline. Found: every pen at one height, the larger glyphs'
// feet 8.8 points under the others', so that the rest of the line read as
// raised (as on the corpus page of such lines, pdfbox-PDFBOX-3127), and OK
// said; and the glyph after the grown word stood half a glyph (the
// position vector's x) on from it. A glyph scaled from its pen, not its
// foot, and new glyphs (Replace, Insert) put on such a line were placed by
// their pens too.
TEST_F(TextCommandsTest, GlyphsSetAcrossInAVerticalFontAtTwoSizesStandOnOneBaseline) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  // "the cat sat": Japan1's CID of a Latin letter is its code less 31.
  const std::vector<std::string> line = {"0055", "0049", "0046", "0001", "0044", "0042",
                                         "0055", "0001", "0054", "0042", "0055"};
  const std::string grow = "<Command Name=\"Set Font Size\" OID=\"@\" Pos=\"0\" GlyphCount=\"3\">"
                           "<FontSize>20</FontSize></Command>";
  auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><Replace><From><Text>") + from + "</Text></From><To><Text>" +
           to + "</Text></To></Replace></Command>";
  };
  struct Case {
    const char* name;
    const char* metrics;
    double w0, vx, vy;  // glyph units
    std::string more;   // commands after the first word is grown
    std::vector<std::string> codes;
    // The galley library's own text boxes, not the one box of the page's
    // lines (in which a replaced word's line was written twice, the text
    // before the change with it, before this mend as after).
    bool library_boxes = false;
  };
  const Case cases[] = {
      {"default metrics", "", 1000, 500, 880, "", line},
      {"widths and position vectors of the font's own", "/W [1 100 600] /W2 [1 100 -1000 300 700]", 600, 300, 700,
       "", line},
      {"a small word replaced by a longer one", "", 1000, 500, 880, replace("cat", "tigers"),
       {"0055", "0049", "0046", "0001", "0055", "004a", "0048", "0046", "0053", "0054", "0001", "0054", "0042",
        "0055"},
       true},
      {"the grown word replaced by a longer one", "", 1000, 500, 880, replace("the", "those"),
       {"0055", "0049", "0050", "0054", "0046", "0001", "0044", "0042", "0055", "0001", "0054", "0042", "0055"},
       true},
      {"letters typed after the space", "", 1000, 500, 880,
       "<Command Name=\"Insert Text\" OID=\"@\" Pos=\"4\"><Text>ab</Text></Command>",
       {"0055", "0049", "0046", "0001", "0042", "0043", "0044", "0042", "0055", "0001", "0054", "0042", "0055"},
       true},
  };
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setBeginEditFunction(c.library_boxes ? nullptr : OneTextBox);
    const std::string in = test::WriteTemp("vertical_across_sizes.pdf", VerticalFontPdf(line, c.metrics));
    const std::string oid = FirstTextOid(Run(Commands(edit, in)).results);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("vertical_across_sizes_saved.pdf");
    std::string commands = edit + grow + c.more + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>";
    for (size_t at = commands.find('@'); at != std::string::npos; at = commands.find('@')) commands.replace(at, 1, oid);
    const ServerRun run = Run(Commands(commands, in));
    ASSERT_EQ(run.status, 0) << run.results;
    // Each shown glyph's foot is its pen less its position vector; it spans
    // its width across from there. The grown word pushes the line's last
    // word onto a line of its own below: a glyph that starts back left
    // starts a line.
    const std::vector<ShownGlyph> glyphs = ShownGlyphs(saved);
    ASSERT_EQ(glyphs.size(), c.codes.size());
    bool two_sizes = false;
    double end = -1e9, line_foot = 0, line_size = 0;
    int lines = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const ShownGlyph& g = glyphs[i];
      SCOPED_TRACE("glyph " + std::to_string(i) + " of " + std::to_string(g.size) + " points");
      EXPECT_EQ(g.code, c.codes[i]);
      const double foot = g.y - c.vy / 1000 * g.size;
      const double start = g.x - c.vx / 1000 * g.size;
      if (start < end - 1) {
        EXPECT_LT(foot, line_foot - 10) << "a line below the one before";
        end = -1e9;
      }
      if (end == -1e9) {
        ++lines;
        line_foot = foot;
        line_size = g.size;
      }
      if (lines == 1) two_sizes = two_sizes || std::fabs(g.size - line_size) > 1;
      EXPECT_NEAR(foot, line_foot, 0.1);
      // Side by side: neither over the one before nor a gap wider than
      // the line's own (the pens 10 apart, the glyphs as wide or narrower).
      if (end != -1e9) {
        EXPECT_GT(start, end - 0.1);
        EXPECT_LT(start, end + 10 - c.w0 / 100 + 0.1);
      }
      end = start + c.w0 / 1000 * g.size;
    }
    EXPECT_LE(lines, 2);
    EXPECT_TRUE(two_sizes);
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// A column of vertical writing (the same glyphs in one Tj) whose first
// glyphs are set larger keeps its centre line: every pen on x = 100, each
// an advance of the glyph above it (its size) below that one's, as it was
// before glyphs set across were kept on their baselines.
TEST_F(TextCommandsTest, AnUprightColumnSetLargerInPartKeepsItsCentreLine) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string in = test::WriteTemp("vertical_column_sizes.pdf",
                                         VerticalFontPdf({"0055004900460001004400420055"}, ""));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string oid = FirstTextOid(Run(Commands(edit, in)).results);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("vertical_column_sizes_saved.pdf");
  const ServerRun run = Run(Commands(edit + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                         "\" Pos=\"0\" GlyphCount=\"3\"><FontSize>20</FontSize></Command>"
                                         "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<ShownGlyph> glyphs = ShownGlyphs(saved);
  ASSERT_EQ(glyphs.size(), 7u);
  EXPECT_NEAR(glyphs[0].y, 700, 0.1);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    SCOPED_TRACE("glyph " + std::to_string(i));
    EXPECT_NEAR(glyphs[i].size, i < 3 ? 20 : 10, 0.01);
    EXPECT_NEAR(glyphs[i].x, 100, 0.1);
    if (i > 0) {
      EXPECT_NEAR(glyphs[i].y, glyphs[i - 1].y - glyphs[i - 1].size, 0.1);
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// The first paragraph set twice as large: its lines are spaced for their
// new size, none over another, every word kept in order, and the second
// paragraph moves down below it with its own line gap.
TEST_F(TextCommandsTest, DoublingAParagraphsFontSizeRespacesItsLinesAndMovesTheNextParagraphDown) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // The galley library's own text boxes, which know the two paragraphs
  // apart (the stand-in box holds one paragraph: the second one's words
  // ran up into the first one's last line as soon as they fitted there).
  setBeginEditFunction(nullptr);
  for (const bool justified : {false, true}) {
    SCOPED_TRACE(justified ? "justified" : "left");
    const std::string in = test::WriteTemp("two_paragraphs.pdf", TwoParagraphsPdf(justified));
    const ServerRun first = RunEditPage(in);
    const std::string oid = FirstTextOid(first.results);
    ASSERT_FALSE(oid.empty()) << first.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    ASSERT_EQ(before.size(), 21u);
    // The first paragraph's characters: the glyphs of its three lines and
    // the two spaces that join them.
    const int para_chars = 30 + 31 + 23 + 2;
    const std::string saved = TempPath("doubled.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" + std::to_string(para_chars) +
            "\"><FontSize>24</FontSize></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The second paragraph, moved down, runs past the box's foot into the
    // free page below: the box grows to it, every line shown.
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(r[2], "Overset"), "") << run.results;  // none held: no count
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    std::vector<std::string> want, got;
    for (const test::WordBox& w : before) want.push_back(w.text);
    for (const test::WordBox& w : after) got.push_back(w.text);
    ASSERT_EQ(got, want);
    // The lines as pdftotext finds them: each word's box, grouped by line.
    struct Line {
      double top, bottom;
      bool big;
    };
    std::vector<Line> lines;
    for (const test::WordBox& w : after) {
      const bool big = w.yMax - w.yMin > 18;
      if (!lines.empty() && std::fabs(lines.back().top - w.yMin) < 1) continue;
      lines.push_back({w.yMin, w.yMax, big});
    }
    ASSERT_GE(lines.size(), 6u);
    size_t big = 0;
    while (big < lines.size() && lines[big].big) ++big;
    EXPECT_GE(big, 4u);  // about 86 characters of 14.4 points in a 468-point measure
    ASSERT_EQ(lines.size() - big, 2u);  // the second paragraph as it was set
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      EXPECT_LE(lines[k].bottom, lines[k + 1].top + 0.5) << "line " << k << " over line " << k + 1;
    }
    // Twice the size, twice the pitch.
    for (size_t k = 0; k + 1 < big; ++k) EXPECT_NEAR(lines[k + 1].top - lines[k].top, 28.8, 1.0) << k;
    // The second paragraph keeps its line gap, below the first.
    EXPECT_NEAR(lines[big + 1].top - lines[big].top, 14.4, 0.5);
    EXPECT_GT(lines[big].top, lines[big - 1].bottom);
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// The first object of the run's last result whose quad's top left corner
// stands within `near` of (x, y), or empty.
std::string OidWithTopLeftAt(const std::string& results, double x, double y, double near) {
  XmlTree root = ParseResults(results);
  const std::vector<ezxml_t> r = Results(root.get());
  for (ezxml_t o : PageObjects(r.empty() ? nullptr : r.back())) {
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      if (AttrIs(p, "Name", "TL") && std::fabs(std::atof(ezxml_attr(p, "X")) - x) < near &&
          std::fabs(std::atof(ezxml_attr(p, "Y")) - y) < near) {
        return ezxml_attr(o, "OID");
      }
    }
  }
  return "";
}

// The first word box with the text, or an empty one.
test::WordBox FirstWordBox(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return w;
  }
  return test::WordBox{};
}

// Two paragraphs in Courier 12 and a heading in Courier 18 under them, in
// boxes of their own: the first paragraph set 1.5 and 2 times larger grows
// past its box, and what lies below goes down by the growth. Pushed only
// as far as the text reached, the heading stood against the second
// paragraph's last line (a gap of 17 points left 2), and the second
// paragraph is never held while the page below has room.
TEST_F(TextCommandsTest, AParagraphSetLargerPushesTheHeadingBelowKeepingItsGap) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november",
                         "oscar papa quebec romeo", "sierra tango uniform"};
  const float ys[] = {700, 685.6f, 671.2f, 630, 615.6f};
  std::string content;
  for (int k = 0; k < 5; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(ys[k]) + " Td (" + lines[k] + ") Tj ET\n";
  }
  content += "BT /F1 18 Tf 72 585 Td (Heading below) Tj ET\n";
  const std::string in = test::WriteTemp("paragraphs_heading.pdf", CourierPagePdf(content));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 23u);
  const test::WordBox sierra = FirstWordBox(before, "sierra"), heading = FirstWordBox(before, "Heading");
  const double gap = heading.yMin - sierra.yMax;
  ASSERT_GT(gap, 8);
  const ServerRun first = RunEditPage(in);
  const std::string oid = OidWithTopLeftAt(first.results, 72, 710, 12);
  ASSERT_FALSE(oid.empty()) << first.results;
  const int para_chars = 30 + 31 + 23 + 2;
  for (const char* size : {"18", "24"}) {
    SCOPED_TRACE(size);
    const std::string saved = TempPath("paragraphs_heading_set.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" +
            std::to_string(para_chars) + "\"><FontSize>" + size + "</FontSize></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    std::vector<std::string> want, got;
    for (const test::WordBox& w : before) want.push_back(w.text);
    for (const test::WordBox& w : after) got.push_back(w.text);
    ASSERT_EQ(got, want);  // nothing held, nothing lost
    const test::WordBox oscar = FirstWordBox(after, "oscar"), kilo = FirstWordBox(after, "kilo");
    const test::WordBox moved = FirstWordBox(after, "Heading"), last = FirstWordBox(after, "sierra");
    // The second paragraph under the first, the heading under it by the
    // gap it had, and pushed down by as much as the text grew.
    EXPECT_GT(oscar.yMin, kilo.yMax);
    EXPECT_NEAR(moved.yMin - last.yMax, gap, 1.0);
    EXPECT_NEAR(moved.yMin - heading.yMin, last.yMax - sierra.yMax, 1.0);
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// The same paragraphs with a block of three lines low on the page: set
// four times larger, the first paragraph needs more room than the page
// has below. What lies below goes down as far as the page allows and no
// further, still on the page, and the lines that cannot be shown are held
// and named.
TEST_F(TextCommandsTest, AParagraphGrownPastThePagesRoomPushesToItsFootAndNamesWhatIsHeld) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november",
                         "oscar papa quebec romeo", "sierra tango uniform", "victor whiskey xray",
                         "yankee zulu alpha", "bravo charlie delta"};
  const float ys[] = {700, 685.6f, 671.2f, 630, 615.6f, 100, 85.6f, 71.2f};
  std::string content;
  for (int k = 0; k < 8; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(ys[k]) + " Td (" + lines[k] + ") Tj ET\n";
  }
  const std::string in = test::WriteTemp("paragraphs_low_block.pdf", CourierPagePdf(content));
  const ServerRun first = RunEditPage(in);
  const std::string oid = OidWithTopLeftAt(first.results, 72, 710, 12);
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string saved = TempPath("paragraphs_low_block_set.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"86\"><FontSize>48</FontSize>"
          "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<std::string> held = DetailsStartingWith(r[2], {"Overset: "});
  ASSERT_EQ(held.size(), 1u) << run.results;
  EXPECT_NE(held[0].find("text box " + oid + " on page 1"), std::string::npos) << held[0];
  // The block's last line still on the page, moved down towards its foot.
  const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
  ASSERT_FALSE(after.empty());
  const test::WordBox last = after.back();
  EXPECT_EQ(last.text, "delta");
  EXPECT_LT(last.yMax, 792 - 2);
  EXPECT_GT(last.yMin, 792 - 71.2 - 12 + 20);
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// One page as pdftoppm draws it in gray at 72 dpi, a byte a pixel, rows
// from the top; no pixels when it cannot be drawn.
std::vector<unsigned char> GrayPixelsOfPage(const std::string& pdf, int page, int* width, int* height) {
  *width = *height = 0;
  const std::string base = pdf + ".p" + std::to_string(page);
  const std::string number = std::to_string(page);
  if (std::system(("pdftoppm -q -gray -r 72 -f " + number + " -l " + number + " -singlefile " + test::ShellQuote(pdf) +
                   " " + test::ShellQuote(base)).c_str()) != 0) {
    return {};
  }
  std::ifstream pgm(base + ".pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  pgm >> magic >> w >> h >> max;
  pgm.get();
  std::vector<unsigned char> pixels(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  pgm.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
  const bool read = magic == "P5" && bool(pgm);
  pgm.close();
  std::remove((base + ".pgm").c_str());
  if (!read) return {};
  *width = w;
  *height = h;
  return pixels;
}

// A heading in Helvetica 24 over the left of two columns of Courier, a
// line of 12 points and lines of 10 under it, each line drawn in a clip of
// its own (as typesetters write them), with blank room at the column's
// foot. Set 1.5 times larger, the heading shows whole and the left column
// goes down into the room, each line with its clip; the right column
// stays. The lines' clips, found below the heading and moving with them,
// were taken for clips the lines would leave: nothing moved, and the
// heading was hidden whole though the column had room for it. So it was
// where the column's box began 2.7 points over the heading's foot (its
// first line's ascenders over the heading's descenders): that box was
// taken for one beside the heading, not below it.
TEST_F(TextCommandsTest, AHeadingSetLargerPushesTheClippedLinesOfItsColumnIntoTheRoomBelow) {
  if (!ToolAvailable("pdftotext") || !ToolAvailable("pdftoppm")) GTEST_SKIP() << "poppler missing";
  setBeginEditFunction(nullptr);
  for (const int section : {678, 688}) {  // the baseline of "SECTION 1"
    SCOPED_TRACE(section);
    std::string content = "q 60 692 240 30 re W n BT /F2 24 Tf 72 700 Td (Article I) Tj ET Q\n"
                          "q 72 " + std::to_string(section - 3) + " 80 12 re W n BT /F1 12 Tf 72 " +
                          std::to_string(section) + " Td (SECTION 1) Tj ET Q\n";
    const char* left[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juli",
                          "kilo lima mike november osca", "papa quebec romeo sierra tang",
                          "uniform victor whiskey xray y"};
    for (int k = 0; k < 5; ++k) {
      const int y = section - 20 - 12 * k;
      content += "q 72 " + std::to_string(y - 3) + " 216 10 re W n BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" +
                 left[k] + ") Tj ET Q\n";
    }
    for (int k = 0; k < 30; ++k) {
      content += "BT /F1 12 Tf 324 " + std::to_string(700 - 14.4 * k) + " Td (right column line " + std::to_string(k) +
                 ") Tj ET\n";
    }
    const std::string in = test::WriteTemp(
        "heading_columns.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                       test::Stream(content), CourierFont(), HelveticaFont()}));
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    const ServerRun first = RunEditPage(in);
    const std::string oid = OidWithTopLeftAt(first.results, 72, 700 + 24 * 0.8, 6);
    ASSERT_FALSE(oid.empty()) << first.results;
    const std::string saved = TempPath("heading_columns_set.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"9\"><FontSize>36</FontSize>"
            "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_TRUE(DetailsStartingWith(r[2], {"Overset: "}).empty()) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const test::WordBox heading = FirstWordBox(after, "Article"), alpha = FirstWordBox(after, "Alpha");
    const test::WordBox uniform = FirstWordBox(after, "uniform");
    ASSERT_FALSE(heading.text.empty());
    ASSERT_FALSE(alpha.text.empty());
    EXPECT_GT(heading.yMax - heading.yMin, 24);  // 18.9 at 24 points
    // The column went down by the heading's growth, its lines' pitch kept,
    // and under the heading.
    const double moved = alpha.yMin - FirstWordBox(before, "Alpha").yMin;
    EXPECT_GT(moved, 4);
    EXPECT_NEAR(uniform.yMin - FirstWordBox(before, "uniform").yMin, moved, 0.05);
    EXPECT_NEAR(FirstWordBox(after, "SECTION").yMin - FirstWordBox(before, "SECTION").yMin, moved, 0.05);
    EXPECT_GE(FirstWordBox(after, "SECTION").yMin, heading.yMax - 0.5);
    EXPECT_DOUBLE_EQ(FirstWordBox(after, "right").yMin, FirstWordBox(before, "right").yMin);
    // Shown as placed: ink along the heading's middle and each moved line's,
    // which a clip left behind would have cut away.
    int width = 0, height = 0;
    const std::vector<unsigned char> pixels = GrayPixelsOfPage(saved, 1, &width, &height);
    ASSERT_EQ(width, 612);
    ASSERT_EQ(height, 792);
    auto inked = [&](const test::WordBox& w) {
      int n = 0;
      for (int y = int(w.yMin) + 1; y < int(w.yMax); ++y) {
        for (int x = int(w.xMin); x < int(w.xMax); ++x) n += pixels[size_t(y) * 612 + size_t(x)] < 128;
      }
      return n;
    };
    EXPECT_GT(inked(heading), 100);
    for (const char* word : {"SECTION", "Alpha", "foxtrot", "kilo", "papa", "uniform"}) {
      EXPECT_GT(inked(FirstWordBox(after, word)), 8) << word;
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A heading in Helvetica 24 in a box of its own over the left of two
// columns of Courier, set twice as large: one that fits the column's
// measure ("Article XI", 192 points in a column of 216) no longer fits its
// own box (166) and took two lines, pushing the column down by three
// lines' height; it now widens to the column under it and stays one line.
// One wider than the column ("Article XIV", 224 points) wraps as before.
TEST_F(TextCommandsTest, AHeadingSetLargerWidensToItsColumnBeforeItWraps) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* heading;
    bool one_line;
  } cases[] = {{"Article XI", true}, {"Article XIV", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    std::string content = std::string("q 60 692 240 30 re W n BT /F2 24 Tf 72 700 Td (") + c.heading + ") Tj ET Q\n" +
                          "q 72 675 80 12 re W n BT /F1 12 Tf 72 678 Td (SECTION 1) Tj ET Q\n";
    for (int k = 0; k < 5; ++k) {
      const int y = 658 - 12 * k;
      content += "q 72 " + std::to_string(y - 3) + " 216 10 re W n BT /F1 10 Tf 72 " + std::to_string(y) +
                 " Td (line " + std::to_string(k) + " of the left column text) Tj ET Q\n";
    }
    for (int k = 0; k < 30; ++k) {
      content += "BT /F1 12 Tf 324 " + std::to_string(700 - 14.4 * k) + " Td (right column line " +
                 std::to_string(k) + ") Tj ET\n";
    }
    const std::string in = test::WriteTemp(
        "heading_widens.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                       test::Stream(content), CourierFont(), HelveticaFont()}));
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    const std::string oid = FirstTextOid(RunEditPage(in).results);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("heading_widens_set.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100\"><FontSize>48</FontSize>"
            "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_TRUE(DetailsStartingWith(r[2], {"Overset: ", "Hidden: "}).empty()) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const std::string number = std::string(c.heading).substr(8);
    const test::WordBox article = FirstWordBox(after, "Article"), numeral = FirstWordBox(after, number);
    ASSERT_FALSE(article.text.empty());
    ASSERT_FALSE(numeral.text.empty());
    const double moved = FirstWordBox(after, "SECTION").yMin - FirstWordBox(before, "SECTION").yMin;
    if (c.one_line) {
      EXPECT_NEAR(numeral.yMax, article.yMax, 0.5) << "the heading wrapped";
      EXPECT_GT(numeral.xMin, article.xMax);
      EXPECT_LE(numeral.xMax, 288.5) << "within the column";
      EXPECT_LT(moved, 30) << "pushed by one grown line";
    } else {
      EXPECT_GT(numeral.yMin, article.yMax - 1) << "wrapped under the heading's first word";
      EXPECT_GT(moved, 60);
    }
    // The column went down under the heading, the right column stayed.
    EXPECT_GE(FirstWordBox(after, "SECTION").yMin, numeral.yMax - 2);
    EXPECT_DOUBLE_EQ(FirstWordBox(after, "right").yMin, FirstWordBox(before, "right").yMin);
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A title centred over a paragraph in a box of one line no wider than its
// text, set 1.5 times larger: it stays one line about the page's middle,
// widened into the free room beside it, and the paragraph goes down by the
// title's growth. Wrapped in its frame, the title's second word stood
// under its first at the frame's left edge, no longer centred.
TEST_F(TextCommandsTest, ACentredTitleSetLargerStaysOneLineAboutItsMiddle) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  // 18 glyphs of Courier 18, 194.4 points wide, about x 306.
  std::string content = "BT /F1 18 Tf 208.8 720 Td (Project Title Here) Tj ET\n";
  const char* lines[] = {"Alpha bravo charlie delta echo foxtrot", "golf hotel india juliet kilo lima mike",
                         "november oscar papa quebec romeo"};
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(690 - 14.4 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  const std::string in = test::WriteTemp("centred_title.pdf", CourierPagePdf(content));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const ServerRun first = RunEditPage(in);
  const std::string oid = OidWithTopLeftAt(first.results, 208.8, 735, 10);
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string saved = TempPath("centred_title_set.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"18\"><FontSize>27</FontSize>"
          "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
  ASSERT_EQ(after.size(), before.size());
  const test::WordBox project = FirstWordBox(after, "Project"), here = FirstWordBox(after, "Here");
  EXPECT_NEAR(here.yMin, project.yMin, 0.5);  // one line
  EXPECT_NEAR((project.xMin + here.xMax) / 2, 306, 1.0);
  EXPECT_GT(here.xMax - project.xMin, 280);  // set at 27 points, 291.6 wide
  const test::WordBox alpha = FirstWordBox(after, "Alpha"), was_alpha = FirstWordBox(before, "Alpha");
  const double gap = was_alpha.yMin - FirstWordBox(before, "Here").yMax;
  EXPECT_NEAR(alpha.yMin - here.yMax, gap, 1.0);
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// The numbers of a transcript's margin, 1 to 8 in Courier 12 down the
// left of the page, 25.8 points apart, beside a paragraph of three lines
// and one of two after it. Text deleted from the end of the first line
// into the next joins the two: the paragraph gives up a line and the one
// after it moves up, while every number stays where it stood. The second
// paragraph's last line took its number along as its list label, onto the
// number above ("5" over "4"), with OK.
TEST_F(ServerTest, ADeletionAcrossALineEndLeavesTheMarginNumbersWhereTheyStand) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const char* lines[] = {"The court heard the argument of the ", "counsel for the petitioner and the ", "respondent. ",
                         "    Counsel for the respondent was ", "heard at length after that hour. "};
  std::string content;
  for (int i = 1; i <= 8; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "BT /F1 1 Tf 12 0 0 12 97.2 %.1f Tm (%d) Tj ET\n", 714.6 - 25.8 * (i - 1), i);
    content += line;
  }
  for (int i = 0; i < 5; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "BT /F1 12 Tf 1 0 0 1 126 %.1f Tm (%s) Tj ET\n", 714.6 - 25.8 * i, lines[i]);
    content += line;
  }
  const std::string doc = test::WriteTemp("margin_numbers.pdf", CourierPagePdf(content));
  const std::string saved = TempPath("margin_numbers_deleted.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  // "the" at the first line's end, picked where it is shown.
  const ServerRun picked = Run(Commands(edit + "<Command Name=\"Text Sel From Points\" PageNum=\"0\">"
                                               "<Point><X>359</X><Y>717</Y></Point><Point><X>376</X><Y>717</Y></Point>"
                                               "</Command>",
                                        doc));
  XmlTree picked_root = ParseResults(picked.results);
  ezxml_t sel = ezxml_child(Results(picked_root.get()).back(), "TextSelection");
  ASSERT_TRUE(sel) << picked.results;
  ASSERT_STREQ(ezxml_attr(sel, "GlyphCount"), "3") << picked.results;
  const std::string oid = ezxml_attr(sel, "OID"), pos = ezxml_attr(sel, "Pos");
  // "the " and the next line's "counsel for ".
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"" + pos +
                                                     "\" GlyphCount=\"16\"/><Command Name=\"SavePDF\"><File>" + saved +
                                                     "</File></Command>",
                                                 doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> before = PdfWordBoxes(doc), after = PdfWordBoxes(saved);
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    const test::WordBox was = FirstWordBox(before, std::to_string(i)), now = FirstWordBox(after, std::to_string(i));
    ASSERT_FALSE(now.text.empty());
    EXPECT_NEAR(now.xMin, was.xMin, 0.05);
    EXPECT_NEAR(now.yMin, was.yMin, 0.05);
  }
  // The joined text reads on; the paragraph after it came up a line.
  const std::string text = Words(test::PdfText(saved));
  EXPECT_NE(text.find("argument of the 2 petitioner and the respondent."), std::string::npos) << text;
  EXPECT_EQ(text.find("counsel for the"), std::string::npos) << text;
  EXPECT_NEAR(FirstWordBox(after, "Counsel").yMin, FirstWordBox(before, "respondent.").yMin, 0.5);
  std::remove(doc.c_str());
  std::remove(saved.c_str());
}

// The transcript's seventh row: "ALEXANDRE MIRZAYANCE." ends the paragraph
// that "v. : No. 07-1315" starts, and a ":" of its own stands beside it in
// the colon column, with the row of dashes under them. Deleting from the
// end of "07-1315" into "ALEXANDRE" joins the two lines; the ":" and the
// dashes keep their rows, and so do the margin's "7" and "8". The reflow
// moved them up a row, the ":" over the joined "MIRZAYANCE." and the "8"
// over the "7", with OK. The sixth row's own columns ("v.", its ":" and
// "No.") go with the join, set as one line of words: the result names the
// row instead of OK.
TEST_F(ServerTest, ADeletionAcrossATranscriptLineEndKeepsTheTextBesideInItsRow) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("plumber-scotus-transcript-p1.pdf");
  const std::string saved = TempPath("transcript_deleted.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  // The last "5" of "07-1315", on the sixth row.
  const ServerRun picked = Run(Commands(edit + "<Command Name=\"Text Sel From Points\" PageNum=\"0\">"
                                               "<Point><X>466</X><Y>590</Y></Point><Point><X>470</X><Y>590</Y></Point>"
                                               "</Command>",
                                        in));
  XmlTree picked_root = ParseResults(picked.results);
  ezxml_t sel = ezxml_child(Results(picked_root.get()).back(), "TextSelection");
  ASSERT_TRUE(sel) << picked.results;
  const std::string oid = ezxml_attr(sel, "OID"), pos = ezxml_attr(sel, "Pos");
  // "5", the space, the line's end and "ALE".
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"" + pos +
                                                     "\" GlyphCount=\"6\"/><Command Name=\"SavePDF\"><File>" + saved +
                                                     "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail").rfind("Page 1: \"5 ALE\" deleted across the table row \"v. : No. 07-1315\"", 0), 0u)
      << run.results;
  const std::vector<test::WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(saved);
  EXPECT_NE(Words(test::PdfText(saved)).find("07-131XANDRE MIRZAYANCE."), std::string::npos) << run.results;
  // Rows from the page's top: the sixth at 196.9, the seventh 222.7, the
  // eighth 248.5.
  auto at = [](const std::vector<test::WordBox>& words, const std::string& text, double x, double top) {
    for (const test::WordBox& w : words) {
      if (w.text == text && std::fabs(w.xMin - x) < 0.05 && std::fabs(w.yMin - top) < 0.05) return true;
    }
    return false;
  };
  for (const char* n : {"6", "7", "8", "9"}) {
    SCOPED_TRACE(n);
    const test::WordBox was = FirstWordBox(before, n);
    EXPECT_TRUE(at(after, n, was.xMin, was.yMin));
  }
  EXPECT_TRUE(at(after, ":", 370.8, 222.73)) << "the seventh row's colon left its row";
  EXPECT_TRUE(at(after, "x", 370.8, 248.53)) << "the dashes left their row";
  // Nothing else stands on the joined line's row over its words.
  const test::WordBox joined = FirstWordBox(after, "MIRZAYANCE.");
  ASSERT_FALSE(joined.text.empty());
  for (const test::WordBox& w : after) {
    if (w.text == "MIRZAYANCE." || std::fabs(w.yMin - joined.yMin) > 1) continue;
    EXPECT_FALSE(w.xMin < joined.xMax && w.xMax > joined.xMin) << w.text << " over the joined line";
  }
  std::remove(saved.c_str());
}

// A listing whose lines start with their numbers ("10  alpha = first +
// 1;", "11  beta ..."), read as lines of one box ended by line breaks.
// Deleting the first line's end alone joins the next line, number and
// all, to it ("1;11  beta"): the result names the number and the page
// rather than OK. A deletion that takes the number too, or one in lines
// whose leading numbers do not run in order, is no such loss.
TEST_F(ServerTest, ALineEndDeletedBeforeANumberedLineSaysTheNumberWentIntoTheText) {
  const struct {
    const char* what;
    std::array<const char*, 3> lines;
    int pos, count;
    const char* number;  // named in the warning; null: OK
  } cases[] = {
      {"the line end alone", {"10  alpha = first + 1;", "11  beta = alpha * 2;", "12  gamma = beta - 3;"}, 22, 1, "11"},
      {"the line end and the number after it",
       {"10  alpha = first + 1;", "11  beta = alpha * 2;", "12  gamma = beta - 3;"}, 22, 5, nullptr},
      {"numbers out of order", {"10  apples in a box;", "25  pears in a box;", "3  plums in a box;"}, 20, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content;
    for (int i = 0; i < 3; ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "BT /F1 12 Tf 1 0 0 1 72 %.1f Tm (%s) Tj ET\n", 700 - 14.4 * i, c.lines[i]);
      content += line;
    }
    const std::string doc = test::WriteTemp("numbered_listing.pdf", CourierPagePdf(content));
    const std::vector<std::string> oids =
        TextBoxOids(RunEditPage(doc).results);
    ASSERT_EQ(oids.size(), 1u);
    const std::string at = "OID=\"" + oids[0] + "\" Pos=\"" + std::to_string(c.pos) + "\"";
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Delete Text\" " + at + " GlyphCount=\"" +
                                                       std::to_string(c.count) + "\"/>"
                                                   "<Command Name=\"Copy Text\" OID=\"" + oids[0] +
                                                       "\" Pos=\"0\" GlyphCount=\"200\"/>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The line ends where asked: the first line's end went.
    EXPECT_EQ(Words(ChildText(r[3], "Text")).find(c.lines[0]), std::string::npos) << run.results;
    if (c.number) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail"), std::string("Page 1: the line number \"") + c.number +
                                               "\" no longer starts its line, set into the running text")
          << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(doc.c_str());
  }
}

// A figure of a ruled table the file drew after a space at its box's
// left, 55 points on (the last cell of a row, "226.8", between the rules at
// x 458 and 512): set in its own size or half of it, it stays where it
// stood; set in twice its size it no longer fits its cell, and the result
// says so. Set from the space's own width, it jumped over the rule into the
// cell beside, at any size, with the result OK.
TEST_F(TextCommandsTest, AResizedFigureStaysInItsTableCell) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("tabula-eu-002.pdf");
  const ServerRun first = RunEditPage(in);
  // The box of the figure: the smallest whose frame holds the point (485, 500).
  std::string oid;
  {
    XmlTree root = ParseResults(first.results);
    float smallest = 1e30f;
    for (ezxml_t o : PageObjects(Results(root.get()).back())) {
      if (!AttrIs(o, "Subtype", "Text")) continue;
      float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
      for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
        const float x = std::strtof(ezxml_attr(p, "X"), nullptr), y = std::strtof(ezxml_attr(p, "Y"), nullptr);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      if (x0 < 485 && x1 > 485 && y0 < 500 && y1 > 500 && (x1 - x0) * (y1 - y0) < smallest) {
        smallest = (x1 - x0) * (y1 - y0);
        oid = ezxml_attr(o, "OID");
      }
    }
  }
  ASSERT_FALSE(oid.empty()) << first.results;
  const test::WordBox before = FirstWordBox(test::PdfWordBoxes(in), "226.8");
  ASSERT_NEAR(before.xMin, 480.67, 0.5);
  const struct {
    const char* size;
    bool fits;
  } cases[] = {{"11.04", true}, {"5.52", true}, {"22.08", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string saved = TempPath("cell_figure.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>" + c.size +
                                                       "</FontSize></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const test::WordBox after = FirstWordBox(test::PdfWordBoxes(saved), "226.8");
    ASSERT_FALSE(after.text.empty());
    // Its start stays, less what the space before it grew by.
    EXPECT_NEAR(after.xMin, before.xMin, 3) << run.results;
    if (c.fits) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_LT(after.xMax, 512);
    } else {
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail").rfind("Overflow: ", 0), 0u) << run.results;
    }
    std::remove(saved.c_str());
  }
}

// A table's heading row, its cells set apart by position after a space
// each ("Q1 Q2 Q3 Q4 Total", columns 72 points apart), as the import reads
// the page (each row a paragraph of one line), and as one box made of the
// whole page reads it (a line of one paragraph of the page's lines, the
// table's rows among them): a letter typed before "Q2" leaves the later
// columns where they stood, and the rows under it as they stood, with OK
// (read as one box, the letter goes with the first cell's text into the
// clip about that cell, and the answer names it hidden there).
// Read as a line of the page's paragraph, the paragraph was set again as
// running text, every gap closed to one space, so the rows ran together
// (Q3 moved from 344 to 192), with a warning that the columns were lost.
TEST_F(TextCommandsTest, TypingInATableRowKeepsItsColumns) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("tabula-eu-002.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  // Read as a line of the page's one paragraph too, the row's first cell
  // ("Q1", set past a blank at the line's start) keeps its place (laid out
  // again, it went to the line's start, under a warning).
  const struct {
    const char* what;
    int32_t (*begin)(YZVPage*);
  } reads[] = {{"as the import reads it", nullptr}, {"as one box of the page", OneTextBox}};
  for (const auto& read : reads) {
    SCOPED_TRACE(read.what);
    setBeginEditFunction(read.begin);
    const ServerRun picked = Run(Commands(edit + "<Command Name=\"Text Sel From Points\" PageNum=\"0\">"
                                                 "<Point><X>273</X><Y>620</Y></Point><Point><X>279</X><Y>620</Y></Point></Command>",
                                          in));
    XmlTree picked_root = ParseResults(picked.results);
    ezxml_t sel = ezxml_child(Results(picked_root.get()).back(), "TextSelection");
    ASSERT_TRUE(sel) << picked.results;
    const std::string oid = ezxml_attr(sel, "OID"), pos = ezxml_attr(sel, "Pos");
    const std::string saved = TempPath("table_row.pdf");
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + pos +
                                                       "\"><Text>x</Text></Command><Command Name=\"SavePDF\"><File>" + saved +
                                                       "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    if (read.begin) {
      // Typed after the first cell's last letter, the "x" is written with
      // that cell's text, within the clip the file drew about it, which
      // cuts it away: the answer names the line rather than OK.
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
      EXPECT_NE(run.results.find("Hidden: 1 line of the text box " + oid + " on page 1 lies past the clipping"),
                std::string::npos)
          << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    EXPECT_NEAR(FirstWordBox(after, "Q1").xMin, FirstWordBox(before, "Q1").xMin, 0.05) << run.results;
    // The heading's later cells, and the cells of the rows under it.
    for (const char* word : {"Q3", "Q4", "Total", "2004", "34.7", "36.2", "44.5", "51.3", "166.7"}) {
      SCOPED_TRACE(word);
      ASSERT_FALSE(FirstWordBox(after, word).text.empty());
      EXPECT_NEAR(FirstWordBox(after, word).xMin, FirstWordBox(before, word).xMin, 0.05) << run.results;
      EXPECT_NEAR(FirstWordBox(after, word).yMin, FirstWordBox(before, word).yMin, 0.05) << run.results;
    }
    std::remove(saved.c_str());
  }
}

// The page read as one box (its body text, the table's caption and rows,
// and the lines under it, lines of one paragraph). Typing in the caption
// ("Table 3 - European ABCP issuance"), a line of running text, sets the
// caption anew alone: the rows, the body text over them (blank lines at
// the page's top among it) and the lines under them stay as the page set
// them, each row's cells at their columns; text that wraps the caption
// onto a second line moves the rows and the lines under them down by that
// line, whole. The page's lines were set anew as one run of running text
// from the top: the body text went up into the blank lines and the rows
// up 82 points with it, with a warning.
TEST_F(TextCommandsTest, TypingInATableCaptionReadWithItsRowsLeavesTheRowsWhereTheyStood) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("tabula-eu-002.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const ServerRun picked = Run(Commands(edit + "<Command Name=\"Text Sel From Points\" PageNum=\"0\">"
                                               "<Point><X>130</X><Y>646</Y></Point><Point><X>135</X><Y>646</Y></Point></Command>",
                                        in));
  XmlTree picked_root = ParseResults(picked.results);
  ezxml_t sel = ezxml_child(Results(picked_root.get()).back(), "TextSelection");
  ASSERT_TRUE(sel) << picked.results;
  const std::string oid = ezxml_attr(sel, "OID"), pos = ezxml_attr(sel, "Pos");
  const std::string saved = TempPath("table_caption.pdf");
  const struct {
    const char* what;
    const char* typed;
    bool wraps;
  } cases[] = {
      {"a letter", "x", false},
      {"text past the caption's measure",
       "xx and a good many more words typed into the caption so that it runs over onto a second line of its own", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + pos +
                                                       "\"><Text>" + c.typed + "</Text></Command><Command Name=\"SavePDF\"><File>" +
                                                       saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      EXPECT_EQ(std::string(d->txt).find("table row"), std::string::npos) << d->txt;
    }
    // Set a line longer, it runs past the chart under the table: only that
    // is told.
    if (!c.wraps) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    // The body text over the caption where it stood; the rows and the
    // lines under them each down by the caption's new line, or not at all.
    for (const char* word : {"155.", "Firstly,", "product."}) {
      SCOPED_TRACE(word);
      ASSERT_FALSE(FirstWordBox(after, word).text.empty());
      EXPECT_NEAR(FirstWordBox(after, word).xMin, FirstWordBox(before, word).xMin, 0.05);
      EXPECT_NEAR(FirstWordBox(after, word).yMin, FirstWordBox(before, word).yMin, 0.05);
    }
    const double down = FirstWordBox(after, "Q1").yMin - FirstWordBox(before, "Q1").yMin;
    if (c.wraps) {
      EXPECT_GT(down, 10);
      EXPECT_LT(down, 16);
    } else {
      EXPECT_NEAR(down, 0, 0.05);
    }
    for (const char* word : {"Q1", "Q3", "Total", "2004", "34.7", "44.5", "166.7", "2007", "186.1", "633.9", "2008",
                             "226.8", "Dealogic,", "Chart", "156."}) {
      SCOPED_TRACE(word);
      ASSERT_FALSE(FirstWordBox(after, word).text.empty());
      EXPECT_NEAR(FirstWordBox(after, word).xMin, FirstWordBox(before, word).xMin, 0.05);
      EXPECT_NEAR(FirstWordBox(after, word).yMin - FirstWordBox(before, word).yMin, down, 0.05);
    }
  }
  std::remove(saved.c_str());
}

// The words of a box as the engine reads them ("Dump Text Box" of its
// "Edit Page"), each with the page place of its first character.
struct EngineWord {
  std::string text;
  double x = 0, y = 0;
};

std::vector<EngineWord> EngineWordsOf(ezxml_t dump) {
  std::vector<EngineWord> out;
  ezxml_t box = ezxml_child(dump, "TextBox");
  for (ezxml_t line = box ? ezxml_child(box, "Line") : nullptr; line; line = line->next) {
    double y = 0;
    bool open = false;
    for (ezxml_t uc = ezxml_child(line, "UC"); uc; uc = uc->next) {
      std::istringstream fields(uc->txt ? uc->txt : "");
      long code = 0;
      std::string x, y_text;
      fields >> code >> x >> y_text;
      // A "*" repeats the value before it.
      if (y_text != "*" && !y_text.empty()) y = std::strtod(y_text.c_str(), nullptr);
      if (code <= 32 || (code >= 0xE000 && code <= 0xF8FF)) {
        open = false;
        continue;
      }
      if (!open) out.push_back(EngineWord{"", std::strtod(x.c_str(), nullptr), y});
      open = true;
      out.back().text += char(code < 128 ? code : '?');
    }
  }
  return out;
}

// The words of the page's one box as the engine reads the file again.
std::vector<EngineWord> EngineWords(ServerTest& test, const std::function<ServerRun(const std::string&)>& run,
                                 const std::string& file) {
  const ServerRun read = run(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                      "<Command Name='Dump Text Box' OID='A-B'/>",
                                      file));
  XmlTree root = ParseResults(read.results);
  const auto r = Results(root.get());
  if (r.size() != 3u) {
    ADD_FAILURE() << read.results;
    return {};
  }
  return EngineWordsOf(r[2]);
}

// A table's caption, three rows of three cells parted by wide gaps of the
// TJ array alone, and a paragraph of two running lines under them, 12
// points apart in one text object: the box reads them as one paragraph of
// six lines. An edit beside the rows leaves each row a line of its own,
// its cells at their columns (as the engine reads the saved file again),
// moved down or up only by the lines the edit gained or gave up: typing in
// the caption, or a deletion joining the two running lines. The
// paragraph was set again as running text and the rows ran together into
// the lines about them, with OK. A deletion that takes part of a row
// (across the caption's end and the row's start, or across a gap between
// cells) names the row instead of OK; the other rows still keep their
// cells.
TEST_F(TextCommandsTest, EditsBesideTableRowsReadWithTheirCaptionKeepTheRowsCells) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp(
      "caption_rows.pdf", CourierPagePdf("BT /F1 10 Tf 72 700 Td 12 TL (Table 1 - Quarterly figures by region) Tj T* "
                                         "[(North) -6000 (12.5) -6000 (14.0)] TJ T* "
                                         "[(South) -6000 (8.25) -6000 (9.75)] TJ T* "
                                         "[(East) -6000 (31.0) -6000 (29.5)] TJ T* "
                                         "(The figures above are given in millions and the running text) Tj T* "
                                         "(goes on below the table for two more lines of words here.) Tj ET\n"));
  const auto run = [this](const std::string& xml) { return Run(xml); };
  const std::vector<EngineWord> before = EngineWords(*this, run, in);
  ASSERT_EQ(before.size(), 39u);
  const std::string saved = TempPath("caption_rows_edited.pdf");
  // Characters: the caption from 0 ("region" from 31), the rows from 37
  // ("North", "12.5" from 43, "14.0" from 48), 52 ("South") and 67
  // ("East"), the running lines from 81 ("running" from 129) and 141.
  const auto insert = [](int pos, const std::string& text) {
    return "<Command Name='Insert Text' OID='A-B' Pos='" + std::to_string(pos) + "'><Text>" + text + "</Text></Command>";
  };
  const auto remove = [](int pos, int count) {
    return "<Command Name='Delete Text' OID='A-B' Pos='" + std::to_string(pos) + "' GlyphCount='" +
           std::to_string(count) + "'/>";
  };
  const struct {
    const char* what;
    std::string command;
    const char* told;  // the warning's start; null: OK
    // The rows that keep their cells, by their first words, and how far
    // each went down (page y, so up is positive).
    std::vector<std::pair<const char*, double>> rows;
    const char* joined;  // the text the saved page reads with the edit
  } cases[] = {
      {"a word typed in the caption", insert(8, "Yearly "), nullptr, {{"North", 0}, {"South", 0}, {"East", 0}},
       "Table 1 Yearly - Quarterly"},
      {"text typed in the caption past its measure", insert(31, "and by quarter for the last three years of trading "),
       nullptr, {{"North", -12}, {"South", -12}, {"East", -12}}, "years of trading region"},
      {"a deletion joining the two running lines", remove(129, 17), nullptr,
       {{"North", 0}, {"South", 0}, {"East", 0}}, "and the on below the table"},
      {"a deletion across the caption's end and a row's start", remove(31, 9),
       "Page 1: \"regionNor\" deleted across the table row \"North 12.5 14.0\"", {{"South", 12}, {"East", 12}},
       "figures by th"},
      {"a deletion across a gap between a row's cells", remove(40, 4),
       "Page 1: \"th 1\" deleted in a table row took in the gap between two of its cells, joining \"North\" and "
       "\"12.5\"",
       {{"South", 0}, {"East", 0}}, "Nor2.5"},
  };
  const std::vector<std::pair<const char*, std::vector<const char*>>> cells = {
      {"North", {"North", "12.5", "14.0"}}, {"South", {"South", "8.25", "9.75"}}, {"East", {"East", "31.0", "29.5"}}};
  const auto find = [](const std::vector<EngineWord>& words, const std::string& text) {
    return std::find_if(words.begin(), words.end(), [&](const EngineWord& w) { return w.text == text; });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [edited, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + c.command +
                                                          "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                      in));
    ASSERT_EQ(edited.status, 0) << edited.results;
    ASSERT_EQ(r.size(), 4u) << edited.results;
    if (c.told) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << edited.results;
      EXPECT_EQ(ChildText(r[2], "Detail").rfind(c.told, 0), 0u) << edited.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << edited.results;
    }
    EXPECT_NE(Words(test::PdfText(saved)).find(c.joined), std::string::npos) << test::PdfText(saved);
    const std::vector<EngineWord> after = EngineWords(*this, run, saved);
    for (const auto& [head, up] : c.rows) {
      const auto row = std::find_if(cells.begin(), cells.end(), [&](const auto& e) { return std::string(e.first) == head; });
      ASSERT_NE(row, cells.end());
      for (const char* word : row->second) {
        SCOPED_TRACE(word);
        const auto was = find(before, word), now = find(after, word);
        ASSERT_NE(was, before.end());
        ASSERT_NE(now, after.end()) << edited.results;
        EXPECT_NEAR(now->x, was->x, 0.05) << edited.results;
        EXPECT_NEAR(now->y, was->y + up, 0.05) << edited.results;
      }
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// The caption, rows and running lines of one paragraph (as above). A
// deletion from inside one row into the next names both rows it cut and
// changes only the lines it took in: the running lines after them keep
// their breaks, each word where it stood across the page, moved up by
// the line the joined rows gave up; where the joined text no longer fits
// its line and wraps, the lines after it stay down by that line. Set on
// with the joined text, the running lines after were all broken anew.
TEST_F(TextCommandsTest, ADeletionAcrossTableRowsLeavesTheRunningLinesAfterThemAsTheyBroke) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp(
      "rows_then_text.pdf", CourierPagePdf("BT /F1 10 Tf 72 700 Td 12 TL (Table 1 - Quarterly figures by region) Tj T* "
                                           "[(North) -6000 (12.5) -6000 (14.0)] TJ T* "
                                           "[(South) -6000 (8.25) -6000 (9.75)] TJ T* "
                                           "[(East) -6000 (31.0) -6000 (29.5)] TJ T* "
                                           "(The figures above are given in millions and the running text) Tj T* "
                                           "(goes on below the table for two more lines of words here.) Tj ET\n"));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const std::string saved = TempPath("rows_then_text_edited.pdf");
  // "South" from 52 (".25" from 59), "East" from 67, the running lines from
  // 81 ("figures" from 85) and 141.
  const struct {
    const char* what;
    int pos, count;
    std::vector<const char*> cut;  // the rows named, by their first words
    double up;                     // how far the lines after went up (page y)
    const char* joined;            // the joined text as the saved page reads it
  } cases[] = {
      {"from inside one row into the next", 60, 10, {"South", "East"}, 12, "South 8.t 31.0 29.5"},
      {"from inside a row into the running line after it", 73, 11, {"East"}, 0, "East 3 figures above"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Delete Text' OID='A-B' Pos='" + std::to_string(c.pos) +
                                                       "' GlyphCount='" + std::to_string(c.count) + "'/><Command Name='SavePDF'><File>" +
                                                       saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    std::vector<std::string> told;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) told.push_back(d->txt ? d->txt : "");
    ASSERT_EQ(told.size(), c.cut.size()) << run.results;
    for (size_t k = 0; k < c.cut.size(); ++k) {
      EXPECT_NE(told[k].find(std::string("deleted across the table row \"") + c.cut[k]), std::string::npos) << told[k];
    }
    const std::string text = Words(test::PdfText(saved));
    EXPECT_NE(text.find(c.joined), std::string::npos) << text;
    // The last running line, every word of it, and the rows above the cut.
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    for (const char* word : {"goes", "on", "below", "table", "for", "two", "more", "lines", "words", "here."}) {
      SCOPED_TRACE(word);
      const test::WordBox& was = FirstWordBox(before, word);
      const test::WordBox& now = FirstWordBox(after, word);
      ASSERT_FALSE(now.text.empty()) << text;
      EXPECT_NEAR(now.xMin, was.xMin, 0.05) << text;
      EXPECT_NEAR(now.yMin, was.yMin - c.up, 0.05) << text;
    }
    for (const char* word : {"Table", "North", "12.5", "14.0"}) {
      SCOPED_TRACE(word);
      EXPECT_NEAR(FirstWordBox(after, word).xMin, FirstWordBox(before, word).xMin, 0.05) << text;
      EXPECT_NEAR(FirstWordBox(after, word).yMin, FirstWordBox(before, word).yMin, 0.05) << text;
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A row of three cells, the middle one holding a column of its own ("2
// Year", a gap of 12 points, "7 Year"; cells stand 60 points apart). A
// letter deleted before the cell's own gap, or typed there, leaves the
// cell's own column and the last cell where they stood, with OK, and the
// typed letter deleted again, as its Insert Undo tells, gives back the
// whole row. Set anew, the cell's gap closed; kept again as a tab, the
// blank it replaced was given up twice and the last cell went 12 points
// left of its column under a warning.
TEST_F(TextCommandsTest, AnEditBeforeACellsOwnGapKeepsItsColumnAndTheCellsAfter) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp(
      "own_gap_row.pdf", CourierPagePdf("BT /F1 10 Tf 72 700 Td [(Alpha) -6000 (2 Year) -1200 (7 Year) -6000 (Delta)] TJ ET\n"));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 6u);
  const std::string saved = TempPath("own_gap_row_edited.pdf");
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const std::string save = "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>";
  // "Alpha" from 0, "2" at 6, "Year" from 8, "7" at 13, "Year" from 15,
  // "Delta" from 20.
  const struct {
    const char* what;
    std::string command;
    const char* word;  // the edited word as it reads after
  } cases[] = {
      {"a letter deleted", "<Command Name='Delete Text' OID='A-B' Pos='8' GlyphCount='1'/>", "ear"},
      {"a letter typed", "<Command Name='Insert Text' OID='A-B' Pos='9'><Text>x</Text></Command>", "Yxear"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_EQ(after.size(), 6u) << run.results;
    EXPECT_EQ(after[2].text, c.word);
    for (size_t k : {0u, 1u, 2u, 3u, 4u, 5u}) {
      if (k == 2) continue;
      SCOPED_TRACE(before[k].text);
      EXPECT_EQ(after[k].text, before[k].text);
      EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05) << run.results;
      EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05) << run.results;
    }
  }
  // Typed, then taken out again as the typing's Insert Undo tells: one
  // step gives back the row, every cell and the cell's own column.
  const ServerRun typed = Run(Commands(edit + "<Command Name='Insert Text' OID='A-B' Pos='9'><Text>x</Text></Command>"
                                              "<Command Name='Insert Undo' OID='A-B' Pos='9' GlyphCount='1'/>",
                                       in));
  XmlTree typed_root = ParseResults(typed.results);
  ezxml_t undo = ezxml_child(Results(typed_root.get()).back(), "OutputUndo");
  ASSERT_NE(undo, nullptr) << typed.results;
  const auto [undone, undone_root, u] = RunParsed(Commands(edit + "<Command Name='Insert Text' OID='A-B' Pos='9'><Text>x</Text></Command>" +
                                                               "<Command Name='Delete Text' OID='" + ezxml_attr(undo, "OID") + "' Pos='" +
                                                               ezxml_attr(undo, "Pos") + "' GlyphCount='" + ezxml_attr(undo, "GlyphCount") +
                                                               "'/>" + save,
                                                           in));
  ASSERT_EQ(u.size(), 5u) << undone.results;
  EXPECT_EQ(Statuses(u[3]), std::vector<std::string>{"OK"}) << undone.results;
  const std::vector<test::WordBox> again = test::PdfWordBoxes(saved);
  ASSERT_EQ(again.size(), 6u) << undone.results;
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(before[k].text);
    EXPECT_EQ(again[k].text, before[k].text);
    EXPECT_NEAR(again[k].xMin, before[k].xMin, 0.05) << undone.results;
    EXPECT_NEAR(again[k].yMin, before[k].yMin, 0.05) << undone.results;
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A box of one line, three figures 1.9 ems apart (a crime table's columns
// of changes set closer than two ems, each box one row): no word space is
// that wide in a line set alone. A digit deleted from a figure leaves the
// figures after it where they stood, with OK; set anew, the gaps closed to
// spaces and the figures after went 13 and 26 points left.
TEST_F(TextCommandsTest, AnEditInALineSetAloneKeepsAFigureAnEmOrMoreAway) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp(
      "near_figures.pdf", CourierPagePdf("BT /F1 10 Tf 72 700 Td [(-25.0) -1900 (-14.3) -1900 (7.5)] TJ ET\n"));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 3u);
  const std::string saved = TempPath("near_figures_edited.pdf");
  // "-25.0" from 0, a gap's blank, "-14.3" from 6.
  const struct {
    const char* what;
    std::string command;
    const char* word;
  } cases[] = {
      {"a digit deleted", "<Command Name='Delete Text' OID='A-B' Pos='1' GlyphCount='1'/>", "-5.0"},
      {"a digit of the middle figure deleted", "<Command Name='Delete Text' OID='A-B' Pos='7' GlyphCount='1'/>", "-4.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_EQ(after.size(), 3u) << run.results;
    EXPECT_NE(std::find_if(after.begin(), after.end(), [&](const test::WordBox& w) { return w.text == c.word; }),
              after.end());
    for (size_t k = 0; k < 3; ++k) {
      if (after[k].text == c.word) continue;
      SCOPED_TRACE(before[k].text);
      EXPECT_EQ(after[k].text, before[k].text);
      EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05) << run.results;
      EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05) << run.results;
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A census table's row as the import reads it, one box of one line set
// past a blank at its start: "Severe disability", a leader and "34,947"
// under two ems after it. A letter typed into the label leaves the figure
// where it stood, with no warning of the row; deleted again, the row is as
// it stood, the label too. Read as one run of words, the typing pushed the
// figure on into its column's gap; once the figure was kept, the deletion
// set the label anew past the line's leading blank, 1.2 points short of
// where it stood.
TEST_F(TextCommandsTest, TypingInALeaderRowsLabelAndDeletingItAgainGivesTheRowBack) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("tabula-us-001.pdf");
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const auto [oid, pos] = CensusRowChar(in, "96", "98");
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("leader_row_typed.pdf");
  const std::string typed = "<Command Name='Insert Text' OID='" + oid + "' Pos='" + pos + "'><Text>n</Text></Command>";
  const std::string save = "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>";
  const std::vector<test::WordBox> before = CensusRow(test::PdfWordBoxes(in));
  ASSERT_GE(before.size(), 12u);
  {
    const auto [run, root, r] = RunParsed(Commands(edit + typed + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      EXPECT_EQ(std::string(d->txt).find("table row"), std::string::npos) << d->txt;
    }
    const std::vector<test::WordBox> after = CensusRow(test::PdfWordBoxes(saved));
    for (const char* word : {"Severe", "34,947", "601", "38,284"}) {
      SCOPED_TRACE(word);
      ASSERT_FALSE(FirstWordBox(after, word).text.empty()) << run.results;
      EXPECT_NEAR(FirstWordBox(after, word).xMin, FirstWordBox(before, word).xMin, 0.05) << run.results;
    }
  }
  const auto [run, root, r] = RunParsed(Commands(edit + typed + "<Command Name='Delete Text' OID='" + oid + "' Pos='" + pos +
                                                     "' GlyphCount='1'/>" + save,
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 5u) << run.results;
  EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> after = CensusRow(test::PdfWordBoxes(saved));
  ASSERT_EQ(after.size(), before.size()) << run.results;
  for (size_t k = 0; k < before.size(); ++k) {
    SCOPED_TRACE(before[k].text);
    EXPECT_EQ(after[k].text, before[k].text);
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05) << run.results;
  }
  std::remove(saved.c_str());
}

// Text typed into a leader row's label, or deleted from it, takes dots off
// the leader or gives it more, so that the leader ends where it ended and
// the figure keeps its place, with OK: the census row, whose dots stand a
// pen's move apart and stop short of the column's rule at x 165.6, and a
// Courier row whose leader is set a blank off its label. Kept whole, the
// leader typed into ran across the rule and pushed the figure off its
// column, with a warning that the row did not fit its cell.
TEST_F(TextCommandsTest, TypingOrDeletingInALeaderRowsLabelFitsItsLeaderToTheFiguresColumn) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string census = kyv::testing::CorpusPath("tabula-us-001.pdf");
  const std::string courier = test::WriteTemp(
      "leader_row_typed.pdf",
      CourierPagePdf("BT /F1 8 Tf 56 700 Td [( ) -600 (Severe disability ..........) -1400 (34,947)] TJ ET\n"));
  const auto [oid, pos] = CensusRowChar(census, "96", "98");
  ASSERT_FALSE(oid.empty());
  const std::string typed = "<Command Name='Insert Text' OID='" + oid + "' Pos='" + pos + "'><Text>abcd</Text></Command>";
  const std::string saved = TempPath("leader_fitted.pdf");
  // The Courier row: a blank and a gap's blank, "Severe" from 2,
  // "disability" from 9, the dots from 20.
  const struct {
    const char* what;
    const std::string* in;
    std::string command;
    int dotsGone;  // dots the leader gives up (negative: gains)
  } cases[] = {
      {"four letters typed in the census row's label", &census, typed, 4},
      {"the same typed and three letters of the label deleted", &census,
       typed + "<Command Name='Delete Text' OID='" + oid + "' Pos='" + pos + "' GlyphCount='3'/>", 1},
      {"a letter typed in the Courier row's label", &courier,
       "<Command Name='Insert Text' OID='A-B' Pos='10'><Text>n</Text></Command>", 1},
      {"three letters typed in it", &courier, "<Command Name='Insert Text' OID='A-B' Pos='10'><Text>nnn</Text></Command>",
       3},
      {"a letter of its label deleted", &courier, "<Command Name='Delete Text' OID='A-B' Pos='10' GlyphCount='1'/>", -1},
      {"two letters of its label deleted", &courier, "<Command Name='Delete Text' OID='A-B' Pos='9' GlyphCount='2'/>",
       -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool in_census = c.in == &census;
    const auto row = [&](const std::string& file) {
      std::vector<test::WordBox> words = test::PdfWordBoxes(file);
      if (in_census) return CensusRow(words);
      std::vector<test::WordBox> out;
      for (const test::WordBox& w : words) {
        if (w.page == 0) out.push_back(w);
      }
      return out;
    };
    const std::vector<test::WordBox> before = row(*c.in);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                   *c.in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GE(r.size(), 4u) << run.results;
    for (size_t k = 2; k + 1 < r.size(); ++k) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = row(saved);
    // The dots, one word each in the census row, one word in all in
    // Courier's; the leader's end is that of its last dot.
    const auto leader = [](const std::vector<test::WordBox>& words, int* dots, double* end) {
      *dots = 0;
      *end = 0;
      for (const test::WordBox& w : words) {
        if (w.text.find_first_not_of('.') != std::string::npos) continue;
        *dots += int(w.text.size());
        *end = std::max(*end, w.xMax);
      }
    };
    int dots_before = 0, dots_after = 0;
    double end_before = 0, end_after = 0;
    leader(before, &dots_before, &end_before);
    leader(after, &dots_after, &end_after);
    EXPECT_EQ(dots_before - dots_after, c.dotsGone) << run.results;
    const char* figure = "34,947";
    ASSERT_FALSE(FirstWordBox(after, figure).text.empty()) << run.results;
    EXPECT_NEAR(FirstWordBox(after, figure).xMin, FirstWordBox(before, figure).xMin, 0.05) << run.results;
    EXPECT_NEAR(FirstWordBox(after, figure).yMin, FirstWordBox(before, figure).yMin, 0.05) << run.results;
    // Within half a dot's pitch of where it ended, short of the rule.
    EXPECT_NEAR(end_after, end_before, in_census ? 2.3 : 0.05) << run.results;
    if (in_census) {
      EXPECT_LT(end_after, 165.6) << run.results;
    }
  }
  std::remove(saved.c_str());
  std::remove(courier.c_str());
}

// The census row again: its leader's last dot and the blank after it
// deleted join the label to its figure, which the result names. The row,
// set as one line, keeps its label where it stood, past the blank at the
// line's start: set from the line's start, the label went 5.8 points
// left, off its column, with the edit at the far end of the leader. The
// row's other cells stay where they stood.
TEST_F(TextCommandsTest, ALeaderJoinedToItsFigureKeepsTheRowsLabelInItsColumn) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("tabula-us-001.pdf");
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const auto [oid, pos] = CensusRowChar(in, "159.8", "161.9");
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("leader_joined.pdf");
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name='Delete Text' OID='" + oid + "' Pos='" + pos +
                                                     "' GlyphCount='2'/><Command Name='SavePDF'><File>" + saved +
                                                     "</File><NoEdit/></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
  EXPECT_NE(ChildText(r[2], "Detail").find("joining \"Severe disability"), std::string::npos) << run.results;
  const std::vector<test::WordBox> before = CensusRow(test::PdfWordBoxes(in)), after = CensusRow(test::PdfWordBoxes(saved));
  for (const char* word : {"Severe", "601", "38,284", "*3,337"}) {
    SCOPED_TRACE(word);
    ASSERT_FALSE(FirstWordBox(after, word).text.empty()) << run.results;
    EXPECT_NEAR(FirstWordBox(after, word).xMin, FirstWordBox(before, word).xMin, 0.05) << run.results;
  }
  std::remove(saved.c_str());
}

// White text set on a black band (a table's heading row) with its box:
// text typed in it wraps its last word onto a line under the band, on the
// white page, where it does not show. The result names the text instead
// of OK, and so does a replacement that runs the line past the band's end.
// A deletion that leaves the text on the band is OK, and so is black text
// wrapped past the band.
TEST_F(TextCommandsTest, LightTextAnEditSetsOffItsDarkGroundIsNamed) {
  enum Edit { kTyped, kDeleted, kReplaced };
  const struct {
    const char* what;
    const char* colour;  // the text's
    Edit edit;
    bool told;
  } cases[] = {
      {"white text wrapped off the band", "1 1 1 rg", kTyped, true},
      {"white text shortened on the band", "1 1 1 rg", kDeleted, false},
      {"black text wrapped off the band", "0 0 0 rg", kTyped, false},
      {"white text a replacement wraps off the band", "1 1 1 rg", kReplaced, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = test::WriteTemp(
        "light_on_dark.pdf", CourierPagePdf(std::string("0.1 0.1 0.1 rg 66 690 220 18 re f BT ") + c.colour +
                                            " /F1 10 Tf 72 696 Td (Totals by region) Tj ET\n"));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string edit =
        c.edit == kTyped     ? "<Command Name='Insert Text' OID='" + oid + "' Pos='0'><Text>All </Text></Command>"
        : c.edit == kDeleted ? "<Command Name='Delete Text' OID='" + oid + "' Pos='7' GlyphCount='3'/>"
                             : std::string("<Command Name='Replace Text'><Replace><From><Text>Totals</Text></From><To>"
                                           "<Text>All of the grand totals, summed over all the years and</Text></To>"
                                           "</Replace></Command>");
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + edit, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    std::string hidden;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      if (d->txt && std::string(d->txt).rfind("Hidden: \"", 0) == 0) hidden = d->txt;
    }
    if (c.told && c.edit == kReplaced) {
      // The one-line box grows along its line, past the band's end: the
      // words there are named; a replace names the box by its place.
      EXPECT_EQ(hidden, "Hidden: \"over all the years and by region\" of the text box at 72, 702 on page 1, "
                        "set in a light colour, stands off the dark fill it stood on, where it does not show")
          << run.results;
    } else if (c.told) {
      EXPECT_EQ(hidden, "Hidden: \"region\" of the text box " + oid +
                            " on page 1, set in a light colour, stands off the dark fill it stood on, where it does "
                            "not show")
          << run.results;
    } else {
      EXPECT_EQ(hidden, "") << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(in.c_str());
  }
}

// A white heading on a panel, in an embedded face whose outlines are read
// (DejaVu Sans, a letter's glyph its code less 29): a navy bar, a mid blue
// one (light enough that black text would read on it too), or a gradient
// painted under a clip. An edit that sets the heading larger so that its
// descenders hang below the bar, or pushes a word off the panel, leaves
// those letters white on the white page: the result names the words. A
// heading grown a little that stays on its bar is OK, and so is a word
// pushed onto a dark panel below, where it reads, and one the file drew
// white on a white cell painted over the bar; one pushed onto a page
// painted pale blue, where white shows as a ghost, is named, and so is one
// pushed past the clip its bar and text are drawn under, onto a dark panel
// the clip leaves it unseen on.
// The mirror: a black heading on a pale bar painted over a larger dark
// panel. Grown so its descenders hang below the bar onto a near-black
// panel, those letters are lost there and the words are named; onto a
// mid-grey panel, or the white page, black still reads: OK. Grown across
// the frame of its white box, where the frame is a black fill with a hole
// under it, the line is set across that frame, as across a rule.
TEST_F(TextCommandsTest, TextAnEditSetsPartlyOrWhollyOffItsPanelIsNamedByItsWords) {
  std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!ttf) GTEST_SKIP() << "DejaVu Sans missing";
  const std::string program((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
  auto glyphs = [](const std::string& text) {
    std::string out = "<";
    char digits[8];
    for (char c : text) {
      std::snprintf(digits, sizeof digits, "%04X", unsigned(c - 29));
      out += digits;
    }
    return out + ">";
  };
  const std::string to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Panel def /CMapType 2 def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0003> <0061> <0020> endbfrange "
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const char* kNavy = "0.1 0.15 0.45 rg 60 690 240 20 re f\n";
  const char* kMidBlue = "0.3 0.7 0.9 rg 60 690 240 20 re f\n";
  const char* kGradient = "q 60 690 240 20 re W n /Sh sh Q\n";
  const char* kPale = "0.95 0.95 0.8 rg 60 690 240 20 re f\n";
  const char* kPaleOverDark = "0.05 0.1 0.2 rg 60 600 240 110 re f 0.95 0.95 0.8 rg 60 690 240 20 re f\n";
  const std::string size = "<Command Name='Set Font Size' OID='@' Pos='0' GlyphCount='16'><FontSize>";
  // A frame wider than the bar, as a heading's often is: the heading grows
  // along its line and down from its top.
  const char* kWide = "/QestraObject <</ID 1/Quad[72 640 72 708 400 708 400 640]/TagType/QestraObject/Type/Galley>> DP\n";
  // The same frame on a page turned by /Rotate 90 (its quad in the page's
  // own space).
  const char* kWideTurned =
      "/QestraObject <</ID 1/Quad[172 72 104 72 104 400 172 400]/TagType/QestraObject/Type/Galley>> DP\n";
  const struct {
    const char* what;
    const char* panel;
    const char* below;  // painted under where a pushed line lands
    const char* frame;  // the box's frame, or "": the heading's width
    std::string edit;   // "@" for the box
    const char* said;   // the warning's start, or null: OK
    const char* after = "";  // drawn after the heading
    const char* colour = "1 1 1 rg";  // the heading's
    int turned = 0;                   // the page's /Rotate, its content drawn upright as shown
    bool crossed = false;             // said to be set across a rule instead
  } cases[] = {
      {"grown on a navy bar: its descenders hang below", kNavy, "", kWide, size + "17</FontSize></Command>",
       "Hidden: \"Quarterly typing\" of the text box @ on page 1, set in a light colour, reaches past the dark fill it "
       "stood on, where its letters past it do not show"},
      {"grown a little on a navy bar", kNavy, "", kWide, size + "13</FontSize></Command>", nullptr},
      {"grown on a gradient bar", kGradient, "", kWide, size + "17</FontSize></Command>",
       "Hidden: \"Quarterly typing\" of the text box @ on page 1, set in a light colour, reaches past"},
      {"pushed off a mid blue bar", kMidBlue, "", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>",
       "Hidden: \"typing\" of the text box @ on page 1, set in a light colour, stands off the dark fill it stood on"},
      {"pushed onto a dark panel below", kMidBlue, "0.1 0.15 0.45 rg 60 650 240 40 re f\n", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>", nullptr},
      {"drawn unseen on a white cell over a navy bar, pushed off",
       "0.1 0.15 0.45 rg 60 690 240 20 re f 1 1 1 rg 60 690 240 20 re f\n", "", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>", nullptr},
      {"pushed past the clip of its navy bar onto a dark panel",
       "q 60 690 240 20 re W n 0.1 0.15 0.45 rg 60 690 240 20 re f\n", "0.1 0.15 0.45 rg 60 650 240 40 re f\n", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>",
       "Hidden: \"typing\" of the text box @ on page 1, set in a light colour, stands off the dark fill it stood on",
       "Q\n"},
      {"pushed onto a pale blue page", kNavy, "0.69 0.85 0.93 rg 0 0 612 792 re f\n", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>",
       "Hidden: \"typing\" of the text box @ on page 1, set in a light colour, stands off the dark fill it stood on"},
      {"black, grown on a pale bar over a near-black panel: its descenders hang onto it", kPaleOverDark, "", kWide,
       size + "17</FontSize></Command>",
       "Hidden: \"Quarterly typing\" of the text box @ on page 1, set in a dark colour, reaches past the light fill it "
       "stood on, where its letters past it do not show",
       "", "0 0 0 rg"},
      {"black, grown a little on a pale bar over a near-black panel", kPaleOverDark, "", kWide,
       size + "13</FontSize></Command>", nullptr, "", "0 0 0 rg"},
      {"black, grown on a pale bar over a mid-grey panel", "0.6 0.6 0.6 rg 60 600 240 110 re f\n", kPale, kWide,
       size + "17</FontSize></Command>", nullptr, "", "0 0 0 rg"},
      {"black, grown on a pale bar on the white page", kPale, "", kWide, size + "17</FontSize></Command>", nullptr, "",
       "0 0 0 rg"},
      {"pushed off a mid blue bar on a turned page", kMidBlue, "", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>",
       "Hidden: \"typing\" of the text box @ on page 1, set in a light colour, stands off the dark fill it stood on", "",
       "1 1 1 rg", 90},
      {"pushed off a mid blue bar on a page turned upside down", kMidBlue, "", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>",
       "Hidden: \"typing\" of the text box @ on page 1, set in a light colour, stands off the dark fill it stood on", "",
       "1 1 1 rg", 180},
      {"pushed onto a dark panel below on a turned page", kMidBlue, "0.1 0.15 0.45 rg 60 650 240 40 re f\n", "",
       "<Command Name='Insert Text' OID='@' Pos='0'><Text>A </Text></Command>", nullptr, "", "1 1 1 rg", 270},
      {"black, grown on a pale bar over a near-black panel on a turned page", kPaleOverDark, "", kWideTurned,
       size + "17</FontSize></Command>",
       "Hidden: \"Quarterly typing\" of the text box @ on page 1, set in a dark colour, reaches past the light fill it "
       "stood on, where its letters past it do not show",
       "", "0 0 0 rg", 90},
      {"black, grown across the frame of its white box, drawn as a black fill with a hole",
       "1 1 1 rg 61 641 148 70 re f 0 0 0 rg 60 640 150 72 re 61 641 148 70 re f*\n", "", kWide,
       size + "17</FontSize></Command>", nullptr, "", "0 0 0 rg", 0, true},
  };
  // Content drawn upright as a page turned by its /Rotate shows it.
  const auto upright = [](int turned) -> std::string {
    switch (turned) {
      case 90: return "q 0 1 -1 0 812 0 cm\n";
      case 180: return "q -1 0 0 -1 612 900 cm\n";
      case 270: return "q 0 -1 1 0 -200 612 cm\n";
      default: return "";
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = test::WriteTemp(
        "light_off_panel.pdf",
        test::MakePdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R ") +
                 (c.turned ? "/Rotate " + std::to_string(c.turned) + " " : std::string()) +
                 "/Resources << /Font << /F1 5 0 R >> /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB "
                 "/Coords [60 0 300 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.05 0.2 0.55] "
                 "/C1 [0.35 0.45 0.75] /N 1 >> >> >> >> >>",
             test::Stream(upright(c.turned) + c.below + c.panel + c.frame + "BT " +
                          c.colour + " /F1 12 Tf 72 695 Td " + glyphs("Quarterly typing") + " Tj ET\n" + c.after +
                          (c.turned ? "Q\n" : "")),
             "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
             "/ToUnicode 8 0 R >>",
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDToGIDMap /Identity /DW 600 "
             "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
             "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
             "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 9 0 R >>",
             test::Stream(to_unicode), test::Stream(program, "/Length1 " + std::to_string(program.size()))}));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    std::string edit = c.edit;
    edit.replace(edit.find('@'), 1, oid);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + edit, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> hidden = test::DetailsStartingWith(r[2], {"Hidden: "});
    if (c.said) {
      std::string said = c.said;
      said.replace(said.find('@'), 1, oid);
      ASSERT_EQ(hidden.size(), 1u) << run.results;
      EXPECT_EQ(hidden[0].rfind(said, 0), 0u) << hidden[0];
    } else if (c.crossed) {
      EXPECT_TRUE(hidden.empty()) << run.results;
      const std::vector<std::string> crossed = test::DetailsStartingWith(r[2], {"Printed over: "});
      ASSERT_EQ(crossed.size(), 1u) << run.results;
      EXPECT_EQ(crossed[0], "Printed over: 1 line of the text box " + oid +
                                " on page 1 is set across a rule or ornament it did not cross before");
    } else {
      EXPECT_TRUE(hidden.empty()) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(in.c_str());
  }
}

// A box whose second piece, white, stands on a bar painted between its
// pieces (a report's heading over its dated line): text typed at the end
// of the dated line wraps its tail onto the bar and pushes the white line
// off it. Black on a black bar does not show, though the writer lifts it
// above the bar, and the white line on the white page does not either:
// the result names both. On a bar light enough for black text only the
// white line is named; white text wrapped onto a white bar, white on white
// as the file drew it, is not, nor black text wrapped across a black rule
// thinner than its letters; a deletion that moves nothing onto or off the
// bar is OK.
TEST_F(TextCommandsTest, TextAnEditMovesOntoAFillOfItsColourOrOffItsGroundIsNamed) {
  const char* kBar = "40 596 532 13.4 re";
  const struct {
    const char* what;
    const char* text;  // the dated line's colour
    const char* bar;   // the bar's
    const char* rect;  // the bar's place
    const char* typed;  // at the dated line's end; null: its first word deleted
    bool ownColour, offGround;
  } cases[] = {
      {"black text wrapped onto a black bar", "0 0 0 rg", "0 0 0 rg", kBar, " and the weeks that follow it", true, true},
      {"black text wrapped onto a navy bar", "0 0 0 rg", "0 0 0.5 rg", kBar, " and the weeks that follow it", true, true},
      {"black text wrapped onto a mid blue bar", "0 0 0 rg", "0.2 0.45 0.95 rg", kBar, " and the weeks that follow it", false,
       true},
      {"white text wrapped onto a white bar", "1 1 1 rg", "1 1 1 rg", kBar, " and the weeks that follow it", false, false},
      {"black text wrapped across a black rule", "0 0 0 rg", "0 0 0 rg", "40 600.6 532 0.8 re", " and the weeks that follow it",
       false, false},
      {"the dated line shortened", "0 0 0 rg", "0 0 0 rg", kBar, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = test::WriteTemp(
        "onto_own_colour.pdf",
        CourierPagePdf(std::string("BT ") + c.text + " /F1 10 Tf 200 613 Td (Covering 7/10/2017 Through 7/16/2017) Tj ET\n" +
                       c.bar + " " + c.rect + " f\nBT 1 1 1 rg /F1 10 Tf 250 600 Td (Crime Complaints) Tj ET\n"));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string edit = c.typed ? "<Command Name='Insert Text' OID='" + oid + "' Pos='36'><Text>" + c.typed +
                                           "</Text></Command>"
                                     : "<Command Name='Delete Text' OID='" + oid + "' Pos='0' GlyphCount='9'/>";
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + edit, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    bool own_colour = false, off_ground = false;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      const std::string said = d->txt ? d->txt : "";
      own_colour = own_colour || said == "Hidden: 1 line of the text box " + oid +
                                             " on page 1 is set on a fill of about its own colour and is not shown";
      off_ground = off_ground || (said.rfind("Hidden: \"", 0) == 0 && said.find("Crime Complaints") != std::string::npos &&
                                  said.find("stands off the dark fill it stood on") != std::string::npos);
    }
    EXPECT_EQ(own_colour, c.ownColour) << run.results;
    EXPECT_EQ(off_ground, c.offGround) << run.results;
    if (!c.ownColour && !c.offGround && !c.typed) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(in.c_str());
  }
}

// A dated line over a dark panel the page paints before any text: an edit
// that wraps the line's tail onto the panel sets black on black, though
// nothing is painted over it, and the result said OK. Said as text lifted
// onto a fill of its colour is, by Insert Text and by Replace Text; not on
// a panel light enough for black text, nor where a white cell painted over
// the panel is the ground the text stands on. A line the file itself drew
// black on the panel is no loss of the edit: only the one the edit adds is
// counted.
TEST_F(TextCommandsTest, TextWrittenAfterAFillOfItsColourAndMovedOntoItIsNamed) {
  const char* kPanel = "40 560 532 49.4 re f";
  const struct {
    const char* what;
    const char* panel;  // its colour and path
    const char* above;  // painted over the panel, before the text
    const char* own;    // a line the file draws on the panel
    const char* text;   // the dated line's colour
    bool replace;       // the dated line's end replaced, not typed into it
    bool ownColour;
    bool faint = false;  // said too little unlike the panel to be read
  } cases[] = {
      {"typed: black text wrapped onto a black panel", "0 0 0 rg", "", "", "0 0 0 rg", false, true},
      {"typed: black text wrapped onto a navy panel", "0 0 0.5 rg", "", "", "0 0 0 rg", false, true},
      {"replaced: black text wrapped onto a black panel", "0 0 0 rg", "", "", "0 0 0 rg", true, true},
      {"typed: beside a line the file drew black on the panel", "0 0 0 rg", "",
       "BT 0 0 0 rg /F1 10 Tf 200 601 Td (Crime Complaints) Tj ET\n", "0 0 0 rg", false, true},
      {"typed: black text wrapped onto a mid blue panel", "0.2 0.45 0.95 rg", "", "", "0 0 0 rg", false, false},
      // Not of its colour, but of a luminance too near it (a ratio of 2.2).
      {"typed: blue text wrapped onto a red panel", "1 0 0 rg", "", "", "0 0 1 rg", false, false, true},
      {"typed: black text wrapped onto a white cell over a black panel", "0 0 0 rg", "1 1 1 rg 42 562 528 46 re f",
       "", "0 0 0 rg", false, false},
      {"typed: black text wrapped into a black frame drawn as one path", "0 0 0 rg 40 560 532 49.4 re 42 562 528 46 re f*",
       "", "", "0 0 0 rg", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string panel = std::strchr(c.panel, 'f') ? c.panel : std::string(c.panel) + " " + kPanel;
    const std::string in = test::WriteTemp(
        "after_own_colour.pdf",
        CourierPagePdf(panel + "\n" + c.above + "\nBT " + c.text +
                       " /F1 10 Tf 200 613 Td (Covering 7/10/2017 Through 7/16/2017) Tj ET\n" + c.own));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string edit =
        c.replace ? "<Command Name='Replace Text'><Replace><From><Text>7/16/2017</Text></From><To><Text>7/16/2017 and "
                    "the weeks that follow it</Text></To></Replace></Command>"
                  : "<Command Name='Insert Text' OID='" + oid + "' Pos='8'><Text> and the weeks that follow it</Text></Command>";
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + edit, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> hidden = test::DetailsStartingWith(r[2], {"Hidden: "});
    if (c.ownColour) {
      ASSERT_EQ(hidden.size(), 1u) << run.results;
      EXPECT_EQ(hidden[0].rfind("Hidden: 1 line of the text box ", 0), 0u) << hidden[0];
      EXPECT_NE(hidden[0].find(" on page 1 is set on a fill of about its own colour and is not shown"), std::string::npos)
          << hidden[0];
    } else if (c.faint) {
      ASSERT_EQ(hidden.size(), 1u) << run.results;
      EXPECT_EQ(hidden[0].rfind("Hidden: 1 line of the text box ", 0), 0u) << hidden[0];
      EXPECT_NE(hidden[0].find(", with too little contrast against it to be read: “"), std::string::npos) << hidden[0];
    } else {
      EXPECT_TRUE(hidden.empty()) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(in.c_str());
  }
}

// A ball drawn as a black disc with its gradient painted over it by a
// form (a shading, which paints no path): black text an edit wraps onto it
// stands on the gradient and shows. Without the form the same wrap is
// named.
TEST_F(TextCommandsTest, TextWrappedOntoADarkFillAFormShadesOverIsNotSaidToBeLost) {
  for (const bool shaded : {true, false}) {
    SCOPED_TRACE(shaded ? "shaded over" : "bare panel");
    const std::string in = test::WriteTemp(
        "shaded_panel.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >> >>",
                       test::Stream(std::string("0 0 0 rg 40 560 532 49.4 re f\n") + (shaded ? "/X1 Do\n" : "") +
                                    "BT 0 0 0 rg /F1 10 Tf 200 613 Td (Covering 7/10/2017 Through 7/16/2017) Tj ET\n"),
                       CourierFont(),
                       test::Stream("/Sh sh", "/Type /XObject /Subtype /Form /BBox [40 560 572 609.4] /Resources << "
                                              "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [40 0 "
                                              "572 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.7] /C1 [1] /N 1 "
                                              ">> >> >> >>")}));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Insert Text' OID='" + oid +
                                                       "' Pos='8'><Text> and the weeks that follow it</Text></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::DetailsStartingWith(r[2], {"Hidden: "}).size(), shaded ? 0u : 1u) << run.results;
    std::remove(in.c_str());
  }
}

// A book's cover: its subtitle, white, stands on a black band, and a
// larger copy of it that the band is painted over runs past the band's
// end, white on the white page as the file drew it. A replace that sets
// the copy's line longer leaves the band where it was for both: no light
// text is said to have left its ground.
TEST_F(TextCommandsTest, LightTextABandIsPaintedOverIsNotSaidToLeaveIt) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  const std::string in = kyv::testing::CorpusPath("pdfjs-freeculture.pdf");
  const auto [run, root, r] = RunParsed(
      Commands("<Command Name='Replace Text'><Replace><From><Text>the</Text></From><To><Text>thee</Text></To>"
               "</Replace><StartPage>6</StartPage><EndPage>6</EndPage></Command>",
               in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 2u) << run.results;
  bool replaced = false;
  for (ezxml_t f = ezxml_child(r[1], "Replaced"); f; f = f->next) replaced = replaced || (f->txt && std::atoi(f->txt) > 0);
  EXPECT_TRUE(replaced) << run.results;
  for (ezxml_t d = ezxml_child(r[1], "Detail"); d; d = d->next) {
    EXPECT_EQ(std::string(d->txt ? d->txt : "").find("stands off the dark fill"), std::string::npos) << run.results;
  }
}

// A worksheet's line whose leader runs at a column of its own to the
// line's number, the sign of the amount's column 9 points after it
// ("... Tax Table . . . . . 1.   $", pdflib-linearized p121, and one made
// here): the number and the sign are cells of the row. Typing or a longer
// replacement in the label takes dots off the leader where the label
// reaches it; a deletion or a shorter one leaves the leader at its column;
// the number and the sign keep their places, with OK. A replacement set
// the line anew as running text, its gaps closed to word spaces, the
// number and the sign moved up to 28 points with OK; typing pushed the
// number into the sign under a warning; the first reading of it as a row
// set a deletion's new dots on from the leader's end, over the number.
TEST_F(TextCommandsTest, AWorksheetLinesNumberAndItsAmountsSignKeepTheirColumnsThroughItsLabelsEdits) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // Courier 8: the leader two word spaces after its label, or one.
  const std::string made = test::WriteTemp(
      "worksheet_sign_row.pdf",
      CourierPagePdf("BT /F1 8 Tf 60 700 Td [(1. Enter your tax from the Tax Table) -1200 (. . . . . . . . . . . .) "
                     "-750 (1.) -1100 ($)] TJ ET\n"));
  const std::string follows = test::WriteTemp(
      "worksheet_sign_row_follows.pdf",
      CourierPagePdf("BT /F1 8 Tf 60 700 Td [(1. Enter your tax from the Tax Table . . . . . . . . . . . .) "
                     "-750 (1.) -1100 ($)] TJ ET\n"));
  const bool corpus = kyv::testing::HaveCorpus();
  const std::string linearized =
      corpus ? kyv::testing::CorpusPath("pdflib-linearized_with_object_streams.pdf") : std::string();
  const std::string saved = TempPath("worksheet_sign_row_saved.pdf");
  // On the page edited alone: the file has 206.
  const auto replace = [](const char* from, const char* to, int page = 1) {
    const std::string at = std::to_string(page);
    return "<Command Name='Replace Text'><StartPage>" + at + "</StartPage><EndPage>" + at +
           "</EndPage><Replace><From><Text>" + from + "</Text></From><To><Text>" + to +
           "</Text></To></Replace></Command>";
  };
  const struct {
    const char* what;
    const std::string* in;
    int page;
    std::string command;
    bool ok;  // the edit says OK
  } cases[] = {
      {"a word typed in the label", &made, 1, "<Command Name='Insert Text' OID='A-B' Pos='9'><Text>own </Text></Command>",
       true},
      {"letters deleted from the label", &made, 1, "<Command Name='Delete Text' OID='A-B' Pos='9' GlyphCount='5'/>",
       true},
      {"a longer word replaced in the label", &made, 1, replace("from", "taken from"), true},
      {"a shorter word replaced in the label", &made, 1, replace("from", "at"), true},
      {"letters deleted from the label its leader follows", &follows, 1,
       "<Command Name='Delete Text' OID='A-B' Pos='9' GlyphCount='5'/>", true},
      {"a word typed in the label its leader follows", &follows, 1,
       "<Command Name='Insert Text' OID='A-B' Pos='9'><Text>own </Text></Command>", true},
      {"the corpus line typed in", &linearized, 121,
       "<Command Name='Insert Text' OID='B6-M6' Pos='10'><Text>xyz </Text></Command>", true},
      {"the corpus line deleted from", &linearized, 121,
       "<Command Name='Delete Text' OID='B6-M6' Pos='10' GlyphCount='5'/>", true},
      // The page's other match wraps its line, and says so.
      {"the corpus line replaced longer", &linearized, 121, replace("2013 Optional", "2013 Optional and Extra", 121),
       false},
      {"the corpus line replaced shorter", &linearized, 121, replace("2013 Optional", "2013 Opt", 121), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.in->empty()) continue;  // no corpus
    // The file's own boxes, as the galley library reads them.
    setBeginEditFunction(c.in == &linearized ? nullptr : OneTextBox);
    const std::string page = std::to_string(c.page);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>" + page + "</StartPage></Command>" +
                                                       c.command + "<Command Name='SavePDF'><File>" + saved +
                                                       "</File><NoEdit/></Command>",
                                                   *c.in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (c.ok) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    // The row's words on the page edited (the line its sign stands on),
    // left to right.
    const auto row = [&](const std::string& file, double* y) {
      std::vector<test::Box> page, words;
      for (const test::LayoutLine& l : test::PdfToTextLines(file, c.page)) page.insert(page.end(), l.words.begin(), l.words.end());
      // The sign with the leader's dots on its line.
      for (const test::Box& w : page) {
        if (w.text != "$" || *y >= 0) continue;
        for (const test::Box& d : page) {
          if (d.text == "." && std::fabs(d.yMin - w.yMin) < 1) *y = w.yMin;
        }
      }
      for (const test::Box& w : page) {
        if (std::fabs(w.yMin - *y) < 3) words.push_back(w);
      }
      std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.xMin < b.xMin; });
      return words;
    };
    double y = -1;
    const std::vector<test::Box> before = row(*c.in, &y), after = row(saved, &y);
    ASSERT_GE(before.size(), 4u);
    ASSERT_GE(after.size(), 4u);
    std::string read;
    for (const test::Box& w : after) read += w.text + " ";
    // The number and the sign: the row's last two words, where they stood.
    for (size_t k = 1; k <= 2; ++k) {
      const test::Box &was = before[before.size() - k], &now = after[after.size() - k];
      SCOPED_TRACE(was.text);
      EXPECT_EQ(now.text, was.text) << read;
      EXPECT_NEAR(now.xMin, was.xMin, 0.05) << read;
      EXPECT_NEAR(now.yMin, was.yMin, 0.05) << read;
    }
    // The leader's dots end before the number, a word space off at least;
    // where the label did not reach them, they start where they stood.
    const auto dots = [](const std::vector<test::Box>& words) {
      std::pair<double, double> span{1e9, -1e9};
      for (const test::Box& w : words) {
        if (w.text.find_first_not_of('.') == std::string::npos) span = {std::min(span.first, w.xMin), std::max(span.second, w.xMax)};
      }
      return span;
    };
    const auto [from_was, to_was] = dots(before);
    const auto [from_now, to_now] = dots(after);
    EXPECT_LE(to_now, after[after.size() - 2].xMin - 1) << read;
    EXPECT_GE(to_now, to_was - 6) << read;
    const test::Box* label_end = nullptr;
    for (const test::Box& w : after) {
      if (w.xMax < from_now) label_end = &w;
    }
    ASSERT_NE(label_end, nullptr) << read;
    if (c.in == &follows) {
      EXPECT_LE(from_now, label_end->xMax + 6) << read;  // a word space on
    } else if (label_end->xMax < from_was - 1) {
      EXPECT_NEAR(from_now, from_was, 0.05) << read;
    } else {
      EXPECT_GE(from_now, label_end->xMax + 1) << read;
    }
  }
  std::remove(saved.c_str());
  std::remove(made.c_str());
  std::remove(follows.c_str());
}

// A worksheet of four entries, each a line of words and a leader row
// under it ("line 9", dots set apart by 2.7 points of character spacing,
// the entry's figure): the entries' first lines read the same words, so
// four lines of the box end together. A longer word replaced in them
// leaves each leader row a line of its own, its label, dots and figure
// where they stood, with OK. Read as full lines of justified text (their
// breaks softened since other lines end where they end), each entry was
// set anew as running text, the row's label pulled up onto the line above,
// and the result warned that the rows' cells were lost.
TEST_F(TextCommandsTest, AWorksheetEntrysLeaderRowStaysALineOfItsOwnBesideAnEditedLine) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string content;
  const char* rows[][2] = {{"line 9", "1."}, {"line 7", "2."}, {"line 3", "3."}, {"line 5", "4."}};
  float y = 700;
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 8 Tf 0 Tc 1 0 0 1 60 " + std::to_string(y) + " Tm (" + std::to_string(k + 1) +
               ". Enter the amount from your Schedule F,) Tj ET\n";
    y -= 10;
    const std::string at = " " + std::to_string(y) + " Tm (";
    content += "BT /F1 8 Tf 0 Tc 1 0 0 1 72" + at + rows[k][0] + ") Tj ET\n";
    content += "BT /F1 8 Tf 2.7 Tc 1 0 0 1 106" + at + std::string(26, '.') + ") Tj ET\n";
    content += "BT /F1 8 Tf 0 Tc 1 0 0 1 300" + at + rows[k][1] + ") Tj ET\n";
    y -= 14;
  }
  const std::string in = test::WriteTemp("worksheet_rows.pdf", CourierPagePdf(content));
  const std::string saved = TempPath("worksheet_rows_edited.pdf");
  const auto [run, root, r] = RunParsed(Commands("<Command Name='Replace Text'><Replace><From><Text>your</Text></From><To><Text>"
                                                 "yourextra</Text></To></Replace></Command><Command Name='SavePDF'><File>" +
                                                     saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Replaced"), "4") << run.results;
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  const auto all = [](const std::vector<test::WordBox>& words, const std::string& text) {
    std::vector<test::WordBox> out;
    for (const test::WordBox& w : words) {
      if (w.text == text) out.push_back(w);
    }
    return out;
  };
  for (const char* word : {"line", "9", "7", "1.", "4."}) {
    SCOPED_TRACE(word);
    const std::vector<test::WordBox> was = all(before, word), now = all(after, word);
    ASSERT_EQ(now.size(), was.size()) << test::PdfText(saved);
    for (size_t k = 0; k < was.size(); ++k) {
      EXPECT_NEAR(now[k].xMin, was[k].xMin, 0.05) << test::PdfText(saved);
      EXPECT_NEAR(now[k].yMin, was[k].yMin, 0.05) << test::PdfText(saved);
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A table row's label, its leader and its figure, the dots running to
// within less than two ems of the figure (as a contents line or a census
// table's row sets them): one line of a box, and two lines of one
// paragraph whose figures end together. The label and the figure are two
// cells, the figure keeping its end: a deletion in the label, the leader or
// the figure leaves the figure's end where it stood, with OK. A deletion
// across the leader's end and the figure's start joins them, and the
// result names what it joined rather than OK. Read as one run of words,
// every deletion before the figure pulled it left into the leader (".
// .4,947"), with OK.
TEST_F(TextCommandsTest, ADeletionBesideALeaderKeepsItsFigureInItsColumnOrNamesTheJoin) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string one = test::WriteTemp(
      "leader_row.pdf", CourierPagePdf("BT /F1 8 Tf 56 700 Td [( ) -600 (Severe disability ..........) -1400 (34,947)] TJ ET\n"));
  const std::string two = test::WriteTemp(
      "leader_rows.pdf", CourierPagePdf("BT /F1 8 Tf 56 700 Td 12 TL [(Severe disability ..........) -1400 (34,947)] TJ T* "
                                        "[(Employed ....................) -1400 (5,738)] TJ ET\n"));
  // The same block, each figure a word space after its dots.
  const std::string close = test::WriteTemp(
      "leader_rows_close.pdf", CourierPagePdf("BT /F1 8 Tf 56 700 Td 12 TL (Severe disability .......... 34,947) Tj T* "
                                              "(Employed .................... 5,738) Tj ET\n"));
  const std::string saved = TempPath("leader_row_edited.pdf");
  const auto remove = [](int pos, int count) {
    return "<Command Name='Delete Text' OID='A-B' Pos='" + std::to_string(pos) + "' GlyphCount='" +
           std::to_string(count) + "'/>";
  };
  // One line: a blank and a gap's blank, "Severe" from 2, "disability" from
  // 9, the dots from 20, a gap's blank at 30, "34,947" from 31. Two lines:
  // the second's "Employed" from 35.
  const struct {
    const char* what;
    const std::string* in;
    std::string command;
    const char* told;  // the warning's start; null: OK
    // Words that keep their start (or, for a figure, their end) as they
    // stood, by their text before and after.
    std::vector<std::pair<std::string, std::string>> starts, ends;
  } cases[] = {
      {"a letter of the label deleted", &one, remove(10, 1), nullptr, {{"Severe", "Severe"}}, {{"34,947", "34,947"}}},
      {"two dots of the leader deleted", &one, remove(22, 2), nullptr, {{"Severe", "Severe"}}, {{"34,947", "34,947"}}},
      {"the figure's first digit deleted", &one, remove(31, 1), nullptr, {{"Severe", "Severe"}}, {{"34,947", "4,947"}}},
      {"the leader's last dot, the blank and a digit deleted", &one, remove(29, 3),
       "Page 1: \". 3\" deleted in a table row took in the gap between two of its cells, joining \"Severe disability "
       "..........\" and \"34,947\"",
       {{"Severe", "Severe"}}, {}},
      {"a letter of a label of a contents block deleted", &two, remove(37, 1), nullptr,
       {{"Severe", "Severe"}, {"Employed", "Emloyed"}}, {{"34,947", "34,947"}, {"5,738", "5,738"}}},
      // Across the line end of a contents block, from the first row's
      // figure into the next row's label: both rows are named. With the
      // figures a word space after their dots, the rows read as running
      // text and the deletion said OK.
      {"the first figure's last digit and the next label's first letter deleted", &two, remove(34, 2),
       "Page 1: \"7E\" deleted across the table row \"Severe disability .......... 34,947\"", {{"Severe", "Severe"}},
       {}},
      {"the same across a block whose figures stand a word space off", &close, remove(34, 2),
       "Page 1: \"7E\" deleted across the table row \"Severe disability .......... 34,947\"", {{"Severe", "Severe"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<test::WordBox> before = test::PdfWordBoxes(*c.in);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                   *c.in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (c.told) {
      // One warning for each row it names.
      const std::vector<std::string> statuses = Statuses(r[2]);
      ASSERT_FALSE(statuses.empty()) << run.results;
      for (const std::string& status : statuses) EXPECT_EQ(status, "Warning:15") << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail").rfind(c.told, 0), 0u) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    std::string read;
    for (const test::WordBox& w : after) read += w.text + " ";
    for (const auto& [was, now] : c.starts) {
      SCOPED_TRACE(now);
      ASSERT_FALSE(FirstWordBox(after, now).text.empty()) << read;
      EXPECT_NEAR(FirstWordBox(after, now).xMin, FirstWordBox(before, was).xMin, 0.05) << run.results;
      EXPECT_NEAR(FirstWordBox(after, now).yMin, FirstWordBox(before, was).yMin, 0.05) << run.results;
    }
    for (const auto& [was, now] : c.ends) {
      SCOPED_TRACE(now);
      ASSERT_FALSE(FirstWordBox(after, now).text.empty()) << read;
      EXPECT_NEAR(FirstWordBox(after, now).xMax, FirstWordBox(before, was).xMax, 0.05) << run.results;
      EXPECT_NEAR(FirstWordBox(after, now).yMin, FirstWordBox(before, was).yMin, 0.05) << run.results;
    }
  }
  std::remove(saved.c_str());
  std::remove(one.c_str());
  std::remove(two.c_str());
  std::remove(close.c_str());
}

// A heading row of a crime table as the import reads it, one box of one
// line: "28 Day", "Year to Date*" and "2 Year   7 Year 24 Year", the last
// three columns nearer each other than cells are apart, one cell. An edit
// in the row (typing, a deletion of the page's own letters, a deletion
// taking typed text and the letters about it) leaves the cells it is not
// in as the page drew them, their own wide gaps too, with OK: set anew,
// the last cell's gaps closed to word spaces ("7" went from 492.4 to
// 480.8, "24" from 532.4 to 509.9) under a warning. The same for the
// eu-002 heading row "Q1 Q2 Q3 Q4 Total" when the "1" of "Q1" is deleted,
// whose cells keeping the row's gaps through the reflow ran together.
TEST_F(TextCommandsTest, AnEditInATableRowKeepsTheColumnsWithinItsOtherCells) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string pbms = kyv::testing::CorpusPath("tabula-cs-en-us-pbms.pdf");
  const std::string eu = kyv::testing::CorpusPath("tabula-eu-002.pdf");
  const std::string saved = TempPath("row_cells_kept.pdf");
  const std::vector<std::pair<std::string, double>> pbms_kept = {
      {"28", 260.4}, {"2", 446.8}, {"7", 492.35}, {"24", 532.4}};
  // The row's characters: "28" from 6, "Day" from 9, "Year to Date*" from
  // 19, "2" at 38, "7" at 47.
  const struct {
    const char* what;
    const std::string* in;
    std::string commands;
    size_t edits;
    std::vector<std::pair<std::string, double>> kept;  // words of the other cells, where they stand
  } cases[] = {
      {"two letters of the page's own deleted", &pbms,
       "<Command Name='Delete Text' OID='A-D2' Pos='19' GlyphCount='2'/>", 1, pbms_kept},
      {"a letter typed", &pbms, "<Command Name='Insert Text' OID='A-D2' Pos='10'><Text>x</Text></Command>", 1,
       {{"Year", 352.75}, {"2", 446.8}, {"7", 492.35}, {"24", 532.4}}},
      {"a letter typed and a deletion taking it and the letters about it", &pbms,
       "<Command Name='Insert Text' OID='A-D2' Pos='10'><Text>x</Text></Command>"
       "<Command Name='Delete Text' OID='A-D2' Pos='9' GlyphCount='3'/>",
       2, pbms_kept},
      // The first edit kept the last cell's gaps as tabs of its own: the
      // second sets the row's cells by their boundaries alone.
      {"two letters deleted, then a letter typed in another cell", &pbms,
       "<Command Name='Delete Text' OID='A-D2' Pos='19' GlyphCount='2'/>"
       "<Command Name='Insert Text' OID='A-D2' Pos='10'><Text>x</Text></Command>",
       2, pbms_kept},
      // The edited cell's own columns after the edit keep their places:
      // the tab before the next cell gives up the room.
      {"a letter typed in the cell of its own columns", &pbms,
       "<Command Name='Insert Text' OID='A-D2' Pos='39'><Text>x</Text></Command>", 1,
       {{"28", 260.4}, {"2x", 446.8}, {"7", 492.35}, {"24", 532.4}}},
      // Two of the three blanks before "7": the gap the user closed is
      // theirs, the one after it stands.
      {"blanks deleted between two words of the cell of its own columns", &pbms,
       "<Command Name='Delete Text' OID='A-D2' Pos='44' GlyphCount='2'/>", 1,
       {{"28", 260.4}, {"2", 446.8}, {"24", 532.4}}},
      // The row ends at its box's right edge: the last column, grown, keeps
      // its end, the gap before it giving up the room; the columns before
      // the edit stay.
      {"a letter typed in the last column of a row as wide as its box", &pbms,
       "<Command Name='Insert Text' OID='A-D2' Pos='55'><Text>x</Text></Command>", 1,
       {{"28", 260.4}, {"2", 446.8}, {"7", 492.35}, {"Year", 545.3}}},
      {"the 1 of Q1 deleted", &eu, "", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<test::WordBox> before = test::PdfWordBoxes(*c.in);
    std::string commands = c.commands;
    std::vector<std::pair<std::string, double>> kept = c.kept;
    const double y = c.in == &pbms ? 208.05 : FirstWordBox(before, "Q2").yMin;
    if (c.in == &eu) {
      // The heading row's line: "1" stands at the second character of "Q1".
      const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
      const ServerRun picked = Run(Commands(edit + "<Command Name=\"Text Sel From Points\" PageNum=\"0\">"
                                                   "<Point><X>273</X><Y>620</Y></Point><Point><X>279</X><Y>620</Y>"
                                                   "</Point></Command>",
                                            *c.in));
      XmlTree picked_root = ParseResults(picked.results);
      ezxml_t sel = ezxml_child(Results(picked_root.get()).back(), "TextSelection");
      ASSERT_TRUE(sel) << picked.results;
      const std::string oid = ezxml_attr(sel, "OID");
      const int q2 = std::atoi(ezxml_attr(sel, "Pos"));
      // "Q1" ends a blank and the gap before "Q2".
      commands = "<Command Name='Delete Text' OID='" + oid + "' Pos='" + std::to_string(q2 - 2) + "' GlyphCount='1'/>";
      for (const char* word : {"Q2", "Q3", "Q4", "Total"}) kept.emplace_back(word, FirstWordBox(before, word).xMin);
    }
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + commands +
                                                       "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                   *c.in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), c.edits + 3) << run.results;
    for (size_t k = 0; k < c.edits; ++k) {
      EXPECT_EQ(Statuses(r[2 + k]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    if (c.in == &eu) {
      EXPECT_FALSE(FirstWordBox(after, "Q").text.empty()) << run.results;
    }
    for (const auto& [word, x] : kept) {
      SCOPED_TRACE(word);
      EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const test::WordBox& w) {
        return w.text == word && std::fabs(w.xMin - x) < 0.05 && std::fabs(w.yMin - y) < 0.5;
      })) << run.results;
    }
  }
  // Typed into the last cell itself more than its own column has room
  // for ("2xxxx Year" runs past where "7" stood): the gap closes up and
  // the result says so rather than OK; the next cell stays.
  {
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Insert Text' OID='A-D2' Pos='39'><Text>xxxx</Text></Command>",
                                                   pbms));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
    EXPECT_EQ(ChildText(r[2], "Detail"), "Page 1: \"xxxx\" typed in a table row closed up the columns within its cell")
        << run.results;
  }
  std::remove(saved.c_str());
}

// The same row, read with the whole page as one box (a line of the page's
// one paragraph): text typed before "Q2" too long for the row's measure
// cannot be set in its cell, and the result says so by page and text
// instead of OK.
TEST_F(TextCommandsTest, TypingTooMuchInARowOfAParagraphOfRowsSaysSo) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  const std::string in = kyv::testing::CorpusPath("tabula-eu-002.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun picked = Run(Commands(edit + "<Command Name=\"Text Sel From Points\" PageNum=\"0\">"
                                               "<Point><X>273</X><Y>620</Y></Point><Point><X>279</X><Y>620</Y></Point></Command>",
                                        in));
  XmlTree picked_root = ParseResults(picked.results);
  ezxml_t sel = ezxml_child(Results(picked_root.get()).back(), "TextSelection");
  ASSERT_TRUE(sel) << picked.results;
  const std::string oid = ezxml_attr(sel, "OID"), pos = ezxml_attr(sel, "Pos");
  const std::string typed(60, 'x');
  const auto [run, root, r] = RunParsed(Commands(
      edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + pos + "\"><Text>" + typed + "</Text></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  const std::vector<std::string> statuses = Statuses(r[2]);
  ASSERT_FALSE(statuses.empty()) << run.results;
  EXPECT_EQ(statuses[0].rfind("Warning", 0), 0u) << run.results;
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "OK"), 0) << run.results;
  bool told = false;
  for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
    told = told || std::string(d->txt).rfind("Page 1: \"" + typed.substr(0, 40) + "...\" typed in a table row", 0) == 0;
  }
  EXPECT_TRUE(told) << run.results;
}

// A ruled table of three columns (rows 24 points apart between rules at y
// 716, 690, 666 and 642), each row one TJ array whose wide gaps part its
// cells: the page reads the header and the two rows as one box, as wide
// as its widest figure. The cells stand at their columns' starts (rules
// at x 66, 186, 306 and 372), or centred in them (rules at x 66, 186, 306
// and 426). The header set 1.5 times larger keeps each cell in its
// column, grown from its start (the first cell) or its middle as the
// column aligns, and the rows below where they stood, no word across a
// rule; the header was set as one line from its start, its cells run
// across the rules, and the rows pushed down by its growth, with OK. Set
// too large for its cells, the row is warned of by page, box and cells.
TEST_F(TextCommandsTest, ATableRowSetLargerKeepsItsCellsInTheirColumns) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // Courier 10: each letter 6 points; a gap of n thousandths moves on n/100.
  const struct {
    const char* what;
    std::vector<int> columns;  // the rules' x
    std::string text;
    bool centred;
  } tables[] = {
      {"cells at their columns' starts",
       {66, 186, 306, 372},
       "BT /F1 10 Tf 72 700 Td 24 TL [(Item) -9600 (Qty) -10200 (Cost)] TJ T* "
       "[(Apple) -9000 (3) -11400 (1,250.00)] TJ T* [(Pear) -9600 (12) -10800 (980.75)] TJ ET\n",
       false},
      {"cells centred in their columns",
       {66, 186, 306, 426},
       "BT /F1 10 Tf 114 700 Td [(Item) -9900 (Qty) -9900 (Cost)] TJ -3 -24 Td "
       "[(Apple) -10200 (3) -9300 (1,250.00)] TJ 3 -24 Td [(Pear) -10200 (12) -9600 (980.75)] TJ ET\n",
       true},
  };
  const double page_height = 792;
  const double ys[] = {716, 690, 666, 642};
  for (const auto& table : tables) {
    SCOPED_TRACE(table.what);
    std::string rules = "0.5 w";
    const std::string right = std::to_string(table.columns.back());
    for (const int x : table.columns) rules += " " + std::to_string(x) + " 716 m " + std::to_string(x) + " 642 l";
    for (const int y : ys) rules += " 66 " + std::to_string(int(y)) + " m " + right + " " + std::to_string(int(y)) + " l";
    rules += " S\n";
    const std::string in = test::WriteTemp("ruled_rows.pdf", CourierPagePdf(rules + table.text));
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    ASSERT_EQ(before.size(), 9u);
    const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
    const ServerRun listed = Run(Commands(edit, in));
    XmlTree listed_root = ParseResults(listed.results);
    ezxml_t box = nullptr;
    int boxes = 0;
    for (ezxml_t o = ezxml_child(ezxml_child(Results(listed_root.get()).back(), "Page"), "Object"); o; o = o->next) {
      if (ezxml_attr(o, "Subtype") && std::string(ezxml_attr(o, "Subtype")) == "Text") box = o, ++boxes;
    }
    ASSERT_EQ(boxes, 1) << listed.results;
    const std::string oid = ezxml_attr(box, "OID");
    const std::string saved = TempPath("ruled_rows_edited.pdf");
    const std::string save = "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>";
    const struct {
      const char* what;
      int size;
      bool fits;
    } cases[] = {{"set 1.5 times larger", 15, true}, {"set too large for its cells", 40, false}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // The header "Item Qty Cost": 13 characters, the gaps a blank each.
      const auto [run, root, r] = RunParsed(
          Commands(edit + "<Command Name='Set Font Size' OID='" + oid + "' Pos='0' GlyphCount='13'><FontSize>" +
                       std::to_string(c.size) + "</FontSize></Command>" + save,
                   in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_EQ(r.size(), 4u) << run.results;
      const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
      ASSERT_EQ(after.size(), 9u) << run.results;
      if (!c.fits) {
        const std::vector<std::string> statuses = Statuses(r[2]);
        ASSERT_FALSE(statuses.empty()) << run.results;
        for (const std::string& status : statuses) EXPECT_EQ(status, "Warning:15") << run.results;
        // The row named by its box and cells (the rule it now crosses may
        // be named too).
        bool told = false;
        for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
          const std::string detail = d->txt;
          told = told ||
                 (detail.rfind("Page 1: the table row of the text box " + oid + " does not fit its cells as set: ",
                               0) == 0 &&
                  detail.find("“Cost”") != std::string::npos);
        }
        EXPECT_TRUE(told) << run.results;
        continue;
      }
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      for (size_t k = 0; k < 9; ++k) {
        SCOPED_TRACE(before[k].text);
        EXPECT_EQ(after[k].text, before[k].text);
        // Each cell keeps its column's start, or its middle; the rows
        // below stay.
        if (table.centred && k > 0) {
          EXPECT_NEAR(after[k].xMin + after[k].xMax, before[k].xMin + before[k].xMax, 0.1);
        } else {
          EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05);
        }
        if (k >= 3) {
          EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05);
        }
        // No word crosses a rule.
        for (const int x : table.columns) EXPECT_FALSE(after[k].xMin < x && x < after[k].xMax) << x;
        for (const double y : ys) {
          EXPECT_FALSE(after[k].yMin < page_height - y && page_height - y < after[k].yMax) << y;
        }
      }
      // The header grew.
      EXPECT_GT(after[2].xMax - after[2].xMin, 1.4 * (before[2].xMax - before[2].xMin));
    }
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// A ruled table whose rules are paths of their own, each data row's rule
// 4 points under its baseline (below its descenders). Its header set
// larger pushes the rows down with it, and they go back up only part of
// the way (as far as keeps them clear of the header's new foot): "Apply"
// comes to stand on its rule, the rule through its "p" and "y", which
// the check of marks (by a glyph's middle) passes over; the result said
// only that the header's cells ran past their columns. The row set across
// the rule is named, with the rule. Set a little larger, the rows go back
// all the way and nothing more is said.
TEST_F(TextCommandsTest, RowsATableRowPushedDownPartWayAreCheckedAgainstRules) {
  std::string content = "0.5 w";
  for (const int x : {66, 186, 306, 372}) {
    content += " " + std::to_string(x) + " 716 m " + std::to_string(x) + " 640 l S";
  }
  for (const int y : {716, 672, 648}) content += " 66 " + std::to_string(y) + " m 372 " + std::to_string(y) + " l S";
  content += "\nBT /F1 10 Tf 72 700 Td 24 TL [(Item) -9600 (Qty) -10200 (Cost)] TJ T* "
             "[(Apply) -8400 (3) -11400 (1,250.00)] TJ T* [(Pear) -9600 (12) -10800 (980.75)] TJ ET\n";
  const std::string in = test::WriteTemp("rows_on_rules.pdf", CourierPagePdf(content));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const struct {
    int size;
    bool crosses;
  } cases[] = {{15, false}, {22, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Set Font Size' OID='" + oid +
                                                       "' Pos='0' GlyphCount='13'><FontSize>" + std::to_string(c.size) +
                                                       "</FontSize></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::string told = "Printed over: 1 line of the text box " + oid +
                             " pushed down by its table row on page 1 is set across a rule it did not cross before: "
                             "“Apply 3 1,250.00” is crossed by the Path ";
    bool named = false;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      const std::string detail = d->txt;
      named = named || detail.rfind(told, 0) == 0;
      // The header is no row pushed down.
      EXPECT_EQ(detail.find("“Item"), std::string::npos) << detail;
    }
    EXPECT_EQ(named, c.crosses) << run.results;
    if (!c.crosses) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
  }
  std::remove(in.c_str());
}

// A header row of a ruled table of three rows read as one paragraph of
// rows (rules at x 66, 186, 306 and 372): typing into its "Qty" cell
// sets the row's boundaries as tabs wide enough to keep "Cost" at its
// column. Typed into again, the row kept those tabs as wide while the new
// text was set: the grown row ran past its measure and broke, "Cost" on a
// line of its own over the next row and every row below pushed down a
// line across the table's rules, where the same text typed at once kept
// "Cost" at its column with OK. The second typing now reads as the first:
// the row stays one line, "Cost" at its column, the rows below where they
// stood; too much for the cell, the row is warned of and still one line.
TEST_F(TextCommandsTest, TypingAgainInARowSetCellByCellKeepsItOnItsLine) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string rules = "0.5 w";
  for (const int x : {66, 186, 306, 372}) rules += " " + std::to_string(x) + " 716 m " + std::to_string(x) + " 642 l";
  for (const int y : {716, 690, 666, 642}) rules += " 66 " + std::to_string(y) + " m 372 " + std::to_string(y) + " l";
  const std::string in = test::WriteTemp(
      "typed_twice_row.pdf",
      CourierPagePdf(rules + " S\nBT /F1 10 Tf 72 700 Td 24 TL [(Item) -9600 (Qty) -10200 (Cost)] TJ T* "
                             "[(Apple) -9000 (3) -11400 (1,250.00)] TJ T* [(Pear) -9600 (12) -10800 (980.75)] TJ ET\n"));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 9u);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("typed_twice_row_saved.pdf");
  // "Qty" from character 5: typed after its "Q".
  const auto insert = [&](const std::string& text) {
    return "<Command Name='Insert Text' OID='" + oid + "' Pos='6'><Text>" + text + "</Text></Command>";
  };
  const struct {
    const char* what;
    size_t more;  // letters typed the second time
    bool fits;
  } cases[] = {{"as much as the cell holds", 14, true}, {"more than the cell holds", 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" +
                                                       insert("x") + insert(std::string(c.more, 'x')) +
                                                       "<Command Name='SavePDF'><File>" + saved +
                                                       "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_EQ(after.size(), 9u) << run.results;
    // The header's three cells on the header's line, the rows below
    // where they stood.
    for (size_t k = 0; k < 9; ++k) {
      SCOPED_TRACE(before[k].text);
      EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05) << run.results;
      if (k != 1) {
        EXPECT_EQ(after[k].text, before[k].text);
      }
    }
    if (c.fits) {
      EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_NEAR(after[2].xMin, before[2].xMin, 0.05) << run.results;
    } else {
      EXPECT_EQ(ChildText(r[3], "Detail").rfind("Page 1: \"" + std::string(c.more, 'x') +
                                                    "\" typed in a table row does not fit its cell",
                                                0),
                0u)
          << run.results;
      EXPECT_GT(after[2].xMin, after[1].xMax) << run.results;
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// The same on a real table, read as the page reads it: tabula-eu-002's
// heading row "Q1 Q2 Q3 Q4 Total" set at 28 points pushes the year rows
// down past their rules (the rule under each row now runs through its
// figures), which the result did not say: each row is named with its
// rule. At 16 points the rows go back where they stood and nothing is
// said of rules.
TEST_F(ServerTest, RealTableRowsPushedDownPartWayAreNamedOnTheirRules) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("tabula-eu-002.pdf");
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const ServerRun picked = Run(Commands(edit + "<Command Name='Text Sel From Points' PageNum='0'>"
                                               "<Point><X>273</X><Y>620</Y></Point><Point><X>279</X><Y>620</Y></Point>"
                                               "</Command>",
                                        in));
  XmlTree picked_root = ParseResults(picked.results);
  ezxml_t sel = ezxml_child(Results(picked_root.get()).back(), "TextSelection");
  ASSERT_TRUE(sel) << picked.results;
  const std::string oid = ezxml_attr(sel, "OID");
  for (const int size : {16, 28}) {
    SCOPED_TRACE(size);
    // "Q1 Q2 Q3 Q4 Total": 17 characters.
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name='Set Font Size' OID='" + oid +
                                                       "' Pos='0' GlyphCount='17'><FontSize>" + std::to_string(size) +
                                                       "</FontSize></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    std::string named;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      if (std::string(d->txt).find("pushed down by its table row") != std::string::npos) named = d->txt;
    }
    if (size == 16) {
      EXPECT_EQ(named, "") << run.results;
      continue;
    }
    EXPECT_EQ(named.rfind("Printed over: 4 lines of the text box " + oid +
                              " pushed down by its table row on page 1 are set across rules they did not cross "
                              "before: “2004 34.7 36.2 44.5 51.3 166.7” is crossed by the Path ",
                          0),
              0u)
        << run.results;
    EXPECT_NE(named.find("“2005 58.1 63.4 61.6 55.2 238.4” by the Path "), std::string::npos) << named;
  }
}

// A row of four cells drawn as one text object, the cells parted by wide
// gaps of the TJ array alone (the page reads the row as one line of one
// box, "Alpha Beta Gamma Delta"). A letter typed inside a cell, or one
// deleted from it, leaves the other cells where they stood, and the typed
// text deleted again gives the row as it was; the line's reflow closed
// each gap to one space, the row run together at its left, with OK. Text
// too long for its cell is warned of by page and text.
TEST_F(TextCommandsTest, TypingOrDeletingInsideACellOfATableRowKeepsTheOtherCells) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp(
      "row_cells.pdf", CourierPagePdf("BT /F1 10 Tf 72 700 Td [(Alpha) -6000 (Beta) -6000 (Gamma) -6000 (Delta)] TJ ET\n"));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 4u);
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const ServerRun listed = Run(Commands(edit, in));
  XmlTree listed_root = ParseResults(listed.results);
  ezxml_t box = ezxml_child(ezxml_child(Results(listed_root.get()).back(), "Page"), "Object");
  ASSERT_NE(box, nullptr) << listed.results;
  const std::string oid = ezxml_attr(box, "OID");
  const std::string saved = TempPath("row_cells_edited.pdf");
  const auto insert = [&](int pos, const std::string& text) {
    return "<Command Name='Insert Text' OID='" + oid + "' Pos='" + std::to_string(pos) + "'><Text>" + text +
           "</Text></Command>";
  };
  const auto remove = [&](int pos, size_t count) {
    return "<Command Name='Delete Text' OID='" + oid + "' Pos='" + std::to_string(pos) + "' GlyphCount='" +
           std::to_string(count) + "'/>";
  };
  const std::string save = "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>";
  // Characters: "Alpha" from 0, a blank, "Beta" from 6, a blank, "Gamma"
  // from 11, a blank, "Delta" from 17.
  const struct {
    const char* what;
    int pos;
    const char* typed;  // null: one character deleted at pos
    int cell;           // the cell edited
    const char* word;   // its word once edited
    bool fits;
  } cases[] = {
      {"a letter typed inside the second cell", 8, "x", 1, "Bexta", true},
      {"a letter typed ending the second cell", 10, "s", 1, "Betas", true},
      {"a letter typed inside the first cell", 2, "x", 0, "Alxpha", true},
      {"a letter typed inside the third cell", 13, "x", 2, "Gaxmma", true},
      {"a letter deleted from the second cell", 7, nullptr, 1, "Bta", true},
      {"a word too long for the second cell", 8, "xxxxxxxxxxxxxxxxxxxx", 1, "Bexxxxxxxxxxxxxxxxxxxxta", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + (c.typed ? insert(c.pos, c.typed) : remove(c.pos, 1)) + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_EQ(after.size(), 4u) << run.results;
    EXPECT_EQ(after[size_t(c.cell)].text, c.word);
    if (c.fits) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(before[k].text);
        // Every cell keeps its start, the edited one with it.
        if (int(k) != c.cell) {
          EXPECT_EQ(after[k].text, before[k].text);
        }
        EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05);
        EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05);
      }
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
      const std::string detail = ChildText(r[2], "Detail");
      EXPECT_EQ(detail.rfind("Page 1: \"xxxxxxxxxxxxxxxxxxxx\" typed in a table row does not fit its cell", 0), 0u)
          << detail;
      // Nothing typed is lost: the cells after it are pushed on, in order.
      for (size_t k = 1; k < 4; ++k) EXPECT_GT(after[k].xMin, after[k - 1].xMax);
    }
    if (!c.typed || !c.fits) continue;
    // The typed text deleted again: the row as it was.
    const ServerRun undone =
        Run(Commands(edit + insert(c.pos, c.typed) + remove(c.pos, std::strlen(c.typed)) + save, in));
    XmlTree undone_root = ParseResults(undone.results);
    const auto u = Results(undone_root.get());
    ASSERT_EQ(u.size(), 5u) << undone.results;
    EXPECT_EQ(Statuses(u[3]), std::vector<std::string>{"OK"}) << undone.results;
    const std::vector<test::WordBox> again = test::PdfWordBoxes(saved);
    ASSERT_EQ(again.size(), 4u) << undone.results;
    for (size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(before[k].text);
      EXPECT_EQ(again[k].text, before[k].text) << undone.results;
      EXPECT_NEAR(again[k].xMin, before[k].xMin, 0.05);
      EXPECT_NEAR(again[k].yMin, before[k].yMin, 0.05);
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A row as wide as its box, its box's frame ending where its last cell
// does: typing or a replace that grows the last cell leaves no room past
// it. The last column keeps its end, the gap before it taking up the
// growth while a word space is left: the gap before the cell, or in a cell
// of its own columns ("2 Year   7 Year   24 Year") the cell's own gap after
// the edit or before the column the edit is in; the other columns stay.
// The grown cell ran past the frame, the reflow set the row as one line of
// words and the result warned that the cell did not fit. Growth wider
// than the gap is still that warning; a deletion keeps the cell's start.
TEST_F(TextCommandsTest, ARowAsWideAsItsFrameKeepsItsLastColumnsEndWhenTheLastCellGrows) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // Courier 10, 6 points a character; the box's frame ends at 366 and 444.
  const std::string words = test::WriteTemp(
      "row_as_wide_as_frame.pdf",
      CourierPagePdf("BT /F1 10 Tf 72 700 Td [(Alpha) -6000 (Beta) -6000 (Gamma) -6000 (Delta)] TJ ET\n"));
  const std::string columns = test::WriteTemp(
      "row_of_columns_as_wide_as_frame.pdf",
      CourierPagePdf("BT /F1 10 Tf 72 700 Td [(28 Day) -6000 (Year to Date) -6000 (2 Year) -1500 (7 Year) -1500 "
                     "(24 Year)] TJ ET\n"));
  const std::string saved = TempPath("row_as_wide_as_frame_saved.pdf");
  const auto insert = [](int pos, const std::string& text) {
    return "<Command Name='Insert Text' OID='A-B' Pos='" + std::to_string(pos) + "'><Text>" + text +
           "</Text></Command>";
  };
  // "Delta" from 17; "2 Year" from 20, "7 Year" from 27, "24 Year" from 34.
  const struct {
    const char* what;
    const std::string* in;
    std::string command;
    const char* told;  // the warning's start, or null for OK
    std::vector<std::pair<std::string, double>> starts, ends;  // words and where they start or end
  } cases[] = {
      {"a letter typed in the last cell", &words, insert(19, "x"), nullptr,
       {{"Alpha", 72}, {"Beta", 162}, {"Gamma", 246}, {"Dexlta", 330}}, {{"Dexlta", 366}}},
      {"the last cell's word replaced by a longer one", &words,
       "<Command Name='Replace Text'><Replace><From><Text>Delta</Text></From><To><Text>Deltas</Text></To>"
       "</Replace></Command>",
       nullptr, {{"Beta", 162}, {"Gamma", 246}}, {{"Deltas", 366}}},
      {"a letter deleted from the last cell", &words,
       "<Command Name='Delete Text' OID='A-B' Pos='18' GlyphCount='1'/>", nullptr,
       {{"Gamma", 246}, {"Dlta", 336}}, {}},
      {"more typed in the last cell than the gap before it holds", &words, insert(19, std::string(10, 'x')),
       "Page 1: \"xxxxxxxxxx\" typed in a table row does not fit its cell", {{"Alpha", 72}}, {}},
      {"a letter typed in the last column of a cell of its own columns", &columns, insert(35, "x"), nullptr,
       {{"28", 72}, {"Year", 168}, {"2", 300}, {"7", 351}, {"2x4", 396}}, {{"2x4", 414}}},
      {"a letter typed in the first column of a cell of its own columns", &columns, insert(21, "x"), nullptr,
       {{"28", 72}, {"2x", 300}, {"7", 351}, {"24", 402}}, {{"24", 414}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                   *c.in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (c.told) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail").rfind(c.told, 0), 0u) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    std::string read;
    for (const test::WordBox& w : after) read += w.text + " ";
    // Every word on the row's line still.
    for (const test::WordBox& w : after) EXPECT_NEAR(w.yMin, after.front().yMin, 0.05) << read;
    for (const auto& [word, x] : c.starts) {
      SCOPED_TRACE(word);
      ASSERT_FALSE(FirstWordBox(after, word).text.empty()) << read;
      EXPECT_NEAR(FirstWordBox(after, word).xMin, x, 0.05) << run.results;
    }
    for (const auto& [word, x] : c.ends) {
      SCOPED_TRACE(word);
      ASSERT_FALSE(FirstWordBox(after, word).text.empty()) << read;
      EXPECT_NEAR(FirstWordBox(after, word).xMax, x, 0.05) << run.results;
    }
    if (c.in == &columns) {
      // The cell's last word ends where the frame does.
      EXPECT_NEAR(after.back().xMax, 444, 0.05) << read;
    }
  }
  std::remove(saved.c_str());
  std::remove(words.c_str());
  std::remove(columns.c_str());
}

// A replace that grows the first cell of a row under four headers: the
// other cells keep their columns, or the answer names the cells the page
// shows moved or wrapped, read from the saved page; it never says the row
// is one line when it is not.
TEST_F(TextCommandsTest, AGrownFirstCellKeepsTheRowUnderItsHeadersOrNamesWhatMoved) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // Courier 10, 6 points a character: the cells parted by runs of spaces,
  // as a form sets its table; a line of one space between the headers and
  // the figures, one paragraph with them. The columns start at 72, 150,
  // 228 and 306, headers and figures alike.
  const std::string in = test::WriteTemp(
      "row_under_headers.pdf",
      CourierPagePdf("BT /F1 10 Tf 72 720 Td (Period1      Period2      Period3      Period4) Tj 0 -10 Td ( ) Tj "
                     "0 -10 Td (04/15/12     06/15/12     09/15/12     01/15/13) Tj ET\n"));
  const std::string saved = TempPath("row_under_headers_saved.pdf");
  // The run of blanks after a grown cell gives up its room; grown past
  // what a word space left and the smallest size fit, the cells after it
  // move and are named.
  const struct {
    const char* what;
    const char* to;
    bool fits;
  } cases[] = {
      {"grown by a word space", "04/15/2012", true},
      {"grown past its column", "04/15/2012 (first quarter)", false},
  };
  const std::vector<std::pair<std::string, double>> columns = {{"06/15/12", 150}, {"09/15/12", 228}, {"01/15/13", 306}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(
        Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                 "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><From><Text>04/15/12</Text></From><To>"
                 "<Text>" + std::string(c.to) + "</Text></To></Replace></Command>"
                 "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                 in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    std::string read;
    for (const test::WordBox& w : after) read += w.text + " ";
    const test::WordBox first = FirstWordBox(after, "04/15/2012");
    ASSERT_FALSE(first.text.empty()) << read;
    EXPECT_NEAR(first.xMin, 72, 0.05) << read;
    // The headers stay where they were.
    EXPECT_NEAR(FirstWordBox(after, "Period2").xMin, 150, 0.05) << read;
    const std::string detail = ChildText(r[2], "Detail");
    if (c.fits) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      EXPECT_NE(detail.find("in a table row does not fit its cell"), std::string::npos) << run.results;
    }
    bool one_line = true;
    for (const auto& [word, x] : columns) {
      SCOPED_TRACE(word);
      const test::WordBox w = FirstWordBox(after, word);
      ASSERT_FALSE(w.text.empty()) << read;
      const bool wrapped = std::fabs(w.yMin - first.yMin) > 0.05;
      one_line = one_line && !wrapped;
      const bool moved = wrapped || std::fabs(w.xMin - x) > 0.05;
      if (c.fits) {
        EXPECT_FALSE(moved) << read;
      } else if (moved) {
        // What the page shows is what the answer names.
        EXPECT_NE(detail.find("\"" + word + "\""), std::string::npos) << detail << "\n" << read;
      }
    }
    if (!one_line) {
      EXPECT_EQ(detail.find("set as one line"), std::string::npos) << detail;
    }
  }
}

// Three rows of four cells in one text object of Courier 10, the cells
// parted by wide gaps of the TJ array alone, the rows 12 points apart.
std::string ParagraphOfRowsPdf() {
  return CourierPagePdf("BT /F1 10 Tf 72 700 Td 12 TL [(Alpha) -6000 (Beta) -6000 (Gamma) -6000 (Delta)] TJ T* "
                        "[(Echo) -6000 (Foxtrot) -6000 (Golf) -6000 (Hotel)] TJ T* "
                        "[(India) -6000 (Juliet) -6000 (Kilo) -6000 (Lima)] TJ ET\n");
}

// Three rows of four cells in one text object, the cells parted by wide
// gaps of the TJ array alone, the rows 12 points apart: the box reads them
// as one paragraph of three lines, each line a row. Typing in a cell of
// the middle row, deleting the typed text again, or replacing a word of
// it, sets that row cell by cell as a row read as one line is set: its
// later cells stay at their columns, and the rows above and below stay as
// the page set them. The paragraph was set again as running text, every
// gap closed to a space and the rows run together onto two lines, with a
// warning that the columns were lost. Text too long for its cell is
// warned of by page and text.
TEST_F(TextCommandsTest, AnEditInARowOfAParagraphOfRowsKeepsItsCellsAndTheOtherRows) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("para_rows.pdf", ParagraphOfRowsPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 12u);
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const std::string dump = "<Command Name='Dump Text Box' OID='A-B'/>";
  {
    // One box of one paragraph: no line but the last ends it.
    const auto [listed, root, r] = RunParsed(Commands(edit + dump, in));
    ASSERT_EQ(r.size(), 3u) << listed.results;
    ezxml_t box = ezxml_child(r[2], "TextBox");
    ASSERT_NE(box, nullptr) << listed.results;
    EXPECT_STREQ(ezxml_attr(box, "Lines"), "3");
  }
  const std::string saved = TempPath("para_rows_edited.pdf");
  const std::string save = "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>";
  // Characters: "Alpha Beta Gamma Delta" from 0, "Echo" from 22, "Foxtrot"
  // from 27, "Golf" from 35, "Hotel" from 40.
  const std::string type_x = "<Command Name='Insert Text' OID='A-B' Pos='28'><Text>x</Text></Command>";
  const auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name='Replace Text'><Replace><From><Text>") + from + "</Text></From><To><Text>" + to +
           "</Text></To></Replace></Command>";
  };
  const struct {
    const char* what;
    std::string commands;
    size_t result;       // the edit's result
    const char* word;    // the edited cell's word once edited (null: as before)
    const char* was;     // its word before
    bool fits;
  } cases[] = {
      {"a letter typed in the second cell", type_x, 2, "Fxoxtrot", "Foxtrot", true},
      {"the typed letter deleted again", type_x + "<Command Name='Delete Text' OID='A-B' Pos='28' GlyphCount='1'/>", 3,
       nullptr, "Foxtrot", true},
      {"a word of the third cell replaced", replace("Golf", "Golfing"), 2, "Golfing", "Golf", true},
      {"a word of the second cell replaced by a shorter one", replace("Foxtrot", "Fox"), 2, "Fox", "Foxtrot", true},
      {"text too long for the second cell",
       "<Command Name='Insert Text' OID='A-B' Pos='28'><Text>xxxxxxxxxxxxxxxxxxxxxxxxxx</Text></Command>", 2,
       "Fxxxxxxxxxxxxxxxxxxxxxxxxxxoxtrot", "Foxtrot", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + c.commands + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), c.result + 2) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_EQ(after.size(), before.size()) << run.results;
    const auto find = [](const std::vector<test::WordBox>& words, const std::string& text) {
      return std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == text; });
    };
    const auto edited = find(before, c.was);
    ASSERT_NE(edited, before.end());
    for (const test::WordBox& was : before) {
      SCOPED_TRACE(was.text);
      const bool same_row = std::fabs(was.yMin - edited->yMin) < 1;
      const bool is_edited = was.text == c.was;
      const auto now = find(after, is_edited && c.word ? c.word : was.text);
      ASSERT_NE(now, after.end()) << run.results;
      EXPECT_NEAR(now->yMin, was.yMin, 0.05);
      // The rows about the edited one stand as the page set them; in it,
      // the cells after the edited one keep their columns while it fits.
      if (!same_row || (c.fits && !is_edited && was.xMin > edited->xMin) || !c.word) {
        EXPECT_NEAR(now->xMin, was.xMin, 0.05) << run.results;
      }
    }
    if (c.fits) {
      EXPECT_EQ(Statuses(r[c.result]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[c.result]), std::vector<std::string>{"Warning:15"}) << run.results;
      EXPECT_EQ(ChildText(r[c.result], "Detail")
                    .rfind("Page 1: \"xxxxxxxxxxxxxxxxxxxxxxxxxx\" typed in a table row does not fit its cell", 0),
                0u)
          << run.results;
      // Nothing typed is lost: the cells after it are pushed on, in order.
      EXPECT_GT(find(after, "Golf")->xMin, find(after, c.word)->xMax);
      EXPECT_GT(find(after, "Hotel")->xMin, find(after, "Golf")->xMax);
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// The same three rows: text typed into the middle row too long for the
// box's measure wraps the row onto a second line, and the last row goes
// down a line with it, its cells still at their columns (set from a copy
// of its text with every gap closed to a space, it ran together at the
// left); the first row stands as the page set it, and the result says the
// edited row's cells moved.
TEST_F(TextCommandsTest, ARowTooLongForItsLinePushesTheRowsAfterItDownInTheirColumns) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("para_rows_long.pdf", ParagraphOfRowsPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 12u);
  const std::string saved = TempPath("para_rows_long.pdf");
  const std::string typed = "and more words that run on past the end of the row so far";
  const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                 "<Command Name='Insert Text' OID='A-B' Pos='28'><Text>" + typed +
                                                     "</Text></Command><Command Name='SavePDF'><File>" + saved +
                                                     "</File><NoEdit/></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail").rfind("Page 1: \"" + typed.substr(0, 40) + "...\" typed in a table row moved the "
                                            "row's other cells", 0),
            0u)
      << run.results;
  const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
  const auto find = [](const std::vector<test::WordBox>& words, const std::string& text) {
    return std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == text; });
  };
  // The first row where it stood, the last one line (12 points) further down.
  const struct {
    const char* word;
    double down;
  } rows[] = {{"Alpha", 0}, {"Beta", 0}, {"Gamma", 0}, {"Delta", 0},
              {"India", 12}, {"Juliet", 12}, {"Kilo", 12}, {"Lima", 12}};
  for (const auto& w : rows) {
    SCOPED_TRACE(w.word);
    const auto was = find(before, w.word), now = find(after, w.word);
    ASSERT_NE(was, before.end());
    ASSERT_NE(now, after.end()) << run.results;
    EXPECT_NEAR(now->xMin, was->xMin, 0.05) << run.results;
    EXPECT_NEAR(now->yMin, was->yMin + w.down, 0.05) << run.results;
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// Two lines of running text, three table rows of four cells parted by
// wide gaps of the TJ array alone, and a line of running text, in one
// text object 12 points apart: the box reads them as one paragraph of six
// lines. Typing in the first running line so that it wraps sets the
// running lines before the rows anew among themselves and moves the rows
// and the last line down a line whole, each cell at its column; deleting
// the typed text again gives the page as it was; a Replace in a running
// line keeps the rows' cells too, and so does typing in the line a row too
// long for its line wrapped onto (no row any more). The paragraph was set
// again as running text, the rows' gaps closed to one space each and the
// rows run together, with OK.
TEST_F(TextCommandsTest, TypingInARunningLineOfAParagraphWithRowsKeepsTheRowsColumns) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp(
      "para_text_rows.pdf",
      CourierPagePdf("BT /F1 10 Tf 72 700 Td 12 TL (The quick brown fox jumps over the lazy dog by the river) Tj T* "
                     "(and then it runs home again to sleep a while in the sun) Tj T* "
                     "[(Alpha) -6000 (Beta) -6000 (Gamma) -6000 (Delta)] TJ T* "
                     "[(Echo) -6000 (Foxtrot) -6000 (Golf) -6000 (Hotel)] TJ T* "
                     "[(India) -6000 (Juliet) -6000 (Kilo) -6000 (Lima)] TJ T* "
                     "(and one more line of running text ends it here.) Tj ET\n"));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 47u);
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const std::string saved = TempPath("para_text_rows_edited.pdf");
  const std::string save = "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>";
  const auto insert = [](int pos, const std::string& text) {
    return "<Command Name='Insert Text' OID='A-B' Pos='" + std::to_string(pos) + "'><Text>" + text + "</Text></Command>";
  };
  // Characters: the first running line from 0, the second from 56, the
  // rows from 111 ("Alpha"), 133 ("Echo", "Foxtrot" from 138) and 156, the
  // last line from 177.
  const std::string wrap_row = insert(139, "and more words that run on past the end of the row so far");
  const struct {
    const char* what;
    std::string commands;
    size_t result;  // the edit's result
    // The rows kept at their columns, by their first words, and how far
    // each went down.
    std::vector<std::pair<const char*, double>> rows;
    double down;  // how far the last line went down
  } cases[] = {
      {"the typed text deleted again",
       insert(4, "very very ") + "<Command Name='Delete Text' OID='A-B' Pos='4' GlyphCount='10'/>", 3,
       {{"Alpha", 0}, {"Echo", 0}, {"India", 0}}, 0},
      {"text typed in the first running line", insert(4, "very very "), 2, {{"Alpha", 12}, {"Echo", 12}, {"India", 12}}, 12},
      {"a word of the first running line replaced",
       "<Command Name='Replace Text'><Replace><From><Text>lazy</Text></From><To><Text>very lazy old</Text></To>"
       "</Replace></Command>",
       2, {{"Alpha", 12}, {"Echo", 12}, {"India", 12}}, 12},
      // The second row wrapped by the first edit (its own cells told lost),
      // then a letter typed in the line it wrapped onto ("Golf" from 203).
      {"a letter typed in the line a row wrapped onto", wrap_row + insert(204, "y"), 3, {{"Alpha", 0}, {"India", 12}},
       12},
  };
  const auto find = [](const std::vector<test::WordBox>& words, const std::string& text) {
    return std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == text; });
  };
  const std::vector<std::pair<const char*, std::vector<const char*>>> cells = {
      {"Alpha", {"Alpha", "Beta", "Gamma", "Delta"}},
      {"Echo", {"Echo", "Foxtrot", "Golf", "Hotel"}},
      {"India", {"India", "Juliet", "Kilo", "Lima"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + c.commands + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), c.result + 2) << run.results;
    EXPECT_EQ(Statuses(r[c.result]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    for (const auto& [head, down] : c.rows) {
      const auto row = std::find_if(cells.begin(), cells.end(), [&](const auto& r) { return std::string(r.first) == head; });
      ASSERT_NE(row, cells.end());
      for (const char* word : row->second) {
        SCOPED_TRACE(word);
        const auto was = find(before, word), now = find(after, word);
        ASSERT_NE(was, before.end());
        ASSERT_NE(now, after.end()) << run.results;
        EXPECT_NEAR(now->xMin, was->xMin, 0.05) << run.results;
        EXPECT_NEAR(now->yMin, was->yMin + down, 0.05) << run.results;
      }
    }
    // The last running line goes down with the rows, as it was set.
    for (const char* word : {"running", "here."}) {
      SCOPED_TRACE(word);
      const auto was = find(before, word), now = find(after, word);
      ASSERT_NE(now, after.end()) << run.results;
      EXPECT_NEAR(now->xMin, was->xMin, 0.05) << run.results;
      EXPECT_NEAR(now->yMin, was->yMin + c.down, 0.05) << run.results;
    }
    if (c.down == 0) {
      // Deleted again: every word where it stood.
      ASSERT_EQ(after.size(), before.size()) << run.results;
      for (size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(after[k].text, before[k].text);
        EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05) << before[k].text;
        EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05) << before[k].text;
      }
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A box of two lines over a mark below it: set larger, its lines grow
// down the page into the mark. A white fill painted after the text hides
// them, a curved ornament painted before (no rule the room sees) is
// printed over; either is named with the box and page instead of OK. The
// box set in its own size, one grown past nothing, and one over a
// background fill it stood on all along are not reported. A picture below
// holds the box above it instead, and its lines held past its foot are.
TEST_F(TextCommandsTest, TextGrownUnderAFillOrOverAnOrnamentSaysSo) {
  setBeginEditFunction(nullptr);
  const std::string text = "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta) Tj 0 -14.4 Td (echo foxtrot golf) Tj ET\n";
  const struct {
    const char* what;
    std::string content;
    const char* size;
    const char* warning;  // how the warning begins; null: none of these
  } cases[] = {
      {"white fill after", text + "1 1 1 rg 60 560 300 100 re f\n", "30", "Hidden: "},
      {"ornament before", "0 0 0 RG 1 w 60 640 m 150 600 250 680 360 640 c S\n" + text, "30", "Printed over: "},
      {"own size", text + "1 1 1 rg 60 560 300 100 re f\n", "12", nullptr},
      {"past nothing", text, "30", nullptr},
      {"background all along", "0.9 0.9 0.9 rg 50 420 400 320 re f\n" + text, "30", nullptr},
      // A highlight painted over the text lets it show: no loss.
      {"see-through fill after", text + "q /Clear gs 1 1 0 rg 60 560 300 100 re f Q\n", "30", nullptr},
      {"Multiply fill after", text + "q /Multiply gs 1 1 0 rg 60 560 300 100 re f Q\n", "30", nullptr},
      // An inline image below bounds the room as a picture of the page's
      // objects does, painted before the text or after it: the box holds
      // above it, and its lines past its foot are told.
      {"inline image after", text + "q 300 0 0 100 60 560 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xFF EI Q\n", "30",
       "Overset: "},
      {"inline image before", "q 300 0 0 100 60 560 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xFF EI Q\n" + text, "30",
       "Overset: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = test::WriteTemp("grown_marks.pdf", CourierPagePdf(c.content));
    const ServerRun edit = RunEditPage(doc);
    const std::vector<std::string> oids = TextBoxOids(edit.results);
    ASSERT_EQ(oids.size(), 1u) << edit.results;
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
                                                       "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>" + c.size +
                                                       "</FontSize></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    const std::vector<std::string> found = DetailsStartingWith(r[2], {"Hidden: ", "Printed over: ", "Overset: "});
    if (!c.warning) {
      EXPECT_TRUE(found.empty()) << run.results;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << run.results;
    EXPECT_EQ(found[0].rfind(c.warning, 0), 0u) << found[0];
    // The overset names the box alone: the command named its page.
    const bool overset = found[0].rfind("Overset: ", 0) == 0;
    EXPECT_NE(found[0].find("text box " + oids[0] + (overset ? "" : " on page 1")), std::string::npos) << found[0];
    EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
}

// Edit Page, Set Font Size 20 on the whole box `oid`, and save to `saved`.
std::string GrowToTwentyAndSave(const std::string& oid, const std::string& saved) {
  return "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
         "<Command Name=\"Set Font Size\" OID=\"" + oid +
         "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>20</FontSize></Command>"
         "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>";
}

// A paragraph of four lines, each drawn after a white fill of its own
// (as an office suite writes a page), set twice as large: the first
// lines' text now fills the lines below, where the later lines' fills are
// painted after it. It is written above them, every grown line whole, and
// the box says OK. A picture the second line stood on, painted after the
// first line, hides the first line's text grown under it, and the box says
// so.
TEST_F(TextCommandsTest, TextGrownUnderTheNextLinesFillsIsWrittenAboveThem) {
  setBeginEditFunction(nullptr);
  const char* words[] = {"Alpha bravo charlie delta echo foxtrot golf hotel", "india juliet kilo lima mike november oscar",
                         "papa quebec romeo sierra tango uniform victor", "whiskey xray yankee zulu alpha bravo charlie"};
  const auto paragraph = [&](bool picture) {
    std::string lines;
    for (int k = 0; k < 4; ++k) {
      char line[256];
      const double y = 700 - 13.5 * k;
      std::snprintf(line, sizeof line, "1 1 1 rg 70 %.2f 400 11.65 re f\n", y - 2.35);
      lines += line;
      if (picture && k == 1) lines += "q 130 0 0 11.65 160 684.15 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xFF EI Q\n";
      std::snprintf(line, sizeof line, "BT 0 0 0 rg /F1 10 Tf 72 %.2f Td (%s) Tj ET\n", y, words[k]);
      lines += line;
    }
    return lines;
  };
  const struct {
    const char* what;
    std::string content;
    bool cover;  // a picture under the second line's middle
  } cases[] = {
      {"a fill before each line", paragraph(false), false},
      {"and a picture under the second line's middle", paragraph(true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = test::WriteTemp("grown_over_fills.pdf", CourierPagePdf(c.content));
    const std::string saved = TempPath("grown_over_fills_out.pdf");
    const std::vector<std::string> oids = TextBoxOids(RunEditPage(doc).results);
    ASSERT_EQ(oids.size(), 1u);
    const auto [run, root, r] = RunParsed(Commands(GrowToTwentyAndSave(oids[0], saved), doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 3u) << run.results;
    const std::vector<std::string> hidden = DetailsStartingWith(r[2], {"Hidden: "});
    if (c.cover) {
      EXPECT_EQ(hidden.size(), 1u) << run.results;
      EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      EXPECT_TRUE(hidden.empty()) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    // The grown lines, each of whole letters: left of the picture, every
    // band of ink rows from the first line down to the last is a line of
    // 20-point letters (a fill over part of one leaves bands of a few rows).
    std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_FALSE(after.empty());
    double top = 792, bottom = 0;
    for (const test::WordBox& w : after) {
      top = std::min(top, w.yMin);
      bottom = std::max(bottom, w.yMax);
    }
    EXPECT_GT(bottom - top, 100) << "the lines grew down the page";
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    int rows = 0;
    std::vector<int> bands;
    for (int y = int(top) - 2; y <= int(bottom) + 2; ++y) {
      bool ink = false;
      for (int x = 72; x < 150 && !ink; ++x) ink = page.Inside(x, y) && page.At(x, y)[0] < 160;
      if (ink) ++rows;
      if (!ink && rows > 0) {
        bands.push_back(rows);
        rows = 0;
      }
    }
    EXPECT_GE(bands.size(), 5u);
    for (int band : bands) EXPECT_GE(band, 10) << "a line cut by a fill";
    std::remove(doc.c_str());
    std::remove(saved.c_str());
  }
}

// A paragraph of three lines of descenders, each drawn after a white fill
// as tall as its line (as a word processor writes a line's background),
// set half as large again: each grown line's descenders now reach into the
// next line's fill, painted after it. The page shows every pixel of ink the
// same text shows with no fills at all (a fill that cut the descenders
// would leave them short), and the box says OK. A white fill the file
// paints after the whole paragraph, in the gap under its first line, met
// no text before; the grown first line's descenders reach into it, and the
// box says so.
TEST_F(TextCommandsTest, DescendersGrownIntoTheNextLinesFillsStayWhole) {
  setBeginEditFunction(nullptr);
  const char* words[] = {"gypsy jumping quips yp", "pygmy quaggy jpg gypsum", "yapping puppy jogs gp"};
  enum Fills { kNone, kBeforeEachLine, kBeforeEachLineInClips, kAfterAll };
  const auto paragraph = [&](Fills fills) {
    std::string lines;
    char line[256];
    for (int k = 0; k < 3; ++k) {
      const double y = 700 - 13.5 * k;
      if (fills == kBeforeEachLine || fills == kBeforeEachLineInClips) {
        // In a clip of its own, the fill is passed at the clip's restore.
        const bool clipped = fills == kBeforeEachLineInClips;
        std::snprintf(line, sizeof line, "%s1 1 1 rg 70 %.2f 400 11.65 re f\n%s",
                      clipped ? "q 60 600 420 120 re W n\n" : "", y - 2.35, clipped ? "Q\n" : "");
        lines += line;
      }
      std::snprintf(line, sizeof line, "BT 0 0 0 rg /F1 10 Tf 72 %.2f Td (%s) Tj ET\n", y, words[k]);
      lines += line;
    }
    // In the gap between the first line's foot and the second's top.
    if (fills == kAfterAll) lines += "1 1 1 rg 70 692 400 4.5 re f\n";
    return lines;
  };
  using Grown = GrownBox;
  const auto grow = [&](Fills fills, const char* name) {
    Grown out;
    const std::string doc = test::WriteTemp(std::string(name) + ".pdf", CourierPagePdf(paragraph(fills)));
    out.saved = TempPath(std::string(name) + "_out.pdf");
    const std::vector<std::string> oids = TextBoxOids(RunEditPage(doc).results);
    EXPECT_EQ(oids.size(), 1u);
    if (oids.size() != 1) return out;
    SetBoxSizeAndSave(doc, oids[0], 15, &out);
    std::remove(doc.c_str());
    return out;
  };
  const Grown plain = grow(kNone, "descenders_plain");
  ASSERT_EQ(plain.statuses, std::vector<std::string>{"OK"}) << plain.results;
  const kyv::testing::RenderedPage want = kyv::testing::RenderFirstPage(ReadAll(plain.saved), {PDF::PDFDraw::kGray});
  ASSERT_FALSE(want.pixels.empty());
  // The grown text's ink, and the rows of its first line's descenders:
  // those below the baseline the grown first line is set on.
  std::vector<std::pair<int, int>> ink;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (want.At(x, y)[0] < 100) ink.emplace_back(x, y);
    }
  }
  ASSERT_GT(ink.size(), 300u);
  const std::vector<test::WordBox> plain_words = test::PdfWordBoxes(plain.saved);
  ASSERT_FALSE(plain_words.empty());

  for (const Fills fills : {kBeforeEachLine, kBeforeEachLineInClips}) {
    SCOPED_TRACE(fills == kBeforeEachLine ? "a fill before each line" : "a fill in a clip of its own before each line");
    const Grown filled = grow(fills, "descenders_filled");
    EXPECT_TRUE(filled.hidden.empty()) << filled.results;
    EXPECT_EQ(filled.statuses, std::vector<std::string>{"OK"}) << filled.results;
    // The same lines at the same places.
    const std::vector<test::WordBox> words_now = test::PdfWordBoxes(filled.saved);
    ASSERT_EQ(words_now.size(), plain_words.size());
    for (size_t k = 0; k < words_now.size(); ++k) {
      EXPECT_EQ(words_now[k].text, plain_words[k].text);
      EXPECT_NEAR(words_now[k].yMax, plain_words[k].yMax, 0.05);
    }
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(filled.saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    int lost = 0;
    for (const auto& [x, y] : ink) lost += page.At(x, y)[0] > 160;
    EXPECT_EQ(lost, 0) << "ink pixels painted over by a fill";
    std::remove(filled.saved.c_str());
  }
  {
    SCOPED_TRACE("a fill after the paragraph, under its first line");
    const Grown covered = grow(kAfterAll, "descenders_covered");
    ASSERT_EQ(covered.hidden.size(), 1u) << covered.results;
    EXPECT_NE(covered.hidden[0].find("1 line of the text box"), std::string::npos) << covered.hidden[0];
    EXPECT_NE(covered.statuses, std::vector<std::string>{"OK"}) << covered.results;
    std::remove(covered.saved.c_str());
  }
  std::remove(plain.saved.c_str());
}

// A paragraph of three lines of capitals and descenders, each drawn in a
// clip of its own drawn close about its glyphs (as typesetters write
// them), set larger: each line leaves its old clip and shows every pixel of
// ink the same paragraph drawn with no clips shows, and the box says OK.
// Where the first line's clip also holds a page number far to its right
// (a clip shared with other content, which stays), that line set a little
// larger keeps its middle in the clip and loses its descenders and the
// feet of its letters: the answer said OK. It now names the box and the
// line; set twice as large, the lines wrapped below the clip are named as
// not shown.
TEST_F(TextCommandsTest, LinesSetLargerInClipsOfTheirOwnShowWholeOrAreNamedAsCut) {
  setBeginEditFunction(nullptr);
  const char* words[] = {"Alpha pygmy Jump quip", "Gypsy jog Bump yap gp", "Kilo pug Quay jig py"};
  enum Clips { kNone, kOwn, kShared };
  const auto paragraph = [&](Clips clips) {
    std::string lines;
    char line[256];
    for (int k = 0; k < 3; ++k) {
      const double y = 700 - 14 * k;
      // Courier's ink runs from 1.57 below the baseline to 6.3 above it.
      const double width = k == 0 && clips == kShared ? 400 : 6 * std::strlen(words[k]) + 1;
      const std::string number = k == 0 && clips == kShared ? "BT /F1 10 Tf 420 700 Td (Page 7) Tj ET " : "";
      if (clips == kNone) {
        std::snprintf(line, sizeof line, "BT /F1 10 Tf 72 %.2f Td (%s) Tj ET\n", y, words[k]);
      } else {
        std::snprintf(line, sizeof line, "q 71.5 %.2f %.2f 8.6 re W n BT /F1 10 Tf 72 %.2f Td (%s) Tj ET %sQ\n",
                      y - 2.2, width, y, words[k], number.c_str());
      }
      lines += line;
    }
    return lines;
  };
  using Grown = GrownBox;
  const auto grow = [&](Clips clips, int size) {
    Grown out;
    const std::string name = "own_line_clips_" + std::to_string(int(clips)) + "_" + std::to_string(size);
    const std::string doc = test::WriteTemp(name + ".pdf", CourierPagePdf(paragraph(clips)));
    out.saved = TempPath(name + "_out.pdf");
    const ServerRun edit = RunEditPage(doc);
    const std::string oid = FirstTextOid(edit.results);
    EXPECT_FALSE(oid.empty()) << edit.results;
    if (oid.empty()) return out;
    SetBoxSizeAndSave(doc, oid, size, &out);
    std::remove(doc.c_str());
    return out;
  };
  // The ink of the lines drawn with no clips, and how much of it a page
  // leaves out.
  const auto ink_of = [](const std::string& pdf) {
    std::vector<std::pair<int, int>> ink;
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(pdf), {PDF::PDFDraw::kGray});
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if (page.At(x, y)[0] < 100) ink.emplace_back(x, y);
      }
    }
    return ink;
  };
  const auto lost_of = [](const std::vector<std::pair<int, int>>& ink, const std::string& pdf) {
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(pdf), {PDF::PDFDraw::kGray});
    int lost = 0;
    for (const auto& [x, y] : ink) lost += !page.Inside(x, y) || page.At(x, y)[0] > 160;
    return lost;
  };
  for (const int size : {15, 20}) {
    SCOPED_TRACE("each line in a clip of its own, set at " + std::to_string(size));
    const Grown plain = grow(kNone, size), clipped = grow(kOwn, size);
    ASSERT_EQ(plain.statuses, std::vector<std::string>{"OK"}) << plain.results;
    EXPECT_EQ(clipped.statuses, std::vector<std::string>{"OK"}) << clipped.results;
    const std::vector<std::pair<int, int>> ink = ink_of(plain.saved);
    ASSERT_GT(ink.size(), 400u);
    EXPECT_EQ(lost_of(ink, clipped.saved), 0) << "ink cut away by the lines' old clips";
    std::remove(plain.saved.c_str());
    std::remove(clipped.saved.c_str());
  }
  {
    SCOPED_TRACE("the first line's clip shared with a page number, set at 13");
    const Grown shared = grow(kShared, 13);
    ASSERT_EQ(shared.hidden.size(), 1u) << shared.results;
    EXPECT_NE(shared.hidden[0].find("the tops or feet of 1 line of the text box"), std::string::npos)
        << shared.hidden[0];
    EXPECT_NE(shared.hidden[0].find("on page 1"), std::string::npos) << shared.hidden[0];
    // The cut is real: the grown line's descenders end at the clip's foot,
    // 2.2 points under the old baseline.
    const std::vector<test::WordBox> after = test::PdfWordBoxes(shared.saved);
    const test::WordBox pygmy = FirstWordBox(after, "pygmy");
    ASSERT_FALSE(pygmy.text.empty());
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(shared.saved), {PDF::PDFDraw::kGray});
    int below = 0;
    for (int y = 792 - 697; y < int(pygmy.yMax) + 2; ++y) {
      for (int x = int(pygmy.xMin); x < int(pygmy.xMax); ++x) below += page.Inside(x, y) && page.At(x, y)[0] < 160;
    }
    EXPECT_EQ(below, 0) << "no descender shows under the clip";
    std::remove(shared.saved.c_str());
  }
  {
    SCOPED_TRACE("the first line's clip shared with a page number, set at 20");
    const Grown shared = grow(kShared, 20);
    ASSERT_FALSE(shared.hidden.empty()) << shared.results;
    EXPECT_NE(shared.hidden[0].find("past the clipping that holds"), std::string::npos) << shared.hidden[0];
    std::remove(shared.saved.c_str());
  }
}

namespace {

// A paragraph of four lines, each drawn after a white fill of its own (as
// an office suite writes a page), with a twist in how the fills are drawn:
// each under a clip of its own; one hiding another box's text, drawn
// first; a clip set after the first line and never restored; each fill
// drawn by a form; fills of ten pieces of many points each, on a page of
// many elements; a grey picture right of the second line, painted after
// its fill; each line drawn with its fill under a clip of their own (as
// some office suites and printers write each line), that clip also
// painting a rule after the line (right of it, reaching past the clip's
// right edge at 480) or a white box over the line's middle (x 200 to 260,
// hiding its letters there on purpose), or that clip cutting the line's
// top as the file drew it; the clip with the rule right of the line, the
// line drawn in blue under a matrix of its own set within the clip.
enum FillTwist {
  kOwnClips,
  kOtherText,
  kClipNeverRestored,
  kForms,
  kManyPoints,
  kPicture,
  kLineInClip,
  kLineInClipRuleAfter,
  kLineInClipWhiteOut,
  kLineInClipOwnState,
  kLineInClipCut
};

std::string GrownOverFillsPage(FillTwist twist) {
  const char* words[] = {"Alpha bravo charlie delta echo foxtrot golf hotel", "india juliet kilo lima mike november oscar",
                         "papa quebec romeo sierra tango uniform victor", "whiskey xray yankee zulu alpha bravo charlie"};
  std::string content;
  std::vector<std::string> forms;
  if (twist == kOtherText) content += "BT 0 0 0 rg /F1 7 Tf 420 686.5 Td (OLD) Tj ET\n";
  if (twist == kManyPoints) {
    content += "BT /F1 2 Tf 72 40 Td ";
    for (int k = 0; k < 1500; ++k) content += "(.) Tj 0.3 0 Td ";
    content += "ET\n";
  }
  for (int k = 0; k < 4; ++k) {
    char line[256];
    const double y = 700 - 13.5 * k;
    std::string fill;
    if (twist == kManyPoints) {
      // Ten pieces, each with a top edge of 496 points.
      for (int i = 0; i < 10; ++i) {
        const double x0 = 70 + 40 * i;
        std::snprintf(line, sizeof line, "1 1 1 rg %.3f %.2f m %.3f %.2f l", x0, y - 2.35, x0 + 40, y - 2.35);
        fill += line;
        for (int j = 0; j < 496; ++j) {
          std::snprintf(line, sizeof line, " %.3f %.3f l", x0 + 40 - j * 40 / 495.0, y + 9.3 + 0.01 * (j % 2));
          fill += line;
        }
        fill += " h f\n";
      }
    } else {
      std::snprintf(line, sizeof line, "1 1 1 rg 70 %.2f 400 11.65 re f\n", y - 2.35);
      fill = line;
    }
    std::snprintf(line, sizeof line, "BT 0 0 0 rg /F1 10 Tf 72 %.2f Td (%s) Tj ET\n", y, words[k]);
    const std::string text = line;
    std::snprintf(line, sizeof line, "q 60 %.2f 420 13.5 re W n\n", y - 3.5);
    const std::string clip = line;
    switch (twist) {
      case kOwnClips: content += clip + fill + "Q\n" + text; break;
      case kLineInClip: content += clip + fill + text + "Q\n"; break;
      case kLineInClipRuleAfter:
        std::snprintf(line, sizeof line, "0.5 g 380 %.2f 120 1 re f\n", y - 3);
        content += clip + fill + text + line + "Q\n";
        break;
      case kLineInClipWhiteOut:
        std::snprintf(line, sizeof line, "1 g 200 %.2f 60 12.5 re f\n", y - 3);
        content += clip + fill + text + line + "Q\n";
        break;
      case kLineInClipOwnState: {
        std::string own = clip + "1 0 0 1 4 0 cm\n";
        std::snprintf(line, sizeof line, "1 1 1 rg 66 %.2f 400 11.65 re f\n", y - 2.35);
        own += line;
        std::snprintf(line, sizeof line, "0 0 0.6 rg BT /F1 10 Tf 68 %.2f Td (%s) Tj ET\n", y, words[k]);
        own += line;
        std::snprintf(line, sizeof line, "0.5 g 376 %.2f 120 1 re f\n", y - 3);
        content += own + line + "Q\n";
        break;
      }
      case kLineInClipCut:
        std::snprintf(line, sizeof line, "q 60 %.2f 420 7 re W n\n", y - 3.5);
        content += line + fill + text + "Q\n";
        break;
      case kForms:
        forms.push_back(fill);
        content += "/Fm" + std::to_string(k) + " Do\n" + text;
        break;
      case kClipNeverRestored:
        if (k == 1) content += "50 600 500 100 re W n\n";
        content += fill + text;
        break;
      case kPicture:
        content += fill;
        if (k == 1) content += "q 140 0 0 11.65 330 684.15 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xC0 EI Q\n";
        content += text;
        break;
      default: content += fill + text; break;
    }
  }
  std::string names;
  for (size_t k = 0; k < forms.size(); ++k) names += "/Fm" + std::to_string(k) + " " + std::to_string(6 + k) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                      "/Resources << /Font << /F1 5 0 R >> /XObject << " + names + ">> >> >>",
                                      test::Stream(content), CourierFont()};
  for (const std::string& f : forms) {
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " + std::to_string(f.size()) +
                      " >>\nstream\n" + f + "\nendstream");
  }
  return test::MakePdf(objects);
}

// The first line's rule of GrownOverFillsPage, from x 380 to 500 a point
// below the baseline at 700, still shows grey within its clip (to x 480)
// and not past it: the clip stayed in force at the rule.
void ExpectRulesStayClipped(const std::string& saved) {
  const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
  ASSERT_TRUE(shown.Inside(500, 94));
  EXPECT_NEAR(shown.At(430, 94)[0], 128, 20) << "the rule drawn after the text";
  EXPECT_GT(shown.At(490, 94)[0], 240) << "the rule past its clip's edge";
}

// The lines of ink left of x 150 of a saved GrownOverFillsPage, from the
// first line down.
size_t InkLinesLeftOf150(const std::string& saved) {
  const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
  size_t bands = 0;
  bool was_ink = false;
  for (int y = 80; y <= 300; ++y) {
    bool ink = false;
    for (int x = 72; x < 150 && !ink; ++x) ink = shown.Inside(x, y) && shown.At(x, y)[0] < 160;
    bands += ink && !was_ink;
    was_ink = ink;
  }
  return bands;
}

// The ink left of x 150 in the lines' rows is the text's blue, none of it
// black: the text written out of its clip keeps its colour.
void ExpectInkBlue(const std::string& saved) {
  const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(saved));
  ASSERT_FALSE(shown.pixels.empty());
  int blue = 0, black = 0;
  for (int y = 80; y <= 300; ++y) {
    for (int x = 72; x < 150; ++x) {
      const unsigned rgb = shown.RGB(x, y);
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      blue += b > r + 60 && b > g + 60;
      black += r < 60 && g < 60 && b < 60;
    }
  }
  EXPECT_GT(blue, 200);
  EXPECT_EQ(black, 0);
}

// What a line that left its clip keeps of how it was drawn, as its twist
// asks: the rule painted after it still cut at the clip's edge, its colour.
void ExpectClipTwistKept(FillTwist twist, const std::string& saved) {
  if (twist == kLineInClipRuleAfter || twist == kLineInClipOwnState) ExpectRulesStayClipped(saved);
  if (twist == kLineInClipOwnState) ExpectInkBlue(saved);
}

}  // namespace

// The same paragraph of four lines on its white fills, drawn in ways
// the lift above the fills reads with more care, set twice as large.
// Fills each drawn under a clip of its own, and one that also hides
// another box's text, are passed: every grown line shows whole, and the
// box says OK. Where the writer may not pass them (a clip set after the
// first line and never restored, fills a form draws, fills of too many
// points on a page of too many elements for its bounds), the grown first
// line stays cut under the second line's fill, and the box says so.
// A line's clip that paints a rule after the line lets the line go when
// the rule does not meet the grown text: the rule stays under the clip
// (cut at its edge), the text keeps its colour, and all shows whole; a
// white box over the line's middle, which the grown text meets, keeps the
// clip (the text written after it would show over it), and the box says
// its lines lie past the clip.
TEST_F(TextCommandsTest, TextGrownUnderFillsTheLiftMayNotPassSaysSo) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* what;
    FillTwist twist;
    bool hidden;
    bool cut;  // some grown line shows cut
  } cases[] = {
      {"each fill under a clip of its own", kOwnClips, false, false},
      {"a fill that hides another box's text", kOtherText, false, false},
      {"a clip set after the first line, never restored", kClipNeverRestored, true, true},
      {"each fill drawn by a form", kForms, true, true},
      {"fills of many points on a page of many elements", kManyPoints, true, true},
      {"each line with its fill under a clip of its own", kLineInClip, false, false},
      {"the line's clip paints a rule after it", kLineInClipRuleAfter, false, false},
      {"the line's clip paints a white box the grown text meets", kLineInClipWhiteOut, true, true},
      {"the line in a colour and matrix of its own", kLineInClipOwnState, false, false},
      // Cut on purpose: it stays so, as the file had it, and the words
      // grown past it, where the file hid nothing, are said to be hidden.
      {"the line's clip cuts its top", kLineInClipCut, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = test::WriteTemp("grown_over_fills_kept.pdf", GrownOverFillsPage(c.twist));
    const std::string saved = TempPath("grown_over_fills_kept_out.pdf");
    const std::vector<std::string> oids = TextBoxOids(RunEditPage(doc).results);
    ASSERT_FALSE(oids.empty());
    // The paragraph's box is the last: the other box's text comes first.
    const auto [run, root, r] = RunParsed(Commands(GrowToTwentyAndSave(oids.back(), saved), doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 3u) << run.results;
    const std::vector<std::string> hidden = DetailsStartingWith(r[2], {"Hidden: "});
    if (c.hidden) {
      EXPECT_EQ(hidden.size(), 1u) << run.results;
      if (!hidden.empty()) {
        EXPECT_NE(hidden[0].find("text box " + oids.back() + " on page 1"), std::string::npos) << hidden[0];
        if (c.twist == kLineInClipWhiteOut) {
          EXPECT_NE(hidden[0].find("past the clipping that holds"), std::string::npos) << hidden[0];
        }
      }
    } else {
      EXPECT_TRUE(hidden.empty()) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    // The bands of ink rows left of x 150 from the first line down: a line
    // of 20-point letters is ten rows or more, one cut by a fill fewer.
    const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(shown.pixels.empty());
    std::vector<int> bands;
    int rows = 0;
    for (int y = 80; y <= 300; ++y) {
      bool ink = false;
      for (int x = 72; x < 150 && !ink; ++x) ink = shown.Inside(x, y) && shown.At(x, y)[0] < 160;
      if (ink) ++rows;
      if (!ink && rows > 0) {
        bands.push_back(rows);
        rows = 0;
      }
    }
    // Lines cut by the clips about them, which abut, run together.
    const int cut = int(std::count_if(bands.begin(), bands.end(), [](int band) { return band < 10; }));
    if (c.cut) {
      EXPECT_TRUE(cut > 0 || bands.size() < 5) << "the warning tells of a line the fills or clips cut";
    } else {
      EXPECT_GE(bands.size(), 5u);
      EXPECT_EQ(cut, 0) << "a line cut by a fill";
    }
    ExpectClipTwistKept(c.twist, saved);
    std::remove(doc.c_str());
    std::remove(saved.c_str());
  }
}

// The same paragraphs, a word of the first line replaced by a longer
// one: the paragraph flows anew, words of a line onto the next, under the
// next line's fill. Fills under clips of their own, or over another box's
// text, are passed: all six lines show, and the replace says OK. Fills a
// form draws are not: the lines under them are said to be hidden. Words
// of the second line that stay after the picture painted after its fill
// are drawn over it, as the second line was: not hidden. Lines whose clips
// paint a rule after them leave those clips; those whose clips paint a
// white box the moved words meet stay, cut, and the replace says so.
TEST_F(TextCommandsTest, ReplacedTextFlowedUnderTheNextLinesFillsIsLiftedOrSaysSo) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* what;
    FillTwist twist;
    bool hidden;
    size_t lines;  // the lines drawn on the page
  } cases[] = {
      {"each fill under a clip of its own", kOwnClips, false, 6},
      {"a fill that hides another box's text", kOtherText, false, 6},
      {"each fill drawn by a form", kForms, true, 3},
      {"a picture after the second line's fill", kPicture, false, 6},
      {"each line with its fill under a clip of its own", kLineInClip, false, 6},
      {"the line's clip paints a rule after it", kLineInClipRuleAfter, false, 6},
      {"the line in a colour and matrix of its own", kLineInClipOwnState, false, 6},
      // Lines cut by the clips about them, which abut, run together; the
      // last line's words, moved down clear of its white box, leave its
      // clip and show below them on two lines.
      {"the line's clip paints a white box the moved words meet", kLineInClipWhiteOut, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = test::WriteTemp("replaced_over_fills.pdf", GrownOverFillsPage(c.twist));
    const std::string saved = TempPath("replaced_over_fills_out.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>bravo</Text></From>"
                                                   "<To><Text>bravissimo bravissimo bravissimo</Text></To></Replace></Command>"
                                                   "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    const std::vector<std::string> hidden = DetailsStartingWith(r[1], {"Hidden: "});
    EXPECT_EQ(hidden.size(), c.hidden ? 1u : 0u) << run.results;
    if (c.twist == kLineInClipWhiteOut && !hidden.empty()) {
      EXPECT_NE(hidden[0].find("past the clipping that holds"), std::string::npos) << hidden[0];
    }
    EXPECT_EQ(InkLinesLeftOf150(saved), c.lines);
    if (c.twist == kPicture) {
      const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
      // "kilo" of the second line shows over the grey picture.
      int dark = 0;
      for (int y = 98; y <= 110; ++y) {
        for (int x = 331; x < 360; ++x) dark += shown.Inside(x, y) && shown.At(x, y)[0] < 100;
      }
      EXPECT_GT(dark, 10);
    }
    ExpectClipTwistKept(c.twist, saved);
    std::remove(doc.c_str());
    std::remove(saved.c_str());
  }
}

// The same paragraphs, each line in a clip of its own, translated by an
// import into a longer text: the paragraph flows anew, its words onto
// other lines. Lines leave their clips, and every word shows, where the
// clip paints nothing after them or a rule the new text does not meet (the
// rule still cut at its clip's edge, the text in its own colour); a clip
// that paints a white box the moved words meet, or that cut its line as
// the file drew it, holds its words, and the import says that lines are
// hidden.
TEST_F(TextCommandsTest, ALongerTranslationLeavesTheClipsOfItsLinesOrSaysSo) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* what;
    FillTwist twist;
    bool hidden;
  } cases[] = {
      {"each line with its fill under a clip of its own", kLineInClip, false},
      {"the line's clip paints a rule after it", kLineInClipRuleAfter, false},
      {"the line in a colour and matrix of its own", kLineInClipOwnState, false},
      {"the line's clip paints a white box the moved words meet", kLineInClipWhiteOut, true},
      {"the line's clip cuts its top", kLineInClipCut, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = test::WriteTemp("translated_in_clips.pdf", GrownOverFillsPage(c.twist));
    const std::string xlf = TempPath("translated_in_clips.xlf");
    const std::string translated = TempPath("translated_in_clips_2.xlf");
    const std::string saved = TempPath("translated_in_clips_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>", doc)).status, 0);
    {
      std::string text = ReadAll(xlf);
      const size_t at = text.find("<source>Alpha bravo ");
      ASSERT_NE(at, std::string::npos) << text;
      const size_t end = text.find("</source>", at);
      const size_t target = text.find("<target/>", at);
      ASSERT_NE(target, std::string::npos) << text;
      std::string longer = text.substr(at + 8, end - at - 8);
      longer.replace(longer.find("bravo"), 5, "bravissimo bravissimo bravissimo");
      longer += " and more words at its end";
      text.replace(target, 9, "<target>" + longer + "</target>");
      std::ofstream(translated, std::ios::binary) << text;
    }
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>"
                                                   "<Command Name=\"Translate Import\"><File>" + translated +
                                                   "</File></Command><Command Name=\"SavePDF\"><File>" + saved +
                                                   "</File></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<std::string> hidden = DetailsStartingWith(r[2], {"Hidden: "});
    EXPECT_EQ(hidden.size(), c.hidden ? 1u : 0u) << run.results;
    if (!c.hidden) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    // The words of the translation that show no ink where the page
    // places them.
    const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    std::string unshown;
    size_t words = 0;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      ++words;
      int ink = 0;
      for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
        for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) ink += shown.Inside(x, y) && shown.At(x, y)[0] < 128;
      }
      if (ink < 3) unshown += " " + w.text;
    }
    EXPECT_EQ(words, 37u);
    EXPECT_EQ(unshown.empty(), !c.hidden) << unshown;
    ExpectClipTwistKept(c.twist, saved);
    for (const std::string& f : {doc, xlf, translated, saved}) std::remove(f.c_str());
  }
}

// A box of one line over a paragraph of three, the page free below down
// to a footer, and a form drawn over the whole page after the text (a
// mark at its head, a white fill further down), which stays as the box,
// set larger, grows and moves the paragraph down the page. The paragraph
// pushed under the fill says so, named by its OID; with the fill a page
// object of its own, which moves with it, or none, nothing is said.
TEST_F(TextCommandsTest, ABoxPushedUnderAFillThatStaysSaysSo) {
  setBeginEditFunction(nullptr);
  std::string text = "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n";
  const char* below[] = {"oscar papa quebec romeo", "sierra tango uniform", "whiskey xray yankee zulu"};
  for (int k = 0; k < 3; ++k) {
    text += "BT /F1 10 Tf 72 " + std::to_string(676 - 12 * k) + " Td (" + below[k] + ") Tj ET\n";
  }
  text += "BT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
  const std::string head = "0 0 0 rg 560 760 8 8 re f\n", fill = "1 1 1 rg 60 450 300 150 re f\n";
  const struct {
    const char* what;
    std::string content, form;
    bool hidden;
  } cases[] = {
      {"fill the form paints after", text + "/Fm1 Do\n", head + fill, true},
      {"fill that moves with it", text + fill + "/Fm1 Do\n", head, false},
      {"free space", text + "/Fm1 Do\n", head, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = test::MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
         test::Stream(c.content),
         CourierFont(),
         "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " + std::to_string(c.form.size()) +
             " >>\nstream\n" + c.form + "\nendstream"});
    const std::string doc = test::WriteTemp("pushed_marks.pdf", pdf);
    const ServerRun edit = RunEditPage(doc);
    const std::vector<std::string> oids = TextBoxOids(edit.results);
    ASSERT_EQ(oids.size(), 3u) << edit.results;
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
                                                       "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>30</FontSize></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    const std::vector<std::string> found = DetailsStartingWith(r[2], {"Hidden: ", "Printed over: "});
    if (!c.hidden) {
      EXPECT_TRUE(found.empty()) << run.results;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << run.results;
    EXPECT_EQ(found[0].rfind("Hidden: ", 0), 0u) << found[0];
    EXPECT_NE(found[0].find("text box " + oids[1] + " on page 1"), std::string::npos) << found[0];
  }
}

// A box of one line across the page over a table of 20 small notes (five
// rows of four, each row's notes a little lower from left to right, so
// that the notes stand in order of nearness by their frames), the page
// free below down to a footer, and a form drawn over the whole page after
// the text (a mark at its head, maybe a rule) that stays as the box, set
// larger or given space before its paragraph, grows and moves the notes
// down the page. Every note the growth moved is checked, however many
// stand between it and the box: the 18th nearest pushed across the rule
// says so, named by its OID, and the others, pushed clear of it, are not
// named. A growth that fits the room above the notes moves none, and none
// is named, the nearest standing on a rule it crossed all along. The box's
// own line, moved down across a rule by the space before it, says so too.
// Text typed or pasted into the box grows it as a larger size does, and
// is checked the same; text taken out of it moves nothing and says OK.
TEST_F(TextCommandsTest, EveryBoxAGrowthPushedIsCheckedAndNoneThatStayed) {
  setBeginEditFunction(nullptr);
  std::string text =
      "BT /F1 10 Tf 72 700 Td (Alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo) Tj ET\n";
  for (int k = 0; k < 20; ++k) {
    char note[96];
    std::snprintf(note, sizeof note, "BT /F1 10 Tf %d %d Td (note %02d) Tj ET\n", 72 + 120 * (k % 4),
                  660 - 40 * (k / 4) - 2 * (k % 4), k + 1);
    text += note;
  }
  text += "BT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
  // Rules stroked down the page, just under note 18 (x 192, baseline 498),
  // and through note 1 (x 72, baseline 660). A larger size pushes the notes
  // by the box's growth, their gap under it kept: the rule under note 18
  // begins lower then, note 14 (baseline 538) taken down clear of it.
  const std::string head = "0 0 0 rg 560 760 8 8 re f\n";
  const std::string under18 = "0 G 1 w 207 420 m 207 493 l S\n", through1 = "0 G 1 w 87 640 m 87 675 l S\n";
  const std::string under18_sized = "0 G 1 w 207 420 m 207 477 l S\n";
  auto size = [](const char* points) {
    return "<Command Name=\"Set Font Size\" OID=\"%OID%\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>" +
           std::string(points) + "</FontSize></Command>";
  };
  const std::string space_before =
      "<Command Name=\"Set Para Attribs\" OID=\"%OID%\" Pos=\"0\"><Key Name=\"SpaceBefore\">40</Key></Command>";
  // Before the last word of the box's line: four lines more, or one.
  std::string words;
  while (words.size() < 250) words += " lima mike";
  auto insert = [](const std::string& child) {
    return "<Command Name=\"Insert Text\" OID=\"%OID%\" Pos=\"62\">" + child + "</Command>";
  };
  const std::string typed = insert("<Text>" + words + "</Text>");
  const std::string pasted = insert("<HTML>" + words + "</HTML>");
  const std::string typed_short = insert("<Text> lima mike november oscar papa quebec</Text>");
  const std::string deleted = "<Command Name=\"Delete Text\" OID=\"%OID%\" Pos=\"43\" GlyphCount=\"24\"/>";
  const struct {
    const char* what;
    std::string command;
    std::string form;
    int named;  // the box whose OID the one warning names (0 the grown one, 1 to 20 the notes); -1: none
    bool grows = true;
  } cases[] = {
      {"18th nearest pushed across a rule", size("20"), head + under18_sized, 18},
      {"all pushed clear", size("20"), head, -1},
      {"room enough: nothing moves", size("12"), head + through1 + under18, -1},
      {"space before: 18th nearest pushed across a rule", space_before, head + under18, 18},
      {"space before: all pushed clear", space_before, head, -1},
      // Between the notes' columns, under the box's line moved down.
      {"space before: the box's own line set across a rule", space_before, head + "0 G 1 w 387 655 m 387 668 l S\n",
       0},
      {"typing: 18th nearest pushed across a rule", typed, head + under18, 18},
      {"typing: all pushed clear", typed, head, -1},
      {"typing into the room above: nothing moves", typed_short, head + through1 + under18, -1},
      {"pasting: 18th nearest pushed across a rule", pasted, head + under18, 18},
      {"pasting: all pushed clear", pasted, head, -1},
      {"deleting: nothing moves", deleted, head + through1 + under18, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = test::MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
         test::Stream(text + "/Fm1 Do\n"),
         CourierFont(),
         "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " + std::to_string(c.form.size()) +
             " >>\nstream\n" + c.form + "\nendstream"});
    const std::string doc = test::WriteTemp("pushed_notes.pdf", pdf);
    const ServerRun edit = RunEditPage(doc);
    const std::vector<std::string> oids = TextBoxOids(edit.results);
    // The box, the notes in the order written, the footer.
    ASSERT_EQ(oids.size(), 22u) << edit.results;
    std::string command = c.command;
    command.replace(command.find("%OID%"), 5, oids[0]);
    const ServerRun run =
        Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command, doc));
    ASSERT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    ASSERT_GT(r.size(), 2u) << run.results;
    // The box grew where it was to: its new quad is reported.
    EXPECT_EQ(ezxml_child(r[2], "Quad") != nullptr, c.grows) << run.results;
    const std::vector<std::string> found = DetailsStartingWith(r[2], {"Hidden: ", "Printed over: ", "Overset by "});
    if (c.named < 0) {
      EXPECT_TRUE(found.empty()) << run.results;
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << run.results;
    EXPECT_EQ(found[0].rfind("Printed over: ", 0), 0u) << found[0];
    EXPECT_NE(found[0].find("text box " + oids[size_t(c.named)] + " on page 1"), std::string::npos) << found[0];
    EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
}

// A box of one line near the foot of a form the page draws 300 points up,
// the page free below it: typing or a larger size grows the box down the
// page, past the form's box when the form is short. A form draws nothing
// past its box, so the lines there are not seen: the edit says so, naming
// the box, where it said OK. A form whose box reaches far below shows
// them all, and the edit says OK.
TEST_F(TextCommandsTest, LinesGrownPastTheBoxOfTheirFormSaySo) {
  setBeginEditFunction(nullptr);
  std::string words;
  while (words.size() < 250) words += " lima mike";
  const std::string typed =
      "<Command Name=\"Insert Text\" OID=\"%OID%\" Pos=\"62\"><Text>" + words + "</Text></Command>";
  const std::string larger =
      "<Command Name=\"Set Font Size\" OID=\"%OID%\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>20</FontSize></Command>";
  const struct {
    const char* what;
    std::string command;
    const char* bbox;
    bool hidden;
  } cases[] = {
      {"typing past a short form", typed, "0 0 612 100", true},
      {"typing in a tall form", typed, "0 -300 612 100", false},
      {"set larger past a short form", larger, "0 0 612 100", true},
  };
  const std::string form =
      "BT /F1 10 Tf 72 20 Td (Alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo) Tj ET";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = test::MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /XObject << /Fm1 6 0 R >> >> >>",
         test::Stream("q 1 0 0 1 0 300 cm /Fm1 Do Q\n"),
         CourierFont(),
         "<< /Type /XObject /Subtype /Form /BBox [" + std::string(c.bbox) +
             "] /Resources << /Font << /F1 5 0 R >> >> /Length " + std::to_string(form.size()) + " >>\nstream\n" +
             form + "\nendstream"});
    const std::string doc = test::WriteTemp("form_foot.pdf", pdf);
    const ServerRun edit = RunEditPage(doc);
    const std::vector<std::string> oids = TextBoxOids(edit.results);
    ASSERT_EQ(oids.size(), 1u) << edit.results;
    std::string command = c.command;
    command.replace(command.find("%OID%"), 5, oids[0]);
    const ServerRun run =
        Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command, doc));
    ASSERT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    ASSERT_GT(r.size(), 2u) << run.results;
    // The box grew down the page in every case.
    ASSERT_NE(ezxml_child(r[2], "Quad"), nullptr) << run.results;
    const std::vector<std::string> hidden = DetailsStartingWith(r[2], {"Hidden: "});
    if (!c.hidden) {
      EXPECT_TRUE(hidden.empty()) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    ASSERT_EQ(hidden.size(), 1u) << run.results;
    EXPECT_NE(hidden[0].find("text box " + oids[0] + " on page 1"), std::string::npos) << hidden[0];
    EXPECT_NE(hidden[0].find("past the clipping"), std::string::npos) << hidden[0];
    EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
}

// A box of one line over a paragraph drawn by a form of its own, as short
// as the paragraph: the line set larger grows and pushes the form down
// with the paragraph, its box along, and no line of the pushed box is
// said to be hidden past it (it was read against the form's box as it
// stood). A paragraph on the page beside it says nothing either.
TEST_F(TextCommandsTest, ABoxPushedWithItsFormHidesNoLine) {
  setBeginEditFunction(nullptr);
  const std::string form =
      "BT /F1 10 Tf 72 24 Td (oscar papa quebec romeo) Tj ET\n"
      "BT /F1 10 Tf 72 12 Td (sierra tango uniform) Tj ET\n"
      "BT /F1 10 Tf 72 0 Td (whiskey xray yankee zulu) Tj ET";
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"paragraph in a short form", "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"
                                    "q 1 0 0 1 0 652 cm /Fm1 Do Q\n"},
      {"paragraph on the page", "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"
                                "BT /F1 10 Tf 72 676 Td (oscar papa quebec romeo) Tj ET\n"
                                "BT /F1 10 Tf 72 664 Td (sierra tango uniform) Tj ET\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = test::MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
         test::Stream(c.content),
         CourierFont(),
         "<< /Type /XObject /Subtype /Form /BBox [0 -4 612 34] /Resources << /Font << /F1 5 0 R >> >> /Length " +
             std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"});
    const std::string doc = test::WriteTemp("form_pushed.pdf", pdf);
    const ServerRun edit = RunEditPage(doc);
    const std::vector<std::string> oids = TextBoxOids(edit.results);
    ASSERT_EQ(oids.size(), 2u) << edit.results;
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
                                                       "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>30</FontSize></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    EXPECT_EQ(run.results.find("Hidden: "), std::string::npos) << run.results;
    EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
}

// A line turned a quarter (run up the page) in a box framed by a stroked
// rectangle: typing runs it up across the frame's top side, and the edit
// says so, naming the box, where it said OK (the line, past its box's
// frame along its run, was not looked at, and the frame it met inside
// was taken as met before). A few letters that stay inside say OK.
TEST_F(TextCommandsTest, TypingRunsATurnedLineAcrossARuleAndSaysSo) {
  setBeginEditFunction(nullptr);
  const std::string content =
      "1 0 0 RG 6 w 73.92 59.691 71.94 145.3 re S\n"
      "BT 0 10 -10 0 91.74 69.89 Tm /F1 1 Tf (Upper left red) Tj ET\n"
      "BT 0 10 -10 0 500 600 Tm /F1 1 Tf (Lower right) Tj ET\n";
  const std::string pdf = test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream(content),
       CourierFont()});
  const std::string doc = test::WriteTemp("turned_framed.pdf", pdf);
  const ServerRun edit = RunEditPage(doc);
  const std::vector<std::string> oids = TextBoxOids(edit.results);
  ASSERT_EQ(oids.size(), 2u) << edit.results;
  const struct {
    const char* what;
    const char* text;
    bool crosses;
  } cases[] = {
      {"typed up across the frame", " typed typed typed typed typed typed typed typed typed typed typed", true},
      {"a few letters inside", " ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Insert Text\" OID=\"" + oids[0] + "\" Pos=\"5\"><Text>" +
                                                       c.text + "</Text></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    const std::vector<std::string> found = DetailsStartingWith(r[2], {"Printed over: "});
    if (!c.crosses) {
      EXPECT_TRUE(found.empty()) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << run.results;
    EXPECT_NE(found[0].find("text box " + oids[0] + " on page 1"), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("rule"), std::string::npos) << found[0];
    EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
}

// Lines turned a quarter (run up the page on an upright page, or drawn
// upright on a page turned by /Rotate 90, where they run down as shown)
// or a half (upright on a page turned by /Rotate 180), a paragraph of
// three or a line alone, 200 characters typed into the first: the text
// wraps at its box's frame along the run, where a line alone ran on some
// thousand points past it, off the page, and the edit said OK. Text the box cannot hold (another box beside it) says Overset.
// A line alone upright on the page's own space, shown upside down or
// sideways, reaches on to the page's margin the way it reads, as on the
// page unturned (it once wrapped at its own width).
TEST_F(TextCommandsTest, TypingIntoTurnedLinesWrapsAtTheirFrame) {
  setBeginEditFunction(nullptr);
  const char* lines[] = {"alpha bravo", "charlie delta", "echo foxtrot"};
  const struct {
    const char* what;
    int rotate;
    const char* matrix;  // of the first line, the next ones 12 points across it
    bool across_x;       // the lines step along page x (else along y)
    float step;
    int lines;
    const char* beside;  // another box's text, or empty
    bool reaches = false;  // on past its own extent, within the page
  } cases[] = {
      {"three run up an upright page", 0, "0 10 -10 0 100 300", true, 12, 3, ""},
      {"one run up an upright page", 0, "0 10 -10 0 100 300", true, 12, 1, ""},
      {"three upright on a page turned by /Rotate 90", 90, "10 0 0 10 72 700", false, -12, 3, ""},
      {"one upright on a page turned by /Rotate 90", 90, "10 0 0 10 72 700", false, -12, 1, "", true},
      {"three upright on a page turned by /Rotate 180", 180, "10 0 0 10 72 700", false, -12, 3, ""},
      {"one upright on a page turned by /Rotate 180", 180, "10 0 0 10 72 700", false, -12, 1, "", true},
      {"one run up beside another box", 0, "0 10 -10 0 100 300", true, 12, 1,
       "BT 0 10 -10 0 150 300 Tm /F1 1 Tf (other box here) Tj ET\n"},
  };
  std::string typed;
  while (typed.size() < 200) typed += "typed words ";
  typed.resize(200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content;
    float e = 0, f = 0;
    float m[4];
    std::sscanf(c.matrix, "%f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &e, &f);
    for (int k = 0; k < c.lines; ++k) {
      const float x = c.across_x ? e + c.step * k : e, y = c.across_x ? f : f + c.step * k;
      char tm[128];
      std::snprintf(tm, sizeof tm, "%g %g %g %g %g %g", m[0], m[1], m[2], m[3], x, y);
      content += std::string("BT ") + tm + " Tm /F1 1 Tf (" + lines[k] + ") Tj ET\n";
    }
    const bool crowded = *c.beside != 0;
    const std::string doc = test::WriteTemp("turned_typed.pdf", CourierPagePdf(content + c.beside, c.rotate));
    // The words of the box typed into.
    const auto own = [](std::vector<test::WordBox> words) {
      words.erase(std::remove_if(words.begin(), words.end(),
                                 [](const test::WordBox& w) {
                                   return w.text == "other" || w.text == "box" || w.text == "here";
                                 }),
                  words.end());
      return words;
    };
    const std::vector<test::WordBox> before = own(test::PdfWordBoxes(doc));
    ASSERT_EQ(before.size(), 2u * size_t(c.lines));
    // The frame along the run, as the page shows it: the lines run up or
    // down (their words taller than wide).
    const bool run_y = before[0].yMax - before[0].yMin > before[0].xMax - before[0].xMin;
    double lo = 1e9, hi = -1e9;
    for (const auto& w : before) {
      lo = std::min(lo, run_y ? w.yMin : w.xMin);
      hi = std::max(hi, run_y ? w.yMax : w.xMax);
    }
    ASSERT_GT(hi - lo, 60);
    ASSERT_LT(hi - lo, 90);
    const ServerRun edit = RunEditPage(doc);
    const std::vector<std::string> oids = TextBoxOids(edit.results);
    ASSERT_EQ(oids.size(), crowded ? 2u : 1u) << edit.results;
    const std::string saved = TempPath("turned_typed_out.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Insert Text\" OID=\"" + oids[0] + "\" Pos=\"5\"><Text>" +
                                                       typed + "</Text></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    bool overset = false, hidden = false;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      const std::string t = d->txt ? d->txt : "";
      overset = overset || t.rfind("Overset", 0) == 0;
      hidden = hidden || t.rfind("Hidden", 0) == 0;
    }
    EXPECT_EQ(overset, crowded) << run.results;
    // Every line is drawn on the page and under no clip (the lines above
    // y 612 of a page turned a quarter were once said hidden).
    EXPECT_FALSE(hidden) << run.results;
    const std::vector<test::WordBox> after = own(test::PdfWordBoxes(saved));
    ASSERT_GT(after.size(), crowded ? 3u : 30u) << run.results;
    size_t outside = 0;
    double reach_lo = 1e9, reach_hi = -1e9;
    for (const auto& w : after) {
      const double a = run_y ? w.yMin : w.xMin, b = run_y ? w.yMax : w.xMax;
      if (a < lo - 3 || b > hi + 3) ++outside;
      reach_lo = std::min(reach_lo, a);
      reach_hi = std::max(reach_hi, b);
    }
    if (c.reaches) {
      EXPECT_GT(reach_hi - reach_lo, hi - lo + 200) << run.results;
      EXPECT_GE(reach_lo, 36);
      EXPECT_LE(reach_hi, (run_y ? 792 : 612) - 36);
    } else {
      EXPECT_EQ(outside, 0u) << run.results;
    }
    // Set within the frame, the text is there whole, or the edit says what
    // it could not hold.
    std::string text;
    for (const auto& w : after) text += w.text;
    const size_t letters = std::count_if(typed.begin(), typed.end(), [](char ch) { return ch != ' '; });
    if (!overset) {
      EXPECT_GE(text.size(), letters) << run.results;
    }
    std::remove(saved.c_str());
  }
}

// The columns of us_constitution's second page stand each under a
// clipping path the page read about its text, no larger than its first
// line: a word typed at the start of each box, its column growing a line
// into the free page below, hides nothing, and no edit says it does.
TEST_F(TextCommandsTest, TypingIntoAClippedColumnHidesNoLine) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("pdflib-us_constitution.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>2</StartPage></Command>";
  const std::vector<std::string> oids = TextBoxOids(Run(Commands(edit, in)).results);
  ASSERT_FALSE(oids.empty());
  for (const std::string& oid : oids) {
    SCOPED_TRACE(oid);
    const ServerRun run = Run(Commands(
        edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>Start </Text></Command>", in));
    EXPECT_EQ(run.results.find("Hidden: "), std::string::npos) << run.results;
  }
}

// A page in Courier 10 and maybe a form field's widget (an annotation, no
// page text) that text set larger may grow over.
std::string LabelAndFieldPdf(const std::string& content, const std::string& widget) {
  const std::string annots = widget.empty() ? "" : "/Annots [6 0 R] ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R" + std::string(widget.empty() ? "" : " /AcroForm << /Fields [6 0 R] >>") + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + annots +
          "/Resources << /Font << /F1 5 0 R >> >> >>",
      test::Stream(content),
      CourierFont()};
  if (!widget.empty()) objects.push_back(widget);
  return test::MakePdf(objects);
}

// Text set larger by a style command that grows over a form field's widget,
// or over the text of a box beside it, prints over it: the result says so
// as Replace does, naming the box by where it stood and the field, instead
// of OK. Grown into free space, over a hidden widget or over one it already
// covered, nothing more is said.
TEST_F(TextCommandsTest, TextSetLargerOverAFormFieldOrABoxBesideItSaysSo) {
  setBeginEditFunction(nullptr);
  const std::string label = "BT /F1 10 Tf 72 700 Td (Name of the person who signs) Tj ET\n";
  const std::string field = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (signer) /Rect ";
  const struct {
    const char* what;
    std::string content, widget;
    const char* warning;  // what the warning holds past "Overset by "; null: none
    const char* glyphs = "100000";  // how many glyphs from the box's first are set larger
  } cases[] = {
      {"field below", label, field + "[72 640 400 696] /F 4 >>", "prints over the form field “signer”"},
      {"field beside", label, field + "[300 690 540 712] /F 4 >>", "prints over the form field “signer”"},
      {"free space", label, field + "[72 300 400 320] /F 4 >>", nullptr},
      {"hidden field below", label, field + "[72 640 400 696] /F 6 >>", nullptr},
      {"field covered before", label, field + "[60 640 400 712] /F 4 >>", nullptr},
      // A page number beside the box's short last line, which the lines
      // set larger run over as they wrap down.
      {"box beside",
       "BT /F1 10 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj 0 -12 Td (foxtrot hotel india juliet) Tj "
       "0 -12 Td (golf) Tj ET\nBT /F1 8 Tf 150 676 Td (21) Tj ET\n",
       "", "prints over the text “21” of the text box at 150, 681"},
      // Only the first line set larger: the lines after it move down, the
      // second onto the page number beside the third, within where the
      // box's text reached before.
      {"line moved onto a box beside",
       "BT /F1 10 Tf 72 700 Td (Alpha 3) Tj 0 -12 Td (bravo delta echo foxtrot 4) Tj 0 -12 Td (charlie) Tj ET\n"
       "BT /F1 8 Tf 200 676 Td (21) Tj ET\n",
       "", " points on page 1 in the text box at 72, ", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = test::WriteTemp("grown_over.pdf", LabelAndFieldPdf(c.content, c.widget));
    const ServerRun edit = RunEditPage(doc);
    const std::vector<std::string> oids = TextBoxOids(edit.results);
    ASSERT_FALSE(oids.empty()) << edit.results;
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
                                                       "\" Pos=\"0\" GlyphCount=\"" + c.glyphs +
                                                       "\"><FontSize>20</FontSize></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    const std::vector<std::string> found = DetailsStartingWith(r[2], {"Overset by "});
    if (!c.warning) {
      EXPECT_TRUE(found.empty()) << run.results;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << run.results;
    EXPECT_NE(found[0].find(" points on page 1 in the text box at 72, "), std::string::npos) << found[0];
    EXPECT_NE(found[0].find(c.warning), std::string::npos) << found[0];
    const bool names_field = std::string(c.warning).find("form field") != std::string::npos;
    EXPECT_EQ(found[0].find("form field") != std::string::npos, names_field) << found[0];
    EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
}

// A heading in Courier 10 over a row of form fields 18 points square, as
// forms set their check boxes and radio buttons: two check boxes ("agree",
// "copy") and a group of two radio buttons ("choice", one field of two
// widgets), from x 72 and 30 apart, their foot at `foot`.
std::string HeadingOverBoxesPdf(int foot) {
  const auto rect = [&](int k) {
    return "/Rect [" + std::to_string(72 + 30 * k) + " " + std::to_string(foot) + " " + std::to_string(90 + 30 * k) +
           " " + std::to_string(foot + 18) + "]";
  };
  return test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R 7 0 R 9 0 R 10 0 R] "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream("BT /F1 10 Tf 72 700 Td (Form Flattening) Tj ET\n"), CourierFont(),
       "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) " + rect(0) + " /F 4 >>",
       "<< /Type /Annot /Subtype /Widget /FT /Btn /T (copy) " + rect(1) + " /F 4 >>",
       "<< /FT /Btn /Ff 49152 /T (choice) /Kids [9 0 R 10 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /Parent 8 0 R " + rect(2) + " /F 4 >>",
       "<< /Type /Annot /Subtype /Widget /Parent 8 0 R " + rect(3) + " /F 4 >>"});
}

// A heading set at 60 points grows down over the row of check boxes and
// radio buttons under it: each glyph's box is larger than a field, and
// covers it whole with a small part of its own. The result names each
// field once (the radio group by its one name), not only that the line
// runs past the box's sides. A row well below the grown heading is named
// by nothing.
TEST_F(TextCommandsTest, AHeadingSetLargeOverARowOfCheckBoxesNamesEachField) {
  setBeginEditFunction(nullptr);
  for (const int foot : {640, 300}) {
    SCOPED_TRACE(foot);
    const std::string doc = test::WriteTemp("heading_over_boxes.pdf", HeadingOverBoxesPdf(foot));
    const std::vector<std::string> oids = TextBoxOids(RunEditPage(doc).results);
    ASSERT_FALSE(oids.empty());
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
                                                       "\" Pos=\"0\" GlyphCount=\"15\"><FontSize>60</FontSize></Command>",
                                                   doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_GT(r.size(), 2u) << run.results;
    const std::vector<std::string> found = DetailsStartingWith(r[2], {"Overset by "});
    if (foot == 300) {
      EXPECT_TRUE(found.empty()) << run.results;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << run.results;
    for (const char* name : {"“agree”", "“copy”", "“choice”"}) {
      const std::string said = std::string("prints over the form field ") + name;
      const size_t at = found[0].find(said);
      ASSERT_NE(at, std::string::npos) << found[0];
      EXPECT_EQ(found[0].find(name, at + said.size()), std::string::npos) << found[0];
    }
    EXPECT_EQ(found[0].find("more form fields"), std::string::npos) << found[0];
    EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
}

// A sidebar: a text box (the upper paragraph, six lines of 9 points) on a
// fill beside the short lines of a paragraph whose last lines run on under
// the fill at the full measure (the lower paragraph, with `under`). That
// paragraph's box reaches up beside the sidebar, so the sidebar's growth
// does not push it down: it stays where it stood.
std::string SidebarOverFullLinesPdf(bool under) {
  const char* beside[] = {"Cells grow and divide into new",   "forms of life which move along",
                          "the wall before they settle down", "as one body that keeps its shape",
                          "in the first weeks when the cells", "stop dividing and the tissue sets"};
  const char* full[] = {"its final form and the organ takes up the work it was made for",
                        "in the body of the animal that carries it through its life and", "so on."};
  const char* side[] = {"Grant title and investigator", "Endocrine disruptors and testis", "development of the embryo",
                        "Key findings of the study",    "A culture of the organ was",      "made to see the effects"};
  std::string content = "0.8 0.9 1 rg 300 640 240 76 re f 0 g\n";
  for (int k = 0; k < 6; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + beside[k] + ") Tj ET\n";
  }
  for (int k = 0; under && k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(628 - 12 * k) + " Td (" + full[k] + ") Tj ET\n";
  }
  for (int k = 0; k < 6; ++k) {
    content += "BT /F1 9 Tf 306 " + std::to_string(704 - 11 * k) + " Td (" + side[k] + ") Tj ET\n";
  }
  return CourierPagePdf(content);
}

// The sidebar's text set twice as large grows down past the fill. It
// stops short of the full lines of the paragraph beside it, which stays
// where it stood, and holds the rest of its text past its foot, said
// overset: it grew over those lines and printed over them, the result
// saying only "Overset by 6.00 points". With nothing under the sidebar it
// grows into the free page, every line shown, and says OK.
TEST_F(TextCommandsTest, ASidebarSetLargerStopsAtTheLinesUnderIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  for (const bool under : {true, false}) {
    SCOPED_TRACE(under ? "full lines under the sidebar" : "nothing under it");
    const std::string in = test::WriteTemp("sidebar_over_lines.pdf", SidebarOverFullLinesPdf(under));
    const ServerRun listed = RunEditPage(in);
    // The frame's foot in a quad, from the page's top (0 for none).
    auto foot_of = [](ezxml_t quad) {
      double foot = 0;
      for (ezxml_t p = ezxml_child(quad, "Point"); p; p = p->next) {
        foot = std::max(foot, 792 - std::strtod(ezxml_attr(p, "Y"), nullptr));
      }
      return foot;
    };
    // The sidebar's box: the text box whose frame begins on the fill.
    std::string oid;
    double foot = 0;
    {
      XmlTree root = ParseResults(listed.results);
      for (ezxml_t o : PageObjects(Results(root.get()).back())) {
        ezxml_t point = ezxml_child(ezxml_child(o, "Quad"), "Point");
        if (AttrIs(o, "Subtype", "Text") && point && std::strtod(ezxml_attr(point, "X"), nullptr) >= 300) {
          oid = ezxml_attr(o, "OID");
          foot = foot_of(ezxml_child(o, "Quad"));
        }
      }
    }
    ASSERT_FALSE(oid.empty()) << listed.results;
    const std::string saved = TempPath("sidebar_grown.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>18</FontSize>"
        "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The frame's foot, as it grew (a frame that did not grow is not told).
    if (ezxml_t quad = ezxml_child(r[2], "Quad")) foot = foot_of(quad);
    ASSERT_GT(foot, 0) << run.results;
    // The line boxes as pdftotext finds them: words of one size on one
    // baseline, in their order. The grown box's lines held past its foot
    // are clipped there, and not shown.
    struct Line {
      test::WordBox box;
      bool grown;
      std::string words;
    };
    auto lines_of = [](const std::vector<test::WordBox>& words) {
      std::vector<Line> lines;
      for (const test::WordBox& w : words) {
        const bool grown = w.yMax - w.yMin > 14;
        if (!lines.empty() && lines.back().grown == grown && std::fabs(lines.back().box.yMin - w.yMin) < 0.5 &&
            w.xMin > lines.back().box.xMax) {
          lines.back().box.xMax = w.xMax;
          lines.back().words += " " + w.text;
          continue;
        }
        lines.push_back({w, grown, w.text});
      }
      return lines;
    };
    const std::vector<Line> before = lines_of(test::PdfWordBoxes(in)), after = lines_of(test::PdfWordBoxes(saved));
    auto meet = [](const test::WordBox& a, const test::WordBox& b) {
      return std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 1 &&
             std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 1;
    };
    for (size_t i = 0; i < before.size(); ++i) {
      for (size_t j = i + 1; j < before.size(); ++j) ASSERT_FALSE(meet(before[i].box, before[j].box));
    }
    // The paragraph beside the sidebar stands as it stood, line for line.
    std::vector<std::string> kept_before, kept_after;
    for (const Line& l : before) {
      if (l.box.xMin < 300) kept_before.push_back(l.words + " @" + std::to_string(std::lround(l.box.yMin)));
    }
    for (const Line& l : after) {
      if (!l.grown) kept_after.push_back(l.words + " @" + std::to_string(std::lround(l.box.yMin)));
    }
    EXPECT_EQ(kept_after, kept_before);
    // No shown line of the sidebar meets a line of that paragraph.
    int shown = 0, held = 0;
    for (const Line& big : after) {
      if (!big.grown) continue;
      if (big.box.yMax > foot + 0.5) {
        ++held;
        continue;
      }
      ++shown;
      for (const Line& small : after) {
        if (!small.grown) {
          EXPECT_FALSE(meet(big.box, small.box)) << big.words << " over " << small.words;
        }
      }
    }
    EXPECT_GE(shown, 2);
    if (!under) {
      EXPECT_EQ(held, 0);
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      // It stops above the first full line, the rest held and said so.
      const Line* first_full = nullptr;
      for (const Line& l : after) {
        if (!l.grown && l.words.rfind("its final form", 0) == 0) first_full = &l;
      }
      ASSERT_NE(first_full, nullptr);
      EXPECT_LE(foot, first_full->box.yMin + 0.5);
      EXPECT_GE(held, 1);
      // The page and the first line held are named, the count alone not
      // saying which lines the reader will miss.
      EXPECT_EQ(ChildText(r[2], "Detail"), "Overset: " + std::to_string(held) + " lines of the text box " + oid +
                                               " on page 1 do not fit and are not shown, from “disruptors and”")
          << run.results;
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// The page's text objects each a line; those right of 250 from the
// height `g_joined_from` down one box of their lines (a column of figures
// read as one box), every other a box of its own (a table's cells).
float g_joined_from = 0;
int32_t CellBoxesAndAFigureColumn(YZVPage* yp) {
  XQPage* page = yp->engine;
  std::vector<XQTextVisual*> objects;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (t->string && t->string->length > 0 && !xqTLIsControlChar(t)) objects.push_back(t);
  }
  std::vector<XQTextLine*> column;
  for (XQTextVisual* t : objects) {
    XQVisual* v = &t->header;
    XQTextLine* line = xqTLCreate(page, &v, 1, nullptr);
    if (!line) return 19;
    if (t->string->chars[0].x0 > 250 && t->string->chars[0].y0 <= g_joined_from) {
      if (!column.empty()) xqTLLink(column.back(), line);
      column.push_back(line);
    } else if (!xqTLGalleyCreate(line, *xqTLGetBBoxRef(line), 0)) {
      return 19;
    }
  }
  if (column.empty()) return 0;
  XQRect r = *xqTLGetBBoxRef(column[0]);
  for (XQTextLine* l : column) {
    const XQRect& b = *xqTLGetBBoxRef(l);
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  return xqTLGalleyCreate(column[0], r, 0) ? 0 : 19;
}

// Five rows of a table, each cell a box of its own but the last column's
// figures, which the page reads as one box of lines. The first row's label
// set twice its size grows down and moves the rows under it: a figure box
// of the rows under it alone goes down whole with them, each figure in its
// row; one that begins in the grown row beside it cannot, and the result
// names it among the boxes that stay. The box stayed where it stood in
// both, its figures a row off their labels, with no word of it.
TEST_F(TextCommandsTest, AFigureColumnReadAsOneBoxGoesDownWithTheRowsOrIsNamed) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string content;
  const char* labels[] = {"Alpha", "Beta", "Gamma", "Delta", "Omega"};
  for (int k = 0; k < 5; ++k) {
    const std::string y = std::to_string(700 - 12 * k);
    content += "BT /F1 8 Tf 60 " + y + " Td (" + labels[k] + ") Tj ET\n";
    content += "BT /F1 8 Tf 180 " + y + " Td (" + std::to_string(11 * (k + 1)) + ") Tj ET\n";
    content += "BT /F1 8 Tf 280 " + y + " Td (" + std::to_string(111 * (k + 1)) + ") Tj ET\n";
  }
  content += "BT /F1 8 Tf 60 500 Td (A line far below) Tj ET\n";
  const std::string in = test::WriteTemp("figure_column_rows.pdf", CourierPagePdf(content));
  const std::string saved = TempPath("figure_column_rows_saved.pdf");
  setBeginEditFunction(CellBoxesAndAFigureColumn);
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  for (const float from : {690.0f, 700.0f}) {
    const bool whole = from < 700;  // the figure box begins under the grown row
    SCOPED_TRACE(whole ? "under the grown row" : "from the grown row");
    g_joined_from = from;
    // The first row's label: the page's first box.
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Set Font Size' OID='" + oid +
                                                       "' Pos='0' GlyphCount='100'><FontSize>16</FontSize></Command>"
                                                       "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<std::string> moved = DetailsStartingWith(r[2], {"Moved: "});
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const double down = FirstWordBox(after, "Beta").yMin - FirstWordBox(before, "Beta").yMin;
    EXPECT_GT(down, 1) << run.results;
    for (const char* word : {"Gamma", "22", "55"}) {
      SCOPED_TRACE(word);
      EXPECT_NEAR(FirstWordBox(after, word).yMin - FirstWordBox(before, word).yMin, down, 0.05) << run.results;
    }
    EXPECT_NEAR(FirstWordBox(after, "111").yMin, FirstWordBox(before, "111").yMin, 0.05) << run.results;
    if (whole) {
      EXPECT_TRUE(moved.size() == 1 && IsPushNote(moved[0])) << run.results;
      for (const char* word : {"222", "555"}) {
        SCOPED_TRACE(word);
        EXPECT_NEAR(FirstWordBox(after, word).yMin - FirstWordBox(before, word).yMin, down, 0.05) << run.results;
        EXPECT_NEAR(FirstWordBox(after, word).xMin, FirstWordBox(before, word).xMin, 0.05) << run.results;
      }
    } else {
      EXPECT_NEAR(FirstWordBox(after, "222").yMin, FirstWordBox(before, "222").yMin, 0.05) << run.results;
      ASSERT_EQ(moved.size(), 1u) << run.results;
      EXPECT_NE(moved[0].find("beside the boxes that stay, the text box at 280, 705 among them"), std::string::npos)
          << moved[0];
      // Every box that went down is counted (the four rows' labels and
      // figures, the line far below), those out of their rows told apart,
      // and by how far they went.
      EXPECT_EQ(moved[0].rfind("Moved: 9 text boxes below the text box ", 0), 0u) << moved[0];
      EXPECT_NE(moved[0].find(" as it grew, 8 of them out of the rows they stood in"), std::string::npos) << moved[0];
      const size_t by = moved[0].find("pushed down ");
      ASSERT_NE(by, std::string::npos) << moved[0];
      EXPECT_NEAR(std::atof(moved[0].c_str() + by + 12), down, 0.01) << moved[0];
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A paragraph over a ruled table of two columns and a note under it: text
// typed into the paragraph that takes it onto more lines pushes the table
// and the note down the page, and the answer says so once, naming the
// cells by place, the rules counted, and how far they went. It named only
// what the paragraph could not show, as if nothing below had moved. Text
// that keeps the paragraph's lines moves nothing and says nothing of it.
TEST_F(TextCommandsTest, TextTypedIntoABoxOverATableNamesTheTablesMove) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string content;
  const char* para[] = {"Alpha bravo charlie delta echo foxtrot golf hotel india",
                        "juliet kilo lima mike november oscar papa quebec romeo",
                        "sierra tango uniform victor whiskey xray yankee zulu."};
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + para[k] + ") Tj ET\n";
  }
  content += "0.5 w 72 650 m 432 650 l S 72 630 m 432 630 l S 72 610 m 432 610 l S 72 590 m 432 590 l S\n";
  content += "72 590 m 72 650 l S 252 590 m 252 650 l S 432 590 m 432 650 l S\n";
  const char* cells[][2] = {{"Region", "Total"}, {"North", "1,234"}, {"South", "5,678"}};
  for (int k = 0; k < 3; ++k) {
    const std::string y = std::to_string(636 - 20 * k);
    content += "BT /F1 10 Tf 80 " + y + " Td (" + cells[k][0] + ") Tj ET\n";
    content += "BT /F1 10 Tf 260 " + y + " Td (" + cells[k][1] + ") Tj ET\n";
  }
  content += "BT /F1 8 Tf 72 570 Td (Source: a note under the table) Tj ET\n";
  content += "BT /F1 8 Tf 72 40 Td (Footer of the page) Tj ET\n";
  const std::string in = test::WriteTemp("typed_over_table.pdf", CourierPagePdf(content));
  const std::string saved = TempPath("typed_over_table_saved.pdf");
  setBeginEditFunction(nullptr);
  const std::string box = FirstTextBoxOid(in);
  ASSERT_FALSE(box.empty());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const struct {
    const char* text;
    bool moves;
  } cases[] = {{"and a long run of further words that take the paragraph on to two more lines of its own, so that "
                "the table under it has to move down the page ",
                true},
               {"new ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moves ? "more lines" : "same lines");
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name='Insert Text' OID='" + box +
                                                       "' Pos='0'><Text>" + c.text + "</Text></Command>"
                                                       "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<std::string> moved = DetailsStartingWith(r[2], {"Moved: "});
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const double down = FirstWordBox(after, "Region").yMin - FirstWordBox(before, "Region").yMin;
    for (const char* word : {"Total", "5,678", "Source:"}) {
      EXPECT_NEAR(FirstWordBox(after, word).yMin - FirstWordBox(before, word).yMin, down, 0.05) << word;
    }
    EXPECT_NEAR(FirstWordBox(after, "Footer").yMin, FirstWordBox(before, "Footer").yMin, 0.05);
    if (!c.moves) {
      EXPECT_NEAR(down, 0, 0.05) << run.results;
      EXPECT_TRUE(moved.empty()) << run.results;
      continue;
    }
    EXPECT_GT(down, 12) << run.results;
    // The paragraph's last line stands over the table's top rule, 7
    // points over its first row's capitals.
    EXPECT_LT(FirstWordBox(after, "zulu.").yMax, FirstWordBox(after, "Region").yMin - 7) << run.results;
    ASSERT_EQ(moved.size(), 1u) << run.results;
    EXPECT_EQ(moved[0].rfind("Moved: the text boxes at 80, 642; 260, 642; 80, 622 and 4 more and 7 drawn shapes below "
                             "the text box " + box + " on page 1 moved down by ",
                             0),
              0u)
        << moved[0];
    const size_t by = moved[0].find("moved down by ");
    ASSERT_NE(by, std::string::npos);
    EXPECT_NEAR(std::atof(moved[0].c_str() + by + 14), down, 0.01) << moved[0];
    EXPECT_NE(moved[0].find(" points to make room"), std::string::npos) << moved[0];
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A paragraph of three lines in Courier 10 ("alpha" … "tango"), 20 points
// over one of `lines` lines in Courier 9 ("one" …), and a footer at the
// page's foot: 56 lines run down to 9 points over the footer, 20 leave
// the page room below.
std::string GapOverAParagraphPdf(int lines) {
  const char* first[] = {"alpha bravo charlie delta echo foxtrot golf", "hotel india juliet kilo lima mike november",
                         "oscar papa quebec romeo sierra tango"};
  const char* second[] = {"one two three four five six seven eight", "nine ten eleven twelve thirteen fourteen",
                          "fifteen sixteen seventeen"};
  std::string content;
  for (int k = 0; k < 3; ++k) content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + first[k] + ") Tj ET\n";
  for (int k = 0; k < lines; ++k) {
    content += "BT /F1 9 Tf 72 " + std::to_string(648 - 11 * k) + " Td (" + second[k % 3] + ") Tj ET\n";
  }
  content += "BT /F1 8 Tf 72 26 Td (Footer of the page) Tj ET\n";
  return CourierPagePdf(content);
}

// A paragraph set larger over a long one that runs down to a footer: the
// page has no room to push the long one by all the growth, so the gap
// between the two closes by what is missing. The answer says so, as a
// replace says it; it told only of the push.
TEST_F(TextCommandsTest, AGapASizeChangeClosesIsNamed) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);  // the page's own boxes: the two paragraphs and the footer
  const std::string in = test::WriteTemp("gap_size_closed.pdf", GapOverAParagraphPdf(56));
  const std::string saved = TempPath("gap_size_closed_saved.pdf");
  const std::string oid = FirstTextBoxOid(in);
  const auto [run, root, r] = SetFirstBoxSizeAndSave(in, saved, 11);
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  const auto gap = [](const std::vector<test::WordBox>& words) {
    return FirstWordBox(words, "one").yMin - FirstWordBox(words, "tango").yMax;
  };
  ASSERT_LT(gap(after), gap(before) - 5) << run.results;
  EXPECT_NEAR(FirstWordBox(after, "Footer").yMin, FirstWordBox(before, "Footer").yMin, 0.05);
  const std::vector<std::string> moved = DetailsStartingWith(r[2], {"Moved: the gap "});
  ASSERT_EQ(moved.size(), 1u) << run.results;
  const std::string head = "Moved: the gap between the text box " + oid + " and the text box below it on page 1 closed from ";
  ASSERT_EQ(moved[0].rfind(head, 0), 0u) << moved[0];
  const double from = std::atof(moved[0].c_str() + head.size());
  const size_t to = moved[0].find(" to ", head.size());
  ASSERT_NE(to, std::string::npos) << moved[0];
  EXPECT_NEAR(from, gap(before), 2.5) << moved[0];
  EXPECT_NEAR(std::atof(moved[0].c_str() + to + 4), gap(after), 2.5) << moved[0];
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A sentence typed into the paragraph over the gap grows it by a line.
// The paragraph below goes down by the growth, the gap kept, and the
// answer names the move; where the page is short of room for all of it
// (the long paragraph over the footer), the gap closes by what is missing
// and the answer names that too. The growth took the 20-point gap for
// blank room and closed it to 9 points, answering OK.
TEST_F(TextCommandsTest, TextTypedIntoAParagraphKeepsTheGapUnderIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);  // the page's own boxes: the two paragraphs and the footer
  const struct {
    int lines;
    bool room;  // the page has room below for the whole growth
  } cases[] = {{20, true}, {56, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string in = test::WriteTemp("gap_typed.pdf", GapOverAParagraphPdf(c.lines));
    const std::string saved = TempPath("gap_typed_saved.pdf");
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Insert Text' OID='" + oid +
                                                       "' Pos='10'><Text>Here goes a sentence of words. </Text></Command>"
                                                       "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
    const auto gap = [](const std::vector<test::WordBox>& words) {
      return FirstWordBox(words, "one").yMin - FirstWordBox(words, "tango").yMax;
    };
    // The sentence took a line.
    ASSERT_GT(FirstWordBox(after, "tango").yMax, FirstWordBox(before, "tango").yMax + 10) << run.results;
    EXPECT_NEAR(FirstWordBox(after, "Footer").yMin, FirstWordBox(before, "Footer").yMin, 0.05);
    const std::vector<std::string> pushed = DetailsStartingWith(r[2], {"Moved: the text box at 72, "});
    ASSERT_EQ(pushed.size(), 1u) << run.results;
    EXPECT_TRUE(IsPushNote(pushed[0])) << pushed[0];
    const std::vector<std::string> closed = DetailsStartingWith(r[2], {"Moved: the gap "});
    if (c.room) {
      EXPECT_NEAR(gap(after), gap(before), 0.3) << run.results;
      EXPECT_TRUE(closed.empty()) << run.results;
      continue;
    }
    ASSERT_LT(gap(after), gap(before) - 3) << run.results;
    ASSERT_EQ(closed.size(), 1u) << run.results;
    const std::string head = "Moved: the gap between the text box " + oid + " and the text box below it on page 1 closed from ";
    ASSERT_EQ(closed[0].rfind(head, 0), 0u) << closed[0];
    const size_t to = closed[0].find(" to ", head.size());
    ASSERT_NE(to, std::string::npos) << closed[0];
    EXPECT_NEAR(std::atof(closed[0].c_str() + head.size()), gap(before), 2.5) << closed[0];
    EXPECT_NEAR(std::atof(closed[0].c_str() + to + 4), gap(after), 2.5) << closed[0];
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// A page in two columns: in the left one three paragraphs, some 20
// points apart; in the right one a paragraph that runs down past all
// three. Set larger, the first paragraph pushes both
// boxes below it down by its growth, their gaps kept, and the answer names
// both. The column beside was taken for text standing in their rows, so
// nothing was pushed: the growth closed the gap under it unnamed.
TEST_F(TextCommandsTest, AParagraphSetLargerBesideAColumnPushesTheBoxesUnderItAndNamesThem) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const char* first[] = {"alpha bravo charlie delta", "echo foxtrot golf hotel", "india juliet kilo lima"};
  const char* column[] = {"one two three four", "five six seven eight", "nine ten eleven"};
  std::string content;
  for (int k = 0; k < 3; ++k) content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + first[k] + ") Tj ET\n";
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 9 Tf 72 " + std::to_string(648 - 11 * k) + " Td (mike november oscar papa) Tj ET\n";
  }
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 8 Tf 72 " + std::to_string(598 - 10 * k) + " Td (quebec romeo sierra tango) Tj ET\n";
  }
  for (int k = 0; k < 30; ++k) {
    content += "BT /F1 9 Tf 340 " + std::to_string(700 - 11 * k) + " Td (" + column[k % 3] + ") Tj ET\n";
  }
  const std::string in = test::WriteTemp("column_beside.pdf", CourierPagePdf(content));
  const std::string saved = TempPath("column_beside_saved.pdf");
  const auto [run, root, r] = SetFirstBoxSizeAndSave(in, saved, 12);
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  const double grown = FirstWordBox(after, "lima").yMax - FirstWordBox(before, "lima").yMax;
  ASSERT_GT(grown, 2) << run.results;
  const auto gap = [](const std::vector<test::WordBox>& words, const char* upper, const char* lower) {
    return FirstWordBox(words, lower).yMin - FirstWordBox(words, upper).yMax;
  };
  EXPECT_NEAR(gap(after, "lima", "mike"), gap(before, "lima", "mike"), 0.3) << run.results;
  EXPECT_NEAR(gap(after, "papa", "quebec"), gap(before, "papa", "quebec"), 0.3) << run.results;
  // The column beside stays.
  EXPECT_NEAR(FirstWordBox(after, "eleven").yMin, FirstWordBox(before, "eleven").yMin, 0.05);
  const std::vector<std::string> pushed = DetailsStartingWith(r[2], {"Moved: "});
  ASSERT_EQ(pushed.size(), 1u) << run.results;
  EXPECT_EQ(pushed[0].rfind("Moved: the text boxes at 72, ", 0), 0u) << pushed[0];
  EXPECT_NE(pushed[0].find("; 72, "), std::string::npos) << pushed[0];
  EXPECT_TRUE(IsPushNote(pushed[0])) << pushed[0];
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A file's underline over a line of Courier 10, one word of which is then
// set in 16 points: the mark follows the line's words in pieces, each as
// tall as its own letters, the larger word's piece taller, with no blank
// left unmarked between them. One box over the whole line took the large
// word's height for every word, and the underline drawn at its foot ran
// under the line below.
TEST_F(TextCommandsTest, AMarkOverAWordSetLargerFollowsTheLineInPiecesOfTheirOwnSize) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // "alpha bravo charlie delta echo" from (72, 700): 180 points wide.
  const std::string content = "BT /F1 10 Tf 72 700 Td (alpha bravo charlie delta echo) Tj ET\n"
                              "BT /F1 10 Tf 72 688 Td (foxtrot golf hotel india juliet) Tj ET\n"
                              "BT /F1 10 Tf 72 676 Td (kilo lima mike november oscar) Tj ET\n";
  const std::string in = test::WriteTemp(
      "mark_sizes.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                     test::Stream(content), CourierFont(),
                     "<< /Type /Annot /Subtype /Underline /C [0 0 1] /Rect [72 698 252 709] "
                     "/QuadPoints [72 709 252 709 72 698 252 698] >>"}));
  const std::string saved = TempPath("mark_sizes_saved.pdf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                 "<Command Name='Set Font Size' OID='" + oid +
                                                     "' Pos='12' GlyphCount='7'><FontSize>16</FontSize></Command>"
                                                     "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<double> quads = LastAnnotNumbers(saved, "Underline", "QuadPoints");
  ASSERT_TRUE(quads.size() % 8 == 0 && !quads.empty());
  struct Box {
    double left, right, bottom, top;
  };
  std::vector<Box> boxes;
  for (size_t k = 0; k + 7 < quads.size(); k += 8) {
    Box b{1e9, -1e9, 1e9, -1e9};
    for (size_t i = 0; i < 8; i += 2) {
      const double x = quads[k + i], y = quads[k + i + 1];
      b = {std::min(b.left, x), std::max(b.right, x), std::min(b.bottom, y), std::max(b.top, y)};
    }
    boxes.push_back(b);
  }
  const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
  const test::WordBox charlie = FirstWordBox(after, "charlie"), alpha = FirstWordBox(after, "alpha");
  const double foot_was = 792 - FirstWordBox(test::PdfWordBoxes(in), "alpha").yMax;
  ASSERT_GT(charlie.yMax - charlie.yMin, 11) << run.results;  // 7.9 at 10 points
  // pdftotext's y runs down the page.
  const double alpha_foot = 792 - alpha.yMax;
  bool large = false;
  for (const Box& b : boxes) {
    const bool over_charlie = b.left < charlie.xMax - 1 && b.right > charlie.xMin + 1;
    if (over_charlie) {
      large = true;
      EXPECT_GT(b.top - b.bottom, 14) << b.left;
      continue;
    }
    EXPECT_NEAR(b.top - b.bottom, 11, 0.5) << b.left;
    // A piece on the first line keeps to it: its foot as far under the
    // words as the mark's was.
    if (b.top > alpha_foot) {
      EXPECT_NEAR(b.bottom - alpha_foot, 698 - foot_was, 1.0) << b.left;
    }
  }
  EXPECT_TRUE(large) << run.results;
  // The pieces on the large word's line meet end to end.
  std::vector<Box> line;
  for (const Box& b : boxes) {
    if (b.top > alpha_foot) line.push_back(b);
  }
  std::sort(line.begin(), line.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
  ASSERT_GE(line.size(), 2u) << run.results;
  for (size_t k = 1; k < line.size(); ++k) EXPECT_NEAR(line[k].left, line[k - 1].right, 0.05) << k;
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// Cells of a table without ruled lines between its rows (tabula-us-001,
// page 1): the "*****" of the first row (box A-el) set in twice its size,
// or a figure of the first row replaced by a longer text, grows its box
// down, and the rows under it go down whole: the cells beside the ones in
// its column (a row's label and its other figures, boxes of their own) go
// with them, each row's words on one line still, with no word of the
// table pushed out of its row to warn of. The cells in its column alone
// moved down past the rows they stood in, every figure box beside them
// left where it was, under a warning. The box set in its own size moves
// nothing.
TEST_F(TextCommandsTest, AGrownCellMovesTheRowsUnderItDownWhole) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("tabula-us-001.pdf");
  const std::string saved = TempPath("grown_cell_rows.pdf");
  auto size = [](const char* points) {
    return "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
           "<Command Name=\"Set Font Size\" OID=\"A-el\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>" +
           std::string(points) + "</FontSize></Command>";
  };
  const struct {
    const char* what;
    std::string commands;
    size_t result;  // the edit's result
    bool moves;     // the rows under the cell go down
  } cases[] = {
      {"own size", size("8.00"), 2, false},
      {"twice the size", size("16.00"), 2, true},
      {"replaced longer",
       "<Command Name=\"Replace Text\"><Replace><From><Text>291,099</Text></From><To><Text>291,099 and several "
       "longer words</Text></To></Replace></Command>",
       1, true},
  };
  // Rows under the first, by their words (label, figures of several
  // columns), as pdftotext reads page 1.
  const std::vector<std::vector<std::string>> rows = {{"With", "54,425", "894", "56,672", "*2,247"},
                                                      {"Needed", "10,996", "336", "12,349", "*1,353"},
                                                      {"Severe", "12,942", "273", "14,138", "*1,196"}};
  const auto row_words = [](const std::vector<test::WordBox>& words, const std::vector<std::string>& row) {
    // The first word of the page of each text at the row's height: the
    // label's, and each figure's at about the label's.
    std::vector<test::WordBox> out;
    const test::WordBox* label = nullptr;
    for (const test::WordBox& w : words) {
      if (w.page != 0 || w.text != row[0]) continue;
      for (const test::WordBox& f : words) {
        if (f.page == 0 && f.text == row[1] && std::fabs(f.yMin - w.yMin) < 3) label = &w;
      }
      if (label) break;
    }
    if (!label) return out;
    out.push_back(*label);
    for (size_t k = 1; k < row.size(); ++k) {
      const test::WordBox* best = nullptr;
      for (const test::WordBox& f : words) {
        if (f.page != 0 || f.text != row[k]) continue;
        if (!best || std::fabs(f.yMin - label->yMin) < std::fabs(best->yMin - label->yMin)) best = &f;
      }
      if (best) out.push_back(*best);
    }
    return out;
  };
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ServerRun run =
        Run(Commands(c.commands + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    ASSERT_GT(r.size(), c.result) << run.results;
    for (ezxml_t d = ezxml_child(r[c.result], "Detail"); d; d = d->next) {
      const std::string said = d->txt ? d->txt : "";
      EXPECT_TRUE(said.rfind("Moved: ", 0) != 0 || IsPushNote(said)) << run.results;
    }
    if (!c.moves) {
      EXPECT_EQ(Statuses(r[c.result]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    for (const auto& row : rows) {
      SCOPED_TRACE(row[0]);
      const std::vector<test::WordBox> was = row_words(before, row), now = row_words(after, row);
      ASSERT_EQ(was.size(), row.size());
      ASSERT_EQ(now.size(), row.size()) << run.results;
      const double down = now[0].yMin - was[0].yMin;
      if (c.moves) {
        EXPECT_GT(down, 1) << run.results;
      } else {
        EXPECT_NEAR(down, 0, 0.05) << run.results;
      }
      for (size_t k = 0; k < row.size(); ++k) {
        SCOPED_TRACE(row[k]);
        EXPECT_NEAR(now[k].yMin - was[k].yMin, down, 0.05) << run.results;
        EXPECT_NEAR(now[k].xMin, was[k].xMin, 0.05) << run.results;
      }
    }
  }
  std::remove(saved.c_str());
}

// The table of tabula-us-001's first page is closed by a rule drawn a cell
// at a time under its last row ("Severe disability ... 12,942"), half a
// point wide under a tenth's scale. Measured on the page it is as thin as
// an underline where one sits, but it runs on past the row's text into the
// next cells' rules: it stays the page's drawing, in the page's objects.
TEST_F(TextCommandsTest, ATablesClosingRuleIsNotItsLastRowsUnderline) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  setBeginEditFunction(nullptr);
  const ServerRun run = RunEditPage(kyv::testing::CorpusPath("tabula-us-001.pdf"));
  ASSERT_EQ(run.status, 0);
  for (const char* rule : {"53 221.95 m 165.6 221.95 l", "165.6 221.95 m 204.915 221.95 l"}) {
    EXPECT_NE(run.results.find(rule), std::string::npos) << rule;
  }
}

// Two paragraphs in boxes of their own, the first of two lines of Courier
// 12 at `top`, the second of three lines of Courier 10 below it; a footer rule and a
// running footer at the page's foot, the rule at `rule`. A `border` rule is
// stroked as a border drawn on one side only, with a move to each corner
// of the sides it leaves out (as a converter writes a paragraph's border).
std::string TwoBoxesOverAFooterPdf(float top, float rule, bool border = false) {
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india", "oscar papa quebec romeo",
                         "sierra tango uniform victor", "whiskey xray yankee zulu"};
  const float ys[] = {top, top - 14.4f, top - 56, top - 70.4f, top - 84.8f};
  std::string content;
  for (int k = 0; k < 5; ++k) {
    content += std::string("BT /F1 ") + (k < 2 ? "12" : "10") + " Tf 72 " + std::to_string(ys[k]) + " Td (" + lines[k] +
               ") Tj ET\n";
  }
  const std::string y = std::to_string(rule), foot = std::to_string(rule - 19);
  content += border ? "0.75 w 72 " + y + " m 540 " + y + " l 540 " + foot + " m 72 " + y + " m 72 " + foot + " m 540 " +
                          foot + " m S\n"
                    : "72 " + y + " 468 0.5 re f\n";
  content += "BT /F1 10 Tf 72 " + std::to_string(rule - 16) + " Td (Footer page 1) Tj ET\n";
  return CourierPagePdf(content);
}

// The first box's text set twice as large pushes the box below down the
// page as far as it needs: where the page's foot has the room, every line
// is shown, none over another; where it has not, the box below goes down
// only to just over the footer rule, the lines still past the first box's
// foot are held (and the result says so), and what is shown of the box
// ends between two lines: no row of letter tops shows under it. The rule
// and the running footer stay where they were. A rule stroked with moves
// to the corners of a border's other sides is the rule it paints: taken
// as tall as those moves reach, it was neither the page's foot nor able to
// move under it, and nothing moved.
TEST_F(TextCommandsTest, GrowingTextMovesTheBoxBelowDownAsFarAsThePagesFootAllows) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const struct {
    const char* name;
    float top, rule;
    bool fits, moves;
    bool border = false;
  } cases[] = {{"room at the foot", 700, 60, true, true},
               {"too little room", 200, 92, false, true},
               {"no room: the rule right under the box below", 200, 110, false, false},
               {"room at the foot, over a border's rule", 700, 60, true, true, true},
               {"too little room, over a border's rule", 200, 92, false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in =
        test::WriteTemp("two_boxes_footer.pdf", TwoBoxesOverAFooterPdf(c.top, c.rule, c.border));
    const ServerRun first = RunEditPage(in);
    const std::vector<std::string> oids = TextBoxOids(first.results);
    ASSERT_GE(oids.size(), 3u) << first.results;  // the two paragraphs and the footer, apart
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    const std::string saved = TempPath("pushed.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oids[0] + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>24</FontSize>"
        "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (c.fits) {
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Overset"), "") << run.results;
    } else {
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail").rfind("Overset: ", 0), 0u) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const auto word = FirstWordBox;
    // The footer stays; the box below moves down, whole, and stays over
    // the rule.
    EXPECT_DOUBLE_EQ(word(after, "Footer").yMin, word(before, "Footer").yMin);
    const double moved = word(after, "oscar").yMin - word(before, "oscar").yMin;
    if (c.moves) {
      EXPECT_GT(moved, 10);
    } else {
      EXPECT_EQ(moved, 0);
    }
    EXPECT_NEAR(word(after, "zulu").yMin - word(before, "zulu").yMin, moved, 0.01);
    EXPECT_LT(word(after, "zulu").yMax, 792 - c.rule - 0.5);
    // Short of room, it went down as far as the rule let it.
    if (!c.fits && c.moves) {
      EXPECT_GT(word(after, "zulu").yMax, 792 - c.rule - 8);
    }
    // Every line shown, none over another nor over the box below (held
    // lines are in the file, under the box below, and not checked here).
    std::vector<std::pair<double, double>> lines;  // top, bottom, from the page's top
    for (const test::WordBox& w : c.fits ? after : std::vector<test::WordBox>{}) {
      if (w.text == "Footer" || w.text == "page" || w.text == "1") continue;
      if (!lines.empty() && std::fabs(lines.back().first - w.yMin) < 1) continue;
      lines.emplace_back(w.yMin, w.yMax);
    }
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      EXPECT_LE(lines[k].second, lines[k + 1].first + 0.5) << "line " << k << " over line " << k + 1;
    }
    // Ink rows of the grown box, down to the box below: each a whole line
    // of 24-point letters (a cut row of letter tops is a few pixels high).
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    const int from = int(792 - c.top - 20), to = int(word(after, "oscar").yMin) - 1;
    int run_rows = 0;
    std::vector<int> bands;
    for (int y = from; y <= to; ++y) {
      bool ink = false;
      for (int x = 60; x < 560 && !ink; ++x) ink = page.Inside(x, y) && page.At(x, y)[0] < 224;
      if (ink) ++run_rows;
      if ((!ink || y == to) && run_rows > 0) {
        bands.push_back(run_rows);
        run_rows = 0;
      }
    }
    if (c.fits) {
      EXPECT_GE(bands.size(), 4u);
    } else {
      // One band for each line the box says it shows, and no more.
      const std::string counts = ChildText(r[2], "Overset");
      ASSERT_NE(counts.find(':'), std::string::npos) << run.results;
      EXPECT_EQ(bands.size(), size_t(std::stoi(counts.substr(0, counts.find(':'))))) << counts;
    }
    for (int rows : bands) EXPECT_GE(rows, 10) << "a cut row of glyphs";
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// Lines of code a change of indent parts into paragraphs keep their pitch
// through a replace, and again through a replace after the saved file is
// opened again: where a line forced from the one before ended a paragraph,
// the paragraph's end went after the break, took a line of its own at the
// reflow and pushed the code below it down a line, on the page as read
// and on the page the engine wrote.
TEST_F(TextCommandsTest, LinesOfCodeKeepTheirPitchThroughAReplaceAndAReopen) {
  KYV_REQUIRE_CORPUS();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = testing::CorpusPath("pdfcpu-ECSTR11-01.pdf");
  const std::string mid = TempPath("code_mid.pdf");
  const std::string out = TempPath("code_out.pdf");
  auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><StartPage>57</StartPage><EndPage>57</EndPage><WholeWords>1</WholeWords>"
                       "<MatchCase>1</MatchCase><Replace><From><Text>") + from + "</Text></From><To><Text>" + to +
           "</Text></To></Replace></Command>";
  };
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>57</StartPage></Command>" + replace("prototype", "model prototype") +
          "<Command Name=\"SavePDF\"><File>" + mid + "</File></Command><Command Name=\"LoadPDF\"><File>" + mid +
          "</File></Command><Command Name=\"Edit Page\"><StartPage>57</StartPage></Command>" +
          replace("Figure", "Shape") + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 8u) << run.results;
  // The page's seven, and "prototype’s", its possessive.
  EXPECT_EQ(ChildText(r[2], "Replaced"), "8") << run.results;
  EXPECT_EQ(ChildText(r[6], "Replaced"), "5") << run.results;
  // The first word of the text on page 57 below `below`, from the top.
  auto at = [](const std::vector<test::WordBox>& words, const std::string& text, double below = 0) {
    for (const test::WordBox& w : words) {
      if (w.page == 56 && w.text == text && w.yMin > below) return w;
    }
    return test::WordBox{};
  };
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in), midway = test::PdfWordBoxes(mid),
                                   last = test::PdfWordBoxes(out);
  const std::string panic = "panic(\"No";
  const double pitch = at(was, panic).yMin - at(was, "if").yMin;
  ASSERT_NEAR(pitch, 11.7, 0.5);
  // The line a replace lengthened, and the one after it.
  EXPECT_NEAR(at(midway, panic).yMin - at(midway, "if").yMin, pitch, 0.5);
  // A struct's field line, shortened after the reopen, and its closing brace.
  const test::WordBox field = at(last, "Shape", at(last, "struct").yMin);
  ASSERT_GT(field.yMin, 0);
  EXPECT_NEAR(at(last, "}", field.yMin).yMin - field.yMin, pitch, 0.5);
  EXPECT_NEAR(at(last, panic).yMin - at(last, "if").yMin, pitch, 0.5);
  std::remove(mid.c_str());
  std::remove(out.c_str());
}

// An embedded subset whose text map names letters its program left out (j
// and Q here): text set in those codes drew nothing, so Replace said it
// put "jQuick" in while the page showed "uick". Such a letter is one the
// font lacks, and goes in with another font as any letter the font lacks.
TEST_F(TextCommandsTest, LettersASubsetLeftOutAreSetInAnotherFontNotDroppedUnseen) {
  KYV_REQUIRE_CORPUS();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = testing::CorpusPath("pdfium-standard_symbols.pdf");
  const std::string saved = TempPath("left_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><MatchCase>1</MatchCase><Replace><From><Text>Time"
      "</Text></From><To><Text>jQuick</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + saved +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Replaced"), "3") << run.results;
  int shown = 0, cut = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
    shown += w.text.rfind("jQuick", 0) == 0;
    cut += w.text.rfind("uick", 0) == 0 || w.text.rfind("Quick", 0) == 0 || w.text.rfind("juick", 0) == 0;
  }
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(cut, 0);
  std::remove(saved.c_str());
}

// "Set Word Space" widens the spaces of the selection: the words after
// each space move on by the added spacing, and the saved page shows them
// there. It changed the characters' values alone, which read as already
// placed, so nothing moved and the result said OK.
TEST_F(TextCommandsTest, SetWordSpaceMovesTheWordsAfterEachSpace) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("word_space.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 3u) << first.results;
  const std::string saved = TempPath("spaced.pdf");
  // The second box's first line, "oscar papa quebec romeo": 23 glyphs.
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                 "<Command Name=\"Set Word Space\" OID=\"" + oids[1] +
                                                     "\" Pos=\"0\" GlyphCount=\"23\">3</Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  const auto word = FirstWordBox;
  const struct {
    const char* word;
    double by;
  } moved[] = {{"oscar", 0}, {"papa", 3}, {"quebec", 6}, {"romeo", 9}, {"sierra", 0}};
  for (const auto& m : moved) {
    EXPECT_NEAR(word(after, m.word).xMin - word(before, m.word).xMin, m.by, 0.05) << m.word;
    EXPECT_NEAR(word(after, m.word).yMin, word(before, m.word).yMin, 0.05) << m.word;
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// Widths of DejaVu Sans (thousandths), whose glyph ids run in character
// order from the space (3) and "A" (36): in a font of its glyph ids as codes,
// a character's code is its value less 29.
int DejaVuWidth(char c) {
  static const int upper[] = {684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863,
                              748, 787, 603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685};
  static const int lower[] = {613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974,
                              634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525};
  if (c >= 'A' && c <= 'Z') return upper[c - 'A'];
  if (c >= 'a' && c <= 'z') return lower[c - 'a'];
  return 318;  // the space and the full stop
}

// A page in DejaVu Sans embedded as a composite font: `one_byte_space`
// false, of two bytes a code (Identity-H); true, an encoding reading 20-7E
// from one byte each and 8020-807E from two, the same glyphs. Its first
// line at 12 points, shown by `head` (a string and any state set before
// it; the word spacing is set back to 0 after it); below it, at 10 points,
// a paragraph justified to 72-540 by adjustments after each space (written
// as the composite fonts' converters write it), its last line left.
std::string DejaVuCompositePdf(bool one_byte_space, const std::string& head) {
  std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
  auto hex = [&](const std::string& text) {
    std::string out = "<";
    char digits[8];
    for (char c : text) {
      std::snprintf(digits, sizeof(digits), one_byte_space ? "%02X" : "%04X",
                    unsigned(one_byte_space ? c : c - 29));
      out += digits;
    }
    return out + ">";
  };
  const char* para[] = {"Alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo",
                        "lima mike november oscar papa quebec romeo sierra tango uniform",
                        "victor whiskey xray yankee zulu alpha bravo charlie delta echo",
                        "foxtrot golf hotel."};
  std::string content = "BT /F1 12 Tf 72 700 Td " + head + " Tj 0 Tw ET\n";
  for (int k = 0; k < 4; ++k) {
    const std::string line = para[k];
    content += "BT /F1 10 Tf 72 " + std::to_string(600 - 12 * k) + " Td ";
    if (k == 3) {
      content += hex(line) + " Tj ET\n";
      continue;
    }
    int width = 0, gaps = 0;
    for (char c : line) width += DejaVuWidth(c), gaps += c == ' ';
    const double extra = (46800.0 - width) / gaps;  // thousandths at size 10
    content += "[";
    size_t from = 0;
    for (size_t at = line.find(' '); at != std::string::npos; from = at + 1, at = line.find(' ', from)) {
      content += hex(line.substr(from, at + 1 - from)) + std::to_string(-extra);
    }
    content += hex(line.substr(from)) + "] TJ ET\n";
  }
  std::string widths = "[3 [318] 17 [318] 36 [";
  for (char c = 'A'; c <= 'Z'; ++c) widths += " " + std::to_string(DejaVuWidth(c));
  widths += "] 68 [";
  for (char c = 'a'; c <= 'z'; ++c) widths += " " + std::to_string(DejaVuWidth(c));
  widths += "]]";
  const std::string cmap_head = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed def ";
  const std::string ranges = one_byte_space ? "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange "
                                            : "1 begincodespacerange <0000> <FFFF> endcodespacerange ";
  const std::string cmap = cmap_head +
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def "
                           "/CMapType 1 def " + ranges +
                           "2 begincidrange <20> <7E> 3 <8020> <807E> 3 endcidrange endcmap "
                           "CMapName currentdict /CMap defineresource pop end end";
  const std::string to_unicode = cmap_head + "/CMapType 2 def " + ranges +
                                 (one_byte_space ? "2 beginbfrange <20> <7E> <0020> <8020> <807E> <0020> endbfrange "
                                                 : "1 beginbfrange <0003> <0061> <0020> endbfrange ") +
                                 "endcmap CMapName currentdict /CMap defineresource pop end end";
  return test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream(content),
       std::string("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding ") +
           (one_byte_space ? "8 0 R" : "/Identity-H") + " /DescendantFonts [6 0 R] /ToUnicode 9 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDToGIDMap /Identity /DW 600 /W " + widths +
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
       "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 "
       "/Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 10 0 R >>",
       test::Stream(cmap, "/Type /CMap /CMapName /Mixed /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                          "/Supplement 0 >>"),
       test::Stream(to_unicode), test::Stream(program, "/Length1 " + std::to_string(program.size()))});
}

// Page 1 of `pdf` drawn in gray at 72 dpi by our renderer, pdftoppm and
// mutool, each as rows of pixels (one a point, from the page's top).
struct GrayPage {
  std::string by;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)] : 255;
  }
};
std::vector<GrayPage> GrayPagesOf(const std::string& pdf) {
  std::vector<GrayPage> pages;
  const std::string bytes = test::ReadAll(pdf);
  const kyv::testing::RenderedPage ours = kyv::testing::RenderFirstPage(bytes, {PDF::PDFDraw::kGray});
  GrayPage own{"ours", ours.width, ours.height, {}};
  for (int y = 0; y < ours.height; ++y) {
    for (int x = 0; x < ours.width; ++x) own.pixels.push_back(ours.At(x, y)[0]);
  }
  pages.push_back(std::move(own));
  const std::string base = pdf + ".gray";
  const struct {
    const char* by;
    std::string command;
    std::string file;
  } tools[] = {{"pdftoppm", "pdftoppm -q -gray -r 72 -f 1 -l 1 -singlefile " + test::ShellQuote(pdf) + " " +
                                test::ShellQuote(base),
                base + ".pgm"},
               {"mutool", "mutool draw -q -r 72 -c gray -o " + test::ShellQuote(base + ".mu.pgm") + " " +
                              test::ShellQuote(pdf) + " 1 2>/dev/null",
                base + ".mu.pgm"}};
  for (const auto& tool : tools) {
    if (!test::ToolAvailable(tool.by) || std::system(tool.command.c_str()) != 0) continue;
    std::ifstream pgm(tool.file, std::ios::binary);
    std::string magic;
    GrayPage page;
    page.by = tool.by;
    int max = 0;
    pgm >> magic >> page.width >> page.height >> max;
    pgm.get();
    page.pixels.resize(size_t(std::max(page.width, 0)) * size_t(std::max(page.height, 0)));
    pgm.read(reinterpret_cast<char*>(page.pixels.data()), std::streamsize(page.pixels.size()));
    if (magic == "P5" && pgm) pages.push_back(std::move(page));
    std::remove(tool.file.c_str());
  }
  return pages;
}

// Whether `page` draws `word` where pdftotext places it: ink in its first
// points and none in the two points before it, inside the word's band.
::testing::AssertionResult DrawnWhereRead(const GrayPage& page, const test::WordBox& word) {
  const int left = int(std::floor(word.xMin));
  int ink_in = 255, ink_before = 255;
  for (int y = int(word.yMin) + 2; y <= int(word.yMax) - 2; ++y) {
    for (int x = left; x <= left + 3; ++x) ink_in = std::min(ink_in, page.At(x, y));
    for (int x = left - 2; x <= left - 1; ++x) ink_before = std::min(ink_before, page.At(x, y));
  }
  if (ink_in < 128 && ink_before > 96) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << page.by << " draws \"" << word.text << "\" off " << word.xMin
                                       << " (darkest " << ink_in << " in it, " << ink_before << " before it)";
}

// Word spacing on text in a composite font: readers add a "Tw" only to the
// single-byte code 32, so in a font of two bytes a code the gaps asked for
// are written as adjustments after each space, and kept as "Tw" where the
// encoding reads the space from one byte. Set Word Space and a justified
// paragraph reflowed by a replace show the gaps in pdftotext, our renderer,
// pdftoppm and mutool. A line in the one-byte-space font with a "Tw" and a
// code of two bytes in it read as taking no word spacing at all: a replace
// on it wrote the words after each space 3 points too far left, and said OK.
TEST_F(TextCommandsTest, WordGapsInACompositeFontShowInEveryReader) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  if (!std::ifstream("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu Sans";
  setBeginEditFunction(nullptr);
  const std::string two_byte_head = "<0036002800260037002C003200310003003200310028000300370032>";  // SECTION ONE TO
  const std::string one_byte_head = "<53454354494F4E204F4E45205457>";                           // SECTION ONE TW
  const std::string set_word_space =
      "<Command Name=\"Set Word Space\" OID=\"A-B\" Pos=\"0\" GlyphCount=\"14\">3</Command>";
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><From><Text>SECTION</Text></From><To><Text>PART</Text></To></Replace>"
      "</Command><Command Name=\"Replace Text\"><Replace><From><Text>bravo</Text></From><To><Text>bravissimo</Text>"
      "</To></Replace></Command>";
  const struct {
    const char* name;
    bool one_byte_space;
    std::string head, commands;
    const char* first;      // the head's first word after the commands
    double gap_added;       // points each gap of the head grows by
  } cases[] = {
      {"Set Word Space, two bytes a code", false, two_byte_head, set_word_space, "SECTION", 3},
      {"Set Word Space, a space of one byte", true, one_byte_head, set_word_space, "SECTION", 3},
      {"replace, two bytes a code", false, two_byte_head, replace, "PART", 0},
      // "SECTION ONE TW" under 3 Tw, the "E" of "ONE" of two bytes.
      {"replace under Tw, a code of two bytes in the line", true, "3 Tw <53454354494F4E204F4E8045205457>", replace,
       "PART", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = test::WriteTemp("composite_gaps.pdf", DejaVuCompositePdf(c.one_byte_space, c.head));
    const std::string saved = TempPath("composite_gaps_saved.pdf");
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.commands +
                                           "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    for (const auto& r : Results(root.get())) EXPECT_EQ(Statuses(r), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
    const auto word = FirstWordBox;
    // The head's gaps: each as wide as it was, and wider by what was added.
    const char* head[] = {c.first, "ONE", c.one_byte_space ? "TW" : "TO"};
    const char* was[] = {"SECTION", "ONE", c.one_byte_space ? "TW" : "TO"};
    for (int k = 1; k < 3; ++k) {
      const double gap_before = word(before, was[k]).xMin - word(before, was[k - 1]).xMax;
      const double gap_after = word(after, head[k]).xMin - word(after, head[k - 1]).xMax;
      EXPECT_NEAR(gap_after, gap_before + c.gap_added, 0.05) << head[k];
    }
    // The paragraph's lines but its last end at the measure's right edge.
    std::map<int, double> ends;
    for (const test::WordBox& w : after) {
      if (w.yMin > 150) ends[int(w.yMin)] = std::max(ends[int(w.yMin)], w.xMax);
    }
    ASSERT_GE(ends.size(), 3u);
    for (auto e = ends.begin(); std::next(e) != ends.end(); ++e) EXPECT_NEAR(e->second, 540, 0.3) << e->first;
    // Every reader draws each word where pdftotext reads it.
    const std::vector<GrayPage> pages = GrayPagesOf(saved);
    EXPECT_FALSE(pages.empty());
    for (const GrayPage& page : pages) {
      for (const test::WordBox& w : after) EXPECT_TRUE(DrawnWhereRead(page, w));
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A box moved as an object, by the room a grown box above it made or by a
// transform, takes its lines along: an edit of it afterwards sets its text
// where the box now stands. Its lines kept the places they were read at,
// so the edit set the text there, out of the moved frame, and held it
// hidden with an overset warning, on a page with room to spare.
TEST_F(TextCommandsTest, ABoxMovedAsAnObjectIsEditedWhereItNowStands) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("two_boxes_moved.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 3u) << first.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const auto word = FirstWordBox;
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><From><Text>quebec</Text></From><To><Text>quebecs</Text></To>"
      "</Replace></Command>";
  const struct {
    const char* name;
    std::string move;
    double down;  // how far the box below goes, at least (points)
  } cases[] = {
      {"moved by the room a grown box made",
       "<Command Name=\"Set Font Size\" OID=\"" + oids[0] + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>24</FontSize>"
       "</Command>",
       10},
      {"moved by a transform",
       "<Command Name=\"TransformOID\"><OID>" + oids[1] + "</OID><Matrix>1 0 0 1 0 -40</Matrix></Command>", 39.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("moved_edited.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.move +
                                                       replace + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(r[3], "Replaced"), "1") << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    // The edited line stands with its box, moved down, its new word beside
    // its old ones (it still fits the line), and the box's other lines keep
    // their pitch under it.
    const double moved = word(after, "oscar").yMin - word(before, "oscar").yMin;
    EXPECT_GE(moved, c.down);
    EXPECT_NEAR(word(after, "quebecs").yMin, word(after, "oscar").yMin, 0.5);
    EXPECT_NEAR(word(after, "zulu").yMin - word(before, "zulu").yMin, moved, 0.5);
    EXPECT_LT(word(after, "zulu").yMax, 792 - 60 - 0.5);  // over the footer rule
    // Shown, not held: the page shows the new word's ink where pdftotext
    // finds it.
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    const test::WordBox shown = word(after, "quebecs");
    int ink = 0;
    for (int y = int(shown.yMin); y <= int(shown.yMax); ++y) {
      for (int x = int(shown.xMin); x <= int(shown.xMax); ++x) ink += page.Inside(x, y) && page.At(x, y)[0] < 200;
    }
    EXPECT_GT(ink, 30) << "the new word is held out of sight";
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A page with a text box at its head, a caption under it and, under the
// caption, a form XObject holding a label and a filled bar. `matrix`: the
// form's own, `place`: the "cm" the page draws it under.
std::string BoxOverAFormPdf(const std::string& matrix, const std::string& place) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"
                              "BT /F1 12 Tf 72 685.6 Td (foxtrot golf hotel india) Tj ET\n"
                              "BT /F1 10 Tf 72 600 Td (Caption below) Tj ET\n"
                              "q " + place + " cm /Fm1 Do Q\n";
  // In the form's space the bar spans 72..272 across, 500..560 up, the
  // label right of it.
  const std::string form = "0.2 g 72 500 200 60 re f\nBT /F1 12 Tf 300 520 Td (Interpret) Tj ET\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
                        test::Stream(content),
                        CourierFont(),
                        test::Stream(form, "/Type /XObject /Subtype /Form /BBox [60 490 400 570] /Matrix [" + matrix +
                                               "] /Resources << /Font << /F1 5 0 R >> >>")});
}

// A box grown by a larger font moves what lies below it down, a form
// XObject among them: the saved page draws the form's label and bar as far
// down as the caption over them went. The form's objects moved in the
// engine only, and the file's own Do drew them where they were, the
// caption now under the form, with the result OK.
TEST_F(TextCommandsTest, AFormMovedDownByAGrowingBoxIsSavedWhereItWasMoved) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const struct {
    const char* name;
    std::string matrix, place;
    double bar_top, bar_bottom;  // on the page, before the move
  } cases[] = {{"drawn as it stands", "1 0 0 1 0 0", "1 0 0 1 0 0", 560, 500},
               {"drawn under a cm", "1 0 0 1 0 0", "1 0 0 1 10 -20", 540, 480},
               {"with a matrix of its own", "1 0 0 1 -10 20", "1 0 0 1 10 -20", 560, 500},
               {"scaled by its matrix", "0.5 0 0 0.5 36 250", "1 0 0 1 0 0", 530, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = test::WriteTemp("box_over_form.pdf", BoxOverAFormPdf(c.matrix, c.place));
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    const test::WordBox label = FirstWordBox(before, "Interpret");
    ASSERT_FALSE(label.text.empty());
    const ServerRun first = RunEditPage(in);
    const std::vector<std::string> oids = TextBoxOids(first.results);
    ASSERT_FALSE(oids.empty()) << first.results;
    const std::string saved = TempPath("form_moved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oids[0] + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>24</FontSize>"
        "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const double down = FirstWordBox(after, "Caption").yMin - FirstWordBox(before, "Caption").yMin;
    ASSERT_GT(down, 10) << run.results;  // the caption made way for the grown box
    const test::WordBox moved = FirstWordBox(after, "Interpret");
    ASSERT_FALSE(moved.text.empty());
    EXPECT_NEAR(moved.yMin - label.yMin, down, 0.5);
    EXPECT_NEAR(moved.xMin, label.xMin, 0.5);
    // The bar: dark where it now stands, the page white where its top
    // stood (the page 792 points tall, drawn at a pixel a point).
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    auto dark = [&](double pdf_y) {
      const int y = int(792 - pdf_y);
      return page.Inside(160, y) && page.At(160, y)[0] < 128;
    };
    EXPECT_TRUE(dark(c.bar_top - 3 - down)) << "the bar's top is not where it was moved to";
    EXPECT_TRUE(dark(c.bar_bottom + 3 - down)) << "the bar's foot is not where it was moved to";
    EXPECT_FALSE(dark(c.bar_top - 3)) << "the bar is still drawn where it was";
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// "DeleteObject" on a text box takes all its text out of the saved page,
// and nothing else: deleted by itself the box left its first word's element
// alone, so the rest of its text stayed on the page under an answer of OK.
// A replace afterwards finds none of its words: it found them in the box
// still held for the page, and wrote the deleted box back.
TEST_F(TextCommandsTest, DeleteObjectTakesAWholeTextBoxOffThePage) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("deleted_box.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 3u) << first.results;
  const std::string saved = TempPath("deleted_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                 "<Command Name=\"DeleteObject\"><OID>" + oids[1] + "</OID></Command>"
                                                 "<Command Name=\"Replace Text\"><Replace><From><Text>papa</Text></From><To>"
                                                 "<Text>mama</Text></To></Replace></Command>"
                                                 "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(ChildText(r[3], "Found"), "0") << run.results;
  std::vector<std::string> got;
  for (const test::WordBox& w : test::PdfWordBoxes(saved)) got.push_back(w.text);
  const std::vector<std::string> want = {"Alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                                         "hotel", "india", "Footer", "page", "1"};
  EXPECT_EQ(got, want);
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A box moved by "TransformOID" whose link cannot go along (its move not
// kept) leaves it behind; the result says so and names it by its target
// and its words, where it said only OK.
TEST_F(TextCommandsTest, TransformOIDNamesALinkItLeavesBehind) {
  setBeginEditFunction(nullptr);
  // "papa" in Courier 10 from 108 to 132 on the box's first line.
  const std::string in = test::WriteTemp(
      "moved_link.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"
                                  "BT /F1 10 Tf 72 644 Td (oscar papa quebec romeo) Tj ET\n"
                                  "BT /F1 10 Tf 72 629.6 Td (sierra tango uniform victor) Tj ET\n"),
                     CourierFont(),
                     "<< /Type /Annot /Subtype /Link /Rect [107 641 133 653] /Border [0 0 0] "
                     "/A << /S /URI /URI (https://p.example/) >> >>"}));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 2u) << first.results;
  const std::string move =
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"TransformOID\"><OID>" + oids[1] + "</OID><Matrix>1 0 0 1 0 -100</Matrix></Command>";
  {
    const auto [run, root, r] = RunParsed(Commands(move, in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  }
  xqUndoFailRecordAfter(0);
  const ServerRun run = Run(Commands(move, in));
  xqUndoFailRecordAfter(-1);
  XmlTree root = ParseResults(run.results);
  const auto r = Results(root.get());
  ASSERT_EQ(r.size(), 3u) << run.results;
  const std::vector<std::string> statuses = Statuses(r[2]);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:50"), statuses.end()) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail"),
            "1 annotation(s) could not follow their words and were left where they stood: "
            "link to \"https://p.example/\" over \"papa\"")
      << run.results;
  std::remove(in.c_str());
}

// An Ink drawn round "papa" and a Square round "tango": typing before
// them moves their words alike, and they go along, saying OK; typing into
// "papa" moves its letters apart, and the Ink, left where it stood, is
// named, where the edit said OK. Typing into the box above, whose words
// they do not cover, moves nothing of theirs and says OK.
TEST_F(TextCommandsTest, DrawnMarksFollowWordsMovedAlikeOrAreNamed) {
  setBeginEditFunction(nullptr);
  // "papa" in Courier 10 from 108 to 132 on the box's first line, "tango"
  // from 114 to 144 on its second.
  const std::string in = test::WriteTemp(
      "drawn_marks.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"
                                  "BT /F1 10 Tf 72 644 Td (oscar papa quebec romeo) Tj ET\n"
                                  "BT /F1 10 Tf 72 629.6 Td (sierra tango uniform victor) Tj ET\n"),
                     CourierFont(),
                     "<< /Type /Annot /Subtype /Ink /Rect [104 639 136 655] /C [1 0 0] "
                     "/InkList [[104 647 120 655 136 647 120 639 104 647]] >>",
                     "<< /Type /Annot /Subtype /Square /Rect [111 625 147 638.5] /C [0 0 1] >>"}));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const struct {
    const char* what;
    int box;
    int pos;
    const char* text;
    const char* named;
  } cases[] = {
      {"typed before the marked words", 1, 0, "Very ", nullptr},
      {"typed into a marked word", 1, 8, "XX", "Ink over \"papa\""},
      {"typed into the box above", 0, 0, "Very ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Insert Text\" OID=\"" + oids[size_t(c.box)] +
                                                       "\" Pos=\"" + std::to_string(c.pos) + "\"><Text>" + c.text + "</Text></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (!c.named) {
      EXPECT_EQ(run.results.find("could not follow"), std::string::npos) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    EXPECT_NE(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::string said = ChildText(r[2], "Detail");
    EXPECT_EQ(said.rfind("1 annotation(s) could not follow their words and were left where they stood: ", 0), 0u)
        << run.results;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
  }
  std::remove(in.c_str());
}

// "HideOID" keeps an object out of sight in the saved file too: the box
// hidden was still drawn after "SavePDF" though the answer said OK. Shown
// again before the save, it is drawn as before. The footer rule, a path,
// hidden, paints nothing where it was.
TEST_F(TextCommandsTest, HiddenObjectsAreNotDrawnInTheSavedPage) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("hidden_box.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 3u) << first.results;
  std::string rule;
  {
    XmlTree root = ParseResults(first.results);
    for (ezxml_t o : PageObjects(Results(root.get()).back())) {
      const char* type = ezxml_attr(o, "Type");
      if (type && std::string(type) == "Path") rule = ezxml_attr(o, "OID");
    }
  }
  ASSERT_FALSE(rule.empty()) << first.results;
  const std::vector<std::string> all = {"Alpha", "bravo", "charlie", "delta",  "echo",    "foxtrot", "golf",
                                        "hotel", "india", "oscar",   "papa",   "quebec",  "romeo",   "sierra",
                                        "tango", "uniform", "victor", "whiskey", "xray", "yankee", "zulu",
                                        "Footer", "page", "1"};
  const std::vector<std::string> without_box = {"Alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                                "golf",  "hotel", "india",   "Footer", "page", "1"};
  std::vector<std::string> with_gulf = all;
  std::replace(with_gulf.begin(), with_gulf.end(), std::string("golf"), std::string("gulf"));
  const auto hide = [](const std::string& oid, bool value) {
    return "<Command Name=\"HideOID\"><OID>" + oid + "</OID><Value>" + (value ? "true" : "false") + "</Value></Command>";
  };
  const struct {
    const char* name;
    std::string commands;
    std::vector<std::string> words;
    bool rule_shown;
  } cases[] = {
      {"a text box hidden", hide(oids[1], true), without_box, true},
      {"hidden and shown again", hide(oids[1], true) + hide(oids[1], false), all, true},
      {"the rule hidden", hide(rule, true), all, false},
      // A replace between leaves the box hidden until it is shown again.
      {"hidden, a replace, shown again",
       hide(oids[1], true) +
           "<Command Name=\"Replace Text\"><Replace><From><Text>golf</Text></From><To><Text>gulf</Text></To>"
           "</Replace></Command>" +
           hide(oids[1], false),
       with_gulf, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("hidden_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.commands +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_GE(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(Statuses(r.back()), std::vector<std::string>{"OK"}) << run.results;
    std::vector<std::string> got;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) got.push_back(w.text);
    EXPECT_EQ(got, c.words);
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    int ink = 0;  // along the rule, 72 to 540 at 60 from the page's foot
    for (int x = 100; x < 500; ++x) {
      for (int y = 792 - 62; y <= 792 - 59; ++y) ink += page.Inside(x, y) && page.At(x, y)[0] < 220;
    }
    EXPECT_EQ(ink > 100, c.rule_shown) << ink;
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// One character of a text box (or three) hidden by "HideOID" with the box's
// OID and its Pos stays out of the saved page when an edit sets the box again (a
// replace in its line or the next, a new font size, text put in before
// it), whether the edit comes before the hiding or after: the rest of its
// word is drawn where it was, the saved text reads without it, and every
// answer is OK. Shown again after the edit, it is drawn at its place in the
// box as set. Before, a character could not be named at all: "HideOID"
// found no object for it, hid nothing and answered OK.
TEST_F(TextCommandsTest, ACharacterHiddenInATextBoxStaysHiddenWhenTheBoxIsSetAgain) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("hidden_char.pdf", CourierPagePdf("BT /F1 12 Tf 72 700 Td (Plain words here) Tj ET\n"
                                                                          "BT /F1 12 Tf 72 685.6 Td (second line of text) Tj ET\n"
                                                                          "BT /F1 10 Tf 72 500 Td (Other box) Tj ET\n"));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const std::string& box = oids[0];
  // The "w" of "words", the seventh character of the box (Pos 6).
  const auto hide = [&](bool value, int pos, int count) {
    return "<Command Name=\"HideOID\" OID=\"" + box + "\" Pos=\"" + std::to_string(pos) + "\" GlyphCount=\"" +
           std::to_string(count) + "\"><Value>" +
           (value ? "true" : "false") + "</Value></Command>";
  };
  const auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><Replace><From><Text>") + from + "</Text></From><To><Text>" + to +
           "</Text></To></Replace></Command>";
  };
  const std::string larger = "<Command Name=\"Set Font Size\" OID=\"" + box +
                             "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>14</FontSize></Command>";
  const std::string insert = "<Command Name=\"Insert Text\" OID=\"" + box + "\" Pos=\"0\"><Text>New </Text></Command>";
  const struct {
    const char* name;
    std::string edit;
    bool edit_first;  // the edit before the hiding
    std::vector<std::string> words;  // with the "w" shown
    int pos = 6;  // the "w" after the edit
    int count = 1;  // the characters hidden from the "w" on
  } cases[] = {
      {"no other edit", "", false, {"Plain", "words", "here", "second", "line", "of", "text"}},
      {"a replace in its line", replace("here", "there"), false, {"Plain", "words", "there", "second", "line", "of", "text"}},
      {"a replace in the next line", replace("second", "2nd"), false, {"Plain", "words", "here", "2nd", "line", "of", "text"}},
      {"a larger font size", larger, false, {"Plain", "words", "here", "second", "line", "of", "text"}},
      {"a larger font size first", larger, true, {"Plain", "words", "here", "second", "line", "of", "text"}},
      {"text put in before it", insert, false, {"New", "Plain", "words", "here", "second", "line", "of", "text"}, 10},
      {"a replace first", replace("here", "there"), true, {"Plain", "words", "there", "second", "line", "of", "text"}},
      {"part of the word, a larger font size", larger, false, {"Plain", "words", "here", "second", "line", "of", "text"}, 6, 3},
  };
  struct Saved {
    std::vector<test::WordBox> words;
    kyv::testing::RenderedPage page;
  };
  const auto save = [&](const std::string& commands) {
    Saved s;
    const std::string saved = TempPath("hidden_char_saved.pdf");
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + commands +
                                           "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                       in));
    EXPECT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    for (ezxml_t r : Results(root.get())) {
      EXPECT_EQ(Statuses(r), std::vector<std::string>{"OK"}) << ezxml_attr(r, "Name") << "\n" << run.results;
    }
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.text != "Other" && w.text != "box") s.words.push_back(w);
    }
    std::ifstream file(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    s.page = kyv::testing::RenderFirstPage(bytes, {PDF::PDFDraw::kGray});
    std::remove(saved.c_str());
    return s;
  };
  // Dark pixels inside a word box's part from x0 to x1 (pdftotext's points,
  // the page drawn at 72 dpi), a pixel in from each edge.
  const auto ink = [](const kyv::testing::RenderedPage& p, const test::WordBox& w, double x0, double x1) {
    int n = 0;
    for (int x = int(std::ceil(x0)) + 1; x < int(x1) - 1; ++x) {
      for (int y = int(std::ceil(w.yMin)) + 1; y < int(w.yMax) - 1; ++y) n += p.Inside(x, y) && p.At(x, y)[0] < 128;
    }
    return n;
  };
  const auto texts = [](const std::vector<test::WordBox>& words) {
    std::vector<std::string> out;
    for (const test::WordBox& w : words) out.push_back(w.text);
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.edit_first ? c.edit : "", after = c.edit_first ? "" : c.edit;
    const Saved hidden = save(before + hide(true, 6, c.count) + after);
    const Saved shown = save(before + hide(true, 6, c.count) + after + hide(false, c.pos, c.count));
    ASSERT_FALSE(hidden.page.pixels.empty());
    ASSERT_FALSE(shown.page.pixels.empty());
    EXPECT_EQ(texts(shown.words), c.words);
    std::vector<std::string> without = c.words;
    for (std::string& w : without) {
      if (w == "words") w = w.substr(size_t(c.count));
    }
    EXPECT_EQ(texts(hidden.words), without);
    const auto at = [&](const Saved& s, const char* text) {
      const auto w = std::find_if(s.words.begin(), s.words.end(), [&](const test::WordBox& b) { return b.text == text; });
      return w == s.words.end() ? nullptr : &*w;
    };
    const test::WordBox* word = at(shown, "words");
    const test::WordBox* rest = at(hidden, std::string("words").substr(size_t(c.count)).c_str());
    ASSERT_NE(word, nullptr);
    ASSERT_NE(rest, nullptr);
    // Courier: each letter takes a fifth of the word; the rest of it is
    // where it was with the letters shown.
    const double w_end = word->xMin + (word->xMax - word->xMin) * c.count / 5;
    EXPECT_NEAR(rest->xMin, w_end, 0.5);
    EXPECT_NEAR(rest->yMin, word->yMin, 0.5);
    EXPECT_GT(ink(shown.page, *word, word->xMin, w_end), 4) << "the \"w\" shown again";
    EXPECT_EQ(ink(hidden.page, *word, word->xMin, w_end), 0) << "the \"w\" hidden";
    EXPECT_GT(ink(hidden.page, *rest, rest->xMin, rest->xMax), 10) << "the rest of the word";
  }
  std::remove(in.c_str());
}

// New text that takes the place of a hidden character is drawn, and the
// answer names the hidden text and what took its place, in place of OK: a
// replace of the word that holds it, and an import of a translation of
// its paragraph. An import that leaves the paragraph as it was keeps the
// character hidden and answers OK. Before, the character showed again and
// the answers said OK.
TEST_F(TextCommandsTest, NewTextInPlaceOfAHiddenCharacterIsNamed) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("hidden_replaced.pdf", CourierPagePdf("BT /F1 12 Tf 72 700 Td (Plain words here) Tj ET\n"
                                                                              "BT /F1 12 Tf 72 685.6 Td (second line) Tj ET\n"
                                                                              "BT /F1 10 Tf 72 500 Td (Other box) Tj ET\n"));
  const std::string xlf = TempPath("hidden_replaced.xlf");
  const std::string changed = TempPath("hidden_replaced_2.xlf");
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>", in)).status, 0);
  {
    // The first box's unit translated: "here" becomes "hier".
    std::ifstream file(xlf, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string source = "<source>Plain words here second line</source>";
    const size_t at = text.find(source);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t target = text.find("<target/>", at);
    ASSERT_NE(target, std::string::npos) << text;
    text.replace(target, 9, "<target>Plain words hier second line</target>");
    std::ofstream(changed, std::ios::binary) << text;
  }
  const auto import = [](const std::string& file) {
    return "<Command Name=\"Translate Import\"><File>" + file + "</File></Command>";
  };
  const struct {
    const char* name;
    std::string edit;
    std::vector<std::string> statuses;
    std::string detail;
    std::vector<std::string> words;
    bool w_drawn;
  } cases[] = {
      {"a replace of its word",
       "<Command Name=\"Replace Text\"><Replace><From><Text>words</Text></From><To><Text>wards</Text></To></Replace>"
       "</Command>",
       {"Warning:3"},
       "Page 1: hidden text \"w\" was replaced by \"wards\", which is drawn",
       {"Plain", "wards", "here", "second", "line"},
       true},
      {"an import of its paragraph", "<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>" + import(changed),
       {"Warning:3"},
       "Page 1: hidden text \"w\" was replaced by \"Plain words hier second line\", which is drawn",
       {"Plain", "words", "hier", "second", "line"},
       true},
      {"an import that changes nothing", "<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>" + import(xlf),
       {"OK"},
       "",
       {"Plain", "ords", "here", "second", "line"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("hidden_replaced_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"HideOID\" OID=\"" + oids[0] + "\" Pos=\"6\"></Command>" + c.edit +
                                                   "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_GE(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(Statuses(r[r.size() - 2]), c.statuses) << run.results;
    EXPECT_EQ(ChildText(r[r.size() - 2], "Detail"), c.detail);
    EXPECT_EQ(Statuses(r.back()), std::vector<std::string>{"OK"}) << run.results;
    std::vector<std::string> got;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.text != "Other" && w.text != "box") got.push_back(w.text);
    }
    EXPECT_EQ(got, c.words);
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    // The "w", Courier 12 from x 115.2 to 122.4 on the line at 700.
    int ink = 0;
    for (int x = 116; x <= 121; ++x) {
      for (int y = 792 - 706; y <= 792 - 701; ++y) ink += page.Inside(x, y) && page.At(x, y)[0] < 128;
    }
    EXPECT_EQ(ink > 0, c.w_drawn) << ink;
    std::remove(saved.c_str());
  }
  std::remove(xlf.c_str());
  std::remove(changed.c_str());
  std::remove(in.c_str());
}

// A translation that takes the place of a hidden character and leaves its
// box overset gets one warning, the box's overset, which names the hidden
// text shown again too: the unit was answered twice, once for each.
TEST_F(TextCommandsTest, AnOversetImportOverAHiddenCharacterIsOneWarning) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("hidden_overset.pdf", CourierPagePdf("BT /F1 12 Tf 72 700 Td (Plain words here) Tj ET\n"
                                                                             "BT /F1 12 Tf 72 685.6 Td (second line) Tj ET\n"
                                                                             "BT /F1 10 Tf 72 640 Td (Other box) Tj ET\n"));
  const std::string xlf = TempPath("hidden_overset.xlf");
  const std::string changed = TempPath("hidden_overset_2.xlf");
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const std::string hide = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                           "<Command Name=\"HideOID\" OID=\"" + oids[0] + "\" Pos=\"6\"></Command>";
  ASSERT_EQ(Run(Commands(hide + "<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>", in)).status, 0);
  {
    std::ifstream file(xlf, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t at = text.find("<source>Plain words here second line</source>");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t target = text.find("<target/>", at);
    ASSERT_NE(target, std::string::npos) << text;
    std::string longer = "Plain words hier";
    for (int k = 0; k < 60; ++k) longer += " and many more words";
    text.replace(target, 9, "<target>" + longer + "</target>");
    std::ofstream(changed, std::ios::binary) << text;
  }
  const ServerRun run =
      Run(Commands(hide + "<Command Name=\"Translate Import\"><File>" + changed + "</File></Command>", in));
  ASSERT_EQ(run.status, 0);
  XmlTree root = ParseResults(run.results);
  const auto r = Results(root.get());
  ASSERT_GE(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r.back()), std::vector<std::string>{"Warning:1"}) << run.results;
  const std::string detail = ChildText(r.back(), "Detail");
  EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
  EXPECT_NE(detail.find("; Page 1: hidden text \"w\" was replaced by \"Plain words hier and many"), std::string::npos)
      << detail;
  std::remove(xlf.c_str());
  std::remove(changed.c_str());
  std::remove(in.c_str());
}

// "HideOID" given an OID that names no object of the page hides the others
// it names and answers with a warning naming the one it could not find,
// not OK.
TEST_F(TextCommandsTest, HideOIDNamesAnOIDThatNamesNoObject) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("hidden_unknown.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 3u) << first.results;
  const std::string saved = TempPath("hidden_unknown_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                 "<Command Name=\"HideOID\"><OID>" + oids[1] + " A-zzzz</OID></Command>"
                                                 "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:3"}) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail"), "No object of the page has OID A-zzzz; nothing was hidden for it");
  EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
  std::vector<std::string> got;
  for (const test::WordBox& w : test::PdfWordBoxes(saved)) got.push_back(w.text);
  EXPECT_EQ(got, (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                           "india", "Footer", "page", "1"}));
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A link over words "HideOID" hides is hidden with them (the annotation's
// hidden flag, 2 of /F): it was left to be clicked over a blank place of
// the saved page. Shown again, the words bring it back; a link the file
// itself hid stays hidden, and a link over words only partly hidden stays
// as it was. A link has no OID of its own to hide it by: HideOID given an
// annotation's identifier hides nothing and says so.
TEST_F(TextCommandsTest, ALinkOverWordsHiddenIsHiddenWithThemAndShownWithThem) {
  setBeginEditFunction(nullptr);
  // "Quick brown foxes" in Courier 12 from (72, 700): "brown" 115.2 to
  // 151.2, "foxes" 158.4 to 194.4; a second box below.
  const std::string in = test::WriteTemp(
      "hidden_link.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (Quick brown foxes) Tj ET\n"
                                  "BT /F1 12 Tf 72 500 Td (Other box) Tj ET\n"),
                     CourierFont(),
                     "<< /Type /Annot /Subtype /Link /F 4 /Rect [115.2 697 151.2 709] "
                     "/A << /S /URI /URI (https://brown.example) >> >>",
                     "<< /Type /Annot /Subtype /Link /F 6 /Rect [158.4 697 194.4 709] "
                     "/A << /S /URI /URI (https://foxes.example) >> >>"}));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const std::string& box = oids[0];
  const auto hide_box = [&](bool value) {
    return "<Command Name=\"HideOID\"><OID>" + box + "</OID><Value>" + (value ? "true" : "false") + "</Value></Command>";
  };
  const auto hide_chars = [&](int pos, int count, bool value) {
    return "<Command Name=\"HideOID\" OID=\"" + box + "\" Pos=\"" + std::to_string(pos) + "\" GlyphCount=\"" +
           std::to_string(count) + "\"><Value>" + (value ? "true" : "false") + "</Value></Command>";
  };
  const struct {
    const char* name;
    std::string commands;
    bool brown_hidden;
  } cases[] = {
      {"the box hidden", hide_box(true), true},
      {"the box hidden and shown again", hide_box(true) + hide_box(false), false},
      {"the linked word hidden", hide_chars(6, 5, true), true},
      {"the linked word hidden and shown", hide_chars(6, 5, true) + hide_chars(6, 5, false), false},
      {"one letter of it hidden", hide_chars(6, 1, true), false},
      {"the other box hidden", "<Command Name=\"HideOID\"><OID>" + oids[1] + "</OID></Command>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("hidden_link_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.commands +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    for (size_t k = 2; k + 1 < r.size(); ++k) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
    std::ifstream file(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    doc.InitSecurityHandler();
    SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
    ASSERT_TRUE(annots && annots->IsArray() && annots->Size() == 2);
    for (int i = 0; i < 2; ++i) {
      SDF::Obj* a = annots->GetAt(i);
      const std::string uri = a->FindObj("A")->FindObj("URI")->GetAsPDFText();
      SDF::Obj* f = a->FindObj("F");
      ASSERT_TRUE(f && f->IsNumber()) << uri;
      const int flags = int(f->GetNumber());
      if (uri == "https://brown.example") {
        EXPECT_EQ(flags, c.brown_hidden ? 6 : 4);
      } else {
        EXPECT_EQ(flags, 6) << uri;  // the file's own hidden link stays so
      }
    }
    std::remove(saved.c_str());
  }
  // An annotation's identifier names no object: nothing hidden, and said.
  const auto [named, named_root, n] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"HideOID\"><OID>A</OID></Command>",
      in));
  ASSERT_EQ(n.size(), 3u) << named.results;
  EXPECT_EQ(Statuses(n[2]), std::vector<std::string>{"Warning:3"}) << named.results;
  std::remove(in.c_str());
}

// OIDs listed by "Edit Page" name the same objects after a "SavePDF" in
// the same run: the save opens the file it wrote again and the page is made
// anew, its objects numbered afresh, so a command file that listed once,
// saved and edited on was told "No such item" for a box still on the page.
// An OID whose object the save did not keep says so and names the OID; one
// that never named anything gives the error it always gave. "DeleteObject"
// given an OID that names nothing answered OK; it warns and names it now.
TEST_F(TextCommandsTest, OidsListedBeforeASaveNameTheirObjectsAfterIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("oids_over_save.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 3u) << first.results;
  const std::string saved = TempPath("oids_over_save_out.pdf");
  const std::string save = "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>";
  const std::string grow = "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
                           "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>24</FontSize></Command>";
  const std::vector<std::string> all = {"Alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                        "india", "oscar", "papa", "quebec", "romeo", "sierra", "tango", "uniform",
                                        "victor", "whiskey", "xray", "yankee", "zulu", "Footer", "page", "1"};
  const std::vector<std::string> without_second = {"Alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                                   "golf", "hotel", "india", "Footer", "page", "1"};
  const struct {
    const char* name;
    std::string before, after;  // commands before the first save, after it
    int saves;
    std::string status, detail;  // of the command after the save(s)
    std::vector<std::string> words;
    bool grown;
  } cases[] = {
      {"font size", "", grow, 1, "OK", "", all, true},
      {"font size after two saves", "", save + grow, 2, "OK", "", all, true},
      {"font size after an edit before the save",
       "<Command Name=\"Replace Text\"><Replace><From><Text>quebec</Text></From><To><Text>kilo</Text></To>"
       "</Replace></Command>",
       grow, 1, "OK", "",
       {"Alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "oscar", "papa", "kilo",
        "romeo", "sierra", "tango", "uniform", "victor", "whiskey", "xray", "yankee", "zulu", "Footer", "page", "1"},
       true},
      {"hidden", "", "<Command Name=\"HideOID\"><OID>" + oids[1] + "</OID></Command>", 1, "OK", "",
       without_second, false},
      {"deleted", "", "<Command Name=\"DeleteObject\"><OID>" + oids[1] + "</OID></Command>", 1, "OK", "",
       without_second, false},
      {"never an OID", "", "<Command Name=\"Set Font Size\" OID=\"A-zzzz\" Pos=\"0\"><FontSize>24</FontSize></Command>",
       1, "Error:26", "No such item for oid", all, false},
      {"its object deleted before the save",
       "<Command Name=\"DeleteObject\"><OID>" + oids[1] + "</OID></Command>",
       "<Command Name=\"Set Font Size\" OID=\"" + oids[1] + "\" Pos=\"0\"><FontSize>24</FontSize></Command>", 1,
       "Error:26", "OID " + oids[1] + " is from before a save", without_second, false},
      {"its object deleted before the save, deleted again",
       "<Command Name=\"DeleteObject\"><OID>" + oids[1] + "</OID></Command>",
       "<Command Name=\"DeleteObject\"><OID>" + oids[1] + "</OID></Command>", 1, "Warning:3",
       "No object of the page has OID " + oids[1] + " (from before a save); nothing was deleted", without_second,
       false},
      {"never an OID, deleted", "", "<Command Name=\"DeleteObject\"><OID>A-zzzz</OID></Command>", 1, "Warning:3",
       "No object of the page has OID A-zzzz; nothing was deleted", all, false},
  };
  // The height of a word of the first box as saved without an edit.
  ASSERT_EQ(Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + save, in)).status, 0);
  const test::WordBox plain = FirstWordBox(test::PdfWordBoxes(saved), "Alpha");
  const double tall = plain.yMax - plain.yMin;
  ASSERT_GT(tall, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.before +
                                                       save + c.after + save,
                                                   in));
    ASSERT_EQ(run.status, 0);
    const size_t edited = 2 + (c.before.empty() ? 0 : 1) + size_t(c.saves);
    ASSERT_EQ(r.size(), edited + 2) << run.results;
    EXPECT_EQ(StatusesBesidePush(r[edited]), std::vector<std::string>{c.status}) << run.results;
    EXPECT_NE(ChildText(r[edited], "Detail").find(c.detail), std::string::npos) << run.results;
    EXPECT_EQ(Statuses(r.back()), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
    std::vector<std::string> got;
    for (const test::WordBox& w : words) got.push_back(w.text);
    EXPECT_EQ(got, c.words);
    const test::WordBox alpha = FirstWordBox(words, "Alpha");
    EXPECT_EQ(alpha.yMax - alpha.yMin > tall * 1.5, c.grown);
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A large initial and, half a point to its right, three lines in a box of
// their own. An OID whose box the save did not keep (its text all deleted)
// must not name the box beside it, which it touches: "Set Font Size" on
// it set the other box's words at 24 and answered OK. It says the OID is
// from before a save now, and the words beside keep their size.
TEST_F(TextCommandsTest, AnOidOfATextBoxEmptiedBeforeASaveNamesNoOtherBoxAfterIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("oids_emptied_box.pdf",
                                         CourierPagePdf("BT /F1 40 Tf 72 664 Td (T) Tj ET\n"
                                                        "BT /F1 10 Tf 96.5 690 Td (he recorder follows the hot loop) Tj ET\n"
                                                        "BT /F1 10 Tf 96.5 678 Td (and writes its trace down for) Tj ET\n"
                                                        "BT /F1 10 Tf 96.5 666 Td (the compiler to turn into code) Tj ET\n"));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::vector<std::string> oids = TextBoxOids(Run(Commands(edit, in)).results);
  ASSERT_EQ(oids.size(), 2u);
  const std::string saved = TempPath("oids_emptied_box_out.pdf");
  const std::string save = "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>";
  const struct {
    const char* name;
    std::string before;  // before the save
    std::string grown;   // the OID set at 24 after it
    const char* status;
    bool lines_grown;
  } cases[] = {
      {"the initial emptied", "<Command Name=\"Delete Text\" OID=\"" + oids[0] + "\" Pos=\"0\" GlyphCount=\"2\"/>",
       oids[0], "Error:26", false},
      {"the lines", "", oids[1], "OK", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.before + save + "<Command Name=\"Set Font Size\" OID=\"" + c.grown +
                                                       "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>24</FontSize></Command>" + save,
                                                   in));
    ASSERT_EQ(run.status, 0);
    const size_t set = c.before.empty() ? 3 : 4;
    ASSERT_EQ(r.size(), set + 2) << run.results;
    EXPECT_EQ(Statuses(r[set]), std::vector<std::string>{c.status}) << run.results;
    if (std::string(c.status) != "OK") {
      EXPECT_NE(ChildText(r[set], "Detail").find("OID " + c.grown + " is from before a save"), std::string::npos)
          << run.results;
    }
    const test::WordBox recorder = FirstWordBox(test::PdfWordBoxes(saved), "recorder");
    ASSERT_EQ(recorder.text, "recorder");
    EXPECT_EQ(recorder.yMax - recorder.yMin > 15, c.lines_grown);
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A text box fitted to a wider, taller rectangle: with "ScaleText" off (the
// default) its frame takes the rectangle and its words are set again in it
// at their own size; with it on they are drawn scaled with the frame. The
// switch was not passed on, so the text was always scaled: a box fitted to
// a flat rectangle read squashed.
TEST_F(TextCommandsTest, TransformToRectSetsTheTextAtItsOwnSizeUnlessToldToScaleIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("fitted_box.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_GE(oids.size(), 3u) << first.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const auto word = FirstWordBox;
  const char* box_words[] = {"oscar", "papa", "quebec", "romeo", "sierra", "tango", "uniform",
                             "victor", "whiskey", "xray", "yankee", "zulu"};
  const struct {
    const char* name;
    const char* scale_text;  // the child, or none
    bool scaled;
  } cases[] = {{"by default", "", false}, {"ScaleText off", "<ScaleText>false</ScaleText>", false},
               {"ScaleText on", "<ScaleText>true</ScaleText>", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("fitted_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"TransformToRect\"><OID>" + oids[1] + "</OID>" + c.scale_text +
            "<Rect><Left>100</Left><Bottom>300</Bottom><Right>500</Right><Top>360</Top></Rect></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    for (const char* w : box_words) {
      SCOPED_TRACE(w);
      const test::WordBox was = word(before, w), now = word(after, w);
      ASSERT_FALSE(now.text.empty()) << "lost";
      // In the rectangle (pdftotext measures from the page's top).
      EXPECT_GE(now.xMin, 100 - 0.5);
      EXPECT_LE(now.xMax, 500 + 0.5);
      EXPECT_GE(now.yMin, 792 - 360 - 0.5);
      EXPECT_LE(now.yMax, 792 - 300 + 0.5);
      const double height_ratio = (now.yMax - now.yMin) / (was.yMax - was.yMin);
      const double width_ratio = (now.xMax - now.xMin) / (was.xMax - was.xMin);
      if (c.scaled) {
        // The frame spans the text width, wider than the rectangle: the
        // words narrow as they grow taller.
        EXPECT_GT(height_ratio, 1.2);
        EXPECT_LT(width_ratio, 0.95);
      } else {
        EXPECT_NEAR(height_ratio, 1.0, 0.02);
        EXPECT_NEAR(width_ratio, 1.0, 0.02);
      }
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// The two paragraphs of TwoBoxesOverAFooterPdf drawn in a clip (a shaded
// panel's) that ends a little under the second, the page free below it:
// the first set twice as large moves nothing down out of the clip, where
// the second was cut off; the first is held, and says so.
TEST_F(TextCommandsTest, GrowingTextMovesNothingOutOfTheClipItIsDrawnIn) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india", "oscar papa quebec romeo",
                         "sierra tango uniform victor", "whiskey xray yankee zulu"};
  const float ys[] = {700, 685.6f, 644, 629.6f, 615.2f};
  std::string content = "q 60 600 480 130 re W n\n";
  for (int k = 0; k < 5; ++k) {
    content += std::string("BT /F1 ") + (k < 2 ? "12" : "10") + " Tf 72 " + std::to_string(ys[k]) + " Td (" + lines[k] +
               ") Tj ET\n";
  }
  content += "Q\n";
  const std::string in = test::WriteTemp("two_boxes_clip.pdf", CourierPagePdf(content));
  const ServerRun first = RunEditPage(in);
  XmlTree first_root = ParseResults(first.results);
  std::string oid;
  std::function<void(ezxml_t)> walk = [&](ezxml_t parent) {
    for (ezxml_t o = ezxml_child(parent, "Object"); o && oid.empty(); o = o->next) {
      const char* sub = ezxml_attr(o, "Subtype");
      if (sub && std::string(sub) == "Text") {
        oid = ezxml_attr(o, "OID");
      } else {
        walk(o);
      }
    }
  };
  walk(ezxml_child(Results(first_root.get()).back(), "Page"));
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string saved = TempPath("clip_grown.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>24</FontSize>"
      "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  const auto word = FirstWordBox;
  for (const char* w : {"oscar", "tango", "zulu"}) {
    ASSERT_GT(word(before, w).yMax, 0) << w;
    EXPECT_NEAR(word(after, w).yMin, word(before, w).yMin, 0.01) << w;
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// A box grown in the left column of two pushes down what lies under it
// there; the right column, beside it and below its foot, stays put.
TEST_F(TextCommandsTest, GrowingTextInOneColumnLeavesTheOtherColumnWhereItIs) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  std::string content;
  const struct {
    float x, y;
    const char* text;
  } lines[] = {{72, 700, "Alpha bravo charlie"}, {72, 685.6f, "delta echo foxtrot"}, {72, 640, "golf hotel india"},
               {72, 625.6f, "juliet kilo lima"},    {360, 600, "oscar papa quebec"},   {360, 585.6f, "romeo sierra tango"}};
  for (const auto& l : lines) {
    content += "BT /F1 12 Tf " + std::to_string(l.x) + " " + std::to_string(l.y) + " Td (" + l.text + ") Tj ET\n";
  }
  const std::string in = test::WriteTemp("two_columns_grow.pdf", CourierPagePdf(content));
  const ServerRun first = RunEditPage(in);
  const std::string oid = FirstTextOid(first.results);
  ASSERT_FALSE(oid.empty()) << first.results;
  const std::string saved = TempPath("two_columns.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>24</FontSize>"
      "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  const auto word = FirstWordBox;
  ASSERT_GT(word(before, "golf").yMax, 0);
  EXPECT_GT(word(after, "golf").yMin - word(before, "golf").yMin, 10) << run.results;
  for (const char* w : {"oscar", "tango"}) {
    EXPECT_NEAR(word(after, w).yMin, word(before, w).yMin, 0.01) << w;
    EXPECT_NEAR(word(after, w).xMin, word(before, w).xMin, 0.01) << w;
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// The page's text objects each a line: those above 695 one box (a
// heading), those above 70 another (its paragraph), the rest a third (the
// page's footer).
float g_heading_frame_right = 540;
int32_t HeadingParagraphAndFooter(YZVPage* yp) {
  XQPage* page = yp->engine;
  std::vector<XQTextVisual*> objects;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    auto* t = v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v) : nullptr;
    if (t && t->string && t->string->length > 0 && !xqTLIsControlChar(t)) objects.push_back(t);
  }
  std::vector<XQTextLine*> groups[3];
  for (XQTextVisual* t : objects) {
    XQVisual* v = &t->header;
    XQTextLine* line = xqTLCreate(page, &v, 1, nullptr);
    if (!line) return 19;
    const float y = t->string->chars[0].y0;
    std::vector<XQTextLine*>& group = groups[y > 695 ? 0 : y > 70 ? 1 : 2];
    if (!group.empty()) xqTLLink(group.back(), line);
    group.push_back(line);
  }
  for (const std::vector<XQTextLine*>& group : groups) {
    if (group.empty()) continue;
    XQRect r = *xqTLGetBBoxRef(group[0]);
    for (XQTextLine* l : group) {
      const XQRect& b = *xqTLGetBBoxRef(l);
      r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom),
                 std::max(r.right, b.right)};
    }
    XQVisual* box = xqTLGalleyCreate(group[0], r, 0);
    if (!box) return 19;
    // As wide as the text column, as the page's analysis lays them out.
    const XQRect f = xqRectNormalised(box->bbox);
    const float right = std::max(f.right, g_heading_frame_right);
    const XQPoint quad[4] = {{f.left, f.bottom}, {f.left, f.top}, {right, f.top}, {right, f.bottom}};
    xqTLGalleySetQuad(xqTLGalleyOf(box), quad);
  }
  return 0;
}

// A heading over a paragraph that runs down the page to the footer, the
// heading set twice as large. Under the paragraph's last line the
// footer's box begins with a line of spaces over its page number: the
// paragraph goes down over that blank line, and the heading shows whole
// (the blank line's top was taken for the footer's, and what moved could
// not cover it, so nothing moved and the heading was held, unseen, with
// an Overset warning). Where the paragraph reaches down to the page
// number itself, nothing can move: the heading is held and named.
TEST_F(TextCommandsTest, AHeadingSetLargerPushesTheParagraphDownOverTheFootersBlankLine) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* what;
    const char* footer;
    bool room;
  } cases[] = {
      {"a blank line over the page number", "BT /F1 10 Tf 72 66 Td ( ) Tj ET\nBT /F1 10 Tf 300 38 Td (iv) Tj ET\n", true},
      {"the page number alone", "BT /F1 10 Tf 300 38 Td (iv) Tj ET\n", true},
      {"the page number right under the paragraph", "BT /F1 10 Tf 300 64 Td (iv) Tj ET\n", false},
  };
  setBeginEditFunction(HeadingParagraphAndFooter);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = "BT /F1 12 Tf 72 700 Td (Project Scope) Tj ET\n";
    for (int k = 0; k < 54; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(686 - 11.5 * k) + " Td (Declines in fertility, line " +
                 std::to_string(k) + ") Tj ET\n";
    }
    const std::string in = test::WriteTemp("heading_footer.pdf", CourierPagePdf(content + c.footer));
    const std::string saved = TempPath("heading_footer_saved.pdf");
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands(
        EditPageCommand() + "<Command Name='Set Font Size' OID='" + oid +
            "' Pos='0' GlyphCount='13'><FontSize>24</FontSize></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
    const test::WordBox first = FirstWordBox(after, "Declines"), was_first = FirstWordBox(before, "Declines");
    const test::WordBox last = FirstWordBox(after, "53"), number = FirstWordBox(after, "iv");
    ASSERT_FALSE(number.text.empty());
    EXPECT_NEAR(number.yMin, FirstWordBox(before, "iv").yMin, 0.01);
    const double down = first.yMin - was_first.yMin;
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    // The heading's ink above the paragraph, in pixel rows from the page's
    // top (a line held past the frame's foot is not drawn).
    const test::WordBox scope = FirstWordBox(after, "Scope");
    int ink = 0;
    for (int y = int(scope.yMin); y < int(std::min(scope.yMax, first.yMin - 1)); ++y) {
      for (int x = int(scope.xMin); x < int(scope.xMax); ++x) ink += page.Inside(x, y) && page.At(x, y)[0] < 128;
    }
    if (c.room) {
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_GT(ink, 100);
      // Pushed down once, by the heading's growth (its gap over the
      // paragraph kept), whole: under the heading, over the page number.
      EXPECT_GT(down, 1);
      EXPECT_LT(down, 14);
      EXPECT_GE(first.yMin, scope.yMax - 0.5);
      EXPECT_NEAR(last.yMin - FirstWordBox(before, "53").yMin, down, 0.01);
      EXPECT_LT(last.yMax, number.yMin);
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      const std::vector<std::string> held = DetailsStartingWith(r[2], {"Overset: "});
      ASSERT_EQ(held.size(), 1u) << run.results;
      EXPECT_NE(held[0].find("“Project Scope”"), std::string::npos) << held[0];
      EXPECT_NEAR(down, 0, 0.01);
      EXPECT_EQ(ink, 0);
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
  setBeginEditFunction(OneTextBox);
}

// A form's page: a title over a question, a row of choices (a label, then
// a button and its label three times) and a question with its answer
// below. The title set twice its size wraps onto a second line under its
// first, over the question's frame. The buttons drawn as squares: the
// question, the row whole (each label beside its button still) and the
// text below go down once and together, by the title's growth (the gap
// under it kept), and the title shows whole. The buttons a form's fields (widgets stay where
// they stand): nothing moves, and the title's line that has no room is
// held and named. The title's growth pushed only the two labels under it,
// twice, while the question whose frame bounded its room stayed; the
// labels stood beside the wrong buttons, under a warning that counted two.
TEST_F(TextCommandsTest, ATitleSetLargerMovesTheRowsBelowOnceAndWholeOrNothing) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const auto text = [](float x, float y, const char* s, int size) {
    return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + s +
           ") Tj ET\n";
  };
  const struct {
    const char* label;
    float x;
  } row[] = {{"Gender:", 60}, {"Female", 150}, {"Male", 250}, {"Other", 340}};
  std::string words = text(250, 740, "Demo Form", 24) + text(40, 712, "1\\) About you", 12);
  for (const auto& r : row) words += text(r.x, 660, r.label, 12);
  words += text(40, 636, "2\\) How did you hear of us?", 12) + text(60, 620, "A friend told me", 12);
  std::string squares;
  std::vector<std::string> widgets;
  std::string annots;
  for (size_t k = 1; k < std::size(row); ++k) {
    const std::string x = std::to_string(row[k].x - 14);
    squares += "0.5 w " + x + " 659 9 9 re S\n";
    widgets.push_back("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 32768 /T (choice" + std::to_string(k) +
                      ") /Rect [" + x + " 659 " + std::to_string(row[k].x - 5) + " 668] /F 4 >>");
    annots += std::to_string(5 + k) + " 0 R ";
  }
  const std::string drawn = test::WriteTemp("form_row_squares.pdf", CourierPagePdf(words + squares));
  const std::string fields = test::WriteTemp(
      "form_row_fields.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [" + annots + "] >>",
                     test::Stream(words), CourierFont(), widgets[0], widgets[1], widgets[2]}));
  // Each object "Edit Page" lists, by its box (left, bottom, right, top).
  const auto listed = [&](const std::string& doc) {
    const ServerRun run = RunEditPage(doc);
    XmlTree root = ParseResults(run.results);
    std::vector<std::array<double, 4>> out;
    for (ezxml_t o : PageObjects(Results(root.get()).back())) {
      std::array<double, 4> b{1e9, 1e9, -1e9, -1e9};
      for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
        const double x = std::atof(ezxml_attr(p, "X")), y = std::atof(ezxml_attr(p, "Y"));
        b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
      }
      out.push_back(b);
    }
    return out;
  };
  for (const bool drawn_buttons : {true, false}) {
    SCOPED_TRACE(drawn_buttons ? "drawn buttons" : "field buttons");
    const std::string& in = drawn_buttons ? drawn : fields;
    const std::string saved = TempPath(drawn_buttons ? "form_row_squares_saved.pdf" : "form_row_fields_saved.pdf");
    const std::string title = FirstTextBoxOid(in);
    const auto [run, root, r] = RunParsed(Commands(
        EditPageCommand() + "<Command Name='Set Font Size' OID='" + title +
            "' Pos='0' GlyphCount='100'><FontSize>48</FontSize></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    for (const std::string& said : DetailsStartingWith(r[2], {"Moved: "})) EXPECT_TRUE(IsPushNote(said)) << run.results;
    const auto was = listed(in), now = listed(saved);
    // The title, the question, four labels, three squares when drawn, the
    // second question with its answer.
    ASSERT_EQ(was.size(), drawn_buttons ? 10u : 7u) << run.results;
    ASSERT_EQ(now.size(), was.size()) << run.results;
    const double down = was[1][1] - now[1][1];
    if (drawn_buttons) {
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
      // Once, by the title's growth: the question stands under the title's
      // foot by the gap it had, not pushed a second time past it.
      EXPECT_GT(down, 40) << run.results;
      EXPECT_LT(down, 100) << run.results;
      EXPECT_NEAR(now[0][1] - now[1][3], was[0][1] - was[1][3], 2.5) << run.results;
      const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
      EXPECT_GT(FirstWordBox(after, "Form").yMin, FirstWordBox(after, "Demo").yMax) << run.results;
    } else {
      EXPECT_NEAR(down, 0, 0.01) << run.results;
      const std::vector<std::string> held = DetailsStartingWith(r[2], {"Overset: "});
      ASSERT_EQ(held.size(), 1u) << run.results;
      EXPECT_NE(held[0].find("“Form”"), std::string::npos) << held[0];
    }
    for (size_t k = 1; k < was.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(now[k][0], was[k][0], 0.01) << run.results;
      EXPECT_NEAR(was[k][1] - now[k][1], down, 0.01) << run.results;
      EXPECT_NEAR(was[k][3] - now[k][3], down, 0.01) << run.results;
    }
    std::remove(saved.c_str());
  }
  std::remove(drawn.c_str());
  std::remove(fields.c_str());
}

// A paragraph of a real page set twice as large and more (page 6 of a data
// model's manual, its paragraph under "2 LRS"): the paragraph below and the
// one under it move down; at 18 points all of it is then shown, at 30 the
// room down to the footer rule is not enough, and what is shown of the box
// ends between two lines, with no row of letter tops of the first held
// line under the last shown one. The running footer stays where it was.
TEST_F(TextCommandsTest, ARealParagraphGrownPushesTheParagraphsBelowDownToTheFooter) {
  KYV_REQUIRE_CORPUS();
  if (!ToolAvailable("pdftotext") || !ToolAvailable("pdftoppm")) GTEST_SKIP() << "poppler missing";
  setBeginEditFunction(nullptr);
  const std::string in = testing::CorpusPath("pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf");
  const ServerRun edit = RunEditPage(in, 6);
  const std::string oid = OidWithTopLeftAt(edit.results, 72.0, 254.7, 0.5);
  ASSERT_FALSE(oid.empty()) << edit.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  auto word = [](const std::vector<test::WordBox>& words, const std::string& text) {
    for (const test::WordBox& w : words) {
      if (w.page == 5 && w.text == text) return w;
    }
    return test::WordBox{};
  };
  for (const int size : {18, 30}) {
    SCOPED_TRACE(size);
    const std::string saved = TempPath("geo_grown.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>6</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>" +
            std::to_string(size) + "</FontSize></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::string counts = ChildText(r[2], "Overset");
    if (size == 18) {
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_EQ(counts, "");
    } else {
      EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      ASSERT_NE(counts.find(':'), std::string::npos) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    // The paragraph below ("This method makes it possible") moved down, the
    // one under it with it, both over the footer rule (y 44.5); the footer
    // stays.
    const double moved = word(after, "makes").yMin - word(before, "makes").yMin;
    EXPECT_GT(moved, 20);
    EXPECT_NEAR(word(after, "geometry.").yMin - word(before, "geometry.").yMin, moved, 0.05);
    EXPECT_LT(word(after, "geometry.").yMax, 792 - 44.5);
    EXPECT_DOUBLE_EQ(word(after, "GeoBase\u00ae").yMin, word(before, "GeoBase\u00ae").yMin);
    // Ink rows from the box's top down to the paragraph below: one band for
    // each line shown.
    int width = 0, height = 0;
    const std::vector<unsigned char> pixels = GrayPixelsOfPage(saved, 6, &width, &height);
    ASSERT_GT(width, 560);
    // (Capitals of the line below reach a pixel or two over its word box.)
    const int from = 792 - 256, to = std::min(height, int(word(after, "makes").yMin)) - 3;
    std::vector<int> bands;
    int rows_in = 0;
    for (int y = from; y <= to; ++y) {
      bool ink = false;
      for (int x = 72; x < 546 && !ink; ++x) ink = pixels[size_t(y) * size_t(width) + size_t(x)] < 224;
      if (ink) ++rows_in;
      if ((!ink || y == to) && rows_in > 0) {
        bands.push_back(rows_in);
        rows_in = 0;
      }
    }
    const size_t shown = size == 18 ? 4 : size_t(std::stoi(counts.substr(0, counts.find(':'))));
    EXPECT_EQ(bands.size(), shown);
    for (int rows : bands) EXPECT_GE(rows, 10) << "a cut row of glyphs";
    std::remove(saved.c_str());
  }
}

// A justified paragraph in Courier 12 whose words are parted by positioning
// alone (no space glyphs), 0.93 of a space apart, as many producers set
// justified text; every line is five words of five letters.
std::string PositionedWordsPdf() {
  const char* lines[] = {"(alpha)-560(bravo)-560(delta)-560(hotel)-560(india)",
                         "(kilos)-560(limas)-560(mikes)-560(oscar)-560(papas)",
                         "(romeo)-560(tango)-560(viola)-560(zulus)-560(quart)",
                         "(sabre)-560(crane)-560(flame)-560(grove)-560(plume)"};
  std::string content = "BT /F1 12 Tf 72 700 Td";
  for (const char* l : lines) content += std::string(" [") + l + "] TJ 0 -14.4 Td";
  content += " ET\n";
  return CourierPagePdf(content);
}

// The runs "Get Text Attribs" reports cover every position of the range,
// the spaces set between positioned words included (each reads as the
// word after it, but for its own underline and strike-through), so that
// a client counting along them lands on the characters they describe;
// underline and strike-through are reported as the style commands set them.
// The spaces were left out, so the runs fell short and every run after a
// space started early, and the two decorations were not reported at all.
TEST_F(TextCommandsTest, TextAttribRunsCountEveryPositionOfTheRange) {
  const std::string in = test::WriteTemp("positioned_attribs.pdf", PositionedWordsPdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  // "alpha bravo delta hotel": the words at 0, 6, 12 and 18, 23 positions.
  const std::string range = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"23\"";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Underline\" OID=\"" + oid + "\" Pos=\"6\" GlyphCount=\"5\">true</Command>"
      "<Command Name=\"Set Strike\" OID=\"" + oid + "\" Pos=\"12\" GlyphCount=\"11\">true</Command>"
      "<Command Name=\"Get Text Attribs\" " + range +
          "><Key Name=\"FontSize\"/><Key Name=\"Underline\"/><Key Name=\"Strike\"/><Key Name=\"Bold\"/>"
          "<Key Name=\"FontName\"/><Key Name=\"FontDisplayName\"/><Key Name=\"Fill Swatches\"/>"
          "<Key Name=\"Fill RGB\"/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  std::map<std::string, std::vector<std::pair<std::string, int>>> runs;
  std::string swatch_index;
  for (ezxml_t k = ezxml_child(r[4], "Key"); k; k = k->next) {
    runs[ezxml_attr(k, "Name")].push_back({k->txt, std::atoi(ezxml_attr(k, "GlyphCount"))});
    if (std::string(ezxml_attr(k, "Name")) == "Fill RGB" && ezxml_attr(k, "SwatchIndex")) {
      swatch_index = ezxml_attr(k, "SwatchIndex");
    }
  }
  using Runs = std::vector<std::pair<std::string, int>>;
  // The font's names and the fill's colour, asked for, are answered: they
  // wrote nothing.
  EXPECT_EQ(runs["FontName"], (Runs{{"Courier", 23}})) << run.results;
  EXPECT_EQ(runs["FontDisplayName"], (Runs{{"Courier", 23}})) << run.results;
  ASSERT_EQ(runs["Fill Swatches"].size(), 1u) << run.results;
  ASSERT_EQ(runs["Fill RGB"].size(), 1u) << run.results;
  EXPECT_EQ(runs["Fill RGB"][0].second, 23);
  EXPECT_EQ(swatch_index, runs["Fill Swatches"][0].first);
  float rgb[3] = {-1, -1, -1};
  ASSERT_EQ(std::sscanf(runs["Fill RGB"][0].first.c_str(), "%f %f %f", &rgb[0], &rgb[1], &rgb[2]), 3) << run.results;
  for (float c : rgb) EXPECT_NEAR(c, 0, 1e-3);  // black
  EXPECT_EQ(runs["FontSize"], (Runs{{"12", 23}})) << run.results;
  EXPECT_EQ(runs["Bold"], (Runs{{"false", 23}})) << run.results;
  EXPECT_EQ(runs["Underline"], (Runs{{"false", 6}, {"true", 5}, {"false", 12}})) << run.results;
  EXPECT_EQ(runs["Strike"], (Runs{{"false", 12}, {"true", 11}})) << run.results;
  std::remove(in.c_str());
}

// "Get Text Spacing" reads back the letter spacing "Set Char Space" gave a
// range of words (in thousandths of the size), and 0 only for a range
// where it differs: the spaces, which keep their own, made every range of
// more than one word read as mixed.
TEST_F(TextCommandsTest, TextSpacingReadsBackTheLetterSpacingSetOverWords) {
  const std::string in = test::WriteTemp("spacing_words.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  auto range = [&](int pos, int count) {
    return "OID=\"" + oid + "\" Pos=\"" + std::to_string(pos) + "\" GlyphCount=\"" + std::to_string(count) + "\"";
  };
  // "Alpha bravo charlie" (19 positions) of Courier 12 at 1.2 points apart.
  const struct {
    const char* name;
    int pos, count;
    const char* letter;
  } cases[] = {{"the words set", 0, 19, "100.00"},
               {"one word of them", 6, 5, "100.00"},
               {"past them, into a word left as it was", 0, 25, "0.00"}};
  std::string commands = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                         "<Command Name=\"Set Char Space\" " + range(0, 19) + ">1.2</Command>";
  for (const auto& c : cases) commands += "<Command Name=\"Get Text Spacing\" " + range(c.pos, c.count) + "/>";
  const auto [run, root, r] = RunParsed(Commands(commands, in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u + std::size(cases)) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_EQ(ChildText(r[3 + k], "LetterSpace"), cases[k].letter) << run.results;
    EXPECT_EQ(ChildText(r[3 + k], "WordSpace"), "0.00");
  }
  std::remove(in.c_str());
}

// Grown to twice its size and more, the paragraph's words stay apart: the
// gaps the page set at 12 points are no natural spacing at the new size, and
// taken as one (then closed up further at every reflow) they ran the words
// together. Every gap keeps at least half a space of the new size, the words
// read apart, and the box says whether its lines still hold the text.
TEST_F(TextCommandsTest, GrowingAJustifiedParagraphSetApartByPositionKeepsItsWordsApart) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("positioned_words.pdf", PositionedWordsPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 20u);
  for (const char* size : {"24", "30"}) {
    SCOPED_TRACE(size);
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("positioned_grown.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"119\"><FontSize>" + size +
            "</FontSize></Command>"
            "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    std::string overset;
    for (ezxml_t o : PageObjects(r[3])) {
      if (AttrIs(o, "Subtype", "Text")) overset = ChildText(o, "Overset");
    }
    EXPECT_FALSE(overset.empty()) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    std::vector<std::string> want, got;
    for (const test::WordBox& w : before) want.push_back(w.text);
    for (const test::WordBox& w : after) got.push_back(w.text);
    EXPECT_EQ(got, want);
    const double space = 0.6 * std::stod(size);
    for (size_t k = 0; k + 1 < after.size(); ++k) {
      const test::WordBox& a = after[k];
      const test::WordBox& b = after[k + 1];
      if (std::fabs(a.yMin - b.yMin) > 1 || b.xMin < a.xMax) continue;  // not neighbours on one line
      EXPECT_GE(b.xMin - a.xMax, 0.5 * space) << a.text << " | " << b.text;
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A justified paragraph in Courier 12 of three lines of five five-letter
// words, `gap` thousandths of the size apart (600: one space, 7.2 points),
// and a last line that opens with a word too long to come up a line. The
// word gaps are set one of three ways: by TJ offsets, by Td moves between
// one-word strings, or by space glyphs (with the word spacing that makes
// them that wide).
std::string LooseLinePdf(const std::string& gaps, int gap) {
  const float points = 12.0f * float(gap) / 1000;
  const std::vector<std::vector<std::string>> lines = {{"alpha", "bravo", "delta", "hotel", "india"},
                                                       {"kilos", "limas", "mikes", "oscar", "papas"},
                                                       {"romeo", "tango", "viola", "zulus", "quart"},
                                                       {"sabrecranes", "flame"}};
  char spacing[32];
  std::snprintf(spacing, sizeof spacing, " %.2f Tw", double(points - 7.2f));
  std::string content = "BT /F1 12 Tf 72 700 Td" + std::string(gaps == "space glyphs" ? spacing : "");
  for (const std::vector<std::string>& line : lines) {
    std::string shown;
    float moved = 0;
    for (size_t k = 0; k < line.size(); ++k) {
      if (gaps == "TJ") {
        shown += (k ? "-" + std::to_string(gap) + "(" : "(") + line[k] + ")";
      } else if (gaps == "Td") {
        shown += " (" + line[k] + ") Tj";
        if (k + 1 < line.size()) {
          const float step = 7.2f * float(line[k].size()) + points;
          char move[32];
          std::snprintf(move, sizeof move, " %.2f 0 Td", double(step));
          shown += move;
          moved += step;
        }
      } else {
        shown += (k ? " " : "") + line[k];
      }
    }
    if (gaps == "TJ") {
      content += " [" + shown + "] TJ";
    } else if (gaps == "Td") {
      char back[32];
      std::snprintf(back, sizeof back, " %.2f 0 Td", double(-moved));
      content += shown + back;
    } else {
      content += " (" + shown + ") Tj";
    }
    content += " 0 -14.4 Td";
  }
  content += " ET\n";
  return CourierPagePdf(content);
}

// "tango" taken out of LooseLinePdf's third line leaves it loose, and the
// fit spreads its letters as well as its word spaces. Each further edit in
// the line sets it again from the advances read back from the page: the
// room the fit put between the letters was read as theirs, so every
// replace spread them further, until after six edits the words read
// "r o m e o" and a find missed them.
TEST_F(TextCommandsTest, ALooseJustifiedLinesLettersDoNotSpreadFurtherWithEveryEdit) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><Replace><From><Text>") + from + "</Text></From><To><Text>" +
           to + "</Text></To></Replace></Command>";
  };
  // The first edit makes the line loose, by Replace or by Delete Text
  // ("tango" and the gap after it: the paragraph's positions 66 to 71);
  // the five after it replace a word of the line, one command each.
  const std::string firsts[] = {replace("tango ", ""),
                                "<Command Name=\"Delete Text\" OID=\"%s\" Pos=\"66\" GlyphCount=\"6\"/>"};
  const char* const names[] = {"viola", "violb", "viola", "violb", "viola", "violb"};
  for (const std::string& first : firsts)
  for (const std::string gaps : {"space glyphs", "TJ"}) {
    const std::string in = test::WriteTemp("spread_line.pdf", LooseLinePdf(gaps, 600));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    char command[512];
    std::snprintf(command, sizeof command, first.c_str(), oid.c_str());
    std::string edits = command;
    // The loose line's word widths after the first edit.
    std::vector<double> start;
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(gaps + ", " + first.substr(15, first.find('"', 15) - 15) + ", edits: " + std::to_string(n));
      if (n > 1) edits += replace(names[n - 2], names[n - 1]);
      const std::string saved = TempPath("spread_line_saved.pdf");
      const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + edits +
                                             "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                         in));
      ASSERT_EQ(run.status, 0);
      std::vector<std::string> words;
      std::vector<double> widths;
      for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
        words.push_back(w.text);
        if (std::fabs(w.yMin - 113.25) < 1) widths.push_back(w.xMax - w.xMin);
      }
      const std::vector<std::string> want = {"alpha", "bravo", "delta", "hotel", "india", "kilos",
                                             "limas", "mikes", "oscar", "papas", "romeo", names[n - 1],
                                             "zulus", "quart", "sabrecranes", "flame"};
      EXPECT_EQ(words, want);
      ASSERT_EQ(widths.size(), 4u);
      if (start.empty()) start = widths;
      for (size_t k = 0; k < widths.size(); ++k) {
        // Letters spread by a tenth of their advance at most.
        EXPECT_LE(widths[k], 36 + 4 * 0.72 + 0.05) << "word " << k;
        EXPECT_NEAR(widths[k], start[k], 0.05) << "word " << k;
      }
      std::remove(saved.c_str());
    }
    std::remove(in.c_str());
  }
}


// Pages of justified text a replace makes longer in every paragraph: the
// fit closes some lines' letters up, and a paragraph run down onto the text
// below is set smaller in steps. Each step moved the letters in proportion
// but left the room the fit had closed noted at the old size: the next
// copy read the closed-up letters as their own and closed them up again,
// until word spaces closed to nothing and pdftotext and a find read two
// words as one ("linesby", "valuable,but"). No word reads run into the
// next: none that is not the page's own splits into two of them.
TEST_F(TextCommandsTest, ReplacedJustifiedPagesSetSmallerKeepTheirWordsApart) {
  if (!ToolAvailable("pdftotext") || !ToolAvailable("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  setBeginEditFunction(nullptr);
  const struct {
    const char* file;
    int page;
  } pages[] = {{"pdfcpu-itu-t81.pdf", 30}, {"pdfjs-freeculture.pdf", 262}};
  for (const auto& p : pages) {
    SCOPED_TRACE(std::string(p.file) + " page " + std::to_string(p.page));
    const std::string corpus = testing::CorpusPath(p.file);
    if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
    const std::string in = TempPath("glued_page.pdf");
    const int split = WEXITSTATUS(std::system(
        ("qpdf --empty --pages '" + corpus + "' " + std::to_string(p.page) + " -- '" + in + "' 2>/dev/null").c_str()));
    ASSERT_TRUE(split == 0 || split == 3) << split;  // 3: qpdf warned about the file's streams
    std::set<std::string> own = {"THE", "longer", "word"};
    for (const test::WordBox& w : test::PdfWordBoxes(in)) own.insert(w.text);
    const std::string saved = TempPath("glued_page_saved.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><From><Text>the</Text></From><To><Text>THE longer word</Text></To>"
        "</Replace></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    int words = 0;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      ++words;
      // Matches inside words ("they", "other") part them around the new text.
      if (own.count(w.text) || w.text.find("THE") != std::string::npos || w.text.find("word") != std::string::npos) {
        continue;
      }
      // A word the page broke after a hyphen at a line's end may stand whole.
      for (size_t k = 2; k + 2 <= w.text.size(); ++k) {
        if (w.text[k - 1] == '-') continue;
        EXPECT_FALSE(own.count(w.text.substr(0, k)) && own.count(w.text.substr(k))) << w.text;
      }
    }
    EXPECT_GT(words, 300);
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// The two Courier paragraphs of TwoParagraphsPdf shown at 12 points, with
// the size kept where a file may keep it: in the font size ("12 Tf"), in
// the text matrix ("1 Tf" and a 12-point matrix, as most producers write
// it), shared by both, or partly in the page's matrix ("cm").
std::string TwoParagraphsShownAt12(float fontSize, float pageScale) {
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november",
                         "oscar papa quebec romeo", "sierra tango uniform"};
  const float ys[] = {700, 685.6f, 671.2f, 630, 615.6f};
  const float m = 12 / fontSize / pageScale;
  auto num = [](float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return std::string(text);
  };
  std::string content = pageScale != 1 ? "q " + num(pageScale) + " 0 0 " + num(pageScale) + " 0 0 cm\n" : "";
  for (int k = 0; k < 5; ++k) {
    content += "BT /F1 " + num(fontSize) + " Tf " + num(m) + " 0 0 " + num(m) + " " + num(72 / pageScale) + " " +
               num(ys[k] / pageScale) + " Tm (" + lines[k] + ") Tj ET\n";
  }
  if (pageScale != 1) content += "Q\n";
  return CourierPagePdf(content);
}

// "Set Font Size" means the size the text is shown at, the one "Get Text
// Attribs" reports, wherever the file keeps it: the glyphs come out at that
// size (text written with "1 Tf" and the size in its matrix came out 240
// points for a 20), the paragraph's lines are spaced for it with none over
// another, and the paragraph below moves down with its own line gap.
TEST_F(TextCommandsTest, SetFontSizeSetsTheShownSizeWhereverTheFileKeepsIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* form;
    float fontSize, pageScale;
  } forms[] = {{"12 Tf, unit matrix", 12, 1}, {"1 Tf, 12-point matrix", 1, 1}, {"2 Tf, 6-point matrix", 2, 1},
               {"24 Tf in a half-scale page matrix", 24, 0.5f}};
  const struct {
    const char* change;
    float size;
  } changes[] = {{"to 20", 20}, {"twice", 2 * 12}};
  // The galley library's own text boxes and paragraphs: the first
  // paragraph's characters are its glyphs and the two spaces that join its
  // lines.
  setBeginEditFunction(nullptr);
  const int para_glyphs = 30 + 31 + 23, para_chars = para_glyphs + 2;
  const size_t para_words = 14;
  for (const auto& f : forms) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(f.form) + ", " + c.change);
      const std::string in = test::WriteTemp("shown_at_12.pdf", TwoParagraphsShownAt12(f.fontSize, f.pageScale));
      const ServerRun first = RunEditPage(in);
      const std::string oid = FirstTextOid(first.results);
      ASSERT_FALSE(oid.empty()) << first.results;
      const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
      ASSERT_EQ(before.size(), 21u);
      const std::string range = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" + std::to_string(para_chars) + "\"";
      const std::string attribs = "<Command Name=\"Get Text Attribs\" " + range + "><Key Name=\"FontSize\"/></Command>";
      char size_text[32];
      std::snprintf(size_text, sizeof size_text, "%g", double(c.size));
      const std::string saved = TempPath("shown_size.pdf");
      const auto [run, root, r] = RunParsed(Commands(
          "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + attribs +
              "<Command Name=\"Set Font Size\" " + range + "><FontSize>" + size_text + "</FontSize></Command>" +
              attribs + "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
          in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 6u) << run.results;
      // A larger first paragraph pushes the second past the box's foot:
      // the change says so, as its report counts.
      for (size_t i = 1; i < r.size(); ++i) {
        const bool held = i == 3 && !ChildText(r[i], "Overset").empty();
        EXPECT_EQ(Statuses(r[i]), std::vector<std::string>{held ? "Warning:1" : "OK"}) << i << run.results;
      }
      // The size reported before and after, one run over every position
      // each, the line ends inside the paragraph counted as the letters
      // after them.
      for (const auto& [result, size] : {std::pair{r[2], 12.0f}, std::pair{r[4], c.size}}) {
        ezxml_t key = ezxml_child(result, "Key");
        ASSERT_TRUE(key) << run.results;
        EXPECT_NEAR(std::stod(key->txt), size, 0.01) << run.results;
        EXPECT_EQ(ezxml_attr(key, "GlyphCount"), std::to_string(para_chars)) << run.results;
        EXPECT_FALSE(key->next) << run.results;
      }
      const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
      std::vector<std::string> want, got;
      for (const test::WordBox& w : before) want.push_back(w.text);
      for (const test::WordBox& w : after) got.push_back(w.text);
      ASSERT_EQ(got, want);
      // Each word of the paragraph drawn size / 12 times as tall, the
      // words of the next paragraph as they were.
      for (size_t k = 0; k < after.size(); ++k) {
        const double was = before[k].yMax - before[k].yMin, now = after[k].yMax - after[k].yMin;
        const double ratio = k < para_words ? c.size / 12 : 1;
        EXPECT_NEAR(now / was, ratio, 0.05 * ratio) << after[k].text;
      }
      // The lines as pdftotext finds them, none over another.
      struct Line {
        double top, bottom;
      };
      std::vector<Line> lines;
      size_t para_lines = 0;
      for (size_t k = 0; k < after.size(); ++k) {
        const test::WordBox& w = after[k];
        if (!lines.empty() && std::fabs(lines.back().top - w.yMin) < 1) continue;
        lines.push_back({w.yMin, w.yMax});
        if (k < para_words) para_lines = lines.size();
      }
      EXPECT_EQ(lines.size() - para_lines, 2u);  // the second paragraph as it was set
      if (lines.size() < para_lines + 2) continue;
      ASSERT_GE(para_lines, 4u);  // 84 characters of 12 points or more in a 223-point measure
      for (size_t k = 0; k + 1 < lines.size(); ++k) {
        EXPECT_LE(lines[k].bottom, lines[k + 1].top + 0.5) << "line " << k << " over line " << k + 1;
      }
      // Lines 1.2 times the new size apart; the next paragraph keeps its
      // gap, below the first.
      for (size_t k = 0; k + 1 < para_lines; ++k) {
        EXPECT_NEAR(lines[k + 1].top - lines[k].top, 1.2 * c.size, 1.0) << k;
      }
      EXPECT_NEAR(lines[para_lines + 1].top - lines[para_lines].top, 14.4, 0.5);
      EXPECT_GT(lines[para_lines].top, lines[para_lines - 1].bottom);
      std::remove(in.c_str());
      std::remove(saved.c_str());
    }
  }
}

// A line whose "fi" ligature is followed by a space drawn back over its
// last half for the "i", as some typesetters leave it (Courier widths with a
// half-width space; code 1 the ligature).
std::string LigatureStandInPdf(const std::string& text = "BT /F1 12 Tf 72 700 Td [(The of\001)300( ce is here)] TJ ET\n") {
  std::string widths = "[";
  for (int i = 1; i <= 126; ++i) widths += std::string(i == 1 ? "" : " ") + (i == 32 ? "300" : "600");
  widths += "]";
  return test::OnePagePdf(text,
                          "<< /Type /Font /Subtype /Type1 /BaseFont /TypewriterFace /FirstChar 1 /LastChar 126 /Widths " +
                              widths + " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >> >>");
}

// Text set twice as large is drawn twice as large along the line, a
// ligature's word too: the space drawn over the ligature's end grows with
// it but takes no room of its own (its growth pushed the rest of the word
// on, opening a gap inside it: "fi rst"). Measured against the same text
// laid out again at its own size.
TEST_F(TextCommandsTest, ALigaturesStandInSpaceTakesNoRoomWhenTheTextGrows) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("ligature_stand_in.pdf", LigatureStandInPdf());
  std::vector<std::string> want;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) want.push_back(w.text);
  // pdftotext parts "offi" and "ce" at the space.
  ASSERT_EQ(want, (std::vector<std::string>{"The", "offi", "ce", "is", "here"}));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  std::vector<std::vector<test::WordBox>> words;
  for (const char* size : {"12", "24"}) {
    const std::string saved = TempPath("ligature_") + size + ".pdf";
    const ServerRun run = Run(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"18\"><FontSize>" + size +
            "</FontSize></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    words.push_back(test::PdfWordBoxes(saved));
    std::vector<std::string> got;
    for (const test::WordBox& w : words.back()) got.push_back(w.text);
    ASSERT_EQ(got, want) << size << run.results;
    std::remove(saved.c_str());
  }
  // Every word and every distance from the line's start twice what it is
  // at the text's own size.
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(words[1][k].xMin - 72, 2 * (words[0][k].xMin - 72), 0.5) << want[k];
    EXPECT_NEAR(words[1][k].xMax - words[1][k].xMin, 2 * (words[0][k].xMax - words[0][k].xMin), 0.5) << want[k];
  }
  std::remove(in.c_str());
}

// A ligature's word set smaller keeps its letters apart: the space drawn
// back over the ligature's end still stands in it, so the word's next
// letter comes after the ligature. Told apart only after the ligature had
// shrunk, the stand-in read as a space of its own and the rest of the word
// was drawn over the ligature's end ("Offcers"), with the result OK. The
// word's line joins the one above, set at its own size in the file's
// sizing matrix as well as in its font size.
TEST_F(TextCommandsTest, ALigaturesWordSetSmallerKeepsItsLettersApart) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string first = "(The words of this line are many) Tj ", second = "[(of\001)300( ce is here)] TJ ET\n";
  for (const std::string& text : {"BT /F1 12 Tf 72 700 Td " + first + "0 -14 Td " + second,
                                   "BT /F1 1 Tf 12 0 0 12 72 700 Tm " + first + "12 0 0 12 72 686 Tm " + second}) {
    SCOPED_TRACE(text);
    const std::string in = test::WriteTemp("ligature_smaller.pdf", LigatureStandInPdf(text));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("ligature_smaller.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"50\"><FontSize>6</FontSize></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    EXPECT_EQ(Statuses(Results(root.get())[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
    std::vector<std::string> got;
    for (const test::WordBox& w : words) got.push_back(w.text);
    ASSERT_EQ(got, (std::vector<std::string>{"The", "words", "of", "this", "line", "are", "many", "offi", "ce", "is", "here"}));
    // One line now, each glyph 3.6 points wide; the word's parts meet.
    EXPECT_NEAR(words[8].yMin, words[0].yMin, 0.5);
    EXPECT_NEAR(words[8].xMin, words[7].xMax, 0.1);
    EXPECT_NEAR(words[7].xMax - words[7].xMin, 10.8, 0.1);
    EXPECT_NEAR(words[9].xMin - words[8].xMax, 1.8, 0.1);
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// Each line of a text-box report as (code, bottom of its glyphs) of the
// characters it places.
std::vector<std::vector<std::pair<int, double>>> ReportedCharBottoms(ezxml_t result) {
  std::vector<std::vector<std::pair<int, double>>> out;
  for (ezxml_t l = ezxml_child(ezxml_child(result, "TextBox"), "Line"); l; l = l->next) {
    out.emplace_back();
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      std::istringstream in(uc->txt);
      int code = 0;
      std::string x0, y0;
      in >> code >> x0 >> y0;
      if (y0 != "*") out.back().push_back({code, std::strtod(y0.c_str(), nullptr)});
    }
  }
  return out;
}

// A note's raised number in a box whose text Replace sets smaller to fit
// keeps its rise in proportion to the text: at every step of the fit it
// sank by the step once more than it shrank, and ended half as high.
TEST_F(TextCommandsTest, ARaisedNoteNumberSetSmallerToFitKeepsItsRiseInProportion) {
  setBeginEditFunction(nullptr);
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Alpha bravo) Tj /F1 7 Tf 4 Ts (2) Tj /F1 12 Tf 0 Ts ( charlie delta echo) Tj ET\n"
      "BT /F1 12 Tf 72 685.6 Td (foxtrot golf hotel india) Tj ET\n"
      "BT /F1 12 Tf 72 671.2 Td (kilo lima mike) Tj ET\n"
      "BT /F1 8 Tf 72 640 Td (Footer line) Tj ET\n";
  const std::string in = test::WriteTemp("raised_fit.pdf", CourierPagePdf(content));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + dump +
          "<Command Name='Replace Text'><Replace><From><Text>golf</Text></From><To><Text>golf and a much longer "
          "run of words here</Text></To></Replace><Fitting><Shrink><FontSize Min='0.65'>true</FontSize>"
          "<Leading>False</Leading></Shrink></Fitting></Command>" + dump,
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  ASSERT_EQ(ChildText(r[3], "Detail").rfind("Font size reduced to ", 0), 0u) << run.results;
  // The number's height over the line's letters, in line pitches (both
  // scale with the text).
  auto raised = [](ezxml_t result) {
    const auto lines = ReportedCharBottoms(result);
    double letter = 0, number = 0;
    bool found = false;
    for (const auto& [code, y] : lines.empty() ? std::vector<std::pair<int, double>>{} : lines[0]) {
      if (code == 'A') letter = y;
      if (code == '2') {
        number = y;
        found = true;
      }
    }
    const double pitch = lines.size() >= 2 && !lines[1].empty() ? lines[0].front().second - lines[1].front().second : 0;
    return found && pitch > 0 ? (number - letter) / pitch : -1.0;
  };
  const double before = raised(r[2]), after = raised(r[4]);
  ASSERT_GT(before, 0.3) << run.results;
  EXPECT_NEAR(after, before, 0.01) << run.results;
  std::remove(in.c_str());
}

// Set Font Size over a line with a raised note number and a subscript set
// smaller keeps both at their share of the new size, and Get Text Attribs
// reads them back so: the note's 7-point "2" over 12-point text was set
// to the full 18 points.
TEST_F(TextCommandsTest, SetFontSizeKeepsRaisedAndLoweredMarksInProportion) {
  setBeginEditFunction(nullptr);
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Alpha bravo) Tj /F1 7 Tf 4 Ts (2) Tj /F1 12 Tf 0 Ts ( charlie H) Tj "
      "/F1 6 Tf -2 Ts (2) Tj /F1 12 Tf 0 Ts (O delta) Tj ET\n";
  const std::string in = test::WriteTemp("marks_sized.pdf", CourierPagePdf(content));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string range = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"29\"";
  const std::string attribs = "<Command Name=\"Get Text Attribs\" " + range + "><Key Name=\"FontSize\"/></Command>";
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + attribs +
                                                     "<Command Name=\"Set Font Size\" " + range +
                                                     "><FontSize>18</FontSize></Command>" + attribs,
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  auto runs = [](ezxml_t result) {
    std::vector<std::pair<std::string, double>> out;
    for (ezxml_t k = ezxml_child(result, "Key"); k; k = k->next) {
      out.emplace_back(ezxml_attr(k, "GlyphCount"), std::round(std::stod(k->txt) * 10) / 10);
    }
    return out;
  };
  using Runs = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(runs(r[2]), (Runs{{"11", 12}, {"1", 7}, {"10", 12}, {"1", 6}, {"6", 12}})) << run.results;
  EXPECT_EQ(runs(r[4]), (Runs{{"11", 18}, {"1", 10.5}, {"10", 18}, {"1", 9}, {"6", 18}})) << run.results;
  std::remove(in.c_str());
}

// The text of each line of a text-box report.
std::vector<std::string> ReportedLineTexts(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t l = ezxml_child(ezxml_child(result, "TextBox"), "Line"); l; l = l->next) {
    out.emplace_back();
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      const int code = std::atoi(uc->txt);
      if (code >= 32 && code < 127) out.back() += char(code);
      if (code == 0xE501) out.back() += ' ';  // a space the lines' join set
    }
  }
  return out;
}

// A note's number raised past its line's ascent (9 points over 12-point
// text) right after its word is read with that line, and an edit before
// it keeps it there: read as a line of its own, it was set between the
// line's words and the next line's. One raised further than a line's
// height stands apart.
TEST_F(TextCommandsTest, ANoteNumberRaisedPastItsLinesAscentStaysOnItsLine) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* name;
    const char* mark;
    bool joins;
  } cases[] = {
      {"by the text rise", "/F1 7 Tf 9 Ts (2) Tj /F1 12 Tf 0 Ts", true},
      {"by its own matrix", "/F1 7 Tf 79.2 9 Td (2) Tj /F1 12 Tf 4.2 -9 Td", true},
      {"past a line's height", "/F1 7 Tf 79.2 16 Td (2) Tj /F1 12 Tf 4.2 -16 Td", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string content = std::string("BT /F1 12 Tf 72 700 Td (Alpha bravo) Tj ") + k.mark +
                                " ( charlie delta) Tj ET\n"
                                "BT /F1 12 Tf 72 685.6 Td (foxtrot golf hotel.) Tj ET\n"
                                "BT /F1 12 Tf 72 671.2 Td (kilo lima mike) Tj ET\n";
    const std::string in = test::WriteTemp("raised_line.pdf", CourierPagePdf(content));
    const ServerRun first = RunEditPage(in);
    const std::vector<std::string> oids = TextBoxOids(first.results);
    ASSERT_FALSE(oids.empty()) << first.results;
    if (!k.joins) {
      // The number is no part of the words' line.
      const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oids.back() + "\"/>";
      const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + dump, in));
      XmlTree root = ParseResults(run.results);
      const auto lines = ReportedLineTexts(Results(root.get()).back());
      ASSERT_FALSE(lines.empty()) << run.results;
      for (const std::string& l : lines) EXPECT_EQ(l.find("bravo2"), std::string::npos) << run.results;
      std::remove(in.c_str());
      continue;
    }
    ASSERT_EQ(oids.size(), 1u) << first.results;
    const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oids[0] + "\"/>";
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + dump +
                                                       "<Command Name=\"Insert Text\" OID=\"" + oids[0] +
                                                       "\" Pos=\"0\"><Text>Zulu </Text></Command>" + dump,
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    const auto lines = ReportedLineTexts(r[2]);
    EXPECT_EQ(lines, (std::vector<std::string>{"Alpha bravo2 charlie delta ", "foxtrot golf hotel.", "kilo lima mike"}))
        << run.results;
    // Reflowed, the words run on in their order, the number after its word.
    std::string after;
    for (const std::string& l : ReportedLineTexts(r[4])) after += l + (l.empty() || l.back() == ' ' ? "" : " ");
    EXPECT_EQ(after.rfind("Zulu Alpha bravo2 charlie delta foxtrot golf hotel", 0), 0u) << run.results;
    std::remove(in.c_str());
  }
}

// Text set smaller keeps the gaps the file set between the letters of its
// words in proportion: a kern pulling a letter back and one setting it on
// shrink with the letters. Kept at their old width, the gap parted the
// word ("81-" "0") and the kern drew its letters over one another, with
// the result OK.
TEST_F(TextCommandsTest, GapsTheFileSetBetweenLettersShrinkWithTheText) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  // Courier 12: 7.2 points a glyph; "81-0" parted 0.6 points after its
  // hyphen, "delta" 2.4 points back over "gamma"'s end.
  const std::string in = test::WriteTemp(
      "letter_gaps.pdf", CourierPagePdf("BT /F1 12 Tf 72 700 Td [(81-)-50(0 and gamma)200(delta)] TJ ET\n"));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  std::vector<std::string> words;
  for (const test::WordBox& w : before) words.push_back(w.text);
  ASSERT_EQ(words, (std::vector<std::string>{"81-0", "and", "gammadelta"}));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("letter_gaps.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"20\"><FontSize>6</FontSize></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  XmlTree root = ParseResults(run.results);
  EXPECT_EQ(Statuses(Results(root.get())[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
  ASSERT_EQ(after.size(), before.size());
  // Every word and every distance from the line's start half what it was.
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text);
    EXPECT_NEAR(after[k].xMin - 72, (before[k].xMin - 72) / 2, 0.1) << before[k].text;
    EXPECT_NEAR(after[k].xMax - after[k].xMin, (before[k].xMax - before[k].xMin) / 2, 0.1) << before[k].text;
  }
  // Letter spacing is a setting of the text's own, kept as set: the
  // letters of a spaced word stay 2 points apart, not a point here and two
  // there.
  const std::string spaced = test::WriteTemp(
      "letter_spaced.pdf", CourierPagePdf("BT /F1 12 Tf 72 700 Td 2 Tc (Maritim) Tj 0 Tc (e and more) Tj ET\n"));
  const std::string spaced_oid = FirstTextBoxOid(spaced);
  ASSERT_FALSE(spaced_oid.empty());
  const ServerRun small = Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + spaced_oid + "\" Pos=\"0\" GlyphCount=\"17\"><FontSize>6</FontSize></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      spaced));
  ASSERT_EQ(small.status, 0);
  // Seven letters 3.6 points wide each followed by its 2 points, then "e"
  // and a space.
  EXPECT_NEAR(FirstWordBox(test::PdfWordBoxes(saved), "and").xMin, 72 + 7 * 5.6 + 2 * 3.6, 0.1);
  std::remove(in.c_str());
  std::remove(spaced.c_str());
  std::remove(saved.c_str());
}

// Words the file parts by position alone (TJ offsets or Td moves, no space
// glyph) keep their gaps as word spaces of the text's size: set smaller or
// larger, every gap scales with the glyphs, as the same line with space
// glyphs does. Kept at their width in points, the gaps of a line set from
// 10 to 6 points stood 6 points wide, the line ending a third further on
// than its size asks, with the result OK.
TEST_F(TextCommandsTest, WordGapsSetByPositionScaleWithTheTextSize) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  // Courier 10: 6 points a glyph. One line of four words, 72 to 228 when
  // each gap is one space (6 points).
  const char* words[] = {"alpha", "bravo", "charlie", "delta"};
  const auto tj = [&](int gap) {
    std::string shown;
    for (const char* w : words) shown += std::string(shown.empty() ? "" : "-" + std::to_string(gap)) + "(" + w + ")";
    return "BT /F1 10 Tf 72 700 Td [" + shown + "] TJ ET\n";
  };
  const auto td = [&](float gap) {
    std::string shown = "BT /F1 10 Tf 72 700 Td";
    for (size_t k = 0; k < 4; ++k) {
      if (k > 0) shown += " " + std::to_string(6 * std::strlen(words[k - 1]) + gap) + " 0 Td";
      shown += std::string(" (") + words[k] + ") Tj";
    }
    return shown + " ET\n";
  };
  struct Case {
    const char* name;
    std::string content;
    const char* size;
    float ratio;  // the new size over 10
  } cases[] = {
      {"space glyphs, smaller", "BT /F1 10 Tf 72 700 Td (alpha bravo charlie delta) Tj ET\n", "6", 0.6f},
      {"TJ gaps of a space, smaller", tj(600), "6", 0.6f},
      {"TJ gaps of a space, larger", tj(600), "12", 1.2f},
      {"TJ gaps of a space and two thirds, smaller", tj(1000), "6", 0.6f},
      {"Td moves of a space, smaller", td(6), "6", 0.6f},
      {"Td moves of two thirds of a space, smaller", td(4), "7", 0.7f},
  };
  const std::string saved = TempPath("word_gaps.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = test::WriteTemp("word_gaps.pdf", CourierPagePdf(c.content));
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    ASSERT_EQ(before.size(), 4u);
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const ServerRun run = Run(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"25\"><FontSize>" + c.size +
            "</FontSize></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    EXPECT_EQ(Statuses(Results(root.get())[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_EQ(after.size(), before.size());
    // Every word on the line, at its distance from the line's start in
    // the new size; the line ends where its words and gaps so set end.
    for (size_t k = 0; k < before.size(); ++k) {
      EXPECT_EQ(after[k].text, before[k].text);
      EXPECT_NEAR(after[k].yMax, after[0].yMax, 0.5) << before[k].text;
      EXPECT_NEAR(after[k].xMin - 72, (before[k].xMin - 72) * c.ratio, 0.1) << before[k].text;
    }
    EXPECT_NEAR(after.back().xMax - 72, (before.back().xMax - 72) * c.ratio, 0.1);
    std::remove(in.c_str());
  }
  std::remove(saved.c_str());
}

// A paragraph whose words the file parts by TJ offsets alone, set twice and
// half as large: its lines break again, and every gap between two words on
// a line is a space of the new size, as a text reader needs to read the
// words apart. Kept at their width in points, the gaps at twice the size
// were half a space (the reader glued the words) and at half the size two.
TEST_F(TextCommandsTest, AParagraphPartedByPositionKeepsSpacesOfItsSizeWhenSetLargerOrSmaller) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::vector<std::vector<std::string>> lines = {
      {"alpha", "bravo", "charlie", "delta"}, {"echo", "foxtrot", "golf"}, {"hotel", "india", "juliet"}};
  // Courier 10: 6 points a glyph, each gap a space (600 thousandths).
  std::string content = "BT /F1 10 Tf 12 TL 72 700 Td";
  std::vector<std::string> words;
  int glyphs = 0;
  for (const auto& line : lines) {
    content += words.empty() ? " [" : " T* [";
    for (size_t k = 0; k < line.size(); ++k) content += (k > 0 ? "-600(" : "(") + line[k] + ")";
    content += "] TJ";
    for (const std::string& w : line) {
      words.push_back(w);
      glyphs += int(w.size()) + 1;
    }
  }
  content += " ET\n";
  const std::string in = test::WriteTemp("parted_paragraph.pdf", CourierPagePdf(content));
  ASSERT_EQ(test::PdfWordBoxes(in).size(), words.size());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("parted_paragraph.pdf");
  for (const float ratio : {2.0f, 0.5f}) {
    SCOPED_TRACE(ratio);
    const ServerRun run = Run(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" + std::to_string(glyphs) +
            "\"><FontSize>" + std::to_string(10 * ratio) + "</FontSize></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    ASSERT_EQ(after.size(), words.size());
    int gaps = 0;
    for (size_t k = 0; k < after.size(); ++k) {
      EXPECT_EQ(after[k].text, words[k]);
      EXPECT_NEAR(after[k].xMax - after[k].xMin, 6 * ratio * float(words[k].size()), 0.1) << words[k];
      if (k == 0 || std::fabs(after[k].yMax - after[k - 1].yMax) > 0.5) continue;
      EXPECT_NEAR(after[k].xMin - after[k - 1].xMax, 6 * ratio, 0.1) << words[k - 1] << " " << words[k];
      ++gaps;
    }
    EXPECT_GT(gaps, 3);
    // The reader reads every word apart, in order.
    std::istringstream read(test::PdfText(saved, 1, 1));
    std::vector<std::string> read_words;
    for (std::string w; read >> w;) read_words.push_back(w);
    EXPECT_EQ(read_words, words);
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// A page whose first line, "and is used for the quiz", is set in a
// regular face, with lines in the family's bold ("Medi") and italic
// ("ReguItal") faces below it, as a type foundry names them. The bold face
// holds the characters from the space to `bold_last` only, as a subset does.
std::string StyledFamilyPdf(int bold_last) {
  auto font = [](const std::string& name, int width, int last) {
    std::string widths;
    for (int c = 32; c <= last; ++c) widths += (c == 32 ? "" : " ") + std::to_string(width);
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FirstChar 32 /LastChar " + std::to_string(last) +
           " /Widths [" + widths + "] /Encoding /WinAnsiEncoding >>";
  };
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
                        test::Stream("BT /F1 10 Tf 72 700 Td [(and)-400(is)-400(used)-400(for)-400(the)-400(quiz)] TJ ET\n"
                                     "BT /F2 10 Tf 72 600 Td [(bold)-400(and)] TJ ET\n"
                                     "BT /F3 10 Tf 72 500 Td [(italic)-400(and)] TJ ET\n"),
                        font("ABCDEF+Fixtura-Regu", 450, 126), font("ABCDEG+Fixtura-Medi", 560, bold_last),
                        font("ABCDEH+Fixtura-ReguItal", 450, 126)});
}

// Bold and italic take the face of the family that the document holds,
// named by the foundry's short words. A face that lacks some of the
// characters asked for (a subset) keeps those it holds, and a fallback
// takes only the others, each named in the warning. The result names the
// faces the text took, and the words keep their gaps.
TEST_F(TextCommandsTest, SetBoldAndItalicTakeTheDocumentsOwnFaceForTheCharactersItHolds) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  struct Case {
    const char* command;
    int bold_last;    // the last character the document's bold face holds
    int count;        // characters set
    const char* own;      // the document's face taken
    const char* lacking;  // the characters a fallback set, as named, or ""
  };
  const Case cases[] = {
      {"Set Bold", 126, 24, "ABCDEG+Fixtura-Medi", ""},
      {"Set Italic", 126, 24, "ABCDEH+Fixtura-ReguItal", ""},
      {"Set Bold", 'p', 3, "ABCDEG+Fixtura-Medi", ""},  // "and": all held
      // "s", "u" and more are not: they alone take the fallback.
      {"Set Bold", 'p', 24, "ABCDEG+Fixtura-Medi", "U+0073 U+0075 U+0072 U+0074 U+0071 U+007A are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.bold_last) + " " + std::to_string(c.count));
    const std::string in = test::WriteTemp("styled_family.pdf", StyledFamilyPdf(c.bold_last));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("styled_family.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"" + std::string(c.command) + "\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"" + std::to_string(c.count) +
                                                       "\">true</Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    std::vector<std::string> faces;
    for (ezxml_t f = ezxml_child(r[2], "Face"); f; f = f->next) faces.push_back(ezxml_attr(f, "Name"));
    ASSERT_FALSE(faces.empty()) << run.results;
    EXPECT_EQ(faces.front(), c.own) << run.results;
    if (*c.lacking) {
      EXPECT_EQ(Statuses(r[2]), (std::vector<std::string>{"Warning:50", "OK"})) << run.results;
      EXPECT_NE(ChildText(r[2], "Detail").find(c.lacking), std::string::npos) << run.results;
      ASSERT_EQ(faces.size(), 2u) << run.results;
      EXPECT_EQ(faces[1].find("Fixtura"), std::string::npos) << faces[1];
      EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "true") << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_EQ(faces.size(), 1u) << run.results;
    }
    // The first line's words, apart as before: none joins the next or
    // reaches over it.
    std::vector<test::WordBox> line;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.yMax < 100) line.push_back(w);
    }
    std::vector<std::string> words;
    for (const test::WordBox& w : line) words.push_back(w.text);
    EXPECT_EQ(words, (std::vector<std::string>{"and", "is", "used", "for", "the", "quiz"}));
    for (size_t k = 1; k < line.size(); ++k) EXPECT_GT(line[k].xMin, line[k - 1].xMax + 1) << line[k].text;
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// A page whose first line, "Kaplan and plan", is set in a family's regular
// face, with a line in the family's bold subset below it that holds every
// character but "K", as a subset of a file that never used a bold "K".
std::string BoldSubsetLackingKPdf(const std::string& family) {
  auto font = [](const std::string& name, bool lacks_k) {
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += (c == 32 ? "" : " ") + std::string("500");
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FirstChar 32 /LastChar 126 /Widths [" + widths +
           "] /Encoding " +
           (lacks_k ? "<< /BaseEncoding /WinAnsiEncoding /Differences [75 /.notdef] >>" : "/WinAnsiEncoding") + " >>";
  };
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                        test::Stream("BT /F1 10 Tf 72 700 Td [(Kaplan)-400(and)-400(plan)] TJ ET\n"
                                     "BT /F2 10 Tf 72 600 Td [(plan)] TJ ET\n"),
                        font("ABCDEF+" + family, false), font("ABCDEG+" + family + "-Bold", true)});
}

// Bold on a word whose one letter the document's bold subset lacks: the
// warning names that letter alone, and the face that set it by its own
// name, never the subset again (asked for by name, the subset answered
// for the family's bold and was taken as the fallback of itself, so that
// every letter it holds was named and the one it lacks was not). Whatever
// face sets the "K", the word reads as it did.
TEST_F(TextCommandsTest, SetBoldNamesTheOneLetterTheBoldSubsetLacksAndTheFaceThatSetIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  // A family the system has a full bold of, and one it has not.
  for (const std::string family : {"LiberationSerif", "Fixtura"}) {
    SCOPED_TRACE(family);
    const std::string in = test::WriteTemp("bold_subset_k.pdf", BoldSubsetLackingKPdf(family));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("bold_subset_k.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Bold\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"6\">true</Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), (std::vector<std::string>{"Warning:50", "OK"})) << run.results;
    const std::string subset = "ABCDEG+" + family + "-Bold";
    const std::string detail = ChildText(r[2], "Detail");
    const std::string said = "Character U+004B is not available in font " + subset + ": set with font ";
    ASSERT_EQ(detail.compare(0, said.size(), said), 0) << detail;
    const std::string set_with = detail.substr(said.size());
    EXPECT_FALSE(set_with.empty()) << detail;
    EXPECT_NE(set_with, subset) << detail;
    EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "true") << run.results;
    // The subset sets the letters it holds; the "K" is in the face named.
    std::vector<std::string> faces;
    for (ezxml_t f = ezxml_child(r[2], "Face"); f; f = f->next) faces.push_back(ezxml_attr(f, "Name"));
    EXPECT_NE(std::find(faces.begin(), faces.end(), subset), faces.end()) << run.results;
    if (std::find(faces.begin(), faces.end(), set_with) == faces.end()) {
      // No face showed it: it kept its own regular face, drawn bold.
      EXPECT_EQ(set_with, "ABCDEF+" + family) << run.results;
      EXPECT_EQ(ChildText(r[2], "SyntheticBold"), "true") << run.results;
    }
    std::vector<std::string> words;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.yMax < 100) words.push_back(w.text);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"Kaplan", "and", "plan"}));
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// The name of the font the saved page draws the first character of the
// value with (a character beyond the basic plane by its whole value), or
// "" when none is drawn.
std::string SavedFontOf(const std::string& pdf, uint32_t value) {
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return "";
  std::string name;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    if (xqPageLoadContent(page) == 0) {
      for (XQTextLine* line : BuildLines(page)) {
        for (int i = 0; i < line->count && name.empty(); ++i) {
          const XQTextVisual* c = line->chars[i];
          if (xqTLCharCode(c) != value || !c->font) continue;
          char own[128] = {};
          xqFontGetName(c->font, own, 127);
          name = own;
        }
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  return name;
}

// Bold (or italic) on a word its family's faces in the document cannot
// show whole takes a face of another family for some letters, said; off
// again, those letters took that family's regular face, and the answer
// said OK though the word stayed in a face the text never used. They go
// back to the text's own face, as the letters the family set did, a save
// between or not.
TEST_F(TextCommandsTest, StyleOffAfterAFallbackGivesBackTheTextsOwnFace) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const struct {
    const char* command;
    bool save_between;
  } cases[] = {{"Set Bold", false}, {"Set Bold", true}, {"Set Italic", false}, {"Set Italic", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.save_between ? ", saved between" : ""));
    const std::string in = test::WriteTemp("style_back.pdf", BoldSubsetLackingKPdf("Fixtura"));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string between = TempPath("style_back_between.pdf"), saved = TempPath("style_back_saved.pdf");
    auto set = [&](const char* value) {
      return "<Command Name=\"" + std::string(c.command) + "\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\">" +
             value + "</Command>";
    };
    const std::string save = c.save_between ? "<Command Name=\"SavePDF\"><File>" + between + "</File></Command>" : "";
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
                                                       set("true") + save + set("false") +
                                                       "<Command Name=\"SavePDF\"><File>" + saved +
                                                       "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    const size_t off = c.save_between ? 4 : 3;
    ASSERT_EQ(r.size(), off + 2) << run.results;
    // On, a face of another family sets at least the "K", and is said.
    EXPECT_EQ(Statuses(r[2]).front(), "Warning:50") << run.results;
    // Off, every letter is in the text's own face again.
    EXPECT_EQ(Statuses(r[off]), std::vector<std::string>{"OK"}) << run.results;
    std::vector<std::string> faces;
    for (ezxml_t f = ezxml_child(r[off], "Face"); f; f = f->next) faces.push_back(ezxml_attr(f, "Name"));
    EXPECT_EQ(faces, std::vector<std::string>{"ABCDEF+Fixtura"}) << run.results;
    for (const uint32_t letter : {uint32_t('K'), uint32_t('a'), uint32_t('n')}) {
      EXPECT_EQ(SavedFontOf(saved, letter), "ABCDEF+Fixtura") << char(letter);
    }
    std::vector<std::string> words;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.yMax < 100) words.push_back(w.text);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"Kaplan", "and", "plan"}));
    for (const std::string& f : {in, between, saved}) std::remove(f.c_str());
  }
}

// Bold or italic on text whose family has no such face, in the document
// or installed, and Set Font by a name none is installed of: the face the
// nearest-face search gives is of another family and looks other than
// asked, so the answer says so, naming the face asked for and the face
// used, as a fallback is named. A face of the family, or of its metric
// stand-in (Carlito for Calibri), is no other face and says nothing.
TEST_F(TextCommandsTest, BoldOrItalicFromAnotherFamilyIsNamedWithTheFaceAskedFor) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  struct Case {
    const char* family;  // the text's font, not embedded
    const char* command;
    const char* value;
    const char* asked;  // the face the note names as asked for, or "" for no note
    const char* needs;  // an installed face the case needs, or ""
  };
  const Case cases[] = {
      {"Fixtura", "Set Bold", "true", "Fixtura-Bold", ""},
      {"Fixtura", "Set Italic", "true", "Fixtura-Italic", ""},
      {"DejaVuSans", "Set Bold", "true", "", "DejaVu Sans:style=Bold"},
      {"Calibri", "Set Bold", "true", "", "Carlito:style=Bold"},
      // The standard fonts' faces are their stand-ins'.
      {"Times-Roman", "Set Bold", "true", "", ""},
      {"Times-Roman", "Set Italic", "true", "", ""},
      {"Helvetica", "Set Bold", "true", "", ""},
      {"Arial", "Set Italic", "true", "", ""},
      // Set Font by a name the document does not hold: the search answers
      // with a face of any family.
      {"Helvetica", "Set Font", "<FontName>Fixtura-Bold</FontName>", "Fixtura-Bold", ""},
      {"Helvetica", "Set Font", "<FontName>Times-Bold</FontName>", "", ""},
      {"Helvetica", "Set Font", "<FontName>Calibri-Bold</FontName>", "", "Carlito:style=Bold"},
  };
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 500";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.command + " " + c.value);
    // A machine without the face has nothing to show for the case.
    if (*c.needs && std::system(("fc-list -q '" + std::string(c.needs) + "'").c_str()) != 0) continue;
    const std::string in = test::WriteTemp(
        "other_family.pdf", test::OnePagePdf("BT /F1 12 Tf 72 700 Td (alpha bravo) Tj ET\n",
                                             "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(c.family) +
                                                 " /FirstChar 32 /LastChar 126 /Widths [" + widths +
                                                 " ] /Encoding /WinAnsiEncoding >>"));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("other_family.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"" + std::string(c.command) + "\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"5\">" + c.value + "</Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The face Set Bold names (Set Font names none) is the one the saved
    // page draws "alpha" with.
    std::vector<std::string> faces;
    for (ezxml_t f = ezxml_child(r[2], "Face"); f; f = f->next) faces.push_back(ezxml_attr(f, "Name"));
    if (std::string(c.command) == "Set Font") {
      EXPECT_TRUE(faces.empty()) << run.results;
      faces.push_back(SavedFontOf(saved, 'a'));
    }
    ASSERT_EQ(faces.size(), 1u) << run.results;
    EXPECT_EQ(SavedFontOf(saved, 'a'), faces[0]);
    EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "") << run.results;
    if (*c.asked) {
      EXPECT_EQ(faces[0].find(c.family), std::string::npos) << faces[0];
      EXPECT_EQ(Statuses(r[2]), (std::vector<std::string>{"Warning:50", "OK"})) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail"), "Characters U+0061 U+006C U+0070 U+0068 are not available in font " +
                                               std::string(c.asked) + ": set with font " + faces[0])
          << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// Set Bold and Set Italic on text whose family has no such face anywhere:
// the face of another family that stands in is of the text's own class,
// as its descriptor's flags and then its name tell it. A sans-serif text
// gets a sans-serif face, a serif text a serif one; a fixed-pitch flag on
// a font whose widths vary (as producers mark Arial Unicode MS) is not
// believed.
TEST_F(TextCommandsTest, AStandInFaceOfAnotherFamilyKeepsTheTextsClass) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* face : {"DejaVu Sans:style=Bold", "DejaVu Sans:style=Oblique", "DejaVu Serif:style=Bold",
                           "DejaVu Sans Mono:style=Bold"}) {
    if (std::system(("fc-list -q '" + std::string(face) + "'").c_str()) != 0) GTEST_SKIP() << face << " missing";
  }
  setBeginEditFunction(nullptr);
  struct Case {
    const char* family;
    int flags;  // the descriptor's, -1 for none
    bool even;  // every width the same
    const char* command;
    const char* kind;  // "Sans", "Serif" or "SansMono": what the face's name holds
  };
  const Case cases[] = {
      {"ArialUnicodeMS", 33, false, "Set Bold", "Sans"}, {"ArialUnicodeMS", 33, false, "Set Italic", "Sans"},
      {"MyriadPro-Regular", 32, false, "Set Bold", "Sans"}, {"MyriadPro-Regular", -1, false, "Set Italic", "Sans"},
      {"MinionPro-Regular", 32, false, "Set Bold", "Serif"}, {"Quuxa", 34, false, "Set Bold", "Serif"},
      {"Quuxa", 32, false, "Set Bold", "Sans"},             {"Quuxa", 33, true, "Set Bold", "SansMono"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.flags) + " " + c.command);
    std::string widths;
    for (int k = 32; k <= 126; ++k) widths += c.even ? " 600" : k % 2 ? " 500" : " 560";
    std::vector<std::string> more;
    std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /" + std::string(c.family) +
                       " /FirstChar 32 /LastChar 126 /Widths [" + widths + " ] /Encoding /WinAnsiEncoding";
    if (c.flags >= 0) {
      font += " /FontDescriptor 6 0 R";
      more.push_back("<< /Type /FontDescriptor /FontName /" + std::string(c.family) + " /Flags " +
                     std::to_string(c.flags) + " /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 "
                     "/Descent -200 /CapHeight 700 /StemV 80 >>");
    }
    const std::string in = test::WriteTemp(
        "class_standin.pdf",
        test::OnePagePdf("BT /F1 12 Tf 72 700 Td (alpha bravo) Tj ET\n", font + " >>", "612 792", more));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("class_standin.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"" + std::string(c.command) + "\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"5\">true</Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::string used = SavedFontOf(saved, 'a');
    EXPECT_EQ(used.find(c.family), std::string::npos) << used;
    EXPECT_NE(used.find(std::string("DejaVu") + c.kind), std::string::npos) << used;
    if (std::string(c.kind) == "Sans") {
      EXPECT_EQ(used.find("Mono"), std::string::npos) << used;
    }
    // The note names the face used.
    EXPECT_NE(ChildText(r[2], "Detail").find("set with font " + used), std::string::npos) << run.results;
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }), text.end());
  return text;
}

// A character beyond the basic plane (a pair of surrogates in the engine's
// text) is one character to Set Font, Set Bold, Set Italic and Set Font
// Size: a face that has it sets it, one that lacks it leaves it in its own
// font with a warning naming it whole. The line holds one glyph of it,
// never one for each half, and the saved page reads as before. The
// fixture's line starts "Smile U+1F600 then" in a subset of DejaVu Sans;
// U+1D43B (a math italic H) goes in before it in DejaVu Serif, whose
// italic has it and whose bold has not.
TEST_F(TextCommandsTest, FontAndStyleCommandsTakeACharacterBeyondTheBasicPlaneWhole) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* face : {"DejaVu Sans:style=Bold", "DejaVu Sans:style=Oblique", "DejaVu Serif:style=Bold",
                           "DejaVu Serif:style=Italic"}) {
    if (std::system(("fc-list -q '" + std::string(face) + "'").c_str()) != 0) GTEST_SKIP() << face << " missing";
  }
  setBeginEditFunction(nullptr);
  const std::string in = ServerData("fielded_astral.pdf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string math = "\xF0\x9D\x90\xBB";  // U+1D43B
  const std::string insert = "<Command Name=\"Insert Text\" OID=\"" + oid +
                             "\" Pos=\"0\"><FontName>DejaVuSerif</FontName><Text>x " + math + " y </Text></Command>";
  struct Case {
    const char* command;
    const char* value;
    bool inserted;     // the math H put in first, the command over "x H y"
    uint32_t shown;    // the character looked at
    const char* font;  // the font the saved page draws it with
    const char* warning;  // the command's warning, or "" for none
  };
  const Case cases[] = {
      {"Set Font", "<FontName>DejaVuSans-Bold</FontName>", false, 0x1F600, "DejaVuSans-Bold", ""},
      {"Set Font", "<FontName>DejaVuSerif</FontName>", false, 0x1F600, "BAAAAA+DejaVuSans",
       "Character U+1F600 is not available in font DejaVuSerif: set with font BAAAAA+DejaVuSans"},
      {"Set Bold", "true", false, 0x1F600, "DejaVuSans-Bold", ""},
      {"Set Italic", "true", false, 0x1F600, "DejaVuSans-Oblique", ""},
      {"Set Font Size", "<FontSize>20</FontSize>", false, 0x1F600, "BAAAAA+DejaVuSans", ""},
      {"Set Font", "<FontName>DejaVuSerif-Italic</FontName>", true, 0x1D43B, "DejaVuSerif-Italic", ""},
      {"Set Italic", "true", true, 0x1D43B, "DejaVuSerif-Italic", ""},
      {"Set Bold", "true", true, 0x1D43B, "DejaVuSerif",
       "Character U+1D43B is not available in font DejaVuSerif-Bold: set with font DejaVuSerif"},
  };
  const std::string text_before = WithoutBlanks(PdfText(in));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.value + (c.inserted ? " after the insert" : ""));
    const std::string saved = TempPath("astral_style.pdf");
    const std::string range = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" + (c.inserted ? "5" : "12") + "\"";
    const ServerRun run =
        Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
                         std::string(c.inserted ? insert : "") + "<Command Name=\"" + c.command + "\" " + range + ">" +
                         c.value + "</Command><Command Name=\"Dump Text Box\" OID=\"" + oid +
                         "\"/><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                     in));
    ASSERT_EQ(run.status, 0);
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    const size_t at = c.inserted ? 3 : 2;
    ASSERT_EQ(r.size(), at + 3) << run.results;
    // The serif face loaded for the basic plane and loaded again for the
    // math H is one face: the insert names no fallback.
    if (c.inserted) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    }
    if (*c.warning) {
      EXPECT_EQ(Statuses(r[at]), (std::vector<std::string>{"Warning:50", "OK"})) << run.results;
      EXPECT_EQ(ChildText(r[at], "Detail"), c.warning) << run.results;
      EXPECT_EQ(ChildText(r[at], "MissingGlyphs"), "true") << run.results;
    } else {
      EXPECT_EQ(Statuses(r[at]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_EQ(ChildText(r[at], "MissingGlyphs"), "") << run.results;
    }
    // One glyph of the character; no half of a pair, no replacement.
    int whole = 0, halves = 0;
    for (ezxml_t line = ezxml_child(ezxml_child(r[at + 1], "TextBox"), "Line"); line; line = line->next) {
      for (ezxml_t uc = ezxml_child(line, "UC"); uc; uc = uc->next) {
        const unsigned long v = std::strtoul(uc->txt, nullptr, 10);
        whole += v == c.shown ? 1 : 0;
        halves += (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFD ? 1 : 0;
      }
    }
    EXPECT_EQ(whole, 1) << run.results;
    EXPECT_EQ(halves, 0) << run.results;
    EXPECT_EQ(SavedFontOf(saved, c.shown), c.font);
    const std::string text_after = WithoutBlanks(PdfText(saved));
    EXPECT_EQ(text_after, (c.inserted ? "x" + math + "y" : std::string()) + text_before);
    std::remove(saved.c_str());
  }
}

// A column of a typeset paper made bold keeps every word apart: the wider
// glyphs move the words on and rewrap the lines, and no word runs into the
// next (each character set alone, against neighbours still in the old
// face, ran 72 words into 7). Set in one face, it is laid out as Set Font
// lays that face out; the document's bold subset lacks some of the
// column's characters, which a fallback sets.
TEST_F(TextCommandsTest, SetBoldKeepsTheWordsOfAColumnApartAsSetFontDoes) {
  KYV_REQUIRE_CORPUS();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = testing::CorpusPath("pdfjs-tracemonkey_with_editable_annotations.pdf");
  // The right column's first box, which starts "and is used for the".
  const ServerRun edit = RunEditPage(in);
  const std::string oid = OidWithTopLeftAt(edit.results, 317, 454, 1);
  ASSERT_FALSE(oid.empty()) << edit.results;
  const std::string range = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"400\"";
  // The page's words after the command (none: the column as it stands),
  // with the faces its result names.
  auto words = [&](const std::string& command, std::vector<std::string>* faces) {
    const std::string saved = TempPath("column_bold.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    const size_t expected = command.empty() ? 3 : 4;
    EXPECT_EQ(r.size(), expected) << run.results;
    if (r.size() < expected) return std::vector<std::string>{};
    if (!command.empty()) {
      // Set wider, the column's last line reaches past the page's foot
      // (below any text the page had), where it is held and said overset.
      const std::vector<std::string> statuses = Statuses(r[2]);
      EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:1"), statuses.end()) << run.results;
      for (const std::string& status : statuses) {
        EXPECT_TRUE(status == "OK" || status == "Warning:1" || status == "Warning:50") << run.results;
      }
      EXPECT_NE(run.results.find("Overset: 1 line of the text box " + oid + " on page 1 does not fit"), std::string::npos)
          << run.results;
      for (ezxml_t f = ezxml_child(r[2], "Face"); faces && f; f = f->next) faces->push_back(ezxml_attr(f, "Name"));
    }
    std::vector<std::string> out;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.page == 0) out.push_back(w.text);
    }
    std::remove(saved.c_str());
    return out;
  };
  // Words read across line ends: one hyphenated at a line's end is whole.
  auto joined = [](const std::vector<std::string>& in) {
    std::vector<std::string> out;
    bool open = false;
    for (const std::string& w : in) {
      if (open) {
        out.back() += w;
      } else {
        out.push_back(w);
      }
      open = out.back().size() > 1 && out.back().back() == '-';
      if (open) out.back().pop_back();
    }
    return out;
  };
  std::vector<std::string> faces;
  const std::vector<std::string> bold = words("<Command Name=\"Set Bold\" " + range + ">true</Command>", &faces);
  if (faces.empty()) GTEST_SKIP() << "no bold face to be had";
  const std::vector<std::string> plain = words("", nullptr);
  ASSERT_GT(plain.size(), 300u);
  EXPECT_EQ(joined(bold), joined(plain));
  if (faces.size() == 1) {
    const std::vector<std::string> set = words(
        "<Command Name=\"Set Font\" " + range + "><FontName>" + faces[0] + "</FontName></Command>", nullptr);
    EXPECT_EQ(bold, set) << faces[0];
  }
}

// Characters no font of the machine has are named in the warning, with
// the font; a fallback that has them sets them instead.
TEST_F(TextCommandsTest, PlaceTextNamesTheCharactersItLeavesOut) {
  const std::string rect = "<Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom></Rect>";
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Place Text\">" + rect +
                                                     "<String>Latin \xE4\xB8\xAD\xE6\x96\x87 text</String>"
                                                     "<FontName>LiberationSerif</FontName><Size>12</Size></Command>",
                                                 ServerData("two_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 2u);
  if (Statuses(r[1]) != std::vector<std::string>{"OK"}) {
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"Warning:11"});
    EXPECT_NE(run.results.find("in the font LiberationSerif: U+4E2D U+6587<"), std::string::npos) << run.results;
  }
}

// Place Text of a long text takes work in proportion to its length: the
// box is captured for undo once and each paragraph broken into lines once,
// not once for every character and every word.
TEST_F(TextCommandsTest, PlaceTextWorkGrowsWithTheTextNotItsSquare) {
  auto words = [](size_t chars) {
    const char* list[] = {"harbour", "stone", "a", "river", "window", "of", "garden", "morning", "pencil", "to"};
    std::string out;
    for (size_t w = 0; out.size() < chars; w = (w * 7 + 3) % 10) out += std::string(list[w]) + " ";
    out.resize(chars);
    return out;
  };
  auto work = [&](size_t chars) {
    const int64_t before = xqUndoCapturedChars() + xqTLBoxCharsWalked() + xqTLReflowWork();
    const ServerRun run =
        Run(Commands("<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
                     "<Rect><Left>50</Left><Top>750</Top><Right>550</Right><Bottom>50</Bottom></Rect>"
                     "<Contents>" + words(chars) + "</Contents><FontName>Helvetica</FontName><Size>6</Size></Command>",
                     ServerData("two_pages.pdf")));
    const int64_t spent = xqUndoCapturedChars() + xqTLBoxCharsWalked() + xqTLReflowWork() - before;
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    EXPECT_EQ(r.size(), 2u) << run.results;
    if (r.size() == 2u) {
      EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    }
    return spent;
  };
  const int64_t short_text = work(2000);
  const int64_t long_text = work(8000);
  EXPECT_GT(short_text, 0);
  // Four times the text: about four times the work, sixteen for the square.
  EXPECT_LT(long_text, 6 * short_text) << short_text << " then " << long_text;
}

// The memory Place Text takes grows with the text it places, and no more:
// the undo record holds the box as it was before the text (empty, whatever
// the text's length), and the records cut for the text's characters stay a
// bounded number of bytes a character.
TEST_F(TextCommandsTest, PlaceTextMemoryGrowsWithTheTextItNeeds) {
  auto words = [](size_t chars) {
    const char* list[] = {"harbour", "stone", "a", "river", "window", "of", "garden", "morning", "pencil", "to"};
    std::string out;
    for (size_t w = 0; out.size() < chars; w = (w * 7 + 3) % 10) {
      out += std::string(list[w]) + (out.size() % 400 < 8 ? "\n" : " ");
    }
    out.resize(chars);
    return out;
  };
  struct Spent {
    int64_t captured = 0, bytes = 0;
  };
  auto place = [&](size_t chars) {
    const int64_t captured = xqUndoCapturedChars(), bytes = yzvChainBlockBytes();
    const ServerRun run =
        Run(Commands("<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
                     "<Rect><Left>50</Left><Top>750</Top><Right>550</Right><Bottom>50</Bottom></Rect>"
                     "<Contents>" + words(chars) + "</Contents><FontName>Helvetica</FontName><Size>6</Size></Command>",
                     ServerData("two_pages.pdf")));
    const Spent spent{xqUndoCapturedChars() - captured, yzvChainBlockBytes() - bytes};
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    EXPECT_EQ(r.size(), 2u) << run.results;
    if (r.size() == 2u) {
      const std::vector<std::string> status = Statuses(r[1]);
      EXPECT_TRUE(!status.empty() && status[0].rfind("Error", 0) != 0) << run.results;
    }
    return spent;
  };
  const Spent short_text = place(16000);
  const Spent long_text = place(64000);
  // The reflow after the insertion held the whole placed text for undo a
  // second time, hundreds of bytes a character: a paragraph's end or so
  // may be held, not the characters placed.
  EXPECT_LT(long_text.captured, 64000 / 16) << short_text.captured << " then " << long_text.captured;
  ASSERT_GT(short_text.bytes, 0);
  EXPECT_LT(long_text.bytes, 5 * short_text.bytes) << short_text.bytes << " then " << long_text.bytes;
  // A character's record, its one glyph and its line's slot, under 140
  // bytes beside the record: each character's own copy of the colour asked
  // for, the same colour as the document's record, came to some ninety more.
  EXPECT_LT(long_text.bytes, int64_t(64000) * int64_t(sizeof(XQTextVisual) + 140)) << long_text.bytes;
}

// Right-to-left words placed as text read in order: each line holds its
// characters as shown, so a Hebrew word is drawn from the right and the
// Arabic word's letters stand in the order they join in; the lines of a
// right-to-left paragraph are broken from its reading order, the first
// words at the right of the first line.
TEST_F(TextCommandsTest, PlaceTextSetsRightToLeftWordsAsTheyRead) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  auto reversed = [](const std::u16string& w) { return std::u16string(w.rbegin(), w.rend()); };
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD", olam = u"\u05E2\u05D5\u05DC\u05DD";
  const std::u16string marhaba = u"\u0645\u0631\u062D\u0628\u0627";
  const std::u16string hebrew[] = {u"\u05D0\u05D1\u05D2", u"\u05D3\u05D4\u05D5", u"\u05D6\u05D7\u05D8",
                                   u"\u05D9\u05DB\u05DC", u"\u05DE\u05E0\u05E1", u"\u05E2\u05E4\u05E6"};
  std::u16string para;
  for (const std::u16string& w : hebrew) para += (para.empty() ? u"" : u" ") + w;
  const std::string saved = TempPath("place_rtl.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>500</Top><Right>400</Right><Bottom>400</Bottom></Rect>"
      "<Contents>Hebrew " + utf8(shalom + u" " + olam) + " and Arabic " + utf8(marhaba) +
          "</Contents><FontName>Helvetica</FontName><Size>12</Size></Command>"
          "<Command Name=\"Place Text\"><StartPage>2</StartPage><EndPage>2</EndPage>"
          "<Rect><Left>100</Left><Top>500</Top><Right>170</Right><Bottom>300</Bottom></Rect>"
          "<Contents>" + utf8(para) + "</Contents><FontName>Helvetica</FontName><Size>12</Size></Command>"
          "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(r.size(), 4u) << run.results;
  if (Statuses(r[1]) == std::vector<std::string>{"Warning:11"}) GTEST_SKIP() << "no font for Hebrew and Arabic";
  // A fallback font sets the letters Helvetica lacks: nothing is lost.
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::string text = test::PdfText(saved, 1, 1);
  EXPECT_NE(text.find(utf8(shalom + u" " + olam)), std::string::npos) << text;
  EXPECT_NE(text.find(utf8(marhaba)), std::string::npos) << text;
  // pdftotext gives each word's letters as drawn, from the left.
  std::map<std::string, WordBox> drawn;
  std::vector<WordBox> second;
  for (const WordBox& w : PdfWordBoxes(saved)) {
    if (w.page == 0) drawn[w.text] = w;  // pages from 0
    if (w.page == 1 && w.text.size() == 6 && w.text[0] == char(0xD7)) second.push_back(w);  // three Hebrew letters
  }
  const std::string shalom_drawn = utf8(reversed(shalom)), olam_drawn = utf8(reversed(olam));
  ASSERT_TRUE(drawn.count(shalom_drawn) && drawn.count(olam_drawn)) << text;
  EXPECT_GT(drawn[shalom_drawn].xMin, drawn[olam_drawn].xMax);
  EXPECT_TRUE(drawn.count(utf8(reversed(marhaba)))) << text;
  // Read line by line from the top, each from the right.
  std::sort(second.begin(), second.end(), [](const WordBox& a, const WordBox& b) {
    return std::lround(a.yMax) != std::lround(b.yMax) ? a.yMax < b.yMax : a.xMax > b.xMax;
  });
  ASSERT_GT(second.size(), 1u);
  EXPECT_GT(std::lround(second.back().yMax), std::lround(second.front().yMax)) << "one line only";
  std::vector<std::string> read, want;
  for (const WordBox& w : second) read.push_back(w.text);
  for (const std::u16string& w : hebrew) want.push_back(utf8(reversed(w)));
  EXPECT_EQ(read, want);
  std::remove(saved.c_str());
}

// Arabic letters (U+0600 to U+06FF) lead with the bytes D8 to DB in UTF-8.
bool HasArabicLetter(const std::string& utf8) {
  return std::any_of(utf8.begin(), utf8.end(),
                     [](char c) { return (unsigned char)c >= 0xD8 && (unsigned char)c <= 0xDB; });
}

// Lam before alef is drawn as one glyph, the ligature's isolated form
// after a letter that does not join on and its final form after one that
// does, for each of the four alefs; the rest of the words stay joined and
// from the right; the saved file reads back, through the engine's own
// import, as the letters typed, and its text map gives the ligature's
// glyph as its two letters.
TEST_F(TextCommandsTest, PlaceTextDrawsLamBeforeAlefAsOneGlyph) {
  if (!ToolAvailable("qpdf") || !ToolAvailable("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::u16string text =
      u"\u0633\u0644\u0627\u0645 \u0644\u0627 \u0625\u0644\u0647 \u0644\u0622 \u0644\u0623 \u0644\u0625 "
      u"\u0639\u0644\u0627 \u0633\u0644\u0623 \u0643\u0644\u0625 \u0641\u0644\u0622";
  const std::string dir = TempPath("lam_alef");
  const std::string saved = dir + ".pdf", qdf = dir + ".qdf.pdf", xliff = dir + ".xlf", again = dir + "_again.pdf";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>" + utf8(text) + "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(r.size(), 3u) << run.results;
  if (Statuses(r[1]) != std::vector<std::string>{"OK"}) GTEST_SKIP() << "no DejaVuSans: " << run.results;
  // The file's content, and the codes its page shows (two bytes each, the
  // font's codes being the values they draw).
  auto read = [&](const std::string& pdf, std::map<unsigned, size_t>& shown) {
    EXPECT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'").c_str()), 0);
    std::ifstream in(qdf, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::regex kShown("<([0-9a-f]+)> Tj|\\[<([0-9a-f]+)>");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), kShown); it != std::sregex_iterator(); ++it) {
      const std::string hex = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      for (size_t k = 0; k + 4 <= hex.size(); k += 4) ++shown[unsigned(std::stoul(hex.substr(k, 4), nullptr, 16))];
    }
    return content;
  };
  // Isolated after a space: U+FEFB, U+FEF5, U+FEF7, U+FEF9; final after a
  // letter joining on: U+FEFC (twice), U+FEF8, U+FEFA, U+FEF6.
  const std::map<unsigned, size_t> ligatures = {{0xFEFB, 1}, {0xFEF5, 1}, {0xFEF7, 1}, {0xFEF9, 1},
                                                {0xFEFC, 2}, {0xFEF8, 1}, {0xFEFA, 1}, {0xFEF6, 1}};
  std::map<unsigned, size_t> shown;
  const std::string content = read(saved, shown);
  for (const auto& [glyph, times] : ligatures) EXPECT_EQ(shown[glyph], times) << std::hex << glyph;
  // No lam or alef stands apart after a lam: lam's own forms are drawn in
  // the one word where it comes before another letter (ilah), alef's only
  // as the hamza below of that word.
  EXPECT_EQ(shown[0xFEDD] + shown[0xFEDE] + shown[0xFEDF] + shown[0xFEE0], 1u);
  EXPECT_EQ(shown[0x0622] + shown[0x0623] + shown[0x0627] + shown[0xFE82] + shown[0xFE84] + shown[0xFE8E], 0u);
  EXPECT_NE(content.find("<FEFB> <06440627>"), std::string::npos);
  EXPECT_NE(content.find("<FEFC> <06440627>"), std::string::npos);
  // Read back by the engine's own import, in reading order.
  Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", saved));
  std::ifstream x(xliff, std::ios::binary);
  const std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
  EXPECT_NE(xlf.find("<source>" + utf8(text) + "</source>"), std::string::npos) << xlf;
  // Words stand from the right in reading order: salam, then ilah.
  std::map<std::string, WordBox> drawn;
  for (const WordBox& w : PdfWordBoxes(saved)) drawn[w.text] = w;
  const std::string ilah = utf8(u"\u0647\u0644\u0625");  // as drawn
  ASSERT_TRUE(drawn.count(ilah)) << test::PdfText(saved, 1, 1);
  for (const auto& [word, box] : drawn) {
    if (word != ilah && box.yMax == drawn[ilah].yMax && word.find(utf8(u"\u0645")) != std::string::npos) {
      EXPECT_GT(box.xMin, drawn[ilah].xMax) << word;
    }
  }
  // The saved file edited again: its ligatures, read as two letters each,
  // keep their forms, and the words after each keep their places (a space
  // after one was taken for part of the glyph, and the word after it stood
  // over it).
  const auto [replaced, replaced_root, rr] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>" +
                                                                    utf8(u"\u0625\u0644\u0647") + "</Text></From><To><Text>" +
                                                                    utf8(u"\u0633\u0645\u0643") + "</Text></To></Replace></Command>"
                                                                    "<Command Name=\"SavePDF\"><File>" + again + "</File></Command>",
                                                                saved));
  ASSERT_EQ(rr.size(), 3u) << replaced.results;
  EXPECT_EQ(ChildText(rr[1], "Replaced"), "1") << replaced.results;
  std::map<unsigned, size_t> shown_again;
  read(again, shown_again);
  for (const auto& [glyph, times] : ligatures) EXPECT_EQ(shown_again[glyph], times) << std::hex << glyph;
  std::vector<WordBox> line;
  for (const WordBox& w : PdfWordBoxes(again)) {
    if (w.page == 0 && HasArabicLetter(w.text)) line.push_back(w);
  }
  std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.xMin < b.xMin; });
  ASSERT_EQ(line.size(), 10u) << test::PdfText(again, 1, 1);
  for (size_t k = 1; k < line.size(); ++k) EXPECT_GE(line[k].xMin, line[k - 1].xMax - 0.05) << line[k].text;
  std::remove(saved.c_str());
  std::remove(again.c_str());
  std::remove(qdf.c_str());
  std::remove(xliff.c_str());
}

// Lam typed before alef goes in with it as one character: Insert Text
// counts the characters its text took in the line, and deleting that many
// from where it went in (as its undo does) leaves the box as it was.
TEST_F(TextCommandsTest, InsertTextCountsLamAndAlefAsTheOneCharacterTheyBecome) {
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string place =
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>" + utf8(u"\u0633\u0645\u0643") +
      "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>";
  const auto [placed, placed_root, p] = RunParsed(Commands(place, ServerData("two_pages.pdf")));
  ASSERT_EQ(p.size(), 2u) << placed.results;
  if (Statuses(p[1]) != std::vector<std::string>{"OK"}) GTEST_SKIP() << "no DejaVuSans: " << placed.results;
  ezxml_t box = ezxml_child(p[1], "Object");
  ASSERT_TRUE(box && ezxml_attr(box, "OID")) << placed.results;
  const std::string oid = ezxml_attr(box, "OID");
  const std::string saved = TempPath("typed_lam_alef.pdf");
  const std::string xliff = TempPath("typed_lam_alef.xlf");
  struct Case {
    const char* what;
    std::u16string typed;
    const char* count;
  } cases[] = {
      {"lam before alef", u" \u0644\u0627", "2"},
      {"lam before alef after a letter", u" \u0628\u0644\u0627", "3"},
      {"no lam before alef", u" \u0627\u0644", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(
        place + "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" + utf8(c.typed) +
            "</Text></Command>"
            "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" + c.count + "\"/>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        ServerData("two_pages.pdf")));
    ASSERT_EQ(r.size(), 6u) << run.results;
    EXPECT_EQ(ChildText(r[3], "GlyphCount"), c.count) << run.results;
    std::remove(xliff.c_str());
    Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", saved));
    std::ifstream x(xliff, std::ios::binary);
    const std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
    EXPECT_NE(xlf.find("<source>" + utf8(u"\u0633\u0645\u0643") + "</source>"), std::string::npos) << xlf;
  }
  std::remove(saved.c_str());
  std::remove(xliff.c_str());
}

// A translation imported over Arabic text the engine set before: lam and
// alef go in as one glyph in the form the letter before calls for, final
// after a letter that joins on (drawn by its presentation form, which the
// saved file reads as), isolated after a space.
TEST_F(TextCommandsTest, TranslatedArabicDrawsLamBeforeAlefInItsForm) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string dir = TempPath("translated_lam_alef");
  const std::string placed = dir + ".pdf", imported = dir + "_in.pdf", qdf = dir + ".qdf.pdf";
  const std::string xliff = dir + ".xlf", translated = dir + "_t.xlf";
  const auto [place, place_root, p] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>" + utf8(u"\u0633\u0644\u0627\u0645 \u0644\u0627") +
          "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
          "<Command Name=\"SavePDF\"><File>" + placed + "</File><NoEdit/></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(p.size(), 3u) << place.results;
  if (Statuses(p[1]) != std::vector<std::string>{"OK"}) GTEST_SKIP() << "no DejaVuSans: " << place.results;
  Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", placed));
  std::ifstream x(xliff, std::ios::binary);
  std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
  const std::string source = "<source>" + utf8(u"\u0633\u0644\u0627\u0645 \u0644\u0627") + "</source>";
  const size_t at = xlf.find(source);
  ASSERT_NE(at, std::string::npos) << xlf;
  const size_t target = xlf.find("<target/>", at);
  ASSERT_NE(target, std::string::npos) << xlf;
  // la salam ala: isolated, then final after seen, then final after ain.
  xlf.replace(target, 9, "<target>" + utf8(u"\u0644\u0627 \u0633\u0644\u0627\u0645 \u0639\u0644\u0627") + "</target>");
  std::ofstream(translated, std::ios::binary) << xlf;
  const ServerRun import = Run(Commands("<Command Name=\"Translate Import\"><File>" + translated +
                                            "</File></Command><Command Name=\"SavePDF\"><File>" + imported +
                                            "</File></Command>",
                                        placed));
  XmlTree import_root = ParseResults(import.results);
  ASSERT_EQ(Results(import_root.get()).size(), 3u) << import.results;
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + imported + "' '" + qdf + "'").c_str()), 0);
  std::ifstream in(qdf, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<unsigned, size_t> shown;
  static const std::regex kShown("<([0-9a-f]+)> Tj|\\[<([0-9a-f]+)>");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), kShown); it != std::sregex_iterator(); ++it) {
    const std::string hex = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    for (size_t k = 0; k + 4 <= hex.size(); k += 4) ++shown[unsigned(std::stoul(hex.substr(k, 4), nullptr, 16))];
  }
  EXPECT_EQ(shown[0xFEFB], 1u);
  EXPECT_EQ(shown[0xFEFC], 2u);
  for (const std::string& f : {placed, imported, qdf, xliff, translated}) std::remove(f.c_str());
}

// Arabic vowel signs (fatha, kasra, damma) go in with their letters: set by
// Place Text, then typed into the saved file and into that file saved
// again. Each is drawn with no advance where its letter starts as shown,
// under no warning, and every session's letters read back in the order
// they were written, by pdftotext and by the engine's own export.
TEST_F(TextCommandsTest, ArabicVowelSignsStandOverTheirLettersInEverySession) {
  if (!ToolAvailable("qpdf") || !ToolAvailable("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  // The page's boxes as the engine finds them in a file it saved.
  setBeginEditFunction(nullptr);
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string dir = TempPath("vowel_signs");
  const std::string placed = dir + ".pdf", typed = dir + "_typed.pdf", again = dir + "_again.pdf";
  const std::string qdf = dir + ".qdf.pdf", xliff = dir + ".xlf";
  // min with kasra on its mim, and bayt with fatha on its ba.
  const std::u16string first = u"\u0645\u0650\u0646 \u0628\u064E\u064A\u062A";
  const auto [place, place_root, p] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>" + utf8(first) + "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
      "<Command Name=\"SavePDF\"><File>" + placed + "</File></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(p.size(), 3u) << place.results;
  if (ChildText(p[1], "Status") == "Failed") GTEST_SKIP() << "no DejaVuSans: " << place.results;
  EXPECT_EQ(Statuses(p[1]), std::vector<std::string>{"OK"}) << place.results;
  // The box's OID in a file opened anew: the page's last text box.
  auto box = [&](const std::string& pdf) { return LastTextOid(RunEditPage(pdf).results); };
  // Typed after the text (position 0 is its end as it reads): kitab with
  // kasra on its kaf, then dubb with damma on its dal.
  auto type = [&](const std::string& from, const std::string& to, const std::u16string& text) {
    const std::string oid = box(from);
    ASSERT_FALSE(oid.empty()) << from;
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" + utf8(text) + "</Text></Command>"
        "<Command Name=\"SavePDF\"><File>" + to + "</File></Command>",
        from));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_NE(ChildText(r[2], "Status"), "Failed") << run.results;
    EXPECT_EQ(run.results.find("not available"), std::string::npos) << run.results;
  };
  type(placed, typed, u" \u0643\u0650\u062A\u0627\u0628");
  type(typed, again, u" \u062F\u064F\u0628");
  const std::u16string whole = first + u" \u0643\u0650\u062A\u0627\u0628 \u062F\u064F\u0628";
  for (const std::string& pdf : {placed, typed, again}) {
    SCOPED_TRACE(pdf);
    ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'").c_str()), 0);
    std::ifstream in(qdf, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each string the page shows and where it starts: a vowel sign that
    // ends its string takes no room, so the string after it as shown starts
    // where it does.
    static const std::regex kPlaced("([0-9.]+) ([0-9.]+) Tm[^<]*<([0-9a-f]+)>");
    std::vector<std::pair<double, std::string>> strings;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), kPlaced); it != std::sregex_iterator(); ++it) {
      strings.emplace_back(std::stod((*it)[1].str()), (*it)[3].str());
    }
    size_t signs = 0;
    for (size_t k = 0; k < strings.size(); ++k) {
      const std::string& hex = strings[k].second;
      for (size_t at = 0; at + 4 <= hex.size(); at += 4) {
        const unsigned code = unsigned(std::stoul(hex.substr(at, 4), nullptr, 16));
        if (code < 0x064B || code > 0x0652) continue;
        ++signs;
        if (at == 0 && at + 4 == hex.size() && k + 1 < strings.size()) {
          EXPECT_NEAR(strings[k + 1].first, strings[k].first, 0.01) << std::hex << code;
        }
      }
    }
    EXPECT_EQ(signs, pdf == placed ? 2u : pdf == typed ? 3u : 4u);
  }
  const std::string text = test::PdfText(again, 1, 1);
  EXPECT_NE(text.find(utf8(whole)), std::string::npos) << text;
  Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", again));
  std::ifstream x(xliff, std::ios::binary);
  const std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
  // The export's source without its style marks.
  const std::string bare = std::regex_replace(xlf, std::regex("<g [^>]*>|</g>"), "");
  EXPECT_NE(bare.find("<source>" + utf8(whole)), std::string::npos) << xlf;
  for (const std::string& f : {placed, typed, again, qdf, xliff}) std::remove(f.c_str());
}

// Text placed, then typed into after Edit Page in the same run, is written
// once: Edit Page made a second box from the placed box's own characters,
// over the first, and once the typing changed the first both were saved,
// the placed word read twice. Each word once in the saved page, by
// pdftotext (the content's text) and by the engine opening it again, and
// drawn where pdftotext finds it.
TEST_F(TextCommandsTest, TextPlacedThenTypedIntoInOneRunIsWrittenOnce) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
  };
  const std::string dir = TempPath("placed_typed");
  const std::string saved = dir + ".pdf", xliff = dir + ".xlf";
  // Typed at position 0: the end of an Arabic word as it reads, the start
  // of an English one.
  const struct {
    const char* what;
    std::u16string placed, typed, whole;
  } cases[] = {
      {"Arabic", u"\u0633\u0645\u0643", u"\u0628\u064A\u062A", u"\u0633\u0645\u0643\u0628\u064A\u062A"},
      {"English", u"fish", u"house", u"housefish"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
        "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
        "<Contents>" + utf8(c.placed) + "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>",
        ServerData("two_pages.pdf")));
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (ChildText(r[1], "Status") == "Failed") GTEST_SKIP() << "no DejaVuSans: " << run.results;
    ezxml_t placed_box = ezxml_child(r[1], "Object");
    ASSERT_TRUE(placed_box) << run.results;
    const std::string oid = ezxml_attr(placed_box, "OID");
    // The page's boxes as Edit Page lists them: the placed one, and none
    // other where it stands (its left edge).
    size_t at_placed = 0;
    for (ezxml_t o : PageObjects(r[2])) {
      ezxml_t tl = ezxml_child(ezxml_child(o, "Quad"), "Point");
      if (AttrIs(o, "Subtype", "Text") && tl && std::string(ezxml_attr(tl, "X")) == "100") ++at_placed;
    }
    EXPECT_EQ(at_placed, 1u) << run.results;
    const auto [typed, typed_root, t] = RunParsed(Commands(
        "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
        "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
        "<Contents>" + utf8(c.placed) + "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" + utf8(c.typed) + "</Text></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        ServerData("two_pages.pdf")));
    ASSERT_EQ(t.size(), 5u) << typed.results;
    EXPECT_EQ(Statuses(t[3]), std::vector<std::string>{"OK"}) << typed.results;
    const std::string text = test::PdfText(saved, 1, 1);
    EXPECT_EQ(count(text, utf8(c.whole)), 1u) << text;
    EXPECT_EQ(count(text, utf8(c.placed)), 1u) << text;
    Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", saved));
    std::ifstream x(xliff, std::ios::binary);
    const std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
    std::string sources;
    static const std::regex kSource("<source>([\\s\\S]*?)</source>");
    const std::string bare = std::regex_replace(xlf, std::regex("<g [^>]*>|</g>"), "");
    for (auto it = std::sregex_iterator(bare.begin(), bare.end(), kSource); it != std::sregex_iterator(); ++it) {
      sources += (*it)[1].str() + "\n";
    }
    EXPECT_EQ(count(sources, utf8(c.whole)), 1u) << xlf;
    EXPECT_EQ(count(sources, utf8(c.placed)), 1u) << xlf;
    // Drawn within the box pdftotext reads the word in (its letters as
    // drawn, from the left).
    const std::string drawn = utf8(std::u16string(c.placed.rbegin(), c.placed.rend()));
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_GT(page.width, 0);
    bool found = false;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.page != 0 || (w.text.find(utf8(c.placed)) == std::string::npos && w.text.find(drawn) == std::string::npos))
        continue;
      found = true;
      size_t dark = 0;
      for (int y = int(w.yMin) + 1; y < int(w.yMax); ++y) {
        for (int xx = int(w.xMin) + 1; xx < int(w.xMax); ++xx) dark += page.At(xx, y)[0] < 128 ? 1 : 0;
      }
      EXPECT_GT(dark, 20u) << w.text;
    }
    EXPECT_TRUE(found) << text;
    std::remove(saved.c_str());
    std::remove(xliff.c_str());
  }
}

// A word of placed text replaced in the same run goes out of the page:
// the replace's edit made a second box from the placed box's characters
// and wrote the old word on beside the new one.
TEST_F(TextCommandsTest, PlacedTextReplacedInTheSameRunLeavesNoOldWord) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string saved = TempPath("placed_replaced.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>fish and chips</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
      "<Command Name=\"Replace Text\"><Replace><From><Text>chips</Text></From><To><Text>many more peas</Text></To>"
      "</Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(r.size(), 4u) << run.results;
  if (ChildText(r[1], "Status") == "Failed") GTEST_SKIP() << "no DejaVuSans: " << run.results;
  EXPECT_EQ(ChildText(r[2], "Replaced"), "1") << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::string text = test::PdfText(saved, 1, 1);
  EXPECT_NE(text.find("fish and many more peas"), std::string::npos) << text;
  EXPECT_EQ(text.find("chips"), std::string::npos) << text;
  std::remove(saved.c_str());
}

// A lam-alef glyph of a saved subset that holds it in its isolated form
// alone: a letter typed before it calls for its final form, which the
// subset lacks. The glyph keeps its form, and the result says the letters
// are not joined (it said OK). Typed after it, the glyph keeps the form it
// needs, under no such warning.
TEST_F(TextCommandsTest, LamAlefOfASubsetWithoutTheFormALetterTypedBeforeNeedsIsWarnedOf) {
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp(
      "lam_alef_subset.pdf", IdentityLettersPagePdf("BT /F1 14 Tf 100 700 Td <0100> Tj ET\n", {0xFEFB}, "700"));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string seen = yzvUtf16ToUtf8(u"\u0633", 1);
  const struct {
    const char* what;
    const char* pos;
    bool warned;
  } cases[] = {{"typed before it", "1", true}, {"typed after it", "0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + c.pos +
                                                       "\"><Text>" + seen + "</Text></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_NE(ChildText(r[2], "Status"), "Failed") << run.results;
    EXPECT_EQ(run.results.find("Arabic letters are not joined") != std::string::npos, c.warned) << run.results;
  }
}

// Lam with a vowel sign over it before alef is drawn as the ligature's one
// glyph with the sign, in the form the letter before calls for, and reads
// back as the three letters in their order, in the run that set it and from
// the saved file: the two glyphs read by the ActualText written around them
// (lam, sign, alef), not by their own maps (lam, alef, then the sign).
TEST_F(TextCommandsTest, LamWithAVowelSignBeforeAlefIsDrawnAsTheLigatureAndTheSign) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string dir = TempPath("lam_sign_alef");
  const std::string saved = dir + ".pdf", qdf = dir + ".qdf.pdf", xliff = dir + ".xlf";
  const std::u16string text = u"\u0644\u064E\u0627 \u0633\u0644\u0650\u0627";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>" + utf8(text) + "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>"
      "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(r.size(), 4u) << run.results;
  if (ChildText(r[1], "Status") == "Failed") GTEST_SKIP() << "no DejaVuSans: " << run.results;
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + saved + "' '" + qdf + "'").c_str()), 0);
  std::ifstream in(qdf, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<unsigned, size_t> shown;
  static const std::regex kShown("<([0-9a-f]+)> Tj|\\[<([0-9a-f]+)>");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), kShown); it != std::sregex_iterator(); ++it) {
    const std::string hex = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    for (size_t k = 0; k + 4 <= hex.size(); k += 4) ++shown[unsigned(std::stoul(hex.substr(k, 4), nullptr, 16))];
  }
  // The isolated ligature after a space, the final one after seen; each
  // sign once; no lam nor alef drawn apart.
  EXPECT_EQ(shown[0xFEFB], 1u);
  EXPECT_EQ(shown[0xFEFC], 1u);
  EXPECT_EQ(shown[0x064E], 1u);
  EXPECT_EQ(shown[0x0650], 1u);
  for (unsigned apart : {0x0644u, 0xFEDDu, 0xFEDEu, 0xFEDFu, 0xFEE0u, 0x0627u, 0xFE8Du, 0xFE8Eu}) {
    EXPECT_EQ(shown[apart], 0u) << std::hex << apart;
  }
  // Read back as written, in this run and from the saved file.
  std::ifstream x(xliff, std::ios::binary);
  const std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::regex_replace(xlf, std::regex("<g [^>]*>|</g>"), "").find("<source>" + utf8(text)), std::string::npos)
      << xlf;
  std::remove(xliff.c_str());
  Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", saved));
  std::ifstream y(xliff, std::ios::binary);
  const std::string again((std::istreambuf_iterator<char>(y)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::regex_replace(again, std::regex("<g [^>]*>|</g>"), "").find("<source>" + utf8(text)),
            std::string::npos)
      << again;
  // A word typed after them in the saved file, saved again: the ligatures
  // and their signs still read as written, the typed letters as typed.
  setBeginEditFunction(nullptr);
  const ServerRun edit = RunEditPage(saved);
  const std::string oid = LastTextOid(edit.results);
  ASSERT_FALSE(oid.empty()) << edit.results;
  const std::string typed = dir + "_typed.pdf";
  const ServerRun type = Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" + utf8(u" \u0628\u064E\u062A") +
          "</Text></Command><Command Name=\"SavePDF\"><File>" + typed + "</File></Command>",
      saved));
  EXPECT_NE(type.results.find("<Status>OK</Status>"), std::string::npos) << type.results;
  std::remove(xliff.c_str());
  Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", typed));
  std::ifstream z(xliff, std::ios::binary);
  const std::string third((std::istreambuf_iterator<char>(z)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::regex_replace(third, std::regex("<g [^>]*>|</g>"), "")
                .find("<source>" + utf8(text + u" \u0628\u064E\u062A")),
            std::string::npos)
      << third;
  for (const std::string& f : {saved, typed, qdf, xliff}) std::remove(f.c_str());
}

// A word replaced in a file the engine set Arabic text in before: the
// letters its font lacks go in a fallback font and take their joined
// forms there, and only those the file's font shows as letters go back to
// it. A joined alef drawn by its presentation form (which the file's
// subset holds for the text set before, and reads as itself) went back as
// that form and read back as U+FE8E, not as the alef.
TEST_F(TextCommandsTest, ReplacedArabicLettersReadBackAsTheLettersInAFileSetBefore) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string dir = TempPath("replaced_arabic");
  const std::string placed = dir + ".pdf", replaced = dir + "_replaced.pdf", xliff = dir + ".xlf";
  const auto [place, place_root, p] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>" + utf8(u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u064A\u0627 \u0635\u062F\u064A\u0642\u064A") +
          "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
          "<Command Name=\"SavePDF\"><File>" + placed + "</File></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(p.size(), 3u) << place.results;
  if (Statuses(p[1]) != std::vector<std::string>{"OK"}) GTEST_SKIP() << "no DejaVuSans: " << place.results;
  struct Case {
    const char* what;
    std::u16string with;
  } cases[] = {
      {"kitab", u"\u0643\u062A\u0627\u0628"},
      {"kitab with its vowel signs", u"\u0643\u0650\u062A\u064E\u0627\u0628\u064F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>" +
                                                       utf8(u"\u0639\u0644\u064A\u0643\u0645") + "</Text></From><To><Text>" +
                                                       utf8(c.with) + "</Text></To></Replace></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + replaced + "</File></Command>"
                                                       "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>",
                                                   placed));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
    const std::string text = test::PdfText(replaced, 1, 1);
    EXPECT_NE(text.find(utf8(c.with)), std::string::npos) << text;
    std::ifstream x(xliff, std::ios::binary);
    const std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
    const std::string bare = std::regex_replace(xlf, std::regex("<g [^>]*>|</g>"), "");
    EXPECT_NE(bare.find(utf8(c.with) + " " + utf8(u"\u064A\u0627")), std::string::npos) << xlf;
    std::remove(replaced.c_str());
    std::remove(xliff.c_str());
  }
  std::remove(placed.c_str());
}

// Lam and alef set as one glyph read as the two letters in the run that
// set them too, before any save gives the glyph its text map: the export
// read the font's code as the ligature's presentation form.
TEST_F(TextCommandsTest, LamAlefReadsAsItsLettersInTheRunThatSetIt) {
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string xliff = TempPath("lam_alef_in_run.xlf");
  // salam, la, ala with hamza: the final form, the isolated one, and another alef.
  const std::u16string text = u"\u0633\u0644\u0627\u0645 \u0644\u0627 \u0639\u0644\u0623";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
      "<Rect><Left>100</Left><Top>400</Top><Right>500</Right><Bottom>300</Bottom></Rect>"
      "<Contents>" + utf8(text) + "</Contents><FontName>DejaVuSans</FontName><Size>12</Size></Command>"
      "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>",
      ServerData("two_pages.pdf")));
  ASSERT_EQ(r.size(), 3u) << run.results;
  if (Statuses(r[1]) != std::vector<std::string>{"OK"}) GTEST_SKIP() << "no DejaVuSans: " << run.results;
  std::ifstream x(xliff, std::ios::binary);
  const std::string xlf((std::istreambuf_iterator<char>(x)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::regex_replace(xlf, std::regex("<g [^>]*>|</g>"), "").find("<source>" + utf8(text) + "</source>"),
            std::string::npos)
      << xlf;
  std::remove(xliff.c_str());
}

// What a command writes on its output, whatever its status.

// A paragraph made synthetic bold (its face has no bold to be had), saved,
// then opened, set at another size and saved again three times, synthetic-
// bold detection off: each file reads back as the bold text it was written
// as. No glyph prints over another, each word reads once, and the page's
// marks do not grow from one save to the next.
TEST_F(TextCommandsTest, ASavedSyntheticBoldParagraphReadsBackAsItsBoldTextAndEditsAgain) {
  if (!ToolAvailable("pdftotext") || !ToolAvailable("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 520";
  const std::string in = test::WriteTemp(
      "synthetic_bold.pdf",
      test::OnePagePdf("BT /F1 12 Tf 72 700 Td (alpha bravo charlie delta) Tj ET\n"
                       "BT /F1 12 Tf 72 685.6 Td (echo foxtrot golf hotel) Tj ET\n",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfChancery-MediumItalic /FirstChar 32 /LastChar 126 "
                       "/Widths [" + widths + " ] /Encoding /WinAnsiEncoding >>"));
  const std::vector<std::string> want{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
  const std::string all = "Pos=\"0\" GlyphCount=\"400\"";
  auto saved_as = [](int round) {
    return TempPath("synthetic_bold_") + std::to_string(round) + ".pdf";
  };
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  {
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Bold\" OID=\"" + oid + "\" " + all + ">true</Command>"
                                                   "<Command Name=\"SavePDF\"><File>" + saved_as(0) + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    ASSERT_EQ(ChildText(r[2], "SyntheticBold"), "true") << run.results;
  }
  // The content's marks and text objects.
  struct Counts {
    int bdc, emc, bt, et;
  };
  auto counts = [](const std::string& file) {
    const std::string content = ShellOutput("qpdf --qdf --object-streams=disable '" + file + "' -");
    auto count = [&](const std::string& op) {
      int n = 0;
      for (size_t at = content.find(op); at != std::string::npos; at = content.find(op, at + 1)) {
        const char after = at + op.size() < content.size() ? content[at + op.size()] : '\n';
        const char before = at > 0 ? content[at - 1] : '\n';
        if (std::isspace(static_cast<unsigned char>(after)) && std::isspace(static_cast<unsigned char>(before))) ++n;
      }
      return n;
    };
    return Counts{count("BDC"), count("EMC"), count("BT"), count("ET")};
  };
  auto check = [&](const std::string& file) {
    // The glyphs pdftotext finds (a synthetic-bold word is a row of them,
    // each copy over its glyph taken for the glyph): each letter once, none
    // over another.
    const std::vector<test::WordBox> boxes = test::PdfWordBoxes(file);
    std::string letters, joined;
    for (const test::WordBox& w : boxes) letters += w.text;
    for (const std::string& w : want) joined += w;
    EXPECT_EQ(letters, joined);
    for (size_t a = 0; a < boxes.size(); ++a) {
      for (size_t b = a + 1; b < boxes.size(); ++b) {
        const double w = std::min(boxes[a].xMax, boxes[b].xMax) - std::max(boxes[a].xMin, boxes[b].xMin);
        const double h = std::min(boxes[a].yMax, boxes[b].yMax) - std::max(boxes[a].yMin, boxes[b].yMin);
        const double smaller = std::min((boxes[a].xMax - boxes[a].xMin) * (boxes[a].yMax - boxes[a].yMin),
                                        (boxes[b].xMax - boxes[b].xMin) * (boxes[b].yMax - boxes[b].yMin));
        EXPECT_FALSE(w > 0 && h > 0 && w * h > 0.3 * smaller) << boxes[a].text << " over " << boxes[b].text;
      }
    }
    // A reader that takes every glyph as text reads each word once.
    std::string raw = ShellOutput("pdftotext -raw -q '" + file + "' -");
    for (char& c : raw) {
      if (c == '\n' || c == '\f') c = ' ';
    }
    std::istringstream split(raw);
    const std::vector<std::string> read{std::istream_iterator<std::string>(split), std::istream_iterator<std::string>()};
    EXPECT_EQ(read, want);
  };
  check(saved_as(0));
  const char* sizes[] = {"14", "12", "14"};
  std::vector<Counts> seen{counts(saved_as(0))};
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string from = saved_as(round - 1), to = saved_as(round);
    const std::string box = FirstTextBoxOid(from);
    ASSERT_FALSE(box.empty());
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                       "<Command Name=\"Set Font Size\" OID=\"" + box + "\" " + all + "><FontSize>" +
                                           sizes[round - 1] + "</FontSize></Command>"
                                           "<Command Name=\"SavePDF\"><File>" + to + "</File><NoEdit/></Command>",
                                       from));
    ASSERT_EQ(run.status, 0);
    check(to);
    seen.push_back(counts(to));
    const Counts& now = seen.back();
    EXPECT_EQ(now.bdc, now.emc);
    EXPECT_EQ(now.bt, now.et);
    // One span per bold character, whatever the saves before.
    EXPECT_EQ(now.bdc, seen[0].bdc);
  }
  for (int round = 0; round <= 3; ++round) std::remove(saved_as(round).c_str());
  std::remove(in.c_str());
}

// The page drawn at 150 dpi as rows of RGB pixels; empty when it cannot be
// drawn.
struct Drawn {
  int width = 0, height = 0;
  std::string rgb;
  int Count(const std::function<bool(int, int, int)>& is) const {
    int n = 0;
    for (size_t at = 0; at + 2 < rgb.size(); at += 3) {
      n += is(static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
              static_cast<unsigned char>(rgb[at + 2]));
    }
    return n;
  }
};
Drawn DrawAt150(const std::string& pdf) {
  Drawn d;
  const std::string base = pdf + ".150";
  if (std::system(("pdftoppm -q -r 150 -singlefile " + test::ShellQuote(pdf) + " " + test::ShellQuote(base)).c_str()) != 0) {
    return d;
  }
  const std::string image = test::ReadAll(base + ".ppm");
  std::remove((base + ".ppm").c_str());
  int max = 0, used = 0;
  if (std::sscanf(image.c_str(), "P6 %d %d %d%n", &d.width, &d.height, &max, &used) != 3) return Drawn{};
  d.rgb = image.substr(size_t(used) + 1);
  if (d.rgb.size() != size_t(d.width) * size_t(d.height) * 3) return Drawn{};
  return d;
}

// A word in each text render mode, in a face with no bold to be had, set
// bold (drawn synthetic), saved and opened again in a new run: it reads back
// bold, once, and a second Set Bold finds it done; set regular it reads
// back regular. Text that clips keeps the clip of its glyphs: a fill drawn
// after it covers what the word covered before, not the bold's wider shape,
// while the weight is still drawn where the text paints.
TEST_F(TextCommandsTest, SyntheticBoldReadsBackInEveryRenderModeAndClippingTextKeepsItsClip) {
  if (!ToolAvailable("pdftoppm") || !ToolAvailable("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  const std::string word = "Hilt";
  const std::string count = "Pos=\"0\" GlyphCount=\"" + std::to_string(word.size()) + "\"";
  auto file = [](const std::string& name) { return TempPath(name); };
  // The bold weight of each character the query reports, as "count:value" runs.
  auto bold_of = [](ezxml_t result) {
    std::string runs;
    for (ezxml_t k = ezxml_child(result, "Key"); k; k = k->next) {
      runs += std::string(runs.empty() ? "" : " ") + ezxml_attr(k, "GlyphCount") + ":" + k->txt;
    }
    return runs;
  };
  const std::string all_bold = std::to_string(word.size()) + ":true";
  const std::string all_regular = std::to_string(word.size()) + ":false";
  // The empty-ActualText spans a file's content holds: one per bold letter.
  auto silent_spans = [](const std::string& pdf) {
    const std::string content = ShellOutput("qpdf --qdf --object-streams=disable " + test::ShellQuote(pdf) + " -");
    int n = 0;
    for (size_t at = content.find("/ActualText()"); at != std::string::npos; at = content.find("/ActualText()", at + 1)) ++n;
    return n;
  };
  // The letters of the text box as the engine reads it.
  auto letters_of = [](ezxml_t result) {
    std::string read;
    for (ezxml_t line = ezxml_child(ezxml_child(result, "TextBox"), "Line"); line; line = line->next) {
      for (ezxml_t uc = ezxml_child(line, "UC"); uc; uc = uc->next) {
        const int code = std::atoi(uc->txt);
        if (code > 32) read += char(code);
      }
    }
    return read;
  };
  auto is_green = [](int r, int g, int b) { return g > 100 && r < 80 && b < 80; };
  auto is_red = [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; };
  auto is_blue = [](int r, int g, int b) { return b > 150 && r < 80 && g < 80; };
  setBeginEditFunction(nullptr);
  for (int mode = 0; mode <= 7; ++mode) {
    SCOPED_TRACE("render mode " + std::to_string(mode));
    // Red fill and blue stroke for the text; for clipping text, a green
    // fill over the word drawn under its clip.
    const std::string after = mode >= 4 ? " 0 0.6 0 rg 60 600 400 150 re f" : "";
    const std::string in = test::WriteTemp(
        "bold_mode" + std::to_string(mode) + ".pdf",
        test::OnePagePdf("q 0.8 0 0 rg 0 0 1 RG 3 w BT /F1 72 Tf " + std::to_string(mode) + " Tr 72 650 Td (" +
                         word + ") Tj ET" + after + " Q\n",
                         "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfChancery-MediumItalic /FirstChar 32 "
                         "/LastChar 126 /Widths [" + widths + " ] /Encoding /WinAnsiEncoding >>"));
    const std::string saved = file("bold_mode_saved.pdf"), regular = file("bold_mode_regular.pdf");
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    {
      const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                     "<Command Name=\"Set Bold\" OID=\"" + oid + "\" " + count + ">true</Command>"
                                                     "<Command Name=\"Get Text Attribs\" OID=\"" + oid + "\" " + count +
                                                         "><Key Name=\"Bold\"/></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                     in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 5u) << run.results;
      ASSERT_EQ(ChildText(r[2], "SyntheticBold"), "true") << run.results;
      EXPECT_EQ(bold_of(r[3]), all_bold) << run.results;
    }
    EXPECT_EQ(silent_spans(saved), int(word.size()));
    {
      // A new run over the saved file: the weight is read back, each letter
      // once, and setting bold again adds none.
      const std::string box = FirstTextBoxOid(saved);
      ASSERT_FALSE(box.empty());
      const std::string again = file("bold_mode_again.pdf");
      const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                     "<Command Name=\"Dump Text Box\" OID=\"" + box + "\"/>"
                                                     "<Command Name=\"Get Text Attribs\" OID=\"" + box + "\" " + count +
                                                         "><Key Name=\"Bold\"/></Command>"
                                                     "<Command Name=\"Set Bold\" OID=\"" + box + "\" " + count + ">true</Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + again + "</File><NoEdit/></Command>",
                                                     saved));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 6u) << run.results;
      EXPECT_EQ(letters_of(r[2]), word) << run.results;
      EXPECT_EQ(bold_of(r[3]), all_bold) << run.results;
      EXPECT_EQ(silent_spans(again), int(word.size()));
      std::remove(again.c_str());
    }
    {
      // Set regular there, saved and opened again, it reads back regular.
      const std::string box = FirstTextBoxOid(saved);
      ASSERT_FALSE(box.empty());
      const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                     "<Command Name=\"Set Bold\" OID=\"" + box + "\" " + count + ">false</Command>"
                                                     "<Command Name=\"Get Text Attribs\" OID=\"" + box + "\" " + count +
                                                         "><Key Name=\"Bold\"/></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + regular + "</File><NoEdit/></Command>",
                                                     saved));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 5u) << run.results;
      EXPECT_EQ(letters_of(r[2]), word) << run.results;
      EXPECT_EQ(bold_of(r[3]), all_regular) << run.results;
      EXPECT_EQ(silent_spans(regular), 0);
    }
    {
      const std::string box = FirstTextBoxOid(regular);
      ASSERT_FALSE(box.empty());
      const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                     "<Command Name=\"Dump Text Box\" OID=\"" + box + "\"/>"
                                                     "<Command Name=\"Get Text Attribs\" OID=\"" + box + "\" " + count +
                                                         "><Key Name=\"Bold\"/></Command>",
                                                     regular));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 4u) << run.results;
      EXPECT_EQ(letters_of(r[2]), word) << run.results;
      EXPECT_EQ(bold_of(r[3]), all_regular) << run.results;
    }
    const Drawn before = DrawAt150(in), bold = DrawAt150(saved);
    ASSERT_FALSE(before.rgb.empty());
    ASSERT_EQ(bold.rgb.size(), before.rgb.size());
    if (mode >= 4) {
      // The fill shows through the glyphs as before, pixel for pixel but for
      // their rounded edges, and nowhere the bold copies alone reach.
      const int green = before.Count(is_green);
      ASSERT_GT(green, 1000);
      int lost = 0, gained = 0;
      for (size_t at = 0; at + 2 < before.rgb.size(); at += 3) {
        auto px = [&](const Drawn& d, size_t k) { return static_cast<unsigned char>(d.rgb[at + k]); };
        const bool was = is_green(px(before, 0), px(before, 1), px(before, 2));
        const bool is = is_green(px(bold, 0), px(bold, 1), px(bold, 2));
        lost += was && !is;
        gained += is && !was;
      }
      EXPECT_LT(lost, green / 50) << green;
      EXPECT_LT(gained, green / 50) << green;
    }
    // Where the text paints, the weight shows: its fill (or the stroke
    // drawn over it) covers more than the regular word did, beside the clip
    // for clipping text.
    const int paint = mode % 4;
    if (paint == 0) {
      EXPECT_GT(bold.Count(is_red), before.Count(is_red) + 200);
    }
    if (paint == 1 || paint == 2) {
      EXPECT_GT(bold.Count(is_blue), before.Count(is_blue) + 200);
    }
    for (const std::string& f : {in, saved, regular}) std::remove(f.c_str());
  }
}

// A line set across glyph by glyph in a vertical font (Japan1 Latin glyphs
// in Identity-V at 10 points, each pen at the top centre of its glyph, "s"
// 5 wide, the others 10), "the cat sat" from (100, 700).
std::string VerticalLineAcrossPdf() {
  std::string content = "BT /F1 10 Tf 1 0 0 1 100 700 Tm ";
  for (const char* g : {"0055", "0049", "0046", "0001", "0044", "0042", "0055", "0001", "0054", "0042", "0055"}) {
    content += std::string("<") + g + "> Tj 10 0 Td ";
  }
  content += "ET";
  return test::OnePagePdf(content,
                          "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
                          "/DescendantFonts [6 0 R] >>",
                          "612 792",
                          {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry "
                           "(Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 /W [84 [500]] >>",
                           "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
                           "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

// Each string shown by a saved page: its font, codes, the origin of its
// text matrix (the size in the matrix, 1 in Tf), and whether a matrix was
// set for it.
struct ShownString {
  std::string font, codes;
  double x, y;
  bool own;
};
std::vector<ShownString> ShownStrings(const std::string& qdf) {
  std::vector<ShownString> shown;
  const std::regex op(R"(([-\d.]+) ([-\d.]+) Tm|(/\w+) [\d.]+ Tf|<([0-9a-fA-F]+)> ?Tj)");
  std::string font;
  double x = 0, y = 0;
  bool fresh = false;
  for (auto m = std::sregex_iterator(qdf.begin(), qdf.end(), op); m != std::sregex_iterator(); ++m) {
    if ((*m)[1].matched) {
      x = std::stod((*m)[1]);
      y = std::stod((*m)[2]);
      fresh = true;
    } else if ((*m)[3].matched) {
      font = (*m)[3];
    } else {
      shown.push_back({font, (*m)[4], x, y, fresh});
      fresh = false;
    }
  }
  return shown;
}

// The line above with "cat" replaced by a word of a letter the font lacks
// (Armenian Ayb), which goes in a horizontal fallback font. Found: the
// fallback letter stood on the vertical glyphs' pen height, 8.8 points
// (880/1000 of its size) over their baseline, printing over the line above;
// the vertical glyph after it was written with no matrix of its own, on
// from the fallback letter's pen by an adjustment that a vertical font
// takes down its column; and the new vertical glyphs after it were laid
// out as horizontal ones, each pen at its left edge, so that each hung half
// its width over the one before.
TEST_F(TextCommandsTest, AFallbackLetterInAVerticalLineAcrossStandsOnItsBaselineAndTheGlyphAfterKeepsItsPlace) {
  if (!ToolAvailable("qpdf") || !ToolAvailable("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  const std::string in = test::WriteTemp("vertical_across_fallback.pdf", VerticalLineAcrossPdf());
  const std::string saved = TempPath("vertical_across_fallback_saved.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>cat</Text></From><To><Text>"
                                     "c\xD4\xB1ts</Text></To></Replace></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("U+0531"), std::string::npos) << run.results;
  const std::string qdf = kyv::testing::RunCommand("qpdf --qdf --object-streams=disable '" + saved + "' -");
  const std::vector<ShownString> shown = ShownStrings(qdf);
  const auto ayb = std::find_if(shown.begin(), shown.end(), [](const ShownString& s) { return s.codes == "0531"; });
  ASSERT_NE(ayb, shown.end()) << qdf;
  const std::string vertical = shown.front().font;
  ASSERT_NE(ayb->font, vertical) << qdf;
  // On the line's baseline, 8.8 under its pens, starting where the "c"
  // before it (its pen at 140, 5 points right of its left edge) ends.
  EXPECT_TRUE(ayb->own) << qdf;
  EXPECT_NEAR(ayb->y, 691.2, 0.05) << qdf;
  EXPECT_NEAR(ayb->x, 145, 0.05) << qdf;
  // The glyphs of the vertical font keep their pens' height, each with a
  // matrix of its own: the "t" after the fallback letter half its width
  // (5) past the letter's end (the letter is 5 to 10 wide), the "s" after
  // it half of each one's width on.
  ASSERT_GE(shown.end() - ayb, 3) << qdf;
  EXPECT_EQ((ayb + 1)->codes, "0055") << qdf;
  EXPECT_EQ((ayb + 2)->codes, "0054") << qdf;
  EXPECT_GT((ayb + 1)->x, ayb->x + 5 + 5) << qdf;
  EXPECT_LT((ayb + 1)->x, ayb->x + 10 + 5) << qdf;
  EXPECT_NEAR((ayb + 2)->x - (ayb + 1)->x, 5 + 2.5, 0.05) << qdf;
  for (const ShownString& s : shown) {
    if (s.font != vertical) continue;
    SCOPED_TRACE(s.codes + " at " + std::to_string(s.x));
    EXPECT_NEAR(s.y, 700, 0.05);
    EXPECT_TRUE(s.own);
  }
  // As drawn at 150 dpi: the letter's ink lies between the line's baseline
  // and its pens, and none above the pens along the line.
  const Drawn d = DrawAt150(saved);
  ASSERT_GT(d.width, 0);
  auto ink = [&](double left, double bottom, double right, double top) {
    int n = 0;
    for (int py = int((792 - top) * 150 / 72); py < int((792 - bottom) * 150 / 72); ++py) {
      for (int px = int(left * 150 / 72); px < int(right * 150 / 72); ++px) {
        const size_t at = (size_t(py) * size_t(d.width) + size_t(px)) * 3;
        n += static_cast<unsigned char>(d.rgb[at + 1]) < 128 ? 1 : 0;
      }
    }
    return n;
  };
  EXPECT_GT(ink(ayb->x, 691, ayb->x + 6, 699.5), 10);
  EXPECT_EQ(ink(90, 700.5, 220, 715), 0);
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// The line above with "cat" set in a horizontal font: the word moves down
// to the line's baseline from the pens' height and left to where the "c"
// started (5 left of its pen), and the vertical space after it takes a
// matrix of its own half its width past the word. Found: the word stood at
// the "c"'s pen, 8.8 over the baseline, and the space went on from its pen.
TEST_F(TextCommandsTest, AWordOfAVerticalLineAcrossSetInAHorizontalFontMovesToItsBaseline) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string in = test::WriteTemp("vertical_across_set_font.pdf", VerticalLineAcrossPdf());
  const std::string saved = TempPath("vertical_across_set_font_saved.pdf");
  const ServerRun first = RunEditPage(in);
  const std::string oid = FirstTextOid(first.results);
  ASSERT_FALSE(oid.empty()) << first.results;
  const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                     "<Command Name=\"Set Font\" OID=\"" + oid + "\" Pos=\"4\" GlyphCount=\"3\">"
                                     "<FontName>DejaVuSans</FontName></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string qdf = kyv::testing::RunCommand("qpdf --qdf --object-streams=disable '" + saved + "' -");
  const std::vector<ShownString> shown = ShownStrings(qdf);
  ASSERT_FALSE(shown.empty()) << qdf;
  const std::string vertical = shown.front().font;
  const auto word = std::find_if(shown.begin(), shown.end(), [&](const ShownString& s) { return s.font != vertical; });
  ASSERT_NE(word, shown.end()) << qdf;
  EXPECT_NEAR(word->y, 691.2, 0.05) << qdf;
  EXPECT_NEAR(word->x, 135, 0.05) << qdf;
  ASSERT_NE(word + 1, shown.end()) << qdf;
  EXPECT_EQ((word + 1)->font, vertical) << qdf;
  EXPECT_TRUE((word + 1)->own) << qdf;
  EXPECT_NEAR((word + 1)->y, 700, 0.05) << qdf;
  // The word is three letters, some 12 to 20 wide.
  EXPECT_GT((word + 1)->x, word->x + 12 + 5) << qdf;
  EXPECT_LT((word + 1)->x, word->x + 20 + 5) << qdf;
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A bold word of clipping text as files were saved before its copies left
// the clip alone (the copies clip too) still reads back bold, each letter
// once, and set regular it is saved with no copies.
TEST_F(TextCommandsTest, ABoldClippingWordWhoseCopiesClipTooReadsBackBold) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  // At 72 points the copies stand 1.44 back and ahead: 560 thousandths
  // take the pen from the first copy's end to the second's start.
  std::string shown;
  float x = 72;
  for (const char* letter : {"H", "i"}) {
    const std::string at = std::to_string(x), back = std::to_string(x - 1.44f);
    shown += "72 0 0 72 " + at + " 650 Tm (" + letter + ") Tj /Span <</ActualText()>> BDC 72 0 0 72 " + back +
             " 650 Tm [(" + letter + ") 560 (" + letter + ")] TJ EMC ";
    x += 43.2f;
  }
  const std::string in = test::WriteTemp(
      "bold_clip_before.pdf",
      test::OnePagePdf("q 0.8 0 0 rg BT /F1 1 Tf 4 Tr " + shown + "ET 0 0.6 0 rg 60 600 400 150 re f Q\n",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfChancery-MediumItalic /FirstChar 32 "
                       "/LastChar 126 /Widths [" + widths + " ] /Encoding /WinAnsiEncoding >>"));
  const std::string regular = TempPath("bold_clip_regular.pdf");
  setBeginEditFunction(nullptr);
  const std::string box = FirstTextBoxOid(in);
  ASSERT_FALSE(box.empty());
  const std::string range = "OID=\"" + box + "\" Pos=\"0\" GlyphCount=\"2\"";
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                 "<Command Name=\"Get Text Attribs\" " + range + "><Key Name=\"Bold\"/></Command>"
                                                 "<Command Name=\"Set Bold\" " + range + ">false</Command>"
                                                 "<Command Name=\"SavePDF\"><File>" + regular + "</File><NoEdit/></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  ezxml_t key = ezxml_child(r[2], "Key");
  ASSERT_TRUE(key) << run.results;
  EXPECT_STREQ(ezxml_attr(key, "GlyphCount"), "2") << run.results;
  EXPECT_STREQ(key->txt, "true") << run.results;
  std::string read;
  for (ezxml_t line = ezxml_child(ezxml_child(r[3], "TextBox"), "Line"); line; line = line->next) {
    for (ezxml_t uc = ezxml_child(line, "UC"); uc; uc = uc->next) {
      if (std::atoi(uc->txt) > 32) read += char(std::atoi(uc->txt));
    }
  }
  EXPECT_EQ(read, "Hi") << run.results;
  const std::string content = ShellOutput("qpdf --qdf --object-streams=disable " + test::ShellQuote(regular) + " -");
  EXPECT_EQ(content.find("/ActualText()"), std::string::npos) << content;
  std::remove(in.c_str());
  std::remove(regular.c_str());
}

TEST_F(TextCommandsTest, PlaceTextPutsANewTextBoxOnThePage) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string saved = TempPath("placed.pdf");
  const std::string rect = "<Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom></Rect>";
  const std::string font = "<FontName>LiberationSerif</FontName><Size>14</Size>";
  const auto [run, root, r] = RunParsed(Commands(
      // The document's subset of the font has these letters, not a capital P:
      // the installed face of the font sets it.
      "<Command Name=\"Place Text\"><EndPage>1</EndPage>" + rect + "<String>stone garden</String>" + font + "</Command>"
      "<Command Name=\"Place Text\"><StartPage>2</StartPage>" + rect + "<String>Pages</String>" + font + "</Command>"
      "<Command Name=\"Place Text\" OID=\"A-B\">" + rect + "<String>x</String>" + font + "</Command>"
      "<Command Name=\"Place Text\"><String>x</String>" + font + "</Command>"
      "<Command Name=\"Place Text\">" + rect + font + "</Command>"
      "<Command Name=\"Place Text\">" + rect + "<String>x</String><Size>14</Size></Command>"
      "<Command Name=\"Place Text\">" + rect + "<String>x</String><FontName>LiberationSerif</FontName></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"});
  EXPECT_STREQ(ezxml_attr(ezxml_child(r[1], "Object"), "Subtype"), "Text");
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"Error:24"});
  EXPECT_EQ(Statuses(r[4]), std::vector<std::string>{"Error:34"});
  EXPECT_EQ(Statuses(r[5]), std::vector<std::string>{"Error:11"});
  EXPECT_EQ(Statuses(r[6]), std::vector<std::string>{"Error:11"});
  EXPECT_EQ(Statuses(r[7]), std::vector<std::string>{"Error:11"});
  EXPECT_EQ(Statuses(r[8]), std::vector<std::string>{"OK"});
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string out = TempPath("placed.txt");
  ASSERT_EQ(std::system(("pdftotext '" + saved + "' '" + out + "'").c_str()), 0);
  const std::string words = Words(ReadAll(out));
  EXPECT_NE(words.find("stone garden"), std::string::npos) << words;
  EXPECT_NE(words.find("Pages"), std::string::npos) << words;
  EXPECT_NE(words.find("The silver river runs past the stone window of the garden."), std::string::npos);
}

// Text placed past an edge of its page is not shown there, and the result
// says so, naming the box; a box placed wholly off the page said OK.
TEST_F(TextCommandsTest, PlacedTextPastThePagesEdgeIsAWarningNamingTheBox) {
  const std::string doc = ServerData("two_pages.pdf");
  const std::string font = "<FontName>LiberationSerif</FontName><Size>14</Size>";
  auto rect = [](int left, int top, int right, int bottom) {
    return "<Rect><Left>" + std::to_string(left) + "</Left><Top>" + std::to_string(top) + "</Top><Right>" +
           std::to_string(right) + "</Right><Bottom>" + std::to_string(bottom) + "</Bottom></Rect>";
  };
  const struct {
    const char* name;
    std::string rect;
    const char* text;
    std::string detail;  // the warning's text after the box's OID; empty for OK
  } cases[] = {
      {"on the page", rect(72, 300, 400, 200), "stone garden", ""},
      {"above the page", rect(72, 900, 400, 850), "stone garden", " lies outside page 1 and is not shown"},
      {"left of the page", rect(-400, 300, -72, 200), "stone garden", " lies outside page 1 and is not shown"},
      {"at a point near the right edge", "<Rect><Left>500</Left><Top>300</Top></Rect>",
       "stone garden by the silver river", "reaches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Place Text\"><EndPage>1</EndPage>" + c.rect + "<String>" + c.text + "</String>" + font +
            "</Command>",
        doc));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 2u) << run.results;
    const char* oid = ezxml_attr(ezxml_child(r[1], "Object"), "OID");
    ASSERT_NE(oid, nullptr) << run.results;
    if (c.detail.empty()) {
      EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"Warning:1"}) << run.results;
    const std::string detail = ChildText(r[1], "Detail");
    if (c.detail == "reaches") {
      EXPECT_EQ(detail.rfind("Off page: the text of the text box " + std::string(oid) + " reaches ", 0), 0u) << detail;
      EXPECT_NE(detail.find(" points past the edge of page 1 and is not shown there"), std::string::npos) << detail;
    } else {
      EXPECT_EQ(detail, "Off page: the text box " + std::string(oid) + c.detail);
    }
  }
}

// Text placed at a point (a "Rect" of its corner alone) stands on it and
// runs from it as it is aligned: to the right, both ways or to the left,
// shown whole, and the answer says so. Read as a rectangle of no extent, it was set in a box of
// none, answered as held out of sight though the page showed it, and
// centred or right-aligned text ran from the point all the same.
TEST_F(TextCommandsTest, PlaceTextAtAPointRunsFromItAsItIsAligned) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("point_text.pdf", TwoBoxesOverAFooterPdf(700, 60));
  const struct {
    const char* align;
    double first_left, last_right;  // where the words start and end, NaN for either
  } cases[] = {{"Left", 300, NAN}, {"Center", NAN, NAN}, {"Right", NAN, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    const std::string saved = TempPath("point_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        std::string("<Command Name=\"Place Text\"><Rect><Left>300</Left><Top>300</Top></Rect>"
                    "<String>kilo lima mike</String><FontName>Helvetica</FontName><Size>12</Size><Align>") +
            c.align + "</Align></Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
    test::WordBox kilo{}, mike{};
    for (const test::WordBox& w : words) {
      if (w.text == "kilo") kilo = w;
      if (w.text == "mike") mike = w;
    }
    ASSERT_FALSE(kilo.text.empty());
    ASSERT_FALSE(mike.text.empty());
    EXPECT_NEAR(kilo.yMax, mike.yMax, 0.5);
    // On the point: the baseline at it, the letters over it (pdftotext's
    // box takes in the font's descent under the baseline).
    EXPECT_LT(kilo.yMin, 792 - 300 - 6);
    EXPECT_GT(kilo.yMax, 792 - 300);
    EXPECT_LT(kilo.yMax, 792 - 300 + 4);
    if (!std::isnan(c.first_left)) {
      EXPECT_NEAR(kilo.xMin, c.first_left, 0.5);
    }
    if (!std::isnan(c.last_right)) {
      EXPECT_NEAR(mike.xMax, c.last_right, 0.5);
    }
    if (std::isnan(c.first_left) && std::isnan(c.last_right)) {
      EXPECT_NEAR((kilo.xMin + mike.xMax) / 2, 300, 0.5);
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// Place Text reads its rectangle or point as the server reports the page:
// turned with it while the rotation switch is on (before any Edit Page),
// unturned once Edit Page turned it off. Its text reads upright as the
// page is shown. Read unturned on a turned page, a box given as shown
// landed elsewhere (a 100-point box 328 tall, warned overset, a point off
// the page), and its text ran sideways to the reader.
TEST_F(TextCommandsTest, PlaceTextOnATurnedPageTakesItsPlaceAsThePageIsShown) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    int rotate;
    bool edited;  // Edit Page first: places read on the unturned page
  } cases[] = {{0, false}, {90, false}, {180, false}, {270, false}, {90, true}, {270, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotate) + (c.edited ? ", after Edit Page" : ""));
    const std::string in = test::WriteTemp("place_turned.pdf", CourierPagePdf("", c.rotate));
    const std::string saved = TempPath("place_turned.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        std::string(c.edited ? "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" : "") +
            "<Command Name=\"Place Text\"><Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom>"
            "</Rect><String>Placed words in a box</String><FontName>Helvetica</FontName><Size>12</Size></Command>"
            "<Command Name=\"Place Text\"><Rect><Left>450</Left><Top>100</Top></Rect><String>At a point</String>"
            "<FontName>Helvetica</FontName><Size>12</Size></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    const size_t first = c.edited ? 2 : 1;
    ASSERT_EQ(r.size(), first + 3) << run.results;
    EXPECT_EQ(Statuses(r[first]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(Statuses(r[first + 1]), std::vector<std::string>{"OK"}) << run.results;
    // Where the places are as shown, y up (pdftotext reads from the top).
    const bool sideways = c.rotate == 90 || c.rotate == 270;
    const double shown_height = sideways ? 612 : 792;
    double box_left = 72, box_top = 300, point_x = 450, point_y = 100;
    if (c.edited && c.rotate == 90) box_left = 200, box_top = 612 - 72, point_x = 100, point_y = 612 - 450;
    if (c.edited && c.rotate == 270) box_left = 792 - 300, box_top = 400, point_x = 792 - 100, point_y = 450;
    test::WordBox placed{}, at{};
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.text == "Placed") placed = w;
      if (w.text == "At") at = w;
    }
    ASSERT_FALSE(placed.text.empty());
    ASSERT_FALSE(at.text.empty());
    // Upright as shown: wider than tall, the first line under the box's top.
    EXPECT_GT(placed.xMax - placed.xMin, 2 * (placed.yMax - placed.yMin));
    EXPECT_NEAR(placed.xMin, box_left, 0.5);
    EXPECT_GT(placed.yMin, shown_height - box_top);
    EXPECT_LT(placed.yMax, shown_height - box_top + 16);
    // At the point: from it, on its baseline.
    EXPECT_GT(at.xMax - at.xMin, at.yMax - at.yMin - 2);
    EXPECT_NEAR(at.xMin, point_x, 0.5);
    EXPECT_GT(at.yMax, shown_height - point_y);
    EXPECT_LT(at.yMax, shown_height - point_y + 4);
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// Text placed in a box too small for it: all of it goes into the file, once;
// what the box cannot take is held under it, none drawn over the page
// below, and the result names the box and the lines not shown.
TEST_F(TextCommandsTest, PlacedTextTooLongForItsBoxIsKeptOnceAndDrawnOnlyInsideIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("place_long.pdf", TwoParagraphsPdf(false));
  const std::string saved = TempPath("placed_long.pdf");
  std::string text;
  for (int k = 0; k < 30; ++k) text += "stone garden river ";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Place Text\"><StartPage>1</StartPage><Rect><Left>72</Left><Top>400</Top><Right>300</Right>"
      "<Bottom>360</Bottom></Rect><String>" + text + "</String><FontName>LiberationSerif</FontName><Size>10</Size>"
      "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  ezxml_t box = ezxml_child(r[1], "Object");
  ASSERT_NE(box, nullptr) << run.results;
  const std::string oid = ezxml_attr(box, "OID");
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"Warning:1"}) << run.results;
  const std::string detail = ChildText(r[1], "Detail");
  EXPECT_EQ(detail.rfind("Overset: ", 0), 0u) << detail;
  EXPECT_NE(detail.find(" lines of the text box " + oid + " on page 1 do not fit and are not shown, from “stone garden"),
            std::string::npos)
      << detail;
  // Each word once in the file.
  size_t gardens = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(saved)) gardens += w.text == "garden";
  EXPECT_EQ(gardens, 30u);
  // Ink inside the box; none under it (pixel rows from the page's top).
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
  ASSERT_FALSE(page.pixels.empty());
  auto ink = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += page.Inside(x, y) && page.At(x, y)[0] < 128;
    }
    return n;
  };
  EXPECT_GT(ink(72, 792 - 400, 300, 792 - 360), 100);
  EXPECT_EQ(ink(0, 792 - 358, 612, 792), 0);
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test

namespace kyv::Qestra::test {
namespace {

// A link whose action names its destination, by a string of the name tree
// or by a name of the catalog's "Dests".
std::string NamedDestinationPdf() {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(chap) [3 0 R /XYZ 0 792 0]] >> >> "
                  "/Dests << /named [3 0 R /Fit] >> >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R >>", Stream("")});
}

// A server state over a document, as the driver sets one up.
class DictXmlTest : public StateTest {
protected:
  void SetUp() override {
    StateTest::SetUp();
    LoadWithOneResult(WriteTemp("named_dest.pdf", NamedDestinationPdf()));
  }
};

TEST_F(DictXmlTest, NamedDestinationsAreWrittenResolved) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(serverEngineDocument(&state));
  ASSERT_NE(library, nullptr);
  struct Case {
    const char* what;
    bool string;
    const char* name;
    std::vector<std::string> d;  // the "D" children of the action
  } cases[] = {
      {"name tree", true, "chap", {"{No Link ID}", "/XYZ", "0", "792", "0"}},
      {"Dests", false, "named", {"{No Link ID}", "/Fit"}},
      {"names nothing", true, "nowhere", {"nowhere"}},
  };
  for (const Case& c : cases) {
    SDF::Obj* annot = static_cast<SDF::Obj*>(library->GetSDFDoc()->CreateIndirectDict());
    SDF::Obj* action = annot->PutDict("A");
    action->PutName("S", "GoTo");
    if (c.string) {
      action->PutString("D", c.name);
    } else {
      action->PutName("D", c.name);
    }
    ezxml_t element = ezxml_add_child(result, "Annot", 0);
    ASSERT_EQ(dictToXml(&state, annot, element, true, 0, 1), 0) << c.what << ": " << yzvErrorMessage();
    std::vector<std::string> d;
    for (ezxml_t e = ezxml_child(ezxml_child(element, "A"), "D"); e; e = e->next) d.push_back(e->txt);
    EXPECT_EQ(d, c.d) << c.what;
  }
}

TEST_F(DictXmlTest, SubstitutionsWithAUidAreListed) {
  XQDoc* engine = serverEngineDocument(&state);
  // Nothing to list: no element, and no private dictionary made for it.
  ASSERT_EQ(writeSubstitutes(&state, result), 0);
  EXPECT_FALSE(ezxml_child(result, "Substitutes"));
  ASSERT_EQ(xqReplaceDictAdd(engine, "Arial", "Helvetica", "F00D-1"), 0);
  ASSERT_EQ(xqReplaceDictAdd(engine, "Times New Roman", "Times-Roman", nullptr), 0);
  ASSERT_EQ(writeSubstitutes(&state, result), 0);
  ezxml_t list = ezxml_child(result, "Substitutes");
  ASSERT_TRUE(list);
  ezxml_t one = ezxml_child(list, "Substitute");
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->next);  // the entry without a uid is left out
  EXPECT_EQ(ChildText(one, "FontName"), "Arial");
  EXPECT_EQ(ChildText(one, "uid"), "F00D-1");
  EXPECT_EQ(ChildText(one, "SubFont"), "Helvetica");
}

}  // namespace
}  // namespace kyv::Qestra::test

namespace kyv::Qestra::test {
namespace {

// The page the ruled-table tests draw: `content` (its rules), then each
// run (x, y, text) in Helvetica 11 at its place.
template <typename Runs>
std::string HelveticaRunsPdf(std::string content, const Runs& runs) {
  for (const auto& r : runs) {
    content += "BT /F1 11 Tf " + std::to_string(r.x) + " " + std::to_string(r.y) + " Td (" + std::string(r.text) +
               ") Tj ET\n";
  }
  return test::OnePagePdf(content, HelveticaFont());
}

// A paragraph above a 2 x 2 table ruled with full-length lines, as an
// office program draws one, and a paragraph below it: Helvetica 11.
std::string RuledTablePdf() {
  std::string content =
      "0.5 w 84.35 695.25 m 516.85 695.25 l S 84.35 682.05 m 516.85 682.05 l S 84.35 668.95 m 516.85 668.95 l S "
      "84.6 695.5 m 84.6 668.7 l S 300.6 695.5 m 300.6 668.7 l S 516.6 695.5 m 516.6 668.7 l S\n";
  const struct {
    float x, y;
    const char* text;
  } runs[] = {{90.1f, 710.1f, "Text above the table."},          {90.1f, 685.1f, "Left top cell holds a few words"},
              {306.1f, 685.1f, "Right top cell holds other words"}, {90.1f, 671.9f, "Left lower cell"},
              {306.1f, 671.9f, "Right lower cell"},                {90.1f, 658.8f, "Text below the table."}};
  return HelveticaRunsPdf(content, runs);
}

// Each cell of a ruled table is a text box of its own, apart from the
// paragraphs above and below: no box reaches across a rule, and a font
// size set in one cell leaves every other word where it was.
TEST_F(ServerTest, RuledTableCellsAreTextBoxesOfTheirOwn) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("ruled_table.pdf", RuledTablePdf());
  const ServerRun edit = RunEditPage(in);
  XmlTree edit_root = ParseResults(edit.results);
  struct Box {
    std::string oid;
    double left, bottom, right, top;
  };
  std::vector<Box> boxes;
  for (ezxml_t o : PageObjects(Results(edit_root.get()).back())) {
    if (!AttrIs(o, "Subtype", "Text")) continue;
    Box b{ezxml_attr(o, "OID"), 1e9, 1e9, -1e9, -1e9};
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      const double x = std::stod(ezxml_attr(p, "X")), y = std::stod(ezxml_attr(p, "Y"));
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.bottom = std::min(b.bottom, y);
      b.top = std::max(b.top, y);
    }
    boxes.push_back(b);
  }
  ASSERT_EQ(boxes.size(), 6u) << edit.results;
  for (const Box& b : boxes) {
    for (const double y : {695.25, 682.05, 668.95}) {
      EXPECT_FALSE(b.bottom < y - 1 && b.top > y + 1 && b.right > 84.6 && b.left < 516.6)
          << b.oid << " reaches across the rule at y " << y;
    }
    EXPECT_FALSE(b.left < 300.6 - 1 && b.right > 300.6 + 1 && b.bottom < 695.25 && b.top > 668.95)
        << b.oid << " reaches across the middle rule";
  }
  // The top left cell's box, made twice as large.
  const auto cell = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) {
    return b.left <= 95 && b.right >= 95 && b.bottom <= 688 && b.top >= 688;
  });
  ASSERT_NE(cell, boxes.end());
  const std::string saved = TempPath("ruled_table.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + cell->oid +
          "\" Pos=\"0\" GlyphCount=\"31\"><FontSize>22</FontSize></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  // The cell cannot hold its text at that size: it says so (see below).
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  size_t kept = 0, grown = 0;
  for (const test::WordBox& w : after) {
    if (w.yMax - w.yMin > 18) {
      ++grown;
      continue;
    }
    const auto was = std::find_if(before.begin(), before.end(), [&](const test::WordBox& b) {
      return b.text == w.text && std::fabs(b.xMin - w.xMin) < 0.5 && std::fabs(b.yMin - w.yMin) < 0.5;
    });
    EXPECT_NE(was, before.end()) << w.text << " moved";
    ++kept;
  }
  EXPECT_EQ(grown, 7u);  // Left top cell holds a few words
  EXPECT_EQ(kept + grown, before.size());
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// A font size too large for a ruled cell: the text wraps within the
// cell's width, and what no longer fits its height is held under a clip
// with a warning, never drawn over the row below.
TEST_F(ServerTest, TextGrownTooBigForItsRuledCellIsHeldAtTheCellsFoot) {
  if (!ToolAvailable("pdftotext") || !ToolAvailable("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const std::string in = test::WriteTemp("ruled_cell_grown.pdf", RuledTablePdf());
  const ServerRun edit = RunEditPage(in);
  XmlTree edit_root = ParseResults(edit.results);
  std::string oid;
  for (ezxml_t o : PageObjects(Results(edit_root.get()).back())) {
    if (!AttrIs(o, "Subtype", "Text")) continue;
    double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      const double x = std::stod(ezxml_attr(p, "X")), y = std::stod(ezxml_attr(p, "Y"));
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
    if (left <= 95 && right >= 95 && bottom <= 688 && top >= 688) oid = ezxml_attr(o, "OID");
  }
  ASSERT_FALSE(oid.empty()) << edit.results;
  const std::string saved = TempPath("ruled_cell_grown.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"31\"><FontSize>22</FontSize></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  ASSERT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
  const char* detail = ezxml_child(r[2], "Detail") ? ezxml_child(r[2], "Detail")->txt : "";
  EXPECT_EQ(std::string(detail).rfind("Overset by ", 0), 0u) << detail;
  EXPECT_NE(std::string(detail).find(" points on page 1 in the text box at "), std::string::npos) << detail;
  // The cell named by the id the page gave it, and the lines held past
  // its foot by their count and first words: at 22 points in a row of
  // 13, even the first line is cut through its letters. The lines wrap
  // at the cell's rule, as the first reflow broke them.
  EXPECT_NE(std::string(detail).find(" (" + oid + "; 2 lines not shown, from “Left top cell holds a”)"), std::string::npos)
      << detail;
  // The grown lines wrap within the cell's width and stay in the file.
  const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
  size_t grown = 0;
  for (const test::WordBox& w : after) {
    if (w.yMax - w.yMin <= 18) continue;
    ++grown;
    EXPECT_LT(w.xMax, 300.6) << w.text << " runs over the middle rule";
  }
  EXPECT_EQ(grown, 7u);
  // Held, none of them shows (the warning says so): no ink in the cell,
  // none in the row below beside its own words, nor further down where
  // the wrapped lines would stand (pixel rows from the page's top).
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
  ASSERT_FALSE(page.pixels.empty());
  auto ink = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += page.Inside(x, y) && page.At(x, y)[0] < 128;
    }
    return n;
  };
  EXPECT_EQ(ink(90, 98, 200, 109), 0);      // the cell
  EXPECT_EQ(ink(162, 112, 200, 123), 0);    // the row below, right of "Left lower cell"
  EXPECT_EQ(ink(90, 140, 300, 180), 0);     // under the table's text below
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// A table ruled in full-length lines whose top left cell (90 to 220.6)
// holds two lines, "The cell names its item" over "see the list below":
// Helvetica 11.
std::string TwoLineCellPdf() {
  std::string content =
      "0.5 w 84.35 700 m 516.85 700 l S 84.35 672 m 516.85 672 l S 84.35 658 m 516.85 658 l S "
      "84.6 700.25 m 84.6 657.75 l S 220.6 700.25 m 220.6 657.75 l S 516.6 700.25 m 516.6 657.75 l S\n";
  const struct {
    float x, y;
    const char* text;
  } runs[] = {{90.1f, 710.1f, "Text above the table."}, {90.1f, 690.1f, "The cell names its item"},
              {90.1f, 677.9f, "see the list below"},    {226.1f, 690.1f, "Right cell holds other words"},
              {90.1f, 661.9f, "Lower cell"},            {226.1f, 661.9f, "Right lower cell"},
              {90.1f, 640.8f, "Text below the table."}};
  return HelveticaRunsPdf(content, runs);
}

// A word replaced into a table cell that is wider than the cell's box
// (which ends where "The cell names its item" does, at 202.6) but stands
// between its rules once set smaller is kept whole, reaching past the box
// towards the rule. One wider than the rules even at the fitting's
// smallest size is broken between its letters onto lines within the cell,
// each piece filling the room to the rule (less the box's inset), its
// pieces in order, none over the cell's rule or another word, and the
// cell's text is set to its height as any longer text is. Too long for
// the cell even so, the last of it is held at the cell's foot and the
// result says so; never is a word run past the cell's side. The other
// cells keep their words.
TEST_F(ServerTest, AWordWiderThanItsTableCellIsBrokenWithinTheCell) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* word;
    bool whole;  // it stands between the rules set smaller
    bool held;   // the cell cannot show it all
  } cases[] = {{"Donaudampfschifffahrtsgesellschaft", true, false},
               {"Donaudampfschifffahrtsgesellschaftskapitaen", false, false},
               {"Donaudampfschifffahrtsgesellschaftskapitaenswitwenrentenversicherungsanstalt", false, true}};
  const std::string in = test::WriteTemp("two_line_cell.pdf", TwoLineCellPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string saved = TempPath("two_line_cell_replaced.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
                                                   "<Replace><From><Text>item</Text></From><To><Text>" + std::string(c.word) +
                                                       "</Text></To></Replace></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
    EXPECT_EQ(run.results.find("Overflow"), std::string::npos) << run.results;
    if (c.held) {
      EXPECT_EQ(Statuses(r[1]).front(), "Warning:1") << run.results;
      EXPECT_EQ(ChildText(r[1], "Detail").rfind("Overset by ", 0), 0u) << run.results;
    } else {
      // Set smaller to stand in the cell, and said so.
      EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"Warning:50"}) << run.results;
      EXPECT_EQ(ChildText(r[1], "Detail").rfind("Font size reduced to ", 0), 0u) << run.results;
    }
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    // The cell's words top to bottom; the pieces follow "its".
    std::vector<test::WordBox> cell;
    for (const test::WordBox& w : after) {
      const bool in_cell = w.xMin < 220.6 && w.yMin > 792 - 700 && w.yMax < 792 - 672 + 1;
      if (in_cell) cell.push_back(w);
      if (!in_cell && w.yMin < 792 - 672 - 1) {
        // Above the table or in the right cell: as it was.
        const auto was = std::find_if(before.begin(), before.end(), [&](const test::WordBox& b) {
          return b.text == w.text && std::fabs(b.xMin - w.xMin) < 0.5 && std::fabs(b.yMin - w.yMin) < 0.5;
        });
        EXPECT_NE(was, before.end()) << w.text << " moved";
      }
    }
    for (const test::WordBox& w : cell) EXPECT_LT(w.xMax, 220.6) << w.text << " runs over the cell's rule";
    // A line held at the cell's foot is clipped there: only what it shows
    // must stand clear of the row below.
    auto held_at_foot = [](const test::WordBox& w) {
      return w.xMin < 220.6 && w.yMin < 792 - 672 && w.yMax > 792 - 672 + 1;
    };
    for (size_t i = 0; i < after.size(); ++i) {
      for (size_t j = i + 1; j < after.size(); ++j) {
        const test::WordBox &p = after[i], &q = after[j];
        if (held_at_foot(p) || held_at_foot(q)) continue;
        EXPECT_FALSE(std::min(p.xMax, q.xMax) - std::max(p.xMin, q.xMin) > 0.5 &&
                     std::min(p.yMax, q.yMax) - std::max(p.yMin, q.yMin) > 0.5)
            << p.text << " over " << q.text;
      }
    }
    std::string pieces;
    bool after_its = false;
    int lines = 0;
    double widest = 0;
    for (const test::WordBox& w : cell) {
      if (after_its && std::isupper(static_cast<unsigned char>(w.text[0])) == 0 && !pieces.empty() &&
          std::string(c.word).find(pieces + w.text) != 0) {
        break;  // the rest of the cell's text
      }
      if (after_its) {
        EXPECT_NEAR(w.xMin, 90.1, 0.5) << w.text << " does not start its line";
        pieces += w.text;
        ++lines;
        widest = std::max(widest, w.xMax);
      }
      if (w.text == "its") after_its = true;
    }
    if (c.whole) {
      EXPECT_EQ(lines, 1) << pieces;
    } else {
      EXPECT_GE(lines, 2);
    }
    // Whole or broken, the word takes the room to the rule: it is not held
    // to the box's width (nor run over the rule, as above).
    EXPECT_GT(widest, 202.6 + 5) << pieces;
    if (c.held) {
      EXPECT_EQ(std::string(c.word).rfind(pieces, 0), 0u) << pieces;
    } else {
      EXPECT_EQ(pieces, c.word);
      // Read again from the saved file, the pieces are one word again.
      const std::string xliff = saved + ".xlf";
      const ServerRun exported =
          Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", saved));
      ASSERT_EQ(exported.status, 0);
      std::ifstream file(xliff, std::ios::binary);
      const std::string units((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_NE(units.find(std::string("names its ") + c.word + " see the list"), std::string::npos) << units;
      std::remove(xliff.c_str());
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// Text replaced into a ruled cell that needs one line more than the cell
// holds even set as small as the fitting goes: the line held past the
// rule is warned as not shown, and nothing of it shows, not even the tops
// of its letters above the rule; the lines shown stay whole. Held, it is
// still kept in the saved file, and read again when the file is opened.
TEST_F(ServerTest, ALineHeldPastATableCellsRuleShowsNothingOfItself) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("held_cell.pdf", TwoLineCellPdf());
  const std::string saved = TempPath("held_cell_replaced.pdf");
  const std::string to = "see the list below and the notes under it and more words here and then a fourth line";
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
                                                 "<Replace><From><Text>see the list below</Text></From><To><Text>" + to +
                                                     "</Text></To></Replace></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
  const std::string detail = ChildText(r[1], "Detail");
  EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << run.results;
  EXPECT_NE(detail.find("; 1 line not shown: “fourth line”)"), std::string::npos) << detail;
  // The cell's lines as the saved page reads (y from the page's top; the
  // rule under the cell at 120): three shown above the rule, the fourth,
  // held, kept in the file below it.
  const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
  double shown_foot = 0, held_top = 1e9;
  for (const test::WordBox& w : words) {
    if (w.xMin > 220.6 || w.yMin < 792 - 700 || w.yMin > 792 - 672) continue;
    if (w.text == "fourth" || w.text == "line") {
      held_top = std::min(held_top, w.yMin);
    } else {
      shown_foot = std::max(shown_foot, w.yMax);
    }
  }
  ASSERT_GT(shown_foot, 792 - 680.0);
  ASSERT_LT(shown_foot, 792 - 672.0);
  ASSERT_LT(held_top, 792 - 672.0) << "the held line no longer reaches above the rule: the case is not made";
  // Drawn at 4 pixels a point: the shown lines' ink is there; in the
  // cell's last points above its rule, where the held line's letters
  // reach, none (the shown line has no descenders).
  const std::string pdf = test::ReadAll(saved);
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(288);
  const kyv::testing::RenderedPage page = kyv::testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kGray);
  ASSERT_FALSE(page.pixels.empty());
  auto ink = [&](double x0, double y0, double x1, double y1) {
    int n = 0;
    for (int y = int(std::ceil(y0 * 4)); y < int(y1 * 4); ++y) {
      for (int x = int(x0 * 4); x < int(x1 * 4); ++x) n += page.Inside(x, y) && page.At(x, y)[0] < 160;
    }
    return n;
  };
  EXPECT_GT(ink(90, 792 - 700 + 1, 215, shown_foot - 1.5), 500);
  EXPECT_EQ(ink(88, shown_foot, 218, 792 - 672 - 0.5), 0);
  // Opened again, the page's text still has the held line.
  const std::string xliff = saved + ".xlf";
  const ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", saved));
  ASSERT_EQ(exported.status, 0);
  const std::string units = test::ReadAll(xliff);
  EXPECT_NE(units.find("names its item see the list below and the notes under it and more words here and then a"),
            std::string::npos)
      << units;
  EXPECT_NE(units.find("fourth line"), std::string::npos) << units;
  std::remove(xliff.c_str());
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A table of three columns and two rows ruled as a word processor draws
// one: its rules across at full length, each column's side a segment one
// row high (24 points, too short to count as a rule alone), one word of
// Helvetica 11 in each cell. The right column (372.6 to 516.6) starts in
// the page's right half. A paragraph under the table.
// With `sides` false, the table has its rules across alone.
std::string OneWordCellsPdf(bool sides = true) {
  std::string content = "0.5 w 84.35 700 m 516.85 700 l S 84.35 676 m 516.85 676 l S 84.35 652 m 516.85 652 l S ";
  for (const char* x : {"84.6", "228.6", "372.6", "516.6"}) {
    if (sides) content += std::string(x) + " 700 m " + x + " 676 l S " + x + " 676 m " + x + " 652 l S ";
  }
  content += "\n";
  const struct {
    float x, y;
    const char* text;
  } runs[] = {{90.1f, 684.5f, "Capital"}, {234.1f, 684.5f, "Berlin"}, {378.1f, 684.5f, "Vienna"},
              {90.1f, 660.5f, "Country"}, {234.1f, 660.5f, "Germany"}, {378.1f, 660.5f, "Austria"},
              {90.1f, 630.5f, "Text below the table."}};
  return HelveticaRunsPdf(content, runs);
}

// A word of a ruled cell replaced by two words the cell has room for
// stays one line at its size, within the cell's rules: the cell's room
// between its rules is its box's, not its old word's width. Replaced by
// more than the cell holds even set smaller, the text is held at the
// cell's foot, and the warning names the lines held as they show: those
// it says are not shown show no ink, and it quotes the first of them.
TEST_F(ServerTest, AWordInARuledCellTakesTheCellsRoomAndItsHeldLinesAreNamedAsShown) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("one_word_cells.pdf", OneWordCellsPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const auto vienna = std::find_if(before.begin(), before.end(), [](const test::WordBox& w) { return w.text == "Vienna"; });
  ASSERT_NE(vienna, before.end());
  // The other cells' words and the paragraph below stay as they were.
  auto others_kept = [&](const std::vector<test::WordBox>& after) {
    for (const test::WordBox& b : before) {
      if (b.text == "Vienna") continue;
      const auto now = std::find_if(after.begin(), after.end(), [&](const test::WordBox& w) {
        return w.text == b.text && std::fabs(b.xMin - w.xMin) < 0.5 && std::fabs(b.yMin - w.yMin) < 0.5;
      });
      EXPECT_NE(now, after.end()) << b.text << " moved";
    }
  };
  // The replaced cell's words, those held past its rule too: not "Austria"
  // of the cell below, where it stood.
  auto in_cell = [&](const test::WordBox& w) {
    const bool below = std::any_of(before.begin(), before.end(), [&](const test::WordBox& b) {
      return b.text != "Vienna" && b.text == w.text && std::fabs(b.xMin - w.xMin) < 0.5 && std::fabs(b.yMin - w.yMin) < 0.5;
    });
    return !below && w.xMin > 372.6 && w.yMin > 792 - 700 && w.yMin < 792 - 652;
  };
  auto replace = [&](const std::string& to, const std::string& saved) {
    return RunParsed(Commands("<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage>"
                              "<Replace><From><Text>Vienna</Text></From><To><Text>" + to +
                                  "</Text></To></Replace></Command>"
                                  "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                              in));
  };
  {
    SCOPED_TRACE("two words that fit");
    const std::string saved = TempPath("one_word_cells_fit.pdf");
    const auto [run, root, r] = replace("Wien Stadt", saved);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    std::vector<test::WordBox> cell;
    for (const test::WordBox& w : after) {
      if (in_cell(w)) cell.push_back(w);
    }
    ASSERT_EQ(cell.size(), 2u);
    EXPECT_EQ(cell[0].text, "Wien");
    EXPECT_EQ(cell[1].text, "Stadt");
    for (const test::WordBox& w : cell) {
      // On the old word's line, at its size, and short of the right rule.
      EXPECT_NEAR(w.yMin, vienna->yMin, 0.3) << w.text;
      EXPECT_NEAR(w.yMax - w.yMin, vienna->yMax - vienna->yMin, 0.3) << w.text;
      EXPECT_LT(w.xMax, 516.6 - 1) << w.text;
    }
    EXPECT_NEAR(cell[0].xMin, vienna->xMin, 0.5);
    others_kept(after);
    std::remove(saved.c_str());
  }
  {
    SCOPED_TRACE("more than the cell holds");
    const std::string saved = TempPath("one_word_cells_held.pdf");
    const std::string to =
        "Wien is the capital and the largest of the nine states with close to two million people living along "
        "the river";
    const auto [run, root, r] = replace(to, saved);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::string detail = ChildText(r[1], "Detail");
    ASSERT_EQ(detail.rfind("Overset by ", 0), 0u) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    others_kept(after);
    // The cell's lines, top to bottom, each with its words as the page
    // shows them: a line shows where its words' middles hold ink.
    const std::string pdf = test::ReadAll(saved);
    PDF::PDFDoc doc(pdf.data(), pdf.size());
    PDF::PDFDraw draw(288);
    const kyv::testing::RenderedPage page = kyv::testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kGray);
    ASSERT_FALSE(page.pixels.empty());
    auto inked = [&](const test::WordBox& w) {
      const double h = w.yMax - w.yMin;
      int n = 0;
      for (int y = int(std::ceil((w.yMin + 0.4 * h) * 4)); y < int((w.yMax - 0.35 * h) * 4); ++y) {
        for (int x = int(w.xMin * 4); x < int(w.xMax * 4); ++x) n += page.Inside(x, y) && page.At(x, y)[0] < 160;
      }
      return n > 0;
    };
    struct Line {
      double y;
      std::string text;
      bool shown;
    };
    std::vector<Line> lines;
    for (const test::WordBox& w : after) {
      if (!in_cell(w)) continue;
      if (lines.empty() || std::fabs(lines.back().y - w.yMin) > 1) {
        lines.push_back({w.yMin, w.text, inked(w)});
        continue;
      }
      lines.back().text += " " + w.text;
      EXPECT_EQ(inked(w), lines.back().shown) << w.text << ": a line shown in part";
    }
    ASSERT_GE(lines.size(), 3u);
    size_t shown = 0;
    while (shown < lines.size() && lines[shown].shown) ++shown;
    ASSERT_GE(shown, 1u) << "no line of the cell shows";
    ASSERT_LT(shown, lines.size()) << "every line shows, none is held";
    for (size_t k = shown; k < lines.size(); ++k) EXPECT_FALSE(lines[k].shown) << lines[k].text;
    std::string all;
    for (const Line& l : lines) all += (all.empty() ? "" : " ") + l.text;
    EXPECT_EQ(all, to);
    // The count and the first words held, as the page shows them.
    const size_t held = lines.size() - shown;
    const std::string count = std::to_string(held) + (held == 1 ? " line not shown" : " lines not shown");
    const size_t at = detail.find(count);
    ASSERT_NE(at, std::string::npos) << detail;
    const size_t open = detail.find("“", at), close = detail.find("”", at);
    ASSERT_NE(open, std::string::npos) << detail;
    ASSERT_NE(close, std::string::npos) << detail;
    std::string quoted = detail.substr(open + std::strlen("“"), close - open - std::strlen("“"));
    const std::string more = "…";
    if (quoted.size() > more.size() && quoted.compare(quoted.size() - more.size(), more.size(), more) == 0) {
      quoted.resize(quoted.size() - more.size());
      EXPECT_EQ(lines[shown].text.rfind(quoted, 0), 0u) << detail;
    } else {
      EXPECT_EQ(quoted, lines[shown].text) << detail;
    }
    // Nothing of the cell's text shows past its rules.
    auto ink = [&](double x0, double y0, double x1, double y1) {
      int n = 0;
      for (int y = int(std::ceil(y0 * 4)); y < int(y1 * 4); ++y) {
        for (int x = int(x0 * 4); x < int(x1 * 4); ++x) n += page.Inside(x, y) && page.At(x, y)[0] < 160;
      }
      return n;
    };
    EXPECT_EQ(ink(517.5, 792 - 700, 560, 792 - 652), 0);
    EXPECT_EQ(ink(373.5, 792 - 676 + 0.5, 440, 792 - 669.5), 0);  // the row below, above "Austria"
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A word set larger in a table cell whose box was made to its old width
// runs on past the box, kept whole on its one line: the clip that holds
// the line at the cell's foot does not cut it at the box's side, with or
// without the column's rules.
TEST_F(ServerTest, AWordSetLargerInATableCellIsNotCutAtItsOldWidth) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const bool sides : {false, true}) {
    SCOPED_TRACE(sides ? "ruled all round" : "rules across alone");
    const std::string in = test::WriteTemp("one_word_cells_sized.pdf", OneWordCellsPdf(sides));
    const ServerRun edit = RunEditPage(in);
    XmlTree edit_root = ParseResults(edit.results);
    std::string oid;
    for (ezxml_t o : PageObjects(Results(edit_root.get()).back())) {
      if (!AttrIs(o, "Subtype", "Text")) continue;
      ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point");
      if (p && std::fabs(std::stod(ezxml_attr(p, "X")) - 378.1) < 0.5 && std::stod(ezxml_attr(p, "Y")) > 680) {
        oid = ezxml_attr(o, "OID");
      }
    }
    ASSERT_FALSE(oid.empty()) << edit.results;
    const std::string saved = TempPath("one_word_cells_sized_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"><FontSize>16</FontSize></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const auto word = std::find_if(after.begin(), after.end(), [](const test::WordBox& w) { return w.text == "Vienna"; });
    ASSERT_NE(word, after.end());
    ASSERT_GT(word->yMax - word->yMin, 13) << "not set larger";
    // Its last letters ("na") show: ink in the right fifth of the word,
    // through the middle of its letters, at 4 pixels a point.
    const std::string pdf = test::ReadAll(saved);
    PDF::PDFDoc doc(pdf.data(), pdf.size());
    PDF::PDFDraw draw(288);
    const kyv::testing::RenderedPage page = kyv::testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kGray);
    ASSERT_FALSE(page.pixels.empty());
    const double h = word->yMax - word->yMin, x0 = word->xMax - (word->xMax - word->xMin) / 5;
    int ink = 0;
    for (int y = int((word->yMin + 0.45 * h) * 4); y < int((word->yMax - 0.35 * h) * 4); ++y) {
      for (int x = int(x0 * 4); x < int(word->xMax * 4); ++x) ink += page.Inside(x, y) && page.At(x, y)[0] < 160;
    }
    EXPECT_GT(ink, 20) << "the word is cut";
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// A ruled table of four rows: in its left column (rules at x 80 and 280)
// one line of Helvetica 11 in each cell, centred, flush left at 85,
// flush right at 275 and centred again; "Other words here" in each cell
// of the right column. Under them a row across the table, as a form's
// field: a label at its left, a line ending at 515 at its right; under
// that one more, the line centred in it, nearer its middle than the
// page's margins are.
std::string OneLineCellsPdf() {
  auto width = [](const std::string& text) {
    double w = 0;
    for (char c : text) {
      switch (c) {
        case ' ': w += 278; break;
        case 'A': w += 667; break;
        case 'c': w += 500; break;
        case 'k': w += 500; break;
        case 'v': w += 500; break;
        case 'i':
        case 'l': w += 222; break;
        case 'r': w += 333; break;
        default: w += 556; break;  // a b e h o p
      }
    }
    return w * 11 / 1000;
  };
  std::string content = "0.5 w ";
  for (int y : {700, 660, 620, 580, 540, 480, 440}) content += "80 " + std::to_string(y) + " m 520 " + std::to_string(y) + " l S ";
  for (int x : {80, 520}) content += std::to_string(x) + " 700.25 m " + std::to_string(x) + " 439.75 l S ";
  content += "280 700.25 m 280 539.75 l S ";
  content += "\n";
  const std::string line = "Alpha bravo charlie", kept = "Alpha kilo charlie";
  const struct {
    double x;
    int y;
    std::string text;
  } runs[] = {{180 - width(line) / 2, 686, line}, {85, 646, line}, {275 - width(line), 606, line},
              {180 - width(kept) / 2, 566, kept}, {285, 686, "Other words here"}, {285, 646, "Other words here"},
              {285, 606, "Other words here"}, {285, 566, "Other words here"}, {85, 526, "Field name"},
              {515 - width(line), 526, line}, {300 - width(line) / 2, 466, line}};
  return HelveticaRunsPdf(content, runs);
}

// A line alone in a ruled cell shows its alignment by its place there:
// made to wrap by a longer word, a centred one wraps into lines centred in
// the cell, a right-aligned one into lines ending at its end, a left one
// stays left. Its box began where its text did, so every one was set from
// its old start. A centred line that still fits keeps its start, and a
// line beside other text between the same rules stays left too. A
// centred line takes the room of its cell, not of the page's margins.
TEST_F(ServerTest, AWrappedLineAloneInARuledCellKeepsItsPlaceInTheCell) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("one_line_cells.pdf", OneLineCellsPdf());
  const std::string saved = TempPath("one_line_cells.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><From><Text>bravo</Text></From><To><Text>bravo delta echo foxtrot golf "
      "hotel</Text></To></Replace></Command>"
      "<Command Name=\"Replace Text\"><Replace><From><Text>kilo</Text></From><To><Text>kilos</Text></To></Replace>"
      "</Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
  const double field = 515 - 94.149;  // where the field's line starts
  const struct {
    const char* what;
    double top, bottom;  // the row's rules, from the page's top
    double x0, x1;       // the cell's rules
    char align;          // 0: kept as placed (below)
    double at;           // the lines' middle, start or end
    size_t lines;        // 0: wrapped, into any number
  } rows[] = {{"centred", 92, 132, 80, 280, 'C', 180, 2},     {"left", 132, 172, 80, 280, 'L', 85, 2},
              {"right", 172, 212, 80, 280, 'R', 275, 2},      {"centred, fits", 212, 252, 80, 280, 0, 0, 1},
              {"beside a label", 252, 312, field - 1, 520, 'L', field, 0},
              {"centred, a wide cell", 312, 352, 80, 520, 'C', 300, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The cell's lines: their extents by where they stand.
    std::map<int, std::pair<double, double>> lines;
    for (const test::WordBox& w : words) {
      if (w.yMin < row.top || w.yMax > row.bottom || w.xMin < row.x0 || w.xMin > row.x1) continue;
      EXPECT_LT(w.xMax, row.x1) << w.text;
      auto [at, fresh] = lines.try_emplace(int(std::lround(w.yMin)), w.xMin, w.xMax);
      if (!fresh) at->second = {std::min(at->second.first, w.xMin), std::max(at->second.second, w.xMax)};
    }
    if (row.lines) {
      ASSERT_EQ(lines.size(), row.lines);
    } else {
      ASSERT_GE(lines.size(), 2u);
    }
    for (const auto& [y, x] : lines) {
      if (row.align == 'C') { EXPECT_NEAR((x.first + x.second) / 2, row.at, 1) << "line at " << y; }
      if (row.align == 'L') { EXPECT_NEAR(x.first, row.at, 0.5) << "line at " << y; }
      if (row.align == 'R') { EXPECT_NEAR(x.second, row.at, 0.5) << "line at " << y; }
    }
  }
  // The line that still fits: its words before the change stay where they were.
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  auto alpha_in = [](const std::vector<test::WordBox>& list) {
    double x = -1;
    for (const test::WordBox& w : list) {
      if (w.text == "Alpha" && w.yMin > 212 && w.yMax < 252) x = w.xMin;
    }
    return x;
  };
  EXPECT_NEAR(alpha_in(words), alpha_in(before), 0.01);
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

// A ruled table as a spreadsheet prints one: rules are thin filled bars,
// each cell's lines stand at its foot, each line its own text object
// (Helvetica 10), a tall header cell "Amount \243" with room above, a
// figure cell "\24394.67" under it, and an empty "Notes" column; beside
// the table a bar from 650 to 720 that ends on nothing.
std::string SpreadsheetCellsPdf() {
  std::string content = "0 g ";
  for (int y : {730, 700, 660, 645}) content += "60 " + std::to_string(y) + " 400 0.96 re f ";
  for (int x : {60, 200, 330, 460}) content += std::to_string(x) + " 645 0.96 85.96 re f ";
  content += "480 650 0.96 70 re f\n";  // a bar beside the table, no rule of it
  const struct {
    float x, y;
    const char* text;
  } runs[] = {{63, 704, "Reason"},     {203, 704, "Amount \243"}, {333, 704, "Notes"},
              {63, 689, "Castle Hotel"}, {63, 677, "Taunton,"},   {63, 664, "Taunton"},
              {280, 664, "\24394.67"},  {63, 649, "Minicab"},    {280, 649, "\24313.22"}};
  std::string text;
  for (const auto& r : runs) {
    text += "BT /F1 10 Tf " + std::to_string(r.x) + " " + std::to_string(r.y) + " Td (" + r.text + ") Tj ET\n";
  }
  return test::OnePagePdf(content + text, HelveticaFont());
}

// A word of a spreadsheet's cell lengthened so it wraps, in a reason cell
// and in a figure cell: every word put in is either drawn or named lost
// by a warning for its box, never hidden under an answer of OK; the cells
// not edited keep their words at their size and place (the header's
// "Amount \243" neither grows nor moves); a cell grown down the page
// takes the rows below with it and the column rules reach them still
// (they stopped at the old foot of the table, its sides open beside the
// moved rows); nothing is drawn in the empty column.
TEST_F(ServerTest, AWordLengthenedInASpreadsheetCellIsDrawnOrSaidLost) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("spreadsheet_cells.pdf", SpreadsheetCellsPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const struct {
    const char* from;
    const char* to;
  } cases[] = {{"Taunton", "THE longer word"},
               {"Taunton", "THE longer word and more words"},
               {"94.67", "94.67 longer word"},
               {"Minicab", "Mini"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string saved = TempPath("spreadsheet_cells_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><Replace><From><Text>") + c.from +
                                                       "</Text></From><To><Text>" + c.to +
                                                       "</Text></To></Replace></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    bool said_lost = false;
    for (ezxml_t d = ezxml_child(r[1], "Detail"); d; d = d->next) {
      const std::string text = d->txt ? d->txt : "";
      said_lost = said_lost || text.rfind("Overset by ", 0) == 0;
    }
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    auto ink = [&](double x0, double y0, double x1, double y1) {
      int n = 0;
      for (int y = int(y0); y < int(y1 + 0.5); ++y) {
        for (int x = int(x0); x < int(x1 + 0.5); ++x) n += page.Inside(x, y) && page.At(x, y)[0] < 160;
      }
      return n;
    };
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    // Each word of the replacement the saved page holds: drawn at its
    // place (the middle of its height, clear of the lines about it), or
    // the box it is in is said to hold what it cannot show.
    std::set<std::string> wanted;
    for (std::istringstream words(c.to); words;) {
      std::string w;
      if (words >> w) wanted.insert(w);
    }
    for (const test::WordBox& w : after) {
      std::string word = w.text;
      while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.pop_back();
      if (!wanted.count(word)) continue;
      const double mid = (w.yMin + w.yMax) / 2, h = w.yMax - w.yMin;
      if (!said_lost) {
        EXPECT_GT(ink(w.xMin, mid - h * 0.15, w.xMax, mid + h * 0.15), 0)
            << w.text << " at " << w.xMin << ", " << w.yMin << " is not drawn, with " << run.results;
      }
    }
    // The words of the cells not edited stand where they stood, at their
    // size: the header's "Amount" and its pound sign among them.
    for (const char* kept : {"Reason", "Amount", "\302\243", "Notes"}) {
      const test::WordBox* was = nullptr;
      const test::WordBox* now = nullptr;
      for (const test::WordBox& w : before) if (w.text == kept && w.yMin < 110) was = &w;
      for (const test::WordBox& w : after) if (w.text == kept && w.yMin < 110) now = &w;
      if (!was) continue;
      ASSERT_TRUE(now) << kept << " is gone";
      EXPECT_NEAR(now->xMin, was->xMin, 0.5) << kept;
      EXPECT_NEAR(now->yMax - now->yMin, was->yMax - was->yMin, 0.3) << kept << " changed its size";
      EXPECT_GT(ink(now->xMin, (now->yMin + now->yMax) / 2 - 1, now->xMax, (now->yMin + now->yMax) / 2 + 1), 0)
          << kept << " is not drawn";
    }
    // The last row, wherever it now stands, still has the table's column
    // rules at its sides: moved down by a grown cell, the rules crossing
    // the cell's foot came down with it.
    const test::WordBox* last = nullptr;
    for (const test::WordBox& w : after) if (w.text == "\302\24313.22") last = &w;
    ASSERT_TRUE(last);
    const double middle = (last->yMin + last->yMax) / 2;
    for (int x : {60, 200, 330, 460}) {
      EXPECT_GT(ink(x, middle - 1, x + 1, middle + 1), 0) << "no column rule at " << x << " beside the last row";
    }
    // The bar beside the table ends on nothing that moves: it keeps its
    // length.
    EXPECT_GT(ink(480, 792 - 651, 481, 792 - 650), 0);
    EXPECT_EQ(ink(480, 792 - 649, 481, 792 - 600), 0);
    // The empty column (x 331 to 460) holds no ink between its rules.
    EXPECT_EQ(ink(333, 792 - 699, 458, 792 - 661.5), 0) << run.results;
    EXPECT_EQ(ink(333, 792 - 659, 458, 792 - 646.5), 0) << run.results;
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A shaded panel of label and value rows as an audit report prints one:
// a grey fill and the four sides of its frame, each drawn in a clip of its
// own, and rows of two cells (Helvetica 10), each cell its own text object,
// a long label near its value and short ones far from theirs.
std::string PanelRowsPdf() {
  std::string content = "q 50 612 518 88 re W n 0.94 g 50 612 518 88 re f Q\n";
  for (const char* bar : {"49 700 521 1", "49 611 521 1", "49 611 1 90", "568 611 1 90"}) {
    content += std::string("q ") + bar + " re W n 0 g " + bar + " re f Q\n";
  }
  const struct {
    int y;
    const char *label, *value;
  } rows[] = {{684, "Created:", "2024-01-02"}, {664, "By:", "Ann Example"}, {644, "Status:", "Signed"},
              {624, "Transaction ID:", "ABC123"}};
  for (const auto& r : rows) {
    content += "BT /F1 10 Tf 60 " + std::to_string(r.y) + " Td (" + r.label + ") Tj ET\n";
    content += "BT /F1 10 Tf 152 " + std::to_string(r.y) + " Td (" + r.value + ") Tj ET\n";
  }
  return test::OnePagePdf(content, HelveticaFont());
}

// Set Font Size 2x in one cell of the panel, on the value or on the label,
// or a longer Replace that wraps a value: the cell grows its row. The rows below go down whole, each label on the
// line of its value (the value had gone down while its label stayed, the
// row split over two lines), and the panel grows with them: its fill and
// its sides reach the last row, whose text stays on the grey (the fill
// and the clips of the sides had stayed, the last row standing half off
// the panel, the sides cut short of the bottom rule moved down).
TEST_F(ServerTest, ACellGrownInAPanelGrowsItsRowAndThePanel) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("panel_rows.pdf", PanelRowsPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const auto word = [](const std::vector<test::WordBox>& words, const std::string& text) {
    for (const test::WordBox& w : words) {
      if (w.text == text) return w;
    }
    return test::WordBox{};
  };
  // Set Font Size on the cell of `grown` (no `to`), or Replace of its
  // text by `to`, longer than its box is wide: it wraps.
  const struct {
    const char* grown;
    const char* to;
    const char* last;  // the replacement's last word
  } cases[] = {{"Ann", nullptr, nullptr},
               {"By:", nullptr, nullptr},
               {"Ann", "Ann Example, head of the office of examples and of the longer titles of the panel", "panel"}};
  for (const auto& c : cases) {
    const char* grown = c.grown;
    SCOPED_TRACE(std::string(grown) + (c.to ? " replaced" : " set larger"));
    const test::WordBox cell = word(before, grown);
    ASSERT_EQ(cell.text, grown);
    // The text box of the cell, by where it stands.
    const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in));
    ASSERT_EQ(list.size(), 2u);
    std::string oid;
    for (ezxml_t o : PageObjects(list[1])) {
      if (!AttrIs(o, "Subtype", "Text")) continue;
      ezxml_t quad = ezxml_child(o, "Quad");
      for (ezxml_t pt = quad ? ezxml_child(quad, "Point") : nullptr; pt; pt = pt->next) {
        if (!AttrIs(pt, "Name", "TL")) continue;
        const double x = std::atof(ezxml_attr(pt, "X")), y = 792 - std::atof(ezxml_attr(pt, "Y"));
        if (std::fabs(x - cell.xMin) < 1 && y < cell.yMin + 1 && y > cell.yMin - 6) oid = ezxml_attr(o, "OID");
      }
    }
    ASSERT_FALSE(oid.empty()) << listed.results;
    const std::string saved = TempPath("panel_rows_saved.pdf");
    const std::string edit =
        c.to ? std::string("<Command Name=\"Replace Text\"><Replace><From><Text>Ann Example</Text></From><To><Text>") +
                   c.to + "</Text></To></Replace></Command>"
             : "<Command Name=\"Set Font Size\" OID=\"" + oid +
                   "\" Pos=\"0\" GlyphCount=\"1000\"><FontSize>20</FontSize></Command>";
    const auto [run, root, r] = RunParsed(
        Commands(EditPageCommand() + edit + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    test::WordBox big = word(after, grown);
    ASSERT_EQ(big.text, grown);
    if (c.to) {
      // Wrapped onto a line of its own under the cell's first.
      big = word(after, c.last);
      ASSERT_EQ(big.text, c.last) << run.results;
      ASSERT_GT(big.yMin, cell.yMax);
    } else {
      ASSERT_GT(big.yMax - big.yMin, 1.5 * (cell.yMax - cell.yMin));
    }
    // Each row below keeps its two cells on one line, under the grown one.
    for (const auto& [label, value] : {std::pair{"Status:", "Signed"}, std::pair{"ID:", "ABC123"}}) {
      const test::WordBox l = word(after, label), v = word(after, value);
      ASSERT_EQ(l.text, label);
      ASSERT_EQ(v.text, value);
      EXPECT_NEAR(l.yMin, v.yMin, 0.5) << label << " and " << value << " parted, with " << run.results;
      EXPECT_GE(v.yMin, big.yMax - 0.5) << value << " under the grown cell";
    }
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    const auto shade = [&](int x, int y) { return page.Inside(x, y) ? int(page.At(x, y)[0]) : -1; };
    const test::WordBox last = word(after, "ID:");
    const int middle = int((last.yMin + last.yMax) / 2);
    // Grey under the last row, between its cells; its sides beside it.
    EXPECT_GT(shade(140, middle), 200);
    EXPECT_LT(shade(140, middle), 250) << "the last row stands off the panel's fill";
    EXPECT_LT(shade(49, middle), 100) << "the panel's left side stops short of the last row";
    EXPECT_LT(shade(568, middle), 100) << "the panel's right side stops short of the last row";
    // The bottom rule went down under the last row, the sides meet it.
    int rule = -1;
    for (int y = int(last.yMax); y < int(last.yMax) + 20 && rule < 0; ++y) {
      if (shade(300, y) < 100) rule = y;
    }
    ASSERT_GT(rule, 0) << "no bottom rule under the last row";
    EXPECT_LT(shade(49, rule - 2), 100);
    EXPECT_LT(shade(568, rule - 2), 100);
    EXPECT_GT(shade(300, rule - 2), 200);
    EXPECT_LT(shade(300, rule - 2), 250) << "the fill stops short of the bottom rule";
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A replacement that fits its cell of the panel: answered OK, nothing
// else on the page moves.
TEST_F(ServerTest, AReplacementThatFitsItsPanelCellMovesNothingElse) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("panel_rows_fit.pdf", PanelRowsPdf());
  const std::string saved = TempPath("panel_rows_fit_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>Signed</Text></From>"
                                                 "<To><Text>Signed off</Text></To></Replace></Command>"
                                                 "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const test::WordBox& w : before) {
    const auto now = std::find_if(after.begin(), after.end(), [&](const test::WordBox& a) { return a.text == w.text; });
    ASSERT_NE(now, after.end()) << w.text;
    EXPECT_NEAR(now->xMin, w.xMin, 0.5) << w.text;
    EXPECT_NEAR(now->yMin, w.yMin, 0.5) << w.text;
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A report page framed by bars a little over 3 points thick drawn round
// the page 15 points in from its edges, a heading of 10 points with a date
// beside it, the rows of a panel under them, a list of lines and a logo at
// the foot (a filled box), as an audit report prints one.
std::string FramedReportPdf() {
  std::string content;
  for (const char* bar : {"16.56 774.36 579.78 3.24", "16.56 15.12 579.78 3.24", "16.56 15.12 3.24 762.48",
                          "593.1 15.12 3.24 762.48"}) {
    content += std::string("0 0.6 0.8 rg ") + bar + " re f\n";
  }
  content += "BT /F1 24 Tf 48 730 Td (minimal-updated) Tj ET\n";
  content += "BT /F1 10 Tf 48 710 Td (Final Audit Report) Tj ET\n";
  content += "BT /F1 10 Tf 409 710 Td (2023-12-24) Tj ET\n";
  content += "0.94 g 50 612 518 88 re f 0 g\n";
  const struct {
    int y;
    const char *label, *value;
  } rows[] = {{684, "Created:", "2023-12-24"}, {664, "By:", "Ann Example"}, {644, "Status:", "Signed"}};
  for (const auto& r : rows) {
    content += "BT /F1 8 Tf 60 " + std::to_string(r.y) + " Td (" + r.label + ") Tj ET\n";
    content += "BT /F1 8 Tf 152 " + std::to_string(r.y) + " Td (" + r.value + ") Tj ET\n";
  }
  for (int k = 0; k < 8; ++k) {
    content += "BT /F1 10 Tf 66 " + std::to_string(540 - 43 * k) + " Td (Entry " + std::to_string(k + 1) +
               " of the history) Tj ET\n";
  }
  content += "0.4 0.3 0.8 rg 34 27 164 28 re f\n";
  return test::OnePagePdf(content, HelveticaFont());
}

// Set Font Size on the heading beside the date. Set too large for any room
// the page could make (60 points: not one line of it shows, however far
// what lies below goes), nothing moves and the page is as it was: the
// push had taken the panel, the list and the logo down for nothing, the
// frame's bottom bar with them to 4 points from the page's edge, its
// right side left standing past it. The heading is said overset as before.
TEST_F(ServerTest, AHeadingSetLargerThanAnyRoomMovesNothingAndTheFrameStays) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = test::WriteTemp("framed_report.pdf", FramedReportPdf());
  const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in));
  ASSERT_EQ(list.size(), 2u);
  const std::vector<std::string> oids = test::TextBoxOids(list[1]);
  ASSERT_GE(oids.size(), 2u) << listed.results;
  const std::string saved = TempPath("framed_report_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oids[1] +
                                                     "\" Pos=\"0\" GlyphCount=\"18\"><FontSize>60</FontSize></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(DetailsStartingWith(r[2], {"Overset: "}).size(), 1u) << run.results;
  EXPECT_TRUE(DetailsStartingWith(r[2], {"Moved: "}).empty()) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  for (const test::WordBox& w : before) {
    if (w.text == "Final" || w.text == "Audit" || w.text == "Report") continue;
    const bool stays = std::any_of(after.begin(), after.end(), [&](const test::WordBox& a) {
      return a.text == w.text && std::fabs(a.xMin - w.xMin) < 0.5 && std::fabs(a.yMin - w.yMin) < 0.5;
    });
    EXPECT_TRUE(stays) << w.text << " at " << w.xMin << ", " << w.yMin << " moved, with " << run.results;
  }
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
  ASSERT_FALSE(page.pixels.empty());
  const auto shade = [&](int x, int y) { return page.Inside(x, y) ? int(page.At(x, y)[0]) : -1; };
  // The bottom bar where it was (16 to 19 points up), none under it; the
  // logo over it.
  EXPECT_LT(shade(300, 792 - 17), 200);
  EXPECT_GT(shade(300, 792 - 8), 240) << "the frame's bottom bar went down";
  EXPECT_LT(shade(100, 792 - 40), 200) << "the logo moved";
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A paragraph near the top of a framed page set twice as large pushes the
// lines under it down, as far as its text needs; the frame's bottom bar
// stays where it was, the page's foot (it had been taken down with them,
// to 4 points from the page's edge, and had held the push to as little).
TEST_F(ServerTest, APushStopsAtAPageFramesBottomBar) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // The bars mitred at the corners, each in a clip of its own.
  std::string content =
      "q 14.94 774.36 583.02 3.24 re W n 0 0.6 0.8 rg 16.56 777.6 m 596.34 777.6 l 593.1 774.36 l 19.8 774.36 l h f Q\n"
      "q 593.1 13.5 3.24 765.72 re W n 0 0.6 0.8 rg 596.34 777.6 m 596.34 15.12 l 593.1 18.36 l 593.1 774.36 l h f Q\n"
      "q 14.94 15.12 583.02 3.24 re W n 0 0.6 0.8 rg 596.34 15.12 m 16.56 15.12 l 19.8 18.36 l 593.1 18.36 l h f Q\n"
      "q 16.56 15.12 3.24 762.48 re W n 0 0.6 0.8 rg 16.56 15.12 m 16.56 777.6 l 19.8 774.36 l 19.8 18.36 l h f Q\n";
  content += "0 g BT /F1 10 Tf 12 TL 60 700 Td (The cat that lived by the old mill was known to all who passed by,) Tj T*"
             " (for it sat each day on the wall by the gate and watched the carts going by.) Tj T*"
             " (The cat knew whose cart it was, and the miller said it came with the mill.) Tj ET\n";
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 10 Tf 60 " + std::to_string(620 - 20 * k) + " Td (Closing line " + std::to_string(k + 1) +
               " of the page) Tj ET\n";
  }
  content += "BT /F1 10 Tf 60 650 Td (The road to the town ran past the mill.) Tj ET\n";
  const std::string in = test::WriteTemp("framed_push.pdf", test::OnePagePdf(content, HelveticaFont()));
  const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in));
  ASSERT_EQ(list.size(), 2u);
  const std::string oid = test::FirstTextOid(list[1]);
  ASSERT_FALSE(oid.empty()) << listed.results;
  const std::string saved = TempPath("framed_push_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                                     "\" Pos=\"0\" GlyphCount=\"1000\"><FontSize>20</FontSize></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
  const auto top_of = [](const std::vector<test::WordBox>& words, const char* text) {
    for (const test::WordBox& w : words) {
      if (w.text == text) return w.yMin;
    }
    return 0.0;
  };
  EXPECT_GT(top_of(after, "Closing") - top_of(before, "Closing"), 40) << run.results;
  // Every word over the bar's top (792 - 18.36 from the top down).
  for (const test::WordBox& w : after) EXPECT_LT(w.yMax, 792 - 18.36) << w.text << " below the frame's bar";
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
  ASSERT_FALSE(page.pixels.empty());
  const auto shade = [&](int x, int y) { return page.Inside(x, y) ? int(page.At(x, y)[0]) : -1; };
  EXPECT_LT(shade(300, 792 - 17), 200) << "the frame's bottom bar left its place";
  EXPECT_GT(shade(300, 792 - 8), 240) << "the frame's bottom bar went down";
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

TEST(FontListTest, ACodeRangeIsCompleteOnlyWhenEveryCodeIsThere) {
  auto codes = [](int from, int to, std::vector<uint16_t> extra = {}) {
    std::vector<uint16_t> out;
    for (int c = from; c <= to; ++c) out.push_back(uint16_t(c));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<uint16_t> list;
    bool complete;
  } cases[] = {
      {"33 to 126 then 200", codes(33, 126, {200}), true},
      {"33 to 125", codes(33, 125), false},
      {"33 to 124 and 126", codes(33, 124, {126}), false},
      {"nothing", {}, false},
      {"codes below first", codes(1, 130), true},
  };
  for (const Case& c : cases) {
    bool complete = true;
    const uint16_t* end = c.list.data() + c.list.size();
    const uint16_t* after = xqCodeRangeComplete(c.list.data(), end, &complete, 33, 126);
    EXPECT_EQ(complete, c.complete) << c.what;
    EXPECT_LE(after, end) << c.what;
  }
}

TEST_F(ServerTest, GetDocFontsListsEachFamilyWithItsVariations) {
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Get Doc Fonts\"/>", ServerData("two_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 2u);
  std::vector<std::string> families, names;
  for (ezxml_t f = ezxml_child(r[1], "Font"); f; f = f->next) {
    families.push_back(ChildText(f, "Family"));
    EXPECT_EQ(ChildText(f, "Embedded"), "True");
    EXPECT_FALSE(ChildText(f, "AsciiCharacterSet").empty());
    for (ezxml_t v = ezxml_child(f, "Variation"); v; v = v->next) names.push_back(ChildText(v, "Name"));
  }
  EXPECT_EQ(families, (std::vector<std::string>{"Carlito", "LiberationSerif"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Carlito-Bold", "LiberationSerif"}));
  const ServerRun none = Run(Commands("<Command Name=\"Get Doc Fonts\"/>"));
  XmlTree none_root = ParseResults(none.results);
  EXPECT_EQ(Statuses(Results(none_root.get()).back()), std::vector<std::string>{"Error:32"});
}

// The server reports a turned page's points as the engine maps them: a
// page grown while turned keeps what stands on it where it was shown.
TEST_F(XqdTest, TheServerTurnsPagePointsAsTheEngineMapsThem) {
  const std::string pdf = WriteTemp("turned_grown.pdf",
                                    MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate 90 /Contents 4 0 R >>",
                                             Stream("")}));
  XQDoc* doc = xqDocOpen(pdf.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  float x = 20, y = 250;
  rotatePagePoint(page, &x, &y);
  const XQDisplayPoint shown = xqPageToDisplay(page, XQPoint{20, 250});
  EXPECT_NEAR(x, shown.x, 1e-3);
  EXPECT_NEAR(y, shown.y, 1e-3);
  ASSERT_EQ(xqPageExtendDown(page, 30), 0);
  float gx = 20, gy = 250;
  rotatePagePoint(page, &gx, &gy);
  EXPECT_NEAR(gx, x, 1e-3);
  EXPECT_NEAR(gy, y, 1e-3);
  xqPageRelease(page);
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra::test

namespace kyv::Qestra::test {
namespace {

// One server state over one document, its commands run one at a time, so
// that the engine's undo stack and the page can be looked at between them.
struct Stepper : StateStepper {
  // Loads the file and edits its first page; false when it has no text box.
  bool Open(const std::string& path) {
    if (loadDocument(&state, path) != 0) return false;
    if (Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>") != std::vector<std::string>{"OK"}) {
      return false;
    }
    if (oid.empty()) oid = FirstTextOid(last);
    return !oid.empty();
  }
  XQGalley* Box(XQPage** page) {
    XmlTree e = ParseResults("<X OID='" + oid + "'/>");
    return findGalleyByOID(&state, e.get(), page);
  }
  // The galley position of each line's first character.
  std::vector<int> LineStarts() {
    std::vector<int> starts;
    Run("<Command Name='Dump Text Box' OID='" + oid + "'/>");
    int at = 0;
    for (ezxml_t l = ezxml_child(ezxml_child(last, "TextBox"), "Line"); l; l = l->next) {
      starts.push_back(at);
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) ++at;
    }
    return starts;
  }
  std::string oid;
};

class TextStepTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    setBeginEditFunction(OneTextBox);
  }
  void TearDown() override {
    setBeginEditFunction(nullptr);
    XqdTest::TearDown();
  }
};

// Courier 12 lines (glyph i of a line runs from x 72 + 7.2 i), with a web
// link over the first two lines and a note beside them; the link is an
// object of its own or a dictionary written in the page's /Annots.
std::string LinkedLinesPdf(bool direct_link) {
  const std::string link =
      "<< /Type /Annot /Subtype /Link /Rect [72 680 300 712] /Border [0 0 0] "
      "/A << /S /URI /URI (https://old.example) >> >>";
  const std::string annots = direct_link ? "[" + link + " 7 0 R]" : "[6 0 R 7 0 R]";
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike"};
  std::string content;
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(700 - 14 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> /Annots " + annots + " >>",
                  Stream(content),
                  CourierFont(),
                  link, "<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /Contents (note) >>"});
}

// The page's annotations in order: a link's URI, another's subtype.
std::vector<std::string> PageAnnots(XQPage* page) {
  std::vector<std::string> out;
  for (int i = 0; i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    char* uri = a ? xqAnnotGetURI(a) : nullptr;
    const char* subtype = a ? xqAnnotGetSubtype(a) : nullptr;
    out.push_back(uri ? uri : subtype ? subtype : "?");
    std::free(uri);
  }
  yzvErrorClear();
  return out;
}

// Per character of the box: underlined ('_') or not ('.'), and the first
// fill colour component as a digit, so that a change anywhere shows.
std::string BoxLooks(XQGalley* g) {
  std::string out;
  int lines = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && lines < 100; l = l->next, ++lines) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      const XQColour* fill = xqTextColourGet(&c->fill);
      out += xqTLCharDecorationOn(c, 0) == 1 ? '_' : '.';
      out += char('0' + int(std::lround((fill ? fill->c[0] : 0) * 9)));
    }
    out += '|';
    if (!l->next || l->next->galley != l->galley) break;
  }
  return out;
}

// A link made over one line or two, with an underline and a colour,
// replacing the file's link: one undo step takes it all back (no piece
// left, no underline, the old colour, the old link where it stood beside
// the note), and a redo makes it again.
TEST_F(TextStepTest, UndoingAHyperlinkTakesBackItsPiecesUnderlineAndColourAndBringsTheOldLinkBack) {
  struct Case {
    const char* what;
    bool direct;
    int line0, glyph0, line1, glyph1;
  } cases[] = {
      {"one line", false, 0, 6, 0, 18},
      {"two lines", false, 0, 12, 1, 11},
      {"two lines, the old link written in the page", true, 0, 12, 1, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("step_links.pdf", LinkedLinesPdf(c.direct));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::vector<int> starts = s.LineStarts();
    ASSERT_GE(starts.size(), 2u);
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    const std::vector<std::string> before = PageAnnots(page);
    ASSERT_EQ(before, (std::vector<std::string>{"https://old.example", "Text"}));
    const std::string looks = BoxLooks(g);
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    const int pos = starts[size_t(c.line0)] + c.glyph0;
    const int count = starts[size_t(c.line1)] + c.glyph1 - pos + 1;
    EXPECT_EQ(s.Run("<Command Name='Insert Hyperlink' OID='" + s.oid + "' Pos='" + std::to_string(pos) +
                    "' GlyphCount='" + std::to_string(count) +
                    "'><URL>https://new.example</URL><Colour col1='230' col2='0' col3='0'/></Command>"),
              std::vector<std::string>{"OK"});
    EXPECT_TRUE(ezxml_child(s.last, "Annot"));
    // The new link's pieces, then the old link kept over the box's other
    // words.
    const std::vector<std::string> linked = PageAnnots(page);
    std::vector<std::string> pieces{"Text"};
    pieces.insert(pieces.end(), size_t(c.line1 - c.line0 + 1), "https://new.example");
    ASSERT_GT(linked.size(), pieces.size());
    EXPECT_EQ(std::vector<std::string>(linked.begin(), linked.begin() + long(pieces.size())), pieces);
    EXPECT_EQ(std::count(linked.begin(), linked.end(), "https://old.example"), long(linked.size() - pieces.size()));
    const std::string made = BoxLooks(g);
    EXPECT_NE(made, looks);
    EXPECT_NE(made.find("_8"), std::string::npos) << made;
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    EXPECT_EQ(PageAnnots(page), before);
    EXPECT_EQ(BoxLooks(g), looks);
    ASSERT_EQ(xqDocRedo(engine), 0);
    EXPECT_EQ(PageAnnots(page), linked);
    EXPECT_EQ(BoxLooks(g), made);
    ASSERT_EQ(xqDocUndo(engine), 0);
    EXPECT_EQ(PageAnnots(page), before);
    EXPECT_EQ(BoxLooks(g), looks);
    std::remove(in.c_str());
  }
}

// A hyperlink that fails once the old link is off the page, at its first
// piece, at its second or at its colour, or whose undo record of a piece or
// of the old link's removal cannot be kept, leaves the page and the text as
// they were: the old link stays where it stood, no piece of the new one,
// no underline, no step to undo, and no "Annot" telling of a replacement.
TEST_F(TextStepTest, AFailedHyperlinkKeepsTheOldLinkAndLeavesNoPieceOfTheNewOne) {
  struct Case {
    const char* what;
    int fault;  // pieces made before the creation fails, or -1
    const char* colour;
    const char* status;
    int records = -1;  // undo records kept before one fails, or -1
  } cases[] = {
      {"the first piece refused", 0, "", "Error:14"},
      {"the second piece refused", 1, "", "Error:14"},
      {"a colour that cannot be read", -1, "<Colour col1='230' col2='0'/>", "Error:11"},
      // Two pieces are recorded, then the old link's removal.
      {"a piece's record not kept", -1, "", "Error:4", 1},
      {"the old link's removal not kept", -1, "", "Error:4", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("step_link_fails.pdf", LinkedLinesPdf(false));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::vector<int> starts = s.LineStarts();
    ASSERT_GE(starts.size(), 2u);
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    const std::vector<std::string> before = PageAnnots(page);
    const std::string looks = BoxLooks(g);
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    const int pos = starts[0] + 12;
    const int count = starts[1] + 11 - pos + 1;
    xqUndoFailRecordAfter(c.records);
    const std::vector<std::string> statuses =
        s.Run("<Command Name='Insert Hyperlink' OID='" + s.oid + "' Pos='" + std::to_string(pos) + "' GlyphCount='" +
                  std::to_string(count) + "'><URL>https://new.example</URL>" + c.colour + "</Command>",
              [&](ServerState* st, ezxml_t command, ezxml_t result) {
                return insertHyperlinkWithRefusal(st, command, result, c.fault);
              });
    xqUndoFailRecordAfter(-1);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), c.status);
    EXPECT_FALSE(ezxml_child(s.last, "Annot"));
    EXPECT_EQ(PageAnnots(page), before);
    EXPECT_EQ(BoxLooks(g), looks);
    EXPECT_EQ(xqDocUndoCount(engine), steps);
    std::remove(in.c_str());
  }
}

// The rectangle children of a command, inside the link piece's rectangle.
std::string InsideBox(SDF::Obj* link) {
  XQRect r{};
  EXPECT_TRUE(link && xqAnnotGetRect(link, &r));
  char box[160];
  std::snprintf(box, sizeof box, "<Left>%.2f</Left><Bottom>%.2f</Bottom><Right>%.2f</Right><Top>%.2f</Top>", r.left + 1,
                r.bottom + 1, r.right - 1, r.top - 1);
  return box;
}

// Delete Hyperlink is one undo step: it takes the link off with every
// line piece, and the underline and colour its Insert Hyperlink added
// (only those: text underlined before keeps its underline, a link the
// file brought keeps the text as it is); undo brings it all back, redo
// takes it off again.
TEST_F(TextStepTest, DeletingAHyperlinkTakesItsLookAlongAndUndoBringsItAllBack) {
  struct Case {
    const char* what;
    const char* before;  // a command run first over the same range, or ""
    const char* extra;   // children of Insert Hyperlink besides the URL; null for the file's own link
    bool underline_stays;
  } cases[] = {
      {"underlined and coloured by the insert", "", "<Colour col1='230' col2='0' col3='0'/>", false},
      {"underlined before the insert", "<Command Name='Set Underline' RANGE>true</Command>",
       "<Colour col1='230' col2='0' col3='0'/>", true},
      {"no underline asked for", "", "<NoUnderline/>", false},
      {"the file's own link", "", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("step_link_delete.pdf", LinkedLinesPdf(false));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::vector<int> starts = s.LineStarts();
    ASSERT_GE(starts.size(), 2u);
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    const int pos = starts[0] + 12;
    const std::string range = "OID='" + s.oid + "' Pos='" + std::to_string(pos) + "' GlyphCount='" +
                              std::to_string(starts[1] + 11 - pos + 1) + "'";
    std::string before = c.before;
    if (const size_t at = before.find("RANGE"); at != std::string::npos) before.replace(at, 5, range);
    if (!before.empty()) {
      EXPECT_EQ(s.Run(before), std::vector<std::string>{"OK"}) << before;
    }
    const std::string plain = BoxLooks(g);
    if (c.extra) {
      EXPECT_EQ(s.Run("<Command Name='Insert Hyperlink' " + range + "><URL>https://new.example</URL>" + c.extra +
                      "</Command>"),
                std::vector<std::string>{"OK"});
    }
    const std::vector<std::string> linked = PageAnnots(page);
    const std::string looks = BoxLooks(g);
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    // The new link's last piece (the old link stays over the box's other
    // words), or the file's own link.
    SDF::Obj* last = xqPageGetAnnot(page, 0);
    for (int i = 0; c.extra && i < xqPageAnnotCount(page); ++i) {
      if (linked[size_t(i)] == "https://new.example") last = xqPageGetAnnot(page, i);
    }
    std::vector<std::string> left{"Text"};
    if (c.extra) std::copy_if(linked.begin(), linked.end(), std::back_inserter(left), [](const std::string& a) {
      return a == "https://old.example";
    });
    EXPECT_EQ(s.Run("<Command Name='Delete Hyperlink'><PageNum>1</PageNum>" + InsideBox(last) + "</Command>"),
              std::vector<std::string>{"OK"});
    EXPECT_EQ(PageAnnots(page), left);
    const std::string deleted = BoxLooks(g);
    if (c.extra) {
      EXPECT_EQ(deleted, plain);
    } else {
      EXPECT_EQ(deleted, looks);
    }
    EXPECT_EQ(deleted.find('_') != std::string::npos, c.underline_stays) << deleted;
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    EXPECT_EQ(PageAnnots(page), linked);
    EXPECT_EQ(BoxLooks(g), looks);
    ASSERT_EQ(xqDocRedo(engine), 0);
    EXPECT_EQ(PageAnnots(page), left);
    EXPECT_EQ(BoxLooks(g), deleted);
    std::remove(in.c_str());
  }
}

// A Helvetica line, a Times-Bold line and a line in a font of a family
// nothing installed has, in one text box.
std::string ThreeFacesPdf() {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
                  Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie) Tj ET\n"
                         "BT /F2 12 Tf 72 686 Td (Delta echo foxtrot) Tj ET\n"
                         "BT /F3 12 Tf 72 672 Td (Golf hotel india) Tj ET\n"),
                  HelveticaFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Qwzxface /Encoding /WinAnsiEncoding >>"});
}

std::string FontNameOf(PDF::YzvFont* font) {
  char raw[128] = {};
  if (font) xqFontGetName(font, raw, sizeof raw - 1);
  return raw;
}

bool NameHasAny(const std::string& name, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (name.find(w) != std::string::npos) return true;
  }
  return false;
}

// Text inserted after the "A" of "Alpha" (Helvetica) with a family and a
// weight and no font name goes in with the family's face in that weight:
// the document's own face, else a face loaded for the family; the caret
// font's family or weight stands for the one not given. A family with no
// face at all, or none in the weight (after the "G" of "Golf", whose font
// only the file has), is a warning naming it, the text taking the caret
// font.
TEST_F(TextStepTest, InsertTextTakesTheFaceOfTheFamilyAndWeightAskedFor) {
  enum Kind { kExact, kSerif, kSans, kCaret };
  struct Case {
    const char* what;
    const char* style;  // the command's children
    const char* status;
    Kind kind;
    const char* exact;
    int face_style;  // of the font the text took
    int line = 0;    // where the text goes in: before that line's first character
    const char* named = "";  // in the warning
  } cases[] = {
      {"the document's bold Times", "<FontFamily>Times</FontFamily><FontWeight>bold</FontWeight>", "OK", kExact,
       "Times-Bold", 1},
      {"names in any case", "<FontFamily>times</FontFamily><FontWeight>Bold</FontWeight>", "OK", kExact, "Times-Bold",
       1},
      {"a loaded italic Times", "<FontFamily>Times</FontFamily><FontWeight>italic</FontWeight>", "OK", kSerif, "", 2},
      {"Times in the caret's weight", "<FontFamily>Times</FontFamily>", "OK", kSerif, "", 0},
      {"the caret's family in bold", "<FontWeight>bold</FontWeight>", "OK", kSans, "", 1},
      {"the caret font's own weight", "<FontWeight>regular</FontWeight>", "OK", kCaret, "", 0},
      {"no such family", "<FontFamily>Qwzx Nofont</FontFamily><FontWeight>bold</FontWeight>", "Warning:26", kCaret, "",
       0, 0, "Font family Qwzx Nofont is not available"},
      {"the caret's family has no bold face", "<FontWeight>bold</FontWeight>", "Warning:26", kCaret, "", 0, 2,
       "Font family Qwzxface has no Bold face"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("step_faces.pdf", ThreeFacesPdf());
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::vector<int> starts = s.LineStarts();
    ASSERT_EQ(starts.size(), 3u);
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g);
    auto line_of = [&](XQGalley* box) {
      XQTextLine* l = box ? box->firstLine : nullptr;
      for (int k = 0; l && k < c.line; ++k) l = l->next;
      return l;
    };
    ASSERT_TRUE(line_of(g) && line_of(g)->count > 0);
    PDF::YzvFont* caret = line_of(g)->chars[0]->font;
    const std::vector<std::string> statuses =
        s.Run("<Command Name='Insert Text' OID='" + s.oid + "' Pos='" + std::to_string(starts[size_t(c.line)] + 1) +
              "'><Text>Xy</Text>" + c.style + "</Command>");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), c.status);
    EXPECT_EQ(ChildText(s.last, "GlyphCount"), "2");
    if (*c.named) {
      EXPECT_NE(ChildText(s.last, "Detail").find(c.named), std::string::npos) << ChildText(s.last, "Detail");
    }
    g = s.Box(&page);
    ASSERT_TRUE(line_of(g) && line_of(g)->count > 3);
    for (int i = 1; i < 3; ++i) {
      PDF::YzvFont* font = line_of(g)->chars[i]->font;
      ASSERT_TRUE(font);
      char raw[128] = {};
      xqFontGetName(font, raw, sizeof raw - 1);
      const std::string name = xqFontSkipSubsetTag(raw);
      switch (c.kind) {
        case kExact: EXPECT_EQ(name, c.exact); break;
        case kSerif: EXPECT_TRUE(NameHasAny(name, {"Times", "Serif", "Roman", "Tinos"})) << name; break;
        case kSans: EXPECT_TRUE(NameHasAny(name, {"Helvetica", "Sans", "Arial", "Arimo"})) << name; break;
        case kCaret: EXPECT_EQ(font, caret) << name << " for " << FontNameOf(caret); break;
      }
      if (c.kind != kCaret) {
        EXPECT_NE(font, caret) << name;
        EXPECT_EQ(xqFontStyleOf(raw, font), c.face_style) << name;
      }
    }
    std::remove(in.c_str());
  }
}

// Text a style change or an insertion runs past its box's foot is shown
// where the page below is free: the box grows to it, every line drawn, and
// the change answers "OK". With a box right below, the lines past the foot
// stay held under the clip, the change says so, and nothing is drawn
// under the foot.
TEST_F(TextCommandsTest, TextRunPastItsBoxGrowsIntoFreeRoomBelowAndIsHeldAboveABox) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string words;
  for (int k = 0; k < 30; ++k) words += "stone garden river ";
  const struct {
    const char* change;
    std::string command;  // %OID% stands for the box
  } changes[] = {{"Set Font Size", "<Command Name=\"Set Font Size\" OID=\"%OID%\" Pos=\"0\" GlyphCount=\"1000\">"
                                   "<FontSize>24</FontSize></Command>"},
                 {"Insert Text", "<Command Name=\"Insert Text\" OID=\"%OID%\" Pos=\"0\"><Text>" + words +
                                     "</Text></Command>"}};
  const std::string in = test::WriteTemp("grow_room.pdf", TwoParagraphsPdf(false));
  for (const bool box_below : {false, true}) {
    setBeginEditFunction(box_below ? OneTextBoxAndOneBelow : OneTextBox);
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(c.change) + (box_below ? ", a box below" : ", free room below"));
      std::string command = c.command;
    // LINE<n>+k: glyph k of line n.
      command.replace(command.find("%OID%"), 5, oid);
      const std::string saved = TempPath("grown_saved.pdf");
      const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command +
                                                         "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                     in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{box_below ? "Warning:1" : "OK"}) << run.results;
      std::ifstream file(saved, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(bytes, {PDF::PDFDraw::kGray});
      ASSERT_FALSE(page.pixels.empty());
      auto ink = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) n += page.Inside(x, y) && page.At(x, y)[0] < 128;
        }
        return n;
      };
      // The box's foot was the second paragraph's last line (descenders
      // near y 612; pixel rows from the page's top).
      const int foot = 792 - 611;
      EXPECT_GT(ink(60, 792 - 715, 560, foot), 500);
      if (box_below) {
        EXPECT_EQ(ink(0, foot + 2, 612, 792), 0);
      } else {
        // Grown: its lines past the old foot drawn, down to the text's end.
        EXPECT_GT(ink(60, foot + 2, 560, 792), 500);
        // The words are all in the file once, as set (no smaller size).
        for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
          if (w.text == "sierra") {
            EXPECT_GT(w.yMax - w.yMin, std::string(c.change) == "Set Font Size" ? 18 : 9) << run.results;
          }
        }
      }
      std::remove(saved.c_str());
    }
  }
  std::remove(in.c_str());
}

// A font whose descriptor reaches 1 em below the baseline and 1 em above
// it gives every glyph a box two lines deep. Text grown past its foot with
// a box below is held under a clip that ended halfway between the boxes of
// the last shown line and the first held one: above the held line's own
// ascenders, whose tops showed as a sliver under the shown lines. The clip
// ends between the glyphs' ink: every band of ink drawn is a whole line.
// Lines set so close that their ink interleaves are parted at the held
// line's top: none of it shows, and the warning says that the last shown
// line is cut.
TEST_F(TextCommandsTest, AHeldLineInAFontOfDeepBoxesShowsNoInkAboveTheClip) {
  std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!ttf) GTEST_SKIP() << "DejaVu Sans missing";
  const std::string program((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
  // Letters without descenders, so that a line's ink is its letters' height
  // and the gap below it blank; "b", "d", "h", "k", "l" and "t" stand tall.
  const char* lines[] = {"bold that black kettle at the old mill", "hold the birch while she ties the latch",
                         "a thistle field holds blue wild thistles", "the child kicks doubtful little shells",
                         "tall black hats hold the ice that melts"};
  auto hex = [](const std::string& text) {
    std::string out = "<";
    char digits[8];
    for (char c : text) {
      std::snprintf(digits, sizeof digits, "%04X", unsigned(c - 29));
      out += digits;
    }
    return out + ">";
  };
  for (const int pitch : {12, 7}) {
    SCOPED_TRACE("lines " + std::to_string(pitch) + " points apart");
    std::string content;
    for (int k = 0; k < 5; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(700 - pitch * k) + " Td " + hex(lines[k]) + " Tj ET\n";
    }
    std::string widths = "[3 [318] 68 [";
    for (char c = 'a'; c <= 'z'; ++c) widths += " " + std::to_string(DejaVuWidth(c));
    widths += "]]";
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Deep def /CMapType 2 def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0003> <0061> <0020> endbfrange "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string in = test::WriteTemp(
        "deep_boxes.pdf",
        test::MakePdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
             test::Stream(content),
             "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
             "/ToUnicode 8 0 R >>",
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDToGIDMap /Identity /DW 600 /W " + widths +
                 " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
             "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -1000 1793 1000] /ItalicAngle 0 "
             "/Ascent 1000 /Descent -1000 /CapHeight 729 /StemV 80 /FontFile2 9 0 R >>",
             test::Stream(to_unicode), test::Stream(program, "/Length1 " + std::to_string(program.size()))}));
    setBeginEditFunction(OneTextBoxAndOneBelow);
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("deep_boxes_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Set Font Size\" OID=\"" + oid +
            "\" Pos=\"0\" GlyphCount=\"1000\"><FontSize>20</FontSize></Command>"
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    ASSERT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
    ASSERT_NE(ChildText(r[2], "Detail").find("Overset"), std::string::npos) << run.results;
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(test::ReadAll(saved), {PDF::PDFDraw::kGray});
    ASSERT_FALSE(page.pixels.empty());
    // The bands of rows with ink, from the page's top.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < page.height; ++y) {
      bool ink = false;
      for (int x = 0; x < page.width && !ink; ++x) ink = page.At(x, y)[0] < 160;
      if (!ink) continue;
      if (!bands.empty() && bands.back().second == y - 1) {
        bands.back().second = y;
      } else {
        bands.emplace_back(y, y);
      }
    }
    const bool cut = ChildText(r[2], "Detail").find("; the foot of its last shown line is cut") != std::string::npos;
    EXPECT_EQ(cut, pitch == 7) << run.results;
    if (pitch == 12) {
      ASSERT_GE(bands.size(), 2u) << run.results;
      // A whole line at 20 points: its tall letters' 15 points.
      for (const auto& [top, bottom] : bands) EXPECT_GE(bottom - top + 1, 13) << "ink in rows " << top << " to " << bottom;
    } else {
      // One line shown, its baseline midway in its glyphs' box (the font
      // reaches as far below it as above); the held line's letters would
      // reach under it.
      ezxml_t first = ezxml_child(ezxml_child(ezxml_child(r[2], "TextBox"), "Line"), "UC");
      ASSERT_TRUE(first) << run.results;
      std::istringstream uc(first->txt);
      double code = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      uc >> code >> x0 >> y0 >> x1 >> y1 >> x2 >> y2;
      const int baseline_row = int(std::ceil(792 - (y0 + y2) / 2));
      ASSERT_FALSE(bands.empty());
      EXPECT_LT(bands.back().second, baseline_row) << run.results;
    }
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
}

// Lines of 10-point text 10 points apart in a font whose descriptor gives
// it 0.65 em above the baseline: a parenthesis's ink rises past its glyph's
// box. The first line set larger pushes the last past the box's foot; the
// clip over it ended halfway between the glyph boxes of the two lines,
// below the held line's parentheses, whose tops showed as a hairline
// under the last shown line. The clip ends between the two lines' ink.
TEST_F(TextCommandsTest, AHeldLineShowsNoHairlineOfTheInkAboveItsGlyphBoxes) {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 556";
  std::string content;
  const char* lines[] = {"hold that tall hat", "(a) (b) (c) (d) (e) (f)", "(a) (b) (c) (d) (e) (f)",
                         "(a) (b) (c) (d) (e) (f)"};
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 10 * k) + " Td (" +
               std::regex_replace(std::regex_replace(lines[k], std::regex("\\("), "\\("), std::regex("\\)"), "\\)") +
               ") Tj ET\n";
  }
  const std::string in = test::WriteTemp(
      "paren_hairline.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content),
                     "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths [" + widths +
                         " ] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
                     "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1006] /ItalicAngle 0 "
                     "/Ascent 650 /Descent -300 /CapHeight 650 /StemV 80 >>"}));
  setBeginEditFunction(OneTextBoxAndOneBelow);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("paren_hairline_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Set Font Size\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"18\"><FontSize>12</FontSize></Command>"
          "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  ASSERT_NE(ChildText(r[2], "Detail").find("Overset"), std::string::npos) << run.results;
  const std::string pdf = test::ReadAll(saved);
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(300);
  const kyv::testing::RenderedPage page = kyv::testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kGray);
  ASSERT_FALSE(page.pixels.empty());
  // The bands of rows with ink, from the page's top.
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < page.height; ++y) {
    bool ink = false;
    for (int x = 0; x < page.width && !ink; ++x) ink = page.At(x, y)[0] < 192;
    if (!ink) continue;
    if (!bands.empty() && bands.back().second == y - 1) {
      bands.back().second = y;
    } else {
      bands.emplace_back(y, y);
    }
  }
  ASSERT_GE(bands.size(), 1u) << run.results;
  // Whole lines: 9 points of ink or more each (37 rows), none a sliver.
  for (const auto& [top, bottom] : bands) EXPECT_GE(bottom - top + 1, 20) << "ink in rows " << top << " to " << bottom;
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// Each line's first character as the box's report gives it: its x, and
// the report's redraw rectangle (top, left, bottom, right) when it has one.
struct BoxReport {
  std::vector<double> lefts;
  std::array<double, 4> redraw{0, 0, 0, 0};
  bool has_redraw = false;
};

BoxReport ReadBoxReport(ezxml_t result) {
  BoxReport out;
  for (ezxml_t l = ezxml_child(ezxml_child(result, "TextBox"), "Line"); l; l = l->next) {
    ezxml_t uc = ezxml_child(l, "UC");
    std::istringstream in(uc ? uc->txt : "");
    int code = 0;
    double x = -1;
    in >> code >> x;
    out.lefts.push_back(x);
  }
  if (ezxml_t r = ezxml_child(result, "Redraw")) {
    out.has_redraw = true;
    const char* names[] = {"Top", "Left", "Bottom", "Right"};
    for (int k = 0; k < 4; ++k) out.redraw[size_t(k)] = std::strtod(ChildText(r, names[k]).c_str(), nullptr);
  }
  return out;
}

// A change of a paragraph's settings shows at once: its lines are set
// anew as asked (centred, indented), not only after a later edit of its
// text; asking for the value it already has moves nothing; one undo puts
// the lines and the setting back.
TEST_F(TextStepTest, SetParaAttribsLaysTheParagraphOutAgainAndUndoPutsItBack) {
  struct Case {
    const char* what;
    const char* keys;
    // Of the lines that do not fill the measure: how far their first
    // character moves at least (0: not at all), and the least x of any
    // line's first character afterwards (0: not checked).
    double short_line_moves, least_left;
  } cases[] = {
      {"centred", "<Key Name='TextAlign'>Center</Key>", 10, 0},
      {"indented", "<Key Name='StartIndent' Type='real'>20</Key><Key Name='EndIndent' Type='real'>10</Key>", 19, 91.5},
      {"the value it has", "<Key Name='TextAlign'>Justify</Key>", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("para_attribs.pdf", TwoParagraphsPdf(true));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    const std::string dump = "<Command Name='Dump Text Box' OID='" + s.oid + "'/>";
    // The paragraph justified to begin with, so that the last case asks
    // for what it has.
    ASSERT_EQ(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='TextAlign'>Justify</Key></Command>"),
              std::vector<std::string>{"OK"});
    s.Run(dump);
    const BoxReport before = ReadBoxReport(s.last);
    ASSERT_GE(before.lefts.size(), 3u);
    for (double x : before.lefts) ASSERT_NEAR(x, 72, 0.5);
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    ASSERT_EQ(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0' GlyphCount='3'>" + std::string(c.keys) +
                    "</Command>"),
              std::vector<std::string>{"OK"});
    s.Run(dump);
    const BoxReport after = ReadBoxReport(s.last);
    ASSERT_FALSE(after.lefts.empty());
    // The last line of each paragraph is short of the measure.
    const double moved = after.lefts.back() - before.lefts.back();
    if (c.short_line_moves > 0) {
      EXPECT_GT(moved, c.short_line_moves) << s.last->txt;
    } else {
      EXPECT_NEAR(moved, 0, 0.01);
    }
    if (c.least_left > 0) {
      for (double x : after.lefts) EXPECT_GE(x, c.least_left);
    }
    if (c.short_line_moves == 0) continue;
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    s.Run(dump);
    const BoxReport undone = ReadBoxReport(s.last);
    ASSERT_EQ(undone.lefts.size(), before.lefts.size());
    for (size_t k = 0; k < undone.lefts.size(); ++k) EXPECT_NEAR(undone.lefts[k], before.lefts[k], 0.01) << k;
    s.Run("<Command Name='Get Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='TextAlign'/></Command>");
    EXPECT_EQ(ChildText(s.last, "Key"), "Justify");
    std::remove(in.c_str());
  }
}

// Three Courier 12 lines set flush right at x 400, 14.4 points apart: one
// paragraph, its box from the longest line's start (220) to 400.
std::string FlushRightLinesPdf() {
  const char* lines[] = {"Alpha bravo charlie delta", "echo foxtrot", "golf hotel india"};
  std::string content;
  for (int k = 0; k < 3; ++k) {
    char place[64];
    std::snprintf(place, sizeof place, "%.1f %.1f", 400 - 7.2 * std::strlen(lines[k]), 700 - 14.4 * k);
    content += "BT /F1 12 Tf " + std::string(place) + " Td (" + lines[k] + ") Tj ET\n";
  }
  return CourierPagePdf(content);
}

// A flush right paragraph set to another alignment moves to it: its lines
// were set anew from where each one's text stood, so set left, justified
// or centred they stayed flush right and the command said OK. Set Para
// Attribs and AlignParaText alike; one undo puts the lines back.
TEST_F(TextStepTest, AFlushRightParagraphSetToAnotherAlignmentMovesToIt) {
  struct Case {
    const char* what;
    const char* command;  // %OID% and %GID% stand for the box
    char check;           // L: every line starts at the box's left; F: and all but the last end at its
                          // right; C: the lines share the box's middle
  } cases[] = {
      {"left", "<Command Name='Set Para Attribs' OID='%OID%' Pos='0'><Key Name='TextAlign'>Start</Key></Command>", 'L'},
      {"justified", "<Command Name='Set Para Attribs' OID='%OID%' Pos='0'><Key Name='TextAlign'>Justify</Key></Command>",
       'F'},
      {"centred", "<Command Name='Set Para Attribs' OID='%OID%' Pos='0'><Key Name='TextAlign'>Center</Key></Command>",
       'C'},
      {"left by AlignParaText", "<Command Name='AlignParaText'><GID>%GID%</GID><Align>left</Align></Command>", 'L'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("flush_right.pdf", FlushRightLinesPdf());
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    const std::string dump = "<Command Name='Dump Text Box' OID='" + s.oid + "'/>";
    // Set flush right as the page set it, its lines stay where they stand.
    ASSERT_EQ(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='TextAlign'>End</Key></Command>"),
              std::vector<std::string>{"OK"});
    s.Run(dump);
    const std::vector<LineEnds> before = ReadLineEnds(s.last);
    ASSERT_EQ(before.size(), 3u);
    for (const LineEnds& e : before) ASSERT_NEAR(e.right, 400, 0.5);
    std::string command = c.command;
    command.replace(command.find('%'), 5, command.find("%OID%") != std::string::npos ? s.oid : std::to_string(g->id));
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    const std::vector<std::string> status = s.Run(command);
    if (command.find("AlignParaText") == std::string::npos) {
      EXPECT_EQ(status, std::vector<std::string>{"OK"});
    }
    s.Run(dump);
    const std::vector<LineEnds> after = ReadLineEnds(s.last);
    ASSERT_EQ(after.size(), 3u) << s.last->txt;
    for (size_t k = 0; k < after.size(); ++k) {
      if (c.check == 'C') {
        EXPECT_NEAR((after[k].left + after[k].right) / 2, 310, 0.5) << k;
      } else {
        EXPECT_NEAR(after[k].left, 220, 0.5) << k;
      }
      if (c.check == 'F' && k + 1 < after.size()) {
        EXPECT_NEAR(after[k].right, 400, 0.5) << k;
      }
    }
    if (command.find("AlignParaText") != std::string::npos) continue;
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    s.Run(dump);
    const std::vector<LineEnds> undone = ReadLineEnds(s.last);
    ASSERT_EQ(undone.size(), before.size());
    for (size_t k = 0; k < undone.size(); ++k) {
      EXPECT_NEAR(undone[k].left, before[k].left, 0.05) << k;
      EXPECT_NEAR(undone[k].right, before[k].right, 0.05) << k;
    }
    std::remove(in.c_str());
  }
}

// A flush right paragraph whose start indent leaves it no room (refused
// when set) set to another alignment still moves to it: leaving flush right
// took the indents again, failed on them, and left the new alignment in the
// paragraph with its lines not laid out. The lines take the box's edges.
TEST_F(TextStepTest, AlignmentLeftWithIndentsLeavingNoRoomMovesToTheBoxEdge) {
  const char* commands[] = {
      "<Command Name='Set Para Attribs' OID='%OID%' Pos='0'><Key Name='TextAlign'>Start</Key></Command>",
      "<Command Name='AlignParaText'><GID>%GID%</GID><Align>left</Align></Command>",
  };
  for (const char* c : commands) {
    SCOPED_TRACE(c);
    const std::string in = WriteTemp("flush_right_no_room.pdf", FlushRightLinesPdf());
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    ASSERT_EQ(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='TextAlign'>End</Key></Command>"),
              std::vector<std::string>{"OK"});
    // Refused: the lines cannot take it.
    EXPECT_NE(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid +
                    "' Pos='0'><Key Name='StartIndent' Type='real'>5000</Key></Command>"),
              std::vector<std::string>{"OK"});
    std::string command = c;
    command.replace(command.find('%'), 5, command.find("%OID%") != std::string::npos ? s.oid : std::to_string(g->id));
    const std::vector<std::string> status = s.Run(command);
    if (command.find("AlignParaText") == std::string::npos) {
      EXPECT_EQ(status, std::vector<std::string>{"OK"});
    }
    s.Run("<Command Name='Dump Text Box' OID='" + s.oid + "'/>");
    const std::vector<LineEnds> after = ReadLineEnds(s.last);
    ASSERT_EQ(after.size(), 3u) << s.last->txt;
    for (size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k].left, 220, 0.5) << k;
    std::remove(in.c_str());
  }
}

// An end indent holds a paragraph of one line as it holds lines that wrap:
// such a line took its measure from its box alone, ran past the indent and
// the command said OK. It wraps inside it; one undo puts it back.
TEST_F(TextStepTest, AnEndIndentWrapsAParagraphOfOneLine) {
  const std::string in = WriteTemp("end_indent.pdf", CourierPagePdf("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"));
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  const std::string dump = "<Command Name='Dump Text Box' OID='" + s.oid + "'/>";
  s.Run(dump);
  const std::vector<LineEnds> before = ReadLineEnds(s.last);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_NEAR(before[0].right, 288, 0.5);
  XQDoc* engine = serverEngineDocument(&s.state);
  const int steps = xqDocUndoCount(engine);
  EXPECT_EQ(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid +
                  "' Pos='0'><Key Name='EndIndent' Type='real'>60</Key></Command>"),
            std::vector<std::string>{"OK"});
  s.Run(dump);
  const std::vector<LineEnds> after = ReadLineEnds(s.last);
  ASSERT_EQ(after.size(), 2u) << s.last->txt;
  for (const LineEnds& e : after) {
    EXPECT_NEAR(e.left, 72, 0.5);
    EXPECT_LE(e.right, 228.5);
  }
  ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
  ASSERT_EQ(xqDocUndo(engine), 0);
  s.Run(dump);
  const std::vector<LineEnds> undone = ReadLineEnds(s.last);
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_NEAR(undone[0].left, before[0].left, 0.05);
  EXPECT_NEAR(undone[0].right, before[0].right, 0.05);
  std::remove(in.c_str());
}

// A centred paragraph whose first line is set in by an indent centres that
// line on what the indent leaves, half the indent along, and its other
// lines stay about the box's middle, whatever the indent's size: a small
// indent moved every line a quarter of it, a larger one only the first
// line. Lines of different widths read as no indent at all: read as a
// first line hung left of an indent as wide as the difference, any indent
// set moved all the lines right by half of it.
TEST_F(TextStepTest, ACentredFirstLineIndentMovesThatLineByHalfOfItAlone) {
  setBeginEditFunction(nullptr);  // the page's own analysis reads the paragraph
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india", "kilo lima mike"};
  std::string content;
  for (int k = 0; k < 3; ++k) {
    const double x = 306 - 3.6 * double(std::strlen(lines[k]));
    content += "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(700 - 14.4 * k) + " Td (" + lines[k] +
               ") Tj ET\n";
  }
  for (const double indent : {4.0, 30.0}) {
    SCOPED_TRACE(indent);
    const std::string in = WriteTemp("centred_indent.pdf", CourierPagePdf(content));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    s.Run("<Command Name='Get Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='TextAlign'/><Key Name='TextIndent'/></Command>");
    ASSERT_EQ(ChildText(s.last, "Key"), "Center") << s.last->txt;
    ezxml_t text_indent = ezxml_child(s.last, "Key")->next;
    ASSERT_TRUE(text_indent);
    EXPECT_NEAR(std::strtod(text_indent->txt, nullptr), 0, 1e-3);
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    const XQDisplayRect frame = xqPageRectToDisplay(page, g->group.header.bbox);
    const double middle = (frame.left + frame.right) / 2;
    ASSERT_EQ(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='TextIndent' Type='real'>" +
                    std::to_string(indent) + "</Key></Command>"),
              std::vector<std::string>{"OK"});
    s.Run("<Command Name='Dump Text Box' OID='" + s.oid + "'/>");
    const std::vector<LineEnds> after = ReadLineEnds(s.last);
    ASSERT_GE(after.size(), 3u) << s.last->txt;
    EXPECT_NEAR((after[0].left + after[0].right) / 2, middle + indent / 2, 0.3);
    for (size_t k = 1; k < after.size(); ++k) EXPECT_NEAR((after[k].left + after[k].right) / 2, middle, 0.3) << k;
    std::remove(in.c_str());
  }
}

// A list item of two lines whose first line the file spread to the
// measure (word spaces wider than the space, all alike), its second set
// under the item's text, is justified text, as is a paragraph of two such
// lines without a label. An edit that moves words across the lines sets
// the first line to the measure again and the second under the text: read
// as set from the left, the first line lost its spread and ended short of
// the measure the other paragraphs keep.
TEST_F(TextStepTest, ATwoLineItemSpreadToItsMeasureStaysJustifiedThroughEdits) {
  setBeginEditFunction(nullptr);  // the page's own analysis reads the paragraphs
  auto spread = [](double x, double y, const std::string& text, double right) {
    const double gaps = double(std::count(text.begin(), text.end(), ' '));
    const double tw = (right - x - 7.2 * double(text.size())) / gaps;
    return "BT /F1 12 Tf " + std::to_string(tw) + " Tw " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
           text + ") Tj ET\n";
  };
  const struct {
    bool label;
    const char* from;
    const char* to;
    size_t lines;  // of the item once edited
  } cases[] = {{true, "bravo", "bravo xray", 2}, {true, "india", "india xray yankee zulu alpha", 3},
               {false, "bravo", "bravo xray", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label ? "item, " : "paragraph, ") + c.to);
    const double text_x = c.label ? 90 : 72;
    std::string content = c.label ? "BT /F1 12 Tf 72 700 Td (\\225) Tj ET\n" : "";
    content += spread(text_x, 700, "Alpha bravo charlie delta echo", 330);
    content += "BT /F1 12 Tf 0 Tw " + std::to_string(text_x) + " 685.6 Td (hotel india juliet kilo.) Tj ET\n";
    content += spread(72, 650, "Next paragraph starts here and", 330);
    content += spread(72, 635.6, "goes on over two lines that", 330);
    content += "BT /F1 12 Tf 0 Tw 72 621.2 Td (end here.) Tj ET\n";
    const std::string in = WriteTemp("two_line_item.pdf", CourierPagePdf(content));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    s.Run("<Command Name='Get Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='TextAlign'/></Command>");
    EXPECT_EQ(ChildText(s.last, "Key"), "Justify");
    ASSERT_EQ(s.Run(std::string("<Command Name='Replace Text'><Replace><From><Text>") + c.from + "</Text></From><To><Text>" +
                    c.to + "</Text></To></Replace></Command>"),
              std::vector<std::string>{"OK"});
    s.Run("<Command Name='Dump Text Box' OID='" + s.oid + "'/>");
    const std::vector<LineEnds> after = ReadLineEnds(s.last);
    ASSERT_EQ(after.size(), c.lines + 3) << s.last->txt;
    EXPECT_NEAR(after[0].left, 72, 0.05);
    for (size_t k = 0; k + 1 < c.lines; ++k) EXPECT_NEAR(after[k].right, 330, 0.3) << k;
    EXPECT_LT(after[c.lines - 1].right, 320) << "the item's last line is set at its own width";
    for (size_t k = 1; k < c.lines; ++k) EXPECT_NEAR(after[k].left, text_x, 0.05) << k;
    std::remove(in.c_str());
  }
}

// The first character's place on each line of a text-box report.
std::vector<std::pair<double, double>> LineStartPoints(ezxml_t result) {
  std::vector<std::pair<double, double>> out;
  for (ezxml_t l = ezxml_child(ezxml_child(result, "TextBox"), "Line"); l; l = l->next) {
    ezxml_t uc = ezxml_child(l, "UC");
    std::istringstream in(uc ? uc->txt : "");
    int code = 0;
    double x = 0, y = 0;
    if (in >> code >> x >> y) out.push_back({x, y});
  }
  return out;
}

// Paragraph settings on a page turned by its /Rotate, its text upright on
// the page and so shown turned: space after moves the next paragraph down
// the text as shown (on a page turned 180 it went up the display, into
// the lines above, and said OK); indents, which the layout of text shown
// turned does not keep, are kept and warned of as not applied, where the
// lines stayed as they were (a quarter turned) or set a heading's start at
// the right and broke it between its letters (upside down), with OK. One
// undo puts the lines back.
TEST_F(TextStepTest, ParagraphSettingsOnATurnedPageMoveDownTheTextOrWarn) {
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november",
                         "oscar papa quebec romeo", "sierra tango uniform"};
  const float ys[] = {700, 685.6f, 671.2f, 630, 615.6f};
  std::string content;
  for (int k = 0; k < 5; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(ys[k]) + " Td (" + lines[k] + ") Tj ET\n";
  }
  struct Case {
    int rotate;
    const char* keys;  // %SA% stands for the space after the first paragraph had, and 10 more
    bool warns;
  } cases[] = {
      {0, "<Key Name='SpaceAfter' Type='real'>%SA%</Key>", false},
      {180, "<Key Name='SpaceAfter' Type='real'>%SA%</Key>", false},
      {90, "<Key Name='SpaceAfter' Type='real'>%SA%</Key>", false},
      {90, "<Key Name='StartIndent' Type='real'>20</Key>", true},
      {270, "<Key Name='TextIndent' Type='real'>15</Key>", true},
      {180, "<Key Name='TextIndent' Type='real'>15</Key>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotate) + " " + c.keys);
    const std::string in = WriteTemp("turned_para.pdf", CourierPagePdf(content, c.rotate));
    // The galley library's own text boxes, with their paragraphs' settings.
    setBeginEditFunction(nullptr);
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::string dump = "<Command Name='Dump Text Box' OID='" + s.oid + "'/>";
    s.Run(dump);
    const auto before = LineStartPoints(s.last);
    ASSERT_EQ(before.size(), 5u);
    s.Run("<Command Name='Get Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='SpaceAfter'/></Command>");
    const double was = std::strtod(ChildText(s.last, "Key").c_str(), nullptr);
    std::string keys = c.keys;
    if (const size_t at = keys.find("%SA%"); at != std::string::npos) keys.replace(at, 4, std::to_string(was + 10));
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    const std::vector<std::string> status =
        s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'>" + keys + "</Command>");
    s.Run(dump);
    const auto after = LineStartPoints(s.last);
    ASSERT_EQ(after.size(), 5u) << s.last->txt;
    if (c.warns) {
      EXPECT_EQ(status, (std::vector<std::string>{"Warning:26", "OK"}));
      for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_NEAR(after[k].first, before[k].first, 0.05) << k;
        EXPECT_NEAR(after[k].second, before[k].second, 0.05) << k;
      }
    } else {
      EXPECT_EQ(status, std::vector<std::string>{"OK"});
      // The first paragraph stays; the second goes 10 points down the text.
      for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_NEAR(after[k].first, before[k].first, 0.05) << k;
        EXPECT_NEAR(after[k].second, before[k].second - (k >= 3 ? 10 : 0), 0.05) << k;
      }
    }
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    s.Run(dump);
    const auto undone = LineStartPoints(s.last);
    ASSERT_EQ(undone.size(), before.size());
    for (size_t k = 0; k < undone.size(); ++k) {
      EXPECT_NEAR(undone[k].first, before[k].first, 0.05) << k;
      EXPECT_NEAR(undone[k].second, before[k].second, 0.05) << k;
    }
    std::remove(in.c_str());
  }
}

// The x of each character of the box's first line, as reported.
std::vector<double> FirstLineXs(ezxml_t result) {
  std::vector<double> xs;
  ezxml_t line = ezxml_child(ezxml_child(result, "TextBox"), "Line");
  for (ezxml_t uc = line ? ezxml_child(line, "UC") : nullptr; uc; uc = uc->next) {
    std::istringstream in(uc->txt);
    int code = 0;
    double x = 0;
    in >> code >> x;
    xs.push_back(x);
  }
  return xs;
}

// Spacing is set and read in points as shown. A page that sets its text at
// size 1 and scales it to 12 by the matrix scales its own spacing as much:
// "Set Char Space" 1.2 took the page's units and set the letters 14.4
// points apart, and "Get Text Spacing" read a twelfth. Now the letters go
// 1.2 points further apart, read back as 100 thousandths of the size. (A
// paragraph of a longer line below gives the first its room.)
TEST_F(TextStepTest, SpacingOfTextScaledByItsMatrixReadsBackAsItShows) {
  struct Case {
    const char* what;
    const char* command;
    const char* set;
    const char* key;       // of Get Text Spacing
    const char* value;
    size_t from, to;       // characters of the first line whose distance grows
    double grows;
  } cases[] = {
      {"letter spacing", "Set Char Space", "1.2", "LetterSpace", "100.00", 0, 1, 1.2},
      {"word spacing", "Set Word Space", "3", "WordSpace", "250.00", 4, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in =
        WriteTemp("scaled_spacing.pdf", CourierPagePdf("BT /F1 1 Tf 12 0 0 12 72 700 Tm (Alpha bravo) Tj ET\n"
                                                       "BT /F1 1 Tf 12 0 0 12 72 660 Tm (charlie delta echo foxtrot golf) Tj ET\n"));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::string range = "OID='" + s.oid + "' Pos='0' GlyphCount='11'";
    const std::string dump = "<Command Name='Dump Text Box' OID='" + s.oid + "'/>";
    s.Run(dump);
    const std::vector<double> before = FirstLineXs(s.last);
    ASSERT_GE(before.size(), 11u);
    ASSERT_EQ(s.Run("<Command Name='" + std::string(c.command) + "' " + range + ">" + c.set + "</Command>"),
              std::vector<std::string>{"OK"});
    s.Run(dump);
    const std::vector<double> after = FirstLineXs(s.last);
    ASSERT_GE(after.size(), 11u);
    EXPECT_NEAR((after[c.to] - after[c.from]) - (before[c.to] - before[c.from]), c.grows, 0.05);
    s.Run("<Command Name='Get Text Spacing' " + range + "/>");
    EXPECT_EQ(ChildText(s.last, c.key), c.value) << s.last->txt;
    std::remove(in.c_str());
  }
}

// One letter spacing set over text of two sizes, a note's number before
// its words, reads back as set, in thousandths of the first
// character's size: read per size it differed, and the range read as mixed
// (0) for the value just set. Two spacings still read as mixed.
TEST_F(TextStepTest, OneSpacingOverTwoSizesReadsBackAsSet) {
  const std::string in = WriteTemp("two_size_spacing.pdf",
                                   CourierPagePdf("BT /F1 7 Tf 72 700 Td (1) Tj /F1 12 Tf (Alpha bravo) Tj ET\n"
                                                  "BT /F1 12 Tf 72 660 Td (charlie delta echo foxtrot golf) Tj ET\n"));
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  const std::string range = "OID='" + s.oid + "' Pos='0' GlyphCount='12'";
  s.Run("<Command Name='Get Text Attribs' " + range + "><Key Name='FontSize'/></Command>");
  ASSERT_EQ(ChildText(s.last, "Key"), "7") << s.last->txt;
  ASSERT_EQ(s.Run("<Command Name='Set Char Space' " + range + ">1.4</Command>"), std::vector<std::string>{"OK"});
  s.Run("<Command Name='Get Text Spacing' " + range + "/>");
  EXPECT_EQ(ChildText(s.last, "LetterSpace"), "200.00") << s.last->txt;
  ASSERT_EQ(s.Run("<Command Name='Set Char Space' OID='" + s.oid + "' Pos='3' GlyphCount='2'>0.5</Command>"),
            std::vector<std::string>{"OK"});
  s.Run("<Command Name='Get Text Spacing' " + range + "/>");
  EXPECT_EQ(ChildText(s.last, "LetterSpace"), "0.00") << s.last->txt;
  std::remove(in.c_str());
}

// Indents that leave the text no room (a client's slip or a hostile
// value) are refused with a clear error and the lines stay where they were,
// never broken a character a line.
TEST_F(TextStepTest, IndentsThatLeaveTheTextNoRoomAreRefused) {
  const char* keys[] = {
      "<Key Name='StartIndent' Type='real'>1e9</Key>",
      "<Key Name='EndIndent' Type='real'>400</Key>",
      "<Key Name='TextIndent' Type='real'>-1e6</Key>",
      "<Key Name='StartIndent' Type='real'>nan</Key>",
  };
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const std::string in = WriteTemp("para_room.pdf", TwoParagraphsPdf(true));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::string dump = "<Command Name='Dump Text Box' OID='" + s.oid + "'/>";
    s.Run(dump);
    const BoxReport before = ReadBoxReport(s.last);
    EXPECT_EQ(s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'>" + std::string(key) + "</Command>"),
              std::vector<std::string>{"Error:28"});
    s.Run(dump);
    const BoxReport after = ReadBoxReport(s.last);
    ASSERT_EQ(after.lefts.size(), before.lefts.size());
    for (size_t k = 0; k < after.lefts.size(); ++k) EXPECT_NEAR(after.lefts[k], before.lefts[k], 0.01) << k;
    std::remove(in.c_str());
  }
}

// Every "Set Para Attribs" result says how it went. A value given without
// a "Type" for a setting that holds a number is that number: "12" for
// "SpaceAfter" was stored as the name 12, which no layout reads, and the
// result told of a previous "Default". A value that is no number is
// refused; a setting that holds a name still takes one.
TEST_F(TextStepTest, SetParaAttribsWithoutATypeReadsNumbersForNumericSettings) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* key;
    const char* value;
    std::vector<std::string> status;
    const char* type;  // as "Get Para Attribs" then reports it (null: not asked)
    const char* reads;
    const char* given = nullptr;  // the key's own "Type"
  } cases[] = {
      {"SpaceAfter", "12", {"OK"}, "int", "12"},
      {"StartIndent", "4.5", {"OK"}, "float", "4.50"},
      {"SpaceAfter", "12pt", {"Error:35"}, nullptr, nullptr},
      {"TextIndent", "inf", {"Error:35"}, nullptr, nullptr},
      // Past any page: the text would be set nowhere, or never move again.
      {"SpaceBefore", "1e300", {"Error:28"}, nullptr, nullptr},
      {"Leading", "-1e9", {"Error:28"}, nullptr, nullptr},
      {"TextAlign", "Center", {"OK"}, "name", "Center"},
      // A typed value that reads as no finite length is refused as well.
      {"SpaceBefore", "inf", {"Error:28"}, nullptr, nullptr, "real"},
      {"Leading", "1e999", {"Error:28"}, nullptr, nullptr, "float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    const std::string in = WriteTemp("para_untyped.pdf", TwoParagraphsPdf(false));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::string type = c.given ? std::string(" Type='") + c.given + "'" : std::string();
    const std::vector<std::string> status = s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='" +
                                                  c.key + "'" + type + ">" + c.value + "</Key></Command>");
    // Lines pushed past the box's foot may turn OK into the overset warning.
    if (c.status == std::vector<std::string>{"OK"}) {
      EXPECT_TRUE(status == c.status || status == std::vector<std::string>{"Warning:1"}) << ChildText(s.last, "Detail");
    } else {
      EXPECT_EQ(status, c.status);
    }
    // A name-kind setting reports what it had; a number none.
    EXPECT_EQ(ezxml_child(s.last, c.key) != nullptr, c.type && std::string(c.type) == "name");
    if (!c.type) continue;
    s.Run("<Command Name='Get Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='" + c.key + "'/></Command>");
    ezxml_t key = ezxml_child(s.last, "Key");
    ASSERT_TRUE(key);
    EXPECT_STREQ(ezxml_attr(key, "Type"), c.type);
    EXPECT_STREQ(key->txt, c.reads);
    std::remove(in.c_str());
  }
}

// Each line's first character's baseline-side y in the stepper's box, as
// Dump Text Box gives it.
std::vector<double> LineYs(Stepper& s) {
  std::vector<double> ys;
  s.Run("<Command Name='Dump Text Box' OID='" + s.oid + "'/>");
  for (ezxml_t l = ezxml_child(ezxml_child(s.last, "TextBox"), "Line"); l; l = l->next) {
    ezxml_t uc = ezxml_child(l, "UC");
    std::istringstream text(uc ? uc->txt : "");
    double code = 0, x = 0, y = 0;
    text >> code >> x >> y;
    ys.push_back(y);
  }
  return ys;
}

// More space after a paragraph moves the lines below it in its box down
// by as much at once, and one undo moves them back.
TEST_F(TextStepTest, SetParaAttribsSpaceAfterMovesTheLinesBelowDown) {
  // The galley library's own boxes and paragraphs.
  setBeginEditFunction(nullptr);
  const std::string in = WriteTemp("para_space.pdf", TwoParagraphsPdf(false));
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  const auto line_ys = [&] { return LineYs(s); };
  const std::vector<double> before = line_ys();
  ASSERT_GE(before.size(), 2u);
  XQDoc* engine = serverEngineDocument(&s.state);
  s.Run("<Command Name='Get Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='SpaceAfter'/></Command>");
  const double had = std::strtod(ChildText(s.last, "Key").c_str(), nullptr);
  const std::vector<std::string> status = s.Run("<Command Name='Set Para Attribs' OID='" + s.oid +
                                                 "' Pos='0'><Key Name='SpaceAfter' Type='real'>" +
                                                 std::to_string(had + 20) + "</Key></Command>");
  // The box keeps its size: the lines moved past its foot are held, and
  // the result says so.
  ASSERT_TRUE(status == std::vector<std::string>{"OK"} || status == std::vector<std::string>{"Warning:1"})
      << ChildText(s.last, "Detail");
  const std::vector<double> after = line_ys();
  ASSERT_EQ(after.size(), before.size());
  // The paragraph's own lines stay; the first line of another paragraph in
  // the box, when it holds one, is 20 points lower.
  EXPECT_NEAR(after[0], before[0], 0.01);
  size_t moved = 0;
  for (size_t k = 1; k < after.size(); ++k) {
    if (std::fabs(after[k] - before[k]) > 0.01) {
      EXPECT_NEAR(after[k], before[k] - 20, 0.05) << k;
      ++moved;
    }
  }
  ASSERT_EQ(xqDocUndo(engine), 0);
  const std::vector<double> undone = line_ys();
  ASSERT_EQ(undone.size(), before.size());
  for (size_t k = 0; k < undone.size(); ++k) EXPECT_NEAR(undone[k], before[k], 0.01) << k;
  EXPECT_GT(moved, 0u);
  std::remove(in.c_str());
}

// Space before a paragraph and its leading are laid out as they read back:
// space before moves the paragraph and what follows it in the box down by
// as much, and a leading of exactly 24 sets the paragraph's lines 24 apart,
// the next paragraph moving with its last line. Both answered "OK" and
// moved nothing.
TEST_F(TextStepTest, SetParaAttribsSpaceBeforeAndLeadingMoveTheLines) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* what;
    const char* keys;
    double down;   // how far the paragraph's first line moves down
    double pitch;  // the distance of its lines (0: as they stood)
  } cases[] = {
      {"space before 12", "<Key Name='SpaceBefore'>12</Key>", 12, 0},
      {"exactly 24", "<Key Name='LeadingMode'>Exactly</Key><Key Name='Leading'>24</Key>", 0, 24},
      {"both", "<Key Name='SpaceBefore' Type='real'>6</Key><Key Name='LeadingMode'>Exactly</Key><Key Name='Leading'>20</Key>",
       6, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("para_before.pdf", TwoParagraphsPdf(false));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const auto line_ys = [&] { return LineYs(s); };
    const std::vector<double> before = line_ys();
    // The first paragraph's three lines 14.4 apart, the second's two below.
    ASSERT_EQ(before.size(), 5u);
    const std::vector<std::string> status =
        s.Run("<Command Name='Set Para Attribs' OID='" + s.oid + "' Pos='0'>" + std::string(c.keys) + "</Command>");
    // The box keeps to its room: lines past its foot are held and warned.
    ASSERT_TRUE(status == std::vector<std::string>{"OK"} || status == std::vector<std::string>{"Warning:1"})
        << ChildText(s.last, "Detail");
    const std::vector<double> after = line_ys();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NEAR(after[0], before[0] - c.down, 0.05);
    for (size_t k = 1; k < 3; ++k) {
      const double pitch = c.pitch > 0 ? c.pitch : before[k - 1] - before[k];
      EXPECT_NEAR(after[k - 1] - after[k], pitch, 0.05) << k;
    }
    // The next paragraph keeps its gap to the last line and its own pitch.
    for (size_t k = 3; k < after.size(); ++k) {
      EXPECT_NEAR(after[k] - before[k], after[2] - before[2], 0.05) << k;
    }
    s.Run("<Command Name='Get Para Attribs' OID='" + s.oid + "' Pos='0'><Key Name='SpaceBefore'/><Key Name='Leading'/></Command>");
    EXPECT_EQ(Statuses(s.last), std::vector<std::string>{"OK"});
    // One undo puts every line back.
    ASSERT_EQ(xqDocUndo(serverEngineDocument(&s.state)), 0);
    const std::vector<double> undone = line_ys();
    ASSERT_EQ(undone.size(), before.size());
    for (size_t k = 0; k < undone.size(); ++k) EXPECT_NEAR(undone[k], before[k], 0.01) << k;
    std::remove(in.c_str());
  }
}

// A command that did nothing says so with an error, one that did what it
// was asked says "OK": none answers with no status, and none with "OK"
// for nothing done.
TEST_F(TextStepTest, CommandsThatDoNothingFailAndTheRestSayOK) {
  const std::string in = WriteTemp("statuses.pdf", TwoParagraphsPdf(false));
  const struct {
    const char* what;
    const char* command;  // %OID%: the page's text box
    std::vector<std::string> status;
  } cases[] = {
      {"insert from a clipping no run made", "<Command Name='Insert Text' OID='%OID%' Pos='0'><RawTextID>pKZkUFQhYEksyDkiwRbc</RawTextID></Command>",
       {"Error:3"}},
      {"the same with text to fall back on",
       "<Command Name='Insert Text' OID='%OID%' Pos='0'><RawTextID>pKZkUFQhYEksyDkiwRbc</RawTextID><Text>x</Text></Command>",
       {"Warning:10", "OK"}},
      {"insert of nothing", "<Command Name='Insert Text' OID='%OID%' Pos='0'><Text></Text></Command>", {"Error:10"}},
      {"paragraph settings of a box not there", "<Command Name='Get Para Attribs' OID='A-ZZZ' Pos='0'><Key Name='Leading'/></Command>",
       {"Error:26"}},
      {"paragraph settings past the text", "<Command Name='Get Para Attribs' OID='%OID%' Pos='99999'><Key Name='Leading'/></Command>",
       {"Error:19"}},
      {"paragraph settings", "<Command Name='Get Para Attribs' OID='%OID%' Pos='0'><Key Name='TextAlign'/></Command>", {"OK"}},
      {"no setting to set", "<Command Name='Set Para Attribs' OID='%OID%' Pos='0'/>", {"Error:34"}},
      {"a setting without a value",
       "<Command Name='Set Para Attribs' OID='%OID%' Pos='0'><Key Name='TextAlign'>Center</Key><Key Name='SpaceBefore'/></Command>",
       {"Error:10"}},
      {"a leading past any page after its mode",
       "<Command Name='Set Para Attribs' OID='%OID%' Pos='0'><Key Name='LeadingMode'>Exactly</Key><Key Name='Leading'>1e9</Key></Command>",
       {"Error:28"}},
      {"a link where there is none",
       "<Command Name='Delete Hyperlink'><PageNum>1</PageNum><Left>72</Left><Top>700</Top><Right>200</Right><Bottom>690</Bottom></Command>",
       {"Warning:10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    std::string command = c.command;
    if (const size_t at = command.find("%OID%"); at != std::string::npos) command.replace(at, 5, s.oid);
    const std::string settings = "<Command Name='Get Para Attribs' OID='" + s.oid +
                                 "' Pos='0'><Key Name='TextAlign'/><Key Name='LeadingMode'/></Command>";
    auto read = [&] {
      s.Run(settings);
      std::string all;
      for (ezxml_t k = ezxml_child(s.last, "Key"); k; k = k->next) all += std::string(k->txt) + "|";
      return all;
    };
    const std::string had = read();
    EXPECT_EQ(s.Run(command), c.status) << ChildText(s.last, "Detail");
    // A refused setting leaves every setting as it was, those before it too.
    if (c.status.size() == 1 && c.status[0].rfind("Error", 0) == 0) {
      EXPECT_EQ(read(), had);
    }
  }
  std::remove(in.c_str());
}

// A deletion that asks for more characters than the box holds after the
// position deletes to the box's end and says how many of how many; the
// redraw rectangle takes in every line the text left, not the empty line
// that stays.
TEST_F(TextStepTest, DeletingPastTheBoxsEndWarnsAndRedrawsEveryLineItTook) {
  const std::string in = WriteTemp("delete_past.pdf", TwoParagraphsPdf(false));
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  const std::vector<int> starts = s.LineStarts();
  ASSERT_GE(starts.size(), 3u);
  s.Run("<Command Name='Dump Text Box' OID='" + s.oid + "'/>");
  const int total = [&] {
    int n = 0;
    for (ezxml_t l = ezxml_child(ezxml_child(s.last, "TextBox"), "Line"); l; l = l->next) {
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) ++n;
    }
    return n;
  }();
  const int pos = starts[1];
  const std::vector<std::string> status =
      s.Run("<Command Name='Delete Text' OID='" + s.oid + "' Pos='" + std::to_string(pos) + "' GlyphCount='600'/>");
  ASSERT_EQ(status, std::vector<std::string>{"Warning:28"});
  const std::string detail = ChildText(s.last, "Detail");
  const int deleted = std::atoi(ezxml_attr(s.last, "GlyphCount"));
  EXPECT_LT(deleted, 600);
  EXPECT_LE(deleted, total - pos);
  EXPECT_NE(detail.find("Deleted " + std::to_string(deleted) + " of the 600"), std::string::npos) << detail;
  const BoxReport r = ReadBoxReport(s.last);
  ASSERT_TRUE(r.has_redraw);
  // The removed lines ran from the second line's top (y about 694) down
  // the box, each some 150 points wide from x 72.
  EXPECT_LE(r.redraw[1], 72.5);
  EXPECT_GT(r.redraw[3] - r.redraw[1], 100);
  EXPECT_GT(r.redraw[0], 690);
  EXPECT_LT(r.redraw[2], 625);
  // What the box holds is deleted without a word.
  EXPECT_EQ(s.Run("<Command Name='Delete Text' OID='" + s.oid + "' Pos='0' GlyphCount='2'/>"),
            std::vector<std::string>{"OK"});
  std::remove(in.c_str());
}

// The HTML of copied text gives the size the text is shown at, wherever
// the file keeps it: "1 Tf" under a 12-point matrix is 12 pixels, not 1.
TEST_F(TextStepTest, CopyTextGivesTheShownSizeInItsHtml) {
  for (const float font_size : {12.0f, 1.0f}) {
    SCOPED_TRACE(font_size);
    const std::string in = WriteTemp("copy_size.pdf", TwoParagraphsShownAt12(font_size, 1));
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    ASSERT_EQ(s.Run("<Command Name='Copy Text' OID='" + s.oid + "' Pos='0' GlyphCount='5'/>"),
              std::vector<std::string>{"OK"});
    const std::string html = ChildText(s.last, "HTML");
    EXPECT_NE(html.find("font-size: 12px"), std::string::npos) << html;
    std::remove(in.c_str());
  }
}

// A page of one column of vertical writing: "わたくしとい" down from
// (300, top) at 10 points, in a Japan1 font in Identity-V; `after`, the
// content drawn after it.
std::string VerticalColumnPdf(float top, const std::string& after = "") {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 300 " + std::to_string(top) + " Tm <03980368035803600371034d> Tj ET" + after;
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

// A column of vertical writing set twice as large runs down past its box's
// foot, as a box of lines across runs past its own: with free room below,
// the box grows into it and shows the whole column; with the page's foot
// under it, the glyphs past the box are held, the result warns, and the
// saved page draws nothing under the box. The column's glyphs were written
// on down the page and off it, and the result said OK. Twice as wide about
// their pens, the glyphs reach past the box's sides: they are shown within
// them, and where nothing is held the result warns of that; they were drawn
// a few points past the box.
TEST_F(TextCommandsTest, AVerticalColumnSetLargerGrowsIntoTheRoomBelowOrIsHeldAndWarned) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* name;
    float top;
    bool fits;
  } cases[] = {{"free room below", 700, true}, {"the page's foot under it", 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = test::WriteTemp("vertical_column.pdf", VerticalColumnPdf(c.top));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("vertical_larger.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"><FontSize>20</FontSize>"
        "</Command><Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(page.width, 0);
    // Dark pixels in the column's band, from `bottom` to `top` (user space).
    auto ink = [&](float bottom, float top, int left = 280) {
      int dark = 0;
      for (int y = 0; y < page.height; ++y) {
        const float uy = 792 - 0.5f - float(y);
        for (int x = left; x < 320 && uy >= bottom && uy <= top; ++x) dark += page.At(x, y)[0] < 128;
      }
      return dark;
    };
    // The box's left side stands at 294, a point left of the glyphs at 10
    // points; at 20 they reach to 290.
    EXPECT_EQ(ink(0, 792) - ink(0, 792, 294), 0);
    // Six glyphs of 20 points: 120 down from the head.
    if (c.fits) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail"), "Clipped: 1 column of the text box " + oid +
                                               " on page 1 reaches past its sides and is shown only within them")
          << run.results;
      EXPECT_GT(ink(c.top - 120, c.top - 100), 0);  // the last glyph shows
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      // The glyphs held named, not the whole column: its head shows.
      EXPECT_EQ(ChildText(r[2], "Detail"), "Overset: 3 characters of 1 column past the foot of the text box " + oid +
                                               " on page 1 do not fit and are not shown: “しとい”")
          << run.results;
      // Shown down to the box's foot, 60 down from the head, and no
      // further: the page's foot is no room to grow into whole.
      EXPECT_GT(ink(c.top - 60, c.top), 0);
      EXPECT_EQ(ink(0, c.top - 61), 0);
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// Text typed into a corpus column (the third of nine, each in a subset of
// a vertical font) whose font lacks all but one of its letters: the
// fallback's glyphs stand upright down the column where the text went in,
// one a cell of 30 points, and the rest of the column follows them down to
// the box's foot, where what no longer fits is held. The result names the
// characters held, not the whole column. The six glyphs were piled into
// one, the rest of the column was drawn nowhere, and the warning said the
// whole line was not shown.
TEST_F(TextCommandsTest, TextInAFallbackFontTypedIntoACorpusColumnGoesDownIt) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("pdfjs-issue6387.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  // The box of the column at x 332 to 362 (its glyphs 30 wide).
  std::string oid;
  {
    const auto [run, root, r] = RunParsed(Commands(edit, in));
    ASSERT_EQ(r.size(), 2u) << run.results;
    for (ezxml_t o : PageObjects(r[1])) {
      ezxml_t quad = ezxml_child(o, "Quad");
      ezxml_t tl = quad ? ezxml_child(quad, "Point") : nullptr;
      const char* x = tl ? ezxml_attr(tl, "X") : nullptr;
      if (x && std::fabs(std::atof(x) - 328.98) < 0.1 && ezxml_attr(o, "OID")) oid = ezxml_attr(o, "OID");
    }
  }
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("vertical_corpus_insert.pdf");
  // After "あのイーハ", whose glyphs end at 475.
  const auto [run, root, r] = RunParsed(Commands(
      edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"5\"><Text>日本語の文章</Text></Command>"
             "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), (std::vector<std::string>{"Warning:50", "Warning:1"})) << run.results;
  EXPECT_NE(AllDetails(r[2]).find("Overset: 7 characters of 1 column past the foot of the text box " + oid +
                                  " on page 1 do not fit and are not shown: “すきとおった風”"),
            std::string::npos)
      << run.results;
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
  ASSERT_GT(page.width, 0);
  // Dark pixels from x `left` to `right`, y `bottom` to `top` (user space,
  // the page 800 high).
  auto ink = [&](int left, int right, int bottom, int top) {
    int dark = 0;
    for (int y = 800 - top; y < 800 - bottom; ++y) {
      for (int x = left; x < right; ++x) dark += page.Inside(x, y) && page.At(x, y)[0] < 128;
    }
    return dark;
  };
  // Each new glyph in its cell of the column, none across it.
  for (int k = 0; k < 6; ++k) EXPECT_GT(ink(332, 362, 475 - 30 * (k + 1) + 2, 475 - 30 * k - 2), 0) << k;
  EXPECT_EQ(ink(364, 470, 100, 600), 0);
  // "トーヴォの" under them, down to the box's foot at 148, nothing under it.
  EXPECT_GT(ink(332, 362, 160, 295), 0);
  EXPECT_EQ(ink(320, 380, 0, 147), 0);
  std::remove(saved.c_str());
}

// The corpus's nine columns after a replace whose new text the columns'
// subsets partly lack ("美", "し", "い" and "光" set upright in a fallback
// font), saved and opened again: each column is one box, its export one
// unit with the whole column's text, and a second edit across the
// fallback's glyphs finds every column, sets in the column's own font the
// letters it shows and keeps each column's head where it stood: a replace
// in the middle, a replace of a whole column, and an import of the export
// with two letters swapped. The glyphs of the fallback were read as boxes
// of their own: each column came back as four boxes, the export cut it
// into units at them, and the second replace found nothing.
TEST_F(TextCommandsTest, ACorpusColumnSavedWithAFallbacksGlyphsIsOneBoxWhenOpenedAgain) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("pdfjs-issue6387.pdf");
  const std::string saved = TempPath("vertical_corpus_fallback.pdf");
  const std::string again = TempPath("vertical_corpus_fallback_again.pdf");
  const std::string xlf = TempPath("vertical_corpus_fallback.xlf");
  const std::string swapped = TempPath("vertical_corpus_fallback_swapped.xlf");
  auto replace = [](const std::string& from, const std::string& to) {
    return "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><Replace><From><Text>" + from +
           "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  const std::string save = "<Command Name=\"SavePDF\"><File>" + again + "</File></Command>";
  // The tops of the boxes of the columns (below the headings, the columns
  // start at 610 to 612.5), by their left edges, as Begin Edit reports them.
  auto column_tops = [&](const std::string& pdf) {
    std::vector<std::pair<double, double>> out;
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", pdf));
    EXPECT_EQ(r.size(), 2u) << run.results;
    for (size_t i = 1; i < r.size(); ++i) {
      for (ezxml_t o : PageObjects(r[i])) {
        ezxml_t quad = ezxml_child(o, "Quad");
        ezxml_t tl = quad ? ezxml_child(quad, "Point") : nullptr;
        const char* x = tl ? ezxml_attr(tl, "X") : nullptr;
        const char* y = tl ? ezxml_attr(tl, "Y") : nullptr;
        if (x && y && std::atof(y) < 640) out.emplace_back(std::atof(x), std::atof(y));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    const auto [run, root, r] = RunParsed(Commands(replace("すきとおった風", "すきとおった美しい風と光") +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    ASSERT_EQ(ChildText(r[1], "Replaced"), "9") << run.results;
  }
  const std::vector<std::pair<double, double>> tops = column_tops(saved);
  ASSERT_EQ(tops.size(), 9u);
  {
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>", saved)).status, 0);
    std::string text = ReadAll(xlf);
    int units = 0;
    for (size_t at = text.find("<source>"); at != std::string::npos; at = text.find("<source>", at + 1)) {
      const size_t end = text.find("</source>", at);
      const std::string unit = text.substr(at + 8, end - at - 8);
      if (unit.find("すきとおった") == std::string::npos) continue;
      ++units;
      EXPECT_NE(unit.find("美しい</g>風と<g"), std::string::npos) << unit;
      EXPECT_NE(unit.find("光</g>"), std::string::npos) << unit;
      // Its translation: "風と" swapped.
      std::string target = unit;
      target.replace(target.find("風と"), std::string("風と").size(), "と風");
      const size_t empty = text.find("<target/>", end);
      ASSERT_NE(empty, std::string::npos);
      text.replace(empty, 9, "<target>" + target + "</target>");
    }
    EXPECT_EQ(units, 9) << text;
    std::ofstream(swapped, std::ios::binary) << text;
  }
  struct Edit {
    const char* name;
    std::string commands;
  };
  const Edit edits[] = {
      {"a replace across the fallback's glyphs", replace("美しい風と光", "美しい光と風")},
      {"a replace of the whole column",
       replace("あのイーハトーヴォのすきとおった美しい風と光", "あのイーハトーヴォのすきとおった美しい光と風")},
      {"an import", "<Command Name=\"Translate Import\"><File>" + swapped + "</File></Command>"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const auto [run, root, r] = RunParsed(Commands(e.commands + save, saved));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::string details = AllDetails(r[1]);
    if (ChildText(r[1], "Replaced") != "") {
      EXPECT_EQ(ChildText(r[1], "Replaced"), "9") << run.results;
      // Only the letters the column's own subset lacks fall back.
      EXPECT_NE(
          details.find("Characters U+7F8E U+3057 U+3044 U+5149 are not available in font UJOYHP+NotoSansCJKjp-Bold"),
          std::string::npos)
          << run.results;
    }
    EXPECT_EQ(details.find("Clipped"), std::string::npos) << run.results;
    EXPECT_EQ(details.find("prints over"), std::string::npos) << run.results;
    // Each column one box, its head where it stood.
    const std::vector<std::pair<double, double>> now = column_tops(again);
    ASSERT_EQ(now.size(), tops.size());
    for (size_t k = 0; k < now.size(); ++k) {
      EXPECT_NEAR(now[k].first, tops[k].first, 3) << k;
      EXPECT_NEAR(now[k].second, tops[k].second, 0.5) << k;
    }
  }
  std::remove(saved.c_str());
  std::remove(again.c_str());
  std::remove(xlf.c_str());
  std::remove(swapped.c_str());
}

// The corpus's nine columns translated with letters their subsets lack
// ("美しい" after "おった"): each column keeps its own font for the letters
// it shows, the fallback's glyphs stand upright in it, and every column
// starts where it did, nothing of it across the gaps between the columns.
// The import set each whole unit in the fallback, which writes across, and
// then put the column's letters back in their font: the columns ran
// diagonally over one another, with "Clipped" and "Overflow" warnings.
TEST_F(TextCommandsTest, ATranslationNeedingAFallbackGoesDownEachCorpusColumn) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("pdfjs-issue6387.pdf");
  const std::string xlf = TempPath("vertical_corpus_translate.xlf");
  const std::string translated = TempPath("vertical_corpus_translate_2.xlf");
  const std::string saved = TempPath("vertical_corpus_translate.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>", in)).status, 0);
  {
    std::string text = ReadAll(xlf);
    int units = 0;
    for (size_t at = text.find("<source>"); at != std::string::npos; at = text.find("<source>", at + 1)) {
      const size_t end = text.find("</source>", at);
      std::string target = text.substr(at + 8, end - at - 8);
      const size_t word = target.find("おった");
      if (word == std::string::npos) continue;
      ++units;
      target.insert(word + std::string("おった").size(), "美しい");
      const size_t empty = text.find("<target/>", end);
      ASSERT_NE(empty, std::string::npos);
      text.replace(empty, 9, "<target>" + target + "</target>");
    }
    ASSERT_EQ(units, 9) << text;
    std::ofstream(translated, std::ios::binary) << text;
  }
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + translated +
                                                     "</File></Command><Command Name=\"SavePDF\"><File>" + saved +
                                                     "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  const std::string details = AllDetails(r[1]);
  EXPECT_EQ(details.find("Clipped"), std::string::npos) << run.results;
  EXPECT_EQ(details.find("Overflow"), std::string::npos) << run.results;
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
  ASSERT_GT(page.width, 0);
  // Dark pixels from x `left` to `right`, y `bottom` to `top` (user space,
  // the page 800 high).
  auto ink = [&](int left, int right, int bottom, int top) {
    int dark = 0;
    for (int y = 800 - top; y < 800 - bottom; ++y) {
      for (int x = left; x < right; ++x) dark += page.Inside(x, y) && page.At(x, y)[0] < 128;
    }
    return dark;
  };
  // The columns' centre lines; each column's head in its first 30 points,
  // nothing between two columns.
  const int centres[] = {147, 247, 347, 495, 595, 695, 842, 942, 1042};
  for (size_t k = 0; k < std::size(centres); ++k) {
    EXPECT_GT(ink(centres[k] - 15, centres[k] + 15, 585, 612), 0) << k;
    if (k + 1 < std::size(centres)) {
      EXPECT_EQ(ink(centres[k] + 20, centres[k + 1] - 20, 5, 605), 0) << k;
    }
  }
  std::remove(xlf.c_str());
  std::remove(translated.c_str());
  std::remove(saved.c_str());
}

// An edit of a column of vertical writing from its third glyph on keeps
// the two glyphs above it: a column is written glyph by glyph, and the
// run the edit took out took the glyphs the edit left alone with it. The
// saved page lost them while the result said OK.
TEST_F(TextCommandsTest, AnEditDownAColumnKeepsTheGlyphsAboveIt) {
  setBeginEditFunction(nullptr);
  const std::string pdf = VerticalColumnPdf(700);
  const std::string in = test::WriteTemp("vertical_edit.pdf", pdf);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string at = "OID=\"" + oid + "\" Pos=\"2\"";
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"Delete Text", "<Command Name=\"Delete Text\" " + at + " GlyphCount=\"2\"/>"},
      {"Insert Text", "<Command Name=\"Insert Text\" " + at + "><Text>\xE3\x82\x8F</Text></Command>"},
      {"Set Underline", "<Command Name=\"Set Underline\" " + at + " GlyphCount=\"2\">true</Command>"},
      {"Set Font Size", "<Command Name=\"Set Font Size\" " + at + " GlyphCount=\"2\"><FontSize>8</FontSize></Command>"},
  };
  const kyv::testing::RenderedPage before = kyv::testing::RenderFirstPage(pdf);
  // Dark pixels of the column's first two glyphs, 700 down to 680.
  auto ink = [](const kyv::testing::RenderedPage& page) {
    int dark = 0;
    for (int y = 92; y < 112; ++y) {
      for (int x = 280; x < 320; ++x) dark += page.At(x, y)[0] < 128;
    }
    return dark;
  };
  ASSERT_GT(ink(before), 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("vertical_edited.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<std::string> statuses = Statuses(r[2]);
    ASSERT_FALSE(statuses.empty()) << run.results;
    EXPECT_EQ(statuses.back(), "OK") << run.results;
    const kyv::testing::RenderedPage after = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(after.width, 0);
    EXPECT_EQ(ink(after), ink(before));
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A column of Latin letters down from (300, 700) at 12 points, in a
// Type 0 font that writes vertically ("Hello World!" in two runs).
std::string LatinColumnPdf() { return kyv::testing::HelveticaColumnPdf(); }

// A face that writes only across is no face for a column of vertical
// writing: set in it, the letters ran off the column on a slant, and the
// result said OK or that the column was cut at its box's sides, which
// showed its first letter alone. Set
// Font and Set Italic leave the column in its own font and name its
// letters; Set Bold draws them bold as they stand.
TEST_F(TextCommandsTest, AFaceWritingOnlyAcrossLeavesAColumnInItsOwnFontAndSaysSo) {
  setBeginEditFunction(nullptr);
  const std::string pdf = LatinColumnPdf();
  const std::string in = test::WriteTemp("latin_column.pdf", pdf);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string at = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"12\"";
  const std::string kept =
      "Characters U+0048 U+0065 U+006C U+006F U+0057 U+0072 U+0064 U+0021 of vertical writing keep their font: font ";
  const struct {
    const char* name;
    std::string command;
    std::vector<std::string> statuses;
    std::string detail;  // the start of the warning's
  } cases[] = {
      {"Set Font", "<Command Name=\"Set Font\" " + at + "><FontName>LiberationSerif</FontName></Command>",
       {"Warning:50", "OK"}, kept + "LiberationSerif does not write vertically"},
      {"Set Italic", "<Command Name=\"Set Italic\" " + at + ">true</Command>", {"Warning:50", "OK"}, kept},
      {"Set Bold", "<Command Name=\"Set Bold\" " + at + ">true</Command>", {"OK"}, ""},
  };
  // Dark pixels of the page's rows from 550 to 705 (user space), within
  // the column's band or outside it.
  auto ink = [](const kyv::testing::RenderedPage& page, bool inside) {
    int dark = 0;
    for (int y = 87; y < 242; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if ((x >= 290 && x < 310) == inside) dark += page.At(x, y)[0] < 128;
      }
    }
    return dark;
  };
  const kyv::testing::RenderedPage before = kyv::testing::RenderFirstPage(pdf);
  ASSERT_GT(ink(before, true), 100);
  ASSERT_EQ(ink(before, false), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("latin_column_set.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), c.statuses) << run.results;
    if (!c.detail.empty()) {
      EXPECT_EQ(ChildText(r[2], "Detail").rfind(c.detail, 0), 0u) << run.results;
    }
    const kyv::testing::RenderedPage after = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(after.width, 0);
    EXPECT_GT(ink(after, true), 100);
    EXPECT_EQ(ink(after, false), 0);
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// Four Courier 12 lines (glyph i of a line from x 72 + 7.2 i, baselines 14
// apart from 700; the first `lift` higher, a paragraph of its own, with a
// link over its "bravo"), a Highlight with an appearance of its own over
// "hotel india juliet" on the second line, and a web link over "whiskey"
// on the fourth.
std::string MarkedLinesPdf(const char* first = "Alpha bravo charlie delta echo foxtrot", int lift = 0) {
  const char* lines[] = {first, "golf hotel india juliet kilo lima mike",
                         "november oscar papa quebec romeo sierra", "tango uniform victor whiskey xray yankee"};
  std::string content;
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(700 - 14 * k + (k == 0 ? lift : 0)) + " Td (" + lines[k] + ") Tj ET\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R" +
                      std::string(lift ? " 9 0 R" : "") + "] >>",
                  Stream(content),
                  CourierFont(),
                  "<< /Type /Annot /Subtype /Highlight /Rect [107 683 238 696] /C [1 1 0] "
                  "/QuadPoints [107 696 238 696 107 683 238 683] /AP << /N 8 0 R >> >>",
                  "<< /Type /Annot /Subtype /Link /Rect [222 655 275 668] /Border [0 0 0] "
                  "/A << /S /URI /URI (https://w.example) >> >>",
                  "<< /Type /XObject /Subtype /Form /BBox [107 683 238 696] /Length 0 >>\nstream\n\nendstream",
                  "<< /Type /Annot /Subtype /Link /Rect [114 " + std::to_string(697 + lift) + " 152 " +
                      std::to_string(710 + lift) + "] /Border [0 0 0] /A << /S /URI /URI (https://b.example) >> >>"});
}

// The text of the box under the rectangles: each character whose box's
// middle lies in one, '|' between lines, spaces at a line's ends left out.
std::string TextUnder(XQGalley* g, const std::vector<XQRect>& rects) {
  std::string out;
  for (XQTextLine* l = g->firstLine; l; l = l->next) {
    std::string line;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c)) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      const float x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
      for (const XQRect& r : rects) {
        if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top) {
          line += char(xqTLCharCode(c));
          break;
        }
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    if (!line.empty()) out += (out.empty() ? "" : "|") + line;
    if (!l->next || l->next->galley != l->galley) break;
  }
  return out;
}

// The page's annotations of the subtype with their quadrilaterals (markup)
// or rectangles (links).
std::vector<XQRect> MarkRects(XQPage* page, const char* subtype) {
  std::vector<XQRect> out;
  for (int i = 0; i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    const char* s = a ? xqAnnotGetSubtype(a) : nullptr;
    if (!s || std::strcmp(s, subtype) != 0) continue;
    if (const int quads = xqAnnotQuadCount(a)) {
      for (int k = 0; k < quads; ++k) out.push_back(xqAnnotQuadBox(a, k));
    } else if (XQRect r{}; xqAnnotGetRect(a, &r)) {
      out.push_back(xqRectNormalised(r));
    }
  }
  yzvErrorClear();
  return out;
}

// What undo and redo compare: every annotation's subtype, /Rect,
// /QuadPoints and whether it has an appearance.
std::string MarksWritten(XQPage* page) {
  std::string out;
  char buffer[64];
  for (int i = 0; i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    const char* s = a ? xqAnnotGetSubtype(a) : nullptr;
    out += std::string(s ? s : "?") + (xqDictFind(a, "AP") ? " AP" : "");
    for (const char* key : {"Rect", "QuadPoints"}) {
      SDF::Obj* array = xqDictFind(a, key);
      for (int k = 0; array && k < xqObjSize(array); ++k) {
        std::snprintf(buffer, sizeof buffer, " %.2f", xqObjGetDouble(xqArrayGet(array, k)));
        out += buffer;
      }
      out += ";";
    }
    out += "\n";
  }
  return out;
}

// A highlight and a link follow their words through an edit that moves
// or re-breaks them: the highlight takes one quadrilateral a line of its
// words, covering them and nothing else, and keeps an appearance that
// shows it there (its own, moved, or one drawn again over them). Words put in between its ends, or in
// place of an end word, are marked with them; an end word deleted leaves
// the words that stand; words deleted whole take their highlight with
// them. One undo of
// the box's edit puts the marks back as they were written, appearance
// too, and redo moves them again.
TEST_F(TextStepTest, HighlightsAndLinksFollowTheirWordsThroughEditsAndBackOnUndo) {
  const std::string replace = "<Command Name='Replace Text'><WholeWords>1</WholeWords><Replace><From><Text>";
  struct Case {
    const char* what;
    std::string command;  // OID for the box's id; LINE2 + n for a position on the second line
    const char* highlighted;  // the highlight's words after the edit ("" when it went)
    bool wraps;               // they now run over two lines
    bool undoable = true;     // a step of the box's undo (Replace is the document's)
    const char* linked = "whiskey";  // the link's words after it
  } cases[] = {
      {"a longer word on the first line, re-breaking the paragraph",
       replace + "bravo</Text></From><To><Text>bravissimo bravo</Text></To></Replace></Command>",
       "hotel india juliet", false, false},
      {"text typed at the start",
       "<Command Name='Insert Text' OID='OID' Pos='0'><Text>Some more words up here </Text></Command>",
       "hotel india juliet", true},
      {"words deleted at the start", "<Command Name='Delete Text' OID='OID' Pos='0' GlyphCount='12'/>",
       "hotel india juliet", true},
      {"a highlighted word made longer, its words wrapping",
       replace + "india</Text></From><To><Text>india motel hostel pension</Text></To></Replace></Command>",
       "hotel india motel hostel pension juliet", true, false},
      {"the first highlighted word replaced by two",
       replace + "hotel</Text></From><To><Text>fine motel</Text></To></Replace></Command>", "fine motel india juliet",
       false, false},
      {"the last highlighted word replaced",
       replace + "juliet</Text></From><To><Text>romeo</Text></To></Replace></Command>", "hotel india romeo", false,
       false},
      {"the first highlighted word deleted", "<Command Name='Delete Text' OID='OID' Pos='LINE2+5' GlyphCount='6'/>",
       "india juliet", false},
      {"the highlighted words deleted", "<Command Name='Delete Text' OID='OID' Pos='LINE2+5' GlyphCount='18'/>", "",
       false},
      // Left, the link would lie over the words moved up into their place.
      {"the linked word deleted", "<Command Name='Delete Text' OID='OID' Pos='LINE4+21' GlyphCount='8'/>",
       "hotel india juliet", false, true, ""},
      // Left, both lay over the words set down into their place.
      {"the first line set twice as large",
       "<Command Name='Set Font Size' OID='OID' Pos='0' GlyphCount='38'><FontSize>24</FontSize></Command>",
       "hotel india juliet", false},
      {"the first line's letters set apart", "<Command Name='Set Char Space' OID='OID' Pos='0' GlyphCount='38'>4</Command>",
       "hotel india juliet", true},
      {"the paragraph indented",
       "<Command Name='Set Para Attribs' OID='OID' Pos='0' GlyphCount='1'><Key Name='StartIndent'>30</Key></Command>",
       "hotel india juliet", false},
      // Left, both stayed where the box had been, over nothing.
      {"the box moved", "<Command Name='TransformOID'><OID>OID</OID><Matrix>1 0 0 1 20 -100</Matrix></Command>",
       "hotel india juliet", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("marked_lines.pdf", MarkedLinesPdf());
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::vector<int> starts = s.LineStarts();
    ASSERT_GE(starts.size(), 4u);
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    ASSERT_EQ(TextUnder(g, MarkRects(page, "Highlight")), "hotel india juliet");
    ASSERT_EQ(TextUnder(g, MarkRects(page, "Link")), "whiskey");
    const std::string written = MarksWritten(page);
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    std::string command = c.command;
    // LINE<n>+k: glyph k of line n.
    if (const size_t at = command.find("'OID'"); at != std::string::npos) command.replace(at + 1, 3, s.oid);
    if (const size_t at = command.find(">OID<"); at != std::string::npos) command.replace(at + 1, 3, s.oid);
    if (const size_t at = command.find("LINE"); at != std::string::npos) {
      const size_t end = command.find('\'', at);
      const int line = command[at + 4] - '1', glyph = std::atoi(command.c_str() + at + 6);
      command.replace(at, end - at, std::to_string(starts[size_t(line)] + glyph));
    }
    const std::vector<std::string> status = s.Run(command);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "OK") << command;
    const std::string moved = MarksWritten(page);
    EXPECT_NE(moved, written);
    // A highlight moved keeps an appearance: its own where its words
    // moved alike, else drawn again over them.
    if (moved.find("Highlight") != std::string::npos) {
      EXPECT_NE(moved.find("Highlight AP"), std::string::npos) << moved;
    }
    if (c.undoable) {
      ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
      ASSERT_EQ(xqDocUndo(engine), 0);
      EXPECT_EQ(MarksWritten(page), written);
      ASSERT_EQ(xqDocRedo(engine), 0);
      EXPECT_EQ(MarksWritten(page), moved);
    }
    // The words and marks as saved, read again.
    const std::string saved = in + ".saved.pdf";
    ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
    Stepper t;
    ASSERT_TRUE(t.Open(saved));
    XQPage* saved_page = nullptr;
    XQGalley* saved_box = t.Box(&saved_page);
    ASSERT_TRUE(saved_box && saved_page);
    const std::vector<XQRect> quads = MarkRects(saved_page, "Highlight");
    std::string under = TextUnder(saved_box, quads);
    const size_t lines = under.empty() ? 0 : size_t(std::count(under.begin(), under.end(), '|') + 1);
    EXPECT_EQ(lines, c.wraps ? 2u : under.empty() ? 0u : 1u) << under;
    EXPECT_EQ(quads.size(), lines);
    std::replace(under.begin(), under.end(), '|', ' ');
    EXPECT_EQ(under, c.highlighted);
    EXPECT_EQ(TextUnder(saved_box, MarkRects(saved_page, "Link")), c.linked);
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// One Courier 12 line at 700 (glyph i from x 72 + 7.2 i) with a Highlight
// over "hotel india juliet" in a blue no viewer draws by default, at 60 %
// opacity, drawn by an appearance of its own, and its pop-up; a note's
// icon over "kilo" with its pop-up.
std::string BlueHighlightPdf(const char* colour = "/C [0.2 0.5 1] ", const char* more_looks = "") {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 8 0 R 9 0 R 10 0 R] >>",
                  Stream("BT /F1 12 Tf 72 700 Td (golf hotel india juliet kilo lima mike) Tj ET\n"),
                  CourierFont(),
                  "<< /Type /Annot /Subtype /Highlight /Rect [107 697 238 710] " + std::string(colour) + "/CA 0.6 "
                  "/QuadPoints [107 710 238 710 107 697 238 697] /AP << /N 7 0 R " + more_looks + ">> /Popup 8 0 R >>",
                  Stream("/G gs 0.2 0.5 1 rg 107 697 131 13 re f",
                         "/Type /XObject /Subtype /Form /BBox [107 697 238 710] "
                         "/Resources << /ExtGState << /G << /ca 0.6 /CA 0.6 /BM /Multiply >> >> >>"),
                  "<< /Type /Annot /Subtype /Popup /Rect [300 620 450 720] /Parent 6 0 R >>",
                  "<< /Type /Annot /Subtype /Text /Rect [246 697 264 717] /Contents (A note) /Popup 10 0 R >>",
                  "<< /Type /Annot /Subtype /Popup /Rect [300 500 450 600] /Parent 9 0 R >>"});
}

// The box of the first character of "kilo" in the galley.
bool KiloBox(XQGalley* g, XQRect* out) {
  for (XQTextLine* l = g->firstLine; l; l = l->next) {
    for (int i = 0; i + 3 < l->count; ++i) {
      if (xqTLCharCode(l->chars[i]) == 'k' && xqTLCharCode(l->chars[i + 1]) == 'i' &&
          xqTLCharCode(l->chars[i + 2]) == 'l' && xqTLCharCode(l->chars[i + 3]) == 'o') {
        *out = xqRectNormalised(l->chars[i]->header.bbox);
        return true;
      }
    }
    if (!l->next || l->next->galley != l->galley) break;
  }
  return false;
}

// The normalised rectangles of the page's annotations, in page order.
std::vector<XQRect> AnnotRects(XQPage* page) {
  std::vector<XQRect> out;
  for (int i = 0; i < xqPageAnnotCount(page); ++i) {
    XQRect r{};
    xqAnnotGetRect(xqPageGetAnnot(page, i), &r);
    out.push_back(xqRectNormalised(r));
  }
  yzvErrorClear();
  return out;
}

// The blue highlight moved with its words by a move of their box, by a
// longer word that wraps them over two lines, and by their size set
// twice as large: it dropped its appearance, so that viewers drew it again
// yellow and opaque, or not at all, where the result said OK. Now it
// shows in its blue at the new place of its words (its appearance kept
// where they moved alike, drawn again in its colour and opacity where they
// were set anew) and none is left at the old; its pop-up goes along. The
// note stayed where it stood, over nothing: it now goes with its word, and
// its pop-up with it.
TEST_F(TextStepTest, AHighlightMovedWithItsWordsKeepsItsLook) {
  const std::string replace = "<Command Name='Replace Text'><WholeWords>1</WholeWords><Replace><From><Text>";
  const struct {
    const char* what;
    std::string command;
    const char* highlighted;
    size_t lines;
  } cases[] = {
      {"the box moved", "<Command Name='TransformOID'><OID>OID</OID><Matrix>1 0 0 1 20 -100</Matrix></Command>",
       "hotel india juliet", 1},
      {"a highlighted word made longer, its words wrapping",
       replace + "india</Text></From><To><Text>india motel hostel pension lodge inn guest house bed and breakfast "
                 "tavern</Text></To></Replace></Command>",
       "hotel india motel hostel pension lodge inn guest house bed and breakfast tavern juliet", 2},
      {"the line set twice as large",
       "<Command Name='Set Font Size' OID='OID' Pos='0' GlyphCount='38'><FontSize>24</FontSize></Command>",
       "hotel india juliet", 0},
  };
  // White under the blue at 60 %, multiplied: 1 - 0.6 (1 - c).
  constexpr unsigned kBlue = 0x85B3FF;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("blue_highlight.pdf", BlueHighlightPdf());
    const std::string saved = in + ".saved.pdf";
    std::vector<XQRect> was, rects_was;
    XQRect kilo_was{};
    {
      Stepper s;
      ASSERT_TRUE(s.Open(in));
      XQPage* page = nullptr;
      XQGalley* g = s.Box(&page);
      ASSERT_TRUE(g && page);
      was = MarkRects(page, "Highlight");
      ASSERT_EQ(was.size(), 1u);
      rects_was = AnnotRects(page);
      ASSERT_EQ(rects_was.size(), 4u);
      ASSERT_TRUE(KiloBox(g, &kilo_was));
      std::string command = c.command;
      if (const size_t at = command.find("'OID'"); at != std::string::npos) command.replace(at + 1, 3, s.oid);
      if (const size_t at = command.find(">OID<"); at != std::string::npos) command.replace(at + 1, 3, s.oid);
      const std::vector<std::string> status = s.Run(command);
      ASSERT_FALSE(status.empty());
      EXPECT_EQ(status.back(), "OK") << command;
      ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
    }
    Stepper t;
    ASSERT_TRUE(t.Open(saved));
    XQPage* page = nullptr;
    XQGalley* box = t.Box(&page);
    ASSERT_TRUE(box && page);
    const std::vector<XQRect> quads = MarkRects(page, "Highlight");
    std::string under = TextUnder(box, quads);
    if (c.lines) {
      EXPECT_EQ(quads.size(), c.lines) << under;
    }
    std::replace(under.begin(), under.end(), '|', ' ');
    EXPECT_EQ(under, c.highlighted);
    SDF::Obj* highlight = xqPageGetAnnot(page, 0);
    ASSERT_STREQ(xqAnnotGetSubtype(highlight), "Highlight");
    EXPECT_NE(xqDictFind(highlight, "AP"), nullptr);
    // The pop-up went by as much as the highlight's first line; the note
    // and its pop-up by as much as the "k" of "kilo".
    const std::vector<XQRect> rects = AnnotRects(page);
    ASSERT_EQ(rects.size(), 4u);
    XQRect kilo{};
    ASSERT_TRUE(KiloBox(box, &kilo));
    const struct {
      size_t index;
      float dx, dy;
    } went[] = {{1, quads[0].left - was[0].left, quads[0].top - was[0].top},
                {2, kilo.left - kilo_was.left, kilo.bottom - kilo_was.bottom},
                {3, kilo.left - kilo_was.left, kilo.bottom - kilo_was.bottom}};
    for (const auto& w : went) {
      EXPECT_NEAR(rects[w.index].left - rects_was[w.index].left, w.dx, 0.5) << w.index;
      EXPECT_NEAR(rects[w.index].top - rects_was[w.index].top, w.dy, 0.5) << w.index;
    }
    // Rows run down from the page's top (792).
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(saved));
    ASSERT_TRUE(after.Inside(611, 791));
    const auto in_any = [&](int x, int y) {
      for (const XQRect& q : quads) {
        if (x + 0.5 >= q.left - 2 && x + 0.5 <= q.right + 2 && 791.5 - y >= q.bottom - 2 && 791.5 - y <= q.top + 2)
          return true;
      }
      return false;
    };
    for (const XQRect& q : quads) {
      int blue = 0, all = 0;
      for (int y = int(792 - q.top) + 1; y < int(792 - q.bottom); ++y) {
        for (int x = int(q.left) + 1; x < int(q.right); ++x, ++all) blue += after.IsNear(x, y, kBlue, 24);
      }
      EXPECT_GT(blue, all / 2) << q.left << " " << q.bottom << " " << q.right << " " << q.top;
    }
    int left_behind = 0;
    for (int y = int(792 - was[0].top) + 1; y < int(792 - was[0].bottom); ++y) {
      for (int x = int(was[0].left) + 1; x < int(was[0].right); ++x) {
        left_behind += !in_any(x, y) && after.IsNear(x, y, kBlue, 40);
      }
    }
    EXPECT_EQ(left_behind, 0);
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// The blue highlight with down and rollover looks of its own (the file's
// normal one): where its words were set anew over two lines and its normal
// look drawn again there, a down or rollover look left in the file would
// show the old place when pressed or pointed at. They go with the old
// normal look; where the words only moved, all three go along alike.
TEST_F(TextStepTest, AHighlightDrawnAgainKeepsNoDownOrRolloverLookOfItsOldPlace) {
  const struct {
    const char* what;
    std::string command;
    bool drawn_again;
  } cases[] = {
      {"the box moved", "<Command Name='TransformOID'><OID>OID</OID><Matrix>1 0 0 1 20 -100</Matrix></Command>", false},
      {"its words wrapping",
       "<Command Name='Replace Text'><WholeWords>1</WholeWords><Replace><From><Text>india</Text></From><To><Text>"
       "india motel hostel pension lodge inn guest house bed and breakfast tavern</Text></To></Replace></Command>",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("looks_highlight.pdf", BlueHighlightPdf("/C [0.2 0.5 1] ", "/D 7 0 R /R 7 0 R "));
    const std::string saved = in + ".saved.pdf";
    {
      Stepper s;
      ASSERT_TRUE(s.Open(in));
      std::string command = c.command;
      if (const size_t at = command.find(">OID<"); at != std::string::npos) command.replace(at + 1, 3, s.oid);
      const std::vector<std::string> status = s.Run(command);
      ASSERT_FALSE(status.empty());
      EXPECT_EQ(status.back(), "OK") << command;
      ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
    }
    Stepper t;
    ASSERT_TRUE(t.Open(saved));
    XQPage* page = nullptr;
    ASSERT_TRUE(t.Box(&page) && page);
    SDF::Obj* highlight = xqPageGetAnnot(page, 0);
    ASSERT_STREQ(xqAnnotGetSubtype(highlight), "Highlight");
    SDF::Obj* looks = xqDictFind(highlight, "AP");
    ASSERT_NE(looks, nullptr);
    ASSERT_NE(xqDictFind(looks, "N"), nullptr);
    EXPECT_EQ(MarkRects(page, "Highlight").size(), c.drawn_again ? 2u : 1u);
    EXPECT_EQ(xqDictFind(looks, "D") != nullptr, !c.drawn_again);
    EXPECT_EQ(xqDictFind(looks, "R") != nullptr, !c.drawn_again);
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// The blue highlight without a colour of its own (/C), its words set anew
// over two lines: its appearance cannot be drawn again in its colour, and
// without one viewers draw it yellow or not at all. It stays as it stood,
// appearance and all, and the result names it, where it said OK.
TEST_F(TextStepTest, AHighlightWithNoColourToBeDrawnAgainInStaysAndIsNamed) {
  const std::string in = WriteTemp("uncoloured_highlight.pdf", BlueHighlightPdf(""));
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  XQPage* page = nullptr;
  ASSERT_TRUE(s.Box(&page) && page);
  const std::string written = MarksWritten(page);
  ASSERT_NE(written.find("Highlight AP"), std::string::npos) << written;
  const std::vector<std::string> status =
      s.Run("<Command Name='Replace Text'><WholeWords>1</WholeWords><Replace><From><Text>india</Text></From><To><Text>"
            "india motel hostel pension lodge inn guest house bed and breakfast tavern</Text></To></Replace></Command>");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().rfind("Warning", 0), 0u) << status.back();
  std::string said;
  for (ezxml_t d = ezxml_child(s.last, "Detail"); d; d = d->next) said += std::string(d->txt ? d->txt : "") + "\n";
  EXPECT_NE(said.find("could not follow"), std::string::npos) << said;
  EXPECT_NE(said.find("Highlight over \"hotel india"), std::string::npos) << said;
  const std::string now = MarksWritten(page);
  EXPECT_EQ(now.substr(0, now.find('\n')), written.substr(0, written.find('\n')));
  std::remove(in.c_str());
}

// A Replace whose match is a link's whole text hands the link all the
// text put in its place: longer, it covers the new text to its end (it
// kept the old text's width, the rest of its words not clickable, where
// the new text began with the old), over each line the new text wraps
// onto, one link a line; shorter, it shrinks to it. A match that holds
// the link's words among others leaves the link on those words.
TEST_F(TextStepTest, ALinkWhoseWholeTextIsReplacedCoversTheNewText) {
  const struct {
    const char *from, *to;
    const char* linked;  // the words under the links after, '|' between lines
  } cases[] = {
      {"whiskey", "whiskey-soda.example/index", "whiskey-soda.example/index"},
      {"whiskey", "whiskey and soda", "whiskey and soda"},
      {"whiskey", "rum", "rum"},
      {"whiskey", "whiskey and soda in the tavern by the", "whiskey and soda in|the tavern by the"},
      {"victor whiskey xray", "victor old whiskey and xray", "whiskey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string in = WriteTemp("replaced_link_text.pdf", MarkedLinesPdf());
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQPage* page = nullptr;
    XQGalley* g = s.Box(&page);
    ASSERT_TRUE(g && page);
    ASSERT_EQ(TextUnder(g, MarkRects(page, "Link")), "whiskey");
    const std::vector<std::string> status =
        s.Run(std::string("<Command Name='Replace Text'><WholeWords>1</WholeWords><MatchCase>1</MatchCase><Replace>") +
              "<From><Text>" + c.from + "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "OK") << ChildText(s.last, "Detail");
    const std::string saved = in + ".saved.pdf";
    ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
    // The link covers the words put in place of its own, each line's a
    // link of its own.
    Stepper t;
    ASSERT_TRUE(t.Open(saved));
    g = t.Box(&page);
    ASSERT_TRUE(g && page);
    const std::vector<XQRect> links = MarkRects(page, "Link");
    size_t lines = 1;
    for (const char* at = c.linked; *at; ++at) lines += *at == '|' ? 1 : 0;
    EXPECT_EQ(links.size(), lines);
    EXPECT_EQ(TextUnder(g, links), c.linked);
    for (const XQRect& r : links) EXPECT_LT(r.top - r.bottom, 20) << "one line each";
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// Words a change holds past their box's foot are not shown: their link
// stays where it stood and the result names it, where it had followed
// them down past the foot, over the text below the box. The box has no
// room to grow: an empty box lies right under it.
TEST_F(TextStepTest, ALinkWhoseWordsAreHeldPastTheFootStaysAndIsNamed) {
  setBeginEditFunction(OneTextBoxAndOneBelow);
  const std::string in = WriteTemp("marked_held.pdf", MarkedLinesPdf());
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  XQPage* page = nullptr;
  XQGalley* g = s.Box(&page);
  ASSERT_TRUE(g && page);
  ASSERT_EQ(TextUnder(g, MarkRects(page, "Link")), "whiskey");
  const std::string written = MarksWritten(page);
  const std::vector<std::string> status =
      s.Run("<Command Name='Set Font Size' OID='" + s.oid + "' Pos='0' GlyphCount='38'><FontSize>24</FontSize></Command>");
  // The first line wraps onto three: the last line, with the link's word,
  // is held, and so is said.
  EXPECT_EQ(status, (std::vector<std::string>{"Warning:50", "Warning:1"}));
  const std::string said = ChildText(s.last, "Detail");
  EXPECT_NE(said.find("could not follow"), std::string::npos) << said;
  EXPECT_NE(said.find("whiskey"), std::string::npos) << said;
  EXPECT_EQ(MarksWritten(page), written);
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  for (const XQRect& r : MarkRects(page, "Link")) EXPECT_GE(r.bottom, frame.bottom - 1);
  std::remove(in.c_str());
}

// A translation that makes the paragraph above longer moves the paragraph
// below down: the highlight and the link over its words go down with them,
// though no unit changed it; the link the translation carries lies on its
// words.
TEST_F(TextStepTest, HighlightsAndLinksOfAParagraphAnImportMovedDownFollowItsWords) {
  const std::string in = WriteTemp("marked_import.pdf", MarkedLinesPdf("Alpha bravo charlie delta echo foxtrot", 24)),
                    xliff = in + ".xlf", saved = in + ".saved.pdf";
  std::string written;
  {
    Stepper before;
    ASSERT_TRUE(before.Open(in));
    XQPage* page = nullptr;
    XQGalley* g = before.Box(&page);
    ASSERT_TRUE(g && page);
    ASSERT_EQ(TextUnder(g, MarkRects(page, "Highlight")), "hotel india juliet");
    ASSERT_EQ(TextUnder(g, MarkRects(page, "Link")), "bravo|whiskey");
    written = MarksWritten(page);
  }
  {
    Stepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Translate Export'><File>" + xliff + "</File></Command>"),
              std::vector<std::string>{"OK"});
    std::string x;
    {
      std::ifstream f(xliff, std::ios::binary);
      x.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Only the paragraph above is translated, to three lines for its one.
    const size_t src = x.find("<source>Alpha <g id='1-1' ctype='x-cstyle'>bravo</g> charlie");
    ASSERT_NE(src, std::string::npos) << x;
    const size_t tgt = x.find("<target/>", src);
    ASSERT_NE(tgt, std::string::npos) << x;
    x.replace(tgt, 9, "<target>Alpha <g id='1-1' ctype='x-cstyle'>bravo</g> charlie and delta echo foxtrot, then more words of a longer translation "
                      "that now takes three lines where the text it replaces took one.</target>");
    std::ofstream(xliff, std::ios::binary) << x;
    const std::vector<std::string> status = s.Run("<Command Name='Translate Import'><File>" + xliff + "</File></Command>");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "OK");
    ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
  }
  Stepper t;
  ASSERT_TRUE(t.Open(saved));
  XQPage* page = nullptr;
  XQGalley* g = t.Box(&page);
  ASSERT_TRUE(g && page);
  EXPECT_GE(t.LineStarts().size(), 6u);
  const std::string moved = MarksWritten(page);
  EXPECT_NE(moved, written);
  EXPECT_NE(moved.find("Highlight AP"), std::string::npos) << moved;
  EXPECT_EQ(TextUnder(g, MarkRects(page, "Highlight")), "hotel india juliet");
  EXPECT_EQ(TextUnder(g, MarkRects(page, "Link")), "bravo|whiskey");
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(saved.c_str());
}

// Space before and leading a column of vertical writing cannot take: the
// setting is kept, and the result warns that it was not applied, naming
// it, where it said OK and moved nothing.
TEST_F(TextCommandsTest, SpaceBeforeAndLeadingOnVerticalWritingAreWarnedNotApplied) {
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("vertical_para.pdf", VerticalColumnPdf(700));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const struct {
    const char* keys;
    const char* named;
  } cases[] = {{"<Key Name='SpaceBefore'>12</Key>", "SpaceBefore"},
               {"<Key Name='LeadingMode'>Exactly</Key><Key Name='Leading'>24</Key>", "Leading"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    const auto [run, root, r] = RunParsed(Commands("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
                                                   "<Command Name='Set Para Attribs' OID='" + oid + "' Pos='0'>" + c.keys + "</Command>",
                                                   in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), (std::vector<std::string>{"Warning:26", "OK"})) << run.results;
    EXPECT_EQ(ChildText(r[2], "Detail").rfind(std::string(c.named) + " not applied", 0), 0u) << run.results;
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test

namespace kyv::Qestra::test {
namespace {

// Text inserted past its box's foot grows the box into free room below as
// part of the insertion: one undo takes the text and the growth back, the
// frame as it stood and the text as it read.
TEST_F(TextStepTest, UndoingAnInsertionThatGrewItsBoxPutsTheFrameBack) {
  const std::string in = WriteTemp("insert_grow_undo.pdf", TwoParagraphsPdf(false));
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  XQPage* page = nullptr;
  XQGalley* g = s.Box(&page);
  ASSERT_TRUE(g && page);
  auto text = [&]() {
    std::string all;
    int n = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && n < 1000; l = l->next, ++n) {
      all += LineText(l) + "|";
    }
    return all;
  };
  const XQRect frame = g->group.header.bbox;
  const std::string before = text();
  XQDoc* engine = serverEngineDocument(&s.state);
  const int steps = xqDocUndoCount(engine);
  std::string words;
  for (int k = 0; k < 30; ++k) words += "stone garden river ";
  EXPECT_EQ(s.Run("<Command Name='Insert Text' OID='" + s.oid + "' Pos='0'><Text>" + words + "</Text></Command>"),
            std::vector<std::string>{"OK"});
  ASSERT_LT(g->group.header.bbox.bottom, frame.bottom - 50);
  ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
  ASSERT_EQ(xqDocUndo(engine), 0);
  EXPECT_EQ(text(), before);
  EXPECT_NEAR(g->group.header.bbox.top, frame.top, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.bottom, frame.bottom, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.left, frame.left, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.right, frame.right, 1e-3);
  std::remove(in.c_str());
}

// A box of three Courier lines of one paragraph, turned as the case asks,
// set in the middle of a letter page: its lines run along `along` as shown
// and follow each other along `down` (unit vectors, display space).
struct TurnedBox {
  const char* what;
  const char* rotate;  // the page's /Rotate, "" for none
  float ax, ay, dx, dy;
};

// What the begin-edit functions below read and leave for the test: the
// case's down, and the text box's frame as shown once made.
XQDisplayPoint g_down{0, -1};
XQDisplayRect g_frame{};

// A content point of a point as the page is shown (612 by 792 upright).
XQPoint ContentOfShown(const std::string& rotate, float x, float y) {
  if (rotate == "/Rotate 90") return {612 - y, x};
  if (rotate == "/Rotate 180") return {612 - x, 792 - y};
  if (rotate == "/Rotate 270") return {y, 792 - x};
  return {x, y};
}

std::string TurnedBoxPdf(const TurnedBox& c) {
  const std::string r = c.rotate;
  const bool sideways = r == "/Rotate 90" || r == "/Rotate 270";
  const float w = sideways ? 792 : 612, h = sideways ? 612 : 792;
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november"};
  const float measure = 216, pitch = 14.4f;
  // The box's middle at the page's middle as shown.
  const float ox = w / 2 - c.ax * measure / 2 - c.dx * pitch, oy = h / 2 - c.ay * measure / 2 - c.dy * pitch;
  auto vector = [&](float x, float y) {
    const XQPoint o = ContentOfShown(r, 0, 0), p = ContentOfShown(r, x, y);
    return XQPoint{p.x - o.x, p.y - o.y};
  };
  // The glyphs' x axis along the line, their y axis against down.
  const XQPoint gx = vector(c.ax, c.ay), gy = vector(-c.dx, -c.dy);
  std::string content;
  for (int k = 0; k < 3; ++k) {
    const XQPoint at = ContentOfShown(r, ox + c.dx * pitch * float(k), oy + c.dy * pitch * float(k));
    char tm[160];
    std::snprintf(tm, sizeof tm, "BT /F1 12 Tf %g %g %g %g %g %g Tm (%s) Tj ET\n", gx.x, gx.y, gy.x, gy.y, at.x, at.y,
                  lines[k]);
    content += tm;
  }
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + r +
                            " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content),
                        CourierFont()});
}

// The page's text boxes as editing finds them, and with `past` an empty
// box right past the foot of the first, across its breadth: nothing there
// is room to grow into.
int32_t TurnedTextBox(YZVPage* page, bool past) {
  const BeginEditFunction self = beginEditFunction();
  setBeginEditFunction(nullptr);
  const BeginEditFunction found = beginEditFunction();
  setBeginEditFunction(self);
  if (!found || found == self) return 19;
  if (const int32_t status = found(page)) return status;
  if (page->textBoxes.empty()) return 19;
  const XQDisplayRect f = xqPageRectToDisplay(page->engine, page->textBoxes[0]->bbox);
  g_frame = f;
  if (!past) return 0;
  const XQDisplayPoint d = g_down;
  XQDisplayRect beyond = f;
  if (d.y < 0) beyond = XQDisplayRect{f.bottom - 1, f.left, f.bottom - 41, f.right};
  if (d.y > 0) beyond = XQDisplayRect{f.top + 41, f.left, f.top + 1, f.right};
  if (d.x > 0) beyond = XQDisplayRect{f.top, f.right + 1, f.bottom, f.right + 41};
  if (d.x < 0) beyond = XQDisplayRect{f.top, f.left - 41, f.bottom, f.left - 1};
  return xqTLGalleyCreateInRect(page->engine, beyond, nullptr, 12, nullptr) ? 0 : 19;
}
int32_t TurnedTextBoxAlone(YZVPage* page) { return TurnedTextBox(page, false); }
int32_t TurnedTextBoxAndOnePastItsFoot(YZVPage* page) { return TurnedTextBox(page, true); }

// The letters pdftotext reads from the file, in any order.
std::string SortedLetters(const std::string& pdf) {
  const std::string out = pdf + ".txt";
  if (std::system(("pdftotext -raw '" + pdf + "' '" + out + "'").c_str()) != 0) return "?";
  std::string letters;
  for (char ch : ReadAll(out)) {
    if (std::isalpha(static_cast<unsigned char>(ch))) letters += ch;
  }
  std::remove(out.c_str());
  std::sort(letters.begin(), letters.end());
  return letters;
}

// A box whose text runs past its foot in the box's own direction (turned
// by its text or by the page, mirrored) holds the lines that reach past
// it, as an upright one does: none is drawn past the foot, every letter is
// still in the file, and the change warns that they are not shown. With
// room past the foot the box grows into it: its text is shown there, with
// no warning.
TEST_F(TextCommandsTest, TurnedAndMirroredBoxesHoldTheirTextAtTheirFootOrGrowPastIt) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const TurnedBox cases[] = {
      {"upright", "", 1, 0, 0, -1},
      {"text turned 180", "", -1, 0, 0, 1},
      {"page turned 90", "/Rotate 90", 1, 0, 0, -1},
      {"page turned 180", "/Rotate 180", 1, 0, 0, -1},
      {"page turned 270", "/Rotate 270", 1, 0, 0, -1},
      {"mirrored", "", -1, 0, 0, -1},
      {"mirrored upside down", "", 1, 0, 0, 1},
  };
  for (const TurnedBox& c : cases) {
    const std::string in = test::WriteTemp("turned_box.pdf", TurnedBoxPdf(c));
    const std::string letters = SortedLetters(in);
    ASSERT_EQ(letters.size(), 73u) << c.what;
    g_down = XQDisplayPoint{c.dx, c.dy};
    for (const bool room : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (room ? ", room past the foot" : ", a box past the foot"));
      setBeginEditFunction(room ? TurnedTextBoxAlone : TurnedTextBoxAndOnePastItsFoot);
      const std::string oid = FirstTextBoxOid(in);
      ASSERT_FALSE(oid.empty());
      const std::string saved = TempPath("turned_saved.pdf");
      const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                     "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000\">"
                                                         "<FontSize>24</FontSize></Command>"
                                                         "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                     in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{room ? "OK" : "Warning:1"}) << run.results;
      if (!room) {
        EXPECT_EQ(ChildText(r[2], "Detail").rfind("Overset: ", 0), 0u) << run.results;
      }
      EXPECT_EQ(SortedLetters(saved), letters);
      const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
      ASSERT_FALSE(page.pixels.empty());
      // Ink past the frame's foot as shown (pixel rows from the page's
      // top), across the frame's breadth: 3 to 150 points past it.
      const XQDisplayRect f = g_frame;
      const float h = float(page.height);
      float x0 = f.left, x1 = f.right, y0 = h - f.top, y1 = h - f.bottom;
      if (c.dy < 0) y0 = h - f.bottom + 3, y1 = y0 + 147;
      if (c.dy > 0) y1 = h - f.top - 3, y0 = y1 - 147;
      if (c.dx > 0) x0 = f.right + 3, x1 = x0 + 147;
      if (c.dx < 0) x1 = f.left - 3, x0 = x1 - 147;
      int ink = 0;
      for (int y = int(y0); y < int(y1); ++y) {
        for (int x = int(x0); x < int(x1); ++x) ink += page.Inside(x, y) && page.At(x, y)[0] < 128;
      }
      if (room) {
        EXPECT_GT(ink, 50);
      } else {
        EXPECT_EQ(ink, 0);
      }
      std::remove(saved.c_str());
    }
    std::remove(in.c_str());
  }
  setBeginEditFunction(OneTextBox);
}

// One line alone, upright in the content of a page turned by its /Rotate
// (its own, or one the page inherits from its /Pages), set half as large
// again: with room past its foot as shown the whole line is shown (on a
// page turned 90 it was held past its frame's foot, unseen, and the
// change warned); with a box right past its foot it is held and warned.
TEST_F(TextCommandsTest, ALineAloneOnATurnedPageSetLargerIsShownWhereItHasRoom) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* what;
    int rotate;
    bool inherited;
    float dx, dy;  // the line's down as shown
  } cases[] = {
      {"page turned 90", 90, false, -1, 0},  {"page turned 90 by its /Pages", 90, true, -1, 0},
      {"page turned 270", 270, false, 1, 0}, {"page turned 180", 180, false, 0, 1},
      {"upright page", 0, false, 0, -1},
  };
  for (const auto& c : cases) {
    const std::string turn = c.rotate ? "/Rotate " + std::to_string(c.rotate) + " " : "";
    const std::string in = test::WriteTemp(
        "alone_turned.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 " + (c.inherited ? turn : "") + ">>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + (c.inherited ? "" : turn) +
                           "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                       test::Stream("BT /F1 15 Tf 72 720 Td (Original page 11) Tj ET\n"), CourierFont()}));
    const std::string letters = SortedLetters(in);
    ASSERT_EQ(letters.size(), 12u) << c.what;
    g_down = XQDisplayPoint{c.dx, c.dy};
    // A box past the foot bounds only a frame that does not already reach
    // into the room (the page's analysis takes a line's frame to the
    // margin at its right as shown).
    for (const bool room : {true, false}) {
      if (!room && c.rotate != 90) continue;
      SCOPED_TRACE(std::string(c.what) + (room ? ", room past the foot" : ", a box past the foot"));
      setBeginEditFunction(room ? TurnedTextBoxAlone : TurnedTextBoxAndOnePastItsFoot);
      const std::string oid = FirstTextBoxOid(in);
      ASSERT_FALSE(oid.empty());
      const std::string saved = TempPath("alone_turned_saved.pdf");
      const auto [run, root, r] = RunParsed(Commands(
          "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
          "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"16\"><FontSize>22.5</FontSize></Command>"
          "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>", in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{room ? "OK" : "Warning:1"}) << run.results;
      if (!room) {
        EXPECT_EQ(ChildText(r[2], "Detail").rfind("Overset: 1 line of the text box ", 0), 0u) << run.results;
      }
      EXPECT_EQ(SortedLetters(saved), letters);
      const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved), {PDF::PDFDraw::kGray});
      ASSERT_FALSE(page.pixels.empty());
      // The ink's extent as shown: 16 Courier characters at 22.5 run 216
      // points along the line; its capitals stand 13 points across it.
      int x0 = page.width, x1 = -1, y0 = page.height, y1 = -1;
      for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
          if (page.At(x, y)[0] >= 128) continue;
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
      }
      if (!room) {
        EXPECT_EQ(x1, -1) << "ink at " << x0 << ", " << y0;
        std::remove(saved.c_str());
        continue;
      }
      ASSERT_GE(x1, 0) << "no ink";
      const int along = c.dx != 0 ? y1 - y0 : x1 - x0, across = c.dx != 0 ? x1 - x0 : y1 - y0;
      EXPECT_GT(along, 200);
      EXPECT_GT(across, 12);
      EXPECT_LT(across, 30);
      // It reaches past the frame's foot as it stood, into the room, where
      // the frame held no more than the line (on a page turned 270 it
      // reached to the margin already; turned 180, the line grows both ways).
      if (c.rotate == 180 || c.rotate == 270) {
        std::remove(saved.c_str());
        continue;
      }
      const XQDisplayRect f = g_frame;
      const float h = float(page.height);
      const float past = c.dy < 0 ? float(y1) - (h - f.bottom) : c.dy > 0 ? (h - f.top) - float(y0)
                         : c.dx > 0 ? float(x1) - f.right : f.left - float(x0);
      EXPECT_GT(past, 2);
      std::remove(saved.c_str());
    }
    std::remove(in.c_str());
  }
  setBeginEditFunction(OneTextBox);
}

// "see the " then "mirrored" drawn leftwards from x 187.2 to where "see
// the " ends (129.6, its space from 122.4), then " word here", and a plain
// line below, as the page reads them: one box each. A letter typed into
// the run grows it leftwards over the space before it, and one typed
// after "the" grows that box onto the run: read on, the words run
// together with no ink over ink. The typing says so, naming the line; a
// letter typed where there is room is OK.
TEST_F(TextCommandsTest, TypingThatRunsAMirroredRunIntoTheWordBeforeItSaysSo) {
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp(
      "mirrored_typed.pdf", CourierPagePdf("BT /F1 12 Tf 1 0 0 1 72 700 Tm (see the ) Tj ET\n"
                                           "BT /F1 12 Tf -1 0 0 1 187.2 700 Tm (mirrored) Tj ET\n"
                                           "BT /F1 12 Tf 1 0 0 1 187.2 700 Tm ( word here) Tj ET\n"
                                           "BT /F1 12 Tf 1 0 0 1 72 660 Tm (A second line of plain text.) Tj ET\n"));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::vector<std::string> oids = TextBoxOids(Run(Commands(edit, in)).results);
  ASSERT_EQ(oids.size(), 4u);
  const struct {
    const char* what;
    size_t box;
    int pos;
    const char* line;  // the line the warning names; null: OK
  } cases[] = {
      {"at the run's end as shown", 1, 8, "mirroreds"},
      {"at the run's start", 1, 0, "smirrored"},
      {"after the word before the run", 0, 7, "see thes"},
      {"on the plain line", 3, 28, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + oids[c.box] + "\" Pos=\"" +
                                                       std::to_string(c.pos) + "\"><Text>s</Text></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (!c.line) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
    const std::string detail = ChildText(r[2], "Detail");
    EXPECT_EQ(detail.rfind("Overset by 7.20 points on page 1", 0), 0u) << detail;
    EXPECT_NE(detail.find(std::string("line “") + c.line + "” of the box runs into the text beside it"),
              std::string::npos)
        << detail;
  }
  std::remove(in.c_str());
  setBeginEditFunction(OneTextBox);
}

// An underline and a strike-through set over words of a line turned with
// its page, upside down or mirrored lie along those words as shown: under
// the first word, through the second, nowhere else. Taken as running along
// the page's x, the line had no length on a page turned a quarter (nothing
// drawn, OK said) and lay over the word on one turned upside down.
TEST_F(TextCommandsTest, DecorationsOnTurnedAndMirroredLinesLieAlongTheirWords) {
  const TurnedBox cases[] = {
      {"upright", "", 1, 0, 0, -1},
      {"text turned 180", "", -1, 0, 0, 1},
      {"page turned 90", "/Rotate 90", 1, 0, 0, -1},
      {"page turned 180", "/Rotate 180", 1, 0, 0, -1},
      {"page turned 270", "/Rotate 270", 1, 0, 0, -1},
      {"mirrored", "", -1, 0, 0, -1},
      {"mirrored upside down", "", 1, 0, 0, 1},
  };
  setBeginEditFunction(TurnedTextBoxAlone);
  for (const TurnedBox& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = TurnedBoxPdf(c);
    const std::string in = test::WriteTemp("turned_decorated.pdf", pdf);
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("turned_decorated.pdf");
    // "bravo" underlined, "delta" struck through.
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Set Underline\" OID=\"" + oid + "\" Pos=\"6\" GlyphCount=\"5\">"
                                                   "true</Command><Command Name=\"Set Strike\" OID=\"" + oid + "\" Pos=\"20\" "
                                                   "GlyphCount=\"5\">true</Command><Command Name=\"SavePDF\"><File>" + saved +
                                                   "</File><NoEdit/></Command>",
                                               in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    std::ifstream file(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const kyv::testing::RenderedPage before = kyv::testing::RenderFirstPage(pdf, {PDF::PDFDraw::kGray});
    const kyv::testing::RenderedPage after = kyv::testing::RenderFirstPage(bytes, {PDF::PDFDraw::kGray});
    ASSERT_FALSE(after.pixels.empty());
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    // The first line's baseline starts where the fixture puts it; a pixel
    // is read as (s along the line, t up from its baseline).
    const bool sideways = std::string(c.rotate) == "/Rotate 90" || std::string(c.rotate) == "/Rotate 270";
    const float w = sideways ? 792 : 612, h = sideways ? 612 : 792;
    const float ox = w / 2 - c.ax * 216 / 2 - c.dx * 14.4f, oy = h / 2 - c.ay * 216 / 2 - c.dy * 14.4f;
    int under = 0, through = 0, elsewhere = 0;
    for (int y = 0; y < after.height; ++y) {
      for (int x = 0; x < after.width; ++x) {
        if (after.At(x, y)[0] + 40 > before.At(x, y)[0]) continue;  // no new ink
        const float px = float(x) + 0.5f - ox, py = h - float(y) - 0.5f - oy;
        const float s = px * c.ax + py * c.ay, t = -(px * c.dx + py * c.dy);
        // Courier 12: 7.2 points a letter; the underline 0.9 under the
        // baseline, the strike 4 over it, each 0.6 thick.
        if (s > 6 * 7.2f - 1.5f && s < 11 * 7.2f + 1.5f && t > -2.5f && t < 0.7f) {
          ++under;
        } else if (s > 20 * 7.2f - 1.5f && s < 25 * 7.2f + 1.5f && t > 2.4f && t < 5.6f) {
          ++through;
        } else {
          ++elsewhere;
        }
      }
    }
    EXPECT_GT(under, 30);
    EXPECT_GT(through, 8);
    EXPECT_EQ(elsewhere, 0);
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
  setBeginEditFunction(OneTextBox);
}

// Text Sel From Points takes its points as the server reports places:
// as the page is shown while rotation applies, unturned when it is
// ignored; the characters between them are those along the line. Read
// unturned on a turned page, no line held the points. On a line running
// up or down as shown (text set turned, or upright on the unturned page of
// a page shown turned), the characters were taken by their place across
// the page: every one of the line, or none. From a point on one line to a
// point on the next, the characters between the points' places along the
// first line alone were taken, not the text from one point to the other.
TEST_F(TextCommandsTest, TextSelFromPointsOnATurnedPageSelectsTheWordBetweenThePointsAsShown) {
  const struct {
    TurnedBox box;
    bool ignore;  // rotation ignored: points given on the unturned page
  } cases[] = {
      {{"upright", "", 1, 0, 0, -1}, false},
      {{"page turned 90", "/Rotate 90", 1, 0, 0, -1}, false},
      {{"page turned 180", "/Rotate 180", 1, 0, 0, -1}, false},
      {{"page turned 270", "/Rotate 270", 1, 0, 0, -1}, false},
      {{"page turned 90, rotation ignored", "/Rotate 90", 1, 0, 0, -1}, true},
      {{"mirrored", "", -1, 0, 0, -1}, false},
      {{"text running up", "", 0, 1, 1, 0}, false},
      {{"text running down", "", 0, -1, -1, 0}, false},
      {{"text running up on a page turned 90", "/Rotate 90", 0, 1, 1, 0}, false},
      {{"text running down on a page turned 270", "/Rotate 270", 0, -1, -1, 0}, false},
  };
  setBeginEditFunction(TurnedTextBoxAlone);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box.what);
    const std::string in = test::WriteTemp("turned_points.pdf", TurnedBoxPdf(c.box));
    // 3 points over a baseline, at the middle of a letter: over "delta"
    // (letters 20 to 24 of the first line), and from it to "golf" (letters
    // 8 to 11 of the second), either way round.
    const bool sideways = std::string(c.box.rotate) == "/Rotate 90" || std::string(c.box.rotate) == "/Rotate 270";
    const float w = sideways ? 792 : 612, h = sideways ? 612 : 792;
    const float ox = w / 2 - c.box.ax * 216 / 2 - c.box.dx * 14.4f, oy = h / 2 - c.box.ay * 216 / 2 - c.box.dy * 14.4f;
    const struct {
      const char* what;
      int line0;
      float glyph0;
      int line1;
      float glyph1;
      const char* text;  // the selected text, its line's end read as a blank
    } selections[] = {
        {"delta", 0, 20.5f, 0, 24.5f, "delta"},
        {"delta to golf", 0, 20.5f, 1, 11.5f, "delta echo foxtrot golf"},
        {"golf back to delta", 1, 11.5f, 0, 20.5f, "delta echo foxtrot golf"},
    };
    for (const auto& pick : selections) {
      SCOPED_TRACE(pick.what);
      std::string points;
      for (const auto& [line, glyph] : {std::pair{pick.line0, pick.glyph0}, std::pair{pick.line1, pick.glyph1}}) {
        const float along = glyph * 7.2f, down = 14.4f * float(line) - 3;
        XQPoint p{ox + along * c.box.ax + down * c.box.dx, oy + along * c.box.ay + down * c.box.dy};
        if (c.ignore) p = ContentOfShown(c.box.rotate, p.x, p.y);
        char point[120];
        std::snprintf(point, sizeof point, "<Point><X>%g</X><Y>%g</Y></Point>", p.x, p.y);
        points += point;
      }
      const std::string edit = std::string("<Command Name=\"Edit Page\"><StartPage>1</StartPage><IgnoreRotation>") +
                               (c.ignore ? "true" : "false") + "</IgnoreRotation></Command>";
      const ServerRun run =
          Run(Commands(edit + "<Command Name=\"Text Sel From Points\" PageNum=\"0\">" + points + "</Command>", in));
      ASSERT_EQ(run.status, 0);
      XmlTree root = ParseResults(run.results);
      const auto r = Results(root.get());
      ASSERT_EQ(r.size(), 3u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      ezxml_t sel = ezxml_child(r[2], "TextSelection");
      ASSERT_TRUE(sel) << run.results;
      EXPECT_STREQ(ezxml_attr(sel, "Pos"), "20") << run.results;
      const ServerRun copied = Run(Commands(edit + "<Command Name=\"Copy Text\" OID=\"" + ezxml_attr(sel, "OID") +
                                                "\" Pos=\"" + ezxml_attr(sel, "Pos") + "\" GlyphCount=\"" +
                                                ezxml_attr(sel, "GlyphCount") + "\"><OutputRes/></Command>",
                                            in));
      XmlTree copied_root = ParseResults(copied.results);
      std::string text = ChildText(Results(copied_root.get()).back(), "Text");
      for (char& ch : text) ch = ch == '\n' || ch == '\r' ? ' ' : ch;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      EXPECT_EQ(text, pick.text) << run.results;
    }
    std::remove(in.c_str());
  }
  setBeginEditFunction(OneTextBox);
}

// A text box's reported Angle is the turn of its text, less the page's
// while rotation applies: none for text upright as the page is shown,
// whatever the page's /Rotate. The galley's own angle, kept only while it
// is straightened, was read instead: a box turned 30 degrees had none, and
// every box upright on a turned page had the page's turn backwards.
TEST_F(TextCommandsTest, ATextBoxReportsTheTurnOfItsTextLessThePagesAsShown) {
  setBeginEditFunction(nullptr);
  const struct {
    int rotate;
    double degrees;  // the text's turn on the unturned page
    bool mirrored;
    bool ignore;        // rotation ignored
    const char* angle;  // the Angle reported, null for none
  } cases[] = {
      {0, 0, false, false, nullptr},    {0, 30, false, false, "30.00"},  {0, 0, true, false, nullptr},
      {90, 90, false, false, nullptr},  {90, 90, false, true, "90.00"},  {90, 30, false, false, "300.00"},
      {180, 180, false, false, nullptr}, {270, 270, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotate) + " " + std::to_string(c.degrees) + (c.mirrored ? " mirrored" : "") +
                 (c.ignore ? " ignored" : ""));
    const double r = c.degrees * 3.14159265358979323846 / 180;
    const double ca = std::cos(r), sa = std::sin(r), flip = c.mirrored ? -1 : 1;
    std::string content;
    for (int k = 0; k < 2; ++k) {
      char line[200];
      // Lines 14 points apart across the text, about the page's middle.
      std::snprintf(line, sizeof line, "BT /F1 12 Tf %.5f %.5f %.5f %.5f %.3f %.3f Tm (%s) Tj ET\n", flip * ca,
                    flip * sa, -sa, ca, 250 + 14 * k * sa, 400 - 14 * k * ca,
                    k ? "golf hotel india juliet" : "alpha bravo charlie delta");
      content += line;
    }
    const std::string in = test::WriteTemp("angle_box.pdf", CourierPagePdf(content, c.rotate));
    const auto [run, root, res] = RunParsed(Commands(std::string("<Command Name=\"Edit Page\"><StartPage>1</StartPage><IgnoreRotation>") +
                                                         (c.ignore ? "true" : "false") + "</IgnoreRotation></Command>",
                                                     in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(res.size(), 2u) << run.results;
    int boxes = 0;
    for (ezxml_t o : PageObjects(res[1])) {
      if (!AttrIs(o, "Subtype", "Text")) continue;
      ++boxes;
      const char* angle = ezxml_attr(o, "Angle");
      if (c.angle) {
        EXPECT_STREQ(angle, c.angle) << run.results;
      } else {
        EXPECT_EQ(angle, nullptr) << run.results;
      }
    }
    EXPECT_EQ(boxes, 1) << run.results;
    std::remove(in.c_str());
  }
  setBeginEditFunction(OneTextBox);
}

// TransformToRect reads its rectangle as Copy BBox reports boxes: turned
// with the page while rotation applies, unturned when it is ignored. The
// box Copy BBox gave leaves the object where it is; one moved right as
// shown moves it right as shown. Read unturned on a turned page, the
// object went elsewhere with its sides swapped, and the answer said OK.
TEST_F(TextCommandsTest, TransformToRectOnATurnedPageTakesTheRectangleAsCopyBBoxGivesIt) {
  setBeginEditFunction(nullptr);
  const struct {
    const char* rotate;
    bool ignore;  // rotation ignored: boxes read and given unturned
  } cases[] = {{"", false}, {"/Rotate 90", false}, {"/Rotate 180", false}, {"/Rotate 270", false},
               {"/Rotate 90", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rotate) + (c.ignore ? ", rotation ignored" : ""));
    // A blue panel 100 wide and 80 tall as shown, its lower left at (300, 200).
    const XQPoint a = ContentOfShown(c.rotate, 300, 200), b = ContentOfShown(c.rotate, 400, 280);
    char panel[120];
    std::snprintf(panel, sizeof panel, "0 0 1 rg %g %g %g %g re f\n", std::min(a.x, b.x), std::min(a.y, b.y),
                  std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    const std::string in = test::WriteTemp(
        "turned_fit.pdf", test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ") +
                                             c.rotate + " /Contents 4 0 R >>",
                                         test::Stream(panel)}));
    const std::string edit = std::string("<Command Name=\"Edit Page\"><StartPage>1</StartPage><IgnoreRotation>") +
                             (c.ignore ? "true" : "false") + "</IgnoreRotation></Command>";
    const ServerRun first = Run(Commands(edit, in));
    std::string oid;
    XmlTree listed = ParseResults(first.results);
    for (ezxml_t o : PageObjects(Results(listed.get()).back())) {
      if (std::string(ezxml_attr(o, "Type")) == "Path") oid = ezxml_attr(o, "OID");
    }
    ASSERT_FALSE(oid.empty()) << first.results;
    auto box_of = [](ezxml_t result) {
      return std::array<double, 4>{std::stod(ChildText(result, "Left")), std::stod(ChildText(result, "Bottom")),
                                   std::stod(ChildText(result, "Right")), std::stod(ChildText(result, "Top"))};
    };
    const ServerRun reported = Run(Commands(edit + "<Command Name=\"Copy BBox\" OID=\"" + oid + "\"/>", in));
    XmlTree reported_root = ParseResults(reported.results);
    const std::array<double, 4> was = box_of(Results(reported_root.get()).back());
    for (const double dx : {0.0, 50.0}) {
      SCOPED_TRACE(dx);
      char rect[200];
      std::snprintf(rect, sizeof rect, "<Rect><Left>%g</Left><Bottom>%g</Bottom><Right>%g</Right><Top>%g</Top></Rect>",
                    was[0] + dx, was[1], was[2] + dx, was[3]);
      const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformToRect\"><OID>" + oid + "</OID>" + rect +
                                                         "</Command><Command Name=\"Copy BBox\" OID=\"" + oid + "\"/>",
                                                     in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(r.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      const std::array<double, 4> now = box_of(r[3]);
      EXPECT_NEAR(now[0], was[0] + dx, 0.01) << run.results;
      EXPECT_NEAR(now[1], was[1], 0.01) << run.results;
      EXPECT_NEAR(now[2], was[2] + dx, 0.01) << run.results;
      EXPECT_NEAR(now[3], was[3], 0.01) << run.results;
    }
    std::remove(in.c_str());
  }
  setBeginEditFunction(OneTextBox);
}

// Words typed into a line turned with its page or mirrored, so many that
// the paragraph reflows onto a line more, then undone: every word is back
// where it stood, as the saved page shows it.
TEST_F(TextStepTest, TextInsertedIntoATurnedOrMirroredParagraphAndUndoneIsBackWhereItWas) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const TurnedBox cases[] = {
      {"upright", "", 1, 0, 0, -1},
      {"page turned 90", "/Rotate 90", 1, 0, 0, -1},
      {"page turned 180", "/Rotate 180", 1, 0, 0, -1},
      {"page turned 270", "/Rotate 270", 1, 0, 0, -1},
      {"mirrored", "", -1, 0, 0, -1},
  };
  setBeginEditFunction(TurnedTextBoxAlone);
  for (const TurnedBox& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("turned_undo.pdf", TurnedBoxPdf(c));
    const std::string saved = TempPath("turned_undo.pdf");
    auto sorted_boxes = [](const std::string& pdf) {
      std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
      std::sort(words.begin(), words.end(), [](const test::WordBox& a, const test::WordBox& b) {
        return std::tie(a.text, a.xMin, a.yMin) < std::tie(b.text, b.xMin, b.yMin);
      });
      return words;
    };
    const std::vector<test::WordBox> before = sorted_boxes(in);
    ASSERT_FALSE(before.empty());
    const std::string insert = "<Command Name='Insert Text' OID='%OID%' Pos='6'><Text>zero one two three four "
                               "five six seven </Text></Command>";
    const std::string inserted = saved + ".inserted.pdf";
    {
      // The insert moves words after it on: some stand elsewhere.
      Stepper s;
      ASSERT_TRUE(s.Open(in));
      EXPECT_EQ(s.Run(std::regex_replace(insert, std::regex("%OID%"), s.oid)), std::vector<std::string>{"OK"});
      EXPECT_EQ(s.Run("<Command Name='SavePDF'><File>" + inserted + "</File><NoEdit/></Command>"),
                std::vector<std::string>{"OK"});
      const std::vector<test::WordBox> now = sorted_boxes(inserted);
      int moved = 0;
      for (const test::WordBox& w : before) {
        moved += std::none_of(now.begin(), now.end(), [&](const test::WordBox& n) {
          return n.text == w.text && std::fabs(n.xMin - w.xMin) < 0.5 && std::fabs(n.yMin - w.yMin) < 0.5;
        });
      }
      EXPECT_GE(moved, 3);
      std::remove(inserted.c_str());
    }
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    EXPECT_EQ(s.Run(std::regex_replace(insert, std::regex("%OID%"), s.oid)), std::vector<std::string>{"OK"});
    ASSERT_GT(xqDocUndoCount(engine), steps);
    while (xqDocUndoCount(engine) > steps) ASSERT_EQ(xqDocUndo(engine), 0);
    EXPECT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>"),
              std::vector<std::string>{"OK"});
    const std::vector<test::WordBox> after = sorted_boxes(saved);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i].text);
      EXPECT_EQ(after[i].text, before[i].text);
      EXPECT_NEAR(after[i].xMin, before[i].xMin, 0.1);
      EXPECT_NEAR(after[i].yMin, before[i].yMin, 0.1);
      EXPECT_NEAR(after[i].xMax, before[i].xMax, 0.1);
    }
    std::remove(saved.c_str());
    std::remove(in.c_str());
  }
  setBeginEditFunction(OneTextBox);
}


// Letters typed into the first line of a paragraph justified by the file,
// or taken out of it, reflow the paragraph onto other lines; undone, every
// word is back on its line at its place, as the box reads it.
TEST_F(TextStepTest, TypingOrDeletingInAJustifiedParagraphUndoneGivesBackItsLines) {
  setBeginEditFunction(nullptr);
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       Stream("BT /F1 9 Tf 12 TL 7 150 Td 0.8185 Tw (Each compiled trace covers one path through) Tj T* 2.2740 Tw "
              "(the program with one mapping of values to) Tj T* 1.2737 Tw (types. When the machine executes a trace "
              "it) Tj T* 0 Tw (cannot guarantee the same path.) Tj ET"),
       HelveticaFont()});
  const std::string in = WriteTemp("justified_undo.pdf", pdf);
  const struct {
    const char* name;
    const char* command;  // %OID% for the box
  } cases[] = {
      {"letters typed", "<Command Name='Insert Text' OID='%OID%' Pos='3'><Text>abcde</Text></Command>"},
      {"letters deleted", "<Command Name='Delete Text' OID='%OID%' Pos='3' GlyphCount='5'/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::string dump = "<Command Name='Dump Text Box' OID='" + s.oid + "'/>";
    s.Run(dump);
    const std::vector<BoxWord> before = BoxWordsOf(s.last);
    ASSERT_EQ(before.size(), 28u);
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    EXPECT_EQ(s.Run(std::regex_replace(std::string(c.command), std::regex("%OID%"), s.oid)),
              std::vector<std::string>{"OK"});
    s.Run(dump);
    const std::vector<BoxWord> edited = BoxWordsOf(s.last);
    // The edit moved words from one line to another.
    bool moved = false;
    for (size_t i = 0; i < before.size() && i < edited.size(); ++i) moved = moved || edited[i].line != before[i].line;
    EXPECT_TRUE(moved);
    ASSERT_GT(xqDocUndoCount(engine), steps);
    while (xqDocUndoCount(engine) > steps) ASSERT_EQ(xqDocUndo(engine), 0);
    s.Run(dump);
    const std::vector<BoxWord> after = BoxWordsOf(s.last);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i].text);
      EXPECT_EQ(after[i].text, before[i].text);
      EXPECT_EQ(after[i].line, before[i].line);
      EXPECT_NEAR(after[i].x, before[i].x, 0.05);
    }
  }
  std::remove(in.c_str());
  setBeginEditFunction(OneTextBox);
}

}  // namespace
// A box whose grown text the engine held past its foot comes back held
// when the saved file is opened again: the same lines set and overset, and
// an edit in a held line warns that it is not shown. Read back as a box as
// tall as all its lines, it counted none overset and the edit said OK. A
// file's own clip over its text marks no line overset.
TEST_F(TextCommandsTest, LinesHeldPastTheFootStayOversetWhenTheSavedFileIsOpenedAgain) {
  KYV_REQUIRE_CORPUS();
  setBeginEditFunction(nullptr);
  // The Overset counts of the text box `oid` (any text box when empty) in
  // the page list of result `result`.
  auto text_box = [&](const ServerRun& run, size_t result, const std::string& oid) {
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    for (ezxml_t o : PageObjects(result < r.size() ? r[result] : nullptr)) {
      if (!AttrIs(o, "Subtype", "Text") || (!oid.empty() && oid != ezxml_attr(o, "OID"))) continue;
      return ChildText(o, "Overset");
    }
    return std::string("none");
  };
  // The body paragraph at the top of page 6, more than three times its
  // size, does not fit even with the paragraphs below pushed down to the
  // footer: its last lines are held.
  const std::string in = kyv::testing::CorpusPath("pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>6</StartPage></Command>";
  const std::string oid = "F-Of";
  const std::string saved = TempPath("held_at_foot.pdf");
  const ServerRun grow = Run(Commands(
      edit + "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>30</FontSize></Command>" +
          edit + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(grow.status, 0);
  {
    XmlTree root = ParseResults(grow.results);
    const auto r = Results(root.get());
    ASSERT_EQ(r.size(), 5u) << grow.results;
    ASSERT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"Warning:1"}) << grow.results;
  }
  const std::string held = text_box(grow, 3, oid);
  ASSERT_NE(held.find(':'), std::string::npos) << grow.results;
  ASSERT_GT(std::stoi(held.substr(held.find(':') + 1)), 0) << grow.results;
  // Opened again: the same counts, and a word of the last (held) line
  // replaced warns.
  const ServerRun reopened = Run(Commands(
      edit + "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><StartPage>6</StartPage><EndPage>6</EndPage>"
             "<Replace><From><Text>viable</Text></From>"
             "<To><Text>practical</Text></To></Replace></Command>",
      saved));
  ASSERT_EQ(reopened.status, 0);
  EXPECT_EQ(text_box(reopened, 1, oid), held) << reopened.results;
  {
    XmlTree root = ParseResults(reopened.results);
    const auto r = Results(root.get());
    ASSERT_EQ(r.size(), 3u) << reopened.results;
    EXPECT_EQ(ChildText(r[2], "Replaced"), "1") << reopened.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << reopened.results;
  }
  // The file's own clip, cutting off all but the first line, is no hold.
  const std::string clipped = test::WriteTemp(
      "clipped_lines.pdf", CourierPagePdf("q 60 695 500 20 re W n BT /F1 12 Tf 72 700 Td (alpha bravo delta) Tj 0 -14.4 Td "
                                          "(kilos limas mikes) Tj 0 -14.4 Td (romeo tango viola) Tj ET Q\n"));
  const ServerRun foreign = RunEditPage(clipped);
  const std::string counts = text_box(foreign, 1, "");
  EXPECT_TRUE(counts.empty() || counts.substr(counts.find(':') + 1) == "0") << foreign.results;
  std::remove(saved.c_str());
  std::remove(clipped.c_str());
}


// A box whose lines the engine held under its clip reads back as one box:
// that clip is the box's, not groups and paths of their own stacked over
// it, while a file's own clip stays an object. Set smaller again and saved,
// the box stays apart from the heading above it on the next opening: its
// mark says which text is its own.
TEST_F(TextCommandsTest, AHeldBoxReadBackKeepsItsClipAndStaysApartFromTheTextAbove) {
  KYV_REQUIRE_CORPUS();
  setBeginEditFunction(nullptr);
  struct Listing {
    int clips = 0;
    std::vector<std::pair<float, float>> texts;  // each text box's top and bottom
    std::map<std::string, std::pair<float, float>> by_oid;
    std::map<std::string, std::string> overset;  // by OID
  };
  auto listing = [&](const ServerRun& run, size_t result) {
    Listing out;
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    for (ezxml_t o : PageObjects(result < r.size() ? r[result] : nullptr)) {
      const char* sub = ezxml_attr(o, "Subtype");
      if (sub && std::string(sub) == "Clip") ++out.clips;
      if (!sub || std::string(sub) != "Text") continue;
      float top = 0, bottom = 0;
      for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
        const std::string name = ezxml_attr(p, "Name");
        if (name == "TL") top = float(std::atof(ezxml_attr(p, "Y")));
        if (name == "BL") bottom = float(std::atof(ezxml_attr(p, "Y")));
      }
      out.texts.push_back({top, bottom});
      out.by_oid[ezxml_attr(o, "OID")] = {top, bottom};
      out.overset[ezxml_attr(o, "OID")] = ChildText(o, "Overset");
    }
    return out;
  };
  const std::string in = kyv::testing::CorpusPath("pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>6</StartPage></Command>";
  const std::string oid = "F-Of";
  auto set_size = [&](const char* size) {
    return "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"400\"><FontSize>" +
           std::string(size) + "</FontSize></Command>";
  };
  auto save = [](const std::string& file) { return "<Command Name=\"SavePDF\"><File>" + file + "</File></Command>"; };
  const std::string held = TempPath("held_clip.pdf");
  const std::string shrunk = TempPath("held_shrunk.pdf");
  // Set so large that the paragraphs below cannot make room: lines are held.
  const ServerRun first = Run(Commands(edit + set_size("30") + save(held), in));
  ASSERT_EQ(first.status, 0);
  const Listing before = listing(first, 1);
  ASSERT_TRUE(before.by_oid.count(oid) && before.by_oid.count("F-Oc")) << first.results;
  // Opened again: the box, its held lines and no clip more than the page had.
  const ServerRun again = Run(Commands(edit + set_size("9.96") + save(shrunk), held));
  ASSERT_EQ(again.status, 0);
  const Listing reopened = listing(again, 1);
  EXPECT_EQ(reopened.clips, before.clips) << again.results;
  ASSERT_TRUE(reopened.by_oid.count(oid)) << again.results;
  EXPECT_NEAR(reopened.by_oid.at(oid).first, before.by_oid.at(oid).first, 0.5f) << again.results;
  const std::string counts = reopened.overset.at(oid);
  ASSERT_NE(counts.find(':'), std::string::npos) << again.results;
  EXPECT_GT(std::stoi(counts.substr(counts.find(':') + 1)), 0) << again.results;
  // Opened once more: the heading above keeps its own box, the box its top.
  const ServerRun last = Run(Commands(edit, shrunk));
  ASSERT_EQ(last.status, 0);
  const Listing after = listing(last, 1);
  EXPECT_EQ(after.clips, before.clips) << last.results;
  auto box_at = [](const Listing& l, float top) {
    for (const auto& t : l.texts) {
      if (std::fabs(t.first - top) < 0.5f) return t;
    }
    return std::pair<float, float>{0, 0};
  };
  const auto heading = before.by_oid.at("F-Oc");
  EXPECT_NEAR(box_at(after, heading.first).second, heading.second, 0.5f) << last.results;
  EXPECT_GT(box_at(after, before.by_oid.at(oid).first).first, 0) << last.results;
  // A file's own clip around its text stays an object of its own.
  const std::string clipped = test::WriteTemp(
      "own_clip.pdf", CourierPagePdf("q 60 695 500 20 re W n BT /F1 12 Tf 72 700 Td (alpha bravo delta) Tj 0 -14.4 Td "
                                     "(kilos limas mikes) Tj ET Q\n"));
  const ServerRun foreign = RunEditPage(clipped);
  EXPECT_EQ(listing(foreign, 1).clips, 1) << foreign.results;
  std::remove(held.c_str());
  std::remove(shrunk.c_str());
  std::remove(clipped.c_str());
}

namespace {

// One Courier line (7.2 points a character from x 72), with the line
// `below` under it when given, and a link of rectangle `rect` (left,
// bottom, right, top).
std::string LinkedLinePdf(const std::array<double, 4>& rect, const char* below = nullptr) {
  char annot[200];
  std::snprintf(annot, sizeof annot,
                "<< /Type /Annot /Subtype /Link /Rect [%g %g %g %g] /A << /S /URI /URI (http://a.example/) >> >>",
                rect[0], rect[1], rect[2], rect[3]);
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj" +
                                     (below ? std::string(" 0 -14.4 Td (") + below + ") Tj" : std::string()) +
                                     " ET\n"),
                        CourierFont(),
                        annot});
}

// The link rectangles of a saved file in the order of the page's
// annotations (left, bottom, right, top), with their "GroupID" (0 for none).
std::vector<std::pair<std::array<double, 4>, int>> SavedLinkRects(const std::string& pdf) {
  const std::string qdf = ShellOutput("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
  std::vector<std::pair<std::array<double, 4>, int>> out;
  for (size_t at = qdf.find("/Subtype /Link"); at != std::string::npos; at = qdf.find("/Subtype /Link", at + 1)) {
    const size_t open = qdf.rfind("<<", at), close = qdf.find("endobj", at);
    const std::string dict = qdf.substr(open, close - open);
    std::array<double, 4> r{};
    const size_t rect = dict.find("/Rect");
    if (rect == std::string::npos) continue;
    std::istringstream in(dict.substr(dict.find('[', rect) + 1));
    in >> r[0] >> r[1] >> r[2] >> r[3];
    const size_t group = dict.find("/GroupID");
    out.push_back({r, group == std::string::npos ? 0 : std::atoi(dict.c_str() + group + 8)});
  }
  return out;
}

}  // namespace

// pdfjs-quadpoints' link runs over two lines of a paragraph whose box an
// insert further down rewraps: its words do not move, and the link stays
// as the file drew it (measured anew, it once moved 0.3 to 0.45 points).
TEST_F(TextCommandsTest, ALinkOverWordsAnEditDidNotMoveStaysAsDrawn) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string in = kyv::testing::CorpusPath("pdfjs-quadpoints.pdf");
  const std::string saved = TempPath("quadpoints_link_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                     "<Command Name=\"Insert Text\" OID=\"A-D\" Pos=\"443\"><Text>This sentence was "
                                     "inserted by the reviewer for testing. </Text></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const auto was = SavedLinkRects(in), now = SavedLinkRects(saved);
  ASSERT_EQ(was.size(), 1u);
  ASSERT_EQ(now.size(), 1u) << run.results;
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(now[0].first[k], was[0].first[k]) << k;
  std::remove(saved.c_str());
}

// A link stays on its words when an edit moves them along the line: text
// typed before it, a longer word put in earlier on the line, a shorter
// word put in between its ends. Its margins round the words stay as they
// were; its height does not change. Words put in between its ends that
// make them wrap take one link a line, of one group, each from the words'
// first to their last on its line.
TEST_F(TextCommandsTest, LinkRectanglesFollowTheirWordsThroughInsertDeleteAndReplace) {
  if (!ToolAvailable("qpdf") || !ToolAvailable("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  struct Case {
    const char* name;
    std::array<double, 4> rect;
    const char *first, *last;  // the link's first and last words
    std::string command;       // with OID for the text box's id
  };
  const std::string replace = "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>";
  const Case cases[] = {
      {"insert before", {157, 697, 210, 710}, "charlie", "charlie",
       "<Command Name=\"Insert Text\" OID=\"OID\" Pos=\"0\"><Text>Please </Text></Command>"},
      {"delete before", {157, 697, 210, 710}, "charlie", "charlie",
       "<Command Name=\"Delete Text\" OID=\"OID\" Pos=\"0\" GlyphCount=\"6\"/>"},
      {"replace earlier on the line", {157, 697, 210, 710}, "charlie", "charlie",
       replace + "bravo</Text></From><To><Text>bravissimo</Text></To></Replace></Command>"},
      {"replace inside", {114, 697, 253, 710}, "bravo", "delta",
       replace + "charlie</Text></From><To><Text>chuck</Text></To></Replace></Command>"},
      {"replace inside, wrapping", {114, 697, 253, 710}, "bravo", "delta",
       replace + "charlie</Text></From><To><Text>charlie oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu</Text></To></Replace></Command>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = test::WriteTemp("linked_line.pdf", LinkedLinePdf(c.rect));
    std::string command = c.command;
    // LINE<n>+k: glyph k of line n.
    if (const size_t at = command.find("\"OID\""); at != std::string::npos) {
      const std::string oid = FirstTextBoxOid(in);
      ASSERT_FALSE(oid.empty());
      command.replace(at + 1, 3, oid);
    }
    const std::string saved = TempPath("linked.pdf");
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command +
                                           "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
    const auto find = [](const std::vector<test::WordBox>& words, const char* text) {
      return std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == text; });
    };
    const auto first_was = find(before, c.first), last_was = find(before, c.last);
    const auto first_now = find(after, c.first), last_now = find(after, c.last);
    ASSERT_NE(first_was, before.end());
    ASSERT_NE(last_was, before.end());
    ASSERT_NE(first_now, after.end()) << run.results;
    ASSERT_NE(last_now, after.end()) << run.results;
    // The words' span on each line the link now runs over (the wrapping
    // case's two): pdftotext measures y from the page's top.
    const bool wraps = std::fabs(last_now->yMin - first_now->yMin) > 1;
    EXPECT_EQ(wraps, std::string(c.name).find("wrapping") != std::string::npos);
    std::vector<std::pair<double, double>> spans{{first_now->xMin, wraps ? first_now->xMax : last_now->xMax}};
    if (wraps) spans.push_back({last_now->xMin, last_now->xMax});
    for (const test::WordBox& w : after) {
      if (std::fabs(w.yMin - first_now->yMin) < 1 && w.xMin > first_now->xMin && (wraps || w.xMax < last_now->xMax)) {
        spans.front().second = std::max(spans.front().second, w.xMax);
      }
      if (wraps && std::fabs(w.yMin - last_now->yMin) < 1 && w.xMax < last_now->xMax) {
        spans.back().first = std::min(spans.back().first, w.xMin);
      }
    }
    const auto links = SavedLinkRects(saved);
    ASSERT_EQ(links.size(), spans.size()) << run.results;
    for (size_t k = 0; k < links.size(); ++k) {
      SCOPED_TRACE(k);
      const std::array<double, 4>& now = links[k].first;
      EXPECT_NEAR(now[0], spans[k].first - (first_was->xMin - c.rect[0]), 0.1);
      EXPECT_NEAR(now[2], spans[k].second + (c.rect[2] - last_was->xMax), 0.1);
      const double drop = k == 0 ? 0 : last_now->yMin - first_now->yMin;
      EXPECT_NEAR(now[1], c.rect[1] - drop, 0.1);
      EXPECT_NEAR(now[3], c.rect[3] - drop, 0.1);
      if (links.size() > 1) {
        EXPECT_NE(links[k].second, 0);
        EXPECT_EQ(links[k].second, links[0].second);
      }
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A link over "bravo charlie delta" drawn by an appearance of its own: a
// red border 2 wide with `border`, else none (/Border [0 0 0], an empty
// appearance).
std::string RedLinkPdf(bool border) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"),
                        CourierFont(),
                        std::string("<< /Type /Annot /Subtype /Link /Rect [114 697 253 710] /C [1 0 0] /Border [0 0 ") +
                            (border ? "2" : "0") + "] /A << /S /URI /URI (http://a.example/) >> /AP << /N 7 0 R >> >>",
                        test::Stream(border ? "1 0 0 RG 2 w 115 698 137 11 re S" : "",
                                     "/Type /XObject /Subtype /Form /BBox [114 697 253 710]")});
}

// The red-bordered link's words wrapped by a longer "charlie": the link
// made for the new line had no appearance, so viewers that draw links by
// theirs showed it without its border, where the first line's had one.
// Each line's link now shows the red border round its own words; a link
// without a border shows none on either line.
TEST_F(TextCommandsTest, ALinkWhoseWordsWrapShowsItsBorderOnEachLine) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string command =
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>charlie</Text></From><To><Text>"
      "charlie oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu</Text></To></Replace>"
      "</Command>";
  constexpr unsigned kRed = 0xFF0000;
  for (const bool border : {true, false}) {
    SCOPED_TRACE(border ? "red border" : "no border");
    const std::string in = test::WriteTemp("red_link.pdf", RedLinkPdf(border));
    const std::string saved = TempPath("red_link.pdf");
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command +
                                           "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const auto links = SavedLinkRects(saved);
    ASSERT_EQ(links.size(), 2u) << run.results;
    {
      std::ifstream file(saved, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      PDF::PDFDoc doc(bytes.data(), bytes.size());
      doc.InitSecurityHandler();
      SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
      ASSERT_TRUE(annots && annots->IsArray());
      for (int i = 0; i < int(annots->Size()); ++i) {
        SDF::Obj* a = annots->GetAt(i);
        if (border) {
          EXPECT_NE(a->FindObj("AP"), nullptr) << i;
        }
      }
    }
    // Rows run down from the page's top (792); the border lies inside each
    // rectangle, 2 wide.
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(saved));
    ASSERT_TRUE(page.Inside(611, 791));
    const auto red_near = [&](double x, double y) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int px = int(x) + dx, py = int(792 - y) + dy;
          if (page.Inside(px, py) && page.IsNear(px, py, kRed, 60)) return true;
        }
      }
      return false;
    };
    for (const auto& [r, group] : links) {
      SCOPED_TRACE(r[1]);
      const double mid_x = (r[0] + r[2]) / 2, mid_y = (r[1] + r[3]) / 2;
      EXPECT_EQ(red_near(r[0] + 1, mid_y), border);
      EXPECT_EQ(red_near(r[2] - 1, mid_y), border);
      EXPECT_EQ(red_near(mid_x, r[3] - 1), border);
      EXPECT_EQ(red_near(mid_x, r[1] + 1), border);
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// Each link's appearance box against its rectangle: "w h" of both, or
// "none" for a link without an appearance of its own.
std::string LinkLookSizes(XQPage* page) {
  std::string out;
  char buffer[96];
  for (int i = 0; i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    SDF::Obj* ap = a ? xqDictFind(a, "AP") : nullptr;
    SDF::Obj* normal = ap ? xqDictFind(ap, "N") : nullptr;
    SDF::Obj* box = normal ? xqDictFind(normal, "BBox") : nullptr;
    SDF::Obj* rect = a ? xqDictFind(a, "Rect") : nullptr;
    if (!box || !rect || xqObjSize(box) != 4 || xqObjSize(rect) != 4) {
      out += "none\n";
      continue;
    }
    auto v = [](SDF::Obj* array, int k) { return xqObjGetDouble(xqArrayGet(array, k)); };
    std::snprintf(buffer, sizeof buffer, "%.0f %.0f in %.0f %.0f\n", std::fabs(v(box, 2) - v(box, 0)),
                  std::fabs(v(box, 3) - v(box, 1)), std::fabs(v(rect, 2) - v(rect, 0)),
                  std::fabs(v(rect, 3) - v(rect, 1)));
    out += buffer;
  }
  return out;
}

// The red-bordered link's words wrapped by words typed into them: the
// first line's link, now wider, kept the appearance drawn for its old rectangle,
// which viewers stretch into the new one (its sides drawn wide, its red
// frame over the words). It is drawn anew for its rectangle; undoing the
// edit gives back the file's own rectangle and appearance, redoing it the
// new ones.
TEST_F(TextStepTest, ALinkWhoseWordsWrapIsDrawnForItsNewRectangleAndUndoGivesBackItsOwnLook) {
  const std::string in = WriteTemp("red_link_undo.pdf", RedLinkPdf(true));
  Stepper s;
  ASSERT_TRUE(s.Open(in));
  XQPage* page = nullptr;
  ASSERT_TRUE(s.Box(&page) && page);
  XQDoc* engine = serverEngineDocument(&s.state);
  ASSERT_EQ(xqPageAnnotCount(page), 1);
  SDF::Obj* link = xqPageGetAnnot(page, 0);
  SDF::Obj* own = xqDictFind(xqDictFind(link, "AP"), "N");
  const std::string written = MarksWritten(page), sizes = LinkLookSizes(page);
  ASSERT_EQ(sizes, "139 13 in 139 13\n");
  const int steps = xqDocUndoCount(engine);
  // Typed after "charlie" (letters 12 to 18), inside the link.
  const std::vector<std::string> status =
      s.Run("<Command Name='Insert Text' OID='" + s.oid + "' Pos='19'><Text> oscar papa quebec romeo sierra tango "
            "uniform victor whiskey xray yankee zulu</Text></Command>");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "OK");
  ASSERT_GE(xqPageAnnotCount(page), 2) << MarksWritten(page);
  const std::string moved = MarksWritten(page), moved_sizes = LinkLookSizes(page);
  EXPECT_NE(moved, written);
  // Every link's appearance is of its own rectangle's size.
  for (size_t at = 0; at < moved_sizes.size();) {
    const size_t end = moved_sizes.find('\n', at);
    double bw = 0, bh = 0, rw = 0, rh = 0;
    ASSERT_EQ(std::sscanf(moved_sizes.c_str() + at, "%lf %lf in %lf %lf", &bw, &bh, &rw, &rh), 4) << moved_sizes;
    EXPECT_NEAR(bw, rw, 1.0) << moved_sizes;
    EXPECT_NEAR(bh, rh, 1.0) << moved_sizes;
    at = end + 1;
  }
  ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
  ASSERT_EQ(xqDocUndo(engine), 0);
  ASSERT_EQ(xqPageAnnotCount(page), 1);
  EXPECT_EQ(MarksWritten(page), written);
  EXPECT_EQ(LinkLookSizes(page), sizes);
  EXPECT_EQ(xqDictFind(xqDictFind(xqPageGetAnnot(page, 0), "AP"), "N"), own);
  ASSERT_EQ(xqDocRedo(engine), 0);
  EXPECT_EQ(MarksWritten(page), moved);
  EXPECT_EQ(LinkLookSizes(page), moved_sizes);
  std::remove(in.c_str());
}

// A link the file drew as one rectangle over two lines is its own shape:
// text typed before it leaves it as it was, not cut into one link a line.
TEST_F(TextCommandsTest, ALinkDrawnOverTwoLinesStaysOneLink) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::array<double, 4> rect{214, 682, 290, 710};  // "delta echo" and the words under them
  const std::string in = test::WriteTemp("linked_lines.pdf", LinkedLinePdf(rect, "foxtrot golf hotel india juliet"));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("linked_lines.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                     "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>A </Text></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const auto links = SavedLinkRects(saved);
  ASSERT_EQ(links.size(), 1u) << run.results;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(links[0].first[i], rect[i], 0.01) << i;
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
}


// A large initial in Courier 40 at x 72 (each letter 24 wide), beside it
// three lines of Courier 10 from x `beside`, and a last line under them
// all from x 72: two boxes side by side, the initial's and the lines'.
std::string InitialBesideLinesPdf(const std::string& initial, int beside, int rotate = 0) {
  const std::string x = std::to_string(beside);
  return CourierPagePdf("BT /F1 40 Tf 72 664 Td (" + initial + ") Tj ET\n"
                        "BT /F1 10 Tf " + x + " 690 Td (he recorder follows the hot loop) Tj ET\n"
                        "BT /F1 10 Tf " + x + " 678 Td (and writes its trace down for) Tj ET\n"
                        "BT /F1 10 Tf " + x + " 666 Td (the compiler to turn into code) Tj ET\n"
                        "BT /F1 10 Tf 72 654 Td (for the machine it runs on.) Tj ET\n",
                        rotate);
}

// A replacement that grows a box sideways into the text of the box beside
// it fits its own frame (a letter that starts inside it is no overflow)
// and has nothing below it to be held to, yet prints over the other box's
// words: Replace Text says so, naming the box that grew, not the one it
// grew into. The same replacement with room beside it, or one that makes
// the text narrower, is OK. What is said is true: a word of the initial
// stands over a word of the lines beside only when it is reported. A
// check cut short by its bound says it could not tell.
TEST_F(ServerTest, AReplacementGrownIntoTheBoxBesideItIsAWarningNamingTheBox) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* what;
    const char* initial;
    int beside;
    const char* from;
    const char* to;
    int64_t bound;  // of the check's work; 0: the usual one
    const char* said;  // how the warning begins; null for OK
    // Set smaller to stand clear of the lines below it, and said so.
    bool smaller = false;
  } cases[] = {
      {"grown into the lines beside", "T", 98, "T", "TT", 0, "Overset by "},
      {"grown with room beside it", "T", 130, "T", "TT", 0, nullptr, true},
      {"made narrower", "TT", 122, "TT", "T", 0, nullptr},
      {"the lines beside made shorter", "T", 98, "recorder follows", "runs", 0, nullptr},
      {"as wide as it was, the bound reached", "T", 98, "T", "I", 1, "Not checked: "},
  };
  struct Restore {
    ~Restore() { xqTLTestSetInkWorkBound(0); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore restore;
    const std::string in = test::WriteTemp("replace_beside.pdf", InitialBesideLinesPdf(c.initial, c.beside));
    const std::string out = TempPath("replace_beside_out.pdf");
    xqTLTestSetInkWorkBound(c.bound);
    const ServerRun run = Run(Commands(std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords>"
                                                   "<Replace><From><Text>") +
                                           c.from + "</Text></From><To><Text>" + c.to +
                                           "</Text></To></Replace></Command>"
                                           "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                       in));
    xqTLTestSetInkWorkBound(0);
    ASSERT_EQ(run.status, 0) << run.results;
    XmlTree root = ParseResults(run.results);
    const auto r = Results(root.get());
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{c.said ? "Warning:1" : c.smaller ? "Warning:50" : "OK"})
        << run.results;
    if (c.smaller) {
      const std::string detail = ChildText(r[1], "Detail");
      EXPECT_EQ(detail.rfind("Font size reduced to ", 0), 0u) << detail;
      EXPECT_NE(detail.find("text box at 72, "), std::string::npos) << detail;
    }
    if (c.said) {
      const std::string detail = ChildText(r[1], "Detail");
      EXPECT_EQ(detail.rfind(c.said, 0), 0u) << detail;
      // The initial's box, at 72 (the lines' box stands at 98).
      EXPECT_NE(detail.find(" on page 1"), std::string::npos) << detail;
      EXPECT_NE(detail.find("text box at 72, "), std::string::npos) << detail;
    }
    // Whether a letter of the initial now stands over a word of the lines
    // beside it (the line under it touched it before).
    bool over = false;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    for (const test::WordBox& initial : words) {
      if (initial.yMax - initial.yMin < 20) continue;
      for (const test::WordBox& w : words) {
        if (&w == &initial || w.xMin < c.beside - 1 || w.yMax - w.yMin > 20) continue;
        const double dx = std::min(initial.xMax, w.xMax) - std::max(initial.xMin, w.xMin);
        const double dy = std::min(initial.yMax, w.yMax) - std::max(initial.yMin, w.yMin);
        over = over || (dx > 1 && dy > 1);
      }
    }
    EXPECT_EQ(over, c.said && c.bound == 0) << run.results;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The same on a page turned by its /Rotate: the lines of the other boxes
// are placed in the page as shown, their glyphs in the page as drawn, and
// the two were compared as they stood, so on a page turned upside down
// or a quarter left no line met the initial, and the initial grown over
// the lines beside it was said OK. Whether it prints over them is read
// from the saved file's words, whichever way they are turned.
TEST_F(ServerTest, AReplacementGrownIntoTheBoxBesideItOnATurnedPageIsAWarning) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const int rotate : {90, 180, 270}) {
    for (const char* to : {"TT", "I"}) {
      SCOPED_TRACE(std::to_string(rotate) + " " + to);
      const bool grown = std::string(to) == "TT";
      const std::string in = test::WriteTemp("replace_beside_turned.pdf", InitialBesideLinesPdf("T", 98, rotate));
      const std::string out = TempPath("replace_beside_turned_out.pdf");
      const auto [run, root, r] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords>"
                                                                 "<Replace><From><Text>T</Text></From><To><Text>") +
                                                         to + "</Text></To></Replace></Command>"
                                                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                     in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_EQ(r.size(), 3u) << run.results;
      EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
      EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{grown ? "Warning:1" : "OK"}) << run.results;
      if (grown) {
        EXPECT_EQ(ChildText(r[1], "Detail").rfind("Overset by ", 0), 0u) << run.results;
      }
      // The initial's word is the one larger than 20 either way.
      bool over = false;
      const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
      for (const test::WordBox& initial : words) {
        if (std::max(initial.xMax - initial.xMin, initial.yMax - initial.yMin) < 20) continue;
        for (const test::WordBox& w : words) {
          if (&w == &initial || std::max(w.xMax - w.xMin, w.yMax - w.yMin) > 20 || w.text == "for") continue;
          const double dx = std::min(initial.xMax, w.xMax) - std::max(initial.xMin, w.xMin);
          const double dy = std::min(initial.yMax, w.yMax) - std::max(initial.yMin, w.yMin);
          over = over || (dx > 1 && dy > 1);
        }
      }
      EXPECT_EQ(over, grown) << run.results;
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// A label beside a subscript that no box holds (a square of a drawn font
// set in 3 points, below the size the page's words are read at): a label
// replaced by a wider capital prints over its subscript and says so,
// naming its box; replaced by a narrower letter, it does not. The text no
// box holds read by looking each of the page's glyphs up among the boxes'
// says the same.
TEST_F(ServerTest, AReplacementGrownOverTextNoBoxHoldsIsAWarningNamingTheBox) {
  struct Restore {
    ~Restore() { xqTLTestReadLooseTextTheLongWay(false); }
  } restore;
  std::string widths;
  for (int code = 1; code <= 32; ++code) widths += "700 ";
  // "t" in 10-point Helvetica is 2.78 wide, "T" 6.11 and "i" 2.22.
  const std::string content = "BT /F1 10 Tf 72 700 Td (Alpha bravo charlie delta) Tj ET\n"
                              "BT /F1 10 Tf 300 700 Td (t) Tj ET\n"
                              "BT /Q 3 Tf 302.9 698 Td (\\004) Tj ET\n";
  const std::string in = WriteTemp(
      "label_subscript.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /Q 6 0 R >> >> >>",
               Stream(content), HelveticaFont(),
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 700 700] /FontMatrix [0.001 0 0 0.001 0 0] "
               "/CharProcs << /qedbox 7 0 R >> /Encoding << /Type /Encoding /Differences [4 /qedbox] >> "
               "/FirstChar 1 /LastChar 32 /Widths [" + widths + "] >>",
               Stream("700 0 0 0 700 700 d1 0 0 700 700 re f")}));
  for (const bool long_way : {false, true}) {
    xqTLTestReadLooseTextTheLongWay(long_way);
    for (const char* to : {"T", "i"}) {
      SCOPED_TRACE(std::string(to) + (long_way ? ", the long way" : ""));
      const std::string replace = std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><MatchCase>1"
                                              "</MatchCase><Replace><From><Text>t</Text></From><To><Text>") +
                                  to + "</Text></To></Replace></Command>";
      const auto [run, root, r] = RunParsed(Commands(replace, in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_EQ(r.size(), 2u) << run.results;
      EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
      const std::vector<std::string> statuses = Statuses(r[1]);
      const bool wider = std::string(to) == "T";
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), wider ? 1 : 0) << run.results;
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "OK"), wider ? 0 : 1) << run.results;
      if (wider) {
        EXPECT_NE(run.results.find("points on page 1 in the text box at 300, "), std::string::npos) << run.results;
      }
    }
  }
  std::remove(in.c_str());
}
}  // namespace kyv::Qestra::test

namespace kyv::Qestra::test {
namespace {

// Undone, an edit down a column of vertical writing leaves the saved page
// as the file had it: the glyphs the undo brought back are written again
// with the rest of their runs. Left unwritten, the deleted glyphs' runs
// went on save and took every glyph of the column the edit had touched.
TEST_F(TextStepTest, AnEditDownAColumnUndoneSavesTheColumnWhole) {
  const std::string pdf = LatinColumnPdf();
  const std::string in = WriteTemp("undo_column.pdf", pdf);
  // Dark pixels of the column's band, from its head down.
  auto ink = [](const kyv::testing::RenderedPage& page) {
    int dark = 0;
    for (int y = 87; y < 242; ++y) {
      for (int x = 290; x < 310; ++x) dark += page.At(x, y)[0] < 128;
    }
    return dark;
  };
  const kyv::testing::RenderedPage before = kyv::testing::RenderFirstPage(pdf);
  ASSERT_GT(ink(before), 100);
  const char* edits[] = {"<Command Name='Delete Text' OID='%s' Pos='2' GlyphCount='30'/>",
                         "<Command Name='Insert Text' OID='%s' Pos='2'><Text>abc</Text></Command>",
                         "<Command Name='Set Font Size' OID='%s' Pos='2' GlyphCount='3'><FontSize>8</FontSize></Command>"};
  for (const char* edit : edits) {
    SCOPED_TRACE(edit);
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    char command[256];
    std::snprintf(command, sizeof command, edit, s.oid.c_str());
    const std::vector<std::string> statuses = s.Run(command);
    ASSERT_FALSE(statuses.empty());
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    const std::string saved = TempPath("undo_column_saved.pdf");
    ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
    const kyv::testing::RenderedPage after = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(after.width, 0);
    EXPECT_EQ(ink(after), ink(before));
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}


// The letters the saved first page draws, each time it draws one.
std::string LettersDrawnOnFirstPage(const std::string& pdf) {
  std::string letters;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return letters;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    PDF::ElementReaderDynamicImpl reader;
    reader.Begin(xqPageGetDict(page));
    while (PDF::Element* e = reader.Next()) {
      if (e->GetType() != PDF::Element::e_text) continue;
      const UInt8* data = e->GetTextData();
      for (Int32 i = 0; data && i < e->GetTextDataSize(); ++i) {
        if (std::isalpha(data[i])) letters += char(data[i]);
      }
    }
    reader.End();
    xqPageRelease(page);
  }
  xqDocFree(doc);
  return letters;
}

// Set Bold in a face with no bold to be had marks the letters synthetic
// bold, which no face change captures: it is one step with the faces, so
// undone the saved page draws each letter once, redone in its three copies.
TEST_F(TextStepTest, SyntheticBoldIsUndoneAndRedoneAsOneStep) {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 520";
  const std::string in = WriteTemp(
      "bold_undo.pdf",
      test::OnePagePdf("BT /F1 12 Tf 72 700 Td (alpha bravo charlie) Tj ET\n",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfChancery-MediumItalic /FirstChar 32 "
                       "/LastChar 126 /Widths [" + widths + " ] /Encoding /WinAnsiEncoding >>"));
  const std::string saved = TempPath("bold_undo_saved.pdf");
  const std::string letters = "alphabravocharlie";
  for (const bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "redone" : "undone");
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    ASSERT_EQ(s.Run("<Command Name='Set Bold' OID='" + s.oid + "' Pos='0' GlyphCount='400'>true</Command>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    if (redo) {
      ASSERT_EQ(xqDocRedo(engine), 0);
    }
    ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
    const std::string drawn = LettersDrawnOnFirstPage(saved);
    if (!redo) {
      EXPECT_EQ(drawn, letters);
    } else {
      // Each letter, then its two offset copies.
      std::string thrice;
      for (const char c : letters) thrice += std::string(3, c);
      EXPECT_EQ(drawn, thrice);
    }
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A page of one column of vertical writing, "わたくしとい" down from (300,
// 700) at 30 points (each glyph 30 high, its box 285 to 315), and `across`,
// a line across in Helvetica 20 from (100, 400).
// `more`, shown after the column in its text object.
std::string ColumnAndLinePdf(const std::string& across = "Hello", const std::string& more = "") {
  const std::string content = "BT /F1 30 Tf 1 0 0 1 300 700 Tm <03980368035803600371034d> Tj " + more +
                              " ET BT /F2 20 Tf 100 400 Td (" + across + ") Tj ET";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
       "/F2 8 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
       HelveticaFont()});
}

// How many times the saved page's content draws a decoration rule.
int SavedRules(const std::string& pdf) {
  const std::string qdf = ShellOutput("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
  int rules = 0;
  for (size_t at = qdf.find("/YzvTDA"); at != std::string::npos; at = qdf.find("/YzvTDA", at + 1)) ++rules;
  return rules;
}

// Dark at 72 dpi, x and y on the page (y up).
bool DarkAt(const kyv::testing::RenderedPage& page, int x, int y) { return page.At(x, 792 - y)[0] < 128; }

// Spacing a change cannot reach is said, not answered OK: a line whose
// words the page places each by its own matrix has no space codes for a
// word spacing to widen, and a column of vertical writing is saved glyph
// by glyph at the glyphs' own places. Both answered OK and moved nothing.
// A line with real spaces still widens and answers OK.
TEST_F(TextCommandsTest, SpacingThatCannotTakeEffectIsWarnedAndMovesNothing) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string placed =
      CourierPagePdf("BT /F1 12 Tf 1 0 0 1 72 700 Tm (Alpha) Tj 1 0 0 1 120 700 Tm (bravo) Tj "
                     "1 0 0 1 168 700 Tm (charlie) Tj ET\n");
  const std::string spaced = CourierPagePdf("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie) Tj ET\n");
  const struct {
    const char* name;
    std::string pdf, command;
    int glyphs;
    std::vector<std::string> statuses;
    const char* detail;  // the warning's start, or none
    double bravo_by;     // points "bravo" moves by, and "charlie" twice that
  } cases[] = {
      {"words placed by the page", placed, "Set Word Space", 12, {"Warning:50", "OK"},
       "Set Word Space: the selected text has no word spaces of its own", 0},
      {"words between real spaces", spaced, "Set Word Space", 12, {"OK"}, nullptr, 3},
      {"a column of vertical writing", ColumnAndLinePdf(), "Set Char Space", 6, {"Warning:50", "OK"},
       "Set Char Space: the selected text is a column of vertical writing", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = test::WriteTemp("spacing_reach.pdf", c.pdf);
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string saved = TempPath("spacing_reach_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"" + std::string(c.command) + "\" OID=\"" + oid +
                                                       "\" Pos=\"0\" GlyphCount=\"" + std::to_string(c.glyphs) + "\">3</Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), c.statuses) << run.results;
    const std::string details = AllDetails(r[2]);
    if (c.detail) EXPECT_NE(details.find(c.detail), std::string::npos) << run.results;
    else EXPECT_EQ(details.find("Set "), std::string::npos) << run.results;
    if (c.bravo_by >= 0) {
      const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(saved);
      const auto word = FirstWordBox;
      EXPECT_NEAR(word(after, "Alpha").xMin, word(before, "Alpha").xMin, 0.05);
      EXPECT_NEAR(word(after, "bravo").xMin - word(before, "bravo").xMin, c.bravo_by, 0.05);
      EXPECT_NEAR(word(after, "charlie").xMin - word(before, "charlie").xMin, 2 * c.bravo_by, 0.05);
    } else {
      // The column's glyphs are where they were: dark down its middle, the
      // page beside it white.
      const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
      ASSERT_GT(page.width, 0);
      const kyv::testing::RenderedPage was = kyv::testing::RenderFirstPage(c.pdf);
      for (int y = 560; y <= 700; y += 4) EXPECT_EQ(DarkAt(page, 300, y), DarkAt(was, 300, y)) << y;
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A column of vertical writing is saved glyph by glyph: Set Underline, Set
// Strike and the underline of Insert Hyperlink over two of its glyphs drew
// nothing and were then only warned of. The rule is drawn now, along the
// two glyphs (640 down to 580): an underline beside them on their right
// (the glyphs end at 315), a strike-through down their middle (300, where
// the glyphs alone leave the page white at 612); nothing above or below
// them. The link covers the two glyphs, not the column.
TEST_F(TextCommandsTest, DecorationsOnAColumnAreDrawnBesideItsGlyphsAndItsLinkCoversThem) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  const std::string pdf = ColumnAndLinePdf();
  const std::string in = test::WriteTemp("vertical_decorate.pdf", pdf);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string at = "OID=\"" + oid + "\" Pos=\"2\" GlyphCount=\"2\"";
  const std::string link = "<URL>https://example.com</URL>";
  enum Rule { kNone, kUnder, kStrike };
  const struct {
    const char* name;
    std::string command;
    Rule rule;
    bool linked;
  } cases[] = {
      {"Set Underline", "<Command Name=\"Set Underline\" " + at + ">true</Command>", kUnder, false},
      {"Set Strike", "<Command Name=\"Set Strike\" " + at + ">true</Command>", kStrike, false},
      {"Insert Hyperlink", "<Command Name=\"Insert Hyperlink\" " + at + ">" + link + "</Command>", kUnder, true},
      {"Insert Hyperlink without underline",
       "<Command Name=\"Insert Hyperlink\" " + at + ">" + link + "<NoUnderline/></Command>", kNone, true},
      {"Set Underline off", "<Command Name=\"Set Underline\" " + at + ">false</Command>", kNone, false},
  };
  const kyv::testing::RenderedPage before = kyv::testing::RenderFirstPage(pdf);
  ASSERT_GT(before.width, 0);
  ASSERT_FALSE(DarkAt(before, 300, 600));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("vertical_decorated.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const kyv::testing::RenderedPage after = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(after.width, 0);
    for (int y : {635, 610, 585}) {
      EXPECT_EQ(DarkAt(after, 317, y), c.rule == kUnder) << y;
    }
    EXPECT_EQ(DarkAt(after, 300, 600), c.rule == kStrike);
    // Beside the other glyphs and past the glyphs' edge: as before.
    for (int y : {690, 650, 570, 530}) EXPECT_FALSE(DarkAt(after, 317, y)) << y;
    EXPECT_FALSE(DarkAt(after, 321, 610));
    EXPECT_EQ(SavedRules(saved), c.rule == kNone ? 0 : 1);
    const auto links = SavedLinkRects(saved);
    if (c.linked) {
      ASSERT_EQ(links.size(), 1u);
      const std::array<double, 4> want{285, 580, 315, 640};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(links[0].first[k], want[k], 1.0) << k;
    } else {
      EXPECT_TRUE(links.empty());
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A column's underline is saved once however often the page is saved: an
// edit of the column after a save draws it anew where its glyphs went, not
// a second time; read back from the saved file, the glyphs are still
// underlined, and the next save draws it once more where they go. Switched
// off, or undone, nothing is drawn. The line across, underlined with it,
// is drawn as before (under "Hello", at 400 less a little, from 100).
TEST_F(TextCommandsTest, AColumnsUnderlineIsSavedOnceThroughEditsReloadsAndUndo) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("vertical_underline_again.pdf", ColumnAndLinePdf());
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid());
  const std::string first = dir + "_column_first.pdf", second = dir + "_column_second.pdf";
  const std::string third = dir + "_column_third.pdf", off = dir + "_column_off.pdf", undone = dir + "_column_undone.pdf";
  auto save = [](const std::string& file) {
    return "<Command Name='SavePDF'><File>" + file + "</File></Command>";
  };
  const std::string wa = "<Text>\xE3\x82\x8F</Text>";
  {
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    const std::string column = s.oid;
    std::string across;
    for (ezxml_t o : PageObjects(s.last)) {
      if (AttrIs(o, "Subtype", "Text") && column != ezxml_attr(o, "OID")) across = ezxml_attr(o, "OID");
    }
    ASSERT_FALSE(across.empty());
    ASSERT_EQ(s.Run("<Command Name='Set Underline' OID='" + column + "' Pos='2' GlyphCount='2'>true</Command>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run("<Command Name='Set Underline' OID='" + across + "' Pos='0' GlyphCount='5'>true</Command>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run(save(first)), std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run("<Command Name='Insert Text' OID='" + column + "' Pos='0'>" + wa + "</Command>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run(save(second)), std::vector<std::string>{"OK"});
  }
  {
    Stepper s;
    ASSERT_TRUE(s.Open(second));
    ASSERT_EQ(s.Run("<Command Name='Insert Text' OID='" + s.oid + "' Pos='0'>" + wa + "</Command>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run(save(third)), std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run("<Command Name='Set Underline' OID='" + s.oid + "' Pos='0' GlyphCount='8'>false</Command>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run(save(off)), std::vector<std::string>{"OK"});
  }
  {
    Stepper s;
    ASSERT_TRUE(s.Open(in));
    XQDoc* engine = serverEngineDocument(&s.state);
    const int steps = xqDocUndoCount(engine);
    ASSERT_EQ(s.Run("<Command Name='Set Underline' OID='" + s.oid + "' Pos='2' GlyphCount='2'>true</Command>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
    ASSERT_EQ(xqDocUndo(engine), 0);
    ASSERT_EQ(s.Run(save(undone)), std::vector<std::string>{"OK"});
  }
  // Where the two underlined glyphs stand: their head, 30 lower per glyph
  // put in before them.
  const struct {
    const char* name;
    const std::string* file;
    int head;  // 0: no underline
    int rules;
    bool across;  // the line across underlined
  } saves[] = {
      {"first save", &first, 640, 2, true},
      {"after an insert", &second, 610, 2, true},
      {"read back", &third, 580, 2, true},
      {"switched off", &off, 0, 1, true},
      {"undone", &undone, 0, 0, false},
  };
  for (const auto& c : saves) {
    SCOPED_TRACE(c.name);
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(*c.file));
    ASSERT_GT(page.width, 0);
    EXPECT_EQ(SavedRules(*c.file), c.rules);
    for (int y = 695; y > 430; y -= 10) {
      const bool under = c.head && y < c.head && y > c.head - 60;
      EXPECT_EQ(DarkAt(page, 317, y), under) << y;
    }
    // The line across keeps its underline, drawn once.
    EXPECT_EQ(DarkAt(page, 110, 399), c.across);
    EXPECT_EQ(DarkAt(page, 140, 399), c.across);
  }
  for (const std::string* f : {&first, &second, &third, &off, &undone}) std::remove(f->c_str());
  std::remove(in.c_str());
}

// Text set across in a box of columns ("Hello" in Helvetica put in after
// the column, which sets it across from the column's foot, its baseline
// at 520) is underlined under its baseline, as a line across is, and the
// column beside its glyphs: two rules. The text across took the underline
// and the saved page drew none. Past the box's right side (327) the text
// is not shown, nor its underline.
TEST_F(TextCommandsTest, TextAcrossInABoxOfColumnsIsUnderlinedUnderItsBaseline) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("vertical_mixed.pdf", ColumnAndLinePdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("vertical_mixed.pdf");
  const std::string at = "<Command Name=\"Set Underline\" OID=\"" + oid + "\" ";
  const ServerRun run = Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"6\"><Text>&#13;Hello</Text><FontName>Helvetica</FontName>"
      "</Command>" + at + "Pos=\"7\" GlyphCount=\"5\">true</Command>" + at + "Pos=\"0\" GlyphCount=\"2\">true</Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.results.find("not underlined"), std::string::npos) << run.results;
  EXPECT_EQ(SavedRules(saved), 2);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
  ASSERT_GT(page.width, 0);
  EXPECT_TRUE(DarkAt(page, 317, 685));
  EXPECT_TRUE(DarkAt(page, 310, 518));
  EXPECT_TRUE(DarkAt(page, 322, 518));
  EXPECT_FALSE(DarkAt(page, 360, 518));
  // Not over the text's top, beside it as a column's would lie.
  EXPECT_FALSE(DarkAt(page, 312, 539));
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// An underlined column set larger than its box holds, with the page's foot
// under it, has the glyphs past the box's foot held: its rule ends where
// the column's shown part does (the box's foot at 10, its right side at
// 327), as its glyphs do, and is not drawn on down past them.
TEST_F(TextCommandsTest, AColumnsRuleEndsWhereItsHeldGlyphsStopBeingShown) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  std::string pdf = ColumnAndLinePdf();
  pdf.replace(pdf.find("300 700 Tm"), 10, "300 190 Tm");
  const std::string in = test::WriteTemp("vertical_held_rule.pdf", pdf);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("vertical_held_rule.pdf");
  const std::string all = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"";
  const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                     "<Command Name=\"Set Underline\" " + all + ">true</Command>"
                                     "<Command Name=\"Set Font Size\" " + all + "><FontSize>45</FontSize></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                     in));
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.results.find("Overset"), std::string::npos) << run.results;
  EXPECT_EQ(SavedRules(saved), 1);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
  ASSERT_GT(page.width, 0);
  for (int y : {180, 100, 20}) EXPECT_TRUE(DarkAt(page, 325, y)) << y;
  EXPECT_FALSE(DarkAt(page, 325, 5));
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// Two columns shown by one text object are two boxes: both underlined and
// saved, then each edited in a session of its own on the file saved
// before, each save draws two rules, the edited box's where its glyphs
// went, and writes each box's mark once. Written at the text object's end
// together, the boxes' marks both came before both boxes' glyphs: read
// back, one box took the other's glyphs and a number of its own, and its
// old rule and mark stayed with the new ones.
TEST_F(TextCommandsTest, TwoColumnsOfOneTextObjectKeepTheirOwnRulesThroughSaves) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  const std::string in =
      test::WriteTemp("two_columns.pdf", ColumnAndLinePdf("Hello", "1 0 0 1 220 700 Tm <03980368035803600371034d> Tj"));
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid());
  const std::string files[] = {dir + "_two_columns_1.pdf", dir + "_two_columns_2.pdf", dir + "_two_columns_3.pdf"};
  // The boxes' OIDs by their left edge, rightmost first: the column about
  // 300, the one about 220, then the line across.
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  auto columns = [&](const std::string& file) {
    std::vector<std::pair<double, std::string>> boxes;
    const ServerRun run = Run(Commands(edit, file));
    XmlTree root = ParseResults(run.results);
    for (ezxml_t o : PageObjects(Results(root.get()).back())) {
      const ezxml_t tl = ezxml_child(ezxml_child(o, "Quad"), "Point");
      const char* x = tl ? ezxml_attr(tl, "X") : nullptr;
      if (AttrIs(o, "Subtype", "Text") && x) boxes.push_back({std::atof(x), ezxml_attr(o, "OID")});
    }
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> oids;
    for (const auto& b : boxes) oids.push_back(b.second);
    return oids;
  };
  auto marks = [](const std::string& file) {
    const std::string qdf = ShellOutput("qpdf --qdf --object-streams=disable '" + file + "' - 2>/dev/null");
    int n = 0;
    for (size_t at = qdf.find("/Type/Galley"); at != std::string::npos; at = qdf.find("/Type/Galley", at + 1)) ++n;
    return n;
  };
  auto saved_to = [](const std::string& file) {
    return "<Command Name=\"SavePDF\"><File>" + file + "</File><NoEdit/></Command>";
  };
  std::vector<std::string> oids = columns(in);
  ASSERT_EQ(oids.size(), 3u);
  std::string commands = edit;
  for (int k = 0; k < 2; ++k) {
    commands += "<Command Name=\"Set Underline\" OID=\"" + oids[size_t(k)] + "\" Pos=\"2\" GlyphCount=\"2\">true</Command>";
  }
  ASSERT_EQ(Run(Commands(commands + saved_to(files[0]), in)).status, 0);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    oids = columns(files[k]);
    ASSERT_EQ(oids.size(), 3u);
    const ServerRun run = Run(Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + oids[size_t(k)] +
                                           "\" Pos=\"0\"><Text>\xE3\x82\x8F</Text></Command>" + saved_to(files[k + 1]),
                                       files[k]));
    ASSERT_EQ(run.status, 0);
  }
  const struct {
    int heads[2];  // of each column's rule: 640, 30 lower once a glyph went in before
  } want[] = {{{640, 640}}, {{610, 640}}, {{610, 610}}};
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(files[f]);
    EXPECT_EQ(SavedRules(files[f]), 2);
    EXPECT_EQ(marks(files[f]), 2);
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(files[f]));
    ASSERT_GT(page.width, 0);
    // Each column's rule, beside it (300 and 220 its centres).
    const int x[2] = {317, 237};
    for (int c = 0; c < 2; ++c) {
      for (int y = 695; y > 500; y -= 10) {
        const int head = want[f].heads[c];
        EXPECT_EQ(DarkAt(page, x[c], y), y < head && y > head - 60) << c << " at " << y;
      }
    }
  }
  for (const std::string& f : files) std::remove(f.c_str());
  std::remove(in.c_str());
}

// Undone, an underline or strike-through set down a column takes its rule
// off the saved page with it: nothing is drawn beside or through the
// glyphs, and no rule is written.
TEST_F(TextCommandsTest, ADecorationOfAColumnUndoneTakesItsRuleWithIt) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  const std::string pdf = ColumnAndLinePdf();
  const std::string in = test::WriteTemp("vertical_decorate_undo.pdf", pdf);
  for (const int kind : {0, 1}) {
    for (const bool undone : {false, true}) {
      SCOPED_TRACE(std::string(kind ? "Set Strike" : "Set Underline") + (undone ? ", undone" : ""));
      Stepper s;
      ASSERT_TRUE(s.Open(in));
      XQDoc* engine = serverEngineDocument(&s.state);
      const int steps = xqDocUndoCount(engine);
      ASSERT_EQ(s.Run(std::string("<Command Name='") + (kind ? "Set Strike" : "Set Underline") + "' OID='" + s.oid +
                      "' Pos='2' GlyphCount='2'>true</Command>"),
                std::vector<std::string>{"OK"});
      ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
      if (undone) {
        ASSERT_EQ(xqDocUndo(engine), 0);
      }
      const std::string saved = TempPath("vertical_decorate_undone.pdf");
      ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
      EXPECT_EQ(SavedRules(saved), undone ? 0 : 1);
      const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
      ASSERT_GT(page.width, 0);
      for (int y : {635, 610, 585}) EXPECT_EQ(DarkAt(page, 317, y), !undone && kind == 0) << y;
      EXPECT_EQ(DarkAt(page, 300, 600), !undone && kind == 1);
      // The glyphs stay.
      EXPECT_NE(PdfText(saved).find("\xE3\x81\x8F"), std::string::npos);
      std::remove(saved.c_str());
    }
  }
  std::remove(in.c_str());
}

// A column's underline is read back with its glyphs when the saved page is
// opened again: a glyph put in at the column's head takes it down with the
// glyphs it underlines (from 640 to 580, then from 610 to 550), drawn once,
// and no drawing is said to stay behind.
TEST_F(TextCommandsTest, AColumnsUnderlineOpenedAgainFollowsItsGlyphs) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("vertical_underline_reopen.pdf", ColumnAndLinePdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string first = TempPath("vertical_underlined.pdf");
  const std::string second = TempPath("vertical_underlined_again.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                     "<Command Name=\"Set Underline\" OID=\"" + oid +
                                         "\" Pos=\"2\" GlyphCount=\"2\">true</Command>"
                                         "<Command Name=\"SavePDF\"><File>" + first + "</File><NoEdit/></Command>",
                                     in));
  ASSERT_EQ(run.status, 0);
  const std::string again_oid = FirstTextBoxOid(first);
  ASSERT_FALSE(again_oid.empty());
  const auto [again, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Insert Text\" OID=\"" + again_oid +
                                                       "\" Pos=\"0\"><Text>\xE3\x82\x8F</Text></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + second + "</File><NoEdit/></Command>",
                                                   first));
  ASSERT_EQ(again.status, 0);
  ASSERT_EQ(r.size(), 4u) << again.results;
  EXPECT_EQ(again.results.find("a mark drawn over a column"), std::string::npos) << again.results;
  EXPECT_EQ(SavedRules(second), 1);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(second));
  ASSERT_GT(page.width, 0);
  for (int y : {605, 580, 555}) EXPECT_TRUE(DarkAt(page, 317, y)) << y;
  for (int y : {690, 635, 525}) EXPECT_FALSE(DarkAt(page, 317, y)) << y;
  for (const std::string& f : {in, first, second}) std::remove(f.c_str());
}

// The page of ColumnAndLinePdf's column alone, drawn by a form the page
// shows.
std::string ColumnInFormPdf() {
  const std::string form = "BT /F1 30 Tf 1 0 0 1 300 700 Tm <03980368035803600371034d> Tj ET";
  const std::string content = "q /X1 Do Q";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /X1 8 0 R >> "
       ">> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Length " +
           std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"});
}

// Underlined text pasted into a column of vertical writing keeps its
// underline on the saved page, beside the pasted glyph (640 down to 610);
// the glyph it pushed down has none. A column a form draws is written with
// no rules: Set Underline there and a paste carrying an underline warn,
// naming the characters, and the saved page draws no rule. Get Text
// Attributes over the glyph answers what the saved page shows: the pasted
// glyph of the form's column was still reported underlined.
TEST_F(TextCommandsTest, AnUnderlinePastedIntoAColumnIsDrawnAndOneAColumnCannotShowIsWarned) {
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  setBeginEditFunction(nullptr);
  const std::string on_page = test::WriteTemp("vertical_paste.pdf", ColumnAndLinePdf());
  const std::string in_form = test::WriteTemp("vertical_form.pdf", ColumnInFormPdf());
  const std::string paste =
      "<HTML>&lt;span style=\"font-size: 30px\"&gt;&lt;u&gt;\xE3\x82\x8F&lt;/u&gt;&lt;/span&gt;</HTML>";
  const std::string named = " of vertical writing ";
  const std::string why = " not underlined: an underline is drawn only in a text box of columns on the page";
  const struct {
    const char* name;
    const std::string* file;
    std::string command;  // %s: the column's OID
    std::vector<std::string> statuses;
    std::string detail;
    int rules;
  } cases[] = {
      {"paste into a column", &on_page, "<Command Name=\"Insert Text\" OID=\"%s\" Pos=\"2\">" + paste + "</Command>",
       {"OK"}, "", 1},
      {"paste into a form's column", &in_form,
       "<Command Name=\"Insert Text\" OID=\"%s\" Pos=\"2\">" + paste + "</Command>", {"Warning:50", "OK"},
       "Character U+308F" + named + "is" + why, 0},
      {"underline in a form's column", &in_form,
       "<Command Name=\"Set Underline\" OID=\"%s\" Pos=\"2\" GlyphCount=\"2\">true</Command>", {"Warning:50", "OK"},
       "Characters U+304F U+3057" + named + "are" + why, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string oid = FirstTextBoxOid(*c.file);
    ASSERT_FALSE(oid.empty());
    std::string command = c.command;
    command.replace(command.find("%s"), 2, oid);
    const std::string saved = TempPath("vertical_pasted.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command +
                                                       "<Command Name=\"Get Text Attributes\" OID=\"" + oid +
                                                       "\" Pos=\"2\" GlyphCount=\"1\"><Key Name=\"Underline\"/></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   *c.file));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(ChildText(r[3], "Key"), c.rules > 0 ? "true" : "false") << run.results;
    EXPECT_EQ(Statuses(r[2]), c.statuses) << run.results;
    if (!c.detail.empty()) {
      EXPECT_EQ(ChildText(r[2], "Detail"), c.detail) << run.results;
    }
    EXPECT_EQ(SavedRules(saved), c.rules);
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(page.width, 0);
    EXPECT_EQ(DarkAt(page, 317, 625), c.rules > 0);
    EXPECT_FALSE(DarkAt(page, 317, 600));
    std::remove(saved.c_str());
  }
  std::remove(on_page.c_str());
  std::remove(in_form.c_str());
}

// A rule the page draws across the head of a column of vertical writing
// is no underline of the column: taken for one, it left the page, and the
// column, written glyph by glyph with no decoration lines, never drew it
// again; the save after an edit of the column lost it and said OK.
TEST_F(TextCommandsTest, ARuleAtTheHeadOfAColumnIsKeptThroughItsEdits) {
  setBeginEditFunction(nullptr);
  const std::string in = test::WriteTemp("vertical_rule.pdf", VerticalColumnPdf(700, " 0.6 w 298 697 m 303 697 l S"));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"Set Underline off", "<Command Name=\"Set Underline\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\">false</Command>"},
      {"Insert Text", "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"3\"><Text>\xE3\x82\x8F</Text></Command>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("vertical_rule_saved.pdf");
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.command +
                                           "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                       in));
    ASSERT_EQ(run.status, 0);
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(page.width, 0);
    // The rule's pixels at 697, between the strokes of the column's first
    // glyph.
    EXPECT_LT(page.At(300, 95)[0], 128);
    EXPECT_LT(page.At(301, 95)[0], 128);
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A column as a redaction saves it: "わた" down from 700 and "とい" from
// 580 at 30 points, the redacted place between them (640 to 580) covered by
// a bar the page draws. An edit that moved the column's text left the bar
// where it stood, so that it covered what came there and left the redacted
// place bare, and answered OK. An edit that moves the glyphs about the bar
// all alike (a glyph put in at the head, a replacement that lengthens the
// text above it) now takes the bar down with them (610 to 550); one that
// moves them apart (a smaller size) warns that it stays, naming the page
// and the box. One that leaves them where they were (an underline) says
// nothing and leaves the bar.
TEST_F(TextCommandsTest, ABarThePageDrawsOverAColumnFollowsItsTextOrIsWarnedOf) {
  setBeginEditFunction(nullptr);
  const std::string content =
      "BT /F1 30 Tf 1 0 0 1 300 700 Tm <03980368> Tj 1 0 0 1 300 580 Tm <0371034d> Tj ET 0 g 283.5 580 33 60 re f";
  const std::string pdf = kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
  const std::string in = test::WriteTemp("vertical_bar.pdf", pdf);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string wa = "\xE3\x82\x8F";
  const struct {
    const char* name;
    std::string command;
    bool warned;
    int head;  // the bar's head on the saved page; it runs 60 down
  } cases[] = {
      {"Set Font Size", "<Command Name=\"Set Font Size\" OID=\"" + oid +
                            "\" Pos=\"0\" GlyphCount=\"4\"><FontSize>20</FontSize></Command>",
       true, 640},
      {"Insert Text at the head", "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>" + wa +
                                      "</Text></Command>",
       false, 610},
      {"Replace Text above the bar",
       "<Command Name=\"Replace Text\"><Replace><From><Text>" + wa + "</Text></From><To><Text>" + wa + wa +
           "</Text></To></Replace></Command>",
       false, 610},
      {"Set Underline", "<Command Name=\"Set Underline\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"2\">true</Command>",
       false, 640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("vertical_bar_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.command +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<std::string> statuses = Statuses(r[2]);
    ASSERT_FALSE(statuses.empty());
    for (const std::string& status : statuses) {
      EXPECT_TRUE(status == "OK" || status.rfind("Warning", 0) == 0) << run.results;
    }
    std::string detail;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) detail += std::string(d->txt ? d->txt : "") + "\n";
    const std::string said = "Page 1: a mark drawn over a column of the text box ";
    EXPECT_EQ(detail.find(said) != std::string::npos, c.warned) << run.results;
    if (c.warned) {
      EXPECT_NE(detail.find(said + oid + " "), std::string::npos) << run.results;
    }
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(saved));
    ASSERT_GT(page.width, 0);
    for (int y : {c.head - 5, c.head - 30, c.head - 55}) {
      for (int x : {289, 300, 311}) EXPECT_TRUE(DarkAt(page, x, y)) << x << "," << y;
    }
    // Over the glyph just above the bar, and past its foot: no bar.
    EXPECT_FALSE(DarkAt(page, 289, c.head + 15) && DarkAt(page, 300, c.head + 15) && DarkAt(page, 311, c.head + 15));
    EXPECT_FALSE(DarkAt(page, 289, c.head - 75) && DarkAt(page, 300, c.head - 75) && DarkAt(page, 311, c.head - 75));
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}


// A heading of one line set half as large again, over a line of one space
// just under it (a box of its own, as a document's blank line after a
// title): the blank line prints nothing and holds no room, so the heading's
// box grows down over it and the heading shows, with OK. Taken as the next
// text, it left the box at its foot and the whole heading hidden.
TEST_F(TextCommandsTest, HeadingSetLargerGrowsOverABlankLineBelow) {
  setBeginEditFunction(nullptr);
  const std::string doc = test::WriteTemp(
      "heading_blank_below.pdf", CourierPagePdf("BT /F1 24 Tf 72 700 Td (Heading) Tj ET\n"
                                                "BT /F1 12 Tf 72 688 Td ( ) Tj ET\n"
                                                "BT /F1 12 Tf 72 500 Td (Body text far below) Tj ET\n"));
  const ServerRun edit = RunEditPage(doc);
  const std::vector<std::string> oids = TextBoxOids(edit.results);
  ASSERT_GE(oids.size(), 2u) << edit.results;
  const std::string saved = test::TempPath("heading_blank_below_out.pdf");
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                 "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
                                                     "\" Pos=\"0\" GlyphCount=\"7\"><FontSize>36</FontSize></Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                 doc));
  ASSERT_EQ(run.status, 0);
  ASSERT_GT(r.size(), 3u) << run.results;
  EXPECT_TRUE(DetailsStartingWith(r[2], {"Overset: ", "Hidden: "}).empty()) << run.results;
  EXPECT_EQ(StatusesBesidePush(r[2]), std::vector<std::string>{"OK"}) << run.results;
  // The heading's letters are drawn: at 36 points from x 72, "H" fills
  // the band a few points above its baseline (page y 792 - 700 from the
  // top, less the line's move down to its new ascent).
  for (const GrayPage& page : GrayPagesOf(saved)) {
    int darkest = 255;
    for (int y = 60; y <= 110; ++y) {
      for (int x = 72; x <= 250; ++x) darkest = std::min(darkest, page.At(x, y));
    }
    EXPECT_LT(darkest, 128) << page.by << " shows nothing of the heading";
  }
  std::remove(saved.c_str());
}

// The seller's and the buyer's addresses of pdfminer-issue-625-identity-cmap
// (a Polish invoice) after an edit in one line of them: each line keeps its
// end, the edited one too. Read as wrapped, the buyer's name ran on into
// its street ("Wirtualna Polska Media S.A. ul. Zwirki i" over "Wigury 16")
// and a seller's town into the tax number under it.
TEST_F(TextCommandsTest, AnEditInAnAddressKeepsEachOfItsLines) {
  KYV_REQUIRE_CORPUS();
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("pdfminer-issue-625-identity-cmap.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string seller = OidWithTopLeftAt(Run(Commands(edit, in)).results, 41.1, 667.65, 0.5);
  ASSERT_FALSE(seller.empty());
  auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace>"
                       "<MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>") +
           from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  const std::vector<std::string> sellers = {"Sprzedawca", "Test itp", "Kacza 11/2", "91-504 Łódź", "NIP: 5319419588"};
  const std::vector<std::string> buyers = {"Nabywca", "Wirtualna Polska Media Spółka Akcyjna", "ul. Żwirki i Wigury 16",
                                           "02-092 Warszawa", "NIP: 5272645593"};
  // The lines with one of them changed (null: taken out).
  auto with = [](std::vector<std::string> lines, size_t at, const char* text) {
    if (text) {
      lines[at] = text;
    } else {
      lines.erase(lines.begin() + std::ptrdiff_t(at));
    }
    return lines;
  };
  const struct {
    const char* name;
    std::string command;
    std::vector<std::string> seller, buyer;
  } cases[] = {
      {"a name shortened", replace("Spółka Akcyjna", "S.A."), sellers, with(buyers, 1, "Wirtualna Polska Media S.A.")},
      {"a name grown", replace("Test itp", "Test itp sp. z o.o."), with(sellers, 1, "Test itp sp. z o.o."), buyers},
      {"a street grown", replace("Kacza 11/2", "Kaczeńca 11/2"), with(sellers, 2, "Kaczeńca 11/2"), buyers},
      {"words typed into a line",
       "<Command Name=\"Insert Text\" OID=\"" + seller + "\" Pos=\"31\"><Text>lok. 5 </Text></Command>",
       with(sellers, 3, "lok. 5 91-504 Łódź"), buyers},
      {"a line's words taken out", "<Command Name=\"Delete Text\" OID=\"" + seller + "\" Pos=\"20\" GlyphCount=\"11\"/>",
       with(sellers, 2, nullptr), buyers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("address.pdf");
    const ServerRun run =
        Run(Commands(edit + c.command + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The lines of the two addresses as pdftotext reads them, left of the
    // page's middle and right of it.
    std::vector<std::pair<double, std::string>> left, right;
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.page != 0 || w.yMin < 165 || w.yMin > 240) continue;
      auto& side = w.xMin < 300 ? left : right;
      if (side.empty() || std::fabs(side.back().first - w.yMin) > 2) {
        side.push_back({w.yMin, w.text});
      } else {
        side.back().second += " " + w.text;
      }
    }
    std::vector<std::string> got_seller, got_buyer;
    for (const auto& l : left) got_seller.push_back(l.second);
    for (const auto& l : right) got_buyer.push_back(l.second);
    EXPECT_EQ(got_seller, c.seller);
    EXPECT_EQ(got_buyer, c.buyer);
    std::remove(saved.c_str());
  }
}

// us_constitution's XLIFF: a list of signers' names, one a line, gives
// each name a line of its own, and the First Amendment, prose wrapped at
// its column's measure, one text with no line end in it. Run together,
// the names read as one ("Gunning Bedford jun John Dickinson").
TEST_F(TextCommandsTest, NamesOneALineKeepTheirLinesWhereProseRunsOn) {
  KYV_REQUIRE_CORPUS();
  setBeginEditFunction(nullptr);
  const std::string in = kyv::testing::CorpusPath("pdflib-us_constitution.pdf");
  const std::string xliff = TempPath("constitution.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string text = ReadAll(xliff);
  // The source text of the unit holding the words.
  auto source_with = [&](const std::string& words) {
    const size_t at = text.find(words);
    if (at == std::string::npos) return std::string();
    const size_t from = text.rfind("<source>", at), to = text.find("</source>", at);
    return from == std::string::npos || to == std::string::npos ? std::string() : text.substr(from, to - from);
  };
  const std::string names = source_with("Gunning Bedford jun");
  EXPECT_NE(names.find("Gunning Bedford jun&#13;John Dickinson&#13;Richard Bassett"), std::string::npos) << names;
  const std::string pinckney = source_with("Charles Cotesworth Pinckney");
  EXPECT_NE(pinckney.find("Charles Cotesworth Pinckney&#13;Charles Pinckney"), std::string::npos) << pinckney;
  const std::string amendment = source_with("Congress shall make no law");
  ASSERT_NE(amendment.find("redress of grievances"), std::string::npos) << amendment;
  EXPECT_EQ(amendment.find("&#13;"), std::string::npos) << amendment;
  std::remove(xliff.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test

