// plugin:http against a local cpp-httplib server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "services.hpp"

using namespace dozuzo;
using namespace std::chrono_literals;

namespace {

// Produces the same pseudo-random 1 MiB + 17 bytes on every call from a fixed seed, so tests
// compare against a fresh copy; the size is not a multiple of the server's 100 KiB writes.
std::string big_body() {
  std::string s(1024 * 1024 + 17, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

class Http : public ::testing::Test {
 protected:
  // Starts one loopback server shared by every test in the suite; the logger bumps `hits` once per
  // handled request, which lets the allow-list test show that nothing was sent.
  static void SetUpTestSuite() {
    server = new httplib::Server();
    server->set_logger([](const httplib::Request&, const httplib::Response&) { hits++; });
    server->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Test", "yes");
      res.set_content("hello", "text/plain");
    });
    // Replies 304 and echoes the If-None-Match it received, which shows request headers are
    // forwarded.
    server->Get("/nm", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 304;
      res.set_header("ETag", "\"v1\"");
      res.set_header("X-Seen-If-None-Match", req.get_header_value("If-None-Match"));
    });
    server->Get("/big", [](const httplib::Request&, httplib::Response& res) {
      static const std::string body = big_body();
      // Writes at most 100 KiB per callback with a 2 ms pause, so the body reaches the client in
      // several pieces.
      res.set_content_provider(body.size(), "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 size_t n = std::min<size_t>(length, 100 * 1024);
                                 sink.write(body.data() + offset, n);
                                 std::this_thread::sleep_for(2ms);
                                 return true;
                               });
    });
    server->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Holds the answer for 2.5 s so a cancel can arrive while the request is in flight.
      std::this_thread::sleep_for(2500ms);
      res.set_content("late", "text/plain");
    });
    server->Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // Sends 10 bytes every 200 ms; offsets 0 through 50 each write, so the body ends at 60 bytes
      // when offset 60 calls done().
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset > 50) {
          sink.done();
          return true;
        }
        sink.write("0123456789", 10);
        std::this_thread::sleep_for(200ms);
        return true;
      });
    });
    server->Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_content(req.body, req.get_header_value("Content-Type"));
    });
    server->Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    server->Get("/redirect-out", [](const httplib::Request&, httplib::Response& res) {
      // Points off the allow-list, so following it must be refused.
      res.set_redirect("http://example.com/");
    });
    port = server->bind_to_any_port("127.0.0.1");
    thread = new std::thread([] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(5ms);
  }
  static void TearDownTestSuite() {
    server->stop();
    thread->join();
    delete thread;
    delete server;
  }
  void SetUp() override {
    // Each test gets a fresh Services with its own data directory and placeholder web and cdn
    // hosts; the null opener makes Services install its default.
    dir =
        (std::filesystem::temp_directory_path() / ("dozuzo-http-" + std::to_string(port))).string();
    services =
        std::make_unique<Services>(ServicesOptions{dir, "web.example", "cdn.example", nullptr});
  }
  void TearDown() override {
    // Services is destroyed first so nothing still uses the directory when it is removed.
    services.reset();
    std::filesystem::remove_all(dir);
  }
  std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  Reply fetch(json config) {
    return services->call_sync("plugin:http|fetch", {{"clientConfig", config}});
  }
  Reply send(uint32_t rid) { return services->call_sync("plugin:http|fetch_send", {{"rid", rid}}); }
  Reply read(uint32_t rid) {
    return services->call_sync("plugin:http|fetch_read_body", {{"rid", rid}});
  }
  // Reads a body to its end; returns the data and the number of data chunks.
  std::string read_all(uint32_t rid, int& chunks) {
    std::string out;
    chunks = 0;
    for (;;) {
      Reply r = read(rid);
      EXPECT_TRUE(r.ok) << r.error;
      if (!r.ok) return out;
      auto& bytes = r.result;
      EXPECT_FALSE(bytes.empty());
      // Each reply is an array of byte values with a trailing marker: 0 for a data chunk, 1 for
      // the end.
      if (bytes.back() == 1) {
        EXPECT_EQ(bytes.size(), 1u);  // the end chunk carries no data
        return out;
      }
      EXPECT_EQ(bytes.back(), 0);
      for (size_t i = 0; i + 1 < bytes.size(); ++i)
        out.push_back(static_cast<char>(bytes[i].get<int>()));
      chunks++;
    }
  }
  // Finds a header case-insensitively among a response's [name, value] pairs; null when absent.
  static json header(const json& headers, const std::string& name) {
    for (auto& h : headers)
      if (strcasecmp(h[0].get<std::string>().c_str(), name.c_str()) == 0) return h[1];
    return nullptr;
  }

  static inline httplib::Server* server = nullptr;
  static inline std::thread* thread = nullptr;
  static inline int port = 0;
  static inline std::atomic<int> hits{0};
  std::string dir;
  std::unique_ptr<Services> services;
};

}  // namespace

