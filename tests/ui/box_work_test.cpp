// The thread a box follows by its news: told once until the news is taken, silent once
// cancelled, a failure thrown handed over on its thread, and the thread waited for.
#include "ui/box_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace veridune::ui {
namespace {

TEST(BoxWorkTest, TellsOnceUntilTheNewsIsTakenAndNothingOnceCancelled) {
  std::atomic<int> told{0};
  std::promise<void> go_on;
  std::shared_future<void> taken = go_on.get_future().share();
  std::promise<void> done;
  BoxWork* work_seen = nullptr;
  std::promise<BoxWork*> started;
  std::shared_future<BoxWork*> work = started.get_future().share();
  {
    BoxWork box_work([&] { ++told; },
                     [&] {
                       BoxWork& self = *work.get();
                       self.Tell();
                       self.Tell();  // the first is not taken yet
                       taken.wait();
                       self.Tell();
                       self.Cancel();
                       self.Tell();
                       done.set_value();
                     },
                     [](const std::exception&) { ADD_FAILURE() << "no failure thrown"; });
    work_seen = &box_work;
    started.set_value(work_seen);
    while (told == 0) std::this_thread::yield();
    EXPECT_EQ(told, 1);
    box_work.Taken();
    go_on.set_value();
    done.get_future().wait();
    EXPECT_TRUE(box_work.cancelled());
    EXPECT_TRUE(box_work.cancel_flag());
  }
  EXPECT_EQ(told, 2);
}

TEST(BoxWorkTest, AFailureThrownIsHandedOverAndTheDestructorWaitsAndCancels) {
  std::string failure;
  std::atomic<bool> saw_cancel{false};
  {
    BoxWork failing([] {}, [] { throw std::runtime_error("out of memory"); },
                    [&](const std::exception& thrown) { failure = thrown.what(); });
  }
  EXPECT_EQ(failure, "out of memory");
  {
    std::promise<const std::atomic<bool>*> flag;
    std::shared_future<const std::atomic<bool>*> seen = flag.get_future().share();
    BoxWork waiting([] {},
                    [&] {
                      while (!*seen.get()) std::this_thread::yield();
                      saw_cancel = true;
                    },
                    [](const std::exception&) {});
    flag.set_value(&waiting.cancel_flag());
  }  // cancels, then waits for the work to see it
  EXPECT_TRUE(saw_cancel);
}

}  // namespace
}  // namespace veridune::ui
