#include "snapshot/fidelity.hpp"

#include <cmath>

#include "base/sha256.hpp"
#include "layout/fingerprint.hpp"
#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::snapshot {

namespace {

constexpr double kDateTolerance = 1e-6;

bool arrays_equal(const plist::Array& a, const plist::Array& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!plist_values_equal(a[i], b[i])) return false;
  }
  return true;
}

bool dicts_equal(const plist::Dict& a, const plist::Dict& b) {
  if (a.size() != b.size()) return false;
  for (const auto& entry : a) {
    const plist::Value* other = b.find(entry.key);
    if (other == nullptr || !plist_values_equal(entry.value, *other)) return false;
  }
  return true;
}

}  // namespace

bool plist_values_equal(const plist::Value& a, const plist::Value& b) {
  // A property list has one integer type; its two kinds here only keep the sign apart.
  if (a.is_integer() && b.is_integer()) return a == b;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case plist::Kind::Array:
      return arrays_equal(*a.as_array(), *b.as_array());
    case plist::Kind::Dict:
      return dicts_equal(*a.as_dict(), *b.as_dict());
    case plist::Kind::Date:
      return std::abs(a.as_date()->seconds() - b.as_date()->seconds()) < kDateTolerance;
    default:
      return a == b;
  }
}

bool plist_round_trip_equal(const plist::Value& value, PlistForm form) {
  std::string encoded;
  if (form == PlistForm::Binary) {
    encoded = plist::write_binary(value);
  } else {
    auto xml = plist::write_xml(value);
    if (!xml) return false;
    encoded = std::move(*xml);
  }
  const auto decoded = plist::read_plist(encoded);
  return decoded && plist_values_equal(*decoded, value);
}

std::string_view raw_format(std::string_view raw) {
  return raw.starts_with("bplist") ? "binary" : "xml";
}

nlohmann::json raw_fidelity_record(std::string_view raw, std::span<const plist::Value> lists) {
  const plist::Value icon_state(plist::Array(lists.begin(), lists.end()));
  return {
      {"rawSha256", base::sha256_hex(raw)},
      {"canonicalSha256", layout::structural_sha256(icon_state)},
      {"structuralSha256", layout::structural_sha256(layout::strip_volatile_keys(icon_state))},
      {"binaryRoundTripEqual", plist_round_trip_equal(icon_state, PlistForm::Binary)},
      {"xmlRoundTripEqual", plist_round_trip_equal(icon_state, PlistForm::Xml)},
      {"rawFormat", raw_format(raw)},
  };
}

}  // namespace vt::snapshot
