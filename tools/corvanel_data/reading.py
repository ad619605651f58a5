"""The inputs: data files, console captures and card images, read into deployments of records.

The data file holds one header block per deployment (settings, serial
numbers, calibration constants and the column line) and then one
tab-separated record line per sample, carrying the fields chosen at the
deployment's start. A console capture has the output of "gh" (the column
line) and of "gdata" or the file viewer's "cat". A malformed line is
reported with its line number and skipped; a file with no header block or
an unknown column is an error naming the input.
"""
import datetime as dt
import os
import re
import subprocess

from .common import CutOff, NoFile, UserError
from .fields import HEADER_LABELS, INSTRUMENT_COLUMNS, MODE_LINES, record_fields

HEADER_START = '"Current time"\t'
RECORD_TIME = "%m/%d/%Y %H:%M:%S"
HEADER_TIME = "%Y/%m/%d %H:%M:%S"
NUMBER_RE = re.compile(r"#(\d+)$")
SETTINGS_PERIOD = re.compile(r"Sampling period: \t(\d+) seconds$")
# The menus' title line names the firmware's version ("Main Menu--... v3.1.6 ORVIK").
MENU_VERSION = re.compile(r"Menu--\S+ (v\d+(?:\.\d+)+(?: [A-Z][A-Z0-9]*)?)")


# ---------------------------------------------------------------- input

def fat_offset(path):
    """Byte offset of the FAT volume when PATH is a card image, else None."""
    with open(path, "rb") as f:
        sector = f.read(512)
    if len(sector) < 512 or sector[510:512] != b"\x55\xaa":
        return None
    if sector[54:59] == b"FAT12" or sector[54:59] == b"FAT16" or sector[82:87] == b"FAT32":
        return 0
    # A whole card read from a reader: a partition table whose first entry is a FAT partition.
    entry = sector[446:462]
    if entry[4] in (0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E):
        return int.from_bytes(entry[8:12], "little") * 512
    return None


def check_path(path):
    """Refuses a PATH that is not a file, naming it."""
    if os.path.isdir(path):
        raise UserError("%s: a directory, not a data file, console capture or card image" % path)
    if not os.path.exists(path):
        raise UserError("%s: no such file" % path)
    if not os.path.isfile(path):
        raise UserError("%s: not a regular file" % path)


def read_input(path, name):
    """The bytes of INPUT, and its label, or of file NAME on it when INPUT is a card image."""
    check_path(path)
    try:
        offset = fat_offset(path)
    except OSError as e:
        raise UserError("%s: %s" % (path, e.strerror))
    if offset is None:
        with open(path, "rb") as f:
            return f.read(), os.path.basename(path)
    image = path if offset == 0 else "%s@@%d" % (path, offset)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    try:
        run = subprocess.run(["mtype", "-i", image, "::" + name], env=env, capture_output=True)
    except FileNotFoundError:
        raise UserError("%s is a card image; reading it needs mtools (apt-get install mtools)" % path)
    if run.returncode != 0:
        raise NoFile("%s: no file %s on the card image (%s)" %
                     (path, name, run.stderr.decode("latin-1").strip()))
    return run.stdout, "%s on %s" % (name, path)


def what_it_is(data):
    """What DATA looks like when it is none of the inputs: a few words, or None for text."""
    signatures = [(b"\x89PNG\r\n\x1a\n", "a PNG image"), (b"%PDF", "a PDF document"),
                  (b"\x89HDF\r\n\x1a\n", "a NetCDF-4 (HDF5) file"), (b"CDF\x01", "a NetCDF classic file"),
                  (b"CDF\x02", "a NetCDF classic file"), (b"\x1f\x8b", "a gzip file"), (b"PK\x03\x04", "a zip file")]
    for magic, what in signatures:
        if data.startswith(magic):
            return what
    binary = b"\x00" in data[:4096] or sum(b < 9 or 13 < b < 32 for b in data[:4096]) > len(data[:4096]) // 20
    if not binary:
        return None
    if len(data) in (2048, 376):
        return "an EEPROM image (%d bytes; corvanel-settings reads it)" % len(data)
    if len(data) >= 512 * 64 and len(data) % 512 == 0:
        return "a disk image without a FAT volume"
    return "binary data"


# ---------------------------------------------------------------- parsing

