#pragma once
// One real service per test binary: loopback, free port, temporary data directory.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server.hpp"

namespace dzt {

using json = nlohmann::json;

struct TestService {
  static TestService& get();

  std::unique_ptr<dz::Service> service;
  std::filesystem::path dir;
  std::string signing_secret;
  std::string content_salt;
  std::map<std::string, std::string> passwords;  // demo accounts

  httplib::Client client() const;
  // Headers the app sends: bearer token and the request signature.
  httplib::Headers headers(const std::string& method, const std::string& path,
                           const std::string& token, int64_t clock_offset_s = 0) const;
  std::string login(const std::string& user);  // cached per user
  // An extra account (cheap hash, so tests stay quick).
  void create_user(const std::string& name, const std::string& password, bool superuser = false);
  json get(const std::string& path, const std::string& token, int expect = 200);
  json send(const std::string& method, const std::string& path, const json& body,
            const std::string& token, int expect = 200);

 private:
  std::map<std::string, std::string> tokens_;
};

}  // namespace dzt
