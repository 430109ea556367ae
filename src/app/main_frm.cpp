// SPDX-License-Identifier: MIT
#include "main_frm.h"

#include "cursor_readout.h"
#include "demo_source.h"
#include "display_beat.h"
#include "file_commands.h"
#include "file_dialog.h"
#include "file_io.h"
#include "frame_gate.h"
#include "frame_receiver.h"
#include "lamp.h"
#include "layout_support.h"
#include "log_view.h"
#include "menu_shortcuts.h"
#include "number_label.h"
#include "number_text.h"
#include "plot_frame.h"
#include "plot_surface.h"
#include "port_names.h"
#include "port_switch.h"
#include "serial_control.h"
#include "serial_messages.h"
#include "settings_panel.h"
#include "twips.h"
#include "widget_support.h"
#include "view_controls.h"
#include "wave_drawing.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QWindow>

#include <bit>

namespace dso {

namespace {

const QString app_title = QString::fromUtf16(app_name);

QRect tw(int x, int y, int w, int h)
{
    return twips_rect(x, y, w, h);
}

} // namespace

main_frm::main_frm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      comm_(std::make_unique<serial_control>()), demo_(std::make_unique<demo_source>()),
      file_dialog_(std::make_unique<file_dialog>())
{
    install_font_substitutions();
    // A save past the file-size limit then fails and says so, instead of ending the program.
    ignore_file_size_signal();
    setObjectName(QStringLiteral("main_frm"));
    setWindowTitle(QString::fromUtf16(window_caption));
    setWindowIcon(app_icon());

    build_layout();
    build_menus();
    // One paint pass and one flush per display frame for the whole window: the plot, the
    // status panel's captions and the log box join the same one.
    gate_ = new frame_gate(this);

    squ_timer_.setObjectName(QStringLiteral("squ_timer"));
    squ_timer_.setInterval(20);
    squ_timer_.setTimerType(Qt::PreciseTimer);
    connect(&squ_timer_, &QTimer::timeout, this, &main_frm::status_refresh);
    squ_timer_.start();

    connect(comm_.get(), &serial_control::bytes_waiting, this, &main_frm::on_comm);
    follow_display_beat(*gate_, *comm_);
    connect(comm_.get(), &serial_control::line_failed, this, &main_frm::line_failed);

    // The switch alone opens and closes the port. The demonstration source is a line of its
    // own, made just before the opening and ended after the closing.
    switch_ = std::make_unique<switch_state>(state_.port_switch, *comm_, *open_comm_, *lamp_);
    switch_->set_line_hooks(
        [this]() -> std::optional<QString> {
            if (chosen_.kind != port_choice::source::demo)
                return std::nullopt;
            if (!demo_->start())
                return QStringLiteral("无法启动演示信号：无法创建演示信号的虚拟串口：%1")
                    .arg(QString::fromLocal8Bit(demo_->error().c_str()));
            comm_->set_device(QString::fromLocal8Bit(demo_->device().c_str()));
            return std::nullopt;
        },
        [this] { demo_->stop(); });

    // Client area 737 x 358 px below the menu bar; the user cannot resize the window. The flags
    // say so as well, for the title bar Qt draws itself on Wayland: a maximise there, which
    // the fixed size cannot follow, is a protocol error that ends the connection.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(twips_to_px(11055), twips_to_px(5370) + menuBar()->sizeHint().height());
    move(twips_to_px(1635), twips_to_px(2325));

    sys_init();  // the window's load event
}

main_frm::~main_frm()
{
    switch_->switch_off();  // the port before the demonstration line it may be reading
    stop_display_beat(*gate_);
}

void main_frm::build_layout()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    const QFont song105 = song_font(10.5);
    const QColor yellow(255, 255, 0);

