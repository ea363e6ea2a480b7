// DCT dictation files: a header with the dictation's details, notes and
// attachments, and one WAV file per audio channel; the notes, attachments
// and channels may be enciphered with Blowfish.
//
// Every size in the file is checked against the bytes left before anything
// is allocated or read.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "audio/LDictation.h"
#include "audio/LSampleConvert.h"
#include "audio/LWavFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LTextFormat.h"

namespace {

constexpr uint32_t kShareRetryMs = 3000;
constexpr size_t kMaxTextUnits = 259;  // 260 with the terminator

// Reads the file (or its bytes in memory) front to back; any short read or
// size past the end marks it failed, and every later read answers nothing.
class DctFileCursor {
 public:
  // memory holds the bytes, or is null for the file's.
  DctFileCursor(LFile& file, const uint8_t* memory, uint64_t size) : file_(file), memory_(memory), size_(size) {}

  bool Failed() const { return failed_; }
  uint64_t Position() const { return position_; }
  uint64_t Left() const { return size_ - position_; }

  bool Bytes(void* buffer, uint64_t n) {
    if (failed_ || n > Left()) return FailDct();
    if (memory_) {
      if (n) memcpy(buffer, memory_ + position_, size_t(n));
    } else if (n && !file_.ReadExactly(buffer, uint32_t(n))) {
      return FailDct();
    }
    position_ += n;
    return true;
  }
  uint8_t U8() {
    uint8_t b[1] = {};
    Bytes(b, 1);
    return b[0];
  }
  uint16_t U16() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return uint16_t(b[0] | b[1] << 8);
  }
  uint32_t U32() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  bool Skip(uint64_t n) {
    if (failed_ || n > Left() || (!memory_ && !file_.SeekTo(position_ + n))) return FailDct();
    position_ += n;
    return true;
  }
  // A byte length and that many bytes in the ANSI code page.
  std::wstring Text() {
    const uint8_t n = U8();
    char bytes[256];
    if (!Bytes(bytes, n)) return std::wstring();
    return AnsiToWide(bytes, n);
  }
  // A block of n bytes: with a cipher, the bytes up to the next multiple of
  // 8 are read and deciphered, then cut to n.
  bool Block(uint64_t n, const BlowfishContext* cipher, std::vector<uint8_t>* out) {
    const uint64_t stored = cipher ? (n + 7) / 8 * 8 : n;
    if (failed_ || stored > Left()) return FailDct();
    out->resize(size_t(stored));
    if (!Bytes(out->data(), stored)) return false;
    if (cipher) BlowfishDecipher(cipher, out->data(), out->size());
    out->resize(size_t(n));
    return true;
  }

  // The same block copied into out a piece at a time, without holding it;
  // writeFailed is set when out takes less than it is given.
  bool CopyBlock(uint64_t n, const BlowfishContext* cipher, LFile& out, bool* writeFailed) {
    const uint64_t stored = cipher ? (n + 7) / 8 * 8 : n;
    if (failed_ || stored > Left()) return FailDct();
    constexpr uint32_t kPiece = 1u << 16;  // a multiple of the cipher's 8-byte blocks
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPiece]);
    if (!piece) return FailDct();
    for (uint64_t done = 0; done < stored;) {
      const uint32_t take = uint32_t(std::min<uint64_t>(kPiece, stored - done));
      if (!Bytes(piece.get(), take)) return false;
      if (cipher) BlowfishDecipher(cipher, piece.get(), take);
      const uint32_t keep = uint32_t(std::min<uint64_t>(take, n - std::min(n, done)));
      if (keep > 0 && out.Write(piece.get(), keep) != keep) {
        *writeFailed = true;
        return FailDct();
      }
      done += take;
    }
    return true;
  }

  static std::wstring AnsiToWide(const char* bytes, int n) {
    if (n <= 0) return std::wstring();
    std::wstring text(size_t(n), L'\0');
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes, n, text.data(), n);
    text.resize(size_t(std::max(units, 0)));
    return text;
  }

 private:
  bool FailDct() {
    failed_ = true;
    return false;
  }

  LFile& file_;
  const uint8_t* memory_;
  uint64_t size_;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// CR LF for every CR, LF or CR LF.
