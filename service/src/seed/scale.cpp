// Synthetic content for load tests: many decks, cards and questions with plain texts.
#include "content_store.hpp"
#include "seed/seed.hpp"

namespace dz {

void seed_scale(Db& db, const std::string& salt, int scale) {
  for (int s = 0; s < scale; s++) {
    // The tag prefixes every deck and bank name of one pass, so pass s = 0 gives "Load 1 Deck 1"
    // and "Load 1 Bank".
    std::string tag = "Load " + std::to_string(s + 1);
    // 30 top-level decks with 9 sub-decks each: 300 decks, 100 cards per deck.
    for (int t = 0; t < 30; t++) {
      auto top =
          insert_deck(db, std::nullopt, tag + " Deck " + std::to_string(t + 1), "", 1000 + t);
      std::vector<int64_t> decks = {top};
      // Each sub-deck takes the top deck as its parent and shares its position 1000 + t.
      for (int c = 0; c < 9; c++)
        decks.push_back(insert_deck(
            db, top, tag + " Deck " + std::to_string(t + 1) + "::Part " + std::to_string(c + 1), "",
            1000 + t));
      // Each card prompt includes the deck id, so the text differs between decks. The power is i %
      // 9 + 2, which stays between 2 and 10; for example, i = 15 gives "\(x^8\)".
      for (auto deck : decks)
        for (int i = 0; i < 100; i++)
          insert_card(db, deck,
                      "Synthetic prompt " + std::to_string(deck) + "-" + std::to_string(i) +
                          " \\(x^" + std::to_string(i % 9 + 2) + "\\)",
                      "Synthetic answer " + std::to_string(i), i);
    }
    // The bank position 100 + s keeps the banks of different passes in order. last_insert_id must
    // be read right after each insert, because it returns the id of the latest row.
    db.run("INSERT INTO banks (name, icon, position) VALUES (?, 'bi-speedometer', ?)",
           tag + " Bank", 100 + s);
    auto bank = db.last_insert_id();
    for (int sub = 0; sub < 5; sub++) {
      db.run("INSERT INTO subjects (bank_id, name, position) VALUES (?,?,?)", bank,
             "Subject " + std::to_string(sub + 1), sub);
      auto subject = db.last_insert_id();
      for (int ch = 0; ch < 40; ch++) {
        db.run("INSERT INTO chapters (subject_id, name, position) VALUES (?,?,?)", subject,
               "Chapter " + std::to_string(ch + 1), ch);
        auto chapter = db.last_insert_id();
        // Five subjects with 40 chapters each and 100 questions per chapter make 20,000 questions
        // for each pass.
        for (int q = 0; q < 100; q++) {
          QuestionInput in;
          in.chapter_id = chapter;
          in.q_order = q + 1;
          in.text_html = "Synthetic question " + std::to_string(chapter) + "." +
                         std::to_string(q + 1) + ": what is " + std::to_string(q) + " + " +
                         std::to_string(chapter % 50) + "?";
          // The sum depends on the database id of the chapter. For example, chapter id 123 and q =
          // 4 give 123 % 50 = 23 and a sum of 27, so the options are 27, 28, 26, 29.
          int sum = q + static_cast<int>(chapter % 50);
          in.options = {std::to_string(sum), std::to_string(sum + 1), std::to_string(sum - 1),
                        std::to_string(sum + 2)};
          // "A" is correct because the first option is always the true sum.
          in.correct = "A";
          in.explanation_html = std::to_string(q) + " + " + std::to_string(chapter % 50) + " = " +
                                std::to_string(sum) + ".";
          in.royal_jelly_prune = "D";
          in.royal_jelly_distractors = {"D", "C"};
          insert_question(db, salt, in);
        }
      }
    }
  }
}

}  // namespace dz
