/*
 * Presents a source element with some of its data replaced, leaving the source unchanged. Attach
 * binds the source and clears earlier replacements; the setters then copy the caller's data and
 * raise a flag, and the getters return the copy if its flag is set or else ask the source. Getters
 * without a replacement dereference the source, so a non-null one must be attached first.
 */
#include "PDF/ShadowElement.h"

namespace kyv {
namespace PDF {

void ShadowElement::Attach(const Element* source) {
  mp_source = source;
  m_gs.Attach(source ? source->GetGState() : nullptr);
  for (Flag& f : m_flags) f = Flag();
  m_has_points = m_has_types = m_has_text = false;
  m_points.clear();
  m_types.clear();
  m_text.clear();
  mp_xobject = nullptr;
  m_has_text_matrix = m_has_pos_adjust = m_has_new_line = false;
}

// `count` is the number of doubles, not of coordinate pairs. Zero or less stores an empty
// replacement, which still hides the source's points.
void ShadowElement::SetPathPoints(const double* points, Int32 count) {
  m_points.assign(points, points + (count > 0 ? count : 0));
  m_has_points = true;
}

void ShadowElement::SetPathTypes(const UInt8* types, Int32 count) {
  m_types.assign(types, types + (count > 0 ? count : 0));
  m_has_types = true;
}

void ShadowElement::SetTextData(const UInt8* data, Int32 count) {
  m_text.assign(data, data + (count > 0 ? count : 0));
  m_has_text = true;
}

// The flag decides, not the vector's size, so an empty replacement gives null instead of the
// source's types.
const UInt8* ShadowElement::GetPathTypes() const {
  if (!m_has_types) return mp_source->GetPathTypes();
  return m_types.empty() ? nullptr : m_types.data();
}

Int32 ShadowElement::GetPathTypesCount() const {
  return m_has_types ? static_cast<Int32>(m_types.size()) : mp_source->GetPathTypesCount();
}

const double* ShadowElement::GetPathPoints() const {
  if (!m_has_points) return mp_source->GetPathPoints();
  return m_points.empty() ? nullptr : m_points.data();
}

Int32 ShadowElement::GetPointCount() const {
  return m_has_points ? static_cast<Int32>(m_points.size()) : mp_source->GetPointCount();
}

const UInt8* ShadowElement::GetTextData() const {
  if (!m_has_text) return mp_source->GetTextData();
  return m_text.empty() ? nullptr : m_text.data();
}

Int32 ShadowElement::GetTextDataSize() const {
  return m_has_text ? static_cast<Int32>(m_text.size()) : mp_source->GetTextDataSize();
}

void ShadowElement::GetNewTextLineOffset(double& dx, double& dy) const {
  if (m_has_new_line) {
    dx = m_new_line[0];
    dy = m_new_line[1];
  } else {
    mp_source->GetNewTextLineOffset(dx, dy);
  }
}

}  // namespace PDF
}  // namespace kyv
