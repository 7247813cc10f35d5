/*
 * Splits a 32-bit property value into named flags, with one constructor for each property set. A
 * flag at bit n of the low half has its use flag at bit n + 16, and this pairing holds for every
 * set here. The constructors only copy bits: they do not combine a flag with its use flag, so code
 * that reads a set has to test the use flag first. The raw value is not kept, and bits without a
 * name are lost once the object is built.
 */
#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

namespace {
// The bit number must lie in 0 to 31, since a shift by 32 or more is undefined. The value is
// unsigned, so testing bit 31 brings in no sign bits.
constexpr bool Bit(UInt32 value, int bit) { return ((value >> bit) & 1u) != 0; }
}  // namespace

// The pairs are 20/4, 18/2 and 17/1. For example 0x00060002 has bits 18, 17 and 1 set:
// fFitShapeToText is stated as on, and fAutoTextMargin is stated as off.
TextBooleanProperties::TextBooleanProperties(UInt32 value)
    : fUsefSelectText(Bit(value, 20)), fUsefAutoTextMargin(Bit(value, 18)),
      fUsefFitShapeToText(Bit(value, 17)), fSelectText(Bit(value, 4)), fAutoTextMargin(Bit(value, 2)),
      fFitShapeToText(Bit(value, 1)) {}

// All 32 bits are named here. 0x00200020 sets bits 5 and 21, which are gtextFBold and its use
// flag. The use flag of gtextFStrikethrough is spelled fUsegtextFSStrikeThrough, yet it is the
// ordinary partner at bit 16.
GeometryTextBooleanProperties::GeometryTextBooleanProperties(UInt32 value)
    : gtextFStrikethrough(Bit(value, 0)), gtextFSmallcaps(Bit(value, 1)), gtextFShadow(Bit(value, 2)),
      gtextFUnderline(Bit(value, 3)), gtextFItalic(Bit(value, 4)), gtextFBold(Bit(value, 5)),
      gtextFDxMeasure(Bit(value, 6)), gtextFNormalize(Bit(value, 7)), gtextFBestFit(Bit(value, 8)),
      gtextFShrinkFit(Bit(value, 9)), gtextFStretch(Bit(value, 10)), gtextFTight(Bit(value, 11)),
      gtextFKern(Bit(value, 12)), gtextFVertical(Bit(value, 13)), fGtext(Bit(value, 14)),
      gtextFReverseRows(Bit(value, 15)), fUsegtextFSStrikeThrough(Bit(value, 16)),
      fUsegtextFSmallcaps(Bit(value, 17)), fUsegtextFShadow(Bit(value, 18)),
      fUsegtextFUnderline(Bit(value, 19)), fUsegtextFItalic(Bit(value, 20)), fUsegtextFBold(Bit(value, 21)),
      fUsegtextFDxMeasure(Bit(value, 22)), fUsegtextFNormalize(Bit(value, 23)),
      fUsegtextFBestFit(Bit(value, 24)), fUsegtextFShrinkFit(Bit(value, 25)),
      fUsegtextFStretch(Bit(value, 26)), fUsegtextFTight(Bit(value, 27)), fUsegtextFKern(Bit(value, 28)),
      fUsegtextFVertical(Bit(value, 29)), fUsefGtext(Bit(value, 30)), fUsegtextFReverseRows(Bit(value, 31)) {}

// Six pairs, bits 0 to 5 with 16 to 21. 0x00080000 sets only bit 19, so fLineOK is stated as off.
GeometryBooleanProperties::GeometryBooleanProperties(UInt32 value)
    : fFillOK(Bit(value, 0)), fFillShadeShapeOK(Bit(value, 1)), fGtextOK(Bit(value, 2)),
      fLineOK(Bit(value, 3)), f3DOK(Bit(value, 4)), fShadowOK(Bit(value, 5)), fUsefFillOK(Bit(value, 16)),
      fUsefFillShadeShapeOK(Bit(value, 17)), fUsefGtextOK(Bit(value, 18)), fUsefLineOK(Bit(value, 19)),
      fUsef3DOK(Bit(value, 20)), fUsefShadowOK(Bit(value, 21)) {}

// Seven pairs, bits 0 to 6 with 16 to 22. 0x00100000 sets fUsefFilled and leaves fFilled false,
// which states "not filled"; a value of 0 states nothing about the fill.
FillStyleBooleanProperties::FillStyleBooleanProperties(UInt32 value)
    : fNoFillHitTest(Bit(value, 0)), fillUseRect(Bit(value, 1)), fillShape(Bit(value, 2)),
      fHitTestFill(Bit(value, 3)), fFilled(Bit(value, 4)), fUseShapeAnchor(Bit(value, 5)),
      fRecolorFillAsPicture(Bit(value, 6)), fUsefNoFillHitTest(Bit(value, 16)),
      fUsefillUseRect(Bit(value, 17)), fUsefillShape(Bit(value, 18)), fUsefHitTestFill(Bit(value, 19)),
      fUsefFilled(Bit(value, 20)), fUsefUseShapeAnchor(Bit(value, 21)),
      fUsefRecolorFillAsPicture(Bit(value, 22)) {}

