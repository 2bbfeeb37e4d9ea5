// The Track View in the frame: geometry, marks, region selection with the mouse, the property
// columns and their dialogs, the wide columns, scrolling and paging, the keyboard, and a song
// longer than 16-bit measure numbers reach.
#include "view_test_support.h"

#include "dialogs/track_dialogs.h"
#include "shell/ids.h"
#include "shell/panel.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QScrollBar>

// Registers MeasureRect with Qt's meta-type system, so that QTest::addColumn<MeasureRect> and
// QFETCH can carry whole rectangles in the rows of region_data and keyboard_data.
Q_DECLARE_METATYPE(MeasureRect)

class TrackViewTest : public QObject {
    Q_OBJECT
private slots:
    // First: it needs a process in which no view has been made yet.
    void tableWhenAccessibilityIsActiveFromTheStart();
    void geometry();
    // Each *_data slot fills a table for the slot of the same name that follows it, and QtTest
    // runs that slot once per newRow with the row's values.
    void pointerToMeasure_data();
    void pointerToMeasure();
    void marksOfAFixtureSong();
    void region_data();
    void region();
    void shiftClick();
    void headerClickMovesPositionOnly();
    void clickWhilePlayingKeepsPosition();
    void recordColumn();
    void playColumn();
    void channelColumn_data();
    void channelColumn();
    void instrumentColumn_data();
    void instrumentColumn();
    void nameColumn();
    void wideColumns();
    void scrollCodes_data();
    void scrollCodes();
    void pagingDuringPlayback();
    void dragPagesOncePerMove();
    void keyboard_data();
    void keyboard();
    void closingMinimizes();
    void songReplacedSelectsFirstCell();
    void farEndOfALongSong();
    void accessibleTable();
};

// With a screen reader running, interfaces are asked for while the view is being built; the
// view must still read as the table, not as a plain scroll area.
void TrackViewTest::tableWhenAccessibilityIsActiveFromTheStart() {
    // Accessibility is switched on before any ViewFixture exists, so interfaces are requested
    // while the view is still being built. It is switched off again at the end so that the later
    // slots run without it.
    QAccessible::setActive(true);
    {
        ViewFixture v;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(v.view);
        QVERIFY(iface);
        QVERIFY(iface->tableInterface());
        // Moving the cell tells assistive technology which cell has the focus.
        v.view->setFocus();
        // From the starting cell, one Right moves to the next measure of track 1. The fixture song
        // has no events there, so the focused child reads "empty".
        QTest::keyClick(v.view, Qt::Key_Right);
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QString("empty"));
    }
    QAccessible::setActive(false);
}

void TrackViewTest::geometry() {
    ViewFixture v;
    const QFontMetrics fm(v.view->Columns().HeaderFont());
    const GridGeometry& g = v.Geo();
    // The expected sizes come from the header font: rows are its height plus 6, cells are 4
    // narrower than a row, and each property column is its title's advance plus 8. gridLeft is the
    // sum of those columns, and column kPropertyColumns takes whatever width of the viewport is
    // left.
    QCOMPARE(g.rowHeight, fm.height() + 6);
    QCOMPARE(g.MeasureWidth(), g.rowHeight - 4);
    int left = 0;
    for (int c = 0; c < kPropertyColumns; ++c) {
        const CListColumn& col = v.view->Columns().Column(c);
        QCOMPARE(col.GetWidth(), fm.horizontalAdvance(col.Title()) + 8);
        left += col.GetWidth();
    }
    QCOMPARE(g.gridLeft, left);
    QCOMPARE(v.view->Columns().Column(kPropertyColumns).GetWidth(), v.Viewport()->width() - left);
    QCOMPARE(g.clientHeight, v.Viewport()->height());
    // This is the same rule as the pure geometry test: with 19-pixel rows and a 400-pixel
    // viewport, 21 rows fit and the maximum is 79.
    QCOMPARE(v.view->VScrollMax(), 100 - v.Viewport()->height() / g.rowHeight);
    // An empty song scrolls two measures past its (empty) end at most.
    QCOMPARE(v.view->HScrollMax(), std::max(0, 2 - g.GridWidth() / g.MeasureWidth()));
}

void TrackViewTest::pointerToMeasure_data() {
    QTest::addColumn<int>("hScroll");
    // These rows mirror the pure PointerToMeasure cases, with dx written as if W were 15. A dx of
    // 15 is the first column of measure 2, and it still selects measure 1.
    QTest::addColumn<int>("dx"); // from the first visible cell's left edge
    QTest::addColumn<int>("measure");
    QTest::newRow("first pixel") << 0 << 0 << 1;
    QTest::newRow("inset before the cells") << 0 << -2 << 1;
    QTest::newRow("last pixel of measure 1") << 0 << -1 + 15 << 1;
    QTest::newRow("first column of measure 2 counts left") << 0 << 15 << 1;
    QTest::newRow("then measure 2") << 0 << 16 << 2;
    QTest::newRow("scrolled: first visible cell") << 10 << 0 << 11;
    QTest::newRow("scrolled: its neighbour's first column") << 10 << 15 << 11;
    QTest::newRow("scrolled: the neighbour") << 10 << 16 << 12;
}

