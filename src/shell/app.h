// The application: start-up and shut-down of the main frame and its two MDI children.
#pragma once

#include "platform/types.h"

#include <functional>
#include <memory>
#include <string>

class CMainFrame;
class IMidiServices;
class IPrompts;

// Makes one MDI child of the frame and sets its global pointer; false on failure.
using ViewFactory = std::function<bool(CMainFrame* frame)>;

class CSeqApp {
public:
    CSeqApp() = default;
    ~CSeqApp();

    // The Track View and the Keyboard window come from their own libraries.
    static void SetViewFactories(ViewFactory keyboard, ViewFactory trackView);

    // Installs the message-box reporter and wait cursor, creates the frame, then the
    // Keyboard and the Track View (maximized, Track View in front). Opens fileToOpen when
    // given. FALSE when the program cannot run.
    BOOL InitInstance(std::unique_ptr<IMidiServices> midi, std::unique_ptr<IPrompts> prompts,
                      const std::string& fileToOpen = {});
    int ExitInstance();
    CMainFrame* GetMainWnd() const { return m_pMainWnd.get(); }

private:
    std::unique_ptr<CMainFrame> m_pMainWnd;
};

// Installs the reporter that shows errors as message boxes owned by the main frame, and
// the override-cursor hooks of the song model.
void InstallDesktopUiServices();
