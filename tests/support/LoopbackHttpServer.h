/*
 * The constructor binds a port and starts the serving thread, and the destructor stops and joins
 * that thread before closing the listening socket. In between, the thread accepts a connection,
 * reads one request, logs it, picks a handler by path and sends the string it returns. The routes
 * and the log are shared with the test's threads under one mutex, which is released before a
 * handler runs.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client: one
// thread, one connection at a time, "Connection: close" on every answer.
// Routes map a path to a handler that gets the raw request and returns the
// raw response; tests never reach beyond the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kyv {
namespace test {

class LoopbackHttpServer {
public:
  using Handler = std::function<std::string(const std::string& request)>;

  LoopbackHttpServer() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_listen, 16);
    socklen_t len = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }

  ~LoopbackHttpServer() {
    // Waits in the serving thread time out after 50 ms and recheck this flag, but a running
    // handler must return before join can.
    m_stop = true;
    m_thread.join();
    close(m_listen);
  }

  int Port() const { return m_port; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // Give the path without a query, which is stripped before lookup. A second call for the same
  // path replaces its handler.
  void Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(handler);
  }
  // Raw requests received so far, in order.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  // Lets a handler that stalls on purpose see that the server is being destroyed and return.
  bool Stopping() const { return m_stop; }

  // Each line in extra_headers must end with CRLF, since the blank line that closes the head
  // follows directly.
  static std::string Response(int status, const std::string& reason, const std::string& body,
                              const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
  }

private:
  void Serve() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int conn = accept(m_listen, nullptr, nullptr);
      if (conn < 0) continue;
      HandleConnection(conn);
      close(conn);
    }
  }

  void HandleConnection(int conn) {
    std::string request;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t head_end = std::string::npos;
    size_t need = 0;
    while (std::chrono::steady_clock::now() < deadline && !m_stop) {
      pollfd p{conn, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
      if (head_end == std::string::npos) {
        head_end = request.find("\r\n\r\n");
        // Until the head is complete need is still 0, and the size test below would end the read
        // early.
        if (head_end == std::string::npos) continue;
        need = head_end + 4;
        // The name is matched in exactly this spelling, 16 characters with the space. A head
        // ending at 60 with a length of 10 gives need = 60 + 4 + 10 = 74.
        const size_t cl = request.find("Content-Length: ");
        if (cl != std::string::npos && cl < head_end) need += std::stoul(request.substr(cl + 16));
      }
      if (request.size() >= need) break;
    }
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Logged before the answer is sent, so a client that has its response finds the request
      // here. One cut short by a close or the deadline is logged as well.
      m_requests.push_back(request);
      const size_t sp1 = request.find(' ');
      const size_t sp2 = request.find(' ', sp1 + 1);
      // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, giving "/a?x=1" and then "/a"
      // without the query.
      std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      const size_t q = path.find('?');
      if (q != std::string::npos) path.erase(q);
      auto it = m_routes.find(path);
      if (it != m_routes.end()) handler = it->second;
    }
    // The handler is a copy and the lock is gone, so it may itself call Route or Requests.
    const std::string response = handler ? handler(request) : Response(404, "Not Found", "");
    size_t sent = 0;
    while (sent < response.size()) {
      // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer into
      // an error return instead of a SIGPIPE.
      const ssize_t n = send(conn, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::map<std::string, Handler> m_routes;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

}  // namespace test
}  // namespace kyv
