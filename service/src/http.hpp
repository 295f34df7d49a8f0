#pragma once
// Request plumbing shared by every route file: the per-request context, JSON answers,
// errors that become JSON answers, and the one pre-routing check of signature and token.
#include <httplib.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "app.hpp"

namespace dz {

// Thrown by handlers; becomes {"message": ...} with the given status.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// Filled by the pre-routing step; valid for the handler running on this thread.
struct RequestContext {
  std::string request_id;
  std::chrono::steady_clock::time_point start;
  int64_t user_id = 0;
  int64_t token_id = 0;
  bool is_superuser = false;
  std::string route;  // pattern of the matched route, for error reports
  std::string step;   // what the handler was doing, for error reports
};
RequestContext& request_context();

int64_t current_user();    // 401 when the request is not signed in
void require_superuser();  // 403 for anyone else

json body_json(const httplib::Request& req);  // 400 unless a JSON object (empty body = {})
int64_t path_id(const httplib::Request& req, size_t index = 1);
int64_t json_id(const json& body, const char* key);  // positive integer member or 400
bool json_bool(const json& body, const char* key, bool fallback);

using JsonHandler = std::function<json(const httplib::Request&, App&)>;
class Routes {
 public:
  Routes(httplib::Server& s, App& app) : s_(s), app_(app) {}
  void get(const std::string& pattern, JsonHandler h);
  void post(const std::string& pattern, JsonHandler h);
  void put(const std::string& pattern, JsonHandler h);
  void del(const std::string& pattern, JsonHandler h);
  httplib::Server& server() { return s_; }
  App& app() { return app_; }

 private:
  httplib::Server::Handler wrap(std::string pattern, JsonHandler h);
  httplib::Server& s_;
  App& app_;
};

// Pre-routing (request id, signature, token), exception and error answers, access log.
void install_middleware(httplib::Server& s, App& app);

}  // namespace dz
