// The host's three services (SQL, HTTP, URL opening) behind one asynchronous entry point.
// Shared by the window (vespin-desktop) and the loopback transport (dozuzo-bridge).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace dozuzo {

using json = nlohmann::json;

// The outcome of one command: a JSON result, or an error string.
struct Reply {
  bool ok = false;
  json result;        // when ok
  std::string error;  // when !ok
  static Reply success(json value) { return Reply{true, std::move(value), {}}; }
  static Reply failure(std::string message) { return Reply{false, nullptr, std::move(message)}; }
};

// Called exactly once per command, on some worker thread (or on the caller's thread for
// immediate answers such as argument errors). Callers that need a particular thread hop there.
using ReplyFn = std::function<void(Reply)>;

// Hands a checked URL to the system. Replaceable so tests never launch anything.
using OpenerFn = std::function<bool(const std::string& url, std::string& error)>;

struct ServicesOptions {
  std::string data_dir;  // database files live here (created when missing)
  std::string web_host;  // study service web host, allowed over https
  std::string cdn_host;  // content host, allowed over https
  OpenerFn opener;       // default: xdg-open
};

class SqlService;
class HttpService;

class Services {
 public:
  explicit Services(ServicesOptions options);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Runs one IPC command. `done` is called exactly once.
  void call(const std::string& cmd, const json& args, ReplyFn done);

  // Blocking convenience for tests and benchmarks.
  Reply call_sync(const std::string& cmd, const json& args);

  const ServicesOptions& options() const { return options_; }

 private:
  ServicesOptions options_;
  std::unique_ptr<SqlService> sql_;
  std::unique_ptr<HttpService> http_;
};

// --- checks, exposed for tests -------------------------------------------------------------

// "sqlite:<file name>" -> file name; false (with a message) for anything that could pick a path.
bool parse_database_name(const std::string& db, std::string& file, std::string& error);

// The HTTP allow-list: https://<web_host>/..., https://<cdn_host>/..., http://localhost:*/...,
// http://127.0.0.1:*/... . Nothing else.
bool url_allowed(const std::string& url, const std::string& web_host, const std::string& cdn_host,
                 std::string& error);

// The opener's scheme list: http, https, mailto, tel.
bool opener_url_allowed(const std::string& url, std::string& error);

// Default opener: the system's default handler (xdg-open), detached.
bool open_with_system(const std::string& url, std::string& error);

}  // namespace dozuzo
