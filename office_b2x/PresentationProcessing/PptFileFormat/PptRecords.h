#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OfficeDrawing/Record.h"
#include "office_b2x/Common/OfficeDrawing/XmlRecords.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/RecordLookups.h"

namespace kyv {
namespace b2xtranslator {
namespace Crypto {
class BinaryOfficeFileDecryptor;
}
namespace PptFileFormat {

#define KYV_PPT_CTOR(Class) \
  Class(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance)
#define KYV_PPT_BASE_ARGS reader, bodySize, typeCode, version, instance

// A container of the PowerPoint records: its children are read by the base.
class PptContainer : public RegularContainer {
public:
  KYV_PPT_CTOR(PptContainer);
  std::string_view GetClassName() const override { return "RegularContainer"; }
};

// A record that reads its own fields from its body.
class PptAtom : public Record {
public:
  KYV_PPT_CTOR(PptAtom) : Record(KYV_PPT_BASE_ARGS) {}
  std::string_view GetClassName() const override { return "Record"; }

protected:
  // Leaves the body reader where parsing stopped.
  void Done() { ReleaseBodyReader(); }
};

#define KYV_PPT_PLAIN_CONTAINER(Class)                                 \
  class Class : public PptContainer {                                  \
  public:                                                              \
    KYV_PPT_CTOR(Class) : PptContainer(KYV_PPT_BASE_ARGS) {}           \
  };
#define KYV_PPT_EMPTY_ATOM(Class)                                      \
  class Class : public PptAtom {                                       \
  public:                                                              \
    KYV_PPT_CTOR(Class) : PptAtom(KYV_PPT_BASE_ARGS) {}                \
  };
// An atom of one 32-bit field.
#define KYV_PPT_U32_ATOM(Class, Type, Field)                           \
  class Class : public PptAtom {                                       \
  public:                                                              \
    KYV_PPT_CTOR(Class);                                               \
    Type Field = 0;                                                    \
  };

// ---- The persist layer: current user, user edits, persist directory ----

class CurrentUserAtom : public PptAtom {
public:
  KYV_PPT_CTOR(CurrentUserAtom);
  std::string ToString(UInt32) const override { return {}; }
  UInt32 size = 0;
  UInt32 headerToken = 0;
  UInt32 offsetToCurrentEdit = 0;
  UInt16 lenUserName = 0;
  UInt16 docFileVersion = 0;
  UInt8 majorVersion = 0;
  UInt8 minorVersion = 0;
  std::string ansiUserName;
  UInt32 relVersion = 0;
  std::u16string unicodeUserName;
};

class UserEditAtom : public PptAtom {
public:
  KYV_PPT_CTOR(UserEditAtom);
  std::string ToString(UInt32) const override { return {}; }
  UInt32 lastSlideIdRef = 0;
  UInt16 version = 0;
  UInt8 minorVersion = 0;
  UInt8 majorVersion = 0;
  UInt32 offsetLastEdit = 0;
  UInt32 offsetPersistDirectory = 0;
  UInt32 docPersistIdRef = 0;
  UInt32 persistIdSeed = 0;
  UInt16 lastView = 0;
  std::optional<UInt32> encryptSessionPersistIdRef;
};

struct PersistDirectoryEntry {
  UInt32 persistId = 0;
  UInt32 cPersist = 0;
  std::vector<UInt32> rgPersistOffset;
};

class PersistDirectoryAtom : public PptAtom {
public:
  KYV_PPT_CTOR(PersistDirectoryAtom);
  std::string ToString(UInt32 depth) const override;
  std::vector<PersistDirectoryEntry> PersistDirEntries;
};

class CryptSession10Container : public PptAtom {
public:
  KYV_PPT_CTOR(CryptSession10Container);
  std::shared_ptr<Crypto::BinaryOfficeFileDecryptor> Decryptor;
};

// ---- Document, slide and master records ----

struct GPointAtom {
  Int32 x = 0;
  Int32 y = 0;
};
struct GRatioAtom {
  Int32 numer = 0;
  Int32 denom = 0;
};

class SlidePersistAtom : public PptAtom {
public:
  KYV_PPT_CTOR(SlidePersistAtom);
  std::string ToString(UInt32) const override { return {}; }
  UInt32 persistIdRef = 0;
  UInt32 flags = 0;
  Int32 cTexts = 0;
  UInt32 slideId = 0;
};

class TextHeaderAtom;
class Environment;
class ListContainer;

class SlideListWithText : public PptContainer {
public:
  KYV_PPT_CTOR(SlideListWithText);
  std::vector<std::shared_ptr<SlidePersistAtom>> SlidePersistAtoms;
  std::map<std::shared_ptr<SlidePersistAtom>, std::vector<std::shared_ptr<TextHeaderAtom>>>
      TextHeadersBySlide;
};

class DocumentContainer : public PptContainer {
public:
  KYV_PPT_CTOR(DocumentContainer);
  std::vector<std::shared_ptr<SlidePersistAtom>> MasterEntries;
  std::vector<std::shared_ptr<SlidePersistAtom>> NotesEntries;
  std::vector<std::shared_ptr<SlidePersistAtom>> SlideEntries;
  SlideListWithText* SlideList = nullptr;
  ListContainer* DocInfoList = nullptr;
  std::shared_ptr<Environment> EnvironmentRecord;
};

class DocumentAtom : public PptAtom {
public:
  KYV_PPT_CTOR(DocumentAtom);
  std::string ToString(UInt32) const override { return {}; }
  GPointAtom slideSize;
  GPointAtom notesSize;
  GRatioAtom serverZoom;
  UInt32 notesMasterPersistIdRef = 0;
  UInt32 handoutMasterPersistIdRef = 0;
  UInt16 firstSlideNumber = 0;
  Int16 slideSizeType = 0;
  bool fSaveWithFonts = false;
  bool fOmitTitlePlace = false;
  bool fRightToLeft = false;
  bool fShowComments = false;
};

KYV_PPT_EMPTY_ATOM(EndDocument)

class FontEntityAtom : public PptAtom {
public:
  KYV_PPT_CTOR(FontEntityAtom);
  std::string TypeFace;
};

class FontCollection : public PptContainer {
public:
  KYV_PPT_CTOR(FontCollection);
  std::vector<std::shared_ptr<FontEntityAtom>> Fonts;
};

class TextCFExceptionAtom;
class TextPFExceptionAtom;
class TextMasterStyleAtom;
class DefaultRulerAtom;
class TextSpecialInfoAtom;

class Environment : public PptContainer {
public:
  KYV_PPT_CTOR(Environment);
  std::shared_ptr<FontCollection> EnvironmentFonts;
  std::shared_ptr<TextCFExceptionAtom> TextCFDefaults;
  std::shared_ptr<TextPFExceptionAtom> TextPFDefaults;
  std::shared_ptr<DefaultRulerAtom> DefaultRuler;
  std::shared_ptr<TextSpecialInfoAtom> TextSIDefaults;
  std::shared_ptr<TextMasterStyleAtom> EnvironmentTextStyle;
};

class ColorSchemeAtom : public PptAtom {
public:
  KYV_PPT_CTOR(ColorSchemeAtom);
  std::vector<UInt8> Bytes;
  UInt32 SchemeColors[8] = {};
};

KYV_PPT_PLAIN_CONTAINER(ListContainer)
KYV_PPT_PLAIN_CONTAINER(ProgTags)
KYV_PPT_PLAIN_CONTAINER(ProgBinaryTag)
KYV_PPT_PLAIN_CONTAINER(ProgBinaryTagDataBlob)
KYV_PPT_PLAIN_CONTAINER(PPDrawingGroup)
KYV_PPT_PLAIN_CONTAINER(PPDrawing)
KYV_PPT_EMPTY_ATOM(Comment10Atom)

class Slide : public PptContainer {
public:
  KYV_PPT_CTOR(Slide) : PptContainer(KYV_PPT_BASE_ARGS) {}
  std::shared_ptr<SlidePersistAtom> SlidePersist;
};

class MainMaster : public Slide {
public:
  KYV_PPT_CTOR(MainMaster);
  std::map<std::string, std::string> LayoutXmlByType;
};

class Note : public PptContainer {
public:
  KYV_PPT_CTOR(Note) : PptContainer(KYV_PPT_BASE_ARGS) {}
  std::shared_ptr<SlidePersistAtom> SlidePersist;
};

class Handout : public PptContainer {
public:
  KYV_PPT_CTOR(Handout) : PptContainer(KYV_PPT_BASE_ARGS) {}
  std::shared_ptr<SlidePersistAtom> SlidePersist;
};

struct SSlideLayoutAtom {
  Int32 geom = 0;
  std::vector<UInt32> PlaceholderTypes;
};

class SlideAtom : public PptAtom {
public:
  KYV_PPT_CTOR(SlideAtom);
  std::string ToString(UInt32) const override { return {}; }
  std::shared_ptr<SSlideLayoutAtom> Layout;
  UInt32 masterIdRef = 0;
  Int32 notesIdRef = 0;
  UInt16 slideFlags = 0;
};

class NotesAtom : public PptAtom {
public:
  KYV_PPT_CTOR(NotesAtom);
  UInt32 slideIdRef = 0;
  Int16 slideFlags = 0;
};

class OEPlaceHolderAtom : public PptAtom {
public:
  KYV_PPT_CTOR(OEPlaceHolderAtom);
  std::string ToString(UInt32) const override { return {}; }
  Int32 position = 0;
  UInt32 placementId = 0;
  UInt8 size = 0;
};

KYV_PPT_PLAIN_CONTAINER(SlideHeadersFootersContainer)

class HeadersFootersAtom : public PptAtom {
public:
  KYV_PPT_CTOR(HeadersFootersAtom);
  Int16 formatId = 0;
  bool fHasDate = false;
  bool fHasTodayDate = false;
  bool fHasUserDate = false;
  bool fHasSlideNumber = false;
  bool fHasHeader = false;
  bool fHasFooter = false;
};

KYV_PPT_U32_ATOM(SlideNumberMCAtom, Int32, position)
KYV_PPT_U32_ATOM(GenericDateMCAtom, Int32, position)
KYV_PPT_U32_ATOM(HeaderMCAtom, Int32, position)
KYV_PPT_U32_ATOM(FooterMCAtom, Int32, position)

class DateTimeMCAtom : public PptAtom {
public:
  KYV_PPT_CTOR(DateTimeMCAtom);
  Int32 position = 0;
  UInt8 index = 0;
};

class OriginalMainMasterId : public PptAtom {
public:
  KYV_PPT_CTOR(OriginalMainMasterId);
  std::string ToString(UInt32) const override { return {}; }
  UInt32 mainMasterId = 0;
};
KYV_PPT_U32_ATOM(RoundTripCompositeMasterId12Atom, UInt32, compositeMasterId)
class RoundTripShapeId12 : public PptAtom {
public:
  KYV_PPT_CTOR(RoundTripShapeId12);
  std::string ToString(UInt32) const override { return {}; }
  UInt32 shapeId = 0;
};
class RoundTripContentMasterId12 : public PptAtom {
public:
  KYV_PPT_CTOR(RoundTripContentMasterId12);
  std::string ToString(UInt32) const override { return {}; }
  UInt32 mainMasterId = 0;
  UInt32 contentMasterInstanceId = 0;
};

// ---- XML-carrying round-trip records ----

#define KYV_PPT_XML(Class, Base)                                       \
  class Class : public OfficeDrawing::Base {                           \
  public:                                                              \
    KYV_PPT_CTOR(Class) : OfficeDrawing::Base(KYV_PPT_BASE_ARGS) {}    \
  };
KYV_PPT_XML(RoundTripContentMasterInfo12, XmlContainer)
KYV_PPT_XML(RoundTripOArtTextStyles12, XmlContainer)
KYV_PPT_XML(ColorMappingAtom, XmlStringAtom)
#undef KYV_PPT_XML

// The theme part, reached through the package's theme manager part.
class Theme : public OfficeDrawing::XmlContainer {
public:
  KYV_PPT_CTOR(Theme);
  std::shared_ptr<b2x_XmlDocument>& XmlDocument() { return m_xmlDocument; }
  std::shared_ptr<b2x_XmlElement>& XmlDocumentElement() { return m_xmlDocumentElement; }
};

// The "Pictures" stream, indexed by the offset of each blip's header.
class Pictures : public Record {
public:
  Pictures(b2x_stream& stream, UInt32 length, std::vector<UInt8> key);
  std::string_view GetClassName() const override { return "Pictures"; }
  std::map<Int64, std::shared_ptr<Record>> BlipsByOffset;
  std::vector<UInt8> Key;
};

// ---- Text atoms and style runs ----

struct GrColorAtom {
  UInt8 red = 0;
  UInt8 green = 0;
  UInt8 blue = 0;
  UInt8 index = 0;
};

struct TabStop {
  UInt16 position = 0;
  Int16 type = 0;
};

// Paragraph formatting of a run of characters; a property is present when
// its mask bit is set and its value was read.
class ParagraphRun {
public:
  ParagraphRun(b2x_stream& reader, bool masterForm);
  UInt32 count = 0;
  UInt16 indentLevel = 0;
  UInt32 masks = 0;
  std::optional<UInt16> bulletFlags;
  std::optional<UInt16> bulletChar;
  std::optional<UInt16> bulletFontRef;
  std::optional<Int16> bulletSize;
  std::optional<GrColorAtom> bulletColor;
  std::optional<Int16> textAlignment;
  std::optional<Int16> lineSpacing;
  std::optional<Int16> spaceBefore;
  std::optional<Int16> spaceAfter;
  std::optional<Int16> leftMargin;
  std::optional<Int16> indent;
  std::optional<Int16> defaultTabSize;
  std::optional<std::vector<TabStop>> tabStops;
  std::optional<UInt16> fontAlign;
  std::optional<UInt16> wrapFlags;
  std::optional<UInt16> textDirection;
};

// Character formatting of a run of characters.
class CharacterRun {
public:
  explicit CharacterRun(b2x_stream& reader);
  UInt32 count = 0;
  UInt32 masks = 0;
  std::optional<UInt16> fontStyle;
  std::optional<UInt16> fontRef;
  std::optional<UInt16> oldEAFontRef;
  std::optional<UInt16> ansiFontRef;
  std::optional<UInt16> symbolFontRef;
  std::optional<UInt16> fontSize;
  std::optional<GrColorAtom> color;
  std::optional<UInt16> position;
};

class ITextDataRecord {
public:
  virtual ~ITextDataRecord() = default;
  TextHeaderAtom* GetTextHeader() const { return m_textHeader; }
  virtual void SetTextHeader(TextHeaderAtom* header) { m_textHeader = header; }

private:
  TextHeaderAtom* m_textHeader = nullptr;
};

class TextAtom : public PptAtom, public ITextDataRecord {
public:
  TextAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance,
           int encoding);
  std::string ToString(UInt32) const override { return {}; }
  UString Text;
};

class TextCharsAtom : public TextAtom {
public:
  KYV_PPT_CTOR(TextCharsAtom) : TextAtom(KYV_PPT_BASE_ARGS, 0) {}
};

class TextBytesAtom : public TextAtom {
public:
  KYV_PPT_CTOR(TextBytesAtom) : TextAtom(KYV_PPT_BASE_ARGS, 2) {}
};

class TextStyleAtom : public PptAtom, public ITextDataRecord {
public:
  KYV_PPT_CTOR(TextStyleAtom) : PptAtom(KYV_PPT_BASE_ARGS) {}
  std::vector<std::shared_ptr<ParagraphRun>> ParagraphRuns;
  std::vector<std::shared_ptr<CharacterRun>> CharacterRuns;
};

// Its runs are read once its text header, and so the text they cover, is known.
class TextRunStyleAtom : public TextStyleAtom {
public:
  KYV_PPT_CTOR(TextRunStyleAtom) : TextStyleAtom(KYV_PPT_BASE_ARGS) {}
  std::string ToString(UInt32) const override { return {}; }
  void SetTextHeader(TextHeaderAtom* header) override;
};

class TextMasterStyleAtom : public TextStyleAtom {
public:
  KYV_PPT_CTOR(TextMasterStyleAtom);
  std::string ToString(UInt32) const override { return {}; }
  std::vector<UInt8> Bytes;
  UInt16 IndentLevelCount = 0;
};

class TextHeaderAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TextHeaderAtom);
  // Attaches a text or style atom; the text must come before its style.
  void HandleTextDataRecord(const std::shared_ptr<Record>& record);
  UInt32 textType = 0;
  std::shared_ptr<TextAtom> TextAtomRecord;
  std::shared_ptr<TextStyleAtom> TextStyle;
};

