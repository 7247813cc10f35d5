// A paragraph set at another size on a page drawn mirrored (left to
// right, or top to bottom) is set as the same page upright sets it: the
// same lines, wrapped at the same words, and what lies below moved as far
// down the page as it reads, seen with the mirror undone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace mirrored_font_size {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

struct Look {
  const char* what;
  const char* matrix;
  bool flipsX, flipsY;
};

constexpr Look kUpright{"upright", "", false, false};
constexpr Look kMirrored[] = {
    {"mirrored left to right", "-1 0 0 1 612 0", true, false},
    {"mirrored top to bottom", "1 0 0 -1 0 792", false, true},
};

// A band of rows with ink on the page as upright shows it (the look's
// mirror undone): its top and bottom row, its leftmost and rightmost ink.
struct Band {
  int top, bottom, left, right;
};

std::vector<Band> InkBands(const std::string& pdf, const Look& look) {
  const testing::RenderedPage page = testing::RenderFirstPage(pdf);
  std::vector<Band> bands;
  if (page.pixels.empty()) return bands;
  const auto dark = [&](int x, int y) {
    const int sx = look.flipsX ? page.width - 1 - x : x, sy = look.flipsY ? page.height - 1 - y : y;
    const unsigned c = page.RGB(sx, sy);
    return ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 128;
  };
  bool open = false;
  for (int y = 0; y < page.height; ++y) {
    int left = page.width, right = -1;
    for (int x = 0; x < page.width; ++x) {
      if (!dark(x, y)) continue;
      left = std::min(left, x);
      right = x;
    }
    if (right < 0) {
      open = false;
      continue;
    }
    if (!open) bands.push_back({y, y, left, right});
    Band& b = bands.back();
    b.bottom = y;
    b.left = std::min(b.left, left);
    b.right = std::max(b.right, right);
    open = true;
  }
  return bands;
}

// The text box of the Edit Page result whose quad is widest.
std::string WidestBox(ezxml_t result) {
  std::string oid;
  double widest = 0;
  for (ezxml_t o : test::PageObjects(result)) {
    if (!test::AttrIs(o, "Subtype", "Text")) continue;
    ezxml_t quad = ezxml_child(o, "Quad");
    double lo = 1e9, hi = -1e9;
    for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
      const double x = std::atof(ezxml_attr(p, "X"));
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    if (hi - lo > widest && ezxml_attr(o, "OID")) {
      widest = hi - lo;
      oid = ezxml_attr(o, "OID");
    }
  }
  return oid;
}

// The paragraph, of one line that ends well short of its box's right.
constexpr const char* kBody = "This is a sample document. It has two pages. It has a three column heading, no footer.";

class MirroredFontSizeTest : public ServerTest {
 protected:
  struct Set {
    std::vector<Band> bands;  // the page's ink bands as saved
    double moved = 0;         // how far the answer says what lies below moved down, 0 for none
  };
  // A header row of three boxes, the body paragraph under it, and three
  // boxes below, drawn on the look.
  static std::string PagePdf(const Look& look) {
    const std::string content =
        "BT /F1 11 Tf 72 746 Td (First header column!) Tj ET\n"
        "BT /F1 11 Tf 280 746 Td (Mid header) Tj ET\n"
        "BT /F1 11 Tf 479 746 Td (Right header here!) Tj ET\n"
        "BT /F1 11 Tf 72 709 Td (" + std::string(kBody) + ") Tj ET\n"
        "BT /F1 14 Tf 72 642 Td (HEADING TEXT) Tj ET\n"
        "BT /F1 11 Tf 72 600 Td (More on page one) Tj ET\n"
        "BT /F1 11 Tf 72 524 Td (End of page one) Tj ET\n";
    const std::string drawn = *look.matrix ? std::string("q ") + look.matrix + " cm\n" + content + "Q\n" : content;
    return OnePagePdf(drawn, HelveticaFont());
  }

  // The page's ink bands once `from` is replaced by `to` on the look.
  std::vector<Band> Replace(const Look& look, const char* from, const char* to) {
    const std::string in = WriteTemp("mirrored_replace.pdf", PagePdf(look));
    const std::string saved = TempPath("mirrored_replace_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
            std::string(from) + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    std::vector<Band> bands = InkBands(ReadAll(saved), look);
    for (const std::string& f : {in, saved}) std::remove(f.c_str());
    return bands;
  }

  // The body paragraph of one line set at `size` on the look.
  Set SetBodySize(const Look& look, const char* size) {
    const std::string in = WriteTemp("mirrored_size.pdf", PagePdf(look));
    const std::string saved = TempPath("mirrored_size_saved.pdf");
    const auto [listed, list_root, list] = RunParsed(Commands(test::EditPageCommand(), in));
    EXPECT_EQ(listed.status, 0) << listed.results;
    const std::string oid = list.size() >= 2 ? WidestBox(list[1]) : "";
    EXPECT_FALSE(oid.empty()) << listed.results;
    const std::string glyphs = std::to_string(std::string(kBody).size());
    const auto [run, root, r] = RunParsed(Commands(test::EditPageCommand() + "<Command Name='Set Font Size' OID='" +
                                                       oid + "' Pos='0' GlyphCount='" + glyphs + "'><FontSize>" +
                                                       size + "</FontSize></Command><Command Name='SavePDF'><File>" +
                                                       saved + "</File></Command>",
                                                   in));
    EXPECT_EQ(run.status, 0) << run.results;
    Set out;
    out.bands = InkBands(ReadAll(saved), look);
    if (r.size() >= 3) {
      for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
        const std::string text = d->txt ? d->txt : "";
        const size_t by = text.find(" moved down by ");
        if (text.rfind("Moved: the text boxes at ", 0) == 0 && by != std::string::npos) {
          out.moved = std::atof(text.c_str() + by + 15);
        }
      }
    }
    for (const std::string& f : {in, saved}) std::remove(f.c_str());
    return out;
  }
};

