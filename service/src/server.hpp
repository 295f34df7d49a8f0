#pragma once
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app.hpp"
#include "seed/seed.hpp"

namespace dz {

struct ServiceOptions {
  std::string config_path;
  std::filesystem::path data_dir;
  std::string host = "127.0.0.1";
  int port = -1;  // -1: the port of service_base_url; 0: any free port
  int threads = 64;
  SeedOptions seed;
  bool quiet = false;  // no access log lines
};

// The study service: storage opened and migrated, content seeded on first start,
// routes registered. bind() then run() (blocking) or start() (background thread).
class Service {
 public:
  explicit Service(ServiceOptions opts);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int bind();  // returns the bound port
  void run();
  void start();  // bind (if needed) and serve on a background thread until ready
  void stop();
  int port() const { return port_; }
  App& app() { return app_; }
  const SeedResult& seed_result() const { return seed_result_; }

 private:
  ServiceOptions opts_;
  App app_;
  SeedResult seed_result_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Every route of the service, registered in one place.
void register_routes(httplib::Server& s, App& app);

}  // namespace dz
