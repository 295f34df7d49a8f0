// Prints the cost of the bridge transport: an IPC round trip and a 30,000-row select, each
// through dozuzo-bridge's HTTP transport, through the services library in process, and
// directly on SQLite.
#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "bridge_server.hpp"

using namespace dozuzo;
using Clock = std::chrono::steady_clock;

namespace {

// Mean microseconds per run of `fn` over `runs` runs (after a short warm-up).
double time_us(int runs, const std::function<void()>& fn) {
  // Up to 10 untimed warm-up calls: runs = 5 gives 5 warm-ups and 5 timed calls, while runs = 2000
  // gives 10 warm-ups.
  for (int i = 0; i < std::min(runs, 10); ++i) fn();
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) fn();
  // Total elapsed microseconds divided by runs gives the mean; the warm-up calls fall outside the
  // measured span.
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
}

// Any failed step prints what failed and ends the process at once with status 1.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main() {
  std::random_device rd;
  // A random suffix keeps concurrent runs from sharing a directory.
  auto dir = std::filesystem::temp_directory_path() / ("dozuzo-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  const std::string token = "bench-token";
  const std::string db = "sqlite:bench.db";
  const int kRows = 30000;

  Services services(ServicesOptions{dir.string(), "", "", nullptr});
  BridgeServer server(services, BridgeOptions{"", token, AppConfig{}});
  // Port 0 lets the bridge pick a free port; a result that is not positive means binding failed.
  int port = server.bind(0);
  check(port > 0, "bind");
  // listen() blocks, so it runs on its own thread, and the loop below polls until the server
  // reports running before any request is sent.
  std::thread serving([&] { server.listen(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  // Sends one command over HTTP with the bridge token and returns the answer's "result". A status
  // other than 200, or an "ok" that is not true, ends the run.
  auto bridge_call = [&](const json& cmd) {
    auto res = client.Post("/__ipc", {{"X-Bridge-Token", token}}, cmd.dump(), "application/json");
    check(res && res->status == 200, "bridge call");
    json answer = json::parse(res->body);
    check(answer["ok"] == true, "bridge answer");
    return answer["result"];
  };

  // fixture: 30,000 rows shaped like study data
  check(services.call_sync("plugin:sql|load", {{"db", db}}).ok, "load");
  // Builds the table in one execute call. A recursive CTE counts from 1 to 30000, and each i
  // becomes a row with deck i % 40 and a NULL note when i is divisible by 3. For example, i = 6
  // gives deck 6, stability 2.22 and no note, so a third of the rows have NULL notes.
  check(
      services
          .call_sync(
              "plugin:sql|execute",
              {{"db", db},
               {"query",
                "CREATE TABLE cards (id INTEGER PRIMARY KEY, deck_id INTEGER, front TEXT, back "
                "TEXT, "
                "stability REAL, due INTEGER, note TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                "INSERT INTO cards SELECT i, i % 40, 'front of card ' || i, 'back of card ' || i, "
                "i * 0.37, 1700000000000 + i * 60000, CASE WHEN i % 3 = 0 THEN NULL ELSE 'n' END "
                "FROM n"},
               {"values", json::array()}})
          .ok,
      "fixture");

  sqlite3* direct = nullptr;
  // Opens bench.db in the same temporary directory; the 30,000-row check below passes only if this
  // handle sees the fixture's table.
  check(sqlite3_open((dir / "bench.db").c_str(), &direct) == SQLITE_OK, "open");

  // --- round trip -----------------------------------------------------------------------
  const json ping{{"cmd", "plugin:sql|select"},
                  {"args", {{"db", db}, {"query", "SELECT 1 AS one"}, {"values", json::array()}}}};
  // All three paths run the same trivial query 2000 times, so the gaps between them reflect the
  // cost each path adds on top of SQLite's own work.
  double rt_bridge = time_us(2000, [&] { bridge_call(ping); });
  double rt_library = time_us(2000, [&] { services.call_sync("plugin:sql|select", ping["args"]); });
  // The direct path prepares, steps and finalizes on every call rather than reusing one statement.
  double rt_direct = time_us(2000, [&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(direct, "SELECT 1 AS one", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) (void)sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  });

  // --- 30,000-row select ----------------------------------------------------------------
  const std::string all = "SELECT id, deck_id, front, back, stability, due, note FROM cards";
  const json select_all{{"cmd", "plugin:sql|select"},
                        {"args", {{"db", db}, {"query", all}, {"values", json::array()}}}};
  size_t rows_seen = 0;
  // Only 5 timed runs for the large select. rows_seen keeps the last answer's length, so the check
  // confirms every row came back through HTTP.
  double big_bridge = time_us(5, [&] { rows_seen = bridge_call(select_all).size(); });
  check(rows_seen == static_cast<size_t>(kRows), "30,000 rows through the bridge");
  double big_library =
      time_us(5, [&] { services.call_sync("plugin:sql|select", select_all["args"]); });
  // Plain C++ rows that the direct path fills, so that path also pays for copying the text
  // columns; the note is kept only as whether it was NULL.
  struct Row {
    int64_t id, deck_id;
    std::string front, back;
    double stability;
    int64_t due;
    bool has_note;
  };
  std::vector<Row> rows;
  double big_direct = time_us(5, [&] {
    // Cleared on each run so the vector holds exactly one result set and the size check sees
    // 30000.
    rows.clear();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(direct, all.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows.push_back(Row{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                         reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)),
                         reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)),
                         sqlite3_column_double(stmt, 4), sqlite3_column_int64(stmt, 5),
                         sqlite3_column_type(stmt, 6) != SQLITE_NULL});
    }
    sqlite3_finalize(stmt);
  });
  check(rows.size() == static_cast<size_t>(kRows), "30,000 rows directly");

  // Each ratio divides a path's mean by the direct mean: 90 us against 3 us prints 30.0x.
  std::printf("IPC round trip (SELECT 1)          mean per call\n");
  std::printf("  bridge (HTTP + JSON)       %10.1f us   %7.1fx direct\n", rt_bridge,
              rt_bridge / rt_direct);
  std::printf("  services library           %10.1f us   %7.1fx direct\n", rt_library,
              rt_library / rt_direct);
  std::printf("  SQLite directly            %10.1f us\n", rt_direct);
  std::printf("30,000-row select (7 columns)      mean of 5\n");
  // The means are kept in microseconds and divided by 1000 to print milliseconds; the ratios use
  // the unscaled values.
  std::printf("  bridge (HTTP + JSON)       %10.1f ms   %7.1fx direct\n", big_bridge / 1000,
              big_bridge / big_direct);
  std::printf("  services library           %10.1f ms   %7.1fx direct\n", big_library / 1000,
              big_library / big_direct);
  std::printf("  SQLite directly            %10.1f ms\n", big_direct / 1000);

  sqlite3_close(direct);
  // Stopping the server makes listen() return, so the serving thread can be joined before the
  // directory is removed.
  server.stop();
  serving.join();
  std::filesystem::remove_all(dir);
  return 0;
}
