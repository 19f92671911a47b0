// A dialog's response handler that owns its data.
#pragma once

#include <memory>

#include <gtk/gtk.h>

namespace duskmere::frame {

// Connects `handler` to the dialog's "response" with `data`, which goes when
// the handler is disconnected, that is when the dialog is destroyed.
template <typename T>
void connect_response(GtkWidget* dialog, GCallback handler, std::unique_ptr<T> data) {
  g_signal_connect_data(dialog, "response", handler, data.release(),
                        [](gpointer owned, GClosure*) { delete static_cast<T*>(owned); }, GConnectFlags{});
}

}  // namespace duskmere::frame