void TrackViewTest::pointerToMeasure() {
    QFETCH(int, hScroll);
    QFETCH(int, dx);
    QFETCH(int, measure);
    ViewFixture v;
    // A note in measure 201 makes the song long enough for hScroll 10 to lie below HScrollMax. An
    // empty song has a maximum of 0, which would clamp the thumb-track call.
    v.AddNote(2, 200 * 960);
    v.Edited();
    v.view->OnHScroll(SB_THUMBTRACK, hScroll);
    QCOMPARE(v.Geo().hScroll, hScroll);
    // dx is given for W = 15; scale it to the view's W.
    const int w = v.Geo().MeasureWidth();
    // This rescales the W-15 offsets to the real W. Offsets below 14 and the negative inset are
    // used as given, 14 becomes w − 1 (the last pixel of measure 1), and 15 or more keep their
    // distance from the next cell's left edge. For example, with w = 17, dx 16 gives x offset 18.
    const int x = v.Geo().CellsLeft() + (dx >= 15 ? dx - 15 + w : dx == 14 ? w - 1 : dx);
    v.Click(QPoint(x, v.Geo().RowTop(3) + 3));
    QCOMPARE(v.Position(), measure);
    // A plain click both moves the position and makes a one-cell region on the clicked track.
    QCOMPARE(v.Region(), (MeasureRect{measure, 3, measure, 3}));
}

void TrackViewTest::marksOfAFixtureSong() {
    ViewFixture v;
    CSong& s = v.Song();
    v.AddNote(2, 0);       // measure 1
    v.AddNote(2, 2 * 960); // measure 3
    // Track 2 gets marks in measures 1, 3 and 5. Track 3 gets only a lone note off and a
    // zero-velocity note on, and neither of these counts as a mark, so every measure of track 3
    // reads "empty".
    v.AddNote(2, 4 * 960); // exactly the first tick of measure 5
    s.GetTrack(3)->GetEventList().AddTail(CMidiEvent(960, 0x80, 60, 0, 3));  // a lone note off
    s.GetTrack(3)->GetEventList().AddTail(CMidiEvent(1920, 0x90, 61, 0, 3)); // velocity 0
    v.Edited();
    const QStringList expected = {"notes", "empty", "notes", "empty", "notes", "empty"};
    for (int m = 1; m <= 6; ++m) {
        // Accessible column kPropertyColumns + m − 1 is measure m, because the grid columns follow
        // the property columns.
        QCOMPARE(v.view->AccessibleCellText(2, kPropertyColumns + m - 1), expected[m - 1]);
        QCOMPARE(v.view->AccessibleCellText(3, kPropertyColumns + m - 1), QString("empty"));
    }
    // On screen: a mark's light top edge in measures 1, 3 and 5 of track 2, none elsewhere.
    const QImage image = v.Viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    auto markPixel = [&](int m, int t) {
        // The sample is taken at the cell's horizontal middle, 6 pixels below the row top, where a
        // mark's light top edge lies. The logical point is scaled by dpr because grab() returns
        // device pixels.
        const QPoint p(int(v.Geo().MeasureLeft(m)) + v.Geo().MeasureWidth() / 2,
                       v.Geo().RowTop(t) + 6);
        return image.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
    };
    for (int m = 1; m <= 6; ++m) {
        QCOMPARE(markPixel(m, 2) == QColor(Qt::white), expected[m - 1] == "notes");
        QVERIFY(markPixel(m, 3) != QColor(Qt::white));
    }
}

void TrackViewTest::region_data() {
    QTest::addColumn<QPoint>("from"); // (measure, track)
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<MeasureRect>("expected");
    // Points are (measure, track) and not pixels. MeasureRect is compared as left, top, right,
    // bottom, as region() reads it.
    QTest::newRow("click") << QPoint(6, 4) << QList<QPoint>{} << MeasureRect{6, 4, 6, 4};
    QTest::newRow("forwards") << QPoint(2, 2) << QList<QPoint>{{5, 4}} << MeasureRect{2, 2, 5, 4};
    QTest::newRow("backwards") << QPoint(5, 3) << QList<QPoint>{{2, 1}} << MeasureRect{2, 1, 5, 3};
    // Only the anchor (5,5) and the last point (3,7) decide the result. The earlier points (8,8)
    // and (2,2) must leave no cells behind.
    QTest::newRow("across the anchor and back")
        << QPoint(5, 5) << QList<QPoint>{{8, 8}, {2, 2}, {3, 7}} << MeasureRect{3, 5, 5, 7};
    // Row 0 (the header) counts as track 1.
    QTest::newRow("into the header row")
        << QPoint(4, 3) << QList<QPoint>{{4, 0}} << MeasureRect{4, 1, 4, 3};
}

