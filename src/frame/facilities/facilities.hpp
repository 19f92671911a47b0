// The facilities' operations, each given what it needs when it is added.
#pragma once

#include "duskmere/frame/app_manifest.hpp"
#include "duskmere/frame/fs_scope.hpp"
#include "duskmere/frame/runtime.hpp"
#include "facilities/operation.hpp"
#include "window/main_window.hpp"

namespace duskmere::frame {

// The application's name, version and identifier.
void add_app_operations(OperationTable& operations, const AppManifest& manifest);
// Reads and folder work inside `scope`, on the runtime's task workers.
void add_fs_operations(OperationTable& operations, const FsScope& scope, Runtime& runtime);
// Ending or restarting the process.
void add_process_operations(OperationTable& operations);
// Handing an address to the desktop, from `window`.
void add_opener_operations(OperationTable& operations, const MainWindow& window);

}  // namespace duskmere::frame
