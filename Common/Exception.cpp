#include "Common/Exception.h"

#include <cstdio>
#include <cstring>

#include "Common/PlatformInfo.h"
#include "Common/Version.h"
#include "Common/StbSprintf.h"

namespace kyv {
namespace Common {

namespace {

// The file name without its directories, whichever separator comes last.
const char* CutFileName(const char* file) {
  const char* back = std::strrchr(file, '\\');
  const char* fwd = std::strrchr(file, '/');
  const char* last = back > fwd ? back : fwd;
  return last ? last + 1 : file;
}

char* AppendChunk(const char* buf, void* user, int len) {
  auto* out = static_cast<std::pair<std::string*, char*>*>(user);
  out->first->append(buf, static_cast<size_t>(len));
  return out->second;
}

}  // namespace

std::string VFormatMessage(const char* format, va_list args) {
  std::string result;
  char chunk[STB_SPRINTF_MIN];
  std::pair<std::string*, char*> sink{&result, chunk};
  stbsp_vsprintfcb(AppendChunk, &sink, chunk, format ? format : "", args);
  return result;
}

std::string FormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = VFormatMessage(format, args);
  va_end(args);
  return result;
}

Exception::Exception() = default;

Exception::Exception(const char* condition, Int32 line, const char* file, const char* function,
                     const char* message, Int32 code) {
  Init(condition, line, file, function, message, code);
}

Exception::Exception(const char* condition, Int32 line, const char* file, const char* function,
                     const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = VFormatMessage(format, args);
  va_end(args);
  Init(condition, line, file, function, message.c_str(), 0);
}

Exception::~Exception() = default;

void Exception::Init(const char* condition, Int32 line, const char* file, const char* function,
                     const char* message, Int32 code) {
  m_message = message ? message : "";
  m_condition = condition ? condition : "";
  m_file_name = CutFileName(file ? file : "");
  m_function = function ? function : "";
  m_line = line;
  m_code = code;

  char line_text[16];
  std::snprintf(line_text, sizeof line_text, "%d", static_cast<int>(line));
  const PlatformInfo& platform = PlatformInfo::Get();

  m_report.reserve(200 + m_message.size() + m_condition.size() + m_function.size());
  m_report += "Exception: ";
  m_report += "\n\t Message: ";
  m_report += m_message;
  m_report += "\n\t Conditional expression: ";
  m_report += m_condition;
  m_report += "\n\t Version      : ";
  m_report += GetVersionText();
  m_report += "\n\t Platform     : ";
  m_report += PlatformInfo::GetPlatformName();
  m_report += "\n\t Architecture : ";
  m_report += platform.GetArchitectureName();
  m_report += "\n\t Filename     : ";
  m_report += m_file_name;
  m_report += "\n\t Function     : ";
  m_report += m_function;
  m_report += "\n\t Linenumber   : ";
  m_report += line_text;
  m_report += "\n";
}

}  // namespace Common
}  // namespace kyv
