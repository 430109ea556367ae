// SPDX-License-Identifier: MIT
#pragma once

// Waveform files shared by the codec tests (tests/core) and the file tests (tests/ui): a busy
// scope state to load into, a field-by-field comparison, file builders, and the broken files
// with the fault, the line and the message each must give.

#include "scope_state.h"
#include "wave_file.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace wave_cases {

// A file's bytes, or "<unreadable>".
inline QByteArray read_all(const QString& path)
{
    QFile f(path);
    // The marker text makes a file that can't be opened fail a comparison visibly, where an empty
    // result would look like an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Replaces whatever the file held. True needs all three steps: the open, a write that takes every
// byte, and the flush, because QFile buffers and a full disk may show only when the buffer goes
// out. Empty `bytes` give an empty file and true, since 0 bytes written equals size 0.
inline bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// A state in the middle of a run: every field away from its start value, every slot distinct.
inline dso::scope_state busy_state()
{
    dso::scope_state s{};
    // Slot i holds 1000 + i, so slot 5 is 1005. These lie above the 0 to 255 a single byte can
    // give, so a slot that a load left alone or moved can be told by its value.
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
    // One below write_pos: 122 against 123.
    s.trace_end = 122;
    return s;
}

// The first field in which the two differ, or the empty text.
inline QString state_diff(const dso::scope_state& a, const dso::scope_state& b)
{
    // Slots are compared exactly, without a tolerance, and come before the other fields, so a
    // wrong sample is what gets reported when both differ. A NaN counts as a difference even
    // against another NaN.
    for (std::size_t i = 0; i < a.sample_buf.size(); ++i)
        if (a.sample_buf[i] != b.sample_buf[i])
            return QStringLiteral("sample_buf[%1]: %2 vs %3").arg(i).arg(a.sample_buf[i]).arg(b.sample_buf[i]);
// Returns from state_diff() at the first mismatch, with the member's own name as the text through
// #f. It needs only operator== of the member's type, so head_buf is compared whole like the plain
// numbers.
#define WAVE_CASES_FIELD(f)                                                                                 \
    if (!(a.f == b.f))                                                                                       \
        return QStringLiteral(#f);
    // A member missing from this list is never compared. One added to scope_state needs a line
    // here and a value in busy_state(), or a load that disturbs it goes unnoticed.
    WAVE_CASES_FIELD(zoom)
    WAVE_CASES_FIELD(signal_freq)
    WAVE_CASES_FIELD(sample_freq)
    WAVE_CASES_FIELD(signal_unit)
    WAVE_CASES_FIELD(sample_unit)
    WAVE_CASES_FIELD(port_switch)
    WAVE_CASES_FIELD(write_pos)
    WAVE_CASES_FIELD(rece_state)
    WAVE_CASES_FIELD(head_buf)
    WAVE_CASES_FIELD(frame_pos)
    WAVE_CASES_FIELD(rece_count)
    WAVE_CASES_FIELD(trace_end)
#undef WAVE_CASES_FIELD
    return {};
}

// Byte for byte: " 50 ", "Hz", " 5 ", "KHz", the log, "800", each line ended by CR LF.
inline const QByteArray worked_example = QByteArray::fromHex("203530200D0A"
                                                             "487A0D0A"
                                                             "2035200D0A"
                                                             "4B487A0D0A"
                                                             "31323820313330203132372031323520"
                                                             "0D0A"
                                                             "3830300D0A");

inline QByteArray header(const char* line5)
{
    return QByteArray(" 50 \r\nHz\r\n 5 \r\nKHz\r\n") + line5;
}

// Value i is i % 256, as the instrument's bytes would be.
inline QByteArray many_values(int n, const char* tail)
{
    QByteArray log;
    for (int i = 0; i < n; ++i)
        log += QByteArray::number(i % 256) + ' ';
    return header("") + log + "\r\n" + tail;
}

// One row of the table: the bytes to read, then the fault, line and message expected for them. The
// rows are filled by position, so the order of these members matters.
struct broken_file {
    const char* name;
    QByteArray file;
    dso::wave_fault fault;
    long long line;   // 0: no one line is to blame
    QString message;  // %1 stands for the file's name
};

inline QList<broken_file> broken_files()
{
    using dso::wave_fault;
    // The %1 stays open for the file's name. In the unit_too_long rows arg() binds to the literal
    // on its right-hand side before the + joins the two, so dso::max_unit_bytes fills that
    // literal's %1 and leaves this one alone.
    const QString format = QStringLiteral("文件 “%1” 的格式不对：");
    const QString no_end = QStringLiteral("文件 “%1” 缺少结束标记 800。");
    const QString cr_cr_lf = format + QStringLiteral("行尾是 CR CR LF（每行多了一个回车），文件的换行可能被转换了两次。"
                                                     "把行尾改回 CR LF 后就能打开。");
    // Works on a copy, so worked_example keeps its CR LF. replace() goes on behind the text it put
    // in, so each of the six line ends gains exactly one CR and the CR LF inside the new text
    // isn't matched again.
    QByteArray crcrlf = worked_example;
    crcrlf.replace("\r\n", "\r\r\n");
    return {
        {"line 1 not a number", "abc\r\nHz\r\n 5 \r\nKHz\r\n1 \r\n800\r\n", wave_fault::not_number, 1,
         format + QStringLiteral("第 1 行 “abc” 不是数字。")},
        {"line 3 not a number", " 50 \r\nHz\r\n5x \r\nKHz\r\n1 \r\n800\r\n", wave_fault::not_number, 3,
         format + QStringLiteral("第 3 行 “5x” 不是数字。")},
        {"line 5 not a number", header("1 2 x3 \r\n800\r\n"), wave_fault::not_number, 5,
         format + QStringLiteral("第 5 行 “x3” 不是数字。")},
        {"a later line of the log", header("1 2\r\n3 zz 4\r\n800\r\n"), wave_fault::not_number, 6,
         format + QStringLiteral("第 6 行 “zz” 不是数字。")},
        {"infinity is no decimal", header("inf \r\n800\r\n"), wave_fault::not_number, 5,
         format + QStringLiteral("第 5 行 “inf” 不是数字。")},
        {"hex is no decimal", header("0x10 \r\n800\r\n"), wave_fault::not_number, 5,
         format + QStringLiteral("第 5 行 “0x10” 不是数字。")},
        {"exponent without digits", header("1e \r\n800\r\n"), wave_fault::not_number, 5,
         format + QStringLiteral("第 5 行 “1e” 不是数字。")},
        {"stray character in a number", header("1;5 \r\n800\r\n"), wave_fault::not_number, 5,
         format + QStringLiteral("第 5 行 “1;5” 不是数字。")},
        {"a bad value after 800 others", many_values(900, "x\r\n800\r\n"), wave_fault::not_number, 6,
         format + QStringLiteral("第 6 行 “x” 不是数字。")},
        {"no terminator", header("128 130 127 125 \r\n"), wave_fault::no_terminator, 0, no_end},
        {"900 values, no terminator", many_values(900, ""), wave_fault::no_terminator, 0, no_end},
        {"terminator only as text", header("1 2 \r\n\"800\"\r\n"), wave_fault::not_number, 6,
         format + QStringLiteral("第 6 行 “\"800\"” 不是数字。")},
        {"ends after the units", header(""), wave_fault::no_terminator, 0, no_end},
        {"empty file", QByteArray(), wave_fault::empty_file, 0, QStringLiteral("文件 “%1” 是空的，不是波形文件。")},
        {"only blanks", "   ", wave_fault::missing_header, 1,
         format + QStringLiteral("文件提前结束，缺少第 1 行（信号频率）。")},
        {"only a byte order mark", "\xEF\xBB\xBF", wave_fault::missing_header, 1,
         format + QStringLiteral("文件提前结束，缺少第 1 行（信号频率）。")},
        {"ends after line 1", " 50 \r\n", wave_fault::missing_header, 2,
         format + QStringLiteral("文件提前结束，缺少第 2 行（信号频率的单位）。")},
        {"ends after line 3", " 50 \r\nHz\r\n 5 \r\n", wave_fault::missing_header, 4,
         format + QStringLiteral("文件提前结束，缺少第 4 行（采样频率的单位）。")},
        {"binary junk", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x03\x20", 20), wave_fault::not_number, 1,
         format + QStringLiteral("第 1 行 “?PNG” 不是数字。")},
        {"zero bytes, as /dev/zero gives", QByteArray(4096, '\0'), wave_fault::not_number, 1,
         format + QStringLiteral("第 1 行 “????????????????????…” 不是数字。")},
        {"control bytes in an item", QByteArray("1\x01\x02\xff\r\n", 6), wave_fault::not_number, 1,
         format + QStringLiteral("第 1 行 “1???” 不是数字。")},
        {"long item shortened", "abcdefghijklmnopqrstuvwxyz\r\nHz\r\n", wave_fault::not_number, 1,
         format + QStringLiteral("第 1 行 “abcdefghijklmnopqrst…” 不是数字。")},
        {"line 1 out of range", "1e39\r\nHz\r\n 5 \r\nKHz\r\n1 \r\n800\r\n", wave_fault::out_of_range, 1,
         format + QStringLiteral("第 1 行的数 “1e39” 超出了单精度浮点数的范围。")},
        {"line 3 out of range", " 50 \r\nHz\r\n-3.5e38\r\nKHz\r\n800\r\n", wave_fault::out_of_range, 3,
         format + QStringLiteral("第 3 行的数 “-3.5e38” 超出了单精度浮点数的范围。")},
        {"line 5 beyond double", header("1 1e400 \r\n800\r\n"), wave_fault::out_of_range, 5,
         format + QStringLiteral("第 5 行的数 “1e400” 超出了单精度浮点数的范围。")},
        {"unit quote never closed", " 50 \r\n\"Hz\r\n 5 \r\nKHz\r\n800\r\n", wave_fault::open_quote, 2,
         format + QStringLiteral("第 2 行的引号没有配对。")},
        {"unit as long as a line of junk", " 50 \r\n" + QByteArray(100000, 'z') + "\r\n 5 \r\nKHz\r\n800\r\n",
         wave_fault::unit_too_long, 2, format + QStringLiteral("第 2 行的单位太长（超过 %1 字节），不像是波形文件。").arg(dso::max_unit_bytes)},
        {"quoted unit too long", " 50 \r\nHz\r\n 5 \r\n\"" + QByteArray(dso::max_unit_bytes + 1, 'k') + "\"\r\n800\r\n",
         wave_fault::unit_too_long, 4, format + QStringLiteral("第 4 行的单位太长（超过 %1 字节），不像是波形文件。").arg(dso::max_unit_bytes)},
        {"CR CR LF line ends", crcrlf, wave_fault::cr_cr_lf, 0, cr_cr_lf},
        {"CR CR LF only in the log", header("1 2\r\r\n3 \r\n800\r\n"), wave_fault::cr_cr_lf, 0, cr_cr_lf},
    };
}

} // namespace wave_cases
