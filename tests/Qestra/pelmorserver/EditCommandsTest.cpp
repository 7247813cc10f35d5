// The object commands of the command server on pages built here: what a
// "TransformOID" moves looks the same at its new place in the saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "Qestra/xqd/TextLineSupport.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "ServerFixture.h"
#include "support/CommandLine.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::AttrIs;
using test::BoxWord;
using test::BoxWordsOf;
using test::ChildText;
using test::Commands;
using test::DetailsStartingWith;
using test::FirstOid;
using test::FirstTextOid;
using test::HelveticaFont;
using test::MakePdf;
using test::ObjectOids;
using test::PageObjects;
using test::ParseResults;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::WriteTemp;

// A 200 x 200 page with one object, its content and its resources given.
std::string OnePage(const std::string& content, const std::string& resources, const std::string& extra) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " +
                      resources + " >> >>",
                  Stream(content), extra});
}

// The OIDs of the objects of the "Edit Page" result, by type, each after
// the first form listed (a form's objects are listed after it).
std::map<std::string, std::string> OidsAfterForm(ezxml_t result) {
  std::map<std::string, std::string> out;
  bool after = false;
  for (ezxml_t o : PageObjects(result)) {
    const char* type = ezxml_attr(o, "Type");
    const char* subtype = ezxml_attr(o, "Subtype");
    const char* oid = ezxml_attr(o, "OID");
    if (!type || !oid) continue;
    const std::string kind = std::string(type) + (subtype ? std::string(" ") + subtype : "");
    if (kind == "Group Form") {
      after = true;
    } else if (after) {
      out.emplace(kind, oid);
    }
  }
  return out;
}


