// The report page in a real browser (headless Chromium), opened from disk: what it draws, what
// its cursor, zoom, legends and signal picker do, and that it neither logs an error nor makes a
// request. Pages are written by `travon report` from small results folders made here, and by a
// short `travon run`.
//   node page_test.mjs TRAVON [SCREENSHOT.png]
// SCREENSHOT.png: where to keep a screenshot of the transmission page.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { inflateSync } from "node:zlib";

import { Browser } from "./browser.mjs";

const [travon, screenshotPath] = process.argv.slice(2);
if (!travon) {
  console.error("usage: node page_test.mjs TRAVON [SCREENSHOT.png]");
  process.exit(2);
}
const scratch = mkdtempSync(join(tmpdir(), "travon-page-test-"));

// --- Results folders -----------------------------------------------------------------------------

const transmissionColumns = [
  ["time", "s"], ["pump_displacement", "%"], ["pump_speed", "rpm"], ["motor_speed", "rpm"],
  ["motor_displacement", "%"], ["pump_torque", "N·m"], ["motor_torque", "N·m"],
  ["lineAPressureState", "Pa"], ["line_a_pressure", "bar"], ["line_b_pressure", "bar"],
  ["charge_pressure", "bar"], ["pump_power", "kW"], ["motor_power", "kW"],
];
const unitColumns = [
  ["time", "s"], ["bt", "%"], ["n", "rpm"], ["dp", "bar"], ["mode_sign", "-"], ["bulk_modulus", "Pa"],
  ["Qs", "l/min"], ["Ms", "N·m"], ["Ps", "-"], ["Vi", "cm³"], ["QL", "l/min"],
  ["theoretical_flow", "l/min"], ["theoretical_torque", "N·m"], ["flow_a", "l/min"],
  ["flow_b", "l/min"], ["shaft_torque", "N·m"],
];

// Rows far enough apart on screen that the cursor lands on one at its time; every column its own
// curve of awkward numbers, a few held constant.
function tableRows(columns, count) {
  const rows = [];
  for (let i = 0; i < count; ++i) {
    const t = i * 0.05;
    rows.push(columns.map(([name], k) => {
      if (name === "time") return t;
      if (name === "bulk_modulus") return 1.5e9;
      if (name === "mode_sign" || name === "motor_displacement") return name === "mode_sign" ? 1 : 100;
      if (name === "lineAPressureState") return 1e5 * (150 + 120 * Math.sin(1.3 * t));
      if (name === "line_a_pressure") return 150 + 120 * Math.sin(1.3 * t);
      return Number(((k + 1) * 37.123457 * Math.sin(0.7 * t + k) + k * 3.3).toPrecision(12));
    }));
  }
  return rows;
}

function writeResults(name, columns, rows, summary) {
  const dir = join(scratch, name);
  mkdirSync(dir, { recursive: true });
  const header = columns.map(([n, u]) => `${n} [${u}]`).join(",");
  writeFileSync(join(dir, "signals.csv"),
                [header, ...rows.map(r => r.map(v => String(v)).join(","))].join("\n") + "\n");
  if (summary) writeFileSync(join(dir, "summary.json"), JSON.stringify(summary, null, 2));
  execFileSync(travon, ["report", dir], { stdio: "pipe" });
  return join(dir, "report.html");
}

const summaryOf = (scenario, module, extra = {}) => ({
  scenario, module, status: "ok", error: null, stop_time: 2, end_time: 2, wall_time: 0.05,
  realtime_factor: 40, method: "esdirk", rel_tol: 0.001, steps: 812, rhs_evals: 6000,
  zero_crossings: 12, resets: 30, warnings: ["Pirsel: [QL] table <b>empty</b>"], ...extra,
});

// --- The page ------------------------------------------------------------------------------------

const ready = "document.documentElement.dataset.state === 'ready'";

const openPages = [];

async function openPage(browser, file) {
  const page = await browser.newPage({ width: 1400, height: 1000 });
  openPages.push(page);
  await page.open(pathToFileURL(file).href, ready);
  return page;
}

