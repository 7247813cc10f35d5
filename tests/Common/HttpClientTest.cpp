#include "Common/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/LoopbackHttpServer.h"

namespace kyv {
namespace {

using test::LoopbackHttpServer;

std::string Echo(const std::string& request) {
  return LoopbackHttpServer::Response(200, "OK", request, "Server: x\r\n");
}

TEST(HttpRequestTest, ConstructorCompletesTheRecord) {
  const HttpRequest bare(HttpMethod::GET, "example.org/path");
  EXPECT_EQ(bare.m_url, "https://example.org/path");
  EXPECT_EQ(bare.m_connect_timeout, -1);
  EXPECT_TRUE(bare.m_headers.empty());

  const HttpRequest full(HttpMethod::POST, "http://h/", "user", "pw", "body", {{"X-A", "1"}},
                         "text/plain");
  ASSERT_EQ(full.m_headers.size(), 3u);
  EXPECT_EQ(full.m_headers[0].first, "X-A");
  EXPECT_EQ(full.m_headers[1], (std::pair<std::string, std::string>("Content-Type", "text/plain")));
  EXPECT_EQ(full.m_headers[2], (std::pair<std::string, std::string>("Authorization", "Basic dXNlcjpwdw==")));

  const HttpRequest user_only(HttpMethod::GET, "http://h/", "user", "");
  EXPECT_TRUE(user_only.m_headers.empty());
}

TEST(HttpRequestTest, RawHeadersSplitAtFirstColonOrSpace) {
  const HttpHeaders h = ParseRawHttpHeaders("HTTP/1.1 200 OK\r\nServer: x\r\nnoseparator\r\n\r\n");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].first, "HTTP/1.1");
  EXPECT_EQ(h[1].first, "Server");
  EXPECT_EQ(h[1].second, "x\r");
}

TEST(HttpClientTest, FetchesBodyStatusAndHeadersSendingHeadersInOrder) {
  LoopbackHttpServer server;
  server.Route("/echo", Echo);
  HttpRequest request(HttpMethod::POST, server.Url("/echo"), "user", "pw", "payload",
                      {{"X-First", "1"}}, "text/plain");
  const HttpResponse r = PerformHttpRequest(request);
  EXPECT_EQ(r.m_status, 200u);
  EXPECT_EQ(r.m_status_text, "OK");
  const std::string& sent = r.m_body;
  EXPECT_EQ(sent.rfind("POST /echo HTTP/1.1\r\n", 0), 0u);
  const size_t first = sent.find("X-First: 1\r\n");
  const size_t type = sent.find("Content-Type: text/plain\r\n");
  const size_t auth = sent.find("Authorization: Basic dXNlcjpwdw==\r\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(type, std::string::npos);
  ASSERT_NE(auth, std::string::npos);
  EXPECT_LT(first, type);
  EXPECT_LT(type, auth);
  EXPECT_EQ(sent.substr(sent.size() - 7), "payload");
  bool server_header = false;
  for (const auto& [name, value] : r.m_headers) server_header |= name == "Server" && value == "x\r";
  EXPECT_TRUE(server_header);
}

TEST(HttpClientTest, ErrorStatusIsAResponseNotAFailure) {
  LoopbackHttpServer server;
  const HttpResponse r = PerformHttpRequest(HttpRequest(HttpMethod::GET, server.Url("/missing")));
  EXPECT_EQ(r.m_status, 404u);
  EXPECT_EQ(r.m_status_text, "Not");
}

TEST(HttpClientTest, FollowsRelativeRedirectsAndReportsTheFinalResponse) {
  LoopbackHttpServer server;
  server.Route("/old", [](const std::string&) {
    return LoopbackHttpServer::Response(302, "Found", "", "Location: /new\r\n");
  });
  server.Route("/new", [](const std::string&) { return LoopbackHttpServer::Response(200, "OK", "fresh"); });
  const HttpResponse r = PerformHttpRequest(HttpRequest(HttpMethod::GET, server.Url("/old")));
  EXPECT_EQ(r.m_status, 200u);
  EXPECT_EQ(r.m_body, "fresh");
  for (const auto& [name, value] : r.m_headers) EXPECT_NE(name, "Location");
}

TEST(HttpClientTest, RedirectLoopsStopAtTheCap) {
  LoopbackHttpServer server;
  server.Route("/loop", [](const std::string&) {
    return LoopbackHttpServer::Response(302, "Found", "", "Location: /loop\r\n");
  });
  HttpRequest request(HttpMethod::GET, server.Url("/loop"));
  request.m_max_redirects = 3;
  try {
    PerformHttpRequest(request);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Redirect error\n", 0), 0u) << e.what();
  }
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(HttpClientTest, CredentialsAreNotSentToAnotherHostAfterARedirect) {
  LoopbackHttpServer server;
  const std::string other = "http://localhost:" + std::to_string(server.Port()) + "/echo";
  server.Route("/jump", [other](const std::string&) {
    return LoopbackHttpServer::Response(302, "Found", "", "Location: " + other + "\r\n");
  });
  server.Route("/echo", Echo);
  const HttpResponse r =
      PerformHttpRequest(HttpRequest(HttpMethod::GET, server.Url("/jump"), "user", "pw"));
  ASSERT_EQ(r.m_status, 200u);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("Authorization:"), std::string::npos);
  EXPECT_EQ(requests[1].find("Authorization:"), std::string::npos);
}

TEST(HttpClientTest, CredentialsEmbeddedInTheUrlAreNeverSent) {
  LoopbackHttpServer server;
  server.Route("/echo", Echo);
  const std::string url = "http://me:secret@127.0.0.1:" + std::to_string(server.Port()) + "/echo";
  const HttpResponse r = PerformHttpRequest(HttpRequest(HttpMethod::GET, url));
  EXPECT_EQ(r.m_status, 200u);
  EXPECT_EQ(r.m_body.find("Authorization"), std::string::npos);
}

TEST(HttpClientTest, BodiesOverTheSizeCapFail) {
  LoopbackHttpServer server;
  const std::string big(200000, 'x');
  server.Route("/big", [big](const std::string&) { return LoopbackHttpServer::Response(200, "OK", big); });
  server.Route("/chunked", [big](const std::string&) {
    std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < 20; ++i) r += "2710\r\n" + std::string(10000, 'y') + "\r\n";
    return r + "0\r\n\r\n";
  });
  for (const char* path : {"/big", "/chunked"}) {
    SCOPED_TRACE(path);
    HttpRequest request(HttpMethod::GET, server.Url(path));
    request.m_max_response_size = 50000;
    try {
      PerformHttpRequest(request);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("exceeds the limit"), std::string::npos) << e.what();
    }
  }
  HttpRequest within(HttpMethod::GET, server.Url("/big"));
  within.m_max_response_size = 200000;
  EXPECT_EQ(PerformHttpRequest(within).m_body.size(), 200000u);
}

