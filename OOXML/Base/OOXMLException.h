#pragma once
// The exception of failed checks in the Office converters and the formula
// engine: it carries the failed condition (also the message unless one is
// given), the source file, the qualified function name and the line.
#include <string>

#include "Common/Exception.h"

namespace kyv {
namespace OOXML {

class OOXMLException : public Common::Exception {
public:
  OOXMLException(const char* message, Int32 line, const char* file, const char* function,
                 const char* condition);
  // The common field order: condition, line, source file, function, message, code.
  OOXMLException(const char* condition, Int32 line, const char* file, const char* function,
                 const char* message, Int32 code);
  // Another exception of the common family given this class; every field is kept.
  explicit OOXMLException(const Common::Exception& other) : Common::Exception(other) {}
  const char* GetTypeName() const override { return "OOXMLException"; }
};

}  // namespace OOXML
}  // namespace kyv

// Throws OOXMLException with the condition text when cond is false.
#define KYV_OOXML_ASSERT(cond, file)                                                         \
  do {                                                                                       \
    if (!(cond))                                                                             \
      throw ::kyv::OOXML::OOXMLException(#cond, __LINE__, file, __func__, #cond);           \
  } while (0)
