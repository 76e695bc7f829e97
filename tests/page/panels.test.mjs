// Panel order and minimised panels are saved and restored; themes apply and persist; a detached
// panel's window shows its one panel as the panel process's injected script expects.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, actions, clearCalls, waitActions, childInjection, PANEL_FUNCTIONS, allCalls, setStatus } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const order = (p) => p.evaluate(() => [...document.querySelectorAll('#dashboard > .panel')].map((e) => e.id));

test('dragging a panel by its header reorders and saves the order', async () => {
  const page = await openPage(browser, { height: 2400 });
  await clearCalls(page);
  const from = await page.locator('#panel-spammer .panel-header h2').boundingBox();
  const to = await page.locator('#panel-tracker').boundingBox();
  await page.mouse.move(from.x + 20, from.y + 5);
  await page.mouse.down();
  for (let i = 1; i <= 12; i++) {
    await page.mouse.move(from.x + 20, from.y + 5 + ((to.y + to.height * 0.8 - from.y) * i) / 12);
  }
  await page.mouse.up();
  const got = await waitActions(page, 1);
  assert.deepEqual(await order(page), ['panel-keyspam', 'panel-tracker', 'panel-spammer', 'panel-profile', 'panel-ui']);
  assert.deepEqual(got, [['setPanelOrder', 'panel-keyspam,panel-tracker,panel-spammer,panel-profile,panel-ui']]);
});

test('the keyboard moves a panel too', async () => {
  const page = await openPage(browser);
  await clearCalls(page);
  await page.focus('#panel-ui .btn-move');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await order(page), ['panel-spammer', 'panel-keyspam', 'panel-ui', 'panel-tracker', 'panel-profile']);
  assert.deepEqual(await actions(page), [
    ['setPanelOrder', 'panel-spammer,panel-keyspam,panel-tracker,panel-ui,panel-profile'],
    ['setPanelOrder', 'panel-spammer,panel-keyspam,panel-ui,panel-tracker,panel-profile'],
  ]);
  assert.equal(await page.evaluate(() => document.activeElement.closest('.panel').id), 'panel-ui', 'focus stays on the moved panel');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp'); // already first: nothing to save
  assert.equal((await actions(page)).length, 4);
});

test('saved order and minimised panels are applied at start', async () => {
  const page = await openPage(browser, { data: { app: {
    panelOrder: ['panel-ui', 'panel-tracker'], minimizedPanels: ['panel-keyspam', 'panel-ui'] } } });
  assert.deepEqual(await order(page), ['panel-ui', 'panel-tracker', 'panel-spammer', 'panel-keyspam', 'panel-profile']);
  assert.equal(await page.isVisible('#panel-keyspam .panel-body'), false);
  assert.equal(await page.isVisible('#panel-ui .panel-body'), false);
  assert.equal(await page.isVisible('#panel-spammer .panel-body'), true);
  assert.equal(await page.getAttribute('#panel-ui .btn-min', 'aria-expanded'), 'false');
});

async function bg(page) {
  return page.evaluate(() => getComputedStyle(document.body).backgroundColor);
}

test('themes apply, persist through setTheme and fall back to the default', async () => {
  const page = await openPage(browser, { data: { theme: 'daylight' } });
  assert.equal(await page.evaluate(() => currentThemeKey), 'daylight');
  assert.equal(await page.inputValue('#theme-select'), 'daylight');
  const seen = new Set([await bg(page)]);
  for (const key of ['pulsewright', 'ember', 'high-contrast']) {
    await clearCalls(page);
    await page.selectOption('#theme-select', key);
    assert.deepEqual(await actions(page), [['setTheme', key]]);
    assert.equal(await page.getAttribute('html', 'data-theme'), key);
    seen.add(await bg(page));
  }
  assert.equal(seen.size, 4, 'every theme has its own background');
  assert.equal(await page.evaluate(() => applyTheme('no-such-theme')), 'pulsewright');
  assert.equal(await page.evaluate(() => currentThemeKey), 'pulsewright');
});

