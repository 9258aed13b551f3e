#!/usr/bin/env python3
"""Writes the corpus of broken song files: one folder per defect, and expected.txt, which says
what the program must do with each file.

Run once after changing a case; the generated files are committed:
    python3 tests/corpus/make_corpus.py

Outcomes in expected.txt (one line per file, path and outcome separated by a tab):
    refused: TEXT         the open check refuses the file with the "Error" box TEXT
    posts: MESSAGES       accepted; Play posts exactly these user messages, in order, and the run
                          ends by itself
    posts-long: MESSAGES  accepted; the song is too long to play out (a wait of days), so it is
                          stopped after a moment; the messages are those up to and with the Stop
"""
import os
import random
import shutil

from smf_chunks import be16, be32, header, track, varlen  # noqa: F401 (used below)

HERE = os.path.dirname(os.path.abspath(__file__))

BAD_HEADER = "refused: Bad File format - missing or invalid header"
NO_TRACKS = "refused: Strange File format - no tracks!"
PLAYS = "posts: STARTED ENDED"
BAD_TRACK = "posts: BAD_TRACK_HEADER ENDED"
BAD_SONG_HEADER = "posts: BAD_SONG_HEADER ENDED"  # accepted at open; Play finds the header unusable

# The stress test tags queue entries with key pressure on channel 16; no file may hold it.
TAG_STATUS = 0xAF


# --- one tiny helper per layer: numbers and chunks come from smf_chunks, files here ---------

def song(fmt, tracks, division, *track_data):
    return header(fmt, tracks, division) + b"".join(track(t) for t in track_data)


# A short, well-formed track: a note on and off, then end of track.
NOTE = bytes([0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00])

CASES = {}


def case(folder, name, data, outcome):
    CASES[f"{folder}/{name}.mid"] = (bytes(data), outcome)


# --- the defects ---------------------------------------------------------------------------

def bad_chunk_sizes():
    f = "bad-chunk-size"
    # The header announces more bytes than the file holds: skipping them runs into the end.
    case(f, "header-length-ffffffff", header(1, 1, 96, 0xFFFFFFFF) + track(NOTE), BAD_HEADER)
    case(f, "header-length-past-end", header(1, 1, 96, 200) + track(NOTE), BAD_HEADER)
    # A track longer than the file is cut to what is there and played.
    case(f, "track-length-ffffffff", header(0, 1, 96) + track(NOTE, 0xFFFFFFFF), PLAYS)
    case(f, "track-length-7fffffff", header(0, 1, 96) + track(NOTE, 0x7FFFFFFF), PLAYS)
    # A track shorter than its events: the note off lands outside it; the next chunk header is
    # then read from the middle of the first track's events.
    case(f, "track-length-short", header(0, 1, 96) + track(NOTE, 4), PLAYS)
    case(f, "track-length-short-two-tracks",
         header(1, 2, 96) + track(NOTE, 4) + track(NOTE), BAD_TRACK)


def truncated_tracks():
    f = "truncated-track"
    whole = song(0, 1, 96, NOTE)
    case(f, "cut-inside-header", whole[:11], BAD_HEADER)
    case(f, "cut-after-header", whole[:14], BAD_TRACK)
    case(f, "cut-inside-chunk-tag", whole[:17], BAD_TRACK)
    case(f, "cut-inside-chunk-length", whole[:20], BAD_TRACK)
    case(f, "cut-inside-first-event", whole[:24], PLAYS)
    case(f, "cut-inside-second-delta", header(0, 1, 96) + track(
        [0x00, 0x90, 0x3C, 0x40, 0x83], 12), PLAYS)
    case(f, "second-track-missing", song(1, 2, 96, NOTE), BAD_TRACK)
    case(f, "ninth-track-missing", song(1, 9, 96, *[NOTE] * 8), BAD_TRACK)


def runaway_varlens():
    f = "runaway-varlen"
    # A delta whose continuation bits never end: the track ends inside it.
    case(f, "delta-never-ends", header(0, 1, 96) + track([0x80] * 64), PLAYS)
    case(f, "delta-never-ends-after-note", header(0, 1, 96) + track(
        [0x00, 0x90, 0x3C, 0x40] + [0xFF] * 64), PLAYS)
    # More than 32 bits: the high bits are lost, leaving a wait of 2^32 - 1 ticks (months).
    case(f, "delta-of-six-bytes", header(0, 1, 96) + track(
        [0x00, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00]),
        "posts-long: STARTED ENDED")
    # The largest delta the format allows, 0x0FFFFFFF ticks: days of silence.
    case(f, "delta-0fffffff", header(0, 1, 96) + track(
        [0x00, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00]),
        "posts-long: STARTED ENDED")
    # Lengths that never end.
    case(f, "meta-length-never-ends", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x01] + [0x80] * 64), PLAYS)
    case(f, "sysex-length-never-ends", header(0, 1, 96) + track(
        [0x00, 0xF0] + [0x81] * 64), PLAYS)


