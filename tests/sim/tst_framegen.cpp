// SPDX-License-Identifier: MIT
// The frame generator and the fault injector that the simulator, the demo and the line tests
// are built on: if these lie, every test above them proves nothing.

#include "fault_injector.h"
#include "frame_generator.h"

#include <QTest>

#include <algorithm>
#include <set>

using namespace dso::sim;

// Tests the generator and the injector against values worked out by hand and against relations
// between their outputs. Parameters go into a frame_generator, which carries on from where it
// stopped at each frames() call and keeps the samples it sent. Its bytes then go through
// inject_faults() or a fault_injector, whose report must account for every byte gained or lost.
// Random parts rest on fixed seeds, so runs repeat exactly. The declaration here lets QVariant,
// and with it the data tables, hold a waveform.
Q_DECLARE_METATYPE(dso::sim::waveform)

class tst_framegen : public QObject {
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void shapes_data();
    void shapes();
    void noise_is_seeded();
    void split_frequency_data();
    void split_frequency();
    void unit_names_data();
    void unit_names();
    void faults_data();
    void faults();
    void faults_are_seeded();
    void faults_in_pieces_equal_faults_at_once();
};

void tst_framegen::frames_data()
{
    QTest::addColumn<waveform>("wave");
    QTest::addColumn<uint>("signal_freq");
    QTest::addColumn<int>("signal_unit");
    QTest::addColumn<uint>("sample_freq");
    QTest::addColumn<int>("sample_unit");
    QTest::addColumn<QByteArray>("header");

    // Two bytes for each frequency, then its unit: 50 is 00 32 with unit 0, 5 is 00 05 with unit
    // 20 (hex 14).
    QTest::newRow("demo sine 50 Hz at 5 KHz")
        << waveform::sine << 50u << int(unit_code::signal_hz) << 5u << int(unit_code::khz)
        << QByteArray::fromHex("003200000514");
    // Frequencies are split by hundreds: 1234 gives 12 and 34, hex 0c 22. The last byte, 1a, is
    // 26, the code for Hz on the sampling side.
    QTest::newRow("square 1234 KHz at 50 Hz")
        << waveform::square << 1234u << int(unit_code::khz) << 50u << int(unit_code::sample_hz)
        << QByteArray::fromHex("0c221400321a");
    QTest::newRow("triangle, largest values, MHz")
        << waveform::triangle << 25755u << int(unit_code::mhz) << 25755u << int(unit_code::mhz)
        << QByteArray::fromHex("ffff1effff1e");
    QTest::newRow("noise, zero frequencies")
        << waveform::noise << 0u << int(unit_code::signal_hz) << 0u << int(unit_code::sample_hz)
        << QByteArray::fromHex("00000000001a");
}

void tst_framegen::frames()
{
    QFETCH(waveform, wave);
    QFETCH(uint, signal_freq);
    QFETCH(int, signal_unit);
    QFETCH(uint, sample_freq);
    QFETCH(int, sample_unit);
    QFETCH(QByteArray, header);

    frame_params p;
    p.wave = wave;
    // 37 shares no factor with the four samples of a frame, so cycles begin at shifting places
    // within the frames.
    p.period = 37;
    p.signal_freq = signal_freq;
    p.signal_unit = static_cast<std::uint8_t>(signal_unit);
    p.sample_freq = sample_freq;
    p.sample_unit = static_cast<std::uint8_t>(sample_unit);
    frame_generator gen(p);

    const std::size_t n = 100;
    const std::vector<std::uint8_t> bytes = gen.frames(n);
    QCOMPARE(bytes.size(), n * frame_size);
    QCOMPARE(gen.frames_made(), n);
    QCOMPARE(gen.samples_sent().size(), n * samples_per_frame);

    // Never asked for frames: sample_at(k) must give the same value from the index alone, noise
    // included.
    frame_generator again(p);
    for (std::size_t f = 0; f < n; ++f) {
        const std::uint8_t* fr = bytes.data() + f * frame_size;
        QVERIFY(is_valid_frame(fr, frame_size));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(fr), 3), QByteArray("\x24\x43\x02"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(fr + 3), 6), header);
        for (std::size_t i = 0; i < samples_per_frame; ++i) {
            const std::size_t k = f * samples_per_frame + i;
            QCOMPARE(fr[9 + i], gen.samples_sent()[k]);
            QCOMPARE(fr[9 + i], again.sample_at(k));
        }
    }
}

void tst_framegen::shapes_data()
{
    QTest::addColumn<waveform>("wave");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::addColumn<int>("distinct_max"); // at most this many different values in a cycle
    QTest::addColumn<int>("first");

    QTest::newRow("sine") << waveform::sine << 100.0 << 128.0 << 28 << 228 << 40 << 128;
    // 100 plus and minus 50; the high half comes first, so the first sample is 150.
    QTest::newRow("square") << waveform::square << 50.0 << 100.0 << 50 << 150 << 2 << 150;
    QTest::newRow("triangle") << waveform::triangle << 120.0 << 128.0 << 8 << 248 << 40 << 128;
    // Without the clamp this would run from -72 to 328.
    QTest::newRow("clamped sine") << waveform::sine << 200.0 << 128.0 << 0 << 255 << 40 << 128;
}

