#!/usr/bin/env node
// Compares every #include under src/ with the layer graph in docs/architecture.md.
//
// The graph is the fenced block after the heading "## Layers": one line per module,
// "module -> dependency, dependency, ..." (or "module ->" for none). A module is a folder under
// src/ ("engine", "platform/x11"); the files directly in src/platform/ form the module
// "platform" (the interface headers). A file may include its own module's headers and those of
// the modules its module lists; nothing is transitive. Angle-bracket includes outside
// src/platform/ must be C++ standard library headers. "build_config.h" (generated) is allowed
// everywhere. Outside src/platform/ no file opens a file itself (std::ifstream, std::ofstream,
// std::fstream, fopen and the like): the platform's files API does it. Exit status 1 with one
// line per offending include or opening; --graph prints the graph the includes actually form.
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { join, dirname, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
// PW_LAYERS_SRC and PW_LAYERS_DOC point the check at another tree (its own tests do).
const src = process.env.PW_LAYERS_SRC || join(root, 'src');
const docPath = process.env.PW_LAYERS_DOC || join(root, 'docs', 'architecture.md');

const STANDARD = new Set(('algorithm any array atomic barrier bit bitset cassert cctype cerrno cfloat ' +
  'charconv chrono cinttypes climits clocale cmath compare complex concepts condition_variable ' +
  'coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar ' +
  'cwctype deque exception execution expected filesystem format forward_list fstream functional ' +
  'future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale ' +
  'map memory memory_resource mutex new numbers numeric optional ostream queue random ranges ' +
  'ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack ' +
  'stdexcept stop_token streambuf string string_view syncstream system_error thread tuple ' +
  'type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector ' +
  'version').split(' '));

// Ways of opening a file that belong behind the platform.
const FILE_OPENERS = /\bstd::(?:i|o)?fstream\b|\b(?:fopen|freopen|fdopen|_wfopen)\s*\(|#\s*include\s*<fstream>/;

function readGraph() {
  const text = readFileSync(docPath, 'utf8');
  const at = text.search(/^## Layers\b/m);
  if (at < 0) throw new Error(`${docPath}: no "## Layers" section`);
  const block = /```[^\n]*\n([\s\S]*?)```/.exec(text.slice(at));
  if (!block) throw new Error(`${docPath}: no graph block under "## Layers"`);
  const graph = new Map();
  for (const raw of block[1].split('\n')) {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) continue;
    const m = /^(\S+)\s*->\s*(.*)$/.exec(line);
    if (!m) throw new Error(`${docPath}: cannot read graph line "${raw}"`);
    const deps = m[2].split(',').map((d) => d.trim()).filter(Boolean);
    graph.set(m[1], new Set(deps));
  }
  return graph;
}

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p, out);
    else if (/\.(h|hpp|cpp|cc)$/.test(name)) out.push(p);
  }
  return out;
}

// The module of a path under src/: its folder, "platform" for the interface headers.
function moduleOf(file) {
  return dirname(relative(src, file)).split('/').join('/');
}

const graph = readGraph();
const actual = new Map();
const problems = [];
for (const file of walk(src)) {
  const mod = moduleOf(file);
  const rel = relative(root, file);
  const known = graph.has(mod);
  if (!known) problems.push(`${rel}: module "${mod}" is not in the layer graph`);
  // The core (everything but the platform's own folders) never opens a file itself.
  const core = mod !== 'platform' && !mod.startsWith('platform/');
  const lines = readFileSync(file, 'utf8').split('\n');
  lines.forEach((line, i) => {
    const q = /^\s*#\s*include\s+"([^"]+)"/.exec(line);
    const a = /^\s*#\s*include\s+<([^>]+)>/.exec(line);
    if (q) {
      const name = q[1];
      if (name === 'build_config.h') return;
      let target;
      if (existsSync(join(dirname(file), name))) target = join(dirname(file), name);
      else if (existsSync(join(src, name))) target = join(src, name);
      else {
        problems.push(`${rel}:${i + 1}: "${name}" is not a file of src/`);
        return;
      }
      const dep = moduleOf(target);
      if (dep === mod) return;
      if (!actual.has(mod)) actual.set(mod, new Set());
      actual.get(mod).add(dep);
      if (known && !graph.get(mod).has(dep)) {
        problems.push(`${rel}:${i + 1}: ${mod} includes "${name}" of ${dep}, which the layer graph does not allow (${mod} -> ${[...graph.get(mod)].join(', ') || 'nothing'})`);
      }
    } else if (a && !mod.startsWith('platform/') && !STANDARD.has(a[1])) {
      problems.push(`${rel}:${i + 1}: <${a[1]}> is not a C++ standard header; only src/platform/<backend>/ may include system headers`);
    }
    if (core) {
      const code = line.replace(/\/\/.*$/, '');
      const opened = FILE_OPENERS.exec(code);
      if (opened) {
        problems.push(`${rel}:${i + 1}: "${opened[0].trim()}" opens a file itself; outside src/platform/ files are read and written through platform/files.h (ReadFileText, WriteFileAtomically, ...)`);
      }
    }
  });
}

if (process.argv.includes('--graph')) {
  for (const [mod, deps] of [...actual].sort()) console.log(`${mod} -> ${[...deps].sort().join(', ')}`);
}
for (const p of problems) console.error(p);
if (problems.length) {
  console.error(`layering: ${problems.length} problem(s): includes outside the graph of ${relative(root, docPath)} or files opened outside the platform`);
  process.exit(1);
}
console.log(`layering: every include of src/ follows ${relative(root, docPath)}`);
