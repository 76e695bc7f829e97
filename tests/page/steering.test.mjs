// Steering a playback and the natural timing of the tools: the controls call their own
// functions with the argument text the program parses, and the page shows what it is told.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, actions, clearCalls, waitActions, MAIN_FUNCTIONS } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function fill(page, sel, value) {
  await page.fill(sel, String(value));
  await page.dispatchEvent(sel, 'change');
}
// The program tells the page when the playback's state changed (the page asks only while one
// runs); the next read carries the patch.
async function setPlayback(page, patch) {
  await page.evaluate((p) => new Promise((r) => {
    const n = window.__calls.length;
    Object.assign(window.__stub.playback, p);
    window.onStatusChanged();
    const t = setInterval(() => {
      if (window.__calls.slice(n).some((c) => c.name === 'getPlayback')) { clearInterval(t); setTimeout(r, 20); }
    }, 10);
  }), patch);
}
const text = (page, sel) => page.textContent(sel).then((t) => t.trim());

test('timing controls send all seven values, clamped, the seed as digits', async () => {
  const page = await openPage(browser);
  await clearCalls(page);
  const cases = [
    ['vary the clicks', (p) => fill(p, '#auto-jitter', 15), '15,0,0,0,0,0,0'],
    ['vary the keys', (p) => fill(p, '#ks-jitter', 4), '15,4,0,0,0,0,0'],
    ['scatter', (p) => fill(p, '#auto-radius', 30), '15,4,30,0,0,0,0'],
    ['hold', (p) => fill(p, '#auto-hold', 45), '15,4,30,45,0,0,0'],
    ['hold is capped at a minute', (p) => fill(p, '#auto-hold', 999999), '15,4,30,60000,0,0,0'],
    ['stop the clicker after 1.5 s', (p) => fill(p, '#auto-stop-after', 1.5), '15,4,30,60000,1500,0,0'],
    ['stop the key spammer after 2 min', (p) => fill(p, '#ks-stop-after', 120), '15,4,30,60000,1500,120000,0'],
    ['a negative variation becomes 0', (p) => fill(p, '#auto-jitter', -5), '0,4,30,60000,1500,120000,0'],
    ['a seed beyond 2^53 travels exactly', (p) => fill(p, '#timing-seed', '18446744073709551615'), '0,4,30,60000,1500,120000,18446744073709551615'],
    ['a seed that is not digits becomes 0', (p) => fill(p, '#timing-seed', '12ab'), '0,4,30,60000,1500,120000,0'],
  ];
  for (const [what, act, arg] of cases) {
    await clearCalls(page);
    await act(page);
    assert.deepEqual(await waitActions(page, 1), [['setTiming', arg]], what);
  }
  assert.deepEqual(page.errors, []);
});

test('timing controls show what the program holds', async () => {
  const page = await openPage(browser, { data: { timing: { autoJitterMs: 7, keySpamJitterMs: 3, offsetRadius: 12, holdMs: 25,
    autoStopAfterMs: 90000, keySpamStopAfterMs: 2500, seed: '9007199254740993' } } });
  await page.waitForFunction(() => document.getElementById('auto-jitter').value === '7');
  const values = await page.evaluate(() => ['auto-jitter', 'ks-jitter', 'auto-radius', 'auto-hold', 'auto-stop-after',
    'ks-stop-after', 'timing-seed'].map((id) => document.getElementById(id).value));
  assert.deepEqual(values, ['7', '3', '12', '25', '90', '2.5', '9007199254740993']);
});

test('repeat count and pause send their own functions', async () => {
  const page = await openPage(browser);
  await clearCalls(page);
  await fill(page, '#play-repeat', 5);
  assert.deepEqual(await waitActions(page, 1), [['setPlayRepeat', '5']]);
  await clearCalls(page);
  await fill(page, '#play-repeat', 0);
  assert.deepEqual(await waitActions(page, 1), [['setPlayRepeat', '1']], 'fewer than one pass is one');
  assert.equal(await page.isDisabled('#play-pause'), true, 'nothing plays: nothing to pause');
  await setPlayback(page, { playing: true });
  await clearCalls(page);
  await page.click('#play-pause');
  assert.deepEqual(await waitActions(page, 1), [['pausePlayback', '']]);
  await page.click('.reassign[data-slot="pause"]');
  assert.deepEqual((await waitActions(page, 2))[1], ['reassignKey', 'pause']);
});

