// SPDX-License-Identifier: MIT
// The Zarvell Cockpit page in Debian's chromium, served by cockpit-ws to a local session, working
// the simulator through zarvell-io as a technician does.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { missingTools, Rig, Simulator } from "./rig.mjs";

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const missing = missingTools();
const skip = missing.length ? "not installed: " + missing.join(", ") : false;

// Waits are bounded only so that a broken page fails instead of hanging.
const WAIT = { timeout: 10000 };

async function setModule(page, fields) {
    for (const [label, value] of Object.entries(fields))
        await page.getByLabel(label, { exact: true }).fill(String(value));
}

async function press(page, name) {
    await page.getByRole("button", { name, exact: true }).click();
    // A press disables the buttons until zarvell-io has answered.
    await page.getByRole("button", { name: "Read", exact: true }).and(page.locator(":enabled")).waitFor(WAIT);
}

async function values(page) {
    const names = ["DI value", "DO value", "DI low latch", "DO low latch", "DI high latch", "DO high latch"];
    const shown = {};
    for (const name of names)
        shown[name] = await page.getByLabel(name, { exact: true }).inputValue();
    return shown;
}

function lamp(page, name, checked) {
    return page.getByRole("checkbox", { name, exact: true, checked });
}

async function failure(page) {
    const alert = page.getByRole("alert");
    await alert.waitFor(WAIT);
    return (await alert.textContent()).replace(/\s+/g, " ").trim();
}

// Any serious or critical finding of axe-core, as "rule: target" lines.
async function seriousViolations(page) {
    await page.evaluate(axeSource); // evaluated by the browser's debugger, so the page's CSP allows it
    const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
    return result.violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "));
}

