// Demo question banks. Every key is computed from the reference tables or by arithmetic,
// and each question explains how its answer follows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "content_store.hpp"
#include "seed/seed.hpp"
#include "seed/series.hpp"
#include "seed/tables.hpp"

namespace dz {

namespace {

using namespace seed;
using Rng = std::mt19937;

// One generated multiple-choice question before lettering. The order of wrong matters: store keeps
// the leading entries and marks the trailing ones as strike-outs, so generators push the likeliest
// mistake first.
struct Draft {
  std::string text;
  std::string correct;
  std::vector<std::string> wrong;  // most tempting first
  std::string explanation;
};
using Gen = std::function<Draft(Rng&)>;

// Draws a uniform integer in the closed range [lo, hi], so pick(r, 1, 6) can return 1 or 6.
int pick(Rng& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
template <class T>
const T& any_of(Rng& r, const std::vector<T>& v) {
  // Chooses a uniform element of v; v must not be empty.
  return v[pick(r, 0, static_cast<int>(v.size()) - 1)];
}

std::string math(const std::string& tex) { return "\\(" + tex + "\\)"; }
std::string ce(const std::string& f) { return math("\\ce{" + f + "}"); }

// Formats v with exactly digits decimals, so fmt(2.5, 2) gives "2.50"; numeric_wrong deduplicates
// options by this text.
std::string fmt(double v, int digits) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}
// Scientific notation in TeX: 6.022 \times 10^{23}
std::string sci(double v, int digits = 3) {
  // Splits v into a mantissa and a power of ten: 3.011e23 gives e = 23 and m = 3.011.
  int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  double m = v / std::pow(10.0, e);
  // Rounding can push the mantissa to 10. For example, 9.9996e23 formats as "10.000", so m becomes
  // 0.99996 with e = 24, which prints as 1.000 \times 10^{24}.
  if (std::stod(fmt(m, digits)) >= 10) {
    m /= 10;
    e++;
  }
  return math(fmt(m, digits) + " \\times 10^{" + std::to_string(e) + "}");
}

// Numeric options: the key plus mistakes, then nearby values until there are enough.
std::vector<std::string> numeric_wrong(double key, std::vector<double> mistakes, int digits,
                                       const std::string& unit, size_t want = 3) {
  std::vector<std::string> out;
  // The key's own text starts out as seen, so a mistake that formats the same as the key is
  // dropped; comparison uses the text without the unit.
  std::set<std::string> seen = {fmt(key, digits)};
  // Appends fixed multiples of the key after the caller's mistakes, so the mistakes come first and
  // the multiples only fill the remaining slots. Example: key 8, digits 0, mistakes {8, 9}. The 8
  // matches the key and is skipped, 9 is kept, then 10 and 6 (from 6.4) complete three.
  for (double f : {1.25, 0.8, 1.5, 0.5, 2.0, 1.1, 0.9}) mistakes.push_back(key * f);
  for (double m : mistakes) {
    if (out.size() >= want) break;
    // Skips non-finite and non-positive values, so the list can fall short of want; fill discards
    // any draft with fewer than three wrong options.
    if (!std::isfinite(m) || m <= 0) continue;
    auto s = fmt(m, digits);
    if (seen.insert(s).second) out.push_back(s + unit);
  }
  return out;
}

// ---- Biology
Draft codon_to_amino(Rng& r) {
  // Copies the genetic code once per call; only sense codons can be the asked codon.
  auto code = genetic_code();
  std::vector<std::pair<std::string, char>> sense;
  for (auto& kv : code)
    if (kv.second != '*') sense.push_back(kv);
  auto [codon, aa] = any_of(r, sense);
  Draft d;
  d.text =
      "The mRNA codon <b>5&prime;-" + codon + "-3&prime;</b> is translated into which amino acid?";
  d.correct = amino_acid(aa)->name;
  std::set<std::string> used = {d.correct};
  // Amino acids one base away are the tempting mistakes.
  for (int pos = 0; pos < 3 && d.wrong.size() < 2; pos++)
    for (char b : {'U', 'C', 'A', 'G'}) {
      // Tries every base at each of the three positions in turn. Keeping the original base gives
      // the correct acid, which is already used and so skipped, as are synonymous changes. Stop
      // codons are also skipped, and at most two neighbours are taken.
      auto c2 = codon;
      c2[pos] = b;
      char a2 = code[c2];
      if (a2 == '*' || !used.insert(amino_acid(a2)->name).second) continue;
      d.wrong.push_back(amino_acid(a2)->name);
      if (d.wrong.size() >= 2) break;
    }
  // The remaining options are random amino acids not yet used.
  while (d.wrong.size() < 3) {
    auto& a = any_of(r, kAminoAcids);
    if (used.insert(a.name).second) d.wrong.push_back(a.name);
  }
  d.explanation = "In the standard genetic code " + codon + " codes for " + d.correct + " (" +
                  amino_acid(aa)->three + ").";
  return d;
}

Draft amino_to_codon(Rng& r) {
  auto code = genetic_code();
  auto& a = any_of(r, kAminoAcids);
  std::vector<std::string> mine, others;
  // Splits all codons into those coding for the asked amino acid and the rest; stop codons fall
  // into the rest and can appear as wrong options.
  for (auto& [c, x] : code) (x == a.code ? mine : others).push_back(c);
  Draft d;
  d.text = "Which mRNA codon codes for <b>" + std::string(a.name) + "</b>?";
  // Any synonymous codon can be the correct option; the explanation lists all of them, separated
  // by commas.
  d.correct = any_of(r, mine);
  std::set<std::string> used = {d.correct};
  while (d.wrong.size() < 3) {
    auto& c = any_of(r, others);
    if (used.insert(c).second) d.wrong.push_back(c);
  }
  std::string all;
  for (auto& c : mine) all += (all.empty() ? "" : ", ") + c;
  d.explanation = std::string(a.name) + " is coded by " + all + ".";
  return d;
}

Draft stop_codon(Rng& r) {
  auto code = genetic_code();
  std::vector<std::string> stops, sense;
  for (auto& [c, x] : code) (x == '*' ? stops : sense).push_back(c);
  Draft d;
  d.text = "Which of these mRNA codons is a <b>stop</b> codon?";
  d.correct = any_of(r, stops);
  // AUG is always the first, most tempting wrong option; putting it in used keeps the random picks
  // from repeating it.
  std::set<std::string> used = {d.correct, "AUG"};
  d.wrong.push_back("AUG");
  while (d.wrong.size() < 3) {
    auto& c = any_of(r, sense);
    if (used.insert(c).second) d.wrong.push_back(c);
  }
  d.explanation = "The stop codons are UAA, UAG and UGA; AUG is the start codon (methionine).";
  return d;
}

Draft organelle(Rng& r) {
  auto& f = any_of(r, kOrganelles);
  Draft d;
  std::set<std::string> used;
  // A coin flip picks the direction: name the structure from its function, or give the function of
  // a structure. Wrong options are other entries' values in the same field, deduplicated, so the
  // table needs at least four distinct values per field for the loop to end.
  if (pick(r, 0, 1)) {
    d.text =
        "Which cell structure is chiefly responsible for: <i>" + std::string(f.answer) + "</i>?";
    d.correct = f.prompt;
    used.insert(f.prompt);
    while (d.wrong.size() < 3) {
      auto& o = any_of(r, kOrganelles);
      if (used.insert(o.prompt).second) d.wrong.push_back(o.prompt);
    }
  } else {
    d.text = "What is the main function of the <b>" + std::string(f.prompt) + "</b>?";
    d.correct = f.answer;
    used.insert(f.answer);
    while (d.wrong.size() < 3) {
      auto& o = any_of(r, kOrganelles);
      if (used.insert(o.answer).second) d.wrong.push_back(o.answer);
    }
  }
  d.explanation = std::string(f.prompt) + ": " + f.answer + ".";
  return d;
}

Draft physiology(Rng& r) {
  auto& f = any_of(r, kPhysiology);
  Draft d;
  d.text = std::string(f.prompt) + "?";
  d.correct = f.answer;
  // Wrong options are other entries' answers, deduplicated against the correct one and each other.
  std::set<std::string> used = {f.answer};
  while (d.wrong.size() < 3) {
    auto& o = any_of(r, kPhysiology);
    if (used.insert(o.answer).second) d.wrong.push_back(o.answer);
  }
  d.explanation = std::string(f.prompt) + ": " + f.answer + " (typical adult textbook value).";
  return d;
}

// ---- Chemistry
const Element& some_element(Rng& r) {
  return kElements[pick(r, 0, static_cast<int>(kElements.size()) - 1)];
}

Draft atomic_structure(Rng& r) {
  auto& e = some_element(r);
  Draft d;
  // Five question kinds are equally likely; the default case is kind 4.
  switch (pick(r, 0, 4)) {
    case 0:
      d.text = "What is the atomic number of " + std::string(e.name) + "?";
      d.correct = std::to_string(e.z);
      // Mistakes are the neighbouring numbers and the rounded atomic weight, a mass number
      // mistaken for the atomic number.
      d.wrong = numeric_wrong(e.z, {e.z + 1.0, e.z - 1.0, std::round(e.mass)}, 0, "");
      d.explanation = std::string(e.name) + " (" + e.symbol + ") has " + d.correct +
                      " protons: atomic number " + d.correct + ".";
      break;
    case 1: {
      d.text = "Which element has the symbol " + ce(e.symbol) + "?";
      d.correct = e.name;
      std::set<std::string> used = {e.name};
      while (d.wrong.size() < 3) {
        auto& o = some_element(r);
        if (used.insert(o.name).second) d.wrong.push_back(o.name);
      }
      d.explanation = std::string(e.symbol) + " is the symbol of " + e.name +
                      " (Z = " + std::to_string(e.z) + ").";
      break;
    }
    case 2: {
      d.text = "In which period and group of the periodic table is " + std::string(e.name) + "?";
      auto pg = [](int p, int g) {
        return "Period " + std::to_string(p) + ", group " + std::to_string(g);
      };
      d.correct = pg(e.period, e.group);
      std::set<std::string> used = {d.correct};
      // Neighbouring cells serve as tempting wrong answers. Group 18 steps down to 17, period 1
      // steps to period 3 instead of 0, and group 1 steps to 2. For period 1, group 1 the
      // candidates are (2,1), (1,2), (3,1) and (1,2); the repeat is dropped and three remain.
      for (auto [p, g] : {std::pair{e.period + 1, e.group},
                          {e.period, e.group == 18 ? 17 : e.group + 1},
                          {e.period - 1 > 0 ? e.period - 1 : e.period + 2, e.group},
                          {e.period, e.group > 1 ? e.group - 1 : 2}})
        if (d.wrong.size() < 3 && used.insert(pg(p, g)).second) d.wrong.push_back(pg(p, g));
      d.explanation =
          std::string(e.name) + " (Z = " + std::to_string(e.z) + ") sits in " + d.correct + ".";
      break;
    }
    case 3: {
      // Simple ions of groups 1, 2 (cations) and 16, 17 (anions).
      int charge = e.group == 1    ? 1
                   : e.group == 2  ? 2
                   : e.group == 16 ? -2
                   : e.group == 17 ? -1
                                   : 0;
      // An element outside groups 1, 2, 16 and 17, or hydrogen, restarts the whole function, so a
      // new element and a new question kind are both drawn.
      if (charge == 0 || e.z == 1) return atomic_structure(r);
      // Electrons are Z minus the charge: Z = 8 with charge -2 gives 10, and Z = 11 with charge +1
      // also gives 10.
      int electrons = e.z - charge;
      // Writes the charge magnitude only when it is above 1, so charge -2 gives ^{2-} and charge
      // +1 gives ^{+}.
      std::string ion = std::string(e.symbol) + "^{" +
                        (std::abs(charge) > 1 ? std::to_string(std::abs(charge)) : "") +
                        (charge > 0 ? "+" : "-") + "}";
      d.text = "How many electrons does the ion " + ce(ion) + " have?";
      d.correct = std::to_string(electrons);
      // Mistakes: the neutral atom's count, the charge applied with the wrong sign, and one
      // electron too many.
      d.wrong = numeric_wrong(electrons, {e.z * 1.0, e.z + charge * 1.0, electrons + 1.0}, 0, "");
      d.explanation = "A neutral " + std::string(e.symbol) + " atom has " + std::to_string(e.z) +
                      " electrons; a charge of " + (charge > 0 ? "+" : "") +
                      std::to_string(charge) + " means " + (charge > 0 ? "losing " : "gaining ") +
                      std::to_string(std::abs(charge)) + ", leaving " + d.correct + ".";
      break;
    }
    default: {
      // Z = 43 restarts the function, just as the ion case does for groups without a simple ion.
      if (e.z == 43) return atomic_structure(r);
      d.text = "What is the standard atomic weight of " + std::string(e.name) +
               " (to two decimal places)?";
      d.correct = fmt(e.mass, 2);
      std::set<std::string> used = {d.correct};
      // Wrong weights come from elements within two places of Z, scanned in table order, skipping
      // Z = 43 and any repeated formatted weight. Near the ends of the table fewer than three can
      // remain, and fill then drops the draft.
      for (auto& o : kElements)
        if (std::abs(o.z - e.z) <= 2 && o.z != e.z && o.z != 43 &&
            used.insert(fmt(o.mass, 2)).second && d.wrong.size() < 3)
          d.wrong.push_back(fmt(o.mass, 2));
      d.explanation = "Ar(" + std::string(e.symbol) + ") = " + fmt(e.mass, 3) + ".";
    }
  }
  return d;
}

// Writes each atomic weight to three decimals, as n(mass) when the count exceeds 1, sums them and
// sets the total equal to the molar mass at two decimals.
std::string mass_working(const std::string& formula) {
  std::string w;
  for (auto& [sym, n] : parse_formula(formula))
    w += (w.empty() ? "" : " + ") +
         (n > 1 ? std::to_string(n) + "(" + fmt(element(sym)->mass, 3) + ")"
                : fmt(element(sym)->mass, 3));
  return math(w + " = " + fmt(molar_mass(formula), 2));
}

Draft molar_mass_q(Rng& r) {
  auto& c = any_of(r, kCompounds);
  double m = molar_mass(c.formula);
  Draft d;
  d.text = "What is the molar mass of " + std::string(c.name) + ", " + ce(c.formula) + "?";
  d.correct = fmt(m, 2) + " g/mol";
  // Typical slips: counting each element once, or one atom too many of the first element.
  double once = 0;
  // once adds each element's weight a single time, ignoring the counts.
  for (auto& [sym, n] : parse_formula(c.formula)) once += element(sym)->mass;
  // first is whichever element parse_formula yields first; adding its weight models one extra atom
  // of it.
  auto first = parse_formula(c.formula).begin()->first;
  d.wrong = numeric_wrong(m, {once, m + element(first)->mass, m - 1.008}, 2, " g/mol");
  d.explanation = "Add the atomic weights: " + mass_working(c.formula) + " g/mol.";
  return d;
}

Draft mass_percent(Rng& r) {
  auto& c = any_of(r, kCompounds);
  auto counts = parse_formula(c.formula);
  // A single-element formula restarts the function with a new compound.
  if (counts.size() < 2) return mass_percent(r);  // one element only: trivially 100 %
  auto it = counts.begin();
  // Picks one of the formula's elements uniformly by advancing the iterator a random number of
  // steps.
  std::advance(it, pick(r, 0, static_cast<int>(counts.size()) - 1));
  double m = molar_mass(c.formula);
  double part = element(it->first)->mass * it->second;
  double pct = 100 * part / m;
  Draft d;
  d.text = "What is the percentage by mass of " + std::string(element(it->first)->name) + " in " +
           ce(c.formula) + "?";
  d.correct = fmt(pct, 1) + "%";
  // Mistakes: one atom's share with the count ignored, the complement, and double the percentage.
  d.wrong = numeric_wrong(pct, {100 * element(it->first)->mass / m, 100 - pct, pct * 2}, 1, "%");
  d.explanation =
      math("\\frac{" + std::to_string(it->second) + " \\times " + fmt(element(it->first)->mass, 3) +
           "}{" + fmt(m, 2) + "} \\times 100 = " + fmt(pct, 1) + "\\%");
  return d;
}

Draft moles_from_mass(Rng& r) {
  auto& c = any_of(r, kCompounds);
  double m = molar_mass(c.formula);
  static const std::vector<double> amounts = {0.10, 0.25, 0.50, 0.75, 1.50, 2.00, 2.50, 3.00, 4.00};
  double n = any_of(r, amounts);
  // Builds the mass from a round amount and rounds it to 0.1 g, so the key is close to that amount
  // but not equal to it. Example: n = 0.25 with M = 58.44 gives 14.611, shown as 14.6 g, and 14.6
  // / 58.44 = 0.2498 prints as 0.250 mol.
  double mass = std::round(n * m * 10) / 10;
  double key = mass / m;
  Draft d;
  d.text = "How many moles are in " + fmt(mass, 1) + " g of " + ce(c.formula) + "?";
  d.correct = fmt(key, 3) + " mol";
  // Mistakes: multiplying by M instead of dividing (scaled by 1/1000), and double and half the
  // key.
  d.wrong = numeric_wrong(key, {mass * m / 1000, key * 2, key / 2}, 3, " mol");
  d.explanation =
      math("n = \\frac{m}{M} = \\frac{" + fmt(mass, 1) + "}{" + fmt(m, 2) + "} = " + fmt(key, 3)) +
      " mol.";
  return d;
}

Draft particles(Rng& r) {
  auto& c = any_of(r, kCompounds);
  static const std::vector<double> amounts = {0.2, 0.25, 0.5, 1.5, 2.0, 2.5, 3.0, 5.0};
  double n = any_of(r, amounts);
  double key = n * 6.022e23;
  Draft d;
  d.text =
      "How many molecules (formula units) are in " + fmt(n, 2) + " mol of " + ce(c.formula) + "?";
  d.correct = sci(key);
  // Builds the wrong options directly rather than through numeric_wrong: a power of ten off in
  // each direction, and N_A divided by n. No listed amount is 1, the only case where N_A/n would
  // equal the key.
  d.wrong = {sci(key * 10), sci(6.022e23 / n), sci(key / 10)};
  d.explanation =
      math("N = nN_A = " + fmt(n, 2) + " \\times 6.022 \\times 10^{23}") + " = " + d.correct + ".";
  return d;
}

Draft gas_law(Rng& r) {
  Draft d;
  if (pick(r, 0, 1)) {
    // Pressures are multiples of 50 kPa from 50 to 400, and volumes run from 2 to 12 L. Equal
    // pressures are separated by raising p2 by 50, so p2 can reach 450.
    double p1 = pick(r, 1, 8) * 50, v1 = pick(r, 2, 12), p2 = pick(r, 1, 8) * 50;
    if (p1 == p2) p2 += 50;
    double v2 = p1 * v1 / p2;
    d.text = "A gas occupies " + fmt(v1, 1) + " L at " + fmt(p1, 0) +
             " kPa. At constant temperature, what volume does it occupy at " + fmt(p2, 0) + " kPa?";
    d.correct = fmt(v2, 2) + " L";
    // Example: p1 = 100, V1 = 6, p2 = 300 gives 2.00 L. The inverted ratio and p1·V1·p2/10000 both
    // give 18, so the second is dropped as a repeat. V1 gives 6.00, and the first multiple, 2.50,
    // fills the third slot.
    d.wrong = numeric_wrong(v2, {p2 * v1 / p1, v1 * p1 * p2 / 10000, v1}, 2, " L");
    d.explanation = "Boyle's law: " +
                    math("p_1V_1 = p_2V_2 \\Rightarrow V_2 = \\frac{" + fmt(p1, 0) + " \\times " +
                         fmt(v1, 1) + "}{" + fmt(p2, 0) + "} = " + fmt(v2, 2)) +
                    " L.";
  } else {
    // Temperatures are in Celsius steps of 10, from 0 to 100 for t1 and 0 to 200 for t2; equal
    // values are separated by adding 30 to t2.
    double t1c = pick(r, 0, 10) * 10, t2c = pick(r, 0, 20) * 10, v1 = pick(r, 2, 10);
    if (t1c == t2c) t2c += 30;
    // Converts to kelvin by adding 273.15. Example: V1 = 4 L heated from 20 to 100 °C gives 4 ×
    // 373.15 / 293.15 = 5.09 L.
    double t1 = t1c + 273.15, t2 = t2c + 273.15, v2 = v1 * t2 / t1;
    d.text = "A gas has a volume of " + fmt(v1, 1) + " L at " + fmt(t1c, 0) +
             " &deg;C. At constant pressure, what is its volume at " + fmt(t2c, 0) + " &deg;C?";
    d.correct = fmt(v2, 2) + " L";
    // The Celsius-ratio mistake becomes 0 when t1 is 0 °C, and numeric_wrong then skips it as
    // non-positive.
    d.wrong = numeric_wrong(v2, {t1c > 0 ? v1 * t2c / t1c : 0, v1 * t1 / t2, v1}, 2, " L");
    d.explanation = "Charles's law with kelvin temperatures: " +
                    math("V_2 = V_1\\frac{T_2}{T_1} = " + fmt(v1, 1) + " \\times \\frac{" +
                         fmt(t2, 2) + "}{" + fmt(t1, 2) + "} = " + fmt(v2, 2)) +
                    " L.";
  }
  return d;
}

Draft molarity(Rng& r) {
  // Only entries 2 to 8 of kCompounds are drawn, so the table must have at least nine entries.
  auto& c = kCompounds[pick(r, 2, 8)];  // soluble salts, acids and bases
  double m = molar_mass(c.formula);
  // Mass runs from 2 to 40 g in steps of 2 and volume from 100 to 1000 mL; the key divides moles
  // by litres.
  double grams = pick(r, 1, 20) * 2.0, ml = pick(r, 1, 10) * 100.0;
  double key = grams / m / (ml / 1000);
  Draft d;
  d.text = fmt(grams, 1) + " g of " + ce(c.formula) + " is dissolved to make " + fmt(ml, 0) +
           " mL of solution. What is its molarity?";
  d.correct = fmt(key, 3) + " M";
  // Mistakes: dividing by millilitres instead of litres, ignoring the volume, and double the key.
  d.wrong = numeric_wrong(key, {grams / m / ml, grams / m, key * 2}, 3, " M");
  d.explanation = math("c = \\frac{" + fmt(grams, 1) + " / " + fmt(m, 2) + "}{" +
                       fmt(ml / 1000, 3) + "} = " + fmt(key, 3)) +
                  " mol/L.";
  return d;
}

Draft equation_q(Rng& r) {
  auto& x = any_of(r, kReactions);
  std::string eq = x.equation;
  Draft d;
  d.text = "Which is the correctly balanced equation for " + std::string(x.name) + "?";
  d.correct = ce(eq);
  // Wrong versions: change one coefficient so the equation no longer balances.
  std::set<std::string> used = {eq};
  // Makes up to 50 attempts to find three distinct unbalanced variants; with fewer, the draft is
  // short of wrong options and fill discards it.
  for (int tries = 0; d.wrong.size() < 3 && tries < 50; tries++) {
    std::string w = eq;
    // A term starts at the beginning of the equation or after a space followed by a letter or
    // digit, so operator and arrow tokens are never edited. In an equation written as "2H2 + O2 ->
    // 2H2O" the starts are 2H2, O2 and 2H2O.
    std::vector<size_t> starts = {0};
    for (size_t p = 0; (p = w.find(' ', p)) != std::string::npos; p++)
      if (p + 1 < w.size() && std::isalnum(static_cast<unsigned char>(w[p + 1])))
        starts.push_back(p + 1);
    size_t s = starts[pick(r, 0, static_cast<int>(starts.size()) - 1)];
    size_t e = s;
    int coef = 0;
    // Reads the leading digits as the coefficient; a term without digits reads 0 and is treated as
    // 1.
    while (e < w.size() && std::isdigit(static_cast<unsigned char>(w[e])))
      coef = coef * 10 + (w[e++] - '0');
    // Moves the coefficient up or down by one, never below 1. A coefficient of 1, written or
    // implied, always becomes 2: 1 + 1 is 2, and 1 - 1 is clamped to 1 and then forced to 2. A 2
    // becomes 3 or 1, and a 1 is written as no digit.
    int nc = std::max(1, (coef ? coef : 1) + (pick(r, 0, 1) ? 1 : -1));
    if (nc == 1 && coef <= 1) nc = 2;
    w = w.substr(0, s) + (nc > 1 ? std::to_string(nc) : "") + w.substr(e);
    // A variant is kept only if is_balanced rejects it and used has not seen it; used starts with
    // the original equation.
    if (!is_balanced(w) && used.insert(w).second) d.wrong.push_back(ce(w));
  }
  d.explanation = "Only " + ce(eq) + " has the same number of each kind of atom on both sides.";
  return d;
}

// ---- Physics
Draft kinematics(Rng& r) {
  // Initial speed is 0 to 10 m/s, acceleration 1 to 6 m/s² and time 2 to 10 s, shared by all three
  // question kinds.
  double u = pick(r, 0, 10), a = pick(r, 1, 6), t = pick(r, 2, 10);
  Draft d;
  switch (pick(r, 0, 2)) {
    case 0: {
      double v = u + a * t;
      d.text = "A body starts at " + fmt(u, 0) + " m/s and accelerates uniformly at " + fmt(a, 0) +
               " m/s&sup2; for " + fmt(t, 0) + " s. What is its final speed?";
      d.correct = fmt(v, 1) + " m/s";
      // Mistakes: leaving out u, squaring t, and halving the acceleration term.
      d.wrong = numeric_wrong(v, {a * t, u + a * t * t, u + 0.5 * a * t}, 1, " m/s");
      d.explanation = math("v = u + at = " + fmt(u, 0) + " + " + fmt(a, 0) + " \\times " +
                           fmt(t, 0) + " = " + fmt(v, 1)) +
                      " m/s.";
      break;
    }
    case 1: {
      double s = u * t + 0.5 * a * t * t;
      d.text = "A body with initial speed " + fmt(u, 0) + " m/s accelerates uniformly at " +
               fmt(a, 0) + " m/s&sup2;. How far does it travel in " + fmt(t, 0) + " s?";
      d.correct = fmt(s, 1) + " m";
      // Mistakes: dropping the half, dropping ut, and the final speed times t.
      d.wrong = numeric_wrong(s, {u * t + a * t * t, 0.5 * a * t * t, (u + a * t) * t}, 1, " m");
      d.explanation = math("s = ut + \\tfrac12 at^2 = " + fmt(u * t, 0) + " + \\tfrac12(" +
                           fmt(a, 0) + ")(" + fmt(t, 0) + ")^2 = " + fmt(s, 1)) +
                      " m.";
      break;
    }
    default: {
      double s = pick(r, 5, 50) * 2.0;
      // Distance runs from 10 to 100 m in steps of 2. Example: u = 3, a = 2, s = 10 gives sqrt(9 +
      // 40) = 7.00 m/s.
      double v = std::sqrt(u * u + 2 * a * s);
      d.text = "A body moving at " + fmt(u, 0) + " m/s accelerates at " + fmt(a, 0) +
               " m/s&sup2; over " + fmt(s, 0) + " m. What is its final speed?";
      d.correct = fmt(v, 2) + " m/s";
      d.wrong = numeric_wrong(v, {std::sqrt(u * u + a * s), u + a * s / 10, std::sqrt(2 * a * s)},
                              2, " m/s");
      d.explanation = math("v = \\sqrt{u^2 + 2as} = \\sqrt{" + fmt(u * u, 0) + " + 2(" + fmt(a, 0) +
                           ")(" + fmt(s, 0) + ")} = " + fmt(v, 2)) +
                      " m/s.";
    }
  }
  return d;
}

Draft electricity(Rng& r) {
  Draft d;
  switch (pick(r, 0, 3)) {
    case 0: {
      // Current runs from 0.5 to 10 A in half-amp steps, and resistance from 2 to 60 Ω.
      double i = pick(r, 1, 20) * 0.5, R = pick(r, 2, 60);
      double v = i * R;
      d.text = "A current of " + fmt(i, 1) + " A flows through a " + fmt(R, 0) +
               " &Omega; resistor. What is the potential difference across it?";
      d.correct = fmt(v, 1) + " V";
      // Mistakes: R divided by I, I²R (the power), and I + R.
      d.wrong = numeric_wrong(v, {R / i, i * i * R, i + R}, 1, " V");
      d.explanation =
          math("V = IR = " + fmt(i, 1) + " \\times " + fmt(R, 0) + " = " + fmt(v, 1)) + " V.";
      break;
    }
    case 1: {
      double i = pick(r, 1, 10), R = pick(r, 2, 50);
      double p = i * i * R;
      d.text = "What power is dissipated when " + fmt(i, 0) + " A flows through " + fmt(R, 0) +
               " &Omega;?";
      d.correct = fmt(p, 0) + " W";
      // Mistakes: IR (the voltage), half the power, and IR².
      d.wrong = numeric_wrong(p, {i * R, i * i * R / 2, i * R * R}, 0, " W");
      d.explanation =
          math("P = I^2R = " + fmt(i, 0) + "^2 \\times " + fmt(R, 0) + " = " + fmt(p, 0)) + " W.";
      break;
    }
    case 2: {
      double r1 = pick(r, 2, 30), r2 = pick(r, 2, 30), r3 = pick(r, 2, 30);
      double s = r1 + r2 + r3;
      d.text = "Resistors of " + fmt(r1, 0) + " &Omega;, " + fmt(r2, 0) + " &Omega; and " +
               fmt(r3, 0) + " &Omega; are connected in series. What is the total resistance?";
      d.correct = fmt(s, 0) + " &Omega;";
      double par = 1 / (1 / r1 + 1 / r2 + 1 / r3);
      // Mistakes: the parallel combination, the mean of the three, and their product over their
      // sum.
      d.wrong = numeric_wrong(s, {par, s / 3, r1 * r2 * r3 / s}, 0, " &Omega;");
      // Pads any shortfall with s plus 5 times one more than the current count.
      while (d.wrong.size() < 3)
        d.wrong.push_back(fmt(s + 5.0 * (d.wrong.size() + 1), 0) + " &Omega;");
      d.explanation =
          "In series resistances add: " +
          math(fmt(r1, 0) + " + " + fmt(r2, 0) + " + " + fmt(r3, 0) + " = " + fmt(s, 0)) +
          " &Omega;.";
      break;
    }
    default: {
      // R1 is even from 2 to 24 and R2 is a multiple of 3 from 3 to 36. Example: 6 and 3 give 18 /
      // 9 = 2.00 Ω.
      double r1 = pick(r, 1, 12) * 2, r2 = pick(r, 1, 12) * 3;
      double p = r1 * r2 / (r1 + r2);
      d.text = "Resistors of " + fmt(r1, 0) + " &Omega; and " + fmt(r2, 0) +
               " &Omega; are connected in parallel. What is the combined resistance?";
      d.correct = fmt(p, 2) + " &Omega;";
      // Mistakes: the series sum, the mean, and the product left undivided.
      d.wrong = numeric_wrong(p, {r1 + r2, (r1 + r2) / 2, r1 * r2}, 2, " &Omega;");
      d.explanation = math("R = \\frac{R_1R_2}{R_1 + R_2} = \\frac{" + fmt(r1 * r2, 0) + "}{" +
                           fmt(r1 + r2, 0) + "} = " + fmt(p, 2)) +
                      " &Omega;.";
    }
  }
  return d;
}

Draft energy(Rng& r) {
  Draft d;
  switch (pick(r, 0, 2)) {
    case 0: {
      double m = pick(r, 1, 20), v = pick(r, 2, 20);
      double ke = 0.5 * m * v * v;
      d.text = "What is the kinetic energy of a " + fmt(m, 0) + " kg mass moving at " + fmt(v, 0) +
               " m/s?";
      d.correct = fmt(ke, 0) + " J";
      // Mistakes: leaving out the half, using v instead of v², and mv.
      d.wrong = numeric_wrong(ke, {m * v * v, 0.5 * m * v, m * v}, 0, " J");
      d.explanation = math("E_k = \\tfrac12 mv^2 = \\tfrac12(" + fmt(m, 0) + ")(" + fmt(v, 0) +
                           ")^2 = " + fmt(ke, 0)) +
                      " J.";
      break;
    }
    case 1: {
      double m = pick(r, 1, 50), h = pick(r, 2, 40);
      // g is fixed at 9.8 m/s², the value stated in the question text.
      double pe = m * 9.8 * h;
      d.text = "How much gravitational potential energy does a " + fmt(m, 0) +
               " kg mass gain when raised " + fmt(h, 0) + " m? (g = 9.8 m/s&sup2;)";
      d.correct = fmt(pe, 1) + " J";
      // Mistakes: leaving out g, halving the result, and squaring h.
      d.wrong = numeric_wrong(pe, {m * h, 0.5 * m * 9.8 * h, m * 9.8 * h * h}, 1, " J");
      d.explanation = math("E_p = mgh = " + fmt(m, 0) + " \\times 9.8 \\times " + fmt(h, 0) +
                           " = " + fmt(pe, 1)) +
                      " J.";
      break;
    }
    default: {
      // Work runs from 200 to 6000 J in steps of 100, and time from 2 to 40 s.
      double w = pick(r, 2, 60) * 100, t = pick(r, 2, 40);
      double p = w / t;
      d.text = "A machine does " + fmt(w, 0) + " J of work in " + fmt(t, 0) +
               " s. What is its average power?";
      d.correct = fmt(p, 1) + " W";
      // Mistakes: multiplying W by t, the inverted ratio times 1000, and t taken as minutes.
      d.wrong = numeric_wrong(p, {w * t, t / w * 1000, w / (t * 60)}, 1, " W");
      d.explanation =
          math("P = \\frac{W}{t} = \\frac{" + fmt(w, 0) + "}{" + fmt(t, 0) + "} = " + fmt(p, 1)) +
          " W.";
    }
  }
  return d;
}

Draft units_q(Rng& r) {
  // Only entries from index 7 onward are asked; wrong options can come from the whole table.
  auto& u = kSiUnits[pick(r, 7, static_cast<int>(kSiUnits.size()) - 1)];
  Draft d;
  std::set<std::string> used;
  if (pick(r, 0, 1)) {
    d.text = "What is the dimensional formula of <b>" + std::string(u.quantity) + "</b>?";
    d.correct = math(dimension_tex(u));
    // used holds the bare TeX while the options are wrapped by math, so duplicates are compared
    // before wrapping.
    used.insert(dimension_tex(u));
    while (d.wrong.size() < 3) {
      auto& o = any_of(r, kSiUnits);
      if (used.insert(dimension_tex(o)).second) d.wrong.push_back(math(dimension_tex(o)));
    }
    d.explanation = std::string(u.quantity) + " has SI unit " + u.unit + " = " + base_units(u) +
                    ", so its dimensions are " + d.correct + ".";
  } else {
    d.text = "Which of these is the SI unit of <b>" + std::string(u.quantity) +
             "</b> expressed in base units?";
    d.correct = base_units(u);
    used.insert(d.correct);
    while (d.wrong.size() < 3) {
      auto& o = any_of(r, kSiUnits);
      // Wrong options are other units' base-unit strings; units with the same expansion count
      // once.
      if (used.insert(base_units(o)).second) d.wrong.push_back(base_units(o));
    }
    d.explanation =
        "The " + std::string(u.unit) + " (" + u.symbol + ") equals " + base_units(u) + ".";
  }
  return d;
}

Draft waves(Rng& r) {
  Draft d;
  if (pick(r, 0, 1)) {
    // Frequency runs from 50 to 2000 Hz in steps of 50, and wavelength from 0.1 to 2.0 m.
    double f = pick(r, 1, 40) * 50, lambda = pick(r, 1, 20) * 0.1;
    double v = f * lambda;
    d.text = "A wave of frequency " + fmt(f, 0) + " Hz has a wavelength of " + fmt(lambda, 1) +
             " m. What is its speed?";
    d.correct = fmt(v, 1) + " m/s";
    d.wrong = numeric_wrong(v, {f / lambda, lambda / f * 1000, f + lambda}, 1, " m/s");
    d.explanation =
        math("v = f\\lambda = " + fmt(f, 0) + " \\times " + fmt(lambda, 1) + " = " + fmt(v, 1)) +
        " m/s.";
  } else {
    double nm = pick(r, 20, 70) * 10;
    // Uses hc = 1239.84 eV nm, as stated in the question, over 200 to 700 nm in steps of 10.
    // Example: 620 nm gives 2.00 eV.
    double ev = 1239.84 / nm;
    d.text =
        "What is the energy of a photon of wavelength " + fmt(nm, 0) + " nm? (hc = 1239.84 eV nm)";
    d.correct = fmt(ev, 2) + " eV";
    // Mistakes: the ratio inverted, double the energy, and half of it.
    d.wrong = numeric_wrong(ev, {nm / 1239.84, ev * 2, 1239.84 / (nm * 2)}, 2, " eV");
    d.explanation =
        math("E = \\frac{hc}{\\lambda} = \\frac{1239.84}{" + fmt(nm, 0) + "} = " + fmt(ev, 2)) +
        " eV.";
  }
  return d;
}

// ---- English
Draft synonym(Rng& r) {
  auto& w = any_of(r, kWords);
  Draft d;
  d.text = "Choose the word closest in meaning to <b>" + std::string(w.word).substr(0) + "</b>.";
  d.correct = w.synonym;
  // The word's antonym is the first, most tempting wrong option; the rest are synonyms of other
  // words, never repeating the correct synonym or that antonym.
  d.wrong.push_back(w.antonym);
  std::set<std::string> used = {w.synonym, w.antonym};
  while (d.wrong.size() < 3) {
    auto& o = any_of(r, kWords);
    if (used.insert(o.synonym).second) d.wrong.push_back(o.synonym);
  }
  d.explanation = "<i>" + std::string(w.word) + "</i> means much the same as <i>" + w.synonym +
                  "</i>; <i>" + w.antonym + "</i> is its opposite.";
  return d;
}

Draft antonym(Rng& r) {
  auto& w = any_of(r, kWords);
  Draft d;
  d.text = "Choose the word most nearly <b>opposite</b> in meaning to <b>" + std::string(w.word) +
           "</b>.";
  d.correct = w.antonym;
  // Mirrors synonym: the word's own synonym is the most tempting wrong option, followed by
  // antonyms of other words.
  d.wrong.push_back(w.synonym);
  std::set<std::string> used = {w.synonym, w.antonym};
  while (d.wrong.size() < 3) {
    auto& o = any_of(r, kWords);
    if (used.insert(o.antonym).second) d.wrong.push_back(o.antonym);
  }
  d.explanation = "<i>" + std::string(w.antonym) + "</i> is the opposite of <i>" + w.word +
                  "</i>, which means <i>" + w.synonym + "</i>.";
  return d;
}

// ---- Logical reasoning
Draft series_q(Rng& r) {
  // Draws the series kind from 0 to 5. wrong_rule_next is the term a wrong reading of the rule
  // would give, and it comes first as the most tempting mistake.
  auto s = make_series(r, pick(r, 0, 5));
  Draft d;
  d.text = "What comes next in the series " + join_series(s.shown) + ", ... ?";
  d.correct = std::to_string(s.next);
  d.wrong =
      numeric_wrong(static_cast<double>(s.next),
                    {static_cast<double>(s.wrong_rule_next), s.next + 1.0, s.next - 2.0}, 0, "");
  d.explanation = s.rule + " The next term is " + d.correct + ".";
  return d;
}

std::string shift(const std::string& w, int k) {
  std::string out;
  // Shifts each letter around A to Z; the second modulo keeps negative shifts in range. For
  // example, 'A' with k = -2 gives (-2 % 26 + 26) % 26 = 24, which is 'Y'. Input must be
  // upper-case letters.
  for (char c : w) out.push_back(static_cast<char>('A' + ((c - 'A' + k) % 26 + 26) % 26));
  return out;
}

Draft coding(Rng& r) {
  static const std::vector<std::string> words = {"CAT",  "DOG",  "BIRD", "FISH", "LAMP", "ROSE",
                                                 "TREE", "MIND", "GOLD", "SALT", "WAVE", "CELL",
                                                 "ATOM", "GENE", "IRON", "NOTE"};
  // Picks two different words: one shows the code, and the other is to be encoded.
  auto a = any_of(r, words), b = any_of(r, words);
  while (b == a) b = any_of(r, words);
  // Shifts 1 to 4 places in either direction, never 0.
  int k = pick(r, 1, 4) * (pick(r, 0, 1) ? 1 : -1);
  Draft d;
  d.text = "In a certain code <b>" + a + "</b> is written as <b>" + shift(a, k) +
           "</b>. How is <b>" + b + "</b> written in that code?";
  d.correct = shift(b, k);
  std::set<std::string> used = {d.correct};
  // Tries the opposite direction first, then one place more and one place less. With |k| at most
  // 4, none of these equals k modulo 26, so none matches the correct answer.
  for (int alt : {-k, k + 1, k - 1, 2 * k})
    if (alt != k && used.insert(shift(b, alt)).second && d.wrong.size() < 3)
      d.wrong.push_back(shift(b, alt));
  d.explanation = "Each letter is moved " + std::to_string(std::abs(k)) + " place(s) " +
                  (k > 0 ? "forward" : "back") + " in the alphabet: " + b + " &rarr; " + d.correct +
                  ".";
  return d;
}

Draft quantitative(Rng& r) {
  Draft d;
  switch (pick(r, 0, 2)) {
    case 0: {
      // The percentage runs from 5 to 95 in steps of 5, and the base from 40 to 800 in steps of
      // 20. Example: 15% of 220 is 33.
      int p = pick(r, 1, 19) * 5, base = pick(r, 2, 40) * 20;
      double v = p * base / 100.0;
      d.text = "What is " + std::to_string(p) + "% of " + std::to_string(base) + "?";
      d.correct = fmt(v, v == std::floor(v) ? 0 : 1);
      // Mistakes: the base divided by the percentage, ten times the value, and the remainder base
      // − v.
      d.wrong = numeric_wrong(v, {base / static_cast<double>(p), v * 10, base - v},
                              v == std::floor(v) ? 0 : 1, "");
      d.explanation = math("\\frac{" + std::to_string(p) + "}{100} \\times " +
                           std::to_string(base) + " = " + d.correct) +
                      ".";
      break;
    }
    case 1: {
      static const int triples[][3] = {{3, 4, 5},   {6, 8, 10},  {5, 12, 13}, {8, 15, 17},
                                       {9, 12, 15}, {7, 24, 25}, {12, 16, 20}};
      // Pythagorean triples keep the straight-line distance a whole number.
      auto& t = triples[pick(r, 0, 6)];
      d.text = "Asha walks " + std::to_string(t[0]) + " km north and then " + std::to_string(t[1]) +
               " km east. How far is she from her starting point in a straight line?";
      d.correct = std::to_string(t[2]) + " km";
      // Mistakes: the sum of the legs, their difference, and the hypotenuse plus one.
      d.wrong = numeric_wrong(
          t[2],
          {static_cast<double>(t[0] + t[1]),
           static_cast<double>(t[1] - t[0] > 0 ? t[1] - t[0] : t[0] - t[1]), t[2] + 1.0},
          0, " km");
      d.explanation = math("\\sqrt{" + std::to_string(t[0]) + "^2 + " + std::to_string(t[1]) +
                           "^2} = " + std::to_string(t[2])) +
                      " km.";
      break;
    }
    default: {
      // Distance runs from 60 to 600 km and speed from 30 to 120 km/h, both in steps of 15.
      // Example: 90 km at 60 km/h takes 1.50 h.
      double dist = pick(r, 4, 40) * 15, speed = pick(r, 2, 8) * 15;
      double hours = dist / speed;
      d.text = "A train covers " + fmt(dist, 0) + " km at a steady " + fmt(speed, 0) +
               " km/h. How long does the journey take?";
      d.correct = fmt(hours, 2) + " h";
      // Mistakes: speed over distance times 10, hours times 60/100, and one hour extra.
      d.wrong = numeric_wrong(hours, {speed / dist * 10, hours * 60 / 100, hours + 1}, 2, " h");
      d.explanation = math("t = \\frac{d}{v} = \\frac{" + fmt(dist, 0) + "}{" + fmt(speed, 0) +
                           "} = " + fmt(hours, 2)) +
                      " h.";
    }
  }
  return d;
}

// Captures a copy of the generators and picks one uniformly on each call, so a generator listed
// twice gets twice the share.
Gen mix(std::vector<Gen> gens) {
  return [gens](Rng& r) { return gens[pick(r, 0, static_cast<int>(gens.size()) - 1)](r); };
}

// Letters for up to five options; store keeps at most four wrong options, so indices stay within
// this array.
const char* kLetters[] = {"A", "B", "C", "D", "E"};

// Places the key at a random letter and stores the question.
void store(Db& db, const std::string& salt, Rng& r, const Draft& d, int64_t chapter, int order,
           const std::string& subject) {
  QuestionInput q;
  q.chapter_id = chapter;
  q.q_order = order;
  q.subject = subject;
  q.text_html = d.text;
  std::vector<std::string> wrong = d.wrong;
  // Keeps at most four wrong options, dropping the least tempting ones from the end.
  if (wrong.size() > 4) wrong.resize(4);
  size_t n = wrong.size() + 1;
  // The correct answer goes into a random slot among the n options.
  size_t key = static_cast<size_t>(pick(r, 0, static_cast<int>(n) - 1));
  std::vector<std::string> opts;
  std::vector<std::string> wrong_letters;
  // Wrong options fill the other slots in order, so the most tempting ones take the earliest
  // letters besides the key.
  for (size_t i = 0, w = 0; i < n; i++) {
    if (i == key) {
      opts.push_back(d.correct);
    } else {
      opts.push_back(wrong[w++]);
      wrong_letters.push_back(kLetters[i]);
    }
  }
  q.options = opts;
  q.correct = kLetters[key];
  q.explanation_html = d.explanation;
  // The least tempting distractors are safe to strike out.
  std::vector<std::string> safe;
  // Walks the wrong options from the last down to index 1, never wrong[0], keeping at most two. A
  // wrong index below the key keeps the same letter; otherwise it moves one letter on. Example:
  // three wrong options with the key at B gives A = wrong[0], C = wrong[1] and D = wrong[2], so
  // safe is {D, C}.
  for (size_t w = wrong.size(); w-- > 1 && safe.size() < 2;) {
    size_t idx = w < key ? w : w + 1;
    safe.push_back(kLetters[idx]);
  }
  q.royal_jelly_distractors = safe;
  // The single prune letter is the least tempting safe one, or empty when there is only one wrong
  // option.
  q.royal_jelly_prune = safe.empty() ? "" : safe.front();
  insert_question(db, salt, q);
}

int fill(Db& db, const std::string& salt, Rng& r, const Gen& gen, int64_t chapter, int count,
         const std::string& subject, int first_order = 1) {
  // Deduplicates within one call on question text plus correct answer, so the same wording with a
  // different answer counts as new.
  std::set<std::string> texts;
  int made = 0;
  // Gives up after count × 50 draws, so the result can fall short of count; rejected drafts still
  // consume the generator's random numbers.
  for (int tries = 0; made < count && tries < count * 50; tries++) {
    auto d = gen(r);
    if (d.wrong.size() < 3 || !texts.insert(d.text + "|" + d.correct).second) continue;
    // Orders run up from first_order by one per stored question, with no gaps for rejected drafts.
    store(db, salt, r, d, chapter, first_order + made, subject);
    made++;
  }
  return made;
}

// Banks and chapters take ids chosen by the caller; subjects take the database's next id, read
// back through last_insert_id.
int64_t add_bank(Db& db, int64_t id, const std::string& name, const std::string& icon, bool flp,
                 int pos) {
  db.run("INSERT INTO banks (id, name, icon, is_flp, position) VALUES (?,?,?,?,?)", id, name, icon,
         flp, pos);
  return id;
}
int64_t add_subject(Db& db, int64_t bank, const std::string& name, const std::string& icon,
                    int pos) {
  db.run("INSERT INTO subjects (bank_id, name, icon, position) VALUES (?,?,?,?)", bank, name, icon,
         pos);
  return db.last_insert_id();
}
int64_t add_chapter(Db& db, int64_t id, int64_t subject, const std::string& name, bool flp,
                    int pos) {
  db.run("INSERT INTO chapters (id, subject_id, name, is_flp, position) VALUES (?,?,?,?,?)", id,
         subject, name, flp, pos);
  return id;
}

}  // namespace

void seed_questions(Db& db, const std::string& salt) {
  // A fixed seed and one generator shared by every fill make the whole seed repeatable.
  // Reordering, adding or resizing any chapter changes every question drawn after it.
  Rng r(7919);
  // These whole-subject mixes feed both the drill bank and the paper. organelle is listed twice,
  // so it is drawn twice as often as each other biology generator.
  Gen biology = mix({codon_to_amino, amino_to_codon, organelle, organelle, physiology});
  Gen chemistry = mix({atomic_structure, molar_mass_q, mass_percent, moles_from_mass, particles,
                       gas_law, molarity, equation_q});
  Gen physics = mix({kinematics, electricity, energy, units_q, waves});
  Gen english = mix({synonym, antonym});
  Gen logic = mix({series_q, coding, quantitative});

  struct Chapter {
    const char* name;
    Gen gen;
    int count;
  };
  struct Subject {
    const char* name;
    const char* icon;
    std::vector<Chapter> chapters;
  };
  // Each chapter pairs a generator with a target count, which fill may not reach; chapter
  // positions restart at 0 within each subject.
  std::vector<Subject> core = {
      {"Biology",
       "bi-dna",
       {{"Genetic Code", mix({codon_to_amino, amino_to_codon, stop_codon}), 50},
        {"Cell Organelles", organelle, 30},
        {"Human Physiology", physiology, 20}}},
      {"Chemistry",
       "bi-flask",
       {{"Atomic Structure and the Periodic Table", atomic_structure, 60},
        {"Molar Mass and Composition", mix({molar_mass_q, mass_percent}), 40},
        {"Mole Concept and Stoichiometry", mix({moles_from_mass, particles, equation_q}), 40},
        {"Gases and Solutions", mix({gas_law, molarity}), 30}}},
      {"Physics",
       "bi-lightning-charge-fill",
       {{"Kinematics", kinematics, 40},
        {"Current Electricity", electricity, 40},
        {"Work, Energy and Power", energy, 30},
        {"Units and Dimensions", units_q, 30},
        {"Waves and Photons", waves, 20}}},
      {"English", "bi-book-half", {{"Synonyms", synonym, 50}, {"Antonyms", antonym, 50}}},
      {"Logical Reasoning",
       "bi-puzzle-fill",
       {{"Number Series", series_q, 40},
        {"Coding and Decoding", coding, 25},
        {"Quantitative Reasoning", quantitative, 30}}},
  };
  // chapter_id runs on across banks: the 17 core chapters take ids 1 to 17 and the five drill
  // chapters take 18 to 22.
  int64_t chapter_id = 1;
  auto bank = add_bank(db, 1, "Core Concepts Bank", "bi-hexagon-fill", false, 0);
  int spos = 0;
  for (auto& s : core) {
    auto sid = add_subject(db, bank, s.name, s.icon, spos++);
    int cpos = 0;
    for (auto& c : s.chapters) {
      auto ch = add_chapter(db, chapter_id++, sid, c.name, false, cpos++);
      fill(db, salt, r, c.gen, ch, c.count, s.name);
    }
  }

  // Each drill subject gets a single chapter at position 0, drawing from that subject's whole mix.
  auto drill = add_bank(db, 2, "Mixed Drill Bank", "bi-shuffle", false, 1);
  struct DrillSubject {
    const char* name;
    const char* icon;
    Gen gen;
    int count;
  };
  std::vector<DrillSubject> drills = {{"Biology", "bi-dna", biology, 30},
                                      {"Chemistry", "bi-flask", chemistry, 30},
                                      {"Physics", "bi-lightning-charge-fill", physics, 30},
                                      {"English", "bi-book-half", english, 20},
                                      {"Logical Reasoning", "bi-puzzle-fill", logic, 20}};
  spos = 0;
  for (auto& s : drills) {
    auto sid = add_subject(db, drill, s.name, s.icon, spos++);
    auto ch = add_chapter(db, chapter_id++, sid, std::string(s.name) + " Mixed Drill", false, 0);
    fill(db, salt, r, s.gen, ch, s.count, s.name);
  }

  // One 200-question paper: Biology 1-68, Chemistry 69-122, Physics 123-176,
  // English 177-194, Logical Reasoning 195-200 (the layout the app knows for this id).
  auto papers = add_bank(db, 8, "Full-Length Papers", "bi-journal-text", true, 2);
  // The paper bank uses the fixed id 8 and both it and its chapter are flagged true, unlike the
  // two earlier banks.
  auto sid = add_subject(db, papers, "Examination Papers", "bi-journal-text", 0);
  // Chapter id 123 is fixed here rather than taken from chapter_id.
  auto paper = add_chapter(db, 123, sid, "Full-Length Paper 1", true, 0);
  int order = 1;
  // All five subjects share one chapter. order advances by the number fill actually made, so
  // q_order stays contiguous across subjects; the requested counts sum to 200.
  for (auto& [subject, gen, count] :
       std::vector<std::tuple<const char*, Gen, int>>{{"Biology", biology, 68},
                                                      {"Chemistry", chemistry, 54},
                                                      {"Physics", physics, 54},
                                                      {"English", english, 18},
                                                      {"Logical Reasoning", logic, 6}})
    order += fill(db, salt, r, gen, paper, count, subject, order);
}

}  // namespace dz