test('progress, pause state, loop and the pause hotkey are shown', async () => {
  const page = await openPage(browser);
  const cases = [
    [{ playing: false }, '', 'Pause', true],
    [{ playing: true, event: 3, events: 120, elapsedMs: 1250, totalMs: 65000, pass: 2, repeat: 4 },
      'Event 3 of 120 \u00b7 0:01.2 of 1:05.0 \u00b7 pass 2 of 4', 'Pause', false],
    [{ paused: true }, 'Paused at event 3 of 120 \u00b7 0:01.2 of 1:05.0 \u00b7 pass 2 of 4', 'Resume', false],
    [{ paused: false, loop: true, pass: 7, totalMs: 3723400 }, 'Event 3 of 120 \u00b7 0:01.2 of 1:02:03.4 \u00b7 pass 7 (loop)', 'Pause', false],
  ];
  for (const [patch, progress, button, disabled] of cases) {
    await setPlayback(page, patch);
    assert.equal(await text(page, '#play-progress'), progress, JSON.stringify(patch));
    assert.equal(await text(page, '#play-pause'), button);
    assert.equal(await page.isDisabled('#play-pause'), disabled);
  }
  assert.equal(await page.isDisabled('#play-repeat'), true, 'a loop has no count');
  assert.equal(await text(page, '#hk-pause'), 'none');
  await setPlayback(page, { hkPause: 'Pause', loop: false, repeat: 3 });
  assert.equal(await text(page, '#hk-pause'), 'Pause');
  assert.equal(await page.inputValue('#play-repeat'), '3');
  assert.equal(await page.isDisabled('#play-repeat'), false);
});

test('without the functions (an older host) the new controls stay hidden', async () => {
  const names = MAIN_FUNCTIONS.filter((n) => !['getPlayback', 'setPlayRepeat', 'pausePlayback', 'getTiming', 'setTiming', 'getClickSequence', 'getKeySpamText', 'setKeySpamText'].includes(n));
  const page = await openPage(browser, { names });
  for (const sel of ['#auto-sequence', '#auto-natural', '#ks-natural', '#play-pause', '#play-progress', '#play-repeat', '#ks-text-set']) {
    assert.equal(await page.isVisible(sel), false, sel);
  }
  assert.deepEqual(page.errors, []);
  assert.deepEqual((await actions(page)).filter(([n]) => n !== 'getPlayback'), []);
});

test('the click sequence lists its points and edits them one call at a time', async () => {
  const page = await openPage(browser, { data: { sequence: { points: [{ x: 10, y: 20, button: 0 }, { x: -5, y: 300, button: 2 }] } } });
  await page.waitForFunction(() => document.querySelectorAll('#seq-points li').length === 2);
  assert.deepEqual(await page.locator('#seq-points li span').allInnerTexts(), ['(10, 20)', '(-5, 300)']);
  assert.equal(await page.inputValue('select[aria-label="Button of point 2"]'), '2');
  assert.equal(await text(page, '#seq-count'), '(2 of 64)');
  const cases = [
    ['turn it on', (p) => p.check('#seq-on'), [['setClickSequenceOn', '1']]],
    ['pick a right-button point', async (p) => { await p.selectOption('#seq-button', '1'); await p.click('#seq-pick'); }, [['pickSequencePoint', '1']]],
    ['change the first point to middle', (p) => p.selectOption('select[aria-label="Button of point 1"]', '2'), [['setSequencePointButton', '0,2']]],
    ['remove the second point', (p) => p.click('button[aria-label="Remove point 2"]'), [['removeSequencePoint', '1']]],
    ['clear', (p) => p.click('#seq-clear'), [['clearClickSequence', '']]],
  ];
  for (const [what, act, expect] of cases) {
    await clearCalls(page);
    await act(page);
    assert.deepEqual(await waitActions(page, expect.length), expect, what);
  }
  assert.equal(await page.isVisible('#seq-hint'), true, 'picking says how to pick');
  await page.evaluate(() => { window.__stub.sequence.picking = false; window.__stub.sequence.points = [{ x: 7, y: 8, button: 1 }]; });
  await page.waitForFunction(() => document.querySelectorAll('#seq-points li').length === 1);
  assert.equal(await page.isVisible('#seq-hint'), false, 'the picked point ends picking');
  assert.deepEqual(page.errors, []);
});

test('the key spammer text shows what the program holds and travels percent-encoded', async () => {
  const page = await openPage(browser, { data: { keySpamText: { on: true, text: 'saved "text"' } } });
  await page.waitForFunction(() => document.getElementById('ks-text').value === 'saved "text"');
  assert.equal(await page.isChecked('#ks-text-on'), true);
  const cases = [
    ['commas, quotes, brackets and accents survive', (p) => p.fill('#ks-text', 'a, "b" [c] \u00e9\u20ac').then(() => p.locator('#ks-text').blur()),
      '1,a%2C%20%22b%22%20%5Bc%5D%20%C3%A9%E2%82%AC'],
    ['off keeps the text', (p) => p.uncheck('#ks-text-on'), '0,a%2C%20%22b%22%20%5Bc%5D%20%C3%A9%E2%82%AC'],
    ['a line break', (p) => p.fill('#ks-text', 'x\ny').then(() => p.locator('#ks-text').blur()), '0,x%0Ay'],
    ['cut to 1000 bytes at a whole character', (p) => p.fill('#ks-text', 'a' + '\u20ac'.repeat(400)).then(() => p.locator('#ks-text').blur()),
      '0,a' + '%E2%82%AC'.repeat(333)],
  ];
  for (const [what, act, arg] of cases) {
    await clearCalls(page);
    await act(page);
    assert.deepEqual(await waitActions(page, 1), [['setKeySpamText', arg]], what);
  }
  assert.deepEqual(page.errors, []);
});