void tst_framegen::shapes()
{
    QFETCH(waveform, wave);
    QFETCH(double, amplitude);
    QFETCH(double, offset);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QFETCH(int, distinct_max);
    QFETCH(int, first);

    frame_params p;
    p.wave = wave;
    // The quarter points of a 40-sample cycle fall on whole samples, 10 and 30, so the sine meets
    // its peaks exactly; a period of 37 would miss them.
    p.period = 40;
    p.amplitude = amplitude;
    p.offset = offset;
    frame_generator gen(p);
    gen.frames(100); // 10 cycles
    const auto& s = gen.samples_sent();
    QCOMPARE(int(*std::min_element(s.begin(), s.end())), lowest);
    QCOMPARE(int(*std::max_element(s.begin(), s.end())), highest);
    QVERIFY(int(std::set<std::uint8_t>(s.begin(), s.end()).size()) <= distinct_max);
    for (std::size_t k = 0; k + p.period < s.size(); ++k)
        QCOMPARE(s[k + p.period], s[k]); // periodic
    QCOMPARE(int(s[0]), first);
}

void tst_framegen::noise_is_seeded()
{
    frame_params p;
    p.wave = waveform::noise;
    p.seed = 7;
    frame_generator a(p), b(p);
    // Meant for c alone: the test counts on a and b having taken their own seed when they were
    // made.
    p.seed = 8;
    frame_generator c(p);
    QCOMPARE(a.frames(50), b.frames(50));
    QVERIFY(a.frames(50) != c.frames(50));
    // a has sent 400 samples by now, in two calls of 50 frames; more than 100 different values
    // rules out a stuck source.
    QVERIFY(std::set<std::uint8_t>(a.samples_sent().begin(), a.samples_sent().end()).size() > 100);
}

void tst_framegen::split_frequency_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::newRow("0") << 0u << 0 << 0;
    QTest::newRow("99") << 99u << 0 << 99;
    QTest::newRow("1234") << 1234u << 12 << 34;
    QTest::newRow("25599") << 25599u << 255 << 99;
    // 256 hundreds do not fit in a byte, so the high byte stays at 255 and the low one takes the
    // rest: 255 * 100 + 100.
    QTest::newRow("25600 needs a low byte above 99") << 25600u << 255 << 100;
    QTest::newRow("25755 largest") << 25755u << 255 << 255;
    QTest::newRow("30000 clamped") << 30000u << 255 << 255;
}

void tst_framegen::split_frequency()
{
    QFETCH(uint, value);
    QFETCH(int, high);
    QFETCH(int, low);
    // Qualified because the test method of the same name hides the function.
    const auto hl = dso::sim::split_frequency(value);
    QCOMPARE(int(hl[0]), high);
    QCOMPARE(int(hl[1]), low);
}

void tst_framegen::unit_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("signal"); // -1: not a unit
    QTest::addColumn<int>("sample");
    QTest::newRow("Hz") << "Hz" << 0 << 26;
    QTest::newRow("KHz") << "KHz" << 20 << 20;
    QTest::newRow("mhz any case") << "mhz" << 30 << 30;
    QTest::newRow("GHz") << "GHz" << -1 << -1;
}

void tst_framegen::unit_names()
{
    QFETCH(QString, name);
    QFETCH(int, signal);
    QFETCH(int, sample);
    const std::string n = name.toStdString();
    // -1 and not 0 stands for no value, since 0 is itself a code: Hz on the signal side.
    QCOMPARE(signal_unit_code(n) ? int(*signal_unit_code(n)) : -1, signal);
    QCOMPARE(sample_unit_code(n) ? int(*sample_unit_code(n)) : -1, sample);
}

namespace {

// Is `small` a subsequence of `big`, in order?
bool is_subsequence(const std::vector<std::uint8_t>& small, const std::vector<std::uint8_t>& big)
{
    // Taking the earliest match for each byte leaves the most of big for the rest, so one pass
    // decides. {2, 4} in {1, 2, 3, 4} ends with i at 2, which is true; an empty small is always
    // found.
    std::size_t i = 0;
    for (std::size_t j = 0; j < big.size() && i < small.size(); ++j)
        if (big[j] == small[i])
            ++i;
    return i == small.size();
}

} // namespace

void tst_framegen::faults_data()
{
    QTest::addColumn<double>("garbage");
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("dup");
    QTest::addColumn<double>("cut");

    QTest::newRow("clean") << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("garbage always") << 1.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("drop always") << 0.0 << 1.0 << 0.0 << 0.0;
    QTest::newRow("dup always") << 0.0 << 0.0 << 1.0 << 0.0;
    QTest::newRow("cut always") << 0.0 << 0.0 << 0.0 << 1.0;
    QTest::newRow("some of each") << 0.1 << 0.05 << 0.05 << 0.1;
}

