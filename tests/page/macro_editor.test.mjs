// The macro editor over a 100,000-event recording: only the rows in view exist, the list is read
// a page at a time, every edit goes out as one operation and Undo asks the program to undo.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, setStatus, MAIN_FUNCTIONS, PANEL_FUNCTIONS, childInjection, allCalls, clearCalls } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const N = 100000;

// A small model of the program's side: events every 10 ms, key A pressed at index 2, and the
// operations the editor may send, with snapshots for undo.
function installModel(n) {
  const ev = [];
  for (let i = 0; i < n; i++) ev.push([0, (i + 1) / 100, i % 800, 300, 0, 0, 0, 0]);
  ev[2] = [3, ev[2][1], 0, 0, 0, 65, 1, 0];
  const m = (window.__model = { ev, undo: [], redo: [], busy: '', reads: [], edits: [] });
  const totals = () => ({ count: m.ev.length, duration: m.ev.length ? m.ev[m.ev.length - 1][1] : 0,
    canUndo: m.undo.length > 0, canRedo: m.redo.length > 0, busy: m.busy });
  window.getMacroEvents = (offset, count) => {
    m.reads.push([offset, count]);
    return Promise.resolve({ ...totals(), offset, rows: m.ev.slice(offset, offset + count).map((r) => r.slice()) });
  };
  window.editMacro = (...args) => {
    m.edits.push(args);
    if (m.busy) return Promise.resolve({ ok: false, error: m.busy, ...totals() });
    const [op, a, b, c] = args;
    const copy = m.ev.map((r) => r.slice());
    if (op === 'undo') { m.redo.push(copy); m.ev = m.undo.pop(); return Promise.resolve({ ok: true, ...totals() }); }
    if (op === 'redo') { m.undo.push(copy); m.ev = m.redo.pop(); return Promise.resolve({ ok: true, ...totals() }); }
    m.undo.push(copy); m.redo = [];
    if (op === 'scale') {
      const base = m.ev[a][1], old = m.ev[b - 1][1];
      for (let i = a; i < b; i++) m.ev[i][1] = base + (m.ev[i][1] - base) * c;
      const d = m.ev[b - 1][1] - old;
      for (let i = b; i < m.ev.length; i++) m.ev[i][1] += d;
    } else if (op === 'delete') {
      m.ev.splice(a, b - a);
    }
    return Promise.resolve({ ok: true, ...totals() });
  };
}

const rowCount = (p) => p.evaluate(() => document.querySelectorAll('#me-list .me-row').length);
const rowText = (p, i) => p.evaluate((i) => {
  const el = document.querySelector(`#me-list .me-row[data-index="${i}"]`);
  return el ? el.textContent : null;
}, i);
async function waitRow(p, i, pattern) {
  await p.waitForFunction(([i, src]) => {
    const el = document.querySelector(`#me-list .me-row[data-index="${i}"]`);
    return el && new RegExp(src).test(el.textContent);
  }, [i, pattern.source]);
}

test('a 100,000-event recording opens with its totals and scrolls with only visible rows', async () => {
  const page = await openPage(browser, { names: [...MAIN_FUNCTIONS, 'getMacroEvents', 'editMacro'], width: 600, height: 700 });
  await page.evaluate(installModel, N);
  await page.click('#macro-edit');
  await waitRow(page, 0, /Move to 0, 300/);
  assert.equal(await page.textContent('#me-totals'), '100000 events \u00B7 1000.000 s');
  assert.match(await rowText(page, 2), /0\.030 s\+0\.010Key A press/);
  assert.ok(await rowCount(page) < 40, 'only the rows in view are in the page');

  await page.evaluate(() => { const l = document.getElementById('me-list'); l.scrollTop = l.scrollHeight; });
  await waitRow(page, N - 1, /1000\.000 s.*Move to 799, 300/);
  assert.ok(await rowCount(page) < 40);
  const reads = await page.evaluate(() => window.__model.reads);
  assert.ok(reads.every(([, count]) => count <= 200), 'reads are pages, never the whole list');
  assert.ok(reads.length <= 6, `a few reads, not one per row (${reads.length})`);
});

