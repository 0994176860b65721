// A stand-in for a view of the form and its dialogs: every call recorded, dialogs answered from queues.
#pragma once

#include "TFormLayout.h"
#include "TFormView.h"
#include "datesort/Progress.h"

#include "datesort/Convert.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A view that keeps the components' texts in a map, starting from their captions in the layout table.
class TFakeView : public TFormView {
public:
    TFakeView() {
        for (const TComponent& component : FormComponents())
            Texts[std::string(component.Name)] = std::string(component.Caption);
    }

    std::map<std::string, std::string, std::less<>> Texts; // what each component shows
    std::vector<std::string> ListLines;                    // the items of ListBox1
    std::vector<bool> BusyAtEachLine;                      // whether the window showed busy as each line came
    std::vector<std::string> Focused;                      // every component given the focus
    std::vector<bool> BusyCalls;                           // every ShowBusy argument, in order
    bool Busy = false;
    std::vector<int> Progress;          // every ShowProgress argument, in order
    std::map<EComponent, bool> Enabled; // the last SetEnabled of each component given one
    int RefuseLineAt = -1;        // the list refuses the line with this index (from 0); -1 takes all
    std::function<void()> OnLine; // runs as the list takes each line, as another program might act meanwhile

    void SetText(EComponent component, const std::string& text) override {
        Texts.at(std::string(ComponentName(component))) = text;
    }
    std::string Text(EComponent component) const override { return Texts.at(std::string(ComponentName(component))); }
    void AppendListLine(std::string_view line) override {
        if (static_cast<int>(ListLines.size()) == RefuseLineAt)
            throw std::runtime_error("Unable to insert a line");
        ListLines.emplace_back(line);
        BusyAtEachLine.push_back(Busy);
        if (OnLine)
            OnLine();
    }
    void FocusComponent(EComponent component) override { Focused.emplace_back(ComponentName(component)); }
    void ShowBusy(bool busy) override {
        Busy = busy;
        BusyCalls.push_back(busy);
    }
    void ShowProgress(const datesort::TConvertProgress& progress) override {
        Progress.push_back(datesort::ProgressPermille(progress));
    }
    void SetEnabled(EComponent component, bool enabled) override { Enabled[component] = enabled; }
    void Post(std::function<void()> task) override {
        const std::lock_guard lock(lock_);
        posted_.push_back(std::move(task));
        arrived_.notify_one();
    }

    // Runs the posted tasks on this thread, as the window's event loop would, until done() holds: asked
    // before each task and, while none is waiting, every few milliseconds (the converting thread may reach
    // what done() waits for without posting anything).
    void RunPostedUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(lock_);
                if (!arrived_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !posted_.empty(); }))
                    continue;
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

// Parks the converting thread at a step until released, and tells the window's thread when it got there.
class TStepLatch {
public:
    explicit TStepLatch(datesort::TConvertStep at) : at_(at) {}

    void operator()(datesort::TConvertStep step) {
        if (step != at_)
            return;
        std::unique_lock lock(lock_);
        reached_ = true;
        thread_ = std::this_thread::get_id();
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    bool Reached() {
        const std::lock_guard lock(lock_);
        return reached_;
    }
    std::thread::id Thread() {
        const std::lock_guard lock(lock_);
        return thread_;
    }
    void Release() {
        const std::lock_guard lock(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    datesort::TConvertStep at_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
    std::thread::id thread_;
};

// Dialogs answered from queues; an empty queue answers as a cancel.
class TFakeDialogs : public TFormDialogs {
public:
    struct TBrowseCall {
        std::string Title;
        std::string StartFolder;
        bool MayCreateNewFolder;
    };
    struct TErrorBox {
        std::string Caption;
        std::string Text;
    };

    std::deque<std::string> NextFiles;   // answers of the file-open dialog; empty text cancels
    std::deque<std::string> NextFolders; // answers of the folder picker; empty text cancels

    std::vector<std::string> OpenStarts; // the start path of every file-open dialog shown
    std::vector<TBrowseCall> BrowseCalls;
    std::vector<TErrorBox> Errors;
    std::vector<std::string> OpenedUrls;
    std::function<void()> WhileOpen; // runs inside every dialog, as a shown dialog would take the focus

    std::string OpenFile(const std::string& startPath) override {
        OpenStarts.push_back(startPath);
        Open();
        return Next(NextFiles);
    }
    std::string BrowseFolder(const std::string& title, const std::string& startFolder,
                             bool mayCreateNewFolder) override {
        BrowseCalls.push_back({title, startFolder, mayCreateNewFolder});
        Open();
        return Next(NextFolders);
    }
    void ShowError(const std::string& caption, const std::string& text) override {
        Errors.push_back({caption, text});
        Open();
    }
    void OpenUrl(const std::string& url) override { OpenedUrls.push_back(url); }

private:
    void Open() {
        if (WhileOpen)
            WhileOpen();
    }
    static std::string Next(std::deque<std::string>& answers) {
        if (answers.empty())
            return {};
        std::string answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};
