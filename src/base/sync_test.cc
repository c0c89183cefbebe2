/*
 * Tests the queue, task group and rate limiter across threads, using short sleeps so a waiter is
 * blocked before the other thread acts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/queue.h"
#include "base/ratelimit.h"
#include "base/taskgroup.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, BlocksWhenFullAndDrainsAfterClose) {
  BoundedQueue<int> q(2);
  auto ctx = Context::Background();
  EXPECT_TRUE(q.Push(1, ctx));
  EXPECT_TRUE(q.Push(2, ctx));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    pushed = q.Push(3, ctx);
    q.Close();
  });
  // Gives the producer time to reach the full-queue wait; popping 1 then frees a slot, so Push(3)
  // succeeds and Close follows.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(pushed) << "a full queue holds the producer back";
  EXPECT_EQ(q.Pop(ctx), 1);
  producer.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(q.Pop(ctx), 2);
  EXPECT_EQ(q.Pop(ctx), 3);
  // Closed and drained, so Pop returns nothing instead of waiting.
  EXPECT_EQ(q.Pop(ctx), std::nullopt);
  EXPECT_FALSE(q.Push(4, ctx)) << "closed";
}

TEST(BoundedQueue, CancelEndsWaits) {
  BoundedQueue<int> q(1);
  auto [ctx, cancel] = Context::Background().WithCancel();
  ASSERT_TRUE(q.Push(1, ctx));
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  // Capacity 1 is already used, so this Push blocks until the other thread cancels after 20 ms.
  EXPECT_FALSE(q.Push(2, ctx));
  t.join();
  BoundedQueue<int> empty(1);
  // The context is already cancelled, so Pop on an empty queue returns at once.
  EXPECT_EQ(empty.Pop(ctx), std::nullopt);
}

TEST(TaskGroup, FirstErrorCancelsTheOthers) {
  TaskGroup group(Context::Background());
  std::atomic<int> stopped{0};
  for (int i = 0; i < 4; ++i) {
    group.Go([&] {
      group.context().WaitFor(10s);
      ++stopped;
      return Error("canceled later");
    });
  }
  // Fails after 10 ms; its error cancels the group context, which cuts the four 10 s waits short.
  group.Go([] {
    std::this_thread::sleep_for(10ms);
    return Error("first");
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(group.Wait().message(), "first");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(stopped, 4);
  EXPECT_TRUE(group.context().Done());
}

TEST(TaskGroup, NoErrorStillCancelsOnWait) {
  TaskGroup group(Context::Background());
  group.Go([] { return Error(); });
  EXPECT_FALSE(group.Wait());
  EXPECT_TRUE(group.context().Done());
}

TEST(RateLimiter, FirstTokenFreeThenSpaced) {
  // Burst 1 lets one token out at once; four threads share 20 reservations spaced 10 ms apart.
  RateLimiter limiter(100, 1);
  auto ctx = Context::Background();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) EXPECT_FALSE(limiter.Wait(ctx));
    });
  }
  for (auto& t : threads) t.join();
  // 20 tokens: the first free, 19 more at 10 ms each.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 185ms);
}

TEST(RateLimiter, CancelEndsWait) {
  // At 0.001 tokens a second the second Wait would reserve a 1000 s sleep, so only cancellation
  // ends it.
  RateLimiter limiter(0.001, 1);
  auto [ctx, cancel] = Context::Background().WithCancel();
  EXPECT_FALSE(limiter.Wait(ctx));
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  EXPECT_EQ(limiter.Wait(ctx).message(), "context canceled");
  t.join();
}

}  // namespace
}  // namespace base
