"""The Debian package and the Windows zip that scripts/package.sh made twice
(PACKAGE_CHECK/dist-a and dist-b, see build_twice.sh): what they hold, that
they are the same bytes, and that they install and start."""

import gzip
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.append(os.path.join(HERE, "..", "wine_e2e"))  # after e2e: both have a test_program

from test_program import DONE_TITLE, RUN_BUTTON, ProgramTestCase  # noqa: E402
from xsession import wait_until  # noqa: E402

VERSION = os.environ["PROJECT_VERSION"]
CHECK = os.environ["PACKAGE_CHECK"]
APP_ID = "org.clickreplay.ClickReplay"
DEB = f"clickreplay_{VERSION}_amd64.deb"
ZIP = f"clickreplay-{VERSION}-windows-x86_64.zip"
ICON_SIZES = (16, 32, 48, 64, 128, 256)

DEB_FILES = {
    "/usr/bin/clickreplay",
    f"/usr/share/applications/{APP_ID}.desktop",
    f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
    "/usr/share/doc/clickreplay/copyright",
    "/usr/share/doc/clickreplay/changelog.gz",
    "/usr/share/man/man1/clickreplay.1.gz",
    *(f"/usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES),
}
ZIP_FILES = {"clickreplay.exe", "LICENSE.txt", "LICENSE-libpng.txt", "LICENSE-zlib.txt", "README.txt",
             "定时模式.cmd"}


def artifact(name, dist="dist-a"):
    path = os.path.join(CHECK, dist, name)
    if not os.path.isfile(path):
        raise AssertionError(f"{path} was not built")
    return path


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=300, **kwargs)


def deb_entries(deb):
    """(type, path) of every entry of the package's data, paths from /."""
    out = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    entries = []
    for line in out.splitlines():
        fields = line.split(None, 5)
        path = fields[5].split(" -> ")[0]
        entries.append((fields[0][0], path[1:].rstrip("/") or "/"))
    return entries


class ReproducibleTest(unittest.TestCase):
    def test_two_builds_in_two_folders_give_the_same_bytes(self):
        for name in (DEB, ZIP):
            with self.subTest(name):
                digests = [hashlib.sha256(open(artifact(name, d), "rb").read()).hexdigest()
                           for d in ("dist-a", "dist-b")]
                self.assertEqual(digests[0], digests[1])


