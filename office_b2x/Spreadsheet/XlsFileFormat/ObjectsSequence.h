#pragma once
// A sheet's drawing records as the worksheet extractor meets them: each
// MsoDrawing (its Continue records joined) opens a group, and the objects
// whose records follow it, up to the next MsoDrawing, are the group's.
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

// One MsoDrawing and the object groups after it: an Obj with the text of
// the TxO that follows it, or an embedded chart, which belongs to the chart
// object before it.
class DrawingsGroup {
public:
  std::vector<UInt8> MsoDrawing;  // the OfficeArt bytes
  std::vector<DataContainer::ObjData> ObjectGroups;
};

class ObjectsSequence : public CommonTranslatorLib::IVisitable {
public:
  std::vector<DrawingsGroup> DrawingsGroups;

  // A drawing record: a new group.
  void AddDrawing(const std::vector<UInt8>& bytes);
  // An object: in the current group (a group without drawing bytes when
  // no drawing record came before it).
  void AddObject(DataContainer::ObjData object);
  // The object read last, which a TxO or an embedded chart after it
  // belongs to; null before the first.
  DataContainer::ObjData* LastObject();

  // The groups' drawing bytes joined: together they hold the sheet's one
  // OfficeArt drawing container.
  std::vector<UInt8> JoinedDrawing() const;
  // Every object in record order, the order of the drawing's shapes with
  // client data.
  std::vector<const DataContainer::ObjData*> Objects() const;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