// fetch registers the request and returns its rid; send performs it and returns status, final url,
// headers and a separate rid for reading the body.
TEST_F(Http, SimpleGet) {
  Reply f = fetch(
      {{"method", "GET"}, {"url", url("/hello")}, {"headers", json::array()}, {"data", nullptr}});
  ASSERT_TRUE(f.ok) << f.error;
  Reply s = send(f.result.get<uint32_t>());
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.result["status"], 200);
  EXPECT_EQ(s.result["statusText"], "OK");
  EXPECT_EQ(s.result["url"], url("/hello"));
  EXPECT_EQ(header(s.result["headers"], "x-test"), "yes");
  int chunks = 0;
  EXPECT_EQ(read_all(s.result["rid"].get<uint32_t>(), chunks), "hello");
}

TEST_F(Http, AllowListRefusesBeforeAnyTraffic) {
  int before = hits.load();
  std::string p = std::to_string(port);
  // Each URL breaks a different rule: https to loopback, plain http to the web host, an unlisted
  // host, a trailing-dot loopback, another scheme, userinfo before or after the host, a
  // non-default port, a file URL and text that is no URL.
  for (std::string bad : std::vector<std::string>{
           "https://127.0.0.1:" + p + "/hello", "http://web.example/", "https://evil.example/",
           "http://127.0.0.1.:" + p + "/hello", "ftp://127.0.0.1:" + p + "/",
           "https://web.example@evil.example/", "https://user@web.example/",
           "https://web.example:8443/", "file:///etc/passwd", "not a url"}) {
    Reply r =
        fetch({{"method", "GET"}, {"url", bad}, {"headers", json::array()}, {"data", nullptr}});
    EXPECT_FALSE(r.ok) << bad;
  }
  // Gives any request that slipped through time to reach the server's logger before `hits` is
  // compared.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(hits.load(), before);
  std::string error;
  EXPECT_TRUE(url_allowed("https://web.example/api/x?y=1", "web.example", "cdn.example", error));
  EXPECT_TRUE(url_allowed("https://CDN.example/a.png", "web.example", "cdn.example", error));
  EXPECT_TRUE(url_allowed("http://localhost:1234/api", "web.example", "cdn.example", error));
  // Loopback over http is accepted with or without a port, but only as the exact host name.
  EXPECT_TRUE(url_allowed("http://127.0.0.1/", "web.example", "cdn.example", error));
  EXPECT_FALSE(url_allowed("http://localhost.evil.example/", "web.example", "cdn.example", error));
}

