/*
 * Decodes the bodies of PowerPoint records into typed fields, with constructors that read the
 * values in stored order. Atoms read through BodyReader and close with Done, or set the consumed
 * size themselves when they take the raw bytes; containers let their base build the children and
 * then pick them out by class. Text is joined up afterwards: a slide list hands text and style
 * records to the latest text header, and style runs are decoded only then because they depend on
 * the text's length. Pictures and Theme go further and read a run of blips and an embedded XML
 * package.
 */
#include "office_b2x/PresentationProcessing/PptFileFormat/PptRecords.h"

#include <algorithm>
#include <cstdio>

#include <tinyxml2.h>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/BitConverter.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"
#include "office_b2x/Common/Crypto/DecryptingVirtualStream.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PptFileFormat {

namespace {

// Style runs cut short by their body end the text block, not the slide list.
constexpr Int32 kStyleRunsCutReport = 2;

// The copy belongs to the caller and stays valid after the record's body reader is released.
std::vector<UInt8> BodyBytes(const Record& record) {
  const auto raw = record.RawData();
  return std::vector<UInt8>(raw.begin(), raw.end());
}

// An 8-bit text read one character per byte, as the current user's name is.
std::string ReadAnsi(b2x_stream& r, UInt32 count) {
  // The size is not checked here, so a short read gives a shorter name.
  const std::vector<UInt8> bytes = r.ReadBytes(static_cast<Int32>(count));
  return std::string(bytes.begin(), bytes.end());
}

bool AtEnd(b2x_stream& r) { return r.getPosition64() >= r.getLength64(); }

}  // namespace

PptContainer::PptContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                           UInt32 instance)
    : RegularContainer(KYV_PPT_BASE_ARGS) {}

// ---- Persist layer ----

CurrentUserAtom::CurrentUserAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                 UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  size = r.ReadUInt32();
  headerToken = r.ReadUInt32();
  // The entry point of the whole document: FindNewestUserEdit reads the record at this offset.
  offsetToCurrentEdit = r.ReadUInt32();
  lenUserName = r.ReadUInt16();
  docFileVersion = r.ReadUInt16();
  majorVersion = r.ReadByte();
  minorVersion = r.ReadByte();
  r.ReadUInt16();
  ansiUserName = ReadAnsi(r, lenUserName);
  relVersion = r.ReadUInt32();
  // The Unicode name is optional and has two bytes per character: with lenUserName 5, five ANSI
  // bytes come before relVersion and ten bytes after it.
  if (!AtEnd(r)) {
    const std::vector<UInt8> bytes = r.ReadBytes(2 * static_cast<Int32>(lenUserName));
    unicodeUserName = Tools::Utils::DecodeBytes(bytes, 0, true);
  }
  Done();
}

UserEditAtom::UserEditAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                           UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  lastSlideIdRef = r.ReadUInt32();
  // The constructor parameter version, from the record header, hides the member, hence this->.
  this->version = r.ReadUInt16();
  minorVersion = r.ReadByte();
  majorVersion = r.ReadByte();
  // Zero marks the oldest edit; other values are followed by CollectPersistDirectories.
  offsetLastEdit = r.ReadUInt32();
  offsetPersistDirectory = r.ReadUInt32();
  docPersistIdRef = r.ReadUInt32();
  persistIdSeed = r.ReadUInt32();
  lastView = r.ReadUInt16();
  r.ReadUInt16();
  // The fixed fields take 28 bytes. Only a 32-byte body holds this reference, and leaving it unset
  // is how CheckEncryption knows a file that is not encrypted.
  if (!AtEnd(r)) encryptSessionPersistIdRef = r.ReadUInt32();
  Done();
}

PersistDirectoryAtom::PersistDirectoryAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                           UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  while (!AtEnd(r)) {
    const UInt32 header = r.ReadUInt32();
    PersistDirectoryEntry entry;
    // The header packs the first id into the low 20 bits and the count into the high 12:
    // 0x00300005 gives persistId 5 and cPersist 3, so the three offsets that follow belong to ids
    // 5, 6 and 7.
    entry.persistId = header & 0xFFFFFu;
    entry.cPersist = header >> 20;
    // At most 4095 offsets an entry, and each must be in the body.
    for (UInt32 i = 0; i < entry.cPersist; ++i) entry.rgPersistOffset.push_back(r.ReadUInt32());
    PersistDirEntries.push_back(std::move(entry));
  }
  Done();
}

std::string PersistDirectoryAtom::ToString(UInt32 depth) const {
  std::string out = Record::ToString(depth);
  // Adds one line break per entry, not the entry's values.
  for (size_t i = 0; i < PersistDirEntries.size(); ++i) out += "\r\n";
  return out;
}

// Hands the body to a decryptor, which CheckEncryption later asks to verify the password and then
// shares with the document.
CryptSession10Container::CryptSession10Container(b2x_stream& reader, UInt32 bodySize,
                                                 UInt32 typeCode, UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  // The two 16-bit version fields are the header version the decryptor reads.
  Decryptor = std::make_shared<Crypto::BinaryOfficeFileDecryptor>(BodyReader(), true);
  Done();
}

// ---- Document, slides, masters ----

SlidePersistAtom::SlidePersistAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                   UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // persistIdRef finds the record through the persist directory, while slideId is the separate
  // number by which MastersById is keyed.
  persistIdRef = r.ReadUInt32();
  flags = r.ReadUInt32();
  cTexts = r.ReadInt32();
  slideId = r.ReadUInt32();
  r.ReadUInt32();
  Done();
}

SlideListWithText::SlideListWithText(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                     UInt32 version, UInt32 instance)
    : PptContainer(KYV_PPT_BASE_ARGS) {
  // The children are a flat sequence, so persist and header remember the latest of each. In the
  // sequence slide A, header, text, style, slide B, header, the text and style go to A's header,
  // and the second header is filed under B.
  std::shared_ptr<SlidePersistAtom> persist;
  std::shared_ptr<TextHeaderAtom> header;
  for (const auto& child : m_children) {
    if (auto atom = RecordCast<SlidePersistAtom>(child)) {
      persist = atom;
      SlidePersistAtoms.push_back(atom);
    } else if (auto h = RecordCast<TextHeaderAtom>(child)) {
      header = h;
      // A header that comes before the first slide entry is filed under a null key.
      TextHeadersBySlide[persist].push_back(h);
    } else if (dynamic_cast<ITextDataRecord*>(child.get())) {
      // Text data with no header before it is dropped. Records are passed on in file order, which
      // matters because a style needs the text that came earlier.
      if (header) header->HandleTextDataRecord(child);
    }
  }
}

