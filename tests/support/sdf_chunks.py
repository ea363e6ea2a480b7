"""An independent reader of the tagged-chunk container for the checks by
Python: Python's struct module alone, every size checked."""
import struct

VALUE = {1: "<B", 2: "<i", 3: "<q", 4: "<f", 5: "<d"}


def parse(data, start, end):
    """The chunks between start and end as (tag, type, value) tuples; a
    group's value is the list of its children."""
    out = []
    pos = start
    while pos < end:
        assert end - pos >= 12, "partial chunk header at %d" % pos
        tag, kind, size = struct.unpack_from("<HHQ", data, pos)
        pos += 12
        assert pos + size <= end, "chunk %d at %d overruns its parent" % (tag, pos)
        body = data[pos:pos + size]
        if kind == 0:
            value = parse(data, pos, pos + size)
        elif kind in VALUE:
            assert size == struct.calcsize(VALUE[kind]), "value %d has size %d" % (tag, size)
            (value,) = struct.unpack(VALUE[kind], body)
        elif kind == 6:
            assert size >= 1 and body[-1] == 0 and 0 not in body[:-1], "text %d" % tag
            value = body[:-1].decode("utf-8")
        elif kind == 7:
            value = bytes(body)
        else:
            raise AssertionError("unknown type %d" % kind)
        out.append((tag, kind, value))
        pos += size
    return out
