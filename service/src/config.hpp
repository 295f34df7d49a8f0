#pragma once
#include <string>

namespace dz {

// Settings shared with the app; read from the one JSON configuration file.
struct Config {
  std::string service_base_url;
  std::string web_host;
  std::string signing_secret;
  std::string content_salt;
  std::string support_url;
  int default_port = 0;  // from service_base_url

  static Config load(const std::string& path);
};

}  // namespace dz
