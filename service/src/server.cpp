/*
 * Builds the study service and runs its HTTP server. The constructor requires a data directory and
 * loads the config. It creates that directory with owner-only permissions. A short-lived Db then
 * migrates the schema, seeds content and reseals it if the content salt changed, and goes out of
 * scope before the shared connection pool opens. After that it sets up the server's thread pool,
 * limits, middleware and routes. bind() fixes the port, and then either run() blocks or start()
 * serves on a background thread until stop() or the destructor.
 */
#include "server.hpp"

#include <stdexcept>

#include "content_store.hpp"
#include "routes/routes.hpp"

namespace dz {

void register_routes(httplib::Server& s, App& app) {
  Routes r(s, app);
  register_account_routes(r);
  register_web_pages(r);
  register_content_routes(r);
  register_study_routes(r);
  register_qbank_routes(r);
  register_dashboard_routes(r);
  register_admin_routes(r);
  register_sync_routes(r);
  register_settings_routes(r);
}

Service::Service(ServiceOptions opts) : opts_(std::move(opts)) {
  if (opts_.data_dir.empty()) throw std::invalid_argument("a data directory is required");
  app_.cfg = Config::load(opts_.config_path);
  app_.data_dir = opts_.data_dir;
  app_.log.set_quiet(opts_.quiet);
  std::filesystem::create_directories(app_.data_dir);
  // Replaces any existing mode so only the owner can read, write or enter the directory.
  std::filesystem::permissions(app_.data_dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  auto db_path = (app_.data_dir / "dozuzo-service.db").string();
  {
    Db db(db_path);
    migrate(db);
    seed_result_ = seed_if_empty(db, app_, opts_.seed);
    reseal_if_salt_changed(db, app_.cfg.content_salt);
  }
  // Two more connections than request threads.
  app_.pool = std::make_unique<DbPool>(db_path, static_cast<size_t>(opts_.threads) + 2);

  int threads = opts_.threads;
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_.set_payload_max_length(8 * 1024 * 1024);
  server_.set_keep_alive_max_count(1000);
  install_middleware(server_, app_);
  register_routes(server_, app_);
}

Service::~Service() { stop(); }

int Service::bind() {
  // A second call returns the cached port instead of binding again.
  if (port_) return port_;
  // A negative option means the config's default port. Zero asks httplib for any free port.
  int want = opts_.port < 0 ? app_.cfg.default_port : opts_.port;
  if (want < 0 || want > 65535) throw std::runtime_error("invalid port");
  if (want == 0) {
    port_ = server_.bind_to_any_port(opts_.host);
  } else {
    port_ = server_.bind_to_port(opts_.host, want) ? want : -1;
  }
  if (port_ <= 0) {
    // Reset so port() reports unbound and a later bind() tries again.
    port_ = 0;
    throw std::runtime_error("cannot listen on " + opts_.host + ":" + std::to_string(want));
  }
  return port_;
}

void Service::run() {
  bind();
  server_.listen_after_bind();
}

void Service::start() {
  bind();
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Polls up to 500 times at 10 ms, which gives the listener about five seconds to report running.
  for (int i = 0; i < 500 && !server_.is_running(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!server_.is_running()) throw std::runtime_error("service did not start");
}

void Service::stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace dz
