"""Small host programs built from the firmware's own sources, for the tools.

A tool names its program, the sources and headers it is built from, and the
environment variable that may point at a built one. The program is taken
from that variable, else from the sim preset's build when it is newer than
its sources, else compiled here once into ~/.cache/corvanel (keyed by the
sources' contents).
"""
import hashlib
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
