/*
 * Sorts a pattern object into shading, coloured tiling, uncoloured tiling or none, and reads its
 * entries on request. The kind is fixed at construction and decides which getters may be used:
 * those for the wrong kind throw. Only the shading is built up front; matrix, box and steps are
 * read from the pattern object at each call.
 */
#include "PDF/PatternColor.h"

#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

using Color::FindEntry;
using Color::GetEntry;
using Color::NumberAt;

// A missing or non-numeric PatternType gives e_null, while PaintType is read as a required entry,
// and only for tiling patterns.
PatternColor::PatternType PatternColor::Classify(SDF::Obj* pattern) {
  SDF::Obj* obj = Color::Direct(pattern);
  if (!obj || !(obj->IsDict() || obj->IsStream())) return e_null;
  SDF::Obj* type = FindEntry(obj, SDF::Name("PatternType"));
  if (!type || !type->IsNumber()) return e_null;
  const Int32 kind = Color::TruncToInt32(type->GetNumber());
  if (kind == 2) return e_shading;
  if (kind != 1) return e_null;
  const Int32 paint = Color::TruncToInt32(GetEntry(obj, SDF::Name("PaintType"))->GetNumber());
  if (paint == 1) return e_colored_tiling_pattern;
  if (paint == 2) return e_uncolored_tiling_pattern;
  return e_null;
}

// The object is kept even when its kind is e_null, so IsValid can be true for a dictionary with,
// say, PatternType 3.
PatternColor::PatternColor(SDF::Obj* pattern, Int32 tag) : m_tag(tag) {
  mp_pattern = Color::Direct(pattern);
  m_type = Classify(mp_pattern);
  if (m_type == e_shading) m_shading = Shading(GetEntry(mp_pattern, SDF::Name("Shading")));
}

Common::Matrix2D PatternColor::GetMatrix() const {
  SDF::Obj* m = FindEntry(mp_pattern, SDF::Name("Matrix"));
  // An array of five numbers counts as no matrix; entries after the sixth are ignored.
  if (!m || !m->IsArray() || m->Size() < 6) return Common::Matrix2D();
  return Common::Matrix2D(NumberAt(m, 0), NumberAt(m, 1), NumberAt(m, 2), NumberAt(m, 3), NumberAt(m, 4),
                          NumberAt(m, 5));
}

Shading PatternColor::GetShading() const {
  if (m_type != e_shading) {
    KYV_THROW("m_type == e_shading", "GetShading() can't be applied to this type of pattern.");
  }
  return m_shading;
}

// Passing this check also means mp_pattern is not null, since a tiling kind comes only from a
// dictionary or stream. `op` names the calling getter in the message.
void PatternColor::CheckTiling(const char* op) const {
  if (m_type != e_colored_tiling_pattern && m_type != e_uncolored_tiling_pattern) {
    KYV_THROW("m_type == e_colored_tiling_pattern || m_type == e_uncolored_tiling_pattern",
              "%s() can't be applied to this type of pattern.", op);
  }
}

int PatternColor::GetTilingType() const {
  CheckTiling("GetTilingType");
  return Color::TruncToInt32(GetEntry(mp_pattern, SDF::Name("TilingType"))->GetNumber()) == 3 ? e_faster_tiling
                                                                                              : e_constant_spacing;
}

PDF::Rect PatternColor::GetBBox() const {
  CheckTiling("GetBBox");
  SDF::Obj* box = GetEntry(mp_pattern, SDF::Name("BBox"));
  PDF::Rect r(NumberAt(box, 0), NumberAt(box, 1), NumberAt(box, 2), NumberAt(box, 3));
  // The corners may be stored in either order: 10 20 0 0 becomes 0 0 10 20.
  r.Normalize();
  return r;
}

double PatternColor::GetXStep() const {
  CheckTiling("GetXStep");
  // Returned as stored, so a negative step keeps its sign.
  return GetEntry(mp_pattern, SDF::Name("XStep"))->GetNumber();
}

double PatternColor::GetYStep() const {
  CheckTiling("GetYStep");
  return GetEntry(mp_pattern, SDF::Name("YStep"))->GetNumber();
}

}  // namespace PDF
}  // namespace kyv
