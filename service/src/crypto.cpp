/*
 * Wraps OpenSSL primitives behind string-in, string-out functions: digests, HMAC, PBKDF2 key
 * stretching, random bytes, hex and base64 coding, a constant-time compare, and AES-256-GCM
 * sealing. Raw results are byte strings held in std::string, and the _hex variants pass them
 * through hex. Most OpenSSL failures become std::runtime_error, while base64_decode and
 * aes256gcm_open report bad input as an empty optional. The GCM pair share one layout, ciphertext
 * then a 16-byte tag, so open reverses seal when given the same key and IV.
 */
#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace dz::crypto {

namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
// Views the bytes of s as the unsigned char pointer that the OpenSSL calls expect; the pointer is
// valid only while the viewed data lives.
const unsigned char* u(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
}  // namespace

std::string sha256(std::string_view data) {
  unsigned char out[32];
  unsigned int len = 0;
  // EVP_Digest sets len to 32 for SHA-256; the result is raw bytes, not text.
  if (!EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr))
    throw std::runtime_error("sha256 failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string sha256_hex(std::string_view data) { return hex(sha256(data)); }

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The key length is cast to int for the HMAC call. out has room for any digest, and len reports
  // how much SHA-256 filled: 32 bytes, so 64 hex characters.
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), u(message), message.size(), out,
            &len))
    throw std::runtime_error("hmac failed");
  return hex(std::string_view(reinterpret_cast<char*>(out), len));
}

std::string pbkdf2_sha256(std::string_view password, std::string_view salt, int iterations,
                          size_t length) {
  // The buffer is sized up front and the call writes exactly length derived bytes, so no resize is
  // needed.
  std::string out(length, '\0');
  if (!PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), u(salt),
                         static_cast<int>(salt.size()), iterations, EVP_sha256(),
                         static_cast<int>(length), reinterpret_cast<unsigned char*>(out.data())))
    throw std::runtime_error("pbkdf2 failed");
  return out;
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  // Any result other than 1 means the generator could not supply bytes, so the call throws instead
  // of returning unfilled data.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("random source failed");
  return out;
}

// n_bytes counts raw bytes, and the text is twice as long: 8 bytes give 16 hex characters.
std::string random_hex(size_t n_bytes) { return hex(random_bytes(n_bytes)); }

std::string hex(std::string_view raw) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    // High nibble first, so byte 0xA5 becomes "a5".
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string base64_encode(std::string_view raw) {
  // Every 3 input bytes become 4 characters, rounded up, plus one for the NUL that EVP_EncodeBlock
  // writes. For example, 5 bytes need 4*((5+2)/3)+1 = 9, and the resize then drops the NUL.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), u(raw),
                          static_cast<int>(raw.size()));
  out.resize(n);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // EVP_DecodeBlock handles only whole 4-character groups, so any other length is rejected before
  // decoding.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * text.size() / 4 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), u(text),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock keeps the zero bytes that padding stands for.
  size_t pad = 0;
  // Each trailing '=' marks one zero byte to drop: a final group ending in "==" decodes to 3
  // bytes, of which 2 are removed, leaving 1.
  if (!text.empty() && text.back() == '=') pad++;
  if (text.size() > 1 && text[text.size() - 2] == '=') pad++;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // Lengths are compared openly; only the contents are compared in constant time.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string aes256gcm_seal(std::string_view key, std::string_view iv, std::string_view plain) {
  if (key.size() != 32 || iv.size() != 12) throw std::invalid_argument("bad key or iv size");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // GCM adds no padding, so the ciphertext is as long as plain; the extra 16 bytes hold the tag
  // appended after it.
  std::string out(plain.size() + 16, '\0');
  int len = 0, total = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx || !EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), u(iv)) ||
      !EVP_EncryptUpdate(ctx.get(), o, &len, u(plain), static_cast<int>(plain.size())))
    throw std::runtime_error("aes-gcm encrypt failed");
  total = len;
  // Final may write further bytes at o+total, and the tag goes right after them, so the resize
  // keeps exactly ciphertext plus tag.
  if (!EVP_EncryptFinal_ex(ctx.get(), o + total, &len) ||
      !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + total + len))
    throw std::runtime_error("aes-gcm finish failed");
  out.resize(total + len + 16);
  return out;
}

std::optional<std::string> aes256gcm_open(std::string_view key, std::string_view iv,
                                          std::string_view sealed) {
  // Anything shorter than 16 bytes cannot hold a tag and is rejected as unopenable.
  if (key.size() != 32 || iv.size() != 12 || sealed.size() < 16) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  size_t n = sealed.size() - 16;
  std::string out(n + 16, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, total = 0;
  // The tag is copied out because the ctrl call takes a mutable pointer and sealed is read-only.
  std::string tag(sealed.substr(n));
  if (!ctx || !EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), u(iv)) ||
      !EVP_DecryptUpdate(ctx.get(), o, &len, u(sealed), static_cast<int>(n)))
    return std::nullopt;
  total = len;
  // The expected tag must be set before Final. Final returns a non-positive value when the tag
  // does not match, and the decrypted bytes are then discarded.
  if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) ||
      EVP_DecryptFinal_ex(ctx.get(), o + total, &len) <= 0)
    return std::nullopt;
  out.resize(total + len);
  return out;
}

}  // namespace dz::crypto
