// The GTK thread: hopping onto it from any thread, and checking that code which
// touches bridge or window state runs on it. Needs only GLib's main context.
#pragma once

#include <functional>
#include <source_location>

namespace duskmere::frame {

// Runs a closure on the default GLib main context (the GTK thread) from any
// thread. Closures run in the order they were posted.
void post_to_main(std::function<void()> fn);

// True on the thread that runs the default main context now (the GTK thread
// once the frame's loop runs).
bool on_main_thread();

// Aborts with the caller's place when called from any other thread: bridge and
// window state have no lock, so a call from a worker is a fault to find at once.
void assert_main_thread(std::source_location where = std::source_location::current());

}  // namespace duskmere::frame
