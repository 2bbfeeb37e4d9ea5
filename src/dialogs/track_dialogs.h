// The track property dialogs that the Track View's columns open: the output channel, the
// General MIDI instrument (with its menu of 128 instruments in 16 groups) and the track name.
// Each works on a value passed by pointer; the caller stores it into the track only after OK.
// The channel and instrument dialogs send a program change to the output, so the user hears
// the instrument on the chosen channel.
#pragma once

#include "platform/midi_out.h"
#include "platform/types.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;

// Menu ids of the General MIDI menu: 899 + instrument (899 is "None").
constexpr int ID_GM_NONE = 899;

class CChannelDialog : public QDialog {
    Q_OBJECT
public:
    // channelText: in "*" or "1" to "16"; out the chosen channel the same way.
    CChannelDialog(QWidget* parent, QString* channelText, WORD instrument, HMIDIOUT hmo);
    QListWidget* List() const { return m_list; }

public slots:
    // OK and a double click: a selection is needed, otherwise a beep and the dialog stays.
    void OnOK();

private:
    QString* m_pChannelText;
    WORD m_instrument;
    HMIDIOUT m_hMidiOut;
    QListWidget* m_list;
};

class CInstrumentDialog : public QDialog {
    Q_OBJECT
public:
    // instrument: in/out, 0 none or General MIDI program + 1 (written while the dialog runs;
    // the caller uses it after OK only). channel: 1-16 or 127 (none: nothing is sent).
    // mode: how instruments show, 0 General MIDI names, 1 numbers; the dialog opens in it and
    // keeps the last choice there.
    CInstrumentDialog(QWidget* parent, WORD* instrument, HMIDIOUT hmo, BYTE channel, int* mode);

    QMenu* Menu() const { return m_popup; }
    QComboBox* NumberBox() const { return m_combo; }
    QLabel* NameText() const { return m_name; }
    QRadioButton* GmRadio() const { return m_gmRadio; }
    QRadioButton* NumberRadio() const { return m_numberRadio; }
    // The menu command for instrument n (0 None, 1-128) and whether its check mark is on;
    // the group of n carries a check mark of its own.
    QAction* MenuAction(int instrument) const;
    QAction* GroupAction(int group) const;

public slots:
    void OnOK();
    void reject() override;
    // Opens the General MIDI menu under the button (it stays open until a choice or a click
    // elsewhere; a choice opens it again).
    void OpenMenu();
    // The instrument chosen in the menu or the list: check marks, name, audition, value.
    void SelectInstrument(int n);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnMenuChoice(int n);
    void OnGmMode();
    void OnNumberMode();

    WORD* m_pInstrument;
    WORD m_initialInstrument;
    bool m_bFromMenu = false;
    HMIDIOUT m_hMidiOut;
    BYTE m_channel;
    int* m_pMode;
    bool m_bMenuShown = false;
    QMenu* m_popup;
    QPushButton* m_menuButton;
    QLabel* m_name;
    QComboBox* m_combo;
    QRadioButton* m_gmRadio;
    QRadioButton* m_numberRadio;
};

class CTrackNameDialog : public QDialog {
    Q_OBJECT
public:
    // Names are kept to 31 characters; a longer name that a file brought stays whole unless
    // the user shortens it.
    CTrackNameDialog(QWidget* parent, QString* name);
    QLineEdit* NameEdit() const { return m_edit; }

public slots:
    void OnOK();

private:
    QString* m_pName;
    QLineEdit* m_edit;
};
