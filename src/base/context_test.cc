/*
 * Tests that cancellation flows down to children but not up, that a cause reaches Err and wakes a
 * waiter, that values are found through a cancel child, and that AfterCancel callbacks run once
 * unless released.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenNotParents) {
  auto [parent, cancel_parent] = Context::Background().WithCancel();
  auto [child, cancel_child] = parent.WithCancel();
  auto [grandchild, unused] = child.WithCancel();
  EXPECT_FALSE(parent.Done());
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_EQ(grandchild.Err().message(), "context canceled");
  cancel_parent();
  auto [late, unused2] = parent.WithCancel();
  EXPECT_TRUE(late.Done()) << "a child of a done context starts done";
}

TEST(Context, CauseAndWaitWakeUp) {
  auto [ctx, cancel] = Context::Background().WithCancelCause();
  // The cancel function is copied into the thread, which cancels with the cause "boom" after 20
  // ms.
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel(Error("boom"));
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ctx.WaitFor(10s));
  // The 5 s bound shows that WaitFor woke on the cancel instead of waiting the full 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  t.join();
  EXPECT_EQ(ctx.Err().message(), "boom");
  EXPECT_FALSE(Context::Background().WaitFor(1ms));
}

TEST(Context, Values) {
  static const int kKey = 0, kOther = 0;
  Context ctx = Context::Background().WithValue(&kKey, std::make_shared<const std::string>("span"));
  auto [child, cancel] = ctx.WithCancel();
  ASSERT_NE(child.Value<std::string>(&kKey), nullptr);
  EXPECT_EQ(*child.Value<std::string>(&kKey), "span");
  EXPECT_EQ(child.Value<std::string>(&kOther), nullptr);
}

TEST(Context, AfterCancelRunsOnceUnlessReleased) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  int kept = 0, dropped = 0;
  auto keep = ctx.AfterCancel([&] { ++kept; });
  auto drop = ctx.AfterCancel([&] { ++dropped; });
  // Move-assigning an empty registration releases the old one, which removes its callback.
  drop = Context::Registration();  // released before the cancel
  cancel();
  // The second cancel is a no-op, so kept stays at 1.
  cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto after = ctx.AfterCancel([&] { ++late; });
  EXPECT_EQ(late, 1) << "a done context runs the callback at once";
}

}  // namespace
}  // namespace base
