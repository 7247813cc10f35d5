/*
 * Holds the look of one box (four sides, two diagonals, a background and a clipping) and copies,
 * compares, serializes and draws it. Gradient, image, obstruction flag, arc size, layer and
 * transformation live in a heap block made on first need; while it is absent, the getters here
 * report plain defaults. The rectangles passed around hold distances outward from the pen origin:
 * left 10 and right 90 span x from -10 to 90. Draw widens such a rectangle by the side offsets,
 * prepares the background, clip, layer and transformation on two handlers, then strokes sides and
 * diagonals one line index at a time. Pen moves are relative, so each drawing helper must undo its
 * own before the next one starts.
 */
#include "Layout/FlowDocument/SimpleBoxBorder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/Color32.h"
#include "Common/KeyValueSerializerBase.h"
#include "Common/Saturate.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

namespace {

// Box coordinates come from files: sums and differences saturate instead of
// wrapping.
constexpr auto Sat = Common::ClampToInt32;

// All five values must be at their defaults. A border of thickness 0 that still has a colour,
// offset, gradient or style is not zero, so it is serialized in full and its settings are kept.
bool IsZeroBorder(const iBorder& b) {
  return b.GetThickness() == 0 && b.GetOffset() == 0 && b.GetColor() == 0 && b.GetGradientColor() == nullptr &&
         b.GetStyle() == 0;
}

void ResetBorder(SimpleBorder& b) { b = SimpleBorder(); }

// Offsets count outward on every side: left 10 with a left offset of 3 becomes 13, which puts the
// edge at x = -13. `sides` must point at four borders in the order left, up, right, down.
PaddingX4 Grown(const PaddingX4& rect, const SimpleBorder* sides) {
  return PaddingX4(Sat(static_cast<Int64>(rect.left) + sides[0].GetOffset()),
                   Sat(static_cast<Int64>(rect.up) + sides[1].GetOffset()),
                   Sat(static_cast<Int64>(rect.right) + sides[2].GetOffset()),
                   Sat(static_cast<Int64>(rect.down) + sides[3].GetOffset()));
}

// Indexed like m_sides, whose order (0 left, 1 up, 2 right, 3 down) is also built into the
// property ids and the drawing code. Changing the order in one place breaks the others.
const char* const kSideKeys[4] = {"Left", "Up", "Right", "Down"};
// Indexed like m_diagonals: 0 rises from bottom left to top right, 1 falls from top left to bottom
// right.
const char* const kDiagonalKeys[2] = {"DiagonalUp", "DiagonalDown"};

}  // namespace

SimpleBoxBorder::SimpleBoxBorder(const SimpleBoxBorder& other) : iBoxBorder() { *this = other; }

// Makes a deep copy, so the two boxes share no gradient, image or clipping memory afterwards.
// Unlike CopyFrom, it also carries over the layer and the transformation.
SimpleBoxBorder& SimpleBoxBorder::operator=(const SimpleBoxBorder& other) {
  if (&other == this) return *this;
  for (int i = 0; i < 4; ++i) m_sides[i] = other.m_sides[i];
  for (int i = 0; i < 2; ++i) m_diagonals[i] = other.m_diagonals[i];
  m_background = other.m_background;
  m_clipping = other.m_clipping ? std::make_unique<PaddingX4>(*other.m_clipping) : nullptr;
  // Dropping the old block first puts every value in it back to its default, so nothing of the
  // previous box survives when `other` has no block.
  m_extras.reset();
  if (other.m_extras) {
    Extras& e = GetOrCreateExtras();
    if (other.m_extras->backgroundGradient)
      e.backgroundGradient = std::make_unique<Gradient>(*other.m_extras->backgroundGradient);
    // The setter is needed here because the fill holds pointers to its bytes and path. A plain
    // copy of the fill would keep pointing into `other`. The reference `e` stays valid, as the
    // setter finds the block already made.
    if (other.m_extras->backgroundImage) SetBackgroundImage(&other.m_extras->backgroundImage->fill);
    e.floatingObstruction = other.m_extras->floatingObstruction;
    e.relativeArcSize = other.m_extras->relativeArcSize;
    e.layerValue = other.m_extras->layerValue;
    e.layerFlag = other.m_extras->layerFlag;
    e.hasTransformation = other.m_extras->hasTransformation;
    e.transformation = other.m_extras->transformation;
  }
  return *this;
}

