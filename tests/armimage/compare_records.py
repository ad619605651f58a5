"""Compares the sample records of two data files field by field: the same
number of records, every field equal except the time stamp, which may differ
by up to a second.  Usage: compare_records.py HOST_DATA ARM_DATA"""
import re
import sys
from datetime import datetime

RECORD = re.compile(r"^#?\d{7}\t")


def records(path):
    with open(path, encoding="latin-1") as f:
        return [line.rstrip("\r\n").split("\t") for line in f if RECORD.match(line)]


def stamp(text):
    return datetime.strptime(text.strip(), "%m/%d/%Y %H:%M:%S")


def main():
    host, arm = records(sys.argv[1]), records(sys.argv[2])
    problems = []
    if not host:
        problems.append("the host build recorded nothing")
    if len(host) != len(arm):
        problems.append(f"{len(host)} records on the host build, {len(arm)} from the ARM image")
    for n, (h, a) in enumerate(zip(host, arm)):
        if len(h) != len(a):
            problems.append(f"record {n}: {len(h)} fields on the host build, {len(a)} from the ARM image")
            continue
        for i, (x, y) in enumerate(zip(h, a)):
            if i == 1:
                if abs((stamp(x) - stamp(y)).total_seconds()) > 1:
                    problems.append(f"record {n}: time {x} on the host build, {y} from the ARM image")
            elif x != y:
                problems.append(f"record {n} field {i + 1}: {x!r} on the host build, {y!r} from the ARM image")
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print(f"{len(host)} records agree field for field")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
