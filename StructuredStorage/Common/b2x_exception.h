#pragma once
#include <string>

#include "Common/Exception.h"
#include "StructuredStorage/Common/b2x_messages.h"

namespace kyv {

// Checks and errors of the binary Office translator. Error code 2 for every
// failure of the compound-file code, the streams and their conversions.
class b2x_exception : public Common::Exception {
public:
  b2x_exception(const char* condition, Int32 line, const char* file, const char* function,
                const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  // Message-only: the other fields keep their defaults and what() is empty.
  explicit b2x_exception(const char* message);
  explicit b2x_exception(std::string message);
  b2x_exception(const b2x_exception&) = default;
  const char* GetTypeName() const override { return "b2x_exception"; }

  // The message of a message-only exception (the common message otherwise).
  const char* GetMessage() const;

private:
  std::string m_plain_message;
};

// A required object that is missing; a sibling of b2x_exception, not a kind of it.
class b2x_nullptr_exception : public Common::Exception {
public:
  b2x_nullptr_exception(const char* condition, Int32 line, const char* file,
                        const char* function, const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  b2x_nullptr_exception(const b2x_nullptr_exception&) = default;
  const char* GetTypeName() const override { return "b2x_nullptr_exception"; }
};

namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

// Message classes: they only word the message; what is thrown is always a
// located b2x_exception carrying it.
#define KYV_B2X_MESSAGE_CLASS(Name)                 \
  class Name : public b2x_exception {               \
  public:                                           \
    explicit Name(const std::string& argument);     \
  };
#define KYV_B2X_FIXED_MESSAGE_CLASS(Name)           \
  class Name : public b2x_exception {               \
  public:                                           \
    Name();                                         \
  };
KYV_B2X_MESSAGE_CLASS(ChainCycleDetectedException)
KYV_B2X_MESSAGE_CLASS(ChainSizeMismatchException)
KYV_B2X_FIXED_MESSAGE_CLASS(DiFatInconsistentException)
KYV_B2X_FIXED_MESSAGE_CLASS(InvalidSectorInChainException)
KYV_B2X_FIXED_MESSAGE_CLASS(InvalidSectorSizeException)
KYV_B2X_MESSAGE_CLASS(InvalidValueInDirectoryEntryException)
KYV_B2X_MESSAGE_CLASS(InvalidValueInHeaderException)
KYV_B2X_FIXED_MESSAGE_CLASS(MagicNumberException)
KYV_B2X_FIXED_MESSAGE_CLASS(ReadBytesAmountMismatchException)
KYV_B2X_MESSAGE_CLASS(StreamNotFoundException)
KYV_B2X_MESSAGE_CLASS(UnsupportedSizeException)
KYV_B2X_MESSAGE_CLASS(ValueNotZeroException)
KYV_B2X_FIXED_MESSAGE_CLASS(WrongDirectoryEntryTypeException)
#undef KYV_B2X_FIXED_MESSAGE_CLASS
#undef KYV_B2X_MESSAGE_CLASS

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

// Throws a located b2x_exception (code 2) with the given condition text.
#define B2X_THROW(condition_text, message)                                                  \
  throw ::kyv::b2x_exception(condition_text, __LINE__, __FILE__, KYV_FUNCTION, message, 2)

// Throws the message of a message class as a located b2x_exception (condition "false").
#define B2X_THROW_CLASS(ExClass, ...) \
  B2X_THROW("false", ::kyv::b2xtranslator::StructuredStorage::Common::ExClass(__VA_ARGS__).GetMessage())

// Throws when `cond` fails, carrying the given condition text.
#define B2X_CHECK(cond, condition_text, message) \
  do {                                           \
    if (!(cond)) B2X_THROW(condition_text, message); \
  } while (0)

#define B2X_CHECK_NOT_NULL(ptr, condition_text)                                          \
  do {                                                                                    \
    if (!(ptr))                                                                           \
      throw ::kyv::b2x_nullptr_exception(condition_text, __LINE__, __FILE__, KYV_FUNCTION, \
                                         ::kyv::b2x_msg::kNullPtr, 1);                    \
  } while (0)
