/*
 * Implements the request pipeline around cpp-httplib. A pre-routing hook resets a thread-local
 * RequestContext and tags the response with a request id. For /api/ paths other than the login
 * path, it checks the signed timestamp and then the bearer token before any handler runs. Handlers
 * registered through Routes receive the App and return JSON, sent with status 200. Handler
 * exceptions reach the exception hook: ApiError keeps its status, and anything else is logged
 * under a random error id and answered with 500. The access logger reads the same thread-local
 * context the hooks and handler filled on that thread.
 */
#include "http.hpp"

#include <charconv>

#include "crypto.hpp"

namespace dz {

namespace {
// One context per worker thread; pre-routing resets it at the start of every request, so fields
// never carry over from an earlier request.
thread_local RequestContext tl_ctx;

// Exact match only, so "/api/mobile/login" without the trailing slash still needs a signature and
// token.
bool is_public_api(const std::string& path) { return path == "/api/mobile/login/"; }

void send(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}
}  // namespace

RequestContext& request_context() { return tl_ctx; }

int64_t current_user() {
  // user_id 0 means pre-routing attached no session, as on public and non-API paths.
  if (!tl_ctx.user_id) throw ApiError(401, "Authentication required.");
  return tl_ctx.user_id;
}

void require_superuser() {
  // Called first, so an anonymous request gets 401 rather than 403.
  current_user();
  if (!tl_ctx.is_superuser) throw ApiError(403, "Superuser access required.");
}

json body_json(const httplib::Request& req) {
  if (req.body.empty()) return json::object();
  // Parsing without exceptions: malformed text yields a discarded value, which becomes 400, and so
  // do arrays and scalars.
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    throw ApiError(400, "Request body must be a JSON object.");
  return j;
}

int64_t path_id(const httplib::Request& req, size_t index) {
  // matches[0] is the whole path and capture groups start at 1, so the default index 1 is the
  // first (\d+) in the pattern.
  if (req.matches.size() <= index) throw ApiError(400, "Missing id in path.");
  std::string s = req.matches[index];
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects trailing characters, values past int64 range, and zero; "12x" stops before x and fails
  // the end check.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v <= 0)
    throw ApiError(400, "Invalid id in path.");
  return v;
}

int64_t json_id(const json& body, const char* key) {
  auto it = body.find(key);
  if (it != body.end()) {
    // Accepts 7 or "7"; 0, negatives, floats such as 7.0, and "7 " all fall through to the 400.
    if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<int64_t>();
    if (it->is_string()) {
      auto s = it->get<std::string>();
      int64_t v = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec == std::errc() && r.ptr == s.data() + s.size() && v > 0) return v;
    }
  }
  throw ApiError(400, std::string("Field '") + key + "' must be a positive integer id.");
}

bool json_bool(const json& body, const char* key, bool fallback) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  // Integers count as booleans, 0 false and anything else true; strings such as "true" are
  // refused.
  if (it->is_number_integer()) return it->get<int64_t>() != 0;
  throw ApiError(400, std::string("Field '") + key + "' must be a boolean.");
}

httplib::Server::Handler Routes::wrap(std::string pattern, JsonHandler h) {
  // Routes is a short-lived registrar; the handler keeps only the App.
  return [&app = app_, pattern = std::move(pattern), h = std::move(h)](const httplib::Request& req,
                                                                       httplib::Response& res) {
    // The pattern is stored so error reports name the route rather than the concrete path with its
    // ids.
    tl_ctx.route = pattern;
    json out = h(req, app);
    // A null result sends 200 with an empty body.
    if (out.is_null()) {
      res.status = 200;
      return;
    }
    send(res, 200, out);
  };
}

void Routes::get(const std::string& p, JsonHandler h) { s_.Get(p, wrap(p, std::move(h))); }
void Routes::post(const std::string& p, JsonHandler h) { s_.Post(p, wrap(p, std::move(h))); }
void Routes::put(const std::string& p, JsonHandler h) { s_.Put(p, wrap(p, std::move(h))); }
void Routes::del(const std::string& p, JsonHandler h) { s_.Delete(p, wrap(p, std::move(h))); }

