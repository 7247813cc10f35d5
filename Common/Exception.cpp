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

bool StartsWith(const std::string& text, size_t at, const char* word) {
  return text.compare(at, std::strlen(word), word) == 0;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the operator symbol that begins at `at` (just after the word
// "operator"): "()" and "[]" count whole, a conversion operator runs to its
// parameter list.
size_t OperatorSymbolEnd(const std::string& text, size_t at) {
  if (StartsWith(text, at, "()") || StartsWith(text, at, "[]")) return at + 2;
  size_t end = at;
  while (end < text.size() && text[end] != '(') ++end;
  return end;
}

}  // namespace

std::string PlainFunctionName(const char* function) {
  std::string text = function ? function : "";
  // Template arguments that the compiler appends: "... [with T = int]".
  const size_t with = text.find(" [with ");
  if (with != std::string::npos) text.resize(with);

  // The parameter list is the first '(' outside angle brackets that does not
  // belong to "(anonymous namespace)" or to an operator's symbol.
  size_t name_end = std::string::npos;
  size_t operator_at = std::string::npos;
  int angle = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (StartsWith(text, i, "operator") && (i == 0 || !IsNameChar(text[i - 1])) &&
        (i + 8 >= text.size() || !IsNameChar(text[i + 8]) || text[i + 8] == ' ')) {
      operator_at = i;
      i = OperatorSymbolEnd(text, i + 8) - 1;
      continue;
    }
    if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (c == '(' && angle == 0) {
      if (StartsWith(text, i, "(anonymous namespace)")) {
        i += std::strlen("(anonymous namespace)") - 1;
        continue;
      }
      name_end = i;
      break;
    }
  }
  // A name without a parameter list is already plain.
  if (name_end == std::string::npos) return text;

  // The name begins after the last space outside angle brackets before it
  // (what comes before is the return type and specifiers), but an operator's
  // own spaces ("operator new", "operator bool") belong to it.
  const size_t search_end = operator_at != std::string::npos && operator_at < name_end
                                ? operator_at
                                : name_end;
  size_t name_begin = 0;
  angle = 0;
  for (size_t i = search_end; i-- > 0;) {
    const char c = text[i];
    if (c == '>') {
      ++angle;
    } else if (c == '<' && angle > 0) {
      --angle;
    } else if (c == ' ' && angle == 0) {
      if (i >= 10 && StartsWith(text, i - 10, "(anonymous namespace)")) continue;
      name_begin = i + 1;
      break;
    }
  }
  return text.substr(name_begin, name_end - name_begin);
}

namespace {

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
