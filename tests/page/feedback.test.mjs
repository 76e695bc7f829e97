// What the page tells the user and asks first: waits for a key that can be cancelled, a hotkey
// another slot holds, the recording a new one replaced, why a button or hotkey did nothing,
// values that were corrected, profile names refused with the reason, an empty macro file, and
// calls that failed.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, setStatus, actions, clearCalls, waitActions } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const text = (page, sel) => page.textContent(sel).then((t) => t.trim());
const toastText = async (page) => {
  await page.waitForSelector('#toast:not(.hidden)');
  return text(page, '#toast');
};

test('a wait for a key has a Cancel beside it, and Escape ends it too', async () => {
  const page = await openPage(browser);
  for (const end of ['button', 'escape']) {
    await setStatus(page, { reassigning: 'auto' });
    const cancel = page.locator('#panel-spammer .cancel-capture');
    assert.equal(await cancel.isVisible(), true, end);
    assert.match(await page.getAttribute('.reassign[data-slot="auto"]', 'title'), /left and right cannot be hotkeys/);
    await clearCalls(page);
    if (end === 'button') await cancel.click();
    else await page.keyboard.press('Escape');
    assert.deepEqual(await waitActions(page, 1), [['cancelReassign', '']], end);
    await setStatus(page, {});
    assert.equal(await cancel.isVisible(), false, end);
  }
});

test('a key another slot holds is assigned only after the user agrees, naming that slot', async () => {
  const cases = [
    ['#conflict-swap', '1'],
    ['#conflict-keep', '0'],
    [null, '0'], // Escape
  ];
  const page = await openPage(browser);
  for (const [button, answer] of cases) {
    await setStatus(page, { conflict: { slot: 'rec', holder: 'auto', key: 'F6' } });
    await page.waitForSelector('#conflict-text');
    assert.equal(await text(page, '#conflict-text'),
      'F6 is already the auto-clicker hotkey. Swap the two? The record hotkey becomes F6 and the auto-clicker hotkey becomes F8.');
    await clearCalls(page);
    if (button) await page.click(button);
    else await page.keyboard.press('Escape');
    assert.deepEqual(await waitActions(page, 1), [['resolveHotkeyConflict', answer]]);
    await setStatus(page, {});
  }
  // Answered in another window: the question here goes away with it.
  await setStatus(page, { conflict: { slot: 'play', holder: 'rec', key: 'F8' } });
  await page.waitForSelector('#conflict-text');
  await setStatus(page, { conflict: null });
  await page.waitForSelector('#modal-backdrop', { state: 'hidden' });
});

test('the recording a new one replaced can be brought back', async () => {
  const page = await openPage(browser);
  await setStatus(page, { count: 4 });
  assert.equal(await page.isVisible('#rec-undo-record'), false);
  await setStatus(page, { canUndoRecord: true });
  await clearCalls(page);
  await page.click('#rec-undo-record');
  assert.deepEqual(await waitActions(page, 1), [['undoRecord', '']]);
  assert.match(await toastText(page), /earlier recording is back/);
});

test('why a button is off or a hotkey did nothing', async () => {
  const page = await openPage(browser);
  const reasons = [
    [{ count: 0 }, '#play-why', 'Nothing recorded yet: record with F8 or Record, or import a macro.'],
    [{ count: 3, state: 'Recording' }, '#play-why', 'Recording now: stop it first (F8).'],
    [{ state: 'Idle', keySpamTargets: [] }, '#ks-why', 'Start is off until there is a key to press: use Add key.'],
    [{ autoClicking: true }, '#auto-why', 'Clicking now: stop with F6 or Stop.'],
  ];
  for (const [patch, sel, why] of reasons) {
    await setStatus(page, patch);
    assert.equal(await text(page, sel), why, JSON.stringify(patch));
  }
  await setStatus(page, { count: 3, keySpamTargets: ['Space'], autoClicking: false });
  for (const sel of ['#play-why', '#ks-why', '#auto-why']) assert.equal(await page.isVisible(sel), false, sel);

  // The program counts the hotkey presses that found nothing to do; a rise is said at once.
  await setStatus(page, { nothingToPlay: 1 });
  assert.equal(await toastText(page), 'F7 did nothing: there is no recording to play in this profile. Record one with F8 first.');
  await setStatus(page, { noKeysToPress: 1 });
  assert.equal(await toastText(page), 'F9 did nothing: the key spammer has no keys. Add a key first.');
});

test('a start-up count of earlier refusals is not announced', async () => {
  const page = await openPage(browser, { data: { status: { nothingToPlay: 5, noKeysToPress: 2 } } });
  await setStatus(page, {});
  assert.equal(await page.isVisible('#toast'), false);
});

