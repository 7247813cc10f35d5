/*
 * Words the translator's errors. Each message class joins its fixed text with an argument, if it
 * takes one, and hands the result to the message-only constructor; B2X_THROW_CLASS then reads it
 * back through GetMessage. The temporary message object lives until the end of the throw
 * expression, so its text is still valid while the located exception is built.
 */
#include "StructuredStorage/Common/b2x_exception.h"

#include "StructuredStorage/Common/b2x_messages.h"

namespace kyv {

// A null pointer becomes an empty text, since a std::string must not be built from null.
b2x_exception::b2x_exception(const char* message) : m_plain_message(message ? message : "") {}

b2x_exception::b2x_exception(std::string message) : m_plain_message(std::move(message)) {}

// An exception built with a location leaves m_plain_message empty and so falls back to the base
// message. The pointer returned for a plain message is valid only as long as this exception.
const char* b2x_exception::GetMessage() const {
  return m_plain_message.empty() ? Exception::GetMessage() : m_plain_message.c_str();
}

namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

using namespace b2x_msg;

ChainCycleDetectedException::ChainCycleDetectedException(const std::string& name)
    : b2x_exception(name + kContainsCycle) {}
ChainSizeMismatchException::ChainSizeMismatchException(const std::string& name)
    : b2x_exception(kSizeMismatchPrefix + name + kSizeMismatchSuffix) {}
DiFatInconsistentException::DiFatInconsistentException() : b2x_exception(kDiFatInconsistent) {}
InvalidSectorInChainException::InvalidSectorInChainException()
    : b2x_exception(kInvalidSectorInChain) {}
InvalidSectorSizeException::InvalidSectorSizeException() : b2x_exception(kInvalidSectorSize) {}
// The argument lands between quotes: _bflags gives "The value for '_bflags' is invalid."
InvalidValueInDirectoryEntryException::InvalidValueInDirectoryEntryException(
    const std::string& name)
    : b2x_exception(kValueFor + name + kIsInvalid) {}
InvalidValueInHeaderException::InvalidValueInHeaderException(const std::string& name)
    : b2x_exception(kValueFor + name + kInHeaderIsInvalid) {}
MagicNumberException::MagicNumberException() : b2x_exception(kMagicNumber) {}
ReadBytesAmountMismatchException::ReadBytesAmountMismatchException()
    : b2x_exception(kReadBytesAmountMismatch) {}
StreamNotFoundException::StreamNotFoundException(const std::string& name)
    : b2x_exception(kStreamWithName + name + kNotFound) {}
UnsupportedSizeException::UnsupportedSizeException(const std::string& what)
    : b2x_exception(kSizeOf + what + kNotSupported) {}
ValueNotZeroException::ValueNotZeroException(const std::string& name)
    : b2x_exception(name + kMustBeZero) {}
WrongDirectoryEntryTypeException::WrongDirectoryEntryTypeException()
    : b2x_exception(kWrongEntryType) {}

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
