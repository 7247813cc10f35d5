/*
 * Both constructors forward to the common exception and differ in argument order and code.
 */
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

// Takes the message first and the condition last, swapping them for the base, with code 0.
OOXMLException::OOXMLException(const char* message, Int32 line, const char* file,
                               const char* function, const char* condition)
    : Common::Exception(condition, line, file, function, message, 0) {}

OOXMLException::OOXMLException(const char* condition, Int32 line, const char* file,
                               const char* function, const char* message, Int32 code)
    : Common::Exception(condition, line, file, function, message, code) {}

}  // namespace OOXML
}  // namespace kyv
