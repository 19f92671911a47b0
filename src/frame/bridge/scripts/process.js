// Process exit and restart as nativeBridge.process.
(function () {
  const b = window.nativeBridge;
  if (!b) return;
  b.process = Object.freeze({
    exit: (code) => b.invoke("plugin:process|exit", { code: code === undefined ? 0 : code }),
    restart: () => b.invoke("plugin:process|restart", {}),
  });
})