void TrackViewTest::region() {
    QFETCH(QPoint, from);
    QFETCH(QList<QPoint>, path);
    QFETCH(MeasureRect, expected);
    ViewFixture v;
    // Press, Move and Release all go to cell centres, and the release is at the last point
    // visited, or at the pressed cell for a plain click.
    v.Press(v.Cell(from.x(), from.y()));
    QPoint last = from;
    for (const QPoint& p : path) {
        v.Move(v.Cell(p.x(), p.y()));
        last = p;
    }
    v.Release(v.Cell(last.x(), last.y()));
    QCOMPARE(v.Region(), expected);
    // The position follows the measure that was pressed, not the one where the drag ended.
    QCOMPARE(v.Position(), from.x());
    // What the view paints matches: highlighted cells are the region's and no other.
    QCoreApplication::processEvents();
    const QImage image = v.Viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const QColor face = v.view->palette().color(QPalette::Button);
    for (int t = 1; t <= 9; ++t)
        for (int m = 1; m <= 9; ++m) {
            // Cell() gives the centre, so adding rowHeight/2 − 3 samples near the cell's lower
            // edge. This keeps the sample away from the mark edge at RowTop + 6.
            const QPoint p = v.Cell(m, t) + QPoint(0, v.Geo().rowHeight / 2 - 3);
            // Any colour other than the button face counts as highlighted, so each of the 81 cells
            // checked must match membership in the expected rectangle.
            const bool inverted = image.pixelColor(int(p.x() * dpr), int(p.y() * dpr)) != face;
            const bool inside = m >= expected.left && m <= expected.right && t >= expected.top &&
                                t <= expected.bottom;
            QVERIFY2(inverted == inside, qPrintable(QString("measure %1 track %2").arg(m).arg(t)));
        }
}

void TrackViewTest::shiftClick() {
    ViewFixture v;
    v.Press(v.Cell(5, 3));
    v.Move(v.Cell(2, 1));
    v.Release(v.Cell(2, 1));
    // After the backwards drag the region is 2..5 × 1..3 and its top-left cell is (2,1).
    // Shift+click on (8,6) therefore spans 2..8 × 1..6.
    v.Click(v.Cell(8, 6), Qt::ShiftModifier);
    QCOMPARE(v.Region(), (MeasureRect{2, 1, 8, 6}));
    // Shift+click always extends from the top-left cell of the region.
    v.Press(v.Cell(5, 3));
    v.Move(v.Cell(2, 1));
    v.Release(v.Cell(2, 1));
    // The same region again, with Shift+click on (1,1): the new span runs from (2,1) to (1,1), so
    // it becomes measures 1..2 of track 1 only, and tracks 2..3 drop out.
    v.Click(v.Cell(1, 1), Qt::ShiftModifier);
    QCOMPARE(v.Region(), (MeasureRect{1, 1, 2, 1}));
}

void TrackViewTest::headerClickMovesPositionOnly() {
    ViewFixture v;
    v.Click(v.Cell(3, 2));
    // Row 0 is the header. A click there moves the position and the mark measure to 7, but keeps
    // the region from the earlier grid click.
    v.Click(v.Cell(7, 0));
    QCOMPARE(v.Position(), 7);
    QCOMPARE(v.view->MarkMeasure(), 7);
    QCOMPARE(v.Region(), (MeasureRect{3, 2, 3, 2}));
}

void TrackViewTest::clickWhilePlayingKeepsPosition() {
    ViewFixture v;
    // Setting the fake MIDI's playing flag is enough for the view to treat the song as playing.
    // Neither click moves the position away from its start at measure 1.
    v.f.midi->playing = true;
    v.Click(v.Cell(6, 2));
    v.Click(v.Cell(9, 0));
    QCOMPARE(v.Position(), 1);
    // The region still follows the mouse: it is harmless while the Edit menu is off.
    QCOMPARE(v.Region(), (MeasureRect{6, 2, 6, 2}));
}

void TrackViewTest::recordColumn() {
    ViewFixture v;
    CSong& s = v.Song();
    const int rec = int(ColumnKind::Record);
    QVERIFY(s.GetTrack(1)->GetRecord());
    // Clicking another track's Record cell moves the record flag to that track, and the MIDI thru
    // channel becomes 3.
    v.Click(v.PropertyCell(rec, 3));
    QVERIFY(!s.GetTrack(1)->GetRecord());
    QVERIFY(s.GetTrack(3)->GetRecord());
    QCOMPARE(v.f.midi->thruChannel, BYTE(3));
    QCOMPARE(v.view->AccessibleCellText(3, rec), QString("R"));
    // The record track's own cell: no record track at all.
    v.Click(v.PropertyCell(rec, 3));
    QVERIFY(!s.GetTrackList().FindRecordTrack());
    QCOMPARE(v.f.midi->thruChannel, BYTE(NO_CHANNEL));
    // Not while recording.
    v.f.midi->recording = true;
    v.Click(v.PropertyCell(rec, 4));
    QVERIFY(!s.GetTrackList().FindRecordTrack());
    QVERIFY(v.reporter.messages.empty());
}

