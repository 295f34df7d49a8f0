/*
 * Implements the SQLite-backed Stmt, Db and DbPool. Stmt owns one prepared statement and turns
 * SQLite errors into DbError; its getters read columns of the current row by zero-based index,
 * while binds take one-based positions. Each Db opens its file in WAL mode with foreign keys on.
 * DbPool opens a fixed number of connections up front and lends them out one at a time, blocking
 * callers until one is returned.
 */
#include "db.hpp"

namespace dz {

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  // The SQL is passed with its length, so the view need not be NUL-terminated; only the first
  // statement in it is prepared.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
    throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db));
}

Stmt::~Stmt() {
  // A moved-from Stmt has st_ null and skips finalize.
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, std::nullptr_t) {
  sqlite3_bind_null(st_, i);
  return *this;
}
Stmt& Stmt::bind(int i, long long v) {
  sqlite3_bind_int64(st_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  sqlite3_bind_double(st_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before step runs.
  sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any code besides ROW and DONE, such as a constraint failure or a busy timeout, becomes DbError
  // carrying the connection's message.
  throw DbError(std::string("statement failed: ") + sqlite3_errmsg(db_));
}

void Stmt::reset() {
  sqlite3_reset(st_);
  // Bindings are cleared as well, so a reused statement starts with every parameter NULL.
  sqlite3_clear_bindings(st_);
}

int Stmt::columns() const { return sqlite3_column_count(st_); }
bool Stmt::is_null(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
int64_t Stmt::i64(int c) const { return sqlite3_column_int64(st_, c); }
double Stmt::f64(int c) const { return sqlite3_column_double(st_, c); }
std::string Stmt::text(int c) const {
  auto p = sqlite3_column_text(st_, c);
  // A NULL column reads as empty text; the byte count is used so embedded zero bytes survive.
  return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, c))
           : std::string();
}
std::optional<int64_t> Stmt::opt_i64(int c) const {
  if (is_null(c)) return std::nullopt;
  return i64(c);
}

nlohmann::json Stmt::value(int c) const {
  // Maps SQLite's dynamic type to JSON; blobs fall to the default branch and come back as text.
  switch (sqlite3_column_type(st_, c)) {
    case SQLITE_INTEGER:
      return i64(c);
    case SQLITE_FLOAT:
      return f64(c);
    case SQLITE_NULL:
      return nullptr;
    default:
      return text(c);
  }
}

nlohmann::json Stmt::row() const {
  nlohmann::json o = nlohmann::json::object();
  // A later column with the same name overwrites an earlier one in the object.
  for (int c = 0; c < columns(); c++) o[sqlite3_column_name(st_, c)] = value(c);
  return o;
}

Db::Db(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // On failure SQLite may still allocate a handle holding the error, so it is read and closed
    // before throwing; a null handle means allocation itself failed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw DbError("cannot open database " + path + ": " + msg);
  }
  // Waits up to 10 seconds on a locked database before a statement fails as busy.
  sqlite3_busy_timeout(db_, 10000);
  exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Db::~Db() { sqlite3_close_v2(db_); }

void Db::exec(std::string_view sql) {
  char* err = nullptr;
  std::string s(sql);
  if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError("sql failed: " + msg);
  }
}

DbPool::DbPool(std::string path, size_t size) : path_(std::move(path)) {
  for (size_t i = 0; i < size; i++) free_.push_back(std::make_unique<Db>(path_));
}

DbPool::Lease DbPool::acquire() {
  std::unique_lock lk(mu_);
  // Blocks while every connection is leased; there is no timeout.
  cv_.wait(lk, [&] { return !free_.empty(); });
  auto db = std::move(free_.back());
  free_.pop_back();
  return Lease(*this, std::move(db));
}

void DbPool::release(std::unique_ptr<Db> db) {
  {
    std::lock_guard lk(mu_);
    free_.push_back(std::move(db));
  }
  // Notifies after unlocking, so the woken thread can take the mutex at once.
  cv_.notify_one();
}

}  // namespace dz
