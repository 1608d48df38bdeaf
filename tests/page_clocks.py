"""The page's own clock, as the page's tests and its benchmark read it: `window.findClocks`
holds the times (performance.now()) of the file picked, the listing whole, and for the last
Enter (or Shift+Enter) in find, the key, the first match drawn and the whole count shown, with
the count's text."""

FIND_CLOCKS = """
  const t = window.findClocks = { picked: 0, listed: 0, asked: 0, shown: 0, counted: 0,
                                  countText: '' };
  document.getElementById('file').addEventListener('change', () => {
    t.picked = performance.now(); }, true);
  document.getElementById('find').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    t.asked = performance.now();
    t.shown = t.counted = 0;
  }, true);
  const status = document.getElementById('find-status');
  const summary = document.getElementById('summary');
  new MutationObserver(() => {
    const now = performance.now();
    if (!t.listed && summary.textContent.includes('lines of listing')) t.listed = now;
    if (!t.asked) return;
    if (!t.shown && /^(A match|Match )/.test(status.textContent) &&
        document.querySelector('#listing .row.found')) t.shown = now;
    if (!t.counted && status.textContent.startsWith('Match ')) {
      t.counted = now;
      t.countText = status.textContent;
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true,
                              attributes: true, attributeFilter: ['class'] });"""