SimpleBoxBorder& SimpleBoxBorder::SetLayer(double value, bool flag) {
  // Value 0 with the flag set is the state that Draw treats as having no layer, so it is not worth
  // making the block for.
  if (!m_extras && value == 0 && flag) return *this;
  Extras& e = GetOrCreateExtras();
  e.layerValue = value;
  e.layerFlag = flag;
  return *this;
}

// The flag is set whatever the matrix holds, so an identity matrix counts as a transformation as
// well.
SimpleBoxBorder& SimpleBoxBorder::SetTransformation(const Common::Matrix2D& matrix) {
  Extras& e = GetOrCreateExtras();
  e.hasTransformation = true;
  e.transformation = matrix;
  return *this;
}

SimpleBoxBorder& SimpleBoxBorder::RemoveTransformation() {
  if (m_extras) {
    m_extras->hasTransformation = false;
    m_extras->transformation = Common::Matrix2D();
  }
  return *this;
}

// The one place that makes the block. Getters test m_extras instead of calling this, so reading a
// box does not allocate.
SimpleBoxBorder::Extras& SimpleBoxBorder::GetOrCreateExtras() {
  if (!m_extras) m_extras = std::make_unique<Extras>();
  return *m_extras;
}

// For a side or diagonal the value is ignored and the border goes back to its defaults; its own
// properties are set through the object that GetPropertyObject returns. False means that the id is
// not handled here.
bool SimpleBoxBorder::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case PropertyKey::kLeft:
    case PropertyKey::kUp:
    case PropertyKey::kRight:
    case PropertyKey::kDown:
      // The subtraction turns the id into an array index, which needs the four side ids to be
      // consecutive in the order left, up, right, down.
      ResetBorder(m_sides[id - PropertyKey::kLeft]);
      return true;
    case PropertyKey::kDiagonalUp:
    case PropertyKey::kDiagonalDown:
      ResetBorder(m_diagonals[id - PropertyKey::kDiagonalUp]);
      return true;
    case PropertyKey::kBackground:
      m_background = PropertyToUInt32(value);
      return true;
    case 105:  // IsFloatingObstruction
      SetFloatingObstruction(PropertyToBool(value));
      return true;
    case PropertyKey::kRelativeArcSize:
      SetRelativeArcSize(PropertyToBool(value) ? 1.0 : 0.0);
      return true;
    default:
      return false;
  }
}

// The returned pointer refers to a member that the box still owns. For the clipping it is null
// until one has been set, since nothing is created here, and a later SetClipping with other insets
// makes it stale.
iSettableProperties* SimpleBoxBorder::GetPropertyObject(UInt16 id, Int32 index) {
  (void)index;
  if (id >= PropertyKey::kLeft && id <= PropertyKey::kDown) return &m_sides[id - PropertyKey::kLeft];
  if (id == PropertyKey::kDiagonalUp || id == PropertyKey::kDiagonalDown)
    return &m_diagonals[id - PropertyKey::kDiagonalUp];
  if (id == 107) return m_clipping.get();  // Clipping
  return nullptr;
}

// Works through the interface, so `other` may be another kind of box. The image is reached by a
// cast because it is read from SimpleBoxBorder itself. Layer and transformation of this box stay
// as they are.
SimpleBoxBorder& SimpleBoxBorder::CopyFrom(const iBoxBorder& other) {
  if (&other == this) return *this;
  for (int i = 0; i < 4; ++i) m_sides[i].CopyFrom(other.GetBorder(i));
  for (int i = 0; i < 2; ++i) m_diagonals[i].CopyFrom(other.GetDiagonal(i));
  SetBackground(other.GetBackground());
  SetBackgroundGradient(other.GetBackgroundGradient());
  if (const auto* simple = dynamic_cast<const SimpleBoxBorder*>(&other)) SetBackgroundImage(simple->GetBackgroundImage());
  SetClipping(other.GetClipping());
  SetFloatingObstruction(other.IsFloatingObstruction());
  SetRelativeArcSize(other.GetRelativeArcSize());
  return *this;
}

