/*
 * Serves a loopback HTTP bridge. Every request first passes a Host check. After that, /__ipc
 * forwards JSON commands to Services::call_sync, /bridge.js gives a page the URL and token it
 * needs to call /__ipc, /app-config.json returns the raw config, and any other GET path is read
 * from the web root. BridgeServer wraps Impl: construction registers the routes, bind() fixes the
 * port that host_ok compares against, and listen() serves on that bound socket until stop(). Each
 * of the four routes sets the shared CSP, nosniff and no-store headers.
 */
#include "bridge_server.hpp"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "resources.hpp"

namespace dozuzo {

namespace fs = std::filesystem;

// Checks every byte of the expected token whatever the first difference, and a length mismatch
// sets diff up front: expected "abc" against "ab" fails. An empty expected token rejects
// everything.
bool token_matches(const std::string& presented, const std::string& expected) {
  if (expected.empty()) return false;
  unsigned char diff = presented.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(expected[i] ^ (i < presented.size() ? presented[i] : 0));
  return diff == 0;
}

struct BridgeServer::Impl {
  Services& services;
  BridgeOptions options;
  httplib::Server server;
  std::string csp;
  // Set by bind(); until then host_ok compares against ":-1".
  int port = -1;

  Impl(Services& s, BridgeOptions o) : services(s), options(std::move(o)) {
    csp = content_security_policy(options.config.web_host, options.config.cdn_host);
  }

  bool host_ok(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = ":" + std::to_string(port);
    return host == "127.0.0.1" + p || host == "localhost" + p;
  }

  void common_headers(httplib::Response& res) const {
    res.set_header("Content-Security-Policy", csp);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
  }

  void setup() {
    // Requests are handled on a pool of 32 threads.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_tcp_nodelay(true);  // small IPC answers must not wait for delayed ACKs
    // Runs before every route, so a wrong Host is refused before any token or file check.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (host_ok(req)) return httplib::Server::HandlerResponse::Unhandled;
      res.status = 403;
      res.set_content("forbidden host", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });

    server.Post("/__ipc", [this](const httplib::Request& req, httplib::Response& res) {
      common_headers(res);
      std::string origin = req.get_header_value("Origin");
      if (!token_matches(req.get_header_value("X-Bridge-Token"), options.token) ||
          (!origin.empty() && origin != "http://" + req.get_header_value("Host"))) {
        res.status = 403;
        res.set_content(R"({"ok":false,"error":"forbidden"})", "application/json");
        return;
      }
      Reply reply;
      json body;
      try {
        body = json::parse(req.body);
      } catch (const json::exception&) {
        body = nullptr;
      }
      // Unparseable JSON becomes null, so it fails here along with any body lacking a string
      // "cmd"; the failure goes back in the JSON reply with HTTP status 200.
      if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
        reply = Reply::failure("malformed request: expected {\"cmd\": string, \"args\": object}");
      } else {
        // A missing or null "args" becomes an empty object before the call.
        json args =
            body.contains("args") && !body["args"].is_null() ? body["args"] : json::object();
        reply = services.call_sync(body["cmd"].get<std::string>(), args);
      }
      json out = reply.ok ? json{{"ok", true}, {"result", reply.result}}
                          : json{{"ok", false}, {"error", reply.error}};
      // The replace handler substitutes invalid UTF-8 in results instead of letting dump() throw.
      res.set_content(out.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });

    server.Get("/bridge.js", [this](const httplib::Request& req, httplib::Response& res) {
      common_headers(res);
      std::string site = req.get_header_value("Sec-Fetch-Site");
      // Refuses loads the browser marks as cross-site or same-site; a missing header,
      // "same-origin" or "none" are served.
      if (site == "cross-site" || site == "same-site") {
        res.status = 403;
        res.set_content("// forbidden", "text/javascript");
        return;
      }
      // The script assigns the URL and token to a page global, which is how a page served here
      // gets the token that /__ipc requires.
      json cfg{{"url", "http://" + req.get_header_value("Host")}, {"token", options.token}};
      res.set_content("window.__DOZUZO_BRIDGE__ = " + cfg.dump() + ";\n",
                      "text/javascript; charset=utf-8");
    });

    server.Get("/app-config.json", [this](const httplib::Request&, httplib::Response& res) {
      common_headers(res);
      res.set_content(options.config.raw.dump(), "application/json");
    });

    // A catch-all for the remaining GET paths, registered after the specific routes.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      common_headers(res);
      auto key = normalize_resource_path(req.path);
      std::string body;
      if (key && read_file(*key, body)) {
        res.set_content(std::move(body), content_type_for(*key));
        return;
      }
      res.status = 404;
      res.set_content("Not found: " + req.path + "\n", "text/plain; charset=utf-8");
    });
  }

  // Keeps reads inside the web root. Both paths are made canonical, and a file whose path relative
  // to the root is empty or starts with ".." is refused, so a key like "/../x" yields false.
  bool read_file(const std::string& key, std::string& out) const {
    if (options.web_root.empty()) return false;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(options.web_root, ec);
    if (ec) return false;
    // Drops the key's first character; a leading "/" would otherwise make operator/ discard root
    // and return the absolute path.
    fs::path file = fs::weakly_canonical(root / key.substr(1), ec);
    if (ec) return false;
    auto rel = file.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return false;
    if (!fs::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
  }
};

BridgeServer::BridgeServer(Services& services, BridgeOptions options)
    : impl_(std::make_unique<Impl>(services, std::move(options))) {
  impl_->setup();
}

// Destruction stops a server that is still running.
BridgeServer::~BridgeServer() { stop(); }

// Port 0 asks httplib for any free port and stores the one it picked; otherwise the requested port
// is stored on success and -1 on failure.
int BridgeServer::bind(int port) {
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  return impl_->port;
}

// Blocks while serving on the socket bound by bind(), and returns after stop().
bool BridgeServer::listen() { return impl_->server.listen_after_bind(); }
void BridgeServer::stop() {
  if (impl_->server.is_running()) impl_->server.stop();
}
bool BridgeServer::is_running() const { return impl_->server.is_running(); }

}  // namespace dozuzo
