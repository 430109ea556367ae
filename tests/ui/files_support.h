// SPDX-License-Identifier: MIT
#pragma once

// Shared by the waveform file tests: a busy scope state to load into, a field-by-field
// comparison, the table of broken files, a driver for modal widgets, and a main() that can run
// the whole suite under a locale whose decimal point is a comma.

#include "scope_state.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

namespace files_test {

// A state in the middle of a run: every field away from its start value, every slot distinct.
inline dso::scope_state busy_state()
{
    dso::scope_state s{};
    for (int i = 0; i < dso::sample_slots; ++i)
        s.sample_buf[static_cast<std::size_t>(i)] = 1000.0f + static_cast<float>(i);
    s.zoom = 3;
    s.signal_freq = 12.0f;
    s.sample_freq = 34.0f;
    s.signal_unit = "MHz";
    s.sample_unit = "MHz";
    s.port_switch = -1;
    s.write_pos = 123;
    s.rece_state = 4;
    s.head_buf = {1, 2, 3, 4, 5, 6, 0};
    s.frame_pos = 2;
    s.rece_count = 4567;
    s.trace_end = 122;
    return s;
}

// A file's bytes, or "<unreadable>".
inline QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

inline bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Every name in a folder, hidden ones included: what a save left behind.
inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The first field in which the two differ, or the empty text.
inline QString state_diff(const dso::scope_state& a, const dso::scope_state& b)
{
    for (std::size_t i = 0; i < a.sample_buf.size(); ++i)
        if (a.sample_buf[i] != b.sample_buf[i])
            return QStringLiteral("sample_buf[%1]: %2 vs %3").arg(i).arg(a.sample_buf[i]).arg(b.sample_buf[i]);
#define FILES_TEST_FIELD(f)                                                                                 \
    if (!(a.f == b.f))                                                                                       \
        return QStringLiteral(#f);
    FILES_TEST_FIELD(zoom)
    FILES_TEST_FIELD(signal_freq)
    FILES_TEST_FIELD(sample_freq)
    FILES_TEST_FIELD(signal_unit)
    FILES_TEST_FIELD(sample_unit)
    FILES_TEST_FIELD(port_switch)
    FILES_TEST_FIELD(write_pos)
    FILES_TEST_FIELD(rece_state)
    FILES_TEST_FIELD(head_buf)
    FILES_TEST_FIELD(frame_pos)
    FILES_TEST_FIELD(rece_count)
    FILES_TEST_FIELD(trace_end)
#undef FILES_TEST_FIELD
    return {};
}

inline QByteArray header(const char* line5)
{
    return QByteArray(" 50 \r\nHz\r\n 5 \r\nKHz\r\n") + line5;
}

inline QByteArray many_values(int n, const char* tail)
{
    QByteArray log;
    for (int i = 0; i < n; ++i)
        log += QByteArray::number(i % 256) + ' ';
    return header("") + log + "\r\n" + tail;
}

// Broken files and the message each must give; %1 stands for the file's name.
inline void add_broken_files()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");  // 0: no one line is to blame
    QTest::addColumn<QString>("message");
    const QString format = QStringLiteral("文件 “%1” 的格式不对：");
    QTest::newRow("line 1 not a number") << QByteArray("abc\r\nHz\r\n 5 \r\nKHz\r\n1 \r\n800\r\n") << 1
                                         << format + QStringLiteral("第 1 行 “abc” 不是数字。");
    QTest::newRow("line 3 not a number") << QByteArray(" 50 \r\nHz\r\n5x \r\nKHz\r\n1 \r\n800\r\n") << 3
                                         << format + QStringLiteral("第 3 行 “5x” 不是数字。");
    QTest::newRow("line 5 not a number") << header("1 2 x3 \r\n800\r\n") << 5
                                         << format + QStringLiteral("第 5 行 “x3” 不是数字。");
    QTest::newRow("a later line of the log") << header("1 2\r\n3 zz 4\r\n800\r\n") << 6
                                             << format + QStringLiteral("第 6 行 “zz” 不是数字。");
    QTest::newRow("infinity is no decimal") << header("inf \r\n800\r\n") << 5
                                            << format + QStringLiteral("第 5 行 “inf” 不是数字。");
    QTest::newRow("hex is no decimal") << header("0x10 \r\n800\r\n") << 5
                                       << format + QStringLiteral("第 5 行 “0x10” 不是数字。");
    QTest::newRow("exponent without digits") << header("1e \r\n800\r\n") << 5
                                             << format + QStringLiteral("第 5 行 “1e” 不是数字。");
    QTest::newRow("stray character in a number") << header("1;5 \r\n800\r\n") << 5
                                                 << format + QStringLiteral("第 5 行 “1;5” 不是数字。");
    QTest::newRow("801 values") << many_values(801, "800\r\n") << 0
                                << QStringLiteral("文件 “%1” 的采样数据超过 800 个。");
    QTest::newRow("801 values, no terminator") << many_values(900, "") << 0
                                               << QStringLiteral("文件 “%1” 的采样数据超过 800 个。");
    QTest::newRow("no terminator") << header("128 130 127 125 \r\n") << 0
                                   << QStringLiteral("文件 “%1” 缺少结束标记 800。");
    QTest::newRow("terminator only as text") << header("1 2 \r\n\"800\"\r\n") << 6
                                             << format + QStringLiteral("第 6 行 “\"800\"” 不是数字。");
    QTest::newRow("ends after the units") << header("") << 0 << QStringLiteral("文件 “%1” 缺少结束标记 800。");
    QTest::newRow("empty file") << QByteArray() << 0 << QStringLiteral("文件 “%1” 是空的，不是波形文件。");
    QTest::newRow("only blanks") << QByteArray("   ") << 1
                                 << format + QStringLiteral("文件提前结束，缺少第 1 行（信号频率）。");
    QTest::newRow("ends after line 1") << QByteArray(" 50 \r\n") << 2
                                       << format + QStringLiteral("文件提前结束，缺少第 2 行（信号频率的单位）。");
    QTest::newRow("ends after line 3") << QByteArray(" 50 \r\nHz\r\n 5 \r\n") << 4
                                       << format + QStringLiteral("文件提前结束，缺少第 4 行（采样频率的单位）。");
    QTest::newRow("binary junk") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x03\x20", 20) << 1
                                 << format + QStringLiteral("第 1 行 “?PNG” 不是数字。");
    QTest::newRow("control bytes in an item") << QByteArray("1\x01\x02\xff\r\n", 6) << 1
                                              << format + QStringLiteral("第 1 行 “1???” 不是数字。");
    QTest::newRow("long item shortened") << QByteArray("abcdefghijklmnopqrstuvwxyz\r\nHz\r\n") << 1
                                         << format + QStringLiteral("第 1 行 “abcdefghijklmnopqrst…” 不是数字。");
    QTest::newRow("line 1 out of range") << QByteArray("1e39\r\nHz\r\n 5 \r\nKHz\r\n1 \r\n800\r\n") << 1
                                         << format + QStringLiteral("第 1 行的数 “1e39” 超出了单精度浮点数的范围。");
    QTest::newRow("line 3 out of range") << QByteArray(" 50 \r\nHz\r\n-3.5e38\r\nKHz\r\n800\r\n") << 3
                                         << format + QStringLiteral("第 3 行的数 “-3.5e38” 超出了单精度浮点数的范围。");
    QTest::newRow("line 5 beyond double") << header("1 1e400 \r\n800\r\n") << 5
                                          << format + QStringLiteral("第 5 行的数 “1e400” 超出了单精度浮点数的范围。");
    QTest::newRow("unit quote never closed") << QByteArray(" 50 \r\n\"Hz\r\n 5 \r\nKHz\r\n800\r\n") << 2
                                             << format + QStringLiteral("第 2 行的引号没有配对。");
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

// With DSO_COMMA_LOCALE set, the suite runs under a locale that writes "0,5"; when the machine
// has none, the program reports a skip (exit code 77).
inline bool use_comma_locale()
{
    const char* candidates[] = {std::getenv("LC_ALL"), "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8",
                                "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"};
    for (const char* c : candidates) {
        if (!c || !std::setlocale(LC_ALL, c))
            continue;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        if (QByteArray(probe) == "0,5")
            return true;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    return false;
}

} // namespace files_test

// QApplication sets the C locale from the environment; the comma locale goes on after it.
#define FILES_TEST_MAIN(test_class)                                                                  \
    int main(int argc, char** argv)                                                                  \
    {                                                                                                \
        QApplication app(argc, argv);                                                                \
        if (qEnvironmentVariableIsSet("DSO_COMMA_LOCALE")) {                                         \
            if (!files_test::use_comma_locale()) {                                                   \
                std::puts("SKIP: no locale with a decimal comma is installed");                     \
                return 77;                                                                           \
            }                                                                                        \
            std::printf("running under LC_NUMERIC %s\n", std::setlocale(LC_NUMERIC, nullptr));       \
        }                                                                                            \
        test_class t;                                                                                \
        return QTest::qExec(&t, argc, argv);                                                         \
    }
