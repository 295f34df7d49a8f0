// plugin:sql — one SQLite connection per database key; each connection's statements run on its
// own worker thread in call order.
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <future>
#include <vector>

#include "services_internal.hpp"

namespace dozuzo {

// Jobs posted to `queue` hold the Connection by shared_ptr, so the last owner can be released
// inside a job, and SerialQueue then detaches its own thread instead of joining it. The destructor
// does not close `db`; in this file closing is done by a job on `queue`.
struct SqlService::Connection {
  sqlite3* db = nullptr;
  SerialQueue queue;  // destroyed (joined) before db is closed: declared after db
  ~Connection() = default;
};

// Accepts only "sqlite:" followed by a bare file name: "sqlite:app.db" yields "app.db", while
// "sqlite:../x", "sqlite:a/b", "sqlite::memory:" and "sqlite:file:x" are refused, so the file
// always lands directly in data_dir.
bool parse_database_name(const std::string& db, std::string& file, std::string& error) {
  static const std::string prefix = "sqlite:";
  if (db.rfind(prefix, 0) != 0) {
    error = "invalid database name (expected sqlite:<file name>): " + db;
    return false;
  }
  file = db.substr(prefix.size());
  // The NUL test matters because a std::string can hold embedded NULs that would cut the C path
  // handed to SQLite short.
  if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
      file.find("..") != std::string::npos || file.find('\0') != std::string::npos ||
      file == ":memory:" || file.front() == ':' || file.rfind("file:", 0) == 0) {
    error = "invalid database name (must be a plain file name): " + db;
    return false;
  }
  return true;
}

SqlService::SqlService(std::string data_dir) : data_dir_(std::move(data_dir)) {}

// Moves every connection out under the lock, posts a close job on each connection's own queue
// behind any statements already waiting there, and waits for all of them. Clearing `all` first
// leaves the posted jobs as the last owners, so each Connection is destroyed on its own worker
// thread.
SqlService::~SqlService() {
  std::map<std::string, std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(connections_);
  }
  std::vector<std::future<void>> closed;
  for (auto& [key, conn] : all) {
    auto done = std::make_shared<std::promise<void>>();
    closed.push_back(done->get_future());
    conn->queue.post([c = conn, done] {
      if (c->db) sqlite3_close_v2(c->db);
      c->db = nullptr;
      done->set_value();
    });
  }
  all.clear();
  for (auto& f : closed) f.wait();
}

std::shared_ptr<SqlService::Connection> SqlService::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(key);
  return it == connections_.end() ? nullptr : it->second;
}

// Name errors reply at once; the open runs on control_, so two loads of the same key are handled
// one after the other and the second finds the first's connection and just replies with the key.
void SqlService::load(const json& args, ReplyFn done) {
  std::string key = arg_string(args, "db");
  std::string file, error;
  if (!parse_database_name(key, file, error)) return done(Reply::failure(error));
  control_.post([this, key, file, done = std::move(done)] {
    if (find(key)) return done(Reply::success(key));
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);
    std::string path = (std::filesystem::path(data_dir_) / file).string();
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite may return a handle even when opening fails; its message is preferred, and the
      // handle is closed, which does nothing when db is null.
      std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      return done(Reply::failure("unable to open database " + key + ": " + msg));
    }
    // A statement waits up to 5000 ms on a locked database before failing as busy; errors keep
    // their primary result codes.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 0);
    auto conn = std::make_shared<Connection>();
    conn->db = db;
    {
      std::lock_guard lock(mutex_);
      connections_[key] = conn;
    }
    done(Reply::success(key));
  });
}

namespace {

// SQLITE_TRANSIENT makes SQLite copy the text, which the array/object case needs because its
// string dies at the end of its block. Unsigned values above INT64_MAX, such as
// 18446744073709551615, are bound as a double because SQLite integers are signed 64-bit.
void bind_value(sqlite3_stmt* stmt, int index, const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      sqlite3_bind_null(stmt, index);
      break;
    case json::value_t::boolean:
      sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
      sqlite3_bind_int64(stmt, index, v.get<int64_t>());
      break;
    case json::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX))
        sqlite3_bind_int64(stmt, index, static_cast<int64_t>(u));
      else
        sqlite3_bind_double(stmt, index, static_cast<double>(u));
      break;
    }
    case json::value_t::number_float:
      sqlite3_bind_double(stmt, index, v.get<double>());
      break;
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    default: {  // arrays and objects are stored as their JSON text
      std::string s = v.dump();
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
}

