#include "routes/routes.hpp"

namespace dz {

void register_web_pages(Routes&) {}

}  // namespace dz
