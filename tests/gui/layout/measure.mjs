// Boxes of what the page shows, measured in the page: where buttons sit against the window and the box that
// scrolls them, how many lines a text takes, whether blanks of a text take their room, and how the detail pane's
// value line shares its room.

// Every shown button inside `scope` that sits (even partly) outside the window or outside the visible box of the
// nearest ancestor that clips or scrolls it, with the box it leaves: [{ label, box, outside }].
const BUTTONS_OUTSIDE = `
  const [scope] = arguments;
  const clipping = (element) => {
    for (let e = element.parentElement; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.overflowX !== "visible" || style.overflowY !== "visible") return e;
    }
    return null;
  };
  const inside = (box, area) =>
    box.left >= area.left - 0.5 && box.right <= area.right + 0.5 && box.top >= area.top - 0.5 && box.bottom <= area.bottom + 0.5;
  const out = [];
  for (const button of document.querySelectorAll(scope + " button")) {
    const box = button.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const label = button.getAttribute("aria-label") || button.title || button.textContent.trim();
    const area = clipping(button);
    // rows that a box scrolls out of sight vertically are where it keeps them: only the sideways room counts there
    let scroller = button.parentElement;
    while (scroller && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    const scrolls = scroller !== null && scroller.scrollHeight > scroller.clientHeight;
    const window_ = { left: 0, top: scrolls ? -Infinity : 0, right: innerWidth, bottom: scrolls ? Infinity : innerHeight };
    if (!inside(box, window_)) { out.push({ label, outside: "window", box: [box.left, box.right, innerWidth] }); continue; }
    if (!area) continue;
    const r = area.getBoundingClientRect();
    // the visible box: the client area, without borders and scroll bars
    const visible = { left: r.left + area.clientLeft, top: scrolls ? -Infinity : r.top + area.clientTop,
                      right: r.left + area.clientLeft + area.clientWidth,
                      bottom: scrolls ? Infinity : r.top + area.clientTop + area.clientHeight };
    if (!inside(box, visible)) {
      out.push({ label, outside: area.className, box: [box.left, box.right, visible.left, visible.right] });
    }
  }
  return out;`;

// The number of line boxes an element's text takes (page code).
const LINE_COUNT = `(element) => {
  const range = document.createRange();
  range.selectNodeContents(element);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
}`;

// The number of line boxes the element's text takes, and its height against one line of its own font.
const LINES = `
  const element = arguments[0];
  const style = getComputedStyle(element);
  const line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.5;
  return { lines: (${LINE_COUNT})(element), height: element.getBoundingClientRect().height, line };`;

// Every element of `scope` (itself included) that holds nothing but a text matching the pattern: the text, the
// number of line boxes it takes, the element's title, whether the text is cut, and the element's right edge against
// the window's.
const TEXTS_MATCHING = `
  const [scope, source] = arguments;
  const pattern = new RegExp(source);
  return [...document.querySelectorAll(scope + ", " + scope + " *")]
    .filter((e) => e.children.length === 0 && pattern.test(e.textContent))
    .map((e) => ({ text: e.textContent, className: e.className, lines: (${LINE_COUNT})(e), title: e.title,
                   cut: e.scrollWidth > e.clientWidth, right: e.getBoundingClientRect().right, innerWidth }));`;

// The width the element's text takes against the same number of letters in its font: a text whose blanks collapse
// comes out narrower. Gives the ratio (1 when every character keeps its room).
const BLANKS_KEPT = `
  const element = arguments[0];
  const probe = element.cloneNode(false);
  probe.textContent = "x".repeat(element.textContent.length);
  probe.style.position = "absolute";
  probe.style.visibility = "hidden";
  element.parentElement.appendChild(probe);
  const range = document.createRange();
  range.selectNodeContents(element);
  const width = range.getBoundingClientRect().width;
  const full = probe.getBoundingClientRect().width;
  probe.remove();
  return width / full;`;