// Add Annot Dicts takes a rectangle of four numbers, given as its edges
// or as four "Rect" values; any other is refused and adds nothing. A
// value that was no number was read as 0: the note was put at a corner of
// the page and OK said.
TEST_F(ServerTest, AddAnnotDictsTakesOnlyARectangleOfFourNumbers) {
  const struct {
    const char* what;
    const char* rect;
    bool added;
  } cases[] = {
      {"edges", "<Rect><Left>10</Left><Top>100</Top><Right>50</Right><Bottom>20</Bottom></Rect>", true},
      {"four numbers", "<Rect>10</Rect><Rect>20</Rect><Rect>50</Rect><Rect>100</Rect>", true},
      {"three numbers", "<Rect>10</Rect><Rect>20</Rect><Rect>50</Rect>", false},
      {"a word among them", "<Rect>10</Rect><Rect>twenty</Rect><Rect>50</Rect><Rect>100</Rect>", false},
      {"a name among them", "<Rect>10</Rect><Rect>20</Rect><Rect>/Fifty</Rect><Rect>100</Rect>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("annot_rect_in.pdf", OnePage("", "", ""));
    const std::string out = WriteTemp("annot_rect_out.pdf", "");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                   "<Command Name=\"Add Annot Dicts\"><Annot PageNum=\"1\"><Subtype>/Text</Subtype>" +
                                                       std::string(c.rect) + "<Contents>note</Contents></Annot></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), c.added ? std::vector<std::string>{"OK"} : std::vector<std::string>{"Error:14"})
        << run.results;
    const std::string saved = ReadAll(out);
    PDF::PDFDoc doc(saved.data(), saved.size());
    doc.InitSecurityHandler();
    SDF::Obj* annots = doc.GetPage(1).GetSDFObj()->FindObj("Annots");
    int notes = 0;
    for (int i = 0; annots && annots->IsArray() && i < int(annots->Size()); ++i) {
      SDF::Obj* contents = annots->GetAt(i)->FindObj("Contents");
      notes += contents && contents->IsString() && contents->GetAsPDFText() == "note";
    }
    EXPECT_EQ(notes, c.added ? 1 : 0);
    if (c.added) {
      EXPECT_EQ(ChildText(ezxml_child(r[2], "Redraw"), "Left"), "10.0000") << run.results;
      EXPECT_EQ(ChildText(ezxml_child(r[2], "Redraw"), "Top"), "100.0000") << run.results;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

TEST_F(ServerTest, AMovedObjectShowsAtItsNewPlaceAsItDidAtItsOld) {
  struct Case {
    const char* name;
    const char* type;  // the object selected by its OID
    std::string content, resources, extra;
  };
  // A picture cut by a clip of its own, which must go with it; a fill of
  // a tiling pattern, whose cells must go with the path. A step of 100 is
  // no whole number of the 16-unit cells, so cells left behind show.
  const Case cases[] = {
      {"picture under its own clip", "Image", "q 20 20 40 40 re W n 60 0 0 60 10 10 cm /Im1 Do Q",
       "/XObject << /Im1 5 0 R >>",
       Stream(std::string("\x00\xFF\x00\xFF\xFF\x00\xFF\x00\x00\xFF\x00\xFF\xFF\x00\xFF\x00", 16),
              "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8")},
      {"path filled with a tiling pattern", "Path", "/Pattern cs /P1 scn 20 20 40 40 re f",
       "/Pattern << /P1 5 0 R >>",
       Stream("0 0 0 rg 0 0 8 8 re f 1 0 0 rg 8 8 8 8 re f",
              "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 16 16] /XStep 16 /YStep 16 "
              "/Resources << >>")},
      // An axial shading from black at x 20 to white at x 60, not extended:
      // left where it was, the moved square shows none of it.
      {"path filled with a shading pattern", "Path", "/Pattern cs /P1 scn 20 20 40 40 re f",
       "/Pattern << /P1 5 0 R >>",
       "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [20 0 60 0] /Function "
       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"},
  };
  constexpr int kDx = 100, kDy = 80;
  for (const Case& c : cases) {
    const std::string pdf = OnePage(c.content, c.resources, c.extra);
    const std::string in = WriteTemp("transform_in.pdf", pdf);
    const std::string out = WriteTemp("transform_out.pdf", "");
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0) << c.name;
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string oid = FirstOid(list[1], c.type);
    ASSERT_FALSE(oid.empty()) << c.name << listed.results;

    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>1 0 0 1 " +
                                                       std::to_string(kDx) + " " + std::to_string(kDy) +
                                                       "</Matrix></Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << c.name;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << c.name << run.results;

    const testing::RenderedPage before = testing::RenderFirstPage(pdf);
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(before.Inside(199, 199) && after.Inside(199, 199)) << c.name;
    // Rows run down from the page's top: the object's box 20..60 up the
    // page is rows 140..180, and the move takes it 80 rows up.
    int differ = 0, dark = 0, left_behind = 0;
    for (int y = 141; y < 179; ++y) {
      for (int x = 21; x < 59; ++x) {
        differ += before.RGB(x, y) != after.RGB(x + kDx, y - kDy);
        dark += after.RGB(x + kDx, y - kDy) != 0xFFFFFF;
        left_behind += after.RGB(x, y) != 0xFFFFFF;
      }
    }
    EXPECT_EQ(differ, 0) << c.name;
    EXPECT_GT(dark, 300) << c.name;
    EXPECT_EQ(left_behind, 0) << c.name;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}


// The OID of the object of the type, `nth` counted from the first of the
// "Edit Page" result (from the last when negative).
std::string NthOid(ezxml_t result, const char* type, int nth) {
  const std::vector<std::string> found = ObjectOids(result, type);
  const int k = nth < 0 ? int(found.size()) + nth : nth;
  return k >= 0 && k < int(found.size()) ? found[size_t(k)] : "";
}

// Drawings that carry a place of their own beside their points: a pattern
// a path strokes, patterns inside a form (moved whole, or a path moved
// within a form drawn at twice its size), and clips a path or a form is
// drawn under alone. Each is moved by (150, 120) on a page turned by 0, 90,
// 180 and 270 degrees, and must look as the page did before, seen through
// a media box moved the other way. The pattern a path strokes stayed where
// it was; a form's pattern moved twice, once with the form and once again;
// a pattern of a scaled form moved by the page's step, not the form's; a
// path or a form left its own clip behind and was cut away. An uncoloured
// pattern (its cells painted in the colour given with its name) came out
// black: written again with its name alone. A shading painted with "sh"
// under a clip stayed where it was while its clip moved. Words painted
// through a soft mask left the mask behind, and words lifted out of the
// save that set their blend mode lost it.
TEST_F(ServerTest, AMovedDrawingTakesItsPatternAndItsOwnClipOnTurnedPagesToo) {
  const std::string tiling = Stream("0 0 0 rg 0 0 8 8 re f 1 0 0 rg 8 8 8 8 re f",
                                    "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 16 16] "
                                    "/XStep 16 /YStep 16 /Resources << >>");
  const std::string uncoloured = Stream("0 0 8 8 re f 8 8 8 8 re f",
                                        "/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 16 16] "
                                        "/XStep 16 /YStep 16 /Resources << >>");
  const std::string squares = Stream("0 0 1 rg 0 0 40 40 re f 1 0 0 rg 40 40 40 40 re f",
                                     "/Type /XObject /Subtype /Form /BBox [0 0 80 80]");
  const struct {
    const char* name;
    const char* content;
    const char* resources;
    std::vector<std::string> extra;  // objects 5, 6, ...
    const char* type;
    int nth;
  } cases[] = {
      {"a path stroked with a pattern", "/Pattern CS /P1 SCN 12 w 30 30 60 60 re S", "/Pattern << /P1 5 0 R >>",
       {tiling}, "Path", 0},
      {"a form filling with a pattern", "q 1 0 0 1 20 20 cm /Fm1 Do Q", "/XObject << /Fm1 5 0 R >>",
       {Stream("/Pattern cs /P1 scn 0 0 80 80 re f",
               "/Type /XObject /Subtype /Form /BBox [0 0 80 80] /Resources << /Pattern << /P1 6 0 R >> >>"),
        tiling},
       "Group", 0},
      {"a pattern-filled path in a form drawn twice its size", "q 1 0 0 1 20 20 cm /Fm1 Do Q",
       "/XObject << /Fm1 5 0 R >>",
       {Stream("/Pattern cs /P1 scn 0 0 40 40 re f", "/Type /XObject /Subtype /Form /Matrix [2 0 0 2 0 0] "
                                                     "/BBox [0 0 150 150] /Resources << /Pattern << /P1 6 0 R >> >>"),
        tiling},
       "Path", 0},
      {"a path under a clip of its own", "q 30 30 60 60 re W n 1 0 0 rg 20 20 80 80 re f Q", "", {}, "Path", -1},
      {"a form under a clip of its own", "q 30 30 60 60 re W n q 1 0 0 1 20 20 cm /Fm1 Do Q Q",
       "/XObject << /Fm1 5 0 R >>", {squares}, "Group", -1},
      {"words filled with a pattern", "BT /Pattern cs /P1 scn /F1 40 Tf 20 40 Td (HI) Tj ET",
       "/Pattern << /P1 5 0 R >> /Font << /F1 6 0 R >>",
       {tiling, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}, "Group", 0},
      {"a path filled and stroked with an uncoloured pattern",
       "/CS0 cs /CS0 CS 0 0.6 0 /P1 scn 0 0 1 /P1 SCN 0 1 0 rg 12 w 30 30 60 60 re B 0 0 1 RG",
       "/Pattern << /P1 5 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >>", {uncoloured}, "Path", 0},
      // Not extended: moved without its shading, the clip shows none of it.
      {"a shading painted under a clip of its own", "q 30 30 60 60 re W n /Sh1 sh Q", "/Shading << /Sh1 5 0 R >>",
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [30 0 90 0] /Function << /FunctionType 2 /Domain [0 1] "
        "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
       "Group", 0},
      {"a shading under a clip scaled by the page's matrix", "q 2 0 0 2 0 0 cm 15 15 30 30 re W n /Sh1 sh Q",
       "/Shading << /Sh1 5 0 R >>",
       {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [30 30 0 30 30 21] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [0] /C1 [0.8] /N 1 >> >>"},
       "Group", 0},
      // The mask lets the left half of the words show, and only at their
      // place: left there, the moved words showed nothing.
      {"words painted through a soft mask", "q /GS1 gs BT 1 0 0 rg /F1 40 Tf 20 40 Td (HI) Tj ET Q",
       "/ExtGState << /GS1 5 0 R >> /Font << /F1 6 0 R >>",
       {"<< /Type /ExtGState /SMask << /S /Luminosity /G 7 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        Stream("1 g 15 30 30 50 re f", "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency "
                                       "/CS /DeviceGray >>")},
       "Group", 0},
      // Red multiplied into the blue ground under it paints black; lifted
      // out of the clip's save that set the blend, the words came out red.
      {"words blended into the ground under a clip of their own",
       "0 0 1 rg -400 -400 1100 1100 re f q 10 30 200 60 re W n /GS1 gs BT 1 0 0 rg /F1 40 Tf 20 40 Td (HI) Tj ET Q",
       "/ExtGState << /GS1 5 0 R >> /Font << /F1 6 0 R >>",
       {"<< /Type /ExtGState /BM /Multiply >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
       "Group", -1},
      {"words filled with an uncoloured pattern",
       "BT /CS0 cs 0.8 0 0 /P1 scn /F1 40 Tf 20 40 Td (HI) Tj ET 0 0 1 rg",
       "/Pattern << /P1 5 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Font << /F1 6 0 R >>",
       {uncoloured, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}, "Group", 0},
  };
  constexpr int kSide = 300, kDx = 150, kDy = 120;
  auto page = [](const std::string& content, const std::string& resources, const std::vector<std::string>& extra,
                 int rotate, int dx, int dy) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + std::to_string(-dx) + " " + std::to_string(-dy) + " " +
            std::to_string(kSide - dx) + " " + std::to_string(kSide - dy) + "] /Rotate " + std::to_string(rotate) +
            " /Contents 4 0 R /Resources << " + resources + " >> >>",
        Stream(content)};
    objects.insert(objects.end(), extra.begin(), extra.end());
    return MakePdf(objects);
  };
  for (const auto& c : cases) {
    for (int rotate : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::string(c.name) + ", turned " + std::to_string(rotate));
      const std::string pdf = page(c.content, c.resources, c.extra, rotate, 0, 0);
      const std::string in = WriteTemp("drawing_move_in.pdf", pdf);
      const std::string out = WriteTemp("drawing_move_out.pdf", "");
      const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
      const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
      ASSERT_EQ(list.size(), 2u) << listed.results;
      const std::string oid = NthOid(list[1], c.type, c.nth);
      ASSERT_FALSE(oid.empty()) << listed.results;
      const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>1 0 0 1 " +
                                                         std::to_string(kDx) + " " + std::to_string(kDy) +
                                                         "</Matrix></Command><Command Name=\"SavePDF\"><File>" + out +
                                                         "</File></Command>",
                                                     in));
      ASSERT_EQ(r.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      const testing::RenderedPage want = testing::RenderFirstPage(page(c.content, c.resources, c.extra, rotate, kDx, kDy));
      const testing::RenderedPage got = testing::RenderFirstPage(ReadAll(out));
      ASSERT_TRUE(want.Inside(kSide - 1, kSide - 1) && got.Inside(kSide - 1, kSide - 1));
      int differ = 0, dark = 0;
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          differ += !got.IsNear(x, y, want.RGB(x, y), 40);
          dark += want.RGB(x, y) != 0xFFFFFF;
        }
      }
      EXPECT_GT(dark, 300);
      EXPECT_EQ(differ, 0);
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// Two pages whose squares fill with one tiling pattern object. The square
// of the first page moved took the pattern along on the second page too,
// with OK said; the pattern now stays for both, and the move says so.
TEST_F(ServerTest, APatternAnotherPagePaintsWithStaysWhenAnObjectMoves) {
  const std::string pattern = Stream("0 0 0 rg 0 0 8 8 re f 1 0 0 rg 8 8 8 8 re f",
                                     "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 16 16] "
                                     "/XStep 16 /YStep 16 /Resources << >>");
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                           "/Resources << /Pattern << /P1 5 0 R >> >> >>";
  const std::string pdf =
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R 8 0 R] /Count 3 >>", page,
               Stream("/Pattern cs /P1 scn 20 20 40 40 re f"), pattern,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R "
               "/Resources << /Pattern << /P1 5 0 R >> >> >>",
               Stream("/Pattern cs /P1 scn 20 20 40 40 re f"),
               // A page with resources but no patterns, as most are.
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 9 0 R /Resources << >> >>",
               Stream("0 0 1 rg 20 20 40 40 re f")});
  const std::string in = WriteTemp("pattern_pages_in.pdf", pdf);
  const std::string out = WriteTemp("pattern_pages_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string oid = FirstOid(list[1], "Path");
  ASSERT_FALSE(oid.empty()) << listed.results;
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + oid +
                                                     "</OID><Matrix>1 0 0 1 100 80</Matrix></Command><Command Name=\"SavePDF\"><File>" +
                                                     out + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:50"}) << run.results;
  EXPECT_NE(run.results.find("pattern"), std::string::npos) << run.results;
  const std::string saved = ReadAll(out);
  PDF::PDFDoc doc(saved.data(), saved.size());
  doc.InitSecurityHandler();
  SDF::Obj* second = doc.GetPage(2).GetSDFObj()->FindObj("Resources")->FindObj("Pattern")->FindObj("P1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->FindObj("Matrix"), nullptr) << "the second page's pattern is where it was";
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The OIDs of the first Clip group of the "Edit Page" result and of the
// clipping path that heads it.
std::pair<std::string, std::string> FirstClip(ezxml_t result) {
  for (ezxml_t o : PageObjects(result)) {
    if (!AttrIs(o, "Subtype", "Clip") || !ezxml_attr(o, "OID")) continue;
    const char* path = o->next ? ezxml_attr(o->next, "OID") : nullptr;
    return {ezxml_attr(o, "OID"), path ? path : ""};
  }
  return {};
}

// A clip group that paints a shading ("sh") through its clip, on the page
// or in a form: the page holds no object for the shading, and a deletion
// or hiding took the clip away and left the shading over the whole page;
// it keeps the clip now and says why. A move or a fit of the group takes
// its shading along and says OK, on the page or within a form (the test of
// moved drawings on turned pages looks at the one, the test of a shading
// in a form going with its clip group at the other); so does a clip of the
// page around a form's drawing, which takes the form along (it said the
// form's shading stayed). A clip group over a path, which moves and goes
// with it, says OK.
TEST_F(ServerTest, AClipOverAShadingItPaintsSaysTheShadingStayedWhenMovedOrDeleted) {
  // Extended both ways: unclipped, it paints the whole page.
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [20 0 60 0] /Extend [true true] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >> >>";
  const std::string on_page = "q 20 20 40 40 re W n /Sh1 sh Q";
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string move = "<Command Name=\"TransformOID\"><Matrix>1 0 0 1 37 13</Matrix><OID>";
  const std::string fit =
      "<Command Name=\"TransformToRect\"><Rect><Left>100</Left><Bottom>100</Bottom><Right>120</Right>"
      "<Top>120</Top></Rect><OID>";
  const std::string remove = "<Command Name=\"DeleteObject\"><OID>";
  const std::string hide = "<Command Name=\"HideOID\"><OID>";
  const struct {
    const char* name;
    std::string content, resources, extra;
    std::string command;  // the OID goes after its opening
    bool path;            // the clipping path named, not its group
    const char* status;
    const char* said;
  } cases[] = {
      {"shading, moved", on_page, "/Shading << /Sh1 5 0 R >>", shading, move, false, "OK", ""},
      {"shading, fitted into a smaller rectangle", on_page, "/Shading << /Sh1 5 0 R >>", shading, fit, false, "OK",
       ""},
      {"shading, its group deleted", on_page, "/Shading << /Sh1 5 0 R >>", shading, remove, false, "Warning:1",
       "Not deleted: "},
      {"shading, its clipping path deleted", on_page, "/Shading << /Sh1 5 0 R >>", shading, remove, true, "Warning:1",
       "Not deleted: "},
      {"shading, its group hidden", on_page, "/Shading << /Sh1 5 0 R >>", shading, hide, false, "Warning:1",
       "Not hidden: "},
      {"shading in a form, moved", "/Fm1 Do", "/XObject << /Fm1 5 0 R >>",
       Stream(on_page, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Shading << /Sh1 " + shading +
                           " >> >>"),
       move, false, "OK", ""},
      {"shading in a form, its group deleted", "/Fm1 Do", "/XObject << /Fm1 5 0 R >>",
       Stream(on_page, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Shading << /Sh1 " + shading +
                           " >> >>"),
       remove, false, "Warning:1", "Not deleted: "},
      // The clip holds the form, which goes with it.
      {"shading in a form under a clip of the page, moved", "q 20 20 40 40 re W n /Fm1 Do Q",
       "/XObject << /Fm1 5 0 R >>",
       Stream("/Sh1 sh", "/Type /XObject /Subtype /Form /BBox [0 0 80 80] /Resources << /Shading << /Sh1 " +
                             shading + " >> >>"),
       move, false, "OK", ""},
      {"shading in a form under a clip of the page, its group deleted", "q 20 20 40 40 re W n /Fm1 Do Q",
       "/XObject << /Fm1 5 0 R >>",
       Stream("/Sh1 sh", "/Type /XObject /Subtype /Form /BBox [0 0 80 80] /Resources << /Shading << /Sh1 " +
                             shading + " >> >>"),
       remove, false, "Warning:1", "Not deleted: "},
      {"path, moved", "q 20 20 40 40 re W n 0 0 0 rg 10 10 60 60 re f Q", "", "", move, false, "OK", ""},
      {"path, its group deleted", "q 20 20 40 40 re W n 0 0 0 rg 10 10 60 60 re f Q", "", "", remove, false, "OK",
       ""},
      {"path, its group hidden", "q 20 20 40 40 re W n 0 0 0 rg 10 10 60 60 re f Q", "", "", hide, false, "OK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("clip_shading.pdf", OnePage(c.content, c.resources, c.extra));
    const std::string out = WriteTemp("clip_shading_out.pdf", "");
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const auto [group, path] = FirstClip(list[1]);
    const std::string oid = c.path ? path : group;
    ASSERT_FALSE(oid.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + c.command + oid + "</OID></Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    if (*c.said) {
      EXPECT_NE(ChildText(r[2], "Detail").find(c.said + oid), std::string::npos) << run.results;
    }
    // Nothing painted beyond the clip's old and new places: rows run down
    // from the top, so page point (150, 170) is pixel (150, 30).
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(150, 30));
    EXPECT_EQ(after.RGB(150, 30), 0xFFFFFFu) << run.results;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A square or a picture (whose mask a square paints through too) painted
// through a soft mask that lets only the left half of their old place
// show: the mask is the page's, set where the object was, and stays there
// when the object moves, so the moved object shows nothing. The result
// says so, naming it, where it said OK; the same object without the mask
// still says OK, and so do words, whose text is written again under its
// mask moved with its box (the test of moved drawings on turned pages
// looks at them), the page's or a form's that sets the mask itself (they
// left it behind, and said so). Words of a form drawn through a mask leave
// that mask behind and say so. Fitted at another size with their text
// unscaled, words whose mask covers part of their box take it along at its
// size and say that it was not resized.
TEST_F(ServerTest, AnObjectMovedOffItsSoftMaskSaysTheMaskStayed) {
  const std::string mask = Stream("1 g 20 20 20 40 re f",
                                  "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                                  "/CS /DeviceGray >>");
  const std::string masked = "/ExtGState << /G1 << /SMask << /S /Luminosity /G 5 0 R >> >> >>";
  const std::string picture =
      "/XObject << /Im1 6 0 R >> /ExtGState << /G1 << /SMask << /S /Luminosity /G 5 0 R >> >> >>";
  const std::string font = " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  const std::string form_of = "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << ";
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string left = "Left behind: the soft mask that the ";
  const std::string part = "Not resized: the soft mask that the ";
  const struct {
    const char* name;
    const char* type;
    const char* subtype;
    std::string content, resources, form;  // the form, object 7
    const char* status;
    std::string said;  // before the OID
    const char* fitted;  // the status of the fit
    std::string fit_said;
  } cases[] = {
      {"square under a soft mask", "Path", nullptr, "q /G1 gs 0 0 0 rg 20 20 40 40 re f Q", masked, "", "Warning:1",
       left + "Path ", "Warning:1", left + "Path "},
      {"picture under a soft mask it shares", "Image", nullptr,
       "q /G1 gs 0 0 0 rg 1 1 2 2 re f 40 0 0 40 20 20 cm /Im1 Do Q", picture, "", "Warning:1", left + "Image ",
       "Warning:1", left + "Image "},
      {"words under a soft mask", "Group", "Text", "q /G1 gs BT /F1 12 Tf 22 30 Td (Masked) Tj ET Q", masked + font,
       "", "OK", "", "Warning:1", part + "text box "},
      {"words under a soft mask over all of their box", "Group", "Text",
       "q /G2 gs BT /F1 12 Tf 22 30 Td (Masked) Tj ET Q",
       "/ExtGState << /G2 << /SMask << /S /Luminosity /G 7 0 R >> >> >>" + font,
       Stream("1 g 0 0 200 200 re f",
              "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>"),
       "OK", "", "OK", ""},
      {"words of a form under a soft mask it sets", "Group", "Text", "/Fm1 Do", "/XObject << /Fm1 7 0 R >>",
       Stream("q /G1 gs BT /F1 12 Tf 22 30 Td (Masked) Tj ET Q", form_of + masked + font + " >>"), "OK", "",
       "Warning:1", part + "text box "},
      {"words of a form drawn through a soft mask", "Group", "Text", "q /G1 gs /Fm1 Do Q",
       masked + " /XObject << /Fm1 7 0 R >>", Stream("BT /F1 12 Tf 22 30 Td (Masked) Tj ET", form_of + font + " >>"),
       "Warning:1", left + "text box ", "Warning:1", left + "text box "},
      {"square without a mask", "Path", nullptr, "q 0 0 0 rg 20 20 40 40 re f Q", masked, "", "OK", "", "OK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                           "/ColorSpace /DeviceGray /BitsPerComponent 8");
    const std::string in = WriteTemp(
        "soft_mask.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " + c.resources +
                     " >> >>",
                 Stream(c.content), mask, image, c.form.empty() ? "null" : c.form}));
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string oid = FirstOid(list[1], c.type, c.subtype);
    ASSERT_FALSE(oid.empty()) << listed.results;
    const struct {
      std::string command;
      const char* status;
      const std::string& said;
    } runs[] = {
        {"<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>1 0 0 1 100 80</Matrix></Command>", c.status,
         c.said},
        {"<Command Name=\"TransformToRect\"><OID>" + oid +
             "</OID><Rect><Left>110</Left><Bottom>110</Bottom><Right>190</Right><Top>170</Top></Rect></Command>",
         c.fitted, c.fit_said},
    };
    for (const auto& r : runs) {
      SCOPED_TRACE(r.command);
      const auto [run, root, results] = RunParsed(Commands(edit + r.command, in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(results.size(), 3u) << run.results;
      EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{r.status}) << run.results;
      if (!r.said.empty()) {
        EXPECT_NE(ChildText(results[2], "Detail").find(r.said + oid + " is painted through"), std::string::npos)
            << run.results;
      }
    }
    std::remove(in.c_str());
  }
}

// A form or a picture drawn through a soft mask that lets only the square
// 20..60 of its black 10..70 show: moved, a form showed nothing at its new
// place and OK was said; a form of an inline image alone did not move at
// all, and OK was said. One that alone paints through its mask now takes
// the mask along and shows at its new place as it did at its old; one
// that shares its mask with a square keeps it where it was and says so,
// naming the form or the picture, as a path does.
TEST_F(ServerTest, AnObjectMovedThroughASoftMaskTakesAMaskOfItsOwnAlongAndSaysOfAShared) {
  const std::string mask = Stream("1 g 20 20 40 40 re f",
                                  "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                                  "/CS /DeviceGray >>");
  const std::string square = Stream("0 0 0 rg 10 10 60 60 re f", "/Type /XObject /Subtype /Form /BBox [0 0 80 80]");
  const std::string inline_image =
      Stream(std::string("q 60 0 0 60 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 ID ") + std::string(4, '\0') + "\nEI Q",
             "/Type /XObject /Subtype /Form /BBox [0 0 80 80]");
  const std::string image = Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                         "/ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string resources =
      "/XObject << /Fm1 6 0 R /Im1 7 0 R >> /ExtGState << /G1 << /SMask << /S /Luminosity /G 5 0 R >> >> >>";
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const struct {
    const char* name;
    const char* type;  // the object moved
    std::string content, form;
    const char* said;  // the warning's naming of it, or null: the mask goes with it
    const char* matrix = "1 0 0 1 100 80";
    int new_x = 140, new_y = 120;  // a page point the mask's square shows the object at, moved
  } cases[] = {
      {"form alone under its mask", "Group", "q /G1 gs /Fm1 Do Q", square, nullptr},
      // Turned a quarter about (100, 90): the square goes to 130..170, 30..70.
      {"form alone under its mask, turned", "Group", "q /G1 gs /Fm1 Do Q", square, nullptr, "0 1 -1 0 190 10", 150,
       50},
      {"form of an inline image alone under its mask", "Group", "q /G1 gs /Fm1 Do Q", inline_image, nullptr},
      {"picture alone under its mask", "Image", "q /G1 gs 60 0 0 60 10 10 cm /Im1 Do Q", square, nullptr},
      {"picture alone under its mask, turned", "Image", "q /G1 gs 60 0 0 60 10 10 cm /Im1 Do Q", square, nullptr,
       "0 1 -1 0 190 10", 150, 50},
      {"form sharing its mask with a square", "Group", "q /G1 gs /Fm1 Do 0 0 0 rg 30 30 5 5 re f Q", square,
       "the form "},
      {"picture sharing its mask with a square", "Image",
       "q /G1 gs 0 0 0 rg 30 30 5 5 re f 60 0 0 60 10 10 cm /Im1 Do Q", square, "the Image "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                     "/Resources << " + resources + " >> >>",
                                     Stream(c.content), mask, c.form, image});
    const std::string in = WriteTemp("mask_move_in.pdf", pdf);
    const std::string out = WriteTemp("mask_move_out.pdf", "");
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string oid = FirstOid(list[1], c.type);
    ASSERT_FALSE(oid.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + oid +
                                                       "</OID><Matrix>" + c.matrix +
                                                       "</Matrix></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.said ? "Warning:1" : "OK"}) << run.results;
    if (c.said) {
      EXPECT_NE(ChildText(r[2], "Detail").find(std::string("Left behind: the soft mask that ") + c.said + oid +
                                               " is painted through stays where it was"),
                std::string::npos)
          << run.results;
    }
    // Rows run down from the top: page point (x, y) is pixel (x, 200 - y).
    const testing::RenderedPage before = testing::RenderFirstPage(pdf);
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(before.Inside(199, 199) && after.Inside(199, 199));
    EXPECT_NE(before.RGB(45, 155), 0xFFFFFFu);  // shown through the mask before
    EXPECT_EQ(before.RGB(15, 185), 0xFFFFFFu);  // and cut by it
    EXPECT_EQ(after.RGB(45, 155), 0xFFFFFFu) << "left at the old place";
    // The new place: the mask's square moved along shows the object, and
    // still cuts the band of it around the square.
    EXPECT_EQ(after.RGB(c.new_x, 200 - c.new_y) != 0xFFFFFFu, !c.said);
    EXPECT_EQ(after.RGB(115, 105), 0xFFFFFFu);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Words moved as a text box, with drawings beside them: an underline the
// reading takes into the words' decorations moves with them, and so does
// a second underline below it, which follows the words it lies under. A
// frame drawn around a cell's text alone is an object of its own and
// stays where it was, named where OK was said; a rule far from the words
// still says OK.
TEST_F(ServerTest, WordsMovedAwayFromTheirOwnDrawingsNameEachDrawingLeftBehind) {
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const struct {
    const char* name;
    std::string drawing;  // painted after the words "Underlined words" set at (20, 100) in 12 points
    const char* said;     // the warning's naming, or null for OK
    int old_x, old_y;     // a page point of the drawing as the file has it
    bool stays;           // whether it is there after the move
  } cases[] = {
      {"an underline", "0 0 0 RG 0.8 w 20 97 m 110 97 l S", nullptr, 60, 97, false},
      // The second stroke of a double underline goes with its words too.
      {"a second underline", "0 0 0 RG 0.6 w 20 97 m 110 97 l S 20 95 m 110 95 l S", nullptr, 60, 95, false},
      {"a frame around the words", "0 0 0 RG 1 w 15 94 100 20 re S", "the frame Path ", 15, 104, true},
      {"a rule far below", "0 0 0 RG 1 w 20 30 m 110 30 l S", nullptr, 60, 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf =
        OnePage("BT /F1 12 Tf 20 100 Td (Underlined words) Tj ET " + c.drawing, "/Font << /F1 5 0 R >>",
                HelveticaFont());
    const std::string in = WriteTemp("words_drawn_in.pdf", pdf);
    const std::string out = WriteTemp("words_drawn_out.pdf", "");
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string box = FirstOid(list[1], "Group");
    ASSERT_FALSE(box.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + box +
                                                       "</OID><Matrix>1 0 0 1 37 -43</Matrix></Command><Command Name=\"SavePDF\">"
                                                       "<File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.said ? "Warning:1" : "OK"}) << run.results;
    if (c.said) {
      const std::string detail = ChildText(r[2], "Detail");
      EXPECT_NE(detail.find(std::string("Left behind: ") + c.said), std::string::npos) << run.results;
      EXPECT_NE(detail.find(" drawn with the text box " + box + " stays where it was"), std::string::npos)
          << run.results;
    }
    // Rows run down from the top: page point (x, y) is pixel (x, 200 - y).
    const testing::RenderedPage before = testing::RenderFirstPage(pdf);
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(before.Inside(199, 199) && after.Inside(199, 199));
    EXPECT_NE(before.RGB(c.old_x, 200 - c.old_y), 0xFFFFFFu);
    EXPECT_EQ(after.RGB(c.old_x, 200 - c.old_y) != 0xFFFFFFu, c.stays);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A caption printed on a picture (white words wholly inside it, drawn
// after it) goes with the picture: left, it stayed white on the page's
// white paper where the picture went, with OK said. Words beside the
// picture stay, and a picture under the whole page takes none. A list
// item's number set as a box of its own before the item's words is named
// when the item moves or is deleted without it.
TEST_F(ServerTest, AMovedPictureTakesItsCaptionAndAListItemNamesTheMarkItLeaves) {
  const std::string content =
      "q 190 0 0 190 0 0 cm /Im2 Do Q "
      "q 120 0 0 60 20 20 cm /Im1 Do Q 1 g BT /F1 10 Tf 30 40 Td (Caption words) Tj ET 0 g "
      "BT /F1 10 Tf 150 40 Td (Beside) Tj ET "
      "BT /F1 12 Tf 20 160 Td (1.) Tj ET BT /F1 12 Tf 60 160 Td (First item words) Tj ET";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /XObject << /Im1 5 0 R /Im2 7 0 R >> /Font << /F1 6 0 R >> >> >>",
       Stream(content),
       Stream(std::string(1, '\0'), "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8"),
       HelveticaFont(),
       Stream("\xFF", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8")});
  const std::string in = WriteTemp("caption_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> pictures = ObjectOids(list[1], "Image");
  const std::vector<std::string> boxes = ObjectOids(list[1], "Group");
  // The page's white ground, then the dark picture.
  ASSERT_EQ(pictures.size(), 2u) << listed.results;
  const std::string &ground = pictures[0], &picture = pictures[1];
  // The caption, "Beside", the number, the item.
  ASSERT_EQ(boxes.size(), 4u) << listed.results;
  const std::string &caption = boxes[0], &beside = boxes[1], &number = boxes[2], &item = boxes[3];
  const auto move = [](const std::string& oids, int dy) {
    return "<Command Name=\"TransformOID\"><OID>" + oids + "</OID><Matrix>1 0 0 1 0 " + std::to_string(dy) +
           "</Matrix></Command>";
  };
  const std::string left = "Left behind: the list mark \"1.\" (text box " + number + ") of the text box " + item +
                           " stays where it was; the item ";
  const struct {
    const char* name;
    std::string command;
    std::string said;                // the warning, or empty for OK
    std::vector<std::string> moved;  // the boxes that went up or down
    int dy;
  } cases[] = {
      {"the picture moved", move(picture, 60), "", {caption}, 60},
      // A background under all the page's words takes none along.
      {"the page's ground moved", move(ground, 10), "", {}, 10},
      {"the picture fitted to a rectangle",
       "<Command Name=\"TransformToRect\"><OID>" + picture +
           "</OID><Rect><Left>20</Left><Bottom>80</Bottom><Right>140</Right><Top>140</Top></Rect></Command>",
       "", {caption}, 60},
      {"the item moved", move(item, -60), left + "moved without it", {item}, -60},
      {"the item deleted", "<Command Name=\"DeleteObject\"><OID>" + item + "</OID></Command>",
       left + "was deleted without it", {}, 0},
      {"the item moved with its number", move(number + " " + item, -60), "", {number, item}, -60},
      {"the number moved", move(number, -60), "", {number}, -60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command + edit, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    if (c.said.empty()) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail"), c.said) << run.results;
    }
    // Where each box stands after: its top left corner's height.
    std::map<std::string, float> was, now;
    for (auto [result, at] : {std::pair{list[1], &was}, std::pair{r[3], &now}}) {
      for (ezxml_t o = ezxml_child(ezxml_child(result, "Page"), "Object"); o; o = o->next) {
        ezxml_t quad = ezxml_child(o, "Quad");
        for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
          if (std::string(ezxml_attr(p, "Name")) == "TL") (*at)[ezxml_attr(o, "OID")] = std::stof(ezxml_attr(p, "Y"));
        }
      }
    }
    for (const std::string& box : boxes) {
      SCOPED_TRACE(box);
      const bool deleted = c.command.find("DeleteObject") != std::string::npos && box == item;
      if (deleted) {
        EXPECT_EQ(now.count(box), 0u);
        continue;
      }
      ASSERT_EQ(now.count(box), 1u) << run.results;
      const bool up = std::find(c.moved.begin(), c.moved.end(), box) != c.moved.end();
      EXPECT_NEAR(now[box] - was[box], up ? c.dy : 0, 0.5) << run.results;
    }
    (void)beside;
  }
  std::remove(in.c_str());
}

// Deleted, a picture leaves the caption printed on it (the server keeps no
// undo, and words inside a picture may be a panel's own text): the answer
// names the caption left and, where it is now white on the white page,
// that it cannot be read, where it said OK. A caption readable on the page
// is still named; a picture with no words on it is deleted with OK.
TEST_F(ServerTest, ADeletedPictureNamesTheCaptionItLeavesAndWhetherItCanBeRead) {
  const struct {
    const char* name;
    const char* caption_colour;  // the caption's fill
    const char* words;           // drawn on the picture, or empty
    bool unreadable;
  } cases[] = {{"white caption", "1 g", "(Caption words)", true},
               {"black caption on a light picture", "0 g", "(Caption words)", false},
               {"no caption", "0 g", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A grey picture for the black caption (it reads on white too), a
    // black one for the white.
    const std::string grey = c.unreadable ? std::string(1, '\0') : std::string(1, '\xC0');
    std::string content = "q 120 0 0 60 20 20 cm /Im1 Do Q ";
    if (*c.words) content += std::string(c.caption_colour) + " BT /F1 10 Tf 30 40 Td " + c.words + " Tj ET 0 g ";
    content += "BT /F1 10 Tf 20 160 Td (Beside the picture) Tj ET";
    const std::string pdf = MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
         "/Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
         Stream(content),
         Stream(grey, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8"),
         HelveticaFont()});
    const std::string in = WriteTemp("deleted_caption_in.pdf", pdf);
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string picture = FirstOid(list[1], "Image");
    const std::vector<std::string> boxes = ObjectOids(list[1], "Group");
    ASSERT_FALSE(picture.empty()) << listed.results;
    ASSERT_EQ(boxes.size(), *c.words ? 2u : 1u) << listed.results;
    const auto [run, root, r] = RunParsed(
        Commands(edit + "<Command Name=\"DeleteObject\"><OID>" + picture + "</OID></Command>" + edit, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The picture went; every box stays.
    EXPECT_TRUE(FirstOid(r[3], "Image").empty()) << run.results;
    EXPECT_EQ(ObjectOids(r[3], "Group"), boxes) << run.results;
    std::string said;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) said += std::string(d->txt) + "\n";
    if (!*c.words) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      std::remove(in.c_str());
      continue;
    }
    const std::string caption = boxes[0];
    EXPECT_NE(said.find("Left behind: the text box " + caption + " \u201CCaption words\u201D printed on the picture " +
                        picture + " stays where it was; the picture was deleted without it"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(boxes[1]), std::string::npos) << said;
    EXPECT_EQ(said.find("to be read") != std::string::npos, c.unreadable) << said;
    if (c.unreadable) {
      EXPECT_NE(said.find("the text box " + caption), std::string::npos) << said;
    }
    std::remove(in.c_str());
  }
}

// A rule the file paints under "0.1 0 0 0.1 cm" with "[60 40] 30 d" and
// "20 w": on the page, dashes 6 long with gaps of 4, starting 3 into the
// pattern, 2 wide. Moved, pushed down by a growing box above it or given a
// new width, it keeps that pattern on the page, and its width is the one
// set, in points as the page measures them (Set Stroke Width 4 drew a pen
// 0.4 wide, and Get Stroke Widths said 20 for the 2 shown).
TEST_F(ServerTest, AScaledDashedRuleKeepsItsDashesAndTakesItsWidthInPagePoints) {
  const std::string content =
      "q 0.1 0 0 0.1 0 0 cm [60 40] 30 d 20 w 0 0 0 RG 200 1000 m 1800 1000 l S Q\n"
      "BT /F1 10 Tf 20 150 Td (A line of words above the rule here) Tj ET";
  const std::string pdf = OnePage(content, "/Font << /F1 5 0 R >>",
                                  HelveticaFont());
  const std::string in = WriteTemp("dashed_rule_in.pdf", pdf);
  const std::string out = WriteTemp("dashed_rule_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string oid = FirstOid(list[1], "Path");
  ASSERT_FALSE(oid.empty()) << listed.results;
  const std::string move = "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>1 0 0 1 7 -30</Matrix></Command>";
  const std::string width = "<Command Name=\"Set Stroke Width\"><OID>" + oid + "</OID><Width>4</Width></Command>";
  const std::string grow =
      "<Command Name=\"Replace Text\"><Replace><From><Text>words</Text></From><To><Text>words and many more words "
      "that make the line run over into two and three lines and then some more lines of words until it reaches "
      "the rule below it on the page</Text></To></Replace></Command>";
  struct Case {
    const char* name;
    std::string commands;
    int start;        // where the rule starts on the page
    bool pushed;      // moved down by the box above, by how much the box says
    int row;          // its middle (page y) when not pushed
    int thickness;    // rows of its pen
    const char* said; // Get Stroke Widths after the edit
  };
  const Case cases[] = {
      {"as read", "", 20, false, 100, 2, "2"},
      {"moved", move, 27, false, 70, 2, "2"},
      {"given a width", width, 20, false, 100, 4, "4"},
      {"moved and given a width", move + width, 27, false, 70, 4, "4"},
      {"pushed down by the box above", grow, 20, true, 0, 2, "2"},
  };
  for (const Case& c : cases) {
    const std::string widths = "<Command Name=\"Get Stroke Widths\"><OID>" + oid + "</OID></Command>";
    const auto [run, root, r] = RunParsed(Commands(edit + c.commands + widths + "<Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << c.name;
    ASSERT_GE(r.size(), 4u) << run.results;
    for (size_t i = 1; i < r.size(); ++i) {
      // The box of one line that grew names the rule it pushed down.
      if (c.pushed && i == 2) {
        EXPECT_EQ(Statuses(r[i]), std::vector<std::string>{"Warning:15"}) << run.results;
        EXPECT_EQ(ChildText(r[i], "Detail").rfind("Moved: 1 drawn shape below the text box at 20, 157 on page 1 "
                                                  "moved down by ",
                                                  0),
                  0u)
            << run.results;
        continue;
      }
      EXPECT_EQ(Statuses(r[i]), std::vector<std::string>{"OK"}) << c.name << run.results;
    }
    std::string said = ChildText(r[r.size() - 2], "StrokeWidth");
    while (!said.empty() && said.back() == ' ') said.pop_back();
    EXPECT_EQ(said, c.said) << c.name;
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(page.Inside(199, 199)) << c.name;
    auto dark = [&](int x, int y) {
      const unsigned v = page.RGB(x, y);
      return ((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF)) < 3 * 128;
    };
    // The rows the rule's pen covers, read down the middle of its second
    // dash (6 to 9 points along it): the lowest ink there, as all the text
    // stands above the rule.
    const int across = c.start + 7;
    std::vector<int> rows;
    int y = 199;
    while (y >= 0 && !dark(across, y)) --y;
    for (; y >= 0 && dark(across, y); --y) rows.insert(rows.begin(), y);
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(int(rows.size()), c.thickness) << c.name;
    EXPECT_EQ(rows.back() - rows.front() + 1, int(rows.size())) << c.name;
    y = rows[rows.size() / 2];
    if (c.pushed) {
      EXPECT_GT(y, 200 - 100 + 2) << c.name;  // lower on the page than it was
    } else {
      EXPECT_NEAR(y, 200 - c.row, 1) << c.name;
    }
    // Along the rule: a pixel is inked when its middle falls on a dash.
    int wrong = 0;
    std::string seen;
    for (int x = c.start; x < c.start + 160; ++x) {
      const bool on = (x - c.start + 3) % 10 < 6;
      wrong += on != dark(x, y);
      seen += dark(x, y) ? '#' : '.';
    }
    EXPECT_EQ(wrong, 0) << c.name << "\n" << seen;
    EXPECT_FALSE(dark(c.start - 2, y) || dark(c.start + 162, y)) << c.name;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two overlapping squares, red under blue. A square hidden is left out of
// the file a save writes, so its OID names nothing after the save: it
// must not name the blue square, which stands over the same place, and
// a "DeleteObject" of it says so and deletes nothing, where it answered OK
// and took the blue square away.
// A rule moved by "TransformOID" from the foot of the page to just right
// of a line of words, through their middle: a level one six points thick,
// or a column rule (upright, half a point wide, shorter than the words).
// Its box keeps the stroke's thickness at the new place (it was the line
// of its points alone, no box the check of the words could meet), and a
// word made longer, run across it, is told. A rule left where it lies, or
// one moved beyond where the longer line reaches, is not crossed.
TEST_F(ServerTest, ARuleMovedBesideALineKeepsItsThicknessAndALineRunAcrossItSaysSo) {
  const std::string level = "0 0 0 RG 6 w 100 20 m 180 20 l S\n", column = "0 0 0 RG 0.5 w 150 20 m 150 28 l S\n";
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><From><Text>cat</Text></From><To><Text>elephant and its calf"
      "</Text></To></Replace></Command>";
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const struct {
    const char* what;
    std::string rule;
    const char* matrix;  // null: not moved
    XQRect box;          // its box after the move
    bool crossed;
  } cases[] = {
      {"level rule through the words' middle", level, "1 0 0 1 0 83", {106, 100, 100, 180}, true},
      {"level rule past the line's reach", level, "1 0 0 1 80 83", {106, 180, 100, 260}, false},
      {"level rule not moved", level, nullptr, {23, 97, 17, 183}, false},
      // At least half a point each side of a hairline's middle, as a box of a stroke is.
      {"column rule through the words", column, "1 0 0 1 -30 79", {107, 119.5f, 99, 120.5f}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf =
        OnePage("BT /F1 10 Tf 20 100 Td (The cat sat) Tj ET\n" + c.rule, "/Font << /F1 5 0 R >>",
                HelveticaFont());
    const std::string in = WriteTemp("moved_rule.pdf", pdf);
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string oid = FirstOid(list[1], "Path");
    ASSERT_FALSE(oid.empty()) << listed.results;
    const std::string move = c.matrix ? "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" +
                                            c.matrix + "</Matrix></Command>"
                                      : std::string();
    const std::string dump = "<Command Name=\"DumpObjectBBox\"><OID>" + oid + "</OID></Command>";
    const auto [run, root, r] = RunParsed(Commands(edit + move + dump + replace, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), c.matrix ? 5u : 4u) << run.results;
    ezxml_t box = ezxml_child(ezxml_child(r[r.size() - 2], "Object"), "BBox");
    ASSERT_NE(box, nullptr) << run.results;
    EXPECT_NEAR(std::strtof(ChildText(box, "Top").c_str(), nullptr), c.box.top, 0.05) << run.results;
    EXPECT_NEAR(std::strtof(ChildText(box, "Left").c_str(), nullptr), c.box.left, 0.05) << run.results;
    EXPECT_NEAR(std::strtof(ChildText(box, "Bottom").c_str(), nullptr), c.box.bottom, 0.05) << run.results;
    EXPECT_NEAR(std::strtof(ChildText(box, "Right").c_str(), nullptr), c.box.right, 0.05) << run.results;
    const std::vector<std::string> over = DetailsStartingWith(r.back(), {"Printed over: "});
    EXPECT_EQ(over.size(), c.crossed ? 1u : 0u) << run.results;
  }
}

TEST_F(ServerTest, AnOidHiddenBeforeASaveNamesNoOtherObjectAfterIt) {
  const std::string pdf =
      OnePage("1 0 0 rg 20 20 100 100 re f 0 0 1 rg 40 40 100 100 re f", "", "");
  const std::string in = WriteTemp("hidden_save_in.pdf", pdf);
  const std::string saved = WriteTemp("hidden_save_mid.pdf", "");
  const std::string out = WriteTemp("hidden_save_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> oids = ObjectOids(list[1], nullptr);
  ASSERT_EQ(oids.size(), 2u) << listed.results;
  const struct {
    const char* name;
    std::string hidden, deleted;
    const char* status;
    bool red, blue;  // shown in the saved file, each where only it stands
  } cases[] = {
      {"the hidden one deleted", oids[0], oids[0], "Warning:3", false, true},
      {"the other one deleted", oids[0], oids[1], "OK", false, false},
      {"nothing hidden, the first deleted", "", oids[0], "OK", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hide =
        c.hidden.empty() ? std::string() : "<Command Name=\"HideOID\"><OID>" + c.hidden + "</OID></Command>";
    const auto [run, root, r] = RunParsed(Commands(edit + hide + "<Command Name=\"SavePDF\"><File>" + saved +
                                                       "</File></Command><Command Name=\"DeleteObject\"><OID>" + c.deleted +
                                                       "</OID></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    const size_t deleted = c.hidden.empty() ? 3 : 4;
    ASSERT_EQ(r.size(), deleted + 2) << run.results;
    EXPECT_EQ(Statuses(r[deleted]), std::vector<std::string>{c.status}) << run.results;
    if (std::string(c.status) != "OK") {
      EXPECT_NE(ChildText(r[deleted], "Detail").find(c.deleted + " (from before a save)"), std::string::npos)
          << run.results;
    }
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(199, 199));
    // Rows run down from the page's top: (30, 30) only the red square
    // covers, (130, 130) only the blue one.
    EXPECT_EQ(after.RGB(30, 169) != 0xFFFFFF, c.red);
    EXPECT_EQ(after.RGB(130, 69) != 0xFFFFFF, c.blue);
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A page drawing a form that holds a text box, a black square and a black
// picture. Each edit of an object inside the form is saved: before, the
// save wrote only the objects standing on the page itself, dropped the
// change of a colour or place inside the form and said OK.
TEST_F(ServerTest, AnEditInsideAFormIsSaved) {
  const std::string form =
      "BT /F1 12 Tf 20 100 Td (Inside words) Tj ET\n"
      "0 g 20 150 40 40 re f\n"
      "q 30 0 0 30 120 60 cm /Im1 Do Q\n";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
       Stream("BT /F1 12 Tf 20 20 Td (Outside) Tj ET\n/Fm1 Do\n"),
       HelveticaFont(),
       Stream(form, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                    "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 7 0 R >> >>"),
       Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8")});
  const std::string in = WriteTemp("form_edit_in.pdf", pdf);
  const std::string out = WriteTemp("form_edit_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  std::map<std::string, std::string> oids = OidsAfterForm(list[1]);
  const std::string path = oids["Path"], image = oids["Image"], box = oids["Group Text"];
  ASSERT_FALSE(path.empty() || image.empty() || box.empty()) << listed.results;
  const std::string first_word = "OID=\"" + box + "\" Pos=\"0\" GlyphCount=\"6\"";
  // Points up the page; the square spans 20..60 by 150..190, the picture
  // 120..150 by 60..90 and the text's line stands at 100.
  struct Spot {
    int x, y;
    unsigned rgb;
  };
  const struct {
    const char* name;
    std::string command;
    std::vector<Spot> spots;
    std::vector<std::string> words;
  } cases[] = {
      {"a fill colour", "<Command Name=\"Set Colour\"><OID>" + path + "</OID><F><RGB>1 0 0 0</RGB></F></Command>",
       {{40, 170, 0xFF0000}, {135, 75, 0x000000}}, {"Inside", "words", "Outside"}},
      {"a moved square",
       "<Command Name=\"TransformOID\"><OID>" + path + "</OID><Matrix>1 0 0 1 100 -30</Matrix></Command>",
       {{40, 170, 0xFFFFFF}, {140, 140, 0x000000}}, {"Inside", "words", "Outside"}},
      {"a moved picture",
       "<Command Name=\"TransformOID\"><OID>" + image + "</OID><Matrix>1 0 0 1 0 -50</Matrix></Command>",
       {{135, 75, 0xFFFFFF}, {135, 25, 0x000000}, {40, 170, 0x000000}}, {"Inside", "words", "Outside"}},
      {"a deleted square", "<Command Name=\"DeleteObject\"><OID>" + path + "</OID></Command>",
       {{40, 170, 0xFFFFFF}, {135, 75, 0x000000}}, {"Inside", "words", "Outside"}},
      {"replaced text",
       "<Command Name=\"Replace Text\"><Replace><From><Text>Inside</Text></From><To><Text>Within</Text></To>"
       "</Replace></Command>",
       {{40, 170, 0x000000}}, {"Within", "words", "Outside"}},
      {"a text colour", "<Command Name=\"Set Text Colour\" " + first_word + "><F><RGB>1 0 0 0</RGB></F></Command>",
       {{40, 170, 0x000000}}, {"Inside", "words", "Outside"}},
      {"a font size", "<Command Name=\"Set Font Size\" " + first_word + "><FontSize>24</FontSize></Command>",
       {{40, 170, 0x000000}}, {"Inside", "words", "Outside"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    if (std::string(c.name) == "replaced text") {
      EXPECT_EQ(ChildText(r[2], "Replaced"), "1") << run.results;
    }
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(199, 199));
    // Rows run down from the page's top.
    for (const Spot& s : c.spots) {
      EXPECT_TRUE(after.Near(s.x, 200 - s.y, s.rgb, 8)) << s.x << ", " << s.y;
    }
    // The text's line: red under the colour; under the size its top stays
    // and its letters reach down below where its 12-point ones ended.
    int red = 0, tall = 0;
    for (int y = 200 - 112; y < 200 - 84; ++y) {
      for (int x = 20; x < 70; ++x) {
        red += after.IsNear(x, y, 0xFF0000, 60);
        tall += y > 200 - 93 && !after.IsNear(x, y, 0xFFFFFF, 60);
      }
    }
    EXPECT_EQ(red > 20, std::string(c.name) == "a text colour") << red;
    EXPECT_EQ(tall > 20, std::string(c.name) == "a font size") << tall;
    if (!test::ToolAvailable("pdftotext")) continue;
    std::vector<std::string> words;
    for (const test::LayoutLine& l : test::PdfToTextLines(out, 1)) {
      for (const test::Box& w : l.words) words.push_back(w.text);
    }
    EXPECT_EQ(words, c.words);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Four lines of a text box, and transforms of it that do not scale its
// text. One that leaves the box too small for its lines cuts the last of
// them out of the saved page, where it said OK; the lines lost are said.
TEST_F(ServerTest, ATransformThatLeavesABoxTooSmallForItsTextSaysSo) {
  const std::string content =
      "BT /F1 7 Tf 9 TL 20 150 Td (Lines of words that fill a box and run on) Tj T* "
      "(for a while so that the box has text to lose) Tj T* (when it is made smaller than the text needs) Tj T* "
      "(and the last words are cut away unseen) Tj ET";
  const std::string pdf = OnePage(content, "/Font << /F1 5 0 R >>",
                                  HelveticaFont());
  const std::string in = WriteTemp("shrunk_box_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string oid = FirstOid(list[1], "Group");
  ASSERT_FALSE(oid.empty()) << listed.results;
  const std::string sel = "<OID>" + oid + "</OID>";
  const struct {
    const char* name;
    std::string command;
    const char* status;
  } cases[] = {
      {"fitted into a smaller rectangle",
       "<Command Name=\"TransformToRect\">" + sel +
           "<Rect><Left>20</Left><Bottom>100</Bottom><Right>100</Right><Top>130</Top></Rect></Command>",
       "Warning:1"},
      {"scaled to half, its text not", "<Command Name=\"TransformOID\">" + sel +
                                           "<Matrix>0.5 0 0 0.5 0 0</Matrix><ScaleText>false</ScaleText></Command>",
       "Warning:1"},
      {"scaled to half with its text", "<Command Name=\"TransformOID\">" + sel +
                                           "<Matrix>0.5 0 0 0.5 0 0</Matrix></Command>",
       "OK"},
      {"moved", "<Command Name=\"TransformOID\">" + sel + "<Matrix>1 0 0 1 5 -20</Matrix></Command>", "OK"},
      {"fitted into a rectangle as large", "<Command Name=\"TransformToRect\">" + sel +
                                              "<Rect><Left>10</Left><Bottom>90</Bottom><Right>190</Right><Top>160</Top>"
                                              "</Rect></Command>",
       "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    if (std::string(c.status) != "OK") {
      EXPECT_NE(ChildText(r[2], "Detail").find("of the text box " + oid + " on page 1 do not fit"), std::string::npos)
          << run.results;
    }
  }
  std::remove(in.c_str());
}

// A text line, then a red square under a blue one. The blue one sent to
// the back passes the red one and stops at the text, which it cannot pass:
// the move it made stands and is saved, so the result warns with the
// reason, where it said Error of a page it had changed.
TEST_F(ServerTest, AStackMoveStoppedPartWaySaysWhatItDid) {
  const std::string content =
      "BT /F1 10 Tf 20 180 Td (Words above) Tj ET 1 0 0 rg 20 20 80 80 re f 0 0 1 rg 60 60 80 80 re f";
  const std::string pdf = OnePage(content, "/Font << /F1 5 0 R >>",
                                  HelveticaFont());
  const std::string in = WriteTemp("stack_in.pdf", pdf);
  const std::string out = WriteTemp("stack_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> paths = ObjectOids(list[1], "Path");
  ASSERT_EQ(paths.size(), 2u) << listed.results;
  const struct {
    const char* name;
    std::string command;
    const char* status;
    unsigned overlap;  // the colour where the squares overlap, saved
  } cases[] = {
      {"blue sent to the back", "<Command Name=\"SendToBack\" OID=\"" + paths[1] + "\"/>", "Warning:26", 0xFF0000},
      {"blue sent backward", "<Command Name=\"SendBackward\" OID=\"" + paths[1] + "\"/>", "OK", 0xFF0000},
      {"red sent to the front", "<Command Name=\"SendToFront\" OID=\"" + paths[0] + "\"/>", "OK", 0xFF0000},
      {"red, next to the text, sent to the back", "<Command Name=\"SendToBack\" OID=\"" + paths[0] + "\"/>", "Error:26", 0x0000FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    if (std::string(c.status) == "Warning:26") {
      EXPECT_NE(ChildText(r[2], "Detail").find("part of the way"), std::string::npos) << run.results;
      EXPECT_TRUE(ezxml_child(r[2], "BBox")) << run.results;
    }
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(199, 199));
    // (80, 80) on the page is row 120.
    EXPECT_EQ(after.RGB(80, 120), c.overlap);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A picture takes no colour and no pen width: asked alone it is refused,
// where OK was said of a page left as it was; asked with a square, the
// square changes and the picture is named. A clip path asked to come
// forward past the square is refused with its own reason, where it was
// told only paths and pictures could change places.
TEST_F(ServerTest, WhatAPictureOrAClipCannotTakeIsRefusedWithItsReason) {
  const std::string content = "q 10 10 180 180 re W n 0 0 1 rg 20 20 40 40 re f Q q 40 0 0 40 120 20 cm /Im1 Do Q";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R "
       ">> >> >>",
       Stream(content),
       Stream(std::string("\x00\xFF\x00\xFF", 4),
              "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8")});
  const std::string in = WriteTemp("no_colour_in.pdf", pdf);
  const std::string out = WriteTemp("no_colour_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> paths = ObjectOids(list[1], "Path");
  const std::string image = FirstOid(list[1], "Image");
  // The clip, then the square.
  ASSERT_EQ(paths.size(), 2u) << listed.results;
  ASSERT_FALSE(image.empty()) << listed.results;
  const std::string &clip = paths[0], &square = paths[1];
  const auto colour = [](const std::string& oids) {
    return "<Command Name=\"Set Colour\"><OID>" + oids + "</OID><F><RGB>1 0 0 0</RGB></F></Command>";
  };
  const auto width = [](const std::string& oids) {
    return "<Command Name=\"Set Stroke Width\"><OID>" + oids + "</OID><Width>3</Width></Command>";
  };
  const std::string picture_colour = "The picture " + image + " takes no colour: drawn from its own samples, it was left as it was";
  const std::string picture_width =
      "The picture " + image + " takes no stroke width: drawn from its own samples, it was left as it was";
  const struct {
    const char* name;
    std::string command;
    const char* status;
    std::string said;    // the detail, all or in part
    unsigned square_rgb;  // the square's middle, saved
  } cases[] = {
      {"colour of the picture", colour(image), "Error:26", picture_colour, 0x0000FF},
      {"colour of the picture and the square", colour(image + " " + square), "Warning:26", picture_colour, 0xFF0000},
      {"colour of the square", colour(square), "OK", "", 0xFF0000},
      {"width of the picture", width(image), "Error:26", picture_width, 0x0000FF},
      {"width of the picture and the square", width(square + " " + image), "Warning:26", picture_width, 0x0000FF},
      {"the clip brought forward", "<Command Name=\"BringForward\" OID=\"" + clip + "\"/>", "Error:26",
       "the one drawn first paints nothing (a clip or a guide), and a clip stays before what it clips", 0x0000FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] =
        RunParsed(Commands(edit + c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    if (!c.said.empty()) {
      EXPECT_NE(ChildText(r[2], "Detail").find(c.said), std::string::npos) << run.results;
    }
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(199, 199));
    // (40, 40) on the page is row 160; the picture's dark corner stays dark.
    EXPECT_EQ(after.RGB(40, 160), c.square_rgb);
    EXPECT_EQ(after.RGB(125, 175), 0x000000u);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A square, a picture and a line of text on a 200 x 200 page. A transform
// that takes one past the page's edge said OK of an object the saved page
// no longer shows; the result names it and says how much is lost. An OID
// of the list that names no object moved nothing, and is named too.
TEST_F(ServerTest, ATransformThatTakesAnObjectOffThePageSaysSo) {
  const std::string content =
      "0 0 1 rg 20 20 40 40 re f q 40 0 0 40 120 20 cm /Im1 Do Q BT /F1 10 Tf 20 150 Td (Words on the page) Tj ET";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R "
       ">> /Font << /F1 6 0 R >> >> >>",
       Stream(content),
       Stream(std::string("\x00\xFF\x00\xFF", 4),
              "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"),
       HelveticaFont()});
  const std::string in = WriteTemp("off_page_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string path = FirstOid(list[1], "Path"), image = FirstOid(list[1], "Image"),
                    text = FirstOid(list[1], "Group");
  ASSERT_FALSE(path.empty() || image.empty() || text.empty()) << listed.results;
  auto move = [](const std::string& oid, const char* matrix) {
    return "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" + matrix + "</Matrix></Command>";
  };
  const struct {
    const char* name;
    std::string command;
    const char* status;
    std::string said;  // in the warning
  } cases[] = {
      {"square moved within the page", move(path, "1 0 0 1 100 100"), "OK", ""},
      {"square moved half off the page", move(path, "1 0 0 1 160 0"), "Warning:1",
       "the Path " + path + " reaches 20 points past the edge of page 1"},
      {"picture moved wholly off the page", move(image, "1 0 0 1 0 -300"), "Warning:1",
       "the Image " + image + " lies outside page 1 and is not shown"},
      {"text moved off the page", move(text, "1 0 0 1 300 0"), "Warning:1",
       "the text box " + text + " lies outside page 1"},
      {"square moved with an OID that names nothing", move(path + " A-ZZZZ", "1 0 0 1 10 10"), "Warning:3",
       "No object of the page has OID A-ZZZZ; nothing was moved for it"},
      {"square fitted with an OID that names nothing",
       "<Command Name=\"TransformToRect\"><OID>" + path +
           " A-ZZZZ</OID><Rect><Left>30</Left><Bottom>30</Bottom><Right>60</Right><Top>60</Top></Rect></Command>",
       "Warning:3", "No object of the page has OID A-ZZZZ"},
      {"square fitted into a rectangle past the edge",
       "<Command Name=\"TransformToRect\"><OID>" + path +
           "</OID><Rect><Left>180</Left><Bottom>20</Bottom><Right>220</Right><Top>60</Top></Rect></Command>",
       "Warning:1", "the Path " + path + " reaches 20 points past the edge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    if (!c.said.empty()) {
      EXPECT_NE(ChildText(r[2], "Detail").find(c.said), std::string::npos) << run.results;
    }
  }
  std::remove(in.c_str());
}

// Two lines of Helvetica 10 on a 200 x 200 page cropped to its top 170
// points: "Words of the first box" at (20, 150) and "Other words far
// below" at (20, 60); painted after them a blue square (120, 100, 30 x 20),
// a rule from (10, 100) to (90, 100) and a picture (150, 140, 30 x 30); a
// text field's widget over (20, 80) to (120, 96).
// A box moved onto the other's line printed over it, both unreadable, and
// so did a box fitted there or moved onto the field; a square, a picture
// or a rule moved over a line hid it or struck it through: each said OK.
// The answer now names the moved box and the text or field it prints
// over, or the line covered and what moved over it. A move into empty room, or within the box's own place, or
// of both boxes together, says OK still; a box moved past the crop box
// says so.
TEST_F(ServerTest, AnObjectMovedOntoOtherTextSaysWhatItPrintsOverOrHides) {
  const std::string content =
      "BT /F1 10 Tf 20 150 Td (Words of the first box) Tj ET BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET "
      "0 0 1 rg 120 100 30 20 re f 0 0 0 RG 1 w 10 100 m 90 100 l S q 30 0 0 30 150 140 cm /Im1 Do Q";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /CropBox [0 30 200 200] /Contents 4 0 R "
       "/Annots [7 0 R] /Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
       Stream(content),
       Stream(std::string("\x00\x40\x80\xC0", 4),
              "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"),
       HelveticaFont(), "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Surname) /Rect [20 80 120 96] /F 4 >>"});
  const std::string in = WriteTemp("moved_over_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> boxes = test::TextBoxOids(list[1]), paths = ObjectOids(list[1], "Path");
  const std::string image = FirstOid(list[1], "Image");
  ASSERT_EQ(boxes.size(), 2u) << listed.results;
  ASSERT_EQ(paths.size(), 2u) << listed.results;
  ASSERT_FALSE(image.empty()) << listed.results;
  const std::string& first = boxes[0];
  const std::string& other = boxes[1];
  const std::string& square = paths[0];
  const std::string& rule = paths[1];
  auto move = [](const std::string& oid, const char* matrix) {
    return "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" + matrix + "</Matrix></Command>";
  };
  const std::string printed = "Printed over: the text box " + first +
                              " moved on page 1 prints over other text: paragraph “Words of the first box” prints "
                              "over the text “Other words far below” of the text box at 20, 67";
  const std::string under = "Hidden: 1 line of the text box " + other + " on page 1 is now under the ";
  const struct {
    const char* name;
    std::string command;
    std::vector<std::string> statuses;
    std::string said;  // in the warnings
  } cases[] = {
      {"a box moved onto the other's line", move(first, "1 0 0 1 0 -90"), {"Warning:1"}, printed},
      {"a box moved half a line onto it", move(first, "1 0 0 1 0 -84"), {"Warning:1"}, printed},
      {"a box fitted onto it",
       "<Command Name=\"TransformToRect\"><OID>" + first +
           "</OID><Rect><Left>20</Left><Bottom>57</Bottom><Right>180</Right><Top>67.18</Top></Rect></Command>",
       {"Warning:1"}, printed},
      {"a box moved onto the field", move(first, "1 0 0 1 0 -65"), {"Warning:1"},
       "Printed over: the text box " + first +
           " moved on page 1 prints over a form field: paragraph “Words of the first box” prints over the form field "
           "“Surname”"},
      {"a box moved into empty room", move(first, "1 0 0 1 0 -40"), {"OK"}, ""},
      {"a box moved a little within its own place", move(first, "1 0 0 1 2 -3"), {"OK"}, ""},
      {"both boxes moved together", move(first + " " + other, "1 0 0 1 0 -20"), {"OK"}, ""},
      {"the square moved over the other line", move(square, "1 0 0 1 -90 -50"), {"Warning:15"},
       under + "Path " + square + ", moved over it"},
      {"the picture moved onto it", move(image, "1 0 0 1 -140 -85"), {"Warning:15"},
       under + "Image " + image + ", moved over it"},
      {"the picture moved into empty room", move(image, "1 0 0 1 -140 -50"), {"OK"}, ""},
      {"the rule moved across it", move(rule, "1 0 0 1 0 -38"), {"Warning:15"},
       "Printed over: 1 line of the text box " + other + " on page 1 is now crossed by the Path " + rule +
           ", moved onto it"},
      {"the rule moved into empty room", move(rule, "1 0 0 1 0 -20"), {"OK"}, ""},
      {"a box moved under the square", move(other, "1 0 0 1 80 50"), {"Warning:15"},
       "Hidden: 1 line of the text box " + other + " on page 1 is set under a fill, picture or ornament"},
      {"a box moved below the crop box", move(other, "1 0 0 1 0 -40"), {"Warning:1"},
       "Off page: the text box " + other + " lies outside page 1 and is not shown"},
      {"a box moved partly past the crop box", move(other, "1 0 0 1 0 -29"), {"Warning:1"},
       "Off page: the text box " + other + " reaches "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), c.statuses) << run.results;
    if (!c.said.empty()) {
      EXPECT_NE(run.results.find(c.said), std::string::npos) << run.results;
    }
  }
  std::remove(in.c_str());
}

// White words on a dark band painted under them, and a line below. The
// band moved away left the words white on the white page, unseen, with
// OK; the answer names them and the band. Moved with the words, or a hair
// aside, it still holds them, and OK is said.
TEST_F(ServerTest, ADarkBandMovedFromUnderLightWordsSaysTheyNoLongerShow) {
  const std::string content =
      "0.1 0.1 0.4 rg 10 140 180 20 re f 1 g BT /F1 10 Tf 20 147 Td (White words on a band) Tj ET "
      "0 g BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET";
  const std::string in = WriteTemp("band_in.pdf", OnePage(content, "/Font << /F1 5 0 R >>", HelveticaFont()));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string band = FirstOid(list[1], "Path"), words = FirstOid(list[1], "Group");
  ASSERT_FALSE(band.empty() || words.empty()) << listed.results;
  const struct {
    const char* name;
    std::string oids;
    const char* matrix;
    bool hidden;
  } cases[] = {
      {"the band moved away", band, "1 0 0 1 0 -30", true},
      {"the band moved a hair aside", band, "1 0 0 1 3 1", false},
      {"the band moved with the words", band + " " + words, "1 0 0 1 0 -30", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"TransformOID\"><OID>" + c.oids + "</OID><Matrix>" + c.matrix + "</Matrix></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.hidden ? "Warning:15" : "OK"}) << run.results;
    if (c.hidden) {
      EXPECT_NE(ChildText(r[2], "Detail")
                    .find("Hidden: \"White words on a band\" of the text box " + words +
                          " on page 1, set in a light colour, no longer shows: the Path " + band +
                          " it stood on moved away"),
                std::string::npos)
          << run.results;
    }
  }
  std::remove(in.c_str());
}

// Black words "Other words far below" at (20, 60) on a 200 x 200 page,
// painted after three pictures that stand clear of them: a black one
// (130, 140, 40 x 30), a white one (20, 140) and a red one (70, 140), and a
// black one already under the line's end (100, 55, 30 x 20). The black
// picture moved under the words left them black on black, unseen, with
// OK, as a picture painted before text was passed over as its ground.
// The answer names the line and the picture; white or red under the
// words, or the black picture that stood under them moved along under
// them, leave them shown: OK. The words moved onto the black picture are
// lost on it alike, and said; moved with the picture under their end, or a
// little along it, they stand on it as before: OK. So do two pictures
// whose samples cannot be read (a damaged stream; one that claims ten
// billion samples), at (10, 100) and (60, 100), moved under them: their
// colours are not known, and nothing breaks.
TEST_F(ServerTest, APictureMovedUnderTextOfItsOwnColourSaysTheTextIsNotShown) {
  const std::string content =
      "q 40 0 0 30 130 140 cm /Im1 Do Q q 40 0 0 30 20 140 cm /Im2 Do Q q 40 0 0 30 70 140 cm /Im3 Do Q "
      "q 30 0 0 20 100 55 cm /Im1 Do Q q 40 0 0 30 10 100 cm /Im4 Do Q q 40 0 0 30 60 100 cm /Im5 Do Q "
      "0 g BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET";
  auto picture = [](const std::string& samples, const char* space) {
    return Stream(samples, std::string("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace ") + space +
                               " /BitsPerComponent 8");
  };
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R /Im3 7 0 R /Im4 9 0 R /Im5 10 0 R >> "
       "/Font << /F1 8 0 R >> >> >>",
       Stream(content), picture(std::string(1, '\0'), "/DeviceGray"), picture("\xFF", "/DeviceGray"),
       picture("\xFF\x00\x00", "/DeviceRGB"), HelveticaFont(),
       Stream("not deflated at all", "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8 /Filter /FlateDecode"),
       Stream(std::string(16, '\0'), "/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8")});
  const std::string in = WriteTemp("picture_under_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> pictures = ObjectOids(list[1], "Image");
  const std::string words = FirstOid(list[1], "Group");
  ASSERT_EQ(pictures.size(), 6u) << listed.results;
  ASSERT_FALSE(words.empty()) << listed.results;
  auto move = [](const std::string& oid, const char* matrix) {
    return "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" + matrix + "</Matrix></Command>";
  };
  const std::string on_picture = "Hidden: 1 line of the text box " + words + " on page 1 is now set on the Image " +
                                 pictures[0] +
                                 ", moved under it, in about its own colour, and is not shown: “Other words far below”";
  const struct {
    const char* name;
    std::string command;
    bool hidden;
    std::string said = "";  // the warning, if not on_picture
  } cases[] = {
      {"the black picture moved under the words", move(pictures[0], "1 0 0 1 -100 -85"), true},
      {"the words moved onto the black picture", move(words, "1 0 0 1 70 85"), true,
       "Hidden: 1 line of the text box " + words + " moved on page 1 is now set on the Image " + pictures[0] +
           ", in about its own colour, and is not shown: “Other words far below”"},
      {"the words moved with the black picture under their end", move(words + " " + pictures[3], "1 0 0 1 0 20"),
       false},
      {"the words moved a little along the picture under their end", move(words, "1 0 0 1 -3 0"), false},
      {"the black picture fitted under them",
       "<Command Name=\"TransformToRect\"><OID>" + pictures[0] +
           "</OID><Rect><Left>15</Left><Bottom>55</Bottom><Right>75</Right><Top>72</Top></Rect></Command>",
       true},
      {"the white picture moved under them", move(pictures[1], "1 0 0 1 10 -85"), false},
      {"the red picture moved under them", move(pictures[2], "1 0 0 1 -40 -85"), false},
      {"the black picture moved into empty room", move(pictures[0], "1 0 0 1 -100 -50"), false},
      {"the black picture under them moved along under them", move(pictures[3], "1 0 0 1 -3 0"), false},
      {"a damaged picture moved under them", move(pictures[4], "1 0 0 1 0 -45"), false},
      {"a picture too large to read moved under them", move(pictures[5], "1 0 0 1 0 -45"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (!c.hidden) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
    EXPECT_EQ(ChildText(r[2], "Detail"), c.said.empty() ? on_picture : c.said) << run.results;
  }
  std::remove(in.c_str());
  // A form that draws the black picture, moved under them, is named.
  const std::string form_pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /XObject << /Fm1 5 0 R >> /Font << /F1 7 0 R >> >> >>",
       Stream("q 1 0 0 1 150 100 cm /Fm1 Do Q 0 g BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET"),
       Stream("q 40 0 0 30 0 0 cm /Im1 Do Q",
              "/Type /XObject /Subtype /Form /BBox [0 0 40 30] /Resources << /XObject << /Im1 6 0 R >> >>"),
       picture(std::string(1, '\0'), "/DeviceGray"), HelveticaFont()});
  const std::string form_in = WriteTemp("picture_form_under_in.pdf", form_pdf);
  const auto [form_listed, form_root, form_list] = RunParsed(Commands(edit, form_in));
  ASSERT_EQ(form_list.size(), 2u) << form_listed.results;
  const std::string form = FirstOid(form_list[1], "Group");
  const std::vector<std::string> form_words = test::TextBoxOids(form_list[1]);
  ASSERT_EQ(form_words.size(), 1u) << form_listed.results;
  ASSERT_NE(form, form_words[0]) << form_listed.results;
  const auto [run, root, r] = RunParsed(Commands(edit + move(form, "1 0 0 1 -130 -45"), form_in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail"), "Hidden: 1 line of the text box " + form_words[0] +
                                           " on page 1 is now set on the form " + form +
                                           ", moved under it, in about its own colour, and is not shown: “Other "
                                           "words far below”")
      << run.results;
  std::remove(form_in.c_str());
  // A black square painted before them, moved under them, is named the
  // same way: they are on it, not under it.
  const std::string square_in = WriteTemp(
      "square_under_in.pdf",
      OnePage("0 g 130 140 40 30 re f BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET", "/Font << /F1 5 0 R >>",
              HelveticaFont()));
  const auto [square_listed, square_root, square_list] = RunParsed(Commands(edit, square_in));
  ASSERT_EQ(square_list.size(), 2u) << square_listed.results;
  const std::string square = FirstOid(square_list[1], "Path");
  const std::vector<std::string> square_words = test::TextBoxOids(square_list[1]);
  ASSERT_FALSE(square.empty()) << square_listed.results;
  ASSERT_EQ(square_words.size(), 1u) << square_listed.results;
  const auto [moved, moved_root, m] = RunParsed(Commands(edit + move(square, "1 0 0 1 -100 -85"), square_in));
  ASSERT_EQ(m.size(), 3u) << moved.results;
  EXPECT_EQ(ChildText(m[2], "Detail"), "Hidden: 1 line of the text box " + square_words[0] +
                                           " on page 1 is now set on the Path " + square +
                                           ", moved under it, in about its own colour, and is not shown")
      << moved.results;
  std::remove(square_in.c_str());
}

// Red words "Other words far below" at (20, 60) on a 200 x 200 page,
// painted after three pictures clear of them, each 40 x 30: a mid blue one
// (114, 159, 207 of 255) at (130, 140), a light grey one at (20, 140) and a
// mid grey one (128 of 255) at (20, 100); two filled rectangles of 40 x
// 30, a mid blue one at (130, 20) and a light yellow one at (20, 20); and
// painted after the words a second blue picture at (130, 100). The blue
// picture moved under the words left them red on blue, of about one
// lightness (a luminance ratio of 1.44), with OK, as only a picture of
// about the text's own colour counted. The answer now names the line and
// the picture; the light grey one under them leaves them readable, OK;
// the mid grey one, and the blue rectangle, are named as the blue
// picture, the yellow rectangle leaves them readable. The words moved onto the blue
// picture are named alike; the blue picture painted after them, moved
// over them, hides them, said as such.
TEST_F(ServerTest, APictureMovedUnderTextTooLittleUnlikeItSaysTheTextIsHardToRead) {
  const std::string content =
      "q 40 0 0 30 130 140 cm /Im1 Do Q q 40 0 0 30 20 140 cm /Im2 Do Q q 40 0 0 30 20 100 cm /Im3 Do Q "
      "0.447 0.624 0.812 rg 130 20 40 30 re f 1 1 0.6 rg 20 20 40 30 re f 1 0 0 rg BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET q 40 0 0 30 130 100 cm /Im1 Do Q";
  auto picture = [](const std::string& samples, const char* space) {
    return Stream(samples, std::string("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace ") + space +
                               " /BitsPerComponent 8");
  };
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R /Im3 7 0 R >> /Font << /F1 8 0 R >> >> >>",
       Stream(content), picture("\x72\x9F\xCF", "/DeviceRGB"), picture("\xD0", "/DeviceGray"),
       picture("\x80", "/DeviceGray"), HelveticaFont()});
  const std::string in = WriteTemp("picture_faint_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> pictures = ObjectOids(list[1], "Image"), fills = ObjectOids(list[1], "Path");
  const std::string words = FirstOid(list[1], "Group");
  ASSERT_EQ(pictures.size(), 4u) << listed.results;
  ASSERT_EQ(fills.size(), 2u) << listed.results;
  ASSERT_FALSE(words.empty()) << listed.results;
  auto move = [](const std::string& oid, const char* matrix) {
    return "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" + matrix + "</Matrix></Command>";
  };
  auto faint_on = [&](const std::string& picture, const char* kind = "Image") {
    return "Hidden: 1 line of the text box " + words + " on page 1 is now set on the " + kind + " " + picture +
           ", moved under it, with too little contrast against it to be read: “Other words far below”";
  };
  const struct {
    const char* name;
    std::string command;
    std::string said;  // the one warning; none: OK
  } cases[] = {
      {"the blue picture moved under the words", move(pictures[0], "1 0 0 1 -100 -85"), faint_on(pictures[0])},
      {"the light grey picture moved under them", move(pictures[1], "1 0 0 1 10 -85"), ""},
      {"the mid grey picture moved under them", move(pictures[2], "1 0 0 1 10 -45"), faint_on(pictures[2])},
      {"the blue rectangle moved under them", move(fills[0], "1 0 0 1 -100 35"), faint_on(fills[0], "Path")},
      {"the light yellow rectangle moved under them", move(fills[1], "1 0 0 1 10 35"), ""},
      {"the words moved onto the blue picture", move(words, "1 0 0 1 70 85"),
       "Hidden: 1 line of the text box " + words + " moved on page 1 is now set on the Image " + pictures[0] +
           ", with too little contrast against it to be read: “Other words far below”"},
      {"the blue picture painted after them moved over them", move(pictures[3], "1 0 0 1 -100 -45"),
       "Hidden: 1 line of the text box " + words + " on page 1 is now under the Image " + pictures[3] +
           ", moved over it"},
      {"the blue picture moved into empty room", move(pictures[0], "1 0 0 1 -100 -50"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.said.empty() ? "OK" : "Warning:15"}) << run.results;
    if (!c.said.empty()) {
      EXPECT_EQ(ChildText(r[2], "Detail"), c.said) << run.results;
    }
  }
  std::remove(in.c_str());
}

// Black words moved onto a picture of white and mid blue (40, 90, 150)
// stripes, each stripe wider than a word: each point of it is 3.0 times
// as light as black or more, past the 1.5 a flat ground is held to, and
// the move answered OK; the stripes break the letters at their edges and
// the words are hard to read there, now named. A plain white picture
// leaves them readable, OK.
TEST_F(ServerTest, BlackWordsMovedOntoAStripedPictureAreNamedOntoAWhiteOneNot) {
  std::string striped, white;
  for (int k = 0; k < 8; ++k) {
    striped += k % 2 ? std::string("\xFF\xFF\xFF") : std::string("\x28\x5A\x96");
    white += "\xFF\xFF\xFF";
  }
  for (const bool stripes : {true, false}) {
    SCOPED_TRACE(stripes ? "striped" : "white");
    const std::string content =
        "q 280 0 0 60 10 10 cm /Im1 Do Q 0 g BT /F1 12 Tf 20 150 Td (Words over the picture now) Tj ET";
    const std::string in = WriteTemp(
        "striped_in.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                 "/Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
                 Stream(content),
                 Stream(stripes ? striped : white,
                        "/Type /XObject /Subtype /Image /Width 8 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8"),
                 HelveticaFont()}));
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string picture = FirstOid(list[1], "Image");
    const std::vector<std::string> boxes = test::TextBoxOids(list[1]);
    ASSERT_EQ(boxes.size(), 1u) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"TransformOID\"><OID>" + boxes[0] + "</OID><Matrix>1 0 0 1 0 -115</Matrix></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (!stripes) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
      EXPECT_EQ(ChildText(r[2], "Detail"), "Hidden: 1 line of the text box " + boxes[0] +
                                               " moved on page 1 is now set on the Image " + picture +
                                               ", with too little contrast against it to be read: "
                                               "\u201CWords over the picture now\u201D")
          << run.results;
    }
    std::remove(in.c_str());
  }
}

// Two lines of text at (24, 150) on a 300 x 200 page, in the colour
// `text`, above a ground painted before them (`ground`: a picture or a
// filled rectangle from (10, 10) to (290, 141), and maybe a panel over
// it). Set larger, the second line goes down onto the ground. Only the own
// colour of a ground that stays was asked, so light text grown onto a
// light picture answered OK; the text's colour is now compared with the
// ground's under it, as for a picture moved under text: light text on a
// light picture or rectangle is named, as is dark blue on dark blue; black
// on light and white on dark are not, nor black text on a white panel
// painted over a dark picture.
std::string GroundPdf(const std::string& ground, const char* text, const std::string& samples) {
  const std::string content = ground + " BT /F1 12 Tf " + text +
                              " rg 24 150 Td 14 TL (Words on a page) Tj T* (and a second line here) Tj ET";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                  "/Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
                  Stream(content),
                  Stream(samples, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8"),
                  HelveticaFont()});
}

TEST_F(ServerTest, TextGrownOntoAGroundThatStaysIsNamedWhereItIsTooLittleUnlikeIt) {
  const std::string picture = "q 280 0 0 131 10 10 cm /Im1 Do Q";
  const std::string light = "\xFF\xFF\xCC", dark = "\x1A\x1A\x4D";
  const struct {
    const char* name;
    std::string ground;
    const char* text;
    std::string samples;
    const char* said;  // how the line is said to be set, after "is now set on the <kind> <oid>"; null: OK
    const char* kind;
  } cases[] = {
      {"light text onto a light picture", picture, "0.85 0.85 0.6", light,
       ", with too little contrast against it to be read: “", "Image"},
      {"black text onto a light picture", picture, "0 0 0", light, nullptr, ""},
      {"white text onto a dark picture", picture, "1 1 1", dark, nullptr, ""},
      {"dark blue text onto a dark blue picture", picture, "0.1 0.1 0.3", dark,
       ", in about its own colour, and is not shown: “", "Image"},
      {"light text onto a light rectangle", "1 1 0.8 rg 10 10 280 131 re f", "0.85 0.85 0.6", light,
       ", with too little contrast against it to be read: “", "Path"},
      {"black text on a white panel over a dark picture", picture + " 1 g 10 10 280 180 re f", "0 0 0", dark, nullptr,
       ""},
  };
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("ground_grown_in.pdf", GroundPdf(c.ground, c.text, c.samples));
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::vector<std::string> boxes = test::TextBoxOids(list[1]);
    ASSERT_EQ(boxes.size(), 1u) << listed.results;
    const std::string ground = FirstOid(list[1], c.kind[0] ? c.kind : "Image");
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Set Font Size\" OID=\"" + boxes[0] +
                                                       "\" Pos=\"0\" GlyphCount=\"200\"><FontSize>16</FontSize></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    if (!c.said) {
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
    const std::string said = ChildText(r[2], "Detail");
    EXPECT_EQ(said.rfind("Hidden: 1 line of the text box " + boxes[0] + " on page 1 is now set on the " + c.kind + " " +
                             ground + c.said,
                         0),
              0u)
        << said;
  }
}

// A white panel over a dark picture holds black text: hidden, it leaves
// the text on the picture, of about its colour, where HideOID answered
// OK. Shown again, the text reads; the picture hidden and shown again
// under the hidden panel is named the same way. Light text moved onto a
// light rectangle that stays is named as on a picture.
TEST_F(ServerTest, HidingWhatTextStoodOnNamesTheTextLeftOnAPictureTooLittleUnlikeIt) {
  const std::string in = WriteTemp(
      "ground_hidden_in.pdf",
      GroundPdf("q 280 0 0 180 10 10 cm /Im1 Do Q 1 g 20 100 260 80 re f", "0 0 0", "\x1A\x1A\x4D"));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string picture = FirstOid(list[1], "Image"), panel = FirstOid(list[1], "Path");
  const std::vector<std::string> boxes = test::TextBoxOids(list[1]);
  ASSERT_EQ(boxes.size(), 1u) << listed.results;
  auto hide = [](const std::string& oid, bool value) {
    return "<Command Name=\"HideOID\"><OID>" + oid + "</OID><Value>" + (value ? "true" : "false") +
           "</Value></Command>";
  };
  const auto [run, root, r] = RunParsed(Commands(edit + hide(panel, true) + hide(panel, false) + hide(picture, true) +
                                                     hide(panel, true) + hide(picture, false),
                                                 in));
  ASSERT_EQ(r.size(), 7u) << run.results;
  const std::string lost = "Hidden: 2 lines of the text box " + boxes[0] + " on page 1 are now set on the Image " +
                           picture + ", in about their own colour, and are not shown: “";
  for (int i : {2, 6}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Statuses(r[size_t(i)]), std::vector<std::string>{"Warning:15"}) << run.results;
    EXPECT_EQ(ChildText(r[size_t(i)], "Detail").rfind(lost, 0), 0u) << run.results;
  }
  for (int i : {3, 4, 5}) EXPECT_EQ(Statuses(r[size_t(i)]), std::vector<std::string>{"OK"}) << i << run.results;
  // Light words moved onto a light rectangle beside them.
  const std::string beside = WriteTemp(
      "ground_moved_in.pdf", GroundPdf("1 1 0.8 rg 150 10 140 60 re f", "0.85 0.85 0.6", "\x1A\x1A\x4D"));
  const auto [beside_listed, beside_root, beside_list] = RunParsed(Commands(edit, beside));
  ASSERT_EQ(beside_list.size(), 2u) << beside_listed.results;
  const std::string fill = FirstOid(beside_list[1], "Path");
  const std::vector<std::string> words = test::TextBoxOids(beside_list[1]);
  ASSERT_EQ(words.size(), 1u) << beside_listed.results;
  const auto [moved, moved_root, m] =
      RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + words[0] +
                             "</OID><Matrix>1 0 0 1 140 -110</Matrix></Command>",
                         beside));
  ASSERT_EQ(m.size(), 3u) << moved.results;
  EXPECT_EQ(ChildText(m[2], "Detail").rfind("Hidden: 2 lines of the text box " + words[0] +
                                                " moved on page 1 are now set on the Path " + fill +
                                                ", with too little contrast against it to be read: “",
                                            0),
            0u)
      << moved.results;
  std::remove(in.c_str());
  std::remove(beside.c_str());
}

// The extent of an object's quad in a result's page listing, by OID:
// top, left, bottom, right; all zero when it is not listed.
std::array<double, 4> QuadExtent(ezxml_t result, const std::string& oid) {
  std::array<double, 4> out{};
  bool any = false;
  for (ezxml_t o : PageObjects(result)) {
    if (!AttrIs(o, "OID", oid.c_str())) continue;
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      const double x = std::strtod(ezxml_attr(p, "X"), nullptr), y = std::strtod(ezxml_attr(p, "Y"), nullptr);
      out = any ? std::array<double, 4>{std::max(out[0], y), std::min(out[1], x), std::min(out[2], y),
                                        std::max(out[3], x)}
                : std::array<double, 4>{y, x, y, x};
      any = true;
    }
  }
  return out;
}

// A picture (130, 140, 40 x 30), a rule a point thick from (10, 100) to
// (90, 100) and the line "Other words far below" at (20, 60) on a 200 x
// 200 page. Moving or deleting an object answered no redraw area, where
// the text commands name theirs: a client repainting what the answer names
// left the object showing where it stood. The answer of each now names an
// area that holds where the object stood and where it stands.
TEST_F(ServerTest, AMoveOrDeletionOfObjectsNamesWhereTheyStoodAndStandForRedrawing) {
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
       Stream("q 40 0 0 30 130 140 cm /Im1 Do Q 0 G 1 w 10 100 m 90 100 l S "
              "0 g BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET"),
       Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8"),
       HelveticaFont()});
  const std::string in = WriteTemp("redraw_objects_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string image = FirstOid(list[1], "Image"), rule = FirstOid(list[1], "Path");
  const std::string words = test::FirstTextOid(list[1]);
  ASSERT_FALSE(image.empty() || rule.empty() || words.empty()) << listed.results;
  auto move = [](const std::string& oid, const char* matrix) {
    return "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" + matrix + "</Matrix></Command>";
  };
  const struct {
    const char* name;
    std::string oid;
    std::string command;
    bool deleted;
  } cases[] = {
      {"a picture moved", image, move(image, "1 0 0 1 -100 -120"), false},
      {"a picture scaled", image, move(image, "2 0 0 0.5 -150 70"), false},
      {"a rule moved", rule, move(rule, "1 0 0 1 60 -70"), false},
      {"a text box moved", words, move(words, "1 0 0 1 40 90"), false},
      {"a picture fitted to a rectangle", image,
       "<Command Name=\"TransformToRect\"><OID>" + image +
           "</OID><Rect><Left>10</Left><Bottom>10</Bottom><Right>30</Right><Top>20</Top></Rect></Command>",
       false},
      {"a picture deleted", image, "<Command Name=\"DeleteObject\"><OID>" + image + "</OID></Command>", true},
      {"a text box deleted", words, "<Command Name=\"DeleteObject\"><OID>" + words + "</OID></Command>", true},
  };
  const double slack = 0.01;
  auto holds = [&](const std::array<double, 4>& area, const std::array<double, 4>& box) {
    return box[0] <= area[0] + slack && box[1] >= area[1] - slack && box[2] >= area[2] - slack &&
           box[3] <= area[3] + slack;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command + edit, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    ASSERT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    ezxml_t redraw = ezxml_child(r[2], "Redraw");
    ASSERT_TRUE(redraw) << run.results;
    const std::array<double, 4> area{std::strtod(ChildText(redraw, "Top").c_str(), nullptr),
                                     std::strtod(ChildText(redraw, "Left").c_str(), nullptr),
                                     std::strtod(ChildText(redraw, "Bottom").c_str(), nullptr),
                                     std::strtod(ChildText(redraw, "Right").c_str(), nullptr)};
    const std::array<double, 4> was = QuadExtent(list[1], c.oid), now = QuadExtent(r[3], c.oid);
    ASSERT_NE(was, (std::array<double, 4>{})) << listed.results;
    EXPECT_TRUE(holds(area, was)) << run.results;
    if (c.deleted) {
      EXPECT_EQ(now, (std::array<double, 4>{})) << run.results;
      // No more than where it stood.
      EXPECT_TRUE(holds(was, area)) << run.results;
    } else {
      ASSERT_NE(now, was) << run.results;
      EXPECT_TRUE(holds(area, now)) << run.results;
      // No more than the two places.
      const std::array<double, 4> both{std::max(was[0], now[0]), std::min(was[1], now[1]), std::min(was[2], now[2]),
                                       std::max(was[3], now[3])};
      EXPECT_TRUE(holds(both, area)) << run.results;
    }
  }
  std::remove(in.c_str());
}

// The same objects on a page turned by each quarter, its media box away
// from the origin (a crop placed on a larger sheet), the answers' places
// turned or not as Edit Page asks: the redraw area is given where the
// answer gives the object's corners. It had been given unturned, where the
// corners were turned, so a client repainting it on a turned page repainted
// elsewhere; and hiding an object named none.
TEST_F(ServerTest, TheRedrawAreaOfAnObjectEditIsWhereItsAnswerPlacesTheObject) {
  const auto page_pdf = [](int rotate) {
    return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [40 30 240 280] /Rotate " + std::to_string(rotate) +
                        " /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
                    Stream("q 40 0 0 30 170 200 cm /Im1 Do Q 0 g BT /F1 10 Tf 60 90 Td (Other words far below) Tj ET"),
                    Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8"),
                    HelveticaFont()});
  };
  const double slack = 0.01;
  auto holds = [&](const std::array<double, 4>& area, const std::array<double, 4>& box) {
    return box[0] <= area[0] + slack && box[1] >= area[1] - slack && box[2] >= area[2] - slack &&
           box[3] <= area[3] + slack;
  };
  for (const int rotate : {0, 90, 180, 270}) {
    const std::string in = WriteTemp("redraw_turned_in.pdf", page_pdf(rotate));
    for (const bool ignore : {true, false}) {
      SCOPED_TRACE("rotate " + std::to_string(rotate) + (ignore ? ", rotation ignored" : ", as shown"));
      const std::string edit = std::string("<Command Name=\"Edit Page\"><StartPage>1</StartPage><IgnoreRotation>") +
                               (ignore ? "true" : "false") + "</IgnoreRotation></Command>";
      const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
      ASSERT_EQ(listed.status, 0);
      ASSERT_EQ(list.size(), 2u) << listed.results;
      const std::string image = FirstOid(list[1], "Image"), words = test::FirstTextOid(list[1]);
      ASSERT_FALSE(image.empty() || words.empty()) << listed.results;
      auto move = [](const std::string& oid, const char* matrix) {
        return "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" + matrix + "</Matrix></Command>";
      };
      const struct {
        const char* name;
        std::string oid;
        std::string command;
        bool gone;  // deleted or hidden: drawn again where it stood only
      } cases[] = {
          {"a picture moved", image, move(image, "1 0 0 1 -110 -20"), false},
          {"a picture scaled", image, move(image, "1.5 0 0 0.5 -120 40"), false},
          {"a text box moved", words, move(words, "1 0 0 1 0 140"), false},
          {"a picture deleted", image, "<Command Name=\"DeleteObject\"><OID>" + image + "</OID></Command>", true},
          {"a picture hidden", image, "<Command Name=\"HideOID\"><OID>" + image + "</OID></Command>", true},
          {"a text box hidden", words, "<Command Name=\"HideOID\"><OID>" + words + "</OID></Command>", true},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [run, root, r] = RunParsed(Commands(edit + c.command + edit, in));
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(r.size(), 4u) << run.results;
        ASSERT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
        ezxml_t redraw = ezxml_child(r[2], "Redraw");
        EXPECT_TRUE(redraw) << run.results;
        if (!redraw) continue;
        const std::array<double, 4> area{std::strtod(ChildText(redraw, "Top").c_str(), nullptr),
                                         std::strtod(ChildText(redraw, "Left").c_str(), nullptr),
                                         std::strtod(ChildText(redraw, "Bottom").c_str(), nullptr),
                                         std::strtod(ChildText(redraw, "Right").c_str(), nullptr)};
        const std::array<double, 4> was = QuadExtent(list[1], c.oid);
        ASSERT_NE(was, (std::array<double, 4>{})) << listed.results;
        EXPECT_TRUE(holds(area, was)) << run.results;
        if (c.gone) {
          EXPECT_TRUE(holds(was, area)) << run.results;
          continue;
        }
        const std::array<double, 4> now = QuadExtent(r[3], c.oid);
        ASSERT_NE(now, was) << run.results;
        EXPECT_TRUE(holds(area, now)) << run.results;
        const std::array<double, 4> both{std::max(was[0], now[0]), std::min(was[1], now[1]),
                                         std::min(was[2], now[2]), std::max(was[3], now[3])};
        EXPECT_TRUE(holds(both, area)) << run.results;
      }
    }
    std::remove(in.c_str());
  }
}

// A 300 x 200 page of Helvetica 10: a heading "Heading of the box" at
// (20, 170) with its answer "Answer line" below it, the answer inside a
// text field's widget ("Answer", 18 155 to 118 168) whose frame the page
// strokes, and so a box of its own; "Other words far below" at (20, 60); "Quietly copying
// my page" at (170, 30); and a cell rule half a point thick at y 100.5
// across the page, painted first. The heading moved into its answer's
// field (the answer moved out of it) printed over the field and across
// its frame, and a line moved onto the rule at its descenders was struck
// through there: each said OK, as the box's other line had stood in the
// field and the check reads a glyph by its middle. Now the answer names
// the field, the frame and the rule. A line standing on the rule, a rule
// under a line of no descender, a glyph a point into the field, a move
// of the box within its own place: OK still. A rule across the glyphs'
// middle is named once, by the check of marks.
TEST_F(ServerTest, AMovedBoxSaysWhenItsLinesLandOnARuleOrInAField) {
  const std::string content =
      "0 g 10 100.5 280 0.5 re f "
      "BT /F1 10 Tf 20 170 Td (Heading of the box) Tj 0 -12 Td (Answer line) Tj ET "
      "0 0 0 RG 0.5 w 18 155 100 13 re S "
      "BT /F1 10 Tf 20 60 Td (Other words far below) Tj ET BT /F1 10 Tf 170 30 Td (Quietly copying my page) Tj ET";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Annots [6 0 R] "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream(content), HelveticaFont(),
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Answer) /Rect [18 155 118 168] /F 4 >>"});
  const std::string in = WriteTemp("moved_onto_rules_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> boxes = test::TextBoxOids(list[1]), paths = ObjectOids(list[1], "Path");
  // The answer stands in its field alone: a box of its own.
  ASSERT_EQ(boxes.size(), 4u) << listed.results;
  ASSERT_EQ(paths.size(), 2u) << listed.results;
  const std::string &heading = boxes[0], &other = boxes[2], &quietly = boxes[3], &rule = paths[0];
  auto move = [](const std::string& oid, const char* dy) {
    return "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>1 0 0 1 0 " + dy + "</Matrix></Command>";
  };
  const std::string crossed = "Printed over: 1 line of the text box " + quietly +
                              " moved on page 1 is set across a rule it did not cross before: “Quietly copying my "
                              "page” is crossed by the Path " + rule;
  const struct {
    const char* name;
    std::string command;
    std::vector<std::string> statuses;
    std::vector<std::string> said;  // in the warnings
  } cases[] = {
      {"the heading moved into its answer's field", move(heading, "-12"), {"Warning:1", "Warning:15"},
       {"Printed over: the text box " + heading +
            " moved on page 1 prints over other text and a form field: paragraph “Heading of the box” prints over "
            "the text “Answer line” of the text box at 20, 165; paragraph “Heading of the box” prints over the "
            "form field “Answer”",
        "Printed over: 1 line of the text box " + heading +
            " on page 1 is set across a rule or ornament it did not cross before"}},
      {"the heading moved a little within its place", move(heading, "1"), {"OK"}, {}},
      // The glyphs' boxes reach 3 points below the baseline: the rule 1 to
      // 1.5 points below it, through the descenders.
      {"a line moved onto the rule at its descenders", move(quietly, "72.495"), {"Warning:15"}, {crossed}},
      {"a line standing on the rule", move(quietly, "73.695"), {"OK"}, {}},
      {"a line of no descender over the rule", move(other, "42.495"), {"OK"}, {}},
      {"a line moved across the rule's middle", move(quietly, "69.995"), {"Warning:15"},
       {"Printed over: 1 line of the text box " + quietly +
        " on page 1 is set across a rule or ornament it did not cross before"}},
      {"a glyph a point into the field", move(other, "88.82"), {"OK"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), c.statuses) << run.results;
    for (const std::string& said : c.said) EXPECT_NE(run.results.find(said), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("is crossed by") != std::string::npos, std::string(c.name).find("descenders") !=
                                                                          std::string::npos)
        << run.results;
  }
  std::remove(in.c_str());
}

// A form drawn at (20, 100) holding four squares of a drawn font set in
// 3 points, which the page's reading holds in no box (letters too small
// to read), and two lines of Helvetica 10 at (20, 150) and (20, 60). The
// form moved onto the lower line printed its squares over the words, and
// the move said OK: no box of it was there to check. Its text is checked
// as a box's now; moved into empty room, it says OK.
TEST_F(ServerTest, AMovedFormSaysWhenTextNoBoxHoldsPrintsOverOtherText) {
  std::string widths;
  for (int code = 1; code <= 32; ++code) widths += "700 ";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /XObject << /Fm1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
       Stream("BT /F1 10 Tf 20 150 Td (Words of the page box) Tj ET BT /F1 10 Tf 20 60 Td (Other words far below) Tj "
              "ET q 1 0 0 1 20 100 cm /Fm1 Do Q"),
       Stream("BT /Q 3 Tf 0 0 Td (\\004) Tj 6 0 Td (\\004) Tj 6 0 Td (\\004) Tj 6 0 Td (\\004) Tj ET",
              "/Type /XObject /Subtype /Form /BBox [-5 -5 120 20] /Resources << /Font << /Q 7 0 R >> >>"),
       HelveticaFont(),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 700 700] /FontMatrix [0.001 0 0 0.001 0 0] "
       "/CharProcs << /qedbox 8 0 R >> /Encoding << /Type /Encoding /Differences [4 /qedbox] >> "
       "/FirstChar 1 /LastChar 32 /Widths [" + widths + "] >>",
       Stream("700 0 0 0 700 700 d1 0 0 700 700 re f")});
  const std::string in = WriteTemp("moved_form_loose_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> forms = ObjectOids(list[1], "Group", "Form");
  ASSERT_EQ(forms.size(), 1u) << listed.results;
  ASSERT_EQ(test::TextBoxOids(list[1]).size(), 2u) << listed.results;  // the squares are in none
  const struct {
    const char* name;
    const char* matrix;
    bool over;
  } cases[] = {
      {"onto the lower line", "1 0 0 1 0 -41", true},
      {"into empty room", "1 0 0 1 0 -20", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"TransformOID\"><OID>" + forms[0] + "</OID><Matrix>" + c.matrix + "</Matrix></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.over ? "Warning:1" : "OK"}) << run.results;
    if (c.over) {
      EXPECT_EQ(ChildText(r[2], "Detail"), "Printed over: the form " + forms[0] +
                                               " moved on page 1 prints over other text: its text no box holds “? ? "
                                               "? ?” prints over the text “Other words far below” of the text box "
                                               "at 20, 67")
          << run.results;
    }
  }
  std::remove(in.c_str());
}

// A box moved onto a line whose words the page parts by positioning alone
// (no space drawn between them): the warning quoted them run together
// ("Wordspartedbygaps"); it quotes them as the page reads them.
TEST_F(ServerTest, AMoveWarningQuotesOtherTextWithItsSpaces) {
  const std::string in = WriteTemp(
      "moved_over_gaps_in.pdf",
      OnePage("BT /F1 10 Tf 20 150 Td (Words of the first box) Tj ET "
              "BT /F1 10 Tf 20 60 Td [(Words)-300(parted)-300(by)-300(gaps)] TJ ET",
              "/Font << /F1 5 0 R >>", HelveticaFont()));
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> boxes = test::TextBoxOids(list[1]);
  ASSERT_EQ(boxes.size(), 2u) << listed.results;
  const auto [run, root, r] = RunParsed(Commands(
      edit + "<Command Name=\"TransformOID\"><OID>" + boxes[0] + "</OID><Matrix>1 0 0 1 0 -90</Matrix></Command>", in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail"), "Printed over: the text box " + boxes[0] +
                                           " moved on page 1 prints over other text: paragraph “Words of the first "
                                           "box” prints over the text “Words parted by gaps” of the text box at 20, 67")
      << run.results;
  std::remove(in.c_str());
}

// Whether any pixel of the page within the page rectangle (left, bottom,
// right, top) is other than white (a 200-point page at 72 dpi).
bool InkedIn(const testing::RenderedPage& page, int left, int bottom, int right, int top) {
  for (int y = 200 - top; y < 200 - bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (page.Inside(x, y) && page.RGB(x, y) != 0xFFFFFFu) return true;
    }
  }
  return false;
}

// A line drawn twice at one place with a grey fill over part of it
// painted between the two drawings. Its box moved left the second drawing
// printing the words at the old place (with "Left behind" said). It goes
// with the box now, moved or scaled as the box is, and is watched at its
// new place: a longer word typed there leaves it, and says so. A box
// fitted anew whose words break onto other lines leaves it too.
TEST_F(ServerTest, ALineDrawnTwiceMovesWithItsBox) {
  const std::string line = "BT /F1 12 Tf 20 150 Td (Alpha beta gamma words) Tj ET ";
  const std::string pdf = OnePage(line + "0.8 g 60 145 40 15 re f 0 g " + line +
                                      "BT /F1 10 Tf 20 60 Td (Body text under the line.) Tj ET",
                                  "/Font << /F1 5 0 R >>", HelveticaFont());
  const std::string in = WriteTemp("twice_in.pdf", pdf);
  const std::string out = WriteTemp("twice_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string box = FirstOid(list[1], "Group");
  ASSERT_FALSE(box.empty()) << listed.results;
  const struct {
    const char* name;
    std::string command;
    bool left;      // "Left behind" said
    int new_y;      // where the box's line stands after the move (0: broken anew)
    bool old_inked;  // whether it is still drawn at the old place
  } cases[] = {
      {"moved", "<Command Name=\"TransformOID\"><OID>" + box + "</OID><Matrix>1 0 0 1 0 -50</Matrix></Command>",
       false, 100, false},
      {"moved, then a longer word typed", "<Command Name=\"TransformOID\"><OID>" + box +
                                              "</OID><Matrix>1 0 0 1 0 -50</Matrix></Command><Command Name=\"Insert "
                                              "Text\" OID=\"" + box + "\" Pos=\"0\"><Text>Zeta </Text></Command>",
       true, 100, false},
      {"scaled with its text", "<Command Name=\"TransformOID\"><OID>" + box +
                                   "</OID><Matrix>1.2 0 0 1.2 -4 -100</Matrix></Command>",
       false, 80, false},
      {"fitted narrower", "<Command Name=\"TransformToRect\"><OID>" + box +
                              "</OID><Rect><Left>20</Left><Bottom>70</Bottom><Right>90</Right><Top>110</Top></Rect>"
                              "</Command>",
       true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] =
        RunParsed(Commands(edit + c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_GE(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[r.size() - 2]), std::vector<std::string>{c.left ? "Warning:1" : "OK"}) << run.results;
    EXPECT_EQ(run.results.find("Left behind: 1 copy of text drawn twice on page 1") != std::string::npos, c.left)
        << run.results;
    // "Alpha" at the old place, left of the fill, and at the new one.
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(199, 199));
    EXPECT_EQ(InkedIn(after, 20, 148, 58, 158), c.old_inked);
    if (c.new_y > 0) {
      EXPECT_TRUE(InkedIn(after, 20, c.new_y - 2, 58, c.new_y + 8));
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The annotations of the saved file's first page: a link's URI, another's
// subtype.
std::vector<std::string> SavedAnnots(const std::string& path) {
  std::vector<std::string> out;
  XQDoc* doc = xqDocOpen(path.c_str());
  XQPage* page = doc ? xqDocGetPage(doc, 0) : nullptr;
  for (int i = 0; page && i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    char* uri = a ? xqAnnotGetURI(a) : nullptr;
    const char* subtype = a ? xqAnnotGetSubtype(a) : nullptr;
    out.push_back(uri ? uri : subtype ? subtype : "?");
    std::free(uri);
  }
  if (page) xqPageRelease(page);
  if (doc) xqDocFree(doc);
  yzvErrorClear();
  return out;
}

// Two lines of text far apart, each under a link, and a note. A deleted
// text box took its words away and left its link over the empty place, to
// be clicked still; the link goes with it, named, the other link and the
// note stay.
TEST_F(ServerTest, ADeletedTextBoxTakesItsLinksAlong) {
  const std::string content =
      "BT /F1 12 Tf 20 160 Td (Delete these words) Tj ET BT /F1 12 Tf 20 40 Td (Keep these words) Tj ET";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
       "/Annots [6 0 R 7 0 R 8 0 R] >>",
       Stream(content), HelveticaFont(),
       "<< /Type /Annot /Subtype /Link /Rect [20 157 128 172] /Border [0 0 0] /A << /S /URI /URI (http://a.example/) >> >>",
       "<< /Type /Annot /Subtype /Link /Rect [20 37 115 52] /Border [0 0 0] /A << /S /URI /URI (http://b.example/) >> >>",
       "<< /Type /Annot /Subtype /Text /Rect [170 170 190 190] /Contents (note) >>"});
  const std::string in = WriteTemp("deleted_link_in.pdf", pdf);
  const std::string out = WriteTemp("deleted_link_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  // The box of the upper line: its quad's points stand above y 100.
  std::string upper, lower;
  for (ezxml_t o : PageObjects(list[1])) {
    ezxml_t quad = ezxml_child(o, "Quad");
    ezxml_t point = quad ? ezxml_child(quad, "Point") : nullptr;
    if (!point || !AttrIs(o, "Type", "Group")) continue;
    (std::atof(ezxml_attr(point, "Y")) > 100 ? upper : lower) = ezxml_attr(o, "OID");
  }
  ASSERT_FALSE(upper.empty() || lower.empty() || upper == lower) << listed.results;
  EXPECT_EQ(SavedAnnots(in), (std::vector<std::string>{"http://a.example/", "http://b.example/", "Text"}));
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"DeleteObject\"><OID>" + upper +
                                                     "</OID></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:50"}) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail"),
            "1 annotation(s) whose words are gone were taken off: link to \"http://a.example/\" over \"Delete these "
            "words\"")
      << run.results;
  EXPECT_EQ(SavedAnnots(out), (std::vector<std::string>{"http://b.example/", "Text"}));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A form whose box spans 20..100 both ways on the page, drawn moved by
// (20, 20) and scaled by its own matrix, holding a square. Moved within
// the page but out of the form's box, the square is cut away by it,
// where the result said OK; moved within the box it shows.
TEST_F(ServerTest, AnObjectMovedOutOfItsFormsBoxSaysSo) {
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /XObject << /Fm1 5 0 R >> >> >>",
       Stream("q 1 0 0 1 20 20 cm /Fm1 Do Q\n"),
       Stream("0 0 1 rg 5 5 10 10 re f\n", "/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Matrix [2 0 0 2 0 0] "
                                           "/Resources << >>")});
  const std::string in = WriteTemp("form_box_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::map<std::string, std::string> oids = OidsAfterForm(list[1]);
  ASSERT_TRUE(oids.count("Path")) << listed.results;
  const std::string path = oids.at("Path");
  // The square spans 30..50 on the page.
  const struct {
    const char* name;
    const char* matrix;
    const char* status;
    const char* said;
  } cases[] = {
      {"within the form's box", "1 0 0 1 40 40", "OK", ""},
      {"half out of it", "1 0 0 1 60 0", "Warning:1", "reaches 10 points past the box of the form"},
      {"wholly out of it", "1 0 0 1 100 100", "Warning:1", "lies outside the box of the form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + path + "</OID><Matrix>" + c.matrix +
                                                       "</Matrix></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    EXPECT_NE(ChildText(r[2], "Detail").find(c.said), std::string::npos) << run.results;
    if (*c.said) {
      EXPECT_NE(ChildText(r[2], "Detail").find("the Path " + path), std::string::npos) << run.results;
    }
  }
  std::remove(in.c_str());
}

// A clip spanning 20..100 both ways over a red and a blue square, and a
// line of text under it. The red square, the first the clip draws, takes
// a copy of the clip along and shows wherever it goes. The blue one,
// drawn between the red and the text, cannot leave the clip without
// changing what is drawn over what: moved out of it, it is cut away by
// it, where the result said OK. The text is written back clear of the
// clip and shows wherever it goes.
TEST_F(ServerTest, AnObjectMovedOutOfItsClipSaysSo) {
  const std::string content =
      "q 20 20 80 80 re W n 1 0 0 rg 30 30 20 20 re f 0 0 1 rg 60 60 20 20 re f "
      "BT /F1 10 Tf 30 90 Td (Hi) Tj ET Q";
  const std::string pdf = OnePage(content, "/Font << /F1 5 0 R >>",
                                  HelveticaFont());
  const std::string in = WriteTemp("clip_move_in.pdf", pdf);
  const std::string out = WriteTemp("clip_move_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> paths = ObjectOids(list[1], "Path");
  ASSERT_EQ(paths.size(), 3u) << listed.results;  // the clip's, the red, the blue
  const std::string text = FirstOid(list[1], "Group");
  const std::string red = paths[1], blue = paths[2];
  const struct {
    const char* name;
    std::string oid;
    const char* matrix;
    const char* status;
    int x, y;        // a point of the moved object, up the page
    uint32_t rgb;    // its colour
    bool shown;      // there, in the saved page
  } cases[] = {
      {"red within the clip", red, "1 0 0 1 0 40", "OK", 40, 80, 0xFF0000, true},
      {"red out of the clip", red, "1 0 0 1 100 0", "OK", 140, 40, 0xFF0000, true},
      {"blue out of the clip", blue, "1 0 0 1 100 0", "Warning:1", 170, 70, 0x0000FF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + c.oid + "</OID><Matrix>" + c.matrix +
                                                       "</Matrix></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    if (std::string(c.status) != "OK") {
      EXPECT_NE(ChildText(r[2], "Detail").find("the Path " + c.oid + " lies outside the clip " + paths[0]),
                std::string::npos)
          << run.results;
    }
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(199, 199));
    EXPECT_EQ(after.RGB(c.x, 200 - c.y) == c.rgb, c.shown);
  }
  // The text moved out of the clip: said OK, and shown.
  ASSERT_FALSE(text.empty()) << listed.results;
  const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"TransformOID\"><OID>" + text +
                                                     "</OID><Matrix>1 0 0 1 80 0</Matrix></Command><Command Name=\"SavePDF\"><File>" +
                                                     out + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  // "Hi" now from x 110 on its line at 90: inked there.
  const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(after.Inside(199, 199));
  int inked = 0;
  for (int y = 200 - 98; y < 200 - 89; ++y) {
    for (int x = 110; x < 122; ++x) inked += after.RGB(x, y) != 0xFFFFFF;
  }
  EXPECT_GT(inked, 5);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A picture placed on a 200 x 200 page into a rectangle past its edge, or
// wholly beside it, said OK of a picture the page does not show; the
// result names it. One placed within the page, and one put in the place of
// a picture that already reached past the edge as far, say OK.
TEST_F(ServerTest, APicturePlacedPastThePageEdgeSaysSo) {
  const std::string content = "q 60 0 0 60 170 10 cm /Im1 Do Q";
  const std::string pdf = OnePage(content, "/XObject << /Im1 5 0 R >>",
                                  Stream(std::string("\x00\xFF\x00\xFF", 4),
                                         "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8"));
  const std::string in = WriteTemp("placed_past_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string image = FirstOid(list[1], "Image");
  ASSERT_FALSE(image.empty()) << listed.results;
  auto place = [](const char* left, const char* right) {
    return "<Command Name=\"Place Image\"><File>" + test::ServerData("green.png") + "</File><Rect><Left>" + left +
           "</Left><Top>100</Top><Right>" + right + "</Right><Bottom>60</Bottom></Rect><Scale>Fit</Scale>"
           "<PageNum>1</PageNum></Command>";
  };
  const struct {
    const char* name;
    std::string command;
    const char* status;
    const char* said;
  } cases[] = {
      {"placed within the page", place("20", "60"), "OK", ""},
      {"placed half past the edge", place("180", "220"), "Warning:1", "reaches 20 points past the edge of page 1"},
      {"placed beside the page", place("300", "340"), "Warning:1", "lies outside page 1 and is not shown"},
      {"in the place of one past the edge as far",
       "<Command Name=\"Replace Image OID\" OID=\"" + image + "\"><File>" + test::ServerData("green.png") +
           "</File></Command>",
       "OK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + c.command, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    EXPECT_NE(ChildText(r[2], "Detail").find(c.said), std::string::npos) << run.results;
  }
  std::remove(in.c_str());
}

// A blank page of 300 x 200 points, turned by `degrees`.
std::string TurnedBlankPage(int degrees) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Rotate " + std::to_string(degrees) +
                      " /Contents 4 0 R /Resources << >> >>",
                  Stream("")});
}

// The corners of the first object of the result, by name ("TL", "BR").
std::map<std::string, std::pair<float, float>> PlacedCorners(ezxml_t result) {
  std::map<std::string, std::pair<float, float>> out;
  ezxml_t object = result ? ezxml_child(result, "Object") : nullptr;
  ezxml_t quad = object ? ezxml_child(object, "Quad") : nullptr;
  for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
    const char* name = ezxml_attr(p, "Name");
    const char* x = ezxml_attr(p, "X");
    const char* y = ezxml_attr(p, "Y");
    if (name && x && y) out[name] = {std::strtof(x, nullptr), std::strtof(y, nullptr)};
  }
  return out;
}

// On a turned page the rectangle is read as the page is shown, as the
// answer reports the placed picture and as "Place Text" reads its own: read
// unturned, the picture went elsewhere, its sides swapped, and the corners
// answered were not the rectangle asked for.
TEST_F(ServerTest, APicturePlacedOnATurnedPageFillsTheRectangleAsShown) {
  for (const int degrees : {0, 90, 180, 270}) {
    SCOPED_TRACE(degrees);
    const std::string in = WriteTemp("turned_place_in.pdf", TurnedBlankPage(degrees));
    const std::string out = ::testing::TempDir() + "turned_place_out.pdf";
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Place Image\"><File>" + test::ServerData("green.png") +
                                                       "</File><Rect><Left>20</Left><Top>90</Top><Right>120</Right><Bottom>40</Bottom>"
                                                       "</Rect><Scale>Stretch</Scale><PageNum>1</PageNum></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    auto corners = PlacedCorners(r[1]);
    EXPECT_NEAR(corners["TL"].first, 20, 0.01) << run.results;
    EXPECT_NEAR(corners["TL"].second, 90, 0.01) << run.results;
    EXPECT_NEAR(corners["BR"].first, 120, 0.01) << run.results;
    EXPECT_NEAR(corners["BR"].second, 40, 0.01) << run.results;
    // Shown: green inside the rectangle, blank just outside it.
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    ASSERT_GT(page.width, 0) << page.errors;
    EXPECT_EQ(page.width, degrees % 180 ? 200 : 300);
    const int h = page.height;
    for (const auto& [x, y] : {std::pair{25, 85}, std::pair{115, 45}, std::pair{70, 65}}) {
      EXPECT_TRUE(page.Near(x, h - y, 0x14C828, 16)) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{130, 65}, std::pair{70, 100}, std::pair{70, 30}, std::pair{10, 65}}) {
      EXPECT_TRUE(page.Near(x, h - y, 0xFFFFFF, 4)) << x << "," << y;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A picture file that ends before its last rows is placed with the rows it
// holds; the answer said OK of a picture partly blank. It names the file
// and the picture, and a named image filled from such a file warns in
// place of its OK.
TEST_F(ServerTest, APictureFromAFileCutShortIsPlacedWithAWarning) {
  const std::string in = WriteTemp("cut_place_in.pdf", TurnedBlankPage(0));
  const std::string green = ReadAll(test::ServerData("green.png"));
  const std::string cut = WriteTemp("cut_place.png", green.substr(0, green.size() - 20));
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Place Image\"><File>" + cut +
                                                     "</File><Rect><Left>20</Left><Top>90</Top><Right>120</Right><Bottom>40</Bottom>"
                                                     "</Rect><Scale>Stretch</Scale><PageNum>1</PageNum></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 2u) << run.results;
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"Warning:5"}) << run.results;
  const std::string said = ChildText(r[1], "Detail");
  EXPECT_NE(said.find(cut + " ends before its last rows"), std::string::npos) << said;
  EXPECT_NE(said.find("the Image " + std::string(ezxml_attr(r[1], "Start"))), std::string::npos) << said;
  const auto [named, named_root, n] = RunParsed(Commands("<Command Name=\"Replace Named Images\"><Image Name=\"image0-0\">" + cut +
                                                             "</Image></Command>",
                                                         test::ServerData("with_image.pdf")));
  ASSERT_EQ(named.status, 0);
  ASSERT_EQ(n.size(), 2u) << named.results;
  ezxml_t entry = ezxml_child(n[1], "Image");
  ASSERT_NE(entry, nullptr) << named.results;
  EXPECT_EQ(Statuses(entry), std::vector<std::string>{"Warning:5"}) << named.results;
  std::remove(in.c_str());
  std::remove(cut.c_str());
}

// Replace Image OID given a text box put the picture in the box's place:
// the box's text was gone and the answer said OK. It is refused, naming
// the object, and the page keeps its text; the picture beside it is still
// replaced.
TEST_F(ServerTest, ReplaceImageOidRefusesATextBoxAndKeepsItsText) {
  if (!testing::HasTool("pdftotext") || !testing::HasTool("pdfimages")) GTEST_SKIP() << "poppler missing";
  const std::string in = test::ServerData("with_image.pdf"), out = ::testing::TempDir() + "replace_oid_text_out.pdf";
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const struct {
    std::string oid;
    const char* status;
    const char* text;    // still on the page
    const char* images;  // the sizes of the page's pictures
  } cases[] = {
      {FirstOid(list[1], "Group"), "Error:24", "A red square follows this line.", "40x40"},
      {FirstOid(list[1], "Image"), "OK", "A red square follows this line.", "10x10"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.oid.empty()) << listed.results;
    SCOPED_TRACE(c.oid);
    std::remove(out.c_str());
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Replace Image OID\" OID=\"" + c.oid + "\"><File>" +
                                                       test::ServerData("green.png") + "</File></Command><Command Name=\"SavePDF\"><File>" +
                                                       out + "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{c.status}) << run.results;
    if (std::string(c.status) != "OK") {
      EXPECT_NE(ChildText(r[2], "Detail").find("Object " + c.oid + " is "), std::string::npos) << run.results;
    }
    EXPECT_NE(testing::RunCommand("pdftotext -q '" + out + "' -").find(c.text), std::string::npos);
    std::string sizes;
    std::istringstream images(testing::RunCommand("pdfimages -list '" + out + "'"));
    std::string line;
    for (int n = 0; std::getline(images, line); ++n) {
      std::istringstream f(line);
      std::string page, num, type, w, h;
      if (n >= 2 && f >> page >> num >> type >> w >> h && type == "image") sizes += (sizes.empty() ? "" : " ") + w + "x" + h;
    }
    EXPECT_EQ(sizes, c.images);
  }
  std::remove(out.c_str());
}

// Replace Named Images said OK of the command when an image's file could
// not be read (the image entry's error stood under an OK), or when no
// image bore a name it was given a file for. The command now warns,
// naming the image and its page, or the name; a file that places says OK.
TEST_F(ServerTest, ReplaceNamedImagesWarnsOfTheImagesItLeft) {
  const struct {
    std::string file;
    const char* entry;
    const char* command;
    std::string other;  // a value for a name no image bears
  } cases[] = {
      {test::ServerData("green.png"), "OK", "OK", ""},
      {::testing::TempDir() + "no_such_picture.png", "Error:5", "Warning:5", ""},
      {test::ServerData("green.png"), "OK", "Warning:5", "logo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.other);
    const std::string other =
        c.other.empty() ? "" : "<Image Name=\"" + c.other + "\">" + test::ServerData("blue.png") + "</Image>";
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Replace Named Images\"><Image Name=\"image0-0\">" + c.file +
                                                       "</Image>" + other + "</Command>",
                                                   test::ServerData("with_image.pdf")));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 2u) << run.results;
    ezxml_t entry = ezxml_child(r[1], "Image");
    ASSERT_NE(entry, nullptr) << run.results;
    EXPECT_EQ(Statuses(entry), std::vector<std::string>{c.entry}) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{c.command}) << run.results;
    if (!c.other.empty()) {
      EXPECT_NE(ChildText(r[1], "Detail").find("Image not replaced: logo (no image of that name on the pages)"),
                std::string::npos)
          << run.results;
    } else if (std::string(c.command) != "OK") {
      EXPECT_NE(ChildText(r[1], "Detail").find("Image not replaced: image0-0 on page 1 ("), std::string::npos)
          << run.results;
    }
  }
}

// Typing that breaks a line, then taking the typed text out again, gives
// back the lines as they were: the same characters in the same places.
class TypingTakenOutTest : public ServerTest {
 protected:
  void ExpectLinesBack(const std::string& content,
                       const std::string& typed = "ZQX inserted several words here to push the line along ",
                       int at = 3) {
    const std::string pdf = OnePage(content, "/Font << /F1 5 0 R >>",
                                    HelveticaFont());
    const std::string in = WriteTemp("typed_out_in.pdf", pdf);
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string oid = FirstOid(list[1], "Group");
    ASSERT_FALSE(oid.empty()) << listed.results;
    const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"400\"/>";
    const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
    const auto [run, root, r] = RunParsed(Commands(
        edit + copy + dump + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + std::to_string(at) +
            "\"><Text>" + typed + "</Text></Command><Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"" +
            std::to_string(at) + "\" GlyphCount=\"" +
            std::to_string(typed.size()) + "\"/>" + copy + dump,
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 8u) << run.results;
    EXPECT_EQ(ChildText(r[2], "Text"), ChildText(r[6], "Text"));
    // Each character's code and left edge, line by line.
    auto places = [](ezxml_t result) {
      std::vector<std::string> out;
      ezxml_t box = ezxml_child(result, "TextBox");
      for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
        std::string line;
        for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
          const std::string t = uc->txt;
          const size_t second = t.find(' ', t.find(' ') + 1);
          line += t.substr(0, second) + ";";
        }
        out.push_back(line);
      }
      return out;
    };
    EXPECT_EQ(places(r[3]), places(r[7]));
    std::remove(in.c_str());
  }
};

// A line spaced by the file, rejoined after the typed line break is taken
// out, keeps the spacing after the character before the typing.
TEST_F(TypingTakenOutTest, ALetterSpacedLineComesBack) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"a line with character spacing", "BT /F1 1 Tf 20 0 0 20 10 100 Tm 0.05 Tc (CONSTITUTION) Tj ET"},
      {"a line spaced by offsets",
       "BT /F1 20 Tf 10 100 Td [(C) -50 (O) -50 (N) -50 (S) -50 (T) -30 (I) -50 (T) -50 (U) -20 (T) -50 (I) -30 (O) "
       "-30 (N)] TJ ET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLinesBack(c.content);
  }
}

// A word the file broke after its own hyphen ("non-" over
// "institutionalized"): typing moves the hyphen inside a line, and taken
// out again, the line ends after the hyphen as before. The reflow offers no
// break after a hyphen inside a line: the page's own lines come back.
TEST_F(TypingTakenOutTest, ABreakAfterAWordsOwnHyphenComesBack) {
  ExpectLinesBack(
      "BT /F1 9 Tf 12.5 TL 20 150 Td (303.9 million in the civilian non-) Tj T* "
      "(institutionalized population had ) Tj T* (a disability in 2010. About 38.3 ) Tj T* "
      "(million people in all.) Tj ET",
      "million ", 6);
}

// A word the file broke with a hyphen at a line's end ("Col-" over
// "laboration") is joined when the typing moves it, its hyphen gone from
// the text; taken out again, the word is broken there again with its
// hyphen back.
TEST_F(TypingTakenOutTest, AWordsLineEndHyphenComesBack) {
  ExpectLinesBack(
      "BT /F1 10 Tf 12 TL 20 150 Td (applications such as Google Mail and Zimbra Col-) Tj T* "
      "(laboration Suite. In this domain, in order to) Tj T* (provide a fluid user experience and enable a) Tj T* "
      "(new generation of applications, it must go on.) Tj ET");
}

// A paragraph of four lines justified by word spacing, Helvetica 9 on a
// measure of 186 points; its last line is short.
const char kJustifiedParagraph[] =
    "BT /F1 9 Tf 12 TL 7 150 Td 0.8185 Tw (Each compiled trace covers one path through) Tj T* 2.2740 Tw "
    "(the program with one mapping of values to) Tj T* 1.2737 Tw (types. When the machine executes a trace it) Tj "
    "T* 0 Tw (cannot guarantee the same path.) Tj ET";

// Letters typed into the first line of a justified paragraph push words on
// to the next lines, which are justified anew; taken out again, every word
// is back on its line at its place. The room the lines were spread by in
// between is the lines', not their words' own width: read as the words',
// the first line no longer held its last word.
// A word typed into a paragraph's second line and deleted again leaves its
// first line as the page broke it: the reflow from the box's first line
// took that line for an edited one, and pulled the second line's words up
// onto it (a hanging paragraph of a court filing).
TEST_F(TypingTakenOutTest, TypingInALaterLineKeepsTheLinesBeforeIt) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdfbox-PDFBOX-2725-878725.pdf");
  const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"A-P\"/>";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + dump +
          "<Command Name=\"Insert Text\" OID=\"A-P\" Pos=\"32\"><Text>Exhibit </Text></Command>"
          "<Command Name=\"Delete Text\" OID=\"A-P\" Pos=\"32\" GlyphCount=\"8\"/>" + dump,
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 6u) << run.results;
  auto counts = [](ezxml_t result) {
    std::vector<int> out;
    ezxml_t box = ezxml_child(result, "TextBox");
    for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
      int n = 0;
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) ++n;
      out.push_back(n);
    }
    return out;
  };
  // "TCI 2 Holdings, LLC, et al. " over "See Exhibit A for List of ...".
  EXPECT_EQ(counts(r[2]), (std::vector<int>{28, 46}));
  EXPECT_EQ(counts(r[5]), counts(r[2]));
}

// A grant's title under its heading, read as one paragraph of two lines:
// the heading "Grant Title and Principal Investigator" stops well short of
// the blue box (its next word would fit after it), the title "Endocrine
// Disruptors and Testis Development" under it is the longer line. The
// title's measure is the box's, not where it ended: made wider by a font or
// by a word, it stays one line. Longer still, the line it wraps onto
// follows at the title's own pitch, not at the gap under the heading.
TEST_F(TypingTakenOutTest, ATitleUnderItsHeadingWrapsOnlyAtItsBoxsEnd) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdfbox-PDFBOX-5809-509329.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"A-bP\"/>";
  // Each line's character count and the bottom of its first character.
  auto lines = [](ezxml_t result) {
    std::vector<std::pair<int, double>> out;
    ezxml_t box = ezxml_child(result, "TextBox");
    for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
      int n = 0;
      double bottom = 0;
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next, ++n) {
        if (n == 0) {
          std::istringstream read(uc->txt ? uc->txt : "");
          double code = 0, x = 0;
          read >> code >> x >> bottom;
        }
      }
      out.push_back({n, bottom});
    }
    return out;
  };
  const struct {
    const char* name;
    std::string command;
    int grows;  // characters the title's line gains
  } cases[] = {
      {"Set Font", "<Command Name=\"Set Font\" OID=\"A-bP\" Pos=\"39\" GlyphCount=\"9\"><FontName>LiberationMono</FontName></Command>", 0},
      {"Insert Text", "<Command Name=\"Insert Text\" OID=\"A-bP\" Pos=\"82\"><Text> zorblat</Text></Command>", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(edit + dump + c.command + dump, in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    const auto before = lines(r[2]), after = lines(r[4]);
    ASSERT_GE(before.size(), 3u);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].first, before[0].first);
    EXPECT_EQ(after[1].first, before[1].first + c.grows);
    EXPECT_EQ(after[2].first, before[2].first);
  }
  // Too long for the box: it wraps, a line of 11-point text under it.
  const auto [run, root, r] = RunParsed(Commands(
      edit + dump + "<Command Name=\"Insert Text\" OID=\"A-bP\" Pos=\"82\"><Text> zorblat wexford quixotic marmalade</Text></Command>" + dump,
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  const auto before = lines(r[2]), after = lines(r[4]);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after[1].first + after[2].first, before[1].first + 35);
  // Under the heading it stood 18 points down; the lines under it are 11.5 apart.
  const double pitch = after[1].second - after[2].second;
  EXPECT_GT(pitch, 10.5);
  EXPECT_LT(pitch, 14.0);
}

TEST_F(TypingTakenOutTest, AJustifiedParagraphComesBack) {
  const std::string pdf = OnePage(kJustifiedParagraph, "/Font << /F1 5 0 R >>",
                                  HelveticaFont());
  const std::string in = WriteTemp("justified_typed_out_in.pdf", pdf);
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::string oid = FirstOid(list[1], "Group");
  ASSERT_FALSE(oid.empty()) << listed.results;
  const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
  const struct {
    const char* name;
    int pos;
  } cases[] = {{"typed into the first word", 3}, {"typed onto a word in the line's middle", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pos = std::to_string(c.pos);
    const auto [run, root, r] = RunParsed(Commands(edit + dump + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + pos +
                                                       "\"><Text>abcde</Text></Command>" + dump + "<Command Name=\"Delete Text\" OID=\"" +
                                                       oid + "\" Pos=\"" + pos + "\" GlyphCount=\"5\"/>" + dump,
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 7u) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(Statuses(r[5]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<BoxWord> before = BoxWordsOf(r[2]), typed = BoxWordsOf(r[4]), after = BoxWordsOf(r[6]);
    ASSERT_EQ(before.size(), 28u) << run.results;
    ASSERT_EQ(before[6].text, "through");
    ASSERT_EQ(before[6].line, 0);
    // The typing moved the first line's last word on.
    ASSERT_EQ(typed.size(), before.size());
    EXPECT_EQ(typed[6].line, 1);
    ASSERT_EQ(after.size(), before.size()) << run.results;
    for (size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i].text);
      EXPECT_EQ(after[i].text, before[i].text);
      EXPECT_EQ(after[i].line, before[i].line);
      EXPECT_NEAR(after[i].x, before[i].x, 0.05);
    }
  }
  std::remove(in.c_str());
}

// A justified paragraph of Courier 11 (6.6 points a letter) on the measure
// 72 to 432, its first line indented by 11, its lines 1.24 sizes apart. Its
// third line holds "dolore magna" at `larger` points and stands 1.24 times
// that below the second, as a line set larger in part stands; with
// `sentence`, a sentence ends with that line. Each line but the last is
// spread to the measure by word spacing.
std::string LargerLineParagraphPdf(double larger, bool sentence = false) {
  struct Piece {
    double size;
    const char* text;
  };
  const std::vector<std::vector<Piece>> lines = {
      {{11, "Lorem ipsum dolor sit amet, consetetur sadipscing"}},
      {{11, "elitr, sed diam nonumy eirmod tempor invidunt ut"}},
      {{11, "labore et "}, {larger, "dolore magna"}, {11, sentence ? " aliquyam erat, sed diam." : " aliquyam erat, sed diam"}},
      {{11, sentence ? "Voluptua at vero eos et accusam et justo duo dolores" : "voluptua. At vero eos et accusam et justo duo dolores"}},
      {{11, "et ea rebum. Stet clita kasd gubergren, no sea"}},
      {{11, "takimata sanctus est."}},
  };
  std::string content;
  double y = 700;
  for (size_t i = 0; i < lines.size(); ++i) {
    double natural = 0, largest = 0;
    int spaces = 0;
    for (const Piece& p : lines[i]) {
      natural += 0.6 * p.size * double(std::strlen(p.text));
      largest = std::max(largest, p.size);
      for (const char* c = p.text; *c; ++c) spaces += *c == ' ';
    }
    const double x = i == 0 ? 83 : 72;
    const double tw = i + 1 < lines.size() ? (432 - x - natural) / spaces : 0;
    if (i > 0) y -= 1.24 * largest;
    content += "BT " + std::to_string(tw) + " Tw " + std::to_string(x) + " " + std::to_string(y) + " Td";
    for (const Piece& p : lines[i]) content += " /F1 " + std::to_string(p.size) + " Tf (" + p.text + ") Tj";
    content += " ET\n";
  }
  return test::OnePagePdf(content, test::CourierFont());
}

// What "Copy Text" of a whole box answers as HTML: its paragraphs, and the
// alignment of each of its pieces.
struct CopiedParas {
  int paragraphs = 0;
  std::vector<std::string> aligns;
};
CopiedParas CopiedParasOf(ezxml_t result) {
  CopiedParas out;
  const std::string html = ChildText(result, "HTML");
  for (size_t at = html.find("<p>"); at != std::string::npos; at = html.find("<p>", at + 1)) ++out.paragraphs;
  for (size_t at = html.find("align: "); at != std::string::npos; at = html.find("align: ", at + 1)) {
    out.aligns.push_back(html.substr(at + 7, html.find(';', at) - at - 7));
  }
  return out;
}

// A line set larger in part stands lower by the spacing its own size asks:
// it goes on its paragraph, and so does the line after it, read from a file
// or read back from one the engine wrote, and the paragraph stays justified. Parted there, the first
// two lines read as a paragraph of their own, set flush right (both end at
// the measure, the first indented), and the next edit set the first line's
// words off to the right and its last word alone on a line.
TEST_F(ServerTest, ALineSetLargerInPartStaysInItsJustifiedParagraph) {
  const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
  const auto copy = [](const std::string& oid) {
    return "<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='400'/>";
  };
  const auto dump = [](const std::string& oid) { return "<Command Name='Dump Text Box' OID='" + oid + "'/>"; };
  const std::string replace =
      "<Command Name='Replace Text'><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
      "<WholeWords>1</WholeWords><From><Text>nonumy</Text></From><To><Text>nonumyy</Text></To></Replace></Command>";
  // The box of a file: one paragraph, justified; after a Replace its first
  // line still starts at its indent and ends at the measure.
  const auto expect_one_justified_paragraph = [&](const std::string& file, const char* what) {
    SCOPED_TRACE(what);
    const auto [listed, list_root, list] = RunParsed(Commands(edit, file));
    ASSERT_EQ(listed.status, 0);
    const std::string oid = FirstTextOid(list.back());
    ASSERT_FALSE(oid.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + copy(oid) + replace + dump(oid), file));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 5u) << run.results;
    const CopiedParas copied = CopiedParasOf(r[2]);
    EXPECT_EQ(copied.paragraphs, 1) << run.results;
    ASSERT_FALSE(copied.aligns.empty()) << run.results;
    for (const std::string& a : copied.aligns) EXPECT_EQ(a, "Justify");
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"});
    const std::vector<BoxWord> words = BoxWordsOf(r[4]);
    ASSERT_GE(words.size(), 8u) << run.results;
    EXPECT_EQ(words[0].text, "Lorem");
    EXPECT_NEAR(words[0].x, 83, 0.05);
    EXPECT_EQ(words[1].line, 0);
    // "sadipscing" stays last on the first line, flush to the measure.
    EXPECT_EQ(words[6].text, "sadipscing");
    EXPECT_EQ(words[6].line, 0);
    EXPECT_EQ(words[7].line, 1);
  };
  const std::string in = WriteTemp("larger_line_para.pdf", LargerLineParagraphPdf(14));
  expect_one_justified_paragraph(in, "read from the file");
  // The line under the larger one starts a sentence: its gap is the body's,
  // the one above it the larger size's, and no paragraph ends between.
  const std::string sentence = WriteTemp("larger_line_sentence.pdf", LargerLineParagraphPdf(14, true));
  expect_one_justified_paragraph(sentence, "a sentence ends with the larger line");
  // The engine sets the same words larger and writes the file; read back,
  // it is the same paragraph.
  const std::string plain = WriteTemp("larger_line_plain.pdf", LargerLineParagraphPdf(11));
  const std::string saved = test::TempPath("larger_line_saved.pdf");
  {
    const auto [listed, list_root, list] = RunParsed(Commands(edit, plain));
    const std::string oid = FirstTextOid(list.back());
    ASSERT_FALSE(oid.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + copy(oid), plain));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::string text = ChildText(r[2], "Text");
    const size_t at = text.find("dolore magna");
    ASSERT_NE(at, std::string::npos) << text;
    const auto [set, set_root, s] = RunParsed(Commands(
        edit + "<Command Name='Set Font Size' OID='" + oid + "' Pos='" + std::to_string(at) +
            "' GlyphCount='12'><FontSize>14</FontSize></Command><Command Name='SavePDF'><File>" + saved +
            "</File></Command>",
        plain));
    ASSERT_EQ(s.size(), 4u) << set.results;
    ASSERT_EQ(Statuses(s[2]), std::vector<std::string>{"OK"}) << set.results;
    ASSERT_EQ(Statuses(s[3]), std::vector<std::string>{"OK"}) << set.results;
  }
  expect_one_justified_paragraph(saved, "read back after the engine wrote it");
  std::remove(in.c_str());
  std::remove(sentence.c_str());
  std::remove(plain.c_str());
  std::remove(saved.c_str());
}

// A word typed into a paragraph of a real page and deleted again leaves
// every word on its line at its place: a census table's note broken after
// "non-" had the hyphenated word moved on whole, and a report's centred
// heading broke after "Police", its lines moved a quarter point. What the
// box pushed down the page as it grew is back at its place too.
TEST_F(TypingTakenOutTest, ARealPagesParagraphComesBack) {
  KYV_REQUIRE_CORPUS();
  const struct {
    const char* file;
    const char* oid;
    size_t word;       // a word on the first line as the page broke it
    const char* text;  // that word
  } cases[] = {
      {"tabula-us-001.pdf", "A-Gn", 5, "non-"},
      {"tabula-cs-en-us-pbms.pdf", "A-Z", 1, "Department"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string oid = c.oid;
    const std::string dump = "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [run, root, r] = RunParsed(Commands(edit + dump + "<Command Name=\"Insert Text\" OID=\"" + oid +
                                                       "\" Pos=\"3\"><Text>million </Text></Command><Command Name=\"Delete Text\" OID=\"" +
                                                       oid + "\" Pos=\"3\" GlyphCount=\"8\"/>" + dump + edit,
                                                   kyv::testing::CorpusPath(c.file)));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 7u) << run.results;
    // Every object's corners, by its OID.
    auto corners = [](ezxml_t result) {
      std::map<std::string, std::vector<double>> out;
      ezxml_t p = ezxml_child(result, "Page");
      for (ezxml_t o = p ? ezxml_child(p, "Object") : nullptr; o; o = o->next) {
        ezxml_t quad = ezxml_child(o, "Quad");
        if (!quad || !ezxml_attr(o, "OID")) continue;
        std::vector<double>& at = out[ezxml_attr(o, "OID")];
        for (ezxml_t pt = ezxml_child(quad, "Point"); pt; pt = pt->next) {
          at.push_back(std::strtod(ezxml_attr(pt, "X"), nullptr));
          at.push_back(std::strtod(ezxml_attr(pt, "Y"), nullptr));
        }
      }
      return out;
    };
    const auto placed = corners(r[1]), back = corners(r[6]);
    ASSERT_GT(placed.size(), 10u);
    for (const auto& [id, at] : placed) {
      SCOPED_TRACE(id);
      ASSERT_EQ(back.count(id), 1u);
      ASSERT_EQ(back.at(id).size(), at.size());
      for (size_t k = 0; k < at.size(); ++k) EXPECT_NEAR(back.at(id)[k], at[k], 0.05);
    }
    EXPECT_EQ(Statuses(r[4]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<BoxWord> before = BoxWordsOf(r[2]), after = BoxWordsOf(r[5]);
    ASSERT_GT(before.size(), c.word);
    ASSERT_EQ(before[c.word].text, c.text);
    ASSERT_EQ(before[c.word].line, 0);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i].text);
      EXPECT_EQ(after[i].text, before[i].text);
      EXPECT_EQ(after[i].line, before[i].line);
      EXPECT_NEAR(after[i].x, before[i].x, 0.05);
    }
  }
}


// A title too tall for the rectangle it is put into, over a page-size white
// background, with a line of text below. A same-length replacement in the
// title keeps the rectangle: its lines stay hidden and are said to be, the
// line below stays where it stood, and the background is no figure the
// title runs into. It grew the title down the page and pushed the line.
TEST_F(ServerTest, AReplaceInABoxPutIntoARectangleKeepsTheRectangle) {
  const std::string content =
      "1 1 1 rg 0 0 300 200 re f 0 0 0 rg BT /F1 24 Tf 20 160 Td (Spring planting plan) Tj ET "
      "BT /F1 10 Tf 20 80 Td (Below the title) Tj ET";
  const std::string pdf = OnePage(content, "/Font << /F1 5 0 R >>", HelveticaFont());
  const std::string in = WriteTemp("rect_rep_in.pdf", pdf);
  const std::string out = WriteTemp("rect_rep_out.pdf", "");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  std::string title;
  for (ezxml_t o : PageObjects(list[1])) {
    if (AttrIs(o, "Subtype", "Text") && ezxml_attr(o, "OID")) {
      title = ezxml_attr(o, "OID");
      break;
    }
  }
  ASSERT_FALSE(title.empty()) << listed.results;
  const std::string fit = "<Command Name=\"TransformToRect\"><OID>" + title +
                          "</OID><Rect><Left>20</Left><Bottom>150</Bottom><Right>90</Right><Top>165</Top></Rect>"
                          "</Command>";
  const std::string save = "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  const auto below_top = [&]() {
    for (const test::LayoutLine& l : test::PdfToTextLines(out, 1)) {
      for (const test::Box& w : l.words) {
        if (w.text == "Below") return w.yMin;
      }
    }
    return -1.0;
  };
  const auto [fitted, fitted_root, f] = RunParsed(Commands(edit + fit + save, in));
  ASSERT_EQ(fitted.status, 0);
  ASSERT_EQ(f.size(), 4u) << fitted.results;
  EXPECT_NE(ChildText(f[2], "Detail").find("do not fit and are not shown"), std::string::npos) << fitted.results;
  const bool text_tool = test::ToolAvailable("pdftotext");
  const double was = text_tool ? below_top() : 0;
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><From><Text>Spring</Text></From><To><Text>Autumn</Text></To>"
      "</Replace></Command>";
  const auto [run, root, r] = RunParsed(Commands(edit + fit + replace + save, in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  EXPECT_EQ(ChildText(r[3], "Replaced"), "1") << run.results;
  std::string said;
  for (ezxml_t d = ezxml_child(r[3], "Detail"); d; d = d->next) said += std::string(d->txt ? d->txt : "") + "\n";
  EXPECT_EQ(said.find("runs into a picture"), std::string::npos) << said;
  EXPECT_EQ(said.find("Moved"), std::string::npos) << said;
  EXPECT_NE(said.find("not shown"), std::string::npos) << said;
  if (text_tool) {
    ASSERT_GT(was, 0);
    EXPECT_NEAR(below_top(), was, 0.5) << "the line below the title stays where it stood";
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two boxes of Courier 12, a highlight and a link over words of the
// first and a highlight over a word of the second. Hiding the first box
// hides its marks with its words (left shown, they marked blank paper, and
// the link was still clicked there); showing it again shows them again.
// The other box's mark is left alone throughout.
TEST_F(ServerTest, MarksOfAHiddenBoxAreHiddenWithItAndShownAgainWithIt) {
  if (!test::ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const auto x = [](int glyph, float margin) { return std::to_string(72 + 7.2 * glyph + margin); };
  const std::string in = WriteTemp(
      "hidden_box_marks.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R] >>",
               Stream("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie) Tj ET BT /F1 12 Tf 72 400 Td (Second box words) "
                      "Tj ET\n"),
               test::CourierFont(),
               "<< /Type /Annot /Subtype /Highlight /NM (mark1) /F 4 /Rect [" + x(6, -1) + " 697 " + x(11, 1) +
                   " 710] /C [1 1 0] /QuadPoints [" + x(6, -1) + " 710 " + x(11, 1) + " 710 " + x(6, -1) + " 697 " +
                   x(11, 1) + " 697] >>",
               "<< /Type /Annot /Subtype /Link /NM (link1) /Rect [" + x(12, -1) + " 697 " + x(19, 1) +
                   " 710] /Border [0 0 0] /A << /S /URI /URI (https://h.example) >> >>",
               "<< /Type /Annot /Subtype /Highlight /NM (mark2) /F 4 /Rect [" + x(7, -1) + " 397 " + x(10, 1) +
                   " 410] /C [1 1 0] /QuadPoints [" + x(7, -1) + " 410 " + x(10, 1) + " 410 " + x(7, -1) + " 397 " +
                   x(10, 1) + " 397] >>"}));
  const std::string out = test::TempPath("hidden_box_marks_out.pdf");
  const std::string edit_page = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun listed = Run(Commands(edit_page, in));
  ASSERT_EQ(listed.status, 0) << listed.results;
  const std::string oid = FirstTextOid(listed.results);
  ASSERT_FALSE(oid.empty()) << listed.results;
  // Each mark's /F as saved, by its name.
  const auto flags = [&](const std::string& pdf) {
    const std::string qdf = test::ShellOutput("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
    std::map<std::string, int> out_flags;
    for (const char* name : {"mark1", "link1", "mark2"}) {
      const size_t at = qdf.find(std::string("/NM (") + name + ")");
      if (at == std::string::npos) continue;
      const size_t open = qdf.rfind("obj", at), close = qdf.find("endobj", at);
      const std::string dict = qdf.substr(open, close - open);
      const size_t f = dict.find("/F ");
      out_flags[name] = f == std::string::npos ? 0 : std::atoi(dict.c_str() + f + 3);
    }
    return out_flags;
  };
  const std::string hide = "<Command Name=\"HideOID\"><OID>" + oid + "</OID></Command>";
  const std::string show = "<Command Name=\"HideOID\"><OID>" + oid + "</OID><Value>false</Value></Command>";
  const std::string save = "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  {
    const auto [run, root, results] = RunParsed(Commands(edit_page + hide + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GT(results.size(), 2u) << run.results;
    EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(flags(out), (std::map<std::string, int>{{"mark1", 6}, {"link1", 2}, {"mark2", 4}}));
  }
  {
    const auto [run, root, results] = RunParsed(Commands(edit_page + hide + show + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(flags(out), (std::map<std::string, int>{{"mark1", 4}, {"link1", 0}, {"mark2", 4}}));
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}
}  // namespace
}  // namespace kyv::Qestra
