// The damaged-input runs of the sound readers that take a file's bytes from
// memory as well as from a file: each input is read from memory, and the
// first kInputsOnFile inputs of a run from a file too, which must give the
// same status, format, length and samples. Thousands of inputs are then read
// without a file written, opened and closed for each.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "audio/LSampleStream.h"

namespace ktest {

class FileAndMemoryReads {
 public:
  // path: where the inputs read from a file are written.
  explicit FileAndMemoryReads(std::wstring path) : path_(std::move(path)) {}

  // The next input is the first of a run.
  void StartRun() { inputs_ = 0; }

  // The input's stream from memory (openMemory(data, size)), checked against
  // the stream from the file (openFile(path)) for the first inputs of a run;
  // the stream returned is at its start.
  template <class OpenFile, class OpenMemory>
  LSampleStreamRef Open(const std::string& bytes, OpenFile openFile, OpenMemory openMemory) {
    LSampleStreamRef ref = openMemory(bytes.data(), bytes.size());
    if (inputs_++ >= kInputsOnFile) return ref;
    EXPECT_TRUE(OverwriteFileBytes(path_, bytes));
    LSampleStreamRef file = openFile(path_.c_str());
    EXPECT_EQ(file->Status(), ref->Status());
    if (file.IsBad() || ref.IsBad()) return ref;
    EXPECT_EQ(file->Channels(), ref->Channels());
    EXPECT_EQ(file->Rate(), ref->Rate());
    EXPECT_EQ(file->GetLength(), ref->GetLength());
    if (file->Channels() == ref->Channels()) {
      const int frames = std::max(std::min<int32_t>(ref->GetLength(), 1 << 16), 0) + 1;
      std::vector<float> fromFile(size_t(frames) * ref->Channels()), fromMemory(fromFile.size());
      file->Read(fromFile.data(), frames);
      ref->Read(fromMemory.data(), frames);
      // Bits, so that a NaN of a damaged float file compares too.
      EXPECT_EQ(memcmp(fromFile.data(), fromMemory.data(), fromFile.size() * sizeof(float)), 0)
          << "the file and memory give other samples";
    }
    file.Reset();
    return openMemory(bytes.data(), bytes.size());  // the caller's checks read it afresh
  }

 private:
  std::wstring path_;
  size_t inputs_ = 0;
};

}  // namespace ktest
