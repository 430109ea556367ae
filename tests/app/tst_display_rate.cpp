// SPDX-License-Identifier: MIT
// While the instrument streams through a real pseudo-terminal, the window makes at most about
// one picture of the plot and one paint pass (one flush to the screen) per display frame, the
// status panel's 20 ms refresh joining the plot's pass rather than flushing on its own.
#include "main_frm.h"
#include "plot_surface.h"
#include "instrument_line.h"
#include "frame_generator.h"
#include "paced_writer.h"
#include "serial_control.h"
#include "widget_support.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <atomic>
#include <thread>

using dso::main_frm;

namespace {

// Paint passes of one window, seen from the application: Qt paints a window's dirty widgets in
// the dispatch of an update request to it, so every request that is followed by a paint before
// the next request is one pass, and one flush to the screen.
class pass_counter : public QObject {
public:
    explicit pass_counter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~pass_counter() override { qApp->removeEventFilter(this); }

    int passes = 0;
    int label_paints = 0;
    QWidget* label = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest && o == window_) {
            request_open_ = true;
        } else if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->window() != window_)
                return false;
            if (request_open_) {
                ++passes;
                request_open_ = false;
            }
            if (w == label)
                ++label_paints;
        }
        return false;
    }

private:
    QWidget* window_;
    bool request_open_ = false;
};

} // namespace

class tst_display_rate : public QObject {
    Q_OBJECT

private slots:
    void pictures_and_flushes_stay_at_the_display_rate()
    {
        QStringList messages;
        const dso::answering_dialogs answers({.message = [&](const dso::message_request& m) { messages << m.text; }});
        main_frm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QScreen* sc = w.screen();
        const double hz = sc && sc->refreshRate() > 1.0 ? sc->refreshRate() : 60.0;

        instrument_line pty;
        w.comm().set_device(pty.name);
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("open_comm")), Qt::LeftButton);
        QVERIFY(w.comm().is_open());

        // Three seconds at 1.2 MB/s (a 12 Mbaud line), in the writer's small pieces: new
        // samples all the time, and a receive event every few ms.
        constexpr int frames_sent = 276923;
        dso::sim::frame_generator gen;
        const auto bytes = gen.frames(frames_sent);
        auto* count = w.findChild<QLabel*>(QStringLiteral("rece_quantity"));
        pass_counter counter(&w);
        counter.label = count;
        const quint64 renders_before = w.wave_pic().renders();
        std::atomic<bool> stop{false}, done{false};
        std::thread writer([&] {
            dso::sim::paced_writer out(pty.pty.master(), dso::sim::line_bytes_per_second(12000000));
            out.write(bytes, stop);
            done = true;
        });
        QElapsedTimer streaming;
        streaming.start();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
        const double seconds = double(streaming.elapsed()) / 1000.0;
        writer.join();
        QTRY_COMPARE_WITH_TIMEOUT(w.state().rece_count, frames_sent * 4, 10000);
        QTRY_COMPARE(count->text(), QString::number(frames_sent * 4));

        const double renders = double(w.wave_pic().renders() - renders_before);
        const double frames = hz * seconds;
        const QString figures = QStringLiteral("%1 s at %2 Hz: %3 pictures, %4 paint passes, %5 paints of the count")
                                    .arg(seconds).arg(hz).arg(renders).arg(counter.passes).arg(counter.label_paints);
        qInfo().noquote() << figures;
        // Capped near one a frame, though the receiver asks for a redraw with every batch.
        QVERIFY2(renders <= 1.1 * frames + 5, qPrintable(figures));
        QVERIFY2(renders >= 10 * seconds, qPrintable(figures));
        // The count changes with every tick of the status refresh (50 a second) and the plot
        // with every frame; they share passes, so passes stay near the frame rate too.
        QVERIFY2(counter.label_paints >= 10 * seconds, qPrintable(figures));
        QVERIFY2(counter.passes <= 1.1 * frames + 5, qPrintable(figures));
        QVERIFY(messages.isEmpty());
    }
};

QTEST_MAIN(tst_display_rate)
#include "tst_display_rate.moc"
