/*
 * Creates preset shape types by numeric code and fills them from a static geometry table.
 * CreateShapeType looks up a factory, the factory constructs the class, and that class's
 * constructor calls LoadPreset to copy its row into the members. The factories come from the same
 * list that declares the classes in the header, while the rows come from a separate include, so a
 * code has to be in both to yield a filled shape. Both tables are built on first use and not
 * changed afterwards.
 */
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {
namespace Shapetypes {

namespace {

// LoadPreset assigns these pointers to std::string, so an absent value must be "" and not null.
struct HandleRow {
  const char* position;
  const char* xrange;
  const char* switch_;
  const char* yrange;
  const char* polar;
  const char* radiusrange;
};

// One preset's geometry. Formulas are separated by '|' (a formula may end in
// a blank, which is kept).
struct Preset {
  Int32 code;
  const char* path;
  const char* formulas;
  const char* adjust;
  const char* connectorLocations;
  const char* connectorAngles;
  const char* textbox;
  const char* limo;
  bool concentricFill;
  Int32 joinStyle;
  std::vector<HandleRow> handles;
  // From here on the fields have defaults, so a row may leave them out. The default is "" because
  // a null pointer could not be assigned to a std::string.
  const char* connectorType = "";
  UInt32 lockBits = 0;  // a protectionBooleans value
  bool extrusionOk = false;
  bool lockShapeType = false;
  bool textPath = false;
  bool textKern = false;
};

// The lock flag and its use flag, as the protectionBooleans value holds them.
constexpr UInt32 kLockText = (1u << 2) | (1u << 18);
// Bit 7 is the lock and bit 23, which is 16 + 7, its use flag: together 0x00800080.
constexpr UInt32 kLockAspectRatio = (1u << 7) | (1u << 23);

const char kRect[] = "m,l,21600r21600,l21600,xe";

const std::vector<Preset>& Presets() {
  static const std::vector<Preset> table = {
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeTypePresets.inc"
  };
  return table;
}

// Empty text gives no formulas, but empty parts are kept: "a||b" gives three entries. VML refers
// to formulas by position, so dropping one would shift the numbers after it.
std::vector<std::string> SplitFormulas(const char* text) {
  std::vector<std::string> out;
  if (!*text) return out;
  std::string current;
  for (const char* p = text; *p; ++p) {
    if (*p == '|') {
      out.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  out.push_back(current);
  return out;
}

using Factory = std::function<std::shared_ptr<ShapeType>()>;

// emplace ignores a code that is already present, so the first list entry for a code wins.
const std::map<UInt16, Factory>& Registry() {
  static const std::map<UInt16, Factory> registry = [] {
    std::map<UInt16, Factory> r;
#define KYV_SHAPE_TYPE(code, Name) r.emplace(code, [] { return std::make_shared<Name>(); });
#define KYV_SHAPE_TYPE_DERIVED(code, Name, Base) KYV_SHAPE_TYPE(code, Name)
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeTypeList.inc"
#undef KYV_SHAPE_TYPE
#undef KYV_SHAPE_TYPE_DERIVED
    return r;
  }();
  return registry;
}

}  // namespace

ProtectionBooleans::ProtectionBooleans(UInt32 v) {
  // The array order is the bit order and must match in both arrays. For 0x00800080, k = 7 sets
  // fLockAspectRatio from bit 7 and fUsefLockAspectRatio from bit 23.
  bool* locks[] = {&fLockAgainstGrouping, &fLockAdjustHandles, &fLockText,     &fLockVertices,
                   &fLockCropping,        &fLockAgainstSelect, &fLockPosition, &fLockAspectRatio,
                   &fLockRotation,        &fLockAgainstUngrouping};
  bool* uses[] = {&fUsefLockAgainstGrouping, &fUsefLockAdjustHandles, &fUsefLockText,
                  &fUsefLockVertices,        &fUsefLockCropping,      &fUsefLockAgainstSelect,
                  &fUsefLockPosition,        &fUsefLockAspectRatio,   &fUsefLockRotation,
                  &fUsefLockAgainstUngrouping};
  for (int k = 0; k < 10; ++k) {
    *locks[k] = (v >> k) & 1u;
    *uses[k] = (v >> (16 + k)) & 1u;
  }
}

// Gives m_lock an object with all flags false, so it is not null even when no preset sets locks.
ShapeType::ShapeType() : m_lock(std::make_unique<ProtectionBooleans>(0)) {}

ShapeType::~ShapeType() = default;

void ShapeType::LoadPreset(Int32 code) {
  const auto& table = Presets();
  const auto it = std::find_if(table.begin(), table.end(), [&](const Preset& p) { return p.code == code; });
  // Without a row the object keeps its default members; no error is raised.
  if (it == table.end()) return;
  m_path = it->path;
  m_formulas = SplitFormulas(it->formulas);
  m_adjustment_values = it->adjust;
  m_connector_locations = it->connectorLocations;
  m_connector_angles = it->connectorAngles;
  m_textbox_rectangle = it->textbox;
  m_limo = it->limo;
  m_concentric_fill = it->concentricFill;
  m_join_style = it->joinStyle;
  m_connector_type = it->connectorType;
  m_extrusion_ok = it->extrusionOk;
  m_lock_shape_type = it->lockShapeType;
  m_text_path = it->textPath;
  m_text_kern = it->textKern;
  // Zero means the row names no locks, and the existing object stays.
  if (it->lockBits) m_lock = std::make_unique<ProtectionBooleans>(it->lockBits);
  for (const HandleRow& h : it->handles) {
    // Each shape type gets its own handle objects, so changing one does not affect the table or
    // other shapes.
    auto handle = std::make_shared<Handle>();
    handle->m_position = h.position;
    handle->m_xrange = h.xrange;
    handle->m_switch = h.switch_;
    handle->m_yrange = h.yrange;
    handle->m_polar = h.polar;
    handle->m_radiusrange = h.radiusrange;
    m_handles.push_back(std::move(handle));
  }
}

// Each call constructs a new object, so the caller may change it freely; an unknown code gives
// null.
std::shared_ptr<ShapeType> CreateShapeType(UInt16 code) {
  const auto& registry = Registry();
  const auto it = registry.find(code);
  return it == registry.end() ? nullptr : it->second();
}

// Lists the codes that have a factory, in the map's ascending order, without looking at the preset
// rows.
std::vector<UInt16> ShapeTypeCodes() {
  std::vector<UInt16> codes;
  for (const auto& [code, factory] : Registry()) codes.push_back(code);
  return codes;
}

}  // namespace Shapetypes
}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
