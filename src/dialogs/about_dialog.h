// Help > About: the product's name and version, its licence and the built-in synthesizer's
// SoundFont.
#pragma once

#include <QDialog>

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    // soundFont: the SoundFont file in use; empty when none was found.
    CAboutDialog(QWidget* parent, const QString& soundFont);
};

void RunAboutDialog(QWidget* parent, const QString& soundFont);

// The program's version, as the build sets it.
QString ProgramVersion();
