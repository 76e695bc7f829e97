// A mutex and its scoped lock that clang's thread-safety analysis understands (-Wthread-safety,
// on in clang builds), and the annotations that say what a mutex guards:
//   Mutex mutex_;
//   std::vector<Display*> displays_ PW_GUARDED_BY(mutex_);
//   void Refresh() PW_REQUIRES(mutex_);   // called with mutex_ held
// Other compilers see plain std::mutex and std::lock_guard.
#pragma once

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

// Holds `m` for its scope.
class PW_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) PW_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() PW_RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

}  // namespace pw
