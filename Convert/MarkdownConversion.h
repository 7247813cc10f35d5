#pragma once
// Markdown text as a conversion, through the flow engine's Markdown
// provider unless another factory is registered here.
#include <functional>
#include <memory>
#include <string>

#include "Common/WorkerVar.h"
#include "Convert/FlowToPDFConversion.h"

namespace kyv {
namespace PDF {

class MarkdownConverterRegistry {
public:
  // The provider over the Markdown text (UTF-8), whether pictures may be
  // downloaded, and the font face ("" for the provider's own).
  using Factory = std::function<std::unique_ptr<Layout::iFlowDocumentProvider>(
      const std::string& markdown, bool allow_web, const std::string& font_face)>;
  // A second registration replaces the first; an empty factory removes it.
  static void Register(Factory factory);
  static Factory Find();
};

class MarkdownToPDFConversion : public FlowToPDFConversion {
public:
  // Throws "Conversion of Md files (.md) is not supported yet" when the
  // registered factory was removed. "EnableExternalMediaDownloads" (boolean, off by
  // default) and "FontFace" (text) come from the options.
  MarkdownToPDFConversion(const RefPtr<SDF::SDFDoc>& target, std::string markdown, const WorkerVar& options);
  ~MarkdownToPDFConversion() override;

  const char* GetKindName() const override { return "Md"; }
  const char* GetQualifiedName() const override { return "PDF::MarkdownToPDFConversion::Convert()"; }
  Layout::iFlowDocumentProvider* GetFlowDocProvider() override;
  RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) override;

private:
  MarkdownConverterRegistry::Factory m_factory;
  std::shared_ptr<const std::string> m_source;
  WorkerVar m_options;
  bool m_external_media = false;
  std::string m_font_face;
  std::unique_ptr<Layout::iFlowDocumentProvider> m_provider;
};

}  // namespace PDF
}  // namespace kyv
