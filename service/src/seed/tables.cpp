/*
 * Holds fixed reference tables for generated study content, with helpers that check and derive
 * values from them. Chemical formulas are parsed into atom counts by a recursive reader. That
 * reader accepts only symbols found in the element table, and the molar mass and equation balance
 * checks are built on it. Other helpers look up amino acids by code, build a codon map from a
 * 64-letter table, and render SI units as base-unit HTML or as TeX dimensions. All tables are
 * const globals, so pointers returned by the lookups stay valid for the life of the program.
 */
#include "seed/tables.hpp"

#include <cctype>
#include <stdexcept>

namespace dz::seed {

// Only atomic numbers 1 to 56 are listed, so any formula that names a heavier element fails to
// parse.
const std::vector<Element> kElements = {
    {1, "H", "Hydrogen", 1.008, 1, 1},      {2, "He", "Helium", 4.0026, 18, 1},
    {3, "Li", "Lithium", 6.94, 1, 2},       {4, "Be", "Beryllium", 9.0122, 2, 2},
    {5, "B", "Boron", 10.81, 13, 2},        {6, "C", "Carbon", 12.011, 14, 2},
    {7, "N", "Nitrogen", 14.007, 15, 2},    {8, "O", "Oxygen", 15.999, 16, 2},
    {9, "F", "Fluorine", 18.998, 17, 2},    {10, "Ne", "Neon", 20.180, 18, 2},
    {11, "Na", "Sodium", 22.990, 1, 3},     {12, "Mg", "Magnesium", 24.305, 2, 3},
    {13, "Al", "Aluminium", 26.982, 13, 3}, {14, "Si", "Silicon", 28.085, 14, 3},
    {15, "P", "Phosphorus", 30.974, 15, 3}, {16, "S", "Sulfur", 32.06, 16, 3},
    {17, "Cl", "Chlorine", 35.45, 17, 3},   {18, "Ar", "Argon", 39.95, 18, 3},
    {19, "K", "Potassium", 39.098, 1, 4},   {20, "Ca", "Calcium", 40.078, 2, 4},
    {21, "Sc", "Scandium", 44.956, 3, 4},   {22, "Ti", "Titanium", 47.867, 4, 4},
    {23, "V", "Vanadium", 50.942, 5, 4},    {24, "Cr", "Chromium", 51.996, 6, 4},
    {25, "Mn", "Manganese", 54.938, 7, 4},  {26, "Fe", "Iron", 55.845, 8, 4},
    {27, "Co", "Cobalt", 58.933, 9, 4},     {28, "Ni", "Nickel", 58.693, 10, 4},
    {29, "Cu", "Copper", 63.546, 11, 4},    {30, "Zn", "Zinc", 65.38, 12, 4},
    {31, "Ga", "Gallium", 69.723, 13, 4},   {32, "Ge", "Germanium", 72.630, 14, 4},
    {33, "As", "Arsenic", 74.922, 15, 4},   {34, "Se", "Selenium", 78.971, 16, 4},
    {35, "Br", "Bromine", 79.904, 17, 4},   {36, "Kr", "Krypton", 83.798, 18, 4},
    {37, "Rb", "Rubidium", 85.468, 1, 5},   {38, "Sr", "Strontium", 87.62, 2, 5},
    {39, "Y", "Yttrium", 88.906, 3, 5},     {40, "Zr", "Zirconium", 91.224, 4, 5},
    {41, "Nb", "Niobium", 92.906, 5, 5},    {42, "Mo", "Molybdenum", 95.95, 6, 5},
    {43, "Tc", "Technetium", 98.0, 7, 5},   {44, "Ru", "Ruthenium", 101.07, 8, 5},
    {45, "Rh", "Rhodium", 102.91, 9, 5},    {46, "Pd", "Palladium", 106.42, 10, 5},
    {47, "Ag", "Silver", 107.87, 11, 5},    {48, "Cd", "Cadmium", 112.41, 12, 5},
    {49, "In", "Indium", 114.82, 13, 5},    {50, "Sn", "Tin", 118.71, 14, 5},
    {51, "Sb", "Antimony", 121.76, 15, 5},  {52, "Te", "Tellurium", 127.60, 16, 5},
    {53, "I", "Iodine", 126.90, 17, 5},     {54, "Xe", "Xenon", 131.29, 18, 5},
    {55, "Cs", "Caesium", 132.91, 1, 6},    {56, "Ba", "Barium", 137.33, 2, 6},
};

// A linear scan with an exact, case-sensitive match: "Co" finds cobalt, "co" returns nullptr.
const Element* element(const std::string& symbol) {
  for (auto& e : kElements)
    if (symbol == e.symbol) return &e;
  return nullptr;
}

// Each formula is written in the grammar that parse_formula accepts. Parentheses and trailing
// digits multiply groups, as in "(NH4)2SO4".
const std::vector<Compound> kCompounds = {
    {"H2O", "water"},
    {"CO2", "carbon dioxide"},
    {"NaCl", "sodium chloride"},
    {"H2SO4", "sulfuric acid"},
    {"HNO3", "nitric acid"},
    {"HCl", "hydrogen chloride"},
    {"NaOH", "sodium hydroxide"},
    {"KOH", "potassium hydroxide"},
    {"CaCO3", "calcium carbonate"},
    {"NH3", "ammonia"},
    {"CH4", "methane"},
    {"C2H6", "ethane"},
    {"C2H5OH", "ethanol"},
    {"C6H12O6", "glucose"},
    {"C12H22O11", "sucrose"},
    {"Ca(OH)2", "calcium hydroxide"},
    {"MgO", "magnesium oxide"},
    {"Al2O3", "aluminium oxide"},
    {"Fe2O3", "iron(III) oxide"},
    {"CuSO4", "copper(II) sulfate"},
    {"KMnO4", "potassium permanganate"},
    {"K2Cr2O7", "potassium dichromate"},
    {"Na2CO3", "sodium carbonate"},
    {"NaHCO3", "sodium hydrogen carbonate"},
    {"CH3COOH", "ethanoic (acetic) acid"},
    {"SO2", "sulfur dioxide"},
    {"NO2", "nitrogen dioxide"},
    {"O3", "ozone"},
    {"H2O2", "hydrogen peroxide"},
    {"AgNO3", "silver nitrate"},
    {"BaSO4", "barium sulfate"},
    {"KCl", "potassium chloride"},
    {"MgCl2", "magnesium chloride"},
    {"(NH4)2SO4", "ammonium sulfate"},
};

// The equations use " -> " or " <=> " between the sides and " + " between terms, the exact spacing
// that is_balanced and side_counts split on.
const std::vector<Reaction> kReactions = {
    {"2H2 + O2 -> 2H2O", "burning hydrogen in oxygen"},
    {"CH4 + 2O2 -> CO2 + 2H2O", "complete combustion of methane"},
    {"C3H8 + 5O2 -> 3CO2 + 4H2O", "complete combustion of propane"},
    {"C2H5OH + 3O2 -> 2CO2 + 3H2O", "complete combustion of ethanol"},
    {"C6H12O6 + 6O2 -> 6CO2 + 6H2O", "aerobic respiration of glucose"},
    {"6CO2 + 6H2O -> C6H12O6 + 6O2", "photosynthesis (overall)"},
    {"N2 + 3H2 <=> 2NH3", "synthesis of ammonia (Haber process)"},
    {"2SO2 + O2 <=> 2SO3", "oxidation of sulfur dioxide (contact process)"},
    {"4NH3 + 5O2 -> 4NO + 6H2O", "catalytic oxidation of ammonia (Ostwald process)"},
    {"CaCO3 -> CaO + CO2", "thermal decomposition of limestone"},
    {"Zn + 2HCl -> ZnCl2 + H2", "zinc with hydrochloric acid"},
    {"NaOH + HCl -> NaCl + H2O", "neutralisation of sodium hydroxide by hydrochloric acid"},
    {"2Na + 2H2O -> 2NaOH + H2", "sodium with water"},
    {"Fe2O3 + 3CO -> 2Fe + 3CO2", "reduction of iron(III) oxide in the blast furnace"},
    {"2KClO3 -> 2KCl + 3O2", "decomposition of potassium chlorate"},
    {"2H2O2 -> 2H2O + O2", "decomposition of hydrogen peroxide"},
    {"Cu + 4HNO3 -> Cu(NO3)2 + 2NO2 + 2H2O", "copper with concentrated nitric acid"},
    {"2Mg + O2 -> 2MgO", "burning magnesium"},
    {"Ca(OH)2 + CO2 -> CaCO3 + H2O", "carbon dioxide turning limewater milky"},
    {"2Al + Fe2O3 -> Al2O3 + 2Fe", "the thermite reaction"},
    {"AgNO3 + NaCl -> AgCl + NaNO3", "precipitation of silver chloride"},
    {"BaCl2 + Na2SO4 -> BaSO4 + 2NaCl", "precipitation of barium sulfate"},
    {"CH3COOH + NaHCO3 -> CH3COONa + H2O + CO2", "ethanoic acid with sodium hydrogen carbonate"},
    {"2KMnO4 + 16HCl -> 2KCl + 2MnCl2 + 5Cl2 + 8H2O", "permanganate oxidising hydrochloric acid"},
};

namespace {
// Reads parts until the end of the string or a ')' that closes the caller's group, and leaves i on
// that ')'. A part is either a bracketed group read by recursion or a capital letter with
// following lowercase letters that must be a listed element. Trailing digits then multiply it. For
// example, "Ca(OH)2" gives Ca:1, the inner call returns O:1 and H:1 at ')', and the 2 doubles
// these to O:2 and H:2.
std::map<std::string, int> parse_group(const std::string& s, size_t& i) {
  std::map<std::string, int> out;
  while (i < s.size() && s[i] != ')') {
    std::map<std::string, int> part;
    if (s[i] == '(') {
      i++;
      part = parse_group(s, i);
      // A '(' with no matching ')' before the end of the string lands here.
      if (i >= s.size() || s[i] != ')')
        throw std::invalid_argument("unbalanced parentheses in " + s);
      i++;
    } else if (std::isupper(static_cast<unsigned char>(s[i]))) {
      std::string sym(1, s[i++]);
      while (i < s.size() && std::islower(static_cast<unsigned char>(s[i]))) sym += s[i++];
      if (!element(sym)) throw std::invalid_argument("unknown element " + sym);
      part[sym] = 1;
    } else {
      // Anything else that starts a part throws, such as a lowercase letter, a digit or '+'.
      throw std::invalid_argument("bad formula " + s);
    }
    int n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
      n = n * 10 + (s[i++] - '0');
    // A missing count means 1; an explicit 0 is also read as 1.
    if (n == 0) n = 1;
    for (auto& [k, v] : part) out[k] += v * n;
  }
  return out;
}

// Strips only spaces, not tabs. An all-space or empty string gives "", and e is used only when b
// was found.
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}
}  // namespace

