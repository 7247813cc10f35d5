#pragma once
// Plain text as a flow document: one paragraph per line, the text in runs of
// at most kMaxRunBytes bytes (cut before a UTF-8 character, never inside
// one), each line's words taken kWordsPerSegment at a time, in the default
// paragraph style; page size and margins from the options.
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"

namespace kyv {
class OptionsBase;
namespace Filters {
class Filter;
}
namespace Layout {

class ConversionRunInfo;
class SimpleFlowDocument;
class PaginationDescription;

// A view over a conversion's option set, read by exact key. An absent key,
// or one whose value has another JSON type than expected, takes its default;
// a wrong type is reported once as a warning (to the run information when
// one is given, else kept for the caller to read).
class Text2PDFOptions {
public:
  explicit Text2PDFOptions(OptionsBase& options, ConversionRunInfo* run_info = nullptr);
  ~Text2PDFOptions();

  double GetNumber(StringRef key, double fallback);
  std::string GetString(StringRef key, StringRef fallback);
  bool GetBool(StringRef key, bool fallback);
  bool HasKey(StringRef key) const;
  // The warnings of wrong option types, in the order they were found.
  const std::vector<std::string>& GetWarnings() const { return m_warnings; }
  void SetRunInfo(ConversionRunInfo* run_info) { m_run_info = run_info; }
  // A warning about the options, given once.
  void AddWarning(std::string text);

private:
  void Warn(StringRef key, const char* expected, const std::string& fallback);

  OptionsBase* m_options;
  ConversionRunInfo* m_run_info;
  std::vector<std::string> m_keys;
  std::vector<std::string> m_warned;
  std::vector<std::string> m_warnings;
};

class Text2FlowConverter : public iFlowDocumentProvider {
public:
  static constexpr UInt32 kMaxRunBytes = 1000;
  static constexpr UInt32 kWordsPerSegment = 750;
  // Text read into memory at most; more is refused with a clear message.
  static constexpr UInt64 kMaxTextBytes = UInt64(512) << 20;

  // `encoding` is a UTF encoding detector value; the undetermined value is
  // refused with "Unknown encoding".
  Text2FlowConverter(Text2PDFOptions& options, std::unique_ptr<Filters::Filter> input, Int32 encoding,
                     bool source_code);
  ~Text2FlowConverter() override;

  SimpleFlowDocument* GetCompleteFlowDoc() override;
  SimpleFlowDocument* GetInitialFlowDoc() override;
  SimpleFlowDocument* GetRawFlowDoc() override;
  bool IsComplete() override { return m_complete; }
  void GetRemainingFlowDoc() override;
  PaginationDescription* GetPaginationDescription() override;

  // Page size and margins of the options on the default section.
  void ApplyPageOptions();

  // The lines of UTF-8 text: a CR LF pair, a lone CR or a lone LF ends a
  // line; a final break adds no empty line; empty text is one empty line.
  static std::vector<StringRef> SplitLines(StringRef text);
  // The runs of one line: words (each with its trailing space) grouped
  // kWordsPerSegment at a time, each group cut into runs of at most
  // kMaxRunBytes bytes.
  static std::vector<StringRef> SplitRuns(StringRef line);
  // Text of the encoding as UTF-8; invalid units become U+FFFD.
  static std::string DecodeToUtf8(const UInt8* data, size_t size, Int32 encoding);

private:
  void ConvertText();

  std::unique_ptr<SimpleFlowDocument> m_doc;
  std::unique_ptr<PaginationDescription> m_description;
  Int32 m_encoding;
  Text2PDFOptions* m_options;
  bool m_source_code;
  std::unique_ptr<Filters::Filter> m_input;
  bool m_complete = false;
};

}  // namespace Layout
}  // namespace kyv
