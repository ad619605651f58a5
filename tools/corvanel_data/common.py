"""What every module of corvanel-data shares: its errors, warnings, output and times."""
import datetime as dt
import re
import sys

from . import PROG


class UserError(Exception):
    """A problem with the input or the command line, reported without a traceback."""


class NoFile(UserError):
    """A card image without the file asked for."""


class CutOff(UserError):
    """The input ends inside a header block."""


def warn(text):
    print("%s: %s" % (PROG, text), file=sys.stderr)


class output:
    """A file opened for writing, or standard output when PATH is None."""

    def __init__(self, path, newline=None):
        self.path, self.newline = path, newline

    def __enter__(self):
        self.f = open(self.path, "w", newline=self.newline) if self.path else sys.stdout
        return self.f

    def __exit__(self, *exc):
        if self.f is not sys.stdout:
            self.f.close()


EPOCH = dt.datetime(1970, 1, 1)


def epoch_seconds(t):
    return (t - EPOCH).total_seconds()


def utc_text(seconds):
    return (EPOCH + dt.timedelta(seconds=float(seconds))).strftime("%Y-%m-%dT%H:%M:%SZ")


def iso_time(t, dep):
    """The record time T as ISO 8601: in UTC with "Z" when its zone is known, else the unit's clock."""
    if dep.offset is not None:
        return (t - dep.offset).strftime("%Y-%m-%dT%H:%M:%SZ")
    return t.strftime("%Y-%m-%dT%H:%M:%S")


def zone_label(dep):
    """The zone of the deployment's times as written: UTC, or the unit's clock."""
    if dep.offset is not None:
        return "UTC"
    return "local" if dep.zone == "local" else ""


def parse_offset(text):
    """A UTC offset such as +02:00, -0800, -8, 5:30 or 0: a timedelta."""
    m = re.fullmatch(r"\s*(?:UTC)?\s*([+-]?)(\d{1,2})(?::?(\d\d))?\s*", text or "")
    if not m or int(m.group(2)) > 14 or int(m.group(3) or 0) >= 60:
        raise UserError("not a UTC offset (such as -08:00, +05:30 or 0): %r" % text)
    sign = -1 if m.group(1) == "-" else 1
    return sign * dt.timedelta(hours=int(m.group(2)), minutes=int(m.group(3) or 0))


def offset_name(offset):
    if offset == dt.timedelta(0):
        return "UTC"
    minutes = int(offset.total_seconds() // 60)
    return "UTC%s%02d:%02d" % ("+" if minutes >= 0 else "-", abs(minutes) // 60, abs(minutes) % 60)


def duration(seconds):
    seconds = int(round(seconds))
    d, rest = divmod(seconds, 86400)
    h, rest = divmod(rest, 3600)
    m, s = divmod(rest, 60)
    return ("%dd " % d if d else "") + "%02dh%02dm%02ds" % (h, m, s)


def iso_duration(seconds):
    seconds = int(round(seconds))
    days, rest = divmod(seconds, 86400)
    hours, rest = divmod(rest, 3600)
    minutes, secs = divmod(rest, 60)
    return "P%dDT%dH%dM%dS" % (days, hours, minutes, secs)
