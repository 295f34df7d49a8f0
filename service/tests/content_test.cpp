// Sealing and the reference data behind the demo content.
#include <gtest/gtest.h>

#include "crypto.hpp"
#include "seal.hpp"
#include "seed/tables.hpp"

namespace {

// A fixed 25-character salt, so hashes and sealed texts in these tests are reproducible.
const std::string kSalt = "0123456789abcdefghijKLMNO";

TEST(Seal, QuestionSealedUnderCVerifiesAsCAndOpensOnlyWithC) {
  // The answer hash is the hex SHA-256 of salt, question id and letter joined by colons;
  // resolve_letter finds the letter again only for the same id.
  auto hash = dz::answer_hash(kSalt, 4711, "C");
  EXPECT_EQ(hash, dz::crypto::sha256_hex(kSalt + ":4711:C"));
  EXPECT_EQ(dz::resolve_letter(kSalt, 4711, hash), "C");
  EXPECT_EQ(dz::resolve_letter(kSalt, 4712, hash), std::nullopt);  // bound to the question id

  auto sealed = dz::seal_explanation(kSalt, 4711, "C", "<p>Because \\(x^2\\) &mdash; ünïcödé</p>");
  auto raw = dz::crypto::base64_decode(sealed);
  ASSERT_TRUE(raw);
  // The sealed form is a 12-byte nonce, the ciphertext of the same byte length as the UTF-8
  // plaintext, and a 16-byte tag, all base64 encoded.
  EXPECT_EQ(raw->size(), 12 + std::string("<p>Because \\(x^2\\) &mdash; ünïcödé</p>").size() + 16);
  EXPECT_EQ(dz::open_explanation(kSalt, 4711, "C", sealed),
            "<p>Because \\(x^2\\) &mdash; ünïcödé</p>");
  // The letter is trimmed and case-folded before the key is derived, so " c " opens what "C"
  // sealed.
  EXPECT_EQ(dz::open_explanation(kSalt, 4711, " c ", sealed),
            "<p>Because \\(x^2\\) &mdash; ünïcödé</p>");
  for (auto wrong : {"A", "B", "D", "E", ""})
    EXPECT_EQ(dz::open_explanation(kSalt, 4711, wrong, sealed), std::nullopt) << wrong;
  // A different salt or a cut-off text fails to open and yields nullopt instead of throwing.
  EXPECT_EQ(dz::open_explanation(std::string(25, 'x'), 4711, "C", sealed), std::nullopt);
  EXPECT_EQ(dz::open_explanation(kSalt, 4711, "C", sealed.substr(0, 16)), std::nullopt);
}

TEST(Seal, KeyIsTheRawDigestOfSaltIdLetter) {
  // The app derives the AES key the same way; decrypt by hand to pin the format down.
  auto sealed = dz::seal_explanation(kSalt, 9, "B", "ok");
  auto raw = *dz::crypto::base64_decode(sealed);
  // The key is the raw 32-byte digest of "salt:9:B"; the first 12 raw bytes are the nonce and the
  // rest goes to aes256gcm_open.
  auto key = dz::crypto::sha256(kSalt + ":9:B");
  EXPECT_EQ(dz::crypto::aes256gcm_open(key, raw.substr(0, 12), raw.substr(12)), "ok");
}

TEST(ReferenceData, FormulasParseAndEquationsBalance) {
  using namespace dz::seed;
  EXPECT_NEAR(molar_mass("H2O"), 18.015, 0.001);
  EXPECT_NEAR(molar_mass("Ca(OH)2"), 74.092, 0.001);
  // A group in parentheses multiplies its counts: (NH4)2 adds 2 N and 8 H.
  EXPECT_EQ(parse_formula("(NH4)2SO4"),
            (std::map<std::string, int>{{"H", 8}, {"N", 2}, {"O", 4}, {"S", 1}}));
  // An unknown element symbol throws invalid_argument.
  EXPECT_THROW(parse_formula("Xx2"), std::invalid_argument);
  for (auto& c : kCompounds) EXPECT_NO_THROW(molar_mass(c.formula)) << c.formula;
  for (auto& r : kReactions) EXPECT_TRUE(is_balanced(r.equation)) << r.equation;
  EXPECT_FALSE(is_balanced("H2 + O2 -> H2O"));
}

TEST(ReferenceData, TablesAreConsistent) {
  using namespace dz::seed;
  // Elements are stored in order of atomic number, so entry i has z = i + 1.
  for (size_t i = 0; i < kElements.size(); i++) EXPECT_EQ(kElements[i].z, static_cast<int>(i) + 1);
  auto code = genetic_code();
  EXPECT_EQ(code.size(), 64u);
  EXPECT_EQ(code["AUG"], 'M');
  EXPECT_EQ(code["UGG"], 'W');
  // Exactly the three stop codons map to '*'.
  for (auto stop : {"UAA", "UAG", "UGA"}) EXPECT_EQ(code[stop], '*');
  int stops = 0;
  for (auto& [c, a] : code) stops += a == '*';
  EXPECT_EQ(stops, 3);
  // Synonyms and antonyms must not collide, or a distractor could also be right.
  std::set<std::string> words;
  for (auto& w : kWords) {
    EXPECT_TRUE(words.insert(w.synonym).second) << w.synonym;
    EXPECT_TRUE(words.insert(w.antonym).second) << w.antonym;
  }
  for (auto& m : kMolecules) EXPECT_NO_THROW(parse_formula(m.formula)) << m.name;
}

}  // namespace