// Layer and transformation take no part in the comparison. Gradients, images and clippings are
// compared by content when their pointers differ, and a missing one equals only another missing
// one.
bool SimpleBoxBorder::IsEqual(const iBoxBorder& other) const {
  if (&other == this) return true;
  if (IsFloatingObstruction() != other.IsFloatingObstruction()) return false;
  for (int i = 0; i < 4; ++i)
    if (!m_sides[i].IsEqual(other.GetBorder(i))) return false;
  for (int i = 0; i < 2; ++i)
    if (!m_diagonals[i].IsEqual(other.GetDiagonal(i))) return false;
  if (m_background != other.GetBackground()) return false;
  const Gradient* ga = GetBackgroundGradient();
  const Gradient* gb = other.GetBackgroundGradient();
  if (ga != gb && (ga == nullptr || gb == nullptr || !GradientsEqual(*ga, *gb))) return false;
  const auto* simple = dynamic_cast<const SimpleBoxBorder*>(&other);
  const ImageFill* ia = GetBackgroundImage();
  // A box of another class counts as having no image, so it can equal this one only if this one
  // has none either.
  const ImageFill* ib = simple != nullptr ? simple->GetBackgroundImage() : nullptr;
  if (ia != ib) {
    if (ia == nullptr || ib == nullptr) return false;
    // Wraps the raw bytes so that the comparison covers length and content. A null buffer counts
    // as length 0, whatever length the fill states.
    const StringRef da(reinterpret_cast<const char*>(ia->data), ia->data != nullptr ? ia->length : 0);
    const StringRef db(reinterpret_cast<const char*>(ib->data), ib->data != nullptr ? ib->length : 0);
    if (da != db || ia->flags != ib->flags || ia->width != ib->width || ia->height != ib->height ||
        std::memcmp(ia->crop, ib->crop, sizeof ia->crop) != 0 || ia->rotation != ib->rotation ||
        ia->opacity != ib->opacity || ia->package_ref != ib->package_ref || ia->path != ib->path ||
        std::memcmp(ia->geo, ib->geo, sizeof ia->geo) != 0 || ia->tiles_x != ib->tiles_x ||
        ia->tiles_y != ib->tiles_y || ia->embedded_rotation != ib->embedded_rotation)
      return false;
  }
  const PaddingX4* ca = GetClipping();
  const PaddingX4* cb = other.GetClipping();
  if (ca != cb && (ca == nullptr || cb == nullptr || *ca != *cb)) return false;
  return GetRelativeArcSize() == other.GetRelativeArcSize();
}

// Without writeDefaults, values at their defaults are left out. With it they are written too, and
// an absent object appears as an explicit null, so a reader can tell "none" from "not mentioned".
void SimpleBoxBorder::SerializeProperties(KeyValueSerializerBase& w, bool writeDefaults) const {
  auto border = [&](const char* key, const SimpleBorder& b) {
    if (!IsZeroBorder(b)) {
      w.StartObject(StringRef(key));
      b.SerializeProperties(w, writeDefaults);
      w.EndObject();
    } else if (writeDefaults) {
      w.PutNull(StringRef(key));
    }
  };
  for (int i = 0; i < 4; ++i) border(kSideKeys[i], m_sides[i]);
  for (int i = 0; i < 2; ++i) border(kDiagonalKeys[i], m_diagonals[i]);
  if (writeDefaults || m_background != 0) {
    w.StartObject(StringRef("Background"));
    Color32(m_background).Serialize(w);
    w.EndObject();
  }
  if (writeDefaults || IsFloatingObstruction()) w.Put(StringRef("IsFloatingObstruction"), IsFloatingObstruction());
  if (writeDefaults || GetRelativeArcSize() != 0) w.Put(StringRef("RelativeArcSize"), GetRelativeArcSize());
  if (const ImageFill* image = GetBackgroundImage()) {
    w.StartObject(StringRef("BackgroundImage"));
    w.PutBytes(StringRef("Buffer"), image->data, image->data != nullptr ? image->length : 0);
    w.Put(StringRef("ContentFlags"), image->flags);
    w.Put(StringRef("Width"), image->width);
    w.Put(StringRef("Height"), image->height);
    w.Put(StringRef("LeftCrop"), static_cast<double>(image->crop[0]));
    w.Put(StringRef("TopCrop"), static_cast<double>(image->crop[1]));
    w.Put(StringRef("RightCrop"), static_cast<double>(image->crop[2]));
    w.Put(StringRef("BottomCrop"), static_cast<double>(image->crop[3]));
    w.Put(StringRef("Opacity"), image->opacity);
    w.Put(StringRef("Rotation"), image->rotation);
    w.Put(StringRef("RotationLat"), image->geo[0]);
    w.Put(StringRef("RotationLon"), image->geo[1]);
    w.Put(StringRef("RotationRev"), image->geo[2]);
    w.Put(StringRef("EmbeddedRotation"), image->embedded_rotation);
    w.Put(StringRef("Package"), image->package_ref);
    w.Put(StringRef("Path"), image->path);
    w.Put(StringRef("NumTilesX"), image->tiles_x);
    w.Put(StringRef("NumTilesY"), image->tiles_y);
    w.EndObject();
  } else if (writeDefaults) {
    w.PutNull(StringRef("BackgroundImage"));
  }
  if (const Gradient* g = GetBackgroundGradient()) {
    w.StartObject(StringRef("BackgroundGradient"));
    w.Put(StringRef("Type"), StringRef(g->m_type == eGradientRadial ? "Radial" : "Linear"));
    w.Put(StringRef("Start.x"), g->m_geom[0]);
    w.Put(StringRef("Start.y"), g->m_geom[1]);
    w.Put(StringRef("Direction.x"), g->m_geom[2]);
    w.Put(StringRef("Direction.y"), g->m_geom[3]);
    // All stops are written under the same key, so their order in the output is what tells them
    // apart.
    for (const GradientStop& stop : g->m_stops) {
      w.StartObject(StringRef("Stop"));
      w.Put(StringRef("location"), stop.position);
      Color32(stop.argb).Serialize(w);
      w.EndObject();
    }
    w.EndObject();
  } else if (writeDefaults) {
    w.PutNull(StringRef("BackgroundGradient"));
  }
  if (const PaddingX4* c = GetClipping()) {
    w.StartObject(StringRef("Clipping"));
    w.Put(StringRef("Left"), c->left);
    w.Put(StringRef("Up"), c->up);
    w.Put(StringRef("Right"), c->right);
    w.Put(StringRef("Down"), c->down);
    w.EndObject();
  } else if (writeDefaults) {
    w.PutNull(StringRef("Clipping"));
  }
}

