/*
 * Declares the statement, connection and pool types plus the schema entry points. Stmt is
 * move-only and owns a prepared statement. Db is non-copyable and layers run, scalar, rows and
 * transaction over prepare, so callers pass SQL and values in one call. DbPool lends Db objects
 * through Lease, a move-only handle that returns its connection when destroyed.
 */
#pragma once
// Narrow storage interface: a connection runs SQL with bound values and yields rows.
// Everything above it speaks only this API, so another SQL engine can stand in later.
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  // The moved-from object keeps db_ but loses st_, so its destructor finalizes nothing.
  Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Stmt& bind(int i, std::nullptr_t);
  Stmt& bind(int i, int v) { return bind(i, static_cast<long long>(v)); }
  Stmt& bind(int i, long v) { return bind(i, static_cast<long long>(v)); }
  Stmt& bind(int i, long long v);
  // Booleans are stored as the integers 1 and 0.
  Stmt& bind(int i, bool v) { return bind(i, static_cast<long long>(v ? 1 : 0)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    // An empty optional binds SQL NULL; otherwise the value goes through the overload for T.
    return v ? bind(i, *v) : bind(i, nullptr);
  }
  template <class... A>
  Stmt& bind_all(A&&... a) {
    // Positions start at 1, as SQLite expects, and the fold binds left to right: bind_all(a, b)
    // binds a to ?1 and b to ?2.
    int i = 1;
    (bind(i++, std::forward<A>(a)), ...);
    return *this;
  }

  bool step();  // true while a row is available
  void reset();
  int columns() const;
  bool is_null(int c) const;
  int64_t i64(int c) const;
  double f64(int c) const;
  std::string text(int c) const;
  std::optional<int64_t> opt_i64(int c) const;
  nlohmann::json value(int c) const;
  nlohmann::json row() const;  // column name -> value

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Db {
 public:
  explicit Db(const std::string& path);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  void exec(std::string_view sql);
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }

  template <class... A>
  int run(std::string_view sql, A&&... a) {
    auto st = prepare(sql);
    st.bind_all(std::forward<A>(a)...);
    // Steps to completion and discards rows, so statements that yield rows still finish.
    while (st.step()) {
    }
    // Counts rows changed by the most recent write on this connection; after a plain SELECT the
    // value is left over from an earlier statement.
    return sqlite3_changes(db_);
  }
  template <class... A>
  std::optional<int64_t> scalar(std::string_view sql, A&&... a) {
    auto st = prepare(sql);
    st.bind_all(std::forward<A>(a)...);
    // Both no row and a NULL first column give nullopt; only column 0 of the first row is read, as
    // an integer.
    if (!st.step() || st.is_null(0)) return std::nullopt;
    return st.i64(0);
  }
  template <class... A>
  nlohmann::json rows(std::string_view sql, A&&... a) {
    auto st = prepare(sql);
    st.bind_all(std::forward<A>(a)...);
    auto out = nlohmann::json::array();
    while (st.step()) out.push_back(st.row());
    return out;
  }
  int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

  // Runs f inside BEGIN IMMEDIATE ... COMMIT; rolls back when f throws.
  template <class F>
  auto transaction(F&& f) {
    // IMMEDIATE takes the write lock at once, so a lock conflict surfaces here rather than partway
    // through f.
    exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        exec("COMMIT");
      } else {
        auto r = f();
        exec("COMMIT");
        return r;
      }
    } catch (...) {
      // Errors from the rollback itself are ignored, so the exception rethrown is the original
      // one.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

// A fixed set of connections shared by the worker threads.
class DbPool {
 public:
  DbPool(std::string path, size_t size);
  class Lease {
   public:
    Lease(DbPool& p, std::unique_ptr<Db> db) : pool_(&p), db_(std::move(db)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      // A moved-from Lease holds null and returns nothing to the pool.
      if (db_) pool_->release(std::move(db_));
    }
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }

   private:
    DbPool* pool_;
    std::unique_ptr<Db> db_;
  };
  Lease acquire();
  const std::string& path() const { return path_; }

 private:
  void release(std::unique_ptr<Db> db);
  std::string path_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Db>> free_;
};

// Schema: applies every migration the file does not have yet.
void migrate(Db& db);
int schema_version(Db& db);

}  // namespace dz
