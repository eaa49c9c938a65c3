#!/usr/bin/env python3
"""check_notices.py against the real notices with one licence text taken out: it must fail and name
the part that is no longer covered. Arguments: the check, then the check's own arguments."""

import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv[1]
CHECK_ARGS = sys.argv[2:]
del sys.argv[1:]
NOTICES = pathlib.Path(CHECK_ARGS[CHECK_ARGS.index("--notices") + 1])


def run_check(notices: pathlib.Path) -> subprocess.CompletedProcess:
    args = list(CHECK_ARGS)
    args[args.index("--notices") + 1] = str(notices)
    return subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True, check=False)


def without_text_of(text: str, heading: str) -> str:
    """The notices without the licence text under `### heading` (heading, origin line and fenced text)."""
    pattern = re.compile(r"^### " + re.escape(heading) + r"\n\n[^\n]*\n\n(`{3,})text\n.*?\n\1\n\n",
                         re.MULTILINE | re.DOTALL)
    stripped, count = pattern.subn("", text)
    assert count == 1, f"no single licence text under {heading!r}"
    return stripped


class LeftOutEntry(unittest.TestCase):
    # (the licence text taken out, what the check must then name)
    CASES = [
        ("libsodium", "libsodium.so.23: needed by tamberly, from libsodium23"),
        ("Ayatana AppIndicator", "from libayatana-appindicator3-1, which the notices do not name"),
        ("libdbusmenu", "libdbusmenu-glib.so: linked, from libdbusmenu-glib4"),
        ("whisper.cpp (ggml を含む)", "libwhisper.a: linked, from .deps/whisper"),
        ("ONNX Runtime", "libonnxruntime.so.1: needed by tamberly, from .deps/onnxruntime"),
        ("i18next", "npm package i18next "),
        ("@dnd-kit/sortable", "npm package @dnd-kit/sortable "),
    ]

    def test_the_real_notices_pass(self):
        result = run_check(NOTICES)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_left_out_entry_fails_the_check(self):
        text = NOTICES.read_text(encoding="utf-8")
        for heading, message in self.CASES:
            with self.subTest(heading=heading), tempfile.TemporaryDirectory() as temp:
                notices = pathlib.Path(temp) / "notices.md"
                notices.write_text(without_text_of(text, heading), encoding="utf-8")
                result = run_check(notices)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stdout)


if __name__ == "__main__":
    unittest.main()
