// The preset records against their written definitions, and the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/NumberFormat.h"
#include "OOXML/EnumValueTable.h"
#include "OOXML/PresetGeometryDispatcher.h"
#include "OOXML/PresetShapeBuilders.h"
#include "OOXML/PresetShapeGeometry.h"
#include "OOXML/PresetShapeTable.h"

namespace kyv {
namespace OOXML {
namespace {

// The dispatcher returns a reference to the very slot it was given. A unique_ptr can't be copied,
// so the result has to be moved out of that reference. An unknown name gives null.
std::unique_ptr<PresetShapeGeometry> Make(std::string_view name) {
  std::unique_ptr<PresetShapeGeometry> record;
  return std::move(CreatePresetGeometry(record, name));
}

// Writes each entry as its name and its formula in quotes, such as adj "val 50000". The separator
// goes in only once there is text, so it never leads or trails, and an empty list gives an empty
// string.
std::string JoinFormulas(const GuideList& list, const char* separator) {
  std::string text;
  for (const GuideEntry& entry : list) {
    if (!text.empty()) text += separator;
    text += entry.first + " \"" + entry.second + "\"";
  }
  return text;
}

// Commands don't hold their points; they take them in turn from the path's one list. The counter
// therefore runs on across commands, and two parameters make one point: a command with four
// parameters takes two points, the next command starts after them.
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
  // Points left over would be missing from the text unnoticed, so the count is checked here; a
  // mismatch fails the calling test, which still goes on.
  EXPECT_EQ(point, path.m_points.Size());
  return text + ".";
}

// Numbers paths from 1, so index 0 without a size gives "Path 1: ". The height is read on the
// strength of the width alone, which relies on the two being set together, as a test below checks.
std::string PathLabel(const Path& path, UInt32 index) {
  std::string label = "Path " + std::to_string(index + 1);
  if (path.m_width) {
    label += " (width " + FormatDouble(*path.m_width) + ", height " + FormatDouble(*path.m_height) + ")";
  }
  return label + ": ";
}

// True only when all four texts are empty; a partly filled rectangle is written out in full.
bool NoTextRect(const PresetShapeGeometry& r) {
  return r.m_textRect[0].empty() && r.m_textRect[1].empty() && r.m_textRect[2].empty() &&
         r.m_textRect[3].empty();
}

std::string TextRect(const PresetShapeGeometry& r) {
  return r.m_textRect[0] + ", " + r.m_textRect[1] + ", " + r.m_textRect[2] + ", " + r.m_textRect[3] + ".";
}

// The record in the notation of the first 90 presets.
std::vector<std::string> FirstHalfNotation(const PresetShapeGeometry& r) {
  // This notation has a line for adjust values, guides and text rectangle even when they are
  // empty, so a record with two paths gives five lines.
  std::vector<std::string> lines;
  lines.push_back("- Adjust values: " +
                  (r.m_adjustValues.IsEmpty() ? "none" : JoinFormulas(r.m_adjustValues, "; ")) + ".");
  lines.push_back("- Guides: " + (r.m_guides.IsEmpty() ? "none" : JoinFormulas(r.m_guides, "; ")) + ".");
  lines.push_back("- Text rectangle: " + (NoTextRect(r) ? std::string("-, -, -, -.") : TextRect(r)));
  for (UInt32 i = 0; i < r.m_paths.Size(); ++i) {
    lines.push_back("- " + PathLabel(r.m_paths[static_cast<Int32>(i)], i) +
                    PathText(r.m_paths[static_cast<Int32>(i)]));
  }
  return lines;
}

// The record in the notation of the other 97.
std::vector<std::string> SecondHalfNotation(const PresetShapeGeometry& r) {
  // Here empty adjust values or guides leave no line at all. Adjust values are joined by commas
  // but guides by semicolons, and the guides carry their count; the differences matter because
  // lines are compared character by character.
  std::vector<std::string> lines;
  if (!r.m_adjustValues.IsEmpty())
    lines.push_back("    - Adjust values: " + JoinFormulas(r.m_adjustValues, ", ") + ".");
  if (!r.m_guides.IsEmpty()) {
    lines.push_back("    - Guides (" + std::to_string(r.m_guides.Size()) +
                    "): " + JoinFormulas(r.m_guides, "; ") + ".");
  }
  // Unlike the two lists above, the rectangle gets its line even when it is empty.
  lines.push_back("    - Text rectangle: " +
                  (NoTextRect(r) ? std::string("none assigned (four empty texts).") : TextRect(r)));
  for (UInt32 i = 0; i < r.m_paths.Size(); ++i) {
    lines.push_back("    - " + PathLabel(r.m_paths[static_cast<Int32>(i)], i) +
                    PathText(r.m_paths[static_cast<Int32>(i)]));
  }
  return lines;
}

// Line ends are stripped; a file that can't be opened gives no lines.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The written block of a preset: the item lines after its bold head.
std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& head,
                               const std::string& item_prefix) {
  // Stays empty when the head isn't found, which the caller uses to tell that a preset belongs to
  // the other notation.
  std::vector<std::string> block;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != head) continue;
    // Blank lines between head and items are skipped in the first notation only; in the nested one
    // the items must follow the head directly.
    size_t j = i + 1;
    while (j < lines.size() && lines[j].empty() && item_prefix == "- ") ++j;
    // Searching backwards from position 0 tests whether the line starts with the prefix. The first
    // line that doesn't, a blank one included, ends the block.
    for (; j < lines.size() && lines[j].rfind(item_prefix, 0) == 0; ++j) block.push_back(lines[j]);
    break;
  }
  return block;
}

