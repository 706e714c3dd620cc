// What the properties box's reading and the list file's export share: work on a thread of its
// own that a box follows by its news. The work tells (Tell) when there is news and the news
// before it has been taken; the box's thread then takes what is known (and calls Taken first).
// A cancel makes the work's reads fail at their next block (the flag given as a stop) and
// silences it.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace veridune::ui {

class BoxWork {
 public:
  // Starts run on a thread of its own at once; an exception it throws is handed to failed on
  // that thread. on_news runs on the work's thread: it must only tell the box. Whatever run
  // uses must be made before this, and outlive it: the owner's last member.
  BoxWork(std::function<void()> on_news, std::function<void()> run,
          std::function<void(const std::exception&)> failed);
  // Cancels and waits for the thread.
  ~BoxWork();
  BoxWork(const BoxWork&) = delete;
  BoxWork& operator=(const BoxWork&) = delete;

  void Cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  // Raised by Cancel: what the work's reads stop at (BoundFileOptions::stop).
  const std::atomic<bool>& cancel_flag() const { return cancelled_; }

  // On the work's thread: tells the box, unless the news told before is untaken or the work
  // was cancelled.
  void Tell();
  // On the box's thread, before it reads what is known: news that comes while it reads is
  // told again.
  void Taken() { news_pending_ = false; }

 private:
  const std::function<void()> on_news_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> news_pending_{false};
  std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace veridune::ui
