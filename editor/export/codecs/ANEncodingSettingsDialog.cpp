// "Encoding Settings" of the AVI dialog's two FFmpeg encoders: the quality
// panel on the AVI group of the codec.
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "product/LProductJobs.h"

EncodingSettingsDialog::EncodingSettingsDialog(LVideoOutputSettings* settings, LQualityGroup* group, int32_t codecId)
    : ANCodecDialog(L"CODEC_ENCODING", settings),
      panel_(group),
      codecId_(codecId) {}

void EncodingSettingsDialog::OnInitDialog() {
  SetTitle(codecId_ == L_CODEC_MPEG4  ? L"MPEG4 Encoding Settings"
           : codecId_ == L_CODEC_H264 ? L"H.264 Encoding Settings"
                                      : L"Encoding Settings");
  panel_.Create(this, IDC_QUALITY_PANEL_FRAME);
  CentreOnParent();
}

void EncodingSettingsDialog::Fill() { panel_.Fill(); }

bool EncodingSettingsDialog::OnOK() { return panel_.Store(this); }

void EncodingSettingsDialog::OnHelp() { OpenKnowledgeBaseArticle(codecId_ == L_CODEC_MPEG4 ? 10141 : 10251); }
