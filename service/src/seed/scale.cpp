#include "seed/seed.hpp"
namespace dz {
void seed_scale(Db&, const std::string&, int) {}
}  // namespace dz
