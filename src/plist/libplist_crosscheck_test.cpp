// Our writers' output read by libplist, a second independent implementation: every
// fixture must come back as the same tree, in the same key order, wherever libplist
// can represent the kind (its integers are 64-bit patterns without a sign).
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "../../tests/support/plist_fixtures.hpp"
#include "plist/write.hpp"

namespace vt::plist {
namespace {

// Frees a whole libplist tree from its root. Only the root may be owned this way, because child
// nodes belong to their parent.
struct NodeFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Takes over a string allocated by libplist, copies it and frees the original. A null pointer
// gives an empty string, so a failed getter shows up as a mismatch and not as a crash.
std::string owned_text(char* text) {
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

// Walks our value and the libplist node side by side, recursing into arrays and dictionaries. The
// path in where grows with the depth, for example "[0]" or ".name", so a failure names its
// element. A failed ASSERT returns from the current call only, so the caller goes on with the
// remaining siblings.
void expect_same(const Value& value, plist_t node, const std::string& where) {
  ASSERT_NE(node, nullptr) << where;
  const plist_type type = plist_get_node_type(node);
  switch (value.kind()) {
    case Kind::Bool: {
      std::uint8_t flag = 0;
      ASSERT_EQ(type, PLIST_BOOLEAN) << where;
      plist_get_bool_val(node, &flag);
      EXPECT_EQ(flag != 0, *value.as_bool()) << where;
      return;
    }
    case Kind::Int:
    case Kind::UInt: {
      std::uint64_t bits = 0;
      ASSERT_EQ(type, PLIST_UINT) << where;
      plist_get_uint_val(node, &bits);
      // A negative integer is compared by its two's complement pattern: -1 must come back as 2^64
      // - 1.
      const auto expected = value.kind() == Kind::Int
                                ? static_cast<std::uint64_t>(*value.as_int64())
                                : *value.as_uint64();
      EXPECT_EQ(bits, expected) << where;
      return;
    }
    case Kind::Real: {
      double real = 0;
      ASSERT_EQ(type, PLIST_REAL) << where;
      plist_get_real_val(node, &real);
      // Comparing bits lets a NaN match itself and tells -0.0 from 0.0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(real), std::bit_cast<std::uint64_t>(*value.as_real()))
          << where;
      return;
    }
    case Kind::String: {
      char* text = nullptr;
      ASSERT_EQ(type, PLIST_STRING) << where;
      plist_get_string_val(node, &text);
      EXPECT_EQ(owned_text(text), *value.as_string()) << where;
      return;
    }
    case Kind::Data: {
      char* bytes = nullptr;
      std::uint64_t size = 0;
      ASSERT_EQ(type, PLIST_DATA) << where;
      plist_get_data_val(node, &bytes, &size);
      // The bytes are copied with their explicit size, since data may contain NULs, and the buffer
      // is then freed here.
      const Data got(bytes, bytes + size);
      std::free(bytes);
      EXPECT_EQ(got, *value.as_data()) << where;
      return;
    }
    case Kind::Date: {
      std::int32_t seconds = 0, micros = 0;
      ASSERT_EQ(type, PLIST_DATE) << where;
      plist_get_date_val(node, &seconds, &micros);
      // libplist hands back whole seconds and microseconds, so finer fractions are lost and an
      // exact comparison would fail.
      EXPECT_NEAR(seconds + micros / 1e6, value.as_date()->seconds(), 2e-6) << where;
      return;
    }
    case Kind::Uid: {
      std::uint64_t uid = 0;
      ASSERT_EQ(type, PLIST_UID) << where;
      plist_get_uid_val(node, &uid);
      EXPECT_EQ(uid, value.as_uid()->value) << where;
      return;
    }
    case Kind::Array: {
      const Array& array = *value.as_array();
      ASSERT_EQ(type, PLIST_ARRAY) << where;
      ASSERT_EQ(plist_array_get_size(node), array.size()) << where;
      for (std::uint32_t i = 0; i < array.size(); ++i) {
        expect_same(array[i], plist_array_get_item(node, i), where + "[" + std::to_string(i) + "]");
      }
      return;
    }
    case Kind::Dict: {
      const Dict& dict = *value.as_dict();
      ASSERT_EQ(type, PLIST_DICT) << where;
      // With equal sizes, the loop below steps through both dictionaries in pace and reaches the
      // end of each.
      ASSERT_EQ(plist_dict_get_size(node), dict.size()) << where;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      for (const DictEntry& entry : dict) {
        char* key = nullptr;
        plist_t item = nullptr;
        // Entries are taken by position and not looked up by key, so a changed order fails even
        // when the contents agree. The key is a copy that owned_text frees, while item still
        // belongs to the tree.
        plist_dict_next_item(node, iter, &key, &item);
        EXPECT_EQ(owned_text(key), entry.key) << where;
        expect_same(entry.value, item, where + "." + entry.key.str());
      }
      std::free(iter);
      return;
    }
  }
}

// libplist keeps a date's seconds in 32 bits, reads no uid wider than 32 bits and no
// "+infinity" in XML.
bool libplist_holds(const Value& value, bool xml) {
  // 2e9 lies just under the 32-bit limit of 2147483647. A NaN date fails the comparison and so
  // counts as not held.
  if (const auto date = value.as_date()) return std::abs(date->seconds()) < 2e9;
  if (const auto uid = value.as_uid()) return uid->value <= 0xffffffff;
  if (const auto real = value.as_real()) return !(xml && std::isinf(*real));
  // One unsupported element at any depth rules out the whole tree in that form.
  if (const auto* array = value.as_array()) {
    for (const Value& element : *array) {
      if (!libplist_holds(element, xml)) return false;
    }
  }
  if (const auto* dict = value.as_dict()) {
    for (const DictEntry& entry : *dict) {
      if (!libplist_holds(entry.value, xml)) return false;
    }
  }
  return true;
}

TEST(PlistLibplistCrossCheck, OurOutputReadsBackEqualInLibplist) {
  for (const auto& fixture : testing::plist_fixtures()) {
    std::vector<std::pair<std::string, std::string>> encodings;
    // The forms are judged separately, so a fixture with an infinite real is still checked in
    // binary when it is left out of XML.
    if (libplist_holds(fixture.value, false)) {
      encodings.emplace_back("binary", write_binary(fixture.value));
    }
    if (fixture.xml && libplist_holds(fixture.value, true)) {
      encodings.emplace_back("XML", *write_xml(fixture.value));
    }
    for (const auto& [form, bytes] : encodings) {
      // Each form by its own reader, called alike in every libplist release: the reader that
      // guesses the form takes a fourth argument in newer ones.
      plist_t root = nullptr;
      const auto size = static_cast<std::uint32_t>(bytes.size());
      if (form == "XML") {
        plist_from_xml(bytes.data(), size, &root);
      } else {
        plist_from_bin(bytes.data(), size, &root);
      }
      // Takes ownership before the comparison, so the tree is freed however that ends. If parsing
      // left root null, nothing is freed and expect_same reports it.
      const Node owner(root);
      expect_same(fixture.value, root, fixture.name + " (" + form + ")");
    }
  }
}

}  // namespace
}  // namespace vt::plist