    // Frames, in the layout's order. The settings panel is made last so that it lies on top.
    auto* frame4 = make_frame(client, "Frame4", tw(8400, 4800, 2535, 490));
    auto* frame3 = make_frame(client, "Frame3", tw(8400, 2520, 2535, 2295));
    auto* frame1 = make_frame(client, "Frame1", tw(8400, 0, 2535, 980));
    auto* frame2 = make_frame(client, "Frame2", tw(8400, 960, 2535, 1550));

    wave_show_ = place(new plot_frame(client), "wave_show", tw(120, 0, 8240, 5290));
    wave_show_->setFrameShape(QFrame::Box);
    wave_show_->setFrameShadow(QFrame::Sunken);

    // Port switch and lamp.
    open_comm_ = make_button(frame4, "open_comm", QStringLiteral("打开串口"), tw(120, 140, 1095, 300));
    connect(open_comm_, &QPushButton::clicked, this, &main_frm::open_comm_click);
    lamp_ = place(new lamp_shape(frame4), "lamp", tw(1320, 135, 1095, 300));
    lamp_->setAccessibleName(QStringLiteral("串口指示灯"));
    lamp_->set_fill(QColor(64, 64, 64));

    // Receive log and count.
    receive_ = place(new log_view(log_, frame3), "receive", tw(120, 220, 2295, 1590));
    receive_->setAccessibleName(QStringLiteral("接收缓存"));
    connect(receive_, &log_view::edit_refused, this, &main_frm::tell_log_memory_short);
    make_label(frame3, "receive_label", QStringLiteral("共收到数据："), tw(120, 1920, 1335, 255), QColor(0, 0, 0),
               song105);
    rece_quantity_ = make_label<number_label>(frame3, "rece_quantity", QStringLiteral("12345678"), tw(1320, 1920, 975, 255),
                                window_text_colour(), song105, Qt::AlignHCenter | Qt::AlignTop, false);

    // Status panel.
    auto* picture1 = place(new QWidget(frame1), "Picture1", tw(80, 155, 2370, 760));
    {
        QPalette p = picture1->palette();
        p.setColor(QPalette::Window, QColor(0, 0, 0));
        picture1->setPalette(p);
        picture1->setAutoFillBackground(true);
    }
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    make_label(picture1, "mess_label", QStringLiteral("信号频率："), tw(90, 105, 1155, 255), yellow, song105);
    mess_sing_ = make_label<number_label>(picture1, "mess_sing", QStringLiteral("0000.00"), tw(980, 105, 855, 255), yellow, song105,
                            right);
    singunit_ = make_label(picture1, "singunit", QStringLiteral("MHz"), tw(1850, 105, 375, 255), yellow, song105, right);
    make_label(picture1, "samp_label", QStringLiteral("采样频率："), tw(90, 375, 1155, 255), yellow, song105);
    mess_samp_ = make_label<number_label>(picture1, "mess_samp", QStringLiteral("0000.00"), tw(980, 375, 855, 255), yellow, song105,
                            right);
    sampunit_ = make_label(picture1, "sampunit", QStringLiteral("MHz"), tw(1850, 375, 375, 255), yellow, song105, right);

    // View buttons, three rows of three.
    struct view_button {
        const char* name;
        const char16_t* caption;
        int x, y;
        void (*command)(scope_state&, plot_surface&);
        const char16_t* description = nullptr;  // for captions that are only glyphs
    };
    static const view_button buttons[] = {
        {"zoom_out", u"放 大", 120, 180, &zoom_out},      {"zoom_in", u"缩 小", 900, 180, &zoom_in},
        {"reset", u"复 位", 1680, 180, &reset},           {"move_left", u"左 移", 120, 620, &move_left},
        {"move_right", u"右 移", 900, 620, &move_right},
        {"enlarge", u"←\u3000→", 1680, 600, &enlarge, u"横向拉伸波形"},
        {"move_up", u"上 移", 120, 1050, &move_up},       {"move_down", u"下 移", 900, 1050, &move_down},
        {"shorten", u"→\u3000←", 1680, 1050, &shorten, u"横向压缩波形"},
    };
    for (const auto& b : buttons) {
        auto* w = make_button(frame2, b.name, QString::fromUtf16(b.caption), tw(b.x, b.y, 690, 375));
        if (b.description)
            w->setAccessibleDescription(QString::fromUtf16(b.description));
        auto command = b.command;
        connect(w, &QPushButton::clicked, this, [this, command] { command(state_, *wave_pic_); });
    }

