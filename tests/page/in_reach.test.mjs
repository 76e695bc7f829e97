// What a user must reach and read without hunting for it: every tool's Start and Stop in view
// at the default size and in a large window, a desktop notice that takes one line and can be
// put away, the keyboard in the rename dialog, the state badge during a pause, readable number
// fields, buttons that say why they are off, and profile buttons with different meanings.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, actions, clearCalls, waitActions, setStatus } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const QUICK = [
  ['auto-start', 'Start the auto-clicker'], ['auto-stop', 'Stop the auto-clicker'],
  ['ks-start', 'Start the key spammer'], ['ks-stop', 'Stop the key spammer'],
  ['rec-start', 'Record a new macro'], ['play-start', 'Play the macro'],
  ['rec-stop play-stop', 'Stop recording or playback'],
];

test('every tool\'s Start and Stop is in view without scrolling, at the default size and at 1280x800', async () => {
  for (const [width, height] of [[420, 560], [1280, 800]]) {
    const page = await openPage(browser, { width, height, data: { settings: { sms: 50, ksms: 50 }, status: { count: 4 } } });
    for (const [target, label] of QUICK) {
      const btn = page.locator(`#quick-tools [data-for="${target}"]`);
      assert.equal(await btn.getAttribute('aria-label'), label);
      const box = await btn.boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= height && box.x + box.width <= width,
        `${label} at ${width}x${height}: ${JSON.stringify(box)}`);
    }
    // Still in view once the page has scrolled.
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    const box = await page.locator('#quick-tools [data-for="auto-start"]').boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= height, `${width}x${height} scrolled: ${JSON.stringify(box)}`);
  }

  // They press the tool's own buttons and follow them.
  const page = await openPage(browser, { data: { settings: { sms: 50, ksms: 50 }, status: { count: 4 } } });
  await clearCalls(page);
  await page.click('#quick-tools [data-for="auto-start"]');
  await page.click('#quick-tools [data-for="ks-start"]');
  await page.click('#quick-tools [data-for="play-start"]');
  assert.deepEqual(await waitActions(page, 3), [['startSpammer', ''], ['startKeySpam', ''], ['playStart', '']]);
  assert.equal(await page.isDisabled('#quick-tools [data-for="auto-stop"]'), true);
  await setStatus(page, { autoClicking: true, state: 'Playing' });
  await page.waitForFunction(() => !document.querySelector('#quick-tools [data-for="auto-stop"]').disabled);
  assert.equal(await page.isDisabled('#quick-tools [data-for="auto-start"]'), true);
  assert.match(await page.getAttribute('#quick-tools [data-for="auto-start"]', 'title'), /Start the auto-clicker – Clicking now/);
  await clearCalls(page);
  await page.click('#quick-tools [data-for="auto-stop"]');
  await page.click('#quick-tools [data-for="rec-stop play-stop"]');
  assert.deepEqual(await waitActions(page, 2), [['stopSpammer', ''], ['playStop', '']]);
  assert.deepEqual(page.errors, []);
});

test('the desktop notice takes one line and can be put away for good', async () => {
  const noTray = 'There is no tray icon: this desktop shows no status notifier tray';
  const desktop = { desktop: 'x11', missing: [noTray, 'Windows cannot be placed'], notice: '' };
  for (const [width, height] of [[420, 560], [1280, 800]]) {
    const page = await openPage(browser, { width, height, data: { desktop } });
    await page.waitForSelector('#desktop-banner:not(.hidden)');
    const lineHeight = await page.evaluate(() => parseFloat(getComputedStyle(document.body).lineHeight));
    const box = await page.locator('#desktop-text').boundingBox();
    assert.ok(box.height < lineHeight * 1.5, `one line at ${width}: ${box.height}px`);
  }
  const page = await openPage(browser, { data: { desktop } });
  await page.waitForSelector('#desktop-banner:not(.hidden)');
  // The whole text is there when asked for.
  await page.click('#desktop-text');
  assert.equal(await page.getAttribute('#desktop-text', 'aria-expanded'), 'true');
  await clearCalls(page);
  await page.click('#desktop-dismiss');
  const [[name, key]] = await waitActions(page, 1);
  assert.equal(name, 'markWarningSeen');
  assert.match(key, /^desktop-limits-[0-9a-z]+$/);
  assert.equal(await page.isVisible('#desktop-banner'), false);

  // Remembered: the same limits stay hidden at the next start, different ones show.
  const again = await openPage(browser, { data: { desktop, app: { seenWarnings: [key] } } });
  await again.waitForTimeout(100);
  assert.equal(await again.isVisible('#desktop-banner'), false);
  const changed = await openPage(browser, { data: { desktop: { ...desktop, missing: [noTray] }, app: { seenWarnings: [key] } } });
  await changed.waitForSelector('#desktop-banner:not(.hidden)');
});

