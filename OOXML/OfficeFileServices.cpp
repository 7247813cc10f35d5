// The services of an opened Office file that need the schema, the flow
// model or the picture cache; the opening itself stays below those layers.
#include "Common/Profiler.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Common/PictureCache.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/Part.h"

namespace kyv {
namespace OOXML {

XML::ParserRootBase* OfficeFileBase::ParseMainDocument() {
  OPC::Part* main = GetMainDocumentPart();
  if (main == nullptr || !main->HasContent()) return nullptr;
  static const OPC::Part::RootFactory factory = [](std::unique_ptr<Filters::Filter> in, StringRef name,
                                                   std::shared_ptr<SlabAllocator> alloc) {
    return std::make_unique<ParserRoot>(std::move(in), name, std::move(alloc));
  };
  Profiler::SectionScope timed(GetRunInformation()->Timer(), Layout::OOXMLParse);
  return main->GetParsedRoot(factory);
}

Layout::ConversionRunInfo* OfficeFileBase::GetRunInformation() {
  if (m_run_info != nullptr) return m_run_info;
  if (!m_own_run_info) m_own_run_info = std::make_shared<Layout::ConversionRunInfo>();
  return m_own_run_info.get();
}

NamedBufferStorage& OfficeFileBase::GetNamedBufferStorage() {
  if (!m_named_buffers) m_named_buffers = std::make_shared<NamedBufferStorage>();
  return *m_named_buffers;
}

}  // namespace OOXML
}  // namespace kyv
