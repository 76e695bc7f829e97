// Renders the page in every theme to PNG files, with a stubbed program behind it:
//   <theme>.png       the 420 by 560 window as it opens (with an update notice showing)
//   <theme>-full.png  the whole scrolling page
//   import-<theme>.png the review of an import with findings
//   detached-<theme>.png the key spammer in a panel window of its own (450 wide)
//   recorder-editor-<theme>.png the macro recorder in a panel window, its editor open
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launch, openPage, root, childInjection, PANEL_FUNCTIONS } from './harness.mjs';

const out = resolve(process.argv[2] || join(root, 'build', 'screenshots'));
mkdirSync(out, { recursive: true });

const data = {
  status: { count: 184, keySpamTargets: ['A', 'Space'], hkAuto: 'F6', autoClicking: true, autoClickCount: 37, canUndoContinue: true },
  settings: { sms: 100, locMode: 1, fixedX: 640, fixedY: 480, rptMode: 0, rptTimes: 50, tspd: 1.5, tloop: true },
  profiles: { current: 1, names: ['Default Tracking Profile', 'Farming'] },
  importResult: {
    ok: true, path: '/home/user/Macros/daily-report.pwm', name: 'Daily report', events: 312,
    report: { level: 'danger', matches: [
      { id: 'run-command', severity: 'DANGER', atSec: 1.25 },
      { id: 'type-and-send', severity: 'CAUTION', atSec: 4 },
    ] },
  },
};

const themes = ['pulsewright', 'daylight', 'ember', 'high-contrast'];
const browser = await launch();
try {
  for (const theme of themes) {
    const page = await openPage(browser, { data: { ...data, theme } });
    await page.evaluate(() => window.onUpdateAvailable('1.2.0', '1.0.1'));
    await page.waitForTimeout(350); // one status poll
    await page.screenshot({ path: join(out, `${theme}.png`) });
    await page.evaluate(() => document.getElementById('update-banner').classList.add('hidden'));
    await page.screenshot({ path: join(out, `${theme}-full.png`), fullPage: true });
    await page.click('#macro-import');
    await page.waitForSelector('#import-findings');
    await page.screenshot({ path: join(out, `import-${theme}.png`) });
    const child = await openPage(browser, { names: PANEL_FUNCTIONS, injection: childInjection(theme, 'panel-keyspam'), width: 450, height: 400 });
    await child.screenshot({ path: join(out, `detached-${theme}.png`) });
    const recorder = await openPage(browser, { names: PANEL_FUNCTIONS, injection: childInjection(theme, 'panel-tracker'), width: 576, height: 640 });
    await recorder.evaluate(() => {
      const rows = [[0, 0.4, 640, 480, 0, 0, 0, 0], [2, 0.55, 640, 480, 2, 0, 0, 0], [2, 0.62, 640, 480, 4, 0, 0, 0],
        [3, 1.2, 0, 0, 0, 65, 1, 0], [3, 1.28, 0, 0, 0, 65, 0, 0], [4, 2.0, 0, 0, 0, 0, 0, -120]];
      window.getMacroEvents = () => Promise.resolve({ count: rows.length, duration: 2, canUndo: true, canRedo: false, busy: '', offset: 0, rows });
    });
    await recorder.click('#macro-edit');
    await recorder.waitForSelector('#me-list .me-row');
    await recorder.click('#me-list .me-row[data-index="1"]');
    await recorder.screenshot({ path: join(out, `recorder-editor-${theme}.png`) });
  }
} finally {
  await browser.close();
}
console.log(`screenshots in ${out}`);
