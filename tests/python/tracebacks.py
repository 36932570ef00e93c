"""Reading the traceback entries that the module adds for its own source file."""

import traceback

BINDING_SOURCE = "modify_subs.cpp"


def binding_entries(error):
    """(function, line) of the traceback entries that name the binding source, outermost first.

    They must follow one another: the caller's frames come before them, and only the frames of
    Python code that the binding called (an encode method, say) may come after them.
    """
    frames = traceback.extract_tb(error.__traceback__)
    positions = [i for i, frame in enumerate(frames) if frame.filename == BINDING_SOURCE]
    if positions:
        assert positions == list(range(positions[0], positions[-1] + 1)), "not contiguous"
    return [(frames[i].name, frames[i].lineno) for i in positions]
