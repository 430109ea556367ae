// SPDX-License-Identifier: MIT
#pragma once

// Shared by the waveform file tests: real files in a temporary folder, a driver for modal
// widgets, and a main() that keeps the tests out of the user's home and can run the whole suite
// under a locale whose decimal point is a comma. The files themselves are in wave_cases.h.

#include "comma_locale.h"
#include "wave_cases.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <cstdio>
#include <deque>
#include <functional>

namespace files_test {

using wave_cases::busy_state;
using wave_cases::header;
using wave_cases::many_values;
using wave_cases::read_all;
using wave_cases::state_diff;
using wave_cases::worked_example;
using wave_cases::write_all;


// Every name in a folder, hidden ones included: what a save left behind.
inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Answers modal widgets as they come up, each with the next handler in line; a modal nobody
// asked for is rejected and counted, so a wrong turn fails the test instead of hanging it.
class modal_driver : public QObject {
public:
    using handler = std::function<void(QWidget*)>;

    modal_driver() { schedule(); }
    void expect(handler h) { handlers_.push_back(std::move(h)); }
    std::size_t pending() const { return handlers_.size(); }
    int unexpected() const { return unexpected_; }

private:
    // A fresh single-shot every time: a running timer slot does not fire again inside the
    // nested event loop that a handler's own modal opens, a new timer does.
    void schedule() { QTimer::singleShot(5, this, [this] { poll(); }); }

    void poll()
    {
        schedule();
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == last_)
            return;
        last_ = w;
        if (handlers_.empty()) {
            ++unexpected_;
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
            return;
        }
        handler h = std::move(handlers_.front());
        handlers_.pop_front();
        h(w);
    }

    std::deque<handler> handlers_;
    QPointer<QWidget> last_;
    int unexpected_ = 0;
};

} // namespace files_test

// QApplication sets the C locale from the environment; the comma locale goes on after it. The
// real file dialog keeps a history in its settings: HOME is a temporary folder, so that never
// reaches the user's own.
#define FILES_TEST_MAIN(test_class)                                                                  \
    int main(int argc, char** argv)                                                                  \
    {                                                                                                \
        QTemporaryDir home;                                                                          \
        if (!home.isValid())                                                                         \
            return 1;                                                                                \
        qputenv("HOME", QFile::encodeName(home.path()));                                             \
        qunsetenv("XDG_CONFIG_HOME");                                                                \
        QApplication app(argc, argv);                                                                \
        if (!comma_locale::enter_if_asked())                                                         \
            return 77;                                                                               \
        test_class t;                                                                                \
        return QTest::qExec(&t, argc, argv);                                                         \
    }
