// The channel, instrument and track-name dialogs: what they preselect, what OK and Cancel give
// back, and the program changes they send to audition an instrument.
#include "capturing_reporter.h"

#include "dialogs/track_dialogs.h"
#include "song/gm_instruments.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QtTest>
#include <vector>

namespace {

// An output that keeps what it is sent.
struct RecordingPort final : IMidiOutPort {
    // Keeps every short message in send order; the dialog tests compare this whole list against
    // the program changes they expect.
    std::vector<DWORD> sent;
    UINT ShortMsg(DWORD msg) noexcept override {
        sent.push_back(msg);
        return MMSYSERR_NOERROR;
    }
    // Long messages and resets are not recorded and always report success, so only short messages
    // show up in the comparisons.
    UINT LongMsg(const BYTE*, UINT) noexcept override { return MMSYSERR_NOERROR; }
    UINT Reset() override { return MMSYSERR_NOERROR; }
};

// Builds the program change the dialogs send, taking a 1-based channel and a 1-based program. For
// example, program 26 on channel 5 gives status 0xC4 and data byte 25, which is 0x19C4.
DWORD ProgramChange(int program, int channel) {
    return DWORD(0xC0 + channel - 1) | (DWORD(program - 1) << 8);
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name, which runs once per row
// through QFETCH.
class TrackDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void channelPreselects_data();
    void channelPreselects();
    void channelOK_data();
    void channelOK();
    void channelDoubleClick();
    void channelWithoutSelectionStays();
    void instrumentMenuMarksTheInstrument();
    void instrumentMenuChoice();
    void instrumentTyped_data();
    void instrumentTyped();
    void instrumentCancelRestoresTheSound();
    void instrumentModes();
    void trackName_data();
    void trackName();
};

void TrackDialogsTest::channelPreselects_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    // Row 0 of the list is the no-channel entry "*", and rows 1 to 16 are channels 1 to 16, so the
    // row to preselect is the channel number itself.
    QTest::newRow("none") << "*" << 0;
    QTest::newRow("ten") << "10" << 10;
    QTest::newRow("one") << "1" << 1;
}

void TrackDialogsTest::channelPreselects() {
    QFETCH(QString, text);
    QFETCH(int, row);
    CChannelDialog dlg(nullptr, &text, 0, nullptr);
    QCOMPARE(dlg.List()->count(), 17);
    QCOMPARE(dlg.List()->item(0)->text(), QString(" *"));
    QCOMPARE(dlg.List()->item(16)->text(), QString(" 16"));
    QCOMPARE(dlg.List()->currentRow(), row);
}

void TrackDialogsTest::channelOK_data() {
    QTest::addColumn<int>("instrument");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sends");
    // A program change goes out only when both the instrument and the chosen row are non-zero.
    // Either zero leaves the port untouched even though OK still accepts.
    QTest::newRow("channel 5 with an instrument") << 26 << 5 << "5" << true;
    QTest::newRow("channel 5 without one") << 0 << 5 << "5" << false;
    QTest::newRow("no channel") << 26 << 0 << "*" << false;
}

void TrackDialogsTest::channelOK() {
    QFETCH(int, instrument);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(bool, sends);
    RecordingPort port;
    QString channel = "3";
    CChannelDialog dlg(nullptr, &channel, WORD(instrument), &port);
    dlg.List()->setCurrentRow(row);
    dlg.OnOK();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(channel, text);
    QCOMPARE(port.sent,
             sends ? std::vector<DWORD>{ProgramChange(instrument, row)} : std::vector<DWORD>{});
}

void TrackDialogsTest::channelDoubleClick() {
    RecordingPort port;
    QString channel = "*";
    CChannelDialog dlg(nullptr, &channel, 26, &port);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QListWidget* list = dlg.List();
    const QRect r = list->visualItemRect(list->item(5));
    // The single click selects row 5 first. The double click alone then accepts without OnOK, and
    // still sends the program change.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(channel, QString("5"));
    QCOMPARE(port.sent, std::vector<DWORD>{ProgramChange(26, 5)});
}

void TrackDialogsTest::channelWithoutSelectionStays() {
    QString channel = "40"; // nothing to preselect
    CChannelDialog dlg(nullptr, &channel, 0, nullptr);
    dlg.show();
    dlg.List()->clearSelection();
    // With no row selected, OK neither closes the dialog nor writes the channel string.
    dlg.OnOK();
    QVERIFY(dlg.isVisible());
    QCOMPARE(channel, QString("40"));
}

