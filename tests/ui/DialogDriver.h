// Answers a real modal dialog from inside its own event loop, so a test can drive it without a person.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Presses a dialog's accept button, as the user would (QFileDialog hides accept() from outside).
inline void Accept(QDialog& dialog) {
    dialog.accept();
}

// Waits (up to a few seconds) for a visible top-level dialog of type T and runs answer on it. answer is
// expected to close the dialog; if it does not, the dialog is rejected so that the test goes on.
template <class T> void AnswerNextDialog(std::function<void(T&)> answer) {
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, ticks, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<T*>(widget);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
            if (dialog->isVisible())
                dialog->reject();
            return;
        }
        if (++*ticks > 500) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}
