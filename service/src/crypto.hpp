#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace dz::crypto {

std::string sha256(std::string_view data);  // raw 32 bytes
std::string sha256_hex(std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);
std::string pbkdf2_sha256(std::string_view password, std::string_view salt, int iterations,
                          size_t length);
std::string random_bytes(size_t n);
std::string random_hex(size_t n_bytes);
std::string hex(std::string_view raw);
std::string base64_encode(std::string_view raw);
std::optional<std::string> base64_decode(std::string_view text);
bool equal_constant_time(std::string_view a, std::string_view b);

// AES-256-GCM with a 12-byte IV, no AAD; result is ciphertext followed by the 16-byte tag.
std::string aes256gcm_seal(std::string_view key, std::string_view iv, std::string_view plain);
std::optional<std::string> aes256gcm_open(std::string_view key, std::string_view iv,
                                          std::string_view sealed);

}  // namespace dz::crypto
