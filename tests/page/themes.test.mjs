// Imported theme files: the import flow with its refusal, the list beside the built-in themes,
// and what choosing one does to the page.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, actions, allCalls, clearCalls, waitActions, MAIN_FUNCTIONS } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// A 1x1 PNG is enough for the page: it only shows the pieces.
const PIECE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const HARBOUR = {
  key: 'file-harbour-night', name: 'Harbour Night', bgMain: '#0b1622', bgPanel: '#13243a',
  bgHeader: 'rgb(19, 36, 58)', accent: '#3fa9f5', accentHover: '#6cc0ff', text: '#e8eef5',
  font: "'Consolas', 'Courier New', monospace", pieces: { button: PIECE }, fontData: '',
};
const PAPER = { ...HARBOUR, key: 'file-paper', name: 'Paper', bgMain: '#fafafa', bgPanel: '#ffffff',
  bgHeader: '#eeeeee', text: '#111111', pieces: {} };

const rootVar = (p, v) => p.evaluate((name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim(), v);
const options = (p) => p.evaluate(() => [...document.querySelectorAll('#theme-select option')].map((o) => o.value));

test('a refused theme file shows the validator\'s reason and changes nothing', async () => {
  const reason = 'invalid or wrong-size PNG for piece: button';
  const page = await openPage(browser, { data: { importThemeResult: { ok: false, error: reason } } });
  await clearCalls(page);
  await page.click('#theme-import');
  await page.waitForFunction(() => document.getElementById('theme-import-result').textContent !== '');
  assert.equal(await page.locator('#theme-import-result').innerText(), 'REJECT ' + reason);
  assert.deepEqual(await actions(page), [['importTheme', '']], 'no theme is set');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'pulsewright');
  assert.deepEqual(await options(page), ['pulsewright', 'daylight', 'ember', 'high-contrast']);
  assert.deepEqual(page.errors, []);
});

test('an accepted theme is listed, chosen, stored and drawn', async () => {
  const page = await openPage(browser, { data: { importThemeResult: { ok: true, key: HARBOUR.key, name: HARBOUR.name, replaced: false } } });
  assert.equal(await page.evaluate(() => document.getElementById('theme-imported')), null, 'no imported group while none');
  // The program has kept the file by the time the page lists the themes again.
  await page.evaluate((t) => { window.__stub.themes = [t]; }, HARBOUR);
  await clearCalls(page);
  await page.click('#theme-import');
  assert.deepEqual(await waitActions(page, 2), [['importTheme', ''], ['setTheme', HARBOUR.key]]);
  assert.deepEqual(await options(page), ['pulsewright', 'daylight', 'ember', 'high-contrast', HARBOUR.key]);
  assert.equal(await page.inputValue('#theme-select'), HARBOUR.key);
  assert.match(await page.locator('#theme-import-result').innerText(), /Imported the theme .Harbour Night./);
  assert.equal(await rootVar(page, '--bg'), '#0b1622');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(11, 22, 34)');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.panel-header')).backgroundColor), 'rgb(19, 36, 58)');
  assert.match(await page.evaluate(() => getComputedStyle(document.querySelector('#macro-import')).backgroundImage), /^url\("data:image\/png;base64,/);
  assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /Consolas/);

  // Back to a built-in theme: nothing of the imported one stays.
  await page.selectOption('#theme-select', 'daylight');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'daylight');
  assert.equal(await rootVar(page, '--bg'), '#eef1f5');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#macro-import')).backgroundImage), 'none');
  assert.deepEqual(page.errors, []);
});

test('the stored theme key is applied at start, an unknown one falls back', async () => {
  const cases = [
    { theme: HARBOUR.key, themes: [HARBOUR, PAPER], want: HARBOUR.key, bg: '#0b1622', base: 'pulsewright' },
    { theme: PAPER.key, themes: [HARBOUR, PAPER], want: PAPER.key, bg: '#fafafa', base: 'daylight' },
    { theme: 'file-gone', themes: [PAPER], want: 'pulsewright', bg: '#11151b', base: 'pulsewright' },
  ];
  for (const c of cases) {
    const page = await openPage(browser, { data: { theme: c.theme, themes: c.themes } });
    assert.equal(await page.inputValue('#theme-select'), c.want, c.theme);
    assert.equal(await page.evaluate(() => currentThemeKey), c.want, c.theme);
    assert.equal(await rootVar(page, '--bg'), c.bg, c.theme);
    // A light imported theme borrows the light palette for what it does not set.
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), c.base, c.theme);
  }
});

test('the toolkit\'s pop-up lists get each theme\'s colours', async () => {
  const cases = [
    ['daylight', ['#ffffff', '#17202b', '#2563eb', '#ffffff']],
    ['ember', ['#221915', '#f4e9e1', '#fb923c', '#2a1204']],
    [HARBOUR.key, ['#13243a', '#e8eef5', '#3fa9f5', '#000000']],  // rgb() and #rgb forms become #rrggbb
  ];
  const page = await openPage(browser, { data: { themes: [HARBOUR] }, names: [...MAIN_FUNCTIONS, 'setPopupColours'] });
  for (const [key, want] of cases) {
    await clearCalls(page);
    await page.selectOption('#theme-select', key);
    const sent = (await allCalls(page)).filter(([n]) => n === 'setPopupColours');
    assert.deepEqual(sent, [['setPopupColours', want.join(',')]], key);
  }
});

test('a built-in theme can be saved as a theme file to start from', async () => {
  const page = await openPage(browser, { data: { theme: 'daylight', saveThemeResult: { ok: true, path: '/home/u/My-Daylight.json' } } });
  await clearCalls(page);
  await page.click('#theme-save');
  const [[name, arg]] = await waitActions(page, 1);
  assert.equal(name, 'saveThemeFile');
  const file = JSON.parse(decodeURIComponent(arg));
  assert.deepEqual(file, {
    name: 'My Daylight', bgMain: '#eef1f5', bgPanel: '#ffffff', bgHeader: '#f3f5f8', accent: '#2563eb',
    accentHover: '#1d4ed8', text: '#17202b', font: "'Segoe UI', Tahoma, Geneva, Verdana, sans-serif",
  });
  await page.waitForFunction(() => /Saved \/home\/u\/My-Daylight\.json/.test(document.getElementById('theme-import-result').textContent));
});
