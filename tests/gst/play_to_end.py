"""Plays one URI through playbin with fake sinks, as an application would:
waits on the bus for the end or an error, then shuts the pipeline down.

    play_to_end.py URI

Prints each error as "ERROR: from element PATH: TEXT" and exits 0 at the
end, 1 after an error, 3 when neither came in time. Used instead of
gst-launch-1.0 for damaged movies: gst-launch itself now and then waits
forever when an error comes before the pipeline has prerolled, whatever
the plugin (seen with an empty file and no plugin of ours at all).
"""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)
pipeline = Gst.ElementFactory.make("playbin")
pipeline.set_property("uri", sys.argv[1])
pipeline.set_property("video-sink", Gst.ElementFactory.make("fakesink"))
pipeline.set_property("audio-sink", Gst.ElementFactory.make("fakesink"))
pipeline.set_state(Gst.State.PLAYING)
bus = pipeline.get_bus()
ends = Gst.MessageType.ERROR | Gst.MessageType.EOS
message = bus.timed_pop_filtered(120 * Gst.SECOND, ends)
code = 3
while message is not None:
    if message.type == Gst.MessageType.EOS:
        code = 0 if code == 3 else code
        break
    error, _ = message.parse_error()
    print(f"ERROR: from element {message.src.get_path_string()}: {error.message}", flush=True)
    code = 1
    # Any further error the same fault raised is already queued.
    message = bus.pop_filtered(ends)
pipeline.set_state(Gst.State.NULL)
sys.exit(code)
