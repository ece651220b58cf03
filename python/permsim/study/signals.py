"""Ctrl-C and SIGTERM, taken as a request to stop that the executors check between their steps."""
import signal


class StopRequest:
    """While active, SIGINT and SIGTERM set `requested` instead of ending the study process, so that
    an executor can end its runs and record them before it returns."""

    def __init__(self):
        self.requested = False
        self.previous = {}

    def _handle(self, signum, frame):
        self.requested = True

    def __enter__(self):
        for signum in (signal.SIGINT, signal.SIGTERM):
            self.previous[signum] = signal.signal(signum, self._handle)
        return self

    def __exit__(self, *exc):
        for signum, handler in self.previous.items():
            signal.signal(signum, handler)