// Set twice as large (and half as large), the paragraph wraps onto lines
// that end where upright they end, and what lies below it moves down the
// page as it reads by as much as upright, the answer saying so. Mirrored
// left to right, its end as placed was taken for its start once its text
// was set anew, and it wrapped at the frame's far side, wider than
// upright; mirrored either way, nothing below moved, and the lines that
// found no room were hidden.
TEST_F(MirroredFontSizeTest, AMirroredParagraphSetLargerWrapsAndMakesRoomAsUpright) {
  for (const char* size : {"22", "5.5"}) {
    const Set upright = SetBodySize(kUpright, size);
    ASSERT_GE(upright.bands.size(), 5u) << size;
    for (const Look& look : kMirrored) {
      SCOPED_TRACE(std::string(look.what) + " at " + size);
      const Set got = SetBodySize(look, size);
      EXPECT_NEAR(got.moved, upright.moved, 1.5);
      ASSERT_EQ(got.bands.size(), upright.bands.size());
      for (size_t i = 0; i < got.bands.size(); ++i) {
        SCOPED_TRACE("band " + std::to_string(i));
        EXPECT_NEAR(got.bands[i].left, upright.bands[i].left, 2);
        EXPECT_NEAR(got.bands[i].right, upright.bands[i].right, 2);
        EXPECT_NEAR(got.bands[i].top, upright.bands[i].top, 2);
        EXPECT_NEAR(got.bands[i].bottom, upright.bands[i].bottom, 2);
      }
    }
  }
  // Set larger, upright moves what lies below.
  EXPECT_GT(SetBodySize(kUpright, "22").moved, 10);
}

// A header of the row made longer stays one line, as upright it widens
// into the free room beside it, and nothing below moves. Mirrored left to
// right, its frame grown in the frame its lines stood upright in came back
// with its corners in reflected order, read as a frame turned half round:
// its lines were not stood upright again for the hold, which keeps such a
// line one line, and it stayed wrapped, the page's text pushed down under
// it.
TEST_F(MirroredFontSizeTest, AMirroredHeaderReplacedLongerStaysOneLineAsUpright) {
  const std::vector<Band> upright = Replace(kUpright, "Mid", "Middlemost");
  ASSERT_GE(upright.size(), 5u);
  for (const Look& look : kMirrored) {
    SCOPED_TRACE(look.what);
    const std::vector<Band> got = Replace(look, "Mid", "Middlemost");
    ASSERT_EQ(got.size(), upright.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("band " + std::to_string(i));
      EXPECT_NEAR(got[i].left, upright[i].left, 2);
      EXPECT_NEAR(got[i].right, upright[i].right, 2);
      EXPECT_NEAR(got[i].top, upright[i].top, 2);
      EXPECT_NEAR(got[i].bottom, upright[i].bottom, 2);
    }
  }
}

// Where a box's frame stands down the page as upright shows it (the look's
// mirror undone): its highest and lowest corner.
struct Depth {
  double top = 0, bottom = 0;
};

Depth FrameDepth(ezxml_t result, const std::string& oid, const Look& look) {
  Depth d{-1e9, 1e9};
  for (ezxml_t o : test::PageObjects(result)) {
    if (!test::AttrIs(o, "OID", oid.c_str())) continue;
    ezxml_t quad = ezxml_child(o, "Quad");
    for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
      const double y = std::atof(ezxml_attr(p, "Y")), shown = look.flipsY ? 792 - y : y;
      d.top = std::max(d.top, shown);
      d.bottom = std::min(d.bottom, shown);
    }
  }
  return d;
}

