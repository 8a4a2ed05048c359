#include "tree_walk.hpp"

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
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "directory_entries.hpp"
#include "escaped_text.hpp"
#include "tool_messages.hpp"
#include "volinfo/internal.hpp"

namespace volinfo_tool {

namespace {

constexpr const char *other_file_system =
    "another file system is mounted here; --cross-mounts enters it";
constexpr const char *too_long =
    "its name is longer than the 4095 bytes the loader takes, so it can hold no volume the "
    "server could load";
constexpr const char *timed_out = "timed out";
constexpr const char *replaced =
    "the directory above it was replaced while the walk went on, so it was not entered";

// What the walk found at one place: a volume examined, or a place it could
// not look at.
struct walk_event {
  std::unique_ptr<examined_volume> volume;
  unseen_place place;
};

// A directory of the walk, from the moment its parent lists it until it
// and everything below it are reported.
struct walk_node {
  walk_node *parent = nullptr;
  std::size_t top = 0;  // the PATH it lies below
  std::string given;    // a PATH as given; empty below one
  std::string name;     // its name in its parent
  std::string path;     // its full name, ending in "/", once opened
  dev_t device = 0;
  ino_t inode = 0;
  bool opened = false;
  vinfo::descriptor dir;     // while subdirectories wait to be opened from it
  unsigned pins = 0;         // workers opening a subdirectory through dir now
  std::size_t unopened = 0;  // subdirectories still to be opened from it
  bool idle = false;         // dir is held and in no worker's use
  std::list<walk_node *>::iterator idle_place;
  bool explored = false;  // opened and read
  bool visited = false;   // its events and subdirectories are known
  std::vector<walk_event> events;
  std::vector<std::unique_ptr<walk_node>> children;  // in name order
  std::size_t next_child = 0;                        // the reporter's place among them
  bool reported = false;                             // its own events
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
      : options_(options), limits_(limits), checker_(checker), openers_(paths.size()) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto top = std::make_unique<walk_node>();
      top->top = i;
      top->given = paths[i];
      tops_.push_back(std::move(top));
    }
    for (std::size_t i = tops_.size(); i-- > 0;) stack_.push_back(tops_[i].get());
  }

