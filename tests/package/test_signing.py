"""Signing the Windows program as scripts/package.sh does when given a
certificate: a throwaway certificate made here, a small program built with
mingw-w64, scripts/sign-windows-exe.sh, and osslsigncode's own verification.
Nothing goes over the network."""

import os
import pathlib
import subprocess
import tempfile
import unittest

SOURCE_ROOT = pathlib.Path(os.environ.get("SOURCE_ROOT", pathlib.Path(__file__).resolve().parents[2]))
SIGN = SOURCE_ROOT / "scripts" / "sign-windows-exe.sh"
SIGNER = "clickreplay throwaway test signer"


def run(*command, env=None, check=True):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"{command[0]} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._folder = tempfile.TemporaryDirectory(prefix="clickreplay-signing-")
        cls.dir = pathlib.Path(cls._folder.name)
        d = cls.dir
        # A self-signed code-signing certificate, valid for two days, in a
        # password-protected PKCS#12 file as an authority would deliver one.
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(d / "key.pem"),
            "-out", str(d / "cert.pem"), "-days", "2", "-subj", f"/CN={SIGNER}",
            "-addext", "extendedKeyUsage=codeSigning")
        run("openssl", "pkcs12", "-export", "-inkey", str(d / "key.pem"), "-in", str(d / "cert.pem"),
            "-out", str(d / "signer.pfx"), "-passout", "pass:test password")
        (d / "program.c").write_text("int main(void) { return 0; }\n")
        run("x86_64-w64-mingw32-gcc", "-o", str(d / "program.exe"), str(d / "program.c"),
            "-Wl,--no-insert-timestamp")

    @classmethod
    def tearDownClass(cls):
        cls._folder.cleanup()

    def sign(self, out, **settings):
        env = {k: v for k, v in os.environ.items() if not k.startswith("CLICKREPLAY_SIGN_")}
        env.update({"SOURCE_DATE_EPOCH": "1700000000", "CLICKREPLAY_SIGN_PKCS12": str(self.dir / "signer.pfx"),
                    "CLICKREPLAY_SIGN_PASSWORD": "test password"})
        env.update(settings)
        return run("bash", str(SIGN), str(self.dir / "program.exe"), str(self.dir / out), env=env, check=False)

    def verify(self, name):
        return run("osslsigncode", "verify", "-CAfile", str(self.dir / "cert.pem"), "-in", str(self.dir / name),
                   check=False)

    def test_the_signature_verifies_with_the_certificate_and_is_reproducible(self):
        first = self.sign("signed.exe")
        self.assertEqual(first.returncode, 0, first.stderr)
        verified = self.verify("signed.exe")
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Signature verification: ok", verified.stdout)
        self.assertIn(f"Subject: /CN={SIGNER}", verified.stdout)
        self.assertIn("Message digest algorithm  : SHA256", verified.stdout)
        # The signing time is the source's, so signing again gives the same bytes.
        self.assertIn("Signing time: Nov 14 22:13:20 2023 GMT", verified.stdout)
        self.assertEqual(self.sign("again.exe").returncode, 0)
        self.assertEqual((self.dir / "signed.exe").read_bytes(), (self.dir / "again.exe").read_bytes())
        # Unsigned, the program does not verify at all.
        self.assertNotEqual(self.verify("program.exe").returncode, 0)

    def test_a_wrong_password_or_missing_certificate_fails_and_leaves_no_program(self):
        cases = {
            "wrong password": {"CLICKREPLAY_SIGN_PASSWORD": "not it"},
            "no such certificate": {"CLICKREPLAY_SIGN_PKCS12": str(self.dir / "missing.pfx")},
            "no certificate named": {"CLICKREPLAY_SIGN_PKCS12": ""},
        }
        for case, settings in cases.items():
            with self.subTest(case):
                result = self.sign("refused.exe", **settings)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("sign-windows-exe:", result.stderr)
                self.assertFalse((self.dir / "refused.exe").exists())


if __name__ == "__main__":
    unittest.main()
