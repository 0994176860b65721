// The main window on Qt: builds its widgets from the form's layout table and hands their events to the
// form (TForm1), which holds the state and the handlers.
#pragma once

#include "TForm1.h"

#include <QString>
#include <QWidget>

class QProgressBar;
class QScrollArea;
class QTimer;

#include <array>

struct TComponent;

// The window of the program. Every component has its name as objectName.
class TQtForm1 : public QWidget, private TFormView, private TFormDialogs {
    Q_OBJECT
public:
    // Makes the window; its dialogs go through dialogs (the window takes the focus back after each), its
    // defaults live by programFolder.
    TQtForm1(TFormDialogs& dialogs, const QString& programFolder, QWidget* parent = nullptr);
    ~TQtForm1() override;

    // Returns the form the window shows.
    TForm1& Form1() { return form_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Pages dropped on the window go to the form, once the drop is over.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateComponent(const TComponent& component);
    void ApplyColours(QWidget* widget, const TComponent& component);
    void SetTabOrder();
    void DockComponents();
    void CentreOnScreen();
    void RegainFocus();
    QWidget* Widget(EComponent component) const;

    // TFormView
    void SetText(EComponent component, const std::string& text) override;
    std::string Text(EComponent component) const override;
    void AppendListLine(std::string_view line) override;
    void FocusComponent(EComponent component) override;
    void ShowBusy(bool busy) override;
    void ShowProgress(const datesort::TConvertProgress& progress) override;
    void SetEnabled(EComponent component, bool enabled) override;
    void Post(std::function<void()> task) override;

    // TFormDialogs
    std::string OpenFile(const std::string& startPath) override;
    std::string BrowseFolder(const std::string& title, const std::string& startFolder,
                             bool mayCreateNewFolder) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void OpenUrl(const std::string& url) override;

    TFormDialogs& dialogs_;
    TForm1 form_;
    std::array<QWidget*, ComponentCount> widgets_{}; // by component
    // The components stand on client_, which scrolls in the window where the window is smaller than the form.
    QScrollArea* scroll_ = nullptr;
    QWidget* client_ = nullptr;
    QProgressBar* progress_ = nullptr; // over ConvertPnl while a long conversion runs
    QTimer* progressDelay_ = nullptr;  // shows progress_ once a run has lasted ProgressBarDelayMs
    bool busy_ = false;
    QWidget* focusBeforeDisabled_ = nullptr; // the control that had the focus when it was disabled
    QWidget* focusAfterDisabled_ = nullptr;  // where the focus went then
    bool activatedOnce_ = false;
    bool shownOnce_ = false;
};
