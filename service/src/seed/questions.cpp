#include "seed/seed.hpp"
namespace dz {
void seed_questions(Db&, const std::string&) {}
}  // namespace dz
