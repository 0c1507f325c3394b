#!/usr/bin/env python3
"""Writes the open-source notices text from the Debian copyright files of the components.

usage: notices_gen.py <components list> <output> [<doc root>] [<version file>]
                      [--libraries <file>] [--package <dir>]...

Each section is one licence text: a heading "== <SPDX id> ==", "Used by:" with one
"  <component> <version>" line per component under it, the text, and "---". Sections run in
ascending order of their identifiers (texts break ties). Machine-readable copyright files
(DEP-5) are split into their licences; any other file is taken whole under the identifier the
list gives it. A component without its copyright file or version fails the build.

--libraries names a file of the shared and static libraries the program links, one path a
line, as the build found them: every one of them and every library they load in turn (ldd)
is traced to the Debian package that installed it, and that package joins the list; its
copyright file is split as above or, when it is not machine-readable and the list gives no
expression for it, shown whole as "LicenseRef-<package>". --package names a folder of a
package from another registry that the program loads at run time (package.json and LICENSE).
"""

import json
import os
import re
import subprocess
import sys
from pathlib import Path

COMMON_LICENSES = Path("/usr/share/common-licenses")

# Debian short names as SPDX identifiers, compared without case.
SPDX = {
    "apache-2.0": "Apache-2.0",
    "apache-2": "Apache-2.0",
    "artistic": "Artistic-1.0-Perl",
    "bsd-2-clause": "BSD-2-Clause",
    "bsd-3-clause": "BSD-3-Clause",
    "bsd-4-clause": "BSD-4-Clause",
    "bsl-1.0": "BSL-1.0",
    "cc0": "CC0-1.0",
    "cc0-1.0": "CC0-1.0",
    "curl": "curl",
    "expat": "MIT",
    "mit": "MIT",
    "ftl": "FTL",
    "gpl-1": "GPL-1.0-only",
    "gpl-1+": "GPL-1.0-or-later",
    "gpl-2": "GPL-2.0-only",
    "gpl-2+": "GPL-2.0-or-later",
    "gpl-3": "GPL-3.0-only",
    "gpl-3+": "GPL-3.0-or-later",
    "isc": "ISC",
    "lgpl-2": "LGPL-2.0-only",
    "lgpl-2+": "LGPL-2.0-or-later",
    "lgpl-2.1": "LGPL-2.1-only",
    "lgpl-2.1+": "LGPL-2.1-or-later",
    "lgpl-3": "LGPL-3.0-only",
    "lgpl-3+": "LGPL-3.0-or-later",
    "mpl-1.1": "MPL-1.1",
    "mpl-2.0": "MPL-2.0",
    "ofl-1.1": "OFL-1.1",
    "sil-ofl-1.1": "OFL-1.1",
    "public-domain": "LicenseRef-public-domain",
    "publicdomain": "LicenseRef-public-domain",
    "unlicense": "Unlicense",
    "zlib": "Zlib",
    "zlib/libpng": "Zlib",
    "libpng": "Libpng",
    "libpng-2.0": "libpng-2.0",
    "ijg": "IJG",
    "libtiff": "libtiff",
    "python": "Python-2.0",
    "0bsd": "0BSD",
    "boost-1.0": "BSL-1.0",
    "cc-by-3.0": "CC-BY-3.0",
    "fsfap": "FSFAP",
    "fsful": "FSFUL",
    "fsfullr": "FSFULLR",
    "ntp": "NTP",
    "oldap-2.8": "OLDAP-2.8",
    "x11": "X11",
    "mit-open-group": "MIT-open-group",
    "sunpro": "SunPro",
    "bsd-4-clause-uc": "BSD-4-Clause-UC",
    "sil-1.1": "OFL-1.1",
}

def spdx_id(name):
    """The SPDX identifier of a Debian short name; names SPDX does not list become LicenseRef-s."""
    known = SPDX.get(name.lower())
    if known:
        return known
    return "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", name).strip("-")


