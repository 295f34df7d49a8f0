#include "routes/routes.hpp"

namespace dz {

void register_dashboard_routes(Routes&) {}

}  // namespace dz
