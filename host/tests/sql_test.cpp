/*
 * Drives the SQL commands of Services the way the page does, through call_sync and the
 * asynchronous call, against database files in a fresh temporary directory. The Sql fixture loads
 * "sqlite:t.db" before every test and keeps the returned key, which each later command must pass
 * as "db". Its exec and select helpers wrap "plugin:sql|execute" and "plugin:sql|select". The
 * tests pin down the reply shapes: execute gives [rows affected, last insert id], and select gives
 * an array of objects keyed by column name or alias. The free-standing tests cover database name
 * checks and malformed commands.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <random>

#include "services.hpp"

using namespace dozuzo;

namespace {

// A random suffix keeps concurrent or leftover runs from sharing a directory; create_directories
// also succeeds if the directory already exists.
std::string temp_dir() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("dozuzo-test-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

class Sql : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp_dir();
    services = std::make_unique<Services>(ServicesOptions{dir, "", "", nullptr});
    Reply r = services->call_sync("plugin:sql|load", {{"db", "sqlite:t.db"}});
    // An ASSERT in SetUp stops the test body from running when the database could not be opened.
    ASSERT_TRUE(r.ok) << r.error;
    key = r.result.get<std::string>();
  }
  // Services is destroyed before the directory is removed, so any open database is closed before
  // its file is deleted.
  void TearDown() override {
    services.reset();
    std::filesystem::remove_all(dir);
  }
  Reply exec(const std::string& q, json values = json::array()) {
    return services->call_sync("plugin:sql|execute",
                               {{"db", key}, {"query", q}, {"values", values}});
  }
  Reply select(const std::string& q, json values = json::array()) {
    return services->call_sync("plugin:sql|select",
                               {{"db", key}, {"query", q}, {"values", values}});
  }
  std::string dir, key;
  std::unique_ptr<Services> services;
};

}  // namespace

TEST_F(Sql, LoadReturnsKeyAndCreatesFile) {
  EXPECT_EQ(key, "sqlite:t.db");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "t.db"));
}

TEST_F(Sql, ExecuteReturnsRowsAffectedAndLastInsertId) {
  ASSERT_TRUE(exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT)").ok);
  // Values bind positionally, and nullptr binds SQL NULL; the result [1,1] means one row was
  // affected and its id is 1.
  Reply r = exec("INSERT INTO t (name, score, note) VALUES (?, ?, ?)", {"ann", 1.5, nullptr});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result, json::array({1, 1}));
  // One statement inserts two rows, so this gives 2 affected and a last id of 3.
  r = exec("INSERT INTO t (name, score) VALUES ('b', 2), ('c', 3)");
  EXPECT_EQ(r.result, json::array({2, 3}));
  // Only ids 2 and 3 satisfy id > 1, so two rows are affected.
  r = exec("UPDATE t SET score = score + 1 WHERE id > ?", {1});
  EXPECT_EQ(r.result[0], 2);
}

TEST_F(Sql, SelectRowsKeyedByColumnOrAliasWithJsonTypes) {
  ASSERT_TRUE(exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT)").ok);
  ASSERT_TRUE(exec("INSERT INTO t (name, score, note) VALUES (?, ?, ?)", {"ann", 2.5, nullptr}).ok);
  // The query mixes real columns with aliased expressions, so row keys must come from the result
  // column names. The 13-digit literal checks that integers wider than 32 bits stay exact.
  Reply r = select(
      "SELECT id, name, score, note, id * 10 AS ten, 1234567890123 AS big FROM t WHERE name = ?",
      {"ann"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.result.size(), 1u);
  const json& row = r.result[0];
  EXPECT_EQ(row["id"], 1);
  EXPECT_TRUE(row["id"].is_number_integer());
  EXPECT_EQ(row["name"], "ann");
  EXPECT_DOUBLE_EQ(row["score"].get<double>(), 2.5);
  EXPECT_TRUE(row["note"].is_null());
  EXPECT_EQ(row["ten"], 10);
  EXPECT_EQ(row["big"], 1234567890123LL);
  // No matching rows gives an empty array, not null.
  EXPECT_EQ(select("SELECT * FROM t WHERE 0").result, json::array());
}

TEST_F(Sql, SeveralStatementsInOneExecute) {
  // The two values are consumed in order across the statements: 7 goes to the first INSERT and
  // "seven" to the second. The third INSERT has no placeholder.
  Reply r = exec(
      "CREATE TABLE a (x INTEGER); CREATE TABLE b (y TEXT);\n"
      "INSERT INTO a VALUES (?); INSERT INTO b VALUES (?); INSERT INTO b VALUES ('z');",
      {7, "seven"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result[0], 3);  // rows affected summed over the statements
  EXPECT_EQ(select("SELECT x FROM a").result, json::parse(R"([{"x":7}])"));
  EXPECT_EQ(select("SELECT y FROM b ORDER BY y").result,
            json::parse(R"([{"y":"seven"},{"y":"z"}])"));
}

TEST_F(Sql, BoundValuesOfEveryKind) {
  ASSERT_TRUE(exec("CREATE TABLE v (a, b, c, d, e)").ok);
  // true is stored as the integer 1, and the quotes inside the string survive the round trip.
  ASSERT_TRUE(
      exec("INSERT INTO v VALUES (?, ?, ?, ?, ?)", {true, -5, 0.25, "it's \"q\"", nullptr}).ok);
  Reply r = select("SELECT a, b, c, d, e, typeof(e) AS te FROM v");
  EXPECT_EQ(r.result,
            json::parse(R"([{"a":1,"b":-5,"c":0.25,"d":"it's \"q\"","e":null,"te":"null"}])"));
}

TEST_F(Sql, ErrorRejectsWithSqliteTextAndConnectionStaysUsable) {
  Reply r = select("SELECT * FROM missing_table");
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("no such table: missing_table"), std::string::npos) << r.error;
  // The second insert breaks the UNIQUE constraint partway through a script that has already run
  // BEGIN.
  r = exec(
      "BEGIN; CREATE TABLE k (x UNIQUE); INSERT INTO k VALUES (1); INSERT INTO k VALUES (1); "
      "COMMIT;");
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.find("UNIQUE"), std::string::npos) << r.error;
  r = exec("SELEC 1");
  EXPECT_FALSE(r.ok);
  // still usable, and the failed script's transaction did not stay open
  EXPECT_TRUE(exec("BEGIN; CREATE TABLE ok (x); COMMIT;").ok);
  // A count of 0 for table k shows that the CREATE TABLE inside the failed BEGIN was undone.
  EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_master WHERE name = 'k'").result[0]["n"], 0);
}

TEST_F(Sql, CallsRunInOrder) {
  ASSERT_TRUE(exec("CREATE TABLE seq (n INTEGER)").ok);
  std::vector<std::future<Reply>> pending;
  for (int i = 0; i < 50; ++i) {
    // The promise is held in a shared_ptr because the callback is a copyable lambda that must keep
    // it alive until it is called.
    auto p = std::make_shared<std::promise<Reply>>();
    pending.push_back(p->get_future());
    services->call("plugin:sql|execute",
                   {{"db", key}, {"query", "INSERT INTO seq VALUES (?)"}, {"values", {i}}},
                   [p](Reply r) { p->set_value(std::move(r)); });
  }
  for (auto& f : pending) ASSERT_TRUE(f.get().ok);
  // Ordering by rowid reflects insertion order, so the text "0,1,...,49" proves the 50 queued
  // calls ran in submission order.
  Reply r = select("SELECT group_concat(n) AS s FROM (SELECT n FROM seq ORDER BY rowid)");
  std::string expect;
  for (int i = 0; i < 50; ++i) expect += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(r.result[0]["s"], expect);
}

TEST_F(Sql, CloseThenCallsReject) {
  EXPECT_TRUE(services->call_sync("plugin:sql|close", {{"db", key}}).ok);
  Reply r = select("SELECT 1");
  EXPECT_FALSE(r.ok);
  // Loading again with the same key reopens the closed database, and queries work again.
  EXPECT_TRUE(services->call_sync("plugin:sql|load", {{"db", key}}).ok);
  EXPECT_TRUE(select("SELECT 1").ok);
}

TEST(SqlNames, LoadRefusesPathsAndTraversal) {
  std::string dir = temp_dir();
  Services services(ServicesOptions{dir, "", "", nullptr});
  // The rejected names include parent, nested, absolute and backslash paths, an empty name, a
  // missing prefix, ".." inside a name and the in-memory name.
  for (const char* bad : {"sqlite:../x.db", "sqlite:a/b.db", "sqlite:/etc/passwd", "sqlite:..",
                          "sqlite:a\\b.db", "sqlite:", "x.db", "sqlite:x..db", "sqlite::memory:"}) {
    Reply r = services.call_sync("plugin:sql|load", {{"db", bad}});
    EXPECT_FALSE(r.ok) << bad;
  }
  std::string file, error;
  // On success, parse_database_name puts the file name, without the "sqlite:" prefix, in file.
  EXPECT_TRUE(parse_database_name("sqlite:dozuzodori_v1.db", file, error));
  EXPECT_EQ(file, "dozuzodori_v1.db");
  std::filesystem::remove_all(dir);
}

TEST(Commands, UnknownAndMalformedReject) {
  std::string dir = temp_dir();
  Services services(ServicesOptions{dir, "", "", nullptr});
  // The error text for an unknown command contains "unknown command".
  Reply r = services.call_sync("plugin:sql|nope", json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("unknown command"), std::string::npos);
  // Every call here is rejected: a non-string db, an execute with no query, an array instead of an
  // object for args, a non-string fetch url, and a string rid.
  EXPECT_FALSE(services.call_sync("plugin:sql|load", {{"db", 5}}).ok);
  EXPECT_FALSE(services.call_sync("plugin:sql|execute", {{"db", "sqlite:x.db"}}).ok);
  EXPECT_FALSE(services.call_sync("plugin:sql|select", json::array()).ok);
  EXPECT_FALSE(services.call_sync("plugin:http|fetch", {{"clientConfig", {{"url", 3}}}}).ok);
  EXPECT_FALSE(services.call_sync("plugin:http|fetch_send", {{"rid", "x"}}).ok);
  std::filesystem::remove_all(dir);
}
