// SPDX-License-Identifier: MIT
#include "file_messages.h"

#include "utf8.h"

#include <algorithm>
#include <cerrno>

namespace dso {

namespace {

// Builds the Chinese messages shown for failed loads and saves, and converts file names between
// raw bytes and QString. Both message builders narrow a fault down in stages: first whether there
// is one to report, then what stands at the path (special_file), then path trouble common to both
// (path_fault), then their own switch, which falls back on system_error. A load with no system
// fault goes to wave_fault_text instead. The names rest on for_each_char: name_text and name_bytes
// are a reversible pair for opening files, while shown_name goes one way, for reading.
QString shown(const std::string& path)
{
    return shown_name(path);
}

// Each character of `bytes`, or each byte that starts none, in order.
template <typename F>
void for_each_char(std::string_view bytes, F&& f)
{
    // Unsigned, so that a byte such as 0xB2 is passed on as 0xB2 and not as a negative char.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const utf8_char c = decode_utf8(p, end);
        // A byte that starts no character is handed over raw with valid false, so the callbacks
        // must test the flag before they treat c as a code point.
        f(c.valid ? c.cp : char32_t{*p}, c.valid);
        p += c.len;
    }
}

// Added to a stray byte 0x80 to 0xFF, this gives U+DC80 to U+DCFF. These are low surrogates, which
// valid UTF-8 cannot encode, so an escaped byte never looks like a real character of the name.
constexpr char16_t escaped_byte = 0xDC00;

// A system error in the window's language; the system's own words for the rarer ones.
QString system_error(int e)
{
    switch (e) {
    case ENOSPC:
        return QStringLiteral("磁盘已满");
    case EDQUOT:
        return QStringLiteral("磁盘配额已用完");
    case EFBIG:
        return QStringLiteral("文件超过了系统允许的最大长度（ulimit -f）");
    case EIO:
        return QStringLiteral("输入输出错误，磁盘或连接可能有问题");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ESTALE:
        return QStringLiteral("网络文件已失效");
    default:
        return QStringLiteral("系统错误 %1：%2").arg(e).arg(qt_error_string(e));
    }
}

// What stands at a path that is no regular file; empty for other faults.
QString special_file(file_fault f)
{
    switch (f) {
    case file_fault::folder:
        return QStringLiteral("文件夹");
    case file_fault::fifo:
        return QStringLiteral("命名管道（FIFO）");
    case file_fault::char_device:
        return QStringLiteral("字符设备");
    case file_fault::block_device:
        return QStringLiteral("块设备");
    case file_fault::socket:
        return QStringLiteral("套接字");
    case file_fault::not_regular:
        return QStringLiteral("特殊文件");
    default:
        return {};
    }
}

// The part of a message common to loads and saves, or empty where they differ.
QString path_fault(const file_error& e)
{
    switch (e.fault) {
    case file_fault::not_a_folder:
        return QStringLiteral("“%1” 不是文件夹。").arg(shown(e.path));
    case file_fault::symlink_loop:
        return QStringLiteral("符号链接形成了循环（或一层套一层太多），找不到真正的文件。");
    case file_fault::name_too_long:
        return QStringLiteral("文件名太长。");
    default:
        return {};
    }
}

QString wave_fault_text(const QString& file, const wave_error& e)
{
    static const char16_t* const header_names[] = {u"信号频率", u"信号频率的单位", u"采样频率", u"采样频率的单位"};
    const QString format = QStringLiteral("文件 “%1” 的格式不对：").arg(file);
    const QString item = QString::fromStdString(e.item);
    switch (e.fault) {
    case wave_fault::none:
        return {};
    case wave_fault::empty_file:
        return QStringLiteral("文件 “%1” 是空的，不是波形文件。").arg(file);
    case wave_fault::missing_header: {
        const auto n = static_cast<int>(std::clamp<long long>(e.line, 1, 4));
        // The args are applied to this literal before it is joined to format, so a "%1" inside the
        // file name is not taken for a placeholder.
        return format + QStringLiteral("文件提前结束，缺少第 %1 行（%2）。")
                            .arg(n)
                            .arg(QString::fromUtf16(header_names[n - 1]));
    }
    case wave_fault::not_number:
        return format + QStringLiteral("第 %1 行 “%2” 不是数字。").arg(e.line).arg(item);
    case wave_fault::out_of_range:
        return format + QStringLiteral("第 %1 行的数 “%2” 超出了单精度浮点数的范围。").arg(e.line).arg(item);
    case wave_fault::open_quote:
        return format + QStringLiteral("第 %1 行的引号没有配对。").arg(e.line);
    case wave_fault::unit_too_long:
        return format + QStringLiteral("第 %1 行的单位太长（超过 %2 字节），不像是波形文件。")
                            .arg(e.line)
                            .arg(max_unit_bytes);
    case wave_fault::no_terminator:
        return QStringLiteral("文件 “%1” 缺少结束标记 800。").arg(file);
    case wave_fault::cr_cr_lf:
        return format + QStringLiteral("行尾是 CR CR LF（每行多了一个回车），文件的换行可能被转换了两次。"
                                       "把行尾改回 CR LF 后就能打开。");
    }
    // The switch has no default, so a compiler can warn when a new kind is left out; a value
    // outside the listed ones yields no text.
    return {};
}

} // namespace

