#pragma once
// Faulty shapes met while drawing Office documents.
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

class OOXMLShapeException : public OOXMLException {
public:
  OOXMLShapeException(const char* condition, Int32 line, const char* file, const char* function,
                      const char* message, Int32 code = 0);
  explicit OOXMLShapeException(const Common::Exception& other) : OOXMLException(other) {}
  const char* GetTypeName() const override { return "OOXMLShapeException"; }
};

}  // namespace OOXML
}  // namespace kyv
