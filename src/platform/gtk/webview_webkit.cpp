// The page host on WebKitGTK 4.1 (GTK 3).
//
// Bindings ride on one script message handler with replies: the page's window.NAME(...) posts
// [NAME, JSON.stringify(args)] and gets a Promise that WebKit resolves with the reply text; a
// small wrapper turns that text into a value with JSON.parse. Asynchronous bindings keep the
// reply object under a call id until Resolve answers it on the UI thread.
//
// The embedded browser is held to what the program's own page needs: no context menu, no
// developer extras, zoom pinned at 1, no browser shortcuts, no navigation away from the page
// (a page elsewhere would otherwise reach every bound function), no new windows, and an
// ephemeral data store so nothing lands in the user's folders. The page may load nothing from
// anywhere (kPagePolicy), and only the main frame's wrapper functions reach the bindings.
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "build_config.h"
#include "platform/gtk/gtk_ui.h"
#include "platform/window.h"

namespace pw::platform {
namespace {

constexpr char kHandlerName[] = "__pw";
constexpr char kHostKey[] = "pw-webview-host";
constexpr guint kSettleDelayMs = 350;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GObjectDeleter {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// Shortcuts a browser would act on; the page gets none of them.
bool IsBrowserShortcut(const GdkEventKey* ev) {
  const guint mods = ev->state & gtk_accelerator_get_default_mod_mask();
  const bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
  const bool alt = (mods & GDK_MOD1_MASK) != 0;
  const guint key = gdk_keyval_to_lower(ev->keyval);
  switch (key) {
    case GDK_KEY_F5:
    case GDK_KEY_F12:
    case GDK_KEY_BackForward:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_Reload:
    case GDK_KEY_Refresh:
    case GDK_KEY_Search:
    case GDK_KEY_ZoomIn:
    case GDK_KEY_ZoomOut: return true;
    case GDK_KEY_F3: return !alt;
    default: break;
  }
  if (alt && (key == GDK_KEY_Left || key == GDK_KEY_Right || key == GDK_KEY_Home ||
              key == GDK_KEY_KP_Left || key == GDK_KEY_KP_Right)) {
    return true;
  }
  if (ctrl) {
    switch (key) {
      case GDK_KEY_r:
      case GDK_KEY_f:
      case GDK_KEY_g:
      case GDK_KEY_p:
      case GDK_KEY_u:
      case GDK_KEY_i:
      case GDK_KEY_j:
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_0:
      case GDK_KEY_KP_Add:
      case GDK_KEY_KP_Subtract:
      case GDK_KEY_KP_0:
      case GDK_KEY_KP_Insert: return true;
      default: break;
    }
  }
  return false;
}

// The page's Content-Security-Policy, applied by the view as if every page came with it: the
// page's own inline scripts and styles, data: images and fonts, and nothing from anywhere else
// (no fetch, XHR, WebSocket, remote images, fonts, frames, objects, forms or base change). The
// page and the panel pages are one self-contained file; any other content is unwanted.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data:; font-src data:; connect-src 'none'; media-src 'none'; object-src 'none'; "
    "frame-src 'none'; child-src 'none'; worker-src 'none'; form-action 'none'; "
    "base-uri 'none'";

// A secret the main frame's wrapper sends with every call. The wrapper is injected into the
// main frame only, but the message handler is reachable from every frame of the page (an
// about:srcdoc iframe, say); a message without the secret is refused, so only calls made
// through the main frame's functions are answered. The secret sits in the wrapper's closure,
// outside every function the page can see the source of.
std::string NewCallToken() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::string WrapperScript(const std::vector<std::string>& names, const std::string& token) {
  std::string list;
  for (const auto& n : names) {
    if (!list.empty()) list += ',';
    list += '"';
    for (char c : n) {
      if (c == '"' || c == '\\') list += '\\';
      list += c;
    }
    list += '"';
  }
  return "(function(){var m=window.webkit&&window.webkit.messageHandlers;"
         "var h=m&&m." +
         std::string(kHandlerName) + ";var t=\"" + token +
         "\";if(!h||window.top!==window)return;[" + list +
         "].forEach(function(n){window[n]=function(){"
         "var a=JSON.stringify(Array.prototype.slice.call(arguments));"
         "return h.postMessage([n,a,t]).then(function(r){"
         "return (r===''||r===undefined||r===null)?undefined:JSON.parse(r);});};});})();";
}

class WebKitHost final : public WebView {
 public:
  explicit WebKitHost(bool startHidden) {
    // Taken over first, so that a stop asked for while the window is still being built ends
    // the program cleanly once the loop would start.
    termSource_ = g_unix_signal_add(SIGTERM, &WebKitHost::OnSignal, this);
    intSource_ = g_unix_signal_add(SIGINT, &WebKitHost::OnSignal, this);
    // A hang-up (the terminal closed, the user logging out) is a stop request like SIGTERM: the
    // session is saved on the way out instead of the process dying at once.
    hupSource_ = g_unix_signal_add(SIGHUP, &WebKitHost::OnSignal, this);
    ucm_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kHandlerName,
                                                                           nullptr);
    g_signal_connect(ucm_, "script-message-with-reply-received::__pw",
                     G_CALLBACK(&WebKitHost::OnMessage), this);

    context_.reset(webkit_web_context_new_ephemeral());
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "user-content-manager", ucm_,
                                         "default-content-security-policy", kPagePolicy, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_zoom_text_only(settings, FALSE);
    // The page needs no GPU compositing; software drawing costs a third less memory.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // One local page that never navigates: nothing to keep for going back, and none of the
    // media, audio or 3D machinery a web browser starts on demand.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(view_, "notify::zoom-level",
                     G_CALLBACK(+[](GObject* obj, GParamSpec*, gpointer) {
                       auto* v = WEBKIT_WEB_VIEW(obj);
                       if (webkit_web_view_get_zoom_level(v) != 1.0)
                         webkit_web_view_set_zoom_level(v, 1.0);
                     }),
                     nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitHost::OnDecidePolicy), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitHost::OnLoadChanged), this);
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(window_), kHostKey, this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* ev, gpointer) -> gboolean {
                       return IsBrowserShortcut(ev) ? TRUE : FALSE;
                     }),
                     nullptr);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&WebKitHost::OnConfigure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&WebKitHost::OnWindowState), this);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<WebKitHost*>(self)->FireDestroy();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* host = static_cast<WebKitHost*>(self);
                       host->FireDestroy();
                       host->window_ = nullptr;
                       host->view_ = nullptr;
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     this);
    gtk_window_set_default_size(GTK_WINDOW(window_), 420, 560);
    // A window that starts hidden is first mapped by BringToForeground. Hiding a window right
    // after its map request instead races the window manager (the withdrawal can reach it
    // after the second map request, and the window then stays unmapped for good).
    if (startHidden) {
      gtk_widget_show_all(GTK_WIDGET(view_));
    } else {
      gtk_widget_show_all(window_);
    }
  }

  ~WebKitHost() override {
    *alive_ = false;
    g_source_remove(termSource_);
    g_source_remove(intSource_);
    g_source_remove(hupSource_);
    if (settleSource_) g_source_remove(settleSource_);
    for (auto& [id, p] : pending_) {
      webkit_script_message_reply_return_error_message(p.reply, "closed");
      webkit_script_message_reply_unref(p.reply);
    }
    pending_.clear();
    if (window_) gtk_widget_destroy(window_);
    if (ucm_) g_object_unref(ucm_);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  void SetTitle(const std::string& title) override {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }
  std::string Title() const override {
    if (!window_) return {};
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return t ? t : "";
  }

  void SetSize(int width, int height) override {
    if (!window_ || width < 1 || height < 1) return;
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    requestedClient_ = Rect{0, 0, width, height};
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  }

  void Bind(const std::string& name, SyncFn fn) override {
    bindings_[name] = Binding{std::move(fn), nullptr};
    RefreshWrapper(name);
  }
  void BindAsync(const std::string& name, AsyncFn fn) override {
    bindings_[name] = Binding{nullptr, std::move(fn)};
    RefreshWrapper(name);
  }

  void Resolve(const std::string& id, int status, const std::string& result) override {
    std::weak_ptr<bool> alive = alive_;
    Dispatch([this, alive, id, status, result] {
      auto token = alive.lock();
      if (!token || !*token) return;
      auto it = pending_.find(id);
      if (it == pending_.end()) return;
      Pending p = it->second;
      pending_.erase(it);
      Reply(p.reply, p.context.get(), status, result);
      webkit_script_message_reply_unref(p.reply);
    });
  }

  void Eval(const std::string& script) override {
    if (!view_) return;
    // Until the page has finished loading, a script would run in the empty document that is
    // about to be replaced (or find the page's handlers not yet defined) and be lost: an update
    // offer made while a slow start is still loading the page would never be shown. Such
    // scripts wait and run, in order, once the page is there.
    if (loading_) {
      if (held_.size() < kMaxHeldScripts) held_.push_back(script);
      return;
    }
    EvalNow(script);
  }

  void SetHtml(const std::string& html) override {
    if (!view_) return;
    loading_ = true;
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
  }

  void Dispatch(std::function<void()> fn) override {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void Run() override {
    // A stop that arrived before the loop ran is served by the loop's first iteration.
    if (window_ && !stopRequested_) gtk_main();
  }

  void Terminate() override {
    Dispatch([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  Rect OuterRect() override {
    Rect r = Measure();
    if (requestedClient_) {
      r.width = requestedClient_->width + frameDw_;
      r.height = requestedClient_->height + frameDh_;
    }
    return r;
  }

  Rect NormalRect() override {
    if (!haveNormal_) normal_ = Measure();
    return normal_;
  }

  bool IsMaximized() override { return maximized_; }

  void Move(int x, int y) override {
    if (window_) gtk_window_move(GTK_WINDOW(window_), x, y);
  }

  void SetOuterSize(int width, int height) override {
    if (!window_) return;
    Measure();
    SetSize(std::max(1, width - frameDw_), std::max(1, height - frameDh_));
  }

  void SetKeepAbove(bool on) override {
    keepAbove_ = on;
    if (window_) gtk_window_set_keep_above(GTK_WINDOW(window_), on ? TRUE : FALSE);
  }
  bool KeepAbove() override { return keepAbove_; }

  void Maximize() override {
    if (window_) gtk_window_maximize(GTK_WINDOW(window_));
  }
  void Minimize() override {
    if (window_) gtk_window_iconify(GTK_WINDOW(window_));
  }

  void BringToForeground() override {
    if (!window_) return;
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_widget_show(window_);
    if (GdkWindow* gw = gtk_widget_get_window(window_)) {
      gdk_window_show(gw);
      gdk_window_raise(gw);
      gdk_window_focus(gw, GDK_CURRENT_TIME);
    }
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  }

  std::optional<Rect> WorkAreaNearest() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (window_ && gtk_widget_get_window(window_)) {
      monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) return std::nullopt;
    GdkRectangle wa;
    gdk_monitor_get_workarea(monitor, &wa);
    return Rect{wa.x, wa.y, wa.width, wa.height};
  }

  void ApplyWindowIcons() override {
    if (!window_) return;
    GList* icons = nullptr;
    for (const char* path :
         {"/org/pulsewright/icons/icon-big.png", "/org/pulsewright/icons/icon-small.png"}) {
      if (GdkPixbuf* pb = gdk_pixbuf_new_from_resource(path, nullptr)) {
        icons = g_list_append(icons, pb);
      }
    }
    if (icons) gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    g_list_free_full(icons, g_object_unref);
  }

  void OnGeometrySettled(std::function<void()> fn) override { settled_.push_back(std::move(fn)); }
  void OnDestroy(std::function<void()> fn) override { destroyed_.push_back(std::move(fn)); }

 private:
  struct Binding {
    SyncFn sync;
    AsyncFn async;
  };
  struct Pending {
    WebKitScriptMessageReply* reply;
    std::shared_ptr<JSCContext> context;
  };

  // Outer rectangle as the server sees it now; also learns the frame's extra size.
  Rect Measure() {
    Rect r;
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw) {
      if (window_) {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        r = Rect{x, y, w, h};
      }
      return r;
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    const int cw = gdk_window_get_width(gw);
    const int ch = gdk_window_get_height(gw);
    frameDw_ = std::max(0, frame.width - cw);
    frameDh_ = std::max(0, frame.height - ch);
    return Rect{frame.x, frame.y, frame.width, frame.height};
  }

  void RefreshWrapper(const std::string& name) {
    names_.push_back(name);
    const std::string script = WrapperScript(names_, callToken_);
    webkit_user_content_manager_remove_all_scripts(ucm_);
    WebKitUserScript* us =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, us);
    webkit_user_script_unref(us);
    // A page already showing gets the new function at once; one still loading gets it from the
    // user script.
    if (!loading_) EvalNow(WrapperScript({name}, callToken_));
  }

  void EvalNow(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* host = static_cast<WebKitHost*>(self);
    if (event != WEBKIT_LOAD_FINISHED || !host->loading_) return;
    host->loading_ = false;
    std::vector<std::string> held = std::move(host->held_);
    host->held_.clear();
    for (const auto& script : held) {
      if (host->view_) host->EvalNow(script);
    }
  }

  static void Reply(WebKitScriptMessageReply* reply, JSCContext* ctx, int status,
                    const std::string& text) {
    if (status != 0) {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      return;
    }
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }

  static gboolean OnMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
    auto* host = static_cast<WebKitHost*>(self);
    if (!jsc_value_is_array(value)) {
      webkit_script_message_reply_return_error_message(reply, "bad call");
      return TRUE;
    }
    GObjectPtr<JSCValue> nameV(jsc_value_object_get_property_at_index(value, 0));
    GObjectPtr<JSCValue> argsV(jsc_value_object_get_property_at_index(value, 1));
    GObjectPtr<JSCValue> tokenV(jsc_value_object_get_property_at_index(value, 2));
    GCharPtr token(tokenV && jsc_value_is_string(tokenV.get()) ? jsc_value_to_string(tokenV.get())
                                                               : nullptr);
    if (!token || host->callToken_ != token.get()) {
      webkit_script_message_reply_return_error_message(reply, "bad call");
      return TRUE;
    }
    GCharPtr name(nameV && jsc_value_is_string(nameV.get()) ? jsc_value_to_string(nameV.get())
                                                            : nullptr);
    GCharPtr args(argsV && jsc_value_is_string(argsV.get()) ? jsc_value_to_string(argsV.get())
                                                            : nullptr);
    auto it = name ? host->bindings_.find(name.get()) : host->bindings_.end();
    if (it == host->bindings_.end()) {
      webkit_script_message_reply_return_error_message(reply, "unknown function");
      return TRUE;
    }
    const std::string argText = args ? args.get() : "[]";
    JSCContext* ctx = jsc_value_get_context(value);
    if (it->second.sync) {
      // Copy: the binding may rebind names while it runs.
      SyncFn fn = it->second.sync;
      std::string result;
      try {
        result = fn(argText);
      } catch (...) {
        webkit_script_message_reply_return_error_message(reply, "native error");
        return TRUE;
      }
      Reply(reply, ctx, 0, result);
      return TRUE;
    }
    const std::string id = std::to_string(++host->nextId_);
    g_object_ref(ctx);
    host->pending_[id] =
        Pending{webkit_script_message_reply_ref(reply),
                std::shared_ptr<JSCContext>(ctx, [](JSCContext* c) { g_object_unref(c); })};
    AsyncFn fn = it->second.async;
    fn(id, argText);
    return TRUE;
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
      const std::string u = uri ? uri : "";
      // The page itself is shown as about:blank. A frame made from markup (about:srcdoc) is
      // refused: its scripts would run with the page's origin and reach the page's functions.
      if (u.rfind("about:blank", 0) == 0) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    return FALSE;
  }

  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    static_cast<WebKitHost*>(self)->GeometryChanged();
    return FALSE;
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
    auto* host = static_cast<WebKitHost*>(self);
    host->maximized_ = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    host->iconified_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    host->GeometryChanged();
    return FALSE;
  }

  void GeometryChanged() {
    if (!maximized_ && !iconified_) {
      Rect now = Measure();
      if (requestedClient_ && now.width - frameDw_ == requestedClient_->width &&
          now.height - frameDh_ == requestedClient_->height) {
        requestedClient_.reset();
      }
      normal_ = now;
      haveNormal_ = true;
    }
    if (settleSource_) g_source_remove(settleSource_);
    settleSource_ = g_timeout_add(kSettleDelayMs, &WebKitHost::OnSettle, this);
  }

  static gboolean OnSettle(gpointer self) {
    auto* host = static_cast<WebKitHost*>(self);
    host->settleSource_ = 0;
    host->requestedClient_.reset();
    const auto state = std::make_pair(host->NormalRect(), host->maximized_);
    // The first settled geometry is where the window opened, not a move by the user.
    const bool first = !host->lastSettled_;
    if (!first && *host->lastSettled_ == state) return G_SOURCE_REMOVE;
    host->lastSettled_ = state;
    if (first) return G_SOURCE_REMOVE;
    auto handlers = host->settled_;
    for (auto& fn : handlers) fn();
    return G_SOURCE_REMOVE;
  }

  void FireDestroy() {
    if (destroyFired_) return;
    destroyFired_ = true;
    auto handlers = destroyed_;
    for (auto& fn : handlers) fn();
  }

  static gboolean OnSignal(gpointer self) {
    static_cast<WebKitHost*>(self)->stopRequested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  guint termSource_ = 0;
  guint intSource_ = 0;
  guint hupSource_ = 0;
  bool stopRequested_ = false;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by window_
  WebKitUserContentManager* ucm_ = nullptr;
  GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, Binding> bindings_;
  std::vector<std::string> names_;
  // Scripts evaluated while the page set by SetHtml is loading; see Eval. The cap bounds what a
  // page that never finishes loading can hold.
  static constexpr std::size_t kMaxHeldScripts = 1024;
  bool loading_ = false;
  std::vector<std::string> held_;
  std::map<std::string, Pending> pending_;
  std::uint64_t nextId_ = 0;
  const std::string callToken_ = NewCallToken();  // see NewCallToken
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::optional<Rect> requestedClient_;
  int frameDw_ = 0, frameDh_ = 0;
  Rect normal_;
  bool haveNormal_ = false;
  bool maximized_ = false;
  bool iconified_ = false;
  bool keepAbove_ = false;
  guint settleSource_ = 0;
  std::optional<std::pair<Rect, bool>> lastSettled_;
  std::vector<std::function<void()>> settled_;
  std::vector<std::function<void()>> destroyed_;
  bool destroyFired_ = false;
};

}  // namespace

namespace gtk {

std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options) {
  // Developer tools are never offered, whatever the caller asks.
  if (!UiStarted()) return nullptr;
  return std::make_unique<WebKitHost>(options.startHidden);
}

WebView* FindOwnWindow(const std::string& title) {
  if (!UiStarted()) return nullptr;
  WebView* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    auto* w = static_cast<GtkWidget*>(l->data);
    auto* host = static_cast<WebKitHost*>(g_object_get_data(G_OBJECT(w), kHostKey));
    if (host && host->Title() == title) found = host;
  }
  g_list_free(all);
  return found;
}

}  // namespace gtk
}  // namespace pw::platform
