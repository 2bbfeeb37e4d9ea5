// Start-up, layout, status prompts and the Output Devices popup of the main frame.
#include "shell_test_support.h"

#include "shell/ids.h"
#include "shell/panel.h"
#include "shell/transport_bar.h"

#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QtTest>

// Each slot builds its own frame; the data-driven slots run once for each row their _data function
// adds.
class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void startupState();
    void noOutputDevice();
    void outputDeviceFailsToOpen();
    void menuLayout();
    void statusPrompts_data();
    void statusPrompts();
    void menuSignalsDrivePrompts();
    void layoutKeepsBarAndStatusLine();
    void outputPopupChoice_data();
    void outputPopupChoice();
    void outputChoiceRemembered();
    void outputMenuFollowsDevicesThatComeAndGo();
};

void FrameTest::startupState() {
    CapturingReporter reporter;
    FrameFixture f;
    // created holds the result of the fixture's frame creation, which the device tests below
    // expect to fail.
    QVERIFY(f.created);
    QCOMPARE(ShownTitle(f.frame.get()), QString("Cantorix - Untitled"));
    // Nothing has been cut or copied yet, so both paste commands start disabled while Copy is
    // enabled.
    QVERIFY(!f.frame->GetAction(ID_EDIT_PASTE)->isEnabled());
    QVERIFY(!f.frame->GetAction(ID_EDIT_PASTE_REPEAT)->isEnabled());
    QVERIFY(f.frame->GetAction(ID_EDIT_COPY)->isEnabled());
    QCOMPARE(f.frame->GetStatusLine()->Text(), QString());
    // The start of the song, shown as bar, beat and tick with leading spaces.
    QCOMPARE(f.frame->GetTransportBar()->PositionText(), QString("    001 : 01 : 000"));
    QVERIFY(!f.frame->IsMetronome());
    QVERIFY(!f.frame->GetAction(ID_SET_METRONOME)->isChecked());
    CSong* song = f.frame->GetSong();
    QVERIFY(song);
    QVERIFY(!song->IsChanged());
    // A new song starts unchanged at tempo 120.
    QCOMPARE(song->GetTempo(), WORD(120));
    // Without a mapper the first device, index 0, is opened.
    QCOMPARE(f.midi->openedDevice, 0);
    QVERIFY(reporter.messages.empty());
}

void FrameTest::noOutputDevice() {
    CapturingReporter reporter;
    // With no devices at all, Create fails and the user is told to check the audio card.
    FrameFixture f([](FakeMidi& m) { m.devices.clear(); });
    QVERIFY(!f.created);
    QCOMPARE(reporter.messages.size(), std::size_t(1));
    QCOMPARE(reporter.Last(), std::string("No MIDI Output Devices were detected.  Please ensure "
                                          "that your audio card is correctly installed."));
    QCOMPARE(f.midi->openedDevice, -2);
}

void FrameTest::outputDeviceFailsToOpen() {
    CapturingReporter reporter;
    FrameFixture f([](FakeMidi& m) { m.openFails = true; });
    QVERIFY(!f.created);
    // The engine only says what went wrong; the frame shows the device's own text.
    QCOMPARE(reporter.messages, std::vector<std::string>{"The device is busy."});
}

