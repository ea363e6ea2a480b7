// OAuth 1.0 signing: the published worked example, the normalisation and
// encoding rules, fresh nonces, and the list sort.
#include <gtest/gtest.h>

#include <string>

#include "net/LOAuthSigning.h"

namespace {

// The nonce and timestamp are overwritten after the initialisation, because the signature depends
// on both and could not be compared with a fixed text otherwise. The functions ending in AsIs sign
// with these values unchanged.
LOAuthCredentials PhotoExample() {
  LOAuthCredentials c;
  InitOAuthCredentials(&c, "dpx95u4j0o4d8s18", "kd24iq12o263ja94", "nnpp935s01sl7vtp", "pfsferu6ol9j7j98");
  strcpy(c.nonce, "kllo9940pd9333jh");
  strcpy(c.timestamp, "1191242096");
  return c;
}

TEST(OAuthSigning, ThePublishedExampleSignsAsPublished) {
  const LOAuthCredentials c = PhotoExample();
  const char* url = "http://photos.example.net/photos?file=vacation.jpg&size=original";
  LStringA base, signature, header;
  // The query leaves the address and joins the OAuth pairs in one sorted list, so file comes
  // before the oauth_ names and size after them. The separators inside that list are encoded too:
  // = appears as %3D and & as %26.
  BuildOAuthBaseStringAsIs(c, &base, "GET", url);
  EXPECT_STREQ(
      "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpx95u4j0o4d8s18%26"
      "oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26"
      "oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal",
      base.Text());
  // The signature arrives already percent-encoded: the +, / and = of its Base64 text are %2B, %2F
  // and %3D, ready to be placed in the header.
  SignOAuthRequestAsIs(c, &signature, "GET", url);
  EXPECT_STREQ("tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D", signature.Text());
  // The header carries the OAuth values only; file and size count towards the signature but stay
  // in the address.
  BuildOAuthHeaderAsIs(c, &header, "GET", url);
  EXPECT_STREQ(
      "Authorization: OAuth realm=\"\",oauth_version=\"1.0\",oauth_consumer_key=\"dpx95u4j0o4d8s18\","
      "oauth_token=\"nnpp935s01sl7vtp\",oauth_timestamp=\"1191242096\",oauth_nonce=\"kllo9940pd9333jh\","
      "oauth_signature_method=\"HMAC-SHA1\",oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\"",
      header.Text());
}

TEST(OAuthSigning, UrlsAndQueriesNormalise) {
  LOAuthCredentials c;
  InitOAuthCredentials(&c, "key", "secret", "", "");
  strcpy(c.nonce, "01234abc");
  strcpy(c.timestamp, "1700000000");
  // The OAuth run shared by all the cases, in its encoded form. Query names sort around it: format
  // and method fall before oauth_, while only, t and z fall after.
  const std::string pairs =
      "oauth_consumer_key%3Dkey%26oauth_nonce%3D01234abc%26oauth_signature_method%3DHMAC-SHA1%26"
      "oauth_timestamp%3D1700000000%26oauth_token%3D%26oauth_version%3D1.0";
  struct Case {
    const char* url;
    std::string base;
  } cases[] = {
      // Scheme and host in lower case, the path kept; the query's pairs sorted
      // among the OAuth pairs; an empty token still signed.
      {"HTTPS://Api.Example.COM/services/Rest?method=x&format=json",
       "POST&https%3A%2F%2Fapi.example.com%2Fservices%2FRest&format%3Djson%26method%3Dx%26" + pairs},
      // An encoded value is encoded again; '~' stays; a port is kept.
      {"http://h.example:8080/p?z=a%20b&t=~x", "POST&http%3A%2F%2Fh.example%3A8080%2Fp&" + pairs +
                                                   "%26t%3D~x%26z%3Da%2520b"},
      // No path: "/"; no query: only the six OAuth pairs.
      {"http://h.example", "POST&http%3A%2F%2Fh.example%2F&" + pairs},
      {"http://h.example?only=1", "POST&http%3A%2F%2Fh.example%2F&" + pairs + "%26only%3D1"},
  };
  for (const Case& k : cases) {
    LStringA base;
    BuildOAuthBaseStringAsIs(c, &base, "POST", k.url);
    EXPECT_EQ(k.base, base.Text()) << k.url;
  }
}

TEST(OAuthSigning, EachSigningTakesAFreshNonce) {
  LOAuthCredentials c;
  InitOAuthCredentials(&c, "key", "secret", "token", "tokensecret");
  LStringA first, second;
  BuildOAuthHeader(&c, &first, "GET", "https://api.example.com/x");
  // Copied out because the next signing writes its new nonce into the same credentials.
  const std::string nonce = c.nonce;
  BuildOAuthHeader(&c, &second, "GET", "https://api.example.com/x");
  EXPECT_EQ(8u, nonce.size());
  EXPECT_NE(nonce, c.nonce);
  EXPECT_NE(std::string(first.Text()), second.Text());
  // The nonce sent must be the one left in the credentials, and the token secret may only feed the
  // signing key, never appear in the header.
  EXPECT_NE(std::string::npos, std::string(second.Text()).find(std::string("oauth_nonce=\"") + c.nonce + "\""));
  EXPECT_EQ(std::string::npos, std::string(second.Text()).find("tokensecret"));
}

// Bytes decide the order, not letters: B (0x42) comes before a (0x61), and a text that is the
// beginning of another, such as a before a%3D1, comes first.
TEST(OAuthSigning, TextListsSortByBytes) {
  const char* texts[] = {"b", "a%3D2", "a", "B", "a%3D1"};
  LTextNode nodes[5];
  LTextNode* head = nullptr;
  // Linking from the last node to the first leaves the list in the array's order, which is
  // unsorted.
  for (int i = 4; i >= 0; i--) {
    strcpy(nodes[i].text, texts[i]);
    nodes[i].next = head;
    head = &nodes[i];
  }
  SortTextList(&head);
  std::string order;
  for (LTextNode* n = head; n; n = n->next) order += std::string(n->text) + " ";
  EXPECT_EQ("B a a%3D1 a%3D2 b ", order);
  LTextNode* empty = nullptr;
  SortTextList(&empty);
  EXPECT_EQ(nullptr, empty);
}

}  // namespace