    // The plot and what lies over it.
    wave_pic_ = place(new plot_surface(wave_show_), "wave_pic", tw(120, 200, 8000, 5000));
    wave_pic_->set_back_color(QColor(255, 224, 192));
    wave_pic_->setAccessibleName(QStringLiteral("波形图"));
    connect(wave_pic_, &plot_surface::mouse_moved, this,
            [this](int, int, float x, float y) { readout_update(*wave_pic_, state_, x, y); });
    connect(wave_pic_, &plot_surface::mouse_released, this,
            [this](int button, int, float, float) { on_plot_released(button); });
    connect(wave_show_, &plot_frame::margin_moved, this, [this] { readout_hide(*wave_pic_); });

    // The settings panel, hidden until the menu asks for it; made last so that it lies on top.
    com_pic_ = new settings_panel(client);
    connect(com_pic_->confirm(), &QPushButton::clicked, this, &main_frm::confirm);
    connect(com_pic_->cancel(), &QPushButton::clicked, this, &main_frm::cancel);
    com_pic_->raise();
}

void main_frm::build_menus()
{
    auto* bar = menuBar();
    auto entry = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {}) {
        auto* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::ApplicationShortcut);
            addAction(a);  // the shortcut works while the menu is closed
        }
        return a;
    };

    auto* file = bar->addMenu(QStringLiteral(" 文件(F)"));
    file->setObjectName(QStringLiteral("file"));
    connect(entry(file, "open_file", QStringLiteral("打开文件(O)"), QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, [this] {
                open_file(this, *file_dialog_, state_, [this] { redraw(*wave_pic_, state_); });
            });
    connect(entry(file, "save_file", QStringLiteral("保存文件(S)"), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, [this] { save_file(this, *file_dialog_, state_, log_); });
    entry(file, "print_file", QStringLiteral("打印(P)"), QKeySequence(Qt::CTRL | Qt::Key_P));
    entry(file, "close_file", QStringLiteral("关闭文件(L)"), QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(entry(file, "exit_sys", QStringLiteral("退出(E)"), QKeySequence(Qt::CTRL | Qt::Key_E)),
            &QAction::triggered, this, &main_frm::exit_sys);

    auto* set = bar->addMenu(QStringLiteral(" 设 置(S)"));
    set->setObjectName(QStringLiteral("set"));
    connect(entry(set, "com_set", QStringLiteral("串口设置")), &QAction::triggered, this, &main_frm::com_set);
    auto* mode_select = set->addMenu(QStringLiteral("模式选择"));
    mode_select->setObjectName(QStringLiteral("mode_select"));
    entry(mode_select, "oscillograph", QStringLiteral("示波器模式"));
    entry(mode_select, "comm_debug", QStringLiteral("串口调试模式"));
    connect(entry(set, "clear", QStringLiteral("清空接收缓存")), &QAction::triggered, this, &main_frm::clear_log);

    auto* help = bar->addMenu(QStringLiteral(" 帮 助(H)"));
    help->setObjectName(QStringLiteral("help"));
    entry(help, "content", QStringLiteral("内容"));
    entry(help, "about", QStringLiteral("关于软件"));
    // Ctrl+E and the rest also from a text field, which would take some of them as its own keys.
    keep_menu_shortcuts_first(this);

    // The plot's pop-up menu: a menu of the window that never shows in the menu bar.
    add_label_ = new QMenu(QStringLiteral("添加标签"), this);
    add_label_->setObjectName(QStringLiteral("add_label"));
    connect(entry(add_label_, "clear_wave", QStringLiteral("清除图象")), &QAction::triggered, this,
            [this] { clear_wave(state_, *wave_pic_); });
    entry(add_label_, "add_lab", QStringLiteral("添加标签"));
    entry(add_label_, "del_lab", QStringLiteral("删除标签"));
}

void main_frm::sys_init()
{
    com_pic_->hide();

    set_start_values(state_);

    switch_->start_off();

    // add_label is never in the menu bar: it is only popped up over the plot.

    park_cross_hair(*wave_pic_);

    rece_quantity_->setText(QStringLiteral("0"));

    // The port stays closed until the switch opens it.
    comm_->set_comm_port(1);
    comm_->set_settings(*parse_settings("9600,n,8,1"));
    comm_->clear_input();

    set_start_view(*wave_pic_);

    wave_pic_->cordinate()->setText(QString());
    wave_pic_->cordinate()->setAutoFillBackground(false);

    mess_sing_->setAutoFillBackground(false);
    mess_samp_->setAutoFillBackground(false);
    mess_sing_->setText(QString::fromStdString(number_text(state_.signal_freq)));
    mess_samp_->setText(QString::fromStdString(number_text(state_.sample_freq)));
}

void main_frm::status_refresh()
{
    auto frequency = [](float f) { return QString::fromStdString(frequency_text(f)); };
    // A frequency is keyed by its bits, so that a NaN, which equals nothing, is not formatted at
    // every tick; setText() leaves a label that already shows its text alone.
    const float signal = state_.signal_freq, sample = state_.sample_freq;
    mess_sing_->setText(signal_text_.of(std::bit_cast<std::uint32_t>(signal), [&] { return frequency(signal); }));
    mess_samp_->setText(sample_text_.of(std::bit_cast<std::uint32_t>(sample), [&] { return frequency(sample); }));
    singunit_->setText(
        signal_unit_text_.of(state_.signal_unit, [&] { return QString::fromStdString(state_.signal_unit); }));
    sampunit_->setText(
        sample_unit_text_.of(state_.sample_unit, [&] { return QString::fromStdString(state_.sample_unit); }));
    rece_quantity_->setText(
        count_text_.of(state_.rece_count, [&] { return QString::fromStdString(number_text(state_.rece_count)); }));
}

void main_frm::on_comm()
{
    // The control raises the next receive event for what a slice leaves.
    const std::size_t stored = receive_waiting(state_, log_, [this](int max) { return comm_->take(max); });
    // One redraw stands for the redraw after each sample of the batch: it draws what the last
    // of them would, and the plot shows it at the next display frame.
    if (stored > 0)
        redraw(*wave_pic_, state_);
    receive_->sync();
    if (log_.out_of_memory())
        tell_log_memory_short();
}

void main_frm::clear_log()
{
    log_.clear();
    log_memory_told_ = false;  // the memory is back; should it run out again, say so again
    receive_->sync();
}

// Once, when the log could not grow or take an edit: it keeps all it holds, and reception goes
// on for the plot and the count.
void main_frm::tell_log_memory_short()
{
    if (log_memory_told_)
        return;
    log_memory_told_ = true;
    // Not from inside the receive handler: a modal box would run the event loop under it.
    QTimer::singleShot(0, this, [this] {
        show_message(this, app_title,
                     QStringLiteral("内存不足，接收缓存无法再增长。已收到的数据都保留在接收缓存中，"
                                    "但此后收到的数据和对它的修改不再记入（波形和计数照常更新）。"
                                    "请保存文件，然后清空接收缓存，以便继续记录。"),
                     QMessageBox::Warning);
    });
}

void main_frm::refresh_port_list()
{
    // After the four COM entries: every other serial device the system reports, then the
    // built-in demonstration source.
    com_pic_->list_ports(extra_serial_devices());
}

void main_frm::com_set()
{
    refresh_port_list();
    com_pic_->setVisible(true);
    com_pic_->move(twips_to_px(960), twips_to_px(240));
    com_pic_->raise();
}

void main_frm::cancel()
{
    com_pic_->hide();
}

void main_frm::confirm()
{
    if (comm_->is_open()) {
        show_message(this, app_title, QStringLiteral("通信中不可更改设置！"));
        com_pic_->hide();
        return;
    }
    // What the boxes show is what is used; a box that shows something unusable keeps the
    // panel open, and nothing is applied.
    const auto reading = com_pic_->read();
    if (const auto* refusal = std::get_if<panel_refusal>(&reading)) {
        show_message(this, app_title, refusal_message(*refusal), QMessageBox::Warning);
        com_pic_->focus_box(refusal->box);
        return;
    }
    chosen_ = std::get<port_choice>(reading);
    apply_choice(chosen_);
    com_pic_->hide();
}

// Settings first, then the port: both take effect when the port is next opened.
void main_frm::apply_choice(const port_choice& c)
{
    comm_->set_settings(c.settings);
    switch (c.kind) {
    case port_choice::source::com_port:
        comm_->set_comm_port(c.com_port);
        break;
    case port_choice::source::device:
        comm_->set_comm_port(1);
        comm_->set_device(QString::fromStdString(c.device));
        break;
    case port_choice::source::demo:
        comm_->set_comm_port(1);  // the device is known only once the demo runs
        break;
    }
}

void main_frm::open_comm_click()
{
    if (const std::optional<QString> why = switch_->press())
        show_message(this, app_title, *why, QMessageBox::Warning);
}

void main_frm::line_failed(const serial_error& e)
{
    // The control has closed the port already; what was received stays.
    switch_->switch_off();
    show_message(this, app_title, serial_error_text(e), QMessageBox::Warning);
}

void main_frm::on_plot_released(int button)
{
    if (button == 2)
        add_label_->popup(QCursor::pos());
}

void main_frm::open_file_path(const std::string& path)
{
    load_file(this, path, state_, [this] { redraw(*wave_pic_, state_); });
}

void main_frm::exit_sys()
{
    switch_->switch_off();
    emit exit_requested();
}

bool main_frm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        redraw(*wave_pic_, state_);
    return QMainWindow::event(e);
}

void main_frm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Platforms without window activation (offscreen) still get the first picture.
    if (!first_show_done_) {
        first_show_done_ = true;
        redraw(*wave_pic_, state_);
        keep_the_fixed_size(*windowHandle());
    }
}