// NaN and infinities become null because JSON cannot hold them; text uses the byte count so
// embedded NULs survive; a blob becomes an array of byte numbers, e.g. x'0aff' gives [10,255].
json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt, i);
      return std::isfinite(d) ? json(d) : json(nullptr);
    }
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
      int n = sqlite3_column_bytes(stmt, i);
      json bytes = json::array();
      for (int k = 0; k < n; ++k) bytes.push_back(p[k]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

// Runs every statement of `sql`, binding `values` in order across them. Returns false with
// SQLite's message on the first error.
bool run_statements(sqlite3* db, const std::string& sql, const json& values, bool collect,
                    json& rows, int64_t& changes, std::string& error) {
  const char* tail = sql.c_str();
  const char* end = tail + sql.size();
  // Values are consumed by position across statements: for "INSERT INTO t VALUES(?,?); DELETE FROM
  // t WHERE id=?" with [1,2,3], the insert binds 1 and 2, next_value moves to 2, and the delete
  // binds 3. Parameters left without a value stay unbound, and extra values are ignored.
  size_t next_value = 0;
  while (tail < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    // prepare_v2 compiles only the first statement and points `rest` past it, which walks the loop
    // through the script.
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &rest) != SQLITE_OK) {
      error = sqlite3_errmsg(db);
      return false;
    }
    tail = rest;
    if (!stmt) continue;  // whitespace or comment
    int params = sqlite3_bind_parameter_count(stmt);
    for (int p = 1; p <= params; ++p) {
      if (next_value + static_cast<size_t>(p) - 1 < values.size())
        bind_value(stmt, p, values[next_value + static_cast<size_t>(p) - 1]);
    }
    next_value += static_cast<size_t>(params);
    int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!collect) continue;
      json row = json::object();
      // Rows are objects keyed by column name, so two columns with the same name keep only the
      // later value.
      for (int i = 0; i < columns; ++i) row[sqlite3_column_name(stmt, i)] = column_value(stmt, i);
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
      return false;
    }
    // Only writing statements add to `changes`, so a SELECT after an UPDATE does not count the
    // UPDATE twice through sqlite3_changes.
    if (!sqlite3_stmt_readonly(stmt)) changes += sqlite3_changes(db);
    sqlite3_finalize(stmt);
  }
  return true;
}

}  // namespace

// Argument errors throw for Services::call to turn into replies. The connection is looked up now,
// not on control_, so a load whose job has not finished yet makes this reply "not loaded".
void SqlService::execute(const json& args, ReplyFn done, bool select) {
  std::string key = arg_string(args, "db");
  std::string query = arg_string(args, "query");
  json values = json::array();
  if (auto it = args.find("values"); it != args.end() && !it->is_null()) {
    if (!it->is_array()) throw ArgError("invalid args: `values` must be an array");
    values = *it;
  }
  auto conn = find(key);
  if (!conn) return done(Reply::failure("database " + key + " is not loaded"));
  conn->queue.post(
      [conn, query = std::move(query), values = std::move(values), select, done = std::move(done)] {
        sqlite3* db = conn->db;
        if (!db) return done(Reply::failure("database is closed"));
        // Only a transaction that this call opened is rolled back; one left open by an earlier
        // call stays open.
        bool was_autocommit = sqlite3_get_autocommit(db) != 0;
        json rows = json::array();
        int64_t changes = 0;
        std::string error;
        if (!run_statements(db, query, values, select, rows, changes, error)) {
          // A failed script that opened a transaction must not leave it open: keep the
          // connection usable for the next call.
          if (was_autocommit && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
          return done(Reply::failure(error));
        }
        if (select) return done(Reply::success(std::move(rows)));
        // A write replies [changes, last insert rowid], e.g. [1, 42] after inserting one row that
        // received rowid 42.
        done(Reply::success(json::array({changes, sqlite3_last_insert_rowid(db)})));
      });
}

// Removes the connections from the map at once, so later execute calls reply "not loaded", while
// each close job runs behind the statements already queued on that connection. Without `db` every
// connection closes; an unknown name still succeeds.
void SqlService::close(const json& args, ReplyFn done) {
  std::vector<std::shared_ptr<Connection>> closing;
  {
    std::lock_guard lock(mutex_);
    auto it = args.find("db");
    if (it == args.end() || it->is_null()) {
      for (auto& [k, c] : connections_) closing.push_back(c);
      connections_.clear();
    } else {
      if (!it->is_string()) throw ArgError("invalid args: `db` must be a string");
      auto found = connections_.find(it->get<std::string>());
      if (found != connections_.end()) {
        closing.push_back(found->second);
        connections_.erase(found);
      }
    }
  }
  if (closing.empty()) return done(Reply::success(nullptr));
  // Counts down across the close jobs so `done` fires once, after the last: closing three
  // connections replies on the third decrement, on whichever queue runs it.
  auto remaining = std::make_shared<std::atomic<size_t>>(closing.size());
  auto shared_done = std::make_shared<ReplyFn>(std::move(done));
  for (auto& c : closing) {
    auto conn = c;
    conn->queue.post([conn, remaining, shared_done] {
      if (conn->db) sqlite3_close_v2(conn->db);
      conn->db = nullptr;
      if (--*remaining == 0) (*shared_done)(Reply::success(nullptr));
    });
  }
}

}  // namespace dozuzo
