#!/bin/sh
# Runs each cryptography benchmark back to back with the matching
# `openssl speed` figure (or openssl's s_server, s_client and s_time for
# TLS), three rounds, and prints the medians and their ratio (this system
# over openssl; for the handshake, openssl's CPU time over ours, so above 1
# is faster here too). Usage:
#   bench/crypto/compare_openssl.sh [build folder]   (default: build)
# Needs openssl and python3; the machine's load goes into the output, since
# figures from a busy machine are noisy.
set -e
build=${1:-build}
for program in crypto_digest_bench crypto_aes_bench crypto_rsa_bench crypto_tls_bench; do
  if [ ! -x "$build/bench/$program" ]; then
    echo "missing $build/bench/$program: build the benchmarks first" >&2
    exit 1
  fi
done
command -v openssl >/dev/null || { echo "openssl missing" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
results="$work/results.txt"
: > "$results"

# ours NAME PROGRAM FILTER FIELD: one run of a benchmark, FIELD of its JSON
# (bytes_per_second, items_per_second or a counter) as "NAME ours VALUE".
ours() {
  "$build/bench/$2" --benchmark_filter="$3" --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
name, field = sys.argv[1], sys.argv[2]
for b in json.load(sys.stdin)["benchmarks"]:
    if field in b:
        print(name, "ours", b[field])
        break
' "$1" "$4" >> "$results"
}

# speed NAME ARGS...: `openssl speed -bytes 8192 ARGS`, bytes per second.
speed() {
  name=$1
  shift
  openssl speed -seconds 1 -bytes 8192 "$@" 2>/dev/null | tail -n 1 |
    awk -v n="$name" '{ v = $NF; sub(/k$/, "", v); print n, "openssl", v * 1000 }' >> "$results"
}

# rsa BITS: openssl's signatures per second.
rsa() {
  openssl speed -seconds 1 "rsa$1" 2>/dev/null | awk -v b="$1" -v n="rsa$1_sign" \
    '$1 == "rsa" && $2 == b { print n, "openssl", $6 }' >> "$results"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
for round in 1 2 3; do
  echo "round $round" >&2
  ours md5 crypto_digest_bench 'bm_md5$' bytes_per_second
  speed md5 -evp md5
  ours sha1 crypto_digest_bench 'bm_sha1$' bytes_per_second
  speed sha1 -evp sha1
  ours hmac_sha1 crypto_digest_bench 'bm_hmac_sha1$' bytes_per_second
  speed hmac_sha1 -hmac sha1
  ours aes128_cbc_encrypt crypto_aes_bench 'bm_aes128_cbc_encrypt$' bytes_per_second
  speed aes128_cbc_encrypt -evp aes-128-cbc
  ours aes128_cbc_decrypt crypto_aes_bench 'bm_aes128_cbc_decrypt$' bytes_per_second
  speed aes128_cbc_decrypt -decrypt -evp aes-128-cbc
  ours aes128_ctr crypto_aes_bench 'bm_aes128_cm$' bytes_per_second
  speed aes128_ctr -evp aes-128-ctr
  ours aes128_gcm crypto_aes_bench 'bm_aes128_gcm_seal$' bytes_per_second
  speed aes128_gcm -evp aes-128-gcm
  ours x25519_per_s crypto_aes_bench 'bm_x25519$' items_per_second
  openssl speed -seconds 1 ecdhx25519 2>/dev/null | awk '$4 == "(X25519)" { print "x25519_per_s openssl", $NF }' >> "$results"
  ours p256_ecdh_per_s crypto_aes_bench 'bm_p256_ecdh$' items_per_second
  openssl speed -seconds 1 ecdhp256 2>/dev/null | awk '$4 == "(nistp256)" { print "p256_ecdh_per_s openssl", $NF }' >> "$results"
  ours rsa1024_sign crypto_rsa_bench 'bm_rsa_private/1024/1$' items_per_second
  rsa 1024
  ours rsa2048_sign crypto_rsa_bench 'bm_rsa_private/2048/1$' items_per_second
  rsa 2048
  ours handshake2048_server_ms crypto_tls_bench 'BM_handshake_2048_server_cpu_vantrel' server_cpu_ms_per_handshake
  "$build/bench/crypto_tls_bench" --benchmark_filter='BM_handshake_2048_server_cpu_openssl' --benchmark_format=json \
    2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if "server_cpu_ms_per_handshake" in b:
        print("handshake2048_server_ms openssl", b["server_cpu_ms_per_handshake"])
' >> "$results"
  ours handshake12_2048_server_ms crypto_tls_bench 'handshake12_2048_server_cpu_vantrel' server_cpu_ms_per_handshake
  "$build/bench/crypto_tls_bench" --benchmark_filter='handshake12_2048_server_cpu_openssl' --benchmark_format=json \
    2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if "server_cpu_ms_per_handshake" in b:
        print("handshake12_2048_server_ms openssl", b["server_cpu_ms_per_handshake"])
' >> "$results"
  ours tls12_gcm_bulk_mb_per_cpu_s crypto_tls_bench 'bulk12_aes128_gcm_loopback_vantrel' MB_per_cpu_second
  "$build/bench/crypto_tls_bench" --benchmark_filter='bulk12_aes128_gcm_loopback_openssl' --benchmark_format=json \
    2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if "MB_per_cpu_second" in b:
        print("tls12_gcm_bulk_mb_per_cpu_s openssl", b["MB_per_cpu_second"])
' >> "$results"
  ours tls_bulk_mb_per_cpu_s crypto_tls_bench 'bulk_aes128_sha_loopback_vantrel' MB_per_cpu_second
  "$build/bench/crypto_tls_bench" --benchmark_filter='bulk_aes128_sha_loopback_openssl' --benchmark_format=json \
    2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if "MB_per_cpu_second" in b:
        print("tls_bulk_mb_per_cpu_s openssl", b["MB_per_cpu_second"])
' >> "$results"
  ours srtp_160_protect_unprotect_per_s crypto_aes_bench 'bm_srtp_protect_unprotect_160$' items_per_second
  ours udp_sendto_182_per_s crypto_aes_bench 'bm_udp_sendto_182$' items_per_second
  ours rsa1024_sign_limbs crypto_rsa_bench 'bm_rsa_private/1024/0$' items_per_second
  ours rsa2048_sign_limbs crypto_rsa_bench 'bm_rsa_private/2048/0$' items_per_second
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" <<'EOF'
import statistics, sys
values = {}
order = []
for line in open(sys.argv[1]):
    name, side, value = line.split()
    if name not in values:
        values[name] = {}
        order.append(name)
    values[name].setdefault(side, []).append(float(value))
# Where a smaller figure is better, the ratio is openssl over ours.
smaller_better = {"handshake2048_server_ms", "handshake12_2048_server_ms"}
# Figures without an openssl counterpart are compared with another one.
reference = {"rsa1024_sign_limbs": "rsa1024_sign", "rsa2048_sign_limbs": "rsa2048_sign"}
print("%-34s %16s %16s %7s" % ("figure (medians of 3)", "vantrel", "openssl", "ratio"))
for name in order:
    ours = statistics.median(values[name]["ours"]) if "ours" in values[name] else None
    theirs_list = values.get(reference.get(name, name), {}).get("openssl")
    theirs = statistics.median(theirs_list) if theirs_list else None
    ratio = ""
    if ours and theirs:
        ratio = "%.2f" % (theirs / ours if name in smaller_better else ours / theirs)
    def show(v):
        if v is None:
            return "-"
        return "%.4g" % v
    print("%-34s %16s %16s %7s" % (name, show(ours), show(theirs), ratio))
print("bytes per second for digests and ciphers (8 KiB buffers); signatures per")
print("second (key agreements for x25519 and p256); server CPU milliseconds per full")
print("handshake (2048-bit key, openssl s_time as client; TLS 1.0 AES128-SHA and")
print("TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256); TLS bulk in MB per CPU second of both ends;")
print("SRTP packets per second (protect and unprotect one 160-byte payload) beside")
print("sendto calls per second; the _limbs rows run without the AVX-512 IFMA form.")
EOF
