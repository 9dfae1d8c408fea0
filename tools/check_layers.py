#!/usr/bin/env python3
"""Fails when a lower layer of the native code includes a higher one.

Every #include "<area>/..." in src/, tests/ and bench/ is checked against the table below: a file
of an area may include its own area and the areas listed for it, nothing else of ours. Tests and
benchmarks of an area follow their area's row (plus the shared helpers of tests/support and
tests/rig). Platform areas may include their own folder and the platform areas listed in
PLATFORM; an interface (the files directly in platform/<area>/) never includes its own backends
(linux/, fake/, qt/, ...), while a backend may include its interface and an area's tests may
include its backends.

Usage: check_layers.py <repository root>. Prints one line per upward include and exits 1 if any.
"""

import os
import pathlib
import re
import sys

# Lowest first. Each row names what the area may include besides itself.
LAYERS = {
    "async": [],
    "bridge": ["async"],
    "audio": [],
    "platform": ["async", "bridge", "audio"],
    "ptt": ["async", "bridge", "audio", "platform"],
    "native_mic": ["async", "bridge", "audio", "platform"],
    "voice_engine": ["async", "bridge", "audio", "platform", "native_mic"],
    "screen_capture": ["async", "bridge", "audio", "platform", "native_mic", "voice_engine"],
    "screen_audio": ["async", "bridge", "audio", "platform", "native_mic", "voice_engine"],
    "app": ["async", "bridge", "audio", "platform", "ptt", "native_mic", "voice_engine",
            "screen_capture", "screen_audio"],
}

# Which other platform areas a platform area (interface and backends alike) may include. A
# backend folder of the one may include the same-named backend folder of the other.
PLATFORM = {
    "shell": ["tray"],
}

# Folders of tests/ that hold shared test helpers any test may include.
TEST_SUPPORT = {"support", "rig"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}
SKIPPED_FOLDERS = {"node_modules", "e2e", "sfu"}


def split_platform(parts):
    """('apm', 'linux') for platform/apm/linux/x.h, ('apm', None) for platform/apm/x.h."""
    area = parts[1] if len(parts) > 2 else None
    backend = parts[2] if len(parts) > 3 else None
    return area, backend


def check_include(file_parts, include_parts, in_tests):
    """The reason this include runs upward, or None when it is allowed."""
    src_area = file_parts[0]
    inc_area = include_parts[0]
    if in_tests and inc_area in TEST_SUPPORT:
        return None
    if src_area not in LAYERS:
        return f"area '{src_area}' is not in the layer table of tools/check_layers.py"
    if inc_area not in LAYERS:
        return f"area '{inc_area}' is not in the layer table of tools/check_layers.py"
    if src_area != inc_area:
        if inc_area in LAYERS[src_area]:
            return None
        return f"{src_area} may not include {inc_area}"
    if src_area != "platform":
        return None
    own, own_backend = split_platform(file_parts)
    other, other_backend = split_platform(include_parts)
    if own is None or other is None:
        return None
    if other == own:
        if own_backend is None and other_backend is not None and not in_tests:
            return f"the platform/{own} interface may not include its backend {other_backend}/"
        return None
    if other not in PLATFORM.get(own, []):
        return f"platform/{own} may not include platform/{other}"
    if other_backend is not None and other_backend != own_backend:
        return f"platform/{own} may include only the {own_backend or 'interface'} side of platform/{other}"
    return None


def sources(base):
    """The C and C++ files under `base`, without the JavaScript test suites and their packages."""
    for folder, subfolders, files in os.walk(base):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS)
        for name in sorted(files):
            path = pathlib.Path(folder, name)
            if path.suffix in SOURCE_SUFFIXES:
                yield path


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    include_roots = {"src": [root / "src"], "tests": [root / "src", root / "tests"],
                     "bench": [root / "src", root / "tests", root / "bench"]}
    problems = []
    for top, roots in include_roots.items():
        base = root / top
        if not base.is_dir():
            continue
        for path in sources(base):
            rel = path.relative_to(base)
            text = path.read_text(errors="replace")
            for match in INCLUDE.finditer(text):
                include = match.group(1)
                if "/" not in include:
                    continue  # a file of the same folder
                if not any((r / include).is_file() for r in roots):
                    continue  # generated or third-party
                reason = check_include(rel.parts, pathlib.PurePosixPath(include).parts, top != "src")
                if reason:
                    line = text.count("\n", 0, match.start()) + 1
                    problems.append(f"{top}/{rel}:{line}: includes \"{include}\": {reason}")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) run against the layering (tools/check_layers.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
