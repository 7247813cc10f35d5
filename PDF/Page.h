#pragma once
// A page is its page dictionary. The handle and the flat page functions
// answer what renderers and converters ask of a page: inherited attributes,
// the page boxes with their fallbacks, rotation, visible size, resources and
// annotations. A missing or broken page answers with defaults (null, false,
// 0, the 612 by 792 media box) rather than errors.
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// The page boxes, by their numbers in the flat interface.
enum PageBoxType : Int32 {
  kMediaBox = 0,
  kCropBox = 1,
  kBleedBox = 2,
  kTrimBox = 3,
  kArtBox = 4,
  kUserCrop = 5,
};

// The dictionary key of a box type: "MediaBox", "CropBox", "BleedBox",
// "TrimBox", "KYV_UserCrop", and "ArtBox" for every other value.
const char* GetPageBoxKey(Int32 type);

// Parent chains longer than this are treated as broken: real page trees are
// a few levels deep, and a chain that never ends is a loop.
constexpr int kMaxParentChain = 1024;

class Page {
public:
  Page() = default;
  explicit Page(SDF::Obj* page_dict) : mp_leaf_node(page_dict) {}

  SDF::Obj* GetSDFObj() const noexcept { return mp_leaf_node; }

  // True when the handle points to a live dictionary (for a reference: not
  // free and its value a dictionary). The page's Type is not tested.
  bool IsValid() const;

  Rect GetBox(Int32 type) const;
  Rect GetCropBox() const;
  Rect GetMediaBox() const;
  // Quarter turns, 0 to 3.
  Int32 GetRotation() const;
  // The normalised box's size as the page is shown: width and height swap
  // for 90 and 270 degrees.
  double GetPageWidth(Int32 type = kCropBox) const;
  double GetPageHeight(Int32 type = kCropBox) const;

  // The page's own Annots value (not inherited), or null.
  SDF::Obj* GetAnnots() const;
  void RemoveAnnotAt(Int32 index);
  // The inherited Resources; throws "Page resources not found." without one.
  SDF::Obj* GetResourceDict() const;
  SDF::Obj* FindInheritedAttribute(const char* key) const;

  // Maps a point of the rotated view (origin at the top left of the crop
  // box as shown, y down) to user space in place, and gives in `width` and
  // `height` the user-space position of the view's bottom-right corner.
  // `dest` is not read.
  static void ViewToUserSpace(void* dest, const Page& page, double& y, double& x, double& width,
                              double& height);

  bool operator==(const Page& other) const noexcept { return mp_leaf_node == other.mp_leaf_node; }
  bool operator!=(const Page& other) const noexcept { return !(*this == other); }

  SDF::Obj* mp_leaf_node = nullptr;
};

// ---- Flat interface: `page` is the page dictionary ----

// The value of `key` in the page or the nearest ancestor reached through
// Parent that has it; null when none has it. A Parent chain that loops or
// is longer than kMaxParentChain ends the lookup with null.
SDF::Obj* IMPL_KYV_PageFindInheritedAttribute(SDF::Obj* page, const char* key);
// As above, also naming in `holder` the dictionary that holds the value (the
// last dictionary looked at when nothing is found). Unlike the function
// above, `dict` is not tested for being a live dictionary.
SDF::Obj* FindInheritedAttributeWithHolder(SDF::Obj* dict, SDF::Obj*& holder, const char* key,
                                           UInt32 key_length);
SDF::Obj* IMPL_KYV_PageGetAnnots(SDF::Obj* page);
Rect IMPL_KYV_PageGetMediaBox(SDF::Obj* page);
Rect IMPL_KYV_PageGetCropBox(SDF::Obj* page);
Rect IMPL_KYV_PageGetBox(SDF::Obj* page, Int32 type);
Int32 IMPL_KYV_PageGetRotation(SDF::Obj* page);
SDF::Obj* IMPL_KYV_PageGetResourceDict(SDF::Obj* page);

// Reads a PDF rectangle array: elements 0 to 3, a Null element reading as 0,
// coordinates as written (not normalised). No array gives the zero
// rectangle; fewer than four elements fail with the array's range error, an
// element that is neither a number nor Null with "GetNumber".
Rect ReadRectArray(SDF::Obj* array);

}  // namespace PDF
}  // namespace kyv
