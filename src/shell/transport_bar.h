// The strip across the top of the frame: six picture buttons that post the transport
// messages, the tempo display with its arrows, and the song position.
#pragma once

#include "platform/types.h"
#include "shell/song_position.h"
#include "song/tempo_map.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

class CMainFrame;
class CSong;
class QLineEdit;
class QScrollBar;

// A push button drawn from three pictures named after its caption: caption + "U" (up),
// "D" (down) and "F" (focused).
class CBitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    // caption names the pictures; name is what assistive technology reads.
    CBitmapButton(const QString& caption, const QString& name, QWidget* parent);
    QSize sizeHint() const override;
    // Drawn pressed while the transport runs in this button's mode (Play, Record), or while
    // its setting is on (Loop).
    void SetLit(bool lit);
    bool IsLit() const { return m_lit; }
    // A button for a setting: always a toggle to assistive technology, checked while lit.
    void SetToggle();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The owner decides the lit state; a click only reports itself.
    void nextCheckState() override {}

private:
    QString m_caption;
    bool m_lit = false;
    bool m_toggle = false;
};

// Converts dialog units of the program's dialog font to pixels.
struct DialogUnits {
    explicit DialogUnits(const QWidget* w);
    int X(int du) const { return (du * m_baseX + 2) / 4; }
    int Y(int du) const { return (du * m_baseY + 4) / 8; }
    int m_baseX;
    int m_baseY;
};

class CTransportBar : public QWidget {
    Q_OBJECT
public:
    explicit CTransportBar(QWidget* parent = nullptr);
    // Attaches the bar to the frame that receives its messages; measures the height.
    bool Create(CMainFrame* frame);
    int GetHeight() const { return m_height; }

    DWORD GetPositionTicks(WORD numerator, WORD denominator) const {
        return m_position.GetTicks(numerator, denominator);
    }
    int GetMeasure() const { return m_position.m_measure; }
    short GetBeat() const { return m_position.m_beat; }
    void AdvanceBeat(WORD numerator, WORD denominator) {
        m_position.AdvanceBeat(numerator, denominator);
    }
    // Moves the Track View's current-measure mark, then stores a valid position.
    bool SetPosition(int measure, int beat, int clock);
    void ShowPosition();
    void ShowTempo();
    // The position display's text, e.g. "    012 : 03 : 045".
    QString PositionText() const;
    // The tempo display's text: the tempo in force at the position (the song's tempo when it
    // has no tempo changes).
    QString TempoText() const;

    // Tempo arrows: SB_LINEUP raises, SB_LINEDOWN lowers (by `step`, within 1-300), any other
    // code stores it again.
    void OnVScroll(UINT code, int step = 1);
    // A tempo typed or set from outside (1-300); the song's undo step follows.
    bool SetTempo(int bpm);
    // Play lit while playing, Record lit while recording.
    void ShowRunning(bool playing, bool recording);
    // The Loop button lit while Loop is on; usable only while the transport is stopped.
    void SetLoop(bool on);
    void EnableLoop(bool enable);
    // Text typed into the position display: "measure", "measure:beat" or
    // "measure:beat:clock" (spaces allowed). False when it is not such a position.
    static bool ParsePosition(const QString& text, int* measure, int* beat, int* clock);
    // The editors shown over the displays while a value is typed (nullptr when none).
    QLineEdit* TempoEditor() const { return m_tempoEdit; }
    QLineEdit* PositionEditor() const { return m_positionEdit; }
    void BeginTempoEdit(const QString& start = {});
    void BeginPositionEdit();

    QAbstractButton* Button(int id) const;
    QWidget* TempoDisplay() const { return m_tempoBox; }
    QWidget* PositionDisplay() const { return m_positionBox; }
    QScrollBar* TempoArrows() const { return m_arrows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnButton(UINT message);
    void OnArrow(int action);
    QLineEdit* MakeEditor(QWidget* box, const QRect& r, const QString& text,
                          std::function<void()> cancel);
    // The song's tempo map, built when first needed after the song changed.
    const CTempoMap& TempoMap(const CSong& song) const;
    void ForgetTempoMap();
    CMainFrame* m_pOwner = nullptr;
    int m_height = 0;
    int m_barHeight = 0;
    CBitmapButton* m_btnRecord;
    CBitmapButton* m_btnRewind;
    CBitmapButton* m_btnPlay;
    CBitmapButton* m_btnLoop;
    CBitmapButton* m_btnStop;
    CBitmapButton* m_btnKeyboard;
    CBitmapButton* m_btnTrack;
    QWidget* m_tempoBox;
    QWidget* m_positionBox;
    QScrollBar* m_arrows;
    CSongPosition m_position;
    QLineEdit* m_tempoEdit = nullptr;
    QLineEdit* m_positionEdit = nullptr;
    // Held tempo arrows: how many repeats in a row, and when the last one came.
    int m_arrowRepeats = 0;
    int m_lastArrowAction = -1;
    qint64 m_lastArrowMs = 0;
    mutable std::optional<CTempoMap> m_tempoMap;
    mutable const CSong* m_tempoMapSong = nullptr;

    friend class CTempoBox;
    friend class CPositionBox;
};