def paragraphs(text):
    """DEP-5 paragraphs as lists of (field, first line, continuation lines)."""
    out, current, field = [], [], None
    for line in text.splitlines():
        if not line.strip():
            if current:
                out.append(current)
            current, field = [], None
        elif line[0] in " \t":
            if field is not None:
                field[2].append(line)
        elif ":" in line:
            name, _, value = line.partition(":")
            field = (name.strip().lower(), value.strip(), [])
            current.append(field)
    if current:
        out.append(current)
    return out


def unfold(lines):
    text = []
    for line in lines:
        stripped = line[1:] if line.startswith(" ") else line.lstrip("\t")
        text.append("" if stripped.strip() == "." else stripped.rstrip())
    return tidy("\n".join(text))


def tidy(text):
    lines = [line.rstrip() for line in text.replace("\r\n", "\n").replace("\t", "    ").split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def with_common_licence(text):
    """A short text that points at a licence in /usr/share/common-licenses gets it appended."""
    match = re.search(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])", text)
    if match and len(text) < 2000:
        path = COMMON_LICENSES / match.group(1)
        if path.is_file():
            return text + "\n\n" + tidy(path.read_text(encoding="utf-8", errors="replace"))
    return text


def split_expression(expression):
    parts = re.split(r"\s*,?\s+(?:and|or)\s+|\s*,\s*", expression.strip(), flags=re.IGNORECASE)
    return [p.strip() for p in parts if p.strip()]


class MissingLicence(Exception):
    pass


def dep5_licences(text, source):
    """(name, text) pairs of every licence the Files paragraphs name."""
    paras = paragraphs(text)
    standalone = {}
    for para in paras:
        fields = {f[0]: f for f in para}
        if "license" in fields and "files" not in fields and "format" not in fields:
            _, name, body = fields["license"]
            if body:
                standalone.setdefault(name.lower(), unfold(body))
    found = []
    for para in paras:
        fields = {f[0]: f for f in para}
        if "files" not in fields or "license" not in fields:
            continue
        _, expression, body = fields["license"]
        inline = unfold(body) if body else ""
        names = [expression] if expression.lower() in standalone else split_expression(expression)
        for name in names:
            licence_text = standalone.get(name.lower()) or (inline if len(names) == 1 else "")
            if not licence_text:
                licence_text = standalone.get(name.lower().replace(" ", "-"), "")
            if not licence_text:
                raise MissingLicence(f"notices: {source}: no text for licence '{name}'")
            found.append((name, with_common_licence(licence_text)))
    return found


def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${source:Package} ${Version}", package],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0 or not result.stdout.strip():
        sys.exit(f"notices: no installed version of {package} (run scripts/setup.sh)")
    return result.stdout.strip()


def loaded_libraries(path):
    """The library and every library it loads in turn, as real paths."""
    found = {os.path.realpath(path)}
    if ".so" not in Path(path).name:
        return found
    result = subprocess.run(["ldd", path], capture_output=True, text=True, check=False)
    for line in result.stdout.splitlines():
        match = re.search(r"=>\s+(/\S+)", line)
        if match:
            found.add(os.path.realpath(match.group(1)))
    return found


def package_index(info=Path("/var/lib/dpkg/info")):
    """Installed file -> package, from dpkg's file lists (one read, not one query per file)."""
    owners = {}
    for listing in info.glob("*.list"):
        package = listing.name[: -len(".list")].split(":", 1)[0]
        for line in listing.read_text(encoding="utf-8", errors="replace").splitlines():
            owners.setdefault(line, package)
    return owners


def owning_package(path, owners):
    """The Debian package that installed the file (merged /usr tried both ways). A library built
    here from a package's own source (the instrumented pool library of the thread-checked build)
    is held by no package: it is the package that installed a library of the same file name."""
    alternative = path[len("/usr"):] if path.startswith("/usr/") else "/usr" + path
    for candidate in (path, alternative):
        if candidate in owners:
            return owners[candidate]
    name = Path(path).name
    namesakes = {package for file, package in owners.items() if Path(file).name == name and ".so" in name}
    if len(namesakes) == 1:
        return namesakes.pop()
    sys.exit(f"notices: no installed package holds {path}")


