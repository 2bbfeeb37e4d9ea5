// Start-up through the application object: the two MDI children, the file named on the
// command line, and the Keyboard and Track buttons.
#include "shell_test_support.h"

#include "shell/app.h"
#include "shell/ids.h"
#include "shell/transport_bar.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

namespace {

// An MDI child standing in for a view: a labelled widget in a sub-window.
QWidget* AddChild(CMainFrame* frame, const QString& title) {
    // The label, not its sub-window, is returned: the fake views hand it out through GetWindow,
    // and the frame has to find the sub-window that holds it.
    auto* label = new QLabel(title);
    QMdiSubWindow* sub = frame->GetMdiArea()->addSubWindow(label);
    sub->setWindowTitle(title);
    sub->show();
    return label;
}

// A keyboard view that only reports the widget it was given; the channel it is told is ignored.
struct ChildKeyboard final : IKeyboardWnd {
    QWidget* window = nullptr;
    QWidget* GetWindow() override { return window; }
    void SetChannel(BYTE) override {}
};

// A track view whose layout queries give fixed answers, a one-measure region and narrow columns,
// and whose other calls do nothing.
struct ChildTrackView final : ITrackView {
    QWidget* window = nullptr;
    QWidget* GetWindow() override { return window; }
    void OnHScroll(UINT, int) override {}
    void OnVScroll(UINT, int) override {}
    void Relayout() override {}
    void SelectFirstCell() override {}
    int GetLastVisibleMeasure() override { return 1; }
    void SetCurrentMeasure(int) override {}
    void GetRegion(MeasureRect* r) override { *r = {1, 1, 1, 1}; }
    void InvalidateTrackRow(int) override {}
    bool IsTrackNameWide() override { return false; }
    void SetTrackNameWide(bool) override {}
    bool IsInstrumentWide() override { return false; }
    void SetInstrumentWide(bool) override {}
};

} // namespace

// Qt Test runs each private slot as a test in the order declared and calls cleanup after each one.
class AppTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void startsWithBothChildrenMaximized();
    void failingChildEndsStartUp();
    void opensFileFromCommandLine();
    void transportButtonsBringChildrenUp();
    void tileAndCascade();
};

void AppTest::cleanup() {}

// The XDG variables make settings and state go to a fresh temporary directory, so earlier runs
// cannot change how the frame starts.
void AppTest::startsWithBothChildrenMaximized() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_STATE_HOME", (config.path() + "/state").toUtf8());
    ChildKeyboard keyboard;
    ChildTrackView trackView;
    CSeqApp app;
    // The factories capture the two fakes by reference and are called during InitInstance with the
    // new frame; each adds its child and returns the fake that wraps it.
    app.SetViewFactories(
        [&](CMainFrame& f) -> IKeyboardWnd* {
            keyboard.window = AddChild(&f, "Keyboard");
            return &keyboard;
        },
        [&](CMainFrame& f) -> ITrackView* {
            trackView.window = AddChild(&f, "Track View");
            return &trackView;
        });
    // The fake MIDI and prompts are handed over by unique_ptr, so the app owns them from here on.
    QVERIFY(app.InitInstance(std::make_unique<FakeMidi>(), std::make_unique<FakePrompts>()));
    CMainFrame* frame = app.GetMainWnd();
    // The maximized child's title is shown after the song's, as MDI frames do.
    QCOMPARE(ShownTitle(frame), QString("Cantorix - Untitled - [Track View]"));
    // Exactly two sub-windows means each factory was called once.
    const auto children = frame->GetMdiArea()->subWindowList();
    QCOMPARE(children.size(), 2);
    // The Track View, made last, is in front and maximized (the area shows one maximized
    // child at a time).
    QCOMPARE(frame->GetMdiArea()->activeSubWindow()->windowTitle(), QString("Track View"));
    QVERIFY(frame->GetMdiArea()->activeSubWindow()->isMaximized());
    app.ExitInstance();
}

void AppTest::failingChildEndsStartUp() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_STATE_HOME", (config.path() + "/state").toUtf8());
    CSeqApp app;
    // The keyboard factory fails by returning null and the track view factory is left empty;
    // start-up must then report failure and leave no main window.
    app.SetViewFactories([](CMainFrame&) -> IKeyboardWnd* { return nullptr; }, {});
    QVERIFY(!app.InitInstance(std::make_unique<FakeMidi>(), std::make_unique<FakePrompts>()));
    QVERIFY(!app.GetMainWnd());
}

