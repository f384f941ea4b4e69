#!/usr/bin/python3
# Prints the NTLM reference values that tests/sip/registrar/ntlm_test.cc
# holds, computed by python3-impacket from the same inputs (Debian 12:
# apt-get install python3-impacket). Run: python3 ntlm_vectors.py
import binascii, hashlib, hmac, struct
import impacket.ntlm as ntlm
from Cryptodome.Cipher import ARC4

ntlm.TEST_CASE = True  # NTLMv2 time stamp of zero, target info unchanged

user, domain, password = 'User', 'Domain', 'Password'
server_challenge = bytes.fromhex('0123456789abcdef')
client_challenge = b'\xaa' * 8
session_key = b'\x55' * 16
# Target information: NetBIOS domain "Domain", NetBIOS computer "Server", end.
target_info = bytes.fromhex('02000c0044006f006d00610069006e00'
                            '01000c0053006500720076006500720000000000')
h = lambda b: binascii.hexlify(b).decode()

lm_hash = ntlm.compute_lmhash(password)
nt_hash = ntlm.compute_nthash(password)
nt1, lm1, base1 = ntlm.computeResponseNTLMv1(0, server_challenge, client_challenge, b'', domain,
                                              user, password, lm_hash, nt_hash, False)
print('v1 lm_hash', h(lm_hash))
print('v1 nt_hash', h(nt_hash))
print('v1 lm_response', h(lm1))
print('v1 nt_response', h(nt1))
print('v1 session_base_key', h(base1))
print('v1 encrypted_key', h(ntlm.generateEncryptedSessionKey(base1, session_key)))

nt2, lm2, base2 = ntlm.computeResponseNTLMv2(0, server_challenge, client_challenge, target_info,
                                              domain, user, password, lm_hash, nt_hash, True)
print('v2 nt_proof', h(nt2[:16]))
print('v2 nt_response', h(nt2))
print('v2 session_base_key', h(base2))
print('v2 encrypted_key', h(ntlm.generateEncryptedSessionKey(base2, session_key)))

data = b'<sip:alice@example.com>,<sip:example.com>,1,REGISTER'
seq = 100
# NTLMv1 signature: RC4 over pad, CRC-32 and sequence number in one fresh
# stream; impacket writes the pad as zero.
rc4 = ARC4.new(session_key)
sig = ntlm.MAC(0, rc4.encrypt, session_key, seq, data)
print('sig1', h(sig.getData()))
flags = ntlm.NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY | ntlm.NTLMSSP_NEGOTIATE_KEY_EXCH | \
        ntlm.NTLMSSP_NEGOTIATE_128
sign_key = ntlm.SIGNKEY(flags, session_key, 'Client')
seal_key = ntlm.SEALKEY(flags, session_key, 'Client')
print('client_sign_key', h(sign_key))
print('client_seal_key', h(seal_key))
print('server_sign_key', h(ntlm.SIGNKEY(flags, session_key, 'Server')))
print('server_seal_key', h(ntlm.SEALKEY(flags, session_key, 'Server')))
# Connectionless NTLM2 signature: the RC4 key is MD5(sealing key, sequence).
rc4 = ARC4.new(hashlib.md5(seal_key + struct.pack('<I', seq)).digest())
sig = ntlm.MAC(flags, rc4.encrypt, sign_key, seq, data)
print('sig2', h(sig.getData()))

# LM answers of a short and of a long password (NTLMv1, same challenge).
for pw in ('abc', 'LongerThanFourteen'):
    nt, lm, base = ntlm.computeResponseNTLMv1(0, server_challenge, client_challenge, b'', domain,
                                              user, pw, ntlm.compute_lmhash(pw),
                                              ntlm.compute_nthash(pw), False)
    print('lm', pw, h(ntlm.compute_lmhash(pw)), h(lm), 'nt', h(nt))