// The window has one size. Where the title bar is Qt's own (Wayland without server-side
// decorations) it may still offer to maximise, and a Wayland compositor that has configured a
// maximised window requires it to take the whole screen, ending the connection of one that
// keeps its size (Qt 6.4 holds a window to its maximum size even then; 6.8 does not). So the
// state is taken back the moment it is asked for, the size follows whatever the compositor
// configures meanwhile, and a second later, its answers long in, the window is back at its
// size and fixed again (at once if the compositor's answer brought it back).
void main_frm::keep_the_fixed_size(QWindow& window)
{
    fixed_size_ = size();
    refix_.setSingleShot(true);
    refix_.setInterval(std::chrono::seconds(1));
    connect(&refix_, &QTimer::timeout, this, &main_frm::restore_fixed_size);
    connect(&window, &QWindow::windowStateChanged, this, [this, &window](Qt::WindowState) {
        const Qt::WindowStates asked = window.windowStates();
        const Qt::WindowStates kept = asked & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
        if (kept == asked)
            return;
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window.setWindowStates(kept);
        refix_.start();
    });
}

void main_frm::restore_fixed_size()
{
    if (maximumSize() != fixed_size_ && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        setFixedSize(fixed_size_);
}

void main_frm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (refix_.isActive() && size() == fixed_size_)
        restore_fixed_size();
}

} // namespace dso
