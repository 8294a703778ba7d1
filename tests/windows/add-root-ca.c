// SPDX-License-Identifier: GPL-3.0-or-later
// Adds one DER certificate to the machine's trusted ROOT store, so the smoke
// test's own CA verifies under Schannel as a real one would. The machine store
// rather than the user's: Windows asks the user before adding to the latter.
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        fputs("usage: add-root-ca CERT.der\n", stderr);
        return 2;
    }
    FILE *file = _wfopen(argv[1], L"rb");
    if (!file) {
        fwprintf(stderr, L"add-root-ca: cannot open %ls\n", argv[1]);
        return 1;
    }
    static BYTE der[16384];
    const size_t size = fread(der, 1, sizeof der, file);
    const int tooLong = !feof(file);
    fclose(file);
    if (size == 0 || tooLong) {
        fputs("add-root-ca: empty or oversized certificate file\n", stderr);
        return 1;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!store) {
        fprintf(stderr, "add-root-ca: CertOpenStore failed: %lu\n", GetLastError());
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, (DWORD)size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, NULL);
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        fprintf(stderr, "add-root-ca: CertAddEncodedCertificateToStore failed: 0x%08lx\n", error);
        return 1;
    }
    return 0;
}
