#pragma once
// Internal faults of the Office conversion: a routine called against its
// contract (too few arguments, counts that do not fit).
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

class OOXMLInternalException : public OOXMLException {
public:
  OOXMLInternalException(const char* condition, Int32 line, const char* file, const char* function,
                         const char* message, Int32 code = 0);
  explicit OOXMLInternalException(const Common::Exception& other) : OOXMLException(other) {}
  const char* GetTypeName() const override { return "OOXMLInternalException"; }
};

}  // namespace OOXML
}  // namespace kyv
