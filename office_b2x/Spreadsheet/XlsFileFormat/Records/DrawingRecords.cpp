#include "office_b2x/Spreadsheet/XlsFileFormat/Records/DrawingRecords.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

MsoDrawing::MsoDrawing(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  AppendContinued(stream, body, rgChildRec);
  Seek(Length);
}

MsoDrawingGroup::MsoDrawingGroup(const BiffRecord& body, BiffStream& stream) : BiffRecord(body) {
  AppendContinued(stream, body, rgChildRec);
  Seek(Length);
}

Obj::Obj(const BiffRecord& body) : BiffRecord(body) {
  // ft 0x15 and cb 0x12 open the common object data.
  if (Length >= 8 && ReadUInt16() == 0x0015 && ReadUInt16() == 0x0012) {
    hasCmo = true;
    ot = ReadUInt16();
    id = ReadUInt16();
  }
  Seek(Length);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
