// Added to the real page by bench_editor_page (through the testing build's page script): drives
// the macro editor over the program's 100,000-event recording and reports, through
// __testReport, how long each step took until the frame after its result showed: open, a
// row selected, undo of a deletion and the jump to the end. Before the jump it reports where
// the list is on the screen and waits while the bench turns the wheel over it.
(function () {
  'use strict';
  var STEPS = 30, STEP_MS = 200;
  function $(id) { return document.getElementById(id); }
  function report(text) { window.__testReport(text); }
  function frame() {
    return new Promise(function (r) { requestAnimationFrame(function () { setTimeout(r, 0); }); });
  }
  function until(done) {
    return new Promise(function (r) {
      (function check() { if (done()) r(); else setTimeout(check, 1); })();
    });
  }
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function shown(i) {
    var el = $('me-list').querySelector('.me-row[data-index="' + i + '"]');
    var d = el && el.children[3];
    return !!d && d.textContent !== '' && d.textContent !== '\u2026';
  }
  function timed(name, act, done) {
    var t0 = performance.now();
    act();
    return until(done).then(frame).then(function () {
      report('time ' + name + ' ' + (performance.now() - t0).toFixed(1));
    });
  }
  // Calls to editMacro that have come back.
  var edits = 0;
  function go() {
    if (typeof window.editMacro !== 'function' || !$('macro-edit')) { setTimeout(go, 50); return; }
    var edit = window.editMacro;
    window.editMacro = function () {
      return Promise.resolve(edit.apply(window, arguments)).then(function (r) { edits++; return r; });
    };
    var list = $('me-list');
    wait(2500).then(function () {
      return timed('open', function () { $('macro-edit').click(); }, function () { return shown(0); });
    }).then(function () {
      return timed('select', function () {
        var row = list.querySelector('.me-row[data-index="3"]');
        row.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      }, function () {
        var row = list.querySelector('.me-row[data-index="3"]');
        return row && row.getAttribute('aria-selected') === 'true';
      });
    }).then(function () {
      var before = edits;
      $('me-delete').click();
      return until(function () { return edits > before; }).then(frame).then(wait.bind(null, 300));
    }).then(function () {
      var before = edits;
      return timed('undo', function () { $('me-undo').click(); }, function () {
        return edits > before && shown(3);
      });
    }).then(wait.bind(null, 500)).then(function () {
      // The bench leaves the page alone for STEPS * STEP_MS, then turns the wheel over the list
      // STEPS times, one step every STEP_MS.
      var box = list.getBoundingClientRect();
      report('list ' + Math.round(window.screenX + box.left + box.width / 2) + ' ' +
             Math.round(window.screenY + box.top + 40));
      report('mark ready');
      return wait(2 * STEPS * STEP_MS + 1000);
    }).then(function () {
      var last = -1;
      return timed('end', function () {
        last = window.__macroEditor ? window.__macroEditor.count - 1 : -1;
        list.scrollTop = list.scrollHeight;
      }, function () { return last >= 0 && shown(last); });
    }).then(function () {
      report('done');
    });
  }
  go();
})();
