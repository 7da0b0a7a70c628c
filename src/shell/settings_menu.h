#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include "shell/settings_panel_body.h"

class QToolButton;

namespace kvn {

class Catalogue;

// The floating panel of the settings menu. Its own class so accessibility tools see a dialog.
class SettingsPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPanel)

public:
    explicit SettingsPanel(QWidget *parent);
    ~SettingsPanel() override;
};

// The gear button of the server bar and the panel it opens. The panel floats over the window,
// right-aligned under the gear; a second click on the gear or any click outside both closes it.
class SettingsMenu final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsMenu)

public:
    SettingsMenu(SettingsPanelBodyFactory createBody, const Catalogue &catalogue, QWidget *parent = nullptr);
    ~SettingsMenu() override;

    bool isOpen() const;
    void open();
    void close();
    void toggle();

    QToolButton *gearButton() const { return m_gear; }
    // Null until first opened.
    SettingsPanel *panel() const { return m_panel; }

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void retranslate();
    void ensurePanel();
    void place();
    bool isInside(const QWidget *widget) const;

    SettingsPanelBodyFactory m_createBody;
    const Catalogue &m_catalogue;
    QToolButton *m_gear = nullptr;
    QPointer<SettingsPanel> m_panel;
    QPointer<QWidget> m_window;
};

} // namespace kvn
