// SPDX-License-Identifier: MIT
// The screenshot in docs/cockpit.md: the page working the simulator, with outputs on, a pulse the
// latches caught and a scan's find.   ZARVELL_BIN=build/default/bin node tests/web/screenshot.mjs
import path from "node:path";

import { Rig, Simulator, sourceDir } from "./rig.mjs";

const rig = await Rig.start();
const sim = await Simulator.start(rig.dir);
try {
    const page = await rig.open({ width: 1280, height: 1000 });
    const wait = { timeout: 10000 };
    const press = async (name) => {
        await page.getByRole("button", { name, exact: true }).click();
        await page.getByRole("button", { name: "Read", exact: true }).and(page.locator(":enabled")).waitFor(wait);
    };
    await page.getByLabel("Port", { exact: true }).fill(sim.link);
    await page.getByLabel("Interval (ms)").fill("100");
    await page.getByLabel("Units to scan").fill("1-4");
    await page.getByLabel("Rates to scan").fill("9600");
    await page.getByRole("button", { name: "Scan", exact: true }).click();
    await page.getByRole("button", { name: "Unit 1 at 9600 baud 8N1" }).waitFor(wait);
    await page.locator("#scan-status", { hasText: "found in" }).waitFor(wait);
    await press("Clear latches");
    await page.getByLabel("DO to write", { exact: true }).fill("5");
    await press("Write DO");
    await page.locator("#live-status", { hasText: "last change" }).waitFor(wait);
    for (const step of ["di 8", "di 0", "di 40", "di 0"]) {
        sim.send(step);
        await new Promise((resolve) => setTimeout(resolve, step === "di 40" ? 20 : 1500));
    }
    await page.locator("#pulses-text", { hasText: "DI 6" }).waitFor(wait);
    await press("Read");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await page.screenshot({ path: path.join(sourceDir, "docs/cockpit.png"), fullPage: true });
} finally {
    await sim.stop();
    await rig.stop();
}
