/*
 * Tests that a default Error is ok, that wrapping joins messages while keeping the cause, root and
 * stack, that a detail is found through a wrapper, and that ErrorOr holds either a value or an
 * error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// A detail type used to check that As<T> finds a detail attached to a wrapped cause.
struct CodeDetail : ErrorDetail {
  explicit CodeDetail(std::string c) : code(std::move(c)) {}
  std::string code;
};

TEST(Error, OkByDefault) {
  Error err;
  EXPECT_FALSE(err);
  EXPECT_TRUE(err.ok());
  EXPECT_EQ(err.message(), "");
  EXPECT_FALSE(Wrap(err, "ignored")) << "wrapping no error is no error";
}

TEST(Error, WrapJoinsMessagesAndKeepsChain) {
  Error root = Errorf("bucket {} not found", "b");
  Error outer = Wrap(Wrap(root, "failed to list objects from S3"), "lister");
  EXPECT_EQ(outer.message(), "lister: failed to list objects from S3: bucket b not found");
  EXPECT_EQ(outer.cause().message(), "failed to list objects from S3: bucket b not found");
  EXPECT_EQ(outer.root().message(), "bucket b not found");
  EXPECT_FALSE(outer.stack().empty()) << "every error records where it was made";
  EXPECT_EQ(fmt::format("{}", outer), outer.message());
}

TEST(Error, DetailFoundAlongChain) {
  Error root("denied", std::make_shared<CodeDetail>("AccessDenied"));
  Error outer = Wrapf(root, "call {}", 1);
  ASSERT_NE(outer.As<CodeDetail>(), nullptr);
  EXPECT_EQ(outer.As<CodeDetail>()->code, "AccessDenied");
  // An error with no detail at any link yields null.
  EXPECT_EQ(Error("plain").As<CodeDetail>(), nullptr);
}

TEST(ErrorOr, HoldsValueOrError) {
  ErrorOr<int> v = 3;
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 3);
  EXPECT_FALSE(v.error());
  ErrorOr<int> e = Error("nope");
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "nope");
}

}  // namespace
}  // namespace base
