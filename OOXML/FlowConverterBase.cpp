#include "OOXML/FlowConverterBase.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/OOXMLException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/PackageServices.h"
#include "OOXML/Options/OfficeToPDFOptions.h"

namespace kyv {
namespace OOXML {

namespace FlowDocToWord {

Linkback::Linkback(Layout::SimpleFlowDocument* document, bool enabled) : m_document(document), m_enabled(enabled) {
  if (m_enabled && m_document != nullptr) m_document->AddResourceListener(this);
}

Linkback::~Linkback() {
  if (m_enabled && m_document != nullptr) m_document->RemoveResourceListener(this);
}

void Linkback::OnElementRemoved(Layout::iContentElement* element) {
  auto it = m_originals.find(element);
  if (it != m_originals.end()) {
    auto copies = m_copies.find(it->second);
    if (copies != m_copies.end()) {
      std::vector<const Layout::iContentElement*>& list = copies->second;
      list.erase(std::remove(list.begin(), list.end(), element), list.end());
      if (list.empty()) m_copies.erase(copies);
    }
    m_originals.erase(it);
  }
  auto copies = m_copies.find(element);
  if (copies != m_copies.end()) {
    for (const Layout::iContentElement* copy : copies->second) m_originals.erase(copy);
    m_copies.erase(copies);
  }
}

void Linkback::OnElementCopied(const Layout::iContentElement* source, Layout::iContentElement* copy) {
  if (copy == nullptr || source == nullptr || copy == source) return;
  OnElementRemoved(copy);  // a reused address starts afresh
  const Layout::iContentElement* original = GetOriginal(source);
  m_originals[copy] = original;
  m_copies[original].push_back(copy);
}

const Layout::iContentElement* Linkback::GetOriginal(const Layout::iContentElement* element) const {
  auto it = m_originals.find(element);
  return it != m_originals.end() ? it->second : element;
}

}  // namespace FlowDocToWord

FlowConverterBase::FlowConverterBase(const OfficeToPDFOptions* options, Layout::ConversionRunInfo* run_info,
                                     Int32 mode)
    : m_options(options), m_run_info(run_info), m_conversion_mode(mode) {
  if (m_options != nullptr) {
    m_display_change_tracking = m_options->GetDisplayChangeTracking();
    m_display_hidden_text = m_options->GetBool("DisplayHiddenText", false);
    m_display_hidden_cells = m_options->GetBool("DisplayHiddenCells", false);
    m_display_comments = m_options->GetDisplayComments();
    m_display_speaker_notes = m_options->GetDisplaySpeakerNotes();
    const double update = m_options->GetNumber("UpdateDynamicFields", 0);
    m_update_dynamic_fields = std::isfinite(update) ? std::trunc(std::clamp(update, -2147483648.0, 2147483647.0)) : 0;
    m_animation_mode = m_options->GetAnimationMode();
  }
  m_pagination = std::make_unique<Layout::PaginationDescription>();
  m_flowdoc = std::make_unique<Layout::SimpleFlowDocument>();
  m_linkback = std::make_unique<FlowDocToWord::Linkback>(m_flowdoc.get(), mode != 0);
}

FlowConverterBase::~FlowConverterBase() {
  m_linkback.reset();
  m_flowdoc.reset();
  m_pagination.reset();
}

Layout::SimpleFlowDocument* FlowConverterBase::GetRawFlowDoc() {
  if (!m_flowdoc)
    throw OOXMLException("m_flowdoc.get()", __LINE__, "FlowConverterBase",
                         "kyv::OOXML::FlowConverterBase::GetRawFlowDoc", "m_flowdoc.get()", 0);
  return m_flowdoc.get();
}

UInt32 FlowConverterBase::GetIdForName(StringRef name) {
  const std::string_view key = name.ToStringView();
  auto it = m_named_ids.find(key);
  if (it != m_named_ids.end()) return it->second;
  const UInt32 id = m_flowdoc->NextUniqueId();
  m_named_ids.emplace(std::string(key), id);
  return id;
}

std::string FlowConverterBase::ResolveRelationshipLink(StringRef source_part, StringRef id) {
  OfficeFileBase* file = nullptr;
  try {
    file = GetDocumentPackage();
  } catch (const Common::Exception&) {
    return {};
  }
  return OOXML::ResolveRelationshipLink(file ? file->GetPackage() : nullptr, source_part, id,
                                        [this](StringRef name) { return GetIdForName(name); });
}

void FlowConverterBase::Warn(const std::string& text) {
  if (std::find(m_warnings.begin(), m_warnings.end(), text) != m_warnings.end()) return;
  WarnAlways(text);
}

void FlowConverterBase::WarnAlways(const std::string& text) {
  m_warnings.push_back(text);
  if (m_run_info != nullptr) m_run_info->AddWarning(text);
}

}  // namespace OOXML
}  // namespace kyv
