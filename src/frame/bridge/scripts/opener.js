// URL opening as nativeBridge.opener.
(function () {
  const b = window.nativeBridge;
  if (!b) return;
  b.opener = Object.freeze({
    openUrl: (url) => b.invoke("plugin:opener|open_url", { url: String(url) }),
  });
})
