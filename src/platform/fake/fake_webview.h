// A page host that records what is asked of it: its title and size, the functions bound into
// the page, the HTML, the scripts evaluated, the window's moves and state. Run calls the test's
// `whileRunning` (the message loop's stand-in) and returns; the test plays the page by calling
// the bound functions through Call. One thread, like the real host.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace pw::platform::fake {

class FakeWebView final : public WebView {
 public:
  std::string title;
  int width = 0, height = 0;  // page area, as last set
  std::map<std::string, SyncFn> bound;
  std::map<std::string, AsyncFn> boundAsync;
  std::vector<std::pair<std::string, std::pair<int, std::string>>> resolved;  // id, status, text
  std::string html;
  std::vector<std::string> evaluated;
  Rect outer{100, 100, 420, 560};
  std::vector<Point> moves;
  bool keepAbove = false, maximized = false, minimized = false;
  int raised = 0, iconsApplied = 0, runs = 0;
  bool terminated = false;
  std::optional<Rect> workArea = Rect{0, 0, 1920, 1040};
  std::function<void(FakeWebView&)> whileRunning;
  std::vector<std::function<void()>> settled, destroyed;
  std::function<void()> onGone;  // run by the destructor (the fake desktop forgets the host)

  ~FakeWebView() override {
    if (onGone) onGone();
  }

  // The page calls `name` with a JSON argument array; empty when it is not bound.
  std::string Call(const std::string& name, const std::string& argsJson = "[]") {
    auto it = bound.find(name);
    return it == bound.end() ? std::string() : it->second(argsJson);
  }

  void SetTitle(const std::string& t) override { title = t; }
  std::string Title() const override { return title; }
  void SetSize(int w, int h) override {
    width = w;
    height = h;
    outer.width = w;
    outer.height = h;
  }
  void Bind(const std::string& name, SyncFn fn) override { bound[name] = std::move(fn); }
  void BindAsync(const std::string& name, AsyncFn fn) override { boundAsync[name] = std::move(fn); }
  void Resolve(const std::string& id, int status, const std::string& result) override {
    resolved.push_back({id, {status, result}});
  }
  void Eval(const std::string& script) override { evaluated.push_back(script); }
  void SetHtml(const std::string& h) override { html = h; }
  void Dispatch(std::function<void()> fn) override { fn(); }
  void Run() override {
    ++runs;
    if (whileRunning) whileRunning(*this);
  }
  void Terminate() override { terminated = true; }
  Rect OuterRect() override { return outer; }
  Rect NormalRect() override { return outer; }
  bool IsMaximized() override { return maximized; }
  void Move(int x, int y) override {
    moves.push_back({x, y});
    outer.x = x;
    outer.y = y;
  }
  void SetOuterSize(int w, int h) override {
    outer.width = w;
    outer.height = h;
  }
  void SetKeepAbove(bool on) override { keepAbove = on; }
  bool KeepAbove() override { return keepAbove; }
  void Maximize() override { maximized = true; }
  void Minimize() override { minimized = true; }
  void BringToForeground() override {
    minimized = false;
    ++raised;
  }
  std::optional<Rect> WorkAreaNearest() override { return workArea; }
  void ApplyWindowIcons() override { ++iconsApplied; }
  void OnGeometrySettled(std::function<void()> fn) override { settled.push_back(std::move(fn)); }
  void OnDestroy(std::function<void()> fn) override { destroyed.push_back(std::move(fn)); }
};

}  // namespace pw::platform::fake
