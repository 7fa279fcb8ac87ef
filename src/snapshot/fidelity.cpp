#include "snapshot/fidelity.hpp"

#include <algorithm>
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
  for (std::size_t i = 0; i < a.size(); ++i) {
    const plist::DictEntry& entry = a.entry(i);
    // A decoded dictionary mostly keeps the order of the one encoded: try the same place.
    const plist::Value* other = b.entry(i).key == entry.key ? &b.entry(i).value : b.find(entry.key);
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
    case plist::Kind::Real: {
      // -0.0 and 0.0 are equal to IEEE but not the same value to send back.
      const double x = *a.as_real(), y = *b.as_real();
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case plist::Kind::Date:
      return std::abs(a.as_date()->seconds() - b.as_date()->seconds()) < kDateTolerance;
    default:
      return a == b;
  }
}

namespace {

// Whether the encoded lists decode to lists equal to them.
bool decodes_to(std::string_view encoded, std::span<const plist::Value> lists) {
  const auto decoded = plist::read_plist(encoded);
  const plist::Array* decoded_lists = decoded ? decoded->as_array() : nullptr;
  return decoded_lists != nullptr && std::ranges::equal(*decoded_lists, lists, plist_values_equal);
}

}  // namespace

std::string_view raw_format(std::string_view raw) {
  return raw.starts_with("bplist") ? "binary" : "xml";
}

nlohmann::json raw_fidelity_record(std::string_view raw, std::span<const plist::Value> lists) {
  // One encoding per form, made from the lists where they stand. The canonical binary
  // form is both the one hashed and the binary round trip's: the trip compares
  // dictionaries regardless of entry order, so their order in the bytes cannot matter.
  const std::string binary = plist::write_binary_canonical(lists);
  const auto xml = plist::write_xml(lists);
  return {
      {"rawSha256", base::sha256_hex(raw)},
      {"canonicalSha256", base::sha256_hex(binary)},
      {"structuralSha256", layout::layout_digest_of_lists(lists)},
      {"binaryRoundTripEqual", decodes_to(binary, lists)},
      {"xmlRoundTripEqual", xml && decodes_to(*xml, lists)},
      {"rawFormat", raw_format(raw)},
  };
}

}  // namespace vt::snapshot
