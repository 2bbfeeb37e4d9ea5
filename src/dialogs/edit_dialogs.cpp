/*
 * Small modal dialogs for edit commands: a time signature, a paste count, and a volume or pitch
 * adjustment. Each dialog writes its result through a pointer given at construction, only after
 * OnOK accepts the input, and then closes with done(1). Invalid input shows an error and keeps the
 * dialog open. The Run functions build a dialog on the stack, run exec and return the value, or 0
 * or false on Cancel. Shared helpers build the OK/Cancel row and the fixed-width number fields and
 * set up each window.
 */
#include "dialogs/edit_dialogs.h"

#include "dialogs/number_text.h"
#include "platform/report.h"
#include "song/song.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// OK (default) and Cancel side by side, centred, as the dialogs' last row.
QHBoxLayout* MakeButtonRow(QDialog* dlg, void (QDialog::*onOK)()) {
    // `onOK` is a QDialog member pointer, so each dialog passes its own OnOK cast to it. Cancel
    // goes straight to reject, which makes exec return 0. Cancel is not auto-default, so Enter
    // presses OK.
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QObject::tr("OK"), dlg);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), dlg);
    ok->setObjectName("ok");
    cancel->setObjectName("cancel");
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, dlg, onOK);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    row->addStretch(1);
    row->addWidget(ok);
    row->addSpacing(16);
    row->addWidget(cancel);
    row->addStretch(1);
    return row;
}

QLineEdit* MakeNumberEdit(QWidget* parent, int maxLength, int widthChars) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    edit->setAlignment(Qt::AlignLeft);
    QFontMetrics fm(edit->font());
    // The width fits `widthChars` zeros plus 14 pixels: for 2 it is the width of "00" plus 14.
    edit->setFixedWidth(fm.horizontalAdvance(QString(widthChars, u'0')) + 14);
    return edit;
}

void PrepareDialog(QDialog* dlg, const char* caption) {
    dlg->setWindowTitle(QString::fromUtf8(caption));
    dlg->setModal(true);
    dlg->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

} // namespace

// ---- Time signature ----------------------------------------------------------------------

