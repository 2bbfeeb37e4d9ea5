// The program's own help: HTML pages shipped as resources, shown in a small browser window.
#pragma once

#include <QString>

class QWidget;

// Shows `page` (e.g. "index.html") in the one help window, creating it when needed.
void ShowHelpPage(QWidget* parent, const QString& page);