test('values outside their range are corrected and the page says so', async () => {
  const cases = [
    ['#sms', '-30', '0', 'Milliseconds: -30 is not a whole number from 0 to 9,999,999, so it was set to 0.'],
    ['#sm', '70000', '59999', 'Minutes: 70000 is not a whole number from 0 to 59,999, so it was set to 59999.'],
    ['#rptTimes', '0', '1', 'Number of clicks: 0 is not a whole number from 1 to 1,000,000,000, so it was set to 1.'],
    ['#tspd', '0', '0.05', 'Speed: 0 is not a number from 0.05 to 100, so it was set to 0.05.'],
  ];
  const page = await openPage(browser);
  for (const [sel, typed, kept, said] of cases) {
    await page.fill(sel, typed);
    await page.dispatchEvent(sel, 'change');
    assert.equal(await page.inputValue(sel), kept, sel);
    assert.equal(await toastText(page), said);
  }
  // The ranges are on the page before anything is typed.
  assert.match(await text(page, '#panel-spammer .range'), /milliseconds 0–9,999,999/);
  // A value only written differently is no correction.
  await page.evaluate(() => document.getElementById('toast').classList.add('hidden'));
  await page.fill('#sms', '007');
  await page.dispatchEvent('#sms', 'change');
  assert.equal(await page.inputValue('#sms'), '7');
  assert.equal(await page.isVisible('#toast'), false);
});

test('profile names: refused with the reason, renamed, and the default keeps its name', async () => {
  const profiles = { current: 1, names: ['Default Tracking Profile', 'Work'] };
  const page = await openPage(browser, { data: { profiles } });
  const refused = [
    ['Work', 'There is already a profile named “Work”.'],
    ['Say "hi"', 'A profile name cannot hold these characters: " [ ] \\'],
    ['a[1]', 'A profile name cannot hold these characters: " [ ] \\'],
    ['back\\slash', 'A profile name cannot hold these characters: " [ ] \\'],
    ['   ', 'Type a name first.'],
  ];
  for (const [name, why] of refused) {
    await clearCalls(page);
    await page.fill('#profile-name', name);
    await page.press('#profile-name', 'Enter');
    assert.equal(await text(page, '#profile-error'), why, name);
    assert.deepEqual(await actions(page), [], name);
  }
  assert.equal(await page.inputValue('#profile-name'), '   ', 'the typed name is left to correct');

  await clearCalls(page);
  await page.click('#profile-rename');
  await page.fill('#rename-input', 'Default Tracking Profile');
  await page.click('#rename-ok');
  assert.equal(await text(page, '#rename-error'), 'There is already a profile named “Default Tracking Profile”.');
  await page.fill('#rename-input', 'Games');
  await page.click('#rename-ok');
  assert.deepEqual(await waitActions(page, 1), [['renameProfile', 'Games']]);
  await page.waitForFunction(() => document.getElementById('profile-list').textContent.includes('Games'));

  await page.check('#profile-list input[value="0"]');
  await page.waitForFunction(() => document.getElementById('profile-rename').disabled);
  assert.equal(await page.getAttribute('#profile-rename', 'title'), 'The default profile keeps its name.');
});

test('a rename the program refuses says why', async () => {
  const page = await openPage(browser, {
    data: { profiles: { current: 1, names: ['Default Tracking Profile', 'Work'] },
      renameResult: { ok: false, error: 'Stop the recording before renaming the profile.' } },
  });
  await page.click('#profile-rename');
  await page.fill('#rename-input', 'Other');
  await page.click('#rename-ok');
  assert.equal(await toastText(page), 'Not renamed: Stop the recording before renaming the profile.');
});

test('a macro file with no events is offered as an empty recording', async () => {
  const page = await openPage(browser, {
    data: { status: { count: 12 }, importResult: { ok: true, path: '/home/u/empty.pwrmacro', name: 'Empty', events: 0,
      report: { level: 'none', matches: [] } } },
  });
  await setStatus(page, {});
  await page.click('#macro-import');
  await page.waitForSelector('#import-apply');
  assert.equal(await text(page, '#import-level'), 'Nothing to check: no events');
  assert.match(await text(page, '#modal-body'), /This file holds no events\. Importing it leaves the current profile with an empty recording \(its 12 events are replaced\)\./);
  assert.equal(await text(page, '#import-apply'), 'Replace with the empty recording');
  assert.equal(await page.isDisabled('#import-apply'), false);
  await clearCalls(page);
  await page.click('#import-apply');
  assert.deepEqual(await waitActions(page, 1), [['applyImportedMacro', '']]);
  assert.equal(await toastText(page), 'The current profile’s recording is now empty.');
});

test('a page call that fails shows its error', async () => {
  const page = await openPage(browser, { data: { status: { count: 2 } } });
  await page.evaluate(() => { window.exportMacro = () => Promise.reject(new Error('the dialog could not open')); });
  await page.click('#macro-export');
  assert.equal(await toastText(page), 'The program could not complete "exportMacro": the dialog could not open');
  // A poll that keeps failing is said once, not every quarter second.
  await page.evaluate(() => {
    window.__fails = 0;
    window.getTrackerStatus = () => { window.__fails++; return Promise.reject(new Error('bad answer')); };
    document.getElementById('toast').classList.add('hidden');
  });
  await page.waitForFunction(() => window.__fails >= 3);
  assert.equal(await toastText(page), 'The program could not complete "getTrackerStatus": bad answer');
  await page.evaluate(() => document.getElementById('toast').classList.add('hidden'));
  const before = await page.evaluate(() => window.__fails);
  await page.waitForFunction((n) => window.__fails >= n + 3, before);
  assert.equal(await page.isVisible('#toast'), false);
});
