// Every control of the page calls its bound function with the argument text the program parses
// (the JSON argument array with brackets and quotes removed).
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, actions, clearCalls, setStatus, waitActions } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function fill(page, sel, value) {
  await page.fill(sel, String(value));
  await page.dispatchEvent(sel, 'change');
}

// Each case runs on the same page, in order; `expect` is the exact list of calls it causes.
const cases = [
  ['interval milliseconds', (p) => fill(p, '#sms', 100), [['updateSpammer', '0,0,0,100,0,0,1,10,0']]],
  ['interval hours, minutes, seconds', async (p) => { await fill(p, '#sh', 1); await fill(p, '#sm', 2); await fill(p, '#ss', 3); },
    [['updateSpammer', '1,0,0,100,0,0,1,10,0'], ['updateSpammer', '1,2,0,100,0,0,1,10,0'], ['updateSpammer', '1,2,3,100,0,0,1,10,0']]],
  ['right button', (p) => p.selectOption('#sbtn', '1'), [['updateSpammer', '1,2,3,100,1,0,1,10,0']]],
  ['double click', (p) => p.selectOption('#stype', '1'), [['updateSpammer', '1,2,3,100,1,1,1,10,0']]],
  ['repeat a number of times', (p) => p.check('#rpt-times'), [['updateSpammer', '1,2,3,100,1,1,0,10,0']]],
  ['repeat count', (p) => fill(p, '#rptTimes', 25), [['updateSpammer', '1,2,3,100,1,1,0,25,0']]],
  ['at a fixed point', (p) => p.check('#loc-fixed'), [['updateSpammer', '1,2,3,100,1,1,0,25,1']]],
  ['a non-number is sent as a number', (p) => fill(p, '#sh', ''), [['updateSpammer', '0,2,3,100,1,1,0,25,1']]],
  ['pick a point', (p) => p.click('#pick-point'), [['pickLocation', '']]],
  ['hold the auto-clicker hotkey', (p) => p.check('#holdAuto'), [['setHoldOptions', '1,0']]],
  ['start the auto-clicker', (p) => p.click('#auto-start'), [['startSpammer', '']]],
  ['stop the auto-clicker', async (p) => { await setStatus(p, { autoClicking: true }); await p.click('#auto-stop'); }, [['stopSpammer', '']]],
  ['key spammer interval', (p) => fill(p, '#ksms', 50), [['updateKeySpam', '0,0,0,50,1,10']]],
  ['key spammer repeat', async (p) => { await p.check('#ksrpt-times'); await fill(p, '#ksRptTimes', 7); },
    [['updateKeySpam', '0,0,0,50,0,10'], ['updateKeySpam', '0,0,0,50,0,7']]],
  ['chord mode', (p) => p.check('#ks-chord'), [['setKeySpamChordMode', '1']]],
  ['rotation mode', (p) => p.check('#ks-rotate'), [['setKeySpamChordMode', '0']]],
  ['hold the key spammer hotkey', (p) => p.check('#holdKeySpam'), [['setHoldOptions', '1,1']]],
  ['remove the second target', async (p) => { await setStatus(p, { keySpamTargets: ['A', 'B'] }); await p.click('button[aria-label="Remove B"]'); },
    [['removeKeySpamTarget', '1']]],
  ['add a target', (p) => p.click('#ks-add'), [['reassignKey', 'keyspamtarget']]],
  ['start the key spammer', (p) => p.click('#ks-start'), [['startKeySpam', '']]],
  ['stop the key spammer', async (p) => { await setStatus(p, { keySpamming: true }); await p.click('#ks-stop'); }, [['stopKeySpam', '']]],
  ['record filter: moves off', (p) => p.uncheck('#tmv'), [['setRecordFilters', '0,1,1,1,0']]],
  ['record filters: the others', async (p) => { await p.uncheck('#tclk'); await p.uncheck('#tscr'); await p.uncheck('#tkey'); await p.check('#trel'); },
    [['setRecordFilters', '0,0,1,1,0'], ['setRecordFilters', '0,0,0,1,0'], ['setRecordFilters', '0,0,0,0,0'], ['setRecordFilters', '0,0,0,0,1']]],
  ['playback speed', (p) => fill(p, '#tspd', 1.5), [['setPlaybackOptions', '1.5,0,500']]],
  ['a speed of 0 is refused', (p) => fill(p, '#tspd', 0), [['setPlaybackOptions', '0.05,0,500']]],
  ['loop pause', (p) => fill(p, '#tloopMs', 250), [['setPlaybackOptions', '0.05,0,250']]],
  ['record', (p) => p.click('#rec-start'), [['recordStart', '']]],
  ['continue', (p) => p.click('#rec-continue'), [['recordContinue', '']]],
  ['stop recording', async (p) => { await setStatus(p, { state: 'Recording' }); await p.click('#rec-stop'); }, [['recordStop', '']]],
  ['undo continue', async (p) => { await setStatus(p, { state: 'Idle', count: 4, canUndoContinue: true }); await p.click('#rec-undo'); }, [['undoContinue', '']]],
  ['play', (p) => p.click('#play-start'), [['playStart', '']]],
  ['stop playing', async (p) => { await setStatus(p, { state: 'Playing' }); await p.click('#play-stop'); }, [['playStop', '']]],
  ['export', async (p) => { await setStatus(p, { state: 'Idle' }); await p.click('#macro-export'); }, [['exportMacro', '']]],
  ['import', (p) => p.click('#macro-import'), [['importMacro', '']]],
  ['record hotkey', (p) => p.click('.reassign[data-slot="rec"]'), [['reassignKey', 'rec']]],
  ['play hotkey', (p) => p.click('.reassign[data-slot="play"]'), [['reassignKey', 'play']]],
  ['auto-clicker hotkey', (p) => p.click('.reassign[data-slot="auto"]'), [['reassignKey', 'auto']]],
  ['key spammer hotkey', (p) => p.click('.reassign[data-slot="keyspamhotkey"]'), [['reassignKey', 'keyspamhotkey']]],
  ['lock hotkey', (p) => p.click('.reassign[data-slot="unlock"]'), [['reassignKey', 'unlock']]],
  ['reset hotkeys', (p) => p.click('#reset-hotkeys'), [['resetHotkeys', '']]],
  ['add a profile', async (p) => { await p.fill('#profile-name', ' Work fast 1 '); await p.press('#profile-name', 'Enter'); },
    [['addProfile', 'Work fast 1']]],
  ['delete profile after confirming', async (p) => { await p.click('#profile-delete'); await p.click('#modal-ok'); }, [['deleteProfile', '']]],
  ['delete profile cancelled', async (p) => { await p.click('#profile-delete'); await p.keyboard.press('Escape'); }, []],
  ['clear profile after confirming', async (p) => { await p.click('#profile-clear'); await p.click('#modal-ok'); }, [['clearProfile', '']]],
  ['switch profile', (p) => p.check('#profile-list input[value="0"]'), [['switchProfile', '0']]],
  ['always on top', (p) => p.check('#set-alwaysOnTop'), [['setAppSetting', 'alwaysOnTop,1']]],
  ['start minimised', (p) => p.check('#set-startMinimized'), [['setAppSetting', 'startMinimized,1']]],
  ['start with the desktop', (p) => p.check('#set-launchOnStartup'), [['setAppSetting', 'launchOnStartup,1']]],
  ['lock off', (p) => p.uncheck('#set-hotkeyLock'), [['setAppSetting', 'hotkeyLock,0']]],
  ['stop tools with macro off', (p) => p.uncheck('#set-stopToolsWithMacro'), [['setAppSetting', 'stopToolsWithMacro,0']]],
  ['no animations', (p) => p.check('#set-disableAnimations'), [['setAppSetting', 'disableAnimations,1']]],
  ['hotkeys off, after the warning', async (p) => { await p.click('#set-hotkeysEnabled'); await p.click('#modal-ok'); },
    [['markWarningSeen', 'hotkeys-off'], ['setAppSetting', 'hotkeysEnabled,0']]],
  ['warnings off', (p) => p.uncheck('#set-showWarnings'), [['setAppSetting', 'showWarnings,0']]],
  ['theme', (p) => p.selectOption('#theme-select', 'ember'), [['setTheme', 'ember']]],
  ['documentation', (p) => p.click('#link-docs'), [['openLink', 'docs']]],
  ['community', (p) => p.click('#link-discord'), [['openLink', 'discord']]],
  ['minimise a panel', (p) => p.click('#panel-tracker .btn-min'), [['setAppSetting', 'min:panel-tracker,1']]],
  ['expand it again', (p) => p.click('#panel-tracker .btn-min'), [['setAppSetting', 'min:panel-tracker,0']]],
];

