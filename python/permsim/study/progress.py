"""The progress bar of a study on a terminal: one line redrawn in place; nothing when not a terminal."""
import time

WIDTH = 30


class Progress:
    def __init__(self, total, stream):
        self.total = total
        self.stream = stream
        self.counts = {}
        self.done = 0
        self.drawn = 0.0
        self.live = total > 0 and hasattr(stream, "isatty") and stream.isatty()
        self.started = time.monotonic()

    def ended(self, status):
        self.done += 1
        self.counts[status] = self.counts.get(status, 0) + 1

    def show(self, running, force=False):
        if not self.live:
            return
        now = time.monotonic()
        if not force and now - self.drawn < 0.2:
            return
        self.drawn = now
        filled = WIDTH * self.done // self.total
        parts = [f"{n} {s}" for s, n in sorted(self.counts.items())]
        if running:
            parts.append(f"{running} running")
        line = (f"\r[{'#' * filled}{'.' * (WIDTH - filled)}] {self.done}/{self.total} "
                f"{', '.join(parts)}  {now - self.started:.0f} s")
        self.stream.write(line + "\033[K")
        self.stream.flush()

    def close(self):
        if self.live:
            self.show(0, force=True)
            self.stream.write("\n")
            self.stream.flush()
