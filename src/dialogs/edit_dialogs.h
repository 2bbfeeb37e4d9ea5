// The small modal dialogs that ask the Edit and Settings commands for their one number.
// Each validates on OK, stays open with a message when the entry is invalid, and writes the
// caller's value only when it is valid.
#pragma once

#include "platform/types.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
struct TimeSignature;

class CTimeSignatureDialog : public QDialog {
    Q_OBJECT
public:
    CTimeSignatureDialog(QWidget* parent, TimeSignature* timeSignature);
    QLineEdit* NumeratorEdit() const { return m_numerator; }
    QLineEdit* DenominatorEdit() const { return m_denominator; }

public slots:
    void OnOK();

private:
    TimeSignature* m_pTimeSignature;
    QLineEdit* m_numerator;
    QLineEdit* m_denominator;
};

class CPasteRepeatDialog : public QDialog {
    Q_OBJECT
public:
    CPasteRepeatDialog(QWidget* parent, WORD* count);
    QLineEdit* CountEdit() const { return m_edit; }

public slots:
    void OnOK();

private:
    WORD* m_pCount;
    QLineEdit* m_edit;
};

// Adjust Volume and Adjust Pitch: a list of amounts with an edit field, accepting -127..127.
class CAdjustDialog : public QDialog {
    Q_OBJECT
public:
    QComboBox* AmountBox() const { return m_combo; }

public slots:
    void OnOK();

protected:
    CAdjustDialog(QWidget* parent, short* amount, const char* caption, const char* prompt, int from,
                  int to, int step, const char* initial, const char* invalidText);

private:
    short* m_pAmount;
    QComboBox* m_combo;
    const char* m_invalidText;
};

class CAdjustVolumeDialog : public CAdjustDialog {
    Q_OBJECT
public:
    CAdjustVolumeDialog(QWidget* parent, short* amount);
};

class CAdjustPitchDialog : public CAdjustDialog {
    Q_OBJECT
public:
    CAdjustPitchDialog(QWidget* parent, short* amount);
};

// Runners: each returns 0 when the dialog is cancelled.
bool RunTimeSignatureDialog(QWidget* parent, TimeSignature* timeSignature);
int RunPasteRepeatDialog(QWidget* parent);
int RunAdjustVolumeDialog(QWidget* parent);
int RunAdjustPitchDialog(QWidget* parent);
