#include "PDF/Page.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kDefaultWidth = 612;
constexpr double kDefaultHeight = 792;
// Added to a zero extent of the media box so that the page keeps an area.
constexpr double kMinExtent = 0.0001;

// Present and a dictionary; a reference must not be free and must lead to a
// dictionary.
bool IsLiveDict(const SDF::Obj* obj) { return SDF::Obj::IsDict(obj); }

// The identity of a node in a Parent chain: a reference and the dictionary it
// leads to are the same node.
const SDF::Obj* NodeKey(SDF::Obj* obj) { return obj->IsIndirect() ? obj->GetDirect(true) : obj; }

// Walks the Parent chain from `node`, looking `key` up in each dictionary.
// The walk ends without a result at a node without Parent, at a Parent that
// is no dictionary (an object lost to damage), at a Parent that names a node
// already passed (a loop, the self-reference among them) and after
// kMaxParentChain nodes.
SDF::Obj* FindInChain(SDF::Obj* node, const SDF::Name& key, SDF::Obj** holder) {
  std::unordered_set<const SDF::Obj*> passed;
  for (int depth = 0; depth < kMaxParentChain; ++depth) {
    if (holder) *holder = node;
    if (SDF::Obj* value = node->FindObj(key)) return value;
    SDF::Obj* parent = node->FindObj(SDF::NameId::Parent);
    if (!IsLiveDict(parent)) return nullptr;
    passed.insert(NodeKey(node));
    if (passed.count(NodeKey(parent))) return nullptr;
    node = parent;
  }
  return nullptr;
}

// Truncation toward zero into 32 bits; values beyond the range saturate and
// NaN gives 0, so that a hostile number cannot reach undefined conversions.
Int32 TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<Int32>::max();
  if (value <= -2147483648.0) return std::numeric_limits<Int32>::min();
  return static_cast<Int32>(value);
}

// The media box adjusted for use as a page box: normalised and given a
// minimal extent where it has none, unless it already has an area.
Rect AdjustedMediaBox(const Rect& media) {
  if (media.Width() != 0 && media.Height() != 0) return media;
  Rect r = media;
  r.Normalize();
  if (r.x2 - r.x1 == 0) r.x2 += kMinExtent;
  if (r.y2 - r.y1 == 0) r.y2 += kMinExtent;
  return r;
}

// The crop box of the page and whether the whole answer is the adjusted
// media box instead (a crop box of zero width or height that misses the
// media box).
Rect ComputeCropBox(SDF::Obj* page, const Rect& media, bool& use_media) {
  use_media = false;
  SDF::Obj* crop_obj = IMPL_KYV_PageFindInheritedAttribute(page, "CropBox");
  if (!crop_obj || crop_obj->Size() <= 3) return media;
  Rect crop = ReadRectArray(crop_obj);
  Rect clipped;
  clipped.mp_attached_array = crop.mp_attached_array;
  if (clipped.IntersectRect(crop, media)) return clipped;
  // No overlap with the media box: a crop box with an area is kept as
  // written, a degenerate one gives way to the media box.
  if (crop.x2 - crop.x1 == 0 || crop.y2 - crop.y1 == 0) use_media = true;
  return crop;
}

// The page's default view matrix with the y axis flipped, for the
// normalised crop box `k` and the page rotation in quarter turns.
Common::Matrix2D DefaultViewMatrix(const Rect& k, Int32 rotation) {
  switch (((rotation % 4) + 4) % 4) {
    case 0: return Common::Matrix2D(1, 0, 0, -1, -k.x1, k.y2);
    case 1: return Common::Matrix2D(0, 1, 1, 0, -k.y1, -k.x1);
    case 2: return Common::Matrix2D(-1, 0, 0, 1, k.x2, -k.y1);
    case 3: return Common::Matrix2D(0, -1, -1, 0, k.y2, k.x2);
  }
  return Common::Matrix2D();
}

}  // namespace

const char* GetPageBoxKey(Int32 type) {
  switch (type) {
    case kMediaBox: return "MediaBox";
    case kCropBox: return "CropBox";
    case kBleedBox: return "BleedBox";
    case kTrimBox: return "TrimBox";
    case kUserCrop: return "KYV_UserCrop";
    default: return "ArtBox";
  }
}

Rect ReadRectArray(SDF::Obj* array) {
  Rect r;
  r.Attach(array);
  return r;
}

SDF::Obj* IMPL_KYV_PageFindInheritedAttribute(SDF::Obj* page, const char* key) {
  if (!IsLiveDict(page)) return nullptr;
  return FindInChain(page, SDF::Name(key), nullptr);
}

SDF::Obj* FindInheritedAttributeWithHolder(SDF::Obj* dict, SDF::Obj*& holder, const char* key,
                                           UInt32 key_length) {
  holder = dict;
  if (!dict) return nullptr;
  return FindInChain(dict, SDF::Name(key, key_length), &holder);
}

SDF::Obj* IMPL_KYV_PageGetAnnots(SDF::Obj* page) {
  if (!IsLiveDict(page)) return nullptr;
  return page->FindObj(SDF::NameId::Annots);
}

