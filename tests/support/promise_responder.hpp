// A responder for command tests: the answer arrives as {"ok": value} or {"err": value}
// through a future.
#pragma once

#include <future>
#include <nlohmann/json.hpp>

#include "app/command.hpp"

namespace vt::testing {

class PromiseResponder : public app::Responder {
 public:
  std::promise<nlohmann::json> promise;
  std::future<nlohmann::json> answer = promise.get_future();

 protected:
  void deliver(bool ok, std::string value) override {
    promise.set_value({{ok ? "ok" : "err", nlohmann::json::parse(value)}});
  }
};

}  // namespace vt::testing
