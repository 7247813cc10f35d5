#pragma once
#include <cstdarg>
#include <exception>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace Common {

// The one error type of the library. Every failure is thrown as this class or
// a subclass; callers catch the base by reference. `what()` gives the fixed
// multi-line report built when the exception is constructed.
class Exception : public std::exception {
public:
  Exception();
  Exception(const char* condition, Int32 line, const char* file, const char* function,
            const char* message, Int32 code);
  // The printf-style form used by ordinary throw sites; the code is 0.
  Exception(const char* condition, Int32 line, const char* file, const char* function,
            const char* format, ...) __attribute__((format(printf, 6, 7)));
  Exception(const Exception& other) = default;
  Exception& operator=(const Exception& other) = default;
  ~Exception() override;

  const char* what() const noexcept override { return m_report.c_str(); }
  virtual const char* GetTypeName() const { return "unspecified"; }

  const char* GetMessage() const { return m_message.c_str(); }
  const char* GetCondition() const { return m_condition.c_str(); }
  const char* GetFileName() const { return m_file_name.c_str(); }
  const char* GetFunction() const { return m_function.c_str(); }
  Int32 GetLineNumber() const { return m_line; }
  Int32 GetErrorCode() const { return m_code; }

private:
  void Init(const char* condition, Int32 line, const char* file, const char* function,
            const char* message, Int32 code);

  std::string m_message;
  std::string m_condition;
  std::string m_file_name;
  std::string m_function;
  std::string m_report;
  Int32 m_line = 0;
  Int32 m_code = -1;
};

// Allocation failures: the code is the number of bytes that was asked for.
class BadAllocException : public Exception {
public:
  BadAllocException(const char* condition, Int32 line, const char* file, const char* function,
                    const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  BadAllocException(const BadAllocException&) = default;
  const char* GetTypeName() const override { return "BadAllocException"; }
};

// The plain qualified name of a function from the compiler's signature of
// it ("void kyv::A::B(int) const" gives "kyv::A::B"); a plain name stays.
std::string PlainFunctionName(const char* function);

// printf-style formatting into a std::string of any length.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatMessage(const char* format, va_list args);

}  // namespace Common

namespace Uni {

// Failures of the Unicode converters; their code is 0.
class UnicodeException : public Common::Exception {
public:
  UnicodeException(const char* condition, Int32 line, const char* file, const char* function,
                   const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  UnicodeException(const UnicodeException&) = default;
  const char* GetTypeName() const override { return "UnicodeException"; }
};

}  // namespace Uni
}  // namespace kyv

// The throwing function's plain qualified name, never the compiler's full
// signature; valid until the end of the throw expression.
#define KYV_FUNCTION ::kyv::Common::PlainFunctionName(__PRETTY_FUNCTION__).c_str()

// Throws ExType with the given condition text and a printf-style message.
#define KYV_THROW_EX(ExType, condition_text, ...)                                          \
  throw ExType(condition_text, __LINE__, __FILE__, KYV_FUNCTION,                            \
               ::kyv::Common::FormatMessage(__VA_ARGS__).c_str(), 0)

#define KYV_THROW(condition_text, ...) \
  KYV_THROW_EX(::kyv::Common::Exception, condition_text, __VA_ARGS__)

// Throws the common exception when `cond` does not hold.
#define KYV_ASSERT(cond, ...)                                        \
  do {                                                              \
    if (!(cond)) KYV_THROW_EX(::kyv::Common::Exception, #cond, __VA_ARGS__); \
  } while (0)
