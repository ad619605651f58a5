#!/usr/bin/python3
"""The simulator's command line as a user meets it: --version, one usage
text for --help and every command-line error, errors that give the reason,
and control bytes in echoed input shown escaped; the README lists every
option and every scenario line.

usage: cli_errors.py CORVANEL-SIM SOURCE-DIR
"""
import os
import re
import subprocess
import sys
import tempfile

sim, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp(prefix="corvanel-cli-")
board = os.path.join(work, "board")
failures = []


def run(args, user=None):
    cmd = [sim.encode()] + [a if isinstance(a, bytes) else a.encode() for a in args]
    if user is not None:
        cmd = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups"] + cmd
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=30, cwd=work)
    except subprocess.TimeoutExpired:
        return None, b"", b"(still running after 30 s)"
    return p.returncode, p.stdout, p.stderr


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


status, help_out, help_err = run(["--help"])
check("--help", status == 0 and help_err == b"", f"status {status}, stderr {help_err!r}")
usage = help_out.decode()

# --version: the project's version from CMake, then what git describe said.
project_version = re.search(r"project\(corvanel VERSION ([0-9.]+)", open(os.path.join(src, "CMakeLists.txt")).read())
status, out, err = run(["--version"])
check("--version", status == 0 and project_version and
      re.fullmatch(r"corvanel-sim %s( \([^()\n]+\))?\n" % re.escape(project_version.group(1)), out.decode()),
      f"status {status}, output {out!r} {err!r}")

# Usage completeness: every option the simulator's sources name is in the
# usage text and in the README, and the parser takes every option the usage
# lists (given a value of the kind the usage names, then --help).
# (The models take no options; the card's names mkfs.fat's.)
sources = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(src, "sim")) for f in files
           if f.endswith(".cpp") and not f.endswith("_model.cpp")]
named = set()
for path in sources:
    named |= set(re.findall(r'"(--[a-z][a-z0-9-]*)', open(path).read()))
readme = open(os.path.join(src, "README.md")).read()
for opt in sorted(named):
    check("usage lists " + opt, re.search(r"(?m)^  %s(?![a-z0-9-])" % re.escape(opt), usage), "missing")
    check("README lists " + opt, re.search(r"%s(?![a-z0-9-])" % re.escape(opt), readme), "missing")
sample = {"DIR": board, "X": "2", "FILE": os.path.join(work, "some-file"), "PATH": os.path.join(work, "some-path"),
          "TIME": "2026-01-01 00:00:00", "T": "90m", "NAME=pty:PATH": "ctd=pty:" + os.path.join(work, "ctd.pty"),
          "NAME=MA": "processor_sleep=12"}
listed = re.findall(r"(?m)^  (-[-a-z0-9]+)(?: (\S+))?", usage)
check("usage lists options", len(listed) > 10, usage)
for opt, value in listed:
    if opt in ("--help", "--version", "--script-help"):
        continue
    args = [opt] + ([sample[value]] if value in sample else [])
    status, out, err = run(args + ["--help"])
    check(f"parser takes {' '.join(args)}", status == 0 and out == help_out, f"status {status}, {err!r}")

file = os.path.join(work, "a-file")
open(file, "w").close()
script = os.path.join(work, "bad.scn")
open(script, "wb").write(b'send "\\r"\nfo\x1bo 1\n')
gone = os.path.join(work, "no-such-dir", "x")
readonly = os.path.join(work, "readonly")
os.mkdir(readonly, 0o555)
os.chmod(work, 0o755)

