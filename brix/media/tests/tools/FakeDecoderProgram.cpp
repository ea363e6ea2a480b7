// A decoder program that misbehaves on purpose, for the client's tests. The
// environment variable KESTROVA_FAKE_DECODER_MODE chooses how; the command
// line is whatever the client gives a real program, and is ignored.
//   exit    ends at once with exit code 3
//   print   writes a line of text at once, then takes its input to the end
//   stall   neither reads nor writes, for a minute
//   silent  takes its input to the end and never answers
//   huge    answers each length-framed packet with a length of 1 GiB
//   once    answers the first packet with an empty reply, then ends
//   echo    answers each length-framed packet with its own bytes
//   chatter answers with empty replies, as fast as it can, without reading
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool ReadAll(HANDLE in, uint8_t* p, DWORD n) {
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(in, p, n, &got, nullptr) || got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

bool WriteAll(HANDLE out, const void* data, DWORD n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    DWORD done = 0;
    if (!WriteFile(out, p, n, &done, nullptr) || done == 0) return false;
    p += done;
    n -= done;
  }
  return true;
}

}  // namespace

int wmain(int, wchar_t**) {
  wchar_t mode[32] = {};
  GetEnvironmentVariableW(L"KESTROVA_FAKE_DECODER_MODE", mode, 32);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (wcscmp(mode, L"exit") == 0) return 3;
  if (wcscmp(mode, L"stall") == 0) {
    Sleep(60000);
    return 0;
  }
  if (wcscmp(mode, L"print") == 0) WriteAll(out, "decoder 1.0 ready\r\n", 19);
  if (wcscmp(mode, L"chatter") == 0) {
    const uint8_t empty[4] = {};
    while (WriteAll(out, empty, 4)) {
    }
    return 0;
  }
  std::vector<uint8_t> packet;
  for (int packets = 0;; ++packets) {
    uint8_t length[4];
    if (!ReadAll(in, length, 4)) return 0;
    const uint32_t n = uint32_t(length[0] | length[1] << 8 | length[2] << 16 | uint32_t(length[3]) << 24);
    packet.resize(n > (1u << 24) ? (1u << 24) : n);
    if (!ReadAll(in, packet.data(), DWORD(packet.size()))) return 0;
    if (wcscmp(mode, L"huge") == 0) {
      const uint8_t huge[4] = {0, 0, 0, 0x40};
      if (!WriteAll(out, huge, 4)) return 1;
    } else if (wcscmp(mode, L"once") == 0) {
      const uint8_t empty[4] = {};
      WriteAll(out, empty, 4);
      return 0;
    } else if (wcscmp(mode, L"echo") == 0) {
      if (!WriteAll(out, length, 4) || !WriteAll(out, packet.data(), DWORD(packet.size()))) return 1;
    }
  }
}
