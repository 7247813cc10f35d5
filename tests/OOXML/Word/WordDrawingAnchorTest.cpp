// Word drawing frames (wp:inline, wp:anchor) read into records and resolved
// against the section page: extents, relative sizes, positions and wraps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "OOXML/FlowStructsWord/WordDrawingAnchor.h"
#include "OOXML/schema/ParserRoot.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

// These tests build small wp:inline and wp:anchor documents as strings, parse them and check what
// the word drawing reader makes of them. Frame wraps attributes and child elements into one root
// element and hands back a Parsed whose element goes to ReadWordDrawingAnchor. The resulting
// record is checked directly, or passed with a default WordPageGeometry to
// ResolveWordDrawingExtent or ResolveWordDrawingPosition. Expected lengths are in EMU, mostly
// written as twips times 635. The table-driven tests parse a fresh document for each case.
constexpr char kNs[] =
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// Keeps alive everything that element depends on. The input filter is given a pointer into text,
// and element comes from root, so a test must hold the Parsed while it uses the element. Members
// are destroyed in reverse order, so root goes before the buffer it was built over. Handing the
// struct around by unique_ptr keeps the address of text fixed.
struct Parsed {
  std::string text;
  std::unique_ptr<ParserRoot> root;
  const XML::ParserBranchBase* element = nullptr;
};

// `inner` inside a wp:anchor (or wp:inline) with the attributes given.
std::unique_ptr<Parsed> Frame(const std::string& tag, const std::string& attributes, const std::string& inner) {
  auto p = std::make_unique<Parsed>();
  // kNs starts with its own space, so it can follow the tag name directly, and the extra space
  // keeps attributes apart from the last namespace. An empty attributes string still gives
  // well-formed XML.
  p->text = "<wp:" + tag + kNs + " " + attributes + ">" + inner + "</wp:" + tag + ">";
  p->root = std::make_unique<ParserRoot>(
      std::make_unique<Filters::ExtBufInputFilter>(p->text.data(), static_cast<UInt32>(p->text.size())),
      StringRef(tag.c_str()));
  // A failed parse is recorded but does not stop the test, since a fatal assertion cannot be used
  // in a function that returns a value.
  EXPECT_TRUE(p->root->Parse(-1));
  p->element = p->root->GetDocumentElement();
  return p;
}

// At 635 EMU to the twip this is also 2000 x 1000 twips, the size that the position cases
// subtract.
const std::string kExtent = "<wp:extent cx=\"1270000\" cy=\"635000\"/>";  // 100 x 50 points

TEST(WordDrawingAnchor, InlineAndAnchorFramesReadTheirProperties) {
  auto inl = Frame("inline", "distT=\"10\" distB=\"20\"",
                   kExtent + "<wp:effectExtent l=\"1\" t=\"2\" r=\"3\" b=\"4\"/><wp:docPr id=\"1\" name=\"Pic 1\" "
                             "descr=\"d\"/><a:graphic><a:graphicData uri=\"urn:x\"/></a:graphic>");
  const FlowWordDrawingAnchor i = ReadWordDrawingAnchor(inl->element);
  EXPECT_TRUE(i.is_inline);
  EXPECT_EQ(i.cx, 1270000);
  EXPECT_EQ(i.cy, 635000);
  // Index 1 holds the top distance and index 3 the bottom one; effect_extent likewise has the
  // right side at index 2.
  EXPECT_EQ(i.distances[1], 10);
  EXPECT_EQ(i.distances[3], 20);
  EXPECT_EQ(i.effect_extent[2], 3);
  EXPECT_EQ(i.name, "Pic 1");
  EXPECT_EQ(i.graphic_uri, "urn:x");
  EXPECT_NE(i.graphic_data, nullptr);

  auto anc = Frame("anchor", "behindDoc=\"1\" relativeHeight=\"251659264\" simplePos=\"0\" allowOverlap=\"0\"",
                   "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"margin\"><wp:align>center</wp:align>"
                   "</wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset>"
                   "</wp:positionV>" + kExtent +
                   "<wp:wrapTight wrapText=\"left\"><wp:wrapPolygon edited=\"0\"><wp:start x=\"0\" y=\"0\"/>"
                   "<wp:lineTo x=\"21600\" y=\"0\"/><wp:lineTo x=\"0\" y=\"21600\"/></wp:wrapPolygon></wp:wrapTight>"
                   "<wp:docPr id=\"2\" name=\"Shape\"/>");
  const FlowWordDrawingAnchor a = ReadWordDrawingAnchor(anc->element);
  EXPECT_FALSE(a.is_inline);
  EXPECT_TRUE(a.behind_text);
  EXPECT_FALSE(a.allow_overlap);
  EXPECT_EQ(a.z_order, 251659264);
  EXPECT_EQ(a.horizontal.relative_from, "margin");
  // align and offset are optional. The fallbacks differ from the expected values, so a missing one
  // fails the check instead of reading an empty optional.
  EXPECT_EQ(a.horizontal.align.value_or(""), "center");
  EXPECT_EQ(a.vertical.offset.value_or(0), 914400);
  EXPECT_EQ(a.wrap.kind, FlowWordDrawingWrap::kTight);
  EXPECT_EQ(a.wrap.side, "left");
  // The start point counts as a vertex: one start and two lineTo elements make three.
  EXPECT_EQ(a.wrap.polygon.size(), 3u);
}

