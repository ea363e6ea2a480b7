"""A small reader of the Blu-ray files the tool checks compare: BDAV
transport streams (192-byte source packets), clip information (.clpi) and
movie playlists (.mpls). Written from the formats' field layouts, apart
from the program's own writers; every length is checked against the bytes
there are, and a file that does not hold what it says raises ValueError."""


class Bytes:
    """Big-endian reads that refuse to pass the end."""

    def __init__(self, data, at=0, end=None):
        self.data = data
        self.at = at
        self.end = len(data) if end is None else end
        if self.end > len(data) or at > self.end:
            raise ValueError("range %d..%d outside %d bytes" % (at, self.end, len(data)))

    def take(self, n):
        if self.at + n > self.end:
            raise ValueError("read of %d bytes at %d passes %d" % (n, self.at, self.end))
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def u(self, n):
        return int.from_bytes(self.take(n), "big")


def pes_time(t):
    return ((t[0] >> 1) & 7) << 30 | t[1] << 22 | (t[2] >> 1) << 15 | t[3] << 7 | t[4] >> 1


def has_idr(payload):
    """True when an H.264 access unit holds an IDR slice (NAL type 5)."""
    at = 0
    while True:
        at = payload.find(b"\x00\x00\x01", at)
        if at < 0 or at + 3 >= len(payload):
            return False
        if payload[at + 3] & 0x1F == 5:
            return True
        at += 3