test('a detached panel window shows only its panel, in the theme it was given', async () => {
  const page = await openPage(browser, {
    names: PANEL_FUNCTIONS, injection: childInjection('ember', 'panel-keyspam'), width: 450, height: 400,
  });
  const shown = await page.evaluate(() => [...document.querySelectorAll('.panel')]
    .filter((p) => getComputedStyle(p).display !== 'none').map((p) => p.id));
  assert.deepEqual(shown, ['panel-keyspam']);
  assert.equal(await page.getAttribute('html', 'data-theme'), 'ember');
  assert.equal(await page.inputValue('#theme-select'), 'ember');
  assert.equal(await page.isVisible('#appbar'), false);
  assert.equal(await page.isVisible('#panel-keyspam .btn-detach'), false);
  for (const id of ['#holdKeySpam', '#ks-natural', '#ks-text-set']) {
    assert.equal(await page.isVisible('#panel-keyspam ' + id), true, 'the same controls as docked: ' + id);
  }
  assert.equal(await page.isVisible('#panel-keyspam .btn-dock'), true, 'a way back');
  const calls = await allCalls(page);
  const resize = calls.find(([n]) => n === 'resizeWindow');
  assert.ok(resize, 'the window is sized to the panel');
  const [w, h] = resize[1].split(',').map(Number);
  const box = await page.locator('#panel-keyspam').boundingBox();
  assert.equal(w, Math.max(320, Math.ceil(box.width)));
  assert.equal(h, Math.ceil(box.height));

  // Dragging the header moves the window; its buttons do not.
  await clearCalls(page);
  const head = await page.locator('#panel-keyspam .panel-header h2').boundingBox();
  await page.mouse.move(head.x + 5, head.y + 5);
  await page.mouse.down();
  await page.mouse.up();
  assert.deepEqual(await actions(page), [['beginWindowDrag', '']]);

  // The tool's commands still go out.
  await clearCalls(page);
  await page.fill('#ksms', '20');
  await page.dispatchEvent('#ksms', 'change');
  await page.click('#ks-start');
  assert.deepEqual(await waitActions(page, 2), [['updateKeySpam', '0,0,0,20,1,10'], ['startKeySpam', '']]);
  assert.deepEqual(page.errors, []);
});

// A panel window reads the live settings and state through its process: it shows what the main
// window holds, starts with those values (after the confirmation, sending nothing stale) and
// lists the key spammer's keys.
test('a detached panel shows and uses the live settings', async () => {
  const live = { sms: 0, rptMode: 0, rptTimes: 3, locMode: 1, fixedX: 40, fixedY: 50 };
  const page = await openPage(browser, {
    names: PANEL_FUNCTIONS, injection: childInjection('pulsewright', 'panel-spammer'), width: 450, height: 400,
    data: { settings: live, status: { keySpamTargets: ['Space', 'B'] } },
  });
  assert.equal(await page.inputValue('#sms'), '0');
  assert.equal(await page.isChecked('#rpt-times'), true);
  assert.equal(await page.inputValue('#rptTimes'), '3');
  assert.equal(await page.isChecked('#loc-fixed'), true);
  assert.equal(await page.textContent('#fixed-point'), '(40, 50)');
  for (const id of ['#auto-sequence', '#auto-natural']) {
    assert.equal(await page.isVisible('#panel-spammer ' + id), true, 'the same controls as docked: ' + id);
  }
  await clearCalls(page);
  // A fast start is asked by the program in the main window, whichever way it came: the
  // panel's Start only asks for the start.
  await page.click('#auto-start');
  assert.deepEqual(await waitActions(page, 1), [['startSpammer', '']]);
  assert.equal(await page.isVisible('#modal-backdrop'), false);

  const keys = await openPage(browser, {
    names: PANEL_FUNCTIONS, injection: childInjection('pulsewright', 'panel-keyspam'),
    data: { status: { keySpamTargets: ['Space', 'B'] } },
  });
  await keys.waitForFunction(() => document.querySelectorAll('#ks-targets kbd').length === 2);
  assert.deepEqual(await keys.locator('#ks-targets kbd').allInnerTexts(), ['Space', 'B']);
  await clearCalls(keys);
  await keys.click('#panel-keyspam .btn-dock');
  assert.deepEqual(await actions(keys), [['closeThisWindow', '']]);
  assert.deepEqual(page.errors, []);
});

