// SPDX-License-Identifier: MIT
#include "menu_shortcuts.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace dso {

namespace {

// Watches events across the whole application and, when a ShortcutOverride is headed for a widget
// of its window, compares the pressed keys with the shortcuts of the window's enabled actions. On
// an exact match it stops the event before the widget sees it.
class shortcut_precedence : public QObject {
public:
    explicit shortcut_precedence(QWidget* window) : QObject(window), window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::ShortcutOverride || !watched->isWidgetType() || !window_ ||
            static_cast<QWidget*>(watched)->window() != window_)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* a : window_->actions()) {
            if (!a->isEnabled())
                continue;  // it would not fire: the field keeps its key
            for (const QKeySequence& s : a->shortcuts()) {
                // A shortcut of several keys pressed in turn is no exact match for a single press,
                // so the field keeps that key.
                if (s.matches(pressed) == QKeySequence::ExactMatch) {
                    key->ignore();  // nobody overrides it: the shortcut map delivers it
                    return true;
                }
            }
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

void keep_menu_shortcuts_first(QWidget* window)
{
    // The window is the filter's parent and deletes it.
    new shortcut_precedence(window);
}

} // namespace dso
