/*
 * Opens a package as a presentation, refusing any other type, and serves as the way into its XML
 * parts. A caller walks from one part to another with RelatedPart and gets the element tree of
 * each through PartRoot, which parses with the schema factory below. Both report failure as null,
 * so a walk can be chained without checks between the steps.
 */
#include "OOXML/Presentation/PPTXFile.h"

#include "Common/Options/JSONOptionsBase.h"
#include "Common/SlabAllocator.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

const OPC::Part::RootFactory& SchemaRootFactory() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const OPC::Part::RootFactory factory = [](std::unique_ptr<Filters::Filter> in, StringRef name,
                                                   std::shared_ptr<SlabAllocator> alloc) {
    return std::make_unique<ParserRoot>(std::move(in), name, std::move(alloc));
  };
  return factory;
}

}  // namespace

PPTXFile::PPTXFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options)
    : OfficeFileBase(std::move(source), options) {
  // The base class has already taken the source by now, so its type and package can be asked for
  // here.
  if (FileType() != eOfficePowerPoint || GetPackage() == nullptr)
    throw OOXMLBadOfficeDocException("FileType() == eOfficePowerPoint", __LINE__, "OOXML/PPTXFile.cpp",
                                     "kyv::OOXML::PPTXFile::PPTXFile", "Not a valid pptx file");
}

PPTXFile::~PPTXFile() = default;

std::unique_ptr<Powerpoint2FlowConverter> PPTXFile::CreateConverter(Layout::ConversionRunInfo* run_info,
                                                                    PresentationFontSource font_source) {
  return std::make_unique<Powerpoint2FlowConverter>(*this, GetOptions(), run_info, std::move(font_source));
}

std::shared_ptr<FlowConverterBase> PPTXFile::CreateConverter(Layout::ConversionRunInfo* run_info, Int32 link_back) {
  (void)link_back;
  // The PresentationFontSource argument picks the other overload; an Int32 in its place would make
  // this call itself without end.
  std::shared_ptr<FlowConverterBase> converter = CreateConverter(run_info, PresentationFontSource());
  SetConverter(converter);
  return converter;
}

bool PPTXFile::HasModifyVerifier() {
  // A main part that is missing or does not parse gives null and so answers false, not an
  // exception.
  const XML::ParserBranchBase* presentation = PartRoot(GetMainDocumentPart());
  return presentation != nullptr && presentation->GetLocalName() == StringRef("presentation") &&
         FindChild(presentation, "modifyVerifier") != nullptr;
}

const XML::ParserBranchBase* PPTXFile::PartRoot(OPC::Part* part) { return PartRoot(part, nullptr); }

const XML::ParserBranchBase* PPTXFile::PartRoot(OPC::Part* part, std::string* why) {
  const auto fail = [why](std::string reason) -> const XML::ParserBranchBase* {
    // Written only on failure: after a success `why` keeps its old text, so callers must test the
    // returned pointer.
    if (why) *why = std::move(reason);
    return nullptr;
  };
  if (part == nullptr) return fail("the part is missing");
  if (!part->HasContent()) return fail("the part is empty");
  try {
    XML::ParserRootBase* root = part->GetParsedRoot(SchemaRootFactory());
    const XML::ParserBranchBase* element = root != nullptr ? root->GetDocumentElement() : nullptr;
    return element != nullptr ? element : fail("the part holds no element");
  } catch (const Common::Exception& e) {
    // A part of no bytes at all fails as XML; saying so is plainer. A part
    // refused before parsing is refused again here, for the same reason.
    bool empty = false;
    // If this second read throws too, `empty` stays false and the message of the first exception
    // is reported.
    try {
      std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
      UChar first = 0;
      empty = !stream || Filters::FilterReader(*stream).Read(&first, 1) == 0;
    } catch (const Common::Exception&) {
    }
    return fail(empty ? std::string("the part is empty") : std::string(e.GetMessage()));
  }
}

OPC::Part* PPTXFile::RelatedPart(OPC::Part* source, const char* suffix) {
  OPC::Relationships* rels = source != nullptr ? source->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return nullptr;
  // Only the end of the type is compared: "slideMaster" finds just that kind, while "Master" would
  // also accept a type ending in "notesMaster".
  for (const OPC::Relationships::Rel& rel : rels->FindAll(OPC::Relationships::Query::ByTypeSuffix(StringRef(suffix)))) {
    if (rel.IsExternal()) continue;
    // A relationship whose target yields no part is passed over, and the next match is tried.
    if (OPC::Part* target = rels->GetTargetPart(rel)) return target;
  }
  return nullptr;
}


}  // namespace OOXML
}  // namespace kyv
