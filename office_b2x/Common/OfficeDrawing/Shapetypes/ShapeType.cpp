#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {
namespace Shapetypes {

namespace {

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
};

const char kRect[] = "m,l,21600r21600,l21600,xe";

const std::vector<Preset>& Presets() {
  static const std::vector<Preset> table = {
      {1, kRect, "", "", "", "", "", "", true, miter, {}},
      {2, kRect, "", "5400", "", "", "", "", true, round, {}},
      {3, "", "", "", "", "", "", "", true, round, {}},
      {13, "m@0,l@0@1,0@1,0@2@0@2@0,21600,21600,10800xe",
       "val #0|val #1|sum height 0 #1|sum 10800 0 #1|sum width 0 #0|prod @4 @3 10800|sum width 0 @5",
       "16200,5400", "@0,0;0,10800;@0,21600;21600,10800", "270,180,90,0", "0,@1,@6,@2", "", false, miter,
       {{"#0,#1", "0,21600", "", "0,10800", "", ""}}},
      {16, "m@0,l0@0,,21600@1,21600,21600@2,21600,xem0@0nfl@1@0,21600,em@1@0nfl@1,21600e",
       "val #0|sum width 0 #0|sum height 0 #0|mid height #0|prod @1 1 2|prod @2 1 2|mid width #0", "5400",
       "@6,0;@4,@0;0,@3;@4,21600;@1,@3;21600,@5", "270,270,180,90,0,0", "0,@0,@1,21600", "10800,10800", true,
       miter, {{"topLeft,#0", "", "true", "0,21600", "", ""}}},
      {19, "wr-21600,,21600,43200,,,21600,21600nfewr-21600,,21600,43200,,,21600,21600l,21600nsxe",
       "val #2|val #3|val #4", "-5898240,,,21600,21600", "0,0;21600,21600;0,21600", "", "", "", true, round,
       {{"@2,#0", "", "", "", "@0,@1", ""}, {"@2,#1", "", "", "", "@0,@1", ""}}},
      {43, "m@0@1l@2@3@4@5@6@7nfem,l21600,r,21600l,21600nsxe",
       "val #0|val #1|val #2|val #3|val #4|val #5|val #6|val #7", "23400,24400,25200,21600,25200,4050,23400,4050",
       "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""},
        {"#6,#7", "", "", "", "", ""}}},
      {50, "m@0@1l@2@3nfem@2,l@2,21600nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3",
       "-8280,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {101, "m15662,14285l21600,8310r-2970,qy9250,,,8485l,21600r6110,l6110,8310qy8907,5842l9725,5842qx12520,8310l9725,8310xe",
       "", "", "9250,0;3055,21600;9725,8310;15662,14285;21600,8310", "270,90,90,90,0", "0,8310,6110,21600", "",
       false, miter, {}},
      {41, "m@0@1l@2@3nfem,l21600,r,21600l,21600nsxe", "val #0|val #1|val #2|val #3", "8280,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {42, "m@0@1l@2@3@4@5nfem,l21600,r,21600l,21600nsxe", "val #0|val #1|val #2|val #3|val #4|val #5", "-10080,24300,-3600,4050,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""}}},
      {178, "m@0@1l@2@3nfem,l21600,r,21600l,21600nsxe", "val #0|val #1|val #2|val #3", "-1800,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {44, "m@0@1l@2@3nfem@2,l@2,21600nfem,l21600,r,21600l,21600nsxe", "val #0|val #1|val #2|val #3", "8280,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {45, "m@0@1l@2@3@4@5nfem@4,l@4,21600nfem,l21600,r,21600l,21600nsxe", "val #0|val #1|val #2|val #3|val #4|val #5", "-10080,24300,-3600,4050,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""}}},
      {46, "m@0@1l@2@3@4@5@6@7nfem@6,l@6,21600nfem,l21600,r,21600l,21600nsxe", "val #0|val #1|val #2|val #3|val #4|val #5|val #6|val #7", "23400,24400,25200,21600,25200,4050,23400,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""}, {"#6,#7", "", "", "", "", ""}}},
      {179, "m@0@1l@2@3nfem,l21600,r,21600l,21600nsxe", "val #0|val #1|val #2|val #3", "-1800,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {47, "m@0@1l@2@3nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3", "8280,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {48, "m@0@1l@2@3@4@5nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3|val #4|val #5", "-10080,24300,-3600,4050,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""}}},
      {49, "m@0@1l@2@3@4@5@6@7nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3|val #4|val #5|val #6|val #7", "23400,24400,25200,21600,25200,4050,23400,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""}, {"#6,#7", "", "", "", "", ""}}},
      {180, "m@0@1l@2@3nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3", "-1800,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {51, "m@0@1l@2@3@4@5nfem@4,l@4,21600nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3|val #4|val #5", "-10080,24300,-3600,4050,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""}}},
      {52, "m@0@1l@2@3@4@5@6@7nfem@6,l@6,21600nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3|val #4|val #5|val #6|val #7", "23400,24400,25200,21600,25200,4050,23400,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}, {"#4,#5", "", "", "", "", ""}, {"#6,#7", "", "", "", "", ""}}},
      {181, "m@0@1l@2@3nfem,l21600,r,21600l,21600xe", "val #0|val #1|val #2|val #3", "-1800,24300,-1800,4050", "@0,@1;10800,0;10800,21600;0,10800;21600,10800", "", "", "", true, miter,
       {{"#0,#1", "", "", "", "", ""}, {"#2,#3", "", "", "", "", ""}}},
      {109, kRect, "", "", "Rectangle", "", "", "", true, miter, {}},
      {114, "m,20172v945,400,1887,628,2795,913c3587,21312,4342,21370,5060,21597v2037,,2567,-227,3095,-285c8722,21197,9325,20970,9855,20800v490,-228,945,-400,1472,-740c11817,19887,12347,19660,12875,19375v567,-228,1095,-513,1700,-740c15177,18462,15782,18122,16537,17950v718,-113,1398,-398,2228,-513c19635,17437,20577,17322,21597,17322l21597,,,xe",
       "", "", "10800,0;0,10800;10800,20400;21600,10800", "", "0,0,21600,17322", "", false, miter, {}},
      {32, "m,l21600,21600e",
       "",
       "", "0,0;21600,21600", "", "", "", false, miter,
       {}},
      {34, "m,l@0,0@0,21600,21600,21600e",
       "val #0",
       "10800", "", "", "", "", false, miter,
       {{"#0,center", "", "", "", "", ""}}},
      {87, "m21600,qx10800@0l10800@2qy0@11,10800@3l10800@1qy21600,21600e",
       "val #0|sum 21600 0 #0|sum #1 0 #0|sum #1 #0 0|prod #0 9598 32768|sum 21600 0 @4|sum 21600 0 #1|min #1 @6|prod @7 1 2|prod #0 2 1|sum 21600 0 @9|val #1",
       "1800,10800", "21600,0;0,10800;21600,21600", "", "13963,@4,21600,@5", "", false, miter,
       {{"center,#0", "", "", "0,@8", "", ""}, {"topLeft,#1", "", "", "@9,@10", "", ""}}},
      {96, "m10800,qx,10800,10800,21600,21600,10800,10800,xem7340,6445qx6215,7570,7340,8695,8465,7570,7340,6445xnfem14260,6445qx13135,7570,14260,8695,15385,7570,14260,6445xnfem4960@0c8853@3,12747@3,16640@0nfe",
       "sum 33030 0 #0|prod #0 4 3|prod @0 1 3|sum @1 0 @2",
       "17520", "10800,0;3163,3163;0,10800;3163,18437;10800,21600;18437,18437;21600,10800;18437,3163", "", "3163,3163,18437,18437", "", true, round,
       {{"center,#0", "", "", "15510,17520", "", ""}}},
      {58, "m21600,10800l@3@6,18436,3163@4@5,10800,0@6@5,3163,3163@5@6,,10800@5@4,3163,18436@6@3,10800,21600@4@3,18436,18436@3@4xe",
       "sum 10800 0 #0|prod @0 30274 32768|prod @0 12540 32768|sum @1 10800 0|sum @2 10800 0|sum 10800 0 @1|sum 10800 0 @2|prod @0 23170 32768|sum @7 10800 0|sum 10800 0 @7",
       "2538", "Rectangle", "", "@9,@9,@8,@8", "", true, miter,
       {{"#0,center", "0,10800", "", "", "", ""}}},
      {64, "m@28@0c@27@1@26@3@25@0l@21@4c@22@5@23@6@24@4xe",
       "val #0|prod @0 41 9|prod @0 23 9 |sum 0 0 @2 |sum 21600 0 #0|sum 21600 0 @1 |sum 21600 0 @3 |sum #1 0 10800 |sum 21600 0 #1 |prod @8 2 3 |prod @8 4 3 |prod @8 2 1 |sum 21600 0 @9 |sum 21600 0 @10 |sum 21600 0 @11 |prod #1 2 3 |prod #1 4 3 |prod #1 2 1 |sum 21600 0 @15|sum 21600 0 @16 |sum 21600 0 @17 |if @7 @14 0 |if @7 @13 @15 |if @7 @12 @16 |if @7 21600 @17 |if @7 0 @20 |if @7 @9 @19 |if @7 @10 @18 |if @7 @11 21600 |sum @24 0 @21 |sum @4 0 @0 |max @21 @25 |min @24 @28 |prod @0 2 1 |sum 21600 0 @33|mid @26 @27 |mid @24 @28 |mid @22 @23 |mid @21 @25",
       "2809,10800", "@35,@0;@38,10800;@37,@4;@36,10800", "270,180,90,0", "@31,@33,@32,@34", "", true, miter,
       {{"topLeft,#0", "", "", "0,4459", "", ""}, {"#1,bottomRight", "8640,12960", "", "", "", ""}}},
      {97, "m@5,qx@1@2l@1@0@2@0qx0@7@2,21600l@9,21600qx@10@7l@10@1@11@1qx21600@2@11,xem@5,nfqx@6@2@5@1@4@3@5@2l@6@2em@5@1nfl@10@1em@2,21600nfqx@1@7l@1@0em@2@0nfqx@3@8@2@7l@1@7e",
       "sum height 0 #0 |val #0 |prod @1 1 2 |prod @1 3 4 |prod @1 5 4 |prod @1 3 2 |prod @1 2 1 |sum height 0 @2 |sum height 0 @3 |sum width 0 @5 |sum width 0 @1 |sum width 0 @2|val height |prod height 1 2|prod width 1 2",
       "2700", "@14,0;@1,@13;@14,@12;@10,@13", "270,180,90,0", "@1,@1,@10,@7", "10800,10800", false, miter,
       {{"topLeft,#0", "", "", "0,5400", "", ""}}},
      {176, "m@0,qx0@0l0@2qy@0,21600l@1,21600qx21600@2l21600@0qy@1,xe",
       "val #0|sum width 0 #0|sum height 0 #0|prod @0 2929 10000|sum width 0 @3|sum height 0 @3|val width|val height|prod width 1 2|prod height 1 2",
       "2700", "@8,0;0,@9;@8,@7;@6,@9", "", "@3,@3,@4,@5", "10800,10800", true, miter,
       {}},
      {202, kRect, "", "", "", "", "", "", true, miter, {}},
  };
  return table;
}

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

ShapeType::ShapeType() : m_lock(std::make_unique<ProtectionBooleans>(0)) {}

ShapeType::~ShapeType() = default;

void ShapeType::LoadPreset(Int32 code) {
  const auto& table = Presets();
  const auto it = std::find_if(table.begin(), table.end(), [&](const Preset& p) { return p.code == code; });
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
  for (const HandleRow& h : it->handles) {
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

std::shared_ptr<ShapeType> CreateShapeType(UInt16 code) {
  const auto& registry = Registry();
  const auto it = registry.find(code);
  return it == registry.end() ? nullptr : it->second();
}

std::vector<UInt16> ShapeTypeCodes() {
  std::vector<UInt16> codes;
  for (const auto& [code, factory] : Registry()) codes.push_back(code);
  return codes;
}

}  // namespace Shapetypes
}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
