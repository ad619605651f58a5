#!/usr/bin/python3
"""README's recipes, run as written.

Every fenced block of README.md is either run here or left out with the
reason (LEFT_OUT): a block that is neither, or an entry that matches no
block, fails the test, so a recipe cannot change without its test nor go
stale. Command blocks (```sh) run in a scratch directory that holds the
tree's files and folders (links; a board/ of the tree's own is left out), so their relative paths
(./build/sim/corvanel-sim, board/...) are the README's; interactive programs
(the simulator on this terminal, picocom, tio, gdb) run on pseudo-terminals
of their own and are driven as a person would. A plain block right after a
command block is the output it shows: each of its lines but "..." must come
out, numbers within 1 % (the figures of a simulated board move a little with
any change of the firmware's timing). Other plain blocks are files or
grammar: the world file and the scenario shown are run by the simulator, the
usage lines are checked against the program's --help.

usage: readme_recipes.py SOURCE_ROOT CORVANEL_SIM [BLOCK-KEY...]
Skipped (exit 77) when CORVANEL_SIM is not the build the README names.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(sys.argv[1])
SIM = os.path.abspath(sys.argv[2])
README_SIM = os.path.join(ROOT, "build", "sim", "corvanel-sim")


class Failure(Exception):
    pass


# ---------------------------------------------------------------- README

def blocks(text):
    """(language, lines, line number) of every fenced block, indented ones too."""
    out, lines = [], text.splitlines()
    i = 0
    while i < len(lines):
        m = re.match(r"^(\s*)```(\w*)\s*$", lines[i])
        if not m:
            i += 1
            continue
        indent, lang, start = len(m.group(1)), m.group(2), i + 1
        body = []
        i += 1
        while not re.match(r"^\s*```\s*$", lines[i]):
            body.append(lines[i][indent:])
            i += 1
        out.append((lang, body, start))
        i += 1
    return out


def recipes(text):
    """Command blocks with the output block that follows them, and the other
    blocks: (key, kind, lines, shown output lines, line number)."""
    found, bl = [], blocks(text)
    k = 0
    while k < len(bl):
        lang, body, line = bl[k]
        shown = None
        if lang == "sh" and k + 1 < len(bl) and bl[k + 1][0] == "" and bl[k + 1][2] == line + len(body) + 2:
            shown = bl[k + 1][1]
            k += 1
        found.append((body[0].strip(), "sh" if lang == "sh" else "text", body, shown, line))
        k += 1
    return found


# ---------------------------------------------------------------- running

class Term:
    """A program on a pseudo-terminal of its own, read and typed to."""

    def __init__(self, command, cwd, env=None):
        self.master, slave = os.openpty()
        self.proc = subprocess.Popen(["bash", "-c", "exec " + command], stdin=slave, stdout=slave, stderr=slave,
                                     cwd=cwd, start_new_session=True, env=env or os.environ)
        os.close(slave)
        self.seen = b""
        self.command = command

    def read(self, timeout):
        if select.select([self.master], [], [], timeout)[0]:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            self.seen += data
            return bool(data)
        return False

    def expect(self, text, timeout=30):
        want = text.encode() if isinstance(text, str) else text
        end = time.monotonic() + timeout
        while want not in self.seen:
            if time.monotonic() > end or (self.proc.poll() is not None and not self.read(0.2)):
                raise Failure("%r: %r did not appear; last output: %r" % (self.command, want, self.seen[-400:]))
            self.read(0.1)
        at = self.seen.index(want) + len(want)
        out, self.seen = self.seen[:at], self.seen[at:]
        return out

    def send(self, text):
        os.write(self.master, text.encode() if isinstance(text, str) else text)

    def wait(self, timeout=20):
        end = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < end:
            self.read(0.1)
        if self.proc.poll() is None:
            raise Failure("%r did not end" % self.command)
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        os.close(self.master)


def shell(command, cwd, timeout=300, stdin=None):
    return subprocess.run(["bash", "-c", command], cwd=cwd, input=stdin, capture_output=True, text=True,
                          timeout=timeout, encoding="latin-1")


def commands(body):
    """The block's commands: continuation lines joined, comment lines left out."""
    out, cur = [], ""
    for line in body:
        if line.lstrip().startswith("#") and not cur:
            continue
        if line.endswith("\\"):
            cur += line[:-1] + " "
            continue
        out.append(cur + line)
        cur = ""
    return out


def split_comment(command):
    """The command and its trailing comment (after two spaces and #)."""
    m = re.match(r"^(.*?)\s+#\s*(.*)$", command)
    return (m.group(1), m.group(2)) if m else (command, "")


