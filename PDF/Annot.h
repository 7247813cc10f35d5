#pragma once
// A handle over one annotation dictionary: its type, flags, rectangle,
// colours, opacity, border and appearance streams. The handle borrows the
// object (the document owns it) and is copied by value. Every accessor
// checks the handle first and throws "Operation on invalid object" when the
// object is missing, freed or not a dictionary; malformed entries inside a
// valid dictionary answer with defaults instead.
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {

class Date;
class RefreshAppearanceOptions;

class Annot {
public:
  enum Type : Int32 {
    e_Text = 0,
    e_Link,
    e_FreeText,
    e_Line,
    e_Square,
    e_Circle,
    e_Polygon,
    e_Polyline,
    e_Highlight,
    e_Underline,
    e_Squiggly,
    e_StrikeOut,
    e_Stamp,
    e_Caret,
    e_Ink,
    e_Popup,
    e_FileAttachment,
    e_Sound,
    e_Movie,
    e_Widget,
    e_Screen,
    e_PrinterMark,
    e_TrapNet,
    e_Watermark,
    e_3D,
    e_Redact,
    e_Projection,
    e_RichMedia,
    e_Unknown
  };
  // Bits of /F.
  enum Flag : Int32 {
    e_invisible = 0,
    e_hidden,
    e_print,
    e_no_zoom,
    e_no_rotate,
    e_no_view,
    e_read_only,
    e_locked,
    e_toggle_no_view,
    e_locked_contents
  };
  // Keys of /AP.
  enum AppearanceType : Int32 { e_normal = 0, e_rollover = 1, e_down = 2 };

  struct BorderStyle {
    enum Style : Int32 { e_solid = 0, e_dashed, e_beveled, e_inset, e_underline };
    BorderStyle() = default;
    // An empty dash array and the second word 0.
    BorderStyle(Int32 s, double w, double h_radius, double v_radius)
        : style(static_cast<Style>(s)), hr(h_radius), vr(v_radius), width(w) {}

    Style style = e_solid;
    Int32 kind = 0;  // 1 when read from /BS
    double hr = 0, vr = 0;
    double width = 1;
    std::vector<double> dash;
  };

  // A device colour of up to four components; `count` 0 means none.
  struct Color {
    double c[4] = {0, 0, 0, 0};
    Int32 count = 0;
  };

  Annot() = default;
  explicit Annot(SDF::Obj* dict) : mp_obj(dict) {}
  Annot(const Annot&) = default;
  Annot& operator=(const Annot&) = default;
  Annot(Annot&&) = default;
  Annot& operator=(Annot&&) = default;
  virtual ~Annot() = default;

  // The handle of the annotation's own type (Widget, Line, RubberStamp, or
  // a plain handle for the other types); null without a /Subtype name.
  static std::unique_ptr<Annot> CreateTypedAnnot(SDF::Obj* dict);
  // A new indirect annotation of `type` in `doc` on the normalised `rect`:
  // printable, /M the current time, and for markup types the same
  // /CreationDate. Throws "Bad params" for a type without a name.
  static Annot Create(SDF::SDFDoc& doc, Type type, const Rect& rect);

  bool IsValid() const;
  SDF::Obj* GetSDFObj() const noexcept { return mp_obj; }

  Type GetType() const;
  bool IsMarkup() const;
  bool HasValidRect() const;
  // /Rect as stored when it is an array of four numbers, else (-1,-1,-1,-1).
  Rect GetUnnormalizedRect() const;
  Rect GetRect() const;
  // The rectangle without its /RD margins.
  Rect GetInnerRect() const;
  double GetRotationInternal() const;
  Int32 GetRotation() const;
  bool GetFlag(Int32 flag) const;

  // /C (for Redact, /OC when it is an array).
  Color GetColor() const;
  Int32 GetColorCompNum() const { return GetColor().count; }
  // The colour as RGB; count 0 when there is none.
  Color GetColorAsRGB() const;
  // /IC (for Redact, /AFC when it is an array).
  Color GetInteriorColor() const;
  double GetStrokeOpacity() const;
  double GetFillOpacity() const;
  BorderStyle GetBorderStyle() const;
  std::string GetContents() const;

  SDF::Obj* GetOptionalContent() const;
  // The appearance stream (or whatever object stands there) for `type` and
  // `state` (null: the state to show), or null.
  SDF::Obj* GetAppearance(AppearanceType type = e_normal, const char* state = nullptr) const;
  // /AS when it is a name, else null.
  const char* GetActiveAppearanceState() const;
  // The state names under /AP's entry of `type` whose value is a stream,
  // plus any spelling of "Off".
  std::vector<std::string> GetAppearanceStateList(AppearanceType type) const;

  // The /Subtype name of a type number; null for numbers outside the table.
  static const char* GetTypeName(Int32 type);

  // ---- Setters ----
  // Each checks the handle first ("Operation on invalid object").
  void SetContents(const std::string& utf8);
  // /M as a PDF date string; an unchanged date counts up "__kyvVersion".
  void SetDate(Date& date);
  void SetFlag(Int32 flag, bool on);
  // /C (/OC for Redact) made exactly `count` numbers long; 0 removes it.
  void SetColor(const Color& color, Int32 count);
  void SetFillOpacity(double value);
  void SetStrokeOpacity(double value);
  // Markup annotations: /CA then /ca. Rubber stamps also rebuild their
  // appearance at the new opacity.
  virtual void SetOpacity(double value);
  // /MK /R of widgets and screens, else /Rotate; 0 removes the entry.
  void SetRotation(double angle);
  // /Border, and /BS unless `old_style_only`.
  void SetBorderStyle(const BorderStyle& style, bool old_style_only = false);
  // /RD from the inner rectangle, the rectangle grown when it must.
  void SetContentRect(const Rect& inner);
  // Grows /Rect to contain the point.
  void IncludePoint(double x, double y);
  // Moves or resizes the annotation: /Rect becomes `rect`, and the line
  // points, vertices, ink points, quadrilaterals and (for free text,
  // squares, circles and carets) /RD follow from the old rectangle into
  // the new. The appearance is not regenerated.
  void ChangeRect(const Rect& rect);

  // ---- Appearance regeneration ----
  // Regenerates the appearance with `options` (an empty set when null).
  // Without `target` the generator writes into the annotation's normal
  // appearance (a new stream when there is none; button widgets always get
  // new state streams); a target of another document is a scratch stream:
  // the annotation is never changed and the rectangle the generator meant
  // goes into the stream's /AnnotBBox.
  void RefreshAppearance(RefreshAppearanceOptions* options = nullptr, SDF::Obj* target = nullptr);
  // The same with a set holding only "ActiveOnly".
  void RefreshAppearance(bool active_only, SDF::Obj* target);
  // The generator of the handle's type; the base draws the types the
  // drawing-only generators know, and nothing for the others.
  virtual void RefreshAppearanceImpl(RefreshAppearanceOptions& options);
  virtual bool IsButtonWidget() const { return false; }
  // Types that turn their own appearance by /Rotate.
  virtual bool HandlesRotation() const { return false; }

  // The document a generator writes into: the target's, else the
  // annotation's.
  SDF::SDFDoc* GetTargetDoc(SDF::Obj* target) const;
  // The rectangle protocol: /AnnotBBox of a scratch target, else /Rect.
  Rect GetAppearanceRect(SDF::Obj* target) const;
  void SetAppearanceRect(const Rect& rect, SDF::Obj* target);
  void SetRect(const Rect& rect);
  // Puts `stream` under /AP's entry of `type`, under `state` when given
  // (making the state dictionary).
  void SetAppearance(SDF::Obj* stream, AppearanceType type = e_normal, const char* state = nullptr);
  // The form entries of an appearance stream with `bbox`.
  static void AddDefaultApp(SDF::Obj* stream, const Rect& bbox);
  // The normalised /BBox of the normal appearance, else the appearance
  // rectangle.
  Rect GetAppearanceBBox(SDF::Obj* target) const;
  // /Matrix of the normal appearance, else the identity.
  Common::Matrix2D GetAppearanceMatrix() const;
  // Turns the appearance (`stream`, else the normal one, generated when
  // missing) by `angle` degrees about its centre and grows the rectangle
  // to the turned outline.
  void RotateAppearance(double angle, SDF::Obj* stream = nullptr);
  // A member of the /KyvCustomData JSON object as text; empty when absent.
  std::string GetCustomDataMember(const char* key) const;
  // Removes a member of /KyvCustomData, rewriting the object, or erasing
  // the entry when nothing is left.
  void RemoveCustomDataMember(const char* key);

protected:
  void CheckValid(const char* function) const;

private:
  SDF::Obj* Entry(const char* key) const;

  SDF::Obj* mp_obj = nullptr;
};

}  // namespace PDF
}  // namespace kyv
