// The edit parameter dialogs' validation and the About box.
#include "capturing_reporter.h"

#include "dialogs/about_dialog.h"
#include "dialogs/edit_dialogs.h"
#include "dialogs/number_text.h"
#include "song/song.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Runs `action` on the modal dialog once it is up, polling `triesLeft` more times at most.
void PollForModal(const std::function<void(QDialog*)>& action, int triesLeft) {
    // This is checked every 10 ms, up to 200 times in all (about 2 s); if no modal dialog ever
    // shows, the action is dropped silently.
    if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        action(dlg);
    else if (triesLeft > 0)
        QTimer::singleShot(10, [action, triesLeft] { PollForModal(action, triesLeft - 1); });
}

// Runs `action` on the modal dialog once it is up (bounded wait), so runners never block.
// Each pending poll owns a copy of the action; nothing refers to itself, so nothing leaks.
void WhenModalShown(std::function<void(QDialog*)> action) {
    // A zero-delay timer fires only once an event loop runs, which is the dialog's own exec()
    // started by the call that follows, so WhenModalShown must be called before the blocking
    // runner.
    QTimer::singleShot(0, [action = std::move(action)] { PollForModal(action, 199); });
}

} // namespace

// QtTest runs each private slot as a test; each slot ending in _data supplies the rows that the
// slot of the same name fetches.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void numberText_data();
    void numberText();
    void timeSignature_data();
    void timeSignature();
    void timeSignatureStartsWithSong();
    void pasteRepeat_data();
    void pasteRepeat();
    void adjust_data();
    void adjust();
    void adjustLists();
    void runnersReturnZeroWhenCancelled();
    void runnerReturnsEnteredCount();
    void aboutBox();
};

// ParseSignedInt accepts only a whole signed number, with blanks around it allowed, while
// DecimalValue takes the leading digits: "12abc" gives 12, an overflow saturates to INT_MAX, and
// text with no digits gives 0.
void DialogsTest::numberText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("decimal");
    QTest::newRow("plain") << "12" << true << 12 << 12;
    QTest::newRow("blanks around") << "  -7 " << true << -7 << -7;
    QTest::newRow("plus") << "+3" << true << 3 << 3;
    QTest::newRow("empty") << "" << false << 0 << 0;
    QTest::newRow("letters") << "abc" << false << 0 << 0;
    QTest::newRow("trailing letters") << "12abc" << false << 0 << 12;
    QTest::newRow("sign only") << "-" << false << 0 << 0;
    QTest::newRow("huge") << "99999999999999999999" << false << 0 << INT_MAX;
}

void DialogsTest::numberText() {
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(int, value);
    QFETCH(int, decimal);
    // v starts at -1 and is compared only when parsing succeeds, so a failed parse may leave it
    // unchanged or not.
    int v = -1;
    QCOMPARE(ParseSignedInt(text, &v), parses);
    if (parses)
        QCOMPARE(v, value);
    QCOMPARE(DecimalValue(text), decimal);
}

// A top from 1 to 16 and a bottom that is a power of two up to 64 are accepted; when both are bad,
// only the top's message is expected, so the top is checked first.
void DialogsTest::timeSignature_data() {
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("bottom");
    QTest::addColumn<QString>("message");
    const QString topMsg = "Top number must be in the range 1 to 16.";
    const QString bottomMsg = "Bottom number must be 1, 2, 4, 8, 16, 32, or 64.";
    QTest::newRow("3/8") << "3"
                         << "8"
                         << "";
    QTest::newRow("16/64") << "16"
                           << "64"
                           << "";
    QTest::newRow("1/1") << "1"
                         << "1"
                         << "";
    QTest::newRow("3/6") << "3"
                         << "6" << bottomMsg;
    QTest::newRow("0/4") << "0"
                         << "4" << topMsg;
    QTest::newRow("17/4") << "17"
                          << "4" << topMsg;
    QTest::newRow("-1/4") << "-1"
                          << "4" << topMsg;
    QTest::newRow("empty top") << ""
                               << "4" << topMsg;
    QTest::newRow("letters top") << "x"
                                 << "4" << topMsg;
    QTest::newRow("empty bottom") << "4"
                                  << "" << bottomMsg;
    QTest::newRow("4/0") << "4"
                         << "0" << bottomMsg;
    QTest::newRow("4/-4") << "4"
                          << "-4" << bottomMsg;
    QTest::newRow("both bad: top first") << "0"
                                         << "6" << topMsg;
}

