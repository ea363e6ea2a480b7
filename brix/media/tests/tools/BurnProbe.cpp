// Burns a folder of the computer onto the simulated recorder, for
// check_burn_tools.py:
//
//   burn_probe PROFILE CAPACITY FOLDER MEDIUM IMAGE LABEL MODE [PREWRITTEN]
//     MODE "image": the folder is written as the image file IMAGE first,
//     then that image is burned; "tree": the folder is burned directly.
//     PREWRITTEN: sectors of data already on the disc (erased first).
//   {"answer": 0, "code": 0, "text": "", "discStatus": 2, "blanks": 0,
//    "formats": 0, "closes": [1, 2], "writes": n, "reads": n}
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KDiscFolders.h"
#include "KMmcRecorder.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "media/LBurnDisc.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 8) {
    fprintf(stderr, "usage: burn_probe PROFILE CAPACITY FOLDER MEDIUM IMAGE LABEL MODE [PREWRITTEN]\n");
    return 2;
  }
  const uint16_t profile = static_cast<uint16_t>(wcstoul(argv[1], nullptr, 0));
  const uint32_t capacity = static_cast<uint32_t>(wcstoul(argv[2], nullptr, 0));
  const bool fromImage = wcscmp(argv[7], L"image") == 0;
  const uint32_t prewritten = argc > 8 ? static_cast<uint32_t>(_wtoi(argv[8])) : 0;

  LDiscVolume volume;
  volume.SetLabel(argv[6]);
  ktest::AddDiscFolderTree(volume, volume.Root(), argv[3]);
  // The simulated recorder is the machine's one optical drive: chosen here,
  // whatever another check of the prefix left as the stored burner.
  WriteSettingInt(L"CDRecorder", L"CDDrive", 0);
  WriteSettingBool(L"CDRecorder", L"VerifyBurn", true);
  WriteSettingBool(L"CDRecorder", L"CDLoadEject", true);
  WriteSettingBool(L"CDRecorder", L"EraseCDRW", prewritten != 0);

  LResult answer = L_DONE;
  int32_t code = 0;
  std::wstring text;
  if (fromImage) {
    LBurnRequest toFile(&volume, argv[5], 20);
    ktest::BurnCheck check;
    answer = BurnDisc(check, toFile);
    code = toFile.result.code;
    text = toFile.result.text;
  }
  ktest::MmcRecorder recorder(argv[4], profile, capacity);
  if (prewritten) recorder.LoadWrittenDisc(prewritten, 'p');
  SetDiscDeviceApi(&recorder);
  if (answer == L_DONE) {
    LBurnRequest request(fromImage ? nullptr : &volume, nullptr, 20);
    if (fromImage) request.sourceImagePath = argv[5];
    ktest::BurnCheck check;
    answer = BurnDisc(check, request);
    code = request.result.code;
    text = request.result.text;
    if (!check.errors.empty()) text += L" / " + check.errors.back();
  }
  SetDiscDeviceApi(nullptr);
  char utf8[2048];
  WideToUtf8(text.c_str(), utf8, sizeof utf8);
  std::string escaped;
  for (const char* c = utf8; *c; ++c) {
    if (*c == '"' || *c == '\\') escaped += '\\';
    escaped += *c;
  }
  std::string closes;
  for (uint8_t f : recorder.closeFunctions) closes += (closes.empty() ? "" : ", ") + std::to_string(f);
  printf("{\"answer\": %d, \"code\": %d, \"text\": \"%s\", \"discStatus\": %d, \"blanks\": %d, \"formats\": %d, "
         "\"closes\": [%s], \"writes\": %d, \"reads\": %d}\n",
         static_cast<int>(answer), code, escaped.c_str(), recorder.discStatus, recorder.blanks, recorder.formats,
         closes.c_str(), recorder.CountCommands(0x2A) + recorder.CountCommands(0xAA), recorder.CountCommands(0x28));
  return 0;
}