CTimeSignatureDialog::CTimeSignatureDialog(QWidget* parent, TimeSignature* timeSignature)
    : QDialog(parent), m_pTimeSignature(timeSignature) {
    PrepareDialog(this, "Enter Time Signature");
    m_numerator = MakeNumberEdit(this, 2, 2);
    m_denominator = MakeNumberEdit(this, 2, 2);
    m_numerator->setObjectName("numerator");
    m_denominator->setObjectName("denominator");
    m_numerator->setText(QString::number(short(timeSignature->numerator)));
    m_denominator->setText(QString::number(short(timeSignature->denominator)));

    auto* bar = new QFrame(this);
    bar->setFrameShape(QFrame::HLine);
    bar->setFrameShadow(QFrame::Plain);
    bar->setLineWidth(1);
    // The line is 10 pixels wider than the numerator field and is drawn as the fraction bar
    // between the two fields.
    bar->setFixedWidth(m_numerator->width() + 10);

    auto* fraction = new QVBoxLayout;
    fraction->setSpacing(3);
    fraction->addWidget(m_numerator, 0, Qt::AlignHCenter);
    fraction->addWidget(bar, 0, Qt::AlignHCenter);
    fraction->addWidget(m_denominator, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addLayout(fraction);
    layout->addSpacing(18);
    layout->addLayout(
        MakeButtonRow(this, static_cast<void (QDialog::*)()>(&CTimeSignatureDialog::OnOK)));
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_numerator->setFocus();
    m_numerator->setCursorPosition(0);
}

void CTimeSignatureDialog::OnOK() {
    int numerator = 0;
    // Through the WORD cast a negative entry wraps to a large value, so -1 becomes 65535 and fails
    // the upper bound. One pair of checks thus covers 1 to 16, and 0 fails the lower bound.
    if (!ParseSignedInt(m_numerator->text(), &numerator) || WORD(numerator) < 1 ||
        WORD(numerator) > 16) {
        ReportError("Top number must be in the range 1 to 16.", MB_ICONHAND);
        return;
    }
    int denominator = 0;
    bool valid = ParseSignedInt(m_denominator->text(), &denominator);
    // Only powers of two from 1 to 64 are accepted.
    if (!valid || (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8 &&
                   denominator != 16 && denominator != 32 && denominator != 64)) {
        ReportError("Bottom number must be 1, 2, 4, 8, 16, 32, or 64.", MB_ICONHAND);
        return;
    }
    // Fields are written only after both checks pass, so a rejected entry leaves the caller's time
    // signature unchanged.
    m_pTimeSignature->numerator = WORD(numerator);
    m_pTimeSignature->denominator = WORD(denominator);
    done(1);
}

// ---- Paste repeatedly ----------------------------------------------------------------------

CPasteRepeatDialog::CPasteRepeatDialog(QWidget* parent, WORD* count)
    : QDialog(parent), m_pCount(count) {
    PrepareDialog(this, "Paste Repeatedly");
    auto* label = new QLabel(tr("Enter number of times to paste:"), this);
    m_edit = MakeNumberEdit(this, 3, 3);
    m_edit->setObjectName("count");
    m_edit->setText("2");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 14, 12, 12);
    layout->addWidget(label);
    layout->addSpacing(6);
    layout->addWidget(m_edit, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    layout->addLayout(
        MakeButtonRow(this, static_cast<void (QDialog::*)()>(&CPasteRepeatDialog::OnOK)));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_edit->setFocus();
    m_edit->setCursorPosition(0);
}

void CPasteRepeatDialog::OnOK() {
    int count = 0;
    // The field holds at most 3 characters, so an accepted count is at most 999 and fits a WORD. A
    // count of 0 is allowed.
    if (!ParseSignedInt(m_edit->text(), &count) || count < 0) {
        ReportError("Please enter a number greater than or equal to zero.", MB_ICONHAND);
        return;
    }
    *m_pCount = WORD(count);
    done(1);
}

// ---- Adjust volume / pitch -----------------------------------------------------------------

CAdjustDialog::CAdjustDialog(QWidget* parent, short* amount, const char* caption,
                             const char* prompt, int from, int to, int step, const char* initial,
                             const char* invalidText)
    : QDialog(parent), m_pAmount(amount), m_invalidText(invalidText) {
    PrepareDialog(this, caption);
    auto* label = new QLabel(QString::fromUtf8(prompt), this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFontMetrics fm(label->font());
    label->setFixedWidth(fm.averageCharWidth() * 36);

    m_combo = new QComboBox(this);
    m_combo->setObjectName("amount");
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setMaxVisibleItems(12);
    // Each item gets three leading spaces. Volume lists -100 to 100 in steps of 5, which is 41
    // items; pitch lists -80 to 80 in steps of 1, which is 161 items.
    for (int v = from; v <= to; v += step)
        m_combo->addItem(QString::asprintf("   %d", v));
    m_combo->setEditText(QString::fromUtf8(initial));
    // The width fits the widest item, "   -100", plus 40 pixels.
    m_combo->setFixedWidth(fm.horizontalAdvance("   -100") + 40);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->addWidget(label);
    layout->addSpacing(8);
    layout->addWidget(m_combo, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    layout->addLayout(MakeButtonRow(this, static_cast<void (QDialog::*)()>(&CAdjustDialog::OnOK)));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_combo->setFocus();
}

void CAdjustDialog::OnOK() {
    // Only the first 9 characters are converted. The -127..127 check is wider than either list, so
    // a typed 120 is accepted for volume although the list stops at 100.
    int v = DecimalValue(m_combo->currentText().left(9));
    if (v < -127 || v > 127) {
        ReportError(m_invalidText, MB_ICONHAND);
        return;
    }
    *m_pAmount = short(v);
    done(1);
}

// The volume dialog starts with 20 in the field; the pitch dialog below starts with 12.
CAdjustVolumeDialog::CAdjustVolumeDialog(QWidget* parent, short* amount)
    : CAdjustDialog(parent, amount, "Adjust Volume",
                    "Enter the amount to add to the volume (or velocity) of the selected "
                    "measures :",
                    -100, 100, 5, "20", "Invalid Volume Adjustment") {}

CAdjustPitchDialog::CAdjustPitchDialog(QWidget* parent, short* amount)
    : CAdjustDialog(parent, amount, "Adjust Pitch",
                    "Enter the number of semitones to add to the pitch of the selected "
                    "measures :",
                    -80, 80, 1, "12", "Invalid Pitch Adjustment") {}

// ---- Runners -------------------------------------------------------------------------------

bool RunTimeSignatureDialog(QWidget* parent, TimeSignature* timeSignature) {
    CTimeSignatureDialog dlg(parent, timeSignature);
    return dlg.exec() == 1;
}

int RunPasteRepeatDialog(QWidget* parent) {
    WORD count = 0;
    CPasteRepeatDialog dlg(parent, &count);
    // Cancel and a confirmed count of 0 both return 0.
    return dlg.exec() == 1 ? count : 0;
}

int RunAdjustVolumeDialog(QWidget* parent) {
    short amount = 0;
    CAdjustVolumeDialog dlg(parent, &amount);
    // Cancel and a confirmed amount of 0 return the same 0, here and in the pitch runner.
    return dlg.exec() == 1 ? amount : 0;
}

int RunAdjustPitchDialog(QWidget* parent) {
    short amount = 0;
    CAdjustPitchDialog dlg(parent, &amount);
    return dlg.exec() == 1 ? amount : 0;
}