DocumentContainer::DocumentContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                     UInt32 version, UInt32 instance)
    : PptContainer(KYV_PPT_BASE_ARGS) {
  for (const auto& list : CollectChildren<SlideListWithText>(*this)) {
    std::vector<std::shared_ptr<SlidePersistAtom>>* target = nullptr;
    // The instance of a slide list tells its kind: 0 for slides, 1 for masters, 2 for notes. Lists
    // with another instance are ignored.
    switch (list->m_instance) {
      case 0:
        target = &SlideEntries;
        // A plain pointer into the children this container owns, valid only as long as the
        // container itself.
        SlideList = list.get();
        break;
      case 1: target = &MasterEntries; break;
      case 2: target = &NotesEntries; break;
      default: continue;
    }
    for (const auto& atom : CollectChildren<SlidePersistAtom>(*list)) target->push_back(atom);
  }
  // Masters and notes are ordered by persist id, so ids 7, 3, 5 are visited as 3, 5, 7. std::sort
  // promises no order among entries with equal ids.
  const auto byId = [](const auto& a, const auto& b) { return a->persistIdRef < b->persistIdRef; };
  std::sort(MasterEntries.begin(), MasterEntries.end(), byId);
  std::sort(NotesEntries.begin(), NotesEntries.end(), byId);
  // Slides keep the order of the slide list, which is the order they are
  // shown in: after slides are moved their persist ids no longer follow it.
  DocInfoList = FindChild<ListContainer>(*this).get();
  EnvironmentRecord = FindChild<Environment>(*this);
}

DocumentAtom::DocumentAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                           UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  slideSize.x = r.ReadInt32();
  slideSize.y = r.ReadInt32();
  notesSize.x = r.ReadInt32();
  notesSize.y = r.ReadInt32();
  serverZoom.numer = r.ReadInt32();
  serverZoom.denom = r.ReadInt32();
  // Both references are persist ids that IdentifyMasterPersistObjects loads; an id the directory
  // does not hold means there is no such master.
  notesMasterPersistIdRef = r.ReadUInt32();
  handoutMasterPersistIdRef = r.ReadUInt32();
  firstSlideNumber = r.ReadUInt16();
  slideSizeType = r.ReadInt16();
  // The four switches take one byte each, and a nonzero value counts as true.
  fSaveWithFonts = r.ReadByte() != 0;
  fOmitTitlePlace = r.ReadByte() != 0;
  fRightToLeft = r.ReadByte() != 0;
  fShowComments = r.ReadByte() != 0;
  Done();
}

FontEntityAtom::FontEntityAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                               UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // The name field has a fixed 64 bytes, that is 32 UTF-16 units. The length check rejects a cut
  // record before anything is decoded.
  const std::vector<UInt8> face = r.ReadBytes(64);
  B2X_CHECK(face.size() == 64, "!ret.empty()", b2x_msg::kEndOfStream);
  std::u16string name = Tools::Utils::DecodeBytes(face, 0, true);
  const size_t nul = name.find(u'\0');
  // Whatever follows the first NUL is filler. A name that uses all 32 units has no NUL and is kept
  // whole.
  if (nul != std::u16string::npos) name.resize(nul);
  try {
    TypeFace = UString(name).ConvertToUtf8();
  } catch (const std::exception&) {
    // A name that cannot be converted leaves the font unnamed, so the rest of the collection is
    // still read.
    TypeFace.clear();
  }
  // Four single bytes follow the name and are skipped.
  for (int i = 0; i < 4; ++i) r.ReadByte();
  Done();
}

// The base constructor has already built the children when Fonts is initialised, so they can be
// collected in the initialiser list.
FontCollection::FontCollection(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                               UInt32 version, UInt32 instance)
    : PptContainer(KYV_PPT_BASE_ARGS), Fonts(CollectChildren<FontEntityAtom>(*this)) {}

// The members are looked up among the children the base has just built. A child that is absent
// leaves its pointer null, so users must test each one.
Environment::Environment(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                         UInt32 instance)
    : PptContainer(KYV_PPT_BASE_ARGS),
      EnvironmentFonts(FindChild<FontCollection>(*this)),
      TextCFDefaults(FindChild<TextCFExceptionAtom>(*this)),
      TextPFDefaults(FindChild<TextPFExceptionAtom>(*this)),
      DefaultRuler(FindChild<DefaultRulerAtom>(*this)),
      TextSIDefaults(FindChild<TextSpecialInfoAtom>(*this)),
      EnvironmentTextStyle(FindChild<TextMasterStyleAtom>(*this)) {}

ColorSchemeAtom::ColorSchemeAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                 UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS), Bytes(BodyBytes(*this)) {
  // Eight 32-bit colours at byte offsets 0, 4 and so on up to 28, which takes a body of 32 bytes.
  for (int i = 0; i < 8; ++i) SchemeColors[i] = BitConverter::ToUInt32(Bytes, 4 * i);
}

// Collects the slide layouts stored as XML inside the master, keyed by the layout type named in
// their root element. Infos without XML or without a type are left out.
MainMaster::MainMaster(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                       UInt32 instance)
    : Slide(KYV_PPT_BASE_ARGS) {
  static const std::string kEarly = "drawingml/2006/3/main";
  static const std::string kStandard = "drawingml/2006/main";
  for (const auto& info : CollectChildren<RoundTripContentMasterInfo12>(*this)) {
    if (!info->m_xmlDocumentElement) continue;
    std::string xml = info->m_xmlDocumentElement->ToXmlString();
    // The early drawing namespace is replaced in the text. The search goes on behind each
    // replacement, so inserted text is not scanned again.
    for (size_t at = xml.find(kEarly); at != std::string::npos; at = xml.find(kEarly, at)) {
      xml.replace(at, kEarly.size(), kStandard);
      at += kStandard.size();
    }
    // The layout type is an attribute of the document element's start tag.
    const size_t tagEnd = xml.find('>');
    const size_t attr = xml.find(" type=\"");
    // A type attribute found after the first '>' belongs to a child element, not to the layout,
    // and must not be used as its key.
    if (attr == std::string::npos || attr > tagEnd) continue;
    // The searched text, a space followed by type=\" , is 7 characters long, so this is the first
    // character of the value; type="title" yields title.
    const size_t valueAt = attr + 7;
    const size_t valueEnd = xml.find('"', valueAt);
    if (valueEnd == std::string::npos) continue;
    // std::move is only a cast here. The key is cut out as a temporary before emplace runs, so it
    // does not read a string that was already moved.
    LayoutXmlByType.emplace(xml.substr(valueAt, valueEnd - valueAt), std::move(xml));
  }
}

