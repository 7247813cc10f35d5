/*
 * Loads the picture that a character's properties point to. GetFcPic finds the offset, and read
 * decodes the header there and then takes either metafile bytes or OfficeArt records, depending on
 * mfpf.mm. Exceptions thrown while reading end in the constructor, so isValid tells whether read
 * returned normally.
 */
#include "office_b2x/WordProcessing/DocFileFormat/PictureDescriptor.h"

#include "Common/Exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OfficeDrawing/Record.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

using namespace OfficeDrawing;

Int32 PictureDescriptor::GetFcPic(const std::optional<CharacterPropertyExceptions>& chpx) {
  B2X_CHECK_NOT_NULL(chpx ? &*chpx : nullptr, "chpx");
  Int32 fc = -1;
  // The list is searched to its end, so the last of several picture offsets applies.
  for (const auto& sprm : chpx->grpprl)
    if (sprm.OpCode == 0x6A03 || sprm.OpCode == 0x6A12) fc = ReadS32(sprm.Arguments, 0);
  return fc;
}

PictureDescriptor::PictureDescriptor(const std::optional<CharacterPropertyExceptions>& chpx, const Bytes* dataStream,
                                     bool isWord97) {
  const Int32 fc = GetFcPic(chpx);
  // GetFcPic stays outside the try block, so missing character properties still throw to the
  // caller.
  if (fc < 0 || !dataStream) return;
  try {
    read(*dataStream, fc, isWord97);
    isValid = true;
  } catch (const Common::Exception&) {
    // A damaged picture stays marked invalid with what was read.
  } catch (const std::exception&) {
  }
}

void PictureDescriptor::read(const Bytes& data, Int32 fc, bool isWord97) {
  ByteCursor r(data, fc);
  const Int32 lcb = r.S32();
  if (lcb < 1) return;
  const UInt16 cbHeader = r.U16();
  mfpf.mm = r.S16();
  mfpf.xExt = r.S16();
  mfpf.yExt = r.S16();
  mfpf.swHMF = r.S16();
  innerHeader = r.Take(14);
  dxaGoal = r.S16();
  dyaGoal = r.S16();
  mx = r.U16();
  my = r.U16();
  dxaCropLeft = r.S16();
  dyaCropTop = r.S16();
  dxaCropRight = r.S16();
  dyaCropBottom = r.S16();
  r.Skip(2);
  // A border code takes 4 bytes in Word 97 files and 2 in older ones; the wrong size would shift
  // the origin fields and the records.
  const Int64 brcSize = isWord97 ? 4 : 2;
  std::shared_ptr<BorderCode>* borders[] = {&brcTop, &brcLeft, &brcBottom, &brcRight};
  for (auto* b : borders) *b = std::make_shared<BorderCode>(r.Take(brcSize));
  dxaOrigin = r.S16();
  dyaOrigin = r.S16();
  if (isWord97) cProps = r.S16();
  if (mfpf.mm < 99) {
    if (mfpf.mm == 8 && lcb >= 58 && lcb > cbHeader) {
      // The metafile fills the rest of the picture after its header. With fc 1000, cbHeader 68 and
      // lcb 568 it is the 500 bytes from 1068.
      const Int64 start = static_cast<Int64>(fc) + cbHeader;
      metafileData = SliceChecked(data, start, static_cast<Int64>(lcb) - cbHeader);
    }
    return;
  }
  // The records end with the picture: the slice is as long as the picture
  // claims, cut at the end of the stream.
  const Int64 end = std::min<Int64>(static_cast<Int64>(fc) + lcb, static_cast<Int64>(data.size()));
  if (r.Position() >= end) return;
  b2x_streamreader records(SliceClamped(data, r.Position(), end - r.Position()));
  auto first = Record::ReadRecord(records);
  // A shape container is recognised only as the first record; the loop below looks just for blip
  // store entries, and the last one found is kept.
  if (first && IsShapeContainer(*first)) {
    shapeContainer = std::dynamic_pointer_cast<ShapeContainer>(first);
    B2X_CHECK_NOT_NULL(shapeContainer, "ShapeContainer");
  }
  while (records.getPosition64() < records.getLength64()) {
    const Int64 before = records.getPosition64();
    auto next = Record::ReadRecord(records);
    if (!next) break;
    if (next->m_typeCode == 0xF007) {
      blipStoreEntry = std::dynamic_pointer_cast<BlipStoreEntry>(next);
      B2X_CHECK_NOT_NULL(blipStoreEntry, "BlipStoreEntry");
    }
    // Stops if a record consumed no bytes, which would otherwise loop forever.
    if (records.getPosition64() <= before) break;
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
