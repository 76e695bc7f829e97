// The update notice with its progress, the macro import review, and warnings shown once.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, actions, clearCalls, waitActions, setStatus } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const text = (p, sel) => p.locator(sel).innerText();

test('update banner: versions, start, progress, installing, and an answer', async () => {
  const page = await openPage(browser);
  assert.equal(await page.isVisible('#update-banner'), false);
  // Exactly the scripts the program posts.
  await page.evaluate('if (window.onUpdateAvailable) window.onUpdateAvailable("1.2.0","1.0.1");');
  assert.match(await text(page, '#update-text'), /1\.2\.0.*1\.0\.1/);
  await clearCalls(page);
  await page.click('#update-start');
  assert.deepEqual(await waitActions(page, 1), [['startUpdate', '']]);
  assert.equal(await page.isDisabled('#update-start'), true, 'one update at a time');

  await page.evaluate('if (window.onUpdateProgress) onUpdateProgress(2621440,10485760);');
  assert.equal(await page.evaluate(() => document.getElementById('update-progress').value), 2621440);
  assert.equal(await page.evaluate(() => document.getElementById('update-progress').max), 10485760);
  assert.match(await text(page, '#update-progress-text'), /2\.5 MB of 10\.0 MB \(25%\)/);
  await page.evaluate('if (window.onUpdateProgress) onUpdateProgress(4096,0);');
  assert.equal(await page.evaluate(() => document.getElementById('update-progress').hasAttribute('value')), false,
    'an unknown total shows a running bar');
  assert.match(await text(page, '#update-progress-text'), /4 KB/);

  // A failure answers the call; the message is shown and a new try is possible.
  await page.evaluate(() => window.__answerUpdate('Update failed: the download was interrupted.'));
  await page.waitForFunction(() => /interrupted/.test(document.getElementById('update-text').textContent));
  assert.equal(await page.isEnabled('#update-start'), true);
  await clearCalls(page);
  await page.click('#update-start');
  assert.deepEqual(await waitActions(page, 1), [['startUpdate', '']]);
  await page.evaluate('if (window.onUpdateInstalling) onUpdateInstalling();');
  assert.match(await text(page, '#update-text'), /Installing/);
  assert.equal(await page.isVisible('#update-start'), false);
});

const dangerous = {
  ok: true, path: '/home/u/macros/notes.pwm', name: 'Notes', events: 42,
  report: { level: 'danger', matches: [
    { id: 'run-command', severity: 'DANGER', atSec: 1.25 },
    { id: 'copy-paste', severity: 'CAUTION', atSec: 3, title: 'Copies and pastes', description: 'Copies something and pastes it into another place.' },
  ] },
};

test('an import with a danger finding is applied only after the user confirms', async () => {
  const page = await openPage(browser, { data: { importResult: dangerous, applyResult: { ok: true, events: 42 } } });
  await clearCalls(page);
  await page.click('#macro-import');
  await page.waitForSelector('#import-findings');
  const items = await page.locator('#import-findings li').allInnerTexts();
  assert.equal(items.length, 2);
  assert.match(items[0], /DANGER[\s\S]*Opens Run and executes[\s\S]*Opens the Windows Run box/);
  assert.match(items[1], /CAUTION[\s\S]*Copies and pastes/);
  assert.equal(await page.getAttribute('#import-level', 'data-level'), 'danger');
  assert.match(await text(page, '#modal-body'), /Notes[\s\S]*42 events[\s\S]*notes\.pwm/);
  assert.equal(await page.isDisabled('#import-apply'), true);

  // Cancelling applies nothing, by button and by Escape.
  await page.click('#import-cancel');
  await page.click('#macro-import');
  await page.waitForSelector('#import-findings');
  await page.keyboard.press('Escape');
  await page.waitForTimeout(100);
  assert.deepEqual(await actions(page), [['importMacro', ''], ['importMacro', '']]);

  await page.click('#macro-import');
  await page.waitForSelector('#import-ack');
  await page.check('#import-ack');
  await page.click('#import-apply');
  const got = await waitActions(page, 4);
  assert.deepEqual(got.slice(2), [['importMacro', ''], ['applyImportedMacro', '']]);
  await page.waitForFunction(() => /Imported 42 events/.test(document.getElementById('toast').textContent));
});