function assertQuiet(page, file) {
  assert.deepEqual(page.errors, [], "errors in the console");
  assert.deepEqual(page.requests, [pathToFileURL(file).href], "requests beyond the page itself");
  assert.deepEqual(page.failed, [], "failed requests");
}

const panelTitles = page => page.evaluate(
  "Array.from(document.querySelectorAll('.panel h2'), h => h.textContent)");

// The legend values of every panel at the cursor, by signal name, and the time shown.
const legendValues = page => page.evaluate(`(() => {
  const values = {}, times = [];
  for (const p of travonReport.panels) {
    const cells = Array.from(p.box.querySelectorAll('.u-legend .u-series .u-value'), c => c.textContent);
    times.push(Number(cells[0]));
    p.signals.forEach((name, k) => { values[name] = cells[k + 1]; });
  }
  return { values, times };
})()`);

// Window coordinates of time t at the vertical middle of panel i's plotting area, scrolled into
// view.
const pointOf = (page, i, t) => page.evaluate(`(() => {
  travonReport.panels[${i}].box.scrollIntoView({ block: 'center' });
  const chart = travonReport.panels[${i}].chart;
  const r = chart.over.getBoundingClientRect();
  const x = Math.min(Math.max(chart.valToPos(${t}, 'x'), 1), r.width - 1);  // inside at the ends
  return { x: r.left + x, y: r.top + r.height / 2, left: r.left, width: r.width };
})()`);

const timeRanges = page => page.evaluate(
  "travonReport.panels.map(p => [p.chart.scales.x.min, p.chart.scales.x.max])");

