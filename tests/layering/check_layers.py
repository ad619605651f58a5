#!/usr/bin/python3
"""Checks the firmware's layering against what each folder declares.

The top-level CMakeLists.txt lists the firmware folders lowest layer first;
each folder's CMakeLists.txt declares the folders it builds on (DEPENDS) and
its own private headers (PRIVATE_HEADERS). Every quoted include in a firmware
file must name its own folder, a declared lower folder's public header, or
the standard library; never a folder above it, a folder it does not declare,
another folder's private header, or simulator and test code. Nor may it
call the C library functions in AVOIDED, which bring in a heap, locales and
stdio; the firmware has its own.

The simulator's folders are layered too: sim/sim.cmake lists them lowest
first (sim/cpu, the instruction-level core, lies below them all), and a
simulator file includes only its own folder, a folder below it, and the
firmware's headers.

usage: check_layers.py SOURCE_ROOT
       check_layers.py --self-test SOURCE_ROOT
Exit status 0 when the tree holds, 1 with one line per fault (file:line).
"""
import os
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# C library functions the firmware does without: they bring in a heap,
# locales and stdio. base/format.h and base/calendar.h have what it needs.
AVOIDED = {
    'printf': 'UPRINTF', 'sprintf': 'fmt_snprintf', 'snprintf': 'fmt_snprintf',
    'vsprintf': 'fmt_vsnprintf', 'vsnprintf': 'fmt_vsnprintf', 'fprintf': 'sd_fprintf',
    'sscanf': 'strtol or fmt_parse_float', 'scanf': 'getUserInput',
    'strtod': 'fmt_parse_float', 'strtof': 'fmt_parse_float', 'atof': 'fmt_parse_float',
    'strftime': 'rtc_format', 'mktime': 'rtc_mktime', 'gmtime': 'rtc_gmtime', 'localtime': 'rtc_gmtime',
    'malloc': 'a fixed buffer', 'calloc': 'a fixed buffer', 'realloc': 'a fixed buffer', 'free': 'a fixed buffer',
}
CALL = re.compile(r'(?<![\w.>])(' + '|'.join(AVOIDED) + r')\s*\(')


def folder_order(root):
    text = open(os.path.join(root, 'CMakeLists.txt')).read()
    m = re.search(r'foreach\(dir ([^)]*)\)\s*\n\s*add_subdirectory\(\$\{dir\}\)', text)
    if not m:
        raise SystemExit('CMakeLists.txt: no firmware folder list found')
    return m.group(1).split()


def declaration(root, folder):
    text = open(os.path.join(root, folder, 'CMakeLists.txt')).read()
    m = re.search(r'corvanel_firmware_folder\(\s*(\w+)([^)]*)\)', text)
    if not m or m.group(1) != folder:
        raise SystemExit(f'{folder}/CMakeLists.txt: no corvanel_firmware_folder({folder} ...)')
    words = m.group(2).split()
    decl = {'DEPENDS': [], 'PRIVATE_HEADERS': []}
    key = None
    for w in words:
        if w in decl:
            key = w
        elif key:
            decl[key].append(w)
    return decl


def sim_folder_order(root):
    text = open(os.path.join(root, 'sim', 'sim.cmake')).read()
    m = re.search(r'foreach\(folder ([^)]*)\)', text)
    if not m:
        raise SystemExit('sim/sim.cmake: no simulator folder list found')
    return ['cpu'] + m.group(1).split()


def check_sim(root):
    order = sim_folder_order(root)
    rank = {f: i for i, f in enumerate(order)}
    faults = []
    for f in order:
        for name in sorted(os.listdir(os.path.join(root, 'sim', f))):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join('sim', f, name)
            with open(os.path.join(root, path), errors='replace') as src:
                for lineno, line in enumerate(src, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1).partition('/')[0]
                    if target in rank and rank[target] > rank[f]:
                        faults.append(f'{path}:{lineno}: #include "{m.group(1)}": sim/{target}/ is a simulator '
                                      f'layer above sim/{f}/')
    return faults


def check(root):
    faults = check_firmware(root)
    if os.path.isdir(os.path.join(root, 'sim')):
        faults += check_sim(root)
    return faults


