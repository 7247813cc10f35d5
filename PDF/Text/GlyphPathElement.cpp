#include "PDF/Text/GlyphPathElement.h"

#include "PDF/Text/GlyphBboxCache.h"

namespace kyv {
namespace PDF {

namespace {
const Common::Matrix2D& Identity() {
  static const Common::Matrix2D identity;
  return identity;
}
}  // namespace

const Common::Matrix2D& GlyphPathElement::GetCTM() const { return mp_source ? mp_source->GetCTM() : Identity(); }

const Common::Matrix2D& GlyphPathElement::GetTextMatrix() const {
  return mp_source ? mp_source->GetTextMatrix() : Identity();
}

UString GlyphPathElement::GetUnicodeText() const { return mp_source ? GetElementUnicodeText(*mp_source) : UString(); }

}  // namespace PDF
}  // namespace kyv