void install_middleware(httplib::Server& s, App& app) {
  s.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    tl_ctx = RequestContext{};
    tl_ctx.start = std::chrono::steady_clock::now();
    tl_ctx.request_id = crypto::random_hex(8);
    res.set_header("X-Request-Id", tl_ctx.request_id);
    // Non-API paths and the login path skip both checks and keep user_id 0.
    if (req.path.rfind("/api/", 0) != 0 || is_public_api(req.path))
      return httplib::Server::HandlerResponse::Unhandled;

    // The signature is checked before the token, against the current time in whole seconds;
    // Missing and Stale get their own messages, and every other outcome gets the generic one.
    auto check = check_signature(app.cfg.signing_secret, req.method, req.path,
                                 req.get_header_value("X-Vespin-Timestamp"),
                                 req.get_header_value("X-Vespin-Signature"), now_ms() / 1000);
    if (check != SignatureCheck::Ok) {
      const char* msg = check == SignatureCheck::Missing ? "Missing request signature."
                        : check == SignatureCheck::Stale
                            ? "Request signature has expired. Check your computer's clock."
                            : "Invalid request signature.";
      send(res, 403, {{"message", msg}});
      return httplib::Server::HandlerResponse::Handled;
    }
    auto auth = req.get_header_value("Authorization");
    std::optional<Session> session;
    // Only a header starting with "Bearer " is used, and the token is everything after those 7
    // characters; any other Authorization value leaves session empty and gets 401.
    if (auth.rfind("Bearer ", 0) == 0) {
      // This lease ends at the closing brace, before the handler acquires its own connection.
      auto db = app.db();
      session = lookup_token(*db, auth.substr(7));
    }
    if (!session) {
      send(res, 401, {{"message", "Session expired or invalid. Please sign in again."}});
      return httplib::Server::HandlerResponse::Handled;
    }
    tl_ctx.user_id = session->user_id;
    tl_ctx.token_id = session->token_id;
    tl_ctx.is_superuser = session->is_superuser;
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.set_exception_handler(
      [&app](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
          // Rethrowing lets ordinary catch clauses sort the exception by type.
          std::rethrow_exception(ep);
        } catch (const ApiError& e) {
          send(res, e.status, {{"message", e.what()}});
        } catch (const std::exception& e) {
          // The error id links the 500 answer to the log line, and e.what() goes only to the log,
          // never to the client.
          auto error_id = crypto::random_hex(6);
          std::string where = tl_ctx.route.empty() ? req.path : tl_ctx.route;
          if (!tl_ctx.step.empty()) where += " / " + tl_ctx.step;
          app.log.write({{"level", "error"},
                         {"rid", tl_ctx.request_id},
                         {"error_id", error_id},
                         {"where", where},
                         {"error", e.what()}});
          send(res, 500,
               {{"status", "error"},
                {"message", "Internal server error (" + error_id + ")."},
                {"traceback", "error " + error_id + " in " + req.method + " " + where},
                {"timestamp", iso8601(now_ms())}});
        } catch (...) {
          send(res, 500,
               {{"status", "error"},
                {"message", "Internal server error."},
                {"traceback", "unknown failure in " + req.path},
                {"timestamp", iso8601(now_ms())}});
        }
      });

  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // A body already set, such as an ApiError answer, is left alone; only bare status codes get a
    // JSON message.
    if (!res.body.empty()) return;
    const char* msg = res.status == 404   ? "Not found."
                      : res.status == 405 ? "Method not allowed."
                      : res.status == 413 ? "Request body too large."
                      : res.status == 400 ? "Bad request."
                                          : "Request failed.";
    send(res, res.status, {{"message", msg}});
  });

  s.set_logger([&app](const httplib::Request& req, const httplib::Response& res) {
    // Elapsed time counts from the start stamped in pre-routing and is rounded to tenths, so
    // 12.345 ms logs as 12.3.
    auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tl_ctx.start)
            .count();
    json line = {{"rid", tl_ctx.request_id}, {"method", req.method},
                 {"path", req.path},  // query strings are left out on purpose
                 {"status", res.status},     {"ms", std::round(ms * 10) / 10},
                 {"addr", req.remote_addr}};
    // Present only when a user is known, including one set by the login handler during this
    // request.
    if (tl_ctx.user_id) line["user"] = tl_ctx.user_id;
    app.log.write(std::move(line));
  });
}

}  // namespace dz
