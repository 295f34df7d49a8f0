#pragma once
#include <string>
#include <vector>

#include "db.hpp"

namespace dz {

struct App;

struct SeedOptions {
  bool demo_content = true;  // the study content; accounts are always created
  int scale =
      0;  // > 0: add synthetic content (scale 1 = 300 decks, 30,000 cards, 20,000 questions)
};

struct DemoAccount {
  std::string username;
  std::string password;
  bool is_superuser = false;
};

struct SeedResult {
  bool seeded = false;  // true only on the first start of an empty data directory
  std::vector<DemoAccount> accounts;
  int decks = 0, cards = 0, chapters = 0, questions = 0;
};

// Fills an empty database: demo accounts (written to DIR/demo-accounts.json, mode 0600)
// and the study content. Does nothing when accounts exist.
SeedResult seed_if_empty(Db& db, App& app, const SeedOptions& opts);

// Parts of the content, each inside the caller's transaction.
void seed_flashcards(Db& db);
void seed_questions(Db& db, const std::string& salt);
void seed_scale(Db& db, const std::string& salt, int scale);

}  // namespace dz
