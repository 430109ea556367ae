// SPDX-License-Identifier: MIT
#include <QTest>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame_receiver.h"

using dso::receive_log;
using dso::scope_state;

using bytes = std::vector<std::uint8_t>;
// Registers the vector type with Qt's meta-type system so that addColumn and QFETCH can carry it.
// The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(bytes)

namespace {

// Each call gives a fresh record, so no test sees what another left behind. The "nothing" row
// shows part of its content: state 0, positions 0 and a zoom of 1.
scope_state started()
{
    return dso::started_state();
}

// Puts the three marks in front. The lengths are not checked here: the receiver takes six header
// bytes and then four samples by position, so a wrong count would shift the meaning of whatever
// follows.
bytes frame(std::initializer_list<std::uint8_t> header, std::initializer_list<std::uint8_t> samples)
{
    bytes f{0x24, 0x43, 0x02};
    f.insert(f.end(), header);
    f.insert(f.end(), samples);
    return f;
}

// Adds no marks of its own, unlike frame(), so a row can place junk between the marks or join
// several frames into one input.
bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Returns the number of samples stored, not of bytes read. An empty vector may have a null data(),
// which is then passed on with length 0, as in the "nothing" row.
std::size_t feed(scope_state& s, receive_log& log, const bytes& b)
{
    return dso::receive_bytes(s, log, b.data(), b.size());
}

// Compares floats exactly, while QCOMPARE tolerates a small relative error. A field added to the
// record must be added here too, or the stream test will not notice when it differs.
bool same_record(const scope_state& a, const scope_state& b)
{
    return a.sample_buf == b.sample_buf && a.zoom == b.zoom && a.signal_freq == b.signal_freq
        && a.sample_freq == b.sample_freq && a.signal_unit == b.signal_unit
        && a.sample_unit == b.sample_unit && a.port_switch == b.port_switch
        && a.write_pos == b.write_pos && a.rece_state == b.rece_state && a.head_buf == b.head_buf
        && a.frame_pos == b.frame_pos && a.rece_count == b.rece_count && a.trace_end == b.trace_end;
}

} // namespace

class tst_frame_receiver : public QObject {
    Q_OBJECT

private slots:
    // Qt Test ties the two slots together by the _data suffix: this one fills the table, then
    // sequences() runs once per row.
    void sequences_data();
    void sequences();
    void first_frame_step_by_step();
    void sweep_wraps_after_800_samples();
    void count_stops_at_its_largest_value();
    void record_out_of_range_starts_over();
    void whole_stream_equals_byte_by_byte();
};