SlideAtom::SlideAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                     UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  Layout = std::make_shared<SSlideLayoutAtom>();
  Layout->geom = r.ReadInt32();
  // Eight one-byte placeholder types. All eight are stored, so the position in PlaceholderTypes is
  // the slot number from 0 to 7.
  for (int i = 0; i < 8; ++i) {
    const std::vector<UInt8> b = r.ReadBytes(1);
    B2X_CHECK(!b.empty(), "!ret.empty()", b2x_msg::kEndOfStream);
    Layout->PlaceholderTypes.push_back(b[0]);
  }
  // Refers to a master by its slide id, not by its persist id.
  masterIdRef = r.ReadUInt32();
  notesIdRef = r.ReadInt32();
  slideFlags = r.ReadUInt16();
  r.ReadUInt16();
  Done();
}

NotesAtom::NotesAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                     UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  slideIdRef = r.ReadUInt32();
  slideFlags = r.ReadInt16();
  r.ReadUInt16();
  Done();
}

OEPlaceHolderAtom::OEPlaceHolderAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                     UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  position = r.ReadInt32();
  // Two single bytes read together: the first is the placeholder's kind, the second its size. A
  // short read is an error, so b[1] is present.
  const std::vector<UInt8> b = r.ReadBytes(2);
  B2X_CHECK(b.size() == 2, "!ret.empty()", b2x_msg::kEndOfStream);
  placementId = b[0];
  size = b[1];
  r.ReadUInt16();
  Done();
}

HeadersFootersAtom::HeadersFootersAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                       UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  formatId = r.ReadInt16();
  const UInt16 flags = r.ReadUInt16();
  // Each bit is one switch: flags 0x29 is 0x1 + 0x8 + 0x20, so date, slide number and footer are
  // on and the others off.
  fHasDate = flags & 0x1;
  fHasTodayDate = flags & 0x2;
  fHasUserDate = flags & 0x4;
  fHasSlideNumber = flags & 0x8;
  fHasHeader = flags & 0x10;
  fHasFooter = flags & 0x20;
  Done();
}

// Defines the constructor of an atom whose body is a single 32-bit value. Read is the name of the
// reader method, so each use below picks the signed or unsigned read that suits its field.
#define KYV_PPT_U32_ATOM_BODY(Class, Field, Read)                                          \
  Class::Class(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,       \
               UInt32 instance)                                                             \
      : PptAtom(KYV_PPT_BASE_ARGS) {                                                        \
    Field = BodyReader().Read();                                                            \
    Done();                                                                                 \
  }
KYV_PPT_U32_ATOM_BODY(SlideNumberMCAtom, position, ReadInt32)
KYV_PPT_U32_ATOM_BODY(GenericDateMCAtom, position, ReadInt32)
KYV_PPT_U32_ATOM_BODY(HeaderMCAtom, position, ReadInt32)
KYV_PPT_U32_ATOM_BODY(FooterMCAtom, position, ReadInt32)
KYV_PPT_U32_ATOM_BODY(OriginalMainMasterId, mainMasterId, ReadUInt32)
KYV_PPT_U32_ATOM_BODY(RoundTripCompositeMasterId12Atom, compositeMasterId, ReadUInt32)
KYV_PPT_U32_ATOM_BODY(RoundTripShapeId12, shapeId, ReadUInt32)
KYV_PPT_U32_ATOM_BODY(OutlineTextRefAtom, index, ReadInt32)
KYV_PPT_U32_ATOM_BODY(ExObjRefAtom, exObjIdRef, ReadInt32)
KYV_PPT_U32_ATOM_BODY(ExHyperlinkAtom, exHyperlinkId, ReadUInt32)
KYV_PPT_U32_ATOM_BODY(HashCode10Atom, hash, ReadUInt32)
KYV_PPT_U32_ATOM_BODY(VisualPageAtom, type, ReadInt32)
KYV_PPT_U32_ATOM_BODY(TimeAnimationValueAtom, time, ReadInt32)
#undef KYV_PPT_U32_ATOM_BODY

DateTimeMCAtom::DateTimeMCAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                               UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  position = r.ReadInt32();
  // The format index is a single byte, so it is fetched with ReadBytes and checked before b[0] is
  // used.
  const std::vector<UInt8> b = r.ReadBytes(1);
  B2X_CHECK(!b.empty(), "!ret.empty()", b2x_msg::kEndOfStream);
  index = b[0];
  Done();
}

RoundTripContentMasterId12::RoundTripContentMasterId12(b2x_stream& reader, UInt32 bodySize,
                                                       UInt32 typeCode, UInt32 version,
                                                       UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  mainMasterId = r.ReadUInt32();
  contentMasterInstanceId = r.ReadUInt32();
  Done();
}

// ---- Text ----

namespace {

// Keeps the four bytes in file order. A short read throws, which ParagraphRun and CharacterRun
// turn into an early end of the run.
GrColorAtom ReadColor(b2x_stream& r) {
  const std::vector<UInt8> b = r.ReadBytes(4);
  B2X_CHECK(b.size() == 4, "!ret.empty()", b2x_msg::kEndOfStream);
  return GrColorAtom{b[0], b[1], b[2], b[3]};
}

}  // namespace

