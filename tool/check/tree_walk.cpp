#include "check/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "check/descriptor_tables.hpp"
#include "check/directory_entries.hpp"
#include "check/handed_back.hpp"
#include "common/escaped_text.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_resolution.hpp"

namespace volinfo_tool {

namespace {

constexpr const char *other_file_system =
    "another file system is mounted here; --cross-mounts enters it";
constexpr const char *too_long =
    "its name is longer than the 4095 bytes the loader takes, so it can hold no volume the "
    "server could load";
constexpr const char *timed_out = "timed out before the directories below it were looked at";
constexpr const char *replaced =
    "it was replaced while the walk went on, so the directories below it were not looked at";

// What the walk found at one place: a volume examined, or a place it could
// not look at.
struct walk_event {
  std::unique_ptr<examined_volume> volume;
  unseen_place place;
};

// A directory of the walk, from the moment its parent lists it until it
// and everything below it are reported.  The worker that reads a
// directory opens, reads and checks each of its subdirectories in turn;
// one that has subdirectories of its own waits, with its descriptor, for
// a worker to do the same for it.  One with neither those nor anything to
// report (most of a tree: its leaves) is let go of at once and only
// counted, so that on the way of most directories nothing is allocated
// and no lock is taken.
struct walk_node {
  walk_node *parent = nullptr;
  unsigned owner = 0;   // the worker that took its memory, and frees it
  std::size_t top = 0;  // the PATH it lies below
  // Its place in the order of a walk on one thread: its index among its
  // parent's subdirectories (a PATH's: its number), at its depth.
  std::uint32_t index = 0;
  std::uint32_t depth = 0;
  std::string given;               // a PATH as given; empty below one
  std::string name;                // its name in its parent
  std::string path;                // its full name, ending in "/", once opened
  bool explored = false;           // opened and read
  bool marked = false;             // it holds the marker: a volume to examine
  std::vector<walk_event> events;  // its own, in order
  // The names of its subdirectories, to open in this order, each ended by
  // a NUL: a directory waiting with thousands costs their bytes alone.
  std::string subdirectories;
  // Its subdirectories are read a piece at a time: where the next piece
  // begins in subdirectories, and the index of its first.
  std::size_t next_name = 0;
  std::uint32_t next_index = 0;
  bool partial = false;   // pieces of it are handed on, and more will follow
  bool examined = false;  // as a volume, when it is one

  // While it waits, and while a worker reads its subdirectories: a
  // descriptor of the table TABLE.
  int dir = -1;
  unsigned table = 0;
  dev_t device = 0;  // of dir, once closed for the budget
  ino_t inode = 0;
  bool idle = false;  // dir is held and in no worker's use
  // Its subdirectories waiting with their descriptors closed: it keeps its
  // own while there are any, so that each is opened again from it and not
  // name by name from far above.
  std::size_t closed_waiting = 0;
  bool counted_closed = false;       // it is one of its parent's closed_waiting
  walk_node *idle_before = nullptr;  // its neighbours among the idle, while it is one
  walk_node *idle_after = nullptr;

