#include "check/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "check/walk_node.hpp"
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

// A directory read: what a node is made of, when one is needed.
struct directory_read {
  std::string path;  // ending in "/"; empty when it could not be opened
  bool marked = false;
  std::string subdirectories;
  std::vector<walk_event> events;
  int dir = -1;  // kept when it has subdirectories or is a volume
};

// The directories waiting for a worker, one queue per worker: each takes
// what it handed on itself, earliest first, and what others handed on
// only when it has none.  Its lock is taken by its worker and by a worker
// that has nothing else to take, not by every worker for every directory.
struct work_queue {
  std::mutex lock;                // guards what follows
  std::vector<walk_node *> heap;  // the earliest first
  idle_list idle;                 // those waiting with their descriptors
};

// What a worker keeps from one directory to the next.
struct worker_state {
  explicit worker_state(unsigned worker) : number(worker) {}
  unsigned number;  // 0: the reporter's thread
  directory_entries entries;
  directory_read read;  // the directory being read, its buffers kept
  std::vector<std::unique_ptr<walk_node>> children;
  std::vector<walk_node *> waiting;
};

bool later(const walk_node *a, const walk_node *b) {
  return earlier(b, a);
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
      queues_.push_back(std::make_unique<work_queue>());
      freed_.push_back(std::make_unique<handed_back<std::unique_ptr<walk_node>>>());
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto top = std::make_unique<walk_node>();
      top->top = i;
      top->index = static_cast<std::uint32_t>(i);
      top->given = paths[i];
      tops_.push_back(std::move(top));
    }
    std::vector<walk_node *> first;
    for (const auto &top : tops_) first.push_back(top.get());
    push(0, first);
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
    finished_.store(true);
    wake_helpers(true);
    for (std::thread &helper : helpers) helper.join();
    if (drawn_) std::fputs("\r\x1b[K", stderr);
    return walked_.load();
  }

 private:
  // Into WORKER's queue: NODES, which wait.
  void push(unsigned worker, const std::vector<walk_node *> &nodes) {
    if (nodes.empty()) return;
    work_queue &queue = *queues_[worker];
    {
      const std::lock_guard<std::mutex> lock(queue.lock);
      for (walk_node *node : nodes) {
        if (node->dir >= 0) queue.idle.add(*node);
        queue.heap.push_back(node);
        std::push_heap(queue.heap.begin(), queue.heap.end(), later);
      }
    }
    wake_helpers(nodes.size() > 1);
  }

  // Whether a worker may take the earliest of QUEUE: beyond the backlog,
  // only when it is what the reporter waits for, which is then the
  // earliest of all waiting.  Its lock is held.
  bool may_take(const work_queue &queue) const {
    return !queue.heap.empty() &&
           (live_.load() < max_live || queue.heap.front() == awaited_.load());
  }

  // Whether there is a directory any worker may take.
  bool work_waits() {
    for (const std::unique_ptr<work_queue> &queue : queues_) {
      const std::lock_guard<std::mutex> lock(queue->lock);
      if (may_take(*queue)) return true;
    }
    return false;
  }

  // The earliest of QUEUE, when a worker may take it.
  walk_node *pop(work_queue &queue) {
    const std::lock_guard<std::mutex> lock(queue.lock);
    if (!may_take(queue)) return nullptr;
    std::pop_heap(queue.heap.begin(), queue.heap.end(), later);
    walk_node *node = queue.heap.back();
    queue.heap.pop_back();
    if (node->idle) queue.idle.remove(*node);
    return node;
  }

  // A directory for WORKER to work on, taken, with its descriptor: the
  // earliest of its own queue, else of another's.  Once the workers are
  // half the backlog ahead of the reporter, the queue of what the reporter
  // waits for comes first, so that all help there and the reporter goes
  // on, rather than each going further ahead on its own.
  walk_node *find_work(unsigned worker) {
    const unsigned first = near_the_reporter() ? worker : frontier_.load();
    walk_node *node = pop(*queues_[first]);
    if (node == nullptr && first != worker) node = pop(*queues_[worker]);
    for (std::size_t i = 1; node == nullptr && i < queues_.size(); ++i) {
      node = pop(*queues_[(worker + i) % queues_.size()]);
    }
    return node == nullptr ? nullptr : take(node, worker);
  }

  bool near_the_reporter() const { return live_.load() < max_live / 2; }

  // Wakes one waiting helper, or ALL, when there are any.
  void wake_helpers(bool all) {
    if (sleepers_.load() == 0) return;
    const std::lock_guard<std::mutex> lock(sleep_lock_);
    if (all) {
      work_ready_.notify_all();
    } else {
      work_ready_.notify_one();
    }
  }

  // A worker of its own thread: works until the walk ends, staying no
  // further ahead of the reporter than the backlog allows.  It goes on
  // with what it opened itself where it can, and waits only when there is
  // nothing it may take.
  void help(unsigned worker) {
    tables_.arrive(worker);
    worker_state self(worker);
    walk_node *next = nullptr;
    for (;;) {
      while (next == nullptr) {
        next = find_work(worker);
        if (next != nullptr) break;
        std::unique_lock<std::mutex> lock(sleep_lock_);
        sleepers_.fetch_add(1);
        // Looked at again once it is counted: whoever hands on work, or
        // lets it take more, after this sees it waiting and wakes it.
        if (!finished_.load() && !work_waits()) work_ready_.wait(lock);
        sleepers_.fetch_sub(1);
        if (finished_.load()) return;
      }
      walk_node *node = next;
      adopt(*node);
      next = work_on(node, self, true);
      tables_.close_handed_back();
      freed_[worker]->take();  // and so frees them
    }
  }

  // The calling thread: reports what is ready, else works, else waits for
  // either.
  void work_and_report() {
    worker_state self(0);
    std::vector<step> steps;
    std::vector<std::unique_ptr<walk_node>> finished;
    for (;;) {
      const bool all = gather(steps, finished);
      if (!steps.empty() || !finished.empty() || all) {
        perform(steps);
        steps.clear();
        hand_back(finished);
        if (all) return;
        continue;
      }
      if (reporter_works_) {
        if (walk_node *node = find_work(0)) {
          adopt(*node);
          work_on(node, self, false);
          continue;
        }
      }
      if (tables_.has_closes_here()) {
        tables_.close_handed_back();
        continue;
      }
      // What the reporter waits for is on another worker, or waiting for
      // one that the backlog holds back: one of them may take it now.
      if (live_.load() >= max_live) wake_helpers(true);
      std::unique_lock<std::mutex> lock(report_lock_);
      report_ready_.wait(lock, [this] { return awaited_.load() == nullptr; });
    }
  }

  // NODE, just taken from a queue, is this worker's: its descriptor,
  // opened again if it was closed for the budget (none for a PATH not yet
  // read).
  walk_node *take(walk_node *node, unsigned worker) {
    if (node->explored && node->dir < 0 && !reopen(*node, worker)) give_up(*node, replaced);
    if (node->counted_closed) {
      node->counted_closed = false;
      let_go(*node->parent);
    }
    return node;
  }

  // Gives up one of NODE's keepers: the last closes its descriptor.
  void let_go(walk_node &node) {
    if (node.keepers.fetch_sub(1) == 1) release(node);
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
  // of the one another worker opened, which that one closes.
  void adopt(walk_node &node) {
    if (node.dir < 0 || node.table == tables_.current()) return;
    const int copy = tables_.copy_here(node.table, node.dir);
    const int error = errno;
    {
      const std::lock_guard<std::mutex> lock(node.lock);
      tables_.close(node.table, node.dir);
      node.dir = copy;
      node.table = tables_.current();
    }
    if (copy >= 0) return;
    held_.fetch_sub(1);
    give_up(node, std::strerror(error));
  }

  // Closes the descriptor of NODE, whose subdirectories need it no longer,
  // and takes it off the list of those the budget may close.
  void release(walk_node &node) {
    bool kept = false;
    {
      const std::lock_guard<std::mutex> lock(node.lock);
      if (node.dir >= 0) {
        tables_.close(node.table, node.dir);
        node.dir = -1;
        held_.fetch_sub(1);
      }
      kept = node.kept;
    }
    if (kept) {
      const std::lock_guard<std::mutex> lock(budget_lock_);
      if (node.idle) kept_.remove(node);
    }
  }

  // Examines NODE as a volume when it is one, then reads the next piece of
  // its subdirectories (after NODE itself, for a PATH).  A volume waits for
  // a worker of its own, so that volumes whose locks are held wait side by
  // side.  With GO_ON, the directory to work on next, taken as this one's
  // piece is handed on (none when there is none to take).
  walk_node *work_on(walk_node *node, worker_state &self, bool go_on) {
    if (!node->explored) read_top(*node, self);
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
      const char *name = names.c_str() + at;
      directory_read &read = self.read;
      read_child(*node, name, read, self.entries);
      if (read.dir < 0 && read.events.empty()) {
        if (!read.path.empty()) ++quiet;  // it was read
        continue;
      }
      auto child = std::make_unique<walk_node>();
      child->parent = node;
      child->owner = self.number;
      child->top = node->top;
      child->index = node->next_index;
      child->depth = node->depth + 1;
      child->name = name;
      child->quiet_before = quiet;
      quiet = 0;
      take_in(*child, read);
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
    return publish(*node, self, kept, closed, quiet, last_piece, go_on);
  }

  // NODE, just made or a PATH, is what READ found, which is left for the
  // next directory with its buffers.
  void take_in(walk_node &node, directory_read &read) {
    node.explored = !read.path.empty();
    node.path.swap(read.path);
    node.marked = read.marked;
    node.subdirectories.swap(read.subdirectories);
    node.events.swap(read.events);
    read.events.clear();
    node.dir = read.dir;
    node.table = tables_.current();
  }

  // A PATH, the administrator's own: a link there is followed.
  void read_top(walk_node &node, worker_state &self) {
    node.explored = true;
    vinfo::descriptor dir(open(node.given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char name[vinfo::path_buffer_size];
    struct stat status {};
    if (dir.get() < 0 || fstat(dir.get(), &status) != 0 ||
        vinfo::directory_name(dir.get(), node.given.c_str(), name, sizeof name) == 0) {
      const int error = errno;
      tool_error("cannot read %s: %s\n", escaped(node.given).c_str(), std::strerror(error));
      node.events.push_back({nullptr, {node.given, std::strerror(error)}});
      walked_.store(false);
      return;
    }
    openers_[node.top] =
        std::make_unique<subdirectory_opener>(options_.cross_mounts, status.st_dev);
    directory_read &read = self.read;
    read.path = name;
    if (read.path != "/") read.path += '/';
    read.events.clear();
    check_volume_around(node.given, read.events);
    read_opened(read, std::move(dir), self.entries);
    take_in(node, read);
    if (node.dir >= 0) held_.fetch_add(1);
  }

  // A PATH inside a volume stands for that volume too, as it does for
  // every other command: examined into EVENTS, before what the PATH holds.
  void check_volume_around(const std::string &given, std::vector<walk_event> &events) {
    char root[vinfo::path_buffer_size];
    std::size_t levels = 0;
    const vinfo::descriptor found(
        vinfo::open_volume_root(given.c_str(), root, sizeof root, &levels));
    if (found.get() < 0 || levels == 0) return;  // none, or PATH is its root
    const vinfo::descriptor dir(openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
      events.push_back(
          {std::make_unique<examined_volume>(checker_.examine(root, dir.get(), wait())), {}});
    }
  }

  // Opens NAME through the descriptor of PARENT, which this worker holds,
  // and reads it into READ, whose path stays empty unless it was opened.
  void read_child(const walk_node &parent, const char *name, directory_read &read,
                  directory_entries &entries) {
    read.marked = false;
    read.subdirectories.clear();
    read.events.clear();
    read.dir = -1;
    std::string &path = read.path;
    path.assign(parent.path).append(name);
    // The loader can name no volume root longer than its buffer.
    if (path.size() + 1 >= vinfo::path_buffer_size) {
      read.events.push_back({nullptr, {path, too_long}});
      path.clear();
      return;
    }
    vinfo::descriptor dir(openers_[parent.top]->open(parent.dir, name));
    if (dir.get() < 0) {
      const int error = errno;
      if (error == EXDEV) {
        // Volumes are often file systems of their own: one not entered is
        // said, or a check of their parent would pass with nothing seen.
        read.events.push_back({nullptr, {path, other_file_system}});
      } else if (error != ENOENT && error != ELOOP && error != ENOTDIR) {
        // Gone, or made a link or a file since it was listed, is no part
        // of the tree.
        read.events.push_back({nullptr, {path, std::strerror(error)}});
      }
      path.clear();
      return;
    }
    path += '/';
    read_opened(read, std::move(dir), entries);
  }

  // Reads the directory READ names, opened as DIR: checks it as a volume
  // when it holds the marker, and lists its subdirectories in name order;
  // keeps DIR when there are any.
  static void read_opened(directory_read &read, vinfo::descriptor dir, directory_entries &entries) {
    read.dir = -1;
    read.marked = false;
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
    if (!listed) read.events.push_back({nullptr, {without_slash(read.path), std::strerror(errno)}});
    if (marked && read.path.size() >= vinfo::path_buffer_size) {
      read.events.push_back({nullptr, {without_slash(read.path), too_long}});
    } else {
      read.marked = marked;
    }
    read.subdirectories = entries.sorted_names();
    if (!read.subdirectories.empty() || read.marked) read.dir = dir.release();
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
  // is opened again.  NODE is this worker's, or its lock is held.
  void forget_descriptor(walk_node &node) {
    const bool here = node.table == tables_.current();
    const vinfo::descriptor copy(here ? -1 : tables_.copy_here(node.table, node.dir));
    struct stat status {};
    if (fstat(here ? node.dir : copy.get(), &status) == 0) {
      node.device = status.st_dev;
      node.inode = status.st_ino;
    }
    tables_.close(node.table, node.dir);
    node.dir = -1;
  }

  // A piece of NODE's subdirectories is read, the LAST one or not: this
  // worker's children are what the reporter reports after what came
  // before, and its waiting those that wait for a worker of their own,
  // KEPT of them with their descriptors and CLOSED without; QUIET more were
  // read after the last of the children and let go of.  NODE itself waits
  // for its next piece, or keeps its descriptor for those closed.  With
  // TAKE_NEXT, returns the directory the worker goes on with, taken.
  walk_node *publish(walk_node &node, worker_state &self, std::size_t kept, std::size_t closed,
                     std::size_t quiet, bool last, bool take_next) {
    std::vector<walk_node *> &waiting = self.waiting;
    held_.fetch_add(kept);
    live_.fetch_add(self.children.size());
    node.keepers.fetch_add(closed);
    // Within the backlog, the worker goes on with the first of those it
    // opened, as a walk on one thread would: its descriptor is in this
    // worker's table already, and no other worker waits for it.
    walk_node *next = nullptr;
    if (take_next && !waiting.empty() && waiting.front()->dir >= 0 && near_the_reporter()) {
      next = waiting.front();
      waiting.erase(waiting.begin());
    }
    node.partial = !last;
    push(self.number, waiting);
    if (last && node.keepers.load() > 1 && node.dir >= 0) {
      // Kept for those closed, and the budget may close it meanwhile.
      const std::lock_guard<std::mutex> lock(budget_lock_);
      {
        const std::lock_guard<std::mutex> node_lock(node.lock);
        node.kept = true;
      }
      kept_.add(node);
    }
    if (last) let_go(node);
    {
      const std::lock_guard<std::mutex> lock(node.lock);
      node.quiet_after += quiet;
      node.done = last;
      node.listed = true;
      for (std::unique_ptr<walk_node> &child : self.children) {
        node.children.push_back(std::move(child));
      }
    }
    self.children.clear();
    // Its next piece waits once this one is handed on, to follow it.
    if (!last) push(self.number, {&node});
    // The reporter, when this is what it waits for: nothing else it waits
    // for changes here.
    walk_node *expected = &node;
    if (awaited_.load() == &node && awaited_.compare_exchange_strong(expected, nullptr)) {
      const std::lock_guard<std::mutex> lock(report_lock_);
      report_ready_.notify_one();
    }
    make_room(self.number);
    if (take_next && next == nullptr) next = find_work(self.number);
    return next;
  }

  // Opens NODE's directory again, name by name from the nearest ancestor
  // still held (or a PATH by its name), each with the walk's refusals and
  // the last checked to be the directory it was.
  bool reopen(walk_node &node, unsigned worker) {
    // Room first: what it closes is no ancestor to start from.
    make_room(worker);
    std::vector<const walk_node *> chain;
    vinfo::descriptor ancestor;
    for (walk_node *from = &node; from != nullptr; from = from->parent) {
      if (from != &node) {
        // The ancestor's descriptor may be another worker's, and closed by
        // it meanwhile: a copy of it is taken under its lock.
        const std::lock_guard<std::mutex> lock(from->lock);
        if (from->dir >= 0) {
          ancestor.reset(from->table == tables_.current()
                             ? fcntl(from->dir, F_DUPFD_CLOEXEC, 0)
                             : tables_.copy_here(from->table, from->dir));
          if (ancestor.get() < 0) return false;
          break;
        }
      }
      chain.push_back(from);
    }
    vinfo::descriptor current;
    for (std::size_t i = chain.size(); i-- > 0;) {
      const walk_node &level = *chain[i];
      const int start = current.get() >= 0 ? current.get() : ancestor.get();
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
    {
      const std::lock_guard<std::mutex> lock(node.lock);
      node.dir = current.release();
      node.table = tables_.current();
    }
    held_.fetch_add(1);
    return true;
  }

  // Closes descriptors idle longest until the budget holds: those waiting
  // in WORKER's queue first, then those kept for closed subdirectories,
  // then those in other queues.
  void make_room(unsigned worker) {
    for (std::size_t i = 0; held_.load() > limits_.descriptors && i < queues_.size(); ++i) {
      if (i == 1) close_kept();
      work_queue &queue = *queues_[(worker + i) % queues_.size()];
      const std::lock_guard<std::mutex> lock(queue.lock);
      while (held_.load() > limits_.descriptors && queue.idle.oldest() != nullptr) {
        walk_node &oldest = *queue.idle.oldest();
        queue.idle.remove(oldest);
        {
          const std::lock_guard<std::mutex> node_lock(oldest.lock);
          forget_descriptor(oldest);
        }
        held_.fetch_sub(1);
        // It is opened again from its parent, which keeps its descriptor
        // for it while it has one.
        if (oldest.parent != nullptr && !oldest.counted_closed && keep(*oldest.parent)) {
          oldest.counted_closed = true;
        }
      }
    }
  }

  // Closes the descriptors of directories kept for closed subdirectories
  // until the budget holds: those are opened again from further up.
  void close_kept() {
    const std::lock_guard<std::mutex> lock(budget_lock_);
    while (held_.load() > limits_.descriptors && kept_.oldest() != nullptr) {
      walk_node &oldest = *kept_.oldest();
      const std::lock_guard<std::mutex> node_lock(oldest.lock);
      kept_.remove(oldest);
      if (oldest.dir >= 0) {
        tables_.close(oldest.table, oldest.dir);
        oldest.dir = -1;
        held_.fetch_sub(1);
      }
    }
  }

  // One more keeper for NODE, unless it has given up its descriptor.
  static bool keep(walk_node &node) {
    std::size_t keepers = node.keepers.load();
    while (keepers != 0 && !node.keepers.compare_exchange_weak(keepers, keepers + 1)) {
    }
    return keepers != 0;
  }

  // The reporter waits for NODE, whose lock it holds.
  void wait_for(walk_node &node) {
    frontier_.store(node.owner);
    awaited_.store(&node);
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

  // The reporter: takes into STEPS what is ready to be handed on in the
  // order of a walk on one thread, and into FINISHED each directory once it
  // and everything below it are, to be freed later; true when all are.
  // When what comes next is not ready, says so in awaited_, under the lock
  // of the directory it waits for.
  bool gather(std::vector<step> &steps, std::vector<std::unique_ptr<walk_node>> &finished) {
    for (;;) {
      if (at_ == nullptr) {
        if (next_top_ == tops_.size()) return true;
        at_ = tops_[next_top_].get();
        steps.emplace_back(step::begin_top);
      }
      walk_node &node = *at_;
      {
        const std::lock_guard<std::mutex> lock(node.lock);
        if (!node.listed) {
          wait_for(node);
          return false;
        }
        if (!node.reported) {
          const std::size_t read = node.quiet_before + (node.path.empty() ? 0 : 1);
          if (read != 0) steps.emplace_back(read);
          for (walk_event &found : node.events) steps.emplace_back(std::move(found));
          node.events.clear();
          node.reported = true;
        }
        if (node.next_child < node.children.size()) {
          at_ = node.children[node.next_child].get();
          continue;
        }
        if (node.quiet_after != 0) {
          steps.emplace_back(node.quiet_after);
          node.quiet_after = 0;
        }
        if (!node.done) {
          wait_for(node);
          return false;
        }
        for (walk_event &found : node.end_events) steps.emplace_back(std::move(found));
        node.end_events.clear();
      }
      // Everything below it is reported, and so its descriptor is closed.
      walk_node *parent = node.parent;
      if (parent == nullptr) {
        steps.emplace_back(step::end_top, node.path.empty() ? "" : without_slash(node.path));
        finished.push_back(std::move(tops_[next_top_++]));
      } else {
        // Once all it has handed on is reported, its next piece starts
        // the list anew.
        const std::lock_guard<std::mutex> lock(parent->lock);
        finished.push_back(std::move(parent->children[parent->next_child++]));
        if (parent->next_child == parent->children.size()) {
          parent->children.clear();
          parent->next_child = 0;
        }
      }
      if (parent != nullptr && live_.fetch_sub(1) == max_live) wake_helpers(true);
      at_ = parent;
    }
  }

  // The reporter: hands STEPS to the checker.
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

  // The reporter: frees FINISHED, or hands each to the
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
  // One per worker, the reporter's first.
  std::vector<std::unique_ptr<work_queue>> queues_;

  // The reporter's own.
  bool reporter_works_ = false;  // it is the one worker
  bool show_progress_ = false;
  bool drawn_ = false;
  unsigned found_before_ = 0;      // volumes reported before the PATH being reported
  unsigned long directories_ = 0;  // reported
  std::size_t next_top_ = 0;       // its place: the PATH
  walk_node *at_ = nullptr;        // and the directory below it
  // What hand_back gives each worker, gathered.
  std::vector<std::vector<std::unique_ptr<walk_node>>> outgoing_ =
      std::vector<std::vector<std::unique_ptr<walk_node>>>(limits_.workers + 1);
  // For each worker, what the reporter handed back to it to free.
  std::vector<std::unique_ptr<handed_back<std::unique_ptr<walk_node>>>> freed_;

  std::atomic<std::size_t> live_{0};  // directories listed and not yet reported
  std::atomic<std::size_t> held_{0};  // directory descriptors held
  // The directory the reporter waits for, until it is handed on.
  std::atomic<walk_node *> awaited_{nullptr};
  // The queue that one waits in, or the worker that went on with it.
  std::atomic<unsigned> frontier_{0};
  std::atomic<bool> finished_{false};  // everything is reported
  std::atomic<bool> walked_{true};     // every PATH could be walked
  // Helpers waiting for work, counted before they look a last time.
  std::atomic<unsigned> sleepers_{0};
  std::mutex sleep_lock_;
  std::condition_variable work_ready_;
  std::mutex report_lock_;
  std::condition_variable report_ready_;  // for the reporter, waiting for awaited_
  std::mutex budget_lock_;                // guards kept_
  // Directories done that keep their descriptors for subdirectories
  // waiting closed, the oldest first.
  idle_list kept_;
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