Rect IMPL_KYV_PageGetMediaBox(SDF::Obj* page) {
  if (IsLiveDict(page)) {
    SDF::Obj* box = IMPL_KYV_PageFindInheritedAttribute(page, "MediaBox");
    if (box && box->Size() > 3) return ReadRectArray(box);
  }
  Common::OnSoftCheckFailed("false", __LINE__, __FILE__, "kyv::PDF::IMPL_KYV_PageGetMediaBox",
                            "MediaBox missing.");
  return Rect(0, 0, kDefaultWidth, kDefaultHeight);
}

Rect IMPL_KYV_PageGetCropBox(SDF::Obj* page) { return IMPL_KYV_PageGetBox(page, kCropBox); }

Rect IMPL_KYV_PageGetBox(SDF::Obj* page, Int32 type) {
  const Rect media = IMPL_KYV_PageGetMediaBox(page);
  if (type == kMediaBox) return AdjustedMediaBox(media);

  bool use_media = false;
  const Rect crop = ComputeCropBox(page, media, use_media);
  if (use_media) return AdjustedMediaBox(media);

  switch (type) {
    case kBleedBox:
    case kTrimBox:
    case kArtBox: {
      SDF::Obj* box = IMPL_KYV_PageFindInheritedAttribute(page, GetPageBoxKey(type));
      if (!box) return crop;
      // Clipped to the media box, not the crop box; a box apart from the
      // media box comes back as the zero rectangle.
      const Rect entry = ReadRectArray(box);
      Rect clipped;
      clipped.mp_attached_array = entry.mp_attached_array;
      clipped.IntersectRect(entry, media);
      return clipped;
    }
    case kUserCrop: {
      SDF::Obj* box = IMPL_KYV_PageFindInheritedAttribute(page, GetPageBoxKey(type));
      if (!box) return crop;
      const Rect entry = ReadRectArray(box);
      Rect clipped;
      clipped.mp_attached_array = entry.mp_attached_array;
      if (clipped.IntersectRect(entry, crop)) return clipped;
      return crop;
    }
    default:
      return crop;
  }
}

Int32 IMPL_KYV_PageGetRotation(SDF::Obj* page) {
  SDF::Obj* rotate = IMPL_KYV_PageFindInheritedAttribute(page, "Rotate");
  if (!SDF::Obj::IsNumber(rotate)) return 0;
  Int32 r = TruncateToInt32(rotate->GetNumber()) % 360;
  if (r < 0) r += 360;
  switch (r) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
  }
}

SDF::Obj* IMPL_KYV_PageGetResourceDict(SDF::Obj* page) {
  SDF::Obj* o = IMPL_KYV_PageFindInheritedAttribute(page, "Resources");
  if (o == nullptr) KYV_THROW("o != 0", "Page resources not found.");
  return o;
}

bool Page::IsValid() const { return IsLiveDict(mp_leaf_node); }

Rect Page::GetBox(Int32 type) const { return IMPL_KYV_PageGetBox(mp_leaf_node, type); }
Rect Page::GetCropBox() const { return IMPL_KYV_PageGetCropBox(mp_leaf_node); }
Rect Page::GetMediaBox() const { return IMPL_KYV_PageGetMediaBox(mp_leaf_node); }
Int32 Page::GetRotation() const { return IMPL_KYV_PageGetRotation(mp_leaf_node); }

double Page::GetPageWidth(Int32 type) const {
  Rect box = GetBox(type);
  box.Normalize();
  const Int32 rotation = GetRotation();
  return (rotation == 1 || rotation == 3) ? box.y2 - box.y1 : box.x2 - box.x1;
}

double Page::GetPageHeight(Int32 type) const {
  Rect box = GetBox(type);
  box.Normalize();
  const Int32 rotation = GetRotation();
  return (rotation == 1 || rotation == 3) ? box.x2 - box.x1 : box.y2 - box.y1;
}

SDF::Obj* Page::GetAnnots() const { return IMPL_KYV_PageGetAnnots(mp_leaf_node); }

void Page::RemoveAnnotAt(Int32 index) {
  if (SDF::Obj* annots = GetAnnots()) annots->EraseAt(index);
}

SDF::Obj* Page::GetResourceDict() const { return IMPL_KYV_PageGetResourceDict(mp_leaf_node); }

SDF::Obj* Page::FindInheritedAttribute(const char* key) const {
  return IMPL_KYV_PageFindInheritedAttribute(mp_leaf_node, key);
}

void Page::ViewToUserSpace(void* /*dest*/, const Page& page, double& y, double& x, double& width,
                           double& height) {
  Rect crop = page.GetCropBox();
  crop.Normalize();
  const Int32 rotation = page.GetRotation();
  const Common::Matrix2D inverse = DefaultViewMatrix(crop, rotation).Inverse();
  inverse.TransformPoint(x, y);
  const bool turned = rotation == 1 || rotation == 3;
  height = turned ? crop.x2 - crop.x1 : crop.y2 - crop.y1;
  width = turned ? crop.y2 - crop.y1 : crop.x2 - crop.x1;
  inverse.TransformPoint(width, height);
}

}  // namespace PDF
}  // namespace kyv