void DialogsTest::timeSignature() {
    QFETCH(QString, top);
    QFETCH(QString, bottom);
    QFETCH(QString, message);
    CapturingReporter reporter;
    TimeSignature ts{4, 4};
    CTimeSignatureDialog dlg(nullptr, &ts);
    dlg.NumeratorEdit()->setText(top);
    dlg.DenominatorEdit()->setText(bottom);
    // OnOK is called directly without exec(); result() is then 1 if the dialog accepted and 0 if
    // it stayed open.
    dlg.OnOK();
    QCOMPARE(QString::fromStdString(reporter.Last()), message);
    // On rejection exactly one message is reported, and on success none, so Last() is empty.
    QCOMPARE(reporter.messages.size(), std::size_t(message.isEmpty() ? 0 : 1));
    if (message.isEmpty()) {
        QCOMPARE(dlg.result(), 1);
        QCOMPARE(ts.numerator, WORD(top.toInt()));
        QCOMPARE(ts.denominator, WORD(bottom.toInt()));
    } else {
        // Stays open with the text as typed; the caller's value is untouched.
        QCOMPARE(dlg.result(), 0);
        QCOMPARE(dlg.NumeratorEdit()->text(), top);
        QCOMPARE(ts.numerator, WORD(4));
        QCOMPARE(ts.denominator, WORD(4));
    }
}

// The dialog is filled from the TimeSignature it is given, with both fields limited to two
// characters and the cursor at the start.
void DialogsTest::timeSignatureStartsWithSong() {
    TimeSignature ts{6, 8};
    CTimeSignatureDialog dlg(nullptr, &ts);
    QCOMPARE(dlg.windowTitle(), QString("Enter Time Signature"));
    QCOMPARE(dlg.NumeratorEdit()->text(), QString("6"));
    QCOMPARE(dlg.DenominatorEdit()->text(), QString("8"));
    QCOMPARE(dlg.NumeratorEdit()->maxLength(), 2);
    QCOMPARE(dlg.DenominatorEdit()->maxLength(), 2);
    QCOMPARE(dlg.NumeratorEdit()->cursorPosition(), 0);
}

void DialogsTest::pasteRepeat_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("count");
    QTest::newRow("initial 2") << "2" << true << 2;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("999") << "999" << true << 999;
    QTest::newRow("-1") << "-1" << false << 0;
    QTest::newRow("abc") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void DialogsTest::pasteRepeat() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, count);
    CapturingReporter reporter;
    // 1234 is a marker: it must survive every rejected entry, and the edit still starts at "2"
    // whatever the value holds.
    WORD value = 1234;
    CPasteRepeatDialog dlg(nullptr, &value);
    QCOMPARE(dlg.windowTitle(), QString("Paste Repeatedly"));
    QCOMPARE(dlg.CountEdit()->text(), QString("2"));
    // A maximum length of 3 limits the count to 0..999, and negatives are rejected by OnOK.
    QCOMPARE(dlg.CountEdit()->maxLength(), 3);
    dlg.CountEdit()->setText(text);
    dlg.OnOK();
    QCOMPARE(dlg.result(), accepted ? 1 : 0);
    QCOMPARE(int(value), accepted ? count : 1234);
    QCOMPARE(reporter.Last(),
             accepted ? std::string() : "Please enter a number greater than or equal to zero.");
}

// For volume, ±127 is accepted and ±128 is rejected; text that is not a number counts as 0 and
// leading digits count by themselves, as DecimalValue reads them.
void DialogsTest::adjust_data() {
    QTest::addColumn<bool>("pitch");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("amount");
    QTest::newRow("volume initial") << false << "20" << true << 20;
    QTest::newRow("volume list entry") << false << "   -35" << true << -35;
    QTest::newRow("volume 127") << false << "127" << true << 127;
    QTest::newRow("volume -127") << false << "-127" << true << -127;
    QTest::newRow("volume 128") << false << "128" << false << 0;
    QTest::newRow("volume -128") << false << "-128" << false << 0;
    QTest::newRow("volume not a number") << false << "x" << true << 0;
    QTest::newRow("volume digits then text") << false << " 12abc" << true << 12;
    QTest::newRow("volume long text") << false << "000000000200" << true << 0;
    QTest::newRow("pitch -12") << true << "-12" << true << -12;
    QTest::newRow("pitch x") << true << "x" << true << 0;
    QTest::newRow("pitch 200") << true << "200" << false << 0;
}

