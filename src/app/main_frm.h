// SPDX-License-Identifier: MIT
#pragma once

#include "scope_state.h"
#include "port_choice.h"
#include "receive_log.h"

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QWindow;

namespace dso {

class serial_control;
class demo_source;
class log_view;
class plot_surface;
class plot_frame;
class file_dialog;
class lamp_shape;
class switch_state;
struct serial_error;
class settings_panel;
class frame_gate;

// The one window. It owns the scope state and the receive log and wires every control to the
// handler that acts on them; the handlers themselves are a few calls into the libraries.
class main_frm : public QMainWindow {
    Q_OBJECT

public:
    explicit main_frm(QWidget* parent = nullptr);
    ~main_frm() override;

    scope_state& state() { return state_; }
    receive_log& log() { return log_; }
    serial_control& comm() { return *comm_; }
    plot_surface& wave_pic() { return *wave_pic_; }
    log_view& receive() { return *receive_; }
    file_dialog& dialog() { return *file_dialog_; }
    QMenu* add_label() { return add_label_; }
    QTimer& squ_timer() { return squ_timer_; }

    // Handlers, public so that tests drive them the way the controls do.
    void sys_init();
    void status_refresh();
    void on_comm();
    void com_set();
    void confirm();
    void cancel();
    void open_comm_click();
    void clear_log();
    void exit_sys();
    // Loads a waveform file named without the dialog (the command line), as the menu's open
    // does once a file is chosen; a bad file gets the same message.
    void open_file_path(const std::string& path);

signals:
    // Exit was chosen: the port is already closed; the program ends.
    void exit_requested();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void build_layout();
    void build_menus();
    void refresh_port_list();
    void apply_choice(const port_choice& c);
    void line_failed(const serial_error& e);
    void on_plot_released(int button);
    void tell_log_memory_short();
    void keep_the_fixed_size(QWindow& window);
    void restore_fixed_size();

    scope_state state_{};
    receive_log log_;

    std::unique_ptr<serial_control> comm_;
    std::unique_ptr<demo_source> demo_;
    std::unique_ptr<switch_state> switch_;  // owns "the port is open"
    std::unique_ptr<file_dialog> file_dialog_;
    port_choice chosen_;  // what the last confirm chose; the start-up values until then

    QTimer squ_timer_;
    // A status label's text and the value it was made from; made again only when the value
    // changes (fifty ticks a second, nearly all of them for the count alone).
    template <class T>
    struct shown_text {
        std::optional<T> value;
        QString text;
        template <class Make>
        const QString& of(const T& v, Make make)
        {
            if (!value || !(*value == v)) {
                value = v;
                text = make();
            }
            return text;
        }
    };
    shown_text<std::uint32_t> signal_text_, sample_text_;  // keyed by the frequency's bits
    shown_text<std::string> signal_unit_text_, sample_unit_text_;
    shown_text<std::int32_t> count_text_;

    // Controls, named as in the layout.
    settings_panel* com_pic_ = nullptr;
    QPushButton* open_comm_ = nullptr;
    lamp_shape* lamp_ = nullptr;
    log_view* receive_ = nullptr;
    QLabel* rece_quantity_ = nullptr;
    QLabel* mess_sing_ = nullptr;
    QLabel* singunit_ = nullptr;
    QLabel* mess_samp_ = nullptr;
    QLabel* sampunit_ = nullptr;
    plot_frame* wave_show_ = nullptr;
    plot_surface* wave_pic_ = nullptr;
    QMenu* add_label_ = nullptr;
    frame_gate* gate_ = nullptr;
    bool first_show_done_ = false;
    QSize fixed_size_;  // the window's one size, once shown
    QTimer refix_;      // fixes it again after a maximise was taken back
    bool log_memory_told_ = false;  // since the last clear
};

} // namespace dso
