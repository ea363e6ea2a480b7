"""Starts a sound server (pulseaudio) of a check's own in a folder of its
own, so that no other test's sound mixes in and the user's server is never
touched."""
import os
import subprocess
import time


def start_sound_server(folder, config_name, modules, also_wait_for=()):
    """Starts the server with the configuration lines `modules` (a native
    socket is added) and waits until its socket and the paths in
    `also_wait_for` exist. Answers the process and the address for
    PULSE_SERVER."""
    for sub in ("home", "runtime"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    os.chmod(os.path.join(folder, "runtime"), 0o700)
    socket = os.path.join(folder, "native")
    if os.path.exists(socket):
        os.remove(socket)
    config = os.path.join(folder, config_name)
    with open(config, "w") as f:
        for line in modules:
            f.write(line + "\n")
        f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % socket)
    env = dict(os.environ, HOME=os.path.join(folder, "home"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
               XDG_CONFIG_HOME=os.path.join(folder, "home"))
    log = os.path.join(folder, "log")
    process = subprocess.Popen(["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                                "--use-pid-file=no", "--disable-shm=yes", "--log-target=file:" + log],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(100):
        if all(os.path.exists(p) for p in (socket, *also_wait_for)):
            break
        time.sleep(0.05)
    else:
        process.terminate()
        process.wait(timeout=10)
        raise SystemExit("could not start the sound server; see " + log)
    return process, "unix:" + socket


def stop_sound_server(process):
    process.terminate()
    process.wait(timeout=10)
