#!/usr/bin/env python3
"""Writes the open-source notices of what the program is made of, with every licence text.

The set comes from the build, not from a list kept by hand:
  - the libraries the executable links, as CMake hands them to the linker (--link-set, written by
    cmake/TamberlyNotices.cmake): each library file is traced to its Debian package with dpkg, or
    to its folder in .deps/; header-only libraries are imported targets without a file;
  - the files of resources/, which are copied into the program folder;
  - the npm packages whose code is in the interface bundle (--bundle-packages, written by the
    interface build, ui/bundledPackages.ts).
The licence texts are read from the installed packages: /usr/share/doc/PACKAGE/copyright, the
licence file of each npm package, the licence files installed into .deps/. catalog.json only adds
what no installed file says in a usable form: display names and SPDX licence expressions.

Anything the catalog does not know (a new library, a new file in resources/) stops the build with
a message that says what to add, so the notices never silently leave a part out.

Writes the Markdown document (--output) and a C++ file that compiles its bytes into the program
behind `std::string_view NAMESPACE::FUNCTION()` (--output-cpp).
"""

from __future__ import annotations

import argparse
import datetime
import fnmatch
import json
import os
import pathlib
import re
import subprocess
import sys
from dataclasses import dataclass, field

TOOLS_DIR = pathlib.Path(__file__).resolve().parent
NPM_LICENSE_FILE = re.compile(r"^(licen[cs]e|copying)([.-].*)?$", re.IGNORECASE)


class NoticeError(Exception):
    pass


@dataclass
class Component:
    key: str  # unique: "debian:SOURCE", "deps:FOLDER", "resource:PATH", "npm:NAME@VERSION"
    name: str
    license: str
    origin: str  # one line saying where it comes from, with the ids the check looks for in backticks
    text: str
    part: str  # "native" or "web"


@dataclass
class DebianPackage:
    binary: str
    version: str
    source: str
    source_version: str


@dataclass
class Notices:
    native: list[Component] = field(default_factory=list)
    web: list[Component] = field(default_factory=list)


def read_text(path: pathlib.Path) -> str:
    data = path.read_bytes()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")  # older copyright files; every byte kept as its character
    text = text.replace("\r\n", "\n").replace("\r", "\n").replace("\f", "")
    return text.strip("\n")


# --- Debian packages -------------------------------------------------------------------------------


def owning_packages(paths: list[str]) -> dict[str, str]:
    """The binary package that installed each path (the file behind it, or the link itself)."""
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
        if "," not in packages:  # a file shared by several packages tells nothing
            owner_of.setdefault(owned, packages.split(":")[0])
    for path, names in candidates.items():
        owner = next((owner_of[name] for name in names if name in owner_of), None)
        if owner is not None:
            owners[path] = owner
    return owners


def describe_packages(binaries: list[str]) -> dict[str, DebianPackage]:
    if not binaries:
        return {}
    result = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Package}\t${Version}\t${source:Package}\t${source:Version}\n", *binaries],
        capture_output=True, text=True, check=False)
    described = {}
    for line in result.stdout.splitlines():
        binary, version, source, source_version = line.split("\t")
        described[binary] = DebianPackage(binary, version, source, source_version)
    missing = sorted(set(binaries) - set(described))
    if missing:
        raise NoticeError(f"dpkg knows no installed package {', '.join(missing)}")
    return described


def copyright_text(binary: str) -> str:
    path = pathlib.Path("/usr/share/doc") / binary / "copyright"
    if not path.is_file():
        raise NoticeError(f"{binary} has no {path}")
    return read_text(path)


# --- the native part -------------------------------------------------------------------------------


def matches_any(name: str, patterns) -> bool:
    return any(fnmatch.fnmatchcase(name, pattern) for pattern in patterns)


