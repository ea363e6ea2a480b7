// What a step of a disc burn reports: a burn error code (0 to 48) with its
// text, the drive's sense bytes when a drive command failed, and a chain of
// detail records (files that could not be read, sectors that did not
// verify). Every burn operation answers one; code 1 is always a cancel.
#pragma once

#include <cstdint>

class LDiscDrive;

enum : int32_t {
  L_BURN_OK = 0,
  L_BURN_CANCELLED = 1,
  L_BURN_DISC_NOT_EMPTY = 2,
  L_BURN_UNKNOWN_DVD_FORMAT = 3,
  L_BURN_CANNOT_RESERVE = 13,
  L_BURN_NO_DISC = 14,
  L_BURN_NO_DRIVE = 15,
  L_BURN_CANNOT_WRITE_CD = 16,
  L_BURN_CANNOT_WRITE_DVD = 17,
  L_BURN_CANNOT_WRITE_HDDVD = 18,
  L_BURN_CANNOT_WRITE_BD = 19,
  L_BURN_NOT_DVD = 20,
  L_BURN_NOT_CD = 21,
  L_BURN_NOT_HDDVD = 22,
  L_BURN_NOT_BD = 23,
  L_BURN_ERASE_FAILED = 25,
  L_BURN_CAPACITY_EXCEEDED = 28,
  L_BURN_ALREADY_BURNED = 29,
  L_BURN_VERIFY_FAILED = 30,
  L_BURN_READ_ERROR = 31,
  L_BURN_WRITE_ERROR = 32,
  L_BURN_SET_WRITE_MODE = 33,
  L_BURN_WRITE_ADDRESS = 34,
  L_BURN_UNREADABLE_ESSENTIAL = 36,
  L_BURN_DEVICE_NOT_READY = 12,
  L_BURN_FILE_NOT_FOUND = 41,
  L_BURN_DISC_UNREADABLE = 42,
  L_BURN_NOT_MMC = 43,
  L_BURN_DRIVE_NOT_READY = 44,
  L_BURN_SCSI_ERROR = 46,
};

// The fixed text of a burn error code; "Unknown error" for any other code.
const wchar_t* GetBurnErrorText(int32_t code);

class LBurnResult;

// Sets the result (when there is one) as LBurnResult::Set does and answers
// the code, for the engine's steps that end with "return FailBurn(...)".
int32_t FailBurn(LBurnResult* result, int32_t code, const wchar_t* text, LDiscDrive* drive);
// FailBurn with L_BURN_CANCELLED and its own text.
int32_t CancelBurn(LBurnResult* result);

class LBurnResult {
 public:
  static constexpr int kTextUnits = 520;

  LBurnResult() = default;
  LBurnResult(const LBurnResult&) = delete;
  LBurnResult& operator=(const LBurnResult&) = delete;
  ~LBurnResult() { ClearDetails(); }

  // The code with a text (the code's own text when null), cut to fit; the
  // sense of the drive's last command when a drive is given, else zero.
  void Set(int32_t code, const wchar_t* text, LDiscDrive* drive);
  // The code alone: no text, no sense.
  void SetCode(int32_t code);
  // A new detail record at the head of the details.
  void AddDetail(int32_t code, LDiscDrive* drive, const wchar_t* text);
  // Code, text and sense of the other; copies of its details are appended.
  // Assigning a result to itself does nothing.
  void Assign(const LBurnResult& other);
  void Clear();
  void ClearDetails();

  int32_t code = 0;
  wchar_t text[kTextUnits] = {};
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  LBurnResult* next = nullptr;     // the chain of detail records
  LBurnResult* details = nullptr;  // head of this result's details
};
