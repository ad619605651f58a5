"""The errors command: the unit's error log (ERROR.TXT), one entry a line with its ISO time."""
import sys

from .common import NoFile, UserError, output, warn
from .fields import INSTRUMENT_COLUMNS
from .reading import HEADER_START, parse_errors, read_input, what_it_is


def cmd_errors(args):
    path = args.input[0]
    try:
        data, label = read_input(path, args.file or "ERROR.TXT")
    except NoFile:
        # The unit makes its error log with its first entry.
        print("%s: no error log (%s) on the card image: the unit has logged no errors" % (
            path, args.file or "ERROR.TXT"), file=sys.stderr if args.output else sys.stdout)
        if args.output:
            open(args.output, "w").close()
        return
    text = data.decode("latin-1")
    # A header block, or a column line (which the instrument columns close).
    if HEADER_START in text or '"%s"' % INSTRUMENT_COLUMNS[0] in text:
        raise UserError("%s is a data file, not an error log: give ERROR.TXT, or the card image" % label)
    entries, malformed = parse_errors(data)
    if malformed and not entries:
        what = what_it_is(data)
        raise UserError("%s is not an error log: %s" % (label, "%s" % what if what else
                        "none of its %d lines is an entry (\"YYYY/MM/DD HH:MM:SS text\")" % len(malformed)))
    for k, line in malformed:
        warn("%s line %d: not an error log entry: %r; skipped" % (label, k, line))
    with output(args.output) as out:
        for _, when, message in entries:
            print("%s  %s" % (when.strftime("%Y-%m-%dT%H:%M:%S"), message), file=out)
    if not entries:
        print("%s: no entries" % label, file=sys.stderr)
