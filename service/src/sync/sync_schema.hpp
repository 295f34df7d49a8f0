#pragma once

namespace dz {

// One migration step, appended to the service's migration list.
const char* sync_migration_sql();

}  // namespace dz
