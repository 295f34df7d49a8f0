// plugin:opener — hands http, https, mailto and tel URLs to the system's default handler.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "services.hpp"

extern char** environ;

namespace dozuzo {

bool opener_url_allowed(const std::string& url, std::string& error) {
  error = "url not allowed for opening: " + url;
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // No control characters or spaces anywhere (they could smuggle a second argument or line).
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return false;
  std::string rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.rfind("//", 0) == 0 && rest.size() > 2;
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
}

bool open_with_system(const std::string& url, std::string& error) {
  pid_t pid = 0;
  std::string arg = url;
  char prog[] = "xdg-open";
  char* argv[] = {prog, arg.data(), nullptr};
  int rc = posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    error = "could not start xdg-open";
    return false;
  }
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace dozuzo