test('a range edit goes out as one operation, and undo restores the list', async () => {
  const page = await openPage(browser, { names: [...MAIN_FUNCTIONS, 'getMacroEvents', 'editMacro'], width: 600, height: 700 });
  await page.evaluate(installModel, 1000);
  await page.click('#macro-edit');
  await waitRow(page, 5, /0\.060 s/);
  await page.click('#me-list .me-row[data-index="3"]');
  await page.click('#me-list .me-row[data-index="5"]', { modifiers: ['Shift'] });
  assert.equal(await page.textContent('#me-sel'), 'Events 4\u20136');
  await page.fill('#me-scale', '3');
  await page.click('#me-scale-apply');
  await waitRow(page, 5, /0\.100 s\+0\.030/);
  assert.deepEqual(await page.evaluate(() => window.__model.edits), [['scale', 3, 6, 3]]);
  assert.match(await page.textContent('#me-totals'), /1000 events \u00B7 10\.040 s/);

  await page.click('#me-undo');
  await waitRow(page, 5, /0\.060 s\+0\.010/);
  assert.deepEqual((await page.evaluate(() => window.__model.edits)).at(-1), ['undo']);
  assert.equal(await page.isDisabled('#me-redo'), false);

  // A range picked and deleted from the keyboard goes as one range.
  await page.click('#me-list .me-row[data-index="10"]');
  for (let i = 0; i < 9; i++) await page.keyboard.press('Shift+ArrowDown');
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => window.__model.ev.length === 990);
  assert.deepEqual((await page.evaluate(() => window.__model.edits)).at(-1), ['delete', 10, 20]);
  await waitRow(page, 10, /0\.210 s/);
});

test('while the program records or plays, the editor says so and edits nothing', async () => {
  const page = await openPage(browser, { names: [...MAIN_FUNCTIONS, 'getMacroEvents', 'editMacro'], width: 600, height: 700 });
  await page.evaluate(installModel, 50);
  await page.evaluate(() => { window.__model.busy = 'Stop playback to edit the macro.'; });
  await page.click('#macro-edit');
  await waitRow(page, 0, /Move/);
  await page.click('#me-list .me-row[data-index="1"]');
  assert.equal(await page.textContent('#me-msg'), 'Stop playback to edit the macro.');
  for (const id of ['#me-delete', '#me-scale-apply', '#me-shift-apply', '#me-insert', '#me-trim']) {
    assert.equal(await page.isDisabled(id), true, id);
  }
  await page.keyboard.press('Delete');
  assert.deepEqual(await page.evaluate(() => window.__model.edits), []);
});

test('without the editor functions there is no Edit button', async () => {
  const page = await openPage(browser, {});
  assert.equal(await page.isVisible('#macro-edit'), false);
});

// The recorder panel in a window of its own: its Edit button opens the same editor, the window
// grows to hold it and gets the panel's size back on close, and an edit the main window does
// not answer is said.
test('a detached recorder panel opens the editor, sized to fit, and edits through the program', async () => {
  const page = await openPage(browser, { names: PANEL_FUNCTIONS, injection: childInjection('pulsewright', 'panel-tracker'), width: 450, height: 400 });
  await page.evaluate(installModel, 50);
  await clearCalls(page);
  assert.equal(await page.isVisible('#macro-edit'), true);
  await page.click('#macro-edit');
  await waitRow(page, 0, /Move to 0, 300/);
  assert.equal(await page.textContent('#me-totals'), '50 events \u00B7 0.500 s');
  const sized = (await allCalls(page)).filter(([name]) => name === 'resizeWindow');
  assert.equal(sized.length, 1);
  const [w, h] = sized[0][1].split(',').map(Number);
  const box = await page.locator('#macro-editor .me-box').boundingBox();
  assert.equal(w, 576, 'as wide as the editor at its widest');
  assert.ok(h >= box.height + 24 && h > 400, `tall enough for the editor (${h} for ${box.height})`);

  await page.click('#me-list .me-row[data-index="4"]');
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => window.__model.ev.length === 49);
  assert.deepEqual(await page.evaluate(() => window.__model.edits), [['delete', 4, 5]]);

  await page.evaluate(() => { window.editMacro = () => Promise.resolve(undefined); });
  await page.click('#me-undo');
  assert.equal(await page.textContent('#me-msg'), 'The program did not answer the edit.');

  await clearCalls(page);
  await page.click('#me-close');
  assert.equal(await page.isVisible('#macro-editor'), false);
  assert.deepEqual((await allCalls(page)).filter(([name]) => name === 'resizeWindow'), [['resizeWindow', '450,400']]);
  assert.deepEqual(page.errors, []);
});

