/*
 * Looks a page key up in a fixed table and has the host open the matching address.
 */
#include "app/site_pages.hpp"

#include <array>
#include <string>
#include <utility>

namespace vt::app {
namespace {

// Paths have no leading slash because the base address ends in one; "home" adds nothing to it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPages = {{
    {"home", ""},
    {"support", "support/"},
    {"privacy", "privacy/"},
    {"refunds", "refunds/"},
    {"terms", "terms/"},
}};

}  // namespace

base::Status open_site_page_by_key(HostSoftware& host, std::string_view key) {
  for (const auto& [page, path] : kPages) {
    if (page == key) return host.open_url_in_browser(std::string(kSiteBaseUrl) + std::string(path));
  }
  return base::fail(base::ErrorCode::Host, "Unknown page");
}

}  // namespace vt::app
