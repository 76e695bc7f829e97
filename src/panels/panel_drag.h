// The panel window's drag: where the window goes as the pointer moves, when the main page must
// hear that a panel hovers over it, and whether a drop docks the panel. Pure state; the panel
// process feeds it pointer positions and carries out what it answers. UI thread only.
#pragma once

#include <optional>

#include "platform/panel_window.h"

namespace pw {

class PanelDrag {
 public:
  struct Step {
    platform::Point topLeft;        // move the window here
    std::optional<bool> hoverNow;   // set when the hover over the main window changed
  };
  struct End {
    bool sendHoverOff = false;  // tell the main process the hover is over
    bool dock = false;          // dropped on the main window: close the panel
  };

  void Begin(platform::Point cursor, platform::Rect window, bool haveTarget) {
    startCursor_ = cursor;
    startRect_ = window;
    haveTarget_ = haveTarget;
    hoverMain_ = false;
    dragging_ = true;
  }
  bool dragging() const { return dragging_; }

  // `target`: the main window's rectangle now (nullopt when it is gone).
  Step Move(platform::Point cursor, const std::optional<platform::Rect>& target) {
    Step step{{startRect_.x + cursor.x - startCursor_.x, startRect_.y + cursor.y - startCursor_.y},
              std::nullopt};
    const bool hover = haveTarget_ && target && cursor.x >= target->x &&
                       cursor.x < target->x + target->width && cursor.y >= target->y &&
                       cursor.y < target->y + target->height;
    if (hover != hoverMain_) {
      hoverMain_ = hover;
      step.hoverNow = hover;
    }
    return step;
  }

  // The primary button went up (`released`) or the pointer was taken away.
  End Finish(bool released) {
    End end;
    if (!dragging_) return end;
    dragging_ = false;
    end.sendHoverOff = hoverMain_;
    end.dock = released && hoverMain_;
    hoverMain_ = false;
    return end;
  }

 private:
  bool dragging_ = false;
  bool hoverMain_ = false;
  bool haveTarget_ = false;
  platform::Point startCursor_;
  platform::Rect startRect_;
};

}  // namespace pw
