#!/usr/bin/env python3
"""scripts/check_layers.py against trees with a planted fault: it must name the file and the rule."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_ROOT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
CHECK = SOURCE_ROOT / "scripts" / "check_layers.py"


def run_check(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, check=False)


def write(path: pathlib.Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


class PlantedInRealTree(unittest.TestCase):
    """A copy of the real modules with one upward include added to the bottom layer."""

    def test_upward_include_in_core_fails(self):
        with tempfile.TemporaryDirectory() as temp:
            root = pathlib.Path(temp)
            for folder in ("src", "vad", "speech"):
                shutil.copytree(SOURCE_ROOT / folder, root / folder)
            self.assertEqual(run_check(root).returncode, 0, "the copy must start clean")
            header = root / "src/core/app_error.h"
            header.write_text(header.read_text(encoding="utf-8") + '\n#include "coordinator/app_state.h"\n',
                              encoding="utf-8")
            result = run_check(root)
            self.assertEqual(result.returncode, 1)
            self.assertIn("src/core/app_error.h:", result.stdout)
            self.assertIn("core includes coordinator, a module above it", result.stdout)


class SmallTrees(unittest.TestCase):
    """One fault per tree: (module CMake files, the file with the include, what the check says)."""

    CASES = [
        ("undeclared dependency one layer down",
         {"src/audio/CMakeLists.txt": "tamberly_library(audio DEPS tamberly::core)"},
         ("src/audio/input.h", '#include "models/settings.h"'),
         "audio includes models without declaring it"),
        ("upward include although declared",
         {"src/shortcut/CMakeLists.txt": "tamberly_library(shortcut DEPS tamberly::coordinator)"},
         ("src/shortcut/keys.cpp", '#  include "coordinator/app_state.h"'),
         "shortcut includes coordinator, a module above it"),
        ("the shell outside the application",
         {"src/commands/CMakeLists.txt": "tamberly_library(commands DEPS tamberly::shell)"},
         ("src/commands/dispatch.h", '#include "shell/web_window.h"'),
         "commands includes shell, which only app may include"),
        ("a top-level engine module",
         {"speech/CMakeLists.txt": "tamberly_library(speech DEPS tamberly::core)"},
         ("speech/onnx/session.cpp", '#include "services/model_catalog.h"'),
         "speech includes services, a module above it"),
    ]

    def test_each_fault_is_named(self):
        for name, cmake_files, (source, include), message in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as temp:
                root = pathlib.Path(temp)
                for path, text in cmake_files.items():
                    write(root / path, text)
                write(root / source, f"// first line\n{include}\n")
                result = run_check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{source}:2: {message}", result.stdout)

    def test_a_library_counts_as_the_module_whose_folder_defines_it(self):
        with tempfile.TemporaryDirectory() as temp:
            root = pathlib.Path(temp)
            write(root / "speech/CMakeLists.txt",
                  "tamberly_library(onnx_session DEPS tamberly::core)\ntamberly_library(speech)")
            write(root / "vad/CMakeLists.txt", "tamberly_library(vad PRIVATE_DEPS tamberly::onnx_session)")
            write(root / "vad/silero_vad.cpp", '#include "speech/onnx/session.h"\n')
            self.assertEqual(run_check(root).returncode, 0, run_check(root).stdout)

    def test_declared_downward_includes_and_outside_headers_pass(self):
        with tempfile.TemporaryDirectory() as temp:
            root = pathlib.Path(temp)
            write(root / "src/app/CMakeLists.txt", "tamberly_library(app DEPS tamberly::shell tamberly::core)")
            write(root / "src/app/run.cpp",
                  '#include "shell/shell.h"\n#include "core/logging.h"\n#include "app/run.h"\n'
                  '#include "nlohmann/json.hpp"\n#include "local.h"\n')
            result = run_check(root)
            self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
