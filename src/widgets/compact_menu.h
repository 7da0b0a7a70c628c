#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QToolButton;
class QWidget;

namespace kvn {

class WindowWidthWatcher;

// Builds the panel's content under the given parent (the settings panel body in the app).
using PanelBodyFactory = std::function<QWidget *(QWidget *parent)>;

// What the button and the panel are called, in the current language.
struct CompactMenuTexts
{
    QString openMenu; // the button's name while the panel is closed
    QString closeMenu; // ... and while it is open
    QString panel;
};

// The compact server bar's menu: a button that takes the gear's place and opens a panel under the
// bar holding the settings panel body. The bar lays out button() in its row and panel() below it.
// An open panel closes on a press anywhere outside the bar. The owner hands in the texts again
// whenever the language changes.
class CompactMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompactMenu)

public:
    // Button and panel are children of `bar`; the panel starts closed. The body is built when
    // the panel first opens: most starts never open it.
    CompactMenu(const PanelBodyFactory &createBody, QWidget *bar);
    ~CompactMenu() override;

    QToolButton *button() const { return m_button; }
    QWidget *panel() const { return m_panel; }

    // Follows the window's width from now on: in compact form the button replaces `gear`; leaving
    // it closes the panel.
    void attach(const WindowWidthWatcher &watcher, QWidget *gear);
    void setCompact(bool compact);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    void setTexts(CompactMenuTexts texts);

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTexts();
    void buildBody();
    bool isInBar(const QWidget *widget) const;

    CompactMenuTexts m_texts;
    QWidget *m_bar = nullptr;
    QToolButton *m_button = nullptr;
    QWidget *m_panel = nullptr;
    PanelBodyFactory m_createBody;
    QPointer<QWidget> m_gear;
    bool m_open = false;
};

} // namespace kvn
