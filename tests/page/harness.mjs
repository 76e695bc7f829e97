// Shared fixture of the page tests: the page as the program loads it (vendor script inlined the
// same way), headless Chromium, and a stub of the bound functions that records every call.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export const MAIN_FUNCTIONS = [
  'resizeWindow', 'updateSpammer', 'startSpammer', 'stopSpammer', 'updateKeySpam', 'startKeySpam',
  'stopKeySpam', 'removeKeySpamTarget', 'setKeySpamChordMode', 'pickLocation', 'getAppSettings',
  'markWarningSeen', 'setAppSetting', 'setPanelOrder', 'resetHotkeys', 'openLink', 'getTrackerStatus',
  'clearProfile', 'addProfile', 'deleteProfile', 'switchProfile', 'getProfiles', 'startUpdate',
  'getSettings', 'reassignKey',
  'setRecordFilters', 'setPlaybackOptions', 'setHoldOptions', 'recordStart', 'recordStop',
  'recordContinue', 'undoContinue', 'playStart', 'playStop', 'exportMacro', 'importMacro',
  'applyImportedMacro', 'getTheme', 'setTheme', 'getDesktopInfo', 'cancelReassign', 'resolveHotkeyConflict',
  'cancelPickLocation', 'undoRecord', 'renameProfile',
  'getPlayback', 'setPlayRepeat', 'pausePlayback', 'getTiming', 'setTiming',
  'getClickSequence', 'setClickSequenceOn', 'pickSequencePoint', 'removeSequencePoint',
  'setSequencePointButton', 'clearClickSequence', 'getKeySpamText', 'setKeySpamText',
  'detachPanel', 'getThemes', 'importTheme', 'saveThemeFile', 'getStartDelays', 'setStartDelay',
];

export const PANEL_FUNCTIONS = [
  'updateSpammer', 'startSpammer', 'stopSpammer', 'updateKeySpam', 'startKeySpam', 'stopKeySpam',
  'removeKeySpamTarget', 'setKeySpamChordMode', 'reassignKey', 'pickLocation', 'cancelPickLocation',
  'cancelReassign', 'resolveHotkeyConflict', 'setHoldOptions', 'getSettings', 'getTrackerStatus',
  'resizeWindow', 'beginWindowDrag', 'closeThisWindow',
  'getTiming', 'setTiming', 'getClickSequence', 'setClickSequenceOn', 'pickSequencePoint',
  'removeSequencePoint', 'setSequencePointButton', 'clearClickSequence', 'getKeySpamText',
  'setKeySpamText', 'getMacroEvents', 'editMacro',
  'setRecordFilters', 'setPlaybackOptions', 'setPlayRepeat', 'recordStart', 'recordStop',
  'recordContinue', 'undoContinue', 'undoRecord', 'playStart', 'playStop', 'pausePlayback',
  'getPlayback',
];

export const DEFAULT_STATUS = {
  state: 'Idle', count: 0, restore: [], hkRec: 'F8', hkPlay: 'F7', hkAuto: 'F6', hkKeySpam: 'F9',
  hkUnlock: 'F10', lockOn: true, unlocked: true, keySpamTargets: ['Space'], keySpamChord: false,
  ksCap: 3, reassigning: '', panelHover: false, autoClicking: false, keySpamming: false,
  canUndoContinue: false, hotkeyConflicts: [], autoClickCount: 0, keySpamCount: 0,
  autoClickLast: 0, keySpamLast: 0, nothingToPlay: 0, noKeysToPress: 0, picking: false,
  canUndoRecord: false, conflict: null,
};

export const DEFAULT_SETTINGS = {
  sh: 0, sm: 0, ss: 0, sms: 5, sbtn: 0, stype: 0, rptMode: 1, rptTimes: 10, locMode: 0, fixedX: 0,
  fixedY: 0, tmv: true, tclk: true, tscr: true, tkey: true, trel: false, tspd: 1, tloop: false,
  tloopMs: 500, ksh: 0, ksm: 0, kss: 0, ksms: 5, ksRptMode: 1, ksRptTimes: 10, holdAuto: false,
  holdKeySpam: false,
};