describe("the Zarvell page", { skip }, () => {
    let rig;
    let sim;
    let page;

    before(async () => {
        rig = await Rig.start();
        sim = await Simulator.start(rig.dir);
    });
    after(async () => {
        if (sim)
            await sim.stop();
        if (rig)
            await rig.stop();
    });
    afterEach(async () => {
        if (!page)
            return;
        const errors = page.consoleErrors;
        await page.context().close();
        page = null;
        assert.deepEqual(errors, [], "console errors");
    });

    // The page on the simulator, whose outputs and latches earlier tests left as they were:
    // all off and cleared, by the page (the first press that reaches the module also starts the
    // live view).
    async function openOnSimulator(interval = 200) {
        page = await rig.open();
        sim.send("di 0");
        await setModule(page, { Port: sim.link, "Baud rate": 9600, Address: 1, "DI channels": 8, "DO channels": 8,
            "Interval (ms)": interval, "DO to write": 0 });
        await press(page, "Write DO");
        await press(page, "Clear latches");
        assert.equal(await page.getByRole("alert").count(), 0);
        return page;
    }

    test("Read, Write 5, Read and Clear show what the module holds, as the panel shows it", async () => {
        await openOnSimulator();
        await press(page, "Read");
        assert.deepEqual(await values(page), {
            "DI value": "0x0", "DO value": "0x0", "DI low latch": "0x0",
            "DO low latch": "0x0", "DI high latch": "0x0", "DO high latch": "0x0",
        });

        await page.getByLabel("DO to write", { exact: true }).fill("5");
        await press(page, "Write DO");
        await press(page, "Read");
        // The rig's outputs are wired to its inputs: channels 0 and 2 went on.
        assert.deepEqual(await values(page), {
            "DI value": "0x5", "DO value": "0x5", "DI low latch": "0x0",
            "DO low latch": "0x0", "DI high latch": "0x5", "DO high latch": "0x5",
        });
        for (const [name, on] of [["DI 0", true], ["DI 1", false], ["DI 2", true], ["DO 0", true], ["DO 1", false], ["DO 2", true]])
            await lamp(page, name, on).waitFor(WAIT);

        await press(page, "Clear latches");
        const cleared = await values(page);
        assert.deepEqual([cleared["DI low latch"], cleared["DO low latch"], cleared["DI high latch"], cleared["DO high latch"]],
            ["0", "0", "0", "0"]);
        assert.equal(await page.getByRole("alert").count(), 0);
        assert.match(await sim.state(), /do=0x5\b/);
    });

    test("a DO lamp's click writes that one channel after a confirmation, and Cancel writes nothing", async () => {
        await openOnSimulator();
        await page.getByLabel("DO to write", { exact: true }).fill("1");
        await press(page, "Write DO");
        await press(page, "Read");
        await lamp(page, "DO 0", true).waitFor(WAIT);

        await lamp(page, "DO 3").click();
        const dialog = page.getByRole("dialog");
        await dialog.waitFor(WAIT);
        assert.match(await dialog.textContent(), /Switch DO 3 on: write DO 0x9 \(now 0x1\)/);
        await dialog.getByRole("button", { name: "Cancel" }).click();
        await dialog.waitFor({ state: "hidden", ...WAIT });
        assert.match(await sim.state(), /do=0x1\b/);

        await lamp(page, "DO 3").click();
        await dialog.getByRole("button", { name: "Write", exact: true }).click();
        await lamp(page, "DO 3", true).waitFor(WAIT);
        await lamp(page, "DI 3", true).waitFor(WAIT);
        assert.match(await sim.state(), /do=0x9\b/);
    });

    test("a failed press says zarvell-io's reason", async () => {
        await openOnSimulator();
        const cases = [
            [{ Port: path.join(rig.dir, "no-such-port") }, "Read", "Read failed: no such port: " + path.join(rig.dir, "no-such-port")],
            [{ Port: "/dev/null" }, "Read", "Read failed: not a serial port: /dev/null"],
            [{ Address: 300 }, "Clear latches", "Clear latches failed: --address: wants a number 1-247, not \"300\""],
            [{ Address: 7 }, "Read", "Read failed: no response from unit 7 within"],
        ];
        for (const [fields, button, reason] of cases) {
            await setModule(page, { Port: sim.link, Address: 1, ...fields });
            await press(page, button);
            assert.ok((await failure(page)).startsWith(reason), await failure(page));
        }
        await setModule(page, { Address: 1 });
        await page.getByLabel("DO to write", { exact: true }).fill("zz");
        await press(page, "Write DO");
        assert.ok((await failure(page)).startsWith("Write DO failed: HEX: wants a hexadecimal value"), await failure(page));
        await press(page, "Read");
        assert.equal(await page.getByRole("alert").count(), 0);
    });

    test("the live view follows the simulator's console", async () => {
        await openOnSimulator(100);
        await page.getByRole("switch", { name: "Live view", checked: true }).waitFor(WAIT);
        sim.send("di 10");
        await lamp(page, "DI 4", true).waitFor(WAIT);
        await lamp(page, "DI 0", false).waitFor(WAIT);
        sim.send("di 0");
        await lamp(page, "DI 4", false).waitFor(WAIT);
        // A press in between takes the line from the live view and gives it back.
        await press(page, "Read");
        sim.send("di 80");
        await lamp(page, "DI 7", true).waitFor(WAIT);
        sim.send("di 0");
        await lamp(page, "DI 7", false).waitFor(WAIT);
    });

    test("the timing diagram shows a 20 ms pulse the reads came too late for", async () => {
        await openOnSimulator(100);
        await page.getByRole("switch", { name: "Live view", checked: true }).waitFor(WAIT);
        await page.locator("#live-status", { hasText: "last change" }).waitFor(WAIT);
        // The pulse itself: 20 ms on the simulator's input, between two of the page's reads
        // or caught by one of them; either way the DI 1 row shows it.
        sim.send("di 2");
        await new Promise((resolve) => setTimeout(resolve, 20));
        sim.send("di 0");
        await page.waitForFunction(() => {
            const canvas = document.getElementById("diagram");
            const ratio = window.devicePixelRatio || 1;
            const row = 1; // DI 1
            const image = canvas.getContext("2d").getImageData(0, row * 18 * ratio, canvas.width, 18 * ratio);
            let pulse = false;
            let high = false;
            for (let i = 0; i < image.data.length; i += 4) {
                const [r, g, b] = [image.data[i], image.data[i + 1], image.data[i + 2]];
                const y = Math.floor(i / 4 / canvas.width) / ratio;
                if (r > 180 && g < 60 && b < 60)
                    pulse = true; // the latch's marker
                if (r < 40 && g > 80 && g < 130 && b > 170 && y < 6)
                    high = true; // the trace at its high level
            }
            return pulse || high;
        }, null, WAIT);
        // The latches caught it: the high and the low latch of DI 1 are on.
        await press(page, "Read");
        const shown = await values(page);
        assert.equal(shown["DI high latch"], "0x2");
        assert.equal(shown["DI low latch"], "0x2");
    });

    test("a scan finds the simulator, and its find is one click from reading the module", async () => {
        await openOnSimulator();
        await setModule(page, { "Baud rate": 115200, Address: 9 });
        await page.getByLabel("Units to scan").fill("1-3");
        await page.getByLabel("Rates to scan").fill("19200,9600");
        await page.getByRole("button", { name: "Scan", exact: true }).click();
        const find = page.getByRole("button", { name: "Unit 1 at 9600 baud 8N1" });
        await find.waitFor(WAIT);
        await page.locator("#scan-status", { hasText: "1 module found" }).waitFor(WAIT);
        await find.click();
        await page.locator("#done", { hasText: "Read unit 1 on" }).waitFor(WAIT);
        assert.equal(await page.getByLabel("Baud rate", { exact: true }).inputValue(), "9600");
        assert.equal(await page.getByLabel("Address", { exact: true }).inputValue(), "1");
        assert.match(await page.getByLabel("DO value", { exact: true }).inputValue(), /^0x[0-9a-f]+$/);
    });

    test("axe-core finds no serious accessibility violation, with values, a find and the confirmation open", async () => {
        await openOnSimulator();
        await page.getByLabel("Units to scan").fill("1");
        await page.getByLabel("Rates to scan").fill("9600");
        await page.getByRole("button", { name: "Scan", exact: true }).click();
        await page.getByRole("button", { name: "Unit 1 at 9600 baud 8N1" }).waitFor(WAIT);
        await press(page, "Read");
        await page.getByRole("alert").count();
        assert.deepEqual(await seriousViolations(page), []);
        await lamp(page, "DO 5").click();
        await page.getByRole("dialog").waitFor(WAIT);
        assert.deepEqual(await seriousViolations(page), []);
        await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
        await setModule(page, { Port: "/dev/null" });
        await press(page, "Read");
        await failure(page);
        assert.deepEqual(await seriousViolations(page), []);
    });
});