void FrameTest::menuLayout() {
    FrameFixture f;
    QStringList titles;
    for (QAction* a : f.frame->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles,
             (QStringList{"&File", "&Edit", "&Settings", "&Transport", "&Window", "&Help"}));
    // Index 1 is Edit, by the titles checked just above.
    QMenu* edit = f.frame->menuBar()->actions().at(1)->menu();
    QStringList items;
    for (QAction* a : edit->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(items, (QStringList{"&Undo", "&Redo", "-", "Cut - &Leave Hole", "Cut - &Delete Hole",
                                 "&Copy", "&Paste", "Paste &Repeatedly...", "-",
                                 "Adjust &Volume...", "Adjust P&itch..."}));
    QMenu* settings = f.frame->menuBar()->actions().at(2)->menu();
    // The last Settings entry is a submenu, and it is the very menu that GetOutputMenu returns.
    QCOMPARE(settings->actions().last()->text(), QString("&Output Devices"));
    QCOMPARE(settings->actions().last()->menu(), f.frame->GetOutputMenu());
}

// Each row feeds OnMenuSelect an item id and flags, together with the fake's playing and recording
// states, and gives the status text expected.
void FrameTest::statusPrompts_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("outputPopup");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("text");
    QTest::newRow("menu title") << 0 << uint(MF_POPUP) << false << false << false
                                << "Press letter on menu title, or use arrow keys and press ENTER";
    // The same popup flags as a menu title, but outputPopup selects the Output Devices text
    // instead.
    QTest::newRow("output popup") << 0 << uint(MF_POPUP) << true << false << false
                                  << "Selects the output device used for playing music";
    QTest::newRow("new") << ID_FILE_NEW << 0u << false << false << false << "Creates a new file";
    QTest::newRow("exit") << ID_FILE_EXIT << 0u << false << false << false << "Closes Cantorix";
    QTest::newRow("paste repeatedly")
        << ID_EDIT_PASTE_REPEAT << 0u << false << false << false
        << "Places multiple copies of the previously cut or copied selection at the insertion "
           "point";
    QTest::newRow("metronome")
        << ID_SET_METRONOME << 0u << false << false << false
        << "Beeps on each beat so you can play at the correct tempo when recording";
    // Device entries clear the status line to an empty string.
    QTest::newRow("device entry") << ID_OUTPUT_FIRST << 0u << false << false << false << "";
    // Any entry in the window list gets this text.
    QTest::newRow("window child") << ID_FIRST_MDICHILD + 1 << 0u << false << false << false
                                  << "Activates this window";
    // A separator and a closed menu in the idle state leave a single space, not an empty string.
    QTest::newRow("separator") << 0 << uint(MF_SEPARATOR) << false << false << false << " ";
    QTest::newRow("system close") << SC_CLOSE << 0u << false << false << false
                                  << "Closes the window";
    QTest::newRow("closed idle") << 0 << uint(MENU_CLOSED) << false << false << false << " ";
    QTest::newRow("closed playing")
        << 0 << uint(MENU_CLOSED) << false << true << false << "Playing...";
    // When both playing and recording are set, recording wins.
    QTest::newRow("closed recording wins")
        << 0 << uint(MENU_CLOSED) << false << true << true << "Recording...";
}

void FrameTest::statusPrompts() {
    QFETCH(int, item);
    QFETCH(uint, flags);
    QFETCH(bool, outputPopup);
    QFETCH(bool, playing);
    QFETCH(bool, recording);
    QFETCH(QString, text);
    FrameFixture f;
    f.midi->playing = playing;
    f.midi->recording = recording;
    // A fresh frame for each row, so no prompt carries over from an earlier row.
    f.frame->OnMenuSelect(item, flags, outputPopup);
    QCOMPARE(f.frame->GetStatusLine()->Text(), text);
}

// The prompts follow the menus' own signals: opening, hovering, closing.
void FrameTest::menuSignalsDrivePrompts() {
    FrameFixture f;
    CStatusLine* status = f.frame->GetStatusLine();
    QMenu* file = f.frame->menuBar()->actions().at(0)->menu();
    QMenu* settings = f.frame->menuBar()->actions().at(2)->menu();
    // Opening a menu shows the title prompt before any item is hovered.
    emit file->aboutToShow();
    QCOMPARE(status->Text(),
             QString("Press letter on menu title, or use arrow keys and press ENTER"));
    emit file->hovered(f.frame->GetAction(ID_FILE_NEW));
    QCOMPARE(status->Text(), QString("Creates a new file"));
    // Hovering the Settings entry that opens the Output Devices submenu shows the popup text.
    emit settings->hovered(settings->actions().last());
    QCOMPARE(status->Text(), QString("Selects the output device used for playing music"));
    // A device entry clears the line.
    emit f.frame->GetOutputMenu()->hovered(f.frame->GetOutputMenu()->actions().first());
    QCOMPARE(status->Text(), QString());
    f.midi->playing = true;
    // The "Playing..." prompt comes after the hide, not during it, hence the polling wait of up to
    // 2000 ms.
    emit file->aboutToHide();
    QTRY_COMPARE_WITH_TIMEOUT(status->Text(), QString("Playing..."), 2000);
}