class MirroredBoxTest : public MirroredFontSizeTest {
 protected:
  struct Replaced {
    std::vector<Band> bands;
    std::string results;
  };
  static std::string Drawn(const Look& look, const std::string& content) {
    return OnePagePdf(*look.matrix ? std::string("q ") + look.matrix + " cm\n" + content + "Q\n" : content,
                      HelveticaFont());
  }
  Replaced ReplaceOn(const Look& look, const std::string& content, const char* from, const char* to) {
    const std::string in = WriteTemp("mirrored_box.pdf", Drawn(look, content));
    const std::string saved = TempPath("mirrored_box_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
            std::string(from) + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    Replaced out{InkBands(ReadAll(saved), look), run.results};
    for (const std::string& f : {in, saved}) std::remove(f.c_str());
    return out;
  }
  static void ExpectBandsAsUpright(const std::vector<Band>& got, const std::vector<Band>& upright) {
    ASSERT_EQ(got.size(), upright.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("band " + std::to_string(i));
      EXPECT_NEAR(got[i].left, upright[i].left, 2);
      EXPECT_NEAR(got[i].right, upright[i].right, 2);
      EXPECT_NEAR(got[i].top, upright[i].top, 2);
      EXPECT_NEAR(got[i].bottom, upright[i].bottom, 2);
    }
  }
};

// A mirrored line's box reaches past its glyphs' feet as an upright one's
// does, not past their heads: read from a page mirrored either way, the
// body paragraph's frame stands where upright it stands, down the page as
// upright shows it. Mirrored left to right it stood a tenth of its height
// higher, and the rule closing a table's cell under its text, which
// upright stays, was taken for something below the frame and pushed down
// with the rows under it.
TEST_F(MirroredBoxTest, AMirroredLinesFrameStandsWhereUprightItStands) {
  const auto frame_of = [&](const Look& look) {
    const std::string in = WriteTemp("mirrored_frame.pdf", PagePdf(look));
    const auto [listed, root, list] = RunParsed(Commands(test::EditPageCommand(), in));
    EXPECT_EQ(listed.status, 0) << listed.results;
    std::remove(in.c_str());
    const std::string oid = list.size() >= 2 ? WidestBox(list[1]) : "";
    EXPECT_FALSE(oid.empty()) << listed.results;
    return list.size() >= 2 ? FrameDepth(list[1], oid, look) : Depth{};
  };
  const Depth upright = frame_of(kUpright);
  ASSERT_GT(upright.top, upright.bottom);
  for (const Look& look : kMirrored) {
    SCOPED_TRACE(look.what);
    const Depth got = frame_of(look);
    EXPECT_NEAR(got.top, upright.top, 0.2);
    EXPECT_NEAR(got.bottom, upright.bottom, 0.2);
  }
}

// A box made longer that upright is set smaller is set smaller as upright
// on a page mirrored either way, its lines in the same bands:
// - a paragraph at the page's foot, to stay above the foot margin. Held in
//   its mirrored frame to the page's edge alone, it ran down into the
//   margin;
// - a cell of a table's last row, to keep the depth its text had over the
//   rule closing the row, which its last line's descenders reach. Held in
//   its mirrored frame, that rule was taken for one the frame already
//   crossed, and the text ran on under the table with the edit told as
//   fitting.
TEST_F(MirroredBoxTest, AMirroredBoxMadeLongerIsSetSmallerWhereUprightIs) {
  const struct {
    const char* name;
    std::string content;
    const char* from;
    const char* to;
  } cases[] = {
      {"a paragraph at the page's foot",
       "BT /F1 14 Tf 72 700 Td (Minutes of the committee) Tj ET\n"
       "BT /F1 11 Tf 72 120 Td (The committee meets each month to review the budget and the plans for the year.) Tj "
       "0 -13 Td (Members who cannot attend may send their notes to the secretary before the day.) Tj "
       "0 -13 Td (The minutes are kept by the secretary and are read at the start of the meeting.) Tj "
       "0 -13 Td (Any member may ask for a change to the minutes before they are approved.) Tj ET\n",
       "secretary", "secretary general of the society or her deputy"},
      {"a cell of a table's last row",
       "66 715.75 480 0.5 re f\n66 688.75 480 0.5 re f\n"
       "65.75 689 0.5 27 re f\n305.75 689 0.5 27 re f\n545.75 689 0.5 27 re f\n"
       "BT /F1 11 Tf 72 703 Td (Travel approved for the trip to the) Tj 0 -13 Td (meeting in the city of Hobart.) Tj "
       "ET\n"
       "BT /F1 11 Tf 312 703 Td (Second column text) Tj ET\n"
       "BT /F1 11 Tf 72 600 Td (Text after the table on the page) Tj ET\n",
       "Hobart", "Hobart in the south of Tasmania"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Replaced upright = ReplaceOn(kUpright, c.content, c.from, c.to);
    ASSERT_NE(upright.results.find("Font size reduced"), std::string::npos) << upright.results;
    ASSERT_GE(upright.bands.size(), 2u);
    for (const Look& look : kMirrored) {
      SCOPED_TRACE(look.what);
      const Replaced got = ReplaceOn(look, c.content, c.from, c.to);
      EXPECT_NE(got.results.find("Font size reduced"), std::string::npos) << got.results;
      EXPECT_EQ(got.results.find("Grown into the margin"), std::string::npos) << got.results;
      ExpectBandsAsUpright(got.bands, upright.bands);
    }
  }
}

}  // namespace
}  // namespace mirrored_font_size
}  // namespace kyv::Qestra
