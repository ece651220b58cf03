// The thread setting read from the environment, and when the threads are made to sleep as they wait.
#include "sim/parallel/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using permsim::thread_setting;

// Each row goes through the overload that takes its texts as arguments, so the result depends
// neither on the environment nor on the processors of the machine running the test.
TEST(ThreadSetting, FromTheEnvironmentsText) {
  struct Case {
    const char* text;  // OMP_NUM_THREADS, null when unset
    int processors;
    int threads;
    bool warns;
  };
  // "99999999999" still fits the 64-bit parse and is cut to the 15 processors; the 23-digit text
  // overflows it (ERANGE) and ends at the same count. ",4" has an empty first entry, so it warns
  // and takes the default of 4; "0" on 3 processors warns and takes 3.
  const Case cases[] = {
      {nullptr, 15, 4, false},       {nullptr, 2, 2, false},        {nullptr, 1, 1, false},
      {"", 15, 4, false},            {"1", 15, 1, false},           {"8", 15, 8, false},
      {"15", 15, 15, false},         {"16", 15, 15, false},         {"99999999999", 15, 15, false},
      {"99999999999999999999999", 15, 15, false},                   {"4,2", 15, 4, false},
      {" 3 ", 15, 3, false},         {"0", 15, 4, true},            {"-1", 15, 4, true},
      {"abc", 15, 4, true},          {"2abc", 15, 4, true},         {"0", 3, 3, true},
      {",4", 15, 4, true},
  };
  for (const Case& c : cases) {
    const permsim::ThreadSetting s = thread_setting(c.text, nullptr, c.processors);
#ifdef _OPENMP
    EXPECT_EQ(s.threads, c.threads) << (c.text ? c.text : "unset") << " on " << c.processors;
    EXPECT_EQ(!s.warning.empty(), c.warns) << (c.text ? c.text : "unset") << ": " << s.warning;
#else
    // Without OpenMP the thread text is not even parsed, so no row can warn and the expected
    // columns do not apply.
    EXPECT_EQ(s.threads, 1);
#endif
  }
}

TEST(ThreadSetting, TheThresholdOfBlocks) {
  EXPECT_EQ(thread_setting(nullptr, nullptr, 4).min_blocks, permsim::kParallelMinBlocks);
  // Zero is a valid threshold: no block count is below it, so even the smallest grid gets the full
  // thread count.
  EXPECT_EQ(thread_setting(nullptr, "0", 4).min_blocks, 0);
  EXPECT_EQ(thread_setting(nullptr, "12", 4).min_blocks, 12);
  EXPECT_EQ(thread_setting(nullptr, "x", 4).min_blocks, permsim::kParallelMinBlocks);
  // Unlike a bad thread count, a negative or unreadable threshold falls back to the default
  // without a warning.
  EXPECT_EQ(thread_setting(nullptr, "-5", 4).min_blocks, permsim::kParallelMinBlocks);
}

TEST(ThreadSetting, NeverMoreThanTheProcessorsTheProcessMayUse) {
  const int n = permsim::usable_processors();
  EXPECT_GE(n, 1);
  EXPECT_LE(thread_setting("99999999999", nullptr, n).threads, n);
}

TEST(ThreadWaiting, PassiveUnlessTheUserChoseOrOneThreadRuns) {
  EXPECT_TRUE(permsim::wants_passive_wait(nullptr, nullptr, 4));
  // An empty variable counts as unset, as it does in thread_setting.
  EXPECT_TRUE(permsim::wants_passive_wait("", "", 2));
  EXPECT_FALSE(permsim::wants_passive_wait("active", nullptr, 4));
  EXPECT_FALSE(permsim::wants_passive_wait("passive", nullptr, 4));
  EXPECT_FALSE(permsim::wants_passive_wait(nullptr, "10000", 4));
  EXPECT_FALSE(permsim::wants_passive_wait(nullptr, nullptr, 1));
  // A grid below the threshold runs on one thread: no waiting to settle. Unknown (-1): settle it.
  EXPECT_FALSE(permsim::wants_passive_wait(nullptr, nullptr, 4, 100, 2000));
  // The threshold itself already counts as a large grid: 2000 < 2000 is false, matching the >= in
  // block_threads.
  EXPECT_TRUE(permsim::wants_passive_wait(nullptr, nullptr, 4, 2000, 2000));
  EXPECT_TRUE(permsim::wants_passive_wait(nullptr, nullptr, 4, -1, 2000));
  EXPECT_TRUE(permsim::wants_passive_wait(nullptr, nullptr, 4, 100, 0));
}

// The pieces' turns pass in order however long a thread waits for its turn (long enough to sleep).
TEST(ThreadWaiting, TurnsPassInPieceOrder) {
  std::atomic<int> turn{0};
  // Needs no lock: the release store in end_turn and the acquire load in wait_turn order each
  // push_back before the next.
  std::vector<int> order;
  std::vector<std::thread> threads;
  // Started last piece first, so that start order alone would tend to give the reverse of the
  // expected order.
  for (int part = 3; part >= 0; --part)
    threads.emplace_back([&, part] {
      permsim::wait_turn(turn, part);
      order.push_back(part);
      // Holds the turn for 5 ms, so threads already waiting run past their 200 spins and block in
      // turn.wait, which makes the notify in end_turn necessary.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      permsim::end_turn(turn, part);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