export const DEFAULT_APP = {
  alwaysOnTop: false, launchOnStartup: false, startMinimized: false, hotkeysEnabled: true,
  hotkeyLock: true, disableAnimations: false, showWarnings: true, seenWarnings: [],
  minimizedPanels: [], panelOrder: [],
};

export const DEFAULT_PLAYBACK = {
  playing: false, paused: false, event: 0, events: 0, elapsedMs: 0, totalMs: 0, pass: 0, repeat: 1,
  loop: false, hkPause: '',
};

export const DEFAULT_TIMING = {
  autoJitterMs: 0, keySpamJitterMs: 0, offsetRadius: 0, holdMs: 0, autoStopAfterMs: 0,
  keySpamStopAfterMs: 0, seed: '0',
};

export const DEFAULT_SEQUENCE = { on: false, picking: false, cap: 64, points: [] };

export const DEFAULT_PROFILES = {
  current: 0, names: ['Default Tracking Profile'], cap: 3, defaultName: 'Default Tracking Profile',
};

// The program's inlining: the first exact tag is replaced by the script's text.
export const VENDOR_TAG = '<script src="vendor/Sortable.min.js"></script>';
export function pageHtml(injection = '') {
  let html = readFileSync(join(root, 'ui', 'index.html'), 'utf8');
  const script = readFileSync(join(root, 'node_modules', 'sortablejs', 'Sortable.min.js'), 'utf8');
  assert.ok(html.includes(VENDOR_TAG), 'the page carries the vendor script tag');
  html = html.replace(VENDOR_TAG, () => '<script>' + script + '</script>');
  if (injection) {
    const at = html.lastIndexOf('</body>');
    assert.ok(at >= 0, 'the page ends its body with </body>');
    html = html.slice(0, at) + injection + html.slice(at + 7);
  }
  return html;
}

// What a detached panel's process puts in place of the page's last </body>.
export function childInjection(themeKey, elementId) {
  const q = JSON.stringify;
  return `
<script>(function(){
if (typeof applyTheme === 'function') applyTheme(${q(themeKey)});
var sel = document.getElementById('theme-select');
if (sel) sel.value = (typeof currentThemeKey !== 'undefined') ? currentThemeKey : 'pulsewright';
document.querySelectorAll('.panel').forEach(function(p){ p.style.display = 'none'; });
var el = document.getElementById(${q(elementId)});
if (el) {
  el.style.display = 'block'; el.style.borderRadius = '0'; el.style.boxShadow = 'none'; el.style.border = 'none';
  var h = el.querySelector('.panel-header');
  if (h) { h.style.cursor = 'move'; h.addEventListener('mousedown', function(e){
    if (e.button !== 0 || e.target.closest('.panel-btn,button')) return;
    e.preventDefault(); if (window.beginWindowDrag) window.beginWindowDrag('');
  }); }
}
document.body.style.padding = '0';
var d = document.getElementById('dashboard'); if (d) d.style.gap = '0';
document.body.style.visibility = 'visible';
if (typeof resizeHostWindow === 'function') resizeHostWindow();
})();</script>
</body>`;
}