// The macro recorder opens in a window of its own too: it records, plays and steers the playback
// through its process; importing and exporting (file dialogs of the main window) stay there.
test('the macro recorder detaches, and its window records, plays and sets its options', async () => {
  const main = await openPage(browser, { data: { detachResult: { ok: true } } });
  await clearCalls(main);
  await main.click('#panel-tracker .btn-detach');
  const detach = (await actions(main)).find(([n]) => n === 'detachPanel');
  assert.match(detach[1], /^panel-tracker,Macro recorder,panel-tracker,-?\d+,-?\d+,pulsewright$/);
  assert.equal(await main.isVisible('#panel-tracker'), false);

  const page = await openPage(browser, {
    names: PANEL_FUNCTIONS, injection: childInjection('pulsewright', 'panel-tracker'), width: 450, height: 400,
    data: { status: { count: 3 }, settings: { tspd: 2 } },
  });
  assert.equal(await page.inputValue('#tspd'), '2');
  for (const id of ['#rec-start', '#rec-continue', '#play-start', '#play-pause', '#play-repeat', '#macro-edit', '#hk-pause']) {
    assert.equal(await page.isVisible('#panel-tracker ' + id), true, 'the same controls as docked: ' + id);
  }
  for (const id of ['#macro-import', '#macro-export', '.btn-detach']) {
    assert.equal(await page.isVisible('#panel-tracker ' + id), false, 'left to the main window: ' + id);
  }
  assert.equal(await page.isVisible('#panel-tracker .btn-dock'), true, 'a way back');
  await clearCalls(page);
  await page.click('#rec-start');
  await page.click('#tloop');
  await page.click('#modal-ok');  // a loop is confirmed first, as in the main window
  await page.click('#play-start');
  assert.deepEqual((await waitActions(page, 3)).filter(([n]) => n !== 'setPlayRepeat'),
    [['recordStart', ''], ['setPlaybackOptions', '2,1,500'], ['playStart', '']]);
  assert.deepEqual(page.errors, []);
});

test('a panel window that cannot read the settings does not start with its defaults', async () => {
  const names = PANEL_FUNCTIONS.filter((n) => n !== 'getSettings');
  const page = await openPage(browser, { names, injection: childInjection('pulsewright', 'panel-spammer') });
  await page.waitForSelector('#toast:not(.hidden)');
  await clearCalls(page);
  // The Start in the panel's header: the one at the panel's foot is under the message.
  await page.click('#panel-spammer .panel-header [data-for="auto-start"]');
  await page.waitForTimeout(100);
  assert.deepEqual(await actions(page), []);
});

test('docking a panel back reads the settings its window changed', async () => {
  const page = await openPage(browser, { data: { detachResult: { ok: true } } });
  await page.click('#panel-spammer .btn-detach');
  await page.evaluate(() => Object.assign(window.__stub.settings, { sms: 0, rptMode: 0, rptTimes: 3 }));
  await setStatus(page, { restore: ['panel-spammer'] });
  await page.waitForFunction(() => document.getElementById('sms').value === '0');
  assert.equal(await page.inputValue('#rptTimes'), '3');
  assert.equal(await page.isChecked('#rpt-times'), true);
});

test('a panel whose window the desktop never showed stays in the main window, with a message', async () => {
  const page = await openPage(browser, { data: { detachResult: { ok: true } } });
  await page.click('#panel-spammer .btn-detach');
  assert.equal(await page.isVisible('#panel-spammer'), false);
  await page.evaluate(() => window.pwPanelNotShown('panel-spammer'));
  assert.equal(await page.isVisible('#panel-spammer'), true);
  assert.match(await page.textContent('#toast'), /Could not open Auto-clicker in its own window: the desktop did not show it/);
  // A name that is no detached panel changes nothing.
  await page.evaluate(() => window.pwPanelNotShown('panel-keyspam'));
  assert.equal(await page.isVisible('#panel-keyspam'), true);
  assert.deepEqual(page.errors, []);
});

test('an unknown theme key in a panel window falls back to the default', async () => {
  const page = await openPage(browser, { names: PANEL_FUNCTIONS, injection: childInjection('bogus', 'panel-spammer') });
  assert.equal(await page.getAttribute('html', 'data-theme'), 'pulsewright');
  assert.equal(await page.inputValue('#theme-select'), 'pulsewright');
});

test('the page starts hidden, so a panel window shows nothing until its script has run', async () => {
  const page = await openPage(browser, { names: PANEL_FUNCTIONS, waitVisible: false });
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).visibility), 'hidden');
});
