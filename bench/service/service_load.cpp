// Starts the study service in-process on a --scale data set, then runs concurrent clients
// that fetch deck cards and chapter questions. Prints requests per second, latency
// percentiles and the error count.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "auth.hpp"
#include "crypto.hpp"
#include "server.hpp"

namespace {

// Maps each random byte to one of the 62 letters and digits by modulo, giving n characters for the
// generated secret and salt.
std::string random_text(size_t n) {
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (unsigned char c : dz::crypto::random_bytes(n)) out.push_back(a[c % a.size()]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, clients = 50, scale = 1;
  // Flags are read in pairs. Unknown flags are skipped, and each value is raised to at least 1, so
  // "--clients 0" runs one client.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--seconds")
      seconds = std::max(1, v);
    else if (a == "--clients")
      clients = std::max(1, v);
    else if (a == "--scale")
      scale = std::max(1, v);
  }
  char tmpl[] = "/tmp/dozuzo-service-bench-XXXXXX";
  // mkdtemp replaces the X's and creates the directory, so each run gets a fresh data location.
  std::filesystem::path dir = mkdtemp(tmpl);
  auto secret = random_text(45);
  // The clients below sign their requests with this same `secret`.
  nlohmann::json cfg = {{"service_base_url", "http://127.0.0.1:1"},
                        {"signing_secret", secret},
                        {"content_salt", random_text(25)},
                        {"web_host", "dozuzodori.example"}};
  std::ofstream(dir / "config.json") << cfg.dump();

  dz::ServiceOptions o;
  o.config_path = (dir / "config.json").string();
  o.data_dir = dir / "data";
  o.port = 0;
  o.quiet = true;
  o.seed.scale = scale;
  // The timed span covers construction and start(); it is printed as the seeding time for the
  // chosen scale.
  auto t0 = std::chrono::steady_clock::now();
  auto service = std::make_unique<dz::Service>(o);
  service->start();
  auto seed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::vector<int64_t> decks, chapters;
  {
    auto db = service->app().db();
    auto st = db->prepare("SELECT id FROM decks");
    while (st.step()) decks.push_back(st.i64(0));
    auto ch = db->prepare("SELECT id FROM chapters");
    while (ch.step()) chapters.push_back(ch.i64(0));
    std::cout << "data set: " << decks.size() << " decks, "
              << db->scalar("SELECT COUNT(*) FROM cards").value_or(0) << " cards, "
              << chapters.size() << " chapters, "
              << db->scalar("SELECT COUNT(*) FROM questions").value_or(0)
              << " questions (seeded in " << seed_s << " s)\n";
  }
  // Signs in once as "demo" with the first password listed in demo-accounts.json; every client
  // shares the returned token.
  std::ifstream acc(o.data_dir / "demo-accounts.json");
  auto accounts = nlohmann::json::parse(acc);
  httplib::Client login("127.0.0.1", service->port());
  auto res =
      login.Post("/api/mobile/login/",
                 nlohmann::json{{"username", "demo"}, {"password", accounts[0]["password"]}}.dump(),
                 "application/json");
  if (!res || res->status != 200) {
    std::cerr << "login failed\n";
    return 1;
  }
  std::string token = nlohmann::json::parse(res->body)["token"];

  std::atomic<bool> stop{false};
  std::atomic<long> errors{0};
  std::vector<std::vector<double>> lat(clients);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; c++)
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", service->port());
      cli.set_keep_alive(true);
      // Seeding with the thread index makes each client's sequence of ids repeat from run to run.
      std::mt19937 rng(c);
      for (long i = 0; !stop; i++) {
        // Even iterations fetch a deck's cards and odd ones a chapter's questions, so each client
        // alternates between the two.
        bool cards = i % 2 == 0;
        auto id = cards ? decks[rng() % decks.size()] : chapters[rng() % chapters.size()];
        std::string path = cards ? "/api/mobile/study/fetch/" + std::to_string(id) + "/"
                                 : "/api/mobile/qbank/fetch/" + std::to_string(id) + "/";
        // The signature covers method, path and this timestamp in seconds, and is recomputed for
        // every request.
        auto ts = dz::now_ms() / 1000;
        httplib::Headers h = {{"Authorization", "Bearer " + token},
                              {"X-Vespin-Timestamp", std::to_string(ts)},
                              {"X-Vespin-Signature", dz::sign_request(secret, "GET", path, ts)}};
        auto s = std::chrono::steady_clock::now();
        auto r = cli.Get(path, h);
        // Latency is recorded for failed requests too; failures are also counted in `errors`.
        lat[c].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s)
                .count());
        if (!r || r->status != 200) errors++;
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();

  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // Nearest-rank lookup on the sorted latencies, clamped to the last index: with 1000 samples, p99
  // reads index 990 and p50 reads index 500.
  auto pct = [&](double p) {
    return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))];
  };
  // Requests per second is the total count divided by the configured duration, truncated: 12345
  // requests in 60 s prints 205.
  std::cout << clients << " clients, " << seconds << " s: " << all.size() << " requests, "
            << static_cast<long>(all.size() / static_cast<double>(seconds)) << " req/s, p50 "
            << pct(0.50) << " ms, p99 " << pct(0.99) << " ms, errors " << errors.load() << "\n";
  // The service is destroyed before its directory is removed.
  service.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // Any failed request makes the exit status 1.
  return errors.load() == 0 ? 0 : 1;
}
