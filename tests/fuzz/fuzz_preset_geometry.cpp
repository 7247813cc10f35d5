// Evaluates preset shapes with adjust values taken from the input, and a
// record whose guides and points come from the input. Every evaluated value
// must be finite and nothing may crash, hang or overflow the stack.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OOXML/Geometry/PresetGeometryDispatcher.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"
#include "OOXML/Geometry/PresetShapeTable.h"

namespace {

using kyv::OOXML::PresetShapeGeometry;

void CheckFinite(const PresetShapeGeometry& record) {
  for (const auto& [name, value] : record.m_adjustValueResults)
    if (!std::isfinite(value)) std::abort();
  for (const auto& [name, value] : record.m_guideResults)
    if (!std::isfinite(value)) std::abort();
  for (double v : record.m_textRectValues)
    if (!std::isfinite(v)) std::abort();
  for (const auto& path : record.m_paths) {
    for (const auto& command : path.m_commands) {
      if (command->m_arguments.Size() < command->MinParameters() / 2) std::abort();
      for (const auto& p : command->m_arguments)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    }
  }
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 8192) return 0;
  const auto& table = kyv::OOXML::GetPresetShapeTable();
  const unsigned preset = (data[0] | (data[1] << 8)) % table.presetCount;
  const double width = static_cast<double>(data[2] | (data[3] << 8)) * 635;
  const double height = static_cast<double>(data[4] | (data[5] << 8)) * 635;
  const std::string_view text(reinterpret_cast<const char*>(data + 6), size - 6);
  const auto lines = Lines(text);

  // A preset with the input's lines as its adjust values, "adj1"... in turn,
  // or "name formula" when a line holds a blank.
  std::map<std::string, std::string> adjustments;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t blank = lines[i].find(' ');
    if (blank != std::string_view::npos && blank > 0) {
      adjustments[std::string(lines[i].substr(0, blank))] = std::string(lines[i].substr(blank + 1));
    } else {
      adjustments["adj" + std::to_string(i + 1)] = std::string(lines[i]);
    }
  }
  std::unique_ptr<PresetShapeGeometry> record;
  kyv::OOXML::CreatePresetGeometry(record, std::string_view(table.presets[preset].name));
  if (record) {
    record->Evaluate(width, height, adjustments);
    CheckFinite(*record);
  }

  // A record whose guides are the input's lines ("name formula") and whose
  // one path visits every guide.
  PresetShapeGeometry custom("custom");
  std::vector<std::string> names;
  for (std::string_view line : lines) {
    const size_t blank = line.find(' ');
    const std::string name(line.substr(0, blank));
    const std::string formula(blank == std::string_view::npos ? "" : line.substr(blank + 1));
    PresetShapeGeometry::AppendFormula(custom.m_guides, name.c_str(), formula.c_str());
    names.push_back(name);
  }
  for (int i = 0; i < 4 && i < static_cast<int>(names.size()); ++i) custom.m_textRect[i] = names[i];
  auto& path = custom.AppendPath();
  if (data[0] & 1) {
    path.m_width = data[1];
    path.m_height = data[2];
  }
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    if (data[i % size] & 2) {
      PresetShapeGeometry::AppendCommand(path, std::make_unique<kyv::OOXML::ArcAngleTo>());
    } else {
      PresetShapeGeometry::AppendCommand(path, std::make_unique<kyv::OOXML::LineTo>());
    }
    PresetShapeGeometry::AppendPoint(path, {names[i], names[i + 1], 0, 0});
  }
  PresetShapeGeometry::AppendCommand(path, std::make_unique<kyv::OOXML::End>());
  custom.Evaluate(width, height, adjustments);
  CheckFinite(custom);
  custom.Evaluate(height, width, {});
  CheckFinite(custom);
  return 0;
}
