/*
 * Parses one document with names repeated at several depths and checks that each object reports
 * only its own repeats, both in place and after a subtree is copied out.
 */
#include "lib/core/json_strict.h"

#include <gtest/gtest.h>

namespace morv::json_strict {
namespace {

TEST(JsonStrictRef, knows_the_repeated_names_of_each_object_it_reaches) {
  // The name "m/n" holds a slash, which must not be read as two steps of a path.
  auto doc = parse(R"({"z":1,"a":{"k":1,"k":2,"j":[{"x":0,"x":1}]},"z":3,"m/n":{"q":1,"q":2}})");
  ASSERT_TRUE(doc);
  Ref root(doc->value, doc->duplicates);
  EXPECT_TRUE(root.repeated("z"));
  EXPECT_FALSE(root.repeated("a"));
  const Ref a = root.member("a");
  EXPECT_TRUE(a.repeated("k"));
  EXPECT_FALSE(a.repeated("j"));
  EXPECT_TRUE(a.member("j").element(0).repeated("x"));
  EXPECT_TRUE(root.member("m/n").repeated("q"));
  EXPECT_FALSE(root.member("m/n").repeated("k"));

  // A copy of a subtree carries the repeats found inside it, and only those.
  Document sub = a.copy();
  Ref sub_root(sub.value, sub.duplicates);
  EXPECT_TRUE(sub_root.repeated("k"));
  EXPECT_FALSE(sub_root.repeated("z"));
  EXPECT_TRUE(sub_root.member("j").element(0).repeated("x"));
}

}  // namespace
}  // namespace morv::json_strict