# (arguments, first line of stderr, whether the usage follows). Every case
# exits with status 2 and writes nothing on stdout.
U, N = True, False
cases = [
    (["--bogus"], "unknown option '--bogus'", U),
    (["stray"], "unexpected argument 'stray'", U),
    (["--speed"], "--speed needs a value (X)", U),
    (["--speed", "--trace"], "--speed needs a value (X)", U),
    (["--card-image"], "--card-image needs a value (PATH)", U),
    (["--port"], "--port needs a value (NAME=pty:PATH)", U),
    (["--script", ""], "--script needs a value (FILE)", U),
    (["--speed", "abc"], "--speed: 'abc' is not a number", U),
    (["--speed", "5x"], "--speed: '5x' is not a number", U),
    (["--speed", " 5"], "--speed: ' 5' is not a number", U),
    (["--speed", "0"], "--speed: '0' must be above 0", U),
    (["--speed", "-2"], "--speed: '-2' must be above 0", U),
    (["--speed", "inf"], "--speed: 'inf' is not a finite number", U),
    (["--speed", "nan"], "--speed: 'nan' is not a finite number", U),
    (["--speed", "1e9"], "--speed: '1e9' must be at most 100000", U),
    (["--set-clock", "2026-02-30 00:00:00"],
     "--set-clock: '2026-02-30 00:00:00' is not a time \"YYYY-MM-DD HH:MM:SS\" from 2000 to 2136-02-07", U),
    (["--stop-at"], "--stop-at needs a value (T)", U),
    (["--stop-at", "0"], "--stop-at: '0' is not a duration above 0 (as 90, 30m, 12h or 7d)", U),
    (["--stop-at", "2w"], "--stop-at: '2w' is not a duration above 0 (as 90, 30m, 12h or 7d)", U),
    (["--wait-console", "--script", file], "--wait-console: a scenario is its own console (not with --script)", U),
    (["--world", gone, "--board", board], f"--world: cannot read {gone}: No such file or directory", N),
    (["--port", "gps=pty:x"], "--port 'gps=pty:x': NAME is one of ctd, optode, aux1, aux2 (NAME=pty:PATH)", U),
    (["--script", gone], f"--script: cannot read {gone}: No such file or directory", N),
    (["--script", work], f"--script: cannot read {work}: Is a directory", N),
    (["--firmware", gone], f"--firmware: cannot read {gone}: No such file or directory", N),
    (["--image", gone], f"--image: cannot read {gone}: No such file or directory", N),
    (["--console-log", gone, "--board", board], f"--console-log: cannot write {gone}: No such file or directory", N),
    (["--stats", gone, "--board", board], f"--stats: cannot write {gone}: No such file or directory", N),
    (["--stats", work, "--board", board], f"--stats: cannot write {work}: Is a directory", N),
    (["--board", file], f"board {file} is not a directory", N),
    (["--board", file + "/sub"], f"cannot create board directory {file}/sub: Not a directory", N),
    (["--board", readonly], f"board {readonly} is not writable: Permission denied", N),
    (["--script", script, "--board", board], f"{script}: line 2: unknown command 'fo\\x1bo'", N),
    # Control bytes and broken or C1 UTF-8 in echoed input are escaped;
    # printable UTF-8 is kept.
    ([b"--bo\x1b[2Jgus"], "unknown option '--bo\\x1b[2Jgus'", U),
    (["--speed", "\x07\t\r\n"], "--speed: '\\x07\\t\\r\\n' is not a number", U),
    ([b"--speed", b"\xc2\x9b1m\xff\x7f"], "--speed: '\\xc2\\x9b1m\\xff\\x7f' is not a number", U),
    (["--speed", "été"], "--speed: 'été' is not a number", U),
    ([b"--script", gone.encode() + b"\x1b]0;x\x07"],
     f"--script: cannot read {gone}\\x1b]0;x\\x07: No such file or directory", N),
]
for args, first, with_usage in cases:
    name = " ".join(repr(a) if isinstance(a, bytes) else a for a in args)
    # A directory the user cannot write: root writes anywhere, so run that
    # case as nobody.
    user = 65534 if readonly in args and os.geteuid() == 0 else None
    status, out, err = run(args, user)
    expected = ("corvanel-sim: " + first + "\n" + (usage if with_usage else "")).encode()
    check(name, status == 2 and out == b"" and err == expected,
          f"status {status}\n  stdout {out[:200]!r}\n  stderr {err[:400]!r}\n  wanted {expected[:400]!r}")
    check(name + " (control bytes)", not re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", err), repr(err[:200]))

# The README's scenario table lists every scenario line the simulator lists,
# and the parser knows every line the table lists (a line without its
# arguments is refused for its arguments, never as an unknown command).
verbs = set(re.findall(r"(?m)^  ([a-z-]+)", run(["--script-help"])[1].decode()))
table = readme[readme.index("| verb | arguments | what it does |"):]
table = table[:table.index("\n\n")]
listed_verbs = set(re.findall(r"`([a-z-]+)`", "\n".join(row.split("|")[1] for row in table.splitlines()[2:])))
check("README scenario table", len(verbs) > 10 and verbs == listed_verbs,
      f"not in the table: {sorted(verbs - listed_verbs)}, not in the simulator: {sorted(listed_verbs - verbs)}")
for verb in sorted(listed_verbs):
    one = os.path.join(work, "one.scn")
    open(one, "w").write(verb + "\n")
    status, out, err = run(["--script", one, "--board", board])
    check(f"scenario line {verb}", b"unknown command" not in err, err[:200])

subprocess.run(["rm", "-rf", work])
for f in failures:
    print("FAIL", f)
print("ok" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
