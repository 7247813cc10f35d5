/*
 * Plain value types that unpack one 32-bit property value each into bools. Each type carries the
 * id of its property next to a constructor that takes the value, so a caller finds the entry by
 * the id and passes its value on. The constructor cannot tell which property a value came from, so
 * matching the two is up to the caller. The objects share no state and need no further set-up.
 */
#pragma once
#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

// The boolean properties of a shape property table, one set per property.
// Each flag in the low half takes effect only with its use flag ("fUse...")
// of the high half set. Built from the property's 32-bit value; bits a set
// does not name are ignored.

// Property 0x00BF.
struct TextBooleanProperties {
  // The id as ShapeOptions keeps it in pid, with the two top flag bits of the stored word masked
  // off.
  static constexpr UInt16 kPropertyId = 0x00BF;
  // The default of 0 leaves all flags false, use flags included, so a set built without a value
  // states nothing. Being explicit, the constructor stops a bare integer from turning into a set
  // unnoticed.
  explicit TextBooleanProperties(UInt32 value = 0);
  // Here the use flags are declared first, unlike in the other sets. Members are initialised in
  // the order of declaration, so the constructor's list has to be kept in step with any change
  // here.
  bool fUsefSelectText, fUsefAutoTextMargin, fUsefFitShapeToText, fSelectText, fAutoTextMargin,
      fFitShapeToText;
};

// Property 0x00FF.
struct GeometryTextBooleanProperties {
  static constexpr UInt16 kPropertyId = 0x00FF;
  explicit GeometryTextBooleanProperties(UInt32 value = 0);
  // Declaration order equals bit order: the first sixteen are bits 0 to 15, the rest bits 16 to
  // 31.
  bool gtextFStrikethrough, gtextFSmallcaps, gtextFShadow, gtextFUnderline, gtextFItalic, gtextFBold,
      gtextFDxMeasure, gtextFNormalize, gtextFBestFit, gtextFShrinkFit, gtextFStretch, gtextFTight,
      gtextFKern, gtextFVertical, fGtext, gtextFReverseRows, fUsegtextFSStrikeThrough, fUsegtextFSmallcaps,
      fUsegtextFShadow, fUsegtextFUnderline, fUsegtextFItalic, fUsegtextFBold, fUsegtextFDxMeasure,
      fUsegtextFNormalize, fUsegtextFBestFit, fUsegtextFShrinkFit, fUsegtextFStretch, fUsegtextFTight,
      fUsegtextFKern, fUsegtextFVertical, fUsefGtext, fUsegtextFReverseRows;
};

// Property 0x017F.
struct GeometryBooleanProperties {
  static constexpr UInt16 kPropertyId = 0x017F;
  explicit GeometryBooleanProperties(UInt32 value = 0);
  // The last six are the use flags of the first six, in the same order.
  bool fFillOK, fFillShadeShapeOK, fGtextOK, fLineOK, f3DOK, fShadowOK, fUsefFillOK, fUsefFillShadeShapeOK,
      fUsefGtextOK, fUsefLineOK, fUsef3DOK, fUsefShadowOK;
};

// Property 0x01BF.
struct FillStyleBooleanProperties {
  static constexpr UInt16 kPropertyId = 0x01BF;
  explicit FillStyleBooleanProperties(UInt32 value = 0);
  // fillUseRect and fillShape lack the leading "f" of their neighbours; their use flags are
  // fUsefillUseRect and fUsefillShape.
  bool fNoFillHitTest, fillUseRect, fillShape, fHitTestFill, fFilled, fUseShapeAnchor, fRecolorFillAsPicture,
      fUsefNoFillHitTest, fUsefillUseRect, fUsefillShape, fUsefHitTestFill, fUsefFilled, fUsefUseShapeAnchor,
      fUsefRecolorFillAsPicture;
};

// Property 0x01FF.
struct LineStyleBooleans {
  static constexpr UInt16 kPropertyId = 0x01FF;
  explicit LineStyleBooleans(UInt32 value = 0);
  // Position in this list is not the bit number: fLineOpaqueBackColor comes eighth but is bit 9.
  bool fNoLineDrawDash, fLineFillShape, fHitTestLine, fLine, fArrowheadsOK, fInsetPenOK, fInsetPen,
      fLineOpaqueBackColor, fUsefNoLineDrawDash, fUsefLineFillShape, fUsefHitTestLine, fUsefLine,
      fUsefArrowheadsOK, fUsefInsetPenOK, fUsefInsetPen, fUsefLineOpaqueBackColor;
};

// Property 0x023F.
struct ShadowStyleBooleanProperties {
  static constexpr UInt16 kPropertyId = 0x023F;
  explicit ShadowStyleBooleanProperties(UInt32 value = 0);
  bool fshadowObscured, fShadow, fUsefshadowObscured, fUsefShadow;
};

// Property 0x02BF.
struct ThreeDObjectProperties {
  static constexpr UInt16 kPropertyId = 0x02BF;
  explicit ThreeDObjectProperties(UInt32 value = 0);
  // Kept apart from ThreeDStyleProperties, which has its own id: fParallel here and fc3DParallel
  // there are both bit 2, but of different values.
  bool fLightFace, fExtrusionColor, fParallel, f3D, fUsefLightFace, fUsefExtrusionColor, fUsefParallel,
      fUsef3D;
};

// Property 0x02FF.
struct ThreeDStyleProperties {
  static constexpr UInt16 kPropertyId = 0x02FF;
  explicit ThreeDStyleProperties(UInt32 value = 0);
  bool fc3DFillHarsh, fc3DKeyHarsh, fc3DParallel, fc3DRotationCenterAuto, fc3DConstrainRotation,
      fUsefc3DFillHarsh, fUsefc3DKeyHarsh, fUsefc3DParallel, fUsefc3DRotationCenterAuto,
      fUsefc3DConstrainRotation;
};

// Property 0x03BF.
struct GroupShapeBooleanProperties {
  static constexpr UInt16 kPropertyId = 0x03BF;
  explicit GroupShapeBooleanProperties(UInt32 value = 0);
  // The first sixteen are bits 0 to 15, the rest their use flags in the same order.
  bool fPrint, fHidden, fOneD, fIsButton, fOnDblClickNotify, fBehindDocument, fEditedWrap, fScriptAnchor,
      fReallyHidden, fAllowOverlap, fUserDrawn, fHorizRule, fNoshadeHR, fStandardHR, fIsBullet,
      fLayoutInCell, fUsefPrint, fUsefHidden, fUsefOneD, fUsefIsButton, fUsefOnDblClickNotify,
      fUsefBehindDocument, fUsefEditedWrap, fUsefScriptAnchor, fUsefReallyHidden, fUsefAllowOverlap,
      fUsefUserDrawn, fUsefHorizRule, fUsefNoshadeHR, fUsefStandardHR, fUsefIsBullet, fUsefLayoutInCell;
};

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
