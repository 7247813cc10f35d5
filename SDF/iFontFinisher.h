#pragma once
#include <memory>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;
class SDFDoc;

// Work on fonts the library created that waits until a save: substitution
// and subsetting, and supplementary ToUnicode entries. Implemented by the
// font code.
class iFontFinisher {
public:
  virtual ~iFontFinisher() = default;
  // What the fonts of one save share (the font program generator), made
  // once for the save by BeginFonts.
  class SaveState {
  public:
    virtual ~SaveState() = default;
  };
  virtual std::unique_ptr<SaveState> BeginFonts() = 0;
  // One save state and one counter serve all fonts of one save. With
  // `keep_replaced`, a font replaced by its subset keeps its objects; its
  // dictionary (now under another number) is returned, else null.
  virtual Obj* SubstituteRegisteredFont(SDFDoc& doc, Obj* font_dict, UInt32 glyph_rounding, SaveState& state,
                                        Int32* font_counter, bool keep_replaced) = 0;
  virtual void MergeToUnicodeSupplement(Obj* to_unicode, Obj* supplement) = 0;
};

}  // namespace SDF
}  // namespace kyv
