// A directory of check's walk, from the moment its parent lists it until
// it and everything below it are reported, and the order of a walk on one
// thread that the reporter keeps.
//
// The worker that reads a directory opens, reads and checks each of its
// subdirectories in turn; one that has subdirectories of its own, or is a
// volume to examine, becomes a node and waits, with its descriptor, for a
// worker to do the same for it.  One with neither those nor anything to
// report (most of a tree: its leaves) is let go of at once and only
// counted, so that on the way of most directories nothing is allocated
// and no lock is taken.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "check/volume_checker.hpp"

namespace volinfo_tool {

// What the walk found at one place: a volume examined, or a place it could
// not look at.
struct walk_event {
  std::unique_ptr<examined_volume> volume;
  unseen_place place;
};

struct walk_node {
  // Set before any other thread sees it, and kept.
  walk_node *parent = nullptr;
  unsigned owner = 0;   // the worker that took its memory, and frees it
  std::size_t top = 0;  // the PATH it lies below
  // Its place in the order of a walk on one thread: its index among its
  // parent's subdirectories (a PATH's: its number), at its depth.
  std::uint32_t index = 0;
  std::uint32_t depth = 0;
  std::string given;  // a PATH as given; empty below one
  std::string name;   // its name in its parent
  std::string path;   // its full name, ending in "/", once opened
  // Directories read and let go of just before it among its parent's
  // subdirectories, with nothing to report: they count for the progress.
  std::uint32_t quiet_before = 0;

  // The worker's that holds it, and no one else's meanwhile.
  bool explored = false;  // opened and read
  bool marked = false;    // it holds the marker: a volume to examine
  bool examined = false;  // as a volume, when it is one
  // The names of its subdirectories, to open in this order, each ended by
  // a NUL: a directory waiting with thousands costs their bytes alone.
  std::string subdirectories;
  // Its subdirectories are read a piece at a time: where the next piece
  // begins in subdirectories, and the index of its first.
  std::size_t next_name = 0;
  std::uint32_t next_index = 0;
  // Pieces of it are handed on, and more will follow.  Read in the order
  // of the queue it waits in, and changed only while it is held.
  bool partial = false;
  bool counted_closed = false;  // it is one of its parent's keepers
  dev_t device = 0;             // of dir, once closed for the budget
  ino_t inode = 0;
  // Its own events, until it is listed, and those that come after its
  // children, until it is done.
  std::vector<walk_event> events;
  std::vector<walk_event> end_events;

  // Guards what follows, which the reporter, or a worker opening a
  // directory below it anew, reads while another worker holds it.
  std::mutex lock;
  // While it waits, and while a worker reads its subdirectories: a
  // descriptor of the table TABLE.
  int dir = -1;
  unsigned table = 0;
  bool kept = false;    // done, it keeps its descriptor for those closed
  bool listed = false;  // its own events are known
  bool done = false;    // its children are known, and what became of the rest
  // Those handed on and not yet reported, from next_child on: the reporter
  // is in that one, if any.
  std::vector<std::unique_ptr<walk_node>> children;
  // Directories read and let go of after the last it handed on so far.
  std::size_t quiet_after = 0;

  // The reporter's alone.
  std::size_t next_child = 0;
  bool reported = false;  // its own events

  // What keeps its descriptor: one until its last piece is handed on, and
  // one for each subdirectory that waits with its own closed, to be opened
  // again from it.  Whoever takes the last one closes it.
  std::atomic<std::size_t> keepers{1};
  // Its place among the descriptors held and idle that the budget may
  // close, under the lock of the list it is in.
  walk_node *idle_before = nullptr;
  walk_node *idle_after = nullptr;
  bool idle = false;
};

// Whether A comes before B in the order of a walk on one thread: an
// ancestor before what lies below it (but one whose next piece waits after
// what it handed on before), else as their ancestors' indexes where their
// paths part.  Both wait in one queue, under its lock.
inline bool earlier(const walk_node *a, const walk_node *b) {
  if (a == b) return false;
  while (a->depth > b->depth) {
    a = a->parent;
    if (a == b) return b->partial;  // B lies above A
  }
  while (b->depth > a->depth) {
    b = b->parent;
    if (a == b) return !a->partial;  // A lies above B
  }
  while (a->parent != b->parent) {
    a = a->parent;
    b = b->parent;
  }
  return a->index < b->index;
}

// The descriptors held and idle, the oldest first, linked through their
// nodes: their list's lock is held.
class idle_list {
 public:
  void add(walk_node &node) {
    node.idle_before = newest_;
    node.idle_after = nullptr;
    (newest_ != nullptr ? newest_->idle_after : oldest_) = &node;
    newest_ = &node;
    node.idle = true;
  }
  void remove(walk_node &node) {
    (node.idle_before != nullptr ? node.idle_before->idle_after : oldest_) = node.idle_after;
    (node.idle_after != nullptr ? node.idle_after->idle_before : newest_) = node.idle_before;
    node.idle_before = node.idle_after = nullptr;
    node.idle = false;
  }
  walk_node *oldest() const { return oldest_; }

 private:
  walk_node *oldest_ = nullptr;
  walk_node *newest_ = nullptr;
};

}  // namespace volinfo_tool
