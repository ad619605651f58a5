#!/usr/bin/python3
"""The file shell (main menu item 5) on the simulated board, on a card that
this test prepares with mtools: every command's output and its error path,
byte for byte, run as a console scenario in simulated time.

Usage: shell_test.py CORVANEL_SIM
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SIM = sys.argv[1]
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", SOURCE_DATE_EPOCH="1700000000", TZ="UTC")
CLOCK = "2026-03-15 12:00:00"
# Time stamp of everything mtools writes (SOURCE_DATE_EPOCH, 2023-11-14 22:13:20 UTC).
MT_DATE = "2023/11/14 22:13"

HELP = """
Available commands
------------------
help  : Display list of commands
h  : Alias for help
?  : Alias for help
ls  : Display list of files
mkdir  : Make new directory
chdir  : Change directory
cd  : Alias for chdir
pwd  : Display current working directory
cat  : Display contents of a text file
rm  : Remove a file or directory
mv  : Rename or move a file or directory
ys  : Send file via YMODEM
yr  : Receive file via YMODEM
exit  : Exit the file viewer
"""

# Seven nested directories of 8-letter names: a current directory of 63
# characters, where the path length rule is reachable with a 63-character
# command line.
DEEP = "/" + "/".join(c * 8 for c in "ABCDEFG")
assert len(DEEP) == 63

LINES_79 = "".join("line %02d %s\n" % (i, "x" * 70) for i in range(2))  # 2 x 79 bytes
assert len(LINES_79) == 158
BLANK_LINES = "\n" * 300 + "end\n"  # every line feed goes out as two bytes
MANY = ["F%02d.TXT" % i for i in range(40)]


def mt(*args):
    subprocess.run(args, env=ENV, check=True)


def prepare_card(img, work):
    def put(name, content):
        path = os.path.join(work, "content")
        with open(path, "w") as f:
            f.write(content)
        mt("mcopy", "-i", img, path, "::" + name)

    put("HELLO.TXT", "hello\nworld\n")
    put("LINES.TXT", LINES_79)
    put("BLANKS.TXT", BLANK_LINES)
    put("OLD.TXT", "old\n")
    mt("mmd", "-i", img, "::EMPTY", "::FULL", "::MANY")
    put("FULL/INNER.TXT", "inner\n")
    for name in MANY:
        put("MANY/" + name, "x")
    path = ""
    for c in "ABCDEFG":
        path += "/" + c * 8
        mt("mmd", "-i", img, "::" + path)


def free_kib(img):
    out = subprocess.run(["mdir", "-i", img, "::"], env=ENV, check=True, capture_output=True, text=True).stdout
    m = re.search(r"([\d ]+) bytes free", out)
    return int(m.group(1).replace(" ", "")) // 1024


def ls_line(attr, date, size, name):
    return "%s %s %9u  %s\n" % (attr, date, size, name)


def steps(free):
    """(command line, expected output, current directory afterwards)."""
    free_line = "\n%10uK bytes free\n" % free
    root_ls = (
        "\n"
        + ls_line("----A", MT_DATE, 12, "HELLO.TXT")
        + ls_line("----A", MT_DATE, 158, "LINES.TXT")
        + ls_line("----A", MT_DATE, len(BLANK_LINES), "BLANKS.TXT")
        + ls_line("----A", MT_DATE, 4, "OLD.TXT")
        + ls_line("D----", MT_DATE, 0, "EMPTY")
        + ls_line("D----", MT_DATE, 0, "FULL")
        + ls_line("D----", MT_DATE, 0, "MANY")
        + ls_line("D----", MT_DATE, 0, "AAAAAAAA")
        + "\n   4 File(s)\n   4 Dir(s)"
        + free_line
    )
    many_ls = "\n" + "".join(ls_line("----A", MT_DATE, 1, n) for n in MANY) + "\n  40 File(s)\n   0 Dir(s)" + free_line
    err = "Command returned error code %s\n"
    return [
        # Listing, before anything on the card changes (the free space is mdir's).
        ("ls", root_ls, "/"),
        ("cd EMPTY", "", "/EMPTY"),
        ("ls", "\n\n   0 File(s)\n   0 Dir(s)" + free_line, "/EMPTY"),
        ("cd /MANY", "", "/MANY"),
        ("ls", many_ls, "/MANY"),
        ("cd /", "", "/"),
        # Help and the parser.
        ("help", HELP, "/"),
        ("h", HELP, "/"),
        ("?", HELP, "/"),
        ("", "Bad command!\n", "/"),
        ("   ", "Bad command!\n", "/"),
        ("LS", "Bad command!\n", "/"),
        ("frobnicate", "Bad command!\n", "/"),
        ("pwd 2 3 4 5 6 7 8", "/\n", "/"),
        ("pwd 2 3 4 5 6 7 8 9", "Too many arguments for command processor!\n", "/"),
        ("pwd   2 3 4 5 6 7   8  ", "/\n", "/"),
        # Changing directory.
        ("pwd", "/\n", "/"),
        ("cd full", "", "/full"),
        ("pwd", "/full\n", "/full"),
        ("cd ..", "", "/"),
        ("cd ..", "", ""),
        ("pwd", "\n", ""),
        ("cd ..", "", ""),
        ("cd full", "", "/full"),
        ("cd /", "", "/"),
        ("cd NOPE", "cd: /NOPE\n" + err % "FR_NO_PATH", "/"),
        ("cd HELLO.TXT", "cd: /HELLO.TXT\n" + err % "FR_NO_PATH", "/"),
        ("cd", "Usage: cd DIR\n", "/"),
        ("chdir /AAAAAAAA/BBBBBBBB/CCCCCCCC", "", DEEP[:27]),
        ("cd DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG", "", DEEP),
        ("cd ..", "", DEEP[:-9]),
        ("cd /AAAAAAAA/BBBBBBBB", "", "/AAAAAAAA/BBBBBBBB"),
        ("cd ..", "", "/AAAAAAAA"),
        ("cd ..", "", "/"),
        # Path length: current directory + name + 2 may be 80, not 81.
        ("cd /AAAAAAAA/BBBBBBBB/CCCCCCCC", "", DEEP[:27]),
        ("cd DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG", "", DEEP),
        ("mkdir " + "N" * 15, "\n" + err % "FR_INVALID_NAME", DEEP),
        ("mkdir " + "N" * 16, "Resulting path name is too long\n", DEEP),
        ("cat " + "N" * 16, "Resulting path name is too long\n", DEEP),
        ("rm " + "N" * 16, "Resulting path name is too long\n", DEEP),
        ("mv X " + "N" * 16, "Resulting path name is too long\n", DEEP),
        ("mv " + "N" * 16 + " X", "Resulting path name is too long\n", DEEP),
        ("cd " + "N" * 16, "Resulting path name is too long\n", DEEP),
        ("mkdir SUB", "", DEEP),
        ("cd SUB", "", DEEP + "/SUB"),
        ("cd /", "", "/"),
        # Showing files.
        ("cat hello.txt", "hello\nworld\n", "/"),
        ("cat HELLO.TXT", "hello\nworld\n", "/"),
        ("cat LINES.TXT", LINES_79, "/"),
        ("cat BLANKS.TXT", BLANK_LINES, "/"),
        ("cat FULL/INNER.TXT", "inner\n", "/"),
        ("cat NOPE.TXT", err % "FR_NO_FILE", "/"),
        ("cat FULL", err % "FR_NO_FILE", "/"),
        ("cat", "Usage: cat FILE\n", "/"),
        # Making, renaming, removing.
        ("mkdir NEW", "", "/"),
        ("mkdir NEW", "\n" + err % "FR_EXIST", "/"),
        ("mkdir BAD*NAME", "\n" + err % "FR_INVALID_NAME", "/"),
        # DEL, which terminals send for Backspace, is no byte of a name.
        ("mkdir BAD\x7fNAME", "\n" + err % "FR_INVALID_NAME", "/"),
        ("mv HELLO.TXT NEW/X\x7f.TXT", "\n" + err % "FR_INVALID_NAME", "/"),
        ("mkdir", "Usage: mkdir DIR\n", "/"),
        ("mv OLD.TXT NEW/MOVED.TXT", "", "/"),
        ("cat NEW/MOVED.TXT", "old\n", "/"),
        ("mv OLD.TXT X.TXT", "\n" + err % "FR_NO_FILE", "/"),
        ("mv HELLO.TXT NEW/MOVED.TXT", "\n" + err % "FR_EXIST", "/"),
        ("mv HELLO.TXT", "Usage: mv OLD NEW\n", "/"),
        ("rm FULL", "\n" + err % "FR_DENIED", "/"),
        ("rm FULL/INNER.TXT", "", "/"),
        ("rm FULL", "", "/"),
        ("rm FULL", "\n" + err % "FR_NO_FILE", "/"),
        ("rm", "Usage: rm NAME\n", "/"),
        ("cd NEW", "", "/NEW"),
        ("mv MOVED.TXT BACK.TXT", "", "/NEW"),
        ("cd ..", "", "/"),
        # Transfers that cannot start.
        ("ys NOPE.TXT", "\x18\x18\nYmodem aborted\n" + err % "UNKNOWN ERROR CODE", "/"),
        ("ys " + "A" * 30, "ys: file name longer than 29 characters\n", "/"),
        ("ys", "Usage: ys FILE\n", "/"),
    ]


def run(sim, board, scenario_lines, work, options=()):
    scn = os.path.join(work, "shell.scn")
    with open(scn, "w") as f:
        f.write("\n".join(scenario_lines) + "\n")
    r = subprocess.run([sim, "--board", board, "--set-clock", CLOCK, "--script", scn, *options], capture_output=True)
    if r.returncode != 0:
        sys.stderr.write(r.stderr.decode(errors="replace"))
        sys.exit("scenario failed")
    return r.stdout.decode("latin-1")


def quote(text):
    """A scenario string: C escapes for control characters, quotes and backslashes."""
    special = {"\\": "\\\\", '"': '\\"', "\r": "\\r", "\n": "\\n", "\t": "\\t"}
    return '"' + "".join(special.get(c, c if " " <= c < "\x7f" else "\\x%02x" % ord(c)) for c in text) + '"'


def enter_shell():
    return [
        'expect "Press enter to bring up main menu" within 5s',
        'send "\\r"',
        'expect "Enter Selection: "',
        'send "5\\r"',
        "expect %s" % quote("Unix-like command line. Type 'help' for list of commands\r\n\r\n/> "),
    ]


def check_session(out, cwd0, table):
    """Walks the transcript after the banner: each command's echo, its output,
    and the prompt of the directory it leaves."""
    failures = []
    banner = "Unix-like command line. Type 'help' for list of commands\r\n"
    pos = out.index(banner) + len(banner)
    prompt = "\r\n%s> " % cwd0
    if not out.startswith(prompt, pos):
        return ["no first prompt %r" % prompt]
    pos += len(prompt)
    for cmd, expected, cwd in table:
        echo = cmd + "\r\n\r"
        if not out.startswith(echo, pos):
            failures.append("%r: echo missing: %r" % (cmd, out[pos:pos + 80]))
            break
        pos += len(echo)
        prompt = "\r\n%s> " % cwd
        end = out.find(prompt, pos)
        if end < 0:
            failures.append("%r: prompt %r missing after: %r" % (cmd, prompt, out[pos:pos + 200]))
            break
        got = out[pos:end].replace("\r\n", "\n")
        if got != expected:
            failures.append("%r:\n  expected %r\n  got      %r" % (cmd, expected, got))
        pos = end + len(prompt)
    return failures


def main():
    work = tempfile.mkdtemp(prefix="corvanel-shell-")
    failures = []
    try:
        board = os.path.join(work, "board")
        subprocess.run([SIM, "--board", board, "--script", "/dev/null"], check=True, capture_output=True)
        img = os.path.join(board, "sdcard.img")
        prepare_card(img, work)
        table = steps(free_kib(img))

        lines = enter_shell()
        for cmd, _, cwd in table:
            lines += ["send %s" % quote(cmd + "\r"), "expect %s" % quote("\r\n%s> " % cwd)]
        # Leaving and coming back keeps the current directory.
        lines += ['send "cd EMPTY\\r"', 'expect "/EMPTY> "', 'send "exit\\r"', 'idle 1s',
                  'send "5\\r"', 'expect "Enter Selection: "', 'expect "\\n/EMPTY> "']
        out = run(SIM, board, lines, work)
        failures += check_session(out, "/", table)
        if "cd EMPTY\r\n\r\r\n/EMPTY> exit\r\n\r" not in out:
            failures.append("exit: no clean return to the menu")

        # The card as other FAT implementations see it afterwards.
        listing = subprocess.run(["mdir", "-b", "-i", img, "::/NEW"], env=ENV, capture_output=True, text=True).stdout
        if "::/NEW/BACK.TXT" not in listing:
            failures.append("mtools does not see NEW/BACK.TXT: %r" % listing)
        fsck = subprocess.run(["/usr/sbin/fsck.fat", "-n", img], capture_output=True, text=True)
        if fsck.returncode != 0:
            failures.append("fsck.fat: " + fsck.stdout + fsck.stderr)

        # No card in the slot: every command that touches it says so.
        board2 = os.path.join(work, "nocard")
        subprocess.run([SIM, "--board", board2, "--script", "/dev/null"], check=True, capture_output=True)
        table2 = [
            ("ls", "Command returned error code FR_NOT_READY\n", "/"),
            ("cat HELLO.TXT", "Command returned error code FR_NOT_READY\n", "/"),
            ("cd FULL", "cd: /FULL\nCommand returned error code FR_NOT_READY\n", "/"),
            ("pwd", "/\n", "/"),
        ]
        lines = enter_shell()
        for cmd, _, cwd in table2:
            lines += ["send %s" % quote(cmd + "\r"), "expect %s" % quote("\r\n%s> " % cwd)]
        out = run(SIM, board2, lines, work, ["--no-card"])
        failures += check_session(out, "/", table2)
    finally:
        if os.environ.get("KEEP"):
            print("work in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("shell ok")


main()
