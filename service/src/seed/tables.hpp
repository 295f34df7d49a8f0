#pragma once
// Reference data the demo content is generated from.
#include <map>
#include <string>
#include <vector>

namespace dz::seed {

struct Element {
  int z;
  const char* symbol;
  const char* name;
  double mass;  // standard atomic weight (conventional value)
  int group, period;
};
extern const std::vector<Element> kElements;
const Element* element(const std::string& symbol);

struct Compound {
  const char* formula;
  const char* name;
};
extern const std::vector<Compound> kCompounds;

struct Reaction {
  const char* equation;  // mhchem, balanced
  const char* name;
};
extern const std::vector<Reaction> kReactions;

// Element counts of a formula such as "Ca(OH)2" or "CH3COONa"; throws on bad input.
std::map<std::string, int> parse_formula(const std::string& formula);
double molar_mass(const std::string& formula);
// Both sides of "a + b -> c" (or <=>), each species with its coefficient.
std::map<std::string, int> side_counts(const std::string& side);
bool is_balanced(const std::string& equation);

struct Molecule {
  const char* name;
  const char* smiles;
  const char* formula;
};
extern const std::vector<Molecule> kMolecules;

struct AminoAcid {
  char code;
  const char* name;
  const char* three;
};
extern const std::vector<AminoAcid> kAminoAcids;
// Standard genetic code over RNA codons, "UUU" -> 'F', stop codons -> '*'.
std::map<std::string, char> genetic_code();
const AminoAcid* amino_acid(char code);

struct Fact {
  const char* prompt;
  const char* answer;
};
extern const std::vector<Fact> kOrganelles;  // organelle -> function
extern const std::vector<Fact> kPhysiology;  // quantity -> normal value

struct SiUnit {
  const char* quantity;
  const char* unit;
  const char* symbol;
  int kg, m, s, A, K, mol, cd;  // exponents of the base units
};
extern const std::vector<SiUnit> kSiUnits;
std::string base_units(const SiUnit& u);     // "kg m^2 s^-2" as HTML with <sup>
std::string dimension_tex(const SiUnit& u);  // "[M L^{2} T^{-2}]"

struct Formula {
  const char* name;
  const char* tex;
};
extern const std::vector<Formula> kFormulas;

struct Constant {
  const char* name;
  const char* symbol;
  const char* value_tex;
};
extern const std::vector<Constant> kConstants;

struct Word {
  const char* word;
  const char* synonym;
  const char* antonym;
};
extern const std::vector<Word> kWords;

}  // namespace dz::seed
