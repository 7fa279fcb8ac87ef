// The product's web-site pages that the page may ask to open, by key. The page sends
// only a key; the link comes from the table here, so no text of the page ever
// reaches the link opener.
#pragma once

#include <string_view>

#include "app/host_software.hpp"

namespace vt::app {

// The site's address, ending in "/".
inline constexpr std::string_view kSiteBaseUrl = "https://vellumtide.app/";

// HOST "Unknown page" for a key outside the table (matched exactly), before anything
// is started; else what opening the link gives.
base::Status open_site_page_by_key(HostSoftware& host, std::string_view key);

}  // namespace vt::app