// This setter and the next three reach the four sides only; the diagonals have to be changed one
// by one.
SimpleBoxBorder& SimpleBoxBorder::SetThickness(Int32 t) {
  for (SimpleBorder& b : m_sides) b.SetThickness(t);
  return *this;
}
SimpleBoxBorder& SimpleBoxBorder::SetOffset(Int32 offset) {
  for (SimpleBorder& b : m_sides) b.SetOffset(offset);
  return *this;
}
SimpleBoxBorder& SimpleBoxBorder::SetColor(UInt32 argb) {
  for (SimpleBorder& b : m_sides) b.SetColor(argb);
  return *this;
}
SimpleBoxBorder& SimpleBoxBorder::SetStyle(UInt32 style) {
  for (SimpleBorder& b : m_sides) b.SetStyle(style);
  return *this;
}
SimpleBoxBorder& SimpleBoxBorder::SetBackground(UInt32 argb) {
  m_background = argb;
  return *this;
}
const Gradient* SimpleBoxBorder::GetBackgroundGradient() const {
  return m_extras ? m_extras->backgroundGradient.get() : nullptr;
}
// Stores its own copy, so the caller keeps ownership of `gradient`. Passing null clears the
// gradient without making the block. Pointers handed out earlier by the getter become invalid once
// the gradient is replaced or cleared.
SimpleBoxBorder& SimpleBoxBorder::SetBackgroundGradient(const Gradient* gradient) {
  if (gradient == GetBackgroundGradient()) return *this;
  if (gradient == nullptr) {
    if (m_extras) m_extras->backgroundGradient.reset();
  } else {
    GetOrCreateExtras().backgroundGradient = std::make_unique<Gradient>(*gradient);
  }
  return *this;
}
SimpleBoxBorder& SimpleBoxBorder::SetClipping(const PaddingX4* insets) {
  if (insets == m_clipping.get()) return *this;
  m_clipping = insets != nullptr ? std::make_unique<PaddingX4>(*insets) : nullptr;
  return *this;
}
bool SimpleBoxBorder::IsFloatingObstruction() const { return m_extras && m_extras->floatingObstruction; }
SimpleBoxBorder& SimpleBoxBorder::SetFloatingObstruction(bool on) {
  // Turning the flag off on a box without the block is already the default state, so nothing is
  // allocated. SetRelativeArcSize treats 0 in the same way.
  if (on || m_extras) GetOrCreateExtras().floatingObstruction = on;
  return *this;
}
double SimpleBoxBorder::GetRelativeArcSize() const { return m_extras ? m_extras->relativeArcSize : 0.0; }
SimpleBoxBorder& SimpleBoxBorder::SetRelativeArcSize(double size) {
  if (size != 0 || m_extras) GetOrCreateExtras().relativeArcSize = size;
  return *this;
}

