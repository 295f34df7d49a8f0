#include "seed/seed.hpp"
namespace dz {
void seed_flashcards(Db&) {}
}  // namespace dz