void TrackViewTest::playColumn() {
    ViewFixture v;
    CTrack& t = *v.Song().GetTrack(2);
    const bool before = t.GetPlay();
    // The fPlay entry is seeded with the track's current state, so the test can check that each
    // click writes the flipped value there (read with load()) as well as into the track.
    v.block.fPlay[2] = before ? 1 : 0;
    v.Click(v.PropertyCell(int(ColumnKind::Play), 2));
    QCOMPARE(bool(t.GetPlay()), !before);
    QCOMPARE(v.block.fPlay[2].load(), WORD(before ? 0 : 1));
    v.Click(v.PropertyCell(int(ColumnKind::Play), 2));
    QCOMPARE(bool(t.GetPlay()), before);
    QCOMPARE(v.block.fPlay[2].load(), WORD(before ? 1 : 0));
}

void TrackViewTest::channelColumn_data() {
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("thru");
    // The entry is the list row chosen in the dialog: per these rows, row 0 is no channel and row
    // n is channel n. Thru stays 1, the record track's channel, unless the track changed is the
    // record track, which is track 1 in the fixture.
    QTest::newRow("none") << 2 << 0 << int(NO_CHANNEL) << 1;
    QTest::newRow("ten") << 20 << 10 << 10 << 1;
    QTest::newRow("record track: thru follows") << 1 << 5 << 5 << 5;
}

void TrackViewTest::channelColumn() {
    QFETCH(int, track);
    QFETCH(int, entry);
    QFETCH(int, channel);
    QFETCH(int, thru);
    ViewFixture v;
    const BYTE before = v.Song().GetTrack(WORD(track))->GetChannel();
    QString preselected;
    // WhenModalShown runs the lambda once the dialog opens modally. It records the preselected
    // row, picks the entry and presses OK, all before Click returns.
    WhenModalShown([&](QDialog* dlg) {
        auto* channels = qobject_cast<CChannelDialog*>(dlg);
        QVERIFY(channels);
        preselected =
            channels->List()->currentItem() ? channels->List()->currentItem()->text() : QString();
        channels->List()->setCurrentRow(entry);
        channels->OnOK();
    });
    v.Click(v.PropertyCell(int(ColumnKind::Channel), track));
    // The list shows " *" for no channel and otherwise a space followed by the number, so the
    // preselection must match the track's channel before the edit.
    QCOMPARE(preselected, before == NO_CHANNEL ? QString(" *") : QString(" %1").arg(before));
    QCOMPARE(int(v.Song().GetTrack(WORD(track))->GetChannel()), channel);
    QCOMPARE(int(v.f.midi->thruChannel), thru);
    QVERIFY(v.Song().IsChanged());
    QCOMPARE(v.view->AccessibleCellText(track, int(ColumnKind::Channel)),
             channel == NO_CHANNEL ? QString("*") : QString::number(channel));
}

void TrackViewTest::instrumentColumn_data() {
    QTest::addColumn<int>("track");
    QTest::addColumn<bool>("note");
    QTest::newRow("with a channel") << 2 << false;
    QTest::newRow("without a channel: a note first") << 30 << true;
}

void TrackViewTest::instrumentColumn() {
    QFETCH(int, track);
    QFETCH(bool, note);
    ViewFixture v;
    // 99 stands for "dialog never shown". Comparing with 0 or 1 then counts the messages reported
    // before the dialog opened.
    std::size_t messagesAtDialog = 99;
    WhenModalShown([&](QDialog* dlg) {
        auto* instruments = qobject_cast<CInstrumentDialog*>(dlg);
        QVERIFY(instruments);
        messagesAtDialog = v.reporter.messages.size();
        instruments->NumberBox()->setEditText("26");
        instruments->OnOK();
    });
    v.Click(v.PropertyCell(int(ColumnKind::Instrument), track));
    // Track 30 has no channel, so exactly one note is reported before the dialog opens. Track 2
    // has a channel and gets no note.
    QCOMPARE(messagesAtDialog, std::size_t(note ? 1 : 0));
    if (note)
        QCOMPARE(v.reporter.Last(), std::string("Please note that a channel must be chosen before "
                                                "the instrument will take effect."));
    QCOMPARE(v.Song().GetTrack(WORD(track))->GetInstrument(), WORD(26));
    // The instrument goes into both the track and the bInstrument entry, and the cell then shows
    // the instrument's name.
    QCOMPARE(v.block.bInstrument[track].load(), BYTE(26));
    QCOMPARE(v.view->AccessibleCellText(track, int(ColumnKind::Instrument)),
             QString("Acoustic Guitar (steel)"));
    QVERIFY(v.f.frame->windowTitle().startsWith("Cantorix"));
    QVERIFY(v.Song().IsChanged());
}

