#!/bin/sh
# The reference of ldap_bench: slapd on 127.0.0.1 serving N people
# (inetOrgPerson: cn, sn, telephoneNumber) and N address-book entries, the
# same names as the benchmark's, timed by one python3 client that binds
# once and then sends the same searches on one connection.
# Usage: ldap_reference.sh N. VANTREL_SLAPD names a slapd binary (also one
# unpacked from its package: <root>/usr/sbin/slapd); else slapd on PATH.
set -e
n=${1:-10000}
slapd=${VANTREL_SLAPD:-$(command -v slapd || echo /usr/sbin/slapd)}
root=$(dirname "$(dirname "$(dirname "$slapd")")")
schema=/etc/ldap/schema
[ -d "$root/etc/ldap/schema" ] && schema=$root/etc/ldap/schema
modules=/usr/lib/ldap
[ -d "$root/usr/lib/ldap" ] && modules=$root/usr/lib/ldap
export LD_LIBRARY_PATH="$root/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
port=38990
dir=$(mktemp -d)
trap 'if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
mkdir "$dir/db"
cat > "$dir/slapd.conf" <<EOF
include $schema/core.schema
include $schema/cosine.schema
include $schema/inetorgperson.schema
modulepath $modules
moduleload back_mdb
pidfile $dir/pid
sizelimit unlimited
database mdb
suffix "dc=localhost"
rootdn "cn=admin,dc=localhost"
rootpw secret
directory $dir/db
maxsize 1073741824
index cn,sn eq,sub
index telephoneNumber eq
EOF
python3 - "$n" > "$dir/entries.ldif" <<'EOF'
import sys
n = int(sys.argv[1])
first = ["Anna", "Bert", "Carl", "Dora", "Emil", "Fred", "Gina", "Hugo", "Ida", "Jan", "Karl",
         "Lena", "Mona", "Nils", "Otto", "Paul", "Rita", "Sven", "Tina", "Uwe", "Vera", "Walt",
         "Xena", "Yves", "Zoe"]
print("dn: dc=localhost\nobjectClass: domain\ndc: localhost\n")
for i in range(n):
    print("dn: uid=e%d,dc=localhost\nobjectClass: inetOrgPerson\nuid: e%d\ncn: %s Name%d\n"
          "sn: Name%d\ngivenName: %s\ntelephoneNumber: %d\n" % (i, i, first[i % 25], i, i, first[i % 25], 10000 + i))
for i in range(n):
    f = first[(i + 7) % 25]
    print("dn: uid=b%d,dc=localhost\nobjectClass: inetOrgPerson\nuid: b%d\ncn: %s Book%d\n"
          "sn: Book%d\ngivenName: %s\ntelephoneNumber: %d\n" % (i, i, f, i, i, f, 2125551000 + i % 9000))
EOF
"$root/usr/sbin/slapadd" -q -f "$dir/slapd.conf" -l "$dir/entries.ldif" 2>/dev/null ||
  slapadd -q -f "$dir/slapd.conf" -l "$dir/entries.ldif"
"$slapd" -f "$dir/slapd.conf" -h "ldap://127.0.0.1:$port/"
python3 - "$port" <<'EOF'
import socket, sys, time
port = int(sys.argv[1])
def el(tag, c):
    n = len(c)
    head = bytes([tag, n]) if n < 128 else bytes([tag, 0x82, n >> 8, n & 255]) if n < 65536 else bytes([tag, 0x84]) + n.to_bytes(4, "big")
    return head + c
def msg(i, op): return el(0x30, el(2, i.to_bytes(2, "big")) + op)
def search(i, f):
    return msg(i, el(0x63, el(4, b"dc=localhost") + el(0x0a, b"\x02") + el(0x0a, b"\x00") + el(2, b"\x00") +
                  el(2, b"\x00") + el(1, b"\x00") + f + el(0x30, el(4, b"cn") + el(4, b"telephoneNumber"))))
for i in range(50):
    try:
        s = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        time.sleep(0.1)
s.sendall(msg(1, el(0x60, el(2, b"\x03") + el(4, b"cn=admin,dc=localhost") + el(0x80, b"secret"))))
s.recv(100)
buf = b""
def until_done():
    global buf
    while True:
        at = 0
        while at + 2 <= len(buf):
            l = buf[at + 1]; h = 2
            if l & 0x80:
                k = l & 0x7f; l = int.from_bytes(buf[at + 2:at + 2 + k], "big"); h += k
            if at + h + l > len(buf): break
            body = buf[at + h:at + h + l]
            if body[2 + body[1]] == 0x65:
                buf = buf[at + h + l:]; return
            at += h + l
        buf = buf[at:] if at else buf
        buf += s.recv(1 << 20)
none = el(0xa3, el(4, b"telephoneNumber") + el(4, b"none"))
cn_a = el(0xa4, el(4, b"cn") + el(0x30, el(0x80, b"a")))
t = time.perf_counter(); s.sendall(search(2, none)); until_done()
print("slapd reference: no-match search %.2f ms" % ((time.perf_counter() - t) * 1000))
k = 20
t = time.perf_counter()
for i in range(k):
    s.sendall(search(3 + i, cn_a)); until_done()
d = time.perf_counter() - t
print("slapd reference: (cn=a*) %.2f ms per search, %.1f searches/s" % (d * 1000 / k, k / d))
EOF
