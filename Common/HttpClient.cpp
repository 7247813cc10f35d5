#include "Common/HttpClient.h"

#include <exception>
#include <stdexcept>

#include "Common/Base64.h"
#include "Common/Platform/CurlHttp.h"

namespace kyv {

HttpRequest::HttpRequest(HttpMethod method, std::string url, std::string user, std::string password,
                         std::string body, HttpHeaders headers, std::string content_type)
    : m_method(method),
      m_url(std::move(url)),
      m_content_type(std::move(content_type)),
      m_headers(std::move(headers)),
      m_body(std::move(body)),
      m_password(std::move(password)),
      m_user(std::move(user)) {
  if (m_url.find("://") == std::string::npos) m_url = "https://" + m_url;
  if (!m_body.empty() && !m_content_type.empty()) m_headers.emplace_back("Content-Type", m_content_type);
  m_resolve_timeout = m_connect_timeout = m_send_timeout = m_receive_timeout = -1;
  if (!m_user.empty() && !m_password.empty()) {
    const std::string pair = m_user + ":" + m_password;
    m_headers.emplace_back(
        "Authorization",
        "Basic " + Base64Encode(reinterpret_cast<const UInt8*>(pair.data()), static_cast<UInt32>(pair.size())));
  }
}

namespace {

const char* VerbOf(HttpMethod method) {
  switch (method) {
    case HttpMethod::POST:
      return "POST";
    case HttpMethod::GET:
      return "GET";
    case HttpMethod::PUT:
      return "PUT";
    case HttpMethod::DELETE:
      return "DELETE";
    case HttpMethod::HEAD:
      return "HEAD";
  }
  return "GET";
}

// The first white-space-delimited word of the final status line's reason.
std::string StatusTextOf(const std::string& head) {
  const size_t eol = head.find('\n');
  const std::string line = head.substr(0, eol);
  size_t pos = 0;
  for (int field = 0; field < 2; ++field) {  // skip protocol and code
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return {};
    pos = line.find_first_of(" \t\r", pos);
    if (pos == std::string::npos) return {};
  }
  pos = line.find_first_not_of(" \t", pos);
  if (pos == std::string::npos) return {};
  const size_t end = line.find_first_of(" \t\r", pos);
  return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

}  // namespace

HttpHeaders ParseRawHttpHeaders(const std::string& raw) {
  HttpHeaders headers;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    const std::string line = raw.substr(start, end - start);
    start = end + 1;
    const size_t sep = line.find_first_of(": ");
    if (sep == std::string::npos) {
      // A line with neither separator is skipped; one too short for the
      // two-character separator ends the head.
      if (line.size() < 2) break;
      continue;
    }
    if (sep + 2 > line.size()) break;
    headers.emplace_back(line.substr(0, sep), line.substr(sep + 2));
  }
  return headers;
}

HttpResponse PerformHttpRequest(const HttpRequest& request) {
  try {
    Common::Platform::CurlHttpExchange x;
    x.verb = VerbOf(request.m_method);
    x.url = request.m_url;
    x.proxy = request.m_proxy;
    for (const auto& [name, value] : request.m_headers) x.header_lines.push_back(name + ": " + value);
    x.body = &request.m_body;
    const bool any_set = request.m_resolve_timeout != -1 || request.m_connect_timeout != -1 ||
                         request.m_send_timeout != -1 || request.m_receive_timeout != -1;
    // The stack's defaults: connect 60 s, send and receive 30 s, resolving
    // without its own limit; a request that sets any of them sets all.
    const Int32 resolve = any_set && request.m_resolve_timeout != -1 ? request.m_resolve_timeout : 0;
    const Int32 connect = any_set && request.m_connect_timeout != -1 ? request.m_connect_timeout : 60000;
    const Int32 send = any_set && request.m_send_timeout != -1 ? request.m_send_timeout : 30000;
    const Int32 receive = any_set && request.m_receive_timeout != -1 ? request.m_receive_timeout : 30000;
    x.connect_timeout_ms = resolve > 0 && connect > 0 ? resolve + connect : connect;
    // Waiting for the answer is where a silent server shows; sending a body
    // that stalls is caught by the shorter of the two.
    x.stall_timeout_ms = send < receive ? send : receive;
    x.max_body = request.m_max_response_size;
    x.max_redirects = request.m_max_redirects;
    Common::Platform::PerformCurlExchange(x);

    HttpResponse response;
    response.m_status = x.status;
    response.m_headers = ParseRawHttpHeaders(x.final_head);
    response.m_status_text = StatusTextOf(x.final_head);
    response.m_body = std::move(x.body_out);
    return response;
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  } catch (...) {
    throw std::runtime_error("Unknown exception occurred during networking request");
  }
}

bool DownloadToBuffer(const char* url, std::vector<UInt8>& buffer) {
  try {
    const HttpRequest request(HttpMethod::GET, url ? url : "", {}, {}, {},
                              {{"Cache-Control", "max-age=0"}});
    const HttpResponse response = PerformHttpRequest(request);
    if (response.m_status != 200 || response.m_body.empty()) return false;
    buffer.assign(response.m_body.begin(), response.m_body.end());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kyv
