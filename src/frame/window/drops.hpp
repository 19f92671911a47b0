// Files and folders dropped onto the window become readable through the
// file-system facility.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "duskmere/frame/fs_scope.hpp"

namespace duskmere::frame {

// Owns one reference of a GObject.
template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref<T>>;

struct Drops {
  explicit Drops(FsScope& scope) : scope(scope) {}

  FsScope& scope;  // where the dropped paths are admitted
  // The drag over the web view. WebKit asks for its data while the pointer
  // only hovers; the paths are admitted when it is dropped.
  struct Drag {
    GObjectHandle<GdkDragContext> context;
    std::vector<std::string> paths;  // of all its targets so far, not yet admitted
    bool dropped = false;
  } drag;
};

void watch_drops(Drops& drops, WebKitWebView* view);

}  // namespace duskmere::frame
