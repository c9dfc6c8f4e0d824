/*
 * Queues step numbers by folder: a list keeps the queues in serving order, and a map leads from a
 * folder to its queue, by list iterators that stay valid while other queues come and go. Taking
 * moves a queue's first index on instead of erasing numbers. A queue used up leaves both
 * containers at once, so an empty list means nothing waits. Nothing here locks, so calls must not
 * overlap.
 */
#include "driver/run/waiting_steps.h"

#include <algorithm>

namespace pagemigrate {

WaitingSteps::Folders::iterator WaitingSteps::queue_of(std::size_t folder, Folders::iterator where) {
  const auto found = by_folder_.find(folder);
  if (found != by_folder_.end()) return found->second;
  const auto queue = folders_.insert(where, Folder{folder, {}});
  by_folder_.emplace(folder, queue);
  return queue;
}

void WaitingSteps::drop_if_empty(Folders::iterator queue) {
  if (queue->first < queue->numbers.size()) return;
  by_folder_.erase(queue->folder);
  folders_.erase(queue);
}

void WaitingSteps::add(std::uint64_t number, std::size_t folder) {
  queue_of(folder, folders_.end())->numbers.push_back(number);
  ++size_;
}

void WaitingSteps::put_back(std::uint64_t number, std::size_t folder) {
  Folder& queue = *queue_of(folder, folders_.begin());
  // What comes back was taken from the front, so there is room there.
  if (queue.first > 0) {
    queue.numbers[--queue.first] = number;
  } else {
    // The folder's old queue was dropped with its last number, so this one starts at 0 with no
    // used slot before it.
    queue.numbers.insert(queue.numbers.begin(), number);
  }
  ++size_;
}

std::size_t WaitingSteps::take(const std::vector<std::size_t>& busy, std::size_t longest,
                               std::vector<std::uint64_t>& taken) {
  taken.clear();
  if (folders_.empty()) return 0;
  // Among the first busy.size() + 1 folders one has nobody in it, if there
  // are that many, so no more are looked at.
  auto queue = folders_.begin();
  auto fewest = busy.size() + 1;
  std::size_t looked_at = 0;
  for (auto folder = folders_.begin(); folder != folders_.end() && looked_at <= busy.size() && fewest > 0;
       ++folder, ++looked_at) {
    const auto workers = static_cast<std::size_t>(std::count(busy.begin(), busy.end(), folder->folder));
    // With busy {A, A, B} and queues A, B, C, fewest goes 4, 2, 1, 0 and C is taken; a tie keeps
    // the earlier queue.
    if (workers < fewest) {
      fewest = workers;
      queue = folder;
    }
  }
  const auto from = queue->numbers.begin() + static_cast<std::ptrdiff_t>(queue->first);
  const std::size_t count = std::min(longest, queue->numbers.size() - queue->first);
  taken.assign(from, from + static_cast<std::ptrdiff_t>(count));
  queue->first += count;
  size_ -= count;
  // Copied first, as the drop may erase the queue.
  const std::size_t folder = queue->folder;
  drop_if_empty(queue);
  return folder;
}

void WaitingSteps::remove_first(std::size_t folder) {
  const auto found = by_folder_.find(folder);
  if (found == by_folder_.end()) return;
  ++found->second->first;
  --size_;
  drop_if_empty(found->second);
}

void WaitingSteps::clear() {
  folders_.clear();
  by_folder_.clear();
  size_ = 0;
}

}  // namespace pagemigrate
