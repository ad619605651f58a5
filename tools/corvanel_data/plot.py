"""The plot command: pH, temperature and chosen panels against time, PNG or PDF."""
import datetime as dt
import os

import numpy as np

from . import qartod
from .common import UserError
from .qc import DIAGNOSTIC_NAMES, reference_voltages
from .series import load

PANELS = {
    # panel: (y label, minimum span)
    "pressure": ("pressure (dbar)", 1.0),
    "battery": ("battery (V)", 0.5),
    "references": ("reference voltages (V)", 0.01),
    "humidity": ("housing humidity (%)", 10.0),
    "flags": ("quality flags", None),
}
# Tukey's "far out" fences: a value further than this many interquartile
# ranges beyond the quartiles does not set the axis; it is drawn at its edge.
FENCE_IQR = 3.0


def cmd_plot(args):
    series, label = load(args)
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.backends.backend_pdf import PdfPages
    except ImportError as e:
        raise UserError("plots need Debian's python3-matplotlib (%s)" % e)
    output_path = args.output or os.path.splitext(os.path.basename(args.input[0]))[0] + ".png"
    ext = os.path.splitext(output_path)[1].lower()
    if ext not in (".png", ".pdf"):
        raise UserError("plot output must end in .png or .pdf: %s" % output_path)
    panels = [p.strip() for p in (args.panels or "").split(",") if p.strip()]
    if panels == ["all"]:
        panels = list(PANELS)
    for p in panels:
        if p not in PANELS:
            raise UserError("no panel %r (panels: %s, or all)" % (p, ", ".join(PANELS)))
    if args.per_deployment:
        groups = [(d.number, np.flatnonzero(series.dep_index == k)) for k, d in enumerate(series.deployments)]
    else:
        groups = [(None, np.arange(series.n))]
    figures = [(number, figure(plt, series, rows, number, label, panels, args)) for number, rows in groups]
    written = []
    if ext == ".pdf":
        with PdfPages(output_path) as pdf:
            for _, fig in figures:
                pdf.savefig(fig)
        written.append(output_path)
    else:
        for number, fig in figures:
            name = output_path if len(figures) == 1 else "%s-%d%s" % (os.path.splitext(output_path)[0], number, ext)
            fig.savefig(name, dpi=110)
            written.append(name)
    for _, fig in figures:
        plt.close(fig)
    for name in written:
        print(name)


def _time_axis(series, rows):
    """X values of ROWS and the axis label naming the time zone."""
    deps = {series.deployments[series.dep_index[k]] for k in rows}
    if len(rows) and np.isfinite(series.utc_seconds[rows]).all():
        base = dt.datetime(1970, 1, 1)
        return [base + dt.timedelta(seconds=float(s)) for s in series.utc_seconds[rows]], "time (UTC)"
    if len(rows) and all(series.clock[k] for k in rows):
        zones = {d.zone for d in deps}
        what = "local time, zone not recorded" if zones == {"local"} else "zone not recorded"
        return [series.clock[k] for k in rows], "time (unit's clock: %s; give --utc-offset for UTC)" % what
    numbers = list(series.value("sample_number")[rows]) if series.recorded("sample_number") else list(rows)
    return numbers, "sample number"


def axis_span(ys, span):
    """The axis limits for YS: the bulk of the values (within the far-out fences), never narrower than
    SPAN; None without values."""
    ys = np.asarray([y for y in ys if y is not None and np.isfinite(y)], dtype=float)
    if not len(ys):
        return None
    q1, q3 = np.percentile(ys, [25, 75])
    reach = max(FENCE_IQR * (q3 - q1), (span or 0) / 2)
    bulk = ys[(ys >= q1 - reach) & (ys <= q3 + reach)]
    lo, hi = float(bulk.min()), float(bulk.max())
    if span is not None and hi - lo < span:
        mid = (hi + lo) / 2
        return mid - span / 2, mid + span / 2
    margin = (hi - lo) * 0.05
    return lo - margin, hi + margin


def _set_span(ax, xs, ys, span, color):
    """Limits the axis to the bulk of YS; the values beyond it are drawn at its edge as triangles."""
    limits = axis_span(ys, span)
    if limits is None:
        return
    lo, hi = limits
    ax.set_ylim(lo, hi)
    ys = np.asarray(ys, dtype=float)
    with np.errstate(invalid="ignore"):
        for sel, edge, marker in ((ys > hi, hi, "^"), (ys < lo, lo, "v")):
            k = np.flatnonzero(sel)
            if len(k):
                ax.plot([xs[i] for i in k], [edge] * len(k), marker, color=color, markersize=6, clip_on=False,
                        label="beyond the axis (%d)" % len(k))
    ax.ticklabel_format(axis="y", useOffset=False, style="plain")


