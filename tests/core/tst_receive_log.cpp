// SPDX-License-Identifier: MIT
// The receive log's chunk store: appends, edits (across chunk boundaries too), clear,
// snapshots that later changes never touch (read on another thread), the save's line 5 byte
// for byte, and running out of memory under a small address-space limit in a child process.
#include <QTest>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "address_space.h"
#include "receive_log.h"
#include "scope_state.h"
#include "wave_file.h"

using dso::log_snapshot;
using dso::receive_log;

namespace {

constexpr std::size_t chunk = receive_log::chunk_bytes;

std::uint8_t value_at(std::uint64_t i)
{
    std::uint64_t x = i * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return static_cast<std::uint8_t>(x >> 24);
}

std::string value_texts(std::uint64_t from, std::uint64_t n)
{
    std::string out;
    for (std::uint64_t i = from; i < from + n; ++i)
        out += std::to_string(value_at(i)) + ' ';
    return out;
}

// Appends values [from, from + n) in batches of 1 to 5000, as the recogniser does.
void append(receive_log& log, std::uint64_t from, std::uint64_t n)
{
    std::vector<std::uint8_t> batch;
    std::uint64_t i = from;
    while (i < from + n) {
        const std::uint64_t take = std::min<std::uint64_t>(from + n - i, 1 + (i * 7919) % 5000);
        if (take == 1) {
            log.append_value(value_at(i));
        } else {
            batch.clear();
            for (std::uint64_t k = 0; k < take; ++k)
                batch.push_back(value_at(i + k));
            log.append_values(batch.data(), batch.size());
        }
        i += take;
    }
}

template <class Log>
std::vector<std::string_view> pieces_of(const Log& log)
{
    std::vector<std::string_view> out;
    log.for_each_piece([&](std::string_view p) {
        out.push_back(p);
        return true;
    });
    return out;
}

// A log of n values whose text passes the first chunk boundary.
std::uint64_t values_past_one_chunk()
{
    return chunk / 3;  // values take 2 to 4 bytes, 3.6 on average
}

} // namespace

class tst_receive_log : public QObject {
    Q_OBJECT

private slots:
    void appends_fill_chunks_that_never_move();
    void pieces_cover_any_range();
    void edits_data();
    void edits();
    void edit_at_the_end_then_appends();
    void clear_leaves_one_blank_and_lets_go();
    void snapshot_keeps_its_moment();
    void snapshot_read_on_another_thread();
    void save_writes_the_log_byte_for_byte();
    void out_of_memory_keeps_what_was_received();
};

void tst_receive_log::appends_fill_chunks_that_never_move()
{
    receive_log log;
    QCOMPARE(log.size(), std::size_t(0));
    QVERIFY(pieces_of(log).empty());

    const std::uint64_t n = 3 * chunk / 3 + 12345;  // about three and a half chunks of text
    append(log, 0, n / 2);
    const std::vector<std::string_view> early = pieces_of(log);
    append(log, n / 2, n - n / 2);
    const std::string want = value_texts(0, n);
    QCOMPARE(log.size(), want.size());
    QVERIFY(log.text() == want);

    const std::vector<std::string_view> all = pieces_of(log);
    QVERIFY(all.size() >= 4);
    for (std::size_t i = 0; i < all.size(); ++i) {
        QVERIFY(all[i].size() <= chunk);
        if (i + 1 < all.size())
            QVERIFY2(all[i].size() > chunk - 4, "a full chunk wastes at most 3 bytes");
        QCOMPARE(all[i].back(), ' ');  // a value's text is never cut between chunks
    }
    // The text written before stayed where it was: every earlier piece is still there, at
    // the same address, with the same bytes.
    for (std::size_t i = 0; i + 1 < early.size(); ++i) {
        QCOMPARE(static_cast<const void*>(all[i].data()), static_cast<const void*>(early[i].data()));
        QCOMPARE(all[i].size(), early[i].size());
    }
    QCOMPARE(static_cast<const void*>(all[early.size() - 1].data()),
             static_cast<const void*>(early.back().data()));
    QVERIFY(log.memory_bytes() < want.size() + 2 * chunk);
    QVERIFY(!log.out_of_memory());
    QCOMPARE(log.values_dropped(), std::uint64_t(0));
}

