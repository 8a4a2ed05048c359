#include "check/descriptor_tables.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace volinfo_tool {
namespace {

// ThreadSanitizer follows descriptors as one table per process: a number
// open in two tables at once is a race to it.  Under it, workers share.
#if defined(__SANITIZE_THREAD__)
constexpr bool one_table_only = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool one_table_only = true;
#else
constexpr bool one_table_only = false;
#endif
#else
constexpr bool one_table_only = false;
#endif

// The table of the calling thread: a worker's own, or the process's.
thread_local unsigned calling_table = 0;

// A pidfd of one thread, not of its whole process, whose descriptor table
// pidfd_getfd reads (Linux 6.9).
#ifdef PIDFD_THREAD
constexpr int pidfd_thread = PIDFD_THREAD;
#else
constexpr int pidfd_thread = O_EXCL;
#endif

int open_pidfd(pid_t thread) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
  return static_cast<int>(syscall(SYS_pidfd_open, thread, pidfd_thread));
#else
  static_cast<void>(thread);
  errno = ENOSYS;
  return -1;
#endif
}

int copy_out_of(int pidfd, int fd) {
#if defined(SYS_pidfd_getfd)
  return static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0));
#else
  static_cast<void>(pidfd);
  static_cast<void>(fd);
  errno = ENOSYS;
  return -1;
#endif
}

pid_t this_thread() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

}  // namespace

descriptor_tables::descriptor_tables(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) workers_.push_back(std::make_unique<worker_table>());
  expected_ = workers > 1 ? workers - 1 : 0;
  calling_table = 0;
  if (workers < 2 || one_table_only) return;
  worker_table &reporter = *workers_[0];
  reporter.thread = this_thread();
  reporter.pidfd = open_pidfd(reporter.thread);
  if (reporter.pidfd < 0) return;
  // A copy of the pidfd itself shows that descriptors can be copied here.
  const int copy = copy_out_of(reporter.pidfd, reporter.pidfd);
  if (copy < 0) return;
  ::close(copy);
  private_ = true;
}

descriptor_tables::~descriptor_tables() {
  // The workers' tables went with their threads; the process's is left.
  close_handed_back();
  for (const std::unique_ptr<worker_table> &worker : workers_) {
    if (worker->pidfd >= 0) ::close(worker->pidfd);
  }
}

void descriptor_tables::arrive(unsigned worker) {
  worker_table &own = *workers_[worker];
  calling_table = 0;
  if (!private_) return;
  {
    std::unique_lock<std::mutex> lock(arrival_);
    own.thread = this_thread();
    // The last to arrive opens every worker's pidfd in the process's
    // table, before any takes a copy of it for a table of its own.
    if (++arrived_ == expected_) open_pidfds();
    all_arrived_.wait(lock, [this] { return opened_; });
  }
  // Without a pidfd, no other worker could copy what it opens.
  if (own.pidfd >= 0 && unshare(CLONE_FILES) == 0) own.number = worker;
  calling_table = own.number;
}

void descriptor_tables::open_pidfds() {
  for (std::size_t i = 1; i <= expected_; ++i) {
    workers_[i]->pidfd = open_pidfd(workers_[i]->thread);
  }
  opened_ = true;
  all_arrived_.notify_all();
}

void descriptor_tables::arrivals_expected(unsigned count) {
  const std::lock_guard<std::mutex> lock(arrival_);
  expected_ = count;
  if (!opened_ && arrived_ == expected_ && count > 0) open_pidfds();
}

unsigned descriptor_tables::current() const {
  return calling_table;
}

int descriptor_tables::copy_here(unsigned table, int fd) const {
  return copy_out_of(workers_[table]->pidfd, fd);
}

void descriptor_tables::close(unsigned table, int fd) {
  if (table == calling_table) {
    ::close(fd);
    return;
  }
  workers_[table]->closes.give(fd);
}

bool descriptor_tables::has_closes_here() const {
  return workers_[calling_table]->closes.any();
}

void descriptor_tables::close_handed_back() {
  for (const int fd : workers_[calling_table]->closes.take()) ::close(fd);
}

}  // namespace volinfo_tool