def native_components(link_set: list[str], deps_dir: pathlib.Path, resources_dir: pathlib.Path,
                      catalog: dict) -> list[Component]:
    problems: list[str] = []
    binaries: dict[str, str] = {}  # binary package -> what brought it in
    deps_folders: set[str] = set()
    deps_root = deps_dir.resolve()
    header_only = {key: value for key, value in catalog["header_only"].items() if key != "about"}

    system_files: list[str] = []
    for entry in link_set:
        kind, _, value = entry.partition(":")
        if kind == "file":
            real = pathlib.Path(os.path.realpath(value))
            if real.is_relative_to(deps_root):
                deps_folders.add(real.relative_to(deps_root).parts[0])
            else:
                system_files.append(value)
        elif kind == "interface":
            known = [key for key in header_only if fnmatch.fnmatchcase(value, key)]
            if not known:
                problems.append(f"imported target {value}: add it to \"header_only\" in catalog.json (its headers' "
                                "Debian package, or null when it only carries other libraries)")
            elif header_only[known[0]]:
                binaries.setdefault(header_only[known[0]], value)
        elif entry:
            problems.append(f"unreadable link-set entry: {entry}")
    owners = owning_packages(system_files)
    for path in system_files:
        if path in owners:
            binaries.setdefault(owners[path], path)
        else:
            problems.append(f"{path}: linked, but no Debian package owns it and it is not under {deps_dir}")

    components: list[Component] = []
    packages = describe_packages(sorted(binaries))
    by_source: dict[str, list[DebianPackage]] = {}
    for package in packages.values():
        by_source.setdefault(package.source, []).append(package)
    runtime = set(catalog["system_runtime"]["debian_sources"])
    for source, members in sorted(by_source.items()):
        if source in runtime:
            continue
        known = catalog["debian_sources"].get(source)
        if known is None:
            brought = ", ".join(binaries[p.binary] for p in members)
            problems.append(f"Debian source package {source} (linked through {brought}): add its name and SPDX "
                            "licence to \"debian_sources\" in catalog.json")
            continue
        members.sort(key=lambda p: p.binary)
        listed = ", ".join(f"`{p.binary}` {p.version}" for p in members)
        components.append(Component(
            key=f"debian:{source}", name=known["name"], license=known["license"],
            origin=f"Debian パッケージ {listed}（ソースパッケージ {source}）",
            text=copyright_text(members[0].binary), part="native"))

    deps = catalog["deps_components"]
    for folder in sorted(deps_folders):
        known = deps.get(folder)
        if known is None or folder == "about":
            problems.append(f".deps/{folder}: linked, but \"deps_components\" in catalog.json does not name it")
            continue
        text_path = deps_dir / known["text"]
        if not text_path.is_file():
            problems.append(f".deps/{folder}: its licence file {text_path} is missing (scripts/setup-deps.sh)")
            continue
        components.append(Component(
            key=f"deps:{folder}", name=known["name"], license=known["license"],
            origin=f"`.deps/{folder}` から{known['how']}", text=read_text(text_path), part="native"))

    program_folder = catalog["program_folder"]
    for path in sorted(p for p in resources_dir.rglob("*") if p.is_file()):
        relative = path.relative_to(resources_dir).as_posix()
        known = program_folder["components"].get(relative)
        if known is not None:
            components.append(Component(
                key=f"resource:{relative}", name=known["name"], license=known["license"],
                origin=f"`resources/{relative}` を{known['how']}", text=read_text(TOOLS_DIR / known["text"]),
                part="native"))
        elif not matches_any(relative, program_folder["own"]):
            problems.append(f"resources/{relative}: copied into the program folder, but catalog.json names it "
                            "neither a component nor one of the program's own files")

    if problems:
        raise NoticeError("\n".join(problems))
    return components


# --- the web interface -----------------------------------------------------------------------------


