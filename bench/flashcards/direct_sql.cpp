// Runs recorded page statements straight on SQLite, to compare the page's timings with.
// usage: flashcard-direct-sql DB_FILE PHASES_JSON [REPEAT]
// PHASES_JSON: [{"name": "...", "statements": [{"sql": "...", "values": [...]}]}]
// Prints one JSON object: phase name -> median milliseconds per run of all its statements.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

// Deleter that lets std::unique_ptr close the connection when the Db handle goes out of scope,
// including on main's early error returns.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// Deleter for Stmt, so a prepared statement is finalized on every exit from run_statement,
// including the error return after stepping.
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Binds one JSON value to the 1-based parameter `index` according to its JSON type. Booleans
// become 0 or 1, both integer kinds go through int64, and text is bound with SQLITE_TRANSIENT so
// SQLite keeps its own copy.
void bind(sqlite3_stmt* stmt, int index, const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      sqlite3_bind_null(stmt, index);
      break;
    case json::value_t::boolean:
      sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      sqlite3_bind_int64(stmt, index, v.get<int64_t>());
      break;
    case json::value_t::number_float:
      sqlite3_bind_double(stmt, index, v.get<double>());
      break;
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    // Arrays, objects and any other JSON kind are bound as their serialized JSON text; `s` dies at
    // the end of this block, which the transient copy allows.
    default: {
      std::string s = v.dump();
      sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
}

// Steps the statement and reads every column, as a caller handing rows on would. Returns rows.
std::string run_statement(sqlite3* db, const json& statement, size_t& rows) {
  // A statement object without an "sql" string makes at() throw, and main does not catch it.
  const auto& sql = statement.at("sql").get_ref<const std::string&>();
  sqlite3_stmt* raw = nullptr;
  // A failure to prepare returns SQLite's message; main treats any non-empty return as fatal.
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return sqlite3_errmsg(db);
  Stmt stmt(raw);
  // A statement without "values" binds nothing, so each of its parameters stays SQL NULL.
  const json& values = statement.contains("values") ? statement.at("values") : json::array();
  // JSON position i goes to SQL parameter i + 1, because SQLite numbers parameters from 1.
  for (size_t i = 0; i < values.size(); ++i) bind(raw, static_cast<int>(i) + 1, values[i]);
  int columns = sqlite3_column_count(raw);
  // Each column read is folded into a running sum so the reads have an observable result; BLOB and
  // NULL columns only cost the type lookup.
  int64_t sink = 0;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    // `rows` is the caller's counter; it is only added to here, never reset.
    ++rows;
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER:
          sink += sqlite3_column_int64(raw, c);
          break;
        case SQLITE_FLOAT:
          sink += static_cast<int64_t>(sqlite3_column_double(raw, c));
          break;
        case SQLITE_TEXT:
          sink += sqlite3_column_bytes(raw, c);
          break;
        default:
          break;
      }
    }
  }
  // Any end other than SQLITE_DONE, such as a busy or constraint error, is reported with the
  // connection's message.
  if (rc != SQLITE_DONE) return sqlite3_errmsg(db);
  // The volatile store keeps the compiler from dropping column reads whose only effect is on
  // `sink`.
  volatile int64_t keep = sink;
  (void)keep;
  // An empty string means success.
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: flashcard-direct-sql DB_FILE PHASES_JSON [REPEAT]\n";
    return 2;
  }
  // Defaults to 7 timed runs. Any value atoi reads as 0 or less, non-numbers included, is raised
  // to 1, so `times` is never empty.
  int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  json phases;
  try {
    std::ifstream in(argv[2]);
    phases = json::parse(in);
  } catch (const std::exception& e) {
    std::cerr << "cannot read " << argv[2] << ": " << e.what() << "\n";
    return 2;
  }
  sqlite3* raw = nullptr;
  // Opened read-only, so a recorded statement that writes fails and aborts the run.
  if (sqlite3_open_v2(argv[1], &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::cerr << "cannot open " << argv[1] << ": " << (raw ? sqlite3_errmsg(raw) : "?") << "\n";
    sqlite3_close_v2(raw);
    return 1;
  }
  Db db(raw);
  json out = json::object();
  // Takes the vector by value so sorting leaves the caller's samples untouched, then picks index
  // size/2. With 7 runs that is the 4th smallest; with 4 runs it is the 3rd, the upper of the two
  // middle values.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (const auto& phase : phases) {
    const auto& statements = phase.at("statements");
    std::vector<double> times;
    std::vector<std::vector<double>> each(statements.size());
    for (int r = 0; r <= repeat; ++r) {  // run 0 warms the cache
      size_t rows = 0;
      double total = 0;
      for (size_t i = 0; i < statements.size(); ++i) {
        // Each timing spans prepare, bind, stepping through every row and finalize, since
        // run_statement does all four.
        auto start = std::chrono::steady_clock::now();
        std::string error = run_statement(db.get(), statements[i], rows);
        std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        // The first failing statement ends the program with status 1, and nothing is printed on
        // stdout.
        if (!error.empty()) {
          std::cerr << phase.at("name").get<std::string>() << ": " << error << "\n";
          return 1;
        }
        total += spent.count();
        if (r > 0) each[i].push_back(spent.count());
      }
      // Pass 0's times are dropped here and in `each`, so a repeat of 7 gives 8 passes and 7
      // samples per phase and per statement.
      if (r > 0) times.push_back(total);
    }
    // The phase figure is the median of each pass's summed statement times, not the sum of
    // per-statement medians.
    out[phase.at("name").get<std::string>()] = median(times);
    // Per-statement figures on stderr, to see which read dominates.
    for (size_t i = 0; i < statements.size(); ++i) {
      std::string sql = statements[i].at("sql").get<std::string>();
      // Flattens the SQL for a one-line report: newlines become spaces, then each run of spaces
      // shrinks to one, so "SELECT\n  id" becomes "SELECT id". Only the first 110 characters are
      // printed.
      std::replace(sql.begin(), sql.end(), '\n', ' ');
      sql.erase(
          std::unique(sql.begin(), sql.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
          sql.end());
      std::cerr << "  " << phase.at("name").get<std::string>() << " #" << i << ": "
                << median(each[i]) << " ms  " << sql.substr(0, 110) << "\n";
    }
  }
  // Only the phase map goes to stdout, so that output parses as JSON while the per-statement lines
  // stay on stderr.
  std::cout << out.dump() << "\n";
  return 0;
}
