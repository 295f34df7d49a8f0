#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace dz {

// Lower-case hex SHA-256 of "<salt>:<question id>:<letter>".
std::string answer_hash(const std::string& salt, int64_t question_id, const std::string& letter);
// Base64(IV ‖ AES-256-GCM(explanation) ‖ tag); key = SHA-256("<salt>:<id>:<LETTER>").
std::string seal_explanation(const std::string& salt, int64_t question_id,
                             const std::string& letter, const std::string& html);
// The inverse, as the app does it; none when the letter or the text is wrong.
std::optional<std::string> open_explanation(const std::string& salt, int64_t question_id,
                                            const std::string& letter, const std::string& sealed);
std::optional<std::string> resolve_letter(const std::string& salt, int64_t question_id,
                                          const std::string& hash);

}  // namespace dz