def walk_m2ts(data):
    """Every source packet: arrival times, PCRs, and per PID the PES packets
    as dicts (spn of the first packet, pts, dts or None, bytes)."""
    if len(data) % 192:
        raise ValueError("%d bytes are not whole 192-byte packets" % len(data))
    arrivals, pcrs, pids = [], [], {}
    open_pes = {}
    counters = {}
    continuity_errors = []
    for spn in range(len(data) // 192):
        p = data[spn * 192:(spn + 1) * 192]
        arrivals.append(int.from_bytes(p[:4], "big"))
        t = p[4:]
        if t[0] != 0x47:
            raise ValueError("packet %d has no sync byte" % spn)
        pid = (t[1] & 0x1F) << 8 | t[2]
        start = bool(t[1] & 0x40)
        control = (t[3] >> 4) & 3
        at = 4
        if control & 2:
            n = t[4]
            if n > 183:
                raise ValueError("packet %d: adaptation field of %d bytes" % (spn, n))
            if n and t[5] & 0x10:
                a = t[6:12]
                base = int.from_bytes(a[:4], "big") << 1 | a[4] >> 7
                pcrs.append((spn, base * 300 + ((a[4] & 1) << 8 | a[5])))
            at = 5 + n
        if not control & 1 or pid == 0x1FFF:
            continue
        cc = t[3] & 15
        if pid in counters and cc != (counters[pid] + 1) % 16:
            continuity_errors.append((spn, pid))
        counters[pid] = cc
        payload = t[at:]
        if start:
            open_pes[pid] = {"spn": spn, "bytes": bytearray(payload)}
            pids.setdefault(pid, []).append(open_pes[pid])
        elif pid in open_pes:
            open_pes[pid]["bytes"] += payload
    for pid, packets in pids.items():
        if pid < 0x1000:
            continue
        for pes in packets:
            b = pes["bytes"]
            if b[:3] != b"\x00\x00\x01" or len(b) < 9:
                raise ValueError("PID %#x: no PES at packet %d" % (pid, pes["spn"]))
            flags = b[7] >> 6
            pes["pts"] = pes_time(b[9:14]) if flags & 2 else None
            pes["dts"] = pes_time(b[14:19]) if flags == 3 else None
            pes["payload"] = bytes(b[9 + b[8]:])
    return {"packets": len(data) // 192, "arrivals": arrivals, "pcrs": pcrs, "pids": pids,
            "continuity_errors": continuity_errors}


def parse_clpi(data):
    r = Bytes(data)
    if r.take(8) != b"HDMV0100":
        raise ValueError("not a clip information file")
    seq_at, prog_at, cpi_at, mark_at = r.u(4), r.u(4), r.u(4), r.u(4)
    out = {}
    c = Bytes(data, 40)
    length = c.u(4)
    c = Bytes(data, 44, 44 + length)
    c.take(2)
    out["stream_type"], out["application_type"] = c.u(1), c.u(1)
    c.take(4)
    out["recording_rate"], out["source_packets"] = c.u(4), c.u(4)
    c.take(128)
    out["ts_type_info"] = c.take(c.u(2))

    s = Bytes(data, seq_at)
    s = Bytes(data, seq_at + 4, seq_at + 4 + s.u(4))
    s.take(1)
    out["atc_sequences"] = s.u(1)
    s.take(4)
    out["stc_sequences"] = s.u(1)
    s.take(1)
    out["pcr_pid"] = s.u(2)
    s.take(4)
    out["start"], out["end"] = s.u(4), s.u(4)

    p = Bytes(data, prog_at)
    p = Bytes(data, prog_at + 4, prog_at + 4 + p.u(4))
    p.take(1)
    if p.u(1) != 1:
        raise ValueError("program sequences")
    p.take(4)
    out["pmt_pid"] = p.u(2)
    count = p.u(1)
    p.take(1)
    out["streams"] = []
    for _ in range(count):
        pid = p.u(2)
        info = p.take(p.u(1))
        out["streams"].append((pid, info))

    e = Bytes(data, cpi_at)
    e = Bytes(data, cpi_at + 4, cpi_at + 4 + e.u(4))
    if e.u(2) & 0xF != 1:
        raise ValueError("CPI is no EP map")
    base = e.at
    e.take(1)
    entries = e.u(1)
    out["ep_pids"] = []
    for _ in range(entries):
        pid = e.u(2)
        v = e.u(6)
        stream_type, coarse_n, fine_n = (v >> 34) & 0xF, (v >> 18) & 0xFFFF, v & 0x3FFFF
        start = base + e.u(4)
        m = Bytes(data, start, e.end)
        fine_at = start + m.u(4)
        coarse = [(m.u(4), m.u(4)) for _ in range(coarse_n)]
        f = Bytes(data, fine_at, e.end)
        fine = [f.u(4) for _ in range(fine_n)]
        points = []
        for i, word in enumerate(fine):
            owners = [k for k, (head, _) in enumerate(coarse) if head >> 14 <= i]
            if not owners:
                raise ValueError("fine entry %d has no coarse entry" % i)
            head, spn = coarse[owners[-1]]
            pts = ((head & 0x3FFE) << 19) | (((word >> 17) & 0x7FF) << 9)
            points.append((pts, (spn & ~0x1FFFF) | (word & 0x1FFFF)))
        out["ep_pids"].append({"pid": pid, "type": stream_type, "coarse": len(coarse), "points": points})
    out["clip_mark_at"] = mark_at
    return out


def parse_mpls(data):
    r = Bytes(data)
    if r.take(4) != b"MPLS" or r.take(4) not in (b"0100", b"0200", b"0300"):
        raise ValueError("not a movie playlist")
    list_at, mark_at = r.u(4), r.u(4)
    a = Bytes(data, 40)
    a = Bytes(data, 44, 44 + a.u(4))
    a.take(1)
    out = {"playback_type": a.u(1), "items": [], "marks": []}
    p = Bytes(data, list_at)
    p = Bytes(data, list_at + 4, list_at + 4 + p.u(4))
    p.take(2)
    items, subpaths = p.u(2), p.u(2)
    out["subpaths"] = subpaths
    for _ in range(items):
        n = p.u(2)
        item = Bytes(data, p.at, p.at + n)
        p.take(n)
        clip = item.take(5).decode("ascii")
        codec = item.take(4)
        flags = item.u(2)
        item.take(1)
        in_time, out_time = item.u(4), item.u(4)
        item.take(12)
        stn = Bytes(data, item.at + 2, item.at + 2 + item.u(2))
        stn.take(2)
        video_n, audio_n = stn.u(1), stn.u(1)
        stn.take(10)
        streams = []
        for _ in range(video_n + audio_n):
            entry = stn.take(stn.u(1))
            attributes = stn.take(stn.u(1))
            streams.append((entry[0], int.from_bytes(entry[1:3], "big"), attributes))
        out["items"].append({"clip": clip, "codec": codec, "connection": flags & 0xF, "in": in_time,
                             "out": out_time, "streams": streams})
    m = Bytes(data, mark_at)
    m = Bytes(data, mark_at + 4, mark_at + 4 + m.u(4))
    for _ in range(m.u(2)):
        m.take(1)
        kind, item, time, pid, duration = m.u(1), m.u(2), m.u(4), m.u(2), m.u(4)
        out["marks"].append((kind, item, time, pid, duration))
    return out


def crc32_mpeg2(data):
    """The MPEG-2 systems CRC of a table section (polynomial 0x04C11DB7, no reflection)."""
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc
