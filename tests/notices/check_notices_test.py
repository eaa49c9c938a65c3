#!/usr/bin/env python3
"""check_notices.py against the real notices with one licence text taken out: it must fail and name
the part that is no longer covered. Arguments: the check, then the check's own arguments.

What the program needs is measured once (readelf, ldd and dpkg take a while on a busy machine); each
case then holds its notices against it, and the program itself is run for the real notices and for
one case."""

import importlib.util
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(sys.argv[1])
CHECK_ARGS = sys.argv[2:]
del sys.argv[1:]

loader_info = importlib.util.spec_from_file_location("check_notices", CHECK)
check_notices = importlib.util.module_from_spec(loader_info)
sys.modules["check_notices"] = check_notices
loader_info.loader.exec_module(check_notices)
ARGS = check_notices.argument_parser().parse_args(CHECK_ARGS)
REQUIRED = check_notices.requirements_of(ARGS)
NOTICES = ARGS.notices.read_text(encoding="utf-8")


def run_check(notices: pathlib.Path) -> subprocess.CompletedProcess:
    args = list(CHECK_ARGS)
    args[args.index("--notices") + 1] = str(notices)
    return subprocess.run([sys.executable, str(CHECK), *args], capture_output=True, text=True, check=False)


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
        ("ONNX Runtime", "libonnxruntime.so.1: linked, from .deps/onnxruntime"),
        ("i18next", "npm package i18next "),
        ("@dnd-kit/sortable", "npm package @dnd-kit/sortable "),
    ]

    def test_the_real_notices_pass(self):
        self.assertEqual(check_notices.missing_parts(NOTICES, REQUIRED), [])

    def test_each_left_out_entry_is_named(self):
        for heading, message in self.CASES:
            with self.subTest(heading=heading):
                missing = check_notices.missing_parts(without_text_of(NOTICES, heading), REQUIRED)
                self.assertTrue(any(message in line for line in missing), "\n".join(missing))

    def test_the_program_fails_on_a_left_out_entry_and_passes_the_real_notices(self):
        passed = run_check(ARGS.notices)
        self.assertEqual(passed.returncode, 0, passed.stdout + passed.stderr)
        with tempfile.TemporaryDirectory() as temp:
            notices = pathlib.Path(temp) / "notices.md"
            notices.write_text(without_text_of(NOTICES, "libsodium"), encoding="utf-8")
            failed = run_check(notices)
        self.assertEqual(failed.returncode, 1, failed.stdout + failed.stderr)
        self.assertIn("libsodium.so.23: needed by tamberly, from libsodium23, which the notices do not name",
                      failed.stdout)


if __name__ == "__main__":
    unittest.main()
