#include "bridge/window_helpers.h"

#include <algorithm>

#include "text/json_text.h"
#include "text/number_text.h"

namespace pw {

void ResizeWithinWorkArea(platform::WindowServices& windows, platform::WebView* window, int width,
                          int height) {
  if (!window || width < 1 || height < 1) return;
  int workTop = 0;
  int workBottom = 0;
  if (auto wa = window->WorkAreaNearest()) {
    workTop = wa->y;
    workBottom = wa->bottom();
  } else {
    workBottom = windows.PrimaryScreenHeight();
  }
  const int available = workBottom - workTop - 20;
  if (available <= 0) return;

  window->SetSize(width, height);
  platform::Rect r = window->OuterRect();
  if (r.height > available) {
    // Scale the page height by the factor that makes the outer height fit; the frame is not
    // subtracted separately.
    const double scaled = static_cast<double>(available) / r.height * height;
    const int newHeight = static_cast<int>(scaled);
    if (newHeight >= 1) {
      window->SetSize(width, newHeight);
      r = window->OuterRect();
    }
  }
  if (r.bottom() > workBottom) {
    window->Move(r.x, std::max(workBottom - r.height, workTop));
  }
}

void ResizeWindowFromPage(platform::WindowServices& windows, platform::WebView* window,
                          const std::string& cleanedArg) {
  const std::vector<std::string> parts = SplitOn(cleanedArg, ',');
  if (parts.size() < 2) return;
  auto w = ParseInt32(parts[0]);
  auto h = ParseInt32(parts[1]);
  if (!w || !h) return;
  ResizeWithinWorkArea(windows, window, *w, *h);
}

void SetAlwaysOnTop(platform::WebView* window, bool on) {
  if (window) window->SetKeepAbove(on);
}

void BringToForeground(platform::WebView* window) {
  if (window) window->BringToForeground();
}

}  // namespace pw
