#pragma once
// Plain text as a conversion: the text file's encoding is found (a Unicode
// form, else Windows-1252, else the Adobe standard encoding) and the text is
// laid out by the plain-text provider, one paragraph per line.
#include <memory>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Convert/FlowToPDFConversion.h"

namespace kyv {
class JSONOptionsBase;
namespace Layout {
class Text2FlowConverter;
class Text2PDFOptions;
}  // namespace Layout
namespace PDF {

// The text of a file with its encoding: bytes of a Unicode encoding as
// read, or a single-byte text re-encoded as UTF-8.
class TextFile {
public:
  static constexpr UInt64 kMaxBytes = UInt64(512) << 20;

  // Throws "Unrecognized text encoding" for text that is no Unicode form
  // and that neither single-byte table decodes (empty text among it).
  TextFile(std::unique_ptr<Filters::Filter> input, bool monospace, Layout::Text2PDFOptions& options);
  ~TextFile();

  Int32 GetEncoding() const { return m_encoding; }
  // The provider, made on first request.
  Layout::Text2FlowConverter& GetProvider();
  // Drops the text once the provider has converted it.
  void ReleaseText();
  // Windows-1252 first, the Adobe standard encoding second; false when a
  // byte has no mapping in either (a table decodes nothing empty).
  static bool DecodeSingleByte(const std::vector<UInt8>& bytes, std::string& utf8);

private:
  std::unique_ptr<Layout::Text2FlowConverter> m_provider;
  std::string m_decoded;
  std::vector<UInt8> m_bytes;
  bool m_monospace;
  Layout::Text2PDFOptions* m_options;
  Int32 m_encoding = 10;
};

class TextConversion : public FlowToPDFConversion {
public:
  // `monospace` comes from the extension test (".xml", ".cpp", ".hpp").
  TextConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input, const WorkerVar& options,
                 bool monospace);
  ~TextConversion() override;

  const char* GetKindName() const override { return "Txt"; }
  const char* GetQualifiedName() const override { return "PDF::TextConversion::Convert()"; }
  Layout::iFlowDocumentProvider* GetFlowDocProvider() override;
  // Not available for text.
  RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) override;

  // True for ".xml", ".cpp" and ".hpp" (the option's extension first).
  static bool IsMonospaceExtension(const std::string& ext);

private:
  std::unique_ptr<Filters::Filter> m_input;
  bool m_monospace;
  std::unique_ptr<JSONOptionsBase> m_option_set;
  std::unique_ptr<Layout::Text2PDFOptions> m_text_options;
  std::shared_ptr<TextFile> m_text_file;
  Layout::Text2FlowConverter* m_provider = nullptr;
};

}  // namespace PDF
}  // namespace kyv
