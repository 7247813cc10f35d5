/*
 * Opens a presentation package, makes its slide converter and gives static helpers for reaching
 * parts. The constructor rejects any other file type. RelatedPart finds a part through
 * relationships and PartRoot yields its parsed document element; both report a missing part as
 * null.
 */
#include "OOXML/PPTXFile.h"

#include "Common/Options/JSONOptionsBase.h"
#include "Common/SlabAllocator.h"
#include "Filters/Filter.h"
#include "OOXML/DrawingMLShapes.h"
#include "OOXML/OOXMLBadOfficeDocException.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Powerpoint2FlowConverter.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

// One factory shared by all calls, built on first use. It makes GetParsedRoot parse a part with
// the schema's ParserRoot.
const OPC::Part::RootFactory& SchemaRootFactory() {
  static const OPC::Part::RootFactory factory = [](std::unique_ptr<Filters::Filter> in, StringRef name,
                                                   std::shared_ptr<SlabAllocator> alloc) {
    return std::make_unique<ParserRoot>(std::move(in), name, std::move(alloc));
  };
  return factory;
}

}  // namespace

PPTXFile::PPTXFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options)
    : OfficeFileBase(std::move(source), options) {
  // The base class has opened the source by now. A missing package is rejected with the same
  // exception as a wrong type.
  if (FileType() != eOfficePowerPoint || GetPackage() == nullptr)
    throw OOXMLBadOfficeDocException("FileType() == eOfficePowerPoint", __LINE__, "OOXML/PPTXFile.cpp",
                                     "kyv::OOXML::PPTXFile::PPTXFile", "Not a valid pptx file");
}

PPTXFile::~PPTXFile() = default;

std::unique_ptr<Powerpoint2FlowConverter> PPTXFile::CreateConverter(Layout::ConversionRunInfo* run_info,
                                                                    PresentationFontSource font_source) {
  return std::make_unique<Powerpoint2FlowConverter>(*this, GetOptions(), run_info, std::move(font_source));
}

// Uses the overload above with a default font source, and also registers the converter through
// SetConverter, which that overload does not do.
std::shared_ptr<FlowConverterBase> PPTXFile::CreateConverter(Layout::ConversionRunInfo* run_info, Int32 link_back) {
  (void)link_back;
  std::shared_ptr<FlowConverterBase> converter = CreateConverter(run_info, PresentationFontSource());
  SetConverter(converter);
  return converter;
}

// True when the main part's root is a presentation element with a modifyVerifier child; a main
// part that cannot be parsed gives false.
bool PPTXFile::HasModifyVerifier() {
  const XML::ParserBranchBase* presentation = PartRoot(GetMainDocumentPart());
  return presentation != nullptr && presentation->GetLocalName() == StringRef("presentation") &&
         FindChild(presentation, "modifyVerifier") != nullptr;
}

const XML::ParserBranchBase* PPTXFile::PartRoot(OPC::Part* part) {
  if (part == nullptr || !part->HasContent()) return nullptr;
  try {
    XML::ParserRootBase* root = part->GetParsedRoot(SchemaRootFactory());
    return root != nullptr ? root->GetDocumentElement() : nullptr;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

OPC::Part* PPTXFile::RelatedPart(OPC::Part* source, const char* suffix) {
  OPC::Relationships* rels = source != nullptr ? source->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return nullptr;
  for (const OPC::Relationships::Rel& rel : rels->FindAll(OPC::Relationships::Query::ByTypeSuffix(StringRef(suffix)))) {
    // An external target is no part of the package, so the search goes on to the next match.
    if (rel.IsExternal()) continue;
    if (OPC::Part* target = rels->GetTargetPart(rel)) return target;
  }
  return nullptr;
}


}  // namespace OOXML
}  // namespace kyv
