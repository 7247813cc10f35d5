#include "PDF/ElementReaderDynamicImpl.h"

#include "PDF/Element.h"
#include "PDF/ElementBuilderImpl.h"
#include "SDF/Name.h"

namespace kyv {
namespace PDF {

void ElementReaderDynamicImpl::Begin(SDF::Obj* page, OCG::VisibilityContext* oc) {
  ResetInjection();
  ElementReaderImpl::Begin(page, oc);
}

void ElementReaderDynamicImpl::Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc,
                                     bool ignore_matrix) {
  ResetInjection();
  ElementReaderImpl::Begin(stream, resources, oc, ignore_matrix);
}

bool ElementReaderDynamicImpl::End() {
  const bool outermost = ElementReaderImpl::End();
  if (outermost) ResetInjection();
  return outermost;
}

Element* ElementReaderDynamicImpl::Next() {
  if (m_skip_left_out) SkipLeftOutRuns();
  return NextBuilder();
}

void ElementReaderDynamicImpl::SkipLeftOutRuns() {
  // Only after a string of the outermost level the reader gave itself,
  // while the injector has nothing to give after it.
  if (!mp_injector || !m_has_last || m_injecting || m_last_injected || !m_left_out_unmeasured ||
      ElementReaderImpl::GetDepth() > 1) {
    return;
  }
  ElementBuilderImpl* element = CurrentBuilder();
  if (!element || element->GetType() != Element::e_text || !element->ShowIsUnmeasured()) return;
  // The operation was left unmeasured only with every one of its strings
  // removed; the strings passed over are numbered as NextBuilder numbers
  // them, up to the one the injector may give elements after.
  const Int32 next = mp_injector->NextPlace(m_last);
  if (next <= m_last) return;
  m_last += element->PassUnmeasuredPieceRuns(next - m_last);
}

ElementBuilderImpl* ElementReaderDynamicImpl::NextBuilder() {
  // Injection and removal apply to the outermost level only: nested
  // content (a form opened by the caller) has no numbers of its own.
  const bool top = ElementReaderImpl::GetDepth() <= 1;
  for (;;) {
    if (top && mp_injector && m_has_last && (m_injecting || mp_injector->MayInject(m_last))) {
      ElementBuilderImpl* current = CurrentBuilder();
      if (current) {
        if (!m_inject_builder) m_inject_builder = std::make_unique<ElementBuilderImpl>();
        ElementBuilderImpl& builder = *m_inject_builder;
        if (!m_injecting) {
          builder.Begin(&current->CurrentGState());
          m_injecting = true;
        }
        builder.NullifyCurrentElement();
        if (mp_injector->Inject(m_last, builder) && builder.IsReady()) {
          builder.SetSequenceNumber(m_last);
          m_last_injected = true;
          return &builder;
        }
      }
    }
    m_injecting = false;
    m_last_injected = false;
    // The element read is the current level's builder.
    if (!ElementReaderImpl::Next()) return nullptr;
    ElementBuilderImpl* element = CurrentBuilder();
    if (!top) return element;
    // One operator can give several elements (the strings of a TJ array):
    // the top level's elements are numbered in order instead, so that each
    // has a number of its own.
    m_last = m_has_last ? m_last + 1 : 0;
    m_has_last = true;
    if (element) element->SetSequenceNumber(m_last);
    if (!m_bypass && mp_injector && mp_injector->IsRemoved(m_last)) continue;
    return element;
  }
}

bool ElementReaderDynamicImpl::PassTo(Int32 next, UInt64 place, Int32 operators_before) {
  if (!m_has_last || m_injecting || m_last_injected || next <= m_last + 1 || ElementReaderImpl::GetDepth() > 1) {
    return false;
  }
  if (!ElementReaderImpl::ReplayFrom(place, operators_before)) return false;
  m_last = next - 1;
  return true;
}

bool ElementReaderDynamicImpl::ShowIsLeftOut(Int32 runs) {
  // The operation's strings are the next elements of the outermost level.
  if (!mp_injector || GetDepth() > 1) return false;
  return mp_injector->AreRemoved(m_has_last ? m_last + 1 : 0, runs);
}

namespace {

void Make(ElementBuilderImpl& builder, const char* tag, SDF::Obj* properties, bool point) {
  builder.NullifyCurrentElement();
  auto* name = new SDF::Name(tag ? tag : "");
  // The properties stay the caller's: they go in as a named resource would.
  if (point) {
    builder.MarkedContentPoint(name, nullptr, properties);
  } else {
    builder.BeginMarkedContent(name, nullptr, properties);
  }
}

}  // namespace

void MakeMarkedContent(ElementBuilderImpl& builder, const char* tag, SDF::Obj* properties) {
  Make(builder, tag, properties, false);
}

void MakeMarkedContentPoint(ElementBuilderImpl& builder, const char* tag, SDF::Obj* properties) {
  Make(builder, tag, properties, true);
}

}  // namespace PDF
}  // namespace kyv
