// Headless Chromium driven through the DevTools protocol over a pipe (--remote-debugging-pipe:
// JSON messages ended by a NUL byte, written to the browser's fd 3 and read from its fd 4), with
// nothing but Node's own modules.
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

export class Browser {
  static async launch(executable = process.env.CHROMIUM || "chromium") {
    const profile = mkdtempSync(join(tmpdir(), "travon-chromium-"));
    const child = spawn(executable, [
      "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
      "--no-first-run", "--no-default-browser-check", "--disable-extensions",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--force-device-scale-factor=1", "--user-data-dir=" + profile, "about:blank",
    ], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    const browser = new Browser(child, profile);
    await browser.send("Target.setDiscoverTargets", { discover: false });
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.stderr = "";
    child.stderr.on("data", chunk => { this.stderr = (this.stderr + chunk).slice(-4000); });
    let buffer = Buffer.alloc(0);
    child.stdio[4].on("data", chunk => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
        buffer = buffer.subarray(end + 1);
        this.dispatch(message);
      }
    });
    this.exited = new Promise(resolve => child.on("exit", code => {
      for (const { reject, method } of this.pending.values())
        reject(new Error(`browser exited (${code}) before answering ${method}: ${this.stderr}`));
      this.pending.clear();
      resolve(code);
    }));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  // A new tab with the protocol's page, runtime, log and network events recorded.
  async newPage({ width = 1400, height = 1000 } = {}) {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    this.listeners.add(message => { if (message.sessionId === sessionId) page.record(message); });
    for (const domain of ["Page", "Runtime", "Log", "Network"]) await page.send(domain + ".enable");
    await page.send("Emulation.setDeviceMetricsOverride",
                    { width, height, deviceScaleFactor: 1, mobile: false });
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send("Browser.close"), new Promise(r => setTimeout(r, 3000))]);
    } catch {
      // The browser may go before it answers.
    }
    if (this.child.exitCode === null) this.child.kill("SIGKILL");
    await this.exited;
    // The browser's helper processes may still be writing to the profile for a moment.
    await rm(this.profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

export class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.errors = [];    // console errors, uncaught exceptions, log entries of level error
    this.requests = [];  // every request the page made
    this.failed = [];    // requests that failed
    this.loaded = null;
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  record({ method, params }) {
    if (method === "Runtime.consoleAPICalled" && (params.type === "error" || params.type === "assert"))
      this.errors.push("console: " + params.args.map(a => a.value ?? a.description).join(" "));
    else if (method === "Runtime.exceptionThrown")
      this.errors.push("exception: " + (params.exceptionDetails.exception?.description ??
                                        params.exceptionDetails.text));
    else if (method === "Log.entryAdded" && params.entry.level === "error")
      this.errors.push("log: " + params.entry.text + (params.entry.url ? " " + params.entry.url : ""));
    else if (method === "Network.requestWillBeSent")
      this.requests.push(params.request.url);
    else if (method === "Network.loadingFailed")
      this.failed.push(params.errorText);
    else if (method === "Page.loadEventFired" && this.loaded) this.loaded();
  }

  // Opens `url` and waits for the load event and then for `readyExpression` to be true.
  async open(url, readyExpression, timeoutMs = 20000) {
    const loaded = new Promise(resolve => { this.loaded = resolve; });
    const { errorText } = await this.send("Page.navigate", { url });
    if (errorText) throw new Error(`cannot open ${url}: ${errorText}`);
    await loaded;
    const deadline = Date.now() + timeoutMs;
    while (!(await this.evaluate(readyExpression))) {
      if (Date.now() > deadline)
        throw new Error(`the page was not ready within ${timeoutMs} ms; errors: ${this.errors.join("; ")}`);
      await new Promise(r => setTimeout(r, 50));
    }
  }

  // The value of a script expression in the page (awaited when it is a promise).
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send("Runtime.evaluate",
      { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails)
      throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  }

  async mouse(type, x, y, extra = {}) {
    await this.send("Input.dispatchMouseEvent", { type, x, y, button: "none", ...extra });
  }

  async drag(fromX, fromY, toX, toY) {
    await this.mouse("mouseMoved", fromX, fromY);
    await this.mouse("mousePressed", fromX, fromY, { button: "left", buttons: 1, clickCount: 1 });
    for (let k = 1; k <= 5; ++k)
      await this.mouse("mouseMoved", fromX + (toX - fromX) * k / 5, fromY + (toY - fromY) * k / 5,
                       { button: "left", buttons: 1 });
    await this.mouse("mouseReleased", toX, toY, { button: "left", buttons: 0, clickCount: 1 });
  }

  async doubleClick(x, y) {
    await this.mouse("mouseMoved", x, y);
    for (const clickCount of [1, 2]) {
      await this.mouse("mousePressed", x, y, { button: "left", buttons: 1, clickCount });
      await this.mouse("mouseReleased", x, y, { button: "left", buttons: 0, clickCount });
    }
  }

  async click(x, y) {
    await this.mouse("mouseMoved", x, y);
    await this.mouse("mousePressed", x, y, { button: "left", buttons: 1, clickCount: 1 });
    await this.mouse("mouseReleased", x, y, { button: "left", buttons: 0, clickCount: 1 });
  }

  async close() {
    await this.browser.send("Target.closeTarget", { targetId: this.targetId });
  }

  // A PNG of the whole page.
  async screenshot() {
    const { data } = await this.send("Page.captureScreenshot",
      { format: "png", captureBeyondViewport: true });
    return Buffer.from(data, "base64");
  }
}
