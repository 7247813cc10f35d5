#pragma once
// Measuring outside pagination: a flow document's own placement context,
// in which texts are set on one line and elements are laid out in an area
// of a given size, with the last text measurement kept.
#include <memory>
#include <string>

#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"

namespace kyv {
namespace Layout {

class iContentElement;
class iParagraphStyle;
class SimpleFlowDocument;

class TextMeasurer {
public:
  explicit TextMeasurer(Int32 mode);

  struct Size {
    Int32 width = 0;
    Int32 height = 0;
  };
  // The text on one line in the style (the paragraph style's text part).
  Size MeasureText(StringRef text, const iTextStyle& style, const iParagraphStyle& para);
  struct Extents {
    PaddingX4 extent;
    PaddingX4 margins;
  };
  // A paragraph (or, for other elements, nothing) laid out in an area.
  Extents MeasureElement(const iContentElement& element, Int32 width, Int32 height);

  UInt64 Placements() const { return m_placements; }

private:
  NullContentStream m_null;
  PromiseStream m_store{&m_null, nullptr};
  PaginationContextCore m_core{&m_store};
  std::string m_last_text;
  SimpleTextStyle m_last_style;
  bool m_has_last = false;
  Size m_last;
  UInt64 m_placements = 0;
};

}  // namespace Layout
}  // namespace kyv
