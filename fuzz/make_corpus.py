#!/usr/bin/env python3
"""Writes the seed corpus of the song fuzzer: small song files, each showing one feature or one
defect of the format. Run it again after changing it; the files are checked in."""
import os
import struct  # chunk lengths that lie, below
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "corpus"))
from smf_chunks import header, track, varlen  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "song")


def events(*pairs):
    return b"".join(varlen(delta) + bytes(event) for delta, event in pairs)


EOT = (0, [0xFF, 0x2F, 0x00])
TEMPO_120 = (0, [0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20])

SEEDS = {
    "format0_notes": header(0, 1, 96) + track(events(
        TEMPO_120, (0, [0x90, 0x3C, 0x64]), (96, [0x80, 0x3C, 0x40]), EOT)),
    "format1_two_tracks": header(1, 2, 96)
        + track(events(TEMPO_120, (0, [0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08]), EOT))
        + track(events((0, [0x90, 0x3C, 0x64]), (48, [0x91, 0x40, 0x64]), (48, [0x80, 0x3C, 0]),
                       (0, [0x81, 0x40, 0]), EOT)),
    "running_status": header(0, 1, 120) + track(events(
        (0, [0x90, 0x3C, 0x64]), (10, [0x3E, 0x64]), (10, [0x3C, 0x00]), (0, [0x3E, 0x00]),
        (0, [0xC5, 0x10]), (5, [0x11]), EOT)),
    "all_channel_messages": header(0, 1, 96) + track(events(
        (0, [0xA1, 0x40, 0x20]), (0, [0xB2, 0x07, 0x64]), (0, [0xC3, 0x05]), (0, [0xD4, 0x30]),
        (0, [0xE5, 0x00, 0x40]), (0, [0x86, 0x40, 0x7F]), EOT)),
    "sysex_complete_and_packets": header(0, 1, 96) + track(events(
        (0, [0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7]), (0, [0xF0, 0x03, 0x43, 0x12, 0x00]),
        (10, [0xF7, 0x02, 0x07, 0xF7]), (0, [0xF7, 0x03, 0xF0, 0x01, 0xF7]), EOT)),
    "meta_texts": header(1, 1, 480) + track(events(
        (0, [0xFF, 0x03, 0x04, 0x53, 0x6F, 0x6E, 0x67]), (0, [0xFF, 0x59, 0x02, 0x00, 0x00]),
        (0, [0xFF, 0x7F, 0x01, 0x00]), EOT)),
    "division480_tempo_changes": header(1, 2, 480)
        + track(events(TEMPO_120, (1920, [0xFF, 0x51, 0x03, 0x09, 0xF3, 0x8E]),
                       (1920, [0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B]), EOT))
        + track(b"".join(varlen(113) + bytes([0x90, 0x40 + i % 12, 0x64]) + varlen(7)
                         + bytes([0x80, 0x40 + i % 12, 0]) for i in range(24)) + events(EOT)),
    "smpte_25fps": header(0, 1, 0xE728) + track(events(
        TEMPO_120, (0, [0x90, 0x3C, 0x64]), (1000, [0x80, 0x3C, 0]), EOT)),
    "format2_three_tracks": header(2, 3, 192)
        + track(events((0, [0x90, 0x3C, 0x64]), (192, [0x80, 0x3C, 0]), EOT)) * 3,
    "long_header": header(1, 1, 96, length=10) + b"\x01\x02\x03\x04"
        + track(events((0, [0x90, 0x3C, 0x64]), EOT)),
    "truncated_track": header(0, 1, 96) + b"MTrk" + struct.pack(">I", 100)
        + events((0, [0x90, 0x3C, 0x64]), (10, [0x90, 0x3E])),
    "huge_track_length": header(0, 1, 96) + b"MTrk" + struct.pack(">I", 0xFFFFFFFF)
        + events((0, [0x90, 0x3C, 0x64])),
    "other_chunk_between": header(1, 2, 96) + track(events(EOT)) + b"XFIH" + struct.pack(">I", 2)
        + b"\x00\x00" + track(events(EOT)),
    "unexpected_bytes": header(0, 1, 96) + track(events(
        (0, [0x3C]), (0, [0xF2]), (0, [0xFF, 0x2F, 0x00]), (0, [0x3C, 0x00]),
        (0, [0x90, 0x3C, 0xC0]), EOT)),
    "short_tempo_and_zero": header(0, 1, 96) + track(events(
        (0, [0xFF, 0x51, 0x02, 0x07, 0xA1]), (0, [0xFF, 0x51, 0x03, 0, 0, 0]),
        (0, [0xFF, 0x58, 0x01, 0x04]), (0, [0x90, 0x3C, 0x64]), EOT)),
    "long_deltas": header(0, 1, 48) + track(events(
        (0x0FFFFFFF, [0x90, 0x3C, 0x64]), (0x0FFFFFFF, [0x80, 0x3C, 0]), EOT)),
    "too_many_tracks": header(1, 17, 96) + track(events((0, [0x90, 0x3C, 0x64]), EOT)) * 17,
}


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name + ".mid"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
