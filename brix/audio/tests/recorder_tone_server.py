"""A sound server of a check's own whose only output is a null sink and
whose default capture source hears a steady sine, so that recordings under
Wine record something known and no other test's sound."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_sound_server import start_sound_server, stop_sound_server  # noqa: E402

TONE_HZ = 440
# The sine the server plays meters as 0.5 of full scale.
TONE_PEAK = 0.5


class Server:
    """Its only output is a null sink; the capture source is the monitor of
    a second null sink into which the server plays a sine."""

    def __init__(self, folder):
        self.process, self.server = start_sound_server(folder, "tone.pa", [
            "load-module module-null-sink sink_name=out", "set-default-sink out",
            "load-module module-null-sink sink_name=mic sink_properties=device.description=Microphone",
            "load-module module-sine sink=mic frequency=%d" % TONE_HZ, "set-default-source mic.monitor"])

    def stop(self):
        stop_sound_server(self.process)