test('the playback is read while one runs and on a change, never while nothing plays', async () => {
  const page = await openPage(browser);
  const reads = () => page.evaluate(() => window.__calls.filter((c) => c.name === 'getPlayback').length);
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  await wait(300);
  await clearCalls(page);
  await wait(1500);
  assert.equal(await reads(), 0, 'an idle page asked for the playback');

  // A playback started by a hotkey: the program's nudge starts the reads, the progress follows.
  await setPlayback(page, { playing: true, event: 1, events: 50, elapsedMs: 100, totalMs: 5000, pass: 1 });
  await clearCalls(page);
  await page.evaluate(() => { window.__stub.playback.event = 9; });
  await wait(1000);
  assert.ok(await reads() >= 3, 'a running playback is read slowly');
  assert.match(await text(page, '#play-progress'), /^Event 9 of 50/);

  // It ends on its own (no nudge): the next read shows that, then the page stops asking.
  await page.evaluate(() => { window.__stub.playback.playing = false; });
  await page.waitForFunction(() => document.getElementById('play-progress').textContent === '');
  await clearCalls(page);
  await wait(1000);
  assert.equal(await reads(), 0, 'the page kept asking after the playback ended');

  // The user's own action on the page is answered with one read.
  await page.mouse.click(2, 2);
  await wait(200);
  assert.equal(await reads(), 1);
  assert.deepEqual(page.errors, []);
});

test('a change of profile shows the new profile\'s timing, typed text and repeat count', async () => {
  const page = await openPage(browser, { data: {
    profiles: { current: 0, names: ['Default Tracking Profile', 'Fast'], cap: 3, defaultName: 'Default Tracking Profile' },
    timing: { autoJitterMs: 7, keySpamJitterMs: 0, offsetRadius: 0, holdMs: 0, autoStopAfterMs: 0, keySpamStopAfterMs: 0, seed: '0' },
  } });
  await page.waitForFunction(() => document.getElementById('auto-jitter').value === '7');
  // What the program answers once the second profile is current.
  await page.evaluate(() => {
    Object.assign(window.__stub.timing, { autoJitterMs: 0, holdMs: 40 });
    window.__stub.keySpamText = { on: true, cap: 1000, text: 'Two' };
    Object.assign(window.__stub.playback, { repeat: 3 });
  });
  await clearCalls(page);
  await page.check('input[name="profile"][value="1"]');
  await page.waitForFunction(() => document.getElementById('auto-hold').value === '40' &&
    document.getElementById('ks-text').value === 'Two' && document.getElementById('play-repeat').value === '3');
  assert.equal(await page.inputValue('#auto-jitter'), '0');
  assert.equal(await page.isChecked('#ks-text-on'), true);
  assert.deepEqual(page.errors, []);
});

test('delayed starts: a countdown or a time of day per tool, and the countdown shown', async () => {
  const page = await openPage(browser, { data: {
    startDelays: { auto: { delayMs: 0, atMs: 0 }, keyspam: { delayMs: 2500, atMs: 0 }, play: { delayMs: 0, atMs: 0 } },
  } });
  await page.waitForFunction(() => document.getElementById('ks-start-mode').value === 'delay');
  assert.equal(await page.inputValue('#ks-start-delay'), '2.5');
  assert.equal(await page.isVisible('#ks-start-at'), false);
  await clearCalls(page);
  await page.selectOption('#auto-start-mode', 'delay');
  await fill(page, '#auto-start-delay', 3);
  await page.selectOption('#ks-start-mode', 'now');
  assert.deepEqual(await waitActions(page, 3), [['setStartDelay', 'auto,5000,0'], ['setStartDelay', 'auto,3000,0'],
    ['setStartDelay', 'keyspam,0,0']]);
  // A time of day travels as its next coming by the page's clock.
  await clearCalls(page);
  await page.selectOption('#play-start-mode', 'at');
  await fill(page, '#play-start-at', '23:59:30');
  const sent = (await waitActions(page, 2)).map(([, arg]) => arg.split(','));
  const at = Number(sent[1][2]);
  const when = new Date(at);
  assert.equal(sent[1][0], 'play');
  assert.deepEqual([when.getHours(), when.getMinutes(), when.getSeconds()], [23, 59, 30]);
  assert.ok(at > Date.now() && at - Date.now() <= 86400000, String(at));

  // While a started tool waits, its panel counts down.
  await page.evaluate(() => {
    Object.assign(window.__stub.status, { autoClicking: true, autoCountdownMs: 4200 });
    Object.assign(window.__stub.playback, { playing: true, countdownMs: 1500 });
    window.onStatusChanged();
  });
  await page.waitForFunction(() => document.getElementById('auto-count').textContent.trim() === 'Starts in 5 s');
  await page.waitForFunction(() => document.getElementById('play-progress').textContent.trim() === 'Starts in 2 s');
  assert.deepEqual(page.errors, []);
});
