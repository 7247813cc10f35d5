/*
 * Pulls elements one at a time through a caller's step, and classifies an element by its type,
 * with text decided by its render mode.
 */
#include "PDF/ElementWalk.h"

#include <exception>

#include "PDF/GState.h"

namespace kyv {
namespace PDF {

bool WalkElements(const std::function<Element*()>& next, const std::function<bool(Element&)>& step) {
  try {
    while (Element* element = next()) {
      // Elements from ElementReaderImpl last only until its next Next, so a step must copy what it
      // keeps.
      if (!step(*element)) return false;
    }
    return true;
  } catch (const std::exception&) {
    // The caller cannot tell this from a step that stopped the walk.
    return false;
  }
}

bool WalkElements(IElementReader& reader, const std::function<bool(Element&)>& step) {
  return WalkElements([&reader] { return reader.Next(); }, step);
}

namespace {

// Text without a graphics state counts as mode 0, which paints and leaves the clip alone.
Int32 TextMode(const Element& element) {
  const GState* gs = element.GetGState();
  return gs ? gs->GetTextRenderMode() : 0;
}

}  // namespace

bool Paints(const Element& element) {
  switch (element.GetType()) {
    case Element::e_path:
      return element.IsStroked() || element.IsFilled();
    case Element::e_text: {
      const Int32 mode = TextMode(element);
      // Mode 3 is invisible and 7 only clips, so both fail; mode 5 passes here and in NarrowsClip.
      return (mode >= 0 && mode <= 2) || (mode >= 4 && mode <= 6);
    }
    case Element::e_image:
    case Element::e_inline_image:
    case Element::e_shading:
    case Element::e_form:
      return true;
    default:
      return false;
  }
}

bool NarrowsClip(const Element& element) {
  switch (element.GetType()) {
    case Element::e_path:
      return element.IsClippingPath();
    case Element::e_text: {
      const Int32 mode = TextMode(element);
      return mode >= 4 && mode <= 7;
    }
    default:
      return false;
  }
}

}  // namespace PDF
}  // namespace kyv