ParagraphRun::ParagraphRun(b2x_stream& r, bool masterForm) {
  // Runs in master styles and in the paragraph defaults store no indent level here. Reading one
  // there would shift every later field by two bytes.
  if (!masterForm) indentLevel = r.ReadUInt16();
  // The mask tells which fields follow. They are stored in the fixed order of the reads below,
  // which is not the order of the bits, so the lines must not be rearranged. With masks 0x1800
  // only textAlignment and lineSpacing follow, four bytes in all.
  masks = r.ReadUInt32();
  // A run cut short by its body keeps the properties read so far.
  try {
    // Any of the four low bits brings in the same flag word, which is stored once.
    if (masks & 0xFu) bulletFlags = r.ReadUInt16();
    if (masks & 0x80u) bulletChar = r.ReadUInt16();
    if (masks & 0x10u) bulletFontRef = r.ReadUInt16();
    if (masks & 0x40u) bulletSize = r.ReadInt16();
    if (masks & 0x20u) bulletColor = ReadColor(r);
    if (masks & 0x800u) textAlignment = r.ReadInt16();
    if (masks & 0x1000u) lineSpacing = r.ReadInt16();
    if (masks & 0x2000u) spaceBefore = r.ReadInt16();
    if (masks & 0x4000u) spaceAfter = r.ReadInt16();
    if (masks & 0x100u) leftMargin = r.ReadInt16();
    if (masks & 0x400u) indent = r.ReadInt16();
    if (masks & 0x8000u) defaultTabSize = r.ReadInt16();
    // A count, then four bytes per tab stop: two for the position and two for the type.
    if (masks & 0x100000u) {
      const UInt16 n = r.ReadUInt16();
      std::vector<TabStop> stops;
      for (UInt16 i = 0; i < n; ++i) {
        TabStop stop;
        stop.position = r.ReadUInt16();
        stop.type = r.ReadInt16();
        stops.push_back(stop);
      }
      // Assigned only when all stops were read, so a list that is cut short leaves tabStops unset
      // rather than partly filled.
      tabStops = std::move(stops);
    }
    if (masks & 0x10000u) fontAlign = r.ReadUInt16();
    // Three mask bits share this one word, as with the bullet flags.
    if (masks & 0xE0000u) wrapFlags = r.ReadUInt16();
    if (masks & 0x200000u) textDirection = r.ReadUInt16();
  } catch (const b2x_exception&) {
  }
}

CharacterRun::CharacterRun(b2x_stream& r) {
  // Read outside the try: a run without even a mask throws to the caller, while one cut later
  // keeps the fields it has.
  masks = r.ReadUInt32();
  try {
    // The low 16 bits all stand for one style word. With masks 0x60000 this word is absent, and a
    // two-byte size and a four-byte colour follow.
    if (masks & 0xFFFFu) fontStyle = r.ReadUInt16();
    if (masks & 0x10000u) fontRef = r.ReadUInt16();
    // These three font references have higher bits than the size but are stored before it.
    if (masks & 0x200000u) oldEAFontRef = r.ReadUInt16();
    if (masks & 0x400000u) ansiFontRef = r.ReadUInt16();
    if (masks & 0x800000u) symbolFontRef = r.ReadUInt16();
    if (masks & 0x20000u) fontSize = r.ReadUInt16();
    if (masks & 0x40000u) color = ReadColor(r);
    if (masks & 0x80000u) position = r.ReadUInt16();
  } catch (const b2x_exception&) {
  }
}

TextAtom::TextAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                   UInt32 instance, int encoding)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  // Only the bytes present are decoded: a cut record gives a shorter text,
  // never a buffer sized by the header's claim.
  Text = UString(Tools::Utils::DecodeBytes(BodyBytes(*this), encoding, true));
  // The text was decoded from the raw bytes and not through the reader, so the body is marked as
  // consumed by hand.
  m_consumed = m_size;
}

// Runs when the slide list attaches this record to its header, not in the constructor: the runs
// carry no total, so the length of the text tells where paragraph runs stop and character runs
// begin.
void TextRunStyleAtom::SetTextHeader(TextHeaderAtom* header) {
  ITextDataRecord::SetTextHeader(header);
  b2x_stream& r = BodyReader();
  if (!header || !header->TextAtomRecord) {
    // Without a text the runs cannot be told apart, so the body is skipped and both lists stay
    // empty.
    r.setPosition(r.getLength());
    ReleaseBodyReader();
    return;
  }
  // The runs also cover the final paragraph end, one character more than the text: a text of 10
  // characters is covered by runs of 6 and 5. The sum is 64-bit so that large counts cannot wrap.
  const UInt64 cover = UInt64(header->TextAtomRecord->Text.GetLength()) + 1;
  try {
    UInt64 seen = 0;
    // At least one run is read even for an empty text. A run with count 0 still uses up bytes, so
    // a row of them ends with the body and cannot loop for ever.
    do {
      const UInt32 count = r.ReadUInt32();
      auto run = std::make_shared<ParagraphRun>(r, false);
      run->count = count;
      ParagraphRuns.push_back(run);
      seen += count;
    } while (seen < cover);
    // The character runs cover the same text again from its start.
    seen = 0;
    do {
      const UInt32 count = r.ReadUInt32();
      auto run = std::make_shared<CharacterRun>(r);
      run->count = count;
      CharacterRuns.push_back(run);
      seen += count;
    } while (seen < cover);
  } catch (const b2x_exception& e) {
    // Runs that end early lose the rest of their block's formatting, not the
    // slide list that holds the block: the runs read so far stay.
    Common::ReportToSink(kStyleRunsCutReport, e.what());
  }
  ReleaseBodyReader();
}

TextMasterStyleAtom::TextMasterStyleAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                         UInt32 version, UInt32 instance)
    : TextStyleAtom(KYV_PPT_BASE_ARGS), Bytes(BodyBytes(*this)) {
  b2x_stream& r = BodyReader();
  // Up to five indent levels are accepted. A count of 0 is valid and leaves both run lists empty.
  IndentLevelCount = r.ReadUInt16();
  B2X_CHECK(IndentLevelCount <= 5, "this->IndentLevelCount <= 5",
            "Indent level count cannot be greater than 5!");
  for (UInt16 i = 0; i < IndentLevelCount; ++i) {
    // Instances above 4 put a level number before each level. It is checked but does not place the
    // run: the lists stay in stored order.
    if (m_instance > 4) {
      const UInt16 level = r.ReadUInt16();
      B2X_CHECK(level < IndentLevelCount, "level < this->IndentLevelCount",
                "Indent level must be lesser than the indent level count for this master style "
                "atom!");
    }
    // Each level is a paragraph run followed directly by its character run, so the two lists have
    // equal length and share their index.
    ParagraphRuns.push_back(std::make_shared<ParagraphRun>(r, true));
    CharacterRuns.push_back(std::make_shared<CharacterRun>(r));
  }
  m_consumed = m_size;
  m_reader.reset();
}

