/*
 * Parses configuration JSON into an AppConfig, keeping the whole object in raw and copying three
 * string fields out of it. load_config_file reads the file as bytes and reuses parse_config, so
 * both throw std::runtime_error on bad input.
 */
#include "config.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dozuzo {

AppConfig parse_config(const std::string& text) {
  AppConfig cfg;
  try {
    cfg.raw = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("configuration is not valid JSON: ") + e.what());
  }
  if (!cfg.raw.is_object()) throw std::runtime_error("configuration must be a JSON object");
  auto str = [&](const char* key) {
    auto it = cfg.raw.find(key);
    // A missing key or a non-string value yields an empty string, not an error.
    return it != cfg.raw.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  cfg.web_host = str("web_host");
  cfg.cdn_host = str("cdn_host");
  cfg.service_base_url = str("service_base_url");
  return cfg;
}

AppConfig load_config_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read configuration file " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return parse_config(ss.str());
}

}  // namespace dozuzo