void TrackViewTest::nameColumn() {
    ViewFixture v;
    WhenModalShown([](QDialog* dlg) {
        auto* names = qobject_cast<CTrackNameDialog*>(dlg);
        QVERIFY(names);
        names->NameEdit()->setText("Bass line");
        names->OnOK();
    });
    v.Click(v.PropertyCell(int(ColumnKind::Name), 4));
    QCOMPARE(v.Song().GetTrack(4)->GetName(), std::string("Bass line"));
    QVERIFY(v.Song().IsChanged());
    // Cancel changes nothing.
    WhenModalShown([](QDialog* dlg) {
        qobject_cast<CTrackNameDialog*>(dlg)->NameEdit()->setText("Other");
        dlg->reject();
    });
    v.Click(v.PropertyCell(int(ColumnKind::Name), 4));
    QCOMPARE(v.Song().GetTrack(4)->GetName(), std::string("Bass line"));
}

void TrackViewTest::wideColumns() {
    ViewFixture v;
    const CListColumn& name = v.view->Columns().Column(int(ColumnKind::Name));
    const int narrow = name.GetWidth();
    const int left = v.Geo().gridLeft;
    // The header click works like the Settings command, check mark included.
    v.Click(v.PropertyCell(int(ColumnKind::Name), 0));
    QVERIFY(v.f.frame->GetAction(ID_SET_WIDE_NAME)->isChecked());
    // The header click widens Name by three quarters of its narrow width, using integer division,
    // and the grid moves right by the same amount. For example, 100 becomes 175 and gridLeft grows
    // by 75. A second click restores the narrow width.
    QCOMPARE(name.GetWidth(), narrow + 3 * narrow / 4);
    QCOMPARE(v.Geo().gridLeft, left + 3 * narrow / 4);
    v.Click(v.PropertyCell(int(ColumnKind::Name), 0));
    QVERIFY(!v.f.frame->GetAction(ID_SET_WIDE_NAME)->isChecked());
    QCOMPARE(name.GetWidth(), narrow);
    // The menu command.
    v.f.frame->GetAction(ID_SET_WIDE_INSTRUMENT)->trigger();
    QVERIFY(v.view->IsInstrumentWide());
    QVERIFY(v.f.frame->GetAction(ID_SET_WIDE_INSTRUMENT)->isChecked());
    // Other headers do nothing.
    const int before = v.Geo().gridLeft;
    for (ColumnKind k :
         {ColumnKind::Channel, ColumnKind::Record, ColumnKind::Play, ColumnKind::Number})
        v.Click(v.PropertyCell(int(k), 0));
    QCOMPARE(v.Geo().gridLeft, before);
}

void TrackViewTest::scrollCodes_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("start");
    QTest::addColumn<UINT>("code");
    QTest::addColumn<int>("pos");
    // Each expected value is a literal scroll value, "max" for the view's maximum, or "N+page" for
    // N plus one page. Horizontally a page is WholeMeasures(); vertically it is the number of rows
    // that fit. Line steps are 2 measures horizontally and 1 row vertically.
    QTest::addColumn<QString>("expected"); // "page", "max", or a number
    QTest::newRow("line right") << true << 10 << SB_LINERIGHT << 0 << "12";
    QTest::newRow("line left") << true << 10 << SB_LINELEFT << 0 << "8";
    QTest::newRow("page right") << true << 10 << SB_PAGERIGHT << 0 << "10+page";
    // Paging left from 1 would go below zero and is clamped at 0.
    QTest::newRow("page left at 1") << true << 1 << SB_PAGELEFT << 0 << "0";
    // Only SB_THUMBTRACK moves the view; SB_THUMBPOSITION leaves it where it was.
    QTest::newRow("thumb position ignored") << true << 10 << SB_THUMBPOSITION << 40 << "10";
    QTest::newRow("thumb track") << true << 10 << SB_THUMBTRACK << 40 << "40";
    QTest::newRow("top") << true << 10 << SB_TOP << 0 << "0";
    QTest::newRow("bottom") << true << 10 << SB_BOTTOM << 0 << "max";
    QTest::newRow("beyond the end is clamped") << true << 10 << SB_THUMBTRACK << 100000 << "max";
    QTest::newRow("down") << false << 3 << SB_LINEDOWN << 0 << "4";
    QTest::newRow("page down") << false << 3 << SB_PAGEDOWN << 0 << "3+page";
    QTest::newRow("page up") << false << 3 << SB_PAGEUP << 0 << "0";
    QTest::newRow("rows bottom") << false << 3 << SB_BOTTOM << 0 << "max";
}

