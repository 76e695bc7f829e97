// A Wayland client for the tests: one full-screen window that writes every keyboard and
// pointer event it receives to a file, one line each, flushed at once:
//   ready                     the window is shown and has the keyboard
//   key CODE 1|0              kernel key code, pressed or released
//   motion X Y                surface position (full screen: desktop position), whole pixels
//   button CODE 1|0 X Y       kernel button code where the pointer is
//   axis AXIS VALUE           scroll, in the compositor's units
// Usage: wl_logger OUTPUT_FILE. Runs until killed.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

struct Client {
  FILE* out = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* wm = nullptr;
  wl_surface* surface = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  int width = 0, height = 0;
  bool drawn = false, focused = false, saidReady = false;
  int x = 0, y = 0;

  void Line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void MaybeReady() {
    if (drawn && focused && !saidReady) {
      saidReady = true;
      Line("ready");
    }
  }
};

void Client::Line(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(out, fmt, args);
  va_end(args);
  std::fputc('\n', out);
  std::fflush(out);
}

wl_buffer* MakeBuffer(Client& c, int w, int h) {
  const int stride = w * 4, size = stride * h;
  const int fd = memfd_create("wl_logger", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data != MAP_FAILED) {
    std::memset(data, 0x40, size);
    munmap(data, size);
  }
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, size);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// --- keyboard ---
void KbKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void KbEnter(void* d, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
  auto* c = static_cast<Client*>(d);
  c->focused = true;
  c->Line("focus");
  c->MaybeReady();
}
void KbLeave(void* d, wl_keyboard*, uint32_t, wl_surface*) {
  static_cast<Client*>(d)->Line("unfocus");
}
void KbKey(void* d, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  static_cast<Client*>(d)->Line("key %u %u", key, state);
}
void KbModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KbRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboard = {KbKeymap, KbEnter, KbLeave, KbKey, KbModifiers, KbRepeat};

// --- pointer ---
void PtEnter(void* d, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  auto* c = static_cast<Client*>(d);
  c->x = static_cast<int>(std::floor(wl_fixed_to_double(x)));
  c->y = static_cast<int>(std::floor(wl_fixed_to_double(y)));
  c->Line("motion %d %d", c->x, c->y);
}
void PtLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PtMotion(void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto* c = static_cast<Client*>(d);
  c->x = static_cast<int>(std::floor(wl_fixed_to_double(x)));
  c->y = static_cast<int>(std::floor(wl_fixed_to_double(y)));
  c->Line("motion %d %d", c->x, c->y);
}
void PtButton(void* d, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  auto* c = static_cast<Client*>(d);
  c->Line("button %u %u %d %d", button, state, c->x, c->y);
}
void PtAxis(void* d, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  static_cast<Client*>(d)->Line("axis %u %.2f", axis, wl_fixed_to_double(value));
}
void PtFrame(void*, wl_pointer*) {}
void PtAxisSource(void*, wl_pointer*, uint32_t) {}
void PtAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PtAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointer = {PtEnter, PtLeave,      PtMotion,   PtButton,       PtAxis,
                                      PtFrame, PtAxisSource, PtAxisStop, PtAxisDiscrete, nullptr};

void SeatCapabilities(void* d, wl_seat* seat, uint32_t caps) {
  auto* c = static_cast<Client*>(d);
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard) {
    c->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(c->keyboard, &kKeyboard, c);
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer) {
    c->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(c->pointer, &kPointer, c);
  }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {SeatCapabilities, SeatName};

void WmPing(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWm = {WmPing};

void ToplevelConfigure(void* d, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
  auto* c = static_cast<Client*>(d);
  if (w > 0 && h > 0) {
    c->width = w;
    c->height = h;
  }
}
void ToplevelClose(void*, xdg_toplevel*) {}
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCaps(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                         ToplevelCaps};

void SurfaceConfigure(void* d, xdg_surface* xs, uint32_t serial) {
  auto* c = static_cast<Client*>(d);
  xdg_surface_ack_configure(xs, serial);
  if (c->width <= 0) c->width = 640;
  if (c->height <= 0) c->height = 480;
  if (wl_buffer* b = MakeBuffer(*c, c->width, c->height)) {
    wl_surface_attach(c->surface, b, 0, 0);
    wl_surface_damage(c->surface, 0, 0, c->width, c->height);
  }
  wl_surface_commit(c->surface);
  c->drawn = true;
  c->MaybeReady();
}
const xdg_surface_listener kXdgSurface = {SurfaceConfigure};

void Global(void* d, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  auto* c = static_cast<Client*>(d);
  auto is = [&](const wl_interface& i) { return std::strcmp(iface, i.name) == 0; };
  if (is(wl_compositor_interface)) {
    c->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
  } else if (is(wl_shm_interface)) {
    c->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  } else if (is(wl_seat_interface) && !c->seat) {
    c->seat = static_cast<wl_seat*>(
        wl_registry_bind(r, name, &wl_seat_interface, version < 5 ? version : 5));
    wl_seat_add_listener(c->seat, &kSeat, c);
  } else if (is(xdg_wm_base_interface)) {
    c->wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(c->wm, &kWm, c);
  }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wl_logger OUTPUT_FILE\n");
    return 2;
  }
  Client c;
  c.out = std::fopen(argv[1], "w");
  if (!c.out) return 1;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wl_logger: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &c);
  wl_display_roundtrip(display);
  if (!c.compositor || !c.shm || !c.wm || !c.seat) {
    std::fprintf(stderr, "wl_logger: the compositor lacks a global it needs\n");
    return 1;
  }
  c.surface = wl_compositor_create_surface(c.compositor);
  xdg_surface* xs = xdg_wm_base_get_xdg_surface(c.wm, c.surface);
  xdg_surface_add_listener(xs, &kXdgSurface, &c);
  xdg_toplevel* top = xdg_surface_get_toplevel(xs);
  xdg_toplevel_add_listener(top, &kToplevel, &c);
  xdg_toplevel_set_app_id(top, "pw-wl-logger");
  xdg_toplevel_set_title(top, "pw-wl-logger");
  xdg_toplevel_set_fullscreen(top, nullptr);
  wl_surface_commit(c.surface);
  while (wl_display_dispatch(display) != -1) {}
  return 0;
}
