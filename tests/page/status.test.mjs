// The view follows the polled status and the settings read at start.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, setStatus, actions, allCalls, clearCalls, MAIN_FUNCTIONS } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const text = (p, sel) => p.locator(sel).innerText();

test('the view follows a changing status', async () => {
  const page = await openPage(browser);
  assert.equal(await text(page, '#tr-state'), 'Idle');
  assert.equal(await text(page, '#hk-auto'), 'F6');
  assert.match(await text(page, '#lock-indicator'), /unlocked.*F10/);
  assert.equal(await page.isDisabled('#play-start'), true, 'nothing to play yet');
  assert.equal(await page.isDisabled('#rec-undo'), true);

  const steps = [
    [{ state: 'Recording', count: 12 }, async () => {
      assert.equal(await text(page, '#tr-state'), 'Recording');
      assert.equal(await text(page, '#tr-count'), '12');
      assert.equal(await page.isDisabled('#rec-start'), true);
      assert.equal(await page.isEnabled('#rec-stop'), true);
      assert.equal(await page.isDisabled('#macro-import'), true);
      assert.equal(await page.isDisabled('#profile-delete'), true, 'profiles stay put while recording');
    }],
    [{ state: 'Idle', canUndoContinue: true }, async () => {
      assert.equal(await page.isEnabled('#rec-undo'), true);
      assert.equal(await page.isEnabled('#play-start'), true);
    }],
    [{ state: 'Playing', canUndoContinue: false }, async () => {
      assert.equal(await text(page, '#tr-state'), 'Playing');
      assert.equal(await page.isEnabled('#play-stop'), true);
      assert.equal(await page.isDisabled('#rec-start'), true);
    }],
    [{ state: 'Idle', autoClicking: true, keySpamming: true }, async () => {
      assert.equal(await page.isVisible('#auto-running'), true);
      assert.equal(await page.isVisible('#ks-running'), true);
      assert.equal(await page.isDisabled('#auto-start'), true);
      assert.equal(await page.isDisabled('#ks-start'), true);
    }],
    [{ autoClicking: false, keySpamming: false, hkAuto: 'Q', hkRec: 'Middle Mouse', hkUnlock: 'Pause' }, async () => {
      assert.equal(await page.isVisible('#auto-running'), false);
      assert.equal(await text(page, '#hk-auto'), 'Q');
      assert.equal(await text(page, '#hk-rec'), 'Middle Mouse');
      assert.match(await text(page, '#lock-indicator'), /Pause/);
    }],
    [{ unlocked: false }, async () => {
      assert.equal(await page.getAttribute('#lock-indicator', 'data-state'), 'locked');
      assert.match(await text(page, '#lock-indicator'), /locked/i);
    }],
    [{ lockOn: false }, async () => {
      assert.equal(await page.getAttribute('#lock-indicator', 'data-state'), 'always');
    }],
    [{ reassigning: 'auto' }, async () => {
      assert.equal(await text(page, '.reassign[data-slot="auto"]'), 'Press a key...');
      assert.equal(await text(page, '.reassign[data-slot="rec"]'), 'Change');
    }],
    [{ reassigning: '', keySpamTargets: ['A', 'Ctrl', 'V'], keySpamChord: true }, async () => {
      assert.equal(await text(page, '.reassign[data-slot="auto"]'), 'Change');
      assert.deepEqual(await page.locator('#ks-targets kbd').allInnerTexts(), ['A', 'Ctrl', 'V']);
      assert.equal(await page.isChecked('#ks-chord'), true);
      assert.equal(await page.isDisabled('#ks-add'), true, 'three keys is the cap');
    }],
    [{ keySpamTargets: [] }, async () => {
      assert.equal(await page.isDisabled('#ks-start'), true, 'nothing to press');
      assert.equal(await page.isEnabled('#ks-add'), true);
    }],
    [{ panelHover: true }, async () => { assert.equal(await page.isVisible('#hover-drop'), true); }],
    [{ panelHover: false, hotkeyConflicts: [119, 117] }, async () => {
      assert.equal(await page.isVisible('#hover-drop'), false);
      assert.match(await text(page, '#conflict-banner'), /F8, F6/);
    }],
    [{ hotkeyConflicts: [] }, async () => { assert.equal(await page.isVisible('#conflict-banner'), false); }],
  ];
  for (const [patch, check] of steps) {
    await setStatus(page, patch);
    await check();
  }
  assert.deepEqual(page.errors, []);
});

