#include "fork_safety.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if !VOLINFO_POSIX_ONLY
#include <linux/kcmp.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>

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

#if VOLINFO_POSIX_ONLY
struct table_probe {};
#endif
using table_probe_slot = struct table_probe *;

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

#if !VOLINFO_POSIX_ONLY

// A descriptor the forking thread makes to ask /proc whether another
// thread shares its table, where the kernel refuses kcmp (a container's
// seccomp profile does): a memory file, whose inode no other file has.
struct table_probe {
  int fd = -1;
  struct stat status {};
  bool made = false;  // tried already, during this fork
};

// Whether THREAD's table holds PROBE under the same number: 1 when it
// does (the table is the caller's), 0 when it does not, -1 when /proc
// cannot tell.
int table_holds_probe(int thread, table_probe &probe) noexcept {
  if (!probe.made) {
    probe.made = true;
    probe.fd = static_cast<int>(syscall(SYS_memfd_create, "volinfo-fork-probe", MFD_CLOEXEC));
    if (probe.fd >= 0 && fstat(probe.fd, &probe.status) != 0) {
      close(probe.fd);
      probe.fd = -1;
    }
  }
  if (probe.fd < 0) return -1;
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/task/%d/fd/%d", thread, probe.fd);
  struct stat found {};
  if (stat(name, &found) == 0) {
    return found.st_dev == probe.status.st_dev && found.st_ino == probe.status.st_ino ? 1 : 0;
  }
  // No such number in its table, if /proc shows the table at all.
  std::snprintf(name, sizeof name, "/proc/self/task/%d/fd", thread);
  return errno == ENOENT && access(name, F_OK) == 0 ? 0 : -1;
}

#endif

// Whether thread THREAD's descriptor table may not be the calling thread's
// (unshare(CLONE_FILES)): asked of the kernel, else of /proc.  Where
// neither tells, it may not be, and its loads' numbers are left alone in
// a child: they may be the child's own files.
bool table_differs(int thread, [[maybe_unused]] table_probe_slot probe) noexcept {
#if VOLINFO_POSIX_ONLY
  static_cast<void>(thread);
  return false;
#else
  const int self = this_thread_id();
  if (thread == self) return false;
  const long compared = syscall(SYS_kcmp, self, thread, KCMP_FILES, 0, 0);
  if (compared >= 0) return compared != 0;
  return table_holds_probe(thread, *probe) != 1;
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

// A descriptor through which nothing can be read or locked: /dev/null for
// writing alone, or where a chroot has none, its root as a path alone (a
// directory, in the POSIX build).  -1 with errno set when none can be had.
int open_dead() noexcept {
  const int dead = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (dead >= 0 || errno == EMFILE || errno == ENFILE) return dead;
#if VOLINFO_POSIX_ONLY
  return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
  return open("/", O_PATH | O_CLOEXEC);
#endif
}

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
    table_probe probe;
    for (load_descriptors *load = first_load; load != nullptr; load = load->next_) {
      load->elsewhere_ = table_differs(load->thread_, &probe);
    }
#if !VOLINFO_POSIX_ONLY
    if (probe.fd >= 0) close(probe.fd);
#endif
  }

  static bool is_outer(const load_descriptors *load, const load_descriptors *of) noexcept {
    for (; of != nullptr; of = of->outer_) {
      if (of == load) return true;
    }
    return false;
  }

  // In the child, whose one thread is the one that forked: the loads of
  // the other threads will never go on, so their descriptors are closed
  // and they leave the list; those of threads whose table may not be the
  // forking thread's were not copied, and their numbers may be the child's
  // own files.  The forking thread's own loads (it forked from a log
  // function) may go on in the child, but must not hold the settings file
  // there either, or its lock would last as long as the child: each of
  // their descriptors is replaced with a dead one (see open_dead), so that
  // the number is not free for the child to reuse under the load, and
  // every read or lock through it fails.  Where not even a dead one can be
  // had (the system's file table is full), the load is marked cut off: it
  // then fails at its next read and never closes a number it no longer
  // holds.  Such a load fails, and closes what it holds itself.
  static void after_fork_in_child() noexcept {
    load_descriptors *kept = nullptr;
    int dead = open_dead();
    if (dead < 0 && errno == EMFILE) dead = open_dead_in_a_freed_number();
    for (load_descriptors *load = first_load; load != nullptr;) {
      load_descriptors *const next = load->next_;
      const bool goes_on = belongs_to_this_thread(load);
      for (int &slot : load->fds_) {
        if (slot < 0 || load->elsewhere_) continue;
        if (goes_on && dead >= 0 && (slot == dead || dup3(dead, slot, O_CLOEXEC) == slot)) {
          continue;
        }
        close(slot);
        slot = -1;
        if (goes_on) load->cut_off_ = true;
      }
      if (goes_on) {
        load->previous_ = nullptr;
        load->next_ = kept;
        if (kept != nullptr) kept->previous_ = load;
        kept = load;
      }
      load = next;
    }
    if (dead >= 0 && !holds_anywhere(kept, dead)) close(dead);
    first_load = kept;
    cached_thread_id = 0;
    pthread_mutex_unlock(&list_lock);
    changes_in_flight.store(0);
    fork_coming.store(false);
    pthread_mutex_unlock(&fork_lock);
  }

  // With the child's table full, one number of a load that goes on is
  // freed, and the dead descriptor takes it: the only number free.
  static int open_dead_in_a_freed_number() noexcept {
    for (load_descriptors *load = first_load; load != nullptr; load = load->next_) {
      if (!belongs_to_this_thread(load) || load->elsewhere_) continue;
      for (int &slot : load->fds_) {
        if (slot < 0) continue;
        close(slot);
        const int dead = open_dead();
        if (dead == slot) return dead;
        if (dead >= 0) close(dead);
        slot = -1;
        load->cut_off_ = true;
        return -1;
      }
    }
    return -1;
  }

  static bool holds_anywhere(const load_descriptors *load, int fd) noexcept {
    for (; load != nullptr; load = load->next_) {
      if (holds(*load, fd)) return true;
    }
    return false;
  }

  static bool cut_off(const load_descriptors *load) noexcept {
    for (; load != nullptr; load = load->outer_) {
      if (load->cut_off_) return true;
    }
    return false;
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

bool cut_off() noexcept {
  return descriptor_registry::cut_off(current_load);
}

void close_tracked(int fd) noexcept {
  if (fd < 0) return;
  const int error = errno;
  if (current_load == nullptr || !descriptor_registry::holds(*current_load, fd)) {
    // A number a cut-off load no longer holds may be the child's own file.
    if (!cut_off()) close(fd);
  } else {
    detail::begin_descriptor_change();
    close(fd);
    descriptor_registry::remove(*current_load, fd);
    detail::end_descriptor_change();
  }
  errno = error;
}

}  // namespace vinfo
