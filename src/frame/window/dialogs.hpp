// The dialog facility: message boxes and file choosers for pages.
#pragma once

#include "duskmere/frame/fs_scope.hpp"
#include "facilities/operation.hpp"
#include "window/main_window.hpp"

namespace duskmere::frame {

// What the player picks becomes readable through `scope`.
void add_dialog_operations(OperationTable& operations, MainWindow& window, FsScope& scope);

}  // namespace duskmere::frame