TextHeaderAtom::TextHeaderAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                               UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  textType = BodyReader().ReadUInt32();
  Done();
}

void TextHeaderAtom::HandleTextDataRecord(const std::shared_ptr<Record>& record) {
  auto* data = dynamic_cast<ITextDataRecord*>(record.get());
  if (!data) B2X_THROW("false", "Unhandled text data record type");
  // Called before the record is stored. A style therefore sees the TextAtomRecord left by an
  // earlier call, and a style that arrives before its text gets no runs.
  data->SetTextHeader(this);
  if (auto text = RecordCast<TextAtom>(record)) {
    // A second text or style under the same header replaces the first.
    TextAtomRecord = text;
  } else if (auto style = RecordCast<TextStyleAtom>(record)) {
    TextStyle = style;
  } else {
    // Text data that is neither a text nor a style is an error, not something to skip.
    B2X_THROW("false", "Unhandled text data record type");
  }
}

TextCFExceptionAtom::TextCFExceptionAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                         UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  Run = std::make_unique<CharacterRun>(BodyReader());
  Done();
}

TextPFExceptionAtom::TextPFExceptionAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                         UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // Two bytes come before the run. They are not its indent level, which is why the run is then
  // read in the master form.
  r.ReadUInt16();
  Run = std::make_unique<ParagraphRun>(r, true);
  Done();
}

MasterTextPropAtom::MasterTextPropAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                       UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // Each run takes 6 bytes and no count is stored, so a 12-byte body gives two runs and an empty
  // body none.
  while (!AtEnd(r)) {
    auto run = std::make_shared<MasterTextPropRun>();
    run->count = r.ReadUInt32();
    run->indentLevel = r.ReadUInt16();
    MasterTextPropRuns.push_back(run);
  }
  Done();
}

// ---- External objects ----

ExOleObjAtom::ExOleObjAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                           UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // Only two of the six 32-bit values are kept: exObjId at byte 8 and persistIdRef at byte 16.
  r.ReadUInt32();
  r.ReadUInt32();
  exObjId = r.ReadInt32();
  r.ReadUInt32();
  persistIdRef = r.ReadUInt32();
  r.ReadUInt32();
  Done();
}

ExOleObjStgAtom::ExOleObjStgAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                 UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  // The bytes present, never the header's claim: the inflate that reads the
  // compressed form grows its buffer as data arrives.
  if (instance != 0) {
    // A nonzero instance marks compressed data, which starts with its four-byte decompressed size.
    // An instance of 0 means the body is the storage itself.
    b2x_stream& r = BodyReader();
    decompressedSize = r.ReadUInt32();
    // Comes after the read of the size, so the four bytes are known to be there. A body of 1000
    // bytes has 996 compressed ones.
    compressedSize = static_cast<UInt32>(m_size - 4);
    const auto raw = RawData();
    // Leaves out the size field, so that data holds just the compressed bytes.
    data.assign(raw.begin() + 4, raw.end());
  } else {
    data = BodyBytes(*this);
  }
  m_consumed = m_size;
  m_reader.reset();
}

ExHyperlinkContainer::ExHyperlinkContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                           UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // The first child has to be the hyperlink atom; the strings are told apart only from the second
  // child on.
  HyperlinkAtom = Record::ReadRecord(r);
  if (HyperlinkAtom) {
    while (auto next = Record::ReadRecord(r)) {
      // The strings share one record type and differ by instance: 0 is the friendly name, 1 the
      // target and 3 the location. Others are read past, and a repeated instance replaces the
      // earlier string.
      switch (next->m_instance) {
        case 0: FriendlyName = next; break;
        case 1: Target = next; break;
        case 3: Location = next; break;
        default: break;
      }
    }
  }
  Done();
}

CStringAtom::CStringAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                         UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  // Kept as UTF-8, unlike TextAtom, whose UString length is needed to match style runs.
  Text = UString(Tools::Utils::DecodeBytes(BodyBytes(*this), 0, true)).ConvertToUtf8();
  m_consumed = m_size;
}

InteractiveInfoAtom::InteractiveInfoAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                         UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  r.ReadUInt32();
  exHyperlinkIdRef = r.ReadUInt32();
  // Five bytes are read at once and two are kept: the first is the action, the fifth the kind of
  // hyperlink.
  const std::vector<UInt8> b = r.ReadBytes(5);
  B2X_CHECK(b.size() == 5, "!ret.empty()", b2x_msg::kEndOfStream);
  action = b[0];
  hyperlinkType = b[4];
  Done();
}

MouseClickInteractiveInfoContainer::MouseClickInteractiveInfoContainer(
    b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  // Only the first child is read; InteractiveInfo may be null when the body holds no record.
  InteractiveInfo = Record::ReadRecord(BodyReader());
  Done();
}

MouseClickTextInteractiveInfoAtom::MouseClickTextInteractiveInfoAtom(
    b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  rangeBegin = r.ReadInt32();
  rangeEnd = r.ReadInt32();
  Done();
}

VBAInfoContainer::VBAInfoContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                   UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  const std::vector<UInt8> bytes = BodyBytes(*this);
  // The offsets start at 8 because the body begins with the 8-byte header of the nested record.
  // Its three values are the ones VbaInfoAtom reads at 0, 4 and 8.
  persistIdRef = BitConverter::ToUInt32(bytes, 8);
  fHasMacros = BitConverter::ToUInt32(bytes, 12);
  this->version = BitConverter::ToUInt32(bytes, 16);
}

VbaInfoAtom::VbaInfoAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                         UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  persistIdRef = r.ReadUInt32();
  // Only the low byte of the word counts, and only the value 1 means macros: 0x00000101 is true,
  // 0x00000002 is false.
  fHasMacros = (r.ReadUInt32() & 0xFFu) == 1;
  this->version = r.ReadUInt32();
  Done();
}

// ---- Rulers, paragraph extensions, special info ----

