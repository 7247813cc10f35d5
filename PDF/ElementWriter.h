/*
 * Calls come in the order Begin, the write calls, End: Begin picks a page, a document or an
 * existing stream as the destination, and End returns the stream object that holds the content.
 * After End the same writer can be begun again.
 */
#pragma once
// The writer handed to applications: one pointer to the implementation, every
// call forwarded unchanged.
#include <memory>
#include <string>

#include "PDF/ElementWriterImpl.h"

namespace kyv {
namespace PDF {

class ElementWriter {
public:
  using Placement = ElementWriterImpl::Placement;

  ElementWriter() : m_impl(std::make_unique<ElementWriterImpl>()) {}

  void Begin(const Page& page, Int32 placement = ElementWriterImpl::e_overlay,
             bool page_coord_sys = true, bool compress = true, SDF::Obj* resources = nullptr) {
    m_impl->Begin(page, placement, page_coord_sys, compress, resources);
  }
  void Begin(SDF::SDFDoc* doc, bool compress = true) { m_impl->Begin(doc, compress); }
  void Begin(SDF::Obj* stream, bool compress, SDF::Obj* resources) {
    m_impl->Begin(stream, compress, resources);
  }
  void WriteElement(const Element& element) { m_impl->WriteElement(element); }
  void WritePlacedElement(const Element& element) { m_impl->WritePlacedElement(element); }
  void WriteGStateChanges(Element& element) { m_impl->WriteGStateChanges(element); }
  SDF::Obj* End() { return m_impl->End(); }
  // Passes true for reuse, so an indirect object asked for again in the same category gets the
  // name it already has instead of a second entry.
  std::string AddResource(const char* category, const char* prefix, SDF::Obj* object) {
    return m_impl->AddResource(category, prefix, object, true);
  }
  ElementWriterImpl& GetImpl() noexcept { return *m_impl; }

private:
  std::unique_ptr<ElementWriterImpl> m_impl;
};

}  // namespace PDF
}  // namespace kyv
