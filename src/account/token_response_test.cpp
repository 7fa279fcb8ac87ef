/*
 * Feeds literal bodies to the decoder and checks the values of those it accepts and the nullopt
 * for those it refuses.
 */
#include "account/token_response.hpp"

#include <gtest/gtest.h>

namespace vt::account {
namespace {

TEST(DecodeTokenResponse, AcceptsObjectsAndFourValueArrays) {
  // The unknown token_type is ignored, and the repeated email passes because it lies inside user.
  const auto object = decode_token_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"bearer",)"
      R"("user":{"email":"x@y.z","email":"dup inside user is the service's business"}})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->access_token, "a");
  EXPECT_EQ(object->refresh_token, "r");
  EXPECT_EQ(object->expires_in, 3600u);
  EXPECT_TRUE(object->user.is_object());

  // This is 2^64 - 1, the largest lifetime that fits; the refused list holds the next number up.
  const auto array = decode_token_response(R"(["a","r",18446744073709551615,null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->expires_in, 18446744073709551615u);
  EXPECT_TRUE(array->user.is_null());

  // Zero is the lowest lifetime accepted, and an absent user reads the same as the null in the
  // array above.
  const auto no_user =
      decode_token_response(R"({"access_token":"a","refresh_token":"r","expires_in":0})");
  ASSERT_TRUE(no_user);
  EXPECT_TRUE(no_user->user.is_null());
}

TEST(DecodeTokenResponse, RefusesEverythingElse) {
  // The first three repeat a required key, the optional user and an ignored key: a repeat fails
  // whatever the key is. The arrays are one value short and one too long.
  const char* cases[] = {
      R"({"access_token":"a","refresh_token":"r","expires_in":1,"access_token":"b"})",
      R"({"access_token":"a","refresh_token":"r","expires_in":1,"user":null,"user":{}})",
      R"({"access_token":"a","refresh_token":"r","expires_in":1,"x":1,"x":2})",
      R"({"access_token":"a","expires_in":1})",
      R"({"refresh_token":"r","expires_in":1})",
      R"({"access_token":"a","refresh_token":"r"})",
      R"({"access_token":1,"refresh_token":"r","expires_in":1})",
      R"({"access_token":"a","refresh_token":null,"expires_in":1})",
      R"({"access_token":"a","refresh_token":"r","expires_in":-1})",
      R"({"access_token":"a","refresh_token":"r","expires_in":1.5})",
      R"({"access_token":"a","refresh_token":"r","expires_in":1.0})",
      R"({"access_token":"a","refresh_token":"r","expires_in":"60"})",
      R"({"access_token":"a","refresh_token":"r","expires_in":18446744073709551616})",
      R"(["a","r",1])",
      R"(["a","r",1,null,5])",
      R"("a")",
      "null",
      "",
      "{not json",
  };
  // All cases share this line, so the body is printed to show which one failed.
  for (const char* body : cases) EXPECT_FALSE(decode_token_response(body)) << body;
}

}  // namespace
}  // namespace vt::account
