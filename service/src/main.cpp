// dozuzo-service --config FILE --data-dir DIR [--port P] [--host H] [--threads N] [--scale N]
#include <signal.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "server.hpp"

namespace {

// Printed for --help and after every argument error.
const char* kUsage =
    "usage: dozuzo-service --config FILE --data-dir DIR [--port P] [--host ADDR] [--threads N]\n"
    "                      [--scale N] [--no-demo-content]\n"
    "  --config FILE      configuration JSON (service_base_url, signing_secret, content_salt, "
    "...)\n"
    "  --data-dir DIR     where the database and demo-accounts.json live (created if missing)\n"
    "  --port P           listening port (default: the port of service_base_url)\n"
    "  --host ADDR        listening address (default 127.0.0.1)\n"
    "  --threads N        worker threads (default 64)\n"
    "  --scale N          on first start, add synthetic content for load tests\n"
    "                     (N x 300 decks, 30,000 cards, 20,000 questions)\n"
    "  --no-demo-content  on first start, create the accounts but no study content\n";

// Exit status 2 separates usage errors from runtime failures, which return 1.
int fail(const std::string& msg) {
  std::cerr << "dozuzo-service: " << msg << "\n" << kUsage;
  return 2;
}

bool parse_int(const char* s, int lo, int hi, int& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  // Rejects an empty string, trailing characters, and values outside [lo, hi]; "80x" leaves end at
  // x and fails.
  if (!*s || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  dz::ServiceOptions opts;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the next argument when there is one; advancing i keeps the loop from reading that
    // value as a flag.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--config") {
      auto v = value();
      if (!v) return fail("--config needs a file");
      opts.config_path = v;
    } else if (a == "--data-dir") {
      auto v = value();
      if (!v) return fail("--data-dir needs a directory");
      opts.data_dir = v;
    } else if (a == "--host") {
      auto v = value();
      if (!v) return fail("--host needs an address");
      opts.host = v;
    } else if (a == "--port") {
      auto v = value();
      // 0 is accepted here; the port actually listened on is the one bind returns below.
      if (!v || !parse_int(v, 0, 65535, opts.port)) return fail("--port needs a number 0-65535");
    } else if (a == "--threads") {
      auto v = value();
      if (!v || !parse_int(v, 1, 1024, opts.threads))
        return fail("--threads needs a number 1-1024");
    } else if (a == "--scale") {
      auto v = value();
      if (!v || !parse_int(v, 1, 100, opts.seed.scale)) return fail("--scale needs a number 1-100");
    } else if (a == "--no-demo-content") {
      opts.seed.demo_content = false;
    } else {
      return fail("unknown argument " + a);
    }
  }
  // Checked after the loop, so flags may come in any order.
  if (opts.config_path.empty()) return fail("--config is required");
  if (opts.data_dir.empty()) return fail("--data-dir is required");

  // Signals are taken by one thread with sigwait, so stopping runs outside a handler.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked before any thread starts, so threads created later inherit the mask and the signals
  // are left for sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Writes to a closed client socket then return an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    dz::Service service(opts);
    // bind returns the port actually listened on, which is the one printed below.
    int port = service.bind();
    auto& seed = service.seed_result();
    // The generated passwords are printed only on the start that created the content.
    if (seed.seeded) {
      std::cout << "First start: created " << seed.decks << " decks, " << seed.cards << " cards, "
                << seed.chapters << " chapters, " << seed.questions << " questions.\n"
                << "Demo accounts (shown once; also in "
                << (opts.data_dir / "demo-accounts.json").string() << ", mode 0600):\n";
      for (auto& a : seed.accounts)
        std::cout << "  " << a.username << " / " << a.password
                  << (a.is_superuser ? "  (superuser)" : "") << "\n";
    }
    // The signal set is copied into the thread and service is captured by reference; the thread is
    // detached and never joined.
    std::thread stopper([&service, set] {
      int sig = 0;
      sigwait(&set, &sig);
      service.stop();
    });
    stopper.detach();
    std::cout << "dozuzo-service listening on " << opts.host << ":" << port << std::endl;
    service.run();
  } catch (const std::exception& e) {
    std::cerr << "dozuzo-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
