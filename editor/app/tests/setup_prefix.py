"""What the setup checks share: a fresh Wine prefix of the check's own (with
its own home folder and a persistent server), Windows programs run in it
with their output through a file, `wine reg query` read back, the logs of
the program in it, and the installer's data file with its thirteen files."""
import hashlib
import os
import shutil
import struct
import subprocess
import tempfile


class SetupPrefix:
    """The build's Wine environment (tools/wine-env.sh) with a prefix and home
    of this run's own under work/<pid>."""

    def __init__(self, work, extra_path=None):
        self.work = os.path.join(work, str(os.getpid()))
        shutil.rmtree(self.work, ignore_errors=True)
        self.prefix = os.path.join(self.work, "prefix")
        os.makedirs(os.path.join(self.work, "home"))
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        env.update(WINEPREFIX=self.prefix, WINEARCH="win64", HOME=os.path.join(self.work, "home"),
                   WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winealsa.drv=d")
        if extra_path:
            env["PATH"] = extra_path + os.pathsep + env["PATH"]
        env.pop("LQUIET", None)
        self.env = env
        self.drive = os.path.join(self.prefix, "drive_c")
        self.persistent = None

    def boot(self):
        """Makes the prefix and keeps its server up between steps; true when
        the prefix is there."""
        r = self.wine("wineboot", "-i", timeout=300)
        if r.returncode == 0 and os.path.isdir(self.drive):
            self.persistent = subprocess.Popen(["wineserver", "-p"], env=self.env)
            return True
        return False

    def end(self, keep=False):
        """Ends every program of the prefix and its server; removes the run's
        folder unless kept (a failed run keeps it to be looked at)."""
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.persistent:
            self.persistent.wait(timeout=60)
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)

    def wine(self, *args, quiet=False, timeout=180):
        """Runs a Windows program; its output goes through a file, never a
        pipe: the Wine services a first run starts inherit the handles and
        would hold a pipe open long after the program ended."""
        e = dict(self.env, LQUIET="1") if quiet else self.env
        with tempfile.TemporaryFile() as out:
            r = subprocess.run(["wine", *args], env=e, stdout=out, stderr=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            r.stdout = out.read().decode("utf-8", "replace")
        return r

    def start(self, *args, **variables):
        """Starts a Windows program without waiting for it, with the
        environment variables given added."""
        return subprocess.Popen(["wine", *args], env=dict(self.env, **variables), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def reg(self, key, value=None):
        """The value's text, or None when the key or value is missing; the
        key's whole listing when no value is named."""
        r = self.wine("reg", "query", key, *(["/v", value] if value else []))
        if r.returncode != 0:
            return None
        if value is None:
            return r.stdout.replace("\r", "")
        for line in r.stdout.replace("\r", "").splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[0] == value:
                return parts[2] if len(parts) > 2 else ""
        return None

    def default(self, key):
        """The key's default value, or None when the key is missing or has
        none."""
        r = self.wine("reg", "query", key, "/ve")
        for line in r.stdout.replace("\r", "").splitlines() if r.returncode == 0 else []:
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[0] == "(Default)":
                return parts[2] if len(parts) > 2 else ""
        return None

    def user_folder(self):
        users = [u for u in os.listdir(os.path.join(self.drive, "users")) if u not in ("Public",)]
        return os.path.join(self.drive, "users", users[0])

    def log_lines(self):
        logs = os.path.join(self.user_folder(), "AppData", "Roaming", "Qorvel Software", "Kestrova", "Logs")
        lines = []
        if os.path.isdir(logs):
            for name in sorted(os.listdir(logs)):
                with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
                    lines += f.read().splitlines()
        return lines


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


NAMES = ["shellmenu.dll", "shellmenua.msix", "shellmenub.msix", "index.bdmv", "MovieObject.bdmv", "print.css",
         "s.css", "ajax.js", "table.js", "upsort.gif", "downsort.gif", "darkblue.gif", "greybg.gif"]
# An empty entry (the second package) writes no file.
CONTENTS = [b"" if i == 2 else bytes((i * 7 + b * 13) & 0xFF for b in range(3000 + 611 * i))
            for i in range(len(NAMES))]


def data_file(path, checksum_delta=0):
    """The installer's data file: the contents, their sizes and the sum of
    their bytes (off by checksum_delta for a damaged one)."""
    body = b"".join(CONTENTS)
    tail = b"".join(struct.pack("<I", len(c)) for c in CONTENTS)
    with open(path, "wb") as f:
        f.write(body + tail + struct.pack("<I", (sum(body) + checksum_delta) & 0xFFFFFFFF))
