/*
 * Derives a per-question answer hash and seals explanation HTML under a key built from the salt,
 * the question id and the letter, so the text opens only with that letter. seal_explanation and
 * open_explanation share key_for, which normalises the letter first. answer_hash hashes the letter
 * exactly as given, and resolve_letter recovers a letter by hashing A to E in turn and comparing.
 */
#include "seal.hpp"

#include <algorithm>
#include <cctype>

#include "crypto.hpp"

namespace dz {

namespace {
// Trims spaces, tabs, CR and LF at both ends and upper-cases the rest, so " b\n" becomes "B"; an
// all-blank input gives the empty string.
std::string normalize_letter(const std::string& letter) {
  auto b = letter.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = letter.find_last_not_of(" \t\r\n");
  std::string s = letter.substr(b, e - b + 1);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}
// The key comes from crypto::sha256, not the hex form answer_hash uses, and is taken over the
// salt, the id and the normalised letter.
std::string key_for(const std::string& salt, int64_t id, const std::string& letter) {
  return crypto::sha256(salt + ":" + std::to_string(id) + ":" + normalize_letter(letter));
}
}  // namespace

std::string answer_hash(const std::string& salt, int64_t question_id, const std::string& letter) {
  return crypto::sha256_hex(salt + ":" + std::to_string(question_id) + ":" + letter);
}

std::string seal_explanation(const std::string& salt, int64_t question_id,
                             const std::string& letter, const std::string& html) {
  // A fresh 12-byte IV is drawn on every call and prepended, so sealing the same text twice gives
  // different output; open_explanation splits it off at the same offset.
  auto iv = crypto::random_bytes(12);
  return crypto::base64_encode(
      iv + crypto::aes256gcm_seal(key_for(salt, question_id, letter), iv, html));
}

std::optional<std::string> open_explanation(const std::string& salt, int64_t question_id,
                                            const std::string& letter, const std::string& sealed) {
  auto raw = crypto::base64_decode(sealed);
  // Undecodable base64, input shorter than the 12-byte IV plus a 16-byte tag, or a blank letter
  // all return none before decryption is tried.
  if (!raw || raw->size() < 12 + 16 || normalize_letter(letter).empty()) return std::nullopt;
  return crypto::aes256gcm_open(key_for(salt, question_id, letter), raw->substr(0, 12),
                                raw->substr(12));
}

std::optional<std::string> resolve_letter(const std::string& salt, int64_t question_id,
                                          const std::string& hash) {
  if (hash.empty()) return std::nullopt;
  // Only these five upper-case letters are tried, so a hash made from any other letter string
  // resolves to none.
  for (const char* l : {"A", "B", "C", "D", "E"})
    if (answer_hash(salt, question_id, l) == hash) return std::string(l);
  return std::nullopt;
}

}  // namespace dz