void tst_receive_log::pieces_cover_any_range()
{
    receive_log log;
    append(log, 0, values_past_one_chunk() * 2);
    const std::string t = log.text();
    // Stopping early: f returning false ends the walk.
    int calls = 0;
    log.for_each_piece([&](std::string_view) { return ++calls < 1; });
    QCOMPARE(calls, 1);
    for (std::size_t pos : {std::size_t(0), std::size_t(1), chunk - 3, chunk - 1, chunk, chunk + 1, t.size() - 5}) {
        for (std::size_t len : {std::size_t(0), std::size_t(1), std::size_t(7), chunk, t.size()}) {
            const std::string want = t.substr(pos, len);
            QCOMPARE(log.copy(pos, len), want);
            std::string got;
            log.for_each_piece(pos, len, [&](std::string_view p) {
                got += p;
                return true;
            });
            QCOMPARE(got, want);
        }
    }
    QCOMPARE(log.copy(t.size(), 3), std::string());
    QCOMPARE(log.copy(t.size() + 10, 3), std::string());
}

void tst_receive_log::edits_data()
{
    QTest::addColumn<QString>("from");  // where pos counts from: start, boundary (of the first chunk), end
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<qint64>("len");
    QTest::addColumn<QByteArray>("with");

    const QByteArray big(static_cast<int>(chunk + chunk / 2), 'z');
    const qint64 all = 0x7ffffffff;
    QTest::newRow("type in the first chunk") << "start" << qint64(10) << qint64(0) << QByteArray("x");
    QTest::newRow("delete at the start") << "start" << qint64(0) << qint64(3) << QByteArray();
    QTest::newRow("across the boundary") << "boundary" << qint64(-3) << qint64(7) << QByteArray("ab");
    QTest::newRow("just before the boundary") << "boundary" << qint64(-1) << qint64(1) << QByteArray("\r\n");
    QTest::newRow("right at the boundary") << "boundary" << qint64(0) << qint64(2) << QByteArray("数据");
    QTest::newRow("a whole chunk and more") << "start" << qint64(5) << qint64(chunk + 100) << QByteArray("q");
    QTest::newRow("paste larger than a chunk") << "boundary" << qint64(-10) << qint64(20) << big;
    QTest::newRow("type at the very end") << "end" << qint64(0) << qint64(0) << QByteArray("k");
    QTest::newRow("past the end is the end") << "end" << qint64(9) << qint64(4) << QByteArray("e");
    QTest::newRow("delete to the end") << "boundary" << qint64(-5) << all << QByteArray();
    QTest::newRow("everything goes") << "start" << qint64(0) << all << QByteArray();
}

// Every edit leaves exactly what the same edit does to a plain string, also across chunk
// boundaries; a snapshot from before keeps the old text; the log goes on taking values.
void tst_receive_log::edits()
{
    QFETCH(QString, from);
    QFETCH(qint64, pos);
    QFETCH(qint64, len);
    QFETCH(QByteArray, with);

    receive_log log;
    const std::uint64_t n = values_past_one_chunk() * 2;
    append(log, 0, n);
    const std::string before_text = log.text();
    std::string model = before_text;
    const std::size_t boundary = pieces_of(log).front().size();
    const std::size_t base = from == "boundary" ? boundary : from == "end" ? model.size() : 0;
    const std::size_t asked = base + static_cast<std::size_t>(pos);
    const std::size_t at = std::min(asked, model.size());
    const std::size_t cut = std::min(static_cast<std::size_t>(len), model.size() - at);
    const std::vector<std::string_view> before = pieces_of(log);
    const log_snapshot snap = log.snapshot();

    QVERIFY(log.replace(asked, static_cast<std::size_t>(len),
                        std::string_view(with.constData(), static_cast<std::size_t>(with.size()))));
    model.replace(at, cut, with.constData(), static_cast<std::size_t>(with.size()));
    QCOMPARE(log.size(), model.size());
    QVERIFY(log.text() == model);
    QVERIFY(snap.text() == before_text);

    // Chunks wholly before the edit were not copied.
    std::size_t start = 0;
    const std::vector<std::string_view> after = pieces_of(log);
    for (std::size_t i = 0; i < before.size() && start + before[i].size() <= at; start += before[i].size(), ++i)
        QCOMPARE(static_cast<const void*>(after[i].data()), static_cast<const void*>(before[i].data()));

    append(log, n, 5000);
    model += value_texts(n, 5000);
    QVERIFY(log.text() == model);
    QVERIFY(!log.out_of_memory());
}

