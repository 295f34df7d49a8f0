// Opener checks, resource table, CSP, bridge token.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge_server.hpp"
#include "resources.hpp"

using namespace dozuzo;

// Scheme matching ignores case ("HTTPS" passes). The rejected cases include an empty string, a
// bare "https:", a URL with a space, an option-like "-e" and a plain file path.
TEST(Opener, OnlyWebMailAndTelUrls) {
  std::string e;
  EXPECT_TRUE(opener_url_allowed("https://dozuzodori.example/signup", e));
  EXPECT_TRUE(opener_url_allowed("http://localhost:8765/x", e));
  EXPECT_TRUE(opener_url_allowed("mailto:support@dozuzodori.example", e));
  EXPECT_TRUE(opener_url_allowed("tel:+15551234", e));
  EXPECT_TRUE(opener_url_allowed("HTTPS://example.com/", e));
  for (const char* bad :
       {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "/usr/bin/xterm", "-e",
        "data:text/html,x", "https://a b", "https:", "ssh://host", ""})
    EXPECT_FALSE(opener_url_allowed(bad, e)) << bad;
}

TEST(Opener, CommandUsesTheCheckAndTheInjectedOpener) {
  std::vector<std::string> opened;
  auto dir = std::filesystem::temp_directory_path() / "dozuzo-opener-test";
  // The injected opener only records URLs, so the test can see which calls got past the check.
  Services services(
      ServicesOptions{dir.string(), "", "", [&](const std::string& url, std::string&) {
                        opened.push_back(url);
                        return true;
                      }});
  EXPECT_TRUE(services.call_sync("plugin:opener|open_url", {{"url", "https://x.example/"}}).ok);
  EXPECT_FALSE(services.call_sync("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).ok);
  // A "with" argument is refused even when the URL itself is allowed.
  EXPECT_FALSE(
      services
          .call_sync("plugin:opener|open_url", {{"url", "https://x.example/"}, {"with", "xterm"}})
          .ok);
  // Only one URL was recorded, which shows that rejected calls never reached the opener.
  EXPECT_EQ(opened, std::vector<std::string>{"https://x.example/"});
}

namespace {
std::string br(const std::string& s) {
  // The buffer is sized by Brotli's worst-case bound; n goes in as the capacity and comes back as
  // the bytes written.
  std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
  size_t n = out.size();
  // Quality 5 with the default window; the test only needs output that the table can decompress.
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}
}  // namespace

TEST(Resources, TableLookupAndMissingPaths) {
  std::string a = "<!doctype html><div id=app></div>", b = "console.log('x')";
  std::string ca = br(a), cb = br(b);
  // The blob holds the script first, so index.html starts at offset cb.size(). Each entry gives a
  // path, offset, compressed size and original size.
  std::string blob = cb + ca;
  ResourceEntry entries[] = {{"/assets/index-1.js", 0, cb.size(), b.size()},
                             {"/index.html", cb.size(), ca.size(), a.size()}};
  ResourceTable table(entries, 2, reinterpret_cast<const uint8_t*>(blob.data()));
  EXPECT_EQ(table.get("/index.html"), a);
  EXPECT_EQ(table.get("/assets/index-1.js"), b);
  EXPECT_FALSE(table.get("/missing.js").has_value());
  // A directory prefix of a stored path does not match.
  EXPECT_FALSE(table.get("/assets").has_value());
  EXPECT_EQ(normalize_resource_path("/"), "/index.html");
  // Query and fragment are dropped and %20 is decoded.
  EXPECT_EQ(normalize_resource_path("/assets/a%20b.js?v=1#x"), "/assets/a b.js");
  EXPECT_FALSE(normalize_resource_path("/../etc/passwd").has_value());
  // ".." is refused even when percent-encoded, so decoding runs before the traversal check.
  EXPECT_FALSE(normalize_resource_path("/assets/%2e%2e/x").has_value());
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/x.woff2"), "font/woff2");
  // Extension matching ignores case.
  EXPECT_EQ(content_type_for("/assets/x.SVG"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/noext"), "application/octet-stream");
}

TEST(Resources, PolicyAllowsScriptsFromSelfOnly) {
  std::string csp = content_security_policy("web.example", "cdn.example");
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' https://web.example https://cdn.example data: blob:"),
            std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self' https://web.example"), std::string::npos);
}

TEST(Bridge, TokenCheckAndServing) {
  auto root = std::filesystem::temp_directory_path() / "dozuzo-bridge-test";
  std::filesystem::create_directories(root / "web" / "assets");
  std::ofstream(root / "web" / "index.html") << "<html>hi</html>";
  std::ofstream(root / "web" / "assets" / "a.js") << "1";
  std::ofstream(root / "secret.txt") << "secret";
  Services services(ServicesOptions{(root / "data").string(), "", "", nullptr});
  AppConfig cfg =
      parse_config(R"({"web_host":"w.example","cdn_host":"c.example","signing_secret":"s"})");
  BridgeServer server(services, BridgeOptions{(root / "web").string(), "tok-123", cfg});
  // Binding port 0 lets the system pick a free port, and bind returns it.
  int port = server.bind(0);
  ASSERT_GT(port, 0);
  std::thread t([&] { server.listen(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  httplib::Client c("127.0.0.1", port);
  std::string body = R"({"cmd":"plugin:sql|load","args":{"db":"sqlite:b.db"}})";
  auto r = c.Post("/__ipc", body, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // A shorter token, a longer token and a missing token are all refused; only the exact value gets
  // through.
  r = c.Post("/__ipc", {{"X-Bridge-Token", "tok-12"}}, body, "application/json");
  EXPECT_EQ(r->status, 403);
  r = c.Post("/__ipc", {{"X-Bridge-Token", "tok-1234"}}, body, "application/json");
  EXPECT_EQ(r->status, 403);
  r = c.Post("/__ipc", {{"X-Bridge-Token", "tok-123"}}, body, "application/json");
  ASSERT_EQ(r->status, 200);
  // Loading a database answers with its key as the result.
  EXPECT_EQ(json::parse(r->body), json::parse(R"({"ok":true,"result":"sqlite:b.db"})"));
  r = c.Post("/__ipc", {{"X-Bridge-Token", "tok-123"}},
             R"({"cmd":"plugin:sql|select","args":{"db":"sqlite:b.db","query":"SELECT nope"}})",
             "application/json");
  EXPECT_EQ(json::parse(r->body)["ok"], false);
  // SQL errors come back as ok false with SQLite's message, not as an HTTP error.
  EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find("no such column"),
            std::string::npos);
  // A foreign Origin is refused even with the right token.
  r = c.Post("/__ipc", {{"X-Bridge-Token", "tok-123"}, {"Origin", "http://evil.example"}}, body,
             "application/json");
  EXPECT_EQ(r->status, 403);

  r = c.Get("/");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "<html>hi</html>");
  EXPECT_NE(r->get_header_value("Content-Security-Policy").find("script-src 'self';"),
            std::string::npos);
  // The page config comes from the parsed AppConfig, not from the web directory.
  r = c.Get("/app-config.json");
  EXPECT_EQ(json::parse(r->body)["web_host"], "w.example");
  r = c.Get("/bridge.js");
  EXPECT_NE(r->body.find("window.__DOZUZO_BRIDGE__"), std::string::npos);
  // The served bridge script carries the token the page needs for /__ipc.
  EXPECT_NE(r->body.find("tok-123"), std::string::npos);
  EXPECT_EQ(c.Get("/missing.js")->status, 404);
  // secret.txt sits one level above the web root, so a 404 here shows paths cannot leave it, plain
  // or encoded.
  EXPECT_EQ(c.Get("/../secret.txt")->status, 404);
  EXPECT_EQ(c.Get("/assets/%2e%2e/%2e%2e/secret.txt")->status, 404);
  // another Host (DNS rebinding) is refused
  EXPECT_EQ(c.Get("/bridge.js", {{"Host", "evil.example:" + std::to_string(port)}})->status, 403);

  server.stop();
  // The server is stopped and the thread joined before the directory is removed.
  t.join();
  std::filesystem::remove_all(root);
}
