/*
 * Declares the Dialogs that show Qt's file dialogs and message boxes; each call returns at once,
 * and its answer runs once the dialog is deleted.
 */
#pragma once

#include "platform/Dialogs.h"

// Dialogs over QFileDialog and QMessageBox, opened window-modal with open().
class QtDialogs : public Dialogs {
public:
    void chooseOpenFile(QWidget* parent, const FileRequest& request, FileAnswer answer) override;
    void chooseFolder(QWidget* parent, const FileRequest& request, FileAnswer answer) override;
    void chooseSaveFile(QWidget* parent, const FileRequest& request, FileAnswer answer) override;
    void askReplace(QWidget* parent, const AlertRequest& request, AlertAnswer answer) override;
};