def meta_lengths():
    f = "meta-length-past-end"
    case(f, "text-length-huge", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 0x41, 0x42]), PLAYS)
    case(f, "tempo-cut-short", header(0, 1, 96) + track([0x00, 0xFF, 0x51, 0x03, 0x07]), PLAYS)
    case(f, "tempo-one-byte", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x51, 0x01, 0x07] + list(NOTE)), PLAYS)
    case(f, "tempo-zero", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00] + list(NOTE)), PLAYS)
    case(f, "tempo-one-microsecond", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01] + list(NOTE)), PLAYS)
    case(f, "tempo-slowest", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF] + list(NOTE)), PLAYS)
    case(f, "time-signature-empty", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x58, 0x00] + list(NOTE)), PLAYS)
    case(f, "end-of-track-length-huge", header(0, 1, 96) + track(
        list(NOTE[:8]) + [0x00, 0xFF, 0x2F, 0x8F, 0xFF, 0xFF, 0x7F]), PLAYS)


def sysex_lengths():
    f = "sysex-length-past-end"
    case(f, "sysex-length-huge", header(0, 1, 96) + track(
        [0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x7E, 0x7F, 0xF7]), PLAYS)
    case(f, "escape-length-huge", header(0, 1, 96) + track(
        [0x00, 0xF7, 0x8F, 0xFF, 0xFF, 0x7F, 0xF0, 0x7E, 0xF7]), PLAYS)
    # Packets that never close the message.
    packets = [0x00, 0xF0, 0x03, 0x7E, 0x7F, 0x09]
    for _ in range(50):
        packets += [0x00, 0xF7, 0x02, 0x01, 0x02]
    case(f, "sysex-never-terminated", header(0, 1, 96) + track(packets + list(NOTE)), PLAYS)
    # A whole message at the queue's limit and one past it.
    for name, size in (("sysex-of-65535-bytes", 65535), ("sysex-of-70000-bytes", 70000)):
        body = [0x7D] * (size - 2) + [0xF7]
        case(f, name, header(0, 1, 96) + track(
            [0x00, 0xF0] + list(varlen(len(body))) + body + list(NOTE)), PLAYS)


def divisions():
    f = "division"
    for name, division, outcome in (
            ("division-0", 0x0000, BAD_SONG_HEADER),
            ("division-1", 0x0001, PLAYS),
            ("division-7fff", 0x7FFF, PLAYS),
            ("division-8000", 0x8000, BAD_SONG_HEADER),   # time code with no frame rate, no ticks
            ("division-8001", 0x8001, PLAYS),       # 128 frames a second, 1 tick a frame
            ("division-e700", 0xE700, BAD_SONG_HEADER),   # 25 frames a second, 0 ticks a frame
            ("division-e728", 0xE728, PLAYS),       # 25 frames a second, 40 ticks a frame
            ("division-ffff", 0xFFFF, PLAYS)):      # 1 frame a second, 255 ticks a frame
        case(f, name, song(0, 1, division, NOTE), outcome)


def many_tracks():
    f = "many-tracks"
    case(f, "format-1-300-tracks", song(1, 300, 96, *[NOTE] * 300),
         "posts: STARTED ENDED")
    case(f, "format-1-300-announced-3-present", song(1, 300, 96, *[NOTE] * 3),
         "posts: BAD_TRACK_HEADER ENDED")
    case(f, "format-0-300-tracks", song(0, 300, 96, *[NOTE] * 300),
         "posts: TRACK_COUNT_INVALID STARTED ENDED")
    case(f, "format-2-300-tracks", song(2, 300, 96, *[NOTE] * 300),
         "posts: STARTED ENDED")
    case(f, "format-1-65535-announced", song(1, 65535, 96, NOTE, NOTE),
         "posts: BAD_TRACK_HEADER ENDED")
    case(f, "format-65535-3-tracks", song(0xFFFF, 3, 96, NOTE, NOTE, NOTE), PLAYS)


