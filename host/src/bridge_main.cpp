// dozuzo-bridge --config FILE --port P --data-dir D --web-root DIR --token T
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "bridge_server.hpp"

using namespace dozuzo;

// Prints the usage text on stderr; main returns 2 after it, except for --help, which returns 0.
static void usage() {
  std::cerr << "usage: dozuzo-bridge --config FILE --port P --data-dir D --web-root DIR --token T\n"
               "  binds 127.0.0.1 only; --port 0 picks a free port (printed on stdout)\n";
}

int main(int argc, char** argv) {
  std::string config_path, data_dir, web_root, token;
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns the argument after a flag and moves i past it; a flag at the end of argv prints
    // usage and exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--config")
      config_path = value();
    else if (a == "--port")
      port = std::atoi(value().c_str());
    else if (a == "--data-dir")
      data_dir = value();
    else if (a == "--web-root")
      web_root = value();
    else if (a == "--token")
      token = value();
    else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      usage();
      return 2;
    }
  }
  // All five options are required, and the port must lie between 0 and 65535; the initial -1 marks
  // --port as not given.
  if (config_path.empty() || port < 0 || port > 65535 || data_dir.empty() || web_root.empty() ||
      token.empty()) {
    usage();
    return 2;
  }
  AppConfig config;
  try {
    config = load_config_file(config_path);
  } catch (const std::exception& e) {
    std::cerr << "[Bridge] " << e.what() << "\n";
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    std::cerr << "[Bridge] cannot create data dir " << data_dir << ": " << ec.message() << "\n";
    return 2;
  }
  // A missing web root only draws a warning; IPC still works.
  if (!std::filesystem::is_directory(web_root))
    std::cerr << "[Bridge] web root " << web_root << " does not exist: pages answer 404\n";

  // Block the stop signals in every thread; one thread waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so every thread created afterwards inherits the mask, and
  // only the sigwait below takes SIGINT or SIGTERM.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writes to a closed socket then fail with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  Services services(ServicesOptions{data_dir, config.web_host, config.cdn_host, nullptr});
  BridgeServer server(services, BridgeOptions{web_root, token, config});
  int bound = server.bind(port);
  if (bound < 0) {
    std::cerr << "[Bridge] cannot bind 127.0.0.1:" << port << "\n";
    return 1;
  }
  // Waits for the first stop signal and calls stop(), which makes listen() return so main exits
  // with 0.
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.stop();
  });
  waiter.detach();
  // The bound port is printed on stdout; with --port 0 this is how a caller learns which port was
  // chosen.
  std::cout << "[Bridge] listening on http://127.0.0.1:" << bound << std::endl;
  server.listen();
  std::cout << "[Bridge] stopped" << std::endl;
  return 0;
}
