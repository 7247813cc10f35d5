#pragma once
// A math element that the Word math builder cannot lay out.
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

class OOXMLMathException : public OOXMLException {
public:
  OOXMLMathException(const char* condition, Int32 line, const char* file, const char* function,
                     const char* message, Int32 code = 0)
      : OOXMLException(condition, line, file, function, message, code) {}
  explicit OOXMLMathException(const Common::Exception& other) : OOXMLException(other) {}
  const char* GetTypeName() const override { return "OOXMLMathException"; }
};

}  // namespace OOXML
}  // namespace kyv
