// Demo decks, generated from the reference tables.
#include <cstdio>
#include <random>

#include "content_store.hpp"
#include "seed/seed.hpp"
#include "seed/series.hpp"
#include "seed/tables.hpp"

namespace dz {

namespace {

using namespace seed;

// Wraps TeX in \( \) inline delimiters; ce nests a \ce{} chemical formula inside them.
std::string math(const std::string& tex) { return "\\(" + tex + "\\)"; }
std::string ce(const std::string& formula) { return math("\\ce{" + formula + "}"); }

// Prints v with exactly digits decimals; for example, fixed(12.0107, 2) gives "12.01".
std::string fixed(double v, int digits) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// A note with blanks: pieces alternate between plain text and cloze answers.
void cloze(Db& db, int64_t deck, const std::vector<std::string>& text_parts,
           const std::vector<std::string>& answers, int& order) {
  // Builds one face per answer. Face k blanks answer k on the front and reveals it on the back,
  // and every other answer appears inline on both sides. With parts {"X has symbol ", " and number
  // ", "."} and answers {s, z}, the two fronts read "X has symbol [...] and number z." and "X has
  // symbol s and number [...].".
  std::vector<std::pair<std::string, std::string>> faces;
  for (size_t k = 0; k < answers.size(); k++) {
    std::string front, back;
    for (size_t i = 0; i < text_parts.size(); i++) {
      front += text_parts[i];
      back += text_parts[i];
      if (i < answers.size()) {
        if (i == k) {
          front += "<span class=\"cloze\">[...]</span>";
          back += "<span class=\"cloze-reveal\">" + answers[i] + "</span>";
        } else {
          front += answers[i];
          back += answers[i];
        }
      }
    }
    faces.emplace_back(front, back);
  }
  insert_cloze_note(db, deck, faces, order);
  // Advances the caller's order by the face count, so the next note's positions follow on from
  // this one.
  order += static_cast<int>(faces.size());
}

// Binds one deck and numbers its cards 0, 1, 2, ... in insertion order; each block below makes its
// own writer, so numbering restarts for each deck.
struct DeckWriter {
  Db& db;
  int64_t deck;
  int order = 0;
  void card(const std::string& front, const std::string& back) {
    insert_card(db, deck, front, back, order++);
  }
};

}  // namespace

void seed_flashcards(Db& db) {
  // pos is shared by root and sub decks, so every deck takes the next position in creation order;
  // root decks have no parent and sub decks get an empty icon.
  int pos = 0;
  auto root = [&](const char* title, const char* icon) {
    return insert_deck(db, std::nullopt, title, icon, pos++);
  };
  auto sub = [&](int64_t parent, const std::string& title) {
    return insert_deck(db, parent, title, "", pos++);
  };

  // Biology
  auto bio = root("Biology", "\xF0\x9F\xA7\xAC");
  {
    DeckWriter w{db, sub(bio, "Biology::Cell Biology")};
    for (auto& f : kOrganelles)
      w.card("What is the main function of the <b>" + std::string(f.prompt) + "</b>?", f.answer);
  }
  {
    DeckWriter w{db, sub(bio, "Biology::Human Physiology")};
    for (auto& f : kPhysiology) w.card(std::string(f.prompt) + "?", f.answer);
  }
  auto genetics = sub(bio, "Biology::Genetics");
  {
    DeckWriter w{db, sub(genetics, "Biology::Genetics::Genetic Code")};
    for (auto& [codon, aa] : genetic_code()) {
      std::string back;
      // '*' marks a stop codon; every other code is looked up with amino_acid and dereferenced, so
      // the table must contain every sense codon's letter.
      if (aa == '*')
        back = "<b>Stop</b> codon (no amino acid; ends translation)";
      else {
        auto* a = amino_acid(aa);
        back = "<b>" + std::string(a->name) + "</b> (" + a->three + ", " + std::string(1, a->code) +
               ")";
        if (codon == "AUG") back += " &mdash; also the start codon";
      }
      w.card(
          "Which amino acid does the mRNA codon <b>5&prime;-" + codon + "-3&prime;</b> code for?",
          back);
    }
  }
  {
    auto deck = sub(genetics, "Biology::Genetics::Amino Acids");
    // Each amino acid gives one cloze note with two faces: one blanks the name and one blanks the
    // three-letter code. The one-letter code sits in the trailing text and is never blanked.
    int order = 0;
    for (auto& a : kAminoAcids)
      cloze(db, deck,
            {"The amino acid ", " has the three-letter code ",
             " and the one-letter code " + std::string(1, a.code) + "."},
            {a.name, a.three}, order);
  }

  // Chemistry
  auto chem = root("Chemistry", "\xE2\x9A\x97\xEF\xB8\x8F");
  auto periodic = sub(chem, "Chemistry::Periodic Table");
  {
    auto deck = sub(periodic, "Chemistry::Periodic Table::Elements");
    int order = 0;
    for (auto& e : kElements)
      cloze(db, deck,
            {"<b>" + std::string(e.name) + "</b> has the symbol ", " and the atomic number ", "."},
            {e.symbol, std::to_string(e.z)}, order);
  }
  {
    DeckWriter w{db, sub(periodic, "Chemistry::Periodic Table::Atomic Masses")};
    for (auto& e : kElements) {
      if (e.z == 43) continue;  // no stable isotope, no standard atomic weight
      w.card("Standard atomic weight of " + std::string(e.name) + " " + ce(e.symbol) + "?",
             "<b>" + fixed(e.mass, e.mass < 10 ? 3 : 2) + "</b><br>Group " +
                 std::to_string(e.group) + ", period " + std::to_string(e.period));
    }
  }
  {
    DeckWriter w{db, sub(chem, "Chemistry::Molar Masses")};
    for (auto& c : kCompounds) {
      std::string working;
      // Sums parse_formula's element counts, printing each mass to three decimals and adding the
      // "n \times " prefix only when the count exceeds 1.
      for (auto& [sym, n] : parse_formula(c.formula))
        working += (working.empty() ? "" : " + ") +
                   (n > 1 ? std::to_string(n) + " \\times " : std::string()) +
                   fixed(element(sym)->mass, 3);
      w.card(
          "Molar mass of " + std::string(c.name) + ", " + ce(c.formula) + "?",
          "<b>" + fixed(molar_mass(c.formula), 2) + " g mol<sup>-1</sup></b><br>" + math(working));
    }
  }
  {
    DeckWriter w{db, sub(chem, "Chemistry::Equations")};
    for (auto& r : kReactions)
      w.card("Balanced equation for " + std::string(r.name) + "?", ce(r.equation));
  }
  {
    DeckWriter w{db, sub(chem, "Chemistry::Organic Molecules")};
    for (auto& m : kMolecules)
      w.card("Name this molecule:<br><smiles-mol smiles=\"" + std::string(m.smiles) +
                 "\"></smiles-mol>",
             "<b>" + std::string(m.name) + "</b>, " + ce(m.formula) + "<br>SMILES: <code>" +
                 m.smiles + "</code>");
  }

  // Physics
  auto phy = root("Physics", "\xE2\x9A\xA1");
  {
    DeckWriter w{db, sub(phy, "Physics::SI Units")};
    for (auto& u : kSiUnits)
      w.card("SI unit of <b>" + std::string(u.quantity) + "</b>?",
             std::string(u.unit) + " (" + u.symbol + ")" +
                 (std::string(u.symbol) == base_units(u) ? "" : " = " + base_units(u)));
  }
  {
    DeckWriter w{db, sub(phy, "Physics::Dimensions")};
    for (auto& u : kSiUnits)
      w.card("Dimensional formula of <b>" + std::string(u.quantity) + "</b>?",
             math(dimension_tex(u)));
  }
  {
    DeckWriter w{db, sub(phy, "Physics::Formulas")};
    for (auto& f : kFormulas) w.card(std::string(f.name) + "?", "$$" + std::string(f.tex) + "$$");
  }
  {
    DeckWriter w{db, sub(phy, "Physics::Constants")};
    for (auto& c : kConstants)
      w.card(std::string(c.name) + " " + math(c.symbol) + "?",
             math(std::string(c.symbol) + " = " + c.value_tex));
  }

  // English
  auto eng = root("English", "\xF0\x9F\x93\x96");
  {
    DeckWriter w{db, sub(eng, "English::Synonyms")};
    for (auto& x : kWords) w.card("A synonym of <b>" + std::string(x.word) + "</b>?", x.synonym);
  }
  {
    DeckWriter w{db, sub(eng, "English::Antonyms")};
    for (auto& x : kWords) w.card("An antonym of <b>" + std::string(x.word) + "</b>?", x.antonym);
  }

  // Logical reasoning
  auto lr = root("Logical Reasoning", "\xF0\x9F\xA7\xA9");
  {
    DeckWriter w{db, sub(lr, "Logical Reasoning::Squares and Cubes")};
    // Squares of 11 to 30 give 20 cards and cubes of 2 to 15 give another 14, all in one deck.
    for (int n = 11; n <= 30; n++)
      w.card(math(std::to_string(n) + "^2 = ?"), std::to_string(n * n));
    for (int n = 2; n <= 15; n++)
      w.card(math(std::to_string(n) + "^3 = ?"), std::to_string(n * n * n));
  }
  {
    DeckWriter w{db, sub(lr, "Logical Reasoning::Number Series")};
    // A fixed seed makes the 30 series identical on every run; the loop index is passed to
    // make_series along with the generator.
    std::mt19937 rng(20261215);
    for (int i = 0; i < 30; i++) {
      auto s = make_series(rng, i);
      w.card("Next term: " + join_series(s.shown) + ", ?",
             "<b>" + std::to_string(s.next) + "</b><br>" + s.rule);
    }
  }
}

}  // namespace dz
