// The built-in default certificate chain and private key: a test server
// certificate (version 1, 1024-bit RSA key, a 12-digit common name) and the
// test authority that issued it, made with openssl by
// tests/data/crypto/make_fixtures.sh. They are public test data: a real
// installation replaces them (see certificate_store::default_pem).

#include "crypto/cert_store.h"

namespace vantrel::certificate_store {

char const* builtin_certificate_pem() {
  return
      "-----BEGIN CERTIFICATE-----\r\n"
      "MIICPDCCASQCAQEwDQYJKoZIhvcNAQEFBQAwNTEQMA4GA1UECgwHVmFudHJlbDEh\r\n"
      "MB8GA1UEAwwYVmFudHJlbCBCdWlsdC1pbiBUZXN0IENBMB4XDTI2MTIxNDA2Mjg1\r\n"
      "MVoXDTQ2MTIwOTA2Mjg1MVowFzEVMBMGA1UEAwwMMTAwMDAwMDAwMDAxMIGfMA0G\r\n"
      "CSqGSIb3DQEBAQUAA4GNADCBiQKBgQC+r0/lkrMzBr1vrNTeuUsDxrgMKn1j7Xr9\r\n"
      "Oeu0aEQZEG2E6E5+CDFX3K7WtYO9e0tCmexn6qtsJ2/r9OtmIzyYibCDw8aKufRj\r\n"
      "k/WHGEYeFSylsgogaDM7pwuzSH4uwnD/N4nQdrZHOsYoR3UKTKRgOfFgOqviNDyt\r\n"
      "Lwt3Z5D45wIDAQABMA0GCSqGSIb3DQEBBQUAA4IBAQAJHCtOvntJ5T85xaOv5N7g\r\n"
      "Jwx8KyzN24mZxxNxD1K2l2qA+95HACb4IBi8qbUw+zIktguISGCYfJkw9Cokk+hh\r\n"
      "/pMWyVYJm+VcIXvAUy1evcWeQJGyjUfOfYmvaPAHjQAY2d0dOmOAIoebM39UbGz1\r\n"
      "pYY0qjQHujzDuRenCf1zdH3ofv30RAkggapZz2B1Jv4ehKWFt+oWjS7HqxZv1SJT\r\n"
      "zAvabbiuTUoJ645EQLHDOH6HQCeF2C7vIo5AThMBoSzFkB49GMyBDgDTqldoMYc3\r\n"
      "3NAJbsf3f6XsUip4pe+We0TSjdRXT40ehfbBS164vv0LnmQe6q4PKf/FX6QqKslM\r\n"
      "-----END CERTIFICATE-----\r\n"
      "-----BEGIN CERTIFICATE-----\r\n"
      "MIIDSzCCAjOgAwIBAgIURh0G918yGQrKUcAMrQMKkEY7RswwDQYJKoZIhvcNAQEF\r\n"
      "BQAwNTEQMA4GA1UECgwHVmFudHJlbDEhMB8GA1UEAwwYVmFudHJlbCBCdWlsdC1p\r\n"
      "biBUZXN0IENBMB4XDTI2MTIxNDA2Mjg1MFoXDTQ2MTIwOTA2Mjg1MFowNTEQMA4G\r\n"
      "A1UECgwHVmFudHJlbDEhMB8GA1UEAwwYVmFudHJlbCBCdWlsdC1pbiBUZXN0IENB\r\n"
      "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAuKwqpq/sOGUKFE2OVOhW\r\n"
      "YhL4XWV+IjUCbl6fl80eiCsGldfE5gKO80dYl1j0flFEn56/k+hrcjyasXBNpjI0\r\n"
      "10N2kZSShfRnIES6e7+ioR5Pi+RR7lHjMNFYY91mzBW0civdGXOr0BLnOizOe7vR\r\n"
      "+SRTzI4kYL1sP1qFsfkxqzPsw+YS/3h8BN78SisQgfUm5f1Uy/++lXhBa8D3+O/p\r\n"
      "etPBjPWWkJxINw0q6H56KbKW4Zcg+6lab9hHagQ2TIq07YAFy138f/ijdRmSxo2t\r\n"
      "xHHu0aATPsavn24I9suBq7bPAe1ofiOCS2ryxawq6Q2w0omXMVC85mjm9UjQ9xp6\r\n"
      "DQIDAQABo1MwUTAdBgNVHQ4EFgQUQd4ZV/y2w9l6m5oEtYsp6X0vuxAwHwYDVR0j\r\n"
      "BBgwFoAUQd4ZV/y2w9l6m5oEtYsp6X0vuxAwDwYDVR0TAQH/BAUwAwEB/zANBgkq\r\n"
      "hkiG9w0BAQUFAAOCAQEACMyXGuhl2sYYszMatXkRvdtd3p71kT3WYBwwSm4aEl8O\r\n"
      "rMbHZA/J3kZHTSa9XNFVwutw9LBRvNdfqNN0Ms+nYC8B1+C6qmcnSuIDllqWTo3A\r\n"
      "DjJjaKI7NuX3x+w5+BH5MpC4fNj/RQbnann3zh90H3P2iUKTa+xn5srLCe6HiK9i\r\n"
      "CckpQ2IZbeDcSC6aOomzhLf7V8ldPixqSCV/qX67fyM6HadvtDbyqidN32MOVyez\r\n"
      "rhbGGii0Sd1k7v0jOzXpbtiiBdBgzNK+OJO186MejieEGq6J6lTqs+QoKLnnX8m9\r\n"
      "/PFUzsL+tHMpL6O74zfGf2BXB6rnldvPpQATjkY6Hw==\r\n"
      "-----END CERTIFICATE-----\r\n"
      ;
}

char const* builtin_private_key_pem() {
  return
      "-----BEGIN RSA PRIVATE KEY-----\r\n"
      "MIICXQIBAAKBgQC+r0/lkrMzBr1vrNTeuUsDxrgMKn1j7Xr9Oeu0aEQZEG2E6E5+\r\n"
      "CDFX3K7WtYO9e0tCmexn6qtsJ2/r9OtmIzyYibCDw8aKufRjk/WHGEYeFSylsgog\r\n"
      "aDM7pwuzSH4uwnD/N4nQdrZHOsYoR3UKTKRgOfFgOqviNDytLwt3Z5D45wIDAQAB\r\n"
      "AoGAKemU0SwmkU+o8dP2UiI+N81FBP+N4hn/z4scoOHOHgg7WlxJbHBWkC5ki7MI\r\n"
      "Cuz/xNraWJj/Jt2gPyftWdzi4277NKAt8CUuKQ+wVAfSjfytNOzAleULw72jdSHj\r\n"
      "fdiPR0BSZ6lXZpgHeD4K+9uhFyG6CZKiFvFtu5nggxEUbrkCQQDs5pWXHMdz5/wI\r\n"
      "SwAI0yqyajr8snKx2oIKMdb0Dcqs6MVBPhHLp+z6kd2RVovHmEanFctsewwzUXCu\r\n"
      "Ml9TaXntAkEAzg7fmEu1rR5L0xVSeLMptaAAFFcm1RRqLylAIQhOr6m/PQz+WS5g\r\n"
      "zQZ9VWbqT7cw//jvRM3xygc1VJzLxlLTowJBAMchS7ypxD35UjDmWjEQz2MJSGwA\r\n"
      "08gMFCLdogGjVinhv20H741wqhI1ajkwtm4f4cOw3j1hcO/yFPVYAijrEEECQQCh\r\n"
      "97r1gP1LGLdNMkNjMKEmbJ/jXSXe828LpwcLb/Y5ydnSaTY8b2IThnhZ+s1O35Ya\r\n"
      "flfE44Sc4tGesqjSOSS1AkBDLJQScs5dLf0sZj//d5o93MFlo0azAuckm4YeeMYk\r\n"
      "CnauArA5KIqfsjIBlRejZpJ2uvhEx97xdJItIuZszwhD\r\n"
      "-----END RSA PRIVATE KEY-----\r\n"
      ;
}

}  // namespace vantrel::certificate_store