KYV_PPT_U32_ATOM(OutlineTextRefAtom, Int32, index)

class TextCFExceptionAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TextCFExceptionAtom);
  std::unique_ptr<CharacterRun> Run;
};

class TextPFExceptionAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TextPFExceptionAtom);
  std::unique_ptr<ParagraphRun> Run;
};

struct MasterTextPropRun {
  UInt32 count = 0;
  UInt16 indentLevel = 0;
};

class MasterTextPropAtom : public PptAtom {
public:
  KYV_PPT_CTOR(MasterTextPropAtom);
  std::vector<std::shared_ptr<MasterTextPropRun>> MasterTextPropRuns;
};

// ---- Rulers, paragraph extensions, special info ----

struct TabStops {
  UInt16 count = 0;
  std::vector<std::shared_ptr<TabStop>> entries;
};

// The fields of a text ruler; a value is 0 when its flag is clear.
struct TextRuler {
  UInt32 masks = 0;
  bool fDefaultTabSize = false, fCLevels = false, fTabStops = false;
  bool fLeftMargin[5] = {};
  bool fIndent[5] = {};
  Int32 cLevels = 0;
  Int32 defaultTabSize = 0;
  Int32 leftMargin[5] = {};
  Int32 indent[5] = {};
  std::optional<TabStops> tabs;
  void Read(b2x_stream& r);
};

class TextRulerAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TextRulerAtom);
  TextRuler Ruler;
};

class DefaultRulerAtom : public PptAtom {
public:
  KYV_PPT_CTOR(DefaultRulerAtom);
  TextRuler Ruler;
};

// Paragraph extension of the 2000 format: picture bullets and numbering.
struct ParagraphRun9 {
  UInt32 masks = 0;
  Int16 bulletBlipRef = 0;
  Int16 fBulletHasAutoNumber = 0;
  Int32 bulletAutoNumberScheme = -1;
};

struct TextSIException {
  UInt32 masks = 0;
  bool fSpell = false, fLang = false, fAltLang = false, fPp10ext = false, fBidi = false,
       fSmartTag = false;
  UInt16 spellInfo = 0, lang = 0, altLang = 0, bidi = 0;
  void Read(b2x_stream& r);
};

struct TextSIRun {
  UInt32 count = 0;
  std::optional<TextSIException> si;
};

class StyleTextProp9Atom : public PptAtom {
public:
  KYV_PPT_CTOR(StyleTextProp9Atom);
  std::vector<std::shared_ptr<ParagraphRun9>> Runs9;
};

class TextMasterStyle9Atom : public PptAtom {
public:
  KYV_PPT_CTOR(TextMasterStyle9Atom);
  std::vector<std::shared_ptr<ParagraphRun9>> Levels9;
};

class TextSpecialInfoAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TextSpecialInfoAtom);
  std::vector<std::shared_ptr<TextSIRun>> SIRuns;
};

// ---- External objects, hyperlinks, interactions, VBA ----

KYV_PPT_PLAIN_CONTAINER(ExObjListContainer)
KYV_PPT_EMPTY_ATOM(ExObjListAtom)
KYV_PPT_U32_ATOM(ExObjRefAtom, Int32, exObjIdRef)
KYV_PPT_EMPTY_ATOM(ExOleEmbedAtom)

class ExOleObjAtom : public PptAtom {
public:
  KYV_PPT_CTOR(ExOleObjAtom);
  Int32 exObjId = 0;
  UInt32 persistIdRef = 0;
};

class ExOleObjStgAtom : public PptAtom {
public:
  KYV_PPT_CTOR(ExOleObjStgAtom);
  UInt32 compressedSize = 0;
  UInt32 decompressedSize = 0;
  std::vector<UInt8> data;
};

class ExOleEmbedContainer : public PptContainer {
public:
  KYV_PPT_CTOR(ExOleEmbedContainer) : PptContainer(KYV_PPT_BASE_ARGS) {}
  std::shared_ptr<ExOleObjStgAtom> OleStorage;
};

KYV_PPT_U32_ATOM(ExHyperlinkAtom, UInt32, exHyperlinkId)

