#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Common {
namespace Platform {

// One HTTP exchange through libcurl's easy interface, as the HTTP client
// needs it. Nothing is shared between calls.
struct CurlHttpExchange {
  // In.
  const char* verb = "GET";
  std::string url;
  std::string proxy;
  std::vector<std::string> header_lines;  // "Name: value"
  const std::string* body = nullptr;      // null: no body
  Int32 connect_timeout_ms = 60000;       // resolving included
  Int32 stall_timeout_ms = 30000;         // no byte moved for this long
  UInt64 max_body = 0;
  UInt32 max_redirects = 10;
  // Out.
  UInt32 status = 0;
  std::string final_head;  // raw header block of the final response
  std::string body_out;
};

// Throws std::runtime_error naming the failed step.
void PerformCurlExchange(CurlHttpExchange& exchange);

}  // namespace Platform
}  // namespace Common
}  // namespace kyv
