"""tools/setup: what the build and the tests need is on the machine, or the command fails."""
import os
import subprocess

from conftest import TOP


def test_tools_setup_fails_when_a_package_is_still_missing_after_installing(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    fakes = {"id": "echo 0", "apt-get": "exit 0",
             # every package installed but one, which apt-get "installs" without effect
             "dpkg-query": 'for a; do p=$a; done\n[ "$p" = python3-hypothesis ] && exit 1\n'
                           "echo 'install ok installed'"}
    for name, body in fakes.items():
        (bin_dir / name).write_text("#!/bin/sh\n" + body + "\n")
        (bin_dir / name).chmod(0o755)
    proc = subprocess.run([str(TOP / "tools" / "setup"), "test"], capture_output=True, text=True,
                          env=dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}"))
    assert proc.returncode == 2, proc.stdout + proc.stderr
    assert "still missing after apt-get install: python3-hypothesis" in proc.stderr