test('the keyboard moves through the events: arrows, Page Up and Down, Home and End', async () => {
  const page = await openPage(browser, { names: [...MAIN_FUNCTIONS, 'getMacroEvents', 'editMacro'], width: 600, height: 700 });
  await page.evaluate(installModel, 1000);
  await page.click('#macro-edit');
  await waitRow(page, 0, /Move/);
  await page.click('#me-list .me-row[data-index="0"]');
  const pageRows = await page.evaluate(() => Math.floor(document.getElementById('me-list').clientHeight / 22) - 1);
  const steps = [
    ['ArrowDown', 'Event 2'],
    ['ArrowUp', 'Event 1'],
    ['ArrowUp', 'Event 1'],  // already first
    ['PageDown', `Event ${1 + pageRows}`],
    ['Shift+PageDown', `Events ${1 + pageRows}\u2013${1 + 2 * pageRows}`],
    ['End', 'Event 1000'],
    ['ArrowDown', 'Event 1000'],  // already last
    ['PageUp', `Event ${1000 - pageRows}`],
    ['Home', 'Event 1'],
    ['Shift+End', 'Events 1\u20131000'],
  ];
  for (const [key, shown] of steps) {
    await page.keyboard.press(key);
    assert.equal(await page.textContent('#me-sel'), shown, key);
  }
  // The chosen row is scrolled into view.
  await page.keyboard.press('End');
  await waitRow(page, 999, /Move to 199, 300/);
});

test('an open editor left alone asks for nothing; a change notice or a run brings reads, and a scroll keeps the rows in view', async () => {
  const page = await openPage(browser, { names: [...MAIN_FUNCTIONS, 'getMacroEvents', 'editMacro'], width: 600, height: 700 });
  await page.evaluate(installModel, 1000);
  await page.click('#macro-edit');
  await waitRow(page, 0, /Move to 0, 300/);
  const reads = () => page.evaluate(() => window.__model.reads.length);
  await new Promise((r) => setTimeout(r, 1500));  // the read after the opening has come
  const settled = await reads();
  await new Promise((r) => setTimeout(r, 2500));
  assert.equal(await reads(), settled, 'an idle open editor read the list again');

  // A recording made elsewhere shows after the program's notice.
  await page.evaluate(() => {
    window.__model.ev.push([0, 10.01, 5, 6, 0, 0, 0, 0]);
    window.onStatusChanged();
  });
  await page.waitForFunction(() => document.getElementById('me-totals').textContent.startsWith('1001 events'));
  // While the program records, the page in view is read again every second.
  await setStatus(page, { state: 'Recording' });
  await page.evaluate(() => window.onStatusChanged());
  const during = await reads();
  await new Promise((r) => setTimeout(r, 2300));
  assert.ok(await reads() >= during + 2, 'a recording under way is not followed');
  await setStatus(page, { state: 'Idle' });

  // A scroll of a few rows keeps the rows still in view (the same elements) and adds the new.
  const kept = await page.evaluate(() => {
    const list = document.getElementById('me-list');
    const row = list.querySelector('.me-row[data-index="8"]');
    list.scrollTop += 66;
    list.dispatchEvent(new Event('scroll'));
    return row === list.querySelector('.me-row[data-index="8"]');
  });
  assert.equal(kept, true, 'a row still in view was made again');
  await waitRow(page, 20, /0\.210 s/);
  assert.ok(await page.evaluate(() => document.querySelectorAll('#me-list .me-row').length) < 40);
  assert.deepEqual(page.errors, []);
});
