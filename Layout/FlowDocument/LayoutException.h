#pragma once
// The three exceptions of the flow-layout engine. A broken invariant of the
// engine is a caller error and throws LayoutAssertException; input that
// cannot be laid out throws LayoutException; a flow document whose own
// structure check fails throws BadDocumentException.
#include "Common/Exception.h"

namespace kyv {
namespace Layout {

class LayoutAssertException : public Common::Exception {
public:
  LayoutAssertException(const char* condition, Int32 line, const char* file, const char* function,
                        const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  LayoutAssertException(const LayoutAssertException&) = default;
  // Callers that sort failures by type see assertions as layout failures.
  const char* GetTypeName() const override { return "LayoutException"; }
};

class LayoutException : public Common::Exception {
public:
  LayoutException(const char* condition, Int32 line, const char* file, const char* function,
                  const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  LayoutException(const LayoutException&) = default;
  const char* GetTypeName() const override { return "LayoutException"; }
};

class BadDocumentException : public Common::Exception {
public:
  BadDocumentException(const char* condition, Int32 line, const char* file, const char* function,
                       const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  BadDocumentException(const BadDocumentException&) = default;
  const char* GetTypeName() const override { return "BadDocumentException"; }
};

// Errors of template data; their messages begin "Template error: ".
class TemplateException : public Common::Exception {
public:
  TemplateException(const char* condition, Int32 line, const char* file, const char* function,
                    const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  TemplateException(const TemplateException&) = default;
  const char* GetTypeName() const override { return "TemplateException"; }
};

}  // namespace Layout
}  // namespace kyv

// Throws LayoutAssertException when `cond` does not hold: the condition in
// parentheses, the plain text as the message, code 0.
#define KYV_LAYOUT_ASSERT(cond)                                                             \
  do {                                                                                      \
    if (!(cond))                                                                            \
      throw ::kyv::Layout::LayoutAssertException("(" #cond ")", __LINE__, __FILE__,         \
                                                 KYV_FUNCTION, #cond, 0);                   \
  } while (0)

// The same with a condition text of its own, for checks that are not one
// expression.
#define KYV_LAYOUT_FAIL(text)                                                               \
  throw ::kyv::Layout::LayoutAssertException("(" text ")", __LINE__, __FILE__, KYV_FUNCTION, \
                                             text, 0)
