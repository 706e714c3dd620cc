#include "ui/box_work.h"

#include <utility>

namespace veridune::ui {

BoxWork::BoxWork(std::function<void()> on_news, std::function<void()> run,
                 std::function<void(const std::exception&)> failed)
    : on_news_(std::move(on_news)), thread_([run = std::move(run), failed = std::move(failed)] {
        try {
          run();
        } catch (const std::exception& failure) {
          failed(failure);
        }
      }) {}

BoxWork::~BoxWork() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void BoxWork::Tell() {
  if (cancelled_) return;
  if (!news_pending_.exchange(true)) on_news_();
}

}  // namespace veridune::ui
