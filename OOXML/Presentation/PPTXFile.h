#pragma once
// An opened presentation (.pptx and its kin, or a binary .ppt translated in
// memory): the file the presentation converter reads, and the factory
// through which conversions by file type reach the converter.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/OfficeFileBase.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

class Powerpoint2FlowConverter;

// Font data for a typeface the presentation names but does not embed (or
// whose embedded data does not decode); null when there is none.
using PresentationFontSource =
    std::function<std::shared_ptr<std::vector<UInt8>>(const std::string& typeface, bool bold, bool italic)>;

class PPTXFile : public OfficeFileBase {
public:
  // Opens the source; throws OOXMLBadOfficeDocException "Not a valid pptx
  // file" for anything that is not a presentation. `options` may be null
  // and outlives the file.
  PPTXFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options);
  ~PPTXFile() override;

  // A converter over this file; the file outlives it.
  std::unique_ptr<Powerpoint2FlowConverter> CreateConverter(Layout::ConversionRunInfo* run_info,
                                                            PresentationFontSource font_source = {});
  // The same converter with the configured fonts only, kept as the file's
  // converter; presentations record no link-back.
  std::shared_ptr<FlowConverterBase> CreateConverter(Layout::ConversionRunInfo* run_info, Int32 link_back) override;
  // The presentation is write-protected by a password.
  bool HasModifyVerifier();

  // The document element of a part (parsed once and kept by the part), or
  // null when the part is missing or does not parse.
  static const XML::ParserBranchBase* PartRoot(OPC::Part* part);
  // The same; without a root, `why` receives the reason.
  static const XML::ParserBranchBase* PartRoot(OPC::Part* part, std::string* why);
  // The first part related to `source` by a type ending in `suffix`, or null.
  static OPC::Part* RelatedPart(OPC::Part* source, const char* suffix);
};

}  // namespace OOXML
}  // namespace kyv
