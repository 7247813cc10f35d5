// The objects sequence that a worksheet's drawing records fill, and the
// chart sheet's data that the globals read: drawing records open groups,
// objects keep their record order, and a chart sheet's mapping reaches its
// chart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Spreadsheet/XlsChartKit.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/ChartSheetData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ObjectsSequence.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"
#include "office_b2x/Spreadsheet/XlsTestKit.h"

namespace kyv::xls_testing {
namespace {

namespace X = b2xtranslator::Spreadsheet::XlsFileFormat;
namespace DC = b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer;

DC::ObjData Object(UInt16 ot, UInt16 id) {
  DC::ObjData o;
  o.ot = ot;
  o.id = id;
  return o;
}

TEST(ObjectsSequenceTest, DrawingRecordsOpenGroupsAndObjectsKeepTheirOrder) {
  X::ObjectsSequence seq;
  EXPECT_EQ(seq.LastObject(), nullptr);
  // An object before any drawing record stands in a group without bytes.
  seq.AddObject(Object(25, 1));
  seq.AddDrawing({1, 2});
  seq.AddDrawing({3});
  seq.AddObject(Object(5, 2));
  seq.AddObject(Object(1, 3));
  ASSERT_EQ(seq.DrawingsGroups.size(), 3u);
  EXPECT_TRUE(seq.DrawingsGroups[0].MsoDrawing.empty());
  EXPECT_EQ(seq.DrawingsGroups[0].ObjectGroups.size(), 1u);
  EXPECT_TRUE(seq.DrawingsGroups[1].ObjectGroups.empty());
  EXPECT_EQ(seq.DrawingsGroups[2].ObjectGroups.size(), 2u);
  EXPECT_EQ(seq.JoinedDrawing(), (std::vector<UInt8>{1, 2, 3}));
  std::vector<UInt16> ids;
  for (const DC::ObjData* o : seq.Objects()) ids.push_back(o->id);
  EXPECT_EQ(ids, (std::vector<UInt16>{1, 2, 3}));
  ASSERT_NE(seq.LastObject(), nullptr);
  EXPECT_EQ(seq.LastObject()->id, 3);
  // A new group without objects yet: the last object is still the one
  // read last.
  seq.AddDrawing({4});
  ASSERT_NE(seq.LastObject(), nullptr);
  EXPECT_EQ(seq.LastObject()->id, 3);
}

// An Obj record of the given type and id: its common data and its end.
Bytes ObjRec(UInt16 ot, UInt16 id) {
  Bytes b;
  Add16(b, 0x15);
  Add16(b, 0x12);
  Add16(b, ot);
  Add16(b, id);
  Add16(b, 0x6011);
  Append(b, Zeros(12));
  Add16(b, 0);
  Add16(b, 0);
  return Rec(0x005D, b);
}

TEST(ObjectsSequenceTest, TheWorksheetExtractorFillsItFromTheDrawingRecords) {
  Bytes globals = GlobalsHead();
  Append(globals, BoundSheet("S"));
  Bytes sheet = NumberRec(0, 0, 1);
  Append(sheet, Rec(0x00EC, {1, 2, 3}));
  Append(sheet, ObjRec(25, 7));
  Append(sheet, Rec(0x00EC, {4}));
  Append(sheet, Rec(0x003C, {5, 6}));  // the drawing goes on
  Append(sheet, ObjRec(1, 8));
  const Bytes file = ToCfb(MakeStream(globals, {sheet}));
  b2x_streamreader source(file);
  b2xtranslator::StructuredStorage::Reader::StructuredStorageReader reader(source);
  X::XlsDocument doc(&reader, 1000000, UString());
  ASSERT_EQ(doc.workBookData()->sheets.size(), 1u);
  const std::shared_ptr<X::ObjectsSequence>& seq = doc.workBookData()->sheets[0]->objectsSequence;
  ASSERT_TRUE(seq);
  ASSERT_EQ(seq->DrawingsGroups.size(), 2u);
  EXPECT_EQ(seq->DrawingsGroups[0].MsoDrawing, (std::vector<UInt8>{1, 2, 3}));
  ASSERT_EQ(seq->DrawingsGroups[0].ObjectGroups.size(), 1u);
  EXPECT_EQ(seq->DrawingsGroups[0].ObjectGroups[0].id, 7);
  EXPECT_EQ(seq->DrawingsGroups[1].MsoDrawing, (std::vector<UInt8>{4, 5, 6}));
  ASSERT_EQ(seq->DrawingsGroups[1].ObjectGroups.size(), 1u);
  EXPECT_EQ(seq->DrawingsGroups[1].ObjectGroups[0].ot, 1);
  EXPECT_FALSE(doc.workBookData()->sheets[0]->chartSheetData);
}

// Counts the charts a mapping is applied to.
class ChartCount : public b2xtranslator::CommonTranslatorLib::IMapping<X::ChartSheetSequence*> {
public:
  void Apply(X::ChartSheetSequence* chart) override {
    if (chart != nullptr) ++charts;
  }
  int charts = 0;
};
class OtherMapping : public b2xtranslator::CommonTranslatorLib::IMapping<DC::WorkSheetData*> {
public:
  void Apply(DC::WorkSheetData*) override { ++applied; }
  int applied = 0;
};

TEST(ObjectsSequenceTest, AChartSheetsDataTakesItsChartToAChartMappingOnly) {
  ChartSpec spec;
  spec.typeRecord = BarRec(0);
  spec.valueRefs = {Area3dToken(0, 0, 2, 1, 1)};
  const Bytes file = ChartSheetWorkbook(spec);
  b2x_streamreader source(file);
  b2xtranslator::StructuredStorage::Reader::StructuredStorageReader reader(source);
  X::XlsDocument doc(&reader, 1000000, UString());
  const auto& sheets = doc.workBookData()->sheets;
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_FALSE(sheets[0]->chartSheetData);
  ASSERT_TRUE(sheets[1]->chartSheetData);
  ASSERT_TRUE(sheets[1]->chartSheetData->chartSheetSequence);
  ChartCount charts;
  OtherMapping other;
  sheets[1]->chartSheetData->AcceptMapping(&charts);
  sheets[1]->chartSheetData->AcceptMapping(&other);
  EXPECT_EQ(charts.charts, 1);
  EXPECT_EQ(other.applied, 0);
  // A chart sheet whose chart did not read gives its mapping nothing.
  X::ChartSheetData empty;
  empty.AcceptMapping(&charts);
  EXPECT_EQ(charts.charts, 1);
}

}  // namespace
}  // namespace kyv::xls_testing
