/*
 * Builds a small word-processing package in memory from fixed XML texts and hands out its bytes.
 * One helper per part returns the markup; MakePackage creates the parts, links them by
 * relationships and saves the package to a memory filter. The result is built at the first request
 * and shared from then on. Relationship types, part names and content types have to agree with
 * what DocxFile looks up.
 */
#include "OOXML/Word/BlankDocument.h"

#include <mutex>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

namespace kyv {
namespace OOXML {

namespace {

// The short type name is appended directly, so the closing slash is needed; DocxFile finds parts
// by that slash and the name after it.
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Goes into the root tag of each WordprocessingML part here; without it the w: prefix would be
// undeclared and the XML not well-formed.
constexpr char kW[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr char kWordType[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// The declaration says UTF-8, so the body has to be UTF-8 text with a single root element.
std::string Xml(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + body; }

// Lengths are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches, and margins of 1440
// leave a text width of 9360, or 6.5 inches. The body's sectPr has to stay its last child, since
// it describes the final section.
std::string Document() {
  return Xml(std::string("<w:document ") + kW +
             "><w:body><w:p/><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
             "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" "
             "w:footer=\"708\" w:gutter=\"0\"/><w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/>"
             "</w:sectPr></w:body></w:document>");
}

// The root name is used in both the opening and the closing tag. Font size is in half-points, so
// 24 means 12 points; spacing after is in twips, so 160 means 8 points; an automatic line value is
// in 240ths of a line, so 278 is about 1.16 lines. The default fonts are theme references and
// resolve through the minor fonts in Theme().
std::string Styles(const char* root) {
  return Xml(std::string("<w:") + root + " " + kW +
             "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" "
             "w:eastAsiaTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\" w:cstheme=\"minorBidi\"/>"
             "<w:kern w:val=\"2\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>"
             "<w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault>"
             "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"278\" w:lineRule=\"auto\"/></w:pPr>"
             "</w:pPrDefault></w:docDefaults>"
             "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
             "<w:qFormat/></w:style>"
             "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
             "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/>"
             "<w:unhideWhenUsed/></w:style>"
             "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
             "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" "
             "w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
             "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"
             "</w:style>"
             "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
             "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style></w:" +
             root + ">");
}

// A default tab stop of 720 twips is half an inch. Compatibility mode 15 asks for the layout rules
// of Word 2013 and later.
std::string Settings() {
  return Xml(std::string("<w:settings ") + kW +
             "><w:zoom w:percent=\"100\"/><w:defaultTabStop w:val=\"720\"/><w:characterSpacingControl "
             "w:val=\"doNotCompress\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" "
             "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat></w:settings>");
}

// Calibri and Calibri Light are also the Latin typefaces named in Theme(), so a change of typeface
// has to be made in both places.
std::string FontTable() {
  return Xml(std::string("<w:fonts ") + kW +
             "><w:font w:name=\"Calibri\"><w:panose1 w:val=\"020F0502020204030204\"/><w:charset w:val=\"00\"/>"
             "<w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/></w:font>"
             "<w:font w:name=\"Times New Roman\"><w:panose1 w:val=\"02020603050405020304\"/>"
             "<w:charset w:val=\"00\"/><w:family w:val=\"roman\"/><w:pitch w:val=\"variable\"/></w:font>"
             "<w:font w:name=\"Calibri Light\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/>"
             "<w:pitch w:val=\"variable\"/></w:font></w:fonts>");
}

std::string WebSettings() {
  return Xml(std::string("<w:webSettings ") + kW + "><w:optimizeForBrowser/><w:allowPNG/></w:webSettings>");
}

// The format scheme lists carry three entries each, the least the DrawingML schema allows, so none
// may be removed. The phClr colour stands for the colour of whatever refers to the style. Line
// widths are in EMU, 12700 to the point: 6350, 12700 and 19050 are 0.5, 1 and 1.5 points.
std::string Theme() {
  return Xml(
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
      "<a:themeElements><a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
      "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"44546A\"/></a:dk2>"
      "<a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2><a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>"
      "<a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2><a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3>"
      "<a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4><a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5>"
      "<a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6><a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink>"
      "<a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink></a:clrScheme>"
      "<a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/>"
      "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/>"
      "<a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
      "<a:fmtScheme name=\"Office\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
      "</a:fillStyleLst><a:lnStyleLst><a:ln w=\"6350\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
      "<a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln w=\"19050\">"
      "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst>"
      "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle>"
      "<a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/>"
      "</a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/>"
      "</a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>");
}

// Nine parts are created here; the content type list and the relationship parts of the package and
// of the main document bring the archive to twelve.
std::string MakePackage() {
  OPC::Package p;
  OPC::Relationships* root = p.GetRelationships();
  OPC::Part* main = root->CreateRelatedPart(std::string(kRel) + "officeDocument", "word/document.xml",
                                            std::string(kWordType) + "document.main+xml", 1);
  const auto set = [](OPC::Part* part, const std::string& text) { part->SetBytes(text.data(), text.size()); };
  set(main, Document());
  // These parts hang from the main document and not from the package, because
  // DocxFile::GetRelatedPartRoot searches the relationships of the part it is given, which for
  // styles and settings is the main document.
  const auto related = [&](const char* type, const char* name, const std::string& content_type, const std::string& text) {
    set(main->GetRelationships()->CreateRelatedPart(std::string(kRel) + type, name, content_type, 1), text);
  };
  related("styles", "word/styles.xml", std::string(kWordType) + "styles+xml", Styles("styles"));
  // The same style sheet again under a second relationship type and content type; a change in
  // Styles() reaches both.
  related("stylesWithEffects", "word/stylesWithEffects.xml", "application/vnd.ms-word.stylesWithEffects+xml",
          Styles("styles"));
  related("settings", "word/settings.xml", std::string(kWordType) + "settings+xml", Settings());
  related("webSettings", "word/webSettings.xml", std::string(kWordType) + "webSettings+xml", WebSettings());
  related("fontTable", "word/fontTable.xml", std::string(kWordType) + "fontTable+xml", FontTable());
  related("theme", "word/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml", Theme());
  set(root->CreateRelatedPart("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                              "docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml", 1),
      Xml("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title></dc:title></cp:coreProperties>"));
  set(root->CreateRelatedPart(std::string(kRel) + "extended-properties", "docProps/app.xml",
                              "application/vnd.openxmlformats-officedocument.extended-properties+xml", 1),
      Xml("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
          "<Template>Normal.dotm</Template><Pages>1</Pages></Properties>"));
  Filters::MemoryFilter sink(16384, false);
  {
    // The scope ends the writer before the sink's buffer and size are read below.
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

}  // namespace

const std::string& BlankDocumentPackage() {
  // A function-local static is initialised once even when threads arrive together, and the
  // reference stays valid until the program ends. If building throws, the next call tries again.
  static const std::string bytes = MakePackage();
  return bytes;
}

}  // namespace OOXML
}  // namespace kyv
