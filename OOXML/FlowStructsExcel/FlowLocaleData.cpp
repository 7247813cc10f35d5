#include "OOXML/FlowStructsExcel/FlowLocaleData.h"

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

const char* const kDefaultCodes[59] = {
    "General", "0", "0.00", "#,##0", "#,##0.00", "$#,##0_);($#,##0)", "$#,##0_);[Red]($#,##0)",
    "$#,##0.00_);($#,##0.00)", "$#,##0.00_);[Red]($#,##0.00)", "0%", "0.00%", "0.00E+00", "# ?/?",
    "# ?\?/?\?", "mm-dd-yy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm",
    "h:mm:ss", "m/d/yy h:mm", "", "", "", "", "yyyy-mm-dd", "mm-dd", "mm-dd", "mm-dd-yy", "yyyy-mm-dd",
    "h:mm", "h:mm:ss", "yyyy-mm-dd", "yyyy-mm-dd", "yyyy-mm-dd", "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)",
    "#,##0.00_);(#,##0.00)", "#,##0.00_);[Red](#,##0.00)", "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
    "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)", "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)",
    "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)", "mm:ss", "[h]:mm:ss", "mmss.0", "##0.0E+0", "@",
    "yyyy-mm-dd", "mm-dd", "yyyy-mm-dd", "yyyy-mm-dd", "mm-dd", "yyyy-mm-dd", "yyyy-mm-dd", "yyyy-mm-dd",
    "mm-dd"};

}  // namespace

void FlowLocaleData::Init(unsigned index) {
  m_index = index <= 35 ? index : 0;
  m_conventions.Load(m_index);
  for (unsigned i = 0; i < kBuiltInCount; ++i) m_codes[i] = i < 59 ? kDefaultCodes[i] : "";
  // Locales that write numbers with other separators: the decimal and
  // grouping characters of the number codes follow the conventions.
  const std::string dec = m_conventions.m_decimal_separator.ToStdString();
  const std::string group = m_conventions.m_thousands_separator.ToStdString();
  if (dec != "." || group != ",") {
    for (unsigned id : {2u, 3u, 4u, 10u, 11u, 37u, 38u, 39u, 40u}) {
      std::string out;
      for (char c : m_codes[id]) {
        if (c == '.') out += dec;
        else if (c == ',') out += group;
        else out += c;
      }
      m_codes[id] = out;
    }
  }
  m_dialog_notice = "Processing of dialog sheet contents is not supported.";
}

std::string FlowLocaleData::LocalizeFormatCode(const std::string& code) const {
  const std::string dec = m_conventions.m_decimal_separator.ToStdString();
  const std::string group = m_conventions.m_thousands_separator.ToStdString();
  if (dec == "." && group == ",") return code;
  std::string out;
  out.reserve(code.size() + 8);
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      const size_t end = close == std::string::npos ? code.size() : close + 1;
      out.append(code, i, end - i);
      i = end - 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      out += c;
      if (i + 1 < code.size()) out += code[++i];
    } else if (c == '[') {
      const size_t close = code.find(']', i + 1);
      const size_t end = close == std::string::npos ? code.size() : close + 1;
      out.append(code, i, end - i);
      i = end - 1;
    } else if (c == '.') {
      out += dec;
    } else if (c == ',') {
      out += group;
    } else {
      out += c;
    }
  }
  return out;
}

const std::string& FlowLocaleData::BuiltInCode(unsigned id) const {
  static const std::string kEmpty;
  return id < kBuiltInCount ? m_codes[id] : kEmpty;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