// Each record is written out as text and compared with its block as a list of lines, so a missing,
// extra, changed or reordered line fails.
TEST(PresetShapeTableTest, EveryPresetHoldsExactlyItsWrittenBlock) {
  // The written definitions lie beside the corpus, in two notations; each is
  // the file that heads most of its presets in that notation.
  std::vector<std::string> first, second;
  const std::filesystem::path folder = std::filesystem::path(KYV_CORPUS_DIR) / ".." / "spec";
  // With the error code a missing folder yields no entries instead of throwing, and the test ends
  // up skipped.
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the choice between several matching files
  // repeatable.
  std::sort(files.begin(), files.end());
  // The whole line has to match, so a head with a leading dash counts for the second notation and
  // not for the first.
  const std::regex first_head(R"(\*\*`[A-Za-z0-9]+`\*\*)");
  const std::regex second_head(R"(- \*\*`[A-Za-z0-9]+`\*\*)");
  for (const auto& file : files) {
    std::vector<std::string> lines = ReadLines(file.string());
    size_t firsts = 0, seconds = 0;
    for (const std::string& line : lines) {
      firsts += std::regex_match(line, first_head);
      seconds += std::regex_match(line, second_head);
    }
    // A file fills at most one role, and the first that reaches a threshold keeps it. The lines
    // are moved, not copied, which is fine as the loop doesn't use them again.
    if (first.empty() && firsts >= 90) {
      first = std::move(lines);
    } else if (second.empty() && seconds >= 97) {
      second = std::move(lines);
    }
  }
  if (first.empty() || second.empty()) GTEST_SKIP() << "the shape definitions are not beside the corpus";
  const PresetShapeTable& table = GetPresetShapeTable();
  ASSERT_EQ(table.presetCount, 187u);
  UInt32 first_count = 0;
  UInt32 second_count = 0;
  for (UInt32 i = 0; i < table.presetCount; ++i) {
    const std::string name = table.presets[i].name;
    auto record = Make(name);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->m_name, name);
    // The first notation is tried before the second, so a preset written in both is compared in
    // the first alone.
    auto block = Block(first, "**`" + name + "`**", "- ");
    if (!block.empty()) {
      ++first_count;
      EXPECT_EQ(FirstHalfNotation(*record), block) << name;
      continue;
    }
    block = Block(second, "- **`" + name + "`**", "    - ");
    ASSERT_FALSE(block.empty()) << name << " is written nowhere";
    ++second_count;
    EXPECT_EQ(SecondHalfNotation(*record), block) << name;
  }
  // The split is checked as well as the sum: if one block of the first notation were gone and
  // found in the second instead, the counts would be 89 and 98.
  EXPECT_EQ(first_count, 90u);
  EXPECT_EQ(second_count, 97u);
}

