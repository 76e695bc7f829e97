// The layering check on a small tree of its own: which lines it reports and which it lets
// through. Run by ctest (layering_rules); exits 1 with the differences.
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { tmpdir } from 'node:os';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const check = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'check-layering.mjs');
const dir = mkdtempSync(join(tmpdir(), 'pw-layering-'));
const graph = '# Architecture\n\n## Layers\n\n```\nengine -> platform\nplatform ->\nplatform/posix -> platform\n```\n';

// Each case: a file of the tree, one line of it, and whether the check must report that line.
const cases = [
  ['engine/a.cpp', 'std::ifstream in(path);', true],
  ['engine/a.cpp', 'std::ofstream out(path, std::ios::binary);', true],
  ['engine/a.cpp', 'std::fstream both(path);', true],
  ['engine/a.cpp', 'FILE* f = std::fopen(path, "rb");', true],
  ['engine/a.cpp', 'FILE* g = fopen (path, "r");', true],
  ['engine/a.cpp', '#include <fstream>', true],
  ['engine/a.cpp', '#include "platform/files.h"', false],
  ['engine/a.cpp', '// no std::ifstream here, the platform reads the file', false],
  ['engine/a.cpp', 'const auto text = platform::ReadFileText(path, kCap);', false],
  ['engine/a.cpp', 'int my_fopen_count = 0;', false],
  ['engine/a.cpp', 'std::ifstreamlike x;', false],
  ['platform/interface.h', 'std::ifstream in(path);', false],
  ['platform/posix/b.cpp', 'std::ifstream in(path);', false],
  ['platform/posix/b.cpp', 'FILE* f = fopen(path, "rb");', false],
];

const files = new Map();
for (const [file, line] of cases) {
  if (!files.has(file)) files.set(file, []);
  files.get(file).push(line);
}
for (const [file, lines] of files) {
  const path = join(dir, 'src', file);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, lines.join('\n') + '\n');
}
writeFileSync(join(dir, 'layers.md'), graph);
// The interface header the engine includes.
writeFileSync(join(dir, 'src', 'platform', 'files.h'), '');

const run = spawnSync(process.execPath, [check], {
  env: { ...process.env, PW_LAYERS_SRC: join(dir, 'src'), PW_LAYERS_DOC: join(dir, 'layers.md') },
  encoding: 'utf8',
});
rmSync(dir, { recursive: true, force: true });

const reported = run.stderr.split('\n').filter((l) => l.includes('opens a file itself'));
const failures = [];
for (const [file, line, expected] of cases) {
  const at = files.get(file).indexOf(line) + 1;
  const hit = reported.some((r) => r.includes(`${file}:${at}: `));
  if (hit !== expected) failures.push(`${file}:${at} "${line}": ${expected ? 'not reported' : 'reported'}`);
}
if (run.status !== 1) failures.push(`exit status ${run.status}, expected 1`);
if (failures.length) {
  console.error(failures.join('\n'));
  console.error(run.stderr);
  process.exit(1);
}
console.log(`layering rules: ${cases.length} cases as expected`);