void tst_framegen::faults()
{
    QFETCH(double, garbage);
    QFETCH(double, drop);
    QFETCH(double, dup);
    QFETCH(double, cut);

    frame_generator gen;
    const std::size_t n = 400;
    const std::vector<std::uint8_t> clean = gen.frames(n);
    // Filled by position, and the four rates are all doubles: a swapped pair would still compile.
    const fault_options opts{garbage, drop, dup, cut, 42};
    fault_report r;
    const std::vector<std::uint8_t> out = inject_faults(clean, opts, &r);

    QCOMPARE(r.frames, std::uint64_t{n});
    // Every byte is accounted for.
    QCOMPARE(out.size(), clean.size() + r.garbage_bytes + r.duplicated - r.dropped - r.cut_bytes);
    // A rate of 0 never happens, 1 always does (drops and dups count the bytes that survive cuts).
    const std::uint64_t kept = clean.size() - r.cut_bytes;
    // Compares two truth values, so the count must be zero at rate 0 and also above zero in the
    // mixed row; the fixed seed keeps that from varying.
    QCOMPARE(r.garbage_runs == 0, garbage == 0.0);
    QCOMPARE(r.garbage_runs == n, garbage == 1.0);
    QVERIFY(r.garbage_bytes >= r.garbage_runs && r.garbage_bytes <= 8 * r.garbage_runs);
    QCOMPARE(r.cuts == 0, cut == 0.0);
    QCOMPARE(r.cuts == n, cut == 1.0);
    // At least one byte of a cut frame stays: 12 of its 13 is the most a cut takes.
    QVERIFY(r.cut_bytes >= r.cuts && r.cut_bytes <= 12 * r.cuts);
    QCOMPARE(r.dropped == 0, drop == 0.0);
    QCOMPARE(r.dropped == kept, drop == 1.0);
    // A dropped byte is not there to be duplicated, so a drop rate of 1 also means no duplicates.
    QCOMPARE(r.duplicated == 0, dup == 0.0 || drop == 1.0);
    QCOMPARE(r.duplicated == kept, dup == 1.0);

    if (garbage == 0.0 && drop == 0.0 && dup == 0.0 && cut == 0.0)
        QCOMPARE(out, clean);
    if (garbage == 0.0 && dup == 0.0)
        QVERIFY(is_subsequence(out, clean)); // only losses
    if (drop == 0.0 && cut == 0.0)
        QVERIFY(is_subsequence(clean, out)); // only additions
    if (dup == 1.0 && garbage == 0.0 && drop == 0.0 && cut == 0.0) {
        for (std::size_t i = 0; i < clean.size(); ++i) {
            // The copy follows its byte directly: clean[3] must stand at out[6] and out[7].
            QCOMPARE(out[2 * i], clean[i]);
            QCOMPARE(out[2 * i + 1], clean[i]);
        }
    }
    if (cut == 1.0 && garbage == 0.0 && drop == 0.0 && dup == 0.0) {
        // Each frame is cut to a proper prefix: the output is a run of shortened frames, each
        // starting with the marks.
        std::size_t frames_seen = 0;
        // A frame cut to one or two bytes has no full marks left, so the count may stay below n.
        for (std::size_t i = 0; i + 2 < out.size(); ++i)
            if (out[i] == 0x24 && out[i + 1] == 0x43 && out[i + 2] == 0x02)
                ++frames_seen;
        QVERIFY(frames_seen <= n);
        QVERIFY(out.size() < clean.size());
    }
}

void tst_framegen::faults_are_seeded()
{
    frame_generator gen;
    const std::vector<std::uint8_t> clean = gen.frames(300);
    const fault_options a{0.1, 0.05, 0.05, 0.1, 5};
    fault_options b = a;
    b.seed = 6;
    // Two calls with the same options must agree, so no random state may carry over between them.
    QCOMPARE(inject_faults(clean, a), inject_faults(clean, a));
    QVERIFY(inject_faults(clean, a) != inject_faults(clean, b));
}

void tst_framegen::faults_in_pieces_equal_faults_at_once()
{
    // The simulator feeds an endless stream through one injector, eight frames at a time.
    frame_generator gen;
    // 203 is 25 * 8 + 3, so the last piece is a short one: 3 frames, 39 bytes.
    const std::vector<std::uint8_t> clean = gen.frames(203);
    const fault_options opts{0.2, 0.05, 0.05, 0.2, 11};
    fault_injector inj(opts);
    std::vector<std::uint8_t> pieces;
    for (std::size_t at = 0; at < clean.size(); at += 8 * frame_size) {
        const std::size_t len = std::min(8 * frame_size, clean.size() - at);
        // apply() adds to the end of pieces, and inj carries its random state from call to call; a
        // new injector for each piece would start again from seed 11. Every piece ends on a frame
        // boundary.
        inj.apply(std::span(clean).subspan(at, len), pieces);
    }
    QCOMPARE(pieces, inject_faults(clean, opts));
}

QTEST_GUILESS_MAIN(tst_framegen)
#include "tst_framegen.moc"