// parse_group stops early at a stray ')', so the full-length check turns "H2O)" into an error. An
// empty formula gives an empty map without throwing.
std::map<std::string, int> parse_formula(const std::string& formula) {
  size_t i = 0;
  auto out = parse_group(formula, i);
  if (i != formula.size()) throw std::invalid_argument("bad formula " + formula);
  return out;
}

// parse_formula has already rejected unknown symbols, so element() cannot return null here. For
// "H2O": 2 * 1.008 + 15.999 = 18.015.
double molar_mass(const std::string& formula) {
  double m = 0;
  for (auto& [sym, n] : parse_formula(formula)) m += element(sym)->mass * n;
  return m;
}

// Splits one side of an equation on " + ", reads a leading coefficient from each term, and adds
// coefficient times the atom counts. For "2H2 + O2" the terms "2H2" and "O2" give H:4 and O:2. A
// '+' without spaces is not a separator, so that term fails to parse and throws.
std::map<std::string, int> side_counts(const std::string& side) {
  std::map<std::string, int> out;
  size_t start = 0;
  // The <= lets a side that ends in " + " still read one final, empty term. An empty term parses
  // to an empty map.
  while (start <= side.size()) {
    auto plus = side.find(" + ", start);
    auto term =
        trim(side.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    int coef = 0;
    size_t j = 0;
    while (j < term.size() && std::isdigit(static_cast<unsigned char>(term[j])))
      coef = coef * 10 + (term[j++] - '0');
    if (coef == 0) coef = 1;
    for (auto& [k, v] : parse_formula(term.substr(j))) out[k] += v * coef;
    if (plus == std::string::npos) break;
    start = plus + 3;
  }
  return out;
}

// Uses the first arrow form found, " <=> " before " -> ". A string with neither arrow gives false,
// while a formula that fails to parse throws instead of returning false. Counts are never 0, so
// map equality means the same elements in the same amounts. For "2H2 + O2 -> 2H2O", both sides are
// H:4 and O:2.
bool is_balanced(const std::string& eq) {
  for (const char* arrow : {" <=> ", " -> "}) {
    auto p = eq.find(arrow);
    if (p != std::string::npos)
      return side_counts(eq.substr(0, p)) == side_counts(eq.substr(p + std::string(arrow).size()));
  }
  return false;
}

// Each row holds a name, a structure in SMILES notation and a molecular formula. Only the third
// column is in the grammar parse_formula accepts; the SMILES column has lowercase aromatic atoms
// and bond signs that it rejects.
const std::vector<Molecule> kMolecules = {
    {"methane", "C", "CH4"},
    {"ethane", "CC", "C2H6"},
    {"propane", "CCC", "C3H8"},
    {"butane", "CCCC", "C4H10"},
    {"ethene", "C=C", "C2H4"},
    {"propene", "C=CC", "C3H6"},
    {"ethyne", "C#C", "C2H2"},
    {"methanol", "CO", "CH4O"},
    {"ethanol", "CCO", "C2H6O"},
    {"methanal (formaldehyde)", "C=O", "CH2O"},
    {"ethanal (acetaldehyde)", "CC=O", "C2H4O"},
    {"propanone (acetone)", "CC(=O)C", "C3H6O"},
    {"methanoic (formic) acid", "OC=O", "CH2O2"},
    {"ethanoic (acetic) acid", "CC(=O)O", "C2H4O2"},
    {"benzene", "c1ccccc1", "C6H6"},
    {"phenol", "Oc1ccccc1", "C6H6O"},
    {"methylbenzene (toluene)", "Cc1ccccc1", "C7H8"},
    {"aminobenzene (aniline)", "Nc1ccccc1", "C6H7N"},
    {"benzoic acid", "OC(=O)c1ccccc1", "C7H6O2"},
    {"nitrobenzene", "[O-][N+](=O)c1ccccc1", "C6H5NO2"},
    {"glycine", "NCC(=O)O", "C2H5NO2"},
    {"alanine", "CC(N)C(=O)O", "C3H7NO2"},
    {"urea", "NC(=O)N", "CH4N2O"},
    {"trichloromethane (chloroform)", "ClC(Cl)Cl", "CHCl3"},
    {"ethyl ethanoate", "CCOC(C)=O", "C4H8O2"},
    {"ethoxyethane (diethyl ether)", "CCOCC", "C4H10O"},
    {"propane-1,2,3-triol (glycerol)", "OCC(O)CO", "C3H8O3"},
    {"cyclohexane", "C1CCCCC1", "C6H12"},
};

const std::vector<AminoAcid> kAminoAcids = {
    {'A', "Alanine", "Ala"},       {'R', "Arginine", "Arg"},      {'N', "Asparagine", "Asn"},
    {'D', "Aspartic acid", "Asp"}, {'C', "Cysteine", "Cys"},      {'E', "Glutamic acid", "Glu"},
    {'Q', "Glutamine", "Gln"},     {'G', "Glycine", "Gly"},       {'H', "Histidine", "His"},
    {'I', "Isoleucine", "Ile"},    {'L', "Leucine", "Leu"},       {'K', "Lysine", "Lys"},
    {'M', "Methionine", "Met"},    {'F', "Phenylalanine", "Phe"}, {'P', "Proline", "Pro"},
    {'S', "Serine", "Ser"},        {'T', "Threonine", "Thr"},     {'W', "Tryptophan", "Trp"},
    {'Y', "Tyrosine", "Tyr"},      {'V', "Valine", "Val"},
};

// Matches the one-letter code exactly and returns nullptr for a code that is not listed, such as
// 'X' or a lowercase letter.
const AminoAcid* amino_acid(char code) {
  for (auto& a : kAminoAcids)
    if (a.code == code) return &a;
  return nullptr;
}

// Builds a new 64-entry map on each call.
std::map<std::string, char> genetic_code() {
  // Bases in the order U, C, A, G for the first, second and third position.
  static const char* table = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
  static const char bases[] = {'U', 'C', 'A', 'G'};
  std::map<std::string, char> out;
  for (int a = 0; a < 4; a++)
    for (int b = 0; b < 4; b++)
      for (int c = 0; c < 4; c++)
        out[std::string{bases[a], bases[b], bases[c]}] = table[a * 16 + b * 4 + c];
  return out;
}

// Each Fact is a pair of texts. Some of them, like the physiology values below, contain HTML
// entities such as &deg; and &micro;, so they are meant to be shown as HTML.
const std::vector<Fact> kOrganelles = {
    {"Mitochondrion",
     "Aerobic respiration: Krebs cycle and oxidative phosphorylation, making most of the cell's "
     "ATP"},
    {"Ribosome", "Protein synthesis (translation of mRNA)"},
    {"Rough endoplasmic reticulum",
     "Synthesis and transport of proteins for secretion and for membranes"},
    {"Smooth endoplasmic reticulum", "Synthesis of lipids and steroids; detoxification"},
    {"Golgi apparatus",
     "Modifying, sorting and packaging proteins (e.g. glycosylation) for secretion"},
    {"Lysosome", "Intracellular digestion by acid hydrolase enzymes"},
    {"Peroxisome", "Oxidation of fatty acids and breakdown of hydrogen peroxide by catalase"},
    {"Nucleolus", "Synthesis of ribosomal RNA and assembly of ribosomal subunits"},
    {"Nucleus", "Holds the chromosomes (DNA) and controls gene expression"},
    {"Chloroplast", "Photosynthesis"},
    {"Centriole", "Organising the spindle fibres during animal cell division"},
    {"Plant cell wall", "Support and protection; made mainly of cellulose"},
    {"Cell (plasma) membrane",
     "Selectively permeable boundary controlling what enters and leaves the cell"},
    {"Central vacuole of a plant cell", "Stores cell sap and maintains turgor pressure"},
    {"Cytoskeleton", "Maintains cell shape and moves organelles and vesicles"},
    {"Glyoxysome", "Converts stored fats to carbohydrates in germinating oily seeds"},
    {"Cilia and flagella", "Movement of the cell or of fluid over the cell surface"},
    {"Chromoplast", "Holds carotenoid pigments that colour flowers and fruits"},
};

const std::vector<Fact> kPhysiology = {
    {"Average life span of a human red blood cell", "About 120 days"},
    {"Normal adult resting heart rate", "About 72 beats per minute (60-100)"},
    {"Normal arterial blood pH", "7.35-7.45"},
    {"Normal core body temperature", "About 37 &deg;C"},
    {"Resting cardiac output of an adult", "About 5 litres per minute"},
    {"Resting tidal volume of an adult", "About 500 mL"},
    {"Normal fasting blood glucose", "70-100 mg/dL"},
    {"Typical adult blood pressure", "120/80 mmHg"},
    {"Total blood volume of an adult", "About 5 litres"},
    {"Normal adult respiratory rate", "12-20 breaths per minute"},
    {"Normal platelet count", "150,000-400,000 per &micro;L"},
    {"Normal white blood cell count", "4,000-11,000 per &micro;L"},
    {"Normal glomerular filtration rate", "About 125 mL per minute"},
    {"Number of bones in the adult human skeleton", "206"},
    {"Number of chromosome pairs in a human somatic cell", "23 pairs (46 chromosomes)"},
    {"Number of pairs of cranial nerves", "12"},
    {"Number of pairs of spinal nerves", "31"},
    {"Number of permanent teeth in an adult", "32"},
    {"Pacemaker of the heart", "The sinoatrial (SA) node"},
    {"Duration of one cardiac cycle at 72 beats per minute", "About 0.8 s"},
};

// The seven integers are the exponents that base_units and dimension_tex read. The newton row 1,
// 1, -2 renders as kg m s<sup>-2</sup>. Symbols may contain HTML, such as "&Omega;" and "<sup>".
const std::vector<SiUnit> kSiUnits = {
    {"length", "metre", "m", 0, 1, 0, 0, 0, 0, 0},
    {"mass", "kilogram", "kg", 1, 0, 0, 0, 0, 0, 0},
    {"time", "second", "s", 0, 0, 1, 0, 0, 0, 0},
    {"electric current", "ampere", "A", 0, 0, 0, 1, 0, 0, 0},
    {"thermodynamic temperature", "kelvin", "K", 0, 0, 0, 0, 1, 0, 0},
    {"amount of substance", "mole", "mol", 0, 0, 0, 0, 0, 1, 0},
    {"luminous intensity", "candela", "cd", 0, 0, 0, 0, 0, 0, 1},
    {"force", "newton", "N", 1, 1, -2, 0, 0, 0, 0},
    {"energy", "joule", "J", 1, 2, -2, 0, 0, 0, 0},
    {"power", "watt", "W", 1, 2, -3, 0, 0, 0, 0},
    {"pressure", "pascal", "Pa", 1, -1, -2, 0, 0, 0, 0},
    {"frequency", "hertz", "Hz", 0, 0, -1, 0, 0, 0, 0},
    {"electric charge", "coulomb", "C", 0, 0, 1, 1, 0, 0, 0},
    {"potential difference", "volt", "V", 1, 2, -3, -1, 0, 0, 0},
    {"electrical resistance", "ohm", "&Omega;", 1, 2, -3, -2, 0, 0, 0},
    {"capacitance", "farad", "F", -1, -2, 4, 2, 0, 0, 0},
    {"conductance", "siemens", "S", -1, -2, 3, 2, 0, 0, 0},
    {"magnetic flux", "weber", "Wb", 1, 2, -2, -1, 0, 0, 0},
    {"magnetic flux density", "tesla", "T", 1, 0, -2, -1, 0, 0, 0},
    {"inductance", "henry", "H", 1, 2, -2, -2, 0, 0, 0},
    {"activity of a radionuclide", "becquerel", "Bq", 0, 0, -1, 0, 0, 0, 0},
    {"absorbed dose", "gray", "Gy", 0, 2, -2, 0, 0, 0, 0},
    {"momentum", "kilogram metre per second", "kg m s<sup>-1</sup>", 1, 1, -1, 0, 0, 0, 0},
    {"velocity", "metre per second", "m s<sup>-1</sup>", 0, 1, -1, 0, 0, 0, 0},
    {"acceleration", "metre per second squared", "m s<sup>-2</sup>", 0, 1, -2, 0, 0, 0, 0},
    {"density", "kilogram per cubic metre", "kg m<sup>-3</sup>", 1, -3, 0, 0, 0, 0, 0},
};

// Writes the exponents in the fixed order kg, m, s, A, K, mol, cd, whatever order the table uses.
// Zero exponents are skipped and an exponent of 1 has no superscript. The volt gives "kg
// m<sup>2</sup> s<sup>-3</sup> A<sup>-1</sup>", and a unit with all exponents zero gives "".
std::string base_units(const SiUnit& u) {
  std::string out;
  auto add = [&](const char* sym, int e) {
    if (!e) return;
    if (!out.empty()) out += " ";
    out += sym;
    if (e != 1) out += "<sup>" + std::to_string(e) + "</sup>";
  };
  add("kg", u.kg);
  add("m", u.m);
  add("s", u.s);
  add("A", u.A);
  add("K", u.K);
  add("mol", u.mol);
  add("cd", u.cd);
  return out;
}

// Same walk as base_units, but it uses dimension letters, TeX superscripts in braces and square
// brackets around the result. The volt gives "[M L^{2} T^{-3} I^{-1}]", and all-zero exponents
// give "[]".
std::string dimension_tex(const SiUnit& u) {
  std::string out;
  auto add = [&](const char* sym, int e) {
    if (!e) return;
    if (!out.empty()) out += " ";
    out += sym;
    if (e != 1) out += "^{" + std::to_string(e) + "}";
  };
  add("M", u.kg);
  add("L", u.m);
  add("T", u.s);
  add("I", u.A);
  add("\\Theta", u.K);
  add("N", u.mol);
  add("J", u.cd);
  return "[" + out + "]";
}

// Formulas are TeX source. The doubled backslashes are C++ escapes, so the stored text reads
// \dfrac, \sin and so on.
const std::vector<Formula> kFormulas = {
    {"Newton's second law", "F = ma"},
    {"Kinetic energy", "E_k = \\tfrac{1}{2}mv^2"},
    {"Gravitational potential energy near the Earth", "E_p = mgh"},
    {"Linear momentum", "p = mv"},
    {"Work done by a constant force", "W = Fd\\cos\\theta"},
    {"Power", "P = \\dfrac{W}{t}"},
    {"Ohm's law", "V = IR"},
    {"Electrical power", "P = VI = I^2R = \\dfrac{V^2}{R}"},
    {"Coulomb's law", "F = \\dfrac{1}{4\\pi\\varepsilon_0}\\dfrac{q_1q_2}{r^2}"},
    {"Newton's law of gravitation", "F = \\dfrac{Gm_1m_2}{r^2}"},
    {"Wave speed", "v = f\\lambda"},
    {"Snell's law", "n_1\\sin\\theta_1 = n_2\\sin\\theta_2"},
    {"Photon energy", "E = hf = \\dfrac{hc}{\\lambda}"},
    {"Mass-energy equivalence", "E = mc^2"},
    {"Ideal gas equation", "pV = nRT"},
    {"Pressure", "p = \\dfrac{F}{A}"},
    {"Density", "\\rho = \\dfrac{m}{V}"},
    {"First equation of motion", "v = u + at"},
    {"Second equation of motion", "s = ut + \\tfrac{1}{2}at^2"},
    {"Third equation of motion", "v^2 = u^2 + 2as"},
    {"Centripetal force", "F = \\dfrac{mv^2}{r}"},
    {"Hooke's law", "F = kx"},
    {"Period of a simple pendulum", "T = 2\\pi\\sqrt{\\dfrac{L}{g}}"},
    {"Charge on a capacitor", "Q = CV"},
    {"Resistors in parallel", "\\dfrac{1}{R} = \\dfrac{1}{R_1} + \\dfrac{1}{R_2} + \\cdots"},
    {"de Broglie wavelength", "\\lambda = \\dfrac{h}{p}"},
};

// Each row holds a name, a TeX symbol and a TeX value with its unit.
const std::vector<Constant> kConstants = {
    {"Speed of light in vacuum", "c", "2.998 \\times 10^{8}\\ \\text{m s}^{-1}"},
    {"Planck constant", "h", "6.626 \\times 10^{-34}\\ \\text{J s}"},
    {"Elementary charge", "e", "1.602 \\times 10^{-19}\\ \\text{C}"},
    {"Avogadro constant", "N_A", "6.022 \\times 10^{23}\\ \\text{mol}^{-1}"},
    {"Boltzmann constant", "k_B", "1.381 \\times 10^{-23}\\ \\text{J K}^{-1}"},
    {"Molar gas constant", "R", "8.314\\ \\text{J mol}^{-1}\\text{K}^{-1}"},
    {"Gravitational constant", "G", "6.674 \\times 10^{-11}\\ \\text{N m}^2\\text{kg}^{-2}"},
    {"Standard acceleration of free fall", "g", "9.807\\ \\text{m s}^{-2}"},
    {"Electron rest mass", "m_e", "9.109 \\times 10^{-31}\\ \\text{kg}"},
    {"Proton rest mass", "m_p", "1.673 \\times 10^{-27}\\ \\text{kg}"},
    {"Permittivity of free space", "\\varepsilon_0", "8.854 \\times 10^{-12}\\ \\text{F m}^{-1}"},
    {"Faraday constant", "F", "9.649 \\times 10^{4}\\ \\text{C mol}^{-1}"},
    {"Atomic mass unit", "u", "1.661 \\times 10^{-27}\\ \\text{kg}"},
    {"Stefan-Boltzmann constant", "\\sigma",
     "5.670 \\times 10^{-8}\\ \\text{W m}^{-2}\\text{K}^{-4}"},
};

// Each row holds a word, a word of like meaning and a word of opposite meaning, for example
// "frugal", "thrifty" and "extravagant".
const std::vector<Word> kWords = {
    {"abundant", "plentiful", "scarce"},
    {"benevolent", "kind-hearted", "malevolent"},
    {"candid", "frank", "evasive"},
    {"diligent", "industrious", "lazy"},
    {"eloquent", "articulate", "inarticulate"},
    {"frugal", "thrifty", "extravagant"},
    {"gregarious", "sociable", "reclusive"},
    {"impartial", "unbiased", "prejudiced"},
    {"jubilant", "elated", "dejected"},
    {"lucid", "clear", "obscure"},
    {"meticulous", "painstaking", "careless"},
    {"novice", "beginner", "expert"},
    {"obstinate", "stubborn", "compliant"},
    {"pragmatic", "practical", "idealistic"},
    {"prudent", "judicious", "reckless"},
    {"reluctant", "unwilling", "eager"},
    {"serene", "calm", "agitated"},
    {"tenacious", "persistent", "irresolute"},
    {"verbose", "wordy", "concise"},
    {"zealous", "fervent", "apathetic"},
    {"ambiguous", "equivocal", "explicit"},
    {"arrogant", "haughty", "humble"},
    {"cautious", "wary", "rash"},
    {"copious", "profuse", "meagre"},
    {"credible", "believable", "implausible"},
    {"deter", "discourage", "encourage"},
    {"diminish", "lessen", "augment"},
    {"enhance", "improve", "impair"},
    {"ephemeral", "fleeting", "permanent"},
    {"fragile", "delicate", "sturdy"},
    {"futile", "useless", "fruitful"},
    {"hasty", "hurried", "deliberate"},
    {"immense", "enormous", "minute"},
    {"inevitable", "unavoidable", "avoidable"},
    {"lenient", "tolerant", "strict"},
    {"mundane", "ordinary", "extraordinary"},
    {"obsolete", "outdated", "current"},
    {"placid", "tranquil", "turbulent"},
    {"prolific", "productive", "barren"},
    {"scrutinize", "examine", "overlook"},
    {"sporadic", "intermittent", "continuous"},
    {"trivial", "insignificant", "momentous"},
    {"vague", "indistinct", "precise"},
    {"adversity", "hardship", "prosperity"},
    {"affluent", "wealthy", "impoverished"},
    {"animosity", "hostility", "goodwill"},
    {"dearth", "scarcity", "abundance"},
    {"docile", "submissive", "unruly"},
    {"feasible", "practicable", "impracticable"},
    {"genuine", "authentic", "counterfeit"},
    {"hinder", "obstruct", "facilitate"},
    {"innate", "inborn", "acquired"},
    {"lethargic", "sluggish", "energetic"},
    {"magnanimous", "generous", "petty"},
    {"ostentatious", "showy", "modest"},
    {"precarious", "unstable", "secure"},
    {"rudimentary", "elementary", "advanced"},
    {"amiable", "affable", "surly"},
    {"conceal", "hide", "reveal"},
    {"commence", "begin", "conclude"},
    {"vivid", "graphic", "dull"},
    {"hostile", "antagonistic", "cordial"},
};

}  // namespace dz::seed