TEST(HttpClientTest, SilentServerTimesOut) {
  LoopbackHttpServer server;
  LoopbackHttpServer* s = &server;
  server.Route("/slow", [s](const std::string&) {
    for (int i = 0; i < 100 && !s->Stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return LoopbackHttpServer::Response(200, "OK", "late");
  });
  HttpRequest request(HttpMethod::GET, server.Url("/slow"));
  request.m_receive_timeout = 1000;
  // The server answers after five seconds: a reply means the timeout was ignored.
  EXPECT_THROW(PerformHttpRequest(request), std::runtime_error);
}

TEST(HttpClientTest, HttpsNeverFallsBackToPlainHttp) {
  LoopbackHttpServer server;
  server.Route("/ok", [](const std::string&) { return LoopbackHttpServer::Response(200, "OK", "plain"); });
  // The server speaks plain HTTP only: the TLS handshake fails and the
  // request fails with it.
  HttpRequest request(HttpMethod::GET, "127.0.0.1:" + std::to_string(server.Port()) + "/ok");
  EXPECT_EQ(request.m_url.rfind("https://", 0), 0u);
  request.m_connect_timeout = 1000;
  EXPECT_THROW(PerformHttpRequest(request), std::runtime_error);
}

TEST(HttpClientTest, UnreachableServerAndBadUrlsFailWithTheStep) {
  int port = 0;
  {
    LoopbackHttpServer probe;
    port = probe.Port();
  }
  try {
    PerformHttpRequest(HttpRequest(HttpMethod::GET, "http://127.0.0.1:" + std::to_string(port) + "/"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Connect error\n", 0), 0u) << e.what();
  }
  EXPECT_THROW(PerformHttpRequest(HttpRequest(HttpMethod::GET, "ftp://127.0.0.1/")), std::runtime_error);
  EXPECT_THROW(PerformHttpRequest(HttpRequest(HttpMethod::GET, "http://")), std::runtime_error);
}

TEST(HttpClientTest, DownloadToBufferNeedsStatus200AndABody) {
  LoopbackHttpServer server;
  server.Route("/echo", Echo);
  server.Route("/empty", [](const std::string&) { return LoopbackHttpServer::Response(200, "OK", ""); });
  std::vector<UInt8> buffer = {1, 2, 3};
  EXPECT_FALSE(DownloadToBuffer(server.Url("/missing").c_str(), buffer));
  EXPECT_FALSE(DownloadToBuffer(server.Url("/empty").c_str(), buffer));
  EXPECT_EQ(buffer.size(), 3u);
  ASSERT_TRUE(DownloadToBuffer(server.Url("/echo").c_str(), buffer));
  const std::string sent(buffer.begin(), buffer.end());
  EXPECT_NE(sent.find("Cache-Control: max-age=0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kyv
