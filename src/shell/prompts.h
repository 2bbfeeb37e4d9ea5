// The frame's modal questions and dialogs, behind one interface so tests can answer them.
#pragma once

#include "platform/types.h"

#include <QString>
#include <memory>
#include <string>

class QWidget;
struct TimeSignature;

// Answers of AskYesNoCancel.
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCANCEL = 2;

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // File Open, showing `folder` first (empty: the dialog's own choice): true with the full
    // path of an existing file chosen.
    virtual bool GetOpenFileName(QWidget* parent, const std::string& folder, std::string* path) = 0;
    // Save As in `folder` (empty: the dialog's own choice), starting at initialName,
    // confirming overwrites: true with the path chosen.
    virtual bool GetSaveFileName(QWidget* parent, const std::string& folder,
                                 const std::string& initialName, std::string* path) = 0;
    // File > Export Audio in `folder`, starting at initialName: true with the path chosen,
    // which ends in .wav, .flac or .ogg (the type chosen adds its extension when missing).
    virtual bool GetExportFileName(QWidget* parent, const std::string& folder,
                                   const std::string& initialName, std::string* path) = 0;
    // A question answered Yes (true) or No.
    virtual bool AskYesNo(QWidget* parent, const std::string& text) = 0;
    // IDYES, IDNO, IDCANCEL, or 0 when the box could not be shown.
    virtual int AskYesNoCancel(QWidget* parent, const std::string& text) = 0;
    // A warning the user may go past: true for OK.
    virtual bool AskOkCancel(QWidget* parent, const std::string& text) = 0;
    virtual bool RunTimeSignature(QWidget* parent, TimeSignature* timeSignature) = 0;
    virtual int RunPasteRepeat(QWidget* parent) = 0;
    virtual int RunAdjustVolume(QWidget* parent) = 0;
    virtual int RunAdjustPitch(QWidget* parent) = 0;
    virtual void RunAbout(QWidget* parent) = 0;
    // A page of the program's help ("index.html", "using.html").
    virtual void ShowHelp(QWidget* parent, const QString& page) = 0;
};

// File dialogs, message boxes and the program's own dialogs.
std::unique_ptr<IPrompts> CreateDesktopPrompts();