const ImageFill* SimpleBoxBorder::GetBackgroundImage() const {
  return m_extras && m_extras->backgroundImage ? &m_extras->backgroundImage->fill : nullptr;
}

// Copies the pixel bytes and the path into an owned record and points the fill at those copies, so
// the caller's buffers may go away afterwards. Null removes the image.
SimpleBoxBorder& SimpleBoxBorder::SetBackgroundImage(const ImageFill* image) {
  if (image == GetBackgroundImage()) return *this;
  if (image == nullptr) {
    if (m_extras) m_extras->backgroundImage.reset();
    return *this;
  }
  auto owned = std::make_unique<OwnedImage>();
  owned->fill = *image;
  if (image->data != nullptr && image->length != 0) owned->bytes.assign(image->data, image->data + image->length);
  owned->path = image->path.ToStdString();
  // Taken after both buffers are filled, since filling them could move their memory. A source with
  // null data or length 0 ends up as null data with length 0.
  owned->fill.data = owned->bytes.empty() ? nullptr : owned->bytes.data();
  owned->fill.length = static_cast<UInt32>(owned->bytes.size());
  owned->fill.path = StringRef(owned->path);
  // Only the owning pointer moves; the record stays at its heap address, so the pointers into its
  // bytes and path remain valid. The old image is freed here, after the new one is complete.
  GetOrCreateExtras().backgroundImage = std::move(owned);
  return *this;
}

// ---- Drawing ----

namespace {

// A one-rectangle path for a clip.
struct RectPath {
  // One operator unit followed by two units of coordinate pairs. The count of 3 passed along with
  // this array must match it.
  uStreamContent units[3];
  RectPath(Int32 x, Int32 y, Int32 width, Int32 height) {
    units[0].m_op_and_int = OpAndInt{eRectangle, 0};
    units[1].m_i32[0] = x;
    units[1].m_i32[1] = y;
    units[2].m_i32[0] = width;
    units[2].m_i32[1] = height;
  }
};

}  // namespace

void SimpleBoxBorder::DrawBackgroundImage(const PaddingX4& r, iContentHandler& h) const {
  const ImageFill* image = GetBackgroundImage();
  if (image == nullptr) return;
  // The size, flags and tile counts are changed below for this drawing; the stored image must keep
  // its own.
  ImageFill copy = *image;
  const Int64 width = std::llabs(static_cast<Int64>(r.left) + r.right);
  const Int64 height = std::llabs(static_cast<Int64>(r.up) + r.down);
  // Widened before negating, because the smallest 32-bit value has no positive counterpart in 32
  // bits.
  const Int32 x = Sat(-static_cast<Int64>(r.left));
  const Int32 y = Sat(-static_cast<Int64>(r.up));
  // A tile without a size cannot be repeated: such an image is stretched.
  const bool tiled = std::llabs(static_cast<Int64>(copy.tiles_x)) > 1 && copy.width > 0 && copy.height > 0;
  if (!tiled) {
    copy.width = Sat(width);
    copy.height = Sat(height);
    h.MoveBy(x, y);
    h.DrawPicture(copy);
    h.MoveBy(Sat(-static_cast<Int64>(x)), Sat(-static_cast<Int64>(y)));
    return;
  }
  copy.flags |= ImageFill::kTiles;
  // The stored tile count only decides whether to tile; the number drawn comes from the box. A
  // width of 250 with tiles of 100 gives 250 / 100 + 1 = 3. An exact fit of 200 also gives 3, and
  // the spare tile falls outside the clip.
  copy.tiles_x = Sat(width / copy.width + 1);
  copy.tiles_y = Sat(height / copy.height + 1);
  // The tiles can reach past the right and bottom edges, so the group cuts them to the box. Its
  // rectangle already contains x and y and therefore has to be opened before the pen moves there.
  const RectPath clip(x, y, Sat(width), Sat(height));
  h.BeginClipGroup(StringRef("bg_pattern_clip"), clip.units, 3);
  h.MoveBy(x, y);
  h.DrawPicture(copy);
  h.MoveBy(Sat(-static_cast<Int64>(x)), Sat(-static_cast<Int64>(y)));
  h.EndClipGroup(StringRef("bg_pattern_clip"));
}