test('the import review names keys as Linux desktops label them', async () => {
  // The program's report carries ids only; the page supplies the words.
  const cases = [
    ['system-keys', 'CAUTION', /Uses Super key shortcuts/, /Super key/],
    ['start-launch', 'DANGER', /Searches and launches/, /Super key alone[\s\S]*GNOME[\s\S]*KDE/],
    ['run-command', 'DANGER', /Opens Run and executes/, /Super\+R/],
    ['screenshot-paste', 'DANGER', /Screenshots and pastes/, /Super\+Shift\+S/],
    ['permanent-delete', 'DANGER', /Permanently deletes/, /Trash/],
    ['task-manager', 'CAUTION', /log-out dialog/, /Ctrl\+Alt\+Delete[\s\S]*GNOME/],
    ['terminal-command', 'DANGER', /Runs a command in a terminal/, /Ctrl\+Alt\+T[\s\S]*Super\+Enter/],
    ['launcher-command', 'DANGER', /Runs a command from a launcher/, /Alt\+F2/],
    ['terminal-paste', 'DANGER', /Pastes into a terminal/, /Ctrl\+Shift\+V[\s\S]*Shift\+Insert/],
    ['end-session', 'DANGER', /Ends the session/, /Ctrl\+Alt\+Backspace/],
    ['log-out', 'DANGER', /Confirms logging out/, /Super\+Shift\+E/],
    ['console-switch', 'CAUTION', /text console/, /Ctrl\+Alt[\s\S]*F1 to F12/],
    ['shortcut-command', 'DANGER', /shortcut, types and submits/, /Super key alone[\s\S]*Ctrl\+M or Ctrl\+J/],
    ['starts-key-spammer', 'CAUTION', /Starts the key spammer/, /current key spammer settings/],
  ];
  const importResult = {
    ok: true, path: '/m.pwm', name: 'M', events: 9,
    report: { level: 'danger', matches: cases.map(([id, severity], i) => ({ id, severity, atSec: i })) },
  };
  const page = await openPage(browser, { data: { importResult } });
  await page.click('#macro-import');
  await page.waitForSelector('#import-findings');
  const items = await page.locator('#import-findings li').allInnerTexts();
  assert.equal(items.length, cases.length);
  cases.forEach(([id, severity, title, description], i) => {
    assert.match(items[i], new RegExp('^' + severity), id);
    assert.match(items[i], title, id);
    assert.match(items[i], description, id);
    assert.doesNotMatch(items[i], /\bWin\+|Windows key|Windows shortcuts/, id);
  });
});

test('the import review says plainly which of the user\'s tools the macro starts', async () => {
  const cases = [
    [['starts-key-spammer'], /starts the key spammer with your current settings/],
    [['starts-auto-clicker', 'starts-key-spammer'], /starts the auto-clicker and the key spammer with your current settings/],
    [['type-and-send'], null],
  ];
  for (const [ids, said] of cases) {
    const importResult = {
      ok: true, path: '/m.pwm', name: 'M', events: 4,
      report: { level: 'caution', matches: ids.map((id, i) => ({ id, severity: 'CAUTION', atSec: i })) },
    };
    const page = await openPage(browser, { data: { importResult } });
    await page.click('#macro-import');
    await page.waitForSelector('#import-findings');
    if (said) assert.match(await text(page, '#import-tools'), said, ids.join());
    else assert.equal(await page.locator('#import-tools').count(), 0);
    await page.keyboard.press('Escape');
  }
});

test('import answers: a clean file, a refused apply, a cancelled dialog, an unreadable file', async () => {
  const cases = [
    [{ ok: true, path: '/m.pwm', name: 'M', events: 3, report: { level: 'none', matches: [] } }, { ok: true, events: 3 }, /Imported 3 events/],
    [{ ok: true, path: '/m.pwm', name: 'M', events: 3, report: { level: 'none', matches: [] } }, { ok: false }, /not applied/],
    [{ ok: false, cancelled: true }, null, null],
    [{ ok: false, error: "Couldn't open that macro file." }, null, /Import failed: Couldn't open/],
  ];
  for (const [importResult, applyResult, toast] of cases) {
    const page = await openPage(browser, { data: { importResult, applyResult } });
    await clearCalls(page);
    await page.click('#macro-import');
    if (applyResult) {
      assert.equal(await page.getAttribute('#import-level', 'data-level'), 'none');
      await page.click('#import-apply');
    }
    await page.waitForTimeout(50);
    assert.deepEqual((await actions(page)).map(([n]) => n), applyResult ? ['importMacro', 'applyImportedMacro'] : ['importMacro']);
    if (toast) await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('toast').textContent), toast.source);
    else assert.equal(await page.isVisible('#modal-backdrop'), false);
  }
});

test('the import review says which lines of the file were left out, as the command line does', async () => {
  const clean = { ok: true, path: '/m.pwm', name: 'M', events: 2, report: { level: 'none', matches: [] } };
  const unreadText = '3 lines could not be read (the first is line 4) and were left out.';
  for (const [importResult, shown] of [
    [{ ...clean, unreadLines: 3, firstUnreadLine: 4, unreadText }, unreadText],
    [clean, null],
  ]) {
    const page = await openPage(browser, { data: { importResult } });
    await page.click('#macro-import');
    await page.waitForSelector('#import-level');
    if (shown) assert.equal(await text(page, '#import-unread'), shown);
    else assert.equal(await page.locator('#import-unread').count(), 0);
  }
});

test('Documentation says why nothing opened, and where the guide is', async () => {
  const message = 'No browser could be started to show the guide. The guide is installed at /usr/share/doc/pulsewright/user-guide.html.';
  for (const [openLinkResult, shown] of [
    [{ ok: false, message }, message],
    [{ ok: true, opened: 'file:///usr/share/doc/pulsewright/user-guide.html' }, null],
  ]) {
    const page = await openPage(browser, { data: { openLinkResult } });
    await clearCalls(page);
    await page.click('#link-docs');
    assert.deepEqual(await waitActions(page, 1), [['openLink', 'docs']]);
    if (shown) {
      await page.waitForFunction((t) => document.getElementById('toast').textContent.includes(t), shown);
    } else {
      await page.waitForTimeout(50);
      assert.doesNotMatch(await text(page, '#toast'), /guide/);
    }
  }
});