class Deployment:
    def __init__(self, number, line, columns, settings, source):
        self.number = number          # 1, 2, ... in the series
        self.line = line              # line number of its header
        self.columns = columns        # Fields in record order
        self.settings = settings      # header values by key
        self.source = source          # "header block" or "console column line"
        self.records = []             # (line number, {name: text}, {name: value}), by the fields' nc_name
        self.malformed = []           # (line number, reason)
        self.dropped_repeats = 0      # record lines seen twice in one input (a capture's echo and "gdata")
        self.label = None             # the input it was read from
        self.firmware = None          # the firmware's version where a capture showed it (and the capture)
        self.copies = []              # (label, records seen, records added) of the same deployment elsewhere
        self.offset = None            # the clock's offset from UTC, where known

    @property
    def gmt(self):
        return self.settings.get("time_zone") == "GMT"

    @property
    def zone(self):
        if "time_zone" not in self.settings:
            return None
        return "UTC" if self.gmt else "local"

    def letters(self):
        return "".join(f.letter for f in self.columns)

    def records_field(self, name):
        """Whether the deployment records the field of this tool's NAME (its nc_name)."""
        return any(f.nc_name == name for f in self.columns)


def parse_value(field, text):
    if field.kind == "number":
        m = NUMBER_RE.match(text)
        if not m:
            raise ValueError("sample number %r" % text)
        return int(m.group(1))
    if field.kind == "time":
        return dt.datetime.strptime(text, RECORD_TIME)
    if field.kind == "unsigned":
        if not text.strip().isdigit():
            raise ValueError("%s %r" % (field.csv_name, text))
        return int(text)
    if not re.fullmatch(r"\s*-?(\d+(\.\d*)?|\.\d+|nan|inf)", text, re.I):
        raise ValueError("%s %r" % (field.csv_name, text))
    return float(text)


def parse_record(columns, line):
    """The record's texts and values by field name; ValueError saying what is wrong."""
    tokens = line.split("\t")
    # A line whose last field is not the record's last ends with a tab.
    if columns and not record_fields().ends_line(columns[-1]):
        if tokens[-1] != "":
            raise ValueError("line does not end with a tab after its last field")
        tokens.pop()
    if len(tokens) != len(columns):
        raise ValueError("%d fields, the column line has %d" % (len(tokens), len(columns)))
    texts, values = {}, {}
    for field, token in zip(columns, tokens):
        texts[field.nc_name] = token
        values[field.nc_name] = parse_value(field, token)
    return texts, values


def _column_names(line, lineno):
    names = line.rstrip("\t").split("\t") if line.strip() else []
    out = []
    for name in names:
        if len(name) < 2 or name[0] != '"' or name[-1] != '"':
            raise UserError("line %d: column line has an unquoted name %r" % (lineno, name))
        out.append(name[1:-1])
    return out


def _in_record_order(fields):
    """Whether FIELDS are fields of the record in its order, each once."""
    return fields == [f for f in record_fields().all if f in fields]


def _file_columns(names, lineno):
    table = record_fields()
    fields, rest = [], list(names)
    while rest and rest[0] in table.by_file_col:
        fields.append(table.by_file_col[rest.pop(0)])
    if rest != INSTRUMENT_COLUMNS:
        unknown = [n for n in rest if n not in INSTRUMENT_COLUMNS]
        what = ("unknown column %r" % unknown[0]) if unknown else "columns out of order"
        raise UserError("line %d: %s in the column line" % (lineno, what))
    if not _in_record_order(fields):
        raise UserError("line %d: columns out of order in the column line" % lineno)
    return fields


def _console_columns(line):
    """The fields of a console column line ("gh"), or None if LINE is not one."""
    names = line.split("\t")
    if names[-1] == "":
        names.pop()
    table = record_fields()
    if not names or any(n not in table.by_console_col for n in names):
        return None
    fields = [table.by_console_col[n] for n in names]
    if not _in_record_order(fields) or table.ends_line(fields[-1]) == line.endswith("\t"):
        return None
    return fields


def _parse_header(lines, i):
    """Parses the header block starting at lines[i]; returns (settings, columns, notes, next index)."""
    settings, notes = {}, []
    start = i
    while i < len(lines) and lines[i] != "":
        line = lines[i]
        label, _, value = line.partition("\t")
        if not (label.startswith('"') and label.endswith('"') and len(label) >= 2):
            raise UserError("line %d: header block of line %d ends without its column line" % (i + 1, start + 1))
        label = label[1:-1]
        if label in MODE_LINES and not value:
            settings["mode"] = MODE_LINES[label]
        elif label in HEADER_LABELS:
            key, kind, _ = HEADER_LABELS[label]
            try:
                if kind == "htime":
                    settings[key] = dt.datetime.strptime(value, HEADER_TIME)
                elif kind == "int":
                    settings[key] = int(value)
                elif kind == "float":
                    settings[key] = float(value)
                else:
                    settings[key] = value
            except ValueError:
                notes.append((i + 1, "header value %r of %r is not readable" % (value, label)))
                settings[key] = value
        else:
            notes.append((i + 1, "unknown header line %r" % line))
        i += 1
    if i + 1 >= len(lines):
        raise CutOff("line %d: header block ends without its column line" % (start + 1))
    columns = _file_columns(_column_names(lines[i + 1], i + 2), i + 2)
    return settings, columns, notes, i + 2


