// dozuzo-bridge: the services over a loopback HTTP transport (tests and the browser fallback).
#pragma once

#include <memory>
#include <string>

#include "config.hpp"
#include "services.hpp"

namespace dozuzo {

struct BridgeOptions {
  std::string web_root;  // built page folder; may be missing
  std::string token;     // X-Bridge-Token value
  AppConfig config;
};

class BridgeServer {
 public:
  BridgeServer(Services& services, BridgeOptions options);
  ~BridgeServer();
  // Binds 127.0.0.1:port (0 = any free port). Returns the bound port, or -1.
  int bind(int port);
  // Serves until stop().
  bool listen();
  void stop();
  bool is_running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Constant-time comparison of the presented token with the expected one.
bool token_matches(const std::string& presented, const std::string& expected);

}  // namespace dozuzo
