// The write gate: a phone may be written only when it trusts this computer and the
// compatibility table validates its model and build. Every prepare and commit command
// passes it before it reads a snapshot or touches the phone. It probes the phone afresh
// each time, so a phone swapped, locked or untrusted since the page last probed it is
// caught here; it joins the phone to the account's table, so it sits above both.
#pragma once

#include <functional>
#include <string_view>

#include "account/account_client.hpp"
#include "account/compat_table.hpp"
#include "base/error.hpp"
#include "device/device_info.hpp"

namespace vt::planning {

// The probed phone as the compatibility table and support requests see it.
account::PhoneBuild phone_build(const device::DeviceInfo& info);

// The compatibility table's verdict on a probed phone.
account::WriteSupport resolve_write_support(account::AccountClient& client,
                                            account::CompatCache& cache,
                                            const device::DeviceInfo& info);

using WriteVerdict = std::function<account::WriteSupport(const device::DeviceInfo& info)>;

// The gate's decision on a probe's reply: TRUST_REQUIRED unless it is ready (the table
// is then not consulted), UNSUPPORTED unless the verdict is validated.
base::Status check_write_support(const device::DeviceInfo& info, const WriteVerdict& verdict);

// Probes the phone (taking and releasing the busy lock, so the caller must not hold
// it), then decides with the compatibility table; the probe's errors come back as they are.
base::Status require_write_support(account::AccountClient& client, account::CompatCache& cache,
                                   std::string_view udid);

}  // namespace vt::planning
