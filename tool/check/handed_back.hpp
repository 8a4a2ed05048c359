// What other threads leave to one thread to let go of on its own: a
// worker's descriptors, which only its own table can close, and the
// directories of the walk whose memory it took, which it frees itself so
// that the allocator's chunks go back where they came from without another
// thread taking their arena's lock.  Given in batches, looked at without a
// lock until there is something.
#pragma once

#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

namespace volinfo_tool {

template <typename T>
class handed_back {
 public:
  void give(T item) {
    const std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
    any_.store(true, std::memory_order_release);
  }
  void give(std::vector<T> &items) {
    if (items.empty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) {
      items_.swap(items);
    } else {
      items_.insert(items_.end(), std::make_move_iterator(items.begin()),
                    std::make_move_iterator(items.end()));
    }
    items.clear();
    any_.store(true, std::memory_order_release);
  }

  bool any() const { return any_.load(std::memory_order_acquire); }

  // All that was given since the last call.
  std::vector<T> take() {
    std::vector<T> taken;
    if (!any()) return taken;
    const std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(items_);
    any_.store(false, std::memory_order_relaxed);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<T> items_;
  std::atomic<bool> any_{false};
};

}  // namespace volinfo_tool
