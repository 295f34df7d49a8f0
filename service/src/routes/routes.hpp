/*
 * Declares the route-registration functions, one per route file; each adds its handlers to the
 * Routes table it is given.
 */
#pragma once
#include "http.hpp"

namespace dz {

void register_account_routes(Routes& r);
void register_web_pages(Routes& r);
void register_content_routes(Routes& r);
void register_study_routes(Routes& r);
void register_qbank_routes(Routes& r);
void register_dashboard_routes(Routes& r);
void register_admin_routes(Routes& r);
void register_sync_routes(Routes& r);
void register_settings_routes(Routes& r);

}  // namespace dz
