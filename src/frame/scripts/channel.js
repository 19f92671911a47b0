// The frame's own side of the bridge. It runs in a script world of its own in
// the top document only, where page script cannot reach: it alone holds the
// invoke key and the native message handler. The page's nativeBridge hands it
// calls as "call" events on the document (header line, then the arguments);
// it answers refusals with "answer" events and posts everything else to the
// native side in chunks, one message at a time, so that no single post holds
// the window's thread for long and a page cannot queue without bound.
(function (settings) {
  "use strict";
  if (window !== window.top) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[settings.handler];
  if (!channel) return;
  const key = settings.key;
  const here = location.protocol + "//" + location.host;
  const admitted = here === settings.localOrigin || settings.websiteOrigins.includes(here);

  // UTF-8 length without building the bytes; only needed near the bound.
  function utf8Length(text) {
    let n = 0;
    for (let i = 0; i < text.length; ++i) {
      const c = text.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) { n += 4; ++i; } else n += 3;
      } else n += 3;
    }
    return n;
  }
  const tooLarge = (text) =>
    text.length > settings.maxMessage || (text.length * 3 > settings.maxMessage && utf8Length(text) > settings.maxMessage);

  function refuse(id, message) {
    document.dispatchEvent(new CustomEvent(settings.answerEvent, { detail: id + "\n0\n" + JSON.stringify(message) }));
  }

  function calledName(header) {
    return header.kind === "op" ? String(header.facility) + "|" + String(header.operation) : String(header.name);
  }

  const queue = [];
  let queued = 0;
  let sending = false;

  async function pump() {
    if (sending) return;
    sending = true;
    while (queue.length) {
      const text = queue.shift();
      try {
        for (let at = 0; ;) {
          let end = Math.min(at + settings.chunk, text.length);
          // A surrogate pair stays in one piece.
          if (end < text.length) {
            const c = text.charCodeAt(end - 1);
            if (c >= 0xd800 && c <= 0xdbff) --end;
          }
          const last = end === text.length;
          await channel.postMessage(key + (last ? "." : "+") + text.slice(at, end));
          if (last) break;
          at = end;
        }
      } catch (e) {
        // The native side refused the message; it answers the call itself when it can.
      }
      queued -= text.length;
    }
    sending = false;
  }

  document.addEventListener(settings.callEvent, (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const end = text.indexOf("\n");
    let header;
    try { header = JSON.parse(end < 0 ? text : text.slice(0, end)); } catch (e) { return; }
    if (!header || typeof header !== "object") return;
    const id = header.id;
    if (!Number.isSafeInteger(id) || id < 0) return;  // nobody to answer
    if (!admitted) { refuse(id, "Command " + calledName(header) + " not allowed by ACL"); return; }
    if (tooLarge(text)) { refuse(id, "bridge message too large"); return; }
    if (queued + text.length > settings.maxQueued) { refuse(id, "bridge busy: too much data in flight"); return; }
    queue.push(text);
    queued += text.length;
    pump();
  });
})
