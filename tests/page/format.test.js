// The page's formatting functions and errMsg, called as page globals.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openPage } = require("./harness");

let page;
test.before(async () => { page = await openPage(); });
test.after(() => page.close());

const cases = (name, rows) => {
  test(name, () => {
    const fn = page.g(name);
    for (const [input, expected] of rows) {
      assert.equal(fn(...(Array.isArray(input) ? input : [input])), expected, `${name}(${JSON.stringify(input)})`);
    }
  });
};

cases("esc", [
  [["<b>&\"'x</b>"], "&lt;b&gt;&amp;&quot;&#39;x&lt;/b&gt;"],
  [["&lt;"], "&amp;lt;"],
  [[null], ""],
  [[undefined], ""],
  [[0], "0"],
  [[12.5], "12.5"],
  [[false], "false"],
  [["plain"], "plain"],
]);

cases("formatUptime", [
  [[59], "59s"], [[60], "1m"], [[61], "1m 1s"], [[3600], "1h"], [[3660], "1h 1m"],
  [[3601], "1h"], [[86400], "1d"], [[90061], "1d 1h"], [[86460], "1d"], [[7200], "2h"],
  [[1], "1s"], [[0], "—"], [[undefined], "—"], [[-5], "—"], [[null], "—"],
  [["abc"], "—"], [[Infinity], "—"], [[NaN], "—"],
]);

cases("formatCopper", [
  [[99], "0s"], [[100], "1s"], [[10000], "1g"], [[10099], "1g"], [[10100], "1g1s"],
  [[-1], "0s"], [[-50000], "0s"], [[0], "0s"], [[123456], "12g34s"], [[1000000], "100g"],
  [[10100.9], "1g1s"], [["10100"], "0s"], [[null], "0s"], [[undefined], "0s"], [[NaN], "0s"],
  // Signed 32-bit: 2^31 wraps below zero.
  [[2 ** 31], "0s"], [[2 ** 31 - 1], "214748g36s"],
]);

cases("raceName", [
  [[1], "Human"], [[4], "Night Elf"], [[10], "High Elf"], [[11], "Race 11"], [[0], "Race 0"],
  [["constructor"], "Race constructor"], [[undefined], "Race undefined"], [["8"], "Troll"],
]);

// className gives a markup fragment; its text is what enters the roster.
test("className", () => {
  const className = page.g("className");
  const rows = [
    [1, '<span class="cls" style="color: #C79C6E">Warrior</span>'],
    [11, '<span class="cls" style="color: #FF7D0A">Druid</span>'],
    [6, "Class 6"], [10, "Class 10"], [12, "Class 12"],
    ["toString", "Class toString"],
    ["<i>", "Class &lt;i&gt;"],
  ];
  for (const [id, markup] of rows) assert.equal(String(className(id)), markup, JSON.stringify(id));
});

test("html`` escapes every value but its own fragments, and render takes nothing else", () => {
  const html = page.g("html");
  const hostile = `<img src=x onerror="x()">&'`;
  const escaped = "&lt;img src=x onerror=&quot;x()&quot;&gt;&amp;&#39;";
  const rows = [
    [html`<b title="${hostile}">${hostile}</b>`, `<b title="${escaped}">${escaped}</b>`],
    [html`<p>${html`<i>${hostile}</i>`}</p>`, `<p><i>${escaped}</i></p>`],
    [html`${[html`<i>a</i>`, html`<i>b</i>`]}`, "<i>a</i><i>b</i>"],
    // A list of anything but fragments is a value like any other: its text, escaped.
    [html`${["<i>", html`<i>`]}`, "&lt;i&gt;,&lt;i&gt;"],
    [html`${null}${undefined}${0}${false}`, "0false"],
    [html`<div>
        <span>${"a b"}</span>
      </div>`, "<div><span>a b</span></div>"],
  ];
  for (const [fragment, text] of rows) assert.equal(String(fragment), text);

  const render = page.g("render");
  const box = page.document.createElement("div");
  render(box, html`<i>${hostile}</i>`);
  assert.equal(box.querySelector("i").textContent, hostile);
  for (const forged of [hostile, { toString: () => hostile }, [html`<i>`]]) {
    assert.throws(() => render(box, forged), page.window.TypeError);
  }
  assert.equal(box.querySelectorAll("img").length, 0);
});

test("class and race tables", () => {
  const names = page.g("CLASS_NAMES");
  const colors = page.g("CLASS_COLORS");
  assert.deepEqual(Object.keys(names).map(Number), [1, 2, 3, 4, 5, 7, 8, 9, 11]);
  assert.deepEqual(Object.keys(colors), Object.keys(names));
  assert.equal(colors[8], "#69CCF0");
  assert.equal(Object.keys(page.g("RACE_NAMES")).length, 10);
});

test("formatTime", () => {
  const formatTime = page.g("formatTime");
  assert.equal(formatTime(0), "—");
  assert.equal(formatTime(undefined), "—");
  assert.equal(formatTime("x"), "—");
  // The kept formatter writes what a fresh toLocaleString() would.
  for (const seconds of [1700000000, 1, 946684799, 2147483647, 1e10, "1700000000"]) {
    assert.equal(formatTime(seconds), new page.window.Date(Number(seconds) * 1000).toLocaleString(), String(seconds));
  }
});

test("errMsg", () => {
  const errMsg = page.g("errMsg");
  const rows = [
    [null, ""], [undefined, ""], [false, ""], [0, ""], ["", ""],
    ["plain text", "plain text"],
    [new Error("boom"), "boom"],
    [{ message: "from object" }, "from object"],
    [{ message: "" , code: 3 }, '{"message":"","code":3}'],
    [{ code: 7 }, '{"code":7}'],
    [42, "42"], [true, "true"], [[1, 2], "[1,2]"],
    // Not an empty value: its JSON text.
    [NaN, "null"], [Infinity, "null"], [-1, "-1"],
  ];
  for (const [input, expected] of rows) assert.equal(errMsg(input), expected, JSON.stringify(input));
});