TEST(WordDrawingAnchor, WrapKindsReadAsWritten) {
  struct Case {
    const char* element;
    FlowWordDrawingWrap::Kind kind;
  } cases[] = {
      {"<wp:wrapNone/>", FlowWordDrawingWrap::kNone},
      {"<wp:wrapSquare wrapText=\"bothSides\"/>", FlowWordDrawingWrap::kSquare},
      {"<wp:wrapTopAndBottom/>", FlowWordDrawingWrap::kTopAndBottom},
      {"<wp:wrapThrough wrapText=\"largest\"><wp:wrapPolygon><wp:start x=\"0\" y=\"0\"/></wp:wrapPolygon>"
       "</wp:wrapThrough>",
       FlowWordDrawingWrap::kThrough},
  };
  for (const Case& k : cases) {
    auto f = Frame("anchor", "", "<wp:simplePos x=\"0\" y=\"0\"/>" + kExtent + k.element);
    EXPECT_EQ(ReadWordDrawingAnchor(f->element).wrap.kind, k.kind) << k.element;
  }
}

// A letter page with 1-inch margins: 12240 x 15840 twips, 9360 between the
// side margins.
TEST(WordDrawingAnchor, RelativeSizesResolveAgainstTheSectionPage) {
  struct Case {
    const char* tag;
    std::string size_rel;
    // Expected size in EMU. A percentage is in thousandths of a percent, so 50000 of the 1440 twip
    // left margin is 720 twips, or 457200 EMU. The dimension without a relative size keeps its
    // extent.
    Int64 cx, cy;
    bool warns;
  } cases[] = {
      {"margin width", "<wp14:sizeRelH relativeFrom=\"margin\"><wp14:pctWidth>100000</wp14:pctWidth></wp14:sizeRelH>",
       9360LL * 635, 635000, false},
      {"half the page height",
       "<wp14:sizeRelV relativeFrom=\"page\"><wp14:pctHeight>50000</wp14:pctHeight></wp14:sizeRelV>", 1270000,
       7920LL * 635, false},
      {"left margin", "<wp14:sizeRelH relativeFrom=\"leftMargin\"><wp14:pctWidth>50000</wp14:pctWidth></wp14:sizeRelH>",
       720LL * 635, 635000, false},
      {"zero keeps the extent",
       "<wp14:sizeRelH relativeFrom=\"page\"><wp14:pctWidth>0</wp14:pctWidth></wp14:sizeRelH>", 1270000, 635000, false},
      // Mended: an unknown relativeFrom kept the drawing from converting.
      {"unknown relativeFrom keeps the extent",
       "<wp14:sizeRelH relativeFrom=\"galaxy\"><wp14:pctWidth>50000</wp14:pctWidth></wp14:sizeRelH>", 1270000, 635000,
       true},
      // Mended: a huge percentage overflowed; it saturates at 100 pages.
      {"huge percentage saturates",
       "<wp14:sizeRelH relativeFrom=\"page\"><wp14:pctWidth>999999999999999</wp14:pctWidth></wp14:sizeRelH>",
       182880000, 635000, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    auto f = Frame("anchor", "", "<wp:simplePos x=\"0\" y=\"0\"/>" + kExtent + "<wp:wrapNone/>" + k.size_rel);
    const FlowWordDrawingAnchor a = ReadWordDrawingAnchor(f->element);
    std::vector<std::string> warnings;
    // The default geometry has to be the letter page described above, because the expected numbers
    // are worked out from it.
    const auto size = ResolveWordDrawingExtent(a, WordPageGeometry(), &warnings);
    EXPECT_EQ(size.first, k.cx);
    EXPECT_EQ(size.second, k.cy);
    // Only the presence of a warning is compared, not its text or how many there are.
    EXPECT_EQ(!warnings.empty(), k.warns);
  }
}

TEST(WordDrawingAnchor, PositionsResolveByAlignmentOrOffset) {
  struct Case {
    const char* tag;
    // Each string continues an opened positionH or positionV start tag: first the relativeFrom
    // attribute and the closing bracket, then the child element. The end tag is added in the loop.
    std::string h, v;
    bool odd;
    // Expected left and top in EMU, or nullopt where the page alone cannot settle the position.
    // Centring 2000 twips in the 9360 twip margin box leaves 3680 on each side; with the 1440
    // margin that is 5120 twips, or 3251200 EMU. The percentage case is half of 12240 twips, with
    // no drawing width taken off.
    std::optional<std::pair<Int64, Int64>> at;
  } cases[] = {
      {"margin centre, page offset", "relativeFrom=\"margin\"><wp:align>center</wp:align>",
       "relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset>", true,
       std::make_pair<Int64, Int64>((1440 + (9360 - 2000) / 2) * 635, 914400)},
      {"page right, margin bottom", "relativeFrom=\"page\"><wp:align>right</wp:align>",
       "relativeFrom=\"margin\"><wp:align>bottom</wp:align>", true,
       std::make_pair<Int64, Int64>((12240 - 2000) * 635, (15840 - 1440 - 1000) * 635)},
      {"column is the margin box", "relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset>",
       "relativeFrom=\"margin\"><wp:posOffset>0</wp:posOffset>", true, std::make_pair<Int64, Int64>(914400, 914400)},
      {"outside on an even page is the left", "relativeFrom=\"page\"><wp:align>outside</wp:align>",
       "relativeFrom=\"page\"><wp:align>top</wp:align>", false, std::make_pair<Int64, Int64>(0, 0)},
      {"percent of the page", "relativeFrom=\"page\"><wp14:pctPosHOffset>50000</wp14:pctPosHOffset>",
       "relativeFrom=\"topMargin\"><wp:posOffset>10</wp:posOffset>", true, std::make_pair<Int64, Int64>(6120 * 635, 10)},
      {"paragraph is the flow's", "relativeFrom=\"margin\"><wp:posOffset>0</wp:posOffset>",
       "relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset>", true, std::nullopt},
      // Mended: a hostile offset overflowed; it saturates at 200 inches.
      {"hostile offset saturates", "relativeFrom=\"page\"><wp:posOffset>9000000000000</wp:posOffset>",
       "relativeFrom=\"page\"><wp:posOffset>-9000000000000</wp:posOffset>", true,
       std::make_pair<Int64, Int64>(182880000, -182880000)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    auto f = Frame("anchor", "", "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH " + k.h + "</wp:positionH><wp:positionV " +
                                     k.v + "</wp:positionV><wp:extent cx=\"1270000\" cy=\"635000\"/><wp:wrapNone/>");
    const FlowWordDrawingAnchor a = ReadWordDrawingAnchor(f->element);
    // The size is passed in separately from the record, and here equals the extent written in the
    // XML. It matters only for alignments, which need the drawing's far edge or centre.
    const auto at = ResolveWordDrawingPosition(a, WordPageGeometry(), {2000 * 635, 1000 * 635}, k.odd);
    // This must be fatal: if only the resolver gave a position, the lines below would dereference
    // an empty expected value.
    ASSERT_EQ(at.has_value(), k.at.has_value());
    if (at) {
      EXPECT_EQ(at->first, k.at->first);
      EXPECT_EQ(at->second, k.at->second);
    }
  }
}

TEST(WordDrawingAnchor, OtherElementsAndInlineFramesHaveNoPagePosition) {
  auto f = Frame("inline", "", kExtent);
  EXPECT_FALSE(ResolveWordDrawingPosition(ReadWordDrawingAnchor(f->element), WordPageGeometry(), {1, 1}));
  std::vector<std::string> warnings;
  // A null element is accepted: the record comes back with its inline flag set and zero width, and
  // exactly one warning is added.
  const FlowWordDrawingAnchor none = ReadWordDrawingAnchor(nullptr, &warnings);
  EXPECT_TRUE(none.is_inline);
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
