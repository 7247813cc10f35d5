// The preset records against the project's recorded table, and the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/NumberFormat.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Geometry/PresetGeometryDispatcher.h"
#include "OOXML/Geometry/PresetShapeBuilders.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"
#include "OOXML/Geometry/PresetShapeTable.h"

namespace kyv {
namespace OOXML {
namespace {

// Turns preset shape records into lines of text and compares them with the blocks of a recorded
// table, then checks lookup by token and by name, list growth and the builder classes. Make gets a
// record from the dispatcher by name, Notation flattens it into lines, and ReadBlocks loads lines
// of the same layout from disk, keyed by preset name. The tests that cover every preset take their
// names from GetPresetShapeTable. Each test builds its own records, so the tests can run in any
// order.
std::unique_ptr<PresetShapeGeometry> Make(std::string_view name) {
  std::unique_ptr<PresetShapeGeometry> record;
  // The explicit move passes ownership out of the local slot before it is destroyed; a unique_ptr
  // reached through a reference cannot be copied into the return value.
  return std::move(CreatePresetGeometry(record, name));
}

// Entries a = val 1 and b = val 2 joined with "; " give: a "val 1"; b "val 2". Order and repeats
// are kept, since they are part of what the table records.
std::string JoinFormulas(const GuideList& list, const char* separator) {
  std::string text;
  for (const GuideEntry& entry : list) {
    if (!text.empty()) text += separator;
    text += entry.first + " \"" + entry.second + "\"";
  }
  return text;
}

// Points lie in one flat list beside the commands, so the running point index carries over from
// command to command. Each command takes half its MinParameters() in points: one that needs 4
// parameters takes the next two points.
std::string PathText(const Path& path) {
  std::string text;
  UInt32 point = 0;
  for (const auto& command : path.m_commands) {
    if (!text.empty()) text += "; ";
    text += command->GetName();
    for (UInt32 k = 0; k < command->MinParameters() / 2; ++k, ++point) {
      const Point2D& p = path.m_points[static_cast<Int32>(point)];
      text += " " + p.m_x + " " + p.m_y;
    }
  }
  // Points that no command consumed would be absent from the text, so the count is checked here.
  // The check does not stop the function, and the text is still returned for comparison.
  EXPECT_EQ(point, path.m_points.Size());
  return text + ".";
}

// The index counts from zero and the label from one, so index 0 without a size gives "Path 1: ".
// Height is read whenever width is set, which relies on the two being present together.
std::string PathLabel(const Path& path, UInt32 index) {
  std::string label = "Path " + std::to_string(index + 1);
  if (path.m_width) {
    label += " (width " + FormatDouble(*path.m_width) + ", height " + FormatDouble(*path.m_height) + ")";
  }
  return label + ": ";
}

// All four sides must be empty to count as no rectangle; if just some are, TextRect still prints
// the four places.
bool NoTextRect(const PresetShapeGeometry& r) {
  return r.m_textRect[0].empty() && r.m_textRect[1].empty() && r.m_textRect[2].empty() &&
         r.m_textRect[3].empty();
}

std::string TextRect(const PresetShapeGeometry& r) {
  return r.m_textRect[0] + ", " + r.m_textRect[1] + ", " + r.m_textRect[2] + ", " + r.m_textRect[3] + ".";
}

// A record as the lines of its block in the committed table: adjust values,
// guides, text rectangle and paths, each with its formulas as stored.
std::vector<std::string> Notation(const PresetShapeGeometry& r) {
  std::vector<std::string> lines;
  // The two leading blanks matter: ReadBlocks keeps them in the lines it stores, and the
  // comparison is made on whole strings.
  lines.push_back("  adjust: " + (r.m_adjustValues.IsEmpty() ? "none" : JoinFormulas(r.m_adjustValues, "; ")));
  lines.push_back("  guides (" + std::to_string(r.m_guides.Size()) +
                  "): " + (r.m_guides.IsEmpty() ? "none" : JoinFormulas(r.m_guides, "; ")));
  lines.push_back("  text: " + (NoTextRect(r) ? std::string("none") : TextRect(r)));
  for (UInt32 i = 0; i < r.m_paths.Size(); ++i) {
    lines.push_back("  " + PathLabel(r.m_paths[static_cast<Int32>(i)], i) +
                    PathText(r.m_paths[static_cast<Int32>(i)]));
  }
  return lines;
}

// The committed table: "preset <name>" heads each block of indented lines.
std::map<std::string, std::vector<std::string>> ReadBlocks(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::vector<std::string>> blocks;
  // Points at the block being filled. Map elements stay in place when others are inserted, so the
  // pointer remains valid as the map grows.
  std::vector<std::string>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("preset ", 0) == 0) {
      // Skips the 7 characters of "preset ", so "preset rect" gives the key "rect". A repeated
      // heading would add to the same block.
      current = &blocks[line.substr(7)];
    } else if (current != nullptr && line.rfind("  ", 0) == 0) {
      current->push_back(line);
    }
  }
  // A file that cannot be opened gives an empty map, which the caller's size check reports.
  return blocks;
}

// Every preset is built exactly as the committed table records it, so that
// a change to a record or to the builders shows as a changed block.
TEST(PresetShapeTableTest, EveryPresetHoldsExactlyItsRecordedBlock) {
  const auto blocks = ReadBlocks(std::string(KYV_TEST_DATA_DIR) + "/ooxml/preset-shapes.txt");
  const PresetShapeTable& table = GetPresetShapeTable();
  ASSERT_EQ(table.presetCount, 187u);
  ASSERT_EQ(blocks.size(), 187u) << "the recorded table is missing or incomplete";
  for (UInt32 i = 0; i < table.presetCount; ++i) {
    const std::string name = table.presets[i].name;
    auto record = Make(name);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->m_name, name);
    auto block = blocks.find(name);
    ASSERT_NE(block, blocks.end()) << name << " is recorded nowhere";
    // A mismatch does not end the loop, so one run lists every preset whose block differs.
    EXPECT_EQ(Notation(*record), block->second) << name;
  }
}

