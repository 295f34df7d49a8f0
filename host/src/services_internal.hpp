/*
 * Declares the SQL and HTTP services that Services::call dispatches to, and the argument helpers
 * whose ArgError that dispatcher turns into failure replies.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "serial_queue.hpp"
#include "services.hpp"

namespace dozuzo {

class SqlService {
 public:
  explicit SqlService(std::string data_dir);
  ~SqlService();
  void load(const json& args, ReplyFn done);
  void execute(const json& args, ReplyFn done, bool select);
  void close(const json& args, ReplyFn done);

 private:
  struct Connection;
  // Returns a shared owner, so a caller can keep using a connection even if close removes it from
  // the map right afterwards.
  std::shared_ptr<Connection> find(const std::string& key);

  std::string data_dir_;
  std::mutex mutex_;
  // Keyed by the full database name as given, such as "sqlite:app.db", and guarded by mutex_.
  std::map<std::string, std::shared_ptr<Connection>> connections_;
  SerialQueue control_;  // loads and closes, in call order
};

class HttpService {
 public:
  HttpService(std::string web_host, std::string cdn_host);
  ~HttpService();
  void fetch(const json& args, ReplyFn done);
  void send(const json& args, ReplyFn done);
  void read_body(const json& args, ReplyFn done);
  void cancel(const json& args, ReplyFn done);
  void cancel_body(const json& args, ReplyFn done);

  struct Request;

 private:
  std::string web_host_;
  std::string cdn_host_;
  std::mutex mutex_;
  // Atomic, so concurrent callers each draw a distinct rid; numbering starts at 1.
  std::atomic<uint32_t> next_rid_{1};
  std::map<uint32_t, std::shared_ptr<Request>> requests_;  // by request rid
  std::map<uint32_t, std::shared_ptr<Request>> bodies_;    // by body rid
  std::mutex threads_m_;  // request threads in flight, waited for on destruction
  std::condition_variable threads_cv_;
  int threads_active_ = 0;
};

// Argument helpers: throw ArgError with a readable message.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
const std::string& arg_string(const json& args, const char* name);
uint32_t arg_rid(const json& args, const char* name);

}  // namespace dozuzo
