/*
 * Builds a flow document from Markdown text through a factory held in one shared slot. A
 * conversion copies the factory and reads its options when constructed, but creates its provider
 * only at the first GetFlowDocProvider call, so a later registration does not reach conversions
 * that already exist.
 */
#include "Convert/MarkdownConversion.h"

#include <mutex>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/MarkDown2Flow.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"

namespace kyv {
namespace PDF {

namespace {

// A function-local static is initialised on first use and thread-safely, so Register can also be
// called while other static objects are being built.
std::mutex& FactoryMutex() {
  static std::mutex m;
  return m;
}
// The flow engine's Markdown provider, with no picture policy: a
// conversion reads no picture file and downloads nothing unless a caller
// registers a provider that does.
MarkdownConverterRegistry::Factory& TheFactory() {
  static MarkdownConverterRegistry::Factory f = [](const std::string& markdown, bool allow_web,
                                                   const std::string& font_face) {
    return std::unique_ptr<Layout::iFlowDocumentProvider>(std::make_unique<Layout::MarkDown2Flow>(
        StringRef(markdown), allow_web, StringRef(font_face), nullptr));
  };
  return f;
}

}  // namespace

void MarkdownConverterRegistry::Register(Factory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // The built-in provider is set only when the slot is first initialised, so a caller who wants it
  // back must keep the result of Find() beforehand.
  TheFactory() = std::move(factory);
}

MarkdownConverterRegistry::Factory MarkdownConverterRegistry::Find() {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // The copy is made under the lock; the caller then runs it unlocked.
  return TheFactory();
}

MarkdownToPDFConversion::MarkdownToPDFConversion(const RefPtr<SDF::SDFDoc>& target, std::string markdown,
                                                 const WorkerVar& options)
    : FlowToPDFConversion(target),
      m_factory(MarkdownConverterRegistry::Find()),
      m_source(std::make_shared<const std::string>(std::move(markdown))),
      m_options(options) {
  if (!m_factory)
    throw Common::Exception("factory", __LINE__, "Convert/MarkdownConversion",
                            "kyv::PDF::MarkdownToPDFConversion::MarkdownToPDFConversion",
                            "Conversion of Md files (.md) is not supported yet");
  if (options.AsDictionary() != nullptr) {
    const WorkerVar web = options.GetMember("EnableExternalMediaDownloads");
    // Only a real boolean counts: the text "true" leaves downloads off and adds the warning.
    if (web.GetType() == WorkerVar::kBool) m_external_media = web.AsBool();
    else if (!web.IsEmpty() && !web.IsNull())
      RunInfo().AddWarning("Option \"EnableExternalMediaDownloads\" is not a boolean; downloads stay off");
    const WorkerVar face = options.GetMember("FontFace");
    if (face.GetType() == WorkerVar::kString) m_font_face = face.AsString();
  }
}

MarkdownToPDFConversion::~MarkdownToPDFConversion() = default;

Layout::iFlowDocumentProvider* MarkdownToPDFConversion::GetFlowDocProvider() {
  if (!m_provider) {
    // A null result is not remembered, so the next call runs the factory again.
    m_provider = m_factory(*m_source, m_external_media, m_font_face);
    if (m_provider) m_provider->GetInitialFlowDoc();
  }
  return m_provider.get();
}

RefPtr<iDocumentConversion> MarkdownToPDFConversion::CreateCopy(const RefPtr<SDF::SDFDoc>& doc) {
  return RefPtr<iDocumentConversion>(new MarkdownToPDFConversion(doc, *m_source, WorkerVar()));
}

}  // namespace PDF
}  // namespace kyv
