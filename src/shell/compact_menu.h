#pragma once

#include <QObject>
#include <QPointer>

#include "shell/settings_panel_body.h"

class QToolButton;
class QWidget;

namespace kvn {

class Catalogue;
class WindowWidthWatcher;

// The compact server bar's menu: a button that takes the gear's place and opens a panel under the
// bar holding the settings panel body. The bar lays out button() in its row and panel() below it.
// An open panel closes on a press anywhere outside the bar.
class CompactMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompactMenu)

public:
    // Button and panel are children of `bar`; the panel starts closed.
    CompactMenu(SettingsPanelBodyFactory createBody, const Catalogue &catalogue, QWidget *bar);
    ~CompactMenu() override;

    QToolButton *button() const { return m_button; }
    QWidget *panel() const { return m_panel; }

    // Follows the window's width from now on: in compact form the button replaces `gear`; leaving
    // it closes the panel.
    void attach(const WindowWidthWatcher &watcher, QWidget *gear);
    void setCompact(bool compact);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    bool isInBar(const QWidget *widget) const;

    const Catalogue &m_catalogue;
    QWidget *m_bar = nullptr;
    QToolButton *m_button = nullptr;
    QWidget *m_panel = nullptr;
    QPointer<QWidget> m_gear;
    bool m_open = false;
};

} // namespace kvn
