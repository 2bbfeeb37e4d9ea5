/*
 * Implements IPrompts with Qt's standard dialogs and the program's own dialogs;
 * CreateDesktopPrompts returns this desktop implementation. The file dialogs start in the given
 * folder when one is given. They return false on cancel or an empty selection, and write *path
 * only on success. The message boxes carry the program name as title, default to the affirmative
 * button, and map the answer to a bool or to IDYES, IDNO or IDCANCEL.
 */
#include "shell/prompts.h"

#include "dialogs/about_dialog.h"
#include "dialogs/edit_dialogs.h"
#include "platform/fluidsynth/fluid_engine.h"
#include "platform/midi_devices.h"
#include "render/audio_file.h"
#include "shell/help_window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Every extension Standard MIDI Files go by, karaoke and RIFF ones included (Qt's own file
// dialog matches them in either case).
const QString kFilter =
    QStringLiteral("Midi Files (*.mid *.midi *.kar *.rmi *.smf *.mff);;All Files (*)");

class CDesktopPrompts final : public IPrompts {
public:
    // Only an existing file can be chosen; an empty folder leaves the dialog at its own starting
    // directory.
    bool GetOpenFileName(QWidget* parent, const std::string& folder, std::string* path) override {
        QFileDialog dlg(parent, QObject::tr("Open"));
        if (!folder.empty())
            dlg.setDirectory(QString::fromStdString(folder));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(kFilter);
        dlg.setDefaultSuffix("mid");
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        *path = dlg.selectedFiles().first().toStdString();
        return true;
    }

    // A new or existing file may be named; initialName is preselected, and a name typed without a
    // suffix gets .mid from the default suffix.
    bool GetSaveFileName(QWidget* parent, const std::string& folder, const std::string& initialName,
                         std::string* path) override {
        QFileDialog dlg(parent, QObject::tr("Save As"));
        if (!folder.empty())
            dlg.setDirectory(QString::fromStdString(folder));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setNameFilter(kFilter);
        dlg.setDefaultSuffix("mid");
        dlg.selectFile(QString::fromStdString(initialName));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        *path = dlg.selectedFiles().first().toStdString();
        return true;
    }

    bool GetExportFileName(QWidget* parent, const std::string& folder,
                           const std::string& initialName, std::string* path) override {
        // kTypes and kSuffixes are parallel: the filter at index i pairs with suffix i, which both
        // the lambda and the fallback below rely on.
        static const QStringList kTypes = {"WAV Audio (*.wav)", "FLAC Audio (*.flac)",
                                           "Ogg Vorbis Audio (*.ogg *.oga)"};
        static const char* const kSuffixes[] = {"wav", "flac", "ogg"};
        QFileDialog dlg(parent, QObject::tr("Export Audio"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setNameFilters(kTypes);
        dlg.setDefaultSuffix("wav");
        // The default suffix follows the type chosen.
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString& type) {
            const qsizetype i = kTypes.indexOf(type);
            if (i >= 0)
                dlg.setDefaultSuffix(kSuffixes[i]);
        });
        if (!folder.empty())
            dlg.setDirectory(QString::fromStdString(folder));
        dlg.selectFile(QString::fromStdString(initialName));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        QString chosen = dlg.selectedFiles().first();
        // A name AudioFormatForPath does not recognise gets the selected type's suffix appended;
        // if "take" is not recognised and FLAC is chosen, it becomes "take.flac". An unknown
        // filter falls back to index 0, wav.
        if (!AudioFormatForPath(chosen.toStdString())) {
            const qsizetype i = kTypes.indexOf(dlg.selectedNameFilter());
            chosen += QStringLiteral(".") + kSuffixes[i < 0 ? 0 : i];
        }
        *path = chosen.toStdString();
        return true;
    }

    bool AskYesNo(QWidget* parent, const std::string& text) override {
        QMessageBox box(QMessageBox::Question, "Cantorix", QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }

    int AskYesNoCancel(QWidget* parent, const std::string& text) override {
        QMessageBox box(QMessageBox::Question, "Cantorix", QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
        box.setDefaultButton(QMessageBox::Yes);
        // Anything but Yes or No counts as Cancel.
        switch (box.exec()) {
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDCANCEL;
        }
    }

    bool AskOkCancel(QWidget* parent, const std::string& text) override {
        QMessageBox box(QMessageBox::Warning, "Cantorix", QString::fromStdString(text),
                        QMessageBox::Ok | QMessageBox::Cancel, parent);
        box.setDefaultButton(QMessageBox::Ok);
        // Only Ok returns true.
        return box.exec() == QMessageBox::Ok;
    }

    bool RunTimeSignature(QWidget* parent, TimeSignature* ts) override {
        return RunTimeSignatureDialog(parent, ts);
    }
    int RunPasteRepeat(QWidget* parent) override { return RunPasteRepeatDialog(parent); }
    int RunAdjustVolume(QWidget* parent) override { return RunAdjustVolumeDialog(parent); }
    int RunAdjustPitch(QWidget* parent) override { return RunAdjustPitchDialog(parent); }
    void RunAbout(QWidget* parent) override {
        // The SoundFont the built-in synthesizer loads, found as it finds it.
        const std::string font = FindGeneralMidiSoundFont(GetMidiOptions().soundFont);
        RunAboutDialog(parent, QString::fromStdString(font));
    }
    void ShowHelp(QWidget* parent, const QString& page) override { ShowHelpPage(parent, page); }
};

} // namespace

// Each call makes a new instance, owned by the caller.
std::unique_ptr<IPrompts> CreateDesktopPrompts() {
    return std::make_unique<CDesktopPrompts>();
}
