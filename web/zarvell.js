// SPDX-License-Identifier: MIT
// The Zarvell page: zarvell-io run through cockpit.spawn as the logged-in user for every look at
// a port or a module. Nothing of ours listens anywhere; the line is opened only by zarvell-io.
"use strict";

(function () {
    const $ = (id) => document.getElementById(id);
    const BAUDS = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600];
    const READING_FIELDS = [
        ["DI", "di-value"],
        ["DO", "do-value-read"],
        ["DI_LOW", "di-low"],
        ["DO_LOW", "do-low"],
        ["DI_HIGH", "di-high"],
        ["DO_HIGH", "do-high"],
    ];

    // Every run of zarvell-io on a port takes a lock of this page's user for that port name
    // first, so an operation started right after the live view was stopped waits until the
    // stopped zarvell-io has let the line go, instead of finding it busy. The lock is held on
    // descriptor 9 by zarvell-io and the shell that runs it, so it goes when they go.
    const LOCK = [
        'lock="${XDG_RUNTIME_DIR:-/tmp}/zarvell-cockpit-$(id -u)-$1.lock"; shift',
        'exec 9>>"$lock" || exit 1',
        "if ! flock -w 3 9; then",
        "  echo \"another Zarvell page of this user is working this port (its live view or a scan): switch it off there\" >&2",
        "  exit 1",
        "fi",
    ];
    const LOCKED = LOCK.concat(['exec "$@"']).join("\n");
    // The live view and the scan run until stopped. Cockpit's bridge closes a process's standard
    // input when the page closes its channel (or the session ends) but sends no signal: that end
    // of input is turned into the SIGTERM that makes zarvell-io close the port and stop.
    const UNTIL_CLOSED = LOCK.concat([
        "exec 8<&0",
        '"$@" 8<&- &',
        "child=$!",
        "{ while read -r _ <&8; do :; done; kill -TERM $child 2>/dev/null; } 9>&- >/dev/null 2>&1 &",
        "stopper=$!",
        "wait $child",
        "status=$?",
        "kill $stopper 2>/dev/null",
        "exit $status",
    ]).join("\n");
    const state = {
        user: null,
        reading: null, // the last reading of the module: the keys of zarvell-io read --json
        readingAt: 0,
        busy: false,
        liveWanted: false,
        liveTouched: false, // the technician set the switch: the page no longer sets it
        watch: null,
        watchRestart: null,
        scan: null,
        ports: [],
        pulseTexts: [],
    };

    let diagram = null;

    function hex(value) {
        return value === null || value === undefined ? "" : "0x" + (value >>> 0).toString(16);
    }

    // zarvell-io's reason, without its name and time stamp, one sentence a line.
    function reasonText(text) {
        return String(text || "")
            .split("\n")
            .map((line) => line.trim())
            .filter((line) => line && line !== "(zarvell-io --help shows the usage)")
            .map((line) => line.replace(/^\d\d:\d\d:\d\d\.\d+ /, "").replace(/^zarvell-io: /, ""))
            .join("; ");
    }

    function failureReason(ex) {
        if (ex && ex.problem === "not-found")
            return "zarvell-io is not installed (or not on the PATH of the Cockpit session)";
        if (ex && ex.problem)
            return cockpit.message(ex);
        const reason = reasonText(ex && ex.message);
        if (reason)
            return reason;
        if (ex && ex.exit_signal)
            return "zarvell-io ended by signal " + ex.exit_signal;
        return "zarvell-io failed" + (ex && ex.exit_status ? " (exit status " + ex.exit_status + ")" : "");
    }

    function lockName(port) {
        return port.replace(/[^A-Za-z0-9]/g, "_").slice(0, 64) || "_";
    }

    function spawnOnPort(port, args, options, untilClosed) {
        const script = untilClosed ? UNTIL_CLOSED : LOCKED;
        return cockpit.spawn(["/bin/sh", "-c", script, "zarvell-cockpit", lockName(port), "zarvell-io"].concat(args), options);
    }

    function fieldText(id) {
        return $(id).value.trim();
    }

    function totalOf(id) {
        const n = Number(fieldText(id));
        return Number.isInteger(n) && n >= 0 && n <= 32 ? n : 0;
    }

    function moduleArgs() {
        const args = ["--port", fieldText("port"), "--baud", fieldText("baud"), "--address", fieldText("address"),
            "--di", fieldText("di-total"), "--do", fieldText("do-total")];
        if (fieldText("profile"))
            args.push("--profile", fieldText("profile"));
        return args;
    }

    function moduleName() {
        return "unit " + fieldText("address") + " on " + fieldText("port");
    }

    /* Failures and notes */

    function showFailure(title, reason) {
        $("failure-title").textContent = title + ":";
        $("failure-reason").textContent = reason;
        const help = $("failure-help");
        help.hidden = true;
        help.textContent = "";
        if (/permission denied/i.test(reason)) {
            const user = state.user || "this user";
            help.textContent = "The page works as " + user + ", who may not open this port. Serial ports belong to the " +
                "dialout group: an administrator adds " + user + " to it (sudo usermod -aG dialout " + user +
                "), then " + user + " logs out of Cockpit and in again. Nothing here needs administrative access.";
            help.hidden = false;
        } else if (/port busy/i.test(reason)) {
            const gateway = gatewayOf(fieldText("port"));
            help.textContent = gateway
                ? "zarvell-gateway (pid " + gateway.pid + ") serves this line: reach the module through the port file's " +
                  "name for the gateway (a table with device = \"tcp://...\"), which shares the line instead of taking it."
                : "Another program holds the port; the Ports list above shows which.";
            help.hidden = false;
        }
        $("failure").hidden = false;
        $("done").textContent = "";
    }

    function hideFailure() {
        $("failure").hidden = true;
    }

    /* Values and lamps */

    function buildLamps() {
        const totals = { DI: totalOf("di-total"), DO: totalOf("do-total") };
        for (const block of ["DI", "DO"]) {
            const box = $(block === "DI" ? "di-lamps" : "do-lamps");
            if (box.childElementCount === totals[block])
                continue;
            box.textContent = "";
            for (let channel = 0; channel < totals[block]; ++channel) {
                const label = document.createElement("label");
                label.className = "lamp unknown";
                const lamp = document.createElement("input");
                lamp.type = "checkbox";
                lamp.dataset.channel = String(channel);
                lamp.setAttribute("aria-label", block + " " + channel);
                if (block === "DI")
                    lamp.disabled = true;
                else
                    lamp.addEventListener("click", onDoLamp);
                const text = document.createElement("span");
                text.textContent = String(channel);
                text.setAttribute("aria-hidden", "true");
                label.append(lamp, text);
                box.append(label);
            }
        }
        if (diagram)
            diagram.setTotals(totals.DI, totals.DO);
        showLamps();
    }

    function showLamps() {
        const reading = state.reading;
        for (const block of ["DI", "DO"]) {
            const value = reading ? reading[block] : null;
            const box = $(block === "DI" ? "di-lamps" : "do-lamps");
            for (const lamp of box.querySelectorAll("input")) {
                const known = value !== null && value !== undefined;
                const on = known && ((value >>> Number(lamp.dataset.channel)) & 1) === 1;
                if (lamp.checked !== on)
                    lamp.checked = on;
                lamp.parentElement.classList.toggle("unknown", !known);
            }
        }
    }

    // A reading from Read or from the live view: the lamps, the diagram and the caught pulses.
    function takeReading(reading, at) {
        const before = state.reading;
        const fromT = state.readingAt;
        state.reading = reading;
        state.readingAt = at;
        showLamps();
        const interval = Number(fieldText("interval")) || 200;
        tellPulses(diagram.add(at, reading, before, fromT, 2 * interval + 100));
    }

    function tellPulses(marks) {
        if (marks.length === 0)
            return;
        for (const mark of marks) {
            const at = mark.t;
            const time = new Date(at).toLocaleTimeString("en-GB", { hour12: false }) + "." + String(at % 1000).padStart(3, "0");
            const kind = mark.high && mark.low ? "on and off again" : mark.high ? "on and back (high latch)" : "off and back (low latch)";
            state.pulseTexts.push({ at, text: mark.block + " " + mark.channel + " went " + kind + " before " + time });
        }
        showPulses();
    }

    function showPulses() {
        const now = Date.now();
        state.pulseTexts = state.pulseTexts.filter((item) => item.at >= now - window.ZarvellDiagram.SPAN_MS);
        const recent = state.pulseTexts.slice(-6).map((item) => item.text);
        const text = recent.length ? "Pulses caught by the latches: " + recent.join("; ") + "." : "No pulses caught by the latches.";
        if ($("pulses-text").textContent !== text)
            $("pulses-text").textContent = text; // a live region: said again only when it changes
    }

    function showReading(reading) {
        for (const [key, id] of READING_FIELDS)
            $(id).value = hex(reading[key]);
    }

    /* The three operations */

    function setBusy(busy) {
        state.busy = busy;
        for (const id of ["read", "clear", "write", "scan"])
            $(id).disabled = busy;
        for (const lamp of $("do-lamps").querySelectorAll("input"))
            lamp.disabled = busy;
        document.body.classList.toggle("busy", busy);
    }

    function operate(kind, value) {
        if (state.busy)
            return Promise.resolve(false);
        hideFailure();
        setBusy(true);
        stopWatch();
        $("done").textContent = kind === "read" ? "Reading " + moduleName() + "…" : "";
        const args = moduleArgs();
        let run;
        if (kind === "read")
            run = spawnOnPort(fieldText("port"), args.concat(["read", "--json"]), { err: "message" });
        else if (kind === "clear")
            run = spawnOnPort(fieldText("port"), args.concat(["clear"]), { err: "message" });
        else
            run = spawnOnPort(fieldText("port"), args.concat(["write", "--", value]), { err: "message" });

        return new Promise((resolve) => {
            run.then((output) => {
                const at = Date.now();
                if (kind === "read") {
                    let reading;
                    try {
                        reading = JSON.parse(output);
                    } catch (e) {
                        showFailure("Read failed", "zarvell-io printed no reading");
                        resolve(false);
                        return;
                    }
                    showReading(reading);
                    takeReading(reading, at);
                    $("done").textContent = "Read " + moduleName() + ".";
                } else if (kind === "clear") {
                    // As the panel: the latch fields show 0 once the module has cleared them.
                    for (const id of ["di-low", "do-low", "di-high", "do-high"])
                        $(id).value = "0";
                    if (state.reading) {
                        const cleared = Object.assign({}, state.reading, { DI_LOW: 0, DO_LOW: 0, DI_HIGH: 0, DO_HIGH: 0 });
                        state.reading = cleared; // the next reading's latches count from here
                    }
                    $("done").textContent = "Cleared the latches of " + moduleName() + ".";
                } else {
                    $("done").textContent = "Wrote DO " + value + " to " + moduleName() + ".";
                }
                if (!state.liveTouched && !state.liveWanted) {
                    state.liveWanted = true;
                    $("live").checked = true;
                }
                resolve(true);
            }, (ex) => {
                const titles = { read: "Read failed", clear: "Clear latches failed", write: "Write DO failed" };
                showFailure(titles[kind], failureReason(ex));
                resolve(false);
            });
        }).finally(() => {
            setBusy(false);
            startWatch();
        });
    }

    function confirmWrite(text) {
        const dialog = $("confirm");
        $("confirm-text").textContent = text;
        return new Promise((resolve) => {
            const done = (answer) => {
                $("confirm-yes").removeEventListener("click", yes);
                $("confirm-no").removeEventListener("click", no);
                dialog.removeEventListener("cancel", no);
                if (dialog.open)
                    dialog.close();
                resolve(answer);
            };
            const yes = () => done(true);
            const no = (event) => {
                if (event)
                    event.preventDefault();
                done(false);
            };
            $("confirm-yes").addEventListener("click", yes);
            $("confirm-no").addEventListener("click", no);
            dialog.addEventListener("cancel", no);
            dialog.showModal();
            $("confirm-no").focus();
        });
    }

    function onDoLamp(event) {
        // The lamp shows the module, not the click: it changes when the module says so.
        event.preventDefault();
        if (state.busy || !state.reading || state.reading.DO === null || state.reading.DO === undefined)
            return;
        const channel = Number(event.currentTarget.dataset.channel);
        const now = state.reading.DO >>> 0;
        const next = (now ^ (1 << channel)) >>> 0;
        const on = ((next >>> channel) & 1) === 1;
        confirmWrite("Switch DO " + channel + " " + (on ? "on" : "off") + ": write DO " + hex(next) + " (now " + hex(now) +
            ") to " + moduleName() + "?").then((yes) => {
            if (yes)
                operate("write", hex(next));
        });
    }

    /* The live view */

    function liveStatus(text) {
        $("live-status").textContent = text;
    }

    function startWatch() {
        if (!state.liveWanted || state.watch || state.busy || state.scan)
            return;
        const interval = fieldText("interval") || "200";
        const port = fieldText("port");
        const proc = spawnOnPort(port, moduleArgs().concat(["watch", "--json", "--interval-ms", interval]), { err: "out" }, true);
        const watch = { proc, lines: [] };
        state.watch = watch;
        liveStatus("On: " + moduleName() + ", read every " + interval + " ms.");
        let pending = "";
        proc.stream((data) => {
            if (state.watch !== watch)
                return;
            pending += data;
            let end;
            while ((end = pending.indexOf("\n")) >= 0) {
                const line = pending.slice(0, end);
                pending = pending.slice(end + 1);
                if (line.startsWith("{")) {
                    let reading = null;
                    try {
                        reading = JSON.parse(line);
                    } catch (e) {
                        continue;
                    }
                    const at = Date.now();
                    takeReading(reading, at);
                    // Said once a second at most: a line of text costs the page a layout.
                    if (at - (watch.told || 0) >= 1000 || watch.failing) {
                        watch.told = at;
                        watch.failing = false;
                        liveStatus("On: " + moduleName() + ", read every " + interval + " ms; last change " +
                            (reading.timestamp || "").replace(/^.*T/, "").replace(/[+-]\d\d:\d\d$|Z$/, "") + ".");
                    }
                } else if (line.trim()) {
                    watch.lines.push(line);
                    watch.failing = true;
                    diagram.gap(Date.now());
                    liveStatus("On, but the module does not answer: " + reasonText(line) + " (the page keeps trying).");
                }
            }
        });
        proc.then(() => watchEnded(watch, null), (ex) => watchEnded(watch, ex));
    }

    function watchEnded(watch, ex) {
        if (state.watch !== watch)
            return; // stopped by the page
        state.watch = null;
        diagram.gap(Date.now());
        const reason = reasonText(watch.lines.join("\n")) || (ex ? failureReason(ex) : "zarvell-io watch ended");
        liveStatus("Stopped: " + reason);
        state.liveWanted = false;
        $("live").checked = false;
    }

    function stopWatch() {
        const watch = state.watch;
        if (!watch)
            return;
        state.watch = null;
        watch.proc.close(); // its input ends: zarvell-io closes the port, and the lock goes with it
        diagram.gap(Date.now());
    }

    function restartWatchSoon() {
        window.clearTimeout(state.watchRestart);
        if (!state.watch)
            return;
        stopWatch();
        state.watchRestart = window.setTimeout(startWatch, 400);
    }

    /* Ports */

    function gatewayOf(portName) {
        for (const port of state.ports) {
            const names = [port.device].concat(port.by_id || [], (port.names || []).map((n) => n.name));
            if (!names.some((name) => name.replace(/:$/, "").toLowerCase() === portName.replace(/:$/, "").toLowerCase()))
                continue;
            return (port.holders || []).find((holder) => /^zarvell-gateway/.test(holder.command)) || null;
        }
        return null;
    }

    function usePort(name) {
        $("port").value = name;
        $("port").dispatchEvent(new Event("input"));
        $("port").focus();
    }

    function portButton(name, text) {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "btn-link mono";
        button.textContent = text || name;
        button.title = "Use " + name + " in Port";
        button.addEventListener("click", () => usePort(name));
        return button;
    }

    function showPorts(ports, problem) {
        state.ports = ports;
        const body = $("ports-body");
        body.textContent = "";
        const names = $("port-names");
        names.textContent = "";
        for (const port of ports) {
            const row = document.createElement("tr");
            const device = document.createElement("td");
            device.append(portButton(port.device));
            for (const link of port.by_id || []) {
                const small = document.createElement("div");
                small.className = "subtle hint mono";
                small.textContent = link;
                device.append(small);
            }
            const adapter = document.createElement("td");
            adapter.textContent = [port.driver, port.usb ? (port.usb.description || port.usb.vendor + ":" + port.usb.product) +
                (port.usb.serial ? ", serial " + port.usb.serial : "") : ""].filter(Boolean).join(", ");
            const use = document.createElement("td");
            const holders = (port.holders || []).map((h) => "pid " + h.pid + (h.command ? " " + h.command : "") + " (" + h.how + ")");
            use.textContent = port.in_use + (holders.length ? ": " + holders.join(", ") : "");
            const nameCell = document.createElement("td");
            for (const name of port.names || []) {
                const item = document.createElement("div");
                item.append(portButton(name.name, name.name + " (" + name.format + ")"));
                const via = document.createElement("span");
                via.className = "subtle hint";
                via.textContent = " " + name.via;
                item.append(via);
                nameCell.append(item);
                const option = document.createElement("option");
                option.value = name.name;
                names.append(option);
            }
            const option = document.createElement("option");
            option.value = port.device;
            names.append(option);
            row.append(device, adapter, use, nameCell);
            body.append(row);
        }
        $("ports-table").hidden = ports.length === 0;
        const count = ports.length === 1 ? "1 serial port" : ports.length + " serial ports";
        $("ports-status").textContent = (ports.length ? count + " on this machine." : "No serial ports found on this machine.") +
            (problem ? " " + problem : "");
        notePort();
    }

    function loadPorts() {
        $("ports-status").textContent = "Looking for serial ports…";
        return new Promise((resolve) => {
            cockpit.spawn(["zarvell-io", "ports", "--json"], { err: "message" }).then((output) => {
                showPorts(parsePorts(output), "");
                resolve();
            }, (ex, output) => {
                // A broken port file is told, and the ports are listed all the same.
                showPorts(parsePorts(output), "The port file: " + failureReason(ex));
                resolve();
            });
        });
    }

    function parsePorts(output) {
        try {
            const ports = JSON.parse(output || "[]");
            return Array.isArray(ports) ? ports : [];
        } catch (e) {
            return [];
        }
    }

    function notePort() {
        const gateway = gatewayOf(fieldText("port"));
        $("port-note").textContent = gateway
            ? "zarvell-gateway (pid " + gateway.pid + ") serves this line: use the port file's name for the gateway, " +
              "so that the page shares the line instead of finding it busy."
            : "";
    }

    /* Scan */

    function seconds(ms) {
        const s = Math.ceil(ms / 1000);
        return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
    }

    function addFind(find) {
        const item = document.createElement("li");
        const button = document.createElement("button");
        button.type = "button";
        button.className = "btn btn-secondary";
        const format = find.data_bits + find.parity + find.stop_bits;
        button.textContent = "Unit " + find.unit + " at " + find.baud + " baud " + format;
        button.addEventListener("click", () => {
            $("baud").value = String(find.baud);
            $("address").value = String(find.unit);
            $("module-title").scrollIntoView({ block: "start" });
            operate("read");
        });
        item.append(button);
        $("scan-found").append(item);
    }

    function startScan() {
        if (state.busy || state.scan)
            return;
        hideFailure();
        stopWatch();
        $("scan-found").textContent = "";
        const port = fieldText("port");
        const args = ["--port", port, "scan", "--json", "--progress", "--units", fieldText("scan-units") || "1-247"];
        if (fieldText("scan-bauds"))
            args.push("--bauds", fieldText("scan-bauds"));
        if (fieldText("profile"))
            args.push("--profile", fieldText("profile"));
        const proc = spawnOnPort(port, args, { err: "message" }, true);
        const scan = { proc, found: 0, stopped: false, started: Date.now() };
        state.scan = scan;
        setBusy(true);
        $("scan").disabled = true;
        $("scan-stop").hidden = false;
        const bar = $("scan-progress");
        bar.hidden = false;
        bar.value = 0;
        $("scan-status").textContent = "Scanning " + port + "…";
        let pending = "";
        proc.stream((data) => {
            pending += data;
            let end;
            while ((end = pending.indexOf("\n")) >= 0) {
                const line = pending.slice(0, end);
                pending = pending.slice(end + 1);
                let item;
                try {
                    item = JSON.parse(line);
                } catch (e) {
                    continue;
                }
                if (item && item.progress) {
                    const p = item.progress;
                    bar.value = p.done;
                    $("scan-status").textContent = "Scanning " + port + ": " + p.baud + " baud, units " + p.units_done + " of " +
                        p.units_total + ", at most " + seconds(p.left_ms) + " left; " + scan.found + " found.";
                } else if (item && item.found) {
                    scan.found += 1;
                    addFind(item.found);
                }
            }
        });
        const ended = (ex) => {
            state.scan = null;
            $("scan-stop").hidden = true;
            bar.hidden = true;
            setBusy(false);
            const took = seconds(Date.now() - scan.started);
            const found = scan.found === 1 ? "1 module" : scan.found + " modules";
            if (scan.stopped)
                $("scan-status").textContent = "Stopped after " + took + "; " + found + " found.";
            else if (!ex || scan.found > 0)
                $("scan-status").textContent = found + " found in " + took + (scan.found ? ": pick one to read it." : ".");
            else
                $("scan-status").textContent = "Scan failed: " + failureReason(ex);
            startWatch();
        };
        proc.then(() => ended(null), (ex) => ended(ex));
    }

    function stopScan() {
        const scan = state.scan;
        if (!scan)
            return;
        scan.stopped = true;
        scan.proc.close(); // its input ends: the scan stops between two probes
    }

    /* Start */

    function init() {
        diagram = new window.ZarvellDiagram.Diagram($("diagram"));
        for (const baud of BAUDS) {
            const option = document.createElement("option");
            option.value = String(baud);
            $("baud-rates").append(option);
        }
        buildLamps();

        $("read").addEventListener("click", () => operate("read"));
        $("clear").addEventListener("click", () => operate("clear"));
        $("write").addEventListener("click", () => operate("write", fieldText("do-value")));
        $("do-value").addEventListener("keydown", (event) => {
            if (event.key === "Enter")
                operate("write", fieldText("do-value"));
        });
        $("module-form").addEventListener("submit", (event) => {
            event.preventDefault();
            operate("read");
        });
        for (const id of ["port", "baud", "address", "di-total", "do-total", "profile", "interval"])
            $(id).addEventListener("input", () => {
                if (id === "di-total" || id === "do-total")
                    buildLamps();
                if (id === "port")
                    notePort();
                restartWatchSoon();
            });
        $("live").addEventListener("change", () => {
            state.liveTouched = true;
            state.liveWanted = $("live").checked;
            if (state.liveWanted)
                startWatch();
            else {
                stopWatch();
                liveStatus("Off.");
            }
        });
        $("scan").addEventListener("click", startScan);
        $("scan-stop").addEventListener("click", stopScan);
        $("ports-refresh").addEventListener("click", loadPorts);
        window.addEventListener("resize", () => diagram.resized());
        // The diagram scrolls while it has something to show, and not while nobody looks.
        window.setInterval(() => {
            tellPulses(diagram.settle(Date.now()));
            if (!document.hidden && diagram.moving()) {
                diagram.requestDraw();
                showPulses();
            }
        }, 500);

        cockpit.user().then((user) => {
            state.user = user.name;
            $("user-name").textContent = user.name;
        });
        loadPorts().then(() => {
            document.body.dataset.ready = "true";
            performance.mark("zarvell-ready");
        });
    }

    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", init);
    else
        init();
})();
