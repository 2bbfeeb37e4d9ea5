// Help > About: the product's name and version.
#pragma once

#include <QDialog>

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent);
};

void RunAboutDialog(QWidget* parent);