test('the live counts follow the running tools and keep the last run after a stop', async () => {
  const page = await openPage(browser);
  await setStatus(page, {});
  assert.equal(await text(page, '#auto-count'), '', 'nothing has run yet');
  assert.equal(await text(page, '#ks-count'), '');
  const steps = [
    [{ autoClicking: true, autoClickCount: 0 }, '0 clicks', ''],
    [{ autoClickCount: 1 }, '1 click', ''],
    [{ autoClickCount: 250, keySpamming: true, keySpamCount: 1 }, '250 clicks', '1 press'],
    [{ keySpamCount: 42 }, '250 clicks', '42 presses'],
    // The stop as the engine reports it: first the final figure, then 0 once the thread is idle.
    [{ autoClicking: false, autoClickCount: 251 }, '251 clicks', '42 presses'],
    [{ autoClickCount: 0, keySpamming: false, keySpamCount: 0 }, '251 clicks', '42 presses'],
    [{ autoClicking: true, autoClickCount: 3 }, '3 clicks', '42 presses'],
    // A short run whose last clicks and stop fall between two reads: the final count of the run
    // is the one the program kept, not the last live figure the page saw.
    [{ autoClicking: true, autoClickCount: 2 }, '2 clicks', '42 presses'],
    [{ autoClicking: false, autoClickCount: 0, autoClickLast: 3 }, '3 clicks', '42 presses'],
    [{ keySpamming: true, keySpamCount: 202 }, '3 clicks', '202 presses'],
    [{ keySpamming: false, keySpamCount: 0, keySpamLast: 231 }, '3 clicks', '231 presses'],
  ];
  for (const [patch, clicks, presses] of steps) {
    await setStatus(page, patch);
    assert.equal(await text(page, '#auto-count'), clicks, JSON.stringify(patch));
    assert.equal(await text(page, '#ks-count'), presses, JSON.stringify(patch));
  }
  assert.deepEqual(page.errors, []);
});

test('the lock indicator says when hotkeys are off altogether', async () => {
  const page = await openPage(browser, { data: { app: { hotkeysEnabled: false } } });
  await setStatus(page, {});
  assert.equal(await page.getAttribute('#lock-indicator', 'data-state'), 'off');
  assert.equal(await page.isChecked('#set-hotkeysEnabled'), false);
  await page.check('#set-hotkeysEnabled');
  await setStatus(page, {});
  assert.equal(await page.getAttribute('#lock-indicator', 'data-state'), 'unlocked');
});

test('the page says which features the desktop does not offer', async () => {
  const cases = [
    { desktop: { desktop: 'x11', missing: [], notice: '' }, shown: false },
    { desktop: undefined, shown: false },  // a program without the function
    { desktop: { desktop: 'wayland', missing: ['Hotkeys also reach the focused program', 'No placing'], notice: '' },
      shown: true, items: ['Hotkeys also reach the focused program', 'No placing'], notice: '' },
    { desktop: { desktop: 'x11', missing: [], notice: 'Only XWayland programs are reached.' },
      shown: true, items: [], notice: 'Only XWayland programs are reached.' },
  ];
  for (const c of cases) {
    const names = c.desktop === undefined ? MAIN_FUNCTIONS.filter((n) => n !== 'getDesktopInfo') : MAIN_FUNCTIONS;
    const page = await openPage(browser, { data: { desktop: c.desktop }, names });
    await page.waitForTimeout(50);
    assert.equal(await page.isVisible('#desktop-banner'), c.shown, JSON.stringify(c.desktop));
    if (!c.shown) continue;
    assert.deepEqual(await page.locator('#desktop-missing li').allInnerTexts(), c.items);
    assert.equal(await page.isVisible('#desktop-missing-intro'), c.items.length > 0);
    assert.equal(await page.isVisible('#desktop-notice'), !!c.notice);
    if (c.notice) assert.equal(await text(page, '#desktop-notice'), c.notice);
  }
});

