// The frame's own side of the bridge. It runs in a script world of its own in
// the top document only, where page script cannot reach: it alone holds the
// invoke key and the native message handler. The page's nativeBridge hands it
// calls as "call" events on the document (header line, then the arguments);
// it answers refusals with "answer" events and posts everything else to the
// native side in chunks, one message at a time, so that no single post holds
// the window's thread for long and a page cannot queue without bound.
// Answers and events come back from the native side into this world, stamped
// with the random value this document's channel made when it started; any
// other stamp belongs to a document that is gone, and is dropped here before
// the page could see it.
(function (settings) {
  "use strict";
  if (window !== window.top) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[settings.handler];
  if (!channel) return;
  const key = settings.key;
  const stamp = Array.from(crypto.getRandomValues(new Uint8Array(settings.stampChars / 2)),
    (b) => b.toString(16).padStart(2, "0")).join("");

  const toPage = (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail }));
  Object.defineProperty(window, "__duskmereChannel", { value: Object.freeze({
    settle(from, id, ok, text) {
      if (from === stamp) toPage(settings.answerEvent, id + "\n" + (ok ? "1" : "0") + "\n" + text);
    },
    event(from, handler, event, payload, id) {
      if (from === stamp) toPage(settings.eventEvent, handler + "\n" + id + "\n" + JSON.stringify(event) + "\n" + payload);
    },
  }) });
  const here = location.protocol + "//" + location.host;
  const admitted = here === settings.localOrigin || settings.websiteOrigins.includes(here);

  // Near the bound the UTF-8 size decides; the bytes are written into one
  // buffer of the bound's size, made when first needed.
  const encoder = new TextEncoder();
  let scratch = null;
  function tooLarge(text) {
    if (text.length > settings.maxMessage) return true;
    if (text.length * 3 <= settings.maxMessage) return false;
    if (!scratch) scratch = new Uint8Array(settings.maxMessage);
    return encoder.encodeInto(text, scratch).read < text.length;
  }

  function refuse(id, message) {
    toPage(settings.answerEvent, id + "\n0\n" + JSON.stringify(message));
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
          await channel.postMessage(key + stamp + (last ? "." : "+") + text.slice(at, end));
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
    if (queued + text.length > settings.maxQueued) { refuse(id, "bridge busy: too much data in flight"); return; }
    if (tooLarge(text)) { refuse(id, "bridge message too large"); return; }
    queue.push(text);
    queued += text.length;
    pump();
  });
})
