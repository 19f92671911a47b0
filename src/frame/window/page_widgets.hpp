// Script dialogs and tooltips: bounded texts, and no dialog for a page outside
// the origin classes.
#pragma once

#include "bridge/bridge.hpp"
#include "window/main_window.hpp"

namespace duskmere::frame {

struct PageWidgets {
  MainWindow& window;
  const Bridge& bridge;  // knows the origin class of the document on show
};

void watch_page_widgets(PageWidgets& widgets);

}  // namespace duskmere::frame