TEST(PresetShapeTableTest, RecordsKeepTheStoredFormOfTheirData) {
  // Double blanks, four-operand formulas, repeated and unused guides and odd
  // literals are kept as written.
  auto star7 = Make("star7");
  ASSERT_NE(star7, nullptr);
  // The two blanks between vc and vf are part of the expected text, so a builder that tidied its
  // formulas would fail here.
  EXPECT_EQ(star7->m_guides[3].second, "*/ vc  vf 100000");
  auto ribbon = Make("ellipseRibbon");
  ASSERT_NE(ribbon, nullptr);
  // Two guides share this name, so the guides have to remain an ordered list; a map keyed by name
  // would keep one of them.
  int q1 = 0;
  for (const GuideEntry& e : ribbon->m_guides) q1 += e.first == "q1";
  EXPECT_EQ(q1, 2);
  auto tape = Make("flowChartPunchedTape");
  ASSERT_NE(tape, nullptr);
  EXPECT_EQ(tape->m_guides[0].first, "y2");
  auto pie = Make("pie");
  ASSERT_NE(pie, nullptr);
  const auto& commands = pie->m_paths[0].m_commands;
  // Makes sure there is a last command before it is indexed below.
  ASSERT_GE(commands.Size(), 5u);
  EXPECT_STREQ(commands[static_cast<Int32>(commands.Size() - 1)]->GetName(), "End");
}

// One End in total and an End in last place together mean that none stands in the middle of a
// path.
TEST(PresetShapeTableTest, EveryPathEndsWithOneEndAndSizesComeInPairs) {
  const PresetShapeTable& table = GetPresetShapeTable();
  for (UInt32 i = 0; i < table.presetCount; ++i) {
    auto record = Make(table.presets[i].name);
    ASSERT_NE(record, nullptr);
    ASSERT_GT(record->m_paths.Size(), 0u);
    for (const Path& path : record->m_paths) {
      int ends = 0;
      // Wrapping the name in a string_view compares characters; comparing bare pointers would
      // depend on where the literals are stored.
      for (const auto& c : path.m_commands) ends += std::string_view(c->GetName()) == "End";
      EXPECT_EQ(ends, 1) << record->m_name;
      EXPECT_STREQ(path.m_commands[static_cast<Int32>(path.m_commands.Size() - 1)]->GetName(), "End");
      EXPECT_EQ(path.m_width.has_value(), path.m_height.has_value()) << record->m_name;
      for (const Point2D& p : path.m_points) {
        // A new record has its coordinates as text; the numbers stay 0 because nothing has been
        // evaluated yet.
        EXPECT_EQ(p.m_xValue, 0);
        EXPECT_EQ(p.m_yValue, 0);
      }
    }
  }
}

// Capacity is 0 until the first append, which makes room for 3 formulas; the fourth one raises it
// to 6. Paths, commands and points start with room for 2, 16 and 2.
TEST(PresetShapeTableTest, ListsGrowFromTheirFirstCapacities) {
  PresetShapeGeometry record("test");
  EXPECT_EQ(record.m_adjustValues.Capacity(), 0u);
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "a", "val 1");
  EXPECT_EQ(record.m_adjustValues.Capacity(), 3u);
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "b", "val 2");
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "c", "val 3");
  PresetShapeGeometry::AppendFormula(record.m_adjustValues, "d", "val 4");
  EXPECT_EQ(record.m_adjustValues.Capacity(), 6u);
  Path& path = record.AppendPath();
  EXPECT_EQ(record.m_paths.Capacity(), 2u);
  PresetShapeGeometry::AppendCommand(path, std::make_unique<ArcAngleTo>());
  EXPECT_EQ(path.m_commands.Capacity(), 16u);
  // An arc's four values are packed into two points in the order hR, stAng, swAng, wR, so a
  // point's halves needn't be an x and a y.
  PresetShapeGeometry::AppendPoint(path, {"hR", "stAng", 0, 0});
  PresetShapeGeometry::AppendPoint(path, {"swAng", "wR", 0, 0});
  EXPECT_EQ(path.m_points.Capacity(), 2u);
  EXPECT_EQ(path.m_points[0].m_x, "hR");
  EXPECT_EQ(path.m_points[1].m_y, "wR");

  auto rect = Make("rect");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->m_adjustValues.Capacity(), 0u);
  EXPECT_EQ(rect->m_guides.Capacity(), 0u);
}

