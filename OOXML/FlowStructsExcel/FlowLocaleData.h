#pragma once
// The converter's locale record: the conventions of one locale and its 82
// built-in number format codes, by built-in id.
#include <array>
#include <string>

#include "Common/DataFormatter/LocaleData.h"
#include "Common/StringRef.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class FlowLocaleData {
public:
  static constexpr unsigned kBuiltInCount = 82;
  // The locale index a conversion uses when it is given no "Locale": the
  // same with or without an options object.
  static constexpr unsigned kDefaultIndex = 0;

  // Fills the record for a locale index (0 to 35; others read as 0).
  void Init(unsigned index);
  // The index of a tag such as "de-CH"; 0 for unknown and empty tags.
  static unsigned IndexFromTag(StringRef tag) { return Common::GetLocaleIndex(tag); }

  unsigned Index() const { return m_index; }
  // The built-in code of an id; empty for ids without one and past the table.
  const std::string& BuiltInCode(unsigned id) const;
  const Common::LocaleData& Conventions() const { return m_conventions; }
  const std::string& DialogSheetNotice() const { return m_dialog_notice; }
  // A workbook's own format code in this locale's separators: "." and ","
  // become the decimal and group separators. Quoted text, escaped and
  // spacing or fill characters and bracketed parts stay as they are, and an
  // unclosed bracket keeps the rest of the code.
  std::string LocalizeFormatCode(const std::string& code) const;

private:
  unsigned m_index = 0;
  Common::LocaleData m_conventions;
  std::array<std::string, kBuiltInCount> m_codes;
  std::string m_dialog_notice;
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
