// The built-in default certificate chain and private key: a test server
// certificate (version 1, 1024-bit RSA key, a 12-digit common name) and the
// test authority that issued it, both valid from 2020 to the end of 2049
// (so a client whose clock is behind still takes them), made with openssl
// by tests/data/crypto/make_fixtures.sh. They are public test data: a real
// installation replaces them (see certificate_store::default_pem).

#include "crypto/cert_store.h"

namespace vantrel::certificate_store {

char const* builtin_certificate_pem() {
  return
      "-----BEGIN CERTIFICATE-----\r\n"
      "MIICPDCCASQCAQEwDQYJKoZIhvcNAQEFBQAwNTEQMA4GA1UECgwHVmFudHJlbDEh\r\n"
      "MB8GA1UEAwwYVmFudHJlbCBCdWlsdC1pbiBUZXN0IENBMB4XDTIwMDEwMTAwMDAw\r\n"
      "MFoXDTQ5MTIzMTIzNTk1OVowFzEVMBMGA1UEAwwMMTAwMDAwMDAwMDAxMIGfMA0G\r\n"
      "CSqGSIb3DQEBAQUAA4GNADCBiQKBgQCohGL5IJ8fHYL3ahTwnudgOCWsp141w51f\r\n"
      "M3+rzj19pF0AL2wX1UBgzng8yaRU+MWUcK9TnchpNAAhg+GRGaz1QNN31yvEvGlP\r\n"
      "3TjYGlutVD/LvB0yKQGtNyi1GGzhiHhpXtOLE3jku7r/7U3+3wimgHOLwhETO13+\r\n"
      "jaOJhj+GlwIDAQABMA0GCSqGSIb3DQEBBQUAA4IBAQAEWca9qPRLUD8VyHzbRsen\r\n"
      "UbDG/N7LNbahMt/IYohKDC2IgS7kRczSZS8s+SgR89XxeyNU3ZAZ/GJwd5xIgym0\r\n"
      "2Do+C92TdOszAsjB86syirZMCr3hfRhrH+T/YR3ytmTcRhNEmD6dWYdGgmzlqDzk\r\n"
      "6tqmw12zQjaVC/SCWJrgldNke0xco/f7nPZo29MVjnx/CGdQkoC1H0MyX5QBYCqC\r\n"
      "wEQ04gpw3UefGI+gQhO2vOmolZu1WZq8DK+ZknfcqeBd02supiaEeX39/uwVMhSC\r\n"
      "GBRJAvaVtbZcPdd0OXgi49UiAmHAV1ZXu873DYj57jlrnT+8Pe1trKQqPhdO0TQz\r\n"
      "-----END CERTIFICATE-----\r\n"
      "-----BEGIN CERTIFICATE-----\r\n"
      "MIIDJjCCAg6gAwIBAgIQW51Smh67doKY4mvecvP8XTANBgkqhkiG9w0BAQUFADA1\r\n"
      "MRAwDgYDVQQKDAdWYW50cmVsMSEwHwYDVQQDDBhWYW50cmVsIEJ1aWx0LWluIFRl\r\n"
      "c3QgQ0EwHhcNMjAwMTAxMDAwMDAwWhcNNDkxMjMxMjM1OTU5WjA1MRAwDgYDVQQK\r\n"
      "DAdWYW50cmVsMSEwHwYDVQQDDBhWYW50cmVsIEJ1aWx0LWluIFRlc3QgQ0EwggEi\r\n"
      "MA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQDFamcAsnTiT3QqruaqbPdLLDcf\r\n"
      "0et422Vw7EVVacY/aHi7dgGXIkZixL1kIRGsZsp2End89dHLlC1vqbtRcvav/GuY\r\n"
      "ODR8rGA6PVm2qVLNuiCPbSs7Y27JYbmTcHVkrmGUW46Cs+duFWzcRL6LdateCl7E\r\n"
      "3Hh0t22kV3KAoRKGnaFeRmaxogygldlNWgDWVQcA02ymlmmXiUgIRkulKWiL4THZ\r\n"
      "ZH6Pt0fjae44ApUs7O8ex5Zy13leu//SrKlN81YF4QD+dANU2/dkFWnwyfCtHEk6\r\n"
      "pTA6PZatAXdj2/VkTxHiQhzr6M+MhUun9jT4yyT6lGbOIw1Smh1Kxdx7Pr+FAgMB\r\n"
      "AAGjMjAwMA8GA1UdEwEB/wQFMAMBAf8wHQYDVR0OBBYEFGdjOsEIckdMaLfK/CT3\r\n"
      "i2I4d4lGMA0GCSqGSIb3DQEBBQUAA4IBAQAUrLPKaWVjI2Fii+H3rvEAI5afpn9U\r\n"
      "cGHgrTBlR+rPWfb2CJ3yTCBT4K+Et0286mh91xLnQdVjfejqaA9T9NdZO7zAmzRY\r\n"
      "QjO3/aoE9lrwz2u+Ki/rkR5jLDqMVrPnZAjBiFut+tF/Q+sWT9kbqhXuaEdhywIA\r\n"
      "6UfaipZ+tChxdvAakz9gsHLY7T/GN5W73zDpQpaKYNKHVNnxCOQadbKhypPaIJ4p\r\n"
      "y1on2sdVDlF59Ww654IOfowigXiJ5N+9r0nAFsq5sBknuxOPeewLMQP2jyUsRLY+\r\n"
      "sqE1mw/dmyB2nezq7WouCg1P05GloNqjU8x08Ixifyh6oYSV2KkPNllP\r\n"
      "-----END CERTIFICATE-----\r\n"
      ;
}

char const* builtin_private_key_pem() {
  return
      "-----BEGIN RSA PRIVATE KEY-----\r\n"
      "MIICWwIBAAKBgQCohGL5IJ8fHYL3ahTwnudgOCWsp141w51fM3+rzj19pF0AL2wX\r\n"
      "1UBgzng8yaRU+MWUcK9TnchpNAAhg+GRGaz1QNN31yvEvGlP3TjYGlutVD/LvB0y\r\n"
      "KQGtNyi1GGzhiHhpXtOLE3jku7r/7U3+3wimgHOLwhETO13+jaOJhj+GlwIDAQAB\r\n"
      "AoGADLCDX20kbkxjm0vircfZdnZj599mibfkNtIC8CYEnVxuIGBxzE2jnmaNyU4J\r\n"
      "0Ng20Jm3qh08hSeERwHOT4XWbzYXwGF1N+h0z2Gv+NMbFkk7raNcZ8XMYlAgQMBW\r\n"
      "trd4dXIVp1OQ49StnR8fjwoYT5QuaVMs4NvXnfEPNvDBdQECQQDXwqFOzo9qL6Jl\r\n"
      "0qUcYi5aA1KJm4f6oahR3lCiwQl2arPLIy0HEPZZeSbRzxAnSlFLRdUP1OUCP26y\r\n"
      "dWVmCcSBAkEAx/In3F6XBHrxp8eXumMKPllfxt1scKmSOhNpdfVY3XGfqGG0WyPZ\r\n"
      "97xwBglTKhu5P3NAPJLPGZtiBBnbtfNfFwJAIetgLqJ8m2X3suhFusuYm+AP1sBT\r\n"
      "xUwqyQwZQyzzzuEBePsDtiutfu1z8+IImRSu6RWGZGHEyvCr93RLR5pbgQJAHDJA\r\n"
      "AMmuDkmwLnLtKLGyzhwYb5jmI/Ul097M7n+M6p2NYFd28atan58JRTCnc7a5JwN/\r\n"
      "uYsSfY/2AJIM89nAPQJAQqpy7WYN9GVxctgADmiyTZ1l+tCYvVw7SmjaCVYPcDc7\r\n"
      "N28/WOtH7kcb4e7dHf4lkfhSpkKNuH45x4zR6aCOUA==\r\n"
      "-----END RSA PRIVATE KEY-----\r\n"
      ;
}

}  // namespace vantrel::certificate_store