void FrameTest::layoutKeepsBarAndStatusLine() {
    FrameFixture f;
    f.frame->resize(800, 600);
    f.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    for (QSize size : {QSize(800, 600), QSize(1000, 700), QSize(500, 400)}) {
        f.frame->resize(size);
        // Lets the resize reach the layout before the geometries are read.
        QCoreApplication::processEvents();
        QWidget* client = f.frame->centralWidget();
        int h = f.frame->GetTransportBar()->GetHeight();
        // The status line is 21 high and placed from x -1 at two more than the client width, so
        // its side borders fall outside the client; the transport bar is likewise offset to -1,-1.
        // With a client 500 high and a bar height h of 30, the MDI area runs from y 30 and is 450
        // high.
        QCOMPARE(f.frame->GetStatusLine()->geometry(),
                 QRect(-1, client->height() - 20, client->width() + 2, 21));
        QCOMPARE(f.frame->GetTransportBar()->geometry(), QRect(-1, -1, client->width() + 2, h + 1));
        QCOMPARE(f.frame->GetMdiArea()->geometry(),
                 QRect(0, h, client->width(), client->height() - h - 20));
    }
}

// The fake's devices are, in order, "Synth A" and "Port B"; a mapper adds one menu entry in front,
// which shifts menu positions but not device indexes.
void FrameTest::outputPopupChoice_data() {
    QTest::addColumn<bool>("mapper");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("told"); // what the user is told at start-up
    QTest::newRow("no setting, mapper") << true << QString() << 0 << -1 << QString();
    QTest::newRow("no setting, devices only") << false << QString() << 0 << 0 << QString();
    // Port B is device 1 in both rows, but menu position 2 with a mapper and 1 without.
    QTest::newRow("second device, mapper") << true << "Port B" << 2 << 1 << QString();
    QTest::newRow("second device") << false << "Port B" << 1 << 1 << QString();
    // An unknown name falls back to the first menu entry, with a message naming both devices.
    QTest::newRow("unknown name")
        << true << "Gone Port" << 0 << -1
        << "The output device \"Gone Port\" was not found. \"Mapper\" is used instead.";
    // Names match case-sensitively, so "port b" is not found.
    QTest::newRow("case differs")
        << false << "port b" << 0 << 0
        << "The output device \"port b\" was not found. \"Synth A\" is used instead.";
}

void FrameTest::outputPopupChoice() {
    QFETCH(bool, mapper);
    QFETCH(QString, setting);
    QFETCH(int, pos);
    QFETCH(int, device);
    QFETCH(QString, told);
    CapturingReporter reporter;
    QTemporaryDir dir;
    // Both the config and state folders are kept inside the temporary folder.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());
    if (!setting.isEmpty()) {
        QSettings s(dir.path() + "/Cantorix/cantorix.ini", QSettings::IniFormat);
        s.setValue("Settings/OutputDevice", setting);
    }
    auto midi = std::make_unique<FakeMidi>();
    midi->mapper = mapper;
    FakeMidi* m = midi.get();
    // Built directly rather than through FrameFixture so the mapper flag is set before Create; m
    // keeps access to the fake after ownership moves into the frame.
    CMainFrame frame(std::move(midi), std::make_unique<FakePrompts>());
    QVERIFY(frame.Create());
    QCOMPARE(frame.GetOutputPos(), pos);
    QCOMPARE(m->openedDevice, device);
    const auto items = frame.GetOutputMenu()->actions();
    QCOMPARE(items.size(), mapper ? 3 : 2);
    QCOMPARE(items.first()->data().toInt(), mapper ? ID_OUTPUT_MAPPER : ID_OUTPUT_FIRST);
    // Exactly one entry is checked, the one at pos.
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(items[i]->isChecked(), i == pos);
    // A message is expected only when the stored name was not found.
    QCOMPARE(reporter.messages.size(), std::size_t(told.isEmpty() ? 0 : 1));
    if (!told.isEmpty())
        QCOMPARE(QString::fromStdString(reporter.Last()), told);
}