test('rename: Enter submits, and an error about earlier text goes when the text changes', async () => {
  const page = await openPage(browser, { data: { profiles: { current: 1, names: ['Default Tracking Profile', 'Work'] } } });
  await page.click('#profile-rename');
  await page.fill('#rename-input', 'Default Tracking Profile');
  await page.press('#rename-input', 'Enter');
  assert.match(await page.textContent('#rename-error'), /already a profile named/);
  await page.type('#rename-input', ' 2');
  assert.equal(await page.isVisible('#rename-error'), false, 'the stale error is gone');
  await clearCalls(page);
  await page.fill('#rename-input', 'Games');
  await page.press('#rename-input', 'Enter');
  assert.deepEqual(await waitActions(page, 1), [['renameProfile', 'Games']]);
  assert.equal(await page.isVisible('#modal-backdrop'), false);
});

test('the badge says Paused while the playback waits', async () => {
  const page = await openPage(browser, { data: { status: { count: 4 } } });
  await setStatus(page, { state: 'Playing' });
  await page.evaluate(() => new Promise((r) => {
    Object.assign(window.__stub.playback, { playing: true, paused: true, events: 4 });
    window.onStatusChanged();
    setTimeout(r, 300);
  }));
  await page.waitForFunction(() => document.getElementById('tr-state').textContent === 'Paused');
  assert.equal(await page.getAttribute('#tr-state', 'data-state'), 'Paused');
  assert.deepEqual(await page.locator('#running-summary .chip').allInnerTexts(), ['Paused']);
  await page.evaluate(() => { window.__stub.playback.paused = false; window.onStatusChanged(); });
  await page.waitForFunction(() => document.getElementById('tr-state').textContent === 'Playing');
  await setStatus(page, { state: 'Playing' });
  assert.deepEqual(await page.locator('#running-summary .chip').allInnerTexts(), ['Playing']);
});

function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test('number fields read as fields that take input, at 4.5:1 or more, in every theme', async () => {
  for (const theme of ['daylight', 'pulsewright', 'ember', 'high-contrast']) {
    const page = await openPage(browser, { data: { theme } });
    const fields = await page.evaluate(() => {
      const text = getComputedStyle(document.getElementById('profile-name')).color;
      return [...document.querySelectorAll('input[type="number"]:not(:disabled)')].map((el) => {
        const cs = getComputedStyle(el);
        return { id: el.id, color: cs.color, background: cs.backgroundColor, text };
      });
    });
    assert.ok(fields.length > 10);
    for (const f of fields) {
      assert.equal(f.color, f.text, `${theme} #${f.id} is drawn like the other fields`);
      const ratio = contrast(f.color, f.background);
      assert.ok(ratio >= 4.5, `${theme} #${f.id}: ${ratio.toFixed(2)}:1`);
    }
  }
});

test('buttons that are off say why', async () => {
  const page = await openPage(browser, { data: { status: { count: 0, keySpamTargets: [] } } });
  await setStatus(page, {});
  const title = (id) => page.getAttribute(id, 'title');
  const cases = [
    ['#auto-stop', /not running/],
    ['#ks-start', /no key to press/],
    ['#play-start', /Nothing recorded yet/],
    ['#play-stop', /Nothing is playing/],
    ['#rec-stop', /Nothing is being recorded/],
    ['#macro-export', /Nothing recorded/],
  ];
  for (const [id, why] of cases) {
    assert.equal(await page.isDisabled(id), true, id);
    assert.match(await title(id), why, id);
  }
  await setStatus(page, { state: 'Recording', count: 3 });
  assert.match(await title('#rec-start'), /Recording now: stop it first \(F8\)/);
  assert.match(await title('#play-start'), /Recording now/);
  // A button that is on again has its own title back.
  assert.equal(await title('#rec-stop'), '');
  assert.equal(await title('#rec-continue'), 'Recording now: stop it first (F8).');
  await setStatus(page, { state: 'Idle' });
  assert.equal(await title('#rec-continue'), 'Add to the end of the current recording');
});

test('the profile buttons do different things, and say which', async () => {
  const page = await openPage(browser, { data: { profiles: { current: 0, names: ['Default Tracking Profile', 'Work'] } } });
  // The default profile cannot go: its reset is what Clear does, so Clear is the one action.
  assert.equal(await page.isVisible('#profile-delete'), false);
  assert.equal(await page.isVisible('#profile-clear'), true);
  await page.check('#profile-list input[value="1"]');
  await page.waitForFunction(() => !document.getElementById('profile-delete').classList.contains('hidden'));
  assert.equal(await page.textContent('#profile-delete'), 'Delete profile');
  assert.match(await page.getAttribute('#profile-delete', 'title'), /^Remove this profile/);
  assert.match(await page.getAttribute('#profile-clear', 'title'), /^Keep this profile/);
});
