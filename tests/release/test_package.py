"""scripts/package.sh: the package of a build holds exactly the module, the
install script, INSTALL.txt and the linked-in libraries' licences, named by
version and the module's own architecture; a module that does not fit a
stock server, or another architecture than asked, is not packaged.

    STV_BUILD_DIR=build STV_MODULE=build/Stratovane.fmx STV_VERSION=1.0.2.0 \\
    STV_SAMPLE_MODULE=build/tests/host/sample_plugin.fmx python3 -m unittest -v test_package
"""

import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PACKAGE = os.path.join(REPO, "scripts", "package.sh")
BUILD = os.environ["STV_BUILD_DIR"]
MODULE = os.environ["STV_MODULE"]
VERSION = os.environ["STV_VERSION"]
ELF_MACHINE = {62: "x86_64", 183: "aarch64"}
PUGIXML_COPYRIGHT = "/usr/share/doc/libpugixml-dev/copyright"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def machine_of(path):
    return ELF_MACHINE[int.from_bytes(read(path)[18:20], "little")]


def package(*arguments):
    return subprocess.run(["bash", PACKAGE, *arguments], capture_output=True, text=True, timeout=120)


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stv-package-")
        self.out = os.path.join(self.work, "dist")

    def tearDown(self):
        shutil.rmtree(self.work)

    def fixture_build(self, module_bytes):
        """A build folder holding the given module and the build's cache and
        archive list, as another build (a cross build) would have them."""
        build = os.path.join(self.work, "other-build")
        os.makedirs(build)
        for name in ("CMakeCache.txt", "linked-archives.txt"):
            shutil.copy(os.path.join(BUILD, name), build)
        with open(os.path.join(build, "Stratovane.fmx"), "wb") as f:
            f.write(module_bytes)
        return build

    def assert_nothing_packaged(self, result, words):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(words, result.stderr)
        self.assertFalse(os.path.exists(self.out) and os.listdir(self.out), "a package was written")

    def test_package_of_the_build(self):
        result = package("--build", BUILD, "--out", self.out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        arch = machine_of(MODULE)
        folder = f"Stratovane-{VERSION}-linux-{arch}"
        tarball = os.path.join(self.out, folder + ".tar.gz")
        self.assertEqual(result.stdout.strip().splitlines()[-1], tarball)
        self.assertEqual(os.listdir(self.out), [folder + ".tar.gz"])

        with tarfile.open(tarball) as archive:
            members = {m.name: m for m in archive.getmembers()}
            self.assertEqual(set(members), {folder, f"{folder}/Stratovane.fmx", f"{folder}/install-fms.sh",
                                            f"{folder}/INSTALL.txt", f"{folder}/licences",
                                            f"{folder}/licences/pugixml.copyright"})
            modes = {name[len(folder):]: m.mode for name, m in members.items() if m.isfile()}
            self.assertEqual(modes, {"/Stratovane.fmx": 0o755, "/install-fms.sh": 0o755, "/INSTALL.txt": 0o644,
                                     "/licences/pugixml.copyright": 0o644})
            self.assertTrue(all(m.uid == 0 and m.gid == 0 for m in members.values()))

            def content(name):
                return archive.extractfile(f"{folder}/{name}").read()

            self.assertEqual(content("Stratovane.fmx"), read(MODULE))
            self.assertEqual(content("install-fms.sh"), read(os.path.join(REPO, "scripts", "install-fms.sh")))
            self.assertEqual(content("licences/pugixml.copyright"), read(PUGIXML_COPYRIGHT))
            text = content("INSTALL.txt").decode()
            self.assertIn(f"Stratovane {VERSION} for FileMaker Server on Linux ({arch})", text)
            self.assertIn(f"tar -xzf {folder}.tar.gz", text)
            self.assertIn("Connectors > Plug-ins", text)
            self.assertNotIn("@", text)

    def test_another_architectures_build_is_named_by_its_module(self):
        # The build's module with its ELF machine set to AArch64: the name
        # comes from the module, not from this machine.
        module = bytearray(read(MODULE))
        module[18:20] = (183).to_bytes(2, "little")
        build = self.fixture_build(bytes(module))
        result = package("--build", build, "--arch", "aarch64", "--out", self.out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(os.listdir(self.out), [f"Stratovane-{VERSION}-linux-aarch64.tar.gz"])

    def test_refusals(self):
        other_arch = "aarch64" if machine_of(MODULE) == "x86_64" else "x86_64"
        cases = [
            ("ArchitectureOtherThanAsked", lambda: ["--build", BUILD, "--arch", other_arch],
             f"is built for {machine_of(MODULE)}, not {other_arch}"),
            ("NoModule", lambda: ["--build", os.path.join(self.work, "empty")], "no module at"),
            ("NotAnElfFile", lambda: ["--build", self.fixture_build(b"#!/bin/sh\n")], "is not an ELF file"),
            ("ModuleThatDoesNotFit", lambda: ["--build", self.fixture_build(read(os.environ["STV_SAMPLE_MODULE"]))],
             "would not load on a stock server: not packaged"),
        ]
        os.makedirs(os.path.join(self.work, "empty"))
        for name, arguments, words in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.work, "other-build"), ignore_errors=True)
                self.assert_nothing_packaged(package(*arguments(), "--out", self.out), words)

    def test_the_refused_module_says_why(self):
        build = self.fixture_build(read(os.environ["STV_SAMPLE_MODULE"]))
        result = package("--build", build, "--out", self.out)
        self.assertIn("PROBLEM: has a run path", result.stderr)


if __name__ == "__main__":
    unittest.main()