TEST(PresetShapeTableTest, RecordsKeepTheStoredFormOfTheirData) {
  // Double blanks, four-operand formulas, repeated and unused guides and odd
  // literals are kept as written.
  auto star7 = Make("star7");
  ASSERT_NE(star7, nullptr);
  EXPECT_EQ(star7->m_guides[3].second, "*/ vc  vf 100000");
  auto ribbon = Make("ellipseRibbon");
  ASSERT_NE(ribbon, nullptr);
  int q1 = 0;
  // Adds 1 for each match. Two entries named q1 must both survive, so the guide list cannot be
  // reduced to one entry per name.
  for (const GuideEntry& e : ribbon->m_guides) q1 += e.first == "q1";
  EXPECT_EQ(q1, 2);
  auto tape = Make("flowChartPunchedTape");
  ASSERT_NE(tape, nullptr);
  EXPECT_EQ(tape->m_guides[0].first, "y2");
  auto pie = Make("pie");
  ASSERT_NE(pie, nullptr);
  const auto& commands = pie->m_paths[0].m_commands;
  ASSERT_GE(commands.Size(), 5u);
  EXPECT_STREQ(commands[static_cast<Int32>(commands.Size() - 1)]->GetName(), "End");
}

TEST(PresetShapeTableTest, EveryPathEndsWithOneEndAndSizesComeInPairs) {
  const PresetShapeTable& table = GetPresetShapeTable();
  for (UInt32 i = 0; i < table.presetCount; ++i) {
    auto record = Make(table.presets[i].name);
    ASSERT_NE(record, nullptr);
    ASSERT_GT(record->m_paths.Size(), 0u);
    for (const Path& path : record->m_paths) {
      int ends = 0;
      for (const auto& c : path.m_commands) ends += std::string_view(c->GetName()) == "End";
      // One End in total, together with End as the last command, rules out an End in the middle of
      // a path.
      EXPECT_EQ(ends, 1) << record->m_name;
      EXPECT_STREQ(path.m_commands[static_cast<Int32>(path.m_commands.Size() - 1)]->GetName(), "End");
      EXPECT_EQ(path.m_width.has_value(), path.m_height.has_value()) << record->m_name;
      for (const Point2D& p : path.m_points) {
        // Evaluate has not been called on this record, so the numeric coordinates must still be
        // zero.
        EXPECT_EQ(p.m_xValue, 0);
        EXPECT_EQ(p.m_yValue, 0);
      }
    }
  }
}

TEST(PresetShapeTableTest, ListsGrowFromTheirFirstCapacities) {
  PresetShapeGeometry record("test");
  EXPECT_EQ(record.m_adjustValues.Capacity(), 0u);
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "a", "val 1");
  EXPECT_EQ(record.m_adjustValues.Capacity(), 3u);
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "b", "val 2");
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "c", "val 3");
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "d", "val 4");
  // Three entries fill the first capacity of 3, and the fourth raises it to 6.
  EXPECT_EQ(record.m_adjustValues.Capacity(), 6u);
  Path& path = record.AppendPath();
  EXPECT_EQ(record.m_paths.Capacity(), 2u);
  PresetShapeGeometry::AppendCommand(path, std::make_unique<ArcAngleTo>());
  EXPECT_EQ(path.m_commands.Capacity(), 16u);
  PresetShapeGeometry::AppendPoint(path, {"hR", "stAng", 0, 0});
  PresetShapeGeometry::AppendPoint(path, {"swAng", "wR", 0, 0});
  EXPECT_EQ(path.m_points.Capacity(), 2u);
  EXPECT_EQ(path.m_points[0].m_x, "hR");
  EXPECT_EQ(path.m_points[1].m_y, "wR");

  auto rect = Make("rect");
  ASSERT_NE(rect, nullptr);
  // A list that never received an entry must not have reserved room.
  EXPECT_EQ(rect->m_adjustValues.Capacity(), 0u);
  EXPECT_EQ(rect->m_guides.Capacity(), 0u);
}

