#include "routes/routes.hpp"

namespace dz {

void register_qbank_routes(Routes&) {}

}  // namespace dz
