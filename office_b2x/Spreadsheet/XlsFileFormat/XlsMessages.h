/*
 * Holds the reader's failure and warning texts as compile-time character arrays, so a message has
 * one definition wherever it is raised. Some are whole sentences, others are pieces to be
 * completed with a number at run time. Being inline, they can be included in several sources
 * without duplicate symbols.
 */
#pragma once

// The binary workbook reader's failure texts, kept verbatim: callers and
// their logs compare them.
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::msg {

// Thrown by the XlsDocument constructor when the compound file has neither a Workbook nor a Book
// stream.
inline constexpr const char kWorkbookStreamNotFound[] = "Workbook stream not found!!";
// XlsDocument throws it for a null storage pointer, before the storage is used.
inline constexpr const char kNullPointer[] = "Null pointer exception!!";
inline constexpr const char kUnsupportedEncryption[] =
    "The file is encrypted with an unsupported encryption type.";
inline constexpr const char kOldBiff[] =
    "Could not convert the file because it was created by an unsupported application (Excel 95 or older).";
inline constexpr const char kWrongPassword[] =
    "The document is encrypted. The correct password has to be provided to open the document.";
// Ends on an open bracket, so the limit and the closing bracket have to be appended.
inline constexpr const char kCellCountPrefix[] =
    "Total cell count has exceeded the maximum allowed cell count (";
inline constexpr const char kFormulaNotValid[] = "Formula is not valid !!";
inline constexpr const char kBeyondEnd[] = "Unable to read beyond the end of the stream.";
inline constexpr const char kRecordParsePrefix[] = "Error parsing BIFF record with id ";
// Goes between the id and the offset, as in "Error parsing BIFF record with id 317 at stream
// offset 2048"; the blanks at its ends keep words and numbers apart.
inline constexpr const char kRecordParseOffset[] = " at stream offset ";
inline constexpr const char kPictureWithoutData[] =
    "A picture without image data was left out of the sheet's drawing.";
inline constexpr const char kAnchorTooShort[] = "A drawing object with a cut cell anchor was left out.";
inline constexpr const char kDrawingUnreadable[] =
    "The sheet's drawing records could not all be read; the shapes read before the fault are kept.";
inline constexpr const char kGroupTooDeep[] = "A shape group nested too deep was left out.";
// The text promises that the cached value survives, so code raising it must still keep that value.
inline constexpr const char kFormulaDropped[] =
    "A formula could not be converted; the cell keeps its cached value.";
inline constexpr const char kVbaProjectIncomplete[] =
    "The VBA project lacks its PROJECT or PROJECTwm stream or cannot be read; the workbook is written without it.";

inline constexpr const char kInvalidChartType[] = "Invalid chart type";
inline constexpr const char kNullPtrAssertion[] = "Null ptr assersion";
// Speaks of the whole chart as dropped, so it does not suit a case where part of it is kept.
inline constexpr const char kChartGrammar[] = "A chart record stands where the chart's grammar wants another; the chart was left out.";
inline constexpr const char kChartCut[] = "A chart substream ends before its last record; the chart was left out.";
inline constexpr const char kChartWithoutProperties[] = "A chart without its sheet properties was left out.";
inline constexpr const char kChartTooDeep[] = "A chart nested too deep in another chart's drawing was left out.";
inline constexpr const char kChartGroupTooDeep[] = "A chart record block nested too deep was left out.";
inline constexpr const char kCommentWithoutNote[] = "A cell comment without its note record was left out.";
inline constexpr const char kChartDropped[] = "A chart whose records could not be read was left out.";

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::msg
