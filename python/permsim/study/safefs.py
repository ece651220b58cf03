"""The study's own files, written so that nothing is lost or written elsewhere: each file is made
whole under a fresh name in its folder and renamed into place, a link standing in place of a file
or folder of the study is refused, and every failure names its file."""
import contextlib
import errno
import os
import stat
import tempfile
from pathlib import Path

from .studyfile import StudyError

# No deck or table of cases comes near this size; a larger input (a device, a log by mistake)
# is refused before it is read.
MAX_INPUT_BYTES = 100 * 1024 * 1024


class WriteError(OSError):
    """A file of the study that could not be written (a full disk, a file-size limit): the file
    of the last good write, when there was one, is left as it was."""

    def __init__(self, path, err):
        super().__init__(err.errno, err.strerror, str(path))
        self.path = path

    def __str__(self):
        return f"{self.path}: cannot be written: {self.strerror or 'error'}"


def refuse_link(path, what="file"):
    """Raises StudyError when a symbolic link stands where a file or folder of the study goes."""
    if os.path.islink(path):
        raise StudyError(f"{path}: a link stands where the study's {what} goes; the study does not write "
                         "through links: remove the link")


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def replace(path, mode="w", **open_args):
    """A file object writing a new version of path: made under a fresh name beside it and renamed
    over it when the block ends without error; on an error the fresh file is removed, the old
    file kept and the error raised as WriteError naming path. A link at path is refused."""
    path = Path(path)
    refuse_link(path)
    try:
        fd, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".new")
    except OSError as err:
        raise WriteError(path, err) from None
    try:
        os.fchmod(fd, 0o666 & ~_umask())
        with os.fdopen(fd, mode, **open_args) as f:
            fd = None
            yield f
        os.replace(temporary, path)
    except OSError as err:
        if fd is not None:
            os.close(fd)
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        if isinstance(err, WriteError):
            raise
        raise WriteError(path, err) from None
    except BaseException:
        if fd is not None:
            os.close(fd)
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def write_text(path, text, **open_args):
    with replace(path, "w", **open_args) as f:
        f.write(text)


def is_temporary(name):
    """True for the fresh names replace() makes (left only by a process killed while writing)."""
    return name.startswith(".") and name.endswith(".new")


def read_input(path, where, what):
    """The bytes of a template deck or table of cases: a regular file of at most MAX_INPUT_BYTES
    (a device, a FIFO or a huge file is refused before it is read)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as err:
        raise StudyError(f"{where}: the {what} cannot be read: {path}: {err.strerror}") from None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            kind = "a folder" if stat.S_ISDIR(info.st_mode) else "not a regular file"
            raise StudyError(f"{where}: the {what} {path} is {kind}")
        if info.st_size > MAX_INPUT_BYTES:
            raise StudyError(f"{where}: the {what} {path} holds {info.st_size} bytes, more than any "
                             f"{what} ({MAX_INPUT_BYTES})")
        chunks, size = [], 0
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            size += len(chunk)
            if size > MAX_INPUT_BYTES:
                raise StudyError(f"{where}: the {what} {path} grows beyond {MAX_INPUT_BYTES} bytes")
            chunks.append(chunk)
        return b"".join(chunks)
    except OSError as err:
        raise StudyError(f"{where}: the {what} cannot be read: {path}: {err.strerror}") from None
    finally:
        os.close(fd)


def tail_text(path, limit=1 << 20):
    """The last limit bytes of a run's stderr or a task's log, as text: what the manifest keeps of
    them is a line or two, whatever a run wrote."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        size = f.tell()
        f.seek(max(0, size - limit))
        return f.read(limit).decode("utf-8", "replace")


def open_lock(path):
    """The descriptor of the lock file, created when missing, never truncated, never a link."""
    try:
        return os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    except OSError as err:
        if err.errno == errno.ELOOP:
            refuse_link(path, "lock file")
        raise WriteError(path, err) from None
