#include "fork_safety.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#if !VOLINFO_POSIX_ONLY
#include <linux/kcmp.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>

#include "posix_only.hpp"

namespace vinfo {
namespace {

// The loads in flight, linked through their nodes; guarded by list_lock.
pthread_mutex_t list_lock = PTHREAD_MUTEX_INITIALIZER;
load_descriptors *first_load = nullptr;

// The load the calling thread runs, the innermost when a log function
// loads again.
thread_local load_descriptors *current_load = nullptr;

// Opens and closes in flight, and a fork that waits for them.  A thread
// counts itself in and then looks for a fork; a fork raises its flag and
// then waits for the count to fall to zero: with both in sequential order,
// either the thread sees the fork coming and steps back, or the fork sees
// the thread and waits.  Opens run side by side; only a fork waits.
std::atomic<unsigned> changes_in_flight{0};
std::atomic<bool> fork_coming{false};
// Held by the forking thread from the prepare handler to the parent's or
// the child's, so that threads stepping back wait for it to end.
pthread_mutex_t fork_lock = PTHREAD_MUTEX_INITIALIZER;

// The calling thread's id, asked of the kernel once per thread (and again
// by a child's one thread).
thread_local int cached_thread_id = 0;

int this_thread_id() noexcept {
#if VOLINFO_POSIX_ONLY
  return 0;
#else
  if (cached_thread_id == 0) cached_thread_id = static_cast<int>(syscall(SYS_gettid));
  return cached_thread_id;
#endif
}

// Whether thread THREAD has a descriptor table of its own, apart from the
// calling thread's (unshare(CLONE_FILES)).  Where the kernel does not tell,
// the process has one table, as it has unless a thread asked for another.
bool table_differs(int thread) noexcept {
#if VOLINFO_POSIX_ONLY
  static_cast<void>(thread);
  return false;
#else
  const int self = this_thread_id();
  return thread != self && syscall(SYS_kcmp, self, thread, KCMP_FILES, 0, 0) > 0;
#endif
}

void mark_loads_elsewhere() noexcept;

void before_fork() noexcept {
  pthread_mutex_lock(&fork_lock);
  fork_coming.store(true);
  while (changes_in_flight.load() != 0) sched_yield();
  pthread_mutex_lock(&list_lock);
  mark_loads_elsewhere();
}

void after_fork_in_parent() noexcept {
  pthread_mutex_unlock(&list_lock);
  fork_coming.store(false);
  pthread_mutex_unlock(&fork_lock);
}

bool belongs_to_this_thread(const load_descriptors *load) noexcept;

}  // namespace

struct descriptor_registry {
  static void link(load_descriptors &load) noexcept {
    pthread_mutex_lock(&list_lock);
    load.next_ = first_load;
    if (first_load != nullptr) first_load->previous_ = &load;
    first_load = &load;
    pthread_mutex_unlock(&list_lock);
  }

  static void unlink(load_descriptors &load) noexcept {
    pthread_mutex_lock(&list_lock);
    if (load.previous_ != nullptr) load.previous_->next_ = load.next_;
    if (load.next_ != nullptr) load.next_->previous_ = load.previous_;
    if (first_load == &load) first_load = load.next_;
    pthread_mutex_unlock(&list_lock);
  }

  static bool enter(load_descriptors &load, int fd) noexcept {
    for (int &slot : load.fds_) {
      if (slot < 0) {
        slot = fd;
        return true;
      }
    }
    return false;
  }

  static bool remove(load_descriptors &load, int fd) noexcept {
    for (int &slot : load.fds_) {
      if (slot == fd) {
        slot = -1;
        return true;
      }
    }
    return false;
  }

  static bool holds(const load_descriptors &load, int fd) noexcept {
    for (const int slot : load.fds_) {
      if (slot == fd) return true;
    }
    return false;
  }

  static void mark_elsewhere() noexcept {
    for (load_descriptors *load = first_load; load != nullptr; load = load->next_) {
      load->elsewhere_ = table_differs(load->thread_);
    }
  }

