#pragma once
// Hand-made chart substreams for the tests: the records of a chart with
// one chart group, its series and axes, and workbooks that hold such a
// chart as a chart sheet or as an embedded chart object.
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsTestKit.h"

namespace kyv::xls_testing {

inline Bytes BeginRec() { return Rec(0x1033, {}); }
inline Bytes EndRec() { return Rec(0x1034, {}); }

// A series reference: id 0 name, 1 values, 2 categories, 3 bubble sizes;
// rt 1 literal, 2 reference (the given formula tokens).
inline Bytes BraiRec(UInt8 id, UInt8 rt, const Bytes& rgce = {}) {
  Bytes b{id, rt};
  Add16(b, 0);
  Add16(b, 0);
  Add16(b, static_cast<UInt32>(rgce.size()));
  Append(b, rgce);
  return Rec(0x1051, b);
}

// An Area3d token over the 0-based rectangle of the external sheet ixti.
inline Bytes Area3dToken(UInt16 ixti, UInt16 rwFirst, UInt16 rwLast, UInt16 colFirst, UInt16 colLast) {
  Bytes b{0x3B};
  Add16(b, ixti);
  Add16(b, rwFirst);
  Add16(b, rwLast);
  Add16(b, colFirst);
  Add16(b, colLast);
  return b;
}

inline Bytes SeriesTextRec(const std::string& text) {
  Bytes b;
  Add16(b, 0);
  b.push_back(static_cast<UInt8>(text.size()));
  b.push_back(0);
  for (const char ch : text) b.push_back(static_cast<UInt8>(ch));
  return Rec(0x100D, b);
}

inline Bytes ChartRec() {
  Bytes b;
  for (UInt32 v : {0u, 0u, 400u << 16, 300u << 16}) Add32(b, v);
  return Rec(0x1002, b);
}

inline Bytes ShtPropsRec() { return Rec(0x1044, {0x02, 0, 0, 0}); }

inline Bytes ChartFormatRec(UInt16 icrt) {
  Bytes b = Zeros(16);
  Add16(b, 0);
  Add16(b, icrt);
  return Rec(0x1014, b);
}

inline Bytes AxisRec(UInt16 wType) {
  Bytes b;
  Add16(b, wType);
  Append(b, Zeros(16));
  return Rec(0x101D, b);
}

// A Text record: its flags word and rotation.
inline Bytes TextRec(UInt16 flags, UInt16 trot) {
  Bytes b{2, 2};
  Add16(b, 1);
  Add32(b, 0);
  for (int i = 0; i < 4; ++i) Add32(b, 0);
  Add16(b, flags);
  Add16(b, 0);
  Add16(b, 0);
  Add16(b, trot);
  return Rec(0x1025, b);
}

inline Bytes ObjectLinkRec(UInt16 obj, UInt16 var1 = 0, UInt16 var2 = 0) {
  Bytes b;
  Add16(b, obj);
  Add16(b, var1);
  Add16(b, var2);
  return Rec(0x1027, b);
}

// A chart with one group of the given type record and series whose values
// are the given references (an empty reference: a literal name only).
struct ChartSpec {
  Bytes typeRecord;
  std::vector<Bytes> valueRefs;
  std::string title;
  UInt16 titleRotation = 0;
  Bytes extraInChart;      // records just before the chart's End
  Bytes seriesData;        // records after the chart formats (Dimensions...)
  bool withShtProps = true;
  bool chart3d = false;
};

inline Bytes ChartFormats(const ChartSpec& spec) {
  Bytes b = ChartRec();
  Append(b, BeginRec());
  for (size_t i = 0; i < spec.valueRefs.size(); ++i) {
    Bytes series;
    for (int v = 0; v < 6; ++v) Add16(series, v == 2 || v == 3 ? 3 : 1);
    Append(b, Rec(0x1003, series));
    Append(b, BeginRec());
    Append(b, BraiRec(0, 1));
    Append(b, SeriesTextRec("Series " + std::to_string(i + 1)));
    Append(b, BraiRec(1, spec.valueRefs[i].empty() ? 1 : 2, spec.valueRefs[i]));
    Append(b, BraiRec(2, 0));
    Append(b, BraiRec(3, 0));
    Append(b, Rec(0x1045, {0, 0}));
    Append(b, EndRec());
  }
  if (spec.withShtProps) Append(b, ShtPropsRec());
  Append(b, Rec(0x1046, {1, 0}));
  Bytes axisParent = Zeros(18);
  Append(b, Rec(0x1041, axisParent));
  Append(b, BeginRec());
  Append(b, Rec(0x104F, Zeros(20)));
  for (UInt16 t : {0, 1}) {
    Append(b, AxisRec(t));
    Append(b, BeginRec());
    Append(b, EndRec());
  }
  Append(b, ChartFormatRec(0));
  Append(b, BeginRec());
  Append(b, spec.typeRecord);
  if (spec.chart3d) {
    Bytes c3;
    for (UInt32 v : {20u, 15u, 30u, 100u, 100u, 150u, 0x0016u}) Add16(c3, v);
    Append(b, Rec(0x103A, c3));
  }
  Append(b, EndRec());
  Append(b, EndRec());
  if (!spec.title.empty()) {
    Append(b, TextRec(0x0010, spec.titleRotation));
    Append(b, BeginRec());
    Append(b, Rec(0x104F, Zeros(20)));
    Append(b, BraiRec(0, 1));
    Append(b, SeriesTextRec(spec.title));
    Append(b, ObjectLinkRec(1));
    Append(b, EndRec());
  }
  Append(b, spec.extraInChart);
  Append(b, EndRec());
  return b;
}

inline Bytes ChartSubstream(const ChartSpec& spec) {
  Bytes b = BOF(0x0020);
  Append(b, ChartFormats(spec));
  Append(b, spec.seriesData);
  Append(b, EOFRec());
  return b;
}

// Type records of the nine chart-group kinds.
inline Bytes BarRec(UInt16 flags, Int16 overlap = 0, UInt16 gap = 150) {
  Bytes b;
  Add16(b, static_cast<UInt16>(overlap));
  Add16(b, gap);
  Add16(b, flags);
  return Rec(0x1017, b);
}
inline Bytes FlagsRec(UInt16 type, UInt16 flags) {
  Bytes b;
  Add16(b, flags);
  if (type == 0x103E || type == 0x1040) Add16(b, 0);
  return Rec(type, b);
}
inline Bytes PieRec(UInt16 start, UInt16 donut) {
  Bytes b;
  Add16(b, start);
  Add16(b, donut);
  Add16(b, 0);
  return Rec(0x1019, b);
}
inline Bytes ScatterRec(bool bubbles) {
  Bytes b;
  Add16(b, 100);
  Add16(b, 1);
  Add16(b, bubbles ? 1 : 0);
  return Rec(0x101B, b);
}
inline Bytes BopPopRec(UInt8 pst) {
  Bytes b{pst, 1};
  Add16(b, 0);
  Add16(b, 0);
  Add16(b, 0);
  Add16(b, 75);
  Add16(b, 100);
  AddDouble(b, 0);
  Add16(b, 0);
  return Rec(0x1061, b);
}

// Globals for a worksheet "Data" and a chart sheet "Chart", with the
// workbook's own SupBook and one external sheet entry for "Data".
inline Bytes ChartWorkbookGlobals(bool chartSheet) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Data"));
  if (chartSheet) Append(g, BoundSheet("Chart", 2));
  Bytes supbook;
  Add16(supbook, chartSheet ? 2 : 1);
  Add16(supbook, 0x0401);
  Append(g, Rec(0x01AE, supbook));
  Bytes xti;
  Add16(xti, 1);
  Add16(xti, 0);
  Add16(xti, 0);
  Add16(xti, 0);
  Append(g, Rec(0x0017, xti));
  return g;
}

// The cells B1:B3 = 4, 5, 6 and A1:A3 = "x", "y", "z" of the data sheet.
inline Bytes DataSheetCells() {
  Bytes b;
  for (UInt16 r = 0; r < 3; ++r) {
    Append(b, LabelRec(r, 0, std::string(1, static_cast<char>('x' + r))));
    Append(b, NumberRec(r, 1, 4 + r));
  }
  return b;
}

// A workbook whose chart sheet holds the chart.
inline Bytes ChartSheetWorkbook(const ChartSpec& spec, const Bytes& dataCells = DataSheetCells()) {
  Bytes data = BOF(0x0010);
  Append(data, dataCells);
  Append(data, EOFRec());
  return ToCfb(MakeStream(ChartWorkbookGlobals(true), {data, ChartSubstream(spec)}, false));
}

}  // namespace kyv::xls_testing
