// What the web view may load, and which document is on show for the bridge.
#include "duskmere/frame/asset_origin.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

// The local page is loaded only by the launcher itself: a navigation to it
// started by any other page (a link, a script, a redirect) is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto& state = *static_cast<State*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !is_local_page(uri)) return FALSE;
  if (!webkit_navigation_action_is_redirect(action) && state.own_load_uri == uri) {
    state.own_load_uri.clear();
    return FALSE;
  }
  if (is_local_page(state.page_uri)) return FALSE;  // the local page moving within itself
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// WebKit follows a failed load with its own error page under the failing
// address, except when the load was cancelled or refused.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& state = *static_cast<State*>(data);
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    state.error_page_uri = uri ? uri : "";
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& state = *static_cast<State*>(data);
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  // An error page is no page of either origin class, whatever its address.
  const bool error_page = !state.error_page_uri.empty() && state.error_page_uri == uri;
  state.error_page_uri.clear();
  state.page_uri = error_page ? "" : uri;
  ++state.page_generation;
  state.inbound = {};
  for (auto id : state.page_listeners) state.events.unlisten(id);
  state.page_listeners.clear();
}

}  // namespace

void watch_navigation(State& state) {
  g_signal_connect(state.webview, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(state.webview, "load-failed", G_CALLBACK(on_load_failed), &state);
  g_signal_connect(state.webview, "load-changed", G_CALLBACK(on_load_changed), &state);
}

void load_page(State& state, const std::string& uri) {
  if (is_local_page(uri)) state.own_load_uri = uri;
  webkit_web_view_load_uri(state.webview, uri.c_str());
}

}  // namespace duskmere::frame