def figure(plt, series, rows, number, label, panels, args):
    qc = series.qc()
    names = ["ph", "temperature"] + panels
    fig, axes = plt.subplots(len(names), 1, sharex=True, figsize=(10, 2.2 + 2.0 * len(names)), squeeze=False)
    axes = axes[:, 0]
    xs, xlabel = _time_axis(series, rows)
    times = series.times()
    # A deployment's start or a gap in the schedule breaks the lines.
    seg = qartod.segments_of(series.dep_index, times, series.period)[rows]
    breaks = np.flatnonzero(np.diff(seg)) + 1 if len(rows) else []

    def line(ax, ys, **kw):
        ys = list(np.asarray(ys, dtype=float)[rows])
        xx = list(xs)
        for b in reversed(breaks):
            xx.insert(b, xx[b - 1])
            ys.insert(b, np.nan)
        ax.plot(xx, ys, ".-", markersize=3, linewidth=0.8, **kw)
        return ys

    for ax, name in zip(axes, names):
        ax.grid(True, alpha=0.3)
        if name == "ph":
            ax.set_ylabel("pH (total scale)")
            px, shown = [], []
            if series.recorded("ph"):
                ph = series.value("ph")
                line(ax, ph, color="tab:blue", label="pH")
                px += list(xs)
                shown += list(ph[rows])
                _mark_flags(ax, xs, ph[rows], qc.aggregate.get("ph"), rows)
            if series.recal is not None:
                line(ax, series.recal.ph, color="tab:green", label="recalibrated")
                px += list(xs)
                shown += list(series.recal.ph[rows])
            _set_span(ax, px, shown, args.ph_span, "tab:blue")
            if series.recal is not None or len(ax.get_legend_handles_labels()[0]) > 1:
                ax.legend(loc="best", fontsize=8)
            if not shown:
                _absent(ax)
        elif name in ("temperature", "pressure"):
            ax.set_ylabel("temperature (°C)" if name == "temperature" else PANELS[name][0])
            if series.recorded(name):
                ys = series.value(name)
                line(ax, ys, color="tab:red" if name == "temperature" else "tab:cyan")
                _mark_flags(ax, xs, ys[rows], qc.aggregate.get(name), rows)
                _set_span(ax, xs, ys[rows], 0.2 if name == "temperature" else PANELS[name][1], "tab:red")
            else:
                _absent(ax)
        elif name == "flags":
            _flags_panel(ax, xs, qc, rows)
        else:
            ylabel, span = PANELS[name]
            ax.set_ylabel(ylabel)
            if name == "references":
                vint, vext = reference_voltages(series)
                shown = []
                for v, text, color in ((vint, "Vint", "tab:purple"), (vext, "Vext", "tab:orange")):
                    if v is not None:
                        shown += line(ax, v, color=color, label=text)
                if shown:
                    ax.legend(loc="best", fontsize=8)
            else:
                field = "battery_voltage" if name == "battery" else "housing_humidity"
                shown = line(ax, series.value(field), color="tab:gray") if series.recorded(field) else []
                if name == "battery" and shown:
                    low = series.setting("low_battery_voltage")[rows]
                    if np.isfinite(low).any():
                        ax.axhline(np.nanmax(low), color="tab:red", linestyle="--", linewidth=0.8,
                                   label="low battery voltage")
                        shown.append(np.nanmax(low))
            limits = axis_span(shown, span) if span is not None else None
            if limits:
                ax.set_ylim(*limits)
                ax.ticklabel_format(axis="y", useOffset=False, style="plain")
            if not shown:
                _absent(ax)
    if xlabel.startswith("time"):
        import matplotlib.dates as mdates
        locator = mdates.AutoDateLocator()
        axes[-1].xaxis.set_major_locator(locator)
        axes[-1].xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
    axes[-1].set_xlabel(xlabel)
    deps = sorted({series.deployments[series.dep_index[k]].number for k in rows})
    name = series.deployments[0].settings.get("sensor_name", "") if series.deployments else ""
    what = ("Deployment %d" % number) if number is not None else (
        "Deployment %d" % deps[0] if len(deps) == 1 else "Deployments %d to %d" % (deps[0], deps[-1])
        if deps else "No records")
    fig.suptitle("%s%s: %d records" % (what, " of " + name if name else "", len(rows)))
    fig.text(0.01, 0.005, label, fontsize=7, color="gray")
    fig.tight_layout()
    return fig


def _absent(ax):
    ax.text(0.5, 0.5, "not recorded", ha="center", va="center", transform=ax.transAxes, color="gray")


FLAG_COLORS = {qartod.SUSPECT: ("tab:orange", "suspect"), qartod.FAIL: ("tab:red", "fail")}


def _mark_flags(ax, xs, ys, flags, rows):
    if flags is None:
        return
    f = flags[rows]
    for value, (color, text) in FLAG_COLORS.items():
        sel = np.flatnonzero(f == value)
        if len(sel):
            ax.plot([xs[k] for k in sel], ys[sel], "o", color=color, markersize=5, fillstyle="none", label=text)
    if any((f == v).any() for v in FLAG_COLORS):
        ax.legend(loc="best", fontsize=8)


def _flags_panel(ax, xs, qc, rows):
    items = [(qc.names[k][0], f) for k, f in qc.aggregate.items()]
    if qc.timing is not None:
        items.append(("time gap", qc.timing))
    items += [(DIAGNOSTIC_NAMES[n][0][:-3], f) for n, f in qc.diagnostics.items()]
    colors = {qartod.PASS: "tab:green", qartod.NOT_EVALUATED: "lightgray", qartod.SUSPECT: "tab:orange",
              qartod.FAIL: "tab:red", qartod.MISSING: "black"}
    for k, (name, flags) in enumerate(items):
        f = flags[rows]
        for value, color in colors.items():
            sel = np.flatnonzero(f == value)
            if len(sel):
                ax.plot([xs[i] for i in sel], [k] * len(sel), "|", color=color, markersize=8)
    ax.set_yticks(range(len(items)))
    ax.set_yticklabels([name for name, _ in items], fontsize=7)
    ax.set_ylim(-0.7, len(items) - 0.3)
    ax.set_ylabel("quality flags")
