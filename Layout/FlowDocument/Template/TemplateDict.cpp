/*
 * Parses the JSON text that a fill reads its values from, insists on an object at the top, and
 * looks up its members by name.
 */
#include "Layout/FlowDocument/Template/TemplateDict.h"

#include <string>

#include "Layout/FlowDocument/Template/Template.h"

namespace kyv {

void TemplateDict::ReadFromJsonString(StringRef text) {
  const char* message = nullptr;
  UInt32 offset = 0;
  m_dict = WorkerVar::FromJSON(text, &message, &offset);
  // A non-zero offset marks a parse failure; m_dict has been overwritten by then.
  if (offset != 0) {
    // The one byte before the error offset, clamped into the text.
    const UInt32 end = offset < text.Size() ? offset : text.Size();
    const UInt32 start = end > 0 ? end - 1 : 0;
    const Layout::Template::TagLocation location(text, start, end);
    KYV_TEMPLATE_CHECK(false, "Template error: %sJSON parse error: %s%s", "", message != nullptr ? message : "",
                       location.ErrorExcerpt().c_str());
  }
  KYV_TEMPLATE_CHECK(m_dict.GetType() == WorkerVar::kDictionary,
                     "Template error: Cannot parse template replacement dictionary.");
}

WorkerVar TemplateDict::GetMember(StringRef name) const {
  // SetDict takes any WorkerVar, so the type is tested before a member is read.
  if (m_dict.GetType() != WorkerVar::kDictionary) return WorkerVar();
  return m_dict.GetMember(name);
}

}  // namespace kyv
