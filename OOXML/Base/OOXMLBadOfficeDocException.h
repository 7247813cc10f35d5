#pragma once
// A document that cannot be read at all: no known Office format, unsupported or
// malformed encryption, a failed binary translation, a malformed structure.
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

class OOXMLBadOfficeDocException : public OOXMLException {
public:
  OOXMLBadOfficeDocException(const char* condition, Int32 line, const char* file, const char* function,
                             const char* message, Int32 code = 0)
      : OOXMLException(condition, line, file, function, message, code) {}
  explicit OOXMLBadOfficeDocException(const Common::Exception& other) : OOXMLException(other) {}
  const char* GetTypeName() const override { return "OOXMLBadDocxException"; }
};

}  // namespace OOXML
}  // namespace kyv
