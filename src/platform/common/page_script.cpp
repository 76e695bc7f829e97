#include <memory>

#include "platform/mutex.h"
#include "platform/page_script.h"

namespace pw {
namespace {

// The sink is swapped by the UI thread and called from any thread; the mutex keeps a caller
// from using a sink that is being torn down.
struct PageScriptSink {
  Mutex mutex;
  std::function<void(const std::string&)> fn PW_GUARDED_BY(mutex);
};

PageScriptSink& Sink() {
  static PageScriptSink sink;
  return sink;
}

}  // namespace

bool PostScriptToPage(const std::string& script) {
  PageScriptSink& s = Sink();
  MutexLock lock(s.mutex);
  if (!s.fn) return false;
  s.fn(script);
  return true;
}

void SetPageScriptSink(std::function<void(const std::string&)> sink) {
  PageScriptSink& s = Sink();
  MutexLock lock(s.mutex);
  s.fn = std::move(sink);
}

}  // namespace pw
