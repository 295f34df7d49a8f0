/*
 * Serves the bundled page files and their response metadata. normalize_resource_path turns a
 * request path into a table key, ResourceTable::find looks the key up by binary search over
 * entries sorted by path, and get decompresses the matching Brotli slice of the blob;
 * content_type_for and content_security_policy supply the Content-Type and CSP headers.
 */
#include "resources.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace dozuzo {

std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // No extension, or a dot only in a directory name as in "v1.2/readme", gives the binary type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"csv", "text/csv; charset=utf-8"},
      {"xml", "application/xml"},
  };
  // Matching is on the lowercased extension, so "APP.JS" gets the JavaScript type.
  for (auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

std::string content_security_policy(const std::string& web_host, const std::string& cdn_host) {
  std::string web = web_host.empty() ? "" : " https://" + web_host;
  std::string cdn = cdn_host.empty() ? "" : " https://" + cdn_host;
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self'" +
         web + cdn +
         " data: blob:; "
         "connect-src 'self'" +
         web +
         "; "
         "font-src 'self' data:; "
         "media-src 'self'" +
         web;
}

// Drops query and fragment, decodes %XX escapes, then refuses NUL, backslash and any ".." segment,
// so an escaped "%2e%2e" is caught too. An empty path and "/docs/" become "/index.html" and
// "/docs/index.html".
std::optional<std::string> normalize_resource_path(std::string_view p) {
  auto cut = p.find_first_of("?#");
  if (cut != std::string_view::npos) p = p.substr(0, cut);
  std::string out;
  out.reserve(p.size() + 1);
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    // A % without two hex digits after it is kept as is.
    if (c == '%' && i + 2 < p.size() + 0 && std::isxdigit(static_cast<unsigned char>(p[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(p[i + 2]))) {
      c = static_cast<char>(std::stoi(std::string(p.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
    out.push_back(c);
  }
  if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
  if (out.find('\0') != std::string::npos || out.find('\\') != std::string::npos)
    return std::nullopt;
  // refuse any ".." segment
  size_t start = 0;
  // Walks each segment between slashes: "/a/../b" fails at the segment starting at index 3, while
  // "/a..b" passes.
  while (start <= out.size()) {
    size_t end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    if (out.compare(start, end - start, "..") == 0) return std::nullopt;
    start = end + 1;
  }
  if (out.back() == '/') out += "index.html";
  return out;
}

const ResourceEntry* ResourceTable::find(std::string_view key) const {
  auto end = entries_ + count_;
  // entries_ must be sorted by path for lower_bound to find a key.
  auto it = std::lower_bound(entries_, end, key, [](const ResourceEntry& e, std::string_view k) {
    return std::string_view(e.path) < k;
  });
  if (it == end || std::string_view(it->path) != key) return nullptr;
  return it;
}

std::optional<std::string> ResourceTable::get(std::string_view key) const {
  const ResourceEntry* e = find(key);
  if (!e) return std::nullopt;
  std::string out;
  if (!brotli_decompress(blob_ + e->offset, e->size, e->raw_size, out)) return std::nullopt;
  return out;
}

bool brotli_decompress(const uint8_t* data, size_t size, size_t raw_size, std::string& out) {
  // A zero-length entry returns an empty string without calling the decoder; otherwise success
  // needs the decoder to fill exactly raw_size bytes.
  out.resize(raw_size);
  size_t decoded = raw_size;
  if (raw_size == 0) return true;
  auto rc = BrotliDecoderDecompress(size, data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  return rc == BROTLI_DECODER_RESULT_SUCCESS && decoded == raw_size;
}

}  // namespace dozuzo
