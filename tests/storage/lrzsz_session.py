"""A simulated board whose console is a pseudo-terminal, driven the way an
operator with a terminal program and lrzsz drives the instrument: open the
file shell, type `yr` and start `sb`, or type `ys NAME` and start `rb`.
Used by the YMODEM interop test and the YMODEM benchmark."""
import fcntl
import os
import select
import struct
import subprocess
import termios
import time
import tty


class Failure(Exception):
    pass


class Session:
    def __init__(self, sim, work, speed, extra=()):
        self.work = work
        self.speed = float(speed)
        self.board = os.path.join(work, "board")
        self.err = open(os.path.join(work, "sim.err"), "w")
        self.proc = subprocess.Popen(
            [sim, "--board", self.board, "--pty", "--speed", str(speed), "--set-clock", "2026-03-15 12:00:00",
             "--console-log", os.path.join(work, "console.log"), *extra],
            stdout=subprocess.PIPE, stderr=self.err)
        line = self.proc.stdout.readline().decode()
        if "console on " not in line:
            raise Failure("no pseudo-terminal: %r" % line)
        self.pts = line.split("console on ", 1)[1].strip()
        self.fd = os.open(self.pts, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.seen = b""  # console output not yet matched

    def close(self):
        os.close(self.fd)
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.err.close()

    def expect(self, text, timeout=30):
        want = text.encode("latin-1")
        end = time.monotonic() + timeout
        while want not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                raise Failure("%r did not appear; last output: %r" % (text, self.seen[-300:]))
            if select.select([self.fd], [], [], min(left, 0.2))[0]:
                self.seen += os.read(self.fd, 65536)
        i = self.seen.index(want) + len(want)
        out, self.seen = self.seen[:i], self.seen[i:]
        return out

    def pending(self):
        """Bytes the unit has sent that are waiting unread on the terminal."""
        return struct.unpack("i", fcntl.ioctl(self.fd, termios.FIONREAD, b"\0\0\0\0"))[0]

    def send(self, text):
        os.write(self.fd, text.encode("latin-1"))

    def open_shell(self):
        self.expect("Press enter to bring up main menu")
        self.send("\r")
        self.expect("Enter Selection: ")
        self.send("5\r")
        self.expect("\r\n/> ")

    def prompt_back(self, before, timeout=30):
        """After a transfer the unit waits for a quiet line, then prints the
        shell's prompt, which must reach the terminal; the next command runs."""
        self.expect(before + "\r\n/> ", timeout=timeout)
        if self.seen:
            raise Failure("bytes after the prompt: %r" % self.seen[-200:])
        self.send("pwd\r")
        self.expect("pwd\r\n\r/\r\n\r\n/> ", timeout=10)

    def peer(self, args, cwd, timeout):
        """Runs an lrzsz program on the terminal, as a terminal program does."""
        try:
            r = subprocess.run(args, stdin=self.fd, stdout=self.fd, stderr=subprocess.PIPE, cwd=cwd, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not finish within %d s" % (args[0], timeout))
        if r.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(args), r.returncode,
                                                 r.stderr.decode(errors="replace")[-1500:]))

    def yr_from_sb(self, paths, sb_options=(), timeout=120, invitations=1):
        """`yr` on the unit, `sb` on the host sends paths once the unit has
        invited that many times (an operator is seldom quick: sb then finds
        the earlier invitations waiting)."""
        self.send("yr\r")
        self.expect("Ymodem rcv:\r\n")
        self.expect("C")
        # The later invitations stay unread on the terminal, for sb to find:
        # wait until the terminal holds them, counting without reading.
        end = time.monotonic() + 120
        while self.seen.count(b"C") + self.pending() < invitations - 1:
            if time.monotonic() > end:
                raise Failure("the unit did not invite %d times" % invitations)
            time.sleep(0.02)
        self.peer(["sb", *sb_options, *paths], None, timeout)
        self.prompt_back("")

    def ys_to_rb(self, name, dest, rb_options=("-y",), timeout=120):
        """`ys NAME` on the unit, `rb` on the host receives into dest."""
        self.send("ys %s\r" % name)
        self.expect("Ymodem sending %s...\r\n" % name)
        self.peer(["rb", *rb_options], dest, timeout)
        # rb leaves without acknowledging the end of the batch: the unit
        # takes 10 s of silence as the end.
        self.prompt_back("\r\nSent: %s\r\n" % name, timeout=15 / self.speed + 5)
