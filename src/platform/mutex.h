// A mutex and its scoped lock that clang's thread-safety analysis understands (-Wthread-safety,
// on in clang builds), and the annotations that say what a mutex guards:
//   Mutex mutex_;
//   std::vector<Display*> displays_ PW_GUARDED_BY(mutex_);
//   void Refresh() PW_REQUIRES(mutex_);   // called with mutex_ held
// CondVar waits on a Mutex the analysis sees held before and after the wait; its callers
// test their condition in a loop around Wait. Other compilers see plain std::mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define PW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PW_THREAD_ANNOTATION(x)
#endif

#define PW_CAPABILITY(x) PW_THREAD_ANNOTATION(capability(x))
#define PW_SCOPED_CAPABILITY PW_THREAD_ANNOTATION(scoped_lockable)
#define PW_GUARDED_BY(x) PW_THREAD_ANNOTATION(guarded_by(x))
#define PW_PT_GUARDED_BY(x) PW_THREAD_ANNOTATION(pt_guarded_by(x))
#define PW_REQUIRES(...) PW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PW_EXCLUDES(...) PW_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define PW_ACQUIRE(...) PW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PW_RELEASE(...) PW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PW_TRY_ACQUIRE(...) PW_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

namespace pw {

class PW_CAPABILITY("mutex") Mutex {
 public:
  void lock() PW_ACQUIRE() { m_.lock(); }
  void unlock() PW_RELEASE() { m_.unlock(); }
  bool try_lock() PW_TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  std::mutex m_;
};

struct AdoptLock {};

// Holds `m` for its scope, or until Unlock.
class PW_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) PW_ACQUIRE(m) : m_(m) { m_.lock(); }
  // Takes over `m`, which this thread holds already (after a successful try_lock).
  MutexLock(Mutex& m, AdoptLock) PW_REQUIRES(m) : m_(m) {}
  ~MutexLock() PW_RELEASE() {
    if (held_) m_.unlock();
  }
  // Releases `m` before the scope ends.
  void Unlock() PW_RELEASE() {
    m_.unlock();
    held_ = false;
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
  bool held_ = true;
};

// A condition variable for Mutex. Every wait may also end without a notification; the caller
// tests its condition again.
class CondVar {
 public:
  // Releases `m` while waiting, holds it again on return.
  void Wait(Mutex& m) PW_REQUIRES(m) { cv_.wait(m); }
  // The same with a time limit; false when the limit ended the wait.
  bool WaitFor(Mutex& m, std::chrono::nanoseconds limit) PW_REQUIRES(m) {
    return cv_.wait_for(m, limit) == std::cv_status::no_timeout;
  }
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

}  // namespace pw
