#pragma once
// Content as the delta sends it: decks, the catalogue tree, cards with progress, questions.
#include <string>
#include <vector>

#include "app.hpp"

namespace dz::sync {

json deck_list(Db& db, int64_t user_id, int64_t now);
json bank_tree(Db& db, int64_t user_id);
// Cards of these decks with the user's progress (a missing progress row reads as new).
json card_objects(Db& db, int64_t user_id, const std::vector<int64_t>& deck_ids);
// Questions in their sealed form; `where` is a fixed condition over `q` with no client text.
json question_objects(Db& db, int64_t user_id, const std::string& where);

}  // namespace dz::sync
