// The sweep page in a real browser (headless Chromium), opened from disk: its table holds the
// cells of sweep.csv and sorts, failed cases are marked with their error, the heat map of a
// two-axis plan and the line chart of a one-axis plan show each case's value on hover with a
// colour scale that clips a far-out value, kept cases link to their own pages, and the page
// neither logs an error nor makes a request. Pages are written by `travon report` from sweep
// folders made here, and by real `travon sweep` runs.
//   node sweep_page_test.mjs TRAVON [SCREENSHOTS]
// SCREENSHOTS: a folder where to keep a screenshot of each case's first page.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { Browser } from "./browser.mjs";

const [travon, screenshots] = process.argv.slice(2);
if (!travon) {
  console.error("usage: node sweep_page_test.mjs TRAVON [SCREENSHOTS]");
  process.exit(2);
}
const scratch = mkdtempSync(join(tmpdir(), "travon-sweep-page-test-"));

// --- Sweep folders -------------------------------------------------------------------------------

// CSV cells as sweep.csv writes them: quoted when they hold a comma or a quote.
const csvCell = c => (/[",\n]/.test(c) ? '"' + c.replace(/"/g, '""') + '"' : c);

// A sweep folder as `travon sweep` leaves it: sweep.json with the plan, sweep.csv with `rows`
// (each the cells after the case id and the axis values: status, error, end_time, wall_time,
// steps, metrics). `cells(id, values)` gives them; null leaves the case out (not run).
function writeSweep(name, { axes, product = true, metrics, cells }) {
  const dir = join(scratch, name);
  mkdirSync(dir, { recursive: true });
  const count = axes.reduce((n, a) => n * a.values.length, 1);
  const header = ["case [-]", ...axes.map(a => `${a.key} [${a.unit}]`), "status [-]", "error [-]",
                  "end_time [s]", "wall_time [s]", "steps [-]", ...metrics];
  const rows = [];
  for (let id = 0; id < count; ++id) {
    // The last axis varies fastest.
    let rest = id;
    const values = [];
    for (let k = axes.length - 1; k >= 0; --k) {
      values.unshift(axes[k].values[rest % axes[k].values.length]);
      rest = Math.floor(rest / axes[k].values.length);
    }
    const tail = cells(id, values);
    if (tail) rows.push([String(id), ...values, ...tail]);
  }
  const plan = { axes: axes.map(a => ({ key: a.key, log: !!a.log, unit: a.unit, values: a.values })),
                 base: "scenarios/test_bench.toml", cases: count, cases_file: null, file: "plan.toml",
                 hash: "0123456789abcdef", keep: "summary",
                 metrics: { efficiency: false, final: [], max: [], mean: [], min: [], window: 2 },
                 product, timeout: null };
  const ok = rows.filter(r => r[1 + axes.length] === "ok").length;
  writeFileSync(join(dir, "sweep.json"), JSON.stringify({
    plan, finished: rows.length, ok, error: rows.length - ok, timeout: 0, crashed: 0,
    not_run: count - rows.length, interrupted: false, jobs: 4, wall_time: 1.5, cases_per_second: 8,
    shard: { index: 0, count: 1 } }, null, 2));
  writeFileSync(join(dir, "sweep.csv"),
                [header, ...rows].map(r => r.map(csvCell).join(",")).join("\n") + "\n");
  return { dir, header, rows };
}

function writePage(dir, extra = []) {
  const out = execFileSync(travon, ["report", dir, ...extra], { encoding: "utf8" });
  return out.trim();
}

// --- The page ------------------------------------------------------------------------------------

const ready = "document.documentElement.dataset.state === 'ready'";
const openPages = [];

async function openPage(browser, file) {
  const page = await browser.newPage({ width: 1400, height: 1000 });
  openPages.push(page);
  await page.open(pathToFileURL(file).href, ready);
  return page;
}

async function waitFor(page, expression, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await page.evaluate(expression).catch(() => false))) {
    if (Date.now() > deadline) throw new Error(`not within ${timeoutMs} ms: ${expression}`);
    await new Promise(r => setTimeout(r, 50));
  }
}

async function assertQuiet(page, file) {
  if (screenshots) {
    await page.mouse("mouseMoved", 5, 5);
    writeFileSync(join(screenshots, file.split("/").slice(-2).join("_") + ".png"), await page.screenshot());
  }
  assert.deepEqual(page.errors, [], "errors in the console");
  assert.deepEqual(page.requests, [pathToFileURL(file).href], "requests beyond the page itself");
  assert.deepEqual(page.failed, [], "failed requests");
}

