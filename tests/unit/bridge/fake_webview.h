// A host that records what the window helpers ask of it: a window whose frame adds fixed
// extents to the page area, on one work area.
#pragma once

#include <optional>
#include <vector>

#include "platform/window.h"

namespace pw::test {

class FakeWebView : public platform::WebView {
 public:
  int frameW = 0, frameH = 0;  // what the frame adds to the page area
  platform::Rect outer{100, 100, 420, 560};
  std::optional<platform::Rect> workArea = platform::Rect{0, 0, 1920, 1080};
  std::vector<std::pair<int, int>> sizeCalls;
  std::vector<std::pair<int, int>> moves;
  bool keepAbove = false;
  int raised = 0;

  void SetTitle(const std::string& t) override { title = t; }
  std::string Title() const override { return title; }
  void SetSize(int w, int h) override {
    sizeCalls.emplace_back(w, h);
    outer.width = w + frameW;
    outer.height = h + frameH;
  }
  void Bind(const std::string&, SyncFn) override {}
  void BindAsync(const std::string&, AsyncFn) override {}
  void Resolve(const std::string&, int, const std::string&) override {}
  void Eval(const std::string&) override {}
  void SetHtml(const std::string&) override {}
  void Dispatch(std::function<void()> fn) override { fn(); }
  void Run() override {}
  void Terminate() override {}
  platform::Rect OuterRect() override { return outer; }
  platform::Rect NormalRect() override { return outer; }
  bool IsMaximized() override { return false; }
  void Move(int x, int y) override {
    moves.emplace_back(x, y);
    outer.x = x;
    outer.y = y;
  }
  void SetOuterSize(int w, int h) override { SetSize(w - frameW, h - frameH); }
  void SetKeepAbove(bool on) override { keepAbove = on; }
  bool KeepAbove() override { return keepAbove; }
  void Maximize() override {}
  void Minimize() override {}
  void BringToForeground() override { ++raised; }
  std::optional<platform::Rect> WorkAreaNearest() override { return workArea; }
  void ApplyWindowIcons() override {}
  void OnGeometrySettled(std::function<void()>) override {}
  void OnDestroy(std::function<void()>) override {}

 private:
  std::string title;
};

}  // namespace pw::test
