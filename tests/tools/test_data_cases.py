"""corvanel-data on a small data file of its own (data/five_records.txt: a
sample every 600 s from 00:00, then one at 00:35, off the schedule, and one
at 00:50:01): the summary's samples missing against the schedule and the
record off it; and the file read off a whole card as a reader gives it,
its FAT volume in a partition."""
import os
import subprocess

from conftest import HERE, csv_rows, run_tool

DATA = os.path.join(HERE, "data", "five_records.txt")
TOOLS_PATH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"  # dosfstools


def test_schedule_gaps_and_a_record_off_it():
    out = run_tool("corvanel-data", "summary", DATA).stdout
    lines = [l.strip() for l in out.splitlines()]
    assert "gaps          1 within deployments (listed below)" in lines, out
    assert "records       5" in lines, out
    # 00:30 and 00:40 have no record; the one at 00:35 is taken off the schedule.
    assert "2 sample(s) missing before line 30 (#4, 2026-05-01T00:50:01Z)" in lines, out
    assert "line 29 (#3, 2026-05-01T00:35:00Z) is off the schedule" in lines, out
    assert "out of range  none" in lines, out


def test_data_file_on_a_partitioned_card(tmp_path):
    # A partition table whose first entry is a FAT16 partition (LBA) at sector 2048.
    card = tmp_path / "card.img"
    sectors = 2048 + 32768
    mbr = bytearray(512)
    mbr[446 + 4] = 0x0E
    mbr[446 + 8:446 + 12] = (2048).to_bytes(4, "little")
    mbr[446 + 12:446 + 16] = (32768).to_bytes(4, "little")
    mbr[510:512] = b"\x55\xaa"
    with open(card, "wb") as f:
        f.write(mbr)
        f.truncate(sectors * 512)
    env = dict(os.environ, PATH=TOOLS_PATH, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mkfs.fat", "-F", "16", "--offset=2048", str(card), "16384"], check=True, env=env,
                   capture_output=True)
    # Another file with the same records first: the card's bytes read as one
    # file would hold them twice.
    for name in ("OLD.TXT", "DATA.TXT"):
        subprocess.run(["mcopy", "-i", "%s@@%d" % (card, 2048 * 512), DATA, "::" + name], check=True, env=env)
    out = run_tool("corvanel-data", "csv", card)
    direct = csv_rows(run_tool("corvanel-data", "csv", DATA).stdout)
    assert len(direct) == 5 and csv_rows(out.stdout) == direct and out.stderr == "", out.stderr