test('the banner follows the desktop when the program says it changed', async () => {
  const noTray = 'There is no tray icon: this desktop shows no status notifier tray';
  const page = await openPage(browser, { data: { desktop: { desktop: 'x11', missing: [noTray], notice: '' } } });
  await page.waitForTimeout(50);
  assert.deepEqual(await page.locator('#desktop-missing li').allInnerTexts(), [noTray]);
  const steps = [
    [{ desktop: 'x11', missing: [], notice: '' }, false, []],  // a tray host took the icon
    [{ desktop: 'x11', missing: [noTray], notice: '' }, true, [noTray]],  // and went away
  ];
  for (const [desktop, shown, items] of steps) {
    await page.evaluate((d) => { window.__stub.desktop = d; window.onDesktopChanged(); }, desktop);
    await page.waitForTimeout(50);
    assert.equal(await page.isVisible('#desktop-banner'), shown, JSON.stringify(desktop));
    assert.deepEqual(await page.locator('#desktop-missing li').allInnerTexts(), items);
  }
});

test('a detached panel comes back when the status lists it in "restore"', async () => {
  const page = await openPage(browser);
  await page.click('#panel-spammer .btn-detach');
  assert.equal(await page.isVisible('#panel-spammer'), false);
  await setStatus(page, { restore: ['panel-keyspam'] });
  assert.equal(await page.isVisible('#panel-spammer'), false, 'another name leaves it detached');
  await setStatus(page, { restore: ['panel-spammer'] });
  assert.equal(await page.isVisible('#panel-spammer'), true);
});

test('a failed detach keeps the panel in the main window', async () => {
  const page = await openPage(browser, { data: { detachResult: { ok: false } } });
  await page.click('#panel-keyspam .btn-detach');
  await page.waitForFunction(() => !document.getElementById('panel-keyspam').classList.contains('is-detached'));
});

test('the controls show the settings read at start', async () => {
  const settings = { sh: 1, sm: 2, ss: 3, sms: 40, sbtn: 2, stype: 1, rptMode: 0, rptTimes: 7, locMode: 1,
    fixedX: 640, fixedY: 480, tmv: false, trel: true, tspd: 0.25, tloop: true, tloopMs: 900,
    ksh: 0, ksm: 1, kss: 0, ksms: 0, ksRptMode: 0, ksRptTimes: 3, holdAuto: true, holdKeySpam: false };
  const page = await openPage(browser, { data: { settings } });
  const values = await page.evaluate(() => ['sh', 'sm', 'ss', 'sms', 'sbtn', 'stype', 'rptTimes', 'tspd', 'tloopMs', 'ksm', 'ksRptTimes']
    .map((id) => document.getElementById(id).value));
  assert.deepEqual(values, ['1', '2', '3', '40', '2', '1', '7', '0.25', '900', '1', '3']);
  for (const [sel, on] of [['#rpt-times', true], ['#loc-fixed', true], ['#tmv', false], ['#trel', true], ['#tloop', true],
    ['#ksrpt-times', true], ['#holdAuto', true], ['#holdKeySpam', false]]) {
    assert.equal(await page.isChecked(sel), on, sel);
  }
  assert.equal(await text(page, '#fixed-point'), '(640, 480)');
});

// The hint shows exactly while the program waits for the click; its Cancel and the page's
// deadline end the program's wait too, and the point shown is always the one stored.
test('picking a point: the point taken, a cancel, and a pick started elsewhere', async () => {
  const page = await openPage(browser);
  await clearCalls(page);
  await page.click('#pick-point');
  assert.equal(await page.isVisible('#pick-hint'), true);
  assert.equal(await page.isVisible('#pick-cancel'), true);
  await page.evaluate(() => Object.assign(window.__stub.settings, { locMode: 1, fixedX: 300, fixedY: 200 }));
  await setStatus(page, { picking: false });
  await page.waitForFunction(() => document.getElementById('fixed-point').textContent === '(300, 200)');
  assert.equal(await page.isChecked('#loc-fixed'), true);
  await page.waitForSelector('#pick-hint', { state: 'hidden' });

  await page.click('#pick-point');
  await page.click('#pick-cancel');
  assert.equal(await page.isVisible('#pick-hint'), false);
  assert.deepEqual(await actions(page), [['pickLocation', ''], ['pickLocation', ''], ['cancelPickLocation', '']]);

  // A detached panel's pick: this window shows the wait and then the new point.
  await setStatus(page, { picking: true });
  await page.waitForSelector('#pick-hint', { state: 'visible' });
  await page.evaluate(() => Object.assign(window.__stub.settings, { fixedX: 5, fixedY: 6 }));
  await setStatus(page, { picking: false });
  await page.waitForFunction(() => document.getElementById('fixed-point').textContent === '(5, 6)');
  assert.deepEqual(page.errors, []);
});