TEST(PresetShapeTableTest, TheTenKnownTokensDispatch) {
  struct Row {
    int token;
    const char* name;
  };
  const Row rows[] = {{106, "arc"},           {118, "can"},
                      {176, "pie"},           {302, "line"},
                      {331, "rect"},          {411, "cloud"},
                      {914, "ellipse"},       {1929, "bentConnector2"},
                      {2230, "accentBorderCallout1"}, {2323, "flowChartPredefinedProcess"}};
  for (const Row& row : rows) {
    std::unique_ptr<PresetShapeGeometry> record;
    auto& slot = CreatePresetGeometry(record, row.token);
    // The returned reference must be the caller's own slot, not another pointer.
    EXPECT_EQ(&slot, &record);
    ASSERT_NE(record, nullptr) << row.token;
    EXPECT_EQ(record->m_name, row.name);
    EXPECT_EQ(record->m_nameToken.GetToken(), row.token);
    // Text and token must map to each other in both directions, in agreement with the dispatcher.
    EXPECT_EQ(EnumValueText(static_cast<UInt32>(row.token)).text, row.name);
    EXPECT_EQ(LookupEnumValue(row.name).id, row.token);
  }
  // 330 and 2324 lie directly beside the known tokens 331 and 2323. Starting from a filled slot
  // shows that an unknown token gives null instead of the record already held.
  for (int token : {0, 330, 2324, -1, 65536, 70000}) {
    auto record = std::make_unique<PresetShapeGeometry>("stale");
    EXPECT_EQ(CreatePresetGeometry(record, token), nullptr) << token;
  }
  EXPECT_EQ(EnumValueText(0).text, "");
  EXPECT_EQ(LookupEnumValue("rectangle").id, 0);
  EXPECT_EQ(LookupEnumValue(std::string(36, 'a')).id, 0);
}

TEST(PresetShapeTableTest, NamesReachEveryPresetAndOnlyPresets) {
  const PresetShapeTable& table = GetPresetShapeTable();
  for (UInt32 i = 0; i < table.presetCount; ++i) {
    auto record = Make(table.presets[i].name);
    ASSERT_NE(record, nullptr) << table.presets[i].name;
    EXPECT_EQ(record->m_name, table.presets[i].name);
  }
  // Names match exactly: a capital letter or a trailing blank is enough to find nothing.
  EXPECT_EQ(Make(""), nullptr);
  EXPECT_EQ(Make("Rect"), nullptr);
  EXPECT_EQ(Make("rect "), nullptr);
}

TEST(PresetShapeTableTest, TwoCallsGiveSeparateEqualRecords) {
  auto a = Make("gear9");
  auto b = Make("gear9");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(Notation(*a), Notation(*b));
  EXPECT_NE(a->m_paths[0].m_commands[0].get(), b->m_paths[0].m_commands[0].get());
  // Evaluating one record must leave the other's commands without arguments, which would fail if
  // the two shared command objects.
  a->Evaluate(1000, 1000, {});
  for (const auto& c : b->m_paths[0].m_commands) EXPECT_TRUE(c->m_arguments.IsEmpty());
}

TEST(PresetShapeTableTest, SecondHalfBuildersAreFinalClasses) {
  static_assert(std::is_final_v<PresetShapeGeometry_star5>);
  static_assert(std::is_final_v<PresetShapeGeometry_wedgeRoundRectCallout>);
  static_assert(std::is_base_of_v<PresetShapeGeometry, PresetShapeGeometry_flowChartPunchedTape>);
  // Equal size means the derived class adds no data of its own to the base record.
  static_assert(sizeof(PresetShapeGeometry_rect) == sizeof(PresetShapeGeometry));
  PresetShapeGeometry_flowChartPunchedTape tape;
  EXPECT_EQ(tape.m_name, "flowChartPunchedTape");
  ASSERT_EQ(tape.m_paths.Size(), 1u);
  EXPECT_EQ(*tape.m_paths[0].m_width, 20);
  EXPECT_EQ(tape.m_paths[0].m_points.Size(), 10u);
  // Values are stored as text, two to a point: points 1 and 2 together read 2, cd2, -10800000, 5.
  EXPECT_EQ(tape.m_paths[0].m_points[1].m_x, "2");
  EXPECT_EQ(tape.m_paths[0].m_points[1].m_y, "cd2");
  EXPECT_EQ(tape.m_paths[0].m_points[2].m_x, "-10800000");
  EXPECT_EQ(tape.m_paths[0].m_points[2].m_y, "5");
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