NUMBER = re.compile(r"-?\d+(?:,\d{3})*(?:\.\d+)?")


def same_line(shown, got):
    """A shown output line against one printed: the words the same, numbers within 1 %."""
    if NUMBER.sub("#", shown).split() != NUMBER.sub("#", got).split():
        return False
    for a, b in zip(NUMBER.findall(shown), NUMBER.findall(got)):
        x, y = float(a.replace(",", "")), float(b.replace(",", ""))
        if abs(x - y) > 0.01 * abs(x) + 1e-12 and not (a.startswith("0x") or x == y):
            return False
    return True


def check_shown(shown, output, what):
    """Each shown line but "..." is printed, in order."""
    got = [l.rstrip() for l in output.splitlines()]
    k = 0
    for line in shown:
        if line.strip() == "...":
            continue
        while k < len(got) and not same_line(line.rstrip(), got[k]):
            k += 1
        if k == len(got):
            raise Failure("%s: the line %r is not in the output:\n%s" % (what, line, output[-2000:]))
        k += 1


def new_board(work, name="board"):
    subprocess.run([os.path.join(work, "build/sim/corvanel-sim"), "--board", os.path.join(work, name), "--script",
                    "/dev/null"], check=True, capture_output=True)


def deployed_board(work):
    """./board after a deployment of two samples."""
    scn = os.path.join(work, "deploy.scn")
    with open(scn, "w") as f:
        f.write('expect "Press enter to bring up main menu" within 2s\nsend "\\r"\nexpect "Enter Selection: "\n'
                'send "2\\r"\nexpect "Starting deployment..." within 10s\nidle 11m\n')
    subprocess.run(["./build/sim/corvanel-sim", "--set-clock", "2026-03-15 12:00:00", "--script", scn], cwd=work,
                   check=True, capture_output=True)


# ---------------------------------------------------------------- the recipes

def run_quick_start(body, shown, work):
    # The set-up and build are the suite's own (it runs on their result);
    # the start: the simulated board on this terminal, Ctrl-] quits.
    cmd = commands(body)[0].split("&&")[-1].strip()
    t = Term(cmd, work)
    try:
        t.expect("Press enter to bring up main menu")
        t.send("\r")
        t.expect("Enter Selection: ")
        t.send(b"\x1d")
        if t.wait() != 0:
            raise Failure("%r ended with %d" % (cmd, t.proc.returncode))
    finally:
        t.close()


def terminal_after(sim_cmd, term_cmd, work, banner="Press enter to bring up main menu"):
    """A simulator started in the background, then a terminal program on it."""
    sim = Term(sim_cmd, work)
    try:
        if "--pty" in sim_cmd:
            sim.expect("console on ")
            sim.expect("\n")
        term = Term(term_cmd, work)
        return sim, term
    except Exception:
        sim.close()
        raise


def run_wait_console(body, shown, work):
    sim_cmd, term_line = commands(body)
    first, alternative = split_comment(term_line)
    for term_cmd in (first, alternative.replace("or:", "").strip()):
        sim, term = terminal_after(sim_cmd, term_cmd, work)
        try:
            term.expect("Press enter to bring up main menu", 20)
            term.send("\r")
            term.expect("Enter Selection: ")
        finally:
            term.close()
            sim.close()


def run_mtools(body, shown, work):
    deployed_board(work)
    mdir, mtype = commands(body)
    out = shell(mdir, work).stdout
    if not re.search(r"DATA\s+TXT", out):
        raise Failure("%s: no DATA.TXT listed:\n%s" % (mdir, out))
    out = shell(mtype, work).stdout
    if "#0000000\t03/15/2026" not in out or "#0000001\t03/15/2026" not in out:
        raise Failure("%s: the records are not there:\n%s" % (mtype, out[-800:]))


def run_world(body, shown, work):
    with open(os.path.join(work, "world.txt"), "w") as f:
        f.write("\n".join(body) + "\n")
    scn = os.path.join(work, "world.scn")
    with open(scn, "w") as f:
        f.write('expect "Starting deployment..." within 40s\nidle 70m\n')
    r = subprocess.run(["./build/sim/corvanel-sim", "--board", "wb", "--world", "world.txt", "--set-clock",
                        "2026-03-15 15:00:00", "--script", scn], cwd=work, capture_output=True, text=True)
    records = [l.split("\t") for l in r.stdout.splitlines() if l.startswith("#")]
    if r.returncode != 0 or not records:
        raise Failure("the world file shown was not taken: %s" % r.stderr[-600:])
    # Around 15:00 the daily cycle is at its peak: 7.92; 12.5 C.
    for rec in records:
        ph, temp = float(rec[-1]), float(rec[-2])
        if abs(ph - 7.92) > 0.005 or abs(temp - 12.5) > 0.01:
            raise Failure("a record of the world shown: pH %s, %s C" % (rec[-1], rec[-2]))


