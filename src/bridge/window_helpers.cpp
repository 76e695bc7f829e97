#include "bridge/window_helpers.h"

#include <algorithm>

#include "platform/files.h"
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

namespace {

// A file URI of an absolute path: bytes outside the unreserved set and "/" are %-escaped.
std::string FileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '/' ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string Refused(const std::string& message) {
  return "{\"ok\":false,\"message\":" + JsonQuote(message) + "}";
}

}  // namespace

std::string InstalledGuidePath(const std::string& exeDir) {
  std::string base = exeDir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  for (const std::string& candidate : {base + "/../../share/doc/pulsewright/user-guide.html"}) {
    if (platform::FileExists(candidate)) {
      // "/usr/lib/pulsewright/../../share" reads better as "/usr/share".
      std::string path = candidate;
      for (std::size_t at; (at = path.find("/../")) != std::string::npos;) {
        const std::size_t up = at == 0 ? std::string::npos : path.rfind('/', at - 1);
        if (up == std::string::npos) break;
        path.erase(up, at + 3 - up);
      }
      return path;
    }
  }
  return {};
}

std::string OpenDocumentation(platform::DialogServices& dialogs, const std::string& exeDir,
                              const std::string& webUrl, bool asRoot) {
  const std::string guide = InstalledGuidePath(exeDir);
  const std::string where = guide.empty() ? "The guide is at " + webUrl + "."
                                          : "The guide is installed at " + guide + ".";
  const std::string uri = guide.empty() ? webUrl : FileUri(guide);
  if (!dialogs.OpenUri(uri)) {
    return Refused(std::string(asRoot ? "Pulsewright runs as root, and no browser started for "
                                        "root to show the guide. "
                                      : "No browser could be started to show the guide. ") +
                   where);
  }
  std::string out = "{\"ok\":true,\"opened\":" + JsonQuote(uri);
  // Most browsers refuse to run for root once started; the page says where the guide is.
  if (asRoot) {
    out += ",\"message\":" +
           JsonQuote("Pulsewright runs as root, and browsers often refuse to start for root. " +
                     where);
  }
  return out + "}";
}

}  // namespace pw
