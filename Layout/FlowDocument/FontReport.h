#pragma once
// Which fonts a document's text asks for, how many characters each draws,
// and which fonts need a substitute with the characters it cannot show.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "FontSupport/CharacterSet.h"

namespace kyv {
class KeyValueSerializerBase;
namespace Layout {

class iResourceProvider;
class iContentElement;
class PaginationContextCore;

struct DocumentFont {
  std::string family;
  std::string style;
  CharacterSet used;
  UInt32 used_count = 0;
  UInt32 missed_count = 0;
};

struct MissedFont {
  std::string family;
  std::string style;
  std::string found_name;
  CharacterSet missed;
  double fraction_missing = 0;
  UInt32 total_missed = 0;
  bool embedded_attached = false;
  bool embedded_empty = false;
};

class iFontReport {
public:
  virtual ~iFontReport() = default;
  virtual void WriteReport(KeyValueSerializerBase& writer) const = 0;
};

class FontReport : public iFontReport {
public:
  // Writes "documentFonts", "substituteFonts" and
  // "requiresFontSubstitution" into the object the caller has opened.
  void WriteReport(KeyValueSerializerBase& writer) const override;
  // The family, then " " and the style text when there is one.
  static std::string DisplayName(const std::string& family, const std::string& style);

  std::vector<DocumentFont> m_document_fonts;
  std::vector<std::vector<std::string>> m_alias_lists;
  std::vector<MissedFont> m_missed_fonts;
};

// Collects a report from the runs of a document walk.
class FontReportBuilder {
public:
  explicit FontReportBuilder(const iResourceProvider* resources = nullptr) : m_resources(resources) {}
  // One run of text in a font: `coverage` is the coverage of the face that
  // answered (null: none did), `found_family`/`found_style` its names.
  void AddRun(const std::string& family, const std::string& style, StringRef text, const CharacterSet* coverage,
              const std::string& found_family, const std::string& found_style);
  std::shared_ptr<FontReport> Build() const;

private:
  struct Entry {
    DocumentFont font;
    std::string found_name;
    CharacterSet missed;
    bool substituted = false;
  };
  const iResourceProvider* m_resources;
  std::vector<Entry> m_entries;
  std::map<std::string, size_t> m_index;
};

// The report of the text under `root`: every text run's characters under
// its font key (family; "Bold", "Italic" or "BoldItalic"), spaces left out,
// each key's face asked of the context's providers at 12 pt and 72 dpi.
std::shared_ptr<FontReport> CreateFontReport(iContentElement* root, PaginationContextCore& core,
                                             const iResourceProvider* resources);

}  // namespace Layout
}  // namespace kyv
