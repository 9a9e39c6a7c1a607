// SPDX-License-Identifier: MIT
// The timing diagram: every DI and DO channel over the last minute, one trace a row, as a logic
// analyser draws it, and the pulses that happened between two reads, which only the latches saw.
"use strict";

window.ZarvellDiagram = (function () {
    const SPAN_MS = 60000;
    const ROW_PX = 18;
    const AXIS_PX = 22;
    const GUTTER_PX = 52;
    const MAX_MARKS = 512;
    const DRAW_EVERY_MS = 1000;
    const COLOURS = { trace: "#0066cc", fill: "#e7f1fa", grid: "#ededed", text: "#5a5d61", pulse: "#c9190b", gap: "#d2d2d2" };

    // A latch that came on since the last reading without the value showing the edge it latches:
    // the channel went there and back between two reads.
    function caughtPulses(before, after) {
        const found = [];
        if (!before)
            return found;
        for (const block of ["DI", "DO"]) {
            const was = before[block];
            const now = after[block];
            const low = after[block + "_LOW"];
            const high = after[block + "_HIGH"];
            const lowBefore = before[block + "_LOW"];
            const highBefore = before[block + "_HIGH"];
            if (was === null || now === null || was === undefined || now === undefined)
                continue;
            const rose = (~was & now) >>> 0;
            const fell = (was & ~now) >>> 0;
            const newHigh = high === null || highBefore === null || high === undefined || highBefore === undefined
                ? 0
                : (high & ~highBefore) >>> 0;
            const newLow = low === null || lowBefore === null || low === undefined || lowBefore === undefined
                ? 0
                : (low & ~lowBefore) >>> 0;
            const missedHigh = (newHigh & ~rose) >>> 0;
            const missedLow = (newLow & ~fell) >>> 0;
            for (let channel = 0; channel < 32; ++channel) {
                const bit = (1 << channel) >>> 0;
                const isHigh = (missedHigh & bit) !== 0;
                const isLow = (missedLow & bit) !== 0;
                if (isHigh || isLow)
                    found.push({ block, channel, high: isHigh, low: isLow });
            }
        }
        return found;
    }

    function Diagram(canvas) {
        this.canvas = canvas;
        this.samples = []; // {t, DI, DO}: a value holds from its t to the next sample's
        this.marks = []; // {t, from, block, channel, high, low}
        this.diTotal = 8;
        this.doTotal = 8;
        this.unsettled = []; // latches seen on, waiting for the next reading to say whether it was a pulse
        this.drawQueued = false;
        this.width = 0;
    }

    Diagram.prototype.setTotals = function (diTotal, doTotal) {
        if (diTotal === this.diTotal && doTotal === this.doTotal)
            return;
        this.diTotal = diTotal;
        this.doTotal = doTotal;
        this.width = 0; // the height changes with the rows
        this.requestDraw();
    };

    // A reading at time t (ms, this browser's clock); before is the reading it follows (taken at
    // fromT), or null. A latch that came on without its edge may still be the edge itself, caught
    // between the value's read and the latch's read of one reading: the next reading, or
    // settleMs without one (the live view prints changes only), tells. Returns the pulses that
    // are certain now.
    Diagram.prototype.add = function (t, reading, before, fromT, settleMs) {
        this.samples.push({ t, DI: reading.DI, DO: reading.DO });
        const certain = [];
        for (const mark of this.unsettled) {
            const value = reading[mark.block];
            const level = value === null || value === undefined ? null : ((value >>> mark.channel) & 1) === 1;
            // Still at the latched level: the edge came late in the last reading, no pulse.
            const explained = !(mark.high && mark.low) && level !== null && level === mark.high;
            if (!explained)
                certain.push(mark);
        }
        this.unsettled = caughtPulses(before, reading).map((mark) =>
            Object.assign(mark, { t, from: fromT === undefined ? t : fromT, due: t + (settleMs || 0) }));
        this.keep(certain);
        this.prune(t);
        this.requestDraw();
        return certain.concat(this.settle(t));
    };

    // The unsettled pulses no reading has come to explain by now.
    Diagram.prototype.settle = function (now) {
        const due = this.unsettled.filter((mark) => mark.due <= now);
        if (due.length === 0)
            return due;
        this.unsettled = this.unsettled.filter((mark) => mark.due > now);
        this.keep(due);
        this.requestDraw();
        return due;
    };

    Diagram.prototype.keep = function (marks) {
        for (const mark of marks)
            this.marks.push(mark);
        if (this.marks.length > MAX_MARKS)
            this.marks.splice(0, this.marks.length - MAX_MARKS);
    };

    // From t on nothing is known (the module stopped answering, the live view stopped).
    Diagram.prototype.gap = function (t) {
        const last = this.samples[this.samples.length - 1];
        if (last && last.DI === null && last.DO === null)
            return;
        this.samples.push({ t, DI: null, DO: null });
        this.requestDraw();
    };

    Diagram.prototype.prune = function (now) {
        const start = now - SPAN_MS;
        // Keep the last sample before the window: it gives the level at the window's left edge.
        let first = 0;
        while (first + 1 < this.samples.length && this.samples[first + 1].t <= start)
            ++first;
        if (first > 0)
            this.samples.splice(0, first);
        let marks = 0;
        while (marks < this.marks.length && this.marks[marks].t < start)
            ++marks;
        if (marks > 0)
            this.marks.splice(0, marks);
    };

    Diagram.prototype.recentMarks = function (now) {
        return this.marks.filter((mark) => mark.t >= now - SPAN_MS);
    };

    // Something to scroll: a sample inside the window or a level that still holds.
    Diagram.prototype.moving = function () {
        return this.samples.length > 0;
    };

    // At most one drawing a second: at 20 pixels a second the picture moves 20 pixels meanwhile,
    // and a live view at 100 ms would otherwise draw all rows ten times a second. Each drawing
    // hands the whole canvas to the compositor, which costs the browser more than the lamps do.
    Diagram.prototype.requestDraw = function () {
        if (this.drawQueued)
            return;
        this.drawQueued = true;
        const wait = Math.max(0, (this.lastDrawn || 0) + DRAW_EVERY_MS - Date.now());
        window.setTimeout(() => window.requestAnimationFrame(() => {
            this.drawQueued = false;
            this.lastDrawn = Date.now();
            this.draw(this.lastDrawn);
        }), wait);
    };

    // The width is looked up only when the window changes: reading it would lay the page out.
    Diagram.prototype.resized = function () {
        this.width = 0;
        this.requestDraw();
    };

    Diagram.prototype.resize = function () {
        const ratio = window.devicePixelRatio || 1;
        const cssWidth = Math.max(200, this.canvas.parentElement.clientWidth);
        const rows = this.diTotal + this.doTotal;
        const cssHeight = Math.max(1, rows) * ROW_PX + AXIS_PX;
        this.canvas.style.height = cssHeight + "px";
        this.canvas.width = Math.round(cssWidth * ratio);
        this.canvas.height = Math.round(cssHeight * ratio);
        this.width = cssWidth;
        this.height = cssHeight;
        this.ratio = ratio;
    };

    Diagram.prototype.draw = function (now) {
        if (this.width === 0)
            this.resize();
        this.prune(now);
        const context = this.canvas.getContext("2d");
        const width = this.width;
        const plot = width - GUTTER_PX - 8;
        const start = now - SPAN_MS;
        const xOf = (t) => GUTTER_PX + Math.max(0, Math.min(1, (t - start) / SPAN_MS)) * plot;
        context.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
        context.clearRect(0, 0, width, this.height);
        context.font = "11px RedHatText, Helvetica, Arial, sans-serif";
        context.textBaseline = "middle";

        const rows = [];
        for (let channel = 0; channel < this.diTotal; ++channel)
            rows.push({ block: "DI", channel });
        for (let channel = 0; channel < this.doTotal; ++channel)
            rows.push({ block: "DO", channel });

        // Grid: a line every 10 s, labelled on the axis below.
        context.fillStyle = COLOURS.grid;
        const axisY = rows.length * ROW_PX;
        for (let seconds = 0; seconds <= 60; seconds += 10) {
            const x = Math.round(GUTTER_PX + (plot * (60 - seconds)) / 60);
            context.fillRect(x, 0, 1, axisY);
        }
        context.fillStyle = COLOURS.text;
        context.textAlign = "center";
        for (let seconds = 0; seconds <= 60; seconds += 10) {
            const x = GUTTER_PX + (plot * (60 - seconds)) / 60;
            context.fillText(seconds === 0 ? "now" : "-" + seconds + " s", Math.min(width - 14, x), axisY + AXIS_PX / 2);
        }

        const samples = this.samples;
        rows.forEach((row, index) => {
            const top = index * ROW_PX;
            const highY = top + 4;
            const lowY = top + ROW_PX - 4;
            const bit = (1 << row.channel) >>> 0;
            if (row.block === "DO" && row.channel === 0 && index > 0) {
                context.fillStyle = COLOURS.text;
                context.fillRect(0, top, width, 1);
            }
            context.fillStyle = COLOURS.text;
            context.textAlign = "left";
            context.fillText(row.block + " " + row.channel, 6, top + ROW_PX / 2);

            context.beginPath();
            let level = null; // null: unknown
            let highFrom = null;
            for (let i = 0; i < samples.length; ++i) {
                const value = samples[i][row.block];
                const next = value === null || value === undefined ? null : (value & bit) !== 0;
                if (i > 0 && next === level)
                    continue;
                const at = xOf(samples[i].t);
                if (level !== null) {
                    context.lineTo(at, level ? highY : lowY);
                    if (next !== null)
                        context.lineTo(at, next ? highY : lowY);
                } else if (next !== null) {
                    context.moveTo(at, next ? highY : lowY);
                }
                if (level === true && highFrom !== null) {
                    context.fillStyle = COLOURS.fill;
                    context.fillRect(highFrom, highY, at - highFrom, lowY - highY);
                    highFrom = null;
                }
                if (next === true)
                    highFrom = at;
                if (next === null && level !== null) {
                    context.fillStyle = COLOURS.gap;
                    context.fillRect(at, lowY, 1, 1);
                }
                level = next;
            }
            if (level !== null) {
                const end = xOf(now);
                context.lineTo(end, level ? highY : lowY);
                if (level && highFrom !== null) {
                    context.fillStyle = COLOURS.fill;
                    context.fillRect(highFrom, highY, end - highFrom, lowY - highY);
                }
            }
            context.strokeStyle = COLOURS.trace;
            context.lineWidth = 1.5;
            context.stroke();
        });

        // The caught pulses: a bar over the time between the two reads, and a marker at its end.
        context.fillStyle = COLOURS.pulse;
        for (const mark of this.marks) {
            const index = mark.block === "DI" ? mark.channel : this.diTotal + mark.channel;
            if ((mark.block === "DI" && mark.channel >= this.diTotal) || (mark.block === "DO" && mark.channel >= this.doTotal))
                continue;
            const top = index * ROW_PX;
            const x1 = xOf(mark.from);
            const x2 = xOf(mark.t);
            context.fillRect(x1, top + 1, Math.max(2, x2 - x1), 2);
            context.beginPath();
            context.moveTo(x2 - 5, top + 1);
            context.lineTo(x2 + 5, top + 1);
            context.lineTo(x2, top + 9);
            context.closePath();
            context.fill();
        }
    };

    return { Diagram, caughtPulses, SPAN_MS };
})();
