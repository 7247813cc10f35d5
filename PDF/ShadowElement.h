/*
 * Answers each Element query from a value set on the view if there is one, and otherwise passes it
 * on to the source element. Overrides are marked in three ways: a set/value pair for the path
 * flags, a separate bool beside matrices, numbers and vectors, and a non-null pointer for the
 * XObject. The graphics state has its own copy-on-write holder, which answers for both the state
 * and the CTM. A source must be attached before any forwarding getter runs, as they use the source
 * pointer without a test. The view owns its overrides but only borrows the source, which has to
 * outlive it.
 */
#pragma once
// The element readers hand out: a view over the reader's builder whose
// attributes and graphics state a caller may change without touching the
// reader. Changes live until the view is attached to the next element.
#include <memory>
#include <vector>

#include "PDF/Element.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {

// Copy-on-write view of a graphics state: it reads as its parent until the
// first change, which copies the parent into a state of its own.
class GStateShadow {
public:
  GStateShadow() = default;
  // Written out because a unique_ptr can't be copied by default. The changed state is duplicated,
  // so later edits to one copy don't show in the other, while both keep reading the same unowned
  // parent.
  GStateShadow(const GStateShadow& other)
      : mp_parent(other.mp_parent),
        m_own(other.m_own ? std::make_unique<GState>(*other.m_own) : nullptr) {}
  // This also makes ShadowElement non-assignable; a view is copied by construction or rebound with
  // Attach.
  GStateShadow& operator=(const GStateShadow&) = delete;

  // The parent is borrowed, not copied. Dropping m_own is what makes Get fall through to the new
  // parent; otherwise the edited state of the last element would still be read.
  void Attach(const GState* parent) {
    mp_parent = parent;
    m_own.reset();
  }
  // Null when there is neither a parent nor an edit.
  const GState* Get() const { return m_own ? m_own.get() : mp_parent; }
  // The state to change; the parent is left as it is.
  GState& Edit() {
    // The copy is made once. Later calls return the same state, so edits add up, and changes made
    // to the parent after that point are no longer seen. With no parent, editing starts from a
    // default GState.
    if (!m_own) m_own = std::make_unique<GState>(mp_parent ? *mp_parent : GState());
    return *m_own;
  }
  // True from the first Edit until the next Attach, even if the caller changed nothing through the
  // reference.
  bool HasOwnState() const noexcept { return m_own != nullptr; }

private:
  const GState* mp_parent = nullptr;
  std::unique_ptr<GState> m_own;
};

class ShadowElement : public Element {
public:
  ShadowElement() = default;
  explicit ShadowElement(const Element* source) { Attach(source); }
  // Vectors and an edited graphics state are duplicated; the source and the XObject stay shared
  // pointers.
  ShadowElement(const ShadowElement& other) = default;

  // Binds the view to `source` and drops every change made to the previous
  // element.
  void Attach(const Element* source);
  const Element* GetSource() const noexcept { return mp_source; }

  // The state to change (copied from the source's on first use).
  GState& EditGState() { return m_gs.Edit(); }

  // The slot number ties each of these setters to its getter below, so the two must change
  // together. Storing a set mark beside the value lets false be an override: after
  // SetPathStroke(false), IsStroked is false even if the source is stroked.
  void SetPathClip(bool v) { m_flags[0] = Flag{true, v}; }
  void SetPathStroke(bool v) { m_flags[1] = Flag{true, v}; }
  void SetPathFill(bool v) { m_flags[2] = Flag{true, v}; }
  void SetWindingFill(bool v) { m_flags[3] = Flag{true, v}; }
  void SetClipWindingFill(bool v) { m_flags[4] = Flag{true, v}; }
  void SetPathPoints(const double* points, Int32 count);
  void SetPathTypes(const UInt8* types, Int32 count);
  // Null stands for "no override", so passing it brings back the source's XObject.
  void SetXObject(SDF::Obj* xobject) { mp_xobject = xobject; }
  void SetTextData(const UInt8* data, Int32 count);
  // The separate bool is needed because every matrix, the identity included, is a valid override.
  void SetTextMatrix(const Common::Matrix2D& m) {
    m_text_matrix = m;
    m_has_text_matrix = true;
  }
  void SetPosAdjustment(double v) {
    m_pos_adjust = v;
    m_has_pos_adjust = true;
  }
  void SetNewTextLineOffset(double dx, double dy) {
    m_new_line[0] = dx;
    m_new_line[1] = dy;
    m_has_new_line = true;
  }

