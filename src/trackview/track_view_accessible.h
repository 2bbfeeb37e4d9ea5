// The Track View as assistive technology sees it: a table named "Tracks" with one row per track
// and the columns "Track Name", "Instrument", "Ch", "Rec", "Ply", "Trk", then one column per
// measure named by its number. Property cells read as the text they show; measure cells as
// "notes" or "empty"; the selected region is the table's cell selection.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Qt's accessibility factory for the view (installed once by the view).
QAccessibleInterface* TrackViewAccessibleFactory(const QString& className, QObject* object);
