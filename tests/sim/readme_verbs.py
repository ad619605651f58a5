#!/usr/bin/python3
"""README's table of scenario verbs is the simulator's own verb table.

usage: readme_verbs.py CORVANEL_SIM SOURCE_ROOT
The table in README.md (from its '| verb |' header to the first blank line)
must equal what `corvanel-sim --script-help markdown` prints, and the plain
`--script-help` must name every verb of it. Exit status 1 with a diff when
they differ.
"""
import difflib
import subprocess
import sys


def readme_table(path):
    lines = open(path, encoding='utf-8').read().split('\n')
    start = next((i for i, l in enumerate(lines) if l.startswith('| verb |')), None)
    if start is None:
        raise SystemExit(f'{path}: no table of scenario verbs (a "| verb |" header)')
    end = start
    while end < len(lines) and lines[end].strip():
        end += 1
    return lines[start:end]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    sim, root = sys.argv[1], sys.argv[2]
    run = lambda *args: subprocess.run([sim, *args], capture_output=True, text=True, timeout=60, check=True).stdout
    program = run('--script-help', 'markdown').rstrip('\n').split('\n')
    readme = readme_table(f'{root}/README.md')
    if program != readme:
        sys.stdout.writelines(difflib.unified_diff([l + '\n' for l in readme], [l + '\n' for l in program],
                                                   'README.md', 'corvanel-sim --script-help markdown'))
        print('README.md\'s table of scenario verbs differs from the program\'s: put the program\'s in its place')
        return 1
    verbs = [row.split('`')[1] for row in program[2:]]
    usage = run('--script-help')
    missing = [v for v in verbs if f'\n  {v}' not in usage]
    if missing or len(verbs) < 2:
        print(f'--script-help does not list {missing or "the verbs"}:\n{usage}')
        return 1
    print(f'README.md lists the {len(verbs)} scenario verbs as the program does')
    return 0


if __name__ == '__main__':
    sys.exit(main())
