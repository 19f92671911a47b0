// File-system access as nativeBridge.fs.
(function () {
  const b = window.nativeBridge;
  if (!b) return;
  const call = (operation, args) => b.invoke("plugin:fs|" + operation, args);
  b.fs = Object.freeze({
    mkdir: (path, options) => call("mkdir", Object.assign({}, options, { path })),
    readDir: (path) => call("read_dir", { path }),
    // The bytes travel as one base64 text.
    readFile: async (path) => {
      const text = await call("read_file", { path });
      if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
      const bytes = atob(text), out = new Uint8Array(bytes.length);
      for (let i = 0; i < bytes.length; i++) out[i] = bytes.charCodeAt(i);
      return out;
    },
    readTextFile: (path) => call("read_text_file", { path }),
    readTextFileLines: async (path) => {
      const rid = await call("read_text_file_lines", { path });
      return { [Symbol.asyncIterator]() { return this; },
        async next() {
          const line = await call("read_text_file_lines_next", { rid });
          return line === null ? { done: true, value: undefined } : { done: false, value: line };
        } };
    },
    exists: (path) => call("exists", { path }),
  });
})
