"""What made a product, written into it: the tool's version, the firmware's version from the inputs,
the command line, the inputs with their digests, the constants the corrections used and the
quality-control configuration (its source, digest and the values that differ from the defaults), so
that a product's flags can be made again from the product alone."""
import datetime as dt
import functools
import os
import re
import shlex
import subprocess
import sys

from . import PROG

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The command line as given (set by the command-line layer; sys.argv otherwise).
ARGV = None


@functools.lru_cache(maxsize=None)
def tool_version():
    """The project's version (CMakeLists.txt) and, in a git work tree, "git describe" of it."""
    version = "unknown"
    try:
        with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            m = re.search(r"project\(\s*corvanel\s+VERSION\s+([\d.]+)", f.read())
            version = m.group(1) if m else version
    except OSError:
        pass
    try:
        run = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty", "--tags"],
                             capture_output=True, text=True, timeout=10)
        if run.returncode == 0 and run.stdout.strip():
            version += " (git %s)" % run.stdout.strip()
    except (OSError, subprocess.SubprocessError):
        pass
    return version


def command_line():
    argv = ARGV if ARGV is not None else sys.argv[1:]
    return "%s %s" % (PROG, shlex.join(str(a) for a in argv))


def now_text():
    return dt.datetime.now(dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def firmware_text(series):
    versions = series.firmware_versions()
    if not versions:
        return "not recorded (the data file's header carries none; a console capture of a menu would)"
    return "; ".join("%s (%s)" % v for v in versions)


CONSTANT_NAMES = [("TCOffset", "degree_C"), ("Eo_int_25C", "V"), ("Eo_ext_25C", "V"), ("durafet_SN", None),
                  ("capadap_SN", None), ("ISE_SN", None), ("pelorin_SN", None), ("pump_SN", None)]


def constants_text(dep):
    s = dep.settings
    parts = ["%s %s%s" % (k, s[k], " " + u if u else "") for k, u in CONSTANT_NAMES if k in s]
    return ", ".join(parts) if parts else "no header block: no constants"


def describe_lines(series, command, comments=True):
    """The provenance as lines of text (without the comment mark)."""
    lines = []
    if comments:
        lines.append("%s %s: %s" % (PROG, tool_version(), command_line()))
        lines.append("created %s" % now_text())
        for path, label, digest in series.inputs:
            lines.append("input %s (sha256 %s)" % (label, digest))
    lines.append("firmware: %s" % firmware_text(series))
    for d in series.deployments:
        lines.append("deployment %d (%s of %s): %s" % (
            d.number, "header block at line %d" % d.line if d.source == "header block" else "console capture",
            d.label, constants_text(d)))
    if series.recorded("temperature") or series.recorded("ph"):
        lines.append("temperature and pH: %s" % corrections_text(series))
    qc = series.qc()
    lines.append("quality control: configuration %s, sha256 of the configuration used %s%s" % (
        qc.config.source(), qc.config.digest,
        "; changed from the defaults: " + "; ".join(qc.config.changes) if qc.config.changes else
        "; the defaults unchanged"))
    return lines


def corrections_text(series):
    offsets = [d.settings.get("TCOffset") for d in series.deployments if d.records]
    if all(o is None for o in offsets):
        return "no header block (a console capture), so no TCOffset: the values as recorded"
    if all(o == 0 for o in offsets):
        return "TCOffset 0 in the header: the values as recorded (the raw ones the same)"
    text = ("the thermistor temperature with the header's TCOffset, and the pH recomputed with it by the "
            "firmware's chemistry (the raw values as recorded, without TCOffset)")
    if any(o is None for o in offsets):
        text += "; a deployment without a header block (a console capture) has no TCOffset: as recorded"
    return text


def history(series, command):
    return "%s: %s %s: %s; inputs %s" % (now_text(), PROG, tool_version(), command_line(), "; ".join(
        "%s (sha256 %s)" % (label, digest) for _, label, digest in series.inputs))