def check_firmware(root):
    order = folder_order(root)
    rank = {f: i for i, f in enumerate(order)}
    decls = {f: declaration(root, f) for f in order}
    faults = []
    for f, d in decls.items():
        for dep in d['DEPENDS']:
            if dep not in rank:
                faults.append(f'{f}/CMakeLists.txt: depends on {dep}, which is not a firmware folder')
            elif rank[dep] >= rank[f]:
                faults.append(f'{f}/CMakeLists.txt: depends on {dep}, which is not below it')
    for f in order:
        for name in sorted(os.listdir(os.path.join(root, f))):
            if not name.endswith(('.cpp', '.h', '.c')):
                continue
            path = os.path.join(f, name)
            with open(os.path.join(root, path), errors='replace') as src:
                for lineno, line in enumerate(src, 1):
                    code = line.split('//')[0]
                    for call in CALL.finditer(code):
                        name = call.group(1)
                        faults.append(f'{path}:{lineno}: {name}() from the C library: use {AVOIDED[name]} instead')
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    target, _, header = inc.partition('/')
                    where = f'{path}:{lineno}: #include "{inc}"'
                    if not header:
                        faults.append(f'{where}: includes must name their folder')
                    elif target == f:
                        continue
                    elif target not in rank:
                        faults.append(f'{where}: firmware must not include {target}/ (not a firmware folder)')
                    elif rank[target] > rank[f]:
                        faults.append(f'{where}: {target}/ is a layer above {f}/')
                    elif target not in decls[f]['DEPENDS']:
                        faults.append(f'{where}: {f}/ does not declare a dependency on {target}/')
                    elif header in decls[target]['PRIVATE_HEADERS']:
                        faults.append(f'{where}: {header} is private to {target}/')
    return faults


def self_test(root):
    """A copy of the tree with faults put in must fail, naming file and line."""
    order = folder_order(root)
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(root, 'CMakeLists.txt'), tmp)
        for f in order + ['sim']:
            shutil.copytree(os.path.join(root, f), os.path.join(tmp, f))
        # A private header of the copy's own, so that private headers are
        # checked whether or not the tree declares any.
        cmake = os.path.join(tmp, 'frontend', 'CMakeLists.txt')
        text = open(cmake).read()
        open(cmake, 'w').write(re.sub(r'corvanel_firmware_folder\(\s*frontend\b',
                                      'corvanel_firmware_folder(frontend PRIVATE_HEADERS probe_private.h', text, count=1))
        open(os.path.join(tmp, 'frontend', 'probe_private.h'), 'w').write('#pragma once\n')
        cases = [
            ('console/uartstdio.cpp', '#include "sampling/sample.h"', 'is a layer above'),
            ('frontend/pelorin.cpp', '#include "storage/ff.h"', 'does not declare'),
            ('sampling/sample.cpp', '#include "frontend/probe_private.h"', 'is private to'),
            ('core/main.cpp', '#include "sim/board/world.h"', 'not a firmware folder'),
            ('sampling/record.cpp', 'static int f(char *b) { return sprintf(b, "%d", 1); }', 'from the C library'),
            ('sim/board/world.cpp', '#include "devices/energy.h"', 'simulator layer above'),
            ('sim/peripherals/adc_model.cpp', '#include "program/board_devices.h"', 'simulator layer above'),
        ]
        for path, line, expected in cases:
            full = os.path.join(tmp, path)
            original = open(full).read()
            open(full, 'w').write(original + line + '\n')
            lineno = original.count('\n') + 1
            faults = check(tmp)
            open(full, 'w').write(original)
            want = f'{path}:{lineno}:'
            if not any(want in x and expected in x for x in faults):
                print(f'self-test: {line} in {path} was not reported as "{expected}" at {want}: {faults}')
                return 1
        if check(tmp):
            print('self-test: the restored copy still fails')
            return 1
    print('layering check finds upward, undeclared, private and simulator includes, avoided C library calls, '
          'and upward includes inside the simulator')
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--self-test':
        return self_test(sys.argv[2])
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for x in faults:
        print(x)
    if not faults:
        print('layering holds: ' + ' -> '.join(folder_order(sys.argv[1])) + '; simulator: ' +
              ' -> '.join(sim_folder_order(sys.argv[1])))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