// The song to open comes from a first run inside its own block, so that frame is gone before the
// app opens the file.
void AppTest::opensFileFromCommandLine() {
    CapturingReporter reporter;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_STATE_HOME", (config.path() + "/state").toUtf8());
    const QString path = config.path() + "/start.mid";
    {
        // A file to open: saved by a first run.
        FrameFixture f;
        f.frame->GetSong()->SetTempo(140);
        f.frame->GetSong()->GetTrack(1)->GetEventList().AddTail(CMidiEvent(0, 0x90, 60, 99, 1));
        // The fake prompts answer the Save As dialog with this path.
        f.prompts->savePaths = {path.toStdString()};
        f.frame->OnFileSaveAs();
        QVERIFY(QFile::exists(path));
    }
    CSeqApp app;
    QVERIFY(app.InitInstance(std::make_unique<FakeMidi>(), std::make_unique<FakePrompts>(),
                             path.toStdString()));
    QCOMPARE(ShownTitle(app.GetMainWnd()), QString("Cantorix - start.mid"));
    // The tempo 140 set before saving proves that the file's contents were read, not just its
    // name.
    QCOMPARE(app.GetMainWnd()->GetSong()->GetTempo(), WORD(140));
    QVERIFY(reporter.messages.empty());

    // A file that cannot be read: the message, and the program runs with an empty song.
    CSeqApp second;
    QVERIFY(second.InitInstance(std::make_unique<FakeMidi>(), std::make_unique<FakePrompts>(),
                                (config.path() + "/missing.mid").toStdString()));
    QCOMPARE(ShownTitle(second.GetMainWnd()), QString("Cantorix - Untitled"));
    QCOMPARE(reporter.messages.size(), std::size_t(1));
}

void AppTest::transportButtonsBringChildrenUp() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_STATE_HOME", (config.path() + "/state").toUtf8());
    ChildKeyboard keyboard;
    ChildTrackView trackView;
    FrameFixture f;
    keyboard.window = AddChild(f.frame.get(), "Keyboard");
    trackView.window = AddChild(f.frame.get(), "Track View");
    // subWindowList is in creation order by default, so index 0 is the Keyboard and index 1 the
    // Track View.
    QMdiSubWindow* kbSub = f.frame->GetMdiArea()->subWindowList().at(0);
    QMdiSubWindow* tvSub = f.frame->GetMdiArea()->subWindowList().at(1);
    f.frame->show();

    // Without the windows the buttons do nothing.
    f.frame->GetTransportBar()->Button(114)->click();
    // The short wait lets any queued events run before the check, so the check is not passed just
    // because nothing has run yet.
    QTest::qWait(20);
    QVERIFY(!kbSub->isMaximized());

    f.frame->AttachKeyboardWnd(&keyboard);
    f.frame->AttachTrackView(&trackView);
    // Minimizing first shows that the click brings the child back up and maximizes it, rather than
    // finding it already shown.
    kbSub->showMinimized();
    f.frame->GetTransportBar()->Button(114)->click();
    // The TRY form polls for up to 2 s, because the change may only take effect once queued events
    // have run.
    QTRY_VERIFY_WITH_TIMEOUT(kbSub->isMaximized(), 2000);
    QCOMPARE(f.frame->GetMdiArea()->activeSubWindow(), kbSub);
    f.frame->GetTransportBar()->Button(115)->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.frame->GetMdiArea()->activeSubWindow(), tvSub, 2000);
    QVERIFY(tvSub->isMaximized());
}

void AppTest::tileAndCascade() {
    FrameFixture f;
    f.frame->resize(900, 700);
    f.frame->show();
    // Waiting for exposure gives the area a real viewport width before tiling.
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    AddChild(f.frame.get(), "Keyboard");
    AddChild(f.frame.get(), "Track View");
    const auto subs = f.frame->GetMdiArea()->subWindowList();
    // With one child maximized, the tile must first undo the maximizing.
    subs.at(1)->showMaximized();
    f.frame->GetAction(ID_WINDOW_TILE)->trigger();
    const int width = f.frame->GetMdiArea()->viewport()->width();
    // Full-width strips, one above the other.
    QCOMPARE(subs.at(0)->geometry().width(), width);
    QCOMPARE(subs.at(1)->geometry().width(), width);
    QCOMPARE(subs.at(0)->geometry().top(), 0);
    // QRect::bottom() is top + height − 1, so with a strip from 0 to 349 the next one starts at
    // 350 and the two adjoin with no gap.
    QCOMPARE(subs.at(1)->geometry().top(), subs.at(0)->geometry().bottom() + 1);
    QVERIFY(!subs.at(1)->isMaximized());

    f.frame->GetAction(ID_WINDOW_CASCADE)->trigger();
    // Cascading gives each child its own offset while the two windows still overlap.
    QVERIFY(subs.at(0)->geometry().topLeft() != subs.at(1)->geometry().topLeft());
    QVERIFY(subs.at(0)->geometry().intersects(subs.at(1)->geometry()));
}

// QTEST_MAIN supplies main, and including the moc output is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(AppTest)
#include "app_test.moc"
