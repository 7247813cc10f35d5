#pragma once
// A content reader whose element sequence an injector edits: elements it
// names by sequence number are left out, and elements of its own are
// returned in their place. Its sequence numbers count the outermost
// level's elements from 0 (one operator may give several elements). The editing engine reads a page through it when
// it writes its edits back: every element is written either as read or as
// the injector replaces it.
#include <memory>

#include "PDF/ElementReaderImpl.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class ElementBuilderImpl;

class IElementInjector {
public:
  // True when the element with this sequence number is to be left out.
  virtual bool IsRemoved(Int32 sequence) = 0;
  // True when the injector has filled `builder` with an element to return
  // after the element with this sequence number (the builder is then
  // ready). It is asked again until it answers false.
  virtual bool Inject(Int32 sequence, ElementBuilderImpl& builder) = 0;
  // False when Inject would give nothing after this sequence number: the
  // reader then spares itself starting the builder from the page's state,
  // a copy of the whole graphics state at every element.
  virtual bool MayInject(Int32 /*sequence*/) { return true; }
  // The first sequence number from `from` on that MayInject may answer true
  // for (`from` itself when not known). It drops the entries whose place
  // was passed, as MayInject(from) does.
  virtual Int32 NextPlace(Int32 from) { return from; }
  // True when each of the `count` elements from `first` on is to be left
  // out (asked ahead of reading them, unlike IsRemoved).
  virtual bool AreRemoved(Int32 /*first*/, Int32 /*count*/) { return false; }
  virtual ~IElementInjector() = default;
};

class ElementReaderDynamicImpl : public ElementReaderImpl {
public:
  ElementReaderDynamicImpl() = default;
  // The injector is the caller's; null reads the content as it stands.
  void SetInjector(IElementInjector* injector) noexcept { mp_injector = injector; }
  IElementInjector* GetInjector() const noexcept { return mp_injector; }
  // With the bypass set, removed elements are returned too.
  void SetBypass(bool bypass) noexcept { m_bypass = bypass; }
  // Whether the element Next returned last came from the injector.
  bool LastInjected() const noexcept { return m_last_injected; }
  // With `on`, the strings of a replayed text-showing operation that the
  // injector removes are not measured where nothing read after them asks
  // where they leave the pen: their elements have no glyph places, their
  // pen stays where they began. For a caller that drops them unread.
  void SetRemovedTextUnmeasured(bool on) noexcept { m_left_out_unmeasured = on; }
  // With `on` (and the above), Next passes over the strings of such an
  // operation after the first it returned, up to one the injector may give
  // elements after: they have that one's state, text matrix and pen, and
  // are removed, so the first stands for them all. For a caller that only
  // notes what a removed element carries.
  void SetLeftOutRunsSkipped(bool on) noexcept { m_skip_left_out = on; }

  void Begin(SDF::Obj* page, OCG::VisibilityContext* oc = nullptr) override;
  void Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc,
             bool ignore_matrix = false) override;
  Element* Next() override;
  // Next, as the builder it is (the reader's own or the injector's): its
  // accessors are then called directly.
  ElementBuilderImpl* NextBuilder();
  // NextBuilder where the next element is the next string of the text
  // array read last and no injector is set (nothing can come between the
  // strings then); null, with nothing read, otherwise. For a caller that
  // takes an array's strings one after another; inline, as it is asked of
  // every string.
  ElementBuilderImpl* NextArrayStringBuilder() {
    if (mp_injector) return nullptr;
    const bool top = ElementReaderImpl::GetDepth() <= 1;
    if (!ElementReaderImpl::NextArrayString()) return nullptr;
    // As NextBuilder numbers it.
    m_injecting = false;
    m_last_injected = false;
    ElementBuilderImpl* element = CurrentBuilder();
    if (!top) return element;
    m_last = m_has_last ? m_last + 1 : 0;
    m_has_last = true;
    element->SetSequenceNumber(m_last);
    return element;
  }
  bool End() override;
  // Right after a save of the outermost level given by Next (not
  // injected), while a tape is replayed: the elements after it up to
  // `next` are passed over unread, and the next one read is numbered
  // `next`, from the operator taped at `place` (see ReplayFrom). For a
  // caller that drops those elements and knows that the operators in
  // between change nothing that holds past the restore read next (a
  // balanced stretch inside the save). False, with nothing changed, where
  // the reader cannot.
  bool PassTo(Int32 next, UInt64 place, Int32 operators_before);

protected:
  bool ShowIsLeftOut(Int32 runs) override;

private:
  // The strings Next passes over (see SetLeftOutRunsSkipped).
  void SkipLeftOutRuns();
  void ResetInjection() noexcept {
    m_has_last = false;
    m_last = 0;
    m_injecting = false;
  }

  IElementInjector* mp_injector = nullptr;
  bool m_bypass = false;
  bool m_skip_left_out = false;
  // The sequence number of the last element read at the top level, which
  // the injector is asked about before the next one is read.
  bool m_has_last = false;
  Int32 m_last = 0;
  // Injected elements are built apart from the reader's own builder, which
  // may be part-way through a text array; the injector's builder starts
  // from the page's state at each place it injects into.
  std::unique_ptr<ElementBuilderImpl> m_inject_builder;
  bool m_injecting = false;
  bool m_last_injected = false;
};

// Clears the builder's element and completes a marked-content begin (BDC,
// BMC) or point (DP, MP) with the tag and the property dictionary (the
// caller's; none when null), as the content operators do.
void MakeMarkedContent(ElementBuilderImpl& builder, const char* tag, SDF::Obj* properties);
void MakeMarkedContentPoint(ElementBuilderImpl& builder, const char* tag, SDF::Obj* properties);

}  // namespace PDF
}  // namespace kyv
