// The application: start-up and shut-down of the main frame and its two MDI children.
#pragma once

#include "platform/types.h"

#include <functional>
#include <memory>
#include <string>

class CMainFrame;
class IKeyboardWnd;
class IMidiServices;
class IPrompts;
class ITrackView;

// Each makes its view with its MDI child in the frame's MDI area; nullptr on failure (after
// telling the user).
using KeyboardFactory = std::function<IKeyboardWnd*(CMainFrame& frame)>;
using TrackViewFactory = std::function<ITrackView*(CMainFrame& frame)>;

class CSeqApp {
public:
    CSeqApp() = default;
    ~CSeqApp();

    // The Track View and the Keyboard window come from their own libraries, which the
    // program's main installs here before InitInstance.
    void SetViewFactories(KeyboardFactory keyboard, TrackViewFactory trackView);

    // Installs the message-box reporter and wait cursor, creates the frame, then the
    // Keyboard and the Track View (maximized, Track View in front). Opens fileToOpen when
    // given. False when the program cannot run.
    bool InitInstance(std::unique_ptr<IMidiServices> midi, std::unique_ptr<IPrompts> prompts,
                      const std::string& fileToOpen = {});
    int ExitInstance();
    CMainFrame* GetMainWnd() const { return m_pMainWnd.get(); }

private:
    KeyboardFactory m_keyboardFactory;
    TrackViewFactory m_trackViewFactory;
    std::unique_ptr<CMainFrame> m_pMainWnd;
};

// Installs the reporter that shows errors as message boxes owned by the main frame, and
// the override-cursor hooks of the song model.
void InstallDesktopUiServices();
