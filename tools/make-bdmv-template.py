#!/usr/bin/env python3
"""Writes the Blu-ray disc template that is installed with the program: the
folder "bdmv" holding "index.bdmv" and "MovieObject.bdmv". The Blu-ray job
copies it into every disc it authors (brix/media/LBluRayPlaylist.cpp).

The disc is one HDMV title: first playback, the top menu and title 1 all run
movie object 0, whose one command plays playlist 00000 (every title of the
disc, one PlayItem each, with the chapters as marks).

Usage: make-bdmv-template.py FOLDER"""
import os
import struct
import sys

HDMV_OBJECT = 1 << 6       # object_type 1 (HDMV) in the top two bits
PLAY_PLAYLIST_0 = bytes.fromhex("228000000000000000000000")  # Play PL 0: branch, play, immediate operand


def hdmv_object(movie_object):
    """An index entry: object type (and for a title the access type), then
    the HDMV playback type (0 movie) and the movie object it runs."""
    return struct.pack(">I", HDMV_OBJECT << 24) + struct.pack(">HHI", 0, movie_object, 0)


def index_bdmv():
    # AppInfoBDMV: no 3-D content, video format and rate left to the
    # streams, 32 bytes of provider data.
    app_info = struct.pack(">I", 34) + bytes([0x00, 0x00]) + b"Kestrova".ljust(32, b"\0")
    titles = [hdmv_object(0)]
    body = hdmv_object(0) + hdmv_object(0) + struct.pack(">H", len(titles)) + b"".join(titles)
    indexes = struct.pack(">I", len(body)) + body
    indexes_start = 40 + len(app_info)
    header = b"INDX0200" + struct.pack(">II", indexes_start, 0) + bytes(24)
    return header + app_info + indexes


def movie_object_bdmv():
    commands = [PLAY_PLAYLIST_0]
    # Resume intention set (the menu key returns to the title), menu call
    # and title search allowed; then the commands.
    movie = struct.pack(">HH", 0x8000, len(commands)) + b"".join(commands)
    body = struct.pack(">IH", 0, 1) + movie
    objects = struct.pack(">I", len(body)) + body
    header = b"MOBJ0200" + struct.pack(">I", 0) + bytes(28)
    return header + objects


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in (("index.bdmv", index_bdmv()), ("MovieObject.bdmv", movie_object_bdmv())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
