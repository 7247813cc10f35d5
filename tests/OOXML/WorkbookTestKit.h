/*
 * Builds a complete .xlsx package in memory and returns its bytes, so that a converter can be run
 * without a file on disk. MakeWorkbook creates the workbook part first, hangs the sheets and the
 * optional styles, theme and shared strings on its relationships, and writes the workbook's own
 * XML after them, because the sheet list needs the relationship ids handed out on the way. Texts
 * from the caller are pasted into the markup unescaped, so they must already be valid XML.
 */
#pragma once
// Small workbooks built in memory for the workbook converter's tests: one
// package with the given sheets, styles and shared strings.
#include <string>
#include <utility>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

namespace kyv {
namespace OOXML {
namespace workbookkit {

inline constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct SheetSpec {
  SheetSpec(std::string n, std::string b, std::string s = "", std::string i = "")
      : name(std::move(n)), body(std::move(b)), state(std::move(s)), image(std::move(i)) {}
  std::string name;
  std::string body;   // the worksheet element's children
  std::string state;  // "" or "hidden"
  std::string image;  // bytes of a picture the sheet reaches as "rIdImg"
};

inline std::string Worksheet(const std::string& body) {
  return std::string("<worksheet xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\">" + body + "</worksheet>";
}

// The bytes of an .xlsx package.
inline std::string MakeWorkbook(const std::vector<SheetSpec>& sheets, const std::string& styles = "",
                                const std::string& shared_strings = "", const std::string& workbook_before = "",
                                const std::string& workbook_after = "", const std::string& theme = "") {
  OPC::Package p;
  std::string wb_id;
  OPC::Part* wb = p.GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/officeDocument", "xl/workbook.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", 1, &wb_id);
  std::string sheet_list;
  // Part names and sheet ids count from 1: sheets[0] becomes worksheets/sheet1.xml with sheetId 1,
  // and its picture, if it has one, image1.png.
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string id;
    OPC::Part* part = wb->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "/worksheet", "worksheets/sheet" + std::to_string(i + 1) + ".xml",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", 1, &id);
    const std::string xml = Worksheet(sheets[i].body);
    part->SetBytes(xml.data(), xml.size());
    if (!sheets[i].image.empty()) {
      OPC::Part* image = p.AddPart("/xl/media/image" + std::to_string(i + 1) + ".png", "image/png", 1);
      image->SetBytes(sheets[i].image.data(), sheets[i].image.size());
      // The id is fixed instead of generated, so that a sheet body can refer to the picture before
      // the package exists.
      part->GetRelationships()->AddRelationshipTo(*image, std::string(kRel) + "/image", "rIdImg");
    }
    // An empty state leaves the attribute out instead of writing it with no value.
    sheet_list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"" +
                  (sheets[i].state.empty() ? std::string() : " state=\"" + sheets[i].state + "\"") + "/>";
  }
  // Empty text means that the part and its relationship are not created, not that an empty part is
  // written; theme and shared strings follow the same rule.
  if (!styles.empty()) {
    OPC::Part* part = wb->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "/styles", "styles.xml",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml", 1);
    const std::string xml = std::string("<styleSheet xmlns=\"") + kMain + "\">" + styles + "</styleSheet>";
    part->SetBytes(xml.data(), xml.size());
  }
  if (!theme.empty()) {
    OPC::Part* part = wb->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "/theme", "theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml", 1);
    // The theme is stored as given, so it has to bring its own root element and namespace, whereas
    // styles and shared strings get theirs here.
    part->SetBytes(theme.data(), theme.size());
  }
  if (!shared_strings.empty()) {
    OPC::Part* part = wb->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "/sharedStrings", "sharedStrings.xml",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml", 1);
    const std::string xml = std::string("<sst xmlns=\"") + kMain + "\">" + shared_strings + "</sst>";
    part->SetBytes(xml.data(), xml.size());
  }
  const std::string xml = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\">" + workbook_before +
                          "<sheets>" + sheet_list + "</sheets>" + workbook_after + "</workbook>";
  wb->SetBytes(xml.data(), xml.size());
  Filters::MemoryFilter sink(4096, false);
  {
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  // The length is passed because zip data can contain zero bytes, at which a plain C string would
  // end.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

}  // namespace workbookkit
}  // namespace OOXML
}  // namespace kyv
