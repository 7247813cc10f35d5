/*
 * Turns the XML of one shape tree into a one-page PDF. The text is completed with namespaces where
 * needed and parsed, its objects are collected under a drawing context, laid out as flow content
 * in a single section, and written out. The context carries the run info, parts, colour map and
 * theme through collecting and layout, so it is filled before either starts.
 */
#include "OOXML/DrawingML/DrawingPage.h"

#include <memory>

#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Conversion/OnePagePDF.h"
#include "OOXML/schema/ParserRoot.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr const char* kSourceFile = "OOXML/DrawingPage";

// A tree written without its namespace declarations (a fragment cut from a
// slide) gets the presentation and drawing ones.
std::string WithNamespaces(std::string_view xml) {
  std::string text(xml);
  const size_t open = text.find('<');
  if (open == std::string::npos) return text;
  size_t start = open;
  // Steps over an XML declaration, processing instruction, comment or doctype, so that the
  // declarations land in the root element's start tag.
  while (start != std::string::npos && start + 1 < text.size() && (text[start + 1] == '?' || text[start + 1] == '!'))
    start = text.find('<', start + 1);
  if (start == std::string::npos) return text;
  const size_t name_end = text.find_first_of(" \t\r\n/>", start);
  if (name_end == std::string::npos) return text;
  const size_t tag_end = text.find('>', start);
  const std::string tag = text.substr(start, tag_end == std::string::npos ? std::string::npos : tag_end - start);
  std::string add;
  // Only the root's own start tag is searched, and a prefix already bound there is left alone,
  // since declaring it twice would make the XML ill-formed.
  if (tag.find("xmlns:p=") == std::string::npos)
    add += " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  if (tag.find("xmlns:a=") == std::string::npos)
    add += " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  if (tag.find("xmlns:r=") == std::string::npos)
    add += " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  // Inserting right behind the element name keeps existing attributes and a self-closing slash
  // intact: in "<p:spTree>" the text goes in at index 9, before the ">".
  text.insert(name_end, add);
  return text;
}

}  // namespace

std::string DrawingMLToPDF(std::string_view sp_tree_xml, const DrawingPageOptions& options) {
  const std::string text = WithNamespaces(sp_tree_xml);
  // The filter is given a pointer into text, which is declared first and so outlives root.
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
                  StringRef("spTree"));
  bool parsed = false;
  try {
    parsed = root.Parse(-1);
  } catch (const OOXMLException&) {
    throw;
  } catch (const Common::Exception& e) {
    // Other library exceptions are rethrown as OOXMLException, so a caller handles one type for
    // parse failures.
    throw OOXMLException(e.GetMessage(), __LINE__, kSourceFile, __func__, "shape tree parses");
  }
  const XML::ParserBranchBase* tree = root.GetDocumentElement();
  if (!parsed || tree == nullptr)
    throw OOXMLException("shape tree parses", __LINE__, kSourceFile, __func__, "The shape tree is not well-formed XML");

  Layout::ConversionRunInfo own_info;
  Layout::ConversionRunInfo& info = options.run_info != nullptr ? *options.run_info : own_info;
  DrawingContext ctx;
  ctx.run_info = &info;
  ctx.parts = &options.parts;
  ctx.SetMasterColorMap();
  if (!options.theme_xml.empty()) ctx.SetTheme(ReadTheme(options.theme_xml));
  const auto objects = CollectShapeTree(*tree, ctx);

  Layout::SimpleFlowDocument flow;
  Layout::SimpleSectionDescription& section = flow.GetDefaultSectionDescription();
  section.SetPageSize(OnePageSide(options.width_pt, 720), OnePageSide(options.height_pt, 540));
  section.SetMargins(0, 0, 0, 0);
  DrawingObjectsToFlow(objects, *flow.GetCurrentSection(), ctx);

  // The context is still in scope here, as the images named by the flow require.
  return OnePageToPDF(flow, info);
}

}  // namespace OOXML
}  // namespace kyv