void TrackViewTest::scrollCodes() {
    QFETCH(bool, horizontal);
    QFETCH(int, start);
    QFETCH(UINT, code);
    QFETCH(int, pos);
    QFETCH(QString, expected);
    ViewFixture v;
    // The note sits at the start of measure 300, so HScrollMax is 300 minus the whole measures
    // shown plus 2.
    v.AddNote(1, 299 * 960); // 300 measures
    v.Edited();
    const GridGeometry& g = v.Geo();
    QCOMPARE(v.view->HScrollMax(), 300 - g.GridWidth() / g.MeasureWidth() + 2);
    if (horizontal) {
        // The starting offset is set with SB_THUMBTRACK, because that code moves to an absolute
        // value.
        v.view->OnHScroll(SB_THUMBTRACK, start);
        v.view->OnHScroll(code, pos);
    } else {
        v.view->OnVScroll(SB_THUMBTRACK, start);
        v.view->OnVScroll(code, pos);
    }
    const int page = horizontal ? g.WholeMeasures() : g.clientHeight / g.rowHeight;
    const int max = horizontal ? v.view->HScrollMax() : v.view->VScrollMax();
    int want = 0;
    if (expected == "max")
        want = max;
    else if (expected.endsWith("+page"))
        want = expected.section('+', 0, 0).toInt() + page;
    else
        want = expected.toInt();
    QCOMPARE(horizontal ? g.hScroll : g.vScroll, want);
    // The Qt scroll bar must hold the same value as the geometry, so the two never drift apart.
    QCOMPARE(horizontal ? v.view->horizontalScrollBar()->value()
                        : v.view->verticalScrollBar()->value(),
             want);
}

void TrackViewTest::pagingDuringPlayback() {
    ViewFixture v;
    v.AddNote(1, 299 * 960);
    v.Edited();
    const int last = v.view->GetLastVisibleMeasure();
    // The last beat of the measure before the last visible one: the next beat enters it.
    QVERIFY(v.f.frame->GetTransportBar()->SetPosition(last - 1, 4, 0));
    v.f.midi->playing = true;
    // The beat enters the last visible measure, which pages the view right by exactly one page of
    // WholeMeasures(). The mark measure and the position follow that beat.
    v.f.frame->OnBeat(false);
    QCOMPARE(v.Geo().hScroll, v.Geo().WholeMeasures());
    QCOMPARE(v.view->MarkMeasure(), last);
    QCOMPARE(v.Position(), last);
    // Rewind goes back to the start.
    v.f.frame->OnRewind();
    QCOMPARE(v.Geo().hScroll, 0);
    QCOMPARE(v.view->MarkMeasure(), 1);
}

void TrackViewTest::dragPagesOncePerMove() {
    ViewFixture v;
    v.AddNote(1, 299 * 960);
    v.Edited();
    const int q = v.Geo().WholeMeasures();
    v.Press(v.Cell(3, 3));
    const QPoint outside(v.Viewport()->width() + 10, v.Geo().RowTop(3) + 3);
    // A move beyond the right edge pages once per move event and not continuously, so the second
    // identical move pages a second time.
    v.Move(outside);
    QCOMPARE(v.Geo().hScroll, q);
    v.Move(outside);
    QCOMPARE(v.Geo().hScroll, 2 * q);
    // Left of the grid pages back and counts as the first visible measure.
    v.Move(QPoint(5, v.Geo().RowTop(3) + 3));
    QCOMPARE(v.Geo().hScroll, q);
    v.Release(QPoint(5, v.Geo().RowTop(3) + 3));
    QCOMPARE(v.Region(), (MeasureRect{3, 3, q + 1, 3}));
    // Below the last row, scrolled to the bottom: track 99.
    v.view->OnVScroll(SB_BOTTOM, 0);
    v.view->OnHScroll(SB_TOP, 0);
    v.Press(v.Cell(4, 97));
    const QPoint below(v.Cell(4, 97).x(), v.Viewport()->height() + 40);
    v.Move(below);
    v.Release(below);
    QCOMPARE(v.Region(), (MeasureRect{4, 97, 4, 99}));
}

void TrackViewTest::keyboard_data() {
    // column is the current cell's column index: kPropertyColumns is the first grid column, and 5
    // is the Trk column. measure is checked only for grid cells.
    QTest::addColumn<QString>("keys"); // R L U D = arrows, lower case with Shift, E Enter
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("measure");
    QTest::addColumn<MeasureRect>("region");
    QTest::addColumn<int>("position");
    QTest::newRow("right twice") << "RR" << kPropertyColumns << 1 << 3 << MeasureRect{3, 1, 3, 1}
                                 << 3;
    // DD reaches track 3. Shift+Right then extends to measure 2 and Shift+Down to track 4, so the
    // region is 1..2 × 3..4 and the position follows measure 2.
    QTest::newRow("down, extend") << "DDrd" << kPropertyColumns << 4 << 2 << MeasureRect{1, 3, 2, 4}
                                  << 2;
    // RRD reaches (3,2), which becomes the anchor. Shift rr takes the current measure to 5, lll
    // back to 2, and u up to track 1, so the region spans (2,1)..(3,2).
    QTest::newRow("extend back across the start")
        << "RRDrrlllu" << kPropertyColumns << 1 << 2 << MeasureRect{2, 1, 3, 2} << 2;
    // Left from measure 1 leaves the grid for the Trk column. The region and the position stay at
    // measure 1.
    QTest::newRow("left of measure 1 is Trk") << "L" << 5 << 1 << 1 << MeasureRect{1, 1, 1, 1} << 1;
    // Shift+Left at measure 1 does not enter the property columns: the cell and the region stay
    // put.
    QTest::newRow("no extending into the columns")
        << "l" << kPropertyColumns << 1 << 1 << MeasureRect{1, 1, 1, 1} << 1;
    QTest::newRow("back into the grid")
        << "LLRR" << kPropertyColumns << 1 << 1 << MeasureRect{1, 1, 1, 1} << 1;
    QTest::newRow("up stops at track 1")
        << "UU" << kPropertyColumns << 1 << 1 << MeasureRect{1, 1, 1, 1} << 1;
}

