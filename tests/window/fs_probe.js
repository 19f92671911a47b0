// The file-system facility as a page attacks it, after the player picked a
// folder of the fixture that the test made (HARNESS_FIXTURE). Reports each
// check as {name, ok, value}, then "done", and closes the window.
(function () {
  const channel = window.webkit.messageHandlers;
  const report = (name, ok, value) =>
    channel.harness.postMessage(JSON.stringify({ name, ok, value: value === undefined ? null : value }));
  const settle = async (name, promise) => {
    try { report(name, true, await promise); } catch (e) { report(name, false, String(e)); }
  };

  async function fsSuite() {
    const b = window.nativeBridge;
    const picked = (await b.invoke("harness_fixture")) + "/picked";
    // A component over the name limit, then back up: resolving fails there.
    const around = "/" + "x".repeat(300) + "/../";

    // Picked as the launcher page picks, without recursion.
    await b.invoke("harness_pick", { path: picked });
    await settle("picked", b.pickFolder());
    await settle("direct_read", b.fs.readTextFile(picked + "/a.txt"));
    await settle("escape_readdir_direct", b.fs.readDir(picked + around + "z:"));

    await b.invoke("harness_pick", { path: picked });
    await settle("picked_recursive", b.dialog.open({ directory: true, recursive: true }));
    await settle("escape_readdir", b.fs.readDir(picked + around + "z:"));
    await settle("escape_read", b.fs.readTextFile(picked + around + "out/secret.txt"));
    await settle("escape_mkdir", b.fs.mkdir(picked + around + "out/made"));
    await settle("escape_mkdir_recursive", b.fs.mkdir(picked + around + "out/made/deeper", { recursive: true }));

    // No writer ever opens the FIFO: the read must not wait for one.
    await settle("fifo", b.fs.readTextFile(picked + "/fifo"));
    await settle("alive_after_fifo", b.invoke("launcher_version"));

    // A large read runs beside the window's own work: a call made after it
    // is answered first.
    const order = [];
    const big = b.fs.readFile(picked + "/big.bin").then((bytes) => { order.push("readFile"); return bytes; });
    await b.invoke("launcher_version");
    order.push("version");
    const bytes = await big;
    let same = bytes instanceof Uint8Array;
    for (let i = 0; same && i < bytes.length; i += 4093) same = bytes[i] === ((i * 7 + 3) & 255);
    same = same && bytes[bytes.length - 1] === (((bytes.length - 1) * 7 + 3) & 255);
    report("big", true, { length: bytes.length, same, order });

    // Past the bound a read is refused, whichever kind.
    await settle("too_large_bytes", b.fs.readFile(picked + "/huge.bin"));
    await settle("too_large_text", b.fs.readTextFile(picked + "/huge.bin"));

    // The test swaps "entry" between a file and a link to an outside file.
    const seen = { inside: 0, outside: 0, refused: 0, other: 0 };
    for (let i = 0; i < 3000; i++) {
      try {
        const text = await b.fs.readTextFile(picked + "/entry");
        if (text === "SECRET") seen.outside++;
        else if (text === "inside") seen.inside++;
        else seen.other++;
      } catch (e) { seen.refused++; }
    }
    report("swap", true, seen);
  }

  document.addEventListener("DOMContentLoaded", async () => {
    try {
      await fsSuite();
    } catch (e) {
      report("probe_failed", false, String(e && e.stack || e));
    }
    channel.harness.postMessage("done");
    window.nativeBridge.closeWindow();
  });
})();