void FrameTest::outputChoiceRemembered() {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());
    {
        auto midi = std::make_unique<FakeMidi>();
        FakeMidi* m = midi.get();
        CMainFrame frame(std::move(midi), std::make_unique<FakePrompts>());
        QVERIFY(frame.Create());
        // Choosing the entry opens device 1 and moves the check mark over to it.
        frame.GetAction(ID_OUTPUT_FIRST + 1)->trigger();
        QCOMPARE(m->openedDevice, 1);
        QCOMPARE(frame.GetOutputPos(), 1);
        QVERIFY(frame.GetAction(ID_OUTPUT_FIRST + 1)->isChecked());
        QVERIFY(!frame.GetAction(ID_OUTPUT_FIRST)->isChecked());
    }
    // Read after the frame is destroyed; the stored value is the device name, not its index.
    QSettings s(dir.path() + "/Cantorix/cantorix.ini", QSettings::IniFormat);
    QCOMPARE(s.value("Settings/OutputDevice").toString(), QString("Port B"));

    // A restart where the port is now listed first still finds it by name.
    auto midi = std::make_unique<FakeMidi>();
    // The order is swapped, so a stored index would pick the wrong port.
    midi->devices = {"Port B", "Synth A"};
    FakeMidi* m = midi.get();
    CMainFrame frame(std::move(midi), std::make_unique<FakePrompts>());
    QVERIFY(frame.Create());
    QCOMPARE(m->openedDevice, 0);
    QVERIFY(frame.GetAction(ID_OUTPUT_FIRST)->isChecked());
}

// Each time the Output Devices menu opens it lists the devices there now; the device in use is
// checked by its name wherever it moved.
void FrameTest::outputMenuFollowsDevicesThatComeAndGo() {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());
    auto midi = std::make_unique<FakeMidi>();
    FakeMidi* m = midi.get();
    CMainFrame frame(std::move(midi), std::make_unique<FakePrompts>());
    QVERIFY(frame.Create());
    // Port B is in use before the device list changes.
    frame.GetAction(ID_OUTPUT_FIRST + 1)->trigger();
    QMenu* menu = frame.GetOutputMenu();
    auto texts = [menu] {
        QStringList t;
        for (QAction* a : menu->actions())
            t << a->text() + (a->isChecked() ? "*" : "");
        return t;
    };

    // Opening the menu rescans once and rebuilds it; Port B stays checked at its new position, 2.
    m->devices = {"Synth A", "Port C", "Port B"};
    emit menu->aboutToShow();
    QCOMPARE(m->rescans, 1);
    QCOMPARE(texts(), (QStringList{"Synth A", "Port C", "Port B*"}));
    QCOMPARE(frame.GetOutputPos(), 2);
    // Action ids follow positions in the current list, so ID_OUTPUT_FIRST + 1 now means Port C.
    frame.GetAction(ID_OUTPUT_FIRST + 1)->trigger();
    QCOMPARE(m->openedDevice, 1);
    QCOMPARE(texts(), (QStringList{"Synth A", "Port C*", "Port B"}));

    // The device in use went away: nothing is checked until another is chosen.
    m->devices = {"Synth A"};
    emit menu->aboutToShow();
    QCOMPARE(texts(), (QStringList{"Synth A"}));
    QCOMPARE(frame.GetOutputPos(), -1);
    QVERIFY(!frame.GetAction(ID_OUTPUT_FIRST + 1));
    // It comes back.
    m->devices = {"Port C", "Synth A"};
    emit menu->aboutToShow();
    QCOMPARE(texts(), (QStringList{"Port C*", "Synth A"}));
    QSettings s(dir.path() + "/Cantorix/cantorix.ini", QSettings::IniFormat);
    QCOMPARE(s.value("Settings/OutputDevice").toString(), QString("Port C"));

    // More ports than the menu has ids for: the other commands keep theirs.
    m->devices.clear();
    // 150 ports exceed the id range, so the menu holds only ID_OUTPUT_END - ID_OUTPUT_FIRST
    // entries and no id reaches the actions of other commands.
    for (int i = 0; i < 150; ++i)
        m->devices.push_back("Port " + std::to_string(i));
    emit menu->aboutToShow();
    QCOMPARE(menu->actions().size(), ID_OUTPUT_END - ID_OUTPUT_FIRST);
    QVERIFY(!menu->actions().contains(frame.GetAction(ID_FILE_NEW)));
    QVERIFY(!menu->actions().contains(frame.GetAction(ID_EDIT_CUT_LEAVE)));
}

// QTEST_MAIN creates the QApplication and runs the slots; the moc include is needed for the
// Q_OBJECT class declared in this file.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
