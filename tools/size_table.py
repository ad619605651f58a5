#!/usr/bin/python3
"""Flash and RAM of the ARM image by module, from the linker map.

usage: size_table.py [build/arm/corvanel.map] [--json FILE]

Rows: each firmware folder, the start-up code, the C library, its float
and maths parts, the compiler's run-time (soft double arithmetic, 64-bit
division), and the stack. Flash counts code, read-only data and the
initial values of data; RAM counts data, zeroed data and the stack.
"""
import json
import re
import sys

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


def parse(path):
    text = open(path).read()
    text = text[text.index('Linker script and memory map'):]
    sizes = {}
    output = None
    pending = None
    for line in text.splitlines():
        top = re.match(r'^(\.[\w.]+)\s', line) or re.match(r'^(\.[\w.]+)$', line)
        if top:
            output = top.group(1)
            continue
        if pending is not None:
            m = re.match(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
            if m:
                add(sizes, output, int(m.group(2), 16), m.group(3))
            pending = None
            continue
        m = re.match(r'^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        if m:
            add(sizes, output, int(m.group(3), 16), m.group(4))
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
    if size == 0 or output is None:
        return
    row = sizes.setdefault(category(source), [0, 0])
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
    print(f'{"module":28} {"flash":>8} {"RAM":>8}')
    for name, (flash, ram) in sorted(sizes.items(), key=lambda kv: -kv[1][0]):
        print(f'{name:28} {flash:8} {ram:8}')
    print(f'{"total":28} {total[0]:8} {total[1]:8}')
    if out_json:
        json.dump({'modules': {k: {'flash': v[0], 'ram': v[1]} for k, v in sizes.items()},
                   'flash': total[0], 'ram': total[1]}, open(out_json, 'w'), indent=1)


if __name__ == '__main__':
    main()