void TrackViewTest::keyboard() {
    QFETCH(QString, keys);
    QFETCH(int, column);
    QFETCH(int, track);
    QFETCH(int, measure);
    QFETCH(MeasureRect, region);
    QFETCH(int, position);
    ViewFixture v;
    v.view->setFocus();
    for (QChar k : keys) {
        // A lower-case letter in the key string stands for the same arrow pressed with Shift.
        const Qt::KeyboardModifiers mods = k.isLower() ? Qt::ShiftModifier : Qt::NoModifier;
        switch (k.toUpper().unicode()) {
        case 'R':
            QTest::keyClick(v.view, Qt::Key_Right, mods);
            break;
        case 'L':
            QTest::keyClick(v.view, Qt::Key_Left, mods);
            break;
        case 'U':
            QTest::keyClick(v.view, Qt::Key_Up, mods);
            break;
        case 'D':
            QTest::keyClick(v.view, Qt::Key_Down, mods);
            break;
        }
    }
    const CTrackView::Cell c = v.view->CurrentCell();
    QCOMPARE(c.column, column);
    QCOMPARE(c.track, track);
    if (column == kPropertyColumns)
        QCOMPARE(c.measure, measure);
    QCOMPARE(v.Region(), region);
    QCOMPARE(v.Position(), position);
}

void TrackViewTest::closingMinimizes() {
    ViewFixture v;
    // The view lives in an MDI subwindow. close() is refused and the window is minimized, and the
    // frame still holds the same view.
    auto* sub = qobject_cast<QMdiSubWindow*>(v.view->parentWidget());
    QVERIFY(sub);
    QVERIFY(!sub->close());
    QVERIFY(sub->isMinimized());
    QCOMPARE(v.f.frame->GetTrackView(), static_cast<ITrackView*>(v.view));
    // The Track button brings it back maximized.
    v.f.frame->OnShowTrackView();
    // QTRY_VERIFY polls while it processes events, so a maximize that completes a little later
    // still passes.
    QTRY_VERIFY(sub->isMaximized());
}

void TrackViewTest::songReplacedSelectsFirstCell() {
    ViewFixture v;
    v.AddNote(5, 49 * 960); // measure 50
    v.Edited();
    // The scroll offsets, the click and the mark in measure 50 all hold state that the new song
    // must reset.
    v.view->OnHScroll(SB_THUMBTRACK, 20);
    v.view->OnVScroll(SB_THUMBTRACK, 3);
    v.Click(v.Cell(25, 6));
    QCOMPARE(v.view->AccessibleCellText(5, kPropertyColumns + 49), QString("notes"));
    // A new song resets both scroll offsets, sets the region to the first cell, and empties the
    // index for track 5.
    v.f.frame->OnFileNew();
    QCOMPARE(v.Geo().hScroll, 0);
    QCOMPARE(v.Geo().vScroll, 0);
    QCOMPARE(v.Region(), (MeasureRect{1, 1, 1, 1}));
    QCOMPARE(v.view->AccessibleCellText(5, kPropertyColumns + 49), QString("empty"));
    QCOMPARE(v.view->Index().Track(5).Measures().size(), std::size_t(0));
}

// Measure numbers, scroll ranges and the region are full ints: a song past 65,535 measures
// scrolls, draws, selects and edits at its far end.
void TrackViewTest::farEndOfALongSong() {
    ViewFixture v;
    const int far = 70000;
    // 70000 is beyond 16 bits, and (70000 − 1) × 960 ticks still fit in a DWORD.
    v.AddNote(2, DWORD(far - 1) * 960);
    v.Edited();
    const GridGeometry& g = v.Geo();
    QCOMPARE(v.view->HScrollMax(), far - g.GridWidth() / g.MeasureWidth() + 2);
    v.view->OnHScroll(SB_BOTTOM, 0);
    QCOMPARE(g.hScroll, v.view->HScrollMax());
    QVERIFY(v.view->GetLastVisibleMeasure() >= far + 2);
    // The mark is drawn there.
    QCoreApplication::processEvents();
    const QImage image = v.Viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const QPoint mark(int(g.MeasureLeft(far)) + g.MeasureWidth() / 2, g.RowTop(2) + 6);
    QCOMPARE(image.pixelColor(int(mark.x() * dpr), int(mark.y() * dpr)), QColor(Qt::white));
    // A click there selects measure 70000 and moves the position to it.
    v.Click(v.Cell(far, 2));
    QCOMPARE(v.Region(), (MeasureRect{far, 2, far, 2}));
    QCOMPARE(v.Position(), far);
    // In 4/4, measure 70000 starts at 69999 × 960 = 67,199,040 ticks.
    QCOMPARE(v.f.frame->GetTransportBar()->GetPositionTicks(4, 4), DWORD(far - 1) * 960);
    // Copy there and paste two measures later: the notes arrive at 70002, not at a wrapped
    // measure near the start.
    v.f.frame->OnCommand(ID_EDIT_COPY);
    v.Click(v.Cell(far + 2, 2));
    v.f.frame->OnCommand(ID_EDIT_PASTE);
    QCOMPARE(v.view->Index().Track(2).Measures(), (std::vector<DWORD>{DWORD(far), DWORD(far + 2)}));
}