def linked_packages(libraries_path):
    owners = package_index()
    packages = set()
    for raw in Path(libraries_path).read_text(encoding="utf-8").splitlines():
        library = raw.strip()
        if not library:
            continue
        if not Path(library).exists():
            sys.exit(f"notices: the linked library {library} is missing")
        for loaded in loaded_libraries(library):
            packages.add(owning_package(loaded, owners))
    return packages


def package_licences(package_dir):
    """A package from another registry: its name, version and licence from package.json and LICENSE."""
    folder = Path(package_dir)
    try:
        manifest = json.loads((folder / "package.json").read_text(encoding="utf-8"))
        text = tidy((folder / "LICENSE").read_text(encoding="utf-8", errors="replace"))
    except (OSError, ValueError) as error:
        sys.exit(f"notices: {folder}: {error}")
    name, version, licence = manifest.get("name"), manifest.get("version"), manifest.get("license")
    if not name or not version or not licence or not text:
        sys.exit(f"notices: {folder}/package.json lacks a name, version or licence, or LICENSE is empty")
    return f"{name} {version}", [(licence, text)]


def main():
    args, libraries, packages = [], None, []
    rest = sys.argv[1:]
    while rest:
        word = rest.pop(0)
        if word in ("--libraries", "--package") and rest:
            if word == "--libraries":
                libraries = rest.pop(0)
            else:
                packages.append(rest.pop(0))
        else:
            args.append(word)
    components_path, output = Path(args[0]), Path(args[1])
    doc_root = Path(args[2]) if len(args) > 2 else Path("/usr/share/doc")
    versions = {}
    if len(args) > 3:  # "<package> <component> <version>" lines instead of dpkg
        for line in Path(args[3]).read_text(encoding="utf-8").splitlines():
            package, _, rest_of_line = line.partition(" ")
            versions[package] = rest_of_line
    listed = {}  # package -> expression for a copyright file that is not machine-readable
    for raw in components_path.read_text(encoding="utf-8").splitlines():
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        package, _, fallback = line.partition(" ")
        listed[package] = fallback.strip()
    generated = linked_packages(libraries) - set(listed) if libraries else set()
    sections = {}  # (spdx id, text) -> set of component lines
    for package in sorted(listed) + sorted(generated):
        fallback = listed.get(package, "")
        copyright_path = doc_root / package / "copyright"
        if not copyright_path.is_file():
            sys.exit(f"notices: {copyright_path} is missing (run scripts/setup.sh)")
        text = copyright_path.read_text(encoding="utf-8", errors="replace")
        component = versions.get(package) or package_version(package)
        try:
            licences = (
                [(spdx_id(name), body) for name, body in dep5_licences(text, copyright_path)]
                if text.startswith("Format:") else None)
        except MissingLicence as error:
            if package not in generated:
                sys.exit(str(error))
            licences = None  # shown whole below
        if licences:
            pass
        elif fallback:
            licences = [(fallback, tidy(text))]
        elif package in generated:
            # Named after the source package, so its binary packages' copies are one section.
            licences = [("LicenseRef-" + component.split(" ", 1)[0], tidy(text))]
        else:
            sys.exit(f"notices: {copyright_path} is not machine-readable; give its licence in the list")
        for licence, body in licences:
            sections.setdefault((licence, body), set()).add(component)
    for package_dir in packages:
        component, licences = package_licences(package_dir)
        for licence, body in licences:
            sections.setdefault((licence, body), set()).add(component)
    blocks = []
    for (licence, body), components in sorted(sections.items()):
        used_by = "\n".join("  " + c for c in sorted(components))
        blocks.append(f"== {licence} ==\n\nUsed by:\n{used_by}\n\n{body}\n\n---\n")
    output.write_text("\n".join(blocks), encoding="utf-8")


if __name__ == "__main__":
    main()