function assertClose(actual, expected, what) {
  const tolerance = 2e-5 * Math.abs(expected) + 1e-9;
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: shown ${actual}, expected ${expected}`);
}

// Moves the mouse onto row `index` in panel `panel` and compares every legend with that row.
async function checkCursor(page, columns, rows, panel, index) {
  const t = rows[index][0];
  const { x, y } = await pointOf(page, panel, t);
  await page.mouse("mouseMoved", x, y);
  const { values, times } = await legendValues(page);
  for (const shown of times) assertClose(shown, t, "time at the cursor");
  let compared = 0;
  columns.forEach(([name], k) => {
    if (!(name in values)) return;
    assertClose(Number(values[name]), rows[index][k], `${name} at t = ${t}`);
    ++compared;
  });
  assert.ok(compared >= 5, `only ${compared} legend values found`);
}

// Pixels of a PNG as RGBA rows (8-bit RGB or RGBA, not interlaced).
function pngPixels(png) {
  assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
  let offset = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.subarray(offset + 4, offset + 8).toString("latin1");
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "bit depth");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, "colour type " + body[9]);
    } else if (type === "IDAT") {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      pixels[y * stride + i] = (line[i] + predictor) & 255;
    }
  }
  return { width, height, channels, pixels };
}

// --- Cases ---------------------------------------------------------------------------------------

const cases = {
  async transmission(browser) {
    const rows = tableRows(transmissionColumns, 41);
    const file = writeResults("transmission", transmissionColumns, rows, summaryOf("bench", "Travon_sf"));
    const page = await openPage(browser, file);

    assert.deepEqual(await panelTitles(page),
                     ["Pressures", "Shaft speeds", "Shaft torques", "Displacement settings", "Shaft powers"]);
    assert.ok(await page.evaluate(
      "Array.from(document.querySelectorAll('.panel')).every(p => p.querySelectorAll('.chart canvas').length === 1)"),
      "one chart with a canvas per panel");
    const summary = await page.evaluate(`Object.fromEntries(Array.from(document.querySelectorAll('#summary dt'),
                                          dt => [dt.textContent, dt.nextElementSibling.textContent]))`);
    assert.equal(summary.status, "ok");
    assert.equal(summary.method, "esdirk");
    assert.equal(summary.tolerances, "rel 0.001");
    assert.ok((await page.evaluate("document.getElementById('summary').textContent"))
              .includes("Pirsel: [QL] table <b>empty</b>"), "warnings shown as text");
    // Headed as what they are: the run's, whichever part said them (a module, the solver, the
    // engine on the pump shaft, the units' table ranges).
    assert.equal(await page.evaluate("document.querySelector('#summary details.warnings > summary').textContent"),
                 "1 warning of the run");
    assert.deepEqual(await page.evaluate(
      "travonReport.panels[4].chart.series.map(s => s.label)"),
      ["time [s]", "pump, from drive", "motor, to load", "overall efficiency"]);

    for (const [panel, index] of [[0, 7], [3, 23], [4, 40]]) await checkCursor(page, transmissionColumns, rows, panel, index);

    // Zoom on one chart: all follow; a double-click on another shows the whole run again.
    const full = await timeRanges(page);
    const box = await pointOf(page, 2, 0);
    await page.drag(box.left + 0.25 * box.width, box.y, box.left + 0.5 * box.width, box.y);
    const zoomed = await timeRanges(page);
    for (const range of zoomed) assert.deepEqual(range, zoomed[0]);
    assert.ok(zoomed[0][0] > 0.4 && zoomed[0][0] < 0.6 && zoomed[0][1] > 0.9 && zoomed[0][1] < 1.1,
              "zoomed to " + zoomed[0]);
    // The cursor still reads the rows within the zoomed range.
    await checkCursor(page, transmissionColumns, rows, 1, 15);
    const other = await pointOf(page, 4, 0.7);
    await page.doubleClick(other.x, other.y);
    assert.deepEqual(await timeRanges(page), full);

    // A legend entry hides its curve and shows it again.
    const entry = await page.evaluate(`(() => {
      const label = travonReport.panels[0].box.querySelectorAll('.u-legend .u-series')[2].querySelector('.u-label');
      label.scrollIntoView({ block: 'center' });
      const r = label.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`);
    await page.click(entry.x, entry.y);
    assert.equal(await page.evaluate("travonReport.panels[0].chart.series[2].show"), false);
    await page.click(entry.x, entry.y);
    assert.equal(await page.evaluate("travonReport.panels[0].chart.series[2].show"), true);

    // The picker lists every column with its unit; a new panel gets one axis per unit and the
    // time range the others show; removing it leaves the others in step.
    const options = await page.evaluate("Array.from(document.querySelectorAll('#signal-list option'), o => o.textContent)");
    assert.equal(options.length, transmissionColumns.length - 1);
    assert.ok(options[0].startsWith("pump_displacement [%]"), options[0]);
    await page.drag(box.left + 0.1 * box.width, box.y, box.left + 0.3 * box.width, box.y);
    const before = (await timeRanges(page))[0];
    await page.evaluate(`(() => {
      for (const o of document.querySelectorAll('#signal-list option'))
        o.selected = ['line_b_pressure', 'pump_speed', 'motor_speed'].includes(o.value);
      document.getElementById('add-panel').click();
    })()`);
    const added = await page.evaluate(`(() => {
      const c = travonReport.panels[5].chart;
      return { title: travonReport.panels[5].box.querySelector('h2').textContent,
               scales: c.series.slice(1).map(s => s.scale),
               axes: c.axes.slice(1).map(a => a.label), range: [c.scales.x.min, c.scales.x.max] };
    })()`);
    // In the order of the list.
    assert.deepEqual(added, { title: "pump_speed, motor_speed, line_b_pressure",
                              scales: ["unit:rpm", "unit:rpm", "unit:bar"],
                              axes: ["speed [rpm]", "line_b_pressure [bar]"], range: before });
    await checkCursor(page, transmissionColumns, rows, 5, 9);
    await page.evaluate("travonReport.panels[1].box.querySelector('.panel-head button').click()");
    assert.equal((await panelTitles(page)).length, 5);
    await page.doubleClick(box.x, box.y);
    for (const range of await timeRanges(page)) assert.deepEqual(range, full[0]);

    // A screenshot with something drawn on it: many pixels off white, some in the first curve's blue.
    await page.mouse("mouseMoved", 5, 5);
    const png = await page.screenshot();
    if (screenshotPath) writeFileSync(screenshotPath, png);
    const { width, height, channels, pixels } = pngPixels(png);
    let ink = 0, blue = 0;
    for (let i = 0; i < width * height; ++i) {
      const [r, g, b] = pixels.subarray(i * channels, i * channels + 3);
      if (r < 240 || g < 240 || b < 240) ++ink;
      if (Math.abs(r - 0x1f) < 24 && Math.abs(g - 0x77) < 24 && Math.abs(b - 0xb4) < 24) ++blue;
    }
    assert.ok(ink > 0.02 * width * height, `only ${ink} of ${width * height} pixels drawn`);
    assert.ok(blue > 200, `only ${blue} pixels of the first curve`);
    assertQuiet(page, file);
  },

  async failedRun(browser) {
    const columns = transmissionColumns.slice(0, 4);  // the speeds and the pump's setting
    const error = "Travon_sf (mdlOutputs): line A </script><img src=x onerror=\"console.error(1)\"> at t = 0.3 s";
    const file = writeResults("failed", columns, tableRows(columns, 7),
                              summaryOf("bench", "Travon_sf", { status: "error", error, end_time: 0.3 }));
    const page = await openPage(browser, file);
    assert.equal(await page.evaluate("document.querySelector('#summary .error-text').textContent"),
                 "The run failed: " + error);
    assert.equal(await page.evaluate("document.querySelector('#summary .status-error').textContent"), "error");
    assert.deepEqual(await panelTitles(page), ["Shaft speeds", "Displacement settings"]);
    assertQuiet(page, file);
  },

  // A run stopped while it wrote: status "running", the last line cut short.
  async stoppedRun(browser) {
    const columns = transmissionColumns.slice(0, 4);
    const dir = join(scratch, "stopped");
    writeResults("stopped", columns, tableRows(columns, 6), summaryOf("bench", "Travon_sf", { status: "running" }));
    writeFileSync(join(dir, "signals.csv"), readFileSync(join(dir, "signals.csv"), "utf8") + "0.3,1");
    execFileSync(travon, ["report", dir], { stdio: "pipe" });
    const file = join(dir, "report.html");
    const page = await openPage(browser, file);
    assert.equal(await page.evaluate("document.querySelector('#summary .status-running').textContent"), "running");
    assert.match(await page.evaluate("document.getElementById('summary').textContent"), /had not finished/);
    assert.match(await page.evaluate("document.getElementById('notes').textContent"),
                 /last line of signals\.csv is incomplete/);
    assert.equal(await page.evaluate("travonReport.run.rows"), 6);
    assert.deepEqual(await panelTitles(page), ["Shaft speeds", "Displacement settings"]);
    assertQuiet(page, file);
  },

  async emptyRun(browser) {
    const file = writeResults("empty", transmissionColumns, [],
                              summaryOf("bench", "Travon_sf", { status: "error", error: "cannot load Travon_sf" }));
    const page = await openPage(browser, file);
    assert.match(await page.evaluate("document.getElementById('notes').textContent"), /wrote no rows/);
    assert.deepEqual(await panelTitles(page), []);
    assert.equal(await page.evaluate("document.getElementById('add-panel').disabled"), true);
    assertQuiet(page, file);
  },

  async withoutSummary(browser) {
    const columns = transmissionColumns.slice(0, 3);
    const file = writeResults("no_summary", columns, tableRows(columns, 5), null);
    const page = await openPage(browser, file);
    assert.match(await page.evaluate("document.getElementById('summary').textContent"), /no summary\.json/);
    assert.deepEqual(await panelTitles(page), ["Shaft speeds", "Displacement settings"]);
    assertQuiet(page, file);
  },

  async unitModule(browser) {
    const rows = tableRows(unitColumns, 21);
    const file = writeResults("unit", unitColumns, rows, summaryOf("pump_unit", "Pirsel", { method: "fixed" }));
    const page = await openPage(browser, file);
    assert.deepEqual(await panelTitles(page), [
      "bt", "n", "dp", "mode_sign, Ps", "bulk_modulus", "Qs, QL, theoretical_flow, flow_a, flow_b",
      "Ms, theoretical_torque, shaft_torque", "Vi"]);
    await checkCursor(page, unitColumns, rows, 5, 12);
    assertQuiet(page, file);
  },

  // A drive cycle: the vehicle's panel first, the tracking and energy in the summary.
  async driveCycle(browser) {
    const dir = join(scratch, "cycle");
    const scenario = new URL("../../scenarios/loading_cycle.toml", import.meta.url);
    const run = spawnSync(travon, ["run", fileURLToPath(scenario), "--stop-time", "6", "-o", dir, "--quiet"],
                          { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    const file = join(dir, "report.html");
    const page = await openPage(browser, file);
    assert.deepEqual(await panelTitles(page), ["Vehicle speed", "Pressures", "Shaft speeds",
                                               "Shaft torques", "Displacement settings", "Shaft powers",
                                               "Loss powers"]);
    assert.deepEqual(await page.evaluate("travonReport.panels[0].chart.series.map(s => s.label)"),
                     ["time [s]", "target", "vehicle"]);
    const summary = await page.evaluate(`Object.fromEntries(Array.from(document.querySelectorAll('#summary dt'),
                                          dt => [dt.textContent, dt.nextElementSibling.textContent]))`);
    const written = JSON.parse(readFileSync(join(dir, "summary.json"), "utf8"));
    assert.match(summary["speed error"], /^RMS [0-9.e-]+, max [0-9.e-]+ km\/h$/);
    assert.equal(summary["cycle efficiency"], String(Number(written.energy.cycle_efficiency.toPrecision(3))));
    assert.match(summary["wheel energy"], / kJ$/);
    assertQuiet(page, file);
  },

  // A kept case of a sweep has a page of its own that names the plan, the case and its values.
  async sweepCase(browser) {
    const dir = join(scratch, "sweep");
    mkdirSync(dir, { recursive: true });
    const bench = fileURLToPath(new URL("../../scenarios/test_bench.toml", import.meta.url));
    writeFileSync(join(dir, "plan.toml"),
                  `base = ${JSON.stringify(bench)}\n[axes]\n"inputs.motor_displacement" = [70, 100]\n` +
                  `"time.stop" = [0.5]\n[output]\nkeep = "all"\n`);
    const sweep = spawnSync(travon, ["sweep", join(dir, "plan.toml"), "-o", join(dir, "out"), "-j", "2", "--quiet"],
                            { encoding: "utf8" });
    assert.equal(sweep.status, 0, sweep.stderr);
    const file = join(dir, "out", "cases", "1", "report.html");
    const page = await openPage(browser, file);
    const planFile = join(dir, "plan.toml");
    assert.equal(await page.evaluate("document.title"), `Travon run: test_bench, case 1 of ${planFile}`);
    const summary = await page.evaluate(`Object.fromEntries(Array.from(document.querySelectorAll('#summary dt'),
                                          dt => [dt.textContent, dt.nextElementSibling.textContent]))`);
    assert.equal(summary["sweep plan"], planFile);
    assert.equal(summary.case, "1");
    assert.equal(summary["inputs.motor_displacement [%]"], "100");
    assert.equal(summary["time.stop [s]"], "0.5");
    assert.equal(await page.evaluate("travonReport.run.rows"),
                 readFileSync(join(dir, "out", "cases", "1", "signals.csv"), "utf8").trim().split("\n").length - 1);
    assertQuiet(page, file);
  },

  // A run of a scenario's machine shows it: the machine file, each unit's size, every value and
  // where it came from, as summary.json holds them.
  async machine(browser) {
    const dir = join(scratch, "machine");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "big.toml"), "[motor]\ndisplacement = 140\n");
    writeFileSync(join(dir, "case.toml"),
                  "[time]\nstop = 0.3\n[machine]\nfile = \"big.toml\"\nrelief.setting = 420\n");
    const run = spawnSync(travon, ["run", join(dir, "case.toml"), "-o", join(dir, "out"), "--quiet"],
                          { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    const file = join(dir, "out", "report.html");
    const page = await openPage(browser, file);
    const summary = await page.evaluate(`Object.fromEntries(Array.from(document.querySelectorAll('#summary dt'),
                                          dt => [dt.textContent, dt.nextElementSibling.textContent]))`);
    const written = JSON.parse(readFileSync(join(dir, "out", "summary.json"), "utf8")).machine;
    assert.equal(summary.machine, `${written.file} (machine file)`);
    const rows = await page.evaluate(`Array.from(document.querySelectorAll('#machine tr'),
                                       tr => Array.from(tr.children, c => c.textContent))`);
    const motor = rows.find(r => r[0] === "motor");
    assert.deepEqual(motor.slice(0, 3), ["motor", "Kesmar", "140"]);
    const relief = rows.find(r => r[0] === "relief.setting");
    assert.deepEqual(relief, ["relief.setting", "420", "bar", written.values.find(v => v.key === "relief.setting").origin]);
    assert.match(relief[3], /^scenario \(.*case\.toml:5\)$/);
    assert.deepEqual(rows.find(r => r[0] === "relief.characteristic").slice(0, 2), ["relief.characteristic", "[[20,50]]"]);
    assert.equal(rows.find(r => r[0] === "motor.displacement")[3], written.values.find(v => v.key === "motor.displacement").origin);
    assertQuiet(page, file);
  },

  // A real run writes its page beside the other results, unless told not to.
  async travonRun(browser) {
    const dir = join(scratch, "run");
    const run = spawnSync(travon, ["run", "--stop-time", "0.3", "-o", dir, "--quiet"], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    const file = join(dir, "report.html");
    const page = await openPage(browser, file);
    assert.deepEqual(await panelTitles(page),
                     ["Pressures", "Shaft speeds", "Shaft torques", "Displacement settings", "Shaft powers",
                      "Loss powers"]);
    assert.equal(await page.evaluate("travonReport.run.rows"),
                 readFileSync(join(dir, "signals.csv"), "utf8").trim().split("\n").length - 1);
    // The energy breakdown: its figures are summary.json's, each bar part as wide as its share.
    const energy = JSON.parse(readFileSync(join(dir, "summary.json"), "utf8")).energy;
    const shown = await page.evaluate(`Array.from(document.querySelectorAll('#energy tr[data-key]'),
      tr => [tr.dataset.key, tr.children[1].textContent, tr.children[2].textContent])`);
    assert.deepEqual(shown.map(([key]) => key),
                     ["output", "pump_unit", "motor_unit", "charge_pump", "charge_relief", "main_relief_a",
                      "main_relief_b", "check_valves", "line_friction_a", "line_friction_b", "stored_change",
                      "residual"]);
    const six = v => String(Number(v.toPrecision(6)));
    for (const [key, kj, share] of shown) {
      assert.equal(kj, six(energy[key]), key);
      assert.equal(share, six(100 * energy[key] / energy.input), key);
    }
    const widths = await page.evaluate(`(() => {
      const bar = document.querySelector('#energy .energy-bar').getBoundingClientRect().width;
      return Array.from(document.querySelectorAll('#energy .energy-part'),
                        p => [p.dataset.key, p.getBoundingClientRect().width / bar]); })()`);
    assert.ok(widths.length >= 3, "bar parts " + JSON.stringify(widths));
    for (const [key, width] of widths) assert.ok(Math.abs(width - energy[key] / energy.input) < 0.01, key);
    // The figures on the bar: each part's title, and the text of those a tenth of the input or
    // more, are summary.json's.
    const labels = Object.fromEntries(shown.map(([key], i) => [key, i]));
    const parts = await page.evaluate(`Array.from(document.querySelectorAll('#energy .energy-part'),
      p => [p.dataset.key, p.title, p.textContent])`);
    let written = 0;
    for (const [key, title, text] of parts) {
      const name = title.slice(0, title.indexOf(":"));
      assert.ok(key in labels, key);
      assert.equal(title, `${name}: ${six(energy[key])} kJ (${six(100 * energy[key] / energy.input)} %)`, key);
      if (energy[key] >= 0.1 * energy.input) {
        assert.equal(text, `${name} ${six(energy[key])} kJ`, key);
        ++written;
      } else {
        assert.equal(text, "", key);
      }
    }
    assert.ok(written >= 1, "no figure written on the bar: " + JSON.stringify(parts));
    assertQuiet(page, file);
    const again = spawnSync(travon, ["run", "--stop-time", "0.1", "-o", dir, "--quiet", "--no-report"],
                            { encoding: "utf8" });
    assert.equal(again.status, 0, again.stderr);
    assert.equal(existsSync(file), false, "a stale report.html was left beside a run with --no-report");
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