void DialogsTest::adjust() {
    QFETCH(bool, pitch);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, amount);
    CapturingReporter reporter;
    short value = 99;
    // Holding both kinds through the CAdjustDialog base lets one path drive both dialogs through
    // AmountBox and OnOK.
    std::unique_ptr<CAdjustDialog> dlg;
    if (pitch)
        dlg = std::make_unique<CAdjustPitchDialog>(nullptr, &value);
    else
        dlg = std::make_unique<CAdjustVolumeDialog>(nullptr, &value);
    dlg->AmountBox()->setEditText(text);
    dlg->OnOK();
    QCOMPARE(dlg->result(), accepted ? 1 : 0);
    QCOMPARE(int(value), accepted ? amount : 99);
    std::string expected = pitch ? "Invalid Pitch Adjustment" : "Invalid Volume Adjustment";
    QCOMPARE(reporter.Last(), accepted ? std::string() : expected);
}

// The volume list has 41 entries from -100 to 100 (a step of 5), and the pitch list has 161
// entries starting at -80; entries carry leading blanks, while the initial edit text does not.
void DialogsTest::adjustLists() {
    short value = 0;
    CAdjustVolumeDialog volume(nullptr, &value);
    QCOMPARE(volume.windowTitle(), QString("Adjust Volume"));
    QCOMPARE(volume.AmountBox()->count(), 41);
    QCOMPARE(volume.AmountBox()->itemText(0), QString("   -100"));
    QCOMPARE(volume.AmountBox()->itemText(40), QString("   100"));
    QCOMPARE(volume.AmountBox()->currentText(), QString("20"));
    // Choosing an entry of the list applies it.
    volume.AmountBox()->setCurrentIndex(volume.AmountBox()->findText("   -35"));
    volume.OnOK();
    QCOMPARE(value, short(-35));

    CAdjustPitchDialog pitch(nullptr, &value);
    QCOMPARE(pitch.windowTitle(), QString("Adjust Pitch"));
    QCOMPARE(pitch.AmountBox()->count(), 161);
    QCOMPARE(pitch.AmountBox()->itemText(0), QString("   -80"));
    QCOMPARE(pitch.AmountBox()->currentText(), QString("12"));
}

void DialogsTest::runnersReturnZeroWhenCancelled() {
    // The three runners share one signature (parent in, count out), which is why they fit in one
    // list; the buttons are found by their object names.
    for (auto run : {&RunPasteRepeatDialog, &RunAdjustVolumeDialog, &RunAdjustPitchDialog}) {
        WhenModalShown([](QDialog* d) { d->findChild<QPushButton*>("cancel")->click(); });
        QCOMPARE(run(nullptr), 0);
    }
    TimeSignature ts{4, 4};
    WhenModalShown([](QDialog* d) { d->reject(); });
    // The time signature runner reports acceptance as a bool rather than a count.
    QCOMPARE(RunTimeSignatureDialog(nullptr, &ts), false);
}

void DialogsTest::runnerReturnsEnteredCount() {
    // Return in the count edit accepts the dialog, so the runner returns the typed 3.
    WhenModalShown([](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>("count");
        edit->setText("3");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QCOMPARE(RunPasteRepeatDialog(nullptr), 3);
    // OK with the list left untouched returns the pitch dialog's initial 12.
    WhenModalShown([](QDialog* d) { d->findChild<QPushButton*>("ok")->click(); });
    QCOMPARE(RunAdjustPitchDialog(nullptr), 12);
}

void DialogsTest::aboutBox() {
    {
        // The SoundFont path given is shown in the box; an empty QString shows "no SoundFont
        // found" instead.
        CAboutDialog about(nullptr, "/usr/share/sounds/sf2/Test.sf2");
        QCOMPARE(about.windowTitle(), QString("About Cantorix"));
        QCOMPARE(about.findChild<QLabel*>("product")->text(), QString("Cantorix"));
        // The version the build was configured with.
        QCOMPARE(about.findChild<QLabel*>("version")->text(), QString("Version " CANTORIX_VERSION));
        QVERIFY(about.findChild<QLabel*>("licence")->text().contains("GNU General Public"));
        QVERIFY(about.findChild<QLabel*>("soundFont")
                    ->text()
                    .contains("/usr/share/sounds/sf2/Test.sf2"));
        CAboutDialog without(nullptr, QString());
        QVERIFY(without.findChild<QLabel*>("soundFont")->text().contains("no SoundFont found"));
    }
    // Under exec(), Return accepts (result 1) and Escape rejects (result 0).
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        CAboutDialog about(nullptr, QString());
        WhenModalShown([key](QDialog* d) { QTest::keyClick(d, key); });
        int result = about.exec();
        QCOMPARE(result, key == Qt::Key_Return ? 1 : 0);
    }
}

// QTEST_MAIN supplies main with the application object, and the moc include is needed because
// Q_OBJECT is declared in this .cpp.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
