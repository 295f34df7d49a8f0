#pragma once
// Writes of shared content that keep the derived columns right (seals, content versions).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db.hpp"

namespace dz {

struct QuestionInput {
  int64_t id = 0;  // 0: next free id
  int64_t chapter_id = 0;
  int q_order = 0;
  std::string subject;
  std::string text_html;
  std::vector<std::string> options;  // 4 or 5, A first
  std::string correct;               // "A".."E"
  std::string explanation_html;
  std::string royal_jelly_prune;
  std::vector<std::string> royal_jelly_distractors;
  bool is_pyq = false;
  std::string pyq_tag, pyq_source, pyq_year;
};

int64_t insert_question(Db& db, const std::string& salt, const QuestionInput& q);
void reseal_question(Db& db, const std::string& salt, int64_t question_id);
// Seals depend on the content salt; a changed salt re-seals every question once.
void reseal_if_salt_changed(Db& db, const std::string& salt);

int64_t insert_deck(Db& db, std::optional<int64_t> parent, const std::string& title,
                    const std::string& icon, int position);
int64_t insert_card(Db& db, int64_t deck_id, const std::string& front, const std::string& back,
                    int order);
// One note, several cards: card ids note*1000+n share parent_card_id = note.
std::vector<int64_t> insert_cloze_note(
    Db& db, int64_t deck_id, const std::vector<std::pair<std::string, std::string>>& faces,
    int first_order);
void bump_deck_version(Db& db, int64_t deck_id);

std::vector<int64_t> deck_subtree(Db& db, int64_t deck_id);  // the deck first
std::string id_list(const std::vector<int64_t>& ids);        // "1,2,3" (ids are integers)

}  // namespace dz