namespace {

UInt8 ReadU8(b2x_stream& r) {
  const std::vector<UInt8> b = r.ReadBytes(1);
  // ReadBytes can return less than asked, so the length is checked before the byte is used.
  B2X_CHECK(!b.empty(), "!ret.empty()", b2x_msg::kEndOfStream);
  return b[0];
}

// For fields of fixed width: returns exactly n bytes or throws, so callers can index the result
// without a test.
std::vector<UInt8> ReadExact(b2x_stream& r, Int32 n) {
  std::vector<UInt8> b = r.ReadBytes(n);
  B2X_CHECK(static_cast<Int32>(b.size()) == n, "!ret.empty()", b2x_msg::kEndOfStream);
  return b;
}

// Used by atoms that do not decode the tail of their body, before they call Done.
void ToEnd(b2x_stream& r) { r.setPosition(r.getLength()); }

void ReadRun9(b2x_stream& r, ParagraphRun9& run) {
  run.masks = r.ReadUInt32();
  if (run.masks & 0x00800000u) run.bulletBlipRef = r.ReadInt16();
  // The auto-number switch is stored before the scheme although its mask bit is the higher one.
  if (run.masks & 0x02000000u) run.fBulletHasAutoNumber = r.ReadInt16();
  if (run.masks & 0x01000000u) run.bulletAutoNumberScheme = r.ReadInt32();
}

}  // namespace

// Shared by TextRulerAtom and DefaultRulerAtom. All presence bits are taken from the mask first,
// since the values follow in another order than their bits. A body that ends early throws, unlike
// a paragraph run.
void TextRuler::Read(b2x_stream& r) {
  masks = r.ReadUInt32();
  fDefaultTabSize = masks & 0x1;
  fCLevels = masks & 0x2;
  fTabStops = masks & 0x4;
  for (int i = 0; i < 5; ++i) {
    // Bits 0x8 to 0x80 announce the left margins and 0x100 to 0x1000 the indents of the five
    // levels; level index 2 uses 0x20 and 0x400.
    fLeftMargin[i] = masks & (0x8u << i);
    fIndent[i] = masks & (0x100u << i);
  }
  // The level count comes before the default tab size, the reverse of their bits.
  if (fCLevels) cLevels = r.ReadInt16();
  if (fDefaultTabSize) defaultTabSize = r.ReadInt16();
  if (fTabStops) {
    TabStops stops;
    stops.count = r.ReadUInt16();
    for (UInt16 i = 0; i < stops.count; ++i) {
      auto stop = std::make_shared<TabStop>();
      stop->position = r.ReadUInt16();
      stop->type = r.ReadInt16();
      stops.entries.push_back(stop);
    }
    tabs = std::move(stops);
  }
  // Margins and indents alternate level by level. With masks 0x108 the first value is
  // leftMargin[0] and the second indent[0]; two separate loops would mix them up once several
  // levels are present.
  for (int i = 0; i < 5; ++i) {
    if (fLeftMargin[i]) leftMargin[i] = r.ReadInt16();
    if (fIndent[i]) indent[i] = r.ReadInt16();
  }
}

TextRulerAtom::TextRulerAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                             UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  Ruler.Read(BodyReader());
  Done();
}

DefaultRulerAtom::DefaultRulerAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                   UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  Ruler.Read(BodyReader());
  Done();
}

void TextSIException::Read(b2x_stream& r) {
  masks = r.ReadUInt32();
  fSpell = masks & 0x1;
  fLang = masks & 0x2;
  fAltLang = masks & 0x4;
  fPp10ext = masks & 0x20;
  fBidi = masks & 0x40;
  fSmartTag = masks & 0x200;
  if (fSpell) spellInfo = r.ReadUInt16();
  if (fLang) lang = r.ReadUInt16();
  if (fAltLang) altLang = r.ReadUInt16();
  // Stored before the extension word, although its bit is the higher one.
  if (fBidi) bidi = r.ReadUInt16();
  // Read only to reach the field behind it; the value is not kept.
  if (fPp10ext) r.ReadUInt32();
  // Smart tags are not decoded. The rest of the body is skipped, so they end any list of runs that
  // this exception is part of.
  if (fSmartTag) ToEnd(r);
}

StyleTextProp9Atom::StyleTextProp9Atom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                       UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  try {
    while (!AtEnd(r)) {
      auto run = std::make_shared<ParagraphRun9>();
      // Stored before it is read, so a run cut short stays in the list with the fields it got.
      Runs9.push_back(run);
      ReadRun9(r, *run);
      const UInt32 cf9 = r.ReadUInt32();
      // Character fields are not kept, but they have to be stepped over for the next run to start
      // at the right byte.
      if (cf9 & 0x00100000u) r.ReadUInt32();
      if (cf9 & 0x04000000u) r.ReadUInt32();
      // A temporary that only moves the reader past the special info.
      TextSIException().Read(r);
      // A run takes at least three 32-bit masks, 12 bytes, so a position of 0 means the reader did
      // not advance, and the loop must not go on.
      if (r.getPosition() == 0) break;
    }
  } catch (const b2x_exception&) {
    // The runs read so far stay.
  }
  Done();
}

TextMasterStyle9Atom::TextMasterStyle9Atom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                           UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  const UInt16 levels = r.ReadUInt16();
  for (UInt16 i = 0; i < levels; ++i) {
    auto run = std::make_shared<ParagraphRun9>();
    ReadRun9(r, *run);
    // Stored after the read, and there is no catch here: a level cut short fails the whole record,
    // unlike in StyleTextProp9Atom.
    Levels9.push_back(run);
    if (r.ReadUInt32() & 0x04000000u) r.ReadUInt32();
  }
  Done();
}

TextSpecialInfoAtom::TextSpecialInfoAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                         UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  auto run = std::make_shared<TextSIRun>();
  run->count = r.ReadUInt32();
  TextSIException si;
  si.Read(r);
  run->si = si;
  SIRuns.push_back(run);
  Done();
}

// ---- Animation and timing ----

AnimationInfoAtom::AnimationInfoAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                     UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  dimColor = ReadExact(r, 4);
  flags = r.ReadInt16();
  // The switches use every second bit: flags 0x0005 sets fReverse and fAutomatic, and the odd bits
  // are ignored.
  const UInt16 f = static_cast<UInt16>(flags);
  fReverse = f & 0x0001;
  fAutomatic = f & 0x0004;
  fSound = f & 0x0010;
  fStopSound = f & 0x0040;
  fPlay = f & 0x0100;
  fSynchronous = f & 0x0400;
  fHide = f & 0x1000;
  fAnimateBg = f & 0x4000;
  r.ReadUInt16();
  soundIdRef = ReadExact(r, 4);
  delayTime = r.ReadInt32();
  orderID = r.ReadInt16();
  slideCount = r.ReadUInt16();
  animBuildType = ReadU8(r);
  animEffect = ReadU8(r);
  animEffectDirection = ReadU8(r);
  animAfterEffect = ReadU8(r);
  textBuildSubEffect = ReadU8(r);
  oleVerb = ReadU8(r);
  // Bytes after oleVerb are not decoded, so the reader is moved to the end before Done.
  ToEnd(r);
  Done();
}

