#!/usr/bin/env python3
"""Fails when the open-source notices leave out a part the program is made of.

What the program is made of is measured here on the built program, not taken from the generator:
  - every shared library the executable needs (readelf), found where the dynamic loader finds it
    (ldd) and traced to its Debian package (dpkg) or to its folder in .deps/;
  - every library file CMake hands to the linker (the link set), static archives included;
  - every npm package whose code is in the interface bundle, and every production dependency the
    interface declares in ui/package.json.
Each must be named in the origin line of a licence text in the notices ("Debian パッケージ
`libgtk-3-0` ...", "`.deps/whisper` ...", "npm パッケージ `react` 19.3.1"). The C library and the
compiler's runtime, which come with the system, are left out.

Prints what is missing and exits with 1; exits with 0 when nothing is.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
from dataclasses import dataclass, field

SYSTEM_RUNTIME = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2"}
SECTION_TEXTS = "## ライセンス全文"
ORIGIN = re.compile(r"^(Debian パッケージ|npm パッケージ|`\.deps/|`resources/)")


def origin_lines(notices: str) -> list[str]:
    """The origin line of every licence text: the paragraph under each heading of the last section."""
    _, found, texts = notices.partition("\n" + SECTION_TEXTS + "\n")
    if not found:
        return []
    lines = texts.split("\n")
    origins = []
    for i, line in enumerate(lines):
        if line.startswith("### ") and i + 2 < len(lines) and ORIGIN.match(lines[i + 2]):
            origins.append(lines[i + 2])
    return origins


def covered(notices: str) -> tuple[set[str], set[tuple[str, str]]]:
    """Debian packages and .deps folders named (in backticks), and npm packages with their version."""
    names: set[str] = set()
    npm: set[tuple[str, str]] = set()
    for line in origin_lines(notices):
        if line.startswith("npm パッケージ "):
            match = re.match(r"npm パッケージ `([^`]+)` (\S+)", line)
            if match:
                npm.add((match.group(1), match.group(2)))
        else:
            names.update(re.findall(r"`([^`]+)`", line))
    return names, npm


def needed_libraries(executable: pathlib.Path) -> dict[str, str | None]:
    """NEEDED entries of the executable, each with the path the dynamic loader resolves it to."""
    dynamic = subprocess.run(["readelf", "-d", str(executable)], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    resolved = subprocess.run(["ldd", str(executable)], capture_output=True, text=True, check=False).stdout
    paths = dict(re.findall(r"^\s*(\S+) => (/\S+)", resolved, re.MULTILINE))
    return {name: paths.get(name) for name in needed}


def debian_packages(paths: list[str]) -> dict[str, str]:
    """The Debian package that installed each path: the file behind it, under merged /usr also as
    /lib/..., or the link itself."""
    owners: dict[str, str] = {}

    # One dpkg query for every name a path may be known by, tried in this order: the file behind it,
    # the same under merged /usr as /lib/... (where the package put it), the path itself (a link).
    real = {path: os.path.realpath(path) for path in paths}
    candidates = {path: [real[path], real[path][len("/usr"):] if real[path].startswith("/usr/") else None, path]
                  for path in paths}
    asked = sorted({name for names in candidates.values() for name in names if name})
    owner_of: dict[str, str] = {}
    listing = subprocess.run(["dpkg-query", "-S", *asked], capture_output=True, text=True, check=False).stdout \
        if asked else ""
    for line in listing.splitlines():
        packages, _, owned = line.partition(": ")
        owner_of.setdefault(owned, packages.split(",")[0].split(":")[0])
    for path, names in candidates.items():
        owner = next((owner_of[name] for name in names if name in owner_of), None)
        if owner is not None:
            owners[path] = owner
    return owners


def expected_names(paths: list[str], deps_dir: pathlib.Path) -> dict[str, str]:
    """How the notices must name the part behind each library file: `.deps/FOLDER` or its Debian
    package; a path that is neither has no entry."""
    deps_root = deps_dir.resolve()
    names: dict[str, str] = {}
    system = []
    for path in paths:
        real = pathlib.Path(os.path.realpath(path))
        if real.is_relative_to(deps_root):
            names[path] = f".deps/{real.relative_to(deps_root).parts[0]}"
        else:
            system.append(path)
    names.update(debian_packages(system))
    return names


@dataclass
class Requirements:
    """What the notices must cover, measured on the built program."""
    unplaceable: list[str] = field(default_factory=list)  # parts that cannot be traced: always reported
    names: list[tuple[str, str]] = field(default_factory=list)  # (the name in backticks, why it is needed)
    npm: list[tuple[tuple[str, str], str]] = field(default_factory=list)  # ((package, version), why)


def requirements(executable: pathlib.Path, link_set: list[str], bundle: list[dict], package_json: dict,
                 deps_dir: pathlib.Path) -> Requirements:
    required = Requirements()
    needed = {library: path for library, path in needed_libraries(executable).items() if library not in SYSTEM_RUNTIME}
    linked = [path for kind, _, path in (entry.partition(":") for entry in link_set) if kind == "file"]
    expected = expected_names([path for path in needed.values() if path] + linked, deps_dir)

    for library, path in sorted(needed.items()):
        if path is None:
            required.unplaceable.append(f"{library}: needed by {executable.name}, but the dynamic loader does not "
                                        "find it")
        elif path not in expected:
            required.unplaceable.append(f"{library} ({path}): needed by {executable.name}, but no Debian package "
                                        "owns it")
        else:
            required.names.append((expected[path], f"{library}: needed by {executable.name}, from {expected[path]}"))

    for path in linked:
        if path not in expected:
            required.unplaceable.append(f"{path}: linked, but no Debian package owns it")
        else:
            required.names.append((expected[path], f"{path}: linked, from {expected[path]}"))

    for package in bundle:
        required.npm.append(((package["name"], package["version"]),
                             f"npm package {package['name']} {package['version']}: in the interface bundle, but not "
                             "in the notices"))
    bundled_names = {package["name"] for package in bundle}
    for dependency in sorted(package_json.get("dependencies", {})):
        if dependency not in bundled_names:
            required.unplaceable.append(f"npm package {dependency}: a dependency of the interface, but the bundle list "
                                        "does not have it (was the interface built?)")
    return required


def missing_parts(notices: str, required: Requirements) -> list[str]:
    names, npm = covered(notices)
    missing = list(required.unplaceable)
    missing += [f"{why}, which the notices do not name" for name, why in required.names if name not in names]
    missing += [why for package, why in required.npm if package not in npm]
    return missing


def argument_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--notices", required=True, type=pathlib.Path)
    parser.add_argument("--executable", required=True, type=pathlib.Path)
    parser.add_argument("--link-set", required=True, type=pathlib.Path)
    parser.add_argument("--bundle-packages", required=True, type=pathlib.Path)
    parser.add_argument("--package-json", required=True, type=pathlib.Path)
    parser.add_argument("--deps-dir", required=True, type=pathlib.Path)
    return parser


def requirements_of(args: argparse.Namespace) -> Requirements:
    return requirements(
        executable=args.executable,
        link_set=[line.strip() for line in args.link_set.read_text(encoding="utf-8").splitlines() if line.strip()],
        bundle=json.loads(args.bundle_packages.read_text(encoding="utf-8")),
        package_json=json.loads(args.package_json.read_text(encoding="utf-8")),
        deps_dir=args.deps_dir)


def main() -> int:
    args = argument_parser().parse_args()
    missing = missing_parts(args.notices.read_text(encoding="utf-8"), requirements_of(args))
    if missing:
        print(f"{args.notices} leaves out {len(missing)} part(s) of the program:")
        for line in missing:
            print(f"  {line}")
        return 1
    print(f"{args.notices} names every linked library and every bundled npm package")
    return 0


if __name__ == "__main__":
    sys.exit(main())