  static bool is_outer(const load_descriptors *load, const load_descriptors *of) noexcept {
    for (; of != nullptr; of = of->outer_) {
      if (of == load) return true;
    }
    return false;
  }

  // In the child, whose one thread is the one that forked: the loads of
  // the other threads will never go on, so their descriptors are closed
  // and they leave the list; those of threads with a table of their own
  // were not copied, and their numbers are the child's own files.  The forking thread's own loads
  // (it forked from a log function) may go on in the child, but must not hold the settings file
  // there either, or its lock would last as long as the child: each of their descriptors is
  // replaced with one of /dev/null opened for writing only, so that the number is not free for the
  // child to reuse under the load, and every read, lock or lookup through it fails (EBADF, or
  // ENOTDIR for a name below it).  Such a load fails, and closes them itself.
  static void after_fork_in_child() noexcept {
    load_descriptors *kept = nullptr;
    const int dead = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (load_descriptors *load = first_load; load != nullptr;) {
      load_descriptors *const next = load->next_;
      const bool goes_on = belongs_to_this_thread(load);
      for (int &slot : load->fds_) {
        if (slot < 0 || load->elsewhere_) continue;
        if (goes_on && dead >= 0 && dup3(dead, slot, O_CLOEXEC) == slot) continue;
        close(slot);
        slot = -1;
      }
      if (goes_on) {
        load->previous_ = nullptr;
        load->next_ = kept;
        if (kept != nullptr) kept->previous_ = load;
        kept = load;
      }
      load = next;
    }
    if (dead >= 0) close(dead);
    first_load = kept;
    cached_thread_id = 0;
    pthread_mutex_unlock(&list_lock);
    changes_in_flight.store(0);
    fork_coming.store(false);
    pthread_mutex_unlock(&fork_lock);
  }
};

namespace {

bool belongs_to_this_thread(const load_descriptors *load) noexcept {
  return descriptor_registry::is_outer(load, current_load);
}

void after_fork_in_child() noexcept {
  descriptor_registry::after_fork_in_child();
}

void mark_loads_elsewhere() noexcept {
  descriptor_registry::mark_elsewhere();
}

// The handlers are in place before any load can run.
[[maybe_unused]] const bool handlers_installed =
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;

}  // namespace

load_descriptors::load_descriptors() noexcept : outer_(current_load), thread_(this_thread_id()) {
  for (int &slot : fds_) slot = -1;
  descriptor_registry::link(*this);
  current_load = this;
}

load_descriptors::~load_descriptors() {
  const int error = errno;
  for (const int slot : fds_) {
    if (slot >= 0) close_tracked(slot);
  }
  current_load = outer_;
  descriptor_registry::unlink(*this);
  errno = error;
}

namespace detail {

bool in_load() noexcept {
  return current_load != nullptr;
}

void begin_descriptor_change() noexcept {
  for (;;) {
    changes_in_flight.fetch_add(1);
    if (!fork_coming.load()) return;
    changes_in_flight.fetch_sub(1);
    pthread_mutex_lock(&fork_lock);
    pthread_mutex_unlock(&fork_lock);
  }
}

void end_descriptor_change() noexcept {
  changes_in_flight.fetch_sub(1);
}

int enter_opened(int fd) noexcept {
  if (fd < 0 || descriptor_registry::enter(*current_load, fd)) return fd;
  close(fd);
  errno = EMFILE;
  return -1;
}

}  // namespace detail

void close_tracked(int fd) noexcept {
  if (fd < 0) return;
  const int error = errno;
  if (current_load == nullptr || !descriptor_registry::holds(*current_load, fd)) {
    close(fd);
  } else {
    detail::begin_descriptor_change();
    close(fd);
    descriptor_registry::remove(*current_load, fd);
    detail::end_descriptor_change();
  }
  errno = error;
}

}  // namespace vinfo
