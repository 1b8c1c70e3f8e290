// The page of a Travon sweep: its summary, a chart of each metric over the plan's axes (a line
// chart over one axis, drawn with uPlot; a heat map over two, drawn on a canvas of its own, and a
// row of them for a third) and the table of its cases, from the data travon writes into the page
// (the element #travon-sweep, see report/src/sweep_page.cpp). Nothing is fetched: the page works
// from disk, without a network.
(function () {
  "use strict";

  const sweep = JSON.parse(document.getElementById("travon-sweep").textContent);

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Six significant digits, without trailing zeros; "–" where there is no value.
  function formatValue(v) {
    if (v === null || v === undefined || !Number.isFinite(v)) return "–";
    return String(Number(v.toPrecision(6)));
  }

  // A cell of sweep.csv as a number, or null: an empty cell, text.
  function cellNumber(text) {
    if (typeof text !== "string" || text.trim() === "") return null;
    const v = Number(text);
    return Number.isFinite(v) ? v : null;
  }

  // "name [unit]" as its parts.
  function splitCell(cell) {
    const m = /^(.*) \[([^\]]*)\]$/.exec(cell);
    return m ? { name: m[1], unit: m[2] } : { name: cell, unit: "" };
  }

  // --- Cases -----------------------------------------------------------------------------------

  const statusColumn = sweep.status_column, errorColumn = sweep.error_column;
  // Each row of sweep.csv with its case id and page.
  const cases = sweep.rows.map((cells, index) => ({
    id: Number(cells[0]), cells, index, page: sweep.case_pages[index] || null,
    status: cells[statusColumn], error: cells[errorColumn],
  }));
  const caseById = new Map(cases.map(c => [c.id, c]));
  const failed = c => c.status !== "ok";

  // A link relative to the page, each part of its path encoded for a URL.
  function pageHref(path) {
    const encoded = path.split("/").map(encodeURIComponent).join("/");
    return path.startsWith("/") ? "file://" + encoded : encoded;
  }

  // --- Summary ---------------------------------------------------------------------------------

  function showSummary() {
    document.title = sweep.title;
    document.getElementById("title").textContent = sweep.title;
    document.getElementById("folder").textContent = sweep.folder;
    const list = element("dl");
    for (const [label, value] of sweep.facts) {
      const entry = element("div");
      entry.appendChild(element("dt", "", label));
      const className = { ok: "status-ok", error: "status-error", timeout: "status-error",
                          crashed: "status-error" }[label];
      entry.appendChild(element("dd", className && value !== "0" ? className : "", value));
      list.appendChild(entry);
    }
    document.getElementById("summary").appendChild(list);
  }

  function note(text, className) {
    document.getElementById("notes").appendChild(element("p", className || "note", text));
  }

  // --- Table -----------------------------------------------------------------------------------

  const table = { column: null, descending: false, order: cases.map(c => c.index) };

  // Whether every cell of a column that holds anything is a number: such a column sorts by value.
  function numericColumn(column) {
    return cases.every(c => c.cells[column] === "" || cellNumber(c.cells[column]) !== null);
  }

  // Rows by the column's values, ascending or descending; empty cells last either way, equal ones
  // by case.
  function sortedOrder(column, descending) {
    const numeric = numericColumn(column);
    const sign = descending ? -1 : 1;
    const byCase = (a, b) => a.id - b.id;
    return cases.slice().sort((a, b) => {
      const x = a.cells[column], y = b.cells[column];
      if (x === "" || y === "") return x === y ? byCase(a, b) : x === "" ? 1 : -1;
      const order = numeric ? cellNumber(x) - cellNumber(y)
                            : x.localeCompare(y, undefined, { numeric: true });
      return order !== 0 ? sign * order : byCase(a, b);
    }).map(c => c.index);
  }

  function sortBy(column, descending) {
    table.column = column;
    table.descending = descending;
    table.order = sortedOrder(column, descending);
    fillBody();
  }

  function fillHead() {
    const row = element("tr");
    sweep.header.forEach((cell, column) => {
      const { name, unit } = splitCell(cell);
      const th = element("th");
      th.dataset.column = String(column);
      th.scope = "col";
      const button = element("button", "sort");
      button.type = "button";
      button.appendChild(element("span", "name", name));
      if (unit) {
        button.appendChild(document.createTextNode(" "));
        button.appendChild(element("span", "unit", "[" + unit + "]"));
      }
      button.title = "Sort by " + name;
      button.addEventListener("click", () => {
        sortBy(column, table.column === column ? !table.descending : false);
      });
      th.appendChild(button);
      row.appendChild(th);
    });
    document.querySelector("#cases thead").appendChild(row);
  }

  function fillBody() {
    for (const th of document.querySelectorAll("#cases th")) {
      const column = Number(th.dataset.column);
      th.setAttribute("aria-sort", column !== table.column ? "none"
                                   : table.descending ? "descending" : "ascending");
    }
    const body = document.querySelector("#cases tbody");
    body.textContent = "";
    for (const index of table.order) {
      const c = cases[index];
      const tr = element("tr", failed(c) ? "failed" : "");
      tr.dataset.case = String(c.id);
      c.cells.forEach((cell, column) => {
        const td = element("td");
        if (column === 0 && c.page) {
          const a = element("a", "case-page", cell);
          a.href = pageHref(c.page);
          a.title = "The report page of case " + cell;
          td.appendChild(a);
        } else {
          td.textContent = cell;
        }
        if (column === statusColumn) td.className = "status status-" + (c.status === "ok" ? "ok" : "error");
        else if (column === errorColumn) td.className = "error";
        else if (cellNumber(cell) !== null) td.className = "number";
        tr.appendChild(td);
      });
      body.appendChild(tr);
    }
  }

  // --- What the charts show --------------------------------------------------------------------

  // The axes that take more than one value: a chart is drawn over one or two of them (an axis of
  // one value holds for every case).
  const varying = sweep.axes.map((a, k) => k).filter(k => sweep.axes[k].values.length > 1);

  // The case at value index idx[k] of each axis of a product plan, the last axis varying fastest.
  function productCase(idx) {
    let id = 0;
    sweep.axes.forEach((a, k) => { id = id * a.values.length + (idx[k] || 0); });
    return id;
  }

  // Where an axis places its values: by value when each is a number (above zero on a log axis),
  // else in order with the values as labels.
  function axisPositions(axis) {
    const byValue = axis.numbers.every(v => v !== null && (!axis.log || v > 0));
    return { byValue, log: byValue && axis.log,
             x: byValue ? axis.numbers.slice() : axis.values.map((v, i) => i) };
  }

  // What hovering over a case shows: the case, its axis values, the chart's value, its status.
  function caseInfo(c, id, chart) {
    const lines = [["case", String(id)]];
    const cells = c ? c.cells : null;
    sweep.axes.forEach((a, k) => lines.push([a.label, cells ? cells[1 + k] : ""]));
    if (!c) {
      lines.push(["status", "not run"]);
      return lines;
    }
    lines.push([chart.label, cells[chart.column] === "" ? "–" : cells[chart.column]]);
    lines.push(["status", c.status]);
    if (failed(c) && c.error) lines.push(["error", c.error]);
    if (c.page) lines.push(["page", "click to open the case's report page"]);
    return lines;
  }

  function showInfo(box, lines) {
    box.textContent = "";
    for (const [label, value] of lines) {
      const line = element("div", label === "error" ? "info-error" : "");
      line.appendChild(element("span", "info-label", label + ": "));
      line.appendChild(element("span", "info-value", value));
      box.appendChild(line);
    }
  }

  // --- Line charts -----------------------------------------------------------------------------

  // The cases of a chart over one axis, in the order of their places: product plans through the
  // axis's values, a list of cases through its rows.
  function lineCases(axisIndex) {
    const axis = sweep.axes[axisIndex];
    const places = axisPositions(axis);
    const points = [];
    if (sweep.product) {
      axis.values.forEach((v, i) => {
        const idx = sweep.axes.map(() => 0);
        idx[axisIndex] = i;
        const id = productCase(idx);
        points.push({ x: places.x[i], label: axis.labels[i], id, c: caseById.get(id) || null });
      });
    } else {
      const index = new Map(axis.values.map((v, i) => [v, i]));
      for (let id = 0; id < sweep.cases; ++id) {
        const c = caseById.get(id) || null;
        if (!c) continue;
        const i = index.get(c.cells[1 + axisIndex]);
        points.push({ x: places.byValue ? cellNumber(c.cells[1 + axisIndex]) : i,
                      label: axis.labels[i] ?? c.cells[1 + axisIndex], id, c });
      }
    }
    points.sort((a, b) => a.x - b.x || a.id - b.id);
    return { points, places };
  }

  const maxValueTicks = 12;

  function lineChart(panel, chart, axisIndex) {
    const axis = sweep.axes[axisIndex];
    const { points, places } = lineCases(axisIndex);
    const xs = points.map(p => p.x);
    const ys = points.map(p => (p.c ? cellNumber(p.c.cells[chart.column]) : null));
    const target = element("div", "line-chart");
    panel.appendChild(target);
    const info = element("div", "info", "Move over the chart to see each case.");
    panel.appendChild(info);
    const labels = new Map(points.map(p => [p.x, p.label]));
    const state = { points, hovered: null };
    const options = {
      width: 640, height: 320,
      scales: { x: { time: false, distr: places.log ? 3 : 1 }, y: { auto: true } },
      legend: { show: false },
      cursor: { drag: { x: false, y: false } },
      series: [{ label: axis.label }, {
        label: chart.label, stroke: "#1f77b4", width: 2,
        points: { show: true, size: 7, fill: "#1f77b4" },
      }],
      // Ticks at the plan's values, labelled as the plan's values are elsewhere, while they are
      // few; else uPlot's own ticks along a numeric axis.
      axes: [
        { label: axis.label,
          values: (u, splits) => splits.map(v => labels.get(v) ?? (places.byValue ? formatValue(v) : "")),
          splits: places.byValue && xs.length > maxValueTicks ? undefined : () => xs },
        { label: chart.label, size: 70 },
      ],
      hooks: {
        // Failed cases: a red cross at the foot of the chart, at their place.
        draw: [u => {
          const ctx = u.ctx;
          ctx.save();
          ctx.strokeStyle = "#c62828";
          ctx.lineWidth = 2 * devicePixelRatio;
          const y = u.bbox.top + u.bbox.height - 8 * devicePixelRatio, r = 5 * devicePixelRatio;
          for (const p of points) {
            if (!p.c || !failed(p.c)) continue;
            const x = u.valToPos(p.x, "x", true);
            ctx.beginPath();
            ctx.moveTo(x - r, y - r); ctx.lineTo(x + r, y + r);
            ctx.moveTo(x + r, y - r); ctx.lineTo(x - r, y + r);
            ctx.stroke();
          }
          ctx.restore();
        }],
        setCursor: [u => {
          const i = u.cursor.idx;
          state.hovered = i === null || i === undefined ? null : points[i];
          if (state.hovered) showInfo(info, caseInfo(state.hovered.c, state.hovered.id, chart));
        }],
      },
    };
    const plot = new uPlot(options, [xs, ys], target);
    plot.over.addEventListener("click", () => {
      if (state.hovered && state.hovered.c && state.hovered.c.page)
        location.href = pageHref(state.hovered.c.page);
    });
    return { kind: "line", label: chart.label, column: chart.column, plot, points, info,
             failedPoints: points.filter(p => p.c && failed(p.c)).map(p => p.id) };
  }

  // --- Heat maps -------------------------------------------------------------------------------

  // The colour of t (0 to 1) on the colour map: linear between its stops.
  function mapColour(t) {
    const stops = sweep.colour_map;
    const at = Math.min(Math.max(t, 0), 1) * (stops.length - 1);
    const k = Math.min(Math.floor(at), stops.length - 2), f = at - k;
    const c = stops[k].map((v, i) => Math.round(255 * (v + f * (stops[k + 1][i] - v))));
    return "rgb(" + c.join(",") + ")";
  }

  // Every k-th label, k the least at which neighbours keep `gap` px apart at `pitch` px per value.
  function thinned(extents, pitch, gap) {
    for (let every = 1; every < extents.length; ++every) {
      let fits = true;
      for (let i = 0; fits && i + every < extents.length; i += every)
        fits = (extents[i] + extents[i + every]) / 2 + gap <= every * pitch;
      if (fits) return every;
    }
    return Math.max(1, extents.length);
  }

  const font = '12px system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif';

  // The heat map of `chart` over axes `across` and `up`; for a third axis, the one of its values
  // `slice` ({ axis, index }) holds.
  function heatMap(panel, chart, across, up, slice = null) {
    const ax = sweep.axes[across], ay = sweep.axes[up];
    const nx = ax.values.length, ny = ay.values.length;
    const scale = chart.scale;
    // Layout in CSS pixels.
    const measure = document.createElement("canvas").getContext("2d");
    measure.font = font;
    const width = text => measure.measureText(text).width;
    const yTickWidth = Math.max(...ay.labels.map(width));
    // The second axis's title stands above the map, the first's below it.
    const left = Math.max(yTickWidth + 14, 40), right = 110, top = 26, bottom = 46;
    // Up to three maps of a row share the width.
    const share = slice ? Math.min(sweep.axes[slice.axis].values.length, 3) : 1;
    const room = Math.max(320, Math.min(920, (document.getElementById("charts").clientWidth - 24) / share));
    const cellWidth = Math.max(8, Math.min(96, Math.floor((room - left - right) / nx)));
    const cellHeight = Math.max(6, Math.min(48, Math.floor(400 / ny)));
    const plotWidth = cellWidth * nx, plotHeight = cellHeight * ny;
    const cssWidth = Math.ceil(Math.max(left + plotWidth + right, width("\u2191 " + ay.label) + 12,
                                        left + plotWidth / 2 + width(ax.label + " \u2192") / 2 + 8));
    const cssHeight = top + plotHeight + bottom;

    const canvas = element("canvas", "heat-map");
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(cssWidth * ratio);
    canvas.height = Math.round(cssHeight * ratio);
    canvas.style.width = cssWidth + "px";
    canvas.style.height = cssHeight + "px";
    const wrap = element("div", "heat-wrap");
    wrap.appendChild(canvas);
    const tip = element("div", "tip");
    tip.hidden = true;
    wrap.appendChild(tip);
    if (slice) {
      const az = sweep.axes[slice.axis];
      panel.appendChild(element("h3", "slice", az.label + " = " + az.labels[slice.index]));
    }
    panel.appendChild(wrap);

    // Each cell: its case and what it shows.
    const cells = [];
    for (let i = 0; i < nx; ++i) {
      for (let j = 0; j < ny; ++j) {
        const idx = sweep.axes.map(() => 0);
        idx[across] = i;
        idx[up] = j;
        if (slice) idx[slice.axis] = slice.index;
        const id = productCase(idx);
        const c = caseById.get(id) || null;
        const value = c ? cellNumber(c.cells[chart.column]) : null;
        let state = "value";
        if (!c) state = "not run";
        else if (failed(c)) state = "failed";
        else if (value === null) state = "no value";
        else if (value < scale.low) state = "below";
        else if (value > scale.high) state = "above";
        const t = value === null ? null : (value - scale.low) / (scale.high - scale.low);
        cells.push({ i, j, id, c, value, state, colour: t === null ? null : mapColour(t),
                     x: left + i * cellWidth, y: top + (ny - 1 - j) * cellHeight });
      }
    }
    const cellAt = (i, j) => cells[i * ny + j];

    // Cell labels: the values to 4 significant digits where every one fits its cell.
    const labelOf = v => String(Number(v.toPrecision(4)));
    const labelled = cellHeight >= 16 && cells.every(
      cell => cell.value === null || width(labelOf(cell.value)) + 6 <= cellWidth);

    const ctx = canvas.getContext("2d");
    ctx.scale(ratio, ratio);
    ctx.font = font;
    ctx.fillStyle = "#fff";
    ctx.fillRect(0, 0, cssWidth, cssHeight);
    for (const cell of cells) {
      const { x, y } = cell;
      if (cell.colour) {
        ctx.fillStyle = cell.colour;
        ctx.fillRect(x, y, cellWidth, cellHeight);
      } else {
        ctx.fillStyle = cell.state === "failed" ? "#f3d6d6" : "#eeeeee";
        ctx.fillRect(x, y, cellWidth, cellHeight);
      }
      if (cell.state === "failed") {
        ctx.strokeStyle = "#c62828";
        ctx.lineWidth = 2;
        const r = Math.min(cellWidth, cellHeight) * 0.28, cx = x + cellWidth / 2, cy = y + cellHeight / 2;
        ctx.beginPath();
        ctx.moveTo(cx - r, cy - r); ctx.lineTo(cx + r, cy + r);
        ctx.moveTo(cx + r, cy - r); ctx.lineTo(cx - r, cy + r);
        ctx.stroke();
      } else if (cell.state === "not run" || cell.state === "no value") {
        ctx.fillStyle = "#777";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText("–", x + cellWidth / 2, y + cellHeight / 2);
      } else if (labelled) {
        // Dark text on the light end of the map, light text on the dark end.
        const t = (cell.value - scale.low) / (scale.high - scale.low);
        ctx.fillStyle = t > 0.6 ? "#1b1b1b" : "#ffffff";
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(labelOf(cell.value), x + cellWidth / 2, y + cellHeight / 2);
      }
      if (cell.state === "below" || cell.state === "above") {
        // A clipped case: a notch in its corner, pointing the way its value lies.
        ctx.fillStyle = cell.state === "above" ? "#7a1212" : "#ffffff";
        const n = Math.max(2, Math.min(8, cellWidth / 3, cellHeight / 3));
        ctx.beginPath();
        ctx.moveTo(x + cellWidth - 1 - n, y + 1);
        ctx.lineTo(x + cellWidth - 1, y + 1);
        ctx.lineTo(x + cellWidth - 1, y + 1 + n);
        ctx.closePath();
        ctx.fill();
      }
    }
    ctx.strokeStyle = "#000";
    ctx.lineWidth = 1;
    ctx.strokeRect(left + 0.5, top + 0.5, plotWidth - 1, plotHeight - 1);

    // Tick labels, thinned where they would touch; the axes' titles.
    ctx.fillStyle = "#1b1b1b";
    const everyX = thinned(ax.labels.map(width), cellWidth, 6);
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    for (let i = 0; i < nx; i += everyX)
      ctx.fillText(ax.labels[i], left + (i + 0.5) * cellWidth, top + plotHeight + 5);
    ctx.fillText(ax.label + " \u2192", left + plotWidth / 2, top + plotHeight + 24);
    const everyY = thinned(ay.labels.map(() => 14), cellHeight, 2);
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    for (let j = 0; j < ny; j += everyY)
      ctx.fillText(ay.labels[j], left - 6, top + (ny - 1 - j + 0.5) * cellHeight);
    ctx.textAlign = "left";
    ctx.textBaseline = "alphabetic";
    ctx.fillText("\u2191 " + ay.label, 4, top - 9);

    // The colour bar with its ends and a value between.
    const barX = left + plotWidth + 14, barWidth = 14;
    for (let k = 0; k < plotHeight; ++k) {
      ctx.fillStyle = mapColour(1 - (k + 0.5) / plotHeight);
      ctx.fillRect(barX, top + k, barWidth, 1);
    }
    ctx.strokeRect(barX + 0.5, top + 0.5, barWidth - 1, plotHeight - 1);
    ctx.fillStyle = "#1b1b1b";
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    const barLabels = [[scale.high, top + 6], [(scale.low + scale.high) / 2, top + plotHeight / 2],
                       [scale.low, top + plotHeight - 6]];
    for (const [v, y] of barLabels) ctx.fillText(formatValue(v), barX + barWidth + 4, y);

    const state = { hovered: null };
    const cellUnder = event => {
      const r = canvas.getBoundingClientRect();
      const x = event.clientX - r.left - left, y = event.clientY - r.top - top;
      const i = Math.floor(x / cellWidth), j = ny - 1 - Math.floor(y / cellHeight);
      return x >= 0 && y >= 0 && i < nx && j >= 0 ? cellAt(i, j) : null;
    };
    canvas.addEventListener("mousemove", event => {
      const cell = cellUnder(event);
      state.hovered = cell;
      canvas.style.cursor = cell && cell.c && cell.c.page ? "pointer" : "default";
      if (!cell) {
        tip.hidden = true;
        return;
      }
      showInfo(tip, caseInfo(cell.c, cell.id, chart));
      tip.hidden = false;
      const r = canvas.getBoundingClientRect();
      const x = event.clientX - r.left, y = event.clientY - r.top;
      tip.style.left = Math.min(x + 14, Math.max(0, cssWidth - 260)) + "px";
      tip.style.top = (y + 16) + "px";
    });
    canvas.addEventListener("mouseleave", () => { state.hovered = null; tip.hidden = true; });
    canvas.addEventListener("click", event => {
      const cell = cellUnder(event);
      if (cell && cell.c && cell.c.page) location.href = pageHref(cell.c.page);
    });

    return {
      kind: "heat map", label: chart.label, column: chart.column, canvas, tip, scale, slice,
      nx, ny, cellAt, labelled,
      // The centre of cell (i, j) in the window, scrolled into view.
      centre(i, j) {
        canvas.scrollIntoView({ block: "center" });
        const r = canvas.getBoundingClientRect();
        const cell = cellAt(i, j);
        return { x: r.left + cell.x + cellWidth / 2, y: r.top + cell.y + cellHeight / 2 };
      },
      // The colour drawn at the centre of cell (i, j), as [r, g, b].
      pixel(i, j) {
        const cell = cellAt(i, j);
        const d = ctx.getImageData(Math.round((cell.x + cellWidth / 2) * ratio),
                                   Math.round((cell.y + 3) * ratio), 1, 1).data;
        return [d[0], d[1], d[2]];
      },
    };
  }

  // --- Charts ----------------------------------------------------------------------------------

  const charts = [];

  function showCharts() {
    const box = document.getElementById("charts");
    // Each draws the charts of one column into its panel.
    let draw = null;
    if (sweep.product && varying.length === 1) draw = (panel, chart) => [lineChart(panel, chart, varying[0])];
    else if (!sweep.product && sweep.axes.length === 1) draw = (panel, chart) => [lineChart(panel, chart, 0)];
    else if (sweep.product && varying.length === 2)
      draw = (panel, chart) => [heatMap(panel, chart, varying[0], varying[1])];
    else if (sweep.product && varying.length === 3) {
      // Small multiples: a heat map over the first two per value of the third, on one scale.
      draw = (panel, chart) => {
        const row = element("div", "slices");
        panel.appendChild(row);
        return sweep.axes[varying[2]].values.map((v, index) => {
          const box = element("div", "slice-box");
          row.appendChild(box);
          return heatMap(box, chart, varying[0], varying[1], { axis: varying[2], index });
        });
      };
    }
    if (!draw && sweep.product && varying.length === 0) {
      note("Every axis of this plan holds one value: there is nothing to chart over.");
      return;
    }
    if (!draw) {
      note(sweep.product
        ? "Charts are drawn over one, two or three axes that vary; this plan varies " + varying.length +
          ": see sweep.png for its pictures, and the table below."
        : "Charts are drawn over the axis of a list of cases with one column; this list has " +
          sweep.axes.length + ": see sweep.png for its pictures, and the table below.");
      return;
    }
    for (const chart of sweep.charts) {
      const panel = element("div", "chart-panel");
      panel.appendChild(element("h2", "", chart.label));
      box.appendChild(panel);
      charts.push(...draw(panel, chart));
      if (chart.scale.note && charts[charts.length - 1].kind === "heat map") {
        panel.appendChild(element("p", "clip-note", chart.scale.note + " (" + chart.scale.rule +
                                  "; hover shows each case's own value)"));
      }
    }
  }

  showSummary();
  if (cases.length === 0) note("No case of this sweep has finished yet.");
  const failures = cases.filter(failed).length;
  if (failures > 0)
    note(failures + (failures === 1 ? " case" : " cases") + " failed: marked in red, with the error, " +
         "in the table and the charts.", "note failed-note");
  fillHead();
  fillBody();
  showCharts();

  // For tests and the curious.
  window.travonSweep = { sweep, cases, charts, table, sortBy };
  document.documentElement.dataset.state = "ready";
})();
