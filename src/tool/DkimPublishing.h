// DkimPublishing: the forms in which newdk and checkdk give a DKIM key record to publish.
#ifndef TVLO_TOOL_DKIMPUBLISHING_H
#define TVLO_TOOL_DKIMPUBLISHING_H

#include "lang/String.h"

// The zone-file entry that publishes a public key: the selector's TXT record
// with the key's Base64 lines as quoted strings, one per line.
//   "s1", PEM with body lines QUJD, REVG ->
//   s1._domainkey<TAB>IN TXT ("k=rsa\; p="
//   <TAB><TAB><TAB>"QUJD"
//   <TAB><TAB><TAB>"REVG")
String dnsRecord(StringDsc const& selector, StringDsc const& publicKeyPem);

// What a web form takes as the TXT record's value: "k=rsa; p=" and the
// Base64 of the key's SubjectPublicKeyInfo, on one line.
//   PEM with body lines QUJD, REVG -> k=rsa; p=QUJDREVG
String webFormValue(StringDsc const& publicKeyPem);

// The name and value to publish, as two lines:
//   "s1._domainkey.a.b", PEM with body QUJD ->
//   Record name:  s1._domainkey.a.b
//   Record value: k=rsa; p=QUJD
String recordToPublish(StringDsc const& name, StringDsc const& publicKeyPem);

#endif
