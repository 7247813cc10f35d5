#pragma once
// A Word paragraph whose frame properties are used before they are set.
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

class OOXMLParagraphException : public OOXMLException {
public:
  OOXMLParagraphException(const char* condition, Int32 line, const char* file, const char* function,
                          const char* message, Int32 code = 0)
      : OOXMLException(condition, line, file, function, message, code) {}
  explicit OOXMLParagraphException(const Common::Exception& other) : OOXMLException(other) {}
  const char* GetTypeName() const override { return "OOXMLParagraphException"; }
};

}  // namespace OOXML
}  // namespace kyv
