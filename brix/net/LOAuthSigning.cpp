// OAuth 1.0 signing (HMAC-SHA1).
#include "net/LOAuthSigning.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "gen/LBase64.h"
#include "gen/LHash.h"
#include "gen/LOAuth.h"

namespace {

// The target must hold 260 bytes. Longer text is cut at 259 and null becomes an empty text.
void CopyCut(char* to, const char* from) {
  snprintf(to, 260, "%s", from ? from : "");
}

// Sets a new nonce and the current time. The signature covers both, so the header must carry the
// very values that were signed; a refresh between signing and building the header would break the
// match.
void Refresh(LOAuthCredentials* credentials) {
  char nonce[16];
  MakeOAuthNonce(nonce);
  CopyCut(credentials->nonce, nonce);
  snprintf(credentials->timestamp, 260, "%d", int(time(nullptr)));
}

// qsort hands over pointers to the array's elements, which are pointers themselves, hence the
// double step. strcmp gives the byte order that OAuth asks for.
int CompareNodes(const void* a, const void* b) {
  return strcmp((*static_cast<LTextNode* const*>(a))->text, (*static_cast<LTextNode* const*>(b))->text);
}

void FreeList(LTextNode* node) {
  while (node) {
    // Read before the delete, as the node is gone afterwards.
    LTextNode* next = node->next;
    delete node;
    node = next;
  }
}

// The URL without its query, scheme and host in lower case; *query is set
// to the text after the first '?'.
void NormaliseUrl(const char* url, LStringA* out, const char** query) {
  const char* scheme = strstr(url, "://");
  const char* host = scheme ? scheme + 3 : url;
  const size_t hostLength = strcspn(host, "/:?");
  out->Assign("");
  out->AppendBytes(url, int(scheme ? scheme - url : 0));
  out->Append("://");
  out->AppendBytes(host, int(hostLength));
  // Runs before the port and path are appended, so it lowers scheme and host only; the path is
  // case-sensitive and keeps its letters.
  for (int i = 0; i < out->length; i++)
    if (out->buffer[i] >= 'A' && out->buffer[i] <= 'Z') out->buffer[i] = char(out->buffer[i] + 32);
  const char* at = host + hostLength;
  if (*at == ':') {
    const size_t portLength = strcspn(at, "/?");
    out->AppendBytes(at, int(portLength));
    at += portLength;
  }
  // An empty path is signed as "/", as the OAuth rules demand.
  if (*at != '/') out->Append("/");
  const size_t pathLength = strcspn(at, "?");
  out->AppendBytes(at, int(pathLength));
  *query = at[pathLength] == '?' ? at + pathLength + 1 : "";
}

}  // namespace

// Nonce and timestamp start out empty. The functions ending in AsIs use whatever stands there,
// while the others refresh both first.
void InitOAuthCredentials(LOAuthCredentials* credentials, const char* consumerKey, const char* consumerSecret,
                          const char* token, const char* tokenSecret) {
  CopyCut(credentials->consumerKey, consumerKey);
  CopyCut(credentials->consumerSecret, consumerSecret);
  CopyCut(credentials->token, token);
  CopyCut(credentials->tokenSecret, tokenSecret);
  credentials->nonce[0] = credentials->timestamp[0] = 0;
}

// Sorts by relinking the existing nodes, so no text is copied and pointers to nodes stay valid.
void SortTextList(LTextNode** head) {
  int count = 0;
  for (LTextNode* node = *head; node; node = node->next) count++;
  if (count < 2) return;
  std::vector<LTextNode*> nodes;
  nodes.reserve(size_t(count));
  for (LTextNode* node = *head; node; node = node->next) nodes.push_back(node);
  qsort(nodes.data(), nodes.size(), sizeof(LTextNode*), CompareNodes);
  for (size_t i = 0; i + 1 < nodes.size(); i++) nodes[i]->next = nodes[i + 1];
  // The new last node may still point at a later one from the old order; left alone, that link
  // could close a loop.
  nodes.back()->next = nullptr;
  *head = nodes.front();
}