class ExHyperlinkContainer : public PptAtom {
public:
  KYV_PPT_CTOR(ExHyperlinkContainer);
  std::shared_ptr<Record> HyperlinkAtom;
  std::shared_ptr<Record> FriendlyName;
  std::shared_ptr<Record> Target;
  std::shared_ptr<Record> Location;
};

class CStringAtom : public PptAtom {
public:
  KYV_PPT_CTOR(CStringAtom);
  std::string ToString(UInt32) const override { return {}; }
  std::string Text;
};

class InteractiveInfoAtom : public PptAtom {
public:
  KYV_PPT_CTOR(InteractiveInfoAtom);
  UInt32 exHyperlinkIdRef = 0;
  UInt32 action = 0;
  UInt32 hyperlinkType = 0;
};

class MouseClickInteractiveInfoContainer : public PptAtom {
public:
  KYV_PPT_CTOR(MouseClickInteractiveInfoContainer);
  std::shared_ptr<Record> InteractiveInfo;
};

class MouseClickTextInteractiveInfoAtom : public PptAtom {
public:
  KYV_PPT_CTOR(MouseClickTextInteractiveInfoAtom);
  Int32 rangeBegin = 0;
  Int32 rangeEnd = 0;
};

class VBAInfoContainer : public PptAtom {
public:
  KYV_PPT_CTOR(VBAInfoContainer);
  UInt32 persistIdRef = 0;
  UInt32 fHasMacros = 0;
  UInt32 version = 0;
};