void tst_frame_receiver::sequences_data()
{
    // The order of the columns is the order of the << values in every row, and the types must
    // match, hence 5.f and not 5 for a float column.
    QTest::addColumn<bytes>("input");
    QTest::addColumn<bool>("clear_first");   // the log is cleared (" ") before the bytes
    QTest::addColumn<float>("signal_freq");
    QTest::addColumn<QString>("signal_unit");
    QTest::addColumn<float>("sample_freq");
    QTest::addColumn<QString>("sample_unit");
    QTest::addColumn<int>("rece_state");
    QTest::addColumn<int>("frame_pos");
    QTest::addColumn<int>("write_pos");      // trace_end and rece_count follow it here
    QTest::addColumn<int>("stored");         // what receive_bytes returned
    QTest::addColumn<QList<float>>("buf_head");  // sample_buf slots 0..4
    QTest::addColumn<QString>("log");

    // The record starts with 7.5 "MHz" / 9.5 "KHz" so that kept values and units show.
    const QList<float> none{0, 0, 0, 0, 0};

    // A byte that is not the awaited mark is skipped without going back: 0x55 and the second 0x24
    // change nothing. A value is first byte * 100 + second byte, so 12, 34 gives 1234 and 0, 50
    // gives 50.
    QTest::newRow("marks with junk between")
        << cat({{0x24, 0x55, 0x43, 0x24, 0x02}, {12, 34, 20, 0, 50, 26}, {1, 2, 3, 4}}) << false
        << 1234.f << "KHz" << 50.f << "Hz" << 0 << 0 << 4 << 4 << QList<float>{1, 2, 3, 4, 0}
        << "1 2 3 4 ";
    QTest::newRow("junk before the first mark, marks out of order")
        << cat({{0x43, 0x02, 0x00, 0xFF, 0x24, 0x02, 0x43, 0x43, 0x24, 0x02}, {0, 5, 0, 0, 6, 26}, {9, 8, 7, 6}})
        << false << 5.f << "Hz" << 6.f << "Hz" << 0 << 0 << 4 << 4 << QList<float>{9, 8, 7, 6, 0}
        << "9 8 7 6 ";
    // Once the marks are found, bytes count by position only. 0x24 is 36 and 0x43 is 67, so the
    // values are 36 * 100 + 36 = 3636 and 36 * 100 + 67 = 3667, and no new frame begins inside
    // this one.
    QTest::newRow("0x24 inside header and samples is data")
        << frame({0x24, 0x24, 30, 0x24, 0x43, 20}, {0x24, 0x43, 0x02, 0x24}) << false
        << 3636.f << "MHz" << 3667.f << "KHz" << 0 << 0 << 4 << 4 << QList<float>{36, 67, 2, 36, 0}
        << "36 67 2 36 ";
    // Neither byte is limited to 99: 255 * 100 + 255 = 25755.
    QTest::newRow("largest values, Hz and MHz")
        << frame({255, 255, 0, 255, 255, 30}, {0, 0, 0, 0}) << false
        << 25755.f << "Hz" << 25755.f << "MHz" << 0 << 0 << 4 << 4 << none << "0 0 0 0 ";
    // The two unit fields have different codes for Hz: 0 for the signal and 26 for the sample
    // rate. Here each code sits in the other field, where it is unknown, so the units stay while
    // the values still change to 1 and 2.
    QTest::newRow("unknown unit codes keep the units")
        << frame({0, 1, 26, 0, 2, 0}, {1, 1, 1, 1}) << false
        << 1.f << "MHz" << 2.f << "KHz" << 0 << 0 << 4 << 4 << QList<float>{1, 1, 1, 1, 0}
        << "1 1 1 1 ";
    QTest::newRow("unknown codes after a known one")
        << cat({frame({1, 0, 0, 2, 0, 26}, {1, 2, 3, 4}), frame({3, 0, 99, 4, 0, 1}, {5, 6, 7, 8})})
        << false << 300.f << "Hz" << 400.f << "Hz" << 0 << 0 << 8 << 8
        << QList<float>{1, 2, 3, 4, 5} << "1 2 3 4 5 6 7 8 ";
    // The header is held back until it is complete: state 3 with position 5 means that one byte is
    // still due, and the old values remain visible.
    QTest::newRow("five header bytes change nothing yet")
        << bytes{0x24, 0x43, 0x02, 1, 2, 0, 3, 4} << false
        << 7.5f << "MHz" << 9.5f << "KHz" << 3 << 5 << 0 << 0 << none << "";
    QTest::newRow("sixth header byte changes values and units together")
        << bytes{0x24, 0x43, 0x02, 1, 2, 0, 3, 4, 20} << false
        << 102.f << "Hz" << 304.f << "KHz" << 4 << 0 << 0 << 0 << none << "";
    QTest::newRow("after clear")
        << frame({0, 0, 0, 0, 0, 26}, {0, 7, 128, 255}) << true
        << 0.f << "Hz" << 0.f << "Hz" << 0 << 0 << 4 << 4 << QList<float>{0, 7, 128, 255, 0}
        << " 0 7 128 255 ";
    // No end of input is assumed. State 4 with position 2 keeps the place in the frame, so the
    // next call can deliver the two samples still due.
    QTest::newRow("frame cut short waits for more samples")
        << bytes{0x24, 0x43, 0x02, 0, 0, 0, 0, 0, 26, 10, 0x24} << false
        << 0.f << "Hz" << 0.f << "Hz" << 4 << 2 << 2 << 2 << QList<float>{10, 36, 0, 0, 0}
        << "10 36 ";
    QTest::newRow("second mark not yet found")
        << bytes{0x55, 0x24, 0x02, 0x24, 0x24} << false
        << 7.5f << "MHz" << 9.5f << "KHz" << 1 << 0 << 0 << 0 << none << "";
    QTest::newRow("third mark not yet found")
        << bytes{0x24, 0x43, 0x24, 0x43, 0x00} << false
        << 7.5f << "MHz" << 9.5f << "KHz" << 2 << 0 << 0 << 0 << none << "";
    QTest::newRow("nothing") << bytes{} << false
        << 7.5f << "MHz" << 9.5f << "KHz" << 0 << 0 << 0 << 0 << none << "";
}

