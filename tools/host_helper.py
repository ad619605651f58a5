"""Small host programs built from the firmware's own sources, for the tools.

A tool names its program, the sources and headers it is built from, and the
environment variable that may point at a built one. The program is taken
from that variable, else from the sim preset's build when it is newer than
its sources, else compiled here once into ~/.cache/corvanel (keyed by the
sources' contents).
"""
import hashlib
import json
import os
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class HelperError(Exception):
    """The program could not be found or built."""


def helper_path(name, sources, headers, env_var, flags=()):
    env = os.environ.get(env_var)
    if env:
        return env
    files = [os.path.join(ROOT, p) for p in sources + headers]
    newest = max(os.path.getmtime(p) for p in files)
    built = os.path.join(ROOT, "build", "sim", "tools", name)
    if os.access(built, os.X_OK) and os.path.getmtime(built) >= newest:
        return built
    digest = hashlib.sha256(b"".join(open(p, "rb").read() for p in files)).hexdigest()[:16]
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "corvanel")
    path = os.path.join(cache, "%s-%s" % (name, digest))
    if not os.access(path, os.X_OK):
        os.makedirs(cache, exist_ok=True)
        tmp = tempfile.mktemp(dir=cache)
        cmd = ["c++", "-std=gnu++17", "-O1", *flags, "-I", ROOT, "-o", tmp] + [os.path.join(ROOT, p) for p in sources]
        try:
            run = subprocess.run(cmd, capture_output=True, text=True)
        except FileNotFoundError:
            raise HelperError("no C++ compiler to build %s (tools/setup-debian.sh installs one)" % name)
        if run.returncode != 0:
            raise HelperError("building %s failed:\n%s" % (name, run.stderr))
        os.replace(tmp, path)
    return path


# The program that prints the firmware's configuration record layout and its
# record fields A to V (tools/settings_layout.cpp), read by corvanel-settings
# and corvanel-data.
LAYOUT_PROGRAM = ("corvanel-settings-layout",
                  ["tools/settings_layout.cpp", "base/settings.cpp", "base/sysdata.cpp", "base/record_fields.cpp"],
                  ["base/settings.h", "base/sysdata.h", "base/record_fields.h", "base/sample_timing.h", "base/stored_record.h",
                   "base/eeprom_map.h", "chip/tm4c123.h"],
                  "CORVANEL_SETTINGS_LAYOUT")


def run_layout(*args, data=None):
    """Standard output (bytes) of the layout program run with ARGS, DATA on its standard input."""
    run = subprocess.run([helper_path(*LAYOUT_PROGRAM), *args], input=data, capture_output=True)
    if run.returncode != 0:
        raise HelperError("%s failed: %s" % (LAYOUT_PROGRAM[0], run.stderr.decode("latin-1")))
    return run.stdout


def layout():
    """The layout program's table: the record's place and fields, the factory record, the record fields."""
    return json.loads(run_layout())