test('an import over a recording can be undone, and the undo says so', async () => {
  const importResult = { ok: true, path: '/m.pwm', name: 'M', events: 3, report: { level: 'none', matches: [] } };
  const page = await openPage(browser, { data: { importResult, applyResult: { ok: true, events: 3 } } });
  await setStatus(page, { count: 14 });
  await page.click('#macro-import');
  await page.click('#import-apply');
  await page.waitForFunction(() => /Imported 3 events/.test(document.getElementById('toast').textContent));
  await setStatus(page, { count: 3, canUndoRecord: true });
  assert.equal(await page.textContent('#rec-undo-record'), 'Undo import');
  await clearCalls(page);
  await page.click('#rec-undo-record');
  assert.deepEqual(await waitActions(page, 1), [['undoRecord', '']]);
  await page.waitForFunction(() => /earlier recording is back.*imported one/.test(document.getElementById('toast').textContent));
  // A new recording names itself again.
  await page.click('#rec-start');
  assert.equal(await page.textContent('#rec-undo-record'), 'Undo new recording');
});

test('export answers are shown', async () => {
  for (const [exportResult, shown] of [
    [{ ok: true, path: '/home/u/a.pwm' }, /Saved the macro to \/home\/u\/a\.pwm/],
    [{ ok: false, error: 'disk full' }, /Export failed: disk full/],
  ]) {
    const page = await openPage(browser, { data: { exportResult, status: { count: 2 } } });
    await page.click('#macro-export');
    await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('toast').textContent), shown.source);
  }
});

test('a fast start the program held back is asked on the page and remembered for the profile', async () => {
  const page = await openPage(browser); // the default interval is 5 ms
  await clearCalls(page);
  // The page's Start asks the program, which decides for every way a tool starts.
  await page.click('#auto-start');
  assert.deepEqual(await waitActions(page, 1), [['startSpammer', '']]);
  assert.equal(await page.isVisible('#modal-backdrop'), false);

  const id = 'fast-click:Default Tracking Profile';
  await clearCalls(page);
  await page.evaluate((id) => window.onFastStartAsk('auto', 5, id), id);
  await page.waitForSelector('#modal-ok');
  assert.match(await text(page, '#modal-body'), /5 ms/);
  assert.match(await text(page, '#modal-body'), /F6/);
  await page.keyboard.press('Escape');
  await page.waitForTimeout(50);
  assert.deepEqual(await actions(page), [], 'cancelled: nothing started, nothing remembered');

  await page.evaluate((id) => window.onFastStartAsk('auto', 5, id), id);
  await page.click('#modal-ok');
  assert.deepEqual(await waitActions(page, 2), [['markWarningSeen', id], ['startSpammer', '']]);

  // The key spammer's question names its own hotkey and starts the key spammer; looping a
  // macro still warns once on the page.
  await clearCalls(page);
  await page.evaluate(() => window.onFastStartAsk('keyspam', 2, 'fast-keys:Default Tracking Profile'));
  assert.match(await text(page, '#modal-body'), /2 ms.*F9/);
  await page.click('#modal-ok');
  assert.deepEqual(await waitActions(page, 2),
    [['markWarningSeen', 'fast-keys:Default Tracking Profile'], ['startKeySpam', '']]);
  await clearCalls(page);
  await page.click('#tloop');
  await page.click('#modal-ok');
  assert.deepEqual(await waitActions(page, 2), [['markWarningSeen', 'macro-loop'], ['setPlaybackOptions', '1,1,500']]);
  assert.equal(await page.isChecked('#tloop'), true);
});

test('a warning already seen, or warnings turned off, starts at once', async () => {
  for (const app of [{ seenWarnings: ['fast-click'] }, { showWarnings: false }]) {
    const page = await openPage(browser, { data: { app } });
    await clearCalls(page);
    await page.click('#auto-start');
    assert.deepEqual(await waitActions(page, 1), [['startSpammer', '']]);
    assert.equal(await page.isVisible('#modal-backdrop'), false);
  }
});

// A call whose answer cannot be read (the host's wrapper rejects it) is reported on the page,
// whether the page made it on its own or for a click.
test('a failed call shows an error instead of being dropped', async () => {
  const cases = [
    { name: 'getProfiles', act: async () => {} },
    { name: 'importMacro', act: async (page) => page.click('#macro-import') },
  ];
  for (const c of cases) {
    const page = await openPage(browser, { data: { fail: [c.name] } });
    await c.act(page);
    await page.waitForSelector('#toast.error:not(.hidden)');
    assert.match(await text(page, '#toast'), new RegExp(`"${c.name}".*JSON Parse error`), c.name);
    assert.deepEqual(page.errors, [], c.name);
  }
});
