#!/usr/bin/env python3
"""Installs the build into a temporary prefix with a plain `cmake --install` (no --strip) and asks
file(1) about every ELF file of the tree: each must be stripped and carry no debug information.
Argument: the build directory."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = pathlib.Path(sys.argv.pop(1)).resolve()


def describe(path: pathlib.Path) -> str:
    return subprocess.run(["file", "-b", str(path)], capture_output=True, text=True, check=True).stdout.strip()


class Install(unittest.TestCase):
    def test_programs_are_stripped_without_debug_information(self):
        with tempfile.TemporaryDirectory() as temp:
            prefix = pathlib.Path(temp) / "prefix"
            result = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                                    capture_output=True, text=True, check=False)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

            executable = prefix / "lib/tamberly/tamberly"
            self.assertTrue(executable.is_file())
            self.assertRegex(describe(executable), r"^ELF .*, stripped$")

            elf_files = 0
            for path in sorted(p for p in prefix.rglob("*") if p.is_file() and not p.is_symlink()):
                description = describe(path)
                self.assertFalse(path.name.endswith((".dwo", ".dwp", ".debug")), path)
                if not description.startswith("ELF "):
                    continue
                elf_files += 1
                with self.subTest(path=str(path.relative_to(prefix))):
                    self.assertTrue(description.endswith(", stripped"), description)
                    self.assertNotIn("debug_info", description)
            self.assertGreaterEqual(elf_files, 2, "the executable and ONNX Runtime")


if __name__ == "__main__":
    unittest.main()
