/*
 * Routes each IPC command by name to the SQL service, the HTTP service or the system opener, all
 * of which Services owns and builds in its constructor. Argument problems during dispatch, raised
 * as ArgError or as JSON type errors, become failure replies instead of escaping to the caller.
 * call_sync wraps the asynchronous call with a promise for code that has to wait for the answer.
 */
#include "services.hpp"

#include <future>

#include "services_internal.hpp"

namespace dozuzo {

// Returns a reference into `args`, so it is valid only while `args` lives; callers that keep the
// value, such as the SQL service's queued jobs, copy it into their own string.
const std::string& arg_string(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string())
    throw ArgError(std::string("invalid args: `") + name + "` must be a string");
  return it->get_ref<const std::string&>();
}

// Accepts only JSON integers from 0 to UINT32_MAX; a float such as 1.5, a negative number or a
// string throws ArgError.
uint32_t arg_rid(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_number_integer() || it->get<int64_t>() < 0 ||
      it->get<int64_t>() > UINT32_MAX)
    throw ArgError(std::string("invalid args: `") + name + "` must be a resource id");
  return it->get<uint32_t>();
}

Services::Services(ServicesOptions options) : options_(std::move(options)) {
  if (!options_.opener) options_.opener = open_with_system;
  sql_ = std::make_unique<SqlService>(options_.data_dir);
  http_ = std::make_unique<HttpService>(options_.web_host, options_.cdn_host);
}

Services::~Services() = default;

void Services::call(const std::string& cmd, const json& args, ReplyFn done) {
  if (!args.is_object()) {
    done(Reply::failure("invalid args for command " + cmd + ": expected an object"));
    return;
  }
  ReplyFn keep = done;  // the dispatch below may throw after moving `done` away
  try {
    if (cmd == "plugin:sql|load") return sql_->load(args, std::move(done));
    if (cmd == "plugin:sql|execute") return sql_->execute(args, std::move(done), false);
    if (cmd == "plugin:sql|select") return sql_->execute(args, std::move(done), true);
    if (cmd == "plugin:sql|close") return sql_->close(args, std::move(done));
    if (cmd == "plugin:http|fetch") return http_->fetch(args, std::move(done));
    if (cmd == "plugin:http|fetch_send") return http_->send(args, std::move(done));
    if (cmd == "plugin:http|fetch_read_body") return http_->read_body(args, std::move(done));
    if (cmd == "plugin:http|fetch_cancel") return http_->cancel(args, std::move(done));
    if (cmd == "plugin:http|fetch_cancel_body") return http_->cancel_body(args, std::move(done));
    if (cmd == "plugin:opener|open_url") {
      const std::string& url = arg_string(args, "url");
      auto with = args.find("with");
      if (with != args.end() && !with->is_null())
        throw ArgError("opening with a named application is not supported");
      std::string error;
      // The opener is called only after opener_url_allowed accepts the URL, and either step fills
      // `error` for the failure reply.
      if (!opener_url_allowed(url, error) || !options_.opener(url, error))
        return done(Reply::failure(error));
      return done(Reply::success(nullptr));
    }
  } catch (const ArgError& e) {
    return keep(Reply::failure(e.what()));
  } catch (const json::exception& e) {
    return keep(Reply::failure(std::string("invalid args: ") + e.what()));
  }
  // Reached only when no branch above matched the command name.
  done(Reply::failure("unknown command: " + cmd));
}

Reply Services::call_sync(const std::string& cmd, const json& args) {
  // The promise is held by shared_ptr because the reply may arrive on a worker thread after call()
  // has returned; future.get() then blocks until it does.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  call(cmd, args, [promise](Reply r) { promise->set_value(std::move(r)); });
  return future.get();
}

}  // namespace dozuzo
