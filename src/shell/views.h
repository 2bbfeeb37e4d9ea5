// What the frame asks of its MDI children. The Track View and the Keyboard window implement
// these; the frame holds them while their window exists (CMainFrame::GetTrackView,
// GetKeyboardWnd).
#pragma once

#include "platform/types.h"

#include <string>

class QWidget;

// A block of measures × tracks, 1-based and inclusive: left = first measure, top = first
// track, right = last measure, bottom = last track. Measures are full ints: a song may run far
// past 32,767 measures.
struct MeasureRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class ITrackView {
public:
    virtual ~ITrackView() = default;
    // The MDI child window (what Window commands and Track activate).
    virtual QWidget* GetWindow() = 0;
    virtual void OnHScroll(UINT code, int pos) = 0;
    virtual void OnVScroll(UINT code, int pos) = 0;
    virtual void Relayout() = 0;
    virtual void SelectFirstCell() = 0;
    virtual int GetLastVisibleMeasure() = 0;
    virtual int GetFirstVisibleMeasure() { return 1; }
    virtual void SetCurrentMeasure(int measure) = 0;
    virtual void GetRegion(MeasureRect* region) = 0;
    virtual void InvalidateTrackRow(int track) = 0;
    virtual bool IsTrackNameWide() = 0;
    virtual void SetTrackNameWide(bool wide) = 0;
    virtual bool IsInstrumentWide() = 0;
    virtual void SetInstrumentWide(bool wide) = 0;
};

class IKeyboardWnd {
public:
    virtual ~IKeyboardWnd() = default;
    virtual QWidget* GetWindow() = 0;
    // Channel 0-15 of the notes played on the keyboard.
    virtual void SetChannel(BYTE channel) = 0;
};
