"""scripts/check_module.py finds what keeps a module off a stock server:
symbol versions past Ubuntu 22.04's, libraries a server lacks, a missing or
wrong soname, a run path, and libcurl names newer than 7.81.0 (read from
libcurl's installed manual pages).

    STV_SAMPLE_MODULE=build/tests/host/sample_plugin.fmx python3 -m unittest -v test_check_module
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CHECKER = os.path.join(REPO, "scripts", "check_module.py")
sys.path.insert(0, os.path.dirname(CHECKER))

import check_module  # noqa: E402


def objdump_line(version, name, undefined=True):
    """A line of `objdump -T` as binutils prints it."""
    section = "*UND*" if undefined else ".text"
    shown = "Base       " if version is None else f"({version})"
    return f"0000000000000000      DF {section}\t0000000000000000 {shown} {name}"


class SymbolVersions(unittest.TestCase):
    CASES = [
        # name, version, problem expected
        ("GlibcAtUbuntu2204", "GLIBC_2.35", False),
        ("GlibcPastUbuntu2204", "GLIBC_2.36", True),
        ("GlibcxxAtGcc12", "GLIBCXX_3.4.30", False),
        ("GlibcxxOfGcc13", "GLIBCXX_3.4.31", True),
        ("CxxabiOfGcc13", "CXXABI_1.3.14", True),
        ("LibgccOfGcc12", "GCC_12.0.0", False),
        ("LibgccOfGcc13", "GCC_13.0.0", True),
        ("Openssl30", "OPENSSL_3.0.0", False),
        ("Openssl32", "OPENSSL_3.2.0", True),
        ("ZlibOf1212", "ZLIB_1.2.12", True),
        ("GlibcPrivate", "GLIBC_PRIVATE", True),
        ("LibcurlOpensslFlavour", "CURL_OPENSSL_4", False),
        ("LibcurlGnutlsFlavour", "CURL_GNUTLS_3", True),
        ("UnversionedHostCall", None, False),
    ]

    def test_each_required_version_against_its_ceiling(self):
        for name, version, expect_problem in self.CASES:
            with self.subTest(name):
                symbols = check_module.parse_dynamic_symbols(objdump_line(version, "some_function"))
                problems, _ = check_module.symbol_version_problems(symbols)
                if expect_problem:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(f"some_function@{version}", problems[0])
                else:
                    self.assertEqual(problems, [])

    def test_defined_symbols_require_nothing(self):
        symbols = check_module.parse_dynamic_symbols(objdump_line("GLIBC_2.99", "ours", undefined=False))
        self.assertEqual(check_module.symbol_version_problems(symbols), ([], {}))

    def test_highest_of_each_family_is_reported(self):
        text = "\n".join(objdump_line(v, f"f{i}") for i, v in
                         enumerate(["GLIBC_2.2.5", "GLIBC_2.33", "GLIBC_2.4", "GLIBCXX_3.4.9", "GLIBCXX_3.4.29"]))
        _, highest = check_module.symbol_version_problems(check_module.parse_dynamic_symbols(text))
        self.assertEqual(highest, {"GLIBC": "2.33", "GLIBCXX": "3.4.29"})


def readelf_dynamic(*entries):
    """`readelf -d` lines for (tag, value) pairs."""
    return "\n".join(f" 0x0000000000000001 ({tag})  Library: [{value}]" for tag, value in entries)


GOOD = [("NEEDED", "libFMWrapper.so"), ("NEEDED", "libcurl.so.4"), ("NEEDED", "libc.so.6"),
        ("SONAME", "1.0.2.0")]


class Linking(unittest.TestCase):
    CASES = [
        # name, entries, words the one problem must hold (None: no problem)
        ("StockLibrariesOnly", GOOD, None),
        ("SharedPugixml", GOOD + [("NEEDED", "libpugixml.so.1")], "libpugixml.so.1"),
        ("NoSoname", GOOD[:3], "no soname"),
        ("OtherSoname", GOOD[:3] + [("SONAME", "Stratovane.fmx")], "soname is Stratovane.fmx"),
        ("Runpath", GOOD + [("RUNPATH", "$ORIGIN:/work/build")], "run path ($ORIGIN:/work/build)"),
        ("Rpath", GOOD + [("RPATH", "/usr/local/lib")], "run path (/usr/local/lib)"),
    ]

    def test_each_link_fault_is_named(self):
        for name, entries, words in self.CASES:
            with self.subTest(name):
                problems = check_module.link_problems(*check_module.parse_dynamic(readelf_dynamic(*entries)),
                                                      "1.0.2.0")
                if words is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(words, problems[0])

    def test_a_module_without_the_host_library_is_refused_and_its_library_named(self):
        entries = [("NEEDED", "libfmx.so")] + GOOD[1:]
        problems = check_module.link_problems(*check_module.parse_dynamic(readelf_dynamic(*entries)), "1.0.2.0")
        self.assertEqual(len(problems), 2, problems)
        self.assertIn("libFMWrapper.so is not among the needed libraries", problems[0])
        self.assertIn("needs libfmx.so", problems[1])


class CurlNames(unittest.TestCase):
    """Against the real manual pages of libcurl4-doc."""

    @classmethod
    def setUpClass(cls):
        cls.manual = check_module.CurlManual("/usr/share/man/man3")

    def check_sources(self, files):
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as source:
                    source.write(text)
            names = check_module.curl_names_in_sources(root)
        return names, check_module.curl_problems(names, self.manual)

    def test_names_past_781_are_named_with_their_version(self):
        _, (problems, _) = self.check_sources({"s3/http.cpp": """
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 60L);
            curl_easy_setopt(h, CURLOPT_URL, url);
            curl_easy_setopt(h, CURLOPT_MIME_OPTIONS, 0L);
        """})
        self.assertEqual(problems, [
            "CURLOPT_CA_CACHE_TIMEOUT (s3/http.cpp): added in libcurl 7.87.0, past 7.81.0 (Ubuntu 22.04)",
            "CURLOPT_PROTOCOLS_STR (s3/http.cpp): added in libcurl 7.85.0, past 7.81.0 (Ubuntu 22.04)",
        ])

    def test_each_name_gets_the_later_of_its_two_dates(self):
        # CURLSHOPT_SHARE: its page says 7.10, libcurl-symbols 7.10.3.
        _, (problems, checked) = self.check_sources({"s3/share.cpp": "curl_share_setopt(s, CURLSHOPT_SHARE, x);"})
        self.assertEqual(problems, [])
        self.assertEqual(dict((name, since) for name, since, _ in checked),
                         {"CURLSHOPT_SHARE": "7.10.3", "curl_share_setopt": "7.10"})

    def test_a_name_the_manual_does_not_date_is_a_problem(self):
        _, (problems, _) = self.check_sources({"s3/a.cpp": "curl_easy_setopt(h, CURLOPT_NOT_AN_OPTION, 1L);"})
        self.assertEqual(problems, ["CURLOPT_NOT_AN_OPTION (s3/a.cpp): libcurl's manual does not say when it was added"])

    def test_code_that_is_not_shipped_is_not_read(self):
        names, _ = self.check_sources({"tests/s3/t.cpp": "CURLOPT_PROTOCOLS_STR", "fuzz/f.cpp": "CURLOPT_QUICK_EXIT",
                                       "build-asan/x.h": "CURLOPT_CA_CACHE_TIMEOUT", "s3/ok.h": "CURLOPT_URL"})
        self.assertEqual(set(names), {"CURLOPT_URL"})


class Availability(unittest.TestCase):
    CASES = [
        ("Always", ".SH AVAILABILITY\nAlways\n.SH RETURN VALUE\n", "0"),
        ("AddedIn", ".SH AVAILABILITY\nAdded in 7.85.0\n.SH RETURN VALUE\n", "7.85.0"),
        ("FunctionAddedIn", ".SH AVAILABILITY\nThis function was added in libcurl 7.12.1\n", "7.12.1"),
        ("OptionAddedIn", ".SH AVAILABILITY\nOption added in 7.81.0.\n", "7.81.0"),
        ("OnlyDetailsDated", ".SH AVAILABILITY\nSchannel support added in libcurl 7.60.\n", None),
        ("NoSection", ".SH DESCRIPTION\nAdded in 7.1\n", None),
    ]

    def test_the_subjects_own_date_is_read(self):
        for name, page, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(check_module.availability(page), expected)


class RealBinary(unittest.TestCase):
    def test_a_module_built_for_the_test_host_is_refused_naming_its_faults(self):
        # The sample plug-in of the host tests has a run path and no soname.
        result = subprocess.run([sys.executable, CHECKER, os.environ["STV_SAMPLE_MODULE"], "--version", "1.0.2.0"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("PROBLEM: has a run path ($ORIGIN", result.stdout)
        self.assertIn("PROBLEM: no soname", result.stdout)


if __name__ == "__main__":
    unittest.main()
