/*
 * Shows a modal Qt form for the encoder settings and hands the result back across a C interface.
 * The exported function parses the incoming text into a Settings, lets the form edit it, and
 * serialises it into the caller's buffer. Cancel, a missing QApplication and a result that does
 * not fit all return 0, with the buffer untouched.
 */
#include "mp4_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include <cstring>
#include <string>

namespace mp4_output {
namespace {

bool show(Settings& settings) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(QString::fromUtf8("MP4/MKV/MOV出力の設定"));
  auto* form = new QFormLayout(&dialog);
  auto* video = new QComboBox(&dialog);
  video->addItems({"H.264 (libx264)", "H.265 (libx265)", "FFV1"});
  // The index is the enum's numeric value, here and when reading back, so the items must stay in
  // the order of VideoCodec; the audio list likewise follows AudioCodec.
  video->setCurrentIndex(static_cast<int>(settings.video));
  auto* preset = new QComboBox(&dialog);
  preset->addItems({"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow",
                    "placebo"});
  // A name not in the list leaves the first item, "ultrafast", selected, and OK then stores that.
  preset->setCurrentText(QString::fromStdString(settings.preset));
  auto* crf = new QSpinBox(&dialog);
  crf->setRange(0, 51);
  crf->setValue(settings.crf);
  auto* audio = new QComboBox(&dialog);
  audio->addItems({"AAC", "FLAC", "PCM"});
  audio->setCurrentIndex(static_cast<int>(settings.audio));
  auto* kbps = new QSpinBox(&dialog);
  kbps->setRange(8, 1024);
  kbps->setSuffix(" kbps");
  kbps->setValue(settings.audio_kbps);
  form->addRow(QString::fromUtf8("ビデオ"), video);
  form->addRow(QString::fromUtf8("プリセット"), preset);
  form->addRow("CRF", crf);
  form->addRow(QString::fromUtf8("オーディオ"), audio);
  form->addRow(QString::fromUtf8("AACビットレート"), kbps);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Settings change only past this point, so Cancel leaves them as they were.
  settings.video = static_cast<VideoCodec>(video->currentIndex());
  settings.preset = preset->currentText().toStdString();
  settings.crf = crf->value();
  settings.audio = static_cast<AudioCodec>(audio->currentIndex());
  settings.audio_kbps = kbps->value();
  return true;
}

}  // namespace
}  // namespace mp4_output

extern "C" __attribute__((visibility("default"))) int mp4_output_dialog(const char* text, char* out, int size) {
  mp4_output::Settings settings;
  std::string problem;
  mp4_output::from_text(text ? text : "", settings, problem);
  if (!mp4_output::show(settings)) return 0;
  const std::string result = mp4_output::to_text(settings);
  // Equality is refused too, since the NUL needs a byte: a size of 1024 takes at most 1023
  // characters.
  if (static_cast<int>(result.size()) >= size) return 0;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 1;
}
