#!/bin/sh
# Regenerates the certificate fixtures of the crypto tests and the built-in
# default chain (crypto/builtin_certificate.cc is produced from
# builtin_chain.pem and builtin_key.pem). Needs openssl; writes into the
# current folder. Every key here is public: for tests only.
set -e
days=7300
key() { openssl genrsa -traditional -out "$1" "$2" 2>/dev/null; }
ca_ext() { printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' > ca.ext; }
ca_ext
# A small authority for `openssl ca` (which can date certificates freely):
# its database, first serial number $1 and configuration in ca.cnf.
ca_config() {
  rm -rf ca_db && mkdir ca_db && : > ca_db/index.txt && echo "$1" > ca_db/serial
  cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = ca_db/index.txt
serial = ca_db/serial
new_certs_dir = ca_db
default_md = sha1
policy = any
unique_subject = no
[any]
organizationName = optional
commonName = supplied
[authority]
basicConstraints = critical,CA:TRUE
CNF
}
# Root authority and an intermediate authority (three-level chains).
key root_key.pem 2048
openssl req -new -x509 -sha1 -days $days -key root_key.pem -subj "/O=Vantrel Tests/CN=Vantrel Test Root" -addext basicConstraints=critical,CA:TRUE -out root.pem
key inter_key.pem 2048
openssl req -new -sha1 -key inter_key.pem -subj "/O=Vantrel Tests/CN=Vantrel Test Intermediate" -out inter.csr
openssl x509 -req -sha1 -days $days -in inter.csr -CA root.pem -CAkey root_key.pem -set_serial 2 -extfile ca.ext -out inter.pem
# Server certificate with several DNS names, signed by the intermediate.
key server_key.pem 1024
printf 'subjectAltName=DNS:www.example.test,DNS:sip.example.test,DNS:example.test,IP:127.0.0.1\n' > san.ext
openssl req -new -sha1 -key server_key.pem -subj "/O=Vantrel Tests/OU=Servers/CN=server.example.test" -out server.csr
openssl x509 -req -sha1 -days $days -in server.csr -CA inter.pem -CAkey inter_key.pem -set_serial 3 -extfile san.ext -out server.pem
cat server.pem inter.pem > server_chain.pem
# Wildcard certificate signed by the root.
key wild_key.pem 1024
printf 'subjectAltName=DNS:*.wild.test\n' > wild.ext
openssl req -new -sha1 -key wild_key.pem -subj "/CN=*.wild.test" -out wild.csr
openssl x509 -req -sha1 -days $days -in wild.csr -CA root.pem -CAkey root_key.pem -set_serial 4 -extfile wild.ext -out wild.pem
# Version 1 certificate (no extensions) signed by the root; its key is
# also the client key of the interop tests.
key v1_key.pem 1024
openssl req -new -sha1 -key v1_key.pem -subj "/OU=Unit One/OU=Unit Two/CN=v1.example.test" -out v1.csr
openssl x509 -req -sha1 -days $days -in v1.csr -CA root.pem -CAkey root_key.pem -set_serial 5 -out v1.pem
# SHA-256 signature.
openssl x509 -req -sha256 -days $days -in v1.csr -CA root.pem -CAkey root_key.pem -set_serial 6 -out sha256.pem
# Only an organisational unit in the subject.
openssl req -new -sha1 -key v1_key.pem -subj "/O=Vantrel Tests/OU=Only Unit" -out ou.csr
openssl x509 -req -sha1 -days $days -in ou.csr -CA root.pem -CAkey root_key.pem -set_serial 7 -out ou.pem
# A leaf that signs another certificate (not an authority).
openssl x509 -req -sha1 -days $days -in wild.csr -CA v1.pem -CAkey v1_key.pem -set_serial 8 -extfile wild.ext -out by_leaf.pem
cat by_leaf.pem v1.pem > by_leaf_chain.pem
# Another root that nobody trusts, and a server certificate it signed.
key other_key.pem 1024
openssl req -new -x509 -sha1 -days $days -key other_key.pem -subj "/CN=Vantrel Other Root" -addext basicConstraints=critical,CA:TRUE -out other_root.pem
openssl x509 -req -sha1 -days $days -in server.csr -CA other_root.pem -CAkey other_key.pem -set_serial 9 -extfile san.ext -out server_other.pem
# Expired certificate (2000 to 2001) signed by the root.
ca_config 0A
openssl ca -batch -notext -config ca.cnf -cert root.pem -keyfile root_key.pem -startdate 20000101000000Z -enddate 20010101000000Z -in v1.csr -out expired.pem 2>/dev/null
rm -rf ca_db ca.cnf *.csr *.ext
# The built-in default chain: a version 1 server certificate with a
# 1024-bit key and a 12-digit common name, then the authority that issued it.
# Both are valid from 2020 to the end of 2049, so a client whose clock is
# behind still takes them.
key builtin_key.pem 1024
key builtin_ca_key.pem 2048
ca_config $(openssl rand -hex 16 | sed 's/^./5/')
validity="-startdate 20200101000000Z -enddate 20491231235959Z"
openssl req -new -sha1 -key builtin_ca_key.pem -subj "/O=Vantrel/CN=Vantrel Built-in Test CA" -out builtin_ca.csr
openssl ca -batch -notext -config ca.cnf -selfsign -keyfile builtin_ca_key.pem -extensions authority $validity -in builtin_ca.csr -out builtin_ca.pem 2>/dev/null
echo 01 > ca_db/serial
openssl req -new -sha1 -key builtin_key.pem -subj "/CN=100000000001" -out builtin.csr
openssl ca -batch -notext -config ca.cnf -cert builtin_ca.pem -keyfile builtin_ca_key.pem $validity -in builtin.csr -out builtin.pem 2>/dev/null
cat builtin.pem builtin_ca.pem > builtin_chain.pem
rm -rf ca_db ca.cnf builtin.csr builtin_ca.csr builtin_ca_key.pem builtin.pem
# A 2048-bit server certificate for the handshake benchmark.
key bench2048_key.pem 2048
openssl req -new -x509 -sha1 -days $days -key bench2048_key.pem -subj "/CN=bench.example.test" -out bench2048.pem
# A 4096-bit key for the RSA agreement tests (made once: a fresh one can
# take seconds).
key rsa4096_key.pem 4096
