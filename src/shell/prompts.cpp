#include "shell/prompts.h"

#include "dialogs/about_dialog.h"
#include "dialogs/edit_dialogs.h"
#include "shell/help_window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

const QString kFilter = QStringLiteral("Midi Files (*.mid *.mff);;All Files (*)");

class CDesktopPrompts final : public IPrompts {
public:
    bool GetOpenFileName(QWidget* parent, std::string* path) override {
        QFileDialog dlg(parent, QObject::tr("Open"));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(kFilter);
        dlg.setDefaultSuffix("mid");
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        *path = dlg.selectedFiles().first().toStdString();
        return true;
    }

    bool GetSaveFileName(QWidget* parent, const std::string& initialName,
                         std::string* path) override {
        QFileDialog dlg(parent, QObject::tr("Save As"));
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

    int AskYesNoCancel(QWidget* parent, const std::string& text) override {
        QMessageBox box(QMessageBox::Question, "Cantorix", QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
        box.setDefaultButton(QMessageBox::Yes);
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
        return box.exec() == QMessageBox::Ok;
    }

    BOOL RunTimeSignature(QWidget* parent, TimeSignature* ts) override {
        return RunTimeSignatureDialog(parent, ts);
    }
    int RunPasteRepeat(QWidget* parent) override { return RunPasteRepeatDialog(parent); }
    int RunAdjustVolume(QWidget* parent) override { return RunAdjustVolumeDialog(parent); }
    int RunAdjustPitch(QWidget* parent) override { return RunAdjustPitchDialog(parent); }
    void RunAbout(QWidget* parent) override { RunAboutDialog(parent); }
    void ShowHelp(QWidget* parent, const QString& page) override { ShowHelpPage(parent, page); }
};

} // namespace

std::unique_ptr<IPrompts> CreateDesktopPrompts() {
    return std::make_unique<CDesktopPrompts>();
}