  bool run(bool show_progress) {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < limits_.workers; ++i) workers.emplace_back([this] { work(); });
    report(show_progress && isatty(STDERR_FILENO) != 0);
    for (std::thread &worker : workers) worker.join();
    return walked_;
  }

 private:
  // A worker: takes directories from the stack until none is left and no
  // worker is busy with one that may add more.
  void work() {
    directory_entries entries;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return !stack_.empty() || busy_ == 0; });
      if (stack_.empty()) {
        work_ready_.notify_all();
        return;
      }
      walk_node *node = stack_.back();
      stack_.pop_back();
      ++busy_;
      lock.unlock();
      visit(*node, entries);
      lock.lock();
      --busy_;
      if (busy_ == 0 && stack_.empty()) work_ready_.notify_all();
    }
  }

  void visit(walk_node &node, directory_entries &entries) {
    if (std::chrono::steady_clock::now() >= limits_.deadline) {
      const std::string where = node.parent == nullptr ? node.given : node.parent->path + node.name;
      if (node.parent != nullptr) give_up_opening(*node.parent);
      node.events.push_back({nullptr, {where, timed_out}});
      finish(node, vinfo::descriptor(), {});
      return;
    }
    if (node.parent == nullptr) {
      visit_top(node, entries);
      return;
    }
    const std::string path = node.parent->path + node.name;
    // The loader can name no volume root longer than its buffer.
    if (path.size() + 1 >= vinfo::path_buffer_size) {
      give_up_opening(*node.parent);
      node.events.push_back({nullptr, {path, too_long}});
      finish(node, vinfo::descriptor(), {});
      return;
    }
    vinfo::descriptor dir(open_child(node));
    if (dir.get() < 0) {
      const int error = errno;
      if (error == EXDEV) {
        // Volumes are often file systems of their own: one not entered is
        // said, or a check of their parent would pass with nothing seen.
        node.events.push_back({nullptr, {path, other_file_system}});
      } else if (error == ESTALE) {
        node.events.push_back({nullptr, {path, replaced}});
      } else if (error != ENOENT && error != ELOOP && error != ENOTDIR) {
        // Gone, or made a link or a file since it was listed, is no part
        // of the tree.
        node.events.push_back({nullptr, {path, std::strerror(error)}});
      }
      finish(node, vinfo::descriptor(), {});
      return;
    }
    node.path = path + "/";
    explore(node, std::move(dir), entries);
  }

  // A PATH, the administrator's own: a link there is followed.
  void visit_top(walk_node &node, directory_entries &entries) {
    reserve_descriptor();
    vinfo::descriptor dir(open(node.given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char name[vinfo::path_buffer_size];
    struct stat status {};
    if (dir.get() < 0 || fstat(dir.get(), &status) != 0 ||
        vinfo::directory_name(dir.get(), node.given.c_str(), name, sizeof name) == 0) {
      const int error = errno;
      tool_error("cannot read %s: %s\n", escaped(node.given).c_str(), std::strerror(error));
      node.events.push_back({nullptr, {node.given, std::strerror(error)}});
      dir.reset();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        walked_ = false;
        --held_;
      }
      finish(node, vinfo::descriptor(), {});
      return;
    }
    openers_[node.top] =
        std::make_unique<subdirectory_opener>(options_.cross_mounts, status.st_dev);
    node.opened = true;
    node.path = name;
    if (node.path != "/") node.path += '/';
    check_volume_around(node);
    explore(node, std::move(dir), entries);
  }

  // A PATH inside a volume stands for that volume too, as it does for
  // every other command.
  void check_volume_around(walk_node &node) {
    char root[vinfo::path_buffer_size];
    std::size_t levels = 0;
    const vinfo::descriptor start(
        vinfo::open_volume_start(node.given.c_str(), root, sizeof root, &levels));
    if (start.get() < 0 || levels == 0) return;  // none, or PATH is its root
    const vinfo::descriptor dir(
        vinfo::open_above(start.get(), levels, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
      node.events.push_back(
          {std::make_unique<examined_volume>(checker_.examine(root, dir.get(), wait())), {}});
    }
  }

  // Reads the directory NODE names, opened as DIR: checks it as a volume
  // when it holds the marker, and lists its subdirectories in name order.
  void explore(walk_node &node, vinfo::descriptor dir, directory_entries &entries) {
    node.explored = true;
    struct stat status {};
    if (fstat(dir.get(), &status) == 0) {
      node.device = status.st_dev;
      node.inode = status.st_ino;
    }
    bool marked = false;
    std::vector<std::string> names;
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
            names.emplace_back(entry_name);
          }
        });
    if (!listed) node.events.push_back({nullptr, {without_slash(node.path), std::strerror(errno)}});
    if (marked) {
      if (node.path.size() >= vinfo::path_buffer_size) {
        node.events.push_back({nullptr, {without_slash(node.path), too_long}});
      } else {
        node.events.push_back(
            {std::make_unique<examined_volume>(checker_.examine(node.path, dir.get(), wait())),
             {}});
      }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::unique_ptr<walk_node>> children;
    children.reserve(names.size());
    for (std::string &child_name : names) {
      auto child = std::make_unique<walk_node>();
      child->parent = &node;
      child->top = node.top;
      child->name = std::move(child_name);
      children.push_back(std::move(child));
    }
    finish(node, std::move(dir), std::move(children));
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

  // NODE is visited: its events and subdirectories are known, and DIR is
  // kept while they wait to be opened from it.
  void finish(walk_node &node, vinfo::descriptor dir,
              std::vector<std::unique_ptr<walk_node>> children) {
    const std::lock_guard<std::mutex> lock(mutex_);
    node.children = std::move(children);
    node.unopened = node.children.size();
    if (dir.get() >= 0) {
      if (node.unopened != 0) {
        node.dir = std::move(dir);
        make_idle(node);
      } else {
        dir.reset();
        --held_;
      }
    }
    for (std::size_t i = node.children.size(); i-- > 0;) stack_.push_back(node.children[i].get());
    node.visited = true;
    if (!node.children.empty()) work_ready_.notify_all();
    found_.notify_one();
  }

  // Opens NODE through its parent's descriptor, opening that again first
  // if it was closed for the budget; -1 with errno set (ESTALE when the
  // parent is no longer the directory it was).
  int open_child(walk_node &node) {
    walk_node &parent = *node.parent;
    std::unique_lock<std::mutex> lock(mutex_);
    if (parent.dir.get() < 0 && !reopen(parent)) {
      release_parent(parent);
      errno = ESTALE;
      return -1;
    }
    ++parent.pins;
    if (parent.idle) make_busy(parent);
    make_room();
    ++held_;
    const int parent_dir = parent.dir.get();
    lock.unlock();
    const int fd = openers_[node.top]->open(parent_dir, node.name.c_str());
    const int error = errno;
    lock.lock();
    --parent.pins;
    if (fd < 0) --held_;
    release_parent(parent);
    errno = error;
    return fd;
  }

  // NODE's child will not be opened after all.
  void give_up_opening(walk_node &parent) {
    const std::lock_guard<std::mutex> lock(mutex_);
    release_parent(parent);
  }

  // One subdirectory of PARENT less to open; its descriptor goes once
  // none is left.  The lock is held.
  void release_parent(walk_node &parent) {
    --parent.unopened;
    if (parent.pins != 0) return;
    if (parent.unopened == 0) {
      if (parent.idle) make_busy(parent);
      if (parent.dir.get() >= 0) {
        parent.dir.reset();
        --held_;
      }
    } else if (!parent.idle && parent.dir.get() >= 0) {
      make_idle(parent);
    }
  }

  // Opens NODE's directory again, name by name from the nearest ancestor
  // still held (or a PATH by its name), each with the walk's refusals and
  // each checked to be the directory it was; the directories between are
  // opened only on the way.  The lock is held.
  bool reopen(walk_node &node) {
    // Room first: what it closes is no ancestor to start from.
    make_room();
    std::vector<walk_node *> chain;
    walk_node *from = &node;
    while (from != nullptr && from->dir.get() < 0) {
      chain.push_back(from);
      from = from->parent;
    }
    vinfo::descriptor current;
    for (std::size_t i = chain.size(); i-- > 0;) {
      const walk_node &step = *chain[i];
      const int start = current.get() >= 0 ? current.get() : from != nullptr ? from->dir.get() : -1;
      vinfo::descriptor next(step.parent == nullptr
                                 ? open(step.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : openers_[step.top]->open(start, step.name.c_str()));
      struct stat status {};
      if (next.get() < 0 || fstat(next.get(), &status) != 0 || status.st_dev != step.device ||
          status.st_ino != step.inode) {
        return false;
      }
      current = std::move(next);
    }
    node.dir = std::move(current);
    ++held_;
    return true;
  }

  // Closes the descriptors idle longest until one more fits the budget.
  // The lock is held.
  void make_room() {
    while (held_ >= limits_.descriptors && !idle_.empty()) {
      walk_node &oldest = *idle_.front();
      make_busy(oldest);
      oldest.dir.reset();
      --held_;
    }
  }

  // One descriptor more, for a PATH.
  void reserve_descriptor() {
    const std::lock_guard<std::mutex> lock(mutex_);
    make_room();
    ++held_;
  }

  void make_idle(walk_node &node) {
    idle_.push_back(&node);
    node.idle_place = std::prev(idle_.end());
    node.idle = true;
  }

  void make_busy(walk_node &node) {
    idle_.erase(node.idle_place);
    node.idle = false;
  }

  // The reporter: hands the checker what the workers found, in the order
  // of a walk on one thread, as soon as everything before it is handed on.
  void report(bool show_progress) {
    struct step {
      enum kinds { begin_top, directory, event, end_top };
      explicit step(kinds what, std::string name = {}) : kind(what), top_name(std::move(name)) {}
      explicit step(walk_event &&what) : kind(event), found(std::move(what)) {}
      kinds kind;
      walk_event found;
      std::string top_name;  // for end_top: the PATH's name, when it was walked
    };
    std::size_t next_top = 0;
    walk_node *at = nullptr;
    unsigned found_before = 0;
    unsigned long directories = 0;  // reported
    bool drawn = false;
    for (bool done = false; !done;) {
      std::vector<step> steps;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          while (!done) {
            if (at == nullptr) {
              if (next_top == tops_.size()) {
                done = true;
                break;
              }
              at = tops_[next_top].get();
              steps.emplace_back(step::begin_top);
            }
            if (!at->visited) break;
            if (!at->reported) {
              if (at->explored) steps.emplace_back(step::directory);
              for (walk_event &found : at->events) steps.emplace_back(std::move(found));
              at->events.clear();
              at->reported = true;
            }
            if (at->next_child < at->children.size()) {
              at = at->children[at->next_child++].get();
              continue;
            }
            walk_node *parent = at->parent;
            if (parent == nullptr) {
              steps.emplace_back(step::end_top, at->opened ? without_slash(at->path) : "");
              tops_[next_top++].reset();
            } else {
              parent->children[parent->next_child - 1].reset();
            }
            at = parent;
          }
          if (done || !steps.empty()) break;
          found_.wait(lock);
        }
      }
      for (step &s : steps) {
        // Before anything else goes to standard error.
        if (drawn && s.kind == step::event) {
          std::fputs("\r\x1b[K", stderr);
          drawn = false;
        }
        switch (s.kind) {
          case step::begin_top: found_before = checker_.volumes_found(); break;
          case step::directory:
            if (show_progress && ++directories % 256 == 0) {
              std::fprintf(stderr, "\rvolinfo: %lu directories, %u volumes", directories,
                           checker_.volumes_found());
              drawn = true;
            }
            break;
          case step::event:
            if (s.found.volume) {
              checker_.report(std::move(*s.found.volume));
            } else {
              checker_.not_looked_at(s.found.place);
            }
            break;
          case step::end_top:
            if (!s.top_name.empty() && checker_.volumes_found() == found_before) {
              checker_.no_volume(s.top_name);
            }
            break;
        }
      }
    }
    if (drawn) std::fputs("\r\x1b[K", stderr);
  }

  const check_options &options_;
  const walk_limits limits_;
  volume_checker &checker_;
  std::vector<std::unique_ptr<subdirectory_opener>> openers_;  // one per PATH
  std::vector<std::unique_ptr<walk_node>> tops_;

  std::mutex mutex_;  // everything below
  std::condition_variable work_ready_;
  std::condition_variable found_;
  std::vector<walk_node *> stack_;  // directories to visit, the next one last
  unsigned busy_ = 0;               // workers visiting a directory
  std::size_t held_ = 0;            // directory descriptors held
  std::list<walk_node *> idle_;     // held and in no one's use, the oldest first
  bool walked_ = true;              // every PATH could be walked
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
