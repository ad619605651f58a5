#!/usr/bin/python3
"""The test menu's relays with the optode and AUX1 ports on pseudo-terminals
that this script plays, and picocom on the AUX2 port: bytes both ways, a
carriage return sent to the optode as CR LF, CTRL-X ending a relay, nothing
crossing while a port's supply is off, and a peer at another line rate
seeing garbage. The console is a pseudo-terminal too; the board runs at wall
speed.

    instrument_ports.py SIM
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

TIMEOUT = 120.0  # seconds for any one expected text; only a hang reaches it


class Term:
    """One end of a pseudo-terminal, raw, with everything read kept."""

    def __init__(self, path, name):
        self.name = name
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        # TCSANOW: what the board already sent stays readable.
        tty.setraw(self.fd, termios.TCSANOW)
        self.seen = b""
        self.mark = 0  # expect() searches from here

    def send(self, data):
        os.write(self.fd, data)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    self.seen += os.read(self.fd, 4096)
                except BlockingIOError:
                    pass

    def expect(self, text):
        end = time.monotonic() + TIMEOUT
        while True:
            at = self.seen.find(text, self.mark)
            if at >= 0:
                self.mark = at + len(text)
                return self.seen[at:self.mark]
            if time.monotonic() > end:
                fail(f"{self.name}: {text!r} did not arrive; last bytes: {self.seen[-300:]!r}")
            self.pump(0.05)

    def since_mark(self):
        return self.seen[self.mark:]


def fail(why):
    print("FAIL:", why)
    sys.exit(1)


def main():
    sim = sys.argv[1]
    work = tempfile.mkdtemp()
    board = os.path.join(work, "board")
    links = {p: os.path.join(work, p + ".pty") for p in ("optode", "aux1", "aux2")}
    out = open(os.path.join(work, "out"), "w+")
    args = [sim, "--board", board, "--pty"]
    for port, link in links.items():
        args += ["--port", f"{port}=pty:{link}"]
    proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT)
    peers = []
    try:
        run(proc, out, links, peers)
    finally:
        for peer in peers:
            if peer.poll() is None:
                peer.kill()
                peer.wait(10)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            proc.wait(10)
        subprocess.run(["rm", "-rf", work])
    # The links go when the simulator ends.
    for link in links.values():
        if os.path.lexists(link):
            fail(f"{link} left behind")
    print("instrument ports ok")


def picocom(link, peers):
    """picocom at 9600 baud on a port, behind a pseudo-terminal of its own."""
    master, slave = os.openpty()
    peers.append(subprocess.Popen(["picocom", "-b", "9600", link], stdin=slave, stdout=slave,
                                  stderr=slave, start_new_session=True))
    os.close(slave)
    term = Term.__new__(Term)
    term.name, term.fd, term.seen, term.mark = "picocom", master, b"", 0
    os.set_blocking(master, False)
    return term


def run(proc, out, links, peers):
    pts = None
    for _ in range(1200):
        out.seek(0)
        for line in out.read().splitlines():
            if line.startswith("corvanel-sim: console on "):
                pts = line.split()[-1]
        if pts and all(os.path.islink(link) for link in links.values()):
            break
        time.sleep(0.1)
    else:
        out.seek(0)
        fail("simulator did not report its pseudo-terminals: " + out.read())
    console = Term(pts, "console")
    optode = Term(links["optode"], "optode")
    aux1 = Term(links["aux1"], "aux1")

    console.expect(b"Press enter to bring up main menu")
    # Before the relay the optode is unpowered: what it says is lost.
    optode.send(b"lost while off\r\n")
    console.send(b"\r")
    console.expect(b"Enter Selection: ")
    console.send(b"3\r")
    console.expect(b"Test Menu--Quillon/Tarnwick")
    console.expect(b"Enter Selection: ")
    console.send(b"3\r")
    console.expect(b"\r\n\r\n\r\nPelorin and Optode Peripheral Communication Menu\r\n1 -- Pelorin\r\n"
                   b"2 -- Optode\r\n3 -- AUX 1\r\n4 -- AUX 2\r\n9 -- Exit\r\n"
                   b"\r\nEnter peripheral device selection[9]: ")

    # Optode: console echo stays on; CR goes out as CR LF, other bytes as typed.
    console.send(b"2\r")
    console.expect(b"\r\n\r\n*Press CTRL-X to stop communicating with the Optode.*\r\n\r\n")
    console.send(b"do sample\r")
    optode.expect(b"do sample\r\n")
    if optode.seen != b"do sample\r\n":
        fail(f"optode received {optode.seen!r}, expected b'do sample\\r\\n'")
    optode.send(b"O2 250.13\r\n")
    console.expect(b"O2 250.13\r")
    # A pasted block far longer than the port's transmit ring arrives whole:
    # the relay takes console bytes only as fast as the port sends them.
    block = b"".join(b"%04d;" % i for i in range(120))
    optode.mark = len(optode.seen)
    console.send(block + b"\r")
    optode.expect(block + b"\r\n")
    console.send(b"\x18")
    console.expect(b"Enter peripheral device selection[9]: ")
    if b"lost while off" in console.seen:
        fail("bytes from the unpowered optode reached the console")
    # Closed again: neither way crosses.
    optode.send(b"after close\r\n")
    console.pump(0.5)
    if b"after close" in console.seen:
        fail("bytes from the optode crossed after the relay ended")

    # AUX1: console echo off while relaying; bytes go out unchanged.
    console.send(b"3\r")
    console.expect(b"\r\n\r\n*Press CTRL-X to stop communicating with AUX 1.*\r\n\r\n")
    aux1.pump(0.3)
    aux1.mark = len(aux1.seen)
    console.send(b"ping\r")
    aux1.expect(b"ping\r")
    aux1.pump(0.3)
    if aux1.since_mark():
        fail(f"aux1 received more than the bytes typed: {aux1.since_mark()!r}")
    aux1.send(b"pong\n")
    console.expect(b"pong\r\n")
    mark = console.mark
    console.send(b"\x18")
    console.expect(b"Enter peripheral device selection[9]: ")
    if b"ping" in console.seen[mark - 40:]:
        fail("console echoed the AUX relay's input")

    # AUX2 with picocom as the instrument's terminal.
    peer = picocom(links["aux2"], peers)
    peer.expect(b"Terminal ready")  # the port is open and set up
    console.send(b"4\r")
    console.expect(b"\r\n\r\n*Press CTRL-X to stop communicating with AUX 2.*\r\n\r\n")
    console.send(b"status?\r")
    peer.expect(b"status?")
    peer.send(b"AUX2 ready")
    console.expect(b"AUX2 ready")

    # A peer at another line rate than the port's sees garbage, and sends it.
    attrs = termios.tcgetattr(optode.fd)
    attrs[4] = attrs[5] = termios.B115200
    termios.tcsetattr(optode.fd, termios.TCSANOW, attrs)
    console.send(b"\x18")
    console.expect(b"Enter peripheral device selection[9]: ")
    console.send(b"2\r")
    console.expect(b"*Press CTRL-X to stop communicating with the Optode.*\r\n\r\n")
    optode.mark = len(optode.seen)
    console.send(b"xyz")
    optode.expect(bytes(c ^ 0xA5 for c in b"xyz"))
    optode.send(b"abc")
    console.expect(bytes(c ^ 0xA5 for c in b"abc"))
    console.send(b"\x18")
    console.expect(b"Enter peripheral device selection[9]: ")

    # 9 leaves the test menu altogether, without a message.
    console.send(b"9\r")
    console.pump(0.5)
    if b"Press enter" in console.since_mark():
        fail(f"leaving from the relay menu printed {console.since_mark()!r}")
    console.send(b"\r")
    console.expect(b"Main Menu--Quillon/ORVIK")


if __name__ == "__main__":
    main()
