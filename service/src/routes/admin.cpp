#include "routes/routes.hpp"

namespace dz {

void register_admin_routes(Routes&) {}

}  // namespace dz
