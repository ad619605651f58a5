#!/usr/bin/python3
"""Every wait for an operator, left alone, ends with the unit asleep within
the limit of the menu it belongs to (300 s for the configuration menus, the
file shell and YMODEM's invitation; 30000 s for the test menus), counted from
the operator's last byte; a key then wakes it into the main menu.

Each row reaches one prompt on a fresh simulated board, then types nothing
more (or the start of a line that never ends); the console log's times give
the moment of the last byte each way, and the unit must fall asleep between
limit - 1 and limit + 2 s after the later of the prompt's end and the
operator's last byte.

usage: operator_idle.py SIM [--slow] [ROW-NAME...]
"""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

CONFIG, TEST = 300, 30000
SLEEP = "Sleeping...hit any key to wake"

MAIN = [("Press enter to bring up main menu", "\r"), ("Enter Selection: ", None)]
CONFIG_MENU = MAIN[:-1] + [("Enter Selection: ", "1\r"), ("Enter Selection [9]: ", None)]
DEPLOYMENT = CONFIG_MENU[:-1] + [("Enter Selection [9]: ", "3\r")]
SHELL = MAIN[:-1] + [("Enter Selection: ", "5\r"), ("\n/> ", None)]
TEST_MENU = MAIN[:-1] + [("Enter Selection: ", "3\r"), ("Enter Selection: ", None)]
ADC_MENU = TEST_MENU[:-1] + [("Enter Selection: ", "8\r"), ("Test pH (24bit ADC Mux) Menu", None),
                             ("Enter Selection: ", None)]


def steps(base, *more):
    """The path to a prompt: (text awaited, what is typed then)."""
    out = [s for s in base if s[1] is not None]
    return out + list(more)


# name, path, the prompt left alone (or the display's text), limit, slow (left
# out unless --slow is given)
ROWS = [
    ("config menu", steps(CONFIG_MENU), "Enter Selection [9]: ", CONFIG, False),
    ("config menu, half a line", steps(CONFIG_MENU, ("Enter Selection [9]: ", "3")), "3", CONFIG, False),
    ("hour alignment", steps(DEPLOYMENT), "Sample aligned to hour? (Y/N) [Y]? ", CONFIG, False),
    ("sampling period", steps(DEPLOYMENT, ("[Y]? ", "\r")), "Enter sample period [600] sec: ", CONFIG, False),
    ("samples averaged", steps(DEPLOYMENT, ("[Y]? ", "\r"), ("sec: ", "\r")), "samples: ", CONFIG, False),
    ("pump on time", steps(DEPLOYMENT, ("[Y]? ", "\r"), ("sec: ", "\r"), ("samples: ", "\r")),
     "Enter pump on time [10] sec: ", CONFIG, False),
    ("low battery voltage", steps(DEPLOYMENT, ("[Y]? ", "\r"), ("sec: ", "\r"), ("samples: ", "\r"),
                                  ("sec: ", "\r")), "[6.0 V]: ", CONFIG, False),
    ("output mode", steps(DEPLOYMENT, ("[Y]? ", "\r"), ("sec: ", "\r"), ("samples: ", "\r"), ("sec: ", "\r"),
                          ("V]: ", "\r")), "Enter Selection [1]: ", CONFIG, False),
    ("data file name", steps(CONFIG_MENU, ("Enter Selection [9]: ", "2\r")), "[DATA.TXT]: ", CONFIG, False),
    ("user initials", steps(CONFIG_MENU, ("Enter Selection [9]: ", "2\r"), ("[DATA.TXT]: ", "\r")),
     "Enter user initials [OPS]: ", CONFIG, False),
    ("GMT question", steps(CONFIG_MENU, ("Enter Selection [9]: ", "1\r")), "(Y/N) [N]? ", CONFIG, False),
    ("clock entry", steps(CONFIG_MENU, ("Enter Selection [9]: ", "1\r"), ("[N]? ", "y\r")), "]: ", CONFIG, False),
    ("clock entry, line feed ends", steps(CONFIG_MENU, ("Enter Selection [9]: ", "1\r"), ("[N]? ", "y\r"),
                                          ("]: ", "03/15/26 12:00:00\n")), "12:00:00", CONFIG, False),
    ("E0 entry", steps(CONFIG_MENU, ("Enter Selection [9]: ", "4\r")), "Enter E0_int @ 25 C [", CONFIG, False),
    ("TCOffset entry", steps(CONFIG_MENU, ("Enter Selection [9]: ", "4\r"), ("]: ", "\r"), ("]: ", "\r")),
     "Enter TCOffset [", CONFIG, False),
    ("calibration dialogue", steps(CONFIG_MENU, ("Enter Selection [9]: ", "5\r")), "Enter pH calibration point [",
     CONFIG, False),
    ("baud rate menu", steps(CONFIG_MENU, ("Enter Selection [9]: ", "6\r")), "Enter Selection [9]: ", CONFIG,
     False),
    ("data field menu", steps(CONFIG_MENU, ("Enter Selection [9]: ", "7\r")), "Enter Selection [9]: ", CONFIG,
     False),
    ("access code", steps(CONFIG_MENU, ("Enter Selection [9]: ", "8\r")), "Enter password: ", CONFIG, False),
    ("access code, half typed", steps(CONFIG_MENU, ("Enter Selection [9]: ", "8\r"), ("password: ", "qub")),
     "***", CONFIG, False),
    ("sensor name", steps(CONFIG_MENU, ("Enter Selection [9]: ", "8\r"), ("password: ", "qubivent\r")),
     "Enter sensor name [CORVANEL]: ", CONFIG, False),
    ("file shell", steps(SHELL), "\n/> ", CONFIG, False),
    ("file shell, half a command", steps(SHELL, ("\n/> ", "ls")), "ls", CONFIG, False),
    ("YMODEM receive", steps(SHELL, ("\n/> ", "yr\r")), "Ymodem rcv:\r\n", CONFIG, False),
    ("test menu", steps(TEST_MENU), "Enter Selection: ", TEST, False),
    ("instrument menu", steps(TEST_MENU, ("Enter Selection: ", "3\r")), "selection[9]: ", TEST, False),
    ("relay", steps(TEST_MENU, ("Enter Selection: ", "3\r"), ("selection[9]: ", "2\r")),
     "communicating with the Optode.*", TEST, False),
    ("pump question", steps(TEST_MENU, ("Enter Selection: ", "4\r")), "(Y/N) [N]? ", TEST, False),
    # Prints twice a second for the whole limit: about six minutes on one core.
    ("environment display", steps(TEST_MENU, ("Enter Selection: ", "7\r")), "iso power on", TEST, True),
    ("ADC test menu", steps(ADC_MENU), "Enter Selection: ", TEST, False),
]


