// SPDX-License-Identifier: MIT
// dso-scope as a Linux user meets the program: the built binary with --help, --version, a
// mistake or a waveform file on its command line, and the icon the desktop shows for it.
//
// The answers that need no window run the binary with no display at all. In a real X server
// (the _x11 run) the binary is started with a file, and what its window shows is compared with
// what this process's own window shows after the menu's open of the same file: the plot for a
// good file, the message box for a bad one.
#include "command_line.h"
#include "dialogs.h"
#include "display_check.h"
#include "end_signals.h"
#include "file_dialog.h"
#include "main_frm.h"
#include "plot_surface.h"
#include "widget_support.h"
#include "x_input.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>
#include <utility>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using dso::command_line;
using action = dso::command_line::action;

namespace {

const QString exe = QStringLiteral(DSO_SCOPE_PATH);

struct run_result {
    int code = -1;
    QString out, err;
};

QProcessEnvironment without_display()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

run_result run(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(exe, args);
    run_result r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Top-level windows of the X server, as xwininfo reports them.
struct x_window {
    WId id = 0;
    QString title;
    QSize size;
};

QList<x_window> x_windows()
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    p.waitForFinished(10000);
    static const QRegularExpression line(QString::fromLatin1(R"re(^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+)re"));
    QList<x_window> list;
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            list.push_back({static_cast<WId>(m.captured(1).toULongLong(nullptr, 16)), m.captured(2),
                            QSize(m.captured(3).toInt(), m.captured(4).toInt())});
    }
    return list;
}

// A window with this title, and this size unless none is given; or 0.
WId find_window(const QString& title, QSize size = {})
{
    for (const x_window& w : x_windows())
        if (w.title == title && (!size.isValid() || w.size == size))
            return w.id;
    return 0;
}

QImage grab(WId id, const QRect& r)
{
    return QGuiApplication::primaryScreen()->grabWindow(id, r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The plot without its outermost pixels, where the cross-hair lines lie until the pointer moves.
QRect plot_inside(dso::main_frm& w)
{
    const QWidget& plot = w.wave_pic();
    return QRect(plot.mapTo(&w, QPoint(0, 0)), plot.size()).adjusted(1, 1, -1, -1);
}

// The program started with arguments, in this X server; ended with SIGTERM as a session would.
class running_program {
public:
    explicit running_program(const QStringList& args, const QString& folder,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        p_.setProcessEnvironment(env);
        p_.setWorkingDirectory(folder);
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(exe, args);
        p_.waitForStarted();
    }
    // With one argument given as bytes, which need not be UTF-8: QProcess would pass its text
    // as UTF-8, so a shell makes the bytes from octal escapes.
    running_program(const QByteArray& arg, const QString& folder)
    {
        QString octal;
        for (const char c : arg)
            octal += QStringLiteral("\\%1").arg(static_cast<unsigned char>(c), 3, 8, QLatin1Char('0'));
        p_.setWorkingDirectory(folder);
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf \"$1\")\""), exe, octal});
        p_.waitForStarted();
    }
    ~running_program()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(p_.processId()), SIGTERM);
        if (!p_.waitForFinished(10000)) {
            p_.kill();
            p_.waitForFinished();
        }
    }
    bool running() const { return p_.state() == QProcess::Running; }
    int stop()
    {
        ::kill(static_cast<pid_t>(p_.processId()), SIGTERM);
        p_.waitForFinished(10000);
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
    }

private:
    QProcess p_;
};

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A recording with a shape of its own: a ramp up and a step down, 400 samples.
QByteArray recording()
{
    QByteArray log;
    for (int i = 0; i < 400; ++i)
        log += QByteArray::number(i < 200 ? i : 250 - (i % 50)) + ' ';
    return " 120 \r\nHz\r\n 10 \r\nKHz\r\n" + log + "\r\n800\r\n";
}