void tst_frame_receiver::sequences()
{
    QFETCH(bytes, input);
    QFETCH(bool, clear_first);

    scope_state s = started();
    s.signal_freq = 7.5f;
    s.signal_unit = "MHz";
    s.sample_freq = 9.5f;
    s.sample_unit = "KHz";
    receive_log log;
    if (clear_first)
        log.clear();

    const std::size_t stored = feed(s, log, input);

    // QTEST compares with the named column of the current row and needs the same type on both
    // sides, hence the int and QString conversions.
    QTEST(s.signal_freq, "signal_freq");
    QTEST(QString::fromStdString(s.signal_unit), "signal_unit");
    QTEST(s.sample_freq, "sample_freq");
    QTEST(QString::fromStdString(s.sample_unit), "sample_unit");
    QTEST(int(s.rece_state), "rece_state");
    QTEST(int(s.frame_pos), "frame_pos");
    QTEST(s.write_pos, "write_pos");
    // The write_pos column can serve all three counters because the rows start from a fresh record
    // and store at most 8 samples, far from the wrap at 800.
    QTEST(int(s.trace_end), "write_pos");
    QTEST(s.rece_count, "write_pos");
    QTEST(int(stored), "stored");
    QFETCH(QList<float>, buf_head);
    for (int i = 0; i < buf_head.size(); ++i)
        QCOMPARE(s.sample_buf[static_cast<std::size_t>(i)], buf_head[i]);
    QTEST(QString::fromStdString(log.text()), "log");
    // The sweep uses slots 0 to 799, so slot 800 has to stay untouched.
    QCOMPARE(s.sample_buf[800], 0.0f);
    QCOMPARE(s.zoom, std::int16_t(1));
}

