// The main window: the choice of the input file and the output folder, the stopper text, the
// "Convert and save" panel and the conversion log. It holds no sorting logic; ConvertFile does the work.
#pragma once

#include "TDialogs.h"

#include <QString>
#include <QWidget>

#include <string_view>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TPanel;
class TStaticText;

// The one window of the program. Every component has its name as objectName. Failures inside a handler are
// shown in the error box and go no further.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Makes the window; its dialogs go through dialogs, its defaults live by programFolder.
    TForm1(TDialogs& dialogs, const QString& programFolder, QWidget* parent = nullptr);

    // Full path of the chosen input file; empty until one is chosen.
    QString InFileName;
    // The output folder; empty until the first activation sets it.
    QString OutFolder;
    // The file-open dialog.
    TOpenDialog OpenDialog1;

    // Chooses the input file.
    void InputBtnClick();
    // Sets the defaults; runs on the window's first activation only.
    void FormActivate();
    // Converts the input file into the output folder and appends the log to the list.
    void ConvertBtnClick();
    // Chooses the output folder.
    void OutputBtnClick();
    // Opens the about line's address.
    void StaticText1Click();
    // Shows message in the error box, with its full stop, as every handler does with its failure.
    void ShowErrorBox(std::string_view message);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateLogAndHelp();
    void CreateInputPanel();
    void CreateOutputPanel();
    void CreateStopperGroup();
    void CreateConvertPanel();
    void CreateAboutLine();
    void SetTabOrder();
    void ShowPath(QLabel* label, const QString& path);

    TDialogs& dialogs_;
    QString programFolder_;
    QString title_;
    bool activated_ = false;

    QListWidget* ListBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TStaticText* StaticText1 = nullptr;
    TPanel* Panel1 = nullptr;
    QPushButton* InputBtn = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label3 = nullptr;
    TPanel* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* OutLbl = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* OutputBtn = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* StopEdt = nullptr;
    TPanel* ConvertPnl = nullptr;
};