def data_above_7f():
    f = "data-above-7f"
    case(f, "note-velocity-ff", header(0, 1, 96) + track(
        [0x00, 0x90, 0x3C, 0xFF, 0x00, 0x90, 0x3E, 0x40, 0x60, 0x80, 0x3E, 0x00]), PLAYS)
    case(f, "note-key-80", header(0, 1, 96) + track(
        [0x00, 0x90, 0x80, 0x40, 0x60, 0x80, 0x3C, 0x00]), PLAYS)
    case(f, "program-data-c0", header(0, 1, 96) + track([0x00, 0xC0, 0xC0] + list(NOTE)), PLAYS)
    case(f, "pitch-bend-data-ff", header(0, 1, 96) + track(
        [0x00, 0xE0, 0xFF, 0xFF] + list(NOTE)), PLAYS)
    case(f, "controller-value-90", header(0, 1, 96) + track(
        [0x00, 0xB0, 0x07, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00]), PLAYS)
    case(f, "sustain-data-ff-then-note", header(0, 1, 96) + track(
        [0x00, 0xB0, 0x40, 0xFF] + list(NOTE)), PLAYS)


def zero_length_tracks():
    f = "zero-length-track"
    case(f, "only-track-empty", header(0, 1, 96) + track(b""), BAD_TRACK)
    case(f, "second-track-empty", header(1, 2, 96) + track(NOTE) + track(b""), BAD_TRACK)
    case(f, "empty-track-length-says-4", header(0, 1, 96) + track(b"", 4), BAD_TRACK)
    case(f, "track-of-one-delta", header(0, 1, 96) + track([0x00]), PLAYS)


def short_headers():
    f = "short-header"
    for length in (0, 1, 5):
        case(f, f"header-length-{length}", header(0, 1, 96, length) + track(NOTE), BAD_HEADER)


def no_mthd():
    f = "no-mthd"
    case(f, "empty-file", b"", BAD_HEADER)
    case(f, "lower-case-tag", b"mthd" + song(0, 1, 96, NOTE)[4:], BAD_HEADER)
    case(f, "track-first", track(NOTE) + header(0, 1, 96), BAD_HEADER)
    case(f, "riff-wrapped", b"RIFF" + be32(40)[::-1] + b"RMIDdata" + song(0, 1, 96, NOTE),
         BAD_HEADER)
    case(f, "tag-only", b"MThd", BAD_HEADER)
    case(f, "text-file", b"This is not a song.\n" * 4, BAD_HEADER)
    rng = random.Random(401)
    garbage = bytes(b for b in (rng.randrange(256) for _ in range(600)) if b != TAG_STATUS)
    case(f, "random-bytes", garbage, BAD_HEADER)


def no_tracks():
    f = "no-tracks"
    case(f, "format-0-no-tracks", header(0, 0, 96), NO_TRACKS)
    case(f, "format-1-no-tracks-with-track", header(1, 0, 96) + track(NOTE), NO_TRACKS)


def unexpected_bytes():
    f = "unexpected-bytes"
    case(f, "running-status-first", header(0, 1, 96) + track(
        [0x00, 0x3C, 0x40] + list(NOTE)), PLAYS)
    case(f, "system-bytes-in-track", header(0, 1, 96) + track(
        [0x00, 0xF2, 0x01, 0x02, 0x00, 0xF1, 0x00, 0xFE, 0x00, 0xF8, 0x00, 0xF4] + list(NOTE)),
        PLAYS)
    case(f, "data-after-meta", header(0, 1, 96) + track(
        [0x00, 0xFF, 0x01, 0x01, 0x41, 0x3C, 0x40] + list(NOTE)), PLAYS)
    case(f, "other-chunk-between-tracks",
         header(1, 2, 96) + track(NOTE) + b"XFIH" + be32(4) + b"abcd" + track(NOTE), BAD_TRACK)
    case(f, "other-chunk-before-first-track",
         header(0, 1, 96) + b"XFIH" + be32(4) + b"abcd" + track(NOTE), BAD_TRACK)


def write():
    for folder in os.listdir(HERE):
        path = os.path.join(HERE, folder)
        if os.path.isdir(path):
            shutil.rmtree(path)
    for generate in (bad_chunk_sizes, truncated_tracks, runaway_varlens, meta_lengths,
                     sysex_lengths, divisions, many_tracks, data_above_7f, zero_length_tracks,
                     short_headers, no_mthd, no_tracks, unexpected_bytes):
        generate()
    lines = []
    for name in sorted(CASES):
        data, outcome = CASES[name]
        os.makedirs(os.path.join(HERE, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
        lines.append(f"{name}\t{outcome}\n")
    with open(os.path.join(HERE, "expected.txt"), "w") as out:
        out.writelines(lines)
    print(f"{len(CASES)} files")


if __name__ == "__main__":
    write()
