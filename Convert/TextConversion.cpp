#include "Convert/TextConversion.h"

#include <array>
#include <stdexcept>

#include "Common/Options/JSONOptionsBase.h"
#include "Common/UnicodeUtils.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "FontSupport/CodePageTable.h"
#include "Layout/FlowDocument/impl/Text2FlowConverter.h"
#include "Convert/ConversionOptions.h"

namespace kyv {
namespace PDF {

namespace {

// Unicode values of a built-in single-byte table; 0 where a byte has none.
std::array<UInt16, 256> TableOf(UInt32 row_index) {
  std::array<UInt16, 256> table{};
  const FontSupport::CodePageRow& row = FontSupport::GetCodePageRow(row_index);
  for (UInt32 i = 0; i < row.count; ++i) {
    const FontSupport::CodePageEntry& e = row.entries[i];
    if (table[e.byte] == 0) table[e.byte] = e.unicode;
  }
  return table;
}

bool DecodeWith(const std::array<UInt16, 256>& table, const std::vector<UInt8>& bytes, std::string& out) {
  if (bytes.empty()) return false;
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 4);
  for (UInt8 b : bytes) {
    const UInt32 u = table[b];
    if (u == 0) return false;
    if (u < 0x80) {
      text += static_cast<char>(u);
      continue;
    }
    char buf[4];
    UInt32 written = 0;
    Uni::CodePoint_to_UTF8_Multi(u, buf, 4, &written);
    text.append(buf, written);
  }
  out = std::move(text);
  return true;
}

}  // namespace

// ---- The text file ----

bool TextFile::DecodeSingleByte(const std::vector<UInt8>& bytes, std::string& utf8) {
  static const std::array<UInt16, 256> k1252 = TableOf(FontSupport::kCodePage1252);
  static const std::array<UInt16, 256> kStandard = TableOf(FontSupport::kCodePageAdobeStandard);
  return DecodeWith(k1252, bytes, utf8) || DecodeWith(kStandard, bytes, utf8);
}

TextFile::TextFile(std::unique_ptr<Filters::Filter> input, bool monospace, Layout::Text2PDFOptions& options)
    : m_monospace(monospace), m_options(&options) {
  if (input) {
    std::unique_ptr<Filters::Filter> it = input->CreateInputIterator();
    Filters::Filter& f = it ? *it : *input;
    for (;;) {
      const UInt32 n = f.Size();
      if (n == 0) break;
      if (m_bytes.size() + n > kMaxBytes)
        throw Common::Exception("size <= kMaxBytes", __LINE__, "Convert/TextConversion", "kyv::PDF::TextFile::TextFile",
                                "The text file is larger than %llu bytes", static_cast<unsigned long long>(kMaxBytes));
      m_bytes.insert(m_bytes.end(), f.Begin(), f.Begin() + n);
      f.Consume(n);
    }
  }
  using D = Common::UTFEncodingDetector;
  const UInt32 size = static_cast<UInt32>(m_bytes.size());
  m_encoding = m_bytes.empty() ? D::eUnknown : D::DetectEncoding(m_bytes.data(), size);
  if (m_encoding == D::eUnknown && DecodeSingleByte(m_bytes, m_decoded)) {
    m_encoding = D::eUTF8;
    std::vector<UInt8>().swap(m_bytes);
  }
  if (m_encoding == D::eUnknown)
    throw Common::Exception("m_encoding != Common::UTFEncodingDetector::eUnknown", __LINE__,
                            "Convert/TextConversion", "kyv::PDF::TextFile::TextFile", "Unrecognized text encoding");
}

TextFile::~TextFile() = default;

void TextFile::ReleaseText() {
  if (m_provider && !m_provider->IsComplete()) return;
  std::vector<UInt8>().swap(m_bytes);
  std::string().swap(m_decoded);
}

Layout::Text2FlowConverter& TextFile::GetProvider() {
  if (!m_provider) {
    const bool source_code = m_monospace || m_options->GetBool(StringRef("UseSourceCodeFormatting"), false);
    std::unique_ptr<Filters::Filter> in;
    if (!m_decoded.empty()) in = std::make_unique<Filters::ExtBufInputFilter>(m_decoded.data(), static_cast<UInt32>(m_decoded.size()));
    else in = std::make_unique<Filters::ExtBufInputFilter>(m_bytes.data(), static_cast<UInt32>(m_bytes.size()));
    m_provider = std::make_unique<Layout::Text2FlowConverter>(*m_options, std::move(in), m_encoding, source_code);
  }
  return *m_provider;
}

// ---- The conversion ----

bool TextConversion::IsMonospaceExtension(const std::string& ext) {
  return ext == ".xml" || ext == ".cpp" || ext == ".hpp";
}

TextConversion::TextConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input,
                               const WorkerVar& options, bool monospace)
    : FlowToPDFConversion(target), m_input(std::move(input)), m_monospace(monospace) {
  m_option_set = std::make_unique<JSONOptionsBase>(StringRef(ConversionOptionsJson(options)));
  m_text_options = std::make_unique<Layout::Text2PDFOptions>(*m_option_set, &RunInfo());
}

TextConversion::~TextConversion() = default;

Layout::iFlowDocumentProvider* TextConversion::GetFlowDocProvider() {
  if (m_provider == nullptr) {
    m_text_file = std::make_shared<TextFile>(std::move(m_input), m_monospace, *m_text_options);
    m_provider = &m_text_file->GetProvider();
    m_provider->GetInitialFlowDoc();
    m_text_file->ReleaseText();
  }
  return m_provider;
}

RefPtr<iDocumentConversion> TextConversion::CreateCopy(const RefPtr<SDF::SDFDoc>&) {
  throw std::logic_error("The method or operation is not implemented.");
}

}  // namespace PDF
}  // namespace kyv