// Adds the box outline to `h` with the pen at the origin before and after. The fill or stroke
// settings must have been made by the caller.
void SimpleBoxBorder::OutlinePath(iContentHandler& h, Int32 left, Int32 top, Int32 right, Int32 bottom) const {
  const Int32 width = Sat(std::llabs(static_cast<Int64>(left) + right));
  const Int32 height = Sat(std::llabs(static_cast<Int64>(top) + bottom));
  const double arc = GetRelativeArcSize();
  if (arc == 0) {
    h.Rect(Sat(-static_cast<Int64>(left)), Sat(-static_cast<Int64>(top)), width, height);
    return;
  }
  // The radius is a share of the shorter side: 0.25 on a box of 200 by 100 gives 25, leaving
  // straight runs of 150 and 50. Clamping comes before the cast because converting an out-of-range
  // double to an integer is undefined; a non-finite radius becomes 0.
  const double radius = arc * (width < height ? width : height);
  const Int32 r = std::isfinite(radius) ? Sat(static_cast<Int64>(std::fmax(std::fmin(radius, 2147483647.0), -2147483648.0)))
                                        : 0;
  const Int64 r2 = 2 * static_cast<Int64>(r);
  h.MoveBy(Sat(-static_cast<Int64>(left)), Sat(-static_cast<Int64>(top)));
  h.MoveBy(r, 0);
  h.LineBy(Sat(width - r2), 0);
  h.ArcBy(ArcSegment{r, r, r, r, 0.0, eCWSmall});
  h.LineBy(0, Sat(height - r2));
  h.ArcBy(ArcSegment{r, r, -r, r, 0.0, eCWSmall});
  h.LineBy(Sat(r2 - width), 0);
  h.ArcBy(ArcSegment{r, r, -r, -r, 0.0, eCWSmall});
  h.LineBy(0, Sat(r2 - height));
  h.ArcBy(ArcSegment{r, r, r, -r, 0.0, eCWSmall});
  h.ClosePath();
  // The last arc ends where the outline began, r to the right of the top left corner. These two
  // moves go back to the corner and then to the origin.
  h.MoveBy(-r, 0);
  h.MoveBy(left, top);
}

// `backgroundHandler` receives what lies behind the box content and `handler` what lies in front.
// The clip and the transformation are opened or defined on the first and ended or used on the
// second, so the names must match on both.
void SimpleBoxBorder::Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& backgroundHandler) const {
  const PaddingX4 grown = Grown(rect, m_sides);
  bool preparedBackground = false;
  // The top byte is the alpha, so a colour such as 0x00FFFFFF paints nothing and does not count as
  // a background by itself.
  if ((m_background >> 24) != 0 || GetBackgroundGradient() != nullptr || GetBackgroundImage() != nullptr) {
    backgroundHandler.SetStrokeColor(0);
    backgroundHandler.SetFillColor(m_background);
    if (const Gradient* g = GetBackgroundGradient()) backgroundHandler.SetFillGradient(*g);
    OutlinePath(backgroundHandler, grown.left, grown.up, grown.right, grown.down);
    DrawBackgroundImage(grown, backgroundHandler);
    preparedBackground = true;
  } else if (IsFloatingObstruction()) {
    const Int64 lo = m_sides[0].GetOffset();
    const Int64 width = std::llabs(static_cast<Int64>(rect.left) + rect.right);
    const Int64 height = std::llabs(static_cast<Int64>(rect.up) + rect.down);
    backgroundHandler.OnBoundingBox(Sat(lo - rect.left), Sat(-static_cast<Int64>(rect.up)),
                                    Sat(width - m_sides[2].GetOffset() - 2 * lo),
                                    Sat(height - m_sides[1].GetOffset() - m_sides[3].GetOffset()), 1);
  }
  std::string clipName;
  // The names of a box's clip and transformation share one base.
  const std::string baseName = "box" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  if (const PaddingX4* insets = GetClipping()) {
    clipName = baseName + "_clip";
    // The insets are added to the grown distances, so positive ones widen the clip and negative
    // ones narrow it: 13 with an inset of -3 puts the left edge at x = -10.
    const Int64 left = static_cast<Int64>(grown.left) + insets->left;
    const Int64 top = static_cast<Int64>(grown.up) + insets->up;
    const Int64 right = static_cast<Int64>(grown.right) + insets->right;
    const Int64 bottom = static_cast<Int64>(grown.down) + insets->down;
    const RectPath clip(Sat(-left), Sat(-top), Sat(std::llabs(left + right)), Sat(std::llabs(top + bottom)));
    backgroundHandler.BeginClipGroup(StringRef(clipName), clip.units, 3);
    preparedBackground = true;
  }
  const bool layered = !(GetLayerValue() == 0 && GetLayerFlag());
  if (layered) backgroundHandler.SetBoxLayerBack(GetLayerValue(), GetLayerFlag());
  if (const Common::Matrix2D* m = GetTransformation()) {
    const std::string name = baseName + "_tf";
    backgroundHandler.DefineTransform(StringRef(name), *m);
    handler.UseTransform(StringRef(name));
  }
  if (layered) handler.SetBoxLayerFront(GetLayerValue(), GetLayerFlag());
  // Closed before any border line is stroked, so the sides and diagonals are not cut by the
  // clipping.
  if (!clipName.empty()) handler.EndClipGroup(StringRef(clipName));
  if (preparedBackground) handler.SetFillColor(0);

  // The side with the most lines sets the number of passes, so each pass draws the same line index
  // on all sides. Sides with fewer lines are still visited, as the edges also carry the pen around
  // the box.
  UInt32 lines = 0;
  for (const SimpleBorder& b : m_sides)
    if (b.GetLineCount() > lines) lines = b.GetLineCount();
  for (UInt32 i = 0; i < lines; ++i) DrawSides(grown, handler, i);

  UInt32 diagonalLines = 0;
  for (const SimpleBorder& b : m_diagonals)
    if (b.GetLineCount() > diagonalLines) diagonalLines = b.GetLineCount();
  for (UInt32 i = 0; i < diagonalLines; ++i) DrawDiagonals(grown, handler, i);

  // Puts the stroke back to solid, so the dashes of the last border do not leak into what is drawn
  // next.
  handler.SetDashPattern(nullptr, 0);
}

