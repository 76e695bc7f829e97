#include "wayland_outputs.h"

#include <wayland-client.h>

#include <cstring>
#include <memory>

namespace pw::platform::wayland {
namespace {

struct OutputState {
  wl_output* output = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t scale = 1;
};

void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
            std::int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* s = static_cast<OutputState*>(data);
  s->width = w;
  s->height = h;
}
void OnDone(void*, wl_output*) {}
void OnScale(void* data, wl_output*, std::int32_t factor) {
  if (factor > 0) static_cast<OutputState*>(data)->scale = factor;
}
constexpr wl_output_listener kOutputListener = {OnGeometry, OnMode,  OnDone,
                                                OnScale,    nullptr, nullptr};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* s = static_cast<OutputState*>(data);
  if (s->output || std::strcmp(interface, wl_output_interface.name) != 0) return;
  // Version 2 adds the scale; nothing later is needed.
  const std::uint32_t v = version < 2 ? version : 2;
  s->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, v));
  wl_output_add_listener(s->output, &kOutputListener, s);
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

ScreenSize QueryOutputSize() {
  std::unique_ptr<wl_display, void (*)(wl_display*)> display(wl_display_connect(nullptr),
                                                             [](wl_display* d) {
                                                               if (d) wl_display_disconnect(d);
                                                             });
  if (!display) return {};
  OutputState state;
  wl_registry* registry = wl_display_get_registry(display.get());
  wl_registry_add_listener(registry, &kRegistryListener, &state);
  // The first round trip announces the globals, the second the output's modes.
  wl_display_roundtrip(display.get());
  if (state.output) wl_display_roundtrip(display.get());
  ScreenSize size{state.width / state.scale, state.height / state.scale};
  if (state.output) wl_output_destroy(state.output);
  wl_registry_destroy(registry);
  return size;
}

}  // namespace pw::platform::wayland