SlideShowSlideInfoAtom::SlideShowSlideInfoAtom(b2x_stream& reader, UInt32 bodySize,
                                               UInt32 typeCode, UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  slideTime = r.ReadInt32();
  soundIdRef = r.ReadUInt32();
  effectDirection = ReadU8(r);
  effectType = ReadU8(r);
  const UInt16 f = r.ReadUInt16();
  // As in AnimationInfoAtom, every second bit is a switch: 0x0404 is a hidden slide that also
  // advances automatically.
  fManualAdvance = f & 0x0001;
  fHidden = f & 0x0004;
  fSound = f & 0x0010;
  fLoopSound = f & 0x0040;
  fStopSound = f & 0x0100;
  fAutoAdvance = f & 0x0400;
  fCursorVisible = f & 0x1000;
  speed = ReadU8(r);
  ToEnd(r);
  Done();
}

VisualShapeAtom::VisualShapeAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                 UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  type = r.ReadInt32();
  refType = r.ReadInt32();
  id = r.ReadUInt32();
  data1 = r.ReadInt32();
  data2 = r.ReadInt32();
  Done();
}

SlideTime10Atom::SlideTime10Atom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                 UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  fileTime = BodyReader().ReadBytes(8);
  Done();
}

TimeNodeAtom::TimeNodeAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                           UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  r.ReadUInt32();
  restart = r.ReadUInt32();
  timeNodeType = r.ReadInt32();
  fill = r.ReadUInt32();
  ReadExact(r, 5);
  duration = r.ReadInt32();
  const UInt32 f = r.ReadUInt32();
  fFillProperty = f & 0x01;
  fRestartProperty = f & 0x02;
  fGroupingTypeProperty = f & 0x08;
  fDurationProperty = f & 0x10;
  ToEnd(r);
  Done();
}

TimeConditionAtom::TimeConditionAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                     UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  triggerObject = r.ReadInt32();
  triggerEvent = r.ReadUInt32();
  id = r.ReadUInt32();
  delay = r.ReadInt32();
  Done();
}

TimeModifierAtom::TimeModifierAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                   UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  type = r.ReadUInt32();
  value = r.ReadUInt32();
  Done();
}

TimeBehaviorAtom::TimeBehaviorAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                   UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  const UInt32 f = r.ReadUInt32();
  // The flags say which of the values below were set. The values are stored and read in either
  // case, so users must test the flag before they use a value.
  fAdditivePropertyUsed = f & 0x1;
  fAttributeNamesPropertyUsed = f & 0x4;
  behaviorAdditive = r.ReadUInt32();
  behaviorAccumulate = r.ReadUInt32();
  behaviorTransform = r.ReadUInt32();
  Done();
}

TimeAnimateBehaviorAtom::TimeAnimateBehaviorAtom(b2x_stream& reader, UInt32 bodySize,
                                                 UInt32 typeCode, UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // The mode comes before the flag word here, so its own flag, 0x08, is known only after it has
  // been read.
  calcMode = r.ReadUInt32();
  const UInt32 f = r.ReadUInt32();
  fByPropertyUsed = f & 0x01;
  fFromPropertyUsed = f & 0x02;
  fToPropertyUsed = f & 0x04;
  fCalcModePropertyUsed = f & 0x08;
  fAnimationValuesPropertyUsed = f & 0x10;
  fValueTypePropertyUsed = f & 0x20;
  valueType = r.ReadInt32();
  Done();
}

TimeEffectBehaviorAtom::TimeEffectBehaviorAtom(b2x_stream& reader, UInt32 bodySize,
                                               UInt32 typeCode, UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  const UInt32 f = r.ReadUInt32();
  // fTransitionPropertyUsed says whether effectTransition counts; the other flags concern
  // properties that are not in this body.
  fTransitionPropertyUsed = f & 0x1;
  fTypePropertyUsed = f & 0x2;
  fProgressPropertyUsed = f & 0x4;
  fRuntimeContextObsolete = f & 0x8;
  effectTransition = r.ReadUInt32();
  Done();
}

TimeMotionBehaviorAtom::TimeMotionBehaviorAtom(b2x_stream& reader, UInt32 bodySize,
                                               UInt32 typeCode, UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  const UInt32 f = r.ReadUInt32();
  // Flags 0x14 stand for a destination and a path, 0x04 + 0x10. Bit 0x20 is not used, so the last
  // two flags are 0x40 and 0x80.
  fByPropertyUsed = f & 0x01;
  fFromPropertyUsed = f & 0x02;
  fToPropertyUsed = f & 0x04;
  fOriginPropertyUsed = f & 0x08;
  fPathPropertyUsed = f & 0x10;
  fEditRotationPropertyUsed = f & 0x40;
  fPointsTypesPropertyUsed = f & 0x80;
  // Three pairs of x and y are present in every body, whatever the flags say, so none of these
  // reads may be made conditional.
  fXBy = r.ReadSingle();
  fYBy = r.ReadSingle();
  fXFrom = r.ReadSingle();
  fYFrom = r.ReadSingle();
  fXTo = r.ReadSingle();
  fYTo = r.ReadSingle();
  behaviorOrigin = r.ReadUInt32();
  Done();
}

TimeSetBehaviorAtom::TimeSetBehaviorAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                         UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  const UInt32 f = r.ReadUInt32();
  // Only valueType is stored in this atom; fToPropertyUsed tells about a value kept outside it.
  fToPropertyUsed = f & 0x1;
  fValueTypePropertyUsed = f & 0x2;
  valueType = r.ReadInt32();
  Done();
}

