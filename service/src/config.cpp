/*
 * Loads the service configuration from a JSON file and fails with a runtime_error naming the
 * problem. service_base_url, signing_secret and content_salt are required, and the two secrets
 * must have exact lengths. web_host and support_url default to empty, and default_port is taken
 * from an explicit port in service_base_url.
 */
#include "config.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

namespace dz {

namespace {
std::string required(const nlohmann::json& j, const char* key, size_t exact_len = 0) {
  // A key that is missing, not a string or empty all give the same "lacks" error.
  if (!j.contains(key) || !j[key].is_string() || j[key].get<std::string>().empty())
    throw std::runtime_error(std::string("configuration lacks ") + key);
  auto v = j[key].get<std::string>();
  // An exact_len of 0 means there is no length rule.
  if (exact_len && v.size() != exact_len)
    throw std::runtime_error(std::string("configuration key ") + key + " must have " +
                             std::to_string(exact_len) + " characters");
  return v;
}
}  // namespace

Config Config::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read configuration file " + path);
  nlohmann::json j;
  try {
    in >> j;
  } catch (const std::exception& e) {
    throw std::runtime_error("configuration file is not valid JSON: " + std::string(e.what()));
  }
  Config c;
  c.service_base_url = required(j, "service_base_url");
  c.signing_secret = required(j, "signing_secret", 45);
  c.content_salt = required(j, "content_salt", 25);
  c.web_host = j.value("web_host", "");
  c.support_url = j.value("support_url", "");
  static const std::regex port_re(R"(^https?://[^/:]+:(\d+))");
  std::smatch m;
  if (std::regex_search(c.service_base_url, m, port_re)) c.default_port = std::stoi(m[1]);
  return c;
}

}  // namespace dz