def run_optode_port(body, shown, work):
    sim_cmd, term_line = commands(body)
    term_cmd = split_comment(term_line)[0]
    sim = Term(sim_cmd, work)
    term = None
    try:
        sim.expect("Press enter to bring up main menu")
        term = Term(term_cmd, work)
        term.expect("Terminal ready")
        # Then on the console: Enter, 3, 3, 2.
        for key, prompt in (("\r", "Enter Selection: "), ("3\r", "Enter Selection: "),
                            ("3\r", "device selection[9]: "), ("2\r", "communicating with the Optode")):
            sim.send(key)
            sim.expect(prompt)
        sim.send("hello\r")
        term.expect("hello\r\n")
        term.send("ok from the optode")
        sim.expect("ok from the optode")
        sim.send(b"\x18")
        sim.expect("Pelorin and Optode Peripheral Communication Menu")
        sim.send(b"\x1d")
        sim.wait()
    finally:
        if term:
            term.close()
        sim.close()


def run_scenario_example(body, shown, work):
    scn = os.path.join(work, "example.scn")
    with open(scn, "w") as f:
        f.write("\n".join(body) + "\n")
    r = subprocess.run(["./build/sim/corvanel-sim", "--board", "sb", "--script", scn], cwd=work,
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Failure("the scenario shown fails: %s" % r.stderr[-800:])


def run_gdb(body, shown, work):
    first, second = commands(body)
    r = shell(first, work, stdin="print 'sysdata.cpp'::s_settings.sampling_period\n")
    if "Breakpoint 1, calc_pHint" not in r.stdout or "$1 = 0" not in r.stdout:
        raise Failure("%s: did not stop in calc_pHint:\n%s" % (first, (r.stdout + r.stderr)[-1500:]))
    # The second under a terminal of its own; picocom, as the comment says, in another.
    gdb = Term(second, work, env=dict(os.environ, TERM="dumb"))  # no colours in what is matched
    term = None
    try:
        gdb.expect("console on ")
        picocom = re.search(r"picocom .*", body[-1]).group(0).rstrip(")")
        term = Term(picocom, work)
        term.expect("Press enter to bring up main menu", 30)
        term.send("\r")
        term.expect("Enter Selection: ")
        term.send("2\r")
        gdb.expect("Breakpoint 1, get_sample", 60)
    finally:
        if term:
            term.close()
        gdb.close()


def run_plain(body, shown, work, status=0):
    for command in commands(body):
        r = shell(command, work)
        if r.returncode != status:
            raise Failure("%s: exit status %d, not %d:\n%s" % (command, r.returncode, status, r.stderr[-1500:]))
        if shown:
            check_shown(shown, r.stdout + r.stderr, command)


def run_fault(body, shown, work):
    run_plain(body, shown, work, status=1)


def run_elf_tools(body, shown, work):
    addr2line, objdump, nm = [shell(c, work).stdout for c in commands(body)]
    if not addr2line.startswith("reset"):
        raise Failure("addr2line: %r" % addr2line)
    if "<reset>:" not in objdump or "ldr" not in objdump:
        raise Failure("objdump: %r" % objdump[-500:])
    if "calc_pHint" not in nm:
        raise Failure("nm: no calc_pHint")


def run_deployment(body, shown, work):
    t = Term(commands(body)[0], work)
    try:
        t.expect("Starting deployment...", 30)
        t.expect("#0000000\t", 30)
        t.send(b"\x1d")
        t.wait()
    finally:
        t.close()


def run_line_ends(body, shown, work):
    sim_cmd, term_line = commands(body)
    first, alternative = split_comment(term_line)
    for term_cmd in (first, alternative.replace("or:", "").strip()):
        sim, term = terminal_after(sim_cmd, term_cmd, work)
        try:
            term.expect("Press enter to bring up main menu", 20)
            # Enter as a line feed alone: the terminal program sends a carriage return.
            term.send("\n")
            term.expect("Enter Selection: ", 10)
        finally:
            term.close()
            sim.close()


def answer_cursor_query(term):
    """picocom's line editor asks the terminal where the cursor is (twice:
    there and at the far right, for the width): answered as a terminal
    emulator 80 columns wide does."""
    for _ in range(2):
        term.expect("\x1b[6n", 10)
        term.send("\x1b[1;80R")


def run_ymodem(body, shown, work):
    sim_cmd, term_cmd = commands(body)
    sim_cmd = split_comment(sim_cmd)[0]
    with open(os.path.join(work, "up.txt"), "w") as f:
        f.write("sent by sb through picocom\n" * 40)
    sim = Term(sim_cmd, work)
    term = None
    try:
        sim.expect("console on ")
        pts = sim.expect("\n").decode().strip()
        term = Term(term_cmd.replace("/dev/pts/N", pts), work)
        term.expect("Press enter to bring up main menu", 20)
        term.send("\r")
        term.expect("Enter Selection: ")
        term.send("5\r")
        term.expect("/> ")
        term.send("yr\r")
        term.expect("Ymodem rcv:")
        term.send(b"\x01\x13")  # C-a C-s
        answer_cursor_query(term)
        term.expect("*** file: ")
        term.send("up.txt\r")
        term.expect("Transfer complete", 60)
        term.expect("/> ", 20)
        term.send("cat up.txt\r")
        term.expect("sent by sb through picocom", 10)
        term.expect("/> ", 10)
        term.send("ys up.txt\r")
        term.expect("Ymodem sending up.txt...")
        term.send(b"\x01\x12")  # C-a C-r
        answer_cursor_query(term)
        term.expect("*** file: ")  # rb's arguments: none
        term.send("\r")
        term.expect("Sent: up.txt", 60)
        term.expect("/> ", 10)
        term.send("pwd\r")
        term.expect("/\r\n\r\n/> ", 10)
        if b"Bad command" in term.seen:
            raise Failure("picocom's transfer left bytes that read as a command")
        with open(os.path.join(work, "up.txt")) as f:
            if f.read() != "sent by sb through picocom\n" * 40:
                raise Failure("the file came back changed")
    finally:
        if term:
            term.close()
        sim.close()


def run_battery(body, shown, work):
    run_plain(body, shown, work)


def run_usage(program):
    def check(body, shown, work):
        out = shell(program + " --help", work)
        text = out.stdout + out.stderr
        for option in sorted(set(re.findall(r"--[a-z][a-z-]*", "\n".join(body)))):
            if option not in text:
                raise Failure("%s: README's usage names %s, --help does not" % (program, option))
    return check


def run_settings(body, shown, work):
    new_board(work)
    run_plain(body, None, work)
    text = open(os.path.join(work, "unit.txt"), encoding="latin-1").read()
    if "sampling_period = 600" not in text:
        raise Failure("unit.txt has no sampling_period = 600")
    # Written back, the image holds the same settings (as the unit's next copy).
    again = shell("./tools/corvanel-settings read board/eeprom.bin", work).stdout
    values = lambda t: re.findall(r"(?m)^\w+ = .*$", t)
    if values(again) != values(text):
        raise Failure("read and written back, the settings changed")


def run_thresholds(body, shown, work):
    path = os.path.join(work, "thresholds.yaml")
    with open(path, "w") as f:
        f.write("\n".join(body) + "\n")
    r = shell("/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"tools\"); "
              "from corvanel_data import qartod; print(qartod.load_thresholds(\"thresholds.yaml\")[\"ph\"])'", work)
    if r.returncode != 0 or "7.9" not in r.stdout:
        raise Failure("the thresholds file shown is refused: %s" % (r.stdout + r.stderr)[-800:])


# Key: the block's first line. Each runs in a scratch directory of its own.
RUNS = {
    './tools/setup-debian.sh && cmake --preset sim && cmake --build --preset sim -j"$(nproc)" && '
    './build/sim/corvanel-sim': run_quick_start,
    "corvanel-sim [--board DIR] [--blank-eeprom] [--pty [PATH]] [--speed X]": run_usage("./build/sim/corvanel-sim"),
    "./build/sim/corvanel-sim --pty board/console.pty --wait-console": None,  # two blocks start so: by position
    "MTOOLS_SKIP_CHECK=1 mdir -i board/sdcard.img ::": run_mtools,
    "ph 7.90 daily 0.02 peak 15:00": run_world,
    "./build/sim/corvanel-sim --port optode=pty:board/optode.pty": run_optode_port,
    'expect "Press enter to bring up main menu" within 2s': run_scenario_example,
    "gdb -q -ex 'set breakpoint pending on' -ex 'break calc_pHint' -ex run \\": run_gdb,
    './build/sim/corvanel-sim --board "$(mktemp -d)" --image build/sim/tests/armimage/fault.elf \\': run_fault,
    "arm-none-eabi-addr2line -f -i -C -e build/sim/tests/armimage/fault.elf 0x00000008": run_elf_tools,
    "./build/sim/corvanel-sim --speed 10": run_deployment,
    './build/sim/corvanel-sim --pty --wait-console    # prints "console on /dev/pts/N"': run_ymodem,
    "tools/corvanel-battery [SETTINGS | --board DIR] [--capacity AH] [--voltage V] [--usable F]":
        run_usage("tools/corvanel-battery"),
    "tools/corvanel-battery": run_battery,
    "tools/corvanel-data {csv,netcdf,plot,summary,qc,recalibrate} INPUT... [-o OUTPUT] [options]":
        run_usage("tools/corvanel-data csv"),
    './tools/corvanel-settings read board/eeprom.bin -o unit.txt     # one "name = value" per field': run_settings,
}
# The two blocks that start the simulator on board/console.pty, by what follows.
BY_SECOND_LINE = {
    "picocom -b 115200 board/console.pty    # or: tio board/console.pty": run_wait_console,
    "picocom -b 115200 --omap lfcr board/console.pty     # or: tio --map ONLCRNL board/console.pty": run_line_ends,
    "ph:": run_thresholds,
}
LEFT_OUT = {
    './tools/setup-debian.sh && cmake --preset sim && cmake --build --preset sim -j"$(nproc)" && '
    'ctest --preset sim -j"$(nproc)" && ctest --preset fuzz -j"$(nproc)"':
        "the whole suite: this test is part of it",
    "cmake --preset arm && cmake --build --preset arm":
        "builds the ARM image, which the suite's own build makes (.ci/run runs the same first)",
    "cmake --build --preset arm --target flash-dry-run   # prints the command, touches nothing":
        "its second command writes a board through a probe (the dry run and the tool: tools.flash)",
    "cmake --build --preset arm --target read-eeprom     # build/arm/eeprom.bin, over OpenOCD":
        "reads a board through a probe (the read procedure against a modelled chip: tools.flash)",
    "NAME VALUE [noise SD] [drift RATE] [daily AMP [peak T]] [tide AMP [peak T]]":
        "a grammar, not a command or a file",
    "# world.txt                              # mooring.csv":
        "two files shown side by side (the series form: deployment.seawater_world)",
}


def key_of(recipe):
    key, kind, body, shown, line = recipe
    if key == "./build/sim/corvanel-sim --pty board/console.pty --wait-console" and len(body) > 1:
        return body[1].strip()
    return key


def main():
    if not os.path.exists(README_SIM) or os.path.realpath(README_SIM) != os.path.realpath(SIM):
        print("skipped: README's commands name %s, the build under test is %s" % (README_SIM, SIM))
        return 77
    found = recipes(open(os.path.join(ROOT, "README.md"), encoding="utf-8").read())
    runs = {k: v for k, v in RUNS.items() if v}
    runs.update(BY_SECOND_LINE)
    wanted = sys.argv[3:]
    failures, ran, left = [], [], []
    keys = set()
    for recipe in found:
        key = key_of(recipe)
        keys.add(key)
        if wanted and not any(w in key for w in wanted):
            continue
        if key in LEFT_OUT:
            left.append((recipe[4], key, LEFT_OUT[key]))
            continue
        run = runs.get(key)
        if not run:
            failures.append("README line %d: a block with no test and no reason to leave it out: %r" % (
                recipe[4], key))
            continue
        work = tempfile.mkdtemp(prefix="corvanel-readme-")
        for d in os.listdir(ROOT):
            if d not in ("board", ".git") and not d.endswith(".pty"):
                os.symlink(os.path.join(ROOT, d), os.path.join(work, d))
        start = time.monotonic()
        try:
            run(recipe[2], recipe[3], work)
            ran.append((recipe[4], key, time.monotonic() - start))
        except (Failure, subprocess.SubprocessError, OSError) as e:
            failures.append("README line %d (%s): %s" % (recipe[4], key, e))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    if not wanted:
        for key in list(runs) + list(LEFT_OUT):
            if key not in keys:
                failures.append("no README block starts with %r any more: update this test" % key)
    for line, key, seconds in ran:
        print("ran   line %4d  %5.1f s  %s" % (line, seconds, key[:90]))
    for line, key, why in left:
        print("left  line %4d  %s: %s" % (line, key[:60], why))
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (len(ran), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
