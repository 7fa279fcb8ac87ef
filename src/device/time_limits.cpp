#include "device/time_limits.hpp"

namespace vt::device {
namespace {

TimeLimits& current() {
  static TimeLimits limits;
  return limits;
}

}  // namespace

const TimeLimits& time_limits() {
  return current();
}

ScopedTimeLimits::ScopedTimeLimits(const TimeLimits& limits) : saved_(current()) {
  current() = limits;
}

ScopedTimeLimits::~ScopedTimeLimits() {
  current() = saved_;
}

}  // namespace vt::device