void tst_receive_log::edit_at_the_end_then_appends()
{
    // Typing at the end while a save holds a snapshot: the snapshot keeps its bytes although
    // the new ones go into the same chunk.
    receive_log log;
    append(log, 0, 10);
    const std::string first = log.text();
    const log_snapshot snap = log.snapshot();
    QVERIFY(log.replace(log.size(), 0, "note"));
    append(log, 10, 3);
    QVERIFY(log.replace(2, 1, ""));  // an edit in the chunk the snapshot shares
    const std::string now = log.text();
    QCOMPARE(now, first.substr(0, 2) + first.substr(3) + "note" + value_texts(10, 3));
    QCOMPARE(snap.text(), first);
}

void tst_receive_log::clear_leaves_one_blank_and_lets_go()
{
    receive_log log;
    const std::uint64_t r0 = log.resets();
    append(log, 0, values_past_one_chunk() * 10);  // long enough to be let go on a thread
    QVERIFY(log.memory_bytes() >= 10 * chunk);
    log.clear();
    QCOMPARE(log.text(), std::string(" "));
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log.resets(), r0 + 1);
    QVERIFY(log.memory_bytes() <= chunk + 1024);
    log.append_value(0);
    log.append_value(7);
    QCOMPARE(log.text(), std::string(" 0 7 "));

    QVERIFY(log.assign("1 2 "));
    QCOMPARE(log.text(), std::string("1 2 "));
    QCOMPARE(log.resets(), r0 + 2);
    QVERIFY(log.assign(""));
    QCOMPARE(log.size(), std::size_t(0));
    log.append_value(255);
    QCOMPARE(log.text(), std::string("255 "));

    // Long texts replaced one after another, each while the last one is still being let go.
    const std::string long_text(9 * chunk + 5, '7');
    QVERIFY(log.assign(long_text));
    QVERIFY(log.assign(long_text + "x"));
    QCOMPARE(log.size(), long_text.size() + 1);
    log.clear();
    log.clear();
    QCOMPARE(log.resets(), r0 + 7);
    QCOMPARE(log.text(), std::string(" "));
}

void tst_receive_log::snapshot_keeps_its_moment()
{
    receive_log log;
    append(log, 0, values_past_one_chunk() + 77);
    const std::string then = log.text();
    const log_snapshot snap = log.snapshot();
    QCOMPARE(snap.size(), then.size());

    append(log, 1'000'000, 1000);
    QVERIFY(log.replace(chunk - 2, 4, "edit"));
    QVERIFY(log.replace(0, 1, ""));
    QCOMPARE(snap.text(), then);
    log.clear();
    QCOMPARE(snap.text(), then);
    QCOMPARE(snap.copy(chunk - 5, 10), then.substr(chunk - 5, 10));

    // It shares the chunks: a snapshot of a long log costs no copy of its text.
    const std::vector<std::string_view> ps = pieces_of(snap);
    QVERIFY(ps.size() >= 2);
    const log_snapshot again = snap;
    QCOMPARE(static_cast<const void*>(pieces_of(again).front().data()), static_cast<const void*>(ps.front().data()));
    const log_snapshot empty;
    QCOMPARE(empty.size(), std::size_t(0));
    QCOMPARE(empty.text(), std::string());
}