TimeSequenceDataAtom::TimeSequenceDataAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                           UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  concurrency = r.ReadUInt32();
  nextAction = r.ReadUInt32();
  previousAction = r.ReadUInt32();
  r.ReadUInt32();
  // Here the flag word follows the values it describes, after one skipped 32-bit word.
  const UInt32 f = r.ReadUInt32();
  fConcurrencyPropertyUsed = f & 0x1;
  fNextActionPropertyUsed = f & 0x2;
  fPreviousActionPropertyUsed = f & 0x4;
  Done();
}

TimeVariantValue::TimeVariantValue(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                   UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  variantType = ReadU8(r);
  // The leading byte selects which one of the four values is filled. The others stay unset, and an
  // unknown type leaves all of them unset.
  switch (variantType) {
    case 0: boolValue = ReadU8(r) != 0; break;
    case 1: intValue = r.ReadInt32(); break;
    case 2: floatValue = r.ReadSingle(); break;
    case 3: {
      const auto raw = RawData();
      // Starts at 1 to leave out the type byte. Decoding works on this copy, so the reader has to
      // be moved to the end separately.
      const std::vector<UInt8> bytes(raw.begin() + 1, raw.end());
      stringValue = UString(Tools::Utils::DecodeBytes(bytes, 0, true)).ConvertToUtf8();
      ToEnd(r);
      break;
    }
    default: break;
  }
  Done();
}

// ---- Pictures, blips, theme ----

Pictures::Pictures(b2x_stream& stream, UInt32 length, std::vector<UInt8> key)
    : Record(stream, length, 0, 0, 0), Key(std::move(key)) {
  // The stream is a plain sequence of blip records without a directory, so each one is read to
  // find where the next begins.
  b2x_stream& r = BodyReader();
  const Int64 end = static_cast<Int64>(m_size);
  Int64 p = 0;
  while (p < end) {
    // Each record gets its own decrypting stream over the same reader and with the same Key, which
    // is empty for a file that is not encrypted.
    Crypto::DecryptingVirtualStream decrypted(r, Key, -1, false);
    auto record = Record::ReadRecord(decrypted);
    if (!record) break;
    const UInt32 type = record->m_typeCode;
    // A record of type 0 is treated as filler: the position jumps to the end, which also ends the
    // loop.
    if (type == 0) {
      r.setPosition(static_cast<Int32>(end));
    } else if (type >= 0xF01A && type <= 0xF01C) {
      B2X_CHECK_NOT_NULL(RecordCast<OfficeDrawing::MetafilePictBlip>(record), "mb");
      // The key is the offset of the record's header from the start of the stream. If the first
      // blip has a body of 500 bytes, it is stored under 0 and the next one under 508.
      BlipsByOffset.emplace(p, record);
    } else if (type >= 0xF01D && type <= 0xF021) {
      B2X_CHECK_NOT_NULL(RecordCast<OfficeDrawing::BitmapBlip>(record), "b");
      BlipsByOffset.emplace(p, record);
    }
    // Taken from the underlying reader, which the decrypting stream has moved along. Records of
    // other types are stepped over in the same way but not stored.
    const Int64 next = r.getPosition64();
    if (next <= p) break;  // no progress: never loop on a record of no length
    p = next;
  }
  ReleaseBodyReader();
}

BlipEntityAtom::BlipEntityAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                               UInt32 version, UInt32 instance)
    : PptAtom(KYV_PPT_BASE_ARGS) {
  b2x_stream& r = BodyReader();
  // Two bytes come before the nested blip record.
  r.ReadUInt16();
  auto blip = Record::ReadRecord(r);
  // At most one of the two pointers is set. Both stay null when the nested record is absent or is
  // no blip.
  if ((BitmapBlip = RecordCast<OfficeDrawing::BitmapBlip>(blip)) == nullptr)
    MetafileBlip = RecordCast<OfficeDrawing::MetafilePictBlip>(blip);
  Done();
}

Theme::Theme(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance)
    : XmlContainer(KYV_PPT_BASE_ARGS) {
  // The base read the theme manager part; the theme is the manager's first relation.
  try {
    // Every failure in this block is thrown to the catch below, so that there is a single place
    // that clears the result.
    if (!m_zipReader) throw b2x_exception("no package");
    auto packageRels = GetRelations(*m_zipReader, "");
    auto* first = packageRels->RootElement()->m_impl->FirstChildElement("Relationship");
    if (!first || !first->Attribute("Target")) throw b2x_exception("no package relationship");
    std::string manager = first->Attribute("Target");
    // Targets may be written with backslashes and a leading slash.
    // \\theme\\theme\\themeManager.xml becomes theme/theme/themeManager.xml, whose folder is
    // theme/theme.
    for (char& c : manager)
      if (c == '\\') c = '/';
    if (!manager.empty() && manager[0] == '/') manager.erase(0, 1);
    const size_t slash = manager.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : manager.substr(0, slash);
    auto managerRels = GetRelations(*m_zipReader, manager);
    auto* theme = managerRels->RootElement()->m_impl->FirstChildElement("Relationship");
    if (!theme || !theme->Attribute("Target")) throw b2x_exception("no theme relationship");
    // The theme's target is relative to the manager part. The base is passed as a part path, so a
    // dummy name x stands behind the folder.
    const std::string entry =
        OfficeDrawing::ResolveRelationshipTarget(folder + "/x", theme->Attribute("Target"));
    auto source = m_zipReader->OpenEntry(entry);
    auto parsed = std::make_shared<b2x_XmlDocument>();
    parsed->Load(source.get());
    auto root = parsed->RootElement();
    if (!root || !root->m_impl) throw b2x_exception("no theme element");
    // The namespaces are replaced in the text of the element, so the result has to be parsed again
    // into a second document.
    const std::string fixed = OfficeDrawing::ReplaceEarlyNamespaces(root->ToXmlString());
    auto document = std::make_shared<b2x_XmlDocument>();
    document->Parse(fixed.data(), fixed.size());
    auto element = document->RootElement();
    if (!element || !element->m_impl) throw b2x_exception("no theme element");
    // The members change only after the whole chain has worked. The document is kept with its root
    // element, which lives inside it.
    m_xmlDocument = document;
    m_xmlDocumentElement = element;
  } catch (const std::exception&) {
    // The base left the manager's XML in these members. They are cleared so that nobody takes it
    // for a theme; users have to expect null.
    m_xmlDocument.reset();
    m_xmlDocumentElement.reset();
  }
}

}  // namespace PptFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
