// OAuth 1.0 request signing with HMAC-SHA1: the signature base string, the
// signature and the Authorization header line a request carries.
#pragma once

#include "gen/LString.h"

// Six UTF-8 texts of 260 bytes. The caller fills the first four; nonce and
// time stamp are written by each signing. Nothing here logs or keeps them.
struct LOAuthCredentials {
  char consumerKey[260];
  char consumerSecret[260];
  char token[260];
  char tokenSecret[260];
  char nonce[260];
  char timestamp[260];
};

// Copies the four texts in (null counts as empty, longer texts are cut) and
// empties nonce and time stamp.
void InitOAuthCredentials(LOAuthCredentials* credentials, const char* consumerKey, const char* consumerSecret,
                          const char* token, const char* tokenSecret);

// "Authorization: OAuth realm="",oauth_version="1.0",..." with a fresh nonce
// and time stamp, without line end.
void BuildOAuthHeader(LOAuthCredentials* credentials, LStringA* header, const char* method, const char* url);
// The Base64 HMAC-SHA1 signature, percent-encoded, with a fresh nonce and
// time stamp.
void SignOAuthRequest(LOAuthCredentials* credentials, LStringA* signature, const char* method, const char* url);
// method & encoded normalised URL & parameter string, with a fresh nonce and
// time stamp.
void BuildOAuthBaseString(LOAuthCredentials* credentials, LStringA* base, const char* method, const char* url);
// The sorted, encoded pairs of the OAuth parameters and the query (already
// URL-encoded, without '?'), joined by "%26", with a fresh nonce and time
// stamp.
void BuildOAuthParameterString(LOAuthCredentials* credentials, const char* query, LStringA* parameters);

// The same four with the nonce and time stamp the credentials hold (tests
// compare them with other implementations on fixed values).
void BuildOAuthHeaderAsIs(const LOAuthCredentials& credentials, LStringA* header, const char* method,
                          const char* url);
void SignOAuthRequestAsIs(const LOAuthCredentials& credentials, LStringA* signature, const char* method,
                          const char* url);
void BuildOAuthBaseStringAsIs(const LOAuthCredentials& credentials, LStringA* base, const char* method,
                              const char* url);
void BuildOAuthParameterStringAsIs(const LOAuthCredentials& credentials, const char* query, LStringA* parameters);

// A node of a singly linked list of texts (one encoded pair: 519 bytes).
struct LTextNode {
  LTextNode* next;
  char text[520];
};
// Sorts the list ascending by bytes; fewer than two nodes stay as they are.
void SortTextList(LTextNode** head);