QList<QSize> window_icon_sizes()
{
    QList<QSize> sizes;
    for (int s : {DSO_WINDOW_ICON_SIZES})
        sizes << QSize(s, s);
    return sizes;
}

// True when no channel of the two pictures, premultiplied, differs by more than `most`.
// Premultiplied, so that the colour of a nearly transparent pixel, which a round trip through
// premultiplied alpha may change a lot, counts as little as it shows.
bool differs_at_most(const QImage& a, const QImage& b, int most)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pa.size() != pb.size())
        return false;
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
            const QRgb p = pa.pixel(x, y), q = pb.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                          std::abs(qAlpha(p) - qAlpha(q))})
                > most)
                return false;
        }
    return true;
}

// The picture of the installed theme's largest icon, brought down to this image's size, differs
// from it by little more than the edges' anti-aliasing.
bool looks_like_the_theme_icon(const QImage& image)
{
    const QImage theme = QImage(QStringLiteral(DSO_ICON_DIR "/dso-scope-256.png")).convertToFormat(QImage::Format_ARGB32);
    if (theme.size() != QSize(256, 256))
        return false;
    const QImage small = image.convertToFormat(QImage::Format_ARGB32);
    const QImage down = theme.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double diff = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            const QRgb a = small.pixel(x, y), b = down.pixel(x, y);
            diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
                    + std::abs(qAlpha(a) - qAlpha(b));
        }
    return diff / (4.0 * small.width() * small.height()) < 12.0;
}

// The images of a window's _NET_WM_ICON as xprop reads them: width, height, then that many
// ARGB pixels (non-premultiplied), image after image. Empty when there is none or it is cut short.
QList<QImage> net_wm_icon(WId id)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("-notype"),
                                      QStringLiteral("-f"), QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"),
                                      QStringLiteral("_NET_WM_ICON")});
    if (!p.waitForFinished(10000))
        return {};
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const qsizetype eq = out.indexOf(u'=');
    if (!out.startsWith(QStringLiteral("_NET_WM_ICON")) || eq < 0)
        return {};
    QList<quint32> values;
    for (const QString& v : out.mid(eq + 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        values << v.trimmed().toUInt(&ok);
        if (!ok)
            return {};
    }
    QList<QImage> images;
    qsizetype at = 0;
    while (at + 2 <= values.size()) {
        const int w = int(values[at]), h = int(values[at + 1]);
        at += 2;
        if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || at + qsizetype(w) * h > values.size())
            return {};
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, values[at++]);
        images << image;
    }
    return images;
}

