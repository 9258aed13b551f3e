"""Chunk writers for Standard MIDI Files made byte by byte: the broken-file corpus and the
fuzzer's seed corpus are both written with them."""


def be32(value):
    return (value & 0xFFFFFFFF).to_bytes(4, "big")


def be16(value):
    return (value & 0xFFFF).to_bytes(2, "big")


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def header(fmt, tracks, division, length=6):
    return b"MThd" + be32(length) + be16(fmt) + be16(tracks) + be16(division)


def track(data, length=None):
    data = bytes(data)
    return b"MTrk" + be32(len(data) if length is None else length) + data