def console_stream(log):
    """(time, direction, byte) of every console byte."""
    out = []
    with open(log) as f:
        for line in f:
            t, d, b = line.split()
            out.append((float(t), d, int(b, 16)))
    return out


def run(sim, row, work):
    name, path, prompt, limit, _ = row
    lines = []
    for want, typed in path:
        lines.append('expect "%s" within 60s' % esc(want))
        lines.append('send "%s"' % esc(typed))
    lines.append('expect "%s" within 60s' % esc(prompt))
    lines.append('expect "%s" within %ds' % (SLEEP, limit + 5))
    lines += ["idle 10m", 'send "x"', 'expect "*****Press enter to bring up main menu*****" within 5s']
    d = tempfile.mkdtemp(dir=work)
    scn = os.path.join(d, "row.scn")
    with open(scn, "w") as f:
        f.write("\n".join(lines) + "\n")
    log = os.path.join(d, "console.log")
    r = subprocess.run([sim, "--board", os.path.join(d, "board"), "--set-clock", "2026-03-15 12:00:00",
                        "--script", scn, "--console-log", log, "--trace"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        return "%s: scenario failed:\n%s" % (name, r.stderr.decode(errors="replace")[-700:])
    stream = console_stream(log)
    out = bytes(b for _, dr, b in stream if dr == "out")
    times = [t for t, dr, _ in stream if dr == "out"]
    sleep_at = times[out.index(SLEEP.encode())]
    # The operator's last byte before the sleep, and the unit's last before
    # it (the prompt or the echo), or the key that started a display.
    # From the operator's last byte, or the prompt's end when that came later
    # (a display prints on, and yr invites once a second: their output does
    # not count).
    typed = [t for t, dr, _ in stream if dr == "in" and t < sleep_at]
    shown = prompt.replace("\r\n", "\n").replace("\n", "\r\n").encode()  # line feeds go out as CR LF
    at = out.rfind(shown, 0, out.index(SLEEP.encode()))
    if at < 0:
        return "%s: the prompt %r is not in the output" % (name, prompt)
    prompt_end = times[at + len(shown) - 1]
    start = max(prompt_end, typed[-1])
    quiet = sleep_at - start
    if not (limit - 1 <= quiet <= limit + 2):
        return "%s: asleep %.1f s after the last byte, limit %d s" % (name, quiet, limit)
    if b"hibernate until a keystroke" not in r.stderr:
        return "%s: did not hibernate until a keystroke" % name
    return None


def esc(text):
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\r", "\\r").replace("\n", "\\n")


def main():
    sim = sys.argv[1]
    slow = "--slow" in sys.argv
    names = [a for a in sys.argv[2:] if a != "--slow"]
    rows = [r for r in ROWS if (r[0] in names if names else slow or not r[4])]
    with tempfile.TemporaryDirectory() as work, ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda row: run(sim, row, work), rows))
    failures = [r for r in results if r]
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (len(rows) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