// Token, name and record have to agree both ways: the token makes the record, the record holds the
// token, and the value table turns token into name and name into token.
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
    EXPECT_EQ(&slot, &record);
    ASSERT_NE(record, nullptr) << row.token;
    EXPECT_EQ(record->m_name, row.name);
    EXPECT_EQ(record->m_nameToken.GetToken(), row.token);
    EXPECT_EQ(EnumValueText(static_cast<UInt32>(row.token)).text, row.name);
    EXPECT_EQ(LookupEnumValue(row.name).id, row.token);
  }
  // 330 and 2324 lie right beside the known tokens 331 and 2323, while 65536 and 70000 don't fit
  // in 16 bits: cut down to that size, 65536 would turn into 0.
  for (int token : {0, 330, 2324, -1, 65536, 70000}) {
    // The slot starts out filled, so the test also shows that an unknown token clears it rather
    // than leaving the old record behind.
    auto record = std::make_unique<PresetShapeGeometry>("stale");
    EXPECT_EQ(CreatePresetGeometry(record, token), nullptr) << token;
  }
  EXPECT_EQ(EnumValueText(0).text, "");
  // An unknown text gives id 0. Starting with a known name, as this one does with "rect", isn't
  // enough.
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
  // Names must match exactly: case counts and a trailing blank isn't trimmed.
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
  // The notation serves here merely as a full dump of both records, so it doesn't matter which
  // half the preset belongs to.
  EXPECT_EQ(FirstHalfNotation(*a), FirstHalfNotation(*b));
  EXPECT_NE(a->m_paths[0].m_commands[0].get(), b->m_paths[0].m_commands[0].get());
  // Evaluating one record must leave no arguments in the commands of the other, which would happen
  // if the two shared command objects.
  a->Evaluate(1000, 1000, {});
  for (const auto& c : b->m_paths[0].m_commands) EXPECT_TRUE(c->m_arguments.IsEmpty());
}

TEST(PresetShapeTableTest, SecondHalfBuildersAreFinalClasses) {
  static_assert(std::is_final_v<PresetShapeGeometry_star5>);
  static_assert(std::is_final_v<PresetShapeGeometry_wedgeRoundRectCallout>);
  static_assert(std::is_base_of_v<PresetShapeGeometry, PresetShapeGeometry_flowChartPunchedTape>);
  // Equal sizes show that the derived class adds no data of its own; what sets a preset apart is
  // what its constructor puts into the base's lists.
  static_assert(sizeof(PresetShapeGeometry_rect) == sizeof(PresetShapeGeometry));
  PresetShapeGeometry_flowChartPunchedTape tape;
  EXPECT_EQ(tape.m_name, "flowChartPunchedTape");
  ASSERT_EQ(tape.m_paths.Size(), 1u);
  EXPECT_EQ(*tape.m_paths[0].m_width, 20);
  EXPECT_EQ(tape.m_paths[0].m_points.Size(), 10u);
  // These two points hold one arc: hR is 2, the start angle cd2, the sweep -10800000 and wR 5.
  // Angles are in 60000ths of a degree, so the sweep is 180 degrees backwards.
  EXPECT_EQ(tape.m_paths[0].m_points[1].m_x, "2");
  EXPECT_EQ(tape.m_paths[0].m_points[1].m_y, "cd2");
  EXPECT_EQ(tape.m_paths[0].m_points[2].m_x, "-10800000");
  EXPECT_EQ(tape.m_paths[0].m_points[2].m_y, "5");
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
