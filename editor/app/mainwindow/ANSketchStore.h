// The sketches of one run: each sketch the user creates is saved as a PNG
// image in a folder of this run and becomes an image object. The files go
// when the store goes, unless a project that uses them was saved.
#pragma once

#include "gen/LStringArray.h"

#include <cstdint>

class LImage;

class ANSketchStore {
 public:
  // The run's folder is the first "<base>\<n>" (n = 0, 1, ...) that does
  // not exist; it is made when the first sketch is saved. The base is the
  // user's "SketchFolder" of the program's data folder (created when
  // missing) unless a folder is given.
  explicit ANSketchStore(const wchar_t* baseFolder = nullptr);
  // Deletes every sketch file of the run unless they are kept (the folders
  // stay).
  ~ANSketchStore();
  ANSketchStore(const ANSketchStore&) = delete;
  ANSketchStore& operator=(const ANSketchStore&) = delete;

  // Saves the image as "Sketch_<n>.png" with the next number (which goes up
  // whether or not the save works) and lists it; its path in path260. False
  // when the folder or the file cannot be written (nothing listed).
  bool SaveSketch(LImage& image, wchar_t* path260);
  // After a project was saved: the run's sketches are kept when the last
  // one exists. Once set, it stays set.
  void KeepIfLastSketchExists();

  const wchar_t* Folder() const { return folder_; }
  const wchar_t* LastSketchFile() const { return lastFile_; }
  const LStringArray& Files() const { return files_; }
  int32_t NextNumber() const { return nextNumber_; }
  bool KeepFiles() const { return keepFiles_; }

 private:
  wchar_t folder_[260] = L"";
  wchar_t lastFile_[260] = L"";
  LStringArray files_;
  int32_t nextNumber_ = 1;
  bool keepFiles_ = false;
};