// Four equal sides with a solid style are stroked as one closed path, which gives mitred corners
// and is the only way that rounded corners appear. Everything else is drawn edge by edge with
// square corners.
void SimpleBoxBorder::DrawSides(const PaddingX4& g, iContentHandler& handler, UInt32 line) const {
  const SimpleBorder& up = m_sides[1];
  const bool uniform = up.IsEqual(m_sides[2]) && m_sides[2].IsEqual(m_sides[3]) && m_sides[3].IsEqual(m_sides[0]) &&
                       m_sides[0].IsEqual(up);
  if (!uniform) {
    DrawSidesOneByOne(g, handler, line);
    return;
  }
  const Int32 t = up.GetThickness();
  if (t == 0) return;
  const UInt32 style = up.GetStyle();
  // These styles, Hair to DashSmallGap plus Inset and Outset, depend on the single edge through
  // their dashes or side colours, so one path around the box would not do.
  const bool patterned = (style >= Hair && style <= DashSmallGap) || style == Inset || style == Outset;
  if (patterned || t < 0 || (up.GetColor() >> 24) == 0) {
    DrawSidesOneByOne(g, handler, line);
    return;
  }
  if (line >= up.GetLineCount()) return;
  const Int64 o = up.GetLineOffset(line);
  handler.SetLineJoin(eLineJoinMiter);
  handler.SetLineWidth(up.GetLineThickness(line));
  handler.SetStrokeColor(up.GetColor());
  Int32 dash[6];
  handler.SetDashPattern(dash, up.GetDashPattern(dash, 6, line));
  if (const Gradient* grad = up.GetGradientColor()) handler.SetStrokeGradient(*grad);
  handler.SetFillColor(0);
  // The line's offset from the centre goes outward on all sides: an offset of 2 makes this outline
  // 4 wider and 4 higher than the centre one, and -2 makes it smaller by as much.
  OutlinePath(handler, Sat(g.left + o), Sat(g.up + o), Sat(g.right + o), Sat(g.down + o));
}

