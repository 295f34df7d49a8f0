// The build-time configuration (config/*.json): parsed once, served to the page as
// /app-config.json, and used for the HTTP allow-list and the CSP.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace dozuzo {

struct AppConfig {
  nlohmann::json raw = nlohmann::json::object();
  std::string web_host;
  std::string cdn_host;
  std::string service_base_url;
};

// Throws std::runtime_error with a readable message on bad input.
AppConfig parse_config(const std::string& text);
AppConfig load_config_file(const std::string& path);

}  // namespace dozuzo
