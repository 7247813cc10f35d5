#pragma once
// The failures of the display-list cache. A CacheException always means
// "parse this content directly": it stands outside the common exception
// family so that no handler of content errors swallows it.
#include <exception>
#include <string>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

class CacheException : public std::exception {
public:
  explicit CacheException(std::string message) : m_message(std::move(message)) {}
  CacheException(std::string condition, std::string file, std::string function, std::string message)
      : m_message(std::move(message)),
        m_condition(std::move(condition)),
        m_file(std::move(file)),
        m_function(std::move(function)) {}
  const char* what() const noexcept override { return m_message.c_str(); }
  const std::string& GetCondition() const noexcept { return m_condition; }
  const std::string& GetFile() const noexcept { return m_file; }
  const std::string& GetFunction() const noexcept { return m_function; }

private:
  std::string m_message;
  std::string m_condition;
  std::string m_file;
  std::string m_function;
};

// A cache storage that cannot be created or grown; the cache turns it into
// a CacheException.
class DispCacheResourceException : public Common::Exception {
public:
  using Common::Exception::Exception;
  const char* GetTypeName() const override { return "DispCacheResourceException"; }
};

// A parse job asked to stop.
class InterruptedException : public std::exception {
public:
  const char* what() const noexcept override { return "interrupted"; }
};

}  // namespace PDF
}  // namespace kyv