// A save streams a snapshot on its own thread while the window goes on appending, editing
// and clearing.
void tst_receive_log::snapshot_read_on_another_thread()
{
    receive_log log;
    append(log, 0, values_past_one_chunk() / 2);
    for (int round = 0; round < 4; ++round) {
        const log_snapshot snap = log.snapshot();
        const std::string want = log.text();
        std::atomic<bool> same{false};
        std::thread reader([&] {
            std::string got;
            got.reserve(want.size());
            for (int pass = 0; pass < 3; ++pass) {
                got.clear();
                snap.for_each_piece([&](std::string_view p) {
                    got += p;
                    return true;
                });
            }
            same = got == want;
        });
        for (int k = 0; k < 200; ++k) {
            append(log, static_cast<std::uint64_t>(k) * 1000, 1000);
            if (k % 50 == 7)
                QVERIFY(log.replace(log.size() / 2, 3, "xy"));
        }
        if (round == 2)
            log.clear();
        reader.join();
        QVERIFY(same);
    }
}

void tst_receive_log::save_writes_the_log_byte_for_byte()
{
    receive_log log;
    append(log, 0, values_past_one_chunk() * 2 + 5);
    QVERIFY(log.replace(chunk - 1, 3, "备注\r\n"));
    dso::scope_state s = dso::started_state();
    s.signal_freq = 50;
    s.signal_unit = "Hz";
    s.sample_freq = 5;
    s.sample_unit = "KHz";
    const std::string file = dso::wave_file_bytes(s, log);
    const std::string head = " 50 \r\nHz\r\n 5 \r\nKHz\r\n";
    QVERIFY(file == head + log.text() + "\r\n800\r\n");
}

// The child: a receive log under an address-space limit a little above what the process
// holds, fed until it runs out. Returns the first check that failed, 0 when all held.
static int run_out_of_memory()
{
    receive_log log;
    log.assign("start ");
    if (!limit_address_space(24u << 20))
        return 3;

    std::uint8_t batch[4096];
    std::uint64_t sent = 0;
    while (!log.out_of_memory() && sent < (std::uint64_t{1} << 32)) {
        for (auto& v : batch)
            v = value_at(sent++);
        log.append_values(batch, sizeof batch);
    }
    if (!log.out_of_memory())
        return 4;
    for (int k = 0; k < 1000; ++k)
        log.append_value(value_at(sent++));  // taken while out of memory: dropped, no crash
    const std::uint64_t kept = sent - log.values_dropped();
    if (log.values_dropped() < 1000 || kept < 1'000'000)
        return 5;

    // Everything taken before is there, value by value, without allocating to check it.
    std::uint64_t i = 0;
    std::size_t at = 0;
    char want[4];
    std::size_t want_len = 0, want_at = 0;
    bool good = true;
    const char* const start = "start ";
    log.for_each_piece([&](std::string_view p) {
        for (char c : p) {
            if (at < 6) {
                good = c == start[at++];
            } else {
                if (want_at == want_len) {
                    want_len = receive_log::value_text(value_at(i++), want);
                    want_at = 0;
                }
                good = c == want[want_at++];
            }
            if (!good)
                return false;
        }
        return true;
    });
    if (!good || i != kept || want_at != want_len)
        return 6;
    const std::size_t size = log.size();
    // An edit that needs a new chunk is refused and changes nothing.
    if (log.replace(10, 5, std::string_view()) || log.size() != size)
        return 7;
    // A clear gives the memory back and the log takes values again.
    log.clear();
    if (log.out_of_memory() || log.values_dropped() != 0 || log.text() != " ")
        return 8;
    log.append_value(42);
    if (log.text() != " 42 ")
        return 9;
    return 0;
}

void tst_receive_log::out_of_memory_keeps_what_was_received()
{
    if (under_asan)
        QSKIP("AddressSanitizer reserves far more address space than the limit allows");
    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0)
        _exit(run_out_of_memory());
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the child did not end by itself");
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_APPLESS_MAIN(tst_receive_log)
#include "tst_receive_log.moc"
