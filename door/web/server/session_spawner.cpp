#include "session_spawner.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

SessionSpawner::SessionSpawner() : ready_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!ready_) throw std::runtime_error(std::string("eventfd: ") + strerror(errno));
  // The thread takes no signal: the loop's handlers run on the loop's own thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error& error) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw std::runtime_error(std::string("the spawner's thread: ") + error.what());
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SessionSpawner::~SessionSpawner() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  for (Started& started : started_)
    if (started.child.pid > 0) kill(-started.child.pid, SIGKILL);
}

void SessionSpawner::Request(Start start) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    starts_.push_back(std::move(start));
  }
  wake_.notify_one();
}

std::vector<SessionSpawner::Started> SessionSpawner::Take() {
  uint64_t count;
  while (read(ready_.Get(), &count, sizeof count) < 0 && errno == EINTR) {
  }  // EAGAIN: nothing noted since the last call, which took it all
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(started_, {});
}

void SessionSpawner::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !starts_.empty(); });
    if (stopping_) return;
    Start start = std::move(starts_.front());
    starts_.pop_front();
    lock.unlock();
    Started started;
    started.session = start.session;
    try {
      started.child = StartOnTerminal(start.program, start.args, start.environment);
    } catch (const std::exception& error) {
      started.error = error.what();
    }
    lock.lock();
    started_.push_back(std::move(started));
    uint64_t one = 1;
    // Only a counter at its maximum refuses, and then the loop has results to take all the same.
    ssize_t noted = write(ready_.Get(), &one, sizeof one);
    (void)noted;
  }
}