TEST_F(Http, DangerIsRefused) {
  // A danger flag set to true is refused with an error naming it; the same key with only false
  // flags is accepted.
  Reply r = fetch({{"method", "GET"},
                   {"url", url("/hello")},
                   {"headers", json::array()},
                   {"data", nullptr},
                   {"danger", {{"acceptInvalidCerts", true}, {"acceptInvalidHostnames", false}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("danger"), std::string::npos);
  r = fetch(
      {{"method", "GET"}, {"url", url("/hello")}, {"danger", {{"acceptInvalidCerts", false}}}});
  EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(Http, NotModifiedHasHeadersAndNoBody) {
  Reply f = fetch({{"method", "GET"},
                   {"url", url("/nm")},
                   {"headers", json::array({json::array({"If-None-Match", "\"v1\""})})},
                   {"data", nullptr}});
  ASSERT_TRUE(f.ok) << f.error;
  Reply s = send(f.result.get<uint32_t>());
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.result["status"], 304);
  EXPECT_EQ(header(s.result["headers"], "etag"), "\"v1\"");
  EXPECT_EQ(header(s.result["headers"], "x-seen-if-none-match"), "\"v1\"");
  Reply b = read(s.result["rid"].get<uint32_t>());
  ASSERT_TRUE(b.ok) << b.error;
  // A 304 has no body, so the first read already returns the end marker alone.
  EXPECT_EQ(b.result, json::array({1}));
}

TEST_F(Http, BodyInSeveralChunksReassembledExactly) {
  Reply f = fetch(
      {{"method", "GET"}, {"url", url("/big")}, {"headers", json::array()}, {"data", nullptr}});
  Reply s = send(f.result.get<uint32_t>());
  ASSERT_TRUE(s.ok) << s.error;
  int chunks = 0;
  std::string body = read_all(s.result["rid"].get<uint32_t>(), chunks);
  // More than one data chunk shows the body is streamed in pieces, and the exact comparison checks
  // no bytes are lost or reordered.
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(body.size(), big_body().size());
  EXPECT_TRUE(body == big_body());
}

TEST_F(Http, PostSendsBytesAndHeaders) {
  // The body travels as a JSON array of byte values; the payload carries non-ASCII bytes and a
  // literal backslash escape to check that bytes pass through unchanged.
  json data = json::array();
  std::string payload = "{\"a\":1,\"\xc3\xa9\":\"\\u0000\"}";
  for (unsigned char c : payload) data.push_back(c);
  Reply f = fetch({{"method", "POST"},
                   {"url", url("/echo")},
                   {"headers", json::array({json::array({"Content-Type", "application/json"})})},
                   {"data", data}});
  Reply s = send(f.result.get<uint32_t>());
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(header(s.result["headers"], "x-method"), "POST");
  EXPECT_EQ(header(s.result["headers"], "content-type"), "application/json");
  int chunks = 0;
  EXPECT_EQ(read_all(s.result["rid"].get<uint32_t>(), chunks), payload);
}

TEST_F(Http, RedirectsFollowedOnlyInsideTheAllowList) {
  // An in-list redirect is followed and reported with its final url; one leading off the list
  // fails send with "redirect refused"; maxRedirections 0 hands back the 302 itself.
  Reply f = fetch({{"method", "GET"}, {"url", url("/redirect")}});
  Reply s = send(f.result.get<uint32_t>());
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.result["status"], 200);
  EXPECT_EQ(s.result["url"], url("/hello"));
  f = fetch({{"method", "GET"}, {"url", url("/redirect-out")}});
  s = send(f.result.get<uint32_t>());
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.error.find("redirect refused"), std::string::npos) << s.error;
  f = fetch({{"method", "GET"}, {"url", url("/redirect")}, {"maxRedirections", 0}});
  s = send(f.result.get<uint32_t>());
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.result["status"], 302);
}

TEST_F(Http, CancelBeforeAnswer) {
  Reply f = fetch({{"method", "GET"}, {"url", url("/slow")}});
  uint32_t rid = f.result.get<uint32_t>();
  // send runs on another thread because it blocks until /slow answers; the 100 ms pause lets it
  // start before the cancel.
  auto sent = std::async(std::launch::async, [&] { return send(rid); });
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(services->call_sync("plugin:http|fetch_cancel", {{"rid", rid}}).ok);
  Reply s = sent.get();
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, "Request cancelled");
  // a request cancelled before sending cannot be sent
  f = fetch({{"method", "GET"}, {"url", url("/hello")}});
  rid = f.result.get<uint32_t>();
  EXPECT_TRUE(services->call_sync("plugin:http|fetch_cancel", {{"rid", rid}}).ok);
  EXPECT_FALSE(send(rid).ok);
}

TEST_F(Http, CancelBody) {
  Reply f = fetch({{"method", "GET"}, {"url", url("/trickle")}});
  Reply s = send(f.result.get<uint32_t>());
  ASSERT_TRUE(s.ok) << s.error;
  uint32_t body = s.result["rid"].get<uint32_t>();
  // The first read returns a data chunk while /trickle is still sending; after cancel_body the
  // same body rid can no longer be read.
  Reply first = read(body);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.result.back(), 0);
  EXPECT_TRUE(services->call_sync("plugin:http|fetch_cancel_body", {{"rid", body}}).ok);
  EXPECT_FALSE(read(body).ok);
}

TEST_F(Http, ConnectionFailureRejectsSend) {
  // a port nobody listens on: bind a socket, read its port, close it
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in the zeroed address makes bind pick a free port, which getsockname reports; once the
  // socket is closed nothing listens there, so send must fail although fetch succeeds.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int free_port = ntohs(addr.sin_port);
  close(fd);
  Reply f =
      fetch({{"method", "GET"}, {"url", "http://127.0.0.1:" + std::to_string(free_port) + "/"}});
  ASSERT_TRUE(f.ok);
  EXPECT_FALSE(send(f.result.get<uint32_t>()).ok);
}
