#pragma once
// What devices push: grades, answers, chapter restarts, card actions and deck options.
// Every operation runs in one transaction; `token_id` names the pushing device.
#include "app.hpp"

namespace dz::sync {

struct Pusher {
  Db& db;
  int64_t user_id;
  int64_t token_id;
  int64_t now;

  json grades(const json& body);   // {review_log_ids, failed}
  json answers(const json& body);  // {stored, duplicates, failed}
  json restart_chapter(int64_t chapter_id);
  json card_action(const json& body);
  json deck_options(int64_t deck_id, const json& body);
};

}  // namespace dz::sync