def web_components(bundle_packages: list[dict]) -> list[Component]:
    problems: list[str] = []
    components: list[Component] = []
    seen: set[str] = set()
    for package in bundle_packages:
        name, version, folder = package["name"], package["version"], pathlib.Path(package["dir"])
        key = f"npm:{name}@{version}"
        if key in seen:
            continue
        seen.add(key)
        manifest = json.loads((folder / "package.json").read_text(encoding="utf-8"))
        license_expression = manifest.get("license")
        texts = sorted(p for p in folder.iterdir() if p.is_file() and NPM_LICENSE_FILE.match(p.name))
        if not isinstance(license_expression, str) or not license_expression:
            problems.append(f"npm package {name} {version} states no licence in its package.json")
        elif not texts:
            problems.append(f"npm package {name} {version} ships no licence file in {folder}")
        else:
            components.append(Component(
                key=key, name=name, license=license_expression, origin=f"npm パッケージ `{name}` {version}",
                text="\n\n".join(read_text(p) for p in texts), part="web"))
    if problems:
        raise NoticeError("\n".join(problems))
    return components


# --- the document ----------------------------------------------------------------------------------

INTRODUCTION = (
    "Tamberly は、以下のオープンソースソフトウェアを使用しています。各パッケージの著作権はそれぞれの著作者に帰属します。"
    "この文書は、プログラムがリンクするライブラリ、プログラムフォルダに同梱するファイル、Web インターフェースに含まれる "
    "npm パッケージからビルド時に作成しており、各パッケージのライセンス全文を末尾の「ライセンス全文」に記載しています。"
    "パッケージは、ライセンスの SPDX 識別子ごとにまとめて記載しています。")
DATE_LINE = re.compile(r"^最終更新日: .*$", re.MULTILINE)
RIGHTS = "Copyright (c) 2026 Tamberly. All rights reserved."
GPL_TERM = re.compile(r"(?<![A-Z])GPL-")


def is_copyleft_for_the_whole(component: Component) -> bool:
    return GPL_TERM.search(component.license) is not None


def sort_key(text: str):
    return (text.casefold(), text)


def summary(components: list[Component]) -> list[str]:
    groups: dict[str, list[str]] = {}
    for component in components:
        groups.setdefault(component.license, []).append(component.name)
    lines: list[str] = []
    for license_expression in sorted(groups, key=sort_key):
        names = sorted(set(groups[license_expression]), key=sort_key)
        lines += [f"### {license_expression}", "", ", ".join(names), ""]
    return lines


def compatibility(components: list[Component]) -> list[str]:
    gpl = [c for c in components if is_copyleft_for_the_whole(c)]
    bundled_gpl = [c.name for c in gpl if not c.key.startswith("debian:")]
    if bundled_gpl:
        raise NoticeError(f"GPL-licensed parts are compiled in or shipped with the program: {', '.join(bundled_gpl)}")
    lines = ["## ライセンスの互換性", ""]
    if gpl:
        names = ", ".join(sorted({c.name for c in gpl}, key=sort_key))
        lines += [
            "上記のライセンスと本ソフトウェアの配布形態との関係は、次のとおりです。", "",
            "- MIT、BSD、BSL-1.0、curl 及び blessing などのパッケージは、著作権表示とライセンスの条件を保持することで、"
            "本ソフトウェアと共に配布できます。",
            "- LGPL のライブラリは共有ライブラリとして動的にリンクしており、利用者は互換性のある別の版に置き換えることができます。",
            f"- GPL のライブラリ（{names}）は、システムにインストールされた共有ライブラリとして動的にリンクしており、"
            "本ソフトウェアには含めていません。",
        ]
    else:
        lines += [
            "上記のライセンスは、いずれも本ソフトウェアの配布形態と両立します。", "",
            "- MIT、BSD、BSL-1.0、curl 及び blessing などのパッケージは、著作権表示とライセンスの条件を保持することで、"
            "本ソフトウェアと共に配布できます。",
            "- LGPL のライブラリは共有ライブラリとして動的にリンクしており、利用者は互換性のある別の版に置き換えることができます。",
            "- 本ソフトウェアは、派生物全体に同じライセンスの適用を求める GPL 等のライセンスのパッケージを含みません。",
        ]
    return lines + [""]


def fenced(text: str) -> list[str]:
    longest = max((len(run) for run in re.findall(r"`+", text)), default=0)
    fence = "`" * max(3, longest + 1)
    return [fence + "text", text, fence]