// The page as a user who may not open the port: zarvell-io's reason, and what to do about it.
// A stand-in zarvell-io gives the reason, as root (who runs CI) may open every port.
describe("the Zarvell page for a user outside dialout", { skip }, () => {
    let rig;
    let page;

    before(async () => {
        const zarvellIo = [
            "#!/bin/sh",
            "case \" $* \" in",
            "  *' ports '*) echo '[]'; exit 0 ;;",
            "esac",
            "echo 'zarvell-io: permission denied on /dev/ttyUSB0 (add the user to the dialout group and log in again)' >&2",
            "exit 1",
        ].join("\n") + "\n";
        rig = await Rig.start({ zarvellIo });
    });
    after(async () => {
        if (rig)
            await rig.stop();
    });

    test("is told it may not open the port and how to fix it, as itself", async () => {
        page = await rig.open();
        await setModule(page, { Port: "ttyUSB0" });
        await press(page, "Read");
        const text = await failure(page);
        const user = (await page.locator("#user-name").textContent()).trim();
        assert.ok(text.startsWith("Read failed: permission denied on /dev/ttyUSB0"), text);
        assert.ok(text.includes("sudo usermod -aG dialout " + user), text);
        assert.ok(text.includes("logs out of Cockpit and in again"), text);
        assert.deepEqual(page.consoleErrors, []);
        await page.context().close();
    });
});