test('each control calls its function with the right argument text', async () => {
  const page = await openPage(browser, { data: { settings: { sms: 5 } } });
  for (const [name, act, expect] of cases) {
    await clearCalls(page);
    const t0 = Date.now();
    await act(page);
    if (expect.length) await waitActions(page, expect.length);
    else await page.waitForTimeout(100);
    if (process.env.PW_TIMING) console.log(Date.now() - t0, name);
    assert.deepEqual(await actions(page), expect, name);
  }
  // Values already held are not sent again.
  await clearCalls(page);
  await fill(page, '#tloopMs', 250);
  await page.waitForTimeout(100);
  assert.deepEqual(await actions(page), []);
  assert.deepEqual(page.errors, []);
});

test('typing in a number field sends once typing pauses', async () => {
  const page = await openPage(browser);
  await page.click('#ksms');
  await page.keyboard.press('End');
  await page.keyboard.type('00');
  const got = await waitActions(page, 1, 2000);
  assert.deepEqual(got, [['updateKeySpam', '0,0,0,500,1,10']]);
});

test('detaching a panel sends its name, title, element, pointer position and theme', async () => {
  const page = await openPage(browser, { data: { theme: 'daylight' } });
  await page.locator('#panel-keyspam .btn-detach').scrollIntoViewIfNeeded();
  const box = await page.locator('#panel-keyspam .btn-detach').boundingBox();
  await page.mouse.click(box.x + 5, box.y + 5);
  const [[name, text]] = await waitActions(page, 1);
  assert.equal(name, 'detachPanel');
  assert.match(text, /^panel-keyspam,Key spammer,panel-keyspam,-?\d+,-?\d+,daylight$/);
  assert.equal(await page.isVisible('#panel-keyspam'), false, 'the panel leaves the main window');
});
