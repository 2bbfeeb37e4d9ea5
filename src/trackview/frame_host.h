// The Track View as the program makes it: in an MDI child of the frame, over the frame.
#pragma once

class CMainFrame;
class ITrackView;

// Makes the view with its MDI child in the frame's MDI area (the factory that the program's
// main installs with CSeqApp::SetViewFactories).
ITrackView* CreateTrackView(CMainFrame& frame);
