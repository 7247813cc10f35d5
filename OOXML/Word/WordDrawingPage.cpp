// WordDrawingToPDF: one Word drawing in a document of its own, converted by
// the Word converter, so that tests and fuzzing reach the drawing code as a
// document does.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/DrawingML/DrawingPage.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr const char* kSourceFile = "OOXML/WordDrawingPage";
// Relationship types below are this prefix plus a last word: "officeDocument" for the main part,
// "image" for the parts in options.
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The namespaces a drawing fragment may use without declaring them.
constexpr char kNamespaces[] =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
    " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// Turns points into twips, 20 to the point, so 720 gives 14400. A NaN, infinite, zero or negative
// size is replaced by the fallback first, because std::clamp lets NaN through and std::llround has
// no defined result for it. The clamp then keeps the result between 20 and 288000.
Int64 Twips(double points, double fallback) {
  const double v = std::isfinite(points) && points > 0 ? points : fallback;
  return static_cast<Int64>(std::llround(std::clamp(v, 1.0, 14400.0) * 20));
}

}  // namespace

std::string WordDrawingToPDF(std::string_view xml, const DrawingPageOptions& options) {
  // A run as it stands; a drawing element goes into a run of its own.
  std::string body(xml);
  // An XML declaration is legal only at the very start of a document, and this text ends up inside
  // w:p. One without its closing "?>" takes the rest of the text with it.
  if (const size_t xml_decl = body.find("<?xml"); xml_decl != std::string::npos) {
    const size_t end = body.find("?>", xml_decl);
    body.erase(xml_decl, end == std::string::npos ? std::string::npos : end + 2 - xml_decl);
  }
  // The character after "<w:r" is checked too, so that "<w:rPr>" is not taken for a run. Empty or
  // blank text counts as no run and is wrapped, which leaves a run with no content.
  const size_t first = body.find_first_not_of(" \t\r\n");
  const bool is_run = first != std::string::npos && body.compare(first, 4, "<w:r") == 0 &&
                      (body.size() > first + 4 && (body[first + 4] == '>' || body[first + 4] == ' '));
  if (!is_run) body = "<w:r>" + body + "</w:r>";
  const Int64 width = Twips(options.width_pt, 720), height = Twips(options.height_pt, 540);
  // The indexes run left, top, right, bottom; a negative margin becomes 0.
  const auto margin = [&options](int i) { return std::to_string(std::clamp(options.margins_twips[i], 0, 0x7FFFFFF)); };
  const std::string document = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document") + kNamespaces +
                               "><w:body><w:p>" + body + "</w:p><w:sectPr><w:pgSz w:w=\"" + std::to_string(width) +
                               "\" w:h=\"" + std::to_string(height) + "\"/><w:pgMar w:left=\"" + margin(0) +
                               "\" w:top=\"" + margin(1) + "\" w:right=\"" + margin(2) + "\" w:bottom=\"" + margin(3) +
                               "\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

  OPC::Package package;
  OPC::Part* main = package.GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "officeDocument", "word/document.xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", 1);
  main->SetBytes(document.data(), document.size());
  Int32 n = 0;
  // The ids come from the caller and are what r:embed or r:id in the fragment refers to, so they
  // become the relationship ids unchanged. Part names come from the counter instead, part1.bin,
  // part2.bin and so on, and do not depend on the characters in an id.
  for (const auto& [id, bytes] : options.parts) {
    const std::string name = "/word/media/part" + std::to_string(++n) + ".bin";
    OPC::Part* part = package.AddPart(StringRef(name), StringRef("application/octet-stream"), 1);
    part->SetBytes(bytes.data(), bytes.size());
    main->GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRel) + "image"), StringRef(id));
  }
  Filters::MemoryFilter sink(4096, false);
  {
    // The inner block ends the writer's life before the sink's buffer and size are read.
    Filters::FilterWriter w(sink);
    package.Save(w);
  }

  PDF::PDFDoc doc;
  const OfficeToPDFResult result = ConvertWordToPDF(sink.GetBuffer(), sink.GetWrittenSize(), doc);
  // Warnings are passed on before the result is checked, so the caller has them even when the
  // exception follows.
  if (options.run_info != nullptr)
    for (const std::string& w : result.warnings) options.run_info->AddWarning(w);
  if (!result.ok)
    throw OOXMLException(("The drawing could not be converted: " + result.error).c_str(), __LINE__, kSourceFile,
                         __func__, "result.ok");
  // Pages past the first (a drawing taller than its page) are dropped.
  while (doc.GetPageCount() > 1) doc.PageRemove(doc.PageFind(doc.GetPageCount()));
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  // The bytes are copied while doc is still alive, and with an explicit size, since PDF data can
  // contain zero bytes.
  return std::string(buffer, size);
}

}  // namespace OOXML
}  // namespace kyv