def document(notices: Notices, date: datetime.date) -> str:
    everything = notices.native + notices.web
    lines = [
        "# サードパーティライセンス / Third-Party Licenses", "",
        INTRODUCTION, "",
        f"最終更新日: {date.year}年{date.month}月{date.day}日", "",
        "---", "",
        "## ネイティブコアで使用しているパッケージ", "",
        *summary(notices.native),
        "---", "",
        "## Web インターフェースで使用しているパッケージ", "",
        *summary(notices.web),
        "---", "",
        *compatibility(everything),
        "---", "",
        "## ライセンス全文", "",
    ]
    for component in sorted(notices.native, key=lambda c: sort_key(c.name)) + \
            sorted(notices.web, key=lambda c: sort_key(c.name)):
        lines += [f"### {component.name}", "", f"{component.origin} — {component.license}", "",
                  *fenced(component.text), ""]
    lines += ["---", "", RIGHTS]
    return "\n".join(lines) + "\n"


def cpp_literal_line(line: bytes) -> str:
    """One line of the document as a C++ string literal: printable ASCII as it is, the rest in octal
    escapes (three digits, so a following digit is never taken into the escape)."""
    out = []
    for byte in line:
        char = chr(byte)
        if char in '"\\?':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7f:
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def cpp_source(data: bytes, function: str, namespace: str, source_name: str) -> str:
    lines = data.splitlines(keepends=True) or [b""]
    literal = "\n    ".join(cpp_literal_line(line) for line in lines)
    return (f"// Generated by tools/notices/generate_notices.py from {source_name}; do not edit.\n"
            "#include <string_view>\n\n"
            f"namespace {namespace} {{\nnamespace {{\n"
            "// One literal per line of the document; the terminating zero is not part of the view.\n"
            f"constexpr char kText[] =\n    {literal};\n}}  // namespace\n\n"
            f"std::string_view {function}() {{ return std::string_view(kText, sizeof(kText) - 1); }}\n"
            f"}}  // namespace {namespace}\n")


def write_if_changed(path: pathlib.Path, data: bytes) -> None:
    if path.is_file() and path.read_bytes() == data:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_bytes(data)
    temporary.replace(path)


def build_date() -> datetime.date:
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        return datetime.datetime.fromtimestamp(int(epoch), tz=datetime.timezone.utc).date()
    return datetime.datetime.now(tz=datetime.timezone.utc).date()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--link-set", required=True, type=pathlib.Path)
    parser.add_argument("--bundle-packages", required=True, type=pathlib.Path)
    parser.add_argument("--deps-dir", required=True, type=pathlib.Path)
    parser.add_argument("--resources-dir", required=True, type=pathlib.Path)
    parser.add_argument("--catalog", type=pathlib.Path, default=TOOLS_DIR / "catalog.json")
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--output-cpp", type=pathlib.Path)
    parser.add_argument("--function", default="third_party_licenses_text")
    parser.add_argument("--namespace", default="tamberly::commands")
    args = parser.parse_args()

    catalog = json.loads(args.catalog.read_text(encoding="utf-8"))
    link_set = [line.strip() for line in args.link_set.read_text(encoding="utf-8").splitlines() if line.strip()]
    bundle = json.loads(args.bundle_packages.read_text(encoding="utf-8"))
    try:
        notices = Notices(native=native_components(link_set, args.deps_dir, args.resources_dir, catalog),
                          web=web_components(bundle))
        if not notices.web:
            raise NoticeError(f"{args.bundle_packages} lists no npm package: was the interface built?")
        text = document(notices, build_date())
    except NoticeError as error:
        print(f"generate_notices: the open-source notices cannot be written:\n{error}", file=sys.stderr)
        return 1
    # A document that differs only in its date is kept as it is: the date says when the notices
    # last changed, and an unchanged output leaves the program unbuilt.
    if args.output.is_file():
        previous = args.output.read_text(encoding="utf-8")
        if DATE_LINE.sub("", previous) == DATE_LINE.sub("", text):
            text = previous
    data = text.encode("utf-8")
    write_if_changed(args.output, data)
    if args.output_cpp:
        write_if_changed(args.output_cpp,
                         cpp_source(data, args.function, args.namespace, args.output.name).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
