#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {

enum class HttpMethod : Int32 { POST = 0, GET = 1, PUT = 2, DELETE = 3, HEAD = 4 };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One synchronous request. The constructor completes the record: a URL
// without "://" gets "https://", a body with a content type gets a
// "Content-Type" header after the given ones, and user plus password give a
// Basic "Authorization" header last.
struct HttpRequest {
  HttpRequest(HttpMethod method, std::string url, std::string user = {}, std::string password = {},
              std::string body = {}, HttpHeaders headers = {}, std::string content_type = {});

  HttpMethod m_method;
  std::string m_url;  // UTF-8
  std::string m_proxy;
  std::string m_content_type;
  HttpHeaders m_headers;  // sent in this order
  std::string m_body;
  std::string m_password;
  std::string m_user;
  // Milliseconds; -1 means not set.
  Int32 m_resolve_timeout;
  Int32 m_connect_timeout;
  Int32 m_send_timeout;
  Int32 m_receive_timeout;
  // Limits that keep a hostile server from costing unbounded memory or time.
  UInt64 m_max_response_size = UInt64(256) << 20;
  UInt32 m_max_redirects = 10;
};

struct HttpResponse {
  UInt32 m_status = 0;  // 0 when no status could be read
  HttpHeaders m_headers;  // of the final response, UTF-8
  std::string m_body;
  std::string m_status_text;  // the first word of the reason phrase
};

// Performs the request on the calling thread. An HTTP error status is a
// normal response; failures to talk to the server (no connection, a bad
// certificate, a time-out, too many redirects, a body over the size limit)
// throw std::runtime_error whose text names the step that failed.
// Certificates and host names are always verified; an https request never
// continues over plain http; redirects are followed up to m_max_redirects,
// and credentials never go to another host.
HttpResponse PerformHttpRequest(const HttpRequest& request);

// Splits a raw response head into name/value pairs: each line (split at line
// feeds, so it keeps its carriage return) is cut at the first ':' or space,
// and the value starts two characters after it.
HttpHeaders ParseRawHttpHeaders(const std::string& raw);

// One GET with "Cache-Control: max-age=0" and no credentials. True with the
// body in `buffer` for status 200 and a non-empty body; false (buffer
// unchanged) otherwise or when the request fails.
bool DownloadToBuffer(const char* url, std::vector<UInt8>& buffer);

}  // namespace kyv
