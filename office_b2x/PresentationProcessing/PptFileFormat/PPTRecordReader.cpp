/*
 * Builds the typed object for a PowerPoint record from its header fields and the stream, and adds
 * that reader to the record registry of the drawing code. A switch on the type code picks the
 * class, whose constructor is handed the stream. RegisterPptRecordReaders has to run before
 * presentation records are read through the registry, since nothing else here adds the reader.
 * Neither function keeps document data between calls.
 */
#include "office_b2x/PresentationProcessing/PptFileFormat/PPTRecordReader.h"

#include <mutex>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptRecords.h"

namespace kyv {
namespace b2xtranslator {
namespace PptFileFormat {

// The header fields arrive already split up in m, and reader goes untouched to the constructor of
// the chosen class. The result is returned under the base type, so a class listed here must derive
// from OfficeDrawing::Record.
std::shared_ptr<OfficeDrawing::Record> PPTRecordReader::ReadRecord(
    b2x_stream& reader, const OfficeDrawing::RecordMetadata& m) {
  // These four values are UInt32 and go to the constructors by position, so exchanging two of them
  // in the macro could still compile and hand records a wrong size or type.
  const UInt32 bodySize = m.m_size;
  const UInt32 typeCode = m.m_typeCode;
  const UInt32 version = m.m_version;
  const UInt32 instance = m.m_instance;
// The macro contains the return, which is why the cases need no break. A class used with it needs
// a constructor that accepts the stream and these four values in this order.
#define KYV_MAKE(Class) return std::make_shared<Class>(reader, bodySize, typeCode, version, instance)
  // The type code alone picks the class; version and instance are passed on without affecting the
  // choice. The codes stand in ascending order, and the compiler rejects a duplicate. A further
  // record type needs its case here and its class declared in an included header.
  switch (typeCode) {
    case 0x03E8: KYV_MAKE(DocumentContainer);
    case 0x03E9: KYV_MAKE(DocumentAtom);
    case 0x03EA: KYV_MAKE(EndDocument);
    case 0x03EE: KYV_MAKE(Slide);
    case 0x03EF: KYV_MAKE(SlideAtom);
    case 0x03F0: KYV_MAKE(Note);
    case 0x03F1: KYV_MAKE(NotesAtom);
    case 0x03F2: KYV_MAKE(Environment);
    case 0x03F3: KYV_MAKE(SlidePersistAtom);
    case 0x03F8: KYV_MAKE(MainMaster);
    case 0x03F9: KYV_MAKE(SlideShowSlideInfoAtom);
    case 0x03FF: KYV_MAKE(VBAInfoContainer);
    case 0x0400: KYV_MAKE(VbaInfoAtom);
    case 0x0409: KYV_MAKE(ExObjListContainer);
    case 0x040A: KYV_MAKE(ExObjListAtom);
    case 0x040B: KYV_MAKE(PPDrawingGroup);
    case 0x040C: KYV_MAKE(PPDrawing);
    case 0x040E: KYV_MAKE(Theme);
    case 0x040F: KYV_MAKE(ColorMappingAtom);
    case 0x041C: KYV_MAKE(OriginalMainMasterId);
    case 0x041D: KYV_MAKE(RoundTripCompositeMasterId12Atom);
    case 0x041E: KYV_MAKE(RoundTripContentMasterInfo12);
    case 0x041F: KYV_MAKE(RoundTripShapeId12);
    case 0x0422: KYV_MAKE(RoundTripContentMasterId12);
    case 0x0423: KYV_MAKE(RoundTripOArtTextStyles12);
    case 0x07D0: KYV_MAKE(ListContainer);
    case 0x07D5: KYV_MAKE(FontCollection);
    case 0x07F0: KYV_MAKE(ColorSchemeAtom);
    case 0x07F8: KYV_MAKE(BlipCollection9Container);
    case 0x07F9: KYV_MAKE(BlipEntityAtom);
    case 0x0BC1: KYV_MAKE(ExObjRefAtom);
    case 0x0BC3: KYV_MAKE(OEPlaceHolderAtom);
    case 0x0F9E: KYV_MAKE(OutlineTextRefAtom);
    case 0x0F9F: KYV_MAKE(TextHeaderAtom);
    case 0x0FA0: KYV_MAKE(TextCharsAtom);
    case 0x0FA1: KYV_MAKE(TextRunStyleAtom);
    case 0x0FA2: KYV_MAKE(MasterTextPropAtom);
    case 0x0FA3: KYV_MAKE(TextMasterStyleAtom);
    case 0x0FA4: KYV_MAKE(TextCFExceptionAtom);
    case 0x0FA5: KYV_MAKE(TextPFExceptionAtom);
    case 0x0FA6: KYV_MAKE(TextRulerAtom);
    case 0x0FA8: KYV_MAKE(TextBytesAtom);
    case 0x0FAA: KYV_MAKE(TextSpecialInfoAtom);
    case 0x0FAB: KYV_MAKE(DefaultRulerAtom);
    case 0x0FAC: KYV_MAKE(StyleTextProp9Atom);
    case 0x0FAD: KYV_MAKE(TextMasterStyle9Atom);
    case 0x0FB7: KYV_MAKE(FontEntityAtom);
    case 0x0FBA: KYV_MAKE(CStringAtom);
    case 0x0FC3: KYV_MAKE(ExOleObjAtom);
    case 0x0FC9: KYV_MAKE(Handout);
    case 0x0FCC: KYV_MAKE(ExOleEmbedContainer);
    case 0x0FCD: KYV_MAKE(ExOleEmbedAtom);
    case 0x0FD3: KYV_MAKE(ExHyperlinkAtom);
    case 0x0FD7: KYV_MAKE(ExHyperlinkContainer);
    case 0x0FD8: KYV_MAKE(SlideNumberMCAtom);
    case 0x0FD9: KYV_MAKE(SlideHeadersFootersContainer);
    case 0x0FDA: KYV_MAKE(HeadersFootersAtom);
    case 0x0FDF: KYV_MAKE(MouseClickTextInteractiveInfoAtom);
    case 0x0FF0: KYV_MAKE(SlideListWithText);
    case 0x0FF1: KYV_MAKE(AnimationInfoAtom);
    case 0x0FF2: KYV_MAKE(MouseClickInteractiveInfoContainer);
    case 0x0FF3: KYV_MAKE(InteractiveInfoAtom);
    case 0x0FF5: KYV_MAKE(UserEditAtom);
    case 0x0FF6: KYV_MAKE(CurrentUserAtom);
    case 0x0FF7: KYV_MAKE(DateTimeMCAtom);
    case 0x0FF8: KYV_MAKE(GenericDateMCAtom);
    case 0x0FF9: KYV_MAKE(HeaderMCAtom);
    case 0x0FFA: KYV_MAKE(FooterMCAtom);
    case 0x1011: KYV_MAKE(ExOleObjStgAtom);
    case 0x1014: KYV_MAKE(AnimationInfoContainer);
    case 0x1388: KYV_MAKE(ProgTags);
    case 0x138A: KYV_MAKE(ProgBinaryTag);
    case 0x138B: KYV_MAKE(ProgBinaryTagDataBlob);
    case 0x1772: KYV_MAKE(PersistDirectoryAtom);
    case 0x2AFB: KYV_MAKE(VisualShapeAtom);
    case 0x2B00: KYV_MAKE(HashCode10Atom);
    case 0x2B01: KYV_MAKE(VisualPageAtom);
    case 0x2B02: KYV_MAKE(BuildListContainer);
    case 0x2EE1: KYV_MAKE(Comment10Atom);
    case 0x2EEB: KYV_MAKE(SlideTime10Atom);
    case 0x2F14: KYV_MAKE(CryptSession10Container);
    // The run from here has gaps: 0xF126 and 0xF12C, for example, end in the default.
    case 0xF125: KYV_MAKE(TimeConditionContainer);
    case 0xF127: KYV_MAKE(TimeNodeAtom);
    case 0xF128: KYV_MAKE(TimeConditionAtom);
    case 0xF129: KYV_MAKE(TimeModifierAtom);
    case 0xF12A: KYV_MAKE(TimeBehaviorContainer);
    // Behaviour and Behavior both occur among these class names, so search for both spellings.
    case 0xF12B: KYV_MAKE(TimeAnimateBehaviourContainer);
    case 0xF12D: KYV_MAKE(TimeEffectBehaviorContainer);
    case 0xF12E: KYV_MAKE(TimeMotionBehaviorContainer);
    case 0xF12F: KYV_MAKE(TimeRotationBehaviorContainer);
    case 0xF130: KYV_MAKE(TimeScaleBehaviorContainer);
    case 0xF131: KYV_MAKE(TimeSetBehaviourContainer);
    case 0xF132: KYV_MAKE(TimeCommandBehaviorContainer);
    case 0xF133: KYV_MAKE(TimeBehaviorAtom);
    case 0xF134: KYV_MAKE(TimeAnimateBehaviorAtom);
    case 0xF136: KYV_MAKE(TimeEffectBehaviorAtom);
    case 0xF137: KYV_MAKE(TimeMotionBehaviorAtom);
    case 0xF13A: KYV_MAKE(TimeSetBehaviorAtom);
    case 0xF13C: KYV_MAKE(ClientVisualElementContainer);
    case 0xF13D: KYV_MAKE(TimePropertyList4TimeNodeContainer);
    case 0xF13E: KYV_MAKE(TimeStringListContainer);
    case 0xF13F: KYV_MAKE(TimeAnimationValueListContainer);
    case 0xF141: KYV_MAKE(TimeSequenceDataAtom);
    case 0xF142: KYV_MAKE(TimeVariantValue);
    case 0xF143: KYV_MAKE(TimeAnimationValueAtom);
    case 0xF144: KYV_MAKE(ExtTimeNodeContainer);
    // An unlisted code gives null, with no exception and the reader not moved. Code that uses the
    // result has to test it first.
    default: return nullptr;
  }
#undef KYV_MAKE
}

// May be called repeatedly and from several threads: one call registers, and concurrent ones wait
// until it is done. If the registration throws, the flag stays unset and the next call tries
// again.
void RegisterPptRecordReaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    OfficeDrawing::RegisterDrawingRecordReaders();
    // One instance is enough, because ReadRecord works from its arguments and uses no members. It
    // joins the registry after the drawing readers.
    OfficeDrawing::AddRecordReader(std::make_shared<PPTRecordReader>());
  });
}

}  // namespace PptFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
