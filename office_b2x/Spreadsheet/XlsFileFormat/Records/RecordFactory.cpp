/*
 * Turns the raw records of a workbook stream into typed objects, one at a time.
 * ReadNextRecordObject pulls a body from the stream, passes over the future markers and hands the
 * rest to CreateRecord, which switches on the record id. The switch cases, the aliases for
 * body-skipping classes and the FactoryTypes list are all generated from one macro table, so a new
 * row reaches the three together. An id without a case comes back as an UnknownBiffRecord holding
 * its bytes, so an unfamiliar record is not an error.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/RecordFactory.h"

#include <algorithm>

#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CellRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/ChartRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CondFmtRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/DrawingRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FilterRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FormatRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/GlobalRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/PageSetupRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/SimpleRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/WindowRecords.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

namespace Records {

// The byte between v2 and v3 is read and dropped, which puts v3 at offset 5; without that read v3
// would start one byte early.
BlankGraph::BlankGraph(const BiffRecord& body) : BiffRecord(body) {
  v1 = ReadUInt16();
  v2 = ReadUInt16();
  ReadByte();
  v3 = ReadUInt16();
}

// The fields are cut from the one word that grbit also keeps whole. For 0x0241, bit 0 sets
// fNoSaveSup, bits 5 and 6 give grUpdateLinks = 2, and bit 9 makes bits9to15 equal to 1; the other
// flags stay false.
BookBool::BookBool(const BiffRecord& body) : BiffRecord(body) {
  grbit = ReadUInt16();
  fNoSaveSup = grbit & 0x0001;
  bit1 = grbit & 0x0002;
  fHasEnvelope = grbit & 0x0004;
  fEnvelopeVisible = grbit & 0x0008;
  fEnvelopeInitDone = grbit & 0x0010;
  // A two-bit number from 0 to 3, so it is shifted down and masked; a bool test like its
  // neighbours' would merge the three non-zero values.
  grUpdateLinks = static_cast<UInt8>((grbit >> 5) & 0x03);
  bit7 = grbit & 0x0080;
  fHideBorderUnselLists = grbit & 0x0100;
  bits9to15 = static_cast<UInt8>(grbit >> 9);
}

Dimensions::Dimensions(const BiffRecord& body) : BiffRecord(body) {
  rwMic = ReadUInt32();
  rwMac = ReadUInt32();
  colMic = ReadUInt16();
  colMac = ReadUInt16();
  // The closing word is read but not kept. It still counts towards the body's size, so the
  // constructor needs 14 bytes and a body of 12 fails here.
  ReadUInt16();
}

Blank::Blank(const BiffRecord& body) : BiffRecord(body) {
  rw = ReadUInt16();
  col = ReadUInt16();
  ixfe = ReadUInt16();
}

// The base constructor has already moved the cursor past the first six bytes, so these reads take
// offsets 6 and 7. A read added to Blank would shift both.
BoolErr::BoolErr(const BiffRecord& body) : Blank(body) {
  bBoolErr = ReadByte();
  fError = ReadByte() != 0;
}

StartBlock::StartBlock(const BiffRecord& body) : BiffRecord(body) {
  rt = ReadUInt16();
  grbitFrt = ReadUInt16();
  iObjectKind = ReadUInt16();
  iObjectContext = ReadUInt16();
  iObjectInstance1 = ReadUInt16();
  iObjectInstance2 = ReadUInt16();
}

EndBlock::EndBlock(const BiffRecord& body) : BiffRecord(body) {
  rt = ReadUInt16();
  grbitFrt = ReadUInt16();
  iObjectKind = ReadUInt16();
  Seek(Length);
}

FrtWrapper::FrtWrapper(const BiffRecord& body) : BiffRecord(body) {
  Skip(4);
  // The type sits at offset 4, where CreateRecord looks for it too. With fewer than two bytes left
  // wrappedType stays 0.
  if (Remaining() >= 2) wrappedType = ReadUInt16();
  Seek(Length);
}

// Every type the factory knows, with the class that stands for it. X(type,
// class, construction): W builds the class from the body, S passes the
// body over, U is not built yet (charts and drawings, and the records the
// extractors read field by field themselves), F is the wrapper.
#define KYV_XLS_FACTORY_TYPES(X)                                                                                   \
  X(0x0001, BlankGraph, W) X(0x0006, Formula, U) X(0x000A, EOFRecord, S) X(0x000C, CalcCount, S)                   \
  X(0x000D, CalcMode, S) X(0x000E, CalcPrecision, W) X(0x000F, CalcRefMode, S) X(0x0010, CalcDelta, S)             \
  X(0x0011, CalcIter, S) X(0x0012, Protect, W) X(0x0013, Password, W) X(0x0014, Header, W)                         \
  X(0x0015, Footer, W) X(0x0017, ExternSheet, U) X(0x0018, Lbl, U) X(0x0019, WinProtect, W)                        \
  X(0x001A, VerticalPageBreaks, W) X(0x001B, HorizontalPageBreaks, W) X(0x001C, Note, W) X(0x001D, Selection, W)   \
  X(0x0022, Date1904, W) X(0x0023, ExternName, U) X(0x0026, LeftMargin, W) X(0x0027, RightMargin, W)               \
  X(0x0028, TopMargin, W) X(0x0029, BottomMargin, W) X(0x002A, PrintRowCol, S) X(0x002B, PrintGrid, S)             \
  X(0x002F, FilePass, U) X(0x0031, Font, W) X(0x0033, PrintSize, W) X(0x003C, Continue, S)                         \
  X(0x003D, Window1, W) X(0x0040, Backup, W) X(0x0041, Pane, W) X(0x0042, CodePage, W) X(0x004D, Pls, P)           \
  X(0x0050, DCon, S) X(0x0051, DConRef, S) X(0x0052, DConName, S) X(0x0055, DefColWidth, W) X(0x0059, XCT, U)      \
  X(0x005A, CRN, U) X(0x005B, FileSharing, S) X(0x005C, WriteAccess, S) X(0x005D, Obj, W)                          \
  X(0x005E, Uncalced, S) X(0x005F, CalcSaveRecalc, S) X(0x0060, Template, S) X(0x0063, ObjProtect, W)              \
  X(0x007D, ColInfo, W) X(0x0080, Guts, S) X(0x0081, WsBool, W) X(0x0082, GridSet, S) X(0x0083, HCenter, W)        \
  X(0x0084, VCenter, W) X(0x0085, BoundSheet8, W) X(0x0086, WriteProtect, S) X(0x008C, Country, S)                 \
  X(0x008D, HideObj, W) X(0x0090, Sort, S) X(0x0092, Palette, W) X(0x0098, LPr, S) X(0x0099, DxGCol, S)            \
  X(0x009A, FnGroupName, S) X(0x009B, FilterMode, S) X(0x009C, BuiltInFnGroupCount, W)                             \
  X(0x009D, AutoFilterInfo, W) X(0x009E, AutoFilter, W) X(0x00A0, Scl, W) X(0x00A1, Setup, W)                      \
  X(0x00AE, ScenMan, S) X(0x00AF, SCENARIO, S) X(0x00B0, SxView, S) X(0x00B1, Sxvd, S) X(0x00B2, SXVI, S)          \
  X(0x00B4, SxIvd, S) X(0x00B5, SXLI, S) X(0x00B6, SXPI, S) X(0x00B8, DocRoute, S) X(0x00B9, RecipName, S)         \
  X(0x00BD, MulRk, W) X(0x00BE, MulBlank, W) X(0x00C1, Mms, W) X(0x00C5, SXDI, S) X(0x00C6, SXDB, S)               \
  X(0x00CD, SXString, S) X(0x00D0, SXTbl, S) X(0x00D1, SXTBRGIITM, S) X(0x00D2, SxTbpg, S) X(0x00D3, ObProj, S)    \
  X(0x00D5, SXStreamID, S) X(0x00D7, DBCell, S) X(0x00DA, BookBool, W) X(0x00DC, DbOrParamQry, S)                  \
  X(0x00DD, ScenarioProtect, W) X(0x00DE, OleObjectSize, S) X(0x00E0, XF, W) X(0x00E1, InterfaceHdr, W)            \
  X(0x00E2, InterfaceEnd, S) X(0x00E3, SXVS, S) X(0x00E5, MergeCells, W) X(0x00E9, BkHim, W)                       \
  X(0x00EB, MsoDrawingGroup, P) X(0x00EC, MsoDrawing, P) X(0x00ED, MsoDrawingSelection, U) X(0x00F0, SxRule, S)    \
  X(0x00F1, SXEx, S) X(0x00F2, SxFilt, S) X(0x00F5, SxItm, S) X(0x00F6, SxName, S) X(0x00F7, SxSelect, S)          \
  X(0x00F8, SXPair, S) X(0x00F9, SxFmla, S) X(0x00FB, SxFormat, S) X(0x00FD, LabelSst, W) X(0x00FF, ExtSST, S)     \
  X(0x0100, SXVDEx, S) X(0x0103, SXFormula, S) X(0x0122, SXDBEx, S) X(0x013D, RRTabId, W) X(0x0160, UsesELFs, W)   \
  X(0x0161, DSF, W) X(0x01A9, UserBView, S) X(0x01AA, UserSViewBegin, W) X(0x01AB, UserSViewEnd, W)                \
  X(0x01AD, Qsi, S) X(0x01AE, SupBook, U) X(0x01AF, Prot4Rev, W) X(0x01B0, CondFmt, W) X(0x01B1, CF, W)            \
  X(0x01B2, DVal, S) X(0x01B5, DConBin, S) X(0x01B6, TxO, P) X(0x01B7, RefreshAll, W) X(0x01B8, HLink, U)          \
  X(0x01BA, CodeName, W) X(0x01BB, SXFDBType, S) X(0x01BC, Prot4RevPass, W) X(0x01BE, Dv, S)                       \
  X(0x01C0, Excel9File, S) X(0x01C1, RecalcId, S) X(0x0200, Dimensions, W) X(0x0201, Blank, W)                     \
  X(0x0203, Number, W) X(0x0204, Label, W) X(0x0205, BoolErr, W) X(0x0207, XLXLSSTRING, U) X(0x0208, Row, W)       \
  X(0x020B, Index, S) X(0x0221, ARRAY, U) X(0x0225, DefaultRowHeight, W) X(0x0236, Table, S)                       \
  X(0x023E, Window2, W) X(0x027E, RK, W) X(0x0293, Style, W) X(0x041E, Format, W) X(0x04BC, ShrFmla, U)            \
  X(0x0800, HLinkTooltip, S) X(0x0801, WebPub, S) X(0x0802, QsiSXTag, S) X(0x0803, DBQueryExt, S)                  \
  X(0x0804, ExtString, S) X(0x0805, TxtQry, S) X(0x0806, Qsir, S) X(0x0807, Qsif, S) X(0x0809, BOF, U)             \
  X(0x080A, OleDbConn, S) X(0x080B, WOpt, S) X(0x080C, SXViewEx, S) X(0x080D, SXTH, S) X(0x080E, SXPIEx, S)        \
  X(0x080F, SXVDTEx, S) X(0x0810, SXViewEx9, S) X(0x0812, ContinueFrt, S) X(0x0813, RealTimeData, S)               \
  X(0x0850, ChartFrtInfo, S) X(0x0851, FrtWrapper, F) X(0x0852, StartBlock, W) X(0x0853, EndBlock, W)              \
  X(0x0854, StartObject, W) X(0x0855, EndObject, W) X(0x0856, CatLab, S) X(0x0857, YMult, S)                       \
  X(0x0858, SXViewLink, S) X(0x0859, PivotChartBits, S) X(0x085A, FrtFontList, S) X(0x0862, SheetExt, W)           \
  X(0x0863, BookExt, S) X(0x0864, SXAddl, S) X(0x0865, CrErr, S) X(0x0866, HFPicture, U) X(0x0867, FeatHdr, S)     \
  X(0x0868, Feat, S) X(0x086A, DataLabExt, S) X(0x086B, DataLabExtContents, S) X(0x086C, CellWatch, S)             \
  X(0x0871, FeatHdr11, S) X(0x0872, Feature11, W) X(0x0874, DropDownObjIds, S) X(0x0875, ContinueFrt11, S)         \
  X(0x0876, DConn, S) X(0x0877, List12, W) X(0x0878, Feature12, S) X(0x0879, CondFmt12, W) X(0x087A, CF12, W)      \
  X(0x087B, CFEx, W) X(0x087C, XFCRC, S) X(0x087D, XFExt, U) X(0x087E, AutoFilter12, S)                            \
  X(0x087F, ContinueFrt12, S) X(0x0884, MDTInfo, S) X(0x0885, MDXStr, S) X(0x0886, MDXTuple, S)                    \
  X(0x0887, MDXSet, S) X(0x0888, MDXProp, S) X(0x0889, MDXKPI, S) X(0x088A, MDB, S) X(0x088B, PLV, W)              \
  X(0x088C, Compat12, S) X(0x088D, DXF, W) X(0x088E, TableStyles, S) X(0x088F, TableStyle, W)                      \
  X(0x0890, TableStyleElement, S) X(0x0892, StyleExt, S) X(0x0893, NamePublish, S) X(0x0894, NameCmt, S)           \
  X(0x0895, SortData, S) X(0x0896, Theme, P) X(0x0897, GUIDTypeLib, S) X(0x0898, FnGrp12, S)                       \
  X(0x0899, NameFnGrp12, S) X(0x089A, MTRSettings, S) X(0x089B, CompressPictures, S) X(0x089C, HeaderFooter, W)    \
  X(0x089D, CrtLayout12, W) X(0x089E, CrtMlFrt, S) X(0x089F, CrtMlFrtContinue, S) X(0x08A3, ForceFullCalculation, S) \
  X(0x08A4, ShapePropsStream, S) X(0x08A5, TextPropsStream, S) X(0x08A6, RichTextStream, S)                        \
  X(0x08A7, CrtLayout12, W) X(0x1001, Units, S) X(0x1002, Chart, W) X(0x1003, Series, W) X(0x1006, DataFormat, W) \
  X(0x1007, LineFormat, W) X(0x1009, MarkerFormat, W) X(0x100A, AreaFormat, W) X(0x100B, PieFormat, W)             \
  X(0x100C, AttachedLabel, W) X(0x100D, SeriesText, W) X(0x1014, ChartFormat, W) X(0x1015, Legend, W)              \
  X(0x1016, SeriesList, S) X(0x1017, Bar, W) X(0x1018, Line, W) X(0x1019, Pie, W) X(0x101A, Area, W)               \
  X(0x101B, Scatter, W) X(0x101C, CrtLine, S) X(0x101D, Axis, W) X(0x101E, Tick, W) X(0x101F, ValueRange, W)       \
  X(0x1020, CatSerRange, W) X(0x1021, AxisLine, W) X(0x1022, CrtLink, S) X(0x1024, DefaultText, W)                 \
  X(0x1025, Text, W) X(0x1026, FontX, W) X(0x1027, ObjectLink, W) X(0x1032, Frame, W) X(0x1033, Begin, S)          \
  X(0x1034, End, S) X(0x1035, PlotArea, S) X(0x103A, Chart3d, W) X(0x103C, PicF, S) X(0x103D, DropBar, S)          \
  X(0x103E, Radar, W) X(0x103F, Surf, W) X(0x1040, RadarArea, W) X(0x1041, AxisParent, W)                          \
  X(0x1043, LegendException, S) X(0x1044, ShtProps, W) X(0x1045, SerToCrt, W) X(0x1046, AxesUsed, W)               \
  X(0x1048, SBaseRef, S) X(0x104A, SerParent, W) X(0x104B, SerAuxTrend, W) X(0x104E, IFmtRecord, S)                \
  X(0x104F, Pos, W) X(0x1050, AlRuns, W) X(0x1051, BRAI, W) X(0x105B, SerAuxErrBar, S) X(0x105C, ClrtClient, S)    \
  X(0x1057, WinDoc, W) X(0x105D, SerFmt, W) X(0x105F, Chart3DBarShape, W) X(0x1060, Fbi, S) X(0x1061, BopPop, W) X(0x1062, AxcExt, S)   \
  X(0x1063, Dat, S) X(0x1064, PlotGrowth, S) X(0x1065, SIIndex, W) X(0x1066, GelFrame, P)                          \
  X(0x1067, BopPopCustom, S) X(0x1068, Fbi2, S)

// The body-skipping classes, one per type, named after their records.
#define KYV_XLS_PLAIN_CLASS_W(type, name)
// Rows of kinds W, U, P and F expand to nothing here, as they need no alias. A U name is used just
// as text for the FactoryTypes list, so its row can stand in the table before the class is
// written.
#define KYV_XLS_PLAIN_CLASS_U(type, name)
#define KYV_XLS_PLAIN_CLASS_P(type, name)
#define KYV_XLS_PLAIN_CLASS_F(type, name)
// The id is part of the type, so two S records are distinct classes that a cast can tell apart,
// although they share one template.
#define KYV_XLS_PLAIN_CLASS_S(type, name) using name = PlainRecord<type>;
// The kind letter is pasted onto the macro name: X(0x000A, EOFRecord, S) calls
// KYV_XLS_PLAIN_CLASS_S(0x000A, EOFRecord). A new letter needs a macro here and in the
// KYV_XLS_ARM_ family, or the build fails.
#define KYV_XLS_PLAIN_CLASS(type, name, kind) KYV_XLS_PLAIN_CLASS_##kind(type, name)
KYV_XLS_FACTORY_TYPES(KYV_XLS_PLAIN_CLASS)

const std::vector<FactoryType>& FactoryTypes() {
// The kind is made a string and its first character compared, so the Footer row gives {0x0015,
// "Footer", true} and a U row gives false.
#define KYV_XLS_TYPE_ROW(type, name, kind) FactoryType{type, #name, #kind[0] != 'U'},
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Rows keep the table's order, which is not strictly sorted (0x1057 follows 0x105C), and
  // CrtLayout12 stands under two ids, so search by type and assume neither order nor unique names.
  static const std::vector<FactoryType> kTypes = {KYV_XLS_FACTORY_TYPES(KYV_XLS_TYPE_ROW)};
#undef KYV_XLS_TYPE_ROW
  return kTypes;
}

std::unique_ptr<BiffRecord> CreateRecord(BiffStream& stream, const BiffRecord& body) {
  switch (body.Id) {
#define KYV_XLS_ARM_W(type, name) \
  case type:                      \
    return std::make_unique<name>(body);
#define KYV_XLS_ARM_S(type, name) KYV_XLS_ARM_W(type, name)
// P constructors also take the stream, from which they can read on, so a call may move the stream
// past the given body.
#define KYV_XLS_ARM_P(type, name) \
  case type:                      \
    return std::make_unique<name>(body, stream);
#define KYV_XLS_ARM_U(type, name)
// The wrapper's case is written by hand below; a generated one would repeat the label 0x0851 and
// not compile.
#define KYV_XLS_ARM_F(type, name)
#define KYV_XLS_ARM(type, name, kind) KYV_XLS_ARM_##kind(type, name)
    // Row order does not matter to the switch, but an id entered twice among the W, S and P rows
    // is a duplicate label and stops the build.
    KYV_XLS_FACTORY_TYPES(KYV_XLS_ARM)
#undef KYV_XLS_ARM
    case 0x0851: {
      // The wrapped record follows the wrapper's own 4-byte header inside
      // its body; the stream then stands after the wrapper whatever the
      // wrapped record took.
      if (body.Length < 8) return std::make_unique<UnknownBiffRecord>(body);
      // Eight bytes hold the wrapper's four plus the inner type and length, two bytes each with
      // the low byte first, so the length test above keeps these index reads inside the body.
      const UInt8* d = body.Data() + 4;
      const Int32 type = d[0] | (d[1] << 8);
      // The stored length is cut to what the wrapper holds: a 20-byte body with a stored length of
      // 50 gives the inner record 12 bytes. The subtraction cannot wrap, as bodies under 8 have
      // returned already.
      const UInt32 length = std::min<UInt32>(d[2] | (d[3] << 8), body.Length - 8);
      BiffRecord inner(d + 4, length, type, body.Offset + 8);
      // ReadNextRecordObject tests the wrapper's id and not this one, so a wrapped marker can
      // arrive here. It goes back as raw bytes, since this function must return a record and
      // cannot skip to the next.
      if (IsFutureMarker(type)) return std::make_unique<UnknownBiffRecord>(inner);
      // A wrapper inside a wrapper comes round again with a body at least 8 bytes shorter, so the
      // recursion ends.
      return CreateRecord(stream, inner);
    }
    default: break;
  }
  return std::make_unique<UnknownBiffRecord>(body);
}

}  // namespace Records

// Several markers may stand before the next record, hence the loop. The marker test uses the id
// from the stream, before a forced type is applied, so forcing 0x0852 on an ordinary record builds
// a StartBlock.
std::unique_ptr<BiffRecord> ReadNextRecordObject(BiffStream& stream, std::optional<Int32> forcedType) {
  BiffRecord body;
  while (stream.ReadRaw(body)) {
    if (IsFutureMarker(body.Id)) {
      // The forced type holds for the record at the stream's present position; if that is a
      // marker, the record after it is built by its own id.
      forcedType.reset();
      continue;
    }
    if (forcedType) body = BiffRecord(body.Data(), body.Length, *forcedType, body.Offset);
    return Records::CreateRecord(stream, body);
  }
  // CreateRecord returns an object on every path, so null means that ReadRaw gave no further
  // record.
  return nullptr;
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
