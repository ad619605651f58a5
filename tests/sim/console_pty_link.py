#!/usr/bin/python3
"""The console pseudo-terminal under a stable name (--pty PATH), with real
terminal programs on it: tio, started before the simulator, connects through
the link and reconnects after a restart; picocom opens it while the
simulator runs. The link replaces a stale one, is removed when the simulator
ends by SIGTERM, SIGHUP or SIGINT, and never replaces a file that is not a
link. With --wait-console the board stays unpowered until a terminal opens
the link, so a terminal started after the simulator sees the banner.

Without tio its part is left out and the test, having run the rest, reports
itself skipped (77), saying so; in CI (CI=true) a missing tio or picocom is
a failure before anything runs.

usage: console_pty_link.py CORVANEL-SIM
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sim = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="corvanel-ptylink-")
board = os.path.join(work, "board")
link = os.path.join(board, "console.pty")
os.mkdir(board)
procs = []
in_ci = os.environ.get("CI") in ("true", "1")
missing = [t for t in ("tio", "picocom") if shutil.which(t) is None]
if missing and in_ci:
    print("FAIL: needs %s: not found (CI runs every test)" % " and ".join(missing))
    sys.exit(1)
if "picocom" in missing:
    print("needs picocom: not found (tools/setup-debian.sh installs it); skipped")
    sys.exit(77)


def fail(why, *peers):
    print("FAIL:", why)
    for p in peers:
        print(f"--- {p.name} ---\n{p.text()[-1500:]}")
    cleanup()
    sys.exit(1)


def cleanup():
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)


def wait_for(cond, seconds, why, *peers):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.05)
    fail(why, *peers)


class Peer:
    """A terminal program on a pseudo-terminal of its own, as if run by a
    user at a terminal: keys go in, what it shows is collected."""

    def __init__(self, name, argv):
        self.name = name
        master, slave = os.openpty()
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                                     cwd=work)
        procs.append(self.proc)
        os.close(slave)
        self.master = master
        self.out = bytearray()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.out += data

    def text(self):
        return self.out.decode("latin-1")

    def keys(self, data):
        os.write(self.master, data)

    def count(self, text):
        return self.text().count(text)

    def menu(self, seconds=30):
        """Presses Enter until one more main menu appears (the first Enter may
        come before the firmware listens)."""
        before = self.count("Enter Selection: ")
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.keys(b"\r")
            for _ in range(40):
                if self.count("Enter Selection: ") > before:
                    return
                time.sleep(0.05)
        fail("no main menu after Enter", self)


class Simulator:
    name = "simulator"

    def __init__(self, *extra):
        self.log = open(os.path.join(work, "sim.out"), "w+")
        self.proc = subprocess.Popen([sim, "--board", board, "--pty", link, *extra], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT, cwd=work)
        procs.append(self.proc)

    def text(self):
        self.log.seek(0)
        return self.log.read()

    def started(self):
        """Waits for the link; it names the pseudo-terminal the simulator printed."""
        wait_for(lambda: os.path.islink(link) and "console on" in self.text(), 120, "no console link", self)
        target = os.readlink(link)
        if not target.startswith("/dev/pts/") or f"console on {target} ({link})" not in self.text():
            fail(f"link to {target}", self)

    def stop(self, sig):
        self.proc.send_signal(sig)
        try:
            status = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            fail(f"no exit after {sig.name}", self)
        if status != 128 + sig.value:
            fail(f"status {status} after {sig.name}", self)
        if os.path.lexists(link):
            fail(f"link left behind after {sig.name}", self)


# A link left by a simulator that was killed outright is replaced.
os.symlink("/dev/pts/no-such-terminal", link)

have_tio = "tio" not in missing
if have_tio:
    tio = Peer("tio", ["tio", "-b", "115200", link])
    wait_for(lambda: "Waiting for tty device" in tio.text(), 120, "tio does not wait for the link", tio)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        connected = tio.count("Connected")
        s = Simulator()
        s.started()
        wait_for(lambda: tio.count("Connected") > connected, 120, "tio did not connect through the link", tio, s)
        tio.menu()
        disconnected = tio.count("Disconnected")
        s.stop(sig)
        wait_for(lambda: tio.count("Disconnected") > disconnected, 120, "tio did not see the end", tio)
    tio.keys(b"\x14q")  # ctrl-t q
    tio.proc.wait(10)
else:
    print("needs tio: not found (tools/setup-debian.sh installs it): its part is left out")

s = Simulator("--speed", "1")
s.started()
picocom = Peer("picocom", ["picocom", "-q", "-b", "115200", link])
picocom.menu()
s.stop(signal.SIGINT)
try:
    picocom.proc.wait(10)  # picocom ends when the pseudo-terminal goes
except subprocess.TimeoutExpired:
    fail("picocom still runs after the simulator ended", picocom)

# --wait-console: the board powers up only when a terminal program opens the
# link, however late, and the banner and the countdown reach it.
for name, argv in (("tio", ["tio", "-b", "115200", link]), ("picocom", ["picocom", "-q", "-b", "115200", link])):
    if name == "tio" and not have_tio:
        continue
    s = Simulator("--wait-console", "--speed", "1", "--trace")
    s.started()
    wait_for(lambda: f"the board stays off until a terminal opens {link}" in s.text(), 120, "no waiting message", s)
    if "power-up" in s.text():
        fail("the board powered up before a terminal came", s)
    peer = Peer(name, argv)
    wait_for(lambda: "Press enter to bring up main menu" in peer.text(), 120, f"{name} did not see the banner", peer, s)
    if s.text().index("stays off") > s.text().index("power-up"):
        fail("power-up before the wait", s)
    peer.menu()
    s.stop(signal.SIGTERM)
    if peer.proc.poll() is None:
        peer.proc.kill()

# Anything but a link at PATH is kept, and the simulator refuses to start.
with open(link, "w") as f:
    f.write("notes\n")
s = Simulator()
status = s.proc.wait(30)
if status != 2 or f"--pty: {link} exists and is not a symbolic link" not in s.text():
    fail(f"status {status} with a file at the link's path", s)
if open(link).read() != "notes\n":
    fail("the file at the link's path was changed")

cleanup()
if not have_tio:
    print("skipped: the rest passed, but tio's part needs tio")
    sys.exit(77)
print("ok")
