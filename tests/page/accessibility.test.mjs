// An accessibility audit (axe-core) of the page in every theme, narrow and wide, idle and with
// the running and waiting states shown: no violation of WCAG 2 A or AA. Also the layout: the
// panels flow into columns when there is room, and the header stays in view.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, setStatus, root } from './harness.mjs';

const AXE = readFileSync(join(root, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const THEMES = ['pulsewright', 'daylight', 'ember', 'high-contrast'];
const BUSY = {
  autoClicking: true, autoClickCount: 12, keySpamming: true, keySpamCount: 3, state: 'Recording',
  count: 5, reassigning: 'auto', canUndoRecord: true, picking: true, hotkeyConflicts: [118],
  conflict: { slot: 'rec', holder: 'auto', key: 'F6' },
};

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function audit(page) {
  await page.addScriptTag({ content: AXE });
  return page.evaluate(async () => {
    // Transitions would make colours be measured half-way.
    document.documentElement.classList.add('no-anim');
    const r = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'],
    });
    return r.violations.map((v) => ({ id: v.id, help: v.help,
      nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary.split('\n').slice(1).join(' ')) }));
  });
}

for (const theme of THEMES) {
  test(`no WCAG 2 AA violations in the ${theme} theme`, async () => {
    for (const [width, height] of [[420, 560], [1280, 800]]) {
      for (const busy of [false, true]) {
        const page = await openPage(browser, { data: { theme }, width, height });
        if (busy) await setStatus(page, BUSY);
        const found = await audit(page);
        assert.deepEqual(found, [], `${width}x${height}${busy ? ' busy' : ''}: ` + JSON.stringify(found, null, 1));
      }
    }
  });
}

test('a detached panel window passes the audit too', async () => {
  const { childInjection, PANEL_FUNCTIONS } = await import('./harness.mjs');
  for (const theme of THEMES) {
    const page = await openPage(browser, { names: PANEL_FUNCTIONS, injection: childInjection(theme, 'panel-keyspam'), width: 450, height: 400 });
    assert.deepEqual(await audit(page), [], theme);
  }
});

test('wide windows show the panels in columns, and the header stays at the top', async () => {
  const cases = [[420, 1], [800, 2], [1280, 3], [1920, 3]];
  for (const [width, columns] of cases) {
    const page = await openPage(browser, { width, height: 800 });
    const lefts = await page.evaluate(() => [...new Set([...document.querySelectorAll('#dashboard > .panel')]
      .map((p) => Math.round(p.getBoundingClientRect().left)))]);
    assert.equal(lefts.length, columns, `${width} px wide: ${lefts}`);
  }
  const page = await openPage(browser, { width: 420, height: 560 });
  await setStatus(page, { autoClicking: true, state: 'Playing', unlocked: false });
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  const head = await page.locator('#appbar').boundingBox();
  assert.ok(head.y >= -1 && head.y < 2, 'the header is in view after scrolling: ' + head.y);
  assert.match(await page.textContent('#lock-indicator'), /Hotkeys locked/);
  assert.deepEqual(await page.locator('#running-summary .chip').allInnerTexts(), ['Clicking', 'Playing']);
});
