#!/usr/bin/python3
"""Checks fields of a board's stored configuration record (eeprom.bin), as
tools/corvanel-settings reads them.

    expect_settings.py EEPROM_BIN 'NAME VALUE [TOLERANCE]'...

NAME is a field name, or data_cfg[N] for the flag of data field N (0 = A).
Numbers compare exactly unless a tolerance is given, text as text ("" for an
empty field). Prints every mismatch; exit status 1 if there was one.
"""
import os
import re
import subprocess
import sys

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "corvanel-settings")


def unquote(text):
    body = text[1:-1]
    return re.sub(r'\\(x[0-9A-Fa-f]{2}|.)',
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else
                  {"t": "\t"}.get(m.group(1), m.group(1)), body)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    listing = subprocess.run(["/usr/bin/python3", TOOL, "read", sys.argv[1]],
                             capture_output=True, text=True, check=True).stdout
    stored = {}
    for line in listing.splitlines():
        m = re.match(r"(\w+) = (.*)$", line)
        if m:
            stored[m.group(1)] = m.group(2)
    ok = True
    for check in sys.argv[2:]:
        words = check.split()
        name, want = words[0], words[1]
        tolerance = float(words[2]) if len(words) > 2 else 0.0
        flag = re.match(r"data_cfg\[(\d+)\]$", name)
        if flag:
            got = "1" if chr(ord("A") + int(flag.group(1))) in stored.get("data_cfg", "") else "0"
        else:
            got = stored.get(name)
        if got is None:
            print(f"no field {name} in the record", file=sys.stderr)
            ok = False
        elif got.startswith('"'):
            got = unquote(got)
            if got != ("" if want == '""' else want):
                print(f"stored {name} is {got!r}, expected {want!r}", file=sys.stderr)
                ok = False
        elif abs(float(got) - float(want)) > tolerance:
            print(f"stored {name} is {got}, expected {want}", file=sys.stderr)
            ok = False
    sys.exit(0 if ok else 1)


main()
