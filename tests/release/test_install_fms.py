"""scripts/install-fms.sh into --root trees laid out as FileMaker Server's
and Claris Server's folders (names with spaces): where the module lands, its
mode and group, what it says it replaces, and the refusals, after which
nothing in the tree or outside it has changed.

    STV_MODULE=build/Stratovane.fmx python3 -m unittest -v test_install_fms
"""

import grp
import hashlib
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
INSTALL = os.path.join(REPO, "scripts", "install-fms.sh")
MODULE = os.environ["STV_MODULE"]

FMS = "opt/FileMaker/FileMaker Server"
SCRIPT_ENGINE = f"{FMS}/Database Server/Extensions"
WEB_PUBLISHING = f"{FMS}/Web Publishing/publishing-engine/cwpc/Plugins"
DATA_API = f"{FMS}/Web Publishing/publishing-engine/wip/Plugins"
CLARIS = "opt/Claris/Server"
CLARIS_EXTENSIONS = f"{CLARIS}/Extensions"
PLUGIN = "Stratovane.fmx"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_group():
    """A group the installer may give the copies: as root one that is not
    root's own, so that a change shows; else the user's own."""
    if os.geteuid() == 0:
        for name in ("daemon", "nogroup", "users"):
            try:
                return grp.getgrnam(name)
            except KeyError:
                continue
    return grp.getgrgid(os.getgid())


