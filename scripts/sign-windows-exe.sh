#!/usr/bin/env bash
# Signs a Windows program with an Authenticode signature (osslsigncode); what
# scripts/package.sh runs when it is given a code-signing certificate.
#
#   CLICKREPLAY_SIGN_PKCS12=FILE [CLICKREPLAY_SIGN_PASSWORD=...] \
#   [CLICKREPLAY_SIGN_TIMESTAMP_URL=URL] bash scripts/sign-windows-exe.sh IN.exe OUT.exe
#
# FILE holds the certificate, its private key and the certificates between it
# and the authority (.pfx or .p12, as authorities deliver them). The password
# comes from the environment and reaches osslsigncode on its standard input,
# never on a command line that other users can list.
#
# Without a time-stamp server nothing goes over the network, and the signature
# gives SOURCE_DATE_EPOCH as its signing time, so one build signed twice with
# one certificate gives the same bytes. Windows then trusts the signature only
# while the certificate is valid. With CLICKREPLAY_SIGN_TIMESTAMP_URL (an
# RFC 3161 server, as the authority names) the server vouches for the moment
# of signing and the signature stays valid after the certificate expires.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 IN.exe OUT.exe (CLICKREPLAY_SIGN_PKCS12 names the certificate)" >&2; exit 2; }
in=$1
out=$2
pkcs12=${CLICKREPLAY_SIGN_PKCS12:-}
[ -n "$pkcs12" ] || { echo "sign-windows-exe: CLICKREPLAY_SIGN_PKCS12 is not set" >&2; exit 2; }
[ -r "$pkcs12" ] || { echo "sign-windows-exe: cannot read the certificate $pkcs12" >&2; exit 1; }
command -v osslsigncode >/dev/null ||
  { echo "sign-windows-exe: osslsigncode is missing (apt-get install osslsigncode)" >&2; exit 1; }

arguments=(sign -pkcs12 "$pkcs12" -h sha256 -n clickreplay)
if [ -n "${CLICKREPLAY_SIGN_TIMESTAMP_URL:-}" ]; then
  arguments+=(-ts "$CLICKREPLAY_SIGN_TIMESTAMP_URL")
else
  epoch=${SOURCE_DATE_EPOCH:-}
  [ -n "$epoch" ] || { echo "sign-windows-exe: set SOURCE_DATE_EPOCH or CLICKREPLAY_SIGN_TIMESTAMP_URL" >&2; exit 2; }
  arguments+=(-time "$epoch")
fi
[ -n "${CLICKREPLAY_SIGN_PASSWORD+set}" ] && arguments+=(-readpass -)

# osslsigncode leaves a partly written file behind when it fails.
rm -f "$out"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s' "${CLICKREPLAY_SIGN_PASSWORD:-}" | osslsigncode "${arguments[@]}" -in "$in" -out "$out" >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$out"
  echo "sign-windows-exe: signing $in failed" >&2
  exit 1
fi
