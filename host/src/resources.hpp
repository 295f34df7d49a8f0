// Web resources: content types, the Content-Security-Policy, the embedded Brotli table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dozuzo {

// Content type chosen from the file extension (application/octet-stream when unknown).
std::string content_type_for(std::string_view path);

// The page's Content-Security-Policy, with script-src 'self' only.
std::string content_security_policy(const std::string& web_host, const std::string& cdn_host);

// Request path -> table key: query and fragment dropped, percent-escapes decoded, "/" and ""
// become "/index.html". Returns nullopt for paths that try to leave the root ("..", "\\", NUL).
std::optional<std::string> normalize_resource_path(std::string_view request_path);

struct ResourceEntry {
  const char* path;   // "/index.html", "/assets/index-abc.js"
  uint64_t offset;    // into the blob
  uint64_t size;      // compressed size
  uint64_t raw_size;  // size after decompression
};

// A sorted table of Brotli-compressed files.
class ResourceTable {
 public:
  ResourceTable(const ResourceEntry* entries, size_t count, const uint8_t* blob)
      : entries_(entries), count_(count), blob_(blob) {}
  size_t size() const { return count_; }
  const ResourceEntry* find(std::string_view key) const;
  // Decompressed bytes of `key`, or nullopt when the table has no such path.
  std::optional<std::string> get(std::string_view key) const;

 private:
  const ResourceEntry* entries_;
  size_t count_;
  const uint8_t* blob_;
};

bool brotli_decompress(const uint8_t* data, size_t size, size_t raw_size, std::string& out);

}  // namespace dozuzo
