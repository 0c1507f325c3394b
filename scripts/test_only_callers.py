#!/usr/bin/env python3
"""Lists functions defined in the program's code whose only callers are tests.

A helper that only tests call, while the program runs a copy of the same rule of its own, is a
test that passes whatever the program does. This reads the object files of a finished build:
a function defined (nm: T) in an object of the program's targets counts as called when another
program object refers to it (nm: U), when its own object refers to it outside its debug
sections (readelf -r: a call from beside it, an address taken, a vtable slot), or when its
own source file names it again (a call the compiler inlined). Those only tests, benchmarks or
fuzzers refer to are reported, unless scripts/test_only_callers.allow lists them with a
reason. Fails when any is reported.

  scripts/test_only_callers.py <build dir>
"""

import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ALLOW = os.path.join(ROOT, "scripts", "test_only_callers.allow")
# Targets whose code is not the program's: tests, their shared helpers, benchmarks, fuzzers and
# the journeys that drive the program from outside.
NOT_PROGRAM = re.compile(r"(_tests|_test_support|_bench|_fuzz)$|^launcher_journey$")


def target_of(path):
    for part in path.split(os.sep):
        if part.endswith(".dir"):
            return part[: -len(".dir")]
    return None


def nm_lines(objects, flag):
    out = subprocess.run(["nm", "-A", flag, *objects], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        path, _, rest = line.partition(":")
        fields = rest.split()
        if len(fields) >= 2:
            yield path, fields[-2], fields[-1]


def in_chunks(items, size=400):
    for i in range(0, len(items), size):
        yield items[i : i + size]


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def plain_name(demangled):
    """The qualified name without parameters, return type or template arguments' spaces."""
    depth = 0
    for i, c in enumerate(demangled):
        if c in "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0 and not demangled.startswith("operator", max(0, i - 8)):
            return demangled[:i]
    return demangled


def referenced_beside(obj, symbols):
    """The symbols of `symbols` that the object refers to outside its debug sections."""
    out = subprocess.run(["readelf", "-rW", obj], check=True, capture_output=True, text=True).stdout
    found = set()
    skip = False
    for line in out.splitlines():
        if line.startswith("Relocation section"):
            skip = ".debug" in line
            continue
        if skip:
            continue
        fields = line.split()
        if len(fields) >= 5 and fields[4] in symbols:
            found.add(fields[4])
    return found


def named_again(source, name):
    """Whether the source names the function's last component at least twice (its definition and
    a use the compiler may have inlined)."""
    last = name.split("::")[-1]
    if not re.fullmatch(r"~?\w+", last):
        return True  # operators and the like: not worth guessing
    try:
        with open(source, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return True
    return len(re.findall(r"(?<![\w~])" + re.escape(last) + r"\b", text)) >= 2


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    source_of = {}
    for entry in commands:
        output = entry.get("output")
        if not output:
            match = re.search(r"(?:^|\s)-o\s+(\S+)", entry.get("command", ""))
            output = match.group(1) if match else None
        if output:
            source_of[os.path.normpath(os.path.join(entry["directory"], output))] = entry["file"]
    source_root = build
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                source_root = line.split("=", 1)[1].strip()
    objects = [o for o in source_of if o.endswith(".o") and os.path.exists(o)]
    program = {o for o in objects if target_of(o) and not NOT_PROGRAM.search(target_of(o))}

    defined = {}  # symbol -> program object defining it
    used_by_program = set()
    used_by_tests = set()
    jobs = [(chunk, flag) for chunk in in_chunks(objects, 100) for flag in ("--defined-only", "--undefined-only")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        listed = list(pool.map(lambda job: list(nm_lines(*job)), jobs))
    for (_, flag), lines in zip(jobs, listed):
        for path, kind, symbol in lines:
            if flag == "--defined-only":
                if kind == "T" and path in program:
                    defined.setdefault(symbol, path)
            else:
                (used_by_program if path in program else used_by_tests).add(symbol)

    candidates = {s: o for s, o in defined.items() if s in used_by_tests and s not in used_by_program}
    by_object = {}
    for symbol, obj in candidates.items():
        by_object.setdefault(obj, set()).add(symbol)
    for obj, symbols in by_object.items():
        for symbol in referenced_beside(obj, symbols):
            del candidates[symbol]

    names = demangle(sorted(candidates))
    allowed = {}
    with open(ALLOW, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, reason = (part.strip() for part in line.partition("|"))
            if not reason:
                sys.exit(f"{ALLOW}:{number}: '{name}' gives no reason")
            allowed[name] = reason

    found = {}
    for symbol, obj in candidates.items():
        name = plain_name(names[symbol])
        source = source_of.get(obj, "")
        if named_again(source, name):
            continue
        found.setdefault(name, os.path.relpath(source, source_root))

    def allowed_by(name):
        # An entry ending in '*' covers every name it begins (a test kit's members).
        return [a for a in allowed if a == name or (a.endswith("*") and name.startswith(a[:-1]))]

    offences = sorted((n, s) for n, s in found.items() if not allowed_by(n))
    used = {a for n in found for a in allowed_by(n)}
    for name in sorted(set(allowed) - used):
        print(f"test-only callers: '{name}' is allowed but has program callers now (or is gone)")
    if offences:
        print("test-only callers: functions of the program that only tests call (call them from the program,")
        print(f"or fold the program's copy into them; a deliberate one goes in {os.path.relpath(ALLOW, ROOT)}):")
        for name, source in offences:
            print(f"  {name}  ({source})")
        sys.exit(1)
    print(f"test-only callers: none outside the allow-list ({len(found)} allowed)")


if __name__ == "__main__":
    main()
