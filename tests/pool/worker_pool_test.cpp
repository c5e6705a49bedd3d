/*
 * Checks how work is cut into ranges of rows and shared among threads, from the plain arithmetic
 * up to the running pool. dispatch() calls its function once per worker index and returns when
 * those calls are done, so the tests can then read what the workers wrote. The row functions cut a
 * height into chunks, blocks or shrinking pieces, which the caller helps to work off. Calls from
 * inside pool work, or on a pool without workers, run on the calling thread. The fault tests check
 * that a failure in a worker is reported on the dispatching thread afterwards.
 */
#include "filter/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "filter/multi_thread_func.h"
#include "platform/cpu.h"
#include "platform/guard.h"

namespace zenfir {
namespace {

TEST(RowBand, FloorDivisionBands) {
  struct Case {
    int rows, count;
    std::vector<RowBand> bands;
  };
  // Band k runs from rows * k / count to rows * (k + 1) / count, both rounded down. For 10 rows in
  // 4 bands, band 1 runs from 10 / 4 = 2 to 20 / 4 = 5. Neighbours share an edge, so no row is
  // lost or doubled, and with fewer rows than bands some bands are empty.
  const Case cases[] = {
      {10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
      {3, 4, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
      {32, 1, {{0, 32}}},
      {0, 3, {{0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    for (int k = 0; k < c.count; ++k) {
      RowBand b = row_band(c.rows, k, c.count);
      EXPECT_EQ(b.begin, c.bands[k].begin) << c.rows << "/" << c.count << " band " << k;
      EXPECT_EQ(b.end, c.bands[k].end) << c.rows << "/" << c.count << " band " << k;
    }
  }
  // rows * (index + 1) exceeds 32 bits here.
  RowBand last = row_band(2'000'000'000, 63, 64);
  // 2,000,000,000 * 63 is 126,000,000,000, and a 64th of that is 1,968,750,000.
  EXPECT_EQ(last.begin, 1'968'750'000);
  EXPECT_EQ(last.end, 2'000'000'000);
}

TEST(WorkerCount, SettingIsClampedAndZeroMeansProcessors) {
  struct Case {
    int setting, processors, expected;
  };
  // Zero or less takes the number of processors; the result is then held between 1 and 64. A
  // setting above the number of processors is kept, so 2 on one processor stays 2.
  const Case cases[] = {{100, 4, 64}, {-3, 4, 4}, {0, 4, 4},  {1, 4, 1},   {2, 1, 2},
                        {0, 0, 1},    {0, 200, 64}, {64, 8, 64}, {65, 8, 64}};
  for (const Case& c : cases)
    EXPECT_EQ(resolve_worker_count(c.setting, c.processors), c.expected) << c.setting << " on " << c.processors;
}

TEST(WorkerCount, OptionsFromTheSettings) {
  // The arguments are the thread setting, the binding switch, the guard switch and the number of
  // processors. A switch counts as on for a value other than 0, as the 5 below shows.
  const WorkerPoolOptions defaults = worker_pool_options(0, 0, 1, 4);
  EXPECT_EQ(defaults.threads, 4);
  EXPECT_FALSE(defaults.bind_to_cpus);
  EXPECT_TRUE(defaults.guarded);
  const WorkerPoolOptions other = worker_pool_options(100, 5, 0, 4);
  EXPECT_EQ(other.threads, 64);
  EXPECT_TRUE(other.bind_to_cpus);
  EXPECT_FALSE(other.guarded);
  WorkerPool pool;
  pool.start(worker_pool_options(1, 0, 1, 4));
  EXPECT_FALSE(pool.enabled());  // "multithread" = 1: no threads
}

TEST(WorkerCpus, AscendingAndWrapping) {
  struct Case {
    std::vector<int> allowed;
    int threads;
    std::vector<int> expected;
  };
  // The processors are sorted first and then handed out in turn, starting again when they run out.
  // With an empty list there is nothing to bind to and the plan is empty.
  const Case cases[] = {
      {{1, 3}, 3, {1, 3, 1}},                 // mask 0b1010
      {{0, 1, 2, 3}, 4, {0, 1, 2, 3}},
      {{40, 0, 33}, 5, {0, 33, 40, 0, 33}},  // beyond 32 processors
      {{}, 3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_worker_cpus(c.allowed, c.threads), c.expected);
}

TEST(WorkerPool, ZeroMeansOnePerProcessor) {
  WorkerPool pool;
  pool.start({.threads = 0});
  EXPECT_EQ(pool.thread_count(), resolve_worker_count(0, processor_count()));
  // On a machine with one processor the count resolves to 1, and a pool of one has no workers.
  EXPECT_EQ(pool.enabled(), processor_count() >= 2);
}

TEST(WorkerPool, SingleThreadRunsOnCaller) {
  {
    const int threads = 1;
    WorkerPool pool;
    pool.start({.threads = threads});
    EXPECT_FALSE(pool.enabled());
    EXPECT_EQ(pool.thread_count(), 1);
    std::vector<std::pair<int, int>> calls;
    const auto caller = std::this_thread::get_id();
    pool.dispatch([&](int i, int n) {
      // Since the work runs on the caller, the vector below needs no lock.
      EXPECT_EQ(std::this_thread::get_id(), caller);
      calls.emplace_back(i, n);
    });
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 1}}));
  }
}

TEST(WorkerPool, EveryIndexOnceOnDistinctThreads) {
  WorkerPool pool;
  pool.start({.threads = 8});
  ASSERT_TRUE(pool.enabled());
  for (int round = 0; round < 200; ++round) {
    std::vector<int> seen(8, 0);
    std::vector<std::thread::id> ids(8);
    std::atomic<int> bad_count{0};
    pool.dispatch([&](int i, int n) {
      // Counted here and checked after the dispatch, because an ASSERT inside the function would
      // end only that call and not the test.
      if (n != 8) bad_count++;
      seen[i]++;  // per-index slots: visible to the dispatcher after it returns
      ids[i] = std::this_thread::get_id();
    });
    ASSERT_EQ(bad_count.load(), 0);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(seen[i], 1) << "round " << round << " index " << i;
    std::set<std::thread::id> distinct(ids.begin(), ids.end());
    // One thread per index: a worker that took two indexes would make this set smaller.
    ASSERT_EQ(distinct.size(), 8u);
    // dispatch() leaves the work to the workers, unlike the row functions, where the caller may
    // take part.
    ASSERT_EQ(distinct.count(std::this_thread::get_id()), 0u);
  }
}

TEST(WorkerPool, ForRowsCoversEveryRowExactlyOnce) {
  WorkerPool pool;
  pool.start({.threads = 7});
  // The sizes sit on both sides of the limit of 32 rows, and most do not divide evenly by 7.
  for (int rows : {1, 31, 32, 33, 100, 1080, 4097}) {
    std::vector<int> visits(rows, 0);
    std::atomic<int> calls{0};
    pool.for_rows(rows, [&](RowBand band) {
      calls++;
      // The bands do not overlap, so no two threads write the same element and plain ints are
      // enough.
      for (int r = band.begin; r < band.end; ++r) visits[r]++;
    });
    for (int r = 0; r < rows; ++r) ASSERT_EQ(visits[r], 1) << rows << " rows, row " << r;
    // Below 32 rows one call on the caller; from 32 on, a few chunks per worker.
    EXPECT_EQ(calls.load(), rows < kMinRowsToSplit ? 1 : std::min(rows, kChunksPerThread * 7)) << rows;
  }
}

// Blocks are whole (only the last may be shorter), each visited once, and small images or a
// pool without workers stay on the caller.
TEST(WorkerPool, ForRowBlocksHandsOutWholeBlocksOnce) {
  struct Case {
    int threads, rows, block_rows;
  };
  // 481 rows in blocks of 32 make 16 blocks, the last with a single row. 32 rows make one block,
  // which is not worth sharing, and a block size of 0 counts as 1.
  const Case cases[] = {{7, 480, 32}, {7, 481, 32}, {2, 1080, 32}, {8, 32, 32}, {8, 33, 32}, {4, 31, 8},
                        {1, 100, 16}, {4, 100, 1}, {4, 100, 0}, {4, 0, 32}, {15, 4097, 60}};
  for (const Case& c : cases) {
    WorkerPool pool;
    pool.start({.threads = c.threads});
    const int block = std::max(c.block_rows, 1);
    // Rounds up so that a short last block is counted; 0 rows give 0 blocks and so no call.
    const int blocks = (c.rows + block - 1) / block;
    std::vector<int> visits(static_cast<std::size_t>(c.rows), 0);
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> calls{0};
    pool.for_row_blocks(c.rows, c.block_rows, [&](RowBand band) {
      calls++;
      EXPECT_EQ(band.begin % block, 0) << c.rows << "/" << c.block_rows;
      EXPECT_EQ(band.end, std::min(c.rows, band.begin + block)) << c.rows << "/" << c.block_rows;
      for (int r = band.begin; r < band.end; ++r) visits[static_cast<std::size_t>(r)]++;
      // Taken after the row loop, so only the bookkeeping is serialised and the bands can still
      // overlap in time.
      std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
    });
    for (int r = 0; r < c.rows; ++r) ASSERT_EQ(visits[static_cast<std::size_t>(r)], 1) << c.rows << " rows, row " << r;
    EXPECT_EQ(calls.load(), blocks) << c.rows << "/" << c.block_rows;
    const bool on_caller = c.threads < 2 || c.rows < kMinRowsToSplit || blocks < 2;
    // With 0 rows the function is never called and the set stays empty, so that case is left out.
    if (on_caller && c.rows > 0) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()}) << c.rows << "/" << c.block_rows;
    } else if (!on_caller) {
      // Shared out: the caller and whichever workers were awake.
      EXPECT_LE(threads.size(), static_cast<std::size_t>(c.threads) + 1) << c.rows << "/" << c.block_rows;
    }
  }
}

// Pieces shrink from a share of the rows left down to min_rows; the cut depends on the rows,
// the minimum and the pool size only, never on which thread was quickest.
TEST(WorkerPool, ForRowPiecesShrinkTowardsTheEndAndCoverEveryRowOnce) {
  struct Case {
    int threads, rows, min_rows;
  };
  const Case cases[] = {{8, 720, 8}, {4, 1080, 8}, {2, 33, 8}, {15, 4097, 1}, {8, 31, 8}, {8, 40, 32}, {1, 500, 8}};
  for (const Case& c : cases) {
    WorkerPool pool;
    pool.start({.threads = c.threads});
    std::vector<RowBand> expected;
    // Too few rows for two pieces of the minimum size stay whole: 40 rows with a minimum of 32
    // fall short of 64.
    if (c.threads < 2 || c.rows < kMinRowsToSplit || c.rows < 2 * c.min_rows) {
      expected.push_back({0, c.rows});
    } else {
      for (int begin = 0; begin < c.rows;) {
        // Each piece takes the rows left divided by twice the number of threads, but not less than
        // the minimum. For 720 rows on 8 threads the first is 720 / 16 = 45 and the next 675 / 16
        // = 42. The last piece may be shorter than the minimum.
        const int end = std::min(c.rows, begin + std::max(c.min_rows, (c.rows - begin) / (2 * c.threads)));
        expected.push_back({begin, end});
        begin = end;
      }
    }
    // Repeated because the threads finish in a different order each time, while the cut must stay
    // the same.
    for (int round = 0; round < 20; ++round) {
      std::mutex m;
      std::vector<RowBand> pieces;
      pool.for_row_pieces(c.rows, c.min_rows, [&](RowBand band) {
        std::lock_guard lock(m);
        pieces.push_back(band);
      });
      // Pieces arrive in the order the threads took them, so they are sorted before the
      // comparison.
      std::sort(pieces.begin(), pieces.end(), [](RowBand a, RowBand b) { return a.begin < b.begin; });
      ASSERT_EQ(pieces.size(), expected.size()) << c.rows << " rows on " << c.threads;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(pieces[i].begin, expected[i].begin) << c.rows << " rows on " << c.threads << ", piece " << i;
        ASSERT_EQ(pieces[i].end, expected[i].end) << c.rows << " rows on " << c.threads << ", piece " << i;
      }
    }
  }
}

TEST(WorkerPool, ThirtyOneRowsStayOnCallerThirtyTwoSplit) {
  WorkerPool pool;
  pool.start({.threads = 4});
  const auto caller = std::this_thread::get_id();
  // Switching between the two sizes checks that work on the caller and shared work can follow each
  // other on one pool.
  for (int rows : {31, 32, 31, 32, 32, 32}) {
    std::mutex m;
    std::set<std::thread::id> threads;
    int calls = 0;
    pool.for_rows(rows, [&](RowBand) {
      std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
      ++calls;
    });
    if (rows == 31) {
      EXPECT_EQ(threads, std::set<std::thread::id>{caller});
      EXPECT_EQ(calls, 1);
    } else {
      EXPECT_EQ(calls, kChunksPerThread * 4);
      // Four workers and the caller.
      EXPECT_LE(threads.size(), 5u);
    }
  }
}

// Shared row work ends when its rows are done, whichever workers took part; a worker waking
// late must not touch work that has ended (its function and data are gone by then). Shared
// and every-worker dispatches alternate, tiny and back to back, so that workers are caught
// at every point of waking.
TEST(WorkerPool, SharedWorkIsDoneOnceAndNeverTouchedAfterItEnds) {
  WorkerPool pool;
  pool.start({.threads = 8});
  constexpr int kRounds = 4000;
  struct Round {
    std::atomic<bool> live{false};
    std::atomic<int> rows{0};
  };
  // Outlives the calls below, so a late worker would touch valid memory and be counted instead of
  // crashing the test.
  std::vector<Round> rounds(kRounds);
  std::atomic<int> touched_after_end{0};
  for (int i = 0; i < kRounds; ++i) {
    Round& round = rounds[static_cast<std::size_t>(i)];
    // From 32 to 128 rows, so no round is small enough to stay on the caller.
    const int rows = 32 + i % 97;
    round.live = true;
    if (i % 5 == 4) {
      std::vector<int> seen(8, 0);
      pool.dispatch([&](int index, int) { seen[static_cast<std::size_t>(index)]++; });
      ASSERT_EQ(seen, std::vector<int>(8, 1)) << "round " << i;
    } else if (i % 2 == 0) {
      // The pointer is captured by value and leads into rounds, not to a local of this loop pass.
      pool.for_rows(rows, [&, r = &round](RowBand band) {
        if (!r->live) touched_after_end++;
        r->rows += band.end - band.begin;
      });
      ASSERT_EQ(round.rows.load(), rows) << "round " << i;
    } else {
      pool.for_row_blocks(rows, 7, [&, r = &round](RowBand band) {
        if (!r->live) touched_after_end++;
        r->rows += band.end - band.begin;
      });
      ASSERT_EQ(round.rows.load(), rows) << "round " << i;
    }
    // Cleared as soon as the call has returned; a band that runs after this point is counted as a
    // late touch.
    round.live = false;
  }
  // Late workers of the last round would still show now.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(touched_after_end.load(), 0);
  for (int i = 0; i < kRounds; ++i) {
    // These rounds used dispatch() and never counted rows.
    if (i % 5 == 4) continue;
    // Checked again at the end, because a late worker could have added rows after the check in its
    // own round.
    EXPECT_EQ(rounds[static_cast<std::size_t>(i)].rows.load(), 32 + i % 97) << "round " << i;
  }
}

TEST(WorkerPool, NestedDispatchRunsInline) {
  WorkerPool pool;
  pool.start({.threads = 4});
  std::vector<std::vector<std::pair<int, int>>> inner(4);
  // Not a vector of bool: that packs its elements into shared bytes, and the workers' writes to
  // neighbouring elements would then be a data race.
  std::vector<int> same_thread(4, 0);
  pool.dispatch([&](int i, int) {
    const auto me = std::this_thread::get_id();
    EXPECT_TRUE(WorkerPool::on_worker_thread());
    // If this waited for the workers, it would wait for the very thread it runs on. It runs at
    // once instead, as index 0 of 1.
    pool.dispatch([&](int j, int m) {
      inner[i].emplace_back(j, m);
      same_thread[i] = std::this_thread::get_id() == me;
    });
    // A worker of this pool asking another pool also runs inline.
    worker_pool().dispatch([&](int j, int m) { inner[i].emplace_back(j + 10, m); });
  });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(inner[i], (std::vector<std::pair<int, int>>{{0, 1}, {10, 1}}));
    EXPECT_EQ(same_thread[i], 1);
  }
  // The mark belongs to the thread, and the dispatching thread never carries it here.
  EXPECT_FALSE(WorkerPool::on_worker_thread());
}

// Row work nested in row work (a conversion inside a filter's band) runs inline on whichever
// thread has the outer piece, the caller included.
TEST(WorkerPool, NestedRowWorkRunsInline) {
  WorkerPool pool;
  pool.start({.threads = 4});
  std::atomic<int> inner_rows{0};
  std::atomic<int> outer_rows{0};
  pool.for_rows(64, [&](RowBand outer) {
    outer_rows += outer.end - outer.begin;
    pool.for_rows(40, [&](RowBand inner) { inner_rows += inner.end - inner.begin; });
    pool.for_row_blocks(40, 8, [&](RowBand inner) { inner_rows += inner.end - inner.begin; });
  });
  EXPECT_EQ(outer_rows.load(), 64);
  // An outer call adds 40 rows from each of the two nested calls, hence 80, and there are as many
  // outer calls as chunks. This holds as long as the 64 outer rows are enough to fill those
  // chunks.
  EXPECT_EQ(inner_rows.load(), kChunksPerThread * 4 * 80);  // one chunk per outer call
  // The caller may have worked on outer pieces itself, and no mark may remain on it afterwards.
  EXPECT_FALSE(WorkerPool::on_worker_thread());
}

TEST(WorkerPool, StopStartCycles) {
  WorkerPool pool;
  for (int cycle = 0; cycle < 40; ++cycle) {
    // Runs through 1 to 9 threads, so the pool also changes between having workers and having
    // none.
    const int threads = 1 + cycle % 9;
    pool.start({.threads = threads, .bind_to_cpus = cycle % 2 == 1});
    std::atomic<int> sum{0};
    pool.dispatch([&](int i, int n) { sum += i + 1; });
    const int n = pool.thread_count();
    // Adding index + 1 gives 1 + 2 + ... + n, for example 10 for 4 threads, so a skipped index
    // changes the sum.
    ASSERT_EQ(sum.load(), n * (n + 1) / 2) << "cycle " << cycle;
    if (cycle % 3 == 0) pool.stop();  // otherwise the next start stops it
  }
  pool.stop();
  pool.stop();  // stopping a stopped pool is harmless
  EXPECT_FALSE(pool.enabled());
  std::vector<std::pair<int, int>> calls;
  // A stopped pool still does the work, on the calling thread.
  pool.dispatch([&](int i, int n) { calls.emplace_back(i, n); });
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(WorkerPool, BindsWorkersInAffinityOrder) {
  const std::vector<int> allowed = affinity_cpus();
  WorkerPool pool;
  pool.start({.threads = 3, .bind_to_cpus = true});
  // The plan is made from the processors this process may use, read before the pool starts.
  EXPECT_EQ(pool.bound_cpus(), plan_worker_cpus(allowed, 3));
  pool.start({.threads = 3, .bind_to_cpus = false});
  // -1 stands for a worker that is not bound; restarting must not keep the earlier binding.
  EXPECT_EQ(pool.bound_cpus(), (std::vector<int>{-1, -1, -1}));
}

TEST(WorkerPool, DispatchesFromSeveralThreadsAreSerialised) {
  WorkerPool pool;
  pool.start({.threads = 4});
  std::atomic<int> inside{0};
  std::atomic<int> overlap{0};
  std::atomic<int> total{0};
  auto client = [&] {
    for (int k = 0; k < 200; ++k) {
      pool.dispatch([&](int i, int n) {
        // Index 0 occurs once per dispatch, so two of them inside at the same time mean that two
        // dispatches overlapped.
        if (i == 0 && inside.fetch_add(1) != 0) overlap++;
        total++;
        if (i == 0) inside.fetch_sub(1);
      });
    }
  };
  std::thread a(client), b(client);
  a.join();
  b.join();
  // Two clients, 200 dispatches each, four indexes per dispatch: 1600 calls.
  EXPECT_EQ(total.load(), 2 * 200 * 4);
  EXPECT_EQ(overlap.load(), 0);
}

// --- faults inside a worker ---

class PoolFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guard_set_main_thread();
    set_fault_report_hook([this](const std::string& text) {
      reports.push_back(text);
      reported_on = std::this_thread::get_id();
      return true;  // continue
    });
  }
  // The hook holds a pointer to this fixture, so it must be cleared before the fixture is
  // destroyed.
  void TearDown() override { set_fault_report_hook({}); }
  // Needs no lock, because the reports are delivered on the dispatching thread once the workers
  // are done.
  std::vector<std::string> reports;
  std::thread::id reported_on;
};

void fault_in_band(int index, int count, void* param1, void* param2) {
  // One flag per index, so the test can see which bands reached their end.
  auto* done = static_cast<std::atomic<int>*>(param1);
  const int faulty = *static_cast<int*>(param2);
  if (index == faulty) {
    // An address in the never-mapped first page: a real fault, not a null dereference the
    // compiler may reason about.
    volatile std::uintptr_t address = 64;
    *reinterpret_cast<volatile int*>(address) = 1;
  }
  // Reached only when the band did not fault.
  done[index] = 1;
}

TEST_F(PoolFaultTest, FaultInWorkerIsReportedAfterTheDispatch) {
  WorkerPool pool;
  pool.start({.threads = 4, .guarded = true});
  std::atomic<int> done[4] = {};
  int faulty = 2;
  // The call still returns ZF_TRUE; the fault shows in the report and not in the result.
  EXPECT_EQ(exec_multi_thread_func(pool, &fault_in_band, done, &faulty), ZF_TRUE);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reported_on, std::this_thread::get_id());
  EXPECT_NE(reports[0].find("FILTER::exec_multi_thread_func()"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("MULTI_THREAD_FUNC"), std::string::npos);
  EXPECT_EQ(done[0], 1);
  EXPECT_EQ(done[1], 1);
  EXPECT_EQ(done[2], 0);  // the rest of the faulty band is abandoned
  EXPECT_EQ(done[3], 1);
  // The worker carries on with the next dispatch.
  for (auto& d : done) d = 0;
  // No index equals -1, so this run has no fault and must add no report.
  faulty = -1;
  exec_multi_thread_func(pool, &fault_in_band, done, &faulty);
  EXPECT_EQ(reports.size(), 1u);
  for (auto& d : done) EXPECT_EQ(d, 1);
}

TEST_F(PoolFaultTest, ExceptionInWorkerIsReported) {
  WorkerPool pool;
  pool.start({.threads = 3, .guarded = true});
  std::atomic<int> finished{0};
  pool.dispatch([&](int i, int) {
    // An exception takes the same way as a fault: it is held back in the worker and reported after
    // the dispatch, while the other two bands finish.
    if (i == 1) throw std::runtime_error("band failed");
    finished++;
  });
  EXPECT_EQ(finished.load(), 2);
  ASSERT_EQ(reports.size(), 1u);
  // The report carries the text of the exception.
  EXPECT_NE(reports[0].find("band failed"), std::string::npos) << reports[0];
}

void record_params(int index, int count, void* param1, void* param2) {
  auto* slots = static_cast<std::vector<std::pair<void*, int>>*>(param1);
  (*slots)[static_cast<std::size_t>(index)] = {param2, count};
}

TEST(MultiThreadFunc, PassesParametersThrough) {
  WorkerPool pool;
  pool.start({.threads = 5});
  std::vector<std::pair<void*, int>> slots(5);
  int marker = 0;
  EXPECT_EQ(exec_multi_thread_func(pool, &record_params, &slots, &marker), ZF_TRUE);
  // Each index gets the same second pointer and the full count of 5.
  for (const auto& s : slots) EXPECT_EQ(s, (std::pair<void*, int>{&marker, 5}));
  // A null function is refused with ZF_FALSE and not called.
  EXPECT_EQ(exec_multi_thread_func(pool, nullptr, nullptr, nullptr), ZF_FALSE);
}

}  // namespace
}  // namespace zenfir
