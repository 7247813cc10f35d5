#pragma once
// One item of page content as the content reader delivers it: a path, a
// piece of text, an image, a shading, a form, a q/Q boundary, a text-object
// boundary or a marked-content point, with its graphics state. The element
// builder fills it operator by operator; the shadow element is a view over a
// builder that callers may change without touching the reader.
#include "Common/Matrix2D.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "PDF/FormXObj.h"
#include "PDF/Shading.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class GState;

class Element {
public:
  enum Type : Int32 {
    e_null = 0,
    e_path = 1,
    e_text_begin = 2,
    e_text = 3,
    e_text_new_line = 4,
    e_text_end = 5,
    e_image = 6,
    e_inline_image = 7,
    e_shading = 8,
    e_form = 9,
    e_group_begin = 10,
    e_group_end = 11,
    e_marked_content_begin = 12,
    e_marked_content_end = 13,
    e_marked_content_point = 14,
  };

  // Path operator codes and the numbers each takes.
  enum PathOp : UInt8 {
    e_moveto = 1,    // x y
    e_lineto = 2,    // x y
    e_cubicto = 3,   // x1 y1 x2 y2 x3 y3
    e_rect = 5,      // x y width height
    e_closepath = 6, // none
  };

  virtual ~Element() = default;

  virtual Int32 GetType() const = 0;
  virtual const GState* GetGState() const = 0;
  virtual const Common::Matrix2D& GetCTM() const = 0;
  virtual bool IsOCVisible() const = 0;
  // The number of page-level operators read when the element was complete.
  virtual Int32 GetSequenceNumber() const = 0;

  // ---- Paths ----
  virtual bool IsClippingPath() const = 0;
  virtual bool IsStroked() const = 0;
  virtual bool IsFilled() const = 0;
  // Non-zero winding when true, even-odd when false.
  virtual bool IsWindingFill() const = 0;
  virtual bool IsClipWindingFill() const = 0;
  // Null when empty.
  virtual const UInt8* GetPathTypes() const = 0;
  virtual Int32 GetPathTypesCount() const = 0;
  virtual const double* GetPathPoints() const = 0;
  virtual Int32 GetPointCount() const = 0;

  // ---- Images, forms, shadings ----
  // The image or form stream, or the shading, of e_image, e_form and
  // e_shading; null otherwise.
  virtual SDF::Obj* GetXObject() const = 0;

  // ---- Text ----
  // The character codes as written in the content.
  virtual const UInt8* GetTextData() const = 0;
  virtual Int32 GetTextDataSize() const = 0;
  virtual const Common::Matrix2D& GetTextMatrix() const = 0;
  virtual bool HasTextMatrix() const = 0;
  // The number before the string in a TJ array (thousandths of text space).
  virtual double GetPosAdjustment() const = 0;
  virtual void GetNewTextLineOffset(double& dx, double& dy) const = 0;
  // The run's advance in text space.
  virtual double GetTextLength() const = 0;
  // One (x, y) pair per character, in the text matrix's space.
  virtual const double* GetCharPositions() const = 0;
  virtual Int32 GetCharCount() const = 0;
  // Bytes per character code; null when every code is one byte.
  virtual const Int32* GetCharCodeLengths() const = 0;
  // The pen before the first character and after the last.
  virtual void GetStartPoint(double& x, double& y) const = 0;
  virtual void GetCurrentPoint(double& x, double& y) const = 0;

  // ---- Replacement-text runs ----
  // A text element whose runs carry their own start offsets and the text
  // they stand for (an ActualText span when written). Only the element
  // builder produces them, and only when its caller asks; every other
  // element answers false and null.
  virtual bool IsReplacementTextRun() const { return false; }
  // Moves to the element's next run; false when none remains.
  virtual bool NextReplacementTextRun() { return false; }
  // The run's start offset (x, y) from the line start, or null when the run
  // has none.
  virtual const double* GetRunOffset() const { return nullptr; }
  // The text (a string object) the run stands for, or null.
  virtual SDF::Obj* GetReplacementText() const { return nullptr; }

  // ---- Inline images ----
  virtual const UInt8* GetImageData() const = 0;
  virtual Int32 GetImageDataSize() const = 0;
  virtual Int32 GetImageWidth() const = 0;
  virtual Int32 GetImageHeight() const = 0;
  virtual Int32 GetBitsPerComponent() const = 0;
  virtual Int32 GetComponentNum() const = 0;
  // The colour-space object of an inline image (a name or an array), the
  // decode array; null when absent.
  virtual SDF::Obj* GetImageColorSpaceObj() const = 0;
  virtual SDF::Obj* GetDecodeArray() const = 0;
  virtual bool IsImageMask() const = 0;
  virtual bool IsImageInterpolate() const = 0;
  virtual Int32 GetImageRenderingIntent() const = 0;

  // ---- Marked content ----
  virtual SDF::Obj* GetMCTag() const = 0;
  virtual SDF::Obj* GetMCPropertyDict() const = 0;
  // The MCID of the property list (read from a content stream: that of
  // the innermost open sequence with one); -1 without one.
  virtual Int32 GetStructMCID() const;

  // The structure element that owns this marked content (through the MCID
  // of its property list and the page's or form's parent-tree entry); null
  // when there is none.
  virtual SDF::Obj* GetParentStructElement() const { return nullptr; }

  // The form view of an e_form element; throws "Not an e_form" otherwise.
  FormXObj GetFormXObj() const;
  // The shading painted by an e_shading element; throws "Not an e_shading"
  // otherwise. The shading's own errors pass through.
  Shading GetShading() const;
  // The text of an e_text element through its font's Unicode mapping; a
  // code the font maps to nothing gives U+FFFD. Empty for other elements and
  // for text without a font; a font dictionary that makes no font throws.
  UString GetTextString() const;
};

}  // namespace PDF
}  // namespace kyv
