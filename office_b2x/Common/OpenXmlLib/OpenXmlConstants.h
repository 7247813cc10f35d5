/*
 * Supplies the fixed strings from which the package code builds relationship files, the content
 * type list and part identifiers. Two groups are generated by macros, one line per constant, and
 * the macros are undefined again at the end of their namespace so that they do not reach including
 * files. Some short names, such as kChart or kTheme, exist both as content type and as
 * relationship type, so a user has to qualify them. The strings go into the output as they stand
 * and consumers compare them literally, so a change of spelling or case changes the file format.
 */
#pragma once

// The package vocabulary: content types, relationship types and namespaces
// written into every package.
namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {

namespace NamespaceConstants {
// Serves both as the namespace of the elements in a relationships file and as the value of the
// xmlns attribute on its root. A content type constant of the same name exists in another
// namespace below.
inline constexpr const char kRelationships[] = "http://schemas.openxmlformats.org/package/2006/relationships";
// Used in the same two ways for the "Types" root of the content type list.
inline constexpr const char kContentTypes[] = "http://schemas.openxmlformats.org/package/2006/content-types";
}  // namespace NamespaceConstants

namespace PackageNameConstants {
// Followed by the part's relationship number, so number 7 gives "rId7".
inline constexpr const char kRelationshipIdPrefix[] = "rId";
// Followed by the position of the external relationship in its container, counted from 1, so the
// first is "extId1". The different prefix keeps these ids apart from the "rId" ids, which are
// numbered independently but can stand in the same relationships file.
inline constexpr const char kExternalIdPrefix[] = "extId";
// The square brackets belong to the entry name, and the entry lies at the root of the package.
inline constexpr const char kContentTypesPart[] = "[Content_Types].xml";
// Joined to the directory of the part that owns the relationships, so each folder with such parts
// gets its own.
inline constexpr const char kRelsDirectory[] = "_rels";
// Appended to the full file name, including the part's own extension: "document.xml" becomes
// "document.xml.rels".
inline constexpr const char kRelsExtension[] = ".rels";
// Value of the TargetMode attribute. Relationships to parts inside the package are written without
// that attribute, which the packaging standard reads as internal.
inline constexpr const char kExternal[] = "External";
}  // namespace PackageNameConstants

namespace ContentTypeConstants {
// Being inline, each constant is one object across the program even though many sources include
// this header. The result is a character array, usable as a C string or appended to a std::string.
#define KYV_OXML_CT(name, value) inline constexpr const char name[] = value;
// The default for the extension "xml". Parts with a more specific type are listed by name in the
// content type list, and that entry takes precedence over the default.
KYV_OXML_CT(kXml, "application/xml")
KYV_OXML_CT(kRelationships, "application/vnd.openxmlformats-package.relationships+xml")
KYV_OXML_CT(kTheme, "application/vnd.openxmlformats-officedocument.theme+xml")
KYV_OXML_CT(kThemeOverride, "application/vnd.openxmlformats-officedocument.themeOverride+xml")
KYV_OXML_CT(kOleObject, "application/vnd.openxmlformats-officedocument.oleObject")
KYV_OXML_CT(kVmlDrawing, "application/vnd.openxmlformats-officedocument.vmlDrawing")
KYV_OXML_CT(kDrawing, "application/vnd.openxmlformats-officedocument.drawing+xml")
KYV_OXML_CT(kChart, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml")
KYV_OXML_CT(kEmf, "image/x-emf")
KYV_OXML_CT(kWmf, "image/x-wmf")
KYV_OXML_CT(kExcel, "application/vnd.ms-excel")
KYV_OXML_CT(kWord, "application/msword")
KYV_OXML_CT(kPowerPoint, "application/vnd.ms-powerpoint")
KYV_OXML_CT(kWordDocument, "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
KYV_OXML_CT(kWordMacroDocument, "application/vnd.ms-word.document.macroEnabled.main+xml")
KYV_OXML_CT(kWordTemplate, "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml")
KYV_OXML_CT(kWordMacroTemplate, "application/vnd.ms-word.template.macroEnabledTemplate.main+xml")
KYV_OXML_CT(kWordStyles, "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml")
KYV_OXML_CT(kWordNumbering, "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml")
KYV_OXML_CT(kWordFont, "application/vnd.openxmlformats-officedocument.wordprocessingml.font+xml")
KYV_OXML_CT(kWordFontTable, "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml")
KYV_OXML_CT(kWordSettings, "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml")
KYV_OXML_CT(kWordComments, "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml")
KYV_OXML_CT(kWordFootnotes, "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml")
KYV_OXML_CT(kWordEndnotes, "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml")
KYV_OXML_CT(kWordHeader, "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml")
KYV_OXML_CT(kWordFooter, "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml")
KYV_OXML_CT(kWordGlossary, "application/vnd.openxmlformats-officedocument.wordprocessingml.document.glossary+xml")
KYV_OXML_CT(kWordKeyMap, "application/vnd.ms-word.keyMapCustomizations+xml")
KYV_OXML_CT(kWordToolbars, "application/vnd.ms-word.attachedToolbars")
KYV_OXML_CT(kVbaProject, "application/vnd.ms-office.vbaProject")
KYV_OXML_CT(kVbaData, "application/vnd.ms-word.vbaData+xml")
KYV_OXML_CT(kWorkbook, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
KYV_OXML_CT(kMacroWorkbook, "application/vnd.ms-excel.sheet.macroEnabled.main+xml")
KYV_OXML_CT(kSheetStyles, "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml")
KYV_OXML_CT(kWorksheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml")
KYV_OXML_CT(kSheetComments, "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml")
KYV_OXML_CT(kChartsheet, "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml")
KYV_OXML_CT(kSharedStrings, "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml")
KYV_OXML_CT(kExternalLink, "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml")
KYV_OXML_CT(kTable, "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml")
KYV_OXML_CT(kPresentation, "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")
KYV_OXML_CT(kMacroPresentation, "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml")
KYV_OXML_CT(kSlide, "application/vnd.openxmlformats-officedocument.presentationml.slide+xml")
KYV_OXML_CT(kSlideMaster, "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml")
KYV_OXML_CT(kNotesMaster, "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml")
KYV_OXML_CT(kHandoutMaster, "application/vnd.openxmlformats-officedocument.presentationml.handoutMaster+xml")
KYV_OXML_CT(kSlideLayout, "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml")
KYV_OXML_CT(kNotesSlide, "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml")
#undef KYV_OXML_CT
}  // namespace ContentTypeConstants

namespace RelationshipTypeConstants {
// Adjacent string literals are joined at compile time, so the last argument has to be a literal
// itself: "chart" gives a type that ends in "/relationships/chart".
#define KYV_OXML_RT_O(name, last) \
  inline constexpr const char name[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" last;
// The same scheme on the Microsoft base, used for the VBA, key map and toolbar parts.
#define KYV_OXML_RT_M(name, last) \
  inline constexpr const char name[] = "http://schemas.microsoft.com/office/2006/relationships/" last;
// Shared by the main parts of text documents, presentations and workbooks. The relationship
// therefore finds the main part, while its content type tells which sort of document it is.
KYV_OXML_RT_O(kOfficeDocument, "officeDocument")
KYV_OXML_RT_O(kChart, "chart")
KYV_OXML_RT_O(kDrawing, "drawing")
KYV_OXML_RT_O(kImage, "image")
KYV_OXML_RT_O(kOleObject, "oleObject")
KYV_OXML_RT_O(kFont, "font")
KYV_OXML_RT_O(kVmlDrawing, "vmlDrawing")
KYV_OXML_RT_O(kTheme, "theme")
KYV_OXML_RT_O(kThemeOverride, "themeOverride")
KYV_OXML_RT_O(kTable, "table")
KYV_OXML_RT_O(kGlossaryDocument, "glossaryDocument")
KYV_OXML_RT_O(kStyles, "styles")
KYV_OXML_RT_O(kNumbering, "numbering")
KYV_OXML_RT_O(kFontTable, "fontTable")
KYV_OXML_RT_O(kSettings, "settings")
KYV_OXML_RT_O(kComments, "comments")
KYV_OXML_RT_O(kFootnotes, "footnotes")
KYV_OXML_RT_O(kEndnotes, "endnotes")
KYV_OXML_RT_O(kHeader, "header")
KYV_OXML_RT_O(kFooter, "footer")
KYV_OXML_RT_O(kHyperlink, "hyperlink")
KYV_OXML_RT_O(kSlideMaster, "slideMaster")
KYV_OXML_RT_O(kNotesMaster, "notesMaster")
KYV_OXML_RT_O(kHandoutMaster, "handoutMaster")
KYV_OXML_RT_O(kSlideLayout, "slideLayout")
KYV_OXML_RT_O(kSlide, "slide")
KYV_OXML_RT_O(kNotesSlide, "notesSlide")
KYV_OXML_RT_O(kWorksheet, "worksheet")
KYV_OXML_RT_O(kChartsheet, "chartsheet")
KYV_OXML_RT_O(kSharedStrings, "sharedStrings")
KYV_OXML_RT_O(kExternalLink, "externalLink")
KYV_OXML_RT_M(kVbaProject, "vbaProject")
KYV_OXML_RT_M(kWordVbaData, "wordVbaData")
KYV_OXML_RT_M(kKeyMapCustomizations, "keyMapCustomizations")
KYV_OXML_RT_M(kAttachedToolbars, "attachedToolbars")
#undef KYV_OXML_RT_O
#undef KYV_OXML_RT_M
}  // namespace RelationshipTypeConstants

}  // namespace OpenXmlLib
}  // namespace b2xtranslator
}  // namespace kyv
