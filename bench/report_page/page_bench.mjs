// The report page of a long run: its size, the time `travon report` takes to write it, and how
// soon headless Chromium shows it and answers the cursor and a zoom. Measures and prints, asserts
// nothing.
//   node bench/report_page/page_bench.mjs TRAVON [--rows N] [--repeat N] [--keep DIR]
// The run is the built-in scenario with its output interval set for N rows (default 1,000,000).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { Browser } from "../../tests/report_page/browser.mjs";

const args = process.argv.slice(2);
const travon = resolve(args[0] ?? "build/bin/travon");
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const rows = Number(option("--rows", 1000000));
const repeat = Number(option("--repeat", 3));
const keep = option("--keep", null);

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const dir = keep ? resolve(keep) : mkdtempSync(join(tmpdir(), "travon-page-bench-"));
mkdirSync(dir, { recursive: true });
const scenario = join(dir, "long.toml");
const stop = 20;
writeFileSync(scenario, readFileSync(join(root, "scenarios", "default.toml"), "utf8")
  .replace(/^output_interval = .*$/m, `output_interval = ${stop / (rows - 1)}`));

const seconds = start => (performance.now() - start) / 1000;
let start = performance.now();
execFileSync(travon, ["run", scenario, "-o", join(dir, "run"), "--quiet", "--no-plot", "--no-report"],
             { stdio: "inherit" });
console.log(`run: ${seconds(start).toFixed(1)} s`);
const csv = join(dir, "run", "signals.csv");
console.log(`signals.csv: ${(statSync(csv).size / 1e6).toFixed(0)} MB`);

const page = join(dir, "run", "report.html");
let write = Infinity;
for (let k = 0; k < repeat; ++k) {
  start = performance.now();
  execFileSync(travon, ["report", join(dir, "run")], { stdio: "ignore" });
  write = Math.min(write, seconds(start));
}
console.log(`travon report: ${write.toFixed(2)} s (best of ${repeat})`);
console.log(`report.html: ${(statSync(page).size / 1e6).toFixed(2)} MB`);

const browser = await Browser.launch();
try {
  for (let k = 0; k < repeat; ++k) {
    const tab = await browser.newPage({ width: 1400, height: 1000 });
    await tab.open(pathToFileURL(page).href, "document.documentElement.dataset.state === 'ready'", 60000);
    // From the start of navigation to the charts drawn and answering, and the page's own part.
    const figures = await tab.evaluate(`(async () => {
      const frame = () => new Promise(r => requestAnimationFrame(() => r()));
      await frame();
      const shown = performance.now();
      const c = travonReport.panels[0].chart;
      let t0 = performance.now();
      c.setCursor({ left: c.over.clientWidth / 2, top: 20 });
      await frame();
      const cursor = performance.now() - t0;
      t0 = performance.now();
      c.setScale('x', { min: 5, max: 6 });
      await frame();
      const zoom = performance.now() - t0;
      return { shown, script: travonReport.readyMs, cursor, zoom, rows: travonReport.run.rows,
               points: travonReport.run.points };
    })()`);
    console.log(`open ${k + 1}: interactive ${(figures.shown / 1000).toFixed(2)} s after navigation ` +
                `(page script ${(figures.script / 1000).toFixed(2)} s), cursor ${figures.cursor.toFixed(0)} ms, ` +
                `zoom ${figures.zoom.toFixed(0)} ms; ${figures.rows} rows as ${figures.points} points; ` +
                `errors: ${tab.errors.length}`);
    await tab.close();
  }
} finally {
  await browser.close();
  if (!keep) rmSync(dir, { recursive: true, force: true });
}