// Every file and folder under root, hidden ones too, as paths relative to it.
QStringList tree(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

// A window with one of these titles; or 0.
WId find_any_window(const QStringList& titles)
{
    for (const x_window& w : x_windows())
        if (titles.contains(w.title))
            return w.id;
    return 0;
}
// A display number no X server here uses: no socket, no lock file, nothing answers. The search
// starts at a number of this process's own, so that test programs running side by side, each
// listening on the number it found, seldom meet.
int free_display(int skip = 0)
{
    const int from = 93 + static_cast<int>(::getpid() % 300) + skip;
    for (int k = 0; k < 300; ++k) {
        const int n = 93 + (from - 93 + k) % 300;
        const QString sock = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
        if (QFileInfo::exists(sock) || QFileInfo::exists(lock))
            continue;
        if (dso::check_display(0, nullptr, [&](const char* v) -> const char* {
                static std::string d;
                d = ":" + std::to_string(n);
                return std::string_view(v) == "DISPLAY" ? d.c_str() : nullptr;
            }).what == dso::display_check::verdict::unreachable)
            return n;
    }
    return -1;
}

// A listening socket that stands for a display server: it takes connections and says nothing.
class listener {
public:
    // A Unix socket at `path` (abstract: in the abstract namespace, no file).
    static listener unix_socket(const std::string& path, bool abstract)
    {
        listener l(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::size_t at = abstract ? 1 : 0;
        std::memcpy(a.sun_path + at, path.data(), path.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
        l.ok_ = ::bind(l.fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(l.fd_, 4) == 0;
        return l;
    }
    static listener tcp(int port)
    {
        listener l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        ::setsockopt(l.fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        l.ok_ = ::bind(l.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(l.fd_, 4) == 0;
        return l;
    }
    listener(listener&& o) noexcept : fd_(std::exchange(o.fd_, -1)), ok_(o.ok_) {}
    ~listener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    explicit listener(int fd) : fd_(fd) {}
    int fd_ = -1;
    bool ok_ = false;
};

// Whether the process has a handler for `sig` yet (the SigCgt mask of /proc/<pid>/status).
bool catches(qint64 pid, int sig)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// A file the process has open in `dir` with something written: a save's stage, named or not.
bool writing_into(qint64 pid, const QString& dir)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
        const QString to = QFile::symLinkTarget(fds + u'/' + fd);
        struct stat st {};
        if (to.startsWith(dir + u'/') && ::stat(QFile::encodeName(fds + u'/' + fd).constData(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_size > 0)
            return true;
    }
    return false;
}

// The folder's entries and their contents.
std::map<QString, QByteArray> folder(const QString& dir)
{
    std::map<QString, QByteArray> m;
    for (const QString& e : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile f(QDir(dir).filePath(e));
        m[e] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return m;
}

// This test program as the program runs, for a save that a signal meets: the window with a
// long log, ended by signals as main() ends it, saving into the file TST_PROGRAM_SAVE_TO names.
int saving_program(int argc, char* argv[], const QString& path)
{
    QApplication app(argc, argv);
    dso::main_frm w;
    std::vector<std::uint8_t> values(std::size_t{48} << 20);  // about 190 MB of log text
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i * 7 + i / 800);
    w.log().append_values(values.data(), values.size());
    values = {};
    const dso::answering_dialogs answers({.file = [&](const dso::file_request&) { return path; }});
    dso::end_on_signals(app);
    w.show();
    QTimer::singleShot(0, &w, [&w] { w.findChild<QAction*>(QStringLiteral("save_file"))->trigger(); });
    return QApplication::exec();
}

} // namespace

class tst_program : public QObject {
    Q_OBJECT

    bool on_x() const { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(exe).isExecutable(), qPrintable(exe));
        dso::install_chinese_translations();  // as the program does: the box's button reads "确定"
        if (on_x()) {
            QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty(),
                     "xwininfo (Debian's x11-utils) finds the program's windows");
            QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());  // off every window
        }
    }

    // The arguments as the program reads them, before it has any window or application object.
    void reading_the_arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<action>("what");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList{} << action::run << QString() << QString();
        QTest::newRow("one file") << QStringList{"波形 1.txt"} << action::run << "波形 1.txt" << QString();
        QTest::newRow("a file named like an option, after --")
            << QStringList{"--", "-v.txt"} << action::run << "-v.txt" << QString();
        QTest::newRow("help beside a file") << QStringList{"a.txt", "--help"} << action::help << QString() << QString();
        QTest::newRow("help beside a mistake") << QStringList{"--frobnicate", "-h"} << action::help << QString() << QString();
        QTest::newRow("version") << QStringList{"-v"} << action::version << QString() << QString();
        QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << action::error << QString()
                                   << QStringLiteral("只能打开一个波形文件，却给了 2 个。");
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << action::error << QString()
                                        << QStringLiteral("未知选项“frobnicate”。");
    }
    void reading_the_arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(action, what);
        QFETCH(QString, file);
        QFETCH(QString, error);
        const command_line c = dso::parse_command_line(QStringList{QStringLiteral("dso-scope")} + args);
        QCOMPARE(c.what, what);
        QCOMPARE(c.file, file);
        QCOMPARE(c.error, error);
    }

    // The real binary without any display: what it prints, where, and its exit status.
    void answers_without_a_display_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("out");  // lines stdout holds, in this order
        QTest::addColumn<QStringList>("err");  // lines stderr holds, in this order
        const QStringList help{QStringLiteral("用法：%1 [选项] [文件]").arg(exe),
                               QStringLiteral("数字存储示波器：显示、测量并记录串口数字存储示波器的波形。"),
                               QStringLiteral("选项："),
                               QStringLiteral("  -h, --help     显示本帮助并退出。"),
                               QStringLiteral("  -v, --version  显示版本信息并退出。"),
                               QStringLiteral("参数："),
                               QStringLiteral("详见手册：man dso-scope")};
        const QStringList version{QStringLiteral("dso-scope " DSO_VERSION)};
        const QString hint = QStringLiteral("用法见 dso-scope --help");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << QStringList{};
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << QStringList{};
        QTest::newRow("--help with a file") << QStringList{"--help", "a.txt"} << 0 << help << QStringList{};
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QStringList{};
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QStringList{};
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QStringList{}
                                        << QStringList{QStringLiteral("dso-scope: 未知选项“frobnicate”。"), hint};
        QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << 2 << QStringList{}
                                   << QStringList{QStringLiteral("dso-scope: 只能打开一个波形文件，却给了 2 个。"), hint};
        const QStringList no_display{QStringLiteral("dso-scope: 找不到图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）。")};
        QTest::newRow("no arguments") << QStringList{} << 2 << QStringList{} << no_display;
        QTest::newRow("a file") << QStringList{"a.txt"} << 2 << QStringList{} << no_display;
    }
    void answers_without_a_display()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        const run_result r = run(args, without_display());
        QCOMPARE(r.code, code);
        const auto holds_in_order = [](const QString& text, const QStringList& lines) {
            const QStringList got = text.split(u'\n');
            qsizetype at = 0;
            for (const QString& l : lines) {
                at = got.indexOf(l, at);
                if (at < 0)
                    return false;
            }
            return lines.isEmpty() ? text.isEmpty() : true;
        };
        QVERIFY2(holds_in_order(r.out, out), qPrintable(r.out));
        QVERIFY2(holds_in_order(r.err, err), qPrintable(r.err));
    }

    // A display that is set but does not answer, as the program's check finds it: Qt would
    // abort. Each row gives the environment; a listening socket stands for the server.
    void display_check_data()
    {
        QTest::addColumn<QStringList>("env");     // NAME=value, "@" in a value is the display number
        QTest::addColumn<QString>("serving");     // what listens: "", "x abstract", "x tcp", "wayland"
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("tried");
        using v = dso::display_check::verdict;
        QTest::newRow("nothing set") << QStringList{} << "" << QStringList{} << int(v::none_set) << "";
        QTest::newRow("X display nobody serves") << QStringList{"DISPLAY=:@"} << "" << QStringList{}
                                                 << int(v::unreachable) << "DISPLAY=:@";
        QTest::newRow("X display with a screen") << QStringList{"DISPLAY=:@.0"} << "" << QStringList{}
                                                 << int(v::unreachable) << "DISPLAY=:@.0";
        QTest::newRow("X server listening") << QStringList{"DISPLAY=:@"} << "x abstract" << QStringList{}
                                            << int(v::reachable) << "";
        QTest::newRow("X server over TCP") << QStringList{"DISPLAY=127.0.0.1:@"} << "x tcp" << QStringList{}
                                           << int(v::reachable) << "";
        QTest::newRow("no X server over TCP") << QStringList{"DISPLAY=127.0.0.1:@"} << "" << QStringList{}
                                              << int(v::unreachable) << "DISPLAY=127.0.0.1:@";
        QTest::newRow("not a display name") << QStringList{"DISPLAY=nowhere"} << "" << QStringList{}
                                            << int(v::unreachable) << "DISPLAY=nowhere";
        QTest::newRow("compositor listening") << QStringList{"WAYLAND_DISPLAY=wl-test", "XDG_RUNTIME_DIR=<dir>"}
                                              << "wayland" << QStringList{} << int(v::reachable) << "";
        QTest::newRow("compositor gone") << QStringList{"WAYLAND_DISPLAY=wl-test", "XDG_RUNTIME_DIR=<dir>"} << ""
                                         << QStringList{} << int(v::unreachable) << "WAYLAND_DISPLAY=wl-test";
        QTest::newRow("neither answers")
            << QStringList{"DISPLAY=:@", "WAYLAND_DISPLAY=wl-test", "XDG_RUNTIME_DIR=<dir>"} << "" << QStringList{}
            << int(v::unreachable) << "DISPLAY=:@，WAYLAND_DISPLAY=wl-test";
        QTest::newRow("Wayland answers, X does not")
            << QStringList{"DISPLAY=:@", "WAYLAND_DISPLAY=wl-test", "XDG_RUNTIME_DIR=<dir>"} << "wayland"
            << QStringList{} << int(v::reachable) << "";
        QTest::newRow("xcb asked for, only Wayland there")
            << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wl-test", "XDG_RUNTIME_DIR=<dir>"} << "wayland"
            << QStringList{} << int(v::unreachable) << "DISPLAY 没有设置";
        QTest::newRow("-platform wayland over QT_QPA_PLATFORM")
            << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:@", "WAYLAND_DISPLAY=wl-test", "XDG_RUNTIME_DIR=<dir>"}
            << "" << QStringList{"-platform", "wayland"} << int(v::unreachable) << "WAYLAND_DISPLAY=wl-test";
        QTest::newRow("a list, the second answers")
            << QStringList{"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:@", "WAYLAND_DISPLAY=wl-test",
                           "XDG_RUNTIME_DIR=<dir>"}
            << "x abstract" << QStringList{} << int(v::reachable) << "";
        QTest::newRow("offscreen needs none") << QStringList{"QT_QPA_PLATFORM=offscreen", "DISPLAY=:@"} << ""
                                              << QStringList{} << int(v::reachable) << "";
        QTest::newRow("-platform offscreen needs none") << QStringList{"DISPLAY=:@"} << ""
                                                        << QStringList{"--platform", "offscreen"} << int(v::reachable)
                                                        << "";
    }
    void display_check()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, serving);
        QFETCH(QStringList, args);
        QFETCH(int, verdict);
        QFETCH(QString, tried);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // A number found free may be taken by the time the listener binds it: then the next.
        int n = -1;
        std::optional<listener> server;
        for (int attempt = 0; attempt < 20 && !(server && server->ok()); ++attempt) {
            n = free_display(attempt);
            QVERIFY(n > 0);
            server.reset();
            if (serving == QLatin1String("x abstract"))
                server.emplace(listener::unix_socket("/tmp/.X11-unix/X" + std::to_string(n), true));
            else if (serving == QLatin1String("x tcp"))
                server.emplace(listener::tcp(6000 + n));
            else if (serving == QLatin1String("wayland"))
                server.emplace(listener::unix_socket(
                    QFile::encodeName(runtime.filePath(QStringLiteral("wl-test"))).toStdString(), false));
            else
                break;
        }
        if (server)
            QVERIFY(server->ok());
        const auto fill = [&](QString t) {
            return t.replace(u'@', QString::number(n)).replace(QStringLiteral("<dir>"), runtime.path());
        };
        std::map<std::string, std::string> vars;
        for (const QString& e : env) {
            const QString f = fill(e);
            vars[f.section(u'=', 0, 0).toStdString()] = f.section(u'=', 1).toStdString();
        }
        std::vector<QByteArray> arg_bytes{"dso-scope"};
        for (const QString& a : args)
            arg_bytes.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& a : arg_bytes)
            argv.push_back(a.data());
        const dso::display_check c = dso::check_display(static_cast<int>(argv.size()), argv.data(), [&](const char* name) {
            const auto i = vars.find(name);
            return i == vars.end() ? nullptr : i->second.c_str();
        });
        QCOMPARE(int(c.what), verdict);
        QCOMPARE(QString::fromStdString(c.tried), fill(tried));
    }

    // The real binary with DISPLAY on a number where no X server is: a message and status 2,
    // where Qt would abort.
    void unreachable_display_is_a_message()
    {
        const int n = free_display();
        QVERIFY(n > 0);
        QProcessEnvironment env = without_display();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(n));
        const run_result r = run({}, env);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith(QStringLiteral("dso-scope: 连接不上图形显示（DISPLAY=:%1）。\n").arg(n)), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("QT_QPA_PLATFORM=offscreen dso-scope")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // SIGTERM, SIGINT and SIGHUP end the real binary through its own exit, with status 0.
    void signals_end_the_program_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signals_end_the_program()
    {
        QFETCH(int, sig);
        QProcess p;
        QProcessEnvironment env = without_display();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(exe, {});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(p.processId(), sig) || p.state() != QProcess::Running, 20000);
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(p.processId()), sig);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    // A signal in the middle of a save of a long log: the folder holds exactly what it held.
    // SIGHUP and SIGTERM end the program with status 0; SIGKILL cannot be caught, and the stage
    // vanishes with the process all the same.
    void signal_in_the_middle_of_a_save_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("old_file");
        QTest::newRow("SIGHUP, over a file") << int(SIGHUP) << true;
        QTest::newRow("SIGHUP, a new file") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM, over a file") << int(SIGTERM) << true;
        QTest::newRow("SIGKILL, over a file") << int(SIGKILL) << true;
        QTest::newRow("SIGKILL, a new file") << int(SIGKILL) << false;
    }
    void signal_in_the_middle_of_a_save()
    {
        QFETCH(int, sig);
        QFETCH(bool, old_file);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("rec.txt"));
        QVERIFY(write_file(dir.filePath(QStringLiteral("other.txt")), "another\r\n"));
        if (old_file)
            QVERIFY(write_file(path, recording()));
        const std::map<QString, QByteArray> before = folder(dir.path());

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TST_PROGRAM_SAVE_TO"), path);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(writing_into(p.processId(), dir.path()) || p.state() != QProcess::Running, 60000);
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(p.processId()), sig);
        QVERIFY(p.waitForFinished(30000));
        if (sig == SIGKILL) {
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
        }
        QVERIFY(folder(dir.path()) == before);
    }

    // The binary with a good file shows the plot this window shows after the menu opens it;
    // the name reaches the file system byte for byte, UTF-8 or not.
    void file_argument_opens_the_file_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("UTF-8") << QByteArray("录波 1.txt");
        QTest::newRow("GBK, no UTF-8") << QByteArray("rec\xb2\xa8\xd0\xce.txt");
    }
    void file_argument_opens_the_file()
    {
        QFETCH(QByteArray, name);
        if (!on_x())
            QSKIP("needs an X server");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray file = QFile::encodeName(dir.path()) + '/' + name;
        {
            const QByteArray bytes = recording();
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), ssize_t(bytes.size()));
            ::close(fd);
        }
        const QString same = dir.filePath(QStringLiteral("same.txt"));  // for this window's own open
        QVERIFY(write_file(same, recording()));

        QImage expected, before;
        QRect inside;
        QSize window_size;
        {
            dso::main_frm w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            inside = plot_inside(w);
            window_size = w.size();
            before = w.wave_pic().rendered_image().copy(inside.translated(-w.wave_pic().mapTo(&w, QPoint(0, 0))));
            {
                const dso::answering_dialogs answers(
                    {.file = [&](const dso::file_request&) { return same; }});
                w.findChild<QAction*>(QStringLiteral("open_file"))->trigger();
            }
            expected = w.wave_pic().rendered_image().copy(inside.translated(-w.wave_pic().mapTo(&w, QPoint(0, 0))));
        }
        expected = expected.convertToFormat(QImage::Format_RGB32);
        QVERIFY(expected != before.convertToFormat(QImage::Format_RGB32));  // the file shows

        // A relative name, as typed in the folder that holds the file.
        running_program program(name, dir.path());
        const QString title = QString::fromUtf16(dso::window_caption);
        WId id = 0;
        QTRY_VERIFY_WITH_TIMEOUT((id = find_window(title, window_size)) != 0 || !program.running(), 20000);
        QVERIFY(program.running());
        QTRY_COMPARE_WITH_TIMEOUT(grab(id, inside), expected, 10000);
        QCOMPARE(find_window(QString::fromUtf16(dso::app_name)), WId(0));  // no message
        QCOMPARE(program.stop(), 0);
        QCOMPARE(::unlink(file.constData()), 0);  // QTemporaryDir goes by Qt's names: it would miss it
    }

    // A file that cannot be used gets the message box the menu's open shows for it, over the
    // program's window.
    void bad_file_argument_gets_the_menus_message()
    {
        if (!on_x())
            QSKIP("needs an X server");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bad = dir.filePath(QStringLiteral("坏.txt"));
        QVERIFY(write_file(bad, " 50 \r\nHz\r\n 5 \r\nKHz\r\n12x 13 \r\n800\r\n"));

        QImage expected_box;
        QSize window_size, box_size;
        QString box_text;
        {
            dso::main_frm w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            window_size = w.size();
            const dso::answering_dialogs answers({.file = [&](const dso::file_request&) { return bad; }});
            // The box is modal: look at it from inside its own event loop, then close it.
            QTimer look;
            look.setInterval(10);
            QObject::connect(&look, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
                    return;
                look.stop();
                box_size = box->size();
                box_text = box->text();
                expected_box = grab(box->winId(), box->rect());
                box->done(QMessageBox::Ok);
            });
            look.start();
            w.findChild<QAction*>(QStringLiteral("open_file"))->trigger();
            QVERIFY(!expected_box.isNull());
        }
        QVERIFY2(box_text.contains(bad), qPrintable(box_text));

        running_program program({bad}, dir.path());
        WId box = 0;
        QTRY_VERIFY_WITH_TIMEOUT((box = find_window(QString::fromUtf16(dso::app_name), box_size)) != 0 || !program.running(),
                                 20000);
        QVERIFY(program.running());
        QTRY_COMPARE_WITH_TIMEOUT(grab(box, QRect(QPoint(0, 0), box_size)), expected_box, 10000);
        QVERIFY(find_window(QString::fromUtf16(dso::window_caption), window_size) != 0);
        QCOMPARE(program.stop(), 0);
    }

    // A user's run that opens a file and saves one through the real dialogs leaves nothing in
    // the home or its XDG folders, and nothing of its own in the temporary folder once it ends.
    void dialogs_leave_nothing_in_the_home()
    {
        if (!on_x())
            QSKIP("needs an X server");
        x_input x;
        if (!x.ok())
            QSKIP("needs the XTEST extension");
        QTemporaryDir user, files;
        QVERIFY(user.isValid() && files.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
                                           {"TMPDIR", "tmp"}}) {
            QVERIFY(QDir(user.path()).mkdir(QString::fromLatin1(folder)));
            env.insert(QString::fromLatin1(name), user.filePath(QString::fromLatin1(folder)));
        }
        QVERIFY(QFile::setPermissions(user.filePath(QStringLiteral("runtime")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QStringList before = tree(user.path());
        const QString wave = files.filePath(QStringLiteral("wave.txt"));
        const QString saved = files.filePath(QStringLiteral("saved.txt"));
        // Frequencies of its own, which the save writes back when the open loaded them.
        QByteArray loaded = recording();
        loaded.replace(" 120 \r\nHz\r\n 10 \r\nKHz", " 77 \r\nHz\r\n 3 \r\nKHz");
        QVERIFY(write_file(wave, loaded));

        running_program program({}, files.path(), env);
        WId id = 0;
        QTRY_VERIFY_WITH_TIMEOUT((id = find_window(QString::fromUtf16(dso::window_caption))) != 0 || !program.running(),
                                 20000);
        QVERIFY(program.running());
        const QStringList dialog_titles{QStringLiteral("打开波形文件"), QStringLiteral("保存波形文件")};
        // Each dialog is shown, its name box (which has the focus) filled with a full path, and
        // Return pressed; the command has finished when the dialog has gone.
        const auto use_dialog = [&](Qt::Key shortcut, const QString& path) {
            x.focus(id);
            QTest::qWait(100);
            x.key(shortcut, Qt::ControlModifier);
            WId dialog = 0;
            QTRY_VERIFY_WITH_TIMEOUT((dialog = find_any_window(dialog_titles)) != 0, 10000);
            QTest::qWait(300);  // mapped, and its folder read
            x.focus(dialog);
            x.key(Qt::Key_A, Qt::ControlModifier);
            x.type(path);
            x.key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(find_any_window(dialog_titles) == 0, 10000);
        };
        use_dialog(Qt::Key_O, wave);
        QCOMPARE(find_window(QString::fromUtf16(dso::app_name)), WId(0));  // no message: the file loaded
        use_dialog(Qt::Key_S, saved);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(saved).size() > 0, 10000);
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith(" 77 \r\nHz\r\n 3 \r\nKHz\r\n"));
        QCOMPARE(program.stop(), 0);
        QStringList added = tree(user.path());
        added.removeIf([&](const QString& p) { return before.contains(p); });
        QVERIFY2(added.isEmpty(), qPrintable(QStringLiteral("new: ") + added.join(u' ')));
        QCOMPARE(tree(user.path()), before);
    }

    // The window's icon: its four images, the theme's picture at each size.
    void icon_sizes_and_picture()
    {
        const QIcon icon = dso::app_icon();
        QList<QSize> offered = icon.availableSizes();
        std::sort(offered.begin(), offered.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(offered, window_icon_sizes());
        for (const QSize& s : window_icon_sizes()) {
            const QImage image = icon.pixmap(s).toImage();
            QCOMPARE(image.size(), s);
            QVERIFY2(looks_like_the_theme_icon(image), qPrintable(QStringLiteral("%1 px").arg(s.width())));
        }
    }

    // What the desktop reads from the running program's window: _NET_WM_ICON holds exactly the
    // four images, each the picture at its size.
    void window_icon_as_the_desktop_reads_it()
    {
        if (!on_x())
            QSKIP("needs an X server");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(),
                 "xprop (Debian's x11-utils) reads the window's icon");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        running_program program(QStringList(), dir.path());
        const QString title = QString::fromUtf16(dso::window_caption);
        WId id = 0;
        QTRY_VERIFY_WITH_TIMEOUT((id = find_window(title)) != 0 || !program.running(), 20000);
        QVERIFY(program.running());
        QList<QImage> images;
        QTRY_VERIFY_WITH_TIMEOUT(!(images = net_wm_icon(id)).isEmpty(), 10000);
        QList<QSize> sizes;
        for (const QImage& image : images)
            sizes << image.size();
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(sizes, window_icon_sizes());
        for (const QImage& image : images) {
            QVERIFY2(looks_like_the_theme_icon(image), qPrintable(QStringLiteral("%1 px").arg(image.width())));
            // The very pixels of the image made for that size, not another one scaled.
            QImage made(QStringLiteral(DSO_ICON_DIR "/dso-scope-%1.png").arg(image.width()));
            QVERIFY(!made.isNull());
            QVERIFY2(differs_at_most(image, made, 1),
                     qPrintable(QStringLiteral("%1 px differs from its render").arg(image.width())));
        }
        QCOMPARE(program.stop(), 0);
    }
};

int main(int argc, char* argv[])
{
    if (const char* to = std::getenv("TST_PROGRAM_SAVE_TO"))
        return saving_program(argc, argv, QString::fromLocal8Bit(to));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_program t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_program.moc"
