#pragma once
// The reader handed to applications. In shadow mode every element comes as a
// view the caller may change without touching the reader's own state; the
// view is rebound to each new element, so changes last until the next Next.
#include <memory>

#include "PDF/ElementReaderImpl.h"
#include "PDF/ShadowElement.h"

namespace kyv {
namespace PDF {

class ElementReader {
public:
  explicit ElementReader(bool shadow_mode = true)
      : m_impl(std::make_unique<ElementReaderImpl>()), m_shadow_mode(shadow_mode) {}

  void Begin(SDF::Obj* page, OCG::VisibilityContext* oc = nullptr) { m_impl->Begin(page, oc); }
  void Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc) {
    m_impl->Begin(stream, resources, oc);
  }
  Element* Next() { return Wrap(m_impl->Next()); }
  Element* Current() { return Wrap(m_impl->Current()); }
  bool End() { return m_impl->End(); }
  void FormBegin() { m_impl->FormBegin(); }
  void GroupFormBegin() { m_impl->GroupFormBegin(); }
  void SoftMaskBegin(bool no_ctm) { m_impl->SoftMaskBegin(no_ctm); }
  void PatternBegin(const GState& gs, bool fill, bool reset_ctm) {
    m_impl->PatternBegin(gs, fill, reset_ctm);
  }
  ElementReaderImpl& GetImpl() noexcept { return *m_impl; }

private:
  Element* Wrap(Element* e) {
    if (!e || !m_shadow_mode) return e;
    m_shadow.Attach(e);
    return &m_shadow;
  }

  std::unique_ptr<ElementReaderImpl> m_impl;
  ShadowElement m_shadow;
  bool m_shadow_mode;
};

}  // namespace PDF
}  // namespace kyv
