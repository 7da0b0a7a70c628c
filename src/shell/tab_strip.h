#pragma once

#include <QHash>
#include <QPushButton>
#include <QScrollArea>

namespace kvn {

class Catalogue;
class ClusterStore;
class Navigation;

// One tab of the strip; the cluster tab carries the monitoring dot inside its right padding.
class GlobalTabButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlobalTabButton)

public:
    explicit GlobalTabButton(const QString &tab, QWidget *parent = nullptr);
    ~GlobalTabButton() override;

    QString tab() const { return m_tab; }
    void setActive(bool active);
    // Null on tabs without a dot.
    QWidget *monitoringDot() const { return m_dot; }
    void setMonitoringDot(bool shown, const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeDot();

    QString m_tab;
    QWidget *m_dot = nullptr;
};

// The tab strip: one button per tab in order, never wrapping; it scrolls sideways (wheel or a
// thin scroll bar) when the window is narrower than the tabs.
class TabStrip final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabStrip)

public:
    TabStrip(Navigation &navigation, const ClusterStore &cluster, const Catalogue &catalogue,
        QWidget *parent = nullptr);
    ~TabStrip() override;

    GlobalTabButton *button(const QString &tab) const { return m_buttons.value(tab); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void retranslate();
    void showCurrentTab();
    void showMonitoring();
    void fitHeight();

    Navigation &m_navigation;
    const ClusterStore &m_cluster;
    const Catalogue &m_catalogue;
    QHash<QString, GlobalTabButton *> m_buttons;
};

} // namespace kvn
