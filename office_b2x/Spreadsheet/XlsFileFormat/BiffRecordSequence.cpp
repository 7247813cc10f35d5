/*
 * Reads fixed runs of sheet records into objects, each constructor being one forward pass over the
 * shared stream. Take consumes a record only when its type matches, so a missing record leaves its
 * member null and the next Take looks at the same record again. The order of the calls is
 * therefore the grammar itself. AutoFilterSequence builds its groups and sorts from the same
 * stream, and CustomViewSequence may build an AutoFilterSequence, each starting where the last
 * read stopped.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecordSequence.h"

#include <algorithm>

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

using namespace Records;

// The order of the calls must stay. With 0x0015, 0x0014, 0x0083 in the stream, Header stays null,
// Footer is taken, and 0x0014 then blocks all the later calls.
PageSetupSequence::PageSetupSequence(BiffStream* reader) : BiffRecordSequence(reader) {
  Header = Take<Records::Header>(0x0014);
  Footer = Take<Records::Footer>(0x0015);
  HCenter = Take<Records::HCenter>(0x0083);
  VCenter = Take<Records::VCenter>(0x0084);
  LeftMargin = Take<Records::LeftMargin>(0x0026);
  RightMargin = Take<Records::RightMargin>(0x0027);
  TopMargin = Take<Records::TopMargin>(0x0028);
  BottomMargin = Take<Records::BottomMargin>(0x0029);
  Pls = Take<Records::Pls>(0x004D);
  Setup = Take<Records::Setup>(0x00A1);
}

BackgroundSequence::BackgroundSequence(BiffStream* reader) : BiffRecordSequence(reader) {
  BkHim = Take<Records::BkHim>(0x00E9);
  // Without the leading record, Continue records found here are not part of a background and stay
  // for the caller.
  if (!BkHim) return;
  image = BkHim->imageBlob;
  const size_t want = static_cast<size_t>(BkHim->lcb);
  // A Continue record keeps no bytes of its own, so the image is joined
  // from the stream while the records pass.
  while (PeekRecordType(*Reader) == 0x003C) {
    const Int64 at = Reader->Position();
    BiffRecord raw;
    if (!ReadNextRecord(*Reader, raw)) break;
    // With 100 bytes wanted and 80 held, a Continue record of 50 adds 20. Later ones add nothing
    // but are still consumed; the test also keeps the subtraction from wrapping below zero.
    if (image.size() < want)
      image.insert(image.end(), raw.Data(), raw.Data() + std::min<size_t>(raw.Length, want - image.size()));
    // The same record is read a second time, now as an object, so the stream has to go back to its
    // header first.
    Reader->Seek(at);
    Continues.push_back(ReadNextRecordObject(*Reader));
  }
}

WindowSequence::WindowSequence(BiffStream* reader) : BiffRecordSequence(reader) {
  Window2 = Take<Records::Window2>(0x023E);
  PLV = Take<Records::PLV>(0x088B);
  Scl = Take<Records::Scl>(0x00A0);
  Pane = Take<Records::Pane>(0x0041);
  TakeAll(0x001D, Selections);
}

ProtectionSequence::ProtectionSequence(BiffStream* reader) : BiffRecordSequence(reader) {
  Protect = Take<Records::Protect>(0x0012);
  ScenarioProtect = Take<Records::ScenarioProtect>(0x00DD);
  ObjProtect = Take<Records::ObjProtect>(0x0063);
  Password = Take<Records::Password>(0x0013);
}

SortData12Sequence::SortData12Sequence(BiffStream* reader) : BiffRecordSequence(reader) {
  // Taken as the base class, so the cast holds for whatever record class the factory builds.
  SortData = Take<BiffRecord>(0x0895);
  TakeAll(0x087F, ContinueFrt12s);
}

AutoFilterGroup::AutoFilterGroup(BiffStream* reader) : BiffRecordSequence(reader) {
  if (PeekRecordType(*Reader) == 0x009E) {
    AutoFilter = Take<Records::AutoFilter>(0x009E);
    // Returns here so that 0x087F records are claimed only by the AutoFilter12 form.
    return;
  }
  AutoFilter12 = Take<BiffRecord>(0x087E);
  TakeAll(0x087F, ContinueFrt12s);
}

AutoFilterSequence::AutoFilterSequence(BiffStream* reader) : BiffRecordSequence(reader) {
  AutoFilterInfo = Take<Records::AutoFilterInfo>(0x009D);
  for (UInt16 t = PeekRecordType(*Reader); t == 0x009E || t == 0x087E; t = PeekRecordType(*Reader)) {
    const Int64 at = Reader->Position();
    Groups.push_back(std::make_shared<AutoFilterGroup>(Reader));
    if (Reader->Position() == at) break;  // nothing read: no progress
  }
  // Sorts are read after all groups; a filter record that follows a sort is left for the caller.
  while (PeekRecordType(*Reader) == 0x0895) {
    const Int64 at = Reader->Position();
    Sorts.push_back(std::make_shared<SortData12Sequence>(Reader));
    if (Reader->Position() == at) break;
  }
}

CustomViewSequence::CustomViewSequence(BiffStream* reader) : BiffRecordSequence(reader) {
  UserSViewBegin = Take<Records::UserSViewBegin>(0x01AA);
  TakeAll(0x001D, Selections);
  HorizontalPageBreaks = Take<Records::HorizontalPageBreaks>(0x001B);
  VerticalPageBreaks = Take<Records::VerticalPageBreaks>(0x001A);
  Header = Take<Records::Header>(0x0014);
  Footer = Take<Records::Footer>(0x0015);
  HCenter = Take<Records::HCenter>(0x0083);
  VCenter = Take<Records::VCenter>(0x0084);
  LeftMargin = Take<Records::LeftMargin>(0x0026);
  RightMargin = Take<Records::RightMargin>(0x0027);
  TopMargin = Take<Records::TopMargin>(0x0028);
  BottomMargin = Take<Records::BottomMargin>(0x0029);
  Pls = Take<Records::Pls>(0x004D);
  Setup = Take<Records::Setup>(0x00A1);
  PrintSize = Take<Records::PrintSize>(0x0033);
  HeaderFooter = Take<Records::HeaderFooter>(0x089C);
  // Built only if 0x009D is next, so a view without a filter keeps a null pointer instead of an
  // empty sequence.
  if (PeekRecordType(*Reader) == 0x009D) AutoFilter = std::make_shared<AutoFilterSequence>(Reader);
  // Stays null if an unexpected record stands before the end record; that record is then the next
  // one the caller reads.
  UserSViewEnd = Take<Records::UserSViewEnd>(0x01AB);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
