#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace pagemigrate {

/// The steps of the parallel run's window that wait for a worker, by the
/// folder they write in, so that a worker finds work in a folder where no
/// other worker writes without looking through the window. Steps are known
/// by their number in walk order; each folder's are kept in that order.
class WaitingSteps {
 public:
  /// A step that waits from now on; numbers given for one folder grow.
  void add(std::uint64_t number, std::size_t folder);
  /// Steps taken and not done, back at the front of their folder, and their
  /// folder first, so that they are taken again first: last first.
  void put_back(std::uint64_t number, std::size_t folder);
  /// Takes up to longest steps of one folder, the earliest of it: of the
  /// folder where the fewest workers write (busy holds a folder once for
  /// each), the first given work of those. Answers the folder; nothing is
  /// taken when nothing waits.
  std::size_t take(const std::vector<std::size_t>& busy, std::size_t longest, std::vector<std::uint64_t>& taken);
  /// The earliest step of this folder is no longer waiting: another took it.
  void remove_first(std::size_t folder);
  void clear();
  bool empty() const { return folders_.empty(); }
  std::size_t size() const { return size_; }

 private:
  // The numbers from first on wait; a folder's entry goes once none does.
  struct Folder {
    std::size_t folder = 0;
    std::vector<std::uint64_t> numbers;
    std::size_t first = 0;
  };
  using Folders = std::list<Folder>;

  // A folder without waiting steps goes where.
  Folders::iterator queue_of(std::size_t folder, Folders::iterator where);
  void drop_if_empty(Folders::iterator queue);

  // Only folders with steps waiting, in the order they were given work.
  Folders folders_;
  std::unordered_map<std::size_t, Folders::iterator> by_folder_;
  std::size_t size_ = 0;
};

}  // namespace pagemigrate