void TrackDialogsTest::instrumentMenuMarksTheInstrument() {
    WORD instrument = 26;
    int mode = 0;
    // Mode 0 is General MIDI. The channel argument is passed, but with no port there is nowhere to
    // send program changes.
    CInstrumentDialog dlg(nullptr, &instrument, nullptr, 3, &mode);
    dlg.show();
    // In General MIDI mode the menu opens by itself, once.
    QTRY_VERIFY(dlg.Menu()->isVisible());
    // The 16 groups hold 8 instruments each. Instrument 26 falls in group (26-1)/8 = 3, which is
    // D, and is item (26-1)%8+1 = 2 within it.
    QVERIFY(dlg.GroupAction(3)->isChecked()); // D: Guitar
    QCOMPARE(dlg.GroupAction(3)->text(), QString("&D.\tGuitar"));
    QVERIFY(dlg.MenuAction(26)->isChecked());
    QCOMPARE(dlg.MenuAction(26)->text(), QString("&2.\tAcoustic Guitar (steel)"));
    QCOMPARE(dlg.NameText()->text(), QString("Acoustic Guitar (steel)"));
    // The menu has 17 entries: "None" followed by the 16 lettered groups.
    QCOMPARE(dlg.Menu()->actions().size(), 17);
    QCOMPARE(dlg.Menu()->actions().at(0)->text(), QString("&0.\tNone"));
    QCOMPARE(dlg.GroupAction(15)->text(), QString("&P.\tSound Effects"));
    dlg.Menu()->hide();
    dlg.hide();
    dlg.show();
    // The short wait gives the event loop a chance to open the menu again. It stays hidden because
    // the automatic popup happens only on the first show.
    QTest::qWait(20);
    QVERIFY(!dlg.Menu()->isVisible());
}

void TrackDialogsTest::instrumentMenuChoice() {
    RecordingPort port;
    WORD instrument = 26;
    int mode = 0;
    CInstrumentDialog dlg(nullptr, &instrument, &port, 4, &mode);
    dlg.show();
    QTRY_VERIFY(dlg.Menu()->isVisible());
    // Group C (Organ), item 6 (Accordian): instrument 22.
    QAction* accordian = dlg.MenuAction(22);
    QCOMPARE(accordian->text(), QString("&6.\tAccordian"));
    dlg.Menu()->hide();
    // The menu is hidden, then its triggered signal is emitted directly instead of clicking the
    // popup. Instrument 22 is group (21)/8 = 2, C, item 21%8+1 = 6.
    emit dlg.Menu()->triggered(accordian);
    QCOMPARE(instrument, WORD(22));
    // The number box index equals the instrument number.
    QCOMPARE(dlg.NumberBox()->currentIndex(), 22);
    QVERIFY(accordian->isChecked());
    QVERIFY(!dlg.MenuAction(26)->isChecked());
    QVERIFY(dlg.GroupAction(2)->isChecked());
    QVERIFY(!dlg.GroupAction(3)->isChecked());
    QCOMPARE(port.sent, std::vector<DWORD>{ProgramChange(22, 4)});
    // The menu comes back for the next try.
    QTRY_VERIFY(dlg.Menu()->isVisible());
    dlg.Menu()->hide();
    // Then a number typed in the field wins at OK.
    dlg.NumberBox()->lineEdit()->setText("40");
    // QLineEdit::setText does not emit textEdited, so the signal is raised by hand to mimic
    // typing.
    emit dlg.NumberBox()->lineEdit()->textEdited("40");
    dlg.OnOK();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(instrument, WORD(40));
}

void TrackDialogsTest::instrumentTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("value");
    QTest::newRow("a number") << "  57" << true << 57;
    QTest::newRow("None") << "None" << true << 0;
    // Every rejected entry leaves the dialog open and the instrument at 7, and reports "Invalid
    // Instrument Number". "None" is accepted only in that exact case, and leading spaces before a
    // number are allowed.
    QTest::newRow("too large") << "200" << false << 7;
    QTest::newRow("zero") << "0" << false << 7;
    QTest::newRow("not a number") << "abc" << false << 7;
    QTest::newRow("none in lower case") << "none" << false << 7;
}

