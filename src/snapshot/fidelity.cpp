#include "snapshot/fidelity.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

bool plist_round_trip_equal(std::span<const plist::Value> lists, PlistForm form) {
  if (form == PlistForm::Binary) return decodes_to(plist::write_binary_canonical(lists), lists);
  const auto xml = plist::write_xml(lists);
  return xml && decodes_to(*xml, lists);
}

namespace {

// What a round trip through one form makes of a value, as far as the value alone tells:
// it comes back equal, it cannot, or only the trip itself can say.
enum class Trip : std::uint8_t { Equal, Unknown, Unequal };

Trip worst(Trip a, Trip b) {
  return std::max(a, b);
}

struct TripForecast {
  Trip binary = Trip::Equal;
  Trip xml = Trip::Equal;

  void add(Trip binary_trip, Trip xml_trip) {
    binary = worst(binary, binary_trip);
    xml = worst(xml, xml_trip);
  }
};

// Text that XML carries comes back as it was, and so it does from the binary form.
Trip text_trip(std::string_view text) {
  return plist::xml_can_carry(text) ? Trip::Equal : Trip::Unknown;
}

// Integers the binary and the XML form both write and read back by value.
bool plain_integer(const plist::Value& value) {
  return value.kind() != plist::Kind::UInt ||
         *value.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX);
}

// The XML form writes whole seconds: a date a microsecond or more past a whole second
// comes back unequal (or is not written at all), one on a whole second well inside the
// years it writes comes back equal.
Trip xml_date_trip(double seconds) {
  if (!std::isfinite(seconds) || seconds - std::floor(seconds) >= kDateTolerance) {
    return Trip::Unequal;
  }
  return std::abs(seconds) < 6e10 ? Trip::Equal : Trip::Unknown;
}

// Beyond these the readers' limits on nesting, input size and expansion could refuse
// what the writers give: the trips themselves then decide.
constexpr std::size_t kPlainDepth = 256;
constexpr std::size_t kPlainTextBytes = std::size_t{1} << 20;
constexpr std::size_t kPlainValues = std::size_t{1} << 20;

class Forecaster {
 public:
  TripForecast forecast(std::span<const plist::Value> lists) {
    for (const plist::Value& list : lists) visit(list, 2);
    if (text_bytes_ > kPlainTextBytes || values_ > kPlainValues) {
      forecast_.add(Trip::Unknown, Trip::Unknown);
    }
    return forecast_;
  }

 private:
  void visit(const plist::Value& value, std::size_t depth) {
    ++values_;
    if (depth > kPlainDepth) forecast_.add(Trip::Unknown, Trip::Unknown);
    switch (value.kind()) {
      case plist::Kind::Array:
        for (const plist::Value& element : *value.as_array()) visit(element, depth + 1);
        return;
      case plist::Kind::Dict:
        for (const plist::DictEntry& entry : *value.as_dict()) {
          text(entry.key);
          visit(entry.value, depth + 1);
        }
        return;
      case plist::Kind::String:
        text(*value.as_string());
        return;
      case plist::Kind::Data:
        text_bytes_ += value.as_data()->size();
        return;
      case plist::Kind::Int:
      case plist::Kind::UInt: {
        const Trip trip = plain_integer(value) ? Trip::Equal : Trip::Unknown;
        forecast_.add(trip, trip);
        return;
      }
      case plist::Kind::Real: {
        // A NaN never compares equal; an infinity's XML text is the reader's to judge.
        const double real = *value.as_real();
        if (std::isnan(real)) forecast_.add(Trip::Unequal, Trip::Unequal);
        if (std::isinf(real)) forecast_.add(Trip::Equal, Trip::Unknown);
        return;
      }
      case plist::Kind::Date: {
        const double seconds = value.as_date()->seconds();
        forecast_.add(std::isfinite(seconds) ? Trip::Equal : Trip::Unequal, xml_date_trip(seconds));
        return;
      }
      case plist::Kind::Uid:
        // XML writes a uid as a dictionary, which the reader may or may not take back.
        forecast_.add(Trip::Equal, Trip::Unknown);
        return;
      case plist::Kind::Bool:
        return;
    }
  }

  void text(std::string_view bytes) {
    text_bytes_ += bytes.size();
    const Trip trip = text_trip(bytes);
    forecast_.add(trip, trip);
  }

  TripForecast forecast_;
  std::size_t text_bytes_ = 0;
  std::size_t values_ = 0;
};

// The round trip's answer: from the forecast where the values tell it, else by making it.
bool round_trip_equal(Trip forecast, std::span<const plist::Value> lists, PlistForm form) {
  if (forecast == Trip::Unknown) return plist_round_trip_equal(lists, form);
  return forecast == Trip::Equal;
}

}  // namespace

std::string_view raw_format(std::string_view raw) {
  return raw.starts_with("bplist") ? "binary" : "xml";
}

nlohmann::json raw_fidelity_record(std::string_view raw, std::span<const plist::Value> lists) {
  // Each trip is made only where the values alone cannot tell how it ends: for a layout
  // as phones send it, neither form is written nor read back.
  const TripForecast forecast = Forecaster().forecast(lists);
  return {
      {"rawSha256", base::sha256_hex(raw)},
      {"canonicalSha256", layout::structural_sha256_of_lists(lists)},
      {"structuralSha256", layout::layout_digest_of_lists(lists)},
      {"binaryRoundTripEqual", round_trip_equal(forecast.binary, lists, PlistForm::Binary)},
      {"xmlRoundTripEqual", round_trip_equal(forecast.xml, lists, PlistForm::Xml)},
      {"rawFormat", raw_format(raw)},
  };
}

}  // namespace vt::snapshot
