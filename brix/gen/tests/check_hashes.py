#!/usr/bin/env python3
"""Compares SHA-1 and HMAC-SHA1 of the hash probe with `openssl dgst` over
messages of many lengths (block edges, and well past 4,032 bytes) and keys
shorter than, equal to and longer than a block."""
import os
import random
import subprocess
import sys

wine_run, probe, workdir = sys.argv[1:4]
folder = os.path.join(workdir, "hash_cases")
os.makedirs(folder, exist_ok=True)
rng = random.Random(1234)


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def write(name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def openssl(args, path):
    out = subprocess.run(["openssl", "dgst"] + args + ["-r", path], check=True,
                         capture_output=True, text=True).stdout
    return out.split()[0]


lengths = [0, 1, 55, 56, 63, 64, 65, 119, 120, 4031, 4032, 4033, 5000, 100000]
key_lengths = [0, 1, 20, 63, 64, 65, 80, 200]
probe_args, expected = [], []
for n in lengths:
    path = write("msg%d.bin" % n, bytes(rng.getrandbits(8) for _ in range(n)))
    probe_args += ["sha1", wine_path(path)]
    expected.append(("sha1 of %d bytes" % n, openssl(["-sha1"], path)))
for k in key_lengths:
    key = bytes(rng.getrandbits(8) for _ in range(k))
    key_path = write("key%d.bin" % k, key)
    for n in (0, 100, 4032, 5000, 20000):
        path = os.path.join(folder, "msg%d.bin" % n)
        if not os.path.exists(path):
            write("msg%d.bin" % n, bytes(rng.getrandbits(8) for _ in range(n)))
        if k == 0:
            # openssl refuses an empty hexkey; HMAC with an empty key equals
            # HMAC with a key of one zero byte (both pad to 64 zero bytes).
            args = ["-sha1", "-mac", "HMAC", "-macopt", "hexkey:00"]
        else:
            args = ["-sha1", "-mac", "HMAC", "-macopt", "hexkey:" + key.hex()]
        probe_args += ["hmac", wine_path(key_path), wine_path(path)]
        expected.append(("hmac key %d message %d" % (k, n), openssl(args, path)))

# A printable key through -hmac as well.
text_key = "Jefe"
key_path = write("textkey.bin", text_key.encode())
msg_path = os.path.join(folder, "msg5000.bin")
probe_args += ["hmac", wine_path(key_path), wine_path(msg_path)]
expected.append(("hmac -hmac Jefe message 5000", openssl(["-sha1", "-hmac", text_key], msg_path)))

out = subprocess.run([wine_run, probe] + probe_args, check=True, capture_output=True, text=True).stdout.split()
failures = 0
if len(out) != len(expected):
    print("probe gave %d lines, expected %d" % (len(out), len(expected)))
    sys.exit(1)
for (label, want), got in zip(expected, out):
    if want != got:
        failures += 1
        print("FAIL %s: probe %s, openssl %s" % (label, got, want))
print("%d hash cases checked against openssl, %d failed" % (len(expected), failures))
sys.exit(1 if failures else 0)
