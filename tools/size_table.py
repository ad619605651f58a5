#!/usr/bin/python3
"""Flash and RAM of the ARM image by module, from the linker map.

usage: size_table.py [build/arm/corvanel.map] [--json FILE]

Rows: each firmware folder, the start-up code, the C library, its float
and maths parts, the compiler's run-time (soft double arithmetic, 64-bit
division), and the stack. Flash counts code, read-only data and the
initial values of data; RAM counts data, zeroed data and the stack.

The firmware is optimised at link time, so the map names one merged object
for most of it. Its bytes are given to folders from the image's debug
information (the ELF next to the map): code by the source file of each
line-table row (code inlined from another folder counts there), data by
the file that declares each variable, string literals by the function that
uses them (the compiler names their section after it). Literals it merged
across functions have no owner: they make the row "firmware: strings,
merged constants".
"""
import bisect
import json
import os
import re
import subprocess
import sys

MERGED = 'firmware: strings, merged constants'

FLASH = ('.isr_vector', '.text', '.rodata', '.ARM.exidx', '.ARM.extab', '.init_array', '.fini_array', '.data')
RAM = ('.data', '.bss', '.stack', 'COMMON')
MATHS = re.compile(r'lib_a-(e_|w_|s_|k_|sf_|ef_|wf_|kf_)')
FLOAT_PRINT = re.compile(r'lib_a-(nano-vfprintf_float|dtoa|mprec|ldtoa|vfprintf|svfprintf)')


def category(source):
    m = re.search(r'(?:^|/)(\w+)/CMakeFiles/fw_\w+\.dir/', source)
    if m:
        return m.group(1) + '/'
    if 'corvanel.elf.dir/target/' in source:
        return 'target/ (start-up)'
    member = re.search(r'\(([^)]*)\)$', source)
    member = member.group(1) if member else ''
    if 'libm.a' in source or MATHS.match(member):
        return 'C library: maths'
    if FLOAT_PRINT.match(member):
        return 'C library: float printing'
    if 'libgcc.a' in source:
        return 'compiler run-time'
    if 'libc' in source or 'libstdc++' in source:
        return 'C library: other'
    return 'other'


def folder_of(path):
    m = re.search(r'(?:^|/)(chip|base|console|storage|frontend|sampling|core)/[^/]+$', path)
    return m.group(1) + '/' if m else None


def objdump(elf, what):
    return subprocess.run(['arm-none-eabi-objdump', '--dwarf=' + what, elf], check=True,
                          capture_output=True, text=True).stdout


class Owners:
    """Address ranges of the image and the folder each came from."""

    def __init__(self, elf):
        self.functions = {}  # name -> address
        self.subprograms = {}  # address -> folder of the function's definition
        ranges = []  # (start, end, folder)
        self.lines(objdump(elf, 'decodedline'), ranges)
        self.variables(elf, ranges)
        ranges.sort()
        self.starts = [r[0] for r in ranges]
        self.ranges = ranges

    @staticmethod
    def lines(text, ranges):
        # Rows in address order per sequence; a row owns the bytes up to the next.
        path = None
        prev = None  # (address, folder)
        for line in text.splitlines():
            if line.endswith(':') and '/' in line:
                path = line[:-1]
                continue
            m = re.match(r'^\S+\s+(\d+|-)\s+0x([0-9a-f]+)', line)
            if not m:
                continue
            addr = int(m.group(2), 16)
            if prev is not None and addr > prev[0]:
                ranges.append((prev[0], addr, prev[1]))
            prev = None if m.group(1) == '-' else (addr, folder_of(path or ''))

    def variables(self, elf, ranges):
        # Variables with an address, each followed to the declaration it
        # completes, whose compilation unit names the source file.
        text = objdump(elf, 'info')
        units = []  # (offset, name)
        dies = {}  # offset -> [origin offset, address]
        tag = None
        for line in text.splitlines():
            m = re.match(r'^\s+Compilation Unit @ offset (0x[0-9a-f]+|\d+):', line)
            if m:
                units.append([int(m.group(1), 0), None])
                continue
            m = re.match(r'^ <\d+><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\)', line)
            if m:
                tag = m.group(2)
                die = int(m.group(1), 16)
                continue
            if tag == 'DW_TAG_compile_unit' and units and units[-1][1] is None:
                m = re.match(r'^\s+<[0-9a-f]+>\s+DW_AT_name\s*:(?: \(.*\):)? (\S+)', line)
                if m:
                    units[-1][1] = m.group(1)
            elif tag in ('DW_TAG_variable', 'DW_TAG_subprogram'):
                m = re.match(r'^\s+<[0-9a-f]+>\s+DW_AT_(abstract_origin|specification)\s*: <0x([0-9a-f]+)>', line)
                if m:
                    dies.setdefault(die, [None, None, tag])[0] = int(m.group(2), 16)
                m = (re.search(r'\(DW_OP_addr: ([0-9a-f]+)\)', line) if tag == 'DW_TAG_variable' else
                     re.match(r'^\s+<[0-9a-f]+>\s+DW_AT_low_pc\s*: 0x([0-9a-f]+)', line))
                if m:
                    dies.setdefault(die, [None, None, tag])[1] = int(m.group(1), 16)
        unit_starts = [u[0] for u in units]

        def unit_name(offset):
            i = bisect.bisect_right(unit_starts, offset) - 1
            return units[i][1] if i >= 0 else None

        sizes = {}
        for line in subprocess.run(['arm-none-eabi-nm', '-S', '--defined-only', elf], check=True,
                                   capture_output=True, text=True).stdout.splitlines():
            f = line.split()
            if len(f) == 4 and f[2] in 'bBdDrRtT':
                sizes[int(f[0], 16)] = int(f[1], 16)
                if f[2] in 'tT':
                    self.functions[f[3]] = int(f[0], 16) & ~1
        for die, (origin, addr, tag) in dies.items():
            if addr is None:
                continue
            target = die
            for _ in range(4):  # concrete -> abstract -> declaration
                if dies.get(target, [None])[0] is None:
                    break
                target = dies[target][0]
            folder = folder_of(unit_name(target) or '')
            if not folder:
                continue
            if tag == 'DW_TAG_subprogram':
                self.subprograms[addr] = folder
            elif addr in sizes:
                ranges.append((addr, addr + sizes[addr], folder))

    def user(self, section):
        """The folder of the function a string section is named after."""
        m = re.match(r'^\.rodata\.(.+)\.str\d\.\d+$', section)
        if not m or m.group(1) not in self.functions:
            return None
        return self.subprograms.get(self.functions[m.group(1)])

    def split(self, start, size):
        """{folder: bytes} for [start, start + size); unowned bytes under MERGED."""
        out = {}
        end = start + size
        i = max(bisect.bisect_right(self.starts, start) - 1, 0)
        covered = 0
        pos = start
        while i < len(self.ranges) and self.ranges[i][0] < end:
            a, b, folder = self.ranges[i]
            lo, hi = max(a, pos), min(b, end)
            if hi > lo:
                key = folder or MERGED
                out[key] = out.get(key, 0) + hi - lo
                covered += hi - lo
                pos = hi
            i += 1
        if size - covered:
            out[MERGED] = out.get(MERGED, 0) + size - covered
        return out


