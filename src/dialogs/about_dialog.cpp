/*
 * Builds the modal About box: a sunken frame holds the icon beside the name and version, then the
 * licence text, the SoundFont line and a centred OK button. An outer layout with an 8-pixel margin
 * wraps the frame. RunAboutDialog creates the dialog on the stack and runs it modally, ignoring
 * its result.
 */
#include "dialogs/about_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The version text is fixed at compile time from the CANTORIX_VERSION macro.
QString ProgramVersion() {
    return QStringLiteral(CANTORIX_VERSION);
}

CAboutDialog::CAboutDialog(QWidget* parent, const QString& soundFont) : QDialog(parent) {
    setWindowTitle(tr("About Cantorix"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::Box);
    box->setFrameShadow(QFrame::Sunken);

    auto* icon = new QLabel(box);
    icon->setPixmap(QIcon(":/cantorix/cantorix.svg").pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* name = new QLabel(tr("Cantorix"), box);
    name->setObjectName("product");
    QFont big = name->font();
    // The product name is shown bold at 1.6 times the label's default point size.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignHCenter);
    auto* version = new QLabel(tr("Version %1").arg(ProgramVersion()), box);
    version->setObjectName("version");
    version->setAlignment(Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addStretch(1);

    auto* licence = new QLabel(tr("Free software under the GNU General Public License, "
                                  "version 3 or later. There is no warranty."),
                               box);
    licence->setObjectName("licence");
    licence->setWordWrap(true);
    licence->setAlignment(Qt::AlignHCenter);
    // An empty path selects the "no SoundFont found" text; otherwise the path appears on a second
    // line.
    auto* font =
        new QLabel(soundFont.isEmpty() ? tr("Built-in synthesizer: no SoundFont found")
                                       : tr("Built-in synthesizer SoundFont:\n%1").arg(soundFont),
                   box);
    font->setObjectName("soundFont");
    font->setWordWrap(true);
    font->setAlignment(Qt::AlignHCenter);
    // The SoundFont line can be selected with the mouse, so the path can be copied.
    font->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    // The spacing reserves 60 pixels to the right of the name and version.
    top->addSpacing(60);

    auto* ok = new QPushButton(tr("OK"), box);
    ok->setObjectName("ok");
    ok->setDefault(true);
    // OK closes the dialog with result 1.
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });

    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(24, 20, 24, 16);
    inner->addLayout(top);
    inner->addSpacing(16);
    inner->addWidget(licence);
    inner->addSpacing(8);
    inner->addWidget(font);
    inner->addSpacing(16);
    inner->addWidget(ok, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(box);
    setMinimumWidth(380);
    // Focus starts on OK, so Enter closes the dialog.
    ok->setFocus();
}

void RunAboutDialog(QWidget* parent, const QString& soundFont) {
    CAboutDialog dlg(parent, soundFont);
    dlg.exec();
}
