#include "duskmere/app/launcher_frame.hpp"

#include "duskmere/app/command_table.hpp"

namespace duskmere::app {

frame::Builder& add_launcher_frame(frame::Builder& builder) {
  return builder.plugin(frame::Plugin::opener)
      .plugin(frame::Plugin::dialog)
      .plugin(frame::Plugin::fs)
      .plugin(frame::Plugin::process)
      .invoke_handler([](frame::App& app, frame::Invocation& call) { return command_table(app.context(), call); });
}

}  // namespace duskmere::app