// Runs before the page's own scripts on every load; the configuration travels in the query.
function installStub() {
  const cfg = JSON.parse(new URLSearchParams(location.search).get('cfg') || 'null');
  if (!cfg) return;
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const st = (window.__stub = cfg.data);
  window.__calls = [];
  const answers = {
    getTrackerStatus: () => st.status,
    getSettings: () => st.settings,
    getAppSettings: () => st.app,
    getProfiles: () => st.profiles,
    getTheme: () => st.theme,
    getDesktopInfo: () => st.desktop,
    importMacro: () => st.importResult,
    applyImportedMacro: () => st.applyResult,
    exportMacro: () => st.exportResult,
    detachPanel: () => st.detachResult,
    getPlayback: () => st.playback,
    getTiming: () => st.timing,
    getClickSequence: () => st.sequence,
    getKeySpamText: () => st.keySpamText,
    getStartDelays: () => st.startDelays,
    getThemes: () => st.themes || [],
    importTheme: () => st.importThemeResult,
    openLink: () => st.openLinkResult,
    saveThemeFile: () => st.saveThemeResult,
  };
  // The setters store into the settings the way the program does, so that reading them back
  // gives what was sent.
  const fields = {
    updateSpammer: ['sh', 'sm', 'ss', 'sms', 'sbtn', 'stype', 'rptMode', 'rptTimes', 'locMode'],
    updateKeySpam: ['ksh', 'ksm', 'kss', 'ksms', 'ksRptMode', 'ksRptTimes'],
    setRecordFilters: ['tmv', 'tclk', 'tscr', 'tkey', 'trel'],
    setPlaybackOptions: ['tspd', 'tloop', 'tloopMs'],
    setHoldOptions: ['holdAuto', 'holdKeySpam'],
  };
  const bools = new Set(['tmv', 'tclk', 'tscr', 'tkey', 'trel', 'tloop', 'holdAuto', 'holdKeySpam']);
  for (const name of cfg.names) {
    window[name] = function (...args) {
      window.__calls.push({ name, args: JSON.stringify(args) });
      const text = JSON.stringify(args).replace(/[\[\]"]/g, '').split(',');
      if (name === 'setKeySpamChordMode') st.status.keySpamChord = text[0] === '1';
      if (name === 'addProfile' && st.profiles.names.length < st.profiles.cap) {
        st.profiles.names.push(text.join(','));
        st.profiles.current = st.profiles.names.length - 1;
      }
      if (name === 'switchProfile') st.profiles.current = Number(text[0]);
      if (name === 'pickLocation') st.status.picking = true;
      if (name === 'cancelPickLocation') st.status.picking = false;
      if (name === 'cancelReassign') st.status.reassigning = '';
      if (name === 'resolveHotkeyConflict') st.status.conflict = null;
      if (name === 'renameProfile') {
        if (st.renameResult && st.renameResult.ok === false) return Promise.resolve(clone(st.renameResult));
        st.profiles.names[st.profiles.current] = text.join(',');
        return Promise.resolve({ ok: true });
      }
      if (name === 'removeKeySpamTarget') st.status.keySpamTargets.splice(Number(text[0]), 1);
      if (name === 'setPlayRepeat') st.playback.repeat = Number(text[0]);
      if (name === 'setClickSequenceOn') st.sequence.on = text[0] === '1';
      if (name === 'pickSequencePoint') st.sequence.picking = true;
      if (name === 'removeSequencePoint') st.sequence.points.splice(Number(text[0]), 1);
      if (name === 'setSequencePointButton') st.sequence.points[Number(text[0])].button = Number(text[1]);
      if (name === 'clearClickSequence') st.sequence.points = [];
      if (name === 'setTiming') {
        ['autoJitterMs', 'keySpamJitterMs', 'offsetRadius', 'holdMs', 'autoStopAfterMs', 'keySpamStopAfterMs']
          .forEach((k, i) => { st.timing[k] = Number(text[i]); });
        st.timing.seed = text[6];
      }
      (fields[name] || []).forEach((k, i) => {
        st.settings[k] = bools.has(k) ? text[i] === '1' : Number(text[i]);
      });
      if (name === 'startUpdate') {
        return new Promise((resolve) => { window.__answerUpdate = resolve; });
      }
      // A failing call rejects the way the host's wrapper does when the answer is unreadable.
      if ((st.fail || []).includes(name)) {
        return Promise.reject(new SyntaxError('JSON Parse error: Unexpected identifier'));
      }
      const f = answers[name];
      return Promise.resolve(f ? clone(f()) : undefined);
    };
  }
}

function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

export async function launch() {
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

const tmp = mkdtempSync(join(tmpdir(), 'pw-page-'));
process.on('exit', () => rmSync(tmp, { recursive: true, force: true }));
const files = new Map(); // injection text -> page file
const pages = new WeakMap(); // one tab per browser, loaded afresh by every openPage

// Loads the page with the stub; `data` overrides parts of the stubbed answers.
export async function openPage(browser, { data = {}, names = MAIN_FUNCTIONS, injection = '', width = 420, height = 560, waitVisible = true, clock = false } = {}) {
  if (!files.has(injection)) {
    const file = join(tmp, `page${files.size}.html`);
    writeFileSync(file, pageHtml(injection));
    files.set(injection, file);
  }
  let page = pages.get(browser);
  if (!page) {
    page = await browser.newPage();
    page.setDefaultTimeout(5000);
    page.on('pageerror', (e) => page.errors.push(String(e)));
    // A fake clock, for waits that last seconds; given on the first page of a browser only.
    if (clock) await page.clock.install();
    await page.addInitScript(installStub);
    pages.set(browser, page);
  }
  page.errors = [];
  await page.setViewportSize({ width, height });
  const full = {
    status: { ...DEFAULT_STATUS, ...(data.status || {}) },
    settings: { ...DEFAULT_SETTINGS, ...(data.settings || {}) },
    app: { ...DEFAULT_APP, ...(data.app || {}) },
    profiles: { ...DEFAULT_PROFILES, ...(data.profiles || {}) },
    theme: data.theme ?? 'pulsewright',
    desktop: data.desktop ?? { desktop: 'x11', missing: [], notice: '' },
    importResult: data.importResult ?? { ok: false, cancelled: true },
    applyResult: data.applyResult ?? { ok: true, events: 0 },
    exportResult: data.exportResult ?? { ok: false, cancelled: true },
    detachResult: data.detachResult,
    renameResult: data.renameResult,
    playback: { ...DEFAULT_PLAYBACK, ...(data.playback || {}) },
    timing: { ...DEFAULT_TIMING, ...(data.timing || {}) },
    sequence: { ...DEFAULT_SEQUENCE, ...(data.sequence || {}) },
    keySpamText: { on: false, cap: 1000, text: '', ...(data.keySpamText || {}) },
    startDelays: data.startDelays ?? { auto: { delayMs: 0, atMs: 0 }, keyspam: { delayMs: 0, atMs: 0 }, play: { delayMs: 0, atMs: 0 } },
    themes: data.themes ?? [],
    importThemeResult: data.importThemeResult ?? { ok: false, cancelled: true },
    openLinkResult: data.openLinkResult,
    saveThemeResult: data.saveThemeResult ?? { ok: false, cancelled: true },
    fail: data.fail ?? [],  // names whose calls reject
  };
  const url = pathToFileURL(files.get(injection)).href + '?cfg=' + encodeURIComponent(JSON.stringify({ data: full, names }));
  await page.goto(url);
  if (waitVisible) await page.waitForFunction(() => getComputedStyle(document.body).visibility === 'visible');
  return page;
}

export const strip = (json) => json.replace(/[\[\]"]/g, '');

// Calls other than the polling reads, as [name, argument text] pairs.
const READS = new Set(['getTrackerStatus', 'getSettings', 'getAppSettings', 'getProfiles', 'getTheme', 'getDesktopInfo',
  'getPlayback', 'getTiming', 'getClickSequence', 'getKeySpamText', 'getThemes', 'getStartDelays']);
export async function actions(page) {
  const calls = await page.evaluate(() => window.__calls);
  return calls.filter((c) => !READS.has(c.name)).map((c) => [c.name, strip(c.args)]);
}
export async function allCalls(page) {
  return (await page.evaluate(() => window.__calls)).map((c) => [c.name, strip(c.args)]);
}
export async function clearCalls(page) { await page.evaluate(() => { window.__calls.length = 0; }); }

export async function setStatus(page, patch) {
  // The program tells the page when its status changed; the page then asks at once.
  // The reads are counted from the change on: a quiet page reads once when told, and that read
  // may come before the wait below starts.
  await page.evaluate((p) => {
    window.__statusMark = window.__calls.length;
    Object.assign(window.__stub.status, p);
    if (window.onStatusChanged) window.onStatusChanged();
  }, patch);
  // The stub answers at call time, so the first read after the change carries it; its answer is
  // rendered within the same task.
  await page.evaluate(() => new Promise((r) => {
    const n = window.__statusMark;
    const t = setInterval(() => {
      if (window.__calls.slice(n).some((c) => c.name === 'getTrackerStatus')) { clearInterval(t); setTimeout(r, 20); }
    }, 10);
  }));
}

// Waits until the page has made `count` action calls, then returns them.
export async function waitActions(page, count = 1, timeout = 3000) {
  const end = Date.now() + timeout;
  for (;;) {
    const a = await actions(page);
    if (a.length >= count || Date.now() > end) return a;
    await new Promise((r) => setTimeout(r, 20));
  }
}
