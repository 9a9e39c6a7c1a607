// SPDX-License-Identifier: MIT
// The page's rig: the simulator on a pseudo-terminal, cockpit-ws with a local session (no login)
// on a free loopback port serving web/ as the test user's own Cockpit page, and Debian's chromium.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.ZARVELL_SOURCE_DIR ? path.resolve(process.env.ZARVELL_SOURCE_DIR) : path.resolve(here, "../..");

// Where zarvell-io and dio-module-sim are: ZARVELL_BIN (CTest gives the build's bin folder),
// else the default build.
export const binDir = process.env.ZARVELL_BIN || path.join(sourceDir, "build/default/bin");
const cockpitWs = process.env.COCKPIT_WS || "/usr/lib/cockpit/cockpit-ws";
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";

export function missingTools() {
    return [cockpitWs, chromiumPath, path.join(binDir, "zarvell-io"), path.join(binDir, "dio-module-sim")]
        .filter((file) => !fs.existsSync(file));
}

// A child whose first line of standard output says it is ready.
async function firstLine(child, what) {
    const lines = readline.createInterface({ input: child.stdout });
    const exited = once(child, "exit").then(([code]) => {
        throw new Error(what + " exited (" + code + ") before it was ready");
    });
    const [line] = await Promise.race([once(lines, "line"), exited]);
    return { line, lines };
}

export class Simulator {
    // options: extra dio-module-sim arguments, e.g. ["--di", "32", "--do", "32"].
    static async start(dir, args = []) {
        const link = path.join(dir, "line-" + Math.random().toString(16).slice(2, 8));
        const child = spawn(path.join(binDir, "dio-module-sim"), ["--link", link, "--quiet", ...args], {
            stdio: ["pipe", "pipe", "inherit"],
        });
        const { line, lines } = await firstLine(child, "dio-module-sim");
        const sim = new Simulator();
        sim.child = child;
        sim.pty = line.trim();
        sim.link = link;
        sim.lines = lines;
        return sim;
    }

    // One console command: di HEX, clear, state.
    send(command) {
        this.child.stdin.write(command + "\n");
    }

    async state() {
        const next = once(this.lines, "line");
        this.send("state");
        const [line] = await next;
        return line;
    }

    async stop() {
        if (this.child.exitCode !== null)
            return;
        const exited = once(this.child, "exit");
        this.send("quit");
        this.child.stdin.end();
        await exited;
    }
}

export class Rig {
    // options.zarvellIo: the text of a stand-in zarvell-io script, found before the real one.
    static async start(options = {}) {
        const rig = new Rig();
        rig.dir = fs.mkdtempSync(path.join(os.tmpdir(), "zarvell-web-"));
        let searchPath = binDir + ":" + process.env.PATH;
        if (options.zarvellIo) {
            fs.mkdirSync(path.join(rig.dir, "bin"));
            fs.writeFileSync(path.join(rig.dir, "bin/zarvell-io"), options.zarvellIo, { mode: 0o755 });
            searchPath = path.join(rig.dir, "bin") + ":" + searchPath;
        }
        // The page as the test user's own Cockpit page: $XDG_DATA_HOME/cockpit/zarvell.
        const pages = path.join(rig.dir, "share/cockpit");
        fs.mkdirSync(pages, { recursive: true });
        fs.symlinkSync(path.join(sourceDir, "web"), path.join(pages, "zarvell"));
        rig.env = {
            ...process.env,
            PATH: searchPath,
            XDG_DATA_HOME: path.join(rig.dir, "share"),
            XDG_RUNTIME_DIR: rig.dir,
            QELSDK_CONFIG: "", // no port file, whatever the machine has
            QELSDK_COM1: path.join(rig.dir, "no-such-port"),
        };
        // cockpit-ws on a loopback socket that is listening before it starts (socket activation).
        rig.ws = spawn("python3", [path.join(here, "with-listener.py"), cockpitWs, "--no-tls",
            "--local-session=cockpit-bridge"], { env: rig.env, stdio: ["ignore", "pipe", "pipe"] });
        rig.wsLog = "";
        rig.ws.stderr.on("data", (data) => { rig.wsLog += data; });
        const { line } = await firstLine(rig.ws, "cockpit-ws");
        rig.port = Number(line);
        rig.url = "http://127.0.0.1:" + rig.port + "/cockpit/@localhost/zarvell/index.html";
        const args = ["--disable-gpu", "--disable-dev-shm-usage"];
        if (process.getuid && process.getuid() === 0)
            args.push("--no-sandbox"); // chromium's sandbox refuses to run as root
        rig.browser = await chromium.launch({ executablePath: chromiumPath, args });
        return rig;
    }

    // A fresh page with its console watched; messages of level error are collected.
    async open(viewport = { width: 1280, height: 900 }) {
        const context = await this.browser.newContext({ viewport });
        const page = await context.newPage();
        page.consoleErrors = [];
        page.on("console", (message) => {
            if (message.type() === "error")
                page.consoleErrors.push(message.text());
        });
        page.on("pageerror", (error) => page.consoleErrors.push(String(error)));
        await page.goto(this.url);
        await page.waitForSelector("body[data-ready=true]");
        return page;
    }

    async stop() {
        if (this.browser)
            await this.browser.close();
        if (this.ws && this.ws.exitCode === null) {
            const exited = once(this.ws, "exit");
            this.ws.kill("SIGTERM");
            await exited;
        }
        fs.rmSync(this.dir, { recursive: true, force: true });
    }
}
