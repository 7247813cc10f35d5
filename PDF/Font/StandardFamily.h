#pragma once
// Which standard font a wanted family resembles: Times for the serif
// families the standard fonts stand in for, Helvetica for the sans ones,
// Courier for Courier itself.
#include "Common/Types.h"

namespace kyv {
namespace FontSupport {
class FontDescription;
}
namespace PDF {

// The standard font (0 Times-Roman .. 11 Courier-BoldOblique) of the
// description's family in its style, or 14 when the family resembles none.
// Bold is a weight class holding the bits of 6 (700 and 800); italic the
// italic flag.
Int32 Base14TypeFromFamily(const FontSupport::FontDescription& desc);

}  // namespace PDF
}  // namespace kyv