std::wstring NormaliseLineBreaks(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      out += L"\r\n";
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

LResult FailDct(LCancelCheck& cancel, const wchar_t* text) {
  cancel.ReportError(text);
  return L_FAILED;
}

// A fresh temporary file for a channel, its name in path (empty when none
// could be made).
bool CreateTempChannel(std::wstring* path, LFile* file) {
  wchar_t folder[L_PATH_UNITS], name[L_PATH_UNITS];
  const DWORD n = GetTempPathW(L_PATH_UNITS, folder);
  path->clear();
  if (n == 0 || n >= L_PATH_UNITS || !GetTempFileNameW(folder, L"dct", 0, name)) return false;
  *path = name;
  return file->Recreate(name);
}

}  // namespace

uint8_t DctKeyCheckByte(const wchar_t* key) {
  BlowfishContext context;
  BlowfishInit(key, &context);
  uint8_t block[8] = {};
  BlowfishEncipher(&context, block, sizeof(block));
  return block[0];
}

LResult ReadDctFile(DctReadRequest& request, LCancelCheck& cancel) {
  DctHeader& h = request.header;
  h = DctHeader();
  wchar_t name[L_PATH_UNITS] = L"";
  if (request.path) GetFileNameOfPath(name, request.path);
  SetTextFormat(cancel, 0, L"Loading DCT File: %s", name);

  LFile file;
  const bool inMemory = request.data != nullptr;
  if (!inMemory && !file.OpenForRead(request.path, kShareRetryMs)) return FailDct(cancel, L"File could not be opened");
  const uint64_t size = inMemory ? request.size : file.GetSize();
  DctFileCursor in(file, static_cast<const uint8_t*>(request.data), size);

  h.version = in.U16();
  h.length = in.U32();
  h.flags = in.U32();
  h.values[0] = in.U32();
  h.values[1] = in.U32();
  if (in.Failed()) return FailDct(cancel, L"File read failed");
  if (h.version > L_DCT_MAX_VERSION) return FailDct(cancel, L"Unsupported DCT file format version");
  if (h.length != size) return FailDct(cancel, L"Invalid file length");

  BlowfishContext cipherContext;
  const BlowfishContext* cipher = nullptr;
  if ((h.flags & L_DCT_ENCIPHERED) && h.version >= 2) {
    h.keyCheck = in.U8();
    if (request.key[0]) {
      if (DctKeyCheckByte(request.key) != h.keyCheck) {
        h.cipherState = L_DCT_WRONG_KEY;
        return FailDct(cancel, L"Decryption key is incorrect");
      }
      BlowfishInit(request.key, &cipherContext);
      cipher = &cipherContext;
      h.cipherState = L_DCT_UNLOCKED;
    } else {
      h.cipherState = L_DCT_LOCKED;
    }
  }
  if (h.version == 4) {
    uint64_t extension = in.U32();
    if (h.cipherState == L_DCT_LOCKED)
      return FailDct(cancel,
                  L"Attempting to skip extensible data in an encrypted dictation without the correct "
                  L"decryption key");
    if (cipher) extension = (extension + 7) / 8 * 8;
    in.Skip(extension);
  }

  h.value = in.U32();
  for (std::wstring& text : h.texts) text = in.Text().substr(0, kMaxTextUnits);
  h.byte = in.U8();
  const double total = double(std::max<uint64_t>(size, 1));
  cancel.SetProgress(double(in.Position()) / total);

  // Without the key, the stored blocks are skipped whole.
  auto skipLocked = [&in](uint32_t n) { in.Skip((uint64_t(n) + 7) / 8 * 8); };
  const bool locked = h.cipherState == L_DCT_LOCKED;
  const uint32_t notesLength = in.U32();
  std::vector<uint8_t> bytes;
  // What the import does not keep is skipped as stored.
  auto skipStored = [&in, cipher](uint32_t n) { in.Skip(cipher ? (uint64_t(n) + 7) / 8 * 8 : n); };
  if (locked) {
    skipLocked(notesLength);
  } else if (request.importing) {
    skipStored(notesLength);
  } else if (in.Block(notesLength, cipher, &bytes)) {
    h.notes = NormaliseLineBreaks(DctFileCursor::AnsiToWide(reinterpret_cast<const char*>(bytes.data()),
                                                            int(std::min<size_t>(bytes.size(), INT32_MAX))));
  }

  if (h.flags & L_DCT_ATTACHMENTS) {
    const uint8_t count = in.U8();
    for (int i = 0; i < count && !in.Failed(); ++i) {
      DctAttachment attachment;
      attachment.name = in.Text();
      if (h.version < 3) {
        wchar_t numbered[L_PATH_UNITS];
        FormatTextW260(numbered, L"Attachment%d%s", i + 1, attachment.name.c_str());
        attachment.name = numbered;
      }
      attachment.name = attachment.name.substr(0, kMaxTextUnits);
      const uint32_t n = in.U32();
      if (locked) {
        skipLocked(n);
      } else if (request.importing) {
        skipStored(n);
      } else {
        in.Block(n, cipher, &attachment.bytes);
      }
      h.attachments.push_back(std::move(attachment));
      cancel.SetProgress(double(in.Position()) / total);
      if (cancel.IsCancelled()) return L_CANCELLED;
    }
  }
  if (in.Failed()) return FailDct(cancel, L"File read failed");
  cancel.SetProgress(double(in.Position()) / total);
  if (locked) return L_DONE;

  if (!(h.flags & L_DCT_NO_AUDIO)) {
    const uint8_t count = in.U8();
    if (in.Failed()) return FailDct(cancel, L"File read failed");
    if (count == 0) return FailDct(cancel, L"File contains no audio channels");
    if (count > L_DCT_MAX_CHANNELS) return FailDct(cancel, L"File contains too many audio channels");
    for (int c = 0; c < count; ++c) {
      const uint64_t n = h.version == 0 ? in.Left() : in.U32();
      if (request.importing) {
        h.channels.emplace_back();
        LFile copy;
        bool writeFailed = !CreateTempChannel(&h.channels.back().path, &copy);
        if (writeFailed || !in.CopyBlock(n, cipher, copy, &writeFailed)) {
          request.tempFileFailed = writeFailed;
          return FailDct(cancel, writeFailed ? L"Temporary file could not be written" : L"File read failed");
        }
      } else {
        DctChannel channel;
        if (!in.Block(n, cipher, &channel.bytes)) return FailDct(cancel, L"File read failed");
        h.channels.push_back(std::move(channel));
      }
      cancel.SetProgress(double(in.Position()) / total);
      if (cancel.IsCancelled()) return L_CANCELLED;
    }
  }
  if ((inMemory ? request.size : file.GetSize()) != h.length) return FailDct(cancel, L"Invalid file length");
  return L_DONE;
}