void SimpleBoxBorder::DrawSidesOneByOne(const PaddingX4& g, iContentHandler& handler, UInt32 line) const {
  handler.SetLineCap(eLineCapButt);
  const SimpleBorder& left = m_sides[0];
  const SimpleBorder& up = m_sides[1];
  const SimpleBorder& right = m_sides[2];
  const SimpleBorder& down = m_sides[3];
  // The corners of this line, each moved outward by the offset of its own side, so sides of
  // different styles still meet in a common corner point.
  const Int32 x0 = Sat(-static_cast<Int64>(g.left) - left.GetLineOffset(line));
  const Int32 y0 = Sat(-static_cast<Int64>(g.up) - up.GetLineOffset(line));
  const Int32 x1 = Sat(static_cast<Int64>(g.right) + right.GetLineOffset(line));
  const Int32 y1 = Sat(static_cast<Int64>(g.down) + down.GetLineOffset(line));
  const Int64 dx = static_cast<Int64>(x1) - x0;
  const Int64 dy = static_cast<Int64>(y1) - y0;
  const Int32 width = Sat(std::llabs(dx));
  const Int32 height = Sat(std::llabs(dy));
  // The lengths are absolute, so the direction is kept apart as a sign. A zero extent has none,
  // and the calls below then supply a direction themselves.
  const Int32 sx = dx > 0 ? 1 : dx < 0 ? -1 : 0;
  const Int32 sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
  const double halfLeft = left.GetThickness() * 0.5;
  const double halfRight = right.GetThickness() * 0.5;
  const double halfUp = up.GetThickness() * 0.5;
  const double halfDown = down.GetThickness() * 0.5;

  handler.MoveBy(x0, y0);
  // Horizontal edges run on by half the thickness of the vertical ones, and those are shortened by
  // half of the horizontal ones, so each corner is covered once. With all sides 4 thick, the upper
  // edge gains 2 at both ends and the right edge loses 2 at both.
  SimpleBorder::DrawEdge(up, sx != 0 ? sx : 1, 0, width, halfLeft, halfRight, handler, line, 1);
  SimpleBorder::DrawEdge(right, 0, sy != 0 ? sy : 1, height, -halfUp, -halfDown, handler, line, 2);
  // The pen stands at the bottom right corner after two edges. This returns it to the top left
  // one, from where the left and lower edges lead to the bottom right again; the final move goes
  // back to the origin.
  handler.MoveBy(Sat(-dx), Sat(-dy));
  SimpleBorder::DrawEdge(left, 0, sy != 0 ? sy : -1, height, -halfUp, -halfDown, handler, line, 0);
  SimpleBorder::DrawEdge(down, sx != 0 ? sx : -1, 0, width, halfLeft, halfRight, handler, line, 3);
  handler.MoveBy(Sat(-static_cast<Int64>(x1)), Sat(-static_cast<Int64>(y1)));
}

void SimpleBoxBorder::DrawDiagonals(const PaddingX4& g, iContentHandler& handler, UInt32 line) const {
  for (Int32 d = 0; d < 2; ++d) {
    const SimpleBorder& diagonal = m_diagonals[d];
    if (diagonal.GetThickness() == 0) continue;
    // A fresh copy for each diagonal, so the shift made for one does not carry into the other.
    PaddingX4 r = g;
    const Int64 o = diagonal.GetLineOffset(line);
    const Int64 width = std::llabs(static_cast<Int64>(r.left) + r.right);
    const Int64 height = std::llabs(static_cast<Int64>(r.up) + r.down);
    // References into `r`: the shift acts on the vertical distances of a wide box and on the
    // horizontal ones otherwise. The spans must therefore be computed after it.
    Int32& first = width > height ? r.up : r.left;
    Int32& second = width > height ? r.down : r.right;
    // Parts the lines of a multiple style by pulling in one end each. In a wide box, offset 2
    // takes 6 off the upper distance and offset -2 takes 6 off the lower one; both lines then have
    // the same spans and run parallel. Offset 0 stays corner to corner.
    if (o > 0) first = Sat(first - 3 * o);
    if (o < 0) second = Sat(second + 3 * o);
    const Int64 spanX = static_cast<Int64>(r.left) + r.right;
    const Int64 spanY = static_cast<Int64>(r.up) + r.down;
    if (d == 1) {
      handler.MoveBy(Sat(-static_cast<Int64>(r.left)), Sat(-static_cast<Int64>(r.up)));
      diagonal.StrokeBorderLine(Sat(spanX), Sat(spanY), handler, line, 3);
      handler.MoveBy(Sat(-static_cast<Int64>(r.right)), Sat(-static_cast<Int64>(r.down)));
    } else {
      // Starts at the bottom left and strokes upward, hence the negated vertical span. The pen
      // arrives at (right, -up), which the closing move undoes.
      handler.MoveBy(Sat(-static_cast<Int64>(r.left)), r.down);
      diagonal.StrokeBorderLine(Sat(spanX), Sat(-spanY), handler, line, 1);
      handler.MoveBy(Sat(-static_cast<Int64>(r.right)), r.up);
    }
  }
}

}  // namespace Layout
}  // namespace kyv
