/*
 * Hands the failed condition, its location, message and code unchanged to the OOXMLException base;
 * adds no state.
 */
#include "OOXML/Base/OOXMLShapeException.h"

namespace kyv {
namespace OOXML {

OOXMLShapeException::OOXMLShapeException(const char* condition, Int32 line, const char* file,
                                         const char* function, const char* message, Int32 code)
    : OOXMLException(condition, line, file, function, message, code) {}

}  // namespace OOXML
}  // namespace kyv