def snapshot(top):
    """Every path under top with its kind and content digest."""
    seen = {}
    for folder, subfolders, files in os.walk(top):
        for name in subfolders + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                seen[path] = "link:" + os.readlink(path)
            elif os.path.isdir(path):
                seen[path] = "folder"
            else:
                seen[path] = hashlib.sha256(read(path)).hexdigest() + oct(os.stat(path).st_mode)
    return seen


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="stv install ")  # a space in the root too
        self.root = os.path.join(self.work, "server root")
        self.outside = os.path.join(self.work, "outside")
        os.makedirs(self.root)
        os.makedirs(self.outside)
        self.group = test_group()

    def tearDown(self):
        shutil.rmtree(self.work)

    def make(self, *folders):
        for folder in folders:
            os.makedirs(os.path.join(self.root, folder), exist_ok=True)

    def at(self, folder):
        return os.path.join(self.root, folder, PLUGIN)

    def install(self, *arguments, module=MODULE, group=True):
        command = ["bash", INSTALL, "--module", module, "--root", self.root]
        if group:
            command += ["--group", self.group.gr_name]
        return subprocess.run(command + list(arguments), capture_output=True, text=True, timeout=60)

    def assert_installed(self, folder):
        path = self.at(folder)
        self.assertEqual(read(path), read(MODULE))
        info = os.stat(path)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o750)
        self.assertEqual(info.st_gid, self.group.gr_gid)

    def assert_no_leftovers(self):
        leftovers = [path for path in snapshot(self.work) if os.path.basename(path).startswith(f".{PLUGIN}.")]
        self.assertEqual(leftovers, [])

    def test_script_engine_only_by_default(self):
        self.make(SCRIPT_ENGINE, WEB_PUBLISHING, DATA_API)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_installed(SCRIPT_ENGINE)
        self.assertFalse(os.path.exists(self.at(WEB_PUBLISHING)))
        self.assertFalse(os.path.exists(self.at(DATA_API)))
        self.assertIn(f"installing {self.at(SCRIPT_ENGINE)}", result.stdout)
        self.assertIn("Connectors > Plug-ins", result.stdout)
        self.assertIn("user fmserver", result.stdout)
        self.assert_no_leftovers()

    def test_web_publishing_and_data_api_on_request(self):
        self.make(SCRIPT_ENGINE, WEB_PUBLISHING, DATA_API)
        result = self.install("--web-publishing", "--data-api")
        self.assertEqual(result.returncode, 0, result.stderr)
        for folder in (SCRIPT_ENGINE, WEB_PUBLISHING, DATA_API):
            self.assert_installed(folder)
        self.assert_no_leftovers()

    def test_claris_server(self):
        self.make(CLARIS_EXTENSIONS)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_installed(CLARIS_EXTENSIONS)

    def test_chosen_server_when_both_are_there(self):
        self.make(SCRIPT_ENGINE, CLARIS_EXTENSIONS)
        result = self.install("--server", "claris")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_installed(CLARIS_EXTENSIONS)
        self.assertFalse(os.path.exists(self.at(SCRIPT_ENGINE)))

    def test_a_module_of_another_architecture_only_goes_into_a_tree(self):
        self.make(SCRIPT_ENGINE)
        foreign = os.path.join(self.work, PLUGIN)
        data = bytearray(read(MODULE))
        other = 183 if os.uname().machine == "x86_64" else 62  # ELF machine: aarch64, x86_64
        data[18:20] = other.to_bytes(2, "little")
        with open(foreign, "wb") as f:
            f.write(data)
        result = self.install(module=foreign)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("not for this machine", result.stdout)
        self.assertEqual(read(self.at(SCRIPT_ENGINE)), bytes(data))
        before = snapshot(self.work)
        refused = subprocess.run(["bash", INSTALL, "--module", foreign], capture_output=True,
                                 text=True, timeout=60)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("this machine is", refused.stderr)
        self.assertEqual(snapshot(self.work), before)

    def test_a_different_file_is_replaced_and_named(self):
        self.make(SCRIPT_ENGINE)
        old = b"an older plug-in"
        with open(self.at(SCRIPT_ENGINE), "wb") as f:
            f.write(old)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_installed(SCRIPT_ENGINE)
        self.assertIn(f"replacing {self.at(SCRIPT_ENGINE)} ({len(old)} bytes, sha256 "
                      f"{hashlib.sha256(old).hexdigest()})", result.stdout)

    def test_the_same_file_again_is_said_so(self):
        self.make(SCRIPT_ENGINE)
        self.assertEqual(self.install().returncode, 0)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"already installed: {self.at(SCRIPT_ENGINE)}", result.stdout)
        self.assertNotIn("replacing", result.stdout)
        self.assert_installed(SCRIPT_ENGINE)

    def test_default_group_under_a_test_root(self):
        self.make(SCRIPT_ENGINE)
        result = self.install(group=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        try:
            fmsadmin = grp.getgrnam("fmsadmin")
        except KeyError:
            self.assertIn("note: no group fmsadmin on this machine", result.stdout)
        else:
            self.assertEqual(os.stat(self.at(SCRIPT_ENGINE)).st_gid, fmsadmin.gr_gid)

    def test_refusals_change_nothing(self):
        not_a_plugin = os.path.join(self.outside, "notes.txt")
        outside_file = os.path.join(self.outside, "precious")

        def fms_with_data_api_missing():
            self.make(SCRIPT_ENGINE, WEB_PUBLISHING)
            return ["--web-publishing", "--data-api"]

        def extensions_linked_outside():
            self.make(os.path.dirname(SCRIPT_ENGINE))
            os.symlink(self.outside, os.path.join(self.root, SCRIPT_ENGINE))
            return []

        def server_folder_linked_outside():
            self.make("opt/FileMaker")
            os.makedirs(os.path.join(self.outside, "FileMaker Server", "Database Server", "Extensions"))
            os.symlink(os.path.join(self.outside, "FileMaker Server"), os.path.join(self.root, FMS))
            return []

        def plugin_is_a_link():
            self.make(SCRIPT_ENGINE)
            os.symlink(outside_file, self.at(SCRIPT_ENGINE))
            return []

        def plugin_is_a_folder():
            self.make(SCRIPT_ENGINE)
            os.makedirs(self.at(SCRIPT_ENGINE))
            return []

        def both_servers():
            self.make(SCRIPT_ENGINE, CLARIS_EXTENSIONS)
            return []

        def claris_with_web_publishing():
            self.make(CLARIS_EXTENSIONS)
            return ["--web-publishing"]

        def unknown_group():
            self.make(SCRIPT_ENGINE)
            return ["--group", "stv-no-such-group"]

        def not_a_plugin_module():
            self.make(SCRIPT_ENGINE)
            return ["--module", not_a_plugin]

        cases = [
            # name, tree and extra options, words of the refusal
            ("NoServer", lambda: [], "no FileMaker Server here"),
            ("BothServers", both_servers, "choose with --server fms or --server claris"),
            ("DataApiFolderMissing", fms_with_data_api_missing, f"no folder {os.path.join(self.root, DATA_API)}"),
            ("ExtensionsLinkedOutside", extensions_linked_outside, "leads outside"),
            ("ServerFolderLinkedOutside", server_folder_linked_outside, "leads outside"),
            ("PluginIsALink", plugin_is_a_link, "is a symbolic link: not followed"),
            ("PluginIsAFolder", plugin_is_a_folder, "is there but is not a plain file"),
            ("ClarisWithWebPublishing", claris_with_web_publishing, "no web publishing folders are known"),
            ("UnknownGroup", unknown_group, "no group stv-no-such-group"),
            ("NotAPlugin", not_a_plugin_module, "is not a Linux plug-in"),
        ]
        for name, prepare, words in cases:
            with self.subTest(name):
                shutil.rmtree(self.root)
                shutil.rmtree(self.outside)
                os.makedirs(self.root)
                os.makedirs(self.outside)
                with open(not_a_plugin, "w") as f:
                    f.write("not a plug-in\n")
                with open(outside_file, "w") as f:
                    f.write("must stay\n")
                options = prepare()
                before = snapshot(self.work)
                result = self.install(*options)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(words, result.stderr)
                self.assertEqual(snapshot(self.work), before)

    def test_missing_root_is_refused(self):
        result = subprocess.run(["bash", INSTALL, "--module", MODULE, "--root", os.path.join(self.work, "none")],
                                capture_output=True, text=True, timeout=60)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no folder", result.stderr)


if __name__ == "__main__":
    unittest.main()
