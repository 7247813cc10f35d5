#pragma once
// Worksheet header and footer texts: "&L", "&C" and "&R" start the left,
// centre and right sections, and the other "&" codes switch fonts and styles
// or insert fields. A section parses into the runs the page builder lays out.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "OOXML/Common/SheetHeaderFooter.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// The left, centre and right section texts of a header or footer text. Text
// before any section code belongs to the centre; "&&" stays in its section.
std::array<std::string, 3> SplitHeaderFooterSections(std::string_view text);

class HdrFtrSection {
public:
  // Appends the runs of one section text.
  void Parse(std::string_view text);
  const std::vector<HeaderFooterRun>& Runs() const { return m_runs; }
  std::vector<HeaderFooterRun> TakeRuns() { return std::move(m_runs); }

private:
  bool HasContent() const;
  void Flush();
  void ApplyFontSpec(std::string_view spec);

  std::vector<HeaderFooterRun> m_runs;
  HeaderFooterRun m_current;
  std::string m_last_font;
  double m_last_size = 0;
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