// The pairs run from bit 0 to 6, then jump to bit 9 with its use flag at 25; bits 7 and 8 are
// passed over. 0x00080008 turns fLine on.
LineStyleBooleans::LineStyleBooleans(UInt32 value)
    : fNoLineDrawDash(Bit(value, 0)), fLineFillShape(Bit(value, 1)), fHitTestLine(Bit(value, 2)),
      fLine(Bit(value, 3)), fArrowheadsOK(Bit(value, 4)), fInsetPenOK(Bit(value, 5)),
      fInsetPen(Bit(value, 6)), fLineOpaqueBackColor(Bit(value, 9)), fUsefNoLineDrawDash(Bit(value, 16)),
      fUsefLineFillShape(Bit(value, 17)), fUsefHitTestLine(Bit(value, 18)), fUsefLine(Bit(value, 19)),
      fUsefArrowheadsOK(Bit(value, 20)), fUsefInsetPenOK(Bit(value, 21)), fUsefInsetPen(Bit(value, 22)),
      fUsefLineOpaqueBackColor(Bit(value, 25)) {}

// Two pairs, 0/16 and 1/17: 0x00020002 states that fShadow is on.
ShadowStyleBooleanProperties::ShadowStyleBooleanProperties(UInt32 value)
    : fshadowObscured(Bit(value, 0)), fShadow(Bit(value, 1)), fUsefshadowObscured(Bit(value, 16)),
      fUsefShadow(Bit(value, 17)) {}

// Four pairs, bits 0 to 3 with 16 to 19: 0x00080008 states that f3D is on.
ThreeDObjectProperties::ThreeDObjectProperties(UInt32 value)
    : fLightFace(Bit(value, 0)), fExtrusionColor(Bit(value, 1)), fParallel(Bit(value, 2)),
      f3D(Bit(value, 3)), fUsefLightFace(Bit(value, 16)), fUsefExtrusionColor(Bit(value, 17)),
      fUsefParallel(Bit(value, 18)), fUsef3D(Bit(value, 19)) {}

// Five pairs, bits 0 to 4 with 16 to 20. 0x00080000 states that fc3DRotationCenterAuto is off.
ThreeDStyleProperties::ThreeDStyleProperties(UInt32 value)
    : fc3DFillHarsh(Bit(value, 0)), fc3DKeyHarsh(Bit(value, 1)), fc3DParallel(Bit(value, 2)),
      fc3DRotationCenterAuto(Bit(value, 3)), fc3DConstrainRotation(Bit(value, 4)),
      fUsefc3DFillHarsh(Bit(value, 16)), fUsefc3DKeyHarsh(Bit(value, 17)), fUsefc3DParallel(Bit(value, 18)),
      fUsefc3DRotationCenterAuto(Bit(value, 19)), fUsefc3DConstrainRotation(Bit(value, 20)) {}

// All 32 bits are named here too. fHidden (bits 1 and 17) and fReallyHidden (bits 8 and 24) are
// separate: 0x01000100 sets only the second pair.
GroupShapeBooleanProperties::GroupShapeBooleanProperties(UInt32 value)
    : fPrint(Bit(value, 0)), fHidden(Bit(value, 1)), fOneD(Bit(value, 2)), fIsButton(Bit(value, 3)),
      fOnDblClickNotify(Bit(value, 4)), fBehindDocument(Bit(value, 5)), fEditedWrap(Bit(value, 6)),
      fScriptAnchor(Bit(value, 7)), fReallyHidden(Bit(value, 8)), fAllowOverlap(Bit(value, 9)),
      fUserDrawn(Bit(value, 10)), fHorizRule(Bit(value, 11)), fNoshadeHR(Bit(value, 12)),
      fStandardHR(Bit(value, 13)), fIsBullet(Bit(value, 14)), fLayoutInCell(Bit(value, 15)),
      fUsefPrint(Bit(value, 16)), fUsefHidden(Bit(value, 17)), fUsefOneD(Bit(value, 18)),
      fUsefIsButton(Bit(value, 19)), fUsefOnDblClickNotify(Bit(value, 20)),
      fUsefBehindDocument(Bit(value, 21)), fUsefEditedWrap(Bit(value, 22)),
      fUsefScriptAnchor(Bit(value, 23)), fUsefReallyHidden(Bit(value, 24)),
      fUsefAllowOverlap(Bit(value, 25)), fUsefUserDrawn(Bit(value, 26)), fUsefHorizRule(Bit(value, 27)),
      fUsefNoshadeHR(Bit(value, 28)), fUsefStandardHR(Bit(value, 29)), fUsefIsBullet(Bit(value, 30)),
      fUsefLayoutInCell(Bit(value, 31)) {}

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