NO_HEADER = ("no header block found: neither a data file's header block (\"Current time\" ... column line) "
             "nor a console column line (\"gh\")")


def parse(data, capture=None):
    """Splits the input into deployments. CAPTURE: console text (found by its carriage returns if None)."""
    text = data.decode("latin-1")
    if capture is None:
        capture = "\r" in text
    if capture:
        text = text.replace("\r", "")
    lines = text.split("\n")
    # Every line the unit writes ends with a line end: a last line without
    # one was cut off (power lost during a write, or an interrupted copy).
    tail = lines.pop()
    deployments, notes = [], []
    current = None
    pending = []       # capture records seen before their column line
    seen = {}
    period = None
    firmware = None
    i = 0
    while i < len(lines):
        line = lines[i]
        at = line.find(HEADER_START)
        if at >= 0:
            if at > 0 and not capture:
                notes.append((i + 1, "half line before a header block: %r; skipped" % line[:at]))
            lines[i] = line[at:]
            start = i + 1
            try:
                settings, columns, header_notes, i = _parse_header(lines, i)
            except CutOff as e:
                if not deployments:
                    raise
                notes.append((start, "%s (cut off); skipped" % str(e).split(": ", 1)[1]))
                break
            current = Deployment(len(deployments) + 1, start, columns, settings, "header block")
            current.malformed += header_notes
            deployments.append(current)
            seen = {}
            continue
        i += 1
        if capture:
            m = MENU_VERSION.search(line)
            if m:
                firmware = m.group(1)
            if "Starting deployment..." in line:
                current = None
                continue
            m = SETTINGS_PERIOD.match(line)
            if m:
                # The settings printout of a deployment start gives the schedule.
                period = int(m.group(1))
                continue
            columns = _console_columns(line)
            if columns is not None:
                if current is None or current.source != "console column line" or current.columns != columns:
                    settings = {} if period is None else {"sampling_period": period}
                    current = Deployment(len(deployments) + 1, i, columns, settings, "console column line")
                    current.firmware = firmware
                    deployments.append(current)
                    seen = {}
                for lineno, pline in pending:
                    _add_record(current, lineno, pline, capture, seen)
                pending = []
                continue
            if current is None:
                if line.startswith("#") or re.match(r"\d\d/\d\d/\d{4} ", line):
                    pending.append((i, line))
                continue
            _add_record(current, i, line, capture, seen)
        else:
            if line == "":
                continue
            if current is None:
                notes.append((i, "line before any header block; skipped"))
                continue
            _add_record(current, i, line, capture, seen)
    if tail and current is not None and (not capture or _looks_like_record(current, tail)):
        current.malformed.append((len(lines) + 1, "last line has no line end (cut off): %r; skipped" % tail))
    if pending:
        notes.append((pending[0][0], "%d record lines without a column line (a capture needs the "
                                     "output of \"gh\" from the same deployment)" % len(pending)))
    if not deployments:
        raise UserError(NO_HEADER)
    return deployments, notes


def _looks_like_record(dep, line):
    try:
        parse_value(dep.columns[0], line.split("\t", 1)[0])
        return True
    except (ValueError, IndexError):
        return False


def _add_record(dep, lineno, line, capture, seen):
    # A capture line must at least begin like a record; other console text is skipped.
    if capture and not _looks_like_record(dep, line):
        return
    # The same record line again is the same record: a capture's echo and
    # its "gdata", or a line written twice (where a number or a time tells
    # records apart).
    if line in seen and (capture or dep.records_field("sample_number") or dep.records_field("time")):
        dep.dropped_repeats += 1
        return
    seen[line] = lineno
    try:
        texts, values = parse_record(dep.columns, line)
    except ValueError as e:
        dep.malformed.append((lineno, str(e)))
        return
    dep.records.append((lineno, texts, values))


# ---------------------------------------------------------------- the error log

ERROR_LINE = re.compile(r"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d) (.*)$")


def parse_errors(data):
    """Entries of the error log: (line, time, message); and malformed lines."""
    entries, malformed = [], []
    for k, line in enumerate(data.decode("latin-1").replace("\r", "").split("\n"), 1):
        if line == "":
            continue
        m = ERROR_LINE.match(line)
        try:
            when = dt.datetime.strptime(m.group(1), HEADER_TIME) if m else None
        except ValueError:
            when = None
        if when is None:
            malformed.append((k, line))
        else:
            entries.append((k, when, m.group(2)))
    return entries, malformed