const headerCells = page => page.evaluate(
  "Array.from(document.querySelectorAll('#cases thead th'), th => th.textContent)");
const bodyCells = page => page.evaluate(
  "Array.from(document.querySelectorAll('#cases tbody tr'), tr => Array.from(tr.children, td => td.textContent))");
const shownCases = page => page.evaluate(
  "Array.from(document.querySelectorAll('#cases tbody tr'), tr => Number(tr.dataset.case))");

// Clicks the name of column `column` in the table's head, as a person would.
async function clickColumn(page, column) {
  const at = await page.evaluate(`(() => {
    const b = document.querySelector('#cases th[data-column="${column}"] button');
    b.scrollIntoView({ block: 'center', inline: 'center' });
    const r = b.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  await page.click(at.x, at.y);
}

// The case ids of `rows` by column `column`: by value, ascending or descending, empty cells last,
// equal ones by case.
function expectedOrder(rows, column, descending, numeric) {
  return rows.slice().sort((a, b) => {
    const x = a[column], y = b[column];
    if (x === "" || y === "") return x === y ? a[0] - b[0] : x === "" ? 1 : -1;
    const order = numeric ? Number(x) - Number(y) : x < y ? -1 : x > y ? 1 : 0;
    return order !== 0 ? (descending ? -order : order) : a[0] - b[0];
  }).map(r => Number(r[0]));
}

async function checkSorting(page, rows, column, numeric) {
  await clickColumn(page, column);
  assert.deepEqual(await shownCases(page), expectedOrder(rows, column, false, numeric), `column ${column} ascending`);
  assert.equal(await page.evaluate(`document.querySelector('#cases th[data-column="${column}"]').getAttribute('aria-sort')`),
               "ascending");
  await clickColumn(page, column);
  assert.deepEqual(await shownCases(page), expectedOrder(rows, column, true, numeric), `column ${column} descending`);
}

// What the tip or info box of chart `chart` shows, by label.
const shownInfo = (page, chart, box) => page.evaluate(`Object.fromEntries(Array.from(
  travonSweep.charts[${chart}].${box}.querySelectorAll('div'),
  d => [d.querySelector('.info-label').textContent.replace(/: $/, ''), d.querySelector('.info-value').textContent]))`);

// Moves the mouse onto cell (i, j) of heat map `chart` and reads the tip.
async function hoverCell(page, chart, i, j) {
  const { x, y } = await page.evaluate(`travonSweep.charts[${chart}].centre(${i}, ${j})`);
  await page.mouse("mouseMoved", x, y);
  return shownInfo(page, chart, "tip");
}

const colourMap = page => page.evaluate(
  "travonSweep.sweep.colour_map.map(c => c.map(v => Math.round(255 * v)))");

function assertColour(actual, expected, what) {
  assert.ok(actual.every((v, k) => Math.abs(v - expected[k]) <= 2), `${what}: ${actual} is not ${expected}`);
}

// --- Cases ---------------------------------------------------------------------------------------

const failedError = 'Travon_sf (mdlOutputs): line A </script><img src=x onerror="console.error(1)">, at t = 0.3 s';

const cases = {
  // Two axes: a heat map per metric, a far-out value clipped, a failed case and one not run.
  async twoAxes(browser) {
    const speeds = ["1000", "1500", "2000", "2500"], displacements = ["40", "70", "100"];
    const { dir, header, rows } = writeSweep("two_axes", {
      axes: [{ key: "inputs.pump_speed", unit: "rpm", values: speeds },
             { key: "inputs.motor_displacement", unit: "%", values: displacements }],
      metrics: ["mean_motor_speed [rpm]", "max_line_a_pressure [bar]"],
      cells: (id, [speed, displacement]) => {
        if (id === 10) return null;
        if (id === 5) return ["error", failedError, "0.3", "0.25", "120", "", ""];
        const motor = id === 7 ? -1131 : 900 + Number(speed) / 50 + Number(displacement) / 10 + id * 0.123456789;
        return ["ok", "", "2", String(0.02 + id / 1000), String(400 + id), String(motor),
                String(150 + 10.5 * id)];
      },
    });
    assert.equal(writePage(dir), join(dir, "sweep.html"));
    const file = join(dir, "sweep.html");
    const page = await openPage(browser, file);

    assert.equal(await page.evaluate("document.title"), "Sweep of test_bench.toml (12 cases)");
    assert.deepEqual(await headerCells(page), header);
    assert.deepEqual(await bodyCells(page), rows);
    assert.equal(await page.evaluate("document.querySelectorAll('#cases a').length"), 0, "links without case pages");

    // The failed case: its row marked, its error shown as text.
    const failedRow = await page.evaluate(`(() => {
      const tr = document.querySelector('#cases tr[data-case="5"]');
      return { failed: tr.classList.contains('failed'), status: tr.querySelector('.status').className,
               error: tr.querySelector('.error').textContent, rows: document.querySelectorAll('#cases tr.failed').length };
    })()`);
    assert.deepEqual(failedRow, { failed: true, status: "status status-error", error: failedError, rows: 1 });
    assert.match(await page.evaluate("document.getElementById('notes').textContent"), /1 case failed/);

    // Sorting by a metric (numbers, one empty), by the status (text), and back by case.
    await checkSorting(page, rows, header.indexOf("mean_motor_speed [rpm]"), true);
    await checkSorting(page, rows, header.indexOf("status [-]"), false);
    await checkSorting(page, rows, header.indexOf("inputs.motor_displacement [%]"), true);
    await clickColumn(page, 0);
    assert.deepEqual(await shownCases(page), rows.map(r => Number(r[0])));
    assert.deepEqual(await bodyCells(page), rows);

    // One heat map per metric, the first axis across.
    assert.deepEqual(await page.evaluate("travonSweep.charts.map(c => [c.kind, c.label, c.nx, c.ny])"),
                     [["heat map", "mean_motor_speed [rpm]", 4, 3], ["heat map", "max_line_a_pressure [bar]", 4, 3]]);
    // The outlier is clipped and said so; it takes the low end's colour, as does the lowest value
    // within the scale, and the highest takes the high end's.
    const note = await page.evaluate("document.querySelector('.chart-panel .clip-note').textContent");
    assert.match(note, /^colours clipped to \S+ \.\.\. \S+: 1 case below \(values farther than 3 interquartile ranges/);
    const map = await colourMap(page);
    const ok = rows.filter(r => r[3] === "ok" && r[0] !== "7");
    const speedColumn = header.indexOf("mean_motor_speed [rpm]");
    const lowest = ok.reduce((a, b) => (Number(a[speedColumn]) < Number(b[speedColumn]) ? a : b));
    const highest = ok.reduce((a, b) => (Number(a[speedColumn]) > Number(b[speedColumn]) ? a : b));
    const cellOf = id => [Math.floor(id / 3), id % 3];
    assertColour(await page.evaluate(`travonSweep.charts[0].pixel(${cellOf(7)})`), map[0], "the outlier");
    assertColour(await page.evaluate(`travonSweep.charts[0].pixel(${cellOf(Number(lowest[0]))})`), map[0], "the lowest");
    assertColour(await page.evaluate(`travonSweep.charts[0].pixel(${cellOf(Number(highest[0]))})`), map[4], "the highest");
    assert.equal(await page.evaluate("document.querySelectorAll('.chart-panel')[1].querySelector('.clip-note')"), null,
                 "a clipping note where nothing is clipped");

    // Hover: every case's own cells; the failed case with its error; the one not run said so.
    for (const id of [0, 7, 11]) {
      const row = rows.find(r => r[0] === String(id));
      const shown = await hoverCell(page, 0, ...cellOf(id));
      assert.deepEqual(shown, { case: String(id), "inputs.pump_speed [rpm]": row[1],
                                "inputs.motor_displacement [%]": row[2], "mean_motor_speed [rpm]": row[speedColumn],
                                status: "ok" }, `case ${id}`);
    }
    const failedTip = await hoverCell(page, 1, ...cellOf(5));
    assert.equal(failedTip.status, "error");
    assert.equal(failedTip.error, failedError);
    assert.equal(failedTip["max_line_a_pressure [bar]"], "–");
    assert.equal(await page.evaluate(`travonSweep.charts[1].cellAt(${cellOf(5)}).state`), "failed");
    assertColour(await page.evaluate(`travonSweep.charts[1].pixel(${cellOf(5)})`), [0xf3, 0xd6, 0xd6], "the failed case");
    assert.equal((await hoverCell(page, 1, ...cellOf(10))).status, "not run");
    await assertQuiet(page, file);
  },

  // One axis that varies (on a log scale), one of a single value: a line chart per metric.
  async oneAxis(browser) {
    const tolerances = ["1e-5", "1e-4", "1e-3", "1e-2"];
    const { dir, header, rows } = writeSweep("one_axis", {
      axes: [{ key: "solver.rel_tol", unit: "-", values: tolerances, log: true },
             { key: "time.stop", unit: "s", values: ["2"] }],
      metrics: ["final_pump_power [kW]"],
      cells: id => (id === 2 ? ["crashed", "killed by signal 6 (Aborted)", "", "1.2", "", ""]
                             : ["ok", "", "2", "0.5", String(900 - id), String(12.25 + id * 0.5)]),
    });
    const file = writePage(dir);
    const page = await openPage(browser, file);
    assert.deepEqual(await headerCells(page), header);
    assert.deepEqual(await bodyCells(page), rows);
    const chart = await page.evaluate(`(() => {
      const c = travonSweep.charts[0];
      return { kind: c.kind, data: c.plot.data, log: c.plot.scales.x.distr, failed: c.failedPoints };
    })()`);
    assert.deepEqual(chart, { kind: "line", data: [[1e-5, 1e-4, 1e-3, 1e-2], [12.25, 12.75, null, 13.75]],
                              log: 3, failed: [2] });
    assert.equal(await page.evaluate("document.querySelector('#cases tr[data-case=\"2\"]').className"), "failed");
    // Hover on each point: its case's cells; the crashed one with its error.
    for (const id of [0, 2, 3]) {
      const { x, y } = await page.evaluate(`(() => {
        const u = travonSweep.charts[0].plot;
        u.root.scrollIntoView({ block: 'center' });
        const r = u.over.getBoundingClientRect();
        const x = Math.min(Math.max(u.valToPos(${tolerances[id]}, 'x'), 1), r.width - 1);  // inside at the ends
        return { x: r.left + x, y: r.top + r.height / 2 };
      })()`);
      await page.mouse("mouseMoved", x, y);
      const shown = await shownInfo(page, 0, "info");
      assert.equal(shown.case, String(id));
      assert.equal(shown["solver.rel_tol [-]"], tolerances[id]);
      assert.equal(shown["final_pump_power [kW]"], id === 2 ? "–" : rows[id][header.length - 1]);
      assert.equal(shown.error, id === 2 ? "killed by signal 6 (Aborted)" : undefined);
    }
    await assertQuiet(page, file);
  },

  // Three axes that vary: a row of heat maps per metric, one per value of the third axis, on one
  // scale; four: the table, and a note instead of charts.
  async threeAxes(browser) {
    const axes = [{ key: "a.x", unit: "-", values: ["1", "2", "3"] }, { key: "a.y", unit: "-", values: ["1", "2"] },
                  { key: "solver.method", unit: "-", values: ['"esdirk"', '"bdf"'] }];
    const { dir, rows } = writeSweep("three_axes", {
      axes, metrics: ["mean_motor_speed [rpm]", "max_line_a_pressure [bar]"],
      cells: id => ["ok", "", "2", "0.5", "400", String(id), String(100 - id)],
    });
    const file = writePage(dir);
    const page = await openPage(browser, file);
    assert.deepEqual(await bodyCells(page), rows);
    assert.deepEqual(await page.evaluate("travonSweep.charts.map(c => [c.label, c.slice.index, c.nx, c.ny])"),
                     [["mean_motor_speed [rpm]", 0, 3, 2], ["mean_motor_speed [rpm]", 1, 3, 2],
                      ["max_line_a_pressure [bar]", 0, 3, 2], ["max_line_a_pressure [bar]", 1, 3, 2]]);
    assert.deepEqual(await page.evaluate("Array.from(document.querySelectorAll('.chart-panel h3'), h => h.textContent)"),
                     ['solver.method [-] = "esdirk"', 'solver.method [-] = "bdf"',
                      'solver.method [-] = "esdirk"', 'solver.method [-] = "bdf"']);
    // Cell (x 3, y 1) of the "bdf" map is case 9. On one scale across the row, the first case
    // takes the low end's colour and the last the high end's.
    const shown = await hoverCell(page, 1, 2, 0);
    assert.deepEqual(shown, { case: "9", "a.x [-]": "3", "a.y [-]": "1", "solver.method [-]": '"bdf"',
                              "mean_motor_speed [rpm]": "9", status: "ok" });
    const map = await colourMap(page);
    assertColour(await page.evaluate("travonSweep.charts[0].pixel(0, 0)"), map[0], "case 0");
    assertColour(await page.evaluate("travonSweep.charts[1].pixel(2, 1)"), map[4], "case 11");
    await assertQuiet(page, file);

    const four = writeSweep("four_axes", {
      axes: [...axes, { key: "b.w", unit: "-", values: ["1", "2"] }], metrics: ["mean_motor_speed [rpm]"],
      cells: id => ["ok", "", "2", "0.5", "400", String(id)],
    });
    const other = await openPage(browser, writePage(four.dir));
    assert.deepEqual(await bodyCells(other), four.rows);
    assert.equal(await other.evaluate("travonSweep.charts.length"), 0);
    assert.match(await other.evaluate("document.getElementById('notes').textContent"), /this plan varies 4/);
    await assertQuiet(other, join(four.dir, "sweep.html"));
  },

  // A real sweep writes its page; each kept case links to its own page, from the sweep's folder
  // and from a page written elsewhere.
  async keptCases(browser) {
    const dir = join(scratch, "kept");
    mkdirSync(dir, { recursive: true });
    const bench = fileURLToPath(new URL("../../scenarios/test_bench.toml", import.meta.url));
    const plan = join(dir, "plan.toml");
    writeFileSync(plan, `base = ${JSON.stringify(bench)}\n[axes]\n"inputs.motor_displacement" = [70, 85, 100]\n` +
                        `"time.stop" = [0.3]\n[metrics]\nwindow = 0.1\nmean = ["motor_speed"]\n[output]\nkeep = "all"\n`);
    const out = join(dir, "out");
    const sweep = spawnSync(travon, ["sweep", plan, "-o", out, "-j", "2", "--quiet"], { encoding: "utf8" });
    assert.equal(sweep.status, 0, sweep.stderr);
    const csv = readFileSync(join(out, "sweep.csv"), "utf8").trim().split("\n").map(l => l.split(","));
    const elsewhere = join(dir, "pages", "all cases #1.html");
    mkdirSync(join(dir, "pages"));
    assert.equal(writePage(out, ["-o", elsewhere]), elsewhere);
    for (const file of [join(out, "sweep.html"), elsewhere]) {
      const page = await openPage(browser, file);
      assert.deepEqual(await headerCells(page), csv[0]);
      assert.deepEqual(await bodyCells(page), csv.slice(1));
      assert.equal(await page.evaluate("travonSweep.charts[0].kind"), "line");
      await assertQuiet(page, file);
      for (const id of [0, 2]) {
        const at = await page.evaluate(`(() => {
          const a = document.querySelector('#cases tr[data-case="${id}"] a');
          a.scrollIntoView({ block: 'center' });
          const r = a.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        })()`);
        await page.click(at.x, at.y);
        const casePage = pathToFileURL(join(out, "cases", String(id), "report.html")).href;
        await waitFor(page, `location.href === ${JSON.stringify(casePage)} && ${ready}`);
        assert.equal(await page.evaluate("document.title"), `Travon run: test_bench, case ${id} of ${plan}`);
        await page.open(pathToFileURL(file).href, ready);
      }
    }
  },

  // A real sweep of a cases file of one column, its values out of order: a line chart through
  // them in the order of their values.
  async casesFile(browser) {
    const dir = join(scratch, "cases_file");
    mkdirSync(dir, { recursive: true });
    const bench = fileURLToPath(new URL("../../scenarios/test_bench.toml", import.meta.url));
    writeFileSync(join(dir, "cases.csv"), "inputs.motor_displacement\n100\n70\n85\n");
    writeFileSync(join(dir, "plan.toml"), `base = ${JSON.stringify(bench)}\ncases = "cases.csv"\n` +
                  `[metrics]\nwindow = 0.1\nmean = ["motor_speed"]\n`);
    const out = join(dir, "out");
    const sweep = spawnSync(travon, ["sweep", join(dir, "plan.toml"), "-o", out, "-j", "2", "--quiet"],
                            { encoding: "utf8" });
    assert.equal(sweep.status, 0, sweep.stderr);
    const file = join(out, "sweep.html");
    const csv = readFileSync(join(out, "sweep.csv"), "utf8").trim().split("\n").map(l => l.split(","));
    const page = await openPage(browser, file);
    assert.deepEqual(await bodyCells(page), csv.slice(1));
    const speed = csv[0].indexOf("mean_motor_speed [rpm]");
    const chart = await page.evaluate("(() => { const c = travonSweep.charts[0]; return { kind: c.kind, data: c.plot.data, cases: c.points.map(p => p.id) }; })()");
    assert.deepEqual(chart, { kind: "line", data: [[70, 85, 100], [1, 2, 0].map(id => Number(csv[1 + id][speed]))],
                              cases: [1, 2, 0] });
    await assertQuiet(page, file);
  },

  // A real sweep of two axes keeping summaries only: a heat map, no links.
  async summariesOnly(browser) {
    const dir = join(scratch, "summaries");
    mkdirSync(dir, { recursive: true });
    const bench = fileURLToPath(new URL("../../scenarios/test_bench.toml", import.meta.url));
    const plan = join(dir, "plan.toml");
    writeFileSync(plan, `base = ${JSON.stringify(bench)}\n[axes]\n"inputs.motor_displacement" = [70, 100]\n` +
                        `"inputs.pump_speed" = [1000, 1500, 2000]\n"time.stop" = [0.3]\n`);
    const out = join(dir, "out");
    const sweep = spawnSync(travon, ["sweep", plan, "-o", out, "-j", "3", "--quiet"], { encoding: "utf8" });
    assert.equal(sweep.status, 0, sweep.stderr);
    const file = join(out, "sweep.html");
    const csv = readFileSync(join(out, "sweep.csv"), "utf8").trim().split("\n").map(l => l.split(","));
    const page = await openPage(browser, file);
    assert.deepEqual(await bodyCells(page), csv.slice(1));
    assert.deepEqual(await page.evaluate("travonSweep.charts.map(c => [c.kind, c.label, c.nx, c.ny])"),
                     [["heat map", "wall_time [s]", 2, 3]]);
    assert.equal(await page.evaluate("document.querySelectorAll('#cases a').length"), 0);
    await assertQuiet(page, file);
  },

  // The efficiency map's own sweep (its built-in plan) has its page: a heat map of every metric
  // over pump displacement across and brake torque up, each cell the case's value.
  async efficiencyMap(browser) {
    const out = join(scratch, "efficiency map");
    const map = spawnSync(travon, ["efficiency-map", "-o", out, "--displacements", "20:100:40",
                                   "--torques", "20:820:400", "-j", "3", "--quiet"], { encoding: "utf8" });
    assert.equal(map.status, 0, map.stderr);
    const file = join(out, "sweep", "sweep.html");
    const csv = readFileSync(join(out, "sweep", "sweep.csv"), "utf8").trim().split("\n").map(l => l.split(","));
    const page = await openPage(browser, file);
    assert.deepEqual(await headerCells(page), csv[0]);
    assert.deepEqual(await bodyCells(page), csv.slice(1));
    const metrics = csv[0].slice(csv[0].indexOf("steps [-]") + 1);
    assert.deepEqual(await page.evaluate("travonSweep.charts.map(c => [c.kind, c.label, c.nx, c.ny])"),
                     metrics.map(m => ["heat map", m, 3, 3]));
    const facts = Object.fromEntries(await page.evaluate("travonSweep.sweep.facts"));
    assert.equal(facts.plan, "built in");
    assert.equal(facts["base scenario"], "built-in efficiency map");
    // Case 5: the second displacement, the third torque.
    const row = csv.find(r => r[0] === "5");
    assert.deepEqual(await hoverCell(page, 0, 1, 2),
                     { case: "5", [csv[0][1]]: row[1], [csv[0][2]]: row[2], [metrics[0]]: row[8], status: "ok" });
    await assertQuiet(page, file);
  },
};

let failures = 0, passed = 0;
const browser = await Browser.launch();
try {
  for (const [name, test] of Object.entries(cases)) {
    try {
      await test(browser);
      ++passed;
      console.log(`ok ${name}`);
    } catch (error) {
      ++failures;
      console.log(`FAILED ${name}: ${error.stack}`);
    }
    for (const page of openPages.splice(0)) await page.close();
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
