// Demo front end for the shell's display test: records what the bridge delivers.
const root = document.getElementById('root');
window.__demo = { events: [], inlineScriptRan: false, styleLoaded: false };
root.textContent = 'module script ran';
window.__demo.styleLoaded = getComputedStyle(document.body).backgroundColor === 'rgb(13, 17, 23)';
// The content-security policy forbids inline scripts: this must not run.
const inline = document.createElement('script');
inline.textContent = 'window.__demo.inlineScriptRan = true;';
document.head.appendChild(inline);
window.__QM_IPC__.listen('demo-tick', (event) => window.__demo.events.push(event)).then((id) => {
  window.__demo.listenerId = id;
});
