// The one state object that every command shares. Built once before the shell runs
// and never replaced; each part guards itself.
#pragma once

#include "planning/plan_store.hpp"

namespace vt::app {

struct AppState {
  planning::PlanStore plans;
};

}  // namespace vt::app
