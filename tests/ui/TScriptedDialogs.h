// A stand-in for the window's dialogs: answers given in advance, every call recorded.
#pragma once

#include "TDialogs.h"

#include <QList>
#include <QStringList>

#include <functional>

// Dialogs that answer from queues instead of asking a person. An empty queue answers as a cancel.
class TScriptedDialogs : public TDialogs {
public:
    struct TBrowseCall {
        QString Title;
        QString StartFolder;
        bool MayCreateNewFolder;
    };
    struct TErrorBox {
        QString Caption;
        QString Text;
    };

    QStringList NextFiles;   // answers of the file-open dialog; empty text cancels
    QStringList NextFolders; // answers of the folder picker; empty text cancels

    QStringList OpenStarts;          // the start path of every file-open dialog shown
    QList<TBrowseCall> BrowseCalls;  // every folder picker shown
    QList<TErrorBox> Errors;         // every error box shown
    std::function<void()> WhileOpen; // runs inside every dialog, as a shown dialog would take the focus

    QString OpenFile(QWidget*, const QString& startPath) override {
        OpenStarts << startPath;
        Open();
        return NextFiles.isEmpty() ? QString() : NextFiles.takeFirst();
    }
    QString BrowseFolder(QWidget*, const QString& title, const QString& startFolder, bool mayCreateNewFolder) override {
        BrowseCalls << TBrowseCall{title, startFolder, mayCreateNewFolder};
        Open();
        return NextFolders.isEmpty() ? QString() : NextFolders.takeFirst();
    }
    void ShowError(QWidget*, const QString& caption, const QString& text) override {
        Errors << TErrorBox{caption, text};
        Open();
    }

private:
    void Open() {
        if (WhileOpen)
            WhileOpen();
    }
};
