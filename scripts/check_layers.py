#!/usr/bin/env python3
"""Keeps the module graph one-way.

Every folder that is one of our libraries (src/<name>, vad, speech) may include headers only of the
modules its CMakeLists.txt declares (tamberly::<name> in DEPS or PRIVATE_DEPS), and never of a module
on a higher layer. The desktop shell is hosted by the application alone: no other module includes it.

    scripts/check_layers.py [SOURCE_ROOT]     exit 0 when clean, 1 with one line per violation
"""

import pathlib
import re
import sys

# Lower numbers are lower layers; a module may include one of its own layer or below, if declared.
LAYERS = {
    "core": 0,
    "models": 1,
    "platform": 2,
    "db": 2,
    "external": 2,
    "vad": 2,
    "speech": 2,
    "shell": 2,
    "shortcut": 2,
    "audio": 3,
    "services": 4,
    "coordinator": 5,
    "commands": 6,
    "app": 7,
}

# Modules whose headers only the listed modules may include.
HOSTED_BY = {"shell": {"app"}}

MODULE_FOLDERS = {name: (pathlib.Path(name) if name in ("vad", "speech") else pathlib.Path("src") / name)
                  for name in LAYERS}

LIBRARY = re.compile(r"tamberly_library\(\s*([A-Za-z0-9_]+)")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([A-Za-z0-9_]+)/', re.MULTILINE)
DEPENDENCY = re.compile(r"tamberly::([A-Za-z0-9_]+)")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".in"}


def cmake_text(root: pathlib.Path, module: str) -> str:
    cmake = root / MODULE_FOLDERS[module] / "CMakeLists.txt"
    return cmake.read_text(encoding="utf-8") if cmake.exists() else ""


def library_modules(root: pathlib.Path) -> dict[str, str]:
    """Each library to the module whose folder defines it (speech/ defines onnx_session too)."""
    owners = {module: module for module in LAYERS}
    for module in LAYERS:
        for library in LIBRARY.findall(cmake_text(root, module)):
            owners[library] = module
    return owners


def declared_dependencies(root: pathlib.Path, module: str, owners: dict[str, str]) -> set[str]:
    return {owners[name] for name in DEPENDENCY.findall(cmake_text(root, module)) if name in owners}


def violations(root: pathlib.Path) -> list[str]:
    found = []
    owners = library_modules(root)
    for module, relative in MODULE_FOLDERS.items():
        folder = root / relative
        if not folder.is_dir():
            continue
        declared = declared_dependencies(root, module, owners)
        for source in sorted(folder.rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            text = source.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                if target == module or target not in LAYERS:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                where = f"{source.relative_to(root)}:{line}"
                if target in HOSTED_BY and module not in HOSTED_BY[target]:
                    found.append(f"{where}: {module} includes {target}, which only "
                                 f"{', '.join(sorted(HOSTED_BY[target]))} may include")
                elif LAYERS[target] > LAYERS[module]:
                    found.append(f"{where}: {module} includes {target}, a module above it")
                elif target not in declared:
                    found.append(f"{where}: {module} includes {target} without declaring it "
                                 f"(tamberly::{target} in {relative}/CMakeLists.txt)")
    return found


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) break the module layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
