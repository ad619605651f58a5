"""Flashing and EEPROM read-back commands, as far as they go without a board."""
import os
import shlex
import struct
import subprocess

import pytest

from conftest import HERE, ROOT, run_sim

FLASH = os.path.join(ROOT, "tools", "corvanel-flash")


def dry_run(*args, env=None):
    run = subprocess.run([FLASH, "--dry-run", *args], capture_output=True, text=True,
                         env=dict(os.environ, **(env or {})))
    assert run.returncode == 0, run.stderr
    return shlex.split(run.stdout)


@pytest.mark.parametrize("args, env, expected", [
    (["write", "IMAGE"], {}, ["openocd", "-f", "board/ti_ek-tm4c123gxl.cfg",
                              "-c", "program {IMAGE} 0x00000000 verify reset exit"]),
    (["write", "IMAGE"], {"OPENOCD_CONFIG": "probe.cfg"}, ["openocd", "-f", "probe.cfg",
                                                            "-c", "program {IMAGE} 0x00000000 verify reset exit"]),
    (["--probe", "lm4flash", "write", "IMAGE"], {}, ["lm4flash", "-v", "IMAGE"]),
    (["read-eeprom", "OUT"], {}, ["openocd", "-f", "board/ti_ek-tm4c123gxl.cfg",
                                  "-f", os.path.join(ROOT, "tools", "openocd-eeprom.tcl"), "-c", "init",
                                  "-c", "corvanel_read_eeprom {OUT}", "-c", "reset run", "-c", "shutdown"]),
])
def test_dry_run_prints_the_probe_commands(tmp_path, args, env, expected):
    image = tmp_path / "corvanel.bin"
    image.write_bytes(b"\0" * 16)
    args = [str(image) if a == "IMAGE" else str(tmp_path / "e.bin") if a == "OUT" else a for a in args]
    expected = [e.replace("IMAGE", str(image)).replace("OUT", str(tmp_path / "e.bin")) for e in expected]
    assert dry_run(*args, env=env) == expected


def test_missing_image_is_refused(tmp_path):
    run = subprocess.run([FLASH, "--dry-run", "write", str(tmp_path / "none.bin")], capture_output=True, text=True)
    assert run.returncode == 1 and "no image" in run.stderr


def test_eeprom_read_procedure_copies_every_word(sim, tmp_path):
    """The OpenOCD procedure, run by OpenOCD's own Tcl on a mock of the chip
    holding a simulated board's EEPROM, yields that EEPROM word for word."""
    board = tmp_path / "board"
    run_sim(sim, board, "/dev/null")
    image = (board / "eeprom.bin").read_bytes()
    words = tmp_path / "words.txt"
    words.write_text("".join("0x%08x\n" % w for w in struct.unpack("<512I", image)))
    out = tmp_path / "dump.txt"
    run = subprocess.run(["openocd", "-f", os.path.join(HERE, "openocd_chip_mock.tcl"),
                          "-f", os.path.join(ROOT, "tools", "openocd-eeprom.tcl"),
                          "-c", "corvanel_read_eeprom %s" % out, "-c", "shutdown"],
                         env=dict(os.environ, MOCK_EEPROM_WORDS=str(words)), capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    assert out.read_text() == words.read_text()


def test_help_and_unknown_probe():
    run = subprocess.run([FLASH, "--help"], capture_output=True, text=True)
    assert run.returncode == 0 and run.stdout.startswith("usage: corvanel-flash") and run.stderr == ""
    run = subprocess.run([FLASH, "--dry-run", "--probe", "jlink", "write", FLASH], capture_output=True, text=True)
    assert run.returncode == 2 and "unknown probe tool 'jlink' (openocd or lm4flash)" in run.stderr


def test_unknown_probe_refused_when_configuring(tmp_path):
    run = subprocess.run(["cmake", "--preset", "arm", "-B", str(tmp_path / "arm"), "-DCORVANEL_PROBE=jlink"],
                         cwd=ROOT, capture_output=True, text=True, timeout=300)
    assert run.returncode != 0
    assert "CORVANEL_PROBE is 'jlink': the probe tools known are openocd and lm4flash" in run.stderr
