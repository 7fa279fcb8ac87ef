// One window per desktop session, over the session bus. The first start owns the
// application's name there and presents its window when a later start asks; a later start
// asks and ends. The claim is made within a few seconds: a bus that does not answer in
// time, or a first window that does not, leaves this start running alone (the data
// folder's lock still keeps two programs off one phone). Losing the bus later ends
// nothing but the hand-over.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace vt::shell {

inline constexpr std::chrono::seconds kClaimLimit{5};

class SingleInstance {
 public:
  enum class Claim {
    kFirst,       // this start owns the name; a later start's request runs `present`
    kHandedOver,  // the running window was asked to present itself and has answered
    kAlone,       // no hand-over either way; one line on standard error said why
  };

  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Claims `application_id` on the session bus, waiting on the main context at most
  // `limit`. `present` runs on the main thread whenever a later start asks.
  Claim claim(std::string_view application_id, std::function<void()> present,
              std::chrono::milliseconds limit = kClaimLimit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::shell