namespace {

// The channels of a DCT file, each from its own temporary WAV file, read
// together as one interleaved stream. Every channel is brought to the
// stream's rate, so that channels recorded at different rates stay in time.
class LDctSampleStream : public LSampleStream {
 public:
  struct Channel {
    wchar_t path[L_PATH_UNITS] = {};
    LSampleStreamRef stream;
  };

  LDctSampleStream(std::vector<Channel>&& channels, int32_t rate, int channelCount)
      : LSampleStream(rate, channelCount, L_PEAK_FLOAT),
        channels_(std::move(channels)) {
    if (channels_.size() > 1) buffer_.resize(L_SAMPLE_BLOCK_FRAMES);
  }
  ~LDctSampleStream() override {
    for (Channel& c : channels_) {
      c.stream.Release();
      if (c.path[0]) DeleteFileRetry(kShareRetryMs, c.path);
    }
  }

  void Read(float* dst, int frames) override {
    if (channels_.size() == 1) {
      channels_[0].stream->Read(dst, frames);
      return;
    }
    const int count = int(channels_.size());
    for (int done = 0; done < frames;) {
      const int n = std::min(frames - done, L_SAMPLE_BLOCK_FRAMES);
      for (int c = 0; c < count; ++c) {
        channels_[size_t(c)].stream->Read(buffer_.data(), n);
        float* out = dst + size_t(done) * size_t(count) + size_t(c);
        for (int i = 0; i < n; ++i) out[size_t(i) * size_t(count)] = buffer_[size_t(i)];
      }
      done += n;
    }
  }
  void Seek(int32_t frame) override {
    for (Channel& c : channels_) c.stream->Seek(frame);
  }
  int32_t GetPosition() override { return channels_[0].stream->GetPosition(); }
  int32_t GetLength() override { return channels_[0].stream->GetLength(); }