QString name_text(std::string_view bytes)
{
    QString out;
    // Enough for any name: no UTF-8 character takes more UTF-16 units than it has bytes.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for_each_char(bytes, [&](char32_t c, bool valid) {
        if (!valid)
            out.append(QChar(static_cast<char16_t>(escaped_byte + c)));
        else
            out.append(QString::fromUcs4(&c, 1));
    });
    return out;
}

std::string name_bytes(const QString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // Undoes the escape: U+DCB2 becomes the byte 0xB2 again. A low surrogate in this range
        // that belongs to a pair does not arrive here, because the pair branch below steps over
        // it.
        if (u >= escaped_byte + 0x80 && u <= escaped_byte + 0xFF) {
            out.push_back(static_cast<char>(u - escaped_byte));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            append_utf8(out, QChar::surrogateToUcs4(u, text.at(i + 1).unicode()));
            // Skips the second half of the pair. Without this, U+10080 (D800 DC80) would be
            // followed by a stray byte 0x80.
            ++i;
        } else if (!QChar::isSurrogate(u)) {
            // A lone surrogate outside the escape range matches no branch and is left out.
            append_utf8(out, u);
        }
    }
    return out;
}

QString shown_name(std::string_view bytes)
{
    QString out;
    for_each_char(bytes, [&](char32_t c, bool valid) {
        // A line feed becomes \x0A: the hex digits are padded to two and put in capitals, while
        // the "x" stays small. A backslash already in the name is not escaped, so the result
        // cannot be turned back into bytes.
        if (!valid || c < 0x20 || c == 0x7F)
            out += QStringLiteral("\\x") + QString::number(static_cast<uint>(c), 16).rightJustified(2, u'0').toUpper();
        else
            out.append(QString::fromUcs4(&c, 1));
    });
    return out;
}

QString load_error_text(const QString& file, const file_error& io, const wave_error& wave)
{
    // The system fault goes first; wave is looked at only when the file itself could be read.
    if (!io)
        return wave_fault_text(file, wave);
    const QString cannot = QStringLiteral("无法打开文件 “%1”：").arg(file);
    if (const QString what = special_file(io.fault); !what.isEmpty()) {
        if (io.fault == file_fault::folder)
            return cannot + QStringLiteral("这是一个文件夹，不是文件。");
        return cannot + QStringLiteral("这是一个%1，不是普通文件，不能作为波形文件打开。").arg(what);
    }
    if (const QString p = path_fault(io); !p.isEmpty())
        return cannot + p;
    switch (io.fault) {
    case file_fault::not_found:
        return cannot + QStringLiteral("文件不存在。");
    case file_fault::dangling_link:
        return cannot + QStringLiteral("这是一个符号链接，它指向的 “%1” 不存在。").arg(shown(io.path));
    case file_fault::no_permission:
        return cannot + QStringLiteral("没有读取权限。");
    case file_fault::changed:
        return cannot + QStringLiteral("打开的那一刻它被换成了别的东西，请再试一次。");
    default:
        // Both texts go in with one arg call, so a "%2" in the file name is not replaced by the
        // error text.
        return QStringLiteral("读取文件 “%1” 时出错：%2。").arg(file, system_error(io.sys_errno));
    }
}

QString save_error_text(const QString& file, const file_error& e)
{
    // An empty result means there is nothing to tell: the save succeeded or the user called it
    // off.
    if (e.fault == file_fault::cancelled || !e)
        return {};
    QString why;
    if (e.fault == file_fault::folder)
        why = QStringLiteral("已有同名的文件夹。");
    else if (const QString what = special_file(e.fault); !what.isEmpty())
        why = QStringLiteral("这里是一个%1，不是普通文件，不能用波形文件替换它。").arg(what);
    else if (const QString p = path_fault(e); !p.isEmpty())
        why = p;
    else
        switch (e.fault) {
        case file_fault::folder_missing:
            why = QStringLiteral("文件夹 “%1” 不存在。").arg(shown(e.path));
            break;
        case file_fault::no_permission:
            why = QStringLiteral("没有写入权限。");
            break;
        case file_fault::read_only:
            why = QStringLiteral("文件是只读的。");
            break;
        case file_fault::read_only_fs:
            why = QStringLiteral("文件所在的磁盘是只读的。");
            break;
        default:
            why = QStringLiteral("写入失败：%1。").arg(system_error(e.sys_errno));
            break;
        }
    QString text = QStringLiteral("无法保存文件 “%1”：%2").arg(file, why);
    // Added only when the saver reports that the earlier file is still there.
    if (e.old_file_kept)
        text += QStringLiteral("原文件保持不变。");
    return text;
}

QString long_recording_text(std::uint64_t values)
{
    return QStringLiteral("文件含 %1 个采样值，已显示最后 800 个。").arg(static_cast<qulonglong>(values));
}

} // namespace dso
