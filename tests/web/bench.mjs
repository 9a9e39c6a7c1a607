// SPDX-License-Identifier: MIT
// What the Cockpit page costs, printed, never asserted:
//   ZARVELL_BIN=build/default/bin node tests/web/bench.mjs [--seconds 20]
// - how soon the page is usable: from the start of navigation to the ports listed and the
//   buttons ready (its "zarvell-ready" mark), over 10 fresh opens;
// - how soon a lamp follows a change of the simulator's inputs in the live view at 100 ms;
// - the browser's CPU while the live view runs at 100 ms with 32 DI and 32 DO channels and the
//   inputs change at every read: the renderer's main thread by Chrome's own Performance
//   metrics (TaskDuration), and every chromium process's user and system time from /proc.
import fs from "node:fs";

import { missingTools, Rig, Simulator } from "./rig.mjs";

const seconds = Number(process.argv[process.argv.indexOf("--seconds") + 1]) || 20;
const missing = missingTools();
if (missing.length) {
    console.log("not installed: " + missing.join(", "));
    process.exit(77);
}

const ticks = 100; // USER_HZ on Linux
function chromiumCpuSeconds(rootPid) {
    // The browser process and all its descendants (renderer, GPU, utility processes).
    const children = new Map();
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const stat = fs.readFileSync("/proc/" + entry + "/stat", "utf8");
            const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
            const ppid = Number(fields[1]);
            const cpu = (Number(fields[11]) + Number(fields[12])) / ticks;
            if (!children.has(ppid))
                children.set(ppid, []);
            children.get(ppid).push({ pid: Number(entry), cpu });
        } catch (e) {
            // gone meanwhile
        }
    }
    let total = 0;
    const walk = (pid) => {
        for (const child of children.get(pid) || []) {
            total += child.cpu;
            walk(child.pid);
        }
    };
    walk(rootPid);
    return total;
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

const rig = await Rig.start();
const sim = await Simulator.start(rig.dir, ["--di", "32", "--do", "32", "--baud", "115200"]);
try {
    // 1. Usable within: navigation start to ready, fresh context each time.
    const ready = [];
    for (let i = 0; i < 10; ++i) {
        const page = await rig.open();
        ready.push(await page.evaluate(() => performance.getEntriesByName("zarvell-ready")[0].startTime));
        await page.context().close();
    }
    console.log("page usable after (ms, 10 opens): median %s, max %s", median(ready).toFixed(0), Math.max(...ready).toFixed(0));

    // 2. and 3. The live view at 100 ms with 32 and 32 channels.
    const page = await rig.open();
    for (const [label, value] of [["Port", sim.link], ["Baud rate", 115200], ["DI channels", 32], ["DO channels", 32], ["Interval (ms)", 100]])
        await page.getByLabel(label, { exact: true }).fill(String(value));
    await page.getByRole("button", { name: "Read", exact: true }).click();
    await page.locator("#live-status", { hasText: "last change" }).waitFor({ timeout: 10000 });

    const delays = [];
    for (let i = 0; i < 20; ++i) {
        const channel = i % 32;
        // The page notes the frame the lamp goes on in; the wait for that note is not measured.
        await page.evaluate((name) => {
            const lamp = document.querySelector("#di-lamps input[aria-label='" + name + "']");
            window.lampOnAt = null;
            const look = () => {
                if (lamp.checked)
                    window.lampOnAt = performance.timeOrigin + performance.now();
                else
                    requestAnimationFrame(look);
            };
            look();
        }, "DI " + channel);
        const sent = performance.timeOrigin + performance.now();
        sim.send("di " + ((1 << channel) >>> 0).toString(16));
        await page.waitForFunction(() => window.lampOnAt !== null, null, { timeout: 5000 });
        delays.push((await page.evaluate(() => window.lampOnAt)) - sent);
    }
    console.log("input change to lamp (ms, 20 changes, interval 100 ms): median %s, max %s", median(delays).toFixed(0), Math.max(...delays).toFixed(0));

    const session = await page.context().newCDPSession(page);
    await session.send("Performance.enable");
    const metric = async (name) => (await session.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;
    // The browser process: the chromium child of this process's own launch (not a renderer).
    const rootPid = Number(fs.readdirSync("/proc").filter((e) => /^\d+$/.test(e)).find((pid) => {
        try {
            const cmd = fs.readFileSync("/proc/" + pid + "/cmdline", "utf8");
            const stat = fs.readFileSync("/proc/" + pid + "/stat", "utf8");
            const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
            return /chromium/.test(cmd.split("\0")[0]) && !cmd.includes("--type=") && ppid === process.pid;
        } catch (e) {
            return false;
        }
    }));
    // The same page with the live view off, for what the browser costs anyway.
    const measure = async () => {
        const task = await metric("TaskDuration");
        const cpu = rootPid ? chromiumCpuSeconds(rootPid) : 0;
        const t = Date.now();
        await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        const wall = (Date.now() - t) / 1000;
        return { main: (100 * ((await metric("TaskDuration")) - task)) / wall,
            all: rootPid ? (100 * (chromiumCpuSeconds(rootPid) - cpu)) / wall : NaN };
    };
    await page.getByRole("switch", { name: "Live view" }).click();
    await page.locator("#live-status", { hasText: "Off." }).waitFor({ timeout: 10000 });
    const idle = await measure();
    console.log("live view off, %d s: renderer main thread %s %%, all chromium processes %s %% of a core",
        seconds, idle.main.toFixed(2), idle.all.toFixed(2));
    await page.getByRole("switch", { name: "Live view" }).click();
    await page.locator("#live-status", { hasText: "last change" }).waitFor({ timeout: 10000 });

    let value = 1;
    const driver = setInterval(() => {
        value = (value * 1103515245 + 12345) >>> 0;
        sim.send("di " + value.toString(16));
    }, 100);
    const task0 = await metric("TaskDuration");
    const cpu0 = rootPid ? chromiumCpuSeconds(rootPid) : 0;
    const t0 = Date.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const task1 = await metric("TaskDuration");
    const cpu1 = rootPid ? chromiumCpuSeconds(rootPid) : 0;
    const wall = (Date.now() - t0) / 1000;
    clearInterval(driver);
    const changes = await page.evaluate(() => window.document.getElementById("live-status").textContent);
    console.log("live view, 32 DI + 32 DO at 100 ms, inputs changing every 100 ms, %s s:", wall.toFixed(1));
    console.log("  renderer main thread (TaskDuration): %s %% of a core", (100 * (task1 - task0) / wall).toFixed(2));
    if (rootPid) {
        const all = (100 * (cpu1 - cpu0)) / wall;
        console.log("  all chromium processes (/proc utime+stime): %s %% of a core", all.toFixed(2));
        console.log("  the live view's cost (above the same page with it off): %s %% of a core", (all - idle.all).toFixed(2));
    }
    console.log("  " + changes);
    await page.context().close();
} finally {
    await sim.stop();
    await rig.stop();
}
