// The SMTP client's pieces that need no server: header words, the walk of a
// recipients text and the mail exchanger of an address literal. The
// conversation itself is checked against a real SMTP server
// (check_smtp_mail.py).
#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>
#include <vector>

#include "net/LSmtpClient.h"

namespace {

// The UTF-8 bytes an encoded-word header value stands for.
std::string DecodeWords(const std::string& value) {
  std::string out;
  size_t at = 0;
  while ((at = value.find("=?utf-8?q?", at)) != std::string::npos) {
    const size_t end = value.find("?=", at + 10);
    for (size_t i = at + 10; i < end; ++i) {
      if (value[i] == '=') {
        out += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += value[i];
      }
    }
    at = end + 2;
  }
  return out;
}

TEST(SmtpHeaderWords, PlainAsciiStaysAndEverythingElseIsEncoded) {
  struct Case {
    const char* text;
    const char* header;
  } cases[] = {
      {"Your video is ready", "Your video is ready"},
      {"", ""},
      // A blank inside an encoded word is =20; "?", "_" and "=" are encoded.
      {"Gr\xC3\xBC\xC3\x9F"
       "e x",
       "=?utf-8?q?Gr=C3=BC=C3=9Fe=20x?="},
      {"\xC3\xA9?_=", "=?utf-8?q?=C3=A9=3F=5F=3D?="},
      // A line break would start a header of its own: it is encoded.
      {"Hi\r\nBcc: someone@example.org", "=?utf-8?q?Hi=0D=0ABcc:=20someone@example.org?="},
  };
  for (const Case& c : cases) {
    LStringA out;
    EncodeHeaderWord(&out, c.text, "\r\n ");
    EXPECT_STREQ(out.Text(), c.header) << c.text;
  }
}

TEST(SmtpHeaderWords, LongTextsBecomeWordsOfAtMost75CharactersWholeCharacters) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xE5\x8B\x95\xE7\x94\xBB x ";  // two CJK characters and blanks
  LStringA out;
  EncodeHeaderWord(&out, text.c_str(), "\r\n ");
  const std::string header = out.Text();
  size_t start = 0, words = 0;
  while (start < header.size()) {
    size_t end = header.find("\r\n ", start);
    if (end == std::string::npos) end = header.size();
    const std::string word = header.substr(start, end - start);
    EXPECT_LE(word.size(), 75u) << word;
    EXPECT_EQ(word.rfind("=?utf-8?q?", 0), 0u) << word;
    // Each word decodes to whole characters on its own.
    const std::string bytes = DecodeWords(word);
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80) << word;
    ++words;
    start = end == header.size() ? end : end + 3;
  }
  EXPECT_GT(words, 3u);
  EXPECT_EQ(DecodeWords(header), text);
}

std::vector<std::wstring> Walk(const wchar_t* recipients) {
  std::vector<std::wstring> out;
  const wchar_t* cursor = nullptr;
  wchar_t address[260];
  for (bool more = FirstRecipient(recipients, &cursor, address); more; more = NextRecipient(&cursor, address))
    out.push_back(address);
  return out;
}

TEST(SmtpRecipients, AddressesAreWalkedUpToBlanksAndCommas) {
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> addresses;
  } cases[] = {
      {L"a@b.org", {L"a@b.org"}},
      {L"  a@b.org ,  c@d.org  ", {L"a@b.org", L"c@d.org"}},
      {L"a@b.org,c@d.org,e@f.org", {L"a@b.org", L"c@d.org", L"e@f.org"}},
      // Without a comma after the blank the list ends.
      {L"a@b.org c@d.org", {L"a@b.org"}},
      {L"", {}},
      {L"   ", {}},
      // An empty item between two commas is walked as empty.
      {L"a@b.org,,c@d.org", {L"a@b.org", L"", L"c@d.org"}},
      // A line break ends an address like a blank.
      {L"a@b.org\r\nRCPT TO:<x@y.org>", {L"a@b.org"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.text), c.addresses) << c.text;
}

TEST(SmtpRecipients, AddressLiteralsNeedNoLookup) {
  struct Case {
    const wchar_t* domain;
    uint32_t count;
    uint8_t first;
  } cases[] = {
      {L"[127.0.0.1]", 1, 127}, {L"[10.1.2.3]", 1, 10},    {L"[127.0.0.1]x", 0, 0},
      {L"[127.0.0.1", 0, 0},    {L"[127.0.0.1:25]", 0, 0}, {L"", 0, 0},
  };
  for (const Case& c : cases) {
    LHostAddress address;
    wchar_t exchange[260];
    ResolveMailEndpoint(c.domain, &address, exchange);
    EXPECT_EQ(address.count, c.count) << c.domain;
    if (c.count) {
      EXPECT_EQ(address.port, 25);
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(&address.addresses[0])[0], c.first) << c.domain;
    }
  }
}

}  // namespace