// During the first frame after start-up, one byte at a time: only sample bytes say "redraw",
// and trace_end follows each one.
void tst_frame_receiver::first_frame_step_by_step()
{
    const bytes input = frame({0, 50, 0, 1, 0, 20}, {1, 2, 3, 4});
    // Each list has one entry per input byte: 3 marks, 6 header bytes, 4 samples. Index 8 is the
    // sixth header byte, where the state becomes 4, the position returns to 0 and the frequency
    // jumps to 50.
    const std::vector<int> redraw{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<int> trace_end{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    const std::vector<int> state{1, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 0};
    const std::vector<int> pos{0, 0, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 0};
    const std::vector<float> freq{0, 0, 0, 0, 0, 0, 0, 0, 50, 50, 50, 50, 50};

    scope_state s = started();
    receive_log log;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const bool r = dso::receive_byte(s, log, input[i]);
        QCOMPARE(int(r), redraw[i]);
        QCOMPARE(int(s.trace_end), trace_end[i]);
        QCOMPARE(int(s.rece_state), state[i]);
        QCOMPARE(int(s.frame_pos), pos[i]);
        QCOMPARE(s.signal_freq, freq[i]);
    }
    QCOMPARE(s.sample_unit, std::string("KHz"));
    QCOMPARE(log.text(), std::string("1 2 3 4 "));
    QCOMPARE(log.text().size(), std::size_t(8));
}

void tst_frame_receiver::sweep_wraps_after_800_samples()
{
    scope_state s = started();
    receive_log log;
    std::string expected_log;
    bytes stream;
    for (int f = 0; f < 200; ++f) {
        // Each frame repeats its own number, 1 to 200, which fits a byte and lets a slot be traced
        // to its frame: slot 798 belongs to frame 798 / 4 + 1 = 200.
        const auto v = static_cast<std::uint8_t>(f + 1);
        const bytes one = frame({0, 1, 0, 0, 1, 26}, {v, v, v, v});
        stream.insert(stream.end(), one.begin(), one.end());
        for (int k = 0; k < 4; ++k)
            expected_log += std::to_string(f + 1) + ' ';
    }
    // All but the last sample: 799 samples, nothing wrapped yet.
    QCOMPARE(feed(s, log, bytes(stream.begin(), stream.end() - 1)), std::size_t(799));
    QCOMPARE(s.write_pos, 799);
    QCOMPARE(int(s.trace_end), 799);
    QCOMPARE(s.rece_count, 799);
    QCOMPARE(s.sample_buf[0], 1.0f);
    QCOMPARE(s.sample_buf[798], 200.0f);
    QCOMPARE(s.sample_buf[799], 0.0f);

    // The 800th goes into slot 799, then the sweep starts over with an empty buffer.
    QVERIFY(dso::receive_byte(s, log, stream.back()));
    QCOMPARE(s.write_pos, 0);
    QCOMPARE(int(s.trace_end), 0);
    // The total and the log run on across the wrap; only the write position, trace_end and the
    // buffer start over.
    QCOMPARE(s.rece_count, 800);
    QCOMPARE(int(s.rece_state), 0);
    for (float v : s.sample_buf)
        QCOMPARE(v, 0.0f);
    QCOMPARE(log.text(), expected_log);

    // The next frame starts the new sweep at slot 0.
    feed(s, log, frame({0, 1, 0, 0, 1, 26}, {5, 6, 7, 8}));
    QCOMPARE(s.sample_buf[0], 5.0f);
    QCOMPARE(s.sample_buf[3], 8.0f);
    QCOMPARE(s.write_pos, 4);
    QCOMPARE(s.rece_count, 804);
}

void tst_frame_receiver::count_stops_at_its_largest_value()
{
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    scope_state s = started();
    // The second sample reaches the limit and the last two leave it there. Adding on would
    // overflow a signed integer, which is undefined behaviour.
    s.rece_count = top - 2;
    receive_log log;
    QCOMPARE(feed(s, log, frame({0, 0, 0, 0, 0, 26}, {1, 2, 3, 4})), std::size_t(4));
    QCOMPARE(s.rece_count, top);
    // Everything else goes on as usual.
    QCOMPARE(s.write_pos, 4);
    QCOMPARE(s.sample_buf[3], 4.0f);
    QCOMPARE(log.text(), std::string("1 2 3 4 "));
}

// Only the receiver writes its fields, but if anything else ever leaves them out of range the
// receiver must neither index outside its buffers nor stay stuck.
void tst_frame_receiver::record_out_of_range_starts_over()
{
    scope_state s = started();
    s.rece_state = 9;
    s.frame_pos = 77;
    s.write_pos = 5000;
    receive_log log;
    QCOMPARE(feed(s, log, frame({0, 0, 0, 0, 0, 26}, {1, 2, 3, 4})), std::size_t(4));
    QCOMPARE(s.write_pos, 4);
    QCOMPARE(s.sample_buf[0], 1.0f);

    scope_state h = started();
    h.rece_state = 3;
    // State 3 is valid, so only the position restarts at 0. Counting on from -4 would leave the
    // header unfinished after these six bytes.
    h.frame_pos = -4;
    feed(h, log, bytes{1, 2, 0, 3, 4, 20});
    QCOMPARE(int(h.rece_state), 4);
    QCOMPARE(h.signal_freq, 102.0f);

    scope_state k = started();
    k.rece_state = 4;
    // Same for the samples: position 12 restarts at 0, so four bytes complete the frame and lead
    // back to state 0.
    k.frame_pos = 12;
    feed(k, log, bytes{9, 9, 9, 9});
    QCOMPARE(int(k.rece_state), 0);
    QCOMPARE(k.write_pos, 4);
}

void tst_frame_receiver::whole_stream_equals_byte_by_byte()
{
    // A fixed seed repeats the same generator sequence on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(20240611);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    bytes stream;
    while (stream.size() < 300000) {
        switch (rng() % 6) {
        case 0:  // junk, often full of marks
            for (auto n = rng() % 40; n > 0; --n) {
                const std::uint8_t marks[] = {0x24, 0x43, 0x02, byte()};
                stream.push_back(marks[rng() % 4]);
            }
            break;
        case 1: {  // a frame cut short
            const bytes f = frame({byte(), byte(), byte(), byte(), byte(), byte()}, {byte(), byte(), byte(), byte()});
            // A full frame has 3 + 6 + 4 = 13 bytes and the remainder is 0 to 12, so at least the
            // last byte is missing. The receiver then fills the gap with bytes of whatever
            // follows.
            stream.insert(stream.end(), f.begin(), f.begin() + static_cast<long>(rng() % 13));
            break;
        }
        default: {  // valid frames with known and unknown unit codes
            const std::uint8_t units[] = {0, 20, 26, 30, byte()};
            const bytes f = frame({byte(), byte(), units[rng() % 5], byte(), byte(), units[rng() % 5]},
                                  {byte(), byte(), byte(), byte()});
            stream.insert(stream.end(), f.begin(), f.end());
        }
        }
    }

    // Three receivers start alike and get the same stream in different portions. They can agree
    // only if everything needed between calls is kept in the record.
    scope_state one = started(), whole = started(), chunks = started();
    receive_log log_one, log_whole, log_chunks;
    std::size_t stored_one = 0;
    for (std::uint8_t b : stream)
        stored_one += dso::receive_byte(one, log_one, b) ? 1 : 0;
    const std::size_t stored_whole = feed(whole, log_whole, stream);
    std::size_t stored_chunks = 0;
    for (std::size_t i = 0; i < stream.size();) {
        // The length may be 0, which tests an empty call and leaves i where it was; the next draw
        // goes on. Other lengths can split a frame at any byte.
        const std::size_t n = std::min<std::size_t>(rng() % 9000, stream.size() - i);
        stored_chunks += dso::receive_bytes(chunks, log_chunks, stream.data() + i, n);
        i += n;
    }

    // Guards against an empty success: without many stored samples the comparisons below would
    // prove little.
    QVERIFY(stored_one > 50000);
    QCOMPARE(stored_whole, stored_one);
    QCOMPARE(stored_chunks, stored_one);
    // Holds because the stream is far too short for the count to reach its upper limit.
    QCOMPARE(std::size_t(one.rece_count), stored_one);
    QVERIFY(same_record(whole, one));
    QVERIFY(same_record(chunks, one));
    QVERIFY(log_whole.text() == log_one.text());
    QVERIFY(log_chunks.text() == log_one.text());
}

// Supplies a main() that creates no application object. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(tst_frame_receiver)
#include "tst_frame_receiver.moc"
