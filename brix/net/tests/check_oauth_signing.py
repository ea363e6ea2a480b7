#!/usr/bin/env python3
"""OAuth 1.0 signatures under Wine beside oauthlib's on a table of requests:
the base string, the signature and the Authorization header's fields."""
import os
import sys
import urllib.parse

from oauthlib.oauth1 import Client
from oauthlib.oauth1.rfc5849 import signature as sig

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

tc.start("oauth_signing", fresh=True)

# method, url (query already URL-encoded), key, secret, token, token secret
requests = [
    ("GET", "http://photos.example.net/photos?file=vacation.jpg&size=original",
     "dpf43f3p2l4k3l03", "kd94hf93k423kf44", "nnch734d00sl2jdk", "pfkkdhi9sl3r4s00"),
    ("POST", "https://up.flickr.example/services/upload/", "ck", "cs", "tok-1", "ts~2"),
    ("GET", "https://API.Example.com/services/rest?method=flickr.test.login&format=json&nojsoncallback=1",
     "key", "s3cr3t", "72157-abc", "def"),
    ("GET", "https://api.example.com:8443/a/b?q=a%20b%2Bc&z=~&a=1&a=0", "key", "secret", "", ""),
    ("POST", "https://www.example.com/oauth/request_token?oauth_callback=qorvel.kestrova%3A%2F%2Fflickr",
     "k", "s", "", ""),
    ("GET", "https://example.com/p%C3%A9?name=%C3%A9t%C3%A9", "k.y-1_2", "s&x", "t", "u"),
]

for index, (method, url, key, secret, token, token_secret) in enumerate(requests):
    nonce, timestamp = "%02d123abc" % index, str(1700000000 + index)
    code, out, _ = tc.probe_lines("sign", method, url, key, secret, token, token_secret, nonce, timestamp)
    if not tc.check(code == 0 and len(out) >= 4 and out[-1] == "ok", "sign %s failed: %r" % (url, out)):
        continue
    ours_base, ours_sig, ours_header = out[-4], out[-3], out[-2]
    params = [("oauth_consumer_key", key), ("oauth_nonce", nonce), ("oauth_signature_method", "HMAC-SHA1"),
              ("oauth_timestamp", timestamp), ("oauth_token", token), ("oauth_version", "1.0")]
    params += urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query, keep_blank_values=True)
    base = sig.signature_base_string(method, sig.base_string_uri(url), sig.normalize_parameters(params))
    tc.check(ours_base == base, "base string of %s:\n ours   %s\n theirs %s" % (url, ours_base, base))
    reference = sig.sign_hmac_sha1(base, secret, token_secret)
    tc.check(urllib.parse.unquote(ours_sig) == reference, "signature of %s: %s, oauthlib %s" % (url, ours_sig,
                                                                                                 reference))
    # The whole client, where it takes the same inputs (a token is given).
    if token:
        client = Client(key, client_secret=secret, resource_owner_key=token, resource_owner_secret=token_secret,
                        nonce=nonce, timestamp=timestamp)
        _, headers, _ = client.sign(url, http_method=method)
        theirs = dict(urllib.parse.parse_qsl(headers["Authorization"][6:].replace(", ", "&").replace('"', "")))
        fields = dict(f.split("=", 1) for f in ours_header[len("Authorization: OAuth "):].split(","))
        fields = {k: urllib.parse.unquote(v.strip('"')) for k, v in fields.items()}
        tc.check(fields.get("oauth_signature") == theirs.get("oauth_signature"),
                 "header signature of %s: %r, oauthlib %r" % (url, fields, theirs))
tc.finish("oauth_signing")