// Builds the parameter part of the base string in its final, encoded form. The query must arrive
// still percent-encoded: "s=a%20b" becomes "s%3Da%2520b", with the second encoding that the base
// string needs.
void BuildOAuthParameterStringAsIs(const LOAuthCredentials& credentials, const char* query, LStringA* parameters) {
  LStringA all;
  // The protocol's own parameters and the query's are joined first, so that both are split,
  // encoded and sorted together.
  all.Format(
      "oauth_consumer_key=%s&oauth_nonce=%s&oauth_signature_method=HMAC-SHA1&oauth_timestamp=%s&oauth_token=%s&"
      "oauth_version=1.0",
      credentials.consumerKey, credentials.nonce, credentials.timestamp, credentials.token);
  if (query && query[0]) {
    all.Append("&");
    all.Append(query);
  }
  LTextNode* head = nullptr;
  LTextNode** tail = &head;
  for (const char* pair = all.Text(); *pair;) {
    const size_t pairLength = strcspn(pair, "&");
    // The first "=" splits the pair, so "a=b=c" has the value "b=c"; a pair without one gets an
    // empty value.
    const char* equals = static_cast<const char*>(memchr(pair, '=', pairLength));
    const size_t nameLength = equals ? size_t(equals - pair) : pairLength;
    LStringA name, value, encodedName, encodedValue;
    name.Assign("");
    name.AppendBytes(pair, int(nameLength));
    value.Assign("");
    if (equals) value.AppendBytes(equals + 1, int(pairLength - nameLength - 1));
    OAuthPercentEncode(name.Text(), &encodedName);
    OAuthPercentEncode(value.Text(), &encodedValue);
    LTextNode* node = new LTextNode();
    // The separator is written as "%3D" at once, as the parts around it are already encoded.
    snprintf(node->text, sizeof node->text, "%s%%3D%s", encodedName.Text(), encodedValue.Text());
    *tail = node;
    tail = &node->next;
    pair += pairLength;
    if (*pair == '&') pair++;
  }
  SortTextList(&head);
  parameters->Assign("");
  for (LTextNode* node = head; node; node = node->next) {
    if (node != head) parameters->Append("%26");
    parameters->Append(node->text);
  }
  FreeList(head);
}

// Joins method, URL and parameters by "&". The method is taken as given, so it must be passed in
// upper case, the form the service signs.
void BuildOAuthBaseStringAsIs(const LOAuthCredentials& credentials, LStringA* base, const char* method,
                              const char* url) {
  base->Format("%s&", method);
  LStringA normalised, encoded, parameters;
  const char* query = "";
  NormaliseUrl(url, &normalised, &query);
  OAuthPercentEncode(normalised.Text(), &encoded);
  base->Append(encoded.Text());
  base->Append("&");
  BuildOAuthParameterStringAsIs(credentials, query, &parameters);
  base->Append(parameters.Text());
}

void SignOAuthRequestAsIs(const LOAuthCredentials& credentials, LStringA* signature, const char* method,
                          const char* url) {
  // Both secrets are percent-encoded in the key, as the service computes it:
  // a secret holding '&', '=' or a blank signs like any other.
  LStringA consumerSecret, tokenSecret;
  OAuthPercentEncode(credentials.consumerSecret, &consumerSecret);
  OAuthPercentEncode(credentials.tokenSecret, &tokenSecret);
  char key[260];
  snprintf(key, sizeof key, "%s&%s", consumerSecret.Text(), tokenSecret.Text());
  LStringA base;
  BuildOAuthBaseStringAsIs(credentials, &base, method, url);
  uint8_t digest[L_HMAC_SHA1_OUT];
  // The argument order is easy to mix up: key, text, text length, key length.
  HmacSha1(key, base.Text(), size_t(base.length), strlen(key), digest);
  LStringA encoded;
  // The 20 bytes of SHA-1 give 28 Base64 characters, the last one "=".
  Base64EncodeA(&encoded, digest, 20, L_BASE64_NO_LINE_BREAKS);
  // Base64 uses "+", "/" and "=", which must be encoded inside the header.
  OAuthPercentEncode(encoded.Text(), signature);
}

// Signs first and then writes the same nonce and timestamp into the header, which is why the
// credentials are constant here.
void BuildOAuthHeaderAsIs(const LOAuthCredentials& credentials, LStringA* header, const char* method,
                          const char* url) {
  LStringA signature;
  SignOAuthRequestAsIs(credentials, &signature, method, url);
  header->Assign("");
  header->Format(
      "Authorization: OAuth realm=\"\",oauth_version=\"1.0\",oauth_consumer_key=\"%s\",oauth_token=\"%s\","
      "oauth_timestamp=\"%s\",oauth_nonce=\"%s\",oauth_signature_method=\"HMAC-SHA1\",oauth_signature=\"%s\"",
      credentials.consumerKey, credentials.token, credentials.timestamp, credentials.nonce, signature.Text());
}

// This and the three functions below refresh once and then pass on to their AsIs form. Two such
// calls in a row use different nonces, so their results do not belong to the same request.
void BuildOAuthParameterString(LOAuthCredentials* credentials, const char* query, LStringA* parameters) {
  Refresh(credentials);
  BuildOAuthParameterStringAsIs(*credentials, query, parameters);
}

void BuildOAuthBaseString(LOAuthCredentials* credentials, LStringA* base, const char* method, const char* url) {
  Refresh(credentials);
  BuildOAuthBaseStringAsIs(*credentials, base, method, url);
}

void SignOAuthRequest(LOAuthCredentials* credentials, LStringA* signature, const char* method, const char* url) {
  Refresh(credentials);
  SignOAuthRequestAsIs(*credentials, signature, method, url);
}

// Refreshes once for both signature and header; this is the call for a complete request.
void BuildOAuthHeader(LOAuthCredentials* credentials, LStringA* header, const char* method, const char* url) {
  Refresh(credentials);
  BuildOAuthHeaderAsIs(*credentials, header, method, url);
}
