"""Reading the trace that the test build of the page records: clock readings
("r", ms, poll, wakes, aim: the millisecond a sleep in one go aimed at,
or -1), texts ("t", length), copies to the window ("f", index) and
sound buffers ("s", frame, rate, samples), in the order they happened.

Import-only, standard library only.
"""
import struct

# Seconds each frame is held, by kind, for movies shorter than an ending
# stream's small section (frame 579).
FRAME_SECONDS = {"opening": 0.125, "ending": 0.125, "lms": 0.0625}


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def clock_seconds(ms, base):
    """The player's clock: milliseconds since its first reading, in seconds."""
    return float((ms - base) & 0xFFFFFFFF) * f32(0.001)


def wait_holds(ms, start_ms, base, seconds):
    """The player's wait condition: has the frame that started at start_ms been
    held long enough at ms?"""
    return clock_seconds(ms, base) - f32(clock_seconds(start_ms, base)) >= f32(seconds)


def first_holding_ms(start_ms, base, seconds):
    """The first millisecond at which the wait of the frame that started at
    start_ms holds."""
    ms = start_ms
    while not wait_holds(ms, start_ms, base, seconds):
        ms += 1
    return ms


def frames(trace):
    """Per copy to the window: the frame's start reading (the last reading
    before the copy), and the wait's readings after it (those before the
    next text). The first reading of all is the player's clock base."""
    readings = [event[1] for event in trace if event[0] == "r"]
    base = readings[0]
    out = []
    last_reading = None
    waiting = None
    for event in trace[1:]:
        kind = event[0]
        if kind == "r":
            if waiting is not None:
                waiting.append(event[1])
            last_reading = event[1]
        elif kind == "f":
            waiting = []
            out.append({"start": last_reading, "wait": waiting, "index": event[1]})
        elif kind == "t":
            waiting = None
    return base, out
