"""corvanel-data's command line: the commands and their options, over the product modules.

    corvanel-data {csv,netcdf,plot,summary,qc,recalibrate} INPUT... [-o OUTPUT] [options]
    corvanel-data errors INPUT [-o OUTPUT]
"""
import argparse
import os
import sys

from . import PROG, provenance
from .common import UserError


def _commands():
    from .csv import cmd_csv
    from .errors import cmd_errors
    from .netcdf import cmd_netcdf
    from .plot import PANELS, cmd_plot
    from .qc import cmd_qc
    from .recalibrate import cmd_recalibrate
    from .summary import cmd_summary
    return {
        "csv": (cmd_csv, "one CSV row per record, with quality flags, the provenance in \"#\" lines above "
                         "(standard output without -o)"),
        "netcdf": (cmd_netcdf, "a CF-1.8 / ACDD NetCDF time series (INPUT's name with .nc in the current "
                               "directory without -o; the path written is printed)"),
        "plot": (cmd_plot, "pH, temperature and chosen panels against time, PNG or PDF"),
        "summary": (cmd_summary, "the series' breaks, gaps, quality-flag counts; per deployment records, "
                                 "gaps, repeats, out-of-range values and readings at a converter's limits"),
        "qc": (cmd_qc, "QARTOD-style tests and sensor diagnostics: counts per test and the records flagged"),
        "recalibrate": (cmd_recalibrate, "E0 from reference samples (--reference), its drift, residuals and "
                                         "the recomputed pH"),
        "errors": (cmd_errors, "the error log with its times (ERROR.TXT on a card image)"),
    }, PANELS


def parser():
    commands, panels = _commands()
    p0 = argparse.ArgumentParser(
        prog=PROG, description="Export, check, recalibrate and plot corvanel data files, console captures or "
                               "card images; several inputs make one series.")
    sub = p0.add_subparsers(dest="command", metavar="{%s}" % ",".join(commands), required=True)
    for name, (_, text) in commands.items():
        p = sub.add_parser(name, help=text, description=text)
        if name == "errors":
            p.add_argument("input", metavar="INPUT", nargs=1, help="error log, or card image")
        else:
            p.add_argument("input", metavar="INPUT", nargs="*" if name == "qc" else "+",
                           help="data files, console captures or card images, joined into one series (the "
                                "same deployment's records seen in several are kept once)")
        p.add_argument("-o", "--output", metavar="OUTPUT")
        p.add_argument("--file", metavar="NAME",
                       help="file on a card image (default %s)" % ("ERROR.TXT" if name == "errors" else "DATA.TXT"))
        if name == "errors":
            continue
        p.add_argument("--deployment", metavar="N", type=int, help="only deployment N of the series (1 is the first)")
        p.add_argument("--utc-offset", metavar="+HH:MM",
                       help="offset from UTC of the unit's clock in deployments recorded in local time")
        p.add_argument("--metadata", metavar="FILE",
                       help="station metadata, \"key = value\" lines: latitude, longitude, depth (m), utc_offset, "
                            "station, salinity, and attributes for the NetCDF file (institution, creator_name, ...)")
        p.add_argument("--errors", metavar="ERRORLOG", action="append",
                       help="the unit's error log, for the causes of gaps (read from a card image by itself)")
        p.add_argument("--thresholds", metavar="FILE",
                       help="quality-control configuration, YAML (see qc --defaults); the defaults without")
        p.add_argument("--reference", metavar="SAMPLES.CSV",
                       help="reference samples (time, pH, optional temperature and salinity): pH recomputed")
        p.add_argument("--drift", choices=["offset", "linear"], default="offset",
                       help="E0 from the reference samples: one offset (default) or a linear drift")
        p.add_argument("--salinity", type=float, metavar="PSU",
                       help="salinity for the external reference's pH (default: the header's default salinity)")
        if name == "netcdf":
            for option, what in (("--latitude", "degrees north"), ("--longitude", "degrees east"),
                                 ("--depth", "nominal depth, m, positive down")):
                p.add_argument(option, type=float, help=what)
            p.add_argument("--station", help="station name (default: the sensor name)")
            p.add_argument("--classic", action="store_true",
                           help="netCDF classic model (64-bit offset format) for older readers")
        if name == "plot":
            p.add_argument("--panels", metavar="LIST",
                           help="more panels, comma-separated: %s, or all" % ", ".join(panels))
            p.add_argument("--ph-span", type=float, default=0.05, metavar="PH",
                           help="narrowest pH axis (default 0.05), so that noise does not look like signal")
            p.add_argument("--per-deployment", action="store_true", help="one figure per deployment")
        if name == "qc":
            p.add_argument("--defaults", action="store_true",
                           help="write the default configuration, YAML with what each value means (to -o FILE, "
                                "else standard output)")
    return p0, commands


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    provenance.ARGV = argv
    p, commands = parser()
    args = p.parse_args(argv)
    if args.command == "recalibrate" and not args.reference:
        p.error("recalibrate needs --reference SAMPLES.CSV")
    try:
        commands[args.command][0](args)
    except UserError as e:
        print("%s: error: %s" % (PROG, e), file=sys.stderr)
        return 1
    except BrokenPipeError:
        # The reader of standard output has gone (as "| head" does): stop quietly.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except OSError as e:
        print("%s: error: %s" % (PROG, e), file=sys.stderr)
        return 1
    return 0