void TrackDialogsTest::instrumentTyped() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(int, value);
    CapturingReporter reporter;
    WORD instrument = 7;
    int mode = 1;
    CInstrumentDialog dlg(nullptr, &instrument, nullptr, 1, &mode);
    dlg.show();
    dlg.NumberBox()->setEditText(typed);
    dlg.OnOK();
    // The reporter's last message stays empty when the entry is accepted, and holds the error text
    // otherwise.
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(dlg.isVisible(), !accepted);
    QCOMPARE(int(instrument), value);
    QCOMPARE(reporter.Last(), accepted ? std::string() : std::string("Invalid Instrument Number"));
}

void TrackDialogsTest::instrumentCancelRestoresTheSound() {
    RecordingPort port;
    WORD instrument = 26;
    int mode = 1;
    CInstrumentDialog dlg(nullptr, &instrument, &port, 2, &mode);
    dlg.show();
    // Selecting an instrument auditions it at once on channel 2. Cancel then sends the original
    // instrument back, so the port sees 41 followed by 26.
    dlg.SelectInstrument(41);
    dlg.reject();
    QCOMPARE(port.sent, (std::vector<DWORD>{ProgramChange(41, 2), ProgramChange(26, 2)}));
    // Without a channel nothing is sent at all.
    RecordingPort quiet;
    WORD other = 26;
    // Channel 127 stands for no channel here, so neither the audition nor the restore is sent.
    CInstrumentDialog none(nullptr, &other, &quiet, 127, &mode);
    none.SelectInstrument(41);
    none.reject();
    QVERIFY(quiet.sent.empty());
}

void TrackDialogsTest::instrumentModes() {
    WORD instrument = 1;
    // The dialogs keep this mode through the pointer. Clicking a radio button writes it (0 for
    // General MIDI, 1 for numbers), and the next dialog reads it back.
    int mode = 1;
    {
        CInstrumentDialog dlg(nullptr, &instrument, nullptr, 1, &mode);
        QVERIFY(dlg.NumberRadio()->isChecked());
        // In number mode the name field shows a single space instead of an instrument name.
        QCOMPARE(dlg.NameText()->text(), QString(" "));
        dlg.show();
        QTest::qWait(20);
        QVERIFY(!dlg.Menu()->isVisible()); // number mode: no menu by itself
        dlg.GmRadio()->click();
        QCOMPARE(mode, 0);
        QCOMPARE(dlg.NameText()->text(), QString("Acoustic Grand Piano"));
        QTRY_VERIFY(dlg.Menu()->isVisible());
        dlg.Menu()->hide();
    }
    // The next dialog opens in the mode chosen last.
    CInstrumentDialog next(nullptr, &instrument, nullptr, 1, &mode);
    QVERIFY(next.GmRadio()->isChecked());
    next.NumberRadio()->click();
    QCOMPARE(mode, 1);
    QCOMPARE(next.NameText()->text(), QString(" "));
}

void TrackDialogsTest::trackName_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << " "
                           << "Bass"
                           << "Bass";
    QTest::newRow("empty is accepted") << "Lead"
                                       << ""
                                       << "";
    // Typing is capped at 31 characters, yet a 40-character starting name survives being cleared
    // and retyped in full, so the cap does not apply in that case.
    QTest::newRow("40 characters keep 31") << " " << QString(40, 'x') << QString(31, 'x');
    QTest::newRow("a longer name from a file stays whole")
        << QString(40, 'y') << QString(40, 'y') << QString(40, 'y');
}

void TrackDialogsTest::trackName() {
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QString name = initial;
    CTrackNameDialog dlg(nullptr, &name);
    QCOMPARE(dlg.NameEdit()->text(), initial);
    // The cursor starts at position 0, so the start of a long name is the part that is visible.
    QCOMPARE(dlg.NameEdit()->cursorPosition(), 0);
    dlg.NameEdit()->clear();
    QTest::keyClicks(dlg.NameEdit(), typed);
    dlg.OnOK();
    QCOMPARE(name, result);
    // Cancel leaves the name alone.
    QString kept = "Kept";
    CTrackNameDialog cancelled(nullptr, &kept);
    cancelled.NameEdit()->setText("Changed");
    // reject never writes the edited text back to the caller's string.
    cancelled.reject();
    QCOMPARE(kept, QString("Kept"));
}

// Creates the application object that the widgets need, then runs every private slot in
// declaration order.
QTEST_MAIN(TrackDialogsTest)
#include "track_dialogs_test.moc"