test('picking a point: one deadline ends the hint and the program\'s wait together', async () => {
  const own = await launch();
  try {
    const page = await openPage(own, { clock: true });
    await clearCalls(page);
    await page.click('#pick-point');
    await page.clock.runFor(29000);
    assert.equal(await page.isVisible('#pick-hint'), true, 'still waiting');
    await page.clock.runFor(2000);
    assert.equal(await page.isVisible('#pick-hint'), false);
    assert.deepEqual(await actions(page), [['pickLocation', ''], ['cancelPickLocation', '']]);
  } finally {
    await own.close();
  }
});

test('profiles: the list, the cap and the default profile', async () => {
  const page = await openPage(browser, { data: { profiles: { current: 1, names: ['Default Tracking Profile', 'Work', 'Game'] } } });
  assert.deepEqual(await page.locator('#profile-list label').allInnerTexts(), ['Default Tracking Profile', 'Work', 'Game']);
  assert.equal(await page.isChecked('#profile-list input[value="1"]'), true);
  assert.equal(await page.isDisabled('#profile-add'), true, 'three profiles is the cap');
  assert.equal(await text(page, '#profile-delete'), 'Delete profile');
  await clearCalls(page);
  await page.check('#profile-list input[value="0"]');
  await page.waitForFunction(() => document.getElementById('profile-delete').textContent === 'Reset profile');
  assert.deepEqual((await actions(page))[0], ['switchProfile', '0']);
});

test('an idle page asks for nothing; a nudge, the user or a running tool brings it back', async () => {
  const page = await openPage(browser);
  const reads = () => page.evaluate(() => window.__calls.filter((c) => c.name === 'getTrackerStatus').length);
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  await wait(1500);  // the status has stayed the same by now
  await clearCalls(page);
  await wait(3000);
  assert.deepEqual(await allCalls(page), [], 'an idle page asked for something');

  // A click of the user's brings a read at once, and the quiet afterwards again nothing.
  await page.evaluate(() => document.body.dispatchEvent(new MouseEvent('click', { bubbles: true })));
  await wait(150);
  assert.ok(await reads() >= 1, 'a click on a quiet page was not answered');
  await wait(1000);
  await clearCalls(page);
  await wait(1500);
  assert.equal(await reads(), 0, 'the page went on asking after the click');

  // The program's nudge is answered at once.
  await clearCalls(page);
  await page.evaluate(() => { window.__stub.status.autoClicking = true; window.onStatusChanged(); });
  await wait(150);
  assert.equal(await reads(), 1, 'the nudge was not answered at once');
  assert.equal(await page.isVisible('#auto-running'), true);
  // While a tool runs the page keeps asking quickly.
  await clearCalls(page);
  await wait(1000);
  assert.ok(await reads() >= 3, 'a running tool is polled slowly');
});

test('a status or settings read that brings nothing new changes nothing on the page', async () => {
  const page = await openPage(browser, { data: { settings: { fixedX: 7, fixedY: 9, locMode: 1, rptMode: 0, tloop: true } } });
  await setStatus(page, { count: 4, keySpamTargets: ['A'] });
  assert.equal(await text(page, '#fixed-point'), '(7, 9)');
  await new Promise((r) => setTimeout(r, 2200));  // the settings are read back again from now on
  await page.evaluate(() => {
    window.__mutations = [];
    new MutationObserver((list) => {
      for (const m of list) {
        const el = m.target.nodeType === 1 ? m.target : m.target.parentNode;
        window.__mutations.push(`${m.type} ${el.id || el.className}${m.attributeName ? ' @' + m.attributeName : ''}`);
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await clearCalls(page);
  await setStatus(page, {});
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'getSettings'));
  await setStatus(page, {});
  const changes = () => page.evaluate(() => new Promise((r) => setTimeout(() => r(window.__mutations.splice(0)), 50)));
  assert.deepEqual(await changes(), []);
  // The observer does see a real change, and only that one.
  // The new figure goes into the text already shown.
  await setStatus(page, { count: 5 });
  assert.deepEqual(await changes(), ['characterData tr-count']);
});