class DebianPackageTest(unittest.TestCase):
    def field(self, name):
        return run(["dpkg-deb", "-f", artifact(DEB), name]).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "clickreplay")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        depends = self.field("Depends")
        for library in ("libc6", "libqt6widgets6", "libx11-6", "libxtst6"):
            self.assertIn(library, depends)  # from shlibdeps
        # Loaded at run time, so no shlibdeps finds it; Debian 12 has none.
        self.assertEqual(self.field("Recommends"), "libei1")
        summary, _, extended = self.field("Description").partition("\n")
        self.assertTrue(summary and len(summary) < 80, summary)
        self.assertGreater(len(extended.split()), 20, "no extended description")

    def test_files_and_their_modes(self):
        entries = deb_entries(artifact(DEB))
        files = {path for kind, path in entries if kind == "-"}
        self.assertEqual(files, DEB_FILES)
        out = run(["dpkg-deb", "-c", artifact(DEB)]).stdout
        for line in out.splitlines():
            mode, owner = line.split()[:2]
            self.assertEqual(owner, "root/root", line)
            self.assertIn(mode, ("drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x"), line)

    def test_documents_name_the_licence_and_this_version(self):
        with tempfile.TemporaryDirectory() as tree:
            subprocess.run(["dpkg-deb", "-x", artifact(DEB), tree], check=True)
            doc = os.path.join(tree, "usr/share/doc/clickreplay")
            copyright_text = open(os.path.join(doc, "copyright"), encoding="utf-8").read()
            self.assertTrue(copyright_text.startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
            self.assertIn("\nLicense: MIT\n", copyright_text)
            self.assertIn(" Permission is hereby granted", copyright_text)
            # gzip -9n: no name and no time in the header.
            raw = open(os.path.join(doc, "changelog.gz"), "rb").read()
            self.assertEqual(raw[3] & 0x08, 0, "the gzip header names a file")
            self.assertEqual(struct.unpack_from("<I", raw, 4)[0], 0, "the gzip header has a time")
            first = gzip.decompress(raw).decode().splitlines()[0]
            self.assertEqual(first.split()[:2], ["clickreplay", f"({VERSION})"])
            metainfo = open(os.path.join(tree, f"usr/share/metainfo/{APP_ID}.metainfo.xml")).read()
            self.assertIn(f"<id>{APP_ID}</id>", metainfo)
            self.assertEqual(re.findall(r'<release version="([^"]+)"', metainfo)[0], VERSION)
            desktop = open(os.path.join(tree, f"usr/share/applications/{APP_ID}.desktop")).read()
            self.assertIn(f"\nStartupWMClass={APP_ID}\n", desktop)
            self.assertIn(f"\nIcon={APP_ID}\n", desktop)

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--info", artifact(DEB)])
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
        os.makedirs(os.path.join(CHECK, "artifacts"), exist_ok=True)
        with open(os.path.join(CHECK, "artifacts", "lintian.txt"), "w") as report:
            report.write(result.stdout + result.stderr)
        print("lintian:", *tags or ["(nothing)"], sep="\n  ")
        self.assertEqual([t for t in tags if t.startswith("E: ")], [], result.stdout)


def as_root(argv):
    return argv if os.geteuid() == 0 else ["sudo", "-n", *argv]


def installed(package):
    status = run(["dpkg-query", "-W", "-f=${Status}", package]).stdout
    return status.endswith(" installed")


class InstalledPackageTest(ProgramTestCase):
    """Installed with apt as a user would, the program runs from /usr/bin;
    removed, it leaves nothing."""

    def apt(self, *args):
        result = run(as_root(["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                              "-o", "DPkg::Lock::Timeout=600", *args]))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_install_run_and_remove(self):
        if installed("clickreplay"):
            self.fail("clickreplay is installed on this machine already; this test would remove it")
        deb = artifact(DEB)
        entries = deb_entries(deb)
        there_before = {path for kind, path in entries if kind == "d" and os.path.isdir(path)}

        self.apt("install", os.path.abspath(deb))
        self.addCleanup(lambda: installed("clickreplay") and run(as_root(["apt-get", "-y", "purge", "clickreplay"])))

        for path in DEB_FILES:
            self.assertTrue(os.path.isfile(path), path)
        desktop = f"/usr/share/applications/{APP_ID}.desktop"
        metainfo = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
        # The Debian 13 root has no validators; the host's run checks the
        # same bytes.
        validators = [] if os.environ.get("PACKAGE_VALIDATED_ON_HOST") else [
            ["desktop-file-validate", desktop], ["appstreamcli", "validate", "--no-net", metainfo]]
        for argv in validators:
            result = run(argv)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        if os.environ.get("PACKAGE_VALIDATED_ON_HOST"):  # the Debian 13 root
            self.assertTrue(installed("libei1"), "libei1, which the package recommends, is not installed")
        version = run(["/usr/bin/clickreplay", "--version"])
        self.assertEqual((version.returncode, version.stdout), (0, f"clickreplay {VERSION}\n"))

        # One run of one line, then Esc ends the program with 0.
        os.environ["CLICKREPLAY_EXE"] = "/usr/bin/clickreplay"
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")
        titles = self.x.spy_titles(self.win, "main")
        self.click_control(RUN_BUTTON)
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assert_clicks(recorder, [(950, 200, 0)])
        self.x.focus(self.win)
        self.x.key("Escape")
        wait_until(lambda: self.proc.poll() is not None, what="the program to end")
        self.assertEqual(self.proc.returncode, 0)

        self.apt("purge", "clickreplay")
        self.assertFalse(installed("clickreplay"))
        left = [path for kind, path in entries
                if os.path.lexists(path) and not (kind == "d" and path in there_before)]
        self.assertEqual(left, [])


class WindowsZipTest(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(artifact(ZIP))
        self.addCleanup(self.zip.close)

    def test_holds_exactly_the_program_licences_and_readme(self):
        self.assertEqual(set(self.zip.namelist()), ZIP_FILES)
        self.assertEqual(self.zip.namelist(), sorted(self.zip.namelist()))
        for info in self.zip.infolist():
            self.assertEqual(info.extra, b"", info.filename)  # no owner or extended times
            if not info.filename.isascii():
                self.assertTrue(info.flag_bits & 0x800, f"{info.filename}: name without the UTF-8 flag")

        exe = self.zip.read("clickreplay.exe")
        pe = struct.unpack_from("<I", exe, 0x3C)[0]
        self.assertEqual(exe[pe:pe + 4], b"PE\0\0")
        timestamp, symbols, symbol_count = struct.unpack_from("<III", exe, pe + 8)
        self.assertEqual(timestamp, 0, "link time in the header")
        self.assertEqual((symbols, symbol_count), (0, 0), "not stripped")
        for text in ("ProductVersion", "FileVersion", "ProductName", "FileDescription", "LegalCopyright",
                     VERSION):
            self.assertIn(text.encode("utf-16-le"), exe)

        self.assertIn(b"MIT License", self.zip.read("LICENSE.txt"))
        self.assertIn(b"libpng", self.zip.read("LICENSE-libpng.txt"))
        self.assertIn(b"Jean-loup Gailly", self.zip.read("LICENSE-zlib.txt"))
        self.assertEqual(self.zip.read("定时模式.cmd"),
                         b'@rem Starts clickreplay with the schedule row shown (--schedule).\r\n'
                         b'@start "" "%~dp0clickreplay.exe" --schedule\r\n')
        readme = self.zip.read("README.txt")
        self.assertTrue(readme.startswith(b"\xef\xbb\xbf"), "no byte order mark")
        self.assertNotIn(b"\n", readme.replace(b"\r\n", b""), "a line without CR")
        text = readme.decode("utf-8-sig")
        for expected in (f"clickreplay {VERSION}", "F1", "F2", "Esc", "管理员", "administrator",
                         "物理像素", "physical pixels", "--list"):
            self.assertIn(expected, text)

    def test_the_exe_starts_under_wine(self):
        from winesession import MAIN_TITLE, WineSession
        folder = os.path.join(CHECK, "artifacts", "wine")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with tempfile.TemporaryDirectory() as unpacked:
            self.zip.extractall(unpacked)
            os.environ["CLICKREPLAY_EXE"] = os.path.join(unpacked, "clickreplay.exe")
            session = WineSession(folder)
            try:
                proc = session.spawn("clickreplay", ["wine", os.environ["CLICKREPLAY_EXE"]])
                session.wait_window(f"^{re.escape(MAIN_TITLE)}$", what="the program's window")
                self.assertIsNone(proc.poll())
            finally:
                session.stop()


if __name__ == "__main__":
    unittest.main()