  Int32 GetType() const override { return mp_source->GetType(); }
  const GState* GetGState() const override { return m_gs.Get(); }
  // Reads the same state as GetGState, so a matrix changed through EditGState is seen here. It
  // needs a parent or an edited state, since the result of Get is dereferenced.
  const Common::Matrix2D& GetCTM() const override { return m_gs.Get()->GetCTM(); }
  bool IsOCVisible() const override { return mp_source->IsOCVisible(); }
  Int32 GetSequenceNumber() const override { return mp_source->GetSequenceNumber(); }
  // The fallback is an argument, so the source is asked even when the flag is overridden.
  bool IsClippingPath() const override { return FlagOr(0, mp_source->IsClippingPath()); }
  bool IsStroked() const override { return FlagOr(1, mp_source->IsStroked()); }
  bool IsFilled() const override { return FlagOr(2, mp_source->IsFilled()); }
  bool IsWindingFill() const override { return FlagOr(3, mp_source->IsWindingFill()); }
  bool IsClipWindingFill() const override { return FlagOr(4, mp_source->IsClipWindingFill()); }
  const UInt8* GetPathTypes() const override;
  Int32 GetPathTypesCount() const override;
  const double* GetPathPoints() const override;
  Int32 GetPointCount() const override;
  SDF::Obj* GetXObject() const override {
    return mp_xobject ? mp_xobject : mp_source->GetXObject();
  }
  const UInt8* GetTextData() const override;
  Int32 GetTextDataSize() const override;
  const Common::Matrix2D& GetTextMatrix() const override {
    // The reference points into the view or into the source, so it lasts no longer than whichever
    // one answered.
    return m_has_text_matrix ? m_text_matrix : mp_source->GetTextMatrix();
  }
  bool HasTextMatrix() const override { return m_has_text_matrix || mp_source->HasTextMatrix(); }
  double GetPosAdjustment() const override {
    return m_has_pos_adjust ? m_pos_adjust : mp_source->GetPosAdjustment();
  }
  void GetNewTextLineOffset(double& dx, double& dy) const override;
  // Length, positions, character count and code lengths are the source's; setting other text data
  // on the view doesn't recompute them.
  double GetTextLength() const override { return mp_source->GetTextLength(); }
  const double* GetCharPositions() const override { return mp_source->GetCharPositions(); }
  Int32 GetCharCount() const override { return mp_source->GetCharCount(); }
  const Int32* GetCharCodeLengths() const override { return mp_source->GetCharCodeLengths(); }
  void GetStartPoint(double& x, double& y) const override { mp_source->GetStartPoint(x, y); }
  void GetCurrentPoint(double& x, double& y) const override { mp_source->GetCurrentPoint(x, y); }
  // The view answers the source's run; it never steps the source on.
  bool IsReplacementTextRun() const override { return mp_source->IsReplacementTextRun(); }
  const double* GetRunOffset() const override { return mp_source->GetRunOffset(); }
  SDF::Obj* GetReplacementText() const override { return mp_source->GetReplacementText(); }
  const UInt8* GetImageData() const override { return mp_source->GetImageData(); }
  Int32 GetImageDataSize() const override { return mp_source->GetImageDataSize(); }
  Int32 GetImageWidth() const override { return mp_source->GetImageWidth(); }
  Int32 GetImageHeight() const override { return mp_source->GetImageHeight(); }
  Int32 GetBitsPerComponent() const override { return mp_source->GetBitsPerComponent(); }
  Int32 GetComponentNum() const override { return mp_source->GetComponentNum(); }
  SDF::Obj* GetImageColorSpaceObj() const override { return mp_source->GetImageColorSpaceObj(); }
  SDF::Obj* GetDecodeArray() const override { return mp_source->GetDecodeArray(); }
  bool IsImageMask() const override { return mp_source->IsImageMask(); }
  bool IsImageInterpolate() const override { return mp_source->IsImageInterpolate(); }
  Int32 GetImageRenderingIntent() const override { return mp_source->GetImageRenderingIntent(); }
  SDF::Obj* GetMCTag() const override { return mp_source->GetMCTag(); }
  SDF::Obj* GetMCPropertyDict() const override { return mp_source->GetMCPropertyDict(); }
  Int32 GetStructMCID() const override { return mp_source->GetStructMCID(); }
  SDF::Obj* GetParentStructElement() const override {
    return mp_source->GetParentStructElement();
  }

private:
  // Three states in two bools: not set, set to false, set to true.
  struct Flag {
    bool m_set = false;
    bool m_value = false;
  };
  bool FlagOr(int i, bool fallback) const {
    return m_flags[i].m_set ? m_flags[i].m_value : fallback;
  }

  // Not owned; null until a source is attached.
  const Element* mp_source = nullptr;
  GStateShadow m_gs;
  Flag m_flags[5];
  // An empty vector alone couldn't tell a path set to no points from one never set; the same goes
  // for the types and the text.
  bool m_has_points = false;
  std::vector<double> m_points;
  bool m_has_types = false;
  std::vector<UInt8> m_types;
  SDF::Obj* mp_xobject = nullptr;
  bool m_has_text = false;
  std::vector<UInt8> m_text;
  bool m_has_text_matrix = false;
  Common::Matrix2D m_text_matrix;
  bool m_has_pos_adjust = false;
  double m_pos_adjust = 0;
  bool m_has_new_line = false;
  double m_new_line[2] = {0, 0};
};

}  // namespace PDF
}  // namespace kyv
