// Native dialogs as nativeBridge.dialog.
(function () {
  const b = window.nativeBridge;
  if (!b) return;
  const call = (operation, args) => b.invoke("plugin:dialog|" + operation, args);
  b.dialog = Object.freeze({
    message: (message, options) => call("message", Object.assign({}, options, { message: String(message) })),
    open: (options) => call("open", Object.assign({}, options)),
    save: (options) => call("save", Object.assign({}, options)),
  });
})
