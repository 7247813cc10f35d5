#include "OOXML/Geometry/PresetGeometryDispatcher.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Geometry/PresetShapeBuilders.h"
#include "OOXML/Geometry/PresetShapeTable.h"

namespace kyv {
namespace OOXML {
namespace {

struct TokenRow {
  UInt16 token;
  const PresetShapeData* data;
};

// The presets whose names the token table knows, sorted by token: the
// dispatch itself compares integers only.
const std::vector<TokenRow>& TokenRows() {
  static const std::vector<TokenRow> rows = [] {
    std::vector<TokenRow> out;
    const PresetShapeTable& table = GetPresetShapeTable();
    for (UInt32 i = 0; i < table.presetCount; ++i) {
      const EnumValue value = LookupEnumValue(std::string_view(table.presets[i].name));
      if (value.id != 0) out.push_back({value.id, &table.presets[i]});
    }
    std::sort(out.begin(), out.end(),
              [](const TokenRow& a, const TokenRow& b) { return a.token < b.token; });
    return out;
  }();
  return rows;
}

std::unique_ptr<PresetShapeGeometry> Build(const PresetShapeData& data) {
  if (auto record = BuildSecondHalfPreset(data.name)) return record;
  auto record = std::make_unique<PresetShapeGeometry>(std::string(data.name));
  FillPresetShapeGeometry(*record, data);
  return record;
}

}  // namespace

std::unique_ptr<PresetShapeGeometry>& CreatePresetGeometry(std::unique_ptr<PresetShapeGeometry>& out,
                                                           int token) {
  const auto& rows = TokenRows();
  const auto it = std::lower_bound(rows.begin(), rows.end(), token,
                                   [](const TokenRow& row, int key) { return row.token < key; });
  if (token <= 0 || it == rows.end() || it->token != token) {
    out.reset();
    return out;
  }
  out = Build(*it->data);
  return out;
}

std::unique_ptr<PresetShapeGeometry>& CreatePresetGeometry(std::unique_ptr<PresetShapeGeometry>& out,
                                                           std::string_view name) {
  const PresetShapeData* data = FindPresetShapeData(name);
  if (data == nullptr) {
    out.reset();
    return out;
  }
  out = Build(*data);
  return out;
}

}  // namespace OOXML
}  // namespace kyv