def parse(path):
    text = open(path).read()
    text = text[text.index('Linker script and memory map'):]
    elf = os.path.splitext(path)[0] + '.elf'
    owners = None
    sizes = {}
    output = None
    pending = None
    for line in text.splitlines():
        top = re.match(r'^(\.[\w.]+)\s', line) or re.match(r'^(\.[\w.]+)$', line)
        if top:
            output = top.group(1)
            continue
        section = pending
        if pending is not None:
            m = re.match(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
            pending = None
            if not m:
                continue
        else:
            m = re.match(r'^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
            if m:
                section = m.group(1)
                m = re.match(r'^ \S+\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        if m:
            addr, size, source = int(m.group(1), 16), int(m.group(2), 16), m.group(3)
            if '.ltrans' in source and size and (output in FLASH or output in RAM):
                if owners is None:
                    owners = Owners(elf)
                user = owners.user(section)
                if user is not None:
                    add(sizes, output, size, user)
                    continue
                for folder, part in owners.split(addr, size).items():
                    add(sizes, output, part, folder)
            else:
                add(sizes, output, size, source)
            continue
        m = re.match(r'^ (\.\S+|COMMON)$', line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r'^\s+0x[0-9a-f]+\s+\. \+= (?:STACK_SIZE|0x([0-9a-f]+))', line)
        if m and output == '.stack':
            sizes.setdefault('stack', [0, 0])
    return sizes


def add(sizes, output, size, source):
    if size == 0 or (output not in FLASH and output not in RAM):
        return
    row = sizes.setdefault(source if source.endswith('/') or source == MERGED else category(source), [0, 0])
    if output in FLASH:
        row[0] += size
    if output in RAM:
        row[1] += size


def main():
    args = sys.argv[1:]
    out_json = None
    if '--json' in args:
        i = args.index('--json')
        out_json = args[i + 1]
        del args[i:i + 2]
    path = args[0] if args else 'build/arm/corvanel.map'
    sizes = parse(path)
    stack = 0
    m = re.search(r'0x([0-9a-f]+)\s+STACK_SIZE = ', open(path).read())
    if m:
        stack = int(m.group(1), 16)
        sizes['stack'] = [0, stack]
    total = [sum(v[0] for v in sizes.values()), sum(v[1] for v in sizes.values())]
    print(f'{"module":36} {"flash":>8} {"RAM":>8}')
    for name, (flash, ram) in sorted(sizes.items(), key=lambda kv: -kv[1][0]):
        print(f'{name:36} {flash:8} {ram:8}')
    print(f'{"total":36} {total[0]:8} {total[1]:8}')
    if out_json:
        json.dump({'modules': {k: {'flash': v[0], 'ram': v[1]} for k, v in sizes.items()},
                   'flash': total[0], 'ram': total[1]}, open(out_json, 'w'), indent=1)


if __name__ == '__main__':
    main()