  bool listed = false;                 // its own events, and its last, are known
  bool done = false;                   // its children are known, and what became of the rest
  std::vector<walk_event> end_events;  // after its children
  // Those handed on and not yet reported, from next_child on: the reporter
  // is in that one, if any.
  std::vector<std::unique_ptr<walk_node>> children;
  std::size_t next_child = 0;
  bool reported = false;  // its own events
  // Directories read and let go of, with nothing to report: those just
  // before it among its parent's subdirectories, and its own after the
  // last it handed on so far.  They count for the progress alone.
  std::uint32_t quiet_before = 0;
  std::size_t quiet_after = 0;
};

// What a worker keeps from one directory to the next.
struct worker_state {
  explicit worker_state(unsigned worker) : number(worker) {}
  unsigned number;  // 0: the reporter's thread
  directory_entries entries;
  std::string path_room;  // a name's buffer, for the next directory read
  std::vector<std::unique_ptr<walk_node>> children;
  std::vector<walk_node *> waiting;
};

// The name of a directory without its final "/".
std::string without_slash(const std::string &path) {
  return path.size() > 1 ? path.substr(0, path.size() - 1) : path;
}

// The processors this process may run on (a container's or taskset's).
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

class walker {
 public:
  walker(const std::vector<const char *> &paths, const check_options &options,
         const walk_limits &limits, volume_checker &checker)
      : options_(options),
        limits_(limits),
        checker_(checker),
        openers_(paths.size()),
        // How many waiting subdirectories a worker keeps open while it
        // reads a directory; those beyond are closed at once, to be opened
        // again when their turn comes.
        kept_per_worker_(std::max<std::size_t>(1, limits.descriptors / (4 * limits.workers))),
        // The reporter's, then one per helper.
        tables_(limits.workers == 1 ? 1 : limits.workers + 1) {
    for (unsigned i = 0; i <= limits.workers; ++i) {
      freed_.push_back(std::make_unique<handed_back<std::unique_ptr<walk_node>>>());
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto top = std::make_unique<walk_node>();
      top->top = i;
      top->index = static_cast<std::uint32_t>(i);
      top->given = paths[i];
      tops_.push_back(std::move(top));
    }
    for (const auto &top : tops_) push(top.get());
  }

  // The calling thread reports; with one worker it is the worker too,
  // else the workers are threads of their own, so that the reporter keeps
  // up with them and what they found waits for it no longer than it must.
  bool run(bool show_progress) {
    show_progress_ = show_progress && isatty(STDERR_FILENO) != 0;
    reporter_works_ = limits_.workers == 1;
    std::vector<std::thread> helpers;
    for (unsigned i = reporter_works_ ? 1 : 0; i < limits_.workers; ++i) {
      try {
        helpers.emplace_back([this, i] { help(i + 1); });
      } catch (const std::system_error &) {
        // No more threads (a task limit, a seccomp filter): the walk goes
        // on with those it has, on this thread when it has none.
        break;
      }
    }
    if (helpers.size() != limits_.workers - (reporter_works_ ? 1 : 0)) {
      tables_.arrivals_expected(static_cast<unsigned>(helpers.size()));
      if (helpers.empty()) reporter_works_ = true;
    }
    work_and_report();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &helper : helpers) helper.join();
    if (drawn_) std::fputs("\r\x1b[K", stderr);
    return walked_;
  }

 private:
  // Whether A comes before B in the order of a walk on one thread: an
  // ancestor before what lies below it (but one whose next piece waits
  // after what it handed on before), else as their ancestors' indexes
  // where their paths part.
  static bool earlier(const walk_node *a, const walk_node *b) {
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
  static bool later(const walk_node *a, const walk_node *b) { return earlier(b, a); }

  // The directories waiting are taken earliest first, so that the workers
  // stay close to what the reporter waits for.  The lock is held.
  void push(walk_node *node) {
    pending_.push_back(node);
    std::push_heap(pending_.begin(), pending_.end(), later);
  }
  walk_node *pop() {
    std::pop_heap(pending_.begin(), pending_.end(), later);
    walk_node *node = pending_.back();
    pending_.pop_back();
    return node;
  }

  // A worker of its own thread: works until the walk ends, staying no
  // further ahead of the reporter than the backlog allows.  It takes its
  // next directory as it hands on what it read, with the lock it takes
  // for that, and waits only when there is none it may take.
  void help(unsigned worker) {
    tables_.arrive(worker);
    worker_state self(worker);
    walk_node *next = nullptr;
    for (;;) {
      if (next == nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_helpers_;
        work_ready_.wait(lock, [this] { return finished_ || may_take(); });
        --idle_helpers_;
        if (finished_) return;
        next = take(pop());
      }
      walk_node *node = next;
      adopt(*node);
      next = work_on(node, self, true);
      tables_.close_handed_back();
      freed_[worker]->take();  // and so frees them
    }
  }

  // Whether a worker may take the earliest directory waiting: beyond the
  // backlog, only when it is what the reporter waits for.  The lock is
  // held.
  bool may_take() const { return !pending_.empty() && (live_ < max_live || awaited_waits()); }

  // Whether the directory the reporter waits for waits for a worker: then
  // it is the earliest waiting.  The lock is held.
  bool awaited_waits() const {
    return reporter_waiting_ && !pending_.empty() && pending_.front() == at_;
  }

  // The calling thread: reports what is ready, else works, else waits for
  // either.
  void work_and_report() {
    worker_state self(0);
    std::vector<step> steps;
    std::vector<std::unique_ptr<walk_node>> finished;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      const bool all = gather(steps, finished);
      if (!steps.empty() || !finished.empty() || all) {
        lock.unlock();
        perform(steps);
        steps.clear();
        hand_back(finished);
        if (all) return;
        continue;
      }
      if (reporter_works_ && !pending_.empty()) {
        walk_node *node = take(pop());
        lock.unlock();
        adopt(*node);
        work_on(node, self, false);
        continue;
      }
      if (tables_.has_closes_here()) {
        lock.unlock();
        tables_.close_handed_back();
        continue;
      }
      // What the reporter waits for is on another worker, or waiting for
      // one that the backlog holds back.
      reporter_waiting_ = true;
      if (live_ >= max_live && awaited_waits()) work_ready_.notify_one();
      main_ready_.wait(lock);
      reporter_waiting_ = false;
    }
  }