// The value line of the detail pane `scope` (null when it shows none): the value's width against the room its first
// character (and "…" when cut) takes; the status badge's text, title, line boxes, whether it is cut with an ellipsis,
// its box against the value line's visible box, the pane's and the window's, and whether the line has room for the
// whole value and status; and the styles of the "…" button beside those of the pane's own icon button.
const VALUE_LINE = `
  const [scope] = arguments;
  const pane = document.querySelector(scope);
  const block = pane.querySelector(".value-block");
  if (!block) return null;
  const visible = (e) => { const r = e.getBoundingClientRect(); return { left: r.left + e.clientLeft, right: r.left + e.clientLeft + e.clientWidth }; };
  const widthOf = (element, text) => {
    const probe = element.cloneNode(false);
    probe.textContent = text;
    probe.style.position = "absolute";
    probe.style.visibility = "hidden";
    element.parentElement.appendChild(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width;
  };
  const value = block.querySelector(".value-text");
  const cut = value.scrollWidth > value.clientWidth;
  const first = [...value.textContent][0] ?? "";
  const line = { block: visible(block), pane: visible(pane), innerWidth,
                 value: { text: value.textContent, width: value.getBoundingClientRect().width, cut,
                          needs: widthOf(value, first + (cut ? "\u2026" : "")) } };
  // the line boxes of the texts in an element, leaving out the boxes of elements around them
  const textLines = (element) => {
    const tops = new Set();
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
    }
    return tops.size;
  };
  const badge = block.querySelector(".badge");
  if (badge) {
    // the badge, or an element inside it, cuts the text; the title is on it or around it
    const cut = [badge, ...badge.querySelectorAll("*")].filter((e) => e.scrollWidth > e.clientWidth);
    const titled = (cut[0] ?? badge).closest("[title]");
    const r = badge.getBoundingClientRect();
    line.badge = { text: badge.textContent, title: titled && badge.contains(titled) ? titled.title : "",
                   lines: textLines(badge), left: r.left, right: r.right, cut: cut.length > 0,
                   ellipsis: cut.every((e) => getComputedStyle(e).textOverflow === "ellipsis" && getComputedStyle(e).overflowX === "hidden") };
    // whether the line has room for "$", the whole value and the whole badge, with the gaps and the badge's margin
    const whole = badge.cloneNode(true);
    Object.assign(whole.style, { position: "absolute", visibility: "hidden", maxWidth: "none" });
    block.appendChild(whole);
    const badgeWidth = whole.getBoundingClientRect().width;
    whole.remove();
    const style = getComputedStyle(block);
    const room = block.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const needs = block.querySelector(".prompt").getBoundingClientRect().width + widthOf(value, value.textContent) + badgeWidth
      + 2 * parseFloat(style.columnGap) + parseFloat(getComputedStyle(badge).marginLeft);
    line.fits = needs <= room;
  }
  const look = (button) => {
    const style = getComputedStyle(button);
    return ["backgroundColor", "borderTopColor", "borderTopStyle", "borderTopWidth", "borderTopLeftRadius", "color", "width", "height"]
      .map((name) => name + " " + style[name]).join("; ");
  };
  const more = block.querySelector("button");
  if (more) line.more = { look: look(more), iconButton: look(pane.querySelector('.pane-head button[aria-label="refresh node detail"]')) };
  return line;`;

export const measuresOf = (session) => ({
  buttonsOutside: (scope) => session.script(BUTTONS_OUTSIDE, [scope]),
  lines: (element) => session.script(LINES, [element]),
  textsMatching: (scope, pattern) => session.script(TEXTS_MATCHING, [scope, pattern.source]),
  blanksKept: (element) => session.script(BLANKS_KEPT, [element]),
  valueLine: (scope) => session.script(VALUE_LINE, [scope]),
  box: (css) =>
    session.script(
      `const e = document.querySelector(arguments[0]);
       if (!e) return null;
       const r = e.getBoundingClientRect();
       return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };`,
      [css],
    ),
});
