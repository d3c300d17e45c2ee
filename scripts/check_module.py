#!/usr/bin/env python3
"""Checks that a built Stratovane.fmx loads on a stock FileMaker Server host
(Ubuntu 22.04 or 24.04, x86_64 or aarch64), whose oldest parts are Ubuntu
22.04's: glibc 2.35, libstdc++ of GCC 12, OpenSSL 3.0, libcurl 7.81.

    check_module.py MODULE --version VERSION [--objdump TOOL] [--readelf TOOL]
                    [--sources DIR] [--manual DIR]

- Linking (readelf -d): libFMWrapper.so is needed, and otherwise only
  libraries a stock server has; the soname is VERSION (the host shows it as
  the plug-in's version); no run path.
- Symbol versions (objdump -T): no required version past Ubuntu 22.04's.
- libcurl: every libcurl name the product's sources use (under --sources,
  the repository by default; tests, fuzz targets and benchmarks are not
  shipped) and every curl_* function the module imports was in libcurl
  7.81.0, by libcurl's manual pages (Debian's libcurl4-doc): an option's own
  page says in its AVAILABILITY section when it was added, libcurl-symbols(3)
  when each name was introduced; the later of the two counts.

Prints what it found and one line per problem, naming the offending library,
symbol or name; the exit status is 1 when there is any problem.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

HOST_LIBRARY = "libFMWrapper.so"
# What a stock Ubuntu 22.04/24.04 server has: glibc's libraries and loaders,
# the compiler's runtime, and libcurl4 (OpenSSL flavour) with its OpenSSL and
# zlib.
STOCK_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1",
    "libstdc++.so.6", "libgcc_s.so.1",
    "libcurl.so.4", "libssl.so.3", "libcrypto.so.3", "libz.so.1",
}
# The highest symbol version of each family that Ubuntu 22.04 has.
VERSION_CEILINGS = {
    "GLIBC": "2.35",
    "GLIBCXX": "3.4.30",
    "CXXABI": "1.3.13",
    "GCC": "12.0.0",
    "OPENSSL": "3.0.0",
    "ZLIB": "1.2.9",
}
# libcurl4's own version node: the OpenSSL flavour, which a server has.
EXACT_VERSIONS = {"CURL_OPENSSL_4"}
CURL_CEILING = "7.81.0"

# Where the module's code lives: everything but what is never shipped.
UNSHIPPED_FOLDERS = {"tests", "fuzz", "bench", ".git", ".run", "dist"}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
CURL_CONSTANT = re.compile(r"\b(CURL[A-Z]*_[A-Z0-9_]+)\b")
# A function is a name called or taken the address of; curl_off_t,
# curl_slist and the like are types, which the manual does not date.
CURL_FUNCTION = re.compile(r"\b(curl_[a-z0-9_]+)\b(?=\s*\()|&\s*(curl_[a-z0-9_]+)\b")


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {result.stderr.strip()}")
    return result.stdout


# --- linking -------------------------------------------------------------

def parse_dynamic(readelf_text):
    """(needed libraries, soname or None, run paths) from `readelf -d`."""
    needed, soname, paths = [], None, []
    for line in readelf_text.splitlines():
        value = re.search(r"\[(.*)\]", line)
        if not value:
            continue
        if "(NEEDED)" in line:
            needed.append(value.group(1))
        elif "(SONAME)" in line:
            soname = value.group(1)
        elif "(RUNPATH)" in line or "(RPATH)" in line:
            paths.append(value.group(1))
    return needed, soname, paths


def link_problems(needed, soname, paths, version):
    problems = []
    if HOST_LIBRARY not in needed:
        problems.append(f"{HOST_LIBRARY} is not among the needed libraries: the host's FM_* calls would not bind")
    for library in needed:
        if library != HOST_LIBRARY and library not in STOCK_LIBRARIES:
            problems.append(f"needs {library}, which a stock server does not have")
    if soname is None:
        problems.append(f"no soname: the host shows the soname as the version (expected {version})")
    elif soname != version:
        problems.append(f"soname is {soname}, not the version {version}")
    for path in paths:
        problems.append(f"has a run path ({path}): a server loads the module with none")
    return problems


# --- symbol versions -----------------------------------------------------

def parse_dynamic_symbols(objdump_text):
    """[(name, version or None, undefined)] from `objdump -T`."""
    symbols = []
    for line in objdump_text.splitlines():
        if "\t" not in line:
            continue
        left, right = line.split("\t", 1)
        fields = right.split()
        if len(fields) < 2:
            continue
        name = fields[-1]
        version = fields[-2].strip("()") if len(fields) >= 3 else None
        if version == "Base":
            version = None
        symbols.append((name, version, "*UND*" in left))
    return symbols


def symbol_version_problems(symbols):
    """Problems, and the highest version required in each family."""
    problems, highest = [], {}
    for name, version, undefined in symbols:
        if not undefined or version is None:
            continue
        if version in EXACT_VERSIONS:
            highest.setdefault(version, version)
            continue
        family, _, number = version.rpartition("_")
        ceiling = VERSION_CEILINGS.get(family)
        if ceiling is None or not re.fullmatch(r"\d+(\.\d+)*", number):
            problems.append(f"{name}@{version}: a version a stock server's libraries may not have")
            continue
        if version_tuple(number) > version_tuple(ceiling):
            problems.append(f"{name}@{version}: past {family}_{ceiling}, the highest Ubuntu 22.04 has")
        if family not in highest or version_tuple(number) > version_tuple(highest[family]):
            highest[family] = number
    return problems, highest


# --- libcurl names -------------------------------------------------------

def product_sources(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(name for name in subfolders
                               if name not in UNSHIPPED_FOLDERS and not name.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def curl_names_in_sources(root):
    """{name: first file using it} for the libcurl names in the sources."""
    names = {}
    for path in product_sources(root):
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        found = set(CURL_CONSTANT.findall(text))
        found.update(called or taken for called, taken in CURL_FUNCTION.findall(text))
        for name in found:
            names.setdefault(name, os.path.relpath(path, root))
    return names


def read_page(path):
    with gzip.open(path, "rt", encoding="utf-8", errors="replace") as page:
        return page.read()


def plain(roff):
    text = re.sub(r"\\f[BIRP]|\\f\(..", "", roff)
    return re.sub(r"\s+", " ", text.replace("\\-", "-")).strip()


SINCE_START = re.compile(r"^(Always|Available in all libcurl versions)\b", re.I)
ADDED_IN = re.compile(r"^(?:This (?:function |option )?was |Option |Function )?(?:added|introduced) in"
                      r"(?: (?:libcurl|curl))? (\d+(?:\.\d+)+)", re.I)


def availability(page_text):
    """The version a page's AVAILABILITY section says its subject came in:
    "0" for always, None when the section dates only details."""
    section = re.search(r"^\.SH AVAILABILITY\s*\n(.*?)(?=^\.SH|\Z)", page_text, re.M | re.S)
    if not section:
        return None
    text = plain(section.group(1))
    if SINCE_START.match(text):
        return "0"
    added = ADDED_IN.match(text)
    return added.group(1) if added else None


class CurlManual:
    """libcurl's manual pages: libcurl-symbols(3) and one page per option
    and function."""

    def __init__(self, folder):
        self.folder = folder
        index = os.path.join(folder, "libcurl-symbols.3.gz")
        if not os.path.exists(index):
            raise RuntimeError(f"{index} is missing: install libcurl4-doc (scripts/setup.sh), "
                               "and keep manual pages where dpkg is told to leave them out")
        self.introduced, self.removed, self.deprecated = {}, {}, {}
        for entry in re.finditer(r"^\.IP (\S+)\n((?:(?!\.IP ).*\n?)*)", read_page(index), re.M):
            name, notes = entry.group(1), entry.group(2)
            for field, table in (("Introduced in", self.introduced), ("Last used in", self.removed),
                                 ("Deprecated since", self.deprecated)):
                found = re.search(field + r" (\d+(?:\.\d+)*)", notes)
                if found:
                    table[name] = found.group(1)

    def page_version(self, name):
        path = os.path.join(self.folder, name + ".3.gz")
        return availability(read_page(path)) if os.path.exists(path) else None

    def since(self, name):
        """The version from which libcurl has the name, or None if the
        manual dates it nowhere."""
        dates = [date for date in (self.introduced.get(name), self.page_version(name)) if date]
        return max(dates, key=version_tuple) if dates else None


def curl_problems(names, manual):
    """Problems, and (name, since, where) for every name checked."""
    problems, checked = [], []
    for name in sorted(names):
        where = names[name]
        if name in manual.removed:
            problems.append(f"{name} ({where}): removed from libcurl after {manual.removed[name]}")
            continue
        since = manual.since(name)
        if since is None:
            if name.endswith("_LAST"):
                # An enum's end marker: its value is the compiling header's
                # count, not something the library must know.
                checked.append((name, "end marker", where))
                continue
            problems.append(f"{name} ({where}): libcurl's manual does not say when it was added")
            continue
        checked.append((name, since, where))
        if version_tuple(since) > version_tuple(CURL_CEILING):
            problems.append(f"{name} ({where}): added in libcurl {since}, past {CURL_CEILING} (Ubuntu 22.04)")
    return problems, checked


# --- the whole check -----------------------------------------------------

def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("module")
    parser.add_argument("--version", required=True, help="the project version, expected as the soname")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--sources", default=REPO, help="the source tree to read libcurl names from")
    parser.add_argument("--manual", default="/usr/share/man/man3", help="libcurl's manual pages")
    args = parser.parse_args(argv)

    try:
        needed, soname, paths = parse_dynamic(run([args.readelf, "-d", args.module]))
        symbols = parse_dynamic_symbols(run([args.objdump, "-T", args.module]))
        manual = CurlManual(args.manual)
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as failure:
        print(f"cannot check {args.module}: {failure}", file=sys.stderr)
        return 1

    problems = link_problems(needed, soname, paths, args.version)
    version_faults, highest = symbol_version_problems(symbols)
    problems += version_faults

    names = curl_names_in_sources(args.sources)
    for name, version, undefined in symbols:
        if undefined and name.startswith("curl_"):
            names.setdefault(name, "imported by the module")
    curl_faults, checked = curl_problems(names, manual)
    problems += curl_faults

    print(f"module: {args.module}")
    print(f"soname: {soname}; needs: {', '.join(needed)}")
    print("highest symbol versions: " + ", ".join(
        family if family in EXACT_VERSIONS else f"{family}_{number}" for family, number in sorted(highest.items())))
    print(f"libcurl names (at most {CURL_CEILING}):")
    for name, since, where in checked:
        print(f"  {name:32} {'always' if since == '0' else since:10} {where}"
              + (f" (deprecated since {manual.deprecated[name]})" if name in manual.deprecated else ""))
    for problem in problems:
        print(f"PROBLEM: {problem}")
    print("fits a stock server" if not problems else f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