  // NODE, taken from the heap, is this worker's: its descriptor, opened
  // again if it was closed for the budget (none for a PATH not yet read).
  // The lock is held.
  walk_node *take(walk_node *node) {
    if (node->idle) make_busy(*node);
    if (node->explored && node->dir < 0 && !reopen(*node)) give_up(*node, replaced);
    if (node->counted_closed) {
      node->counted_closed = false;
      if (--node->parent->closed_waiting == 0 && node->parent->done) release(*node->parent);
    }
    return node;
  }

  // What NODE would have been read for is not looked at, for REASON: said
  // with its own events while a volume's are not yet known, else after
  // them, where nothing else follows now.  The report may have reached
  // those of a directory that waits.
  static void give_up(walk_node &node, const char *reason) {
    (node.marked && !node.partial ? node.events : node.end_events)
        .push_back({nullptr, {without_slash(node.path), reason}});
    node.marked = false;
    node.subdirectories.clear();
    node.next_name = 0;
  }

  // NODE, just taken, has its descriptor in this worker's table: a copy
  // of the one another worker opened, which that one closes.  Without the
  // lock: no one else touches a node taken.
  void adopt(walk_node &node) {
    if (node.dir < 0 || node.table == tables_.current()) return;
    const int copy = tables_.copy_here(node.table, node.dir);
    const int error = errno;
    tables_.close(node.table, node.dir);
    node.dir = copy;
    node.table = tables_.current();
    if (copy >= 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    --held_;
    give_up(node, std::strerror(error));
  }

  // Closes NODE's descriptor in the table it belongs to.
  void close_dir(walk_node &node) {
    tables_.close(node.table, node.dir);
    node.dir = -1;
  }

  // Closes the descriptor of NODE, whose subdirectories need it no longer.
  // The lock is held.
  void release(walk_node &node) {
    if (node.dir < 0) return;
    if (node.idle) make_busy(node);
    close_dir(node);
    --held_;
  }

  // Examines NODE as a volume when it is one, then reads the next piece of
  // its subdirectories (after NODE itself, for a PATH).  A volume waits for
  // a worker of its own, so that volumes whose locks are held wait side by
  // side.  With GO_ON, the directory to work on next, taken as this one's
  // piece is handed on (none when there is none to take).
  walk_node *work_on(walk_node *node, worker_state &self, bool go_on) {
    if (!node->explored) read_top(*node, self.entries);
    if (node->marked && !node->examined && node->dir >= 0) {
      node->examined = true;
      node->events.push_back(
          {std::make_unique<examined_volume>(checker_.examine(node->path, node->dir, wait())), {}});
    }
    std::vector<std::unique_ptr<walk_node>> &children = self.children;
    std::vector<walk_node *> &waiting = self.waiting;
    children.clear();
    waiting.clear();
    std::size_t kept = 0, closed = 0, read_here = 0;
    std::uint32_t quiet = 0;
    const std::string &names = node->subdirectories;
    std::size_t &at = node->next_name;
    if (node->dir < 0) at = names.size();
    for (; at < names.size() && read_here < piece_size;
         at = names.find('\0', at) + 1, ++node->next_index, ++read_here) {
      if (std::chrono::steady_clock::now() >= limits_.deadline) {
        node->end_events.push_back({nullptr, {without_slash(node->path), timed_out}});
        at = names.size();
        break;
      }
      walk_node read_one;
      read_one.parent = node;
      read_one.top = node->top;
      read_one.index = node->next_index;
      read_one.depth = node->depth + 1;
      read_one.name = names.c_str() + at;
      read_one.path.swap(self.path_room);
      read_child(*node, read_one, self.entries);
      if (read_one.dir < 0 && read_one.events.empty()) {
        if (!read_one.path.empty()) ++quiet;  // it was read
        self.path_room.swap(read_one.path);
        continue;
      }
      auto child = std::make_unique<walk_node>(std::move(read_one));
      child->owner = self.number;
      child->quiet_before = quiet;
      quiet = 0;
      if (child->dir >= 0) {
        if (kept < kept_per_worker_) {
          ++kept;
        } else {
          forget_descriptor(*child);
          child->counted_closed = true;
          ++closed;
        }
        waiting.push_back(child.get());
      } else {
        child->done = true;
      }
      // A volume's own events are known once it is examined.
      child->listed = !child->marked;
      children.push_back(std::move(child));
    }
    const bool last_piece = at >= names.size();
    if (last_piece) {
      node->subdirectories.clear();
      node->subdirectories.shrink_to_fit();
    }
    return publish(*node, children, waiting, kept, closed, quiet, last_piece, go_on);
  }

  // A PATH, the administrator's own: a link there is followed.
  void read_top(walk_node &node, directory_entries &entries) {
    node.explored = true;
    vinfo::descriptor dir(open(node.given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char name[vinfo::path_buffer_size];
    struct stat status {};
    if (dir.get() < 0 || fstat(dir.get(), &status) != 0 ||
        vinfo::directory_name(dir.get(), node.given.c_str(), name, sizeof name) == 0) {
      const int error = errno;
      tool_error("cannot read %s: %s\n", escaped(node.given).c_str(), std::strerror(error));
      node.events.push_back({nullptr, {node.given, std::strerror(error)}});
      const std::lock_guard<std::mutex> lock(mutex_);
      walked_ = false;
      return;
    }
    openers_[node.top] =
        std::make_unique<subdirectory_opener>(options_.cross_mounts, status.st_dev);
    node.path = name;
    if (node.path != "/") node.path += '/';
    check_volume_around(node);
    read(node, std::move(dir), entries);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (node.dir >= 0) ++held_;
  }

  // A PATH inside a volume stands for that volume too, as it does for
  // every other command.
  void check_volume_around(walk_node &node) {
    char root[vinfo::path_buffer_size];
    std::size_t levels = 0;
    const vinfo::descriptor found(
        vinfo::open_volume_root(node.given.c_str(), root, sizeof root, &levels));
    if (found.get() < 0 || levels == 0) return;  // none, or PATH is its root
    const vinfo::descriptor dir(openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
      node.events.push_back(
          {std::make_unique<examined_volume>(checker_.examine(root, dir.get(), wait())), {}});
    }
  }

  // Opens CHILD through the descriptor of PARENT, which this worker holds,
  // and reads it.
  // CHILD's path is empty unless it was opened.
  void read_child(const walk_node &parent, walk_node &child, directory_entries &entries) {
    std::string &path = child.path;
    path.assign(parent.path).append(child.name);
    // The loader can name no volume root longer than its buffer.
    if (path.size() + 1 >= vinfo::path_buffer_size) {
      child.events.push_back({nullptr, {path, too_long}});
      path.clear();
      return;
    }
    vinfo::descriptor dir(openers_[child.top]->open(parent.dir, child.name.c_str()));
    if (dir.get() < 0) {
      const int error = errno;
      if (error == EXDEV) {
        // Volumes are often file systems of their own: one not entered is
        // said, or a check of their parent would pass with nothing seen.
        child.events.push_back({nullptr, {path, other_file_system}});
      } else if (error != ENOENT && error != ELOOP && error != ENOTDIR) {
        // Gone, or made a link or a file since it was listed, is no part
        // of the tree.
        child.events.push_back({nullptr, {path, std::strerror(error)}});
      }
      path.clear();
      return;
    }
    path += '/';
    read(child, std::move(dir), entries);
  }

  // Reads the directory NODE names, opened as DIR: checks it as a volume
  // when it holds the marker, and lists its subdirectories in name order;
  // keeps DIR when there are any.
  void read(walk_node &node, vinfo::descriptor dir, directory_entries &entries) {
    node.explored = true;
    bool marked = false;
    const bool listed =
        entries.list(dir.get(), [&](std::string_view entry_name, unsigned char type) {
          if (type == DT_UNKNOWN) {
            const std::string entry(entry_name);
            struct stat entry_status {};
            if (fstatat(dir.get(), entry.c_str(), &entry_status, AT_SYMLINK_NOFOLLOW) != 0) return;
            type = S_ISDIR(entry_status.st_mode)   ? DT_DIR
                   : S_ISLNK(entry_status.st_mode) ? DT_LNK
                                                   : DT_REG;
          }
          if (entry_name == vinfo::volume_marker) {
            // A link counts if it leads somewhere, as the loader sees it.
            struct stat target {};
            marked = type != DT_LNK || fstatat(dir.get(), vinfo::volume_marker, &target, 0) == 0;
          } else if (type == DT_DIR) {
            entries.add_name(entry_name);
          }
        });
    if (!listed) node.events.push_back({nullptr, {without_slash(node.path), std::strerror(errno)}});
    if (marked && node.path.size() >= vinfo::path_buffer_size) {
      node.events.push_back({nullptr, {without_slash(node.path), too_long}});
    } else {
      node.marked = marked;
    }
    node.subdirectories = entries.sorted_names();
    if (!node.subdirectories.empty() || node.marked) {
      node.dir = dir.release();
      node.table = tables_.current();
    }
  }

  // How long a volume may wait for its lock: --wait, within the deadline.
  wait_limit wait() const {
    wait_limit limit = options_.wait;
    if (limits_.deadline != std::chrono::steady_clock::time_point::max()) {
      const double left =
          std::chrono::duration<double>(limits_.deadline - std::chrono::steady_clock::now())
              .count();
      limit.seconds = std::max(0.0, std::min(limit.seconds, left));
    }
    return limit;
  }

  // Closes NODE's descriptor, keeping what proves the directory when it
  // is opened again.
  void forget_descriptor(walk_node &node) {
    const bool here = node.table == tables_.current();
    const vinfo::descriptor copy(here ? -1 : tables_.copy_here(node.table, node.dir));
    struct stat status {};
    if (fstat(here ? node.dir : copy.get(), &status) == 0) {
      node.device = status.st_dev;
      node.inode = status.st_ino;
    }
    close_dir(node);
  }

  // A piece of NODE's subdirectories is read, the LAST one or not:
  // CHILDREN are what the reporter reports after what came before, WAITING
  // those that wait for a worker of their own, KEPT of them with their
  // descriptors and CLOSED without, and QUIET more were read after the
  // last of CHILDREN and let go of.  NODE itself waits for its next piece,
  // or keeps its descriptor for those closed.  With TAKE_NEXT, takes and
  // returns the directory the worker goes on with, if it may take one.
  walk_node *publish(walk_node &node, std::vector<std::unique_ptr<walk_node>> &children,
                     const std::vector<walk_node *> &waiting, std::size_t kept, std::size_t closed,
                     std::size_t quiet, bool last, bool take_next) {
    const std::lock_guard<std::mutex> lock(mutex_);
    node.quiet_after += quiet;
    node.closed_waiting += closed;
    node.done = last;
    if (last && node.closed_waiting == 0) {
      release(node);
    } else if (last && node.dir >= 0) {
      make_idle(node);
    }
    node.listed = true;
    live_ += children.size();
    for (std::unique_ptr<walk_node> &child : children) node.children.push_back(std::move(child));
    children.clear();
    held_ += kept;
    // Within the backlog, the worker goes on with the first of those it
    // opened, as a walk on one thread would: its descriptor is in this
    // worker's table already, and no other worker waits for it.
    walk_node *next = nullptr;
    if (take_next && !waiting.empty() && waiting.front()->dir >= 0 && live_ < max_live) {
      next = waiting.front();
    }
    for (walk_node *child : waiting) {
      if (child == next) continue;
      if (child->dir >= 0) make_idle(*child);
      push(child);
    }
    node.partial = !last;
    if (!last) {
      make_idle(node);
      push(&node);
    }
    make_room();
    if (take_next && next == nullptr && may_take()) next = take(pop());
    // Wake as many helpers as there is new work for, and the reporter when
    // this is what it waits for: nothing else it waits for changes here.
    const std::size_t work = waiting.size() + (last ? 0 : 1) - (next != nullptr ? 1 : 0);
    for (std::size_t i = 0; i < std::min<std::size_t>(idle_helpers_, work); ++i) {
      work_ready_.notify_one();
    }
    if (reporter_waiting_ && &node == at_) main_ready_.notify_one();
    return next;
  }

  // Opens NODE's directory again, name by name from the nearest ancestor
  // still held (or a PATH by its name), each with the walk's refusals and
  // the last checked to be the directory it was.  The lock is held.
  bool reopen(walk_node &node) {
    // Room first: what it closes is no ancestor to start from.
    make_room();
    std::vector<const walk_node *> chain;
    const walk_node *from = &node;
    while (from != nullptr && from->dir < 0) {
      chain.push_back(from);
      from = from->parent;
    }
    // The ancestor's descriptor may be another worker's.
    vinfo::descriptor ancestor_copy;
    int ancestor = -1;
    if (from != nullptr && from->table == tables_.current()) {
      ancestor = from->dir;
    } else if (from != nullptr) {
      ancestor_copy.reset(tables_.copy_here(from->table, from->dir));
      ancestor = ancestor_copy.get();
    }
    vinfo::descriptor current;
    for (std::size_t i = chain.size(); i-- > 0;) {
      const walk_node &level = *chain[i];
      const int start = current.get() >= 0 ? current.get() : ancestor;
      vinfo::descriptor next(level.parent == nullptr
                                 ? open(level.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : openers_[level.top]->open(start, level.name.c_str()));
      if (next.get() < 0) return false;
      current = std::move(next);
    }
    struct stat status {};
    if (fstat(current.get(), &status) != 0 || status.st_dev != node.device ||
        status.st_ino != node.inode) {
      return false;
    }
    node.dir = current.release();
    node.table = tables_.current();
    ++held_;
    return true;
  }

  // Closes the descriptors idle longest until the budget holds.  The lock
  // is held.
  void make_room() {
    while (held_ > limits_.descriptors && idle_oldest_ != nullptr) {
      walk_node &oldest = *idle_oldest_;
      make_busy(oldest);
      forget_descriptor(oldest);
      --held_;
      // One still to be taken is opened again from its parent.
      if (!oldest.done && oldest.parent != nullptr && !oldest.counted_closed) {
        oldest.counted_closed = true;
        ++oldest.parent->closed_waiting;
      }
    }
  }

  void make_idle(walk_node &node) {
    node.idle_before = idle_newest_;
    node.idle_after = nullptr;
    (idle_newest_ != nullptr ? idle_newest_->idle_after : idle_oldest_) = &node;
    idle_newest_ = &node;
    node.idle = true;
  }

  void make_busy(walk_node &node) {
    (node.idle_before != nullptr ? node.idle_before->idle_after : idle_oldest_) = node.idle_after;
    (node.idle_after != nullptr ? node.idle_after->idle_before : idle_newest_) = node.idle_before;
    node.idle_before = node.idle_after = nullptr;
    node.idle = false;
  }

  // What the reporter hands the checker, in order.
  struct step {
    enum kinds { begin_top, directories, event, end_top };
    explicit step(kinds what, std::string name = {}) : kind(what), top_name(std::move(name)) {}
    explicit step(walk_event &&what) : kind(event), found(std::move(what)) {}
    explicit step(std::size_t read) : kind(directories), count(read) {}
    kinds kind;
    walk_event found;
    std::string top_name;   // for end_top: the PATH's name, when it was walked
    std::size_t count = 0;  // for directories: how many were read
  };

  // The reporter, under the lock: takes into STEPS what is ready to be
  // handed on in the order of a walk on one thread, and into FINISHED
  // each directory once it and everything below it are, to be freed
  // without the lock; true when all are.
  bool gather(std::vector<step> &steps, std::vector<std::unique_ptr<walk_node>> &finished) {
    for (;;) {
      if (at_ == nullptr) {
        if (next_top_ == tops_.size()) return true;
        at_ = tops_[next_top_].get();
        steps.emplace_back(step::begin_top);
      }
      if (!at_->listed) return false;
      if (!at_->reported) {
        const std::size_t read = at_->quiet_before + (at_->path.empty() ? 0 : 1);
        if (read != 0) steps.emplace_back(read);
        for (walk_event &found : at_->events) steps.emplace_back(std::move(found));
        at_->events.clear();
        at_->reported = true;
      }
      if (at_->next_child < at_->children.size()) {
        at_ = at_->children[at_->next_child].get();
        continue;
      }
      if (at_->quiet_after != 0) {
        steps.emplace_back(at_->quiet_after);
        at_->quiet_after = 0;
      }
      if (!at_->done) return false;
      for (walk_event &found : at_->end_events) steps.emplace_back(std::move(found));
      at_->end_events.clear();
      walk_node *parent = at_->parent;
      if (parent == nullptr) {
        steps.emplace_back(step::end_top, at_->path.empty() ? "" : without_slash(at_->path));
        release(*at_);
        finished.push_back(std::move(tops_[next_top_++]));
      } else {
        // Once all it has handed on is reported, its next piece starts
        // the list anew.
        release(*at_);
        finished.push_back(std::move(parent->children[parent->next_child++]));
        if (parent->next_child == parent->children.size()) {
          parent->children.clear();
          parent->next_child = 0;
        }
        if (live_-- == max_live && idle_helpers_ != 0) work_ready_.notify_all();
      }
      at_ = parent;
    }
  }

  // The reporter, without the lock: hands STEPS to the checker.
  void perform(std::vector<step> &steps) {
    for (step &s : steps) {
      // Before anything else goes to standard error.
      if (drawn_ && s.kind == step::event) {
        std::fputs("\r\x1b[K", stderr);
        drawn_ = false;
      }
      switch (s.kind) {
        case step::begin_top: found_before_ = checker_.volumes_found(); break;
        case step::directories:
          // At every 256th, as it was reached.
          if (show_progress_ && (directories_ + s.count) / 256 != directories_ / 256) {
            std::fprintf(stderr, "\rvolinfo: %lu directories, %u volumes",
                         (directories_ + s.count) / 256 * 256, checker_.volumes_found());
            drawn_ = true;
          }
          directories_ += s.count;
          break;
        case step::event:
          if (s.found.volume) {
            checker_.report(std::move(*s.found.volume));
          } else {
            checker_.not_looked_at(s.found.place);
          }
          break;
        case step::end_top:
          if (!s.top_name.empty() && checker_.volumes_found() == found_before_) {
            checker_.no_volume(s.top_name);
          }
          break;
      }
    }
  }

  // The reporter, without the lock: frees FINISHED, or hands each to the
  // worker that took its memory, to free it on its own thread.
  void hand_back(std::vector<std::unique_ptr<walk_node>> &finished) {
    for (std::unique_ptr<walk_node> &node : finished) {
      if (node->owner != 0) outgoing_[node->owner].push_back(std::move(node));
    }
    finished.clear();  // its own
    for (std::size_t worker = 1; worker < outgoing_.size(); ++worker) {
      freed_[worker]->give(outgoing_[worker]);
    }
  }

  // How far the workers may go ahead of the reporter, which may wait for a
  // volume whose lock is held: the directories listed and not yet
  // reported (about 550 bytes each).  Past it only what the reporter waits for is read, a piece
  // at a time, so that the walk's memory stays bounded whatever the tree.
  static constexpr std::size_t max_live = 4096;
  // How many subdirectories of one directory a worker reads before it
  // hands them on, so that a directory of millions is not held whole.
  static constexpr std::size_t piece_size = 256;

  const check_options &options_;
  const walk_limits limits_;
  volume_checker &checker_;
  std::vector<std::unique_ptr<subdirectory_opener>> openers_;  // one per PATH
  const std::size_t kept_per_worker_;
  descriptor_tables tables_;
  std::vector<std::unique_ptr<walk_node>> tops_;

  // The reporter's own.
  bool reporter_works_ = false;  // it is the one worker
  bool show_progress_ = false;
  bool drawn_ = false;
  unsigned found_before_ = 0;      // volumes reported before the PATH being reported
  unsigned long directories_ = 0;  // reported
  // What hand_back gives each worker, gathered.
  std::vector<std::vector<std::unique_ptr<walk_node>>> outgoing_ =
      std::vector<std::vector<std::unique_ptr<walk_node>>>(limits_.workers + 1);
  // For each worker, what the reporter handed back to it to free.
  std::vector<std::unique_ptr<handed_back<std::unique_ptr<walk_node>>>> freed_;

  std::mutex mutex_;                    // everything below
  std::condition_variable work_ready_;  // for the helpers
  std::condition_variable main_ready_;  // for the reporter
  std::vector<walk_node *> pending_;    // waiting directories, a heap, the earliest first
  unsigned idle_helpers_ = 0;
  bool reporter_waiting_ = false;
  bool finished_ = false;
  std::size_t live_ = 0;  // directories listed and not yet reported
  std::size_t held_ = 0;  // directory descriptors held
  // Those held and in no worker's use, linked through their idle_before
  // and idle_after: the oldest first.
  walk_node *idle_oldest_ = nullptr;
  walk_node *idle_newest_ = nullptr;
  bool walked_ = true;        // every PATH could be walked
  std::size_t next_top_ = 0;  // the reporter's place: the PATH
  walk_node *at_ = nullptr;   // and the directory below it
};

}  // namespace

walk_limits walk_limits_for(const check_options &options) {
  walk_limits limits;
  // The walk holds a descriptor per directory whose subdirectories wait:
  // let it have as many as the system allows this process.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const std::size_t open_files =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
          ? static_cast<std::size_t>(limit.rlim_cur)
          : 1024;
  // What stays free: standard streams, the output, the policy, and per
  // worker the descriptors of a volume's load and lint.
  constexpr std::size_t kept_free = 16;
  constexpr std::size_t per_worker = 8;
  unsigned workers = options.jobs == 0 ? processors() : options.jobs;
  // Each worker needs two directory descriptors at a time: fewer workers
  // where the limit is low.
  while (workers > 1 && open_files < kept_free + workers * (per_worker + 2) + 2) --workers;
  limits.workers = workers;
  const std::size_t spare = open_files > kept_free + workers * per_worker
                                ? open_files - kept_free - workers * per_worker
                                : 0;
  limits.descriptors = std::max<std::size_t>(spare, 2 * workers + 2);
  if (options.timeout > 0) {
    limits.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(options.timeout));
  }
  return limits;
}

bool walk_trees(const std::vector<const char *> &paths, const check_options &options,
                const walk_limits &limits, volume_checker &checker, bool show_progress) {
  walker walk(paths, options, limits, checker);
  return walk.run(show_progress);
}

}  // namespace volinfo_tool
