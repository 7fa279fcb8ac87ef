// A byte stream over memory for unit tests of protocol code: reads come from a given
// buffer (its end reads as the peer closing), writes are kept for inspection.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "base/error.hpp"
#include "platform/socket.hpp"

namespace vt::testing {

class MemoryStream final : public platform::ByteStream {
 public:
  explicit MemoryStream(std::string input = {}) : input_(std::move(input)) {}

  platform::IoStatus write_all(std::span<const std::uint8_t> bytes,
                               const base::Deadline&) override {
    written_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }

  platform::IoStatus read_exact(std::span<std::uint8_t> into, const base::Deadline&) override {
    const std::size_t count = std::min(into.size(), input_.size() - position_);
    std::memcpy(into.data(), input_.data() + position_, count);
    position_ += count;
    if (count < into.size()) {
      return base::fail(platform::IoError{platform::IoFailure::kClosed, "end of test input"});
    }
    return {};
  }

  const std::string& written() const { return written_; }
  std::size_t unread() const { return input_.size() - position_; }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::string written_;
};

}  // namespace vt::testing
