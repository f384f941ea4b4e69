// Objects dropped under the engine lock are freed by the same thread once it
// lets go of its last hold, and at once when it holds no lock.

#include "sip/transport/engine_graveyard.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "config/run_mutex.h"

namespace vantrel {
namespace {

thread_local int freed_here = 0;

struct counted {
  counted() = default;
  counted(counted&& other) noexcept : live(other.live) { other.live = false; }
  ~counted() {
    if (live) freed_here++;
  }
  bool live = true;
};

TEST(engine_graveyard, freed_after_the_last_release_on_the_same_thread) {
  freed_here = 0;
  srv_run_mutex.lock("test", 1);
  srv_run_mutex.lock("test", 2);
  bury_after_engine_lock(counted());
  std::map<int, counted> table;
  table[1];
  table[2];
  bury_after_engine_lock(table.extract(1));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(engine_graves_waiting(), 2);
  srv_run_mutex.unlock("test", 3);
  EXPECT_EQ(freed_here, 0);  // still held once
  // Another thread's graveyard is its own.
  std::thread([] {
    EXPECT_EQ(engine_graves_waiting(), 0);
  }).join();
  srv_run_mutex.unlock("test", 4);
  EXPECT_EQ(freed_here, 2);
  EXPECT_EQ(engine_graves_waiting(), 0);
}

TEST(engine_graveyard, freed_at_once_without_the_lock) {
  freed_here = 0;
  bury_after_engine_lock(counted());
  EXPECT_EQ(freed_here, 1);
  EXPECT_EQ(engine_graves_waiting(), 0);
  // Nor in start-up mode, where the lock is not taken at all.
  single_threaded = 1;
  srv_run_mutex.lock("test", 5);
  bury_after_engine_lock(std::make_unique<counted>());
  srv_run_mutex.unlock("test", 6);
  single_threaded = 0;
  EXPECT_EQ(freed_here, 2);
}

}  // namespace
}  // namespace vantrel