class VbaInfoAtom : public PptAtom {
public:
  KYV_PPT_CTOR(VbaInfoAtom);
  UInt32 persistIdRef = 0;
  bool fHasMacros = false;
  UInt32 version = 0;
};

// ---- Animation and timing ----

KYV_PPT_PLAIN_CONTAINER(BlipCollection9Container)

class BlipEntityAtom : public PptAtom {
public:
  KYV_PPT_CTOR(BlipEntityAtom);
  std::shared_ptr<OfficeDrawing::BitmapBlip> BitmapBlip;
  std::shared_ptr<OfficeDrawing::MetafilePictBlip> MetafileBlip;
};
class AnimationInfoAtom : public PptAtom {
public:
  KYV_PPT_CTOR(AnimationInfoAtom);
  std::vector<UInt8> dimColor;
  Int16 flags = 0;
  bool fReverse = false, fAutomatic = false, fSound = false, fStopSound = false, fPlay = false,
       fSynchronous = false, fHide = false, fAnimateBg = false;
  std::vector<UInt8> soundIdRef;
  Int32 delayTime = 0;
  Int16 orderID = 0;
  UInt16 slideCount = 0;
  UInt8 animBuildType = 0, animEffect = 0, animEffectDirection = 0, animAfterEffect = 0,
        textBuildSubEffect = 0, oleVerb = 0;
};

class SlideShowSlideInfoAtom : public PptAtom {
public:
  KYV_PPT_CTOR(SlideShowSlideInfoAtom);
  Int32 slideTime = 0;
  UInt32 soundIdRef = 0;
  UInt8 effectDirection = 0;
  UInt8 effectType = 0;
  bool fManualAdvance = false, fHidden = false, fSound = false, fLoopSound = false,
       fStopSound = false, fAutoAdvance = false, fCursorVisible = false;
  UInt8 speed = 0;
};

KYV_PPT_PLAIN_CONTAINER(AnimationInfoContainer)

class VisualShapeAtom : public PptAtom {
public:
  KYV_PPT_CTOR(VisualShapeAtom);
  Int32 type = 0;
  Int32 refType = 0;
  UInt32 id = 0;
  Int32 data1 = 0;
  Int32 data2 = 0;
};

KYV_PPT_U32_ATOM(HashCode10Atom, UInt32, hash)
KYV_PPT_U32_ATOM(VisualPageAtom, Int32, type)
KYV_PPT_PLAIN_CONTAINER(BuildListContainer)

class SlideTime10Atom : public PptAtom {
public:
  KYV_PPT_CTOR(SlideTime10Atom);
  std::vector<UInt8> fileTime;
};

KYV_PPT_PLAIN_CONTAINER(TimeConditionContainer)

class TimeNodeAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeNodeAtom);
  UInt32 restart = 0;
  Int32 timeNodeType = 0;
  UInt32 fill = 0;
  Int32 duration = 0;
  bool fFillProperty = false, fRestartProperty = false, fGroupingTypeProperty = false,
       fDurationProperty = false;
};

class TimeConditionAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeConditionAtom);
  Int32 triggerObject = 0;
  UInt32 triggerEvent = 0;
  UInt32 id = 0;
  Int32 delay = 0;
};

class TimeModifierAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeModifierAtom);
  UInt32 type = 0;
  UInt32 value = 0;
};
KYV_PPT_PLAIN_CONTAINER(TimeBehaviorContainer)
KYV_PPT_PLAIN_CONTAINER(TimeAnimateBehaviourContainer)
KYV_PPT_PLAIN_CONTAINER(TimeEffectBehaviorContainer)
KYV_PPT_PLAIN_CONTAINER(TimeMotionBehaviorContainer)
KYV_PPT_PLAIN_CONTAINER(TimeRotationBehaviorContainer)
KYV_PPT_PLAIN_CONTAINER(TimeScaleBehaviorContainer)
KYV_PPT_PLAIN_CONTAINER(TimeSetBehaviourContainer)
KYV_PPT_PLAIN_CONTAINER(TimeCommandBehaviorContainer)
class TimeBehaviorAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeBehaviorAtom);
  bool fAdditivePropertyUsed = false, fAttributeNamesPropertyUsed = false;
  UInt32 behaviorAdditive = 0, behaviorAccumulate = 0, behaviorTransform = 0;
};

class TimeAnimateBehaviorAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeAnimateBehaviorAtom);
  UInt32 calcMode = 0;
  bool fByPropertyUsed = false, fFromPropertyUsed = false, fToPropertyUsed = false,
       fCalcModePropertyUsed = false, fAnimationValuesPropertyUsed = false,
       fValueTypePropertyUsed = false;
  Int32 valueType = 0;
};

class TimeEffectBehaviorAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeEffectBehaviorAtom);
  bool fTransitionPropertyUsed = false, fTypePropertyUsed = false, fProgressPropertyUsed = false,
       fRuntimeContextObsolete = false;
  UInt32 effectTransition = 0;
};

class TimeMotionBehaviorAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeMotionBehaviorAtom);
  bool fByPropertyUsed = false, fFromPropertyUsed = false, fToPropertyUsed = false,
       fOriginPropertyUsed = false, fPathPropertyUsed = false, fEditRotationPropertyUsed = false,
       fPointsTypesPropertyUsed = false;
  float fXBy = 0, fYBy = 0, fXFrom = 0, fYFrom = 0, fXTo = 0, fYTo = 0;
  UInt32 behaviorOrigin = 0;
};

class TimeSetBehaviorAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeSetBehaviorAtom);
  bool fToPropertyUsed = false, fValueTypePropertyUsed = false;
  Int32 valueType = 0;
};
KYV_PPT_PLAIN_CONTAINER(ClientVisualElementContainer)
KYV_PPT_PLAIN_CONTAINER(TimePropertyList4TimeNodeContainer)
KYV_PPT_PLAIN_CONTAINER(TimeStringListContainer)
KYV_PPT_PLAIN_CONTAINER(TimeAnimationValueListContainer)
class TimeSequenceDataAtom : public PptAtom {
public:
  KYV_PPT_CTOR(TimeSequenceDataAtom);
  UInt32 concurrency = 0, nextAction = 0, previousAction = 0;
  bool fConcurrencyPropertyUsed = false, fNextActionPropertyUsed = false,
       fPreviousActionPropertyUsed = false;
};

class TimeVariantValue : public PptAtom {
public:
  KYV_PPT_CTOR(TimeVariantValue);
  UInt8 variantType = 0;
  std::optional<bool> boolValue;
  std::optional<Int32> intValue;
  std::optional<float> floatValue;
  std::string stringValue;
};

KYV_PPT_U32_ATOM(TimeAnimationValueAtom, Int32, time)
KYV_PPT_PLAIN_CONTAINER(ExtTimeNodeContainer)

#undef KYV_PPT_PLAIN_CONTAINER
#undef KYV_PPT_EMPTY_ATOM
#undef KYV_PPT_U32_ATOM

}  // namespace PptFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
