#include "routes/routes.hpp"

namespace dz {

void register_study_routes(Routes&) {}

}  // namespace dz
