"""A sound server of a check's own whose only output is a null sink and
whose default capture source hears a steady sine, so that recordings under
Wine record something known and no other test's sound."""
import os
import subprocess
import time

TONE_HZ = 440
# The sine the server plays meters as 0.5 of full scale.
TONE_PEAK = 0.5


class Server:
    """Its only output is a null sink; the capture source is the monitor of
    a second null sink into which the server plays a sine."""

    def __init__(self, folder):
        for sub in ("home", "runtime"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        os.chmod(os.path.join(folder, "runtime"), 0o700)
        socket = os.path.join(folder, "native")
        if os.path.exists(socket):
            os.remove(socket)
        config = os.path.join(folder, "tone.pa")
        with open(config, "w") as f:
            f.write("load-module module-null-sink sink_name=out\nset-default-sink out\n")
            f.write("load-module module-null-sink sink_name=mic sink_properties=device.description=Microphone\n")
            f.write("load-module module-sine sink=mic frequency=%d\n" % TONE_HZ)
            f.write("set-default-source mic.monitor\n")
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % socket)
        env = dict(os.environ, HOME=os.path.join(folder, "home"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
                   XDG_CONFIG_HOME=os.path.join(folder, "home"))
        self.process = subprocess.Popen(["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "--disable-shm=yes",
                                         "--log-target=file:" + os.path.join(folder, "log")],
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(socket):
                break
            time.sleep(0.05)
        else:
            raise SystemExit("could not start the sound server; see " + os.path.join(folder, "log"))
        self.server = "unix:" + socket

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
