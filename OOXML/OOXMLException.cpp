/*
 * Passes its arguments to Common::Exception in another order, condition first and message fifth,
 * with error code 0.
 */
#include "OOXML/OOXMLException.h"

namespace kyv {
namespace OOXML {

OOXMLException::OOXMLException(const char* message, Int32 line, const char* file,
                               const char* function, const char* condition)
    : Common::Exception(condition, line, file, function, message, 0) {}

}  // namespace OOXML
}  // namespace kyv
