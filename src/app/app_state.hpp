// The one state object that every command shares. Built once before the shell runs
// and never replaced; each part guards itself.
#pragma once

#include "account/account_client.hpp"
#include "account/compat_table.hpp"
#include "planning/plan_store.hpp"

namespace vt::app {

struct AppState {
  account::AccountClient account = account::new_account_client();
  account::CompatCache compat;
  planning::PlanStore plans;
};

}  // namespace vt::app