// Assistive technology reads the view as the table "Tracks": cell names and the selection.
void TrackViewTest::accessibleTable() {
    ViewFixture v;
    v.Song().GetTrack(2)->SetName("Bass");
    v.AddNote(2, 0);
    v.Edited();
    v.Press(v.Cell(2, 2));
    v.Move(v.Cell(4, 3));
    v.Release(v.Cell(4, 3));

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(v.view);
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), QString("Tracks"));
    QAccessibleTableInterface* t = table->tableInterface();
    QVERIFY(t);
    // There are 99 rows, one for each track from 1 to 99, with row r being track r + 1; the header
    // row is not a table row.
    QCOMPARE(t->rowCount(), 99);
    QStringList headers;
    // The first six headers are the property columns; after them come the measure numbers.
    for (int c = 0; c < 8; ++c)
        headers << t->columnDescription(c);
    QCOMPARE(headers,
             (QStringList{"Track Name", "Instrument", "Ch", "Rec", "Ply", "Trk", "1", "2"}));
    QVERIFY(t->columnCount() >= kPropertyColumns + v.view->GetLastVisibleMeasure());

    auto name = [&](int row, int column) {
        return t->cellAt(row, column)->text(QAccessible::Name);
    };
    QCOMPARE(name(0, 0), QString("")); // a new track's blank name
    QCOMPARE(name(1, 0), QString("Bass"));
    QCOMPARE(name(1, 1), QString("None"));
    QCOMPARE(name(1, 2), QString("2"));
    QCOMPARE(name(0, 3), QString("R"));
    QCOMPARE(name(98, 5), QString("99"));
    QCOMPARE(name(1, 6), QString("notes"));
    QCOMPARE(name(1, 7), QString("empty"));
    QCOMPARE(t->cellAt(1, 6)->role(), QAccessible::Cell);
    // Children are numbered row by row: row × columnCount + column.
    QCOMPARE(table->indexOfChild(t->cellAt(1, 7)), 1 * t->columnCount() + 7);

    // The region (measures 2-4 of tracks 2-3) is the cell selection.
    QCOMPARE(t->selectedCellCount(), 6);
    QList<QPair<int, int>> selected;
    for (QAccessibleInterface* cell : t->selectedCells()) {
        auto* c = cell->tableCellInterface();
        selected << qMakePair(c->rowIndex(), c->columnIndex());
        QVERIFY(cell->state().selected);
    }
    // Tracks 2..3 become rows 1..2, and measures 2..4 become columns 7..9, that is
    // kPropertyColumns + measure − 1. The cells are listed row by row.
    QCOMPARE(selected, (QList<QPair<int, int>>{{1, 7}, {1, 8}, {1, 9}, {2, 7}, {2, 8}, {2, 9}}));
    QVERIFY(!t->cellAt(1, 6)->state().selected);

    // The transport bar and the status line read properly too.
    QStringList buttons;
    // These ids and the expected names are matched pairwise, in list order.
    for (int id : {101, 111, 103, 102, 114, 115})
        buttons << QAccessible::queryAccessibleInterface(v.f.frame->GetTransportBar()->Button(id))
                       ->text(QAccessible::Name);
    QCOMPARE(buttons, (QStringList{"Record", "Rewind", "Stop", "Play", "Keyboard", "Track View"}));
    QCOMPARE(v.f.frame->GetTransportBar()->TempoDisplay()->accessibleName(), QString("Tempo"));
    QCOMPARE(v.f.frame->GetTransportBar()->PositionDisplay()->accessibleName(),
             QString("Position"));
    QAccessibleInterface* status =
        QAccessible::queryAccessibleInterface(v.f.frame->GetStatusLine());
    QCOMPARE(status->role(), QAccessible::StatusBar);
    v.f.frame->GetStatusLine()->SetText("Playing...");
    QCOMPARE(status->text(QAccessible::Name), QString("Playing..."));
}

QTEST_MAIN(TrackViewTest)
#include "track_view_test.moc"
