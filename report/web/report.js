// The report page of a Travon run: the summary, the overview's panels on one shared time axis and
// panels of chosen signals, drawn with uPlot from the data travon writes into the page (the
// element #travon-run, see report/src/report_page.cpp). Nothing is fetched: the page works from
// disk, without a network.
(function () {
  "use strict";

  const run = JSON.parse(document.getElementById("travon-run").textContent);

  const palette = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
                   "#7f7f7f", "#bcbd22", "#17becf"];

  // The overview's panels, as on the overview plot: signals missing from the run are left out of
  // their panel, a panel with none of its signals (or without the one it requires) is dropped.
  const overviewPanels = [
    { title: "Vehicle speed", quantity: "speed", requires: "vehicle_speed",
      curves: [["target_speed", "target"], ["vehicle_speed", "vehicle"]] },
    { title: "Pressures", quantity: "pressure",
      curves: [["line_a_pressure", "line A"], ["line_b_pressure", "line B"], ["charge_pressure", "charge"]] },
    { title: "Shaft speeds", quantity: "speed", curves: [["pump_speed", "pump"], ["motor_speed", "motor"]] },
    { title: "Shaft torques", quantity: "torque", curves: [["pump_torque", "pump"], ["motor_torque", "motor"]] },
    { title: "Displacement settings", quantity: "setting",
      curves: [["pump_displacement", "pump"], ["motor_displacement", "motor"]] },
    { title: "Shaft powers", quantity: "power",
      curves: [["pump_power", "pump, from drive"], ["motor_power", "motor, to load"]] },
    { title: "Loss powers", quantity: "power", requires: "pump_unit_loss",
      curves: [["pump_unit_loss", "pump unit"], ["motor_unit_loss", "motor unit"],
               ["charge_pump_loss", "charge pump"], ["charge_relief_loss", "charge relief"],
               ["main_relief_a_loss", "relief A"], ["main_relief_b_loss", "relief B"],
               ["check_valve_loss", "check valves"], ["line_a_friction_loss", "line A friction"],
               ["line_b_friction_loss", "line B friction"]] },
  ];

  // Where the energy of a transmission run went (summary.json's energy, kJ): what reached the
  // output, each loss and what the oil and the load's inertia keep, as parts of the input.
  const energyParts = [
    ["output", "output"], ["pump_unit", "pump unit"], ["motor_unit", "motor unit"],
    ["charge_pump", "charge pump"], ["charge_relief", "charge relief"],
    ["main_relief_a", "relief A"], ["main_relief_b", "relief B"], ["check_valves", "check valves"],
    ["line_friction_a", "line A friction"], ["line_friction_b", "line B friction"],
    ["stored_change", "stored (oil, inertias)"],
  ];

  const quantities = { "bar": "pressure", "Pa": "pressure", "rpm": "speed", "N·m": "torque",
                       "%": "setting", "kW": "power", "l/min": "flow", "m³/s": "flow",
                       "cm³": "displacement" };

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Six significant digits, without trailing zeros; "–" where a signal has no value.
  function formatValue(v) {
    if (v === null || v === undefined || !Number.isFinite(v)) return "–";
    return String(Number(v.toPrecision(6)));
  }

  function withUnit(text, unit) {
    return unit ? text + " [" + unit + "]" : text;
  }

  // --- Data ------------------------------------------------------------------------------------

  function base64Bytes(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // A packed column: base64 of the deflated bytes, regrouped by significance (all first bytes,
  // then all second bytes, ...).
  async function unpack(text, ArrayType) {
    const stream = new Blob([base64Bytes(text)]).stream()
      .pipeThrough(new DecompressionStream("deflate"));
    const planes = new Uint8Array(await new Response(stream).arrayBuffer());
    const width = ArrayType.BYTES_PER_ELEMENT;
    const n = planes.length / width;
    const bytes = new Uint8Array(planes.length);
    for (let k = 0; k < width; ++k) {
      const plane = k * n;
      for (let i = 0; i < n; ++i) bytes[i * width + k] = planes[plane + i];
    }
    return new ArrayType(bytes.buffer);
  }

  // The values of one signal for uPlot: a typed array, or a plain array with null for the values
  // that are not finite (uPlot leaves a gap there).
  async function signalValues(signal, points) {
    if ("constant" in signal) {
      return signal.constant === null ? new Array(points).fill(null)
                                      : new Float64Array(points).fill(signal.constant);
    }
    const values = await unpack(signal.f32, Float32Array);
    for (let i = 0; i < values.length; ++i) {
      if (!Number.isFinite(values[i])) return Array.from(values, v => Number.isFinite(v) ? v : null);
    }
    return values;
  }

  // --- Summary ---------------------------------------------------------------------------------

  function showSummary() {
    const s = run.summary;
    const scenario = s && s.scenario ? s.scenario : run.folder.split(/[\\/]/).pop();
    // A case of a sweep names its plan, its id and the values of the plan's axes.
    const sweep = s && s.sweep && typeof s.sweep === "object" ? s.sweep : null;
    const title = "Travon run: " + scenario +
      (sweep ? ", case " + sweep.case + " of " + (sweep.plan || "a sweep") : "");
    document.title = title;
    document.getElementById("title").textContent = title;
    document.getElementById("folder").textContent = run.folder;
    const box = document.getElementById("summary");
    if (!s) {
      box.appendChild(element("p", "problem", run.summary_problem));
      return;
    }
    const list = element("dl");
    const item = (label, value, className) => {
      if (value === undefined || value === null || value === "") return;
      const entry = element("div");
      entry.appendChild(element("dt", "", label));
      entry.appendChild(element("dd", className, String(value)));
      list.appendChild(entry);
    };
    const number = v => (typeof v === "number" ? formatValue(v) : undefined);
    item("scenario", s.scenario);
    if (sweep) {
      item("sweep plan", sweep.plan || "built in");
      item("case", sweep.case);
      for (const a of Array.isArray(sweep.axes) ? sweep.axes : [])
        item(a.key + (a.unit && a.unit !== "-" ? " [" + a.unit + "]" : ""), a.value, "sweep-axis");
    }
    item("module", s.module);
    item("status", s.status, "status-" + s.status);
    item("method", s.method);
    const tolerances = [];
    if (typeof s.rel_tol === "number") tolerances.push("rel " + formatValue(s.rel_tol));
    if (s.abs_tol !== undefined && s.abs_tol !== null)
      tolerances.push("abs " + (typeof s.abs_tol === "number" ? formatValue(s.abs_tol) : s.abs_tol));
    item("tolerances", tolerances.join(", "));
    if (typeof s.end_time === "number")
      item("simulated", formatValue(s.end_time) + " s of " + number(s.stop_time) + " s");
    item("steps", s.steps);
    item("right-hand-side evaluations", s.rhs_evals);
    item("zero crossings", s.zero_crossings);
    item("resets", s.resets);
    const rounded = v => String(Number(v.toPrecision(3)));
    if (typeof s.wall_time === "number") item("wall time", rounded(s.wall_time) + " s");
    if (typeof s.realtime_factor === "number") item("real-time factor", rounded(s.realtime_factor) + "x");
    item("rows", run.rows);
    // A drive cycle: how well the target was followed and what the cycle took.
    const t = s.tracking;
    if (t && typeof t.rms_error === "number" && typeof t.max_error === "number")
      item("speed error", "RMS " + rounded(t.rms_error) + ", max " + rounded(t.max_error) + " " + t.unit);
    const e = s.energy;
    if (e) {
      if (typeof e.pump_shaft === "number") item("pump shaft energy", rounded(e.pump_shaft) + " kJ");
      if (typeof e.wheels === "number") item("wheel energy", rounded(e.wheels) + " kJ");
      if (typeof e.cycle_efficiency === "number") item("cycle efficiency", rounded(e.cycle_efficiency));
    }
    // The machine of a scenario that describes one (summary.json's machine).
    const m = s.machine && typeof s.machine === "object" ? s.machine : null;
    if (m) item("machine", m.file ? m.file + " (machine file)" : "the scenario's [machine]");
    box.appendChild(list);
    showEnergy(box, s.energy);
    if (m) showMachine(box, m);

    if (s.status === "error")
      box.appendChild(element("p", "error-text", "The run failed: " + (s.error || "no error text")));
    if (s.status === "running")
      box.appendChild(element("p", "problem",
        "The run had not finished when this page was written (it was stopped, or is still running): " +
        "the page shows the rows written so far."));
    const warnings = Array.isArray(s.warnings) ? s.warnings : [];
    const details = element("details", "warnings");
    details.open = warnings.length > 0 && warnings.length <= 5;
    details.appendChild(element("summary", "",
      warnings.length === 0 ? "No warnings" :
      warnings.length + (warnings.length === 1 ? " warning" : " warnings") + " of the run"));
    const ul = element("ul");
    for (const w of warnings) ul.appendChild(element("li", "", w));
    details.appendChild(ul);
    box.appendChild(details);
  }

  // The breakdown as one bar of the input's parts (each part's width its share, the negative ones
  // left out of the bar; the figures on the wide ones and in each one's title) and a table of the
  // figures.
  function showEnergy(box, e) {
    if (!e || typeof e.input !== "number" || !(e.input > 0)) return;
    const section = element("div", "energy");
    section.id = "energy";
    section.appendChild(element("h2", "", "Where the energy went: " + formatValue(e.input) +
                                (typeof e.engine_inertia_change === "number" ? " kJ from the engine"
                                                                             : " kJ from the pump's drive")));
    const bar = element("div", "energy-bar");
    const table = element("table", "energy-figures");
    const head = element("tr");
    for (const text of ["", "kJ", "% of input"]) head.appendChild(element("th", "", text));
    table.appendChild(head);
    const row = (label, value, key, color) => {
      const tr = element("tr");
      tr.dataset.key = key;
      const name = element("td");
      if (color) {
        const swatch = element("span", "swatch");
        swatch.style.background = color;
        name.appendChild(swatch);
      }
      name.appendChild(document.createTextNode(label));
      tr.appendChild(name);
      tr.appendChild(element("td", "figure", formatValue(value)));
      tr.appendChild(element("td", "figure", formatValue(100 * value / e.input)));
      table.appendChild(tr);
    };
    energyParts.forEach(([key, label], i) => {
      const value = e[key];
      if (typeof value !== "number") return;
      const color = key === "stored_change" ? "#b0bec5" : palette[i % palette.length];
      if (value > 0) {
        const part = element("div", "energy-part");
        part.dataset.key = key;
        part.style.width = (100 * value / e.input) + "%";
        part.style.background = color;
        part.title = label + ": " + formatValue(value) + " kJ (" + formatValue(100 * value / e.input) + " %)";
        // Its figure written on it where the part is wide enough to hold it.
        if (value >= 0.1 * e.input) part.textContent = label + " " + formatValue(value) + " kJ";
        bar.appendChild(part);
      }
      row(label, value, key, color);
    });
    if (typeof e.residual === "number") row("residual", e.residual, "residual");
    section.appendChild(bar);
    section.appendChild(table);
    if (typeof e.efficiency === "number")
      section.appendChild(element("p", "", "Efficiency (output over input): " + formatValue(e.efficiency)));
    box.appendChild(section);
  }

  // The machine that ran: each unit's table, size and data range, the lines, then every value with
  // its unit and where it came from.
  function showMachine(box, m) {
    const details = element("details", "machine");
    details.id = "machine";
    details.appendChild(element("summary", "", "Machine: " + (m.file || "the scenario's [machine]")));
    const table = (head, rows) => {
      const t = element("table", "machine-figures");
      const tr = element("tr");
      for (const text of head) tr.appendChild(element("th", "", text));
      t.appendChild(tr);
      for (const cells of rows) {
        const r = element("tr");
        for (const text of cells) r.appendChild(element("td", "", String(text)));
        t.appendChild(r);
      }
      details.appendChild(t);
    };
    const range = (pair, unit) => (Array.isArray(pair) ? pair.map(formatValue).join("-") + " " + unit : "");
    const units = Array.isArray(m.units) ? m.units : [];
    table(["unit", "module", "displacement [cm³/rev]", "speed", "pressure", "setting", "table"],
          units.map(u => [u.part, u.module, formatValue(u.displacement), range(u.speed, "rpm"),
                          range(u.pressure, "bar"), range(u.setting, "%"), u.table]));
    if (m.lines && m.lines.a && m.lines.b) {
      details.appendChild(element("p", "", "Line A " + formatValue(m.lines.a.volume) + " L, line B " +
                                  formatValue(m.lines.b.volume) + " L"));
    }
    const values = Array.isArray(m.values) ? m.values : [];
    table(["key", "value", "unit", "from"],
          values.map(v => [v.key, typeof v.value === "number" ? formatValue(v.value) : JSON.stringify(v.value)
                                                                               .replace(/^"|"$/g, ""),
                           v.unit, v.origin]));
    box.appendChild(details);
  }

  function showNotes() {
    const notes = document.getElementById("notes");
    if (run.rows === 0) {
      notes.appendChild(element("p", "note",
        "This run wrote no rows: there is nothing to plot."));
    }
    if (run.last_line_left_out) {
      notes.appendChild(element("p", "note",
        "The last line of signals.csv is incomplete (the run was stopped while writing it) and is left out."));
    }
    if (run.reduction) {
      notes.appendChild(element("p", "note",
        "This run has " + run.rows.toLocaleString("en") + " rows, more than the page shows one by one: " +
        "each signal is reduced to its smallest and largest value over each of " +
        run.reduction.buckets.toLocaleString("en") + " time buckets of " +
        run.reduction.rows_per_bucket + " rows, so peaks are kept. signals.csv has every row."));
    }
  }

  // --- Charts ----------------------------------------------------------------------------------

  const panelsBox = document.getElementById("panels");
  const panels = [];  // { title, signals, chart, box }
  let time = null;
  let syncing = false;

  function chartWidth() {
    return Math.max(320, panelsBox.clientWidth - 20);
  }

  // Tick labels of a y axis: plain numbers, an exponent beyond six digits ("1.5e9").
  function tickLabels(u, splits) {
    return splits.map(v => {
      if (v === null || v === undefined) return "";
      const size = Math.abs(v);
      if (size !== 0 && (size >= 1e6 || size < 1e-3)) return v.toExponential(2).replace(/\.?0+e/, "e");
      return String(Number(v.toPrecision(6)));
    });
  }

  // Every chart has the same room for a left and a right axis, so that their time axes line up.
  const axisSize = 64, axisLabelSize = 22;
  function yAxis(a) {
    return { scale: a.scale, label: a.label, side: a.side, size: axisSize, labelSize: axisLabelSize,
             values: tickLabels, grid: { show: a.side === 3 } };
  }
  function emptyRightAxis(scale) {
    return { scale, side: 1, size: axisSize, labelSize: axisLabelSize, label: "", values: () => [],
             ticks: { show: false }, grid: { show: false } };
  }

  // Every chart shows the same time range: a zoom on one is passed on to the others.
  function followTimeRange(u, key) {
    if (key !== "x" || syncing) return;
    const { min, max } = u.scales.x;
    syncing = true;
    try {
      for (const p of panels) {
        const x = p.chart.scales.x;
        if (p.chart !== u && (x.min !== min || x.max !== max)) p.chart.setScale("x", { min, max });
      }
    } finally {
      syncing = false;
    }
  }

  // curves: [{ signal, label, unit, values, axis }]; axes: [{ scale, label, side, range }].
  function addPanel(title, curves, axes) {
    const box = element("section", "panel");
    const head = element("div", "panel-head");
    head.appendChild(element("h2", "", title));
    const remove = element("button", "", "Remove");
    remove.type = "button";
    remove.title = "Remove this panel";
    head.appendChild(remove);
    box.appendChild(head);
    const target = element("div", "chart");
    box.appendChild(target);
    panelsBox.appendChild(box);

    const scales = { x: { time: false } };
    for (const a of axes) scales[a.scale] = a.range ? { auto: false, range: a.range } : { auto: true };
    const options = {
      width: chartWidth(),
      height: 260,
      scales,
      series: [{ label: "time [s]", value: (u, v) => formatValue(v) }].concat(curves.map((c, k) => ({
        label: c.label,
        scale: c.axis,
        stroke: palette[k % palette.length],
        width: 1.5,
        value: (u, v) => formatValue(v),
      }))),
      axes: [{ label: "time [s]" }].concat(axes.map(yAxis),
                                           axes.some(a => a.side === 1) ? [] : [emptyRightAxis(axes[0].scale)]),
      cursor: {
        y: false,  // no horizontal line: it would mean nothing on the other charts
        drag: { x: true, y: false },
        // The cursor moves on every chart; zooming is passed on by followTimeRange.
        sync: { key: "travon", setSeries: false,
                filters: { pub: type => type === "mousemove" || type === "mouseenter" || type === "mouseleave" } },
      },
      legend: { live: true },
      hooks: { setScale: [followTimeRange] },
    };
    const data = [time].concat(curves.map(c => c.values));
    const chart = new uPlot(options, data, target);
    const panel = { title, signals: curves.map(c => c.signal), chart, box };
    if (panels.length > 0) {
      const { min, max } = panels[0].chart.scales.x;
      if (min !== chart.scales.x.min || max !== chart.scales.x.max) chart.setScale("x", { min, max });
    }
    panels.push(panel);
    remove.addEventListener("click", () => {
      chart.destroy();
      box.remove();
      panels.splice(panels.indexOf(panel), 1);
    });
    return panel;
  }

  // A panel of chosen signals: one axis per unit, the first on the left, the next on the right.
  function addSignalPanel(names, signals) {
    const units = [];
    for (const name of names) if (!units.includes(signals.get(name).unit)) units.push(signals.get(name).unit);
    const axes = units.map((unit, i) => {
      const same = names.filter(n => signals.get(n).unit === unit);
      return {
        scale: "unit:" + unit,
        label: withUnit(same.length === 1 ? same[0] : quantities[unit] || "value", unit),
        side: i % 2 === 0 ? 3 : 1,
      };
    });
    const curves = names.map(name => {
      const s = signals.get(name);
      return { signal: name, label: name, unit: s.unit, values: s.values, axis: "unit:" + s.unit };
    });
    return addPanel(names.join(", "), curves, axes);
  }

  function showOverview(signals, derived) {
    let any = false;
    for (const layout of overviewPanels) {
      if (layout.requires && !signals.has(layout.requires)) continue;
      const present = layout.curves.filter(([name]) => signals.has(name));
      if (present.length === 0) continue;
      any = true;
      const unit = signals.get(present[0][0]).unit;
      const curves = present.map(([name, label]) => ({
        signal: name, label, unit, values: signals.get(name).values, axis: "y" }));
      const axes = [{ scale: "y", label: withUnit(layout.quantity, unit), side: 3 }];
      if (layout.title === "Shaft powers" && derived.has("overall_efficiency")) {
        curves.push({ signal: "overall_efficiency", label: "overall efficiency", unit: "-",
                      values: derived.get("overall_efficiency").values, axis: "efficiency" });
        axes.push({ scale: "efficiency", label: "overall efficiency [-]", side: 1, range: [0, 1.05] });
      }
      addPanel(layout.title, curves, axes);
    }
    return any;
  }

  // A unit module's run (or any run without the transmission's signals): every signal, one panel
  // per unit, in the order the units first appear.
  function showByUnit(signals) {
    const groups = new Map();
    for (const [name, s] of signals) {
      if (!groups.has(s.unit)) groups.set(s.unit, []);
      groups.get(s.unit).push(name);
    }
    for (const names of groups.values()) addSignalPanel(names, signals);
  }

  function showPicker(signals) {
    const list = document.getElementById("signal-list");
    for (const [name, s] of signals) {
      const option = element("option", "", withUnit(name, s.unit) + (s.description ? " — " + s.description : ""));
      option.value = name;
      list.appendChild(option);
    }
    const add = document.getElementById("add-panel");
    if (run.rows === 0) {
      list.disabled = true;
      add.disabled = true;
      return;
    }
    add.addEventListener("click", () => {
      const names = Array.from(list.selectedOptions, o => o.value);
      if (names.length === 0) {
        list.focus();
        return;
      }
      addSignalPanel(names, signals).box.scrollIntoView({ block: "nearest" });
    });
  }

  async function start() {
    const started = performance.now();
    showSummary();
    showNotes();
    if (typeof DecompressionStream === "undefined") {
      document.getElementById("notes").appendChild(element("p", "problem",
        "This browser cannot unpack the page's data (it lacks DecompressionStream): " +
        "open the page in a current browser."));
      return;
    }
    time = await unpack(run.time.f64, Float64Array);
    const load = async list => {
      const map = new Map();
      const values = await Promise.all(list.map(s => signalValues(s, run.points)));
      list.forEach((s, i) => map.set(s.name, { unit: s.unit, description: s.description, values: values[i] }));
      return map;
    };
    const signals = await load(run.signals);
    const derived = await load(run.derived);
    showPicker(signals);
    if (run.rows > 0 && !showOverview(signals, derived)) showByUnit(signals);

    let resizing = 0;
    window.addEventListener("resize", () => {
      clearTimeout(resizing);
      resizing = setTimeout(() => {
        for (const p of panels) p.chart.setSize({ width: chartWidth(), height: 260 });
      }, 100);
    });
    window.travonReport = { run, panels, readyMs: performance.now() - started };
    document.documentElement.dataset.state = "ready";
  }

  start().catch(error => {
    document.getElementById("notes").appendChild(element("p", "problem",
      "The page could not show the run: " + error));
    throw error;
  });
})();
