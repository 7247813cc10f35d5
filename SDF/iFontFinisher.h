#pragma once
#include "Common/Types.h"

namespace kyv {
namespace SDF {

class FontGenerator;
class Obj;
class SDFDoc;

// Work on fonts the library created that waits until a save: substitution
// and subsetting, and supplementary ToUnicode entries. Implemented by the
// font code.
class iFontFinisher {
public:
  virtual ~iFontFinisher() = default;
  // One generator and one counter serve all fonts of one save. With
  // `keep_replaced`, a font replaced by its subset keeps its objects; its
  // dictionary (now under another number) is returned, else null.
  virtual Obj* SubstituteRegisteredFont(SDFDoc& doc, Obj* font_dict, UInt32 glyph_rounding,
                                        FontGenerator& generator, Int32* font_counter, bool keep_replaced) = 0;
  virtual void MergeToUnicodeSupplement(Obj* to_unicode, Obj* supplement) = 0;
};

}  // namespace SDF
}  // namespace kyv