 private:
  std::vector<Channel> channels_;
  std::vector<float> buffer_;
};

// The import of the request's file or memory.
LSampleStreamRef OpenDct(DctReadRequest& request, LCancelCheck& cancel) {
  request.importing = true;
  std::vector<DctChannel>& stored = request.header.channels;
  std::vector<LDctSampleStream::Channel> channels;
  // The channels' temporary files are deleted when the import fails.
  auto removeAll = [&stored, &channels] {
    for (LDctSampleStream::Channel& c : channels) c.stream.Release();
    for (const DctChannel& c : stored)
      if (!c.path.empty()) DeleteFileRetry(kShareRetryMs, c.path.c_str());
  };
  {
    LProgressRange reading(cancel, 0.0, 0.5);
    const LResult read = ReadDctFile(request, reading);
    // An enciphered file says so also when its reading stopped early (at
    // the extension block of version 4): the import never has the key.
    if (request.header.cipherState == L_DCT_LOCKED || request.header.cipherState == L_DCT_WRONG_KEY) {
      removeAll();
      return LSampleStreamRef::Error(L_STREAM_ENCIPHERED);
    }
    if (read != L_DONE) {
      removeAll();
      return LSampleStreamRef::Error(request.tempFileFailed ? L_STREAM_UPSTREAM_BAD : L_STREAM_FORMAT_DEFAULTED);
    }
  }
  if (stored.empty() || stored.size() > L_DCT_MAX_CHANNELS) {
    removeAll();
    return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  }

  cancel.SetText(L"Loading DCT File", 0);
  const double share = 0.5 / double(stored.size());
  channels.resize(stored.size());
  int32_t rate = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    LDctSampleStream::Channel& c = channels[i];
    wcsncpy(c.path, stored[i].path.c_str(), L_PATH_UNITS - 1);
    cancel.SetProgress(0.5 + share * (double(i) + 0.8));
    c.stream = OpenWavFile(c.path);
    if (c.stream.IsBad()) {
      removeAll();
      return LSampleStreamRef::Error(L_STREAM_UPSTREAM_BAD);
    }
    rate = std::max(rate, c.stream->Rate());
    cancel.SetProgress(0.5 + share * double(i + 1));
  }
  const int channelCount = channels.size() == 1 ? channels[0].stream->Channels() : int(channels.size());
  if (channelCount == 0 || channelCount > L_DCT_MAX_CHANNELS) {
    removeAll();
    return LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
  }
  if (channels.size() > 1) {
    for (LDctSampleStream::Channel& c : channels) ConvertSampleStream(rate, 1, c.stream);
  }
  return LSampleStreamRef::FromPointer(new LDctSampleStream(std::move(channels), rate, channelCount));
}

}  // namespace

LSampleStreamRef OpenDctFile(const wchar_t* path, LCancelCheck& cancel) {
  DctReadRequest request;
  request.path = path;
  return OpenDct(request, cancel);
}

LSampleStreamRef OpenDctMemory(const void* data, size_t size, LCancelCheck& cancel) {
  static const uint8_t kNothing = 0;
  DctReadRequest request;
  request.data = data ? data : &kNothing;
  request.size = data ? size : 0;
  return OpenDct(request, cancel);
}
